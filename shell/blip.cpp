// Band-limited step synthesis: each recorded level change is spread over BlipTaps output
// frames by a windowed-sinc impulse chosen by the change's position within its frame; the
// read-out integrates the deltas into levels and high-passes them.
#include "shell/blip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int Phases = 1 << BlipPhaseBits;
constexpr int UnitBits = 13; // the impulse's taps add up to 2^13 in every phase
constexpr int32_t Unit = 1 << UnitBits;

// Impulse taps for every phase: Kernel[p][k] is the share of a step at frame n + p / Phases
// that lands in frame n + k (the output lagging by BlipDelay frames).
struct KernelTable {
    int16_t Taps[Phases][BlipTaps];
};

KernelTable MakeKernel() {
    KernelTable t{};
    // Cut off a little below half the output rate, so the Blackman window's transition band
    // ends close to it: harmonics above it fold back strongly damped.
    constexpr double Cutoff = 0.45; // cycles per frame
    constexpr double Pi = 3.14159265358979323846;
    constexpr double Half = BlipTaps / 2;
    for (int p = 0; p < Phases; ++p) {
        double taps[BlipTaps];
        double sum = 0;
        for (int k = 0; k < BlipTaps; ++k) {
            const double x = k - BlipDelay - double(p) / Phases; // frames from the step
            const double sinc = x == 0 ? 2 * Cutoff : std::sin(2 * Pi * Cutoff * x) / (Pi * x);
            const double u = x / Half; // -1 .. 1 over the window
            const double window =
                std::fabs(u) >= 1 ? 0 : 0.42 + 0.5 * std::cos(Pi * u) + 0.08 * std::cos(2 * Pi * u);
            taps[k] = sinc * window;
            sum += taps[k];
        }
        // Each phase adds up to exactly one unit, so a step settles at exactly its size.
        int32_t total = 0, largest = 0;
        for (int k = 0; k < BlipTaps; ++k) {
            t.Taps[p][k] = int16_t(std::lround(taps[k] / sum * Unit));
            total += t.Taps[p][k];
            if (t.Taps[p][k] > t.Taps[p][largest]) largest = k;
        }
        t.Taps[p][largest] = int16_t(t.Taps[p][largest] + (Unit - total));
    }
    return t;
}

const KernelTable& Kernel() {
    static const KernelTable table = MakeKernel();
    return table;
}

} // namespace

void BlipSetRates(BlipBuffer& b, double clockRate, double sampleRate) {
    if (!(clockRate >= sampleRate) || !(sampleRate > 0)) clockRate = sampleRate = 1;
    b.Factor = uint64_t(std::llround(sampleRate / clockRate * 4294967296.0));
    if (b.Factor == 0) b.Factor = 1;
}

void BlipSetHighPass(BlipBuffer& b, int shift) {
    b.HighPassShift = std::clamp(shift, 0, 24);
}

void BlipClear(BlipBuffer& b) {
    b.Offset = 0;
    b.Pending = 0;
    b.Sum[0] = b.Sum[1] = 0;
    std::memset(b.Deltas, 0, sizeof b.Deltas);
}

uint32_t BlipClocksNeeded(const BlipBuffer& b, int frames) {
    frames = std::clamp(frames, 0, BlipMaxFrames - BlipFramesAvailable(b));
    const uint64_t target = uint64_t(BlipFramesAvailable(b) + frames) << 32;
    if (target <= b.Offset) return 0;
    return uint32_t((target - b.Offset + b.Factor - 1) / b.Factor);
}

void BlipAddDelta(BlipBuffer& b, uint32_t time, int32_t left, int32_t right) {
    left = std::clamp(left, -BlipMaxDelta, BlipMaxDelta);
    right = std::clamp(right, -BlipMaxDelta, BlipMaxDelta);
    const uint64_t position = b.Offset + uint64_t(time) * b.Factor;
    uint64_t frame = position >> 32;
    // A time past the block's room is a caller's fault; it lands on the last frame rather than
    // outside the buffer.
    if (frame > uint64_t(BlipMaxFrames)) frame = BlipMaxFrames;
    const int16_t* taps = Kernel().Taps[(position >> (32 - BlipPhaseBits)) & (Phases - 1)];
    b.Pending = std::max(b.Pending, int32_t(frame) + BlipTaps);
    int32_t* outLeft = b.Deltas[0] + frame;
    int32_t* outRight = b.Deltas[1] + frame;
    for (int k = 0; k < BlipTaps; ++k) outLeft[k] += left * taps[k];
    for (int k = 0; k < BlipTaps; ++k) outRight[k] += right * taps[k];
}

void BlipAddDeltaFast(BlipBuffer& b, uint32_t time, int32_t left, int32_t right) {
    left = std::clamp(left, -BlipMaxDelta, BlipMaxDelta);
    right = std::clamp(right, -BlipMaxDelta, BlipMaxDelta);
    const uint64_t position = b.Offset + uint64_t(time) * b.Factor;
    uint64_t frame = position >> 32;
    if (frame > uint64_t(BlipMaxFrames)) frame = BlipMaxFrames;
    // Split by the position within the frame, centred where the spread steps are halfway.
    const int32_t late = int32_t((position >> (32 - UnitBits)) & (Unit - 1)), early = Unit - late;
    const size_t at = size_t(frame) + BlipDelay;
    b.Pending = std::max(b.Pending, int32_t(at) + 2);
    b.Deltas[0][at] += left * early;
    b.Deltas[0][at + 1] += left * late;
    b.Deltas[1][at] += right * early;
    b.Deltas[1][at + 1] += right * late;
}

void BlipEndFrame(BlipBuffer& b, uint32_t clocks) {
    b.Offset += uint64_t(clocks) * b.Factor;
    if ((b.Offset >> 32) > uint64_t(BlipMaxFrames)) b.Offset = uint64_t(BlipMaxFrames) << 32;
}

int BlipFramesAvailable(const BlipBuffer& b) {
    return int(b.Offset >> 32);
}

int BlipReadFrames(BlipBuffer& b, uint32_t* out, int count) {
    count = std::clamp(count, 0, BlipFramesAvailable(b));
    // Nothing recorded and the sums settled below one unit (the high-pass leaves at most 2^shift
    // of them): silence, without the work.
    const int32_t settled = b.HighPassShift ? 1 << b.HighPassShift : 1;
    if (b.Pending == 0 && std::abs(b.Sum[0]) < settled && std::abs(b.Sum[1]) < settled) {
        b.Sum[0] = b.Sum[1] = 0;
        std::memset(out, 0, sizeof(uint32_t) * size_t(count));
        b.Offset -= uint64_t(count) << 32;
        return count;
    }
    int32_t left = b.Sum[0], right = b.Sum[1];
    const int shift = b.HighPassShift;
    for (int i = 0; i < count; ++i) {
        left += b.Deltas[0][i];
        right += b.Deltas[1][i];
        const int32_t l = std::clamp(left >> UnitBits, -32768, 32767);
        const int32_t r = std::clamp(right >> UnitBits, -32768, 32767);
        out[i] = uint32_t(uint16_t(l)) | uint32_t(uint16_t(r)) << 16;
        if (shift) {
            left -= left >> shift;
            right -= right >> shift;
        }
    }
    b.Sum[0] = left;
    b.Sum[1] = right;
    // What was read leaves; the steps still spreading into later frames move to the front.
    const int kept = BlipFramesAvailable(b) - count + BlipTaps;
    for (int32_t* side : b.Deltas) {
        std::memmove(side, side + count, sizeof(int32_t) * size_t(kept));
        std::memset(side + kept, 0, sizeof(int32_t) * size_t(count));
    }
    b.Offset -= uint64_t(count) << 32;
    b.Pending = std::max(0, b.Pending - count);
    return count;
}

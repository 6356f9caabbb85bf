// PC Engine PSG: register writes (with the step sizes worked out for the host's sample rate)
// and the mixer that renders the six channels into a block of stereo frames.
#include <algorithm>
#include <cstring>

#include "pcengine/pce_internal.h"
#include "pcengine/pce_psg.h"
#include "shell/blip.h"
#include "shell/shell.h"

namespace {

constexpr uint32_t DdaTickCycles = 227; // half a line: two DDA ticks per line
constexpr uint32_t RingSize = 1024;

PcePsgState InitialState() {
    PcePsgState s{};
    for (PsgChannel& c : s.Channels)
        for (int i = 0; i < 32; ++i) c.Wave[i] = int8_t(i < 16 ? 127 : -128);
    s.NoiseState = 0x30C9;
    return s;
}

// A 5-bit value written by the CPU as a signed sample: (v - 16) x 8.
int8_t SampleOf(uint8_t value) {
    return int8_t(uint8_t(((value & 31) + 16) * 8));
}

void WaveStep(PsgChannel& c) {
    if (c.Frequency == 0 || c.Frequency == 0xFFF)
        c.Step = 0;
    else
        c.Step = (916365312u / SampleRate) * 256u / c.Frequency;
}

void DdaWrite(PsgChannel& c, uint8_t value) {
    PcePsgState& p = PcePsg;
    const uint32_t now = p.PsgCycleClock + uint32_t(PceMachine.LineCycles - PceMachine.CyclesLeft);
    const uint32_t elapsed = now - p.DdaLastWrite;
    p.DdaLastWrite = now;
    const uint32_t acc = p.DdaRemainder + elapsed;
    if (c.DdaStarting) {
        c.DdaStarting = 0;
        p.DdaRemainder = 0;
        return;
    }
    const uint32_t n = acc / DdaTickCycles;
    p.DdaRemainder = acc % DdaTickCycles;
    // The previous value stood for n ticks. A ring full of one value is all a longer stand can
    // leave, and the oldest unplayed samples give way to the newest.
    const uint32_t stored = n < RingSize ? n : RingSize;
    for (uint32_t i = 0; i < stored; ++i) {
        c.DdaRing[c.DdaWriteIndex] = p.DdaLastValue;
        c.DdaWriteIndex = (c.DdaWriteIndex + 1) & (RingSize - 1);
    }
    const uint64_t queued = uint64_t(uint32_t(c.DdaCount)) + n;
    if (queued > RingSize) {
        c.DdaCount = int32_t(RingSize);
        c.DdaReadIndex = c.DdaWriteIndex;
    } else {
        c.DdaCount = int32_t(queued);
    }
    p.DdaLastValue = SampleOf(value);
    c.Step = (0x3D680000u / SampleRate) * 2u;
}

// The mixer works in PSG clocks: a wave channel moves to its next sample every Frequency
// clocks, and each level change is recorded as a band-limited step at its clock.
constexpr uint32_t PsgClockRate = 3579545;
// PSG clocks per output frame, 16.16: the noise and DDA steps are timed in these units.
constexpr uint64_t ClocksPerFrame = (uint64_t(PsgClockRate) << 16) / SampleRate;
// A wave whose whole 32-sample cycle is shorter than two output frames is above the output
// band: what remains of it there is its mean level.
constexpr uint32_t WaveAboveBand = uint32_t(2 * ClocksPerFrame / 32 >> 16);
// The output stage's coupling capacitor: a time constant of 256 frames, about 5.8 ms.
constexpr int HighPassShift = 8;

BlipBuffer Output;               // the six channels' sum, as band-limited steps
int32_t OutLeft[6], OutRight[6]; // the levels last recorded for each channel

// Records channel n's output as (left, right) from clock t on.
inline void Record(int n, uint32_t t, int32_t left, int32_t right) {
    if (left == OutLeft[n] && right == OutRight[n]) return;
    BlipAddDelta(Output, t, left - OutLeft[n], right - OutRight[n]);
    OutLeft[n] = left;
    OutRight[n] = right;
}

// The output levels of a sample on both sides: the VolumeTable entries of the two rows.
struct Levels {
    const uint32_t* LeftRow;
    const uint32_t* RightRow;
    int32_t L(int8_t s) const { return int16_t(LeftRow[uint8_t(s)] & 0xFFFF); }
    int32_t R(int8_t s) const { return int16_t(RightRow[uint8_t(s)] >> 16); }
};

// A source stepping Step/65536 times per output frame (noise, DDA), with Fraction/65536 of the
// current step done: the clock of its next step and its step length, both 16.16.
struct Stepper {
    uint64_t Next;
    uint64_t Period;
};

Stepper StartSteps(uint32_t step, uint32_t fraction) {
    // At least a quarter frame apart: a stored state cannot make the loop run away.
    const uint64_t period = std::max<uint64_t>((ClocksPerFrame << 16) / step, ClocksPerFrame / 4);
    return {((0x10000 - (fraction & 0xFFFF)) * period) >> 16, period};
}

// The fraction of the current step done when the block ends at `clocks`.
uint32_t EndSteps(const Stepper& s, uint32_t clocks) {
    const uint64_t left = s.Next - (uint64_t(clocks) << 16); // 0 < left <= Period
    return uint32_t((((s.Period - left) << 16) / s.Period) & 0xFFFF);
}

// Clocks into the current wave sample, bounded for a stored state.
inline uint32_t Into(uint32_t clocks, uint32_t period) {
    return clocks < period ? clocks : 0;
}

void MixWave(PsgChannel& c, int n, const Levels& lv, uint32_t clocks) {
    const uint32_t period = c.Frequency ? c.Frequency : 1;
    uint32_t step = (c.Phase >> 16) & 31, into = Into(c.Phase & 0xFFFF, period);
    if (period <= WaveAboveBand) {
        int32_t left = 0, right = 0;
        for (int8_t s : c.Wave) left += lv.L(s), right += lv.R(s);
        Record(n, 0, left / 32, right / 32);
        const uint64_t moved = uint64_t(into) + clocks;
        c.Phase = uint32_t((step + moved / period) & 31) << 16 | uint32_t(moved % period);
        return;
    }
    Record(n, 0, lv.L(c.Wave[step]), lv.R(c.Wave[step]));
    uint32_t t = period - into;
    while (t <= clocks) {
        step = (step + 1) & 31;
        Record(n, t, lv.L(c.Wave[step]), lv.R(c.Wave[step]));
        t += period;
    }
    c.Phase = step << 16 | (period - (t - clocks));
}

// Noise: the shared generator steps at its rate; its top bit picks the low or the high level.
void MixNoise(PsgChannel& c, int n, const Levels& lv, uint32_t clocks) {
    uint32_t state = PcePsg.NoiseState;
    auto level = [&](uint32_t t) {
        if (state & 0x80000000u)
            Record(n, t, lv.L(-128), lv.R(-128));
        else
            Record(n, t, lv.L(127), lv.R(127));
    };
    level(0);
    Stepper s = StartSteps(c.Step, c.NoiseFraction);
    for (; s.Next <= uint64_t(clocks) << 16; s.Next += s.Period) {
        state *= 65539u;
        level(uint32_t(s.Next >> 16));
    }
    c.NoiseFraction = EndSteps(s, clocks);
    PcePsg.NoiseState = state;
}

// DDA: the ring's samples, one a step, until it runs dry; then the channel is silent.
void MixDda(PsgChannel& c, int n, const Levels& lv, uint32_t clocks) {
    if (c.DdaCount <= 0) {
        c.DdaCount = 0;
        Record(n, 0, 0, 0);
        return;
    }
    Record(n, 0, lv.L(c.DdaRing[c.DdaReadIndex]), lv.R(c.DdaRing[c.DdaReadIndex]));
    Stepper s = StartSteps(c.Step, c.DdaFraction);
    for (; s.Next <= uint64_t(clocks) << 16; s.Next += s.Period) {
        const uint32_t t = uint32_t(s.Next >> 16);
        c.DdaReadIndex = (c.DdaReadIndex + 1) & (RingSize - 1);
        if (--c.DdaCount <= 0) {
            c.DdaCount = 0;
            c.DdaFraction = 0;
            Record(n, t, 0, 0);
            return;
        }
        Record(n, t, lv.L(c.DdaRing[c.DdaReadIndex]), lv.R(c.DdaRing[c.DdaReadIndex]));
    }
    c.DdaFraction = EndSteps(s, clocks);
}

void PrepareOutput() {
    BlipSetRates(Output, PsgClockRate, SampleRate);
    BlipSetHighPass(Output, HighPassShift);
    BlipClear(Output);
    for (int n = 0; n < 6; ++n) OutLeft[n] = OutRight[n] = 0;
}

// Mixes count (at most BlipMaxFrames) frames into out.
void MixBlock(uint32_t* out, int count) {
    const uint32_t clocks = BlipClocksNeeded(Output, count);
    for (int n = 0; n < 6; ++n) {
        PsgChannel& c = PcePsg.Channels[n];
        // The balance's high nibble is the left side, its low nibble the right.
        const int left = (c.Volume * c.LevelHigh) >> 7, right = (c.Volume * c.LevelLow) >> 7;
        if (!c.On || c.Volume == 0 || c.Step == 0) {
            Record(n, 0, 0, 0);
            continue;
        }
        const Levels lv{VolumeTable + 256 * left, VolumeTable + 256 * right};
        if (c.Dda)
            MixDda(c, n, lv, clocks);
        else if (n >= 4 && c.Noise)
            MixNoise(c, n, lv, clocks);
        else
            MixWave(c, n, lv, clocks);
    }
    BlipEndFrame(Output, clocks);
    BlipReadFrames(Output, out, count);
}

} // namespace

PcePsgState PcePsg = InitialState();

void PcePsgReset() {
    // Everything but the waves, which keep what they had; the noise starts from its seed.
    PcePsgState fresh{};
    for (int i = 0; i < 6; ++i) std::memcpy(fresh.Channels[i].Wave, PcePsg.Channels[i].Wave, 32);
    fresh.NoiseState = InitialState().NoiseState;
    PcePsg = fresh;
    // A new session's sound starts from silence, not from the last one's levels.
    PrepareOutput();
}

uint8_t PcePsgRead(int reg) {
    switch (reg & 15) {
    case 0: return PcePsg.PsgSelect;
    case 1: return PcePsg.PsgMainVolume;
    case 8: return PcePsg.PsgLfoFrequency;
    case 9: return PcePsg.PsgLfoControl;
    default: return (reg & 15) < 8 ? 0 : 0xFF;
    }
}

void PcePsgWrite(int reg, uint8_t value) {
    PcePsgState& p = PcePsg;
    reg &= 15;
    switch (reg) {
    case 0: p.PsgSelect = value & 7; return;
    case 1: p.PsgMainVolume = value; return;
    case 8: p.PsgLfoFrequency = value; return;
    case 9: p.PsgLfoControl = value; return;
    default: break;
    }
    if (reg > 7 || p.PsgSelect > 5) return;
    PsgChannel& c = p.Channels[p.PsgSelect];
    switch (reg) {
    case 2:
        c.Frequency = uint16_t((c.Frequency & 0xF00) | value);
        WaveStep(c);
        break;
    case 3:
        c.Frequency = uint16_t((c.Frequency & 0x0FF) | (value & 15) << 8);
        WaveStep(c);
        break;
    case 4:
        c.On = value >> 7;
        if ((value & 0x40) && !c.Dda) c.DdaStarting = 1;
        c.Dda = (value >> 6) & 1;
        if (c.Dda) c.WaveWriteIndex = 0;
        c.Volume = (value & 31) * 8;
        break;
    case 5:
        c.LevelHigh = ((value >> 4) + 1) >> 1;
        c.LevelLow = ((value & 15) + 1) >> 1;
        break;
    case 6:
        if (c.Dda) {
            DdaWrite(c, value);
        } else {
            c.Wave[c.WaveWriteIndex] = SampleOf(value);
            c.WaveWriteIndex = (c.WaveWriteIndex + 1) & 31;
        }
        break;
    case 7:
        if (value & 0x80) {
            c.Noise = 1;
            c.Step = ((value & 31u) * (1u << 25) + 0x0BB80000u) / SampleRate;
        } else {
            c.Noise = 0;
            if (c.Frequency == 0 || c.Frequency == 0xFFF)
                c.Step = 0;
            else
                c.Step = uint32_t(((111861u / c.Frequency) * (uint64_t(1) << 21)) / SampleRate);
        }
        break;
    default: break;
    }
}

void PcePsgClock(int cycles) {
    PcePsg.PsgCycleClock += uint32_t(cycles);
}

void PceMixSound(int32_t* buffer, int count) {
    if (!buffer || count <= 0) return;
    uint32_t* out = reinterpret_cast<uint32_t*>(buffer);
    if (!Shell.RomLoaded || !SoundEnabled) {
        std::memset(out, 0, sizeof(uint32_t) * size_t(count));
        // Sound resumes from silence, not from the levels it stopped at.
        PrepareOutput();
        return;
    }
    if (Output.Factor == 0) PrepareOutput();
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, BlipMaxFrames);
        MixBlock(out + done, n);
        done += n;
    }
}

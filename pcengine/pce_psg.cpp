// PC Engine PSG: register writes (with the step sizes worked out for the host's sample rate)
// and the mixer that renders the six channels into a block of stereo frames.
#include <cstring>

#include "pcengine/pce_internal.h"
#include "pcengine/pce_psg.h"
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

// One channel's words for a block: the sample s of each word at the left and right levels.
inline uint32_t Frame(int8_t s, int left, int right) {
    const uint8_t i = uint8_t(s);
    return (VolumeTable[left * 256 + i] & 0xFFFFu) | (VolumeTable[right * 256 + i] & 0xFFFF0000u);
}

template <bool Store> inline void Put(int32_t* out, uint32_t word) {
    if constexpr (Store)
        *out = int32_t(word);
    else
        *out = int32_t(uint32_t(*out) + word);
}

template <bool Store> void MixChannel(PsgChannel& c, int index, int32_t* out, int count) {
    // The balance's high nibble is the left side, its low nibble the right.
    const int left = (c.Volume * c.LevelHigh) >> 7, right = (c.Volume * c.LevelLow) >> 7;
    if (c.Dda) {
        int i = 0;
        for (; i < count && c.DdaCount > 0; ++i) {
            Put<Store>(out + i, Frame(c.DdaRing[c.DdaReadIndex], left, right));
            c.DdaFraction += c.Step;
            const uint32_t k = c.DdaFraction >> 16;
            c.DdaFraction &= 0xFFFF;
            c.DdaReadIndex = (c.DdaReadIndex + k) & (RingSize - 1);
            c.DdaCount -= int32_t(k);
        }
        if (c.DdaCount < 0) c.DdaCount = 0;
        if constexpr (Store)
            for (; i < count; ++i) out[i] = 0;
        return;
    }
    if (index >= 4 && c.Noise) {
        const uint32_t high = Frame(127, left, right), low = Frame(-128, left, right);
        uint32_t state = PcePsg.NoiseState;
        for (int i = 0; i < count; ++i) {
            if (c.Step >= 0x10000) {
                state *= 65539u;
            } else {
                c.NoiseFraction += c.Step;
                if (c.NoiseFraction > 0xFFFF) {
                    c.NoiseFraction &= 0xFFFF;
                    state *= 65539u;
                }
            }
            Put<Store>(out + i, (state & 0x80000000u) ? low : high);
        }
        PcePsg.NoiseState = state;
        return;
    }
    uint32_t phase = c.Phase;
    for (int i = 0; i < count; ++i) {
        phase = (phase + c.Step) & 0x1FFFFF;
        Put<Store>(out + i, Frame(c.Wave[phase >> 16], left, right));
    }
    c.Phase = phase;
}

} // namespace

PcePsgState PcePsg = InitialState();

void PcePsgReset() {
    // Everything but the waves and the noise generator, which keep what they had.
    PcePsgState fresh{};
    for (int i = 0; i < 6; ++i) std::memcpy(fresh.Channels[i].Wave, PcePsg.Channels[i].Wave, 32);
    fresh.NoiseState = PcePsg.NoiseState;
    PcePsg = fresh;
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
    bool stored = false;
    if (Shell.RomLoaded && SoundEnabled) {
        for (int i = 0; i < 6; ++i) {
            PsgChannel& c = PcePsg.Channels[i];
            if (!c.On || c.Volume == 0 || c.Step == 0) continue;
            if (stored)
                MixChannel<false>(c, i, buffer, count);
            else
                MixChannel<true>(c, i, buffer, count);
            stored = true;
        }
    }
    if (!stored) std::memset(buffer, 0, sizeof(int32_t) * size_t(count));
}

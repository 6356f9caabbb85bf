// The console's five sound channels, the once-a-frame sequencer and the mixer of all 17 slots.
// Register writes turn into levels and phase steps at once (every division happens here or in
// the frame step); the mixer renders whole blocks by wave-table and VolumeTable lookups.
#include "apu/apu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "apu/apu_internal.h"

ApuState Apu;

// ---------------------------------------------------------------- tables

namespace {

constexpr char ShortNoisePattern[] = "ppmpmmpmppmmppmpmmppmppmppmmpmmppmpmppmmmpmmpppmmpmmpmppmpmpmppmpmpmp"
                                     "ppmmmpmpmppmpppmpmmmpmm";
static_assert(sizeof ShortNoisePattern - 1 == ApuShortNoiseLength);

constexpr ApuWaveTables MakeWaves() {
    ApuWaveTables w{};
    const int highs[4] = {4, 8, 16, 24};
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 32; ++i) w.Duty[d][i] = i < highs[d] ? int8_t(127) : int8_t(-128);
    for (int d = 0; d < 8; ++d)
        for (int i = 0; i < 32; ++i) w.Vrc6[d][i] = i < 2 * (d + 1) ? int8_t(63) : int8_t(-64);
    for (int i = 0; i < 16; ++i) w.Triangle[i] = int8_t(-128 + 16 * i); // -128 .. 112
    w.Triangle[16] = 127;
    for (int i = 0; i < 15; ++i) w.Triangle[17 + i] = int8_t(112 - 16 * i); // 112 .. -112
    for (int i = 0; i < ApuShortNoiseLength; ++i)
        w.ShortNoise[i] = ShortNoisePattern[i] == 'p' ? int8_t(127) : int8_t(-128);
    return w;
}

// Noise generator changes per second / 32, by 400E bits 0-3.
constexpr uint32_t NoiseClocks[16] = {13982, 6991, 3496, 1748, 874, 583, 437, 350,
                                      277,   220,  147,  110,  77,  54,  28,  14};
// Delta-sample bits per second, by 4010 bits 0-3 (the CPU clock over 428, 380, ... 54 cycles).
constexpr uint32_t DeltaRates[16] = {4182, 4710,  5264,  5593,  6258,  7046,  7919,  8363,
                                     9420, 11186, 12604, 13983, 16885, 21307, 24858, 33144};
// Upper 16.16 period a rising sweep may reach, by its shift.
constexpr uint32_t SweepLimits[8] = {0x3FF0000, 0x5550000, 0x6660000, 0x71C0000,
                                     0x7870000, 0x7C10000, 0x7E00000, 0x7F00000};

constexpr uint32_t ShortNoiseWrap = uint32_t(ApuShortNoiseLength) << 16;
constexpr uint32_t NoiseMultiplier = 0x10003;
constexpr int32_t DeltaCentre = 128;
constexpr int32_t DeltaUnit = 16;
constexpr int32_t TriangleLevel = 192;
constexpr int32_t UnmixedLimit = 4;

} // namespace

constexpr ApuWaveTables ApuWaves = MakeWaves();

// ---------------------------------------------------------------- register writes

void ApuClearSlot(int ch) {
    Apu.Level[ch] = Apu.LevelStart[ch] = 0;
    Apu.EnvelopeRate[ch] = Apu.EnvelopeLoop[ch] = 0;
    Apu.LengthLeft[ch] = Apu.LengthLoad[ch] = 0;
    Apu.SweepCtrl[ch] = Apu.SweepPeriod[ch] = Apu.SweepCount[ch] = 0;
    Apu.Period[ch] = Apu.Step[ch] = Apu.Phase[ch] = 0;
}

namespace {

// Volume byte of a square or the noise: constant level or envelope, and the length halt
// (which also makes the envelope loop).
void EnvelopeControl(int ch, uint8_t value) {
    if (value & 0x10) {
        Apu.EnvelopeRate[ch] = 0;
        Apu.LevelStart[ch] = Apu.Level[ch] = (value & 15) * 16;
    } else {
        Apu.LevelStart[ch] = 255;
        Apu.EnvelopeRate[ch] = ApuEnvelopeRates[value & 15];
    }
    Apu.EnvelopeLoop[ch] = (value >> 5) & 1;
    if (value & 0x20) Apu.LengthLeft[ch] = 0;
}

void SweepControl(int ch, uint8_t value) {
    if ((value & 0x80) && (value & 7)) {
        Apu.SweepCtrl[ch] = value & 15;
        Apu.SweepPeriod[ch] = Apu.SweepCount[ch] = ((value >> 4) & 7) + 1;
    } else {
        Apu.SweepCtrl[ch] = 0;
    }
}

int SquareTimerOf(int ch) {
    return (Apu.Registers[4 * ch + 3] & 7) << 8 | Apu.Registers[4 * ch + 2];
}

// Below this the triangle is above half the output rate: it is not rendered (it would only
// alias), and plays again once the timer comes back down.
constexpr uint32_t TriangleAudible = 3 << 16;

// 400A / 400B. A 400B write also restarts a note the 4015 switch had cut, as the chip's length
// reload does.
void TriangleTimer(int highByte) {
    const uint32_t p = uint32_t((Apu.Registers[0x0B] & 7) << 8 | Apu.Registers[0x0A]) + 1;
    Apu.Period[ApuSlotTriangle] = p << 16;
    if (p == 2047) {
        Apu.Level[ApuSlotTriangle] = 0;
        return;
    }
    if (Apu.Period[ApuSlotTriangle] >= TriangleAudible) Apu.Step[ApuSlotTriangle] = ApuStepNumerator / p / 2;
    if (highByte && Apu.ChannelOn[ApuSlotTriangle])
        Apu.Level[ApuSlotTriangle] = Apu.LevelStart[ApuSlotTriangle];
    if (Apu.LengthLoad[ApuSlotTriangle] != 0) {
        Apu.LengthLeft[ApuSlotTriangle] = Apu.LengthLoad[ApuSlotTriangle];
        Apu.Level[ApuSlotTriangle] = Apu.LevelStart[ApuSlotTriangle];
    }
}

void DeltaRestart() {
    Apu.DeltaFetched = 0;
    Apu.DeltaShift = 0;
    Apu.DeltaBitsLeft = 0;
}

} // namespace

void ApuSquareControl(int ch, uint8_t value) {
    Apu.Wave[ch] = ApuWaves.Duty[value >> 6];
    EnvelopeControl(ch, value);
}

void ApuSquareTimer(int ch, int timer) {
    const uint32_t p = uint32_t(timer & 0x7FF) + 1;
    Apu.Period[ch] = p << 16;
    if (Apu.Period[ch] < ApuPeriodLow || Apu.Period[ch] >= ApuPeriodHigh) {
        Apu.Level[ch] = 0;
        return;
    }
    Apu.Step[ch] = ApuStepNumerator / p;
}

void ApuSquareStart(int ch, uint8_t value, uint8_t control) {
    Apu.LengthLoad[ch] = ApuLengthTable[value >> 3];
    Apu.LengthLeft[ch] = (control & 0x20) ? 0 : Apu.LengthLoad[ch];
    if (!(control & 0x10))
        Apu.LevelStart[ch] = Apu.Level[ch] = 255;
    else
        Apu.Level[ch] = Apu.LevelStart[ch];
}

void ApuWriteRegister(uint16_t address, uint8_t value) {
    const int r = address & 0x1F;
    if (r >= 0x18 || r == 0x14 || r == 0x16) return;
    Apu.Registers[r] = value;
    switch (r) {
    case 0x00:
    case 0x04: ApuSquareControl(r >> 2, value); break;
    case 0x01:
    case 0x05: SweepControl(r >> 2, value); break;
    case 0x02:
    case 0x06: ApuSquareTimer(r >> 2, SquareTimerOf(r >> 2)); break;
    case 0x03:
    case 0x07:
        ApuSquareStart(r >> 2, value, Apu.Registers[r - 3]);
        ApuSquareTimer(r >> 2, SquareTimerOf(r >> 2));
        break;
    case 0x08:
        Apu.LengthLoad[ApuSlotTriangle] = (value & 0x80) ? 0 : ((value >> 2) & 31) + 1;
        Apu.LengthLeft[ApuSlotTriangle] = Apu.LengthLoad[ApuSlotTriangle];
        Apu.Level[ApuSlotTriangle] = Apu.LevelStart[ApuSlotTriangle] = (value & 0x7F) ? TriangleLevel : 0;
        break;
    case 0x0A: TriangleTimer(0); break;
    case 0x0B: TriangleTimer(1); break;
    case 0x0C: EnvelopeControl(ApuSlotNoise, value); break;
    case 0x0E: {
        Apu.ShortNoise = value >> 7;
        uint32_t step = uint32_t((uint64_t(NoiseClocks[value & 15]) << 21) / SampleRate);
        if (Apu.ShortNoise) {
            step %= ShortNoiseWrap;
            Apu.Phase[ApuSlotNoise] %= ShortNoiseWrap;
        }
        Apu.Step[ApuSlotNoise] = step;
        // Above one change per output sample the generator still steps once per sample, at the
        // loudness of the average of the changes it stands for: 1 / sqrt(changes per sample).
        Apu.NoiseGain = step > 0x10000 && !Apu.ShortNoise
                            ? uint32_t(std::lround(65536.0 * std::sqrt(65536.0 / double(step))))
                            : 0x10000;
        break;
    }
    case 0x0F: ApuSquareStart(ApuSlotNoise, value, Apu.Registers[0x0C]); break;
    case 0x10: Apu.Step[ApuSlotDelta] = (DeltaRates[value & 15] << 16) / SampleRate; break;
    case 0x12:
        Apu.DeltaAddress = uint16_t(0xC000 + value * 64);
        DeltaRestart();
        break;
    case 0x13:
        Apu.DeltaLength = uint32_t(value) * 16 + 1;
        DeltaRestart();
        break;
    case 0x15:
        for (int n = 0; n < 4; ++n) {
            Apu.ChannelOn[n] = (value >> n) & 1;
            // A channel switched off loses its note, as its length counter is cleared.
            if (!Apu.ChannelOn[n]) Apu.Level[n] = Apu.LengthLeft[n] = 0;
        }
        // Switching the delta channel on again plays its sample from the start.
        if ((value & 0x10) && !Apu.ChannelOn[ApuSlotDelta]) DeltaRestart();
        Apu.ChannelOn[ApuSlotDelta] = (value >> 4) & 1;
        break;
    default: break; // 4009, 400D, 4011, 4017: stored only
    }
}

uint8_t ApuReadStatus() {
    uint8_t status = 0x40;
    for (int n = 0; n < 4; ++n)
        if (Apu.ChannelOn[n] && Apu.LengthLeft[n] != 0) status |= uint8_t(1 << n);
    if (Apu.ChannelOn[ApuSlotDelta]) status |= 0x10;
    return status;
}

uint8_t ApuReadRegister(uint16_t address) {
    const int r = address & 0x1F;
    return r < 0x18 ? Apu.Registers[r] : 0;
}

int ApuFrameIrqEnabled() {
    return (Apu.Registers[0x17] & 0xC0) == 0;
}

// ---------------------------------------------------------------- power and running

void ApuPowerOn() {
    const uint32_t noise = 0x30C9; // every power-on seeds the noise generator alike
    uint8_t (*read)(uint16_t) = Apu.ReadMemory;
    uint8_t ram[sizeof Apu.N106Ram];
    std::memcpy(ram, Apu.N106Ram, sizeof ram);
    const int32_t running = Apu.Running;
    std::memset(&Apu, 0, sizeof Apu);
    Apu.NoiseWord = noise;
    Apu.ReadMemory = read;
    std::memcpy(Apu.N106Ram, ram, sizeof ram);
    Apu.Running = running;

    for (int ch = 0; ch < ApuSlotCount; ++ch) {
        Apu.Wave[ch] = ApuWaves.Duty[2];
        Apu.WaveMask[ch] = 31;
    }
    Apu.Wave[ApuSlotTriangle] = ApuWaves.Triangle;
    Apu.Phase[ApuSlotTriangle] = 8 << 16; // the first note starts from the wave's 0
    Apu.Wave[ApuSlotNoise] = ApuWaves.ShortNoise;
    for (int ch = ApuSlotWave; ch < ApuSlotWave + 8; ++ch) Apu.Wave[ch] = ApuWaves.Silent;
    for (uint32_t& length : Apu.N106Length) length = 256;
    Apu.Wave[ApuSlotDisk] = Apu.DiskWave;
    Apu.Level[ApuSlotDelta] = Apu.LevelStart[ApuSlotDelta] = 255;
    Apu.Step[ApuSlotDelta] = (DeltaRates[0] << 16) / SampleRate;
    Apu.NoiseGain = 0x10000;
    Apu.DeltaAddress = 0xC000;
    Apu.DeltaCounter = DeltaCentre;
    Apu.N106Channels = 8;
    Apu.N106Divisor = 16;
    ApuN106Refresh();
    BuildVolumeTable();
    SilenceSound();
}

void ApuSetRunning(int on) {
    Apu.Running = on ? 1 : 0;
    if (on) return;
    for (int ch = 0; ch < ApuSlotCount; ++ch) Apu.ChannelOn[ch] = Apu.Level[ch] = 0;
    Apu.DeltaCounter = DeltaCentre;
    Apu.TriangleTail = 0;
    SilenceSound();
}

// ---------------------------------------------------------------- frame step

namespace {
void DeltaAdvance(int count);
}

void ApuFrameStep() {
    // Without a sound output nothing mixes, yet the delta channel's sample must still run out
    // (programs wait for its status bit): once a few frames in a row went unmixed (more than
    // the output's timing jitter), each frame plays a frame's worth of it without output.
    Apu.UnmixedSteps = Apu.MixedFrames ? 0 : std::min(Apu.UnmixedSteps + 1, UnmixedLimit);
    if (Apu.UnmixedSteps == UnmixedLimit && Apu.Running && Apu.ChannelOn[ApuSlotDelta])
        DeltaAdvance(SamplesPerBlock);
    Apu.MixedFrames = 0;
    for (int ch = 0; ch < 8; ++ch) {
        if (Apu.Level[ch] == 0) continue;
        if (Apu.EnvelopeRate[ch] != 0) {
            Apu.Level[ch] -= Apu.EnvelopeRate[ch];
            if (Apu.Level[ch] <= 0) Apu.Level[ch] = Apu.EnvelopeLoop[ch] ? 255 : 0;
        }
        if (Apu.SweepCtrl[ch] != 0) {
            const int shift = Apu.SweepCtrl[ch] & 7;
            for (int k = 0; k < 2; ++k) {
                if (--Apu.SweepCount[ch] > 0) continue;
                Apu.SweepCount[ch] = Apu.SweepPeriod[ch];
                if (Apu.Level[ch] == 0) continue;
                uint32_t period = Apu.Period[ch];
                const uint32_t change = period >> shift;
                if (Apu.SweepCtrl[ch] & 8) {
                    if (change == 0) {
                        Apu.Level[ch] = 0;
                        continue;
                    }
                    period -= change;
                    if (period >= ApuPeriodHigh || period < ApuPeriodLow) {
                        Apu.Period[ch] = ApuPeriodHigh;
                        Apu.Level[ch] = 0;
                        continue;
                    }
                } else {
                    period += change;
                    if (period >= SweepLimits[shift] || period < ApuPeriodLow) {
                        Apu.Period[ch] = 0;
                        Apu.Level[ch] = 0;
                        continue;
                    }
                }
                Apu.Period[ch] = period;
                Apu.Step[ch] = ApuStepNumerator / (period >> 16);
            }
        }
        if (Apu.LengthLeft[ch] != 0 && --Apu.LengthLeft[ch] == 0) Apu.Level[ch] = 0;
    }
}

// ---------------------------------------------------------------- mixer

namespace {

// The 16-bit sample of VolumeTable row `level >> 4` for a signed wave byte.
inline const uint32_t* VolumeRow(int32_t level) {
    return VolumeTable + 256 * (level >> 4);
}
inline int32_t Volume(const uint32_t* row, int8_t s) {
    return int16_t(row[uint8_t(s)] & 0xFFFF);
}

// A wave of 32 (mask 0x1FFFFF) or 64 (0x3FFFFF) entries: the wave at this level is looked up
// once per block, then each sample is one table read.
void MixWave(int ch, const int8_t* wave, uint32_t mask, int32_t* out, int count) {
    const uint32_t* row = VolumeRow(Apu.Level[ch]);
    int32_t levels[64];
    const int entries = int(mask >> 16) + 1;
    for (int i = 0; i < entries; ++i) levels[i] = Volume(row, wave[i]);
    uint32_t phase = Apu.Phase[ch] & mask;
    const uint32_t step = Apu.Step[ch];
    for (int i = 0; i < count; ++i) {
        phase = (phase + step) & mask;
        out[i] += levels[phase >> 16];
    }
    Apu.Phase[ch] = phase;
}

// A stopped triangle plays on at its last level until its wave reaches 0 (entries 8 and 24),
// where it then waits for its next note.
void MixTriangleTail(int32_t* out, int count) {
    const uint32_t* row = VolumeRow(Apu.TriangleTail);
    const int8_t* wave = ApuWaves.Triangle;
    uint32_t phase = Apu.Phase[ApuSlotTriangle] & ApuPhaseMask32;
    const uint32_t step = Apu.Step[ApuSlotTriangle];
    for (int i = 0; i < count; ++i) {
        const uint32_t from = phase >> 16;
        const uint32_t toZero = (from <= 8 ? 8 : from <= 24 ? 24 : 40) - from;
        const uint32_t next = (phase + step) & ApuPhaseMask32;
        if (step == 0 || toZero == 0 || toZero <= (((next >> 16) - from) & 31)) {
            phase = ((from + toZero) & 31) << 16;
            Apu.TriangleTail = 0;
            break;
        }
        phase = next;
        out[i] += Volume(row, wave[phase >> 16]);
    }
    Apu.Phase[ApuSlotTriangle] = phase;
}

void MixNoise(int32_t* out, int count) {
    const uint32_t* row = VolumeRow(Apu.Level[ApuSlotNoise]);
    const uint32_t step = Apu.Step[ApuSlotNoise];
    if (Apu.ShortNoise) {
        int32_t levels[2] = {Volume(row, -128), Volume(row, 127)};
        uint32_t phase = Apu.Phase[ApuSlotNoise] % ShortNoiseWrap;
        for (int i = 0; i < count; ++i) {
            phase += step;
            if (phase >= ShortNoiseWrap) phase -= ShortNoiseWrap;
            out[i] += levels[ApuWaves.ShortNoise[phase >> 16] > 0];
        }
        Apu.Phase[ApuSlotNoise] = phase;
        return;
    }
    const uint32_t* longRow = VolumeRow(int32_t((uint64_t(Apu.Level[ApuSlotNoise]) * Apu.NoiseGain) >> 16));
    const int32_t high = Volume(longRow, 127), low = Volume(longRow, -128);
    uint32_t word = Apu.NoiseWord;
    if (step >= 0x10000) {
        for (int i = 0; i < count; ++i) {
            word *= NoiseMultiplier;
            out[i] += (word >> 31) ? high : low;
        }
    } else {
        uint32_t fraction = Apu.NoiseFraction;
        for (int i = 0; i < count; ++i) {
            fraction += step;
            if (fraction >= 0x10000) {
                fraction -= 0x10000;
                word *= NoiseMultiplier;
            }
            out[i] += (word >> 31) ? high : low;
        }
        Apu.NoiseFraction = fraction;
    }
    Apu.NoiseWord = word;
}

// One bit time of the delta channel. After the sample (or with the channel off) the output
// counter walks back to the centre one unit per bit time, so stopping makes no click.
inline void DeltaBit() {
    if (Apu.ChannelOn[ApuSlotDelta] && Apu.DeltaBitsLeft == 0) {
        if (Apu.DeltaFetched < Apu.DeltaLength) {
            // Addresses past FFFF wrap to 8000.
            uint32_t a = uint32_t(Apu.DeltaAddress) + Apu.DeltaFetched;
            if (a > 0xFFFF) a -= 0x8000;
            Apu.DeltaShift = Apu.ReadMemory ? Apu.ReadMemory(uint16_t(a)) : 0;
            ++Apu.DeltaFetched;
            Apu.DeltaBitsLeft = 8;
        } else {
            Apu.ChannelOn[ApuSlotDelta] = 0;
        }
    }
    if (!Apu.ChannelOn[ApuSlotDelta]) {
        const int32_t c = Apu.DeltaCounter;
        Apu.DeltaCounter =
            c > DeltaCentre ? std::max(DeltaCentre, c - DeltaUnit) : std::min(DeltaCentre, c + DeltaUnit);
        return;
    }
    const int bit = Apu.DeltaShift & 1;
    Apu.DeltaShift >>= 1;
    --Apu.DeltaBitsLeft;
    Apu.DeltaCounter =
        bit ? std::min(255, Apu.DeltaCounter + DeltaUnit) : std::max(0, Apu.DeltaCounter - DeltaUnit);
}

void DeltaAdvance(int count) {
    const uint32_t step = Apu.Step[ApuSlotDelta];
    uint32_t fraction = Apu.DeltaFraction;
    for (int i = 0; i < count; ++i) {
        fraction += step;
        while (fraction >= 0x10000) {
            fraction -= 0x10000;
            DeltaBit();
        }
    }
    Apu.DeltaFraction = fraction;
}

void MixDelta(int32_t* out, int count) {
    const uint32_t* row = VolumeRow(Apu.Level[ApuSlotDelta]);
    const uint32_t step = Apu.Step[ApuSlotDelta];
    uint32_t fraction = Apu.DeltaFraction;
    for (int i = 0; i < count; ++i) {
        fraction += step;
        while (fraction >= 0x10000) {
            fraction -= 0x10000;
            DeltaBit();
        }
        out[i] += Volume(row, int8_t(Apu.DeltaCounter - DeltaCentre));
    }
    Apu.DeltaFraction = fraction;
}

void MixSawtooth(int32_t* out, int count) {
    const uint32_t* row = VolumeRow(Apu.Level[ApuSlotSawtooth]);
    const uint32_t step = Apu.Step[ApuSlotSawtooth];
    uint32_t fraction = Apu.SawFraction;
    int acc = Apu.SawAccumulator, n = Apu.SawCount;
    const int rate = Apu.SawRate, centre = Apu.SawCentre;
    for (int i = 0; i < count; ++i) {
        fraction += step;
        while (fraction >= 0x10000) {
            fraction -= 0x10000;
            acc = std::min(255, acc + rate);
            if (++n == 7) acc = n = 0;
        }
        out[i] += Volume(row, int8_t((acc - centre) >> 1));
    }
    Apu.SawFraction = fraction;
    Apu.SawAccumulator = uint8_t(acc);
    Apu.SawCount = uint8_t(n);
}

void MixWaveRam(int ch, int32_t* out, int count) {
    const uint32_t* row = VolumeRow(Apu.Level[ch]);
    const int n = ch - ApuSlotWave;
    const uint32_t length = std::clamp<uint32_t>(Apu.N106Length[n], 1, 256), start = Apu.N106Start[n];
    const uint32_t wrap = length << 16;
    int32_t levels[256];
    for (uint32_t i = 0; i < length; ++i) levels[i] = Volume(row, Apu.N106Samples[(start + i) & 255]);
    uint32_t phase = Apu.Phase[ch] < wrap ? Apu.Phase[ch] : 0;
    const uint32_t step = Apu.Step[ch] < wrap ? Apu.Step[ch] : 0;
    for (int i = 0; i < count; ++i) {
        phase += step;
        if (phase >= wrap) phase -= wrap;
        out[i] += levels[phase >> 16];
    }
    Apu.Phase[ch] = phase;
}

} // namespace

void ApuMix(int32_t* buffer, int count) {
    if (!buffer || count <= 0) return;
    std::memset(buffer, 0, sizeof(int32_t) * size_t(count));
    if (!Apu.Running) return;
    Apu.MixedFrames += count;
    int mixed = 0;
    for (int ch = 0; ch < ApuSlotCount; ++ch) {
        if (ch == ApuSlotTriangle) {
            if (Apu.Level[ch] == 0 || !Apu.ChannelOn[ch] || Apu.Period[ch] < TriangleAudible) {
                if (Apu.TriangleTail) {
                    MixTriangleTail(buffer, count);
                    ++mixed;
                }
                continue;
            }
            Apu.TriangleTail = Apu.Level[ch];
        }
        if (Apu.Level[ch] == 0) continue;
        if (ch == ApuSlotDelta) {
            if (!Apu.ChannelOn[ch] && Apu.DeltaCounter == DeltaCentre) continue;
            MixDelta(buffer, count);
        } else if (!Apu.ChannelOn[ch]) {
            continue;
        } else if (ch == ApuSlotNoise) {
            MixNoise(buffer, count);
        } else if (ch == ApuSlotSawtooth && Apu.SawtoothPresent) {
            MixSawtooth(buffer, count);
        } else if (ch >= ApuSlotWave && ch < ApuSlotDisk) {
            MixWaveRam(ch, buffer, count);
        } else if (ch == ApuSlotDisk) {
            MixWave(ch, Apu.DiskWave, 0x3FFFFF, buffer, count);
        } else {
            MixWave(ch, Apu.Wave[ch] ? Apu.Wave[ch] : ApuWaves.Silent, ApuPhaseMask32, buffer, count);
        }
        ++mixed;
    }
    if (!mixed) return;
    // The mono sum, saturated, into both halves of each frame.
    for (int i = 0; i < count; ++i) {
        const uint16_t s = uint16_t(int16_t(std::clamp(buffer[i], -32768, 32767)));
        buffer[i] = int32_t(uint32_t(s) << 16 | s);
    }
}

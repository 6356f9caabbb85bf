// The expansion chips' register writes into sound slots 5-16: board 5's two squares, the
// pulses and sawtooth of boards 24/26, the three tones of board 69, the wave RAM channels of
// board 19 and the disk system's wave channel. The mixer in apu.cpp renders them.
#include <algorithm>
#include <cstring>

#include "apu/apu_internal.h"

namespace {

constexpr int CpuClock = 1789773;
// Sawtooth steps: the accumulator moves at the CPU clock / 2 over the period.
constexpr uint32_t SawStepNumerator = (229091328u / SampleRate) << 8;

void ClearSlots(int first, int last) {
    for (int ch = first; ch <= last; ++ch) {
        ApuClearSlot(ch);
        Apu.ChannelOn[ch] = 0;
        Apu.Wave[ch] = ApuWaves.Duty[2];
    }
}

// ---------------------------------------------------------------- boards 24/26

void Vrc6Pulse(int n) {
    const uint8_t* r = Apu.Vrc6Registers[n];
    const int ch = ApuSlotExpansion + n;
    const uint32_t p = uint32_t((r[2] & 15) << 8 | r[1]);
    Apu.ChannelOn[ch] = r[2] >> 7;
    if (p == 0 || p >= 4095) {
        Apu.Level[ch] = 0;
        return;
    }
    Apu.Level[ch] = Apu.LevelStart[ch];
    Apu.Step[ch] = ApuStepNumerator / (p + 1);
}

void Vrc6Saw() {
    const uint8_t* r = Apu.Vrc6Registers[2];
    const uint32_t p = uint32_t((r[2] & 15) << 8 | r[1]);
    Apu.ChannelOn[ApuSlotSawtooth] = r[2] >> 7;
    if (p == 0 || p > 4094) {
        Apu.Level[ApuSlotSawtooth] = 0;
        return;
    }
    Apu.Level[ApuSlotSawtooth] = Apu.LevelStart[ApuSlotSawtooth];
    Apu.Step[ApuSlotSawtooth] = SawStepNumerator / (p + 1);
}

// ---------------------------------------------------------------- board 69

void Sunsoft5BTone(int n) {
    const uint8_t* r = Apu.Sunsoft5BRegisters;
    const int ch = ApuSlotExpansion + n;
    const uint32_t p = uint32_t((r[2 * n + 1] & 15) << 8 | r[2 * n]);
    if (p == 0) {
        Apu.Level[ch] = 0;
        return;
    }
    Apu.Level[ch] = Apu.LevelStart[ch] = (r[8 + n] & 15) * 16;
    Apu.Step[ch] = ApuStepNumerator / p / 2;
}

// ---------------------------------------------------------------- board 19

void N106Enables() {
    for (int ch = ApuSlotWave; ch < ApuSlotDisk; ++ch)
        Apu.ChannelOn[ch] = Apu.N106SoundOn && ch >= 16 - Apu.N106Channels;
}

void N106Channel(int n) {
    const uint8_t* r = Apu.N106Ram + 0x40 + 8 * n;
    const int ch = ApuSlotWave + n;
    const uint64_t f = uint64_t((r[4] & 3) << 16 | r[2] << 8 | r[0]) + 1;
    // Worked out in one 64-bit division so low frequencies keep their precision.
    const uint64_t step = (f * uint64_t(Apu.N106Divisor) * 440 << 16) / (30934ull * SampleRate);
    Apu.WaveMask[ch] = ~uint32_t(r[4] & 0xFC) & 31;
    // The wave is 256 - (byte 4 & 0xFC) samples long, any multiple of 4 up to 256; the phase
    // wraps at that length (the step is kept below one turn).
    Apu.N106Length[n] = 256 - (r[4] & 0xFC);
    const uint32_t wrap = Apu.N106Length[n] << 16;
    Apu.Step[ch] = uint32_t(step % wrap);
    Apu.Phase[ch] %= wrap;
    Apu.N106Start[n] = r[6];
    Apu.Level[ch] = Apu.LevelStart[ch] = (r[7] & 15) * 16;
}

void N106SetChannelCount(uint8_t value) {
    Apu.N106Channels = (value >> 4) + 1;
    Apu.N106Divisor = 128 / Apu.N106Channels;
    N106Enables();
    for (int n = 0; n < 8; ++n) N106Channel(n);
}

// The two 4-bit samples of RAM byte a, low nibble first, centred on nibble 8.
void N106Unpack(int a) {
    const uint8_t v = Apu.N106Ram[a];
    Apu.N106Samples[2 * a] = int8_t(((v & 15) - 8) * 16);
    Apu.N106Samples[2 * a + 1] = int8_t(((v >> 4) - 8) * 16);
}

void N106Store(uint8_t value) {
    const int a = Apu.N106Address & 0x7F;
    Apu.N106Ram[a] = value;
    N106Unpack(a);
    if (Apu.N106SoundOn && a >= 0x40) {
        if (a == 0x7F) N106SetChannelCount(value);
        N106Channel((a - 0x40) >> 3);
    }
}

void N106Advance() {
    if (Apu.N106AutoIncrement) Apu.N106Address = uint8_t((Apu.N106Address + 1) & 0x7F);
}

} // namespace

// ---------------------------------------------------------------- board 5

void ApuMmc5Reset() {
    ClearSlots(ApuSlotExpansion, ApuSlotExpansion + 1);
    std::memset(Apu.Mmc5Registers, 0, sizeof Apu.Mmc5Registers);
    Apu.SawtoothPresent = 0;
}

void ApuMmc5Write(uint16_t address, uint8_t value) {
    if (address < 0x5000 || address > 0x5015) return;
    const int r = address - 0x5000;
    Apu.Mmc5Registers[r] = value;
    if (r == 0x15) {
        for (int n = 0; n < 2; ++n) {
            const int ch = ApuSlotExpansion + n;
            Apu.ChannelOn[ch] = (value >> n) & 1;
            if (!Apu.ChannelOn[ch]) Apu.Level[ch] = Apu.LengthLeft[ch] = 0;
        }
        return;
    }
    if (r >= 8) return;
    const int ch = ApuSlotExpansion + (r >> 2);
    const uint8_t* regs = Apu.Mmc5Registers + (r & 4);
    switch (r & 3) {
    case 0: ApuSquareControl(ch, value); break;
    case 2: ApuSquareTimer(ch, (regs[3] & 7) << 8 | regs[2]); break;
    case 3:
        ApuSquareStart(ch, value, regs[0]);
        ApuSquareTimer(ch, (regs[3] & 7) << 8 | regs[2]);
        break;
    default: break; // no sweep unit
    }
}

// ---------------------------------------------------------------- boards 24/26

void ApuVrc6Reset() {
    ClearSlots(ApuSlotExpansion, ApuSlotSawtooth);
    std::memset(Apu.Vrc6Registers, 0, sizeof Apu.Vrc6Registers);
    Apu.Wave[ApuSlotExpansion] = Apu.Wave[ApuSlotExpansion + 1] = ApuWaves.Vrc6[7];
    Apu.SawtoothPresent = 1;
    Apu.SawFraction = 0;
    Apu.SawRate = Apu.SawAccumulator = Apu.SawCount = 0;
    Apu.SawCentre = 0;
}

void ApuVrc6Write(uint16_t address, uint8_t value) {
    const int n = (address >> 12) - 9, reg = address & 3;
    if (n < 0 || n > 2 || reg == 3) return;
    Apu.Vrc6Registers[n][reg] = value;
    if (n < 2) {
        if (reg == 0) {
            Apu.Wave[ApuSlotExpansion + n] = ApuWaves.Vrc6[(value >> 4) & 7];
            Apu.LevelStart[ApuSlotExpansion + n] = (value & 15) * 16;
        }
        Vrc6Pulse(n);
        return;
    }
    if (reg == 0) {
        Apu.SawRate = value & 63;
        Apu.SawAccumulator = Apu.SawCount = 0;
        Apu.LevelStart[ApuSlotSawtooth] = 255;
        // The accumulator's values over one cycle: 0, then the rate added six times
        // (saturating at 255); the wave is played around their mean.
        int sum = 0;
        for (int k = 1; k <= 6; ++k) sum += std::min(255, k * Apu.SawRate);
        Apu.SawCentre = sum / 7;
    }
    Vrc6Saw();
}

// ---------------------------------------------------------------- board 69

void ApuSunsoft5BReset() {
    ClearSlots(ApuSlotExpansion, ApuSlotSawtooth);
    std::memset(Apu.Sunsoft5BRegisters, 0, sizeof Apu.Sunsoft5BRegisters);
    Apu.Sunsoft5BSelect = 0;
    Apu.SawtoothPresent = 0;
    for (int n = 0; n < 3; ++n) Apu.ChannelOn[ApuSlotExpansion + n] = 1; // register 7 is 0
}

void ApuSunsoft5BSelect(uint8_t value) {
    Apu.Sunsoft5BSelect = value & 15;
}

void ApuSunsoft5BWrite(uint8_t value) {
    const int r = Apu.Sunsoft5BSelect & 15;
    Apu.Sunsoft5BRegisters[r] = value;
    if (r <= 5)
        Sunsoft5BTone(r >> 1);
    else if (r == 7)
        for (int n = 0; n < 3; ++n) Apu.ChannelOn[ApuSlotExpansion + n] = !((value >> n) & 1);
    else if (r >= 8 && r <= 10)
        Sunsoft5BTone(r - 8);
}

// ---------------------------------------------------------------- board 19

void ApuN106Reset(int soundOn) {
    for (int ch = ApuSlotWave; ch < ApuSlotDisk; ++ch) {
        ApuClearSlot(ch);
        Apu.Wave[ch] = ApuWaves.Silent;
        Apu.WaveMask[ch] = 31;
    }
    std::memset(Apu.N106Start, 0, sizeof Apu.N106Start);
    for (uint32_t& length : Apu.N106Length) length = 256;
    Apu.N106SoundOn = soundOn ? 1 : 0;
    Apu.N106Address = 0;
    Apu.N106AutoIncrement = 0;
    Apu.N106Channels = 8;
    Apu.N106Divisor = 16;
    N106Enables();
    for (int a = 0; a < 128; ++a) N106Unpack(a);
}

void ApuN106SetAddress(uint8_t value) {
    Apu.N106Address = value & 0x7F;
    Apu.N106AutoIncrement = value >> 7;
}

void ApuN106Write(uint8_t value) {
    N106Store(value);
    N106Advance();
}

uint8_t ApuN106Read() {
    const uint8_t v = Apu.N106Ram[Apu.N106Address & 0x7F];
    N106Advance();
    return v;
}

void ApuN106Refresh() {
    for (int a = 0; a < 128; ++a) N106Unpack(a);
    if (Apu.N106SoundOn) N106SetChannelCount(Apu.N106Ram[0x7F]);
}

// ---------------------------------------------------------------- disk system

void ApuDiskReset() {
    ApuClearSlot(ApuSlotDisk);
    std::memset(Apu.DiskWave, 0, sizeof Apu.DiskWave);
    std::memset(Apu.DiskRegisters, 0, sizeof Apu.DiskRegisters);
    Apu.Wave[ApuSlotDisk] = Apu.DiskWave;
    Apu.ChannelOn[ApuSlotDisk] = 1;
}

void ApuDiskWrite(uint16_t address, uint8_t value) {
    if (address >= 0x4040 && address <= 0x407F) {
        // 6-bit samples 0-63 to -128..124 in steps of 4.
        Apu.DiskWave[address - 0x4040] = int8_t(uint8_t(((value & 63) ^ 0xE0) * 4));
        return;
    }
    if (address < 0x4080 || address > 0x408A) return;
    Apu.DiskRegisters[address - 0x4080] = value;
    if (address == 0x4080 && (value & 0x80)) Apu.Level[ApuSlotDisk] = (value & 63) * 4;
    if (address == 0x4082 || address == 0x4083) {
        // The wave's 64 entries advance f x CPU clock / 65536 times a second.
        const uint32_t f = uint32_t((Apu.DiskRegisters[3] & 15) << 8 | Apu.DiskRegisters[2]);
        Apu.Period[ApuSlotDisk] = f;
        Apu.Step[ApuSlotDisk] = uint32_t(uint64_t(f) * CpuClock / SampleRate);
    }
}

// Mapper 1, the serial-register board: four 5-bit registers (control, pattern 0, pattern 1,
// program) loaded one bit per write, each with its own accumulator and bit counter, and the
// whole banking recomputed whenever one of them completes.
#include "nes/nes_boards.h"
#include "nes/nes_state.h"

namespace {

struct SerialBoard {
    uint8_t Registers[4]; // control, pattern 0, pattern 1, program
    uint8_t Accumulators[4];
    uint8_t Counters[4];
};
SerialBoard Serial;

void ApplyMirroring() {
    int control = Serial.Registers[0] & 3;
    if (!NesMachine.FourScreen) {
        static const uint8_t Kinds[4] = {NesMirrorSingleA, NesMirrorSingleB, NesMirrorVertical,
                                         NesMirrorHorizontal};
        NesSetMirroring(Kinds[control]);
        return;
    }
    // Four-screen boards: values 1 and 2 swap, and the nametables take pages 0, m & 1, m & 2, m.
    if (control == 1 || control == 2) control ^= 3;
    NesSetNametable(0, 0);
    NesSetNametable(1, control & 1);
    NesSetNametable(2, control & 2);
    NesSetNametable(3, control);
}

void ApplyBanks() {
    const uint8_t control = Serial.Registers[0];
    const uint8_t pattern0 = Serial.Registers[1];
    const uint8_t pattern1 = Serial.Registers[2];
    const uint8_t program = Serial.Registers[3];
    ApplyMirroring();

    // Images over 256 KB take the outer program bits from the pattern registers.
    int outer = 0;
    if (NesBanks.PrgMask16 & 0x20) {
        if (control & 0x10)
            outer = ((pattern1 >> 4) & 1) * 0x20 | ((pattern0 >> 4) & 1) * 0x10;
        else if (pattern0 & 0x10)
            outer = 0x30;
    } else if (NesBanks.PrgMask16 & 0x10) {
        outer = pattern0 & 0x10;
    }

    if (control & 0x08) {
        if (control & 0x04) {
            NesSetPrg16k(0, ((program & 15) | outer) & NesBanks.PrgMask16);
            NesSetPrg16k(1, outer | ((NesBanks.PrgBanks16 - 1) & 15));
        } else {
            NesSetPrg16k(0, 0);
            NesSetPrg16k(1, ((program & 15) | outer) & NesBanks.PrgMask16);
        }
    } else {
        const int first = ((program & 14) | outer) & NesBanks.PrgMask16;
        NesSetPrg16k(0, first);
        NesSetPrg16k(1, first + 1);
    }

    if (!NesMachine.ChrRomPresent) return;
    if (control & 0x10) {
        NesSetChr4k(0, pattern0 & NesBanks.ChrMask4);
        NesSetChr4k(1, pattern1 & NesBanks.ChrMask4);
    } else {
        // The 8 KB window starts at an even 4 KB bank: bit 0 is not wired in this mode, and the
        // other four bits reach all 128 KB of pattern ROM (ChrMask8 would stop at 64 KB).
        const int bank4 = pattern0 & 0x1E & NesBanks.ChrMask4;
        NesSetChr4k(0, bank4);
        NesSetChr4k(1, bank4 + 1);
    }
}

void Write1(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    if (value & 0x80) {
        Serial.Accumulators[0] = 0x0C;
        Serial.Accumulators[1] = Serial.Accumulators[2] = Serial.Accumulators[3] = 0;
        for (uint8_t& c : Serial.Counters) c = 0;
        return;
    }
    const int reg = (address >> 13) & 3;
    Serial.Accumulators[reg] = uint8_t(Serial.Accumulators[reg] | ((value & 1) << Serial.Counters[reg]));
    if (++Serial.Counters[reg] < 5) return;
    Serial.Registers[reg] = Serial.Accumulators[reg];
    for (uint8_t& c : Serial.Counters) c = 0;
    ApplyBanks();
    Serial.Accumulators[reg] = 0;
}

void Reset1() {
    Serial = SerialBoard{};
    Serial.Registers[0] = 0x0C;
    NesSetPrg16k(0, 0);
    NesSetPrg16k(1, (NesBanks.PrgBanks16 - 1) & 15);
}

} // namespace

void NesSetupMapper1() {
    NesMachine.MapperWrite = Write1;
    NesMachine.MapperReset = Reset1;
}

// The four registers with their accumulators and bit counts (a count is at most 4 between
// writes: the fifth bit completes the register).
template <class Io> void NesSerialFields(Io& io) {
    io.Block(Serial.Registers, sizeof Serial.Registers);
    io.Block(Serial.Accumulators, sizeof Serial.Accumulators);
    io.Block(Serial.Counters, sizeof Serial.Counters);
    if (NesStoring(io))
        for (uint8_t& c : Serial.Counters) c = c > 4 ? 0 : c;
}
NES_STATE_FIELDS_FOR_BOTH(NesSerialFields);

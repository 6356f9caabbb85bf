// The pattern-latch boards (mappers 9 and 10): each 4 KB pattern half has two banks, one for
// latch value FD and one for FE, and the PPU flips the latch when it fetches the pattern of
// tile FD or FE (or reads such an address through $2007). Mapper 9 latches only the upper half.
#include "nes/nes_boards.h"
#include "nes/nes_state.h"

namespace {

struct LatchBoard {
    uint8_t Banks[2][2]; // [half][0: FD bank, 1: FE bank], 4 KB units
    uint8_t Latch[2];    // 0xFD or 0xFE per half
};
LatchBoard Latch;

void ApplyHalf(int half) {
    NesSetChr4k(half, Latch.Banks[half][Latch.Latch[half] == 0xFE]);
}

// The PPU's pattern address: tile FD or FE of either pattern table.
void LatchHook(int half, uint16_t address) {
    const uint16_t key = address & 0x2FF0;
    uint8_t value;
    if (key == 0x0FD0)
        value = 0xFD;
    else if (key == 0x0FE0)
        value = 0xFE;
    else
        return;
    if (Latch.Latch[half] == value) return;
    Latch.Latch[half] = value;
    ApplyHalf(half);
}

void LatchHook9(uint16_t address) {
    LatchHook(1, address);
}
void LatchHook10(uint16_t address) {
    LatchHook((address >> 12) & 1, address);
}

// FD / FE bank of one half: stored, and shown at once when the latch holds that value.
void SetBank(int half, int which, uint8_t value) {
    Latch.Banks[half][which] = uint8_t(value & NesBanks.ChrMask4);
    if ((Latch.Latch[half] == 0xFE) == (which == 1)) ApplyHalf(half);
}

void WriteMirroring(uint8_t value) {
    NesSetMirroring(value & 1 ? NesMirrorHorizontal : NesMirrorVertical);
}

void Write9(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
    case 0xA000: NesSetPrg8k(4, value & NesBanks.PrgMask8); break;
    case 0xB000:
    case 0xC000: NesSetChr4k(0, value & NesBanks.ChrMask4); break;
    case 0xD000: SetBank(1, 0, value); break;
    case 0xE000: SetBank(1, 1, value); break;
    case 0xF000: WriteMirroring(value); break;
    }
}

void Write10(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
    case 0xA000: NesSetPrg16k(0, value & NesBanks.PrgMask16); break;
    case 0xB000: SetBank(0, 0, value); break;
    case 0xC000: SetBank(0, 1, value); break;
    case 0xD000: SetBank(1, 0, value); break;
    case 0xE000: SetBank(1, 1, value); break;
    case 0xF000: WriteMirroring(value); break;
    }
}

void ResetLatches() {
    Latch = LatchBoard{};
    Latch.Latch[0] = Latch.Latch[1] = 0xFE;
}

void Reset9() {
    ResetLatches();
    const int last = NesBanks.PrgBanks16 * 2 - 1;
    for (int i = 0; i < 3; ++i) NesSetPrg8k(5 + i, last - 2 + i);
}

} // namespace

void NesSetupMapper9() {
    NesMachine.MapperWrite = Write9;
    NesMachine.MapperReset = Reset9;
    NesMachine.PpuLatchHook = LatchHook9;
}

void NesSetupMapper10() {
    NesMachine.MapperWrite = Write10;
    NesMachine.MapperReset = ResetLatches;
    NesMachine.PpuLatchHook = LatchHook10;
}

// The four pattern banks and the two latches.
template <class Io> void NesLatchFields(Io& io) {
    io.Block(&Latch.Banks[0][0], sizeof Latch.Banks);
    io.Block(Latch.Latch, sizeof Latch.Latch);
}
NES_STATE_FIELDS_FOR_BOTH(NesLatchFields);

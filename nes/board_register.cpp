// Register boards without counters: a select / data pair (76, 88, 95, 112) or a register file
// (32, 68, 75, 80) choosing 8 KB program banks, pattern pages and sometimes the nametables.
#include "nes/nes_boards.h"
#include "nes/nes_state.h"

namespace {

struct RegisterBoard {
    uint8_t Select;
    uint8_t Program;                       // 32: the 8000 / C000 register
    uint8_t Mode;                          // 32: program mode
    uint8_t PatternLow[2], PatternHigh[2]; // 75
    uint16_t Nametable[2];                 // 68
};
RegisterBoard Board;
uint8_t Control68; // kept across resets, as on the board

void ResetBoard() {
    Board = RegisterBoard{};
}

int SecondLast8k() {
    return NesBanks.PrgBanks16 * 2 - 2;
}

// ---------------------------------------------------------------- 32

void Apply32Program() {
    const int bank = Board.Program & NesBanks.PrgMask8;
    NesSetPrg8k(Board.Mode ? 6 : 4, bank);
    NesSetPrg8k(Board.Mode ? 4 : 6, SecondLast8k());
}

void Write32(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
    case 0x8000:
        Board.Program = value;
        Apply32Program();
        break;
    case 0x9000:
        NesSetMirroring(value & 1 ? NesMirrorHorizontal : NesMirrorVertical);
        Board.Mode = (value >> 1) & 1;
        Apply32Program();
        break;
    case 0xA000: NesSetPrg8k(5, value & NesBanks.PrgMask8); break;
    case 0xB000:
        if ((address & 0x0FF8) == 0) NesSetChr1k(address & 7, value & NesBanks.ChrMask1);
        break;
    }
}

// ---------------------------------------------------------------- 68

// Nametables from pattern ROM by control bits 0-1: vertical, horizontal, all register 0, all
// register 1; or from nametable RAM by the usual two-bit mirroring.
void Apply68Nametables() {
    if (!(Control68 & 0x10)) {
        NesSetMirroring2Bit(Control68);
        return;
    }
    static const uint8_t Uses[4][4] = {{0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    for (int k = 0; k < 4; ++k) NesSetNametableChr(k, Board.Nametable[Uses[Control68 & 3][k]]);
}

void Write68(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
    case 0x8000: NesSetChr2k(0, value & NesBanks.ChrMask2); break;
    case 0x9000: NesSetChr2k(1, value & NesBanks.ChrMask2); break;
    case 0xA000: NesSetChr2k(2, value & NesBanks.ChrMask2); break;
    case 0xB000: NesSetChr2k(3, value & NesBanks.ChrMask2); break;
    case 0xC000:
    case 0xD000:
        Board.Nametable[(address >> 12) & 1] = uint16_t((value + 0x80) & NesBanks.ChrMask1);
        if (Control68 & 0x10) Apply68Nametables();
        break;
    case 0xE000: {
        const bool changed = (value ^ Control68) & 0x10;
        Control68 = value;
        if (changed) Apply68Nametables();
        break;
    }
    case 0xF000: NesSetPrg16k(0, value & NesBanks.PrgMask16); break;
    }
}

// ---------------------------------------------------------------- 75

void Apply75Pattern() {
    for (int half = 0; half < 2; ++half)
        NesSetChr4k(half, (Board.PatternHigh[half] << 4 | Board.PatternLow[half]) & NesBanks.ChrMask4);
}

void Write75(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
    case 0x8000: NesSetPrg8k(4, value & NesBanks.PrgMask8); break;
    case 0xA000: NesSetPrg8k(5, value & NesBanks.PrgMask8); break;
    case 0xC000: NesSetPrg8k(6, value & NesBanks.PrgMask8); break;
    case 0x9000:
        Board.PatternHigh[0] = (value >> 1) & 1;
        Board.PatternHigh[1] = (value >> 2) & 1;
        Apply75Pattern();
        break;
    case 0xE000:
        Board.PatternLow[0] = value & 15;
        Apply75Pattern();
        break;
    case 0xF000:
        Board.PatternLow[1] = value & 15;
        Apply75Pattern();
        break;
    }
}

// ---------------------------------------------------------------- 76, 88, 95: select / data

// A 2 KB window at pattern page `page` starting at 1 KB bank `bank`.
void SetWindow(int page, int bank) {
    NesSetChr1k(page, bank);
    NesSetChr1k(page + 1, bank + 1);
}

void Write76(uint16_t address, uint8_t value) {
    switch (address & 0xE001) {
    case 0x8000: Board.Select = value & 7; break;
    case 0x8001:
        if (Board.Select >= 2 && Board.Select <= 5)
            NesSetChr2k(Board.Select - 2, value & NesBanks.ChrMask2);
        else if (Board.Select >= 6)
            NesSetPrg8k(4 + Board.Select - 6, value & NesBanks.PrgMask8);
        break;
    case 0xA000: NesSetMirroring(value & 1 ? NesMirrorHorizontal : NesMirrorVertical); break;
    }
}

void WriteData88(uint8_t value, bool board95) {
    const int target = Board.Select;
    if (target < 2) {
        SetWindow(target * 2, value & NesBanks.ChrMask1 & 0x3E);
        if (board95) NesSetMirroring(value & 0x20 ? NesMirrorSingleB : NesMirrorSingleA);
    } else if (target < 6) {
        NesSetChr1k(target + 2, (board95 ? value : value | 0x40) & NesBanks.ChrMask1);
    } else {
        NesSetPrg8k(4 + target - 6, value & NesBanks.PrgMask8);
    }
}

void Write88(uint16_t address, uint8_t value) {
    switch (address & 0xE001) {
    case 0x8000: Board.Select = value & 7; break;
    case 0x8001: WriteData88(value, false); break;
    }
}

void Write95(uint16_t address, uint8_t value) {
    switch (address & 0xE001) {
    case 0x8000: Board.Select = value & 7; break;
    case 0x8001: WriteData88(value, true); break;
    }
}

// ---------------------------------------------------------------- 80: registers at 7EF0-7EFF

void Write80(uint16_t address, uint8_t value) {
    if (address < 0x6000 || address >= 0x8000) return;
    switch (address) {
    case 0x7EF0:
    case 0x7EF1: {
        const int which = address & 1;
        SetWindow(which * 2, value & NesBanks.ChrMask1);
        NesSetNametable(0, 0);
        NesSetNametable(3, 1);
        if (which == 0)
            NesSetNametable(1, value & 0x80 ? 0 : 1);
        else
            NesSetNametable(2, value & 0x80 ? 1 : 0);
        break;
    }
    case 0x7EF2:
    case 0x7EF3:
    case 0x7EF4:
    case 0x7EF5: NesSetChr1k(4 + address - 0x7EF2, value & NesBanks.ChrMask1); break;
    case 0x7EFA:
    case 0x7EFB: NesSetPrg8k(4, value & NesBanks.PrgMask8); break;
    case 0x7EFC:
    case 0x7EFD: NesSetPrg8k(5, value & NesBanks.PrgMask8); break;
    case 0x7EFE:
    case 0x7EFF: NesSetPrg8k(6, value & NesBanks.PrgMask8); break;
    default:
        // The board's RAM answers at 6000-7FFF outside its registers.
        if (address < 0x7EF0 || address > 0x7EFF) NesMachine.CpuMemoryImage[address] = value;
        break;
    }
}

void Reset80() {
    ResetBoard();
    NesMachine.SramWritesToMapper = 1;
}

// ---------------------------------------------------------------- 112: select / data

void Write112(uint16_t address, uint8_t value) {
    switch (address & 0xE001) {
    case 0x8000: Board.Select = value & 7; break;
    case 0xA000: {
        const int target = Board.Select;
        if (target < 2)
            NesSetPrg8k(4 + target, value & NesBanks.PrgMask8);
        else if (target < 4)
            SetWindow((target - 2) * 2, value & NesBanks.ChrMask1);
        else
            NesSetChr1k(target, value & NesBanks.ChrMask1);
        break;
    }
    case 0xE000: NesSetMirroring(value & 1 ? NesMirrorHorizontal : NesMirrorVertical); break;
    }
}

} // namespace

void NesSetupMapper32() {
    NesInstallBoard(Write32, ResetBoard);
}
void NesSetupMapper68() {
    Control68 = 0;
    NesInstallBoard(Write68, ResetBoard);
}
void NesSetupMapper75() {
    NesInstallBoard(Write75, ResetBoard);
}
void NesSetupMapper76() {
    NesInstallBoard(Write76, ResetBoard);
}
void NesSetupMapper80() {
    NesInstallBoard(Write80, Reset80);
}
void NesSetupMapper88() {
    NesInstallBoard(Write88, ResetBoard);
}
void NesSetupMapper95() {
    NesInstallBoard(Write95, ResetBoard);
}
void NesSetupMapper112() {
    NesInstallBoard(Write112, ResetBoard);
}

// The select / data registers and board 68's control, which a reset keeps.
template <class Io> void NesRegisterFields(Io& io) {
    io.U8(Board.Select), io.U8(Board.Program), io.U8(Board.Mode);
    io.Block(Board.PatternLow, sizeof Board.PatternLow);
    io.Block(Board.PatternHigh, sizeof Board.PatternHigh);
    io.U16(Board.Nametable[0]), io.U16(Board.Nametable[1]);
    io.U8(Control68);
}
NES_STATE_FIELDS_FOR_BOTH(NesRegisterFields);

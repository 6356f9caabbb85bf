// Mapper 5, the extended board: four program modes, two sets of pattern pages (set A for the
// sprites, set B for the background, swapped in by the PPU's hooks before each part of a line),
// nametables chosen per quarter, 1 KB of extended RAM at 5C00, a target-line IRQ, two 8-bit
// multipliers and two extra square channels.
#include "apu/apu.h"
#include "nes/nes_boards.h"
#include "nes/nes_state.h"

namespace {

struct ExtendedBoard {
    uint8_t ProgramMode; // 5100
    uint8_t PatternMode; // 5101
    uint8_t Register5103;
    uint16_t PagesA[8]; // 1 KB pattern banks of set A (sprites)
    uint16_t PagesB[8]; // and set B (background)
    uint8_t Loaded;     // which set the pattern pages show: 0 A, 1 B
    uint8_t Status;     // set on the target line
    uint8_t Factors[2][2];
};
ExtendedBoard Board;

void LoadSet(const uint16_t* pages) {
    for (int page = 0; page < 8; ++page) NesSetChr1k(page, pages[page]);
}

// Pages [first, first + count) of a set = consecutive 1 KB banks from value * count.
void SetPages(uint16_t* pages, int first, int count, uint8_t value) {
    for (int i = 0; i < count; ++i) pages[first + i] = uint16_t((value * count + i) & NesBanks.ChrMask1);
}

void WritePatternA(int reg, uint8_t value) { // reg 0-7 for 5120-5127
    switch (Board.PatternMode) {
    case 0:
        if (reg == 7)
            SetPages(Board.PagesA, 0, 8, value);
        else
            return;
        break;
    case 1:
        if (reg == 3 || reg == 7)
            SetPages(Board.PagesA, reg - 3, 4, value);
        else
            return;
        break;
    case 2:
        if (reg & 1)
            SetPages(Board.PagesA, reg - 1, 2, value);
        else
            return;
        break;
    default: SetPages(Board.PagesA, reg, 1, value); break;
    }
    Board.Loaded = 0;
    LoadSet(Board.PagesA);
}

void WritePatternB(int reg, uint8_t value) { // reg 0-3 for 5128-512B; both halves alike
    switch (Board.PatternMode) {
    case 0:
        if (reg == 3) SetPages(Board.PagesB, 0, 8, value);
        return;
    case 1:
        if (reg == 3) {
            SetPages(Board.PagesB, 0, 4, value);
            SetPages(Board.PagesB, 4, 4, value);
        }
        return;
    case 2:
        if (reg & 1) {
            SetPages(Board.PagesB, reg - 1, 2, value);
            SetPages(Board.PagesB, reg + 3, 2, value);
        }
        return;
    default:
        SetPages(Board.PagesB, reg, 1, value);
        SetPages(Board.PagesB, reg + 4, 1, value);
        return;
    }
}

void BackgroundHook(int) {
    if (Board.Loaded == 1) return;
    Board.Loaded = 1;
    LoadSet(Board.PagesB);
}

void SpriteHook(int) {
    if (Board.Loaded == 0) return;
    Board.Loaded = 0;
    LoadSet(Board.PagesA);
}

void WriteProgram(int reg, uint8_t value) { // reg 4-7 for 5114-5117
    const int mask = NesBanks.PrgMask8;
    switch (Board.ProgramMode) {
    case 0:
        if (reg == 7)
            for (int i = 0; i < 4; ++i) NesSetPrg8k(4 + i, ((value & 0xFC) + i) & mask);
        break;
    case 1:
    case 2:
        if (reg == 5 || reg == 7) {
            const int page = reg == 5 ? 4 : 6;
            NesSetPrg8k(page, (value & 0xFE) & mask);
            NesSetPrg8k(page + 1, ((value & 0xFE) + 1) & mask);
        }
        break;
    default: NesSetPrg8k(reg, value & mask); break;
    }
}

void Write5(uint16_t address, uint8_t value) {
    if (address >= 0x5C00 && address < 0x6000) {
        NesMachine.CpuMemoryImage[address] = value;
        return;
    }
    if ((address >= 0x5000 && address <= 0x5007) || address == 0x5015) {
        ApuMmc5Write(address, value);
        return;
    }
    switch (address) {
    case 0x5100: Board.ProgramMode = value & 3; return;
    case 0x5101: Board.PatternMode = value & 3; return;
    case 0x5103: Board.Register5103 = value; return;
    case 0x5105:
        for (int k = 0; k < 4; ++k) NesSetNametable(k, (value >> (2 * k)) & 3);
        return;
    case 0x5203: NesBanks.MapperIrqCounter = value; return;
    case 0x5204: NesBanks.MapperIrqEnabled = value >> 7; return;
    case 0x5205: Board.Factors[0][0] = value; return;
    case 0x5206: Board.Factors[0][1] = value; return;
    case 0x5800: Board.Factors[1][0] = value; return;
    case 0x5801: Board.Factors[1][1] = value; return;
    }
    if (address >= 0x5114 && address <= 0x5117)
        WriteProgram(address - 0x5110, value);
    else if (address >= 0x5120 && address <= 0x5127)
        WritePatternA(address - 0x5120, value);
    else if (address >= 0x5128 && address <= 0x512B)
        WritePatternB(address - 0x5128, value);
}

uint8_t Product(int pair, int high) {
    const unsigned product = unsigned(Board.Factors[pair][0]) * Board.Factors[pair][1];
    return uint8_t(high ? product >> 8 : product);
}

uint8_t Read5(uint16_t address) {
    if (address >= 0x5C00 && address < 0x6000) return NesMachine.CpuMemoryImage[address];
    switch (address) {
    case 0x5204: return Board.Status ? 0xFF : 0x7F;
    case 0x5205: return Product(0, 0);
    case 0x5206: return Product(0, 1);
    case 0x5800: return Product(1, 0);
    case 0x5801: return Product(1, 1);
    }
    return 0xFF;
}

// The status byte marks the target line; the IRQ comes there when enabled. Target 0 never
// matches: the board counts visible lines from 1.
int Line5(int line) {
    Board.Status = line < 240 && line != 0 && line == NesBanks.MapperIrqCounter;
    return Board.Status && NesBanks.MapperIrqEnabled;
}

void Reset5() {
    Board = ExtendedBoard{};
    Board.ProgramMode = 3;
    for (int i = 0; i < 8; ++i) Board.PagesA[i] = Board.PagesB[i] = uint16_t(i & NesBanks.ChrMask1);
    LoadSet(Board.PagesA);
    ApuMmc5Reset();
}

} // namespace

void NesSetupMapper5() {
    NesMachine.MapperWrite = Write5;
    NesMachine.MapperRead = Read5;
    NesMachine.MapperReset = Reset5;
    NesMachine.MapperLineHook = Line5;
    NesMachine.PpuBackgroundHook = BackgroundHook;
    NesMachine.PpuSpriteHook = SpriteHook;
}

// The modes, both pattern sets with the one shown, the line status and the multiplier.
template <class Io> void NesExtendedFields(Io& io) {
    io.U8(Board.ProgramMode), io.U8(Board.PatternMode), io.U8(Board.Register5103);
    for (uint16_t& p : Board.PagesA) io.U16(p);
    for (uint16_t& p : Board.PagesB) io.U16(p);
    io.U8(Board.Loaded), io.U8(Board.Status);
    io.Block(&Board.Factors[0][0], sizeof Board.Factors);
    if (!NesStoring(io)) return;
    Board.ProgramMode &= 3;
    Board.PatternMode &= 3;
    Board.Loaded &= 1;
}
NES_STATE_FIELDS_FOR_BOTH(NesExtendedFields);

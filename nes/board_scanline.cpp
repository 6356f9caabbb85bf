// The scan-line counter board (mapper 4) and its relatives: 100 (the same board with a simpler
// register decode and a counter that ignores rendering), 115 (with an outer bank register at
// 6000 and a 32 KB mode) and 64 (eight registers of the same kind, no counter).
#include "nes/nes_boards.h"
#include "nes/nes_state.h"

namespace {

struct ScanLineBoard {
    uint8_t Select;         // 8000: target in the low bits, bit 6 program swap, bit 7 pattern swap
    uint16_t Registers[16]; // 8001 targets
    uint8_t Latch;          // the counter's reload value
    uint8_t Reload;         // a C001 write asks the next clock to reload the counter
    // Mapper 115: normal (mapper 4) banking or the 6000 register's own; the offsets from 6001;
    // the 8000 and A000 pages saved while the 6000 register rules.
    uint8_t Normal;
    int PatternOffset, ProgramOffset;
    uintptr_t SavedPages[2];
};
ScanLineBoard Board;

// ---------------------------------------------------------------- mapper 4 banking

void ApplyPattern4() {
    if (!NesMachine.ChrRomPresent) return;
    const int swap = Board.Select & 0x80 ? 4 : 0;
    const uint16_t* r = Board.Registers;
    NesSetChr1k(0 ^ swap, r[0]);
    NesSetChr1k(1 ^ swap, r[0] + 1);
    NesSetChr1k(2 ^ swap, r[1]);
    NesSetChr1k(3 ^ swap, r[1] + 1);
    for (int i = 0; i < 4; ++i) NesSetChr1k((4 + i) ^ swap, r[2 + i]);
}

int SecondLast8k() {
    return NesBanks.PrgBanks16 * 2 - 2;
}

void ApplyProgram4() {
    const int bank = (Board.Registers[6] + Board.ProgramOffset) & NesBanks.PrgMask8;
    if (Board.Select & 0x40) {
        NesSetPrg8k(4, SecondLast8k());
        NesSetPrg8k(6, bank);
    } else {
        NesSetPrg8k(4, bank);
        NesSetPrg8k(6, SecondLast8k());
    }
}

int PatternValue(uint8_t value, int target) {
    const int v = (value + Board.PatternOffset) & NesBanks.ChrMask1;
    return target < 2 ? v & 0xFE : v;
}

// 8000 and 8001 as mapper 4 decodes them (also used by 115).
void WriteSelectData4(uint16_t address, uint8_t value) {
    if ((address & 1) == 0) {
        const uint8_t changed = Board.Select ^ value;
        Board.Select = value;
        if (changed & 0x80) ApplyPattern4();
        if ((changed & 0x40) && Board.Normal) ApplyProgram4();
        return;
    }
    const int target = Board.Select & 7;
    if (target < 6) {
        Board.Registers[target] = uint16_t(PatternValue(value, target));
        ApplyPattern4();
    } else if (target == 6) {
        Board.Registers[6] = value;
        if (Board.Normal) ApplyProgram4();
    } else {
        Board.Registers[7] = value;
        if (Board.Normal) NesSetPrg8k(5, (value + Board.ProgramOffset) & NesBanks.PrgMask8);
    }
}

// The A000 mirroring register. A board wired for four screens (the header's flag) has its
// own nametable RAM for all four and does not use the register.
void WriteMirroring(uint8_t value) {
    if (!NesMachine.FourScreen) NesSetMirroring(value & 1 ? NesMirrorHorizontal : NesMirrorVertical);
}

void Write4(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    switch (address & 0xE001) {
    case 0x8000:
    case 0x8001: WriteSelectData4(address, value); break;
    case 0xA000: WriteMirroring(value); break;
    case 0xA001: break;
    case 0xC000: Board.Latch = value; break;
    case 0xC001: Board.Reload = 1; break;
    case 0xE000: // disable and acknowledge
        NesBanks.MapperIrqEnabled = 0;
        NesLowerIrq();
        break;
    case 0xE001: NesBanks.MapperIrqEnabled = 1; break;
    }
}

// One clock of the counter per visible line: at 0 (or after a C001 write) it reloads from the
// latch, else it counts down; the IRQ comes whenever a clock leaves it at 0 while enabled, so
// it repeats every latch + 1 lines (every line with a latch of 0). The counter runs whether or
// not the IRQ is enabled.
int CountLine(int line) {
    if (line >= 240) return 0;
    if (NesBanks.MapperIrqCounter == 0 || Board.Reload) {
        NesBanks.MapperIrqCounter = Board.Latch;
        Board.Reload = 0;
    } else {
        --NesBanks.MapperIrqCounter;
    }
    return NesBanks.MapperIrqCounter == 0 && NesBanks.MapperIrqEnabled;
}
int Line4(int line) {
    return NesBoardRendering() ? CountLine(line) : 0;
}

void Reset4() {
    Board = ScanLineBoard{};
    Board.Normal = 1;
    static const uint8_t Initial[6] = {0, 2, 4, 5, 6, 7};
    for (int i = 0; i < 6; ++i) Board.Registers[i] = Initial[i];
    if (NesMachine.FourScreen) NesSetMirroring(NesMirrorFourScreen);
}

// ---------------------------------------------------------------- mapper 100

void Write100(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    switch (address & 0xE001) {
    case 0x8000: Board.Select = value; break;
    case 0x8001: {
        const int target = Board.Select & 7;
        const int swap = Board.Select & 0x80 ? 4 : 0;
        if (target < 2) {
            if (!NesMachine.ChrRomPresent) break;
            const int bank = value & NesBanks.ChrMask1 & 0xFE;
            NesSetChr1k((target * 2) ^ swap, bank);
            NesSetChr1k((target * 2 + 1) ^ swap, bank + 1);
        } else if (target < 6) {
            if (NesMachine.ChrRomPresent) NesSetChr1k((target + 2) ^ swap, value & NesBanks.ChrMask1);
        } else if (target == 6) {
            NesSetPrg8k(Board.Select & 0x40 ? 6 : 4, value & NesBanks.PrgMask8);
        } else {
            NesSetPrg8k(5, value & NesBanks.PrgMask8);
        }
        break;
    }
    case 0xA000: WriteMirroring(value); break;
    default: Write4(address, value); break; // the counter registers
    }
}

// ---------------------------------------------------------------- mapper 115

void SetNormal115(uint8_t value) {
    if (!(value & 0x80)) {
        if (!Board.Normal) {
            Board.Normal = 1;
            NesMachine.PrgPageTable[4] = Board.SavedPages[0];
            NesMachine.PrgPageTable[5] = Board.SavedPages[1];
            NesSetPrg16k(1, NesBanks.PrgBanks16 - 1);
        }
        return;
    }
    if (Board.Normal) {
        Board.SavedPages[0] = NesMachine.PrgPageTable[4];
        Board.SavedPages[1] = NesMachine.PrgPageTable[5];
        Board.Normal = 0;
    }
    const int bank16 = value & NesBanks.PrgMask16;
    if (value & 0x20) {
        for (int i = 0; i < 4; ++i) NesSetPrg8k(4 + i, bank16 * 2 + i);
    } else {
        NesSetPrg16k(0, bank16);
        NesSetPrg16k(1, bank16);
    }
}

void Write115(uint16_t address, uint8_t value) {
    if (address < 0x6000) return;
    if (address < 0x8000) {
        if (address >= 0x7000) return;
        if ((address & 1) == 0) {
            SetNormal115(value);
        } else {
            Board.ProgramOffset = value & 1 ? 16 : 0;
            Board.PatternOffset = value & 1 ? 32 : 0;
        }
        return;
    }
    switch (address & 0xE001) {
    case 0x8000:
    case 0x8001: WriteSelectData4(address, value); break;
    case 0xA000: WriteMirroring(value); break;
    case 0xA001: break;
    case 0xC000:
        NesBanks.MapperIrqCounter = value;
        Board.Latch = value;
        break;
    case 0xC001: Board.Latch = value; break;
    case 0xE000:
        NesBanks.MapperIrqEnabled = 0;
        NesLowerIrq();
        break;
    case 0xE001:
        NesBanks.MapperIrqCounter = Board.Latch;
        NesBanks.MapperIrqEnabled = 1;
        break;
    }
}

void Reset115() {
    Reset4();
    NesMachine.SramWritesToMapper = 1;
}

// ---------------------------------------------------------------- mapper 64

void ApplyProgram64() {
    const uint16_t* r = Board.Registers;
    const int mask = NesBanks.PrgMask8;
    if (Board.Select & 0x40) {
        NesSetPrg8k(4, r[15] & mask);
        NesSetPrg8k(5, r[6] & mask);
        NesSetPrg8k(6, r[7] & mask);
    } else {
        NesSetPrg8k(4, r[6] & mask);
        NesSetPrg8k(5, r[7] & mask);
        NesSetPrg8k(6, r[15] & mask);
    }
}

void Write64(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    switch (address & 0xE001) {
    case 0x8000: {
        const uint8_t changed = Board.Select ^ value;
        Board.Select = value;
        if (changed & 0x40) ApplyProgram64();
        break;
    }
    case 0x8001: {
        const int target = Board.Select & 15;
        const int swap = Board.Select & 0x80 ? 4 : 0;
        Board.Registers[target] = value;
        if (target < 2) {
            const int bank = value & NesBanks.ChrMask1 & 0xFE;
            NesSetChr1k((target * 2) ^ swap, bank);
            NesSetChr1k((target * 2 + 1) ^ swap, bank + 1);
        } else if (target < 6) {
            NesSetChr1k((target + 2) ^ swap, value & NesBanks.ChrMask1);
        } else if (target == 8 || target == 9) {
            NesSetChr1k((target == 8 ? 1 : 3) ^ swap, value & NesBanks.ChrMask1);
        } else if (target == 6 || target == 7 || target == 15) {
            ApplyProgram64();
        }
        break;
    }
    case 0xA000: NesSetMirroring(value & 1 ? NesMirrorHorizontal : NesMirrorVertical); break;
    }
}

void Reset64() {
    Board = ScanLineBoard{};
    const int last = NesBanks.PrgBanks16 * 2 - 1;
    for (int page = 4; page < 8; ++page) NesSetPrg8k(page, last);
    Board.Registers[6] = Board.Registers[7] = Board.Registers[15] = uint16_t(last);
}

} // namespace

void NesSetupMapper4() {
    NesMachine.MapperWrite = Write4;
    NesMachine.MapperReset = Reset4;
    NesMachine.MapperLineHook = Line4;
}

void NesSetupMapper100() {
    NesMachine.MapperWrite = Write100;
    NesMachine.MapperReset = Reset4;
    NesMachine.MapperLineHook = CountLine;
}

void NesSetupMapper115() {
    NesMachine.MapperWrite = Write115;
    NesMachine.MapperReset = Reset115;
    NesMachine.MapperLineHook = Line4;
}

void NesSetupMapper64() {
    NesMachine.MapperWrite = Write64;
    NesMachine.MapperReset = Reset64;
}

// The select byte, the eight registers, the counter's latch and reload, and board 115's outer
// register with the program pages it set aside.
template <class Io> void NesScanLineFields(Io& io) {
    io.U8(Board.Select);
    for (uint16_t& r : Board.Registers) io.U16(r);
    io.U8(Board.Latch), io.U8(Board.Reload), io.U8(Board.Normal);
    int32_t pattern = Board.PatternOffset, program = Board.ProgramOffset;
    io.I32(pattern), io.I32(program);
    NesPageField(io, Board.SavedPages[0], 0x8000, false);
    NesPageField(io, Board.SavedPages[1], 0xA000, false);
    if (!NesStoring(io)) return;
    Board.PatternOffset = pattern & 0x1FF;
    Board.ProgramOffset = program & 0xFF;
    Board.Reload &= 1;
    Board.Normal &= 1;
}
NES_STATE_FIELDS_FOR_BOTH(NesScanLineFields);

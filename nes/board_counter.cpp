// Boards with a cycle or line counter for their IRQ and plain register banking: 16, 18, 33, 65,
// 67, 73, 82, 90 and 91. Cycle counters run in the cycle hook (after every instruction), line
// counters in the line hook; each board's registers are decoded in its write hook.
#include <algorithm>

#include "nes/nes_boards.h"
#include "nes/nes_state.h"

namespace {

struct CounterBoard {
    int32_t Counter;       // counters wider or signed beyond MapperIrqCounter (16, 65, 82)
    uint16_t Reload;       // 18, 82: the reload value; 65: the reload
    uint8_t LowByte;       // 16: the stored low byte
    uint8_t Nibbles[22];   // 18: 3 program and 8 pattern registers as low / high nibble pairs
    uint8_t Control;       // 18: F001; 33: layout; 82: control; 90: mode byte
    uint8_t Flag;          // 33: an E000 write was seen; 67: the C000 write toggle; 65: mode bit
    uint8_t Latch;         // 33: IRQ latch
    uint16_t Pattern[8];   // 33: 2 KB registers 0-1, 1 KB registers 2-5; 90: pattern registers
    uint16_t Nametable[4]; // 90: nametable registers (nine bits)
    uint8_t Key;           // 90: XOR key of the counter writes
    uint8_t IrqMode;       // 90: 0 stopped, 2 line mode, 0x20 cycle mode
};
CounterBoard Board;

void ResetBoard() {
    Board = CounterBoard{};
}

// ---------------------------------------------------------------- 16: cycle IRQ

void Write16(uint16_t address, uint8_t value) {
    if (address < 0x6000) return;
    const int reg = address & 15;
    if (reg < 8) {
        NesSetChr1k(reg, value & NesBanks.ChrMask1);
        return;
    }
    switch (reg) {
    case 8: NesSetPrg16k(0, value & NesBanks.PrgMask16); break;
    case 9: NesSetMirroring2Bit(value); break;
    case 10: // control, which acknowledges
        NesBanks.MapperIrqEnabled = value & 1;
        NesLowerIrq();
        break;
    case 11: Board.LowByte = value; break;
    case 12: Board.Counter = (value << 8) | Board.LowByte; break;
    }
}

// A signed count runs down by the cycles; the IRQ comes once as it turns negative.
int CycleDown(int cycles) {
    if (!NesBanks.MapperIrqEnabled || Board.Counter < 0) return 0;
    Board.Counter -= cycles;
    return Board.Counter < 0;
}

void Reset16() {
    ResetBoard();
    NesMachine.SramWritesToMapper = 1;
}

// ---------------------------------------------------------------- 18: 4-bit register halves

void Apply18Bank(int reg) {
    const int bank = Board.Nibbles[reg * 2] | (Board.Nibbles[reg * 2 + 1] << 4);
    if (reg < 3)
        NesSetPrg8k(4 + reg, bank & NesBanks.PrgMask8);
    else
        NesSetChr1k(reg - 3, bank & NesBanks.ChrMask1);
}

// The real board raises its IRQ: F000 reloads the counter (and acknowledges), F001 bit 0
// enables it and bits 1-3 narrow it to 12, 8 or 4 bits; the counter runs down by the cycles
// and the IRQ comes as its counted bits pass 0.
void Write18(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    const int half = address & 1;
    if (address <= 0x9001 && (address & 0x0FFC) == 0) {
        // 8000/8001 -> register 0, 8002/8003 -> 1, 9000/9001 -> 2.
        const int reg = address >= 0x9000 ? (address & 2 ? -1 : 2) : (address >> 1) & 1;
        if (reg < 0) return;
        Board.Nibbles[reg * 2 + half] = value & 15;
        Apply18Bank(reg);
        return;
    }
    if (address >= 0xA000 && address < 0xE000 && (address & 0x0FFC) == 0) {
        const int reg = 3 + ((address >> 12) - 0xA) * 2 + ((address >> 1) & 1);
        Board.Nibbles[reg * 2 + half] = value & 15;
        Apply18Bank(reg);
        return;
    }
    switch (address) {
    case 0xE000:
    case 0xE001:
    case 0xE002:
    case 0xE003: {
        const int shift = (address & 3) * 4;
        Board.Reload = uint16_t((Board.Reload & ~(15 << shift)) | ((value & 15) << shift));
        break;
    }
    case 0xF000: NesBanks.MapperIrqCounter = Board.Reload; break;
    case 0xF001: // control, which acknowledges
        Board.Control = value;
        NesBanks.MapperIrqEnabled = value & 1;
        NesLowerIrq();
        break;
    case 0xF002:
        if (value & 2)
            NesSetMirroring(NesMirrorSingleA);
        else
            NesSetMirroring(value & 1 ? NesMirrorVertical : NesMirrorHorizontal);
        break;
    }
}

int Cycle18(int cycles) {
    if (!NesBanks.MapperIrqEnabled) return 0;
    const int mask = Board.Control & 8   ? 0x000F
                     : Board.Control & 4 ? 0x00FF
                     : Board.Control & 2 ? 0x0FFF
                                         : 0xFFFF;
    int counted = (NesBanks.MapperIrqCounter & mask) - cycles;
    int raise = 0;
    if (counted <= 0) {
        raise = 1;
        counted &= mask;
    }
    NesBanks.MapperIrqCounter = uint16_t((NesBanks.MapperIrqCounter & ~mask) | counted);
    return raise;
}

// ---------------------------------------------------------------- 33: 2 KB / 1 KB pattern board

void Apply33Upper() {
    if (Board.Control & 1) {
        for (int i = 0; i < 4; ++i) NesSetChr1k(4 + i, Board.Pattern[2 + i]);
    } else {
        NesSetChr2k(2, Board.Pattern[0]);
        NesSetChr2k(3, Board.Pattern[1]);
    }
}

void Write33(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    switch (address & 0xF003) {
    case 0x8000:
        NesSetPrg8k(4, value & NesBanks.PrgMask8);
        if (!Board.Flag) NesSetMirroring(value & 0x40 ? NesMirrorHorizontal : NesMirrorVertical);
        break;
    case 0x8001: NesSetPrg8k(5, value & NesBanks.PrgMask8); break;
    case 0x8002:
    case 0x8003: {
        const int reg = address & 1;
        Board.Pattern[reg] = value & NesBanks.ChrMask2;
        NesSetChr2k(reg, Board.Pattern[reg]);
        if (!(Board.Control & 1)) NesSetChr2k(2 + reg, Board.Pattern[reg]);
        break;
    }
    case 0xA000:
    case 0xA001:
    case 0xA002:
    case 0xA003: {
        const int reg = 2 + (address & 3);
        Board.Pattern[reg] = value & NesBanks.ChrMask1;
        if (Board.Control & 1) NesSetChr1k(2 + reg, Board.Pattern[reg]);
        break;
    }
    case 0xC003:
    case 0xE003: {
        const bool changed = (value ^ Board.Control) & 1;
        Board.Control = value;
        if (changed) Apply33Upper();
        NesBanks.MapperIrqEnabled = 0;
        NesLowerIrq();
        break;
    }
    case 0xC000: Board.Latch = value; break;
    case 0xC001:
    case 0xE001:
        NesBanks.MapperIrqCounter = Board.Latch;
        NesBanks.MapperIrqEnabled = value;
        break;
    case 0xC002:
    case 0xE002:
        NesBanks.MapperIrqCounter = Board.Latch;
        NesBanks.MapperIrqEnabled = 1;
        break;
    case 0xE000:
        NesSetMirroring(value & 0x40 ? NesMirrorHorizontal : NesMirrorVertical);
        Board.Flag = 1;
        break;
    }
}

// Counts up to 256, raising the IRQ once as it gets there.
int Line33(int) {
    if (!NesBanks.MapperIrqEnabled || NesBanks.MapperIrqCounter > 255) return 0;
    return ++NesBanks.MapperIrqCounter == 256;
}

void Reset33() {
    ResetBoard();
    Board.Control = 1;
}

// ---------------------------------------------------------------- 65: line-timed IRQ

void Apply65Program() {
    const int bank = Board.Latch & NesBanks.PrgMask8;
    const int second = NesBanks.PrgBanks16 * 2 - 2;
    NesSetPrg8k(Board.Flag ? 6 : 4, bank);
    NesSetPrg8k(Board.Flag ? 4 : 6, second);
}

void Write65(uint16_t address, uint8_t value) {
    const uint16_t top = address & 0xF000;
    if (top == 0x8000) {
        Board.Latch = value; // the 8 KB program register
        Apply65Program();
        return;
    }
    if (top == 0xA000) {
        NesSetPrg8k(5, value & NesBanks.PrgMask8);
        return;
    }
    switch (address & 0xF007) {
    case 0x9000:
        Board.Flag = value & 1;
        Apply65Program();
        break;
    case 0x9001:
        if (value & 0x40)
            NesSetMirroring(NesMirrorSingleA);
        else
            NesSetMirroring(value & 0x80 ? NesMirrorHorizontal : NesMirrorVertical);
        break;
    case 0x9003:
        if (value & 0x80) NesBanks.MapperIrqEnabled = 1;
        break;
    case 0x9004:
        if (value & 0x80) NesBanks.MapperIrqEnabled = 0;
        NesLowerIrq();
        break;
    case 0x9005:
        Board.Reload = uint16_t((Board.Reload & 0x00FF) | (value << 8));
        Board.Counter = Board.Reload;
        break;
    case 0x9006:
        Board.Reload = uint16_t((Board.Reload & 0xFF00) | value);
        Board.Counter = Board.Reload;
        break;
    default:
        if (top == 0xB000 && (address & 0x0FF8) == 0) NesSetChr1k(address & 7, value & NesBanks.ChrMask1);
        break;
    }
}

// 114 cycles a line off a signed count; the IRQ comes once as it turns negative.
int Line65(int) {
    return CycleDown(114);
}

// ---------------------------------------------------------------- 67: 2 KB pattern, line IRQ

void Write67(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
    case 0x8000: NesSetChr2k(0, value & NesBanks.ChrMask2); break;
    case 0x9000: NesSetChr2k(1, value & NesBanks.ChrMask2); break;
    case 0xA000: NesSetChr2k(2, value & NesBanks.ChrMask2); break;
    case 0xB000: NesSetChr2k(3, value & NesBanks.ChrMask2); break;
    case 0xC000:
        if (Board.Flag == 0)
            NesBanks.MapperIrqCounter = uint16_t((NesBanks.MapperIrqCounter & 0x00FF) | (value << 8));
        else
            NesBanks.MapperIrqCounter = uint16_t((NesBanks.MapperIrqCounter & 0xFF00) | value);
        Board.Flag ^= 1;
        break;
    case 0xD000: // control, which acknowledges
        NesBanks.MapperIrqEnabled = (value >> 4) & 1;
        NesLowerIrq();
        break;
    case 0xE000: NesSetMirroring2Bit(value); break;
    case 0xF000: NesSetPrg16k(0, value & NesBanks.PrgMask16); break;
    }
}

// ---------------------------------------------------------------- 73: line IRQ

void Write73(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
    case 0xC000: NesBanks.MapperIrqEnabled = 1; break;
    case 0xD000:
        NesBanks.MapperIrqEnabled = 0;
        NesBanks.MapperIrqCounter = value;
        NesLowerIrq();
        break;
    case 0xF000: NesSetPrg16k(0, value & NesBanks.PrgMask16); break;
    }
}

int Line73(int line) {
    if (!NesBanks.MapperIrqEnabled || !NesBoardRendering() || line >= 240 || NesBanks.MapperIrqCounter == 0)
        return 0;
    return --NesBanks.MapperIrqCounter == 0;
}

// ---------------------------------------------------------------- 82: registers at 7EF0-7EFF

void Write82(uint16_t address, uint8_t value) {
    if (address < 0x6000) {
        NesMachine.CpuMemoryImage[address] = value;
        return;
    }
    if (address < 0x7EF0 || address > 0x7EFF) return;
    const int swap = Board.Control & 2 ? 4 : 0;
    switch (address) {
    case 0x7EF0:
    case 0x7EF1: {
        const int bank = value & NesBanks.ChrMask1;
        const int page = (address - 0x7EF0) * 2;
        NesSetChr1k(page ^ swap, bank);
        NesSetChr1k((page + 1) ^ swap, bank + 1);
        break;
    }
    case 0x7EF2:
    case 0x7EF3:
    case 0x7EF4:
    case 0x7EF5: NesSetChr1k((4 + address - 0x7EF2) ^ swap, value & NesBanks.ChrMask1); break;
    case 0x7EF6:
        Board.Control = value;
        NesSetMirroring(value & 1 ? NesMirrorVertical : NesMirrorHorizontal);
        break;
    case 0x7EFA:
    case 0x7EFB:
    case 0x7EFC: NesSetPrg8k(4 + address - 0x7EFA, (value >> 2) & NesBanks.PrgMask8); break;
    case 0x7EFD: // control, which acknowledges
        NesBanks.MapperIrqEnabled = value & 2;
        NesLowerIrq();
        break;
    case 0x7EFE:
    case 0x7EFF:
        if (address == 0x7EFE)
            Board.Reload = uint16_t((Board.Reload & 0xFF00) | value);
        else
            Board.Reload = uint16_t((Board.Reload & 0x00FF) | (value << 8));
        Board.Counter = Board.Reload;
        break;
    }
}

uint8_t ReadMemory(uint16_t address) {
    return NesMachine.CpuMemoryImage[address];
}

void Reset82() {
    ResetBoard();
    NesMachine.SramWritesToMapper = 1;
    Board.Control = 2;
}

// ---------------------------------------------------------------- 90: multi-mode board

void Apply90Nametables() {
    for (int k = 0; k < 4; ++k) NesSetNametableChr(k, Board.Nametable[k] & NesBanks.ChrMask1);
}

void Apply90Pattern(int reg) {
    const uint16_t v = Board.Pattern[reg];
    switch ((Board.Control >> 3) & 3) {
    case 0:
        if (reg == 0) NesSetChr8k(v & NesBanks.ChrMask8);
        break;
    case 1:
        if ((reg & 3) == 0) NesSetChr4k(reg >> 2, v & NesBanks.ChrMask4);
        break;
    case 2:
        if ((reg & 1) == 0) NesSetChr2k(reg >> 1, v & NesBanks.ChrMask2);
        break;
    default: NesSetChr1k(reg, v & NesBanks.ChrMask1); break;
    }
}

void Write90(uint16_t address, uint8_t value) {
    if (address < 0x8000) {
        if (address >= 0x5000 && address < 0x5C00) NesMachine.CpuMemoryImage[address] = value;
        return;
    }
    const int programMode = Board.Control & 3;
    const int mask8 = NesBanks.PrgMask8;
    switch (address & 0xF007) {
    case 0x8000:
        if (programMode == 2) NesSetPrg8k(4, value & mask8);
        return;
    case 0x8001:
        if (programMode == 1) NesSetPrg16k(0, value & NesBanks.PrgMask16);
        if (programMode == 2) NesSetPrg8k(5, value & mask8);
        return;
    case 0x8002:
        if (programMode == 2) NesSetPrg8k(6, value & mask8);
        return;
    case 0x8003:
        if (Board.Control & 0x80)
            NesSetPrg8k(3, value & mask8);
        else if ((Board.Control & 7) == 5)
            NesSetPrg16k(1, value & NesBanks.PrgMask16);
        else if ((Board.Control & 7) == 6)
            NesSetPrg8k(7, value & mask8);
        return;
    case 0xC001: Board.IrqMode = value & 1 ? 2 : 0x20; return;
    case 0xC002:
        NesBanks.MapperIrqEnabled = 0;
        NesLowerIrq();
        return;
    case 0xC003: NesBanks.MapperIrqEnabled = 1; return;
    case 0xC004:
        if (Board.IrqMode == 0x20)
            NesBanks.MapperIrqCounter = uint16_t((NesBanks.MapperIrqCounter & 0xFF00) | (value ^ Board.Key));
        return;
    case 0xC005:
        if (Board.IrqMode == 0x20)
            NesBanks.MapperIrqCounter =
                uint16_t((NesBanks.MapperIrqCounter & 0x00FF) | ((value ^ Board.Key) << 8));
        else
            NesBanks.MapperIrqCounter = uint8_t(value ^ Board.Key);
        return;
    case 0xC006: Board.Key = value; return;
    case 0xD000: {
        const uint8_t old = Board.Control;
        Board.Control = value;
        if (value & 0x20)
            Apply90Nametables();
        else
            NesSetMirroring(NesMirrorFourScreen);
        if ((old & 0x80) && !(value & 0x80)) NesSetPrgRam6000();
        return;
    }
    case 0xD001: NesSetMirroring2Bit(value); return;
    }
    const uint16_t top = address & 0xF000;
    const int reg = address & 7;
    if (top == 0x9000) {
        Board.Pattern[reg] = value;
        Apply90Pattern(reg);
    } else if (top == 0xA000) {
        NesSetChr1k(reg, value & NesBanks.ChrMask1);
    } else if (top == 0xB000) {
        const int k = reg & 3;
        if (reg < 4)
            Board.Nametable[k] = uint16_t((Board.Nametable[k] & 0x100) | value);
        else
            Board.Nametable[k] = uint16_t((Board.Nametable[k] & 0xFF) | ((value & 1) << 8));
        if (Board.Control & 0x20) NesSetNametableChr(k, Board.Nametable[k] & NesBanks.ChrMask1);
    }
}

int Line90(int) {
    if (!NesBanks.MapperIrqEnabled || NesBanks.MapperIrqCounter == 0) return 0;
    if (Board.IrqMode == 2) return --NesBanks.MapperIrqCounter == 0;
    if (Board.IrqMode == 0x20) return NesCountCycleLines(0);
    return 0;
}

void Reset90() {
    ResetBoard();
    Board.Control = 0x82;
    NesSetPrg16k(0, NesBanks.PrgBanks16 - 1);
}

// ---------------------------------------------------------------- 91: registers at 6000-700B

void Write91(uint16_t address, uint8_t value) {
    switch (address) {
    case 0x6000:
    case 0x6001:
    case 0x6002:
    case 0x6003: NesSetChr2k(address & 3, value & NesBanks.ChrMask2); break;
    case 0x7000:
    case 0x7002:
    case 0x7008:
    case 0x700A: NesSetPrg8k(4, value & NesBanks.PrgMask8); break;
    case 0x7001:
    case 0x7003:
    case 0x7009:
    case 0x700B: NesSetPrg8k(5, value & NesBanks.PrgMask8); break;
    case 0x7006:
        NesBanks.MapperIrqEnabled = 0;
        NesLowerIrq();
        break;
    case 0x7007:
        NesBanks.MapperIrqEnabled = 1;
        NesBanks.MapperIrqCounter = 8;
        break;
    }
}

// An IRQ every eight visible lines while enabled.
int Line91(int line) {
    if (!NesBanks.MapperIrqEnabled || line >= 240 || NesBanks.MapperIrqCounter == 0) return 0;
    if (--NesBanks.MapperIrqCounter) return 0;
    NesBanks.MapperIrqCounter = 8;
    return 1;
}

void Reset91() {
    NesMachine.SramWritesToMapper = 1;
    NesSetPrg16k(0, NesBanks.PrgBanks16 - 1);
    NesSetMirroring(NesMirrorVertical);
    NesBanks.MapperIrqCounter = 8;
}

} // namespace

void NesSetupMapper16() {
    NesInstallBoard(Write16, Reset16);
    NesMachine.MapperCycleHook = CycleDown;
}
void NesSetupMapper18() {
    NesInstallBoard(Write18, ResetBoard);
    NesMachine.MapperCycleHook = Cycle18;
}
void NesSetupMapper33() {
    NesInstallBoard(Write33, Reset33);
    NesMachine.MapperLineHook = Line33;
}
void NesSetupMapper65() {
    NesInstallBoard(Write65, ResetBoard);
    NesMachine.MapperLineHook = Line65;
}
void NesSetupMapper67() {
    NesInstallBoard(Write67, ResetBoard);
    NesMachine.MapperLineHook = NesCountCycleLines;
}
void NesSetupMapper73() {
    NesInstallBoard(Write73, ResetBoard);
    NesMachine.MapperLineHook = Line73;
}
void NesSetupMapper82() {
    NesInstallBoard(Write82, Reset82);
    NesMachine.MapperRead = ReadMemory;
    NesMachine.MapperCycleHook = CycleDown;
}
void NesSetupMapper90() {
    NesInstallBoard(Write90, Reset90);
    NesMachine.MapperRead = ReadMemory;
    NesMachine.MapperLineHook = Line90;
}
void NesSetupMapper91() {
    NesInstallBoard(Write91, Reset91);
    NesMachine.MapperLineHook = Line91;
}

// A 16-bit count 114 cycles a line towards 0; the IRQ comes as it reaches or passes 0.
int NesCountCycleLines(int) {
    if (!NesBanks.MapperIrqEnabled || NesBanks.MapperIrqCounter == 0) return 0;
    if (NesBanks.MapperIrqCounter > 114) {
        NesBanks.MapperIrqCounter = uint16_t(NesBanks.MapperIrqCounter - 114);
        return 0;
    }
    NesBanks.MapperIrqCounter = 0;
    return 1;
}

// Every counter board's registers (each board uses its own few).
template <class Io> void NesCounterFields(Io& io) {
    io.I32(Board.Counter), io.U16(Board.Reload), io.U8(Board.LowByte);
    io.Block(Board.Nibbles, sizeof Board.Nibbles);
    io.U8(Board.Control), io.U8(Board.Flag), io.U8(Board.Latch);
    for (uint16_t& p : Board.Pattern) io.U16(p);
    for (uint16_t& n : Board.Nametable) io.U16(n);
    io.U8(Board.Key), io.U8(Board.IrqMode);
    if (!NesStoring(io)) return;
    // No counter holds more than 17 bits; the cycle counts taken from it must not overflow.
    Board.Counter = std::clamp<int32_t>(Board.Counter, -0x20000, 0x20000);
    for (uint8_t& n : Board.Nibbles) n &= 15;
}
NES_STATE_FIELDS_FOR_BOTH(NesCounterFields);

// The copier boards (mappers 6, 8 and 17): the banking that disk-copier devices offered the
// images they made, with nametable control at 42FE / 42FF and, on 6 and 17, a line counter at
// 4501-4503.
#include "nes/nes_boards.h"
#include "nes/nes_state.h"

namespace {

struct CopierBoard {
    uint8_t PatternMask; // mapper 6: written with bit 5 set
    uint16_t Target;     // mapper 17: the count the CPU would run up to 0xFFFF
};
CopierBoard Board;

bool WriteNametableControl(uint16_t address, uint8_t value) {
    if (address == 0x42FE) {
        NesSetMirroring(value & 0x10 ? NesMirrorSingleB : NesMirrorSingleA);
        return true;
    }
    if (address == 0x42FF) {
        NesSetMirroring(value & 0x10 ? NesMirrorHorizontal : NesMirrorVertical);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- 6

void Write6(uint16_t address, uint8_t value) {
    if (WriteNametableControl(address, value)) return;
    switch (address) {
    case 0x4501:
        NesBanks.MapperIrqEnabled = 0;
        NesLowerIrq();
        break;
    case 0x4502: NesBanks.MapperIrqCounter = uint16_t((NesBanks.MapperIrqCounter & 0xFF00) | value); break;
    case 0x4503:
        NesBanks.MapperIrqCounter = uint16_t((NesBanks.MapperIrqCounter & 0x00FF) | (value << 8));
        NesBanks.MapperIrqEnabled = 1;
        break;
    case 0x8000:
        if (value & 0x20) {
            Board.PatternMask = value & 0x1C;
            break;
        }
        NesSetPrg16k(0, (value >> 2) & NesBanks.PrgMask16);
        NesSetChr8k((value >> 1) & ((Board.PatternMask + 3) >> 1) & NesBanks.ChrMask8);
        break;
    }
}

// Counts lines up; at 0xFFFF the IRQ comes and the count starts again from 0.
int Line6(int) {
    if (!NesBanks.MapperIrqEnabled) return 0;
    if (++NesBanks.MapperIrqCounter != 0xFFFF) return 0;
    NesBanks.MapperIrqCounter = 0;
    return 1;
}

void ResetCopier() {
    Board = CopierBoard{};
}

// ---------------------------------------------------------------- 8

void Write8(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    NesSetPrg16k(0, (value >> 3) & NesBanks.PrgMask16);
    NesSetChr8k(value & NesBanks.ChrMask8);
}

// ---------------------------------------------------------------- 17

void Write17(uint16_t address, uint8_t value) {
    if (WriteNametableControl(address, value)) return;
    switch (address) {
    case 0x4501:
        NesBanks.MapperIrqEnabled = 0;
        NesLowerIrq();
        return;
    case 0x4502:
    case 0x4503:
        if (address == 0x4502) {
            Board.Target = uint16_t((Board.Target & 0xFF00) | value);
        } else {
            Board.Target = uint16_t((Board.Target & 0x00FF) | (value << 8));
            NesBanks.MapperIrqEnabled = value & 0x80;
        }
        // The CPU counts from the target up to 0xFFFF: that many lines of 114 cycles.
        NesBanks.MapperIrqCounter = uint16_t((0xFFFF - Board.Target) / 114);
        return;
    }
    if (address >= 0x4504 && address <= 0x4507)
        NesSetPrg8k(4 + (address - 0x4504), value & NesBanks.PrgMask8);
    else if (address >= 0x4510 && address <= 0x4517)
        NesSetChr1k(address - 0x4510, value & NesBanks.ChrMask1);
    else if (address >= 0x4518 && address <= 0x451B)
        NesSetNametableChr(address - 0x4518, value & NesBanks.ChrMask1);
}

int CountDown(int) {
    if (!NesBanks.MapperIrqEnabled || NesBanks.MapperIrqCounter == 0) return 0;
    return --NesBanks.MapperIrqCounter == 0;
}

} // namespace

void NesSetupMapper6() {
    NesMachine.MapperWrite = Write6;
    NesMachine.MapperReset = ResetCopier;
    NesMachine.MapperLineHook = Line6;
}

void NesSetupMapper8() {
    NesMachine.MapperWrite = Write8;
    NesMachine.MapperReset = ResetCopier;
}

void NesSetupMapper17() {
    NesMachine.MapperWrite = Write17;
    NesMachine.MapperReset = ResetCopier;
    NesMachine.MapperLineHook = CountDown;
}

template <class Io> void NesCopierFields(Io& io) {
    io.U8(Board.PatternMask), io.U16(Board.Target);
}
NES_STATE_FIELDS_FOR_BOTH(NesCopierFields);

// Boards with expansion sound: 19 (128 bytes of wave RAM, a cycle counter, nametables from
// pattern ROM), 24 / 26 (two pulses and a sawtooth, a line counter), 69 (a command register
// and three tone channels) and 85 (its sound is not produced; pattern RAM banking and a line
// counter). The channels themselves are the sound unit's (apu/apu.h).
#include <cstring>

#include "apu/apu.h"
#include "nes/nes_boards.h"
#include "nes/nes_state.h"

namespace {

struct SoundBoard {
    uint8_t RamEnable; // 19: which pattern halves may show nametable RAM
    uint8_t Latch;     // 24 / 26, 85: the counter's latch
    uint8_t HoldOff;   // 24 / 26: the count an acknowledge restarts; 85: the second counter
    uint8_t Reenable;  // 24 / 26, 85: the acknowledge restarts the count
    uint8_t Command;   // 69
};
SoundBoard Board;

// ---------------------------------------------------------------- 19

void Write19(uint16_t address, uint8_t value) {
    if (address < 0x8000) {
        switch (address & 0xF800) {
        case 0x4800: ApuN106Write(value); break;
        case 0x5000: // either counter write acknowledges
            NesBanks.MapperIrqCounter = uint16_t((NesBanks.MapperIrqCounter & 0xFF00) | value);
            NesLowerIrq();
            break;
        case 0x5800:
            NesBanks.MapperIrqCounter = uint16_t((NesBanks.MapperIrqCounter & 0x00FF) | (value << 8));
            NesLowerIrq();
            break;
        }
        return;
    }
    const uint16_t reg = address & 0xF800;
    if (reg < 0xC000) {
        const int page = (reg - 0x8000) >> 11;
        const uint8_t enableBit = page < 4 ? 0x40 : 0x80;
        if (value >= 0xE0 && (Board.RamEnable & enableBit))
            NesSetChrNametable(page, value & 1);
        else
            NesSetChr1k(page, value & NesBanks.ChrMask1);
        return;
    }
    if (reg < 0xE000) {
        const int k = (reg - 0xC000) >> 11;
        if (value < 0xE0 && NesMachine.ChrRomPresent)
            NesSetNametableChr(k, value & NesBanks.ChrMask1);
        else
            NesSetNametable(k, value & 1);
        return;
    }
    switch (reg) {
    case 0xE000: NesSetPrg8k(4, value & NesBanks.PrgMask8); break;
    case 0xE800:
        NesSetPrg8k(5, value & NesBanks.PrgMask8);
        Board.RamEnable = NesBanks.ChrMask8 & 0x10 ? 0 : value;
        break;
    case 0xF000: NesSetPrg8k(6, value & NesBanks.PrgMask8); break;
    case 0xF800: ApuN106SetAddress(value); break;
    }
}

uint8_t Read19(uint16_t address) {
    switch (address & 0xF800) {
    case 0x4800: return ApuN106Read();
    case 0x5000: return uint8_t(NesBanks.MapperIrqCounter);
    case 0x5800: return uint8_t(NesBanks.MapperIrqCounter >> 8);
    }
    return 0xFF;
}

// Counts up by the cycles while bit 15 is set, stopping at 0xFFFF with the IRQ.
int Cycle19(int cycles) {
    const uint16_t c = NesBanks.MapperIrqCounter;
    if (!(c & 0x8000) || c == 0xFFFF) return 0;
    if (c + cycles < 0xFFFF) {
        NesBanks.MapperIrqCounter = uint16_t(c + cycles);
        return 0;
    }
    NesBanks.MapperIrqCounter = 0xFFFF;
    return 1;
}

void Reset19() {
    Board = SoundBoard{};
    NesBanks.PrgMask8 &= 63;
    // The board's RAM drives the wave channels whether or not the image has the battery flag;
    // the flag only decides which memory the battery file keeps (the cartridge loader's part).
    ApuN106Reset(1);
    ApuN106Refresh(); // the RAM may have come from the battery file
}

// ---------------------------------------------------------------- 24 / 26

void Write24(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    address &= 0xF003;
    switch (address & 0xF000) {
    case 0x8000: NesSetPrg16k(0, value & NesBanks.PrgMask16); return;
    case 0xC000: NesSetPrg8k(6, value & NesBanks.PrgMask8); return;
    case 0xD000: NesSetChr1k(address & 3, value & NesBanks.ChrMask1); return;
    case 0xE000: NesSetChr1k(4 + (address & 3), value & NesBanks.ChrMask1); return;
    }
    switch (address) {
    case 0xB003:
        switch (value & 0x2C) {
        case 0x20: NesSetMirroring(NesMirrorVertical); break;
        case 0x04:
        case 0x24: NesSetMirroring(NesMirrorHorizontal); break;
        case 0x28: NesSetMirroring(NesMirrorSingleA); break;
        case 0x08:
        case 0x2C: NesSetMirroring(NesMirrorSingleB); break;
        }
        return;
    case 0xF000: Board.Latch = value; return;
    case 0xF001: // control and acknowledge (F002) both withdraw a raised IRQ
        NesLowerIrq();
        Board.Reenable = value & 1;
        if (value & 2) {
            Board.HoldOff = uint8_t(256 - Board.Latch);
            NesBanks.MapperIrqCounter = uint16_t(256 - Board.Latch);
        } else if (!(value & 1)) {
            NesBanks.MapperIrqCounter = 0;
        }
        return;
    case 0xF002:
        NesLowerIrq();
        if (Board.Reenable) NesBanks.MapperIrqCounter = Board.HoldOff;
        return;
    }
    if (address >= 0x9000 && address < 0xC000) ApuVrc6Write(address, value);
}

// Board 26 has address lines 0 and 1 the other way round.
void Write26(uint16_t address, uint8_t value) {
    Write24(uint16_t((address & ~3) | ((address & 1) << 1) | ((address >> 1) & 1)), value);
}

// The count runs down while not 0 (a count of 0 is the counter switched off).
int Line24(int) {
    if (NesBanks.MapperIrqCounter == 0) return 0;
    if (--NesBanks.MapperIrqCounter) return 0;
    Board.HoldOff = uint8_t(256 - Board.Latch);
    return 1;
}

void Reset24() {
    Board = SoundBoard{};
    Board.Reenable = 1;
    ApuVrc6Reset();
}

// ---------------------------------------------------------------- 69

void Write69(uint16_t address, uint8_t value) {
    switch (address & 0xE000) {
    case 0x8000: Board.Command = value & 15; return;
    case 0xC000: ApuSunsoft5BSelect(value); return;
    case 0xE000: ApuSunsoft5BWrite(value); return;
    case 0xA000: break;
    default: return;
    }
    const int command = Board.Command;
    if (command < 8) {
        NesSetChr1k(command, value & NesBanks.ChrMask1);
        return;
    }
    switch (command) {
    case 8:
        if ((value & 0xC0) == 0xC0)
            NesSetPrgRam6000();
        else
            NesSetPrg8k(3, value & NesBanks.PrgMask8);
        break;
    case 9:
    case 10:
    case 11: NesSetPrg8k(4 + command - 9, value & NesBanks.PrgMask8); break;
    case 12: NesSetMirroring2Bit(value); break;
    case 13: // control, which acknowledges
        NesBanks.MapperIrqEnabled = value & 1;
        NesLowerIrq();
        break;
    case 14: NesBanks.MapperIrqCounter = uint16_t((NesBanks.MapperIrqCounter & 0xFF00) | value); break;
    case 15: NesBanks.MapperIrqCounter = uint16_t((NesBanks.MapperIrqCounter & 0x00FF) | (value << 8)); break;
    }
}

void Reset69() {
    Board = SoundBoard{};
    ApuSunsoft5BReset();
}

// ---------------------------------------------------------------- 85

void Write85(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    address &= 0xF018;
    const uint16_t top = address & 0xF000;
    const bool second = (address & 0x18) != 0; // x008 and x010 are one register
    if (top >= 0xA000 && top <= 0xD000) {
        const int page = (top - 0xA000) / 0x800 + (second ? 1 : 0);
        if (NesMachine.ChrRomPresent)
            NesSetChr1k(page, value & NesBanks.ChrMask1);
        else
            NesSetChrRam1k(page, value & 7);
        return;
    }
    switch (top) {
    case 0x8000: NesSetPrg8k(second ? 5 : 4, value & NesBanks.PrgMask8); return;
    case 0x9000:
        if (!second) NesSetPrg8k(6, value & NesBanks.PrgMask8);
        return; // 9010 and 9030: the sound, which the board does not produce here
    case 0xE000:
        if (second)
            Board.Latch = uint8_t(255 - value);
        else
            NesSetMirroring2Bit(value);
        return;
    case 0xF000:
        NesLowerIrq(); // control and acknowledge
        if (second) {
            if (Board.Reenable) NesBanks.MapperIrqCounter = Board.HoldOff;
            return;
        }
        Board.Reenable = value & 1;
        if (value & 2) {
            Board.HoldOff = Board.Latch;
            NesBanks.MapperIrqCounter = Board.HoldOff;
        } else if (!(value & 1)) {
            NesBanks.MapperIrqCounter = 0;
        }
        return;
    }
}

int Line85(int) {
    if (Board.HoldOff) --Board.HoldOff;
    if (NesBanks.MapperIrqCounter == 0) return 0;
    if (--NesBanks.MapperIrqCounter) return 0;
    Board.HoldOff = Board.Latch;
    return 1;
}

void Reset85() {
    Board = SoundBoard{};
    if (!NesMachine.ChrRomPresent) NesMachine.ChrWritable = 1;
}

} // namespace

void NesSetupMapper19() {
    // A new image starts with cleared board RAM; the loader then fills it from its file.
    std::memset(Apu.N106Ram, 0, sizeof Apu.N106Ram);
    NesBoardBattery = Apu.N106Ram;
    NesBoardBatterySize = sizeof Apu.N106Ram;
    NesMachine.MapperWrite = Write19;
    NesMachine.MapperRead = Read19;
    NesMachine.MapperReset = Reset19;
    NesMachine.MapperCycleHook = Cycle19;
}

void NesSetupMapper24() {
    NesMachine.MapperWrite = Write24;
    NesMachine.MapperReset = Reset24;
    NesMachine.MapperLineHook = Line24;
}

void NesSetupMapper26() {
    NesMachine.MapperWrite = Write26;
    NesMachine.MapperReset = Reset24;
    NesMachine.MapperLineHook = Line24;
}

void NesSetupMapper69() {
    NesMachine.MapperWrite = Write69;
    NesMachine.MapperReset = Reset69;
    NesMachine.MapperLineHook = NesCountCycleLines;
}

void NesSetupMapper85() {
    NesMachine.MapperWrite = Write85;
    NesMachine.MapperReset = Reset85;
    NesMachine.MapperLineHook = Line85;
}

// The registers beside the sound chips (the chips' own are the sound unit's).
template <class Io> void NesSoundBoardFields(Io& io) {
    io.U8(Board.RamEnable), io.U8(Board.Latch), io.U8(Board.HoldOff), io.U8(Board.Reenable);
    io.U8(Board.Command);
}
NES_STATE_FIELDS_FOR_BOTH(NesSoundBoardFields);

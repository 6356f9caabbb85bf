// The nibble-register boards (mappers 21, 22, 23 and 25): 8 KB program banks at 8000 and A000
// with a swap of 8000 and C000, and 1 KB pattern pages whose bank numbers are written four bits
// at a time. The boards differ in which address lines pick the registers; 21, 23 and 25 count
// lines for an IRQ.
#include "nes/nes_boards.h"
#include "nes/nes_state.h"

namespace {

struct NibbleBoard {
    uint8_t Program8000; // the bank shown at 8000 (or C000 when swapped)
    uint8_t Swap;        // bit 1: the second-last bank at 8000, the register at C000
    uint8_t Low[8], High[8];
    uint8_t Latch;
    uint8_t Reenable; // boards 21, 23 and 25: the acknowledge restores this enable
    uint8_t Shift;    // mapper 22: the pattern bank number drops its lowest bit
};
NibbleBoard Board;

// Which register of its group (x000-x003 on the chip) an address picks: bit 0 the high nibble
// (the IRQ latch's high nibble), bit 1 the odd page; -1 for none. Each board number covers two
// wirings of the chip's two register lines to the CPU's address lines; the two lines of the
// first wiring make bits 0-1 of an index, those of the second bits 2-3, and the wiring's table
// turns the index into the register. Lines in order: the lower address line is register bit 0;
// crossed: it is register bit 1.
struct NibbleWiring {
    int FirstShift, SecondShift; // the lower address line of each wiring
    const int8_t* Registers;
};
const int8_t InOrder[16] = {0, 1, 2, 3, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1};
const int8_t Crossed[16] = {0, 2, 1, 3, 2, -1, -1, -1, 1, -1, -1, -1, 3, -1, -1, -1};
const NibbleWiring Wiring21 = {1, 6, InOrder}; // A1 A2 (x000-x006) or A6 A7 (x000, x040, x080, x0C0)
const NibbleWiring Wiring23 = {0, 2, InOrder}; // A0 A1 or A2 A3
const NibbleWiring Wiring25 = {0, 2, Crossed}; // A1 A0 or A3 A2
const int8_t Roles22[4] = {0, 2, 1, 3};

int RegisterOf(uint16_t address, const NibbleWiring& w) {
    return w.Registers[((address >> w.FirstShift) & 3) | (((address >> w.SecondShift) & 3) << 2)];
}

void ApplyProgram() {
    const int second = NesBanks.PrgBanks16 * 2 - 2;
    const int bank = Board.Program8000 & NesBanks.PrgMask8;
    if (Board.Swap & 2) {
        NesSetPrg8k(4, second);
        NesSetPrg8k(6, bank);
    } else {
        NesSetPrg8k(4, bank);
        NesSetPrg8k(6, second);
    }
}

// address B000-EFFF: the page pair from the high nibble, the register from role.
void WritePattern(uint16_t address, int role, uint8_t value) {
    if (role < 0) return;
    const int page = ((address >> 12) - 0xB) * 2 + (role >> 1);
    if (role & 1)
        Board.High[page] = value & 15;
    else
        Board.Low[page] = value & 15;
    NesSetChr1k(page, (((Board.High[page] << 4) | Board.Low[page]) >> Board.Shift) & NesBanks.ChrMask1);
}

// 8000-EFFF as boards 21, 23 and 25 decode them: the program registers answer to every
// address of their group, 9000 register 0 is the mirroring and registers 2 and 3 the swap,
// B000-EFFF the pattern nibbles. F000-FFFF, the IRQ registers, are the board's own.
void WriteNibble(uint16_t address, int reg, uint8_t value) {
    switch (address & 0xF000) {
    case 0x8000:
        Board.Program8000 = value;
        ApplyProgram();
        return;
    case 0x9000:
        if (reg == 0) {
            NesSetMirroring2Bit(value);
        } else if (reg >= 2) {
            Board.Swap = value;
            ApplyProgram();
        }
        return;
    case 0xA000: NesSetPrg8k(5, value & NesBanks.PrgMask8); return;
    case 0xF000: return;
    default: WritePattern(address, reg, value); return;
    }
}

// The IRQ registers of boards 21 and 23 by role: 0 the latch's low nibble, 1 its high nibble
// (loading the counter first), 2 control (bit 1 enable, bit 0 the enable an acknowledge
// restores), 3 acknowledge. Control and acknowledge load the counter from the latch, and both
// withdraw a raised IRQ.
void WriteIrq(int role, uint8_t value) {
    switch (role) {
    case 0: Board.Latch = uint8_t((Board.Latch & 0xF0) | (value & 15)); break;
    case 1:
        NesBanks.MapperIrqCounter = Board.Latch;
        Board.Latch = uint8_t((Board.Latch & 0x0F) | (value << 4));
        break;
    case 2:
        NesBanks.MapperIrqCounter = Board.Latch;
        NesBanks.MapperIrqEnabled = value & 2;
        Board.Reenable = value & 1;
        NesLowerIrq();
        break;
    case 3:
        NesBanks.MapperIrqCounter = Board.Latch;
        NesBanks.MapperIrqEnabled = Board.Reenable;
        NesLowerIrq();
        break;
    }
}

// Boards 21 and 23 share their IRQ registers' meaning; 21's registers sit at x000, x002, x004
// and x006 or at x000, x040, x080 and x0C0.
void Write21or23(uint16_t address, uint8_t value, const NibbleWiring& wiring) {
    if (address < 0x8000) return;
    const int reg = RegisterOf(address, wiring);
    if (address >= 0xF000)
        WriteIrq(reg, value);
    else
        WriteNibble(address, reg, value);
}
void Write21(uint16_t address, uint8_t value) {
    Write21or23(address, value, Wiring21);
}
void Write23(uint16_t address, uint8_t value) {
    Write21or23(address, value, Wiring23);
}

// Mapper 22 writes its pattern banks four bits at a time like the others (x000 / x002 the even
// page's low / high nibble, x001 / x003 the odd page's), and the board ignores the lowest bit
// of the bank number. It has one program layout and a one-bit mirroring register.
void Write22(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    address &= 0xF003;
    switch (address) {
    case 0x8000: NesSetPrg8k(4, value & NesBanks.PrgMask8); return;
    case 0x9000: NesSetMirroring(value & 1 ? NesMirrorHorizontal : NesMirrorVertical); return;
    case 0xA000: NesSetPrg8k(5, value & NesBanks.PrgMask8); return;
    }
    if (address >= 0xB000 && address < 0xF000) WritePattern(address, Roles22[address & 3], value);
}

// Board 25's IRQ registers: the latch's nibbles, control (bit 1 enable, loading the counter;
// bit 0 the enable an acknowledge restores) and acknowledge; both of the last withdraw a raised
// IRQ.
void Write25(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    const int reg = RegisterOf(address, Wiring25);
    if (address < 0xF000) {
        WriteNibble(address, reg, value);
        return;
    }
    switch (reg) {
    case 0: Board.Latch = uint8_t((Board.Latch & 0xF0) | (value & 15)); break;
    case 1: Board.Latch = uint8_t((Board.Latch & 0x0F) | (value << 4)); break;
    case 2:
        NesBanks.MapperIrqEnabled = value & 2;
        Board.Reenable = value & 1;
        if (value & 2) NesBanks.MapperIrqCounter = Board.Latch;
        NesLowerIrq();
        break;
    case 3:
        NesBanks.MapperIrqEnabled = Board.Reenable ? 2 : 0;
        NesLowerIrq();
        break;
    }
}

// One line on the 8-bit up-counter: past 0xFF it reloads from the latch and raises the IRQ,
// so the IRQ repeats every 256 - latch lines as on the real boards.
int CountUp() {
    if (++NesBanks.MapperIrqCounter <= 0xFF) return 0;
    NesBanks.MapperIrqCounter = Board.Latch;
    return 1;
}

int Line23(int) {
    if (!NesBanks.MapperIrqEnabled || !NesBoardRendering()) return 0;
    return CountUp();
}

// Mode 2 stays enabled after its IRQ; mode 1 disables itself.
int Line25(int) {
    if (!NesBanks.MapperIrqEnabled) return 0;
    if (!CountUp()) return 0;
    if (NesBanks.MapperIrqEnabled == 1) NesBanks.MapperIrqEnabled = 0;
    return 1;
}

void ResetNibble() {
    Board = NibbleBoard{};
}

void Reset22() {
    ResetNibble();
    Board.Shift = 1;
}

void Install(void (*write)(uint16_t, uint8_t), int (*line)(int)) {
    NesMachine.MapperWrite = write;
    NesMachine.MapperReset = ResetNibble;
    if (line) NesMachine.MapperLineHook = line;
}

} // namespace

void NesSetupMapper21() {
    Install(Write21, Line23);
}
void NesSetupMapper22() {
    Install(Write22, nullptr);
    NesMachine.MapperReset = Reset22;
}
void NesSetupMapper23() {
    Install(Write23, Line23);
}
void NesSetupMapper25() {
    Install(Write25, Line25);
}

// The program register, the swap, the pattern nibbles and the counter's latch.
template <class Io> void NesNibbleFields(Io& io) {
    io.U8(Board.Program8000), io.U8(Board.Swap);
    io.Block(Board.Low, sizeof Board.Low);
    io.Block(Board.High, sizeof Board.High);
    io.U8(Board.Latch), io.U8(Board.Reenable), io.U8(Board.Shift);
    if (NesStoring(io)) Board.Shift &= 1;
}
NES_STATE_FIELDS_FOR_BOTH(NesNibbleFields);

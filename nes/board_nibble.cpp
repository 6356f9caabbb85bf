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
    uint8_t Reenable; // mapper 23: the acknowledge restores this enable
    uint8_t Shift;    // mapper 22: the pattern bank number drops its lowest bit
};
NibbleBoard Board;

// Role of a pattern register address: bits 0 (0 low nibble, 1 high nibble) and 1 (0 even page,
// 1 odd page) by the low four address bits, -1 for none. One table per wiring.
const int8_t Roles25[16] = {0, 2, 1, 3, 2, -1, -1, -1, 1, -1, -1, -1, 3, -1, -1, -1};
const int8_t Roles23[16] = {0, 1, 2, 3, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1};
const int8_t Roles22[4] = {0, 2, 1, 3};
const int8_t Roles21[16] = {0, 2, 1, 3, 2, -1, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1};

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

// 8xxx and Axxx registers ignore their low address bits on boards 23 and 25.
uint16_t Fold(uint16_t address) {
    const uint16_t top = address & 0xF000;
    if (top == 0x8000 || top == 0xA000) return top;
    return address & 0xF00F;
}

// The registers common to all wirings: program, swap, mirroring and pattern.
bool WriteCommon(uint16_t address, uint8_t value, bool isSwap, const int8_t* roles) {
    if (isSwap) {
        Board.Swap = value;
        ApplyProgram();
        return true;
    }
    switch (address) {
    case 0x8000:
        Board.Program8000 = value;
        ApplyProgram();
        return true;
    case 0x9000: NesSetMirroring2Bit(value); return true;
    case 0xA000: NesSetPrg8k(5, value & NesBanks.PrgMask8); return true;
    }
    if (address >= 0xB000 && address < 0xF000) {
        WritePattern(address, roles[address & 15], value);
        return true;
    }
    return false;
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

// Board 21 comes in two wirings: its two register lines are address lines 1 and 2 (registers
// at x000, x002, x004, x006) or 6 and 7 (x000, x040, x080, x0C0); the IRQ registers at F000
// answer to both.
int IrqRole21(uint16_t address) {
    switch (address) {
    case 0xF000: return 0;
    case 0xF002:
    case 0xF040: return 1;
    case 0xF004:
    case 0xF080: return 2;
    case 0xF006:
    case 0xF0C0: return 3;
    }
    return -1;
}

void Write21(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    if (address >= 0xF000) {
        WriteIrq(IrqRole21(address), value);
        return;
    }
    // Whole addresses: only x000-x006 of each register group exist.
    if (address >= 0xB000 && (address & 0x0FF0)) return;
    WriteCommon(address, value, address == 0x9002, Roles21);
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

void Write23(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    address = Fold(address);
    if (WriteCommon(address, value, address == 0x9002 || address == 0x9008, Roles23)) return;
    // F000-F00C: the same roles as the pattern registers' low address bits.
    if ((address & 0xF000) == 0xF000) WriteIrq(Roles23[address & 15], value);
}

void Write25(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    address = Fold(address);
    if (WriteCommon(address, value, address == 0x9001 || address == 0x9004, Roles25)) return;
    switch (address) {
    case 0xF000: Board.Latch = uint8_t((Board.Latch & 0xF0) | (value & 15)); break;
    case 0xF002:
    case 0xF008: Board.Latch = uint8_t((Board.Latch & 0x0F) | (value << 4)); break;
    case 0xF001:
    case 0xF004:
        NesBanks.MapperIrqEnabled = value & 2;
        if (value & 2) NesBanks.MapperIrqCounter = Board.Latch;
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

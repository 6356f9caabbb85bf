// The multi-game boards (mappers 15 and 225-231): several games on one image, picked by a latch
// that most of them take from the written address rather than the value.
#include "nes/nes_boards.h"
#include "nes/nes_state.h"

namespace {

struct MultiGameBoard {
    uint8_t Nibbles[4]; // mapper 225's four 4-bit RAM cells
    uint16_t Latch;     // mapper 226
    uint8_t Mode;       // mapper 230: 0 first-game mode, 1 multi-game mode
};
MultiGameBoard Board;

void SetMirroringBit(bool horizontal) {
    NesSetMirroring(horizontal ? NesMirrorHorizontal : NesMirrorVertical);
}

// ---------------------------------------------------------------- 15

void Set15Upper(uint8_t value) {
    const int v = value & 0x3F;
    const int h = value & 0x80 ? 0 : 1;
    const int mask = NesBanks.PrgMask8 & 0x7F;
    NesSetPrg8k(6, (2 * v | (value >> 7)) & mask);
    NesSetPrg8k(7, (2 * v | h) & mask);
}

void Write15(uint16_t address, uint8_t value) {
    const int v = value & 0x3F;
    const int h = value & 0x80 ? 0 : 1;
    const int mask = NesBanks.PrgMask8;
    switch (address) {
    case 0x8000:
        NesSetPrg8k(4, (2 * v) & mask);
        NesSetPrg8k(5, (2 * v | h) & mask);
        NesSetPrg8k(6, (2 * v + 2) & mask);
        NesSetPrg8k(7, ((2 * v + 2) | h) & mask);
        SetMirroringBit(value & 0x40);
        break;
    case 0x8001: Set15Upper(value); break;
    case 0x8002: {
        const int bank = (((value << 1) & 0xFF) | (value >> 7)) & mask & 0x7F;
        for (int page = 4; page < 8; ++page) NesSetPrg8k(page, bank);
        break;
    }
    case 0x8003:
        SetMirroringBit(value & 0x40);
        Set15Upper(value);
        break;
    }
}

void Reset15() {
    NesSetPrg32k(0);
}

// ---------------------------------------------------------------- 225

void Write225(uint16_t address, uint8_t value) {
    if (address >= 0x5800 && address < 0x6000) {
        Board.Nibbles[address & 3] = value | 0xF0;
        return;
    }
    if (address < 0x8000) return;
    SetMirroringBit(address & 0x2000);
    NesSetChr8k(address & NesBanks.ChrMask8);
    if (address & 0x1000) {
        const int bank = (address >> 6) & NesBanks.PrgMask16;
        NesSetPrg16k(0, bank);
        NesSetPrg16k(1, bank);
    } else {
        NesSetPrg32k((address >> 7) & NesBanks.PrgMask32);
    }
}

uint8_t Read225(uint16_t address) {
    if (address >= 0x5800 && address < 0x6000) return Board.Nibbles[address & 3];
    return 0xFF;
}

void Reset225() {
    Board = MultiGameBoard{};
    Write225(0x8000, 0);
}

// ---------------------------------------------------------------- 226

void Apply226() {
    const int low = Board.Latch & 0xFF;
    const int high = Board.Latch >> 8;
    NesSetMirroring(low & 0x40 ? NesMirrorVertical : NesMirrorHorizontal);
    const int bank = (low & 0x1F) | ((low & 0x80) >> 2) | ((high & 1) << 6);
    if (low & 0x20) {
        NesSetPrg16k(0, bank & NesBanks.PrgMask16);
        NesSetPrg16k(1, bank & NesBanks.PrgMask16);
    } else {
        NesSetPrg32k((bank >> 1) & NesBanks.PrgMask32);
    }
}

void Write226(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    if (address & 1)
        Board.Latch = uint16_t((Board.Latch & 0x00FF) | (value << 8));
    else
        Board.Latch = uint16_t((Board.Latch & 0xFF00) | value);
    Apply226();
}

void Reset226() {
    Board = MultiGameBoard{};
    Apply226();
}

// ---------------------------------------------------------------- 227

// Address bits: 0 32 KB mode, 1 horizontal, 2-6 and 8 the 16 KB bank, 7 fixed modes off,
// 9 C000 on the last bank of the group of eight (else its first) while bit 7 is clear.
void Write227(uint16_t address, uint8_t) {
    if (address < 0x8000) return;
    SetMirroringBit(address & 2);
    const int bank = ((address >> 2) & 0x1F) | ((address >> 3) & 0x20);
    const int mask = NesBanks.PrgMask16;
    const bool size32 = address & 1;
    if (address & 0x80) {
        if (size32) {
            NesSetPrg32k((bank >> 1) & NesBanks.PrgMask32);
        } else {
            NesSetPrg16k(0, bank & mask);
            NesSetPrg16k(1, bank & mask);
        }
        return;
    }
    NesSetPrg16k(0, (size32 ? bank & 0x3E : bank) & mask);
    NesSetPrg16k(1, (address & 0x200 ? bank | 7 : bank & 0x38) & mask);
}

void Reset227() {
    Write227(0x8000, 0);
}

// ---------------------------------------------------------------- 228

void Write228(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    SetMirroringBit(address & 0x2000);
    NesSetChr8k((((address & 15) << 2) | (value & 3)) & NesBanks.ChrMask8);
    int chip = (address >> 11) & 3;
    if (chip == 3) chip = 2;
    const int bank16 = chip * 32 + ((address >> 6) & 0x1F);
    if (address & 0x20) {
        NesSetPrg16k(0, bank16 & NesBanks.PrgMask16);
        NesSetPrg16k(1, bank16 & NesBanks.PrgMask16);
    } else {
        NesSetPrg32k((bank16 >> 1) & NesBanks.PrgMask32);
    }
}

void Reset228() {
    Write228(0x8000, 0);
}

// ---------------------------------------------------------------- 229

void Write229(uint16_t address, uint8_t) {
    if (address < 0x8000) return;
    SetMirroringBit(address & 0x20);
    const int bank = address & 31;
    NesSetChr8k(bank & NesBanks.ChrMask8);
    if (bank < 2) {
        NesSetPrg32k(0);
    } else {
        NesSetPrg16k(0, bank & NesBanks.PrgMask16);
        NesSetPrg16k(1, bank & NesBanks.PrgMask16);
    }
}

void Reset229() {
    Write229(0x8000, 0);
}

// ---------------------------------------------------------------- 230

// The board holds a first game (the first 128 KB, with its own fixed bank) and a menu of
// others; the reset button flips between the two. Power-on starts the first game.
void Write230(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    if (Board.Mode == 0) {
        NesSetPrg16k(0, value & 7);
        NesSetPrg16k(1, 7);
        NesSetMirroring(NesMirrorVertical);
        return;
    }
    NesSetMirroring(value & 0x40 ? NesMirrorVertical : NesMirrorHorizontal);
    if (value & 0x20) {
        NesSetPrg16k(0, (value & 0x1F) + 8);
        NesSetPrg16k(1, (value & 0x1F) + 8);
    } else {
        NesSetPrg16k(0, (value & 0x1E) + 8);
        NesSetPrg16k(1, (value & 0x1E) + 9);
    }
}

void Reset230() {
    Board.Mode ^= 1;
    Write230(0x8000, 0);
}

// ---------------------------------------------------------------- 231

void Write231(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    NesSetPrg32k((((value >> 5) & 4) | (value & 3)) & NesBanks.PrgMask32);
    NesSetChr8k((value >> 4) & NesBanks.ChrMask8);
}

void Reset231() {
    NesSetPrg32k(0);
}

} // namespace

void NesSetupMapper15() {
    NesInstallBoard(Write15, Reset15);
}
void NesSetupMapper225() {
    NesInstallBoard(Write225, Reset225);
    NesMachine.MapperRead = Read225;
}
void NesSetupMapper226() {
    NesInstallBoard(Write226, Reset226);
}
void NesSetupMapper227() {
    NesInstallBoard(Write227, Reset227);
}
void NesSetupMapper228() {
    NesInstallBoard(Write228, Reset228);
}
void NesSetupMapper229() {
    NesInstallBoard(Write229, Reset229);
}
// The mode survives resets: the first reset (at power-on) turns it to the first game.
void NesSetupMapper230() {
    Board = MultiGameBoard{};
    Board.Mode = 1;
    NesInstallBoard(Write230, Reset230);
}
void NesSetupMapper231() {
    NesInstallBoard(Write231, Reset231);
}

template <class Io> void NesMultiGameFields(Io& io) {
    io.Block(Board.Nibbles, sizeof Board.Nibbles);
    io.U16(Board.Latch), io.U8(Board.Mode);
    if (NesStoring(io)) Board.Mode &= 1;
}
NES_STATE_FIELDS_FOR_BOTH(NesMultiGameFields);

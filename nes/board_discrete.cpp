// Simple discrete switches: boards whose one latch (a written value, sometimes the address)
// picks a program bank, a pattern bank and perhaps the mirroring. No counters, no state beyond
// what the latch shows; board 185 keeps whether its pattern ROM is enabled.
#include <cstring>

#include "nes/nes_boards.h"
#include "nes/nes_state.h"

namespace {

inline NesMachineState& M() {
    return NesMachine;
}

// ---------------------------------------------------------------- 2: 16 KB switch

void Write2(uint16_t address, uint8_t value) {
    if (address == 0x42FE) {
        NesSetMirroring(value & 0x10 ? NesMirrorSingleB : NesMirrorSingleA);
    } else if (address == 0x42FF) {
        NesSetMirroring(value & 0x10 ? NesMirrorHorizontal : NesMirrorVertical);
    } else if (address >= 0x8000) {
        NesSetPrg16k(0, value & NesBanks.PrgMask16);
    }
}

// ---------------------------------------------------------------- 3: 8 KB pattern switch

void Write3(uint16_t address, uint8_t value) {
    if (address >= 0x4100) NesSetChr8k(value & NesBanks.ChrMask8);
}

// ---------------------------------------------------------------- 7: 32 KB switch, one screen

void Write7(uint16_t, uint8_t value) {
    NesSetPrg32k(value & NesBanks.PrgMask32);
    NesSetMirroring(value & 0x10 ? NesMirrorSingleB : NesMirrorSingleA);
}
void Reset7() {
    NesSetPrg32k(0);
    NesSetMirroring(NesMirrorSingleA);
}

// ---------------------------------------------------------------- 11: 32 KB + 8 KB switch

// One latch holds both banks: the low four bits pick 32 KB of program ROM, the high four 8 KB of
// pattern ROM, whatever address in 8000-FFFF takes the write. (Taking the pattern bank only
// from 8000-BFFF and the program bank only from C000-FFFF would leave the board's programs,
// which write one table entry, with one of the two never switching.)
void Write11(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    NesSetPrg32k(value & 15 & NesBanks.PrgMask32);
    NesSetChr8k((value >> 4) & NesBanks.ChrMask8);
}

// Boards whose power-on shows the first 32 KB and the first 8 KB of pattern ROM.
void ResetFirst32k() {
    NesSetPrg32k(0);
    NesSetChr8k(0);
}

// ---------------------------------------------------------------- 34: registers at 7FFD-7FFF

// The board has its RAM at 6000-7FFF and its registers on top of the RAM's last three bytes,
// so every write there is stored as well.
void Write34(uint16_t address, uint8_t value) {
    if (address < 0x8000) {
        if (address < 0x6000) return;
        M().CpuMemoryImage[address] = value;
        if (address == 0x7FFD)
            NesSetPrg32k(value & NesBanks.PrgMask32);
        else if (address == 0x7FFE)
            NesSetChr4k(0, value & NesBanks.ChrMask4);
        else if (address == 0x7FFF)
            NesSetChr4k(1, value & NesBanks.ChrMask4);
        return;
    }
    NesSetPrg32k(value & NesBanks.PrgMask32);
}
void Reset34() {
    M().SramWritesToMapper = 1;
    ResetFirst32k();
}

// ---------------------------------------------------------------- 66 / 240: 32 KB + 8 KB

void Write66(uint16_t address, uint8_t value) {
    if (address < 0x6000) return;
    NesSetPrg32k((value >> 4) & NesBanks.PrgMask32);
    NesSetChr8k(value & NesBanks.ChrMask8);
    NesSetMirroring(value & 0x80 ? NesMirrorHorizontal : NesMirrorVertical);
}
void Reset66() {
    M().SramWritesToMapper = 1;
    ResetFirst32k();
}

// ---------------------------------------------------------------- 70: 16 KB + 8 KB

void Write70(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    NesSetPrg16k(0, (value >> 4) & NesBanks.PrgMask16);
    NesSetChr8k(value & NesBanks.ChrMask8);
    if (M().FourScreen)
        NesSetMirroring(value & 0x80 ? NesMirrorSingleB : NesMirrorSingleA);
    else
        NesSetMirroring(value & 0x80 ? NesMirrorHorizontal : NesMirrorVertical);
}
void Reset70() {
    if (M().FourScreen) NesSetMirroring(NesMirrorSingleA);
}

// ---------------------------------------------------------------- 71: 16 KB switch at C000 writes

void Write71(uint16_t address, uint8_t value) {
    if (address >= 0xC000) NesSetPrg16k(0, value & NesBanks.PrgMask16);
}

// ---------------------------------------------------------------- 72 / 92: latch-bit boards

void Write72(uint16_t, uint8_t value) {
    if (value & 0x80) NesSetPrg16k(0, value & NesBanks.PrgMask16);
    if (value & 0x40) NesSetChr8k(value & NesBanks.ChrMask8);
}
void Write92(uint16_t, uint8_t value) {
    if (value & 0x80) NesSetPrg16k(1, value & NesBanks.PrgMask16);
    if (value & 0x40) NesSetChr8k(value & NesBanks.ChrMask8);
}

// ---------------------------------------------------------------- 77: 32 KB + 2 KB

void Write77(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    NesSetPrg32k(value & NesBanks.PrgMask32);
    NesSetChr2k(0, (value >> 4) & NesBanks.ChrMask2);
}

// ---------------------------------------------------------------- 78: 16 KB + 8 KB

void Write78(uint16_t address, uint8_t value) {
    if (address < 0x8000) return;
    NesSetPrg16k(0, value & NesBanks.PrgMask16);
    NesSetChr8k((value >> 4) & NesBanks.ChrMask8);
}

// ---------------------------------------------------------------- 86: register at 6000

void Write86(uint16_t address, uint8_t value) {
    if (address != 0x6000) return;
    NesSetPrg32k((value >> 4) & NesBanks.PrgMask16);
    NesSetChr8k(((value & 3) | ((value >> 4) & 4)) & NesBanks.ChrMask8);
}
void Reset86() {
    M().SramWritesToMapper = 1;
    ResetFirst32k();
}

// ---------------------------------------------------------------- 87 / 101: pattern only

void Write87(uint16_t, uint8_t value) {
    NesSetChr8k(value & 2 ? 1 : 0);
}
void Write101(uint16_t, uint8_t value) {
    NesSetChr8k(value & NesBanks.ChrMask8);
}
void ResetPatternOnly() {
    M().SramWritesToMapper = 1;
    NesSetChr8k(0);
}

// ---------------------------------------------------------------- 89: 16 KB + 8 KB + one screen

void Write89(uint16_t address, uint8_t value) {
    if (address < 0x6000) return;
    NesSetPrg16k(0, (value >> 4) & NesBanks.PrgMask16);
    NesSetChr8k(((value & 7) | ((value >> 4) & 8)) & NesBanks.ChrMask8);
    NesSetMirroring(value & 8 ? NesMirrorSingleB : NesMirrorSingleA);
}
void Reset89() {
    M().SramWritesToMapper = 1;
    NesSetMirroring(NesMirrorSingleA);
}

// ---------------------------------------------------------------- 93, 94: 16 KB switches

void Write93(uint16_t address, uint8_t value) {
    if (address >= 0x8000) NesSetPrg16k(0, (value >> 4) & NesBanks.PrgMask16);
}
void Write94(uint16_t, uint8_t value) {
    NesSetPrg16k(0, (value >> 2) & NesBanks.PrgMask16);
}

// ---------------------------------------------------------------- 96: 32 KB switch

void Write96(uint16_t, uint8_t value) {
    NesSetPrg32k(value & NesBanks.PrgMask32);
}
void Reset96() {
    NesSetPrg32k(0);
}

// ---------------------------------------------------------------- 97: 16 KB switch at C000

void Write97(uint16_t, uint8_t value) {
    NesSetPrg16k(1, value & NesBanks.PrgMask16);
    NesSetMirroring(value & 0x80 ? NesMirrorVertical : NesMirrorHorizontal);
}
// 8000 holds the last 16 KB for good; C000 starts there too, so the vectors are in place.
void Reset97() {
    M().SramWritesToMapper = 1;
    NesSetPrg16k(0, NesBanks.PrgBanks16 - 1);
}

// ---------------------------------------------------------------- 99: VS System

void Write99(uint16_t address, uint8_t value) {
    if (address == 0x4016) NesSetChr8k(value & 4 ? 1 : 0);
}
void Reset99() {
    NesSetChr8k(0);
}

// ---------------------------------------------------------------- 122 / 184: pattern only

void Write122(uint16_t, uint8_t value) {
    NesSetChr8k((((value & 6) | ((value >> 1) & 0x18)) >> 1) & NesBanks.ChrMask8);
}

// ---------------------------------------------------------------- 185: pattern enable

// The board's pattern ROM answers only while the value last written enables it (low nibble
// not 0, and not 0x13); otherwise every pattern byte reads 0xFF. Its games write a disabling
// value and check that the pattern reads change, so showing ROM throughout would hang them.
uint8_t DisabledPattern[0x400];

void Write185(uint16_t address, uint8_t value) {
    if (address < 0x4100) return;
    if ((value & 0x0F) != 0 && value != 0x13) {
        NesSetChr8k(0);
        return;
    }
    if (!M().ChrRomPresent) return;
    for (int page = 0; page < 8; ++page)
        M().PpuPageTable[page] = uintptr_t(DisabledPattern) - uintptr_t(page) * 0x400;
}
void Reset185() {
    std::memset(DisabledPattern, 0xFF, sizeof DisabledPattern);
    NesSetChr8k(0);
}

} // namespace

void NesSetupMapper2() {
    NesInstallBoard(Write2, nullptr);
}
void NesSetupMapper3() {
    NesInstallBoard(Write3, nullptr);
}
void NesSetupMapper7() {
    NesInstallBoard(Write7, Reset7);
}
void NesSetupMapper11() {
    NesInstallBoard(Write11, ResetFirst32k);
}
void NesSetupMapper34() {
    NesInstallBoard(Write34, Reset34);
}
void NesSetupMapper66() {
    NesInstallBoard(Write66, Reset66);
}
void NesSetupMapper70() {
    NesInstallBoard(Write70, Reset70);
}
void NesSetupMapper71() {
    NesInstallBoard(Write71, nullptr);
}
void NesSetupMapper72() {
    NesInstallBoard(Write72, nullptr);
}
void NesSetupMapper77() {
    NesInstallBoard(Write77, ResetFirst32k);
}
void NesSetupMapper78() {
    NesInstallBoard(Write78, nullptr);
}
void NesSetupMapper86() {
    NesInstallBoard(Write86, Reset86);
}
void NesSetupMapper87() {
    NesInstallBoard(Write87, ResetPatternOnly);
}
void NesSetupMapper89() {
    NesInstallBoard(Write89, Reset89);
}
void NesSetupMapper92() {
    NesInstallBoard(Write92, nullptr);
}
void NesSetupMapper93() {
    NesInstallBoard(Write93, nullptr);
}
void NesSetupMapper94() {
    NesInstallBoard(Write94, nullptr);
}
void NesSetupMapper96() {
    NesInstallBoard(Write96, Reset96);
}
void NesSetupMapper97() {
    NesInstallBoard(Write97, Reset97);
}
void NesSetupMapper99() {
    NesInstallBoard(Write99, Reset99);
}
void NesSetupMapper101() {
    NesInstallBoard(Write101, ResetPatternOnly);
}
void NesSetupMapper122() {
    NesInstallBoard(Write122, ResetPatternOnly);
}
void NesSetupMapper185() {
    NesInstallBoard(Write185, Reset185);
}

// Board 185 keeps no register, only whether its pattern ROM answers: the pages show the
// all-0xFF page instead (the page fields read such a page back as pattern RAM).
template <class Io> void NesDiscreteFields(Io& io) {
    uint8_t disabled = NesMachine.PpuPageTable[0] == uintptr_t(DisabledPattern);
    io.U8(disabled);
    if (!NesStoring(io) || !disabled || NesMachine.MapperNumber != 185 || !NesMachine.ChrRomPresent) return;
    std::memset(DisabledPattern, 0xFF, sizeof DisabledPattern);
    for (int page = 0; page < 8; ++page)
        NesMachine.PpuPageTable[page] = uintptr_t(DisabledPattern) - uintptr_t(page) * 0x400;
}
NES_STATE_FIELDS_FOR_BOTH(NesDiscreteFields);

// The board framework: the table from mapper number to board, the bank masks computed from the
// image, the default hooks, the bank-switching and mirroring primitives on the pre-offset page
// tables, and the power-on banking. Board 0 has no registers and lives here.
//
// Every primitive wraps its bank number into the image: the masks round the bank count up to a
// power of two, so on an image whose count is not one (48 KB of program ROM, 24 KB of pattern
// ROM) the highest masked numbers would reach past the end. Those banks mirror the image from
// its start instead, as the address lines of a real board of that size would.
#include <algorithm>

#include "nes/nes_boards.h"
#include "nes/nes_disk.h"

NesBankMasks NesBanks;
uint8_t NesNametableRom;
uint8_t* NesBoardBattery;
uint32_t NesBoardBatterySize;

namespace {

void NoWrite(uint16_t, uint8_t) {}
uint8_t OpenRead(uint16_t) {
    return 0xFF;
}
int NoLineIrq(int) {
    return 0;
}
void NoReset() {}

// Board 0 with 48 KB of program ROM is the 46 KB layout: the image's first 2 KB are padding
// and the rest is read linearly at 4800-FFFF (ROM where the work RAM would be). With the usual
// first-and-last 16 KB the middle bank could never be reached.
uint8_t Read368(uint16_t address) {
    return address >= 0x4800 ? NesMachine.PrgRom[address - 0x4000] : 0xFF;
}
void Reset368() {
    // Page 2 as well, for instruction fetches from 4800-5FFF (reads there come through Read368).
    NesMachine.PrgPageTable[2] = uintptr_t(NesMachine.PrgRom) - 0x4000;
    NesSetPrg8k(3, 1);
    NesSetPrg16k(0, 1);
    NesSetPrg16k(1, 2);
}
void SetupBoard0() {
    if (NesBanks.PrgBanks16 != 3) return;
    NesMachine.MapperRead = Read368;
    NesMachine.MapperReset = Reset368;
}

// Next power of two at or above n, minus 1 (0 for n <= 1).
uint16_t MaskFor(uint32_t n) {
    uint32_t p = 1;
    while (p < n) p <<= 1;
    return uint16_t(p - 1);
}

// Bank number wrapped into a count of banks (count > 0).
inline uint32_t Wrap(int bank, uint32_t count) {
    const uint32_t b = uint32_t(bank);
    return b < count ? b : b % count;
}

void PointChr(int page, uint32_t offset) {
    NesMachine.PpuPageTable[page] = uintptr_t(NesMachine.ChrRom) + offset - uintptr_t(page) * 0x400;
}

} // namespace

const NesBoardEntry NesBoardTable[] = {
    {0, SetupBoard0},         {1, NesSetupMapper1},     {2, NesSetupMapper2},     {3, NesSetupMapper3},
    {4, NesSetupMapper4},     {5, NesSetupMapper5},     {6, NesSetupMapper6},     {7, NesSetupMapper7},
    {8, NesSetupMapper8},     {9, NesSetupMapper9},     {10, NesSetupMapper10},   {11, NesSetupMapper11},
    {15, NesSetupMapper15},   {16, NesSetupMapper16},   {17, NesSetupMapper17},   {18, NesSetupMapper18},
    {19, NesSetupMapper19},   {21, NesSetupMapper21},   {22, NesSetupMapper22},   {23, NesSetupMapper23},
    {24, NesSetupMapper24},   {25, NesSetupMapper25},   {26, NesSetupMapper26},   {32, NesSetupMapper32},
    {33, NesSetupMapper33},   {34, NesSetupMapper34},   {64, NesSetupMapper64},   {65, NesSetupMapper65},
    {66, NesSetupMapper66},   {67, NesSetupMapper67},   {68, NesSetupMapper68},   {69, NesSetupMapper69},
    {70, NesSetupMapper70},   {71, NesSetupMapper71},   {72, NesSetupMapper72},   {73, NesSetupMapper73},
    {75, NesSetupMapper75},   {76, NesSetupMapper76},   {77, NesSetupMapper77},   {78, NesSetupMapper78},
    {80, NesSetupMapper80},   {82, NesSetupMapper82},   {85, NesSetupMapper85},   {86, NesSetupMapper86},
    {87, NesSetupMapper87},   {88, NesSetupMapper88},   {89, NesSetupMapper89},   {90, NesSetupMapper90},
    {91, NesSetupMapper91},   {92, NesSetupMapper92},   {93, NesSetupMapper93},   {94, NesSetupMapper94},
    {95, NesSetupMapper95},   {96, NesSetupMapper96},   {97, NesSetupMapper97},   {99, NesSetupMapper99},
    {100, NesSetupMapper100}, {101, NesSetupMapper101}, {112, NesSetupMapper112}, {115, NesSetupMapper115},
    {122, NesSetupMapper122}, {184, NesSetupMapper122}, {185, NesSetupMapper185}, {225, NesSetupMapper225},
    {226, NesSetupMapper226}, {227, NesSetupMapper227}, {228, NesSetupMapper228}, {229, NesSetupMapper229},
    {230, NesSetupMapper230}, {231, NesSetupMapper231}, {240, NesSetupMapper66},
};
const int NesBoardCount = int(sizeof NesBoardTable / sizeof NesBoardTable[0]);

int NesMapperSetup(int number) {
    NesMachineState& m = NesMachine;
    NesBanks = NesBankMasks{};
    NesNametableRom = 0;
    NesBoardBattery = nullptr;
    NesBoardBatterySize = 0;

    m.MapperWrite = NoWrite;
    m.MapperRead = OpenRead;
    m.MapperLineHook = NoLineIrq;
    m.MapperCycleHook = nullptr; // boards that count cycles install one
    m.MapperReset = NoReset;
    m.PpuLatchHook = nullptr;
    m.PpuBackgroundHook = nullptr;
    m.PpuSpriteHook = nullptr;

    // A cartridge needs at least one whole 16 KB program bank.
    if (!m.PrgRom || m.PrgRomSize < 0x4000) return -1;
    NesBanks.PrgBanks16 = int(m.PrgRomSize / 0x4000);
    NesBanks.PrgMask16 = MaskFor(uint32_t(NesBanks.PrgBanks16));
    NesBanks.PrgMask32 = NesBanks.PrgMask16 >> 1;
    NesBanks.PrgMask8 = uint16_t(NesBanks.PrgMask16 * 2 + 1);
    NesBanks.ChrBanks8 = m.ChrRom ? int(m.ChrRomSize / 0x2000) : 0;
    m.ChrRomPresent = NesBanks.ChrBanks8 > 0;
    if (m.ChrRomPresent) {
        NesBanks.ChrMask8 = MaskFor(uint32_t(NesBanks.ChrBanks8));
        NesBanks.ChrMask4 = uint16_t(NesBanks.ChrMask8 * 2 + 1);
        NesBanks.ChrMask2 = uint16_t(NesBanks.ChrMask8 * 4 + 3);
        NesBanks.ChrMask1 = uint16_t(NesBanks.ChrMask8 * 8 + 7);
    }

    if (number == NesDiskMapperNumber) return NesSetupDiskSystem();
    const NesBoardEntry* end = NesBoardTable + NesBoardCount;
    const NesBoardEntry* it = std::lower_bound(NesBoardTable, end, number,
                                               [](const NesBoardEntry& e, int n) { return e.Number < n; });
    if (it == end || it->Number != number) return -1;
    it->Setup();
    return 0;
}

void NesResetBanks() {
    NesMachineState& m = NesMachine;
    for (int page = 0; page < 4; ++page) m.PrgPageTable[page] = uintptr_t(m.CpuMemoryImage);
    NesSetPrg16k(0, 0);
    NesSetPrg16k(1, NesBanks.PrgBanks16 - 1);
    if (m.ChrRomPresent)
        NesSetChr8k(0);
    else
        for (int page = 0; page < 8; ++page) m.PpuPageTable[page] = uintptr_t(m.PpuMemory);
    NesSetMirroring(m.MirroringHorizontal ? NesMirrorHorizontal : NesMirrorVertical);
    m.ChrWritable = 0;
    m.SramWritesToMapper = 0;
    NesBanks.MapperIrqEnabled = 0;
    NesBanks.MapperIrqCounter = 0;
    m.MapperReset();
}

// ---------------------------------------------------------------- program banks

void NesSetPrg8k(int page, int bank) {
    if (page < 3 || page > 7) return;
    const uint32_t b = Wrap(bank, NesMachine.PrgRomSize / 0x2000);
    NesMachine.PrgPageTable[page] = uintptr_t(NesMachine.PrgRom) + b * 0x2000 - uintptr_t(page) * 0x2000;
}

void NesSetPrg16k(int slot, int bank) {
    const uint32_t b = Wrap(bank, NesMachine.PrgRomSize / 0x4000);
    const int page = 4 + 2 * (slot & 1);
    NesSetPrg8k(page, int(b * 2));
    NesSetPrg8k(page + 1, int(b * 2 + 1));
}

void NesSetPrg32k(int bank) {
    const uint32_t count = NesMachine.PrgRomSize / 0x8000;
    if (count == 0) { // one 16 KB bank shows at both halves
        NesSetPrg16k(0, 0);
        NesSetPrg16k(1, 0);
        return;
    }
    const uint32_t b = Wrap(bank, count);
    for (int i = 0; i < 4; ++i) NesSetPrg8k(4 + i, int(b * 4 + uint32_t(i)));
}

void NesSetPrgRam6000() {
    NesMachine.PrgPageTable[3] = uintptr_t(NesMachine.CpuMemoryImage);
}

void NesLowerIrq() {
    NesMachine.PendingInterrupts &= uint8_t(~NesIrqLine);
}

// ---------------------------------------------------------------- pattern banks

void NesSetChr1k(int page, int bank) {
    if (!NesMachine.ChrRomPresent) return;
    PointChr(page & 7, Wrap(bank, NesMachine.ChrRomSize / 0x400) * 0x400);
}

// slot 0-3: pattern pages 2 * slot and 2 * slot + 1.
void NesSetChr2k(int slot, int bank) {
    if (!NesMachine.ChrRomPresent) return;
    const uint32_t b = Wrap(bank, NesMachine.ChrRomSize / 0x800);
    const int page = (slot & 3) * 2;
    PointChr(page, b * 0x800);
    PointChr(page + 1, b * 0x800 + 0x400);
}

// slot 0-1: pattern 0000-0FFF or 1000-1FFF.
void NesSetChr4k(int slot, int bank) {
    if (!NesMachine.ChrRomPresent) return;
    const uint32_t count = NesMachine.ChrRomSize / 0x1000;
    const uint32_t b = Wrap(bank, count);
    const int page = (slot & 1) * 4;
    for (int i = 0; i < 4; ++i) PointChr(page + i, b * 0x1000 + uint32_t(i) * 0x400);
}

void NesSetChr8k(int bank) {
    if (!NesMachine.ChrRomPresent) return;
    const uint32_t b = Wrap(bank, NesMachine.ChrRomSize / 0x2000);
    for (int i = 0; i < 8; ++i) PointChr(i, b * 0x2000 + uint32_t(i) * 0x400);
}

void NesSetChrRam1k(int page, int bank) {
    page &= 7;
    NesMachine.PpuPageTable[page] =
        uintptr_t(NesMachine.PpuMemory) + uintptr_t(bank & 7) * 0x400 - uintptr_t(page) * 0x400;
}

void NesSetChrNametable(int page, int physical) {
    page &= 7;
    NesMachine.PpuPageTable[page] =
        uintptr_t(NesMachine.PpuMemory) + 0x2000 + uintptr_t(physical & 3) * 0x400 - uintptr_t(page) * 0x400;
}

// ---------------------------------------------------------------- nametables

void NesSetNametable(int k, int physical) {
    k &= 3;
    NesMachine.PpuPageTable[8 + k] =
        uintptr_t(NesMachine.PpuMemory) + uintptr_t(physical & 3) * 0x400 - uintptr_t(k) * 0x400;
    NesNametableRom = uint8_t(NesNametableRom & ~(1 << k));
}

void NesSetNametableChr(int k, int bank) {
    if (!NesMachine.ChrRomPresent) return;
    k &= 3;
    const uint32_t b = Wrap(bank, NesMachine.ChrRomSize / 0x400);
    NesMachine.PpuPageTable[8 + k] = uintptr_t(NesMachine.ChrRom) + b * 0x400 - 0x2000 - uintptr_t(k) * 0x400;
    NesNametableRom = uint8_t(NesNametableRom | (1 << k));
}

void NesInstallBoard(void (*write)(uint16_t, uint8_t), void (*reset)()) {
    NesMachine.MapperWrite = write;
    if (reset) NesMachine.MapperReset = reset;
}

void NesSetMirroring(int kind) {
    static const uint8_t Layouts[5][4] = {
        {0, 1, 0, 1}, // vertical
        {0, 0, 1, 1}, // horizontal
        {0, 0, 0, 0}, // single-screen A
        {1, 1, 1, 1}, // single-screen B
        {0, 1, 2, 3}, // four-screen
    };
    if (kind < 0 || kind > 4) return;
    for (int k = 0; k < 4; ++k) NesSetNametable(k, Layouts[kind][k]);
}

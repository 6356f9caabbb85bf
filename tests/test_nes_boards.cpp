// Cartridge boards: the table of mapper numbers, the bank masks and the wrapping of bank
// numbers into the image, and each family's banking, mirroring and IRQ rules on images built in
// memory, where every 8 KB program bank and every 1 KB pattern bank is filled with its own
// number so that a read tells which bank a page shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "nes/nes_boards.h"
#include "testutil.h"

namespace {

// The numbers the board table must hold, no more and no fewer.
const int Catalogue[] = {0,  1,  2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  15,  16,  17,  18,  19, 21,
                         22, 23, 24,  25,  26,  32,  33,  34,  64,  65,  66,  67,  68,  69,  70,  71,  72, 73,
                         75, 76, 77,  78,  80,  82,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95, 96,
                         97, 99, 100, 101, 112, 115, 122, 184, 185, 225, 226, 227, 228, 229, 230, 231, 240};

class BoardTest : public ::testing::Test {
  protected:
    std::vector<uint8_t> Prg, Chr, Ppu;

    // Sets up the board on an image of prg16 16 KB and chr8 8 KB banks and runs the power-on
    // banking; returns NesMapperSetup's answer.
    int Load(int mapper, int prg16, int chr8, bool horizontal = false, bool fourScreen = false) {
        NesMachine = NesMachineState{};
        NesPpu = NesPpuState{};
        NesPpu.PpuMask = 0x18;
        Prg.assign(size_t(prg16) * 0x4000, 0);
        for (size_t i = 0; i < Prg.size(); ++i) Prg[i] = uint8_t(i / 0x2000);
        Chr.assign(size_t(chr8) * 0x2000, 0);
        for (size_t i = 0; i < Chr.size(); ++i) Chr[i] = uint8_t(i / 0x400);
        Ppu.assign(0x4000, 0);
        NesMachine.PrgRom = Prg.data();
        NesMachine.PrgRomSize = uint32_t(Prg.size());
        NesMachine.ChrRom = chr8 ? Chr.data() : nullptr;
        NesMachine.ChrRomSize = uint32_t(Chr.size());
        NesMachine.PpuMemory = Ppu.data();
        NesMachine.MirroringHorizontal = horizontal;
        NesMachine.FourScreen = fourScreen;
        NesMachine.MapperNumber = mapper;
        const int result = NesMapperSetup(mapper);
        if (result == 0) NesResetBanks();
        return result;
    }

    static void Write(uint16_t address, uint8_t value) { NesWriteByte(address, value); }
    static int PrgAt(uint16_t address) { return NesPrgByte(address); }
    static int ChrAt(int page) { return *NesPpuByte(uint16_t(page * 0x400)); }
    // Physical nametable page 0-3 that nametable k shows, or -1 for anything else.
    int NtAt(int k) const {
        const uintptr_t at = NesMachine.PpuPageTable[8 + k] + 0x2000 + 0x400 * uintptr_t(k);
        const uintptr_t base = uintptr_t(Ppu.data()) + 0x2000;
        if (at < base || at >= base + 0x1000) return -1;
        return int((at - base) / 0x400);
    }
    std::vector<int> Nametables() const { return {NtAt(0), NtAt(1), NtAt(2), NtAt(3)}; }
    static int Line(int line) { return NesMachine.MapperLineHook(line); }

    // Mapper 1: a value into a register, five writes of one bit each.
    static void Serial(uint16_t address, uint8_t value) {
        for (int i = 0; i < 5; ++i) Write(address, uint8_t((value >> i) & 1));
    }
};

const std::vector<int> Vertical = {0, 1, 0, 1}, Horizontal = {0, 0, 1, 1}, SingleA = {0, 0, 0, 0},
                       SingleB = {1, 1, 1, 1};

// ---------------------------------------------------------------- table and masks

TEST_F(BoardTest, TableIsSortedAndHoldsExactlyTheCatalogue) {
    std::vector<int> numbers;
    for (int i = 0; i < NesBoardCount; ++i) {
        numbers.push_back(NesBoardTable[i].Number);
        EXPECT_NE(NesBoardTable[i].Setup, nullptr) << NesBoardTable[i].Number;
    }
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "duplicate number";
    EXPECT_EQ(numbers, std::vector<int>(std::begin(Catalogue), std::end(Catalogue)));
    for (int n : Catalogue) EXPECT_EQ(Load(n, 2, 1), 0) << n;
    for (int n : {-1, 12, 13, 20, 98, 186, 239, 241, 255, 999}) EXPECT_EQ(Load(n, 2, 1), -1) << n;
}

TEST_F(BoardTest, MasksFollowTheImageSizes) {
    struct Case {
        int Prg16, Chr8;
        uint16_t PrgMask16, PrgMask8, PrgMask32, ChrMask8, ChrMask1;
        uint8_t ChrPresent;
    };
    const Case cases[] = {
        {1, 1, 0, 1, 0, 0, 7, 1},     {2, 2, 1, 3, 0, 1, 15, 1},        {3, 0, 3, 7, 1, 0, 0, 0},
        {16, 3, 15, 31, 7, 3, 31, 1}, {32, 32, 31, 63, 15, 31, 255, 1}, {5, 16, 7, 15, 3, 15, 127, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Load(0, c.Prg16, c.Chr8), 0);
        SCOPED_TRACE(std::to_string(c.Prg16) + " x 16 KB, " + std::to_string(c.Chr8) + " x 8 KB");
        EXPECT_EQ(NesBanks.PrgBanks16, c.Prg16);
        EXPECT_EQ(NesBanks.ChrBanks8, c.Chr8);
        EXPECT_EQ(NesBanks.PrgMask16, c.PrgMask16);
        EXPECT_EQ(NesBanks.PrgMask8, c.PrgMask8);
        EXPECT_EQ(NesBanks.PrgMask32, c.PrgMask32);
        EXPECT_EQ(NesBanks.ChrMask8, c.ChrMask8);
        EXPECT_EQ(NesBanks.ChrMask1, c.ChrMask1);
        EXPECT_EQ(NesMachine.ChrRomPresent, c.ChrPresent);
    }
}

TEST_F(BoardTest, PowerOnBankingAndDefaultHooks) {
    ASSERT_EQ(Load(0, 4, 1, true), 0);
    EXPECT_EQ(PrgAt(0x8000), 0);
    EXPECT_EQ(PrgAt(0xBFFF), 1);
    EXPECT_EQ(PrgAt(0xC000), 6); // the last 16 KB
    EXPECT_EQ(PrgAt(0xFFFF), 7);
    EXPECT_EQ(ChrAt(7), 7);
    EXPECT_EQ(Nametables(), Horizontal);
    EXPECT_EQ(NesReadByte(0x4020), 0xFF); // no board answers
    EXPECT_EQ(NesReadByte(0x5FFF), 0xFF);
    EXPECT_EQ(NesMachine.MapperCycleHook, nullptr);
    EXPECT_EQ(Line(0), 0);
    Write(0x6123, 0x5A); // work RAM through page 3
    EXPECT_EQ(NesReadByte(0x6123), 0x5A);

    ASSERT_EQ(Load(0, 1, 0), 0); // one 16 KB bank shows twice; pattern RAM
    EXPECT_EQ(PrgAt(0xC000), 0);
    EXPECT_EQ(NesMachine.PpuPageTable[5], uintptr_t(Ppu.data()));
    EXPECT_EQ(Nametables(), Vertical);
}

// 48 KB on board 0: 4800-FFFF read the image after its first 2 KB, in order.
TEST_F(BoardTest, Board0With48KbReadsItLinearlyFrom4800) {
    ASSERT_EQ(Load(0, 3, 1), 0);
    Prg[0x0800] = 0xA5;
    EXPECT_EQ(NesReadByte(0x4800), 0xA5);
    EXPECT_EQ(NesReadByte(0x47FF), 0xFF);
    EXPECT_EQ(NesReadByte(0x5FFF), 0);
    EXPECT_EQ(NesPrgByte(0x4800), 0xA5); // fetches too
    EXPECT_EQ(NesReadByte(0x6000), 1);
    EXPECT_EQ(PrgAt(0x8000), 2);
    EXPECT_EQ(PrgAt(0xC000), 4);
    EXPECT_EQ(PrgAt(0xFFFF), 5);
}

// Bank numbers that the rounded-up masks let past a bank count that is not a power of two
// mirror into the image from its start.
TEST_F(BoardTest, BanksPastTheImageMirrorIntoIt) {
    ASSERT_EQ(Load(2, 3, 0), 0); // 48 KB: PrgMask16 = 3, bank 3 does not exist
    Write(0x8000, 3);
    EXPECT_EQ(PrgAt(0x8000), 0);
    EXPECT_EQ(PrgAt(0xA000), 1);
    Write(0x8000, 0xFE); // & 3 = 2
    EXPECT_EQ(PrgAt(0x8000), 4);

    ASSERT_EQ(Load(3, 2, 3), 0); // 24 KB of pattern ROM: ChrMask8 = 3
    Write(0x8000, 3);
    EXPECT_EQ(ChrAt(0), 0);
    EXPECT_EQ(ChrAt(7), 7);
    Write(0x8000, 2);
    EXPECT_EQ(ChrAt(0), 16);

    ASSERT_EQ(Load(3, 2, 0), 0); // no pattern ROM: the pages stay on pattern RAM
    Write(0x8000, 1);
    for (int page = 0; page < 8; ++page) EXPECT_EQ(NesMachine.PpuPageTable[page], uintptr_t(Ppu.data()));

    ASSERT_EQ(Load(7, 3, 1), 0); // a 32 KB bank on a 48 KB image
    Write(0x8000, 1);
    EXPECT_EQ(PrgAt(0x8000), 0);
}

// Every board, fed random writes anywhere from 4018 up and its hooks, keeps every page inside
// the image, the pattern RAM, the nametable RAM or the work RAM (the sanitizer build checks the
// reads as well).
TEST_F(BoardTest, NoBoardMapsOutsideItsMemories) {
    std::mt19937 random(1234);
    for (int n : Catalogue) {
        for (int chr8 : {0, 3}) {
            ASSERT_EQ(Load(n, 3, chr8), 0);
            SCOPED_TRACE("mapper " + std::to_string(n) + (chr8 ? " with" : " without") + " pattern ROM");
            for (int i = 0; i < 3000; ++i) {
                const uint16_t address = uint16_t(0x4018 + random() % (0x10000 - 0x4018));
                if (address == 0x4016) continue;
                Write(address, uint8_t(random()));
                if (i % 7 == 0) Line(int(random() % 262));
                if (NesMachine.MapperCycleHook) NesMachine.MapperCycleHook(int(random() % 8));
                if (NesMachine.PpuLatchHook) NesMachine.PpuLatchHook(uint16_t(random() & 0x1FFF));
                if (NesMachine.PpuBackgroundHook && i % 5 == 0) NesMachine.PpuBackgroundHook(10);
                if (NesMachine.PpuSpriteHook && i % 5 == 1) NesMachine.PpuSpriteHook(10);
            }
            auto inside = [](uintptr_t at, size_t size, const void* base, size_t total) {
                return at >= uintptr_t(base) && at + size <= uintptr_t(base) + total;
            };
            for (int page = 3; page < 8; ++page) {
                const uintptr_t at = NesMachine.PrgPageTable[page] + uintptr_t(page) * 0x2000;
                EXPECT_TRUE(inside(at, 0x2000, Prg.data(), Prg.size()) ||
                            at == uintptr_t(NesMachine.CpuMemoryImage) + uintptr_t(page) * 0x2000)
                    << "program page " << page;
            }
            for (int page = 0; page < 12; ++page) {
                const uintptr_t address =
                    page < 8 ? uintptr_t(page) * 0x400 : 0x2000 + uintptr_t(page - 8) * 0x400;
                const uintptr_t at = NesMachine.PpuPageTable[page] + address;
                const bool ok =
                    inside(at, 0x400, Chr.data(), Chr.size()) || inside(at, 0x400, Ppu.data(), 0x3000);
                if (ok || n != 185) {
                    EXPECT_TRUE(ok) << "PPU page " << page;
                    continue;
                }
                for (int a = 0; a < 0x400; ++a) ASSERT_EQ(*NesPpuByte(uint16_t(address + a)), 0xFF);
            }
        }
    }
}

// ---------------------------------------------------------------- simple switches

struct SwitchCase {
    int Mapper;
    uint16_t Address;
    uint8_t Value;
    int Prg8000, PrgC000; // 8 KB bank numbers shown, -1: not checked
    int Chr0, Chr4;       // 1 KB bank numbers at pattern pages 0 and 4, -1: not checked
};

TEST_F(BoardTest, DiscreteSwitchesBankFromOneLatch) {
    const SwitchCase cases[] = {
        {2, 0x8000, 5, 10, 14, -1, -1},      {3, 0x4100, 2, 0, 14, 16, 20},
        {3, 0x8000, 0x13, -1, -1, 24, 28},   {7, 0x4018, 3, 12, 14, -1, -1},
        {11, 0x8000, 0x21, 4, 6, 16, 20},    {11, 0xFFEA, 0x32, 8, 10, 24, 28},
        {34, 0x8000, 1, 4, 6, -1, -1},       {34, 0x7FFE, 3, -1, -1, 12, 4},
        {66, 0x8000, 0x12, 4, 6, 16, 20},    {66, 0x6000, 0x20, 8, 10, 0, 4},
        {70, 0x8000, 0x31, 6, 14, 8, 12},    {71, 0xC000, 2, 4, 14, -1, -1},
        {71, 0x8000, 2, 0, 14, -1, -1},      {72, 0x8000, 0x83, 6, 14, 0, 4},
        {72, 0x8000, 0x43, 0, 14, 24, 28},   {77, 0x8000, 0x21, 4, 6, 4, 4},
        {78, 0x8000, 0x23, 6, 14, 16, 20},   {86, 0x6000, 0x12, 4, 6, 16, 20},
        {87, 0x6000, 0x02, -1, -1, 8, 12},   {89, 0x8000, 0x9A, 2, 14, 80, 84},
        {92, 0x8000, 0x82, 0, 4, -1, -1},    {93, 0x8000, 0x30, 6, 14, -1, -1},
        {94, 0x8000, 0x0C, 6, 14, -1, -1},   {96, 0x8000, 1, 4, 6, -1, -1},
        {97, 0x8000, 0x02, 14, 4, -1, -1},   {101, 0x6000, 3, -1, -1, 24, 28},
        {122, 0x8000, 0x14, -1, -1, 48, 52}, {184, 0x6000, 0x06, -1, -1, 24, 28},
        {225, 0x9043, 0, 2, 2, 24, 28},      {225, 0x8080, 0, 4, 6, 0, 4},
        {227, 0x8089, 0, 4, 6, -1, -1},      {227, 0x8200 | 4 << 2, 0, 8, 14, -1, -1},
        {228, 0x8061, 2, 2, 2, 48, 52},      {229, 0x8003, 0, 6, 6, 24, 28},
        {229, 0x8001, 0, 0, 2, 8, 12},       {231, 0x8000, 0x81, 4, 6, 64, 68},
    };
    for (const SwitchCase& c : cases) {
        ASSERT_EQ(Load(c.Mapper, 8, 16), 0);
        SCOPED_TRACE("mapper " + std::to_string(c.Mapper) + " write " + std::to_string(c.Address));
        Write(c.Address, c.Value);
        if (c.Prg8000 >= 0) {
            EXPECT_EQ(PrgAt(0x8000), c.Prg8000);
        }
        if (c.PrgC000 >= 0) {
            EXPECT_EQ(PrgAt(0xC000), c.PrgC000);
        }
        if (c.Chr0 >= 0) {
            EXPECT_EQ(ChrAt(0), c.Chr0);
        }
        if (c.Chr4 >= 0) {
            EXPECT_EQ(ChrAt(4), c.Chr4);
        }
    }
}

TEST_F(BoardTest, Mapper2NametableRegistersAt42FE) {
    ASSERT_EQ(Load(2, 4, 0), 0);
    Write(0x42FE, 0x10);
    EXPECT_EQ(Nametables(), SingleB);
    Write(0x42FE, 0x00);
    EXPECT_EQ(Nametables(), SingleA);
    Write(0x42FF, 0x10);
    EXPECT_EQ(Nametables(), Horizontal);
    Write(0x42FF, 0x00);
    EXPECT_EQ(Nametables(), Vertical);
    Write(0x42FC, 0x10); // not a register
    EXPECT_EQ(Nametables(), Vertical);
}

TEST_F(BoardTest, Mapper7TakesWritesFrom4018Up) {
    ASSERT_EQ(Load(7, 8, 0), 0);
    EXPECT_EQ(Nametables(), SingleA);
    EXPECT_EQ(PrgAt(0xE000), 3);
    for (uint16_t address : {0x4018, 0x5000, 0x8000, 0xFFFF}) {
        Write(address, 0x12);
        EXPECT_EQ(Nametables(), SingleB) << address;
        EXPECT_EQ(PrgAt(0x8000), 8) << address;
        Write(address, 0x00);
        EXPECT_EQ(Nametables(), SingleA) << address;
    }
    Write(0x4017, 0x10); // a sound register, not the board's
    EXPECT_EQ(Nametables(), SingleA);
}

// Its games write a disabling value and expect the pattern reads to change.
TEST_F(BoardTest, Mapper185ShowsPatternRomOnlyWhileEnabled) {
    ASSERT_EQ(Load(185, 2, 1), 0);
    EXPECT_EQ(ChrAt(3), 3);
    for (uint8_t value : {0x00, 0x13, 0xF0, 0x20}) {
        Write(0x8000, value);
        for (int page = 0; page < 8; ++page) EXPECT_EQ(ChrAt(page), 0xFF) << int(value);
        Write(0x8000, 0x21);
        EXPECT_EQ(ChrAt(3), 3);
    }
    for (uint8_t value : {0x0F, 0x11, 0x22, 0x33, 0xFF}) {
        Write(0x8000, value);
        EXPECT_EQ(ChrAt(5), 5) << int(value);
    }
}

// ---------------------------------------------------------------- mapper 1

TEST_F(BoardTest, Mapper1ResetWriteLeavesControlAt0C) {
    ASSERT_EQ(Load(1, 8, 0), 0);
    Write(0x8000, 0x80);
    Serial(0x8000, 0x00); // ORed into 0x0C: 16 KB mode, last bank fixed, one screen A
    Serial(0xE000, 3);
    EXPECT_EQ(PrgAt(0x8000), 6);
    EXPECT_EQ(PrgAt(0xC000), 14);
    EXPECT_EQ(Nametables(), SingleA);
    Serial(0x8000, 0x00); // without a reset write before it: 32 KB mode
    Serial(0xE000, 3);
    EXPECT_EQ(PrgAt(0x8000), 4);
    EXPECT_EQ(PrgAt(0xC000), 6);
}

// Each register gathers its own bits: writes to another register between them do not mix in.
TEST_F(BoardTest, Mapper1RegistersInterleaveWithoutDisturbingEachOther) {
    ASSERT_EQ(Load(1, 8, 16), 0);
    Serial(0x8000, 0x1F); // 4 KB pattern units, 16 KB program at 8000, horizontal
    for (int i = 0; i < 4; ++i) {
        Write(0xA000, uint8_t((5 >> i) & 1));
        Write(0xE000, uint8_t((3 >> i) & 1));
    }
    Write(0xA000, 0); // the fifth bit completes pattern 0 alone
    EXPECT_EQ(ChrAt(0), 20);
    EXPECT_EQ(PrgAt(0x8000), 0);
    Serial(0xE000, 3); // program's four bits were kept; its count starts again
    EXPECT_EQ(PrgAt(0x8000), 6);
    EXPECT_EQ(PrgAt(0xC000), 14);
    EXPECT_EQ(Nametables(), Horizontal);
    Serial(0x8000, 0x02); // 8 KB pattern mode: bit 0 of the bank is not used; vertical
    EXPECT_EQ(ChrAt(0), 16);
    EXPECT_EQ(ChrAt(4), 20);
    EXPECT_EQ(Nametables(), Vertical);
    Serial(0xA000, 0x1F); // the last 8 KB of 128 KB
    EXPECT_EQ(ChrAt(0), 120);
    EXPECT_EQ(ChrAt(7), 127);
}

TEST_F(BoardTest, Mapper1LargeImagesTakeTheOuterBankFromPattern0) {
    ASSERT_EQ(Load(1, 32, 0), 0); // 512 KB
    EXPECT_EQ(PrgAt(0xC000), 30); // the last bank of the first 256 KB
    Serial(0xA000, 0x10);
    Serial(0xE000, 2);
    EXPECT_EQ(PrgAt(0x8000), 36);
    EXPECT_EQ(PrgAt(0xC000), 62);
}

TEST_F(BoardTest, Mapper1FourScreenLayout) {
    ASSERT_EQ(Load(1, 2, 0, false, true), 0);
    Serial(0x8000, 0x0F);
    EXPECT_EQ(Nametables(), (std::vector<int>{0, 1, 2, 3}));
    Serial(0x8000, 0x0C);
    EXPECT_EQ(Nametables(), SingleA);
}

// ---------------------------------------------------------------- mapper 4 and relatives

TEST_F(BoardTest, Mapper4Banking) {
    ASSERT_EQ(Load(4, 8, 16), 0);
    Write(0x8000, 6);
    Write(0x8001, 3);
    Write(0x8000, 7);
    Write(0x8001, 5);
    EXPECT_EQ(PrgAt(0x8000), 3);
    EXPECT_EQ(PrgAt(0xA000), 5);
    EXPECT_EQ(PrgAt(0xC000), 14);
    EXPECT_EQ(PrgAt(0xE000), 15);
    Write(0x8000, 0x40); // swap 8000 and C000
    EXPECT_EQ(PrgAt(0x8000), 14);
    EXPECT_EQ(PrgAt(0xC000), 3);
    Write(0x8000, 0);
    Write(0x8001, 9); // 2 KB: the low bit is dropped
    Write(0x8000, 2);
    Write(0x8001, 33);
    EXPECT_EQ(ChrAt(0), 8);
    EXPECT_EQ(ChrAt(1), 9);
    EXPECT_EQ(ChrAt(4), 33);
    Write(0x8000, 0x80); // pattern halves swap
    EXPECT_EQ(ChrAt(4), 8);
    EXPECT_EQ(ChrAt(0), 33);
    Write(0xA000, 1);
    EXPECT_EQ(Nametables(), Horizontal);
    Write(0xA000, 0);
    EXPECT_EQ(Nametables(), Vertical);
}

// The counter is clocked once per visible line: at 0 or after a C001 write it reloads from the
// latch (C000), else it counts down, and a clock that leaves it at 0 raises the IRQ while
// enabled. Each case arms the board during vertical blank, then runs two frames from line 243;
// the lines that raise the IRQ are listed as frame * 1000 + line, all of them before Until.
TEST_F(BoardTest, Mapper4CounterReloadsFromTheLatch) {
    struct Case {
        const char* What;
        std::vector<std::pair<uint16_t, uint8_t>> Arm;
        int ChangeAtLine; // line 0-239 of the first frame where Change is written, or -1
        std::vector<std::pair<uint16_t, uint8_t>> Change;
        int Until;
        std::vector<int> Raised;
    };
    const Case cases[] = {
        {"latch 2: the third visible line, then every third line",
         {{0xC000, 2}, {0xC001, 0}, {0xE001, 0}},
         -1,
         {},
         12,
         {2, 5, 8, 11}},
        {"latch 0: every visible line", {{0xC000, 0}, {0xC001, 0}, {0xE001, 0}}, -1, {}, 4, {0, 1, 2, 3}},
        {"a line period carries over the blank into the next frame",
         {{0xC000, 99}, {0xC001, 0}, {0xE001, 0}},
         -1,
         {},
         1200,
         {99, 199, 1059, 1159}},
        {"disabled: the counter runs on, enabling meets its count",
         {{0xC000, 9}, {0xC001, 0}},
         4,
         {{0xE001, 0}},
         30,
         {9, 19, 29}},
        {"E000 stops the IRQ, not the counter",
         {{0xC000, 3}, {0xC001, 0}, {0xE001, 0}},
         5,
         {{0xE000, 0}},
         2000,
         {3}},
        {"E000 then E001 acknowledges: the period goes on",
         {{0xC000, 3}, {0xC001, 0}, {0xE001, 0}},
         4,
         {{0xE000, 0}, {0xE001, 0}},
         12,
         {3, 7, 11}},
        {"a new latch waits for the next reload",
         {{0xC000, 4}, {0xC001, 0}, {0xE001, 0}},
         2,
         {{0xC000, 1}},
         9,
         {4, 6, 8}},
        {"C001 reloads at the next clock",
         {{0xC000, 5}, {0xC001, 0}, {0xE001, 0}},
         2,
         {{0xC001, 0}},
         20,
         {7, 13, 19}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Load(4, 2, 1), 0);
        SCOPED_TRACE(c.What);
        for (const auto& w : c.Arm) Write(w.first, w.second);
        std::vector<int> raised;
        for (int frame = 0; frame < 2; ++frame)
            for (int i = 1; i <= 262; ++i) {
                const int line = (243 + i) % 262;
                if (frame == 0 && line == c.ChangeAtLine)
                    for (const auto& w : c.Change) Write(w.first, w.second);
                if (Line(line) && frame * 1000 + line < c.Until) raised.push_back(frame * 1000 + line);
            }
        EXPECT_EQ(raised, c.Raised);
    }
}

TEST_F(BoardTest, Mapper4CountsNothingWithRenderingOff) {
    ASSERT_EQ(Load(4, 2, 1), 0);
    NesPpu.PpuMask = 0x06;
    Write(0xC000, 2);
    Write(0xC001, 0);
    Write(0xE001, 0);
    for (int line = 0; line < 262; ++line) EXPECT_EQ(Line(line), 0);
    NesPpu.PpuMask = 0x08; // background alone counts
    EXPECT_EQ(Line(0), 0); // the reload waits for the first clock
    EXPECT_EQ(Line(1) + Line(2), 1);

    ASSERT_EQ(Load(100, 2, 1), 0); // 100 counts whatever the mask, with the same reload
    NesPpu.PpuMask = 0;
    Write(0xC000, 1);
    Write(0xC001, 0);
    Write(0xE001, 0);
    std::vector<int> raised;
    for (int line = 0; line < 7; ++line)
        if (Line(line)) raised.push_back(line);
    EXPECT_EQ(raised, (std::vector<int>{1, 3, 5}));
}

// A board wired for four screens shows the four nametable pages A B C D and ignores its
// mirroring register; without the flag the register chooses vertical or horizontal.
TEST_F(BoardTest, ScanLineBoardsWithFourScreensIgnoreTheirMirroringRegister) {
    const std::vector<int> FourScreens = {0, 1, 2, 3};
    for (int mapper : {4, 100, 115}) {
        SCOPED_TRACE(mapper);
        ASSERT_EQ(Load(mapper, 8, 16, true, true), 0);
        EXPECT_EQ(Nametables(), FourScreens);
        Write(0xA000, 1);
        EXPECT_EQ(Nametables(), FourScreens);
        Write(0xA000, 0);
        EXPECT_EQ(Nametables(), FourScreens);
        NesResetBanks();
        EXPECT_EQ(Nametables(), FourScreens);

        ASSERT_EQ(Load(mapper, 8, 16, true, false), 0);
        EXPECT_EQ(Nametables(), Horizontal);
        Write(0xA000, 0);
        EXPECT_EQ(Nametables(), Vertical);
    }
}

TEST_F(BoardTest, Mapper115OuterRegisterAndCounter) {
    ASSERT_EQ(Load(115, 16, 16), 0);
    EXPECT_TRUE(NesMachine.SramWritesToMapper);
    Write(0x8000, 6);
    Write(0x8001, 2);
    EXPECT_EQ(PrgAt(0x8000), 2);
    Write(0x6000, 0xA1); // 32 KB mode from 16 KB bank 1
    EXPECT_EQ(PrgAt(0x8000), 2);
    EXPECT_EQ(PrgAt(0xE000), 5);
    Write(0x6000, 0x83); // 16 KB bank 3 twice
    EXPECT_EQ(PrgAt(0x8000), 6);
    EXPECT_EQ(PrgAt(0xC000), 6);
    Write(0x6000, 0x00); // back: the saved 8000 / A000 and the last 16 KB
    EXPECT_EQ(PrgAt(0x8000), 2);
    EXPECT_EQ(PrgAt(0xC000), 30);
    Write(0x6001, 1); // offsets for later writes
    Write(0x8001, 2);
    EXPECT_EQ(PrgAt(0x8000), 18);
    Write(0xD000, 2); // C000 repeated at D000: counter and latch
    Write(0xF000, 0); // E000 repeated at F000: off, no reload
    EXPECT_EQ(NesBanks.MapperIrqCounter, 2);
    Write(0xE001, 0);
    EXPECT_EQ(Line(0) + Line(1), 1);
}

TEST_F(BoardTest, Mapper64ProgramModeAndExtraPages) {
    ASSERT_EQ(Load(64, 8, 16), 0);
    for (uint16_t a : {0x8000, 0xA000, 0xC000, 0xE000}) EXPECT_EQ(PrgAt(a), 15);
    Write(0x8000, 6);
    Write(0x8001, 1);
    Write(0x8000, 7);
    Write(0x8001, 2);
    Write(0x8000, 15);
    Write(0x8001, 3);
    EXPECT_EQ(PrgAt(0x8000), 1);
    EXPECT_EQ(PrgAt(0xA000), 2);
    EXPECT_EQ(PrgAt(0xC000), 3);
    Write(0x8000, 0x40);
    EXPECT_EQ(PrgAt(0x8000), 3);
    EXPECT_EQ(PrgAt(0xA000), 1);
    EXPECT_EQ(PrgAt(0xC000), 2);
    Write(0x8000, 9);
    Write(0x8001, 77);
    EXPECT_EQ(ChrAt(3), 77);
}

// ---------------------------------------------------------------- pattern latch

TEST_F(BoardTest, PatternLatchBoardsFollowTheFetchedTiles) {
    ASSERT_EQ(Load(9, 8, 16), 0);
    EXPECT_EQ(PrgAt(0xA000), 13);
    Write(0xD000, 3); // FD bank: latch is FE, not shown yet
    Write(0xE000, 5);
    EXPECT_EQ(ChrAt(4), 20);
    NesMachine.PpuLatchHook(0x0FD8); // tile FD of either table switches the upper half
    EXPECT_EQ(ChrAt(4), 12);
    NesMachine.PpuLatchHook(0x1FE0);
    EXPECT_EQ(ChrAt(4), 20);
    NesMachine.PpuLatchHook(0x1FC0);
    EXPECT_EQ(ChrAt(4), 20);
    Write(0xB000, 7);
    EXPECT_EQ(ChrAt(0), 28);

    ASSERT_EQ(Load(10, 8, 16), 0);
    Write(0xB000, 1);
    Write(0xC000, 2);
    Write(0xD000, 3);
    Write(0xE000, 4);
    EXPECT_EQ(ChrAt(0), 8);
    EXPECT_EQ(ChrAt(4), 16);
    NesMachine.PpuLatchHook(0x0FD0); // only the lower half's latch
    EXPECT_EQ(ChrAt(0), 4);
    EXPECT_EQ(ChrAt(4), 16);
    NesMachine.PpuLatchHook(0x1FD0);
    EXPECT_EQ(ChrAt(4), 12);
    Write(0xA000, 2);
    EXPECT_EQ(PrgAt(0x8000), 4);
}

// ---------------------------------------------------------------- extended board

TEST_F(BoardTest, Mapper5BanksSetsAndRegisters) {
    ASSERT_EQ(Load(5, 8, 16), 0);
    Write(0x5114, 0x83);
    Write(0x5117, 0x8A);
    EXPECT_EQ(PrgAt(0x8000), 3);
    EXPECT_EQ(PrgAt(0xE000), 10);
    Write(0x5100, 0); // 32 KB mode
    Write(0x5114, 1); // not this mode's register
    EXPECT_EQ(PrgAt(0x8000), 3);
    Write(0x5117, 5);
    EXPECT_EQ(PrgAt(0x8000), 4);
    EXPECT_EQ(PrgAt(0xE000), 7);

    Write(0x5101, 3);  // 1 KB pattern units
    Write(0x5122, 9);  // set A page 2, shown at once
    Write(0x512A, 40); // set B page 2 and 6
    EXPECT_EQ(ChrAt(2), 9);
    NesMachine.PpuBackgroundHook(20);
    EXPECT_EQ(ChrAt(2), 40);
    EXPECT_EQ(ChrAt(6), 40);
    NesMachine.PpuSpriteHook(20);
    EXPECT_EQ(ChrAt(2), 9);

    Write(0x5105, 0xE4); // 0, 1, 2, 3
    EXPECT_EQ(Nametables(), (std::vector<int>{0, 1, 2, 3}));
    Write(0x5205, 200);
    Write(0x5206, 100);
    EXPECT_EQ(NesReadByte(0x5205), 20000 & 0xFF);
    EXPECT_EQ(NesReadByte(0x5206), 20000 >> 8);
    Write(0x5C10, 0x77);
    EXPECT_EQ(NesReadByte(0x5C10), 0x77);

    Write(0x5203, 30);
    Write(0x5204, 0x80);
    EXPECT_EQ(Line(29), 0);
    EXPECT_EQ(NesReadByte(0x5204), 0x7F);
    EXPECT_EQ(Line(30), 1);
    EXPECT_EQ(NesReadByte(0x5204), 0xFF);
    EXPECT_EQ(Line(31), 0);
    EXPECT_EQ(NesReadByte(0x5204), 0x7F);
}

// ---------------------------------------------------------------- nibble registers

TEST_F(BoardTest, NibbleBoardsBuildPatternBanksFromHalves) {
    struct Case {
        int Mapper;
        uint16_t Low, High; // addresses of page 3's low and high nibble
    };
    for (const Case& c : {Case{21, 0xC080, 0xC0C0}, Case{21, 0xC004, 0xC006}, Case{23, 0xC002, 0xC003},
                          Case{23, 0xC008, 0xC00C}, Case{25, 0xC001, 0xC003}, Case{25, 0xC004, 0xC00C}}) {
        ASSERT_EQ(Load(c.Mapper, 8, 32), 0);
        SCOPED_TRACE(c.Mapper);
        Write(c.Low, 0x0B);
        Write(c.High, 0x02);
        EXPECT_EQ(ChrAt(3), 0x2B);
        EXPECT_EQ(ChrAt(2), 2); // the even page untouched
    }
    ASSERT_EQ(Load(25, 8, 32), 0);
    Write(0x8000, 3);
    Write(0xA000, 4);
    EXPECT_EQ(PrgAt(0x8000), 3);
    EXPECT_EQ(PrgAt(0xA000), 4);
    EXPECT_EQ(PrgAt(0xC000), 14);
    Write(0x9004, 2); // swap
    EXPECT_EQ(PrgAt(0x8000), 14);
    EXPECT_EQ(PrgAt(0xC000), 3);
    Write(0x9000, 3);
    EXPECT_EQ(Nametables(), SingleB);

    ASSERT_EQ(Load(22, 8, 32), 0); // the same halves, with the bank number's low bit dropped
    Write(0xD001, 0x06);
    Write(0xD003, 0x0C);
    EXPECT_EQ(ChrAt(5), 0x63);
    Write(0xD000, 0x05);
    Write(0xD002, 0x01);
    EXPECT_EQ(ChrAt(4), 0x0A);
}

// Each wiring's swap (registers 2 and 3 of 9000) and mirroring (register 0) addresses; other
// addresses of 9000 change neither.
TEST_F(BoardTest, NibbleBoardsDecodeSwapAndMirroringInEveryWiring) {
    struct Case {
        int Mapper;
        std::vector<uint16_t> Swap, Neither;
    };
    const Case cases[] = {
        {21, {0x9004, 0x9006, 0x9080, 0x90C0}, {0x9002, 0x9040, 0x9044}},
        {23, {0x9002, 0x9003, 0x9008, 0x900C}, {0x9001, 0x9004, 0x9005}},
        {25, {0x9001, 0x9003, 0x9004, 0x900C}, {0x9002, 0x9008, 0x9009}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mapper);
        for (uint16_t a : c.Swap) {
            ASSERT_EQ(Load(c.Mapper, 8, 8), 0);
            Write(0x8000, 3);
            Write(a, 2);
            EXPECT_EQ(PrgAt(0x8000), 14) << std::hex << a;
            EXPECT_EQ(PrgAt(0xC000), 3) << std::hex << a;
            EXPECT_EQ(Nametables(), Vertical) << std::hex << a;
        }
        for (uint16_t a : c.Neither) {
            ASSERT_EQ(Load(c.Mapper, 8, 8), 0);
            Write(0x8000, 3);
            Write(a, 3);
            EXPECT_EQ(PrgAt(0x8000), 3) << std::hex << a;
            EXPECT_EQ(Nametables(), Vertical) << std::hex << a;
        }
        ASSERT_EQ(Load(c.Mapper, 8, 8), 0);
        Write(0x9000, 3);
        EXPECT_EQ(Nametables(), SingleB);
        EXPECT_EQ(PrgAt(0xC000), 14);
    }
}

// Board 25's acknowledge (F003, or F00C in its other wiring) withdraws the raised IRQ and
// restores the enable control bit 0 asked for.
TEST_F(BoardTest, Mapper25AcknowledgeInBothWirings) {
    for (const uint16_t ack : {0xF003, 0xF00C}) {
        SCOPED_TRACE(ack);
        ASSERT_EQ(Load(25, 8, 8), 0);
        Write(0xF000, 0x0F);
        Write(0xF002, 0x0F); // latch FF: every line
        Write(0xF001, 0x03); // on, and on again after an acknowledge
        ASSERT_EQ(Line(0), 1);
        NesMachine.PendingInterrupts |= NesIrqLine; // as the frame loop raises it
        Write(0xF001, 0x01);                        // off: control withdraws it
        EXPECT_EQ(NesMachine.PendingInterrupts & NesIrqLine, 0);
        EXPECT_EQ(Line(1), 0);
        NesMachine.PendingInterrupts |= NesIrqLine;
        Write(ack, 0); // withdrawn, and back on from control bit 0
        EXPECT_EQ(NesMachine.PendingInterrupts & NesIrqLine, 0);
        EXPECT_EQ(Line(2), 1);
    }
}

// The counter reloads from the latch as it wraps, so the IRQ repeats every 256 - latch lines.
TEST_F(BoardTest, NibbleBoardCountersRepeatFromTheLatch) {
    ASSERT_EQ(Load(25, 8, 8), 0);
    Write(0xF000, 0x0D);
    Write(0xF002, 0x0F); // latch FD
    Write(0xF001, 0x02);
    std::vector<int> raised;
    for (int line = 0; line < 9; ++line)
        if (Line(line)) raised.push_back(line);
    EXPECT_EQ(raised, (std::vector<int>{2, 5, 8}));

    ASSERT_EQ(Load(23, 8, 8), 0);
    Write(0xF000, 0x0E);
    Write(0xF004, 0x0F); // latch FE
    Write(0xF002, 0x03); // enable, re-enable flag
    NesPpu.PpuMask = 0;
    EXPECT_EQ(Line(0) + Line(1) + Line(2), 0);
    NesPpu.PpuMask = 0x10;
    EXPECT_EQ(Line(0), 0);
    EXPECT_EQ(Line(1), 1);
    Write(0xF002, 0x01); // acknowledge: off
    EXPECT_EQ(Line(2) + Line(3) + Line(4), 0);
    Write(0xF003, 0); // back on from the re-enable flag
    EXPECT_EQ(Line(5) + Line(6), 1);
}

// Board 21 has the IRQ of board 23 (latch nibbles, control, acknowledge, a line counter that
// wraps into the latch) at the registers of either of its wirings.
TEST_F(BoardTest, Mapper21CountsLinesInBothWirings) {
    struct Wiring {
        uint16_t Low, High, Control, Acknowledge;
    };
    for (const Wiring& w : {Wiring{0xF000, 0xF002, 0xF004, 0xF006}, Wiring{0xF000, 0xF040, 0xF080, 0xF0C0}}) {
        ASSERT_EQ(Load(21, 8, 8), 0);
        SCOPED_TRACE(w.High);
        Write(w.Low, 0x0D);
        Write(w.High, 0x0F);    // latch FD
        Write(w.Control, 0x03); // on, and on again after an acknowledge
        std::vector<int> raised;
        for (int line = 0; line < 9; ++line)
            if (Line(line)) raised.push_back(line);
        EXPECT_EQ(raised, (std::vector<int>{2, 5, 8}));
        Write(w.Control, 0x01); // off
        EXPECT_EQ(Line(9) + Line(10) + Line(11) + Line(12), 0);
        Write(w.Acknowledge, 0); // back on from control bit 0
        EXPECT_EQ(Line(13) + Line(14), 0);
        EXPECT_EQ(Line(15), 1);
    }
}

// ---------------------------------------------------------------- counters

TEST_F(BoardTest, CycleCounters) {
    ASSERT_EQ(Load(16, 8, 16), 0);
    Write(0x600B, 0x10); // 6000-7FFF reach the board
    Write(0x800C, 0x00);
    Write(0x800A, 1);
    EXPECT_EQ(NesMachine.MapperCycleHook(16), 0);
    EXPECT_EQ(NesMachine.MapperCycleHook(1), 1);
    EXPECT_EQ(NesMachine.MapperCycleHook(100), 0); // once only
    Write(0x6008, 3);
    EXPECT_EQ(PrgAt(0x8000), 6);

    // 18 raises its IRQ as the real board does: reload, acknowledge, enable, count down.
    ASSERT_EQ(Load(18, 8, 16), 0);
    Write(0xE000, 0x0);
    Write(0xE001, 0x1); // reload 0x0010
    Write(0xF000, 0);
    Write(0xF001, 1);
    EXPECT_EQ(NesMachine.MapperCycleHook(8), 0);
    EXPECT_EQ(NesMachine.MapperCycleHook(8), 1);
    Write(0xF001, 0);
    EXPECT_EQ(NesMachine.MapperCycleHook(100), 0);
    Write(0x8002, 0x5);
    Write(0x8003, 0x0);
    EXPECT_EQ(PrgAt(0xA000), 5);
    Write(0xD002, 0x3);
    Write(0xD003, 0x2);
    EXPECT_EQ(ChrAt(7), 0x23);
    Write(0xF002, 2);
    EXPECT_EQ(Nametables(), SingleA);

    ASSERT_EQ(Load(19, 8, 16), 0);
    Write(0x5000, 0xF0);
    Write(0x5800, 0xFF); // bit 15 set: counting, 15 cycles to go
    EXPECT_EQ(NesMachine.MapperCycleHook(14), 0);
    EXPECT_EQ(NesReadByte(0x5000), 0xFE);
    EXPECT_EQ(NesMachine.MapperCycleHook(7), 1);
    EXPECT_EQ(NesReadByte(0x5000), 0xFF);
    EXPECT_EQ(NesMachine.MapperCycleHook(7), 0);

    ASSERT_EQ(Load(82, 8, 16), 0);
    Write(0x7EFE, 20);
    Write(0x7EFF, 0);
    Write(0x7EFD, 2);
    EXPECT_EQ(NesMachine.MapperCycleHook(20), 0);
    EXPECT_EQ(NesMachine.MapperCycleHook(1), 1);
    Write(0x7EFA, 3 << 2);
    EXPECT_EQ(PrgAt(0x8000), 3);
    Write(0x6000, 0x55); // the battery RAM takes no writes
    EXPECT_EQ(NesReadByte(0x6000), 0);
    Write(0x5000, 0x66); // 4018-5FFF is plain memory
    EXPECT_EQ(NesReadByte(0x5000), 0x66);
}

TEST_F(BoardTest, LineCounters) {
    struct Case {
        int Mapper;
        std::vector<std::pair<uint16_t, uint8_t>> Arm;
        int FirstLine; // the line hook call (from 0) that raises the IRQ
    };
    const Case cases[] = {
        {6, {{0x4502, 0xFD}, {0x4503, 0xFF}}, 1},  // counts up to 0xFFFF
        {17, {{0x4502, 0xA9}, {0x4503, 0xFE}}, 2}, // (0xFFFF - 0xFEA9) / 114 = 3 lines
        {33, {{0xC000, 0xFE}, {0xC002, 0}}, 1},
        {65, {{0x9005, 0}, {0x9006, 200}, {0x9003, 0x80}}, 1},
        {67, {{0xC000, 0}, {0xC000, 200}, {0xD000, 0x10}}, 1},
        {69, {{0x8000, 14}, {0xA000, 100}, {0x8000, 13}, {0xA000, 1}}, 0},
        {73, {{0xD000, 2}, {0xC000, 0}}, 1},
        {85, {{0xE008, 0xFE}, {0xF000, 2}}, 0},
        {90, {{0xC001, 1}, {0xC005, 3}, {0xC003, 0}}, 2},
        {91, {{0x7007, 0}}, 7},
        {24, {{0xF000, 0xFE}, {0xF001, 2}}, 1},
        {26, {{0xF000, 0xFE}, {0xF002, 2}}, 1}, // 26 has the address lines crossed
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Load(c.Mapper, 8, 16), 0);
        SCOPED_TRACE(c.Mapper);
        for (const auto& w : c.Arm) Write(w.first, w.second);
        int first = -1;
        for (int line = 0; line < 20 && first < 0; ++line)
            if (Line(line)) first = line;
        EXPECT_EQ(first, c.FirstLine);
    }
}

// ---------------------------------------------------------------- copier, sound and others

TEST_F(BoardTest, NametablesFromPatternRom) {
    ASSERT_EQ(Load(17, 8, 16), 0);
    Write(0x4519, 9);
    EXPECT_EQ(NtAt(1), -1);
    EXPECT_EQ(*NesPpuByte(0x2400), 9);
    EXPECT_EQ(NesNametableRom, 0x02);
    Write(0x42FF, 0x10); // back on nametable RAM
    EXPECT_EQ(Nametables(), Horizontal);
    EXPECT_EQ(NesNametableRom, 0);

    ASSERT_EQ(Load(68, 8, 32), 0);
    Write(0xC000, 3); // register 0 = 0x83 & 255
    Write(0xD000, 4);
    Write(0xE000, 0x11); // pattern ROM, horizontal arrangement
    EXPECT_EQ(*NesPpuByte(0x2000), 0x83);
    EXPECT_EQ(*NesPpuByte(0x2800), 0x84);
    Write(0xE000, 0x13); // same bit 4: stored only
    EXPECT_EQ(*NesPpuByte(0x2000), 0x83);
    Write(0xE000, 0x01);
    EXPECT_EQ(Nametables(), Horizontal);

    ASSERT_EQ(Load(19, 8, 16), 0);
    Write(0xC800, 0x05); // nametable 1 from pattern ROM page 5
    Write(0xD000, 0xE1); // nametable 2 on RAM page B
    EXPECT_EQ(*NesPpuByte(0x2400), 5);
    EXPECT_EQ(NtAt(2), 1);
    Write(0xE800, 0xC0); // both pattern halves may show nametable RAM
    Write(0x8800, 0xE1);
    EXPECT_EQ(NesMachine.PpuPageTable[1] + 0x400, uintptr_t(Ppu.data()) + 0x2400);
}

TEST_F(BoardTest, Mapper19KeepsItsRamAsBatteryMemory) {
    ASSERT_EQ(Load(19, 8, 16), 0);
    ASSERT_EQ(NesBoardBattery, Apu.N106Ram);
    EXPECT_EQ(NesBoardBatterySize, 128u);
    Write(0xF800, 0x80 | 0x10); // address 0x10, auto-increment
    Write(0x4800, 0xAB);
    Write(0x4800, 0xCD);
    EXPECT_EQ(Apu.N106Ram[0x10], 0xAB);
    EXPECT_EQ(Apu.N106Ram[0x11], 0xCD);
    Write(0xF800, 0x10);
    EXPECT_EQ(NesReadByte(0x4800), 0xAB);
    EXPECT_EQ(NesReadByte(0x4800), 0xAB); // no auto-increment
    NesResetBanks();                      // a reset keeps the RAM
    EXPECT_EQ(Apu.N106Ram[0x11], 0xCD);
    ASSERT_EQ(Load(19, 8, 16), 0); // a new image starts cleared
    EXPECT_EQ(Apu.N106Ram[0x11], 0);
    ASSERT_EQ(Load(4, 2, 1), 0);
    EXPECT_EQ(NesBoardBattery, nullptr);
}

// The boards' sound registers reach the sound unit's chips (26 with its address lines crossed).
TEST_F(BoardTest, SoundRegistersReachTheSoundUnit) {
    ASSERT_EQ(Load(5, 2, 1), 0);
    Write(0x5002, 0x5A);
    EXPECT_EQ(Apu.Mmc5Registers[2], 0x5A);
    ASSERT_EQ(Load(24, 8, 8), 0);
    Write(0xA001, 0x33);
    EXPECT_EQ(Apu.Vrc6Registers[1][1], 0x33);
    ASSERT_EQ(Load(26, 8, 8), 0);
    Write(0xA001, 0x44); // 26's A001 is 24's A002
    EXPECT_EQ(Apu.Vrc6Registers[1][2], 0x44);
    ASSERT_EQ(Load(69, 8, 8), 0);
    Write(0xC000, 9);
    Write(0xE000, 0x0C);
    EXPECT_EQ(Apu.Sunsoft5BRegisters[9], 0x0C);
}

TEST_F(BoardTest, Mapper85PatternRamPages) {
    ASSERT_EQ(Load(85, 8, 0), 0);
    EXPECT_TRUE(NesMachine.ChrWritable);
    Write(0xB010, 5); // page 3 onto 1 KB bank 5 of pattern RAM
    EXPECT_EQ(NesMachine.PpuPageTable[3] + 0x0C00, uintptr_t(Ppu.data()) + 0x1400);
    Write(0x8010, 3);
    EXPECT_EQ(PrgAt(0xA000), 3);
}

TEST_F(BoardTest, Mapper230ResetFlipsBetweenFirstGameAndMenu) {
    ASSERT_EQ(Load(230, 16, 0), 0); // power-on: the first game
    Write(0x8000, 3);
    for (int i = 0; i < 5; ++i) Write(0x8000, 3); // stays there however often it switches
    EXPECT_EQ(PrgAt(0x8000), 6);
    EXPECT_EQ(PrgAt(0xC000), 14);
    NesResetBanks(); // the reset button: the menu's banking
    Write(0x8000, 0x22);
    EXPECT_EQ(PrgAt(0x8000), 20);
    EXPECT_EQ(PrgAt(0xC000), 20);
    EXPECT_EQ(Nametables(), Horizontal);
    NesResetBanks();
    Write(0x8000, 1);
    EXPECT_EQ(PrgAt(0x8000), 2);
}

TEST_F(BoardTest, Mapper15Modes) {
    ASSERT_EQ(Load(15, 16, 0), 0);
    EXPECT_EQ(PrgAt(0xE000), 3);
    Write(0x8000, 0x42);
    EXPECT_EQ((std::vector<int>{PrgAt(0x8000), PrgAt(0xA000), PrgAt(0xC000), PrgAt(0xE000)}),
              (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(Nametables(), Horizontal);
    Write(0x8002, 0x83); // one 8 KB bank everywhere
    for (uint16_t a : {0x8000, 0xA000, 0xC000, 0xE000}) EXPECT_EQ(PrgAt(a), 7);
    Write(0x8001, 0x82);
    EXPECT_EQ(PrgAt(0xC000), 5);
    EXPECT_EQ(PrgAt(0xE000), 4);
}

// ---------------------------------------------------------------- whole machine

// An image whose every 8 KB bank holds the same program: it marks RAM, turns rendering on and
// then writes an increasing value to registers all over the board's range for ever, so it keeps
// running however the board banks. Interrupts return at once.
std::vector<uint8_t> RunningImage(int mapper) {
    const int prg16 = 8, chr8 = 4;
    std::vector<uint8_t> image(16 + prg16 * 0x4000 + chr8 * 0x2000, 0);
    const uint8_t header[16] = {'N',
                                'E',
                                'S',
                                0x1A,
                                uint8_t(prg16),
                                uint8_t(chr8),
                                uint8_t((mapper & 15) << 4),
                                uint8_t(mapper & 0xF0)};
    std::memcpy(image.data(), header, 16);
    const uint8_t code[] = {
        0x40,                                                                   // E000: RTI
        0xA9, 0x42, 0x85, 0x11,                                                 // E001: LDA #$42, STA $11
        0xA9, 0x1E, 0x8D, 0x01, 0x20,                                           // LDA #$1E, STA $2001
        0x58,                                                                   // CLI
        0xE8,                                                                   // loop: INX
        0xE6, 0x10,                                                             // INC $10
        0x8E, 0x00, 0x80, 0x8E, 0x01, 0x80, 0x8E, 0x00, 0xA0, 0x8E, 0x01, 0xC0, // STX 8000 8001 A000 C001
        0x8E, 0x01, 0xE0, 0x8E, 0x03, 0xF0, 0x8E, 0x00, 0x51,                   // STX E001 F003 5100
        0x4C, 0x0B, 0xE0,                                                       // JMP loop
    };
    for (int bank = 0; bank < prg16 * 2; ++bank) {
        uint8_t* b = image.data() + 16 + bank * 0x2000;
        std::memcpy(b, code, sizeof code);
        const uint8_t vectors[6] = {0x00, 0xE0, 0x01, 0xE0, 0x00, 0xE0};
        std::memcpy(b + 0x1FFA, vectors, 6);
    }
    return image;
}

TEST(BoardRun, EveryCatalogueNumberLoadsAndRuns) {
    const std::string dir = MakeTempDir("boards_run");
    // Mapper 19's 128 bytes without the battery flag are kept in their own file: one from an
    // earlier run is loaded and written back.
    std::vector<uint8_t> ram(128);
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(i * 3 + 1);
    std::filesystem::create_directories(dir + "/fcsave");
    WriteBytes(dir + "/fcsave/m19.nmc", ram);
    for (int n : Catalogue) {
        const std::string path = dir + "/m" + std::to_string(n) + ".nes";
        WriteBytes(path, RunningImage(n));
        std::string out;
        const int status =
            RunHeadless("--start-dir " + Quote(dir) + " " + Quote(path) + " --frames 20 --peek 0011", &out);
        EXPECT_EQ(status, 0) << "mapper " << n << ": " << out;
        EXPECT_EQ(out, "42\n") << "mapper " << n;
    }
    EXPECT_EQ(ReadBytes(dir + "/fcsave/m19.nmc"), ram);
    EXPECT_FALSE(std::filesystem::exists(dir + "/fcsave/m4.sav")); // no battery, no file
}

// Board 19's RAM plays its wave channels whether or not the image has the battery flag; the
// flag only chooses the battery file: the 8 KB at 6000 as ".sav", else the 128 bytes as ".nmc".
TEST(BoardRun, Mapper19SoundsWithAndWithoutTheBatteryFlag) {
    const std::string dir = MakeTempDir("boards_m19_sound");
    Settings.NesSaveDir.clear();    // battery files beside the images
    NesMachine = NesMachineState{}; // let go of the memories the fixture tests lent the machine
    for (bool battery : {false, true}) {
        SCOPED_TRACE(battery ? "battery flag" : "no battery flag");
        std::vector<uint8_t> image = RunningImage(19);
        if (battery) image[6] |= 2;
        const std::string path = dir + (battery ? "/with.nes" : "/without.nes");
        WriteBytes(path, image);
        ASSERT_TRUE(NesLoadRom(path.c_str()));
        EXPECT_EQ(NesBatteryPath(), dir + (battery ? "/with.sav" : "/without.nmc"));
        // Channel 7 (slot 15), the one a channel count of 1 plays: a frequency, a 32-sample
        // wave, level 15.
        NesWriteByte(0xF800, 0x80 | 0x78);
        for (uint8_t v : {0x00, 0x00, 0x40, 0x00, 0xE0, 0x00, 0x00, 0x0F}) NesWriteByte(0x4800, v);
        EXPECT_TRUE(Apu.ChannelOn[ApuSlotWave + 7]);
        EXPECT_EQ(Apu.Level[ApuSlotWave + 7], 240);
        EXPECT_GT(Apu.Step[ApuSlotWave + 7], 0u);
        NesUnloadRom();
    }
}

// Loading an image starts the PPU afresh: no sprite of the image before shows in the next one
// (a reset keeps the sprite memory, as the console does).
TEST(BoardRun, ALoadClearsTheSpriteMemoryOfThePreviousImage) {
    const std::string dir = MakeTempDir("boards_reload");
    Settings.NesSaveDir.clear();
    NesMachine = NesMachineState{};
    const std::string path = dir + "/m0.nes";
    WriteBytes(path, RunningImage(0));
    ASSERT_TRUE(NesLoadRom(path.c_str()));
    NesWriteByte(0x2003, 0);
    for (int i = 0; i < 256; ++i) NesWriteByte(0x2004, 0x5A);
    NesReset();
    EXPECT_EQ(std::count(std::begin(NesPpu.Oam), std::end(NesPpu.Oam), 0x5A), 256);
    ASSERT_TRUE(NesLoadRom(path.c_str()));
    EXPECT_EQ(std::count(std::begin(NesPpu.Oam), std::end(NesPpu.Oam), 0), 256);
    NesUnloadRom();
}

TEST(BoardRun, NumbersOutsideTheCatalogueAreRefused) {
    const std::string dir = MakeTempDir("boards_refused");
    for (int n : {13, 241, 20}) {
        const std::string path = dir + "/m" + std::to_string(n) + ".nes";
        WriteBytes(path, RunningImage(n));
        std::string out;
        const int status =
            RunHeadless("--start-dir " + Quote(dir) + " " + Quote(path) + " --frames 2 2>&1", &out);
        EXPECT_EQ(status, 1) << n;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(out.find("mapper " + std::to_string(n)), std::string::npos) << out;
    }
}

} // namespace

// ---------------------------------------------------------------- test programs

// The scan-line counter programs report through 6000 (0x80 while running, then the result
// code, with their text from 6004). The board counts whole lines while rendering and is clocked
// by nothing else; these programs clock it by toggling A12 through $2006 with rendering off, so
// each fails at its first case that needs such a clock (named with the program's own text); a
// change of the counter model shows up as a changed code.
TEST(BoardPrograms, ScanLineCounterProgramsStopWhereTheLineModelDiffers) {
    struct Program {
        const char* Path;
        const char* Expected; // the status byte as --peek prints it
        const char* Reason;
    };
    const Program programs[] = {
        {"nes/mmc3_test/1-clocking.nes", "03", "#3 'should decrement when A12 is toggled via PPUADDR'"},
        {"nes/mmc3_test/2-details.nes", "02",
         "#2 'counter isn't working when reloaded with 255': its 256 clocks come through $2006"},
        {"nes/mmc3_test/3-A12_clocking.nes", "04",
         "#4 'should be clocked when A12 changes to 1 via PPUADDR'"},
        {"nes/mmc3_test/4-scanline_timing.nes", "02",
         "#2 'Scanline 0 IRQ should occur later when $2000=$08': the counter is clocked at a whole "
         "line, wherever the sprites' pattern table puts A12's rise"},
        {"nes/mmc3_test/5-MMC3.nes", "02",
         "#2 'should reload and set IRQ every clock when reload is 0': the clocks come through $2006"},
        {"nes/mmc3_test/6-MMC6.nes", "02",
         "#2 'IRQ should be set when reloading to 0 after clear': the clock comes through $2006"},
        {"nes/mmc3_test_2/rom_singles/1-clocking.nes", "03", "as mmc3_test"},
        {"nes/mmc3_test_2/rom_singles/2-details.nes", "02", "as mmc3_test"},
        {"nes/mmc3_test_2/rom_singles/3-A12_clocking.nes", "04", "as mmc3_test"},
        {"nes/mmc3_test_2/rom_singles/4-scanline_timing.nes", "02", "as mmc3_test"},
        {"nes/mmc3_test_2/rom_singles/5-MMC3.nes", "02", "as mmc3_test"},
        {"nes/mmc3_test_2/rom_singles/6-MMC3_alt.nes", "02",
         "#2 'IRQ shouldn't be set when reloading to 0 due to counter naturally reaching 0 "
         "previously': the clocks come through $2006, and this board raises it (the later chip's rule)"},
    };
    const std::string dir = MakeTempDir("boards_programs");
    for (const Program& p : programs) {
        const std::string path = TestRom(p.Path);
        if (path.empty()) GTEST_SKIP() << "test programs not present";
        std::string out;
        EXPECT_EQ(RunHeadless("--start-dir " + Quote(dir) + " " + Quote(path) +
                                  " --frames 300 --no-draw --peek 6000",
                              &out),
                  0);
        EXPECT_EQ(out, std::string(p.Expected) + "\n") << p.Path << ": expected " << p.Reason;
    }
}

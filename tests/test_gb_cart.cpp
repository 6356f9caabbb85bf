// Cartridges: image checks, the bank controllers' switch rules, the registers some of them
// show at A000-BFFF, battery and clock files, and the clock's tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "gb_fixture.h"

namespace {

using gbtest::BankAt;
using gbtest::ImageSpec;
using gbtest::LoadImage;
using gbtest::MakeImage;
using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

class CartTest : public ::testing::Test {
  protected:
    void TearDown() override { GbUnloadRom(); }
    void Apply(const Writes& writes) {
        for (const auto& w : writes) GbWriteByte(w.first, w.second);
    }
};

// ---------------------------------------------------------------- image checks

struct Refusal {
    const char* Name;
    std::vector<uint8_t> Image;
    const char* Reason;
};

std::vector<uint8_t> Truncated(std::vector<uint8_t> image, size_t size) {
    image.resize(size);
    return image;
}

std::vector<uint8_t> WithType(uint8_t type, int banks = 2) {
    ImageSpec s;
    s.Type = type;
    s.Banks = banks;
    s.RamByte = 3;
    return MakeImage(s);
}

TEST_F(CartTest, BadImagesAreRefusedWithAReason) {
    ImageSpec wrongCount;
    wrongCount.Banks = 4;
    wrongCount.SizeByte = 0;
    ImageSpec short72;
    short72.Banks = 64;
    short72.SizeByte = 0x52;
    std::vector<uint8_t> garbage(0x8000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 7919 >> 3);
    const Refusal cases[] = {
        {"empty", {}, "the file is empty"},
        {"tiny", Truncated(WithType(0x00), 100), "shorter than one 16 KB bank (100 bytes)"},
        {"short later bank", Truncated(WithType(0x00, 4), 0x8000 + 5),
         "the file ends inside bank 2 (5 of 16384"},
        {"count", MakeImage(wrongCount), "the header says 2 banks, the file has 4"},
        {"72 banks", MakeImage(short72), "the header says 72 banks, the file has 64"},
        {"garbage", garbage, "the header says"},
        {"MBC4 15", WithType(0x15), "0x15 (MBC4) is not supported"},
        {"MBC4 16", WithType(0x16), "0x16 (MBC4) is not supported"},
        {"MBC4 17", WithType(0x17), "0x17 (MBC4) is not supported"},
        {"unknown", WithType(0x22), "cartridge type 0x22 is not supported"},
        {"unknown FB", WithType(0xFB), "cartridge type 0xFB is not supported"},
    };
    for (const Refusal& c : cases) {
        testing::internal::CaptureStderr();
        const auto l = LoadImage(c.Image, "refuse", 0, "bad.gb");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(l.Ok) << c.Name;
        EXPECT_NE(err.find(c.Reason), std::string::npos) << c.Name << ": " << err;
        EXPECT_EQ(err.find("jyn: " + l.Path + ": "), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(GbMachine.Loaded);
        EXPECT_EQ(GbCart.RomBanks[1], nullptr) << c.Name;
        EXPECT_EQ(GbCart.RamBanks[0], nullptr) << c.Name;
        GbUnloadRom();
        EXPECT_FALSE(std::filesystem::exists(l.Dir + "/saves")) << c.Name;
    }
    ImageSpec ok72;
    ok72.Banks = 72;
    ok72.SizeByte = 0x52;
    ok72.Type = 0x01;
    ASSERT_TRUE(LoadImage(MakeImage(ok72), "72").Ok);
    Apply({{0x4000, 2}, {0x2000, 6}});
    EXPECT_EQ(BankAt(1), 70);
    Apply({{0x4000, 3}, {0x2000, 0x1F}}); // bank 0x7F: beyond the image, the flat area
    EXPECT_EQ(BankAt(1), 0);
}

// A previous save must survive a refused load of the same name.
TEST_F(CartTest, RefusedLoadWritesNothing) {
    const std::string dir = MakeTempDir("refused");
    Settings.GbBatteryDir = dir;
    WriteBytes(dir + "/bad.sav", std::vector<uint8_t>(100, 0xAB));
    WriteBytes(dir + "/bad.gb", Truncated(WithType(0x03, 4), 0x8000 + 1));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GbLoadRom((dir + "/bad.gb").c_str()));
    testing::internal::GetCapturedStderr();
    GbUnloadRom();
    EXPECT_EQ(ReadBytes(dir + "/bad.sav"), std::vector<uint8_t>(100, 0xAB));
}

// ---------------------------------------------------------------- bank switching

struct BankCase {
    const char* Name;
    uint8_t Type;
    int Banks;
    Writes Sequence;
    int Low, High; // banks seen at 0000-3FFF and 4000-7FFF afterwards
};

TEST_F(CartTest, BankSwitchRules) {
    const BankCase cases[] = {
        {"MBC1 reset", 0x01, 64, {}, 0, 1},
        {"MBC1 0 -> 1", 0x01, 64, {{0x2000, 0}}, 0, 1},
        {"MBC1 5 bits", 0x01, 64, {{0x2000, 0x25}}, 0, 5},
        {"MBC1 0x20 -> 0x21", 0x01, 64, {{0x4000, 1}, {0x2000, 0}}, 0, 0x21},
        {"MBC1 0x20 masked", 0x01, 32, {{0x4000, 1}, {0x2000, 0}}, 0, 1},
        {"MBC1 0x40 -> 0x41", 0x01, 128, {{0x2000, 0x00}, {0x4000, 2}}, 0, 0x41},
        {"MBC1 high + low", 0x01, 128, {{0x4000, 3}, {0x2000, 3}}, 0, 0x63},
        {"MBC1 mode 1 keeps ROM", 0x01, 128, {{0x2000, 3}, {0x6000, 1}, {0x4000, 2}}, 0, 3},
        {"MBC1 mode 0 recomputes", 0x01, 128, {{0x2000, 3}, {0x6000, 1}, {0x4000, 2}, {0x6000, 0}}, 0, 0x43},
        {"MBC1 two banks fixed", 0x01, 2, {{0x2000, 3}}, 0, 1},
        {"ROM only", 0x00, 2, {{0x2000, 3}}, 0, 1},
        {"MBC2 bit 8 set", 0x05, 16, {{0x2100, 3}}, 0, 3},
        {"MBC2 bit 8 clear", 0x05, 16, {{0x2100, 3}, {0x2000, 5}}, 0, 3},
        {"MBC2 0 -> 1", 0x05, 16, {{0x3100, 0x30}}, 0, 1},
        {"MBC3 7 bits", 0x11, 128, {{0x2000, 0x85}}, 0, 5},
        {"MBC3 0 -> 1", 0x11, 128, {{0x2000, 0}}, 0, 1},
        {"MBC5 0 -> 1", 0x19, 512, {{0x2000, 0}}, 0, 1},
        {"MBC5 9 bits", 0x19, 512, {{0x2000, 0x34}, {0x3000, 1}}, 0, 0x134},
        {"MBC5 high only", 0x19, 512, {{0x2000, 0x34}, {0x3000, 1}, {0x3000, 0}}, 0, 0x34},
        {"MBC5 mask", 0x19, 64, {{0x2000, 0x45}}, 0, 5},
        {"HuC1", 0xFF, 64, {{0x2000, 0x45}}, 0, 5},
        {"HuC3", 0xFE, 128, {{0x2000, 0xC5}}, 0, 0x45},
        {"camera", 0xFC, 64, {{0x2000, 0x12}}, 0, 0x12},
        {"TAMA5 nibbles", 0xFD, 32, {{0xA001, 0}, {0xA000, 5}, {0xA001, 1}, {0xA000, 1}}, 0, 0x15},
        {"TAMA5 0 ignored", 0xFD, 32, {{0xA001, 0}, {0xA000, 5}, {0xA000, 0}}, 0, 5},
        {"TAMA5 ROM area ignored", 0xFD, 32, {{0x2000, 5}}, 0, 1},
    };
    for (const BankCase& c : cases) {
        ImageSpec s;
        s.Type = c.Type;
        s.Banks = c.Banks;
        ASSERT_TRUE(LoadImage(MakeImage(s), "banks").Ok) << c.Name;
        Apply(c.Sequence);
        EXPECT_EQ(BankAt(0), c.Low) << c.Name;
        EXPECT_EQ(BankAt(1), c.High) << c.Name;
        GbUnloadRom();
    }
}

TEST_F(CartTest, MultiGameMbc1) {
    ImageSpec s;
    s.Type = 0x01;
    s.Banks = 64;
    std::vector<uint8_t> image = MakeImage(s);
    for (int game : {0x10, 0x20, 0x30}) {
        gbtest::WriteHeader(image.data() + game * 0x4000, 0x01, 0x05, 0, 0, 0);
        image[size_t(game) * 0x4000 + 0x134] = uint8_t('A' + game / 0x10);
    }
    ASSERT_TRUE(LoadImage(image, "multi").Ok);
    EXPECT_EQ(GbCart.MbcKind, GbMbcKindMbc1Multi);
    Apply({{0x4000, 1}});
    EXPECT_EQ(BankAt(0), 0x10);
    EXPECT_EQ(BankAt(1), 0x11);
    Apply({{0x2000, 2}});
    EXPECT_EQ(BankAt(1), 0x12);
    Apply({{0x4000, 2}, {0x2000, 0x15}}); // four bits of the low register
    EXPECT_EQ(BankAt(0), 0x20);
    EXPECT_EQ(BankAt(1), 0x25);
    GbUnloadRom();
    // The same image with equal titles is a plain MBC1 cartridge.
    for (int game : {0x10, 0x20, 0x30}) image[size_t(game) * 0x4000 + 0x134] = 0;
    ASSERT_TRUE(LoadImage(image, "multi-plain").Ok);
    EXPECT_EQ(GbCart.MbcKind, GbMbcKindMbc1);
}

TEST_F(CartTest, Mmm01MenuThenLockedGame) {
    ImageSpec s;
    s.Type = 0x01; // bank 0's own header is a game's
    s.Banks = 64;
    std::vector<uint8_t> image = MakeImage(s);
    gbtest::WriteHeader(image.data() + 62 * 0x4000, 0x0B, 0x05, 0, 0, 0); // the menu's header
    gbtest::WriteHeader(image.data() + 8 * 0x4000, 0x05, 0x02, 0, 0, 0);  // an MBC2 game at bank 8
    ASSERT_TRUE(LoadImage(image, "mmm01").Ok);
    EXPECT_EQ(GbCart.MbcKind, GbMbcKindMmm01);
    EXPECT_EQ(BankAt(0), 62);
    EXPECT_EQ(BankAt(1), 63);
    Apply({{0x2000, 4}, {0x6000, 0x30}, {0x0000, 0x40}}); // base 4, mask 7, lock
    EXPECT_EQ(BankAt(0), 4);
    EXPECT_EQ(BankAt(1), 5);
    Apply({{0x2000, 2}});
    EXPECT_EQ(BankAt(1), 6);
    Apply({{0x2000, 0x0A}}); // 10 AND 7 = 2
    EXPECT_EQ(BankAt(1), 6);
    Apply({{0x2000, 0}});
    EXPECT_EQ(BankAt(1), 5);
    GbUnloadRom();
    // A game whose header says MBC2 is switched the MBC2 way once locked.
    ASSERT_TRUE(LoadImage(image, "mmm01-mbc2").Ok);
    Apply({{0x2000, 8}, {0x6000, 0x38}, {0x0000, 0x40}}); // base 8, mask 3
    EXPECT_EQ(BankAt(0), 8);
    Apply({{0x2000, 2}});
    EXPECT_EQ(BankAt(1), 9);
    Apply({{0x2100, 2}});
    EXPECT_EQ(BankAt(1), 10);
}

// ---------------------------------------------------------------- RAM and registers at A000

TEST_F(CartTest, RamBanksAndEnable) {
    ImageSpec s;
    s.Type = 0x03;
    s.Banks = 4;
    s.RamByte = 3;
    ASSERT_TRUE(LoadImage(MakeImage(s), "ram").Ok);
    Apply({{0xA000, 0x10}}); // no enable needed outside MBC3 clock cartridges
    Apply({{0x6000, 1}, {0x4000, 2}, {0xB000, 0x77}});
    EXPECT_EQ(GbCart.RamBanks[0][0], 0x10);
    EXPECT_EQ(GbCart.RamBanks[2][0x1000], 0x77);
    Apply({{0x4000, 6}}); // AND the mask of 4 banks
    EXPECT_EQ(GbReadByte(0xB000), 0x77);
    GbUnloadRom();

    s.Type = 0x10; // MBC3 with clock
    ASSERT_TRUE(LoadImage(MakeImage(s), "ram-clock").Ok);
    Apply({{0xA000, 0x11}});
    EXPECT_EQ(GbCart.RamBanks[0][0], 0);
    Apply({{0x0000, 0x0A}, {0xA000, 0x11}});
    EXPECT_EQ(GbCart.RamBanks[0][0], 0x11);
    Apply({{0x0000, 0x00}, {0xA000, 0x22}});
    EXPECT_EQ(GbCart.RamBanks[0][0], 0x11);
    Apply({{0x0000, 0x0A}, {0x4000, 3}, {0xA000, 0x33}});
    EXPECT_EQ(GbCart.RamBanks[3][0], 0x33);
}

TEST_F(CartTest, Mbc3ClockLatchAndWrites) {
    ImageSpec s;
    s.Type = 0x10;
    s.Banks = 4;
    s.RamByte = 3;
    ASSERT_TRUE(LoadImage(MakeImage(s), "mbc3").Ok);
    GbCart.GameClock = {2024, 5, 17, 13, 45, 30};
    Apply({{0x0000, 0x0A}, {0x6000, 0}, {0x6000, 1}, {0x4000, 0x08}});
    EXPECT_EQ(GbReadByte(0xA000), 30);
    EXPECT_EQ(GbReadByte(0xBFFF), 30);
    GbCart.GameClock.Second = 31;
    EXPECT_EQ(GbReadByte(0xA000), 30); // still the latched copy
    Apply({{0x6000, 1}});              // 1 after 1 latches nothing
    EXPECT_EQ(GbReadByte(0xA000), 30);
    Apply({{0x6000, 0}, {0x6000, 1}});
    EXPECT_EQ(GbReadByte(0xA000), 31);
    const std::pair<uint8_t, int> registers[] = {{0x09, 45}, {0x0A, 13}, {0x0B, 17}, {0x0C, 0}};
    for (const auto& r : registers) {
        Apply({{0x4000, r.first}});
        EXPECT_EQ(GbReadByte(0xA123), r.second) << int(r.first);
    }
    Apply({{0x4000, 0x09}, {0xA000, 42}, {0x4000, 0x0A}, {0xA000, 7}, {0x4000, 0x0C}, {0xA000, 9}});
    EXPECT_EQ(GbCart.GameClock.Minute, 42);
    EXPECT_EQ(GbCart.GameClock.Hour, 7);
    Apply({{0x4000, 0x0D}}); // not a clock register: RAM again
    EXPECT_EQ(GbReadByte(0xA000), GbCart.RamBanks[0][0]);
    Apply({{0x4000, 0x00}, {0xA000, 0x5A}});
    EXPECT_EQ(GbCart.RamBanks[0][0], 0x5A);
    GbUnloadRom();

    s.Type = 0x13; // MBC3 without a clock: the clock selects show RAM
    ASSERT_TRUE(LoadImage(MakeImage(s), "mbc3-noclock").Ok);
    Apply({{0xA000, 0x66}, {0x4000, 0x08}});
    EXPECT_EQ(GbReadByte(0xA000), 0x66);
}

TEST_F(CartTest, Huc3Protocol) {
    ImageSpec s;
    s.Type = 0xFE;
    s.Banks = 4;
    s.RamByte = 2;
    ASSERT_TRUE(LoadImage(MakeImage(s), "huc3").Ok);
    GbCart.Huc3Clock = 0x2A5D;                               // day 2, minute 0x25D = 10:05
    Apply({{0x0000, 0x0B}, {0xA000, 0x50}, {0xA000, 0x40}}); // address 0x00, unpack
    EXPECT_EQ(GbCart.Huc3Memory[0], 0xD);
    EXPECT_EQ(GbCart.Huc3Memory[3], 0x2);
    uint32_t read = 0;
    for (int i = 0; i < 5; ++i) {
        Apply({{0x0000, 0x0B}, {0xA000, 0x10}, {0x0000, 0x0C}});
        read |= uint32_t(GbReadByte(0xA000)) << (4 * i);
    }
    EXPECT_EQ(read, 0x2A5Du);
    Apply({{0x0000, 0x0D}});
    EXPECT_EQ(GbReadByte(0xA000), 1);
    // Write minute 0x05A (1:30) and day 3 back.
    Apply({{0x0000, 0x0B}, {0xA000, 0x40}});
    for (uint8_t nibble : {0xA, 0x5, 0x0, 0x3, 0x0}) Apply({{0xA000, uint8_t(0x30 | nibble)}});
    EXPECT_EQ(GbCart.Huc3Clock, 0x0305Au);
    EXPECT_EQ(GbCart.GameClock.Hour, 1);
    EXPECT_EQ(GbCart.GameClock.Minute, 30);
    EXPECT_EQ(GbCart.DayCounter, 3);
    Apply({{0xA000, 0x62}, {0x0000, 0x0C}});
    EXPECT_EQ(GbReadByte(0xA000), 1);
    Apply({{0x0000, 0x0A}, {0xA000, 0x99}}); // another select: RAM
    EXPECT_EQ(GbReadByte(0xA000), 0x99);
    EXPECT_EQ(GbCart.RamBanks[0][0], 0x99);
}

TEST_F(CartTest, Tama5Protocol) {
    ImageSpec s;
    s.Type = 0xFD;
    s.Banks = 32;
    ASSERT_TRUE(LoadImage(MakeImage(s), "tama5").Ok);
    auto reg = [&](uint8_t r, uint8_t v) { Apply({{0xA001, r}, {0xA000, v}}); };
    reg(4, 0xB);
    reg(5, 0xA);
    reg(6, 0x0);
    reg(7, 0x3); // buffer[3] = 0xAB
    EXPECT_EQ(GbCart.Tama5Buffer[3], 0xAB);
    reg(6, 0x2);
    reg(7, 0x3); // output = buffer[0x23 AND 31]
    Apply({{0xA001, 0x0C}});
    EXPECT_EQ(GbReadByte(0xA000), 0xB);
    Apply({{0xA001, 0x0D}});
    EXPECT_EQ(GbReadByte(0xA000), 0xA);
    Apply({{0xA001, 0x0A}});
    EXPECT_EQ(GbReadByte(0xA000), 1);
    reg(4, 0xC);
    reg(5, 0x5);
    reg(6, 0x8);
    reg(7, 0x1); // 0x81: data to output
    Apply({{0xA001, 0x0D}});
    EXPECT_EQ(GbReadByte(0xA000), 0x5);
}

TEST_F(CartTest, CameraShowsFlatAreaWithBit4) {
    ImageSpec s;
    s.Type = 0xFC;
    s.Banks = 64;
    s.RamByte = 4;
    ASSERT_TRUE(LoadImage(MakeImage(s), "camera").Ok);
    Apply({{0x4000, 0x03}, {0xA000, 0x31}});
    EXPECT_EQ(GbCart.RamBanks[3][0], 0x31);
    Apply({{0x4000, 0x10}, {0xA000, 0x55}});
    EXPECT_EQ(GbMachine.FlatMemory[0xA000], 0x55);
    EXPECT_EQ(GbCart.RamBanks[3][0], 0x31);
    Apply({{0x4000, 0x03}});
    EXPECT_EQ(GbReadByte(0xA000), 0x31);
}

// ---------------------------------------------------------------- battery and clock files

TEST_F(CartTest, BatterySizesAndRoundTrip) {
    struct Case {
        uint8_t Type, RamByte;
        size_t Size;
    } cases[] = {{0x06, 0x00, 512}, {0x03, 0x03, 32768}, {0x1B, 0x02, 8192}, {0xFF, 0x04, 131072}};
    for (const Case& c : cases) {
        ImageSpec s;
        s.Type = c.Type;
        s.Banks = 4;
        s.RamByte = c.RamByte;
        const auto image = MakeImage(s);
        auto l = LoadImage(image, "battery");
        ASSERT_TRUE(l.Ok);
        // Missing .sav: RAM zeroed.
        EXPECT_EQ(GbReadByte(0xA010), 0);
        GbWriteByte(0xA010, 0xC3);
        if (c.RamByte >= 3) {
            GbWriteByte(0x6000, 1);
            GbWriteByte(0x4000, 3);
            GbWriteByte(0xBFFF, 0x3C);
        }
        GbUnloadRom();
        const std::string sav = l.Dir + "/saves/game.sav";
        const std::vector<uint8_t> data = ReadBytes(sav);
        ASSERT_EQ(data.size(), c.Size) << int(c.Type);
        EXPECT_EQ(data[0x10], 0xC3);
        if (c.RamByte >= 3) {
            EXPECT_EQ(data[3 * 8192 + 0x1FFF], 0x3C);
        }
        // Read back on the next load.
        Settings.GbBatteryDir = l.Dir + "/saves";
        ASSERT_TRUE(GbLoadRom(l.Path.c_str()));
        EXPECT_EQ(GbReadByte(0xA010), 0xC3) << int(c.Type);
        GbUnloadRom();
    }
}

TEST_F(CartTest, ShortSaveFillsWhatItHasAndTheRestStaysZero) {
    ImageSpec s;
    s.Type = 0x03;
    s.Banks = 4;
    s.RamByte = 3;
    const std::string dir = MakeTempDir("short-sav");
    WriteBytes(dir + "/game.gb", MakeImage(s));
    WriteBytes(dir + "/game.sav", std::vector<uint8_t>(8192 + 10, 0xEE));
    Settings.GbBatteryDir.clear(); // next to the image
    testing::internal::CaptureStderr();
    ASSERT_TRUE(GbLoadRom((dir + "/game.gb").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(GbCart.RamBanks[0][8191], 0xEE);
    EXPECT_EQ(GbCart.RamBanks[1][9], 0xEE);
    EXPECT_EQ(GbCart.RamBanks[1][10], 0);
    EXPECT_EQ(GbCart.RamBanks[3][0], 0);
}

TEST_F(CartTest, SaveDirectoryIsCreatedAndFailuresAreReported) {
    ImageSpec s;
    s.Type = 0x10;
    s.Banks = 4;
    s.RamByte = 2;
    auto l = LoadImage(MakeImage(s), "dirs");
    ASSERT_TRUE(l.Ok);
    GbUnloadRom();
    EXPECT_TRUE(std::filesystem::exists(l.Dir + "/saves/game.sav"));
    EXPECT_TRUE(std::filesystem::exists(l.Dir + "/saves/game.clk"));
    for (const auto& entry : std::filesystem::directory_iterator(l.Dir + "/saves"))
        EXPECT_TRUE(entry.path().extension() == ".sav" || entry.path().extension() == ".clk") << entry.path();

    // A save folder that cannot be created: a file stands in its way.
    WriteBytes(l.Dir + "/blocker", {1});
    Settings.GbBatteryDir = l.Dir + "/blocker/saves";
    ASSERT_TRUE(GbLoadRom(l.Path.c_str()));
    testing::internal::CaptureStderr();
    GbUnloadRom();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("jyn: cannot write " + l.Dir + "/blocker/saves/game.sav: "), std::string::npos) << err;
    EXPECT_NE(err.find("game.clk"), std::string::npos) << err;
}

TEST_F(CartTest, ClockFileFormat) {
    ImageSpec s;
    s.Type = 0x0F;
    s.Banks = 4;
    auto l = LoadImage(MakeImage(s), "clk");
    ASSERT_TRUE(l.Ok);
    GbCart.GameClock = {2001, 2, 3, 4, 5, 6};
    GbUnloadRom();
    const std::string text = ReadText(l.Dir + "/saves/game.clk");
    EXPECT_TRUE(MatchesDigits(text, "RealTime=####/##/##-##:##:##\nGameTime=2001/02/03-04:05:06\n")) << text;
    // Values a program wrote out of range are kept readable.
    GbClockTime odd{2001, 2, 31, 30, 61, 99};
    EXPECT_NE(GbClockText({2024, 1, 1, 0, 0, 0}, odd).find("GameTime=2001/02/28-23:59:59\n"),
              std::string::npos);
}

TEST_F(CartTest, ClockFileReadingRules) {
    const GbClockTime now{2024, 1, 1, 1, 0, 0};
    struct Case {
        const char* Name;
        const char* Text;
        int Result;
        GbClockTime Game;
        uint16_t Days;
    } cases[] = {
        {"both",
         "RealTime=2023/12/31-23:00:00\nGameTime=2010/06/15-10:20:30\n",
         0,
         {2010, 6, 15, 12, 20, 30},
         1},
        {"CR LF",
         "RealTime=2024/01/01-00:59:00\r\nGameTime=2010/06/15-23:59:30\r\n",
         0,
         {2010, 6, 16, 0, 0, 30},
         0},
        {"across a year",
         "RealTime=2022/12/31-01:00:00\nGameTime=1999/12/31-23:00:00\n",
         0,
         {2000, 12, 31, 23, 0, 0},
         366},
        {"before 1970",
         "RealTime=2024/01/01-00:00:00\nGameTime=1969/12/31-22:00:00\n",
         0,
         {1969, 12, 31, 23, 0, 0},
         0},
        {"clock set back",
         "RealTime=2030/01/01-00:00:00\nGameTime=2010/06/15-10:20:30\n",
         0,
         {2010, 6, 15, 10, 20, 30},
         0},
        {"only GameTime", "GameTime=2010/06/15-10:20:30\n", 1, {}, 0},
        {"only RealTime", "RealTime=2023/12/31-23:00:00\n", 1, {}, 0},
        {"month 13", "RealTime=2023/13/01-00:00:00\nGameTime=2010/06/15-10:20:30\n", 1, {}, 0},
        {"hour 25", "RealTime=2023/12/01-00:00:00\nGameTime=2010/06/15-25:20:30\n", 1, {}, 0},
        {"February 30", "RealTime=2023/12/01-00:00:00\nGameTime=2010/02/30-10:20:30\n", 1, {}, 0},
        {"day 0", "RealTime=2023/12/00-00:00:00\nGameTime=2010/02/03-10:20:30\n", 1, {}, 0},
        {"huge", "RealTime=99999999999999999999/1/1-0:0:0\nGameTime=2010/02/03-10:20:30\n", 1, {}, 0},
        {"negative", "RealTime=2023/-1/1-0:0:0\nGameTime=2010/02/03-10:20:30\n", 1, {}, 0},
        {"garbage", "RealTime=yesterday\nGameTime=\n", 1, {}, 0},
        {"empty", "", 1, {}, 0},
    };
    for (const Case& c : cases) {
        GbClockTime game{1, 1, 1, 1, 1, 1};
        uint16_t days = 77;
        EXPECT_EQ(GbParseClockText(c.Text, now, &game, &days), c.Result) << c.Name;
        if (c.Result != 0) {
            EXPECT_EQ(game.Year, 1) << c.Name;
            EXPECT_EQ(days, 77) << c.Name;
            continue;
        }
        EXPECT_EQ(game.Year, c.Game.Year) << c.Name;
        EXPECT_EQ(game.Month, c.Game.Month) << c.Name;
        EXPECT_EQ(game.Day, c.Game.Day) << c.Name;
        EXPECT_EQ(game.Hour, c.Game.Hour) << c.Name;
        EXPECT_EQ(game.Minute, c.Game.Minute) << c.Name;
        EXPECT_EQ(game.Second, c.Game.Second) << c.Name;
        EXPECT_EQ(days, c.Days) << c.Name;
    }
}

// An incomplete .clk starts the clock from the host's time.
TEST_F(CartTest, IncompleteClockFileStartsFromHostTime) {
    ImageSpec s;
    s.Type = 0x10;
    s.Banks = 4;
    const std::string dir = MakeTempDir("clk-incomplete");
    WriteBytes(dir + "/game.gb", MakeImage(s));
    const std::string clk = "GameTime=1990/01/01-00:00:00\n";
    WriteBytes(dir + "/game.clk", std::vector<uint8_t>(clk.begin(), clk.end()));
    Settings.GbBatteryDir.clear();
    ASSERT_TRUE(GbLoadRom((dir + "/game.gb").c_str()));
    EXPECT_GE(GbCart.GameClock.Year, 2024);
    EXPECT_EQ(GbCart.DayCounter, 0);
}

TEST_F(CartTest, ClockTickAcrossDayMonthAndYearEnds) {
    struct Case {
        GbClockTime From, To;
        uint16_t DaysAdded;
    } cases[] = {
        {{2023, 12, 31, 23, 59, 59}, {2024, 1, 1, 0, 0, 0}, 1},
        {{2024, 2, 28, 23, 59, 59}, {2024, 2, 29, 0, 0, 0}, 1},
        {{2023, 2, 28, 23, 59, 59}, {2023, 3, 1, 0, 0, 0}, 1},
        {{2024, 4, 30, 23, 59, 59}, {2024, 5, 1, 0, 0, 0}, 1},
        {{2024, 5, 30, 23, 59, 59}, {2024, 5, 31, 0, 0, 0}, 1},
        {{2024, 5, 30, 22, 59, 59}, {2024, 5, 30, 23, 0, 0}, 0},
        {{2024, 5, 30, 22, 58, 59}, {2024, 5, 30, 22, 59, 0}, 0},
        {{2024, 5, 30, 22, 58, 61}, {2024, 5, 30, 22, 59, 0}, 0}, // written out of range
    };
    ImageSpec s;
    s.Type = 0xFE;
    s.Banks = 4;
    ASSERT_TRUE(LoadImage(MakeImage(s), "tick").Ok);
    for (const Case& c : cases) {
        GbCart.GameClock = c.From;
        GbCart.DayCounter = 10;
        GbCart.ClockFrames = 0;
        for (int f = 0; f < 59; ++f) GbClockTick();
        EXPECT_EQ(GbCart.GameClock.Second, c.From.Second);
        GbClockTick();
        const GbClockTime& t = GbCart.GameClock;
        EXPECT_EQ(t.Year, c.To.Year);
        EXPECT_EQ(t.Month, c.To.Month);
        EXPECT_EQ(t.Day, c.To.Day);
        EXPECT_EQ(t.Hour, c.To.Hour);
        EXPECT_EQ(t.Minute, c.To.Minute);
        EXPECT_EQ(t.Second, c.To.Second);
        EXPECT_EQ(GbCart.DayCounter, 10 + c.DaysAdded);
        EXPECT_EQ(GbCart.Huc3Clock, (c.To.Minute + 60u * c.To.Hour) & 0xFFF);
    }
}

TEST_F(CartTest, Tama5BufferFile) {
    ImageSpec s;
    s.Type = 0xFD;
    s.Banks = 32;
    auto l = LoadImage(MakeImage(s), "tama5-file");
    ASSERT_TRUE(l.Ok);
    GbCart.Tama5Buffer[5] = 0x42;
    GbUnloadRom();
    const auto data = ReadBytes(l.Dir + "/saves/game.sav");
    ASSERT_EQ(data.size(), 256u);
    EXPECT_EQ(data[5], 0x42);
    Settings.GbBatteryDir = l.Dir + "/saves";
    ASSERT_TRUE(GbLoadRom(l.Path.c_str()));
    EXPECT_EQ(GbCart.Tama5Buffer[5], 0x42);
}

} // namespace

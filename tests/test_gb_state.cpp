// Game Boy save states: the file layout, the round trip (the frames after a load repeat the
// frames after the save, picture and sound), the Super Game Boy border and modes, slot names
// and labels, refusals and damaged files, the menu commands and the runner's options.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "gb_fixture.h"
#include "gameboy/gb_internal.h"
#include "gameboy/gb_sound.h"
#include "platform/headless/headless.h"
#include "resources/menu.h"
#include "testutil.h"

namespace {

const std::string DemoDir = std::string(JYN_BUILD_DIR) + "/demos/";

// Offsets of fields in the file (header of 12 bytes, then the fields in order).
constexpr size_t OffPc = 20, OffBudget = 27, OffRomBanks = 38, OffWramBank = 43, OffVramBank = 44;
constexpr size_t OffPhaseCycles = 89, OffModeSetting = 113, OffHardwareMode = 114, OffHighMemory = 115;

// One frame as the main loop runs it: the sound block first, then the frame drawn.
struct Frame {
    std::vector<uint8_t> Picture;
    std::vector<int32_t> Sound;
    bool operator==(const Frame& o) const { return Picture == o.Picture && Sound == o.Sound; }
};

class StateTest : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        WorkPictureAllocate();
        Video = VideoState{};
        HeadlessHost.Depth = 32;
        ASSERT_EQ(VideoSetUp(), 0);
        dir = MakeTempDir("gbstate");
        Settings.GbStateDir = dir + "/states";
        Settings.GbBatteryDir = dir + "/saves";
    }
    void TearDown() override {
        if (GbMachine.Loaded) GbUnloadRom();
        Shell.RomLoaded = 0;
        Settings.GbStateDir.clear();
        Settings.GbBatteryDir.clear();
        if (Video.Ready) VideoTearDown();
        std::filesystem::remove_all(dir);
    }

    // Loads an image as the open command does, with the hardware choice `mode`.
    bool Open(const std::string& path, uint8_t mode) {
        if (!std::filesystem::exists(path)) return false;
        std::snprintf(ImagePath, sizeof ImagePath, "%s", path.c_str());
        ModeSetting = mode;
        return OpenImage() == 1;
    }
    bool OpenBytes(const std::vector<uint8_t>& image, uint8_t mode, const std::string& name = "game.gb") {
        const std::string path = dir + "/" + name;
        WriteBytes(path, image);
        return Open(path, mode);
    }
    Frame Run() {
        Frame f;
        f.Sound.resize(SamplesPerBlock);
        GbMixSound(f.Sound.data(), SamplesPerBlock);
        Shell.DrawThisFrame = 1;
        EXPECT_EQ(LockBackSurface(), 0);
        GbRunFrame();
        UnlockBackSurface();
        f.Picture = HeadlessPictureRgb();
        return f;
    }
    std::vector<Frame> Run(int n) {
        std::vector<Frame> frames;
        for (int i = 0; i < n; ++i) frames.push_back(Run());
        return frames;
    }
    std::string File(const std::string& name) { return dir + "/" + name; }
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The machine's whole visible state, to tell "untouched" from "changed".
std::vector<uint8_t> Snapshot() {
    std::vector<uint8_t> s;
    auto add = [&s](const void* p, size_t n) {
        const size_t at = s.size();
        s.resize(at + n);
        std::memcpy(s.data() + at, p, n);
    };
    add(GbMachine.FlatMemory + 0xC000, 0x4000);
    add(GbMachine.Wram, sizeof GbMachine.Wram);
    add(GbMachine.Vram, sizeof GbMachine.Vram);
    add(&GbCpu, sizeof GbCpu);
    add(&GbMachine.HardwareMode, 1);
    add(&ModeSetting, 1);
    return s;
}

TEST_F(StateTest, NextFramesRepeatAfterLoadPictureAndSound) {
    struct Case {
        std::string Path;
        uint8_t Mode;
    } cases[] = {{DemoDir + "jyndemo.gb", 0},
                 {DemoDir + "jyndemo.gb", 2},
                 {DemoDir + "sgbdemo.gb", 1},
                 {TestRom("gb/blargg/cpu_instrs/individual/01-special.gb"), 2}};
    int ran = 0;
    for (const Case& c : cases) {
        if (c.Path.empty() || !Open(c.Path, c.Mode)) continue;
        ++ran;
        Run(100);
        ASSERT_EQ(SaveStateSlot(3), 0);
        const std::vector<Frame> first = Run(90);
        ASSERT_EQ(LoadStateSlot(3), 0);
        const std::vector<Frame> again = Run(90);
        for (size_t i = 0; i < first.size(); ++i) {
            ASSERT_TRUE(first[i].Picture == again[i].Picture)
                << c.Path << " mode " << int(c.Mode) << " frame " << i;
            // The output high-pass remembers the sound before the load for a few milliseconds
            // (it is the host's output stage, not machine state); from the third block on the
            // sound is the same to the last unit of rounding.
            if (i < 3) continue;
            for (size_t k = 0; k < first[i].Sound.size(); ++k)
                for (int shift : {0, 16})
                    ASSERT_LE(std::abs(int16_t(uint32_t(first[i].Sound[k]) >> shift) -
                                       int16_t(uint32_t(again[i].Sound[k]) >> shift)),
                              1)
                        << c.Path << " mode " << int(c.Mode) << " frame " << i << " sample " << k;
        }
        // The comparison means something: the picture moves and the demo plays its tune.
        EXPECT_FALSE(first.front().Picture == first.back().Picture) << c.Path;
        if (c.Path.find("jyndemo") != std::string::npos) {
            bool sound = false;
            for (const Frame& f : first)
                for (int32_t s : f.Sound) sound |= s != 0;
            EXPECT_TRUE(sound);
        }
        GbUnloadRom();
    }
    if (!ran) GTEST_SKIP() << "no image to run: build the demos (build/demos) or provide the test programs";
}

TEST_F(StateTest, FileLayoutHeaderFieldsAndCapabilitySections) {
    // Sizes follow the loaded cartridge: RAM banks, the Super Game Boy and Color sections and
    // the bank-controller registers of its kind.
    struct Case {
        uint8_t Type, RamByte, Cgb, Sgb;
        size_t Size;
    } cases[] = {
        // Fixed part up to and with the sound: 115 + 512 + 32768 + 16384 + 3 + 19 x 16 = 50086.
        {0x00, 0, 0x00, 0x00, 50086 + 4},                    // MBC1 registers
        {0x03, 2, 0x00, 0x00, 50086 + 8192 + 4},             // one RAM bank
        {0x1B, 3, 0x00, 0x00, 50086 + 4 * 8192 + 3},         // MBC5, four banks
        {0x06, 0, 0x00, 0x00, 50086 + 512 + 1},              // MBC2's 512 bytes
        {0x13, 3, 0x80, 0x00, 50086 + 4 * 8192 + 128 + 11},  // MBC3, Color palettes
        {0x00, 0, 0x80, 0x03, 50086 + 27496 + 11 + 128 + 4}, // Super Game Boy and Color
    };
    for (const Case& c : cases) {
        gbtest::ImageSpec spec;
        spec.Banks = 4;
        spec.Type = c.Type;
        spec.RamByte = c.RamByte;
        spec.CgbFlag = c.Cgb;
        spec.SgbFlag = c.Sgb;
        ASSERT_TRUE(OpenBytes(gbtest::MakeImage(spec), 2)) << int(c.Type);
        Run(3);
        GbCpu.PC = 0x1234;
        GbCpu.Budget = -7;
        ASSERT_EQ(GbSaveStateFile(File("s.st0")), 0);
        const std::vector<uint8_t> b = ReadBytes(File("s.st0"));
        ASSERT_EQ(b.size(), c.Size) << "type " << int(c.Type) << " sgb " << int(c.Sgb);
        const std::vector<uint8_t> header(b.begin(), b.begin() + 12);
        EXPECT_EQ(header, (std::vector<uint8_t>{'G', 'B', 'S', 'T', 0, 0, 1, 0, 1, 0, 0, 0}));
        EXPECT_EQ(b[OffPc] | b[OffPc + 1] << 8, 0x1234);
        EXPECT_EQ(int32_t(Le32(b, OffBudget)), -7);
        EXPECT_EQ(b[37], c.Type); // cartridge type byte
        EXPECT_EQ(Le32(b, OffPhaseCycles + 12), 456u);
        EXPECT_EQ(b[OffModeSetting], ModeSetting);
        EXPECT_EQ(b[OffHardwareMode], GbMachine.HardwareMode);
        EXPECT_EQ(b[OffHighMemory + 0x140], GbMachine.FlatMemory[GbRegLCDC]);
        GbUnloadRom();
    }
}

TEST_F(StateTest, SuperGameBoyBorderComesBackAndModesFollowTheState) {
    if (!Open(DemoDir + "sgbdemo.gb", 1)) GTEST_SKIP() << "build the demos first (build/demos/sgbdemo.gb)";
    Run(150);
    ASSERT_EQ(GbSgb.BorderShown, 1);
    const std::vector<uint8_t> bordered = HeadlessPictureRgb();
    ASSERT_EQ(GbSaveStateFile(File("sgb.st0")), 0);

    // Another session in Color mode with its border area blank loads the state: back to
    // Super Game Boy mode, and the border is drawn at the next frame start.
    GbUnloadRom();
    ClearBackSurface();
    ASSERT_TRUE(Open(DemoDir + "sgbdemo.gb", 2));
    Run(5);
    ASSERT_EQ(Video.ViewWidth, 160);
    ASSERT_EQ(GbLoadStateFile(File("sgb.st0")), 0);
    EXPECT_EQ(ModeSetting, 1);
    EXPECT_EQ(GbMachine.HardwareMode, GbModeSgb);
    EXPECT_EQ(Video.ViewWidth, 256);
    EXPECT_EQ(Video.ViewHeight, 224);
    EXPECT_EQ(GbSgb.BorderTimer, 1);
    Run();
    const std::vector<uint8_t> again = HeadlessPictureRgb();
    ASSERT_EQ(again.size(), bordered.size());
    EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.begin() + 256 * 3 * 40),
              std::vector<uint8_t>(bordered.begin(), bordered.begin() + 256 * 3 * 40))
        << "the border's top rows";

    // Format version 0 has no mode bytes: the mode of the running session stays.
    std::vector<uint8_t> v0 = ReadBytes(File("sgb.st0"));
    v0[6] = 0;
    v0.erase(v0.begin() + OffModeSetting, v0.begin() + OffModeSetting + 2);
    WriteBytes(File("v0.st0"), v0);
    GbUnloadRom();
    ASSERT_TRUE(Open(DemoDir + "sgbdemo.gb", 3));
    ASSERT_EQ(GbMachine.HardwareMode, GbModeSgb | GbModeColor);
    ASSERT_EQ(GbLoadStateFile(File("v0.st0")), 0);
    EXPECT_EQ(ModeSetting, 3);
    EXPECT_EQ(GbMachine.HardwareMode, GbModeSgb | GbModeColor);
    EXPECT_EQ(GbSgb.BorderShown, 1);
    // Border-state version 0 has no BorderShown byte: it follows the border parts received.
    std::vector<uint8_t> b0 = ReadBytes(File("sgb.st0"));
    b0[8] = 0;
    const size_t sgbFlags = OffHighMemory + 512 + 32768 + 16384 + 27496; // CurrentPlayer onward
    ASSERT_EQ(b0[sgbFlags + 9], 3);                                      // BorderParts
    b0.erase(b0.begin() + sgbFlags + 10);
    WriteBytes(File("b0.st0"), b0);
    GbSgb.BorderShown = 0;
    ASSERT_EQ(GbLoadStateFile(File("b0.st0")), 0);
    EXPECT_EQ(GbSgb.BorderShown, 1);
    EXPECT_EQ(GbSgb.BorderTimer, 1);
}

TEST_F(StateTest, InitialBorderStateInColourModeKeepsItsBorder) {
    if (!Open(DemoDir + "sgbdemo.gb", 0x40)) GTEST_SKIP() << "build the demos first (build/demos/sgbdemo.gb)";
    Run(200);
    ASSERT_EQ(GbMachine.HardwareMode, GbModeColor) << "switched to Color mode after the border";
    ASSERT_EQ(Video.ViewWidth, 256);
    const std::vector<uint8_t> before = HeadlessPictureRgb();
    ASSERT_EQ(SaveStateSlot(0), 0);
    GbUnloadRom();
    ClearBackSurface();
    ASSERT_TRUE(Open(DemoDir + "sgbdemo.gb", 0));
    ASSERT_EQ(LoadStateSlot(0), 0);
    EXPECT_EQ(ModeSetting, 0x42);
    EXPECT_EQ(Video.ViewWidth, 256);
    Run();
    const std::vector<uint8_t> after = HeadlessPictureRgb();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 256 * 3 * 40),
              std::vector<uint8_t>(before.begin(), before.begin() + 256 * 3 * 40));
}

TEST_F(StateTest, SlotFileNamesAndLabels) {
    gbtest::ImageSpec spec;
    ASSERT_TRUE(OpenBytes(gbtest::MakeImage(spec), 2, "My Game.gbc"));
    EXPECT_EQ(GbStatePath(0), dir + "/states/My Game.st0");
    EXPECT_EQ(GbStatePath(9), dir + "/states/My Game.st9");
    Settings.GbStateDir.clear();
    EXPECT_EQ(GbStatePath(9), dir + "/My Game.st9"); // beside the image
    Settings.GbStateDir = dir + "/states";

    ComputeSlotLabels();
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(std::string(SlotLabels[n]), "Slot &" + std::to_string(n) + "\tEmpty");
    ASSERT_EQ(SaveStateSlot(9), 0);
    ASSERT_TRUE(std::filesystem::exists(dir + "/states/My Game.st9"));
    struct stat st {};
    ASSERT_EQ(::stat(GbStatePath(9).c_str(), &st), 0);
    struct tm local {};
    localtime_r(&st.st_mtime, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", &local);
    ComputeSlotLabels();
    EXPECT_EQ(std::string(SlotLabels[9]), std::string("Slot &9\t") + date);
    EXPECT_TRUE(MatchesDigits(SlotLabels[9], "Slot &9\t####/##/## ##:##:##"));
    EXPECT_EQ(std::string(SlotLabels[8]), "Slot &8\tEmpty");
    // No temporary file is left beside the state.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/states")) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(StateTest, UnreadableOrForeignFilesLeaveTheMachineUntouched) {
    gbtest::ImageSpec spec;
    ASSERT_TRUE(OpenBytes(gbtest::MakeImage(spec), 2));
    Run(10);
    ASSERT_EQ(GbSaveStateFile(File("good.st0")), 0);
    std::vector<uint8_t> bad = ReadBytes(File("good.st0"));
    bad[0] = 'X';
    WriteBytes(File("bad.st0"), bad);
    WriteBytes(File("tiny.st0"), {'G', 'B'});
    GbMachine.Wram[5] = 0x77;
    GbCpu.PC = 0x4321;
    const std::vector<uint8_t> before = Snapshot();
    EXPECT_EQ(GbLoadStateFile(File("missing.st0")), 1);
    EXPECT_EQ(GbLoadStateFile(File("bad.st0")), 1);
    EXPECT_EQ(GbLoadStateFile(File("tiny.st0")), 1);
    EXPECT_EQ(GbLoadStateFile(dir), 1); // a directory
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(LoadStateSlot(4), 1); // an empty slot
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(StateTest, DamagedFilesLeaveARunnableMachine) {
    gbtest::ImageSpec spec;
    spec.Banks = 8;
    spec.Type = 0x1B;
    spec.RamByte = 2;
    spec.CgbFlag = 0x80;
    ASSERT_TRUE(OpenBytes(gbtest::MakeImage(spec), 2));
    Run(10);
    GbWriteByte(0x2000, 5);
    ASSERT_EQ(GbSaveStateFile(File("good.st0")), 0);
    const std::vector<uint8_t> good = ReadBytes(File("good.st0"));

    // The loaded bank stays mapped, and the controller goes on from it: a write of the bank's
    // ninth bit keeps its low bits.
    GbWriteByte(0x2000, 3);
    ASSERT_EQ(GbLoadStateFile(File("good.st0")), 0);
    EXPECT_EQ(gbtest::BankAt(1), 5);
    GbWriteByte(0x3000, 0);
    EXPECT_EQ(gbtest::BankAt(1), 5);

    // Cut short anywhere (also just after the cartridge RAM) or longer than a state of this
    // cartridge: refused whole, nothing changes, and frames still run.
    Run(3);
    ASSERT_GT(GbCart.RamBankCount, 0);
    const size_t afterCartRam = OffHighMemory + 512 + size_t(GbCart.RamBankCount) * 8192;
    auto cartRam = [] {
        std::vector<uint8_t> ram;
        for (int b = 0; b < GbCart.RamBankCount; ++b)
            ram.insert(ram.end(), GbCart.RamBanks[b], GbCart.RamBanks[b] + 8192);
        return ram;
    };
    for (size_t cut : {size_t(12), size_t(21), size_t(40), size_t(114), size_t(700), afterCartRam,
                       afterCartRam + 1000, good.size() - 100, good.size() - 1, good.size() + 1}) {
        std::vector<uint8_t> bytes = good;
        bytes.resize(cut, 0xA5);
        WriteBytes(File("cut.st0"), bytes);
        const std::vector<uint8_t> before = Snapshot();
        const std::vector<uint8_t> ram = cartRam();
        EXPECT_EQ(GbLoadStateFile(File("cut.st0")), 1) << cut;
        EXPECT_EQ(Snapshot(), before) << cut;
        EXPECT_EQ(cartRam(), ram) << cut;
        Run(2);
    }
    ASSERT_EQ(GbLoadStateFile(File("good.st0")), 0);

    // Sound fields at the ends of their range are bounded to what the registers can set, so
    // the envelope, sweep and length steps cannot overflow.
    for (uint32_t extreme : {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::vector<uint8_t> loud = good;
        const size_t signedFields = good.size() - 80 - 14 * 4 * 4; // after the three level bytes
        for (size_t at = signedFields; at < good.size() - 80; at += 4) Put32(loud, at, extreme);
        loud[signedFields - 3] = loud[signedFields - 2] = 0xFF;
        WriteBytes(File("loud.st0"), loud);
        ASSERT_EQ(GbLoadStateFile(File("loud.st0")), 0);
        for (const GbSoundChannel& c : GbSound.Channel) {
            EXPECT_TRUE(c.Volume >= 0 && c.Volume <= 255);
            EXPECT_TRUE(c.EnvelopeStep >= -16 && c.EnvelopeStep <= 16);
            EXPECT_TRUE(c.EnvelopeCounter >= 0 && c.EnvelopeCounter <= 7);
            EXPECT_TRUE(c.SweepCounter >= 0 && c.SweepCounter <= 7);
            EXPECT_TRUE(c.Frequency >= 0 && c.Frequency <= 2047);
        }
        EXPECT_LE(GbSound.RightLevel, 8);
        Run(70); // past every envelope and sweep period
    }
    ASSERT_EQ(GbLoadStateFile(File("good.st0")), 0);

    // Wild values are bounded to what this cartridge and machine can hold.
    std::vector<uint8_t> wild = good;
    wild[OffRomBanks] = 0xFF, wild[OffRomBanks + 1] = 0x7F;     // 0000-3FFF bank 0x7FFF
    wild[OffRomBanks + 2] = 0x00, wild[OffRomBanks + 3] = 0x40; // 4000-7FFF bank 0x4000
    wild[OffWramBank] = 200;
    wild[OffVramBank] = 9;
    Put32(wild, OffBudget, 0x7FFFFFF0);
    Put32(wild, OffPhaseCycles, 0);
    wild[OffModeSetting] = 0x57;
    wild[OffHardwareMode] = 0x83; // Super Game Boy functions on a cartridge without its buffers
    WriteBytes(File("wild.st0"), wild);
    ASSERT_EQ(GbLoadStateFile(File("wild.st0")), 0);
    EXPECT_EQ(GbMachine.HardwareMode, GbModeColor);
    EXPECT_EQ(ModeSetting, 2);
    EXPECT_LT(GbMachine.WramBank, 8);
    EXPECT_NE(GbMachine.WramBank, 0);
    EXPECT_LT(GbMachine.VramBank, 2);
    EXPECT_LE(GbCpu.Budget, 4096);
    EXPECT_EQ(GbMachine.PhaseCycles[0], 80u);
    const std::vector<Frame> frames = Run(3);
    EXPECT_EQ(frames.size(), 3u);
}

TEST_F(StateTest, MenuCommandsSaveAndLoadTheChosenSlot) {
    if (!Open(DemoDir + "jyndemo.gb", 2)) GTEST_SKIP() << "build the demos first (build/demos/jyndemo.gb)";
    Run(30);
    ShellCommand(CmdSlot0 + 6);
    ASSERT_EQ(SaveSlot, 6);
    ShellCommand(CmdSaveState);
    EXPECT_TRUE(std::filesystem::exists(GbStatePath(6)));
    MenuRefresh();
    EXPECT_NE(std::string(SlotLabels[6]), "Slot &6\tEmpty");
    EXPECT_EQ(std::string(SlotLabels[5]), "Slot &5\tEmpty");
    const std::vector<uint8_t> saved = Snapshot();
    Run(20);
    EXPECT_NE(Snapshot(), saved);
    ShellCommand(CmdLoadState);
    EXPECT_EQ(Snapshot(), saved);
    SaveSlot = 0;
}

// A Super Game Boy border on screen comes back when the surface is rebuilt (the full-screen
// toggle), also once the initial-border mode has switched to Color, where no frame draws it.
TEST_F(StateTest, BorderIsRedrawnAfterTheSurfaceIsRebuilt) {
    for (uint8_t mode : {uint8_t(1), uint8_t(0x40)}) {
        if (!Open(DemoDir + "sgbdemo.gb", mode))
            GTEST_SKIP() << "build the demos first (build/demos/sgbdemo.gb)";
        Run(200);
        ASSERT_EQ(GbSgb.BorderShown, 1);
        const std::vector<uint8_t> before = HeadlessPictureRgb();
        Shell.ShellFlags = ShellPaused; // nothing runs: only the redraw can bring it back
        for (int toggle = 0; toggle < 2; ++toggle) {
            ToggleFullScreen();
            ASSERT_TRUE(Video.Ready);
            IdleStep();
            EXPECT_EQ(HeadlessPictureRgb(), before) << "mode " << int(mode) << ", toggle " << toggle;
        }
        Shell.ShellFlags = 0;
        Run(3);
        const std::vector<uint8_t> after = HeadlessPictureRgb();
        EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 256 * 3 * 40),
                  std::vector<uint8_t>(before.begin(), before.begin() + 256 * 3 * 40));
        CloseImage();
    }
}

// A state cut short is refused by the runner and the battery file keeps what it held: the
// unload that follows writes the RAM the game had, not the state's.
TEST(StateRunner, RefusedStateLeavesTheBatteryFile) {
    const std::string d = MakeTempDir("gbstate-battery");
    gbtest::ImageSpec spec;
    spec.Type = 0x03; // MBC1 + RAM + battery
    spec.RamByte = 2;
    spec.Program = {0x3E, 0x0A, 0xEA, 0x00, 0x00, // RAM on
                    0x3E, 0x5A, 0xEA, 0x00, 0xA0, // (A000) = 5A
                    0x18, 0xFE};
    const std::string image = d + "/game.gb";
    WriteBytes(image, gbtest::MakeImage(spec));
    ASSERT_EQ(RunHeadless("--frames 5 --start-dir " + Quote(d) + " --save-state " + Quote(d + "/s.st0") +
                              " " + Quote(image),
                          nullptr),
              0);
    std::vector<uint8_t> state = ReadBytes(d + "/s.st0");
    state.resize(state.size() - 200); // cut in the sound fields, after the cartridge RAM
    WriteBytes(d + "/cut.st0", state);
    std::string sav;
    for (const auto& e : std::filesystem::recursive_directory_iterator(d))
        if (e.path().extension() == ".sav") sav = e.path().string();
    ASSERT_FALSE(sav.empty());
    const std::vector<uint8_t> users(8192, 0x11);
    WriteBytes(sav, users);
    std::string out;
    EXPECT_EQ(RunHeadless("--frames 1 --start-dir " + Quote(d) + " --load-state " + Quote(d + "/cut.st0") +
                              " " + Quote(image) + " 2>&1",
                          &out),
              1);
    EXPECT_NE(out.find("cut short"), std::string::npos) << out;
    EXPECT_EQ(ReadBytes(sav), users);
    std::filesystem::remove_all(d);
}

TEST(StateRunner, SplitRunsMatchOneRun) {
    const std::string image = DemoDir + "sgbdemo.gb";
    if (!std::filesystem::exists(image)) GTEST_SKIP() << "build the demos first (build/demos/sgbdemo.gb)";
    const std::string d = MakeTempDir("gbstate-runner");
    std::string out, split;
    ASSERT_EQ(RunHeadless("--mode sgb --frames 200 --start-dir " + Quote(d) + " --screenshot " +
                              Quote(d + "/one.png") + " --peek C000:64 " + Quote(image),
                          &out),
              0);
    ASSERT_EQ(RunHeadless("--mode sgb --frames 120 --start-dir " + Quote(d) + " --save-state " +
                              Quote(d + "/s.st0") + " " + Quote(image),
                          nullptr),
              0);
    ASSERT_EQ(RunHeadless("--mode gb --frames 80 --start-dir " + Quote(d) + " --load-state " +
                              Quote(d + "/s.st0") + " --screenshot " + Quote(d + "/two.png") +
                              " --peek C000:64 " + Quote(image),
                          &split),
              0);
    EXPECT_EQ(out, split);
    const std::vector<uint8_t> one = ReadBytes(d + "/one.png"), two = ReadBytes(d + "/two.png");
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, two);
    EXPECT_NE(RunHeadless("--frames 1 --start-dir " + Quote(d) + " --load-state " + Quote(d + "/none.st0") +
                              " " + Quote(image) + " 2>/dev/null",
                          nullptr),
              0);
    std::filesystem::remove_all(d);
}

} // namespace

// The settings file, save paths, safe writes and CRC-32.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

#include "shell/shell.h"
#include "testutil.h"

namespace {

void Defaults() {
    SetDefaultBindings();
    ModeSetting = 2;
    Video.FullScreen = 0;
    Video.Zoom = 1;
    Settings.WinPosX = 100;
    Settings.WinPosY = 50;
}

std::string Golden(const std::string& romPath) {
    std::string t = "\n> General\nRomPath:\t" + romPath +
                    "\n\n> GB\nType:\t\tcgb\n\n> Video\nFullScreen:\t0\nZoom:\t\t1\nWinPos:\t\t100,50\n";
    const char* names[] = {"Up", "Down", "Left", "Right", "A", "B", "AutoA", "AutoB", "Start", "Select"};
    const char* p1[] = {"02c8,0000,0000,0000", "02d0,0000,0000,0000", "02cb,0000,0000,0000",
                        "02cd,0000,0000,0000", "022d,0212,0000,0000", "022c,0212,0000,0000",
                        "021f,0000,0000,0000", "021e,0000,0000,0000", "0210,0212,0000,0000",
                        "0211,0212,0000,0000"};
    for (int p = 1; p <= 4; ++p) {
        t += "\n> " + std::to_string(p) + "Player\n";
        for (int b = 0; b < 10; ++b) {
            const bool twoTabs = b == 0 || b == 4 || b == 5;
            t += std::to_string(p) + "P-" + names[b] + ":" + (twoTabs ? "\t\t" : "\t") +
                 (p == 1 ? p1[b] : "0000,0000,0000,0000") + "\n";
        }
    }
    t += "\n_________________________________\nThank you for playing.       jyn.\n\n";
    return t;
}

TEST(Settings, WrittenLayoutMatchesGolden) {
    const std::string dir = MakeTempDir("settings");
    SettingsSetPaths(dir);
    Defaults();
    ASSERT_EQ(SettingsWrite(), 0);
    EXPECT_EQ(ReadText(dir + "/jyn.ini"), Golden(dir));
    // Nothing but the file itself is left behind.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++files;
    EXPECT_EQ(files, 1);
}

TEST(Settings, MissingFileKeepsDefaults) {
    const std::string dir = MakeTempDir("settings");
    SettingsSetPaths(dir);
    Defaults();
    EXPECT_EQ(SettingsRead(), 1);
    EXPECT_EQ(ModeSetting, 2);
    EXPECT_EQ(Settings.RomPath, dir);
}

struct ReadCase {
    const char* Text;
    int Zoom, FullScreen, WinX, WinY;
    uint8_t Mode;
};

TEST(Settings, ReadingRules) {
    const ReadCase cases[] = {
        {"Zoom:   3\n", 3, 0, 100, 50, 2},
        {"Zoom:\n", 1, 0, 100, 50, 2},
        {"Zoom:\t9\n", 1, 0, 100, 50, 2}, // outside 1..4: ignored
        {"Type:\tgb+border\n", 1, 0, 100, 50, 0x81},
        {"Type:\tcgb+ini_border\n", 1, 0, 100, 50, 0x40},
        {"Type:\tcgb+border\n", 1, 0, 100, 50, 3},
        {"Type:\tsgb\n", 1, 0, 100, 50, 1},
        {"Type:\tgb\n", 1, 0, 100, 50, 0},
        {"Type:\tnes\n", 1, 0, 100, 50, 2}, // unknown word: unchanged
        {"WinPos:\t-20,7\n", 1, 0, -20, 7, 2},
        {"FullScreen:\t5\r\nZoom:\t2\r\n", 2, 1, 100, 50, 2},
        {"> Video\nnonsense line\n  Zoom: 4\nZoom:4\n", 4, 0, 100, 50, 2},
    };
    for (const auto& c : cases) {
        const std::string dir = MakeTempDir("settings");
        SettingsSetPaths(dir);
        Defaults();
        WriteBytes(dir + "/jyn.ini", std::vector<uint8_t>(c.Text, c.Text + std::strlen(c.Text)));
        ASSERT_EQ(SettingsRead(), 0);
        EXPECT_EQ(Video.Zoom, c.Zoom) << c.Text;
        EXPECT_EQ(Video.FullScreen, c.FullScreen) << c.Text;
        EXPECT_EQ(Settings.WinPosX, c.WinX) << c.Text;
        EXPECT_EQ(Settings.WinPosY, c.WinY) << c.Text;
        EXPECT_EQ(ModeSetting, c.Mode) << c.Text;
    }
}

TEST(Settings, KeyLinesAndRoundTrip) {
    const std::string dir = MakeTempDir("settings");
    SettingsSetPaths(dir);
    Defaults();
    const std::string text = "1P-A:\t\t0123,0456\n3P-AutoB:\t0401,0402,0403,0404\n2P-Select: ffff,0010\n"
                             "RomPath:\t/home/u/roms with space\nWinPos:\t\t-20,7\n";
    WriteBytes(dir + "/jyn.ini", std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(SettingsRead(), 0);
    EXPECT_EQ(KeyBinding(0, 0, ButtonA), 0x123u);
    EXPECT_EQ(KeyBinding(0, 1, ButtonA), 0x456u);
    EXPECT_EQ(KeyBinding(0, 2, ButtonA), 0u);
    EXPECT_EQ(KeyBinding(2, 3, ButtonAutoB), 0x404u);
    EXPECT_EQ(KeyBinding(1, 0, ButtonSelect), 0u); // beyond the key codes: unchanged
    EXPECT_EQ(KeyBinding(1, 1, ButtonSelect), 0x10u);
    EXPECT_EQ(Settings.RomPath, "/home/u/roms with space");
    ASSERT_EQ(SettingsWrite(), 0);
    const std::string written = ReadText(dir + "/jyn.ini");
    EXPECT_NE(written.find("1P-A:\t\t0123,0456,0000,0000\n"), std::string::npos);
    EXPECT_NE(written.find("WinPos:\t\t0,7\n"), std::string::npos);
    EXPECT_NE(written.find("RomPath:\t/home/u/roms with space\n"), std::string::npos);
}

TEST(Settings, TypeWordsWritten) {
    const std::pair<uint8_t, const char*> words[] = {{0, "gb"},
                                                     {1, "sgb"},
                                                     {2, "cgb"},
                                                     {0x81, "gb+border"},
                                                     {3, "cgb+border"},
                                                     {0x40, "cgb+ini_border"},
                                                     {0x42, "cgb+ini_border"},
                                                     {0x55, "cgb+ini_border"},
                                                     {7, "???"}};
    for (auto [mode, word] : words) {
        ModeSetting = mode;
        EXPECT_NE(SettingsText().find(std::string("Type:\t\t") + word + "\n"), std::string::npos) << word;
    }
    ModeSetting = 2;
}

TEST(SavePaths, BuildAndReplace) {
    EXPECT_EQ(BuildSavePath("/roms/game.gb", "/emu/gbsave"), "/emu/gbsave/game.gb");
    EXPECT_EQ(BuildSavePath("/roms/game.gb", "/emu/gbsave/"), "/emu/gbsave/game.gb");
    EXPECT_EQ(BuildSavePath("game.gb", "/emu/gbsave"), "/emu/gbsave/game.gb");
    EXPECT_EQ(ReplaceExtension("/emu/gbsave/game.gb", ".sav"), "/emu/gbsave/game.sav");
    EXPECT_EQ(ReplaceExtension("/emu/gb.save/game", ".sav"), "/emu/gb.save/game.sav");
    SettingsSetPaths("/home/u/emu/");
    EXPECT_EQ(Settings.SettingsPath, "/home/u/emu/jyn.ini");
    EXPECT_EQ(Settings.GbBatteryDir, "/home/u/emu/gbsave");
    EXPECT_EQ(Settings.NesSaveDir, "/home/u/emu/fcsave");
    EXPECT_EQ(Settings.PceSaveDir, "/home/u/emu/pcesave");
}

TEST(SaveFiles, AtomicWriteCreatesDirectoryAndReplaces) {
    const std::string dir = MakeTempDir("files");
    const std::string path = dir + "/a/b/c.sav";
    const std::string first = "first", second = "second!";
    ASSERT_EQ(WriteFileAtomic(path, first.data(), first.size(), nullptr), 0);
    EXPECT_EQ(ReadText(path), first);
    ASSERT_EQ(WriteFileAtomic(path, second.data(), second.size(), nullptr), 0);
    EXPECT_EQ(ReadText(path), second);
    // A directory that cannot be made reports failure and leaves the old file.
    std::string error;
    WriteBytes(dir + "/plain", {1});
    EXPECT_NE(WriteFileAtomic(dir + "/plain/x.sav", "x", 1, &error), 0);
    EXPECT_FALSE(error.empty());
}

TEST(SaveFiles, StaleTemporariesOfDeadWritersAreRemoved) {
    const std::string dir = MakeTempDir("files");
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string stale = dir + "/game.sav.tmp" + std::to_string(dead);
    const std::string live = dir + "/game.sav.tmp" + std::to_string(getppid());
    const std::string other = dir + "/other.sav.tmp" + std::to_string(dead);
    for (const auto& f : {stale, live, other}) WriteBytes(f, {1, 2});
    ASSERT_EQ(WriteFileAtomic(dir + "/game.sav", "new", 3, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));  // a writer that still runs keeps its file
    EXPECT_TRUE(std::filesystem::exists(other)); // another file's temporaries are left alone
    EXPECT_EQ(ReadText(dir + "/game.sav"), "new");
}

TEST(Crc32, KnownVectorsAndContinuation) {
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    const uint32_t first = Crc32("12345", 5);
    EXPECT_EQ(Crc32Continue("6789", 4, first), 0xCBF43926u);
}

} // namespace

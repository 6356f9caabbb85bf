// Saves survive a crash: a child process writes a battery file (through the cartridge unload;
// the NES ".sav" and ".nmc", a disk image written back and the PC Engine's backup.sav as well),
// a save state and jyn.ini over and over with two alternating contents, and is killed with
// SIGKILL at random moments. Each time the file must hold one whole content, old or new; the
// temporary files a killed write leaves are never read as saves.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gameboy/gb_internal.h"
#include "nes/nes_disk.h"
#include "nes/nes_internal.h"
#include "pcengine/pce_internal.h"
#include "shell/shell.h"
#include "testutil.h"

namespace {

// An MBC1 cartridge with battery and four 8 KB RAM banks that loops at 0x150.
std::vector<uint8_t> BatteryImage() {
    std::vector<uint8_t> rom(0x8000, 0);
    rom[0x100] = 0x00, rom[0x101] = 0xC3, rom[0x102] = 0x50, rom[0x103] = 0x01;
    rom[0x147] = 0x03, rom[0x148] = 0x00, rom[0x149] = 0x03;
    rom[0x150] = 0x18, rom[0x151] = 0xFE;
    return rom;
}

class SaveSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir = MakeTempDir("save-safety");
        WorkPictureAllocate();
        SetDefaultBindings();
        SettingsSetPaths(Dir);
        ASSERT_EQ(VideoSetUp(), 0);
        SoundSetUp();
        Image = Dir + "/game.gb";
        WriteBytes(Image, BatteryImage());
        std::snprintf(ImagePath, sizeof ImagePath, "%s", Image.c_str());
        ModeSetting = 0;
        ASSERT_EQ(OpenImage(), 1);
        Seed = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    void TearDown() override {
        CloseImage();
        std::filesystem::remove_all(Dir);
    }

    // Writes content 0 and content 1 once each in this process (the two references), then
    // kills children that write them alternately, checking the file after every kill.
    // Returns the number of rounds whose kill interrupted a write (a temporary file remained).
    int KillWhileWriting(const std::string& path, const std::function<void(int)>& write, int rounds) {
        write(0);
        const std::vector<uint8_t> first = ReadBytes(path);
        write(1);
        const std::vector<uint8_t> second = ReadBytes(path);
        EXPECT_FALSE(first.empty());
        EXPECT_NE(first, second);
        std::mt19937 random(Seed);
        const std::string folder = std::filesystem::path(path).parent_path().string();
        int interrupted = 0;
        for (int r = 0; r < rounds; ++r) {
            const size_t tempsBefore = TempFiles(folder).size();
            const pid_t child = fork();
            if (child == 0) {
                for (int n = r;; ++n) write(n & 1);
            }
            EXPECT_GT(child, 0);
            if (child <= 0) return interrupted;
            // Up to a few writes' time, so kills land before, inside and between writes.
            usleep(useconds_t(random() % 15000));
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            const std::vector<uint8_t> now = ReadBytes(path);
            if (now != first && now != second) {
                ADD_FAILURE() << path << " after kill " << r << " (seed " << Seed << ") holds " << now.size()
                              << " bytes, neither whole content (" << first.size() << ", " << second.size()
                              << " bytes)";
                return interrupted;
            }
            if (TempFiles(folder).size() > tempsBefore) ++interrupted;
        }
        // No temporary file carries a save's name: the loaders and the slot menu see only saves.
        for (const std::string& t : TempFiles(folder)) {
            const std::string end = t.substr(t.size() >= 4 ? t.size() - 4 : 0);
            const bool saveName =
                end == ".sav" || end == ".clk" || end == ".ini" ||
                (end.size() == 4 && end.compare(0, 3, ".st") == 0 && std::isdigit(uint8_t(end[3])));
            EXPECT_FALSE(saveName) << t << " looks like a save";
        }
        return interrupted;
    }

    // Files in the folder that are neither the image nor a finished save.
    static std::vector<std::string> TempFiles(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.find(".tmp") != std::string::npos) names.push_back(name);
        }
        return names;
    }

    std::string Dir, Image;
    unsigned Seed = 0;
};

constexpr int Rounds = 60;

uint8_t Pattern(int which) {
    return which ? 0xA5 : 0x5A;
}

TEST_F(SaveSafety, BatteryFileIsWholeAfterAKillDuringUnload) {
    const std::string sav = GbSavePath(Image, ".sav");
    auto write = [&](int which) {
        if (!Shell.RomLoaded) OpenImage();
        for (int b = 0; b < GbCart.RamBankCount; ++b) std::memset(GbCart.RamBanks[b], Pattern(which), 0x2000);
        CloseImage(); // writes the battery file
    };
    const int interrupted = KillWhileWriting(sav, write, Rounds);
    EXPECT_GT(interrupted, 0) << "no kill landed inside a write; the test proved nothing";
    // The loader reads the whole file, not a leftover temporary one.
    ASSERT_EQ(OpenImage(), 1);
    ASSERT_EQ(GbCart.RamBankCount, 4);
    const uint8_t v = GbCart.RamBanks[0][0];
    EXPECT_TRUE(v == Pattern(0) || v == Pattern(1));
    for (int b = 0; b < 4; ++b)
        EXPECT_TRUE(
            std::all_of(GbCart.RamBanks[b], GbCart.RamBanks[b] + 0x2000, [&](uint8_t x) { return x == v; }));
}

TEST_F(SaveSafety, SaveStateIsWholeAfterAKillDuringSave) {
    const std::string state = GbStatePath(0);
    auto write = [&](int which) {
        std::memset(GbMachine.Wram, Pattern(which), sizeof GbMachine.Wram);
        SaveStateSlot(0);
    };
    const int interrupted = KillWhileWriting(state, write, Rounds);
    EXPECT_GT(interrupted, 0) << "no kill landed inside a write; the test proved nothing";
    std::memset(GbMachine.Wram, 0, sizeof GbMachine.Wram);
    ASSERT_EQ(LoadStateSlot(0), 0);
    const uint8_t v = GbMachine.Wram[0];
    EXPECT_TRUE(v == Pattern(0) || v == Pattern(1));
    EXPECT_TRUE(std::all_of(GbMachine.Wram, GbMachine.Wram + sizeof GbMachine.Wram,
                            [&](uint8_t x) { return x == v; }));
    // The slot menu lists slot 0 only, whatever temporary files lie beside it.
    ComputeSlotLabels();
    EXPECT_EQ(std::string(SlotLabels[0]).find("Empty"), std::string::npos);
    for (int n = 1; n < 10; ++n) EXPECT_NE(std::string(SlotLabels[n]).find("Empty"), std::string::npos) << n;
}

TEST_F(SaveSafety, SettingsFileIsWholeAfterAKillDuringWrite) {
    // Long paths make the file several kilobytes, so kills land inside its write.
    const std::string paths[2] = {"/first/" + std::string(2000, 'a'), "/second/" + std::string(2000, 'b')};
    auto write = [&](int which) {
        Settings.RomPath = paths[which];
        Video.Zoom = which + 1;
        SettingsWrite();
    };
    const int interrupted = KillWhileWriting(Settings.SettingsPath, write, Rounds);
    EXPECT_GT(interrupted, 0) << "no kill landed inside a write; the test proved nothing";
    Settings.RomPath.clear();
    Video.Zoom = 4;
    ASSERT_EQ(SettingsRead(), 0);
    EXPECT_TRUE((Settings.RomPath == paths[0] && Video.Zoom == 1) ||
                (Settings.RomPath == paths[1] && Video.Zoom == 2));
}

// The other machines' files written at unload: each case loads its image, fills the memory the
// file keeps with one of the two patterns and unloads.
struct UnloadSave {
    const char* Name;
    const char* ImageName;
    std::vector<uint8_t> (*Image)();
    std::string (*SavePath)(); // while the image is loaded
    void (*Fill)(uint8_t value);
    size_t Size; // bytes of the file written
};

std::vector<uint8_t> NesCart(int mapper, bool battery) {
    std::vector<uint8_t> image(16 + 0x4000 + 0x2000, 0);
    std::memcpy(image.data(), "NES\x1A\x01\x01", 6);
    image[6] = uint8_t((mapper & 15) << 4 | (battery ? 2 : 0));
    image[7] = uint8_t(mapper & 0xF0);
    // The reset vector leads to 8000, where a jump to itself waits.
    image[16] = 0x4C, image[17] = 0x00, image[18] = 0x80;
    image[16 + 0x3FFC] = 0x00, image[16 + 0x3FFD] = 0x80;
    return image;
}

const UnloadSave UnloadSaves[] = {
    {"nes-sav", "battery.nes", [] { return NesCart(1, true); }, [] { return NesBatteryPath(); },
     [](uint8_t v) { std::memset(NesMachine.CpuMemoryImage + 0x6000, v, 0x2000); }, 0x2000},
    {"nes-nmc", "wavetable.nes", [] { return NesCart(19, false); }, [] { return NesBatteryPath(); },
     [](uint8_t v) { std::memset(NesBoardBattery, v, NesBoardBatterySize); }, 128},
    // Two sides with the header: the whole image is written back through a temporary file.
    {"nes-disk", "disk.fds",
     [] {
         std::vector<uint8_t> image(16 + 2 * size_t(NesDiskSideSize), 0);
         std::memcpy(image.data(), "FDS\x1A\x02", 5);
         return image;
     },
     [] { return NesDisk.ImagePath; },
     [](uint8_t v) {
         std::fill(NesDisk.Sides.begin(), NesDisk.Sides.end(), v);
         NesDisk.DiskWritten = 1;
     },
     16 + 2 * size_t(NesDiskSideSize)},
    {"pce-backup", "card.pce", [] { return std::vector<uint8_t>(0x2000, 0xEA); },
     [] { return Settings.PceSaveDir + "/backup.sav"; },
     [](uint8_t v) { std::memset(PceMachine.BackupRam, v, PceBankSize); }, 0x2000},
};

TEST_F(SaveSafety, OtherMachinesFilesAreWholeAfterAKillDuringUnload) {
    CloseImage();
    // The disk system's stand-in BIOS: a loop at E000, the vectors pointing at it.
    std::vector<uint8_t> bios(0x2000, 0);
    bios[0] = 0x4C, bios[1] = 0x00, bios[2] = 0xE0;
    for (int v = 0; v < 3; ++v) bios[0x1FFA + 2 * v] = 0x00, bios[0x1FFB + 2 * v] = 0xE0;
    WriteBytes(Dir + "/disksys.rom", bios);
    for (const UnloadSave& c : UnloadSaves) {
        SCOPED_TRACE(c.Name);
        const std::string image = Dir + "/" + c.ImageName;
        WriteBytes(image, c.Image());
        std::snprintf(ImagePath, sizeof ImagePath, "%s", image.c_str());
        ASSERT_EQ(OpenImage(), 1);
        const std::string path = c.SavePath();
        ASSERT_FALSE(path.empty());
        auto write = [&](int which) {
            if (!Shell.RomLoaded) OpenImage();
            c.Fill(Pattern(which));
            CloseImage();
        };
        const int interrupted = KillWhileWriting(path, write, Rounds);
        EXPECT_GT(interrupted, 0) << "no kill landed inside a write; the test proved nothing";
        const std::vector<uint8_t> now = ReadBytes(path);
        ASSERT_EQ(now.size(), c.Size);
        // The disk keeps its header; every other file is the memory's pattern throughout.
        const size_t from = c.Size > 0x10000 ? 16 : 0;
        EXPECT_TRUE(now[from] == Pattern(0) || now[from] == Pattern(1));
        EXPECT_TRUE(
            std::all_of(now.begin() + long(from), now.end(), [&](uint8_t x) { return x == now[from]; }));
        CloseImage();
    }
}

} // namespace

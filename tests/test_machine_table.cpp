// The machines behind one interface: the table, what the runner accepts for each machine, and
// what the window shows after a load attempt or a problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "gb_fixture.h"
#include "platform/headless/headless.h"
#include "resources/menu.h"
#include "shell/machine.h"
#include "shell/shell.h"

namespace {

TEST(MachineTable, SortedByTypeAndFoundByIt) {
    ASSERT_GT(MachineCount, 0);
    for (int i = 0; i < MachineCount; ++i) {
        const MachineRecord* m = MachineTable[i];
        ASSERT_NE(m, nullptr);
        if (i) {
            EXPECT_LT(MachineTable[i - 1]->SystemType, m->SystemType) << m->Name;
        }
        EXPECT_EQ(MachineForType(m->SystemType), m);
        EXPECT_TRUE(m->Driver.LoadRom && m->Driver.UnloadRom && m->Driver.RunFrame && m->Driver.MixSound)
            << m->Name;
        // States come as a pair with their slot files.
        EXPECT_EQ(m->SaveStateFile != nullptr, m->LoadStateFile != nullptr) << m->Name;
        if (m->SaveStateFile) {
            EXPECT_NE(m->StatePath, nullptr) << m->Name;
        }
    }
    EXPECT_EQ(MachineForType(200), nullptr);
}

// An option the image's machine cannot honour stops the runner before anything is loaded:
// exit 2 with one line naming the option. The image need not be valid for that.
TEST(MachineTable, RunnerRefusesOptionsTheMachineCannotHonour) {
    const std::string dir = MakeTempDir("machine-options");
    const char* extension[4] = {"nes", "gb", "pce", "nsf"};
    int checked = 0;
    for (int i = 0; i < MachineCount; ++i) {
        const MachineRecord* m = MachineTable[i];
        if (m->SystemType > 3) continue;
        const std::string image = dir + "/image." + extension[m->SystemType];
        WriteBytes(image, {0});
        struct Option {
            const char* Args;
            bool Honoured;
        };
        const Option options[] = {{"--mode cgb", (m->Features & MachineHasModes) != 0},
                                  {"--load-state x.st0", m->LoadStateFile != nullptr},
                                  {"--save-state x.st0", m->SaveStateFile != nullptr},
                                  {"--peek 0:1", m->PeekByte != nullptr}};
        for (const Option& o : options) {
            std::string out;
            const int status = RunHeadless(
                "--frames 1 --start-dir " + Quote(dir) + " " + o.Args + " " + Quote(image) + " 2>&1", &out);
            if (o.Honoured) {
                // Accepted: the run goes on to load the image, which a one-byte file fails.
                EXPECT_NE(status, 2) << m->Name << " " << o.Args << ": " << out;
            } else {
                EXPECT_EQ(status, 2) << m->Name << " " << o.Args;
                EXPECT_EQ(out.rfind(std::string("jyn-headless: ") + std::string(o.Args).substr(0, 6), 0), 0u)
                    << out;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
    std::filesystem::remove_all(dir);
}

class WindowShows : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        WorkPictureAllocate();
        Video = VideoState{};
        HeadlessHost.Depth = 32;
        ASSERT_EQ(VideoSetUp(), 0);
        dir = MakeTempDir("window-shows");
        Settings.GbBatteryDir = dir + "/saves";
        Shell.ShellFlags = 0;
        ClearProblem();
    }
    void TearDown() override {
        CloseImage();
        ClearProblem();
        Settings.GbBatteryDir.clear();
        if (Video.Ready) VideoTearDown();
        std::filesystem::remove_all(dir);
    }
    bool Open(const std::string& path) {
        std::snprintf(ImagePath, sizeof ImagePath, "%s", path.c_str());
        return OpenImage() == 1;
    }
    // Nothing but black and, at depth 32, the red of text drawn over it.
    static bool SurfaceBlank() {
        const uint8_t* s = BackSurfaceBytes();
        const size_t bytes = size_t(SurfaceWidth) * SurfaceHeight * Video.BytesPerPixel;
        if (Video.BytesPerPixel != 4) return std::all_of(s, s + bytes, [](uint8_t b) { return b == 0; });
        for (size_t i = 0; i < bytes; i += 4) {
            const uint32_t v = uint32_t(s[i]) | uint32_t(s[i + 1]) << 8 | uint32_t(s[i + 2]) << 16;
            if (v != 0 && v != 0xFF0000u) return false;
        }
        return true;
    }
    static std::string TextsJoined() {
        std::string all;
        for (const std::string& t : HeadlessHost.Texts) all += t;
        return all;
    }
};

// A refused open unloads the old game and the window says why instead of showing its last
// frame; the reason stays over the frames until the next command, then the hint comes back.
TEST_F(WindowShows, RefusedLoadsReplaceTheOldPictureWithTheReason) {
    gbtest::ImageSpec spec;
    spec.Program = {0x3E, 0x00, 0xE0, 0x47, 0x18, 0xFE}; // BGP = 0: the picture is white
    const std::string good = dir + "/good.gb";
    WriteBytes(good, gbtest::MakeImage(spec));
    ASSERT_TRUE(Open(good));
    Shell.Unpaced = 1;
    Shell.DrawThisFrame = 1;
    for (int i = 0; i < 3; ++i) IdleStep();
    Shell.Unpaced = 0;
    ASSERT_FALSE(SurfaceBlank());

    struct Case {
        std::string Name;
        std::vector<uint8_t> Bytes;
        const char* Reason; // a word of the line on stderr and in the window
    };
    const Case cases[] = {
        {"short.gb", std::vector<uint8_t>(100, 0), "short.gb"},
        {"game.nes", std::vector<uint8_t>(100, 0), "game.nes"},
        {"missing.gb", {}, "missing.gb"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.Name;
        if (!c.Bytes.empty()) WriteBytes(path, c.Bytes);
        ASSERT_TRUE(Open(good));
        HeadlessHost.Texts.clear();
        const int presents = HeadlessHost.Presents;
        EXPECT_FALSE(Open(path)) << c.Name;
        EXPECT_EQ(Shell.RomLoaded, 0);
        EXPECT_NE(std::string(ProblemLine).find(c.Reason), std::string::npos) << ProblemLine;
        IdleStep(); // nothing runs: the idle step redraws
        EXPECT_GT(HeadlessHost.Presents, presents) << c.Name;
        EXPECT_TRUE(SurfaceBlank()) << c.Name << ": the old game's frame is still there";
        EXPECT_EQ(TextsJoined(), std::string(ProblemLine)) << "the whole reason, broken into lines";
    }

    // The next command takes the reason away and the empty window shows how to open an image.
    HeadlessHost.Texts.clear();
    ShellCommand(CmdPause);
    ShellCommand(CmdPause);
    EXPECT_EQ(ProblemLine[0], 0);
    IdleStep();
    EXPECT_NE(TextsJoined().find("Open"), std::string::npos) << TextsJoined();
}

// A problem reported while a game runs is drawn over each frame until the next load.
TEST_F(WindowShows, ProblemsStayOverTheRunningGameUntilTheNextLoad) {
    gbtest::ImageSpec spec;
    const std::string good = dir + "/good.gb";
    WriteBytes(good, gbtest::MakeImage(spec));
    ASSERT_TRUE(Open(good));
    ReportProblem("cannot write %s: %s", "/nowhere/good.sav", "No such file or directory");
    Shell.Unpaced = 1;
    Shell.DrawThisFrame = 1;
    HeadlessHost.Texts.clear();
    IdleStep();
    IdleStep();
    EXPECT_NE(TextsJoined().find("cannot write /nowhere/good.sav"), std::string::npos) << TextsJoined();
    ASSERT_TRUE(Open(good));
    HeadlessHost.Texts.clear();
    IdleStep();
    Shell.Unpaced = 0;
    EXPECT_TRUE(HeadlessHost.Texts.empty());
}

// A linked peer that stops answering holds the frames (by design), and after a while the window
// says so; the line goes once the peer's turn comes.
TEST_F(WindowShows, SilentPeerIsShownAfterAWhile) {
    gbtest::ImageSpec spec;
    const std::string good = dir + "/good.gb";
    WriteBytes(good, gbtest::MakeImage(spec));
    ASSERT_TRUE(Open(good));
    Shell.PeerWindow = 0x7FFFFFF0; // no such process: it never gives its turn
    Shell.PeerGo = 0;
    Shell.PeerQuietMs = 30;
    HeadlessHost.Texts.clear();
    const uint64_t frames = Shell.FramesRun;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < giveUp &&
           TextsJoined().find("Waiting for the linked copy") == std::string::npos)
        IdleStep();
    EXPECT_NE(TextsJoined().find("Waiting for the linked copy"), std::string::npos) << TextsJoined();
    EXPECT_EQ(Shell.FramesRun, frames);
    Shell.PeerGo = 1;
    Shell.Unpaced = 1;
    IdleStep(); // the turn came: a frame runs and the line goes
    HeadlessHost.Texts.clear();
    Shell.PeerGo = 1;
    IdleStep();
    Shell.Unpaced = 0;
    EXPECT_EQ(TextsJoined().find("Waiting"), std::string::npos) << TextsJoined();
    EXPECT_GT(Shell.FramesRun, frames);
    Shell.PeerWindow = 0;
    Shell.PeerGo = 0;
    Shell.PeerQuietMs = 3000;
}

} // namespace

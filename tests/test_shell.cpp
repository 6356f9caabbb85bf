// The shell spine: driver selection, the frame gate, opening images through a stand-in driver.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/headless/headless.h"
#include "shell/shell.h"

namespace {

struct SelectCase {
    const char* Path;
    uint8_t Type;
};

TEST(SelectDriver, ExtensionTable) {
    const SelectCase cases[] = {
        {"/r/game.GBC", SystemGameBoy}, {"/r/game.gb", SystemGameBoy},   {"/r/game.cgb", SystemGameBoy},
        {"/r/game.sgb", SystemGameBoy}, {"/r/game.NSF", SystemNsf},      {"/r/game.nesx", SystemNes},
        {"/r/game.Nes", SystemNes},     {"/r/game.pce", SystemPcEngine}, {"/r/disk.fds", SystemNes},
        {"/r/disk.FDS", SystemNes},     {"/r/disk.fam", SystemNes},      {"/r/disk.FAM", SystemNes},
        {"/r/disk.Fds", SystemGameBoy}, {"/r/noext", SystemGameBoy},     {"/r.d/noext", SystemGameBoy},
        {"/r/game.zip", SystemGameBoy}, {"/r/game.g", SystemGameBoy},    {"/r/a.b.nes", SystemNes},
    };
    for (const auto& c : cases) {
        std::snprintf(ImagePath, sizeof ImagePath, "%s", c.Path);
        SelectDriver();
        EXPECT_EQ(Shell.SystemType, c.Type) << c.Path;
        EXPECT_NE(SystemDriver.LoadRom, nullptr) << c.Path;
    }
}

TEST(FrameGate, OnTimeDrawsEveryFrame) {
    Shell.SkipCount = 3;
    Shell.FrameTicks = 0;
    std::thread ticker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TimerTick();
    });
    EXPECT_EQ(FrameGate(), 1);
    ticker.join();
    EXPECT_EQ(Shell.SkipCount, 0);
    EXPECT_EQ(Shell.FrameTicks.load(), 0);
}

TEST(FrameGate, TwoTicksPerFrameDrawsOneInEleven) {
    Shell.SkipCount = 0;
    Shell.FrameTicks = 0;
    std::vector<int> skips, draws;
    for (int f = 0; f < 22; ++f) {
        TimerTick();
        TimerTick(); // the frame took two ticks
        draws.push_back(FrameGate());
        skips.push_back(Shell.SkipCount);
        Shell.FrameTicks = 0;
    }
    const std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
    EXPECT_EQ(skips, expected);
    EXPECT_EQ(std::count(draws.begin(), draws.end(), 1), 2);
}

TEST(FrameGate, TicksBankUpToTen) {
    Shell.FrameTicks = 0;
    for (int i = 0; i < 25; ++i) TimerTick();
    EXPECT_EQ(Shell.FrameTicks.load(), 10);
    Shell.SkipCount = 0;
    for (int i = 0; i < 10; ++i) FrameGate();
    EXPECT_EQ(Shell.FrameTicks.load(), 0);
    EXPECT_EQ(Shell.SkipCount, 10);
}

// A stand-in machine that records what the shell asks of it.
struct FakeMachine {
    int Loads = 0, Unloads = 0, Frames = 0, Width = 160, Height = 144, Fail = 0;
} Fake;

int FakeLoad(const char*) {
    ++Fake.Loads;
    if (Fake.Fail) return 0;
    Video.ViewWidth = Fake.Width;
    Video.ViewHeight = Fake.Height;
    return 1;
}
void FakeUnload() { ++Fake.Unloads; }
void FakeRun() { ++Fake.Frames; }
void FakeMix(int32_t* b, int n) { std::memset(b, 0, sizeof(int32_t) * size_t(n)); }

TEST(MainLoop, IdleStepRunsFramesOnlyWhenRunning) {
    WorkPictureAllocate();
    ASSERT_EQ(VideoSetUp(), 0);
    SoundSetUp();
    SystemDriver = {FakeLoad, FakeUnload, FakeRun, FakeMix};
    Fake = {};
    Shell.RomLoaded = 1;
    Shell.ShellFlags = 0;
    Shell.PeerWindow = 0;
    for (int i = 0; i < 3; ++i) {
        TimerTick();
        IdleStep();
    }
    EXPECT_EQ(Fake.Frames, 3);
    Shell.ShellFlags = ShellPaused;
    IdleStep();
    EXPECT_EQ(Fake.Frames, 3);
    Shell.ShellFlags = ShellMenuActive;
    IdleStep();
    EXPECT_EQ(Fake.Frames, 3);
    Shell.ShellFlags = 0;
    Shell.RomLoaded = 0;
    IdleStep();
    EXPECT_EQ(Fake.Frames, 3);
    SoundRelease();
    VideoTearDown();
}

TEST(MainLoop, FailedLoadLeavesNothingLoaded) {
    WorkPictureAllocate();
    ASSERT_EQ(VideoSetUp(), 0);
    std::snprintf(ImagePath, sizeof ImagePath, "/nonexistent/game.nes");
    Shell.RomLoaded = 0;
    EXPECT_EQ(OpenImage(), 0);
    EXPECT_EQ(Shell.RomLoaded, 0);
    VideoTearDown();
}

} // namespace

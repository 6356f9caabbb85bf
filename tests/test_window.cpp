// Main window logic without a toolkit: the menu refresh, every menu command, and the window
// events (activation, moves, the menu loop, drops, destruction) on the headless host.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources/menu.h"
#include "shell/machine.h"
#include "shell/shell.h"
#include "shell/window.h"
#include "testutil.h"

namespace {

// A stand-in machine that records what the commands ask of it.
struct FakeMachine {
    int Unloads = 0;
} Fake;

int FakeLoad(const char*) {
    return 1;
}
void FakeUnload() {
    ++Fake.Unloads;
}
void FakeRun() {}
void FakeMix(int32_t* b, int n) {
    std::memset(b, 0, sizeof(int32_t) * size_t(n));
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WorkPictureAllocate();
        Video = VideoState{};
        HeadlessHost.Depth = 32;
        ASSERT_EQ(VideoSetUp(), 0);
        Shell.RomLoaded = 0;
        Shell.ShellFlags = 0;
        Shell.SystemType = SystemGameBoy;
        Shell.FullScreenRequest = 0;
        Shell.QuitPosted = 0;
        Shell.QuitOnDestroy = 1;
        SaveSlot = 0;
        ModeSetting = 2;
        Fake = {};
        SetDefaultBindings();
    }
    void TearDown() override {
        Shell.RomLoaded = 0;
        if (Video.Ready) VideoTearDown();
    }
    // A machine of the given system is loaded (through the stand-in driver).
    static void LoadFake(uint8_t systemType) {
        SystemDriver = {FakeLoad, FakeUnload, FakeRun, FakeMix};
        Shell.SystemType = systemType;
        CurrentMachine = MachineForType(systemType);
        Shell.RomLoaded = 1;
    }
    static const MenuItemState& Item(int id) {
        const MenuItemState* s = MenuItemStateOf(id);
        EXPECT_NE(s, nullptr) << id;
        static MenuItemState none{};
        return s ? *s : none;
    }
};

TEST(TopMenu, ItemsAndLabelsAsTheResource) {
    // Every command id appears once, in the pop-ups the menu bar shows.
    int items = 0, popups = 0, depth = 0, maxDepth = 0;
    for (const MenuEntry& e : TopMenu) {
        if (e.Kind == MenuPopupBegin) ++popups, maxDepth = std::max(maxDepth, ++depth);
        if (e.Kind == MenuPopupEnd) --depth;
        if (e.Kind == MenuItem) ++items;
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(maxDepth, 2);
    EXPECT_EQ(popups, 6);
    EXPECT_EQ(items, 34);
    EXPECT_STREQ(MenuItemStateOf(CmdOpen)->Label, "&Запустить Rom");
    EXPECT_STREQ(MenuItemStateOf(CmdKeyDialog)->Label, "Управление");
    EXPECT_STREQ(MenuItemStateOf(CmdZoom1 + 3)->Label, "x&4 Размер");
    EXPECT_STREQ(MenuItemStateOf(CmdModeCgbInitialBorder)->Label, "Gameboy Color + Initial SGB Border");
    EXPECT_STREQ(MenuItemStateOf(CmdDiskSide1 + 1)->Label, "Сторона &2");
    EXPECT_STREQ(MenuItemStateOf(CmdDiskEject)->Label, "&Извлечь диск");
}

TEST_F(WindowTest, RefreshWithoutAnImage) {
    SaveSlot = 3;
    MenuRefresh();
    for (int id : {CmdClose, CmdReset, CmdPause, CmdSaveState, CmdLoadState, CmdDiskSide1, CmdDiskEject})
        EXPECT_EQ(Item(id).Enabled, 0) << id;
    for (int id : {CmdOpen, CmdQuit, CmdFullScreen, CmdZoom1, CmdKeyDialog, CmdSlot0})
        EXPECT_EQ(Item(id).Enabled, 1) << id;
    for (int n = 0; n < 10; ++n) {
        const std::string label = "Slot &" + std::to_string(n) + "\tEmpty";
        EXPECT_EQ(Item(CmdSlot0 + n).Label, label);
        EXPECT_EQ(Item(CmdSlot0 + n).Checked, n == 3) << n;
    }
    for (int z = 0; z < 4; ++z) EXPECT_EQ(Item(CmdZoom1 + z).Checked, 0);
}

TEST_F(WindowTest, RefreshWithAnImage) {
    LoadFake(SystemGameBoy);
    Shell.ShellFlags = ShellPaused;
    Video.FullScreen = 1;
    MenuRefresh();
    for (int id : {CmdClose, CmdReset, CmdPause, CmdSaveState, CmdLoadState})
        EXPECT_EQ(Item(id).Enabled, 1) << id;
    EXPECT_EQ(Item(CmdPause).Checked, 1);
    EXPECT_EQ(Item(CmdFullScreen).Checked, 1);
    // The Game Boy fills the slot labels: "Slot &n\t" and a date or "Empty".
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(std::string(Item(CmdSlot0 + n).Label).rfind("Slot &" + std::to_string(n) + "\t", 0), 0u);

    // The NSF player has no states: save and load are disabled and the slots read empty.
    LoadFake(SystemNsf);
    Shell.ShellFlags = 0;
    Video.FullScreen = 0;
    MenuRefresh();
    EXPECT_EQ(Item(CmdSaveState).Enabled, 0);
    EXPECT_EQ(Item(CmdLoadState).Enabled, 0);
    EXPECT_EQ(Item(CmdReset).Enabled, 1);
    EXPECT_EQ(Item(CmdPause).Checked, 0);
    EXPECT_EQ(Item(CmdFullScreen).Checked, 0);
    EXPECT_STREQ(Item(CmdSlot0 + 9).Label, "Slot &9\tEmpty");
}

TEST_F(WindowTest, HardwareChoiceChecksItsItem) {
    struct Case {
        uint8_t Mode;
        int Checked; // the one item checked, 0 for none of 512..516
        int Initial; // 517 checked
    };
    const Case cases[] = {
        {0x00, CmdModeGb, 0},        {0x01, CmdModeSgb, 0}, {0x02, CmdModeCgb, 0}, {0x81, CmdModeGbBorder, 0},
        {0x03, CmdModeCgbBorder, 0}, {0x40, 0, 1},          {0x42, 0, 1}};
    for (const Case& c : cases) {
        ModeSetting = c.Mode;
        MenuRefresh();
        for (int id = CmdModeGb; id <= CmdModeCgbBorder; ++id)
            EXPECT_EQ(Item(id).Checked, id == c.Checked) << int(c.Mode) << " item " << id;
        EXPECT_EQ(Item(CmdModeCgbInitialBorder).Checked, c.Initial) << int(c.Mode);
    }
    // The commands set the values the refresh checks.
    for (int i = 0; i < 6; ++i) {
        ShellCommand(CmdModeGb + i);
        EXPECT_EQ(ModeSetting, ModeOfItem[i]);
        MenuRefresh();
        EXPECT_EQ(Item(CmdModeGb + i).Checked, 1) << i;
    }
}

TEST_F(WindowTest, SlotPauseAndFullScreenCommands) {
    ShellCommand(CmdSlot0 + 7);
    EXPECT_EQ(SaveSlot, 7);
    MenuRefresh();
    EXPECT_EQ(Item(CmdSlot0 + 7).Checked, 1);
    EXPECT_EQ(Item(CmdSlot0).Checked, 0);

    ShellCommand(CmdPause);
    EXPECT_EQ(Shell.ShellFlags, ShellPaused);
    ShellCommand(CmdPause);
    EXPECT_EQ(Shell.ShellFlags, 0);

    ShellCommand(CmdFullScreen);
    EXPECT_EQ(Shell.FullScreenRequest, 1);
    EXPECT_EQ(Video.FullScreen, 0); // carried out by the main loop
    ShellCommand(999);              // unknown ids are ignored
}

TEST_F(WindowTest, ZoomResizesOnlyWhileWindowed) {
    for (int z = 1; z <= 4; ++z) {
        ShellCommand(CmdZoom1 + z - 1);
        EXPECT_EQ(Video.Zoom, z);
        EXPECT_EQ(HeadlessHost.ClientWidth, 160 * z);
        EXPECT_EQ(HeadlessHost.ClientHeight, 144 * z);
    }
    ToggleFullScreen();
    ASSERT_EQ(Video.FullScreen, 1);
    const int fullWidth = HeadlessHost.ClientWidth;
    ShellCommand(CmdZoom1 + 2);
    EXPECT_EQ(Video.Zoom, 3);
    EXPECT_EQ(HeadlessHost.ClientWidth, fullWidth);
    ToggleFullScreen();
    EXPECT_EQ(HeadlessHost.ClientWidth, 480);
    EXPECT_EQ(HeadlessHost.ClientHeight, 432);
}

TEST_F(WindowTest, CloseUnloadsAndPresentsTheClearedPicture) {
    LoadFake(SystemGameBoy);
    const int presents = HeadlessHost.Presents;
    ShellCommand(CmdClose);
    EXPECT_EQ(Fake.Unloads, 1);
    EXPECT_EQ(Shell.RomLoaded, 0);
    EXPECT_EQ(HeadlessHost.Presents, presents + 1);
    ShellCommand(CmdClose); // nothing loaded: only the present
    EXPECT_EQ(Fake.Unloads, 1);
    EXPECT_EQ(HeadlessHost.Presents, presents + 2);
}

TEST_F(WindowTest, ResetAndStatesLeaveOtherSystemsAlone) {
    const std::string dir = MakeTempDir("window-states");
    Settings.GbStateDir = dir;
    std::snprintf(ImagePath, sizeof ImagePath, "%s/game.pce", dir.c_str());
    LoadFake(SystemPcEngine);
    Video.ViewWidth = 320;
    Video.ViewHeight = 256;
    HeadlessHost.ClientWidth = 1;
    ShellCommand(CmdReset);
    ShellCommand(CmdSaveState);
    ShellCommand(CmdLoadState);
    EXPECT_EQ(HeadlessHost.ClientWidth, 1); // no resize: the picture did not change
    EXPECT_EQ(Shell.RomLoaded, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir)); // no state was written
    Settings.GbStateDir.clear();
}

TEST_F(WindowTest, OpenCancelledKeepsPathsAndReleasesTheLoop) {
    Settings.RomPath = "/roms";
    std::snprintf(ImagePath, sizeof ImagePath, "/roms/loaded.gb");
    ShellCommand(CmdOpen); // the headless dialog is always cancelled
    EXPECT_EQ(Settings.RomPath, "/roms");
    EXPECT_STREQ(ImagePath, "/roms/loaded.gb");
    EXPECT_EQ(Shell.ShellFlags & ShellMenuActive, 0);

    Video.FullScreen = 1; // full screen: the picture is cleared after the dialog
    Video.ForceClear = 0;
    ShellCommand(CmdOpen);
    EXPECT_EQ(Video.ForceClear, 1);
}

TEST_F(WindowTest, DropOpensExactlyOneFile) {
    Settings.RomPath = "/roms";
    std::snprintf(ImagePath, sizeof ImagePath, "/before.gb");
    const char* two[] = {"/a/one.pce", "/a/two.pce"};
    EXPECT_EQ(ShellDropFiles(two, 2), 0);
    EXPECT_STREQ(ImagePath, "/before.gb");
    EXPECT_EQ(ShellDropFiles(two, 0), 0);

    // One file: opened with the driver its name selects (this build refuses the PC Engine).
    EXPECT_EQ(ShellDropFiles(two, 1), 1);
    EXPECT_STREQ(ImagePath, "/a/one.pce");
    EXPECT_EQ(Shell.SystemType, SystemPcEngine);
    EXPECT_EQ(Shell.RomLoaded, 0);
    EXPECT_EQ(Settings.RomPath, "/roms");

    // A path that does not fit the image path is refused, never cut short.
    const std::string longPath = "/" + std::string(2100, 'x') + ".gb";
    const char* one[] = {longPath.c_str()};
    EXPECT_EQ(ShellDropFiles(one, 1), 0);
    EXPECT_STREQ(ImagePath, "/a/one.pce");
}

TEST_F(WindowTest, WindowEvents) {
    // Positions are recorded only while windowed.
    ShellWindowMoved(33, 44);
    EXPECT_EQ(Settings.WinPosX, 33);
    EXPECT_EQ(Settings.WinPosY, 44);
    Video.WindowedMode = 0;
    ShellWindowMoved(1, 2);
    EXPECT_EQ(Settings.WinPosX, 33);
    Video.WindowedMode = 1;

    ShellActivate(0);
    EXPECT_EQ(WindowActive, 0);
    EXPECT_EQ(InputEnabled, 0);
    ShellActivate(1);
    EXPECT_EQ(WindowActive, 1);
    EXPECT_EQ(InputEnabled, 1);
    ShellActivateApp(0);
    EXPECT_EQ(Shell.AppActive, 0);
    ShellActivateApp(1);
    EXPECT_EQ(Shell.AppActive, 1);

    // An open menu holds the frames and no paint presents meanwhile.
    ShellEnterMenuLoop();
    EXPECT_EQ(Shell.ShellFlags, ShellMenuActive);
    const int presents = HeadlessHost.Presents;
    ShellPaint();
    EXPECT_EQ(HeadlessHost.Presents, presents);
    ShellExitMenuLoop();
    EXPECT_EQ(Shell.ShellFlags, 0);
    EXPECT_EQ(Video.ForceClear, 0);
    ShellPaint();
    EXPECT_EQ(HeadlessHost.Presents, presents + 1);
    Video.FullScreen = 1;
    ShellEnterMenuLoop();
    ShellExitMenuLoop();
    EXPECT_EQ(Video.ForceClear, 1);
    Video.FullScreen = 0;
}

TEST_F(WindowTest, DestroyEndsTheProgramUnlessRebuilding) {
    Shell.QuitOnDestroy = 0;
    ShellWindowDestroyed();
    EXPECT_EQ(Shell.QuitPosted, 0);
    Shell.QuitOnDestroy = 1;
    ShellCommand(CmdQuit);
    EXPECT_EQ(Shell.QuitPosted, 1);
    EXPECT_EQ(Shell.ExitCode, 0);
    EXPECT_EQ(PlatformWindowExists(), 0);
    Shell.QuitPosted = 0;
}

} // namespace

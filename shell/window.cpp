// Main window commands, the menu refresh and the window events, independent of the toolkit:
// the host layer forwards menu commands and window events here and shows what the refresh
// computes through PlatformMenuItem.
#include "shell/window.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "resources/menu.h"
#include "shell/machine.h"
#include "shell/shell.h"

int SaveSlot = 0;
char SlotLabels[10][48];

namespace {

constexpr int MaxMenuItems = 64;

struct MenuTable {
    MenuItemState Items[MaxMenuItems];
    int Count = 0;
};

MenuTable& Menu() {
    static MenuTable table = [] {
        MenuTable t;
        for (const MenuEntry& e : TopMenu) {
            if (e.Kind != MenuItem || t.Count == MaxMenuItems) continue;
            MenuItemState& s = t.Items[t.Count++];
            s.Id = e.Id;
            s.Enabled = 1;
            s.Checked = 0;
            std::snprintf(s.Label, sizeof s.Label, "%s", e.Label);
        }
        return t;
    }();
    return table;
}

MenuItemState* FindItem(int id) {
    MenuTable& t = Menu();
    for (int i = 0; i < t.Count; ++i)
        if (t.Items[i].Id == id) return &t.Items[i];
    return nullptr;
}

void SetItem(int id, int enabled, int checked, const char* label = nullptr) {
    MenuItemState* s = FindItem(id);
    if (!s) return;
    s->Enabled = enabled != 0;
    s->Checked = checked != 0;
    if (!label) return;
    size_t n = 0;
    for (; label[n] && n + 1 < sizeof s->Label; ++n) s->Label[n] = label[n];
    s->Label[n] = 0;
}

// Sides of the loaded disk image; 0 without one.
int DiskSidesLoaded() {
    if (!Shell.RomLoaded || !CurrentMachine || !CurrentMachine->DiskSides) return 0;
    return CurrentMachine->DiskSides();
}

int StatesOffered() {
    return Shell.RomLoaded && CurrentMachine && CurrentMachine->SaveStateFile &&
           CurrentMachine->LoadStateFile;
}

// The directory part of a chosen file: everything before its last "/" ("/" for a file in the
// root directory).
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void OpenFromDialog() {
    Shell.ShellFlags |= ShellMenuActive;
    if (Video.FullScreen) PlatformShowCursor(1);
    std::string chosen;
    // A path longer than the image path buffer is refused rather than cut short, which would
    // name another file. The path of the loaded image stays as it is when nothing is chosen.
    if (!PlatformOpenDialog("Load Rom Image", Settings.RomPath, &chosen) && !chosen.empty() &&
        !SetImagePath(chosen.c_str())) {
        const std::string directory = DirectoryOf(chosen);
        if (!directory.empty()) Settings.RomPath = directory.substr(0, 2047);
        OpenImage();
    }
    Shell.ShellFlags &= uint8_t(~ShellMenuActive);
    if (Video.FullScreen) {
        PlatformShowCursor(0);
        Video.ForceClear = 1;
    }
}

void ResizeIfPictureChanged(int oldWidth, int oldHeight) {
    if (Video.ViewWidth != oldWidth || Video.ViewHeight != oldHeight) SetZoom(0);
}

} // namespace

const MenuItemState* MenuItemStateOf(int id) {
    return FindItem(id);
}

void ShellCommand(int id) {
    const int oldWidth = Video.ViewWidth, oldHeight = Video.ViewHeight;
    // A problem shown in the window stays until the next command.
    ClearProblem();
    if (id >= CmdZoom1 && id <= CmdZoom1 + 3) {
        SetZoom(id - CmdZoom1 + 1);
        return;
    }
    if (id >= CmdModeGb && id <= CmdModeCgbInitialBorder) {
        ModeSetting = ModeOfItem[id - CmdModeGb];
        return;
    }
    if (id >= CmdDiskSide1 && id <= CmdDiskEject) {
        // The disk commands act only while a disk image is loaded.
        if (DiskSidesLoaded() == 0) return;
        CurrentMachine->DiskInsert(id == CmdDiskEject ? -1 : id - CmdDiskSide1 + 1);
        return;
    }
    if (id >= CmdSlot0 && id <= CmdSlot0 + 9) {
        SaveSlot = id - CmdSlot0;
        return;
    }
    switch (id) {
    case CmdOpen: OpenFromDialog(); break;
    case CmdClose:
        CloseImage();
        RedrawWindow();
        break;
    case CmdQuit:
        PlatformWindowDestroy();
        ShellWindowDestroyed();
        break;
    case CmdReset:
        // A machine without a reset ignores the command.
        if (!Shell.RomLoaded || !CurrentMachine || !CurrentMachine->Reset) break;
        CurrentMachine->Reset();
        ResizeIfPictureChanged(oldWidth, oldHeight);
        break;
    case CmdPause: Shell.ShellFlags ^= ShellPaused; break;
    case CmdFullScreen: Shell.FullScreenRequest = 1; break;
    case CmdSaveState:
        if (StatesOffered()) SaveStateSlot(SaveSlot);
        break;
    case CmdLoadState:
        if (StatesOffered()) LoadStateSlot(SaveSlot);
        break;
    case CmdKeyDialog: {
        uint32_t saved[161];
        std::memcpy(saved, KeyBindingBlock, sizeof saved);
        if (!PlatformKeyDialog()) std::memcpy(KeyBindingBlock, saved, sizeof saved);
        break;
    }
    default: break;
    }
}

void MenuRefresh() {
    const int loaded = Shell.RomLoaded != 0;
    SetItem(CmdClose, loaded, 0);
    SetItem(CmdReset, loaded, 0);
    SetItem(CmdPause, loaded, Shell.ShellFlags & ShellPaused);
    SetItem(CmdFullScreen, 1, Video.FullScreen);
    for (int i = 0; i < 5; ++i) SetItem(CmdModeGb + i, 1, ModeSetting == ModeOfItem[i]);
    SetItem(CmdModeCgbInitialBorder, 1, ModeSetting & 0x40);
    SetItem(CmdSaveState, StatesOffered(), 0);
    SetItem(CmdLoadState, StatesOffered(), 0);
    const int sides = DiskSidesLoaded();
    for (int k = 0; k < 4; ++k) SetItem(CmdDiskSide1 + k, k < sides, 0);
    SetItem(CmdDiskEject, sides > 0, 0);
    ComputeSlotLabels();
    for (int n = 0; n < 10; ++n) {
        SlotLabels[n][sizeof SlotLabels[n] - 1] = 0;
        SetItem(CmdSlot0 + n, 1, n == SaveSlot, SlotLabels[n]);
    }
    const MenuTable& t = Menu();
    for (int i = 0; i < t.Count; ++i) {
        const MenuItemState& s = t.Items[i];
        PlatformMenuItem(s.Id, s.Enabled, s.Checked, s.Label);
    }
}

// ---------------------------------------------------------------- window events

void ShellActivate(int active) {
    WindowActive = active != 0;
    InputAcquire(active ? 1 : 0);
}

void ShellActivateApp(int active) {
    Shell.AppActive = active != 0;
}

void ShellPaint() {
    if (!(Shell.ShellFlags & ShellMenuActive)) Present();
}

void ShellWindowMoved(int x, int y) {
    if (!Video.WindowedMode) return;
    Settings.WinPosX = x;
    Settings.WinPosY = y;
}

void ShellEnterMenuLoop() {
    SilenceSound();
    // The host's menus do not hold the main loop while they are open, so the frames are held
    // here in both modes.
    Shell.ShellFlags |= ShellMenuActive;
    if (Video.FullScreen) PlatformShowCursor(1);
}

void ShellExitMenuLoop() {
    Shell.ShellFlags &= uint8_t(~ShellMenuActive);
    if (Video.FullScreen) {
        PlatformShowCursor(0);
        Video.ForceClear = 1;
    }
}

void ShellEnterSizeMove() {
    SilenceSound();
}

int ShellDropFiles(const char* const* paths, int count) {
    if (count != 1 || !paths[0]) return 0;
    if (!*paths[0]) return 0;
    ClearProblem();
    if (SetImagePath(paths[0])) return 0;
    OpenImage();
    PlatformWindowRaise();
    return 1;
}

void ShellWindowDestroyed() {
    if (!Shell.QuitOnDestroy) return;
    PlatformShowCursor(1);
    Shell.QuitPosted = 1;
    Shell.ExitCode = 0;
}

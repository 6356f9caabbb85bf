// Program spine: driver selection, the frame clock and frame-skip rule, opening an image, the
// idle step of the main loop, and the desktop program's start-up and shut-down order.
#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "gameboy/gb.h"
#include "pcengine/pce.h"
#include "platform/platform.h"
#include "shell/link.h"
#include "shell/shell.h"
#include "shell/unsupported.h"

ShellState Shell;
DriverSlots SystemDriver{};
MachineServices Machine{};
char ImagePath[2048];

// ---------------------------------------------------------------- driver selection

namespace {

const DriverSlots GameBoyDriver{GbLoadRom, GbUnloadRom, GbRunFrame, GbMixSound};

int ExtensionIs(const char* ext, const char* word, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != word[i]) return 0;
        if (c == 0) return 0;
    }
    return 1;
}

} // namespace

uint8_t SystemTypeForPath(const char* path) {
    // The extension is the text after the last "." of the file name; a name without one goes
    // to the Game Boy like every other unrecognised name.
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    const char* ext = dot ? dot + 1 : "";
    if (ExtensionIs(ext, "nes", 3)) return SystemNes;
    if (ExtensionIs(ext, "pce", 3)) return SystemPcEngine;
    if (ExtensionIs(ext, "gb", 2)) return SystemGameBoy;
    if (ExtensionIs(ext, "nsf", 3)) return SystemNsf;
    if (!std::strncmp(ext, "fds", 3) || !std::strncmp(ext, "FDS", 3) || !std::strncmp(ext, "fam", 3) ||
        !std::strncmp(ext, "FAM", 3))
        return SystemNes;
    return SystemGameBoy;
}

void SelectDriver() {
    Shell.SystemType = SystemTypeForPath(ImagePath);
    switch (Shell.SystemType) {
    case SystemGameBoy:
        SystemDriver = GameBoyDriver;
        Machine.PeekByte = GbReadByte;
        break;
    case SystemPcEngine:
        SystemDriver = PceMachineRecord.Driver;
        Machine.PeekByte = PceMachineRecord.PeekByte;
        break;
    default:
        SystemDriver = UnsupportedDriver(Shell.SystemType);
        Machine.PeekByte = nullptr;
        break;
    }
    LinkResetReceive();
}

void ReportProblem(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "jyn: %s\n", line);
}

// ---------------------------------------------------------------- frame clock

void TimerTick() {
    int t = Shell.FrameTicks.load(std::memory_order_relaxed);
    while (t < 10 && !Shell.FrameTicks.compare_exchange_weak(t, t + 1, std::memory_order_relaxed)) {
    }
}

int FrameGate() {
    if (Shell.FrameTicks.load() > 0) {
        if (++Shell.SkipCount > 10) Shell.SkipCount = 0;
    } else {
        Shell.SkipCount = 0;
        while (Shell.FrameTicks.load() <= 0) PlatformSleepMs(5);
    }
    Shell.FrameTicks.fetch_sub(1);
    return Shell.SkipCount == 0;
}

void RunOneFrame() {
    SoundRefill();
    const int lock = Shell.DrawThisFrame && Shell.SystemType != SystemNsf;
    if (lock && LockBackSurface()) {
        // A surface that cannot be locked ends the program, as at start-up.
        std::fprintf(stderr, "jyn: the picture surface cannot be locked\n");
        std::exit(1);
    }
    SystemDriver.RunFrame();
    if (lock) UnlockBackSurface();
}

// ---------------------------------------------------------------- opening and closing

void CloseImage() {
    if (Shell.RomLoaded) {
        SystemDriver.UnloadRom();
        Shell.RomLoaded = 0;
        ClearBackSurface();
        SilenceSound();
    }
}

int OpenImage() {
    const int oldWidth = Video.ViewWidth, oldHeight = Video.ViewHeight;
    CloseImage();
    SelectDriver();
    if (!SystemDriver.LoadRom(ImagePath)) return 0;
    Shell.RomLoaded = 1;
    if (Shell.SystemType == SystemNsf)
        SetZoom(-1);
    else if (Video.ViewWidth != oldWidth || Video.ViewHeight != oldHeight)
        SetZoom(0);
    return 1;
}

// ---------------------------------------------------------------- the idle step

void IdleStep() {
    const int running = Shell.ShellFlags == 0 && Shell.RomLoaded;
    int waiting = 0;
    if (running) {
        waiting = Shell.PeerWindow && !Shell.PeerGo;
        if (!waiting) {
            RunOneFrame();
            if (Shell.DrawThisFrame) Present();
            Shell.DrawThisFrame = FrameGate();
        } else {
            LinkWait(1); // until the peer's turn arrives, at most 1 ms: events stay responsive
        }
    }
    if (!running || !waiting) {
        if (Shell.PeerWindow) {
            LinkPostTurn();
            Shell.PeerGo = 0;
        }
        // Nothing to run: spare the processor between polls of the event queue.
        if (!running) PlatformSleepMs(1);
    }
    if (Shell.AppActive) {
        if (Shell.FullScreenRequest) ToggleFullScreen();
        Shell.FullScreenRequest = 0;
    }
}

// ---------------------------------------------------------------- the desktop program

namespace {

std::atomic<bool> TimerRunning{false};
std::thread TimerThread;

void TimerStart() {
    TimerRunning = true;
    TimerThread = std::thread([] {
        auto next = std::chrono::steady_clock::now();
        while (TimerRunning) {
            next += std::chrono::milliseconds(16);
            std::this_thread::sleep_until(next);
            TimerTick();
        }
    });
}

void TimerStop() {
    TimerRunning = false;
    if (TimerThread.joinable()) TimerThread.join();
}

} // namespace

int ShellMain(const char* imageOnCommandLine) {
    // Start-up, in order: look for a running copy, the shared picture, the default bindings,
    // the settings, the window and picture, sound, input, the timer, and input acquired.
    LinkFindPeer();
    WorkPictureAllocate();
    SetDefaultBindings();
    SettingsSetPaths(std::filesystem::current_path().string());
    SettingsRead();
    if (VideoSetUp()) std::exit(1);
    SoundSetUp();
    InputSetUp();
    TimerStart();
    InputAcquire(1);

    if (imageOnCommandLine && *imageOnCommandLine) {
        std::snprintf(ImagePath, sizeof ImagePath, "%s", imageOnCommandLine);
        OpenImage();
    }

    while (!Shell.QuitPosted) {
        PlatformPumpEvents();
        if (Shell.QuitPosted) break;
        LinkPoll();
        IdleStep();
    }

    // Shut-down, in order.
    InputRelease();
    SoundRelease();
    VideoTearDown();
    if (Shell.RomLoaded) {
        SystemDriver.UnloadRom();
        Shell.RomLoaded = 0;
    }
    TimerStop();
    PlatformShowCursor(1);
    SettingsWrite();
    WorkPictureFree();
    LinkLeave();
    return Shell.ExitCode;
}

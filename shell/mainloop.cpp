// Program spine: driver selection, the frame clock and frame-skip rule, opening an image, the
// idle step of the main loop, and the desktop program's start-up and shut-down order.
#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include "platform/platform.h"
#include "shell/link.h"
#include "shell/machine.h"
#include "shell/shell.h"
#include "shell/unsupported.h"

ShellState Shell;
DriverSlots SystemDriver{};
const MachineRecord* CurrentMachine = nullptr;
char ImagePath[2048];
char ProblemLine[1024];
namespace {
// Shown while a linked peer has not given its turn for PeerQuietMs (empty: not shown).
char PeerWaitLine[160];
} // namespace

// ---------------------------------------------------------------- driver selection

namespace {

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
    CurrentMachine = MachineForType(Shell.SystemType);
    SystemDriver = CurrentMachine ? CurrentMachine->Driver : UnsupportedDriver(Shell.SystemType);
    LinkResetReceive();
}

void ReportProblem(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "jyn: %s\n", line);
    std::snprintf(ProblemLine, sizeof ProblemLine, "%s", line);
    ++Shell.ProblemCount;
    Shell.RedrawPending = 1;
}

int SetImagePath(const char* path) {
    const size_t length = std::strlen(path);
    if (length >= sizeof ImagePath) {
        ReportProblem("%.48s...: the path is longer than the %zu characters an image path may have", path,
                      sizeof ImagePath - 1);
        return 1;
    }
    std::memcpy(ImagePath, path, length + 1);
    return 0;
}

void ClearProblem() {
    if (!ProblemLine[0]) return;
    ProblemLine[0] = 0;
    Shell.RedrawPending = 1;
}

// ---------------------------------------------------------------- frame clock

void TimerTick() {
    int t = Shell.FrameTicks.load(std::memory_order_relaxed);
    while (t < 10 && !Shell.FrameTicks.compare_exchange_weak(t, t + 1, std::memory_order_relaxed)) {
    }
}

int FrameGate() {
    if (Shell.Unpaced) return !Shell.NeverDraw;
    if (Shell.FrameTicks.load() > 0) {
        if (++Shell.SkipCount > 10) Shell.SkipCount = 0;
    } else {
        Shell.SkipCount = 0;
        while (Shell.FrameTicks.load() <= 0) PlatformSleepMs(5);
    }
    Shell.FrameTicks.fetch_sub(1);
    return Shell.SkipCount == 0;
}

namespace {

int MachineDrawsOnSurface() {
    return !CurrentMachine || !(CurrentMachine->Features & MachineDrawsText);
}

} // namespace

void RunOneFrame() {
    SoundRefill();
    const int lock = Shell.DrawThisFrame && MachineDrawsOnSurface();
    if (lock && LockBackSurface()) {
        // A surface that cannot be locked ends the program, as at start-up.
        std::fprintf(stderr, "jyn: the picture surface cannot be locked\n");
        std::exit(1);
    }
    SystemDriver.RunFrame();
    if (lock) UnlockBackSurface();
    ++Shell.FramesRun;
    // A problem stays in the window over the frames until the next command or load.
    if (Shell.DrawThisFrame && ProblemLine[0]) DrawTextInView(ProblemLine, 0);
}

void RedrawWindow() {
    Shell.RedrawPending = 0;
    if (!Video.Ready) return;
    if (!Shell.RomLoaded) {
        ClearBackSurface();
        if (!ProblemLine[0]) DrawTextInView("Open an image: File > Open, or drop a file on this window", 0);
    } else if (MachineDrawsOnSurface() && CurrentMachine && CurrentMachine->Redraw && !LockBackSurface()) {
        const int draw = Shell.DrawThisFrame;
        Shell.DrawThisFrame = 1;
        CurrentMachine->Redraw();
        Shell.DrawThisFrame = draw;
        UnlockBackSurface();
    }
    if (ProblemLine[0]) DrawTextInView(ProblemLine, 0);
    if (PeerWaitLine[0]) DrawTextInView(PeerWaitLine, ProblemLine[0] ? 4 : 0);
    Present();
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
    ClearProblem();
    CloseImage();
    SelectDriver();
    // Whatever the outcome, the window shows it: the new machine's first picture comes with
    // its first frame, a refusal leaves the hint and the reason instead of the old game.
    Shell.RedrawPending = 1;
    if (!SystemDriver.LoadRom(ImagePath)) return 0;
    Shell.RomLoaded = 1;
    if (CurrentMachine && (CurrentMachine->Features & MachineWindowAtOne))
        SetZoom(-1);
    else if (Video.ViewWidth != oldWidth || Video.ViewHeight != oldHeight)
        SetZoom(0);
    return 1;
}

// ---------------------------------------------------------------- save states

namespace {

int StatesOffered() {
    return Shell.RomLoaded && CurrentMachine && CurrentMachine->SaveStateFile &&
           CurrentMachine->LoadStateFile;
}

int SlotPath(int slot, char* path, int size) {
    return slot < 0 || slot > 9 || !StatesOffered() || !CurrentMachine->StatePath ||
           CurrentMachine->StatePath(slot, path, size);
}

} // namespace

int SaveStateToFile(const char* path) {
    if (!StatesOffered()) {
        ReportProblem("%s: this machine has no save states", path);
        return 1;
    }
    return CurrentMachine->SaveStateFile(path) ? 1 : 0;
}

int LoadStateFromFile(const char* path) {
    if (!StatesOffered()) {
        ReportProblem("%s: this machine has no save states", path);
        return 1;
    }
    const int oldWidth = Video.ViewWidth, oldHeight = Video.ViewHeight;
    if (CurrentMachine->LoadStateFile(path)) return 1;
    if (Video.ViewWidth != oldWidth || Video.ViewHeight != oldHeight) SetZoom(0);
    // What the machine keeps on the surface between frames (a border) is drawn at once.
    RedrawWindow();
    return 0;
}

int SaveStateSlot(int slot) {
    char path[4096];
    if (SlotPath(slot, path, sizeof path)) return 1;
    return SaveStateToFile(path);
}

int LoadStateSlot(int slot) {
    char path[4096];
    if (SlotPath(slot, path, sizeof path)) return 1;
    return LoadStateFromFile(path);
}

void ComputeSlotLabels() {
    for (int n = 0; n < 10; ++n) {
        char date[32] = "Empty";
        char path[4096];
        struct stat st {};
        if (!SlotPath(n, path, sizeof path) && ::stat(path, &st) == 0) {
            struct tm local {};
            const time_t when = st.st_mtime;
            if (localtime_r(&when, &local)) std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", &local);
        }
        std::snprintf(SlotLabels[n], sizeof SlotLabels[n], "Slot &%d\t%s", n, date);
    }
}

// ---------------------------------------------------------------- the idle step

namespace {

// The frames wait for the peer by design; a person still sees why after a few seconds, and the
// window keeps answering its menu and quit meanwhile (the idle step never blocks).
void NotePeerWait(bool waiting) {
    static std::chrono::steady_clock::time_point since;
    static bool timing = false;
    if (!waiting) {
        timing = false;
        if (PeerWaitLine[0]) {
            PeerWaitLine[0] = 0;
            Shell.RedrawPending = 1;
        }
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!timing) {
        timing = true;
        since = now;
        return;
    }
    if (PeerWaitLine[0] || now - since < std::chrono::milliseconds(Shell.PeerQuietMs)) return;
    std::snprintf(PeerWaitLine, sizeof PeerWaitLine,
                  "Waiting for the linked copy (process %d): it has not answered for %d s",
                  int(Shell.PeerWindow),
                  int(std::chrono::duration_cast<std::chrono::seconds>(now - since).count()));
    Shell.RedrawPending = 1;
}

} // namespace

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
    NotePeerWait(waiting);
    if (!running || !waiting) {
        if (Shell.PeerWindow) {
            LinkPostTurn();
            Shell.PeerGo = 0;
        }
        // Nothing to run: spare the processor between polls of the event queue.
        if (!running && !Shell.Unpaced) PlatformSleepMs(1);
    }

    if (Shell.AppActive) {
        if (Shell.FullScreenRequest) ToggleFullScreen();
        Shell.FullScreenRequest = 0;
    }
    // A load attempt, a problem or a rebuilt surface is shown at once, also while nothing runs.
    if (Shell.RedrawPending && !(Shell.ShellFlags & ShellMenuActive)) RedrawWindow();
}

// ---------------------------------------------------------------- the desktop program

namespace {

std::atomic<bool> TimerRunning{false};
std::thread TimerThread;
bool ShellRunning = false; // between start-up and shut-down of the desktop program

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

// The process is ending under the main loop (the display went away and the toolkit called
// exit, or a picture failure): the machine's saves and the settings are still written, and the
// program ends with exit code 1 before anything else is torn down.
void ShutDownAtExit() {
    if (!ShellRunning) return;
    ShellRunning = false;
    TimerStop();
    if (Shell.RomLoaded) {
        SystemDriver.UnloadRom();
        Shell.RomLoaded = 0;
    }
    SettingsWrite();
    LinkLeave();
    // What else exit would tear down (the toolkit's objects) may still hold the lost display.
    std::_Exit(1);
}

} // namespace

int ShellMain(const char* imageOnCommandLine) {
    // The start folder holds the settings and the save folders: resolved once; when it is gone
    // nothing is written anywhere else.
    std::error_code ec;
    const std::filesystem::path startFolder = std::filesystem::current_path(ec);
    if (ec || !std::filesystem::is_directory(startFolder, ec)) {
        std::fprintf(stderr, "jyn: the start folder is gone (%s)\n",
                     ec ? ec.message().c_str() : "not a folder");
        return 1;
    }
    // Start-up, in order: look for a running copy, the shared picture, the default bindings,
    // the settings, the window and picture, sound, input, the timer, and input acquired.
    LinkFindPeer();
    WorkPictureAllocate();
    SetDefaultBindings();
    SettingsSetPaths(startFolder.string());
    SettingsRead();
    if (VideoSetUp()) std::exit(1);
    SoundSetUp();
    InputSetUp();
    TimerStart();
    ShellRunning = true;
    static const bool AtExitRegistered = std::atexit(ShutDownAtExit) == 0;
    (void)AtExitRegistered;
    InputAcquire(1);

    Shell.RedrawPending = 1; // the empty window's hint, or the image's first frame
    if (imageOnCommandLine && *imageOnCommandLine) {
        if (!SetImagePath(imageOnCommandLine)) OpenImage();
    }

    while (!Shell.QuitPosted) {
        PlatformPumpEvents();
        if (Shell.QuitPosted) break;
        LinkPoll();
        IdleStep();
    }

    // Shut-down, in order.
    ShellRunning = false;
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

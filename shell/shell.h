// Chief header of the shell: the driver table through which the shell reaches the loaded
// machine, and the shared services (picture, sound, input, settings, link) the machines call.
// Nothing here includes a toolkit header; the host is reached through platform/platform.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------- drivers and main loop

// The four entry points of the loaded machine. LoadRom returns non-zero on success.
struct DriverSlots {
    int (*LoadRom)(const char* path);
    void (*UnloadRom)();
    void (*RunFrame)();
    void (*MixSound)(int32_t* buffer, int count);
};

enum : uint8_t { SystemNes = 0, SystemGameBoy = 1, SystemPcEngine = 2, SystemNsf = 3 };

enum : uint8_t { ShellMenuActive = 1, ShellPaused = 2 };

// A peer copy is identified by its process id (0 = not linked); see shell/link.h.
using PeerHandle = int32_t;

struct ShellState {
    uint8_t SystemType = 0;
    int RomLoaded = 0;
    uint8_t ShellFlags = 0;
    std::atomic<int> FrameTicks{0}; // pending 16 ms ticks, saturating at 10 (timer thread)
    int SkipCount = 0;
    int DrawThisFrame = 0;
    PeerHandle PeerWindow = 0;
    int PeerGo = 0;
    int FullScreenRequest = 0;
    int AppActive = 1;
    int QuitOnDestroy = 1;
    int QuitPosted = 0; // the quit message has been posted; the loop ends
    int ExitCode = 0;
    // The runner drives the idle step without the frame clock: FrameGate then neither waits
    // nor skips, and every frame is drawn unless NeverDraw.
    int Unpaced = 0;
    int NeverDraw = 0;
    uint64_t FramesRun = 0; // frames run since start-up
    int RedrawPending = 0;  // the window shows a load attempt or a problem at the next idle step
    int ProblemCount = 0;   // problems reported since start-up
    int PeerQuietMs = 3000; // a linked peer silent this long is shown in the window
};

extern ShellState Shell;
inline int FrameIsDrawn() {
    return Shell.DrawThisFrame;
}
extern DriverSlots SystemDriver;
extern char ImagePath[2048]; // the image to open (open dialog, drop, command line)
// Makes path the image to open: 0, or 1 after reporting a path too long for ImagePath (a
// shortened path would name another file).
int SetImagePath(const char* path);

// Installs SystemDriver and SystemType from the extension of ImagePath and empties the link
// receive buffer.
void SelectDriver();
// Chooses the driver for a path without installing it; returns the SystemType.
uint8_t SystemTypeForPath(const char* path);

void TimerTick(); // the 16 ms timer's callback
int FrameGate();  // returns the next DrawThisFrame
void RunOneFrame();
int OpenImage();                               // the four steps of opening ImagePath; returns 1 when loaded
void CloseImage();                             // unload, clear the picture, silence the sound
void IdleStep();                               // one idle step of the main loop
int ShellMain(const char* imageOnCommandLine); // start-up, loop, shut-down of the desktop program

// Save states of the loaded machine, for the menu's slots and the runner: 0 on success; a
// failure is reported (ReportProblem) and a refused load changes nothing.
int SaveStateToFile(const char* path);
int LoadStateFromFile(const char* path);
int SaveStateSlot(int slot);
int LoadStateSlot(int slot);
// The ten slot labels ("Slot &n\t<date of the file>" or "Empty") into SlotLabels.
void ComputeSlotLabels();

// ---------------------------------------------------------------- services for the machines

// The machine's picture size (at most 640 x 480), centred in the back surface.
void SetViewSize(int width, int height);
// FrameIsDrawn() (above): the coming frame is drawn, so the machine renders into WorkPicture
// and the locked surface.
// Why something failed, as one line: "jyn: <text>" on stderr and, on the desktop, the same line
// in the window (text overlay) until the next command or load.
void ReportProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The sound output is on (a machine is loaded and mixes) or off.
void SetSoundEnabled(int on);
int SoundIsEnabled();
// The line ReportProblem shows in the window until the next command or load (empty: none).
extern char ProblemLine[1024];
void ClearProblem();
// Draws the window again outside the frames (after a load attempt, a problem, a rebuilt
// surface): the machine's picture as it stands, or a hint when nothing is loaded, and the
// problem line on top.
void RedrawWindow();

// ---------------------------------------------------------------- video output

constexpr int SurfaceWidth = 640;
constexpr int SurfaceHeight = 480;
constexpr int WorkPictureWidth = 656;
constexpr int WorkPictureHeight = 496;
constexpr int WorkPictureMargin = 8;

struct VideoState {
    int DisplayDepth = 32;
    int BytesPerPixel = 4;
    int ViewWidth = 160;
    int ViewHeight = 144;
    int Zoom = 1;
    int FullScreen = 0;
    uint8_t ColourComponents[256][3] = {};
    uint32_t HostColour[256] = {};
    int PaletteDirty = 0;
    int ForceClear = 0;
    int LastPresentedMode = -1;
    int WindowedMode = 0;
    int Ready = 0;                     // the back surface exists
    uint8_t* SurfacePointer = nullptr; // valid between lock and unlock
    int SurfacePitch = 0;
};

extern VideoState Video;
extern uint8_t* WorkPicture; // 656 x 496 colour indices

// Byte of WorkPicture for back-surface pixel (x, y).
inline uint8_t* WorkPixel(int x, int y) {
    return WorkPicture + (y + WorkPictureMargin) * WorkPictureWidth + (x + WorkPictureMargin);
}
// Byte of the locked back surface for pixel (x, y).
inline uint8_t* SurfacePixel(int x, int y) {
    return Video.SurfacePointer + y * Video.SurfacePitch + x * Video.BytesPerPixel;
}
inline int ViewLeft() {
    return (SurfaceWidth - Video.ViewWidth) / 2;
}
inline int ViewTop() {
    return (SurfaceHeight - Video.ViewHeight) / 2;
}

int VideoSetUp();
void VideoTearDown();
void WorkPictureAllocate();
void WorkPictureFree();
int LockBackSurface();
void UnlockBackSurface();
void ClearBackSurface();
void FillBackSurface();
int Present();
void SetHostColour(int index, uint8_t low, uint8_t high);
void RebuildHostColours();
void ConvertLine(uint8_t* dst, const uint8_t* src, int count);
void ConvertLinePadded(uint8_t* dst, const uint8_t* src, int count, int pad);
void SetZoom(int z);
void ToggleFullScreen();
void DrawText(int x, int y, const char* text);
// Draws text inside the machine's picture, broken into lines that fit its width.
void DrawTextInView(const char* text, int firstLine);
// The back surface as it stands (for screenshots): pointer, pitch; valid while Video.Ready.
const uint8_t* BackSurfaceBytes();
// 8-bit pixel value -> 0xRRGGBB for the palette of depth 8.
uint32_t PaletteEntryRgb(int entry);

// ---------------------------------------------------------------- sound output

constexpr int SampleRate = 44100;
constexpr int BlockCount = 8;
constexpr int SamplesPerBlock = SampleRate / 60; // 735

extern int SoundEnabled;
extern uint32_t VolumeTable[16 * 256];

int SoundSetUp();
void SoundRelease();
void SoundRefill();
int FillBlock(int block);
int SilenceSound();
void BuildVolumeTable();
// One mixed frame to the 16-bit output sample: 1.5 x s rounded down, saturated.
int16_t ConvertSample(int16_t s);
// Observer of every converted block (headless --wav): frames of left/right int16.
extern void (*SoundBlockObserver)(const int16_t* frames, int count);

// ---------------------------------------------------------------- input

using KeyCode = uint32_t;
enum : int {
    ButtonUp,
    ButtonDown,
    ButtonLeft,
    ButtonRight,
    ButtonA,
    ButtonB,
    ButtonAutoA,
    ButtonAutoB,
    ButtonStart,
    ButtonSelect,
    ButtonCount
};

extern uint8_t KeyState[4096];
// The block of 161 words: one leading word nothing reads, then 160 bindings
// (player x 40 + assignment x 10 + button).
extern uint32_t KeyBindingBlock[161];
inline uint32_t& KeyBinding(int player, int assignment, int button) {
    return KeyBindingBlock[1 + player * 40 + assignment * 10 + button];
}
extern int InputEnabled;
extern int WindowActive;

void SetDefaultBindings();
int InputSetUp();
void InputRelease();
void InputAcquire(int on);
int InputPoll();
std::string KeyName(KeyCode code);
// 1 while the keyboard is read by scan code (0x200 range); the virtual-key range 0x000-0x0FF is
// then filled beside it as a copy.
int InputKeyboardByScanCode();

// Joystick j: 0x400 + 64 j + (0 up, 1 down, 2 left, 3 right, 4 + button).
constexpr KeyCode JoystickCodeBase = 0x400;
constexpr int MaxJoysticks = 32;
constexpr int KeyNameCount = 255;
struct KeyNamePair {
    KeyCode Code;
    const char* Name;
};
extern const KeyNamePair KeyNameTable[KeyNameCount];
// Button b of player p is held (any of the four assignments), from KeyState.
int ButtonHeld(int player, int button);

// ---------------------------------------------------------------- settings and save paths

struct SettingsState {
    std::string StartDirectory;
    std::string SettingsPath;
    std::string GbBatteryDir;
    std::string GbStateDir;
    std::string NesSaveDir;
    std::string PceSaveDir;
    std::string RomPath;
    int WinPosX = 100;
    int WinPosY = 50;
};
extern SettingsState Settings;
extern uint8_t ModeSetting; // the Game Boy hardware choice

void SettingsSetPaths(const std::string& startDirectory);
int SettingsRead();
int SettingsWrite();
std::string SettingsText(); // the file's text as written
std::string BuildSavePath(const std::string& imagePath, const std::string& saveDir);
// Replaces the extension of a path's file name (or appends it when there is none).
std::string ReplaceExtension(const std::string& path, const char* extension);
uint32_t Crc32(const void* buffer, size_t length);
uint32_t Crc32Continue(const void* buffer, size_t length, uint32_t crc);

// Creates every missing directory of a path; returns 0 on success.
int MakeSureDirectoryPathExists(const std::string& directory);
// Writes a whole file through a temporary file in the same directory and a rename, creating
// the directory first, so a crash never leaves half a file. Returns 0 on success; on failure
// fills *error with the reason.
int WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string* error);
// Opens a file for reading only when it is a regular file, without ever waiting on a FIFO or
// a device: the stream, or null with errno set and *why saying why ("not a regular file", or
// the system's reason).
std::FILE* OpenRegularFile(const std::string& path, std::string* why);
// Writes a save file and reports a failure on stderr naming the file and the reason.
int WriteSaveFile(const std::string& path, const void* data, size_t size);

// ---------------------------------------------------------------- main window and menu

extern int SaveSlot;
extern char SlotLabels[10][48];
void ShellCommand(int id);
void MenuRefresh();

// ---------------------------------------------------------------- instance link

int LinkQueueByte(uint8_t b);
void LinkSend();
void LinkDrain();
int LinkTakeByte(uint8_t* out);
void LinkResetReceive();
// Observer of every byte the machine queues for its link port (headless --serial-out).
extern void (*LinkByteObserver)(uint8_t b);

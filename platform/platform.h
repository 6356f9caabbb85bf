// The host layer the shell calls: window, presentation, sound device, keyboard, joysticks,
// dialogs and the event pump. Two implementations: desktop (Qt 6 + SDL2) and headless.
// Everything here runs on the main thread unless said otherwise.
#pragma once

#include <cstdint>
#include <string>

// ---------------------------------------------------------------- process and events

// Called once at start-up, before anything else of this layer.
int PlatformInit(int* argc, char** argv);
void PlatformShutdown();
// Handles every waiting event without blocking. Window events reach the shell through its
// handlers (ShellCommand, OpenImage, ...). Returns the number of events handled.
int PlatformPumpEvents();
void PlatformSleepMs(int ms);

// ---------------------------------------------------------------- window and picture

// Creates the main window: windowed with the given client size at (x, y), or full screen.
// Returns 0 on success.
int PlatformWindowCreate(int fullScreen, int clientWidth, int clientHeight, int x, int y);
void PlatformWindowDestroy();
int PlatformWindowExists();
// Resizes the windowed client area (position and stacking untouched).
void PlatformWindowResize(int clientWidth, int clientHeight);
void PlatformWindowRaise();
// Bits per pixel of the back surface this host wants (8, 15, 16, 24 or 32).
int PlatformSurfaceDepth();
// Shows the picture rectangle (srcX, srcY, w, h) of the 640 x 480 back surface. Full screen: 1:1
// in the middle of a virtual 640 x 480 screen; windowed: scaled to the client area. palette
// holds 256 0xRRGGBB entries for depth 8. clear: blank the whole window area first.
void PlatformPresent(const uint8_t* surface, int pitch, int depth, const uint32_t* palette, int srcX,
                     int srcY, int width, int height, int fullScreen, int clear);
void PlatformShowCursor(int show);
// Draws text in pure red with a transparent background onto the 640 x 480 back surface.
void PlatformDrawText(uint8_t* surface, int pitch, int depth, uint32_t red, int x, int y,
                      const char* text);

// ---------------------------------------------------------------- menu

// Applies the state of one menu item (enabled, checked, label) to the host menu.
void PlatformMenuItem(int id, int enabled, int checked, const char* label);

// ---------------------------------------------------------------- dialogs

// The open dialog. Returns 0 with *chosen filled, or 1 when cancelled.
int PlatformOpenDialog(const char* title, const std::string& initialDirectory, std::string* chosen);
// The modal key dialog; returns 1 for OK, 0 for cancel.
int PlatformKeyDialog();

// ---------------------------------------------------------------- sound device

// Opens a 44,100 Hz 16-bit stereo stream that plays the ring of `bytes` bytes in a loop.
// Returns 0 on success.
int PlatformAudioOpen(uint8_t* ring, int bytes);
void PlatformAudioClose();
// Byte offset of the play cursor in the ring.
int PlatformAudioPlayCursor();
// Keeps the device from reading the ring until the unlock. Returns 0, or 1 when the ring
// cannot be written now (the device was lost); then no unlock follows.
int PlatformAudioLock();
void PlatformAudioUnlock();

// ---------------------------------------------------------------- keyboard and joysticks

// Opens the input devices (keyboard reader, joystick subsystem); returns 0 when input can be
// read. PlatformInputClose releases them.
int PlatformInputOpen();
void PlatformInputClose();
// Input acquired (1: the program's window is active) or given up (0). Keys held when input is
// given up are forgotten, since their releases go to another window.
void PlatformInputAcquire(int on);
// 1 when a keyboard is read by scan code.
int PlatformKeyboardAvailable();
// Scan-code state, 0x80 = down, indexed by the published keyboard scan-code numbering.
void PlatformReadKeyboard(uint8_t scan[256]);
// Virtual-key state, 1 = down.
void PlatformReadVirtualKeys(uint8_t keys[256]);
// Number of joystick slots in use (highest used slot + 1, at most 32). Joysticks plugged in or
// pulled out since the last call are taken into account; a slot keeps its number.
int PlatformJoystickCount();
// Reads joystick j: axes -1000..1000, 32 buttons (non-zero = down), hat bits 1 up 2 right
// 4 down 8 left. Returns 0, or 1 when the device was lost.
int PlatformReadJoystick(int j, int* x, int* y, uint8_t buttons[32], int* hat);

// Headless implementation of the host layer: everything happens in memory.
#include "platform/headless/headless.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "shell/shell.h"

HeadlessHostState HeadlessHost;

int PlatformInit(int*, char**) {
    return 0;
}
void PlatformShutdown() {}
int PlatformPumpEvents() {
    return 0;
}
void PlatformSleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int PlatformWindowCreate(int, int w, int h, int, int) {
    HeadlessHost.WindowOpen = 1;
    HeadlessHost.ClientWidth = w;
    HeadlessHost.ClientHeight = h;
    return 0;
}
void PlatformWindowDestroy() {
    HeadlessHost.WindowOpen = 0;
}
int PlatformWindowExists() {
    return HeadlessHost.WindowOpen;
}
void PlatformWindowResize(int w, int h) {
    HeadlessHost.ClientWidth = w;
    HeadlessHost.ClientHeight = h;
}
void PlatformWindowRaise() {}
int PlatformSurfaceDepth() {
    return HeadlessHost.Depth;
}
void PlatformPresent(const uint8_t*, int, int, const uint32_t*, int, int, int, int, int, int clear) {
    ++HeadlessHost.Presents;
    if (clear) HeadlessHost.Events.push_back("present-clear");
}
void PlatformShowCursor(int) {}
void PlatformMenuItem(int, int, int, const char*) {}
int PlatformOpenDialog(const char*, const std::string&, std::string*) {
    return 1;
}
int PlatformKeyDialog() {
    return 0;
}

int PlatformAudioOpen(uint8_t* ring, int bytes) {
    HeadlessHost.AudioOpen = 1;
    HeadlessHost.AudioRing = ring;
    HeadlessHost.AudioBytes = bytes;
    HeadlessHost.AudioCursor = 0;
    return 0;
}
void PlatformAudioClose() {
    HeadlessHost.AudioOpen = 0;
    HeadlessHost.AudioRing = nullptr;
}
int PlatformAudioPlayCursor() {
    // The simulated device plays one block between two reads, so each frame fills one block.
    if (HeadlessHost.AudioBytes <= 0) return 0;
    HeadlessHost.AudioCursor = (HeadlessHost.AudioCursor + SamplesPerBlock * 4) % HeadlessHost.AudioBytes;
    return HeadlessHost.AudioCursor;
}
int PlatformAudioLock() {
    return HeadlessHost.AudioLockFails ? 1 : 0;
}
void PlatformAudioUnlock() {}

int PlatformKeyboardAvailable() {
    return 1;
}
void PlatformReadKeyboard(uint8_t scan[256]) {
    for (int i = 0; i < 256; ++i) scan[i] = HeadlessHost.Held[0x200 + i] ? 0x80 : 0;
}
void PlatformReadVirtualKeys(uint8_t keys[256]) {
    for (int i = 0; i < 256; ++i) keys[i] = HeadlessHost.Held[i] ? 1 : 0;
}
int PlatformJoystickCount() {
    return HeadlessHost.JoystickCount;
}
int PlatformReadJoystick(int j, int* x, int* y, uint8_t buttons[32], int* hat) {
    if (j < 0 || j >= 32) return 1;
    if (HeadlessHost.JoystickLost[j]) return 1;
    const uint8_t* s = HeadlessHost.Held + 0x400 + 64 * j;
    *y = s[0] ? -1000 : s[1] ? 1000 : 0;
    *x = s[2] ? -1000 : s[3] ? 1000 : 0;
    for (int b = 0; b < 32; ++b) buttons[b] = s[4 + b];
    *hat = 0;
    return 0;
}

std::vector<uint8_t> HeadlessPictureRgb() {
    std::vector<uint8_t> rgb;
    const uint8_t* surface = BackSurfaceBytes();
    if (!surface) return rgb;
    const int w = Video.ViewWidth, h = Video.ViewHeight, bpp = Video.BytesPerPixel;
    const int pitch = SurfaceWidth * bpp;
    rgb.resize(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = surface + size_t(ViewTop() + y) * pitch + size_t(ViewLeft()) * bpp;
        for (int x = 0; x < w; ++x) {
            uint32_t v = 0; // pixels are stored little-endian
            for (int k = bpp - 1; k >= 0; --k) v = v << 8 | row[x * bpp + k];
            uint32_t r, g, b;
            switch (Video.DisplayDepth) {
            case 8: {
                const uint32_t c = PaletteEntryRgb(int(v & 0xFF));
                r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
                break;
            }
            case 15: r = (v >> 10 & 31) << 3, g = (v >> 5 & 31) << 3, b = (v & 31) << 3; break;
            case 16: r = (v >> 11 & 31) << 3, g = (v >> 6 & 31) << 3, b = (v & 31) << 3; break;
            default: r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF; break;
            }
            uint8_t* o = &rgb[(size_t(y) * w + x) * 3];
            o[0] = uint8_t(r), o[1] = uint8_t(g), o[2] = uint8_t(b);
        }
    }
    return rgb;
}

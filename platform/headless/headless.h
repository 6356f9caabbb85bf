// The headless host: no window, no sound device, no timer. The runner and the tests drive it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HeadlessHostState {
    int Depth = 32; // back-surface depth to report
    int WindowOpen = 0;
    int Presents = 0; // frames presented
    int AudioOpen = 0;
    int AudioCursor = 0; // byte offset; advances one block per read
    int AudioBytes = 0;
    uint8_t* AudioRing = nullptr; // the ring the simulated device plays
    int AudioLockFails = 0;       // a test can make the ring refuse a lock
    uint8_t Held[4096] = {};      // key codes held down by the script or a test
    int JoystickLost[32] = {};    // a test can make a joystick report lost input
    int JoystickCount = 0;
    int ClientWidth = 0, ClientHeight = 0;
    std::vector<std::string> Events; // a log of host calls tests may inspect
    std::vector<std::string> Texts;  // every text drawn on the back surface, in order
};

extern HeadlessHostState HeadlessHost;

// The built-in font: cells of HeadlessGlyphWidth x HeadlessGlyphHeight pixels; the glyph of a
// character is eight rows of five pixels, bit 4 the leftmost (a box for anything unprintable).
constexpr int HeadlessGlyphWidth = 6, HeadlessGlyphHeight = 8;
const uint8_t* HeadlessGlyph(unsigned char c);

// Pixels of the machine picture (ViewWidth x ViewHeight, centred in the back surface) as
// 8-bit RGB triples, converted from the back surface's depth.
std::vector<uint8_t> HeadlessPictureRgb();
// Writes RGB triples as a PNG file; returns 0 on success.
int WritePng(const std::string& path, const uint8_t* rgb, int width, int height);

// The window's line counter, with programs built in memory that move WY or turn the window on
// and off from line interrupts: the window starts only after LY = WY has been seen in the frame,
// its counter starts again every frame and moves on only on lines where the window is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gb_fixture.h"

namespace {

using namespace gbtest;

enum : uint8_t { LcdcWindowOff = 0xD1, LcdcWindowOn = 0xF1 }; // window map 9C00, tiles at 8000

// A program that fills window tile 1 so that its row r has colour 3 in pixel r only (colour 0
// elsewhere), puts tile 1 all over the window map, sets WX = 7, WY, LYC and LCDC, enables the
// LYC and vertical-blank interrupts and loops. The handlers are the given routines: vblank at
// 0x220, the LYC interrupt at 0x200.
std::vector<uint8_t> WindowProgram(uint8_t wy, uint8_t lyc, uint8_t lcdc, const std::vector<uint8_t>& onLyc,
                                   const std::vector<uint8_t>& onVblank) {
    ImageSpec spec;
    spec.Program = {
        0xF3,                   // di
        0x31, 0xFE, 0xFF,       // ld sp, FFFE
        0x21, 0x10, 0x80,       // ld hl, 8010
        0x3E, 0x80,             // ld a, 80
        0x22, 0x22,             // ld (hl+), a twice: both bit planes of one row
        0xCB, 0x3F,             // srl a
        0x20, 0xFA,             // jr nz, -6
        0x21, 0x00, 0x9C,       // ld hl, 9C00
        0x01, 0x00, 0x04,       // ld bc, 0400
        0x3E, 0x01,             // ld a, 1
        0x22,                   // ld (hl+), a
        0x0B,                   // dec bc
        0x78, 0xB1,             // ld a, b; or c
        0x20, 0xF8,             // jr nz, -8
        0x3E, 0x07, 0xE0, 0x4B, // WX = 7
        0x3E, wy,   0xE0, 0x4A, // WY
        0x3E, lyc,  0xE0, 0x45, // LYC
        0x3E, 0x40, 0xE0, 0x41, // STAT: the LYC interrupt
        0x3E, 0x03, 0xE0, 0xFF, // IE: vertical blank and LCD
        0x3E, 0x00, 0xE0, 0x0F, // IF
        0x3E, lcdc, 0xE0, 0x40, // LCDC
        0xFB,                   // ei
        0x18, 0xFE,             // jr -2
    };
    std::vector<uint8_t> image = MakeImage(spec);
    const uint8_t toVblank[] = {0xC3, 0x20, 0x02}, toLyc[] = {0xC3, 0x00, 0x02};
    std::copy(std::begin(toVblank), std::end(toVblank), image.begin() + 0x40);
    std::copy(std::begin(toLyc), std::end(toLyc), image.begin() + 0x48);
    std::copy(onLyc.begin(), onLyc.end(), image.begin() + 0x200);
    std::copy(onVblank.begin(), onVblank.end(), image.begin() + 0x220);
    return image;
}

// Sets register r (FF00 + r) to v and returns from the interrupt.
std::vector<uint8_t> SetAndReturn(uint8_t r, uint8_t v) {
    return {0x3E, v, 0xE0, r, 0xD9};
}

class GbWindowTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (GbMachine.Loaded) GbUnloadRom();
    }

    // Runs frames with drawing on; returns the picture's colour indices of the last two.
    std::vector<std::vector<uint8_t>> Run(const std::vector<uint8_t>& image, int frames) {
        const LoadedImage l = LoadImage(image, "gbwindow");
        EXPECT_TRUE(l.Ok);
        std::vector<std::vector<uint8_t>> pictures;
        for (int f = 0; f < frames; ++f) {
            Shell.DrawThisFrame = 1;
            GbRunFrame();
            std::vector<uint8_t> picture;
            for (int y = 0; y < 144; ++y)
                for (int x = 0; x < 160; ++x) picture.push_back(*WorkPixel(ViewLeft() + x, ViewTop() + y));
            pictures.push_back(picture);
        }
        Shell.DrawThisFrame = 0;
        return {pictures[size_t(frames - 2)], pictures[size_t(frames - 1)]};
    }
};

// The window line a picture line shows: -1 for no window (background indices 0-3 only), else
// the tile row its pixels give (the column of colour 3 within each tile), -2 for anything else.
int WindowRowOf(const std::vector<uint8_t>& picture, int y) {
    const uint8_t* line = picture.data() + 160 * y;
    bool window = false;
    for (int x = 0; x < 160; ++x) window |= line[x] >= 8;
    if (!window) return -1;
    int row = -2;
    for (int x = 0; x < 160; ++x) {
        if (line[x] == 8 + 3) {
            if (row == -2) row = x & 7;
            if ((x & 7) != row) return -2;
        } else if (line[x] != 8) {
            return -2;
        }
    }
    return row;
}

// Expects each line's window row: want(y) is -1 (no window) or the window line (its row & 7).
template <typename F> void ExpectRows(const std::vector<uint8_t>& picture, F want, const char* what) {
    for (int y = 0; y < 144; ++y) {
        const int w = want(y);
        ASSERT_EQ(WindowRowOf(picture, y), w < 0 ? -1 : (w & 7)) << what << ": line " << y;
    }
}

TEST_F(GbWindowTest, WyMovedToALinePassedShowsNoWindow) {
    // WY = 100, moved to 0 by the interrupt at line 60 and back to 100 at vertical blank: LY never
    // equals WY at a line's start, so no window shows, in any frame.
    const auto pictures =
        Run(WindowProgram(100, 60, LcdcWindowOn, SetAndReturn(0x4A, 0), SetAndReturn(0x4A, 100)), 4);
    for (const auto& picture : pictures)
        ExpectRows(
            picture, [](int) { return -1; }, "WY moved back");
}

TEST_F(GbWindowTest, WindowTurnedOnOnTheWyLineStartsWithItsFirstRow) {
    // The window is off until the LYC interrupt at line 40 (= WY) turns it on: line 40 shows
    // window line 0, each later line the next.
    const auto pictures = Run(WindowProgram(40, 40, LcdcWindowOff, SetAndReturn(0x40, LcdcWindowOn),
                                            SetAndReturn(0x40, LcdcWindowOff)),
                              4);
    for (const auto& picture : pictures)
        ExpectRows(
            picture, [](int y) { return y < 40 ? -1 : y - 40; }, "window on at WY");
}

TEST_F(GbWindowTest, CounterMovesOnOnlyOnLinesWithTheWindow) {
    // WY = 20; the interrupt at line 60 moves the window out of sight (WX = 200) and the one at
    // line 70 brings it back: line 70 goes on with window line 40, where line 60 would have.
    const std::vector<uint8_t> onLyc = {
        0xF5,                   // push af
        0xF0, 0x45,             // ldh a, (LYC)
        0xFE, 60,               // cp 60
        0x20, 0x0A,             // jr nz, +10
        0x3E, 200,  0xE0, 0x4B, // WX = 200
        0x3E, 70,   0xE0, 0x45, // LYC = 70
        0xF1, 0xD9,             // pop af; reti
        0x3E, 7,    0xE0, 0x4B, // WX = 7
        0x3E, 60,   0xE0, 0x45, // LYC = 60
        0xF1, 0xD9,             // pop af; reti
    };
    const std::vector<uint8_t> onVblank = {0x3E, 7, 0xE0, 0x4B, 0x3E, 60, 0xE0, 0x45, 0xD9};
    const auto pictures = Run(WindowProgram(20, 60, LcdcWindowOn, onLyc, onVblank), 4);
    for (const auto& picture : pictures)
        ExpectRows(
            picture, [](int y) { return y < 20   ? -1
                                        : y < 60 ? y - 20
                                        : y < 70 ? -1
                                                 : y - 30; },
            "window hidden");
}

TEST_F(GbWindowTest, LcdTurnedOnStartsTheCounterAgain) {
    // WY = 0 and a vertical-blank handler that turns the LCD off and on again: every frame the
    // window starts at line 0 with window line 0.
    const std::vector<uint8_t> onVblank = {0x3E, 0x00, 0xE0, 0x40, 0x3E, LcdcWindowOn, 0xE0, 0x40, 0xD9};
    const auto pictures = Run(WindowProgram(0, 200, LcdcWindowOn, {0xD9}, onVblank), 4);
    for (const auto& picture : pictures)
        ExpectRows(
            picture, [](int y) { return y; }, "after LCD on");
}

} // namespace

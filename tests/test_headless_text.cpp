// Text in the headless host: the NSF player's lines in the runner's screenshot at every depth,
// read back cell by cell through the built-in font; text over a picture and at the surface's
// edges; a problem line in the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "pngread.h"
#include "shell/shell.h"
#include "testutil.h"

namespace {

// Reads the text of one line whose first cell starts at (x, y): each 6 x 8 cell is matched
// against the font ('?' for a cell that is no glyph); trailing spaces are dropped.
std::string ReadLine(const std::function<bool(int, int)>& lit, int x, int y, int cells) {
    std::string text;
    for (int k = 0; k < cells; ++k, x += HeadlessGlyphWidth) {
        uint8_t rows[HeadlessGlyphHeight] = {};
        bool gap = false;
        for (int r = 0; r < HeadlessGlyphHeight; ++r) {
            for (int c = 0; c < 5; ++c)
                if (lit(x + c, y + r)) rows[r] |= uint8_t(0x10 >> c);
            gap = gap || lit(x + 5, y + r);
        }
        char found = '?';
        for (int ch = 0x20; ch <= 0x7E && !gap; ++ch)
            if (std::memcmp(HeadlessGlyph(uint8_t(ch)), rows, sizeof rows) == 0) found = char(ch);
        text += found;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool IsRed(uint32_t rgb) {
    return (rgb >> 16) >= 0xF8 && (rgb & 0xFFFF) == 0;
}

// An NSF of three songs starting at song 2, whose routines only return.
std::vector<uint8_t> TextNsf() {
    std::vector<uint8_t> f(0x80 + 0x101, 0);
    std::memcpy(f.data(), "NESM\x1A", 5);
    f[5] = 1;     // version
    f[6] = 3;     // songs
    f[7] = 2;     // first song
    f[9] = 0x80;  // load 8000
    f[11] = 0x80; // init 8000
    f[13] = 0x81; // play 8100
    std::memcpy(f.data() + 0x0E, "Text song", 9);
    f[0x80] = 0x60;         // RTS
    f[0x80 + 0x100] = 0x60; // RTS
    return f;
}

TEST(HeadlessText, NsfScreenshotShowsItsLinesInRedAtEveryDepth) {
    const std::string dir = MakeTempDir("text");
    const std::string nsf = dir + "/text.nsf";
    WriteBytes(nsf, TextNsf());
    const char* lines[3] = {"NSF Player Test version", "Text song", "Music No.2/3"};
    for (int depth : {32, 24, 16, 15, 8}) {
        const std::string png = dir + "/shot" + std::to_string(depth) + ".png";
        std::string out;
        ASSERT_EQ(RunHeadless("--start-dir " + Quote(dir) + " " + Quote(nsf) + " --frames 30 --depth " +
                                  std::to_string(depth) + " --screenshot " + Quote(png) + " 2>&1",
                              &out),
                  0)
            << out;
        Picture pic;
        std::string why;
        ASSERT_TRUE(ReadPng(png, &pic, &why)) << why;
        ASSERT_EQ(pic.Width, 256);
        ASSERT_EQ(pic.Height, 100);
        const auto lit = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < pic.Width && y < pic.Height && IsRed(pic.At(x, y));
        };
        // Lines 24 pixels apart from (2, 2) of the picture.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ReadLine(lit, 2, 2 + 24 * i, 42), lines[i]) << "depth " << depth;
        // Red text on black, nothing anywhere else.
        int stray = 0;
        for (int y = 0; y < pic.Height; ++y)
            for (int x = 0; x < pic.Width; ++x) {
                const bool band = y >= 2 && (y - 2) % 24 < HeadlessGlyphHeight && y < 2 + 24 * 3;
                const uint32_t v = pic.At(x, y);
                stray += v != 0 && !(band && IsRed(v));
            }
        EXPECT_EQ(stray, 0) << "depth " << depth;
    }
    std::filesystem::remove_all(dir);
}

class HeadlessTextSurface : public ::testing::Test {
  protected:
    void SetUp() override {
        WorkPictureAllocate();
        Video = VideoState{};
    }
    void TearDown() override {
        if (Video.Ready) VideoTearDown();
        ClearProblem();
    }
    static uint32_t Value(int x, int y) {
        const uint8_t* p = BackSurfaceBytes() + (y * SurfaceWidth + x) * Video.BytesPerPixel;
        uint32_t v = 0;
        for (int k = Video.BytesPerPixel - 1; k >= 0; --k) v = v << 8 | p[k];
        return v;
    }
};

TEST_F(HeadlessTextSurface, TextCoversOnlyItsGlyphsAndIsClippedAtTheEdges) {
    struct Case {
        int Depth;
        uint32_t Red;
    };
    const Case cases[] = {{32, 0xFF0000}, {24, 0xFF0000}, {16, 0xF800}, {15, 0x7C00}, {8, 249}};
    for (const Case& c : cases) {
        if (Video.Ready) VideoTearDown();
        HeadlessHost.Depth = c.Depth;
        ASSERT_EQ(VideoSetUp(), 0);
        // A white picture over the whole surface.
        SetHostColour(1, 0xFF, 0x7F);
        ASSERT_EQ(LockBackSurface(), 0);
        std::memset(WorkPixel(0, 0), 1, SurfaceWidth);
        for (int y = 0; y < SurfaceHeight; ++y)
            ConvertLine(SurfacePixel(0, y), WorkPixel(0, 0), SurfaceWidth);
        UnlockBackSurface();
        const uint32_t white = Value(0, 0);
        ASSERT_NE(white, c.Red);
        // Hanging over the left and bottom edge, over the right and top edge, and a character
        // beyond ASCII (two bytes, one cell) before a '#'.
        DrawText(-2, 476, "W#");
        DrawText(636, -3, "MM");
        DrawText(100, 200, "\xC3\xA9#");
        const auto expected = [](int x, int y) {
            const struct {
                int X, Y;
                const char* Text;
            } drawn[] = {{-2, 476, "W#"}, {636, -3, "MM"}, {100, 200, "\x01#"}};
            for (const auto& d : drawn)
                for (int k = 0; d.Text[k]; ++k) {
                    const int col = x - d.X - k * HeadlessGlyphWidth, row = y - d.Y;
                    if (col >= 0 && col < 5 && row >= 0 && row < HeadlessGlyphHeight &&
                        HeadlessGlyph(uint8_t(d.Text[k]))[row] & (0x10 >> col))
                        return true;
                }
            return false;
        };
        int wrong = 0, red = 0;
        for (int y = 0; y < SurfaceHeight; ++y)
            for (int x = 0; x < SurfaceWidth; ++x) {
                const uint32_t v = Value(x, y);
                red += v == c.Red;
                wrong += v != (expected(x, y) ? c.Red : white);
            }
        EXPECT_EQ(wrong, 0) << "depth " << c.Depth;
        EXPECT_GT(red, 40) << "depth " << c.Depth;
    }
}

TEST_F(HeadlessTextSurface, ProblemLineShowsInThePicture) {
    HeadlessHost.Depth = 16;
    ASSERT_EQ(VideoSetUp(), 0);
    Shell.RomLoaded = 0;
    ReportProblem("cannot read bad.nes: too short");
    RedrawWindow();
    const std::vector<uint8_t> rgb = HeadlessPictureRgb();
    const int w = Video.ViewWidth;
    ASSERT_EQ(rgb.size(), size_t(w) * Video.ViewHeight * 3);
    const auto lit = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= Video.ViewHeight) return false;
        const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        return IsRed(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    };
    const std::string first = ReadLine(lit, 2, 2, (w - 2) / HeadlessGlyphWidth);
    EXPECT_EQ(std::string(ProblemLine).rfind(first, 0), 0u) << first;
    EXPECT_GE(first.size(), 10u) << first;
}

} // namespace

// The picture path: host colours at every depth, the 8-bit palette slots, line converters,
// the back surface's geometry, clearing, presenting, zoom and the full-screen switch.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "pngread.h"
#include "shell/shell.h"
#include "testutil.h"

namespace {

class VideoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WorkPictureAllocate();
        Video = VideoState{};
        HeadlessHost.Depth = 32;
    }
    void TearDown() override {
        if (Video.Ready) VideoTearDown();
    }
    static void SetUpAt(int depth) {
        if (Video.Ready) VideoTearDown();
        HeadlessHost.Depth = depth;
        ASSERT_EQ(VideoSetUp(), 0);
    }
    // Pixel (x, y) of the back surface as a little-endian value.
    static uint32_t SurfaceValue(int x, int y) {
        const uint8_t* p =
            BackSurfaceBytes() + y * SurfaceWidth * Video.BytesPerPixel + x * Video.BytesPerPixel;
        uint32_t v = 0;
        for (int k = Video.BytesPerPixel - 1; k >= 0; --k) v = v << 8 | p[k];
        return v;
    }
};

TEST_F(VideoTest, HostColourOfWhiteAtEachDepth) {
    struct Case {
        int Depth, Bytes;
        uint32_t Value;
    };
    const Case cases[] = {{15, 2, 0x7FFF}, {16, 2, 0xFFDF}, {24, 3, 0xF8F8F8}, {32, 4, 0xF8F8F8}};
    for (const Case& c : cases) {
        SetUpAt(c.Depth);
        SetHostColour(7, 0xFF, 0x7F);
        EXPECT_EQ(Video.BytesPerPixel, c.Bytes) << c.Depth;
        EXPECT_EQ(Video.HostColour[7], c.Value) << c.Depth;
        // Bit 15 of the declared colour is ignored.
        SetHostColour(8, 0xFF, 0xFF);
        EXPECT_EQ(Video.HostColour[8], c.Value) << c.Depth;
    }
}

TEST_F(VideoTest, EightBitIndicesUsePaletteSlotsFrom64) {
    SetUpAt(8);
    SetHostColour(5, 0x1F, 0x00);   // pure red
    SetHostColour(141, 0x00, 0x7C); // pure blue
    EXPECT_EQ(Video.HostColour[5], 69u);
    EXPECT_EQ(Video.HostColour[141], 205u);
    EXPECT_EQ(Video.HostColour[0], 64u);
    EXPECT_EQ(Video.HostColour[143], 207u);
    // The palette takes the colours only when the picture is presented.
    EXPECT_TRUE(Video.PaletteDirty);
    EXPECT_EQ(PaletteEntryRgb(69), 0u);
    EXPECT_EQ(Present(), 0);
    EXPECT_FALSE(Video.PaletteDirty);
    EXPECT_EQ(PaletteEntryRgb(69), 0xF80000u);
    EXPECT_EQ(PaletteEntryRgb(205), 0x0000F8u);
    // The black of the fills and the red of the text stay; so do the system colours no machine
    // colour needed.
    EXPECT_EQ(PaletteEntryRgb(0), 0x000000u);
    EXPECT_EQ(PaletteEntryRgb(249), 0xFF0000u);
    EXPECT_EQ(PaletteEntryRgb(255), 0xFFFFFFu);
    // An index from 144 on shows black through entry 0 until it is declared with a colour; then
    // it has an entry of its own outside 64-207.
    EXPECT_EQ(Video.HostColour[200], 0u);
    SetHostColour(200, 0xE0, 0x03); // pure green
    const uint32_t entry = Video.HostColour[200];
    EXPECT_TRUE(entry != 0 && (entry < 64 || entry > 207) && entry != 249) << entry;
    EXPECT_EQ(Present(), 0);
    EXPECT_EQ(PaletteEntryRgb(int(entry)), 0x00F800u);
    EXPECT_EQ(PaletteEntryRgb(69), 0xF80000u);
}

// Depth 8 with every index declared: each shows its own colour as long as some index is black;
// index 255 borrows the entry of a black one and moves when that index takes a colour. Text is
// pure red until a machine colour needs the red entry, then the nearest machine red.
TEST_F(VideoTest, EightBitShowsAllTwoHundredFiftySixColours) {
    SetUpAt(8);
    // Distinct colours: 5-bit components r = i & 31, g = i >> 5 (0-7), b = 9; index 7 black.
    const auto colour = [](int i) {
        return i == 7 ? 0u : uint32_t(i & 31) | uint32_t(i >> 5) << 5 | 9u << 10;
    };
    const auto declare = [](int i, uint32_t c) { SetHostColour(i, uint8_t(c), uint8_t(c >> 8)); };
    for (int i = 0; i < 256; ++i) declare(i, colour(i));
    const auto wrongIndices = [] {
        EXPECT_EQ(Present(), 0);
        std::vector<int> wrong;
        for (int i = 0; i < 256; ++i) {
            const uint8_t* c = Video.ColourComponents[i];
            const uint32_t rgb = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
            if (PaletteEntryRgb(int(Video.HostColour[i])) != rgb) wrong.push_back(i);
        }
        return wrong;
    };
    const auto textValue = [] {
        ClearBackSurface();
        DrawText(0, 0, "|");
        return uint32_t(BackSurfaceBytes()[2]); // the bar's column
    };
    EXPECT_EQ(wrongIndices(), std::vector<int>{});
    EXPECT_EQ(Video.HostColour[7], 0u);
    EXPECT_EQ(Video.HostColour[255], 71u); // index 7's own entry
    // Index 254's colour holds the red entry: text takes the nearest colour, index 31 (248, 0, 72).
    EXPECT_EQ(Video.HostColour[254], 249u);
    EXPECT_EQ(textValue(), Video.HostColour[31]);
    // Index 7 takes a colour: no index is black, so 255 shares the nearest colour's entry
    // (index 223: green and blue each one step lower).
    declare(7, 0x7FFF);
    declare(255, colour(255) + (1u << 10));
    EXPECT_EQ(Video.HostColour[7], 71u);
    EXPECT_EQ(Video.HostColour[255], Video.HostColour[223]);
    EXPECT_EQ(wrongIndices(), std::vector<int>{255});
    // Index 150 turns black: 255 has that entry, every colour shows exactly again.
    declare(150, 0);
    EXPECT_EQ(Video.HostColour[150], 0u);
    EXPECT_EQ(wrongIndices(), std::vector<int>{});
    // Index 254 turns black: the red entry is the text's again.
    declare(254, 0);
    EXPECT_EQ(wrongIndices(), std::vector<int>{});
    EXPECT_EQ(textValue(), 249u);
    EXPECT_EQ(PaletteEntryRgb(249), 0xFF0000u);
}

TEST_F(VideoTest, ColoursSurviveDepthChanges) {
    SetUpAt(32);
    for (int i = 0; i < 256; ++i) SetHostColour(i, uint8_t(i * 37), uint8_t(i * 11 & 0x7F));
    uint32_t at32[256];
    std::memcpy(at32, Video.HostColour, sizeof at32);
    const int depths[] = {16, 8, 24, 15, 32};
    for (int d : depths) {
        SetUpAt(d);
        EXPECT_EQ(Present(), 0);
        for (int i = 0; i < 256; ++i) {
            const uint32_t want = at32[i]; // 0xRRGGBB with components in steps of 8
            const uint32_t r = want >> 19 & 31, g = want >> 11 & 31, b = want >> 3 & 31;
            switch (d) {
            case 8: EXPECT_EQ(PaletteEntryRgb(int(Video.HostColour[i])), want) << i; break;
            case 15: EXPECT_EQ(Video.HostColour[i], r << 10 | g << 5 | b) << i; break;
            case 16: EXPECT_EQ(Video.HostColour[i], r << 11 | g << 6 | b) << i; break;
            default: EXPECT_EQ(Video.HostColour[i], want) << i; break;
            }
        }
    }
}

TEST_F(VideoTest, ScreenshotPixelsAreTheSameAtEveryDepth) {
    std::vector<uint8_t> first;
    for (int d : {32, 24, 16, 15, 8}) {
        SetUpAt(d);
        for (int i = 0; i < 256; ++i) SetHostColour(i, uint8_t(i * 53), uint8_t(i * 29 & 0x7F));
        ASSERT_EQ(LockBackSurface(), 0);
        for (int y = 0; y < 144; ++y) {
            for (int x = 0; x < 160; ++x) WorkPixel(x, 0)[0] = uint8_t(x + y * 3);
            ConvertLine(SurfacePixel(ViewLeft(), ViewTop() + y), WorkPixel(0, 0), 160);
        }
        UnlockBackSurface();
        EXPECT_EQ(Present(), 0);
        const std::vector<uint8_t> rgb = HeadlessPictureRgb();
        ASSERT_EQ(rgb.size(), size_t(160 * 144 * 3));
        if (first.empty()) first = rgb;
        EXPECT_EQ(rgb, first) << "depth " << d;
    }
    // Components in steps of 8, as declared.
    EXPECT_EQ(first[0], Video.ColourComponents[0][0]);
    EXPECT_EQ(first[3 * 5 + 1], Video.ColourComponents[5][1]);
}

TEST_F(VideoTest, UnknownDepthFailsSetUp) {
    HeadlessHost.Depth = 12;
    EXPECT_EQ(VideoSetUp(), 1);
    EXPECT_FALSE(Video.Ready);
    EXPECT_FALSE(PlatformWindowExists());
    EXPECT_EQ(Present(), 1);
}

TEST_F(VideoTest, NesPictureFirstByteInWorkPicture) {
    Video.ViewWidth = 256;
    Video.ViewHeight = 224;
    EXPECT_EQ(ViewLeft(), 192);
    EXPECT_EQ(ViewTop(), 128);
    EXPECT_EQ(WorkPixel(ViewLeft(), ViewTop()) - WorkPicture, 89416);
    EXPECT_EQ(WorkPixel(-8, -8), WorkPicture);
    EXPECT_EQ(WorkPixel(647, 487) - WorkPicture, WorkPictureWidth * WorkPictureHeight - 1);
}

TEST_F(VideoTest, ConvertLineAt24BitsWritesThreeLittleEndianBytes) {
    SetUpAt(24);
    SetHostColour(1, 0x1F, 0x04); // components (248, 0, 8)
    SetHostColour(2, 0xE0, 0x03); // (0, 248, 0)
    const uint8_t src[] = {1, 2};
    uint8_t dst[8];
    std::memset(dst, 0xAA, sizeof dst);
    ConvertLine(dst, src, 2);
    const uint8_t want[] = {0x08, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0xAA, 0xAA};
    EXPECT_EQ(std::memcmp(dst, want, sizeof want), 0);
}

TEST_F(VideoTest, ConvertLinePaddedBlanksBothSides) {
    SetUpAt(16);
    SetHostColour(3, 0xFF, 0x7F);
    const uint8_t src[] = {3, 3, 3};
    uint8_t dst[2 * 9];
    std::memset(dst, 0x55, sizeof dst);
    ConvertLinePadded(dst, src, 3, 2);
    for (int i = 0; i < 7; ++i) {
        const uint32_t v = uint32_t(dst[2 * i]) | uint32_t(dst[2 * i + 1]) << 8;
        EXPECT_EQ(v, i >= 2 && i < 5 ? 0xFFDFu : 0u) << i;
    }
    EXPECT_EQ(dst[14], 0x55); // nothing beyond the right pad
}

// A stand-in machine whose unloading the shell's close step calls.
int Unloads = 0;
void CountUnload() {
    ++Unloads;
}

TEST_F(VideoTest, ClosingALargerPictureLeavesNothingAroundASmallerOne) {
    SetUpAt(32);
    SetHostColour(9, 0xFF, 0x7F);
    // A 320 x 256 picture fills its rectangle.
    Video.ViewWidth = 320;
    Video.ViewHeight = 256;
    ASSERT_EQ(LockBackSurface(), 0);
    std::memset(WorkPixel(ViewLeft(), 0), 9, 320);
    for (int y = 0; y < 256; ++y)
        ConvertLine(SurfacePixel(ViewLeft(), ViewTop() + y), WorkPixel(ViewLeft(), 0), 320);
    UnlockBackSurface();
    EXPECT_EQ(SurfaceValue(160, 112), 0xF8F8F8u);
    // Closing it clears the surface; a 160 x 144 picture then shows alone.
    Shell.RomLoaded = 1;
    SystemDriver.UnloadRom = CountUnload;
    CloseImage();
    EXPECT_EQ(Unloads, 1);
    Video.ViewWidth = 160;
    Video.ViewHeight = 144;
    ASSERT_EQ(LockBackSurface(), 0);
    for (int y = 0; y < 144; ++y)
        ConvertLine(SurfacePixel(ViewLeft(), ViewTop() + y), WorkPixel(ViewLeft(), 0), 160);
    UnlockBackSurface();
    int stray = 0;
    for (int y = 0; y < SurfaceHeight; ++y)
        for (int x = 0; x < SurfaceWidth; ++x) {
            const bool inside = x >= 240 && x < 400 && y >= 168 && y < 312;
            if (!inside && SurfaceValue(x, y) != 0) ++stray;
            if (inside && SurfaceValue(x, y) != 0xF8F8F8u) ++stray;
        }
    EXPECT_EQ(stray, 0);
}

TEST_F(VideoTest, FillWritesPixelValueZero) {
    SetUpAt(16);
    SetHostColour(0, 0xFF, 0x7F); // colour index 0 is not what the fill uses
    ASSERT_EQ(LockBackSurface(), 0);
    std::memset(Video.SurfacePointer, 0x77, size_t(SurfaceHeight) * Video.SurfacePitch);
    UnlockBackSurface();
    FillBackSurface();
    EXPECT_EQ(SurfaceValue(0, 0), 0u);
    EXPECT_EQ(SurfaceValue(639, 479), 0u);
}

TEST_F(VideoTest, LockPublishesPointerAndPitchUntilUnlock) {
    EXPECT_EQ(LockBackSurface(), 1); // no surface yet
    SetUpAt(24);
    ASSERT_EQ(LockBackSurface(), 0);
    EXPECT_EQ(Video.SurfacePointer, BackSurfaceBytes());
    EXPECT_EQ(Video.SurfacePitch, 640 * 3);
    UnlockBackSurface();
    EXPECT_EQ(Video.SurfacePointer, nullptr);
}

TEST_F(VideoTest, PresentClearsOnModeChangeOrRequest) {
    SetUpAt(32);
    auto clears = [] {
        int n = 0;
        for (const std::string& e : HeadlessHost.Events) n += e == "present-clear";
        return n;
    };
    const int presents = HeadlessHost.Presents, before = clears();
    EXPECT_EQ(Present(), 0); // first present: the mode differs from "none yet"
    EXPECT_EQ(Present(), 0);
    Video.ForceClear = 1;
    EXPECT_EQ(Present(), 0);
    EXPECT_EQ(Video.ForceClear, 0);
    ToggleFullScreen();
    EXPECT_EQ(Present(), 0);
    EXPECT_EQ(Present(), 0);
    EXPECT_EQ(HeadlessHost.Presents, presents + 5);
    EXPECT_EQ(clears(), before + 3);
}

TEST_F(VideoTest, ZoomResizesTheWindowedClientArea) {
    SetUpAt(32);
    SetZoom(3);
    EXPECT_EQ(Video.Zoom, 3);
    EXPECT_EQ(HeadlessHost.ClientWidth, 480);
    EXPECT_EQ(HeadlessHost.ClientHeight, 432);
    SetZoom(-1); // 1x without changing the setting
    EXPECT_EQ(HeadlessHost.ClientWidth, 160);
    EXPECT_EQ(Video.Zoom, 3);
    Video.ViewWidth = 256;
    Video.ViewHeight = 224;
    SetZoom(0); // the current zoom again, for the new picture size
    EXPECT_EQ(HeadlessHost.ClientWidth, 768);
    EXPECT_EQ(HeadlessHost.ClientHeight, 672);
    SetZoom(7); // out of range: setting kept
    EXPECT_EQ(Video.Zoom, 3);
}

TEST_F(VideoTest, FullScreenToggleKeepsColoursAndDefersZoom) {
    SetUpAt(16);
    SetHostColour(4, 0x1F, 0x00);
    const uint32_t red = Video.HostColour[4];
    ToggleFullScreen();
    EXPECT_EQ(Video.FullScreen, 1);
    EXPECT_EQ(Video.WindowedMode, 0);
    EXPECT_EQ(Shell.QuitOnDestroy, 1);
    EXPECT_TRUE(Video.Ready);
    EXPECT_EQ(Video.HostColour[4], red);
    const int clientWidth = HeadlessHost.ClientWidth;
    SetZoom(4); // the setting only, while full screen
    EXPECT_EQ(Video.Zoom, 4);
    EXPECT_EQ(HeadlessHost.ClientWidth, clientWidth);
    ToggleFullScreen();
    EXPECT_EQ(Video.FullScreen, 0);
    EXPECT_EQ(Video.WindowedMode, 1);
    EXPECT_EQ(HeadlessHost.ClientWidth, 640);
}

TEST_F(VideoTest, FullScreenToggleWithoutAnySurfaceEndsTheProgram) {
    SetUpAt(32);
    EXPECT_EXIT(
        {
            HeadlessHost.Depth = 12; // no mode can be set up any more
            ToggleFullScreen();
        },
        ::testing::ExitedWithCode(1), "cannot");
}

// Real programs through the runner: the depth-8 screenshot equals the depth-32 one for every
// machine, the PC Engine's 256 colours included.
TEST(VideoDepths, ProgramsLookTheSameAtDepthsEightAndThirtyTwo) {
    struct Case {
        const char* Rom;
        int Frames;
    };
    const Case cases[] = {{"pce/PeterLemon/HelloWorld.pce", 60},
                          {"pce/nicotakuya/pce_demo.pce", 200},
                          {"nes/240pee/240pee.nes", 60},
                          {"gb/blargg/cpu_instrs/cpu_instrs.gb", 60}};
    const std::string dir = MakeTempDir("depths");
    int ran = 0;
    for (const Case& c : cases) {
        const std::string rom = TestRom(c.Rom);
        if (rom.empty()) continue;
        Picture shots[2];
        for (int k = 0; k < 2; ++k) {
            const std::string png = dir + "/shot.png";
            std::string out, why;
            ASSERT_EQ(RunHeadless("--start-dir " + Quote(dir) + " " + Quote(rom) + " --frames " +
                                      std::to_string(c.Frames) + " --depth " + (k ? "8" : "32") +
                                      " --screenshot " + Quote(png) + " 2>&1",
                                  &out),
                      0)
                << c.Rom << ": " << out;
            ASSERT_TRUE(ReadPng(png, &shots[k], &why)) << why;
        }
        EXPECT_GT(shots[0].Width, 0) << c.Rom;
        EXPECT_EQ(shots[1], shots[0]) << c.Rom;
        ++ran;
    }
    std::filesystem::remove_all(dir);
    if (!ran) GTEST_SKIP() << "no test programs";
}

} // namespace

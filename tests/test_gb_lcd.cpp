// The Game Boy line renderers: plain, Super Game Boy and Color pictures built from registers,
// OAM and VRAM filled in directly, checked against the rules of each layer and against a
// pixel-by-pixel model on random screens.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "gameboy/gb_internal.h"
#include "platform/headless/headless.h"

namespace {

constexpr int Left = 240, Top = 168; // the game picture in the back surface

class GbLcdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WorkPictureAllocate();
        std::memset(WorkPicture, 0xEE, WorkPictureWidth * WorkPictureHeight);
        Video = VideoState{};
        HeadlessHost.Depth = 8; // pixel value = colour index + 64: indices are visible in the surface
        ASSERT_EQ(VideoSetUp(), 0);
        ASSERT_EQ(LockBackSurface(), 0);
        std::memset(&GbMachine, 0, sizeof GbMachine);
        GbSgb = GbSgbState{};
        SetLcdc(0x93); // LCD, background and sprites on, tiles at 8000, maps at 9800
        for (int c = 0; c < 4; ++c) GbMachine.BgpShade[c] = GbMachine.Obp0Shade[c] = uint8_t(c);
        for (int c = 0; c < 4; ++c) GbMachine.Obp1Shade[c] = uint8_t(3 - c);
    }
    void TearDown() override {
        UnlockBackSurface();
        VideoTearDown();
    }
    static void SetLcdc(uint8_t v) {
        GbMachine.FlatMemory[GbRegLCDC] = v;
        GbMachine.TileDataBase = v & 0x10 ? 0x8000 : 0x8800;
        GbMachine.BgMapBase = v & 0x08 ? 0x9C00 : 0x9800;
        GbMachine.WindowMapBase = v & 0x40 ? 0x9C00 : 0x9800;
    }
    static void Reg(uint16_t r, uint8_t v) { GbMachine.FlatMemory[r] = v; }
    // Every row of a tile (VRAM offset of its data) in one colour number.
    static void SolidTile(int offset, int colour) {
        for (int r = 0; r < 8; ++r) {
            GbMachine.Vram[offset + 2 * r] = colour & 1 ? 0xFF : 0;
            GbMachine.Vram[offset + 2 * r + 1] = colour & 2 ? 0xFF : 0;
        }
    }
    static void Sprite(int entry, int y, int x, int tile, int attr) {
        uint8_t* s = GbMachine.FlatMemory + 0xFE00 + entry * 4;
        s[0] = uint8_t(y), s[1] = uint8_t(x), s[2] = uint8_t(tile), s[3] = uint8_t(attr);
    }
    static const uint8_t* Line(int ly) { return WorkPixel(Left, Top + ly); }
    static std::vector<int> Pixels(int ly, int from, int count) {
        std::vector<int> v;
        for (int i = 0; i < count; ++i) v.push_back(Line(ly)[from + i]);
        return v;
    }
};

using Row = std::vector<int>;

TEST_F(GbLcdTest, BackgroundScrollsAndTakesShadesFromBgp) {
    // Tile 1, every row: colour numbers 3 3 1 1 2 2 0 0.
    for (int r = 0; r < 8; ++r) GbMachine.Vram[16 + 2 * r] = 0xF0, GbMachine.Vram[16 + 2 * r + 1] = 0xCC;
    GbMachine.Vram[0x1800 + 2 * 32 + 5] = 1; // map row 2, column 5
    const uint8_t shades[4] = {0, 2, 1, 3};
    std::memcpy(GbMachine.BgpShade, shades, 4);
    Reg(GbRegSCX, 37); // map column 5 starts at screen column 3
    Reg(GbRegSCY, 15); // line 1 shows background line 16 (map row 2, tile row 0)
    GbRenderLine(1, 144);
    EXPECT_EQ(Pixels(1, 0, 12), (Row{0, 0, 0, 3, 3, 2, 2, 1, 1, 0, 0, 0}));
    // Converted at once into the locked surface at (240, 168 + LY): at depth 8, index + 64.
    const uint8_t* surface = Video.SurfacePointer + (Top + 1) * Video.SurfacePitch + Left;
    EXPECT_EQ(surface[3], 67);
    EXPECT_EQ(surface[7], 65);
    EXPECT_EQ(surface[159], 64);
}

TEST_F(GbLcdTest, SignedTileDataAndSecondMaps) {
    SetLcdc(0x83 | 0x08); // tiles at 8800, background map at 9C00
    SolidTile(0x1000, 2); // tile 0 of the 8800 area lives at 9000
    SolidTile(0x0800, 1); // tile 0x80 at 8800
    GbMachine.Vram[0x1C00 + 0] = 0x00;
    GbMachine.Vram[0x1C00 + 1] = 0x80;
    GbRenderLine(0, 144);
    EXPECT_EQ(Pixels(0, 6, 4), (Row{2, 2, 1, 1}));
}

TEST_F(GbLcdTest, LcdcBit0HidesBackgroundOnlyInPlainMode) {
    SolidTile(0, 3); // every map entry shows tile 0, colour 3
    SolidTile(16, 1);
    Sprite(0, 16, 8, 1, 0x80); // behind the background, at columns 0-7
    SetLcdc(0x92);             // bit 0 clear
    GbRenderLine(0, 144);
    // The line is colour 0 and nothing hides the sprite.
    EXPECT_EQ(Pixels(0, 0, 10), (Row{5, 5, 5, 5, 5, 5, 5, 5, 0, 0}));
    // The Color renderer keeps the background; the sprite stays behind it.
    GbMachine.HardwareMode = GbModeColor;
    GbRenderLine(0, 144);
    EXPECT_EQ(Pixels(0, 0, 10), Row(10, 3));
}

TEST_F(GbLcdTest, LcdOffGivesColourZeroWithoutSprites) {
    SolidTile(0, 3);
    SolidTile(16, 1);
    Sprite(0, 16, 8, 1, 0);
    SetLcdc(0x13);
    GbRenderLine(0, 144);
    EXPECT_EQ(Pixels(0, 0, 160), Row(160, 0));
}

TEST_F(GbLcdTest, WindowStartColumn) {
    SolidTile(0, 1);  // background: colour 1
    SolidTile(16, 2); // window map at 9C00 full of tile 1: colour 2
    std::memset(GbMachine.Vram + 0x1C00, 1, 0x400);
    SetLcdc(0xF3); // window on, window map 9C00
    struct Case {
        int Wx, WindowLine, FirstWindowColumn; // 160 = no window
    };
    const Case cases[] = {{7, 0, 0},     {0, 0, 0},     {100, 5, 93}, {166, 0, 159},
                          {167, 0, 160}, {200, 0, 160}, {7, 144, 160}};
    for (const Case& c : cases) {
        Reg(GbRegWX, uint8_t(c.Wx));
        GbRenderLine(10, c.WindowLine);
        for (int x = 0; x < 160; ++x) {
            const int want = x >= c.FirstWindowColumn ? 2 + 8 : 1;
            ASSERT_EQ(Line(10)[x], want) << "WX " << c.Wx << " column " << x;
        }
    }
    // The window needs LCDC bit 5.
    SetLcdc(0xD3);
    Reg(GbRegWX, 7);
    GbRenderLine(10, 0);
    EXPECT_EQ(Line(10)[0], 1);
}

TEST_F(GbLcdTest, WindowRowsComeFromTheWindowLineCounter) {
    // Window tile 1: row r has colour 3 in pixel r only.
    for (int r = 0; r < 8; ++r) GbMachine.Vram[16 + 2 * r] = GbMachine.Vram[17 + 2 * r] = uint8_t(0x80 >> r);
    GbMachine.Vram[0x1800 + 32 * 2] = 1; // map row 2 (window lines 16-23), column 0
    SetLcdc(0xB3);                       // window on, both maps at 9800
    Reg(GbRegWX, 7);
    GbRenderLine(100, 19); // line 100 shows window line 19: tile row 3
    EXPECT_EQ(Pixels(100, 0, 8), (Row{8, 8, 8, 11, 8, 8, 8, 8}));
}

TEST_F(GbLcdTest, SpriteAtX4ShowsItsRightHalf) {
    // Tile 1 row 0: colour numbers 1 2 3 1 2 3 1 2.
    GbMachine.Vram[16] = 0xB6;
    GbMachine.Vram[17] = 0x6D;
    Sprite(0, 16, 4, 1, 0);
    GbRenderLine(0, 144);
    EXPECT_EQ(Pixels(0, 0, 6), (Row{4 + 2, 4 + 3, 4 + 1, 4 + 2, 0, 0}));
    // Mirrored: 2 1 3 2 1 3 2 1, right half 1 3 2 1; OBP1 (shades reversed).
    Sprite(0, 16, 4, 1, 0x30);
    GbRenderLine(0, 144);
    EXPECT_EQ(Pixels(0, 0, 4), (Row{4 + 2, 4 + 0, 4 + 1, 4 + 2}));
    // Off-screen positions are not drawn: x = 0 and x >= 168, y outside the line.
    Sprite(0, 16, 0, 1, 0);
    Sprite(1, 16, 168, 1, 0);
    Sprite(2, 17, 8, 1, 0);
    GbRenderLine(0, 144);
    EXPECT_EQ(Pixels(0, 0, 160), Row(160, 0));
}

TEST_F(GbLcdTest, LowerOamEntryIsInFrontWhateverItsX) {
    SolidTile(16, 1);
    SolidTile(32, 2);
    Sprite(0, 16, 20, 1, 0); // columns 12-19, colour 1
    Sprite(1, 16, 16, 2, 0); // columns 8-15, colour 2
    GbRenderLine(0, 144);
    EXPECT_EQ(Pixels(0, 8, 12), (Row{6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5}));
}

TEST_F(GbLcdTest, NoLimitOfSpritesPerLine) {
    SolidTile(16, 3);
    for (int e = 0; e < 12; ++e) Sprite(e, 16, 8 + e * 12, 1, 0);
    GbRenderLine(0, 144);
    for (int e = 0; e < 12; ++e) EXPECT_EQ(Line(0)[e * 12], 7) << "sprite " << e;
}

TEST_F(GbLcdTest, BehindBackgroundSpritesShowOnlyOverColourZero) {
    // Background tile 0 row 0: colour numbers 0 1 0 2 0 3 0 0; window (tile 2) colour 1.
    GbMachine.Vram[0] = 0x44;
    GbMachine.Vram[1] = 0x14;
    SolidTile(32, 1);
    SolidTile(16, 3);
    std::memset(GbMachine.Vram + 0x1C00, 2, 0x400);
    SetLcdc(0xF3);
    Reg(GbRegWX, 7 + 16);           // window from column 16
    Reg(GbRegSCX, 3);               // the background mask moves with the fine scroll
    Sprite(0, 16, 8 + 5, 1, 0x80);  // columns 5-12 behind the background
    Sprite(1, 16, 8 + 13, 1, 0x80); // columns 13-20, over the window start
    GbRenderLine(0, 0);
    // Scrolled background columns 0-7: 2 0 3 0 0 | 0 1 0 ...
    EXPECT_EQ(Pixels(0, 0, 21), (Row{2, 0, 3, 0, 0, 7, 1, 7, 2, 7, 3, 7, 7, 7, 1, 7, 9, 9, 9, 9, 9}));
}

TEST_F(GbLcdTest, TallSpritesUseAnEvenTileAndFlipOverSixteenRows) {
    SolidTile(16 * 4, 1); // tile 4: top half
    SolidTile(16 * 5, 2); // tile 5: bottom half
    SetLcdc(0x97);
    Sprite(0, 16, 8, 5, 0); // tile number 5 reads 4 and 5
    GbRenderLine(0, 144);
    GbRenderLine(15, 144);
    EXPECT_EQ(Line(0)[0], 5);
    EXPECT_EQ(Line(15)[0], 6);
    Sprite(0, 16, 8, 5, 0x40); // vertical flip
    GbRenderLine(0, 144);
    GbRenderLine(15, 144);
    EXPECT_EQ(Line(0)[0], 6);
    EXPECT_EQ(Line(15)[0], 5);
}

TEST_F(GbLcdTest, ColorAttributesSelectBankFlipsAndPalette) {
    GbMachine.HardwareMode = GbModeColor;
    // Tile 1 in bank 1, row 1 only: colour numbers 3 1 0 0 0 0 0 2.
    GbMachine.Vram[0x2000 + 16 + 2] = 0xC0;
    GbMachine.Vram[0x2000 + 16 + 3] = 0x81;
    GbMachine.Vram[0x1800] = 1;
    struct Case {
        uint8_t Attr;
        int Line;
        Row Want;
    };
    const Case cases[] = {
        {0x08 | 5, 1, {23, 21, 20, 20, 20, 20, 20, 22}}, // bank 1, palette 5
        {0x28 | 2, 1, {10, 8, 8, 8, 8, 8, 9, 11}},       // mirrored
        {0x48 | 7, 6, {31, 29, 28, 28, 28, 28, 28, 30}}, // vertical flip: line 6 shows row 1
        {0x00, 1, {0, 0, 0, 0, 0, 0, 0, 0}},             // bank 0 holds an empty tile 1
    };
    for (const Case& c : cases) {
        GbMachine.Vram[0x3800] = c.Attr;
        GbRenderLine(c.Line, 144);
        EXPECT_EQ(Pixels(c.Line, 0, 8), c.Want) << int(c.Attr);
    }
    // Sprites: palette from attribute bits 0-2 (entries 32-63), tile data bank from bit 3; OBP0
    // and OBP1 play no part.
    SolidTile(0x2000 + 32, 2);
    Sprite(0, 16, 8 + 20, 2, 0x08 | 0x10 | 6);
    Sprite(1, 16, 8 + 40, 2, 0x00 | 3); // bank 0 tile 2 is empty
    Sprite(2, 16, 0, 2, 0x08 | 1);      // x = 0 still lies on the line (off-screen)
    GbRenderLine(4, 144);
    EXPECT_EQ(Line(4)[20], (6 + 8) * 4 + 2);
    EXPECT_EQ(Line(4)[40], 0);
    EXPECT_EQ(Line(4)[-1], (1 + 8) * 4 + 2); // in the margin
}

TEST_F(GbLcdTest, SuperGameBoyPaletteCellsAndMasks) {
    GbMachine.HardwareMode = GbModeSgb;
    SolidTile(0, 2);
    SolidTile(16, 1);
    std::memset(GbMachine.Vram + 0x1C00, 0, 0x400);
    SetLcdc(0xF3);
    Reg(GbRegWX, 7 + 80);
    Sprite(0, 16 + 8, 8 + 8, 1, 0);
    GbRenderLine(8, 8); // window from column 80, sprite at columns 8-15
    // Without an attribute map: background, window and sprites all in 0-3.
    EXPECT_EQ(Line(8)[0], 2);
    EXPECT_EQ(Line(8)[8], 1);
    EXPECT_EQ(Line(8)[80], 2);
    uint8_t attrMap[360] = {};
    attrMap[20 + 1] = 3 * 4; // cell row 1, column 1
    attrMap[20 + 10] = 2 * 4;
    GbSgb.AttrMap = attrMap;
    GbRenderLine(8, 8);
    EXPECT_EQ(Line(8)[7], 2);
    EXPECT_EQ(Line(8)[8], 13);
    EXPECT_EQ(Line(8)[15], 13);
    EXPECT_EQ(Line(8)[80], 10);
    // Border only: the plain renderer and no cells.
    GbMachine.HardwareMode = GbModeSgb | GbModeBorderOnly;
    GbRenderLine(8, 8);
    EXPECT_EQ(Line(8)[8], 5);
    EXPECT_EQ(Line(8)[80], 10);
    // The masks replace the picture, in any mode.
    const int fills[4] = {0, 129, 128, 129};
    for (int m = 1; m < 4; ++m) {
        GbSgb.MaskMode = uint8_t(m);
        GbMachine.HardwareMode = uint8_t(m == 3 ? GbModeSgb | GbModeColor : GbModeSgb);
        GbRenderLine(8, 8);
        EXPECT_EQ(Pixels(8, 0, 160), Row(160, fills[m])) << m;
        EXPECT_EQ(Video.SurfacePointer[(Top + 8) * Video.SurfacePitch + Left], Video.HostColour[fills[m]]);
    }
    GbSgb.AttrMap = nullptr;
}

TEST_F(GbLcdTest, OutOfRangeLinesAreIgnored) {
    GbRenderLine(144, 144);
    GbRenderLine(-1, 144);
    EXPECT_EQ(WorkPixel(Left, Top + 144)[0], 0xEE);
    EXPECT_EQ(WorkPixel(Left, Top - 1)[0], 0xEE);
}

// ---------------------------------------------------------------- a pixel-by-pixel model

// Colour number of pixel px (0 leftmost) of a tile row at VRAM offset `offset`.
int TilePixel(int offset, int px) {
    const int bit = 7 - px;
    return (GbMachine.Vram[offset] >> bit & 1) | (GbMachine.Vram[offset + 1] >> bit & 1) << 1;
}

// One layer pixel of a map (background or window): colour index and colour number.
void MapPixel(int mapBase, int mx, int my, bool color, int plainAdd, int* index, int* number) {
    const int entry = mapBase + (my >> 3) * 32 + (mx >> 3);
    const int tile = GbMachine.Vram[entry];
    const int attr = color ? GbMachine.Vram[0x2000 + entry] : 0;
    int row = my & 7, col = mx & 7;
    if (attr & 0x40) row = 7 - row;
    if (attr & 0x20) col = 7 - col;
    int offset = GbMachine.TileDataBase == 0x8800 ? 0x1000 + int8_t(tile) * 16 : tile * 16;
    if (attr & 0x08) offset += 0x2000;
    *number = TilePixel(offset + row * 2, col);
    *index = color ? (attr & 7) * 4 + *number : GbMachine.BgpShade[*number] + plainAdd;
}

int ModelPixel(int ly, int w, int x, bool color) {
    const uint8_t* io = GbMachine.FlatMemory;
    const int lcdc = io[GbRegLCDC];
    int index = 0, number = 0;
    if ((lcdc & 0x80) && (color || (lcdc & 1))) {
        const int wx = io[GbRegWX], start = wx <= 7 ? 0 : wx - 7;
        if ((lcdc & 0x21) == 0x21 && w < 144 && x >= start)
            MapPixel(lcdc & 0x40 ? 0x1C00 : 0x1800, x - start, w, color, 8, &index, &number);
        else
            MapPixel(lcdc & 0x08 ? 0x1C00 : 0x1800, (x + io[GbRegSCX]) & 255, (ly + io[GbRegSCY]) & 255,
                     color, 0, &index, &number);
    }
    if ((lcdc & 0x82) != 0x82) return index;
    const int height = lcdc & 4 ? 16 : 8;
    for (int e = 0; e < 40; ++e) {
        const uint8_t* s = io + 0xFE00 + e * 4;
        const int top = s[0] - 16, sx = s[1], attr = s[3];
        if (ly < top || ly >= top + height || sx >= 168 || (sx == 0 && !color)) continue;
        if (x < sx - 8 || x >= sx) continue;
        int row = ly - top, col = x - (sx - 8);
        if (attr & 0x40) row = height - 1 - row;
        if (attr & 0x20) col = 7 - col;
        const int tile = height == 16 ? s[2] & 0xFE : s[2];
        const int c = TilePixel(tile * 16 + row * 2 + (color && (attr & 8) ? 0x2000 : 0), col);
        if (c == 0 || ((attr & 0x80) && number != 0)) continue;
        if (color) return (8 + (attr & 7)) * 4 + c;
        return (attr & 0x10 ? GbMachine.Obp1Shade : GbMachine.Obp0Shade)[c] + 4;
    }
    return index;
}

TEST_F(GbLcdTest, RandomScreensMatchThePixelModel) {
    std::mt19937 rng(12345);
    auto byte = [&] { return uint8_t(rng() & 0xFF); };
    for (int round = 0; round < 300; ++round) {
        const bool color = round % 2;
        GbMachine.HardwareMode = color ? GbModeColor : 0;
        for (auto& b : GbMachine.Vram) b = byte();
        // Sparse sprite data so layers overlap in every way.
        for (int i = 0; i < 40; ++i) Sprite(i, 16 + int(rng() % 150) - 8, int(rng() % 176), byte(), byte());
        SetLcdc(uint8_t(byte() | (round % 5 ? 0x80 : 0)));
        Reg(GbRegSCX, byte());
        Reg(GbRegSCY, byte());
        Reg(GbRegWX, uint8_t(rng() % 175));
        for (int c = 0; c < 4; ++c) {
            GbMachine.BgpShade[c] = uint8_t(rng() & 3);
            GbMachine.Obp0Shade[c] = uint8_t(rng() & 3);
            GbMachine.Obp1Shade[c] = uint8_t(rng() & 3);
        }
        for (int k = 0; k < 6; ++k) {
            const int ly = int(rng() % 144);
            const int w = rng() % 3 ? int(rng() % 144) : 144;
            GbRenderLine(ly, w);
            for (int x = 0; x < 160; ++x)
                ASSERT_EQ(Line(ly)[x], ModelPixel(ly, w, x, color))
                    << "round " << round << " lcdc " << int(GbMachine.FlatMemory[GbRegLCDC]) << " wx "
                    << int(GbMachine.FlatMemory[GbRegWX]) << " line " << ly << " window line " << w
                    << " column " << x;
        }
    }
}

} // namespace

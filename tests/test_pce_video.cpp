// PC Engine VDC and VCE: registers, VRAM and its DMAs, the line events, the lazy renderer on
// video RAM filled by the test, the present into the host surface.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pcengine/pce_internal.h"
#include "pcengine/pce_video.h"
#include "shell/shell.h"

namespace {

void Reg(int r, uint16_t value) {
    PceVdcWrite(0, uint8_t(r));
    PceVdcWrite(2, uint8_t(value));
    PceVdcWrite(3, uint8_t(value >> 8));
}

void VramWrite(uint16_t address, const std::vector<uint16_t>& words) {
    Reg(PceRegMAWR, address);
    PceVdcWrite(0, PceRegVWR);
    for (uint16_t w : words) {
        PceVdcWrite(2, uint8_t(w));
        PceVdcWrite(3, uint8_t(w >> 8));
    }
}

void Colour(int index, uint16_t value) {
    PceVceWrite(2, uint8_t(index));
    PceVceWrite(3, uint8_t(index >> 8));
    PceVceWrite(4, uint8_t(value));
    PceVceWrite(5, uint8_t(value >> 8));
}

// The 8-bit value the picture holds for a 9-bit colour.
uint8_t Shown(uint16_t colour) {
    return uint8_t((colour & 0x1FF) >> 1);
}

uint8_t Pixel(int line, int x) {
    // x counted from the display's left edge.
    const int edge = (WorkPictureWidth - PceVideo.DisplayWidth) / 2;
    return WorkPicture[(line + 120) * WorkPictureWidth + edge + x];
}

struct PceVideoTest : ::testing::Test {
    void SetUp() override {
        WorkPictureAllocate();
        std::memset(WorkPicture, 0xEE, WorkPictureWidth * WorkPictureHeight);
        PceMachine = PceMachineState{};
        PceMachine.LineCycles = 455;
        PceMachine.LinesPerFrame = 262;
        PceVideoReset();
        Shell.DrawThisFrame = 1;
        Video.SurfacePointer = nullptr;
    }
    void TearDown() override { Video.SurfacePointer = nullptr; }

    // Runs the line steps up to and including line `to` of the current frame.
    void RunTo(int to) {
        while (PceMachine.CurrentLine != to) Step();
    }
    void Step() {
        PceMachine.CurrentLine = (PceMachine.CurrentLine + 1) % PceMachine.LinesPerFrame;
        PceVdcLineStep();
    }
    void RunFrame() {
        do Step();
        while (PceMachine.CurrentLine != 0);
    }
};

TEST_F(PceVideoTest, RegistersKeepOnlyTheirBitsAndVramStepsByTheIncrement) {
    struct {
        int reg;
        uint16_t written, kept;
    } cases[] = {{PceRegMARR, 0xFFFF, 0x7FFF}, {PceRegRCR, 0xFFFF, 0x03FF}, {PceRegBXR, 0xFFFF, 0x03FF},
                 {PceRegBYR, 0xFFFF, 0x01FF},  {PceRegMWR, 0xFFFF, 0x00FF}, {PceRegHSR, 0xFFFF, 0x7F1F},
                 {PceRegHDR, 0xFFFF, 0x7F7F},  {PceRegVDW, 0xFFFF, 0x01FF}, {PceRegVCR, 0xFFFF, 0x00FF},
                 {PceRegDCR, 0xFFFF, 0x001F},  {PceRegSATB, 0xFFFF, 0x7FFF}};
    for (auto c : cases) {
        Reg(c.reg, c.written);
        EXPECT_EQ(PceVideo.VdcRegisters[c.reg], c.kept) << "register " << c.reg;
    }
    // A selected register above 19 takes nothing.
    const std::vector<uint16_t> registers(PceVideo.VdcRegisters, PceVideo.VdcRegisters + PceVdcRegisterCount);
    PceVdcWrite(0, 25);
    PceVdcWrite(2, 0x12);
    PceVdcWrite(3, 0x34);
    EXPECT_EQ(std::vector<uint16_t>(PceVideo.VdcRegisters, PceVideo.VdcRegisters + PceVdcRegisterCount),
              registers);

    const int increments[4] = {1, 32, 64, 128};
    for (int code = 0; code < 4; ++code) {
        PceVideoReset();
        Reg(PceRegCR, uint16_t(code << 11));
        VramWrite(0x100, {0x1111, 0x2222});
        EXPECT_EQ(PceVram[0x100], 0x1111);
        EXPECT_EQ(PceVram[0x100 + increments[code]], 0x2222);
        EXPECT_EQ(PceVideo.VdcRegisters[PceRegMAWR], 0x100 + 2 * increments[code]);
        // Reading steps MARR by the same amount; the high byte read moves it.
        Reg(PceRegMARR, 0x100);
        EXPECT_EQ(PceVdcRead(2), 0x11);
        EXPECT_EQ(PceVdcRead(2), 0x11);
        EXPECT_EQ(PceVdcRead(3), 0x11);
        EXPECT_EQ(PceVdcRead(3), 0x22);
        EXPECT_EQ(PceVideo.VdcRegisters[PceRegMARR], 0x100 + 2 * increments[code]);
    }
}

TEST_F(PceVideoTest, VramWritesAtOrAbove8000AreDropped) {
    Reg(PceRegCR, 0); // increment 1
    VramWrite(0x7FFF, {0xAAAA, 0xBBBB, 0xCCCC});
    EXPECT_EQ(PceVram[0x7FFF], 0xAAAA);
    EXPECT_EQ(PceVideo.VdcRegisters[PceRegMAWR], 0x8000); // stays where the dropped words left it
    EXPECT_EQ(PceVram[0x8000], 0);
    EXPECT_EQ(PceVram[0x0000], 0);
    EXPECT_EQ(PceVdcRead(1), 0);
}

TEST_F(PceVideoTest, VramDmaCopiesInEitherDirectionAndSignalsItsEnd) {
    struct {
        uint16_t dcr, length;
        uint16_t source, dest;
        uint16_t sourceAfter, destAfter;
        int copied;
    } cases[] = {
        {0x00, 0, 0x1000, 0x2000, 0x1001, 0x2001, 1},      // LENR 0: one word
        {0x00, 3, 0x1000, 0x2000, 0x1004, 0x2004, 4},      // ascending
        {0x0C, 3, 0x1003, 0x2003, 0x0FFF, 0x1FFF, 4},      // both descending
        {0x04, 1, 0x1001, 0x2000, 0x0FFF, 0x2002, 2},      // source descending only
        {0x00, 0xFFFF, 0x1000, 0x2000, 0x1000, 0x2000, 0}, // LENR FFFF moves nothing
    };
    for (auto c : cases) {
        PceVideoReset();
        PceMachine.VdcEvents = 0;
        for (int i = 0; i < 8; ++i) PceVram[0x0FFC + i] = uint16_t(0x5000 + i);
        Reg(PceRegDCR, c.dcr);
        Reg(PceRegSOUR, c.source);
        Reg(PceRegDESR, c.dest);
        Reg(PceRegLENR, c.length);
        EXPECT_EQ(PceVideo.VdcRegisters[PceRegSOUR], c.sourceAfter);
        EXPECT_EQ(PceVideo.VdcRegisters[PceRegDESR], c.destAfter);
        EXPECT_EQ(PceMachine.VdcEvents, PceEventVramDma);
        const int s = (c.dcr & 4) ? -1 : 1, d = (c.dcr & 8) ? -1 : 1;
        for (int i = 0; i < c.copied; ++i) EXPECT_EQ(PceVram[c.dest + d * i], PceVram[c.source + s * i]);
        EXPECT_EQ(PceVram[c.dest + d * c.copied], 0) << "one word too many";
    }
}

TEST_F(PceVideoTest, WithoutTimingWritesVerticalBlankComesAtLine255) {
    int vblankLine = -1, satbLine = -1;
    VramWrite(0x7F00, {0x0123, 0x0456});
    Reg(PceRegSATB, 0x7F00); // armed: copied at the vertical blank
    for (int line = 1; line < 262; ++line) {
        PceMachine.VdcEvents = 0;
        Step();
        if (PceMachine.VdcEvents & PceEventVBlank) vblankLine = line;
        if (PceMachine.VdcEvents & PceEventSatbDma) satbLine = line;
    }
    EXPECT_EQ(vblankLine, 255);
    EXPECT_EQ(satbLine, 258);
    EXPECT_EQ(PceVideo.SatCopy[0], 0x0123);
    EXPECT_EQ(PceVideo.SatCopy[1], 0x0456);
    EXPECT_EQ(PceMachine.LinesPerFrame, 262);

    // Timing registers: frame length, display end and vertical-blank line.
    Reg(PceRegVPR, 0x0F02);
    Reg(PceRegVDW, 0x00EF);
    Reg(PceRegVCR, 0x0004);
    EXPECT_EQ(PceMachine.LinesPerFrame, 2 + 15 + 239 + 4 + 3);
    EXPECT_EQ(PceVideo.DisplayEnd, 239);
    EXPECT_EQ(PceVideo.VBlankLine, 243);
    // The next image starts from line 255 again, whatever the last one set.
    PceVideoReset();
    EXPECT_EQ(PceVideo.DisplayEnd, 255);
    EXPECT_EQ(PceVideo.VBlankLine, 255);
}

TEST_F(PceVideoTest, StatusReadClearsStatusAndEvents) {
    PceVideo.VdcStatus = 0x3D;
    PceMachine.VdcEvents = 0xFF;
    EXPECT_EQ(PceVdcRead(0), 0x3D);
    EXPECT_EQ(PceVdcRead(0), 0);
    EXPECT_EQ(PceMachine.VdcEvents, 0);
    // An RCR write drops a pending raster event, new or shown.
    PceMachine.VdcEvents = 0x33;
    Reg(PceRegRCR, 0x80);
    EXPECT_EQ(PceMachine.VdcEvents, 0x22);
}

TEST_F(PceVideoTest, ColourZeroIsEveryBackgroundPalettesBackdropAndColour16ChangesNothing) {
    Colour(0, 0x1C7);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(PceVideo.PaletteCache[p * 16], Shown(0x1C7)) << p;
    EXPECT_EQ(PceVideo.PaletteCache[256], 0);
    const std::vector<uint8_t> before(PceVideo.PaletteCache, PceVideo.PaletteCache + 512);
    Colour(16, 0x0FF);
    Colour(256, 0x0FF);
    EXPECT_EQ(std::vector<uint8_t>(PceVideo.PaletteCache, PceVideo.PaletteCache + 512), before);
    Colour(17, 0x155);
    EXPECT_EQ(PceVideo.PaletteCache[17], Shown(0x155));
    // Read back as written; the high-byte read advances the address within 9 bits.
    Colour(0x1FF, 0xFE01);
    PceVceWrite(2, 0xFF);
    PceVceWrite(3, 0x01);
    EXPECT_EQ(PceVceRead(4), 0x01);
    EXPECT_EQ(PceVceRead(5), 0xFE);
    EXPECT_EQ(PceVideo.ColourAddress, 0);
    EXPECT_EQ(PceVceRead(0), 0xFF);
}

// A simple model of the background: each pixel straight from VRAM and the colour table.
uint8_t ModelBackground(int line, int x, int bxr, int byr, int base) {
    const int mapX = x + bxr, y = line + byr - base;
    const int mw = PceVideo.MapWidth, mh = PceVideo.MapHeight;
    const uint16_t entry = PceVram[((y >> 3) & (mh - 1)) * mw + ((mapX >> 3) & (mw - 1))];
    const uint16_t* t = PceVram + (entry & 0xFFF) * 16;
    const int bit = 7 - (mapX & 7), r = y & 7;
    const int c = ((t[r] >> bit) & 1) | ((t[r] >> (bit + 8)) & 1) << 1 | ((t[r + 8] >> bit) & 1) << 2 |
                  ((t[r + 8] >> (bit + 8)) & 1) << 3;
    return c ? Shown(PceVideo.ColourTable[(entry >> 12) * 16 + c]) : Shown(PceVideo.ColourTable[0]);
}

struct Lcg {
    uint32_t s = 12345;
    uint16_t Next() {
        s = s * 1103515245u + 12345u;
        return uint16_t(s >> 12);
    }
};

void FillRandomBackground(Lcg& rng, int mwr) {
    Reg(PceRegMWR, uint16_t(mwr));
    const int words = PceVideo.MapWidth * PceVideo.MapHeight;
    std::vector<uint16_t> bat(words), tiles(0x2000);
    // Tiles 0x200-0x3FF (words 0x2000-0x3FFF), some rows left empty.
    for (auto& w : bat) w = uint16_t((rng.Next() & 0xF000) | (0x200 + (rng.Next() & 0x1FF)));
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = (i % 5 == 0) ? 0 : rng.Next();
    VramWrite(0, bat);
    VramWrite(0x2000, tiles);
    for (int i = 0; i < 256; ++i) Colour(i, rng.Next() & 0x1FF);
}

TEST_F(PceVideoTest, BackgroundMatchesAModelForMapSizesWidthsAndScrolls) {
    struct {
        int mwr, hdw, bxr, byr;
    } cases[] = {
        {0x00, 31, 0, 0}, {0x10, 39, 13, 5}, {0x50, 29, 1021, 509}, {0x20, 15, 300, 77}, {0x70, 39, 7, 255}};
    for (auto c : cases) {
        SetUp();
        Lcg rng;
        FillRandomBackground(rng, c.mwr);
        Reg(PceRegHDR, uint16_t(c.hdw));
        Reg(PceRegCR, 0x80);
        Reg(PceRegBXR, uint16_t(c.bxr));
        Reg(PceRegBYR, uint16_t(c.byr));
        RunFrame(); // a frame starts with the scroll base at 0
        RunFrame();
        const int width = PceVideo.DisplayWidth;
        int wrong = 0;
        for (int line = 0; line < 255; ++line)
            for (int x = 0; x < width; ++x)
                if (Pixel(line, x) != ModelBackground(line, x, c.bxr, c.byr, 0)) ++wrong;
        EXPECT_EQ(wrong, 0) << "MWR " << c.mwr << " width " << width << " BXR " << c.bxr;
    }
}

TEST_F(PceVideoTest, ByrWrittenInLineWShowsRowByrPlusOneAtLineW) {
    Lcg rng;
    FillRandomBackground(rng, 0x50);
    Reg(PceRegHDR, 31);
    Reg(PceRegCR, 0x80);
    RunFrame();
    RunTo(100);
    Reg(PceRegBYR, 40); // during line 100
    RunFrame();
    int wrong = 0;
    for (int line = 0; line < 255; ++line)
        for (int x = 0; x < 256; ++x) {
            const uint8_t want =
                line < 100 ? ModelBackground(line, x, 0, 0, 0) : ModelBackground(line, x, 0, 40, 99);
            if (Pixel(line, x) != want) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ModelBackground(100, 0, 0, 40, 99), ModelBackground(41, 0, 0, 0, 0)); // map row 41
}

TEST_F(PceVideoTest, TwoBxrWritesInOneLineDrawTheLinesBeforeWithTheValuesBeforeTheFirst) {
    Lcg rng;
    FillRandomBackground(rng, 0x10);
    Reg(PceRegHDR, 31);
    Reg(PceRegCR, 0x80);
    Reg(PceRegBXR, 8);
    RunFrame();
    RunTo(60);
    Reg(PceRegBXR, 100);
    Reg(PceRegBXR, 203);
    RunTo(120);
    Reg(PceRegBXR, 5); // low byte then high byte: one change
    RunFrame();
    int wrong = 0;
    for (int line = 0; line < 255; ++line) {
        const int bxr = line < 60 ? 8 : line < 120 ? 203 : 5;
        for (int x = 0; x < 256; ++x)
            if (Pixel(line, x) != ModelBackground(line, x, bxr, 0, 0)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PceVideoTest, RasterMatchDrawsEarlyOnlyWhenItsInterruptIsEnabled) {
    Lcg rng;
    FillRandomBackground(rng, 0x10);
    Reg(PceRegHDR, 31);
    Reg(PceRegRCR, 64 + 50);
    for (uint16_t cr : {0x80, 0x84}) {
        Reg(PceRegCR, cr);
        RunFrame();
        PceMachine.VdcEvents = 0;
        RunTo(50);
        EXPECT_EQ(PceMachine.VdcEvents & PceEventRaster, PceEventRaster);
        EXPECT_EQ(PceVideo.LastRenderedLine, cr == 0x84 ? 50 : 0);
        // A scroll change in the matched line shows from that line on, either way.
        Reg(PceRegBXR, 64);
        RunFrame();
        int wrong = 0;
        for (int line = 0; line < 255; ++line)
            for (int x = 0; x < 256; ++x)
                if (Pixel(line, x) != ModelBackground(line, x, line < 50 ? 0 : 64, 0, 0)) ++wrong;
        EXPECT_EQ(wrong, 0) << "CR " << cr;
        Reg(PceRegBXR, 0);
        RunFrame();
    }
}

// A 16 x 16 sprite pattern whose pixel (x, y) has colour `colour(x, y)`.
template <typename F> std::vector<uint16_t> Pattern(F colour) {
    std::vector<uint16_t> w(64, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int c = colour(x, y);
            for (int p = 0; p < 4; ++p)
                if (c >> p & 1) w[p * 16 + y] |= uint16_t(0x8000 >> x);
        }
    return w;
}

void Sprite(int n, int top, int left, int pattern, uint16_t attributes) {
    uint16_t* s = PceVideo.SatCopy + n * 4;
    s[0] = uint16_t(top + 65);
    s[1] = uint16_t(left + 32);
    s[2] = uint16_t(pattern << 1);
    s[3] = attributes;
}

TEST_F(PceVideoTest, SpritesFlipAndKeepTheirPriorities) {
    // Pattern 0x100: colour 1 + x in the top row only, so the flips show; pattern 0x101: all 2.
    VramWrite(0x4000, Pattern([](int x, int y) { return y == 0 ? 1 + (x % 15) : 0; }));
    VramWrite(0x4040, Pattern([](int, int) { return 2; }));
    for (int i = 0; i < 255; ++i) Colour(256 + i, uint16_t((i + 1) * 2));
    // Background: tile 0x200 all colour 3 in the left half of the map, empty tile 0x201 elsewhere.
    std::vector<uint16_t> bat(32 * 32);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) bat[r * 32 + c] = c < 16 ? 0x200 : 0x201;
    VramWrite(0, bat);
    VramWrite(0x2000, std::vector<uint16_t>(16, 0xFFFF)); // colour 15
    Colour(15, 0x1FF);
    Colour(0, 0x000);
    Reg(PceRegHDR, 31);
    Reg(PceRegCR, 0xC0);

    Sprite(0, 10, 10, 0x100, 0x0080);   // front, no flip
    Sprite(1, 40, 10, 0x100, 0x0880);   // front, horizontal flip
    Sprite(2, 70, 10, 0x100, 0x8080);   // front, vertical flip
    Sprite(3, 100, 200, 0x101, 0x0001); // behind, over empty background: shows
    Sprite(4, 100, 20, 0x101, 0x0001);  // behind, under the background: hidden
    Sprite(5, 130, 200, 0x101, 0x0002); // behind, lower number than sprite 6 ...
    Sprite(6, 130, 208, 0x101, 0x0083); // ... front: kept off sprite 5's pixels
    RunFrame();
    EXPECT_EQ(Pixel(10, 10), PceVideo.PaletteCache[256 + 1]);
    EXPECT_EQ(Pixel(10, 25), PceVideo.PaletteCache[256 + 1]);
    EXPECT_EQ(Pixel(40, 10), PceVideo.PaletteCache[256 + 1]);        // pixel 15 of the row: colour 1
    EXPECT_EQ(Pixel(40, 24), PceVideo.PaletteCache[256 + 2]);        // pixel 1: colour 2
    EXPECT_EQ(Pixel(70 + 15, 11), PceVideo.PaletteCache[256 + 2]);   // top row drawn at the bottom
    EXPECT_EQ(Pixel(70, 11), Shown(0x1FF));                          // background shows elsewhere
    EXPECT_EQ(Pixel(100, 200), PceVideo.PaletteCache[256 + 16 + 2]); // behind sprite on colour 0
    EXPECT_EQ(Pixel(100, 20), Shown(0x1FF));                         // behind sprite under the tiles
    EXPECT_EQ(Pixel(130, 204), PceVideo.PaletteCache[256 + 32 + 2]); // sprite 5 alone
    EXPECT_EQ(Pixel(130, 210), PceVideo.PaletteCache[256 + 32 + 2]); // sprite 5 over sprite 6
    EXPECT_EQ(Pixel(130, 220), PceVideo.PaletteCache[256 + 48 + 2]); // sprite 6 alone
}

TEST_F(PceVideoTest, TallAndWideSpritesUseTheirCellsInOrder) {
    // Pattern 0x108 + k: every pixel colour k + 1.
    for (int k = 0; k < 8; ++k)
        VramWrite(uint16_t((0x108 + k) * 64), Pattern([k](int, int) { return k + 1; }));
    for (int i = 0; i < 16; ++i) Colour(256 + i, uint16_t(2 * i + 2));
    Reg(PceRegHDR, 31);
    Reg(PceRegCR, 0x40);
    Sprite(0, 0, 0, 0x10F, 0x2100);     // 32 x 64: pattern bits 0-2 cleared -> 0x108
    Sprite(1, 100, 100, 0x10B, 0xA900); // 32 x 64, both flips
    RunFrame();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(Pixel(r * 16 + 3, c * 16 + 3), PceVideo.PaletteCache[256 + 1 + c + 2 * r]);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(Pixel(100 + r * 16 + 3, 100 + c * 16 + 3),
                      PceVideo.PaletteCache[256 + 1 + (1 - c) + 2 * (3 - r)]);
}

TEST_F(PceVideoTest, NothingIsDrawnInASkippedFrameButEventsDmaAndCollisionHappen) {
    Lcg rng;
    FillRandomBackground(rng, 0);
    Reg(PceRegHDR, 31);
    Reg(PceRegCR, 0xC4);
    Reg(PceRegRCR, 64 + 20);
    // Sprites 0 and 9 overlap by their boxes.
    std::vector<uint16_t> sat(256, 0);
    sat[0] = 100, sat[1] = 100, sat[36] = 110, sat[37] = 110;
    VramWrite(0x7E00, sat);
    Reg(PceRegSATB, 0x7E00);
    Shell.DrawThisFrame = 0;
    const std::vector<uint8_t> before(WorkPicture, WorkPicture + WorkPictureWidth * WorkPictureHeight);
    uint8_t events = 0;
    for (int i = 0; i < 2 * 262; ++i) {
        Step();
        events |= PceMachine.VdcEvents;
        PceMachine.VdcEvents = 0;
    }
    Reg(PceRegLENR, 0);
    events |= PceMachine.VdcEvents;
    EXPECT_EQ(events, PceEventRaster | PceEventVBlank | PceEventSatbDma | PceEventVramDma);
    EXPECT_EQ(PceVideo.VdcStatus & PceStatusCollision, PceStatusCollision);
    EXPECT_EQ(PceVideo.SatCopy[36], 110);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), WorkPicture));

    // Apart by their boxes: the table copied at the next vertical blank clears the flag at the
    // display end after it.
    VramWrite(0x7E25, {200});
    RunFrame();
    EXPECT_EQ(PceVideo.VdcStatus & PceStatusCollision, PceStatusCollision);
    RunFrame();
    EXPECT_EQ(PceVideo.VdcStatus & PceStatusCollision, 0);
}

TEST_F(PceVideoTest, SpriteZeroCollisionUsesTheDrawnBoxes) {
    struct {
        uint16_t attributes0; // sprite 0: width and height codes
        int y, x;             // sprite 5, relative to sprite 0
        bool hit;
    } cases[] = {
        {0x0000, 15, 15, true}, {0x0000, 16, 0, false}, {0x0000, 0, 16, false}, {0x0000, -15, -15, true},
        {0x0100, 0, 31, true},  {0x0100, 0, 32, false}, {0x1000, 31, 0, true},  {0x1000, 32, 0, false},
        {0x2000, 63, 0, true},  {0x3000, 63, 0, true},  {0x3000, 64, 0, false},
    };
    for (auto c : cases) {
        PceVideoReset();
        Sprite(0, 100, 100, 0, c.attributes0);
        Sprite(5, 100 + c.y, 100 + c.x, 0, 0);
        RunFrame();
        EXPECT_EQ((PceVideo.VdcStatus & PceStatusCollision) != 0, c.hit)
            << std::hex << c.attributes0 << std::dec << " at " << c.y << "," << c.x;
    }
}

// The picture and its surface: what the present writes, and that no setting reaches outside.
struct Surface {
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(SurfaceWidth * SurfaceHeight * 4, 0xAB);
    Surface() {
        Video.BytesPerPixel = 4;
        Video.SurfacePitch = SurfaceWidth * 4;
        Video.SurfacePointer = Bytes.data();
        for (int i = 0; i < 256; ++i) Video.HostColour[i] = 0xFF000000u | uint32_t(i);
    }
    uint32_t At(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, Bytes.data() + (y * SurfaceWidth + x) * 4, 4);
        return v;
    }
};

TEST_F(PceVideoTest, PresentCentresANarrowPictureAndPadsItsSidesOnce) {
    Surface s;
    Colour(0, 0x0C3);
    Reg(PceRegHDR, 31); // 256 wide
    Reg(PceRegCR, 0x80);
    RunFrame();
    RunFrame();
    for (int y = 112; y <= 112 + 253; ++y) {
        EXPECT_EQ(s.At(159, y), 0xABABABABu);
        EXPECT_EQ(s.At(160, y), 0u);
        EXPECT_EQ(s.At(191, y), 0u);
        EXPECT_EQ(s.At(192, y), 0xFF000000u | Shown(0x0C3));
        EXPECT_EQ(s.At(447, y), 0xFF000000u | Shown(0x0C3));
        EXPECT_EQ(s.At(448, y), 0u);
        EXPECT_EQ(s.At(480, y), 0xABABABABu);
    }
    EXPECT_EQ(s.At(200, 111), 0xABABABABu);
    EXPECT_EQ(s.At(200, 112 + 254), 0xABABABABu); // lines up to VBlankLine - 2

    // Lines after the display end and before VBlankLine - 1 show the background colour.
    Reg(PceRegVDW, 200);
    Reg(PceRegVCR, 10);
    Colour(0, 0x038);
    RunFrame();
    RunFrame();
    EXPECT_EQ(s.At(200, 112 + 199), 0xFF000000u | Shown(0x038));
    EXPECT_EQ(s.At(200, 112 + 200), 0xFF000000u | Shown(0x038));
    EXPECT_EQ(s.At(200, 112 + 208), 0xFF000000u | Shown(0x038));
    EXPECT_EQ(s.At(200, 112 + 209), 0xFF000000u | Shown(0x0C3)); // not presented any more
}

TEST_F(PceVideoTest, SettingsBeyondThePictureAreClipped) {
    Surface s;
    Lcg rng;
    FillRandomBackground(rng, 0x70);
    for (int n = 0; n < 64; ++n)
        Sprite(n, int(rng.Next() % 1024) - 65, int(rng.Next() % 1024) - 32, rng.Next() & 0x3FF, rng.Next());
    Reg(PceRegCR, 0xCC);
    Reg(PceRegHDR, 0x7F); // 1024 pixels
    Reg(PceRegVPR, 0xFF1F);
    Reg(PceRegVDW, 0x1FF); // display end at line 511
    Reg(PceRegVCR, 0xFF);
    Reg(PceRegRCR, 0x3FF);
    RunFrame();
    RunFrame();
    for (int y = 0; y < SurfaceHeight; ++y)
        for (int x = 0; x < SurfaceWidth; ++x) {
            if (y >= 112 && y < 368 && x >= 160 && x < 480) continue;
            ASSERT_EQ(s.At(x, y), 0xABABABABu) << x << "," << y;
        }
    // The middle 320 columns of the 1024-pixel display are shown.
    EXPECT_EQ(s.At(160, 200) & 0xFF, Pixel(88, 352));
    // The margins of WorkPicture beside and below the picture stay untouched.
    EXPECT_EQ(WorkPicture[(120 + 256) * WorkPictureWidth + 300], 0xEE);
}

TEST_F(PceVideoTest, AnyRegisterWritesKeepThePictureInsideItsView) {
    Surface s;
    Lcg rng;
    for (int step = 0; step < 200000; ++step) {
        const uint16_t r = rng.Next();
        switch (r & 7) {
        case 0: PceVdcWrite(0, uint8_t(rng.Next() % 20)); break;
        case 1:
        case 2: PceVdcWrite(2 + (r >> 3 & 1), uint8_t(rng.Next())); break;
        case 3: PceVceWrite(r >> 3 & 7, uint8_t(rng.Next())); break;
        case 4: PceVdcRead(r >> 3 & 3); break;
        default: Step(); break;
        }
    }
    for (int y = 0; y < SurfaceHeight; ++y)
        for (int x = 0; x < SurfaceWidth; ++x) {
            if (y >= 112 && y < 368 && x >= 160 && x < 480) continue;
            ASSERT_EQ(s.At(x, y), 0xABABABABu) << x << "," << y;
        }
    EXPECT_GE(PceMachine.LinesPerFrame, 3);
    EXPECT_NE(PceVideo.PresentedWidth, -1); // pictures were presented on the way
}

} // namespace

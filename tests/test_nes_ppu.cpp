// The NES picture processor on a machine record filled in by the test: registers, palette and
// VRAM rules, the scroll model, the line renderer against a pixel-by-pixel model on random
// screens, sprite 0 and overflow in drawn and undrawn frames, and the board hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "nes/nes_internal.h"
#include "platform/headless/headless.h"

namespace {

constexpr int Left = 192; // the NES picture in the back surface: line L at row L + 120

class NesPpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WorkPictureAllocate();
        std::memset(WorkPicture, 0xEE, WorkPictureWidth * WorkPictureHeight);
        Video = VideoState{};
        HeadlessHost.Depth = 8; // pixel value = colour index + 64: indices are visible in the surface
        ASSERT_EQ(VideoSetUp(), 0);
        ASSERT_EQ(LockBackSurface(), 0);
        Shell.DrawThisFrame = 1;
        std::memset(&NesMachine, 0, sizeof NesMachine);
        NesNametableRom = 0;
        Memory.assign(0x4000, 0);
        NesMachine.PpuMemory = Memory.data();
        for (int p = 0; p < 8; ++p) NesMachine.PpuPageTable[p] = reinterpret_cast<uintptr_t>(Memory.data());
        Mirror(0, 1, 0, 1); // vertical
        NesPpu = NesPpuState{};
        NesPpuPowerOn();
        NesMachine.ScanLine = 250;
    }
    void TearDown() override {
        UnlockBackSurface();
        VideoTearDown();
    }
    // Nametable k shows physical page pages[k] of the 2 KB nametable RAM (or 4 KB: 0x2000-0x2FFF).
    void Mirror(int a, int b, int c, int d) {
        const int pages[4] = {a, b, c, d};
        for (int k = 0; k < 4; ++k)
            NesMachine.PpuPageTable[8 + k] =
                reinterpret_cast<uintptr_t>(Memory.data() + 0x2000 + pages[k] * 0x400) -
                uintptr_t(0x2000 + k * 0x400);
    }
    static void Write(int reg, uint8_t v) { NesPpuWriteRegister(reg, v); }
    static uint8_t Read(int reg) { return NesPpuReadRegister(reg); }
    static void SetAddress(uint16_t a) {
        Write(6, uint8_t(a >> 8));
        Write(6, uint8_t(a));
    }
    static void Poke(uint16_t a, uint8_t v) {
        SetAddress(a);
        Write(7, v);
    }
    static uint8_t Palette(int i) { return NesMachine.PpuMemory[0x3F00 + i]; }
    // Tile t of the pattern table at base: every row with plane bytes lo, hi.
    void Tile(int base, int t, uint8_t lo, uint8_t hi) {
        for (int r = 0; r < 8; ++r) Memory[base + t * 16 + r] = lo, Memory[base + t * 16 + 8 + r] = hi;
    }
    // OAM is written through $2003 / $2004, as a program does.
    static void Sprite(int e, int y, int tile, int attr, int x) {
        Write(3, uint8_t(e * 4));
        for (int v : {y, tile, attr, x}) Write(4, uint8_t(v));
    }
    static void OamFill(uint8_t v) {
        Write(3, 0);
        for (int i = 0; i < 256; ++i) Write(4, v);
    }
    static const uint8_t* Line(int line) { return WorkPixel(Left, line + 120); }
    // Runs the PPU's side of lines from..to-1 as the machine's line step does.
    static void RunLines(int from, int to, bool drawn) {
        for (int line = from; line < to; ++line) {
            NesMachine.ScanLine = line;
            if (line >= 8 && line <= 231) {
                if (drawn)
                    NesPpuRenderLine(line);
                else
                    NesPpuSpriteZeroOnly(line);
            }
            NesPpuNewLine((line + 1) % 262);
        }
    }
    std::vector<uint8_t> Memory;
};

TEST_F(NesPpuTest, PaletteWritesFollowTheBackdropAndIgnoredEntryRules) {
    struct Case {
        uint16_t Address;
        uint8_t Value;
        std::vector<std::pair<int, int>> Expect; // palette entry, value
    };
    const Case cases[] = {
        {0x3F00, 0x21, {{0x00, 0x21}, {0x04, 0x21}, {0x08, 0x21}, {0x0C, 0x21}, {0x10, 0x00}}},
        {0x3F04, 0x05, {{0x04, 0x21}, {0x00, 0x21}}},
        {0x3F10, 0x0F, {{0x00, 0x0F}, {0x04, 0x0F}, {0x08, 0x0F}, {0x0C, 0x0F}, {0x10, 0x0F}}},
        {0x3F14, 0x16, {{0x14, 0x00}, {0x04, 0x0F}}},
        {0x3F18, 0x16, {{0x18, 0x00}}},
        {0x3F1C, 0x16, {{0x1C, 0x00}}},
        {0x3F08, 0x16, {{0x08, 0x0F}}},
        {0x3F0C, 0x16, {{0x0C, 0x0F}}},
        {0x3F25, 0xFA, {{0x05, 0x3A}}}, // 3F20-3FFF mirror 3F00-3F1F; six bits kept
        {0x3FF0, 0x11, {{0x00, 0x11}, {0x10, 0x11}, {0x0C, 0x11}}},
        {0x3F13, 0x2C, {{0x13, 0x2C}}},
    };
    for (const Case& c : cases) {
        Poke(c.Address, c.Value);
        for (auto [entry, value] : c.Expect)
            EXPECT_EQ(Palette(entry), value)
                << std::hex << "write " << int(c.Value) << " to " << c.Address << ", entry " << entry;
    }
}

TEST_F(NesPpuTest, VramReadsAreBufferedIncludingThePaletteAndStepBy1Or32) {
    Poke(0x2005, 0x11);
    Poke(0x2006, 0x22);
    Poke(0x2025, 0x33);
    Poke(0x3F05, 0x2A);
    NesPpu.ReadBuffer = 0x99;
    SetAddress(0x2005);
    EXPECT_EQ(Read(7), 0x99); // the previous buffer
    EXPECT_EQ(Read(7), 0x11);
    EXPECT_EQ(Read(7), 0x22);
    Write(0, 0x04); // step 32
    SetAddress(0x2005);
    Read(7);
    EXPECT_EQ(Read(7), 0x11);
    EXPECT_EQ(NesPpu.VramAddr, 0x2045);
    Write(0, 0);
    // The palette is delayed like the rest: 3F05 returns the buffer, then its byte.
    SetAddress(0x3F05);
    const uint8_t before = NesPpu.ReadBuffer;
    EXPECT_EQ(Read(7), before);
    EXPECT_EQ(Read(7), 0x2A);
    // 3000-3EFF mirror the nametables; the address wraps at 0x3FFF.
    SetAddress(0x3025);
    Read(7);
    EXPECT_EQ(Read(7), 0x33);
    SetAddress(0x3FFF);
    Read(7);
    EXPECT_EQ(NesPpu.VramAddr, 0x0000);
}

TEST_F(NesPpuTest, NametableWritesFollowMirroringAndSkipRomNametables) {
    Mirror(0, 0, 1, 1); // horizontal
    Poke(0x2410, 0x5A);
    SetAddress(0x2010);
    Read(7);
    EXPECT_EQ(Read(7), 0x5A);
    NesNametableRom = 0x04; // nametable 2 shows pattern ROM
    Poke(0x2810, 0x77);
    EXPECT_EQ(Memory[0x2410], 0x00);
    Poke(0x2C10, 0x66);
    EXPECT_EQ(Memory[0x2410], 0x66);
}

TEST_F(NesPpuTest, PatternWritesGoThroughWritablePagesOrToPatternRam) {
    std::vector<uint8_t> rom(0x2000, 0xAB);
    for (int p = 0; p < 8; ++p) NesMachine.PpuPageTable[p] = reinterpret_cast<uintptr_t>(rom.data());
    Poke(0x0123, 0x42); // pattern ROM: the byte lands in pattern RAM, the ROM is untouched
    EXPECT_EQ(rom[0x123], 0xAB);
    EXPECT_EQ(Memory[0x123], 0x42);
    SetAddress(0x0123);
    Read(7);
    EXPECT_EQ(Read(7), 0xAB);
    NesMachine.ChrWritable = 1;
    Poke(0x0123, 0x43);
    EXPECT_EQ(rom[0x123], 0x43);
}

TEST_F(NesPpuTest, OtherRegisterReadsReturnStatusAndClearVblankAndBothToggles) {
    // A $2002 write changes only the low five bits.
    NesPpu.PpuStatus = 0xC0;
    NesPpu.ScrollToggle = NesPpu.AddrToggle = 1;
    Write(2, 0x05);
    EXPECT_EQ(NesPpu.PpuStatus, 0xC5);
    EXPECT_EQ(NesPpu.ScrollToggle & NesPpu.AddrToggle, 1);
    for (int reg : {0, 1, 2, 3, 5, 6}) {
        NesPpu.PpuStatus = 0xC0;
        Write(6, 0x21);
        Write(5, 0x1F); // a write's low five bits show in the status
        NesPpu.ScrollToggle = NesPpu.AddrToggle = 1;
        EXPECT_EQ(Read(reg), 0xDF) << "register " << reg;
        EXPECT_EQ(NesPpu.PpuStatus, 0x5F) << "register " << reg;
        EXPECT_EQ(NesPpu.ScrollToggle | NesPpu.AddrToggle, 0) << "register " << reg;
    }
    // The two toggles: a $2005 write resets the $2006 toggle and the other way round.
    Write(6, 0x21);
    Write(5, 0x08);
    Write(6, 0x22);
    Write(6, 0x10);
    EXPECT_EQ(NesPpu.VramAddr, 0x2210);
    EXPECT_EQ(NesPpu.ScrollX, 0x08);
    Write(5, 0x30);
    Write(5, 0x40);
    EXPECT_EQ(NesPpu.ScrollX, 0x30);
    EXPECT_EQ(NesPpu.ScrollYLatch, 0x40);
}

TEST_F(NesPpuTest, OamAccessAndSpriteDma) {
    Write(3, 0x10);
    Write(4, 0x01);
    Write(4, 0x02);
    Write(4, 0xFF); // an attribute byte
    EXPECT_EQ(NesPpu.OamAddr, 0x13);
    Write(3, 0x12);
    EXPECT_EQ(Read(4), 0xE3); // attribute bits 2-4 read as 0
    EXPECT_EQ(Read(4), 0xE3); // a read leaves the address
    Write(3, 0x11);
    EXPECT_EQ(Read(4), 0x02);

    // DMA: from OamAddr on, wrapping, OamAddr unchanged; RAM pages and battery RAM pages.
    uint8_t* image = NesMachine.CpuMemoryImage;
    for (int i = 0; i < 256; ++i)
        image[0x0300 + i] = image[0x0B00 + i] = uint8_t(i), image[0x6100 + i] = uint8_t(~i);
    for (int p = 0; p < 4; ++p) NesMachine.PrgPageTable[p] = reinterpret_cast<uintptr_t>(image);
    Write(3, 0x00);
    NesPpuSpriteDma(0x0B);
    EXPECT_EQ(NesPpu.Oam[0], 0x00);
    EXPECT_EQ(NesPpu.Oam[255], 0xFF);
    Write(3, 0x04);
    NesPpuSpriteDma(0x61);
    EXPECT_EQ(NesPpu.OamAddr, 0x04);
    EXPECT_EQ(NesPpu.Oam[4], 0xFF);
    EXPECT_EQ(NesPpu.Oam[3], 0x00); // byte 255 of the page wrapped to entry 3
}

// The renderer's rules, pixel by pixel, for one line.
std::vector<int> ModelLine(int line) {
    const NesPpuState& p = NesPpu;
    const uint8_t* pal = NesMachine.PpuMemory + 0x3F00;
    std::vector<int> out(256, 0x0D);
    std::vector<bool> opaque(256, false);
    if (p.PpuMask & 0x08) {
        int y = p.ScrollLineCounter + p.ScrollYBase - (p.ScrollYBase >= 240 ? 256 : 0);
        int ntY = p.NametableSelect >> 1 & 1;
        if (y < 0) y += 240, ntY ^= 1;
        if (y >= 240) y -= 240, ntY ^= 1;
        for (int x = 0; x < 256; ++x) {
            const int sx = p.ScrollX + x;
            const int nt = ((p.NametableSelect & 1) ^ (sx >> 8 & 1)) | ntY << 1;
            const int col = (sx & 255) >> 3, row = y >> 3;
            const uint8_t* names = NesPpuByte(uint16_t(0x2000 + nt * 0x400));
            const int tile = names[row * 32 + col];
            const int attr = names[0x3C0 + (row / 4) * 8 + col / 4];
            const int palette = attr >> ((row % 4 / 2) * 4 + (col % 4 / 2) * 2) & 3;
            const int a = (p.PpuCtrl & 0x10 ? 0x1000 : 0) + tile * 16 + (y & 7);
            const int bit = 7 - (sx & 7);
            const int v = (*NesPpuByte(uint16_t(a)) >> bit & 1) | (*NesPpuByte(uint16_t(a + 8)) >> bit & 1)
                                                                      << 1;
            out[x] = pal[palette * 4 + v];
            opaque[x] = v != 0;
        }
    }
    if (p.PpuMask & 0x10) {
        const int h = p.PpuCtrl & 0x20 ? 16 : 8;
        for (int e = 63; e >= 0; --e) {
            const uint8_t* s = p.Oam + e * 4;
            const int top = (s[0] + 1) & 255;
            if (line < top || line >= top + h) continue;
            int r = line - top;
            if (s[2] & 0x80) r = h - 1 - r;
            int a;
            if (h == 8)
                a = (p.PpuCtrl & 0x08 ? 0x1000 : 0) + s[1] * 16 + r;
            else
                a = (s[1] & 1 ? 0x1000 : 0) + (s[1] & 0xFE) * 16 + (r >= 8 ? 16 : 0) + (r & 7);
            for (int c = 0; c < 8; ++c) {
                const int x = s[3] + c;
                if (x > 255) break;
                const int bit = s[2] & 0x40 ? c : 7 - c;
                const int v =
                    (*NesPpuByte(uint16_t(a)) >> bit & 1) | (*NesPpuByte(uint16_t(a + 8)) >> bit & 1) << 1;
                if (v == 0 || ((s[2] & 0x20) && opaque[x])) continue;
                out[x] = pal[0x10 + (s[2] & 3) * 4 + v];
            }
        }
    }
    if (!(p.PpuMask & 0x02))
        for (int x = 0; x < 8; ++x) out[x] = 0x0D;
    return out;
}

TEST_F(NesPpuTest, RandomScreensMatchThePixelModel) {
    std::mt19937 rng(20261212);
    for (int screen = 0; screen < 60; ++screen) {
        for (int i = 0; i < 0x3000; ++i) Memory[i] = uint8_t(rng());
        // Sparse patterns in part of the screens, so transparent pixels and priorities show.
        if (screen % 3 == 0)
            for (int i = 0; i < 0x2000; ++i) Memory[i] &= uint8_t(rng());
        for (int i = 0; i < 32; ++i) Memory[0x3F00 + i] = uint8_t(rng() & 0x3F);
        // Random OAM through $2004 or sprite DMA, with half the sprites crowded into the
        // picture so that many lines carry several.
        uint8_t oam[256];
        for (int i = 0; i < 256; ++i) oam[i] = uint8_t(i % 8 == 0 ? rng() % 232 : rng());
        Write(3, 0);
        if (screen & 1) {
            for (uint8_t v : oam) Write(4, v);
        } else {
            std::memcpy(NesMachine.CpuMemoryImage + 0x0200, oam, 256);
            NesMachine.PrgPageTable[0] = reinterpret_cast<uintptr_t>(NesMachine.CpuMemoryImage);
            NesPpuSpriteDma(0x02);
        }
        if (screen % 4 == 1) Mirror(0, 0, 1, 1);
        if (screen % 4 == 2) Mirror(0, 1, 2, 3); // four screens
        if (screen % 4 == 3) Mirror(0, 1, 0, 1);
        NesPpu.PpuCtrl = uint8_t(rng() & 0x3B);
        NesPpu.PpuMask = uint8_t((rng() & 0x1A) | (screen % 5 ? 0x18 : 0));
        NesPpu.ScrollX = uint8_t(rng());
        NesPpu.ScrollYBase = int(rng() % 256);
        NesPpu.NametableSelect = uint8_t(rng() & 3);
        const int line = 8 + int(rng() % 224);
        // Now and then the counter a $2006 write leaves at coarse Y 30 or 31.
        NesPpu.ScrollLineCounter = screen % 7 == 3 ? 240 + int(rng() % 12) : line;
        if (screen % 7 == 3) NesPpu.ScrollYBase = 0;
        NesMachine.ScanLine = line;
        NesPpuRenderLine(line);
        const std::vector<int> model = ModelLine(line);
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(Line(line)[x], model[x]) << "screen " << screen << " line " << line << " x " << x;
        // The line also reached the surface (depth 8: index + 64).
        ASSERT_EQ(*SurfacePixel(Left + 100, line + 120), model[100] + 64) << "screen " << screen;
    }
}

TEST_F(NesPpuTest, SpriteZeroHitNeedsOnlyANonZeroRowOfSpriteZero) {
    Tile(0, 1, 0x01, 0x00); // one pixel
    Tile(0, 2, 0xFF, 0xFF);
    Tile(0, 3, 0x00, 0x00);
    struct Case {
        int Tile, Attr, BackgroundTile;
        bool Hit;
    };
    const Case cases[] = {
        {1, 0x00, 0, true},  // over a transparent background
        {1, 0x20, 2, true},  // behind an opaque background: hidden, still a hit
        {3, 0x00, 2, false}, // a blank row
    };
    for (const Case& c : cases) {
        OamFill(0xF8); // off screen
        std::memset(&Memory[0x2000], c.BackgroundTile, 0x3C0);
        Sprite(0, 49, c.Tile, c.Attr, 100);
        Sprite(1, 49, 2, 0x00, 100); // a second sprite drawn under it
        NesPpu.PpuStatus = 0;
        RunLines(8, 49 + 1, true);
        EXPECT_FALSE(NesPpu.PpuStatus & 0x40) << "before its line, tile " << c.Tile;
        RunLines(50, 60, true);
        EXPECT_EQ(bool(NesPpu.PpuStatus & 0x40), c.Hit) << "tile " << c.Tile;
        // An undrawn frame decides the same.
        NesPpu.PpuStatus = 0;
        RunLines(8, 60, false);
        EXPECT_EQ(bool(NesPpu.PpuStatus & 0x40), c.Hit) << "undrawn, tile " << c.Tile;
    }
    // With sprites off there is no hit in either kind of frame.
    Sprite(0, 49, 1, 0x00, 100);
    Write(1, 0x08);
    NesPpu.PpuStatus = 0;
    RunLines(8, 60, true);
    RunLines(8, 60, false);
    EXPECT_FALSE(NesPpu.PpuStatus & 0x40);
}

TEST_F(NesPpuTest, TwelveSpritesOnALineAreAllDrawnAndSetOverflowUntilTheNextFrame) {
    Tile(0, 1, 0xFF, 0x00);
    OamFill(0xF8);
    for (int e = 0; e < 12; ++e) Sprite(e, 99, 1, e & 3, e * 16);
    Memory[0x3F11] = 0x16, Memory[0x3F15] = 0x27, Memory[0x3F19] = 0x38, Memory[0x3F1D] = 0x01;
    Write(1, 0x1E);
    RunLines(0, 100, true);
    EXPECT_FALSE(NesPpu.PpuStatus & 0x20);
    RunLines(100, 101, true);
    for (int e = 0; e < 12; ++e)
        EXPECT_EQ(Line(100)[e * 16 + 3], Memory[0x3F11 + (e & 3) * 4]) << "sprite " << e;
    EXPECT_TRUE(NesPpu.PpuStatus & 0x20);
    RunLines(101, 261, true); // kept through the later lines and the vertical blank
    EXPECT_TRUE(Read(2) & 0x20);
    NesPpuNewLine(0); // cleared when the next frame begins
    EXPECT_FALSE(NesPpu.PpuStatus & 0x20);
    RunLines(0, 261, false); // frames that are not drawn count too
    EXPECT_TRUE(NesPpu.PpuStatus & 0x20);
    // Eight are not too many; with rendering off nothing is counted.
    for (int e = 8; e < 12; ++e) Sprite(e, 0xF8, 1, 0, 0);
    NesPpuNewLine(0);
    RunLines(0, 261, true);
    EXPECT_FALSE(NesPpu.PpuStatus & 0x20);
    for (int e = 8; e < 12; ++e) Sprite(e, 99, 1, 0, 0);
    Write(1, 0x00);
    RunLines(0, 261, true);
    RunLines(0, 261, false);
    EXPECT_FALSE(NesPpu.PpuStatus & 0x20);
    Write(1, 0x08); // background alone still counts
    RunLines(0, 261, false);
    EXPECT_TRUE(NesPpu.PpuStatus & 0x20);
}

TEST_F(NesPpuTest, BackgroundOffShowsColour0DUnderTheSpritesAndTheLeftColumnClips) {
    Tile(0, 1, 0xFF, 0xFF);
    Memory[0x3F00] = 0x21;
    Memory[0x3F13] = 0x16;
    OamFill(0xF8);
    Sprite(5, 19, 1, 0x00, 4);
    Write(1, 0x12); // sprites and left column on, background off
    RunLines(0, 21, true);
    for (int x = 0; x < 256; ++x) ASSERT_EQ(Line(20)[x], x >= 4 && x < 12 ? 0x16 : 0x0D) << x;
    Write(1, 0x18); // left column clipped: background and sprites alike
    std::memset(&Memory[0x2000], 1, 0x3C0);
    Memory[0x3F03] = 0x30;
    RunLines(21, 23, true);
    for (int x = 0; x < 16; ++x) ASSERT_EQ(Line(22)[x], x < 8 ? 0x0D : x < 12 ? 0x16 : 0x30) << x;
}

TEST_F(NesPpuTest, ScrollOriginFollowsA2006PairOnlyDuringTheDrawnLines) {
    // Each nametable row r holds tile r; tile t's row y has plane-0 byte t and plane 1 = y.
    for (int t = 0; t < 32; ++t)
        for (int y = 0; y < 8; ++y) Memory[t * 16 + y] = uint8_t(t), Memory[t * 16 + 8 + y] = uint8_t(y << 5);
    for (int r = 0; r < 30; ++r)
        std::memset(&Memory[0x2000 + r * 32], r, 32), std::memset(&Memory[0x2400 + r * 32], r, 32);
    for (int i = 0; i < 32; ++i) Memory[0x3F00 + i] = uint8_t(i);
    // The first eight pixels of a line give back the tile (plane 0) and its pixel row (plane 1).
    auto shownRow = [&](int line) {
        const uint8_t* px = Line(line);
        int tile = 0, y = 0;
        for (int j = 0; j < 8; ++j) {
            const int v = px[j] & 3; // palette 0: colour = v (palette bytes 0-3 = 0-3)
            tile |= (v & 1) << (7 - j);
            y |= (v >> 1) << (7 - j);
        }
        return std::make_pair(tile, y >> 5);
    };
    Write(1, 0x0A);
    RunLines(0, 100, true);
    EXPECT_EQ(shownRow(99), std::make_pair(12, 3)); // line 99 = row 12, pixel row 3
    // During line 100 the game points $2006 at nametable 1, coarse Y 5, fine Y 2, coarse X 0.
    NesMachine.ScanLine = 100;
    Write(6, 0x24); // nametable 1 (bit 10), fine Y 2 (bits 12-13)
    Write(6, 0xA0); // coarse Y 5
    EXPECT_EQ(NesPpu.NametableSelect, 1);
    RunLines(100, 102, true);
    EXPECT_EQ(shownRow(100), std::make_pair(5, 2));
    EXPECT_EQ(shownRow(101), std::make_pair(5, 3));
    // The same pair in vertical blank leaves the scroll alone: the next frame starts as before.
    RunLines(102, 250, true);
    NesMachine.ScanLine = 250;
    Write(2, 0);
    SetAddress(0x26A0);
    RunLines(250, 262, true);
    RunLines(0, 100, true);
    EXPECT_EQ(shownRow(99), std::make_pair(12, 3));
}

TEST_F(NesPpuTest, VerticalScroll248CountsAsMinus8) {
    for (int t = 0; t < 32; ++t)
        for (int y = 0; y < 8; ++y) Memory[t * 16 + y] = uint8_t(t), Memory[t * 16 + 8 + y] = uint8_t(y << 5);
    for (int r = 0; r < 30; ++r) std::memset(&Memory[0x2000 + r * 32], r, 32);
    for (int i = 0; i < 4; ++i) Memory[0x3F00 + i] = uint8_t(i);
    Write(1, 0x0A);
    Write(5, 0);
    Write(5, 248);
    RunLines(250, 262, true);
    RunLines(0, 17, true);
    // Line 8 shows row 0 pixel row 0, line 9 pixel row 1, line 16 row 1 pixel row 0.
    const int expect[][3] = {{8, 0, 0}, {9, 0, 1}, {16, 1, 0}};
    for (const auto& e : expect) {
        int tile = 0, y = 0;
        for (int j = 0; j < 8; ++j)
            tile |= (Line(e[0])[j] & 1) << (7 - j), y |= (Line(e[0])[j] >> 1 & 1) << (7 - j);
        EXPECT_EQ(tile, e[1]) << "line " << e[0];
        EXPECT_EQ(y >> 5, e[2]) << "line " << e[0];
    }
}

TEST_F(NesPpuTest, LineCounterAndStatusAcrossAFrame) {
    Write(0, 0x80); // in vertical blank both nametable bits are taken at once
    EXPECT_EQ(NesPpu.NametableSelect, 0);
    Write(5, 0);
    Write(5, 16);
    NesMachine.ScanLine = 100;
    Write(0, 0x83); // mid-frame: only the horizontal bit takes effect
    EXPECT_EQ(NesPpu.NametableSelect, 1);
    NesPpu.PpuStatus = 0xE0;
    EXPECT_EQ(NesPpuNewLine(0), 0);
    EXPECT_EQ(NesPpu.ScrollYBase, 16);
    EXPECT_EQ(NesPpu.NametableSelect, 3);
    EXPECT_EQ(NesPpu.PpuStatus & 0xE0, 0xC0); // overflow ends with the frame
    for (int line = 1; line < 8; ++line) NesPpuNewLine(line);
    EXPECT_EQ(NesPpu.PpuStatus & 0xE0, 0xC0);
    NesPpuNewLine(8); // vertical blank and sprite 0 end where the drawn lines begin
    EXPECT_EQ(NesPpu.PpuStatus & 0xE0, 0);
    NesPpu.PpuStatus = 0x40;
    for (int line = 9; line < 243; ++line) NesPpuNewLine(line);
    // 240 lines from the reload the counter wraps and flips the vertical nametable.
    EXPECT_EQ(NesPpu.ScrollLineCounter, 2);
    EXPECT_EQ(NesPpu.NametableSelect, 1);
    EXPECT_EQ(NesPpu.PpuStatus & 0xC0, 0x40);
    NesPpu.ScrollLineCounter = 100;
    EXPECT_EQ(NesPpuNewLine(243), 1);
    EXPECT_EQ(NesPpu.PpuStatus & 0xC0, 0x80);
    Write(0, 0x00);
    EXPECT_EQ(NesPpuNewLine(243), 0);
}

TEST_F(NesPpuTest, BoardHooksSeeTheLatchTilesAndTheLineHalves) {
    static std::vector<int> latches, backgrounds, sprites;
    latches.clear(), backgrounds.clear(), sprites.clear();
    NesMachine.PpuLatchHook = [](uint16_t a) { latches.push_back(a); };
    NesMachine.PpuBackgroundHook = [](int line) { backgrounds.push_back(line); };
    NesMachine.PpuSpriteHook = [](int line) { sprites.push_back(line); };
    Memory[0x2000] = 0xFD; // first tile of row 0
    Memory[0x2001] = 0x12;
    Memory[0x2002] = 0xFE;
    Write(0, 0x10); // background patterns at 1000
    OamFill(0xF8);
    Sprite(3, 9, 0xFE, 0, 50); // an 8x8 latch tile on line 10
    RunLines(10, 11, true);
    EXPECT_EQ(latches, (std::vector<int>{0x1FD0, 0x1FE0, 0x0FE0})); // background first
    EXPECT_EQ(backgrounds, std::vector<int>{10});
    EXPECT_EQ(sprites, std::vector<int>{10});
    // 8x16: every sprite's fetch is reported with its tile's address, the lower tile for rows 8-15.
    latches.clear();
    Write(0, 0x20);
    Write(1, 0x10); // sprites only
    Sprite(3, 9, 0xFD, 0, 50);
    RunLines(18, 19, true);
    EXPECT_EQ(latches, std::vector<int>{0x1FD0});
    // $2007 accesses below 2000 report their address.
    latches.clear();
    SetAddress(0x0FD8);
    Read(7);
    Poke(0x1FE0, 1);
    EXPECT_EQ(latches, (std::vector<int>{0x0FD8, 0x1FE0}));
    NesMachine.PpuLatchHook = nullptr;
    NesMachine.PpuBackgroundHook = NesMachine.PpuSpriteHook = nullptr;
}

TEST_F(NesPpuTest, BoardHooksSeeTheSameCallsInFramesNotDrawn) {
    static std::vector<int> calls;
    std::mt19937 rng(99);
    for (int i = 0x2000; i < 0x2800; ++i)
        Memory[i] = rng() % 4 == 0 ? uint8_t(0xFD + rng() % 2) : uint8_t(rng());
    Write(3, 0);
    for (int i = 0; i < 256; ++i) Write(4, uint8_t(i % 4 == 1 && rng() % 2 ? 0xFD + rng() % 2 : rng() % 240));
    Write(5, 0x2B);
    Write(5, 0x10);
    auto frameCalls = [](bool drawn) {
        NesPpuNewLine(0);
        calls.clear();
        RunLines(0, 232, drawn);
        return calls;
    };
    for (uint8_t ctrl : {0x00, 0x18, 0x20, 0x30}) {
        Write(0, ctrl);
        for (uint8_t mask : {0x18, 0x08, 0x10}) {
            Write(1, mask);
            NesMachine.PpuLatchHook = [](uint16_t a) { calls.push_back(a); };
            const std::vector<int> drawn = frameCalls(true);
            EXPECT_EQ(frameCalls(false), drawn) << "latch, $2000 " << int(ctrl) << " $2001 " << int(mask);
            EXPECT_FALSE(drawn.empty());
            NesMachine.PpuLatchHook = nullptr;
            NesMachine.PpuBackgroundHook = [](int line) { calls.push_back(line); };
            NesMachine.PpuSpriteHook = [](int line) { calls.push_back(-line); };
            EXPECT_EQ(frameCalls(false), frameCalls(true))
                << "lines, $2000 " << int(ctrl) << " $2001 " << int(mask);
            NesMachine.PpuBackgroundHook = NesMachine.PpuSpriteHook = nullptr;
        }
    }
}

TEST_F(NesPpuTest, MasterPalettesAreDeclaredAsFifteenBitColours) {
    NesPpuDeclareColours(0);
    EXPECT_EQ(Video.ColourComponents[0x21][0], 0x00);
    EXPECT_EQ(Video.ColourComponents[0x21][1], 0x90); // 0x95 >> 3 << 3
    EXPECT_EQ(Video.ColourComponents[0x21][2], 0xF8);
    EXPECT_EQ(Video.ColourComponents[0x0D][0] | Video.ColourComponents[0x0D][1], 0);
    NesPpuDeclareColours(1);
    EXPECT_EQ(Video.ColourComponents[0x00][0], 0xA8); // AF7F00
    EXPECT_EQ(Video.ColourComponents[0x00][1], 0x78);
    EXPECT_EQ(Video.ColourComponents[0x3F][1], 0x78); // 007800
}

} // namespace

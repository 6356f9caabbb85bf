// The NES picture end to end: a small image built in memory sets the palette, fills the
// nametable and places a sprite through the registers, then jyn-headless's screenshot at every
// back-surface depth must show exactly the expected 256 x 224 picture in the master palette.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pngread.h"
#include "testutil.h"

namespace {

// Master palette entries used by the picture, as 0xRRGGBB after the 15-bit declaration.
uint32_t Declared(uint32_t rgb) {
    return rgb & 0xF8F8F8;
}

// NROM image: 16 KB of program at C000 (mirrored at 8000), 8 KB of patterns.
std::vector<uint8_t> PictureImage() {
    std::vector<uint8_t> image(16 + 0x4000 + 0x2000, 0);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1, 0x00, 0x00};
    std::copy(header, header + 16, image.begin());
    uint8_t* prg = image.data() + 16;
    const std::vector<uint8_t> program = {
        0x78, 0xD8, 0xA2, 0xFF, 0x9A,       // SEI CLD LDX #$FF TXS
        0xA9, 0x00, 0x8D, 0x00, 0x20,       // LDA #0, STA $2000
        0x8D, 0x01, 0x20,                   // STA $2001
        0x2C, 0x02, 0x20, 0x10, 0xFB,       // wait for vertical blank
        0x2C, 0x02, 0x20, 0x10, 0xFB,       // and once more
        0xA9, 0x3F, 0x8D, 0x06, 0x20,       // $2006 = 3F00
        0xA9, 0x00, 0x8D, 0x06, 0x20,       //
        0xA2, 0x00,                         // LDX #0
        0xBD, 0x00, 0xD0,                   // palette: LDA $D000,X
        0x8D, 0x07, 0x20,                   // STA $2007
        0xE8, 0xE0, 0x20, 0xD0, 0xF5,       // INX, CPX #32, BNE palette
        0xA9, 0x20, 0x8D, 0x06, 0x20,       // $2006 = 2000
        0xA9, 0x00, 0x8D, 0x06, 0x20,       //
        0xA0, 0x00, 0xA2, 0x00,             // LDY #0, LDX #0
        0x8A, 0x29, 0x03, 0x8D, 0x07, 0x20, // names: TXA, AND #3, STA $2007 (tile = column & 3)
        0xE8, 0xD0, 0xF7,                   // INX, BNE names
        0xC8, 0xC0, 0x04, 0xD0, 0xF2,       // INY, CPY #4, BNE names (attributes too)
        0xA9, 0x00, 0xA2, 0x40,             // attributes: LDA #0, LDX #64
        0xA0, 0x23, 0x8C, 0x06, 0x20,       // $2006 = 23C0
        0xA0, 0xC0, 0x8C, 0x06, 0x20,       //
        0x8D, 0x07, 0x20, 0xCA, 0xD0, 0xFA, // STA $2007, DEX, BNE
        0xA2, 0x00,                         // sprites: copy D100-D1FF to 0200-02FF
        0xBD, 0x00, 0xD1, 0x9D, 0x00, 0x02, //
        0xE8, 0xD0, 0xF7,                   //
        0xA9, 0x02, 0x8D, 0x14, 0x40,       // DMA from page 2
        0xA9, 0x00, 0x8D, 0x05, 0x20,       // scroll 0, 0
        0x8D, 0x05, 0x20,                   //
        0x8D, 0x00, 0x20,                   // $2000 = 0
        0xA9, 0x1E, 0x8D, 0x01, 0x20,       // $2001: background, sprites, both left columns
        0x4C, 0x00, 0x00,                   // JMP to itself (patched below)
    };
    std::copy(program.begin(), program.end(), prg);
    const int loop = int(program.size()) - 3;
    prg[loop + 1] = uint8_t(0xC000 + loop);
    prg[loop + 2] = uint8_t((0xC000 + loop) >> 8);
    // Palette at D000: background 0F 16 2A 12, sprite palette 0 colour 3 = 30.
    const uint8_t palette[32] = {0x0F, 0x16, 0x2A, 0x12, 0x0F, 0, 0, 0, 0x0F, 0, 0, 0, 0x0F, 0, 0, 0,
                                 0x0F, 0,    0,    0x30, 0x0F, 0, 0, 0, 0x0F, 0, 0, 0, 0x0F, 0, 0, 0};
    std::copy(palette, palette + 32, prg + 0x1000);
    // OAM at D100: every sprite off screen but sprite 0 (line 100, x 100, tile 4).
    std::fill(prg + 0x1100, prg + 0x1200, 0xF8);
    const uint8_t sprite[4] = {99, 4, 0x00, 100};
    std::copy(sprite, sprite + 4, prg + 0x1100);
    prg[0x3FFC] = 0x00, prg[0x3FFD] = 0xC0; // reset vector
    prg[0x3FFA] = 0x00, prg[0x3FFB] = 0xC0;
    // Patterns: tile t (1-3) solid colour t, tile 4 solid colour 3.
    uint8_t* chr = prg + 0x4000;
    for (int t = 1; t <= 4; ++t)
        for (int r = 0; r < 8; ++r) {
            const int colour = t == 4 ? 3 : t;
            chr[t * 16 + r] = colour & 1 ? 0xFF : 0;
            chr[t * 16 + 8 + r] = colour & 2 ? 0xFF : 0;
        }
    return image;
}

TEST(NesPicture, ScreenshotAtEveryDepthShowsThePicture) {
    const std::string dir = MakeTempDir("nes-picture");
    const std::string rom = dir + "/picture.nes";
    WriteBytes(rom, PictureImage());
    const uint32_t columns[4] = {Declared(0x000000), Declared(0xFF371A), Declared(0x51D96A),
                                 Declared(0x443CFF)};
    const uint32_t white = Declared(0xFFFFFF);
    for (int depth : {8, 15, 16, 24, 32}) {
        const std::string png = dir + "/shot" + std::to_string(depth) + ".png";
        std::string out;
        ASSERT_EQ(RunHeadless("--start-dir " + Quote(dir) + " " + Quote(rom) + " --frames 10 --depth " +
                                  std::to_string(depth) + " --screenshot " + Quote(png),
                              &out),
                  0)
            << out;
        Picture pic;
        std::string why;
        ASSERT_TRUE(ReadPng(png, &pic, &why)) << why;
        ASSERT_EQ(pic.Width, 256);
        ASSERT_EQ(pic.Height, 224);
        int wrong = 0;
        for (int y = 0; y < 224; ++y)
            for (int x = 0; x < 256; ++x) {
                // Picture row y is line y + 8; the sprite covers lines 100-107, x 100-107.
                const bool sprite = y + 8 >= 100 && y + 8 < 108 && x >= 100 && x < 108;
                const uint32_t expect = sprite ? white : columns[(x / 8) & 3];
                if (pic.At(x, y) != expect && wrong++ < 5)
                    ADD_FAILURE() << "depth " << depth << " at " << x << "," << y << ": " << std::hex
                                  << pic.At(x, y) << " instead of " << expect;
            }
        EXPECT_EQ(wrong, 0) << "depth " << depth;
    }
}

} // namespace

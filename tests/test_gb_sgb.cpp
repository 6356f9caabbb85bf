// Super Game Boy packets and commands, sent bit by bit through P1 writes as a game sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameboy/gb_internal.h"
#include "gb_fixture.h"

namespace {

uint8_t PacketStore[128], TileStore[32768], MapStore[2176], PaletteStoreBytes[4096], FileStore[4096],
    AttrStore[360], ColourStore[256];
std::vector<uint8_t> Surface;

class SgbTest : public ::testing::Test {
  protected:
    uint8_t lastP1 = 0x30;

    void SetUp() override {
        std::memset(&GbMachine, 0, sizeof GbMachine);
        GbSgb = GbSgbState{};
        std::memset(PacketStore, 0, sizeof PacketStore);
        std::memset(TileStore, 0, sizeof TileStore);
        std::memset(MapStore, 0, sizeof MapStore);
        std::memset(PaletteStoreBytes, 0, sizeof PaletteStoreBytes);
        std::memset(FileStore, 0, sizeof FileStore);
        std::memset(AttrStore, 0, sizeof AttrStore);
        std::memset(ColourStore, 0, sizeof ColourStore);
        GbSgb.PacketBuffer = PacketStore;
        GbSgb.Tiles = TileStore;
        GbSgb.BorderMap = MapStore;
        GbSgb.PaletteStore = PaletteStoreBytes;
        GbSgb.AttrFiles = FileStore;
        GbSgb.AttrMap = AttrStore;
        GbSgb.ColorMemory = ColourStore;
        GbSgb.BitMask = 1;
        GbMachine.HardwareMode = GbModeSgb;
        GbMachine.FlatMemory[GbRegLCDC] = 0x91;
        Video.DisplayDepth = 32;
        Video.BytesPerPixel = 4;
        Surface.assign(size_t(SurfaceWidth) * SurfaceHeight * 4, 0);
        Video.SurfacePointer = nullptr;
        Video.SurfacePitch = SurfaceWidth * 4;
        Shell.DrawThisFrame = 0;
        lastP1 = 0x30;
    }
    void TearDown() override {
        Video.SurfacePointer = nullptr;
        GbSgb = GbSgbState{}; // the buffers above belong to this test, not to a loaded cartridge
    }

    // One P1 write as the machine passes it on: the stored value, then the Super Game Boy's say.
    void P1(uint8_t value) {
        GbMachine.FlatMemory[GbRegP1] = uint8_t((value & 0x30) | 0xCF);
        SgbP1Write(lastP1, value);
        lastP1 = value;
    }
    void SendPacket(const uint8_t* bytes) {
        P1(0x00), P1(0x30);
        for (int i = 0; i < 16; ++i)
            for (int bit = 0; bit < 8; ++bit) P1((bytes[i] >> bit) & 1 ? 0x10 : 0x20), P1(0x30);
        P1(0x20), P1(0x30); // stop bit
    }
    // A command of one or more packets; the packet count goes in the low bits of byte 0.
    void Send(int code, std::vector<uint8_t> data) {
        const int packets = std::max<int>(1, int((data.size() + 1 + 15) / 16));
        data.insert(data.begin(), uint8_t(code << 3 | packets));
        data.resize(size_t(packets) * 16, 0);
        for (int p = 0; p < packets; ++p) SendPacket(&data[size_t(p) * 16]);
    }
    int Cell(int column, int row) { return AttrStore[row * 20 + column] / 4; }
    // The 20 x 18 attribute map as palette digits, one string per row.
    std::string Row(int row) {
        std::string s;
        for (int c = 0; c < 20; ++c) s += char('0' + Cell(c, row));
        return s;
    }
    void Frame() { SgbFrameTick(); }
    // Fills VRAM so the screen shows tiles 0..255 in reading order, tile t holding bytes
    // (t * 16 + i) * 7 + `salt`; returns the 4096 bytes a transfer must deliver.
    std::vector<uint8_t> ShowTransferScreen(int salt) {
        std::vector<uint8_t> expect(4096);
        for (int t = 0; t < 256; ++t)
            for (int i = 0; i < 16; ++i) {
                const uint8_t v = uint8_t((t * 16 + i) * 7 + salt);
                GbMachine.Vram[t * 16 + i] = v;
                expect[size_t(t) * 16 + i] = v;
            }
        for (int r = 0; r < 18; ++r)
            for (int c = 0; c < 20; ++c) GbMachine.Vram[0x1800 + r * 32 + c] = uint8_t(r * 20 + c);
        return expect;
    }
};

uint16_t StoredColour(int entry) {
    return uint16_t(ColourStore[2 * entry] | ColourStore[2 * entry + 1] << 8);
}

TEST_F(SgbTest, PalettePairsSetSharedColourZeroAndTheirTwoPalettes) {
    struct Case {
        int code, first, second;
    } cases[] = {{0, 0, 1}, {1, 2, 3}, {2, 0, 3}, {3, 1, 2}};
    for (const Case& c : cases) {
        SetUp();
        std::vector<uint8_t> data;
        for (int i = 0; i < 7; ++i) data.push_back(uint8_t(0x11 * (i + 1))), data.push_back(uint8_t(i + 1));
        Send(c.code, data);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(StoredColour(p * 4), 0x0111) << "code " << c.code;
        for (int k = 1; k < 4; ++k) {
            EXPECT_EQ(StoredColour(c.first * 4 + k), (k + 1) << 8 | 0x11 * (k + 1)) << "code " << c.code;
            EXPECT_EQ(StoredColour(c.second * 4 + k), (k + 4) << 8 | 0x11 * (k + 4)) << "code " << c.code;
        }
        // The palette named by neither keeps its colours.
        for (int p = 0; p < 4; ++p)
            if (p != c.first && p != c.second) {
                EXPECT_EQ(StoredColour(p * 4 + 1), 0) << "code " << c.code;
            }
        // The host colour follows: 15-bit 0x0111 is red 17, green 8, blue 0.
        EXPECT_EQ(Video.HostColour[0], uint32_t((17 * 8) << 16 | (8 * 8) << 8));
        EXPECT_EQ(GbSgb.MaskTimer, 10);
    }
}

TEST_F(SgbTest, PalettesAreIgnoredInColourAndBorderOnlyModes) {
    for (uint8_t mode : {uint8_t(GbModeSgb | GbModeColor), uint8_t(GbModeSgb | GbModeBorderOnly)}) {
        SetUp();
        GbMachine.HardwareMode = mode;
        Send(0, {0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        for (int e = 0; e < 16; ++e) EXPECT_EQ(StoredColour(e), 0) << "mode " << int(mode);
    }
}

TEST_F(SgbTest, AttrBlockWithTwoPacketsReadsAllFourDataSets) {
    // Four data sets: 2 + 24 = 26 bytes, so the last set lies in the second packet.
    Send(0x04, {4, 4,    0x20, 5,  5,  6,  6, // outside (5,5)-(6,6) palette 2 (inside untouched)
                1, 0x01, 0,    0,  1,  1,     // inside (0,0)-(1,1) palette 1
                1, 0x03, 19,   17, 18, 16,    // corners given in reverse order: palette 3
                2, 0x04, 30,   30, 40, 40});  // clamped to the last cell: "border" palette 1
    EXPECT_EQ(Row(0), "11222222222222222222");
    EXPECT_EQ(Row(5), "22222002222222222222");
    EXPECT_EQ(Row(16), "22222222222222222233");
    EXPECT_EQ(Row(17), "22222222222222222231");
}

TEST_F(SgbTest, AttrBlockIgnoresDataSetsBeyondThePacketsReceived) {
    // One packet claims 10 sets but carries only two full ones (2 + 12 bytes of 16).
    std::memset(PacketStore, 0, sizeof PacketStore);
    PacketStore[16 + 2] = 1; // stale bytes of an earlier command where set 3 would be
    PacketStore[16 + 3] = 3;
    PacketStore[16 + 6] = 19;
    PacketStore[16 + 7] = 17;
    Send(0x04, {10, 1, 1, 0, 0, 0, 0, 1, 2, 1, 0, 1, 0});
    EXPECT_EQ(Row(0), "12000000000000000000");
    EXPECT_EQ(Row(17), "00000000000000000000");
}

TEST_F(SgbTest, AttrLineSetsRowsAndColumns) {
    Send(0x05, {3, 0x80 | 0x20 | 2, 0x40 | 3, 0x80 | 0x60 | 31});
    EXPECT_EQ(Row(2), "11121111111111111111");
    EXPECT_EQ(Row(0), "00020000000000000000");
    EXPECT_EQ(Row(17), "33333333333333333333"); // row 31 clamped to 17
}

TEST_F(SgbTest, AttrDivideSplitsAtARowOrColumn) {
    Send(0x06, {0x40 | 0x30 | 0x04 | 0x02, 9}); // rows: above 1, on the line 3, below 2
    EXPECT_EQ(Row(8), "11111111111111111111");
    EXPECT_EQ(Row(9), "33333333333333333333");
    EXPECT_EQ(Row(10), "22222222222222222222");
    Send(0x06, {0x08 | 0x01, 25}); // columns: dividing column clamped to 19
    EXPECT_EQ(Row(0), "22222222222222222220");
}

TEST_F(SgbTest, AttrCellsWriteInTheGivenDirectionAndWrap) {
    // Left to right from (18, 0): six cells wrap onto row 1.
    Send(0x07, {18, 0, 6, 0, 0, 0b01101100, 0b10010000});
    EXPECT_EQ(Row(0), "00000000000000000012");
    EXPECT_EQ(Row(1), "30210000000000000000");
    EXPECT_EQ(GbSgb.PendingCommand, 0);
    // Top to bottom from (3, 16): three cells, the third in column 4.
    Send(0x07, {3, 16, 3, 0, 1, 0b11111100});
    EXPECT_EQ(Cell(3, 16), 3);
    EXPECT_EQ(Cell(3, 17), 3);
    EXPECT_EQ(Cell(4, 0), 3);
    EXPECT_EQ(Cell(4, 1), 0);
    // A count past the end of the map stops at the last cell.
    Send(0x07, {19, 17, 0xFF, 1, 0, 0xFF, 0xFF});
    EXPECT_EQ(Cell(19, 17), 3);
}

TEST_F(SgbTest, PaletteSetPicksStoredPalettesAndAppliesAnAttributeFile) {
    // PAL_TRN fills the palette store from the screen; ATTR_TRN the attribute files.
    GbMachine.FlatMemory[GbRegLY] = 0;
    std::vector<uint8_t> pal = ShowTransferScreen(0);
    Send(0x0B, {});
    ASSERT_EQ(std::vector<uint8_t>(PaletteStoreBytes, PaletteStoreBytes + 4096), pal);
    std::vector<uint8_t> files = ShowTransferScreen(1);
    Send(0x15, {});
    ASSERT_EQ(std::vector<uint8_t>(FileStore, FileStore + 4096), files);

    // Palettes 3, 260, 511, 0; attribute file 46 (wraps to file 1).
    Send(0x0A, {3, 0, 4, 1, 0xFF, 1, 0, 0, 0x80 | 46});
    auto storeColour = [&](int palette, int c) {
        return pal[palette * 8 + c * 2] | pal[palette * 8 + c * 2 + 1] << 8;
    };
    for (int p = 0; p < 4; ++p) EXPECT_EQ(StoredColour(p * 4), storeColour(3, 0));
    const int numbers[4] = {3, 260, 511, 0};
    for (int p = 0; p < 4; ++p)
        for (int c = 1; c < 4; ++c) EXPECT_EQ(StoredColour(p * 4 + c), storeColour(numbers[p], c)) << p << c;
    for (int cell = 0; cell < 360; ++cell)
        ASSERT_EQ(AttrStore[cell], ((files[90 + cell / 4] >> (6 - 2 * (cell % 4))) & 3) * 4) << cell;
    EXPECT_EQ(GbSgb.MaskMode, 0);

    // ATTR_SET with bit 6 also sets the mask, which a later frame count ends.
    Send(0x16, {0x40 | 2});
    EXPECT_EQ(GbSgb.MaskMode, 1);
    EXPECT_EQ(AttrStore[0], ((files[180] >> 6) & 3) * 4);
}

TEST_F(SgbTest, ScreenTransfersWaitForTheFrameStart) {
    struct Case {
        int code, size;
        uint8_t* store;
    } cases[] = {{0x0B, 4096, PaletteStoreBytes},
                 {0x13, 4096, TileStore},
                 {0x14, 2176, MapStore},
                 {0x15, 4096, FileStore}};
    for (const Case& c : cases) {
        SetUp();
        std::vector<uint8_t> expect = ShowTransferScreen(5);
        GbMachine.FlatMemory[GbRegLY] = 77;
        Send(c.code, {});
        EXPECT_EQ(GbSgb.PendingCommand, 1) << c.code;
        EXPECT_EQ(c.store[0], 0) << c.code;
        GbMachine.FlatMemory[GbRegLY] = 0;
        Frame();
        EXPECT_EQ(GbSgb.PendingCommand, 0) << c.code;
        EXPECT_TRUE(std::equal(expect.begin(), expect.begin() + c.size, c.store)) << c.code;
    }
}

TEST_F(SgbTest, ScreenTransferReadsScrolledBackgroundWindowAndSignedTiles) {
    // Tiles from 0x8800 (LCDC bit 4 clear), the window from cell (12, 10) on, a scrolled map.
    GbMachine.FlatMemory[GbRegLCDC] = 0x80 | 0x20 | 0x40 | 0x01; // window map 9C00, bg map 9800
    GbMachine.FlatMemory[GbRegSCX] = 8 * 30;
    GbMachine.FlatMemory[GbRegSCY] = 8 * 2;
    GbMachine.FlatMemory[GbRegWX] = 7 + 12 * 8;
    GbMachine.FlatMemory[GbRegWY] = 10 * 8;
    for (int i = 0; i < 0x1000; ++i) GbMachine.Vram[0x800 + i] = uint8_t(i * 13 + 1);
    // Background cell (col, row) shows map (30 + col) & 31, 2 + row: tile number = row.
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) GbMachine.Vram[0x1800 + r * 32 + c] = uint8_t(r * 3);
    for (int i = 0; i < 1024; ++i) GbMachine.Vram[0x1C00 + i] = 0x80; // window: tile 0x80 = 0x8800
    Send(0x15, {});
    auto tileBytes = [&](int tile) { return &GbMachine.Vram[0x800 + ((tile + 0x80) & 0xFF) * 16]; };
    for (int r = 0; r < 18; ++r)
        for (int c = 0; c < 20; ++c) {
            const int at = (r * 20 + c) * 16;
            if (at >= 4096) break;
            const bool window = c >= 12 && r >= 10;
            const uint8_t* want = tileBytes(window ? 0x80 : (2 + r) * 3);
            ASSERT_EQ(0, std::memcmp(FileStore + at, want, 16)) << "cell " << c << "," << r;
        }
}

TEST_F(SgbTest, MultiPlayerRequestAndPlayerAdvance) {
    Send(0x11, {3});
    EXPECT_EQ(GbMachine.FlatMemory[GbRegP1], 0xFC);
    EXPECT_EQ(GbSgb.PlayerMask, 3);
    // A rising edge of bit 5 moves to the next player; 0x30 shows its complement.
    P1(0x10), P1(0x30);
    EXPECT_EQ(GbSgb.CurrentPlayer, 0);
    EXPECT_EQ(GbMachine.FlatMemory[GbRegP1], 0xFF);
    P1(0x20), P1(0x30); // bit 5 falls and rises: no advance on the fall
    P1(0x10), P1(0x30);
    EXPECT_EQ(GbSgb.CurrentPlayer, 1);
    EXPECT_EQ(GbMachine.FlatMemory[GbRegP1], 0xFE);

    Send(0x11, {1});
    EXPECT_EQ(GbSgb.PlayerMask, 1);
    EXPECT_EQ(GbMachine.FlatMemory[GbRegP1], 0xFE);
    Send(0x11, {0});
    EXPECT_EQ(GbSgb.PlayerMask, 0);
    P1(0x10), P1(0x30);
    EXPECT_EQ(GbSgb.CurrentPlayer, 0);
}

TEST_F(SgbTest, MaskEnableAndItsTenFrameTimer) {
    Send(0x17, {1});
    EXPECT_EQ(GbSgb.MaskMode, 1);
    for (int f = 0; f < 9; ++f) Frame();
    EXPECT_EQ(GbSgb.MaskMode, 1);
    Frame();
    EXPECT_EQ(GbSgb.MaskMode, 0);
    // Modes 2 and 3 stay until changed.
    Send(0x17, {2});
    for (int f = 0; f < 20; ++f) Frame();
    EXPECT_EQ(GbSgb.MaskMode, 2);
    Send(0x17, {0});
    EXPECT_EQ(GbSgb.MaskMode, 0);
}

TEST_F(SgbTest, ResetPulseRestartsAPacketAndUnknownCommandsDoNothing) {
    // Half a packet, then a reset pulse and a whole MASK_EN packet.
    P1(0x00), P1(0x30);
    for (int i = 0; i < 40; ++i) P1(0x10), P1(0x30);
    Send(0x17, {2});
    EXPECT_EQ(GbSgb.MaskMode, 2);
    // A sound command and a zero packet count run once and change nothing.
    const std::vector<uint8_t> before(AttrStore, AttrStore + 360);
    uint8_t packet[16] = {0x08 << 3, 1, 2, 3};
    SendPacket(packet);
    SendPacket(packet);
    EXPECT_EQ(GbSgb.PacketOffset, 0);
    EXPECT_EQ(GbSgb.MaskMode, 2);
    EXPECT_EQ(std::vector<uint8_t>(AttrStore, AttrStore + 360), before);
    // Extra one bits after the stop bit stay inside the buffer.
    for (int i = 0; i < 200; ++i) P1(0x10), P1(0x30);
    EXPECT_LE(GbSgb.ByteIndex, 18);
}

// Builds a border: tile 1 with colour number 5 everywhere but a 15 in its top-left pixel, the
// map all tile 1 with palette 4, mirrored in the bottom-right tile; palette colours by number.
void MakeBorderScreen(std::vector<uint8_t>* tiles, std::vector<uint8_t>* map) {
    tiles->assign(4096, 0);
    uint8_t* t = tiles->data() + 32;
    for (int row = 0; row < 8; ++row) {
        t[row * 2] = 0xFF, t[row * 2 + 1] = 0, t[16 + row * 2] = 0xFF, t[17 + row * 2] = 0; // 5
    }
    t[1] |= 0x80, t[17] |= 0x80; // top-left pixel: 15
    map->assign(4096, 0);
    for (int i = 0; i < 32 * 28; ++i) (*map)[size_t(i) * 2] = 1, (*map)[size_t(i) * 2 + 1] = 4 << 2;
    (*map)[(27 * 32 + 31) * 2 + 1] |= 0xC0;
    for (int c = 0; c < 64; ++c) (*map)[2048 + c * 2] = uint8_t(c), (*map)[2048 + c * 2 + 1] = 0;
}

void ShowBytes(const std::vector<uint8_t>& bytes) {
    for (int i = 0; i < 4096; ++i) GbMachine.Vram[i] = bytes[size_t(i)];
    for (int r = 0; r < 18; ++r)
        for (int c = 0; c < 20; ++c) GbMachine.Vram[0x1800 + r * 32 + c] = uint8_t(r * 20 + c);
}

uint32_t SurfaceAt(int x, int y) {
    uint32_t v;
    std::memcpy(&v, &Surface[(size_t(y) * SurfaceWidth + x) * 4], 4);
    return v;
}

TEST_F(SgbTest, BorderIsDrawnOnceBothPartsHaveArrivedEvenInColourMode) {
    for (uint8_t mode : {uint8_t(GbModeSgb), uint8_t(GbModeSgb | GbModeColor)}) {
        SetUp();
        GbMachine.HardwareMode = mode;
        std::vector<uint8_t> tiles, map;
        MakeBorderScreen(&tiles, &map);
        ShowBytes(tiles);
        Send(0x13, {0});
        ShowBytes(map);
        Send(0x14, {});
        EXPECT_EQ(StoredColour(64), 0x7FFF);
        EXPECT_EQ(StoredColour(64 + 5), 5);
        EXPECT_EQ(GbSgb.BorderParts, 3);
        // Frames without drawing count the timer down but keep the border waiting.
        for (int f = 0; f < 20; ++f) Frame();
        EXPECT_EQ(GbSgb.BorderShown, 0);
        Video.SurfacePointer = Surface.data();
        Shell.DrawThisFrame = 1;
        const uint32_t game = 0x123456; // the game picture's window stays as rendered
        for (auto [x, y] : {std::pair{240, 168}, {399, 168}, {240, 311}, {399, 311}})
            std::memcpy(&Surface[(size_t(y) * SurfaceWidth + x) * 4], &game, 4);
        Frame();
        EXPECT_EQ(GbSgb.BorderShown, 1) << int(mode);
        const uint32_t five = Video.HostColour[64 + 5], fifteen = Video.HostColour[64 + 15];
        EXPECT_NE(five, fifteen);
        EXPECT_EQ(SurfaceAt(192, 128), fifteen);
        EXPECT_EQ(SurfaceAt(193, 128), five);
        EXPECT_EQ(SurfaceAt(192 + 8, 128 + 8), fifteen);
        EXPECT_EQ(SurfaceAt(192 + 255, 128 + 223), fifteen); // mirrored both ways
        EXPECT_EQ(SurfaceAt(192 + 248, 128 + 216), five);
        for (auto [x, y] : {std::pair{240, 168}, {399, 168}, {240, 311}, {399, 311}})
            EXPECT_EQ(SurfaceAt(x, y), game);
        EXPECT_EQ(SurfaceAt(239, 168), five);
        EXPECT_EQ(SurfaceAt(400, 311), five);
        EXPECT_EQ(SurfaceAt(240, 167), five);
        EXPECT_EQ(SurfaceAt(191, 128), 0u);
        EXPECT_EQ(SurfaceAt(192, 352), 0u);
    }
}

TEST_F(SgbTest, CharacterTransferToObjectBlockIsCopiedToTheBackgroundBlock) {
    std::vector<uint8_t> tiles = ShowTransferScreen(9);
    Send(0x13, {3}); // block 3, also copied to block 1
    EXPECT_EQ(0, std::memcmp(TileStore + 3 * 4096, tiles.data(), 4096));
    EXPECT_EQ(0, std::memcmp(TileStore + 1 * 4096, tiles.data(), 4096));
    EXPECT_EQ(TileStore[0], 0);
    EXPECT_EQ(GbSgb.BorderParts, 2);
    EXPECT_EQ(GbSgb.BorderTimer, 15);
}

// The same protocol through the machine's P1 register on a loaded Super Game Boy cartridge.
TEST(SgbMachine, PacketsThroughTheP1RegisterOfALoadedCartridge) {
    gbtest::ImageSpec spec;
    spec.SgbFlag = 0x03;
    const gbtest::LoadedImage image = gbtest::LoadImage(gbtest::MakeImage(spec), "sgb-machine", 1);
    ASSERT_TRUE(image.Ok);
    ASSERT_EQ(GbMachine.HardwareMode, GbModeSgb);
    ASSERT_NE(GbSgb.PacketBuffer, nullptr);
    auto send = [](std::vector<uint8_t> packet) {
        packet.resize(16, 0);
        GbWriteIo(GbRegP1, 0x00), GbWriteIo(GbRegP1, 0x30);
        for (uint8_t byte : packet)
            for (int bit = 0; bit < 8; ++bit)
                GbWriteIo(GbRegP1, (byte >> bit) & 1 ? 0x10 : 0x20), GbWriteIo(GbRegP1, 0x30);
        GbWriteIo(GbRegP1, 0x20), GbWriteIo(GbRegP1, 0x30);
    };
    send({0x11 << 3 | 1, 3}); // MLT_REQ: four players
    EXPECT_EQ(GbReadByte(GbRegP1), 0xFC);
    GbRunFrame(); // the line steps keep the player number on show
    EXPECT_EQ(GbReadByte(GbRegP1), 0xFC);
    // Player 3 holds A: with the buttons selected P1 shows that player's buttons.
    GbMachine.JoypadState = 0xEFFFFFFF;
    GbWriteIo(GbRegP1, 0x10);
    EXPECT_EQ(GbReadByte(GbRegP1) & 0x0F, 0x0E);
    GbWriteIo(GbRegP1, 0x30); // a rising edge of bit 5: player 0 next
    EXPECT_EQ(GbReadByte(GbRegP1), 0xFF);

    send({0x06 << 3 | 1, 0x40 | 0x04 | 0x02, 5}); // ATTR_DIV at row 5
    EXPECT_EQ(GbSgb.AttrMap[4 * 20], 4);
    EXPECT_EQ(GbSgb.AttrMap[6 * 20 + 19], 8);
    GbUnloadRom();
}

// Initial-border mode: once the border is shown a Color cartridge is reset into Color mode. A
// screen mask still on at that moment must not stay on: P1 writes no longer reach the Super
// Game Boy in Color mode, so nothing could lift it.
TEST(SgbMachine, SwitchToColourLiftsTheScreenMaskAndKeepsTheBorder) {
    gbtest::ImageSpec spec;
    spec.SgbFlag = 0x03;
    spec.CgbFlag = 0x80;
    const gbtest::LoadedImage image = gbtest::LoadImage(gbtest::MakeImage(spec), "sgb-switch", 0x40);
    ASSERT_TRUE(image.Ok);
    ASSERT_EQ(GbMachine.HardwareMode, GbModeSgb);
    GbSgb.MaskMode = 2;
    GbSgb.BorderShown = 1;
    GbRunFrame();
    EXPECT_EQ(GbMachine.HardwareMode & GbModeColor, GbModeColor);
    EXPECT_EQ(GbSgb.MaskMode, 0);
    EXPECT_EQ(GbSgb.BorderShown, 1);
    EXPECT_EQ(Video.ViewWidth, 256);
    GbUnloadRom();
}

} // namespace

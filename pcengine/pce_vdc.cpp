// PC Engine VDC: registers, video RAM and its DMAs, the line events, and the lazy renderer that
// draws runs of lines into WorkPicture from decoded tile and pattern caches.
#include <algorithm>
#include <cstring>

#include "pcengine/pce_internal.h"
#include "pcengine/pce_state.h"
#include "pcengine/pce_video.h"
#include "shell/shell.h"

PceVideoState PceVideo;
uint16_t PceVram[0x10000];

namespace {

// Picture line L lies in WorkPicture row L + PictureRow0; the 320-pixel view starts at
// WorkPicture column ViewColumn0 (back-surface column 160).
constexpr int PictureRow0 = 120;
constexpr int SurfaceRow0 = 112;
constexpr int ViewColumn0 = (WorkPictureWidth - PceViewWidth) / 2;

constexpr uint8_t LowMask[PceVdcRegisterCount] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0x1F, 0x7F, 0x1F, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t HighMask[PceVdcRegisterCount] = {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x03,
                                                   0x03, 0x01, 0x00, 0x7F, 0x7F, 0xFF, 0x01,
                                                   0x00, 0x00, 0x7F, 0x7F, 0xFF, 0x7F};

// Decoded caches: one byte (0-15) per pixel, left to right.
uint8_t BgTileCache[4096][64];   // 8 rows of 8 pixels
uint64_t BgTileMask[4096][8];    // per row: 0xFF bytes where the pixel is not 0
uint8_t BgTilePairs[4096][8][4]; // per row: pixels 2k and 2k + 1 in the low and high nibble
// For each background palette and pair of pixels, their two colours (rebuilt when
// PceVideo.BgPairsDirty has the palette's bit).
uint8_t BgPairColours[16][256][2];
uint8_t SpritePatternCache[1024][256]; // 16 rows of 16 pixels
uint8_t BgDirty[4096];
uint8_t SpriteDirty[1024];
uint8_t SpriteRankMask[WorkPictureWidth * WorkPictureHeight];

uint16_t& Reg(int r) {
    return PceVideo.VdcRegisters[r];
}

void DecodeTile(int tile) {
    const uint16_t* w = PceVram + tile * 16;
    uint8_t* out = BgTileCache[tile];
    for (int y = 0; y < 8; ++y) {
        const unsigned p01 = w[y], p23 = w[y + 8];
        for (int x = 0; x < 8; ++x) {
            const int bit = 7 - x;
            out[y * 8 + x] = uint8_t(((p01 >> bit) & 1) | ((p01 >> (bit + 7)) & 2) | ((p23 >> bit) & 1) << 2 |
                                     ((p23 >> (bit + 8)) & 1) << 3);
        }
    }
    for (int y = 0; y < 8; ++y) {
        uint8_t bytes[8];
        for (int x = 0; x < 8; ++x) bytes[x] = out[y * 8 + x] ? 0xFF : 0;
        std::memcpy(&BgTileMask[tile][y], bytes, 8);
        for (int k = 0; k < 4; ++k)
            BgTilePairs[tile][y][k] = uint8_t(out[y * 8 + 2 * k] | out[y * 8 + 2 * k + 1] << 4);
    }
    BgDirty[tile] = 0;
}

void DecodePattern(int pattern) {
    const uint16_t* w = PceVram + pattern * 64;
    uint8_t* out = SpritePatternCache[pattern];
    for (int y = 0; y < 16; ++y) {
        const unsigned p0 = w[y], p1 = w[16 + y], p2 = w[32 + y], p3 = w[48 + y];
        for (int x = 0; x < 16; ++x) {
            const int bit = 15 - x;
            out[y * 16 + x] = uint8_t(((p0 >> bit) & 1) | ((p1 >> bit) & 1) << 1 | ((p2 >> bit) & 1) << 2 |
                                      ((p3 >> bit) & 1) << 3);
        }
    }
    SpriteDirty[pattern] = 0;
}

bool RowIsEmpty(const uint8_t* row, int bytes) {
    uint64_t a = 0, b;
    for (int i = 0; i < bytes; i += 8) {
        std::memcpy(&b, row + i, 8);
        a |= b;
    }
    return a == 0;
}

void MarkDirty(unsigned address) {
    BgDirty[address >> 4] = 1;
    SpriteDirty[address >> 6] = 1;
}

// Left edge of the display in WorkPicture columns, and the columns the renderer may write: the
// display's columns inside the 320-pixel view, so no setting reaches outside WorkPicture.
struct Columns {
    int Edge, Left, Right;
};

Columns DisplayColumns() {
    const int width = PceVideo.DisplayWidth;
    const int edge = (WorkPictureWidth - width) / 2;
    return {edge, std::max(edge, ViewColumn0), std::min(edge + width, ViewColumn0 + PceViewWidth)};
}

uint8_t* PictureRow(int line) {
    return WorkPicture + (line + PictureRow0) * WorkPictureWidth;
}

void BackgroundPass(int a, int b, const Columns& cols) {
    const int mapWidth = PceVideo.MapWidth, mapHeight = PceVideo.MapHeight;
    const int bxr = Reg(PceRegBXR), byr = Reg(PceRegBYR);
    const int tiles = PceVideo.DisplayWidth / 8 + 1;
    const int x0 = cols.Edge - (bxr & 7);
    const uint8_t* palettes = PceVideo.PaletteCache;
    if (PceVideo.BgPairsDirty) {
        for (int p = 0; p < 16; ++p) {
            if (!(PceVideo.BgPairsDirty >> p & 1)) continue;
            for (int pair = 0; pair < 256; ++pair) {
                BgPairColours[p][pair][0] = palettes[p * 16 + (pair & 15)];
                BgPairColours[p][pair][1] = palettes[p * 16 + (pair >> 4)];
            }
        }
        PceVideo.BgPairsDirty = 0;
    }
    for (int line = a; line < b; ++line) {
        const int y = line + byr - PceVideo.BgLineBase;
        const int mapRow = (y >> 3) & (mapHeight - 1);
        const int py = y & 7;
        const uint16_t* bat = PceVram + mapRow * mapWidth;
        uint8_t* row = PictureRow(line);
        const int columnMask = mapWidth - 1, column0 = bxr >> 3;
        // Tile i covers columns x0 + 8i .. x0 + 8i + 7: the tiles wholly inside the writable
        // columns are drawn eight pixels at once, the one or two cut at the edges pixel by pixel.
        const int first = x0 + 8 <= cols.Left ? (cols.Left - x0) / 8 : 0;
        const int whole0 = std::max(first, (cols.Left - x0 + 7) >> 3);
        const int whole1 = std::min(tiles, (cols.Right - x0) >> 3);
        auto cutTile = [&](int i) {
            const int x = x0 + 8 * i;
            if (x >= cols.Right) return;
            const uint16_t entry = bat[(column0 + i) & columnMask];
            const int tile = entry & 0xFFF;
            if (BgDirty[tile]) DecodeTile(tile);
            if (!BgTileMask[tile][py]) return;
            const uint8_t* src = BgTileCache[tile] + py * 8;
            const uint8_t* pal = palettes + (entry >> 12) * 16;
            uint8_t* dst = row + x;
            for (int p = 0; p < 8; ++p)
                if (src[p] && x + p >= cols.Left && x + p < cols.Right) dst[p] = pal[src[p]];
        };
        for (int i = first; i < std::min(whole0, tiles); ++i) cutTile(i);
        for (int i = whole0; i < whole1; ++i) {
            const uint16_t entry = bat[(column0 + i) & columnMask];
            const int tile = entry & 0xFFF;
            if (BgDirty[tile]) DecodeTile(tile);
            const uint64_t mask = BgTileMask[tile][py];
            if (!mask) continue;
            // The tile's colours, two by two, where its pixels are not 0.
            const uint8_t* pairs = BgTilePairs[tile][py];
            const uint8_t(*colourPairs)[2] = BgPairColours[entry >> 12];
            uint8_t colours[8];
            for (int k = 0; k < 4; ++k) std::memcpy(colours + 2 * k, colourPairs[pairs[k]], 2);
            uint64_t c, d;
            std::memcpy(&c, colours, 8);
            uint8_t* dst = row + x0 + 8 * i;
            std::memcpy(&d, dst, 8);
            d = (d & ~mask) | (c & mask);
            std::memcpy(dst, &d, 8);
        }
        for (int i = std::max(whole1, whole0); i < tiles; ++i) cutTile(i);
    }
}

int SpriteHeight(uint16_t attributes) {
    switch ((attributes >> 12) & 3) {
    case 0: return 16;
    case 1: return 32;
    default: return 64;
    }
}

// Pass 0 draws the sprites behind the background, pass 1 those in front of it.
void SpritePass(int pass, int a, int b, const Columns& cols) {
    if (pass == 0) PceVideo.BehindSpriteDrawn = 0;
    const int displayWidth = PceVideo.DisplayWidth;
    for (int n = 63; n >= 0; --n) {
        const uint16_t* s = PceVideo.SatCopy + n * 4;
        const uint16_t attributes = s[3];
        if (((attributes >> 7) & 1) != pass) continue;
        const int width = (attributes & 0x100) ? 32 : 16;
        const int height = SpriteHeight(attributes);
        const int top = (s[0] & 0x3FF) - 65;
        const int left = (s[1] & 0x3FF) - 32;
        if (top >= b || top + height < a || left >= displayWidth || left + width < 0) continue;
        int pattern = (s[2] >> 1) & 0x3FF;
        if (width == 32) pattern &= ~1;
        if (height == 32) pattern &= ~2;
        if (height == 64) pattern &= ~6;
        const bool hflip = attributes & 0x800, vflip = attributes & 0x8000;
        const uint8_t* pal = PceVideo.PaletteCache + 256 + (attributes & 15) * 16;
        const int rank = 63 - n;
        const int cellsAcross = width / 16;
        const int from = std::max(a, top), to = std::min(b, top + height);
        for (int line = from; line < to; ++line) {
            int r = line - top;
            if (vflip) r = height - 1 - r;
            uint8_t* row = PictureRow(line);
            uint8_t* ranks = SpriteRankMask + (line + PictureRow0) * WorkPictureWidth;
            for (int c = 0; c < cellsAcross; ++c) {
                const int cell = hflip ? cellsAcross - 1 - c : c;
                const int p = (pattern + cell + 2 * (r >> 4)) & 0x3FF;
                if (SpriteDirty[p]) DecodePattern(p);
                const uint8_t* src = SpritePatternCache[p] + (r & 15) * 16;
                if (RowIsEmpty(src, 16)) continue;
                // Pixels k0 .. k1 - 1 of the cell fall in the writable columns; pixel k shows
                // pattern pixel k, or 15 - k when flipped.
                const int x = cols.Edge + left + c * 16;
                const int k0 = std::max(0, cols.Left - x), k1 = std::min(16, cols.Right - x);
                const uint8_t* from0 = hflip ? src + 15 : src;
                const int step = hflip ? -1 : 1;
                uint8_t* dst = row + x;
                uint8_t* dstRanks = ranks + x;
                if (pass == 0) {
                    for (int k = k0; k < k1; ++k) {
                        const uint8_t colour = from0[step * k];
                        if (!colour) continue;
                        dst[k] = pal[colour];
                        dstRanks[k] = uint8_t(rank);
                        PceVideo.BehindSpriteDrawn = 1;
                    }
                } else if (!PceVideo.BehindSpriteDrawn) {
                    for (int k = k0; k < k1; ++k)
                        if (const uint8_t colour = from0[step * k]) dst[k] = pal[colour];
                } else {
                    for (int k = k0; k < k1; ++k) {
                        const uint8_t colour = from0[step * k];
                        if (colour && dstRanks[k] <= rank) dst[k] = pal[colour];
                    }
                }
            }
        }
    }
}

// Draws picture lines a to b - 1 (those inside the 256-line picture): the background colour,
// the sprites behind, the background, the sprites in front.
void DrawLines(int a, int b) {
    a = std::max(a, 0);
    b = std::min(b, PcePictureLines);
    if (a >= b || !WorkPicture) return;
    const Columns cols = DisplayColumns();
    const uint16_t cr = Reg(PceRegCR);
    const uint8_t backdrop = PceVideo.PaletteCache[0];
    const size_t width = size_t(cols.Right - cols.Left);
    for (int line = a; line < b; ++line) {
        std::memset(PictureRow(line) + cols.Left, backdrop, width);
        if (cr & 0x40)
            std::memset(SpriteRankMask + (line + PictureRow0) * WorkPictureWidth + cols.Left, 0, width);
    }
    if (cr & 0x40) SpritePass(0, a, b, cols);
    if (cr & 0x80) BackgroundPass(a, b, cols);
    if (cr & 0x40) SpritePass(1, a, b, cols);
}

// Copies the finished picture lines to the locked host surface; lines from `drawnTo` on were not
// drawn this frame (they lie after the display end) and show the background colour.
void PresentPicture(int drawnTo) {
    if (!Video.SurfacePointer || !WorkPicture) return;
    const int width = std::min(PceVideo.DisplayWidth, PceViewWidth);
    const int first = std::max(PceVideo.DisplayStart, 0);
    const int last = std::min(PceVideo.VBlankLine - 2, PcePictureLines - 1);
    const bool padded = width < PceViewWidth && width != PceVideo.PresentedWidth;
    const int bpp = Video.BytesPerPixel;
    const int column = (SurfaceWidth - width) / 2;
    for (int line = std::max(first, drawnTo); line <= last; ++line)
        std::memset(PictureRow(line) + column + WorkPictureMargin, PceVideo.PaletteCache[0], size_t(width));
    for (int line = first; line <= last; ++line) {
        uint8_t* surfaceRow = Video.SurfacePointer + (SurfaceRow0 + line) * Video.SurfacePitch;
        const uint8_t* src = PictureRow(line) + column + WorkPictureMargin;
        if (padded)
            ConvertLinePadded(surfaceRow + (SurfaceWidth - PceViewWidth) / 2 * bpp, src, width,
                              (PceViewWidth - width) / 2);
        else
            ConvertLine(surfaceRow + column * bpp, src, width);
    }
    PceVideo.PresentedWidth = width;
}

// Sprite 0's box against the boxes of sprites 1-63.
bool SpriteZeroCollides() {
    const uint16_t* sat = PceVideo.SatCopy;
    auto box = [sat](int n, int* x, int* y, int* w, int* h) {
        const uint16_t* s = sat + n * 4;
        *y = s[0] & 0x3FF;
        *x = s[1] & 0x3FF;
        *w = (s[3] & 0x100) ? 32 : 16;
        *h = SpriteHeight(s[3]);
    };
    int x0, y0, w0, h0;
    box(0, &x0, &y0, &w0, &h0);
    for (int n = 1; n < 64; ++n) {
        int x, y, w, h;
        box(n, &x, &y, &w, &h);
        if (x < x0 + w0 && x0 < x + w && y < y0 + h0 && y0 < y + h) return true;
    }
    return false;
}

void VramDma() {
    const uint16_t dcr = Reg(PceRegDCR);
    const int sourceStep = (dcr & 4) ? -1 : 1, destStep = (dcr & 8) ? -1 : 1;
    unsigned count = (Reg(PceRegLENR) + 1u) & 0xFFFF;
    uint16_t src = Reg(PceRegSOUR), dst = Reg(PceRegDESR);
    for (; count; --count) {
        PceVram[dst & 0x7FFF] = PceVram[src & 0x7FFF];
        MarkDirty(dst & 0x7FFF);
        src = uint16_t(src + sourceStep);
        dst = uint16_t(dst + destStep);
    }
    Reg(PceRegSOUR) = src;
    Reg(PceRegDESR) = dst;
    PceMachine.VdcEvents |= PceEventVramDma;
}

constexpr int Increments[4] = {1, 32, 64, 128};

void MapSizeChanged() {
    static constexpr int Widths[4] = {32, 64, 128, 128};
    PceVideo.MapWidth = Widths[(Reg(PceRegMWR) >> 4) & 3];
    PceVideo.MapHeight = (Reg(PceRegMWR) & 0x40) ? 64 : 32;
}

void WidthChanged() {
    PceVideo.DisplayWidth = ((Reg(PceRegHDR) & 0x7F) + 1) * 8;
}

void TimingChanged() {
    const int vsw = Reg(PceRegVPR) & 0x1F, vds = Reg(PceRegVPR) >> 8;
    const int vdw = Reg(PceRegVDW), vcr = Reg(PceRegVCR);
    PceVideo.DisplayEnd = vdw;
    PceVideo.VBlankLine = vdw + vcr;
    PceMachine.LinesPerFrame = vsw + vds + vdw + vcr + 3;
}

// After byte `high` (0 low, 1 high) of register r was stored.
void RegisterWritten(int r, int high, uint16_t before) {
    PceVideoState& v = PceVideo;
    switch (r) {
    case PceRegVWR:
        if (!high) break;
        if (Reg(PceRegMAWR) < 0x8000) {
            PceVram[Reg(PceRegMAWR)] = Reg(PceRegVWR);
            MarkDirty(Reg(PceRegMAWR));
            Reg(PceRegMAWR) = uint16_t(Reg(PceRegMAWR) + v.VramIncrement);
        }
        break;
    case PceRegCR:
        if (high) v.VramIncrement = Increments[(Reg(PceRegCR) >> 11) & 3];
        break;
    case PceRegRCR: PceMachine.VdcEvents &= 0xEE; break;
    case PceRegBXR:
    case PceRegBYR:
        // The first scroll write of a line keeps the values the lines before it are drawn with.
        if (!v.ScrollLatched) {
            v.LatchedBxr = r == PceRegBXR ? before : Reg(PceRegBXR);
            v.LatchedByr = r == PceRegBYR ? before : Reg(PceRegBYR);
            v.LatchedBgLineBase = v.BgLineBase;
            v.ScrollLatched = 1;
        }
        if (r == PceRegBYR) v.BgLineBase = PceMachine.CurrentLine - 1;
        break;
    case PceRegMWR:
        if (!high) MapSizeChanged();
        break;
    case PceRegHDR:
        if (!high) WidthChanged();
        break;
    case PceRegVPR:
    case PceRegVDW:
    case PceRegVCR: TimingChanged(); break;
    case PceRegLENR:
        if (high) VramDma();
        break;
    case PceRegSATB:
        if (high) {
            v.SatbDmaArmed = 1;
            v.VdcStatus &= uint8_t(~PceStatusSatbDma);
        }
        break;
    default: break;
    }
}

} // namespace

void PceVideoReset() {
    PceVideo = PceVideoState{};
    PceVideo.VramIncrement = 1;
    PceVideo.MapWidth = 32;
    PceVideo.MapHeight = 32;
    PceVideo.DisplayWidth = 256; // until the program sets HDR
    PceVideo.DisplayStart = 0;
    PceVideo.DisplayEnd = 255;
    PceVideo.VBlankLine = 255;
    PceVideo.PresentedWidth = -1;
    std::memset(PceVram, 0, sizeof PceVram);
    std::memset(BgDirty, 1, sizeof BgDirty);
    std::memset(SpriteDirty, 1, sizeof SpriteDirty);
    std::memset(SpriteRankMask, 0, sizeof SpriteRankMask);
    PceVideo.BgPairsDirty = 0xFFFF;
}

uint8_t PceVdcRead(int port) {
    switch (port & 3) {
    case 0: {
        const uint8_t status = PceVideo.VdcStatus;
        PceVideo.VdcStatus = 0;
        PceMachine.VdcEvents = 0;
        return status;
    }
    case 2: return uint8_t(PceVram[Reg(PceRegMARR)]);
    case 3: {
        const uint8_t high = uint8_t(PceVram[Reg(PceRegMARR)] >> 8);
        Reg(PceRegMARR) = uint16_t(Reg(PceRegMARR) + PceVideo.VramIncrement);
        return high;
    }
    default: return 0;
    }
}

void PceVdcWrite(int port, uint8_t value) {
    port &= 3;
    if (port == 0) {
        PceVideo.VdcSelect = value & 31;
        return;
    }
    const int r = PceVideo.VdcSelect;
    if (port == 1 || r >= PceVdcRegisterCount) return;
    const uint16_t before = Reg(r);
    if (port == 2)
        Reg(r) = uint16_t((before & 0xFF00) | (value & LowMask[r]));
    else
        Reg(r) = uint16_t((before & 0x00FF) | (value & HighMask[r]) << 8);
    RegisterWritten(r, port == 3, before);
}

void PceVdcLineStep() {
    PceVideoState& v = PceVideo;
    const int line = PceMachine.CurrentLine;
    const bool draw = FrameIsDrawn();
    if (line == v.DisplayStart) {
        v.LastRenderedLine = 0;
        v.VdcStatus &= uint8_t(~PceStatusVBlank);
        PceMachine.VdcEvents &= 0xDD;
        v.BgLineBase = v.LatchedBgLineBase = 0;
    } else if (line == v.DisplayEnd) {
        if (SpriteZeroCollides())
            v.VdcStatus |= PceStatusCollision;
        else
            v.VdcStatus &= uint8_t(~PceStatusCollision);
        if (draw) {
            DrawLines(v.LastRenderedLine, line);
            PresentPicture(line);
            v.LastRenderedLine = line;
        }
    }

    if (line == (Reg(PceRegRCR) & 0x3FF) - 64) {
        PceMachine.VdcEvents |= PceEventRaster;
        if ((Reg(PceRegCR) & 4) && draw && v.DisplayStart <= line && line < v.VBlankLine) {
            DrawLines(v.LastRenderedLine, line);
            v.LastRenderedLine = line;
        }
    } else {
        v.VdcStatus &= uint8_t(~PceStatusRaster);
        if (v.ScrollLatched && draw && v.DisplayStart <= line && line < v.DisplayEnd &&
            line - 1 > v.LastRenderedLine) {
            const uint16_t bxr = Reg(PceRegBXR), byr = Reg(PceRegBYR);
            const int base = v.BgLineBase;
            Reg(PceRegBXR) = v.LatchedBxr;
            Reg(PceRegBYR) = v.LatchedByr;
            v.BgLineBase = v.LatchedBgLineBase;
            DrawLines(v.LastRenderedLine, line - 1);
            Reg(PceRegBXR) = bxr;
            Reg(PceRegBYR) = byr;
            v.BgLineBase = base;
            v.LastRenderedLine = line - 1;
        }
    }
    v.ScrollLatched = 0;

    if (line == v.VBlankLine) {
        PcePollPads();
        if (v.SatbDmaArmed || (Reg(PceRegDCR) & 0x10)) {
            const uint16_t* sat = PceVram + Reg(PceRegSATB);
            std::memcpy(v.SatCopy, sat, sizeof v.SatCopy);
            v.SatbDmaArmed = 1;
            v.VdcStatus &= uint8_t(~PceStatusSatbDma);
            PceMachine.VdcEvents &= 0xBB;
        }
        PceMachine.VdcEvents |= PceEventVBlank;
    } else if (line == v.VBlankLine + 3 && v.SatbDmaArmed) {
        PceMachine.VdcEvents |= PceEventSatbDma;
    }
}

// The registers, the video RAM and the sprite table copy, the line events and the lazy
// renderer's place in the frame. After a load the registers are masked as their writes mask
// them, the increment and the map size are decoded from them again and every decoded tile and
// pattern is marked for decoding.
template <class Io> void PceVdcFields(Io& io) {
    PceVideoState& v = PceVideo;
    for (uint16_t& r : v.VdcRegisters) io.U16(r);
    io.U8(v.VdcSelect), io.U8(v.VdcStatus), io.U8(v.SatbDmaArmed);
    // The geometry as it stands: until a program writes the timing and width registers the
    // reset's values hold, which the registers do not give.
    int32_t width = v.DisplayWidth, start = v.DisplayStart, end = v.DisplayEnd, vblank = v.VBlankLine;
    int32_t lines = PceMachine.LinesPerFrame;
    io.I32(width), io.I32(start), io.I32(end), io.I32(vblank), io.I32(lines);
    int32_t last = v.LastRenderedLine, latchedBase = v.LatchedBgLineBase, base = v.BgLineBase;
    int32_t presented = v.PresentedWidth;
    io.I32(last), io.U8(v.ScrollLatched), io.U16(v.LatchedBxr), io.U16(v.LatchedByr);
    io.I32(latchedBase), io.I32(base), io.U8(v.BehindSpriteDrawn), io.I32(presented);
    for (int i = 0; i < PceVramWords; ++i) io.U16(PceVram[i]);
    for (uint16_t& w : v.SatCopy) io.U16(w);
    if (!PceStoring(io)) return;
    // The address registers move by increments and DMAs beyond their write masks (every 16-bit
    // address stays inside PceVram); the others hold only what a write can set.
    for (int r = 0; r < PceVdcRegisterCount; ++r)
        if (r != PceRegMAWR && r != PceRegMARR && r != PceRegSOUR && r != PceRegDESR)
            Reg(r) = uint16_t((Reg(r) & LowMask[r]) | (Reg(r) & HighMask[r] << 8));
    v.VdcSelect &= 31;
    v.SatbDmaArmed &= 1;
    v.ScrollLatched &= 1;
    v.BehindSpriteDrawn &= 1;
    // Within what the registers can make (the longest frame: 31 + 255 + 511 + 255 + 3 lines).
    v.DisplayWidth = std::clamp<int32_t>(width, 8, 1024) & ~7;
    v.DisplayStart = std::clamp<int32_t>(start, 0, 1055);
    v.DisplayEnd = std::clamp<int32_t>(end, 0, 1055);
    v.VBlankLine = std::clamp<int32_t>(vblank, 0, 1055);
    PceMachine.LinesPerFrame = std::clamp<int32_t>(lines, 1, 1055);
    v.LastRenderedLine = std::clamp<int32_t>(last, 0, PcePictureLines);
    v.LatchedBgLineBase = std::clamp<int32_t>(latchedBase, -1, 1055);
    v.BgLineBase = std::clamp<int32_t>(base, -1, 1055);
    v.PresentedWidth = std::clamp<int32_t>(presented, -1, 1024);
    v.VramIncrement = Increments[(Reg(PceRegCR) >> 11) & 3];
    MapSizeChanged();
    std::memset(BgDirty, 1, sizeof BgDirty);
    std::memset(SpriteDirty, 1, sizeof SpriteDirty);
    v.BgPairsDirty = 0xFFFF;
}
PCE_STATE_FIELDS_FOR_BOTH(PceVdcFields);

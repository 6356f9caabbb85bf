// The picture side of the LCD: at the H-blank of each visible line the whole line is rendered
// from the current registers, OAM and VRAM into WorkPicture as colour indices, then converted
// into the locked back surface. Three renderers (plain, Super Game Boy, Color) share the layer
// code; the Super Game Boy screen mask replaces rendering with a fill.
#include <algorithm>
#include <bit>
#include <cstring>

#include "gameboy/gb_internal.h"

static_assert(std::endian::native == std::endian::little, "eight pixels are stored as one 64-bit word");

namespace {

constexpr int LineWidth = 160;
constexpr int LineCount = 144;
// The game picture sits at the centre of the back surface, with or without a border.
constexpr int PictureLeft = (SurfaceWidth - LineWidth) / 2; // 240
constexpr int PictureTop = (SurfaceHeight - LineCount) / 2; // 168

enum RendererKind { RenderPlain, RenderSgb, RenderColor };

struct BitTables {
    uint16_t Spread[256]; // bit i of a byte moved to bit 2i
    uint8_t Reverse[256]; // bit order reversed (mirrored sprites and tiles)
    uint64_t Plane[512];  // v: byte j (the j-th pixel from the left) = bit 7 - j of v;
                          // 256 + v, mirrored: byte j = bit j
};

constexpr BitTables MakeBitTables() {
    BitTables t{};
    for (int v = 0; v < 256; ++v) {
        uint16_t s = 0;
        uint8_t r = 0;
        uint64_t plane = 0, mirrored = 0;
        for (int i = 0; i < 8; ++i) {
            if (v >> i & 1) {
                s = uint16_t(s | 1 << (2 * i));
                r = uint8_t(r | 0x80 >> i);
                plane |= uint64_t(1) << (8 * (7 - i));
                mirrored |= uint64_t(1) << (8 * i);
            }
        }
        t.Spread[v] = s;
        t.Reverse[v] = r;
        t.Plane[v] = plane;
        t.Plane[256 + v] = mirrored;
    }
    return t;
}

constexpr BitTables Bits = MakeBitTables();

// One bit per pixel of the line, set where the background or window colour number is
// non-zero. Bit position p = column + 8 (columns -8..167), the first pixel in bit 7 of a byte.
uint8_t BgMask[22];

// ORs the mask byte of eight pixels starting at bit position p (0..167).
inline void MaskOr(int p, uint8_t m) {
    const int i = p >> 3, s = p & 7;
    BgMask[i] |= uint8_t(m >> s);
    if (s) BgMask[i + 1] |= uint8_t(m << (8 - s));
}

// The mask of eight pixels starting at bit position p (0..167), first pixel in bit 7.
inline uint8_t MaskAt(int p) {
    const int i = p >> 3, s = p & 7;
    return s ? uint8_t(BgMask[i] << s | BgMask[i + 1] >> (8 - s)) : BgMask[i];
}

// Clears the mask from bit position p to the end.
void MaskClearFrom(int p) {
    int i = p >> 3;
    if (p & 7) BgMask[i++] &= uint8_t(0xFF << (8 - (p & 7)));
    for (; i < int(sizeof BgMask); ++i) BgMask[i] = 0;
}

// A row of map tiles as drawn on the current line: `Tiles` tiles of map row `MapRow` (VRAM
// offset of its 32 entries), tile row `Row`, from map column `FirstColumn`, drawn from screen
// column `X` on.
struct TileRow {
    int MapRow;
    int Row;
    int FirstColumn;
    int Tiles; // 0: the layer is not drawn on this line
    int X;
};

// The layers drawn on the current line. BgMask is built from them (and VRAM, unchanged within
// the line) only when a sprite behind the background asks for it.
struct LineLayers {
    TileRow Background;
    TileRow Window;
    bool Color; // Color mode: map attributes select the bank, the flips and the palette
    bool Built; // BgMask holds this line's mask
};
LineLayers Layers;

// The two plane bytes of tile t of a row, and its map attribute in Color mode (else 0).
struct TilePlanes {
    uint8_t Lo, Hi;
    unsigned Attribute;
};

inline TilePlanes PlanesOf(const TileRow& layer, int t, bool color) {
    const uint8_t* vram = GbMachine.Vram;
    const int entry = layer.MapRow + ((layer.FirstColumn + t) & 31);
    // The 8800 area addresses tiles as signed numbers: tile XOR 0x80 from 0x8800.
    const bool signedTiles = GbMachine.TileDataBase == 0x8800;
    const unsigned tile = vram[entry], attr = color ? vram[0x2000 + entry] : 0;
    int offset = signedTiles ? 0x0800 + int(tile ^ 0x80) * 16 : int(tile) * 16;
    if (attr & 0x08) offset += 0x2000;
    offset += (attr & 0x40 ? 7 - layer.Row : layer.Row) * 2;
    return {vram[offset], vram[offset + 1], attr};
}

// The mask byte of tile t: bit 7 for its leftmost pixel on the screen.
inline uint8_t TileMask(const TileRow& layer, int t, bool color) {
    const TilePlanes p = PlanesOf(layer, t, color);
    const uint8_t m = uint8_t(p.Lo | p.Hi);
    return (p.Attribute & 0x20) ? Bits.Reverse[m] : m;
}

void BuildBgMask() {
    std::memset(BgMask, 0, sizeof BgMask);
    const TileRow& bg = Layers.Background;
    for (int t = 0; t < bg.Tiles; ++t) MaskOr(bg.X + 8 * t + 8, TileMask(bg, t, Layers.Color));
    const TileRow& window = Layers.Window;
    if (window.Tiles > 0) {
        MaskClearFrom(window.X + 8);
        for (int t = 0; t < window.Tiles; ++t)
            MaskOr(window.X + 8 * t + 8, TileMask(window, t, Layers.Color));
    }
    Layers.Built = true;
}

// The two bit planes of a tile row interleaved: pixel j (0 leftmost) has its colour number in
// bits 15-2j and 14-2j.
inline uint32_t Interleave(uint8_t lo, uint8_t hi) {
    return uint32_t(Bits.Spread[lo] | Bits.Spread[hi] << 1);
}

// Colour numbers of four pixels (leftmost first) for each pair of plane nibbles:
// index = low-plane nibble | high-plane nibble << 4.
struct QuadTable {
    uint8_t Pixels[256][4];
};

constexpr QuadTable MakeNumberQuads() {
    QuadTable q{};
    for (int i = 0; i < 256; ++i) {
        const uint32_t px = uint32_t(Bits.Spread[i & 15] | Bits.Spread[i >> 4] << 1);
        for (int j = 0; j < 4; ++j) q.Pixels[i][j] = uint8_t(px >> (6 - 2 * j) & 3);
    }
    return q;
}

constexpr QuadTable NumberQuads = MakeNumberQuads();

// The quads through a four-entry colour table, rebuilt only when the colours change (palette
// registers change seldom within a frame).
struct ColourQuads {
    uint32_t Key = 0xFFFFFFFF;
    QuadTable Table;
};
ColourQuads BackgroundQuads, WindowQuads;

const QuadTable& QuadsFor(ColourQuads& cache, const uint8_t* colours) {
    const uint32_t key = uint32_t(colours[0]) | uint32_t(colours[1]) << 8 | uint32_t(colours[2]) << 16 |
                         uint32_t(colours[3]) << 24;
    if (key != cache.Key) {
        cache.Key = key;
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 4; ++j) cache.Table.Pixels[i][j] = colours[NumberQuads.Pixels[i][j]];
    }
    return cache.Table;
}

// Writes the eight pixels of a tile row from a quad table.
inline void PutEight(uint8_t* out, uint8_t lo, uint8_t hi, const QuadTable& quads) {
    std::memcpy(out, quads.Pixels[(lo >> 4) | (hi & 0xF0)], 4);
    std::memcpy(out + 4, quads.Pixels[(lo & 15) | (hi & 15) << 4], 4);
}

// VRAM offsets decoded from the LCDC-derived bases.
inline int MapOffset(uint16_t base) {
    return base == 0x9C00 ? 0x1C00 : 0x1800;
}

// Draws a row of map tiles. Colour numbers go through `quads` (plain and Super Game Boy) or,
// with `color`, the attribute's palette. (PlanesOf reads the same bytes one tile at a time.)
void DrawTileRow(uint8_t* line, const TileRow& layer, const QuadTable& quads, bool color) {
    const uint8_t* vram = GbMachine.Vram;
    const uint8_t* map = vram + layer.MapRow;
    // The 8800 area addresses tiles as signed numbers: tile XOR 0x80 from 0x8800.
    const bool signedTiles = GbMachine.TileDataBase == 0x8800;
    const unsigned tileXor = signedTiles ? 0x80 : 0;
    const uint8_t* rowData = vram + (signedTiles ? 0x0800 : 0) + layer.Row * 2;
    uint8_t* out = line + layer.X;
    // Attribute bits 3 (VRAM bank 1) and 6 (vertical flip: row 7 - row, (7 - 2 row) x 2 bytes
    // further) as one offset, looked up by the attribute's bits 3 and 6 in place.
    const int flip = (7 - 2 * layer.Row) * 2;
    int extra[0x49];
    extra[0x00] = 0;
    extra[0x08] = 0x2000;
    extra[0x40] = flip;
    extra[0x48] = 0x2000 + flip;
    for (int t = 0; t < layer.Tiles;) {
        // Map columns run to the end of the row, then wrap to column 0.
        const int column = (layer.FirstColumn + t) & 31;
        const int run = std::min(layer.Tiles - t, 32 - column);
        const uint8_t* entry = map + column;
        const uint8_t* end = entry + run;
        t += run;
        if (!color) {
            for (; entry != end; ++entry, out += 8) {
                const uint8_t* data = rowData + ((*entry ^ tileXor) << 4);
                PutEight(out, data[0], data[1], quads);
            }
            continue;
        }
        for (; entry != end; ++entry, out += 8) {
            const unsigned tile = entry[0], attr = entry[0x2000];
            const int offset = int((tile ^ tileXor) << 4) + extra[attr & 0x48];
            const uint8_t lo = rowData[offset], hi = rowData[offset + 1];
            // Attribute bit 5 mirrors the eight pixels.
            const uint64_t* plane = Bits.Plane + ((attr & 0x20) << 3);
            // Colour number + palette x 4 in every byte (at most 31, so no byte carries).
            const uint64_t px = (plane[lo] | plane[hi] << 1) + (attr & 7) * 0x0404040404040404u;
            std::memcpy(out, &px, 8);
        }
    }
}

// Draws the background; when the window is drawn on this line from column `windowStart`, the
// background stops at the tile under that column.
void DrawBackground(uint8_t* line, int ly, int windowStart, const QuadTable& quads, bool color) {
    const uint8_t* io = GbMachine.FlatMemory;
    const int scx = io[GbRegSCX];
    const int y = (ly + io[GbRegSCY]) & 255;
    const int tiles = windowStart < LineWidth ? (windowStart + 7) / 8 + 1 : 21;
    Layers.Background = {MapOffset(GbMachine.BgMapBase) + (y >> 3) * 32, y & 7, scx >> 3, tiles, -(scx & 7)};
    DrawTileRow(line, Layers.Background, quads, color);
}

void DrawWindow(uint8_t* line, int start, int windowLine, const QuadTable& quads, bool color) {
    const int tiles = (LineWidth - start + 7) / 8;
    Layers.Window = {MapOffset(GbMachine.WindowMapBase) + (windowLine >> 3) * 32, windowLine & 7, 0, tiles,
                     start};
    DrawTileRow(line, Layers.Window, quads, color);
}

void DrawSprites(uint8_t* line, int ly, RendererKind kind) {
    const uint8_t* io = GbMachine.FlatMemory;
    const uint8_t* vram = GbMachine.Vram;
    const int height = io[GbRegLCDC] & 0x04 ? 16 : 8;
    uint8_t obp[2][4];
    uint8_t cgb[8][4];
    const int add = kind == RenderPlain ? 4 : 0;
    for (int c = 0; c < 4; ++c) {
        obp[0][c] = uint8_t(GbMachine.Obp0Shade[c] + add);
        obp[1][c] = uint8_t(GbMachine.Obp1Shade[c] + add);
    }
    if (kind == RenderColor)
        for (int p = 0; p < 8; ++p)
            for (int c = 0; c < 4; ++c) cgb[p][c] = uint8_t((p + 8) * 4 + c);
    // From entry 39 down to 0: a lower entry is drawn later and ends on top.
    for (int e = 39; e >= 0; --e) {
        const uint8_t* s = io + 0xFE00 + e * 4;
        const int top = s[0] - 16, x = s[1];
        if (ly < top || ly >= top + height) continue;
        if (x >= 168 || (x == 0 && kind != RenderColor)) continue;
        const uint8_t attr = s[3];
        const int tile = height == 16 ? s[2] & 0xFE : s[2];
        const int row = attr & 0x40 ? height - 1 - (ly - top) : ly - top;
        int offset = tile * 16 + row * 2;
        if (kind == RenderColor && (attr & 0x08)) offset += 0x2000;
        uint8_t lo = vram[offset], hi = vram[offset + 1];
        if (attr & 0x20) lo = Bits.Reverse[lo], hi = Bits.Reverse[hi];
        uint8_t draw = uint8_t(lo | hi);
        if (attr & 0x80) { // behind colours 1-3 of background and window
            if (!Layers.Built) BuildBgMask();
            draw &= uint8_t(~MaskAt(x));
        }
        if (!draw) continue;
        const uint8_t* colours = kind == RenderColor ? cgb[attr & 7] : obp[attr >> 4 & 1];
        const uint32_t px = Interleave(lo, hi);
        uint8_t* out = line + x - 8;
        for (int j = 0; j < 8; ++j)
            if (draw & (0x80 >> j)) out[j] = colours[px >> (14 - 2 * j) & 3];
    }
}

void RenderLine(uint8_t* line, int ly, int windowLine, RendererKind kind) {
    const uint8_t lcdc = GbMachine.FlatMemory[GbRegLCDC];
    const bool color = kind == RenderColor;
    Layers.Background.Tiles = 0;
    Layers.Window.Tiles = 0;
    Layers.Color = color;
    Layers.Built = false;
    // Plain and Super Game Boy hide background and window with LCDC bit 0; Color does not.
    const bool background = (lcdc & 0x80) && (color || (lcdc & 0x01));
    if (!background) {
        std::memset(line, 0, LineWidth);
    } else {
        // The window's first column: WX - 7, or 0 for WX <= 7; 160 when it is not drawn.
        const int wx = GbMachine.FlatMemory[GbRegWX];
        int windowStart = wx <= 7 ? 0 : wx - 7;
        if ((lcdc & 0xA1) != 0xA1 || windowLine >= LineCount) windowStart = LineWidth;
        if (color) {
            DrawBackground(line, ly, windowStart, NumberQuads, true);
            if (windowStart < LineWidth) DrawWindow(line, windowStart, windowLine, NumberQuads, true);
        } else {
            uint8_t colours[4], windowColours[4];
            for (int c = 0; c < 4; ++c) {
                colours[c] = GbMachine.BgpShade[c];
                windowColours[c] = uint8_t(colours[c] + (kind == RenderPlain ? 8 : 0));
            }
            DrawBackground(line, ly, windowStart, QuadsFor(BackgroundQuads, colours), false);
            if (windowStart < LineWidth)
                DrawWindow(line, windowStart, windowLine, QuadsFor(WindowQuads, windowColours), false);
        }
    }
    if ((lcdc & 0x82) == 0x82) DrawSprites(line, ly, kind);
}

// Super Game Boy: each 8-pixel cell takes its palette from the attribute map.
void ApplyAttributes(uint8_t* line, int ly) {
    if (!GbSgb.AttrMap) return;
    const uint8_t* cells = GbSgb.AttrMap + (ly >> 3) * 20;
    for (int c = 0; c < 20; ++c)
        for (int j = 0; j < 8; ++j) line[c * 8 + j] |= cells[c];
}

} // namespace

void GbRenderLine(int line, int windowLine) {
    if (line < 0 || line >= LineCount || !WorkPicture) return;
    if (windowLine < 0 || windowLine > LineCount) windowLine = LineCount;
    uint8_t* out = WorkPixel(PictureLeft, PictureTop + line);
    const uint8_t mode = GbMachine.HardwareMode;
    if (GbSgb.MaskMode) {
        std::memset(out, GbSgb.MaskMode == 2 ? 128 : 129, LineWidth);
    } else if (mode & GbModeColor) {
        RenderLine(out, line, windowLine, RenderColor);
    } else if ((mode & GbModeSgb) && !(mode & GbModeBorderOnly)) {
        RenderLine(out, line, windowLine, RenderSgb);
        ApplyAttributes(out, line);
    } else {
        RenderLine(out, line, windowLine, RenderPlain);
    }
    if (Video.SurfacePointer) ConvertLine(SurfacePixel(PictureLeft, PictureTop + line), out, LineWidth);
}

void GbRedraw() {
    if (!WorkPicture || !Video.SurfacePointer) return;
    for (int line = 0; line < LineCount; ++line)
        ConvertLine(SurfacePixel(PictureLeft, PictureTop + line), WorkPixel(PictureLeft, PictureTop + line),
                    LineWidth);
    if (GbSgb.BorderShown) SgbDrawBorder();
}

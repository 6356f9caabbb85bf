// The NES picture processor: the eight registers at 2000-2007, sprite DMA, the PPU address
// space through PpuPageTable, the scroll model (a line counter plus the latched vertical
// scroll) and a whole-line renderer. Each visible line is drawn in one pass at the end of the
// line from the registers as they stand then; sprite 0 hit and sprite overflow are decided per
// line. Frames that are not shown only run the sprite-0 and overflow tests.
#include <bit>
#include <cstring>

#include "nes/nes_internal.h"

static_assert(std::endian::native == std::endian::little, "four pixels are stored as one 32-bit word");

NesPpuState NesPpu;

namespace {

constexpr int FirstDrawnLine = 8;
constexpr int LastDrawnLine = 231;
constexpr int LineWidth = 256;
// The 256 x 224 picture sits in the middle of the back surface: line L at row L + 120.
constexpr int PictureLeft = (SurfaceWidth - LineWidth) / 2;                  // 192
constexpr int PictureRowOffset = (SurfaceHeight - 224) / 2 - FirstDrawnLine; // 120
constexpr uint8_t BlankColour = 0x0D; // shown where the background is off or clipped
constexpr uint16_t PaletteBase = 0x3F00;

struct BitTables {
    uint8_t Reverse[256]; // bit order reversed (horizontally mirrored sprites)
    // A plane byte with bit i moved to bit 2i: Spread[lo] | Spread[hi] << 1 holds the eight
    // pixels' colour numbers, leftmost in the top two bits.
    uint16_t Spread[256];
    uint64_t ByteMask[256]; // byte j = 0xFF where bit 7 - j is set (pixel j of a mask byte)
};

constexpr BitTables MakeBitTables() {
    BitTables t{};
    for (int v = 0; v < 256; ++v) {
        uint8_t r = 0;
        uint64_t m = 0;
        for (int i = 0; i < 8; ++i) {
            if (v >> i & 1) r = uint8_t(r | 0x80 >> i);
            if (v >> (7 - i) & 1) m |= uint64_t(0xFF) << (8 * i);
        }
        t.Reverse[v] = r;
        t.ByteMask[v] = m;
        for (int i = 0; i < 8; ++i) t.Spread[v] = uint16_t(t.Spread[v] | (v >> i & 1) << (2 * i));
    }
    return t;
}

constexpr BitTables Bits = MakeBitTables();

// A palette's quad table: four pixels as NES colour numbers, for each byte of four colour
// numbers 0-3 (leftmost in the top two bits); rebuilt when the palette's four bytes change
// (they seldom change within a frame).
struct PaletteQuads {
    uint32_t Key = 0xFFFFFFFF; // the four palette bytes the table was built from
    uint32_t Pixels[256];
};
PaletteQuads Quads[8]; // background palettes 0-3, sprite palettes 4-7

// The quad table of palette 0-7 (3F00 + 4 x palette).
const uint32_t* QuadsFor(int palette, const uint8_t* colours) {
    PaletteQuads& q = Quads[palette];
    uint32_t key;
    std::memcpy(&key, colours, 4);
    if (key != q.Key) {
        q.Key = key;
        for (int i = 0; i < 256; ++i) {
            const uint8_t px[4] = {colours[i >> 6], colours[i >> 4 & 3], colours[i >> 2 & 3], colours[i & 3]};
            std::memcpy(&q.Pixels[i], px, 4);
        }
    }
    return q.Pixels;
}

// Opaque background pixels of the line: byte t holds tile t of the row drawn from x = -fine X,
// bit 7 its leftmost pixel. Cleared when the background is off.
struct LineMask {
    uint8_t Tiles[34];
    int FineX;
};
LineMask Opaque;

// The mask of the eight screen pixels from x (0..255), leftmost in bit 7.
inline uint8_t OpaqueAt(int x) {
    const int p = x + Opaque.FineX, i = p >> 3, s = p & 7;
    return s ? uint8_t(Opaque.Tiles[i] << s | Opaque.Tiles[i + 1] >> (8 - s)) : Opaque.Tiles[i];
}

// The sprites on each line, highest entry first, with their number (the overflow test of
// drawn and undrawn frames alike). Rebuilt from OAM when OAM or the sprite height changed
// since the last build; a game writes OAM about once a frame.
struct SpriteLines {
    uint8_t Count[LastDrawnLine + 1];
    uint8_t Entry[LastDrawnLine + 1][64];
    bool Stale = true;
    int Height = 0;
};
SpriteLines Lines;

inline uint8_t* PaletteRam() {
    return NesMachine.PpuMemory + PaletteBase;
}

inline int SpriteHeight() {
    return NesPpu.PpuCtrl & 0x20 ? 16 : 8;
}

inline int Rendering() {
    return NesPpu.PpuMask & 0x18;
}

// The pattern address of the sprite at s for row r (already flipped) of a line, calling the
// pattern-latch hook where the board has one (and `latch` asks for it).
inline uint16_t SpriteRowAddress(const uint8_t* s, int r, int height, bool latch = true) {
    const unsigned tile = s[1];
    uint16_t address;
    void (*hook)(uint16_t) = latch ? NesMachine.PpuLatchHook : nullptr;
    if (height == 8) {
        address = uint16_t((NesPpu.PpuCtrl & 0x08 ? 0x1000 : 0) + tile * 16);
        if (hook && (tile == 0xFD || tile == 0xFE)) hook(address);
    } else {
        address = uint16_t((tile & 1 ? 0x1000 : 0) + (tile & 0xFE) * 16 + (r & 8) * 2);
        if (hook) hook(address);
    }
    return uint16_t(address + (r & 7));
}

// The vertical position in the nametables of the current line: the row and the nametable.
struct ScrollRow {
    int Y;
    int Nametable;
};

ScrollRow CurrentScrollRow() {
    int y = NesPpu.ScrollLineCounter + NesPpu.ScrollYBase;
    if (NesPpu.ScrollYBase >= 240) y -= 256; // 240-255 count as -16..-1
    int nt = NesPpu.NametableSelect & 3;
    if (y < 0) {
        y += 240;
        nt ^= 2;
    } else if (y >= 240) {
        y -= 240;
        nt ^= 2;
    }
    return {y & 255, nt};
}

// The four 1 KB pages of the pattern table at base, for row fineY of a tile: the low plane of
// tile t is at patterns[t >> 6] + t * 16 (pre-offset like the page table).
inline void LoadPatterns(uintptr_t (&patterns)[4], int base, int fineY) {
    for (int k = 0; k < 4; ++k)
        patterns[k] = NesMachine.PpuPageTable[(base >> 10) + k] + uintptr_t(base + fineY);
}

// The background row of a line, 33 tiles from x = -fine X, through LoadPatterns' pointers.
// Latch: the board has the pattern latch hook (tiles FD and FE switch pattern banks mid-line).
// OnePage: the four pages follow each other in memory (their pre-offset pointers are equal).
template <bool Latch, bool OnePage>
void DrawTiles(uint8_t* out, uintptr_t (&patterns)[4], const uint32_t* const (&quads)[4], int fineY, int row,
               int column, int nt) {
    const int base = NesPpu.PpuCtrl & 0x10 ? 0x1000 : 0;
    const int attrShift = (row & 2) * 2;
    uint8_t* opaque = Opaque.Tiles;
    const auto drawTile = [&](unsigned tile, const uint32_t* q) __attribute__((always_inline)) {
        if (Latch && (tile == 0xFD || tile == 0xFE)) {
            NesMachine.PpuLatchHook(uint16_t(base + int(tile) * 16));
            LoadPatterns(patterns, base, fineY);
        }
        const uint8_t* bytes =
            reinterpret_cast<const uint8_t*>((OnePage ? patterns[0] : patterns[tile >> 6]) + tile * 16);
        const unsigned lo = bytes[0], hi = bytes[8];
        const unsigned numbers = Bits.Spread[lo] | Bits.Spread[hi] << 1;
        const uint64_t pixels = q[numbers >> 8] | uint64_t(q[numbers & 0xFF]) << 32;
        std::memcpy(out, &pixels, 8);
        out += 8;
        *opaque++ = uint8_t(lo | hi);
    };
    // One nametable at a time: from the scroll's column to its right edge, then the next one;
    // the tiles of a column pair share their palette.
    for (int left = 33; left > 0; column = 0, nt ^= 1) {
        const uint8_t* names = NesPpuByte(uint16_t(0x2000 + nt * 0x400));
        const uint8_t* tiles = names + row * 32;
        const uint8_t* attributes = names + 0x3C0 + (row >> 2) * 8;
        const auto paletteOf = [&](int c) { return quads[attributes[c >> 2] >> (attrShift + (c & 2)) & 3]; };
        const int count = left < 32 - column ? left : 32 - column;
        const int end = column + count;
        left -= count;
        if (column & 1) {
            drawTile(tiles[column], paletteOf(column));
            ++column;
        }
        for (; column + 1 < end; column += 2) {
            const uint32_t* q = paletteOf(column);
            drawTile(tiles[column], q);
            drawTile(tiles[column + 1], q);
        }
        if (column < end) drawTile(tiles[column], paletteOf(column));
    }
}

void DrawBackground(uint8_t* line) {
    const ScrollRow sr = CurrentScrollRow();
    const int fineY = sr.Y & 7, row = (sr.Y >> 3) & 31;
    const int fineX = NesPpu.ScrollX & 7;
    const int base = NesPpu.PpuCtrl & 0x10 ? 0x1000 : 0;
    const uint8_t* palette = PaletteRam();
    const uint32_t* quads[4];
    for (int p = 0; p < 4; ++p) quads[p] = QuadsFor(p, palette + p * 4);
    uintptr_t patterns[4];
    LoadPatterns(patterns, base, fineY);

    Opaque.FineX = fineX;
    Opaque.Tiles[33] = 0;
    uint8_t* out = line - fineX;
    const int column = NesPpu.ScrollX >> 3;
    if (NesMachine.PpuLatchHook)
        DrawTiles<true, false>(out, patterns, quads, fineY, row, column, sr.Nametable);
    else if (patterns[1] == patterns[0] && patterns[2] == patterns[0] && patterns[3] == patterns[0])
        DrawTiles<false, true>(out, patterns, quads, fineY, row, column, sr.Nametable);
    else
        DrawTiles<false, false>(out, patterns, quads, fineY, row, column, sr.Nametable);
}

// Files every sprite under the lines it covers, highest entry first.
void BuildSpriteLines(int height) {
    std::memset(Lines.Count, 0, sizeof Lines.Count);
    for (int e = 63; e >= 0; --e) {
        const int top = (NesPpu.Oam[e * 4] + 1) & 0xFF;
        const int end = top + height <= LastDrawnLine + 1 ? top + height : LastDrawnLine + 1;
        for (int line = top; line < end; ++line) Lines.Entry[line][Lines.Count[line]++] = uint8_t(e);
    }
    Lines.Height = height;
    Lines.Stale = false;
}

// The sprite lists for the current OAM and height (lines below 232 only: no line after them
// is drawn or tested).
inline const SpriteLines& SpritesByLine() {
    const int height = SpriteHeight();
    if (Lines.Stale || Lines.Height != height) BuildSpriteLines(height);
    return Lines;
}

// Draws the sprites of a line (highest entry first, so a lower entry ends on top) and decides
// sprite 0 hit and overflow.
void DrawSprites(uint8_t* line, int y) {
    const SpriteLines& lines = SpritesByLine();
    const int height = lines.Height, count = lines.Count[y];
    const uint8_t* palette = PaletteRam() + 0x10;
    for (int i = 0; i < count; ++i) {
        const int e = lines.Entry[y][i];
        const uint8_t* s = NesPpu.Oam + e * 4;
        const uint8_t attr = s[2];
        int r = y - ((s[0] + 1) & 0xFF);
        if (attr & 0x80) r = height - 1 - r;
        const uint16_t address = SpriteRowAddress(s, r, height);
        uint8_t lo = *NesPpuByte(address), hi = *NesPpuByte(uint16_t(address + 8));
        if (attr & 0x40) lo = Bits.Reverse[lo], hi = Bits.Reverse[hi];
        uint8_t draw = uint8_t(lo | hi);
        if (e == 0 && draw) NesPpu.PpuStatus |= 0x40; // the background is not consulted
        const int x = s[3];
        if (attr & 0x20) draw &= uint8_t(~OpaqueAt(x));
        if (!draw) continue;
        // Eight pixels at once: the colours through the palette's quads, blended by the mask.
        const uint32_t* quads = QuadsFor(4 + (attr & 3), palette + (attr & 3) * 4);
        const unsigned numbers = Bits.Spread[lo] | Bits.Spread[hi] << 1;
        const uint64_t colours = quads[numbers >> 8] | uint64_t(quads[numbers & 0xFF]) << 32;
        const uint64_t mask = Bits.ByteMask[draw];
        uint8_t* out = line + x; // up to 7 pixels past the right edge land in spare bytes
        uint64_t pixels;
        std::memcpy(&pixels, out, 8);
        pixels = (pixels & ~mask) | (colours & mask);
        std::memcpy(out, &pixels, 8);
    }
    if (count > 8) NesPpu.PpuStatus |= 0x20;
}

// A line of a frame that is not drawn, for a board with the pattern latch: the latch hook
// sees the same background tiles and sprite fetches as on a drawn line, so the banks it
// leaves do not depend on which frames were drawn.
void LatchFetches(int y) {
    void (*latch)(uint16_t) = NesMachine.PpuLatchHook;
    if (NesPpu.PpuMask & 0x08) {
        const ScrollRow sr = CurrentScrollRow();
        const int row = (sr.Y >> 3) & 31, base = NesPpu.PpuCtrl & 0x10 ? 0x1000 : 0;
        int column = NesPpu.ScrollX >> 3, nt = sr.Nametable;
        const uint8_t* names = NesPpuByte(uint16_t(0x2000 + nt * 0x400));
        for (int t = 0; t < 33; ++t) {
            const unsigned tile = names[row * 32 + column];
            if (tile == 0xFD || tile == 0xFE) latch(uint16_t(base + int(tile) * 16));
            if (++column == 32) {
                column = 0;
                nt ^= 1;
                names = NesPpuByte(uint16_t(0x2000 + nt * 0x400));
            }
        }
    }
    if (NesPpu.PpuMask & 0x10) {
        const SpriteLines& lines = SpritesByLine();
        for (int i = 0; i < lines.Count[y]; ++i) {
            const uint8_t* s = NesPpu.Oam + lines.Entry[y][i] * 4;
            int r = y - ((s[0] + 1) & 0xFF);
            if (s[2] & 0x80) r = lines.Height - 1 - r;
            SpriteRowAddress(s, r, lines.Height);
        }
    }
}

inline void OamChanged() {
    Lines.Stale = true;
}

// The byte a $2007 access below 3F00 reaches: pattern pages, or the nametables (3000-3EFF
// mirror 2000-2EFF).
inline uint8_t* VramByte(uint16_t a) {
    return NesPpuByte(a < 0x2000 ? a : uint16_t(a & 0x2FFF));
}

void WriteVram(uint8_t value) {
    const uint16_t a = NesPpu.VramAddr & 0x3FFF;
    if (a < 0x2000) {
        if (NesMachine.PpuLatchHook) NesMachine.PpuLatchHook(a);
        // Pattern ROM is never written: without writable pages the byte goes to pattern RAM.
        if (NesMachine.ChrWritable)
            *NesPpuByte(a) = value;
        else
            NesMachine.PpuMemory[a] = value;
    } else if (a < 0x3F00) {
        if (!(NesNametableRom >> ((a >> 10) & 3) & 1)) *VramByte(a) = value;
    } else {
        uint8_t* palette = PaletteRam();
        value &= 0x3F;
        // The backdrop (3F00 and 3F10) is copied into colour 0 of all four background
        // palettes; 3F04, 3F08, 3F0C and the sprite copies 3F14, 3F18, 3F1C take no writes.
        if ((a & 0xF) == 0) palette[0x00] = palette[0x04] = palette[0x08] = palette[0x0C] = value;
        if ((a & 3) != 0 || (a & 0xC) == 0) palette[a & 0x1F] = value;
    }
    NesPpu.VramAddr = uint16_t((a + (NesPpu.PpuCtrl & 0x04 ? 32 : 1)) & 0x3FFF);
}

uint8_t ReadVram() {
    const uint8_t value = NesPpu.ReadBuffer;
    const uint16_t a = NesPpu.VramAddr & 0x3FFF;
    if (a < 0x2000) {
        if (NesMachine.PpuLatchHook) NesMachine.PpuLatchHook(a);
        NesPpu.ReadBuffer = *VramByte(a);
    } else if (a < 0x3F00) {
        NesPpu.ReadBuffer = *VramByte(a);
    } else {
        NesPpu.ReadBuffer = PaletteRam()[a & 0x1F]; // the palette is delayed like the rest
    }
    NesPpu.VramAddr = uint16_t((a + (NesPpu.PpuCtrl & 0x04 ? 32 : 1)) & 0x3FFF);
    return value;
}

// Attribute bytes keep only their bits 0, 1, 5, 6 and 7 when read.
inline uint8_t OamRead() {
    const uint8_t v = NesPpu.Oam[NesPpu.OamAddr];
    return (NesPpu.OamAddr & 3) == 2 ? uint8_t(v & 0xE3) : v;
}

} // namespace

void NesPpuPowerOn() {
    // OAM, palette RAM and nametable RAM keep their contents over a reset.
    NesPpuState& p = NesPpu;
    p.PpuCtrl = p.PpuStatus = p.OamAddr = 0;
    p.PpuMask = 0x18;
    p.ScrollToggle = p.AddrToggle = 0;
    p.ScrollX = p.ScrollYLatch = 0;
    p.ScrollYBase = p.ScrollLineCounter = 0;
    p.VramAddr = 0;
    p.ReadBuffer = p.AddrLatchHigh = 0;
    p.NametableSelect = 0;
    for (PaletteQuads& q : Quads) q.Key = 0xFFFFFFFF;
    OamChanged();
}

void NesPpuWriteRegister(int reg, uint8_t value) {
    NesPpuState& p = NesPpu;
    p.PpuStatus = uint8_t((p.PpuStatus & 0xE0) | (value & 0x1F));
    switch (reg & 7) {
    case 0:
        p.PpuCtrl = value;
        // The vertical nametable bit waits for the reload at line 0, except in vertical blank.
        if (NesMachine.ScanLine < 243)
            p.NametableSelect = uint8_t((p.NametableSelect & 2) | (value & 1));
        else
            p.NametableSelect = value & 3;
        break;
    case 1: p.PpuMask = value; break;
    case 2: break; // read-only: the write shows only in the low five bits
    case 3: p.OamAddr = value; break;
    case 4:
        p.Oam[p.OamAddr++] = value;
        OamChanged();
        break;
    case 5:
        if (!p.ScrollToggle)
            p.ScrollX = value;
        else
            p.ScrollYLatch = value;
        p.ScrollToggle ^= 1;
        p.AddrToggle = 0;
        break;
    case 6:
        if (!p.AddrToggle) {
            p.AddrLatchHigh = value;
        } else {
            p.VramAddr = uint16_t((p.AddrLatchHigh & 0x3F) << 8 | value);
            // During the drawn lines the scroll origin follows the new address.
            if (NesMachine.ScanLine >= FirstDrawnLine && NesMachine.ScanLine <= LastDrawnLine) {
                const int a = p.VramAddr;
                p.ScrollYBase = 0;
                p.NametableSelect = uint8_t((a >> 10) & 3);
                p.ScrollX = uint8_t((p.ScrollX & 7) | (a & 31) << 3);
                p.ScrollLineCounter = ((a >> 2) & 0xF8) + ((a >> 12) & 3);
            }
        }
        p.AddrToggle ^= 1;
        p.ScrollToggle = 0;
        break;
    default: WriteVram(value); break;
    }
}

uint8_t NesPpuReadRegister(int reg) {
    NesPpuState& p = NesPpu;
    switch (reg & 7) {
    case 4: return OamRead(); // reads leave OamAddr where it is
    case 7: return ReadVram();
    default: {
        const uint8_t value = p.PpuStatus;
        p.PpuStatus &= 0x7F;
        p.ScrollToggle = p.AddrToggle = 0;
        return value;
    }
    }
}

uint8_t NesPpuPeekRegister(int reg) {
    switch (reg & 7) {
    case 4: return OamRead();
    case 7: return NesPpu.ReadBuffer;
    default: return NesPpu.PpuStatus;
    }
}

void NesPpuSpriteDma(uint8_t value) {
    // 256 bytes into OAM from OamAddr on (wrapping; OamAddr itself is unchanged). Pages below
    // 0x20 and from 0x60 on are read through the CPU page table (internal RAM, battery RAM,
    // program ROM); the register pages 0x20-0x5F give internal RAM page value & 7.
    NesPpuState& p = NesPpu;
    if (value < 0x20 || value >= 0x60) {
        const uint16_t source = uint16_t(value << 8);
        for (int i = 0; i < 256; ++i) p.Oam[(p.OamAddr + i) & 0xFF] = NesPrgByte(uint16_t(source + i));
    } else {
        const uint8_t* source = NesMachine.CpuMemoryImage + (value & 7) * 0x100;
        for (int i = 0; i < 256; ++i) p.Oam[(p.OamAddr + i) & 0xFF] = source[i];
    }
    OamChanged();
}

void NesPpuRenderLine(int line) {
    if (line < FirstDrawnLine || line > LastDrawnLine) return;
    if (!WorkPicture) return NesPpuSpriteZeroOnly(line); // nowhere to draw: the flags still count
    const int row = line + PictureRowOffset;
    uint8_t* out = WorkPixel(PictureLeft, row);
    const uint8_t mask = NesPpu.PpuMask;
    if (mask & 0x08) {
        if (NesMachine.PpuBackgroundHook) NesMachine.PpuBackgroundHook(line);
        DrawBackground(out);
    } else {
        std::memset(out, BlankColour, 264);
        std::memset(Opaque.Tiles, 0, sizeof Opaque.Tiles);
        Opaque.FineX = 0;
    }
    if (mask & 0x10) {
        if (NesMachine.PpuSpriteHook) NesMachine.PpuSpriteHook(line);
        DrawSprites(out, line);
    } else if ((mask & 0x08) && !(NesPpu.PpuStatus & 0x20)) {
        // Sprites off, background on: the overflow test still runs.
        if (SpritesByLine().Count[line] > 8) NesPpu.PpuStatus |= 0x20;
    }
    if (!(mask & 0x02)) std::memset(out, BlankColour, 8);
    if (FrameIsDrawn() && Video.SurfacePointer) ConvertLine(SurfacePixel(PictureLeft, row), out, LineWidth);
}

// Frames that are not drawn: sprite 0's row on this line decides the hit, under the same
// conditions as a drawn line (sprites on; the background not consulted), the line's sprite
// count the overflow, and the boards' PPU hooks are called as on a drawn line.
void NesPpuSpriteZeroOnly(int line) {
    if (line < FirstDrawnLine || line > LastDrawnLine || !Rendering()) return;
    NesPpuState& p = NesPpu;
    // The boards that switch pattern banks within the picture get the calls of a drawn line.
    if (NesMachine.PpuBackgroundHook && (p.PpuMask & 0x08)) NesMachine.PpuBackgroundHook(line);
    if (NesMachine.PpuSpriteHook && (p.PpuMask & 0x10)) NesMachine.PpuSpriteHook(line);
    if (NesMachine.PpuLatchHook) LatchFetches(line);
    if (!(p.PpuStatus & 0x20) && SpritesByLine().Count[line] > 8) p.PpuStatus |= 0x20;
    if ((p.PpuStatus & 0x40) || !(p.PpuMask & 0x10)) return;
    const uint8_t* s = p.Oam;
    const int height = SpriteHeight();
    int r = line - s[0] - 1;
    if (unsigned(r) >= unsigned(height)) return;
    if (s[2] & 0x80) r = height - 1 - r;
    const uint16_t address = SpriteRowAddress(s, r, height, false); // LatchFetches made its call
    if (*NesPpuByte(address) | *NesPpuByte(uint16_t(address + 8))) p.PpuStatus |= 0x40;
}

int NesPpuNewLine(int line) {
    NesPpuState& p = NesPpu;
    if (++p.ScrollLineCounter >= 240) {
        p.ScrollLineCounter = 0;
        p.NametableSelect ^= 2;
    }
    switch (line) {
    case 0:
        p.ScrollLineCounter = 0;
        p.ScrollYBase = p.ScrollYLatch;
        p.NametableSelect = uint8_t((p.NametableSelect & 1) | (p.PpuCtrl & 2));
        p.PpuStatus &= 0xDF; // a new frame: the sprite overflow of the last one ends
        return 0;
    case FirstDrawnLine:
        p.PpuStatus &= 0x3F; // vertical blank and sprite 0 end
        return 0;
    case 243: p.PpuStatus = uint8_t((p.PpuStatus | 0x80) & ~0x40); return p.PpuCtrl & 0x80 ? 1 : 0;
    default: return 0;
    }
}

// Master palettes, NES colour number -> 0xRRGGBB, eight colours a line (0x00-0x07, 0x08-0x0F, ...).
namespace {
// clang-format off
constexpr uint32_t StandardPalette[64] = {
    0x808080, 0x0000BB, 0x3700BF, 0x8400A6, 0xBB006A, 0xB7001E, 0xB30000, 0x912600,
    0x7B2B00, 0x003E00, 0x00480D, 0x003C22, 0x002F66, 0x000000, 0x050505, 0x050505,
    0xC8C8C8, 0x0059FF, 0x443CFF, 0xB733CC, 0xFF33AA, 0xFF375E, 0xFF371A, 0xD54B00,
    0xC46200, 0x3C7B00, 0x1E8415, 0x009566, 0x0084C4, 0x111111, 0x090909, 0x090909,
    0xFFFFFF, 0x0095FF, 0x6F84FF, 0xD56FFF, 0xFF77CC, 0xFF6F99, 0xFF7B59, 0xFF915F,
    0xFFA233, 0xA6BF00, 0x51D96A, 0x4DD5AE, 0x00D9FF, 0x666666, 0x0D0D0D, 0x0D0D0D,
    0xFFFFFF, 0x84BFFF, 0xBBBBFF, 0xD0BBFF, 0xFFBFEA, 0xFFBFCC, 0xFFC4B7, 0xFFCCAE,
    0xFFD9A2, 0xCCE199, 0xAEEEB7, 0xAAF7EE, 0xB3EEFF, 0xDDDDDD, 0x111111, 0x111111,
};
constexpr uint32_t VsPalette[64] = {
    0xAF7F00, 0x0000FF, 0x008B8B, 0x472BBF, 0x970087, 0xAB0023, 0x0000FF, 0xE75F13,
    0xBFBFBF, 0x007800, 0x5BDB57, 0x005B00, 0xF0D0B0, 0xFFE3AB, 0x00AB00, 0x000000,
    0xBFBFBF, 0x0078F8, 0x0058F8, 0x6B47FF, 0x000000, 0xE7005B, 0xF83800, 0xF87858,
    0xAF7F00, 0x00B800, 0x6B88FF, 0x00AB47, 0x008B8B, 0x000000, 0x000000, 0x3FBFFF,
    0xF8F8F8, 0x006B00, 0x8B1700, 0x9878F8, 0x6B47FF, 0xF85898, 0x7F7F7F, 0xE7005B,
    0x004358, 0xB8F818, 0x0078F8, 0x58F898, 0x00EBDB, 0xFBDB7B, 0x000000, 0x000000,
    0xFFFFFF, 0xA7E7FF, 0xB8B8F8, 0xF83800, 0xF8B8F8, 0xFBA7C3, 0xFFFFFF, 0x00FFFF,
    0xFBDB7B, 0xFFA347, 0xB8F8B8, 0xB8F8D8, 0xB8F818, 0xF8D8F8, 0x000000, 0x007800,
};
// clang-format on
} // namespace

void NesPpuDeclareColours(int vsSystem) {
    const uint32_t* table = vsSystem ? VsPalette : StandardPalette;
    for (int i = 0; i < 64; ++i) {
        const uint32_t rgb = table[i];
        const unsigned c = (rgb >> 19 & 31) | (rgb >> 11 & 31) << 5 | (rgb >> 3 & 31) << 10;
        SetHostColour(i, uint8_t(c), uint8_t(c >> 8));
    }
}

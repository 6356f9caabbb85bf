// Super Game Boy functions: the packet protocol on P1, the command set (palettes, attribute
// map and files, screen transfers, masks, multi-player reading) and the 256 x 224 border.
#include <algorithm>
#include <cstring>

#include "gameboy/gb_internal.h"

GbSgbState GbSgb;

namespace {

constexpr int CellColumns = 20;
constexpr int CellRows = 18;
constexpr int AttrFileBytes = 90;
constexpr int AttrFileCount = 45;
constexpr int BorderLeft = 192;
constexpr int BorderTop = 128;
constexpr int BorderWidth = 256;
constexpr int BorderHeight = 224;
constexpr int GameLeft = 48; // the game picture inside the border
constexpr int GameTop = 40;

// Declares host colour `entry` and remembers it so a loaded state can send it again.
void SgbSetColour(int entry, uint8_t low, uint8_t high) {
    GbSgb.ColorMemory[2 * entry] = low;
    GbSgb.ColorMemory[2 * entry + 1] = high;
    SetHostColour(entry, low, high);
}

// The picture palettes are left to the Color palettes, or to plain shades in border-only mode.
bool PicturePalettesLocked() {
    return (GbMachine.HardwareMode & (GbModeColor | GbModeBorderOnly)) != 0;
}

// Bytes of the command in PacketBuffer: its packet count from the first byte, one at least
// (a zero count still arrives as one packet).
int CommandBytes() {
    return std::max(1, GbSgb.PacketBuffer[0] & 7) * 16;
}

void SetCell(int column, int row, int palette) {
    GbSgb.AttrMap[row * CellColumns + column] = uint8_t((palette & 3) * 4);
}

void ApplyAttrFile(int file) {
    const uint8_t* source = GbSgb.AttrFiles + (file % AttrFileCount) * AttrFileBytes;
    for (int cell = 0; cell < CellColumns * CellRows; ++cell)
        GbSgb.AttrMap[cell] = uint8_t(((source[cell >> 2] >> (6 - 2 * (cell & 3))) & 3) * 4);
}

// PAL01, PAL23, PAL03, PAL12: colour 0 shared, colours 1-3 of two palettes.
void CommandPalettePair(int code) {
    static const uint8_t Pairs[4][2] = {{0, 1}, {2, 3}, {0, 3}, {1, 2}};
    const uint8_t* p = GbSgb.PacketBuffer;
    for (int palette = 0; palette < 4; ++palette) SgbSetColour(palette * 4, p[1], p[2]);
    for (int half = 0; half < 2; ++half) {
        const int palette = Pairs[code][half];
        for (int c = 1; c < 4; ++c) {
            const int at = 3 + half * 6 + (c - 1) * 2;
            SgbSetColour(palette * 4 + c, p[at], p[at + 1]);
        }
    }
}

void CommandAttrBlock() {
    const uint8_t* p = GbSgb.PacketBuffer;
    // Data sets follow the two header bytes; those beyond the packets received are ignored.
    const int sets = std::min(p[1] & 0x3F, (CommandBytes() - 2) / 6);
    for (int s = 0; s < sets; ++s) {
        const uint8_t* d = p + 2 + s * 6;
        const int control = d[0], palettes = d[1];
        int x1 = std::min(d[2] & 0xFF, CellColumns - 1), y1 = std::min(d[3] & 0xFF, CellRows - 1);
        int x2 = std::min(d[4] & 0xFF, CellColumns - 1), y2 = std::min(d[5] & 0xFF, CellRows - 1);
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        for (int row = 0; row < CellRows; ++row)
            for (int column = 0; column < CellColumns; ++column) {
                const bool inside = column >= x1 && column <= x2 && row >= y1 && row <= y2;
                if (inside) {
                    if (control & 1) SetCell(column, row, palettes);
                    if (control & 2) SetCell(column, row, palettes >> 2);
                } else if (control & 4) {
                    SetCell(column, row, palettes >> 4);
                }
            }
    }
}

void CommandAttrLine() {
    const uint8_t* p = GbSgb.PacketBuffer;
    const int count = std::min({int(p[1]), 110, CommandBytes() - 2});
    for (int i = 0; i < count; ++i) {
        const int entry = p[2 + i];
        const int line = entry & 0x1F, palette = (entry >> 5) & 3;
        if (entry & 0x80) {
            const int row = std::min(line, CellRows - 1);
            for (int column = 0; column < CellColumns; ++column) SetCell(column, row, palette);
        } else {
            const int column = std::min(line, CellColumns - 1);
            for (int row = 0; row < CellRows; ++row) SetCell(column, row, palette);
        }
    }
}

void CommandAttrDivide() {
    const uint8_t* p = GbSgb.PacketBuffer;
    const int palettes = p[1];
    const bool rows = (palettes & 0x40) != 0;
    const int divide = std::min(p[2] & 0x1F, rows ? CellRows - 1 : CellColumns - 1);
    for (int row = 0; row < CellRows; ++row)
        for (int column = 0; column < CellColumns; ++column) {
            const int at = rows ? row : column;
            const int palette = at < divide ? palettes >> 2 : at > divide ? palettes : palettes >> 4;
            SetCell(column, row, palette);
        }
}

// ATTR_CHR: cells from (X, Y) onward, left to right wrapping to the next row (direction 0) or
// top to bottom wrapping to the next column (direction 1), four 2-bit palettes per byte.
void CommandAttrCells() {
    const uint8_t* p = GbSgb.PacketBuffer;
    int column = std::min(int(p[1]), CellColumns - 1), row = std::min(int(p[2]), CellRows - 1);
    const bool down = (p[5] & 1) != 0;
    const int start = down ? column * CellRows + row : row * CellColumns + column;
    int count = std::min(p[3] | (p[4] & 1) << 8, CellColumns * CellRows - start);
    count = std::min(count, (CommandBytes() - 6) * 4);
    for (int i = 0; i < count; ++i) {
        SetCell(column, row, p[6 + (i >> 2)] >> (6 - 2 * (i & 3)));
        if (down) {
            if (++row == CellRows) row = 0, ++column;
        } else if (++column == CellColumns) {
            column = 0, ++row;
        }
    }
}

void CommandPaletteSet() {
    const uint8_t* p = GbSgb.PacketBuffer;
    if (!PicturePalettesLocked()) {
        for (int palette = 0; palette < 4; ++palette) {
            const int number = (p[1 + 2 * palette] | (p[2 + 2 * palette] & 1) << 8);
            const uint8_t* colours = GbSgb.PaletteStore + number * 8;
            if (palette == 0)
                for (int q = 0; q < 4; ++q) SgbSetColour(q * 4, colours[0], colours[1]);
            for (int c = 1; c < 4; ++c) SgbSetColour(palette * 4 + c, colours[2 * c], colours[2 * c + 1]);
        }
    }
    if (p[9] & 0x40) GbSgb.MaskMode = 1;
    if (p[9] & 0x80) ApplyAttrFile(p[9] & 0x3F);
}

// Copies `size` bytes from the picture as it shows: tile by tile over the 20 x 18 screen cells.
void ScreenTransfer(uint8_t* destination, int size) {
    const uint8_t* memory = GbMachine.FlatMemory;
    const uint8_t* vram = GbMachine.Vram; // bank 0: maps and tile data
    const int lcdc = memory[GbRegLCDC];
    const int scrollRow = memory[GbRegSCY] >> 3, scrollColumn = memory[GbRegSCX] >> 3;
    const int wx = memory[GbRegWX];
    const int windowColumn = wx <= 7 ? 0 : (wx - 7) >> 3, windowRow = memory[GbRegWY] >> 3;
    const int bgMap = (lcdc & 0x08) ? 0x1C00 : 0x1800;
    const int windowMap = (lcdc & 0x40) ? 0x1C00 : 0x1800;
    const int tileBase = (lcdc & 0x10) ? 0x0000 : 0x0800;
    int copied = 0;
    for (int row = 0; row < CellRows && copied < size; ++row)
        for (int column = 0; column < CellColumns && copied < size; ++column) {
            int tile;
            if ((lcdc & 0x20) && column >= windowColumn && row >= windowRow)
                tile = vram[windowMap + (row - windowRow) * 32 + (column - windowColumn)];
            else
                tile = vram[bgMap + ((scrollRow + row) & 31) * 32 + ((scrollColumn + column) & 31)];
            if (!(lcdc & 0x10)) tile = (tile + 0x80) & 0xFF;
            const int n = std::min(16, size - copied);
            std::memcpy(destination + copied, vram + tileBase + tile * 16, size_t(n));
            copied += n;
        }
}

// Runs the command in PacketBuffer; returns non-zero when it must run again at the next LY 0.
int SgbCommand() {
    const uint8_t* p = GbSgb.PacketBuffer;
    const int code = p[0] >> 3;
    GbSgb.MaskTimer = 10;
    const bool transfer = code == 0x0B || code == 0x13 || code == 0x14 || code == 0x15;
    if (transfer && GbMachine.FlatMemory[GbRegLY] != 0) return 1;
    switch (code) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
        if (!PicturePalettesLocked()) CommandPalettePair(code);
        break;
    case 0x04: CommandAttrBlock(); break;
    case 0x05: CommandAttrLine(); break;
    case 0x06: CommandAttrDivide(); break;
    case 0x07: CommandAttrCells(); break;
    case 0x0A: CommandPaletteSet(); break;
    case 0x0B: ScreenTransfer(GbSgb.PaletteStore, 4096); break;
    case 0x11:
        GbSgb.PlayerMask = (p[1] & 1) ? ((p[1] & 2) ? 3 : 1) : 0;
        GbSgb.CurrentPlayer = GbSgb.PlayerMask;
        GbMachine.FlatMemory[GbRegP1] = uint8_t(~GbSgb.CurrentPlayer);
        break;
    case 0x13: {
        const int block = (p[1] & 3) * 4096;
        ScreenTransfer(GbSgb.Tiles + block, 4096);
        if (p[1] & 2) std::memcpy(GbSgb.Tiles + (p[1] & 1) * 4096, GbSgb.Tiles + block, 4096);
        GbSgb.BorderParts |= 2;
        GbSgb.BorderTimer = 15;
        break;
    }
    case 0x14: {
        ScreenTransfer(GbSgb.BorderMap, 2176);
        const uint8_t* colours = GbSgb.BorderMap + 2048;
        SgbSetColour(64, 0xFF, 0x7F);
        for (int c = 1; c < 64; ++c) SgbSetColour(64 + c, colours[2 * c], colours[2 * c + 1]);
        GbSgb.BorderParts |= 1;
        GbSgb.BorderTimer = 15;
        break;
    }
    case 0x15: ScreenTransfer(GbSgb.AttrFiles, 4096); break;
    case 0x16:
        if (p[1] & 0x40) GbSgb.MaskMode = 1;
        ApplyAttrFile(p[1] & 0x3F);
        break;
    case 0x17: GbSgb.MaskMode = p[1] & 3; break;
    default: break; // sound, processor transfers and the rest have no effect
    }
    return 0;
}

// One packet bit, from the P1 write before the 0x30 that completes it.
void ReceiveBit(int previous) {
    if (previous == 0x00) {
        GbSgb.BitMask = 1;
        GbSgb.ByteIndex = 0;
        GbSgb.PendingCommand = 0;
        return;
    }
    if (previous == 0x10) {
        if (GbSgb.ByteIndex > 15) GbSgb.ByteIndex = 17;
        const int at = GbSgb.PacketOffset + GbSgb.ByteIndex;
        if (at < 128) GbSgb.PacketBuffer[at] |= GbSgb.BitMask;
        GbSgb.BitMask = uint8_t(GbSgb.BitMask << 1);
    } else if (previous == 0x20) {
        if (GbSgb.ByteIndex < 16) {
            const int at = GbSgb.PacketOffset + GbSgb.ByteIndex;
            if (at < 128) GbSgb.PacketBuffer[at] &= uint8_t(~GbSgb.BitMask);
            GbSgb.BitMask = uint8_t(GbSgb.BitMask << 1);
        } else if (GbSgb.ByteIndex == 16) {
            GbSgb.ByteIndex = 17;
            if (GbSgb.BytesExpected == 0) GbSgb.BytesExpected = uint8_t(CommandBytes());
            GbSgb.PacketOffset = uint8_t(GbSgb.PacketOffset + 16);
            if (GbSgb.PacketOffset >= GbSgb.BytesExpected) {
                GbSgb.PacketOffset = 0;
                GbSgb.BytesExpected = 0;
                GbSgb.PendingCommand = uint8_t(SgbCommand());
            }
        }
    } else {
        return;
    }
    if (GbSgb.BitMask == 0) {
        GbSgb.BitMask = 1;
        ++GbSgb.ByteIndex;
    }
}

} // namespace

void SgbP1Write(uint8_t previous, uint8_t value) {
    GbSgb.LastP1Write = value;
    if (!GbSgb.PacketBuffer) return;
    const int before = previous & 0x30, now = value & 0x30;
    if (!(before & 0x20) && (now & 0x20))
        GbSgb.CurrentPlayer = uint8_t((GbSgb.CurrentPlayer + 1) & GbSgb.PlayerMask);
    if (now == 0x30) {
        ReceiveBit(before);
        GbMachine.FlatMemory[GbRegP1] = uint8_t(~GbSgb.CurrentPlayer);
    }
}

void SgbReset() {
    // A reset (also the switch from the initial border into Color mode) starts the packet
    // receiver, the player reading and the screen mask afresh. The border, its tiles and
    // palettes stay: the switch into Color mode keeps the border on screen.
    GbSgb.CurrentPlayer = 0;
    GbSgb.PlayerMask = 0;
    GbSgb.LastP1Write = 0;
    GbSgb.BitMask = 1;
    GbSgb.ByteIndex = 0;
    GbSgb.PacketOffset = 0;
    GbSgb.BytesExpected = 0;
    GbSgb.PendingCommand = 0;
    GbSgb.MaskMode = 0;
    GbSgb.MaskTimer = 0;
}

void SgbFrameTick() {
    if (!GbSgb.PacketBuffer) return;
    if (GbSgb.PendingCommand) GbSgb.PendingCommand = uint8_t(SgbCommand());
    if (GbSgb.BorderTimer > 0 && (GbSgb.BorderParts & 3) == 3) {
        if (GbSgb.BorderTimer > 1) {
            --GbSgb.BorderTimer;
        } else if (FrameIsDrawn() && Video.SurfacePointer) {
            GbSgb.BorderTimer = 0;
            SgbDrawBorder();
            GbSgb.BorderShown = 1;
        }
    }
    if (GbSgb.MaskTimer > 0 && GbSgb.MaskMode == 1)
        if (--GbSgb.MaskTimer == 0) GbSgb.MaskMode = 0;
}

void SgbDrawBorder() {
    if (!GbSgb.PacketBuffer || !FrameIsDrawn() || !Video.SurfacePointer) return;
    uint8_t line[BorderWidth];
    for (int y = 0; y < BorderHeight; ++y) {
        const int tileRow = y >> 3, pixelRow = y & 7;
        for (int tileColumn = 0; tileColumn < 32; ++tileColumn) {
            const uint8_t* entry = GbSgb.BorderMap + (tileRow * 32 + tileColumn) * 2;
            const int tile = entry[0] | (entry[1] & 3) << 8;
            const int palette = (entry[1] >> 2) & 7;
            const int row = (entry[1] & 0x80) ? 7 - pixelRow : pixelRow;
            const uint8_t* data = GbSgb.Tiles + tile * 32;
            const int p0 = data[row * 2], p1 = data[row * 2 + 1], p2 = data[16 + row * 2],
                      p3 = data[17 + row * 2];
            for (int x = 0; x < 8; ++x) {
                const int bit = (entry[1] & 0x40) ? x : 7 - x;
                const int c = ((p0 >> bit) & 1) | ((p1 >> bit) & 1) << 1 | ((p2 >> bit) & 1) << 2 |
                              ((p3 >> bit) & 1) << 3;
                line[tileColumn * 8 + x] = uint8_t(palette * 16 + c);
            }
        }
        // The game picture lies on top of the border: its window is left as rendered.
        if (y >= GameTop && y < GameTop + 144) {
            ConvertLine(SurfacePixel(BorderLeft, BorderTop + y), line, GameLeft);
            ConvertLine(SurfacePixel(BorderLeft + GameLeft + 160, BorderTop + y), line + GameLeft + 160,
                        BorderWidth - GameLeft - 160);
        } else {
            ConvertLine(SurfacePixel(BorderLeft, BorderTop + y), line, BorderWidth);
        }
    }
}

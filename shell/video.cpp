// Picture path: the shared index picture, host colours, line converters, the 640 x 480 back
// surface in memory and its presentation through the host layer.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "shell/link.h"
#include "shell/shell.h"

VideoState Video;
uint8_t* WorkPicture = nullptr;

namespace {

// The back surface: 640 x 480 pixels of BytesPerPixel bytes, pitch 640 x BytesPerPixel.
std::vector<uint8_t> BackSurface;

// The 256-entry palette of an 8-bit surface as 0xRRGGBB, as last uploaded. Entries 0-9 and
// 246-255 start as the fixed system colours, the rest black. Entry 0 stays black for the fills
// and entry 249 pure red for text while no machine colour needs it.
uint32_t Palette[256];
constexpr int PaletteFirstMachineEntry = 64;
constexpr int PaletteMachineEntries = 144;

constexpr uint32_t SystemColours[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                                        0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000,
                                        0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
constexpr int PaletteRed = 249; // pure red among the system colours

// Colour index -> palette entry at depth 8. Indices 0-143 own the entries 64-207. Indices
// 144-254 own the other entries but 0, the free black ones first and the red one last; while
// black they show entry 0 and leave their own entry unused. Index 255 owns none: it borrows the
// entry of a black index (one of 0-143 then shows entry 0), or, when no index is black, shares
// the entry of the nearest colour. So every machine colour shows as declared as long as some
// index is black; an index that turns black or takes a colour mid-frame changes entries, which
// leaves the lines drawn before in their colours.
constexpr int HomelessIndex = 255;
constexpr auto OwnEntries = [] {
    std::array<uint8_t, 256> own{};
    int i = 0;
    for (; i < PaletteMachineEntries; ++i) own[i] = uint8_t(PaletteFirstMachineEntry + i);
    const int spans[][2] = {{10, 63}, {208, 245}, {1, 9}, {246, 248}, {250, 255}, {PaletteRed, PaletteRed}};
    for (const auto& span : spans)
        for (int e = span[0]; e <= span[1]; ++e) own[i++] = uint8_t(e);
    return own;
}();
static_assert(OwnEntries[HomelessIndex - 1] == PaletteRed);
int Lender = -1;         // the index whose entry index 255 uses, or -1
bool HomelessShares = 0; // index 255 shares an entry that another index shows

bool IsBlack(int i) {
    const uint8_t* c = Video.ColourComponents[i];
    return (c[0] | c[1] | c[2]) == 0;
}

int ColourDistance(const uint8_t* a, int r, int g, int b) {
    return (a[0] - r) * (a[0] - r) + (a[1] - g) * (a[1] - g) + (a[2] - b) * (a[2] - b);
}

// The entry of an index other than 255.
uint32_t EntryOf(int i) {
    if (i < PaletteMachineEntries) return i == Lender ? 0 : OwnEntries[i];
    return IsBlack(i) ? 0 : OwnEntries[i];
}

// The index with the colour nearest to (r, g, b) among those that show an entry of their own
// (not 0), or -1.
int NearestIndex(int r, int g, int b, int except) {
    int best = -1, bestDistance = 0;
    for (int j = 0; j < 256; ++j) {
        if (j == except || Video.HostColour[j] == 0 || (j == HomelessIndex && HomelessShares)) continue;
        const int d = ColourDistance(Video.ColourComponents[j], r, g, b);
        if (best < 0 || d < bestDistance) best = j, bestDistance = d;
    }
    return best;
}

void PlaceHomeless() {
    const int previous = Lender;
    Lender = -1;
    HomelessShares = 0;
    if (previous >= 0) Video.HostColour[previous] = EntryOf(previous);
    uint32_t& entry = Video.HostColour[HomelessIndex];
    entry = 0;
    if (IsBlack(HomelessIndex)) return;
    // The unused entry of a black index: 144-253 show entry 0 already, then 0-143, and last 254,
    // whose entry is the text's red.
    const int spans[][2] = {{PaletteMachineEntries, HomelessIndex - 2},
                            {0, PaletteMachineEntries - 1},
                            {HomelessIndex - 1, HomelessIndex - 1}};
    for (const auto& span : spans)
        for (int j = span[0]; j <= span[1]; ++j)
            if (IsBlack(j)) {
                Lender = j;
                Video.HostColour[j] = 0;
                entry = OwnEntries[j];
                return;
            }
    const uint8_t* c = Video.ColourComponents[HomelessIndex];
    const int nearest = NearestIndex(c[0], c[1], c[2], HomelessIndex);
    if (nearest >= 0) entry = Video.HostColour[nearest];
    HomelessShares = 1;
}

void BuildPalette() {
    for (int i = 0; i < 256; ++i) Palette[i] = 0;
    for (int i = 0; i < 10; ++i) Palette[i] = SystemColours[i];
    for (int i = 0; i < 10; ++i) Palette[246 + i] = SystemColours[10 + i];
}

bool RedEntryTaken() {
    return Video.HostColour[HomelessIndex - 1] == PaletteRed ||
           (Video.HostColour[HomelessIndex] == PaletteRed && !HomelessShares);
}

void UploadPalette() {
    // An entry no index shows any more keeps its colour: lines drawn earlier in the frame use it.
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = Video.HostColour[i];
        if (e == 0 || (i == HomelessIndex && HomelessShares)) continue;
        const uint8_t* c = Video.ColourComponents[i];
        Palette[e] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
    if (!RedEntryTaken()) Palette[PaletteRed] = SystemColours[13];
}

// The pixel value of text at depth 8: the red entry, or the nearest colour when a machine
// colour holds it.
uint32_t TextEntry() {
    if (!RedEntryTaken()) return PaletteRed;
    const int nearest = NearestIndex(255, 0, 0, -1);
    return nearest >= 0 ? Video.HostColour[nearest] : PaletteRed;
}

// Pixel value of a colour of 5-bit components for the depths above 8.
uint32_t PixelValue(int depth, uint32_t r, uint32_t g, uint32_t b) {
    switch (depth) {
    case 15: return r << 10 | g << 5 | b;
    case 16: return r << 11 | g << 6 | b; // green's lowest bit stays 0
    case 24:
    case 32: return (r * 8) << 16 | (g * 8) << 8 | (b * 8);
    default: return 0;
    }
}

bool KnownDepth(int d) {
    return d == 8 || d == 15 || d == 16 || d == 24 || d == 32;
}

} // namespace

void WorkPictureAllocate() {
    if (!WorkPicture)
        WorkPicture = static_cast<uint8_t*>(std::calloc(WorkPictureWidth * WorkPictureHeight, 1));
}

void WorkPictureFree() {
    std::free(WorkPicture);
    WorkPicture = nullptr;
}

void RebuildHostColours() {
    const int d = Video.DisplayDepth;
    Video.BytesPerPixel = d <= 8 ? 1 : d <= 16 ? 2 : d <= 24 ? 3 : 4;
    if (d == 8) {
        Lender = -1;
        HomelessShares = 0;
        for (int i = 0; i < HomelessIndex; ++i) Video.HostColour[i] = EntryOf(i);
        PlaceHomeless();
        Video.PaletteDirty = 1;
        return;
    }
    for (int i = 0; i < 256; ++i) {
        const uint8_t* c = Video.ColourComponents[i];
        Video.HostColour[i] = PixelValue(d, c[0] >> 3, c[1] >> 3, c[2] >> 3);
    }
    Video.PaletteDirty = 0;
}

void SetHostColour(int index, uint8_t low, uint8_t high) {
    if (index < 0 || index > 255) return;
    const uint32_t c = uint32_t(high) << 8 | low;
    const uint32_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    Video.ColourComponents[index][0] = uint8_t(r * 8);
    Video.ColourComponents[index][1] = uint8_t(g * 8);
    Video.ColourComponents[index][2] = uint8_t(b * 8);
    if (Video.DisplayDepth == 8) {
        // The palette takes the colour at the next present; only a change between black and
        // a colour moves an index to another entry.
        Video.PaletteDirty = 1;
        const bool replace = index == HomelessIndex || index == Lender || HomelessShares;
        if (index != HomelessIndex && index != Lender) Video.HostColour[index] = EntryOf(index);
        if (replace) PlaceHomeless();
    } else if (KnownDepth(Video.DisplayDepth))
        Video.HostColour[index] = PixelValue(Video.DisplayDepth, r, g, b);
}

uint32_t PaletteEntryRgb(int entry) {
    return entry >= 0 && entry < 256 ? Palette[entry] : 0;
}

namespace {

// One pixel of Bytes bytes, little-endian.
template <int Bytes> inline void PutPixel(uint8_t* dst, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little && Bytes != 3) {
        if constexpr (Bytes == 4) {
            std::memcpy(dst, &v, 4);
        } else if constexpr (Bytes == 2) {
            const uint16_t h = uint16_t(v);
            std::memcpy(dst, &h, 2);
        } else {
            *dst = uint8_t(v);
        }
    } else {
        for (int b = 0; b < Bytes; ++b) dst[b] = uint8_t(v >> (8 * b));
    }
}

// Eight pixels through the host colours.
template <int Bytes> inline void PutEight(uint8_t* dst, const uint8_t* src, const uint32_t* host) {
    PutPixel<Bytes>(dst, host[src[0]]);
    PutPixel<Bytes>(dst + Bytes, host[src[1]]);
    PutPixel<Bytes>(dst + 2 * Bytes, host[src[2]]);
    PutPixel<Bytes>(dst + 3 * Bytes, host[src[3]]);
    PutPixel<Bytes>(dst + 4 * Bytes, host[src[4]]);
    PutPixel<Bytes>(dst + 5 * Bytes, host[src[5]]);
    PutPixel<Bytes>(dst + 6 * Bytes, host[src[6]]);
    PutPixel<Bytes>(dst + 7 * Bytes, host[src[7]]);
}

// The converter for one pixel size: sixteen pixels per step, then the rest one by one.
template <int Bytes> void ConvertPixels(uint8_t* dst, const uint8_t* src, int count) {
    const uint32_t* host = Video.HostColour;
    int i = 0;
    for (; i + 16 <= count; i += 16, src += 16, dst += 16 * Bytes) {
        PutEight<Bytes>(dst, src, host);
        PutEight<Bytes>(dst + 8 * Bytes, src + 8, host);
    }
    for (; i < count; ++i, ++src, dst += Bytes) PutPixel<Bytes>(dst, host[*src]);
}

} // namespace

void ConvertLine(uint8_t* dst, const uint8_t* src, int count) {
    switch (Video.BytesPerPixel) {
    case 1: ConvertPixels<1>(dst, src, count); break;
    case 2: ConvertPixels<2>(dst, src, count); break;
    case 3: ConvertPixels<3>(dst, src, count); break;
    default: ConvertPixels<4>(dst, src, count); break;
    }
}

void ConvertLinePadded(uint8_t* dst, const uint8_t* src, int count, int pad) {
    const int bpp = Video.BytesPerPixel;
    std::memset(dst, 0, size_t(pad * bpp));
    ConvertLine(dst + pad * bpp, src, count);
    std::memset(dst + (pad + count) * bpp, 0, size_t(pad * bpp));
}

int VideoSetUp() {
    Video.WindowedMode = 0;
    const int z = Video.FullScreen ? 1 : Video.Zoom;
    if (PlatformWindowCreate(Video.FullScreen, z * Video.ViewWidth, z * Video.ViewHeight, Settings.WinPosX,
                             Settings.WinPosY))
        return 1;
    if (!Video.FullScreen) Video.WindowedMode = 1;
    if (Shell.PeerWindow) LinkAnnounceWindow();
    if (Video.FullScreen) PlatformShowCursor(0);
    const int depth = PlatformSurfaceDepth();
    if (!KnownDepth(depth)) {
        PlatformWindowDestroy();
        Video.WindowedMode = 0;
        return 1;
    }
    Video.DisplayDepth = depth;
    RebuildHostColours();
    BackSurface.assign(size_t(SurfaceWidth) * SurfaceHeight * Video.BytesPerPixel, 0);
    Video.SurfacePitch = SurfaceWidth * Video.BytesPerPixel;
    if (depth == 8) BuildPalette();
    Video.Ready = 1;
    return 0;
}

void VideoTearDown() {
    BackSurface.clear();
    BackSurface.shrink_to_fit();
    Video.Ready = 0;
    Video.SurfacePointer = nullptr;
    PlatformWindowDestroy();
    Video.WindowedMode = 0;
}

int LockBackSurface() {
    if (!Video.Ready) return 1;
    Video.SurfacePointer = BackSurface.data();
    Video.SurfacePitch = SurfaceWidth * Video.BytesPerPixel;
    return 0;
}

void UnlockBackSurface() {
    Video.SurfacePointer = nullptr;
}

const uint8_t* BackSurfaceBytes() {
    return Video.Ready ? BackSurface.data() : nullptr;
}

void ClearBackSurface() {
    // Every line to zero, so an earlier, larger picture leaves nothing around a smaller one.
    if (!Video.Ready) return;
    std::memset(BackSurface.data(), 0, BackSurface.size());
}

void FillBackSurface() {
    // The colour fill writes pixel value 0 (black, or the palette's system black at depth 8).
    if (!Video.Ready) return;
    std::memset(BackSurface.data(), 0, BackSurface.size());
}

int Present() {
    if (!Video.Ready || !PlatformWindowExists()) return 1;
    if (Video.PaletteDirty) {
        Video.PaletteDirty = 0;
        UploadPalette();
    }
    const int clear = Video.FullScreen != Video.LastPresentedMode || Video.ForceClear;
    Video.ForceClear = 0;
    Video.LastPresentedMode = Video.FullScreen;
    PlatformPresent(BackSurface.data(), SurfaceWidth * Video.BytesPerPixel, Video.DisplayDepth, Palette,
                    ViewLeft(), ViewTop(), Video.ViewWidth, Video.ViewHeight, Video.FullScreen, clear);
    return 0;
}

void SetViewSize(int width, int height) {
    Video.ViewWidth = width < 1 ? 1 : width > SurfaceWidth ? SurfaceWidth : width;
    Video.ViewHeight = height < 1 ? 1 : height > SurfaceHeight ? SurfaceHeight : height;
}

void SetZoom(int z) {
    if (z >= 1 && z <= 4) Video.Zoom = z;
    if (!Video.WindowedMode) return; // in full screen the setting waits for windowed mode
    const int f = z < 0 ? 1 : Video.Zoom;
    PlatformWindowResize(f * Video.ViewWidth, f * Video.ViewHeight);
}

void ToggleFullScreen() {
    Video.FullScreen = !Video.FullScreen;
    Shell.QuitOnDestroy = 0;
    VideoTearDown();
    if (VideoSetUp()) {
        // The new mode cannot be shown: return to the one that worked, or end as at start-up.
        ReportProblem("cannot switch to %s mode", Video.FullScreen ? "full-screen" : "windowed");
        Video.FullScreen = !Video.FullScreen;
        if (VideoSetUp()) {
            std::fprintf(stderr, "jyn: the picture cannot be shown\n");
            std::exit(1);
        }
    }
    if (!Video.FullScreen) PlatformShowCursor(1);
    Shell.QuitOnDestroy = 1;
    // The new surface is blank: what the machine keeps on it between frames is drawn again.
    Shell.RedrawPending = 1;
}

void DrawText(int x, int y, const char* text) {
    if (!Video.Ready || !text) return;
    uint32_t red = 0xFF0000u;
    switch (Video.DisplayDepth) {
    case 8: red = TextEntry(); break;
    case 15: red = 0x7C00u; break;
    case 16: red = 0xF800u; break;
    default: break;
    }
    PlatformDrawText(BackSurface.data(), SurfaceWidth * Video.BytesPerPixel, Video.DisplayDepth, red, x, y,
                     text);
}

void DrawTextInView(const char* text, int firstLine) {
    // Lines of at most the characters that fit the picture's width (about 7 pixels each),
    // broken after a space where one is near; 16 pixels apart.
    constexpr int CharWidth = 7, LineHeight = 16;
    const int perLine = std::max(8, Video.ViewWidth / CharWidth - 1);
    const int maxLines = std::max(1, Video.ViewHeight / LineHeight);
    const size_t length = std::strlen(text);
    size_t at = 0;
    for (int line = firstLine; at < length && line < maxLines; ++line) {
        size_t n = std::min(length - at, size_t(perLine));
        if (at + n < length) {
            const size_t space = std::string_view(text + at, n).rfind(' ');
            if (space != std::string_view::npos && space > size_t(perLine) / 2) n = space + 1;
        }
        const std::string piece(text + at, n);
        DrawText(ViewLeft() + 2, ViewTop() + 2 + line * LineHeight, piece.c_str());
        at += n;
    }
}

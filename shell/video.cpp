// Picture path: the shared index picture, host colours, line converters, the 640 x 480 back
// surface in memory and its presentation through the host layer.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "shell/link.h"
#include "shell/shell.h"

VideoState Video;
uint8_t* WorkPicture = nullptr;

namespace {
std::vector<uint8_t> BackSurface;
}

void WorkPictureAllocate() {
    if (!WorkPicture) WorkPicture = static_cast<uint8_t*>(std::calloc(WorkPictureWidth * WorkPictureHeight, 1));
}

void WorkPictureFree() {
    std::free(WorkPicture);
    WorkPicture = nullptr;
}

void RebuildHostColours() {
    const int d = Video.DisplayDepth;
    Video.BytesPerPixel = d <= 8 ? 1 : d <= 16 ? 2 : d <= 24 ? 3 : 4;
    for (int i = 0; i < 256; ++i) {
        if (d == 8) {
            if (i < 144) Video.HostColour[i] = uint32_t(i + 64);
            continue;
        }
        const uint32_t r = Video.ColourComponents[i][0] >> 3, g = Video.ColourComponents[i][1] >> 3,
                       b = Video.ColourComponents[i][2] >> 3;
        if (d == 15) Video.HostColour[i] = r << 10 | g << 5 | b;
        else if (d == 16) Video.HostColour[i] = r << 11 | g << 6 | b;
        else Video.HostColour[i] = (r * 8) << 16 | (g * 8) << 8 | (b * 8);
    }
    Video.PaletteDirty = d == 8;
}

void SetHostColour(int index, uint8_t low, uint8_t high) {
    if (index < 0 || index > 255) return;
    const uint32_t c = uint32_t(high) << 8 | low;
    const uint32_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    Video.ColourComponents[index][0] = uint8_t(r * 8);
    Video.ColourComponents[index][1] = uint8_t(g * 8);
    Video.ColourComponents[index][2] = uint8_t(b * 8);
    switch (Video.DisplayDepth) {
    case 8: Video.PaletteDirty = 1; break;
    case 15: Video.HostColour[index] = r << 10 | g << 5 | b; break;
    case 16: Video.HostColour[index] = r << 11 | g << 6 | b; break;
    case 24:
    case 32: Video.HostColour[index] = (r * 8) << 16 | (g * 8) << 8 | (b * 8); break;
    default: break;
    }
}

uint32_t PaletteEntryRgb(int entry) {
    if (entry >= 64 && entry < 208) {
        const uint8_t* c = Video.ColourComponents[entry - 64];
        return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
    return 0;
}

void ConvertLine(uint8_t* dst, const uint8_t* src, int count) {
    const uint32_t* host = Video.HostColour;
    switch (Video.BytesPerPixel) {
    case 1:
        for (int i = 0; i < count; ++i) dst[i] = uint8_t(host[src[i]]);
        break;
    case 2:
        for (int i = 0; i < count; ++i) {
            const uint32_t v = host[src[i]];
            dst[2 * i] = uint8_t(v);
            dst[2 * i + 1] = uint8_t(v >> 8);
        }
        break;
    case 3:
        for (int i = 0; i < count; ++i) {
            const uint32_t v = host[src[i]];
            dst[3 * i] = uint8_t(v);
            dst[3 * i + 1] = uint8_t(v >> 8);
            dst[3 * i + 2] = uint8_t(v >> 16);
        }
        break;
    default:
        for (int i = 0; i < count; ++i) std::memcpy(dst + 4 * i, &host[src[i]], 4);
        break;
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
    Video.DisplayDepth = PlatformSurfaceDepth();
    RebuildHostColours();
    BackSurface.assign(size_t(SurfaceWidth) * SurfaceHeight * Video.BytesPerPixel, 0);
    Video.SurfacePitch = SurfaceWidth * Video.BytesPerPixel;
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

void UnlockBackSurface() { Video.SurfacePointer = nullptr; }

const uint8_t* BackSurfaceBytes() { return Video.Ready ? BackSurface.data() : nullptr; }

void ClearBackSurface() {
    if (!Video.Ready) return;
    std::memset(BackSurface.data(), 0, BackSurface.size());
}

void FillBackSurface() {
    if (!Video.Ready) return;
    const uint32_t v = Video.HostColour[0];
    uint8_t* p = BackSurface.data();
    const int bpp = Video.BytesPerPixel;
    for (size_t i = 0; i < BackSurface.size(); i += size_t(bpp)) std::memcpy(p + i, &v, size_t(bpp));
}

int Present() {
    if (!Video.Ready || !PlatformWindowExists()) return 1;
    uint32_t palette[256] = {};
    if (Video.DisplayDepth == 8) {
        Video.PaletteDirty = 0;
        for (int i = 0; i < 256; ++i) palette[i] = PaletteEntryRgb(i);
    }
    const int clear = Video.FullScreen != Video.LastPresentedMode || Video.ForceClear;
    Video.ForceClear = 0;
    Video.LastPresentedMode = Video.FullScreen;
    PlatformPresent(BackSurface.data(), SurfaceWidth * Video.BytesPerPixel, Video.DisplayDepth, palette, ViewLeft(),
                    ViewTop(), Video.ViewWidth, Video.ViewHeight, Video.FullScreen, clear);
    return 0;
}

void SetZoom(int z) {
    if (z >= 1 && z <= 4) Video.Zoom = z;
    if (!Video.WindowedMode) return;
    const int f = z < 0 ? 1 : Video.Zoom;
    PlatformWindowResize(f * Video.ViewWidth, f * Video.ViewHeight);
}

void ToggleFullScreen() {
    Video.FullScreen = !Video.FullScreen;
    Shell.QuitOnDestroy = 0;
    VideoTearDown();
    if (VideoSetUp()) {
        // The other mode cannot be shown: return to the one that worked.
        Video.FullScreen = !Video.FullScreen;
        if (VideoSetUp()) std::exit(1);
    }
    if (!Video.FullScreen) PlatformShowCursor(1);
    Shell.QuitOnDestroy = 1;
}

void DrawText(int x, int y, const char* text) {
    if (!Video.Ready) return;
    const uint32_t red = Video.DisplayDepth == 8 ? 0 : Video.DisplayDepth == 15 ? 0x7C00u
                         : Video.DisplayDepth == 16                            ? 0xF800u
                                                                               : 0xFF0000u;
    PlatformDrawText(BackSurface.data(), SurfaceWidth * Video.BytesPerPixel, Video.DisplayDepth, red, x, y, text);
}

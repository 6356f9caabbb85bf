// PC Engine VCE: the 512-entry colour table, its cache of the 8-bit values the renderer writes
// into WorkPicture, and the 256 host colours those values stand for.
#include "pcengine/pce_state.h"
#include "pcengine/pce_video.h"
#include "shell/shell.h"

namespace {

// Entry i of the cache is colour i as GGGRRRBB (the lowest blue bit dropped). Colour 0 is the
// background colour of every background palette; colour 0 of the other palettes is never shown.
void UpdatePaletteCache(int i) {
    const uint8_t value = uint8_t((PceVideo.ColourTable[i] & 0x1FF) >> 1);
    if (i == 0) {
        for (int p = 0; p < 256; p += 16) PceVideo.PaletteCache[p] = value;
        PceVideo.BgPairsDirty = 0xFFFF;
    } else if (i & 15) {
        PceVideo.PaletteCache[i] = value;
        if (i < 256) PceVideo.BgPairsDirty |= uint16_t(1u << (i >> 4));
    }
}

} // namespace

void PceVideoDeclareHost() {
    SetViewSize(PceViewWidth, PcePictureLines);
    for (int i = 0; i < 256; ++i) {
        const int green = i >> 5, red = (i >> 2) & 7, blue = i & 3;
        const int c = ((red * 9) >> 1) | ((green * 9) >> 1) << 5 | ((blue * 21) >> 1) << 10;
        SetHostColour(i, uint8_t(c), uint8_t(c >> 8));
    }
}

uint8_t PceVceRead(int port) {
    uint16_t& entry = PceVideo.ColourTable[PceVideo.ColourAddress];
    switch (port & 7) {
    case 4: return uint8_t(entry);
    case 5: {
        const uint8_t high = uint8_t(entry >> 8);
        PceVideo.ColourAddress = (PceVideo.ColourAddress + 1) & 0x1FF;
        return high;
    }
    default: return 0xFF;
    }
}

void PceVceWrite(int port, uint8_t value) {
    uint16_t& address = PceVideo.ColourAddress;
    switch (port & 7) {
    case 2: address = uint16_t((address & 0x100) | value); break;
    case 3: address = uint16_t((address & 0xFF) | (value & 1) << 8); break;
    case 4:
        PceVideo.ColourTable[address] = uint16_t((PceVideo.ColourTable[address] & 0xFF00) | value);
        UpdatePaletteCache(address);
        break;
    case 5:
        PceVideo.ColourTable[address] = uint16_t((PceVideo.ColourTable[address] & 0x00FF) | value << 8);
        UpdatePaletteCache(address);
        address = (address + 1) & 0x1FF;
        break;
    default: break;
    }
}

// The colour table and its address; the renderer's cache of it is rebuilt after a load.
template <class Io> void PceVceFields(Io& io) {
    for (uint16_t& c : PceVideo.ColourTable) io.U16(c);
    io.U16(PceVideo.ColourAddress);
    if (!PceStoring(io)) return;
    PceVideo.ColourAddress &= 0x1FF;
    for (int i = 0; i < 512; ++i) UpdatePaletteCache(i);
}
PCE_STATE_FIELDS_FOR_BOTH(PceVceFields);

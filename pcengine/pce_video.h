// PC Engine picture: the video display controller (VDC: 64 KB of video RAM, 20 registers,
// background map and 64 sprites) and the video colour encoder (VCE: 512 colours). The renderer
// is lazy: it draws runs of lines into WorkPicture only when something that affects the picture
// happens (an enabled raster line, a mid-frame scroll change, the end of the display period),
// then copies the finished lines to the host surface.
//
// What the machine (pce_machine.cpp) does with this file:
//   - PceVideoReset() in its reset, PceVideoDeclareHost() in its LoadRom;
//   - the I/O page: block 0x0000 -> PceVdcRead/PceVdcWrite(address & 3, ...), block 0x0400 ->
//     PceVceRead/PceVceWrite(address & 7, ...); ST0/ST1/ST2 -> PceVdcWrite(0/2/3, value);
//   - its line step, after advancing CurrentLine: PceVdcLineStep(); at the vertical-blank line
//     that call polls the pads (PcePollPads) before the sprite-table DMA;
//   - its interrupt check reads and clears PceMachine.VdcEvents and sets bits of
//     PceVideo.VdcStatus; the enables are PceVideo.VdcRegisters[PceRegCR] bits 2 and 3 and
//     PceVideo.VdcRegisters[PceRegDCR] bits 0 and 1.
// This file reads PceMachine.CurrentLine and sets PceMachine.VdcEvents and
// PceMachine.LinesPerFrame (VPR/VDW/VCR writes change the frame length).
#pragma once

#include <cstdint>

enum : int {
    PceRegMAWR = 0,
    PceRegMARR = 1,
    PceRegVWR = 2,
    PceRegCR = 5,
    PceRegRCR = 6,
    PceRegBXR = 7,
    PceRegBYR = 8,
    PceRegMWR = 9,
    PceRegHSR = 10,
    PceRegHDR = 11,
    PceRegVPR = 12,
    PceRegVDW = 13,
    PceRegVCR = 14,
    PceRegDCR = 15,
    PceRegSOUR = 16,
    PceRegDESR = 17,
    PceRegLENR = 18,
    PceRegSATB = 19,
    PceVdcRegisterCount = 20
};

// VdcStatus bits.
enum : uint8_t {
    PceStatusCollision = 0x01,
    PceStatusRaster = 0x04,
    PceStatusSatbDma = 0x08,
    PceStatusVramDma = 0x10,
    PceStatusVBlank = 0x20
};

// VdcEvents: low nibble new events, high nibble the same events already shown in VdcStatus and
// still waiting for the CPU.
enum : uint8_t {
    PceEventRaster = 0x01,
    PceEventVBlank = 0x02,
    PceEventSatbDma = 0x04,
    PceEventVramDma = 0x08
};

// Picture geometry: line L of the picture is WorkPicture row L + 120; the 320 x 256 view.
constexpr int PcePictureLines = 256;
constexpr int PceViewWidth = 320;
constexpr int PceVramWords = 0x8000;

struct PceVideoState {
    // VDC registers and events.
    uint16_t VdcRegisters[PceVdcRegisterCount];
    uint8_t VdcSelect;
    uint8_t VdcStatus;
    int VramIncrement;
    int MapWidth;  // tiles: 32, 64, 128
    int MapHeight; // tiles: 32, 64
    int DisplayWidth;
    int DisplayStart;
    int DisplayEnd;
    int VBlankLine;
    uint8_t SatbDmaArmed;

    // Lazy renderer.
    int LastRenderedLine;
    uint8_t ScrollLatched;
    uint16_t LatchedBxr;
    uint16_t LatchedByr;
    int LatchedBgLineBase;
    int BgLineBase;
    uint8_t BehindSpriteDrawn;
    int PresentedWidth; // width of the previous present (-1: none yet)

    // VCE.
    uint16_t ColourTable[512];
    uint16_t ColourAddress;
    uint8_t PaletteCache[512];
    uint16_t BgPairsDirty; // background palettes whose colours changed since the renderer looked

    uint16_t SatCopy[256]; // 64 sprites x 4 words
};

extern PceVideoState PceVideo;
// Video RAM: 32,768 words addressed; the block holds 65,536 so that tile numbers up to 4095
// and sprite-table addresses up to 0x7FFF + 255 stay inside it (the upper half stays 0).
extern uint16_t PceVram[0x10000];

void PceVideoReset();       // registers, colour table, caches all dirty, VRAM cleared
void PceVideoDeclareHost(); // picture size 320 x 256 and the 256 host colours
uint8_t PceVdcRead(int port);
void PceVdcWrite(int port, uint8_t value);
uint8_t PceVceRead(int port);
void PceVceWrite(int port, uint8_t value);
// The VDC's part of the line step: display start and end (with the drawing and the present),
// raster compare, scroll split, vertical blank with the sprite-table DMA.
void PceVdcLineStep();

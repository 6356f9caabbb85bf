// The NES picture processor's register state. Every NES file sees it through nes_internal.h;
// the boards read PpuMask (their line counters count only while the picture is rendered).
#pragma once

#include <cstdint>

struct NesPpuState {
    uint8_t PpuCtrl;   // $2000
    uint8_t PpuMask;   // $2001: bit 1 left column, bit 3 background, bit 4 sprites
    uint8_t PpuStatus; // $2002: bit 7 vertical blank, 6 sprite 0, 5 overflow; low 5 = last write
    uint8_t OamAddr;   // $2003
    uint8_t Oam[256];  // 64 sprites of Y, tile, attributes, X

    uint16_t VramAddr;     // the $2006 / $2007 address, at most 0x3FFF
    uint8_t ReadBuffer;    // the delayed $2007 read
    uint8_t AddrLatchHigh; // the first $2006 byte
    uint8_t ScrollToggle;  // $2005 write toggle
    uint8_t AddrToggle;    // $2006 write toggle

    uint8_t ScrollX;           // coarse and fine X (0-255)
    uint8_t ScrollYLatch;      // the second $2005 value
    int32_t ScrollYBase;       // vertical scroll of the current frame
    int32_t ScrollLineCounter; // lines since the vertical scroll was reloaded
    uint8_t NametableSelect;   // bit 0 horizontal, bit 1 vertical nametable of the scroll origin
};

extern NesPpuState NesPpu;

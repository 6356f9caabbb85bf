// A machine as the shell sees it: one record per machine, listed in the table of machines
// (shell/machines.cpp). The shell, the host layer and the programs reach a machine only through
// its record; a machine reaches the shell only through the services of shell/shell.h.
#pragma once

#include <cstdint>

#include "shell/shell.h"

// What a machine offers beyond the four driver slots (bits of MachineRecord::Features).
enum : uint32_t {
    MachineDrawsText = 0x01,    // the picture is the text overlay: the surface is never locked
    MachineHasModes = 0x02,     // the hardware-mode menu (ModeSetting) applies to it
    MachineWindowAtOne = 0x04,  // a load puts the window at 1x (the zoom setting stays)
};

struct MachineRecord {
    uint8_t SystemType;  // SystemNes, SystemGameBoy, SystemPcEngine, SystemNsf
    const char* Name;    // for messages: "Game Boy", "NES", ...
    DriverSlots Driver;  // LoadRom, UnloadRom, RunFrame, MixSound
    uint32_t Features;

    // Optional slots: null where the machine has no such thing.
    void (*Reset)();                        // the reset command
    uint8_t (*PeekByte)(uint16_t address);  // CPU address space, without side effects
    // Save states on a named file: 0 on success; a refused load changes nothing and says why.
    int (*SaveStateFile)(const char* path);
    int (*LoadStateFile)(const char* path);
    // The state file of slot 0-9 for the loaded image (into buffer); 0 on success.
    int (*StatePath)(int slot, char* buffer, int size);
    // Disk drive: sides of the loaded disk image (0: none), insert side n (1 = the first) or eject
    // (-1); a side the image does not have changes nothing. After an insert the drive reports no
    // disk for a while, so the program sees the change.
    int (*DiskSides)();
    void (*DiskInsert)(int side);
    // Draws again, on the locked surface, what the machine keeps there between frames (its
    // picture as last rendered, a border): after the surface was rebuilt or a state loaded.
    void (*Redraw)();
};

// The table of machines, sorted by SystemType.
extern const MachineRecord* const MachineTable[];
extern const int MachineCount;
// The record of a system type, or null.
const MachineRecord* MachineForType(uint8_t systemType);
// The record of the machine that SelectDriver installed last (null before the first).
extern const MachineRecord* CurrentMachine;

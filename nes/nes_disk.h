// The disk system between the NES files: its loader, its board set-up (mapper number 1000), the
// write-back at unload and the drive commands (insert a side, eject). The drive's state record is
// here for the tests; the machine reaches it only through these functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int NesDiskMapperNumber = 1000;
constexpr int NesDiskSideSize = 65500;     // bytes of disk data on one side
constexpr uint16_t NesDiskEjected = 65535; // DiskInsertDelay of an empty drive

struct NesDiskState {
    // The image: the container file as read (header, sides and anything else it holds), the
    // sides' data as the drive sees it, and where the sides sit in the container.
    std::string ImagePath;
    std::vector<uint8_t> Container;
    std::vector<uint8_t> Sides; // DiskSideCount x NesDiskSideSize
    size_t SideOffset;
    uint8_t DiskFormat; // 1 fds, 2 fam at 61824, 3 fam at 61849
    int DiskSideCount;
    int Loaded;
    int DiskWritten; // a byte has been stored into a side since the load
    // Where the disk is kept when the image cannot be written (the NES save folder), and whether
    // this load read its sides from there (the image could not be written then either).
    std::string KeptPath;
    int KeptInUse;

    // The drive.
    int DiskSide;             // 0-based
    uint16_t DiskInsertDelay; // 0 inserted, NesDiskEjected, else 4032 reads that still see no disk
    int32_t DiskPosition;     // byte index within the side
    int32_t BlockEnd;         // last index of the current block
    uint8_t BlockState;       // 0 after the disk-info block, 1 before a file header, 2 before file data
    uint8_t SkipNextWrite;
    int32_t TransferCountdown; // CPU cycles to the next byte-transfer interrupt
    uint16_t TimerReload;
    int32_t TimerCounter;    // -1: stopped
    uint8_t TimerControl;    // 4022
    uint8_t IoEnable;        // 4023
    uint8_t Control;         // 4025
    uint8_t ExternalOutput;  // 4026, read back at 4033
    uint8_t DiskStatus;      // 4030
    uint8_t DriveStatusBase; // 4032 with a disk in the drive
    uint8_t LastByte;        // the byte last read at 4031
};
extern NesDiskState NesDisk;

// containerFlag 0: fds (with or without its 16-byte header), 1: fam. Reads the BIOS
// (disksys.rom in the start directory) and the image, and sets the machine up as the disk
// system (BIOS as program ROM, pattern RAM, mapper 1000). 0, or -1 with *why filled and
// nothing left allocated.
int NesLoadDisk(const char* path, int containerFlag, std::string* why);
// The board set-up for mapper number 1000: installs the drive's hooks. -1 when no disk image is
// loaded (a cartridge cannot ask for the disk system).
int NesSetupDiskSystem();
// At unload: when the program changed a side, writes the image back (temporary file and rename,
// everything outside the sides kept); an image that cannot be written is kept in the NES save
// folder instead, and the problem reported.
void NesSaveDisk();
void NesFreeDisk();

// The disk commands: side n (1-based; beyond the image's sides nothing happens), and eject.
void NesSelectDiskSide(int n);
void NesEjectDisk();
// The machine record's slots: sides of the loaded disk image (0 for a cartridge or nothing),
// and side n (1-based) or -1 to eject.
int NesDiskSides();
void NesDiskInsert(int side);

// The NSF player's state, shared by its file and its tests: the file's header fields, the data
// buffer seen through 4 KB page pointers, the 64 KB of memory below it, the routine being run
// and the song selection with its three-line text screen.
#pragma once

#include <cstdint>

#include "cpu6502/cpu6502.h"

constexpr int NsfHeaderSize = 128;
constexpr int NsfBankSize = 4096;
// Bank numbers are bytes, so a banked file reaches at most 256 banks (1 MB).
constexpr int NsfMaxBanks = 256;
// Instructions a routine may run per frame (about a frame of the console's CPU time), and
// without writing any sound register (ten seconds of frames) before it counts as hung.
constexpr int NsfSliceInstructions = 12000;
constexpr int64_t NsfSilenceLimit = int64_t(NsfSliceInstructions) * 600;
constexpr int NsfTitleFrames = 10;
constexpr int NsfScreenLines = 4;

// Header chip byte.
enum : uint8_t { NsfChipVrc6 = 0x01, NsfChipMmc5 = 0x08, NsfChipN106 = 0x10, NsfChip5B = 0x20 };

enum : int { NsfRoutineNone = 0, NsfRoutineInit = 1, NsfRoutinePlay = 2 };

// Why a song stopped.
enum : int { NsfRunning = 0, NsfStoppedHang = 1, NsfStoppedSilent = 2 };

struct NsfState {
    int Loaded;
    // Header fields.
    uint8_t Header[NsfHeaderSize];
    int SongCount; // at least 1
    uint16_t LoadAddress, InitAddress, PlayAddress;
    char SongName[33];
    uint8_t Chips;
    int Banked; // the header names initial banks
    // The data after the header in whole banks, and the page table of the address space.
    uint8_t* Data;
    int BankCount;
    const uint8_t* Pages[16];
    uint8_t Memory[0x10000];
    // The routine being run, carried over frames while it has not returned.
    Cpu6502Registers Cpu;
    int Routine;
    int64_t RoutineInstructions; // since the routine was called
    int64_t SilentInstructions;  // since it last wrote a sound register
    int WroteSound;              // a sound register was written in this run
    int32_t SliceLeft;           // instructions left in this frame
    int32_t Countdown;           // instructions left in this run of the CPU
    int Returned;                // the routine's final RTS was taken
    int32_t ReturnCountdown;     // Countdown when it was
    int Stopped;                 // NsfRunning or why the song stopped
    // Song selection.
    int CurrentSong; // 0-based
    int StartSong;
    int StartDelay;
    uint8_t PreviousButtons;
    // MMC5 multiplier operands.
    uint8_t Multiplicand, Multiplier;
    // The text screen as last drawn, one line per entry ("" = no line).
    char Screen[NsfScreenLines][64];
};

extern NsfState Nsf;

int NsfLoadRom(const char* path);
void NsfUnloadRom();
void NsfRunFrame();
void NsfMixSound(int32_t* buffer, int count);
void NsfReset();
// The CPU address space without side effects (register windows read as 0).
uint8_t NsfPeekByte(uint16_t address);

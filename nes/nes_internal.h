// The NES / Famicom machine between its files: the machine record, and the entry points each
// part (machine, PPU, boards, disk system, pads) offers the others. Sound is the shared
// 17-channel unit of apu/apu.h. The shell never includes this header; it sees nes/nes.h.
#pragma once

#include <cstdint>
#include <string>

#include "shell/shell.h"

// PendingInterrupts bits.
enum : uint8_t { NesIrqLine = 0x01, NesNmiLine = 0x02, NesFrameIrqLine = 0x04 };

// Mirroring kinds for NesSetMirroring.
enum : uint8_t {
    NesMirrorVertical = 0,   // A B A B
    NesMirrorHorizontal = 1, // A A B B
    NesMirrorSingleA = 2,    // A A A A
    NesMirrorSingleB = 3,    // B B B B
    NesMirrorFourScreen = 4  // A B C D
};

// CPU cycles per scan line in 16.16: the NTSC line of 341 PPU dots at three a CPU cycle,
// 341 / 3 = 113.667 rounded to the nearest 1/65536 (a frame of 262 lines is 29,780.67 cycles).
constexpr uint32_t NesCyclesPerLine = 0x71AAAB;

struct NesMachineState {
    // CPU registers.
    uint16_t PC;
    uint8_t A, X, Y, S, P;
    int32_t CycleBudget;       // cycles left in the current scan line
    uint32_t CyclesPerLine;    // 16.16: NesCyclesPerLine
    uint32_t LineFraction;     // 16-bit fraction carried from line to line
    uint8_t PendingInterrupts; // NesIrqLine | NesNmiLine | NesFrameIrqLine
    uint8_t DeferActive;
    int32_t DeferredCycles;
    int32_t ScanLine; // 0-261

    uint8_t CpuMemoryImage[0xE000]; // RAM x4 at 0000-1FFF, battery / work RAM at 6000-7FFF
    // Pre-offset pages: the byte of CPU address a is PrgPageTable[a >> 13][a]. Stored as
    // integers so that a page pointer minus its base is defined arithmetic; see NesPrgByte.
    uintptr_t PrgPageTable[8];
    // Pre-offset PPU pages: 0-7 the 1 KB pattern pages, 8-11 the four nametables; the byte
    // of PPU address a (below 0x3000) is at PpuPageTable[(a >> 10) & 15] + a.
    uintptr_t PpuPageTable[12];
    uint8_t* PpuMemory; // 16 KB: pattern RAM, nametable RAM (2000-2FFF), palette (3F00)

    uint8_t ChrRomPresent;
    uint8_t ChrWritable;
    uint8_t SramWritesToMapper;
    uint8_t FrameIrqEnabled;
    uint8_t MirroringHorizontal;
    uint8_t FourScreen; // header flag; boards that honour it apply it in their reset
    uint8_t IsDiskSystem;
    uint8_t VsSystem;
    int MapperNumber;

    // The image (allocated by the loader, freed by UnloadRom).
    uint8_t* PrgRom;
    uint32_t PrgRomSize; // bytes, a whole number of 16 KB banks (the disk system: 8 KB BIOS)
    uint8_t* ChrRom;     // null without pattern ROM
    uint32_t ChrRomSize;

    // Board hook slots (defaults installed by NesMapperSetup).
    void (*MapperWrite)(uint16_t address, uint8_t value);
    uint8_t (*MapperRead)(uint16_t address);
    int (*MapperLineHook)(int line);
    // After every instruction with its cost (null: the board counts no cycles). It must not
    // read the CPU registers, which are held elsewhere while the CPU runs.
    int (*MapperCycleHook)(int cycles);
    void (*MapperReset)();
    // PPU hooks of the boards that need them (null otherwise): the pattern-latch hook of
    // mappers 9 and 10 (tiles FD/FE and $2007 accesses below 2000, with the pattern address),
    // and mapper 5's hooks before a line's background and before its sprites.
    void (*PpuLatchHook)(uint16_t address);
    void (*PpuBackgroundHook)(int line);
    void (*PpuSpriteHook)(int line);

    int Loaded;
};

extern NesMachineState NesMachine;

// The byte of CPU address a through the page table (fetches, ROM and RAM reads).
inline uint8_t NesPrgByte(uint16_t a) {
    return *reinterpret_cast<const uint8_t*>(NesMachine.PrgPageTable[a >> 13] + a);
}
inline uint8_t* NesPpuByte(uint16_t a) {
    return reinterpret_cast<uint8_t*>(NesMachine.PpuPageTable[(a >> 10) & 15] + a);
}

// ---------------------------------------------------------------- machine (nes_machine.cpp)
uint8_t NesReadByte(uint16_t address);
void NesWriteByte(uint16_t address, uint8_t value);
int NesLineStep(); // returns frame_done
void NesServiceInterrupt();
void NesPowerOn();

// ---------------------------------------------------------------- PPU (nes_ppu.cpp)
// The register record NesPpu (PpuCtrl, PpuMask, PpuStatus, scroll state, Oam).
#include "nes/nes_ppu.h"

void NesPpuPowerOn();
uint8_t NesPpuReadRegister(int reg); // reg = address & 7
void NesPpuWriteRegister(int reg, uint8_t value);
void NesPpuSpriteDma(uint8_t value); // the 4014 write
void NesPpuRenderLine(int line);     // lines 8-231 of a drawn frame
void NesPpuSpriteZeroOnly(int line); // lines 8-231 of a frame that is not drawn
// The PPU's part of a new line (NesLineStep steps 3 and 6): advances the scroll line counter,
// reloads the vertical scroll at line 0, clears status bits 7 and 6 at line 8, sets bit 7 and
// clears bit 6 at line 243. Returns 1 when the NMI is to be raised (line 243, $2000 bit 7).
int NesPpuNewLine(int line);
// The 64-entry master palette (standard or VS System) declared with SetHostColour.
void NesPpuDeclareColours(int vsSystem);
// Reads without side effects (the runner's peek).
uint8_t NesPpuPeekRegister(int reg);

// ---------------------------------------------------------------- boards (nes_mapper.cpp)
// Masks and sizes computed by NesMapperSetup from the image.
struct NesBankMasks {
    int PrgBanks16, ChrBanks8;
    uint16_t PrgMask8, PrgMask16, PrgMask32;
    uint16_t ChrMask1, ChrMask2, ChrMask4, ChrMask8;
    int MapperIrqEnabled;
    uint16_t MapperIrqCounter;
};
extern NesBankMasks NesBanks;
// 0, or -1 when the number is not in the catalogue (or the image has no whole 16 KB program
// bank). Installs the board's hooks; MapperCycleHook stays null unless the board counts CPU
// cycles, so the CPU makes no call per instruction for the others.
int NesMapperSetup(int number);
void NesResetBanks();
// Bank switches. A bank number is in units of the switch's size; one past the image (the masks
// round the bank count up to a power of two) mirrors into it from its start. The pattern
// switches act only on pattern ROM.
void NesSetPrg8k(int page, int bank);  // page 3-7: 6000, 8000, A000, C000, E000
void NesSetPrg16k(int slot, int bank); // slot 0: 8000, 1: C000
void NesSetPrg32k(int bank);
void NesSetChr1k(int page, int bank); // page 0-7
void NesSetChr2k(int slot, int bank); // slot 0-3: pattern pages 2 * slot and 2 * slot + 1
void NesSetChr4k(int slot, int bank); // slot 0: 0000-0FFF, 1: 1000-1FFF
void NesSetChr8k(int bank);
void NesSetNametable(int k, int physical);
void NesSetMirroring(int kind);
// A board's write hook and, when given, its reset (otherwise the default reset stays).
void NesInstallBoard(void (*write)(uint16_t address, uint8_t value), void (*reset)());
// Pattern page 0-7 onto 1 KB bank (bank & 7) of the 8 KB pattern RAM in PpuMemory.
void NesSetChrRam1k(int page, int bank);
// Pattern page 0-7 onto nametable RAM page (physical & 3).
void NesSetChrNametable(int page, int physical);
// Nametable k (0-3) onto a 1 KB page of pattern ROM (no effect without pattern ROM). The PPU
// drops writes to a nametable whose bit is set in NesNametableRom (ROM is never written).
void NesSetNametableChr(int k, int bank);
extern uint8_t NesNametableRom;
// CPU page 3 (6000-7FFF) back onto the battery / work RAM.
void NesSetPrgRam6000();
// The board's acknowledge: withdraws its IRQ if the CPU has not taken it yet (a board's IRQ
// stays raised until the program acknowledges it, not until the CPU takes it).
void NesLowerIrq();
// A board's own battery memory besides 6000-7FFF (mapper 19's 128 bytes, kept as ".nmc" when
// the image has no battery flag): set by NesMapperSetup, null / 0 for every other board. The
// cartridge loader fills it from the file after NesMapperSetup and writes it back at unload;
// board resets never clear it.
extern uint8_t* NesBoardBattery;
extern uint32_t NesBoardBatterySize;

// ---------------------------------------------------------------- pads (nes_input.cpp)
struct NesPadState {
    uint16_t NesPadWord;          // last poll: low byte player 1, high byte player 2
    uint8_t Pad1Bits, Pad2Bits;   // A B Select Start Up Down Left Right from bit 0
    uint8_t Pad1Index, Pad2Index; // bits already shifted out (0-8)
    uint8_t StrobeValue;          // last value written to 4016
    uint8_t TurboCounter;         // advanced by every poll; auto-fire is on in phases 2 and 3
    uint8_t VsCoinBits;           // VS System coin and service inputs, ORed into 4016 reads
};
extern NesPadState NesPads;
void NesPadsReset();
uint16_t NesPollPads();       // the host's buttons as the pad word
void NesPadPoll();            // line 243: latches NesPollPads() into the two pads
uint8_t NesPadRead(int port); // 4016 / 4017
uint8_t NesPadPeek(int port); // the same without moving the shift
void NesPadWrite4016(uint8_t value);

// ---------------------------------------------------------------- cartridge (nes_cart.cpp)
// Reads the image's header, trainer and ROM into NesMachine (PrgRom, ChrRom, MapperNumber,
// mirroring, VsSystem) and works out the battery file. 0, or -1 with *why filled and nothing
// left allocated.
int NesLoadCartridge(const char* path, std::string* why);
// After NesMapperSetup: fills the battery memory from its file (a missing file is no error).
void NesLoadBattery();
// At unload: writes the battery memory through a temporary file and a rename, unless the
// existing file could not be read.
void NesSaveBattery();
void NesFreeCartridge();
const std::string& NesBatteryPath(); // empty without a battery

// ---------------------------------------------------------------- machine driver (nes_machine.cpp)
int NesLoadRom(const char* path);
void NesUnloadRom();
void NesRunFrame();
void NesMixSound(int32_t* buffer, int count);
void NesReset();
uint8_t NesPeekByte(uint16_t address); // no side effects

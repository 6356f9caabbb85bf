// The Game Boy, Super Game Boy and Game Boy Color machine: shared state records and the entry
// points between its files (machine, CPU, cartridges, LCD, sound, Super Game Boy, states).
#pragma once

#include <cstdint>
#include <string>

#include "shell/shell.h"

// ---------------------------------------------------------------- I/O register addresses

enum : uint16_t {
    RegP1 = 0xFF00, RegSB = 0xFF01, RegSC = 0xFF02, RegDIV = 0xFF04, RegTIMA = 0xFF05,
    RegTMA = 0xFF06, RegTAC = 0xFF07, RegIF = 0xFF0F, RegNR10 = 0xFF10, RegNR52 = 0xFF26,
    RegWave = 0xFF30, RegLCDC = 0xFF40, RegSTAT = 0xFF41, RegSCY = 0xFF42, RegSCX = 0xFF43,
    RegLY = 0xFF44, RegLYC = 0xFF45, RegDMA = 0xFF46, RegBGP = 0xFF47, RegOBP0 = 0xFF48,
    RegOBP1 = 0xFF49, RegWY = 0xFF4A, RegWX = 0xFF4B, RegKEY1 = 0xFF4D, RegVBK = 0xFF4F,
    RegHDMA1 = 0xFF51, RegHDMA2 = 0xFF52, RegHDMA3 = 0xFF53, RegHDMA4 = 0xFF54, RegHDMA5 = 0xFF55,
    RegRP = 0xFF56, RegBCPS = 0xFF68, RegBCPD = 0xFF69, RegOCPS = 0xFF6A, RegOCPD = 0xFF6B,
    RegSVBK = 0xFF70, RegIE = 0xFFFF
};

// HardwareMode bits.
enum : uint8_t { GbModeSgb = 0x01, GbModeColor = 0x02, GbModeBorderOnly = 0x80 };

// ---------------------------------------------------------------- machine

struct GbMachineState {
    uint8_t FlatMemory[0x10000];  // ROM bank 0, fallback areas, OAM, I/O, HRAM, IE
    uint8_t* PageTable[16];       // one 4 KB page per entry, for addresses below FE00
    uint8_t Vram[0x4000];         // two 8 KB banks
    uint8_t Wram[0x8000];         // eight 4 KB banks
    uint8_t VramBankMask;
    uint8_t WramBankMask;
    uint8_t VramBank;
    uint8_t WramBank;

    // Decoded copies for the renderer.
    uint8_t BgpShade[4];
    uint8_t Obp0Shade[4];
    uint8_t Obp1Shade[4];
    uint16_t TileDataBase;  // 0x8000 or 0x8800 (tile number XOR 0x80)
    uint16_t BgMapBase;     // 0x9800 or 0x9C00
    uint16_t WindowMapBase; // 0x9800 or 0x9C00
    uint8_t StatIrqEnable;
    uint8_t LinePhase;       // 0, 1, 2 within a visible line; 0xFF opens line 0
    uint8_t WindowLine;      // 144 = no window on this line
    uint8_t WindowLineNext;  // the successor counter

    uint32_t TimerFraction;  // 16.16
    uint32_t DividerFraction;
    uint32_t TimerRate;
    uint32_t DividerRate;
    uint32_t PhaseCycles[4]; // mode 2, mode 3, mode 0, whole line

    uint32_t JoypadState;    // one byte per player, 0 = pressed
    uint8_t PrevJoypadBits;  // P1 low nibble at the previous step (joypad interrupt)
    uint8_t TurboCounter;    // two-bit frame counter of the turbo buttons
    uint8_t HardwareMode;
    uint8_t CartCaps;
    uint32_t SerialCountdown;

    // H-blank DMA.
    uint8_t HdmaArmed;
    uint16_t HdmaSource;
    uint16_t HdmaDest;
    int32_t HdmaRemaining;

    uint8_t BgPaletteMemory[64];
    uint8_t ObjPaletteMemory[64];

    uint32_t FrameCycles;    // CPU cycles run so far in this frame (sound streams)
    int Loaded;
};

// ---------------------------------------------------------------- CPU

struct GbCpuState {
    uint8_t F; // internal layout: Z bit 6, H bit 4, N bit 1, C bit 0
    uint8_t A;
    uint16_t BC, DE, HL, PC, SP;
    uint8_t Status; // bit 0 IME, bit 5 forced interrupt check, bit 7 HALT
    uint8_t SpeedArmed;
    int32_t Budget;
    int32_t SavedBudget;
};

enum : uint8_t { CpuIme = 0x01, CpuForcedCheck = 0x20, CpuHalt = 0x80 };

// ---------------------------------------------------------------- Super Game Boy

struct GbSgbState {
    // Buffers exist only for a Super Game Boy capable cartridge (null otherwise).
    uint8_t* PacketBuffer;    // 128
    uint8_t* Tiles;           // 32768
    uint8_t* BorderMap;       // 2176
    uint8_t* PaletteStore;    // 4096
    uint8_t* AttrFiles;       // 4096
    uint8_t* AttrMap;         // 360: 20 x 18 cells, palette x 4
    uint8_t* ColorMemory;     // 256
    uint8_t CurrentPlayer;
    uint8_t PlayerMask;
    uint8_t LastP1Write;
    uint8_t BitMask;
    uint8_t ByteIndex;
    uint8_t PacketOffset;
    uint8_t BytesExpected;
    uint8_t PendingCommand;
    uint8_t MaskMode;
    uint8_t MaskTimer;
    uint8_t BorderParts;
    uint8_t BorderTimer;
    uint8_t BorderShown;
};

extern GbMachineState GbMachine;
extern GbCpuState GbCpu;
extern GbSgbState GbSgb;

// ---------------------------------------------------------------- entry points

// Driver slots.
int GbLoadRom(const char* path);
void GbUnloadRom();
void GbRunFrame();
void GbMixSound(int32_t* buffer, int count);

// Machine (gb_machine.cpp).
uint8_t GbReadByte(uint16_t address);
void GbWriteByte(uint16_t address, uint8_t value);
void GbWriteIo(uint16_t address, uint8_t value);
int GbLineStep();
void GbDispatchInterrupt();
void GbReset(int keepMode);
void GbRebuildPages(); // page pointers from the bank registers (after a state load)

// CPU (gb_cpu.cpp).
uint16_t GbCpuRun();
void GbCpuReset(uint8_t a);
uint8_t GbFlagsToArchitectural(uint8_t internal);
uint8_t GbFlagsFromArchitectural(uint8_t architectural);

// LCD (gb_lcd.cpp): renders and converts line `line` with window line `windowLine`.
void GbRenderLine(int line, int windowLine);

// Sound (gb_sound.cpp).
void GbSoundReset();                    // zero every channel (before the reset register writes)
void GbSoundWrite(int reg, uint8_t value); // reg 0x00-0x2F for FF10-FF3F
void GbSoundFrame();                    // once a frame at LY 153

// Input (gb_input.cpp): polls the host and forms JoypadState for all four players.
void GbReadInput();

// Super Game Boy (gb_sgb.cpp).
void SgbP1Write(uint8_t previous, uint8_t value); // every P1 write in Super Game Boy mode
void SgbFrameTick();                             // at LY 0
void SgbDrawBorder();

// Cartridge (gb_cart.cpp).
void GbClockTick();

// Save states (gb_state.cpp): slot 0-9; 0 on success, 1 when refused. GbSlotLabels fills the
// ten slot menu labels.
int GbSaveState(int slot);
int GbLoadState(int slot);
void GbSlotLabels();
// The same on a named file (the runner's --save-state and --load-state); 0 on success.
int GbSaveStateFile(const std::string& path);
int GbLoadStateFile(const std::string& path);
// The state file of slot 0-9 for the loaded image.
std::string GbStatePath(int slot);

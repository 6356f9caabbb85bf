// The Game Boy, Super Game Boy and Game Boy Color machine between its files: shared state
// records and the entry points each part (machine, CPU, cartridges, LCD, sound, Super Game Boy,
// states) offers the others. The shell never includes this header; it sees gameboy/gameboy.h.
#pragma once

#include <cstdint>
#include <string>

#include "shell/shell.h"

// ---------------------------------------------------------------- I/O register addresses

enum : uint16_t {
    GbRegP1 = 0xFF00,
    GbRegSB = 0xFF01,
    GbRegSC = 0xFF02,
    GbRegDIV = 0xFF04,
    GbRegTIMA = 0xFF05,
    GbRegTMA = 0xFF06,
    GbRegTAC = 0xFF07,
    GbRegIF = 0xFF0F,
    GbRegNR10 = 0xFF10,
    GbRegNR52 = 0xFF26,
    GbRegWave = 0xFF30,
    GbRegLCDC = 0xFF40,
    GbRegSTAT = 0xFF41,
    GbRegSCY = 0xFF42,
    GbRegSCX = 0xFF43,
    GbRegLY = 0xFF44,
    GbRegLYC = 0xFF45,
    GbRegDMA = 0xFF46,
    GbRegBGP = 0xFF47,
    GbRegOBP0 = 0xFF48,
    GbRegOBP1 = 0xFF49,
    GbRegWY = 0xFF4A,
    GbRegWX = 0xFF4B,
    GbRegKEY1 = 0xFF4D,
    GbRegVBK = 0xFF4F,
    GbRegHDMA1 = 0xFF51,
    GbRegHDMA2 = 0xFF52,
    GbRegHDMA3 = 0xFF53,
    GbRegHDMA4 = 0xFF54,
    GbRegHDMA5 = 0xFF55,
    GbRegRP = 0xFF56,
    GbRegBCPS = 0xFF68,
    GbRegBCPD = 0xFF69,
    GbRegOCPS = 0xFF6A,
    GbRegOCPD = 0xFF6B,
    GbRegSVBK = 0xFF70,
    GbRegIE = 0xFFFF
};

// HardwareMode bits.
enum : uint8_t { GbModeSgb = 0x01, GbModeColor = 0x02, GbModeBorderOnly = 0x80 };

// ---------------------------------------------------------------- machine

struct GbMachineState {
    uint8_t FlatMemory[0x10000]; // ROM bank 0, fallback areas, OAM, I/O, HRAM, IE
    uint8_t* PageTable[16];      // one 4 KB page per entry, for addresses below FE00
    uint8_t Vram[0x4000];        // two 8 KB banks
    uint8_t Wram[0x8000];        // eight 4 KB banks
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
    uint8_t LinePhase;      // 0, 1, 2 within a visible line; 0xFF opens line 0
    uint8_t WindowLine;     // 144 = no window on this line
    uint8_t WindowLineNext; // the window's line counter; 144 or more: LY = WY not yet seen this frame

    uint32_t TimerFraction; // 16.16
    uint32_t DividerFraction;
    uint32_t TimerRate;
    uint32_t DividerRate;
    uint32_t PhaseCycles[4]; // mode 2, mode 3, mode 0, whole line

    uint32_t JoypadState;   // one byte per player, 0 = pressed
    uint8_t PrevJoypadBits; // P1 low nibble at the previous step (joypad interrupt)
    uint8_t TurboCounter;   // two-bit frame counter of the turbo buttons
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

    // CPU cycles run since this RunFrame began (70224 a frame, 140448 at double speed); exact
    // whenever GbSoundWrite or GbSoundFrame is called. CycleMark is the CPU budget at the
    // last count (see GbSyncCycles).
    uint32_t FrameCycles;
    int32_t CycleMark;
    uint8_t P1Written; // the last value written to P1 (select bits 4-5)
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

enum : uint8_t { GbCpuIme = 0x01, GbCpuForcedCheck = 0x20, GbCpuHalt = 0x80 };

// Internal flag bits (the host's arithmetic flag positions).
enum : uint8_t { GbFlagZ = 0x40, GbFlagH = 0x10, GbFlagN = 0x02, GbFlagC = 0x01 };

// ---------------------------------------------------------------- cartridge

struct GbClockTime {
    uint16_t Year;
    uint8_t Month; // 1-12
    uint8_t Day;   // day of the month
    uint8_t Hour, Minute, Second;
};

// Bank-controller kinds (header byte 0x147 decoded).
enum : uint8_t {
    GbMbcKindMbc1 = 0,
    GbMbcKindMbc2 = 1,
    GbMbcKindMbc3 = 2,
    GbMbcKindNone = 3,
    GbMbcKindMbc5 = 4,
    GbMbcKindCamera = 5,
    GbMbcKindHuc1 = 6,
    GbMbcKindHuc3 = 7,
    GbMbcKindMmm01 = 8,
    GbMbcKindTama5 = 9,
    GbMbcKindMbc1Multi = 10
};

// The cartridge: bank registers and controller state first (a save state records these and
// rebuilds the pages with GbRebuildPages), then what the load derives from the image.
struct GbCartState {
    uint8_t CartType; // header byte 0x147 (of the menu bank on MMM01)
    uint8_t MbcKind;
    uint16_t CurrentRomBank; // bank at 4000-7FFF
    uint16_t LowRomBank;     // bank at 0000-3FFF (MMM01, multi-game MBC1)
    uint8_t CurrentRamBank;
    uint8_t RamEnable; // last value written to 0000-1FFF
    uint8_t RamFlat;   // camera: A000-BFFF shows the flat array
    uint8_t BankLow;   // MBC1 low register; MBC5 bank bits 0-7
    uint8_t BankHigh;  // MBC1 high register; MBC5 bank bit 8
    uint8_t Mbc1Mode;
    uint8_t Rumble;      // MBC5 rumble bit (value AND 8)
    uint8_t LatchLast;   // MBC3: last value written to 6000-7FFF
    uint8_t ClockSelect; // MBC3: 0xFF = RAM at A000, else clock register 0-4
    uint8_t Latched[8];  // MBC3: seconds, minutes, hours, day of month, 0
    uint8_t Huc3Select;
    uint8_t Huc3Response;
    uint8_t Huc3Address;
    uint8_t Huc3Memory[256]; // one nibble per byte
    uint32_t Huc3Clock;      // minutes of the day in bits 0-11, days in bits 12-19
    uint8_t Tama5Register;
    uint8_t Tama5Data;
    uint8_t Tama5Address;
    uint8_t Tama5Output;
    uint8_t Tama5RomLow, Tama5RomHigh;
    uint8_t Tama5Buffer[256]; // 32 bytes used; its own ".sav"
    uint8_t MmmLocked;
    uint8_t MmmMask;
    uint8_t MmmMbc2Like;
    uint16_t MmmBase;
    GbClockTime GameClock;
    uint8_t ClockFrames; // frames toward the next second
    uint16_t DayCounter;

    // Derived from the image at load (not part of a state).
    uint8_t* RomBanks[512]; // 16 KB each; bank 0 is FlatMemory
    int RomBankCount;
    uint16_t RomBankMask;   // 0: no ROM bank switching
    uint8_t* RamBanks[256]; // 8 KB each
    int RamBankCount;
    uint8_t RamBankMask; // 0: no RAM bank switching
    uint8_t HasBattery;
    uint8_t HasClock;
    uint8_t HasRumble;
    uint8_t RegisterShown; // pages A-B show a controller register instead of RAM
};

extern GbCartState GbCart;
// The write handler of the current bank controller (0000-7FFF).
extern void (*GbMbcWrite)(uint16_t address, uint8_t value);

// ---------------------------------------------------------------- Super Game Boy

struct GbSgbState {
    // Buffers exist only for a Super Game Boy capable cartridge (null otherwise).
    uint8_t* PacketBuffer; // 128
    uint8_t* Tiles;        // 32768
    uint8_t* BorderMap;    // 2176
    uint8_t* PaletteStore; // 4096
    uint8_t* AttrFiles;    // 4096
    uint8_t* AttrMap;      // 360: 20 x 18 cells, palette x 4
    uint8_t* ColorMemory;  // 256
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
// A CPU-side read: one page-table load below FE00, the flat array above.
inline uint8_t GbReadFast(uint16_t address) {
    const unsigned a = address;
    return a < 0xFE00 ? GbMachine.PageTable[a >> 12][a & 0xFFF] : GbMachine.FlatMemory[a];
}
uint8_t GbReadByte(uint16_t address);
void GbWriteByte(uint16_t address, uint8_t value);
void GbWriteIo(uint16_t address, uint8_t value);
int GbLineStep();
void GbDispatchInterrupt();
void GbReset(int keepMode);
void GbRebuildPages();    // page pointers from the bank registers (after a state load)
void GbSetResetColours(); // the host colours a reset declares

// CPU (gb_cpu.cpp).
// Adds the cycles run since the last count to FrameCycles.
inline void GbSyncCycles() {
    GbMachine.FrameCycles += uint32_t(GbMachine.CycleMark - GbCpu.Budget);
    GbMachine.CycleMark = GbCpu.Budget;
}
// Makes the interrupt dispatcher run right after the current instruction.
void GbForceInterruptCheck();
uint16_t GbCpuRun();
// Runs one instruction outside the frame loop (tests, tools); returns the cycles it charged.
int GbCpuStep();
void GbCpuReset(uint8_t a);
uint8_t GbFlagsToArchitectural(uint8_t internal);
uint8_t GbFlagsFromArchitectural(uint8_t architectural);

// LCD (gb_lcd.cpp): renders and converts line `line` with window line `windowLine`.
void GbRenderLine(int line, int windowLine);
// Converts the picture as last rendered (and the border, once shown) into the locked surface.
void GbRedraw();

// Sound (gb_sound.cpp).
void GbSoundReset();                       // zero every channel (before the reset register writes)
void GbSoundWrite(int reg, uint8_t value); // reg 0x00-0x2F for FF10-FF3F
void GbSoundFrame();                       // once a frame at LY 153

// Input (gb_input.cpp): polls the host and forms JoypadState for all four players.
void GbReadInput();

// Super Game Boy (gb_sgb.cpp).
void SgbP1Write(uint8_t previous, uint8_t value); // every P1 write in Super Game Boy mode
void SgbReset();                                  // receiver, players and mask afresh
void SgbFrameTick();                              // at LY 0
void SgbDrawBorder();

// Cartridge (gb_cart.cpp, gb_mbc.cpp). GbLoadRom prints its reason for a refusal on stderr.
void GbClockTick();
void GbCartReset();                                   // controller registers to their power-on values
void GbMapCartPages();                                // pages 0-7 and A-B from the bank registers
void GbCartRamWrite(uint16_t address, uint8_t value); // A000-BFFF
// The battery (".sav") and clock (".clk") paths of an image.
std::string GbSavePath(const std::string& romPath, const char* extension);
// ".clk" text: reads both lines into *game (with the time elapsed since RealTime added) and
// *days; returns 0 when both lines were present and in range, else 1 (nothing changed).
int GbParseClockText(const std::string& text, const GbClockTime& now, GbClockTime* game, uint16_t* days);
std::string GbClockText(const GbClockTime& real, const GbClockTime& game);
void GbClockAdvanceDay(GbClockTime* t); // one day forward across month and year ends

// Save states (gb_state.cpp) on a named file: 0 on success; a refused load says why and changes
// nothing.
int GbSaveStateFile(const std::string& path);
int GbLoadStateFile(const std::string& path);
// The state file of slot 0-9 for the loaded image.
std::string GbStatePath(int slot);

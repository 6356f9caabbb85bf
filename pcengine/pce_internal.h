// The PC Engine machine between its files: the machine record (CPU registers, bank space,
// timer, interrupt controller, joypad port, HuCard), and the entry points the machine, the
// HuC6280 core, the HuCard loader and the pads offer each other and the video and sound files.
// The shell never includes this header; it sees pcengine/pce.h.
#pragma once

#include <cstdint>

#include "shell/shell.h"

// HuCardFlags bits.
enum : uint8_t { PceSplitMapping = 0x01, PceBitReversed = 0x02 };

// Processor status bits.
enum : uint8_t {
    PceFlagC = 0x01,
    PceFlagZ = 0x02,
    PceFlagI = 0x04,
    PceFlagD = 0x08,
    PceFlagB = 0x10,
    PceFlagT = 0x20,
    PceFlagV = 0x40,
    PceFlagN = 0x80
};

// Interrupt vectors (CPU addresses on page 7).
enum : uint16_t {
    PceVectorBrk = 0xFFF6,
    PceVectorVdc = 0xFFF8,
    PceVectorTimer = 0xFFFA,
    PceVectorReset = 0xFFFE
};

constexpr int PceBankSize = 0x2000;

struct PceMachineState {
    // CPU registers.
    uint16_t PC;
    uint8_t A, X, Y, S, P;
    uint8_t Mpr[8];

    // Line timing.
    int32_t LineCycles;   // 455
    int32_t CyclesLeft;   // counts down within the line
    int32_t ResumeCycles; // the line's rest while the early interrupt check runs
    uint8_t ResumePending;
    int32_t CurrentLine;   // 0 .. LinesPerFrame - 1
    int32_t LinesPerFrame; // 262 after reset; the VDC's timing registers change it

    // Bank space. BankTable is what a bank reads; BankWriteTable is where a write lands: the
    // same block for RAM and backup RAM, ScratchBlock for ROM and the unmapped banks, so a
    // stray write never alters the image or what unmapped banks read.
    uint8_t* BankTable[256];
    uint8_t* BankWriteTable[256];
    uint8_t* PageTable[8];      // read block of each 8 KB page (from Mpr)
    uint8_t* WritePageTable[8]; // write block of each page
    uint8_t* ZeroPage;          // zero page (256 bytes) then the stack: RAM block F8
    uint8_t* IoBlock;           // marks the I/O page; 8 KB of 0xFF
    uint8_t* UnmappedBlock;     // banks FC-FE; 8 KB of 0xFF
    uint8_t* ScratchBlock;      // target of writes to read-only banks; never read
    uint8_t* Ram;               // 32 KB: banks F8-FB
    uint8_t* BackupRam;         // 8 KB: bank F7

    // Timer.
    uint8_t TimerReload;  // 7 bits
    uint8_t TimerControl; // bit 0: running
    uint8_t TimerCounter;
    int32_t TimerPrescaler;

    // Interrupt controller.
    uint8_t IrqDisable; // 1402: bit 1 masks the VDC, bit 2 the timer
    uint8_t IrqStatus;  // 1403: bit 1 VDC interrupt taken, bit 2 timer fired
    uint8_t PendingIrq; // bit 2: timer interrupt pending
    uint8_t VdcEvents;  // low nibble new VDC events, high nibble the same events already shown

    // Joypad port.
    uint8_t PadState[5]; // active high: I, II, Select, Run, Up, Right, Down, Left
    uint8_t PadIndex;
    uint8_t PadLatch;
    uint8_t TurboCounter;

    // HuCard.
    uint8_t* HuCardImage;
    int32_t HuCardBankCount;
    uint8_t HuCardFlags;

    int Loaded;
};

extern PceMachineState PceMachine;

// ---------------------------------------------------------------- machine (pce_machine.cpp)

// Points page 0-7 at the blocks of a bank (reset and TAM).
inline void PceMapPage(int page, uint8_t bank) {
    PceMachine.PageTable[page] = PceMachine.BankTable[bank];
    PceMachine.WritePageTable[page] = PceMachine.BankWriteTable[bank];
}
uint8_t PceReadIo(uint16_t address); // address & 0x1FFF
void PceWriteIo(uint16_t address, uint8_t value);
void PceCardMapperWrite(uint16_t address); // pce_card.cpp

// A CPU read: one page-table look-up; the I/O page goes to the I/O dispatch.
inline uint8_t PceRead(uint16_t address) {
    const uint8_t* block = PceMachine.PageTable[address >> 13];
    if (block == PceMachine.IoBlock) return PceReadIo(address & 0x1FFF);
    return block[address & 0x1FFF];
}
// A CPU write: the 320-bank mapper sees it first; read-only blocks take it in ScratchBlock.
inline void PceWrite(uint16_t address, uint8_t value) {
    if ((address & 0x1FFC) == 0x1FF0 && PceMachine.HuCardBankCount == 320) PceCardMapperWrite(address);
    uint8_t* block = PceMachine.WritePageTable[address >> 13];
    if (block == PceMachine.IoBlock)
        PceWriteIo(address & 0x1FFF, value);
    else
        block[address & 0x1FFF] = value;
}
uint8_t PcePeekByte(uint16_t address); // no side effects (the runner's peek)
void PceReset();                       // machine then CPU reset
int PceLineStep();                     // 1 when a frame is complete
void PceCheckInterrupts();
void PceRunFrame();

// ---------------------------------------------------------------- HuC6280 (pce_cpu.cpp)

void PceCpuReset();
// Executes one instruction (SET is an instruction of its own: it sets T for the next one).
void PceCpuStep();
// Executes instructions until CyclesLeft drops below 1.
void PceCpuRun();
// Enters an interrupt through a vector: 7 cycles, pushes PC and P, sets I, clears D and T.
void PceCpuInterrupt(uint16_t vector);

// ---------------------------------------------------------------- HuCards (pce_card.cpp)

int PceLoadRom(const char* path);
void PceUnloadRom();
// PceCardMapperWrite (above), the 320-bank mapper: a write whose low 13 bits are 1FF0-1FF3
// selects the window of banks 40-7F.
// Fills BankTable entries 00-F6 from the image and HuCardFlags by the mirroring rule.
void PceCardMapBanks();
// The flags of an image in the table of special images (by CRC-32), or 0.
uint8_t PceSpecialImageFlags(uint32_t crc);

// ---------------------------------------------------------------- pads (pce_input.cpp)

void PcePollPads();
uint8_t PceReadPad();
void PceWritePad(uint8_t value);

// The PC Engine machine: the I/O page dispatch, the timer, the interrupt controller, the line
// step and the frame loop, the machine reset, and the machine record the shell reaches it by.
#include <cstdint>
#include <cstring>
#include <string>

#include "pcengine/pce.h"
#include "pcengine/pce_internal.h"
#include "pcengine/pce_psg.h"
#include "pcengine/pce_state.h"
#include "pcengine/pce_video.h"

PceMachineState PceMachine;

namespace {

PceMachineState& M = PceMachine;

uint8_t ReadTimer(uint16_t address) {
    return (address & 1) ? M.TimerControl : M.TimerCounter;
}

void WriteTimer(uint16_t address, uint8_t value) {
    if (address & 1) {
        // Starting the timer reloads the counter; a write while it runs does not.
        if ((value & 1) && !M.TimerControl) M.TimerCounter = M.TimerReload;
        M.TimerControl = value & 1;
    } else {
        M.TimerReload = value & 0x7F;
    }
}

uint8_t ReadIrq(uint16_t address) {
    switch (address & 3) {
    case 2: return M.IrqDisable;
    case 3: {
        // Reading the status acknowledges the timer: its pending interrupt is dropped.
        const uint8_t v = M.IrqStatus;
        M.IrqStatus = 0;
        M.PendingIrq &= 0xF2;
        return v;
    }
    default: return 0xFF;
    }
}

void WriteIrq(uint16_t address, uint8_t value) {
    switch (address & 3) {
    case 2: M.IrqDisable = value; break;
    case 3:
        M.IrqStatus = uint8_t((M.IrqStatus | (value & 0xFC)) & ~0x04);
        M.PendingIrq &= uint8_t(~0x04);
        break;
    default: break;
    }
}

// The timer's share of the line step: one tick per 1024 cycles at most once a line.
void TimerLineStep() {
    M.TimerPrescaler -= M.LineCycles;
    if (M.TimerPrescaler >= 0) return;
    M.TimerPrescaler += 1024;
    if (!M.TimerControl) return;
    M.TimerCounter = uint8_t(M.TimerCounter - 1);
    if (M.TimerCounter >= 128) {
        M.TimerCounter = M.TimerReload;
        M.IrqStatus |= 0x04;
        M.PendingIrq |= 0x04;
    }
}

// The VDC events in the order they are taken: new bit, shown bit, enable test, status bit.
struct VdcEventKind {
    uint8_t NewBit, ShownBit;
    int Register;
    uint16_t EnableBit;
    uint8_t StatusBit;
};
constexpr VdcEventKind VdcEventOrder[4] = {
    {PceEventRaster, 0x10, PceRegCR, 0x04, PceStatusRaster},
    {PceEventVBlank, 0x20, PceRegCR, 0x08, PceStatusVBlank},
    {PceEventSatbDma, 0x40, PceRegDCR, 0x01, PceStatusSatbDma},
    {PceEventVramDma, 0x80, PceRegDCR, 0x02, PceStatusVramDma},
};

} // namespace

uint8_t PceReadIo(uint16_t address) {
    switch (address & 0x1C00) {
    case 0x0000: return PceVdcRead(address & 3);
    case 0x0400: return PceVceRead(address & 7);
    case 0x0800: return PcePsgRead(address & 15);
    case 0x0C00: return ReadTimer(address);
    case 0x1000: return PceReadPad();
    case 0x1400: return ReadIrq(address);
    case 0x1800: return (address & 15) == 3 ? 0 : 0xFF;
    default: return 0xFF;
    }
}

void PceWriteIo(uint16_t address, uint8_t value) {
    switch (address & 0x1C00) {
    case 0x0000: PceVdcWrite(address & 3, value); break;
    case 0x0400: PceVceWrite(address & 7, value); break;
    case 0x0800: PcePsgWrite(address & 15, value); break;
    case 0x0C00: WriteTimer(address, value); break;
    case 0x1000: PceWritePad(value); break;
    case 0x1400: WriteIrq(address, value); break;
    default: break;
    }
}

uint8_t PcePeekByte(uint16_t address) {
    if (!M.Loaded) return 0xFF;
    if ((address >> 9) == 0x10) return M.ZeroPage[address & 0x1FF]; // zero page and stack
    const uint8_t* block = M.PageTable[address >> 13];
    return block == M.IoBlock ? 0xFF : block[address & 0x1FFF];
}

void PceReset() {
    M.TimerPrescaler = 1024;
    M.TimerReload = M.TimerControl = M.TimerCounter = 0;
    M.LineCycles = 455;
    M.CurrentLine = 0;
    M.LinesPerFrame = 262;
    M.IrqDisable = 0;
    M.IrqStatus = 0;
    M.VdcEvents = 0;
    M.PadIndex = 0;
    M.PadLatch = 0;
    PceVideoReset();
    PcePsgReset();
    static constexpr uint8_t ResetBanks[8] = {0xFF, 0xF8, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00};
    for (int page = 7; page >= 0; --page) {
        M.Mpr[page] = ResetBanks[page];
        PceMapPage(page, ResetBanks[page]);
    }
    PceCpuReset();
}

int PceLineStep() {
    M.CurrentLine = (M.CurrentLine + 1) % M.LinesPerFrame;
    PceVdcLineStep(); // display start and end, raster compare, vertical blank (pads polled there)
    PcePsgClock(M.LineCycles);
    TimerLineStep();
    return M.CurrentLine == 0;
}

void PceCheckInterrupts() {
    const bool blocked = M.P & PceFlagI;
    const bool vdcMasked = M.IrqDisable & 0x02;
    for (const VdcEventKind& e : VdcEventOrder) {
        if (!(M.VdcEvents & (e.NewBit | e.ShownBit))) continue;
        if (!(PceVideo.VdcRegisters[e.Register] & e.EnableBit) || vdcMasked || blocked) continue;
        if (!(M.VdcEvents & e.ShownBit)) PceVideo.VdcStatus |= e.StatusBit;
        M.VdcEvents &= uint8_t(~(e.NewBit | e.ShownBit));
        M.IrqStatus |= 0x02;
        PceCpuInterrupt(PceVectorVdc);
        return;
    }
    // No VDC interrupt taken: new events show in the status for a program that polls it.
    for (const VdcEventKind& e : VdcEventOrder)
        if (M.VdcEvents & e.NewBit) {
            M.VdcEvents = uint8_t((M.VdcEvents & ~e.NewBit) | e.ShownBit);
            PceVideo.VdcStatus |= e.StatusBit;
        }
    if ((M.PendingIrq & 0x04) && !(M.IrqDisable & 0x04) && !blocked) {
        M.PendingIrq &= uint8_t(~0x04);
        PceCpuInterrupt(PceVectorTimer);
    }
}

void PceRunFrame() {
    if (!M.Loaded) return;
    int frameDone = 0;
    do {
        PceCpuRun();
        if (M.ResumePending) {
            // The early check after RTI, CLI or PLP: the same line goes on afterwards.
            M.CyclesLeft += M.ResumeCycles;
            M.ResumeCycles = 0;
            M.ResumePending = 0;
        } else {
            frameDone = PceLineStep();
            M.CyclesLeft += M.LineCycles;
        }
        if (M.PendingIrq || M.VdcEvents) PceCheckInterrupts();
    } while (!frameDone);
}

namespace {

int SaveStateFile(const char* path) {
    return PceSaveStateFile(path);
}

int LoadStateFile(const char* path) {
    return PceLoadStateFile(path);
}

int StatePath(int slot, char* buffer, int size) {
    const std::string path = PceStatePath(slot);
    if (size <= 0 || path.size() >= size_t(size)) return 1;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

} // namespace

const MachineRecord PceMachineRecord = {
    SystemPcEngine,
    "PC Engine",
    {PceLoadRom, PceUnloadRom, PceRunFrame, PceMixSound},
    0,
    nullptr, // no reset command
    PcePeekByte,
    SaveStateFile,
    LoadStateFile,
    StatePath,
    nullptr,
    nullptr,
    nullptr,
};

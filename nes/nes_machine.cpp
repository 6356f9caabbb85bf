// The NES machine: the CPU's address decode, the scan-line frame loop with its interrupt timing,
// power-on, and the driver slots the shell calls through NesMachineRecord.
//
// The 6502 of cpu6502/ runs through NesBus: opcode fetches and reads of RAM, battery RAM and
// program ROM are single loads through the pre-offset page table, zero page and stack index the
// RAM directly, and only the register windows go through NesReadByte / NesWriteByte.
#include <cstring>
#include <string>

#include "apu/apu.h"
#include "cpu6502/cpu6502.h"
#include "nes/nes.h"
#include "nes/nes_disk.h"
#include "nes/nes_internal.h"
#include "nes/nes_state.h"

NesMachineState NesMachine;

namespace {

// A RAM write reaches all four copies, so a read of any mirror is a plain index.
inline void WriteRam(uint16_t a, uint8_t v) {
    uint8_t* ram = NesMachine.CpuMemoryImage + (a & 0x7FF);
    ram[0] = v;
    ram[0x800] = v;
    ram[0x1000] = v;
    ram[0x1800] = v;
}

// Counted: the board counts CPU cycles (MapperCycleHook is set); the CPU loop for the other
// boards makes no test per instruction.
template <bool Counted> struct NesBusFor {
    static uint8_t Fetch(uint16_t a) { return NesPrgByte(a); }
    // Folded into each instruction: RAM and ROM reads are one load, the PPU registers (where
    // programs wait for vertical blank) one call.
    __attribute__((always_inline)) static uint8_t Read(uint16_t a) {
        if (a >= 0x6000) return NesPrgByte(a);
        if (a < 0x2000) return NesMachine.CpuMemoryImage[a];
        if (a < 0x4000) return NesPpuReadRegister(a & 7);
        return NesReadByte(a);
    }
    static void Write(uint16_t a, uint8_t v) {
        if (a < 0x2000)
            WriteRam(a, v);
        else
            NesWriteByte(a, v);
    }
    static uint8_t ReadZp(uint8_t a) { return NesMachine.CpuMemoryImage[a]; }
    static void WriteZp(uint8_t a, uint8_t v) { WriteRam(a, v); }
    static uint8_t ReadStack(uint8_t s) { return NesMachine.CpuMemoryImage[0x100 + s]; }
    static void WriteStack(uint8_t s, uint8_t v) { WriteRam(uint16_t(0x100 + s), v); }
    static constexpr bool ChargesCycles = true;
    // The board's cycle counter (it sees no CPU registers); an interrupt it raises is taken
    // after one more instruction.
    static bool InstructionDone(int cycles) {
        if constexpr (Counted)
            return NesMachine.MapperCycleHook(cycles);
        else
            return false;
    }
    static void AfterInstruction(NesMachineState& m, int) {
        m.PendingInterrupts |= NesIrqLine;
        if (!m.DeferActive) {
            m.DeferredCycles = m.CycleBudget - 1;
            m.CycleBudget = 1;
            m.DeferActive = 1;
        }
    }
    // CLI, PLP or RTI cleared I while an interrupt waits: it is taken after the next instruction.
    static void InterruptsUnmasked(NesMachineState& m) {
        if (m.PendingInterrupts && !m.DeferActive) {
            m.DeferredCycles = m.CycleBudget - 1;
            m.CycleBudget = 1;
            m.DeferActive = 1;
        }
    }
};
using NesBus = NesBusFor<false>;

uint8_t ReadIo(uint16_t address) {
    switch (address) {
    case 0x4015: return ApuReadStatus();
    case 0x4016: return NesPadRead(0);
    case 0x4017: return NesPadRead(1);
    default: return ApuReadRegister(address);
    }
}

void WriteIo(uint16_t address, uint8_t value) {
    NesMachineState& m = NesMachine;
    switch (address) {
    case 0x4014: NesPpuSpriteDma(value); break;
    case 0x4016: NesPadWrite4016(value); break;
    case 0x4017:
        ApuWriteRegister(address, value);
        m.FrameIrqEnabled = uint8_t(ApuFrameIrqEnabled());
        // Setting the inhibit bit also withdraws a frame interrupt that is still waiting.
        if (value & 0x40) m.PendingInterrupts &= uint8_t(~NesFrameIrqLine);
        break;
    default: ApuWriteRegister(address, value); break;
    }
}

} // namespace

// ---------------------------------------------------------------- address decode

uint8_t NesReadByte(uint16_t address) {
    NesMachineState& m = NesMachine;
    if (address < 0x2000) return m.CpuMemoryImage[address];
    if (address < 0x4000) return NesPpuReadRegister(address & 7);
    if (address < 0x4018) return ReadIo(address);
    if (address < 0x6000) return m.MapperRead(address);
    return NesPrgByte(address);
}

void NesWriteByte(uint16_t address, uint8_t value) {
    NesMachineState& m = NesMachine;
    if (address < 0x2000) {
        WriteRam(address, value);
    } else if (address < 0x4000) {
        NesPpuWriteRegister(address & 7, value);
    } else if (address < 0x4018) {
        WriteIo(address, value);
    } else if (address < 0x6000) {
        m.MapperWrite(address, value);
    } else if (address < 0x8000) {
        if (m.SramWritesToMapper)
            m.MapperWrite(address, value);
        else
            m.CpuMemoryImage[address] = value;
    } else {
        m.MapperWrite(address, value);
    }
}

// The CPU address space as the runner's --peek sees it: no register is read, so nothing moves.
uint8_t NesPeekByte(uint16_t address) {
    NesMachineState& m = NesMachine;
    if (!m.Loaded) return 0;
    if (address < 0x2000) return m.CpuMemoryImage[address];
    if (address < 0x4000) return NesPpuPeekRegister(address & 7);
    if (address == 0x4016 || address == 0x4017) return NesPadPeek(address & 1);
    if (address == 0x4015) return ApuReadStatus(); // reading it clears nothing
    if (address < 0x4018) return ApuReadRegister(address);
    if (address < 0x6000) return 0xFF; // board registers may move when read
    return NesPrgByte(address);
}

// ---------------------------------------------------------------- interrupts and the frame loop

void NesServiceInterrupt() {
    NesMachineState& m = NesMachine;
    if (m.PendingInterrupts & NesNmiLine) {
        m.PendingInterrupts &= uint8_t(~NesNmiLine);
        Cpu6502Interrupt<NesBus>(m, 0xFFFA);
        return;
    }
    // The board's interrupt and the frame interrupt both wait while I is set.
    if (m.P & Cpu6502I) return;
    if (m.PendingInterrupts & NesIrqLine)
        m.PendingInterrupts &= uint8_t(~NesIrqLine);
    else if (m.PendingInterrupts & NesFrameIrqLine)
        m.PendingInterrupts &= uint8_t(~NesFrameIrqLine);
    else
        return;
    Cpu6502Interrupt<NesBus>(m, 0xFFFE);
}

int NesLineStep() {
    NesMachineState& m = NesMachine;
    if (m.ScanLine >= 8 && m.ScanLine <= 231) {
        if (FrameIsDrawn())
            NesPpuRenderLine(m.ScanLine);
        else
            NesPpuSpriteZeroOnly(m.ScanLine);
    }
    if (++m.ScanLine == 262) m.ScanLine = 0;
    const int nmi = NesPpuNewLine(m.ScanLine);
    if (m.MapperLineHook(m.ScanLine)) m.PendingInterrupts |= NesIrqLine;
    if (m.FrameIrqEnabled && m.ScanLine == 230) m.PendingInterrupts |= NesFrameIrqLine;
    if (m.ScanLine == 243) {
        NesPadPoll();
        if (nmi) m.PendingInterrupts |= NesNmiLine;
        ApuFrameStep();
    }
    return m.ScanLine == 0;
}

void NesRunFrame() {
    NesMachineState& m = NesMachine;
    if (!m.Loaded) return;
    for (;;) {
        if (m.MapperCycleHook)
            Cpu6502Run<NesBusFor<true>>(m);
        else
            Cpu6502Run<NesBus>(m);
        int frameDone = 0;
        if (m.DeferActive) {
            // The delay ran out: the rest of the line's cycles come back, the line goes on.
            m.CycleBudget += m.DeferredCycles;
            m.DeferredCycles = 0;
            m.DeferActive = 0;
        } else {
            frameDone = NesLineStep();
            m.LineFraction += m.CyclesPerLine;
            m.CycleBudget += int32_t(m.LineFraction >> 16);
            m.LineFraction &= 0xFFFF;
            if (m.PendingInterrupts & NesNmiLine) {
                // The NMI is taken 12 cycles into the line.
                m.DeferActive = 1;
                m.DeferredCycles = m.CycleBudget - 12;
                m.CycleBudget = 12;
            }
        }
        if (m.PendingInterrupts && !m.DeferActive) NesServiceInterrupt();
        if (frameDone) return;
    }
}

// ---------------------------------------------------------------- power-on and the driver

void NesPowerOn() {
    NesMachineState& m = NesMachine;
    ApuPowerOn();
    m.FrameIrqEnabled = 0;
    SetViewSize(256, 224);
    NesPpuPowerOn();
    m.ScanLine = 0;
    NesPadsReset();
    NesResetBanks();
    Cpu6502Reset<NesBus>(m);
    m.P = 0x22;
    m.S = 0xFF;
    m.CyclesPerLine = NesCyclesPerLine;
    m.CycleBudget = int32_t(m.CyclesPerLine >> 16);
    m.LineFraction = m.CyclesPerLine & 0xFFFF;
    m.PendingInterrupts = 0;
    m.DeferActive = 0;
    m.DeferredCycles = 0;
    NesPpuDeclareColours(m.MapperNumber == 99 || m.VsSystem);
    ApuSetRunning(1);
}

namespace {

uint8_t ApuMemoryRead(uint16_t address) {
    return NesMachine.Loaded ? NesPrgByte(address) : 0;
}

// Frees what a load allocated and puts the machine record back to its unloaded state.
void FreeMachine() {
    NesMachineState& m = NesMachine;
    NesFreeCartridge();
    NesFreeDisk();
    delete[] m.PpuMemory;
    m.PpuMemory = nullptr;
    m.Loaded = 0;
}

} // namespace

int NesLoadRom(const char* path) {
    NesMachineState& m = NesMachine;
    if (m.Loaded) NesUnloadRom();
    FreeMachine();
    std::memset(&m, 0, sizeof m);
    m.PpuMemory = new (std::nothrow) uint8_t[0x4000]();
    if (!m.PpuMemory) {
        ReportProblem("%s: out of memory", path);
        return 0;
    }
    BuildVolumeTable();

    std::string why;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    const bool hasExtension = dot && (!slash || dot > slash);
    const std::string extension = hasExtension ? dot + 1 : "";
    const bool fds = extension == "fds" || extension == "FDS", fam = extension == "fam" || extension == "FAM";
    if (fds || fam ? NesLoadDisk(path, fam ? 1 : 0, &why) : NesLoadCartridge(path, &why)) {
        ReportProblem("%s: %s", path, why.c_str());
        FreeMachine();
        return 0;
    }
    if (NesMapperSetup(m.MapperNumber)) {
        ReportProblem("%s: mapper %d is not supported", path, m.MapperNumber);
        FreeMachine();
        return 0;
    }
    NesLoadBattery();
    Apu.ReadMemory = ApuMemoryRead;
    m.Loaded = 1;
    NesPpu = NesPpuState{}; // no sprite memory or PPU register carries over from the last image
    NesPowerOn();
    return 1;
}

void NesUnloadRom() {
    NesMachineState& m = NesMachine;
    if (m.Loaded) {
        ApuSetRunning(0);
        if (m.IsDiskSystem)
            NesSaveDisk();
        else
            NesSaveBattery();
    }
    FreeMachine();
}

void NesMixSound(int32_t* buffer, int count) {
    ApuMix(buffer, count);
}

void NesReset() {
    if (NesMachine.Loaded) NesPowerOn();
}

namespace {

int SaveStateFile(const char* path) {
    return NesSaveStateFile(path);
}

int LoadStateFile(const char* path) {
    return NesLoadStateFile(path);
}

int StatePath(int slot, char* buffer, int size) {
    const std::string path = NesStatePath(slot);
    if (size <= 0 || path.size() >= size_t(size)) return 1;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

} // namespace

const MachineRecord NesMachineRecord = {
    SystemNes,
    "NES",
    {NesLoadRom, NesUnloadRom, NesRunFrame, NesMixSound},
    0,
    NesReset,
    NesPeekByte,
    SaveStateFile,
    LoadStateFile,
    StatePath,
    NesDiskSides,
    NesDiskInsert,
    nullptr,
};

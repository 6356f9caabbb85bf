// PC Engine save states: ten numbered files per HuCard in the PC Engine save folder holding the
// whole machine, written field by field in a fixed little-endian layout. A state names the
// HuCard it was taken from (its file name and CRC-32) and is refused for any other; a load
// checks the whole file before it stores anything, bounds every stored value, and rebuilds the
// page tables (each page showing the image bank it showed), the 320-bank window and the video's
// decoded state.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pcengine/pce_internal.h"
#include "pcengine/pce_psg.h"
#include "pcengine/pce_state.h"
#include "pcengine/pce_video.h"

namespace {

constexpr char Magic[4] = {'P', 'C', 'E', 'S'};
constexpr uint16_t FormatVersion = 1;
constexpr int32_t MaxCycleDebt = 6 * 65536 + 64;

// The HuCard a state belongs to.
StateIdentity LoadedIdentity() {
    const PceMachineState& m = PceMachine;
    return StateIdentityOf(Crc32(m.HuCardImage, size_t(m.HuCardBankCount) * PceBankSize));
}

// The 320-bank mapper's window (0-3: banks 40-7F show image banks 64-127 ... 256-319).
uint8_t CurrentWindow() {
    const PceMachineState& m = PceMachine;
    if (m.HuCardBankCount != 320) return 0;
    const size_t bank = size_t(m.BankTable[0x40] - m.HuCardImage) / PceBankSize;
    return uint8_t((bank / 64 - 1) & 3);
}

uint16_t ShownImageBank(int page) {
    const PceMachineState& m = PceMachine;
    const uintptr_t block = uintptr_t(m.PageTable[page]), image = uintptr_t(m.HuCardImage);
    if (!image || block < image || block - image >= size_t(m.HuCardBankCount) * PceBankSize) return 0xFFFF;
    return uint16_t((block - image) / PceBankSize);
}

template <class Io> void PsgFields(Io& io) {
    PcePsgState& p = PcePsg;
    io.U8(p.PsgSelect), io.U8(p.PsgMainVolume), io.U8(p.PsgLfoFrequency), io.U8(p.PsgLfoControl);
    for (PsgChannel& c : p.Channels) {
        int32_t volume = c.Volume, high = c.LevelHigh, low = c.LevelLow;
        io.U16(c.Frequency), io.U32(c.Step), io.U8(c.On), io.U8(c.Dda), io.U8(c.DdaStarting);
        io.I32(volume), io.I32(high), io.I32(low);
        io.Block(reinterpret_cast<uint8_t*>(c.Wave), sizeof c.Wave);
        io.U8(c.WaveWriteIndex), io.U32(c.Phase), io.U8(c.Noise), io.U32(c.NoiseFraction);
        io.Block(reinterpret_cast<uint8_t*>(c.DdaRing), sizeof c.DdaRing);
        io.U32(c.DdaWriteIndex), io.U32(c.DdaReadIndex), io.I32(c.DdaCount), io.U32(c.DdaFraction);
        if (!PceStoring(io)) continue;
        // Within what the registers can set: the mixer indexes its tables with these.
        c.Frequency &= 0xFFF;
        c.On &= 1, c.Dda &= 1, c.DdaStarting &= 1, c.Noise &= 1;
        c.Volume = std::clamp<int32_t>(volume, 0, 248);
        c.LevelHigh = std::clamp<int32_t>(high, 0, 8);
        c.LevelLow = std::clamp<int32_t>(low, 0, 8);
        c.WaveWriteIndex &= 31;
        c.Phase &= 0x1FFFFF;
        c.NoiseFraction &= 0xFFFF;
        c.DdaWriteIndex &= 1023;
        c.DdaReadIndex &= 1023;
        c.DdaCount = std::clamp<int32_t>(c.DdaCount, 0, 1024);
        c.DdaFraction &= 0xFFFF;
    }
    uint8_t last = uint8_t(p.DdaLastValue);
    io.U32(p.PsgCycleClock), io.U32(p.DdaLastWrite), io.U32(p.DdaRemainder), io.U8(last);
    io.U32(p.NoiseState);
    if (!PceStoring(io)) return;
    p.PsgSelect &= 7;
    p.DdaLastValue = int8_t(last);
    p.DdaRemainder %= 227;
}

// Every field after the header and the HuCard's identity, in order.
template <class Io> void StateFields(Io& io) {
    PceMachineState& m = PceMachine;
    io.U16(m.PC), io.U8(m.A), io.U8(m.X), io.U8(m.Y), io.U8(m.S), io.U8(m.P);
    io.Block(m.Mpr, sizeof m.Mpr);
    uint8_t window = PceStoring(io) ? 0 : CurrentWindow();
    io.U8(window);
    // The image bank each page shows (0xFFFF: not the image), put back as stored.
    uint16_t shown[8];
    for (int page = 0; page < 8; ++page) {
        shown[page] = PceStoring(io) ? 0 : ShownImageBank(page);
        io.U16(shown[page]);
    }
    io.I32(m.CyclesLeft), io.I32(m.ResumeCycles), io.U8(m.ResumePending), io.I32(m.CurrentLine);
    io.Block(m.Ram, 4 * PceBankSize);
    io.Block(m.BackupRam, PceBankSize);
    io.U8(m.TimerReload), io.U8(m.TimerControl), io.U8(m.TimerCounter), io.I32(m.TimerPrescaler);
    io.U8(m.IrqDisable), io.U8(m.IrqStatus), io.U8(m.PendingIrq), io.U8(m.VdcEvents);
    io.Block(m.PadState, sizeof m.PadState);
    io.U8(m.PadIndex), io.U8(m.PadLatch), io.U8(m.TurboCounter);
    PceVdcFields(io);
    PceVceFields(io);
    PsgFields(io);
    if (!PceStoring(io)) return;

    // The pages from the bank registers, after the 320-bank window they may show.
    if (m.HuCardBankCount == 320) PceCardMapperWrite(uint16_t(0x1FF0 | (window & 3)));
    for (int page = 0; page < 8; ++page) {
        PceMapPage(page, m.Mpr[page]);
        if (shown[page] < m.HuCardBankCount)
            m.PageTable[page] = m.HuCardImage + size_t(shown[page]) * PceBankSize;
    }
    // The line within the frame the video's registers make.
    // A block transfer charges up to 6 x 65,536 cycles at once: the debt is paid line by line.
    m.CyclesLeft = std::clamp<int32_t>(m.CyclesLeft, -MaxCycleDebt, m.LineCycles);
    m.ResumeCycles = std::clamp<int32_t>(m.ResumeCycles, -MaxCycleDebt, m.LineCycles);
    m.ResumePending &= 1;
    m.CurrentLine = std::clamp<int32_t>(m.CurrentLine, 0, m.LinesPerFrame - 1);
    m.TimerReload &= 0x7F;
    m.TimerControl &= 1;
    m.TimerPrescaler = std::clamp<int32_t>(m.TimerPrescaler, -1024, 1024);
    m.PadIndex %= 5;
    m.TurboCounter &= 3;
}

} // namespace

std::string PceStatePath(int slot) {
    return StateSlotPath(Settings.PceSaveDir, slot);
}

int PceSaveStateFile(const std::string& path) {
    if (!PceMachine.Loaded) return 1;
    return StateSaveWithIdentity(path, Magic, FormatVersion, LoadedIdentity(), 0x30000,
                                 [](auto& io) { StateFields(io); });
}

int PceLoadStateFile(const std::string& path) {
    if (!PceMachine.Loaded) return 1;
    return StateLoadWithIdentity(path, Magic, FormatVersion, "PC Engine", LoadedIdentity(),
                                 [](auto& io) { StateFields(io); });
}

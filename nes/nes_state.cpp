// NES save states (cartridges and disk images): ten numbered files per image in the NES save
// folder holding the whole machine, written field by field in a fixed little-endian layout. A
// state names the image it was taken from (its file name and CRC-32) and is refused for any
// other; a load checks the whole file before it stores anything, bounds every stored value to
// what the code indexes with, and rebuilds the derived state (the sound unit's wave pointers and
// unpacked samples).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apu/apu_internal.h"
#include "nes/nes_disk.h"
#include "nes/nes_internal.h"
#include "nes/nes_state.h"

namespace {

constexpr char Magic[4] = {'N', 'E', 'S', 'T'};
constexpr uint16_t FormatVersion = 1;
constexpr size_t DiskNameBytes = 23; // a side's disk-info block up to its disk number

// Page codes: the memory in the top four bits, the offset of the page's first byte below.
enum : uint32_t {
    RegionCpuMemory = 0, // CpuMemoryImage
    RegionPrgRom = 1,
    RegionPpuMemory = 2, // pattern RAM, nametable RAM, palette
    RegionChrRom = 3,
    RegionOther = 15, // a board's own page (restored by its field list)
};

struct Region {
    uintptr_t Start;
    uint32_t Size;
};

Region RegionOf(uint32_t region) {
    const NesMachineState& m = NesMachine;
    switch (region) {
    case RegionCpuMemory: return {uintptr_t(m.CpuMemoryImage), uint32_t(sizeof m.CpuMemoryImage)};
    case RegionPrgRom: return {uintptr_t(m.PrgRom), m.PrgRom ? m.PrgRomSize : 0};
    case RegionPpuMemory: return {uintptr_t(m.PpuMemory), m.PpuMemory ? 0x4000u : 0};
    case RegionChrRom: return {uintptr_t(m.ChrRom), m.ChrRom ? m.ChrRomSize : 0};
    default: return {0, 0};
    }
}

// The image a state belongs to. A disk image changes whenever the program saves to it and is
// written back at unload: it is known by the disk-info block of each side up to the disk number
// (maker, game name, version, side and disk), which programs leave alone.
StateIdentity LoadedIdentity() {
    const NesMachineState& m = NesMachine;
    uint32_t crc = 0;
    if (m.IsDiskSystem) {
        const NesDiskState& d = NesDisk;
        for (int side = 0; side < d.DiskSideCount; ++side) {
            const size_t at = d.SideOffset + size_t(side) * NesDiskSideSize;
            if (at + DiskNameBytes <= d.Container.size())
                crc = Crc32Continue(d.Container.data() + at, DiskNameBytes, crc);
        }
    } else {
        crc = Crc32(m.PrgRom, m.PrgRomSize);
        if (m.ChrRom) crc = Crc32Continue(m.ChrRom, m.ChrRomSize, crc);
    }
    return StateIdentityOf(crc);
}

// The sound unit's wave pointers as numbers: which table a slot plays.
const int8_t* WaveOfCode(uint8_t code) {
    if (code < 4) return ApuWaves.Duty[code];
    if (code < 12) return ApuWaves.Vrc6[code - 4];
    switch (code) {
    case 12: return ApuWaves.Triangle;
    case 13: return ApuWaves.ShortNoise;
    case 15: return Apu.DiskWave;
    default: return ApuWaves.Silent;
    }
}
uint8_t CodeOfWave(const int8_t* wave) {
    for (uint8_t code = 0; code < 16; ++code)
        if (WaveOfCode(code) == wave) return code;
    return 14;
}

template <class Io> void SoundFields(Io& io) {
    ApuState& a = Apu;
    int32_t* const slotArrays[] = {a.ChannelOn,  a.Level,      a.LevelStart, a.EnvelopeRate, a.EnvelopeLoop,
                                   a.LengthLeft, a.LengthLoad, a.SweepCtrl,  a.SweepPeriod,  a.SweepCount};
    for (int32_t* array : slotArrays)
        for (int ch = 0; ch < ApuSlotCount; ++ch) io.I32(array[ch]);
    for (int ch = 0; ch < ApuSlotCount; ++ch) io.U32(a.Period[ch]), io.U32(a.Step[ch]), io.U32(a.Phase[ch]);
    for (int ch = 0; ch < ApuSlotCount; ++ch) {
        uint8_t wave = NesStoring(io) ? 0 : CodeOfWave(a.Wave[ch]);
        io.U8(wave);
        if (NesStoring(io)) a.Wave[ch] = WaveOfCode(wave);
        io.U32(a.WaveMask[ch]);
    }
    io.Block(a.Registers, sizeof a.Registers);
    io.I32(a.TriangleTail);
    io.U32(a.NoiseWord), io.U32(a.NoiseFraction), io.I32(a.ShortNoise), io.U32(a.NoiseGain);
    io.U16(a.DeltaAddress), io.U32(a.DeltaLength), io.U32(a.DeltaFetched), io.U32(a.DeltaFraction);
    io.U8(a.DeltaShift), io.I32(a.DeltaBitsLeft), io.I32(a.DeltaCounter);
    io.I32(a.SawtoothPresent), io.U32(a.SawFraction);
    io.U8(a.SawRate), io.U8(a.SawAccumulator), io.U8(a.SawCount), io.I32(a.SawCentre);
    io.Block(a.Mmc5Registers, sizeof a.Mmc5Registers);
    io.Block(&a.Vrc6Registers[0][0], sizeof a.Vrc6Registers);
    io.U8(a.Sunsoft5BSelect);
    io.Block(a.Sunsoft5BRegisters, sizeof a.Sunsoft5BRegisters);
    io.Block(a.N106Ram, sizeof a.N106Ram);
    io.U8(a.N106Address), io.U8(a.N106AutoIncrement), io.U8(a.N106SoundOn), io.I32(a.N106Channels);
    for (int n = 0; n < 8; ++n) io.U32(a.N106Start[n]), io.U32(a.N106Length[n]);
    io.Block(reinterpret_cast<uint8_t*>(a.DiskWave), sizeof a.DiskWave);
    io.Block(a.DiskRegisters, sizeof a.DiskRegisters);
    io.I32(a.MixedFrames), io.I32(a.UnmixedSteps);
}

// The sound fields within what the registers can set, and what is derived from them.
void BoundSound() {
    ApuState& a = Apu;
    for (int ch = 0; ch < ApuSlotCount; ++ch) {
        a.ChannelOn[ch] = a.ChannelOn[ch] != 0;
        a.Level[ch] = std::clamp<int32_t>(a.Level[ch], 0, 255);
        a.LevelStart[ch] = std::clamp<int32_t>(a.LevelStart[ch], 0, 255);
        a.EnvelopeRate[ch] = std::clamp<int32_t>(a.EnvelopeRate[ch], 0, 255);
        a.EnvelopeLoop[ch] &= 1;
        a.LengthLeft[ch] = std::clamp<int32_t>(a.LengthLeft[ch], 0, 255);
        a.LengthLoad[ch] = std::clamp<int32_t>(a.LengthLoad[ch], 0, 255);
        a.SweepCtrl[ch] &= 15;
        a.SweepPeriod[ch] = std::clamp<int32_t>(a.SweepPeriod[ch], 0, 8);
        a.SweepCount[ch] = std::clamp<int32_t>(a.SweepCount[ch], 0, 8);
        a.WaveMask[ch] &= 31;
    }
    a.TriangleTail = std::clamp<int32_t>(a.TriangleTail, 0, 255);
    a.ShortNoise = a.ShortNoise != 0;
    a.NoiseFraction &= 0xFFFF;
    a.NoiseGain = std::min<uint32_t>(a.NoiseGain, 0x10000);
    a.DeltaFraction &= 0xFFFF;
    a.DeltaFetched = std::min(a.DeltaFetched, a.DeltaLength);
    a.DeltaBitsLeft = std::clamp<int32_t>(a.DeltaBitsLeft, 0, 8);
    a.DeltaCounter = std::clamp<int32_t>(a.DeltaCounter, 0, 255);
    a.SawtoothPresent = a.SawtoothPresent != 0;
    a.SawFraction &= 0xFFFF;
    a.SawRate &= 63;
    a.SawCount %= 7;
    a.SawCentre = std::clamp<int32_t>(a.SawCentre, 0, 255);
    a.Sunsoft5BSelect &= 15;
    a.N106Address &= 127;
    a.N106AutoIncrement &= 1;
    a.N106SoundOn &= 1;
    a.N106Channels = std::clamp<int32_t>(a.N106Channels, 1, 8);
    a.MixedFrames = std::max<int32_t>(a.MixedFrames, 0);
    a.UnmixedSteps = std::clamp<int32_t>(a.UnmixedSteps, 0, 4);
}

template <class Io> void DiskFields(Io& io) {
    NesDiskState& d = NesDisk;
    // The sides as the program has written them, and where the drive is.
    io.Block(d.Sides.data(), d.Sides.size());
    int32_t written = d.DiskWritten, side = d.DiskSide;
    io.I32(written), io.I32(side);
    io.U16(d.DiskInsertDelay), io.I32(d.DiskPosition), io.I32(d.BlockEnd), io.U8(d.BlockState);
    io.U8(d.SkipNextWrite), io.I32(d.TransferCountdown), io.U16(d.TimerReload), io.I32(d.TimerCounter);
    io.U8(d.TimerControl), io.U8(d.IoEnable), io.U8(d.Control), io.U8(d.ExternalOutput);
    io.U8(d.DiskStatus), io.U8(d.DriveStatusBase), io.U8(d.LastByte);
    if (!NesStoring(io)) return;
    d.DiskWritten = written != 0;
    d.DiskSide = std::clamp<int32_t>(side, 0, d.DiskSideCount - 1);
    d.DiskPosition = std::clamp<int32_t>(d.DiskPosition, 0, NesDiskSideSize);
    d.BlockEnd = std::clamp<int32_t>(d.BlockEnd, 0, 0x100000);
    d.BlockState = std::min<uint8_t>(d.BlockState, 2);
    d.TransferCountdown = std::clamp<int32_t>(d.TransferCountdown, -100, 100);
    d.TimerCounter = std::clamp<int32_t>(d.TimerCounter, -1, 0xFFFF);
}

// Every field after the header and the image's identity, in order.
template <class Io> void StateFields(Io& io) {
    NesMachineState& m = NesMachine;
    io.U16(m.PC), io.U8(m.A), io.U8(m.X), io.U8(m.Y), io.U8(m.S), io.U8(m.P);
    io.I32(m.CycleBudget), io.U32(m.LineFraction), io.U8(m.PendingInterrupts), io.U8(m.DeferActive);
    io.I32(m.DeferredCycles), io.I32(m.ScanLine);
    io.U8(m.ChrWritable), io.U8(m.SramWritesToMapper), io.U8(m.FrameIrqEnabled);
    io.Block(m.CpuMemoryImage, sizeof m.CpuMemoryImage);
    io.Block(m.PpuMemory, 0x4000);
    for (int page = 0; page < 8; ++page)
        NesPageField(io, m.PrgPageTable[page], uint32_t(page) * 0x2000, false);
    for (int page = 0; page < 12; ++page)
        NesPageField(io, m.PpuPageTable[page], uint32_t(page) * 0x400, true);
    io.U8(NesNametableRom);
    int32_t irqEnabled = NesBanks.MapperIrqEnabled;
    io.I32(irqEnabled), io.U16(NesBanks.MapperIrqCounter);
    if (NesStoring(io)) NesBanks.MapperIrqEnabled = irqEnabled != 0;
    if (NesBoardBattery) io.Block(NesBoardBattery, NesBoardBatterySize);

    NesPpuState& p = NesPpu;
    io.U8(p.PpuCtrl), io.U8(p.PpuMask), io.U8(p.PpuStatus), io.U8(p.OamAddr);
    io.Block(p.Oam, sizeof p.Oam);
    io.U16(p.VramAddr), io.U8(p.ReadBuffer), io.U8(p.AddrLatchHigh), io.U8(p.ScrollToggle);
    io.U8(p.AddrToggle), io.U8(p.ScrollX), io.U8(p.ScrollYLatch), io.I32(p.ScrollYBase);
    io.I32(p.ScrollLineCounter), io.U8(p.NametableSelect);

    NesPadState& pads = NesPads;
    io.U16(pads.NesPadWord), io.U8(pads.Pad1Bits), io.U8(pads.Pad2Bits), io.U8(pads.Pad1Index);
    io.U8(pads.Pad2Index), io.U8(pads.StrobeValue), io.U8(pads.TurboCounter), io.U8(pads.VsCoinBits);

    SoundFields(io);
    if (m.IsDiskSystem) DiskFields(io);

    NesSerialFields(io);
    NesScanLineFields(io);
    NesLatchFields(io);
    NesExtendedFields(io);
    NesNibbleFields(io);
    NesSoundBoardFields(io);
    NesCounterFields(io);
    NesRegisterFields(io);
    NesCopierFields(io);
    NesMultiGameFields(io);
    NesDiscreteFields(io); // after the pages: board 185 may point them at its own page
}

// The machine's fields within what the frame loop and the picture processor index with.
void BoundMachine() {
    NesMachineState& m = NesMachine;
    // A budget is at most a line and a few cycles; a wild one would stall the frame.
    m.CycleBudget = std::clamp<int32_t>(m.CycleBudget, -2000, 2000);
    m.DeferredCycles = std::clamp<int32_t>(m.DeferredCycles, -2000, 2000);
    m.LineFraction &= 0xFFFF;
    m.PendingInterrupts &= NesIrqLine | NesNmiLine | NesFrameIrqLine;
    m.DeferActive &= 1;
    m.ScanLine = std::clamp<int32_t>(m.ScanLine, 0, 261);
    m.ChrWritable &= 1;
    m.SramWritesToMapper &= 1;
    m.FrameIrqEnabled &= 1;
    NesNametableRom &= 15;
    NesPpuState& p = NesPpu;
    p.VramAddr &= 0x3FFF;
    p.ScrollToggle &= 1;
    p.AddrToggle &= 1;
    p.ScrollYBase = std::clamp<int32_t>(p.ScrollYBase, 0, 255);
    p.ScrollLineCounter = std::clamp<int32_t>(p.ScrollLineCounter, 0, 239);
    p.NametableSelect &= 3;
}

} // namespace

uint32_t NesPageCode(uintptr_t page, uint32_t base, bool ppu) {
    const uintptr_t first = page + base;
    const uint32_t size = ppu ? 0x400 : 0x2000;
    const uint32_t regions[2] = {ppu ? RegionPpuMemory : RegionCpuMemory, ppu ? RegionChrRom : RegionPrgRom};
    for (uint32_t region : regions) {
        const Region r = RegionOf(region);
        if (r.Size && first >= r.Start && first - r.Start + size <= r.Size)
            return region << 28 | uint32_t(first - r.Start);
    }
    return RegionOther << 28;
}

uintptr_t NesPageFromCode(uint32_t code, uint32_t base, bool ppu) {
    const uint32_t size = ppu ? 0x400 : 0x2000;
    const uint32_t region = code >> 28, offset = code & 0x0FFFFFFF;
    const bool own = ppu ? (region == RegionPpuMemory || region == RegionChrRom)
                         : (region == RegionCpuMemory || region == RegionPrgRom);
    Region r = RegionOf(region);
    if (!own || !r.Size || uint64_t(offset) + size > r.Size) {
        // The safe default: the page's own addresses in RAM (CPU; the top page the last RAM page)
        // or in the PPU's RAM (pattern RAM, nametable RAM).
        r = RegionOf(ppu ? RegionPpuMemory : RegionCpuMemory);
        const uint32_t fallback = ppu ? base : std::min<uint32_t>(base, r.Size - size);
        return r.Start + fallback - base;
    }
    return r.Start + offset - base;
}

std::string NesStatePath(int slot) {
    return StateSlotPath(Settings.NesSaveDir, slot);
}

int NesSaveStateFile(const std::string& path) {
    if (!NesMachine.Loaded) return 1;
    return StateSaveWithIdentity(path, Magic, FormatVersion, LoadedIdentity(),
                                 size_t(0x14000) + NesDisk.Sides.size(), [](auto& io) { StateFields(io); });
}

int NesLoadStateFile(const std::string& path) {
    if (!NesMachine.Loaded) return 1;
    if (StateLoadWithIdentity(path, Magic, FormatVersion, "NES", LoadedIdentity(),
                              [](auto& io) { StateFields(io); }))
        return 1;
    BoundMachine();
    BoundSound();
    ApuN106Refresh(); // the unpacked samples and the wave channels from the stored RAM
    return 0;
}

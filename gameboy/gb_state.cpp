// Game Boy save states: ten numbered files per image holding the whole machine, written field
// by field in a fixed little-endian layout, and the rebuild of derived state after a load.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gameboy/gb_internal.h"
#include "gameboy/gb_sound.h"
#include "shell/state_io.h"

namespace {

constexpr char Magic[4] = {'G', 'B', 'S', 'T'};
constexpr uint16_t FormatVersion = 1;
constexpr uint32_t BorderRevision = 1; // the revision field: the border flag is stored
constexpr size_t RamBankBytes = 8192;

// Code between the fields that puts a packed field back into the machine runs only when a
// reader stores (never for the writer, nor for the reader's checking walk).
inline bool Storing(const StateWriter&) {
    return false;
}
inline bool Storing(const StateReader& in) {
    return in.Store;
}

// Fields whose stored value is checked before it reaches the machine.
struct Checked {
    uint8_t ModeSetting, HardwareMode;
    uint8_t WramBank, VramBank;
    int32_t Budget, SavedBudget;
    uint32_t PhaseCycles[4];
    int32_t HdmaRemaining;
    uint8_t LastP1Write;
    uint8_t BorderShown;
};

Checked CheckedFromMachine() {
    Checked c{};
    c.ModeSetting = ModeSetting;
    c.HardwareMode = GbMachine.HardwareMode;
    c.WramBank = GbMachine.WramBank;
    c.VramBank = GbMachine.VramBank;
    c.Budget = GbCpu.Budget;
    c.SavedBudget = GbCpu.SavedBudget;
    std::copy(GbMachine.PhaseCycles, GbMachine.PhaseCycles + 4, c.PhaseCycles);
    // Only an armed H-blank transfer has bytes remaining.
    c.HdmaRemaining = GbMachine.HdmaArmed ? GbMachine.HdmaRemaining : 0;
    c.LastP1Write = GbMachine.P1Written;
    c.BorderShown = GbSgb.BorderShown;
    return c;
}

// The bank-controller registers of the cartridge's kind.
template <class Io> void CartFields(Io& io) {
    GbCartState& c = GbCart;
    switch (c.MbcKind) {
    case GbMbcKindMbc1:
    case GbMbcKindMbc1Multi:
        io.U8(c.RamEnable), io.U8(c.Mbc1Mode), io.U8(c.BankLow), io.U8(c.BankHigh);
        break;
    case GbMbcKindMbc2:
    case GbMbcKindHuc1: io.U8(c.RamEnable); break;
    case GbMbcKindMbc3:
        io.U8(c.RamEnable), io.U8(c.ClockSelect), io.U8(c.LatchLast);
        io.Block(c.Latched, sizeof c.Latched);
        break;
    case GbMbcKindMbc5: io.U8(c.RamEnable), io.U8(c.Rumble), io.U8(c.BankHigh); break;
    case GbMbcKindHuc3:
        io.U8(c.Huc3Select), io.U8(c.Huc3Response), io.U8(c.Huc3Address);
        io.Block(c.Huc3Memory, sizeof c.Huc3Memory);
        break;
    case GbMbcKindMmm01: {
        uint8_t base = uint8_t(c.MmmBase);
        io.U8(c.RamEnable), io.U8(c.MmmLocked), io.U8(base), io.U8(c.MmmMask);
        if (Storing(io)) c.MmmBase = base;
        break;
    }
    case GbMbcKindTama5: {
        uint32_t latch =
            uint32_t(c.Tama5Output) | uint32_t(c.Tama5RomLow) << 8 | uint32_t(c.Tama5RomHigh) << 16;
        io.U8(c.Tama5Register), io.U8(c.Tama5Data), io.U8(c.Tama5Address), io.U32(latch);
        if (!Storing(io)) break;
        c.Tama5Output = uint8_t(latch);
        c.Tama5RomLow = uint8_t(latch >> 8 & 0x0F);
        c.Tama5RomHigh = uint8_t(latch >> 16 & 0x0F);
        break;
    }
    default: break; // no controller registers
    }
}

// The whole file after its header, in order. Sections marked by a cartridge capability are
// judged on the loaded cartridge.
template <class Io> void StateFields(Io& io, Checked& k) {
    GbMachineState& m = GbMachine;
    GbCpuState& cpu = GbCpu;
    GbCartState& cart = GbCart;

    io.U8(cpu.F), io.U8(cpu.A);
    io.U16(cpu.BC), io.U16(cpu.DE), io.U16(cpu.HL), io.U16(cpu.PC), io.U16(cpu.SP);
    io.U8(cpu.Status), io.Fixed(0, 1), io.U8(cpu.SpeedArmed);
    io.I32(k.Budget), io.I32(k.SavedBudget);
    io.Fixed(0xFFFF, 2);
    io.Fixed(cart.CartType, 1);
    io.U16(cart.LowRomBank), io.U16(cart.CurrentRomBank);
    io.U8(cart.CurrentRamBank), io.U8(k.WramBank), io.U8(k.VramBank);
    io.Fixed(uint32_t(cart.RomBankCount), 4), io.Fixed(uint32_t(cart.RamBankCount), 4);
    io.Fixed(8, 4), io.Fixed(2, 4);
    io.U8(m.StatIrqEnable), io.Fixed(0, 1);
    io.U32(m.TimerFraction), io.U32(m.TimerRate), io.U32(m.DividerFraction), io.U32(m.DividerRate);
    io.U32(m.SerialCountdown), io.U32(m.JoypadState);
    io.U8(m.LinePhase), io.U8(m.WindowLineNext);
    for (uint32_t& p : k.PhaseCycles) io.U32(p);
    io.U16(m.HdmaSource), io.U16(m.HdmaDest);
    io.I32(k.HdmaRemaining);
    if (io.FormatVersion >= 1) io.U8(k.ModeSetting), io.U8(k.HardwareMode);
    io.Block(m.FlatMemory + 0xFE00, 0x200);

    if (cart.CartType == 0x06)
        io.Block(m.FlatMemory + 0xA000, 512);
    else
        for (int b = 0; b < cart.RamBankCount; ++b) io.Block(cart.RamBanks[b], RamBankBytes);
    io.Block(m.Wram, sizeof m.Wram);
    io.Block(m.Vram, sizeof m.Vram);

    if ((m.CartCaps & GbModeSgb) && GbSgb.PacketBuffer) {
        GbSgbState& s = GbSgb;
        io.Block(s.Tiles, 16384);
        io.Block(s.BorderMap, 2176);
        io.Block(s.PaletteStore, 4096);
        io.Block(s.AttrFiles, 4096);
        io.Block(s.AttrMap, 360);
        io.Block(s.ColorMemory, 256);
        io.Block(s.PacketBuffer, 128);
        io.U8(s.CurrentPlayer), io.U8(s.PlayerMask), io.U8(k.LastP1Write), io.U8(s.BitMask);
        io.U8(s.ByteIndex), io.U8(s.PacketOffset), io.U8(s.BytesExpected), io.U8(s.PendingCommand);
        io.U8(s.MaskMode), io.U8(s.BorderParts);
        if (io.Revision >= 1)
            io.U8(k.BorderShown);
        else if (Storing(io))
            k.BorderShown = (s.BorderParts & 3) == 3;
    }
    if (m.CartCaps & GbModeColor) {
        io.Block(m.BgPaletteMemory, sizeof m.BgPaletteMemory);
        io.Block(m.ObjPaletteMemory, sizeof m.ObjPaletteMemory);
    }

    CartFields(io);

    GbSoundState& snd = GbSound;
    uint8_t right = uint8_t(snd.RightLevel), left = uint8_t(snd.LeftLevel), dac = uint8_t(snd.WaveDacOn);
    io.U8(right), io.U8(left), io.U8(dac);
    if (Storing(io)) snd.RightLevel = right, snd.LeftLevel = left, snd.WaveDacOn = dac;
    GbSoundChannel* ch = snd.Channel;
    int32_t GbSoundChannel::*const signedFields[] = {
        &GbSoundChannel::EnvelopePeriod,  &GbSoundChannel::EnvelopeStep,
        &GbSoundChannel::EnvelopeCounter, &GbSoundChannel::EnvelopeReload,
        &GbSoundChannel::SweepShift,      &GbSoundChannel::SweepCounter,
        &GbSoundChannel::SweepPeriod,     &GbSoundChannel::Volume,
        &GbSoundChannel::InitialVolume,   &GbSoundChannel::Pan,
        &GbSoundChannel::LengthEnable,    &GbSoundChannel::LengthCounter,
        &GbSoundChannel::Length,          &GbSoundChannel::Frequency};
    for (auto field : signedFields)
        for (int c = 0; c < 4; ++c) io.I32(ch[c].*field);
    for (int c = 0; c < 4; ++c) io.U32(ch[c].Rate);
    for (int c = 0; c < 4; ++c) io.I32(ch[c].Enabled);
    for (int c = 0; c < 4; ++c) io.I32(ch[c].Active);
    for (int c = 0; c < 4; ++c) io.U32(ch[c].NoisePhase);
    for (int c = 0; c < 4; ++c) io.U32(ch[c].Phase);
}

bool KnownModeSetting(uint8_t v) {
    return v == 0 || v == 1 || v == 2 || v == 0x81 || v == 3 || v == 0x40 || v == 0x41 || v == 0x42;
}

// Puts the checked fields into the machine, each bounded to what the loaded cartridge and the
// machine's tables can take.
void ApplyChecked(const Checked& k, const StateReader& in) {
    GbMachineState& m = GbMachine;
    // The stored mode is limited to the cartridge's capabilities: Super Game Boy functions need
    // the buffers that only a Super Game Boy cartridge has.
    if (in.FormatVersion >= 1) {
        if (KnownModeSetting(k.ModeSetting)) ModeSetting = k.ModeSetting;
        m.HardwareMode = k.HardwareMode & m.CartCaps;
    }
    m.WramBank = uint8_t(k.WramBank & m.WramBankMask);
    if (m.WramBank == 0) m.WramBank = 1;
    m.VramBank = uint8_t(k.VramBank & m.VramBankMask);
    // A budget is at most a few line phases; a wild one would overflow the CPU's count.
    GbCpu.Budget = std::clamp<int32_t>(k.Budget, -4096, 4096);
    GbCpu.SavedBudget = std::clamp<int32_t>(k.SavedBudget, -4096, 4096);
    // The phase lengths are the normal set or the doubled one.
    const bool normal = k.PhaseCycles[0] == 80 && k.PhaseCycles[1] == 172 && k.PhaseCycles[2] == 204 &&
                        k.PhaseCycles[3] == 456;
    const bool doubled = k.PhaseCycles[0] == 160 && k.PhaseCycles[1] == 344 && k.PhaseCycles[2] == 408 &&
                         k.PhaseCycles[3] == 912;
    if (normal || doubled) std::copy(k.PhaseCycles, k.PhaseCycles + 4, m.PhaseCycles);
    m.HdmaRemaining = std::clamp<int32_t>(k.HdmaRemaining, 0, 2048);
    m.HdmaArmed = m.HdmaRemaining > 0;
    m.P1Written = k.LastP1Write;
    GbSgb.LastP1Write = k.LastP1Write;
    GbSgb.BorderShown = k.BorderShown;

    // The sound fields within what the registers can set, so that the once-a-frame steps
    // (envelope, sweep, length) cannot overflow on a made-up state.
    GbSoundState& snd = GbSound;
    snd.RightLevel = std::clamp<int32_t>(snd.RightLevel, 1, 8);
    snd.LeftLevel = std::clamp<int32_t>(snd.LeftLevel, 1, 8);
    snd.WaveDacOn = snd.WaveDacOn != 0;
    for (GbSoundChannel& c : snd.Channel) {
        c.EnvelopePeriod = std::clamp<int32_t>(c.EnvelopePeriod, 0, 7);
        c.EnvelopeReload = std::clamp<int32_t>(c.EnvelopeReload, 0, 7);
        c.EnvelopeCounter = std::clamp<int32_t>(c.EnvelopeCounter, 0, 7);
        c.EnvelopeStep = std::clamp<int32_t>(c.EnvelopeStep, -16, 16);
        c.SweepShift &= 15;
        c.SweepCounter = std::clamp<int32_t>(c.SweepCounter, 0, 7);
        c.SweepPeriod = std::clamp<int32_t>(c.SweepPeriod, 0, 7);
        c.Volume = std::clamp<int32_t>(c.Volume, 0, 255);
        c.InitialVolume = std::clamp<int32_t>(c.InitialVolume, 0, 255);
        c.LengthCounter = std::clamp<int32_t>(c.LengthCounter, 0, 65535);
        c.Length = std::clamp<int32_t>(c.Length, 0, 65535);
        c.Frequency &= 0x7FF;
    }
}

void SendColour(int entry, const uint8_t* pair) {
    SetHostColour(entry, pair[0], pair[1]);
}

// Derived state after a load: pages, host colours, border timer, picture size, decoded
// registers and waveforms.
void RebuildAfterLoad() {
    GbMachineState& m = GbMachine;
    GbRebuildPages();
    // MBC5 keeps only its bank's ninth bit in the file; the low register is the mapped bank's.
    if (GbCart.MbcKind == GbMbcKindMbc5) GbCart.BankLow = uint8_t(GbCart.CurrentRomBank);
    if (GbCart.MbcKind == GbMbcKindMmm01 && GbCart.MmmLocked) {
        const uint8_t type = m.PageTable[0][0x147];
        GbCart.MmmMbc2Like = (type == 0x05 || type == 0x06) ? 1 : 0;
    }

    // The grey ramps and mask fills of a reset first, so no colour of the session before stays
    // where the loaded mode expects them.
    GbSetResetColours();
    const uint8_t mode = m.HardwareMode;
    const bool color = mode & GbModeColor;
    GbSgbState& s = GbSgb;
    if (s.ColorMemory) {
        const bool initialInColor = (ModeSetting & 0x40) && color;
        if (mode & GbModeBorderOnly) {
            for (int e = 64; e < 128; ++e) SendColour(e, s.ColorMemory + 2 * e);
        } else if ((mode & GbModeSgb) || initialInColor) {
            // Picture palettes only once a palette command has set them; until then the
            // machine shows the grey ramps of its reset.
            const bool paletteSent =
                std::any_of(s.ColorMemory, s.ColorMemory + 32, [](uint8_t b) { return b != 0; });
            for (int e = paletteSent ? 0 : 16; e < 128; ++e) SendColour(e, s.ColorMemory + 2 * e);
        }
    }
    if (color)
        for (int i = 0; i < 32; ++i) {
            SendColour(i, m.BgPaletteMemory + 2 * i);
            SendColour(32 + i, m.ObjPaletteMemory + 2 * i);
        }

    if (s.PacketBuffer) {
        s.CurrentPlayer &= 3;
        s.MaskMode &= 3;
        s.BorderParts &= 3;
        if (s.PacketOffset > 96 || (s.PacketOffset & 15) || s.BytesExpected > 112)
            s.PacketOffset = s.BytesExpected = 0;
        // A border on screen in the stored state goes up with the shell's redraw after the load
        // (the frame tick draws it again in Super Game Boy mode).
        s.BorderTimer = s.BorderShown ? 1 : 0;
    }

    const bool bordered = (mode & GbModeSgb) || ((ModeSetting & 0x40) && (m.CartCaps & GbModeSgb));
    SetViewSize(bordered ? 256 : 160, bordered ? 224 : 144);

    // The decoded copies; the LCDC write must not disturb the stored line or interrupt state.
    uint8_t* io = m.FlatMemory;
    const uint8_t flags = io[GbRegIF], ly = io[GbRegLY], phase = m.LinePhase;
    GbWriteIo(GbRegLCDC, io[GbRegLCDC]);
    GbWriteIo(GbRegBGP, io[GbRegBGP]);
    GbWriteIo(GbRegOBP0, io[GbRegOBP0]);
    GbWriteIo(GbRegOBP1, io[GbRegOBP1]);
    io[GbRegIF] = flags, io[GbRegLY] = ly, m.LinePhase = phase;
    if (!s.PacketBuffer) m.P1Written = io[GbRegP1] & 0x30;
    GbSoundRebuildWaveforms();
}

} // namespace

std::string GbStatePath(int slot) {
    return StateSlotPath(Settings.GbStateDir, slot);
}

int GbSaveStateFile(const std::string& path) {
    if (!GbMachine.Loaded) return 1;
    StateWriter out;
    out.Bytes.reserve(size_t(80000) + size_t(GbCart.RamBankCount) * RamBankBytes + 40000);
    StateBegin(&out, Magic, FormatVersion, BorderRevision);
    Checked k = CheckedFromMachine();
    StateFields(out, k);
    return WriteSaveFile(path, out.Bytes.data(), out.Bytes.size());
}

int GbLoadStateFile(const std::string& path) {
    if (!GbMachine.Loaded) return 1;
    std::vector<uint8_t> bytes;
    StateReader in;
    if (StateOpen(path, Magic, FormatVersion, "Game Boy", &bytes, &in)) return 1;
    // The checking walk stores nothing; only a complete state is then stored and applied.
    Checked k = CheckedFromMachine();
    StateFields(in, k);
    if (StateChecked(path, &in)) return 1;
    StateFields(in, k);
    ApplyChecked(k, in);
    RebuildAfterLoad();
    return 0;
}

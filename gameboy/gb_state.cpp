// Game Boy save states: ten numbered files per image holding the whole machine, written field
// by field in a fixed little-endian layout, and the rebuild of derived state after a load.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include <sys/stat.h>

#include "gameboy/gb.h"
#include "gameboy/gb_sound.h"

namespace {

constexpr uint16_t FormatVersion = 1;
constexpr uint32_t BorderVersion = 1;
constexpr int HeaderBytes = 12;
constexpr size_t RamBankBytes = 8192;
// No state is near this size; a longer file is read only this far.
constexpr size_t MaxStateBytes = 16u << 20;

// Appends fields little-endian, whatever the host's byte order.
struct StateWriter {
    std::vector<uint8_t> Bytes;
    bool Short = false;
    int FormatVersion = ::FormatVersion;
    uint32_t BorderVersion = ::BorderVersion;

    void U8(uint8_t& v) { Bytes.push_back(v); }
    void U16(uint16_t& v) { Put(v, 2); }
    void U32(uint32_t& v) { Put(v, 4); }
    void I32(int32_t& v) { Put(uint32_t(v), 4); }
    void Block(uint8_t* p, size_t n) { Bytes.insert(Bytes.end(), p, p + n); }
    // A field the reader skips: written as `value`.
    void Fixed(uint32_t value, int width) { Put(value, width); }
    void Put(uint32_t v, int width) {
        for (int i = 0; i < width; ++i) Bytes.push_back(uint8_t(v >> (8 * i)));
    }
};

// Takes each field whole or not at all: once the file runs short, every later field keeps the
// value it had.
struct StateReader {
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
    bool Short = false;
    int FormatVersion = 0;
    uint32_t BorderVersion = 0;

    bool Take(size_t n) {
        if (Short || Size - At < n) {
            Short = true;
            return false;
        }
        return true;
    }
    uint32_t Get(int width) {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v |= uint32_t(Data[At + i]) << (8 * i);
        At += size_t(width);
        return v;
    }
    void U8(uint8_t& v) {
        if (Take(1)) v = uint8_t(Get(1));
    }
    void U16(uint16_t& v) {
        if (Take(2)) v = uint16_t(Get(2));
    }
    void U32(uint32_t& v) {
        if (Take(4)) v = Get(4);
    }
    void I32(int32_t& v) {
        if (Take(4)) v = int32_t(Get(4));
    }
    void Block(uint8_t* p, size_t n) {
        if (!Take(n)) return;
        std::memcpy(p, Data + At, n);
        At += n;
    }
    void Fixed(uint32_t, int width) {
        if (Take(size_t(width))) At += size_t(width);
    }
};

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
    case MbcKindMbc1:
    case MbcKindMbc1Multi: io.U8(c.RamEnable), io.U8(c.Mbc1Mode), io.U8(c.BankLow), io.U8(c.BankHigh); break;
    case MbcKindMbc2:
    case MbcKindHuc1: io.U8(c.RamEnable); break;
    case MbcKindMbc3:
        io.U8(c.RamEnable), io.U8(c.ClockSelect), io.U8(c.LatchLast);
        io.Block(c.Latched, sizeof c.Latched);
        break;
    case MbcKindMbc5: io.U8(c.RamEnable), io.U8(c.Rumble), io.U8(c.BankHigh); break;
    case MbcKindHuc3:
        io.U8(c.Huc3Select), io.U8(c.Huc3Response), io.U8(c.Huc3Address);
        io.Block(c.Huc3Memory, sizeof c.Huc3Memory);
        break;
    case MbcKindMmm01: {
        uint8_t base = uint8_t(c.MmmBase);
        io.U8(c.RamEnable), io.U8(c.MmmLocked), io.U8(base), io.U8(c.MmmMask);
        c.MmmBase = base;
        break;
    }
    case MbcKindTama5: {
        uint32_t latch =
            uint32_t(c.Tama5Output) | uint32_t(c.Tama5RomLow) << 8 | uint32_t(c.Tama5RomHigh) << 16;
        io.U8(c.Tama5Register), io.U8(c.Tama5Data), io.U8(c.Tama5Address), io.U32(latch);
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
        if (io.BorderVersion >= 1)
            io.U8(k.BorderShown);
        else if (!io.Short)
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
    snd.RightLevel = right, snd.LeftLevel = left, snd.WaveDacOn = dac;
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
    if (GbCart.MbcKind == MbcKindMbc5) GbCart.BankLow = uint8_t(GbCart.CurrentRomBank);
    if (GbCart.MbcKind == MbcKindMmm01 && GbCart.MmmLocked) {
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
        s.BorderTimer = s.BorderShown ? 1 : 0;
        // Once running in Color mode after the initial border the frame tick no longer runs:
        // the border goes up now.
        if (s.BorderShown && !(mode & GbModeSgb) && (ModeSetting & 0x40) && Video.Ready &&
            !Video.SurfacePointer) {
            const int draw = Shell.DrawThisFrame;
            if (LockBackSurface() == 0) {
                Shell.DrawThisFrame = 1;
                SgbDrawBorder();
                UnlockBackSurface();
            }
            Shell.DrawThisFrame = draw;
            s.BorderTimer = 0;
        }
    }

    const bool bordered = (mode & GbModeSgb) || ((ModeSetting & 0x40) && (m.CartCaps & GbModeSgb));
    Video.ViewWidth = bordered ? 256 : 160;
    Video.ViewHeight = bordered ? 224 : 144;

    // The decoded copies; the LCDC write must not disturb the stored line or interrupt state.
    uint8_t* io = m.FlatMemory;
    const uint8_t flags = io[RegIF], ly = io[RegLY], phase = m.LinePhase;
    GbWriteIo(RegLCDC, io[RegLCDC]);
    GbWriteIo(RegBGP, io[RegBGP]);
    GbWriteIo(RegOBP0, io[RegOBP0]);
    GbWriteIo(RegOBP1, io[RegOBP1]);
    io[RegIF] = flags, io[RegLY] = ly, m.LinePhase = phase;
    if (!s.PacketBuffer) m.P1Written = io[RegP1] & 0x30;
    GbSoundRebuildWaveforms();
}

} // namespace

std::string GbStatePath(int slot) {
    const std::string image = ImagePath;
    const std::string base = Settings.GbStateDir.empty() ? image : BuildSavePath(image, Settings.GbStateDir);
    std::string path = ReplaceExtension(base, ".st0");
    path.back() = char('0' + std::clamp(slot, 0, 9));
    return path;
}

int GbSaveStateFile(const std::string& path) {
    if (!GbMachine.Loaded) return 1;
    StateWriter out;
    out.Bytes.reserve(size_t(80000) + size_t(GbCart.RamBankCount) * RamBankBytes + 40000);
    static uint8_t Magic[4] = {'G', 'B', 'S', 'T'};
    out.Block(Magic, 4);
    out.Fixed(0, 2);
    out.Fixed(FormatVersion, 2);
    out.Fixed(BorderVersion, 4);
    Checked k = CheckedFromMachine();
    StateFields(out, k);
    return WriteSaveFile(path, out.Bytes.data(), out.Bytes.size());
}

int GbLoadStateFile(const std::string& path) {
    if (!GbMachine.Loaded) return 1;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "jyn: cannot read the state %s\n", path.c_str());
        return 1;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    file.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(length > 0 ? std::min(size_t(length), MaxStateBytes) : 0);
    file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(std::max<std::streamsize>(file.gcount(), 0)));
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "GBST", 4) != 0) {
        std::fprintf(stderr, "jyn: %s is not a Game Boy state\n", path.c_str());
        return 1;
    }
    StateReader in{bytes.data(), bytes.size()};
    in.At = 4;
    in.Fixed(0, 2);
    uint16_t format = 0;
    uint32_t border = 0;
    in.U16(format);
    in.U32(border);
    in.FormatVersion = format;
    in.BorderVersion = border;
    Checked k = CheckedFromMachine();
    if (!in.Short) StateFields(in, k);
    ApplyChecked(k, in);
    RebuildAfterLoad();
    if (in.Short) {
        std::fprintf(stderr, "jyn: %s is cut short after %zu bytes; the fields after it kept their values\n",
                     path.c_str(), in.At);
        return 1;
    }
    return 0;
}

int GbSaveState(int slot) {
    if (slot < 0 || slot > 9) return 1;
    return GbSaveStateFile(GbStatePath(slot));
}

int GbLoadState(int slot) {
    if (slot < 0 || slot > 9) return 1;
    return GbLoadStateFile(GbStatePath(slot));
}

void GbSlotLabels() {
    for (int n = 0; n < 10; ++n) {
        char date[32] = "Empty";
        struct stat st {};
        if (GbMachine.Loaded && ::stat(GbStatePath(n).c_str(), &st) == 0) {
            struct tm local {};
            const time_t when = st.st_mtime;
            if (localtime_r(&when, &local)) std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", &local);
        }
        std::snprintf(SlotLabels[n], sizeof SlotLabels[n], "Slot &%d\t%s", n, date);
    }
}

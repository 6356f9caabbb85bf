// The Game Boy machine: the address space through sixteen 4 KB page pointers, the I/O
// registers, the line step that drives the LCD modes, timer, divider, serial port and joypad,
// the interrupt dispatcher, the reset per hardware mode and the frame loop.
#include <chrono>
#include <cstring>
#include <thread>

#include "gameboy/gameboy.h"
#include "gameboy/gb_internal.h"

GbMachineState GbMachine;

namespace {

// Per-line TIMA increments for TAC clock selects 0-3 (4096, 262144, 65536, 16384 Hz over
// 9240 lines a second), 16.16 fixed point.
constexpr uint32_t TimerRates[4] = {29051, 1859293, 464823, 116206};
constexpr uint32_t DividerRateNormal = 116206;

const uint8_t WaveRamPlain[16] = {0x06, 0xFE, 0x0E, 0x7F, 0x00, 0xFF, 0x58, 0xDF,
                                  0x00, 0xEC, 0x00, 0xBF, 0x0C, 0xED, 0x03, 0xF7};

inline uint8_t* Io() {
    return GbMachine.FlatMemory;
}

inline void SplitPalette(uint8_t* shades, uint8_t value) {
    for (int i = 0; i < 4; ++i) shades[i] = (value >> (2 * i)) & 3;
}

// WindowLineNext before LY = WY has been seen at a mode-2 start in this frame (any value of 144
// or more means the same).
constexpr uint8_t WindowNotSeen = 0xFF;
constexpr uint8_t VisibleLines = 144;

// The window's line counter when the LCD comes on (also at reset): line 0 starts at its mode 2
// then, so LY = WY is looked for at once.
inline uint8_t WindowCounterAtLcdOn() {
    return Io()[GbRegWY] == 0 ? 0 : WindowNotSeen;
}

inline bool ColorMode() {
    return (GbMachine.HardwareMode & GbModeColor) != 0;
}

// The button byte of the player P1 shows: the Super Game Boy's current player, else player 0.
inline uint8_t PlayerButtons() {
    const int player = (GbMachine.HardwareMode & GbModeSgb) ? (GbSgb.CurrentPlayer & 3) : 0;
    return uint8_t(GbMachine.JoypadState >> (8 * player));
}

// P1 as read back for the select bits of `select`: bit 5 clear shows the buttons, bit 4 clear
// the directions.
inline uint8_t FormP1(uint8_t select, uint8_t buttons) {
    uint8_t v = uint8_t((select & 0x30) | 0xCF);
    if (!(select & 0x20)) v &= uint8_t((buttons >> 4) | 0xF0);
    if (!(select & 0x10)) v &= uint8_t(buttons | 0xF0);
    return v;
}

void MapVramBank() {
    uint8_t* base = GbMachine.Vram + 0x2000 * GbMachine.VramBank;
    GbMachine.PageTable[8] = base;
    GbMachine.PageTable[9] = base + 0x1000;
}

void MapWramBank() {
    uint8_t* bank = GbMachine.Wram + 0x1000 * GbMachine.WramBank;
    GbMachine.PageTable[0xC] = GbMachine.Wram;
    GbMachine.PageTable[0xE] = GbMachine.Wram;
    GbMachine.PageTable[0xD] = bank;
    GbMachine.PageTable[0xF] = bank;
}

// CPU-side write through the page table (VRAM, WRAM, cartridge RAM pages).
inline void PageWrite(uint16_t address, uint8_t value) {
    GbMachine.PageTable[address >> 12][address & 0xFFF] = value;
}

void WritePaletteData(uint16_t indexRegister, uint16_t dataRegister, uint8_t* memory, int hostBase,
                      uint8_t value) {
    uint8_t index = Io()[indexRegister];
    memory[index & 63] = value;
    const int pair = index & 62;
    SetHostColour(hostBase + ((index >> 1) & 31), memory[pair], memory[pair + 1]);
    if (index & 0x80) index = uint8_t((index + 1) & 0xBF);
    Io()[indexRegister] = index;
    Io()[dataRegister] = memory[index & 63];
}

void HdmaWrite(uint8_t value) {
    GbMachine.HdmaArmed = 0;
    uint16_t source = uint16_t((Io()[GbRegHDMA1] << 8 | Io()[GbRegHDMA2]) & 0xFFF0);
    uint16_t dest = uint16_t(0x8000 + ((Io()[GbRegHDMA3] & 0x1F) << 8) + (Io()[GbRegHDMA4] & 0xF0));
    const int length = ((value & 0x7F) + 1) * 16;
    if (value & 0x80) {
        GbMachine.HdmaArmed = 1;
        GbMachine.HdmaSource = source;
        GbMachine.HdmaDest = dest;
        GbMachine.HdmaRemaining = length;
        Io()[GbRegHDMA5] = value;
        return;
    }
    for (int i = 0; i < length; ++i) {
        PageWrite(dest, GbReadFast(source));
        source = uint16_t(source + 1);
        dest = uint16_t((dest + 1) & 0x9FFF);
    }
    Io()[GbRegHDMA5] = 0xFF;
}

void HdmaBlock() {
    uint16_t source = GbMachine.HdmaSource, dest = GbMachine.HdmaDest;
    for (int i = 0; i < 16; ++i) {
        PageWrite(dest, GbReadFast(source));
        source = uint16_t(source + 1);
        dest = uint16_t((dest + 1) & 0x9FFF);
    }
    GbMachine.HdmaSource = source;
    GbMachine.HdmaDest = dest;
    const uint8_t h = Io()[GbRegHDMA5];
    Io()[GbRegHDMA5] = uint8_t((h & 0x80) | ((h - 1) & 0x7F));
    GbMachine.HdmaRemaining -= 16;
    if (GbMachine.HdmaRemaining <= 0) {
        GbMachine.HdmaRemaining = 0;
        GbMachine.HdmaArmed = 0;
        Io()[GbRegHDMA5] = 0xFF;
    }
}

// Ends a serial transfer with the received byte (0xFF when no peer answered).
void SerialComplete(uint8_t received) {
    Io()[GbRegSB] = received;
    Io()[GbRegSC] &= 0x7F;
    Io()[GbRegIF] |= 0x08;
}

void SerialLine() {
    uint32_t& countdown = GbMachine.SerialCountdown;
    if (countdown > 400) {
        // External clock: the peer drives the transfer; wait for its byte.
        LinkDrain();
        uint8_t b;
        if (LinkTakeByte(&b) == 0) {
            LinkQueueByte(Io()[GbRegSB]);
            LinkSend();
            SerialComplete(b);
            countdown = 0;
        }
        return;
    }
    if (--countdown != 0) return;
    // Give a linked peer a moment to answer; without a peer nobody can, so do not wait.
    if (Shell.PeerWindow) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    LinkDrain();
    uint8_t b = 0xFF;
    if (LinkTakeByte(&b) != 0) b = 0xFF;
    SerialComplete(b);
}

} // namespace

// ---------------------------------------------------------------- memory access

uint8_t GbReadByte(uint16_t address) {
    return GbReadFast(address);
}

void GbWriteByte(uint16_t address, uint8_t value) {
    switch (address >> 12) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7: GbMbcWrite(address, value); return;
    case 0xA:
    case 0xB: GbCartRamWrite(address, value); return;
    case 0xF:
        if (address >= 0xFE00) {
            if ((address >= 0xFF00 && address < 0xFF80) || address == 0xFFFF)
                GbWriteIo(address, value);
            else
                GbMachine.FlatMemory[address] = value;
            return;
        }
        PageWrite(address, value);
        return;
    default: PageWrite(address, value); return;
    }
}

void GbWriteIo(uint16_t address, uint8_t value) {
    uint8_t* io = Io();
    switch (address) {
    case GbRegP1: {
        const uint8_t previous = GbMachine.P1Written;
        GbMachine.P1Written = value;
        const bool sgb = GbMachine.HardwareMode & GbModeSgb;
        if (sgb) SgbP1Write(previous, value);
        // With both lines deselected the Super Game Boy shows its player number instead.
        if (!sgb || (value & 0x30) != 0x30) io[GbRegP1] = FormP1(value, PlayerButtons());
        return;
    }
    case GbRegSC:
        io[GbRegSC] = value | 0x7E;
        if (value & 0x80) {
            if (value & 0x01) {
                LinkQueueByte(io[GbRegSB]);
                LinkSend();
                GbMachine.SerialCountdown = 8;
            } else {
                GbMachine.SerialCountdown = 500;
            }
        }
        return;
    case GbRegDIV: io[GbRegDIV] = 0; return;
    case GbRegTAC:
        io[GbRegTAC] = value | 0xF8;
        GbMachine.TimerRate = TimerRates[value & 3];
        return;
    case GbRegIF:
    case GbRegIE:
        io[address] = value & 0x1F;
        // A newly requested or enabled interrupt is taken right after this instruction.
        if (io[GbRegIF] & io[GbRegIE]) GbForceInterruptCheck();
        return;
    case GbRegLCDC: {
        const uint8_t old = io[GbRegLCDC];
        GbMachine.TileDataBase = (value & 0x10) ? 0x8000 : 0x8800;
        GbMachine.WindowMapBase = (value & 0x40) ? 0x9C00 : 0x9800;
        GbMachine.BgMapBase = (value & 0x08) ? 0x9C00 : 0x9800;
        if ((old ^ value) & 0x80) {
            io[GbRegLY] = 0;
            GbMachine.LinePhase = 0;
            // LCD on starts line 0 at its mode 2: the window's counter starts again there.
            if (value & 0x80) GbMachine.WindowLineNext = WindowCounterAtLcdOn();
        }
        if (!(old & 0x80)) io[GbRegIF] &= uint8_t(~0x02);
        io[GbRegLCDC] = value;
        return;
    }
    case GbRegSTAT: {
        const uint8_t stat = uint8_t((io[GbRegSTAT] & 3) | (value & 0xF8) | 0x80);
        io[GbRegSTAT] = stat;
        GbMachine.StatIrqEnable = stat;
        return;
    }
    case GbRegLY:
        io[GbRegLY] = 0;
        GbMachine.LinePhase = 0;
        return;
    case GbRegDMA: {
        const uint16_t source = uint16_t(value << 8);
        for (int i = 0; i < 160; ++i) io[0xFE00 + i] = GbReadFast(uint16_t(source + i));
        return;
    }
    case GbRegBGP:
        io[GbRegBGP] = value;
        SplitPalette(GbMachine.BgpShade, value);
        return;
    case GbRegOBP0:
        io[GbRegOBP0] = value;
        SplitPalette(GbMachine.Obp0Shade, value);
        return;
    case GbRegOBP1:
        io[GbRegOBP1] = value;
        SplitPalette(GbMachine.Obp1Shade, value);
        return;
    default: break;
    }

    if (address >= 0xFF10 && address <= 0xFF3F) {
        GbSyncCycles();
        GbSoundWrite(address - 0xFF10, value);
        io[address] = value;
        return;
    }

    // Without Color hardware KEY1 is not there and reads 0xFF (programs test it before a speed
    // switch, which would otherwise stop the CPU for good).
    if (address == GbRegKEY1 && !ColorMode()) return;
    if (ColorMode()) {
        switch (address) {
        case GbRegKEY1:
            io[GbRegKEY1] = uint8_t((io[GbRegKEY1] & 0x80) | (value & 1));
            GbCpu.SpeedArmed = value & 1;
            return;
        case GbRegVBK: {
            io[GbRegVBK] = value;
            const uint8_t bank = value & GbMachine.VramBankMask;
            if (bank != GbMachine.VramBank) {
                GbMachine.VramBank = bank;
                MapVramBank();
            }
            return;
        }
        case GbRegHDMA5: HdmaWrite(value); return;
        case GbRegRP: io[GbRegRP] = value & 0xC3; return;
        case GbRegBCPS:
        case GbRegOCPS: {
            io[address] = value & 0xBF;
            const uint8_t* memory =
                address == GbRegBCPS ? GbMachine.BgPaletteMemory : GbMachine.ObjPaletteMemory;
            io[address + 1] = memory[value & 63];
            return;
        }
        case GbRegBCPD: WritePaletteData(GbRegBCPS, GbRegBCPD, GbMachine.BgPaletteMemory, 0, value); return;
        case GbRegOCPD: WritePaletteData(GbRegOCPS, GbRegOCPD, GbMachine.ObjPaletteMemory, 32, value); return;
        case GbRegSVBK: {
            io[GbRegSVBK] = value;
            uint8_t bank = value & GbMachine.WramBankMask;
            if (bank == 0) bank = 1;
            if (bank != GbMachine.WramBank) {
                GbMachine.WramBank = bank;
                MapWramBank();
            }
            return;
        }
        default: break;
        }
    }
    io[address] = value;
}

// ---------------------------------------------------------------- line step

int GbLineStep() {
    GbMachineState& m = GbMachine;
    uint8_t* io = m.FlatMemory;
    const uint8_t lyBefore = io[GbRegLY];
    uint8_t ly = lyBefore;
    const uint8_t lcdc = io[GbRegLCDC];
    const bool lcdOn = lcdc & 0x80;
    uint8_t mode;
    int length;

    if (ly >= 143 && !(ly == 143 && m.LinePhase < 2)) {
        mode = 1;
        if (ly == 143) {
            ly = 144;
            m.LinePhase = 0;
            length = int(m.PhaseCycles[3]);
            if (lcdOn) {
                io[GbRegIF] |= 0x01;
                if (m.StatIrqEnable & 0x10) {
                    io[GbRegIF] |= 0x02;
                    m.StatIrqEnable &= 0x1F;
                }
            }
        } else if (ly == 152) {
            ly = 153;
            m.LinePhase = 0;
            length = int(m.PhaseCycles[0]);
        } else if (ly >= 153) {
            ly = 0;
            m.LinePhase = 0xFF;
            length = int(m.PhaseCycles[1] + m.PhaseCycles[2]);
        } else {
            ++ly;
            length = int(m.PhaseCycles[3]);
        }
        io[GbRegLY] = ly;
    } else {
        uint8_t phase = uint8_t(m.LinePhase + 1);
        if (phase > 2) {
            phase = 0;
            ++ly;
            io[GbRegLY] = ly;
        }
        m.LinePhase = phase;
        length = int(m.PhaseCycles[phase]);
        if (phase == 2) {
            mode = 0;
            // The window is drawn on this line once LY = WY has been seen this frame, with
            // the registers as they stand now; only a drawn line moves its counter on.
            const bool window =
                m.WindowLineNext < VisibleLines && lcdOn && (lcdc & 0x20) && io[GbRegWX] <= 166;
            m.WindowLine = window ? m.WindowLineNext++ : VisibleLines;
            if (FrameIsDrawn()) GbRenderLine(ly, m.WindowLine);
            if ((m.StatIrqEnable & 0x08) && lcdOn) {
                io[GbRegIF] |= 0x02;
                m.StatIrqEnable &= 0x0F;
            }
            if (m.HdmaArmed) HdmaBlock();
        } else if (phase == 0) {
            mode = 2;
            // LY = WY seen at a mode-2 start, whatever LCDC bit 5 says now.
            if (m.WindowLineNext >= VisibleLines && ly == io[GbRegWY]) m.WindowLineNext = 0;
            if ((m.StatIrqEnable & 0x20) && lcdOn) {
                io[GbRegIF] |= 0x02;
                m.StatIrqEnable &= 0x3F;
            }
        } else {
            mode = 3;
        }
    }

    // Joypad: a line of player 0 going low requests the joypad interrupt.
    {
        const uint8_t select = io[GbRegP1], buttons = uint8_t(m.JoypadState);
        uint8_t bits = 0x0F;
        if (!(select & 0x20)) bits &= buttons >> 4;
        if (!(select & 0x10)) bits &= buttons;
        bits &= 0x0F;
        if (m.PrevJoypadBits & ~bits & 0x0F) io[GbRegIF] |= 0x10;
        m.PrevJoypadBits = bits;
    }

    io[GbRegSTAT] = uint8_t((io[GbRegSTAT] & 0xFC) | (lcdOn ? mode : 0));

    if (ly == lyBefore) return length;

    // Once a line: timer, divider, serial port, coincidence, and the per-frame events.
    const uint32_t doubled = ColorMode() && (io[GbRegKEY1] & 0x80) ? 1 : 0;
    if (io[GbRegTAC] & 0x04) {
        m.TimerFraction += m.TimerRate << doubled;
        if (m.TimerFraction > 0xFFFF) {
            const uint32_t tima = io[GbRegTIMA] + (m.TimerFraction >> 16);
            m.TimerFraction &= 0xFFFF;
            if (tima > 255) {
                io[GbRegTIMA] = io[GbRegTMA];
                io[GbRegIF] |= 0x04;
            } else {
                io[GbRegTIMA] = uint8_t(tima);
            }
        }
    }
    m.DividerFraction += m.DividerRate << doubled;
    io[GbRegDIV] = uint8_t(io[GbRegDIV] + (m.DividerFraction >> 16));
    m.DividerFraction &= 0xFFFF;

    if (m.SerialCountdown && (io[GbRegSC] & 0x80)) SerialLine();

    if (ly == io[GbRegLYC]) {
        io[GbRegSTAT] |= 0x04;
        if ((m.StatIrqEnable & 0x40) && lcdOn) io[GbRegIF] |= 0x02;
    } else {
        io[GbRegSTAT] &= uint8_t(~0x04);
    }

    if (ly == 144) {
        m.WindowLineNext = WindowNotSeen; // each frame looks for LY = WY again
        GbReadInput();
        const bool sgb = m.HardwareMode & GbModeSgb;
        if (!sgb || (m.P1Written & 0x30) != 0x30) io[GbRegP1] = FormP1(io[GbRegP1], PlayerButtons());
    } else if (ly == 153) {
        GbSyncCycles();
        GbSoundFrame();
    } else if (ly == 0) {
        if (m.HardwareMode & GbModeSgb) SgbFrameTick();
        if (GbCart.HasClock) GbClockTick();
    }
    return length;
}

// ---------------------------------------------------------------- interrupts

void GbDispatchInterrupt() {
    GbCpuState& cpu = GbCpu;
    if (!(cpu.Status & (GbCpuIme | GbCpuHalt))) return;
    uint8_t* io = GbMachine.FlatMemory;
    const uint8_t pending = io[GbRegIF] & io[GbRegIE] & 0x1F;
    if (!pending) return;
    if (!(cpu.Status & GbCpuIme)) {
        // HALT with interrupts disabled: the CPU wakes and goes on without taking it.
        cpu.PC = uint16_t(cpu.PC + 1);
        cpu.Status &= uint8_t(~GbCpuHalt);
        return;
    }
    int bit = 0;
    while (!(pending & (1 << bit))) ++bit;
    io[GbRegIF] &= uint8_t(~(1 << bit));
    if (cpu.Status & GbCpuHalt) cpu.PC = uint16_t(cpu.PC + 1);
    cpu.Status &= uint8_t(~(GbCpuIme | GbCpuHalt));
    cpu.SP = uint16_t(cpu.SP - 1);
    GbWriteByte(cpu.SP, uint8_t(cpu.PC >> 8));
    cpu.SP = uint16_t(cpu.SP - 1);
    GbWriteByte(cpu.SP, uint8_t(cpu.PC));
    cpu.PC = uint16_t(0x40 + 8 * bit);
    cpu.Budget -= 20;
}

// ---------------------------------------------------------------- reset and frame

void GbRebuildPages() {
    for (int p = 0; p < 16; ++p) GbMachine.PageTable[p] = GbMachine.FlatMemory + 0x1000 * p;
    GbMapCartPages();
    MapVramBank();
    MapWramBank();
}

void GbSetResetColours() {
    // Three grey ramps for the plain picture (background, OBP0, OBP1), black and white for
    // the mask fills.
    static const uint8_t Greys[4][2] = {{0xFF, 0xFF}, {0xB5, 0xD6}, {0x4A, 0xA9}, {0x00, 0x00}};
    for (int ramp = 0; ramp < 3; ++ramp)
        for (int shade = 0; shade < 4; ++shade)
            SetHostColour(ramp * 4 + shade, Greys[shade][0], Greys[shade][1]);
    for (int i = 0; i < 4; ++i) {
        SetHostColour(128 + 4 * i, 0x00, 0x00);
        SetHostColour(129 + 4 * i, 0xFF, 0xFF);
    }
}

void GbReset(int keepMode) {
    GbMachineState& m = GbMachine;
    if (keepMode == 0)
        ModeSetting = uint8_t((ModeSetting & 0x40) | 2);
    else if (ModeSetting & 0x40)
        ModeSetting = uint8_t(0x40 | ((m.CartCaps & GbModeSgb) ? 1 : 2));
    m.HardwareMode = m.CartCaps & ModeSetting;
    const bool bordered = (m.HardwareMode & GbModeSgb) || ((ModeSetting & 0x40) && (m.CartCaps & GbModeSgb));
    SetViewSize(bordered ? 256 : 160, bordered ? 224 : 144);
    const bool color = m.HardwareMode & GbModeColor;

    // Memory and pages.
    std::memset(m.Vram, 0, sizeof m.Vram);
    std::memset(m.Wram, 0, sizeof m.Wram);
    std::memset(m.FlatMemory + 0xFE00, 0, 0x200);
    m.VramBankMask = 1;
    m.WramBankMask = 7;
    m.VramBank = 0;
    m.WramBank = 1;
    GbCartReset();
    GbRebuildPages();
    SgbReset();

    // Line, timer and port state.
    m.PhaseCycles[0] = 80;
    m.PhaseCycles[1] = 172;
    m.PhaseCycles[2] = 204;
    m.PhaseCycles[3] = 456;
    m.LinePhase = 0;
    m.WindowLine = VisibleLines;
    m.StatIrqEnable = 0;
    m.TimerFraction = 0;
    m.DividerFraction = 0;
    m.DividerRate = DividerRateNormal;
    m.JoypadState = 0xFFFFFFFF;
    m.PrevJoypadBits = 0x0F;
    m.P1Written = 0;
    m.SerialCountdown = 0;
    m.HdmaArmed = 0;
    m.HdmaSource = m.HdmaDest = 0;
    m.HdmaRemaining = 0;
    std::memset(m.BgPaletteMemory, 0xFF, sizeof m.BgPaletteMemory);
    std::memset(m.ObjPaletteMemory, 0, sizeof m.ObjPaletteMemory);

    // Registers: the sound and most LCD registers go through GbWriteIo for their side effects.
    uint8_t* io = m.FlatMemory;
    GbSoundReset();
    GbWriteIo(GbRegLCDC, 0x91);
    GbWriteIo(GbRegSTAT, 0x80);
    GbWriteIo(GbRegBGP, 0xE4);
    GbWriteIo(GbRegOBP0, color ? 0x00 : 0xFF);
    GbWriteIo(GbRegOBP1, color ? 0x00 : 0xFF);
    GbWriteIo(GbRegTAC, 0);
    io[GbRegP1] = FormP1(0, 0xFF);
    io[GbRegSB] = 0xFF;
    io[GbRegSC] = 0x7E;
    io[GbRegKEY1] = color ? 0x00 : 0xFF;
    if (color) io[GbRegDMA] = 0xC0;
    io[GbRegBCPS] = 0xC0;
    io[GbRegBCPD] = 0xFF;
    io[GbRegOCPS] = 0xC1;
    io[GbRegOCPD] = 0;
    io[GbRegHDMA5] = 0xFF;

    static const struct {
        uint16_t Reg;
        uint8_t Value;
    } SoundValues[] = {{0xFF10, 0x80}, {0xFF11, 0xBF}, {0xFF12, 0xF3}, {0xFF13, 0xFF}, {0xFF14, 0xBF},
                       {0xFF16, 0x3F}, {0xFF17, 0x00}, {0xFF18, 0xFF}, {0xFF19, 0xBF}, {0xFF1A, 0x7F},
                       {0xFF1B, 0xFF}, {0xFF1C, 0x9F}, {0xFF1D, 0xFF}, {0xFF1E, 0xBF}, {0xFF20, 0xFF},
                       {0xFF21, 0x00}, {0xFF22, 0x00}, {0xFF23, 0xBF}, {0xFF24, 0x77}, {0xFF25, 0xF3}};
    for (const auto& s : SoundValues) GbWriteIo(s.Reg, s.Reg == 0xFF12 && color ? 0xF0 : s.Value);
    GbWriteIo(GbRegNR52, (m.HardwareMode & GbModeSgb) ? 0xF0 : 0xF1);
    for (int i = 0; i < 16; ++i)
        GbWriteIo(uint16_t(GbRegWave + i), color ? ((i & 1) ? 0xFF : 0x00) : WaveRamPlain[i]);

    GbSetResetColours();
    if (color)
        for (int i = 0; i < 32; ++i) {
            SetHostColour(i, m.BgPaletteMemory[2 * i], m.BgPaletteMemory[2 * i + 1]);
            SetHostColour(32 + i, m.ObjPaletteMemory[2 * i], m.ObjPaletteMemory[2 * i + 1]);
        }

    GbCpuReset(color ? 0x11 : 0x01);
    m.FrameCycles = 0;
    m.CycleMark = GbCpu.Budget;
}

void GbRunFrame() {
    if (!GbMachine.Loaded) return;
    GbMachine.FrameCycles = 0;
    GbMachine.CycleMark = GbCpu.Budget;
    GbCpuRun();
    // Initial-border mode: once the border is up, a Color cartridge restarts in Color mode.
    if ((ModeSetting & 0x41) == 0x41 && (GbMachine.CartCaps & GbModeColor) && GbSgb.BorderShown) GbReset(0);
}

// ---------------------------------------------------------------- the machine record

namespace {

void ResetKeepingMode() {
    GbReset(1);
}

int SaveStateFile(const char* path) {
    return GbSaveStateFile(path);
}

int LoadStateFile(const char* path) {
    return GbLoadStateFile(path);
}

int StatePath(int slot, char* buffer, int size) {
    const std::string path = GbStatePath(slot);
    if (size <= 0 || path.size() >= size_t(size)) return 1;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

} // namespace

const MachineRecord GbMachineRecord = {
    SystemGameBoy,   "Game Boy",       {GbLoadRom, GbUnloadRom, GbRunFrame, GbMixSound},
    MachineHasModes, ResetKeepingMode, GbReadByte,
    SaveStateFile,   LoadStateFile,    StatePath,
    nullptr,         nullptr,          GbRedraw,
};

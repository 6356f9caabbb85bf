// The NSF player: the "NESM" file and its banks, the 6502 of cpu6502/ on the player's memory
// map running the file's INIT and PLAY routines, the song selection and the three-line text
// screen. The sound chips are the shared 17-slot unit of apu/.
//
// Routines run by instruction count, not by the clock: each frame gives the running routine a
// slice of about a frame's worth of instructions. A routine that has not returned at the end of
// its slice goes on in the next frame (PLAY is not called again meanwhile), so a file that makes
// its sound from INIT with delay loops is heard at about its real pace, and one that plays on by
// itself without returning keeps playing. A routine that jumps to itself, or runs ten seconds'
// worth of instructions without writing a sound register, stops the song; the player stays
// responsive throughout.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#include "apu/apu.h"
#include "cpu6502/cpu6502.h"
#include "nsf/nsf.h"
#include "nsf/nsf_internal.h"
#include "shell/shell.h"

NsfState Nsf;

namespace {

// What a bank outside the data shows: zeros read as silence, and run as BRK through a vector
// that, when it is missing too, leads to 0000 and ends the routine.
const uint8_t EmptyBank[NsfBankSize] = {};

constexpr const char* TitleText = "NSF Player Test version";

// ---------------------------------------------------------------- memory map

// RAM writes reach all four copies of the 2 KB, so every read is a plain index.
inline void WriteRam(uint16_t a, uint8_t v) {
    uint8_t* ram = Nsf.Memory + (a & 0x7FF);
    ram[0] = v;
    ram[0x800] = v;
    ram[0x1000] = v;
    ram[0x1800] = v;
}

inline uint8_t PageByte(uint16_t a) {
    return Nsf.Pages[a >> 12][a & 0xFFF];
}

void SetBank(int page, int bank) {
    Nsf.Pages[page] = bank < Nsf.BankCount ? Nsf.Data + size_t(bank) * NsfBankSize : EmptyBank;
}

// The MMC5's extra RAM, plain memory to a player.
inline bool IsMmc5Ram(uint16_t a) {
    return (Nsf.Chips & NsfChipMmc5) && a >= 0x5C00 && a <= 0x5FF5;
}

uint8_t ReadRegister(uint16_t a) {
    if (a == 0x4015) return ApuReadStatus();
    if ((Nsf.Chips & NsfChipN106) && (a & 0xF800) == 0x4800) return ApuN106Read();
    if (Nsf.Chips & NsfChipMmc5) {
        const unsigned product = unsigned(Nsf.Multiplicand) * Nsf.Multiplier;
        if (a == 0x5205) return uint8_t(product);
        if (a == 0x5206) return uint8_t(product >> 8);
        if (IsMmc5Ram(a)) return Nsf.Memory[a];
    }
    return 0;
}

// Everything from 2000 up that is not work RAM: sound registers, bank switches and the chips.
void WriteRegister(uint16_t a, uint8_t v) {
    if (a < 0x4000) return;
    if (a <= 0x4017) {
        ApuWriteRegister(a, v);
        Nsf.WroteSound = 1;
        return;
    }
    if (a >= 0x5FF8 && a <= 0x5FFF) {
        SetBank(8 + (a - 0x5FF8), v);
        return;
    }
    const uint8_t chips = Nsf.Chips;
    if ((chips & NsfChipN106) && (a & 0xF800) == 0x4800) {
        ApuN106Write(v);
        Nsf.WroteSound = 1;
    }
    if (chips & NsfChipMmc5) {
        if (a >= 0x5000 && a <= 0x5015) {
            ApuMmc5Write(a, v);
            Nsf.WroteSound = 1;
        }
        if (a == 0x5205) Nsf.Multiplicand = v;
        if (a == 0x5206) Nsf.Multiplier = v;
        if (IsMmc5Ram(a)) Nsf.Memory[a] = v;
    }
    if (a < 0x8000) return;
    if ((chips & NsfChipVrc6) && a >= 0x9000 && a < 0xC000) {
        ApuVrc6Write(uint16_t(a & 0xF003), v);
        Nsf.WroteSound = 1;
    }
    if (chips & NsfChip5B) {
        if ((a & 0xE000) == 0xC000) ApuSunsoft5BSelect(v);
        if ((a & 0xE000) == 0xE000) ApuSunsoft5BWrite(v);
        Nsf.WroteSound = 1;
    }
    if ((chips & NsfChipN106) && a >= 0xF800) ApuN106SetAddress(v);
}

// A routine that sits on an instruction that jumps or branches to itself can never return:
// with no interrupts, nothing changes the state that decides the jump. Checked where a slice
// ends, which is where such a loop is found.
bool JumpsToItself(const Cpu6502Registers& r) {
    const uint16_t pc = r.PC;
    const uint8_t op = PageByte(pc);
    const uint16_t operand = uint16_t(PageByte(uint16_t(pc + 1)) | PageByte(uint16_t(pc + 2)) << 8);
    switch (op) {
    case 0x4C: // JMP abs
    case 0x20: // JSR: calls itself without end
        return operand == pc;
    case 0x6C: { // JMP (ind), the pointer's high byte from the same page
        const uint16_t high = uint16_t((operand & 0xFF00) | ((operand + 1) & 0xFF));
        return uint16_t(NsfPeekByte(operand) | NsfPeekByte(high) << 8) == pc;
    }
    default: break;
    }
    if ((op & 0x1F) != 0x10 || PageByte(uint16_t(pc + 1)) != 0xFE) return false;
    // A branch to itself loops when taken: bits 6-7 pick N, V, C or Z, bit 5 the value.
    static constexpr uint8_t Flags[4] = {Cpu6502N, Cpu6502V, Cpu6502C, Cpu6502Z};
    const bool set = (r.P & Flags[op >> 6]) != 0;
    return set == ((op & 0x20) != 0);
}

void StopSong(int why);

struct NsfBus {
    // A routine's final RTS pulls FFFF and lands on 0000, which ends the run: that fetch
    // reads as a NOP so nothing at 0000 is run.
    static uint8_t Fetch(uint16_t a) {
        if (a == 0) {
            Nsf.Returned = 1;
            Nsf.ReturnCountdown = Nsf.Countdown;
            Nsf.Countdown = 0;
            return 0xEA;
        }
        return PageByte(a);
    }
    static uint8_t Read(uint16_t a) {
        if (a < 0x2000) return Nsf.Memory[a];
        if (a >= 0x6000) return PageByte(a);
        return ReadRegister(a);
    }
    static void Write(uint16_t a, uint8_t v) {
        if (a < 0x2000)
            WriteRam(a, v);
        else if ((a & 0xE000) == 0x6000)
            Nsf.Memory[a] = v;
        else
            WriteRegister(a, v);
    }
    static uint8_t ReadZp(uint8_t a) { return Nsf.Memory[a]; }
    static void WriteZp(uint8_t a, uint8_t v) { WriteRam(a, v); }
    static uint8_t ReadStack(uint8_t s) { return Nsf.Memory[0x100 + s]; }
    static void WriteStack(uint8_t s, uint8_t v) { WriteRam(uint16_t(0x100 + s), v); }
    static constexpr bool ChargesCycles = false;
    // The run ends when its instructions are used; the return sets them to 0.
    static bool InstructionDone(int) { return --Nsf.Countdown <= 0; }
    static void AfterInstruction(Cpu6502Registers& r, int) { r.CycleBudget = 0; }
    static void InterruptsUnmasked(Cpu6502Registers&) {}
};

uint8_t ApuReadMemory(uint16_t a) {
    return Nsf.Loaded ? PageByte(a) : 0;
}

// ---------------------------------------------------------------- routines

void StartRoutine(int routine, uint16_t address, uint8_t a) {
    Cpu6502Registers& r = Nsf.Cpu;
    r.PC = address;
    r.A = a;
    r.X = r.Y = 0;
    r.P = 0x22;
    // The return address FFFF: the routine's final RTS lands on 0000.
    WriteRam(0x1FF, 0xFF);
    WriteRam(0x1FE, 0xFF);
    r.S = 0xFD;
    Nsf.Routine = routine;
    Nsf.RoutineInstructions = Nsf.SilentInstructions = 0;
}

// Runs the current routine until it returns, stops or uses up the frame's slice.
void RunRoutine() {
    const int32_t run =
        int32_t(std::min<int64_t>(std::max(Nsf.SliceLeft, 1), NsfSilenceLimit - Nsf.SilentInstructions));
    Nsf.Countdown = run;
    Nsf.Returned = 0;
    Nsf.WroteSound = 0;
    Nsf.Cpu.CycleBudget = 1;
    Cpu6502Run<NsfBus>(Nsf.Cpu);
    const int32_t used = run - (Nsf.Returned ? Nsf.ReturnCountdown : Nsf.Countdown);
    Nsf.SliceLeft -= used;
    Nsf.RoutineInstructions += used;
    Nsf.SilentInstructions = Nsf.WroteSound ? 0 : Nsf.SilentInstructions + used;
    if (Nsf.Returned)
        Nsf.Routine = NsfRoutineNone;
    else if (JumpsToItself(Nsf.Cpu))
        StopSong(NsfStoppedHang);
    else if (Nsf.SilentInstructions >= NsfSilenceLimit)
        StopSong(NsfStoppedSilent);
}

// ---------------------------------------------------------------- text screen

void SetLine(int line, const char* text) {
    std::snprintf(Nsf.Screen[line], sizeof Nsf.Screen[line], "%s", text);
}

// Draws the lines at 24-pixel steps from (2, 2) of the picture.
void DrawScreen() {
    ClearBackSurface();
    for (int i = 0; i < NsfScreenLines; ++i)
        if (Nsf.Screen[i][0]) DrawText(ViewLeft() + 2, ViewTop() + 2 + 24 * i, Nsf.Screen[i]);
    Shell.DrawThisFrame = 1;
}

void SongScreen() {
    char number[32];
    std::snprintf(number, sizeof number, "Music No.%d/%d", Nsf.CurrentSong + 1, Nsf.SongCount);
    SetLine(0, TitleText);
    SetLine(1, Nsf.SongName);
    SetLine(2, number);
    SetLine(3, "");
}

void StopSong(int why) {
    Nsf.Routine = NsfRoutineNone;
    Nsf.Stopped = why;
    ApuSetRunning(0);
    SetLine(3, why == NsfStoppedHang ? "Song stopped: its routine loops forever"
                                     : "Song stopped: its routine did not return");
    DrawScreen();
}

// ---------------------------------------------------------------- songs

// Every song starts from the state after the load: RAM cleared, the initial banks, the sound
// unit and the declared chips reset.
void ResetSong() {
    std::memset(Nsf.Memory, 0, 0x8000);
    for (int k = 0; k < 8; ++k) SetBank(8 + k, Nsf.Banked ? Nsf.Header[0x70 + k] : k);
    Nsf.Multiplicand = Nsf.Multiplier = 0;
    std::memset(Apu.N106Ram, 0, sizeof Apu.N106Ram);
    ApuPowerOn();
    // Slots 5-7 are shared: with several chips declared, the last reset decides the sawtooth.
    if (Nsf.Chips & NsfChipMmc5) ApuMmc5Reset();
    if (Nsf.Chips & NsfChip5B) ApuSunsoft5BReset();
    if (Nsf.Chips & NsfChipVrc6) ApuVrc6Reset();
    ApuN106Reset((Nsf.Chips & NsfChipN106) ? 1 : 0);
    ApuSetRunning(1);
}

void BeginSong() {
    ResetSong();
    SongScreen();
    DrawScreen();
    Nsf.Stopped = NsfRunning;
    Nsf.StartSong = 0;
    StartRoutine(NsfRoutineInit, Nsf.InitAddress, uint8_t(Nsf.CurrentSong));
    ApuWriteRegister(0x4015, 0x1F);
}

uint8_t ReadPad() {
    InputPoll();
    if (!WindowActive) return 0;
    uint8_t bits = 0;
    if (ButtonHeld(0, ButtonUp))
        bits |= 0x10;
    else if (ButtonHeld(0, ButtonDown))
        bits |= 0x20;
    if (ButtonHeld(0, ButtonLeft))
        bits |= 0x40;
    else if (ButtonHeld(0, ButtonRight))
        bits |= 0x80;
    if (ButtonHeld(0, ButtonA)) bits |= 0x01;
    if (ButtonHeld(0, ButtonB)) bits |= 0x02;
    if (ButtonHeld(0, ButtonStart)) bits |= 0x08;
    if (ButtonHeld(0, ButtonSelect)) bits |= 0x04;
    return bits;
}

// Left, Right and A count on the frame they go down.
void SelectSong() {
    const uint8_t buttons = ReadPad();
    const uint8_t pressed = uint8_t(buttons & ~Nsf.PreviousButtons);
    if (pressed & 0x40) {
        if (Nsf.CurrentSong > 0) --Nsf.CurrentSong;
        Nsf.StartSong = 1;
    }
    if (pressed & 0x80) {
        if (Nsf.CurrentSong < Nsf.SongCount - 1) ++Nsf.CurrentSong;
        Nsf.StartSong = 1;
    }
    if (pressed & 0x01) Nsf.StartSong = 1;
    Nsf.PreviousButtons = buttons;
}

// ---------------------------------------------------------------- loading

void FreeData() {
    delete[] Nsf.Data;
    Nsf.Data = nullptr;
    Nsf.BankCount = 0;
}

// Reads and checks the file; on failure fills why and leaves nothing allocated.
bool ReadFile(const char* path, const char** why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot open the file";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < NsfHeaderSize || !in.read(reinterpret_cast<char*>(Nsf.Header), NsfHeaderSize)) {
        *why = "shorter than the 128-byte NSF header";
        return false;
    }
    const uint8_t* h = Nsf.Header;
    if (std::memcmp(h, "NESM\x1A", 5) != 0) {
        *why = "not an NSF file (no NESM header)";
        return false;
    }
    Nsf.LoadAddress = uint16_t(h[8] | h[9] << 8);
    Nsf.InitAddress = uint16_t(h[10] | h[11] << 8);
    Nsf.PlayAddress = uint16_t(h[12] | h[13] << 8);
    if (Nsf.LoadAddress < 0x8000) {
        *why = "the load address is below 8000";
        return false;
    }
    Nsf.Banked = 0;
    for (int k = 0; k < 8; ++k) Nsf.Banked |= h[0x70 + k];
    Nsf.Banked = Nsf.Banked != 0;
    // The data runs to the end of the file; a version 2 file may give its length, with
    // metadata after it.
    int64_t length = int64_t(size) - NsfHeaderSize;
    const int64_t declared = int64_t(h[0x7D]) | int64_t(h[0x7E]) << 8 | int64_t(h[0x7F]) << 16;
    if (h[5] >= 2 && declared != 0 && declared < length) length = declared;
    // A banked file's data starts at the load address's place inside bank 0; an unbanked one
    // is laid out from 8000.
    const int64_t offset = Nsf.Banked ? (Nsf.LoadAddress & 0xFFF) : (Nsf.LoadAddress - 0x8000);
    const int64_t banks = (offset + length + NsfBankSize - 1) / NsfBankSize;
    if (banks > (Nsf.Banked ? NsfMaxBanks : 8)) {
        *why = Nsf.Banked ? "the data is larger than 256 banks can hold"
                          : "the data is larger than the 32 KB from its load address to FFFF";
        return false;
    }
    Nsf.BankCount = int(banks);
    Nsf.Data = new (std::nothrow) uint8_t[size_t(std::max<int64_t>(banks, 1)) * NsfBankSize]();
    if (!Nsf.Data) {
        Nsf.BankCount = 0;
        *why = "out of memory";
        return false;
    }
    if (!in.read(reinterpret_cast<char*>(Nsf.Data + offset), std::streamsize(length))) {
        FreeData();
        *why = "the data cannot be read";
        return false;
    }
    Nsf.Chips = h[0x7B];
    Nsf.SongCount = std::max<int>(h[6], 1);
    std::memcpy(Nsf.SongName, h + 0x0E, 32);
    Nsf.SongName[32] = 0;
    return true;
}

} // namespace

int NsfLoadRom(const char* path) {
    if (Nsf.Loaded) NsfUnloadRom();
    FreeData();
    std::memset(&Nsf, 0, sizeof Nsf);
    BuildVolumeTable();
    const char* why = nullptr;
    if (!ReadFile(path, &why)) {
        ReportProblem("%s: %s", path, why);
        std::memset(&Nsf, 0, sizeof Nsf);
        return 0;
    }
    for (int page = 0; page < 8; ++page) Nsf.Pages[page] = Nsf.Memory + page * NsfBankSize;
    SetViewSize(256, 100);
    Apu.ReadMemory = ApuReadMemory;
    // The starting song is 1-based; one outside the songs starts the first.
    const int start = Nsf.Header[7];
    Nsf.CurrentSong = start >= 1 && start <= Nsf.SongCount ? start - 1 : 0;
    Nsf.StartSong = 1;
    Nsf.StartDelay = NsfTitleFrames;
    Nsf.Loaded = 1;
    ResetSong();
    return 1;
}

void NsfUnloadRom() {
    if (Nsf.Loaded) ApuSetRunning(0);
    Nsf.Loaded = 0;
    FreeData();
}

void NsfRunFrame() {
    Shell.DrawThisFrame = 0;
    if (!Nsf.Loaded) return;
    if (Nsf.StartDelay > 0) {
        SetLine(0, TitleText);
        for (int i = 1; i < NsfScreenLines; ++i) SetLine(i, "");
        DrawScreen();
        --Nsf.StartDelay;
        return;
    }
    if (Nsf.StartSong) BeginSong();
    Nsf.SliceLeft = NsfSliceInstructions;
    // INIT (when a song starts) then PLAY, each to its end; a routine still running at the end
    // of the slice goes on next frame before PLAY is called again.
    bool playCalled = false;
    while (Nsf.Stopped == NsfRunning) {
        if (Nsf.Routine == NsfRoutineNone) {
            if (playCalled) break;
            StartRoutine(NsfRoutinePlay, Nsf.PlayAddress, 0);
            playCalled = true;
        }
        RunRoutine();
        if (Nsf.Routine != NsfRoutineNone) break;
    }
    ApuFrameStep();
    SelectSong();
}

// The reset command starts the current song again.
void NsfReset() {
    if (Nsf.Loaded) Nsf.StartSong = 1;
}

void NsfMixSound(int32_t* buffer, int count) {
    ApuMix(buffer, count);
}

uint8_t NsfPeekByte(uint16_t address) {
    if (!Nsf.Loaded) return 0;
    if (address < 0x2000 || (address >= 0x6000 && address < 0x8000)) return Nsf.Memory[address];
    if (address >= 0x8000) return PageByte(address);
    return 0;
}

const MachineRecord NsfMachineRecord = {
    SystemNsf,
    "NSF",
    {NsfLoadRom, NsfUnloadRom, NsfRunFrame, NsfMixSound},
    MachineDrawsText | MachineWindowAtOne,
    NsfReset,
    NsfPeekByte,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

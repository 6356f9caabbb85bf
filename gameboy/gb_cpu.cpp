// The LR35902 interpreter: one 256-way dispatch over the opcode (plus one for the CB prefix),
// cycles charged from two tables before each instruction, flags kept in the host's layout
// (Z bit 6, H bit 4, N bit 1, C bit 0) so the arithmetic takes them straight from its results.
//
// The dispatch is a switch that the compiler turns into one jump table; every case is a small
// handler generated from the opcode's bit fields and inlined there, so the registers, PC and
// the cycle budget stay in host registers while a slice of instructions runs. GbCpu holds them
// between slices, when the line step, the dispatcher or a save state may look at them.
#include <array>
#include <cstddef>

#include "gameboy/gb_internal.h"

GbCpuState GbCpu;

// Forces a handler into the dispatch loop, so its registers never go through memory.
#define JYN_HANDLER [[gnu::always_inline]] inline

namespace {

struct CpuTables {
    uint8_t Zero[256];     // GbFlagZ for 0
    uint8_t Inc[256];      // INC result -> Z, H (low nibble 0)
    uint8_t Dec[256];      // DEC result -> Z, N, H (low nibble F)
    uint8_t Add[512];      // 9-bit sum -> Z, C (bit 8)
    uint8_t Sub[512];      // 9-bit difference -> Z, N, C (bit 8: a borrow)
    uint8_t ToArch[256];   // internal -> architectural F
    uint8_t FromArch[256]; // architectural F -> internal
    uint16_t Daa[2048];    // A | C << 8 | H << 9 | N << 10 -> A << 8 | F
};

constexpr CpuTables MakeTables() {
    CpuTables t{};
    for (int i = 0; i < 256; ++i) {
        t.Zero[i] = i == 0 ? GbFlagZ : 0;
        t.Inc[i] = uint8_t(t.Zero[i] | ((i & 0x0F) == 0 ? GbFlagH : 0));
        t.Dec[i] = uint8_t(t.Zero[i] | GbFlagN | ((i & 0x0F) == 0x0F ? GbFlagH : 0));
        t.ToArch[i] = uint8_t(((i & GbFlagZ) ? 0x80 : 0) | ((i & GbFlagN) ? 0x40 : 0) |
                              ((i & GbFlagH) ? 0x20 : 0) | ((i & GbFlagC) ? 0x10 : 0));
        t.FromArch[i] = uint8_t(((i & 0x80) ? GbFlagZ : 0) | ((i & 0x40) ? GbFlagN : 0) |
                                ((i & 0x20) ? GbFlagH : 0) | ((i & 0x10) ? GbFlagC : 0));
    }
    for (int i = 0; i < 512; ++i) {
        t.Add[i] = uint8_t(((i & 0xFF) == 0 ? GbFlagZ : 0) | (i >> 8 ? GbFlagC : 0));
        t.Sub[i] = uint8_t(t.Add[i] | GbFlagN);
    }
    for (int i = 0; i < 2048; ++i) {
        int a = i & 0xFF;
        const bool c = i & 0x100, h = i & 0x200, n = i & 0x400;
        bool carry = c;
        if (!n) {
            int adjust = 0;
            if (h || (a & 0x0F) > 9) adjust |= 0x06;
            if (c || a > 0x99) {
                adjust |= 0x60;
                carry = true;
            }
            a += adjust;
        } else {
            int adjust = 0;
            if (h) adjust |= 0x06;
            if (c) adjust |= 0x60;
            a -= adjust;
        }
        a &= 0xFF;
        const uint8_t f = uint8_t((a == 0 ? GbFlagZ : 0) | (n ? GbFlagN : 0) | (carry ? GbFlagC : 0));
        t.Daa[i] = uint16_t(a << 8 | f);
    }
    return t;
}

constexpr CpuTables Tables = MakeTables();

// Cycles charged before each instruction. Conditional jumps, calls and returns cost the same
// whether taken or not. The undefined opcodes run as 4-cycle no-operations; E3 costs nothing
// and CB is charged from the second table.
constexpr uint8_t MainCycles[256] = {
    4,  12, 8,  8,  4,  4,  8,  4,  20, 8,  8,  8, 4,  4,  8, 4,  // 0x
    4,  12, 8,  8,  4,  4,  8,  4,  12, 8,  8,  8, 4,  4,  8, 4,  // 1x
    8,  12, 8,  8,  4,  4,  8,  4,  8,  8,  8,  8, 4,  4,  8, 4,  // 2x
    8,  12, 8,  8,  12, 12, 12, 4,  8,  8,  8,  8, 4,  4,  8, 4,  // 3x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4, 4,  4,  8, 4,  // 4x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4, 4,  4,  8, 4,  // 5x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4, 4,  4,  8, 4,  // 6x
    8,  8,  8,  8,  8,  8,  4,  8,  4,  4,  4,  4, 4,  4,  8, 4,  // 7x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4, 4,  4,  8, 4,  // 8x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4, 4,  4,  8, 4,  // 9x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4, 4,  4,  8, 4,  // Ax
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4, 4,  4,  8, 4,  // Bx
    8,  12, 12, 16, 12, 16, 8,  16, 8,  16, 12, 0, 12, 24, 8, 16, // Cx
    8,  12, 12, 4,  12, 16, 8,  16, 8,  16, 12, 4, 12, 4,  8, 16, // Dx
    12, 12, 8,  0,  4,  16, 8,  16, 16, 4,  16, 4, 4,  4,  8, 16, // Ex
    12, 12, 8,  4,  4,  16, 8,  16, 12, 8,  16, 4, 4,  4,  8, 16, // Fx
};

constexpr std::array<uint8_t, 256> MakeCbCycles() {
    std::array<uint8_t, 256> t{};
    for (int op = 0; op < 256; ++op) {
        if ((op & 7) != 6)
            t[op] = 8;
        else
            t[op] = (op >= 0x40 && op < 0x80) ? 12 : 16;
    }
    return t;
}

constexpr std::array<uint8_t, 256> CbCycles = MakeCbCycles();

// ---------------------------------------------------------------- registers and memory

// The page the CPU runs code from: host bytes Code[0..Length) hold addresses Start onwards.
struct CodePage {
    const uint8_t* Code;
    uint32_t Start;
    uint32_t Length;
};

// The page holding address pc, as reads see it: a 4 KB page of the page table below F000,
// F000-FDFF, or FE00-FFFF in the flat array.
[[gnu::noinline]] CodePage CodePageAt(uint16_t pc) {
    const unsigned a = pc;
    if (a < 0xF000) return {GbMachine.PageTable[a >> 12], a & 0xF000, 0x1000};
    if (a < 0xFE00) return {GbMachine.PageTable[0xF], 0xF000, 0xE00};
    return {GbMachine.FlatMemory + 0xFE00, 0xFE00, 0x200};
}

// The current code page: it changes only at jumps out of the page and after bank switches.
CodePage Page;

// The registers while a slice runs: a local copy the compiler keeps in host registers. PC is
// held as a host pointer into the current code page, so a fetch is one bounds check and one
// load.
struct Regs {
    const uint8_t* Ip;    // the next code byte
    const uint8_t* IpEnd; // the end of the code page
    uint16_t BC, DE, HL, SP;
    uint8_t A, F;
    int32_t Budget;
};

// A read as GbReadFast does it, with the page table as the expected way.
inline uint8_t Read(uint16_t address) {
    const unsigned a = address;
    if (a < 0xFE00) [[likely]]
        return GbMachine.PageTable[a >> 12][a & 0xFFF];
    return GbMachine.FlatMemory[a];
}

// The frame loop needs LY as it was before the last instruction of a slice. Only a store
// (to LY or LCDC) changes LY while instructions run, so the slice loop does not read it per
// instruction: a store that changes LY springs this trap instead. The trap parks the real
// budget and hands the loop a spent one, so the loop stops right after the storing
// instruction; it then goes on with the parked budget, or ends the slice with LyBefore.
struct LyTrapState {
    int32_t RealBudget;
    uint8_t LyBefore; // LY before the instruction that changed it
    bool Sprung;
};
LyTrapState LyTrap;

constexpr int32_t TrapBudget = -0x40000000;

// Stores outside VRAM, WRAM and HRAM (bank controllers, cartridge RAM, OAM, I/O) take the
// machine's full path. They may count cycles or force an interrupt check, so the budget goes
// through GbCpu around them.
template <bool Io> [[gnu::noinline]] int32_t SlowWrite(uint16_t address, uint8_t value, int32_t budget) {
    if (LyTrap.Sprung) budget = LyTrap.RealBudget; // a second store of the same instruction
    GbCpu.Budget = budget;
    const uint8_t ly = GbMachine.FlatMemory[GbRegLY];
    if constexpr (Io)
        GbWriteIo(address, value);
    else
        GbWriteByte(address, value);
    if (GbMachine.FlatMemory[GbRegLY] != ly && !LyTrap.Sprung) {
        LyTrap.Sprung = true;
        LyTrap.LyBefore = ly;
    }
    if (!LyTrap.Sprung) return GbCpu.Budget;
    LyTrap.RealBudget = GbCpu.Budget;
    return TrapBudget;
}

// VRAM and WRAM pages and HRAM are stored directly; everything else takes the full path.
constexpr unsigned DirectPages = 1u << 0x8 | 1u << 0x9 | 1u << 0xC | 1u << 0xD | 1u << 0xE;

JYN_HANDLER uint16_t Pc(const Regs& r) {
    return uint16_t(Page.Start + uint32_t(r.Ip - Page.Code));
}

// Points the fetch at pc from a freshly looked-up page.
JYN_HANDLER void MapCode(Regs& r, uint16_t pc) {
    const unsigned a = pc;
    if (a < 0xF000) [[likely]]
        Page = {GbMachine.PageTable[a >> 12], a & 0xF000, 0x1000};
    else
        Page = CodePageAt(pc);
    r.Ip = Page.Code + (pc - Page.Start);
    r.IpEnd = Page.Code + Page.Length;
}

// PC = pc: a move inside the current code page, else a new page.
JYN_HANDLER void Jump(Regs& r, uint16_t pc) {
    const uint32_t offset = uint32_t(pc) - Page.Start;
    if (offset < Page.Length)
        r.Ip = Page.Code + offset;
    else
        MapCode(r, pc);
}

JYN_HANDLER void Write(Regs& r, uint16_t address, uint8_t value) {
    const unsigned page = address >> 12;
    if ((DirectPages >> page) & 1) {
        GbMachine.PageTable[page][address & 0xFFF] = value;
    } else if (address >= 0xFF80 && address != 0xFFFF) {
        GbMachine.FlatMemory[address] = value;
    } else {
        r.Budget = SlowWrite<false>(address, value, r.Budget);
        MapCode(r, Pc(r)); // a bank switch may have moved the code page
    }
}

// LDH stores to FF00 + n: HRAM directly, the I/O registers and IE through their handler.
JYN_HANDLER void WriteHigh(Regs& r, uint8_t n, uint8_t value) {
    const uint16_t address = uint16_t(0xFF00 | n);
    if (n >= 0x80 && n != 0xFF) {
        GbMachine.FlatMemory[address] = value;
    } else {
        r.Budget = SlowWrite<true>(address, value, r.Budget);
        MapCode(r, Pc(r));
    }
}

JYN_HANDLER uint8_t ReadHigh(uint8_t n) {
    return GbMachine.FlatMemory[0xFF00 | n];
}

JYN_HANDLER uint8_t Fetch(Regs& r) {
    if (r.Ip >= r.IpEnd) [[unlikely]]
        MapCode(r, Pc(r));
    return *r.Ip++;
}

JYN_HANDLER uint16_t Fetch16(Regs& r) {
    const uint8_t lo = Fetch(r);
    return uint16_t(lo | Fetch(r) << 8);
}

JYN_HANDLER void Push(Regs& r, uint16_t value) {
    r.SP = uint16_t(r.SP - 1);
    Write(r, r.SP, uint8_t(value >> 8));
    r.SP = uint16_t(r.SP - 1);
    Write(r, r.SP, uint8_t(value));
}

JYN_HANDLER uint16_t Pop(Regs& r) {
    const uint8_t lo = Read(r.SP);
    const uint8_t hi = Read(uint16_t(r.SP + 1));
    r.SP = uint16_t(r.SP + 2);
    return uint16_t(lo | hi << 8);
}

JYN_HANDLER uint8_t Hi(uint16_t pair) {
    return uint8_t(pair >> 8);
}
JYN_HANDLER uint8_t Lo(uint16_t pair) {
    return uint8_t(pair);
}
JYN_HANDLER void SetHi(uint16_t& pair, uint8_t v) {
    pair = uint16_t((pair & 0x00FF) | v << 8);
}
JYN_HANDLER void SetLo(uint16_t& pair, uint8_t v) {
    pair = uint16_t((pair & 0xFF00) | v);
}

// 8-bit operand r: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 (HL), 7 A.
template <int R> JYN_HANDLER uint8_t GetR(const Regs& r) {
    if constexpr (R == 0)
        return Hi(r.BC);
    else if constexpr (R == 1)
        return Lo(r.BC);
    else if constexpr (R == 2)
        return Hi(r.DE);
    else if constexpr (R == 3)
        return Lo(r.DE);
    else if constexpr (R == 4)
        return Hi(r.HL);
    else if constexpr (R == 5)
        return Lo(r.HL);
    else if constexpr (R == 6)
        return Read(r.HL);
    else
        return r.A;
}

template <int R> JYN_HANDLER void SetR(Regs& r, uint8_t v) {
    if constexpr (R == 0)
        SetHi(r.BC, v);
    else if constexpr (R == 1)
        SetLo(r.BC, v);
    else if constexpr (R == 2)
        SetHi(r.DE, v);
    else if constexpr (R == 3)
        SetLo(r.DE, v);
    else if constexpr (R == 4)
        SetHi(r.HL, v);
    else if constexpr (R == 5)
        SetLo(r.HL, v);
    else if constexpr (R == 6)
        Write(r, r.HL, v);
    else
        r.A = v;
}

// 16-bit pair p: 0 BC, 1 DE, 2 HL, 3 SP.
template <int P> JYN_HANDLER uint16_t& Pair(Regs& r) {
    if constexpr (P == 0)
        return r.BC;
    else if constexpr (P == 1)
        return r.DE;
    else if constexpr (P == 2)
        return r.HL;
    else
        return r.SP;
}

// Condition cc: 0 NZ, 1 Z, 2 NC, 3 C.
template <int Cc> JYN_HANDLER bool Condition(const Regs& r) {
    if constexpr (Cc == 0)
        return !(r.F & GbFlagZ);
    else if constexpr (Cc == 1)
        return r.F & GbFlagZ;
    else if constexpr (Cc == 2)
        return !(r.F & GbFlagC);
    else
        return r.F & GbFlagC;
}

// ---------------------------------------------------------------- operations

template <int Op> JYN_HANDLER void Alu(Regs& r, uint8_t v) {
    const uint32_t a = r.A;
    uint32_t x;
    if constexpr (Op == 0 || Op == 1) { // ADD, ADC
        x = a + v + (Op == 1 ? (r.F & GbFlagC) : 0);
        r.F = uint8_t(Tables.Add[x & 0x1FF] | ((a ^ v ^ x) & GbFlagH));
        r.A = uint8_t(x);
    } else if constexpr (Op == 2 || Op == 3 || Op == 7) { // SUB, SBC, CP
        x = a - v - (Op == 3 ? (r.F & GbFlagC) : 0);
        r.F = uint8_t(Tables.Sub[x & 0x1FF] | ((a ^ v ^ x) & GbFlagH));
        if constexpr (Op != 7) r.A = uint8_t(x);
    } else if constexpr (Op == 4) { // AND
        r.A = uint8_t(a & v);
        r.F = Tables.Zero[r.A] | GbFlagH;
    } else if constexpr (Op == 5) { // XOR
        r.A = uint8_t(a ^ v);
        r.F = Tables.Zero[r.A];
    } else { // OR
        r.A = uint8_t(a | v);
        r.F = Tables.Zero[r.A];
    }
}

// ADD SP,e and LD HL,SP+e: H and C are the carries out of bits 3 and 7 of the low byte.
JYN_HANDLER uint16_t AddSpOffset(Regs& r) {
    const uint16_t sp = r.SP;
    const uint16_t e = uint16_t(int16_t(int8_t(Fetch(r))));
    const uint16_t x = uint16_t(sp + e);
    const uint16_t carries = uint16_t(sp ^ e ^ x);
    r.F = uint8_t((carries & 0x10 ? GbFlagH : 0) | (carries & 0x100 ? GbFlagC : 0));
    return x;
}

// EI and RETI: with an interrupt requested, the dispatcher runs after one more instruction.
JYN_HANDLER void ForceCheckAfterNext(Regs& r) {
    GbCpuState& cpu = GbCpu;
    GbMachineState& m = GbMachine;
    if ((m.FlatMemory[GbRegIF] & 0x1F) && !(cpu.Status & GbCpuForcedCheck)) {
        m.FrameCycles += uint32_t(m.CycleMark - r.Budget);
        cpu.Status |= GbCpuForcedCheck;
        cpu.SavedBudget = r.Budget - 1;
        r.Budget = 1;
        m.CycleMark = 1;
    }
}

template <int Op> JYN_HANDLER void ExecCb(Regs& r) {
    constexpr int X = Op >> 6, Y = (Op >> 3) & 7, Z = Op & 7;
    const uint8_t v = GetR<Z>(r);
    if constexpr (X == 0) {
        uint8_t x, c;
        if constexpr (Y == 0) {
            c = v >> 7;
            x = uint8_t(v << 1 | c);
        } else if constexpr (Y == 1) {
            c = v & 1;
            x = uint8_t(v >> 1 | c << 7);
        } else if constexpr (Y == 2) {
            c = v >> 7;
            x = uint8_t(v << 1 | (r.F & GbFlagC));
        } else if constexpr (Y == 3) {
            c = v & 1;
            x = uint8_t(v >> 1 | (r.F & GbFlagC) << 7);
        } else if constexpr (Y == 4) {
            c = v >> 7;
            x = uint8_t(v << 1);
        } else if constexpr (Y == 5) {
            c = v & 1;
            x = uint8_t(v >> 1 | (v & 0x80));
        } else if constexpr (Y == 6) {
            c = 0;
            x = uint8_t(v << 4 | v >> 4);
        } else {
            c = v & 1;
            x = uint8_t(v >> 1);
        }
        r.F = uint8_t(Tables.Zero[x] | c);
        SetR<Z>(r, x);
    } else if constexpr (X == 1) {
        r.F = uint8_t((r.F & GbFlagC) | GbFlagH | ((v >> Y) & 1 ? 0 : GbFlagZ));
    } else if constexpr (X == 2) {
        SetR<Z>(r, uint8_t(v & ~(1 << Y)));
    } else {
        SetR<Z>(r, uint8_t(v | 1 << Y));
    }
}

// The 256 cases of a dispatch switch: case n runs S(n).
#define JYN_CASE(S, n)                                                                                       \
    case n:                                                                                                  \
        S(n);                                                                                                \
        break;
#define JYN_CASES4(S, n) JYN_CASE(S, n) JYN_CASE(S, n + 1) JYN_CASE(S, n + 2) JYN_CASE(S, n + 3)
#define JYN_CASES16(S, n) JYN_CASES4(S, n) JYN_CASES4(S, n + 4) JYN_CASES4(S, n + 8) JYN_CASES4(S, n + 12)
#define JYN_CASES256(S)                                                                                      \
    JYN_CASES16(S, 0x00)                                                                                     \
    JYN_CASES16(S, 0x10)                                                                                     \
    JYN_CASES16(S, 0x20)                                                                                     \
    JYN_CASES16(S, 0x30)                                                                                     \
    JYN_CASES16(S, 0x40)                                                                                     \
    JYN_CASES16(S, 0x50)                                                                                     \
    JYN_CASES16(S, 0x60)                                                                                     \
    JYN_CASES16(S, 0x70)                                                                                     \
    JYN_CASES16(S, 0x80)                                                                                     \
    JYN_CASES16(S, 0x90)                                                                                     \
    JYN_CASES16(S, 0xA0)                                                                                     \
    JYN_CASES16(S, 0xB0) JYN_CASES16(S, 0xC0) JYN_CASES16(S, 0xD0) JYN_CASES16(S, 0xE0) JYN_CASES16(S, 0xF0)

// The CB table: the second byte charged from CbCycles and dispatched like the first.
JYN_HANDLER void ExecCbPrefix(Regs& r) {
    const uint8_t op = Fetch(r);
    r.Budget -= CbCycles[op];
#define JYN_CB_CASE(n) ExecCb<n>(r)
    switch (op) { JYN_CASES256(JYN_CB_CASE) }
#undef JYN_CB_CASE
}

// STOP with a speed switch armed by KEY1: toggles KEY1 bit 7, clears bit 0, doubles or halves
// the line phases, and skips the byte after STOP.
void SwitchSpeed() {
    GbCpu.SpeedArmed = 0;
    uint8_t& key1 = GbMachine.FlatMemory[GbRegKEY1];
    key1 = uint8_t((key1 ^ 0x80) & ~1);
    for (uint32_t& c : GbMachine.PhaseCycles) c = (key1 & 0x80) ? c * 2 : c / 2;
}

// One opcode, with PC past it on entry. HALT and STOP only return true: the dispatch loop
// runs them itself.
// A jump to itself (JR -2, or JP to its own address, taken) repeats with nothing else
// changing until the budget is spent: the repeats are charged at once.
template <int Op> JYN_HANDLER void SpinOnSelf(Regs& r) {
    constexpr int32_t cost = MainCycles[Op];
    if (r.Budget > 0) r.Budget -= cost * ((r.Budget + cost - 1) / cost);
}

// JR: a move within the code page when it stays there.
template <int Op, bool Once> JYN_HANDLER void JumpRelative(Regs& r, int8_t d) {
    const uint32_t offset = uint32_t(r.Ip - Page.Code) + uint32_t(int32_t(d));
    if (offset < Page.Length)
        r.Ip = Page.Code + offset;
    else
        MapCode(r, uint16_t(Pc(r) + d));
    if (!Once && d == -2) SpinOnSelf<Op>(r);
}

template <int Op, bool Once> JYN_HANDLER bool Exec(Regs& r) {
    constexpr int X = Op >> 6, Y = (Op >> 3) & 7, Z = Op & 7, P = Y >> 1, Q = Y & 1;
    if constexpr (Op == 0x76 || Op == 0x10) {
        return true;
    } else if constexpr (X == 1) {
        SetR<Y>(r, GetR<Z>(r));
    } else if constexpr (X == 2) {
        Alu<Y>(r, GetR<Z>(r));
    } else if constexpr (X == 0) {
        if constexpr (Z == 0) {
            if constexpr (Y == 0) {
                // NOP
            } else if constexpr (Y == 1) {
                const uint16_t a = Fetch16(r);
                Write(r, a, uint8_t(r.SP));
                Write(r, uint16_t(a + 1), uint8_t(r.SP >> 8));
            } else {
                const int8_t d = int8_t(Fetch(r));
                if constexpr (Y == 3)
                    JumpRelative<Op, Once>(r, d);
                else if (Condition<Y - 4>(r))
                    JumpRelative<Op, Once>(r, d);
            }
        } else if constexpr (Z == 1) {
            if constexpr (Q == 0) {
                Pair<P>(r) = Fetch16(r);
            } else {
                const uint32_t hl = r.HL, v = Pair<P>(r), x = hl + v;
                r.F = uint8_t((r.F & GbFlagZ) | (((hl ^ v ^ x) >> 8) & GbFlagH) | (x >> 16));
                r.HL = uint16_t(x);
            }
        } else if constexpr (Z == 2) {
            uint16_t address;
            if constexpr (P == 0)
                address = r.BC;
            else if constexpr (P == 1)
                address = r.DE;
            else
                address = r.HL;
            if constexpr (Q == 0)
                Write(r, address, r.A);
            else
                r.A = Read(address);
            if constexpr (P == 2) r.HL = uint16_t(r.HL + 1);
            if constexpr (P == 3) r.HL = uint16_t(r.HL - 1);
        } else if constexpr (Z == 3) {
            if constexpr (Q == 0)
                Pair<P>(r) = uint16_t(Pair<P>(r) + 1);
            else
                Pair<P>(r) = uint16_t(Pair<P>(r) - 1);
        } else if constexpr (Z == 4 && (Y == 0 || Y == 2 || Y == 4)) { // INC B, D, H: the high byte
            uint16_t& pair = Pair<Y / 2>(r);
            pair = uint16_t(pair + 0x100);
            const uint8_t x = Hi(pair);
            r.F = uint8_t((r.F & GbFlagC) | Tables.Zero[x] | ((x & 0x0F) == 0 ? GbFlagH : 0));
        } else if constexpr (Z == 4) {
            const uint8_t x = uint8_t(GetR<Y>(r) + 1);
            r.F = uint8_t((r.F & GbFlagC) | Tables.Zero[x] | ((x & 0x0F) == 0 ? GbFlagH : 0));
            SetR<Y>(r, x);
        } else if constexpr (Z == 5 && (Y == 0 || Y == 2 || Y == 4)) { // DEC B, D, H: the high byte
            uint16_t& pair = Pair<Y / 2>(r);
            pair = uint16_t(pair - 0x100);
            const uint8_t x = Hi(pair);
            r.F = uint8_t((r.F & GbFlagC) | Tables.Zero[x] | GbFlagN | ((x & 0x0F) == 0x0F ? GbFlagH : 0));
        } else if constexpr (Z == 5) {
            const uint8_t x = uint8_t(GetR<Y>(r) - 1);
            r.F = uint8_t((r.F & GbFlagC) | Tables.Zero[x] | GbFlagN | ((x & 0x0F) == 0x0F ? GbFlagH : 0));
            SetR<Y>(r, x);
        } else if constexpr (Z == 6) {
            SetR<Y>(r, Fetch(r));
        } else {
            const uint8_t a = r.A;
            if constexpr (Y == 0) { // RLCA
                r.A = uint8_t(a << 1 | a >> 7);
                r.F = a >> 7;
            } else if constexpr (Y == 1) { // RRCA
                r.A = uint8_t(a >> 1 | a << 7);
                r.F = a & 1;
            } else if constexpr (Y == 2) { // RLA
                r.A = uint8_t(a << 1 | (r.F & GbFlagC));
                r.F = a >> 7;
            } else if constexpr (Y == 3) { // RRA
                r.A = uint8_t(a >> 1 | (r.F & GbFlagC) << 7);
                r.F = a & 1;
            } else if constexpr (Y == 4) { // DAA
                const uint16_t x = Tables.Daa[a | (r.F & GbFlagC) << 8 | ((r.F & GbFlagH) ? 0x200 : 0) |
                                              ((r.F & GbFlagN) ? 0x400 : 0)];
                r.A = uint8_t(x >> 8);
                r.F = uint8_t(x);
            } else if constexpr (Y == 5) { // CPL
                r.A = uint8_t(~a);
                r.F |= GbFlagN | GbFlagH;
            } else if constexpr (Y == 6) { // SCF
                r.F = uint8_t((r.F & GbFlagZ) | GbFlagC);
            } else { // CCF
                r.F = uint8_t((r.F & (GbFlagZ | GbFlagC)) ^ GbFlagC);
            }
        }
    } else { // X == 3
        if constexpr (Z == 0) {
            if constexpr (Y < 4) {
                if (Condition<Y>(r)) Jump(r, Pop(r));
            } else if constexpr (Y == 4) {
                const uint8_t n = Fetch(r);
                WriteHigh(r, n, r.A);
            } else if constexpr (Y == 5) {
                r.SP = AddSpOffset(r);
            } else if constexpr (Y == 6) {
                r.A = ReadHigh(Fetch(r));
            } else {
                r.HL = AddSpOffset(r);
            }
        } else if constexpr (Z == 1) {
            if constexpr (Q == 0) {
                const uint16_t v = Pop(r);
                if constexpr (P == 3) {
                    r.A = uint8_t(v >> 8);
                    r.F = Tables.FromArch[v & 0xFF];
                } else {
                    Pair<P>(r) = v;
                }
            } else if constexpr (P == 0) { // RET
                Jump(r, Pop(r));
            } else if constexpr (P == 1) { // RETI
                Jump(r, Pop(r));
                GbCpu.Status |= GbCpuIme;
                ForceCheckAfterNext(r);
            } else if constexpr (P == 2) { // JP (HL)
                Jump(r, r.HL);
            } else { // LD SP,HL
                r.SP = r.HL;
            }
        } else if constexpr (Z == 2) {
            if constexpr (Y < 4) {
                const uint16_t a = Fetch16(r);
                if (Condition<Y>(r)) {
                    const uint16_t self = uint16_t(Pc(r) - 3);
                    Jump(r, a);
                    if (!Once && a == self) SpinOnSelf<Op>(r);
                }
            } else if constexpr (Y == 4) {
                WriteHigh(r, Lo(r.BC), r.A);
            } else if constexpr (Y == 5) {
                const uint16_t a = Fetch16(r);
                Write(r, a, r.A);
            } else if constexpr (Y == 6) {
                r.A = ReadHigh(Lo(r.BC));
            } else {
                r.A = Read(Fetch16(r));
            }
        } else if constexpr (Z == 3) {
            if constexpr (Y == 0) { // JP nn
                const uint16_t a = Fetch16(r);
                const uint16_t self = uint16_t(Pc(r) - 3);
                Jump(r, a);
                if (!Once && a == self) SpinOnSelf<Op>(r);
            } else if constexpr (Y == 1) { // CB prefix
                ExecCbPrefix(r);
            } else if constexpr (Y == 4) { // E3: HL exchanged with the word at SP
                const uint16_t sp = r.SP;
                const uint16_t v = uint16_t(Read(sp) | Read(uint16_t(sp + 1)) << 8);
                Write(r, sp, Lo(r.HL));
                Write(r, uint16_t(sp + 1), Hi(r.HL));
                r.HL = v;
            } else if constexpr (Y == 6) { // DI
                GbCpu.Status &= uint8_t(~GbCpuIme);
            } else if constexpr (Y == 7) { // EI
                GbCpu.Status |= GbCpuIme;
                ForceCheckAfterNext(r);
            } else {
                // undefined: nothing
            }
        } else if constexpr (Z == 4) {
            if constexpr (Y < 4) {
                const uint16_t a = Fetch16(r);
                if (Condition<Y>(r)) {
                    Push(r, Pc(r));
                    Jump(r, a);
                }
            } else {
                // undefined: nothing
            }
        } else if constexpr (Z == 5) {
            if constexpr (Q == 0) {
                if constexpr (P == 3)
                    Push(r, uint16_t(r.A << 8 | Tables.ToArch[r.F]));
                else
                    Push(r, Pair<P>(r));
            } else if constexpr (P == 0) { // CALL nn
                const uint16_t a = Fetch16(r);
                Push(r, Pc(r));
                Jump(r, a);
            } else {
                // undefined: nothing
            }
        } else if constexpr (Z == 6) {
            Alu<Y>(r, Fetch(r));
        } else { // RST
            Push(r, Pc(r));
            Jump(r, uint16_t(Y * 8));
        }
    }
    return false;
}

// HALT and STOP, with PC past the opcode. STOP switches speed when KEY1 armed it, else halts
// like HALT. HALT parks the CPU on the opcode until the dispatcher wakes it; the rest of the
// phase is spent waiting. An interrupt already requested and enabled ends it at once: taken
// right away with IME set; with IME clear the next opcode runs without PC advancing (the
// hardware's HALT bug), so Next names it for the dispatch loop (-1: nothing to run).
struct HaltOutcome {
    int32_t Budget;
    uint16_t Pc;
    int16_t Next;
};

[[gnu::noinline]] HaltOutcome HaltOrStop(uint8_t op, uint16_t pc, int32_t budget) {
    GbCpuState& cpu = GbCpu;
    const uint8_t* io = GbMachine.FlatMemory;
    if (op == 0x10 && cpu.SpeedArmed) {
        SwitchSpeed();
        return {budget, uint16_t(pc + 1), -1};
    }
    if (io[GbRegIF] & io[GbRegIE] & 0x1F) {
        if (cpu.Status & GbCpuIme) {
            cpu.Budget = budget;
            GbForceInterruptCheck();
            return {cpu.Budget, pc, -1};
        }
        // A HALT or STOP there runs as itself next, from the same address; run through here
        // it would halt again on the same byte, without end.
        const uint8_t next = Read(pc);
        if (next == 0x76 || next == 0x10) return {budget, pc, -1};
        return {budget, pc, next}; // charged by the dispatch loop
    }
    cpu.Status |= GbCpuHalt;
    return {budget > 0 ? 0 : budget, uint16_t(pc - 1), -1};
}

// Runs instructions from GbCpu's registers until the budget is spent (exactly one with Once)
// and stores the registers back. Returns LY as it was before the last instruction.
template <bool Once> uint8_t RunSlice() {
    GbCpuState& cpu = GbCpu;
    Regs r;
    MapCode(r, cpu.PC);
    r.BC = cpu.BC;
    r.DE = cpu.DE;
    r.HL = cpu.HL;
    r.SP = cpu.SP;
    r.A = cpu.A;
    r.F = cpu.F;
    r.Budget = cpu.Budget;
    HaltOutcome halt;
    uint8_t lyAtStart;
    for (;;) {
        do {
            uint8_t op = Fetch(r);
        dispatch:
            // Each case charges its opcode's cycles (a constant there) before running it.
#define JYN_MAIN_CASE(n)                                                                                     \
    r.Budget -= MainCycles[n];                                                                               \
    if (Exec<n, Once>(r)) {                                                                                  \
        op = n;                                                                                              \
        goto haltOrStop;                                                                                     \
    }
            switch (op) { JYN_CASES256(JYN_MAIN_CASE) }
#undef JYN_MAIN_CASE
            continue;
        haltOrStop:
            halt = HaltOrStop(op, Pc(r), r.Budget);
            Jump(r, halt.Pc);
            r.Budget = halt.Budget;
            if (halt.Next >= 0) {
                op = uint8_t(halt.Next);
                goto dispatch;
            }
        } while (!Once && r.Budget > 0);
        lyAtStart = GbMachine.FlatMemory[GbRegLY];
        if (!LyTrap.Sprung) break;
        // The last instruction changed LY: go on with its real budget, or end the slice.
        LyTrap.Sprung = false;
        r.Budget = LyTrap.RealBudget;
        if (Once || r.Budget <= 0) {
            lyAtStart = LyTrap.LyBefore;
            break;
        }
    }
    cpu.BC = r.BC;
    cpu.DE = r.DE;
    cpu.HL = r.HL;
    cpu.SP = r.SP;
    cpu.PC = Pc(r);
    cpu.A = r.A;
    cpu.F = r.F;
    cpu.Budget = r.Budget;
    return lyAtStart;
}

} // namespace

uint8_t GbFlagsToArchitectural(uint8_t internal) {
    return Tables.ToArch[internal];
}
uint8_t GbFlagsFromArchitectural(uint8_t architectural) {
    return Tables.FromArch[architectural];
}

void GbForceInterruptCheck() {
    GbCpuState& cpu = GbCpu;
    if (cpu.Status & GbCpuForcedCheck) return;
    GbSyncCycles();
    cpu.Status |= GbCpuForcedCheck;
    cpu.SavedBudget = cpu.Budget;
    cpu.Budget = 0;
    GbMachine.CycleMark = 0;
}

void GbCpuReset(uint8_t a) {
    GbCpuState& cpu = GbCpu;
    cpu.PC = 0x0100;
    cpu.SP = 0xFFFE;
    cpu.Status = 0;
    cpu.SpeedArmed = 0;
    cpu.Budget = 0;
    cpu.SavedBudget = 0;
    if (a == 0x11) {
        cpu.A = 0x11;
        cpu.F = GbFlagZ;
        cpu.BC = 0x0000;
        cpu.DE = 0xFF56;
        cpu.HL = 0x000D;
    } else {
        cpu.A = a;
        cpu.F = Tables.FromArch[0xB0];
        cpu.BC = 0x0013;
        cpu.DE = 0x00D8;
        cpu.HL = 0x014D;
    }
}

int GbCpuStep() {
    const int32_t before = GbCpu.Budget;
    RunSlice<true>();
    return before - GbCpu.Budget;
}

namespace {

// One instruction between a line step and the interrupt dispatcher, with its cycles counted.
void RunInstructionBeforeInterrupt() {
    GbCpuState& cpu = GbCpu;
    GbMachine.CycleMark = cpu.Budget;
    RunSlice<true>();
    GbSyncCycles();
    if (cpu.Status & GbCpuForcedCheck) {
        cpu.Status &= uint8_t(~GbCpuForcedCheck);
        cpu.Budget += cpu.SavedBudget;
    }
}

} // namespace

// The frame loop: slices of instructions, each followed by the line step (or the forced
// interrupt check that cut it short) and the interrupt dispatcher.
uint16_t GbCpuRun() {
    GbCpuState& cpu = GbCpu;
    const uint8_t* ly = &GbMachine.FlatMemory[GbRegLY];
    // A program that keeps writing LY never lets it wrap to 0; two frames' worth of line steps
    // end the frame anyway, so the host never hangs.
    int lineSteps = 0;
    for (;;) {
        const uint8_t lyAtStart = RunSlice<false>();
        GbSyncCycles();
        if (cpu.Status & GbCpuForcedCheck) {
            cpu.Status &= uint8_t(~GbCpuForcedCheck);
            cpu.Budget += cpu.SavedBudget;
        }
        // The line's cycles are spent, also when a forced check used up the rest of them: the
        // line step runs. (Otherwise a loop of EI or RETI, each arming a new forced check, would
        // never reach the line step and the budget would fall without end.)
        if (cpu.Budget <= 0) {
            const uint8_t vblankBefore = GbMachine.FlatMemory[GbRegIF] & 0x01;
            cpu.Budget += GbLineStep();
            ++lineSteps;
            // LY turns 144 partway through an instruction, and that instruction completes
            // before the vertical-blank interrupt is taken: it runs here, so a loop waiting
            // for LY to read 144 can see it before a long handler takes the line away.
            if (!vblankBefore && (GbMachine.FlatMemory[GbRegIF] & GbMachine.FlatMemory[GbRegIE] & 0x01) &&
                (cpu.Status & (GbCpuIme | GbCpuHalt)) == GbCpuIme)
                RunInstructionBeforeInterrupt();
        }
        GbMachine.CycleMark = cpu.Budget;
        GbDispatchInterrupt();
        if ((lyAtStart != 0 && *ly == 0) || lineSteps > 2 * 154 * 3) return cpu.PC;
    }
}

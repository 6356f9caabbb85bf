// The LR35902 interpreter: one 256-entry handler table (plus one for the CB prefix), cycles
// charged from two tables before each instruction, flags kept in the host's layout (Z bit 6,
// H bit 4, N bit 1, C bit 0) so the arithmetic takes them straight from its results.
#include <array>
#include <bit>
#include <cstddef>
#include <utility>

#include "gameboy/gb.h"

static_assert(std::endian::native == std::endian::little, "register pairs are addressed by byte");

GbCpuState GbCpu;

namespace {

// A handler gets PC past its opcode in a register and returns the next PC.
using Handler = uint16_t (*)(uint16_t pc);
using CbHandler = void (*)();

struct CpuTables {
    uint8_t Zero[256];     // FlagZ for 0
    uint8_t ToArch[256];   // internal -> architectural F
    uint8_t FromArch[256]; // architectural F -> internal
    uint16_t Daa[2048];    // A | C << 8 | H << 9 | N << 10 -> A << 8 | F
};

constexpr CpuTables MakeTables() {
    CpuTables t{};
    for (int i = 0; i < 256; ++i) {
        t.Zero[i] = i == 0 ? FlagZ : 0;
        t.ToArch[i] = uint8_t(((i & FlagZ) ? 0x80 : 0) | ((i & FlagN) ? 0x40 : 0) | ((i & FlagH) ? 0x20 : 0) |
                              ((i & FlagC) ? 0x10 : 0));
        t.FromArch[i] = uint8_t(((i & 0x80) ? FlagZ : 0) | ((i & 0x40) ? FlagN : 0) |
                                ((i & 0x20) ? FlagH : 0) | ((i & 0x10) ? FlagC : 0));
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
        const uint8_t f = uint8_t((a == 0 ? FlagZ : 0) | (n ? FlagN : 0) | (carry ? FlagC : 0));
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

inline uint8_t& Hi(uint16_t& pair) {
    return reinterpret_cast<uint8_t*>(&pair)[1];
}
inline uint8_t& Lo(uint16_t& pair) {
    return reinterpret_cast<uint8_t*>(&pair)[0];
}

inline uint8_t Read(uint16_t address) {
    return GbReadFast(address);
}

// VRAM and WRAM pages and HRAM are stored directly; everything else takes the full path.
constexpr unsigned DirectPages = 1u << 0x8 | 1u << 0x9 | 1u << 0xC | 1u << 0xD | 1u << 0xE;

inline void Write(uint16_t address, uint8_t value) {
    const unsigned page = address >> 12;
    if ((DirectPages >> page) & 1)
        GbMachine.PageTable[page][address & 0xFFF] = value;
    else if (address >= 0xFF80 && address != 0xFFFF)
        GbMachine.FlatMemory[address] = value;
    else
        GbWriteByte(address, value);
}

inline uint8_t Fetch(uint16_t& pc) {
    return Read(pc++);
}

inline uint16_t Fetch16(uint16_t& pc) {
    const uint8_t lo = Fetch(pc);
    return uint16_t(lo | Fetch(pc) << 8);
}

inline void Push(uint16_t value) {
    GbCpu.SP = uint16_t(GbCpu.SP - 1);
    Write(GbCpu.SP, uint8_t(value >> 8));
    GbCpu.SP = uint16_t(GbCpu.SP - 1);
    Write(GbCpu.SP, uint8_t(value));
}

inline uint16_t Pop() {
    const uint8_t lo = Read(GbCpu.SP);
    const uint8_t hi = Read(uint16_t(GbCpu.SP + 1));
    GbCpu.SP = uint16_t(GbCpu.SP + 2);
    return uint16_t(lo | hi << 8);
}

// 8-bit operand r: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 (HL), 7 A.
template <int R> inline uint8_t GetR() {
    if constexpr (R == 0)
        return Hi(GbCpu.BC);
    else if constexpr (R == 1)
        return Lo(GbCpu.BC);
    else if constexpr (R == 2)
        return Hi(GbCpu.DE);
    else if constexpr (R == 3)
        return Lo(GbCpu.DE);
    else if constexpr (R == 4)
        return Hi(GbCpu.HL);
    else if constexpr (R == 5)
        return Lo(GbCpu.HL);
    else if constexpr (R == 6)
        return Read(GbCpu.HL);
    else
        return GbCpu.A;
}

template <int R> inline void SetR(uint8_t v) {
    if constexpr (R == 0)
        Hi(GbCpu.BC) = v;
    else if constexpr (R == 1)
        Lo(GbCpu.BC) = v;
    else if constexpr (R == 2)
        Hi(GbCpu.DE) = v;
    else if constexpr (R == 3)
        Lo(GbCpu.DE) = v;
    else if constexpr (R == 4)
        Hi(GbCpu.HL) = v;
    else if constexpr (R == 5)
        Lo(GbCpu.HL) = v;
    else if constexpr (R == 6)
        Write(GbCpu.HL, v);
    else
        GbCpu.A = v;
}

// 16-bit pair p: 0 BC, 1 DE, 2 HL, 3 SP.
template <int P> inline uint16_t& Pair() {
    if constexpr (P == 0)
        return GbCpu.BC;
    else if constexpr (P == 1)
        return GbCpu.DE;
    else if constexpr (P == 2)
        return GbCpu.HL;
    else
        return GbCpu.SP;
}

// Condition cc: 0 NZ, 1 Z, 2 NC, 3 C.
template <int Cc> inline bool Condition() {
    if constexpr (Cc == 0)
        return !(GbCpu.F & FlagZ);
    else if constexpr (Cc == 1)
        return GbCpu.F & FlagZ;
    else if constexpr (Cc == 2)
        return !(GbCpu.F & FlagC);
    else
        return GbCpu.F & FlagC;
}

// ---------------------------------------------------------------- operations

template <int Op> inline void Alu(uint8_t v) {
    const uint32_t a = GbCpu.A;
    uint32_t r;
    if constexpr (Op == 0 || Op == 1) { // ADD, ADC
        r = a + v + (Op == 1 ? (GbCpu.F & FlagC) : 0);
        GbCpu.F = uint8_t(Tables.Zero[r & 0xFF] | ((a ^ v ^ r) & FlagH) | (r >> 8));
        GbCpu.A = uint8_t(r);
    } else if constexpr (Op == 2 || Op == 3 || Op == 7) { // SUB, SBC, CP
        r = a - v - (Op == 3 ? (GbCpu.F & FlagC) : 0);
        GbCpu.F = uint8_t(Tables.Zero[r & 0xFF] | ((a ^ v ^ r) & FlagH) | FlagN | ((r >> 8) & FlagC));
        if constexpr (Op != 7) GbCpu.A = uint8_t(r);
    } else if constexpr (Op == 4) { // AND
        GbCpu.A = uint8_t(a & v);
        GbCpu.F = Tables.Zero[GbCpu.A] | FlagH;
    } else if constexpr (Op == 5) { // XOR
        GbCpu.A = uint8_t(a ^ v);
        GbCpu.F = Tables.Zero[GbCpu.A];
    } else { // OR
        GbCpu.A = uint8_t(a | v);
        GbCpu.F = Tables.Zero[GbCpu.A];
    }
}

// ADD SP,e and LD HL,SP+e: H and C are the carries out of bits 3 and 7 of the low byte.
inline uint16_t AddSpOffset(uint16_t& pc) {
    const uint16_t sp = GbCpu.SP;
    const uint16_t e = uint16_t(int16_t(int8_t(Fetch(pc))));
    const uint16_t r = uint16_t(sp + e);
    const uint16_t carries = uint16_t(sp ^ e ^ r);
    GbCpu.F = uint8_t((carries & 0x10 ? FlagH : 0) | (carries & 0x100 ? FlagC : 0));
    return r;
}

// EI and RETI: with an interrupt requested, the dispatcher runs after one more instruction.
inline void ForceCheckAfterNext() {
    if ((GbMachine.FlatMemory[RegIF] & 0x1F) && !(GbCpu.Status & CpuForcedCheck)) {
        GbSyncCycles();
        GbCpu.Status |= CpuForcedCheck;
        GbCpu.SavedBudget = GbCpu.Budget - 1;
        GbCpu.Budget = 1;
        GbMachine.CycleMark = 1;
    }
}

uint16_t Halt(uint16_t pc);
uint16_t Stop(uint16_t pc);

template <int Op> void ExecCb() {
    constexpr int X = Op >> 6, Y = (Op >> 3) & 7, Z = Op & 7;
    const uint8_t v = GetR<Z>();
    if constexpr (X == 0) {
        uint8_t r, c;
        if constexpr (Y == 0) {
            c = v >> 7;
            r = uint8_t(v << 1 | c);
        } else if constexpr (Y == 1) {
            c = v & 1;
            r = uint8_t(v >> 1 | c << 7);
        } else if constexpr (Y == 2) {
            c = v >> 7;
            r = uint8_t(v << 1 | (GbCpu.F & FlagC));
        } else if constexpr (Y == 3) {
            c = v & 1;
            r = uint8_t(v >> 1 | (GbCpu.F & FlagC) << 7);
        } else if constexpr (Y == 4) {
            c = v >> 7;
            r = uint8_t(v << 1);
        } else if constexpr (Y == 5) {
            c = v & 1;
            r = uint8_t(v >> 1 | (v & 0x80));
        } else if constexpr (Y == 6) {
            c = 0;
            r = uint8_t(v << 4 | v >> 4);
        } else {
            c = v & 1;
            r = uint8_t(v >> 1);
        }
        GbCpu.F = uint8_t(Tables.Zero[r] | c);
        SetR<Z>(r);
    } else if constexpr (X == 1) {
        GbCpu.F = uint8_t((GbCpu.F & FlagC) | FlagH | ((v >> Y) & 1 ? 0 : FlagZ));
    } else if constexpr (X == 2) {
        SetR<Z>(uint8_t(v & ~(1 << Y)));
    } else {
        SetR<Z>(uint8_t(v | 1 << Y));
    }
}

template <size_t... I> constexpr std::array<CbHandler, 256> MakeCbTable(std::index_sequence<I...>) {
    return {{&ExecCb<int(I)>...}};
}

constexpr std::array<CbHandler, 256> CbOps = MakeCbTable(std::make_index_sequence<256>{});

template <int Op> uint16_t Exec(uint16_t pc) {
    constexpr int X = Op >> 6, Y = (Op >> 3) & 7, Z = Op & 7, P = Y >> 1, Q = Y & 1;
    GbCpuState& cpu = GbCpu;
    if constexpr (X == 1) {
        if constexpr (Op == 0x76)
            return Halt(pc);
        else
            SetR<Y>(GetR<Z>());
    } else if constexpr (X == 2) {
        Alu<Y>(GetR<Z>());
    } else if constexpr (X == 0) {
        if constexpr (Z == 0) {
            if constexpr (Y == 0) {
                // NOP
            } else if constexpr (Y == 1) {
                const uint16_t a = Fetch16(pc);
                Write(a, uint8_t(cpu.SP));
                Write(uint16_t(a + 1), uint8_t(cpu.SP >> 8));
            } else if constexpr (Y == 2) {
                return Stop(pc);
            } else {
                const int8_t d = int8_t(Fetch(pc));
                if constexpr (Y == 3)
                    pc = uint16_t(pc + d);
                else if (Condition<Y - 4>())
                    pc = uint16_t(pc + d);
            }
        } else if constexpr (Z == 1) {
            if constexpr (Q == 0) {
                Pair<P>() = Fetch16(pc);
            } else {
                const uint32_t hl = cpu.HL, v = Pair<P>(), r = hl + v;
                cpu.F = uint8_t((cpu.F & FlagZ) | (((hl ^ v ^ r) >> 8) & FlagH) | (r >> 16));
                cpu.HL = uint16_t(r);
            }
        } else if constexpr (Z == 2) {
            uint16_t address;
            if constexpr (P == 0)
                address = cpu.BC;
            else if constexpr (P == 1)
                address = cpu.DE;
            else
                address = cpu.HL;
            if constexpr (Q == 0)
                Write(address, cpu.A);
            else
                cpu.A = Read(address);
            if constexpr (P == 2) cpu.HL = uint16_t(cpu.HL + 1);
            if constexpr (P == 3) cpu.HL = uint16_t(cpu.HL - 1);
        } else if constexpr (Z == 3) {
            if constexpr (Q == 0)
                Pair<P>() = uint16_t(Pair<P>() + 1);
            else
                Pair<P>() = uint16_t(Pair<P>() - 1);
        } else if constexpr (Z == 4) {
            const uint8_t r = uint8_t(GetR<Y>() + 1);
            cpu.F = uint8_t((cpu.F & FlagC) | Tables.Zero[r] | ((r & 0x0F) == 0 ? FlagH : 0));
            SetR<Y>(r);
        } else if constexpr (Z == 5) {
            const uint8_t r = uint8_t(GetR<Y>() - 1);
            cpu.F = uint8_t((cpu.F & FlagC) | Tables.Zero[r] | FlagN | ((r & 0x0F) == 0x0F ? FlagH : 0));
            SetR<Y>(r);
        } else if constexpr (Z == 6) {
            SetR<Y>(Fetch(pc));
        } else {
            const uint8_t a = cpu.A;
            if constexpr (Y == 0) { // RLCA
                cpu.A = uint8_t(a << 1 | a >> 7);
                cpu.F = a >> 7;
            } else if constexpr (Y == 1) { // RRCA
                cpu.A = uint8_t(a >> 1 | a << 7);
                cpu.F = a & 1;
            } else if constexpr (Y == 2) { // RLA
                cpu.A = uint8_t(a << 1 | (cpu.F & FlagC));
                cpu.F = a >> 7;
            } else if constexpr (Y == 3) { // RRA
                cpu.A = uint8_t(a >> 1 | (cpu.F & FlagC) << 7);
                cpu.F = a & 1;
            } else if constexpr (Y == 4) { // DAA
                const uint16_t r = Tables.Daa[a | (cpu.F & FlagC) << 8 | ((cpu.F & FlagH) ? 0x200 : 0) |
                                              ((cpu.F & FlagN) ? 0x400 : 0)];
                cpu.A = uint8_t(r >> 8);
                cpu.F = uint8_t(r);
            } else if constexpr (Y == 5) { // CPL
                cpu.A = uint8_t(~a);
                cpu.F |= FlagN | FlagH;
            } else if constexpr (Y == 6) { // SCF
                cpu.F = uint8_t((cpu.F & FlagZ) | FlagC);
            } else { // CCF
                cpu.F = uint8_t((cpu.F & (FlagZ | FlagC)) ^ FlagC);
            }
        }
    } else { // X == 3
        if constexpr (Z == 0) {
            if constexpr (Y < 4) {
                if (Condition<Y>()) pc = Pop();
            } else if constexpr (Y == 4) {
                Write(uint16_t(0xFF00 | Fetch(pc)), cpu.A);
            } else if constexpr (Y == 5) {
                cpu.SP = AddSpOffset(pc);
            } else if constexpr (Y == 6) {
                cpu.A = Read(uint16_t(0xFF00 | Fetch(pc)));
            } else {
                cpu.HL = AddSpOffset(pc);
            }
        } else if constexpr (Z == 1) {
            if constexpr (Q == 0) {
                const uint16_t v = Pop();
                if constexpr (P == 3) {
                    cpu.A = uint8_t(v >> 8);
                    cpu.F = Tables.FromArch[v & 0xFF];
                } else {
                    Pair<P>() = v;
                }
            } else if constexpr (P == 0) { // RET
                pc = Pop();
            } else if constexpr (P == 1) { // RETI
                pc = Pop();
                cpu.Status |= CpuIme;
                ForceCheckAfterNext();
            } else if constexpr (P == 2) { // JP (HL)
                pc = cpu.HL;
            } else { // LD SP,HL
                cpu.SP = cpu.HL;
            }
        } else if constexpr (Z == 2) {
            if constexpr (Y < 4) {
                const uint16_t a = Fetch16(pc);
                if (Condition<Y>()) pc = a;
            } else if constexpr (Y == 4) {
                Write(uint16_t(0xFF00 | Lo(cpu.BC)), cpu.A);
            } else if constexpr (Y == 5) {
                Write(Fetch16(pc), cpu.A);
            } else if constexpr (Y == 6) {
                cpu.A = Read(uint16_t(0xFF00 | Lo(cpu.BC)));
            } else {
                cpu.A = Read(Fetch16(pc));
            }
        } else if constexpr (Z == 3) {
            if constexpr (Y == 0) { // JP nn
                pc = Fetch16(pc);
            } else if constexpr (Y == 1) { // CB prefix
                const uint8_t op = Fetch(pc);
                cpu.Budget -= CbCycles[op];
                CbOps[op]();
            } else if constexpr (Y == 4) { // E3: HL exchanged with the word at SP
                const uint16_t sp = cpu.SP;
                const uint16_t v = uint16_t(Read(sp) | Read(uint16_t(sp + 1)) << 8);
                Write(sp, Lo(cpu.HL));
                Write(uint16_t(sp + 1), Hi(cpu.HL));
                cpu.HL = v;
            } else if constexpr (Y == 6) { // DI
                cpu.Status &= uint8_t(~CpuIme);
            } else if constexpr (Y == 7) { // EI
                cpu.Status |= CpuIme;
                ForceCheckAfterNext();
            } else {
                // undefined: nothing
            }
        } else if constexpr (Z == 4) {
            if constexpr (Y < 4) {
                const uint16_t a = Fetch16(pc);
                if (Condition<Y>()) {
                    Push(pc);
                    pc = a;
                }
            } else {
                // undefined: nothing
            }
        } else if constexpr (Z == 5) {
            if constexpr (Q == 0) {
                if constexpr (P == 3)
                    Push(uint16_t(cpu.A << 8 | Tables.ToArch[cpu.F]));
                else
                    Push(Pair<P>());
            } else if constexpr (P == 0) { // CALL nn
                const uint16_t a = Fetch16(pc);
                Push(pc);
                pc = a;
            } else {
                // undefined: nothing
            }
        } else if constexpr (Z == 6) {
            Alu<Y>(Fetch(pc));
        } else { // RST
            Push(pc);
            pc = uint16_t(Y * 8);
        }
    }
    return pc;
}

template <size_t... I> constexpr std::array<Handler, 256> MakeMainTable(std::index_sequence<I...>) {
    return {{&Exec<int(I)>...}};
}

constexpr std::array<Handler, 256> MainOps = MakeMainTable(std::make_index_sequence<256>{});

// HALT: the CPU parks on the opcode until the dispatcher wakes it; the rest of the phase is
// spent waiting. An interrupt already requested and enabled ends it at once: taken right away
// with IME set; with IME clear the next opcode is read without PC advancing (the hardware's
// HALT bug).
uint16_t Halt(uint16_t pc) {
    GbCpuState& cpu = GbCpu;
    const uint8_t* io = GbMachine.FlatMemory;
    if (io[RegIF] & io[RegIE] & 0x1F) {
        if (cpu.Status & CpuIme) {
            GbForceInterruptCheck();
            return pc;
        }
        // A HALT or STOP there runs as itself next, from the same address; run through here
        // it would halt again on the same byte, without end.
        const uint8_t op = Read(pc);
        if (op == 0x76 || op == 0x10) return pc;
        cpu.Budget -= MainCycles[op];
        return MainOps[op](pc);
    }
    cpu.Status |= CpuHalt;
    if (cpu.Budget > 0) cpu.Budget = 0;
    return uint16_t(pc - 1);
}

// STOP: switches speed when KEY1 armed it, else halts.
uint16_t Stop(uint16_t pc) {
    GbCpuState& cpu = GbCpu;
    if (!cpu.SpeedArmed) return Halt(pc);
    cpu.SpeedArmed = 0;
    uint8_t& key1 = GbMachine.FlatMemory[RegKEY1];
    key1 = uint8_t((key1 ^ 0x80) & ~1);
    for (uint32_t& c : GbMachine.PhaseCycles) c = (key1 & 0x80) ? c * 2 : c / 2;
    return uint16_t(pc + 1);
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
    if (cpu.Status & CpuForcedCheck) return;
    GbSyncCycles();
    cpu.Status |= CpuForcedCheck;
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
        cpu.F = FlagZ;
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
    const uint8_t op = Read(GbCpu.PC);
    GbCpu.Budget -= MainCycles[op];
    GbCpu.PC = MainOps[op](uint16_t(GbCpu.PC + 1));
    return before - GbCpu.Budget;
}

// The frame loop. PC lives in a register while instructions run and goes to GbCpu.PC
// whenever the line step or the dispatcher may look at it.
uint16_t GbCpuRun() {
    GbCpuState& cpu = GbCpu;
    const uint8_t* ly = &GbMachine.FlatMemory[RegLY];
    uint16_t pc = cpu.PC;
    // A program that keeps writing LY never lets it wrap to 0; two frames' worth of line steps
    // end the frame anyway, so the host never hangs.
    int lineSteps = 0;
    for (;;) {
        uint8_t lyAtStart;
        do {
            lyAtStart = *ly;
            const uint8_t op = Read(pc);
            cpu.Budget -= MainCycles[op];
            pc = MainOps[op](uint16_t(pc + 1));
        } while (cpu.Budget > 0);
        cpu.PC = pc;
        GbSyncCycles();
        if (cpu.Status & CpuForcedCheck) {
            cpu.Status &= uint8_t(~CpuForcedCheck);
            cpu.Budget += cpu.SavedBudget;
        }
        // The line's cycles are spent, also when a forced check used up the rest of them: the
        // line step runs. (Otherwise a loop of EI or RETI, each arming a new forced check, would
        // never reach the line step and the budget would fall without end.)
        if (cpu.Budget <= 0) {
            cpu.Budget += GbLineStep();
            ++lineSteps;
        }
        GbMachine.CycleMark = cpu.Budget;
        GbDispatchInterrupt();
        pc = cpu.PC;
        if ((lyAtStart != 0 && *ly == 0) || lineSteps > 2 * 154 * 3) return pc;
    }
}

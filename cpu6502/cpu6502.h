// The 6502 instruction set (the 2A03's: no decimal arithmetic), written once for every machine
// that runs one. A machine supplies its memory access and its timing through a "bus" struct of
// static inline functions; the interpreter is a template over that struct, so each access
// compiles to the machine's own page-pointer load or RAM index, with no call per access.
//
// Registers: any struct R with the members
//     uint16_t PC; uint8_t A, X, Y, S, P; int32_t CycleBudget;
// (the NES machine record has them; Cpu6502Registers below is a ready-made one).
//
// The bus struct B:
//     static uint8_t Fetch(uint16_t a);          opcode and operand bytes, and the vectors
//     static uint8_t Read(uint16_t a);           data reads (absolute, indexed, indirect modes)
//     static void Write(uint16_t a, uint8_t v);  data writes in those modes
//     static uint8_t ReadZp(uint8_t a);          zero page, straight from RAM
//     static void WriteZp(uint8_t a, uint8_t v);
//     static uint8_t ReadStack(uint8_t s);       page 1 at 0x100 + s, straight from RAM
//     static void WriteStack(uint8_t s, uint8_t v);
//     static constexpr bool ChargesCycles;       false: the budget is left alone (a player that
//                                                runs routines to their end, not by the clock)
//     static bool InstructionDone(int cycles);   after each instruction, with its cost; the
//                                                registers in r are not up to date here
//     static void AfterInstruction(R& r, int cycles);  when InstructionDone returned true, with
//                                                r up to date; may change r.CycleBudget (0 or
//                                                less ends the run)
//     static void InterruptsUnmasked(R& r);      CLI, PLP or RTI cleared a set I flag (called
//                                                once its cost is charged); may change
//                                                r.CycleBudget (a one-instruction delay)
//
// Cpu6502Run<B>(r) runs instructions while r.CycleBudget > 0; each instruction charges its
// whole cost (table cost, page-crossing and branch penalties) before the next starts.
// Cpu6502Interrupt<B>(r, vector) enters an interrupt (7 cycles; B clear in the pushed status).
// Cpu6502Reset<B>(r) sets the power-on registers and PC from FFFC.
//
// Indexed modes make the chip's extra read at the address whose high byte the index has not yet
// carried into (once a read crosses a page; always for stores and read-modify-writes), which a
// register window notices. Read-modify-writes write once.
//
// Undocumented opcodes take their real length and cost; the stable ones do their real work,
// the unstable stores (SHA, SHX, SHY, TAS) follow the usual "AND with the high byte + 1" model,
// and the twelve halting opcodes (02, 12, ... F2) do nothing for 2 cycles and one byte, so a
// program that runs into one never stops the machine's frame loop.
#pragma once

#include <array>
#include <cstdint>

enum : uint8_t {
    Cpu6502C = 0x01,
    Cpu6502Z = 0x02,
    Cpu6502I = 0x04,
    Cpu6502D = 0x08,
    Cpu6502B = 0x10,
    Cpu6502U = 0x20,
    Cpu6502V = 0x40,
    Cpu6502N = 0x80,
};

struct Cpu6502Registers {
    uint16_t PC;
    uint8_t A, X, Y, S, P;
    int32_t CycleBudget;
};

// N and Z of a result.
inline constexpr std::array<uint8_t, 256> Cpu6502NzTable = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = uint8_t(i == 0 ? Cpu6502Z : (i & 0x80) ? Cpu6502N : 0);
    return t;
}();

// Base cost of each opcode. Indexed stores and read-modify-writes include their fixed extra
// cycle; reads in the indexed modes add one when the index crosses a page.
inline constexpr uint8_t Cpu6502CycleTable[256] = {
    // 0 1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6, // 0
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7, // 1
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6, // 2
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7, // 3
    6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6, // 4
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7, // 5
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6, // 6
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7, // 7
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4, // 8
    2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5, // 9
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4, // A
    2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4, // B
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6, // C
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7, // D
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6, // E
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7, // F
};

// Instruction lengths in bytes (opcode included), for disassemblers and traces.
inline constexpr uint8_t Cpu6502LengthTable[256] = {
    1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3, 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,
    3, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3, 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,
    1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3, 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,
    1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3, 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3, 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3, 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3, 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3, 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,
};

// ---------------------------------------------------------------- arithmetic helpers
// Shared with other 6502-family cores: each takes and returns P explicitly.

inline uint8_t Cpu6502Adc(uint8_t a, uint8_t m, uint8_t& p) {
    const unsigned r = unsigned(a) + m + (p & Cpu6502C);
    p = uint8_t((p & ~(Cpu6502C | Cpu6502V | Cpu6502N | Cpu6502Z)) | (r > 0xFF ? Cpu6502C : 0) |
                ((~(a ^ m) & (a ^ r) & 0x80) ? Cpu6502V : 0) | Cpu6502NzTable[r & 0xFF]);
    return uint8_t(r);
}

inline uint8_t Cpu6502Sbc(uint8_t a, uint8_t m, uint8_t& p) {
    const unsigned r = unsigned(a) - m - (1 - (p & Cpu6502C));
    p = uint8_t((p & ~(Cpu6502C | Cpu6502V | Cpu6502N | Cpu6502Z)) | ((r & 0x100) ? 0 : Cpu6502C) |
                (((a ^ m) & (a ^ r) & 0x80) ? Cpu6502V : 0) | Cpu6502NzTable[r & 0xFF]);
    return uint8_t(r);
}

inline void Cpu6502Compare(uint8_t reg, uint8_t m, uint8_t& p) {
    const unsigned r = unsigned(reg) - m;
    p = uint8_t((p & ~(Cpu6502C | Cpu6502N | Cpu6502Z)) | ((r & 0x100) ? 0 : Cpu6502C) |
                Cpu6502NzTable[r & 0xFF]);
}

inline uint8_t Cpu6502Asl(uint8_t v, uint8_t& p) {
    p = uint8_t((p & ~(Cpu6502C | Cpu6502N | Cpu6502Z)) | (v >> 7) | Cpu6502NzTable[uint8_t(v << 1)]);
    return uint8_t(v << 1);
}
inline uint8_t Cpu6502Lsr(uint8_t v, uint8_t& p) {
    p = uint8_t((p & ~(Cpu6502C | Cpu6502N | Cpu6502Z)) | (v & 1) | Cpu6502NzTable[v >> 1]);
    return uint8_t(v >> 1);
}
inline uint8_t Cpu6502Rol(uint8_t v, uint8_t& p) {
    const uint8_t r = uint8_t((v << 1) | (p & Cpu6502C));
    p = uint8_t((p & ~(Cpu6502C | Cpu6502N | Cpu6502Z)) | (v >> 7) | Cpu6502NzTable[r]);
    return r;
}
inline uint8_t Cpu6502Ror(uint8_t v, uint8_t& p) {
    const uint8_t r = uint8_t((v >> 1) | ((p & Cpu6502C) << 7));
    p = uint8_t((p & ~(Cpu6502C | Cpu6502N | Cpu6502Z)) | (v & 1) | Cpu6502NzTable[r]);
    return r;
}

// ---------------------------------------------------------------- interpreter

// The interpreter's helpers are folded into the dispatch, so the registers stay in host
// registers for the whole run.
#define CPU6502_INLINE __attribute__((always_inline))

template <class B, class R> inline void Cpu6502Push(R& r, uint8_t v) {
    B::WriteStack(r.S, v);
    r.S = uint8_t(r.S - 1);
}

template <class B, class R> inline void Cpu6502Interrupt(R& r, uint16_t vector) {
    B::WriteStack(r.S, uint8_t(r.PC >> 8));
    B::WriteStack(uint8_t(r.S - 1), uint8_t(r.PC));
    B::WriteStack(uint8_t(r.S - 2), uint8_t((r.P & ~Cpu6502B) | Cpu6502U));
    r.S = uint8_t(r.S - 3);
    r.P |= Cpu6502I;
    r.PC = uint16_t(B::Fetch(vector) | (B::Fetch(uint16_t(vector + 1)) << 8));
    if constexpr (B::ChargesCycles) r.CycleBudget -= 7;
}

template <class B, class R> inline void Cpu6502Reset(R& r) {
    r.A = r.X = r.Y = 0;
    r.P = Cpu6502U | Cpu6502I;
    r.S = 0xFF;
    r.PC = uint16_t(B::Fetch(0xFFFC) | (B::Fetch(0xFFFD) << 8));
}

template <class B, class R> void Cpu6502Run(R& r) {
    uint16_t pc = r.PC;
    uint8_t a = r.A, x = r.X, y = r.Y, s = r.S, p = r.P;
    int32_t budget = r.CycleBudget;

    const auto sync = [&]() CPU6502_INLINE {
        r.PC = pc;
        r.A = a;
        r.X = x;
        r.Y = y;
        r.S = s;
        r.P = p;
        r.CycleBudget = budget;
    };
    const auto nz = [&](uint8_t v)
                        CPU6502_INLINE { p = uint8_t((p & ~(Cpu6502N | Cpu6502Z)) | Cpu6502NzTable[v]); };
    const auto push = [&](uint8_t v) CPU6502_INLINE {
        B::WriteStack(s, v);
        s = uint8_t(s - 1);
    };
    const auto pull = [&]() CPU6502_INLINE {
        s = uint8_t(s + 1);
        return B::ReadStack(s);
    };

    int cycles = 0;
    // Effective addresses. Reads in the indexed modes charge the page crossing.
    const auto imm = [&]() CPU6502_INLINE {
        const uint8_t v = B::Fetch(pc);
        pc = uint16_t(pc + 1);
        return v;
    };
    const auto zp = [&]() CPU6502_INLINE { return imm(); };
    const auto zpx = [&]() CPU6502_INLINE { return uint8_t(imm() + x); };
    const auto zpy = [&]() CPU6502_INLINE { return uint8_t(imm() + y); };
    const auto abs = [&]() CPU6502_INLINE {
        const uint16_t v = uint16_t(B::Fetch(pc) | (B::Fetch(uint16_t(pc + 1)) << 8));
        pc = uint16_t(pc + 2);
        return v;
    };
    // The chip adds the index to the low byte first and reads there before the carry
    // reaches the high byte: once more when a read crosses a page, always for a store or
    // a read-modify-write. The read matters when it lands on a register.
    const auto indexed = [&](uint16_t base, uint8_t index, bool read) CPU6502_INLINE {
        const uint16_t address = uint16_t(base + index);
        if ((base & 0xFF) + index > 0xFF) {
            if (read) ++cycles;
            B::Read(uint16_t(address - 0x100));
        } else if (!read) {
            B::Read(address);
        }
        return address;
    };
    const auto abx = [&](bool read) CPU6502_INLINE { return indexed(abs(), x, read); };
    const auto aby = [&](bool read) CPU6502_INLINE { return indexed(abs(), y, read); };
    // Pointers in page 0 wrap inside it: a pointer at FF takes its high byte from 00.
    const auto inx = [&]() CPU6502_INLINE {
        const uint8_t z = uint8_t(imm() + x);
        return uint16_t(B::ReadZp(z) | (B::ReadZp(uint8_t(z + 1)) << 8));
    };
    const auto iny = [&](bool read) CPU6502_INLINE {
        const uint8_t z = imm();
        return indexed(uint16_t(B::ReadZp(z) | (B::ReadZp(uint8_t(z + 1)) << 8)), y, read);
    };
    const auto branch = [&](bool taken) CPU6502_INLINE {
        const int8_t offset = int8_t(imm());
        if (!taken) return;
        const uint16_t target = uint16_t(pc + offset);
        cycles += ((target ^ pc) & 0xFF00) ? 2 : 1;
        pc = target;
    };
    // The unstable stores: the value is ANDed with the base's high byte + 1, and a crossed
    // page puts the value into the high byte of the address.
    const auto unstableStore = [&](uint16_t base, uint8_t index, uint8_t value) CPU6502_INLINE {
        const uint16_t address = uint16_t(base + index);
        const uint8_t v = uint8_t(value & ((base >> 8) + 1));
        B::Write(((base ^ address) & 0xFF00) ? uint16_t((v << 8) | (address & 0xFF)) : address, v);
    };

    // Operations shared by several opcodes.
    const auto ora = [&](uint8_t m) CPU6502_INLINE { nz(a |= m); };
    const auto andOp = [&](uint8_t m) CPU6502_INLINE { nz(a &= m); };
    const auto eor = [&](uint8_t m) CPU6502_INLINE { nz(a ^= m); };
    const auto adc = [&](uint8_t m) CPU6502_INLINE { a = Cpu6502Adc(a, m, p); };
    const auto sbc = [&](uint8_t m) CPU6502_INLINE { a = Cpu6502Sbc(a, m, p); };
    const auto lda = [&](uint8_t m) CPU6502_INLINE { nz(a = m); };
    const auto ldx = [&](uint8_t m) CPU6502_INLINE { nz(x = m); };
    const auto ldy = [&](uint8_t m) CPU6502_INLINE { nz(y = m); };
    const auto lax = [&](uint8_t m) CPU6502_INLINE { nz(a = x = m); };
    const auto cmp = [&](uint8_t m) CPU6502_INLINE { Cpu6502Compare(a, m, p); };
    const auto cpx = [&](uint8_t m) CPU6502_INLINE { Cpu6502Compare(x, m, p); };
    const auto cpy = [&](uint8_t m) CPU6502_INLINE { Cpu6502Compare(y, m, p); };
    const auto bit = [&](uint8_t m) CPU6502_INLINE {
        p = uint8_t((p & ~(Cpu6502N | Cpu6502V | Cpu6502Z)) | (m & (Cpu6502N | Cpu6502V)) |
                    ((a & m) ? 0 : Cpu6502Z));
    };
    const auto nop = [&](uint8_t) CPU6502_INLINE {};
    const auto asl = [&](uint8_t v) CPU6502_INLINE { return Cpu6502Asl(v, p); };
    const auto lsr = [&](uint8_t v) CPU6502_INLINE { return Cpu6502Lsr(v, p); };
    const auto rol = [&](uint8_t v) CPU6502_INLINE { return Cpu6502Rol(v, p); };
    const auto ror = [&](uint8_t v) CPU6502_INLINE { return Cpu6502Ror(v, p); };
    const auto inc = [&](uint8_t v) CPU6502_INLINE {
        nz(++v);
        return v;
    };
    const auto dec = [&](uint8_t v) CPU6502_INLINE {
        nz(--v);
        return v;
    };
    const auto slo = [&](uint8_t v) CPU6502_INLINE {
        v = Cpu6502Asl(v, p);
        nz(a |= v);
        return v;
    };
    const auto rla = [&](uint8_t v) CPU6502_INLINE {
        v = Cpu6502Rol(v, p);
        nz(a &= v);
        return v;
    };
    const auto sre = [&](uint8_t v) CPU6502_INLINE {
        v = Cpu6502Lsr(v, p);
        nz(a ^= v);
        return v;
    };
    const auto rra = [&](uint8_t v) CPU6502_INLINE {
        v = Cpu6502Ror(v, p);
        a = Cpu6502Adc(a, v, p);
        return v;
    };
    const auto dcp = [&](uint8_t v) CPU6502_INLINE {
        --v;
        Cpu6502Compare(a, v, p);
        return v;
    };
    const auto isc = [&](uint8_t v) CPU6502_INLINE {
        ++v;
        a = Cpu6502Sbc(a, v, p);
        return v;
    };
    // CLI, PLP and RTI: when they clear a set I, the machine hears of it with the instruction's
    // cost charged (the budget as it stands after the instruction).
    const auto unmasked = [&](uint8_t before) CPU6502_INLINE {
        if (!(before & Cpu6502I) || (p & Cpu6502I)) return;
        if constexpr (B::ChargesCycles) budget -= cycles;
        sync();
        B::InterruptsUnmasked(r);
        budget = r.CycleBudget;
        if constexpr (B::ChargesCycles) budget += cycles; // charged again below
    };

    while (budget > 0) {
        const uint8_t op = B::Fetch(pc);
        pc = uint16_t(pc + 1);
        cycles = Cpu6502CycleTable[op];

// One opcode per case, named by its hex value. R: read an operand; Z*/M*: a zero-page or a
// memory read-modify-write; the stores write a register.
#define CPU_READ_ZP(code, mode, fn)                                                                          \
    case code:                                                                                               \
        fn(B::ReadZp(mode()));                                                                               \
        break;
#define CPU_READ_MEM(code, address, fn)                                                                      \
    case code:                                                                                               \
        fn(B::Read(address));                                                                                \
        break;
#define CPU_RMW_ZP(code, mode, fn)                                                                           \
    case code: {                                                                                             \
        const uint8_t z = mode();                                                                            \
        B::WriteZp(z, fn(B::ReadZp(z)));                                                                     \
        break;                                                                                               \
    }
#define CPU_RMW_MEM(code, address, fn)                                                                       \
    case code: {                                                                                             \
        const uint16_t ad = address;                                                                         \
        B::Write(ad, fn(B::Read(ad)));                                                                       \
        break;                                                                                               \
    }
// The eight addressing modes of the ALU group (ORA AND EOR ADC STA LDA CMP SBC) for reads.
#define CPU_READ_GROUP(base, fn)                                                                             \
    CPU_READ_MEM(base + 0x01, inx(), fn)                                                                     \
    CPU_READ_ZP(base + 0x05, zp, fn)                                                                         \
    case base + 0x09:                                                                                        \
        fn(imm());                                                                                           \
        break;                                                                                               \
        CPU_READ_MEM(base + 0x0D, abs(), fn)                                                                 \
        CPU_READ_MEM(base + 0x11, iny(true), fn)                                                             \
        CPU_READ_ZP(base + 0x15, zpx, fn)                                                                    \
        CPU_READ_MEM(base + 0x19, aby(true), fn)                                                             \
        CPU_READ_MEM(base + 0x1D, abx(true), fn)
// The shift and step group on memory (ASL ROL LSR ROR DEC INC: 06 0E 16 1E ...).
#define CPU_RMW_GROUP(base, fn)                                                                              \
    CPU_RMW_ZP(base + 0x06, zp, fn)                                                                          \
    CPU_RMW_MEM(base + 0x0E, abs(), fn)                                                                      \
    CPU_RMW_ZP(base + 0x16, zpx, fn)                                                                         \
    CPU_RMW_MEM(base + 0x1E, abx(false), fn)
// The undocumented combined group (SLO RLA SRE RRA DCP ISC: 03 07 0F 13 17 1B 1F).
#define CPU_COMBO_GROUP(base, fn)                                                                            \
    CPU_RMW_MEM(base + 0x03, inx(), fn)                                                                      \
    CPU_RMW_ZP(base + 0x07, zp, fn)                                                                          \
    CPU_RMW_MEM(base + 0x0F, abs(), fn)                                                                      \
    CPU_RMW_MEM(base + 0x13, iny(false), fn)                                                                 \
    CPU_RMW_ZP(base + 0x17, zpx, fn)                                                                         \
    CPU_RMW_MEM(base + 0x1B, aby(false), fn)                                                                 \
    CPU_RMW_MEM(base + 0x1F, abx(false), fn)

        switch (op) {
            CPU_READ_GROUP(0x00, ora)   // ORA 01 05 09 0D 11 15 19 1D
            CPU_READ_GROUP(0x20, andOp) // AND 21 25 29 2D 31 35 39 3D
            CPU_READ_GROUP(0x40, eor)   // EOR 41 45 49 4D 51 55 59 5D
            CPU_READ_GROUP(0x60, adc)   // ADC 61 65 69 6D 71 75 79 7D
            CPU_READ_GROUP(0xA0, lda)   // LDA A1 A5 A9 AD B1 B5 B9 BD
            CPU_READ_GROUP(0xC0, cmp)   // CMP C1 C5 C9 CD D1 D5 D9 DD
            CPU_READ_GROUP(0xE0, sbc)   // SBC E1 E5 E9 ED F1 F5 F9 FD
            CPU_RMW_GROUP(0x00, asl)    // ASL 06 0E 16 1E
            CPU_RMW_GROUP(0x20, rol)    // ROL 26 2E 36 3E
            CPU_RMW_GROUP(0x40, lsr)    // LSR 46 4E 56 5E
            CPU_RMW_GROUP(0x60, ror)    // ROR 66 6E 76 7E
            CPU_RMW_GROUP(0xC0, dec)    // DEC C6 CE D6 DE
            CPU_RMW_GROUP(0xE0, inc)    // INC E6 EE F6 FE
            CPU_COMBO_GROUP(0x00, slo)  // SLO 03 07 0F 13 17 1B 1F
            CPU_COMBO_GROUP(0x20, rla)  // RLA 23 27 2F 33 37 3B 3F
            CPU_COMBO_GROUP(0x40, sre)  // SRE 43 47 4F 53 57 5B 5F
            CPU_COMBO_GROUP(0x60, rra)  // RRA 63 67 6F 73 77 7B 7F
            CPU_COMBO_GROUP(0xC0, dcp)  // DCP C3 C7 CF D3 D7 DB DF
            CPU_COMBO_GROUP(0xE0, isc)  // ISC E3 E7 EF F3 F7 FB FF

        // STA
        case 0x81: B::Write(inx(), a); break;
        case 0x85: B::WriteZp(zp(), a); break;
        case 0x8D: B::Write(abs(), a); break;
        case 0x91: B::Write(iny(false), a); break;
        case 0x95: B::WriteZp(zpx(), a); break;
        case 0x99: B::Write(aby(false), a); break;
        case 0x9D: B::Write(abx(false), a); break;
        // STX, STY
        case 0x86: B::WriteZp(zp(), x); break;
        case 0x8E: B::Write(abs(), x); break;
        case 0x96: B::WriteZp(zpy(), x); break;
        case 0x84: B::WriteZp(zp(), y); break;
        case 0x8C: B::Write(abs(), y); break;
        case 0x94: B::WriteZp(zpx(), y); break;
        // SAX (undocumented): A & X
        case 0x83: B::Write(inx(), uint8_t(a & x)); break;
        case 0x87: B::WriteZp(zp(), uint8_t(a & x)); break;
        case 0x8F: B::Write(abs(), uint8_t(a & x)); break;
        case 0x97: B::WriteZp(zpy(), uint8_t(a & x)); break;
        // SHA, SHX, SHY, TAS (undocumented, unstable)
        case 0x93: {
            const uint8_t z = imm();
            unstableStore(uint16_t(B::ReadZp(z) | (B::ReadZp(uint8_t(z + 1)) << 8)), y, uint8_t(a & x));
            break;
        }
        case 0x9F: unstableStore(abs(), y, uint8_t(a & x)); break;
        case 0x9E: unstableStore(abs(), y, x); break;
        case 0x9C: unstableStore(abs(), x, y); break;
        case 0x9B:
            s = uint8_t(a & x);
            unstableStore(abs(), y, s);
            break;

        // LDX, LDY
        case 0xA2: ldx(imm()); break;
        case 0xA6: ldx(B::ReadZp(zp())); break;
        case 0xAE: ldx(B::Read(abs())); break;
        case 0xB6: ldx(B::ReadZp(zpy())); break;
        case 0xBE: ldx(B::Read(aby(true))); break;
        case 0xA0: ldy(imm()); break;
        case 0xA4: ldy(B::ReadZp(zp())); break;
        case 0xAC: ldy(B::Read(abs())); break;
        case 0xB4: ldy(B::ReadZp(zpx())); break;
        case 0xBC: ldy(B::Read(abx(true))); break;
        // LAX (undocumented)
        case 0xA3: lax(B::Read(inx())); break;
        case 0xA7: lax(B::ReadZp(zp())); break;
        case 0xAF: lax(B::Read(abs())); break;
        case 0xB3: lax(B::Read(iny(true))); break;
        case 0xB7: lax(B::ReadZp(zpy())); break;
        case 0xBF: lax(B::Read(aby(true))); break;
        case 0xAB: lax(imm()); break; // LXA #: A = X = operand (the chip's A | FF form)
        case 0xBB: {                  // LAS abs,Y
            const uint8_t v = uint8_t(B::Read(aby(true)) & s);
            s = v;
            lax(v);
            break;
        }
        // CPX, CPY, BIT
        case 0xE0: cpx(imm()); break;
        case 0xE4: cpx(B::ReadZp(zp())); break;
        case 0xEC: cpx(B::Read(abs())); break;
        case 0xC0: cpy(imm()); break;
        case 0xC4: cpy(B::ReadZp(zp())); break;
        case 0xCC: cpy(B::Read(abs())); break;
        case 0x24: bit(B::ReadZp(zp())); break;
        case 0x2C: bit(B::Read(abs())); break;

        // Accumulator shifts
        case 0x0A: a = asl(a); break;
        case 0x2A: a = rol(a); break;
        case 0x4A: a = lsr(a); break;
        case 0x6A: a = ror(a); break;

        // Immediate undocumented
        case 0x0B:
        case 0x2B: // ANC #: AND, C = N
            andOp(imm());
            p = uint8_t((p & ~Cpu6502C) | (a >> 7));
            break;
        case 0x4B: // ALR #: AND then LSR A
            a = lsr(uint8_t(a & imm()));
            break;
        case 0x6B: { // ARR #: AND then ROR A; C = bit 6, V = bit 6 ^ bit 5
            a = uint8_t(((a & imm()) >> 1) | ((p & Cpu6502C) << 7));
            nz(a);
            p = uint8_t((p & ~(Cpu6502C | Cpu6502V)) | ((a >> 6) & 1) | ((a ^ (a << 1)) & Cpu6502V));
            break;
        }
        case 0xCB: { // AXS #: X = (A & X) - operand, C as CMP
            const unsigned r2 = unsigned(a & x) - imm();
            x = uint8_t(r2);
            p = uint8_t((p & ~(Cpu6502C | Cpu6502N | Cpu6502Z)) | ((r2 & 0x100) ? 0 : Cpu6502C) |
                        Cpu6502NzTable[x]);
            break;
        }
        case 0xEB: sbc(imm()); break; // SBC # (undocumented copy)
        case 0x8B:
            lda(uint8_t(a & x & imm()));
            break; // ANE #: (A | FF) & X & operand

        // Undocumented NOPs with operands: they read their operand like a load.
        case 0x80:
        case 0x82:
        case 0x89:
        case 0xC2:
        case 0xE2: imm(); break;
        case 0x04:
        case 0x44:
        case 0x64: B::ReadZp(zp()); break;
        case 0x14:
        case 0x34:
        case 0x54:
        case 0x74:
        case 0xD4:
        case 0xF4: B::ReadZp(zpx()); break;
        case 0x0C: nop(B::Read(abs())); break;
        case 0x1C:
        case 0x3C:
        case 0x5C:
        case 0x7C:
        case 0xDC:
        case 0xFC: nop(B::Read(abx(true))); break;
        // One-byte NOPs, and the halting opcodes, which do nothing here.
        case 0xEA:
        case 0x1A:
        case 0x3A:
        case 0x5A:
        case 0x7A:
        case 0xDA:
        case 0xFA: break;
        case 0x02:
        case 0x12:
        case 0x22:
        case 0x32:
        case 0x42:
        case 0x52:
        case 0x62:
        case 0x72:
        case 0x92:
        case 0xB2:
        case 0xD2:
        case 0xF2: break;

        // Register transfers and steps
        case 0xAA: nz(x = a); break; // TAX
        case 0xA8: nz(y = a); break; // TAY
        case 0x8A: nz(a = x); break; // TXA
        case 0x98: nz(a = y); break; // TYA
        case 0xBA: nz(x = s); break; // TSX
        case 0x9A: s = x; break;     // TXS
        case 0xE8: nz(++x); break;   // INX
        case 0xC8: nz(++y); break;   // INY
        case 0xCA: nz(--x); break;   // DEX
        case 0x88:
            nz(--y);
            break; // DEY

        // Flags
        case 0x18: p &= uint8_t(~Cpu6502C); break; // CLC
        case 0x38: p |= Cpu6502C; break;           // SEC
        case 0xD8: p &= uint8_t(~Cpu6502D); break; // CLD
        case 0xF8: p |= Cpu6502D; break;           // SED
        case 0xB8: p &= uint8_t(~Cpu6502V); break; // CLV
        case 0x78: p |= Cpu6502I; break;           // SEI
        case 0x58: {                               // CLI
            const uint8_t before = p;
            p &= uint8_t(~Cpu6502I);
            unmasked(before);
            break;
        }

        // Stack
        case 0x48: push(a); break;                                // PHA
        case 0x08: push(uint8_t(p | Cpu6502B | Cpu6502U)); break; // PHP: B set in the byte
        case 0x68: nz(a = pull()); break;                         // PLA
        case 0x28: {                                              // PLP
            const uint8_t before = p;
            p = uint8_t((pull() & ~Cpu6502B) | Cpu6502U);
            unmasked(before);
            break;
        }

        // Branches
        case 0x10: branch(!(p & Cpu6502N)); break; // BPL
        case 0x30: branch(p & Cpu6502N); break;    // BMI
        case 0x50: branch(!(p & Cpu6502V)); break; // BVC
        case 0x70: branch(p & Cpu6502V); break;    // BVS
        case 0x90: branch(!(p & Cpu6502C)); break; // BCC
        case 0xB0: branch(p & Cpu6502C); break;    // BCS
        case 0xD0: branch(!(p & Cpu6502Z)); break; // BNE
        case 0xF0:
            branch(p & Cpu6502Z);
            break; // BEQ

        // Jumps, calls, returns
        case 0x4C: pc = abs(); break; // JMP abs
        case 0x6C: {                  // JMP (ind): the high byte comes from the same page
            const uint16_t ptr = abs();
            pc = uint16_t(B::Read(ptr) | (B::Read(uint16_t((ptr & 0xFF00) | ((ptr + 1) & 0xFF))) << 8));
            break;
        }
        case 0x20: { // JSR: pushes the address of its last operand byte
            const uint16_t target = abs();
            const uint16_t back = uint16_t(pc - 1);
            push(uint8_t(back >> 8));
            push(uint8_t(back));
            pc = target;
            break;
        }
        case 0x60: { // RTS
            const uint8_t lo = pull();
            pc = uint16_t(((pull() << 8) | lo) + 1);
            break;
        }
        case 0x40: { // RTI
            const uint8_t before = p;
            p = uint8_t((pull() & ~Cpu6502B) | Cpu6502U);
            const uint8_t lo = pull();
            pc = uint16_t((pull() << 8) | lo);
            unmasked(before);
            break;
        }
        case 0x00: { // BRK: skips the byte after it; B set in the pushed status
            pc = uint16_t(pc + 1);
            push(uint8_t(pc >> 8));
            push(uint8_t(pc));
            push(uint8_t(p | Cpu6502B | Cpu6502U));
            p |= Cpu6502I;
            pc = uint16_t(B::Fetch(0xFFFE) | (B::Fetch(0xFFFF) << 8));
            break;
        }
        }
#undef CPU_READ_ZP
#undef CPU_READ_MEM
#undef CPU_RMW_ZP
#undef CPU_RMW_MEM
#undef CPU_READ_GROUP
#undef CPU_RMW_GROUP
#undef CPU_COMBO_GROUP

        if constexpr (B::ChargesCycles) budget -= cycles;
        if (B::InstructionDone(cycles)) {
            sync();
            B::AfterInstruction(r, cycles);
            budget = r.CycleBudget;
        }
    }
    sync();
}

// The HuC6280: the 65C02 instruction set with the HuC6280's additions (SET and T mode, block
// transfers, TAM/TMA, ST0-ST2, the exchange and clear instructions), decimal arithmetic, the
// zero page and stack in RAM block F8, and a fixed base cost per opcode charged at fetch.
#include <cstdint>

#include "pcengine/pce_internal.h"

namespace {

PceMachineState& M = PceMachine;

// Base cycles of each opcode, charged at fetch; instructions add their extra cycles. Every
// opcode costs something: CSL and CSH take the chip's 3 cycles and the undefined opcodes 2, so
// no run of code can go on without time passing.
constexpr uint8_t PceCycleTable[256] = {
    8, 7, 3, 4,  6, 4, 6, 7, 3, 2, 2, 2, 7, 5, 7, 6, // 0
    2, 7, 7, 4,  6, 4, 6, 7, 2, 5, 2, 2, 7, 5, 7, 6, // 1
    7, 7, 3, 4,  4, 4, 6, 7, 3, 2, 2, 2, 5, 5, 7, 6, // 2
    2, 7, 7, 2,  4, 4, 6, 7, 2, 5, 2, 2, 5, 5, 7, 6, // 3
    7, 7, 3, 4,  8, 4, 6, 7, 3, 2, 2, 2, 4, 5, 7, 6, // 4
    2, 7, 7, 5,  3, 4, 6, 7, 2, 5, 3, 2, 2, 5, 7, 6, // 5
    7, 7, 2, 2,  4, 4, 6, 7, 3, 2, 2, 2, 7, 5, 7, 6, // 6
    2, 7, 7, 17, 4, 4, 6, 7, 2, 5, 3, 2, 7, 5, 7, 6, // 7
    4, 7, 2, 7,  4, 4, 4, 7, 2, 2, 2, 2, 5, 5, 5, 6, // 8
    2, 7, 7, 8,  4, 4, 4, 7, 2, 5, 2, 2, 5, 5, 5, 6, // 9
    2, 7, 2, 7,  4, 4, 4, 7, 2, 2, 2, 2, 5, 5, 5, 6, // A
    2, 7, 7, 8,  4, 4, 4, 7, 2, 5, 2, 2, 5, 5, 5, 6, // B
    2, 7, 2, 17, 4, 4, 6, 7, 2, 2, 2, 2, 5, 5, 7, 6, // C
    2, 7, 7, 17, 3, 4, 6, 7, 2, 5, 3, 2, 2, 5, 7, 6, // D
    2, 7, 2, 17, 4, 4, 6, 7, 2, 2, 2, 2, 5, 5, 7, 6, // E
    2, 7, 7, 17, 2, 4, 6, 7, 2, 5, 3, 2, 2, 5, 7, 6, // F
};

// N and Z of a result: 0x02 for 0, 0x80 for 0x80-0xFF.
constexpr struct NzTable {
    uint8_t Bits[256];
    constexpr NzTable() : Bits() {
        for (int v = 0; v < 256; ++v) Bits[v] = uint8_t(v == 0 ? PceFlagZ : (v & 0x80));
    }
} PceNzTable;

inline void SetNz(uint8_t v) {
    M.P = uint8_t((M.P & ~(PceFlagN | PceFlagZ)) | PceNzTable.Bits[v]);
}

// Opcode and operand bytes come straight from the page's block, never through the I/O dispatch.
inline uint8_t Fetch() {
    const uint16_t a = M.PC++;
    return M.PageTable[a >> 13][a & 0x1FFF];
}
inline uint16_t FetchWord() {
    const uint8_t low = Fetch();
    return uint16_t(low | Fetch() << 8);
}
inline uint8_t BlockByte(uint16_t a) {
    return M.PageTable[a >> 13][a & 0x1FFF];
}

// Zero page and stack: the first 512 bytes of RAM block F8.
inline uint8_t& Zp(uint8_t offset) {
    return M.ZeroPage[offset];
}
// A pointer at offset FF takes its high byte from the first stack byte.
inline uint16_t ZpWord(uint8_t offset) {
    return uint16_t(M.ZeroPage[offset] | M.ZeroPage[offset + 1] << 8);
}
inline void Push(uint8_t v) {
    M.ZeroPage[0x100 + M.S--] = v;
}
inline uint8_t Pull() {
    return M.ZeroPage[0x100 + ++M.S];
}

// Effective addresses.
inline uint16_t AddrAbs() {
    return FetchWord();
}
inline uint16_t AddrAbsX() {
    return uint16_t(FetchWord() + M.X);
}
inline uint16_t AddrAbsY() {
    return uint16_t(FetchWord() + M.Y);
}
inline uint16_t AddrIndX() {
    return ZpWord(uint8_t(Fetch() + M.X));
}
inline uint16_t AddrIndY() {
    return uint16_t(ZpWord(Fetch()) + M.Y);
}
inline uint16_t AddrInd() {
    return ZpWord(Fetch());
}
inline uint8_t ZpAddr() {
    return Fetch();
}
inline uint8_t ZpAddrX() {
    return uint8_t(Fetch() + M.X);
}
inline uint8_t ZpAddrY() {
    return uint8_t(Fetch() + M.Y);
}

// Arithmetic. Decimal mode costs one cycle more and leaves V alone.
uint8_t Add(uint8_t a, uint8_t m) {
    const int c = M.P & PceFlagC;
    if (M.P & PceFlagD) {
        M.CyclesLeft -= 1;
        int low = (a & 15) + (m & 15) + c;
        int high = (a >> 4) + (m >> 4);
        if (low > 9) {
            low += 6;
            high += 1;
        }
        if (high > 9) high += 6;
        const uint8_t r = uint8_t((high << 4) | (low & 15));
        M.P = uint8_t((M.P & ~PceFlagC) | (high > 15 ? PceFlagC : 0));
        SetNz(r);
        return r;
    }
    const int t = a + m + c;
    const uint8_t r = uint8_t(t);
    M.P = uint8_t(M.P & ~(PceFlagC | PceFlagV));
    if (t > 0xFF) M.P |= PceFlagC;
    if (~(a ^ m) & (a ^ r) & 0x80) M.P |= PceFlagV;
    SetNz(r);
    return r;
}

uint8_t Subtract(uint8_t a, uint8_t m) {
    const int c = M.P & PceFlagC;
    if (M.P & PceFlagD) {
        M.CyclesLeft -= 1;
        int low = (a & 15) - (m & 15) - (1 - c);
        const int borrow = (low & 0x10) ? 1 : 0;
        if (low & 0x10) low -= 6;
        int high = (a >> 4) - (m >> 4) - borrow;
        // The carry is the borrow of the high digit before its correction: a correction of
        // a digit that is not decimal can carry it out of bit 4 again.
        const uint8_t carry = (high & 0x10) ? 0 : PceFlagC;
        if (high & 0x10) high -= 6;
        const uint8_t r = uint8_t(((high & 15) << 4) | (low & 15));
        M.P = uint8_t((M.P & ~PceFlagC) | carry);
        SetNz(r);
        return r;
    }
    const int t = a - m - (1 - c);
    const uint8_t r = uint8_t(t);
    M.P = uint8_t(M.P & ~(PceFlagC | PceFlagV));
    if (t >= 0) M.P |= PceFlagC;
    if ((a ^ m) & (a ^ r) & 0x80) M.P |= PceFlagV;
    SetNz(r);
    return r;
}

inline void Compare(uint8_t reg, uint8_t m) {
    const int t = reg - m;
    M.P = uint8_t((M.P & ~PceFlagC) | (t >= 0 ? PceFlagC : 0));
    SetNz(uint8_t(t));
}

inline void Bit(uint8_t m) {
    M.P = uint8_t((M.P & ~(PceFlagN | PceFlagV | PceFlagZ)) | (m & 0xC0) | ((M.A & m) ? 0 : PceFlagZ));
}
// TST: Z from imm AND M; N and V from M.
inline void Tst(uint8_t imm, uint8_t m) {
    M.P = uint8_t((M.P & ~(PceFlagN | PceFlagV | PceFlagZ)) | (m & 0xC0) | ((imm & m) ? 0 : PceFlagZ));
}
// TSB and TRB: N and V from the old byte, Z from the stored one.
inline uint8_t Tsb(uint8_t m) {
    const uint8_t r = uint8_t(m | M.A);
    M.P = uint8_t((M.P & ~(PceFlagN | PceFlagV | PceFlagZ)) | (m & 0xC0) | (r ? 0 : PceFlagZ));
    return r;
}
inline uint8_t Trb(uint8_t m) {
    const uint8_t r = uint8_t(m & ~M.A);
    M.P = uint8_t((M.P & ~(PceFlagN | PceFlagV | PceFlagZ)) | (m & 0xC0) | (r ? 0 : PceFlagZ));
    return r;
}

inline uint8_t Asl(uint8_t v) {
    M.P = uint8_t((M.P & ~PceFlagC) | (v >> 7));
    v = uint8_t(v << 1);
    SetNz(v);
    return v;
}
inline uint8_t Lsr(uint8_t v) {
    M.P = uint8_t((M.P & ~PceFlagC) | (v & 1));
    v >>= 1;
    SetNz(v);
    return v;
}
inline uint8_t Rol(uint8_t v) {
    const uint8_t c = M.P & PceFlagC;
    M.P = uint8_t((M.P & ~PceFlagC) | (v >> 7));
    v = uint8_t(v << 1 | c);
    SetNz(v);
    return v;
}
inline uint8_t Ror(uint8_t v) {
    const uint8_t c = M.P & PceFlagC;
    M.P = uint8_t((M.P & ~PceFlagC) | (v & 1));
    v = uint8_t(v >> 1 | c << 7);
    SetNz(v);
    return v;
}
inline uint8_t Inc(uint8_t v) {
    SetNz(++v);
    return v;
}
inline uint8_t Dec(uint8_t v) {
    SetNz(--v);
    return v;
}

inline void Branch(bool taken) {
    const int8_t offset = int8_t(Fetch());
    if (taken) {
        M.PC = uint16_t(M.PC + offset);
        M.CyclesLeft -= 2;
    }
}

// RTI, CLI and PLP clearing I with a timer interrupt pending: end the slice now so the
// interrupt is taken before the next instruction, and resume the line afterwards.
inline void EarlyInterruptCheck(uint8_t oldP) {
    if ((oldP & PceFlagI) && !(M.P & PceFlagI) && M.PendingIrq && !M.ResumePending) {
        M.ResumePending = 1;
        M.ResumeCycles = M.CyclesLeft;
        M.CyclesLeft = 0;
    }
}

// Block transfers: source, destination, length; every byte through PceRead and PceWrite.
void BlockTransfer(uint8_t op) {
    uint16_t source = FetchWord();
    uint16_t destination = FetchWord();
    const uint16_t length = FetchWord();
    // A length of 0 moves 65,536 bytes and takes their time, as the chip does: a program
    // cannot copy 64 KB for the base cost alone.
    int count = length ? length : 0x10000;
    M.CyclesLeft -= 6 * count;
    int alternate = 0;
    while (count--) {
        switch (op) {
        case 0x73: // TII
            PceWrite(destination++, PceRead(source++));
            break;
        case 0xC3: // TDD
            PceWrite(destination--, PceRead(source--));
            break;
        case 0xD3: // TIN
            PceWrite(destination, PceRead(source++));
            break;
        case 0xE3: // TIA
            PceWrite(uint16_t(destination + alternate), PceRead(source++));
            alternate ^= 1;
            break;
        default: // 0xF3 TAI
            PceWrite(destination++, PceRead(uint16_t(source + alternate)));
            alternate ^= 1;
            break;
        }
    }
}

// T mode (after SET): ORA, AND, EOR and ADC work on the zero-page byte at X instead of A.
inline uint8_t& Accumulator(bool t) {
    return t ? M.ZeroPage[M.X] : M.A;
}

} // namespace

void PceCpuReset() {
    M.A = M.X = M.Y = 0;
    M.P = PceFlagI;
    M.S = 0xFF;
    M.PC = uint16_t(BlockByte(PceVectorReset) | BlockByte(PceVectorReset + 1) << 8);
    M.PendingIrq = 0;
    M.ResumePending = 0;
    M.ResumeCycles = 0;
    M.CyclesLeft = M.LineCycles;
}

void PceCpuInterrupt(uint16_t vector) {
    M.CyclesLeft -= 7;
    Push(uint8_t(M.PC >> 8));
    Push(uint8_t(M.PC));
    Push(M.P);
    M.P = uint8_t((M.P & ~(PceFlagD | PceFlagT)) | PceFlagI);
    M.PC = uint16_t(BlockByte(vector) | BlockByte(uint16_t(vector + 1)) << 8);
}

void PceCpuStep() {
    const uint8_t op = Fetch();
    M.CyclesLeft -= PceCycleTable[op];
    // Every instruction but SET ends with T clear; the T-mode ones look at it first.
    const bool t = M.P & PceFlagT;
    M.P &= uint8_t(~PceFlagT);
    if (t) {
        // T-mode ORA, AND, EOR and ADC take three cycles more.
        const uint8_t col = op & 0x0F;
        if (op < 0x80 && (col == 0x01 || col == 0x05 || col == 0x09 || col == 0x0D || (op & 0x1F) == 0x12))
            M.CyclesLeft -= 3;
    }
    uint8_t& acc = Accumulator(t);

    switch (op) {
        // ---- ORA AND EOR ADC (T mode aware)
#define PCE_LOGIC(base, EXPR)                                                                                \
    case base + 0x01:                                                                                        \
        acc = EXPR(acc, PceRead(AddrIndX()));                                                                \
        SetNz(acc);                                                                                          \
        break;                                                                                               \
    case base + 0x05:                                                                                        \
        acc = EXPR(acc, Zp(ZpAddr()));                                                                       \
        SetNz(acc);                                                                                          \
        break;                                                                                               \
    case base + 0x09:                                                                                        \
        acc = EXPR(acc, Fetch());                                                                            \
        SetNz(acc);                                                                                          \
        break;                                                                                               \
    case base + 0x0D:                                                                                        \
        acc = EXPR(acc, PceRead(AddrAbs()));                                                                 \
        SetNz(acc);                                                                                          \
        break;                                                                                               \
    case base + 0x11:                                                                                        \
        acc = EXPR(acc, PceRead(AddrIndY()));                                                                \
        SetNz(acc);                                                                                          \
        break;                                                                                               \
    case base + 0x12:                                                                                        \
        acc = EXPR(acc, PceRead(AddrInd()));                                                                 \
        SetNz(acc);                                                                                          \
        break;                                                                                               \
    case base + 0x15:                                                                                        \
        acc = EXPR(acc, Zp(ZpAddrX()));                                                                      \
        SetNz(acc);                                                                                          \
        break;                                                                                               \
    case base + 0x19:                                                                                        \
        acc = EXPR(acc, PceRead(AddrAbsY()));                                                                \
        SetNz(acc);                                                                                          \
        break;                                                                                               \
    case base + 0x1D:                                                                                        \
        acc = EXPR(acc, PceRead(AddrAbsX()));                                                                \
        SetNz(acc);                                                                                          \
        break;
#define PCE_OR(a, m) uint8_t((a) | (m))
#define PCE_AND(a, m) uint8_t((a) & (m))
#define PCE_EOR(a, m) uint8_t((a) ^ (m))
        PCE_LOGIC(0x00, PCE_OR)
        PCE_LOGIC(0x20, PCE_AND)
        PCE_LOGIC(0x40, PCE_EOR)
#undef PCE_OR
#undef PCE_AND
#undef PCE_EOR
#undef PCE_LOGIC
#define PCE_ARITH(base, FN, REG)                                                                             \
    case base + 0x01: REG = FN(REG, PceRead(AddrIndX())); break;                                             \
    case base + 0x05: REG = FN(REG, Zp(ZpAddr())); break;                                                    \
    case base + 0x09: REG = FN(REG, Fetch()); break;                                                         \
    case base + 0x0D: REG = FN(REG, PceRead(AddrAbs())); break;                                              \
    case base + 0x11: REG = FN(REG, PceRead(AddrIndY())); break;                                             \
    case base + 0x12: REG = FN(REG, PceRead(AddrInd())); break;                                              \
    case base + 0x15: REG = FN(REG, Zp(ZpAddrX())); break;                                                   \
    case base + 0x19: REG = FN(REG, PceRead(AddrAbsY())); break;                                             \
    case base + 0x1D: REG = FN(REG, PceRead(AddrAbsX())); break;
        PCE_ARITH(0x60, Add, acc)
        PCE_ARITH(0xE0, Subtract, M.A)
#undef PCE_ARITH

    // ---- CMP
    case 0xC1: Compare(M.A, PceRead(AddrIndX())); break;
    case 0xC5: Compare(M.A, Zp(ZpAddr())); break;
    case 0xC9: Compare(M.A, Fetch()); break;
    case 0xCD: Compare(M.A, PceRead(AddrAbs())); break;
    case 0xD1: Compare(M.A, PceRead(AddrIndY())); break;
    case 0xD2: Compare(M.A, PceRead(AddrInd())); break;
    case 0xD5: Compare(M.A, Zp(ZpAddrX())); break;
    case 0xD9: Compare(M.A, PceRead(AddrAbsY())); break;
    case 0xDD: Compare(M.A, PceRead(AddrAbsX())); break;
    case 0xE0: Compare(M.X, Fetch()); break;
    case 0xE4: Compare(M.X, Zp(ZpAddr())); break;
    case 0xEC: Compare(M.X, PceRead(AddrAbs())); break;
    case 0xC0: Compare(M.Y, Fetch()); break;
    case 0xC4: Compare(M.Y, Zp(ZpAddr())); break;
    case 0xCC: Compare(M.Y, PceRead(AddrAbs())); break;

    // ---- loads
    case 0xA1: SetNz(M.A = PceRead(AddrIndX())); break;
    case 0xA5: SetNz(M.A = Zp(ZpAddr())); break;
    case 0xA9: SetNz(M.A = Fetch()); break;
    case 0xAD: SetNz(M.A = PceRead(AddrAbs())); break;
    case 0xB1: SetNz(M.A = PceRead(AddrIndY())); break;
    case 0xB2: SetNz(M.A = PceRead(AddrInd())); break;
    case 0xB5: SetNz(M.A = Zp(ZpAddrX())); break;
    case 0xB9: SetNz(M.A = PceRead(AddrAbsY())); break;
    case 0xBD: SetNz(M.A = PceRead(AddrAbsX())); break;
    case 0xA2: SetNz(M.X = Fetch()); break;
    case 0xA6: SetNz(M.X = Zp(ZpAddr())); break;
    case 0xAE: SetNz(M.X = PceRead(AddrAbs())); break;
    case 0xB6: SetNz(M.X = Zp(ZpAddrY())); break;
    case 0xBE: SetNz(M.X = PceRead(AddrAbsY())); break;
    case 0xA0: SetNz(M.Y = Fetch()); break;
    case 0xA4: SetNz(M.Y = Zp(ZpAddr())); break;
    case 0xAC: SetNz(M.Y = PceRead(AddrAbs())); break;
    case 0xB4: SetNz(M.Y = Zp(ZpAddrX())); break;
    case 0xBC: SetNz(M.Y = PceRead(AddrAbsX())); break;

    // ---- stores
    case 0x81: PceWrite(AddrIndX(), M.A); break;
    case 0x85: Zp(ZpAddr()) = M.A; break;
    case 0x8D: PceWrite(AddrAbs(), M.A); break;
    case 0x91: PceWrite(AddrIndY(), M.A); break;
    case 0x92: PceWrite(AddrInd(), M.A); break;
    case 0x95: Zp(ZpAddrX()) = M.A; break;
    case 0x99: PceWrite(AddrAbsY(), M.A); break;
    case 0x9D: PceWrite(AddrAbsX(), M.A); break;
    case 0x86: Zp(ZpAddr()) = M.X; break;
    case 0x8E: PceWrite(AddrAbs(), M.X); break;
    case 0x96: Zp(ZpAddrY()) = M.X; break;
    case 0x84: Zp(ZpAddr()) = M.Y; break;
    case 0x8C: PceWrite(AddrAbs(), M.Y); break;
    case 0x94: Zp(ZpAddrX()) = M.Y; break;
    case 0x64: Zp(ZpAddr()) = 0; break;
    case 0x74: Zp(ZpAddrX()) = 0; break;
    case 0x9C: PceWrite(AddrAbs(), 0); break;
    case 0x9E: PceWrite(AddrAbsX(), 0); break;

    // ---- transfers and exchanges
    case 0xAA: SetNz(M.X = M.A); break;
    case 0xA8: SetNz(M.Y = M.A); break;
    case 0x8A: SetNz(M.A = M.X); break;
    case 0x98: SetNz(M.A = M.Y); break;
    case 0xBA: SetNz(M.X = M.S); break;
    case 0x9A: M.S = M.X; break;
    case 0x02: {
        const uint8_t v = M.X;
        M.X = M.Y;
        M.Y = v;
        break;
    }
    case 0x22: {
        const uint8_t v = M.A;
        M.A = M.X;
        M.X = v;
        break;
    }
    case 0x42: {
        const uint8_t v = M.A;
        M.A = M.Y;
        M.Y = v;
        break;
    }
    case 0x62: M.A = 0; break;
    case 0x82: M.X = 0; break;
    case 0xC2:
        M.Y = 0;
        break;

        // ---- shifts, rotates, increments
#define PCE_RMW(zpOp, zpxOp, absOp, absxOp, FN)                                                              \
    case zpOp: {                                                                                             \
        uint8_t& m = Zp(ZpAddr());                                                                           \
        m = FN(m);                                                                                           \
        break;                                                                                               \
    }                                                                                                        \
    case zpxOp: {                                                                                            \
        uint8_t& m = Zp(ZpAddrX());                                                                          \
        m = FN(m);                                                                                           \
        break;                                                                                               \
    }                                                                                                        \
    case absOp: {                                                                                            \
        const uint16_t a = AddrAbs();                                                                        \
        PceWrite(a, FN(PceRead(a)));                                                                         \
        break;                                                                                               \
    }                                                                                                        \
    case absxOp: {                                                                                           \
        const uint16_t a = AddrAbsX();                                                                       \
        PceWrite(a, FN(PceRead(a)));                                                                         \
        break;                                                                                               \
    }
        PCE_RMW(0x06, 0x16, 0x0E, 0x1E, Asl)
        PCE_RMW(0x26, 0x36, 0x2E, 0x3E, Rol)
        PCE_RMW(0x46, 0x56, 0x4E, 0x5E, Lsr)
        PCE_RMW(0x66, 0x76, 0x6E, 0x7E, Ror)
        PCE_RMW(0xE6, 0xF6, 0xEE, 0xFE, Inc)
        PCE_RMW(0xC6, 0xD6, 0xCE, 0xDE, Dec)
#undef PCE_RMW
    case 0x0A: M.A = Asl(M.A); break;
    case 0x2A: M.A = Rol(M.A); break;
    case 0x4A: M.A = Lsr(M.A); break;
    case 0x6A: M.A = Ror(M.A); break;
    case 0x1A: M.A = Inc(M.A); break;
    case 0x3A: M.A = Dec(M.A); break;
    case 0xE8: M.X = Inc(M.X); break;
    case 0xCA: M.X = Dec(M.X); break;
    case 0xC8: M.Y = Inc(M.Y); break;
    case 0x88: M.Y = Dec(M.Y); break;

    // ---- bit tests
    case 0x24: Bit(Zp(ZpAddr())); break;
    case 0x2C: Bit(PceRead(AddrAbs())); break;
    case 0x34: Bit(Zp(ZpAddrX())); break;
    case 0x3C: Bit(PceRead(AddrAbsX())); break;
    case 0x89: {
        const uint8_t m = Fetch();
        M.P = uint8_t((M.P & ~(PceFlagN | PceFlagV | PceFlagZ)) | (m & 0xC0) | ((M.A & m) ? 0 : PceFlagZ));
        break;
    }
    case 0x04: {
        uint8_t& m = Zp(ZpAddr());
        m = Tsb(m);
        break;
    }
    case 0x0C: {
        const uint16_t a = AddrAbs();
        PceWrite(a, Tsb(PceRead(a)));
        break;
    }
    case 0x14: {
        uint8_t& m = Zp(ZpAddr());
        m = Trb(m);
        break;
    }
    case 0x1C: {
        const uint16_t a = AddrAbs();
        PceWrite(a, Trb(PceRead(a)));
        break;
    }
    case 0x83: {
        const uint8_t imm = Fetch();
        Tst(imm, Zp(ZpAddr()));
        break;
    }
    case 0xA3: {
        const uint8_t imm = Fetch();
        Tst(imm, Zp(ZpAddrX()));
        break;
    }
    case 0x93: {
        const uint8_t imm = Fetch();
        Tst(imm, PceRead(AddrAbs()));
        break;
    }
    case 0xB3: {
        const uint8_t imm = Fetch();
        Tst(imm, PceRead(AddrAbsX()));
        break;
    }

    // RMBn, SMBn, BBRn, BBSn
    case 0x07:
    case 0x17:
    case 0x27:
    case 0x37:
    case 0x47:
    case 0x57:
    case 0x67:
    case 0x77: Zp(ZpAddr()) &= uint8_t(~(1 << (op >> 4))); break;
    case 0x87:
    case 0x97:
    case 0xA7:
    case 0xB7:
    case 0xC7:
    case 0xD7:
    case 0xE7:
    case 0xF7: Zp(ZpAddr()) |= uint8_t(1 << ((op >> 4) & 7)); break;
    case 0x0F:
    case 0x1F:
    case 0x2F:
    case 0x3F:
    case 0x4F:
    case 0x5F:
    case 0x6F:
    case 0x7F: {
        const uint8_t m = Zp(ZpAddr());
        Branch(!(m & (1 << (op >> 4))));
        break;
    }
    case 0x8F:
    case 0x9F:
    case 0xAF:
    case 0xBF:
    case 0xCF:
    case 0xDF:
    case 0xEF:
    case 0xFF: {
        const uint8_t m = Zp(ZpAddr());
        Branch(m & (1 << ((op >> 4) & 7)));
        break;
    }

    // ---- branches
    case 0x10: Branch(!(M.P & PceFlagN)); break;
    case 0x30: Branch(M.P & PceFlagN); break;
    case 0x50: Branch(!(M.P & PceFlagV)); break;
    case 0x70: Branch(M.P & PceFlagV); break;
    case 0x90: Branch(!(M.P & PceFlagC)); break;
    case 0xB0: Branch(M.P & PceFlagC); break;
    case 0xD0: Branch(!(M.P & PceFlagZ)); break;
    case 0xF0: Branch(M.P & PceFlagZ); break;
    case 0x80: {
        const int8_t offset = int8_t(Fetch());
        M.PC = uint16_t(M.PC + offset);
        break;
    }

    // ---- jumps, calls, returns
    case 0x4C: M.PC = FetchWord(); break;
    case 0x6C: {
        const uint16_t p = FetchWord();
        M.PC = uint16_t(BlockByte(p) | BlockByte(uint16_t(p + 1)) << 8);
        break;
    }
    case 0x7C: {
        const uint16_t p = uint16_t(FetchWord() + M.X);
        M.PC = uint16_t(BlockByte(p) | BlockByte(uint16_t(p + 1)) << 8);
        break;
    }
    case 0x20: {
        const uint8_t low = Fetch();
        Push(uint8_t(M.PC >> 8)); // PC is on the high byte of the target: return address - 1
        Push(uint8_t(M.PC));
        M.PC = uint16_t(low | BlockByte(M.PC) << 8);
        break;
    }
    case 0x44: { // BSR: pushes the address of its offset byte
        Push(uint8_t(M.PC >> 8));
        Push(uint8_t(M.PC));
        const int8_t offset = int8_t(Fetch());
        M.PC = uint16_t(M.PC + offset);
        break;
    }
    case 0x60: {
        const uint8_t low = Pull();
        M.PC = uint16_t((low | Pull() << 8) + 1);
        break;
    }
    case 0x40: {
        const uint8_t oldP = uint8_t(M.P | (t ? PceFlagT : 0));
        M.P = Pull();
        const uint8_t low = Pull();
        M.PC = uint16_t(low | Pull() << 8);
        EarlyInterruptCheck(oldP);
        break;
    }
    case 0x00:
        M.PC++;
        Push(uint8_t(M.PC >> 8));
        Push(uint8_t(M.PC));
        Push(uint8_t(M.P | PceFlagB));
        M.P = uint8_t((M.P & ~PceFlagD) | PceFlagI);
        M.PC = uint16_t(BlockByte(PceVectorBrk) | BlockByte(PceVectorBrk + 1) << 8);
        break;

    // ---- stack
    case 0x48: Push(M.A); break;
    case 0xDA: Push(M.X); break;
    case 0x5A: Push(M.Y); break;
    case 0x08: Push(uint8_t(M.P | PceFlagB)); break; // T is already clear
    case 0x68: SetNz(M.A = Pull()); break;
    case 0xFA: SetNz(M.X = Pull()); break;
    case 0x7A: SetNz(M.Y = Pull()); break;
    case 0x28: {
        const uint8_t oldP = M.P;
        M.P = Pull();
        EarlyInterruptCheck(oldP);
        break;
    }

    // ---- flags
    case 0x18: M.P &= uint8_t(~PceFlagC); break;
    case 0x38: M.P |= PceFlagC; break;
    case 0x58: {
        const uint8_t oldP = M.P;
        M.P &= uint8_t(~PceFlagI);
        EarlyInterruptCheck(oldP);
        break;
    }
    case 0x78: M.P |= PceFlagI; break;
    case 0xB8: M.P &= uint8_t(~PceFlagV); break;
    case 0xD8: M.P &= uint8_t(~PceFlagD); break;
    case 0xF8: M.P |= PceFlagD; break;
    case 0xF4:
        M.P |= PceFlagT;
        break; // SET: the next instruction runs in T mode

    // ---- HuC6280 additions
    case 0x03: PceWriteIo(0, Fetch()); break; // ST0
    case 0x13: PceWriteIo(2, Fetch()); break; // ST1
    case 0x23: PceWriteIo(3, Fetch()); break; // ST2
    case 0x43: { // TMA: the named registers ORed together (one bit names one register)
        const uint8_t imm = Fetch();
        if (imm) {
            uint8_t v = 0;
            for (int i = 0; i < 8; ++i)
                if (imm & (1 << i)) v |= M.Mpr[i];
            M.A = v;
        }
        break;
    }
    case 0x53: { // TAM
        const uint8_t imm = Fetch();
        for (int i = 0; i < 8; ++i)
            if (imm & (1 << i)) {
                M.Mpr[i] = M.A;
                PceMapPage(i, M.A);
            }
        break;
    }
    case 0x73:
    case 0xC3:
    case 0xD3:
    case 0xE3:
    case 0xF3: BlockTransfer(op); break;
    case 0x54:
    case 0xD4: break; // CSL, CSH: the line budget is fixed
    case 0xEA: break; // NOP

    default: break; // the undefined opcodes: no operation
    }
}

void PceCpuRun() {
    while (M.CyclesLeft >= 1) PceCpuStep();
}

// The HuC6280: the 65C02 instruction set with the HuC6280's additions (SET and T mode, block
// transfers, TAM/TMA, ST0-ST2, the exchange and clear instructions), decimal arithmetic, the
// zero page and stack in RAM block F8, and a fixed base cost per opcode charged at fetch.
//
// The dispatch is one switch over the opcode, run in a loop for a whole slice of the line. The
// registers, PC and the cycle budget are copied into a local record that the compiler keeps in
// host registers while the slice runs; PceMachine holds them between slices, when the line
// step, the interrupt logic or a test looks at them. Every handler is inlined into the loop,
// and anything that leaves it (the I/O page, the HuCard mapper, block transfers) gets the
// budget stored back first, since the sound chip reads the time within the line.
#include <cstddef>
#include <cstdint>

#include "pcengine/pce_internal.h"

// Forces a handler into the dispatch loop, so its registers never go through memory.
#define PCE_HANDLER [[gnu::always_inline]] inline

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

// The registers while a slice runs: a local copy the compiler keeps in host registers. PC is
// held as a host pointer into the block of its page, so a fetch is one load; an instruction
// starts only where all its bytes (seven at most) lie in the block, and one that runs over the
// end of its page is fetched from a copy of its bytes.
struct Regs {
    const uint8_t* Ip;    // the next code byte
    const uint8_t* Limit; // the last place an instruction may start
    const uint8_t* Start; // the code byte of PC Base
    uint16_t Base;
    uint8_t A, X, Y, S, P;
    int32_t Cycles;
    uint8_t* Zp; // zero page (256 bytes) then the stack: the first 512 bytes of RAM block F8
};

// The bytes of an instruction that runs over the end of its page, read as the pages show them.
uint8_t Straddle[8];

PCE_HANDLER void SetNz(Regs& r, uint8_t v) {
    r.P = uint8_t((r.P & ~(PceFlagN | PceFlagZ)) | PceNzTable.Bits[v]);
}

inline uint8_t BlockByte(uint16_t a) {
    return M.PageTable[a >> 13][a & 0x1FFF];
}

PCE_HANDLER uint16_t Pc(const Regs& r) {
    return uint16_t(r.Base + (r.Ip - r.Start));
}
// Points the fetch at pc in the block its page shows now.
PCE_HANDLER void Jump(Regs& r, uint16_t pc) {
    const uint8_t* block = M.PageTable[pc >> 13];
    r.Start = block;
    r.Base = pc & 0xE000;
    r.Ip = block + (pc & 0x1FFF);
    r.Limit = block + (PceBankSize - 7);
}
// Before an instruction: if it may run over the end of the block, fetch it from Straddle.
[[gnu::noinline]] void FillStraddle(uint16_t pc) {
    for (int i = 0; i < 7; ++i) Straddle[i] = BlockByte(uint16_t(pc + i));
}
PCE_HANDLER void CheckFetch(Regs& r) {
    if (r.Ip <= r.Limit) [[likely]]
        return;
    const uint16_t pc = Pc(r);
    Jump(r, pc);
    if (r.Ip <= r.Limit) return;
    FillStraddle(pc);
    r.Start = r.Ip = r.Limit = Straddle;
    r.Base = pc;
}
// A relative branch: PC + offset, staying in the block when it can.
PCE_HANDLER void JumpRelative(Regs& r, int offset) {
    const ptrdiff_t to = (r.Ip - r.Start) + offset;
    if (to >= 0 && to <= r.Limit - r.Start)
        r.Ip = r.Start + to;
    else
        Jump(r, uint16_t(r.Base + to));
}

// Opcode and operand bytes come straight from the page's block, never through the I/O dispatch.
PCE_HANDLER uint8_t Fetch(Regs& r) {
    return *r.Ip++;
}
PCE_HANDLER uint16_t FetchWord(Regs& r) {
    const uint16_t v = uint16_t(r.Ip[0] | r.Ip[1] << 8);
    r.Ip += 2;
    return v;
}
inline uint16_t BlockWord(uint16_t a) {
    return uint16_t(BlockByte(a) | BlockByte(uint16_t(a + 1)) << 8);
}

// The I/O page and the HuCard mapper leave the loop with the budget stored back.
[[gnu::noinline]] uint8_t ReadIo(uint16_t address, int32_t cycles) {
    M.CyclesLeft = cycles;
    return PceReadIo(address & 0x1FFF);
}
[[gnu::noinline]] void WriteSlow(uint16_t address, uint8_t value, int32_t cycles) {
    M.CyclesLeft = cycles;
    PceWrite(address, value);
}
[[gnu::noinline]] void WriteIo(uint16_t address, uint8_t value, int32_t cycles) {
    M.CyclesLeft = cycles;
    PceWriteIo(address, value);
}

// PceRead and PceWrite with the budget at hand for the rare ways out.
PCE_HANDLER uint8_t Read(const Regs& r, uint16_t address) {
    const uint8_t* block = M.PageTable[address >> 13];
    if (block == M.IoBlock) [[unlikely]]
        return ReadIo(address, r.Cycles);
    return block[address & 0x1FFF];
}
PCE_HANDLER void Write(const Regs& r, uint16_t address, uint8_t value) {
    uint8_t* block = M.WritePageTable[address >> 13];
    if (block == M.IoBlock || (address & 0x1FFC) == 0x1FF0) [[unlikely]]
        WriteSlow(address, value, r.Cycles);
    else
        block[address & 0x1FFF] = value;
}

// A pointer at zero-page offset FF takes its high byte from the first stack byte.
PCE_HANDLER uint16_t ZpWord(const Regs& r, uint8_t offset) {
    return uint16_t(r.Zp[offset] | r.Zp[offset + 1] << 8);
}
PCE_HANDLER void Push(Regs& r, uint8_t v) {
    r.Zp[0x100 + r.S--] = v;
}
PCE_HANDLER uint8_t Pull(Regs& r) {
    return r.Zp[0x100 + ++r.S];
}

// Effective addresses.
PCE_HANDLER uint16_t AddrAbsX(Regs& r) {
    return uint16_t(FetchWord(r) + r.X);
}
PCE_HANDLER uint16_t AddrAbsY(Regs& r) {
    return uint16_t(FetchWord(r) + r.Y);
}
PCE_HANDLER uint16_t AddrIndX(Regs& r) {
    return ZpWord(r, uint8_t(Fetch(r) + r.X));
}
PCE_HANDLER uint16_t AddrIndY(Regs& r) {
    return uint16_t(ZpWord(r, Fetch(r)) + r.Y);
}
PCE_HANDLER uint16_t AddrInd(Regs& r) {
    return ZpWord(r, Fetch(r));
}
PCE_HANDLER uint8_t& ZpAt(Regs& r) {
    return r.Zp[Fetch(r)];
}
PCE_HANDLER uint8_t& ZpAtX(Regs& r) {
    return r.Zp[uint8_t(Fetch(r) + r.X)];
}
PCE_HANDLER uint8_t& ZpAtY(Regs& r) {
    return r.Zp[uint8_t(Fetch(r) + r.Y)];
}

// Arithmetic. Decimal mode costs one cycle more and leaves V alone.
PCE_HANDLER uint8_t Add(Regs& r, uint8_t a, uint8_t m) {
    const int c = r.P & PceFlagC;
    if (r.P & PceFlagD) [[unlikely]] {
        r.Cycles -= 1;
        int low = (a & 15) + (m & 15) + c;
        int high = (a >> 4) + (m >> 4);
        if (low > 9) {
            low += 6;
            high += 1;
        }
        if (high > 9) high += 6;
        const uint8_t v = uint8_t((high << 4) | (low & 15));
        r.P = uint8_t((r.P & ~PceFlagC) | (high > 15 ? PceFlagC : 0));
        SetNz(r, v);
        return v;
    }
    const int t = a + m + c;
    const uint8_t v = uint8_t(t);
    const uint8_t overflow = (~(a ^ m) & (a ^ v) & 0x80) ? PceFlagV : 0;
    r.P = uint8_t((r.P & ~(PceFlagC | PceFlagV | PceFlagN | PceFlagZ)) | (t >> 8) | overflow |
                  PceNzTable.Bits[v]);
    return v;
}

PCE_HANDLER uint8_t Subtract(Regs& r, uint8_t a, uint8_t m) {
    const int c = r.P & PceFlagC;
    if (r.P & PceFlagD) [[unlikely]] {
        r.Cycles -= 1;
        int low = (a & 15) - (m & 15) - (1 - c);
        const int borrow = (low & 0x10) ? 1 : 0;
        if (low & 0x10) low -= 6;
        int high = (a >> 4) - (m >> 4) - borrow;
        // The carry is the borrow of the high digit before its correction: a correction of
        // a digit that is not decimal can carry it out of bit 4 again.
        const uint8_t carry = (high & 0x10) ? 0 : PceFlagC;
        if (high & 0x10) high -= 6;
        const uint8_t v = uint8_t(((high & 15) << 4) | (low & 15));
        r.P = uint8_t((r.P & ~PceFlagC) | carry);
        SetNz(r, v);
        return v;
    }
    const int t = a - m - (1 - c);
    const uint8_t v = uint8_t(t);
    const uint8_t overflow = ((a ^ m) & (a ^ v) & 0x80) ? PceFlagV : 0;
    r.P = uint8_t((r.P & ~(PceFlagC | PceFlagV | PceFlagN | PceFlagZ)) | (t >= 0 ? PceFlagC : 0) | overflow |
                  PceNzTable.Bits[v]);
    return v;
}

PCE_HANDLER void Compare(Regs& r, uint8_t reg, uint8_t m) {
    const int t = reg - m;
    r.P = uint8_t((r.P & ~(PceFlagC | PceFlagN | PceFlagZ)) | (t >= 0 ? PceFlagC : 0) |
                  PceNzTable.Bits[uint8_t(t)]);
}

// BIT and TST: Z from the mask AND M; N and V from M.
PCE_HANDLER void Bit(Regs& r, uint8_t mask, uint8_t m) {
    r.P = uint8_t((r.P & ~(PceFlagN | PceFlagV | PceFlagZ)) | (m & 0xC0) | ((mask & m) ? 0 : PceFlagZ));
}
// TSB and TRB: N and V from the old byte, Z from the stored one.
PCE_HANDLER uint8_t Tsb(Regs& r, uint8_t m) {
    const uint8_t v = uint8_t(m | r.A);
    r.P = uint8_t((r.P & ~(PceFlagN | PceFlagV | PceFlagZ)) | (m & 0xC0) | (v ? 0 : PceFlagZ));
    return v;
}
PCE_HANDLER uint8_t Trb(Regs& r, uint8_t m) {
    const uint8_t v = uint8_t(m & ~r.A);
    r.P = uint8_t((r.P & ~(PceFlagN | PceFlagV | PceFlagZ)) | (m & 0xC0) | (v ? 0 : PceFlagZ));
    return v;
}

PCE_HANDLER uint8_t Asl(Regs& r, uint8_t v) {
    r.P = uint8_t((r.P & ~PceFlagC) | (v >> 7));
    v = uint8_t(v << 1);
    SetNz(r, v);
    return v;
}
PCE_HANDLER uint8_t Lsr(Regs& r, uint8_t v) {
    r.P = uint8_t((r.P & ~PceFlagC) | (v & 1));
    v >>= 1;
    SetNz(r, v);
    return v;
}
PCE_HANDLER uint8_t Rol(Regs& r, uint8_t v) {
    const uint8_t c = r.P & PceFlagC;
    r.P = uint8_t((r.P & ~PceFlagC) | (v >> 7));
    v = uint8_t(v << 1 | c);
    SetNz(r, v);
    return v;
}
PCE_HANDLER uint8_t Ror(Regs& r, uint8_t v) {
    const uint8_t c = r.P & PceFlagC;
    r.P = uint8_t((r.P & ~PceFlagC) | (v & 1));
    v = uint8_t(v >> 1 | c << 7);
    SetNz(r, v);
    return v;
}
PCE_HANDLER uint8_t Inc(Regs& r, uint8_t v) {
    SetNz(r, ++v);
    return v;
}
PCE_HANDLER uint8_t Dec(Regs& r, uint8_t v) {
    SetNz(r, --v);
    return v;
}

// A program waiting for an interrupt spins in a short loop that only reads memory and
// branches back (LDA flag / BEQ back, BBR0 flag, self). Nothing changes inside a slice but the
// budget, so once one turn of such a loop has left every register as it was, every further
// turn would too, and the whole turns left in the slice are charged at once.
struct IdleLoopWatch {
    uint16_t BranchEnd; // PC after the branch of the reading-only loop last seen
    uint8_t Valid;      // cleared at the start of every slice
    uint32_t Registers; // A, X, Y, P at its last turn
    int32_t Cycles;     // the budget at its last turn
    int32_t Cost;       // the cycles of one turn of the code there at its last turn
};
IdleLoopWatch Watch;

inline uint32_t PackRegisters(const Regs& r) {
    return uint32_t(r.A | r.X << 8 | r.Y << 16 | r.P << 24);
}

// The cycles of one turn of the loop from `target` to the branch ending at `end`, or 0 when an
// instruction in it could change anything: only loads, compares and bit tests of immediates,
// the zero page and memory outside the I/O page, AND #imm and NOP, then the one branch.
int32_t PureLoopCost(uint16_t target, uint16_t end) {
    int32_t cost = 0;
    uint16_t pc = target;
    while (uint16_t(end - pc) <= 16) {
        const uint8_t op = BlockByte(pc);
        cost += PceCycleTable[op];
        int length;
        switch (op) {
        case 0xEA: length = 1; break;
        case 0xA5:
        case 0xA6:
        case 0xA4:
        case 0xC5:
        case 0xE4:
        case 0xC4:
        case 0x24: // zero page
        case 0xC9:
        case 0xE0:
        case 0xC0:
        case 0x89:
        case 0x29: length = 2; break; // immediate
        case 0x83: length = 3; break; // TST #, zp
        case 0xAD:
        case 0xAE:
        case 0xAC:
        case 0xCD:
        case 0xEC:
        case 0xCC:
        case 0x2C:   // absolute
        case 0x93: { // TST #, abs
            const uint16_t address = BlockWord(uint16_t(pc + (op == 0x93 ? 2 : 1)));
            if (M.PageTable[address >> 13] == M.IoBlock) return 0;
            length = op == 0x93 ? 4 : 3;
            break;
        }
        default:
            // The closing branch: conditional, BRA, BBR or BBS.
            if ((op & 0x1F) == 0x10 || op == 0x80)
                length = 2;
            else if ((op & 0x0F) == 0x0F)
                length = 3;
            else
                return 0;
            // A conditional branch costs two more when taken; BRA is taken at its table cost.
            return uint16_t(pc + length) == end ? cost + (op == 0x80 ? 0 : 2) : 0;
        }
        pc = uint16_t(pc + length);
    }
    return 0;
}

// Branches whose loop was found to change something, by the PC after them and the block they
// lie in, so that busy loops are not looked at again on every turn. A stale entry only means a
// loop is not charged at once.
struct NotIdleEntry {
    const uint8_t* Block;
    uint16_t End;
};
NotIdleEntry NotIdle[256];

// After a taken backward branch ending at `end` that goes to `target`: the budget, with the
// whole turns of a loop that can no longer change anything charged at once. The loop's code is
// read again at every turn, so the turn since the last look is known to have run reading-only
// code: the code that was there when that turn began.
[[gnu::noinline]] int32_t IdleLoopCheck(uint16_t target, uint16_t end, uint32_t registers, int32_t cycles) {
    IdleLoopWatch& w = Watch;
    // One turn since the last look left the registers as they were: a fixed point.
    if (w.Valid && w.BranchEnd == end && w.Registers == registers && w.Cycles - cycles == w.Cost &&
        cycles > w.Cost)
        cycles -= (cycles - 1) / w.Cost * w.Cost;
    const int32_t cost = PureLoopCost(target, end);
    if (!cost) {
        w.Valid = 0;
        NotIdle[end & 0xFF] = {M.PageTable[uint16_t(end - 1) >> 13], end};
        return cycles;
    }
    w = {end, 1, registers, cycles, cost};
    return cycles;
}

PCE_HANDLER void Branch(Regs& r, bool taken) {
    const int8_t offset = int8_t(Fetch(r));
    if (taken) {
        r.Cycles -= 2;
        if (offset < 0 && offset >= -16) {
            const uint16_t end = Pc(r);
            const NotIdleEntry& e = NotIdle[end & 0xFF];
            if (e.End != end || e.Block != M.PageTable[uint16_t(end - 1) >> 13])
                r.Cycles = IdleLoopCheck(uint16_t(end + offset), end, PackRegisters(r), r.Cycles);
        }
        JumpRelative(r, offset);
    }
}

// RTI, CLI and PLP clearing I with a timer interrupt pending: end the slice now so the
// interrupt is taken before the next instruction, and resume the line afterwards.
PCE_HANDLER void EarlyInterruptCheck(Regs& r, uint8_t oldP) {
    if ((oldP & PceFlagI) && !(r.P & PceFlagI) && M.PendingIrq && !M.ResumePending) {
        M.ResumePending = 1;
        M.ResumeCycles = r.Cycles;
        r.Cycles = 0;
    }
}

// Block transfers: source, destination, length from the operands at PC; every byte through
// PceRead and PceWrite. Works on PceMachine's PC and budget.
[[gnu::noinline]] void BlockTransfer(uint8_t op) {
    const uint16_t at = M.PC;
    uint16_t source = BlockWord(at);
    uint16_t destination = BlockWord(uint16_t(at + 2));
    const uint16_t length = BlockWord(uint16_t(at + 4));
    M.PC = uint16_t(at + 6);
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

// The opcodes SET turns to the zero-page byte at X: ORA, AND, EOR and ADC in all their modes.
constexpr bool IsTModeOp(uint8_t op) {
    const uint8_t column = op & 0x0F;
    return op < 0x80 &&
           (column == 0x01 || column == 0x05 || column == 0x09 || column == 0x0D || (op & 0x1F) == 0x12);
}

// The operand of an ORA, AND, EOR or ADC by its mode (the low five bits of the opcode).
PCE_HANDLER uint8_t LogicOperand(Regs& r, uint8_t op) {
    switch (op & 0x1F) {
    case 0x01: return Read(r, AddrIndX(r));
    case 0x05: return ZpAt(r);
    case 0x09: return Fetch(r);
    case 0x0D: return Read(r, FetchWord(r));
    case 0x11: return Read(r, AddrIndY(r));
    case 0x12: return Read(r, AddrInd(r));
    case 0x15: return ZpAtX(r);
    case 0x19: return Read(r, AddrAbsY(r));
    default: return Read(r, AddrAbsX(r)); // 0x1D
    }
}

// T mode (after SET): ORA, AND, EOR and ADC work on the zero-page byte at X instead of A; they
// take three cycles more.
[[gnu::noinline]] Regs ExecTMode(uint8_t op, Regs r) {
    r.Cycles -= 3;
    const uint8_t m = LogicOperand(r, op);
    uint8_t& target = r.Zp[r.X];
    switch (op >> 5) {
    case 0: target = uint8_t(target | m); break;
    case 1: target = uint8_t(target & m); break;
    case 2: target = uint8_t(target ^ m); break;
    default: target = Add(r, target, m); return r;
    }
    SetNz(r, target);
    return r;
}

// One instruction after its fetch and base charge. True when the next instruction runs in T
// mode: after SET, or after PLP or RTI that loaded P with T set.
PCE_HANDLER bool Exec(unsigned op, Regs& r) {
    switch (op) {
        // ---- ORA AND EOR ADC SBC
#define PCE_GROUP(base, APPLY)                                                                               \
    case base + 0x01: APPLY(Read(r, AddrIndX(r))); break;                                                    \
    case base + 0x05: APPLY(ZpAt(r)); break;                                                                 \
    case base + 0x09: APPLY(Fetch(r)); break;                                                                \
    case base + 0x0D: APPLY(Read(r, FetchWord(r))); break;                                                   \
    case base + 0x11: APPLY(Read(r, AddrIndY(r))); break;                                                    \
    case base + 0x12: APPLY(Read(r, AddrInd(r))); break;                                                     \
    case base + 0x15: APPLY(ZpAtX(r)); break;                                                                \
    case base + 0x19: APPLY(Read(r, AddrAbsY(r))); break;                                                    \
    case base + 0x1D:                                                                                        \
        APPLY(Read(r, AddrAbsX(r)));                                                                         \
        break;
#define PCE_ORA(m) SetNz(r, r.A = uint8_t(r.A | (m)))
#define PCE_AND(m) SetNz(r, r.A = uint8_t(r.A & (m)))
#define PCE_EOR(m) SetNz(r, r.A = uint8_t(r.A ^ (m)))
#define PCE_ADC(m) r.A = Add(r, r.A, (m))
#define PCE_SBC(m) r.A = Subtract(r, r.A, (m))
#define PCE_CMP(m) Compare(r, r.A, (m))
#define PCE_LDA(m) SetNz(r, r.A = (m))
        PCE_GROUP(0x00, PCE_ORA)
        PCE_GROUP(0x20, PCE_AND)
        PCE_GROUP(0x40, PCE_EOR)
        PCE_GROUP(0x60, PCE_ADC)
        PCE_GROUP(0xA0, PCE_LDA)
        PCE_GROUP(0xC0, PCE_CMP)
        PCE_GROUP(0xE0, PCE_SBC)
#undef PCE_ORA
#undef PCE_AND
#undef PCE_EOR
#undef PCE_ADC
#undef PCE_SBC
#undef PCE_CMP
#undef PCE_LDA
#undef PCE_GROUP

    // ---- compares and loads of X and Y
    case 0xE0: Compare(r, r.X, Fetch(r)); break;
    case 0xE4: Compare(r, r.X, ZpAt(r)); break;
    case 0xEC: Compare(r, r.X, Read(r, FetchWord(r))); break;
    case 0xC0: Compare(r, r.Y, Fetch(r)); break;
    case 0xC4: Compare(r, r.Y, ZpAt(r)); break;
    case 0xCC: Compare(r, r.Y, Read(r, FetchWord(r))); break;
    case 0xA2: SetNz(r, r.X = Fetch(r)); break;
    case 0xA6: SetNz(r, r.X = ZpAt(r)); break;
    case 0xAE: SetNz(r, r.X = Read(r, FetchWord(r))); break;
    case 0xB6: SetNz(r, r.X = ZpAtY(r)); break;
    case 0xBE: SetNz(r, r.X = Read(r, AddrAbsY(r))); break;
    case 0xA0: SetNz(r, r.Y = Fetch(r)); break;
    case 0xA4: SetNz(r, r.Y = ZpAt(r)); break;
    case 0xAC: SetNz(r, r.Y = Read(r, FetchWord(r))); break;
    case 0xB4: SetNz(r, r.Y = ZpAtX(r)); break;
    case 0xBC: SetNz(r, r.Y = Read(r, AddrAbsX(r))); break;

    // ---- stores
    case 0x81: Write(r, AddrIndX(r), r.A); break;
    case 0x85: ZpAt(r) = r.A; break;
    case 0x8D: Write(r, FetchWord(r), r.A); break;
    case 0x91: Write(r, AddrIndY(r), r.A); break;
    case 0x92: Write(r, AddrInd(r), r.A); break;
    case 0x95: ZpAtX(r) = r.A; break;
    case 0x99: Write(r, AddrAbsY(r), r.A); break;
    case 0x9D: Write(r, AddrAbsX(r), r.A); break;
    case 0x86: ZpAt(r) = r.X; break;
    case 0x8E: Write(r, FetchWord(r), r.X); break;
    case 0x96: ZpAtY(r) = r.X; break;
    case 0x84: ZpAt(r) = r.Y; break;
    case 0x8C: Write(r, FetchWord(r), r.Y); break;
    case 0x94: ZpAtX(r) = r.Y; break;
    case 0x64: ZpAt(r) = 0; break;
    case 0x74: ZpAtX(r) = 0; break;
    case 0x9C: Write(r, FetchWord(r), 0); break;
    case 0x9E: Write(r, AddrAbsX(r), 0); break;

    // ---- transfers and exchanges
    case 0xAA: SetNz(r, r.X = r.A); break;
    case 0xA8: SetNz(r, r.Y = r.A); break;
    case 0x8A: SetNz(r, r.A = r.X); break;
    case 0x98: SetNz(r, r.A = r.Y); break;
    case 0xBA: SetNz(r, r.X = r.S); break;
    case 0x9A: r.S = r.X; break;
    case 0x02: {
        const uint8_t v = r.X;
        r.X = r.Y;
        r.Y = v;
        break;
    }
    case 0x22: {
        const uint8_t v = r.A;
        r.A = r.X;
        r.X = v;
        break;
    }
    case 0x42: {
        const uint8_t v = r.A;
        r.A = r.Y;
        r.Y = v;
        break;
    }
    case 0x62: r.A = 0; break;
    case 0x82: r.X = 0; break;
    case 0xC2:
        r.Y = 0;
        break;

        // ---- shifts, rotates, increments
#define PCE_RMW(zpOp, zpxOp, absOp, absxOp, FN)                                                              \
    case zpOp: {                                                                                             \
        uint8_t& m = ZpAt(r);                                                                                \
        m = FN(r, m);                                                                                        \
        break;                                                                                               \
    }                                                                                                        \
    case zpxOp: {                                                                                            \
        uint8_t& m = ZpAtX(r);                                                                               \
        m = FN(r, m);                                                                                        \
        break;                                                                                               \
    }                                                                                                        \
    case absOp: {                                                                                            \
        const uint16_t a = FetchWord(r);                                                                     \
        Write(r, a, FN(r, Read(r, a)));                                                                      \
        break;                                                                                               \
    }                                                                                                        \
    case absxOp: {                                                                                           \
        const uint16_t a = AddrAbsX(r);                                                                      \
        Write(r, a, FN(r, Read(r, a)));                                                                      \
        break;                                                                                               \
    }
        PCE_RMW(0x06, 0x16, 0x0E, 0x1E, Asl)
        PCE_RMW(0x26, 0x36, 0x2E, 0x3E, Rol)
        PCE_RMW(0x46, 0x56, 0x4E, 0x5E, Lsr)
        PCE_RMW(0x66, 0x76, 0x6E, 0x7E, Ror)
        PCE_RMW(0xE6, 0xF6, 0xEE, 0xFE, Inc)
        PCE_RMW(0xC6, 0xD6, 0xCE, 0xDE, Dec)
#undef PCE_RMW
    case 0x0A: r.A = Asl(r, r.A); break;
    case 0x2A: r.A = Rol(r, r.A); break;
    case 0x4A: r.A = Lsr(r, r.A); break;
    case 0x6A: r.A = Ror(r, r.A); break;
    case 0x1A: r.A = Inc(r, r.A); break;
    case 0x3A: r.A = Dec(r, r.A); break;
    case 0xE8: r.X = Inc(r, r.X); break;
    case 0xCA: r.X = Dec(r, r.X); break;
    case 0xC8: r.Y = Inc(r, r.Y); break;
    case 0x88: r.Y = Dec(r, r.Y); break;

    // ---- bit tests
    case 0x24: Bit(r, r.A, ZpAt(r)); break;
    case 0x2C: Bit(r, r.A, Read(r, FetchWord(r))); break;
    case 0x34: Bit(r, r.A, ZpAtX(r)); break;
    case 0x3C: Bit(r, r.A, Read(r, AddrAbsX(r))); break;
    case 0x89: Bit(r, r.A, Fetch(r)); break;
    case 0x04: {
        uint8_t& m = ZpAt(r);
        m = Tsb(r, m);
        break;
    }
    case 0x0C: {
        const uint16_t a = FetchWord(r);
        Write(r, a, Tsb(r, Read(r, a)));
        break;
    }
    case 0x14: {
        uint8_t& m = ZpAt(r);
        m = Trb(r, m);
        break;
    }
    case 0x1C: {
        const uint16_t a = FetchWord(r);
        Write(r, a, Trb(r, Read(r, a)));
        break;
    }
    case 0x83: {
        const uint8_t imm = Fetch(r);
        Bit(r, imm, ZpAt(r));
        break;
    }
    case 0xA3: {
        const uint8_t imm = Fetch(r);
        Bit(r, imm, ZpAtX(r));
        break;
    }
    case 0x93: {
        const uint8_t imm = Fetch(r);
        Bit(r, imm, Read(r, FetchWord(r)));
        break;
    }
    case 0xB3: {
        const uint8_t imm = Fetch(r);
        Bit(r, imm, Read(r, AddrAbsX(r)));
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
    case 0x77: ZpAt(r) &= uint8_t(~(1 << (op >> 4))); break;
    case 0x87:
    case 0x97:
    case 0xA7:
    case 0xB7:
    case 0xC7:
    case 0xD7:
    case 0xE7:
    case 0xF7: ZpAt(r) |= uint8_t(1 << ((op >> 4) & 7)); break;
    case 0x0F:
    case 0x1F:
    case 0x2F:
    case 0x3F:
    case 0x4F:
    case 0x5F:
    case 0x6F:
    case 0x7F: {
        const uint8_t m = ZpAt(r);
        Branch(r, !(m & (1 << (op >> 4))));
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
        const uint8_t m = ZpAt(r);
        Branch(r, m & (1 << ((op >> 4) & 7)));
        break;
    }

    // ---- branches
    case 0x10: Branch(r, !(r.P & PceFlagN)); break;
    case 0x30: Branch(r, r.P & PceFlagN); break;
    case 0x50: Branch(r, !(r.P & PceFlagV)); break;
    case 0x70: Branch(r, r.P & PceFlagV); break;
    case 0x90: Branch(r, !(r.P & PceFlagC)); break;
    case 0xB0: Branch(r, r.P & PceFlagC); break;
    case 0xD0: Branch(r, !(r.P & PceFlagZ)); break;
    case 0xF0: Branch(r, r.P & PceFlagZ); break;
    case 0x80: // BRA: taken at its table cost
        r.Cycles += 2;
        Branch(r, true);
        break;

    // ---- jumps, calls, returns
    case 0x4C: Jump(r, FetchWord(r)); break;
    case 0x6C: Jump(r, BlockWord(FetchWord(r))); break;
    case 0x7C: Jump(r, BlockWord(AddrAbsX(r))); break;
    case 0x20: {
        const uint8_t low = Fetch(r);
        const uint16_t pc = Pc(r); // on the high byte of the target: return address - 1
        Push(r, uint8_t(pc >> 8));
        Push(r, uint8_t(pc));
        Jump(r, uint16_t(low | *r.Ip << 8));
        break;
    }
    case 0x44: { // BSR: pushes the address of its offset byte
        const uint16_t pc = Pc(r);
        Push(r, uint8_t(pc >> 8));
        Push(r, uint8_t(pc));
        JumpRelative(r, int8_t(Fetch(r)));
        break;
    }
    case 0x60: {
        const uint8_t low = Pull(r);
        Jump(r, uint16_t((low | Pull(r) << 8) + 1));
        break;
    }
    case 0x40: {
        const uint8_t oldP = r.P;
        r.P = Pull(r);
        const uint8_t low = Pull(r);
        Jump(r, uint16_t(low | Pull(r) << 8));
        EarlyInterruptCheck(r, oldP);
        return r.P & PceFlagT;
    }
    case 0x00: {
        const uint16_t pc = uint16_t(Pc(r) + 1);
        Push(r, uint8_t(pc >> 8));
        Push(r, uint8_t(pc));
        Push(r, uint8_t(r.P | PceFlagB));
        r.P = uint8_t((r.P & ~PceFlagD) | PceFlagI);
        Jump(r, BlockWord(PceVectorBrk));
        break;
    }

    // ---- stack
    case 0x48: Push(r, r.A); break;
    case 0xDA: Push(r, r.X); break;
    case 0x5A: Push(r, r.Y); break;
    case 0x08: Push(r, uint8_t(r.P | PceFlagB)); break; // T is already clear
    case 0x68: SetNz(r, r.A = Pull(r)); break;
    case 0xFA: SetNz(r, r.X = Pull(r)); break;
    case 0x7A: SetNz(r, r.Y = Pull(r)); break;
    case 0x28: {
        const uint8_t oldP = r.P;
        r.P = Pull(r);
        EarlyInterruptCheck(r, oldP);
        return r.P & PceFlagT;
    }

    // ---- flags
    case 0x18: r.P &= uint8_t(~PceFlagC); break;
    case 0x38: r.P |= PceFlagC; break;
    case 0x58: {
        const uint8_t oldP = r.P;
        r.P &= uint8_t(~PceFlagI);
        EarlyInterruptCheck(r, oldP);
        break;
    }
    case 0x78: r.P |= PceFlagI; break;
    case 0xB8: r.P &= uint8_t(~PceFlagV); break;
    case 0xD8: r.P &= uint8_t(~PceFlagD); break;
    case 0xF8: r.P |= PceFlagD; break;
    case 0xF4: // SET
        r.P |= PceFlagT;
        return true;

    // ---- HuC6280 additions
    case 0x03: WriteIo(0, Fetch(r), r.Cycles); break; // ST0
    case 0x13: WriteIo(2, Fetch(r), r.Cycles); break; // ST1
    case 0x23: WriteIo(3, Fetch(r), r.Cycles); break; // ST2
    case 0x43: { // TMA: the named registers ORed together (one bit names one register)
        const uint8_t imm = Fetch(r);
        if (imm) {
            uint8_t v = 0;
            for (int i = 0; i < 8; ++i)
                if (imm & (1 << i)) v |= M.Mpr[i];
            r.A = v;
        }
        break;
    }
    case 0x53: { // TAM
        const uint8_t imm = Fetch(r);
        for (int i = 0; i < 8; ++i)
            if (imm & (1 << i)) {
                M.Mpr[i] = r.A;
                PceMapPage(i, r.A);
            }
        Jump(r, Pc(r)); // the code's own page may show another bank now
        break;
    }
    case 0x73:
    case 0xC3:
    case 0xD3:
    case 0xE3:
    case 0xF3:
        M.PC = Pc(r);
        M.CyclesLeft = r.Cycles;
        BlockTransfer(op);
        Jump(r, M.PC);
        r.Cycles = M.CyclesLeft;
        break;
    case 0x54:
    case 0xD4: break; // CSL, CSH: the line budget is fixed
    case 0xEA: break; // NOP

    default: break; // the undefined opcodes: no operation
    }
    return false;
}

// Runs instructions from PceMachine's registers while the budget lasts (exactly one with Once)
// and stores the registers back.
template <bool Once> void RunSlice() {
    Regs r;
    Jump(r, M.PC);
    r.A = M.A;
    r.X = M.X;
    r.Y = M.Y;
    r.S = M.S;
    r.P = M.P;
    r.Cycles = M.CyclesLeft;
    r.Zp = M.ZeroPage;
    Watch.Valid = 0; // between slices, lines, interrupts and tests may change anything
    unsigned op;
    if (!Once && r.Cycles < 1) goto done;
    // A slice may start with T set: right after SET, or at a PLP or RTI that set it.
    if (r.P & PceFlagT) [[unlikely]]
        goto tMode;
    for (;;) {
        CheckFetch(r);
        op = Fetch(r);
        r.Cycles -= PceCycleTable[op];
    dispatch:
        if (Exec(op, r)) [[unlikely]] {
            if (Once || r.Cycles < 1) break;
        tMode:
            // The instruction after SET: the ones SET changes take the zero-page byte at X,
            // the others run plainly; either way T ends clear.
            CheckFetch(r);
            op = Fetch(r);
            r.Cycles -= PceCycleTable[op];
            r.P &= uint8_t(~PceFlagT);
            if (!IsTModeOp(uint8_t(op))) goto dispatch;
            r = ExecTMode(uint8_t(op), r);
        }
        if (Once || r.Cycles < 1) break;
    }
done:
    M.PC = Pc(r);
    M.A = r.A;
    M.X = r.X;
    M.Y = r.Y;
    M.S = r.S;
    M.P = r.P;
    M.CyclesLeft = r.Cycles;
}

} // namespace

void PceCpuReset() {
    M.A = M.X = M.Y = 0;
    M.P = PceFlagI;
    M.S = 0xFF;
    M.PC = BlockWord(PceVectorReset);
    M.PendingIrq = 0;
    M.ResumePending = 0;
    M.ResumeCycles = 0;
    M.CyclesLeft = M.LineCycles;
    for (NotIdleEntry& e : NotIdle) e = {};
}

void PceCpuInterrupt(uint16_t vector) {
    M.CyclesLeft -= 7;
    M.ZeroPage[0x100 + M.S--] = uint8_t(M.PC >> 8);
    M.ZeroPage[0x100 + M.S--] = uint8_t(M.PC);
    M.ZeroPage[0x100 + M.S--] = M.P;
    M.P = uint8_t((M.P & ~(PceFlagD | PceFlagT)) | PceFlagI);
    M.PC = BlockWord(vector);
}

void PceCpuStep() {
    RunSlice<true>();
}

void PceCpuRun() {
    RunSlice<false>();
}

// The shared 6502 on a flat 64 KB bus: nestest's whole log (registers and cycle counts, the
// unofficial section included), and the cases where the chip differs from a naive reading:
// page-0 pointer wrap, JMP (xxFF), indexed stores, branch penalties, B in pushed status bytes,
// undocumented opcodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cpu6502/cpu6502.h"
#include "testutil.h"

namespace {

uint8_t Mem[0x10000];
int Unmasked;                    // InterruptsUnmasked calls
std::vector<uint16_t> DataReads; // addresses given to Read

struct FlatBus {
    static uint8_t Fetch(uint16_t a) { return Mem[a]; }
    static uint8_t Read(uint16_t a) {
        DataReads.push_back(a);
        return Mem[a];
    }
    static void Write(uint16_t a, uint8_t v) { Mem[a] = v; }
    static uint8_t ReadZp(uint8_t a) { return Mem[a]; }
    static void WriteZp(uint8_t a, uint8_t v) { Mem[a] = v; }
    static uint8_t ReadStack(uint8_t s) { return Mem[0x100 + s]; }
    static void WriteStack(uint8_t s, uint8_t v) { Mem[0x100 + s] = v; }
    static constexpr bool ChargesCycles = true;
    static bool InstructionDone(int) { return false; }
    static void AfterInstruction(Cpu6502Registers&, int) {}
    static void InterruptsUnmasked(Cpu6502Registers&) { ++Unmasked; }
};

// Runs one instruction; returns its cost.
int Step(Cpu6502Registers& r) {
    r.CycleBudget = 1;
    Cpu6502Run<FlatBus>(r);
    return 1 - r.CycleBudget;
}

// Places code at 0x0400 and returns registers pointing at it.
Cpu6502Registers Load(const std::vector<uint8_t>& code, uint16_t at = 0x0400) {
    std::memset(Mem, 0, sizeof Mem);
    std::memcpy(Mem + at, code.data(), code.size());
    Unmasked = 0;
    DataReads.clear();
    Cpu6502Registers r{};
    r.PC = at;
    r.S = 0xFD;
    r.P = 0x24;
    return r;
}

TEST(Cpu6502, NestestLogMatchesEveryInstruction) {
    const std::string rom = TestRom("nes/other/nestest.nes");
    const std::string logPath = TestRom("nes/other/nestest.log");
    if (rom.empty() || logPath.empty()) GTEST_SKIP() << "nestest not present";
    const std::vector<uint8_t> image = ReadBytes(rom);
    ASSERT_GE(image.size(), 16u + 0x4000);
    std::memset(Mem, 0, sizeof Mem);
    std::memcpy(Mem + 0x8000, image.data() + 16, 0x4000);
    std::memcpy(Mem + 0xC000, image.data() + 16, 0x4000);
    Cpu6502Registers r{};
    r.PC = 0xC000;
    r.P = 0x24;
    r.S = 0xFD;
    long cycles = 7;

    std::ifstream log(logPath);
    std::string line;
    int lineNumber = 0;
    while (std::getline(log, line)) {
        ++lineNumber;
        unsigned pc, a, x, y, p, sp;
        long cyc;
        ASSERT_EQ(std::sscanf(line.c_str(), "%4x", &pc), 1);
        const size_t regs = line.find("A:"), cycAt = line.find("CYC:");
        ASSERT_NE(regs, std::string::npos);
        ASSERT_EQ(std::sscanf(line.c_str() + regs, "A:%x X:%x Y:%x P:%x SP:%x", &a, &x, &y, &p, &sp), 5);
        ASSERT_EQ(std::sscanf(line.c_str() + cycAt, "CYC:%ld", &cyc), 1);
        char mine[96];
        std::snprintf(mine, sizeof mine, "%04X A:%02X X:%02X Y:%02X P:%02X SP:%02X CYC:%ld", r.PC, r.A, r.X,
                      r.Y, r.P, r.S, cycles);
        char want[96];
        std::snprintf(want, sizeof want, "%04X A:%02X X:%02X Y:%02X P:%02X SP:%02X CYC:%ld", pc, a, x, y, p,
                      sp, cyc);
        ASSERT_STREQ(mine, want) << "log line " << lineNumber << ": " << line;
        cycles += Step(r);
    }
    EXPECT_EQ(lineNumber, 8991);
    EXPECT_EQ(Mem[2], 0) << "official group error code";
    EXPECT_EQ(Mem[3], 0) << "unofficial group error code";
}

TEST(Cpu6502, PageZeroPointersWrapInsidePageZero) {
    // LDA ($FF),Y: pointer low byte at 00FF, high byte at 0000.
    Cpu6502Registers r = Load({0xB1, 0xFF});
    Mem[0xFF] = 0x34;
    Mem[0x00] = 0x12;
    Mem[0x0100] = 0x55; // a pointer that ran on into page 1 would use this
    Mem[0x1235] = 0x77;
    r.Y = 1;
    Step(r);
    EXPECT_EQ(r.A, 0x77);
    // LDA ($FE,X) with X = 1: pointer at 00FF / 0000.
    r = Load({0xA1, 0xFE});
    Mem[0xFF] = 0x00;
    Mem[0x00] = 0x20;
    Mem[0x2000] = 0x99;
    r.X = 1;
    Step(r);
    EXPECT_EQ(r.A, 0x99);
}

TEST(Cpu6502, IndirectJumpTakesItsHighByteFromTheSamePage) {
    Cpu6502Registers r = Load({0x6C, 0xFF, 0x10});
    Mem[0x10FF] = 0x34;
    Mem[0x1000] = 0x12;
    Mem[0x1100] = 0x56;
    EXPECT_EQ(Step(r), 5);
    EXPECT_EQ(r.PC, 0x1234);
}

TEST(Cpu6502, CostsOfIndexedModesAndBranches) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        uint8_t x, y, p;
        int cycles;
        uint16_t pc; // 0: not checked
    };
    const Case cases[] = {
        {"LDA abs,X same page", {0xBD, 0x10, 0x20}, 0x20, 0, 0x24, 4, 0},
        {"LDA abs,X crossing", {0xBD, 0xF0, 0x20}, 0x20, 0, 0x24, 5, 0},
        {"STA abs,X crossing", {0x9D, 0xF0, 0x20}, 0x20, 0, 0x24, 5, 0},
        {"STA abs,X same page", {0x9D, 0x10, 0x20}, 0x20, 0, 0x24, 5, 0},
        {"STA (zp),Y crossing", {0x91, 0x10}, 0, 0xFF, 0x24, 6, 0},
        {"ASL abs,X crossing", {0x1E, 0xF0, 0x20}, 0x20, 0, 0x24, 7, 0},
        {"LDA (zp),Y crossing", {0xB1, 0x10}, 0, 0xFF, 0x24, 6, 0},
        {"NOP abs,X crossing", {0xFC, 0xF0, 0x20}, 0x20, 0, 0x24, 5, 0},
        {"NOP #imm is two bytes", {0x80, 0xA9}, 0, 0, 0x24, 2, 0x0402},
        {"halting opcode runs on", {0x02}, 0, 0, 0x24, 2, 0x0401},
        {"DCP abs,Y crossing", {0xDB, 0xF0, 0x20}, 0, 0x20, 0x24, 7, 0},
        {"BNE not taken", {0xD0, 0x10}, 0, 0, 0x26, 2, 0x0402},
        {"BNE taken same page", {0xD0, 0x10}, 0, 0, 0x24, 3, 0x0412},
        {"BNE taken to the previous page", {0xD0, 0xF0}, 0, 0, 0x24, 4, 0x03F2},
    };
    for (const Case& c : cases) {
        Cpu6502Registers r = Load(c.code);
        Mem[0x10] = 0x80; // pointer for the (zp),Y cases: 0x2080
        Mem[0x11] = 0x20;
        r.X = c.x;
        r.Y = c.y;
        r.P = c.p;
        EXPECT_EQ(Step(r), c.cycles) << c.what;
        if (c.pc) {
            EXPECT_EQ(r.PC, c.pc) << c.what;
        }
    }
    // The branch penalty compares the target with the next instruction's page: offset byte at
    // 04FF, next instruction at 0500, a branch of +0 stays in that page.
    Cpu6502Registers r = Load({0xD0, 0x00}, 0x04FE);
    EXPECT_EQ(Step(r), 3);
    EXPECT_EQ(r.PC, 0x0500);
}

TEST(Cpu6502, IndexedModesReadBeforeTheCarryReachesTheHighByte) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        uint8_t x;
        std::vector<uint16_t> reads;
    };
    const Case cases[] = {
        {"LDA abs,X within the page", {0xBD, 0x02, 0x20}, 0x10, {0x2012}},
        {"LDA abs,X crossing", {0xBD, 0xF2, 0x20}, 0x10, {0x2002, 0x2102}},
        {"STA abs,X within the page", {0x9D, 0x02, 0x20}, 0x10, {0x2012}},
        {"STA abs,X crossing", {0x9D, 0xF2, 0x20}, 0x10, {0x2002}},
        {"ROL abs,X", {0x3E, 0x02, 0x20}, 0x10, {0x2012, 0x2012}},
    };
    for (const Case& c : cases) {
        Cpu6502Registers r = Load(c.code);
        r.X = c.x;
        Step(r);
        EXPECT_EQ(DataReads, c.reads) << c.what;
    }
}

TEST(Cpu6502, StatusBytesOnTheStack) {
    // PHP and BRK push B set; an interrupt pushes it clear; PLP and RTI drop B and keep bit 5.
    Cpu6502Registers r = Load({0x08, 0x00, 0xEA});
    Mem[0xFFFE] = 0x00;
    Mem[0xFFFF] = 0x30;
    r.P = 0x20;
    Step(r);
    EXPECT_EQ(Mem[0x1FD], 0x30);
    Step(r);
    EXPECT_EQ(r.PC, 0x3000);
    EXPECT_EQ(Mem[0x1FA], 0x30) << "BRK pushes the status before setting I";
    EXPECT_EQ(Mem[0x1FC] << 8 | Mem[0x1FB], 0x0403) << "BRK skips the byte after it";
    EXPECT_TRUE(r.P & Cpu6502I);
    Cpu6502Interrupt<FlatBus>(r, 0xFFFE);
    EXPECT_EQ(Mem[0x1F7], 0x24);

    r = Load({0x28, 0x40});
    Mem[0x1FE] = 0xFF;
    Step(r);
    EXPECT_EQ(r.P, 0xEF);
}

TEST(Cpu6502, ClearingIWithThePlpCliOrRtiTellsTheMachine) {
    Cpu6502Registers r = Load({0x58, 0x58, 0x78, 0x28});
    r.P = 0x24;
    Step(r);
    EXPECT_EQ(Unmasked, 1);
    Step(r); // I was already clear
    EXPECT_EQ(Unmasked, 1);
    Step(r);
    Mem[0x1FE] = 0x20;
    Step(r); // PLP clears I
    EXPECT_EQ(Unmasked, 2);
}

TEST(Cpu6502, DecimalFlagChangesNoArithmetic) {
    Cpu6502Registers r = Load({0xF8, 0x69, 0x01});
    r.A = 0x09;
    Step(r);
    Step(r);
    EXPECT_EQ(r.A, 0x0A);
}

TEST(Cpu6502, UndocumentedOpcodesDoTheirWork) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        uint8_t a, x, p, mem; // mem: byte at 0x0080 before
        uint8_t wantA, wantX, wantP, wantMem;
    };
    const Case cases[] = {
        {"LAX zp", {0xA7, 0x80}, 0, 0, 0x24, 0x85, 0x85, 0x85, 0xA4, 0x85},
        {"SAX zp", {0x87, 0x80}, 0xF0, 0x3C, 0x24, 0, 0xF0, 0x3C, 0x24, 0x30},
        {"SLO zp", {0x07, 0x80}, 0x01, 0, 0x24, 0x81, 0x03, 0, 0x25, 0x02},
        {"RLA zp", {0x27, 0x80}, 0xFF, 0, 0x25, 0x40, 0x81, 0, 0xA4, 0x81},
        {"SRE zp", {0x47, 0x80}, 0x01, 0, 0x24, 0x03, 0x00, 0, 0x27, 0x01},
        {"RRA zp", {0x67, 0x80}, 0x10, 0, 0x24, 0x03, 0x12, 0, 0x24, 0x01},
        {"DCP zp", {0xC7, 0x80}, 0x10, 0, 0x24, 0x11, 0x10, 0, 0x27, 0x10},
        {"ISC zp", {0xE7, 0x80}, 0x10, 0, 0x25, 0x0F, 0x00, 0, 0x27, 0x10},
        {"ANC #", {0x0B, 0x80}, 0xFF, 0, 0x24, 0, 0x80, 0, 0xA5, 0},
        {"ALR #", {0x4B, 0x03}, 0xFF, 0, 0x24, 0, 0x01, 0, 0x25, 0},
        {"ARR #", {0x6B, 0xFF}, 0xC0, 0, 0x25, 0, 0xE0, 0, 0xA5, 0},
        {"AXS #", {0xCB, 0x01}, 0x0F, 0x03, 0x24, 0, 0x0F, 0x02, 0x25, 0},
        {"SBC # (EB)", {0xEB, 0x01}, 0x05, 0, 0x25, 0, 0x04, 0, 0x25, 0},
    };
    for (const Case& c : cases) {
        Cpu6502Registers r = Load(c.code);
        r.A = c.a;
        r.X = c.x;
        r.P = c.p;
        Mem[0x80] = c.mem;
        Step(r);
        EXPECT_EQ(r.A, c.wantA) << c.what;
        EXPECT_EQ(r.X, c.wantX) << c.what;
        EXPECT_EQ(r.P, c.wantP) << c.what;
        EXPECT_EQ(Mem[0x80], c.wantMem) << c.what;
        EXPECT_EQ(r.PC, 0x0402) << c.what;
    }
}

} // namespace

// The LR35902 interpreter: flag conversion, the SP-offset flags, DAA, the cycle table's fixed
// costs, and the interrupt timing of EI, HALT and STOP.
#include <gtest/gtest.h>

#include <initializer_list>

#include "gb_fixture.h"

namespace {

using gbtest::ImageSpec;

// Runs code placed in WRAM one instruction at a time.
class CpuTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(gbtest::LoadImage(gbtest::MakeImage({}), "cpu").Ok); }
    void TearDown() override { GbUnloadRom(); }
    void Code(std::initializer_list<uint8_t> bytes) {
        uint16_t a = 0xC000;
        for (uint8_t b : bytes) GbWriteByte(a++, b);
        GbCpu.PC = 0xC000;
    }
    uint8_t Flags() const { return GbFlagsToArchitectural(GbCpu.F); }
};

TEST_F(CpuTest, PopAfKeepsOnlyTheFourFlagBits) {
    Code({0x01, 0xFF, 0x12, 0xC5, 0xF1, 0xF5, 0xD1}); // LD BC,12FF; PUSH BC; POP AF; PUSH AF; POP DE
    for (int i = 0; i < 5; ++i) GbCpuStep();
    EXPECT_EQ(GbCpu.A, 0x12);
    EXPECT_EQ(GbCpu.DE, 0x12F0);
    for (int f = 0; f < 256; ++f)
        EXPECT_EQ(GbFlagsToArchitectural(GbFlagsFromArchitectural(uint8_t(f))), f & 0xF0) << f;
}

// ADD SP,e and LD HL,SP+e take H and C from the carries out of bits 3 and 7, as the hardware
// does (Blargg's "op sp,hl" checks exactly this).
TEST_F(CpuTest, SpOffsetFlagsComeFromTheLowByte) {
    struct Case {
        uint16_t Sp;
        uint8_t E;
        uint16_t Result;
        uint8_t Flags;
    } cases[] = {
        {0x00FF, 0x01, 0x0100, 0x30}, {0x0FFF, 0x01, 0x1000, 0x30}, {0x000F, 0x01, 0x0010, 0x20},
        {0x00F0, 0x10, 0x0100, 0x10}, {0x0000, 0xFF, 0xFFFF, 0x00}, {0x0001, 0xFF, 0x0000, 0x30},
        {0x1234, 0x00, 0x1234, 0x00},
    };
    for (const Case& c : cases) {
        for (uint8_t op : {uint8_t(0xE8), uint8_t(0xF8)}) {
            Code({op, c.E});
            GbCpu.SP = c.Sp;
            GbCpu.F = GbFlagsFromArchitectural(0xC0); // Z and N are cleared
            EXPECT_EQ(GbCpuStep(), op == 0xE8 ? 16 : 12);
            EXPECT_EQ(op == 0xE8 ? GbCpu.SP : GbCpu.HL, c.Result) << std::hex << c.Sp << " " << int(c.E);
            EXPECT_EQ(Flags(), c.Flags) << std::hex << c.Sp << " " << int(c.E) << " op " << int(op);
        }
    }
}

TEST_F(CpuTest, DaaAfterAdditionAndSubtraction) {
    struct Case {
        uint8_t A, Operand, Op; // Op: 0x80 ADD B, 0x90 SUB B
        uint8_t Result, Flags;
    } cases[] = {
        {0x15, 0x27, 0x80, 0x42, 0x00}, {0x99, 0x01, 0x80, 0x00, 0x90}, {0x42, 0x15, 0x90, 0x27, 0x40},
        {0x10, 0x20, 0x90, 0x90, 0x50}, {0x09, 0x08, 0x80, 0x17, 0x00}, {0x90, 0x90, 0x80, 0x80, 0x10},
    };
    for (const Case& c : cases) {
        Code({c.Op, 0x27});
        GbCpu.A = c.A;
        GbCpu.BC = uint16_t(c.Operand << 8);
        GbCpuStep();
        GbCpuStep();
        EXPECT_EQ(GbCpu.A, c.Result) << std::hex << int(c.A) << " " << int(c.Operand);
        EXPECT_EQ(Flags(), c.Flags) << std::hex << int(c.A) << " " << int(c.Operand);
    }
}

// Conditional jumps, calls and returns cost the same taken or not; undefined opcodes are
// 4-cycle no-operations; E3 exchanges HL with the stack word for nothing.
TEST_F(CpuTest, FixedCycleCosts) {
    struct Case {
        std::initializer_list<uint8_t> Bytes;
        uint8_t Flags;
        int Cycles;
        uint16_t Pc;
    } cases[] = {
        {{0x20, 0x05}, 0x00, 8, 0xC007},        // JR NZ taken
        {{0x20, 0x05}, 0x80, 8, 0xC002},        // JR NZ not taken
        {{0x18, 0x05}, 0x00, 12, 0xC007},       // JR
        {{0xC2, 0x00, 0xD0}, 0x00, 12, 0xD000}, // JP NZ taken
        {{0xC4, 0x00, 0xD0}, 0x00, 12, 0xD000}, // CALL NZ taken
        {{0xC4, 0x00, 0xD0}, 0x80, 12, 0xC003}, // CALL NZ not taken
        {{0xCD, 0x00, 0xD0}, 0x00, 24, 0xD000}, // CALL
        {{0xC0}, 0x80, 8, 0xC001},              // RET NZ not taken
        {{0xCB, 0x46}, 0x00, 12, 0xC002},       // BIT 0,(HL)
        {{0xCB, 0x86}, 0x00, 16, 0xC002},       // RES 0,(HL)
        {{0xCB, 0x06}, 0x00, 16, 0xC002},       // RLC (HL)
        {{0xCB, 0x40}, 0x00, 8, 0xC002},        // BIT 0,B
        {{0x08, 0x00, 0xD0}, 0x00, 20, 0xC003}, // LD (nn),SP
        {{0xDD}, 0x00, 4, 0xC001},              // undefined
        {{0xFC}, 0x00, 4, 0xC001},              // undefined
        {{0xE3}, 0x00, 0, 0xC001},              // EX (SP),HL
    };
    for (const Case& c : cases) {
        Code(c.Bytes);
        GbCpu.F = GbFlagsFromArchitectural(c.Flags);
        GbCpu.SP = 0xDFF0;
        GbCpu.HL = 0xD100;
        const uint16_t bc = GbCpu.BC, de = GbCpu.DE;
        EXPECT_EQ(GbCpuStep(), c.Cycles) << std::hex << int(*c.Bytes.begin());
        EXPECT_EQ(GbCpu.PC, c.Pc) << std::hex << int(*c.Bytes.begin());
        if (*c.Bytes.begin() == 0xDD || *c.Bytes.begin() == 0xFC) {
            EXPECT_EQ(GbCpu.BC, bc);
            EXPECT_EQ(GbCpu.DE, de);
            EXPECT_EQ(GbCpu.SP, 0xDFF0);
        }
    }
    Code({0xE3});
    GbCpu.SP = 0xDFF0;
    GbWriteByte(0xDFF0, 0x34);
    GbWriteByte(0xDFF1, 0x12);
    GbCpu.HL = 0xBEEF;
    GbCpuStep();
    EXPECT_EQ(GbCpu.HL, 0x1234);
    EXPECT_EQ(GbReadByte(0xDFF0), 0xEF);
    EXPECT_EQ(GbReadByte(0xDFF1), 0xBE);
    EXPECT_EQ(GbCpu.SP, 0xDFF0);
}

// ---------------------------------------------------------------- interrupt timing (frames)

// A program at 0x150 with RST/interrupt vectors that park in recognisable loops.
std::vector<uint8_t> ProgramImage(std::initializer_list<uint8_t> program, uint8_t cgb = 0) {
    ImageSpec s;
    s.Program = program;
    s.CgbFlag = cgb;
    std::vector<uint8_t> image = gbtest::MakeImage(s);
    for (int v = 0; v < 5; ++v) {
        image[0x40 + 8 * v] = 0x06; // LD B,0x90+v
        image[0x41 + 8 * v] = uint8_t(0x90 + v);
        image[0x42 + 8 * v] = 0x18; // JR -2
        image[0x43 + 8 * v] = 0xFE;
    }
    return image;
}

class FrameTest : public ::testing::Test {
  protected:
    void TearDown() override { GbUnloadRom(); }
    void Run(const std::vector<uint8_t>& image, int frames, uint8_t mode = 0) {
        ASSERT_TRUE(gbtest::LoadImage(image, "cpu-frames", mode).Ok);
        for (int f = 0; f < frames; ++f) GbRunFrame();
    }
    uint16_t StackWord() const {
        return uint16_t(GbReadByte(GbCpu.SP) | GbReadByte(uint16_t(GbCpu.SP + 1)) << 8);
    }
};

// EI with a request already pending: one more instruction runs, then the interrupt.
TEST_F(FrameTest, EiTakesThePendingInterruptAfterOneInstruction) {
    Run(ProgramImage({
            0x3E, 0x01, 0xE0, 0xFF, // LD A,1; LDH (IE),A
            0xE0, 0x0F,             // LDH (IF),A   (IME still clear: nothing taken)
            0xFB,                   // EI           0x156
            0x00,                   // NOP          0x157
            0x00,                   // NOP          0x158
            0x18, 0xFE,             // JR -2
        }),
        1);
    EXPECT_EQ((GbCpu.BC >> 8), 0x90);
    EXPECT_EQ(StackWord(), 0x158);
    EXPECT_EQ(GbCpu.SP, 0xFFFC);
}

// A write to IE with a request pending is taken right after the writing instruction.
TEST_F(FrameTest, IeWriteWithRequestPendingIsTakenAtOnce) {
    Run(ProgramImage({
            0x3E,
            0x04,
            0xE0,
            0x0F, // LD A,4; LDH (IF),A
            0xFB,
            0x00, // EI; NOP      (IE still 0: nothing)
            0xE0,
            0xFF, // LDH (IE),A   0x156
            0x00, // NOP          0x158
            0x18,
            0xFE,
        }),
        1);
    EXPECT_EQ((GbCpu.BC >> 8), 0x92);
    EXPECT_EQ(StackWord(), 0x158);
}

// HALT with IME clear wakes on the request and goes on without taking it.
TEST_F(FrameTest, HaltWithImeClearWakesWithoutTakingTheInterrupt) {
    Run(ProgramImage({
            0xF3, // DI
            0x3E,
            0x01,
            0xE0,
            0xFF, // IE = VBlank
            0xAF,
            0xE0,
            0x0F, // IF = 0
            0x76, // HALT
            0x06,
            0x42, // LD B,0x42
            0x18,
            0xFE,
        }),
        2);
    EXPECT_EQ((GbCpu.BC >> 8), 0x42);
    EXPECT_EQ(GbCpu.SP, 0xFFFE);
    EXPECT_TRUE(GbMachine.FlatMemory[GbRegIF] & 1);
}

TEST_F(FrameTest, HaltWithImeSetTakesTheInterrupt) {
    Run(ProgramImage({
            0x3E,
            0x01,
            0xE0,
            0xFF,
            0xAF,
            0xE0,
            0x0F,
            0xFB, // EI
            0x76, // HALT         0x158
            0x06,
            0x42, // LD B,0x42    0x159
            0x18,
            0xFE,
        }),
        2);
    EXPECT_EQ((GbCpu.BC >> 8), 0x90);
    EXPECT_EQ(StackWord(), 0x159);
}

// HALT with IME clear and a request already pending: the byte after HALT is read twice.
TEST_F(FrameTest, HaltBugRunsTheNextInstructionTwice) {
    Run(ProgramImage({
            0xF3,
            0x3E,
            0x01,
            0xE0,
            0xFF,
            0xE0,
            0x0F, // DI; IE = IF = 1
            0xAF, // XOR A
            0x76, // HALT
            0x3C, // INC A
            0x47, // LD B,A
            0x18,
            0xFE,
        }),
        1);
    EXPECT_EQ((GbCpu.BC >> 8), 2);
}

TEST_F(FrameTest, StopWithoutSpeedSwitchHalts) {
    Run(ProgramImage({0xAF, 0xE0, 0xFF, 0x10, 0x00, 0x06, 0x42, 0x18, 0xFE}), 2);
    EXPECT_NE((GbCpu.BC >> 8), 0x42);
    EXPECT_EQ(GbCpu.PC, 0x153);
    EXPECT_TRUE(GbCpu.Status & GbCpuHalt);
}

TEST_F(FrameTest, StopAfterKey1SwitchesToDoubleSpeed) {
    Run(ProgramImage({0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00, 0x06, 0x42, 0x18, 0xFE}, 0x80), 1, 2);
    EXPECT_EQ((GbCpu.BC >> 8), 0x42);
    EXPECT_EQ(GbMachine.FlatMemory[GbRegKEY1], 0x80);
    EXPECT_EQ(GbMachine.PhaseCycles[3], 912u);
    GbRunFrame();
    // One frame is 154 lines of 912 cycles, give or take the instruction that crosses its end.
    EXPECT_NEAR(double(GbMachine.FrameCycles), 140448.0, 24.0);
}

// A loop that waits for LY to read exactly 144, with the vertical-blank interrupt enabled and a
// handler longer than a line: the instruction in progress when LY turns 144 completes before
// the interrupt is taken, so the loop sees 144 and goes on (it used to wait for ever). In plain
// and in double speed, from several starting points of the loop.
TEST_F(FrameTest, LoopWaitingForLy144LeavesDespiteALongVblankHandler) {
    struct Case {
        bool DoubleSpeed;
        int Padding; // NOPs before the loop, to start it at another point of the line
    };
    for (const Case c : {Case{false, 0}, Case{false, 1}, Case{false, 3}, Case{true, 0}, Case{true, 2}}) {
        std::vector<uint8_t> program;
        if (c.DoubleSpeed) program = {0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00}; // LD A,1; LDH (KEY1),A; STOP
        program.insert(program.end(), {0x3E, 0x01, 0xE0, 0xFF, 0x0E, 0x44, 0xFB}); // IE = VBlank; C = LY; EI
        program.insert(program.end(), size_t(c.Padding), 0x00);
        program.insert(program.end(), {0xF2, 0xFE, 0x90, 0x20, 0xFB}); // LDH A,(C); CP 144; JR NZ,-5
        program.insert(program.end(), {0x3E, 0x42, 0xEA, 0x00, 0xC0, 0x18, 0xFE}); // (C000) = 42; JR -2
        ImageSpec s;
        s.CgbFlag = c.DoubleSpeed ? 0x80 : 0x00;
        s.Program = program;
        std::vector<uint8_t> image = gbtest::MakeImage(s);
        const uint8_t vector[] = {0xC3, 0x00, 0x02};                    // 0x40: JP 0x200
        const uint8_t handler[] = {0x06, 0xC8, 0x05, 0x20, 0xFD, 0xD9}; // B = 200: DEC B; JR NZ; RETI
        std::memcpy(image.data() + 0x40, vector, sizeof vector);
        std::memcpy(image.data() + 0x200, handler, sizeof handler);
        Run(image, 6, c.DoubleSpeed ? 2 : 0);
        EXPECT_EQ(GbReadByte(0xC000), 0x42)
            << (c.DoubleSpeed ? "double" : "plain") << " speed, padding " << c.Padding;
        if (c.DoubleSpeed) {
            EXPECT_EQ(GbMachine.PhaseCycles[3], 912u);
        }
        GbUnloadRom();
    }
}

// A program that keeps resetting LY still lets the frame end.
TEST_F(FrameTest, LyWritesCannotHoldTheFrameForever) {
    Run(ProgramImage({0xE0, 0x44, 0x18, 0xFC}), 3); // LDH (LY),A; JR -4
    EXPECT_EQ(GbCpu.PC & 0xFFFC, 0x150);
}

TEST_F(FrameTest, Key1IsAbsentWithoutColorHardware) {
    Run(ProgramImage({0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00, 0x06, 0x42, 0x18, 0xFE}, 0x80), 1, 0);
    EXPECT_EQ(GbMachine.FlatMemory[GbRegKEY1], 0xFF);
    EXPECT_EQ(GbMachine.PhaseCycles[3], 456u);
}

} // namespace

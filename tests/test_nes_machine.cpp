// The NES machine on small images built here: image headers and refusals, the battery file, the
// frame loop's timing and interrupts, RAM mirrors, the pads, and --peek.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "nes/nes_internal.h"
#include "platform/headless/headless.h"
#include "testutil.h"

namespace {

// A one-bank (16 KB) image for board 0: program at C000, NMI handler at C100, IRQ handler at
// C200 (each an RTI unless given).
struct NesImage {
    std::vector<uint8_t> Code, Nmi = {0x40}, Irq = {0x40};
    uint8_t Flags6 = 0x01, Flags7 = 0;
    uint8_t PrgBanks = 1, ChrBanks = 1;
    std::vector<uint8_t> Trainer;    // 512 bytes when set (flag bit 2 is added)
    std::vector<uint8_t> HeaderTail; // bytes 8-15 when set

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> f = {
            'N', 'E', 'S', 0x1A, PrgBanks, ChrBanks, uint8_t(Flags6 | (Trainer.empty() ? 0 : 4)), Flags7};
        std::vector<uint8_t> tail = HeaderTail;
        tail.resize(8, 0);
        f.insert(f.end(), tail.begin(), tail.end());
        f.insert(f.end(), Trainer.begin(), Trainer.end());
        std::vector<uint8_t> prg(size_t(PrgBanks) * 0x4000, 0xEA);
        if (!prg.empty()) {
            const size_t last = prg.size() - 0x4000; // the bank seen at C000-FFFF
            std::copy(Code.begin(), Code.end(), prg.begin() + last);
            std::copy(Nmi.begin(), Nmi.end(), prg.begin() + last + 0x100);
            std::copy(Irq.begin(), Irq.end(), prg.begin() + last + 0x200);
            const uint8_t vectors[6] = {0x00, 0xC1, 0x00, 0xC0, 0x00, 0xC2};
            std::copy(vectors, vectors + 6, prg.end() - 6);
        }
        f.insert(f.end(), prg.begin(), prg.end());
        f.resize(f.size() + size_t(ChrBanks) * 0x2000, 0);
        return f;
    }
};

class NesMachineTest : public ::testing::Test {
  protected:
    std::string Dir;
    void SetUp() override {
        Dir = MakeTempDir("nes");
        Settings.NesSaveDir = Dir + "/fcsave";
        WorkPictureAllocate();
        Shell.DrawThisFrame = 0;
        SetDefaultBindings();
        WindowActive = 1;
        InputSetUp();
        InputAcquire(1);
        std::memset(HeadlessHost.Held, 0, sizeof HeadlessHost.Held);
    }
    void TearDown() override {
        NesUnloadRom();
        InputRelease();
        WorkPictureFree();
        std::filesystem::remove_all(Dir);
    }
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "game.nes") {
        const std::string path = Dir + "/" + name;
        WriteBytes(path, bytes);
        return path;
    }
    bool Load(const NesImage& image, const std::string& name = "game.nes") {
        return NesLoadRom(Write(image.Bytes(), name).c_str()) != 0;
    }
};

// Cycles and instructions seen through the board's cycle hook.
long CountedCycles;
int CountCycles(int cycles) {
    CountedCycles += cycles;
    return 0;
}

TEST_F(NesMachineTest, HeaderFieldsOfINesNes20AndDiskDude) {
    struct Case {
        const char* what;
        uint8_t flags6, flags7;
        std::vector<uint8_t> tail;
        int mapper;
        uint8_t horizontal, vs;
    };
    const Case cases[] = {
        {"iNES mapper from both nibbles", 0x11, 0x00, {}, 1, 0, 0},
        {"iNES horizontal", 0x12, 0x00, {}, 1, 1, 0},
        {"iNES VS System", 0x00, 0x01, {}, 0, 1, 1},
        {"DiskDude: byte 7 is garbage", 0x40, 0x44, {'i', 's', 'k', 'D', 'u', 'd', 'e', '!'}, 4, 1, 0},
        {"NES 2.0: byte 8 is read", 0x20, 0x08, {0x00}, 2, 1, 0},
    };
    for (const Case& c : cases) {
        NesImage image;
        image.Flags6 = c.flags6;
        image.Flags7 = c.flags7;
        image.HeaderTail = c.tail;
        ASSERT_TRUE(Load(image)) << c.what;
        EXPECT_EQ(NesMachine.MapperNumber, c.mapper) << c.what;
        EXPECT_EQ(NesMachine.MirroringHorizontal, c.horizontal) << c.what;
        EXPECT_EQ(NesMachine.VsSystem, c.vs) << c.what;
        NesUnloadRom();
    }
    // NES 2.0: the upper bits of the mapper number come from byte 8, so 0x101 is no board of
    // the catalogue; the same bytes read as iNES give board 1.
    NesImage image;
    image.Flags6 = 0x10;
    image.Flags7 = 0x08;
    image.HeaderTail = {0x01};
    EXPECT_FALSE(Load(image));
    image.Flags7 = 0x00;
    EXPECT_TRUE(Load(image));
    EXPECT_EQ(NesMachine.MapperNumber, 1);
}

TEST_F(NesMachineTest, Nes20SizesUseByte9) {
    NesImage image;
    image.PrgBanks = 0;
    image.ChrBanks = 0;
    image.Flags7 = 0x08;
    image.HeaderTail = {0x00, 0x01}; // 256 program banks
    std::vector<uint8_t> bytes = image.Bytes();
    bytes.resize(16 + 256 * 0x4000, 0xEA);
    ASSERT_TRUE(NesLoadRom(Write(bytes).c_str()));
    EXPECT_EQ(NesMachine.PrgRomSize, 256u * 0x4000);
    EXPECT_EQ(NesMachine.ChrRom, nullptr);
}

TEST_F(NesMachineTest, TrainerLandsAt7000) {
    NesImage image;
    image.Trainer.assign(512, 0);
    image.Trainer[0] = 0x5A;
    image.Trainer[511] = 0xA5;
    image.Code = {0x4C, 0x00, 0xC0};
    ASSERT_TRUE(Load(image));
    EXPECT_EQ(NesPeekByte(0x7000), 0x5A);
    EXPECT_EQ(NesPeekByte(0x71FF), 0xA5);
    EXPECT_EQ(NesPeekByte(0xC000), 0x4C) << "the program follows the trainer";
}

TEST_F(NesMachineTest, RefusalsNameTheFileAndTheReasonAndLeaveNothingAllocated) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    NesImage good;
    const std::vector<uint8_t> goodBytes = good.Bytes();
    std::vector<uint8_t> badSignature = goodBytes;
    badSignature[3] = 0x1B;
    std::vector<uint8_t> shortFile = goodBytes;
    shortFile.resize(shortFile.size() - 1);
    NesImage noPrg;
    noPrg.PrgBanks = 0;
    NesImage unknown;
    unknown.Flags6 = 0xD0; // mapper 13
    const Case cases[] = {
        {"bad signature", badSignature, "not an NES image"},
        {"short file", shortFile, "shorter than its header says"},
        {"header only", std::vector<uint8_t>(goodBytes.begin(), goodBytes.begin() + 10), "16-byte"},
        {"no program banks", noPrg.Bytes(), "0 program banks"},
        {"unknown mapper", unknown.Bytes(), "mapper 13 is not supported"},
    };
    for (const Case& c : cases) {
        const std::string path = Write(c.bytes);
        EXPECT_EQ(NesLoadRom(path.c_str()), 0) << c.what;
        EXPECT_EQ(NesMachine.PrgRom, nullptr) << c.what;
        EXPECT_EQ(NesMachine.ChrRom, nullptr) << c.what;
        EXPECT_EQ(NesMachine.PpuMemory, nullptr) << c.what;
        EXPECT_EQ(NesMachine.Loaded, 0) << c.what;

        std::string out;
        EXPECT_EQ(RunHeadless(Quote(path) + " --frames 1 2>&1", &out), 1) << c.what;
        EXPECT_NE(out.find(path), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.what << ": " << out;
    }
    EXPECT_FALSE(std::filesystem::exists(Dir + "/fcsave"));
}

TEST_F(NesMachineTest, BatteryFileKeeps6000Through7FFF) {
    NesImage image;
    image.Flags6 = 0x03; // battery
    // LDA #$42; STA $6000; LDA #$24; STA $7FFF; JMP *
    image.Code = {0xA9, 0x42, 0x8D, 0x00, 0x60, 0xA9, 0x24, 0x8D, 0xFF, 0x7F, 0x4C, 0x0A, 0xC0};
    ASSERT_TRUE(Load(image));
    NesRunFrame();
    NesUnloadRom();
    const std::vector<uint8_t> saved = ReadBytes(Dir + "/fcsave/game.sav");
    ASSERT_EQ(saved.size(), 0x2000u);
    EXPECT_EQ(saved[0], 0x42);
    EXPECT_EQ(saved[0x1FFF], 0x24);
    for (const auto& entry : std::filesystem::directory_iterator(Dir + "/fcsave"))
        EXPECT_EQ(entry.path().filename(), "game.sav") << "no temporary file is left";

    image.Code = {0x4C, 0x00, 0xC0};
    ASSERT_TRUE(Load(image));
    EXPECT_EQ(NesPeekByte(0x6000), 0x42);
    EXPECT_EQ(NesPeekByte(0x7FFF), 0x24);

    // A name without an extension gets ".sav" appended.
    NesUnloadRom();
    ASSERT_TRUE(Load(image, "plain"));
    NesUnloadRom();
    EXPECT_TRUE(std::filesystem::exists(Dir + "/fcsave/plain.sav"));
}

TEST_F(NesMachineTest, Board19WithoutBatteryFlagKeepsItsOwnMemory) {
    NesImage image;
    image.Flags6 = 0x31; // mapper 19, no battery flag
    image.Flags7 = 0x10;
    // LDA #$80; STA $F800 (address 0, stepping); LDA #$5A; STA $4800; LDA #$A5; STA $4800; JMP *
    image.Code = {0xA9, 0x80, 0x8D, 0x00, 0xF8, 0xA9, 0x5A, 0x8D, 0x00,
                  0x48, 0xA9, 0xA5, 0x8D, 0x00, 0x48, 0x4C, 0x0F, 0xC0};
    ASSERT_TRUE(Load(image));
    NesRunFrame();
    NesUnloadRom();
    const std::vector<uint8_t> saved = ReadBytes(Dir + "/fcsave/game.nmc");
    ASSERT_EQ(saved.size(), 128u);
    EXPECT_EQ(saved[0], 0x5A);
    EXPECT_EQ(saved[1], 0xA5);
    EXPECT_FALSE(std::filesystem::exists(Dir + "/fcsave/game.sav"));

    // Loaded back before the program runs: the program now only parks.
    image.Code = {0x4C, 0x00, 0xC0};
    ASSERT_TRUE(Load(image));
    NesRunFrame();
    NesUnloadRom();
    EXPECT_EQ(ReadBytes(Dir + "/fcsave/game.nmc"), saved);
}

TEST_F(NesMachineTest, UnreadableBatteryFileIsNeverOverwritten) {
    NesImage image;
    image.Flags6 = 0x03;
    image.Code = {0xA9, 0x42, 0x8D, 0x00, 0x60, 0x4C, 0x05, 0xC0};
    // A directory where the file should be: it opens but cannot be read.
    std::filesystem::create_directories(Dir + "/fcsave/game.sav");
    ASSERT_TRUE(Load(image));
    NesRunFrame();
    NesUnloadRom();
    EXPECT_TRUE(std::filesystem::is_directory(Dir + "/fcsave/game.sav"));
    // Without a battery flag nothing is written at all.
    image.Flags6 = 0x01;
    ASSERT_TRUE(Load(image, "other.nes"));
    NesRunFrame();
    NesUnloadRom();
    EXPECT_FALSE(std::filesystem::exists(Dir + "/fcsave/other.sav"));
}

TEST_F(NesMachineTest, RamWritesReachAllFourCopies) {
    NesImage image;
    // LDA #$77; STA $0123; LDX #$10; STA $08F3,X (= $0903 -> $0103); JMP *
    image.Code = {0xA9, 0x77, 0x8D, 0x23, 0x01, 0xA2, 0x10, 0x9D, 0xF3, 0x08, 0x4C, 0x0A, 0xC0};
    ASSERT_TRUE(Load(image));
    NesRunFrame();
    for (uint16_t a : {0x0123, 0x0923, 0x1123, 0x1923, 0x0103, 0x0903, 0x1103, 0x1903})
        EXPECT_EQ(NesPeekByte(a), 0x77) << std::hex << a;
}

TEST_F(NesMachineTest, FrameIs262LinesOf341ThirdsCycles) {
    NesImage image;
    image.Code = {0x4C, 0x00, 0xC0}; // JMP * (3 cycles)
    ASSERT_TRUE(Load(image));
    NesMachine.MapperCycleHook = CountCycles;
    CountedCycles = 0;
    for (int f = 0; f < 10; ++f) {
        NesRunFrame();
        EXPECT_EQ(NesMachine.ScanLine, 0);
    }
    // 262 x 341 / 3 x 10 = 297806.7 (the console's NTSC frame of 29,780.67 cycles); the last
    // instruction may run over by up to 2 cycles.
    EXPECT_GE(CountedCycles, 297805);
    EXPECT_LE(CountedCycles, 297809);
}

// Where the NMI handler's first instruction (the only 5-cycle one) ran: line, and cycles into
// that line.
int HandlerLine, HandlerCycle;
long LineStartCycles;
int LastLine;
int WatchHandler(int cycles) {
    CountedCycles += cycles;
    if (NesMachine.ScanLine != LastLine) {
        LastLine = NesMachine.ScanLine;
        LineStartCycles = CountedCycles - cycles;
    }
    if (HandlerLine < 0 && cycles == 5) {
        HandlerLine = NesMachine.ScanLine;
        HandlerCycle = int(CountedCycles - LineStartCycles);
    }
    return 0;
}

TEST_F(NesMachineTest, NmiComesTwelveCyclesIntoLine243AndStatusShowsVerticalBlank) {
    NesImage image;
    // LDA #$80; STA $2000; JMP *
    image.Code = {0xA9, 0x80, 0x8D, 0x00, 0x20, 0x4C, 0x05, 0xC0};
    image.Nmi = {0xE6, 0x10, 0x40}; // INC $10; RTI
    ASSERT_TRUE(Load(image));
    NesMachine.MapperCycleHook = WatchHandler;
    HandlerLine = -1;
    LastLine = -1;
    CountedCycles = 0;
    NesRunFrame();
    EXPECT_EQ(HandlerLine, 243);
    // 12 cycles (and up to 2 of a JMP that ran over them), then the INC; the interrupt's own 7
    // cycles are no instruction, so the hook does not count them.
    EXPECT_GE(HandlerCycle, 12 + 5);
    EXPECT_LE(HandlerCycle, 14 + 5);
    EXPECT_TRUE(NesPeekByte(0x2002) & 0x80) << "line 0: still in vertical blank";
    EXPECT_TRUE(NesPeekByte(0x2002) & 0x80) << "a peek clears nothing";
}

// A board's IRQ raised while I is set is withdrawn by the board's acknowledge: after CLI the
// program sees no interrupt. Without the acknowledge the IRQ is taken once (the handler
// acknowledges it). Each board is armed to raise its IRQ on every visible line.
TEST_F(NesMachineTest, BoardAcknowledgeWithdrawsARaisedIrq) {
    struct Store {
        uint16_t Address;
        uint8_t Value;
    };
    struct Case {
        const char* Board;
        uint8_t Flags6, Flags7;
        std::vector<Store> Arm;
        Store Acknowledge;
    };
    const Case cases[] = {
        {"4: latch 0, reload, enable; E000 acknowledges",
         0x41,
         0x00,
         {{0xC000, 0}, {0xC001, 0}, {0xE001, 0}},
         {0xE000, 0}},
        {"21 (A1/A2 wiring): latch FF, enable; F006 acknowledges",
         0x51,
         0x10,
         {{0xF000, 0x0F}, {0xF002, 0x0F}, {0xF004, 0x02}},
         {0xF006, 0}},
    };
    const auto store = [](std::vector<uint8_t>& code, Store s) {
        code.insert(code.end(), {0xA9, s.Value, 0x8D, uint8_t(s.Address), uint8_t(s.Address >> 8)});
    };
    for (const Case& c : cases) {
        for (const bool acknowledged : {true, false}) {
            SCOPED_TRACE(c.Board);
            NesImage image;
            image.Flags6 = c.Flags6;
            image.Flags7 = c.Flags7;
            image.PrgBanks = 2;
            image.Code = {0x78, 0xA9, 0x18, 0x8D, 0x01, 0x20}; // SEI; rendering on (the counters count)
            for (const Store& s : c.Arm) store(image.Code, s);
            image.Code.insert(image.Code.end(), {0xA2, 0x00, 0xCA, 0xD0, 0xFD}); // about 11 lines
            if (acknowledged) store(image.Code, c.Acknowledge);
            const uint16_t park = uint16_t(0xC000 + image.Code.size() + 3);
            image.Code.insert(image.Code.end(), {0x58, 0xEA, 0xEA, 0x4C, uint8_t(park), uint8_t(park >> 8)});
            image.Irq = {0xE6, 0x11}; // INC $11; acknowledge; RTI
            store(image.Irq, c.Acknowledge);
            image.Irq.push_back(0x40);
            ASSERT_TRUE(Load(image));
            NesRunFrame();
            EXPECT_EQ(NesPeekByte(0x11), acknowledged ? 0 : 1) << (acknowledged ? "acknowledged" : "not");
            NesUnloadRom();
        }
    }
}

TEST_F(NesMachineTest, FrameInterruptWaitsForTheIFlag) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        bool taken;
    };
    // The IRQ handler counts in $10.
    const Case cases[] = {
        // SEI; LDA #0; STA $4017; JMP *
        {"I set", {0x78, 0xA9, 0x00, 0x8D, 0x17, 0x40, 0x4C, 0x06, 0xC0}, false},
        // CLI; LDA #0; STA $4017; JMP *
        {"I clear", {0x58, 0xA9, 0x00, 0x8D, 0x17, 0x40, 0x4C, 0x06, 0xC0}, true},
        // CLI; LDA #$40; STA $4017; JMP *: inhibited
        {"inhibited", {0x58, 0xA9, 0x40, 0x8D, 0x17, 0x40, 0x4C, 0x06, 0xC0}, false},
    };
    for (const Case& c : cases) {
        NesImage image;
        image.Code = c.code;
        image.Irq = {0xE6, 0x10, 0x40}; // INC $10; RTI
        ASSERT_TRUE(Load(image)) << c.what;
        NesRunFrame();
        NesRunFrame();
        EXPECT_EQ(NesPeekByte(0x10) != 0, c.taken) << c.what;
        NesUnloadRom();
    }
}

// Raises the board's line once, after the second instruction.
TEST_F(NesMachineTest, InhibitingTheFrameInterruptWithdrawsAWaitingOne) {
    NesImage image;
    // SEI; LDA #0; STA $4017; wait: LDA $20; BEQ wait; LDA #$40; STA $4017; CLI; JMP *
    image.Code = {0x78, 0xA9, 0x00, 0x8D, 0x17, 0x40, 0xA5, 0x20, 0xF0, 0xFC,
                  0xA9, 0x40, 0x8D, 0x17, 0x40, 0x58, 0x4C, 0x10, 0xC0};
    image.Irq = {0xE6, 0x10, 0x40}; // INC $10; RTI
    ASSERT_TRUE(Load(image));
    NesRunFrame();
    EXPECT_TRUE(NesMachine.PendingInterrupts & NesFrameIrqLine);
    NesWriteByte(0x0020, 1);
    NesRunFrame();
    NesRunFrame();
    EXPECT_EQ(NesPeekByte(0x10), 0);
}

int Calls;
int RaiseOnce(int) {
    return ++Calls == 2;
}

TEST_F(NesMachineTest, BoardInterruptWhileISetIsTakenOneInstructionAfterCli) {
    NesImage image;
    // SEI; NOP; NOP; CLI; INX; INX; INX; JMP *   (the board raises its line after the first NOP)
    image.Code = {0x78, 0xEA, 0xEA, 0x58, 0xE8, 0xE8, 0xE8, 0x4C, 0x07, 0xC0};
    image.Irq = {0x86, 0x10, 0x40}; // STX $10; RTI
    ASSERT_TRUE(Load(image));
    NesMachine.MapperCycleHook = RaiseOnce;
    Calls = 0;
    NesRunFrame();
    EXPECT_EQ(NesPeekByte(0x10), 1) << "one INX after the CLI ran before the interrupt";
}

TEST_F(NesMachineTest, HaltingOpcodesNeverHangTheFrameLoop) {
    NesImage image;
    image.Code = {0x02, 0x12, 0xF2, 0x4C, 0x00, 0xC0};
    ASSERT_TRUE(Load(image));
    NesRunFrame();
    EXPECT_EQ(NesMachine.ScanLine, 0);
}

class NesPadTest : public NesMachineTest {
  protected:
    void SetUp() override {
        NesMachineTest::SetUp();
        // Player 2 on virtual keys 0x60-0x69.
        for (int b = 0; b < ButtonCount; ++b) KeyBinding(1, 0, b) = uint32_t(0x60 + b);
    }
    void Hold(int player, std::initializer_list<int> buttons) {
        std::memset(HeadlessHost.Held, 0, sizeof HeadlessHost.Held);
        for (int b : buttons) HeadlessHost.Held[KeyBinding(player, 0, b)] = 1;
    }
    std::vector<uint8_t> ReadPort(int port, int count) {
        NesPadWrite4016(1);
        NesPadWrite4016(0);
        std::vector<uint8_t> v;
        for (int i = 0; i < count; ++i) v.push_back(NesPadRead(port));
        return v;
    }
};

TEST_F(NesPadTest, OppositeDirectionsTheShiftAndTheNinthRead) {
    NesImage image;
    image.Code = {0x4C, 0x00, 0xC0};
    ASSERT_TRUE(Load(image));
    Hold(0, {ButtonUp, ButtonDown, ButtonLeft, ButtonRight, ButtonA, ButtonStart});
    NesPadPoll();
    EXPECT_EQ(NesPads.Pad1Bits, 0x10 | 0x40 | 0x01 | 0x08) << "Up over Down, Left over Right";
    const std::vector<uint8_t> want = {0x41, 0x40, 0x40, 0x41, 0x41, 0x40, 0x41, 0x40, 0x40, 0x40};
    EXPECT_EQ(ReadPort(0, 10), want);
    EXPECT_EQ(NesPadPeek(0), 0x40);

    // 1 then 1 again does not restart the shift; 1 then 0 does.
    NesPadWrite4016(1);
    NesPadWrite4016(0);
    EXPECT_EQ(NesPadRead(0), 0x41) << "first bit (A)";
    NesPadWrite4016(1);
    NesPadWrite4016(1);
    EXPECT_EQ(NesPadRead(0), 0x40) << "second bit (B), not A again";
    NesPadWrite4016(0);
    EXPECT_EQ(NesPadRead(0), 0x41) << "first bit again (A)";

    Hold(1, {ButtonDown, ButtonRight, ButtonB, ButtonSelect});
    NesPadPoll();
    EXPECT_EQ(NesPads.Pad1Bits, 0);
    EXPECT_EQ(NesPads.Pad2Bits, 0x20 | 0x80 | 0x02 | 0x04);
    EXPECT_EQ(ReadPort(1, 3), (std::vector<uint8_t>{0x40, 0x41, 0x41}));
}

TEST_F(NesPadTest, AutoFireTwoPollsOnTwoOff) {
    NesImage image;
    image.Code = {0x4C, 0x00, 0xC0};
    ASSERT_TRUE(Load(image));
    Hold(0, {ButtonAutoA});
    std::string pattern;
    for (int i = 0; i < 8; ++i) {
        NesPadPoll();
        pattern += (NesPads.Pad1Bits & 1) ? '1' : '0';
    }
    EXPECT_TRUE(pattern == "01100110" || pattern == "11001100" || pattern == "10011001" ||
                pattern == "00110011")
        << pattern;
    EXPECT_EQ(pattern.substr(0, 4), pattern.substr(4, 4));
    WindowActive = 0;
    Hold(0, {ButtonA});
    NesPadPoll();
    EXPECT_EQ(NesPads.Pad1Bits, 0) << "an inactive window gives no buttons";
}

TEST_F(NesPadTest, VsSystemCoinKeys) {
    NesImage image;
    image.Flags7 = 0x01;
    image.Code = {0x4C, 0x00, 0xC0};
    ASSERT_TRUE(Load(image));
    std::memset(HeadlessHost.Held, 0, sizeof HeadlessHost.Held);
    HeadlessHost.Held[0x31] = 1;
    HeadlessHost.Held[0x32] = 1;
    HeadlessHost.Held[KeyBinding(0, 0, ButtonA)] = 1;
    NesPadPoll();
    EXPECT_EQ(ReadPort(0, 1)[0], 0x61);
    EXPECT_EQ(ReadPort(1, 1)[0], 0x40) << "the coins are on 4016 only";
}

// A program that strobes the pads each frame and keeps both bytes at $0300 / $0301.
std::vector<uint8_t> PadReaderImage() {
    NesImage image;
    image.Code = {
        0xA9, 0x80, 0x8D, 0x00, 0x20, // LDA #$80; STA $2000 (NMI on)
        0x4C, 0x05, 0xC0,             // JMP *
    };
    image.Nmi = {
        0xA9, 0x01, 0x8D, 0x16, 0x40, // LDA #1; STA $4016
        0xA9, 0x00, 0x8D, 0x16, 0x40, // LDA #0; STA $4016
        0xA2, 0x08,                   // LDX #8
        0xAD, 0x16, 0x40,             // loop: LDA $4016
        0x4A, 0x26, 0x00,             // LSR A; ROL $00
        0xAD, 0x17, 0x40,             // LDA $4017
        0x4A, 0x26, 0x01,             // LSR A; ROL $01
        0xCA, 0xD0, 0xF1,             // DEX; BNE loop
        0xA5, 0x00, 0x8D, 0x00, 0x03, // LDA $00; STA $0300
        0xA5, 0x01, 0x8D, 0x01, 0x03, // LDA $01; STA $0301
        0x40,                         // RTI
    };
    return image.Bytes();
}

TEST_F(NesPadTest, ScriptedInputReachesTheGame) {
    const std::string rom = Write(PadReaderImage());
    const std::string script = Dir + "/input.txt";
    WriteBytes(script,
               std::vector<uint8_t>({'0',  ' ', '1', ' ', 'a', ' ', 's', 't', 'a', 'r', 't', ' ', 'u', 'p',
                                     '\n', '0', ' ', '2', ' ', 'b', ' ', 'r', 'i', 'g', 'h', 't', '\n'}));
    const std::string ini = "2P-B:\t0061,0000,0000,0000\n2P-Right:\t0063,0000,0000,0000\n";
    WriteBytes(Dir + "/jyn.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    std::string out;
    ASSERT_EQ(RunHeadless("--start-dir " + Quote(Dir) + " " + Quote(rom) + " --frames 4 --input " +
                              Quote(script) + " --peek 0x300:2",
                          &out),
              0)
        << out;
    // Read first bit first, so A ends in bit 7: A Start Up = 0x80 | 0x10 | 0x08.
    EXPECT_EQ(out, "98 41\n");
}

} // namespace

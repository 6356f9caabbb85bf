// HuC6280 core: the third-party single-step records (every opcode file in the folder), then the
// instructions those records do not cover (block transfers, decimal edge values, SET, branches)
// on a small flat memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pcengine/pce_internal.h"
#include "pcengine/pce_video.h"
#include "testutil.h"

namespace {

PceMachineState& M = PceMachine;

// A flat 2 MB bank space: bank b is the 8 KB at b * 8 KB, readable and writable, no I/O page.
std::vector<uint8_t> Flat(256 * PceBankSize);
uint8_t NoIoBlock[PceBankSize];

void FlatMachine() {
    std::memset(&M, 0, sizeof M);
    for (int b = 0; b < 256; ++b) M.BankTable[b] = M.BankWriteTable[b] = Flat.data() + b * PceBankSize;
    M.IoBlock = NoIoBlock;
    M.LineCycles = 455;
    M.LinesPerFrame = 262;
    PceVideoReset();
}

void SetMpr(const uint8_t* mpr) {
    for (int i = 0; i < 8; ++i) {
        M.Mpr[i] = mpr[i];
        PceMapPage(i, mpr[i]);
    }
    // The records treat the zero page and stack as CPU page 1 like any other page.
    M.ZeroPage = M.BankTable[M.Mpr[1]];
}

// ---------------------------------------------------------------- the single-step records

struct StepState {
    uint8_t A, X, Y, S, P;
    uint16_t PC;
    uint8_t Mpr[8];
    std::vector<std::pair<uint32_t, uint8_t>> Ram;
};

struct StepCase {
    std::string Name;
    StepState Initial, Final;
    uint32_t Cycles;
};

// Reader of the records' binary layout (little-endian, sizes first).
struct Reader {
    const std::vector<uint8_t>& Bytes;
    size_t At;
    bool Ok = true;
    uint32_t U32() {
        if (At + 4 > Bytes.size()) return Ok = false, 0;
        const uint32_t v =
            Bytes[At] | Bytes[At + 1] << 8 | Bytes[At + 2] << 16 | uint32_t(Bytes[At + 3]) << 24;
        At += 4;
        return v;
    }
    uint8_t U8() {
        if (At + 1 > Bytes.size()) return Ok = false, 0;
        return Bytes[At++];
    }
};

StepState ReadState(Reader& r) {
    const size_t start = r.At;
    const uint32_t size = r.U32();
    StepState s{};
    s.A = r.U8();
    s.X = r.U8();
    s.Y = r.U8();
    s.S = r.U8();
    s.P = r.U8();
    s.PC = uint16_t(r.U8() | r.U8() << 8);
    for (uint8_t& m : s.Mpr) m = r.U8();
    const uint32_t count = r.U32();
    for (uint32_t i = 0; i < count && r.Ok; ++i) {
        const uint32_t address = r.U32();
        s.Ram.emplace_back(address & 0x1FFFFF, r.U8());
    }
    r.At = start + size;
    return s;
}

std::vector<StepCase> ReadCases(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    Reader r{bytes, 0};
    const uint32_t count = r.U32();
    std::vector<StepCase> cases;
    for (uint32_t i = 0; i < count && r.Ok; ++i) {
        const size_t start = r.At;
        const uint32_t size = r.U32();
        StepCase c;
        std::string name(50, '\0');
        for (char& ch : name) ch = char(r.U8());
        c.Name = name.c_str();
        r.U32(); // opcode
        c.Initial = ReadState(r);
        c.Final = ReadState(r);
        c.Cycles = r.U32();
        r.At = start + size;
        if (r.Ok) cases.push_back(std::move(c));
    }
    EXPECT_TRUE(r.Ok) << path << " ends inside a record";
    return cases;
}

std::string Differences(const StepCase& c) {
    std::string out;
    char line[160];
    const StepState& f = c.Final;
    const int got[] = {M.A, M.X, M.Y, M.S, M.P, M.PC};
    const int want[] = {f.A, f.X, f.Y, f.S, f.P, f.PC};
    const char* names[] = {"A", "X", "Y", "S", "P", "PC"};
    for (int i = 0; i < 6; ++i)
        if (got[i] != want[i]) {
            std::snprintf(line, sizeof line, " %s=%02x want %02x", names[i], got[i], want[i]);
            out += line;
        }
    for (int i = 0; i < 8; ++i)
        if (M.Mpr[i] != f.Mpr[i]) {
            std::snprintf(line, sizeof line, " MPR%d=%02x want %02x", i, M.Mpr[i], f.Mpr[i]);
            out += line;
        }
    for (const auto& [address, value] : f.Ram)
        if (Flat[address] != value) {
            std::snprintf(line, sizeof line, " [%06x]=%02x want %02x", address, Flat[address], value);
            out += line;
        }
    return out;
}

// Registers, mapping registers and memory must equal each final record. The records' cycle
// count is the chip's and the core charges its own table: those differences are listed.
TEST(PceCpuSingleStep, EveryRecordedOpcodeEndsInTheFinalState) {
    const std::string folder = TestRom("pce/huc6280-singlestep/v1");
    if (folder.empty() || !std::filesystem::is_directory(folder)) GTEST_SKIP() << "no single-step records";
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().string().ends_with(".json.bin")) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    FlatMachine();
    std::string cycleReport;
    int opcodes = 0;
    for (const std::string& file : files) {
        const std::vector<StepCase> cases = ReadCases(file);
        ASSERT_FALSE(cases.empty()) << file;
        ++opcodes;
        int failures = 0;
        std::map<std::pair<int, int>, int> cycleDiffs; // (core, chip) -> count
        for (const StepCase& c : cases) {
            for (const auto& [address, value] : c.Initial.Ram) Flat[address] = value;
            M.A = c.Initial.A;
            M.X = c.Initial.X;
            M.Y = c.Initial.Y;
            M.S = c.Initial.S;
            M.P = c.Initial.P;
            M.PC = c.Initial.PC;
            SetMpr(c.Initial.Mpr);
            M.CyclesLeft = 10000;
            PceCpuStep();
            const int cycles = 10000 - M.CyclesLeft;
            // TMA naming no register loads A from the chip's bus, which the record does not
            // carry: A is not compared there.
            if (c.Name.starts_with("43 ") && Flat[c.Initial.Ram.at(1).first] == 0) M.A = c.Final.A;
            const std::string diff = Differences(c);
            if (!diff.empty() && ++failures <= 3) ADD_FAILURE() << c.Name << ":" << diff;
            if (cycles != int(c.Cycles)) ++cycleDiffs[{cycles, int(c.Cycles)}];
            for (const auto& [address, value] : c.Initial.Ram) Flat[address] = 0;
            for (const auto& [address, value] : c.Final.Ram) Flat[address] = 0;
        }
        EXPECT_EQ(failures, 0) << file << ": " << failures << " of " << cases.size() << " cases differ";
        for (const auto& [key, count] : cycleDiffs) {
            char line[160];
            std::snprintf(line, sizeof line, "  %s: core %d cycles, chip %d, in %d of %zu cases\n",
                          std::filesystem::path(file).filename().c_str(), key.first, key.second, count,
                          cases.size());
            cycleReport += line;
        }
    }
    std::printf("single-step records: %d opcodes\n", opcodes);
    if (!cycleReport.empty())
        std::printf("cycle counts that differ from the chip's:\n%s", cycleReport.c_str());
}

// ---------------------------------------------------------------- instructions off the records

// A small program at 0xE000 (bank 0 on page 7), zero page in RAM bank F8 (page 1); page n
// shows bank n for pages 2-6.
struct Program {
    explicit Program(std::initializer_list<uint8_t> code) {
        FlatMachine();
        std::fill(Flat.begin(), Flat.end(), 0);
        const uint8_t mpr[8] = {0xFF, 0xF8, 2, 3, 4, 5, 6, 0};
        SetMpr(mpr);
        size_t i = 0;
        for (uint8_t b : code) Flat[i++] = b;
        M.PC = 0xE000;
        M.S = 0xFF;
        M.P = PceFlagI;
    }
    // Runs n instructions; returns the cycles they took.
    static int Run(int n) {
        M.CyclesLeft = 1 << 30;
        for (int i = 0; i < n; ++i) PceCpuStep();
        return (1 << 30) - M.CyclesLeft;
    }
    static uint8_t& Byte(uint32_t physical) { return Flat[physical]; }
    static uint8_t& ZeroPage(int offset) { return Flat[0xF8 * PceBankSize + offset]; }
};

TEST(PceCpuBlockTransfer, EachKindStepsItsAddressesAndCostsSixCyclesAByte) {
    struct Case {
        uint8_t Op;
        uint16_t Source, Destination;
        std::vector<uint8_t> Want; // destination bytes 0x4000.. after a 4-byte transfer
    };
    // Source bytes at 0x6000-0x6007 (bank 3) are 10 11 12 13 14 15 16 17; destination 0x4000 is bank 2.
    const Case cases[] = {
        {0x73, 0x6000, 0x4000, {0x10, 0x11, 0x12, 0x13}}, // TII
        {0xC3, 0x6003, 0x4003, {0x10, 0x11, 0x12, 0x13}}, // TDD
        {0xD3, 0x6000, 0x4000, {0x13, 0x00, 0x00, 0x00}}, // TIN: one destination
        {0xE3, 0x6000, 0x4000, {0x12, 0x13, 0x00, 0x00}}, // TIA: destination, destination + 1
        {0xF3, 0x6000, 0x4000, {0x10, 0x11, 0x10, 0x11}}, // TAI: source, source + 1
    };
    for (const Case& c : cases) {
        Program p({c.Op, uint8_t(c.Source), uint8_t(c.Source >> 8), uint8_t(c.Destination),
                   uint8_t(c.Destination >> 8), 4, 0});
        for (int i = 0; i < 8; ++i) Program::Byte(3 * PceBankSize + i) = uint8_t(0x10 + i);
        M.A = 0x5A;
        M.P = 0xC3;
        EXPECT_EQ(Program::Run(1), 17 + 6 * 4) << int(c.Op);
        for (size_t i = 0; i < c.Want.size(); ++i)
            EXPECT_EQ(Program::Byte(2 * PceBankSize + i), c.Want[i]) << int(c.Op) << " byte " << i;
        EXPECT_EQ(M.PC, 0xE007);
        EXPECT_EQ(M.A, 0x5A);
        EXPECT_EQ(M.P, 0xC3);
    }
    // A length of 0 moves 65,536 bytes and takes six cycles for each.
    Program p({0x73, 0x00, 0x60, 0x00, 0x40, 0x00, 0x00});
    Program::Byte(3 * PceBankSize + 0x1FFF) = 0x77; // source 7FFF lands on 5FFF
    EXPECT_EQ(Program::Run(1), 17 + 6 * 65536);
    EXPECT_EQ(Program::Byte(2 * PceBankSize + 0x1FFF), 0x77);
}

TEST(PceCpuDecimal, AdcAndSbcWorkDigitByDigitForOneCycleMore) {
    struct Case {
        uint8_t Op, A, M, CarryIn, Result, CarryOut;
    };
    const Case cases[] = {
        {0x69, 0x09, 0x01, 0, 0x10, 0}, {0x69, 0x99, 0x01, 0, 0x00, 1}, {0x69, 0x45, 0x38, 1, 0x84, 0},
        {0xE9, 0x10, 0x01, 1, 0x09, 1}, {0xE9, 0x00, 0x01, 1, 0x99, 0}, {0xE9, 0x50, 0x25, 0, 0x24, 1},
    };
    for (const Case& c : cases) {
        Program p({c.Op, c.M});
        M.A = c.A;
        M.P = uint8_t(PceFlagD | PceFlagV | c.CarryIn);
        EXPECT_EQ(Program::Run(1), 3);
        EXPECT_EQ(M.A, c.Result) << std::hex << int(c.A) << " op " << int(c.Op) << " " << int(c.M);
        EXPECT_EQ(M.P & PceFlagC, c.CarryOut);
        EXPECT_TRUE(M.P & PceFlagV) << "V stays in decimal mode";
        EXPECT_EQ(bool(M.P & PceFlagZ), c.Result == 0);
    }
}

TEST(PceCpuSet, TModeWorksOnTheZeroPageByteAtXAndOtherOpcodesRunPlainly) {
    // SET; ADC #$01 with D set: decimal add into zero page [X], 2 + 2 + 3 + 1 cycles.
    Program p({0xF4, 0x69, 0x01, 0xF4, 0xA9, 0x42});
    M.X = 0x10;
    M.A = 0x33;
    M.P = PceFlagD;
    Program::ZeroPage(0x10) = 0x19;
    EXPECT_EQ(Program::Run(2), 8);
    EXPECT_EQ(Program::ZeroPage(0x10), 0x20);
    EXPECT_EQ(M.A, 0x33);
    EXPECT_FALSE(M.P & PceFlagT);
    // SET; LDA #$42: a plain load.
    EXPECT_EQ(Program::Run(2), 4);
    EXPECT_EQ(M.A, 0x42);
    EXPECT_FALSE(M.P & PceFlagT);
}

TEST(PceCpuBranches, TakenCostsTwoMoreWhateverPagesItCrosses) {
    Program p({0xD0, 0x7F});
    M.P = 0;
    EXPECT_EQ(Program::Run(1), 4);
    EXPECT_EQ(M.PC, 0xE081);
    Program q({0xD0, 0x7F});
    M.P = PceFlagZ;
    EXPECT_EQ(Program::Run(1), 2);
    // BBS3 taken, BBR3 not taken.
    Program r({0xBF, 0x20, 0x03, 0x00, 0x00, 0x00, 0x3F, 0x20, 0x10});
    Program::ZeroPage(0x20) = 0x08;
    EXPECT_EQ(Program::Run(1), 8);
    EXPECT_EQ(M.PC, 0xE006);
    EXPECT_EQ(Program::Run(1), 6);
    EXPECT_EQ(M.PC, 0xE009);
}

TEST(PceCpuMapping, TamLoadsEveryNamedRegisterAndTmaReadsTheNamedOnes) {
    Program p({0x53, 0xFF});
    M.A = 0x2A;
    Program::Run(1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(M.Mpr[i], 0x2A);
        EXPECT_EQ(M.PageTable[i], M.BankTable[0x2A]);
    }
    Program q({0x43, 0x80, 0x43, 0x06, 0x43, 0x00});
    M.Mpr[7] = 0x11; // what the register holds, whatever the page shows
    M.Mpr[1] = 0x22;
    M.Mpr[2] = 0x44;
    Program::Run(1);
    EXPECT_EQ(M.A, 0x11);
    Program::Run(1);
    EXPECT_EQ(M.A, 0x66) << "two named registers read together";
    Program::Run(1);
    EXPECT_EQ(M.A, 0x66) << "no register named: A kept";
}

TEST(PceCpuZeroPage, IndirectPointerAtFFTakesItsHighByteFromTheStackPage) {
    // LDA ($FF): low byte at zero page FF, high byte at the first stack byte.
    Program p({0xB2, 0xFF});
    Program::ZeroPage(0xFF) = 0x34;
    Program::ZeroPage(0x100) = 0x62; // 0x6234: bank 3
    Program::Byte(3 * PceBankSize + 0x0234) = 0x99;
    Program::Run(1);
    EXPECT_EQ(M.A, 0x99);
}

} // namespace

namespace {

// The 65C02 part of the set the records leave out: each case runs a short program and checks
// the result it must leave.
TEST(PceCpuSixtyFiveOhTwo, ShortProgramsLeaveTheirResults) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Code;
        int Steps;
        uint8_t A, P;          // expected A and P
        int ZpOffset, ZpValue; // an expected zero-page byte (-1: none)
    };
    // Zero page before each run: 10/11 = 6000 (pointer), 20 = 0x0F; RAM 6000-6003 = 80 01 02 03.
    const Case cases[] = {
        {"LDA (zp,X)", {0xA2, 0x04, 0xA1, 0x0C}, 2, 0x80, PceFlagI | PceFlagN, -1, 0},
        {"LDA (zp),Y", {0xA0, 0x03, 0xB1, 0x10}, 2, 0x03, PceFlagI, -1, 0},
        {"JSR / RTS", {0x20, 0x06, 0xE0, 0xA9, 0x11, 0xEA, 0xA9, 0x22, 0x60}, 4, 0x11, PceFlagI, -1, 0},
        {"BSR / RTS", {0x44, 0x03, 0xA9, 0x11, 0xEA, 0xA9, 0x22, 0x60}, 4, 0x11, PceFlagI, -1, 0},
        {"PHP pushes B, PLA", {0x08, 0x68}, 2, PceFlagI | PceFlagB, PceFlagI, -1, 0},
        {"PLP loads P whole", {0xA9, 0xFF, 0x48, 0x28}, 3, 0xFF, 0xFF, -1, 0},
        {"RTI", {0xA9, 0xE0, 0x48, 0xA9, 0x0A, 0x48, 0xA9, 0xC3, 0x48, 0x40}, 7, 0xC3, 0xC3, -1, 0},
        {"BIT abs", {0xA9, 0x01, 0x2C, 0x00, 0x60}, 2, 0x01, PceFlagI | PceFlagN | PceFlagZ, -1, 0},
        {"TSB zp", {0xA9, 0xF0, 0x04, 0x20}, 2, 0xF0, PceFlagI, 0x20, 0xFF},
        {"TRB zp", {0xA9, 0x0C, 0x14, 0x20}, 2, 0x0C, PceFlagI, 0x20, 0x03},
        {"ROR A through C", {0x38, 0xA9, 0x01, 0x6A}, 3, 0x80, PceFlagI | PceFlagN | PceFlagC, -1, 0},
        {"CMP sets C and Z", {0xA9, 0x40, 0xC9, 0x40}, 2, 0x40, PceFlagI | PceFlagZ | PceFlagC, -1, 0},
        {"DEC zp,X", {0xA2, 0x10, 0xD6, 0x10}, 2, 0x00, PceFlagI, 0x20, 0x0E},
        {"STZ, SMB, RMB", {0x64, 0x20, 0xB7, 0x20, 0x07, 0x20}, 3, 0x00, PceFlagI, 0x20, 0x08},
        {"SAX, SXY, CLA", {0xA9, 0x01, 0xA2, 0x02, 0x22, 0x02, 0x62}, 5, 0x00, PceFlagI, -1, 0},
        {"PHX, PLY", {0xA2, 0x85, 0xDA, 0x7A, 0x98}, 4, 0x85, PceFlagI | PceFlagN, -1, 0},
        {"JMP (abs,X)", {0xA2, 0x02, 0x7C, 0x0E, 0x60}, 2, 0x00, PceFlagI, -1, 0},
        {"ADC binary overflow", {0xA9, 0x7F, 0x69, 0x01}, 2, 0x80, PceFlagI | PceFlagN | PceFlagV, -1, 0},
        {"SBC binary borrow", {0x18, 0xA9, 0x00, 0xE9, 0x00}, 3, 0xFF, PceFlagI | PceFlagN, -1, 0},
    };
    for (const Case& c : cases) {
        Program p({});
        for (size_t i = 0; i < c.Code.size(); ++i) Program::Byte(i) = c.Code[i];
        Program::ZeroPage(0x10) = 0x00;
        Program::ZeroPage(0x11) = 0x60;
        Program::ZeroPage(0x20) = 0x0F;
        const uint8_t ram[] = {0x80, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        for (int i = 0; i < 16; ++i) Program::Byte(3 * PceBankSize + i) = ram[i];
        // JMP (abs,X) target: the word at 6010 (600E + X) is E000.
        Program::Byte(3 * PceBankSize + 0x10) = 0x00;
        Program::Byte(3 * PceBankSize + 0x11) = 0xE0;
        Program::Run(c.Steps);
        EXPECT_EQ(M.A, c.A) << c.Name;
        EXPECT_EQ(M.P, c.P) << c.Name;
        if (c.ZpOffset >= 0) {
            EXPECT_EQ(Program::ZeroPage(c.ZpOffset), c.ZpValue) << c.Name;
        }
        const std::string name = c.Name;
        if (name == "JMP (abs,X)") {
            EXPECT_EQ(M.PC, 0xE000);
        } else if (name == "RTI") {
            EXPECT_EQ(M.PC, 0xE00A);
        } else if (name == "SAX, SXY, CLA") {
            EXPECT_EQ(M.X, 0x00);
            EXPECT_EQ(M.Y, 0x01);
        }
    }
}

} // namespace

namespace {

// Every opcode takes time, so no run of code (a bank of CSL bytes, say) keeps a frame from
// ending.
TEST(PceCpuTiming, EveryOpcodeCostsAtLeastTwoCycles) {
    for (int op = 0; op < 256; ++op) {
        Program p({uint8_t(op), 0x01, 0x20, 0x00, 0x40, 0x01, 0x00});
        EXPECT_GE(Program::Run(1), 2) << std::hex << op;
    }
}

} // namespace

namespace {

// A slice that spins in a wait loop ends in exactly the state single steps reach: the turns
// charged at once match the ones run, whatever the loop reads and however it was entered.
TEST(PceCpuWaitLoop, ASliceEndsWhereSingleStepsEnd) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Code;
        bool IoPage; // page 0 is the I/O page
    };
    const Case cases[] = {
        // LDA #1, STA $2200; then LDA $2200, BNE back.
        {"LDA abs / BNE", {0xA9, 0x01, 0x8D, 0x00, 0x22, 0xAD, 0x00, 0x22, 0xD0, 0xFB}, false},
        {"BBR0 zp to itself", {0x0F, 0x10, 0xFD}, false},
        {"BRA to itself", {0x80, 0xFE}, false},
        // LDA #1, STA $10; then LDA $10, AND #$01, TST #$80,$10, CMP #$05, BNE back.
        {"load, mask, test, compare",
         {0xA9, 0x01, 0x85, 0x10, 0xA5, 0x10, 0x29, 0x01, 0x83, 0x80, 0x10, 0xC9, 0x05, 0xD0, 0xF5},
         false},
        // LDA #7, STA $10, LDA #0, CLC, JMP to the BCC of CMP #5, LDA $10, BCC back: entered with
        // C clear and A = 0, the first turn branches back, the second leaves (then BRA to itself).
        {"entered at its branch",
         {0xA9, 0x07, 0x85, 0x10, 0xA9, 0x00, 0x18, 0x4C, 0x0E, 0xE0, 0xC9, 0x05, 0xA5, 0x10, 0x90, 0xFA,
          0x80, 0xFE},
         false},
        // Ten NOPs, then BRA back to the first.
        {"NOPs / BRA back", {0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x80, 0xF4}, false},
        // A counting loop changes X every turn: DEX, BNE back runs turn by turn.
        {"DEX / BNE", {0xCA, 0xD0, 0xFD, 0x80, 0xFE}, false},
        // LDA $0000 (VDC status on the I/O page), BPL back: each read is a device access.
        {"reads the I/O page", {0xAD, 0x00, 0x00, 0x10, 0xFB}, true},
    };
    for (const Case& c : cases) {
        for (int budget = 1; budget < 3000; budget += budget < 80 ? 1 : 97) {
            PceMachineState runs[2];
            for (int single = 0; single < 2; ++single) {
                Program p({});
                std::copy(c.Code.begin(), c.Code.end(), &Program::Byte(0));
                if (c.IoPage) M.IoBlock = M.PageTable[0];
                M.CyclesLeft = budget;
                if (single)
                    while (M.CyclesLeft >= 1) PceCpuStep();
                else
                    PceCpuRun();
                runs[single] = M;
            }
            const PceMachineState &slice = runs[0], &steps = runs[1];
            const std::string where = std::string(c.Name) + ", budget " + std::to_string(budget);
            EXPECT_EQ(slice.CyclesLeft, steps.CyclesLeft) << where;
            EXPECT_EQ(slice.PC, steps.PC) << where;
            EXPECT_EQ(slice.A, steps.A) << where;
            EXPECT_EQ(slice.X, steps.X) << where;
            EXPECT_EQ(slice.P, steps.P) << where;
        }
    }
}

} // namespace

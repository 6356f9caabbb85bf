// NES save states: a run split by a save and a load ends in the same picture, sound and memory
// as an unbroken run, on a cartridge program and on a program for each board family that keeps
// registers of its own, and on a disk image whose stand-in BIOS reads and writes the disk; the
// slots in the NES save folder and their labels; refusals (another game, another machine, a
// damaged file) that change nothing; the runner's options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "nes/nes_disk.h"
#include "nes/nes_internal.h"
#include "nes/nes_state.h"
#include "platform/headless/headless.h"
#include "shell/machine.h"
#include "machine_fixture.h"
#include "testutil.h"

namespace {

// ---------------------------------------------------------------- test programs

// 6502 code assembled at `Origin`.
struct Asm {
    uint16_t Origin = 0xE000;
    std::vector<uint8_t> B;
    uint16_t Pc() const { return uint16_t(Origin + B.size()); }
    void Op(std::initializer_list<uint8_t> b) { B.insert(B.end(), b); }
    void Abs(uint8_t op, uint16_t a) { Op({op, uint8_t(a), uint8_t(a >> 8)}); }
    void Write(uint16_t a, uint8_t v) { Op({0xA9, v}), Abs(0x8D, a); }
    void Branch(uint8_t op, uint16_t target) { Op({op, uint8_t(target - (Pc() + 2))}); }
};

// A register write of a board's program. Value: Fixed, or the frame count (zero page 10) or
// the main loop's count (00) shifted right by Shift; Serial: the five one-bit writes of the
// serial-register board, lowest bit first.
struct BoardWrite {
    enum Kind { Fixed, Frame, Loop, Serial, Read } What;
    uint16_t Address;
    uint8_t Value = 0;
};

struct BoardProgram {
    int Mapper;
    const char* Family;
    std::vector<BoardWrite> Init, Loop, Nmi, Irq;
};

void Emit(Asm& a, const BoardWrite& w) {
    switch (w.What) {
    case BoardWrite::Fixed: a.Write(w.Address, w.Value); break;
    case BoardWrite::Read: a.Abs(0xAD, w.Address); break;
    case BoardWrite::Frame:
    case BoardWrite::Loop:
        a.Op({0xA5, uint8_t(w.What == BoardWrite::Frame ? 0x10 : 0x00)});
        for (int i = 0; i < w.Value; ++i) a.Op({0x4A}); // LSR A
        a.Abs(0x8D, w.Address);
        break;
    case BoardWrite::Serial:
        a.Op({0xA5, 0x10});
        for (int i = 0; i < 5; ++i) a.Abs(0x8D, w.Address), a.Op({0x4A});
        break;
    }
}

// 128 KB of program ROM whose 8 KB banks hold their own number, the code in the last one (E000:
// reset, E400: NMI, E600: IRQ), and 32 KB of pattern ROM of varied tiles. The main loop counts
// in 00 and copies what 8000, A000 and C000 show; the NMI counts frames in 10, keeps a trace of
// 8000 per frame at 0300, plays the console's squares, triangle and noise at pitches of the
// frame count, and does the board's writes; the IRQ counts in 11.
std::vector<uint8_t> BoardImage(const BoardProgram& p) {
    Asm reset, nmi, irq;
    nmi.Origin = 0xE400, irq.Origin = 0xE600;
    reset.Op({0x78, 0xD8, 0xA2, 0xFF, 0x9A}); // SEI CLD LDX #FF TXS
    for (int i = 0; i < 2; ++i) {
        const uint16_t wait = reset.Pc();
        reset.Abs(0x2C, 0x2002);
        reset.Branch(0x10, wait); // BIT 2002; BPL
    }
    reset.Write(0x2006, 0x3F), reset.Write(0x2006, 0x00);
    for (int i = 0; i < 32; ++i) reset.Write(0x2007, uint8_t((i * 7 + 1) & 0x3F));
    reset.Write(0x4015, 0x0F);
    for (const BoardWrite& w : p.Init) Emit(reset, w);
    reset.Write(0x2000, 0x80), reset.Write(0x2001, 0x1E);
    reset.Op({0x58}); // CLI
    const uint16_t loop = reset.Pc();
    reset.Op({0xE6, 0x00});                          // INC 00
    reset.Abs(0xAD, 0x8000), reset.Op({0x85, 0x01}); // LDA 8000; STA 01
    reset.Abs(0xAD, 0xA000), reset.Op({0x85, 0x02}); // LDA A000; STA 02
    reset.Abs(0xAD, 0xC000), reset.Op({0x85, 0x03}); // LDA C000; STA 03
    for (const BoardWrite& w : p.Loop) Emit(reset, w);
    reset.Abs(0x4C, loop);

    nmi.Op({0x48, 0xE6, 0x10}); // PHA; INC 10
    nmi.Write(0x2005, 0), nmi.Write(0x2005, 0);
    nmi.Write(0x4000, 0xBF), nmi.Op({0xA5, 0x10}), nmi.Abs(0x8D, 0x4002), nmi.Write(0x4003, 0x01);
    nmi.Write(0x4004, 0x7F), nmi.Op({0xA5, 0x10, 0x0A}), nmi.Abs(0x8D, 0x4006), nmi.Write(0x4007, 0x02);
    nmi.Write(0x4008, 0xFF), nmi.Op({0xA5, 0x10}), nmi.Abs(0x8D, 0x400A), nmi.Write(0x400B, 0x01);
    nmi.Write(0x400C, 0x3F), nmi.Op({0xA5, 0x10}), nmi.Abs(0x8D, 0x400E), nmi.Write(0x400F, 0x08);
    for (const BoardWrite& w : p.Nmi) Emit(nmi, w);
    nmi.Op({0xA4, 0x10});                         // LDY 10
    nmi.Abs(0xAD, 0x8000), nmi.Abs(0x99, 0x0300); // LDA 8000; STA 0300,Y
    nmi.Op({0x68, 0x40});                         // PLA; RTI
    irq.Op({0x48, 0xE6, 0x11});
    for (const BoardWrite& w : p.Irq) Emit(irq, w);
    irq.Op({0x68, 0x40});

    std::vector<uint8_t> prg(0x20000);
    for (size_t i = 0; i < prg.size(); ++i) prg[i] = uint8_t(i / 0x2000);
    uint8_t* last = prg.data() + prg.size() - 0x2000;
    std::copy(reset.B.begin(), reset.B.end(), last);
    std::copy(nmi.B.begin(), nmi.B.end(), last + 0x400);
    std::copy(irq.B.begin(), irq.B.end(), last + 0x600);
    const uint8_t vectors[6] = {0x00, 0xE4, 0x00, 0xE0, 0x00, 0xE6};
    std::copy(vectors, vectors + 6, prg.end() - 6);

    const int mapper = p.Mapper;
    const uint8_t header[16] = {
        'N', 'E', 'S', 0x1A, 8, 4, uint8_t((mapper & 15) << 4 | 0x02), uint8_t(mapper & 0xF0)};
    std::vector<uint8_t> f(16 + prg.size() + 0x8000);
    std::copy(header, header + 16, f.begin());
    std::copy(prg.begin(), prg.end(), f.begin() + 16);
    uint8_t* chr = f.data() + 16 + prg.size();
    for (int i = 0; i < 0x8000; ++i) chr[i] = uint8_t((i * 73 + (i >> 10) * 29) ^ (i >> 4));
    return f;
}

using W = BoardWrite;
const BoardProgram BoardPrograms[] = {
    {0, "no registers", {}, {}, {}, {}},
    {1, "serial-register", {}, {{W::Loop, 0xE000}}, {{W::Serial, 0xA000}, {W::Serial, 0xC000}}, {}},
    {4,
     "scan-line counter",
     {{W::Fixed, 0xC000, 20}, {W::Fixed, 0xC001, 0}, {W::Fixed, 0xE001, 0}},
     {{W::Fixed, 0x8000, 0x46}, {W::Loop, 0x8001, 2}},
     {{W::Fixed, 0x8000, 0x82}, {W::Frame, 0x8001}, {W::Fixed, 0x8000, 0x07}, {W::Frame, 0x8001, 1}},
     {{W::Fixed, 0xE000, 0}, {W::Fixed, 0xE001, 0}}},
    {5,
     "extended",
     {{W::Fixed, 0x5100, 3},
      {W::Fixed, 0x5101, 3},
      {W::Fixed, 0x5203, 100},
      {W::Fixed, 0x5204, 0x80},
      {W::Fixed, 0x5015, 3},
      {W::Fixed, 0x5000, 0xBF}},
     {{W::Loop, 0x5205}, {W::Loop, 0x5206, 3}, {W::Read, 0x5205}, {W::Loop, 0x5120, 1}},
     {{W::Frame, 0x5114}, {W::Frame, 0x5128}, {W::Frame, 0x5002}, {W::Fixed, 0x5003, 0x01}},
     {{W::Read, 0x5204}}},
    {23,
     "nibble-register",
     {{W::Fixed, 0xF000, 0x0}, {W::Fixed, 0xF004, 0xC}, {W::Fixed, 0xF008, 0x03}},
     {{W::Loop, 0xB000}},
     {{W::Frame, 0x8000},
      {W::Frame, 0xC000, 1},
      {W::Frame, 0x9002, 1},
      {W::Frame, 0xB004, 2},
      {W::Frame, 0xF000}},
     {{W::Fixed, 0xF00C, 0}}},
    {24,
     "expansion sound",
     {{W::Fixed, 0xF000, 0xE0}, {W::Fixed, 0xF001, 0x03}, {W::Fixed, 0x9000, 0x3F}, {W::Fixed, 0xB000, 0x20}},
     {{W::Loop, 0xD000}, {W::Loop, 0xA001, 2}},
     {{W::Frame, 0x8000},
      {W::Frame, 0x9001},
      {W::Fixed, 0x9002, 0x81},
      {W::Frame, 0xB001, 1},
      {W::Fixed, 0xB002, 0x80},
      {W::Fixed, 0xA000, 0x1F},
      {W::Fixed, 0xA002, 0x80}},
     {{W::Fixed, 0xF002, 0}}},
    {19,
     "wave-RAM sound",
     {{W::Fixed, 0xF800, 0xFF}, {W::Fixed, 0x4800, 0x0F}, {W::Fixed, 0x5000, 0x00}, {W::Fixed, 0x5800, 0x80}},
     {{W::Loop, 0xF800, 1}, {W::Loop, 0x4800}},
     {{W::Frame, 0xE000},
      {W::Frame, 0x8000},
      {W::Fixed, 0xF800, 0xF8},
      {W::Frame, 0x4800},
      {W::Fixed, 0x4800, 0},
      {W::Frame, 0x4800, 2},
      {W::Fixed, 0x4800, 0xE0},
      {W::Fixed, 0x4800, 0x00},
      {W::Fixed, 0x4800, 0x0F}},
     {{W::Fixed, 0x5800, 0x80}}},
};

// ---------------------------------------------------------------- the disk system

// A side of one file: disk info, file count, a header and the data block.
std::vector<uint8_t> MakeSide(uint8_t sideNumber, uint8_t game) {
    std::vector<uint8_t> s = {0x01};
    const char* sig = "*NINTENDO-HVC*";
    s.insert(s.end(), sig, sig + 14);
    s.resize(56, 0);
    s[16] = game; // in the game name of the disk-info block
    s[21] = sideNumber;
    const uint8_t blocks[] = {0x02, 0x01, 0x03, 0x00, 0x01, 'F',  'I',  'L',  'E', 'N',
                              'A',  'M',  'E',  0x00, 0x60, 0x40, 0x00, 0x00, 0x04};
    s.insert(s.end(), blocks, blocks + sizeof blocks);
    for (int i = 0; i < 0x40; ++i) s.push_back(uint8_t(i * 3));
    s.resize(NesDiskSideSize, 0);
    return s;
}

std::vector<uint8_t> DiskImage(uint8_t game = 'A') {
    std::vector<uint8_t> f(16, 0);
    const uint8_t start[5] = {'F', 'D', 'S', 0x1A, 2};
    std::copy(start, start + 5, f.begin());
    for (uint8_t side = 0; side < 2; ++side) {
        const std::vector<uint8_t> s = MakeSide(side, game);
        f.insert(f.end(), s.begin(), s.end());
    }
    return f;
}

// A stand-in BIOS that reads and writes the disk over and over: from the start it reads the
// disk-info block (a varying number of bytes: the loop count in 00 picks how far), then the
// blocks up to the file's data and writes the loop count over the data, counting passes in 10.
// The drive sits at a different place at every frame's end.
std::vector<uint8_t> ReadWriteBios() {
    Asm a;
    const uint16_t start = a.Pc();
    a.Op({0xE6, 0x00});                           // INC 00
    a.Write(0x4025, 0x06), a.Write(0x4025, 0x44); // transfer reset; read
    a.Op({0xA5, 0x00, 0x29, 0x1F, 0xAA, 0xE8});   // LDA 00; AND #1F; TAX; INX
    const uint16_t info = a.Pc();
    a.Abs(0xAD, 0x4031), a.Op({0x9D, 0x00, 0x02}); // LDA 4031; STA 0200,X
    a.Op({0xCA}), a.Branch(0xD0, info);            // DEX; BNE
    a.Write(0x4025, 0x40), a.Write(0x4025, 0x44);  // next block
    a.Op({0xA2, 0x36});                            // LDX #54: the rest of disk info, to 0240
    const uint16_t rest = a.Pc();
    a.Abs(0xAD, 0x4031), a.Op({0x9D, 0x40, 0x02}), a.Op({0xCA}), a.Branch(0xD0, rest);
    for (int block = 0; block < 2; ++block) a.Write(0x4025, 0x40), a.Write(0x4025, 0x44);
    a.Write(0x4025, 0x00), a.Write(0x4025, 0x40); // write mode
    a.Op({0xA2, 0x20});                           // LDX #32
    const uint16_t write = a.Pc();
    a.Op({0xA5, 0x00}), a.Abs(0x8D, 0x4024), a.Op({0xCA}), a.Branch(0xD0, write);
    a.Op({0xE6, 0x10});
    a.Abs(0x4C, start);
    std::vector<uint8_t> b(0x2000, 0xEA);
    std::copy(a.B.begin(), a.B.end(), b.begin());
    b[0x1F00] = 0x40;
    const uint8_t vectors[6] = {0x00, 0xFF, 0x00, 0xE0, 0x00, 0xFF};
    std::copy(vectors, vectors + 6, b.end() - 6);
    return b;
}

// ---------------------------------------------------------------- the fixture

// What a run ends with: its last frames, the CPU's and the PPU's memory, the disk sides.
struct Outcome {
    std::vector<ShownFrame> Frames;
    std::vector<uint8_t> CpuMemory, PpuMemory, Sides;
    int32_t DiskPosition = 0;
};

class NesStateTest : public MachineRunTest {
  protected:
    void SetUp() override {
        SetUpFolder("nesstate");
        Settings.NesSaveDir = Dir + "/fcsave";
    }
    Outcome Finish(int frames) {
        Outcome o;
        for (int i = 0; i < frames; ++i) o.Frames.push_back(Run());
        const NesMachineState& m = NesMachine;
        o.CpuMemory.assign(m.CpuMemoryImage, m.CpuMemoryImage + sizeof m.CpuMemoryImage);
        o.PpuMemory.assign(m.PpuMemory, m.PpuMemory + 0x4000);
        o.Sides = NesDisk.Sides;
        o.DiskPosition = NesDisk.DiskPosition;
        return o;
    }
    // Opens an image afresh: the one before closed, no battery or board memory kept from it, the
    // image file as first written (a disk written back at the close would start otherwise).
    void Fresh(const std::vector<uint8_t>& bytes, const std::string& name) {
        CloseImage();
        std::filesystem::remove_all(Dir + "/fcsave");
        ASSERT_TRUE(Open(Write(bytes, name))) << name;
    }
    // An image run `before` frames and saved, then run `after` frames on; and opened afresh,
    // loaded and run `after` frames: the two must end alike. (The unbroken run is the saved one
    // going on: a power-on keeps the noise generators running, so two sessions differ anyway.)
    void ExpectSplitRunsAlike(const std::vector<uint8_t>& bytes, const std::string& name, int before,
                              int after, const char* what) {
        Fresh(bytes, name);
        for (int i = 0; i < before; ++i) Run();
        const std::string state = Dir + "/split.st0";
        ASSERT_EQ(SaveStateToFile(state.c_str()), 0) << what;
        const Outcome unbroken = Finish(after);

        Fresh(bytes, name); // from the power-on state: the load must set everything
        Run();
        ASSERT_EQ(LoadStateFromFile(state.c_str()), 0) << what << ": " << ProblemLine;
        const Outcome split = Finish(after);

        for (int i = 0; i < after; ++i) {
            EXPECT_TRUE(unbroken.Frames[i].Picture == split.Frames[i].Picture)
                << what << ": picture of frame " << i;
            EXPECT_TRUE(unbroken.Frames[i].Sound == split.Frames[i].Sound)
                << what << ": sound of frame " << i;
        }
        EXPECT_TRUE(unbroken.CpuMemory == split.CpuMemory) << what;
        EXPECT_TRUE(unbroken.PpuMemory == split.PpuMemory) << what;
        EXPECT_TRUE(unbroken.Sides == split.Sides) << what;
        EXPECT_EQ(unbroken.DiskPosition, split.DiskPosition) << what;
    }
};

// ---------------------------------------------------------------- determinism

TEST_F(NesStateTest, SplitRunsEndAlikeOnEveryBoardFamily) {
    for (const BoardProgram& p : BoardPrograms) {
        ExpectSplitRunsAlike(BoardImage(p), "board" + std::to_string(p.Mapper) + ".nes", 37, 25, p.Family);
        // The program got far enough to use what it is testing: frames counted, the board's IRQ
        // taken where it has one, sound playing.
        EXPECT_GT(NesMachine.CpuMemoryImage[0x10], 50) << p.Family;
        if (!p.Irq.empty()) {
            EXPECT_GT(NesMachine.CpuMemoryImage[0x11], 0) << p.Family;
        }
    }
}

TEST_F(NesStateTest, SplitRunsOfADiskImageEndAlikeWithTheSidesAndTheDrive) {
    WriteBytes(Dir + "/disksys.rom", ReadWriteBios());
    ExpectSplitRunsAlike(DiskImage(), "disk.fds", 20, 10, "disk image");
    EXPECT_GT(NesMachine.CpuMemoryImage[0x10], 0); // the BIOS got round to its writes
    EXPECT_TRUE(NesDisk.DiskWritten);

    // The sides and the drive come back from the state, whatever happened after the save.
    const std::string state = Dir + "/disk.st0";
    ASSERT_EQ(SaveStateToFile(state.c_str()), 0);
    const std::vector<uint8_t> sides = NesDisk.Sides;
    const int32_t position = NesDisk.DiskPosition;
    NesDisk.Sides[NesDiskSideSize + 100] ^= 0xFF;
    NesDiskInsert(2);
    Run();
    ASSERT_EQ(LoadStateFromFile(state.c_str()), 0) << ProblemLine;
    EXPECT_TRUE(NesDisk.Sides == sides);
    EXPECT_EQ(NesDisk.DiskPosition, position);
    EXPECT_EQ(NesDisk.DiskSide, 0);

    // The program's writes go back into the image at the close; its states still load after,
    // and a state of another disk is refused.
    const std::vector<uint8_t> written = ReadBytes(Dir + "/disk.fds");
    CloseImage();
    ASSERT_FALSE(ReadBytes(Dir + "/disk.fds") == written);
    ASSERT_TRUE(Open(Dir + "/disk.fds"));
    EXPECT_EQ(LoadStateFromFile(state.c_str()), 0) << ProblemLine;
    ASSERT_TRUE(Open(Write(DiskImage('B'), "other.fds")));
    EXPECT_EQ(LoadStateFromFile(state.c_str()), 1);
    EXPECT_NE(std::string(ProblemLine).find("is a state of disk.fds"), std::string::npos) << ProblemLine;
}

// ---------------------------------------------------------------- slots, refusals

std::vector<uint8_t> CartImage(uint8_t fill) {
    BoardProgram p = BoardPrograms[0];
    std::vector<uint8_t> f = BoardImage(p);
    f[16 + 5] = fill; // a program byte the code never reads: another game
    return f;
}

TEST_F(NesStateTest, SlotsLiveInTheNesSaveFolderWithDatedLabels) {
    ASSERT_TRUE(Open(Write(CartImage(0), "My Game.nes")));
    for (int i = 0; i < 5; ++i) Run();
    EXPECT_EQ(NesStatePath(7), Dir + "/fcsave/My Game.st7");
    ComputeSlotLabels();
    EXPECT_EQ(std::string(SlotLabels[7]), "Slot &7\tEmpty");
    ASSERT_EQ(SaveStateSlot(7), 0);
    EXPECT_TRUE(std::filesystem::exists(Dir + "/fcsave/My Game.st7"));
    ComputeSlotLabels();
    EXPECT_TRUE(MatchesDigits(SlotLabels[7], "Slot &7\t####/##/## ##:##:##")) << SlotLabels[7];
    EXPECT_EQ(std::string(SlotLabels[6]), "Slot &6\tEmpty");

    // The header: the machine's magic and the format version.
    const std::vector<uint8_t> bytes = ReadBytes(Dir + "/fcsave/My Game.st7");
    ASSERT_GE(bytes.size(), size_t(16));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "NEST");
    EXPECT_EQ(bytes[6] | bytes[7] << 8, 1);

    const uint8_t counted = NesMachine.CpuMemoryImage[0x10];
    for (int i = 0; i < 5; ++i) Run();
    ASSERT_NE(NesMachine.CpuMemoryImage[0x10], counted);
    ASSERT_EQ(LoadStateSlot(7), 0);
    EXPECT_EQ(NesMachine.CpuMemoryImage[0x10], counted);
}

TEST_F(NesStateTest, RefusedStatesChangeNothing) {
    const std::string game = Write(CartImage(0), "first.nes");
    const std::string other = Write(CartImage(1), "second.nes");
    ASSERT_TRUE(Open(game));
    for (int i = 0; i < 10; ++i) Run();
    const std::string state = Dir + "/first.st0";
    ASSERT_EQ(SaveStateToFile(state.c_str()), 0);
    const std::vector<uint8_t> good = ReadBytes(state);

    // Damaged copies of the state, and states of other games and machines.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1), longer = good, newer = good, foreign = good;
    longer.push_back(0);
    newer[6] = 2;
    std::memcpy(foreign.data(), "PCES", 4);
    struct Case {
        const char* What;
        std::vector<uint8_t> Bytes;
        std::string Message;
    };
    const std::string path = Dir + "/bad.st0";
    const Case cases[] = {
        {"cut short", cut,
         path + " is cut short (" + std::to_string(cut.size()) + " bytes); the state was not loaded"},
        {"too long", longer, path + " has 1 bytes more than a state of this game; the state was not loaded"},
        {"newer format", newer, path + " was written in a newer state format (2) than this program reads"},
        {"another machine", foreign, path + " is not a NES state"},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12),
         path + " is cut short (12 bytes); the state was not loaded"},
    };
    for (int i = 0; i < 7; ++i) Run();
    const Outcome before = Finish(0);
    for (const Case& c : cases) {
        WriteBytes(path, c.Bytes);
        ClearProblem();
        EXPECT_EQ(LoadStateFromFile(path.c_str()), 1) << c.What;
        EXPECT_EQ(std::string(ProblemLine), c.Message) << c.What;
        EXPECT_TRUE(Finish(0).CpuMemory == before.CpuMemory) << c.What;
    }

    // Another game: the message names both images by name and CRC-32.
    ASSERT_TRUE(Open(other));
    ClearProblem();
    EXPECT_EQ(LoadStateFromFile(state.c_str()), 1);
    const std::string message = ProblemLine;
    EXPECT_EQ(message.find(state + " is a state of first.nes (CRC-32 "), 0u) << message;
    EXPECT_NE(message.find("), not of second.nes (CRC-32 "), std::string::npos) << message;
    EXPECT_NE(message.find("the state was not loaded"), std::string::npos) << message;
}

TEST_F(NesStateTest, WildValuesAreBoundedBeforeUse) {
    // A state of the right game and length whose fields past the identity are all 0xFF (page
    // codes naming no memory, counters and indices out of range) loads, and the machine runs on
    // inside its memories.
    for (const BoardProgram& p : BoardPrograms) {
        ASSERT_TRUE(Open(Write(BoardImage(p), "wild.nes"))) << p.Family;
        Run();
        const std::string state = Dir + "/wild.st0";
        ASSERT_EQ(SaveStateToFile(state.c_str()), 0);
        std::vector<uint8_t> bytes = ReadBytes(state);
        const size_t fields = 12 + 4 + 1 + std::string("wild.nes").size();
        std::fill(bytes.begin() + long(fields), bytes.end(), 0xFF);
        WriteBytes(state, bytes);
        ASSERT_EQ(LoadStateFromFile(state.c_str()), 0) << p.Family << ": " << ProblemLine;
        const NesMachineState& m = NesMachine;
        for (int page = 0; page < 8; ++page) {
            const uintptr_t first = m.PrgPageTable[page] + uintptr_t(page) * 0x2000;
            const bool inRam = first >= uintptr_t(m.CpuMemoryImage) &&
                               first + 0x2000 <= uintptr_t(m.CpuMemoryImage) + sizeof m.CpuMemoryImage;
            const bool inRom =
                first >= uintptr_t(m.PrgRom) && first + 0x2000 <= uintptr_t(m.PrgRom) + m.PrgRomSize;
            EXPECT_TRUE(inRam || inRom) << p.Family << " page " << page;
        }
        for (int i = 0; i < 3; ++i) Run();
    }
}

TEST_F(NesStateTest, RunnerSplitsARunWithItsOptions) {
    const std::string image = Write(BoardImage(BoardPrograms[2]), "run.nes");
    const std::string state = Dir + "/run.st5";
    std::string out;
    auto run = [&](const std::string& args) {
        return RunHeadless("--start-dir " + Quote(Dir) + " " + args + " " + Quote(image) + " 2>&1", &out);
    };
    ASSERT_EQ(run("--frames 60 --screenshot " + Quote(Dir + "/a.png") + " --peek 0:2048"), 0) << out;
    const std::string unbroken = out;
    ASSERT_EQ(run("--frames 23 --save-state " + Quote(state)), 0) << out;
    ASSERT_EQ(run("--frames 37 --load-state " + Quote(state) + " --screenshot " + Quote(Dir + "/b.png") +
                  " --peek 0:2048"),
              0)
        << out;
    EXPECT_EQ(out, unbroken);
    EXPECT_TRUE(ReadBytes(Dir + "/a.png") == ReadBytes(Dir + "/b.png"));

    // A state of another machine is refused by its magic.
    WriteBytes(Dir + "/gb.st0", {'G', 'B', 'S', 'T', 0, 0, 1, 0, 0, 0, 0, 0});
    EXPECT_EQ(run("--frames 1 --load-state " + Quote(Dir + "/gb.st0")), 1) << out;
    EXPECT_NE(out.find("is not a NES state"), std::string::npos) << out;
}

} // namespace

// The disk system on images and a stand-in BIOS built here: the BIOS file and the containers
// (fds with and without its header, fam at both offsets) and their refusals, the drive registers
// and the block model, the timer and transfer interrupts, side changes and eject, writing the
// disk back (only when written, atomically, keeping the container, falling back to the save
// folder), and the runner's --disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "nes/nes.h"
#include "nes/nes_disk.h"
#include "nes/nes_internal.h"
#include "resources/menu.h"
#include "shell/window.h"
#include "testutil.h"

namespace {

// ---------------------------------------------------------------- disk sides

struct DiskFile {
    uint8_t Id;
    std::vector<uint8_t> Data;
};

// A side as the drive sees it: disk info, file count, then a header and a data block per file.
std::vector<uint8_t> MakeSide(const std::vector<DiskFile>& files, uint8_t sideNumber = 0) {
    std::vector<uint8_t> s = {0x01};
    const char* sig = "*NINTENDO-HVC*";
    s.insert(s.end(), sig, sig + 14);
    s.resize(56, 0);
    s[21] = sideNumber; // side number field of the disk-info block
    s.push_back(0x02);
    s.push_back(uint8_t(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        const DiskFile& f = files[i];
        const uint16_t size = uint16_t(f.Data.size());
        s.insert(s.end(), {0x03, uint8_t(i), f.Id, 'F', 'I', 'L', 'E', 'N', 'A', 'M', uint8_t('0' + i), 0x00,
                           0x60, uint8_t(size), uint8_t(size >> 8), 0x00});
        s.push_back(0x04);
        s.insert(s.end(), f.Data.begin(), f.Data.end());
    }
    s.resize(NesDiskSideSize, 0);
    return s;
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list) {
    return std::vector<uint8_t>(list);
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> FdsHeader(int sides) {
    std::vector<uint8_t> h(16, 0);
    const uint8_t start[5] = {'F', 'D', 'S', 0x1A, uint8_t(sides)};
    std::copy(start, start + 5, h.begin());
    return h;
}

// Two sides told apart by their first file.
std::vector<uint8_t> SideA() {
    return MakeSide({{0x11, Bytes({'A', 'B', 'C', 'D'})}, {0x22, Bytes({1, 2, 3})}}, 0);
}
std::vector<uint8_t> SideB() {
    return MakeSide({{0x33, Bytes({'Z', 'Y'})}}, 1);
}

// A fam container: the sides at offset `at`, other bytes around them that must survive.
std::vector<uint8_t> Fam(size_t at) {
    std::vector<uint8_t> f(at);
    for (size_t i = 0; i < at; ++i) f[i] = uint8_t(i * 7 + 3);
    f = Concat({f, SideA(), SideB(), SideA(), SideB()});
    for (int i = 0; i < 300; ++i) f.push_back(uint8_t(0xC0 + i));
    return f;
}

// ---------------------------------------------------------------- the stand-in BIOS

// A few 6502 instructions assembled at E000; the vectors are set by Bios().
struct Asm {
    std::vector<uint8_t> B;
    uint16_t Pc() const { return uint16_t(0xE000 + B.size()); }
    void Op(std::initializer_list<uint8_t> b) { B.insert(B.end(), b); }
    void Abs(uint8_t op, uint16_t a) { Op({op, uint8_t(a), uint8_t(a >> 8)}); }
    void LdaImm(uint8_t v) { Op({0xA9, v}); }
    void LdaAbs(uint16_t a) { Abs(0xAD, a); }
    void StaAbs(uint16_t a) { Abs(0x8D, a); }
    void Branch(uint8_t op, uint16_t target) { Op({op, uint8_t(target - (Pc() + 2))}); }
    void Jmp(uint16_t a) { Abs(0x4C, a); }
    void Write(uint16_t a, uint8_t v) {
        LdaImm(v);
        StaAbs(a);
    }
    // Reads `count` bytes from 4031 to dest (count 0: the count is in zero page 00).
    void ReadBytes(uint16_t dest, uint8_t count) {
        Op({0xA2, 0x00}); // LDX #0
        const uint16_t loop = Pc();
        LdaAbs(0x4031);
        Abs(0x9D, dest); // STA dest,X
        Op({0xE8});      // INX
        if (count)
            Op({0xE0, count}); // CPX #count
        else
            Op({0xE4, 0x00}); // CPX 00
        Branch(0xD0, loop);
    }
    // Ends the previous block and starts the next one in read (0x44) or write (0x40) mode.
    void NextBlock(uint8_t mode) {
        Write(0x4025, uint8_t(mode & ~0x40) | 0x04);
        Write(0x4025, mode);
    }
    void Halt() { Jmp(Pc()); }
};

// 8 KB: the code at E000, NMI -> RTI at FF00, RESET -> E000, IRQ -> irq at FF10.
std::vector<uint8_t> Bios(const Asm& code, std::vector<uint8_t> irq = {0x40}) {
    std::vector<uint8_t> b(0x2000, 0xEA);
    std::copy(code.B.begin(), code.B.end(), b.begin());
    b[0x1F00] = 0x40;
    std::copy(irq.begin(), irq.end(), b.begin() + 0x1F10);
    const uint8_t vectors[6] = {0x00, 0xFF, 0x00, 0xE0, 0x10, 0xFF};
    std::copy(vectors, vectors + 6, b.end() - 6);
    return b;
}

Asm IdleBios() {
    Asm a;
    a.Halt();
    return a;
}

// Reads disk info to 0200, the file count to 0240, the first header to 0250 and the first
// file's data block (code and data) to 0300, then two bytes past its end (the checksum the
// disk would give) to 02F0; 02FF = 1 when done.
Asm ReaderBios() {
    Asm a;
    a.Write(0x4025, 0x06); // transfer reset, read mode
    a.Write(0x4025, 0x44); // first block
    a.ReadBytes(0x0200, 56);
    a.NextBlock(0x44);
    a.ReadBytes(0x0240, 2);
    a.NextBlock(0x44);
    a.ReadBytes(0x0250, 16);
    a.NextBlock(0x44);
    a.LdaAbs(0x025D);                     // size, low byte
    a.Op({0x18, 0x69, 0x01, 0x85, 0x00}); // CLC; ADC #1; STA 00
    a.ReadBytes(0x0300, 0);
    a.LdaAbs(0x4031);
    a.StaAbs(0x02F0);
    a.LdaAbs(0x4031);
    a.StaAbs(0x02F1);
    a.Write(0x02FF, 1);
    a.Halt();
    return a;
}

// Reads up to the first file's header, then writes its data block: the dropped first byte, the
// block code 4, the new data from E200, then two more bytes past the block's end.
Asm WriterBios(const std::vector<uint8_t>& data) {
    Asm a;
    a.Write(0x4025, 0x06);
    a.Write(0x4025, 0x44);
    a.ReadBytes(0x0200, 56);
    a.NextBlock(0x44);
    a.ReadBytes(0x0240, 2);
    a.NextBlock(0x44);
    a.ReadBytes(0x0250, 16);
    a.NextBlock(0x40); // write mode
    a.Write(0x4024, 0x00);
    a.Write(0x4024, 0x04);
    a.Op({0xA2, 0x00}); // LDX #0
    const uint16_t loop = a.Pc();
    a.Abs(0xBD, 0xE200); // LDA E200,X
    a.StaAbs(0x4024);
    a.Op({0xE8, 0xE0, uint8_t(data.size())}); // INX; CPX #n
    a.Branch(0xD0, loop);
    a.Write(0x4024, 0xAA);
    a.Write(0x4024, 0xAA);
    a.Write(0x02FF, 1);
    a.Halt();
    a.B.resize(0x200, 0xEA);
    a.B.insert(a.B.end(), data.begin(), data.end());
    return a;
}

class NesDiskTest : public ::testing::Test {
  protected:
    std::string Dir;
    void SetUp() override {
        Dir = MakeTempDir("nesdisk");
        Settings.StartDirectory = Dir;
        Settings.NesSaveDir = Dir + "/fcsave";
        WorkPictureAllocate();
        Shell.DrawThisFrame = 0;
    }
    void TearDown() override {
        NesUnloadRom();
        WorkPictureFree();
        std::error_code ec;
        std::filesystem::permissions(Dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(Dir);
    }
    void PutBios(const Asm& code, std::vector<uint8_t> irq = {0x40}) {
        WriteBytes(Dir + "/disksys.rom", Bios(code, std::move(irq)));
    }
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name) {
        const std::string path = Dir + "/" + name;
        WriteBytes(path, bytes);
        return path;
    }
    bool Load(const std::vector<uint8_t>& bytes, const std::string& name = "game.fds") {
        return NesLoadRom(Write(bytes, name).c_str()) != 0;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) NesRunFrame();
    }
    static uint8_t Rd(uint16_t a) { return NesReadByte(a); }
    static void Wr(uint16_t a, uint8_t v) { NesWriteByte(a, v); }
    static std::vector<uint8_t> ReadN(int n) {
        std::vector<uint8_t> v;
        for (int i = 0; i < n; ++i) v.push_back(Rd(0x4031));
        return v;
    }
    std::string Headless(const std::string& args, std::string* out) {
        return std::to_string(RunHeadless("--start-dir " + Quote(Dir) + " " + args + " 2>&1", out));
    }
};

// ---------------------------------------------------------------- loading

TEST_F(NesDiskTest, ContainersLoadWithTheirSides) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        const char* FileName;
        int Sides;
        int Format;
        size_t Offset;
    };
    const Case cases[] = {
        {"fds with header", Concat({FdsHeader(2), SideA(), SideB()}), "a.fds", 2, 1, 16},
        {"fds with header and trailing bytes", Concat({FdsHeader(1), SideA(), Bytes({9, 9, 9})}), "b.FDS", 1,
         1, 16},
        {"fds without header", Concat({SideA(), SideB()}), "c.fds", 2, 1, 0},
        {"fam at 61824", Fam(61824), "d.fam", 4, 2, 61824},
        {"fam at 61849", Fam(61849), "e.FAM", 4, 3, 61849},
    };
    PutBios(IdleBios());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(Load(c.File, c.FileName));
        EXPECT_EQ(NesMachineRecord.DiskSides(), c.Sides);
        EXPECT_EQ(NesDisk.DiskFormat, c.Format);
        EXPECT_EQ(NesDisk.SideOffset, c.Offset);
        EXPECT_EQ(NesMachine.MapperNumber, NesDiskMapperNumber);
        ASSERT_EQ(NesDisk.Sides.size(), size_t(c.Sides) * NesDiskSideSize);
        EXPECT_TRUE(std::equal(NesDisk.Sides.begin(), NesDisk.Sides.end(), c.File.begin() + long(c.Offset)));
        // The BIOS is at E000-FFFF, 6000-DFFF is RAM.
        EXPECT_EQ(NesPeekByte(0xFFFC), 0x00);
        EXPECT_EQ(NesPeekByte(0xFFFD), 0xE0);
        Wr(0x9000, 0x5A);
        Wr(0xDFFF, 0xA5);
        Wr(0xE000, 0x00); // ROM
        EXPECT_EQ(NesPeekByte(0x9000), 0x5A);
        EXPECT_EQ(NesPeekByte(0xDFFF), 0xA5);
        EXPECT_EQ(NesPeekByte(0xE000), 0x4C);
        NesUnloadRom();
        EXPECT_EQ(NesMachineRecord.DiskSides(), 0);
    }
}

TEST_F(NesDiskTest, BadImagesAreRefused) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        const char* FileName;
        const char* Reason;
    };
    std::vector<uint8_t> fam = Fam(61824);
    fam[61826] = 'X';
    std::vector<uint8_t> shortFam = Fam(61849);
    shortFam.resize(61849 + 1000);
    std::vector<uint8_t> noSignature = Concat({SideA()});
    noSignature[1] = '?';
    const Case cases[] = {
        {"0 sides", Concat({FdsHeader(0), SideA()}), "a.fds", "0 disk sides"},
        {"shorter than its header", Concat({FdsHeader(3), SideA(), SideB()}), "b.fds",
         "shorter than its 3 sides"},
        {"no header, part of a side", Concat({SideA(), Bytes({1, 2})}), "c.fds", "not a disk image"},
        {"no header, no disk-info block", noSignature, "d.fds", "not a disk image"},
        {"empty", {}, "e.fds", "not a disk image"},
        {"fam without NINTENDO", fam, "f.fam", "not a fam disk image"},
        {"fam ending inside its first side", shortFam, "g.fam", "ends inside its first disk side"},
    };
    PutBios(IdleBios());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Write(c.File, c.FileName);
        std::string out;
        EXPECT_EQ(Headless(Quote(path) + " --frames 1", &out), "1");
        EXPECT_NE(out.find(c.Reason), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(ReadBytes(path), c.File);
    }
    // A cartridge cannot ask for the disk system's number (NES 2.0 header, mapper 1000).
    std::vector<uint8_t> cart = {'N', 'E', 'S', 0x1A, 1, 0, 0x80, 0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0};
    cart.resize(16 + 0x4000, 0);
    EXPECT_FALSE(NesLoadRom(Write(cart, "cart.nes").c_str()));
}

TEST_F(NesDiskTest, TheBiosMustBeInTheStartDirectory) {
    const std::string image = Write(Concat({FdsHeader(1), SideA()}), "game.fds");
    std::string out;
    EXPECT_EQ(Headless(Quote(image) + " --frames 1", &out), "1");
    EXPECT_EQ(out, "jyn: " + image + ": the disk system needs its BIOS file disksys.rom in " + Dir +
                       " (No such file or directory)\n");
    // In the desktop's path as well: the loader itself refuses.
    EXPECT_FALSE(NesLoadRom(image.c_str()));
    EXPECT_EQ(NesMachineRecord.DiskSides(), 0);

    WriteBytes(Dir + "/disksys.rom", std::vector<uint8_t>(4096, 0));
    EXPECT_EQ(Headless(Quote(image) + " --frames 1", &out), "1");
    EXPECT_NE(out.find("disksys.rom in " + Dir + " is 4096 bytes, not 8192"), std::string::npos) << out;

    PutBios(IdleBios());
    EXPECT_EQ(Headless(Quote(image) + " --frames 1", &out), "0") << out;
}

// ---------------------------------------------------------------- the drive

TEST_F(NesDiskTest, RegistersAndSound) {
    PutBios(IdleBios());
    ASSERT_TRUE(Load(Concat({FdsHeader(1), SideA()})));
    EXPECT_EQ(Rd(0x4030), 0x80); // ready after reset
    EXPECT_EQ(Rd(0x4032), 0x40); // a disk in the drive
    Wr(0x4026, 0x5C);
    EXPECT_EQ(Rd(0x4033), 0x5C);
    EXPECT_EQ(Rd(0x4034), 1);
    EXPECT_EQ(Rd(0x5000), 1);
    // 4030 reads clear the two interrupt bits.
    NesDisk.DiskStatus = 0x83;
    EXPECT_EQ(Rd(0x4030), 0x83);
    EXPECT_EQ(Rd(0x4030), 0x80);
    // 4025 bit 3 picks the mirroring, whatever 4023 says.
    Wr(0x4023, 0x00);
    Wr(0x4025, 0x08);
    EXPECT_EQ(NesPpuByte(0x2400), NesPpuByte(0x2000));
    EXPECT_NE(NesPpuByte(0x2800), NesPpuByte(0x2000));
    Wr(0x4025, 0x00);
    EXPECT_NE(NesPpuByte(0x2400), NesPpuByte(0x2000));
    EXPECT_EQ(NesPpuByte(0x2800), NesPpuByte(0x2000));
    // With 4023 bit 0 clear the drive moves no data.
    Wr(0x4025, 0x06);
    EXPECT_EQ(Rd(0x4031), 0x00);
    EXPECT_EQ(NesDisk.DiskPosition, 0);
    // The wave channel's registers reach slot 16.
    Wr(0x4040, 63);
    EXPECT_EQ(Apu.DiskWave[0], 124);
    Wr(0x4080, 0x80 | 40);
    EXPECT_EQ(Apu.Level[ApuSlotDisk], 160);
}

TEST_F(NesDiskTest, ReadsFollowTheBlocksAndStopAtEachEnd) {
    PutBios(IdleBios());
    ASSERT_TRUE(Load(Concat({FdsHeader(1), SideA()})));
    const std::vector<uint8_t> side = SideA();
    auto slice = [&](size_t from, size_t n) {
        return std::vector<uint8_t>(side.begin() + long(from), side.begin() + long(from + n));
    };
    auto next = [&] {
        Wr(0x4025, 0x04);
        Wr(0x4025, 0x44);
    };
    Wr(0x4025, 0x06); // transfer reset, read mode
    Wr(0x4025, 0x44);
    EXPECT_EQ(ReadN(56), slice(0, 56)); // disk info
    // Past a block's end the last byte repeats (the checksum reads).
    EXPECT_EQ(ReadN(3), Bytes({side[55], side[55], side[55]}));
    next();
    EXPECT_EQ(ReadN(2), Bytes({0x02, 0x02})); // file count
    next();
    EXPECT_EQ(ReadN(16), slice(58, 16)); // first header: size 4
    next();
    EXPECT_EQ(ReadN(5), Bytes({0x04, 'A', 'B', 'C', 'D'}));
    EXPECT_EQ(ReadN(2), Bytes({'D', 'D'}));
    next();
    EXPECT_EQ(ReadN(16), slice(79, 16)); // second header: size 3
    next();
    EXPECT_EQ(ReadN(6), Bytes({0x04, 1, 2, 3, 3, 3}));
    // A transfer reset goes back to the disk-info block; a block start with position 0 stays on it.
    Wr(0x4025, 0x06);
    Wr(0x4025, 0x44);
    EXPECT_EQ(ReadN(2), slice(0, 2));
    // Bit 6 held high starts no new block.
    Wr(0x4025, 0x44);
    EXPECT_EQ(NesDisk.BlockEnd, 55);
}

TEST_F(NesDiskTest, WritesSkipTheFirstByteAndStopAtTheBlockEnd) {
    PutBios(IdleBios());
    ASSERT_TRUE(Load(Concat({FdsHeader(1), SideA()})));
    Wr(0x4025, 0x06);
    Wr(0x4025, 0x44);
    ReadN(56);
    Wr(0x4025, 0x04);
    Wr(0x4025, 0x44);
    ReadN(2);
    Wr(0x4025, 0x04);
    Wr(0x4025, 0x44);
    ReadN(16); // header of the 4-byte file
    Wr(0x4025, 0x04);
    Wr(0x4025, 0x40); // write mode, data block
    const std::vector<uint8_t> before = NesDisk.Sides;
    Wr(0x4024, 0xEE); // dropped
    EXPECT_EQ(NesDisk.Sides, before);
    for (uint8_t v : Bytes({0x04, 'w', 'x', 'y', 'z', 0x99, 0x98})) Wr(0x4024, v);
    EXPECT_EQ(std::vector<uint8_t>(NesDisk.Sides.begin() + 74, NesDisk.Sides.begin() + 80),
              Bytes({0x04, 'w', 'x', 'y', 'z', 0x03})); // the next header's code is untouched
    EXPECT_EQ(NesDisk.DiskPosition, NesDisk.BlockEnd + 1);
    // In read mode 4024 writes nothing.
    Wr(0x4025, 0x06);
    Wr(0x4025, 0x44);
    Wr(0x4024, 0x77);
    Wr(0x4024, 0x77);
    EXPECT_EQ(NesDisk.Sides[0], 0x01);
}

TEST_F(NesDiskTest, TimerInterruptWithAndWithoutReload) {
    PutBios(IdleBios());
    ASSERT_TRUE(Load(Concat({FdsHeader(1), SideA()})));
    auto& hook = NesMachine.MapperCycleHook;
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook(100000), 0); // stopped at reset
    Wr(0x4020, 0x2C);
    Wr(0x4021, 0x01); // 300
    Wr(0x4022, 0x02); // run once
    EXPECT_EQ(hook(300), 0);
    EXPECT_EQ(hook(1), 1);
    EXPECT_EQ(NesDisk.TimerCounter, -1);
    EXPECT_EQ(hook(100000), 0);
    Wr(0x4022, 0x03); // repeat
    int raised = 0;
    for (int i = 0; i < 3010; ++i) raised += hook(1);
    EXPECT_EQ(raised, 10); // every 301 cycles
    Wr(0x4022, 0x00);
    EXPECT_EQ(NesDisk.TimerCounter, -1);
    EXPECT_EQ(hook(100000), 0);
    EXPECT_EQ(Rd(0x4030) & 0x03, 0); // the timer sets no status bit
}

TEST_F(NesDiskTest, TransferInterruptEvery100CyclesWhileEnabled) {
    PutBios(IdleBios());
    ASSERT_TRUE(Load(Concat({FdsHeader(1), SideA()})));
    auto& hook = NesMachine.MapperCycleHook;
    EXPECT_EQ(hook(1000), 0);
    Wr(0x4025, 0x86); // interrupt enable with a transfer reset: the period restarts
    int raised = 0;
    for (int i = 0; i < 1010; ++i) raised += hook(1);
    EXPECT_EQ(raised, 10);
    EXPECT_EQ(Rd(0x4030) & 0x01, 0x01);
    EXPECT_EQ(Rd(0x4030) & 0x01, 0x00);
    Wr(0x4025, 0x06);
    EXPECT_EQ(hook(1000), 0);
    // 4023 bit 0 clear: the control write leaves the interrupt as it was.
    Wr(0x4023, 0x00);
    Wr(0x4025, 0x80);
    EXPECT_EQ(hook(1000), 0);
}

// The interrupts reach the stand-in BIOS's handler through the machine's frame loop.
TEST_F(NesDiskTest, TimerInterruptsReachTheProgram) {
    for (uint8_t control : {0x03, 0x02}) {
        SCOPED_TRACE(control);
        Asm a;
        a.Write(0x4020, 0xE8);
        a.Write(0x4021, 0x03); // 1000
        a.Write(0x4022, control);
        a.Op({0x58}); // CLI
        a.Halt();
        PutBios(a, {0xE6, 0x10, 0x40}); // INC 10; RTI
        ASSERT_TRUE(Load(Concat({FdsHeader(1), SideA()})));
        Frames(1);
        const int count = NesPeekByte(0x10);
        if (control == 0x03) {
            EXPECT_GE(count, 28);
            EXPECT_LE(count, 30);
        } else {
            EXPECT_EQ(count, 1);
        }
        NesUnloadRom();
    }
}

TEST_F(NesDiskTest, SideChangesAndEject) {
    PutBios(IdleBios());
    ASSERT_TRUE(Load(Concat({FdsHeader(2), SideA(), SideB()})));
    ASSERT_EQ(NesMachineRecord.DiskSides(), 2);
    NesMachineRecord.DiskInsert(2);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Rd(0x4032), 0x47) << i;
    EXPECT_EQ(Rd(0x4032), 0x40);
    Wr(0x4025, 0x06);
    Wr(0x4025, 0x44);
    ReadN(56);
    Wr(0x4025, 0x04);
    Wr(0x4025, 0x44);
    EXPECT_EQ(ReadN(2), Bytes({0x02, 0x01})); // side B has one file
    // Sides the image does not have change nothing.
    NesMachineRecord.DiskInsert(3);
    NesSelectDiskSide(0);
    EXPECT_EQ(NesDisk.DiskSide, 1);
    EXPECT_EQ(Rd(0x4032), 0x40);

    NesMachineRecord.DiskInsert(-1);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Rd(0x4032), 0x47);
    // An empty drive takes no data.
    Wr(0x4025, 0x06);
    Wr(0x4025, 0x40);
    const std::vector<uint8_t> before = NesDisk.Sides;
    for (int i = 0; i < 10; ++i) Wr(0x4024, 0x55);
    EXPECT_EQ(NesDisk.Sides, before);
    EXPECT_EQ(NesDisk.DiskWritten, 0);
    NesMachineRecord.DiskInsert(1);
    for (int i = 0; i < 50; ++i) Rd(0x4032);
    EXPECT_EQ(Rd(0x4032), 0x40);
}

// The desktop's disk menu through the shell: one item per side the image has, and eject.
TEST_F(NesDiskTest, DiskMenuOffersTheImagesSides) {
    PutBios(IdleBios());
    SetImagePath(Write(Concat({FdsHeader(2), SideA(), SideB()}), "menu.fds").c_str());
    ASSERT_TRUE(OpenImage());
    MenuRefresh();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(MenuItemStateOf(CmdDiskSide1 + k)->Enabled, k < 2) << k;
    EXPECT_EQ(MenuItemStateOf(CmdDiskEject)->Enabled, 1);
    ShellCommand(CmdDiskSide1 + 1);
    EXPECT_EQ(NesDisk.DiskSide, 1);
    ShellCommand(CmdDiskSide1 + 3); // a side the image does not have
    EXPECT_EQ(NesDisk.DiskSide, 1);
    ShellCommand(CmdDiskEject);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(Rd(0x4032), 0x47);
    CloseImage();
    MenuRefresh();
    EXPECT_EQ(MenuItemStateOf(CmdDiskEject)->Enabled, 0);
}

// ---------------------------------------------------------------- the stand-in BIOS end to end

TEST_F(NesDiskTest, StandInBiosLoadsAFile) {
    PutBios(ReaderBios());
    ASSERT_TRUE(Load(Concat({FdsHeader(1), SideA()})));
    Frames(2);
    ASSERT_EQ(NesPeekByte(0x02FF), 1);
    auto ram = [](uint16_t a, int n) {
        std::vector<uint8_t> v;
        for (int i = 0; i < n; ++i) v.push_back(NesPeekByte(uint16_t(a + i)));
        return v;
    };
    const std::vector<uint8_t> side = SideA();
    EXPECT_EQ(ram(0x0200, 56), std::vector<uint8_t>(side.begin(), side.begin() + 56));
    EXPECT_EQ(ram(0x0240, 2), Bytes({0x02, 0x02}));
    EXPECT_EQ(ram(0x0250, 3), Bytes({0x03, 0x00, 0x11}));
    EXPECT_EQ(ram(0x0300, 5), Bytes({0x04, 'A', 'B', 'C', 'D'}));
    EXPECT_EQ(ram(0x02F0, 2), Bytes({'D', 'D'}));
}

// A real disk image through the stand-in BIOS: its disk-info block is read.
TEST_F(NesDiskTest, StandInBiosReadsARealImage) {
    const std::string rom = TestRom("fds/NES-ca65-example/example.fds");
    if (rom.empty()) GTEST_SKIP() << "test programs absent";
    PutBios(ReaderBios());
    const std::vector<uint8_t> file = ReadBytes(rom);
    ASSERT_TRUE(Load(file, "example.fds"));
    Frames(2);
    ASSERT_EQ(NesPeekByte(0x02FF), 1);
    for (int i = 0; i < 56; ++i) ASSERT_EQ(NesPeekByte(uint16_t(0x0200 + i)), file[16 + size_t(i)]) << i;
    EXPECT_EQ(NesPeekByte(0x0250), 0x03); // a file header follows the file count
    NesUnloadRom();
    EXPECT_EQ(ReadBytes(Dir + "/example.fds"), file);
}

// ---------------------------------------------------------------- writing back

TEST_F(NesDiskTest, WrittenSidesGoBackIntoTheImageKeepingTheContainer) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        const char* FileName;
        size_t DataAt; // file offset of the first file's data block
    };
    const Case cases[] = {
        {"fds with header", Concat({FdsHeader(2), SideA(), SideB(), Bytes({7, 7})}), "a.fds", 16 + 74},
        {"fds without header", Concat({SideA(), SideB()}), "b.fds", 74},
        {"fam at 61849", Fam(61849), "c.fam", 61849 + 74},
    };
    PutBios(WriterBios(Bytes({'n', 'e', 'w', '!'})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Write(c.File, c.FileName);
        ::chmod(path.c_str(), 0600);
        ASSERT_TRUE(NesLoadRom(path.c_str()));
        Frames(2);
        ASSERT_EQ(NesPeekByte(0x02FF), 1);
        NesUnloadRom();
        std::vector<uint8_t> expected = c.File;
        const uint8_t block[5] = {0x04, 'n', 'e', 'w', '!'};
        std::copy(block, block + 5, expected.begin() + long(c.DataAt));
        EXPECT_EQ(ReadBytes(path), expected);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // No temporary file is left beside it.
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(Dir)) files += e.is_regular_file();
        EXPECT_EQ(files, 2); // the image and disksys.rom
        std::filesystem::remove(path);
    }
}

TEST_F(NesDiskTest, ARunThatNeverWritesLeavesTheImageAlone) {
    PutBios(ReaderBios());
    const std::vector<uint8_t> file = Fam(61824);
    const std::string path = Write(file, "game.fam");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(NesLoadRom(path.c_str()));
    Frames(3);
    NesUnloadRom();
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // not even replaced by an equal copy
    EXPECT_EQ(ReadBytes(path), file);

    // Bytes written over with what they already held leave it alone as well.
    PutBios(WriterBios(Bytes({'A', 'B', 'C', 'D'})));
    const std::vector<uint8_t> fds = Concat({FdsHeader(1), SideA()});
    const std::string fdsPath = Write(fds, "same.fds");
    ASSERT_EQ(::stat(fdsPath.c_str(), &before), 0);
    ASSERT_TRUE(NesLoadRom(fdsPath.c_str()));
    Frames(2);
    EXPECT_EQ(NesDisk.DiskWritten, 1);
    NesUnloadRom();
    ASSERT_EQ(::stat(fdsPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(NesDiskTest, AnImageThatCannotBeWrittenIsKeptInTheSaveFolder) {
    PutBios(WriterBios(Bytes({'n', 'e', 'w', '!'})));
    const std::vector<uint8_t> file = Concat({FdsHeader(1), SideA()});
    std::vector<uint8_t> written = file;
    const uint8_t block[5] = {0x04, 'n', 'e', 'w', '!'};
    std::copy(block, block + 5, written.begin() + 16 + 74);

    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "read-only folder" : "read-only file");
        const std::string games = Dir + (folder ? "/games-ro" : "/games");
        std::filesystem::create_directories(games);
        const std::string path = games + "/game.fds";
        WriteBytes(path, file);
        if (folder)
            ::chmod(games.c_str(), 0555);
        else
            ::chmod(path.c_str(), 0444);
        std::string out;
        // The problem is reported, so the run fails, but nothing written is lost.
        EXPECT_EQ(Headless(Quote(path) + " --frames 2", &out), "1");
        EXPECT_NE(out.find("cannot write the disk back into " + path), std::string::npos) << out;
        EXPECT_NE(out.find("kept in " + Dir + "/fcsave/game.fds"), std::string::npos) << out;
        EXPECT_EQ(ReadBytes(path), file);
        EXPECT_EQ(ReadBytes(Dir + "/fcsave/game.fds"), written);
        ::chmod(games.c_str(), 0755);
        std::filesystem::remove_all(Dir + "/fcsave");
    }

    // An image opened from the save folder itself, read-only there: kept beside it under another name.
    std::filesystem::create_directories(Dir + "/fcsave");
    const std::string inSave = Dir + "/fcsave/game.fds";
    WriteBytes(inSave, file);
    ::chmod(inSave.c_str(), 0444);
    ASSERT_TRUE(NesLoadRom(inSave.c_str()));
    Frames(2);
    NesUnloadRom();
    EXPECT_EQ(ReadBytes(inSave), file);
    EXPECT_EQ(ReadBytes(Dir + "/fcsave/game-written.fds"), written);
}

// The next run of a read-only image goes on from the kept copy, and writes it again; a copy
// that is not this disk's is never overwritten.
TEST_F(NesDiskTest, AReadOnlyImageGoesOnFromItsKeptCopy) {
    const std::vector<uint8_t> file = Concat({FdsHeader(1), SideA()});
    const std::string path = Write(file, "game.fds");
    ::chmod(path.c_str(), 0444);
    const std::string kept = Dir + "/fcsave/game.fds";
    PutBios(WriterBios(Bytes({'n', 'e', 'w', '!'})));
    std::string out;
    ASSERT_EQ(Headless(Quote(path) + " --frames 2", &out), "1") << out; // reported: kept in fcsave/

    PutBios(ReaderBios());
    EXPECT_EQ(Headless(Quote(path) + " --frames 2 --peek 0300:5", &out), "0");
    EXPECT_NE(out.find("its disk is read from " + kept), std::string::npos) << out;
    EXPECT_NE(out.find("04 6e 65 77 21\n"), std::string::npos) << out;

    // A third run writes other bytes: into the kept copy again, not beside it.
    PutBios(WriterBios(Bytes({'m', 'o', 'r', 'e'})));
    ASSERT_EQ(Headless(Quote(path) + " --frames 2", &out), "1") << out;
    EXPECT_EQ(ReadBytes(kept)[16 + 75], 'm');
    EXPECT_FALSE(std::filesystem::exists(Dir + "/fcsave/game-1.fds"));
    EXPECT_EQ(ReadBytes(path), file);

    // Another disk of the same size under the kept name: not read, not overwritten.
    const std::vector<uint8_t> other = Concat({FdsHeader(1), SideB()});
    WriteBytes(kept, other);
    PutBios(WriterBios(Bytes({'n', 'e', 'w', '!'})));
    ASSERT_EQ(Headless(Quote(path) + " --frames 2", &out), "1") << out;
    EXPECT_EQ(out.find("read from"), std::string::npos) << out;
    EXPECT_NE(out.find("kept in " + Dir + "/fcsave/game-1.fds"), std::string::npos) << out;
    EXPECT_EQ(ReadBytes(kept), other);
    EXPECT_EQ(ReadBytes(Dir + "/fcsave/game-1.fds")[16 + 75], 'n');
}

TEST_F(NesDiskTest, ALinkedImageIsWrittenThroughTheLink) {
    PutBios(WriterBios(Bytes({'n', 'e', 'w', '!'})));
    const std::vector<uint8_t> file = Concat({FdsHeader(1), SideA()});
    const std::string real = Write(file, "real.fds");
    const std::string link = Dir + "/link.fds";
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(NesLoadRom(link.c_str()));
    Frames(2);
    NesUnloadRom();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(real)[16 + 75], 'n');
}

// ---------------------------------------------------------------- the runner

// The BIOS counts the 4032 reads that report no disk in 20-21.
Asm DriveWatcherBios() {
    Asm a;
    const uint16_t loop = a.Pc();
    a.LdaAbs(0x4032);
    a.Op({0x29, 0x01});                         // AND #1
    a.Branch(0xF0, uint16_t(a.Pc() + 2 + 6));   // BEQ over the count
    a.Op({0xE6, 0x20, 0xD0, 0x02, 0xE6, 0x21}); // INC 20; BNE +2; INC 21
    a.Jmp(loop);
    return a;
}

TEST_F(NesDiskTest, RunnerInsertsSidesAndEjects) {
    PutBios(DriveWatcherBios());
    const std::string image = Quote(Write(Concat({FdsHeader(2), SideA(), SideB()}), "game.fds"));
    std::string out;
    EXPECT_EQ(Headless(image + " --frames 5 --peek 20:2", &out), "0");
    EXPECT_EQ(out, "00 00\n");
    EXPECT_EQ(Headless(image + " --frames 5 --disk 2:2 --peek 20:2", &out), "0");
    EXPECT_EQ(out, "32 00\n"); // 50 reads saw no disk
    EXPECT_EQ(Headless(image + " --frames 5 --disk 1:eject --disk 3:1 --peek 20:2", &out), "0");
    const int seen =
        std::stoi(out.substr(0, 2), nullptr, 16) + 256 * std::stoi(out.substr(3, 2), nullptr, 16);
    EXPECT_GT(seen, 1000); // two frames without a disk, then 50 reads
    EXPECT_EQ(Headless(image + " --frames 5 --disk 2:3", &out), "1");
    EXPECT_NE(out.find("the image has 2 disk sides"), std::string::npos) << out;
    EXPECT_EQ(Headless(image + " --disk 2", &out), "2");
}

} // namespace

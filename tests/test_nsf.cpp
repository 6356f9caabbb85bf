// The NSF player on files built in memory: refusals, the data buffer and its banks, the RAM
// copies, song selection on key edges, routines that run long or never return, each sound
// chip measured in the runner's WAV, the runner's screenshot and input; then the NSF test
// programs: the CPU tests' beeps decoded from the WAV, every song of the music files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "nsf/nsf_internal.h"
#include "platform/headless/headless.h"
#include "shell/shell.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// An NSF file: header fields and the data placed from the load address.
struct NsfFile {
    uint16_t Load = 0x8000, Init = 0x8000, Play = 0x8100;
    uint8_t Songs = 1, Start = 1, Chips = 0, Version = 1;
    uint8_t Banks[8] = {};
    uint32_t DeclaredLength = 0;
    std::string Name = "Test song";
    Bytes Data;

    // Puts bytes at a CPU address (unbanked layout: data offset = address - Load).
    void Put(uint16_t address, const Bytes& code) {
        const size_t at = size_t(address - Load);
        if (Data.size() < at + code.size()) Data.resize(at + code.size(), 0);
        std::copy(code.begin(), code.end(), Data.begin() + long(at));
    }
    Bytes File() const {
        Bytes f(NsfHeaderSize + Data.size(), 0);
        std::memcpy(f.data(), "NESM\x1A", 5);
        f[5] = Version;
        f[6] = Songs;
        f[7] = Start;
        const uint16_t words[3] = {Load, Init, Play};
        for (int i = 0; i < 3; ++i) {
            f[size_t(8 + 2 * i)] = uint8_t(words[i]);
            f[size_t(9 + 2 * i)] = uint8_t(words[i] >> 8);
        }
        std::memcpy(f.data() + 0x0E, Name.data(), std::min<size_t>(Name.size(), 31));
        std::memcpy(f.data() + 0x70, Banks, 8);
        f[0x7B] = Chips;
        f[0x7D] = uint8_t(DeclaredLength);
        f[0x7E] = uint8_t(DeclaredLength >> 8);
        f[0x7F] = uint8_t(DeclaredLength >> 16);
        std::copy(Data.begin(), Data.end(), f.begin() + NsfHeaderSize);
        return f;
    }
};

// LDA #v / STA addr for each write, then RTS.
Bytes StoreAll(const Writes& writes) {
    Bytes code;
    for (const auto& [address, value] : writes)
        for (uint8_t b : {uint8_t(0xA9), value, uint8_t(0x8D), uint8_t(address), uint8_t(address >> 8)})
            code.push_back(b);
    code.push_back(0x60);
    return code;
}

// INIT stores the song number at 0010; PLAY counts its calls at 0011.
NsfFile CountingFile() {
    NsfFile f;
    f.Put(0x8000, {0x85, 0x10, 0x60}); // STA $10; RTS
    f.Put(0x8100, {0xE6, 0x11, 0x60}); // INC $11; RTS
    return f;
}

class NsfTest : public ::testing::Test {
  protected:
    std::string Dir;
    void SetUp() override {
        Dir = MakeTempDir("nsf");
        WorkPictureAllocate();
        SetDefaultBindings();
        WindowActive = 1;
        InputSetUp();
        InputAcquire(1);
        std::memset(HeadlessHost.Held, 0, sizeof HeadlessHost.Held);
    }
    void TearDown() override {
        NsfUnloadRom();
        InputRelease();
        WorkPictureFree();
        std::filesystem::remove_all(Dir);
    }
    std::string Write(const Bytes& bytes, const std::string& name = "song.nsf") {
        const std::string path = Dir + "/" + name;
        WriteBytes(path, bytes);
        return path;
    }
    bool Load(const NsfFile& f) { return NsfLoadRom(Write(f.File()).c_str()) != 0; }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) NsfRunFrame();
    }
    // Past the title frames and the first song's start.
    static void Start() { Frames(NsfTitleFrames + 1); }
    static void Hold(int button, bool down) { HeadlessHost.Held[KeyBinding(0, 0, button)] = down ? 1 : 0; }
    static void Press(int button) {
        Hold(button, true);
        Frames(1);
        Hold(button, false);
        Frames(1);
    }
};

// ---------------------------------------------------------------- files and banks

TEST_F(NsfTest, RefusalsNameTheFileAndTheReason) {
    NsfFile big;
    big.Load = 0xF000;
    big.Data.assign(0x1001, 0xEA);
    NsfFile bigBanked;
    bigBanked.Banks[7] = 1;
    bigBanked.Data.assign(size_t(NsfMaxBanks) * NsfBankSize + 1, 0xEA);
    NsfFile low;
    low.Load = 0x7FF0;
    low.Data.assign(64, 0xEA);
    Bytes badMagic = CountingFile().File();
    badMagic[3] = 'X';
    const struct {
        const char* Name;
        Bytes File;
        const char* Reason;
    } cases[] = {
        {"short.nsf", Bytes(100, 0), "shorter than the 128-byte NSF header"},
        {"magic.nsf", badMagic, "not an NSF file"},
        {"low.nsf", low.File(), "load address is below 8000"},
        {"big.nsf", big.File(), "larger than the 32 KB"},
        {"banked.nsf", bigBanked.File(), "larger than 256 banks"},
    };
    for (const auto& c : cases) {
        const std::string path = Write(c.File, c.Name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(NsfLoadRom(path.c_str()), 0) << c.Name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("jyn: " + path + ": "), 0u) << err;
        EXPECT_NE(err.find(c.Reason), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(Nsf.Loaded, 0);
        EXPECT_EQ(Nsf.Data, nullptr);
        // The runner gives the same line and exit status 1.
        std::string out;
        EXPECT_EQ(RunHeadless("--frames 5 " + Quote(path) + " 2>&1", &out), 1) << c.Name;
        EXPECT_NE(out.find(c.Reason), std::string::npos) << out;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(NsfLoadRom((Dir + "/missing.nsf").c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("missing.nsf: cannot open the file"),
              std::string::npos);
}

TEST_F(NsfTest, BankCountsFollowTheLoadAddress) {
    for (const auto& [load, banks] : {std::pair{0x8000, 4}, std::pair{0x8500, 5}}) {
        NsfFile f = CountingFile();
        f.Load = f.Init = uint16_t(load);
        f.Play = uint16_t(load + 3);
        f.Data.clear();
        f.Put(f.Init, {0x85, 0x10, 0x60});
        f.Put(f.Play, {0xE6, 0x11, 0x60});
        f.Data.resize(16384, 0x77);
        f.Data.back() = 0x99;
        ASSERT_TRUE(Load(f));
        EXPECT_EQ(Nsf.BankCount, banks) << std::hex << load;
        // Laid out from 8000: nothing before the load address, the last byte in place, and
        // the pages past the data read as zeros.
        EXPECT_EQ(NsfPeekByte(uint16_t(load - 1)), 0);
        EXPECT_EQ(NsfPeekByte(uint16_t(load)), 0x85);
        EXPECT_EQ(NsfPeekByte(uint16_t(load + 16383)), 0x99);
        EXPECT_EQ(NsfPeekByte(uint16_t(load + 16384)), 0);
        EXPECT_EQ(NsfPeekByte(0xFFFF), 0);
        Start();
        EXPECT_EQ(Nsf.Stopped, NsfRunning);
        EXPECT_EQ(NsfPeekByte(0x11), 1);
    }
    // A version 2 file's declared length leaves its metadata out of the banks.
    NsfFile v2 = CountingFile();
    v2.Version = 2;
    v2.Data.resize(0x8000, 0xEA);
    v2.DeclaredLength = 0x8000;
    v2.Data.resize(0x8000 + 300, 'm');
    ASSERT_TRUE(Load(v2));
    EXPECT_EQ(Nsf.BankCount, 8);
}

TEST_F(NsfTest, BankedFilesSwitchPagesAndBanksOutsideTheDataReadZero) {
    NsfFile f;
    f.Banks[7] = 1; // pages 8-E bank 0, page F bank 1
    f.Data.assign(2 * NsfBankSize, 0xA0);
    std::fill(f.Data.begin() + NsfBankSize, f.Data.end(), 0xB1);
    // INIT: page 8 to bank 1, page 9 to bank 7 (past the data), read 9000 into 0020, return.
    const Bytes init = {0xA9, 0x01, 0x8D, 0xF8, 0x5F, // LDA #1; STA $5FF8
                        0xA9, 0x07, 0x8D, 0xF9, 0x5F, // LDA #7; STA $5FF9
                        0xAD, 0x00, 0x90, 0x85, 0x20, // LDA $9000; STA $20
                        0x60};
    std::copy(init.begin(), init.end(), f.Data.begin());
    f.Data[0x100] = 0x60; // PLAY: RTS
    f.Init = 0x8000;
    f.Play = 0x8100;
    ASSERT_TRUE(Load(f));
    EXPECT_EQ(Nsf.BankCount, 2);
    EXPECT_EQ(NsfPeekByte(0x8000), 0xA9);
    EXPECT_EQ(NsfPeekByte(0xE123), 0xA0);
    EXPECT_EQ(NsfPeekByte(0xF000), 0xB1);
    Nsf.Memory[0x20] = 0x55;
    Start();
    EXPECT_EQ(Nsf.Stopped, NsfRunning);
    EXPECT_EQ(NsfPeekByte(0x8000), 0xB1);
    EXPECT_EQ(NsfPeekByte(0x9000), 0);
    EXPECT_EQ(NsfPeekByte(0x20), 0);
    // A banked file's data starts at the load address's place in bank 0.
    NsfFile offset;
    offset.Banks[7] = 1;
    offset.Load = 0x8500;
    offset.Init = 0x8500;
    offset.Play = 0x8503;
    offset.Data = {0x85, 0x10, 0x60, 0x60};
    offset.Data.resize(NsfBankSize, 0xC2);
    ASSERT_TRUE(Load(offset));
    EXPECT_EQ(Nsf.BankCount, 2);
    EXPECT_EQ(NsfPeekByte(0x8500), 0x85);
    EXPECT_EQ(NsfPeekByte(0xF000), 0xC2); // bank 1 begins with the data's byte 0xB00
}

TEST_F(NsfTest, RamWritesReachEveryCopy) {
    NsfFile f;
    f.Put(0x8000, {0xA9, 0x5A, 0x85, 0x01,             // LDA #$5A; STA $01
                   0xA9, 0x66, 0x8D, 0x02, 0x17,       // LDA #$66; STA $1702
                   0xAD, 0x01, 0x18, 0x8D, 0x00, 0x60, // LDA $1801; STA $6000
                   0x60});
    f.Put(0x8100, {0x60});
    ASSERT_TRUE(Load(f));
    Start();
    for (uint16_t a : {0x0001, 0x0801, 0x1001, 0x1801}) EXPECT_EQ(NsfPeekByte(a), 0x5A) << std::hex << a;
    for (uint16_t a : {0x0702, 0x0F02, 0x1702, 0x1F02}) EXPECT_EQ(NsfPeekByte(a), 0x66) << std::hex << a;
    EXPECT_EQ(NsfPeekByte(0x6000), 0x5A);
}

// ---------------------------------------------------------------- songs and the screen

TEST_F(NsfTest, TitleFramesThenTheStartingSong) {
    NsfFile f = CountingFile();
    f.Songs = 3;
    f.Start = 1;
    ASSERT_TRUE(Load(f));
    Frames(NsfTitleFrames);
    EXPECT_STREQ(Nsf.Screen[0], "NSF Player Test version");
    EXPECT_STREQ(Nsf.Screen[2], "");
    EXPECT_EQ(NsfPeekByte(0x11), 0); // nothing ran yet
    Frames(1);
    EXPECT_EQ(Nsf.CurrentSong, 0);
    EXPECT_EQ(NsfPeekByte(0x10), 0);
    EXPECT_EQ(NsfPeekByte(0x11), 1);
    EXPECT_STREQ(Nsf.Screen[1], "Test song");
    EXPECT_STREQ(Nsf.Screen[2], "Music No.1/3");
    Frames(5);
    EXPECT_EQ(NsfPeekByte(0x11), 6);
}

TEST_F(NsfTest, SongSelectionActsOnKeyEdges) {
    NsfFile f = CountingFile();
    f.Songs = 3;
    f.Start = 2;
    ASSERT_TRUE(Load(f));
    Start();
    EXPECT_EQ(Nsf.CurrentSong, 1);
    EXPECT_STREQ(Nsf.Screen[2], "Music No.2/3");
    // Held Right moves one song.
    Hold(ButtonRight, true);
    Frames(20);
    Hold(ButtonRight, false);
    Frames(1);
    EXPECT_EQ(Nsf.CurrentSong, 2);
    EXPECT_EQ(NsfPeekByte(0x10), 2);
    EXPECT_STREQ(Nsf.Screen[2], "Music No.3/3");
    // Right on the last song starts it again: INIT runs and PLAY counts from 1.
    Frames(10);
    EXPECT_GT(NsfPeekByte(0x11), 10);
    Press(ButtonRight);
    EXPECT_EQ(Nsf.CurrentSong, 2);
    EXPECT_EQ(NsfPeekByte(0x11), 1);
    // Left goes back down to song 1 and restarts it there; A restarts.
    Press(ButtonLeft);
    Press(ButtonLeft);
    EXPECT_EQ(Nsf.CurrentSong, 0);
    Frames(5);
    Press(ButtonLeft);
    EXPECT_EQ(Nsf.CurrentSong, 0);
    EXPECT_EQ(NsfPeekByte(0x11), 1);
    Frames(5);
    Press(ButtonA);
    EXPECT_EQ(NsfPeekByte(0x11), 1);
    // B, Up and the rest choose nothing; an inactive window reads no keys.
    Press(ButtonB);
    Press(ButtonStart);
    EXPECT_EQ(NsfPeekByte(0x11), 5);
    WindowActive = 0;
    Press(ButtonRight);
    EXPECT_EQ(Nsf.CurrentSong, 0);
    WindowActive = 1;
}

TEST_F(NsfTest, StartingSongOutsideTheSongsStartsTheFirst) {
    NsfFile f = CountingFile();
    f.Songs = 4;
    f.Start = 9;
    ASSERT_TRUE(Load(f));
    Start();
    EXPECT_EQ(Nsf.CurrentSong, 0);
    EXPECT_STREQ(Nsf.Screen[2], "Music No.1/4");
}

// Each song starts from the load-time state: RAM cleared and the initial banks.
TEST_F(NsfTest, EverySongStartsFromCleanRamAndTheInitialBanks) {
    NsfFile f;
    f.Songs = 2;
    f.Banks[7] = 1;
    f.Data.assign(2 * NsfBankSize, 0);
    // INIT: 0031 = the byte at 9000, count INITs at 0030, then page 9 to bank 1.
    const Bytes init = {0xAD, 0x00, 0x90, 0x85, 0x31, // LDA $9000; STA $31
                        0xE6, 0x30,                   // INC $30
                        0xA9, 0x01, 0x8D, 0xF9, 0x5F, // LDA #1; STA $5FF9
                        0x60};
    std::copy(init.begin(), init.end(), f.Data.begin());
    f.Data[0x100] = 0x60;
    ASSERT_TRUE(Load(f));
    Start();
    EXPECT_EQ(NsfPeekByte(0x30), 1);
    EXPECT_EQ(NsfPeekByte(0x31), 0xAD); // page 9 showed bank 0
    EXPECT_EQ(NsfPeekByte(0x9000), 0);  // and now shows bank 1
    Press(ButtonRight);
    EXPECT_EQ(NsfPeekByte(0x30), 1);
    EXPECT_EQ(NsfPeekByte(0x31), 0xAD);
}

// ---------------------------------------------------------------- routines

TEST_F(NsfTest, RoutineThatJumpsToItselfStopsTheSongAndTheNextCanBeChosen) {
    NsfFile f;
    f.Songs = 2;
    // INIT: song 0 loops on JMP to itself; song 1 stores 1 at 0010 and returns.
    f.Put(0x8000, {0xC9, 0x00,       // CMP #0
                   0xD0, 0x03,       // BNE +3
                   0x4C, 0x04, 0x80, // JMP $8004
                   0x85, 0x10, 0x60});
    f.Put(0x8100, {0xE6, 0x11, 0x60});
    ASSERT_TRUE(Load(f));
    Start();
    EXPECT_EQ(Nsf.Stopped, NsfStoppedHang);
    EXPECT_LE(Nsf.RoutineInstructions, NsfSliceInstructions); // found in the first frame
    EXPECT_NE(std::string(Nsf.Screen[3]).find("Song stopped"), std::string::npos);
    EXPECT_EQ(Apu.Running, 0);
    Frames(3);
    EXPECT_EQ(NsfPeekByte(0x11), 0); // PLAY is not called after the stop
    Press(ButtonRight);
    EXPECT_EQ(Nsf.Stopped, NsfRunning);
    EXPECT_STREQ(Nsf.Screen[3], "");
    EXPECT_EQ(NsfPeekByte(0x10), 1);
    EXPECT_EQ(NsfPeekByte(0x11), 1);
    EXPECT_EQ(Apu.Running, 1);
}

TEST_F(NsfTest, OnlyJumpsThatCannotEndCountAsLoopingForever) {
    const struct {
        const char* Name;
        Bytes Init;
        int Stopped;
    } cases[] = {
        {"JMP to itself", {0x4C, 0x00, 0x80}, NsfStoppedHang},
        {"JSR to itself", {0x20, 0x00, 0x80}, NsfStoppedHang},
        {"JMP (0010) to itself",
         {0xA9, 0x08, 0x85, 0x10, 0xA9, 0x80, 0x85, 0x11, 0x6C, 0x10, 0x00},
         NsfStoppedHang},
        {"BNE to itself, taken", {0xA9, 0x01, 0xD0, 0xFE, 0x60}, NsfStoppedHang},
        {"BNE to itself, not taken", {0xA9, 0x00, 0xD0, 0xFE, 0x60}, NsfRunning},
        {"BCS to itself, not taken", {0x18, 0xB0, 0xFE, 0x60}, NsfRunning},
        {"BVC to itself, taken", {0xB8, 0x50, 0xFE, 0x60}, NsfStoppedHang},
    };
    for (const auto& c : cases) {
        NsfFile f;
        f.Put(0x8000, c.Init);
        f.Put(0x8100, {0x60});
        ASSERT_TRUE(Load(f));
        Start();
        EXPECT_EQ(Nsf.Stopped, c.Stopped) << c.Name;
    }
}

TEST_F(NsfTest, LongRoutinesGoOnNextFrameAndSilentEndlessOnesStop) {
    NsfFile f;
    f.Songs = 3;
    // Song 0: a delay loop of about 30,900 instructions (two and a half slices), then
    // 0012 = 1. Song 1: INX and a jump back, forever. Song 2: the same, storing X in 4011.
    f.Put(0x8000, {0xC9, 0x00,         // CMP #0
                   0xD0, 0x10,         // BNE endless
                   0xA0, 0x3C,         // LDY #60
                   0xA2, 0x00,         // outer: LDX #0
                   0xCA,               // inner: DEX
                   0xD0, 0xFD,         // BNE inner
                   0x88,               // DEY
                   0xD0, 0xF8,         // BNE outer
                   0xE6, 0x12,         // INC $12
                   0x60,               // RTS
                   0x00, 0x00, 0x00,   //
                   0xC9, 0x02,         // endless (8014): CMP #2
                   0xF0, 0x04,         // BEQ sounding
                   0xE8,               // silent (8018): INX
                   0x4C, 0x18, 0x80,   // JMP silent
                   0xE8,               // sounding (801C): INX
                   0x8E, 0x11, 0x40,   // STX $4011
                   0x4C, 0x1C, 0x80}); // JMP sounding
    f.Put(0x8100, {0xE6, 0x11, 0x60});
    ASSERT_TRUE(Load(f));
    Start();
    EXPECT_EQ(Nsf.Routine, NsfRoutineInit);
    EXPECT_EQ(NsfPeekByte(0x11), 0);
    Frames(1);
    EXPECT_EQ(Nsf.Routine, NsfRoutineInit);
    EXPECT_EQ(NsfPeekByte(0x11), 0); // PLAY waits for INIT
    Frames(1);
    EXPECT_EQ(NsfPeekByte(0x12), 1);
    EXPECT_EQ(NsfPeekByte(0x11), 1); // PLAY follows INIT in the frame it returns
    Frames(2);
    EXPECT_EQ(NsfPeekByte(0x11), 3);
    EXPECT_EQ(Nsf.Stopped, NsfRunning);

    // The silent loop stops after the limit's worth of slices.
    Press(ButtonRight);
    const int framesToLimit = int(NsfSilenceLimit / NsfSliceInstructions);
    Frames(framesToLimit - 4);
    EXPECT_EQ(Nsf.Stopped, NsfRunning);
    EXPECT_EQ(Nsf.Routine, NsfRoutineInit);
    Frames(4);
    EXPECT_EQ(Nsf.Stopped, NsfStoppedSilent);
    EXPECT_EQ(Nsf.RoutineInstructions, NsfSilenceLimit);
    EXPECT_NE(std::string(Nsf.Screen[3]).find("did not return"), std::string::npos);
    // The sounding loop plays on, a slice a frame, and the keys still choose songs.
    Press(ButtonRight);
    Frames(framesToLimit + 10);
    EXPECT_EQ(Nsf.Stopped, NsfRunning);
    EXPECT_EQ(Nsf.Routine, NsfRoutineInit);
    EXPECT_GE(Nsf.RoutineInstructions, NsfSilenceLimit);
    Press(ButtonLeft);
    Press(ButtonLeft);
    EXPECT_EQ(Nsf.Stopped, NsfRunning);
    EXPECT_EQ(Nsf.CurrentSong, 0);
}

TEST_F(NsfTest, ChipRegistersOnlyWithTheirChipDeclared) {
    // MMC5's multiplier and N106's RAM read back only when declared.
    NsfFile f;
    f.Put(0x8000, {0xA9, 0x0D, 0x8D, 0x05, 0x52, // LDA #13; STA $5205
                   0xA9, 0x15, 0x8D, 0x06, 0x52, // LDA #21; STA $5206
                   0xAD, 0x05, 0x52, 0x85, 0x20, // LDA $5205; STA $20
                   0xAD, 0x06, 0x52, 0x85, 0x21, // LDA $5206; STA $21
                   0xA9, 0x85, 0x8D, 0x00, 0xF8, // LDA #$85; STA $F800 (address 5, increment)
                   0xA9, 0x3C, 0x8D, 0x00, 0x48, // LDA #$3C; STA $4800
                   0xA9, 0x05, 0x8D, 0x00, 0xF8, // LDA #5; STA $F800
                   0xAD, 0x00, 0x48, 0x85, 0x22, // LDA $4800; STA $22
                   0x60});
    f.Put(0x8100, {0x60});
    for (uint8_t chips : {uint8_t(0), uint8_t(NsfChipMmc5 | NsfChipN106)}) {
        f.Chips = chips;
        ASSERT_TRUE(Load(f));
        Start();
        EXPECT_EQ(NsfPeekByte(0x20), chips ? (13 * 21) & 0xFF : 0);
        EXPECT_EQ(NsfPeekByte(0x21), chips ? (13 * 21) >> 8 : 0);
        EXPECT_EQ(NsfPeekByte(0x22), chips ? 0x3C : 0);
    }
}

// ---------------------------------------------------------------- sound through the runner

// Runs a file in jyn-headless; returns the left samples from frame `from` on.
std::vector<int16_t> HeadlessWav(const NsfFile& f, int frames, int from, const std::string& extra = "") {
    const std::string dir = MakeTempDir("nsfwav");
    const std::string path = dir + "/song.nsf", wav = dir + "/song.wav";
    WriteBytes(path, f.File());
    std::string out;
    EXPECT_EQ(RunHeadless("--frames " + std::to_string(frames) + " --start-dir " + Quote(dir) + " --wav " +
                              Quote(wav) + " " + extra + " " + Quote(path) + " 2>&1",
                          &out),
              0)
        << out;
    const Bytes bytes = ReadBytes(wav);
    std::vector<int16_t> left;
    for (size_t i = 44 + size_t(from) * SamplesPerBlock * 4; i + 3 < bytes.size(); i += 4)
        left.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    std::filesystem::remove_all(dir);
    return left;
}

double Mean(const std::vector<int16_t>& x) {
    double s = 0;
    for (int16_t v : x) s += v;
    return x.empty() ? 0 : s / double(x.size());
}

// Frequency from the rising crossings of the mean: whole cycles between the first and last.
double Frequency(const std::vector<int16_t>& x) {
    const double m = Mean(x);
    long first = -1, last = -1, cycles = -1;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < m && x[i] >= m) {
            if (first < 0) first = long(i);
            last = long(i);
            ++cycles;
        }
    return cycles > 0 ? double(cycles) * SampleRate / double(last - first) : 0;
}

int Swing(const std::vector<int16_t>& x) {
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    return x.empty() ? 0 : *hi - *lo;
}

constexpr double CpuClock = 1789773.0;

TEST(NsfSound, EachChipAtItsPitchInTheWav) {
    struct Case {
        const char* Name;
        uint8_t Chips;
        Writes Registers;
        double Hz;
        int MinSwing;
    };
    const Case cases[] = {
        // Square 1, duty 50 %, constant level 15, timer 253.
        {"pulse", 0, {{0x4000, 0xBF}, {0x4002, 253}, {0x4003, 0x00}}, CpuClock / (16 * 254), 6000},
        // VRC6 sawtooth: rate 42, period 255: seven steps of the accumulator per cycle.
        {"vrc6 saw",
         NsfChipVrc6,
         {{0xB000, 42}, {0xB001, 0xFF}, {0xB002, 0x80}},
         CpuClock / (14 * 256),
         3000},
        // Namco 106 with 8 channels: channel 15's 32-sample square wave at RAM 0 and the
        // frequency word 0x10000.
        {"n106 8 channels",
         NsfChipN106,
         {{0xF800, 0x80},
          {0x4800, 0xFF},
          {0x4800, 0xFF},
          {0x4800, 0xFF},
          {0x4800, 0xFF},
          {0x4800, 0xFF},
          {0x4800, 0xFF},
          {0x4800, 0xFF},
          {0x4800, 0xFF},
          {0xF800, 0xF8},
          {0x4800, 0x00},
          {0x4800, 0x00},
          {0x4800, 0x00},
          {0x4800, 0x00},
          {0x4800, 0xE1},
          {0x4800, 0x00},
          {0x4800, 0x00},
          {0x4800, 0x7F}},
         65536.0 * CpuClock / (15 * 65536.0 * 8 * 32),
         3000},
        // Sunsoft 5B tone A, period 128, level 15.
        {"5b tone",
         NsfChip5B,
         {{0xC000, 0},
          {0xE000, 128},
          {0xC000, 1},
          {0xE000, 0},
          {0xC000, 7},
          {0xE000, 0x3E},
          {0xC000, 8},
          {0xE000, 15}},
         CpuClock / (32 * 128),
         3000},
    };
    for (const Case& c : cases) {
        NsfFile f;
        f.Chips = c.Chips;
        f.Put(0x8000, StoreAll(c.Registers));
        f.Put(0x8100, {0x60});
        const std::vector<int16_t> x = HeadlessWav(f, 70, 20);
        EXPECT_NEAR(Frequency(x), c.Hz, c.Hz * 0.01) << c.Name;
        EXPECT_GT(Swing(x), c.MinSwing) << c.Name;
        // Without its chip bit the same writes make no sound.
        if (c.Chips) {
            f.Chips = 0;
            EXPECT_LT(Swing(HeadlessWav(f, 40, 20)), 100) << c.Name << " undeclared";
        }
    }
}

TEST(NsfRunner, InputChangesTheSongAndTheScreenshotIsTheTextPicture) {
    // Song 0 plays timer 253 (440 Hz), song 1 timer 126 (880 Hz), from a table at 8080.
    NsfFile f;
    f.Songs = 2;
    f.Put(0x8000, {0xAA,                         // TAX
                   0xBD, 0x80, 0x80,             // LDA $8080,X
                   0x8D, 0x02, 0x40,             // STA $4002
                   0xA9, 0xBF, 0x8D, 0x00, 0x40, // LDA #$BF; STA $4000
                   0xA9, 0x00, 0x8D, 0x03, 0x40, // LDA #0; STA $4003
                   0x60});
    f.Put(0x8080, {253, 126});
    f.Put(0x8100, {0x60});
    const std::string dir = MakeTempDir("nsfinput");
    const std::string script = dir + "/keys.txt", png = dir + "/screen.png";
    WriteBytes(script,
               Bytes{'6', '0', ' ', '1', ' ', 'r', 'i', 'g', 'h', 't', '\n', '7', '0', ' ', '1', '\n'});
    const std::vector<int16_t> x =
        HeadlessWav(f, 120, 0, "--input " + Quote(script) + " --screenshot " + Quote(png));
    ASSERT_EQ(x.size(), size_t(120) * SamplesPerBlock);
    const auto part = [&](int a, int b) {
        return std::vector<int16_t>(x.begin() + long(a) * SamplesPerBlock,
                                    x.begin() + long(b) * SamplesPerBlock);
    };
    EXPECT_LT(Swing(part(0, 10)), 100); // the silent title frames
    EXPECT_NEAR(Frequency(part(15, 60)), CpuClock / (16 * 254), 5);
    EXPECT_NEAR(Frequency(part(65, 120)), CpuClock / (16 * 127), 9);
    // The screenshot is the 256 x 100 text picture.
    const Bytes shot = ReadBytes(png);
    ASSERT_GT(shot.size(), 24u);
    EXPECT_EQ((shot[16] << 24 | shot[17] << 16 | shot[18] << 8 | shot[19]), 256);
    EXPECT_EQ((shot[20] << 24 | shot[21] << 16 | shot[22] << 8 | shot[23]), 100);
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- the test programs

// The tones of a beep test's WAV: one entry per run of sounding frames, 0 for the low tone
// (timer 0x1FF) and 1 for the high one (timer 0x100).
std::vector<int> Beeps(const std::vector<int16_t>& x) {
    std::vector<int> tones;
    std::vector<int16_t> beep;
    const auto finish = [&] {
        if (!beep.empty()) tones.push_back(Frequency(beep) > 300 ? 1 : 0);
        beep.clear();
    };
    for (size_t at = 0; at + SamplesPerBlock <= x.size(); at += SamplesPerBlock) {
        const std::vector<int16_t> block(x.begin() + long(at), x.begin() + long(at + SamplesPerBlock));
        if (Swing(block) > 500)
            beep.insert(beep.end(), block.begin(), block.end());
        else
            finish();
    }
    finish();
    return tones;
}

TEST(NsfPrograms, CpuTestsBeepOneLowTone) {
    const std::string folder = TestRom("nsf/nes_instr_test");
    if (folder.empty()) GTEST_SKIP() << "test programs absent";
    int run = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".nsf") continue;
        const std::string dir = MakeTempDir("nsfbeep");
        const std::string wav = dir + "/beeps.wav";
        std::string out;
        ASSERT_EQ(RunHeadless("--frames 600 --start-dir " + Quote(dir) + " --wav " + Quote(wav) + " " +
                                  Quote(entry.path().string()) + " 2>&1",
                              &out),
                  0)
            << out;
        const Bytes bytes = ReadBytes(wav);
        std::vector<int16_t> left;
        for (size_t i = 44; i + 3 < bytes.size(); i += 4)
            left.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
        EXPECT_EQ(Beeps(left), std::vector<int>{0}) << entry.path().filename();
        std::filesystem::remove_all(dir);
        ++run;
    }
    EXPECT_EQ(run, 11);
}

class NsfMusic : public NsfTest {};

TEST_F(NsfMusic, EverySongPlaysWithoutTheGuard) {
    for (const char* name : {"nsf/other/LINUS.NSF", "nsf/other/dnsf2_enginetest3.nsf"}) {
        const std::string path = TestRom(name);
        if (path.empty()) GTEST_SKIP() << "test programs absent";
        ASSERT_EQ(NsfLoadRom(path.c_str()), 1) << name;
        Frames(NsfTitleFrames);
        for (int song = 0; song < Nsf.SongCount; ++song) {
            Nsf.CurrentSong = song;
            Nsf.StartSong = 1;
            Frames(300);
            EXPECT_EQ(Nsf.Stopped, NsfRunning) << name << " song " << song + 1 << ": " << Nsf.Screen[3];
            EXPECT_EQ(Nsf.Routine, NsfRoutineNone) << name << " song " << song + 1;
        }
    }
}

} // namespace

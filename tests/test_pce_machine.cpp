// PC Engine machine: timer, interrupt controller, joypad port, zero page and write protection
// through small HuCards built in memory; HuCard loading (copier header, special images, bank
// layouts, refusals) and the shared backup.sav.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pcengine/pce_internal.h"
#include "pcengine/pce_psg.h"
#include "platform/headless/headless.h"
#include "testutil.h"

namespace {

PceMachineState& M = PceMachine;

// A HuCard of n banks: bank b starts with the byte b; bank 0 holds the program at E000 (page 7
// after reset) and the vectors.
struct Card {
    std::vector<uint8_t> Image;
    explicit Card(int banks) : Image(size_t(banks) * PceBankSize, 0xEA) {
        for (int b = 0; b < banks; ++b) Image[size_t(b) * PceBankSize] = uint8_t(b);
        Vector(PceVectorReset, 0xE000);
    }
    void Vector(uint16_t vector, uint16_t target) {
        Image[vector - 0xE000] = uint8_t(target);
        Image[vector - 0xE000 + 1] = uint8_t(target >> 8);
    }
    // Code at CPU address a (E000-FFF5).
    void Code(uint16_t a, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) Image[a++ - 0xE000] = b;
    }
};

class PceMachineTest : public ::testing::Test {
  protected:
    std::string Dir;
    void SetUp() override {
        Dir = MakeTempDir("pce-machine");
        Settings.PceSaveDir = Dir + "/pcesave";
        WindowActive = 1;
    }
    void TearDown() override { PceUnloadRom(); }
    bool Load(const Card& card, const std::string& name = "card.pce", size_t header = 0) {
        std::vector<uint8_t> bytes(header, 0x55);
        bytes.insert(bytes.end(), card.Image.begin(), card.Image.end());
        WriteBytes(Dir + "/" + name, bytes);
        return PceLoadRom((Dir + "/" + name).c_str());
    }
    static uint8_t ZeroPage(int offset) { return M.Ram[offset]; }
    // One line step with the status read back after it, as a handler would: 1 when the timer fired.
    static int TimerFiredThisLine() {
        PceLineStep();
        return (PceReadIo(0x1403) & 0x04) ? 1 : 0;
    }
};

// ---------------------------------------------------------------- power-on

// A program that sounds noise on channel 5 sounds the same in every session: a load seeds the
// noise generator afresh instead of going on from where the last program left it.
TEST_F(PceMachineTest, NoiseSoundsTheSameAfterEveryLoad) {
    Card card(1);
    // Channel 4 (the fifth): full volumes, noise at rate 5; then JMP * .
    card.Code(0xE000, {0xA9, 0x04, 0x8D, 0x00, 0x08, 0xA9, 0xFF, 0x8D, 0x01, 0x08, 0xA9, 0x9F, 0x8D, 0x04,
                       0x08, 0xA9, 0xFF, 0x8D, 0x05, 0x08, 0xA9, 0x85, 0x8D, 0x07, 0x08, 0x4C, 0x19, 0xE0});
    const auto session = [&](int frames) {
        EXPECT_TRUE(Load(card));
        BuildVolumeTable();
        SoundEnabled = 1;
        std::vector<int32_t> sound(static_cast<size_t>(SamplesPerBlock));
        // As between two images in the shell: the mixer writes silence and restarts from it.
        Shell.RomLoaded = 0;
        PceMixSound(sound.data(), 1);
        Shell.RomLoaded = 1;
        std::vector<int32_t> all;
        for (int f = 0; f < frames; ++f) {
            PceRunFrame();
            PceMixSound(sound.data(), SamplesPerBlock);
            all.insert(all.end(), sound.begin(), sound.end());
        }
        PceUnloadRom();
        Shell.RomLoaded = 0;
        SoundEnabled = 0;
        return all;
    };
    const auto first = session(8);
    session(13); // another session, leaving the generator somewhere else
    const auto again = session(8);
    EXPECT_NE(std::count(first.begin(), first.end(), first[0]), long(first.size())) << "no sound";
    EXPECT_EQ(again, first);
}

// ---------------------------------------------------------------- timer and interrupts

TEST_F(PceMachineTest, TimerFiresEveryReloadPlusOneTicksOfRoughly1024Cycles) {
    struct Case {
        uint8_t Reload;
        int Fires; // in 1024 lines: 455 x 1024 cycles = 454 ticks after the prescaler's first 1024
    };
    for (const Case c : {Case{0, 454}, Case{0x7F, 3}, Case{0xFF, 3}}) {
        ASSERT_TRUE(Load(Card(1)));
        M.LinesPerFrame = 262;
        PceWriteIo(0x0C00, c.Reload); // the reload keeps 7 bits: FF is 7F
        PceWriteIo(0x0C01, 1);
        int fires = 0;
        for (int line = 0; line < 1024; ++line) fires += TimerFiredThisLine();
        EXPECT_EQ(fires, c.Fires) << "reload " << int(c.Reload);
    }
}

TEST_F(PceMachineTest, StartingReloadsTheCounterButAWriteWhileRunningDoesNot) {
    ASSERT_TRUE(Load(Card(1)));
    PceWriteIo(0x0C00, 5);
    PceWriteIo(0x0C01, 1);
    EXPECT_EQ(PceReadIo(0x0C00), 5);
    for (int line = 0; line < 10; ++line) PceLineStep(); // 4550 cycles: 4 ticks
    EXPECT_EQ(PceReadIo(0x0C00), 1);
    PceWriteIo(0x0C00, 9);
    PceWriteIo(0x0C01, 1);
    EXPECT_EQ(PceReadIo(0x0C00), 1);
    EXPECT_EQ(PceReadIo(0x0C01), 1);
    PceWriteIo(0x0C01, 0);
    PceWriteIo(0x0C01, 1);
    EXPECT_EQ(PceReadIo(0x0C00), 9);
}

TEST_F(PceMachineTest, ReadingTheStatusDropsAPendingTimerInterrupt) {
    ASSERT_TRUE(Load(Card(1)));
    PceWriteIo(0x0C00, 0);
    PceWriteIo(0x0C01, 1);
    while (!(M.PendingIrq & 0x04)) PceLineStep();
    EXPECT_EQ(M.IrqStatus & 0x04, 0x04);
    EXPECT_EQ(PceReadIo(0x1403), 0x04);
    EXPECT_EQ(M.PendingIrq, 0);
    EXPECT_EQ(PceReadIo(0x1403), 0);
    // Acknowledging by a write drops it too.
    while (!(M.PendingIrq & 0x04)) PceLineStep();
    PceWriteIo(0x1403, 0);
    EXPECT_EQ(M.PendingIrq, 0);
    EXPECT_EQ(M.IrqStatus & 0x04, 0);
}

TEST_F(PceMachineTest, CliWithATimerInterruptPendingTakesItAtOnceAndTheLineGoesOn) {
    Card card(1);
    // Main: CLI; loop INC $00; BRA loop. Timer handler: LDA $00; STA $01; loop INC $02; BRA loop.
    card.Code(0xE000, {0x58, 0xE6, 0x00, 0x80, 0xFC});
    card.Code(0xE100, {0xA5, 0x00, 0x85, 0x01, 0xE6, 0x02, 0x80, 0xFC});
    card.Vector(PceVectorTimer, 0xE100);
    ASSERT_TRUE(Load(card));
    M.PendingIrq = 0x04;
    M.LinesPerFrame = 1; // the frame is this one line of 455 cycles
    PceRunFrame();
    EXPECT_EQ(ZeroPage(0x00), 0) << "the interrupt came before the instruction after CLI";
    // 455 - 2 (CLI) - 7 (entry) - 4 - 4 (LDA, STA) = 438 cycles of 6 + 4 cycle loops: 44 INCs.
    EXPECT_EQ(ZeroPage(0x02), 44) << "the rest of the line ran in the handler";
    EXPECT_EQ(M.CurrentLine, 0);
    EXPECT_EQ(M.PendingIrq, 0);
}

TEST_F(PceMachineTest, MaskedOrBlockedTimerInterruptWaits) {
    Card card(1);
    card.Code(0xE000, {0x80, 0xFE}); // BRA *
    card.Vector(PceVectorTimer, 0xE100);
    ASSERT_TRUE(Load(card));
    M.PendingIrq = 0x04;
    PceRunFrame(); // I is set after reset
    EXPECT_EQ(M.PendingIrq, 0x04);
    M.P &= uint8_t(~PceFlagI);
    PceWriteIo(0x1402, 0x04);
    PceRunFrame();
    EXPECT_EQ(M.PendingIrq, 0x04);
    PceWriteIo(0x1402, 0x00);
    PceRunFrame();
    EXPECT_EQ(M.PendingIrq, 0);
    EXPECT_EQ(M.P & PceFlagI, PceFlagI);
}

// ---------------------------------------------------------------- joypad port

TEST_F(PceMachineTest, FivePadsReadInTurnAndWrapAndClearRestarts) {
    ASSERT_TRUE(Load(Card(1)));
    const uint8_t pads[5] = {0x01, 0x12, 0x24, 0x48, 0x80};
    std::memcpy(M.PadState, pads, 5);
    PceWriteIo(0x1000, 0x02); // CLR
    PceWriteIo(0x1000, 0x00);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(PceReadIo(0x1000), ~pads[i % 5] & 0x0F) << "read " << i;
    PceWriteIo(0x1000, 0x01); // SEL: directions, the pad stays
    EXPECT_EQ(PceReadIo(0x1000), (~pads[1] >> 4) & 0x0F);
    EXPECT_EQ(PceReadIo(0x1000), (~pads[1] >> 4) & 0x0F);
    PceWriteIo(0x1000, 0x02);
    PceWriteIo(0x1000, 0x00);
    EXPECT_EQ(PceReadIo(0x1000), ~pads[0] & 0x0F);
}

TEST_F(PceMachineTest, PadsFollowTheKeysAndAnInactiveWindowReadsAllReleased) {
    ASSERT_TRUE(Load(Card(1)));
    SetDefaultBindings();
    ASSERT_EQ(InputSetUp(), 1);
    InputAcquire(1);
    for (int b = 0; b < ButtonCount; ++b) KeyBinding(1, 0, b) = uint32_t(0x30 + b); // player 2
    std::memset(HeadlessHost.Held, 0, sizeof HeadlessHost.Held);
    HeadlessHost.Held[0x30 + ButtonUp] = 1;
    HeadlessHost.Held[0x30 + ButtonDown] = 1; // Up wins
    HeadlessHost.Held[0x30 + ButtonRight] = 1;
    HeadlessHost.Held[0x30 + ButtonA] = 1;
    HeadlessHost.Held[0x30 + ButtonStart] = 1;
    PcePollPads();
    EXPECT_EQ(M.PadState[0], 0);
    EXPECT_EQ(M.PadState[1], 0x10 | 0x20 | 0x01 | 0x08);
    WindowActive = 0;
    PcePollPads();
    PceWriteIo(0x1000, 0x02);
    for (int pad = 0; pad < 5; ++pad) {
        PceWriteIo(0x1000, 0x01);
        EXPECT_EQ(PceReadIo(0x1000), 0x0F);
        PceWriteIo(0x1000, 0x00);
        EXPECT_EQ(PceReadIo(0x1000), 0x0F);
    }
    std::memset(HeadlessHost.Held, 0, sizeof HeadlessHost.Held);
    InputRelease();
}

// ---------------------------------------------------------------- memory

TEST_F(PceMachineTest, ZeroPageIsRamBlockF8WhateverMpr1Holds) {
    Card card(2);
    // LDA #$01; TAM #$02 (page 1 shows ROM bank 1); LDA #$77; STA $10; LDA $2010; STA $11; BRA *
    card.Code(0xE000,
              {0xA9, 0x01, 0x53, 0x02, 0xA9, 0x77, 0x85, 0x10, 0xAD, 0x10, 0x20, 0x85, 0x11, 0x80, 0xFE});
    card.Image[PceBankSize + 0x10] = 0x3C;
    ASSERT_TRUE(Load(card));
    PceRunFrame();
    EXPECT_EQ(M.Mpr[1], 0x01);
    EXPECT_EQ(ZeroPage(0x10), 0x77);
    EXPECT_EQ(ZeroPage(0x11), 0x3C) << "an absolute read of 2010 goes through MPR1";
}

TEST_F(PceMachineTest, WritesToRomAndUnmappedBanksChangeNothingWhileRamAndBackupTakeThem) {
    Card card(1);
    // TAM: page 2 = FC (unmapped), page 3 = F7 (backup), page 4 = F9 (RAM); then a write to each
    // page and to the program's own ROM page.
    card.Code(0xE000, {0xA9, 0xFC, 0x53, 0x04, 0xA9, 0xF7, 0x53, 0x08, 0xA9, 0xF9, 0x53, 0x10, 0xA9, 0x42,
                       0x8D, 0x00, 0x40, 0x8D, 0x00, 0x60, 0x8D, 0x00, 0x80, 0x8D, 0x00, 0xF0, 0x80, 0xFE});
    ASSERT_TRUE(Load(card));
    PceRunFrame();
    EXPECT_EQ(PcePeekByte(0x4000), 0xFF);
    EXPECT_EQ(M.BankTable[0xFD][0], 0xFF) << "the shared unmapped block is unchanged";
    EXPECT_EQ(PcePeekByte(0xF000), 0xEA) << "the ROM is unchanged";
    EXPECT_EQ(PcePeekByte(0x6000), 0x42);
    EXPECT_EQ(PcePeekByte(0x8000), 0x42);
    EXPECT_EQ(M.Ram[PceBankSize], 0x42);
}

// ---------------------------------------------------------------- HuCards

// Sets the last four bytes of data so that its CRC-32 is crc.
void ForceCrc(std::vector<uint8_t>& data, uint32_t crc) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    const size_t n = data.size() - 4;
    uint32_t state = ~Crc32(data.data(), n); // the register after the prefix
    // Backwards from the wanted register: the top byte of each step names its table entry.
    uint8_t index[4];
    uint32_t reg = ~crc;
    for (int k = 3; k >= 0; --k) {
        int i = 0;
        while ((table[i] >> 24) != (reg >> 24)) ++i;
        index[k] = uint8_t(i);
        reg = (reg ^ table[i]) << 8;
    }
    for (int k = 0; k < 4; ++k) {
        data[n + k] = uint8_t(index[k] ^ (state & 0xFF));
        state = table[index[k]] ^ (state >> 8);
    }
    ASSERT_EQ(Crc32(data.data(), data.size()), crc);
}

// The image bank each bank number shows.
int ImageBankOf(int bank) {
    const ptrdiff_t offset = M.BankTable[bank] - M.HuCardImage;
    return offset >= 0 && offset < ptrdiff_t(M.HuCardBankCount) * PceBankSize ? int(offset / PceBankSize)
                                                                              : -1;
}

TEST_F(PceMachineTest, CopierHeaderOfAnyLengthIsSkipped) {
    for (size_t header : {size_t(512), size_t(1), size_t(PceBankSize - 1)}) {
        Card card(32);
        card.Image[1] = 0xA5;
        ASSERT_TRUE(Load(card, "card.pce", header)) << header;
        EXPECT_EQ(M.HuCardBankCount, 32);
        EXPECT_EQ(M.BankTable[0][1], 0xA5);
    }
}

TEST_F(PceMachineTest, BankLayoutsMirrorSplitAndSwitch) {
    // 256 KB: every 32 banks.
    ASSERT_TRUE(Load(Card(32)));
    for (int b = 0; b <= 0xF6; ++b) ASSERT_EQ(ImageBankOf(b), b & 31) << b;
    // 384 KB: the split layout whatever the CRC.
    ASSERT_TRUE(Load(Card(48)));
    struct Range {
        int First, Last, ImageFirst;
    };
    for (const Range r : {Range{0x00, 0x1F, 0}, Range{0x20, 0x2F, 0}, Range{0x30, 0x3F, 32},
                          Range{0x40, 0x4F, 32}, Range{0x50, 0x5F, 16}, Range{0x60, 0x6F, 0},
                          Range{0x70, 0x7F, 32}, Range{0x80, 0x9F, 0}, Range{0xF0, 0xF6, 32}})
        for (int b = r.First; b <= r.Last; ++b) EXPECT_EQ(ImageBankOf(b), r.ImageFirst + b - r.First) << b;
    // A count that is not a power of two repeats the image in its mirror banks.
    ASSERT_TRUE(Load(Card(3)));
    EXPECT_EQ(ImageBankOf(3), 0);
    EXPECT_EQ(ImageBankOf(0xF6), (0xF6 & 3) % 3);
    // 320 banks: banks 40-7F follow the mirror rule until a write to xFF0-xFF3 picks a window.
    Card big(320);
    // LDA #$40; TAM #$04 (page 2 shows bank 40); STA $1FF2 (page 0, the I/O page); BRA *
    big.Code(0xE000, {0xA9, 0x40, 0x53, 0x04, 0x8D, 0xF2, 0x1F, 0x80, 0xFE});
    ASSERT_TRUE(Load(big));
    EXPECT_EQ(ImageBankOf(0x40), 64);
    PceRunFrame();
    for (int k = 0; k < 64; ++k) ASSERT_EQ(ImageBankOf(0x40 + k), 192 + k);
    EXPECT_EQ(PcePeekByte(0x4000), 192) << "a page showing bank 40 follows the window at once";
    EXPECT_EQ(ImageBankOf(0x80), 128);
}

TEST_F(PceMachineTest, SpecialImagesAreKnownByTheirCrcBeforeReversal) {
    // Flag 2: the bytes are bit-reversed.
    Card reversed(1);
    reversed.Image[0x10] = 0x01;
    reversed.Image[0x11] = 0xC4;
    ForceCrc(reversed.Image, 0x7AA9D4DC);
    ASSERT_TRUE(Load(reversed));
    EXPECT_EQ(M.HuCardFlags, PceBitReversed);
    EXPECT_EQ(PcePeekByte(0xE010), 0x80);
    EXPECT_EQ(PcePeekByte(0xE011), 0x23);
    // Flag 1: the split layout on a 32-bank image.
    Card split(32);
    ForceCrc(split.Image, 0x2762792B);
    ASSERT_TRUE(Load(split));
    EXPECT_EQ(M.HuCardFlags, PceSplitMapping);
    EXPECT_EQ(ImageBankOf(0x30), 0);
    EXPECT_EQ(ImageBankOf(0x40), 0);
    // Any other CRC: no flags.
    ASSERT_TRUE(Load(Card(32)));
    EXPECT_EQ(M.HuCardFlags, 0);
    EXPECT_EQ(ImageBankOf(0x30), 16);
}

TEST_F(PceMachineTest, ShortOrUnreadableImagesAreRefusedWithOneLineAndExit1) {
    WriteBytes(Dir + "/short.pce", std::vector<uint8_t>(PceBankSize - 1, 0xEA));
    std::string out;
    const std::string args = Quote(Dir + "/short.pce") + " --frames 1 --start-dir " + Quote(Dir) + " 2>&1";
    EXPECT_EQ(RunHeadless(args, &out), 1);
    EXPECT_EQ(out, "jyn: " + Dir + "/short.pce: shorter than one 8 KB bank: not a HuCard image\n");
    std::filesystem::create_directory(Dir + "/folder.pce");
    testing::internal::CaptureStderr();
    EXPECT_EQ(PceLoadRom((Dir + "/folder.pce").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "jyn: " + Dir + "/folder.pce: cannot be read: not a regular file\n");
    EXPECT_EQ(M.Loaded, 0);
}

TEST_F(PceMachineTest, BackupRamIsOneFileSharedByEveryHuCard) {
    Card first(1);
    // LDA #$F7; TAM #$08; LDA #$5A; STA $6123; BRA *
    first.Code(0xE000, {0xA9, 0xF7, 0x53, 0x08, 0xA9, 0x5A, 0x8D, 0x23, 0x61, 0x80, 0xFE});
    ASSERT_TRUE(Load(first, "first.pce"));
    PceRunFrame();
    PceUnloadRom();
    const std::string path = Dir + "/pcesave/backup.sav";
    const std::vector<uint8_t> saved = ReadBytes(path);
    ASSERT_EQ(saved.size(), size_t(PceBankSize));
    EXPECT_EQ(saved[0x123], 0x5A);
    ASSERT_TRUE(Load(Card(2), "second.pce"));
    EXPECT_EQ(M.BackupRam[0x123], 0x5A);
    for (const auto& e : std::filesystem::directory_iterator(Dir + "/pcesave"))
        EXPECT_EQ(e.path().filename(), "backup.sav") << "no temporary left behind";
}

TEST_F(PceMachineTest, AnUnreadableBackupIsNeverOverwrittenAndAnUnwritableOneIsReported) {
    // Unreadable: a folder where the file should be.
    std::filesystem::create_directories(Dir + "/pcesave/backup.sav");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Load(Card(1)));
    M.BackupRam[0] = 0x11;
    PceUnloadRom();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("it will not be overwritten"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_directory(Dir + "/pcesave/backup.sav"));
    // Unwritable: the save folder lies under a file.
    WriteBytes(Dir + "/plain", {1});
    Settings.PceSaveDir = Dir + "/plain/pcesave";
    ASSERT_TRUE(Load(Card(1)));
    testing::internal::CaptureStderr();
    PceUnloadRom();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("cannot write " + Dir + "/plain/pcesave/backup.sav"), std::string::npos)
        << written;
}

} // namespace

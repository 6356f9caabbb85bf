// PC Engine PSG: register writes into channel state and the mixer's output in a buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pcengine/pce_internal.h"
#include "pcengine/pce_psg.h"
#include "shell/shell.h"

namespace {

int16_t Left(int32_t w) {
    return int16_t(uint32_t(w) & 0xFFFF);
}
int16_t Right(int32_t w) {
    return int16_t(uint32_t(w) >> 16);
}

struct PcePsgTest : ::testing::Test {
    void SetUp() override {
        PceMachine = PceMachineState{};
        PceMachine.LineCycles = 455;
        PceMachine.CyclesLeft = 455;
        PcePsgReset();
        BuildVolumeTable();
        Shell.RomLoaded = 1;
        SoundEnabled = 1;
    }
    void TearDown() override {
        Shell.RomLoaded = 0;
        SoundEnabled = 0;
    }
    void W(int reg, uint8_t value) { PcePsgWrite(reg, value); }
    // Channel c on at full volume and balance, period `frequency`.
    void Tone(int c, int frequency, uint8_t balance = 0xFF) {
        W(0, uint8_t(c));
        W(2, uint8_t(frequency));
        W(3, uint8_t(frequency >> 8));
        W(5, balance);
        W(4, 0x9F);
    }
    void Ramp(int c) {
        W(0, uint8_t(c));
        W(4, 0x40); // DDA on then off resets the write index
        W(4, 0x00);
        for (int i = 0; i < 32; ++i) W(6, uint8_t(i));
    }
    std::vector<int32_t> Mix(int count) {
        std::vector<int32_t> b(size_t(count), 0x55555555);
        PceMixSound(b.data(), count);
        return b;
    }
    // The CPU runs `cycles` more: the line steps' clock and the cycles left in the line.
    void Run(int cycles) {
        PceMachine.CyclesLeft -= cycles;
        while (PceMachine.CyclesLeft < 1) {
            PcePsgClock(PceMachine.LineCycles);
            PceMachine.CyclesLeft += PceMachine.LineCycles;
        }
    }
};

TEST_F(PcePsgTest, WrittenValuesBecomeSignedSamples) {
    W(0, 0);
    W(4, 0x40);
    W(4, 0x00);
    for (uint8_t v : {31, 0, 16, 17}) W(6, v);
    const int8_t want[] = {120, -128, 0, 8};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PcePsg.Channels[0].Wave[i], want[i]) << i;
    // Channel 3 keeps the square wave it starts with (a load does not touch the waves).
    for (int i = 0; i < 32; ++i) EXPECT_EQ(PcePsg.Channels[3].Wave[i], i < 16 ? 127 : -128);
}

TEST_F(PcePsgTest, RegisterReadsAndChannelSelect) {
    W(0, 0x0D); // channel 5
    W(1, 0x77);
    W(8, 0x12);
    W(9, 0x34);
    const int want[16] = {5, 0x77, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int r = 0; r < 16; ++r) EXPECT_EQ(PcePsgRead(r), want[r]) << r;
    // Channel selects 6 and 7 address nothing.
    PcePsg.PsgSelect = 6;
    for (int r = 2; r < 8; ++r) W(r, 0xFF);
    for (const PsgChannel& c : PcePsg.Channels) {
        EXPECT_EQ(c.Frequency, 0);
        EXPECT_EQ(c.Volume, 0);
        EXPECT_EQ(c.LevelHigh, 0);
        EXPECT_EQ(c.Step, 0u);
    }
}

TEST_F(PcePsgTest, AWaveRepeatsAtItsPeriodsFrequency) {
    Ramp(0);
    struct {
        int frequency;
        double hertz;
    } cases[] = {{254, 3579552.0 / (32 * 254)}, {0x47, 3579552.0 / (32 * 0x47)}, {1000, 3579552.0 / 32000}};
    for (auto c : cases) {
        Tone(0, c.frequency);
        const auto b = Mix(44100);
        int rises = 0;
        for (size_t i = 1; i < b.size(); ++i)
            if (Left(b[i - 1]) < 0 && Left(b[i]) >= 0) ++rises;
        EXPECT_NEAR(rises, c.hertz, 1.5) << c.frequency;
        EXPECT_EQ(Left(b[100]), Right(b[100]));
    }
    // Periods 0 and 0xFFF are silent.
    for (int f : {0, 0xFFF}) {
        Tone(0, f);
        for (int32_t w : Mix(800)) ASSERT_EQ(w, 0);
    }
}

TEST_F(PcePsgTest, BalanceF0PlaysOnlyInTheHighHalf) {
    Tone(3, 300, 0xF0); // channel 3's square wave
    EXPECT_EQ(PcePsg.Channels[3].LevelHigh, 8);
    EXPECT_EQ(PcePsg.Channels[3].LevelLow, 0);
    bool high = false, low = false;
    for (int32_t w : Mix(2000)) {
        ASSERT_EQ(Left(w), 0);
        ASSERT_TRUE(Right(w) == 2 * 15 * 127 || Right(w) == 2 * 15 * -128) << Right(w);
        high |= Right(w) > 0;
        low |= Right(w) < 0;
    }
    EXPECT_TRUE(high && low);
}

TEST_F(PcePsgTest, NoisePlaysOnChannelsFourAndFiveOnly) {
    Ramp(2);
    for (int c : {4, 5, 2}) {
        SetUp();
        Ramp(2);
        Tone(c, 500);
        W(7, 0x9F);
        const auto b = Mix(44100);
        int plus = 0, minus = 0, other = 0, changes = 0;
        for (size_t i = 0; i < b.size(); ++i) {
            const int s = Left(b[i]);
            if (s == 2 * 15 * 127)
                ++plus;
            else if (s == 2 * 15 * -128)
                ++minus;
            else
                ++other;
            if (i && b[i] != b[i - 1]) ++changes;
        }
        if (c == 2) {
            // The noise flag does nothing on channel 2: its ramp plays on, at a new step.
            EXPECT_GT(other, 40000) << "channel 2";
            EXPECT_NE(PcePsg.Channels[2].Step, 0u);
        } else {
            EXPECT_EQ(other, 0) << c;
            EXPECT_GT(plus, 10000) << c;
            EXPECT_GT(minus, 10000) << c;
            EXPECT_GT(changes, 5000) << c;
        }
        W(0, uint8_t(c));
        W(4, 0);
    }
}

TEST_F(PcePsgTest, DdaPlaysEachValueForAsLongAsItStoodAndThenFallsSilent) {
    W(0, 1);
    W(5, 0xFF);
    W(4, 0xDF); // on, DDA, volume 31
    // Values written every half line; the first write after switching DDA on only starts the
    // clock.
    const uint8_t values[] = {31, 2, 30, 4, 28, 6, 26, 8};
    for (uint8_t v : values) {
        W(6, v);
        Run(227);
    }
    W(6, 16);
    // Each write queues the value before it, for the ticks it stood: the last value of an earlier
    // DDA stream (0 after a load), then 2 .. 8; the first value (31) is never heard.
    EXPECT_EQ(PcePsg.Channels[1].DdaCount, 8);
    // Played at 31,440 ring samples a second, then silence.
    const auto b = Mix(200);
    std::vector<int> heard;
    int last = -1;
    for (int i = 0; i < 200; ++i) {
        const int32_t w = b[size_t(i)];
        EXPECT_EQ(Left(w), Right(w));
        if (w == 0) continue;
        last = i;
        if (heard.empty() || heard.back() != Left(w)) heard.push_back(Left(w));
    }
    std::vector<int> want;
    for (int i = 1; i < 8; ++i) want.push_back(2 * 15 * int8_t(uint8_t((values[i] + 16) * 8)));
    EXPECT_EQ(heard, want);
    EXPECT_NEAR(last + 1, 8 * 44100.0 / 31440, 1.5);
    for (int32_t w : Mix(100)) ASSERT_EQ(w, 0);
}

TEST_F(PcePsgTest, DdaVolumeAppliesToBothHalves) {
    W(0, 1);
    W(5, 0xFF);
    W(4, 0xD0); // volume 16: level 8 on both sides
    W(6, 0);
    Run(227);
    W(6, 31);
    Run(227);
    W(6, 31);
    const auto b = Mix(3); // the ring: 0 (the value before the stream), then 120
    EXPECT_EQ(Left(b[2]), Right(b[2]));
    EXPECT_EQ(Right(b[2]), 2 * 8 * 120);
}

TEST_F(PcePsgTest, ALongDdaStandFillsTheRingWithoutOverrunningIt) {
    W(0, 0);
    W(5, 0xFF);
    W(4, 0xDF);
    W(6, 0);
    W(6, 31);
    Run(455 * 2000); // four thousand ticks
    W(6, 0);
    EXPECT_EQ(PcePsg.Channels[0].DdaCount, 1024);
    const auto b = Mix(44100);
    int sounding = 0;
    for (int32_t w : b) sounding += w != 0;
    EXPECT_NEAR(sounding, 1024 * 44100.0 / 31440, 2);
}

TEST_F(PcePsgTest, MixerWritesSilenceWhenNothingPlaysOrNoImageIsLoaded) {
    Tone(0, 300);
    Shell.RomLoaded = 0;
    for (int32_t w : Mix(735)) ASSERT_EQ(w, 0);
    Shell.RomLoaded = 1;
    W(4, 0x80); // on at volume 0
    for (int32_t w : Mix(735)) ASSERT_EQ(w, 0);
}

} // namespace

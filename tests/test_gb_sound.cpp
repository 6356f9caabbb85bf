// The Game Boy sound unit: rendered samples checked for frequency and level, the length,
// envelope and sweep updates, NR52, the noise generator's speeds, widths and restarts, the
// sample streams, and what band-limited steps and the output high-pass do to the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <set>
#include <vector>

#include "gameboy/gb_internal.h"
#include "gameboy/gb_sound.h"
#include "shell/blip.h"
#include "platform/headless/headless.h"
#include "testutil.h"

namespace {

// As the machine does: the sound unit sees the write, then the register keeps the value.
void Write(uint16_t address, uint8_t v) {
    GbSoundWrite(address - 0xFF10, v);
    GbMachine.FlatMemory[address] = v;
}

enum : uint16_t {
    NR10 = 0xFF10,
    NR11,
    NR12,
    NR13,
    NR14,
    NR21 = 0xFF16,
    NR22,
    NR23,
    NR24,
    NR30,
    NR31,
    NR32,
    NR33,
    NR34,
    NR41 = 0xFF20,
    NR42,
    NR43,
    NR44,
    NR50,
    NR51,
    NR52
};

struct Stereo {
    std::vector<int16_t> Left, Right;
};

// Mixes n host samples in blocks as the sound output does.
Stereo Render(int n) {
    Stereo s;
    std::vector<int32_t> block(SamplesPerBlock);
    for (int done = 0; done < n; done += SamplesPerBlock) {
        const int count = std::min(SamplesPerBlock, n - done);
        GbMixSound(block.data(), count);
        for (int i = 0; i < count; ++i) {
            s.Left.push_back(int16_t(uint32_t(block[size_t(i)]) & 0xFFFF));
            s.Right.push_back(int16_t(uint32_t(block[size_t(i)]) >> 16));
        }
    }
    return s;
}

// Whether the level v is held (within tolerance) by at least a share of the samples.
bool Holds(const std::vector<int16_t>& x, int v, double share = 0.02, int tolerance = 0) {
    size_t n = 0;
    for (int16_t s : x) n += std::abs(s - v) <= tolerance;
    return double(n) >= share * double(x.size());
}

// Rising edges per second of a signal: for a square wave, its frequency. An edge goes from
// below -512 to above +512, so the ringing of a step around zero does not count.
double RisingEdgesPerSecond(const std::vector<int16_t>& x) {
    int edges = 0;
    bool low = false;
    for (int16_t v : x) {
        if (v < -512) low = true;
        if (v > 512 && low) {
            ++edges;
            low = false;
        }
    }
    return edges * double(SampleRate) / double(x.size());
}

// Falls from above +threshold to below -threshold (a ramp's drop from its top to its bottom).
int Falls(const std::vector<int16_t>& x, int threshold) {
    int falls = 0;
    bool high = false;
    for (int16_t v : x) {
        if (v > threshold) high = true;
        if (v < -threshold && high) {
            ++falls;
            high = false;
        }
    }
    return falls;
}

// Crossings of zero per second, in both directions (a noise channel's changes of level).
double CrossingsPerSecond(const std::vector<int16_t>& x) {
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) crossings += (x[i - 1] < 0) != (x[i] < 0);
    return crossings * double(SampleRate) / double(x.size());
}

bool AllZero(const Stereo& s) {
    for (size_t i = 0; i < s.Left.size(); ++i)
        if (s.Left[i] || s.Right[i]) return false;
    return true;
}

// No channel changes its level: the staircase is flat (what is left of an earlier sound only
// settles), after the first samples that finish the last steps.
bool Quiet(const Stereo& raw) {
    const Stereo s = raw;
    for (const std::vector<int16_t>* side : {&s.Left, &s.Right}) {
        if (side->size() <= size_t(BlipTaps)) continue;
        const auto [lo, hi] = std::minmax_element(side->begin() + BlipTaps, side->end());
        if (*hi - *lo > 8) return false;
    }
    return true;
}

int Peak(const std::vector<int16_t>& x) {
    int p = 0;
    for (int16_t v : x) p = std::max(p, int(v));
    return p;
}

int Trough(const std::vector<int16_t>& x) {
    int t = 0;
    for (int16_t v : x) t = std::min(t, int(v));
    return t;
}

// Power on with both outputs at full level and every channel on both sides. The output
// high-pass is off, so the levels the channels make stay as they are between the steps (the
// tests of the high-pass turn it on).
void PowerOn() {
    std::memset(GbMachine.FlatMemory, 0, sizeof GbMachine.FlatMemory);
    GbMachine.PhaseCycles[3] = 456;
    GbMachine.FrameCycles = 0;
    BuildVolumeTable();
    SoundEnabled = 1;
    GbSoundReset();
    BlipSetHighPass(GbSoundOutput(), 0);
    Write(NR52, 0x80);
    Write(NR50, 0x77);
    Write(NR51, 0xFF);
}

void PlayPulse1(int frequency, uint8_t nr11 = 0x80, uint8_t nr12 = 0xF0, uint8_t lengthBit = 0) {
    Write(NR11, nr11);
    Write(NR12, nr12);
    Write(NR13, uint8_t(frequency));
    Write(NR14, uint8_t(0x80 | lengthBit | frequency >> 8));
}

class GbSoundTest : public ::testing::Test {
  protected:
    void SetUp() override { PowerOn(); }
    void TearDown() override { SoundEnabled = 0; }
};

TEST_F(GbSoundTest, PulseSquareHasItsFrequencyAndFullLevel) {
    struct Case {
        int Channel, Frequency;
    };
    const Case cases[] = {{0, 1750}, {0, 1024}, {1, 1899}, {1, 1200}};
    for (const Case& c : cases) {
        PowerOn();
        Write(NR51, c.Channel == 0 ? 0x11 : 0x22);
        if (c.Channel == 0) {
            PlayPulse1(c.Frequency);
        } else {
            Write(NR21, 0x80);
            Write(NR22, 0xF0);
            Write(NR23, uint8_t(c.Frequency));
            Write(NR24, uint8_t(0x80 | c.Frequency >> 8));
        }
        const Stereo s = Render(SampleRate);
        const double expected = 131072.0 / (2048 - c.Frequency);
        EXPECT_NEAR(RisingEdgesPerSecond(s.Left), expected, 1.5) << c.Channel << " " << c.Frequency;
        EXPECT_NEAR(RisingEdgesPerSecond(s.Right), expected, 1.5) << c.Channel << " " << c.Frequency;
        // Volume 15 at output level 8: the full row of the volume table, held between the steps.
        EXPECT_TRUE(Holds(s.Left, 3810)) << c.Frequency;
        EXPECT_TRUE(Holds(s.Left, -3840)) << c.Frequency;
    }
}

TEST_F(GbSoundTest, DutyWaveformsSetTheLowShare) {
    const double lowShare[4] = {0.125, 0.25, 0.5, 0.75};
    for (int d = 0; d < 4; ++d) {
        PowerOn();
        PlayPulse1(1024, uint8_t(d << 6));
        const Stereo s = Render(SampleRate);
        int low = 0;
        for (int16_t v : s.Left) low += v < 0;
        EXPECT_NEAR(double(low) / s.Left.size(), lowShare[d], 0.01) << "duty " << d;
        EXPECT_NEAR(RisingEdgesPerSecond(s.Left), 128.0, 1.5) << "duty " << d;
    }
    // The tables themselves: a run of 128s, then 127s.
    const int lowSteps[4] = {4, 8, 16, 24};
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(GbDutyWaveforms[d][i], i < lowSteps[d] ? 128 : 127) << d << " " << i;
}

TEST_F(GbSoundTest, WaveChannelPlaysItsRamAtHalfTheRateWithItsVolumeShift) {
    // A rising ramp of the sixteen 4-bit samples, twice.
    for (int k = 0; k < 16; ++k)
        Write(uint16_t(0xFF30 + k), uint8_t(((2 * k) & 15) << 4 | ((2 * k + 1) & 15)));
    Write(NR51, 0x44);
    Write(NR30, 0x80);
    struct Case {
        uint8_t Nr32;
        int Row; // volume table row: (wave volume x 8) >> 7
    };
    const Case cases[] = {{0x20, 15}, {0x40, 7}, {0x60, 3}, {0x00, 0}};
    for (const Case& c : cases) {
        Write(NR32, c.Nr32);
        Write(NR33, 0x00);
        Write(NR34, 0x84); // frequency 1024: 65536 / 1024 = 64 Hz
        const Stereo s = Render(SampleRate);
        if (c.Row == 0) {
            EXPECT_TRUE(Quiet(s));
            continue;
        }
        for (int k = 0; k < 16; ++k)
            EXPECT_TRUE(Holds(s.Left, 2 * c.Row * (k - 8) * 16)) << "NR32 " << int(c.Nr32) << " sample " << k;
        // One period is one fall from the top of the ramp to its bottom.
        EXPECT_NEAR(Falls(s.Left, c.Row * 128), 128, 2) << "two ramps per period at 64 Hz";
    }
    // A trigger needs the wave output on: with NR30 bit 7 clear the channel stays silent.
    Write(NR30, 0x00);
    Write(NR32, 0x20);
    Write(NR34, 0x84);
    EXPECT_TRUE(Quiet(Render(2000)));
}

TEST(GbSoundTables, LengthFrames) {
    struct Case {
        int Value, Frames;
    };
    const Case pulse[] = {{0, 15}, {1, 15}, {32, 8}, {48, 4}, {60, 1}, {63, 1}};
    for (const Case& c : pulse) EXPECT_EQ(GbPulseLengthFrames(c.Value), c.Frames) << c.Value;
    const Case wave[] = {{0, 60}, {100, 37}, {135, 28}, {136, 30}, {200, 15}, {232, 8}, {255, 2}};
    for (const Case& c : wave) EXPECT_EQ(GbWaveLengthFrames(c.Value), c.Frames) << c.Value;
    for (int v = 1; v < 256; ++v) {
        if (v == 136) continue;
        EXPECT_LE(GbWaveLengthFrames(v), GbWaveLengthFrames(v - 1)) << v;
    }
}

// Frames of GbSoundFrame until the channel goes silent (0 if it already is).
int FramesUntilSilent(int channel, int limit = 300) {
    for (int f = 0; f < limit; ++f) {
        if (GbSound.Channel[channel].Volume == 0) return f;
        GbSoundFrame();
    }
    return -1;
}

TEST_F(GbSoundTest, LengthCounterSilencesAndClearsTheStatusBit) {
    PlayPulse1(1750, 0x80 | 48, 0xF0, 0x40); // 4 frames
    for (int f = 0; f < 3; ++f) GbSoundFrame();
    EXPECT_EQ(GbMachine.FlatMemory[NR52], 0xFF);
    EXPECT_FALSE(Quiet(Render(400)));
    GbSoundFrame();
    EXPECT_EQ(GbMachine.FlatMemory[NR52], 0xFE);
    EXPECT_TRUE(Quiet(Render(400)));
    EXPECT_EQ(GbSound.Channel[0].Volume, 0);
    // A new trigger plays again and reports the channel as playing again.
    Write(NR14, 0x80 | 0x40 | (1750 >> 8));
    GbSoundFrame();
    EXPECT_EQ(GbMachine.FlatMemory[NR52] & 1, 1);
    EXPECT_EQ(FramesUntilSilent(0), 3);

    // Without the enable bit the length never runs out.
    PlayPulse1(1750, 0x80 | 63, 0xF0, 0x00);
    EXPECT_EQ(FramesUntilSilent(0), -1);

    // The wave channel's table steps back up at 136.
    Write(NR30, 0x80);
    Write(NR32, 0x20);
    Write(NR33, 0x00);
    for (int v : {135, 136, 255}) {
        Write(NR31, uint8_t(v));
        Write(NR34, 0xC4);
        EXPECT_EQ(FramesUntilSilent(2), GbWaveLengthFrames(v)) << v;
    }
}

TEST_F(GbSoundTest, EnvelopeSteps) {
    struct Case {
        uint8_t Nr12;
        std::vector<int> Volumes; // Volume after each frame
    };
    const std::vector<Case> cases = {
        {0xA0, {0xAF, 0xAF, 0xAF, 0xAF}},       // period 0 keeps its volume
        {0x21, {0x1F, 0x0F, 0x00, 0x00}},       // falls below zero: silent
        {0xE9, {0xFF, 0xFF, 0xFF}},             // rises, and stays at the top
        {0x0A, {0x0F, 0x1F, 0x1F, 0x2F}},       // period 2
        {0x53, {0x5F, 0x5F, 0x4F, 0x4F, 0x4F}}, // period 3
    };
    for (const Case& c : cases) {
        PlayPulse1(1750, 0x80, c.Nr12);
        EXPECT_EQ(GbSound.Channel[0].Volume, (c.Nr12 & 0xF0) | 0x0F);
        for (size_t f = 0; f < c.Volumes.size(); ++f) {
            GbSoundFrame();
            EXPECT_EQ(GbSound.Channel[0].Volume, c.Volumes[f])
                << "NR12 " << int(c.Nr12) << " frame " << f + 1;
        }
    }
    // Envelope volume 10 at output level 8: row (0xAF x 8) >> 7 = 10 of the volume table.
    PlayPulse1(1750, 0x80, 0xA0);
    for (int f = 0; f < 50; ++f) GbSoundFrame();
    const Stereo s = Render(4000);
    EXPECT_TRUE(Holds(s.Left, 2 * 10 * 127));
    EXPECT_TRUE(Holds(s.Left, -2 * 10 * 128));
    // A fall to silence clears the status bit.
    PlayPulse1(1750, 0x80, 0x11);
    GbSoundFrame();
    GbSoundFrame();
    EXPECT_EQ(GbMachine.FlatMemory[NR52] & 1, 0);
}

TEST_F(GbSoundTest, SweepUpDownAndOverflow) {
    // Up by f >> 1 every frame: 1024 -> 1536, then 2304 overflows and silences.
    Write(NR10, 0x11);
    PlayPulse1(1024);
    GbSoundFrame();
    EXPECT_EQ(GbSound.Channel[0].Frequency, 1536);
    EXPECT_NEAR(RisingEdgesPerSecond(Render(SampleRate).Left), 256.0, 1.5);
    GbSoundFrame();
    EXPECT_EQ(GbSound.Channel[0].Volume, 0);
    EXPECT_EQ(GbMachine.FlatMemory[NR52] & 1, 0);
    EXPECT_TRUE(Quiet(Render(2000)));

    struct Case {
        uint8_t Nr10;
        int Start;
        std::vector<int> Frequencies; // after each frame
    };
    const std::vector<Case> cases = {
        {0x19, 1024, {512, 256, 128, 64}},      // down by f >> 1
        {0x1A, 1000, {750, 563, 423, 318}},     // down by f >> 2
        {0x72, 1000, {1000, 1000, 1000, 1250}}, // time 7: every 4 frames
        {0x31, 600, {600, 900, 900, 1350}},     // time 3: every 2 frames
        {0x01, 1000, {1000, 1000, 1000}},       // time 0: off
        {0x10, 1000, {1000, 1000, 1000}},       // shift 0: off
    };
    for (const Case& c : cases) {
        Write(NR10, c.Nr10);
        PlayPulse1(c.Start);
        for (size_t f = 0; f < c.Frequencies.size(); ++f) {
            GbSoundFrame();
            EXPECT_EQ(GbSound.Channel[0].Frequency, c.Frequencies[f])
                << "NR10 " << int(c.Nr10) << " frame " << f + 1;
        }
    }
    // The sweep serves channel 1 only.
    Write(NR10, 0x11);
    Write(NR21, 0x80);
    Write(NR22, 0xF0);
    Write(NR23, 0x00);
    Write(NR24, 0x84);
    GbSoundFrame();
    EXPECT_EQ(GbSound.Channel[1].Frequency, 1024);
}

TEST_F(GbSoundTest, Nr52OffSilencesEverythingAndOnRestores) {
    PlayPulse1(1750);
    Write(NR51, 0xFF);
    ASSERT_FALSE(Quiet(Render(1000)));
    Write(NR52, 0x00);
    EXPECT_TRUE(Quiet(Render(3000)));
    GbSoundFrame();
    EXPECT_EQ(GbMachine.FlatMemory[NR52], 0x70);
    Write(NR52, 0x80);
    GbSoundFrame();
    EXPECT_EQ(GbMachine.FlatMemory[NR52], 0xFF);
    EXPECT_NEAR(RisingEdgesPerSecond(Render(SampleRate).Left), 131072.0 / (2048 - 1750), 1.5);
}

TEST_F(GbSoundTest, FrequenciesZeroAnd2047AreSilent) {
    for (int f : {0, 2047}) {
        PowerOn();
        PlayPulse1(f);
        Write(NR21, 0x80);
        Write(NR22, 0xF0);
        Write(NR23, uint8_t(f));
        Write(NR24, uint8_t(0x80 | f >> 8));
        Write(NR30, 0x80);
        Write(NR32, 0x20);
        Write(NR33, uint8_t(f));
        Write(NR34, uint8_t(0x80 | f >> 8));
        EXPECT_TRUE(AllZero(Render(4000))) << f;
    }
    // Reaching 2047 through the low register while playing silences too. A silenced channel
    // drops its status bit, which its stopped length counter could never clear.
    PowerOn();
    PlayPulse1(0x7F0, 0x80, 0xF0, 0x40);
    ASSERT_FALSE(Quiet(Render(1000)));
    Write(NR13, 0xFF);
    EXPECT_TRUE(Quiet(Render(1000)));
    GbSoundFrame();
    EXPECT_EQ(GbMachine.FlatMemory[NR52] & 1, 0);
    // A trigger at frequency 0 does not report the channel as playing.
    PlayPulse1(0, 0x80, 0xF0, 0x40);
    GbSoundFrame();
    EXPECT_EQ(GbMachine.FlatMemory[NR52] & 1, 0);
    PlayPulse1(1750, 0x80, 0xF0, 0x40);
    GbSoundFrame();
    EXPECT_EQ(GbMachine.FlatMemory[NR52] & 1, 1);
}

TEST_F(GbSoundTest, NoiseSpeedsAndShifts14And15AreTheFastest) {
    Write(NR51, 0x88);
    Write(NR42, 0xF0);
    struct Case {
        uint8_t Nr43;
        double Low, High; // crossings of zero per second
    };
    const Case cases[] = {
        {0xE7, 10000, 40000}, // shift 14: twice the unshifted speed, far above the output rate
        {0xF0, 10000, 40000}, // shift 15 likewise
        {0x60, 3000, 5200},   // 524288 >> 6: 8192 steps a second, half of them changes
        {0x47, 800, 1600},    // 74898 >> 5: about 2340 steps a second
        {0xD7, 0, 12},        // 74898 >> 14: under five steps a second
    };
    for (const Case& c : cases) {
        Write(NR43, c.Nr43);
        Write(NR44, 0x80);
        const Stereo s = Render(SampleRate);
        const double crossings = CrossingsPerSecond(s.Left);
        EXPECT_GE(crossings, c.Low) << "NR43 " << int(c.Nr43);
        EXPECT_LE(crossings, c.High) << "NR43 " << int(c.Nr43);
        if (c.Nr43 >> 4 < 14) {
            // Slower than the output: the generator's two levels are held between its steps.
            EXPECT_TRUE(Holds(s.Left, 3810) || c.Nr43 == 0xD7) << "NR43 " << int(c.Nr43);
            EXPECT_TRUE(Holds(s.Left, -3840)) << "NR43 " << int(c.Nr43);
        }
    }
}

TEST_F(GbSoundTest, PanAndOutputLevelsPerSide) {
    struct Case {
        uint8_t Nr50, Nr51;
        int LeftPeak, RightPeak;
    };
    const Case cases[] = {
        {0x70, 0x11, 3810, 2 * 1 * 127}, // right level 1: row (255 x 1) >> 7 = 1
        {0x70, 0x10, 3810, 0},
        {0x70, 0x01, 0, 2 * 1 * 127},
        {0x37, 0x11, 2 * 7 * 127, 3810}, // left level 4: row (255 x 4) >> 7 = 7
        {0x77, 0x00, 0, 0},
    };
    for (const Case& c : cases) {
        PowerOn();
        PlayPulse1(1750);
        Write(NR50, c.Nr50);
        Write(NR51, c.Nr51);
        const Stereo s = Render(2000);
        // A side without the channel stays at zero; a side with it holds its level.
        if (c.LeftPeak == 0)
            EXPECT_EQ(Peak(s.Left) - Trough(s.Left), 0) << int(c.Nr50) << " " << int(c.Nr51);
        else
            EXPECT_TRUE(Holds(s.Left, c.LeftPeak)) << int(c.Nr50) << " " << int(c.Nr51);
        if (c.RightPeak == 0)
            EXPECT_EQ(Peak(s.Right) - Trough(s.Right), 0) << int(c.Nr50) << " " << int(c.Nr51);
        else
            EXPECT_TRUE(Holds(s.Right, c.RightPeak)) << int(c.Nr50) << " " << int(c.Nr51);
    }
}

TEST_F(GbSoundTest, ChannelsAddWithoutDisturbingTheOtherSide) {
    // Channel 1 on the left only, channel 2 on the right only, at different pitches: each side
    // shows only its own channel's two levels however the other side swings.
    Write(NR51, 0x10 | 0x02);
    PlayPulse1(1750);
    Write(NR21, 0x40);
    Write(NR22, 0xF0);
    Write(NR23, 0x00);
    Write(NR24, 0x84);
    const Stereo s = Render(SampleRate);
    for (const std::vector<int16_t>* side : {&s.Left, &s.Right}) {
        // Between the steps each side settles only at its own channel's two levels.
        std::set<int> held;
        for (size_t i = 2; i < side->size(); ++i)
            if ((*side)[i] == (*side)[i - 1] && (*side)[i] == (*side)[i - 2]) held.insert((*side)[i]);
        EXPECT_EQ(held, (std::set<int>{-3840, 3810}));
    }
    EXPECT_NEAR(RisingEdgesPerSecond(s.Left), 131072.0 / (2048 - 1750), 1.5);
    EXPECT_NEAR(RisingEdgesPerSecond(s.Right), 128.0, 1.5);
    // Both on both sides: the sum.
    Write(NR51, 0x33);
    const Stereo both = Render(SampleRate);
    EXPECT_TRUE(Holds(both.Left, 2 * 3810));
    EXPECT_TRUE(Holds(both.Right, -2 * 3840));
}

TEST_F(GbSoundTest, NothingAudibleGivesZeros) {
    EXPECT_TRUE(AllZero(Render(2000)));
    PlayPulse1(1750);
    SoundEnabled = 0;
    EXPECT_TRUE(AllZero(Render(2000)));
    SoundEnabled = 1;
    EXPECT_FALSE(AllZero(Render(2000)));
}

TEST_F(GbSoundTest, ResetRegisterValuesLeaveTheOutputSilent) {
    // The values the machine writes at reset, in its order: the triggers in NR14, NR24, NR34
    // and NR44 must not leave a tone or an offset behind.
    GbSoundReset();
    const uint8_t values[] = {0x80, 0xBF, 0xF3, 0xFF, 0xBF, 0x00, 0x3F, 0x00, 0xFF, 0xBF, 0x7F, 0xFF,
                              0x9F, 0xFF, 0xBF, 0x00, 0xFF, 0x00, 0x00, 0xBF, 0x77, 0xF3, 0xF1};
    for (int r = 0; r < int(sizeof values); ++r) Write(uint16_t(0xFF10 + r), values[r]);
    const uint8_t wave[16] = {0x06, 0xFE, 0x0E, 0x7F, 0x00, 0xFF, 0x58, 0xDF,
                              0x00, 0xEC, 0x00, 0xBF, 0x0C, 0xED, 0x03, 0xF7};
    for (int k = 0; k < 16; ++k) Write(uint16_t(0xFF30 + k), wave[k]);
    for (int f = 0; f < 120; ++f) {
        GbSoundFrame();
        ASSERT_TRUE(AllZero(Render(SamplesPerBlock))) << "frame " << f;
    }
}

TEST_F(GbSoundTest, RebuildAfterStateLoadRestoresWaveformsAndWaveRam) {
    GbMachine.FlatMemory[NR11] = 0xC0;
    GbMachine.FlatMemory[NR21] = 0x40;
    for (int k = 0; k < 16; ++k) GbMachine.FlatMemory[0xFF30 + k] = uint8_t(0xF0 + k);
    GbSound.Channel[0].Waveform = nullptr;
    GbSound.Channel[2].StreamCount = 7;
    GbSoundRebuildWaveforms();
    EXPECT_EQ(GbSound.Channel[0].Waveform, GbDutyWaveforms[3]);
    EXPECT_EQ(GbSound.Channel[1].Waveform, GbDutyWaveforms[1]);
    EXPECT_EQ(GbSound.Channel[2].Waveform, GbSound.WaveSamples);
    EXPECT_EQ(GbSound.Channel[2].StreamCount, 0);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(GbSound.WaveSamples[2 * k], uint8_t(0xF0 + 128));
        EXPECT_EQ(GbSound.WaveSamples[2 * k + 1], uint8_t((k << 4) + 128));
    }
    // A state with out-of-range levels mixes inside the table.
    GbSound.Channel[0].Volume = 100000;
    GbSound.Channel[0].Enabled = 1;
    GbSound.Channel[0].Pan = 0x11;
    GbSound.Channel[0].Phase = 0xFFFFFFFF;
    GbSound.Channel[0].Rate = 5000;
    GbSound.LeftLevel = 99;
    GbSound.RightLevel = -4;
    const Stereo s = Render(1000);
    EXPECT_TRUE(Holds(s.Left, 3810));
    EXPECT_EQ(Peak(s.Right) - Trough(s.Right), 0);
}

// ---------------------------------------------------------------- restarts and the noise forms

// Correlation of two equally long signals (1: the same shape).
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from = 0) {
    double ma = 0, mb = 0;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = from; i < n; ++i) ma += a[i], mb += b[i];
    ma /= double(n - from), mb /= double(n - from);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

double Rms(const std::vector<int16_t>& x) {
    double mean = 0, power = 0;
    for (int16_t v : x) mean += v;
    mean /= double(x.size());
    for (int16_t v : x) power += (v - mean) * (v - mean);
    return std::sqrt(power / double(x.size()));
}

TEST(GbNoiseGenerator, LongAndShortFormsRepeatAfter32767And127Steps) {
    for (const bool shortForm : {false, true}) {
        const uint32_t mask = shortForm ? 0x7F : 0x7FFF;
        uint32_t state = 0x7FFF;
        // The first state that comes back (the register's upper bits drop out of the short
        // form after the first steps).
        for (int i = 0; i < 16; ++i) state = GbNoiseStep(state, shortForm);
        const uint32_t first = state & mask;
        int period = 0;
        do {
            state = GbNoiseStep(state, shortForm);
            ++period;
        } while ((state & mask) != first && period < 70000);
        EXPECT_EQ(period, shortForm ? 127 : 32767);
        // Many steps at once land where single steps do.
        for (uint32_t n : {1u, 5u, 6u, 7u, 14u, 15u, 28u, 29u, 100u, 32767u, 40000u}) {
            uint32_t one = 0x5A3C;
            for (uint32_t i = 0; i < n; ++i) one = GbNoiseStep(one, shortForm);
            EXPECT_EQ(GbNoiseSteps(0x5A3C, n, shortForm), one) << n << (shortForm ? " short" : " long");
        }
    }
}

TEST_F(GbSoundTest, ShortNoiseIsPeriodicAndLongNoiseIsNot) {
    Write(NR51, 0x88);
    Write(NR42, 0xF0);
    // 8192 steps a second: the short form repeats every 127 steps, 683.6 host samples.
    for (const uint8_t nr43 : {0x68, 0x60}) {
        Write(NR43, nr43);
        Write(NR44, 0x80);
        const std::vector<int16_t> x = Render(SampleRate / 2).Left;
        const std::vector<int16_t> shifted(x.begin() + 684, x.end());
        const double c = Correlation(x, shifted);
        if (nr43 & 0x08)
            EXPECT_GT(c, 0.8) << "short form";
        else
            EXPECT_LT(std::fabs(c), 0.2) << "long form";
    }
}

TEST_F(GbSoundTest, TriggersRestartTheNoiseAndTheWave) {
    // Noise: every hit of the same drum sounds the same.
    Write(NR51, 0x88);
    Write(NR42, 0xF0);
    Write(NR43, 0x50);
    Write(NR44, 0x80);
    const std::vector<int16_t> firstHit = Render(3000).Left;
    Render(5000);
    Write(NR44, 0x80);
    const std::vector<int16_t> secondHit = Render(3000).Left;
    EXPECT_GT(Correlation(firstHit, secondHit, BlipTaps), 0.98);

    // Wave: a retriggered note starts again from the first sample of wave RAM.
    PowerOn();
    for (int k = 0; k < 16; ++k)
        Write(uint16_t(0xFF30 + k), uint8_t(((2 * k) & 15) << 4 | ((2 * k + 1) & 15)));
    Write(NR51, 0x44);
    Write(NR30, 0x80);
    Write(NR32, 0x20);
    Write(NR33, 0x00);
    Write(NR34, 0x84); // 64 Hz
    const std::vector<int16_t> firstNote = Render(1000).Left;
    Render(437);
    Write(NR34, 0x84);
    const std::vector<int16_t> secondNote = Render(1000).Left;
    for (size_t i = BlipTaps; i < firstNote.size(); ++i) ASSERT_NEAR(firstNote[i], secondNote[i], 100) << i;
}

// ---------------------------------------------------------------- band limits and the high-pass

// Magnitudes of the first half of the spectrum of x (length a power of two), through a
// Blackman-Harris window so that a strong tone does not hide weak ones beside it.
std::vector<double> Spectrum(const std::vector<int16_t>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> a(n);
    constexpr double Pi = 3.14159265358979323846;
    for (size_t i = 0; i < n; ++i) {
        const double u = 2 * Pi * double(i) / double(n);
        const double w =
            0.35875 - 0.48829 * std::cos(u) + 0.14128 * std::cos(2 * u) - 0.01168 * std::cos(3 * u);
        a[i] = x[i] * w;
    }
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * Pi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> m(n / 2);
    for (size_t i = 0; i < n / 2; ++i) m[i] = std::abs(a[i]);
    return m;
}

// The strongest component of x below 18 kHz that is not a harmonic of f0, in dB below the
// strongest harmonic.
double StrayToneDb(const std::vector<int16_t>& x, double f0) {
    const std::vector<double> m = Spectrum(x);
    const double binHz = double(SampleRate) / double(x.size());
    double harmonic = 0, stray = 0;
    for (size_t i = size_t(50 / binHz); i < size_t(18000 / binHz); ++i) {
        const double f = double(i) * binHz;
        const double k = std::round(f / f0);
        if (k >= 1 && std::fabs(f - k * f0) < 8 * binHz)
            harmonic = std::max(harmonic, m[i]);
        else
            stray = std::max(stray, m[i]);
    }
    return 20 * std::log10(stray / harmonic);
}

TEST_F(GbSoundTest, HighNotesCarryNoStrayTones) {
    struct Case {
        int Channel, Frequency;
    };
    // About 3970 Hz and 2520 Hz on a pulse channel, 1985 Hz on the wave channel.
    const Case cases[] = {{0, 2015}, {0, 1996}, {2, 2015}};
    for (const Case& c : cases) {
        PowerOn();
        if (c.Channel == 0) {
            Write(NR51, 0x11);
            PlayPulse1(c.Frequency);
        } else {
            for (int k = 0; k < 16; ++k) Write(uint16_t(0xFF30 + k), k < 8 ? 0xFF : 0x00);
            Write(NR51, 0x44);
            Write(NR30, 0x80);
            Write(NR32, 0x20);
            Write(NR33, uint8_t(c.Frequency));
            Write(NR34, uint8_t(0x80 | c.Frequency >> 8));
        }
        Render(1000);
        const std::vector<int16_t> x = Render(16384).Left;
        const double f0 = (c.Channel == 0 ? 131072.0 : 65536.0) / (2048 - c.Frequency);
        EXPECT_LT(StrayToneDb(x, f0), -50) << "channel " << c.Channel << " at " << f0 << " Hz";
    }
}

TEST_F(GbSoundTest, OutputHighPassRemovesTheOffsetAndSettlesAfterANote) {
    BlipSetHighPass(GbSoundOutput(), 8);
    // Duty 12.5%: the square sits mostly at its high level, a large offset.
    Write(NR51, 0x11);
    PlayPulse1(1750, 0x00);
    Render(SampleRate / 2);
    const std::vector<int16_t> x = Render(SampleRate / 2).Left;
    double mean = 0;
    for (int16_t v : x) mean += v;
    mean /= double(x.size());
    EXPECT_NEAR(mean, 0, 20);
    EXPECT_GT(Peak(x) - Trough(x), 3810 + 3840); // the swing stays
    // The note ends: the output falls back to silence within a few time constants, with no
    // step left standing.
    Write(NR52, 0x00);
    const std::vector<int16_t> after = Render(SampleRate / 10).Left;
    for (size_t i = 2000; i < after.size(); ++i) ASSERT_LE(std::abs(after[i]), 2) << i;
    // Without the high-pass the offset is the waveform's own: 7/8 high, 1/8 low.
    PowerOn();
    Write(NR51, 0x11);
    PlayPulse1(1750, 0x00);
    const std::vector<int16_t> plain = Render(SampleRate / 2).Left;
    mean = 0;
    for (int16_t v : plain) mean += v;
    EXPECT_NEAR(mean / double(plain.size()), (7 * 3810 - 3840) / 8.0, 60);
}

TEST_F(GbSoundTest, NoiseFasterThanTheOutputKeepsOnlyItsAudibleShare) {
    // A generator stepping 524288 times a second spreads its power far above the output band;
    // one stepping 16384 times a second keeps nearly all of it in the band.
    Write(NR51, 0x88);
    Write(NR42, 0xF0);
    Write(NR43, 0x00);
    Write(NR44, 0x80);
    const double fast = Rms(Render(SampleRate / 2).Left);
    Write(NR43, 0x50);
    Write(NR44, 0x80);
    const double slow = Rms(Render(SampleRate / 2).Left);
    EXPECT_GT(fast / slow, 0.15);
    EXPECT_LT(fast / slow, 0.45);
}

// ---------------------------------------------------------------- sample streams

// Stream writes at given CPU cycle counts within the current frame.
void StreamWrite(uint16_t address, uint8_t v, uint32_t cycles) {
    GbMachine.FrameCycles = cycles;
    Write(address, v);
}

// The wave channel at frequency 2047 with its output on: NR32 writes become stream samples.
void WaveStreamMode() {
    Write(NR51, 0x44);
    Write(NR30, 0x80);
    Write(NR33, 0xFF);
    Write(NR34, 0x07);
}

// Host samples per stream sample (streams are read at four samples per line).
const double StreamStep = 65536.0 / (((154 * 65536) / (SampleRate / 60)) * 4);

// Each level of a stream written in runs of eight samples, checked in the middle of its run.
void ExpectStreamLevels(const std::vector<int16_t>& x, const std::vector<int>& levels) {
    for (size_t j = 0; j < levels.size(); ++j) {
        const size_t middle = size_t(std::lround((8 * double(j) + 4) * StreamStep)) + BlipDelay;
        ASSERT_LT(middle, x.size());
        EXPECT_NEAR(x[middle], levels[j], 300) << "run " << j;
    }
}

TEST_F(GbSoundTest, Nr32StreamSamplesPlayInOrderAndRunDry) {
    WaveStreamMode();
    StreamWrite(NR32, 0x20, 1000); // restarts the timing: nothing yet, and the held level stays
    EXPECT_EQ(GbSound.Channel[2].StreamCount, 0);
    EXPECT_TRUE(AllZero(Render(100)));
    // Writes two lines apart: eight copies of the level before each write.
    StreamWrite(NR32, 0x20, 1912); // eight copies of the held level (0)
    StreamWrite(NR32, 0x00, 2824); // eight copies of level 255 ^ 0x80
    StreamWrite(NR32, 0x40, 3736); // eight copies of level 0 ^ 0x80
    StreamWrite(NR32, 0x20, 4648); // eight copies of level 127 ^ 0x80
    EXPECT_EQ(GbSound.Channel[2].StreamCount, 32);
    EXPECT_EQ(GbSound.Channel[2].Volume, 255);
    // Read at 36960 samples a second, the looked-up value of row 15 doubled; the middle of each
    // run of eight has settled.
    const Stereo s = Render(80);
    ExpectStreamLevels(s.Left, {0, 2 * 3810, 2 * -3840, 2 * -30});
    ExpectStreamLevels(s.Right, {0, 2 * 3810, 2 * -3840, 2 * -30});
    // Then the stream has run dry: silence.
    for (int i = 60; i < 80; ++i) EXPECT_NEAR(s.Left[size_t(i)], 0, 4) << i;
    EXPECT_EQ(GbSound.Channel[2].Volume, 0);
    EXPECT_EQ(GbSound.Channel[2].StreamCount, 0);
}

TEST_F(GbSoundTest, StreamTimingKeepsPartialQuarterLinesAndRestartsAfterAGap) {
    WaveStreamMode();
    // Writes 1.5 quarter lines apart: 8 intervals of 171 cycles make 12 samples.
    for (int i = 0; i <= 8; ++i) StreamWrite(NR32, 0x20, uint32_t(500 + 171 * i));
    EXPECT_EQ(GbSound.Channel[2].StreamCount, 12);
    // More than two lines later: only the timing restarts.
    StreamWrite(NR32, 0x20, 500 + 171 * 8 + 913);
    EXPECT_EQ(GbSound.Channel[2].StreamCount, 12);
    // Across a frame start: 100 cycles before the frame's end, then 128 after.
    GbSoundFrame();
    const uint32_t frameEnd = 154 * 456;
    StreamWrite(NR32, 0x20, frameEnd - 100);
    StreamWrite(NR32, 0x20, 128);
    EXPECT_EQ(GbSound.Channel[2].StreamCount, 14);
    // A frame later at a later cycle count is a gap, not a short interval.
    GbSoundFrame();
    StreamWrite(NR32, 0x20, 300);
    EXPECT_EQ(GbSound.Channel[2].StreamCount, 14);
}

TEST_F(GbSoundTest, Nr50StreamNeedsWavePanAndOutputOn) {
    WaveStreamMode();
    StreamWrite(NR50, 0x77, 0);
    StreamWrite(NR50, 0x77, 912);  // eight copies of the held level (0)
    StreamWrite(NR50, 0x70, 1824); // eight copies of level 255 ^ 0x80
    StreamWrite(NR50, 0x77, 2736); // eight copies of level 32 ^ 0x80 (= -96)
    EXPECT_EQ(GbSound.Channel[2].StreamCount, 24);
    ExpectStreamLevels(Render(60).Left, {0, 2 * 3810, 2 * 2 * 15 * -96});
    // Without the wave channel on both sides the writes only set the levels.
    Write(NR51, 0x40);
    StreamWrite(NR50, 0x77, 400);
    StreamWrite(NR50, 0x70, 514);
    EXPECT_EQ(GbSound.Channel[2].StreamCount, 0);
    EXPECT_EQ(GbSound.RightLevel, 1);
}

TEST_F(GbSoundTest, Nr51StreamDrivesTheNoiseChannel) {
    // A lone NR51 write with channels 1-3 off is no sound.
    Write(NR51, 0x00);
    EXPECT_TRUE(AllZero(Render(2000)));
    StreamWrite(NR51, 0x88, 20000);            // after a gap: restarts the timing
    StreamWrite(NR51, 0x00, 20000 + 456 * 10); // within 16 lines: 40 copies of the held level (0)
    EXPECT_EQ(GbSound.Channel[3].StreamCount, 40);
    EXPECT_EQ(GbSound.Channel[3].Pan, 0x11);
    EXPECT_EQ(GbSound.Channel[3].Volume, 255);
    StreamWrite(NR51, 0x88, 20000 + 456 * 18); // 32 copies of 0x90 (-112)
    StreamWrite(NR51, 0x00, 20000 + 456 * 26); // 32 copies of 0x6F (111)
    EXPECT_EQ(GbSound.Channel[3].StreamCount, 104);
    const Stereo s = Render(SamplesPerBlock);
    EXPECT_TRUE(Holds(s.Left, 0, 0.05));
    EXPECT_TRUE(Holds(s.Left, 2 * 2 * 15 * -112, 0.01));
    EXPECT_TRUE(Holds(s.Left, 2 * 2 * 15 * 111, 0.01));
    EXPECT_EQ(GbSound.Channel[3].Volume, 0);
}

// ---------------------------------------------------------------- through the sound output

// Every converted block the sound output hands on.
std::vector<int16_t> Heard;
void KeepBlock(const int16_t* frames, int count) {
    Heard.insert(Heard.end(), frames, frames + 2 * count);
}

std::vector<int16_t> LeftOf(const std::vector<int16_t>& frames, size_t from) {
    std::vector<int16_t> left;
    for (size_t i = 2 * from; i + 1 < frames.size(); i += 2) left.push_back(frames[i]);
    return left;
}

TEST_F(GbSoundTest, SquareThroughTheSoundOutput) {
    ASSERT_EQ(SoundSetUp(), 0);
    SystemDriver = {nullptr, nullptr, nullptr, GbMixSound};
    SoundBlockObserver = KeepBlock;
    SoundRefill(); // catch up with the cursor
    Heard.clear();
    Write(NR51, 0x11);
    PlayPulse1(1750);
    for (int frame = 0; frame < 60; ++frame) {
        SoundRefill();
        GbSoundFrame();
    }
    SoundBlockObserver = nullptr;
    SoundRelease();
    SystemDriver = {};
    ASSERT_EQ(Heard.size(), size_t(60 * SamplesPerBlock * 2));
    const std::vector<int16_t> left = LeftOf(Heard, 0);
    EXPECT_NEAR(RisingEdgesPerSecond(left), 131072.0 / (2048 - 1750), 1.5);
    // The converted levels, held between the steps (the conversion's rounding costs a unit).
    EXPECT_TRUE(Holds(left, ConvertSample(3810), 0.02, 3));
    EXPECT_TRUE(Holds(left, ConvertSample(-3840), 0.02, 3));
}

// A 32 KB image without a bank controller whose program turns the sound on, sets both outputs
// to full level with channel 1 on both sides, triggers channel 1 at the given frequency and
// then loops.
std::vector<uint8_t> SquareProgram(int frequency) {
    std::vector<uint8_t> rom(32768, 0);
    const uint8_t jump[] = {0x00, 0xC3, 0x50, 0x01}; // nop; jp 0150
    std::memcpy(&rom[0x100], jump, sizeof jump);
    std::memcpy(&rom[0x134], "SQUARE", 6);
    const uint8_t code[] = {
        0x3E, 0x80,
        0xE0, 0x26, // NR52 = 80
        0x3E, 0x77,
        0xE0, 0x24, // NR50 = 77
        0x3E, 0x11,
        0xE0, 0x25, // NR51 = 11
        0x3E, 0x80,
        0xE0, 0x11, // NR11 = 80: duty 2
        0x3E, 0xF0,
        0xE0, 0x12, // NR12 = F0: volume 15, no envelope
        0x3E, uint8_t(frequency),
        0xE0, 0x13, // NR13
        0x3E, uint8_t(0x80 | frequency >> 8),
        0xE0, 0x14, // NR14: trigger
        0x18, 0xFE, // jr -2
    };
    std::memcpy(&rom[0x150], code, sizeof code);
    uint8_t check = 0;
    for (int a = 0x134; a <= 0x14C; ++a) check = uint8_t(check - rom[size_t(a)] - 1);
    rom[0x14D] = check;
    return rom;
}

std::vector<int16_t> ReadWavFrames(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    std::vector<int16_t> frames;
    if (bytes.size() < 44) return frames;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) frames.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    return frames;
}

TEST(GbSoundHeadless, WavOfASquareProgramHasItsFrequency) {
    const std::string dir = MakeTempDir("gbsound");
    const std::string rom = dir + "/square.gb", wav = dir + "/square.wav";
    WriteBytes(rom, SquareProgram(1750));
    std::string out;
    const int status = RunHeadless(
        "--frames 120 --start-dir " + Quote(dir) + " --wav " + Quote(wav) + " " + Quote(rom) + " 2>&1", &out);
    ASSERT_EQ(status, 0) << out;
    const std::vector<int16_t> frames = ReadWavFrames(wav);
    ASSERT_EQ(frames.size(), size_t(120 * SamplesPerBlock * 2));
    // Skip the first blocks: the first is mixed before the program has run.
    const std::vector<int16_t> left = LeftOf(frames, 10 * SamplesPerBlock);
    EXPECT_NEAR(RisingEdgesPerSecond(left), 131072.0 / (2048 - 1750), 1.5);
    // The full swing of the square, centred on zero by the output high-pass (the steps ring a
    // little, and after each one the high-pass has the level sag back a little).
    const int swing = ConvertSample(3810) - ConvertSample(-3840);
    EXPECT_GT(Peak(left) - Trough(left), swing * 95 / 100);
    EXPECT_LT(Peak(left) - Trough(left), swing * 145 / 100);
    double sum = 0;
    for (int16_t v : left) sum += v;
    EXPECT_NEAR(sum / double(left.size()), 0, 50);
    const std::vector<int16_t> right =
        LeftOf(std::vector<int16_t>(frames.begin() + 1, frames.end()), 10 * SamplesPerBlock);
    EXPECT_NEAR(RisingEdgesPerSecond(right), 131072.0 / (2048 - 1750), 1.5);
}

// The third-party sound test exercises every register in ways no game does. Under the
// once-a-frame model most of its checks fail (they time events within a frame), so this only
// asks that it runs through its tests: no fault, no hang on a status bit, a whole sound file.
TEST(GbSoundHeadless, BlarggDmgSoundRunsThroughItsTests) {
    const std::string rom = TestRom("gb/blargg/dmg_sound/dmg_sound.gb");
    if (rom.empty()) GTEST_SKIP() << "the test programs folder is absent";
    const std::string dir = MakeTempDir("dmgsound");
    const std::string wav = dir + "/dmg_sound.wav";
    std::string out;
    const int status = RunHeadless("--frames 3000 --peek A000:400 --start-dir " + Quote(dir) + " --wav " +
                                       Quote(wav) + " " + Quote(rom) + " 2>&1",
                                   &out);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(ReadWavFrames(wav).size(), size_t(3000 * SamplesPerBlock * 2));
    // The program's report in cartridge RAM: a signature, then its text.
    std::vector<uint8_t> report;
    for (size_t i = 0; i + 1 < out.size(); i += 3)
        report.push_back(uint8_t(std::stoi(out.substr(i, 2), nullptr, 16)));
    ASSERT_GE(report.size(), 4u) << out;
    EXPECT_EQ(report[1], 0xDE);
    EXPECT_EQ(report[2], 0xB0);
    EXPECT_EQ(report[3], 0x61);
    std::string text;
    for (size_t i = 4; i < report.size() && report[i]; ++i) text += char(report[i]);
    // All twelve tests report a result (test 11 once hung waiting for a status bit).
    EXPECT_NE(text.find("12:"), std::string::npos) << text;
    std::printf("dmg_sound reports: %s\n", text.c_str());
}

} // namespace

// The 17-channel sound unit: each console channel and each expansion slot rendered from its
// registers and measured (frequency, level, centre), the frame step's envelope, sweep and
// length, the status read, and the mixer's running flag, saturation and click-free delta.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "apu/apu.h"
#include "platform/headless/headless.h"
#include "shell/shell.h"
#include "testutil.h"

namespace {

constexpr double CpuClock = 1789773.0;

// 64 KB of CPU memory the delta channel reads from, with a record of the reads.
uint8_t Memory[0x10000];
std::vector<uint16_t> Reads;
uint8_t ReadMemory(uint16_t a) {
    Reads.push_back(a);
    return Memory[a];
}

void PowerOn() {
    std::memset(Memory, 0, sizeof Memory);
    Reads.clear();
    Apu.ReadMemory = ReadMemory;
    ApuPowerOn();
    ApuSetRunning(1);
}

void W(uint16_t a, uint8_t v) {
    ApuWriteRegister(a, v);
}

// Mixes n samples in blocks of SamplesPerBlock; checks both halves agree and returns the left.
std::vector<int16_t> Render(int n, bool frameSteps = false) {
    std::vector<int16_t> out;
    std::vector<int32_t> block(SamplesPerBlock);
    for (int done = 0; done < n; done += SamplesPerBlock) {
        const int count = std::min(SamplesPerBlock, n - done);
        ApuMix(block.data(), count);
        for (int i = 0; i < count; ++i) {
            const uint32_t w = uint32_t(block[size_t(i)]);
            EXPECT_EQ(w & 0xFFFF, w >> 16);
            out.push_back(int16_t(w & 0xFFFF));
        }
        if (frameSteps) ApuFrameStep();
    }
    return out;
}

double Mean(const std::vector<int16_t>& x) {
    return x.empty() ? 0 : std::accumulate(x.begin(), x.end(), 0.0) / double(x.size());
}

// Frequency from the rising crossings of the mean: whole cycles between the first and last.
double Frequency(const std::vector<int16_t>& x) {
    const double m = Mean(x);
    long first = -1, last = -1;
    int cycles = -1;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < m && x[i] >= m) {
            if (first < 0) first = long(i);
            last = long(i);
            ++cycles;
        }
    if (cycles <= 0) return 0;
    return cycles * double(SampleRate) / double(last - first);
}

int Peak(const std::vector<int16_t>& x) {
    return *std::max_element(x.begin(), x.end());
}
int Trough(const std::vector<int16_t>& x) {
    return *std::min_element(x.begin(), x.end());
}
bool Silent(const std::vector<int16_t>& x) {
    return std::all_of(x.begin(), x.end(), [](int16_t v) { return v == 0; });
}
int LargestStep(const std::vector<int16_t>& x, int16_t before = 0) {
    int largest = std::abs(x.empty() ? 0 : x[0] - before);
    for (size_t i = 1; i < x.size(); ++i) largest = std::max(largest, std::abs(x[i] - x[i - 1]));
    return largest;
}
// VolumeTable's value at level row r for sample s.
int Vol(int row, int s) {
    return 2 * row * s;
}

void ExpectNear(double measured, double expected, double tolerance, const char* what) {
    EXPECT_NEAR(measured, expected, expected * tolerance) << what;
}

class ApuTest : public ::testing::Test {
  protected:
    void SetUp() override { PowerOn(); }
    void TearDown() override { ApuSetRunning(0); }
};

// ---------------------------------------------------------------- console channels

TEST_F(ApuTest, SquareExampleIs440HzAtLevel240) {
    W(0x4000, 0x3F);
    W(0x4002, 253);
    W(0x4003, 0x00);
    W(0x4015, 0x01);
    EXPECT_EQ(Apu.Step[0], 20942u);
    EXPECT_EQ(Apu.Level[0], 240);
    const auto x = Render(SampleRate);
    ExpectNear(Frequency(x), 440.0, 0.01, "square");
    EXPECT_EQ(Peak(x), Vol(15, 127));
    EXPECT_EQ(Trough(x), Vol(15, -128));
}

TEST_F(ApuTest, SquareTimersAndDutiesBothSquares) {
    struct Case {
        int Square, Timer, Duty;
        bool Audible;
    };
    const Case cases[] = {{0, 0, 2, false},  {0, 2, 2, false},   {1, 3, 2, true},    {1, 100, 0, true},
                          {0, 500, 1, true}, {1, 1000, 3, true}, {0, 2046, 2, false}};
    const double shares[4] = {4 / 32.0, 8 / 32.0, 16 / 32.0, 24 / 32.0};
    for (const Case& c : cases) {
        PowerOn();
        const uint16_t base = uint16_t(0x4000 + 4 * c.Square);
        W(base, uint8_t(c.Duty << 6 | 0x3F));
        W(base + 2, uint8_t(c.Timer));
        W(base + 3, uint8_t(c.Timer >> 8));
        W(0x4015, uint8_t(1 << c.Square));
        const auto x = Render(SampleRate / 2);
        if (!c.Audible) {
            EXPECT_TRUE(Silent(x)) << "timer " << c.Timer;
            continue;
        }
        if (c.Timer > 20) ExpectNear(Frequency(x), CpuClock / (16.0 * (c.Timer + 1)), 0.01, "square timer");
        if (c.Timer > 200) {
            const auto high = std::count_if(x.begin(), x.end(), [](int16_t v) { return v > 0; });
            EXPECT_NEAR(double(high) / double(x.size()), shares[c.Duty], 0.01) << "duty " << c.Duty;
        }
    }
}

TEST_F(ApuTest, TriangleFrequencyLevelAndSilences) {
    W(0x4008, 0xFF); // no length limit
    W(0x400A, 200);
    W(0x400B, 0);
    W(0x4015, 0x04);
    const auto x = Render(SampleRate);
    ExpectNear(Frequency(x), CpuClock / (32.0 * 201), 0.01, "triangle");
    EXPECT_LE(LargestStep(x), Vol(12, 16)) << "the first note starts from 0";
    EXPECT_EQ(Apu.Level[2], 192);
    EXPECT_EQ(Peak(x), Vol(12, 127));
    EXPECT_EQ(Trough(x), Vol(12, -128));
    EXPECT_NEAR(Mean(x), 0, 40);
    // Ending the note (control 0x80) and starting it again: the wave plays on to its next 0
    // and starts from there, so neither edge is a click.
    for (int cut = 0; cut < 5; ++cut) {
        W(0x4008, 0xFF);
        W(0x400B, 0);
        const auto before = Render(1000 + 137 * cut);
        W(0x4008, 0x80);
        auto after = Render(1000);
        EXPECT_LE(LargestStep(after, before.back()), Vol(12, 16));
        EXPECT_EQ(after.back(), 0);
        W(0x4008, 0xFF);
        W(0x400B, 0);
        EXPECT_LE(LargestStep(Render(1000), 0), Vol(12, 16));
    }
    // A linear length of (value >> 2) + 1 frames.
    W(0x4008, 0x0F);
    W(0x400B, 0);
    EXPECT_EQ(Apu.LengthLeft[2], 4);
    for (int f = 0; f < 3; ++f) ApuFrameStep();
    EXPECT_EQ(Apu.Level[2], 192);
    ApuFrameStep();
    EXPECT_EQ(Apu.Level[2], 0);
    // Timers above half the output rate are not rendered; the note goes on at a lower timer.
    W(0x4008, 0xFF);
    W(0x400B, 0);
    for (int t : {0, 1}) {
        W(0x400A, uint8_t(t));
        Render(1000); // the way to 0
        EXPECT_TRUE(Silent(Render(1000))) << "timer " << t;
    }
    W(0x400A, 200);
    ExpectNear(Frequency(Render(SampleRate / 2)), CpuClock / (32.0 * 201), 0.01, "triangle after timer 0");
    // 4015 cuts the note; a 400B write starts it again, also without a length.
    W(0x4015, 0x00);
    W(0x4015, 0x04);
    Render(1000);
    EXPECT_TRUE(Silent(Render(1000)));
    W(0x400B, 0);
    ExpectNear(Frequency(Render(SampleRate / 2)), CpuClock / (32.0 * 201), 0.01, "triangle after 400B");
    // Control 0 is silent.
    W(0x4008, 0x80);
    W(0x400A, 200);
    Render(1000); // the last note's way to 0
    EXPECT_TRUE(Silent(Render(1000)));
}

// Value changes per second of the noise output.
double ChangesPerSecond(const std::vector<int16_t>& x) {
    int changes = 0;
    for (size_t i = 1; i < x.size(); ++i) changes += x[i] != x[i - 1];
    return changes * double(SampleRate) / double(x.size());
}

TEST_F(ApuTest, NoiseLongModeRatesAndLevel) {
    // Long mode: the generator's bit 31 changes on about half of its steps.
    const struct {
        int Index;
        double Steps;
    } cases[] = {{15, 14 * 32}, {10, 147 * 32}, {7, 350 * 32}};
    for (const auto& c : cases) {
        W(0x400C, 0x30 | 10);
        W(0x400E, uint8_t(c.Index));
        W(0x400F, 0);
        W(0x4015, 0x08);
        const auto x = Render(SampleRate);
        ExpectNear(ChangesPerSecond(x), c.Steps / 2, 0.08, "long noise");
        EXPECT_EQ(Peak(x), Vol(10, 127));
        EXPECT_EQ(Trough(x), Vol(10, -128));
    }
    // Rates above the output rate step once per output sample, at the loudness of their
    // average over each sample:
    // index 0 (447,424 changes a second, about 10 a sample) at a third, index 2 at about 0.63.
    const struct { int Index, Row; } fast[] = {{0, 4}, {2, 9}};
    for (const auto& c : fast) {
        W(0x400C, 0x3F);
        W(0x400E, uint8_t(c.Index));
        const auto x = Render(SampleRate / 4);
        ExpectNear(ChangesPerSecond(x), SampleRate / 2, 0.08, "fastest noise");
        EXPECT_EQ(Peak(x), Vol(c.Row, 127)) << c.Index;
    }
}

// Two sessions of the same program sound the same: power-on seeds the generator afresh instead
// of going on from where the last session left it.
TEST_F(ApuTest, NoiseStartsFromTheSameSeedAtEveryPowerOn) {
    const auto play = [] {
        W(0x400C, 0x3F);
        W(0x400E, 7);
        W(0x400F, 0);
        W(0x4015, 0x08);
        return Render(SampleRate / 10);
    };
    const auto first = play();
    for (int i = 0; i < 3; ++i) Render(SampleRate / 10); // the generator runs on
    PowerOn();
    EXPECT_EQ(play(), first);
}

TEST_F(ApuTest, NoiseShortModeRepeatsItsPattern) {
    W(0x400C, 0x3F);
    W(0x400E, 0x80 | 4); // 874 x 32 pattern steps a second
    W(0x400F, 0);
    W(0x4015, 0x08);
    const auto x = Render(SampleRate);
    // The 92-entry pattern has 60 changes per repeat (counted around the loop).
    const double repeats = 874.0 * 32 / 92;
    ExpectNear(ChangesPerSecond(x), repeats * 60, 0.03, "short noise");
    // Periodic: the signal one pattern later matches.
    const double lag = double(SampleRate) / repeats;
    int same = 0, total = 0;
    for (size_t i = 0; i + size_t(lag) + 1 < x.size(); i += 7, ++total)
        same += x[i] == x[i + size_t(std::lround(lag))];
    EXPECT_GT(double(same) / total, 0.9);
}

TEST_F(ApuTest, DeltaRateLengthsAndClickFreeEdges) {
    // Alternating bytes of ones and zeros: the output counter climbs and falls every 16 bits.
    for (int i = 0; i < 4096; ++i) Memory[0xC000 + i] = (i & 1) ? 0x00 : 0xFF;
    W(0x4010, 0x0F); // 33144 bits a second
    W(0x4012, 0);
    W(0x4013, 0xFF); // 4081 bytes: about a second
    W(0x4015, 0x10);
    auto x = Render(SampleRate / 2);
    ExpectNear(Frequency(x), 33144.0 / 16, 0.01, "delta");
    EXPECT_EQ(Peak(x), Vol(15, 127));
    EXPECT_LE(LargestStep(x), Vol(15, 16)) << "a start or step larger than one unit";
    // The sample runs dry: the channel switches off and walks back to silence by units.
    const int16_t last = x.back();
    x = Render(SampleRate);
    EXPECT_FALSE(Apu.ChannelOn[4]);
    EXPECT_EQ(ApuReadStatus() & 0x10, 0);
    EXPECT_LE(LargestStep(x, last), Vol(15, 16));
    EXPECT_EQ(x.back(), 0);
    // Each rate is the CPU clock over the chip's period in cycles.
    const int periods[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};
    for (int r = 0; r < 16; ++r) {
        W(0x4010, uint8_t(r));
        ExpectNear(Apu.Step[4] * double(SampleRate) / 65536.0, CpuClock / periods[r], 0.001, "delta rate");
    }
    // 4013 = 0 fetches one byte, 1 fetches 17, from 0xC000 + 64 x 4012.
    for (int length : {0, 1}) {
        Reads.clear();
        W(0x4012, 2);
        W(0x4013, uint8_t(length));
        W(0x4015, 0x10);
        EXPECT_EQ(ApuReadStatus() & 0x10, 0x10);
        Render(4000);
        ASSERT_EQ(Reads.size(), size_t(length * 16 + 1));
        EXPECT_EQ(Reads.front(), 0xC080);
        EXPECT_EQ(Reads.back(), 0xC080 + length * 16);
        EXPECT_FALSE(Apu.ChannelOn[4]);
        // Switched on again, the sample plays from its start.
        Reads.clear();
        W(0x4015, 0x10);
        Render(4000);
        EXPECT_EQ(Reads.size(), size_t(length * 16 + 1));
    }
    // With no sound output mixing, the frame step still runs the sample out after a few
    // frames (17 bytes at 4182 bits a second take about two frames).
    W(0x4010, 0x00);
    W(0x4013, 1);
    W(0x4015, 0x10);
    for (int f = 0; f < 3; ++f) ApuFrameStep();
    EXPECT_EQ(ApuReadStatus() & 0x10, 0x10);
    for (int f = 0; f < 5; ++f) ApuFrameStep();
    EXPECT_EQ(ApuReadStatus() & 0x10, 0);
    // A sample running past FFFF continues at 8000: 81 bytes from FFC0.
    W(0x4010, 0x0F);
    Reads.clear();
    W(0x4012, 0xFF);
    W(0x4013, 5);
    W(0x4015, 0x10);
    Render(SampleRate / 10);
    ASSERT_EQ(Reads.size(), 81u);
    EXPECT_EQ(Reads[63], 0xFFFF);
    EXPECT_EQ(Reads[64], 0x8000);
}

// ---------------------------------------------------------------- frame step

TEST_F(ApuTest, LengthEnvelopeAndHalt) {
    // Length table index 1 is 127 frames; index 0 is 5.
    W(0x4000, 0x1F);
    W(0x4002, 100);
    W(0x4003, 0x00);
    W(0x4015, 0x01);
    EXPECT_EQ(ApuReadStatus(), 0x41);
    for (int f = 0; f < 4; ++f) ApuFrameStep();
    EXPECT_EQ(Apu.Level[0], 240);
    ApuFrameStep();
    EXPECT_EQ(Apu.Level[0], 0);
    EXPECT_EQ(ApuReadStatus(), 0x40);
    // Halt: the note never ends by length.
    W(0x4000, 0x3F);
    W(0x4003, 0x00);
    for (int f = 0; f < 300; ++f) ApuFrameStep();
    EXPECT_EQ(Apu.Level[0], 240);
    // Envelope period 0 loses 67 a frame from 255 and ends at 0 without the loop flag...
    W(0x4000, 0x00);
    W(0x4003, 0x08); // 127 frames
    const int expected[] = {188, 121, 54, 0};
    for (int e : expected) {
        ApuFrameStep();
        EXPECT_EQ(Apu.Level[0], e);
    }
    // ... and restarts with it.
    W(0x4000, 0x20);
    W(0x4003, 0x08);
    for (int f = 0; f < 4; ++f) ApuFrameStep();
    EXPECT_EQ(Apu.Level[0], 255);
    // 4015 clears a note: switched on again it stays silent until the next start.
    W(0x4015, 0x00);
    W(0x4015, 0x01);
    EXPECT_TRUE(Silent(Render(2000)));
}

TEST_F(ApuTest, SweepRaisesAndLowersThePitchAndSilencesAtItsLimits) {
    W(0x4000, 0x3F);
    W(0x4002, 0x00);
    W(0x4003, 0x01); // timer 256
    W(0x4015, 0x01);
    W(0x4001, 0x81); // period 1, shift 1, up
    const uint32_t start = Apu.Period[0];
    ApuFrameStep(); // two sweep steps: x 1.5 x 1.5
    EXPECT_EQ(Apu.Period[0], start + (start >> 1) + ((start + (start >> 1)) >> 1));
    EXPECT_EQ(Apu.Step[0], 5319424u / (Apu.Period[0] >> 16));
    for (int f = 0; f < 3 && Apu.Level[0]; ++f) ApuFrameStep();
    EXPECT_EQ(Apu.Level[0], 0);
    EXPECT_EQ(Apu.Period[0], 0u);
    // Down: the period shrinks until it falls below 4.
    W(0x4001, 0x89); // negate, shift 1
    W(0x4003, 0x01);
    ApuFrameStep();
    EXPECT_LT(Apu.Period[0], start);
    for (int f = 0; f < 20 && Apu.Level[0]; ++f) ApuFrameStep();
    EXPECT_EQ(Apu.Level[0], 0);
    EXPECT_EQ(Apu.Period[0], 0x7FF0000u);
    // Without bit 7 or with shift 0 the sweep is off.
    W(0x4001, 0x08);
    EXPECT_EQ(Apu.SweepCtrl[0], 0);
    W(0x4001, 0xF0);
    EXPECT_EQ(Apu.SweepCtrl[0], 0);
}

TEST_F(ApuTest, RegistersReadBackAndStatusKeepsBit6) {
    for (int r = 0; r < 0x14; ++r) W(uint16_t(0x4000 + r), uint8_t(0x11 * (r & 7) + r));
    for (int r = 0; r < 0x14; ++r)
        EXPECT_EQ(ApuReadRegister(uint16_t(0x4000 + r)), uint8_t(0x11 * (r & 7) + r));
    W(0x4015, 0);
    EXPECT_EQ(ApuReadStatus(), 0x40);
    EXPECT_EQ(ApuReadStatus(), 0x40); // reading clears nothing
    W(0x4017, 0x40);
    EXPECT_FALSE(ApuFrameIrqEnabled());
    W(0x4017, 0x00);
    EXPECT_TRUE(ApuFrameIrqEnabled());
}

// ---------------------------------------------------------------- mixer

TEST_F(ApuTest, MixerWritesZerosWhileNotRunningAndAfterAStopOrPowerOn) {
    W(0x4000, 0x3F);
    W(0x4002, 253);
    W(0x4003, 0);
    W(0x4015, 0x01);
    std::vector<int32_t> block(SamplesPerBlock, 0x12345678);
    Apu.Running = 0;
    ApuMix(block.data(), SamplesPerBlock);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](int32_t v) { return v == 0; }));
    Apu.Running = 1;
    EXPECT_FALSE(Silent(Render(1000)));
    ApuSetRunning(0);
    ApuSetRunning(1);
    EXPECT_TRUE(Silent(Render(1000)));
    W(0x4003, 0);
    W(0x4015, 0x01);
    ApuPowerOn();
    EXPECT_TRUE(Silent(Render(1000)));
}

TEST_F(ApuTest, ResetAndStopLeaveNoToneInTheSoundRing) {
    ASSERT_EQ(SoundSetUp(), 0);
    const DriverSlots saved = SystemDriver;
    SystemDriver.MixSound = ApuMix;
    auto ringSilent = [] {
        const int16_t* ring = reinterpret_cast<const int16_t*>(HeadlessHost.AudioRing);
        return std::all_of(ring, ring + HeadlessHost.AudioBytes / 2, [](int16_t v) { return v == 0; });
    };
    for (int stop = 0; stop < 2; ++stop) {
        ApuSetRunning(1);
        W(0x4015, 0x01);
        W(0x4000, 0x3F);
        W(0x4002, 253);
        W(0x4003, 0);
        for (int f = 0; f < 12; ++f) SoundRefill();
        EXPECT_FALSE(ringSilent());
        if (stop)
            ApuSetRunning(0); // unload
        else
            ApuPowerOn(); // reset
        EXPECT_TRUE(ringSilent());
        for (int f = 0; f < 12; ++f) SoundRefill();
        EXPECT_TRUE(ringSilent());
    }
    SystemDriver = saved;
    SoundRelease();
}

TEST_F(ApuTest, AllSlotsAtFullLevelSaturateInsteadOfWrapping) {
    for (int ch = 0; ch < ApuSlotCount; ++ch) {
        Apu.ChannelOn[ch] = 1;
        Apu.Level[ch] = 255;
        Apu.Step[ch] = 0;
        Apu.Phase[ch] = 0;
        Apu.Wave[ch] = nullptr;
    }
    static const int8_t high[64] = {127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
                                    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
                                    127, 127, 127, 127, 127, 127, 127, 127, 127, 127};
    for (int ch = 0; ch < ApuSlotCount; ++ch) Apu.Wave[ch] = high;
    std::memset(Apu.N106Samples, 127, sizeof Apu.N106Samples);
    std::memset(Apu.DiskWave, 127, sizeof Apu.DiskWave);
    Apu.DeltaCounter = 255;
    Apu.ChannelOn[ApuSlotNoise] = 0;
    const auto x = Render(100);
    EXPECT_EQ(Peak(x), 32767);
    EXPECT_EQ(Trough(x), 32767);
}

// ---------------------------------------------------------------- expansion slots

TEST_F(ApuTest, Mmc5SquaresPlayLikeTheConsoleSquares) {
    ApuMmc5Reset();
    ApuMmc5Write(0x5000, 0xBF); // duty 2, constant 15
    ApuMmc5Write(0x5002, 253);
    ApuMmc5Write(0x5003, 0x00);
    ApuMmc5Write(0x5004, 0x38 | 0x40); // duty 1, constant 8
    ApuMmc5Write(0x5006, 100);
    ApuMmc5Write(0x5007, 0x00);
    EXPECT_TRUE(Silent(Render(500)));
    ApuMmc5Write(0x5015, 0x01);
    auto x = Render(SampleRate);
    ExpectNear(Frequency(x), 440.0, 0.01, "board 5 square 1");
    EXPECT_EQ(Peak(x), Vol(15, 127));
    // Switching a square off ends its note; the second starts again after its 5015 bit.
    ApuMmc5Write(0x5015, 0x02);
    EXPECT_TRUE(Silent(Render(500)));
    ApuMmc5Write(0x5007, 0x00);
    x = Render(SampleRate);
    ExpectNear(Frequency(x), CpuClock / (16.0 * 101), 0.01, "board 5 square 2");
    EXPECT_EQ(Peak(x), Vol(8, 127));
    // Length and envelope run in the frame step like the console's.
    ApuMmc5Write(0x5004, 0x48); // envelope, no halt
    ApuMmc5Write(0x5007, 0x18); // 2 frames
    ApuFrameStep();
    ApuFrameStep();
    EXPECT_EQ(Apu.Level[6], 0);
}

TEST_F(ApuTest, Vrc6PulsesAndSawtooth) {
    ApuVrc6Reset();
    // Pulse 1: duty 3 (8 of 32 high), volume 12, period 300; pulse 2 at 50 %.
    ApuVrc6Write(0x9000, 0x3C);
    ApuVrc6Write(0x9001, 300 & 255);
    ApuVrc6Write(0x9002, 0x80 | 300 >> 8);
    auto x = Render(SampleRate);
    ExpectNear(Frequency(x), CpuClock / (16.0 * 301), 0.01, "VRC6 pulse");
    EXPECT_EQ(Peak(x), Vol(12, 63));
    EXPECT_EQ(Trough(x), Vol(12, -64));
    const auto high = std::count_if(x.begin(), x.end(), [](int16_t v) { return v > 0; });
    EXPECT_NEAR(double(high) / double(x.size()), 8 / 32.0, 0.01);
    ApuVrc6Write(0x9002, 0x00); // off
    ApuVrc6Write(0xA000, 0x7F);
    ApuVrc6Write(0xA001, 0x00);
    ApuVrc6Write(0xA002, 0x81);
    x = Render(SampleRate);
    ExpectNear(Frequency(x), CpuClock / (16.0 * 257), 0.01, "VRC6 pulse 2");
    ApuVrc6Write(0xA002, 0x0F); // period 0xF00, off
    // Sawtooth: rate 36 (6 x 36 = 216, no saturation), period 400: CPU / (14 x 401).
    ApuVrc6Write(0xB000, 36);
    ApuVrc6Write(0xB001, 400 & 255);
    ApuVrc6Write(0xB002, 0x80 | 400 >> 8);
    x = Render(SampleRate);
    ExpectNear(Frequency(x), CpuClock / (14.0 * 401), 0.01, "sawtooth");
    EXPECT_NEAR(Mean(x), 0, 60) << "the sawtooth is centred";
    EXPECT_EQ(Peak(x) - Trough(x), Vol(15, 108));
    // Periods 0 and 4095 are silent.
    for (int p : {0, 4095}) {
        ApuVrc6Write(0xB001, uint8_t(p));
        ApuVrc6Write(0xB002, uint8_t(0x80 | p >> 8));
        EXPECT_TRUE(Silent(Render(500))) << p;
    }
}

TEST_F(ApuTest, Sunsoft5BTonesLevelsAndEnables) {
    ApuSunsoft5BReset();
    const int periods[3] = {254, 500, 1000}, levels[3] = {15, 9, 4};
    for (int n = 0; n < 3; ++n) {
        ApuSunsoft5BReset();
        ApuSunsoft5BSelect(uint8_t(2 * n));
        ApuSunsoft5BWrite(uint8_t(periods[n]));
        ApuSunsoft5BSelect(uint8_t(2 * n + 1));
        ApuSunsoft5BWrite(uint8_t(periods[n] >> 8));
        ApuSunsoft5BSelect(uint8_t(8 + n));
        ApuSunsoft5BWrite(uint8_t(levels[n]));
        ApuSunsoft5BSelect(7);
        ApuSunsoft5BWrite(uint8_t(7 & ~(1 << n)));
        const auto x = Render(SampleRate);
        ExpectNear(Frequency(x), CpuClock / (32.0 * periods[n]), 0.01, "5B tone");
        EXPECT_EQ(Peak(x), Vol(levels[n], 127));
        ApuSunsoft5BWrite(7); // all off
        EXPECT_TRUE(Silent(Render(500)));
    }
    // Period 0 silences.
    ApuSunsoft5BWrite(0);
    ApuSunsoft5BSelect(0);
    ApuSunsoft5BWrite(0);
    ApuSunsoft5BSelect(1);
    ApuSunsoft5BWrite(0);
    EXPECT_EQ(Apu.Level[5], 0);
}

// Writes bytes to board 19's RAM from address a with auto-increment.
void N106Poke(int a, std::initializer_list<uint8_t> bytes) {
    ApuN106SetAddress(uint8_t(0x80 | a));
    for (uint8_t b : bytes) ApuN106Write(b);
}

TEST_F(ApuTest, N106WaveChannelsFromTheirRam) {
    ApuN106Reset(1);
    // A 32-sample wave at sample 0: 16 samples of 15, 16 of 0 (bytes 0xFF then 0x00).
    for (int a = 0; a < 16; ++a) N106Poke(a, {uint8_t(a < 8 ? 0xFF : 0x00)});
    // Channel 7 (slot 15, the first active one): f = 20000, length 32, start 0, volume 15,
    // with 8 channels active.
    N106Poke(0x78, {20000 & 255, 0, (20000 >> 8) & 255, 0, 0xE0, 0, 0x00, 0x7F});
    EXPECT_EQ(Apu.N106Channels, 8);
    EXPECT_EQ(Apu.N106Divisor, 16);
    auto x = Render(SampleRate);
    const double f8 = 20000.0 * CpuClock / (15.0 * 65536 * 8 * 32);
    ExpectNear(Frequency(x), f8, 0.01, "N106 8 channels");
    EXPECT_EQ(Peak(x), Vol(15, 112));
    EXPECT_EQ(Trough(x), Vol(15, -128));
    // One channel active: eight times as fast; a 16-sample wave doubles it again.
    N106Poke(0x7F, {0x0F});
    EXPECT_EQ(Apu.N106Channels, 1);
    EXPECT_FALSE(Apu.ChannelOn[14]);
    x = Render(SampleRate);
    ExpectNear(Frequency(x), f8 * 8, 0.01, "N106 1 channel");
    for (int a = 0; a < 8; ++a) N106Poke(a, {uint8_t(a < 4 ? 0xFF : 0x00)});
    N106Poke(0x7C, {0xF0});
    x = Render(SampleRate);
    ExpectNear(Frequency(x), f8 * 16, 0.01, "N106 16-sample wave");
    // Lengths that are not a power of two, and longer than 32 samples: 24 and 128.
    for (int length : {24, 128}) {
        for (int a = 0; a < length / 2; ++a) N106Poke(a, {uint8_t(a < length / 4 ? 0xFF : 0x00)});
        N106Poke(0x7C, {uint8_t(256 - length)});
        x = Render(SampleRate);
        ExpectNear(Frequency(x), f8 * 32 * 8 / length, 0.01, "N106 wave length");
        EXPECT_NEAR(Mean(x), Vol(15, -8), 40) << length;
    }
    // A wave start near the end of the RAM stays inside it, and reads come back with the
    // address moving on.
    N106Poke(0x7E, {0xFF});
    Render(1000);
    ApuN106SetAddress(0x80 | 0x7E);
    EXPECT_EQ(ApuN106Read(), 0xFF);
    EXPECT_EQ(ApuN106Read(), 0x0F);
    EXPECT_EQ(Apu.N106Address, 0x00);
    // Without sound the RAM is plain memory.
    ApuN106Reset(0);
    N106Poke(0x78, {0xFF, 0xFF, 0xFF, 0xFF, 0xE3, 0, 0, 0xFF});
    EXPECT_TRUE(Silent(Render(500)));
}

TEST_F(ApuTest, DiskWaveChannel) {
    ApuDiskReset();
    // A square in the 64-entry wave: 32 entries of 63, 32 of 0.
    for (int i = 0; i < 64; ++i) ApuDiskWrite(uint16_t(0x4040 + i), i < 32 ? 63 : 0);
    EXPECT_EQ(Apu.DiskWave[0], 124);
    EXPECT_EQ(Apu.DiskWave[63], -128);
    ApuDiskWrite(0x4080, 0x80 | 40);
    ApuDiskWrite(0x4082, 0x00);
    ApuDiskWrite(0x4083, 0x04); // f = 1024
    const auto x = Render(SampleRate);
    ExpectNear(Frequency(x), 1024.0 * CpuClock / (65536.0 * 64), 0.01, "disk wave");
    EXPECT_EQ(Apu.Level[16], 160);
    EXPECT_EQ(Peak(x), Vol(10, 124));
    EXPECT_EQ(Trough(x), Vol(10, -128));
    ApuDiskWrite(0x4080, 0x80);
    EXPECT_TRUE(Silent(Render(500)));
}

} // namespace

// ---------------------------------------------------------------- through jyn-headless

namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// A mapper-0 image (16 KB of program at 8000 and C000, 8 KB of pattern ROM) whose program
// stores each value at its address and then loops; `data` lies at C400 (4012 = 0x10).
std::vector<uint8_t> SoundProgram(const Writes& writes, const std::vector<uint8_t>& data = {}) {
    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> prg(0x4000, 0xEA);
    size_t pc = 0;
    prg[pc++] = 0x78; // SEI
    for (const auto& [address, value] : writes) {
        const uint8_t code[] = {0xA9, value, 0x8D, uint8_t(address), uint8_t(address >> 8)}; // LDA #, STA abs
        for (uint8_t b : code) prg[pc++] = b;
    }
    const uint16_t loop = uint16_t(0xC000 + pc);
    prg[pc++] = 0x4C; // JMP loop
    prg[pc++] = uint8_t(loop);
    prg[pc++] = uint8_t(loop >> 8);
    const uint16_t rti = uint16_t(0xC000 + pc);
    prg[pc++] = 0x40;
    std::copy(data.begin(), data.end(), prg.begin() + 0x400);
    const uint16_t vectors[3] = {rti, 0xC000, rti};
    for (int v = 0; v < 3; ++v) {
        prg[size_t(0x3FFA + 2 * v)] = uint8_t(vectors[v]);
        prg[size_t(0x3FFB + 2 * v)] = uint8_t(vectors[v] >> 8);
    }
    image.insert(image.end(), prg.begin(), prg.end());
    image.insert(image.end(), 0x2000, 0);
    return image;
}

// Runs a program for `frames` frames and returns the left samples of its WAV.
std::vector<int16_t> HeadlessWav(const std::string& name, const std::vector<uint8_t>& image, int frames) {
    const std::string dir = MakeTempDir("apu");
    const std::string rom = dir + "/" + name + ".nes", wav = dir + "/" + name + ".wav";
    WriteBytes(rom, image);
    std::string out;
    const int status = RunHeadless("--frames " + std::to_string(frames) + " --start-dir " + Quote(dir) +
                                       " --wav " + Quote(wav) + " " + Quote(rom) + " 2>&1",
                                   &out);
    EXPECT_EQ(status, 0) << out;
    const std::vector<uint8_t> bytes = ReadBytes(wav);
    std::vector<int16_t> left;
    for (size_t i = 44; i + 3 < bytes.size(); i += 4) {
        left.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
        EXPECT_EQ(bytes[i], bytes[i + 2]);
        EXPECT_EQ(bytes[i + 1], bytes[i + 3]);
    }
    EXPECT_EQ(left.size(), size_t(frames) * SamplesPerBlock) << name;
    return left;
}

std::vector<int16_t> After(const std::vector<int16_t>& x, size_t skip) {
    return skip < x.size() ? std::vector<int16_t>(x.begin() + long(skip), x.end()) : std::vector<int16_t>{};
}

} // namespace

TEST(ApuHeadless, ProgramsSoundEachConsoleChannel) {
    {
        const std::string dir = MakeTempDir("apu");
        WriteBytes(dir + "/probe.nes", SoundProgram({}));
        std::string out;
        RunHeadless("--frames 1 --start-dir " + Quote(dir) + " " + Quote(dir + "/probe.nes") + " 2>&1", &out);
        if (out.find("not supported by this build") != std::string::npos) GTEST_SKIP() << "no NES machine";
    }
    // Nothing written: the WAV is silent at 0.
    EXPECT_TRUE(Silent(HeadlessWav("silence", SoundProgram({}), 20)));

    // The square example: 440 Hz at level 240 (15 x 16).
    auto x = After(
        HeadlessWav("square", SoundProgram({{0x4000, 0x3F}, {0x4002, 253}, {0x4003, 0}, {0x4015, 1}}), 90),
        2 * SamplesPerBlock);
    ExpectNear(Frequency(x), 440.0, 0.01, "square");
    EXPECT_EQ(Peak(x), ConvertSample(int16_t(Vol(15, 127))));
    EXPECT_EQ(Trough(x), ConvertSample(int16_t(Vol(15, -128))));

    // Triangle, timer 300, level 192: it starts from the wave's 0 without a click.
    const auto triangle =
        HeadlessWav("triangle", SoundProgram({{0x4008, 0xFF}, {0x400A, 44}, {0x400B, 1}, {0x4015, 4}}), 90);
    EXPECT_LE(LargestStep(triangle), -ConvertSample(int16_t(-Vol(12, 16))));
    x = After(triangle, 2 * SamplesPerBlock);
    ExpectNear(Frequency(x), CpuClock / (32.0 * 301), 0.01, "triangle");
    EXPECT_EQ(Peak(x), ConvertSample(int16_t(Vol(12, 127))));
    EXPECT_NEAR(Mean(x), 0, 60);

    // Noise, long mode at index 9 (220 x 32 steps a second), constant level 12.
    x = After(HeadlessWav("noise", SoundProgram({{0x400C, 0x3C}, {0x400E, 9}, {0x400F, 0}, {0x4015, 8}}), 90),
              2 * SamplesPerBlock);
    ExpectNear(ChangesPerSecond(x), 220.0 * 32 / 2, 0.08, "long noise");
    EXPECT_EQ(Peak(x), ConvertSample(int16_t(Vol(12, 127))));
    // Short mode at index 6: 437 x 32 pattern steps, 60 changes in each 92.
    x = After(HeadlessWav("shortnoise",
                          SoundProgram({{0x400C, 0x3C}, {0x400E, 0x86}, {0x400F, 0}, {0x4015, 8}}), 90),
              2 * SamplesPerBlock);
    ExpectNear(ChangesPerSecond(x), 437.0 * 32 * 60 / 92, 0.03, "short noise");

    // Delta: alternating bytes of ones and zeros at 21307 bits a second, 4081 bytes from C400.
    std::vector<uint8_t> sample(4081);
    for (size_t i = 0; i < sample.size(); ++i) sample[i] = (i & 1) ? 0x00 : 0xFF;
    x = HeadlessWav(
        "delta", SoundProgram({{0x4010, 0x0D}, {0x4012, 0x10}, {0x4013, 0xFF}, {0x4015, 0x10}}, sample), 150);
    const auto playing = std::vector<int16_t>(x.begin() + 2 * SamplesPerBlock, x.begin() + SampleRate);
    ExpectNear(Frequency(playing), 21307.0 / 16, 0.01, "delta");
    EXPECT_EQ(Peak(playing), ConvertSample(int16_t(Vol(15, 127))));
    // It starts and ends without a click (no step above one unit of the output counter)
    // and ends at 0 after its 1.55 s.
    EXPECT_LE(LargestStep(x), -ConvertSample(int16_t(-Vol(15, 16))));
    EXPECT_EQ(x.back(), 0);
}

// The sound test programs that report through 6000-6003. Under the frame-based model the
// checks that time events within a frame fail; each row names the code and why, so a change
// in any outcome (better or worse) shows here.
TEST(ApuHeadless, SoundTestProgramsReportTheirKnownOutcomes) {
    const struct {
        const char* Rom;
        int Code;
        const char* Why;
    } cases[] = {
        {"apu_test/rom_singles/1-len_ctr.nes", 3,
         "lengths are counted once a frame, not at quarter-frame times"},
        {"apu_test/rom_singles/2-len_table.nes", 1,
         "the table is checked through 4017 clocking within a frame"},
        {"apu_test/rom_singles/3-irq_flag.nes", 2, "4015 bit 6 always reads 1"},
        {"apu_test/rom_singles/4-jitter.nes", 2, "4015 bit 6 always reads 1"},
        {"apu_test/rom_singles/5-len_timing.nes", 3, "lengths are counted once a frame"},
        {"apu_test/rom_singles/6-irq_flag_timing.nes", 2, "4015 bit 6 always reads 1"},
        {"apu_test/rom_singles/7-dmc_basics.nes", 2, "the delta status bit changes when a block is mixed"},
        {"apu_test/rom_singles/8-dmc_rates.nes", 3, "the delta status bit changes when a block is mixed"},
        {"apu_reset/4015_cleared.nes", 0x81, "power-on part passes; the runner has no reset button"},
        {"apu_reset/len_ctrs_enabled.nes", 0x81, "power-on part passes; the runner has no reset button"},
        {"apu_reset/4017_timing.nes", 2, "4015 bit 6 always reads 1"},
        {"apu_reset/4017_written.nes", 2, "the frame interrupt flag is not timed within a frame"},
        {"apu_reset/irq_flag_cleared.nes", 2, "4015 bit 6 always reads 1"},
        {"apu_reset/works_immediately.nes", 2, "the frame interrupt flag is not timed within a frame"},
        {"apu_mixer/square.nes", 0, "completes; its cancelling 4011 writes are not heard"},
        {"apu_mixer/triangle.nes", 0, "completes; its cancelling 4011 writes are not heard"},
        {"apu_mixer/noise.nes", 0, "completes; its cancelling 4011 writes are not heard"},
        {"apu_mixer/dmc.nes", 0, "completes; its cancelling 4011 writes are not heard"},
    };
    if (TestRom("nes/apu_test/rom_singles/1-len_ctr.nes").empty())
        GTEST_SKIP() << "the test programs are absent";
    const std::string dir = MakeTempDir("apusurvey");
    for (const auto& c : cases) {
        const std::string rom = TestRom(std::string("nes/") + c.Rom);
        std::string out;
        ASSERT_EQ(
            RunHeadless("--frames 1800 --no-draw --peek 6000:4 --start-dir " + Quote(dir) + " " + Quote(rom),
                        &out),
            0)
            << c.Rom;
        // The peek is the last line.
        const size_t lineEnd = out.find_last_not_of('\n');
        const size_t lineStart = lineEnd == std::string::npos ? 0 : out.rfind('\n', lineEnd);
        const std::string line = out.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
        unsigned code = 0, s1 = 0, s2 = 0, s3 = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%x %x %x %x", &code, &s1, &s2, &s3), 4) << c.Rom << ": " << out;
        EXPECT_EQ(s1 << 16 | s2 << 8 | s3, 0xDEB061u) << c.Rom;
        EXPECT_EQ(int(code), c.Code) << c.Rom << " (" << c.Why << ")";
    }
}

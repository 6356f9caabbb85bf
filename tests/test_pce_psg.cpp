// PC Engine PSG: register writes into channel state and the mixer's output in a buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pcengine/pce_internal.h"
#include "pcengine/pce_psg.h"
#include "shell/blip.h"
#include "shell/shell.h"
#include "testutil.h"

namespace {

int16_t Left(int32_t w) {
    return int16_t(uint32_t(w) & 0xFFFF);
}
int16_t Right(int32_t w) {
    return int16_t(uint32_t(w) >> 16);
}

// The mixer records band-limited steps and high-passes its output, so a level is seen as a
// swing around zero with some ringing at each step: tones are counted by rises through a band
// of +-Band (no ringing counts twice), and levels are compared with a tolerance.
constexpr int Band = 600;

int BandRises(const std::vector<int32_t>& b, size_t from = 0) {
    int n = 0;
    bool low = false;
    for (size_t i = from; i < b.size(); ++i) {
        if (Left(b[i]) < -Band) low = true;
        if (low && Left(b[i]) > Band) ++n, low = false;
    }
    return n;
}

double LeftRms(const std::vector<int32_t>& b, size_t from = 0) {
    double sum = 0;
    for (size_t i = from; i < b.size(); ++i) sum += double(Left(b[i])) * Left(b[i]);
    return b.size() > from ? std::sqrt(sum / double(b.size() - from)) : 0;
}

struct PcePsgTest : ::testing::Test {
    void SetUp() override {
        PceMachine = PceMachineState{};
        PceMachine.LineCycles = 455;
        PceMachine.CyclesLeft = 455;
        PcePsgReset(); // also restarts the output from silence
        BuildVolumeTable();
        SoundEnabled = 1;
        Shell.RomLoaded = 1;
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
        EXPECT_NEAR(BandRises(b), c.hertz, 1.5) << c.frequency;
        EXPECT_EQ(Left(b[100]), Right(b[100]));
        // The ramp swings from 2 x 15 x -128 to 2 x 15 x 120: a sawtooth's RMS is its swing
        // over the root of 12 (its fall overshoots, band-limited, so the peaks are not compared).
        EXPECT_NEAR(LeftRms(b, 2000), 30 * 256 / std::sqrt(12.0), 30 * 256 / std::sqrt(12.0) * 0.1)
            << c.frequency;
    }
    // Periods 0 and 0xFFF are silent: once the last step has settled, every frame is 0.
    for (int f : {0, 0xFFF}) {
        Tone(0, f);
        Mix(6000);
        for (int32_t w : Mix(800)) ASSERT_EQ(w, 0);
    }
}

TEST_F(PcePsgTest, BalanceF0PlaysOnlyOnTheLeft) {
    Tone(3, 300, 0xF0); // channel 3's square wave
    EXPECT_EQ(PcePsg.Channels[3].LevelHigh, 8);
    EXPECT_EQ(PcePsg.Channels[3].LevelLow, 0);
    const auto b = Mix(4000);
    for (int32_t w : b) ASSERT_EQ(Right(w), 0);
    // A square between 2 x 15 x 127 and 2 x 15 x -128 on the left: its RMS is about its height.
    EXPECT_NEAR(LeftRms(b, 1000), 2 * 15 * 127.5, 2 * 15 * 127.5 * 0.1);
    EXPECT_NEAR(BandRises(b, 1000), 3000 * 3579552.0 / (32 * 300) / 44100, 1.5);
}

TEST_F(PcePsgTest, NoisePlaysOnChannelsFourAndFiveOnly) {
    Ramp(2);
    for (int c : {4, 5, 2}) {
        SetUp();
        Ramp(2);
        Tone(c, 500);
        W(7, 0x9F);
        const auto b = Mix(44100);
        if (c == 2) {
            // The noise flag does nothing on channel 2: its ramp plays on at its period's pitch.
            EXPECT_NEAR(BandRises(b), 3579552.0 / (32 * 500), 1.5) << "channel 2";
            EXPECT_NE(PcePsg.Channels[2].Step, 0u);
        } else {
            // Two levels, 2 x 15 x 127 and 2 x 15 x -128, at random: loud, centred, no pitch.
            double mean = 0;
            for (int32_t w : b) mean += Left(w);
            mean /= double(b.size());
            EXPECT_GT(LeftRms(b), 2 * 15 * 127.5 * 0.6) << c;
            EXPECT_LT(LeftRms(b), 2 * 15 * 127.5 * 1.1) << c;
            EXPECT_NEAR(mean, 0, 100) << c;
            EXPECT_GT(BandRises(b), 3000) << c;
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
    // Played at 31,440 ring samples a second (about 11 frames; the values alternate in sign, so
    // the burst swings widely), then silence once the steps have settled.
    const auto b = Mix(6000);
    int first = -1, last = -1;
    for (int i = 0; i < int(b.size()); ++i) {
        const int32_t w = b[size_t(i)];
        ASSERT_EQ(Left(w), Right(w));
        if (std::abs(Left(w)) < 1000) continue;
        if (first < 0) first = i;
        last = i;
    }
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last - first + 1, 8 * 44100.0 / 31440, 4);
    EXPECT_EQ(PcePsg.Channels[1].DdaCount, 0);
    for (int32_t w : Mix(100)) ASSERT_EQ(w, 0);
}

TEST_F(PcePsgTest, DdaVolumeAppliesToBothHalves) {
    W(0, 1);
    W(5, 0xFF);
    W(4, 0xD0); // volume 16: level 8 on both sides
    W(6, 0);
    Run(227);
    W(6, 31);
    Run(227 * 20);
    W(6, 31);
    // The ring: 0 (the value before the stream) for a tick, then 120 for twenty (28 frames).
    const auto b = Mix(30);
    for (int32_t w : b) ASSERT_EQ(Left(w), Right(w));
    EXPECT_NEAR(Right(b[20]), 2 * 8 * 120, 2 * 8 * 120 * 0.1);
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
    // The ring plays 1024 samples of 2 x 15 x 120 and stops: the steepest fall of the output is
    // there (the output lags by the steps' spread, BlipDelay frames).
    const auto b = Mix(4000);
    size_t fall = 0;
    int steepest = 0;
    for (size_t i = 1; i < b.size(); ++i)
        if (Left(b[i]) - Left(b[i - 1]) < steepest) steepest = Left(b[i]) - Left(b[i - 1]), fall = i;
    EXPECT_NEAR(double(fall), 1024 * 44100.0 / 31440 + BlipDelay, 3);
}

TEST_F(PcePsgTest, MixerWritesSilenceWhenNothingPlaysOrNoImageIsLoaded) {
    Tone(0, 300);
    Shell.RomLoaded = 0;
    for (int32_t w : Mix(735)) ASSERT_EQ(w, 0);
    Shell.RomLoaded = 1;
    W(4, 0x80); // on at volume 0
    for (int32_t w : Mix(735)) ASSERT_EQ(w, 0);
}

// ---------------------------------------------------------------- whole programs, heard in --wav

// An 8 KB HuCard whose code runs from E000 (bank 0 on page 7 after reset), built as bytes.
struct Card {
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(0x2000, 0xEA);
    size_t At = 0;
    Card() { Op({0x78, 0xD4}); } // SEI, CSH
    void Op(std::initializer_list<uint8_t> b) {
        for (uint8_t x : b) Bytes[At++] = x;
    }
    void Psg(int reg, uint8_t value) { Op({0xA9, value, 0x8D, uint8_t(reg), 0x08}); } // LDA #, STA $080r
    uint16_t Here() const { return uint16_t(0xE000 + At); }
    void Branch(uint8_t opcode, uint16_t target) { Op({opcode, uint8_t(target - (Here() + 2))}); }
    std::string Write(const std::string& dir) {
        Bytes[0x1FFE] = 0x00, Bytes[0x1FFF] = 0xE0; // reset vector: E000
        const std::string path = dir + "/psg.pce";
        WriteBytes(path, Bytes);
        return path;
    }
};

struct Wav {
    std::vector<int16_t> L, R;
};

Wav RunForSound(Card& card, int frames) {
    const std::string dir = MakeTempDir("pce-psg");
    const std::string image = card.Write(dir), wav = dir + "/out.wav";
    std::string out;
    EXPECT_EQ(RunHeadless("--start-dir " + Quote(dir) + " --frames " + std::to_string(frames) + " --wav " +
                              Quote(wav) + " " + Quote(image),
                          &out),
              0)
        << out;
    const std::vector<uint8_t> bytes = ReadBytes(wav);
    Wav w;
    for (size_t i = 44; i + 3 < bytes.size(); i += 4) {
        w.L.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
        w.R.push_back(int16_t(bytes[i + 2] | bytes[i + 3] << 8));
    }
    return w;
}

// Rises through a band of +-600: the band-limited staircase of a wave rings around zero.
int Rises(const std::vector<int16_t>& s, size_t from, size_t to) {
    int n = 0;
    bool low = false;
    for (size_t i = from; i < to && i < s.size(); ++i) {
        if (s[i] < -600) low = true;
        if (low && s[i] > 600) ++n, low = false;
    }
    return n;
}

// Channel 0 at period 254 (3,579,552 / 32 / 254 = 440.4 Hz) with a sawtooth wave.
void SawTone(Card& c, uint8_t balance) {
    c.Psg(0, 0);
    c.Psg(1, 0xFF);
    c.Psg(2, 254);
    c.Psg(3, 0);
    c.Psg(5, balance);
    c.Psg(4, 0x40); // DDA on then off: the wave is written from its first step
    c.Psg(4, 0x00);
    c.Op({0xA2, 0x00}); // LDX #0
    const uint16_t loop = c.Here();
    c.Op({0x8A, 0x8D, 0x06, 0x08, 0xE8, 0xE0, 32}); // TXA, STA $0806, INX, CPX #32
    c.Branch(0xD0, loop);                           // BNE
    c.Psg(4, 0x9F);
}

TEST(PcePsgProgram, AToneAtAKnownFrequencyAndBalanceF0) {
    for (uint8_t balance : {0xFF, 0xF0}) {
        Card c;
        SawTone(c, balance);
        c.Branch(0x80, c.Here()); // BRA to itself
        const Wav w = RunForSound(c, 130);
        ASSERT_GE(w.L.size(), 44100u * 2);
        // One second from the second second on (the first blocks precede the program).
        EXPECT_NEAR(Rises(w.L, 44100, 88200), 440.4, 2) << int(balance);
        if (balance == 0xF0) {
            for (size_t i = 0; i < w.R.size(); ++i) ASSERT_EQ(w.R[i], 0) << i; // left only
        } else {
            EXPECT_NEAR(Rises(w.R, 44100, 88200), 440.4, 2);
        }
    }
}

TEST(PcePsgProgram, NoiseOnChannelFourHasTwoLevelsAndNoTone) {
    Card c;
    c.Psg(0, 4);
    c.Psg(1, 0xFF);
    c.Psg(5, 0xFF);
    c.Psg(7, 0x9F);
    c.Psg(4, 0x9F);
    c.Branch(0x80, c.Here());
    const Wav w = RunForSound(c, 70);
    // Band-limited and high-passed, the two levels become a loud, centred hiss.
    int changes = 0, plus = 0, minus = 0;
    double sum = 0, squares = 0;
    const size_t from = 44100 / 2;
    for (size_t i = from; i < w.L.size(); ++i) {
        if (w.L[i] != w.L[i - 1]) ++changes;
        plus += w.L[i] > 0;
        minus += w.L[i] < 0;
        sum += w.L[i];
        squares += double(w.L[i]) * w.L[i];
    }
    const double n = double(w.L.size() - from), height = std::abs(ConvertSample(2 * 15 * 127));
    EXPECT_GT(changes, 3000);
    EXPECT_GT(plus, 5000);
    EXPECT_GT(minus, 5000);
    EXPECT_NEAR(sum / n, 0, height * 0.05);
    EXPECT_GT(std::sqrt(squares / n), height * 0.6);
    EXPECT_LT(std::sqrt(squares / n), height * 1.1);
}

TEST(PcePsgProgram, DdaSquareWaveThenSilenceWhenTheWritesStop) {
    Card c;
    c.Psg(0, 1);
    c.Psg(1, 0xFF);
    c.Psg(5, 0xFF);
    c.Psg(4, 0xDF); // on, DDA, volume 31
    // 250 periods: 31 then 0, each held for 4 x 255 turns of a 6-cycle delay loop, then stop.
    c.Op({0xA9, 250, 0x85, 0x00}); // LDA #250, STA <$00
    const uint16_t period = c.Here();
    for (uint8_t v : {31, 0}) {
        c.Psg(6, v);
        c.Op({0xA2, 4}); // LDX #4
        const uint16_t outer = c.Here();
        c.Op({0xA0, 0xFF}); // LDY #255
        const uint16_t inner = c.Here();
        c.Op({0x88});          // DEY
        c.Branch(0xD0, inner); // BNE
        c.Op({0xCA});          // DEX
        c.Branch(0xD0, outer); // BNE
    }
    c.Op({0xC6, 0x00}); // DEC <$00
    c.Branch(0xD0, period);
    c.Psg(6, 16); // queues the last 0
    c.Branch(0x80, c.Here());
    const Wav w = RunForSound(c, 200);
    // About 2 x 4 x 255 x 6 = 12,240 cycles a period: 7,152,600 / 12,240 = 584 Hz at 44,100 Hz.
    // Measured over 0.4 s from the start of the sound.
    size_t first = 0;
    while (first < w.L.size() && !w.L[first]) ++first;
    const int rises = Rises(w.L, first, first + 44100 * 4 / 10);
    EXPECT_NEAR(rises, 584 * 0.4, 584 * 0.4 * 0.03);
    // 250 periods last about 0.43 s; afterwards nothing.
    size_t lastSound = 0;
    for (size_t i = 0; i < w.L.size(); ++i)
        if (w.L[i] || w.R[i]) lastSound = i;
    EXPECT_LT(lastSound, size_t(44100));
    EXPECT_GT(lastSound, size_t(44100 * 0.4));
}

} // namespace

// Band-limited step synthesis: steps settle at their size, land at their time, the block
// arithmetic neither gains nor loses frames, the high-pass decays a step at its time constant,
// and the read-out saturates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shell/blip.h"

namespace {

struct Sides {
    std::vector<int16_t> Left, Right;
};

// One block of `frames` frames with the given steps (clock, left, right).
struct Step {
    uint32_t Time;
    int32_t Left, Right;
};

Sides Block(BlipBuffer& b, int frames, const std::vector<Step>& steps) {
    const uint32_t clocks = BlipClocksNeeded(b, frames);
    for (const Step& s : steps) BlipAddDelta(b, s.Time, s.Left, s.Right);
    BlipEndFrame(b, clocks);
    std::vector<uint32_t> out(size_t(frames) + 8, 0xDEADBEEF);
    const int read = BlipReadFrames(b, out.data(), frames + 8);
    EXPECT_EQ(read, frames);
    EXPECT_EQ(out[size_t(frames)], 0xDEADBEEFu) << "nothing beyond the frames read";
    Sides s;
    for (int i = 0; i < read; ++i) {
        s.Left.push_back(int16_t(out[size_t(i)] & 0xFFFF));
        s.Right.push_back(int16_t(out[size_t(i)] >> 16));
    }
    return s;
}

BlipBuffer* NewBuffer(double clockRate, int highPassShift) {
    static BlipBuffer b; // large: not on the stack
    BlipSetRates(b, clockRate, 44100);
    BlipSetHighPass(b, highPassShift);
    BlipClear(b);
    return &b;
}

TEST(Blip, StepsSettleAtTheirSizeAndLandAtTheirTime) {
    // One clock per 1/100 frame: a step at clock 100 k + p sits p/100 into frame k.
    BlipBuffer& b = *NewBuffer(4410000, 0);
    for (int p = 0; p < 100; p += 7) {
        BlipClear(b);
        const uint32_t at = uint32_t(100 * 20 + p);
        const Sides s = Block(b, 64, {{at, 1000, -2500}});
        // Settled exactly, on both sides, once the step's spread is over.
        for (size_t i = 20 + BlipTaps; i < s.Left.size(); ++i) {
            ASSERT_EQ(s.Left[i], 1000) << p << " " << i;
            ASSERT_EQ(s.Right[i], -2500) << p << " " << i;
        }
        // Nothing before the spread begins.
        for (size_t i = 0; i < 20; ++i) ASSERT_EQ(s.Left[i], 0) << p << " " << i;
        // Halfway up at the step's time, BlipDelay - 1/2 frames later.
        const double t = 20 + p / 100.0 + BlipDelay - 0.5;
        const size_t before = size_t(std::floor(t)), after = before + 1;
        EXPECT_LE(s.Left[before], 500 + 60) << p;
        EXPECT_GE(s.Left[after], 500 - 60) << p;
    }
}

TEST(Blip, FastDeltasSettleAtTheirSizeAndLandWhereSpreadStepsDo) {
    BlipBuffer& b = *NewBuffer(4410000, 0);
    for (int p = 0; p < 100; p += 9) {
        BlipClear(b);
        const uint32_t at = uint32_t(100 * 20 + p);
        const Sides fast = [&] {
            BlipAddDeltaFast(b, at, 1000, -1000);
            const uint32_t clocks = BlipClocksNeeded(b, 64);
            BlipEndFrame(b, clocks);
            std::vector<uint32_t> out(64);
            BlipReadFrames(b, out.data(), 64);
            Sides s;
            for (uint32_t w : out) s.Left.push_back(int16_t(w & 0xFFFF)), s.Right.push_back(int16_t(w >> 16));
            return s;
        }();
        BlipClear(b);
        const Sides spread = Block(b, 64, {{at, 1000, -1000}});
        for (size_t i = 0; i < 64; ++i) {
            // The two meet before and after the step, and are within a frame's rise at it.
            if (i < 20 || i >= 20 + BlipTaps) {
                ASSERT_EQ(fast.Left[i], spread.Left[i]) << p << " " << i;
                ASSERT_EQ(fast.Right[i], spread.Right[i]) << p << " " << i;
            }
        }
        int crossFast = 0, crossSpread = 0;
        while (fast.Left[size_t(crossFast)] < 500) ++crossFast;
        while (spread.Left[size_t(crossSpread)] < 500) ++crossSpread;
        EXPECT_LE(std::abs(crossFast - crossSpread), 1) << p;
    }
}

TEST(Blip, BlocksMakeExactlyTheFramesAskedForAtAnyRate) {
    // An odd clock rate, blocks of odd sizes: every clock lands in exactly one block, and a
    // steady tone keeps its period across block ends.
    BlipBuffer& b = *NewBuffer(1789773, 0);
    const uint32_t half = 2034; // clocks per half period: 440 Hz
    uint64_t clock = 0, next = half;
    int32_t level = -1000;
    std::vector<int16_t> all;
    for (int block = 0; block < 120; ++block) {
        const int frames = block % 3 == 0 ? 735 : 734 - block % 5;
        const uint32_t clocks = BlipClocksNeeded(b, frames);
        std::vector<Step> steps;
        if (block == 0) steps.push_back({0, level, level});
        for (; next < clock + clocks; next += half) {
            steps.push_back({uint32_t(next - clock), -2 * level, -2 * level});
            level = -level;
        }
        clock += clocks;
        const Sides s = Block(b, frames, steps);
        all.insert(all.end(), s.Left.begin(), s.Left.end());
    }
    int rises = 0;
    bool low = false;
    for (int16_t v : all) {
        if (v < -500) low = true;
        if (v > 500 && low) ++rises, low = false;
    }
    const double seconds = double(all.size()) / 44100;
    EXPECT_NEAR(rises / seconds, 1789773.0 / (2 * half), 1.0);
    EXPECT_NEAR(double(clock) / 1789773.0, seconds, 1.0 / 44100);
}

TEST(Blip, HighPassDecaysAStepWithItsTimeConstant) {
    BlipBuffer& b = *NewBuffer(441000, 8);
    const Sides s = Block(b, 2000, {{0, 10000, 10000}});
    // After 256 frames a step has fallen to 1/e of its size; after 2000, to nothing.
    EXPECT_NEAR(s.Left[256 + BlipDelay], 10000 / M_E, 150);
    EXPECT_LE(std::abs(s.Left.back()), 5);
    // Shift 0: no high-pass, the step stays.
    BlipBuffer& plain = *NewBuffer(441000, 0);
    EXPECT_EQ(Block(plain, 2000, {{0, 10000, 10000}}).Left.back(), 10000);
}

TEST(Blip, ReadOutSaturatesAndBadInputStaysInside) {
    BlipBuffer& b = *NewBuffer(44100, 0);
    Sides s = Block(b, 40, {{0, 30000, -30000}, {1, 30000, -30000}});
    EXPECT_EQ(s.Left.back(), 32767);
    EXPECT_EQ(s.Right.back(), -32768);
    // Deltas beyond the limit are cut; times beyond the block land at its end; asking for
    // more frames than the buffer holds gives what it holds.
    BlipClear(b);
    BlipAddDelta(b, 0, 1 << 30, -(1 << 30));
    BlipAddDelta(b, 0xFFFFFFFF, 5, 5);
    EXPECT_LE(BlipClocksNeeded(b, 1 << 20), uint32_t(BlipMaxFrames) + 1);
    BlipEndFrame(b, 0xFFFFFFFF);
    EXPECT_EQ(BlipFramesAvailable(b), BlipMaxFrames);
    std::vector<uint32_t> out(BlipMaxFrames);
    EXPECT_EQ(BlipReadFrames(b, out.data(), BlipMaxFrames), BlipMaxFrames);
    EXPECT_EQ(int16_t(out.back() & 0xFFFF), 32767);
    // Clear: silence again.
    BlipClear(b);
    s = Block(b, 40, {});
    for (int16_t v : s.Left) EXPECT_EQ(v, 0);
}

} // namespace

// The sound output ring: refills against a simulated play cursor, failed blocks, silencing,
// the shared volume table and the output conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/headless/headless.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace {

constexpr int BlockBytes = SamplesPerBlock * 4;

// A stand-in machine: call n of MixSound writes left = 10 n and right = -10 n in every frame,
// so each ring block shows which call filled it.
struct MixRecorder {
    int Calls = 0;
} Mixer;

void CountingMix(int32_t* buffer, int count) {
    ++Mixer.Calls;
    const uint16_t left = uint16_t(10 * Mixer.Calls), right = uint16_t(-10 * Mixer.Calls);
    for (int i = 0; i < count; ++i) buffer[i] = int32_t(uint32_t(right) << 16 | left);
}

std::vector<int> ObservedBlocks;
void ObserveBlock(const int16_t* frames, int count) {
    EXPECT_EQ(count, SamplesPerBlock);
    const int16_t* ring = reinterpret_cast<const int16_t*>(HeadlessHost.AudioRing);
    ObservedBlocks.push_back(int(frames - ring) / (SamplesPerBlock * 2));
}

int Mod(int b) {
    return ((b % BlockCount) + BlockCount) % BlockCount;
}

// The next SoundRefill reads the play cursor at the start of block b (the simulated device
// moves one block forward on each read).
void PlaceCursor(int b) {
    HeadlessHost.AudioCursor = Mod(b - 1) * BlockBytes;
}

const int16_t* RingBlock(int b) {
    return reinterpret_cast<const int16_t*>(HeadlessHost.AudioRing) + size_t(Mod(b)) * SamplesPerBlock * 2;
}

// Every frame of block b holds the converted output of MixSound call n.
bool BlockHoldsCall(int b, int n) {
    const int16_t* f = RingBlock(b);
    for (int i = 0; i < SamplesPerBlock; ++i)
        if (f[2 * i] != ConvertSample(int16_t(10 * n)) || f[2 * i + 1] != ConvertSample(int16_t(-10 * n)))
            return false;
    return true;
}

bool BlockSilent(int b) {
    const int16_t* f = RingBlock(b);
    for (int i = 0; i < SamplesPerBlock * 2; ++i)
        if (f[i] != 0) return false;
    return true;
}

class SoundRing : public ::testing::Test {
  protected:
    void SetUp() override {
        HeadlessHost.AudioLockFails = 0;
        ASSERT_EQ(SoundSetUp(), 0);
        SystemDriver = {nullptr, nullptr, nullptr, CountingMix};
        // Catch up with the cursor wherever an earlier test left the ring's next block.
        PlaceCursor(0);
        SoundRefill();
        SilenceSound();
        Mixer = {};
        ObservedBlocks.clear();
        SoundBlockObserver = ObserveBlock;
    }
    void TearDown() override {
        SoundBlockObserver = nullptr;
        HeadlessHost.AudioLockFails = 0;
        SoundRelease();
        SystemDriver = {};
    }
};

TEST_F(SoundRing, ThreeBlocksPassedFillThreeBlocksInRingOrder) {
    PlaceCursor(1);
    SoundRefill();
    EXPECT_EQ(Mixer.Calls, 1);
    PlaceCursor(4);
    SoundRefill();
    EXPECT_EQ(Mixer.Calls, 4);
    EXPECT_EQ(ObservedBlocks, (std::vector<int>{0, 1, 2, 3}));
    for (int b = 0; b < 4; ++b) EXPECT_TRUE(BlockHoldsCall(b, b + 1)) << "block " << b;
    // A cursor that stays put fills nothing.
    PlaceCursor(4);
    SoundRefill();
    EXPECT_EQ(Mixer.Calls, 4);
    // Across the end of the ring: from block 4 to block 2 fills 4, 5, 6, 7, 0, 1.
    PlaceCursor(2);
    SoundRefill();
    EXPECT_EQ(Mixer.Calls, 10);
    EXPECT_EQ(ObservedBlocks, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1}));
    EXPECT_TRUE(BlockHoldsCall(7, 8));
    EXPECT_TRUE(BlockHoldsCall(1, 10));
}

TEST_F(SoundRing, FailedBlockIsSkippedUntilTheCursorReturns) {
    PlaceCursor(2);
    SoundRefill(); // blocks 0 and 1 hold calls 1 and 2
    HeadlessHost.AudioLockFails = 1;
    PlaceCursor(4);
    SoundRefill(); // 2 and 3 fail: no mix, and the ring moves past them
    EXPECT_EQ(Mixer.Calls, 2);
    EXPECT_TRUE(BlockSilent(2));
    EXPECT_TRUE(BlockSilent(3));
    HeadlessHost.AudioLockFails = 0;
    PlaceCursor(5);
    SoundRefill();
    EXPECT_EQ(Mixer.Calls, 3);
    EXPECT_TRUE(BlockHoldsCall(4, 3));
    EXPECT_TRUE(BlockSilent(2)) << "a failed block is not retried before the cursor comes round";
    PlaceCursor(3); // round the ring: 5, 6, 7, 0, 1, then the failed 2
    SoundRefill();
    EXPECT_EQ(Mixer.Calls, 9);
    EXPECT_TRUE(BlockHoldsCall(2, 9));
    EXPECT_TRUE(BlockSilent(3));
}

TEST_F(SoundRing, BlockNumbersOutsideTheRingAreRefused) {
    EXPECT_EQ(FillBlock(-1), 1);
    EXPECT_EQ(FillBlock(BlockCount), 1);
    EXPECT_EQ(Mixer.Calls, 0);
    EXPECT_EQ(FillBlock(BlockCount - 1), 0);
    EXPECT_EQ(Mixer.Calls, 1);
}

TEST_F(SoundRing, SilenceClearsTheWholeRing) {
    PlaceCursor(7);
    SoundRefill();
    ASSERT_TRUE(BlockHoldsCall(6, 7));
    EXPECT_EQ(SilenceSound(), 0);
    for (int b = 0; b < BlockCount; ++b) EXPECT_TRUE(BlockSilent(b)) << "block " << b;
    SoundRelease();
    EXPECT_EQ(SilenceSound(), 1);
    SoundRefill(); // no ring: nothing is mixed
    EXPECT_EQ(Mixer.Calls, 7);
}

int Loads, Unloads;
int StandInLoad(const char*) {
    return ++Loads, 1;
}
void StandInUnload() {
    ++Unloads;
}
void StandInRun() {}

TEST_F(SoundRing, CloseReplaceMenuAndWindowMoveSilenceTheRing) {
    WorkPictureAllocate();
    ASSERT_EQ(VideoSetUp(), 0);
    enum { Close, Replace, Menu, Move, EventCount };
    const char* names[EventCount] = {"close", "replace", "menu", "window move"};
    int cursor = 0;
    for (int e = 0; e < EventCount; ++e) {
        Unloads = 0;
        SystemDriver = {StandInLoad, StandInUnload, StandInRun, CountingMix};
        Shell.RomLoaded = 1;
        cursor = Mod(cursor + 7); // refills every block but the one under the cursor
        PlaceCursor(cursor);
        SoundRefill();
        ASSERT_FALSE(BlockSilent(cursor - 1)) << names[e];
        switch (e) {
        case Close: CloseImage(); break;
        case Replace:
            // A new image replaces the running one (here one that fails to load).
            std::snprintf(ImagePath, sizeof ImagePath, "/nonexistent/other.pce");
            OpenImage();
            break;
        case Menu: ShellEnterMenuLoop(); break;
        case Move: ShellEnterSizeMove(); break;
        }
        EXPECT_EQ(Unloads, e <= Replace ? 1 : 0) << names[e];
        for (int b = 0; b < BlockCount; ++b) EXPECT_TRUE(BlockSilent(b)) << names[e] << " block " << b;
        Shell.ShellFlags = 0;
    }
    Shell.RomLoaded = 0;
    VideoTearDown();
}

TEST_F(SoundRing, BlockCarriesConvertedLeftAndRightHalves) {
    static const int16_t lefts[4] = {0, -32768, 20000, -7};
    static const int16_t rights[4] = {10922, 1, -21846, 32767};
    SystemDriver.MixSound = [](int32_t* buffer, int count) {
        for (int i = 0; i < count; ++i)
            buffer[i] = int32_t(uint32_t(uint16_t(rights[i % 4])) << 16 | uint16_t(lefts[i % 4]));
    };
    PlaceCursor(1);
    SoundRefill();
    const int16_t* f = RingBlock(0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(f[2 * i], ConvertSample(lefts[i % 4])) << i;
        EXPECT_EQ(f[2 * i + 1], ConvertSample(rights[i % 4])) << i;
    }
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[1], 16383);
}

TEST(SoundConversion, CentredGainOfOneAndAHalf) {
    struct Case {
        int16_t In, Out;
    };
    const Case cases[] = {
        {0, 0},           {1, 1},           {-1, -2},         {2, 3},           {-2, -3},
        {10922, 16383},   {20000, 30000},   {21845, 32767},   {21846, 32767},   {32767, 32767},
        {-21845, -32768}, {-21846, -32768}, {-32768, -32768}, {-10923, -16385},
    };
    for (const Case& c : cases) EXPECT_EQ(ConvertSample(c.In), c.Out) << c.In;
}

TEST(SoundVolumeTable, TwiceLevelTimesSignedSampleInBothHalves) {
    BuildVolumeTable();
    struct Case {
        int Level, Sample;
        int16_t Value;
    };
    const Case cases[] = {
        {15, 0x80, -3840}, {15, 0x7F, 3810}, {1, 0xFF, -2}, {8, 0x40, 1024}, {7, 0x81, -1778}, {15, 0x00, 0},
    };
    for (const Case& c : cases) {
        const uint32_t e = VolumeTable[c.Level * 256 + c.Sample];
        EXPECT_EQ(int16_t(e & 0xFFFF), c.Value) << c.Level << " " << c.Sample;
        EXPECT_EQ(int16_t(e >> 16), c.Value) << c.Level << " " << c.Sample;
    }
    for (int s = 0; s < 256; ++s) EXPECT_EQ(VolumeTable[s], 0u) << s;
    int lo = 0, hi = 0;
    for (uint32_t e : VolumeTable) lo = std::min(lo, int(int16_t(e))), hi = std::max(hi, int(int16_t(e)));
    EXPECT_EQ(lo, -3840);
    EXPECT_EQ(hi, 3810);
}

} // namespace

// Game Boy pictures against reference screenshots of third-party test programs, and the
// runner's screenshot at every surface depth. References use the shades #000000 #555555
// #AAAAAA #FFFFFF for the plain Game Boy and 5-bit colours widened as (x << 3) | (x >> 2) for
// the Color; the comparison maps both pictures to those terms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "pngread.h"
#include "testutil.h"

namespace {

// ---------------------------------------------------------------- comparing pictures

// A pixel in the terms of the references: the shade 0-3 of a plain Game Boy picture (nearest
// of 255, 170, 85, 0 on the grey level), or the 5-bit components of a Color picture.
uint32_t Term(const uint8_t* rgb, bool color) {
    if (color) return uint32_t(rgb[0] >> 3) << 10 | uint32_t(rgb[1] >> 3) << 5 | uint32_t(rgb[2] >> 3);
    const int grey = (rgb[0] + rgb[1] + rgb[2]) / 3;
    return uint32_t(grey >= 213 ? 0 : grey >= 128 ? 1 : grey >= 43 ? 2 : 3);
}

struct Agreement {
    int Same = 0, Total = 0;
    double Percent() const { return Total ? 100.0 * Same / Total : 0.0; }
};

Agreement Compare(const Picture& ours, const Picture& ref, bool color) {
    Agreement a;
    if (ours.Width != ref.Width || ours.Height != ref.Height) return a;
    a.Total = ours.Width * ours.Height;
    for (int i = 0; i < a.Total; ++i) a.Same += Term(&ours.Rgb[i * 3], color) == Term(&ref.Rgb[i * 3], color);
    return a;
}

// Runs an image headless and reads back its screenshot.
bool Screenshot(const std::string& rom, const std::string& mode, long frames, int depth, Picture* pic,
                std::string* why) {
    const std::string dir = MakeTempDir("screens");
    const std::string png = dir + "/shot.png";
    std::string out;
    const int status = RunHeadless("--start-dir " + Quote(dir) + " --mode " + mode + " --frames " +
                                       std::to_string(frames) + " --depth " + std::to_string(depth) +
                                       " --screenshot " + Quote(png) + " " + Quote(rom) + " 2>&1",
                                   &out);
    if (status != 0) return *why = "jyn-headless exited with " + std::to_string(status) + ": " + out, false;
    return ReadPng(png, pic, why);
}

// ---------------------------------------------------------------- the PNG reader itself

TEST(PngReader, ReadsTheRunnersWriterAndTheReferences) {
    // The runner's writer (stored blocks), a picture wider than one block.
    Picture written;
    written.Width = 300;
    written.Height = 250;
    for (int i = 0; i < 300 * 250 * 3; ++i) written.Rgb.push_back(uint8_t(i * 7 + i / 900));
    const std::string path = MakeTempDir("png") + "/round.png";
    ASSERT_EQ(WritePng(path, written.Rgb.data(), 300, 250), 0);
    Picture read;
    std::string why;
    ASSERT_TRUE(ReadPng(path, &read, &why)) << why;
    EXPECT_EQ(read.Width, 300);
    EXPECT_EQ(read.Height, 250);
    EXPECT_EQ(read.Rgb, written.Rgb);
    // A truncated file is refused.
    std::vector<uint8_t> bytes = ReadBytes(path);
    bytes.resize(bytes.size() / 2);
    WriteBytes(path, bytes);
    EXPECT_FALSE(ReadPng(path, &read, &why));

    // A reference (deflate with dynamic tables, filtered lines) holds only the four shades.
    const std::string ref = TestRom("gb/reference/blargg-expected/cpu_instrs/cpu_instrs-dmg-cgb.png");
    if (ref.empty()) GTEST_SKIP() << "test programs not found at " << JYN_TESTROMS;
    ASSERT_TRUE(ReadPng(ref, &read, &why)) << why;
    EXPECT_EQ(read.Width, 160);
    EXPECT_EQ(read.Height, 144);
    int shades[4] = {}, others = 0;
    for (size_t i = 0; i < read.Rgb.size(); i += 3) {
        const int v = read.Rgb[i];
        if (v != read.Rgb[i + 1] || v != read.Rgb[i + 2] || v % 0x55)
            ++others;
        else
            shades[3 - v / 0x55]++;
    }
    EXPECT_EQ(others, 0);
    EXPECT_GT(shades[0], 1000);
    EXPECT_GT(shades[3], 100);
}

// ---------------------------------------------------------------- reference screenshots

struct ScreenCase {
    const char* Rom;
    const char* Reference;
    const char* Mode; // runner --mode word
    long Frames;
    bool Color; // compare 5-bit colours, else plain shades
    // Why the picture differs from the reference (nullptr: it must match), and the agreement
    // in per cent it keeps meanwhile: the program draws a different result, but what it draws
    // must still be drawn right (0: the result is not settled yet, only reported).
    const char* Differs;
    double MinPercent;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.Rom << " (" << c.Mode << ")";
}

// Why the blargg programs below draw another result: the machine counts the timer and
// divider once a line and charges whole instructions, has no OAM corruption and reads IF's
// upper bits as 0; the sound programs check sound-unit details. None of it is the picture's.
const ScreenCase ScreenCases[] = {
    {"gb/blargg/cpu_instrs/cpu_instrs.gb", "blargg-expected/cpu_instrs/cpu_instrs-dmg-cgb.png", "gb", 3600,
     false, nullptr, 100},
    {"gb/blargg/cpu_instrs/cpu_instrs.gb", "blargg-expected/cpu_instrs/cpu_instrs-dmg-cgb.png", "cgb", 2400,
     true, nullptr, 100},
    {"gb/blargg/instr_timing/instr_timing.gb", "blargg-expected/instr_timing/instr_timing-dmg-cgb.png", "gb",
     200, false, "the program fails (#255): it times instructions with a timer that counts once a line", 99},
    {"gb/blargg/halt_bug.gb", "blargg-expected/halt_bug-dmg-cgb.png", "gb", 300, false,
     "IF reads its unused upper bits as 0 and the HALT bug is not part of the CPU", 97.5},
    {"gb/blargg/mem_timing/mem_timing.gb", "blargg-expected/mem_timing/mem_timing-dmg-cgb.png", "gb", 300,
     false, "it times accesses inside instructions with the timer; it stops in test 01", 95},
    {"gb/blargg/mem_timing-2/mem_timing.gb", "blargg-expected/mem_timing-2/mem_timing-dmg-cgb.png", "gb", 400,
     false, "it times accesses inside instructions with the timer; it stops in test 01", 95.5},
    {"gb/blargg/dmg_sound/dmg_sound.gb", "blargg-expected/dmg_sound/dmg_sound-dmg.png", "gb", 2400, false,
     "it checks sound-unit details; what it prints follows the sound unit's progress", 0},
    {"gb/blargg/cgb_sound/cgb_sound.gb", "blargg-expected/cgb_sound/cgb_sound-cgb.png", "cgb", 2400, true,
     "it checks sound-unit details; what it prints follows the sound unit's progress", 0},
    {"gb/blargg/interrupt_time/interrupt_time.gb", "blargg-expected/interrupt_time/interrupt_time-cgb.png",
     "cgb", 300, true, "the program measures interrupt latency with the per-line timer", 94.5},
    {"gb/blargg/interrupt_time/interrupt_time.gb", "blargg-expected/interrupt_time/interrupt_time-dmg.png",
     "gb", 300, false, "the program measures interrupt latency with the per-line timer", 94},
    {"gb/blargg/oam_bug/oam_bug.gb", "blargg-expected/oam_bug/oam_bug-dmg.png", "gb", 1500, false,
     "the OAM corruption of the plain Game Boy is not emulated", 89},
    {"gb/blargg/oam_bug/oam_bug.gb", "blargg-expected/oam_bug/oam_bug-cgb.png", "cgb", 1500, true,
     "test 01 (LY timing) sees the LCD advance by whole phases", 99},
    // No per-line sprite limit, and overlaps settled by OAM order rather than by X.
    {"gb/mooneye/manual-only/sprite_priority.gb",
     "mooneye-test-suite-expected/manual-only/sprite_priority-dmg.png", "gb", 120, false,
     "no limit of ten sprites per line; overlapping sprites ordered by OAM index only", 99},
};

class ReferenceScreens : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ReferenceScreens, PictureAgreesWithTheReference) {
    const ScreenCase& c = GetParam();
    const std::string rom = TestRom(c.Rom), ref = TestRom(std::string("gb/reference/") + c.Reference);
    if (rom.empty() || ref.empty()) GTEST_SKIP() << "test programs not found at " << JYN_TESTROMS;
    Picture expected, ours;
    std::string why;
    ASSERT_TRUE(ReadPng(ref, &expected, &why)) << c.Reference << ": " << why;
    ASSERT_TRUE(Screenshot(rom, c.Mode, c.Frames, 32, &ours, &why)) << c.Rom << ": " << why;
    const Agreement a = Compare(ours, expected, c.Color);
    std::printf("SCREEN %s (%s): %.2f%% agreement, %d of %d pixels differ%s%s\n", c.Rom, c.Mode, a.Percent(),
                a.Total - a.Same, a.Total, c.Differs ? ": " : "", c.Differs ? c.Differs : "");
    if (c.Differs) {
        EXPECT_GE(a.Percent(), c.MinPercent) << c.Rom << " against " << c.Reference;
        if (a.Same == a.Total) std::printf("SCREEN %s now matches its reference\n", c.Rom);
    } else {
        EXPECT_EQ(a.Same, a.Total) << c.Rom << " against " << c.Reference;
    }
}

std::string CaseName(const ::testing::TestParamInfo<ScreenCase>& info) {
    std::string name = info.param.Reference;
    name = name.substr(name.find('/') + 1);
    name = name.substr(0, name.size() - 4) + "_" + info.param.Mode;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(GameBoy, ReferenceScreens, ::testing::ValuesIn(ScreenCases), CaseName);

// ---------------------------------------------------------------- depths

TEST(ScreenshotDepths, SameFrameSamePictureAtEveryDepth) {
    struct Run {
        const char* Rom;
        const char* Mode;
    };
    const Run runs[] = {{"gb/blargg/instr_timing/instr_timing.gb", "gb"},
                        {"gb/mooneye/manual-only/sprite_priority.gb", "cgb"}};
    for (const Run& r : runs) {
        const std::string rom = TestRom(r.Rom);
        if (rom.empty()) GTEST_SKIP() << "test programs not found at " << JYN_TESTROMS;
        Picture at32;
        std::string why;
        ASSERT_TRUE(Screenshot(rom, r.Mode, 120, 32, &at32, &why)) << why;
        int lit = 0;
        for (uint8_t v : at32.Rgb) lit += v != 0;
        EXPECT_GT(lit, 0) << r.Rom << ": the picture is black";
        for (int depth : {8, 15, 16, 24}) {
            Picture other;
            ASSERT_TRUE(Screenshot(rom, r.Mode, 120, depth, &other, &why)) << why;
            EXPECT_EQ(other.Rgb, at32.Rgb) << r.Rom << " at depth " << depth;
        }
    }
}

} // namespace

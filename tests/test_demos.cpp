// The project's own demos (demos/): their cartridge headers, and running them on jyn-headless:
// jyndemo's moving picture, pad handling and tune; sgbdemo's Super Game Boy border and palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "pngread.h"
#include "testutil.h"

namespace {

const std::string DemoDir = std::string(JYN_BUILD_DIR) + "/demos/";

// jyndemo's variables at fixed work-RAM addresses (see demos/README.md).
const char JynDemoVariables[] = "C100:4"; // face x, face y, face colour, drift direction
constexpr int StartX = 72, StartY = 56, MaxX = 144, MaxY = 120;

const uint8_t CartLogo[48] = {0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
                              0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
                              0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
                              0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};

std::string Demo(const char* name) {
    return DemoDir + name;
}

std::set<uint32_t> Colours(const Picture& pic, int x0, int y0, int x1, int y1) {
    std::set<uint32_t> colours;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) colours.insert(pic.At(x, y));
    return colours;
}

size_t CountColours(const Picture& pic, int x0, int y0, int x1, int y1) {
    return Colours(pic, x0, y0, x1, y1).size();
}

bool SameArea(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (a.At(x, y) != b.At(x, y)) return false;
    return true;
}

// Runs a demo on jyn-headless in its own start directory; fills the screenshot and the
// program's standard output. extra holds further options (already quoted).
void RunDemo(const char* name, const std::string& extra, long frames, Picture* pic,
             std::string* out = nullptr) {
    const std::string dir = MakeTempDir("demo");
    const std::string shot = dir + "/shot.png";
    std::string text;
    const int status = RunHeadless("--start-dir " + Quote(dir) + " --frames " + std::to_string(frames) +
                                       " --screenshot " + Quote(shot) + " " + extra + " " + Quote(Demo(name)),
                                   &text);
    ASSERT_EQ(status, 0) << name << " " << extra << ": " << text;
    std::string why;
    ASSERT_TRUE(ReadPng(shot, pic, &why)) << why;
    if (out) *out = text;
}

std::string InputScript(const std::string& lines) {
    const std::string path = MakeTempDir("demo-input") + "/input.txt";
    const std::vector<uint8_t> bytes(lines.begin(), lines.end());
    WriteBytes(path, bytes);
    return "--input " + Quote(path);
}

std::vector<int> PeekBytes(const std::string& out) {
    std::vector<int> v;
    const char* s = out.c_str();
    char* end = nullptr;
    for (long b = std::strtol(s, &end, 16); end != s; b = std::strtol(s, &end, 16)) {
        v.push_back(int(b));
        s = end;
    }
    return v;
}

class DemoImage : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"jyndemo.gb", "sgbdemo.gb"})
            if (ReadBytes(Demo(name)).empty())
                GTEST_FAIL() << Demo(name) << " is missing: build the demos target";
    }
};

struct HeaderCase {
    const char* Name;
    const char* Title;
    uint8_t SgbFlag;  // 0x146
    uint8_t Licensee; // 0x14B
};

TEST_F(DemoImage, HeadersAreValidCartridges) {
    const HeaderCase cases[] = {{"jyndemo.gb", "JYNDEMO", 0x00, 0x00}, {"sgbdemo.gb", "SGBDEMO", 0x03, 0x33}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> rom = ReadBytes(Demo(c.Name));
        ASSERT_EQ(rom.size(), 32768u);
        EXPECT_EQ(rom[0x100], 0x00); // nop; jp start
        EXPECT_EQ(rom[0x101], 0xC3);
        EXPECT_EQ(0, std::memcmp(&rom[0x104], CartLogo, sizeof CartLogo));
        char title[16] = {};
        std::memcpy(title, &rom[0x134], 15);
        EXPECT_STREQ(title, c.Title);
        for (size_t i = 0x134 + std::strlen(c.Title); i < 0x143; ++i)
            EXPECT_EQ(rom[i], 0) << "title padding at " << i;
        EXPECT_EQ(rom[0x143], 0x80);
        EXPECT_EQ(rom[0x146], c.SgbFlag);
        EXPECT_EQ(rom[0x147], 0x00);
        EXPECT_EQ(rom[0x148], 0x00);
        EXPECT_EQ(rom[0x149], 0x00);
        EXPECT_EQ(rom[0x14B], c.Licensee);
        uint8_t headerSum = 0;
        for (size_t i = 0x134; i <= 0x14C; ++i) headerSum = uint8_t(headerSum - rom[i] - 1);
        EXPECT_EQ(rom[0x14D], headerSum);
        uint16_t globalSum = 0;
        for (size_t i = 0; i < rom.size(); ++i)
            if (i != 0x14E && i != 0x14F) globalSum = uint16_t(globalSum + rom[i]);
        EXPECT_EQ(rom[0x14E] << 8 | rom[0x14F], globalSum);
    }
}

// The header fixer pads to the declared size, fills both checksums and refuses an image
// larger than its header says.
TEST(FixHeader, PadsChecksumsAndRefusesOversize) {
    const std::string fixer = std::string(JYN_BUILD_DIR) + "/demos/jyn-fixheader";
    const std::string dir = MakeTempDir("fixheader");
    std::vector<uint8_t> raw(0x150, 0);
    raw[0x134] = 'T';
    raw[0x148] = 0; // 32 KB
    WriteBytes(dir + "/in.bin", raw);
    std::string out;
    ASSERT_EQ(RunCommand(Quote(fixer) + " " + Quote(dir + "/in.bin") + " " + Quote(dir + "/out.gb") + " 2>&1",
                         &out),
              0)
        << out;
    const std::vector<uint8_t> rom = ReadBytes(dir + "/out.gb");
    ASSERT_EQ(rom.size(), 32768u);
    EXPECT_EQ(rom[0x150], 0xFF);
    EXPECT_EQ(rom.back(), 0xFF);
    EXPECT_EQ(rom[0x14D], uint8_t(0 - 'T' - 25)); // 25 bytes from 0x134 to 0x14C, one of them 'T'
    const unsigned global = 'T' + rom[0x14D] + 0xFF * (32768 - 0x150);
    EXPECT_EQ(rom[0x14E] << 8 | rom[0x14F], global & 0xFFFF);

    raw.resize(32769, 0);
    WriteBytes(dir + "/big.bin", raw);
    EXPECT_NE(
        RunCommand(Quote(fixer) + " " + Quote(dir + "/big.bin") + " " + Quote(dir + "/big.gb") + " 2>&1",
                   &out),
        0);
    EXPECT_NE(out.find("more than"), std::string::npos) << out;
}

// The background drifts every frame in every mode the demo can run in.
TEST_F(DemoImage, JynDemoPictureMoves) {
    for (const char* mode : {"gb", "cgb", "sgb"}) {
        SCOPED_TRACE(mode);
        Picture a, b;
        RunDemo("jyndemo.gb", std::string("--mode ") + mode, 60, &a);
        RunDemo("jyndemo.gb", std::string("--mode ") + mode, 61, &b);
        ASSERT_EQ(a.Width, 160);
        ASSERT_EQ(a.Height, 144);
        EXPECT_GE(CountColours(a, 0, 0, 160, 144), 4u); // checkerboard, face and text
        EXPECT_FALSE(a == b) << "the picture did not change from frame 60 to 61";
    }
}

struct PadCase {
    const char* Script;
    long Frames;
    int MinX, MaxX, MinY, MaxY, Colour, Direction;
};

// jyndemo's variables after scripted input: the d-pad moves the face and stops it at the
// screen's edges, A steps its colour, B reverses the drift.
TEST_F(DemoImage, JynDemoAnswersThePad) {
    const PadCase cases[] = {
        {"", 60, StartX, StartX, StartY, StartY, 0, 1},
        {"0 1 right\n50 1 down\n80 1\n90 1 a\n93 1\n96 1 b\n99 1\n", 120, StartX + 40, StartX + 50,
         StartY + 25, StartY + 30, 1, 0xFF},
        {"0 1 left up\n", 150, 0, 0, 0, 0, 0, 1},
        {"0 1 right down\n", 200, MaxX, MaxX, MaxY, MaxY, 0, 1},
        {"10 1 a\n12 1\n14 1 a\n16 1\n18 1 a b\n20 1\n22 1 b\n24 1\n", 40, StartX, StartX, StartY, StartY, 3,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Script);
        Picture pic;
        std::string out;
        const std::string input = *c.Script ? InputScript(c.Script) + " " : "";
        RunDemo("jyndemo.gb", input + "--mode cgb --peek " + JynDemoVariables, c.Frames, &pic, &out);
        const std::vector<int> v = PeekBytes(out);
        ASSERT_EQ(v.size(), 4u) << out;
        EXPECT_GE(v[0], c.MinX);
        EXPECT_LE(v[0], c.MaxX);
        EXPECT_GE(v[1], c.MinY);
        EXPECT_LE(v[1], c.MaxY);
        EXPECT_EQ(v[2], c.Colour);
        EXPECT_EQ(v[3], c.Direction);
    }
}

// The face is drawn where the pad moved it: the same frame with and without input differs.
TEST_F(DemoImage, JynDemoFaceShowsWhereThePadMovedIt) {
    for (const char* mode : {"gb", "cgb"}) {
        SCOPED_TRACE(mode);
        Picture still, moved;
        RunDemo("jyndemo.gb", std::string("--mode ") + mode, 40, &still);
        RunDemo("jyndemo.gb", InputScript("0 1 left\n") + " --mode " + mode, 40, &moved);
        EXPECT_FALSE(still == moved);
        // Left of the face's start the two pictures differ; far right of it they agree.
        EXPECT_FALSE(SameArea(still, moved, 30, 56, 72, 72));
        EXPECT_TRUE(SameArea(still, moved, 100, 56, 160, 72));
    }
}

// The tune is heard: loud samples that swing both ways many times, and it changes over time.
TEST_F(DemoImage, JynDemoPlaysATune) {
    const std::string dir = MakeTempDir("demo-wav");
    const std::string wav = dir + "/tune.wav";
    std::string out;
    ASSERT_EQ(RunHeadless("--start-dir " + Quote(dir) + " --frames 240 --wav " + Quote(wav) + " " +
                              Quote(Demo("jyndemo.gb")),
                          &out),
              0)
        << out;
    const std::vector<uint8_t> f = ReadBytes(wav);
    ASSERT_GT(f.size(), 44u);
    std::vector<int16_t> s((f.size() - 44) / 2);
    std::memcpy(s.data(), f.data() + 44, s.size() * 2);
    ASSERT_GT(s.size(), 44100u) << "expected about four seconds of sound";
    int peak = 0;
    size_t crossings = 0;
    for (size_t i = 2; i < s.size(); i += 2) { // left channel
        peak = std::max(peak, std::abs(int(s[i])));
        crossings += (s[i] >= 0) != (s[i - 2] >= 0);
    }
    EXPECT_GT(peak, 1000);
    EXPECT_GT(crossings, 1000u); // hundreds of hertz for seconds, not a click
    // Two stretches a second apart hold different notes.
    const size_t second = 44100 * 2;
    ASSERT_GT(s.size(), 3 * second);
    EXPECT_FALSE(
        std::equal(s.begin() + long(second), s.begin() + long(second + 4410), s.begin() + long(2 * second)));
}

// On a Super Game Boy the demo sends its border and palettes: a 256 x 224 picture whose border
// is drawn in many colours, and a game picture coloured in two palettes (upper and lower half).
TEST_F(DemoImage, SgbDemoSendsBorderAndPalettes) {
    Picture pic;
    RunDemo("sgbdemo.gb", "--mode sgb", 150, &pic);
    ASSERT_EQ(pic.Width, 256);
    ASSERT_EQ(pic.Height, 224);
    EXPECT_GE(CountColours(pic, 0, 0, 256, 40), 6u);    // frame, pattern, letters above the picture
    EXPECT_GE(CountColours(pic, 0, 184, 256, 224), 3u); // frame and pattern below it
    EXPECT_NE(pic.At(0, 0), pic.At(20, 100));           // the frame is not the pattern
    const auto upper = Colours(pic, 48, 40, 208, 100);
    const auto lower = Colours(pic, 48, 120, 208, 176);
    EXPECT_GE(upper.size(), 2u);
    EXPECT_GE(lower.size(), 2u);
    EXPECT_NE(upper, lower) << "the attribute block should give the lower half its own palette";
}

struct SgbModeCase {
    const char* Mode;
    int Width, Height;
    bool Border;
};

// The other hardware choices: no border on a plain machine or plain Color; a border around the
// grey or the Color picture, and the initial border that then switches to Color.
TEST_F(DemoImage, SgbDemoInOtherModes) {
    const SgbModeCase cases[] = {
        {"gb", 160, 144, false},        {"cgb", 160, 144, false},           {"gb+border", 256, 224, true},
        {"cgb+border", 256, 224, true}, {"cgb+ini_border", 256, 224, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        Picture a, b;
        RunDemo("sgbdemo.gb", std::string("--mode ") + c.Mode, 200, &a);
        RunDemo("sgbdemo.gb", std::string("--mode ") + c.Mode, 201, &b);
        ASSERT_EQ(a.Width, c.Width);
        ASSERT_EQ(a.Height, c.Height);
        EXPECT_FALSE(a == b) << "the checkerboard should drift";
        if (c.Border) {
            EXPECT_GE(CountColours(a, 0, 0, 256, 40), 6u);
        }
        const int gx = c.Border ? 48 : 0, gy = c.Border ? 40 : 0;
        EXPECT_GE(CountColours(a, gx, gy, gx + 160, gy + 144), 3u);
    }
}

} // namespace

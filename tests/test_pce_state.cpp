// PC Engine save states: a run split by a save and a load ends in the same picture, sound and
// memory as an unbroken run (a HuCard program using the video, the colours, the sound, the
// timer and both interrupts; and the same on a 320-bank HuCard switching its window); the slots
// in the PC Engine save folder; refusals that change nothing; wild values bounded; the runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "pcengine/pce_internal.h"
#include "pcengine/pce_psg.h"
#include "pcengine/pce_state.h"
#include "pcengine/pce_video.h"
#include "platform/headless/headless.h"
#include "shell/machine.h"
#include "machine_fixture.h"
#include "testutil.h"

namespace {

struct Asm {
    uint16_t Origin;
    std::vector<uint8_t> B;
    uint16_t Pc() const { return uint16_t(Origin + B.size()); }
    void Op(std::initializer_list<uint8_t> b) { B.insert(B.end(), b); }
    void Abs(uint8_t op, uint16_t a) { Op({op, uint8_t(a), uint8_t(a >> 8)}); }
    void Write(uint16_t a, uint8_t v) { Op({0xA9, v}), Abs(0x8D, a); }
    // A VDC register through ST0 / ST1 / ST2.
    void Vdc(uint8_t reg, uint16_t v) { Op({0x03, reg, 0x13, uint8_t(v), 0x23, uint8_t(v >> 8)}); }
};

// `banks` 8 KB banks holding their own number, the code in bank 0 (E000 at reset). The program
// turns on the picture with the raster and vertical-blank interrupts, sets 32 colours, starts
// the timer and a PSG channel, then loops: counts in 2000/2001, writes the count into video RAM
// at the count, moves the channel's pitch and copies the first byte of page 2 (bank 40) to 2002.
// The VDC interrupt counts in 2010, keeps a trace of what page 2 shows at 2200 and picks the
// next 320-bank window, which page 2 shows at once; the timer's interrupt counts in 2011.
std::vector<uint8_t> HuCard(int banks) {
    Asm a{0xE000, {}};
    a.Op({0x78, 0xD4, 0xD8, 0xA2, 0xFF, 0x9A}); // SEI CSH CLD LDX #FF TXS
    a.Op({0xA9, 0x40, 0x53, 0x04});             // LDA #40; TAM #2: bank 40 at 4000
    a.Vdc(5, 0x00CC);                           // CR: picture, sprites, raster and vblank IRQs
    a.Vdc(6, 0x00A0);                           // RCR
    a.Vdc(9, 0x0010);                           // MWR: 64 x 32 map
    a.Write(0x0402, 0), a.Write(0x0403, 0);
    for (int i = 0; i < 32; ++i) a.Write(0x0404, uint8_t(i * 37)), a.Write(0x0405, uint8_t(i & 1));
    a.Write(0x0C00, 0x10), a.Write(0x0C01, 1);                        // timer
    a.Write(0x1402, 0);                                               // both interrupts on
    a.Write(0x0800, 0), a.Write(0x0801, 0xFF), a.Write(0x0805, 0xFF); // channel 0, volumes
    a.Write(0x0804, 0x1F);                                            // off while the wave is written
    for (int i = 0; i < 32; ++i) a.Write(0x0806, uint8_t(i < 16 ? 31 - i : i - 16));
    a.Write(0x0804, 0x9F), a.Write(0x0803, 0x01);
    a.Op({0x58}); // CLI
    const uint16_t loop = a.Pc();
    a.Op({0xE6, 0x00, 0xD0, 0x02, 0xE6, 0x01});          // INC 00; BNE +2; INC 01
    a.Op({0x03, 0x00, 0xA5, 0x00}), a.Abs(0x8D, 0x0002); // MAWR = count
    a.Op({0xA5, 0x01}), a.Abs(0x8D, 0x0003);
    a.Op({0x03, 0x02, 0xA5, 0x00}), a.Abs(0x8D, 0x0002); // VWR = count
    a.Op({0xA5, 0x01}), a.Abs(0x8D, 0x0003);
    a.Op({0xA5, 0x00}), a.Abs(0x8D, 0x0802); // pitch
    a.Abs(0xAD, 0x4000), a.Op({0x85, 0x02}); // page 2 shows the window picked last
    a.Abs(0x4C, loop);
    const uint16_t vdcIrq = a.Pc();
    a.Op({0x48, 0xDA, 0x5A}), a.Abs(0xAD, 0x0000);       // PHA PHX PHY; LDA 0000
    a.Op({0xE6, 0x10, 0xA4, 0x10}), a.Abs(0xAD, 0x4000); // INC 10; LDY 10; LDA 4000
    a.Abs(0x99, 0x2200), a.Op({0x98, 0x29, 0x03, 0xAA}); // STA 2200,Y; TYA; AND #3; TAX
    a.Abs(0x9D, 0x1FF0), a.Op({0x7A, 0xFA, 0x68, 0x40}); // STA 1FF0,X; PLY PLX PLA RTI
    const uint16_t timerIrq = a.Pc();
    a.Op({0x48}), a.Abs(0x8D, 0x1403), a.Op({0xE6, 0x11, 0x68, 0x40});

    std::vector<uint8_t> image(size_t(banks) * 0x2000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i / 0x2000);
    std::copy(a.B.begin(), a.B.end(), image.begin());
    const uint16_t vectors[5] = {0xE000, vdcIrq, timerIrq, 0xE000, 0xE000}; // FFF6 .. FFFE
    for (int v = 0; v < 5; ++v)
        image[0x1FF6 + 2 * v] = uint8_t(vectors[v]), image[0x1FF7 + 2 * v] = uint8_t(vectors[v] >> 8);
    return image;
}

struct Outcome {
    std::vector<ShownFrame> Frames;
    std::vector<uint8_t> Ram;
    std::vector<uint16_t> Vram;
};

class PceStateTest : public MachineRunTest {
  protected:
    void SetUp() override {
        SetUpFolder("pcestate");
        Settings.PceSaveDir = Dir + "/pcesave";
    }
    Outcome Finish(int frames) {
        Outcome o;
        for (int i = 0; i < frames; ++i) o.Frames.push_back(Run());
        o.Ram.assign(PceMachine.Ram, PceMachine.Ram + 0x8000);
        o.Vram.assign(PceVram, PceVram + PceVramWords);
        return o;
    }
    // Run `before` frames and save, then `after` frames on; opened afresh (the backup memory
    // file gone), loaded and run `after` frames: the two must end alike.
    void ExpectSplitRunsAlike(const std::vector<uint8_t>& image, const std::string& name, int before,
                              int after) {
        CloseImage();
        std::filesystem::remove_all(Dir + "/pcesave");
        ASSERT_TRUE(Open(Write(image, name)));
        for (int i = 0; i < before; ++i) Run();
        const std::string state = Dir + "/split.st0";
        ASSERT_EQ(SaveStateToFile(state.c_str()), 0);
        const Outcome unbroken = Finish(after);

        CloseImage();
        std::filesystem::remove_all(Dir + "/pcesave");
        ASSERT_TRUE(Open(Write(image, name)));
        Run();
        ASSERT_EQ(LoadStateFromFile(state.c_str()), 0) << ProblemLine;
        const Outcome split = Finish(after);
        for (int i = 0; i < after; ++i) {
            EXPECT_TRUE(unbroken.Frames[i].Picture == split.Frames[i].Picture)
                << name << ": picture of frame " << i;
            // The output high-pass remembers the sound before the load for a few milliseconds,
            // and where the output frames fall between PSG clocks (under one clock, 1/81 of a
            // frame) comes from the mixer's history: both are the host's output stage, not
            // machine state. From the fourth block on the sound is the same but for that shift,
            // which moves a band-limited step's samples by about 1 % of its height.
            if (i < 3) continue;
            const std::vector<int32_t>&a = unbroken.Frames[i].Sound, &b = split.Frames[i].Sound;
            for (int shift : {0, 16}) {
                int peak = 0;
                for (int32_t w : a) peak = std::max(peak, std::abs(int(int16_t(uint32_t(w) >> shift))));
                for (size_t k = 0; k < a.size(); ++k)
                    ASSERT_LE(std::abs(int16_t(uint32_t(a[k]) >> shift) - int16_t(uint32_t(b[k]) >> shift)),
                              2 + peak / 50)
                        << name << ": sound of frame " << i << " sample " << k;
            }
        }
        EXPECT_TRUE(unbroken.Ram == split.Ram) << name;
        EXPECT_TRUE(unbroken.Vram == split.Vram) << name;
    }
};

TEST_F(PceStateTest, SplitRunsEndAlike) {
    ExpectSplitRunsAlike(HuCard(4), "small.pce", 41, 20);
    const uint8_t* ram = PceMachine.Ram;
    EXPECT_GT(ram[0x10], 40);               // VDC interrupts taken
    EXPECT_GT(ram[0x11], 40);               // timer interrupts taken
    EXPECT_GT(PcePsg.Channels[0].Step, 0u); // the channel plays

    // The 320-bank HuCard: the window the program last picked comes back with the state, and
    // page 2 showed each window (image banks 64, 128, 192 and 256, whose first bytes are their
    // numbers' low bytes) as it was picked.
    ExpectSplitRunsAlike(HuCard(320), "large.pce", 33, 12);
    const uint8_t* trace = PceMachine.Ram + 0x200;
    for (int shown : {64, 128, 192, 0})
        EXPECT_NE(std::find(trace + 2, trace + PceMachine.Ram[0x10], shown), trace + PceMachine.Ram[0x10])
            << shown;
}

TEST_F(PceStateTest, SlotsRefusalsAndWildValues) {
    ASSERT_TRUE(Open(Write(HuCard(4), "Card.pce")));
    for (int i = 0; i < 6; ++i) Run();
    EXPECT_EQ(PceStatePath(2), Dir + "/pcesave/Card.st2");
    ASSERT_EQ(SaveStateSlot(2), 0);
    ComputeSlotLabels();
    EXPECT_TRUE(MatchesDigits(SlotLabels[2], "Slot &2\t####/##/## ##:##:##")) << SlotLabels[2];
    const std::vector<uint8_t> good = ReadBytes(Dir + "/pcesave/Card.st2");
    ASSERT_GE(good.size(), size_t(16));
    EXPECT_EQ(std::string(good.begin(), good.begin() + 4), "PCES");
    const uint8_t counted = PceMachine.Ram[0x10];
    for (int i = 0; i < 4; ++i) Run();
    ASSERT_EQ(LoadStateSlot(2), 0);
    EXPECT_EQ(PceMachine.Ram[0x10], counted);

    // Refused: cut short, a NES state, another HuCard; nothing changes.
    const std::string bad = Dir + "/bad.st0";
    const std::vector<uint8_t> before(PceMachine.Ram, PceMachine.Ram + 0x8000);
    WriteBytes(bad, std::vector<uint8_t>(good.begin(), good.end() - 100));
    EXPECT_EQ(LoadStateFromFile(bad.c_str()), 1);
    EXPECT_NE(std::string(ProblemLine).find("is cut short"), std::string::npos) << ProblemLine;
    std::vector<uint8_t> nes = good;
    std::memcpy(nes.data(), "NEST", 4);
    WriteBytes(bad, nes);
    EXPECT_EQ(LoadStateFromFile(bad.c_str()), 1);
    EXPECT_EQ(std::string(ProblemLine), bad + " is not a PC Engine state");
    EXPECT_TRUE(std::vector<uint8_t>(PceMachine.Ram, PceMachine.Ram + 0x8000) == before);

    std::vector<uint8_t> other = HuCard(4);
    other[0x3000] ^= 1;
    ASSERT_TRUE(Open(Write(other, "Other.pce")));
    EXPECT_EQ(LoadStateFromFile((Dir + "/pcesave/Card.st2").c_str()), 1);
    EXPECT_NE(std::string(ProblemLine).find("is a state of Card.pce (CRC-32 "), std::string::npos)
        << ProblemLine;
    EXPECT_NE(std::string(ProblemLine).find("not of Other.pce (CRC-32 "), std::string::npos) << ProblemLine;

    // Every field past the identity 0xFF: loaded, bounded, and the machine runs on.
    ASSERT_TRUE(Open(Write(HuCard(320), "Wild.pce")));
    Run();
    ASSERT_EQ(SaveStateToFile(bad.c_str()), 0);
    std::vector<uint8_t> wild = ReadBytes(bad);
    std::fill(wild.begin() + long(12 + 4 + 1 + 8), wild.end(), 0xFF);
    WriteBytes(bad, wild);
    ASSERT_EQ(LoadStateFromFile(bad.c_str()), 0) << ProblemLine;
    EXPECT_LT(PceMachine.CurrentLine, PceMachine.LinesPerFrame);
    EXPECT_LE(PceVideo.DisplayWidth, 1024);
    for (const PsgChannel& c : PcePsg.Channels) {
        EXPECT_LE(c.Volume, 248);
        EXPECT_LT(c.DdaReadIndex, 1024u);
    }
    for (int i = 0; i < 3; ++i) Run();
}

TEST_F(PceStateTest, RunnerSplitsARunWithItsOptions) {
    const std::string image = Write(HuCard(4), "run.pce");
    const std::string state = Dir + "/run.st0";
    std::string out;
    auto run = [&](const std::string& args) {
        return RunHeadless("--start-dir " + Quote(Dir) + " " + args + " " + Quote(image) + " 2>&1", &out);
    };
    ASSERT_EQ(run("--frames 50 --screenshot " + Quote(Dir + "/a.png") + " --peek 2000:8192"), 0) << out;
    const std::string unbroken = out;
    ASSERT_EQ(run("--frames 19 --save-state " + Quote(state)), 0) << out;
    ASSERT_EQ(run("--frames 31 --load-state " + Quote(state) + " --screenshot " + Quote(Dir + "/b.png") +
                  " --peek 2000:8192"),
              0)
        << out;
    EXPECT_EQ(out, unbroken);
    EXPECT_TRUE(ReadBytes(Dir + "/a.png") == ReadBytes(Dir + "/b.png"));
}

} // namespace

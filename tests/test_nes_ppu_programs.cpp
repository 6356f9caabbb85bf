// The third-party picture test programs on the NES machine: each program carries the outcome
// this machine gives and, where that is a failure, the reason (the line model: lines drawn
// whole at their end, sprite 0 and overflow decided per line, no 8-sprite limit, no open-bus
// decay; or the frame loop's timing). Every program runs twice, with every frame drawn and
// with none drawn, and must end the same way both times.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "nes/nes.h"
#include "nes/nes_internal.h"
#include "nes_screen_text.h"
#include "platform/headless/headless.h"
#include "testutil.h"

namespace {

enum Protocol {
    ResultAt6000, // $6001-$6003 = DE B0 61, $6000 = 0 passed, else the failing test's number
    ScreenText,   // "PASSED", "FAILED #n" or "$0n" (1 = passed) on the screen
};

struct Program {
    const char* Path;
    Protocol Kind;
    int Frames;
    const char* Expect; // "passed" or "failed #n"
    const char* Reason;
};

// The $6000 protocol: the signature at 6001-6003 and $6000 below 0x80 after it read 0x80
// (running) at least once.
struct Protocol6000 {
    bool Running = false;
    bool Done() {
        const uint8_t* m = NesMachine.CpuMemoryImage + 0x6000;
        if (m[1] != 0xDE || m[2] != 0xB0 || m[3] != 0x61) return false;
        if (m[0] == 0x80) Running = true;
        return Running && m[0] < 0x80;
    }
};

std::string RunProgram(const Program& p, const std::string& path, bool drawn) {
    if (!NesMachineRecord.Driver.LoadRom(path.c_str())) return "not loaded";
    Protocol6000 protocol;
    std::string outcome = "no result";
    int settle = -1;
    for (int f = 0; f < p.Frames; ++f) {
        Shell.DrawThisFrame = drawn;
        if (drawn) LockBackSurface();
        NesMachineRecord.Driver.RunFrame();
        if (drawn) UnlockBackSurface();
        if (p.Kind == ResultAt6000 && protocol.Done()) {
            const uint8_t code = NesMachine.CpuMemoryImage[0x6000];
            outcome = code == 0 ? "passed" : "failed #" + std::to_string(code);
            break;
        }
        // Text is printed over several frames: read it a while after it first appears.
        if (p.Kind == ScreenText && settle < 0 && NesScreenOutcome() != "no result") settle = f + 30;
        if (f == settle) {
            outcome = NesScreenOutcome();
            break;
        }
    }
    NesMachineRecord.Driver.UnloadRom();
    return outcome;
}

const char* const PerLine = "the line model decides sprite 0 per line without consulting the background";
const char* const Timing =
    "the frame loop's timing: the flags change and the NMI comes at line boundaries, vertical "
    "blank from line 243 to 8";
const char* const NmiAtLine243 = "the NMI enable is sampled at line 243 only";

const Program Programs[] = {
    {"nes/blargg_ppu_tests_2005.09.15b/palette_ram.nes", ScreenText, 1200, "failed #2",
     "palette reads go through the read buffer like other VRAM"},
    {"nes/blargg_ppu_tests_2005.09.15b/power_up_palette.nes", ScreenText, 1200, "failed #2",
     "palette RAM is zero after a load"},
    {"nes/blargg_ppu_tests_2005.09.15b/sprite_ram.nes", ScreenText, 1200, "passed", ""},
    {"nes/blargg_ppu_tests_2005.09.15b/vbl_clear_time.nes", ScreenText, 1200, "failed #3", Timing},
    {"nes/blargg_ppu_tests_2005.09.15b/vram_access.nes", ScreenText, 1200, "failed #6",
     "a palette read fills the buffer with the palette byte, not the VRAM beneath"},
    {"nes/sprite_hit_tests_2005.10.05/01.basics.nes", ScreenText, 1200, "failed #4", PerLine},
    {"nes/sprite_hit_tests_2005.10.05/02.alignment.nes", ScreenText, 1200, "failed #3", PerLine},
    {"nes/sprite_hit_tests_2005.10.05/03.corners.nes", ScreenText, 1200, "passed", ""},
    {"nes/sprite_hit_tests_2005.10.05/04.flip.nes", ScreenText, 1200, "passed", ""},
    {"nes/sprite_hit_tests_2005.10.05/05.left_clip.nes", ScreenText, 1200, "failed #2",
     "the left-column clip does not stop the hit"},
    {"nes/sprite_hit_tests_2005.10.05/06.right_edge.nes", ScreenText, 1200, "failed #2",
     "column 255 counts for the hit"},
    {"nes/sprite_hit_tests_2005.10.05/07.screen_bottom.nes", ScreenText, 1200, "failed #3",
     "sprite 0 is tested on lines 8-231 only"},
    {"nes/sprite_hit_tests_2005.10.05/08.double_height.nes", ScreenText, 1200, "failed #2", PerLine},
    {"nes/sprite_hit_tests_2005.10.05/09.timing_basics.nes", ScreenText, 1200, "failed #3",
     "the hit is set at the end of its line"},
    {"nes/sprite_hit_tests_2005.10.05/10.timing_order.nes", ScreenText, 1200, "failed #3",
     "the hit is set at the end of its line"},
    {"nes/sprite_hit_tests_2005.10.05/11.edge_timing.nes", ScreenText, 1200, "failed #2",
     "the hit is set at the end of its line"},
    {"nes/sprite_overflow_tests/1.Basics.nes", ScreenText, 1200, "passed", ""},
    {"nes/sprite_overflow_tests/2.Details.nes", ScreenText, 1200, "failed #5",
     "sprites are counted on lines 8-231 only (Y = 239 is on line 240)"},
    {"nes/sprite_overflow_tests/3.Timing.nes", ScreenText, 1200, "failed #2",
     "overflow ends at line 0, a line boundary, not at the end of vertical blank where the "
     "program looks for it"},
    {"nes/sprite_overflow_tests/4.Obscure.nes", ScreenText, 1200, "failed #2",
     "no 8-sprite evaluation, so not its faulty search after the eighth sprite"},
    {"nes/sprite_overflow_tests/5.Emulator.nes", ScreenText, 1200, "failed #3",
     "overflow is set at the end of its line"},
    {"nes/oam_read/oam_read.nes", ResultAt6000, 1200, "passed", ""},
    {"nes/ppu_read_buffer/test_ppu_read_buffer.nes", ResultAt6000, 1200, "no result",
     "palette reads go through the read buffer, so the program repeats its palette step without end"},
    {"nes/ppu_open_bus/ppu_open_bus.nes", ResultAt6000, 1200, "failed #2",
     "reads show the status with the last write's low five bits; no decaying bus latch"},
    {"nes/ppu_vbl_nmi/rom_singles/01-vbl_basics.nes", ResultAt6000, 1200, "passed", ""},
    {"nes/ppu_vbl_nmi/rom_singles/02-vbl_set_time.nes", ResultAt6000, 1200, "failed #1", Timing},
    {"nes/ppu_vbl_nmi/rom_singles/03-vbl_clear_time.nes", ResultAt6000, 1200, "failed #1", Timing},
    {"nes/ppu_vbl_nmi/rom_singles/04-nmi_control.nes", ResultAt6000, 1200, "failed #5", NmiAtLine243},
    {"nes/ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", ResultAt6000, 1200, "failed #1", Timing},
    {"nes/ppu_vbl_nmi/rom_singles/06-suppression.nes", ResultAt6000, 1200, "failed #1", Timing},
    {"nes/ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", ResultAt6000, 1200, "failed #1", Timing},
    {"nes/ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes", ResultAt6000, 1200, "failed #1", Timing},
    {"nes/ppu_vbl_nmi/rom_singles/09-even_odd_frames.nes", ResultAt6000, 1200, "failed #3",
     "every frame has 262 whole lines"},
    {"nes/ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", ResultAt6000, 1200, "failed #2",
     "every frame has 262 whole lines"},
    {"nes/vbl_nmi_timing/1.frame_basics.nes", ScreenText, 1200, "failed #5",
     "every frame has 262 whole lines of 341 / 3 cycles (29,780.67); with the background on the "
     "console drops a dot every other frame (29,780.5)"},
    {"nes/vbl_nmi_timing/2.vbl_timing.nes", ScreenText, 1200, "failed #8",
     "a $2002 read just before the flag is set does not stop it being set (it is set at a line "
     "boundary)"},
    {"nes/vbl_nmi_timing/3.even_odd_frames.nes", ScreenText, 1200, "failed #3",
     "every frame has 262 whole lines"},
    {"nes/vbl_nmi_timing/4.vbl_clear_timing.nes", ScreenText, 1200, "failed #5",
     "vertical blank ends at line 8, 27 lines after it began (the console's lasts 20)"},
    {"nes/vbl_nmi_timing/5.nmi_suppression.nes", ScreenText, 1200, "failed #2", Timing},
    {"nes/vbl_nmi_timing/6.nmi_disable.nes", ScreenText, 1200, "failed #2",
     "the NMI is raised at line 243 and taken 12 cycles later; disabling it then does not "
     "withdraw it"},
    {"nes/vbl_nmi_timing/7.nmi_timing.nes", ScreenText, 1200, "failed #2", Timing},
};

class NesPpuPrograms : public ::testing::TestWithParam<Program> {
  protected:
    void SetUp() override {
        WorkPictureAllocate();
        Video = VideoState{};
        HeadlessHost.Depth = 32;
        ASSERT_EQ(VideoSetUp(), 0);
    }
    void TearDown() override { VideoTearDown(); }
};

TEST_P(NesPpuPrograms, EndAsRecorded) {
    const Program& p = GetParam();
    const std::string path = TestRom(p.Path);
    if (path.empty()) GTEST_SKIP() << "test programs not found: " << p.Path;
    EXPECT_EQ(RunProgram(p, path, true), p.Expect) << p.Path << " (" << p.Reason << ")";
    EXPECT_EQ(RunProgram(p, path, false), p.Expect) << p.Path << ", frames not drawn";
}

std::string ProgramName(const ::testing::TestParamInfo<Program>& info) {
    std::string name = info.param.Path;
    name = name.substr(name.find('/', 4) + 1);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Survey, NesPpuPrograms, ::testing::ValuesIn(Programs), ProgramName);

} // namespace

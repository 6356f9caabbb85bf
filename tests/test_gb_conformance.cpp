// Third-party Game Boy test programs: Blargg's cpu_instrs through jyn-headless --serial-out, a
// survey of the other Blargg and mooneye programs run in-process (with the failures this
// machine's timing model explains listed beside them), and bad images refused by the runner.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gb_fixture.h"

namespace {

// ---------------------------------------------------------------- cpu_instrs via the runner

struct CpuInstrsCase {
    const char* Rom;
    const char* Mode; // "" = the default setting (Game Boy Color)
    int Frames;
};

class CpuInstrs : public ::testing::TestWithParam<CpuInstrsCase> {};

// Builds one command line from the case, runs jyn-headless as a separate process, then judges the
// program only by the text it sent to the serial port, which the runner writes to a file.
TEST_P(CpuInstrs, PrintsPassedOverSerial) {
    const CpuInstrsCase& c = GetParam();
    // TestRom gives an empty string when the program is not present, and the case is then skipped
    // rather than failed.
    const std::string rom = TestRom(std::string("gb/blargg/cpu_instrs/") + c.Rom);
    if (rom.empty())
        GTEST_SKIP() << "test programs not found under " << JYN_TESTROMS << " (gb/blargg/cpu_instrs)";
    // Each run gets its own temporary directory, which serves both as the start directory and as
    // the home of the serial output file.
    const std::string dir = MakeTempDir("cpu-instrs");
    const std::string out = dir + "/serial.txt";
    // Every path goes through Quote because some program names hold spaces and commas, such as
    // "individual/03-op sp,hl.gb".
    std::string args = "--start-dir " + Quote(dir) + " --no-draw --frames " + std::to_string(c.Frames) +
                       " --serial-out " + Quote(out) + " " + Quote(rom);
    // Checking the first character treats an empty Mode as "pass no --mode". A non-empty Mode is
    // placed in front so it comes before the other options, e.g. "gb" gives "--mode gb --start-dir
    // ...".
    if (*c.Mode) args = std::string("--mode ") + c.Mode + " " + args;
    std::string stdoutText;
    // ASSERT stops the case on a nonzero exit status, so the serial file is never read after a
    // failed run.
    ASSERT_EQ(RunHeadless(args, &stdoutText), 0);
    const std::string serial = ReadText(out);
    // Both checks are needed. The combined cpu_instrs.gb prints one line per subtest, so an output
    // with some "Passed" text and one "Failed" still fails through the second check.
    EXPECT_NE(serial.find("Passed"), std::string::npos) << c.Rom << " printed: " << serial;
    EXPECT_EQ(serial.find("Failed"), std::string::npos) << serial;
}

// Frames is the only limit on run time. The combined program gets 2400 frames by default and 3600
// in "gb" mode, while the longer individual programs 09 to 11 get 900 or 1200 instead of 600.
INSTANTIATE_TEST_SUITE_P(Blargg, CpuInstrs,
                         ::testing::Values(CpuInstrsCase{"cpu_instrs.gb", "", 2400},
                                           CpuInstrsCase{"cpu_instrs.gb", "gb", 3600},
                                           CpuInstrsCase{"individual/01-special.gb", "", 600},
                                           CpuInstrsCase{"individual/02-interrupts.gb", "", 600},
                                           CpuInstrsCase{"individual/03-op sp,hl.gb", "", 600},
                                           CpuInstrsCase{"individual/04-op r,imm.gb", "", 600},
                                           CpuInstrsCase{"individual/05-op rp.gb", "", 600},
                                           CpuInstrsCase{"individual/06-ld r,r.gb", "", 600},
                                           CpuInstrsCase{"individual/07-jr,jp,call,ret,rst.gb", "", 600},
                                           CpuInstrsCase{"individual/08-misc instrs.gb", "", 600},
                                           CpuInstrsCase{"individual/09-op r,r.gb", "", 900},
                                           CpuInstrsCase{"individual/10-bit ops.gb", "", 900},
                                           CpuInstrsCase{"individual/11-op a,(hl).gb", "", 1200}));

// ---------------------------------------------------------------- survey of other programs

enum class Report { Serial, A000, Registers };

// Each case names a program and how it reports. RunSurveyCase uses How to pick the way it detects
// the end; Passes decides whether a failure counts against the test.
struct SurveyCase {
    const char* Rom;
    Report How;
    bool Passes; // expected to pass; otherwise Why says what the model leaves out
    // Why is printed only for cases not expected to pass; it is empty for passing cases.
    const char* Why;
};

// Shared reasons, used by many table entries so each explanation is written once.
const char* const TimerPerLine =
    "the timer and divider advance once a line, so cycle-exact measurements fail";
const char* const WholeInstruction =
    "cycles are charged per whole instruction before it runs (no access timing inside instructions)";
const char* const PhaseGrainLcd = "the LCD moves in whole mode phases; mode 3 has a fixed length";
const char* const RegisterReadBack =
    "I/O registers read back as stored (no fixed 1 bits of unused register bits)";

// The table is run in order by OtherTestPrograms. An entry whose file is missing is skipped but
// still counted in the printed total.
const SurveyCase Survey[] = {
    // Blargg.
    {"gb/blargg/instr_timing/instr_timing.gb", Report::Serial, false,
     "timer calibration (#255) fails: TIMA advances 28 counts at a time at line ends; conditional costs are "
     "fixed"},
    {"gb/blargg/mem_timing/mem_timing.gb", Report::Serial, false, WholeInstruction},
    {"gb/blargg/mem_timing/individual/01-read_timing.gb", Report::Serial, false, WholeInstruction},
    {"gb/blargg/mem_timing-2/mem_timing.gb", Report::A000, false, WholeInstruction},
    {"gb/blargg/halt_bug.gb", Report::A000, false,
     "the halt-bug replay is right but its timer readings differ: HALT waits to the end of the phase"},
    {"gb/blargg/interrupt_time/interrupt_time.gb", Report::A000, false, TimerPerLine},
    {"gb/blargg/oam_bug/rom_singles/1-lcd_sync.gb", Report::A000, false,
     "switching the LCD on restarts line 0 at mode 2 at once"},
    {"gb/blargg/oam_bug/rom_singles/2-causes.gb", Report::A000, false,
     "OAM corruption is not part of the model"},
    {"gb/blargg/oam_bug/rom_singles/3-non_causes.gb", Report::A000, true, ""},
    {"gb/blargg/oam_bug/rom_singles/4-scanline_timing.gb", Report::A000, false,
     "OAM corruption is not part of the model"},
    {"gb/blargg/oam_bug/rom_singles/5-timing_bug.gb", Report::A000, false,
     "OAM corruption is not part of the model"},
    {"gb/blargg/oam_bug/rom_singles/6-timing_no_bug.gb", Report::A000, true, ""},
    {"gb/blargg/oam_bug/rom_singles/7-timing_effect.gb", Report::A000, false,
     "OAM corruption is not part of the model"},
    {"gb/blargg/oam_bug/rom_singles/8-instr_effect.gb", Report::A000, false,
     "OAM corruption is not part of the model"},
    // mooneye acceptance.
    {"gb/mooneye/acceptance/bits/mem_oam.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/bits/reg_f.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/bits/unused_hwio-GS.gb", Report::Registers, false, RegisterReadBack},
    {"gb/mooneye/acceptance/boot_regs-dmgABC.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/boot_regs-dmg0.gb", Report::Registers, false,
     "boot values of another model (DMG0)"},
    {"gb/mooneye/acceptance/boot_regs-mgb.gb", Report::Registers, false,
     "boot values of another model (MGB)"},
    {"gb/mooneye/acceptance/boot_regs-sgb.gb", Report::Registers, false,
     "the reset loads the DMG registers in every mode"},
    {"gb/mooneye/acceptance/boot_regs-sgb2.gb", Report::Registers, false,
     "the reset loads the DMG registers in every mode"},
    {"gb/mooneye/acceptance/boot_hwio-dmgABCmgb.gb", Report::Registers, false, RegisterReadBack},
    {"gb/mooneye/acceptance/boot_hwio-dmg0.gb", Report::Registers, false, RegisterReadBack},
    {"gb/mooneye/acceptance/boot_hwio-S.gb", Report::Registers, false, RegisterReadBack},
    {"gb/mooneye/acceptance/ei_sequence.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/ei_timing.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/halt_ime0_ei.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/halt_ime1_timing.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/intr_timing.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/rapid_di_ei.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/oam_dma/basic.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/ppu/intr_1_2_timing-GS.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/ppu/intr_2_0_timing.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/timer/tim11_div_trigger.gb", Report::Registers, true, ""},
    {"gb/mooneye/acceptance/if_ie_registers.gb", Report::Registers, false,
     "IF keeps value AND 0x1F, so bits 5-7 read 0 (the program passes when they read 1)"},
    {"gb/mooneye/acceptance/interrupts/ie_push.gb", Report::Registers, false,
     "a dispatch whose push overwrites IE is not cancelled"},
    {"gb/mooneye/acceptance/oam_dma/reg_read.gb", Report::Registers, false, "the DMA register is not stored"},
    {"gb/mooneye/acceptance/oam_dma/sources-dmgABCmgbS.gb", Report::Registers, false,
     "DMA copies at once from any source through the page table"},
    {"gb/mooneye/acceptance/oam_dma_restart.gb", Report::Registers, false, "DMA copies at once"},
    {"gb/mooneye/acceptance/oam_dma_start.gb", Report::Registers, false, "DMA copies at once"},
    {"gb/mooneye/acceptance/oam_dma_timing.gb", Report::Registers, false, "DMA copies at once"},
    {"gb/mooneye/acceptance/add_sp_e_timing.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/call_timing.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/call_timing2.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/call_cc_timing.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/call_cc_timing2.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/jp_timing.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/jp_cc_timing.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/ld_hl_sp_e_timing.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/pop_timing.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/push_timing.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/ret_timing.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/ret_cc_timing.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/reti_timing.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/rst_timing.gb", Report::Registers, false, WholeInstruction},
    {"gb/mooneye/acceptance/reti_intr_timing.gb", Report::Registers, false,
     "interrupts are taken at phase ends"},
    {"gb/mooneye/acceptance/di_timing-GS.gb", Report::Registers, false, "interrupts are taken at phase ends"},
    {"gb/mooneye/acceptance/halt_ime0_nointr_timing.gb", Report::Registers, false,
     "HALT waits to the end of the phase"},
    {"gb/mooneye/acceptance/halt_ime1_timing2-GS.gb", Report::Registers, false,
     "HALT waits to the end of the phase"},
    {"gb/mooneye/acceptance/div_timing.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/timer/div_write.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/timer/rapid_toggle.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/timer/tim00.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/timer/tim00_div_trigger.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/timer/tim01.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/timer/tim01_div_trigger.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/timer/tim10.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/timer/tim10_div_trigger.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/timer/tim11.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/timer/tima_reload.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/timer/tima_write_reloading.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/timer/tma_write_reloading.gb", Report::Registers, false, TimerPerLine},
    {"gb/mooneye/acceptance/serial/boot_sclk_align-dmgABCmgb.gb", Report::Registers, false,
     "a transfer completes after whole lines"},
    {"gb/mooneye/acceptance/ppu/hblank_ly_scx_timing-GS.gb", Report::Registers, false, PhaseGrainLcd},
    {"gb/mooneye/acceptance/ppu/intr_2_mode0_timing.gb", Report::Registers, false, PhaseGrainLcd},
    {"gb/mooneye/acceptance/ppu/intr_2_mode0_timing_sprites.gb", Report::Registers, false, PhaseGrainLcd},
    {"gb/mooneye/acceptance/ppu/intr_2_mode3_timing.gb", Report::Registers, false, PhaseGrainLcd},
    {"gb/mooneye/acceptance/ppu/intr_2_oam_ok_timing.gb", Report::Registers, false, PhaseGrainLcd},
    {"gb/mooneye/acceptance/ppu/lcdon_timing-dmgABCmgbS.gb", Report::Registers, false, PhaseGrainLcd},
    {"gb/mooneye/acceptance/ppu/lcdon_write_timing-GS.gb", Report::Registers, false, PhaseGrainLcd},
    {"gb/mooneye/acceptance/ppu/vblank_stat_intr-GS.gb", Report::Registers, false, PhaseGrainLcd},
    {"gb/mooneye/acceptance/ppu/stat_irq_blocking.gb", Report::Registers, false,
     "STAT interrupts follow the enable-clearing rule, not the hardware's shared interrupt line"},
    {"gb/mooneye/acceptance/ppu/stat_lyc_onoff.gb", Report::Registers, false,
     "the coincidence flag is updated at line changes only"},
};

// Collects the bytes the emulated machine sends over the link port; LinkByteObserver fills it, and
// it is cleared at the start of every case.
std::string SerialText;

// Runs an image in-process until it reports; returns "pass", "fail: ..." or "no result".
std::string RunSurveyCase(const SurveyCase& c, const std::string& path) {
    // Without this clear, a "Passed" or "Failed" left over from the previous case would decide the
    // next one at once.
    SerialText.clear();
    // A non-capturing lambda that appends each link byte as a character to the global buffer.
    LinkByteObserver = [](uint8_t b) { SerialText.push_back(char(b)); };
    // The work picture is allocated once, on first use, and kept for later cases.
    if (!WorkPicture) WorkPictureAllocate();
    // Each case gets a fresh temporary battery directory, and ModeSetting and drawing are reset,
    // so no setting carries over from an earlier case.
    Settings.GbBatteryDir = MakeTempDir("survey");
    ModeSetting = 0;
    Shell.DrawThisFrame = 0;
    // On a load failure the observer is detached before returning, as on the normal exit path.
    if (!GbLoadRom(path.c_str())) {
        LinkByteObserver = nullptr;
        return "fail: not loaded";
    }
    std::string result = "no result";
    // The budget is 3600 frames. The loop ends on the first frame whose check sets a result;
    // otherwise "no result" is returned.
    for (int frame = 0; frame < 3600 && result == "no result"; ++frame) {
        GbRunFrame();
        switch (c.How) {
        case Report::Serial:
            // The buffer is searched after every frame, and "Passed" is tested first, so a buffer
            // holding both words counts as a pass.
            if (SerialText.find("Passed") != std::string::npos)
                result = "pass";
            else if (SerialText.find("Failed") != std::string::npos)
                result = "fail: " + SerialText;
            break;
        case Report::A000:
            // The result area counts as written once 0xA001-0xA003 hold the three expected
            // signature bytes and the status byte at 0xA000 has moved off 0x80.
            if (GbReadByte(0xA001) == 0xDE && GbReadByte(0xA002) == 0xB0 && GbReadByte(0xA003) == 0x61 &&
                GbReadByte(0xA000) != 0x80) {
                std::string text;
                // The message runs from 0xA004 up to the first zero byte, and never reaches
                // 0xB000. The 16-bit address cannot pass 0xAFFF inside the loop.
                for (uint16_t a = 0xA004; a < 0xB000 && GbReadByte(a); ++a)
                    text.push_back(char(GbReadByte(a)));
                // A status of 0 means pass; any other status turns the collected message into the
                // failure text.
                result = GbReadByte(0xA000) == 0 ? "pass" : "fail: " + text;
            }
            break;
        case Report::Registers: {
            // The program ends in LD B,B followed by a loop; the registers tell the outcome.
            const uint16_t pc = GbCpu.PC;
            bool ended = false;
            // PC may already sit on, or just past, the LD B,B, so offsets 0, 1 and 2 back are
            // tried. Example: with PC=0x0151, back=1 checks 0x40 at 0x0150 and 0x18 at 0x0152. The
            // uint16_t casts wrap the addresses instead of going negative.
            for (int back = 0; back < 3 && !ended; ++back)
                ended =
                    GbReadByte(uint16_t(pc - back)) == 0x40 && GbReadByte(uint16_t(pc - back + 2)) == 0x18;
            // Until the end pattern is seen the registers mean nothing, so the loop keeps running
            // frames.
            if (!ended) break;
            // All three pairs must hold the expected values; any other value is reported as a
            // failure.
            const bool fibonacci = GbCpu.BC == 0x0305 && GbCpu.DE == 0x080D && GbCpu.HL == 0x1522;
            char regs[64];
            // The longest text, "BC=XXXX DE=XXXX HL=XXXX", is 23 characters, well inside the
            // 64-byte buffer.
            std::snprintf(regs, sizeof regs, "BC=%04X DE=%04X HL=%04X", GbCpu.BC, GbCpu.DE, GbCpu.HL);
            result = fibonacci ? "pass" : std::string("fail: ") + regs;
            break;
        }
        }
    }
    // Each case unloads its image before the next load, and the observer is detached so later
    // tests receive no link bytes.
    GbUnloadRom();
    LinkByteObserver = nullptr;
    return result;
}

TEST(GameBoySurvey, OtherTestPrograms) {
    // The whole survey is skipped only when a top-level directory is missing; single missing files
    // are skipped inside the loop.
    if (TestRom("gb/mooneye").empty() || TestRom("gb/blargg").empty())
        GTEST_SKIP() << "test programs not found under " << JYN_TESTROMS << " (gb/blargg, gb/mooneye)";
    int passed = 0, expectedFailures = 0;
    for (const SurveyCase& c : Survey) {
        const std::string path = TestRom(c.Rom);
        if (path.empty()) continue;
        const std::string result = RunSurveyCase(c, path);
        const bool ok = result == "pass";
        // Counts every pass, including cases expected to fail that now pass.
        passed += ok;
        // Only cases marked Passes can fail the test. Expected failures are just printed, with
        // "passes now" showing when one starts to pass, so its table entry can be changed.
        if (c.Passes) {
            EXPECT_TRUE(ok) << c.Rom << ": " << result;
        } else {
            ++expectedFailures;
            std::printf("[ known    ] %s: %s (%s)\n", c.Rom, ok ? "passes now" : "fails", c.Why);
        }
    }
    // The total comes from the size of the whole table, so it includes programs skipped as
    // missing.
    std::printf("[ survey   ] %d of %zu pass; %d failures explained by the timing model\n", passed,
                sizeof Survey / sizeof Survey[0], expectedFailures);
}

// ---------------------------------------------------------------- bad images through the runner

TEST(GameBoyRunner, BadImagesExitOneWithAReason) {
    const std::string dir = MakeTempDir("bad-images");
    // Builds a valid four-bank image whose header declares four banks (SizeByte 1 with Banks 4),
    // then cuts it to 3 * 0x4000 = 49152 bytes, so the file is one bank short.
    gbtest::ImageSpec four;
    four.Banks = 4;
    four.SizeByte = 1;
    std::vector<uint8_t> three = gbtest::MakeImage(four);
    three.resize(3 * 0x4000);
    std::vector<uint8_t> garbage(40000);
    // A fixed arithmetic pattern with no real header. At 40000 bytes it has two full 16384-byte
    // banks (32768 bytes) and ends 7232 bytes into bank 2, which is what the runner is expected to
    // report.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t((i * 2654435761u) >> 13);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Reason;
    } cases[] = {
        {"empty.gb", {}, "the file is empty"},
        {"three.gb", three, "the header says 4 banks, the file has 3"},
        {"garbage.gb", garbage, "the file ends inside bank 2"},
        {"truncated.gb", std::vector<uint8_t>(0x4000 + 300, 0),
         "the file ends inside bank 1 (300 of 16384 bytes)"},
    };
    // Each image is written to its own file and run as a separate process, so one case's output
    // cannot mix with another's.
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.Name;
        WriteBytes(path, c.Bytes);
        std::string out;
        // 2>&1 sends the error stream into the captured text, since the reason is expected there
        // and not on standard output.
        const int status = RunCommand(Quote(JYN_HEADLESS_EXE) + " --start-dir " + Quote(dir) +
                                          " --frames 5 " + Quote(path) + " 2>&1",
                                      &out);
        // Every bad image must end the runner with status 1, not a crash code or 0.
        EXPECT_EQ(status, 1) << c.Name;
        // The message must have the exact form "jyn: <path>: <reason>", so both the path as passed
        // and the reason wording are checked.
        EXPECT_NE(out.find("jyn: " + path + ": " + c.Reason), std::string::npos) << out;
    }
}

} // namespace

// Third-party NES CPU test programs: most through jyn-headless, read through their $6000
// protocol (status at $6000, signature DE B0 61 at $6001), the older ones by the result they
// print on screen. Each row carries the result this machine gives; the rows that do not pass say
// why: the scan-line model (a frame of 262 whole lines of 341 / 3 cycles, interrupts taken at
// line or instruction boundaries), or a rule this machine keeps on purpose. A change in any row,
// better or worse, shows here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nes/nes_internal.h"
#include "nes_screen_text.h"
#include "testutil.h"

namespace {

struct Protocol6000 {
    bool Signed = false; // DE B0 61 present
    int Status = -1;
    std::string Text;
};

Protocol6000 Run6000(const std::string& rom, int frames) {
    std::string out;
    Protocol6000 r;
    if (RunHeadless(Quote(rom) + " --no-draw --frames " + std::to_string(frames) + " --peek 0x6000:256",
                    &out))
        return r;
    std::vector<int> bytes;
    unsigned v;
    int used;
    for (const char* p = out.c_str(); std::sscanf(p, "%x%n", &v, &used) == 1; p += used)
        bytes.push_back(int(v));
    if (bytes.size() < 4) return r;
    r.Signed = bytes[1] == 0xDE && bytes[2] == 0xB0 && bytes[3] == 0x61;
    r.Status = bytes[0];
    for (size_t i = 4; i < bytes.size() && bytes[i]; ++i) r.Text += char(bytes[i]);
    return r;
}

struct Row {
    const char* Path;
    int Frames;
    int Status;      // the $6000 status this machine gives (0 = passed)
    const char* Why; // for a status other than 0
};

const Row Rows[] = {
    {"instr_test-v5/rom_singles/01-basics.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/02-implied.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/03-immediate.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/04-zero_page.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/05-zp_xy.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/06-absolute.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/07-abs_xy.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/08-ind_x.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/09-ind_y.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/10-branches.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/11-stack.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/12-jmp_jsr.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/13-rts.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/14-rti.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/15-brk.nes", 600, 0, ""},
    {"instr_test-v5/rom_singles/16-special.nes", 600, 0, ""},
    {"instr_test-v5/all_instrs.nes", 1500, 0, ""},
    {"instr_test-v5/official_only.nes", 1500, 0, ""},
    {"instr_test-v3/all_instrs.nes", 1500, 0, ""},
    {"instr_test-v3/official_only.nes", 1500, 0, ""},
    {"nes_instr_test/rom_singles/01-implied.nes", 600, 0, ""},
    {"nes_instr_test/rom_singles/02-immediate.nes", 600, 0, ""},
    {"nes_instr_test/rom_singles/03-zero_page.nes", 600, 0, ""},
    {"nes_instr_test/rom_singles/04-zp_xy.nes", 600, 0, ""},
    {"nes_instr_test/rom_singles/05-absolute.nes", 600, 0, ""},
    {"nes_instr_test/rom_singles/06-abs_xy.nes", 600, 0, ""},
    {"nes_instr_test/rom_singles/07-ind_x.nes", 600, 0, ""},
    {"nes_instr_test/rom_singles/08-ind_y.nes", 600, 0, ""},
    {"nes_instr_test/rom_singles/09-branches.nes", 600, 0, ""},
    {"nes_instr_test/rom_singles/10-stack.nes", 600, 0, ""},
    {"nes_instr_test/rom_singles/11-special.nes", 600, 0, ""},
    {"instr_misc/rom_singles/01-abs_x_wrap.nes", 600, 0, ""},
    {"instr_misc/rom_singles/02-branch_wrap.nes", 600, 0, ""},
    {"instr_misc/rom_singles/03-dummy_reads.nes", 600, 0, ""},
    {"instr_misc/rom_singles/04-dummy_reads_apu.nes", 600, 2,
     "needs the frame-interrupt flag in $4015, which the sound unit does not keep (bit 6 always "
     "reads 1, reading clears nothing)"},
    {"instr_misc/instr_misc.nes", 1500, 1, "its part 04 above"},
    {"cpu_interrupts_v2/rom_singles/1-cli_latency.nes", 600, 4,
     "the frame interrupt comes at line 230, not 29,830 cycles after the $4017 write"},
    {"cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes", 600, 1,
     "cycle-exact NMI arrival; the NMI comes 12 cycles into line 243"},
    {"cpu_interrupts_v2/rom_singles/3-nmi_and_irq.nes", 600, 1, "cycle-exact NMI and IRQ arrival"},
    {"cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes", 600, 1, "sprite DMA takes no CPU cycles here"},
    {"cpu_interrupts_v2/rom_singles/5-branch_delays_irq.nes", 600, 1,
     "interrupts are taken between instructions, not at the branch's cycles"},
    {"cpu_reset/registers.nes", 600, 2, "power-on P is 0x22 and S 0xFF (the chip: 0x34 and 0xFD)"},
    {"cpu_reset/ram_after_reset.nes", 600, 0x81, "asks for the reset button, which the runner has not"},
    {"cpu_dummy_writes/cpu_dummy_writes_oam.nes", 600, 5, "read-modify-write instructions write once"},
    {"cpu_dummy_writes/cpu_dummy_writes_ppumem.nes", 600, 6, "read-modify-write instructions write once"},
    {"cpu_exec_space/test_cpu_exec_space_apu.nes", 600, 2,
     "code is fetched through the page table, never from the register windows"},
    {"cpu_exec_space/test_cpu_exec_space_ppuio.nes", 600, 3,
     "code is fetched through the page table, never from the register windows"},
};

TEST(NesConformance, CpuProgramsThroughThe6000Protocol) {
    if (TestRom("nes/instr_test-v5/all_instrs.nes").empty()) GTEST_SKIP() << "test programs not present";
    for (const Row& row : Rows) {
        const std::string rom = TestRom(std::string("nes/") + row.Path);
        ASSERT_FALSE(rom.empty()) << row.Path;
        const Protocol6000 r = Run6000(rom, row.Frames);
        EXPECT_TRUE(r.Signed) << row.Path;
        EXPECT_EQ(r.Status, row.Status) << row.Path << " (" << row.Why << "): " << r.Text;
    }
}

// Programs that print their result (and beep it) instead of using $6000: run on the machine
// with no frame drawn, read a while after the text first appears.
struct ScreenRow {
    const char* Path;
    const char* Expect; // "passed" or "failed #n"
    const char* Why;    // for a result other than "passed"
};

const ScreenRow ScreenRows[] = {
    // They time their loops against the vertical-blank NMI, whose period is the frame's length.
    {"branch_timing_tests/1.Branch_Basics.nes", "passed", ""},
    {"branch_timing_tests/2.Backward_Branch.nes", "passed", ""},
    {"branch_timing_tests/3.Forward_Branch.nes", "passed", ""},
};

std::string RunPrinting(const std::string& rom, int frames) {
    if (!NesLoadRom(rom.c_str())) return "not loaded";
    std::string outcome = "no result";
    int settle = -1;
    for (int f = 0; f < frames; ++f) {
        NesRunFrame();
        if (settle < 0 && NesScreenOutcome() != "no result") settle = f + 30;
        if (f == settle) {
            outcome = NesScreenOutcome();
            break;
        }
    }
    NesUnloadRom();
    return outcome;
}

TEST(NesConformance, CpuProgramsThatPrintTheirResult) {
    if (TestRom("nes/branch_timing_tests/1.Branch_Basics.nes").empty())
        GTEST_SKIP() << "test programs not present";
    WorkPictureAllocate();
    Shell.DrawThisFrame = 0;
    for (const ScreenRow& row : ScreenRows) {
        const std::string rom = TestRom(std::string("nes/") + row.Path);
        ASSERT_FALSE(rom.empty()) << row.Path;
        EXPECT_EQ(RunPrinting(rom, 1200), row.Expect) << row.Path << " (" << row.Why << ")";
    }
    WorkPictureFree();
}

// nestest's automatic mode on the whole machine: started at C000 with P = 24 and S = FD, its last
// RTS returns into a JMP * parked at 0700; the official and unofficial groups leave their error
// codes in 02 and 03. (tests/test_cpu6502.cpp follows its log instruction by instruction.)
TEST(NesConformance, NestestAutomaticModeOnTheMachine) {
    const std::string rom = TestRom("nes/other/nestest.nes");
    if (rom.empty()) GTEST_SKIP() << "nestest not present";
    WorkPictureAllocate();
    ASSERT_TRUE(NesLoadRom(rom.c_str()));
    NesMachine.PC = 0xC000;
    NesMachine.P = 0x24;
    NesMachine.S = 0xFD;
    NesWriteByte(0x1FE, 0xFF); // the return address 06FF, so the last RTS lands at 0700
    NesWriteByte(0x1FF, 0x06);
    NesWriteByte(0x700, 0x4C); // JMP $0700
    NesWriteByte(0x701, 0x00);
    NesWriteByte(0x702, 0x07);
    for (int f = 0; f < 3; ++f) NesRunFrame();
    EXPECT_EQ(NesMachine.PC, 0x0700);
    EXPECT_EQ(NesPeekByte(0x02), 0x00) << "official group";
    EXPECT_EQ(NesPeekByte(0x03), 0x00) << "unofficial group";
    NesUnloadRom();
    WorkPictureFree();
}

} // namespace

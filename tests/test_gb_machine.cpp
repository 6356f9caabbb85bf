// The Game Boy machine: line timing, the STAT interrupt-enable rules, timer and divider, the
// serial port without a peer, joypad, DMA, HDMA, the Color banks and palettes, the frame loop.
#include <gtest/gtest.h>

#include <vector>

#include "gb_fixture.h"

namespace {

class MachineTest : public ::testing::Test {
  protected:
    void Load(uint8_t mode = 0, uint8_t cgb = 0) {
        gbtest::ImageSpec s;
        s.CgbFlag = cgb;
        ASSERT_TRUE(gbtest::LoadImage(gbtest::MakeImage(s), "machine", mode).Ok);
    }
    void LoadColor() { Load(2, 0x80); }
    void TearDown() override { GbUnloadRom(); }
    uint8_t& Io(uint16_t reg) { return GbMachine.FlatMemory[reg]; }
    // Runs line steps until LY has changed `lines` times.
    void Lines(int lines) {
        while (lines > 0) {
            const uint8_t ly = Io(RegLY);
            GbLineStep();
            if (Io(RegLY) != ly) --lines;
        }
    }
    // Runs line steps until LY = ly with STAT mode `mode`.
    void StepTo(int ly, int mode) {
        for (int i = 0; i < 2000; ++i) {
            GbLineStep();
            if (Io(RegLY) == ly && (Io(RegSTAT) & 3) == mode) return;
        }
        FAIL() << "never reached LY " << ly << " mode " << mode;
    }
    // Runs line steps until the next H-blank begins.
    void NextHblank() {
        do GbLineStep();
        while (GbMachine.LinePhase != 2 || Io(RegLY) > 143);
    }
};

// LY 153 lasts 80 cycles; LY 0 opens with 376 cycles of mode 1; a frame is 70224 cycles.
TEST_F(MachineTest, LineTimingAroundTheFrameEnd) {
    Load();
    StepTo(152, 1);
    EXPECT_EQ(GbLineStep(), 80);
    EXPECT_EQ(Io(RegLY), 153);
    EXPECT_EQ(GbLineStep(), 376);
    EXPECT_EQ(Io(RegLY), 0);
    EXPECT_EQ(Io(RegSTAT) & 3, 1);
    EXPECT_EQ(GbLineStep(), 80);
    EXPECT_EQ(Io(RegSTAT) & 3, 2);
    EXPECT_EQ(Io(RegLY), 0);
    EXPECT_EQ(GbLineStep(), 172);
    EXPECT_EQ(Io(RegSTAT) & 3, 3);
    EXPECT_EQ(GbLineStep(), 204);
    EXPECT_EQ(Io(RegSTAT) & 3, 0);
    // From one LY 0 opening to the next.
    StepTo(0, 1);
    long total = 376;
    for (;;) {
        const int length = GbLineStep();
        if (Io(RegLY) == 0 && (Io(RegSTAT) & 3) == 1) break;
        total += length;
    }
    EXPECT_EQ(total, 70224);
}

TEST_F(MachineTest, LcdOffShowsModeZeroAndSwitchingRestartsLineZero) {
    Load();
    StepTo(40, 3);
    GbWriteIo(RegLCDC, 0x11);
    EXPECT_EQ(Io(RegLY), 0);
    GbLineStep();
    EXPECT_EQ(Io(RegSTAT) & 3, 0);
    Io(RegIF) = 0x02;
    GbWriteIo(RegLCDC, 0x91); // switching on clears a pending LCD interrupt
    EXPECT_EQ(Io(RegIF) & 0x02, 0);
}

// After an H-blank interrupt the mode-2, mode-1 and coincidence enables stay off; after a
// mode-1 interrupt the mode-2 and coincidence enables; after a mode-2 interrupt the
// coincidence enable. The coincidence interrupt clears none.
TEST_F(MachineTest, StatInterruptEnableClearing) {
    struct Case {
        uint8_t Enables;
        int Ly, Mode;
        uint8_t EnablesAfter;
    } cases[] = {
        {0x78, 10, 0, 0x08}, {0x70, 144, 1, 0x10}, {0x60, 20, 2, 0x20}, {0x40, 30, 2, 0x40}, // LYC = 30
    };
    for (const Case& c : cases) {
        Load();
        GbWriteIo(RegLYC, c.Enables == 0x40 ? 30 : 200);
        StepTo(c.Ly - 1, 0);
        GbWriteIo(RegSTAT, c.Enables);
        Io(RegIF) = 0;
        StepTo(c.Ly, c.Mode);
        EXPECT_TRUE(Io(RegIF) & 0x02) << int(c.Enables);
        EXPECT_EQ(GbMachine.StatIrqEnable & 0x78, c.EnablesAfter) << int(c.Enables);
        GbUnloadRom();
    }
}

TEST_F(MachineTest, TimerCountsPerLine) {
    Load();
    GbWriteIo(RegTAC, 0x07); // 16384 Hz: 116206 / 65536 per line
    Io(RegTIMA) = 0;
    Lines(10);
    EXPECT_EQ(Io(RegTIMA), 10 * 116206 / 65536);
    // Overflow reloads from TMA and requests the timer interrupt.
    GbWriteIo(RegTAC, 0x05);
    Io(RegTMA) = 0xF0;
    Io(RegTIMA) = 0xFE;
    Io(RegIF) = 0;
    Lines(1);
    EXPECT_EQ(Io(RegTIMA), 0xF0);
    EXPECT_TRUE(Io(RegIF) & 0x04);
    // Stopped timer.
    GbWriteIo(RegTAC, 0x01);
    EXPECT_EQ(Io(RegTAC), 0xF9);
    Io(RegTIMA) = 7;
    Lines(20);
    EXPECT_EQ(Io(RegTIMA), 7);
}

TEST_F(MachineTest, DoubleSpeedDoublesTimerAndDivider) {
    LoadColor();
    Io(RegKEY1) = 0x80;
    GbWriteIo(RegTAC, 0x05);
    Io(RegTIMA) = 0;
    GbWriteIo(RegDIV, 0x55);
    EXPECT_EQ(Io(RegDIV), 0);
    const uint32_t timerBefore = GbMachine.TimerFraction, dividerBefore = GbMachine.DividerFraction;
    Lines(1);
    EXPECT_EQ(Io(RegTIMA), (timerBefore + 2 * 1859293u) >> 16);
    EXPECT_EQ(Io(RegDIV), (dividerBefore + 2 * 116206u) >> 16);
}

// A transfer on the internal clock with no peer ends after 8 lines with 0xFF received.
TEST_F(MachineTest, SerialWithoutPeer) {
    Load();
    static std::vector<uint8_t> sent;
    sent.clear();
    LinkByteObserver = [](uint8_t b) { sent.push_back(b); };
    GbWriteIo(RegSB, 0x5A);
    Io(RegIF) = 0;
    GbWriteIo(RegSC, 0x81);
    LinkByteObserver = nullptr;
    EXPECT_EQ(sent, std::vector<uint8_t>{0x5A});
    EXPECT_EQ(Io(RegSC), 0xFF);
    Lines(7);
    EXPECT_TRUE(Io(RegSC) & 0x80);
    EXPECT_FALSE(Io(RegIF) & 0x08);
    Lines(1);
    EXPECT_EQ(Io(RegSB), 0xFF);
    EXPECT_EQ(Io(RegSC), 0x7F);
    EXPECT_TRUE(Io(RegIF) & 0x08);
    // External clock: nothing arrives, nothing completes.
    GbWriteIo(RegSC, 0x80);
    Lines(600);
    EXPECT_TRUE(Io(RegSC) & 0x80);
}

TEST_F(MachineTest, JoypadRegisterAndInterrupt) {
    Load();
    GbMachine.JoypadState = 0xFFFFFF7E; // Start and Right held
    GbWriteIo(RegP1, 0x10);             // buttons
    EXPECT_EQ(Io(RegP1), 0xD7);
    GbWriteIo(RegP1, 0x20); // directions
    EXPECT_EQ(Io(RegP1), 0xEE);
    GbWriteIo(RegP1, 0x30);
    EXPECT_EQ(Io(RegP1), 0xFF);
    // A line going low requests the joypad interrupt at the next step.
    GbWriteIo(RegP1, 0x20);
    GbMachine.JoypadState = 0xFFFFFFFF;
    GbLineStep();
    Io(RegIF) = 0;
    GbMachine.JoypadState = 0xFFFFFFFB; // Up
    GbLineStep();
    EXPECT_TRUE(Io(RegIF) & 0x10);
}

TEST_F(MachineTest, OamDmaCopies160Bytes) {
    Load();
    for (int i = 0; i < 160; ++i) GbWriteByte(uint16_t(0xC100 + i), uint8_t(i * 3));
    GbWriteIo(RegDMA, 0xC1);
    for (int i = 0; i < 160; ++i) ASSERT_EQ(GbReadByte(uint16_t(0xFE00 + i)), uint8_t(i * 3));
}

TEST_F(MachineTest, ColorWramAndVramBanks) {
    LoadColor();
    GbWriteIo(RegSVBK, 3);
    GbWriteByte(0xD000, 0x33);
    EXPECT_EQ(GbMachine.Wram[3 * 0x1000], 0x33);
    EXPECT_EQ(GbReadByte(0xF000), 0x33); // the echo follows the bank
    GbWriteIo(RegSVBK, 0);               // 0 selects bank 1
    GbWriteByte(0xD000, 0x11);
    EXPECT_EQ(GbMachine.Wram[1 * 0x1000], 0x11);
    EXPECT_EQ(Io(RegSVBK), 0);
    GbWriteIo(RegVBK, 1);
    GbWriteByte(0x8000, 0x44);
    EXPECT_EQ(GbMachine.Vram[0x2000], 0x44);
    GbWriteIo(RegVBK, 0);
    EXPECT_EQ(GbReadByte(0x8000), 0);
}

TEST_F(MachineTest, PlainModeIgnoresColorBanks) {
    Load(0);
    GbWriteIo(RegSVBK, 3);
    GbWriteByte(0xD000, 0x33);
    EXPECT_EQ(GbMachine.Wram[0x1000], 0x33);
    GbWriteIo(RegVBK, 1);
    GbWriteByte(0x8000, 0x44);
    EXPECT_EQ(GbMachine.Vram[0], 0x44);
}

TEST_F(MachineTest, GeneralAndHblankHdma) {
    LoadColor();
    for (int i = 0; i < 0x800; ++i) GbWriteByte(uint16_t(0xC000 + i), uint8_t(i ^ (i >> 8)));
    GbWriteIo(RegHDMA1, 0xC0);
    GbWriteIo(RegHDMA2, 0x0F); // low four bits ignored
    GbWriteIo(RegHDMA3, 0xE0); // only bits 0-4 count: 0x8000
    GbWriteIo(RegHDMA4, 0x00);
    GbWriteIo(RegHDMA5, 0x7F);
    EXPECT_EQ(Io(RegHDMA5), 0xFF);
    for (int i = 0; i < 0x800; ++i) ASSERT_EQ(GbMachine.Vram[i], uint8_t(i ^ (i >> 8))) << i;
    // H-blank transfer of two blocks into 0x9000.
    GbWriteIo(RegHDMA1, 0xC1);
    GbWriteIo(RegHDMA2, 0x00);
    GbWriteIo(RegHDMA3, 0x10);
    GbWriteIo(RegHDMA4, 0x00);
    GbWriteIo(RegHDMA5, 0x81);
    EXPECT_EQ(GbMachine.Vram[0x1000], 0);
    NextHblank();
    EXPECT_EQ(GbMachine.Vram[0x100F], GbReadByte(0xC10F));
    EXPECT_EQ(GbMachine.Vram[0x1010], 0);
    EXPECT_EQ(Io(RegHDMA5), 0x80);
    NextHblank();
    EXPECT_EQ(GbMachine.Vram[0x101F], GbReadByte(0xC11F));
    EXPECT_EQ(Io(RegHDMA5), 0xFF);
    EXPECT_FALSE(GbMachine.HdmaArmed);
}

TEST_F(MachineTest, ColorPaletteWritesReachTheHostColours) {
    LoadColor();
    GbWriteIo(RegBCPS, 0x80 | 6); // palette 0 colour 3, auto-increment
    GbWriteIo(RegBCPD, 0x1F);     // red
    GbWriteIo(RegBCPD, 0x00);
    EXPECT_EQ(Io(RegBCPS), 0x88);
    EXPECT_EQ(Video.ColourComponents[3][0], 248);
    EXPECT_EQ(Video.ColourComponents[3][1], 0);
    GbWriteIo(RegOCPS, 2);
    GbWriteIo(RegOCPD, 0xE0); // green low bits, no increment
    EXPECT_EQ(Io(RegOCPS), 2);
    EXPECT_EQ(Io(RegOCPD), 0xE0);
    EXPECT_EQ(Video.ColourComponents[33][1], 7 * 8);
    GbWriteIo(RegBCPS, 6);
    EXPECT_EQ(Io(RegBCPD), 0x1F);
}

TEST_F(MachineTest, ResetPerMode) {
    struct Case {
        uint8_t Mode, Cgb, Sgb;
        uint8_t Hardware, A;
        int Width;
    } cases[] = {
        {0, 0x80, 0x03, 0x00, 0x01, 160},    {2, 0x80, 0x00, 0x02, 0x11, 160},
        {2, 0x00, 0x00, 0x00, 0x01, 160},    {1, 0x00, 0x03, 0x01, 0x01, 256},
        {0x81, 0x00, 0x03, 0x81, 0x01, 256}, {0x40, 0x80, 0x03, 0x01, 0x01, 256},
    };
    for (const Case& c : cases) {
        gbtest::ImageSpec s;
        s.CgbFlag = c.Cgb;
        s.SgbFlag = c.Sgb;
        ASSERT_TRUE(gbtest::LoadImage(gbtest::MakeImage(s), "reset", c.Mode).Ok);
        EXPECT_EQ(GbMachine.HardwareMode, c.Hardware) << int(c.Mode);
        EXPECT_EQ(GbCpu.A, c.A) << int(c.Mode);
        EXPECT_EQ(Video.ViewWidth, c.Width) << int(c.Mode);
        EXPECT_EQ(Io(RegLCDC), 0x91);
        EXPECT_EQ(Io(RegTAC), 0xF8);
        EXPECT_EQ(Io(RegOBP0), (c.Hardware & 2) ? 0x00 : 0xFF);
        EXPECT_EQ(GbSgb.PacketBuffer != nullptr, c.Sgb == 3);
        GbUnloadRom();
        EXPECT_EQ(GbSgb.PacketBuffer, nullptr);
    }
}

// One RunFrame runs from one LY 0 to the next.
TEST_F(MachineTest, RunFrameIsOneFrame) {
    Load();
    GbRunFrame();
    GbRunFrame();
    EXPECT_EQ(Io(RegLY), 0);
    EXPECT_NEAR(double(GbMachine.FrameCycles), 70224.0, 12.0);
}

} // namespace

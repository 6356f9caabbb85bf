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
            const uint8_t ly = Io(GbRegLY);
            GbLineStep();
            if (Io(GbRegLY) != ly) --lines;
        }
    }
    // Runs line steps until LY = ly with STAT mode `mode`.
    void StepTo(int ly, int mode) {
        for (int i = 0; i < 2000; ++i) {
            GbLineStep();
            if (Io(GbRegLY) == ly && (Io(GbRegSTAT) & 3) == mode) return;
        }
        FAIL() << "never reached LY " << ly << " mode " << mode;
    }
    // Runs line steps until the next H-blank begins.
    void NextHblank() {
        do GbLineStep();
        while (GbMachine.LinePhase != 2 || Io(GbRegLY) > 143);
    }
};

// LY 153 lasts 80 cycles; LY 0 opens with 376 cycles of mode 1; a frame is 70224 cycles.
TEST_F(MachineTest, LineTimingAroundTheFrameEnd) {
    Load();
    StepTo(152, 1);
    EXPECT_EQ(GbLineStep(), 80);
    EXPECT_EQ(Io(GbRegLY), 153);
    EXPECT_EQ(GbLineStep(), 376);
    EXPECT_EQ(Io(GbRegLY), 0);
    EXPECT_EQ(Io(GbRegSTAT) & 3, 1);
    EXPECT_EQ(GbLineStep(), 80);
    EXPECT_EQ(Io(GbRegSTAT) & 3, 2);
    EXPECT_EQ(Io(GbRegLY), 0);
    EXPECT_EQ(GbLineStep(), 172);
    EXPECT_EQ(Io(GbRegSTAT) & 3, 3);
    EXPECT_EQ(GbLineStep(), 204);
    EXPECT_EQ(Io(GbRegSTAT) & 3, 0);
    // From one LY 0 opening to the next.
    StepTo(0, 1);
    long total = 376;
    for (;;) {
        const int length = GbLineStep();
        if (Io(GbRegLY) == 0 && (Io(GbRegSTAT) & 3) == 1) break;
        total += length;
    }
    EXPECT_EQ(total, 70224);
}

TEST_F(MachineTest, LcdOffShowsModeZeroAndSwitchingRestartsLineZero) {
    Load();
    StepTo(40, 3);
    GbWriteIo(GbRegLCDC, 0x11);
    EXPECT_EQ(Io(GbRegLY), 0);
    GbLineStep();
    EXPECT_EQ(Io(GbRegSTAT) & 3, 0);
    Io(GbRegIF) = 0x02;
    GbWriteIo(GbRegLCDC, 0x91); // switching on clears a pending LCD interrupt
    EXPECT_EQ(Io(GbRegIF) & 0x02, 0);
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
        GbWriteIo(GbRegLYC, c.Enables == 0x40 ? 30 : 200);
        StepTo(c.Ly - 1, 0);
        GbWriteIo(GbRegSTAT, c.Enables);
        Io(GbRegIF) = 0;
        StepTo(c.Ly, c.Mode);
        EXPECT_TRUE(Io(GbRegIF) & 0x02) << int(c.Enables);
        EXPECT_EQ(GbMachine.StatIrqEnable & 0x78, c.EnablesAfter) << int(c.Enables);
        GbUnloadRom();
    }
}

TEST_F(MachineTest, TimerCountsPerLine) {
    Load();
    GbWriteIo(GbRegTAC, 0x07); // 16384 Hz: 116206 / 65536 per line
    Io(GbRegTIMA) = 0;
    Lines(10);
    EXPECT_EQ(Io(GbRegTIMA), 10 * 116206 / 65536);
    // Overflow reloads from TMA and requests the timer interrupt.
    GbWriteIo(GbRegTAC, 0x05);
    Io(GbRegTMA) = 0xF0;
    Io(GbRegTIMA) = 0xFE;
    Io(GbRegIF) = 0;
    Lines(1);
    EXPECT_EQ(Io(GbRegTIMA), 0xF0);
    EXPECT_TRUE(Io(GbRegIF) & 0x04);
    // Stopped timer.
    GbWriteIo(GbRegTAC, 0x01);
    EXPECT_EQ(Io(GbRegTAC), 0xF9);
    Io(GbRegTIMA) = 7;
    Lines(20);
    EXPECT_EQ(Io(GbRegTIMA), 7);
}

TEST_F(MachineTest, DoubleSpeedDoublesTimerAndDivider) {
    LoadColor();
    Io(GbRegKEY1) = 0x80;
    GbWriteIo(GbRegTAC, 0x05);
    Io(GbRegTIMA) = 0;
    GbWriteIo(GbRegDIV, 0x55);
    EXPECT_EQ(Io(GbRegDIV), 0);
    const uint32_t timerBefore = GbMachine.TimerFraction, dividerBefore = GbMachine.DividerFraction;
    Lines(1);
    EXPECT_EQ(Io(GbRegTIMA), (timerBefore + 2 * 1859293u) >> 16);
    EXPECT_EQ(Io(GbRegDIV), (dividerBefore + 2 * 116206u) >> 16);
}

// A transfer on the internal clock with no peer ends after 8 lines with 0xFF received.
TEST_F(MachineTest, SerialWithoutPeer) {
    Load();
    static std::vector<uint8_t> sent;
    sent.clear();
    LinkByteObserver = [](uint8_t b) { sent.push_back(b); };
    GbWriteIo(GbRegSB, 0x5A);
    Io(GbRegIF) = 0;
    GbWriteIo(GbRegSC, 0x81);
    LinkByteObserver = nullptr;
    EXPECT_EQ(sent, std::vector<uint8_t>{0x5A});
    EXPECT_EQ(Io(GbRegSC), 0xFF);
    Lines(7);
    EXPECT_TRUE(Io(GbRegSC) & 0x80);
    EXPECT_FALSE(Io(GbRegIF) & 0x08);
    Lines(1);
    EXPECT_EQ(Io(GbRegSB), 0xFF);
    EXPECT_EQ(Io(GbRegSC), 0x7F);
    EXPECT_TRUE(Io(GbRegIF) & 0x08);
    // External clock: nothing arrives, nothing completes.
    GbWriteIo(GbRegSC, 0x80);
    Lines(600);
    EXPECT_TRUE(Io(GbRegSC) & 0x80);
}

TEST_F(MachineTest, JoypadRegisterAndInterrupt) {
    Load();
    GbMachine.JoypadState = 0xFFFFFF7E; // Start and Right held
    GbWriteIo(GbRegP1, 0x10);           // buttons
    EXPECT_EQ(Io(GbRegP1), 0xD7);
    GbWriteIo(GbRegP1, 0x20); // directions
    EXPECT_EQ(Io(GbRegP1), 0xEE);
    GbWriteIo(GbRegP1, 0x30);
    EXPECT_EQ(Io(GbRegP1), 0xFF);
    // A line going low requests the joypad interrupt at the next step.
    GbWriteIo(GbRegP1, 0x20);
    GbMachine.JoypadState = 0xFFFFFFFF;
    GbLineStep();
    Io(GbRegIF) = 0;
    GbMachine.JoypadState = 0xFFFFFFFB; // Up
    GbLineStep();
    EXPECT_TRUE(Io(GbRegIF) & 0x10);
}

TEST_F(MachineTest, OamDmaCopies160Bytes) {
    Load();
    for (int i = 0; i < 160; ++i) GbWriteByte(uint16_t(0xC100 + i), uint8_t(i * 3));
    GbWriteIo(GbRegDMA, 0xC1);
    for (int i = 0; i < 160; ++i) ASSERT_EQ(GbReadByte(uint16_t(0xFE00 + i)), uint8_t(i * 3));
}

TEST_F(MachineTest, ColorWramAndVramBanks) {
    LoadColor();
    GbWriteIo(GbRegSVBK, 3);
    GbWriteByte(0xD000, 0x33);
    EXPECT_EQ(GbMachine.Wram[3 * 0x1000], 0x33);
    EXPECT_EQ(GbReadByte(0xF000), 0x33); // the echo follows the bank
    GbWriteIo(GbRegSVBK, 0);             // 0 selects bank 1
    GbWriteByte(0xD000, 0x11);
    EXPECT_EQ(GbMachine.Wram[1 * 0x1000], 0x11);
    EXPECT_EQ(Io(GbRegSVBK), 0);
    GbWriteIo(GbRegVBK, 1);
    GbWriteByte(0x8000, 0x44);
    EXPECT_EQ(GbMachine.Vram[0x2000], 0x44);
    GbWriteIo(GbRegVBK, 0);
    EXPECT_EQ(GbReadByte(0x8000), 0);
}

TEST_F(MachineTest, PlainModeIgnoresColorBanks) {
    Load(0);
    GbWriteIo(GbRegSVBK, 3);
    GbWriteByte(0xD000, 0x33);
    EXPECT_EQ(GbMachine.Wram[0x1000], 0x33);
    GbWriteIo(GbRegVBK, 1);
    GbWriteByte(0x8000, 0x44);
    EXPECT_EQ(GbMachine.Vram[0], 0x44);
}

TEST_F(MachineTest, GeneralAndHblankHdma) {
    LoadColor();
    for (int i = 0; i < 0x800; ++i) GbWriteByte(uint16_t(0xC000 + i), uint8_t(i ^ (i >> 8)));
    GbWriteIo(GbRegHDMA1, 0xC0);
    GbWriteIo(GbRegHDMA2, 0x0F); // low four bits ignored
    GbWriteIo(GbRegHDMA3, 0xE0); // only bits 0-4 count: 0x8000
    GbWriteIo(GbRegHDMA4, 0x00);
    GbWriteIo(GbRegHDMA5, 0x7F);
    EXPECT_EQ(Io(GbRegHDMA5), 0xFF);
    for (int i = 0; i < 0x800; ++i) ASSERT_EQ(GbMachine.Vram[i], uint8_t(i ^ (i >> 8))) << i;
    // H-blank transfer of two blocks into 0x9000.
    GbWriteIo(GbRegHDMA1, 0xC1);
    GbWriteIo(GbRegHDMA2, 0x00);
    GbWriteIo(GbRegHDMA3, 0x10);
    GbWriteIo(GbRegHDMA4, 0x00);
    GbWriteIo(GbRegHDMA5, 0x81);
    EXPECT_EQ(GbMachine.Vram[0x1000], 0);
    NextHblank();
    EXPECT_EQ(GbMachine.Vram[0x100F], GbReadByte(0xC10F));
    EXPECT_EQ(GbMachine.Vram[0x1010], 0);
    EXPECT_EQ(Io(GbRegHDMA5), 0x80);
    NextHblank();
    EXPECT_EQ(GbMachine.Vram[0x101F], GbReadByte(0xC11F));
    EXPECT_EQ(Io(GbRegHDMA5), 0xFF);
    EXPECT_FALSE(GbMachine.HdmaArmed);
}

TEST_F(MachineTest, ColorPaletteWritesReachTheHostColours) {
    LoadColor();
    GbWriteIo(GbRegBCPS, 0x80 | 6); // palette 0 colour 3, auto-increment
    GbWriteIo(GbRegBCPD, 0x1F);     // red
    GbWriteIo(GbRegBCPD, 0x00);
    EXPECT_EQ(Io(GbRegBCPS), 0x88);
    EXPECT_EQ(Video.ColourComponents[3][0], 248);
    EXPECT_EQ(Video.ColourComponents[3][1], 0);
    GbWriteIo(GbRegOCPS, 2);
    GbWriteIo(GbRegOCPD, 0xE0); // green low bits, no increment
    EXPECT_EQ(Io(GbRegOCPS), 2);
    EXPECT_EQ(Io(GbRegOCPD), 0xE0);
    EXPECT_EQ(Video.ColourComponents[33][1], 7 * 8);
    GbWriteIo(GbRegBCPS, 6);
    EXPECT_EQ(Io(GbRegBCPD), 0x1F);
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
        EXPECT_EQ(Io(GbRegLCDC), 0x91);
        EXPECT_EQ(Io(GbRegTAC), 0xF8);
        EXPECT_EQ(Io(GbRegOBP0), (c.Hardware & 2) ? 0x00 : 0xFF);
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
    EXPECT_EQ(Io(GbRegLY), 0);
    EXPECT_NEAR(double(GbMachine.FrameCycles), 70224.0, 12.0);
}

} // namespace

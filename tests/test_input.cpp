// Input: key names, default bindings, the poll into KeyState, the Game Boy's button read, the
// key dialog's capture rule, and buttons reaching a running game through jyn-headless.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gameboy/gb_internal.h"
#include "platform/headless/headless.h"
#include "shell/keydialog.h"
#include "shell/shell.h"
#include "testutil.h"

namespace {

// ---------------------------------------------------------------- key names

TEST(KeyName, TableHoldsEveryNamedKeyOnce) {
    int virtualKeys = 0, scanCodes = 0;
    for (int i = 0; i < KeyNameCount; ++i) {
        const KeyCode c = KeyNameTable[i].Code;
        if (c >= 0x001 && c <= 0x0FE) ++virtualKeys;
        if (c >= 0x201 && c <= 0x2DD) ++scanCodes;
        // A code listed twice would hide the second name.
        for (int k = 0; k < i; ++k) ASSERT_NE(KeyNameTable[k].Code, c) << std::hex << c;
        EXPECT_EQ(KeyName(c), KeyNameTable[i].Name);
    }
    EXPECT_EQ(virtualKeys, 135);
    EXPECT_EQ(scanCodes, 120);
}

TEST(KeyName, NamesAndRules) {
    const struct {
        KeyCode Code;
        const char* Name;
    } cases[] = {
        {0x001, "L Button"},
        {0x030, "0"},
        {0x039, "9"},
        {0x041, "A"},
        {0x05A, "Z"},
        {0x060, "Num-0"},
        {0x069, "Num-9"},
        {0x070, "F1"},
        {0x087, "F24"},
        {0x0A5, "R Menu"},
        {0x0FE, "OemClear"},
        {0x201, "Escape"},
        {0x202, "1"},
        {0x20A, "9"},
        {0x20B, "0"},
        {0x212, "E"},
        {0x22D, "X"},
        {0x23B, "F1"},
        {0x244, "F10"},
        {0x253, "Num-Decimal"},
        {0x29C, "Num-Enter"},
        {0x2C8, "Up"},
        {0x2D0, "Down"},
        {0x2DD, "Apps"},
        // Joysticks by rule: number from 1, directions, then buttons counted from 4.
        {0x400, "Joy1-Up"},
        {0x401, "Joy1-Down"},
        {0x402, "Joy1-Left"},
        {0x403, "Joy1-Right"},
        {0x404, "Joy1-Button 4"},
        {0x506, "Joy5-Button 6"},
        {0x4C3, "Joy4-Right"},
        {0xBFF, "Joy32-Button 63"},
        // Unassigned and unknown codes.
        {0x000, "???"},
        {0x005, "???"},
        {0x0FF, "???"},
        {0x100, "???"},
        {0x200, "???"},
        {0x254, "???"},
        {0x2DE, "???"},
        {0x3FF, "???"},
        {0xC00, "???"},
        {0xFFF, "???"},
        {0x10000, "???"},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyName(c.Code), c.Name) << std::hex << c.Code;
}

TEST(KeyBindings, DefaultsAsPublished) {
    std::memset(KeyBindingBlock, 0xAB, sizeof KeyBindingBlock);
    SetDefaultBindings();
    uint32_t expected[161] = {};
    const uint32_t p1[10] = {0x2C8, 0x2D0, 0x2CB, 0x2CD, 0x22D, 0x22C, 0x21F, 0x21E, 0x210, 0x211};
    for (int b = 0; b < 10; ++b) expected[1 + b] = p1[b];
    for (int b : {4, 5, 8, 9}) expected[1 + 10 + b] = 0x212;
    for (int i = 0; i < 161; ++i) EXPECT_EQ(KeyBindingBlock[i], expected[i]) << "word " << i;

    const char* names[10] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "Q", "W"};
    for (int b = 0; b < 10; ++b) EXPECT_EQ(KeyName(KeyBinding(0, 0, b)), names[b]);
    EXPECT_EQ(KeyName(KeyBinding(0, 1, ButtonA)), "E");
    EXPECT_EQ(KeyName(KeyBinding(1, 0, ButtonUp)), "???");
}

// ---------------------------------------------------------------- the poll

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(HeadlessHost.Held, 0, sizeof HeadlessHost.Held);
        std::memset(HeadlessHost.JoystickLost, 0, sizeof HeadlessHost.JoystickLost);
        HeadlessHost.JoystickCount = 0;
        SetDefaultBindings();
        WindowActive = 1;
        ASSERT_EQ(InputSetUp(), 1);
        InputAcquire(1);
        GbMachine.TurboCounter = 0;
        KeyDialog = KeyDialogState{};
    }
    void TearDown() override { InputRelease(); }
    static bool AllZero() {
        for (uint8_t v : KeyState)
            if (v) return false;
        return true;
    }
};

TEST_F(InputTest, PollFillsScanCodesVirtualKeysAndJoysticks) {
    HeadlessHost.Held[0x22D] = 1; // X by scan code
    HeadlessHost.Held[0x041] = 1; // virtual key A
    HeadlessHost.JoystickCount = 5;
    HeadlessHost.Held[0x400 + 4 * 64 + 6] = 1; // fifth joystick, button 2
    HeadlessHost.Held[0x400 + 64 + 2] = 1;     // second joystick pushed left
    EXPECT_EQ(InputPoll(), 0);
    EXPECT_EQ(KeyState[0x22D], 0x80);
    EXPECT_EQ(KeyState[0x041], 1);
    EXPECT_EQ(KeyState[0x506], 1);
    EXPECT_EQ(KeyState[0x442], 1);
    int set = 0;
    for (uint8_t v : KeyState) set += v != 0;
    EXPECT_EQ(set, 4);
}

TEST_F(InputTest, DisabledOrInactiveReadsNothing) {
    HeadlessHost.Held[0x22D] = 1;
    HeadlessHost.JoystickCount = 1;
    HeadlessHost.Held[0x404] = 1;
    InputAcquire(0); // input given up: never acquired, or the window went inactive
    WindowActive = 0;
    std::memset(KeyState, 0x55, sizeof KeyState);
    EXPECT_EQ(InputPoll(), 1);
    EXPECT_TRUE(AllZero());
    // Reactivated: the keys read again.
    WindowActive = 1;
    InputAcquire(1);
    EXPECT_EQ(InputPoll(), 0);
    EXPECT_EQ(KeyState[0x22D], 0x80);
    EXPECT_EQ(KeyState[0x404], 1);
}

TEST_F(InputTest, LostJoystickReadsReleasedForThatPoll) {
    HeadlessHost.JoystickCount = 2;
    HeadlessHost.Held[0x404] = HeadlessHost.Held[0x444] = HeadlessHost.Held[0x441] = 1;
    HeadlessHost.JoystickLost[1] = 1;
    InputPoll();
    EXPECT_EQ(KeyState[0x404], 1);
    EXPECT_EQ(KeyState[0x444], 0);
    EXPECT_EQ(KeyState[0x441], 0);
    HeadlessHost.JoystickLost[1] = 0;
    InputPoll();
    EXPECT_EQ(KeyState[0x444], 1);
    EXPECT_EQ(KeyState[0x441], 1);
}

// ---------------------------------------------------------------- the Game Boy's buttons

uint8_t Player(int p) {
    return uint8_t(GbMachine.JoypadState >> (8 * p));
}

TEST_F(InputTest, GameBoyButtonsFromBindings) {
    // Held keys of player 1 -> the byte (0 = pressed; 0 Right 1 Left 2 Up 3 Down 4 A 5 B
    // 6 Select 7 Start).
    const struct {
        std::vector<KeyCode> Keys;
        uint8_t Byte;
    } cases[] = {
        {{}, 0xFF},
        {{0x2C8}, 0xFB},        // Up
        {{0x2D0}, 0xF7},        // Down
        {{0x2C8, 0x2D0}, 0xFB}, // Up wins over Down
        {{0x2CB, 0x2CD}, 0xFD}, // Left wins over Right
        {{0x2CD, 0x2D0}, 0xF6}, // Right and Down together
        {{0x22D, 0x22C}, 0xCF}, // A and B
        {{0x210}, 0x7F},        // Start
        {{0x211}, 0xBF},        // Select
        {{0x212}, 0x0F},        // E: A, B, Start and Select through assignment 1
        {{0x041, 0x2C9}, 0xFF}, // keys bound to nothing
    };
    for (const auto& c : cases) {
        std::memset(HeadlessHost.Held, 0, sizeof HeadlessHost.Held);
        for (KeyCode k : c.Keys) HeadlessHost.Held[k] = 1;
        GbReadInput();
        EXPECT_EQ(Player(0), c.Byte) << "keys " << c.Keys.size() << " first " << std::hex
                                     << (c.Keys.empty() ? 0 : c.Keys[0]);
        EXPECT_EQ(GbMachine.JoypadState >> 8, 0xFFFFFFu);
    }
}

TEST_F(InputTest, GameBoyFourPlayersAnyAssignment) {
    KeyBinding(1, 3, ButtonStart) = 0x239;         // player 2 Start on Space, assignment 4
    KeyBinding(2, 0, ButtonLeft) = 0x400 + 64 + 2; // player 3 Left on the second joystick
    KeyBinding(3, 2, ButtonB) = 0x04A;             // player 4 B on virtual key J
    HeadlessHost.JoystickCount = 2;
    HeadlessHost.Held[0x239] = HeadlessHost.Held[0x442] = HeadlessHost.Held[0x04A] = 1;
    GbReadInput();
    EXPECT_EQ(GbMachine.JoypadState, 0xDFFD7FFFu);
}

TEST_F(InputTest, GameBoyTurboTwoFramesOnTwoOff) {
    HeadlessHost.Held[0x21F] = 1; // AutoA
    HeadlessHost.Held[0x21E] = 1; // AutoB
    std::string a, b;
    for (int f = 0; f < 12; ++f) {
        GbReadInput();
        a += Player(0) & 0x10 ? '.' : 'A';
        b += Player(0) & 0x20 ? '.' : 'B';
    }
    EXPECT_EQ(a, ".AA..AA..AA.");
    EXPECT_EQ(b, ".BB..BB..BB.");
    // A held with its turbo stays pressed.
    HeadlessHost.Held[0x22D] = 1;
    for (int f = 0; f < 4; ++f) {
        GbReadInput();
        EXPECT_EQ(Player(0) & 0x10, 0);
    }
}

TEST_F(InputTest, GameBoyInactiveWindowReadsAllReleased) {
    HeadlessHost.Held[0x22D] = HeadlessHost.Held[0x2C8] = 1;
    WindowActive = 0; // input still acquired: the window rule alone releases everything
    GbReadInput();
    EXPECT_EQ(GbMachine.JoypadState, 0xFFFFFFFFu);
    WindowActive = 1;
    GbReadInput();
    EXPECT_EQ(Player(0), 0xEB);
    InputAcquire(0);
    GbReadInput();
    EXPECT_EQ(GbMachine.JoypadState, 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- the key dialog's rule

TEST_F(InputTest, KeyDialogBoxesMapToThePagesBindings) {
    KeyDialogSelectPage(2);
    EXPECT_EQ(&KeyDialogBinding(1003), &KeyBinding(2, 0, ButtonUp));
    EXPECT_EQ(&KeyDialogBinding(1016), &KeyBinding(2, 1, ButtonRight));
    EXPECT_EQ(&KeyDialogBinding(1042), &KeyBinding(2, 3, ButtonSelect));
    KeyDialogSelectPage(7); // not a page: kept
    EXPECT_EQ(KeyDialog.Page, 2);
    KeyDialogSelectPage(0);
    EXPECT_EQ(KeyDialogBoxText(1003), "Up");
    EXPECT_EQ(KeyDialogBoxText(1014), "???");
    EXPECT_EQ(KeyDialogBoxText(1017), "E");
    EXPECT_EQ(KeyDialogNextBox(1003), 1004);
    EXPECT_EQ(KeyDialogNextBox(1012), 1013);
    EXPECT_EQ(KeyDialogNextBox(1042), 1003);
}

TEST_F(InputTest, KeyDialogBindsEachNewPressOnceAndMovesOn) {
    KeyDialogSelectPage(1);
    HeadlessHost.Held[0x210] = 1; // held while the dialog opens: never taken
    KeyDialogOpen();
    EXPECT_EQ(KeyDialogTick(), 0); // nothing selected
    KeyDialogFocus(1003);
    EXPECT_EQ(KeyDialogTick(), 0);
    EXPECT_EQ(KeyBinding(1, 0, ButtonUp), 0u);

    HeadlessHost.Held[0x22D] = 1;
    EXPECT_EQ(KeyDialogTick(), 1004);
    EXPECT_EQ(KeyBinding(1, 0, ButtonUp), 0x22Du);
    EXPECT_EQ(KeyDialog.Selected, 2);
    // Still held: the next box waits for a new press.
    EXPECT_EQ(KeyDialogTick(), 0);
    EXPECT_EQ(KeyDialogTick(), 0);
    EXPECT_EQ(KeyBinding(1, 0, ButtonDown), 0u);
    // Two new presses in one tick: the lower code wins.
    HeadlessHost.Held[0x2D0] = HeadlessHost.Held[0x22C] = 1;
    EXPECT_EQ(KeyDialogTick(), 1005);
    EXPECT_EQ(KeyBinding(1, 0, ButtonDown), 0x22Cu);

    // The last box wraps to the first; a joystick button binds like a key.
    KeyDialogBlur(1005);
    KeyDialogFocus(1042);
    HeadlessHost.JoystickCount = 5;
    HeadlessHost.Held[0x506] = 1;
    EXPECT_EQ(KeyDialogTick(), 1003);
    EXPECT_EQ(KeyBinding(1, 3, ButtonSelect), 0x506u);
    EXPECT_EQ(KeyDialogBoxText(1042), "Joy5-Button 6");
    EXPECT_EQ(KeyDialog.Selected, 1);

    // No box focused: presses bind nothing.
    KeyDialogBlur(1003);
    HeadlessHost.Held[0x239] = 1;
    EXPECT_EQ(KeyDialogTick(), 0);
    EXPECT_EQ(KeyBinding(1, 0, ButtonUp), 0x22Du);
    // A release is no press either.
    KeyDialogFocus(1003);
    HeadlessHost.Held[0x22D] = 0;
    EXPECT_EQ(KeyDialogTick(), 0);
}

TEST_F(InputTest, KeyDialogTakesTheScanCodeOfAKeyNotItsVirtualKey) {
    // A key press fills both ranges; the binding names the key's position.
    KeyDialogOpen();
    KeyDialogFocus(1003);
    HeadlessHost.Held[0x041] = HeadlessHost.Held[0x21E] = 1;
    EXPECT_EQ(KeyDialogTick(), 1004);
    EXPECT_EQ(KeyBinding(0, 0, ButtonUp), 0x21Eu);
}

// ---------------------------------------------------------------- through the runner

// Assembles a 32 KB ROM-only image. Every frame, once LY reaches 145 (after the machine read
// the buttons at 144), it reads P1 with each nibble selected and stores (buttons << 4 |
// directions), 0 = pressed, at C000 and at C100 + frame number (mod 256); C001 counts the
// frames, C002 the joypad interrupts.
std::vector<uint8_t> ButtonReaderImage() {
    std::vector<uint8_t> rom(0x8000, 0x00);
    auto put = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) rom[at++] = b;
        return at;
    };
    // Joypad interrupt: count it.
    put(0x60, {0xF5, 0xFA, 0x02, 0xC0, 0x3C, 0xEA, 0x02, 0xC0, 0xF1, 0xD9});
    put(0x100, {0x00, 0xC3, 0x50, 0x01});
    const char title[] = "BUTTONS";
    std::memcpy(&rom[0x134], title, sizeof title - 1);
    // Type 0x147 = 0 (ROM only), ROM size 0x148 = 0 (32 KB), no RAM.
    uint8_t check = 0;
    for (int i = 0x134; i <= 0x14C; ++i) check = uint8_t(check - rom[i] - 1);
    rom[0x14D] = check;
    size_t at = put(0x150, {
                               0xF3,             // di
                               0x31, 0xFE, 0xFF, // ld sp,FFFE
                               0xAF,             // xor a
                               0xEA, 0x01, 0xC0, // ld (C001),a
                               0xEA, 0x02, 0xC0, // ld (C002),a
                               0xE0, 0x0F,       // ldh (IF),a
                               0x21, 0x00, 0xC1, // ld hl,C100
                               0x3E, 0x10,       // ld a,10
                               0xE0, 0xFF,       // ldh (IE),a  joypad interrupt only
                               0xFB,             // ei
                           });
    const size_t loop = at;
    at = put(at, {
                     0xF0, 0x44, 0xFE, 0x91, 0x28, 0xFA, // wait while LY = 145
                     0xF0, 0x44, 0xFE, 0x91, 0x20, 0xFA, // wait until LY = 145
                     0x3E, 0x20, 0xE0, 0x00,             // select the directions
                     0xF0, 0x00, 0xF0, 0x00, 0xE6, 0x0F, // read twice, low nibble
                     0x47,                               // ld b,a
                     0x3E, 0x10, 0xE0, 0x00,             // select the buttons
                     0xF0, 0x00, 0xF0, 0x00, 0xE6, 0x0F, // read twice, low nibble
                     0xCB, 0x37, 0xB0,                   // swap a; or b
                     0xEA, 0x00, 0xC0,                   // ld (C000),a
                     0x77, 0x2C, 0x7D,                   // ld (hl),a; inc l; ld a,l
                     0xEA, 0x01, 0xC0,                   // ld (C001),a
                 });
    put(at, {0x18, uint8_t(int(loop) - int(at + 2))}); // jr loop
    return rom;
}

std::vector<int> Peek(const std::string& out) {
    std::vector<int> bytes;
    for (size_t i = 0; i + 1 < out.size();) {
        if (std::isxdigit(static_cast<unsigned char>(out[i]))) {
            bytes.push_back(std::stoi(out.substr(i, 2), nullptr, 16));
            i += 2;
        } else {
            ++i;
        }
    }
    return bytes;
}

class RunnerInput : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = MakeTempDir("input");
        image = dir + "/buttons.gb";
        WriteBytes(image, ButtonReaderImage());
    }
    // Runs `frames` frames with the script; returns the peeked bytes C000..C002 then the
    // samples C100 + 0..frames-1.
    std::vector<int> Run(const std::string& script, int frames) {
        WriteBytes(dir + "/script.txt", std::vector<uint8_t>(script.begin(), script.end()));
        std::string out;
        const std::string common = "--mode gb --no-draw --start-dir " + Quote(dir) + " --input " +
                                   Quote(dir + "/script.txt") + " --frames " + std::to_string(frames) + " ";
        int rc = RunHeadless(common + "--peek C000:3 " + Quote(image), &out);
        if (rc != 0) {
            RunHeadless(common + Quote(image) + " 2>&1", &out);
            ADD_FAILURE() << "jyn-headless failed (" << rc << "): " << out;
            return {};
        }
        std::vector<int> bytes = Peek(out);
        rc = RunHeadless(common + "--peek C100:" + std::to_string(frames) + " " + Quote(image), &out);
        EXPECT_EQ(rc, 0) << out;
        const std::vector<int> samples = Peek(out);
        bytes.insert(bytes.end(), samples.begin(), samples.end());
        return bytes;
    }
    std::string dir, image;
};

TEST_F(RunnerInput, ScriptedButtonsReachTheGame) {
    // Nothing held: all released, no joypad interrupt.
    std::vector<int> r = Run("", 20);
    ASSERT_EQ(r.size(), 23u);
    EXPECT_EQ(r[0], 0xFF);
    EXPECT_EQ(r[1], 20); // one sample a frame
    EXPECT_EQ(r[2], 0);

    // Up and Down together report Up; Left and Right report Left; A and Start pressed.
    r = Run("5 1 up down left right a start\n", 20);
    ASSERT_EQ(r.size(), 23u);
    EXPECT_EQ(r[0], 0x69);
    EXPECT_GT(r[2], 0); // a button went down: the joypad interrupt ran
    EXPECT_EQ(r[3 + 2], 0xFF);
    EXPECT_EQ(r[3 + 19], 0x69);

    // Pressed from frame 5, released from frame 10: the game sees exactly five frames.
    r = Run("5 1 b\n10 1 none\n", 20);
    ASSERT_EQ(r.size(), 23u);
    int pressed = 0;
    for (int f = 0; f < 20; ++f) pressed += r[3 + f] == 0xDF;
    EXPECT_EQ(pressed, 5);
    EXPECT_EQ(r[0], 0xFF);
}

TEST_F(RunnerInput, TurboAlternatesTwoFramesOnTwoOff) {
    const std::vector<int> r = Run("4 1 autoa\n", 40);
    ASSERT_EQ(r.size(), 43u);
    std::string seen;
    for (int f = 8; f < 40; ++f) seen += r[3 + f] == 0xEF ? 'A' : r[3 + f] == 0xFF ? '.' : '?';
    // Runs of exactly two, whatever the phase.
    const size_t first = seen.find_first_of("A.");
    ASSERT_EQ(first, 0u) << seen;
    const std::string pattern = "AA..AA..AA..AA..AA..AA..AA..AA..AA..";
    const bool matches = pattern.find(seen) != std::string::npos;
    EXPECT_TRUE(matches) << seen;
}

} // namespace

// The desktop input layer: window-system key codes and Qt keys to scan codes and virtual
// keys, and SDL joysticks (virtual devices) with the stick threshold, the hat, buttons,
// plugging in and pulling out.
#include <QtTest>

#include <SDL.h>

#include "platform/desktop/desktop_input.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

// X11 / Wayland key code of an evdev code.
constexpr uint32_t Native(int evdev) {
    return uint32_t(evdev + 8);
}

// A virtual SDL joystick: 2 axes, 12 buttons, 1 hat.
struct VirtualPad {
    int DeviceIndex = -1;
    SDL_Joystick* Handle() const {
        return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(DeviceIndex));
    }
};

} // namespace

class DesktopInputTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        SetDefaultBindings();
        QCOMPARE(InputSetUp(), 1);
        InputAcquire(1);
    }
    void cleanup() { InputRelease(); }

    void scanCodesFromNativeCodesAndQtKeys() {
        const struct {
            uint32_t Native;
            int QtKey;
            int Scan;
        } cases[] = {
            {Native(45), Qt::Key_X, 0x2D}, // X
            {Native(45), 0x42A, 0x2D},     // the same key on a Russian layout
            {Native(44), Qt::Key_Y, 0x2C}, // the same position on a German layout
            {Native(1), Qt::Key_Escape, 0x01},
            {Native(28), Qt::Key_Return, 0x1C},
            {Native(57), Qt::Key_Space, 0x39},
            {Native(87), Qt::Key_F11, 0x57},
            {Native(88), Qt::Key_F12, 0x58},
            {Native(103), Qt::Key_Up, 0xC8},
            {Native(108), Qt::Key_Down, 0xD0},
            {Native(105), Qt::Key_Left, 0xCB},
            {Native(106), Qt::Key_Right, 0xCD},
            {Native(102), Qt::Key_Home, 0xC7},
            {Native(107), Qt::Key_End, 0xCF},
            {Native(104), Qt::Key_PageUp, 0xC9},
            {Native(109), Qt::Key_PageDown, 0xD1},
            {Native(110), Qt::Key_Insert, 0xD2},
            {Native(111), Qt::Key_Delete, 0xD3},
            {Native(97), Qt::Key_Control, 0x9D},
            {Native(100), Qt::Key_AltGr, 0xB8},
            {Native(96), Qt::Key_Enter, 0x9C},
            {Native(98), Qt::Key_Slash, 0xB5},
            {Native(125), Qt::Key_Meta, 0xDB},
            {Native(126), Qt::Key_Meta, 0xDC},
            {Native(127), Qt::Key_Menu, 0xDD},
            {Native(250), Qt::Key_unknown, 0},
            // No native code (offscreen platform): the Qt key's US position.
            {0, Qt::Key_X, 0x2D},
            {0, Qt::Key_Up, 0xC8},
            {0, Qt::Key_Q, 0x10},
            {0, Qt::Key_1, 0x02},
            {0, Qt::Key_0, 0x0B},
            {0, Qt::Key_F1, 0x3B},
            {0, Qt::Key_unknown, 0},
        };
        for (const auto& c : cases)
            QVERIFY2(DesktopScanCode(c.Native, c.QtKey) == c.Scan,
                     qPrintable(QString("native %1 key %2").arg(c.Native).arg(c.QtKey, 0, 16)));
    }

    void keyEventsReachBothRanges() {
        DesktopKeyEvent(Native(103), Qt::Key_Up, 1);
        DesktopKeyEvent(Native(44), Qt::Key_Y, 1); // German layout: VK follows the label
        DesktopKeyEvent(Native(54), Qt::Key_Shift, 1);
        DesktopKeyEvent(Native(79), Qt::Key_1, 1); // keypad 1
        InputPoll();
        QCOMPARE(int(KeyState[0x2C8]), 0x80);
        QCOMPARE(int(KeyState[0x22C]), 0x80);
        QCOMPARE(int(KeyState[0x236]), 0x80);
        QCOMPARE(int(KeyState[0x24F]), 0x80);
        QCOMPARE(int(KeyState[0x026]), 1); // VK_UP
        QCOMPARE(int(KeyState[0x059]), 1); // 'Y'
        QCOMPARE(int(KeyState[0x05A]), 0);
        QCOMPARE(int(KeyState[0x010]), 1); // Shift, and right Shift
        QCOMPARE(int(KeyState[0x0A1]), 1);
        QCOMPARE(int(KeyState[0x061]), 1); // Num-1
        QCOMPARE(int(KeyState[0x031]), 0);

        DesktopKeyEvent(Native(103), Qt::Key_Up, 0);
        InputPoll();
        QCOMPARE(int(KeyState[0x2C8]), 0);
        QCOMPARE(int(KeyState[0x026]), 0);
        QCOMPARE(int(KeyState[0x22C]), 0x80);

        // A tap between two polls reads down in the next poll only.
        DesktopKeyEvent(Native(45), Qt::Key_X, 1);
        DesktopKeyEvent(Native(45), Qt::Key_X, 0);
        InputPoll();
        QCOMPARE(int(KeyState[0x22D]), 0x80);
        QCOMPARE(int(KeyState[0x058]), 1);
        InputPoll();
        QCOMPARE(int(KeyState[0x22D]), 0);
        QCOMPARE(int(KeyState[0x058]), 0);
        QCOMPARE(int(KeyState[0x22C]), 0x80); // Y still held

        // Focus lost: every key is forgotten, as when the input is given up.
        DesktopReleaseAllKeys();
        InputPoll();
        QCOMPARE(int(KeyState[0x22C]), 0);
        QCOMPARE(int(KeyState[0x010]), 0);
        DesktopKeyEvent(0, Qt::Key_X, 1);
        InputAcquire(0);
        InputAcquire(1);
        InputPoll();
        QCOMPARE(int(KeyState[0x22D]), 0);
    }

    void joysticksThroughSdl() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 12, 1);
        if (index < 0) QSKIP("SDL offers no virtual joysticks here");
        VirtualPad pad{index};
        InputPoll(); // picks the new device up
        SDL_Joystick* js = pad.Handle();
        QVERIFY(js);
        QCOMPARE(PlatformJoystickCount(), 1);

        // Stick threshold: -16384 scales to -500 (not left), -16417 to -501 (left).
        const struct {
            int Axis;
            int Value;
            KeyCode Code;
            int Down;
        } stick[] = {
            {0, -16384, 0x402, 0}, {0, -16417, 0x402, 1}, {0, 16384, 0x403, 0},  {0, 16417, 0x403, 1},
            {1, -16384, 0x400, 0}, {1, 16384, 0x401, 0},  {1, -16417, 0x400, 1}, {1, 16417, 0x401, 1},
            {1, -32768, 0x400, 1}, {1, 0, 0x400, 0},
        };
        for (const auto& s : stick) {
            SDL_JoystickSetVirtualAxis(js, 0, 0);
            SDL_JoystickSetVirtualAxis(js, 1, 0);
            SDL_JoystickSetVirtualAxis(js, s.Axis, int16_t(s.Value));
            InputPoll();
            QVERIFY2(KeyState[s.Code] == s.Down,
                     qPrintable(QString("axis %1 value %2").arg(s.Axis).arg(s.Value)));
        }
        SDL_JoystickSetVirtualAxis(js, 0, 0);
        SDL_JoystickSetVirtualAxis(js, 1, 0);

        // The hat is the stick too; buttons from code 0x404.
        SDL_JoystickSetVirtualHat(js, 0, SDL_HAT_LEFTDOWN);
        SDL_JoystickSetVirtualButton(js, 2, 1);
        SDL_JoystickSetVirtualButton(js, 11, 1);
        InputPoll();
        QCOMPARE(int(KeyState[0x401]), 1);
        QCOMPARE(int(KeyState[0x402]), 1);
        QCOMPARE(int(KeyState[0x400]), 0);
        QCOMPARE(int(KeyState[0x403]), 0);
        QCOMPARE(int(KeyState[0x406]), 1);
        QCOMPARE(int(KeyState[0x40F]), 1);
        QCOMPARE(int(KeyState[0x404]), 0);
        QCOMPARE(KeyName(0x406), std::string("Joy1-Button 6"));

        // A second pad takes the next slot; pulling the first out reads released and keeps
        // the second in its slot.
        const int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 12, 1);
        QVERIFY(second >= 0);
        InputPoll();
        QCOMPARE(PlatformJoystickCount(), 2);
        SDL_Joystick* js2 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(second));
        QVERIFY(js2);
        SDL_JoystickSetVirtualButton(js2, 0, 1);
        SDL_JoystickDetachVirtual(index);
        InputPoll();
        QCOMPARE(int(KeyState[0x401]), 0);
        QCOMPARE(int(KeyState[0x406]), 0);
        QCOMPARE(int(KeyState[0x444]), 1);

        // Plugged in again: the free first slot takes it.
        const int again = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 12, 1);
        QVERIFY(again >= 0);
        InputPoll();
        SDL_Joystick* js3 = nullptr;
        for (int i = 0; i < SDL_NumJoysticks() && !js3; ++i) {
            SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
            if (j && j != js2) js3 = j;
        }
        QVERIFY(js3);
        SDL_JoystickSetVirtualButton(js3, 1, 1);
        InputPoll();
        QCOMPARE(int(KeyState[0x405]), 1);
        QCOMPARE(int(KeyState[0x444]), 1);
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
    }
};

QTEST_MAIN(DesktopInputTest)
#include "gui_input.moc"

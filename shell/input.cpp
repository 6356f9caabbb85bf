// Input: the keyboard and up to 32 joysticks polled into one table of key states indexed by
// key code, and the key bindings of four players.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "shell/shell.h"

uint8_t KeyState[4096];
uint32_t KeyBindingBlock[161];
int InputEnabled = 0;
int WindowActive = 1;

namespace {

struct InputDevices {
    int Open = 0;           // the host's input layer is open
    int Keyboard = 0;       // the keyboard is read by scan code
    int JoysticksTaken = 0; // joysticks are looked for (only with a keyboard, as at set-up)
};

InputDevices Devices;

constexpr int AxisThreshold = 500;

} // namespace

void SetDefaultBindings() {
    std::memset(KeyBindingBlock, 0, sizeof KeyBindingBlock);
    // Player 1: arrows, X and Z for A and B, S and A for the turbo buttons, Q Start, W Select.
    const uint32_t player1[ButtonCount] = {0x2C8, 0x2D0, 0x2CB, 0x2CD, 0x22D,
                                           0x22C, 0x21F, 0x21E, 0x210, 0x211};
    for (int b = 0; b < ButtonCount; ++b) KeyBinding(0, 0, b) = player1[b];
    // E presses A, B, Start and Select together (the soft-reset combination).
    KeyBinding(0, 1, ButtonA) = KeyBinding(0, 1, ButtonB) = KeyBinding(0, 1, ButtonStart) =
        KeyBinding(0, 1, ButtonSelect) = 0x212;
}

int InputSetUp() {
    Devices = InputDevices{};
    if (PlatformInputOpen()) return 0;
    Devices.Open = 1;
    // Without a keyboard read by scan code the virtual keys stand in, and no joystick is
    // looked for.
    Devices.Keyboard = PlatformKeyboardAvailable();
    if (!Devices.Keyboard) return 0;
    Devices.JoysticksTaken = 1;
    return 1;
}

void InputRelease() {
    if (Devices.Open) PlatformInputClose();
    Devices = InputDevices{};
}

void InputAcquire(int on) {
    InputEnabled = on;
    if (Devices.Open) PlatformInputAcquire(on);
}

int InputKeyboardByScanCode() {
    return Devices.Keyboard;
}

int InputPoll() {
    std::memset(KeyState, 0, sizeof KeyState);
    if (!InputEnabled) return 1;
    if (Devices.Keyboard) PlatformReadKeyboard(KeyState + 0x200);
    // The virtual-key range is filled on every poll, so bindings to it work with either reader.
    PlatformReadVirtualKeys(KeyState);
    if (Devices.JoysticksTaken) {
        const int count = std::min(PlatformJoystickCount(), MaxJoysticks);
        for (int j = 0; j < count; ++j) {
            int x = 0, y = 0, hat = 0;
            uint8_t buttons[32] = {};
            // A lost joystick reads released for this poll; the host takes it up again.
            if (PlatformReadJoystick(j, &x, &y, buttons, &hat)) continue;
            uint8_t* s = KeyState + JoystickCodeBase + 64 * j;
            // The first hat (a pad's cross) counts as the stick.
            s[0] = y < -AxisThreshold || (hat & 1);
            s[1] = y > AxisThreshold || (hat & 4);
            s[2] = x < -AxisThreshold || (hat & 8);
            s[3] = x > AxisThreshold || (hat & 2);
            for (int b = 0; b < 32; ++b) s[4 + b] = buttons[b] != 0;
        }
    }
    return 0;
}

int ButtonHeld(int player, int button) {
    for (int k = 0; k < 4; ++k) {
        const uint32_t code = KeyBinding(player, k, button);
        if (code && code < 4096 && KeyState[code]) return 1;
    }
    return 0;
}

// Input: the keyboard and joysticks polled into one table of key states, the key bindings
// of four players, and key names.
#include <cstring>

#include "platform/platform.h"
#include "shell/shell.h"

uint8_t KeyState[4096];
uint32_t KeyBindingBlock[161];
int InputEnabled = 0;
int WindowActive = 1;

void SetDefaultBindings() {
    std::memset(KeyBindingBlock, 0, sizeof KeyBindingBlock);
    const uint32_t player1[ButtonCount] = {0x2C8, 0x2D0, 0x2CB, 0x2CD, 0x22D, 0x22C, 0x21F, 0x21E, 0x210, 0x211};
    for (int b = 0; b < ButtonCount; ++b) KeyBinding(0, 0, b) = player1[b];
    KeyBinding(0, 1, ButtonA) = KeyBinding(0, 1, ButtonB) = KeyBinding(0, 1, ButtonStart) =
        KeyBinding(0, 1, ButtonSelect) = 0x212;
}

int InputSetUp() { return 1; }
void InputRelease() {}
void InputAcquire(int on) { InputEnabled = on; }

int InputPoll() {
    std::memset(KeyState, 0, sizeof KeyState);
    if (!InputEnabled) return 1;
    if (!WindowActive) return 0;
    PlatformReadKeyboard(KeyState + 0x200);
    PlatformReadVirtualKeys(KeyState);
    return 0;
}

int ButtonHeld(int player, int button) {
    for (int k = 0; k < 4; ++k) {
        const uint32_t code = KeyBinding(player, k, button);
        if (code && code < 4096 && KeyState[code]) return 1;
    }
    return 0;
}

std::string KeyName(KeyCode) { return "???"; }

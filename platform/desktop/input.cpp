// Desktop input devices: the keyboard from the windows' Qt key events, translated to the
// published keyboard scan-code numbering (so bindings do not depend on the keyboard layout)
// and to virtual-key numbers; up to 32 joysticks through SDL2, taken up and dropped as they
// are plugged in and pulled out.
#include <algorithm>
#include <cstring>

#include <Qt>
#include <SDL.h>

#include "platform/desktop/desktop_input.h"
#include "platform/platform.h"

namespace {

// ---------------------------------------------------------------- keyboard

// A key pressed and released between two polls (a quick tap, or a slow frame) still reads
// as down in the next poll: its release waits until a poll has seen it. The virtual-key read
// ends every poll, so it completes the waiting releases.
struct KeyboardState {
    uint8_t ScanHeld[256];   // 0x80 = down, by scan code
    uint8_t ScanUnseen[256]; // went down since the last poll
    uint8_t ScanLateUp[256]; // released before a poll saw it down
    uint8_t VkOfScan[256];   // virtual key chosen when the scan code went down
    uint8_t DirectVk[256];   // keys known only by their virtual key, 1 = down
    uint8_t DirectUnseen[256];
    uint8_t DirectLateUp[256];
};

KeyboardState Keyboard;

// Window-system key codes are evdev codes + 8. Evdev codes 1-88 are the scan codes
// themselves; the keys that send an escaped (extended) scan code need this table.
struct CodePair {
    int From, To;
};
const CodePair EvdevExtended[] = {
    {89, 0x73},  // Ro
    {92, 0x79},  // Convert
    {93, 0x70},  // Kana
    {94, 0x7B},  // NoConvert
    {96, 0x9C},  // keypad Enter
    {97, 0x9D},  // right Ctrl
    {98, 0xB5},  // keypad Divide
    {99, 0xB7},  // SysRq / Print
    {100, 0xB8}, // right Alt
    {102, 0xC7}, // Home
    {103, 0xC8}, // Up
    {104, 0xC9}, // PageUp
    {105, 0xCB}, // Left
    {106, 0xCD}, // Right
    {107, 0xCF}, // End
    {108, 0xD0}, // Down
    {109, 0xD1}, // PageDown
    {110, 0xD2}, // Insert
    {111, 0xD3}, // Delete
    {113, 0xA0}, // Mute
    {114, 0xAE}, // Volume down
    {115, 0xB0}, // Volume up
    {116, 0xDE}, // Power
    {117, 0x8D}, // keypad Equals
    {119, 0xC5}, // Pause
    {121, 0xB3}, // keypad Comma
    {124, 0x7D}, // Yen
    {125, 0xDB}, // left Win
    {126, 0xDC}, // right Win
    {127, 0xDD}, // Apps
    {142, 0xDF}, // Sleep
    {183, 0x64}, // F13
    {184, 0x65}, // F14
    {185, 0x66}, // F15
};

// Qt keys to scan codes, for events without a native code (the offscreen platform, synthetic
// events): the positions of a US keyboard.
const CodePair QtKeyScan[] = {
    {Qt::Key_Escape, 0x01},      {Qt::Key_1, 0x02},
    {Qt::Key_2, 0x03},           {Qt::Key_3, 0x04},
    {Qt::Key_4, 0x05},           {Qt::Key_5, 0x06},
    {Qt::Key_6, 0x07},           {Qt::Key_7, 0x08},
    {Qt::Key_8, 0x09},           {Qt::Key_9, 0x0A},
    {Qt::Key_0, 0x0B},           {Qt::Key_Minus, 0x0C},
    {Qt::Key_Equal, 0x0D},       {Qt::Key_Backspace, 0x0E},
    {Qt::Key_Tab, 0x0F},         {Qt::Key_Backtab, 0x0F},
    {Qt::Key_Q, 0x10},           {Qt::Key_W, 0x11},
    {Qt::Key_E, 0x12},           {Qt::Key_R, 0x13},
    {Qt::Key_T, 0x14},           {Qt::Key_Y, 0x15},
    {Qt::Key_U, 0x16},           {Qt::Key_I, 0x17},
    {Qt::Key_O, 0x18},           {Qt::Key_P, 0x19},
    {Qt::Key_BracketLeft, 0x1A}, {Qt::Key_BracketRight, 0x1B},
    {Qt::Key_Return, 0x1C},      {Qt::Key_Control, 0x1D},
    {Qt::Key_A, 0x1E},           {Qt::Key_S, 0x1F},
    {Qt::Key_D, 0x20},           {Qt::Key_F, 0x21},
    {Qt::Key_G, 0x22},           {Qt::Key_H, 0x23},
    {Qt::Key_J, 0x24},           {Qt::Key_K, 0x25},
    {Qt::Key_L, 0x26},           {Qt::Key_Semicolon, 0x27},
    {Qt::Key_Apostrophe, 0x28},  {Qt::Key_QuoteLeft, 0x29},
    {Qt::Key_Shift, 0x2A},       {Qt::Key_Backslash, 0x2B},
    {Qt::Key_Z, 0x2C},           {Qt::Key_X, 0x2D},
    {Qt::Key_C, 0x2E},           {Qt::Key_V, 0x2F},
    {Qt::Key_B, 0x30},           {Qt::Key_N, 0x31},
    {Qt::Key_M, 0x32},           {Qt::Key_Comma, 0x33},
    {Qt::Key_Period, 0x34},      {Qt::Key_Slash, 0x35},
    {Qt::Key_Asterisk, 0x37},    {Qt::Key_Alt, 0x38},
    {Qt::Key_Space, 0x39},       {Qt::Key_CapsLock, 0x3A},
    {Qt::Key_F1, 0x3B},          {Qt::Key_F2, 0x3C},
    {Qt::Key_F3, 0x3D},          {Qt::Key_F4, 0x3E},
    {Qt::Key_F5, 0x3F},          {Qt::Key_F6, 0x40},
    {Qt::Key_F7, 0x41},          {Qt::Key_F8, 0x42},
    {Qt::Key_F9, 0x43},          {Qt::Key_F10, 0x44},
    {Qt::Key_NumLock, 0x45},     {Qt::Key_ScrollLock, 0x46},
    {Qt::Key_F11, 0x57},         {Qt::Key_F12, 0x58},
    {Qt::Key_F13, 0x64},         {Qt::Key_F14, 0x65},
    {Qt::Key_F15, 0x66},         {Qt::Key_Enter, 0x9C},
    {Qt::Key_SysReq, 0xB7},      {Qt::Key_Print, 0xB7},
    {Qt::Key_AltGr, 0xB8},       {Qt::Key_Pause, 0xC5},
    {Qt::Key_Home, 0xC7},        {Qt::Key_Up, 0xC8},
    {Qt::Key_PageUp, 0xC9},      {Qt::Key_Left, 0xCB},
    {Qt::Key_Right, 0xCD},       {Qt::Key_End, 0xCF},
    {Qt::Key_Down, 0xD0},        {Qt::Key_PageDown, 0xD1},
    {Qt::Key_Insert, 0xD2},      {Qt::Key_Delete, 0xD3},
    {Qt::Key_Meta, 0xDB},        {Qt::Key_Super_L, 0xDB},
    {Qt::Key_Super_R, 0xDC},     {Qt::Key_Menu, 0xDD},
};

// Scan code to virtual key on a US keyboard (0 = none).
uint8_t ScanToVk[256];
// Scan codes of keys with a left/right virtual key beside the common one.
const CodePair SideVk[] = {{0x2A, 0xA0}, {0x36, 0xA1}, {0x1D, 0xA2},
                           {0x9D, 0xA3}, {0x38, 0xA4}, {0xB8, 0xA5}};

void BuildScanToVk() {
    static bool built = false;
    if (built) return;
    built = true;
    const struct {
        int First;
        const char* Keys;
    } rows[] = {{0x10, "QWERTYUIOP"}, {0x1E, "ASDFGHJKL"}, {0x2C, "ZXCVBNM"}};
    for (const auto& row : rows)
        for (int i = 0; row.Keys[i]; ++i) ScanToVk[row.First + i] = uint8_t(row.Keys[i]);
    for (int d = 1; d <= 9; ++d) ScanToVk[1 + d] = uint8_t('0' + d);
    ScanToVk[0x0B] = '0';
    for (int f = 0; f < 10; ++f) ScanToVk[0x3B + f] = uint8_t(0x70 + f); // F1-F10
    const CodePair rest[] = {
        {0x01, 0x1B}, {0x0C, 0xBD}, {0x0D, 0xBB}, {0x0E, 0x08}, {0x0F, 0x09}, {0x1A, 0xDB}, {0x1B, 0xDD},
        {0x1C, 0x0D}, {0x1D, 0x11}, {0x27, 0xBA}, {0x28, 0xDE}, {0x29, 0xC0}, {0x2A, 0x10}, {0x2B, 0xDC},
        {0x33, 0xBC}, {0x34, 0xBE}, {0x35, 0xBF}, {0x36, 0x10}, {0x37, 0x6A}, {0x38, 0x12}, {0x39, 0x20},
        {0x3A, 0x14}, {0x45, 0x90}, {0x46, 0x91}, {0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69}, {0x4A, 0x6D},
        {0x4B, 0x64}, {0x4C, 0x65}, {0x4D, 0x66}, {0x4E, 0x6B}, {0x4F, 0x61}, {0x50, 0x62}, {0x51, 0x63},
        {0x52, 0x60}, {0x53, 0x6E}, {0x56, 0xE2}, {0x57, 0x7A}, {0x58, 0x7B}, {0x64, 0x7C}, {0x65, 0x7D},
        {0x66, 0x7E}, {0x9C, 0x0D}, {0x9D, 0x11}, {0xB5, 0x6F}, {0xB7, 0x2C}, {0xB8, 0x12}, {0xC5, 0x13},
        {0xC7, 0x24}, {0xC8, 0x26}, {0xC9, 0x21}, {0xCB, 0x25}, {0xCD, 0x27}, {0xCF, 0x23}, {0xD0, 0x28},
        {0xD1, 0x22}, {0xD2, 0x2D}, {0xD3, 0x2E}, {0xDB, 0x5B}, {0xDC, 0x5C}, {0xDD, 0x5D},
    };
    for (const CodePair& p : rest) ScanToVk[p.From] = uint8_t(p.To);
}

int IsKeypad(int scan) {
    return (scan >= 0x47 && scan <= 0x53) || scan == 0x37 || scan == 0x9C || scan == 0xB5;
}

int LetterOrDigit(int qtKey) {
    return (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9);
}

// ---------------------------------------------------------------- joysticks

struct JoystickSlot {
    SDL_Joystick* Device;
    SDL_JoystickID Id;
    SDL_JoystickGUID Guid; // of the last device in this slot, so a replugged pad gets its slot back
    int EverUsed;
};

struct JoystickState {
    int Up = 0; // the SDL joystick subsystem is running
    JoystickSlot Slots[32] = {};
};

JoystickState Joysticks;

int SameGuid(const SDL_JoystickGUID& a, const SDL_JoystickGUID& b) {
    return !std::memcmp(a.data, b.data, sizeof a.data);
}

void DropSlot(JoystickSlot& s) {
    if (s.Device) SDL_JoystickClose(s.Device);
    s.Device = nullptr;
}

// Brings every open joystick's state up to date, drops the ones pulled out and opens the ones
// plugged in since the last call.
void UpdateJoysticks() {
    if (!Joysticks.Up) return;
    SDL_JoystickUpdate();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0) continue;
        bool open = false;
        for (const JoystickSlot& s : Joysticks.Slots) open = open || (s.Device && s.Id == id);
        if (open) continue;
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
        int slot = -1;
        // Preference: the slot this device had before, a slot never used, any free slot.
        for (int j = 0; j < 32 && slot < 0; ++j)
            if (!Joysticks.Slots[j].Device && Joysticks.Slots[j].EverUsed &&
                SameGuid(Joysticks.Slots[j].Guid, guid))
                slot = j;
        for (int j = 0; j < 32 && slot < 0; ++j)
            if (!Joysticks.Slots[j].EverUsed) slot = j;
        for (int j = 0; j < 32 && slot < 0; ++j)
            if (!Joysticks.Slots[j].Device) slot = j;
        if (slot < 0) break; // all 32 slots taken
        SDL_Joystick* device = SDL_JoystickOpen(i);
        if (!device) continue;
        JoystickSlot& s = Joysticks.Slots[slot];
        s.Device = device;
        s.Id = SDL_JoystickInstanceID(device);
        s.Guid = guid;
        s.EverUsed = 1;
    }
}

int ScaleAxis(int v) {
    return std::clamp(v * 1000 / 32767, -1000, 1000);
}

} // namespace

// ---------------------------------------------------------------- key events

int DesktopScanCode(uint32_t nativeScanCode, int qtKey) {
    if (nativeScanCode > 8 && nativeScanCode < 8 + 256) {
        const int evdev = int(nativeScanCode) - 8;
        if (evdev <= 88) return evdev;
        for (const CodePair& p : EvdevExtended)
            if (p.From == evdev) return p.To;
        return 0;
    }
    if (nativeScanCode == 0)
        for (const CodePair& p : QtKeyScan)
            if (p.From == qtKey) return p.To;
    return 0;
}

void DesktopKeyEvent(uint32_t nativeScanCode, int qtKey, int down) {
    BuildScanToVk();
    const int scan = DesktopScanCode(nativeScanCode, qtKey);
    if (!scan) {
        // Unknown position: letters and digits still reach their virtual keys.
        if (!LetterOrDigit(qtKey)) return;
        if (down) {
            Keyboard.DirectVk[qtKey] = 1;
            Keyboard.DirectUnseen[qtKey] = 1;
            Keyboard.DirectLateUp[qtKey] = 0;
        } else if (Keyboard.DirectUnseen[qtKey]) {
            Keyboard.DirectLateUp[qtKey] = 1;
        } else {
            Keyboard.DirectVk[qtKey] = 0;
        }
        return;
    }
    if (down) {
        // Letters and digits take the virtual key of the layout, as the window system names
        // them; every other key the one of its position.
        Keyboard.VkOfScan[scan] = LetterOrDigit(qtKey) && !IsKeypad(scan) ? uint8_t(qtKey) : ScanToVk[scan];
        Keyboard.ScanHeld[scan] = 0x80;
        Keyboard.ScanUnseen[scan] = 1;
        Keyboard.ScanLateUp[scan] = 0;
    } else if (Keyboard.ScanUnseen[scan]) {
        Keyboard.ScanLateUp[scan] = 1;
    } else {
        Keyboard.ScanHeld[scan] = 0;
    }
}

void DesktopReleaseAllKeys() {
    std::memset(&Keyboard, 0, sizeof Keyboard);
}

// ---------------------------------------------------------------- host layer

int PlatformInputOpen() {
    BuildScanToVk();
    DesktopReleaseAllKeys();
    // Joysticks are read whether or not SDL thinks the program has the focus; the shell
    // decides what an inactive window reads.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (!Joysticks.Up && SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
        Joysticks.Up = 1;
        // States are read by polling, so no joystick event piles up in SDL's queue.
        SDL_JoystickEventState(SDL_IGNORE);
        UpdateJoysticks();
    }
    // The keyboard comes from the windows' key events and is always there.
    return 0;
}

void PlatformInputClose() {
    if (Joysticks.Up) {
        for (JoystickSlot& s : Joysticks.Slots) DropSlot(s);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    Joysticks = JoystickState{};
    DesktopReleaseAllKeys();
}

void PlatformInputAcquire(int on) {
    if (!on) DesktopReleaseAllKeys();
}

int PlatformKeyboardAvailable() {
    return 1;
}

void PlatformReadKeyboard(uint8_t scan[256]) {
    std::memcpy(scan, Keyboard.ScanHeld, 256);
}

void PlatformReadVirtualKeys(uint8_t keys[256]) {
    std::memcpy(keys, Keyboard.DirectVk, 256);
    for (int s = 1; s < 256; ++s) {
        if (!Keyboard.ScanHeld[s]) continue;
        if (Keyboard.VkOfScan[s]) keys[Keyboard.VkOfScan[s]] = 1;
        for (const CodePair& p : SideVk)
            if (p.From == s) keys[p.To] = 1;
    }
    // This poll has seen every key down: the releases that waited for it take effect.
    for (int k = 0; k < 256; ++k) {
        if (Keyboard.ScanLateUp[k]) Keyboard.ScanHeld[k] = 0;
        if (Keyboard.DirectLateUp[k]) Keyboard.DirectVk[k] = 0;
    }
    std::memset(Keyboard.ScanUnseen, 0, 256);
    std::memset(Keyboard.ScanLateUp, 0, 256);
    std::memset(Keyboard.DirectUnseen, 0, 256);
    std::memset(Keyboard.DirectLateUp, 0, 256);
}

int PlatformJoystickCount() {
    UpdateJoysticks();
    int count = 0;
    for (int j = 0; j < 32; ++j)
        if (Joysticks.Slots[j].Device) count = j + 1;
    return count;
}

int PlatformReadJoystick(int j, int* x, int* y, uint8_t buttons[32], int* hat) {
    if (!Joysticks.Up || j < 0 || j >= 32 || !Joysticks.Slots[j].Device) return 1;
    JoystickSlot& s = Joysticks.Slots[j];
    if (!SDL_JoystickGetAttached(s.Device)) {
        // Pulled out: released for this poll; the slot waits for the device to come back.
        DropSlot(s);
        return 1;
    }
    *x = SDL_JoystickNumAxes(s.Device) > 0 ? ScaleAxis(SDL_JoystickGetAxis(s.Device, 0)) : 0;
    *y = SDL_JoystickNumAxes(s.Device) > 1 ? ScaleAxis(SDL_JoystickGetAxis(s.Device, 1)) : 0;
    const int count = std::min(SDL_JoystickNumButtons(s.Device), 32);
    for (int b = 0; b < 32; ++b) buttons[b] = b < count ? SDL_JoystickGetButton(s.Device, b) : 0;
    *hat = SDL_JoystickNumHats(s.Device) > 0 ? SDL_JoystickGetHat(s.Device, 0) : 0;
    return 0;
}

// Placeholder until keyboard and joystick input land.
#include <cstring>
#include "platform/platform.h"
int PlatformKeyboardAvailable() { return 0; }
void PlatformReadKeyboard(uint8_t scan[256]) { std::memset(scan, 0, 256); }
void PlatformReadVirtualKeys(uint8_t keys[256]) { std::memset(keys, 0, 256); }
int PlatformJoystickCount() { return 0; }
int PlatformReadJoystick(int, int*, int*, uint8_t*, int*) { return 1; }

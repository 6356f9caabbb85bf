// Keyboard events of the desktop windows, handed to the input layer. The windows call these
// from their key events; the key state they build is what the shell reads at each poll.
#pragma once

#include <cstdint>

// One key press (down = 1) or release (down = 0). nativeScanCode is the window system's key
// code (X11 and Wayland: evdev code + 8), 0 when it sends none; qtKey is the Qt key, used
// when there is no native code and for the virtual-key number of letters and digits.
// Auto-repeated presses may be passed or left out: the state is the same.
void DesktopKeyEvent(uint32_t nativeScanCode, int qtKey, int down);
// Forgets every held key (the window lost the focus and will not see their releases).
void DesktopReleaseAllKeys();
// The scan code (published keyboard numbering, 1..255) of a key event, 0 when unknown.
int DesktopScanCode(uint32_t nativeScanCode, int qtKey);

// The Game Boy's buttons: once a frame (at LY 144) the host is polled and JoypadState formed
// for the four players from their key bindings.
#include "gameboy/gb_internal.h"

namespace {

// JoypadState bits of one player's byte; a 0 bit is a pressed button.
enum : uint8_t {
    PadRight = 0x01,
    PadLeft = 0x02,
    PadUp = 0x04,
    PadDown = 0x08,
    PadA = 0x10,
    PadB = 0x20,
    PadSelect = 0x40,
    PadStart = 0x80
};

// The pressed buttons of one player, 1 = pressed.
uint8_t PlayerButtons(int player, int turboOn) {
    uint8_t bits = 0;
    // Only one direction of each pair is reported: Up wins over Down, Left over Right.
    if (ButtonHeld(player, ButtonUp))
        bits |= PadUp;
    else if (ButtonHeld(player, ButtonDown))
        bits |= PadDown;
    if (ButtonHeld(player, ButtonLeft))
        bits |= PadLeft;
    else if (ButtonHeld(player, ButtonRight))
        bits |= PadRight;
    if (ButtonHeld(player, ButtonA) || (turboOn && ButtonHeld(player, ButtonAutoA))) bits |= PadA;
    if (ButtonHeld(player, ButtonB) || (turboOn && ButtonHeld(player, ButtonAutoB))) bits |= PadB;
    if (ButtonHeld(player, ButtonSelect)) bits |= PadSelect;
    if (ButtonHeld(player, ButtonStart)) bits |= PadStart;
    return bits;
}

} // namespace

void GbReadInput() {
    InputPoll();
    // The turbo buttons press in frames where the two-bit counter has bit 1 set: two frames
    // on, two off.
    GbMachine.TurboCounter = uint8_t((GbMachine.TurboCounter + 1) & 3);
    if (!WindowActive) {
        GbMachine.JoypadState = 0xFFFFFFFF;
        return;
    }
    const int turboOn = GbMachine.TurboCounter & 2;
    uint32_t state = 0;
    for (int p = 0; p < 4; ++p) state |= uint32_t(uint8_t(~PlayerButtons(p, turboOn))) << (8 * p);
    GbMachine.JoypadState = state;
}

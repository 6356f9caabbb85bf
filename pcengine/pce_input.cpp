// The PC Engine joypad port: five pads behind one register, read a nibble at a time, and the
// once-a-frame refresh of the pads from the host's key assignments.
#include <cstdint>

#include "pcengine/pce_internal.h"

namespace {

PceMachineState& M = PceMachine;

// Pad bits of each shell button (Up/Down and Left/Right handled apart: one of each pair).
struct PadButton {
    int Button;
    uint8_t Bit;
    bool Turbo;
};
constexpr PadButton PadButtons[] = {
    {ButtonA, 0x01, false},    {ButtonB, 0x02, false},     {ButtonAutoA, 0x01, true},
    {ButtonAutoB, 0x02, true}, {ButtonStart, 0x08, false}, {ButtonSelect, 0x04, false},
};

} // namespace

void PcePollPads() {
    InputPoll();
    for (uint8_t& pad : M.PadState) pad = 0;
    if (!WindowActive) return;
    M.TurboCounter = (M.TurboCounter + 1) & 3;
    const bool turboOn = M.TurboCounter & 2; // two frames on, two off
    for (int player = 0; player < 4; ++player) {
        uint8_t bits = 0;
        if (ButtonHeld(player, ButtonUp))
            bits |= 0x10;
        else if (ButtonHeld(player, ButtonDown))
            bits |= 0x40;
        if (ButtonHeld(player, ButtonLeft))
            bits |= 0x80;
        else if (ButtonHeld(player, ButtonRight))
            bits |= 0x20;
        for (const PadButton& b : PadButtons)
            if ((!b.Turbo || turboOn) && ButtonHeld(player, b.Button)) bits |= b.Bit;
        M.PadState[player] = bits; // pad 4 has no player and stays released
    }
}

uint8_t PceReadPad() {
    const uint8_t v = uint8_t(~M.PadState[M.PadIndex]);
    if (M.PadLatch & 1) return v >> 4; // directions
    M.PadIndex = uint8_t((M.PadIndex + 1) % 5);
    return v & 0x0F; // buttons; the next read goes to the next pad
}

void PceWritePad(uint8_t value) {
    M.PadLatch = value;
    if (value & 2) M.PadIndex = 0; // CLR restarts at pad 0
}

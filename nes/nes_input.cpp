// The two NES pads as the game sees them through 4016 and 4017: the once-a-frame poll of the
// host's buttons (with auto-fire), the serial shift, and the VS System coin keys.
#include "nes/nes_internal.h"

NesPadState NesPads;

void NesPadsReset() {
    NesPads.Pad1Bits = NesPads.Pad2Bits = 0;
    NesPads.Pad1Index = NesPads.Pad2Index = 0;
    NesPads.StrobeValue = 0;
}

namespace {

uint8_t PadByte(int player, bool turboOn) {
    uint8_t bits = 0;
    // Only one of each opposite pair is reported: Up wins over Down, Left over Right.
    if (ButtonHeld(player, ButtonUp))
        bits |= 0x10;
    else if (ButtonHeld(player, ButtonDown))
        bits |= 0x20;
    if (ButtonHeld(player, ButtonLeft))
        bits |= 0x40;
    else if (ButtonHeld(player, ButtonRight))
        bits |= 0x80;
    if (ButtonHeld(player, ButtonA) || (turboOn && ButtonHeld(player, ButtonAutoA))) bits |= 0x01;
    if (ButtonHeld(player, ButtonB) || (turboOn && ButtonHeld(player, ButtonAutoB))) bits |= 0x02;
    if (ButtonHeld(player, ButtonStart)) bits |= 0x08;
    if (ButtonHeld(player, ButtonSelect)) bits |= 0x04;
    return bits;
}

} // namespace

uint16_t NesPollPads() {
    InputPoll();
    NesPads.VsCoinBits = 0;
    if (!WindowActive) return 0;
    // Auto-fire: two polls on, two off.
    NesPads.TurboCounter = uint8_t((NesPads.TurboCounter + 1) & 3);
    const bool turboOn = NesPads.TurboCounter & 2;
    if (NesMachine.VsSystem) {
        // The coin slots and the service button, on the keyboard's 1, 2 and 3.
        if (KeyState[0x31]) NesPads.VsCoinBits |= 0x20;
        if (KeyState[0x32]) NesPads.VsCoinBits |= 0x40;
        if (KeyState[0x33]) NesPads.VsCoinBits |= 0x04;
    }
    return uint16_t(PadByte(0, turboOn) | (PadByte(1, turboOn) << 8));
}

void NesPadPoll() {
    NesPads.NesPadWord = NesPollPads();
    NesPads.Pad1Bits = uint8_t(NesPads.NesPadWord);
    NesPads.Pad2Bits = uint8_t(NesPads.NesPadWord >> 8);
}

void NesPadWrite4016(uint8_t value) {
    // Only the falling edge of bit 0 restarts the shift: 1 then 1 again changes nothing.
    if ((NesPads.StrobeValue & 1) && !(value & 1)) NesPads.Pad1Index = NesPads.Pad2Index = 0;
    NesPads.StrobeValue = value;
    if (NesMachine.MapperNumber == 99) NesMachine.MapperWrite(0x4016, value);
}

uint8_t NesPadPeek(int port) {
    const uint8_t bits = port ? NesPads.Pad2Bits : NesPads.Pad1Bits;
    const uint8_t index = port ? NesPads.Pad2Index : NesPads.Pad1Index;
    uint8_t result = uint8_t(0x40 | (port ? 0 : NesPads.VsCoinBits));
    if (index <= 7) result |= (bits >> index) & 1;
    return result;
}

uint8_t NesPadRead(int port) {
    const uint8_t result = NesPadPeek(port);
    uint8_t& index = port ? NesPads.Pad2Index : NesPads.Pad1Index;
    if (index <= 7) ++index;
    return result;
}

// Placeholder until the pads land.
#include "gameboy/gb.h"
void GbReadInput() { GbMachine.JoypadState = 0xFFFFFFFF; }

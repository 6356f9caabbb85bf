// Placeholder until the Super Game Boy functions land.
#include "gameboy/gb.h"
GbSgbState GbSgb;
void SgbP1Write(uint8_t, uint8_t) {}
void SgbFrameTick() {}
void SgbDrawBorder() {}

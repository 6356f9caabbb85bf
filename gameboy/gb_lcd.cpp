// Placeholder until the renderers land.
#include "gameboy/gb.h"
void GbRenderLine(int, int) {}

// Placeholder until the sound unit lands.
#include <cstring>
#include "gameboy/gb.h"
void GbSoundReset() {}
void GbSoundWrite(int, uint8_t) {}
void GbSoundFrame() {}
void GbMixSound(int32_t* buffer, int count) { std::memset(buffer, 0, sizeof(int32_t) * size_t(count)); }

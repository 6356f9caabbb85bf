// Placeholder until the SDL2 sound stream lands.
#include "platform/platform.h"
int PlatformAudioOpen(uint8_t*, int) { return 1; }
void PlatformAudioClose() {}
int PlatformAudioPlayCursor() { return 0; }
void PlatformAudioLock() {}
void PlatformAudioUnlock() {}

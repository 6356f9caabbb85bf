// Placeholder until save states land: saving and loading refuse, every slot reads as empty.
#include <cstdio>

#include "gameboy/gb.h"

int GbSaveState(int) { return 1; }
int GbLoadState(int) { return 1; }
void GbSlotLabels() {
    for (int n = 0; n < 10; ++n) std::snprintf(SlotLabels[n], sizeof SlotLabels[n], "Slot &%d\tEmpty", n);
}

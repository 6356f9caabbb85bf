// The Game Boy, Super Game Boy and Game Boy Color machine as the table of machines sees it.
// Everything else of the machine is in gameboy/gb_internal.h.
#pragma once

#include "shell/machine.h"

extern const MachineRecord GbMachineRecord;

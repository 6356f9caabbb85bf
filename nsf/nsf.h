// The NSF music player as the shell sees it: its record for the table of machines.
#pragma once

#include "shell/machine.h"

extern const MachineRecord NsfMachineRecord;

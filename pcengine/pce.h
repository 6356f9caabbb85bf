// The PC Engine as the shell sees it: its machine record.
#pragma once

#include "shell/machine.h"

extern const MachineRecord PceMachineRecord;

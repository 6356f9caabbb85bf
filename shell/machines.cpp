// The table of machines: the one place in the shell, the programs and the host layer that names
// a machine. Adding a machine is its folder and one line here, in SystemType order.
#include <cstddef>

#include "gameboy/gameboy.h"
#include "nes/nes.h"
#include "nsf/nsf.h"
#include "pcengine/pce.h"
#include "shell/machine.h"

const MachineRecord* const MachineTable[] = {
    &NesMachineRecord,
    &GbMachineRecord,
    &PceMachineRecord,
    &NsfMachineRecord,
};
const int MachineCount = int(sizeof MachineTable / sizeof MachineTable[0]);

const MachineRecord* MachineForType(uint8_t systemType) {
    for (int i = 0; i < MachineCount; ++i)
        if (MachineTable[i]->SystemType == systemType) return MachineTable[i];
    return nullptr;
}

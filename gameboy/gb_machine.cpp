// Placeholder until the machine lands.
#include <cstdio>
#include "gameboy/gb.h"
GbMachineState GbMachine;
GbCpuState GbCpu;
int GbLoadRom(const char* path) { std::fprintf(stderr, "jyn: %s: the Game Boy machine is not built yet\n", path); return 0; }
void GbUnloadRom() {}
void GbRunFrame() {}
uint8_t GbReadByte(uint16_t a) { return GbMachine.FlatMemory[a]; }
void GbWriteByte(uint16_t, uint8_t) {}
void GbWriteIo(uint16_t, uint8_t) {}
int GbLineStep() { return 456; }
void GbDispatchInterrupt() {}
void GbReset(int) {}
void GbRebuildPages() {}
uint16_t GbCpuRun() { return 0; }
void GbCpuReset(uint8_t) {}
uint8_t GbFlagsToArchitectural(uint8_t f) { return f; }
uint8_t GbFlagsFromArchitectural(uint8_t f) { return f; }
void GbClockTick() {}

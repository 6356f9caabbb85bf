// The body of every fuzz target, shared by the libFuzzer programs (fuzz_<name>) and by the test
// that replays the kept inputs of fuzz/corpus and fuzz/regressions in the normal test builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzutil.h"

int FuzzSettingsBody(const uint8_t* data, size_t size); // jyn.ini
int FuzzGbImageBody(const uint8_t* data, size_t size);  // image files, headers that lie included
int FuzzGbRunBody(const uint8_t* data, size_t size);    // a program run with changing input
int FuzzGbSavBody(const uint8_t* data, size_t size);    // ".sav" of battery cartridges
int FuzzGbClkBody(const uint8_t* data, size_t size);    // ".clk" of clock cartridges
int FuzzGbStateBody(const uint8_t* data, size_t size);  // save-state files
// fuzzmachines.cpp: the NES, the NSF player and the PC Engine.
int FuzzNesImageBody(const uint8_t* data, size_t size); // cartridge images, headers that lie included
int FuzzNesRunBody(const uint8_t* data, size_t size);   // a program on a chosen board with changing input
int FuzzNesSavBody(const uint8_t* data, size_t size);   // ".sav" and ".nmc" battery files
int FuzzNesDiskBody(const uint8_t* data, size_t size);  // disk images of both containers, a stand-in BIOS
int FuzzNsfBody(const uint8_t* data, size_t size);      // NSF files and their routines
int FuzzPceImageBody(const uint8_t* data, size_t size); // HuCard images
int FuzzPceRunBody(const uint8_t* data, size_t size);   // a program run with backup RAM and input

struct FuzzTarget {
    const char* Name; // the program's name, also the folder of its corpus and regressions
    int (*Body)(const uint8_t* data, size_t size);
};
extern const FuzzTarget FuzzTargets[];
extern const int FuzzTargetCount;

// The cartridges the state target loads before a fuzzed state (the state's cartridge-type
// byte, which the loader skips, picks one), with the mode each runs in.
struct FuzzStateCart {
    const char* Name;
    FuzzCart Cart;
    uint8_t Mode;
};
extern const FuzzStateCart FuzzStateCarts[];
extern const int FuzzStateCartCount;
// Offset of the cartridge-type byte in a state file.
constexpr size_t FuzzStateTypeOffset = 37;
// Loads the cartridge for a state: the entry whose type matches `type`, else type modulo count.
bool FuzzLoadStateCart(uint8_t type);

// The cartridges the ".sav" and ".clk" targets choose from with their first byte.
extern const FuzzCart FuzzSavCarts[];
extern const int FuzzSavCartCount;
extern const FuzzCart FuzzClkCarts[];
extern const int FuzzClkCartCount;

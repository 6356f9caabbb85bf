// ".clk" clock files of MBC3 and HuC3 cartridges: any text loads to a valid clock, and the file
// written at unload reads back.
#include "fuzz/fuzzbodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzGbClkBody(data, size);
}

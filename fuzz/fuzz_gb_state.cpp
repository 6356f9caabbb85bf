// Save states: any file loads or is refused, the machine then runs, and saving it again gives
// a state that reloads to the same bytes.
#include "fuzz/fuzzbodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzGbStateBody(data, size);
}

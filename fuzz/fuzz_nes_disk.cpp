// A disk image in either container, run by a fuzzed stand-in BIOS.
#include "fuzz/fuzzbodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzNesDiskBody(data, size);
}

// A fuzzed HuCard program run for a few frames with fuzzed input and backup RAM.
#include "fuzz/fuzzbodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPceRunBody(data, size);
}

// A fuzzed program on a chosen board, run for a few frames with fuzzed input.
#include "fuzz/fuzzbodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzNesRunBody(data, size);
}

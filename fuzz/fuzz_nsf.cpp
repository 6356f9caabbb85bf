// An NSF file, or a few bytes describing one, played for a few frames.
#include "fuzz/fuzzbodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzNsfBody(data, size);
}

// The battery file of a board with battery memory.
#include "fuzz/fuzzbodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzNesSavBody(data, size);
}

// A HuCard image, or a few bytes describing one.
#include "fuzz/fuzzbodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPceImageBody(data, size);
}

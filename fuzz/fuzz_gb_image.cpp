// Game Boy images, headers that lie included: loading either succeeds or refuses cleanly.
#include "fuzz/fuzzbodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzGbImageBody(data, size);
}

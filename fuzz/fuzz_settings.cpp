// jyn.ini: any text reads, the values stay in range, and the file written back reads the same.
#include "fuzz/fuzzbodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzSettingsBody(data, size);
}

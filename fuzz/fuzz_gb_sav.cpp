// ".sav" battery files: any bytes load, and an unchanged memory is written back as read.
#include "fuzz/fuzzbodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzGbSavBody(data, size);
}

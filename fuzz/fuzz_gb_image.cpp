// Game Boy images, headers that lie included: loading either succeeds or refuses cleanly.
#include <cstdint>

#include "fuzzutil.h"
#include "gameboy/gb.h"
#include "shell/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    const std::string path = FuzzWriteFile("image.gb", data, size);
    std::snprintf(ImagePath, sizeof ImagePath, "%s", path.c_str());
    if (OpenImage()) CloseImage();
    return 0;
}

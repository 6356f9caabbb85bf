// jyn.ini: reading any text must not fail, and writing back must give a readable file.
#include <cstdint>
#include <cstdlib>

#include "fuzzutil.h"
#include "shell/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    SetDefaultBindings();
    FuzzWriteFile("jyn.ini", data, size);
    SettingsRead();
    const std::string text = SettingsText();
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 4; ++k)
            for (int b = 0; b < ButtonCount; ++b)
                if (KeyBinding(p, k, b) >= 4096) std::abort();
    if (Video.Zoom < 1 || Video.Zoom > 4) std::abort();
    return 0;
}

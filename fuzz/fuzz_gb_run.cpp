// A fuzzed program run for a few frames with fuzzed input. The first bytes choose the
// cartridge header and the pad; the rest is the program at 0x100 onwards.
#include <cstdint>
#include <vector>

#include "fuzzutil.h"
#include "gameboy/gb.h"
#include "platform/headless/headless.h"
#include "shell/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    if (size < 4) return 0;
    static const uint8_t types[] = {0x00, 0x01, 0x03, 0x06, 0x0F, 0x10, 0x13, 0x1B, 0x1E, 0xFC, 0xFD, 0xFE, 0xFF, 0x0D};
    const uint8_t type = types[data[0] % sizeof types];
    const uint8_t romSize = data[1] % 3;
    const uint8_t ramSize = type == 0x06 || type == 0x00 ? 0 : uint8_t(data[1] >> 4) % 5;
    const uint8_t mode = data[2];
    const uint8_t pad = data[3];
    data += 4, size -= 4;
    std::vector<uint8_t> rom(size_t(0x8000) << romSize, 0);
    for (size_t i = 0; i < size && 0x100 + i < rom.size(); ++i) rom[0x100 + i] = data[i];
    rom[0x143] = mode & 0x80;
    rom[0x146] = (mode & 1) ? 3 : 0;
    rom[0x147] = type;
    rom[0x148] = romSize;
    rom[0x149] = ramSize;
    static const uint8_t modes[] = {0, 1, 2, 0x81, 3, 0x40};
    ModeSetting = modes[(mode >> 1) % 6];
    const std::string path = FuzzWriteFile("run.gb", rom.data(), rom.size());
    std::snprintf(ImagePath, sizeof ImagePath, "%s", path.c_str());
    if (!OpenImage()) return 0;
    const uint32_t keys[8] = {0x2C8, 0x2D0, 0x2CB, 0x2CD, 0x22D, 0x22C, 0x210, 0x211};
    for (int f = 0; f < 4; ++f) {
        for (int k = 0; k < 8; ++k) HeadlessHost.Held[keys[k]] = (pad >> ((k + f) & 7)) & 1;
        Shell.DrawThisFrame = f & 1;
        RunOneFrame();
    }
    CloseImage();
    return 0;
}

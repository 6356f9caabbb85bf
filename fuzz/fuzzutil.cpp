#include "fuzzutil.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "platform/headless/headless.h"
#include "shell/shell.h"

const std::string& FuzzSetUp() {
    static std::string dir;
    if (!dir.empty()) return dir;
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    dir = (base / ("jyn-fuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    WorkPictureAllocate();
    SetDefaultBindings();
    SettingsSetPaths(dir);
    VideoSetUp();
    SoundSetUp();
    InputAcquire(1);
    std::atexit([] { std::filesystem::remove_all(dir); });
    return dir;
}

std::string FuzzWriteFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = FuzzSetUp() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

std::string FuzzMakeImage(uint8_t type, uint8_t romSize, uint8_t ramSize) {
    const size_t banks = size_t(2) << (romSize & 0x0F);
    std::vector<uint8_t> rom(banks * 0x4000, 0);
    rom[0x100] = 0x00;                          // nop
    rom[0x101] = 0xC3, rom[0x102] = 0x50, rom[0x103] = 0x01; // jp 0x150
    rom[0x150] = 0x18, rom[0x151] = 0xFE;       // jr -2
    rom[0x147] = type;
    rom[0x148] = romSize;
    rom[0x149] = ramSize;
    char name[32];
    std::snprintf(name, sizeof name, "base-%02x-%02x-%02x.gb", type, romSize, ramSize);
    return FuzzWriteFile(name, rom.data(), rom.size());
}

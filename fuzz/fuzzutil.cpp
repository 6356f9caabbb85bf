#include "fuzzutil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <unistd.h>

#include "platform/headless/headless.h"
#include "shell/shell.h"

namespace {

void AbortReport(const char* what) {
    std::fprintf(stderr, "fuzz: invariant broken: %s\n", what);
    std::abort();
}

} // namespace

void (*FuzzReport)(const char* what) = AbortReport;

const uint8_t FuzzLogo[48] = {0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
                              0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
                              0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
                              0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};

const std::string& FuzzSetUp() {
    static std::string dir;
    if (!dir.empty()) return dir;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    dir = (base / ("jyn-fuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    WorkPictureAllocate();
    SetDefaultBindings();
    SettingsSetPaths(dir);
    VideoSetUp();
    SoundSetUp();
    InputAcquire(1);
    std::atexit([] {
        std::error_code e;
        std::filesystem::remove_all(dir, e);
    });
    return dir;
}

std::string FuzzWriteFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = FuzzSetUp() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

std::vector<uint8_t> FuzzReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void FuzzClearSaves() {
    std::error_code ec;
    std::filesystem::remove_all(FuzzSetUp() + "/gbsave", ec);
    std::filesystem::remove(FuzzSetUp() + "/jyn.ini", ec);
    // The host's log of calls would otherwise grow with every input.
    HeadlessHost.Events.clear();
}

std::vector<uint8_t> FuzzImageBytes(const FuzzCart& cart, const std::vector<uint8_t>& program) {
    const size_t banks = size_t(2) << (cart.RomSize & 0x0F);
    std::vector<uint8_t> rom(banks * 0x4000, 0);
    rom[0x100] = 0x00;                                       // nop
    rom[0x101] = 0xC3, rom[0x102] = 0x50, rom[0x103] = 0x01; // jp 0x150
    std::copy(FuzzLogo, FuzzLogo + 48, rom.begin() + 0x104);
    const char title[] = "JYNFUZZ";
    std::copy(title, title + 7, rom.begin() + 0x134);
    rom[0x143] = cart.Color;
    rom[0x146] = cart.Sgb;
    rom[0x147] = cart.Type;
    rom[0x148] = cart.RomSize;
    rom[0x149] = cart.RamSize;
    uint8_t check = 0;
    for (int a = 0x134; a <= 0x14C; ++a) check = uint8_t(check - rom[size_t(a)] - 1);
    rom[0x14D] = check;
    if (program.empty()) {
        rom[0x150] = 0x18, rom[0x151] = 0xFE; // jr -2
    } else {
        for (size_t i = 0; i < program.size() && 0x150 + i < 0x4000; ++i) rom[0x150 + i] = program[i];
    }
    // Every bank a copy of bank 0, so a controller that starts in another bank (MMM01's menu)
    // runs the same program.
    for (size_t b = 1; b < banks; ++b)
        std::copy(rom.begin(), rom.begin() + 0x4000, rom.begin() + long(b * 0x4000));
    return rom;
}

std::string FuzzImageFile(const std::string& name, const FuzzCart& cart,
                          const std::vector<uint8_t>& program) {
    static std::map<std::string, std::string> written;
    auto it = written.find(name);
    if (it != written.end()) return it->second;
    const std::vector<uint8_t> rom = FuzzImageBytes(cart, program);
    return written[name] = FuzzWriteFile(name, rom.data(), rom.size());
}

std::vector<uint8_t> FuzzBusyProgram() {
    return {
        0x3E, 0x0A, 0xEA, 0x00, 0x00, // ld a,$0A; ld ($0000),a   cartridge RAM (and clock) on
        0x3E, 0x80, 0xE0, 0x26,       // ld a,$80; ldh (NR52),a   sound on
        0x3E, 0x77, 0xE0, 0x24,       // NR50
        0x3E, 0xFF, 0xE0, 0x25,       // NR51
        0x3E, 0x80, 0xE0, 0x11,       // NR11: duty
        0x3E, 0xF3, 0xE0, 0x12,       // NR12: envelope
        0x3E, 0x87, 0xE0, 0x14,       // NR14: trigger
        0x3E, 0x91, 0xE0, 0x40,       // LCDC on
        0x3E, 0xE4, 0xE0, 0x47,       // BGP
        0x3C,                         // loop: inc a
        0xE0, 0x42,                   // ldh (SCY),a
        0xEA, 0x00, 0xC0,             // ld ($C000),a
        0xEA, 0x00, 0xA0,             // ld ($A000),a
        0xEA, 0x00, 0x98,             // ld ($9800),a
        0x18, 0xF2,                   // jr loop
    };
}

bool FuzzOpen(const std::string& path) {
    CloseImage();
    std::snprintf(ImagePath, sizeof ImagePath, "%s", path.c_str());
    return OpenImage() != 0;
}

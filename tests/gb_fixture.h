// Small Game Boy images built in memory for the machine, CPU and cartridge tests: a valid
// header, a bank marker in every bank, and a program placed at 0x150.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gameboy/gb_internal.h"
#include "testutil.h"

namespace gbtest {

inline const uint8_t Logo[48] = {0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
                                 0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
                                 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
                                 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};

// Offset inside each 16 KB bank of its two-byte bank number (low, high).
constexpr size_t MarkerOffset = 0x3FF0;

struct ImageSpec {
    int Banks = 2;
    uint8_t Type = 0x00;
    int SizeByte = -1; // -1: the code matching Banks
    uint8_t RamByte = 0;
    uint8_t CgbFlag = 0x00;
    uint8_t SgbFlag = 0x00;
    std::vector<uint8_t> Program; // placed at 0x150; 0x100 jumps there
};

inline uint8_t SizeCodeFor(int banks) {
    uint8_t code = 0;
    while ((2 << code) < banks) ++code;
    return code;
}

inline void WriteHeader(uint8_t* bank, uint8_t type, uint8_t sizeByte, uint8_t ramByte, uint8_t cgb,
                        uint8_t sgb) {
    bank[0x100] = 0x00;
    bank[0x101] = 0xC3; // JP 0x0150
    bank[0x102] = 0x50;
    bank[0x103] = 0x01;
    std::memcpy(bank + 0x104, Logo, sizeof Logo);
    bank[0x143] = cgb;
    bank[0x146] = sgb;
    bank[0x147] = type;
    bank[0x148] = sizeByte;
    bank[0x149] = ramByte;
}

inline std::vector<uint8_t> MakeImage(const ImageSpec& s) {
    std::vector<uint8_t> image(size_t(s.Banks) * 0x4000, 0);
    for (int b = 0; b < s.Banks; ++b) {
        image[size_t(b) * 0x4000 + MarkerOffset] = uint8_t(b);
        image[size_t(b) * 0x4000 + MarkerOffset + 1] = uint8_t(b >> 8);
    }
    WriteHeader(image.data(), s.Type, uint8_t(s.SizeByte >= 0 ? s.SizeByte : SizeCodeFor(s.Banks)), s.RamByte,
                s.CgbFlag, s.SgbFlag);
    if (s.Program.empty()) {
        image[0x150] = 0x18; // JR -2
        image[0x151] = 0xFE;
    } else {
        std::memcpy(image.data() + 0x150, s.Program.data(), s.Program.size());
    }
    return image;
}

// The bank a 16 KB window shows, read through the CPU's view (window 0 = 0000, 1 = 4000).
inline int BankAt(int window) {
    const uint16_t a = uint16_t(window * 0x4000 + MarkerOffset);
    return GbReadByte(a) | GbReadByte(uint16_t(a + 1)) << 8;
}

// Writes the image into a fresh folder and loads it with saves kept in that folder.
struct LoadedImage {
    std::string Dir;
    std::string Path;
    int Ok = 0;
};

inline LoadedImage LoadImage(const std::vector<uint8_t>& image, const std::string& tag, uint8_t mode = 0,
                             const std::string& name = "game.gb") {
    LoadedImage l;
    l.Dir = MakeTempDir(tag);
    l.Path = l.Dir + "/" + name;
    WriteBytes(l.Path, image);
    if (!WorkPicture) WorkPictureAllocate();
    Settings.GbBatteryDir = l.Dir + "/saves";
    ModeSetting = mode;
    Shell.DrawThisFrame = 0;
    l.Ok = GbLoadRom(l.Path.c_str());
    return l;
}

} // namespace gbtest

// Cartridge images: the 16-byte header (iNES, with the "DiskDude" rule, and NES 2.0), the
// trainer, program and pattern ROM, and the battery file that keeps 6000-7FFF (or a board's own
// battery memory) from one run to the next.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "nes/nes_internal.h"

namespace {

struct NesCartFiles {
    int BatteryMode; // 0 none, 1 ".sav" (6000-7FFF), 2 ".nmc" (the board's own memory)
    std::string BatteryPath;
    bool BatteryWritable; // false when an existing file could not be read
};
NesCartFiles CartFiles;

// The whole file, or false with *why filled.
bool ReadWholeFile(const char* path, std::string* data, std::string* why) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        *why = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data->append(chunk, n);
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) *why = "read error";
    return !failed;
}

uint8_t* CopyOut(const std::string& data, size_t offset, size_t size) {
    uint8_t* p = new (std::nothrow) uint8_t[size];
    if (p) std::memcpy(p, data.data() + offset, size);
    return p;
}

} // namespace

int NesLoadCartridge(const char* path, std::string* why) {
    NesMachineState& m = NesMachine;
    NesFreeCartridge();
    std::string file;
    if (!ReadWholeFile(path, &file, why)) return -1;
    const auto* h = reinterpret_cast<const uint8_t*>(file.data());
    if (file.size() < 16) {
        *why = "the file is shorter than the 16-byte image header";
        return -1;
    }
    if (std::memcmp(h, "NES\x1A", 4) != 0) {
        *why = "not an NES image (the header does not start with \"NES\" and 0x1A)";
        return -1;
    }

    uint32_t prgBanks = h[4], chrBanks = h[5];
    int mapper;
    bool vs;
    if ((h[7] & 0x0C) == 0x08) {
        // NES 2.0: byte 8 carries the mapper number's upper bits, byte 9 the sizes' upper bits.
        if ((h[9] & 0x0F) == 0x0F || (h[9] & 0xF0) == 0xF0) {
            *why = "NES 2.0 sizes in exponent form are not supported";
            return -1;
        }
        prgBanks |= uint32_t(h[9] & 0x0F) << 8;
        chrBanks |= uint32_t(h[9] >> 4) << 8;
        mapper = (h[6] >> 4) | (h[7] & 0xF0) | ((h[8] & 0x0F) << 8);
        vs = (h[7] & 3) == 1;
    } else if (std::memcmp(h + 7, "DiskDude", 8) == 0) {
        // An old tool signed bytes 7-14: byte 7 is no header byte then.
        mapper = h[6] >> 4;
        vs = false;
    } else {
        mapper = (h[6] >> 4) | (h[7] & 0xF0);
        vs = h[7] & 1;
    }
    if (prgBanks == 0) {
        *why = "the header gives 0 program banks";
        return -1;
    }
    const bool trainer = h[6] & 4;
    const size_t prgSize = size_t(prgBanks) * 0x4000, chrSize = size_t(chrBanks) * 0x2000;
    const size_t needed = 16 + (trainer ? 512 : 0) + prgSize + chrSize;
    if (file.size() < needed) {
        char text[160];
        std::snprintf(text, sizeof text, "the file is shorter than its header says (%zu bytes of %zu)",
                      file.size(), needed);
        *why = text;
        return -1;
    }

    size_t offset = 16;
    if (trainer) {
        std::memcpy(m.CpuMemoryImage + 0x7000, h + offset, 512);
        offset += 512;
    }
    m.PrgRom = CopyOut(file, offset, prgSize);
    m.ChrRom = chrSize ? CopyOut(file, offset + prgSize, chrSize) : nullptr;
    if (!m.PrgRom || (chrSize && !m.ChrRom)) {
        NesFreeCartridge();
        *why = "out of memory";
        return -1;
    }
    m.PrgRomSize = uint32_t(prgSize);
    m.ChrRomSize = uint32_t(chrSize);
    m.MapperNumber = mapper;
    m.MirroringHorizontal = !(h[6] & 1);
    m.FourScreen = (h[6] & 8) ? 1 : 0;
    m.VsSystem = (vs || mapper == 99) ? 1 : 0;
    m.IsDiskSystem = 0;

    CartFiles.BatteryMode = (h[6] & 2) ? 1 : mapper == 19 ? 2 : 0;
    CartFiles.BatteryWritable = true;
    CartFiles.BatteryPath.clear();
    if (CartFiles.BatteryMode) {
        const std::string base =
            Settings.NesSaveDir.empty() ? std::string(path) : BuildSavePath(path, Settings.NesSaveDir);
        CartFiles.BatteryPath = ReplaceExtension(base, CartFiles.BatteryMode == 1 ? ".sav" : ".nmc");
    }
    return 0;
}

const std::string& NesBatteryPath() {
    return CartFiles.BatteryPath;
}

namespace {

// Where the battery memory lives and how big it is (none: size 0).
uint8_t* BatteryBytes(size_t* size) {
    if (CartFiles.BatteryMode == 1) {
        *size = 0x2000;
        return NesMachine.CpuMemoryImage + 0x6000;
    }
    if (CartFiles.BatteryMode == 2 && NesBoardBattery) {
        *size = NesBoardBatterySize;
        return NesBoardBattery;
    }
    *size = 0;
    return nullptr;
}

} // namespace

void NesLoadBattery() {
    size_t size;
    uint8_t* bytes = BatteryBytes(&size);
    if (!bytes || !size) return;
    std::FILE* f = std::fopen(CartFiles.BatteryPath.c_str(), "rb");
    if (!f) {
        // A missing file is no error; one that exists but cannot be read is kept as it is.
        if (errno != ENOENT && errno != ENOTDIR) {
            ReportProblem("cannot read %s: %s; it will not be overwritten", CartFiles.BatteryPath.c_str(),
                          std::strerror(errno));
            CartFiles.BatteryWritable = false;
        }
        return;
    }
    if (std::fread(bytes, 1, size, f) < size && std::ferror(f)) {
        ReportProblem("cannot read %s; it will not be overwritten", CartFiles.BatteryPath.c_str());
        CartFiles.BatteryWritable = false;
    }
    std::fclose(f);
}

void NesSaveBattery() {
    size_t size;
    const uint8_t* bytes = BatteryBytes(&size);
    if (!bytes || !size || !CartFiles.BatteryWritable || CartFiles.BatteryPath.empty()) return;
    WriteSaveFile(CartFiles.BatteryPath, bytes, size);
}

void NesFreeCartridge() {
    NesMachineState& m = NesMachine;
    delete[] m.PrgRom;
    delete[] m.ChrRom;
    m.PrgRom = m.ChrRom = nullptr;
    m.PrgRomSize = m.ChrRomSize = 0;
    CartFiles.BatteryMode = 0;
    CartFiles.BatteryPath.clear();
    CartFiles.BatteryWritable = true;
}

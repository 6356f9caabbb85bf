// The disk system: the BIOS file, the fds and fam containers, the drive registers 4020-4033
// with the block model of a side, the timer and byte-transfer interrupts, side changes and eject,
// and writing changed sides back into the image at unload.
//
// A side is the disk's blocks back to back (no gaps, no checksums). The drive does not time the
// disk's rotation: a read of 4031 or a write of 4024 moves one byte, and the block model below
// tells where the current block ends (disk info 56 bytes, file count 2, file header 16, file data
// its size + 1), so the two checksum bytes the BIOS reads after a block see the block's last byte.
#include "nes/nes_disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "apu/apu.h"
#include "nes/nes_internal.h"

NesDiskState NesDisk;

namespace {

constexpr size_t BiosSize = 0x2000;
constexpr size_t FamProbe[2] = {61824, 61849}; // data offsets; "NINTENDO" sits 2 bytes in
constexpr long MaxImageBytes = 32L << 20;      // far above 255 sides
// Beyond the side nothing is read or written; the end is held here so no block can overflow it.
constexpr int32_t FarBlockEnd = 0x100000;

// Status bits of 4030 and control bits of 4025.
enum : uint8_t { StatusTransfer = 0x01, StatusEndOfHead = 0x40, StatusReady = 0x80 };
enum : uint8_t {
    ControlTransferReset = 0x02,
    ControlRead = 0x04,
    ControlHorizontal = 0x08,
    ControlBlockStart = 0x40,
    ControlIrq = 0x80
};

// A whole file of at most limit bytes, or false with *why filled.
bool ReadFileBounded(const std::string& path, long limit, std::vector<uint8_t>* data, std::string* why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    uint8_t chunk[65536];
    size_t n;
    bool tooLarge = false;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (long(data->size() + n) > limit) {
            tooLarge = true;
            break;
        }
        data->insert(data->end(), chunk, chunk + n);
    }
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (tooLarge) *why = "larger than " + std::to_string(limit) + " bytes";
    if (failed) *why = "read error";
    return !tooLarge && !failed;
}

bool HasSideSignature(const uint8_t* side) {
    return side[0] == 0x01 && std::memcmp(side + 1, "*NINTENDO-HVC*", 14) == 0;
}

// Finds the sides in the container: 0, or -1 with *why filled.
int FindSides(const std::vector<uint8_t>& file, int containerFlag, std::string* why) {
    NesDiskState& d = NesDisk;
    const size_t size = file.size();
    if (containerFlag == 0) {
        d.DiskFormat = 1;
        if (size >= 16 && std::memcmp(file.data(), "FDS\x1A", 4) == 0) {
            d.SideOffset = 16;
            d.DiskSideCount = file[4];
            if (d.DiskSideCount == 0) {
                *why = "the header gives 0 disk sides";
                return -1;
            }
            const size_t needed = 16 + size_t(d.DiskSideCount) * NesDiskSideSize;
            if (size < needed) {
                *why = "the file is shorter than its " + std::to_string(d.DiskSideCount) + " sides (" +
                       std::to_string(size) + " bytes of " + std::to_string(needed) + ")";
                return -1;
            }
            return 0;
        }
        // Without the header: a whole number of sides, the first one starting with its disk-info block.
        if (size == 0 || size % NesDiskSideSize != 0 || !HasSideSignature(file.data())) {
            *why = "not a disk image (no \"FDS\" header, and not whole 65500-byte sides starting with "
                   "a disk-info block)";
            return -1;
        }
        d.SideOffset = 0;
        d.DiskSideCount = int(size / NesDiskSideSize);
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        const size_t at = FamProbe[i];
        if (size >= at + 10 && std::memcmp(file.data() + at + 2, "NINTENDO", 8) == 0) {
            d.DiskFormat = uint8_t(2 + i);
            d.SideOffset = at;
            // Four sides, or as many whole ones as the file holds.
            d.DiskSideCount = int(std::min<size_t>(4, (size - at) / NesDiskSideSize));
            if (d.DiskSideCount == 0) {
                *why = "the file ends inside its first disk side";
                return -1;
            }
            return 0;
        }
    }
    *why = "not a fam disk image (no \"NINTENDO\" at offset 61826 or 61851)";
    return -1;
}

// ---------------------------------------------------------------- the drive

inline uint8_t* SideByte(int32_t position) {
    NesDiskState& d = NesDisk;
    if (position < 0 || position >= NesDiskSideSize) return nullptr;
    return d.Sides.data() + size_t(d.DiskSide) * NesDiskSideSize + size_t(position);
}

void DiskReset() {
    NesDiskState& d = NesDisk;
    NesMachineState& m = NesMachine;
    d.DiskStatus = StatusReady;
    // 6000-DFFF is 32 KB of RAM; E000-FFFF the BIOS (the second 8 KB of the program ROM).
    for (int page = 3; page < 7; ++page) m.PrgPageTable[page] = uintptr_t(m.CpuMemoryImage);
    NesSetPrg8k(7, 1);
    d.DriveStatusBase = 0x40;
    d.Control = d.TimerControl = d.ExternalOutput = d.LastByte = 0;
    d.SkipNextWrite = d.BlockState = 0;
    d.DiskInsertDelay = 0;
    d.DiskPosition = 0;
    d.DiskSide = 0;
    d.TimerReload = 0;
    d.BlockEnd = 55;
    d.IoEnable = 0xFF;
    NesBanks.MapperIrqEnabled = 0;
    NesBanks.MapperIrqCounter = 0xFFFF;
    d.TimerCounter = -1;
    d.TransferCountdown = 100;
    ApuDiskReset();
}

uint8_t DiskRead(uint16_t address) {
    NesDiskState& d = NesDisk;
    switch (address) {
    case 0x4030: {
        const uint8_t v = d.DiskStatus;
        d.DiskStatus &= uint8_t(~0x03);
        return v;
    }
    case 0x4031:
        if ((d.IoEnable & 1) && (d.Control & ControlRead) && (d.DiskStatus & StatusReady)) {
            // Past the block's end the head stays on its last byte.
            if (d.DiskPosition > d.BlockEnd) d.DiskPosition = d.BlockEnd;
            const uint8_t* p = SideByte(d.DiskPosition);
            d.LastByte = p ? *p : 0;
            ++d.DiskPosition;
        }
        return d.LastByte;
    case 0x4032:
        if (d.DiskInsertDelay == 0) return d.DriveStatusBase;
        if (d.DiskInsertDelay != NesDiskEjected) --d.DiskInsertDelay;
        return uint8_t(d.DriveStatusBase | 7);
    case 0x4033: return d.ExternalOutput;
    default: break;
    }
    return address >= 0x4022 && address <= 0x4033 ? 0 : 1;
}

// The next block begins (4025 bit 6 rising): its end follows from the one before.
void StartBlock() {
    NesDiskState& d = NesDisk;
    d.SkipNextWrite = 1;
    d.DiskStatus |= StatusReady;
    if (d.DiskPosition == 0) return;
    switch (d.BlockState) {
    case 0: // the file-count block
        d.BlockEnd += 2;
        d.BlockState = 1;
        break;
    case 1: // a file header
        d.BlockEnd += 16;
        d.BlockState = 2;
        break;
    default: { // the file's data: its size is in the header just passed
        const uint8_t* lo = SideByte(d.BlockEnd - 2);
        const uint8_t* hi = SideByte(d.BlockEnd - 1);
        const int32_t size = (lo ? *lo : 0) | ((hi ? *hi : 0) << 8);
        d.BlockEnd += size + 1;
        d.BlockState = 1;
        break;
    }
    }
    if (d.BlockEnd > FarBlockEnd) d.BlockEnd = FarBlockEnd;
}

void DiskWrite(uint16_t address, uint8_t value) {
    NesDiskState& d = NesDisk;
    if (address >= 0x6000) {
        // 6000-7FFF comes here only if a board asks; 8000-DFFF is RAM, E000-FFFF the BIOS.
        if (address < 0xE000) NesMachine.CpuMemoryImage[address] = value;
        return;
    }
    if (address >= 0x4040 && address <= 0x407F) {
        ApuDiskWrite(address, value);
        return;
    }
    switch (address) {
    case 0x4020: d.TimerReload = uint16_t((d.TimerReload & 0xFF00) | value); break;
    case 0x4021: d.TimerReload = uint16_t((d.TimerReload & 0x00FF) | (value << 8)); break;
    case 0x4022:
        d.TimerControl = value;
        d.TimerCounter = (value & 2) ? int32_t(d.TimerReload) : -1;
        break;
    case 0x4023: d.IoEnable = value; break;
    case 0x4024:
        if ((d.IoEnable & 1) && !(d.Control & ControlRead) && (d.DiskStatus & StatusReady)) {
            if (d.SkipNextWrite) {
                d.SkipNextWrite = 0;
            } else if (d.DiskPosition <= d.BlockEnd) {
                // An empty drive takes nothing: the side the user took out stays as it was.
                uint8_t* p = SideByte(d.DiskPosition);
                if (p && d.DiskInsertDelay != NesDiskEjected) {
                    *p = value;
                    d.DiskWritten = 1;
                }
                ++d.DiskPosition;
            } else {
                d.DiskPosition = d.BlockEnd + 1;
            }
        }
        break;
    case 0x4025:
        NesSetMirroring((value & ControlHorizontal) ? NesMirrorHorizontal : NesMirrorVertical);
        if (d.IoEnable & 1) {
            NesBanks.MapperIrqEnabled = (value & ControlIrq) ? 1 : 0;
            if (value & ControlTransferReset) {
                d.DiskStatus &= uint8_t(~StatusEndOfHead);
                d.BlockState = 0;
                d.DiskPosition = 0;
                d.BlockEnd = 55;
                d.TransferCountdown = 100;
            }
            if ((value & ControlBlockStart) && !(d.Control & ControlBlockStart)) StartBlock();
        }
        d.Control = value;
        break;
    case 0x4026: d.ExternalOutput = value; break;
    case 0x4080:
    case 0x4082:
    case 0x4083:
    case 0x4089:
    case 0x408A: ApuDiskWrite(address, value); break;
    default: break;
    }
}

// The timer counts down while 4022 bit 1 is set; the transfer interrupt comes every 100 cycles
// while 4025 bit 7 is set.
int DiskCycles(int cycles) {
    NesDiskState& d = NesDisk;
    int raise = 0;
    if ((d.TimerControl & 2) && d.TimerCounter >= 0) {
        d.TimerCounter -= cycles;
        if (d.TimerCounter < 0) {
            d.TimerCounter = (d.TimerControl & 1) ? int32_t(d.TimerReload) : -1;
            raise = 1;
        }
    }
    if (NesBanks.MapperIrqEnabled) {
        d.TransferCountdown -= cycles;
        if (d.TransferCountdown < 0) {
            d.TransferCountdown += 100;
            d.DiskStatus |= StatusTransfer;
            raise = 1;
        }
    }
    return raise;
}

// ---------------------------------------------------------------- writing back

bool SidesChanged() {
    const NesDiskState& d = NesDisk;
    return std::memcmp(d.Container.data() + d.SideOffset, d.Sides.data(), d.Sides.size()) != 0;
}

// No write bit at all, or none for us: the user has marked it read-only.
bool Writable(const std::string& path, std::string* why, const char* what) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) || ::access(path.c_str(), W_OK) != 0) {
        *why = std::string("the ") + what + " is read-only";
        return false;
    }
    return true;
}

// The image file itself: a link is followed, so the file and not the link is replaced.
std::string ImageTarget(const std::string& path) {
    std::error_code ec;
    const std::string target = std::filesystem::canonical(path, ec).string();
    return ec ? path : target;
}

bool ImageWritable(const std::string& target, std::string* why) {
    const std::string folder = std::filesystem::path(target).parent_path().string();
    return Writable(target, why, "file") && Writable(folder.empty() ? "." : folder, why, "folder");
}

// path with text put before its extension.
std::string WithSuffix(const std::string& path, const std::string& suffix) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    const size_t at =
        (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? dot : path.size();
    return path.substr(0, at) + suffix + path.substr(at);
}

// Where a disk that cannot go back into its image is kept: the NES save folder, under the
// image's name (another name when the image itself lies there).
std::string KeptCopyPath(const std::string& imagePath, const std::string& target) {
    std::string folder = Settings.NesSaveDir;
    if (folder.empty()) folder = Settings.StartDirectory + "/fcsave";
    const std::string kept = BuildSavePath(imagePath, folder);
    std::error_code ec;
    return std::filesystem::weakly_canonical(kept, ec) == std::filesystem::path(target)
               ? WithSuffix(kept, "-written")
               : kept;
}

// An image that cannot be written reads its sides from the copy kept when it was last written,
// when that copy has the image's layout and names the same disks: the disk-info block of each
// side up to its disk number (maker, game name, version, side and disk) must match, so another
// game's copy under the same file name is never taken. Returns whether it took them.
bool TakeKeptCopy(std::vector<uint8_t>* file, int containerFlag) {
    NesDiskState& d = NesDisk;
    std::error_code ec;
    if (!std::filesystem::exists(d.KeptPath, ec)) return false;
    const uint8_t format = d.DiskFormat;
    const size_t offset = d.SideOffset;
    const int sides = d.DiskSideCount;
    std::vector<uint8_t> kept;
    std::string why;
    bool same = ReadFileBounded(d.KeptPath, MaxImageBytes, &kept, &why) && kept.size() == file->size() &&
                FindSides(kept, containerFlag, &why) == 0 && d.DiskFormat == format &&
                d.SideOffset == offset && d.DiskSideCount == sides;
    for (int i = 0; same && i < sides; ++i) {
        const size_t at = offset + size_t(i) * NesDiskSideSize;
        same = std::memcmp(kept.data() + at, file->data() + at, 23) == 0;
    }
    d.DiskFormat = format;
    d.SideOffset = offset;
    d.DiskSideCount = sides;
    if (same) *file = std::move(kept);
    return same;
}

} // namespace

// ---------------------------------------------------------------- loading

int NesLoadDisk(const char* path, int containerFlag, std::string* why) {
    NesMachineState& m = NesMachine;
    NesFreeDisk();
    NesFreeCartridge();

    const std::string folder = Settings.StartDirectory.empty() ? "." : Settings.StartDirectory;
    const std::string biosPath = folder + "/disksys.rom";
    std::vector<uint8_t> bios;
    std::string reason;
    if (!ReadFileBounded(biosPath, 1 << 20, &bios, &reason)) {
        *why = "the disk system needs its BIOS file disksys.rom in " + folder + " (" + reason + ")";
        return -1;
    }
    if (bios.size() != BiosSize) {
        *why = "the BIOS file disksys.rom in " + folder + " is " + std::to_string(bios.size()) +
               " bytes, not 8192";
        return -1;
    }

    std::vector<uint8_t> file;
    if (!ReadFileBounded(path, MaxImageBytes, &file, &reason)) {
        *why = "cannot read the file: " + reason;
        return -1;
    }
    if (FindSides(file, containerFlag, why)) {
        NesFreeDisk();
        return -1;
    }

    NesDiskState& d = NesDisk;
    const std::string target = ImageTarget(path);
    d.KeptPath = KeptCopyPath(path, target);
    d.KeptInUse = 0;
    if (!ImageWritable(target, &reason) && TakeKeptCopy(&file, containerFlag)) {
        d.KeptInUse = 1;
        ReportProblem(
            "%s cannot be written (%s): its disk is read from %s, where it was kept when last written", path,
            reason.c_str(), d.KeptPath.c_str());
    }
    const size_t sideBytes = size_t(d.DiskSideCount) * NesDiskSideSize;
    // The BIOS fills both halves of a 16 KB program ROM, so the board framework's power-on
    // banking sees one whole bank; the disk system's reset then maps E000-FFFF to it.
    m.PrgRom = new (std::nothrow) uint8_t[2 * BiosSize];
    if (!m.PrgRom) {
        *why = "out of memory";
        NesFreeDisk();
        return -1;
    }
    std::memcpy(m.PrgRom, bios.data(), BiosSize);
    std::memcpy(m.PrgRom + BiosSize, bios.data(), BiosSize);
    m.PrgRomSize = uint32_t(2 * BiosSize);
    m.ChrRom = nullptr;
    m.ChrRomSize = 0;
    m.MapperNumber = NesDiskMapperNumber;
    m.MirroringHorizontal = 1;
    m.FourScreen = 0;
    m.VsSystem = 0;
    m.IsDiskSystem = 1;

    d.Sides.assign(file.begin() + long(d.SideOffset), file.begin() + long(d.SideOffset + sideBytes));
    d.Container = std::move(file);
    d.ImagePath = path;
    d.DiskWritten = 0;
    d.Loaded = 1;
    return 0;
}

int NesSetupDiskSystem() {
    NesMachineState& m = NesMachine;
    if (!NesDisk.Loaded || !m.IsDiskSystem) return -1;
    m.MapperRead = DiskRead;
    m.MapperWrite = DiskWrite;
    m.MapperCycleHook = DiskCycles;
    m.MapperReset = DiskReset;
    return 0;
}

void NesSaveDisk() {
    NesDiskState& d = NesDisk;
    if (!d.Loaded || !d.DiskWritten || !SidesChanged()) return;
    std::vector<uint8_t> out = d.Container;
    std::memcpy(out.data() + d.SideOffset, d.Sides.data(), d.Sides.size());

    // The file keeps its permissions.
    const std::string target = ImageTarget(d.ImagePath);
    std::string why;
    if (ImageWritable(target, &why)) {
        struct stat st {};
        const bool haveMode = ::stat(target.c_str(), &st) == 0;
        if (WriteFileAtomic(target, out.data(), out.size(), &why) == 0) {
            if (haveMode) ::chmod(target.c_str(), st.st_mode & 07777);
            d.Container = std::move(out);
            return;
        }
    }
    // A copy kept earlier that this run did not read from is not overwritten.
    std::string kept = d.KeptPath;
    std::error_code ec;
    for (int n = 1; !d.KeptInUse && std::filesystem::exists(kept, ec) && n < 1000; ++n)
        kept = WithSuffix(d.KeptPath, std::string(1, '-').append(std::to_string(n)));
    std::string keptWhy;
    if (WriteFileAtomic(kept, out.data(), out.size(), &keptWhy) == 0) {
        ReportProblem("cannot write the disk back into %s: %s; the written disk is kept in %s",
                      target.c_str(), why.c_str(), kept.c_str());
        d.Container = std::move(out);
    } else {
        ReportProblem("cannot write the disk back into %s (%s) nor keep it in %s (%s); its changes are lost",
                      target.c_str(), why.c_str(), kept.c_str(), keptWhy.c_str());
    }
}

void NesFreeDisk() {
    NesDiskState& d = NesDisk;
    d.ImagePath.clear();
    d.KeptPath.clear();
    d.KeptInUse = 0;
    std::vector<uint8_t>().swap(d.Container);
    std::vector<uint8_t>().swap(d.Sides);
    d.SideOffset = 0;
    d.DiskFormat = 0;
    d.DiskSideCount = 0;
    d.Loaded = 0;
    d.DiskWritten = 0;
}

// ---------------------------------------------------------------- commands

void NesSelectDiskSide(int n) {
    NesDiskState& d = NesDisk;
    if (!d.Loaded || n < 1 || n > d.DiskSideCount) return;
    d.DiskSide = n - 1;
    d.DiskInsertDelay = 50;
}

void NesEjectDisk() {
    if (NesDisk.Loaded) NesDisk.DiskInsertDelay = NesDiskEjected;
}

int NesDiskSides() {
    return NesMachine.Loaded && NesMachine.IsDiskSystem && NesDisk.Loaded ? NesDisk.DiskSideCount : 0;
}

void NesDiskInsert(int side) {
    if (!NesDiskSides()) return;
    if (side < 0)
        NesEjectDisk();
    else
        NesSelectDiskSide(side);
}

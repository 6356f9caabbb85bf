// HuCards: reading the image (copier header skipped), the special images known by CRC-32
// (split mapping, bit-reversed bytes), the bank layout with its mirroring and the 320-bank
// mapper, and the 8 KB backup RAM kept in one "backup.sav" shared by every HuCard.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "pcengine/pce_internal.h"
#include "pcengine/pce_psg.h"
#include "pcengine/pce_video.h"

namespace {

PceMachineState& M = PceMachine;

// The memories behind banks F7-FF. A load clears RAM and backup RAM (then read from its file), so
// nothing a program left there reaches the next image.
struct PceMemoryBlocks {
    uint8_t Ram[4 * PceBankSize];
    uint8_t BackupRam[PceBankSize];
    uint8_t Unmapped[PceBankSize];
    uint8_t Io[PceBankSize];
    uint8_t Scratch[PceBankSize];
};
PceMemoryBlocks Blocks;

struct BackupFile {
    std::string Path;
    bool Writable = false; // false when an existing file could not be read: never overwrite it
} Backup;

// Larger images than 4 MB hold nothing any bank can show (320 banks is the largest layout).
constexpr long MaxImageSize = 4L << 20;

struct SpecialImage {
    uint32_t Crc;
    uint8_t Flags;
};
constexpr SpecialImage SpecialImageTable[] = {
    {0x2762792B, 1}, {0x166A0E44, 1}, {0x113DD5F0, 1}, {0xB9DFC085, 1}, {0x13BF0409, 1}, {0xC7327632, 1},
    {0xCA12AFBA, 1}, {0xC8A412E1, 1}, {0x7AA9D4DC, 2}, {0x9E2CF932, 2}, {0xF45AFBCA, 2}, {0x4CAA6BE9, 2},
};

uint8_t ReverseBits(uint8_t v) {
    v = uint8_t((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = uint8_t((v & 0xCC) >> 2 | (v & 0x33) << 2);
    return uint8_t((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

uint8_t* ImageBank(int r) {
    // Bank counts that are not a power of two leave mirror banks past the end: they repeat
    // the image.
    return M.HuCardImage + size_t(r % M.HuCardBankCount) * PceBankSize;
}

// Reads the image after its copier header into HuCardImage; on failure fills *why.
bool ReadImage(const char* path, std::string* why) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        *why = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    struct stat info {};
    long size = -1;
    if (fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) && std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size < 0 || std::fseek(f, size % PceBankSize, SEEK_SET) != 0) {
        *why = "cannot be read: not a regular file";
        std::fclose(f);
        return false;
    }
    if (size < PceBankSize) {
        *why = "shorter than one 8 KB bank: not a HuCard image";
        std::fclose(f);
        return false;
    }
    if (size > MaxImageSize) {
        *why = "larger than 4 MB: not a HuCard image";
        std::fclose(f);
        return false;
    }
    const size_t length = size_t(size - size % PceBankSize);
    M.HuCardImage = static_cast<uint8_t*>(std::malloc(length));
    if (!M.HuCardImage) {
        *why = "not enough memory for the image";
        std::fclose(f);
        return false;
    }
    const size_t got = std::fread(M.HuCardImage, 1, length, f);
    std::fclose(f);
    if (got != length) {
        *why = "cannot be read: the file ended early";
        std::free(M.HuCardImage);
        M.HuCardImage = nullptr;
        return false;
    }
    M.HuCardBankCount = int32_t(length / PceBankSize);
    return true;
}

// "backup.sav" in the PC Engine save folder, or beside the image when there is none.
std::string BackupPathFor(const std::string& imagePath) {
    std::string folder = Settings.PceSaveDir;
    if (folder.empty()) {
        const size_t slash = imagePath.rfind('/');
        folder = slash == std::string::npos ? std::string() : imagePath.substr(0, slash);
    }
    if (folder.empty()) return "backup.sav";
    return folder.back() == '/' ? folder + "backup.sav" : folder + "/backup.sav";
}

// Reads the backup RAM; a missing file is no error, an unreadable one is never overwritten.
void ReadBackup() {
    Backup.Writable = true;
    std::FILE* f = std::fopen(Backup.Path.c_str(), "rb");
    if (!f) {
        if (errno != ENOENT && errno != ENOTDIR) {
            ReportProblem("cannot read %s: %s; it will not be overwritten", Backup.Path.c_str(),
                          std::strerror(errno));
            Backup.Writable = false;
        }
        return;
    }
    if (std::fread(Blocks.BackupRam, 1, PceBankSize, f) < size_t(PceBankSize) && std::ferror(f)) {
        ReportProblem("cannot read %s; it will not be overwritten", Backup.Path.c_str());
        Backup.Writable = false;
        std::memset(Blocks.BackupRam, 0, PceBankSize);
    }
    std::fclose(f);
}

} // namespace

uint8_t PceSpecialImageFlags(uint32_t crc) {
    for (const SpecialImage& s : SpecialImageTable)
        if (s.Crc == crc) return s.Flags;
    return 0;
}

void PceCardMapBanks() {
    int p = 1;
    while (p < M.HuCardBankCount) p <<= 1;
    const int mask = p - 1;
    for (int b = 0; b <= 0xF6; ++b) {
        int r = b & mask;
        if (M.HuCardFlags & PceSplitMapping) {
            switch (b & 0x70) {
            case 0x20:
            case 0x40:
            case 0x60: r = (b - 0x20) & mask; break;
            case 0x30:
            case 0x70: r = (b - 0x10) & mask; break;
            default: break;
            }
        }
        M.BankTable[b] = ImageBank(r);
        M.BankWriteTable[b] = M.ScratchBlock;
    }
}

// The 320-bank mapper: banks 40-7F show image banks 64-127, 128-191, 192-255 or 256-319 by the
// address written. Pages mapped to those banks show the new window at once.
void PceCardMapperWrite(uint16_t address) {
    const int window = 64 * ((address & 3) + 1);
    for (int k = 0; k < 64; ++k) M.BankTable[0x40 + k] = ImageBank(window + k);
    for (int page = 0; page < 8; ++page)
        if ((M.Mpr[page] & 0xC0) == 0x40) PceMapPage(page, M.Mpr[page]);
}

int PceLoadRom(const char* path) {
    if (M.Loaded) PceUnloadRom();
    std::string why;
    if (!ReadImage(path, &why)) {
        ReportProblem("%s: %s", path, why.c_str());
        return 0;
    }
    M.HuCardFlags = PceSpecialImageFlags(Crc32(M.HuCardImage, size_t(M.HuCardBankCount) * PceBankSize));
    if (M.HuCardFlags & PceBitReversed)
        for (size_t i = 0; i < size_t(M.HuCardBankCount) * PceBankSize; ++i)
            M.HuCardImage[i] = ReverseBits(M.HuCardImage[i]);
    if (M.HuCardBankCount == 48) M.HuCardFlags |= PceSplitMapping;

    PceVideoDeclareHost();
    BuildVolumeTable();
    std::memset(Blocks.Unmapped, 0xFF, PceBankSize);
    std::memset(Blocks.Io, 0xFF, PceBankSize);
    std::memset(Blocks.BackupRam, 0, PceBankSize);
    std::memset(Blocks.Ram, 0, sizeof Blocks.Ram);
    M.Ram = Blocks.Ram;
    M.BackupRam = Blocks.BackupRam;
    M.UnmappedBlock = Blocks.Unmapped;
    M.IoBlock = Blocks.Io;
    M.ScratchBlock = Blocks.Scratch;
    M.ZeroPage = Blocks.Ram;

    PceCardMapBanks();
    M.BankTable[0xF7] = M.BankWriteTable[0xF7] = Blocks.BackupRam;
    for (int i = 0; i < 4; ++i)
        M.BankTable[0xF8 + i] = M.BankWriteTable[0xF8 + i] = Blocks.Ram + i * PceBankSize;
    for (int b = 0xFC; b <= 0xFE; ++b) {
        M.BankTable[b] = Blocks.Unmapped;
        M.BankWriteTable[b] = Blocks.Scratch;
    }
    M.BankTable[0xFF] = M.BankWriteTable[0xFF] = Blocks.Io;
    PceReset();

    Backup.Path = BackupPathFor(path);
    ReadBackup();
    M.Loaded = 1;
    SoundEnabled = 1;
    return 1;
}

void PceUnloadRom() {
    if (M.Loaded) {
        SoundEnabled = 0;
        if (Backup.Writable) WriteSaveFile(Backup.Path, Blocks.BackupRam, PceBankSize);
    }
    M.Loaded = 0;
    Backup = BackupFile{};
    std::free(M.HuCardImage);
    M.HuCardImage = nullptr;
    M.HuCardBankCount = 0;
    M.HuCardFlags = 0;
    for (int b = 0; b < 256; ++b) M.BankTable[b] = M.BankWriteTable[b] = nullptr;
    for (int p = 0; p < 8; ++p) M.PageTable[p] = M.WritePageTable[p] = nullptr;
}

// Cartridge images: reading the banks, checking and decoding the header, choosing the bank
// controller, and the battery (".sav") and clock (".clk") files read at load and written at
// unload.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gameboy/gb_internal.h"

namespace {

// The logo bitmap every cartridge carries at 0x104-0x133.
const uint8_t CartLogo[48] = {0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
                              0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
                              0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
                              0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};

constexpr size_t RomBankSize = 0x4000;
constexpr size_t RamBankSize = 0x2000;
constexpr int MaxRomBanks = 512;

struct CartType {
    uint8_t Kind;
    uint8_t Battery;
    uint8_t Clock;
    uint8_t Rumble;
};

// Header byte 0x147 -> controller; false for the types that cannot be loaded.
bool DecodeType(uint8_t type, CartType* out) {
    switch (type) {
    case 0x00:
    case 0x08:
    case 0x01:
    case 0x02: *out = {GbMbcKindMbc1, 0, 0, 0}; return true;
    case 0x09:
    case 0x03: *out = {GbMbcKindMbc1, 1, 0, 0}; return true;
    case 0x05: *out = {GbMbcKindMbc2, 0, 0, 0}; return true;
    case 0x06: *out = {GbMbcKindMbc2, 1, 0, 0}; return true;
    case 0x0B:
    case 0x0C: *out = {GbMbcKindMmm01, 0, 0, 0}; return true;
    case 0x0D: *out = {GbMbcKindMmm01, 1, 0, 0}; return true;
    case 0x0F:
    case 0x10: *out = {GbMbcKindMbc3, 1, 1, 0}; return true;
    case 0x11:
    case 0x12: *out = {GbMbcKindMbc3, 0, 0, 0}; return true;
    case 0x13: *out = {GbMbcKindMbc3, 1, 0, 0}; return true;
    case 0x19:
    case 0x1A: *out = {GbMbcKindMbc5, 0, 0, 0}; return true;
    case 0x1B: *out = {GbMbcKindMbc5, 1, 0, 0}; return true;
    case 0x1C:
    case 0x1D: *out = {GbMbcKindMbc5, 0, 0, 1}; return true;
    case 0x1E: *out = {GbMbcKindMbc5, 1, 0, 1}; return true;
    case 0xFC: *out = {GbMbcKindCamera, 0, 0, 0}; return true;
    case 0xFD: *out = {GbMbcKindTama5, 0, 0, 0}; return true;
    case 0xFE: *out = {GbMbcKindHuc3, 1, 1, 0}; return true;
    case 0xFF: *out = {GbMbcKindHuc1, 1, 0, 0}; return true;
    default: return false;
    }
}

constexpr uint8_t RamBankCounts[8] = {0, 1, 1, 4, 16, 0, 0, 0};

bool HasLogo(const uint8_t* bank) {
    return std::memcmp(bank + 0x104, CartLogo, sizeof CartLogo) == 0;
}

unsigned MaskFor(unsigned count) {
    unsigned p = 1;
    while (p < count) p <<= 1;
    return p - 1;
}

// Paths of the loaded image's files, and whether each may be written at unload (a file that
// exists but could not be read is never overwritten).
struct CartFiles {
    std::string SavPath;
    std::string ClkPath;
    bool SavWritable = true;
    bool ClkWritable = true;
};
CartFiles Files;

void FreeCart() {
    for (int i = 1; i < MaxRomBanks; ++i) {
        std::free(GbCart.RomBanks[i]);
        GbCart.RomBanks[i] = nullptr;
    }
    for (uint8_t*& bank : GbCart.RamBanks) {
        std::free(bank);
        bank = nullptr;
    }
    uint8_t** sgb[] = {&GbSgb.PacketBuffer, &GbSgb.Tiles,   &GbSgb.BorderMap,  &GbSgb.PaletteStore,
                       &GbSgb.AttrFiles,    &GbSgb.AttrMap, &GbSgb.ColorMemory};
    for (uint8_t** p : sgb) {
        std::free(*p);
        *p = nullptr;
    }
    std::memset(&GbCart, 0, sizeof GbCart);
    GbCart.MbcKind = GbMbcKindNone;
    GbCartReset();
    for (int p = 0; p < 16; ++p) GbMachine.PageTable[p] = GbMachine.FlatMemory + 0x1000 * p;
}

// Opens a save file for reading. A missing file is no error; one that exists but cannot be
// read is reported and marked so the unload does not overwrite it.
std::FILE* OpenSave(const std::string& path, bool* writable) {
    std::string why;
    std::FILE* f = OpenRegularFile(path, &why);
    if (!f && errno != ENOENT && errno != ENOTDIR) {
        ReportProblem("cannot read %s: %s; it will not be overwritten", path.c_str(), why.c_str());
        *writable = false;
    }
    return f;
}

void ReadBattery(uint8_t cartType) {
    std::FILE* f = OpenSave(Files.SavPath, &Files.SavWritable);
    if (!f) return;
    if (cartType == 0x06) {
        if (std::fread(GbMachine.FlatMemory + 0xA000, 1, 512, f) < 512 && std::ferror(f))
            Files.SavWritable = false;
    } else {
        for (int i = 0; i < GbCart.RamBankCount; ++i)
            if (std::fread(GbCart.RamBanks[i], 1, RamBankSize, f) < RamBankSize) {
                if (std::ferror(f)) Files.SavWritable = false;
                break;
            }
    }
    if (!Files.SavWritable)
        ReportProblem("cannot read %s; it will not be overwritten", Files.SavPath.c_str());
    std::fclose(f);
}

void ReadTama5Buffer() {
    std::FILE* f = OpenSave(Files.SavPath, &Files.SavWritable);
    if (!f) return;
    if (std::fread(GbCart.Tama5Buffer, 1, sizeof GbCart.Tama5Buffer, f) < sizeof GbCart.Tama5Buffer &&
        std::ferror(f)) {
        ReportProblem("cannot read %s; it will not be overwritten", Files.SavPath.c_str());
        Files.SavWritable = false;
    }
    std::fclose(f);
}

GbClockTime HostTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    GbClockTime t{};
    t.Year = uint16_t(tm.tm_year + 1900);
    t.Month = uint8_t(tm.tm_mon + 1);
    t.Day = uint8_t(tm.tm_mday);
    t.Hour = uint8_t(tm.tm_hour);
    t.Minute = uint8_t(tm.tm_min);
    t.Second = uint8_t(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    return t;
}

void ReadClock() {
    const GbClockTime now = HostTime();
    GbCart.GameClock = now;
    GbCart.DayCounter = 0;
    std::FILE* f = OpenSave(Files.ClkPath, &Files.ClkWritable);
    if (f) {
        std::string text;
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < 4096)
            text.append(buffer, n);
        std::fclose(f);
        GbParseClockText(text, now, &GbCart.GameClock, &GbCart.DayCounter);
    }
    GbCart.Huc3Clock = (GbCart.GameClock.Minute + 60u * GbCart.GameClock.Hour) & 0xFFF;
}

bool AllocateSgbBuffers() {
    struct Buffer {
        uint8_t** Pointer;
        size_t Size;
    } buffers[] = {{&GbSgb.PacketBuffer, 128},  {&GbSgb.Tiles, 32768},    {&GbSgb.BorderMap, 2176},
                   {&GbSgb.PaletteStore, 4096}, {&GbSgb.AttrFiles, 4096}, {&GbSgb.AttrMap, 360},
                   {&GbSgb.ColorMemory, 256}};
    for (const Buffer& b : buffers)
        if (!(*b.Pointer = static_cast<uint8_t*>(std::calloc(1, b.Size)))) return false;
    return true;
}

// Reads and checks the image; fills *why and returns false on refusal.
bool LoadImage(const char* path, std::string* why) {
    char text[160];
    std::string reason;
    std::FILE* f = OpenRegularFile(path, &reason);
    if (!f) {
        *why = "cannot open the file: " + reason;
        return false;
    }
    // No cartridge is larger than the banks a controller can address.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size > long(MaxRomBanks) * long(RomBankSize) || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        std::snprintf(text, sizeof text, "the file is %ld KB, more than the %ld KB of the largest cartridge",
                      size / 1024, long(MaxRomBanks) * long(RomBankSize) / 1024);
        *why = text;
        return false;
    }
    uint8_t* flat = GbMachine.FlatMemory;
    const size_t first = std::fread(flat, 1, RomBankSize, f);
    if (first < RomBankSize) {
        std::fclose(f);
        if (first == 0)
            *why = "the file is empty";
        else {
            std::snprintf(text, sizeof text, "the file is shorter than one 16 KB bank (%zu bytes)", first);
            *why = text;
        }
        return false;
    }
    GbCart.RomBanks[0] = flat;
    int count = 1;
    while (count < MaxRomBanks) {
        uint8_t* bank = static_cast<uint8_t*>(std::malloc(RomBankSize));
        if (!bank) {
            std::fclose(f);
            *why = "out of memory";
            return false;
        }
        const size_t n = std::fread(bank, 1, RomBankSize, f);
        if (n == 0) {
            std::free(bank);
            break;
        }
        GbCart.RomBanks[count++] = bank;
        if (n < RomBankSize) {
            std::fclose(f);
            std::snprintf(text, sizeof text, "the file ends inside bank %d (%zu of 16384 bytes)", count - 1,
                          n);
            *why = text;
            return false;
        }
    }
    const bool readError = std::ferror(f);
    std::fclose(f);
    if (readError) {
        *why = "read error";
        return false;
    }
    GbCart.RomBankCount = count;

    // The header: an MMM01 menu in the last banks carries the one that counts.
    const uint8_t* header = flat;
    for (int b = count - 2; b < count; ++b) {
        if (b < 1) continue;
        const uint8_t* bank = GbCart.RomBanks[b];
        if (HasLogo(bank) && bank[0x147] >= 0x0B && bank[0x147] <= 0x0D) {
            header = bank;
            break;
        }
    }
    const uint8_t type = header[0x147];
    bool multiGame = false;
    if (type >= 0x01 && type <= 0x03 && header[0x148] == 5 && count > 0x20) {
        const uint8_t* b10 = GbCart.RomBanks[0x10];
        const uint8_t* b20 = GbCart.RomBanks[0x20];
        multiGame = HasLogo(b10) && HasLogo(b20) &&
                    (std::memcmp(flat + 0x134, b10 + 0x134, 16) ||
                     std::memcmp(flat + 0x134, b20 + 0x134, 16) || std::memcmp(b10 + 0x134, b20 + 0x134, 16));
    }

    const int high = header[0x148] >> 4, low = header[0x148] & 0x0F;
    const long expected = (high ? 2L << high : 0) + (2L << low);
    if (count != expected) {
        std::snprintf(text, sizeof text, "the header says %ld banks, the file has %d", expected, count);
        *why = text;
        return false;
    }

    CartType decoded;
    if (type >= 0x15 && type <= 0x17) {
        std::snprintf(text, sizeof text, "cartridge type 0x%02X (MBC4) is not supported", type);
        *why = text;
        return false;
    }
    if (!DecodeType(type, &decoded)) {
        std::snprintf(text, sizeof text, "cartridge type 0x%02X is not supported", type);
        *why = text;
        return false;
    }
    GbCart.CartType = type;
    GbCart.MbcKind = multiGame ? uint8_t(GbMbcKindMbc1Multi) : decoded.Kind;
    GbCart.HasBattery = decoded.Battery;
    GbCart.HasClock = decoded.Clock;
    GbCart.HasRumble = decoded.Rumble;
    GbMachine.CartCaps = uint8_t((header[0x146] == 3 ? 0x81 : 0) | ((header[0x143] & 0x80) ? 2 : 0));

    // MBC2's 512 bytes live in the flat A000 area whatever the header's RAM size says.
    const int ramCount = decoded.Kind == GbMbcKindMbc2 ? 0 : RamBankCounts[header[0x149] & 7];
    for (int i = 0; i < ramCount; ++i) {
        GbCart.RamBanks[i] = static_cast<uint8_t*>(std::calloc(1, RamBankSize));
        if (!GbCart.RamBanks[i]) {
            *why = "out of memory";
            return false;
        }
    }
    GbCart.RamBankCount = ramCount;
    GbCart.RomBankMask = uint16_t(count >= 3 ? MaskFor(unsigned(count)) : 0);
    GbCart.RamBankMask = uint8_t(ramCount ? MaskFor(unsigned(ramCount)) : 0);

    if (GbMachine.CartCaps & GbModeSgb && !AllocateSgbBuffers()) {
        *why = "out of memory";
        return false;
    }

    Files.SavPath = GbSavePath(path, ".sav");
    Files.ClkPath = GbSavePath(path, ".clk");
    Files.SavWritable = Files.ClkWritable = true;
    if (GbCart.HasBattery) ReadBattery(type);
    if (GbCart.MbcKind == GbMbcKindTama5) ReadTama5Buffer();
    if (GbCart.HasClock) ReadClock();
    return true;
}

// ---------------------------------------------------------------- clock text

constexpr uint8_t MonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int MonthLength(int year, int month) {
    return month == 2 && year % 4 == 0 ? 29 : MonthLengths[month - 1];
}

bool InRange(const GbClockTime& t) {
    return t.Year <= 9999 && t.Month >= 1 && t.Month <= 12 && t.Day >= 1 &&
           t.Day <= MonthLength(t.Year, t.Month) && t.Hour <= 23 && t.Minute <= 59 && t.Second <= 59;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(long y, long m, long d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(long z, long* y, long* m, long* d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp + (mp < 10 ? 3 : -9);
    *y = yoe + era * 400 + (*m <= 2);
}

long long SecondsOf(const GbClockTime& t) {
    return DaysFromCivil(t.Year, t.Month, t.Day) * 86400LL + t.Hour * 3600LL + t.Minute * 60LL + t.Second;
}

// One "Key=Y/M/D-h:m:s" line; false unless the line has that form with six numbers.
bool ParseTimeLine(const std::string& line, const char* key, GbClockTime* out) {
    const size_t keyLength = std::strlen(key);
    if (line.compare(0, keyLength, key) != 0) return false;
    const char* s = line.c_str() + keyLength;
    const char separators[6] = {'/', '/', '-', ':', ':', 0};
    long v[6];
    for (int i = 0; i < 6; ++i) {
        while (*s == ' ' || *s == '\t') ++s;
        char* end = nullptr;
        errno = 0;
        v[i] = std::strtol(s, &end, 10);
        if (end == s || errno == ERANGE || v[i] < 0 || v[i] > 99999) return false;
        s = end;
        if (i < 5) {
            if (*s != separators[i]) return false;
            ++s;
        }
    }
    out->Year = uint16_t(v[0]);
    out->Month = uint8_t(v[1] > 255 ? 255 : v[1]);
    out->Day = uint8_t(v[2] > 255 ? 255 : v[2]);
    out->Hour = uint8_t(v[3] > 255 ? 255 : v[3]);
    out->Minute = uint8_t(v[4] > 255 ? 255 : v[4]);
    out->Second = uint8_t(v[5] > 255 ? 255 : v[5]);
    return v[0] <= 9999;
}

} // namespace

// ---------------------------------------------------------------- entry points

std::string GbSavePath(const std::string& romPath, const char* extension) {
    const std::string base =
        Settings.GbBatteryDir.empty() ? romPath : BuildSavePath(romPath, Settings.GbBatteryDir);
    return ReplaceExtension(base, extension);
}

int GbParseClockText(const std::string& text, const GbClockTime& now, GbClockTime* game, uint16_t* days) {
    GbClockTime real{}, saved{};
    bool haveReal = false, haveGame = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (ParseTimeLine(line, "RealTime=", &real)) haveReal = true;
        if (ParseTimeLine(line, "GameTime=", &saved)) haveGame = true;
        start = end + 1;
    }
    if (!haveReal || !haveGame || !InRange(real) || !InRange(saved) || !InRange(now)) return 1;
    long long elapsed = SecondsOf(now) - SecondsOf(real);
    if (elapsed < 0) elapsed = 0;
    const long long t = SecondsOf(saved) + elapsed;
    // Times before 1970 count negative seconds: divide rounding down, so the second of the day
    // stays in 0..86399.
    long long day = t / 86400, secondOfDay = t % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --day;
    }
    long y, m, d;
    CivilFromDays(long(day), &y, &m, &d);
    game->Year = uint16_t(y);
    game->Month = uint8_t(m);
    game->Day = uint8_t(d);
    game->Hour = uint8_t(secondOfDay / 3600);
    game->Minute = uint8_t(secondOfDay / 60 % 60);
    game->Second = uint8_t(secondOfDay % 60);
    long dayCount =
        DaysFromCivil(now.Year, now.Month, now.Day) - DaysFromCivil(real.Year, real.Month, real.Day);
    if (dayCount < 0) dayCount = 0;
    if (dayCount > 0xFFFF) dayCount = 0xFFFF;
    *days = uint16_t(dayCount);
    return 0;
}

std::string GbClockText(const GbClockTime& real, const GbClockTime& game) {
    // A program may have written any value into a clock register; the file keeps fields that
    // read back in range.
    GbClockTime g = game;
    if (g.Year > 9999) g.Year = 9999;
    if (g.Month < 1) g.Month = 1;
    if (g.Month > 12) g.Month = 12;
    if (g.Day < 1) g.Day = 1;
    if (g.Day > MonthLength(g.Year, g.Month)) g.Day = uint8_t(MonthLength(g.Year, g.Month));
    if (g.Hour > 23) g.Hour = 23;
    if (g.Minute > 59) g.Minute = 59;
    if (g.Second > 59) g.Second = 59;
    char text[128];
    std::snprintf(text, sizeof text,
                  "RealTime=%04d/%02d/%02d-%02d:%02d:%02d\nGameTime=%04d/%02d/%02d-%02d:%02d:%02d\n",
                  real.Year, real.Month, real.Day, real.Hour, real.Minute, real.Second, g.Year, g.Month,
                  g.Day, g.Hour, g.Minute, g.Second);
    return text;
}

int GbLoadRom(const char* path) {
    if (GbMachine.Loaded) GbUnloadRom();
    FreeCart();
    std::memset(&GbMachine, 0, sizeof GbMachine);
    std::memset(&GbSgb, 0, sizeof GbSgb);
    for (int p = 0; p < 16; ++p) GbMachine.PageTable[p] = GbMachine.FlatMemory + 0x1000 * p;
    std::string why;
    if (!LoadImage(path, &why)) {
        ReportProblem("%s: %s", path, why.c_str());
        FreeCart();
        std::memset(GbMachine.FlatMemory, 0, sizeof GbMachine.FlatMemory);
        return 0;
    }
    BuildVolumeTable();
    GbMachine.Loaded = 1;
    GbReset(1);
    SetSoundEnabled(1);
    return 1;
}

void GbUnloadRom() {
    if (!GbMachine.Loaded) {
        FreeCart();
        return;
    }
    SetSoundEnabled(0);
    GbMachine.Loaded = 0;
    if (GbCart.MbcKind == GbMbcKindTama5 && Files.SavWritable)
        WriteSaveFile(Files.SavPath, GbCart.Tama5Buffer, sizeof GbCart.Tama5Buffer);
    if (GbCart.HasBattery && Files.SavWritable) {
        if (GbCart.CartType == 0x06) {
            WriteSaveFile(Files.SavPath, GbMachine.FlatMemory + 0xA000, 512);
        } else if (GbCart.RamBankCount > 0) {
            std::vector<uint8_t> data(size_t(GbCart.RamBankCount) * RamBankSize);
            for (int i = 0; i < GbCart.RamBankCount; ++i)
                std::memcpy(data.data() + size_t(i) * RamBankSize, GbCart.RamBanks[i], RamBankSize);
            WriteSaveFile(Files.SavPath, data.data(), data.size());
        }
    }
    if (GbCart.HasClock && Files.ClkWritable) {
        const std::string text = GbClockText(HostTime(), GbCart.GameClock);
        WriteSaveFile(Files.ClkPath, text.data(), text.size());
    }
    FreeCart();
}

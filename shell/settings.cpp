// The settings file jyn.ini, the save directories, save-path composition, safe file writing
// and CRC-32.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include "shell/shell.h"

SettingsState Settings;
uint8_t ModeSetting = 2;

// ---------------------------------------------------------------- paths

void SettingsSetPaths(const std::string& startDirectory) {
    std::string start = startDirectory.substr(0, 2032);
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    Settings.StartDirectory = start;
    const std::string base = start == "/" ? std::string() : start;
    Settings.SettingsPath = base + "/jyn.ini";
    Settings.GbBatteryDir = base + "/gbsave";
    Settings.GbStateDir = base + "/gbsave";
    Settings.NesSaveDir = base + "/fcsave";
    Settings.PceSaveDir = base + "/pcesave";
    Settings.RomPath = start;
}

std::string BuildSavePath(const std::string& imagePath, const std::string& saveDir) {
    const size_t slash = imagePath.rfind('/');
    const std::string name = slash == std::string::npos ? imagePath : imagePath.substr(slash + 1);
    if (saveDir.empty()) return name;
    return saveDir.back() == '/' ? saveDir + name : saveDir + "/" + name;
}

std::string ReplaceExtension(const std::string& path, const char* extension) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + extension;
    return path.substr(0, dot) + extension;
}

// ---------------------------------------------------------------- reading

namespace {

const char* const ButtonKeyNames[ButtonCount] = {"Up", "Down",  "Left",  "Right", "A",
                                                 "B",  "AutoA", "AutoB", "Start", "Select"};

// Key line name for player p (0..3), button b: "1P-Up:".
std::string KeyLineName(int p, int b) {
    return std::to_string(p + 1) + "P-" + ButtonKeyNames[b] + ":";
}

// Reads a decimal integer at s (optional sign); returns the end, or null when none.
const char* ReadDecimal(const char* s, long* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (end == s) return nullptr;
    if (errno == ERANGE || v > 1000000 || v < -1000000) v = v < 0 ? -1000000 : 1000000;
    *out = v;
    return end;
}

void ApplyType(const char* v) {
    if (!std::strncmp(v, "gb+border", 9))
        ModeSetting = 0x81;
    else if (!std::strncmp(v, "cgb+ini_border", 14))
        ModeSetting = 0x40;
    else if (!std::strncmp(v, "cgb+border", 10))
        ModeSetting = 3;
    else if (!std::strncmp(v, "gb", 2))
        ModeSetting = 0;
    else if (!std::strncmp(v, "sgb", 3))
        ModeSetting = 1;
    else if (!std::strncmp(v, "cgb", 3))
        ModeSetting = 2;
}

// Up to four hexadecimal numbers separated by ","; a number that is missing, or beyond the
// 4096 key codes, leaves its assignment as it was.
void ApplyKeyLine(const char* v, int player, int button) {
    for (int k = 0; k < 4 && *v; ++k) {
        char* end = nullptr;
        unsigned long code = std::strtoul(v, &end, 16);
        if (end == v) break;
        if (code < 4096) KeyBinding(player, k, button) = uint32_t(code);
        v = end;
        while (*v == ' ' || *v == '\t') ++v;
        if (*v != ',') break;
        ++v;
        while (*v == ' ' || *v == '\t') ++v;
    }
}

void ApplyLine(const std::string& line) {
    auto valueAfter = [&](const char* key) -> const char* {
        const size_t n = std::strlen(key);
        if (line.compare(0, n, key) != 0) return nullptr;
        const char* v = line.c_str() + n;
        while (*v == ' ' || *v == '\t') ++v;
        return v;
    };
    const char* v;
    if ((v = valueAfter("RomPath:"))) {
        if (*v) Settings.RomPath = std::string(v).substr(0, 2047);
        return;
    }
    if ((v = valueAfter("Type:"))) {
        if (*v) ApplyType(v);
        return;
    }
    long n;
    if ((v = valueAfter("FullScreen:"))) {
        if (*v && ReadDecimal(v, &n)) Video.FullScreen = n != 0;
        return;
    }
    if ((v = valueAfter("Zoom:"))) {
        // A zoom outside 1..4 would size the window absurdly (or negatively): it is ignored.
        if (*v && ReadDecimal(v, &n) && n >= 1 && n <= 4) Video.Zoom = int(n);
        return;
    }
    if ((v = valueAfter("WinPos:"))) {
        if (!*v) return;
        const char* end = ReadDecimal(v, &n);
        if (!end) return;
        Settings.WinPosX = int(n);
        if (*end == ',' && ReadDecimal(end + 1, &n)) Settings.WinPosY = int(n);
        return;
    }
    for (int p = 0; p < 4; ++p)
        for (int b = 0; b < ButtonCount; ++b)
            if ((v = valueAfter(KeyLineName(p, b).c_str()))) {
                if (*v) ApplyKeyLine(v, p, b);
                return;
            }
}

} // namespace

int SettingsRead() {
    std::string why;
    std::FILE* f = OpenRegularFile(Settings.SettingsPath, &why);
    if (!f) {
        if (errno != ENOENT) ReportProblem("cannot read %s: %s", Settings.SettingsPath.c_str(), why.c_str());
        return 1;
    }
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Lines end in LF or CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ApplyLine(line);
    }
    return 0;
}

// ---------------------------------------------------------------- writing

std::string SettingsText() {
    const char* type;
    switch (ModeSetting) {
    case 0: type = "gb"; break;
    case 1: type = "sgb"; break;
    case 2: type = "cgb"; break;
    case 0x81: type = "gb+border"; break;
    case 3: type = "cgb+border"; break;
    default: type = (ModeSetting & 0x40) ? "cgb+ini_border" : "???"; break;
    }
    std::string t;
    t += "\n> General\n";
    t += "RomPath:\t" + Settings.RomPath + "\n";
    t += "\n> GB\n";
    t += std::string("Type:\t\t") + type + "\n";
    t += "\n> Video\n";
    t += "FullScreen:\t" + std::to_string(Video.FullScreen) + "\n";
    t += "Zoom:\t\t" + std::to_string(Video.Zoom) + "\n";
    t += "WinPos:\t\t" + std::to_string(Settings.WinPosX < 0 ? 0 : Settings.WinPosX) + "," +
         std::to_string(Settings.WinPosY < 0 ? 0 : Settings.WinPosY) + "\n";
    for (int p = 0; p < 4; ++p) {
        t += "\n> " + std::to_string(p + 1) + "Player\n";
        for (int b = 0; b < ButtonCount; ++b) {
            const bool shortName = b == ButtonUp || b == ButtonA || b == ButtonB;
            char codes[64];
            std::snprintf(codes, sizeof codes, "%04x,%04x,%04x,%04x", KeyBinding(p, 0, b),
                          KeyBinding(p, 1, b), KeyBinding(p, 2, b), KeyBinding(p, 3, b));
            t += KeyLineName(p, b) + (shortName ? "\t\t" : "\t") + codes + "\n";
        }
    }
    t += "\n" + std::string(33, '_') + "\n";
    t += "Thank you for playing.       jyn.\n";
    t += "\n";
    return t;
}

int SettingsWrite() {
    const std::string text = SettingsText();
    std::string error;
    return WriteFileAtomic(Settings.SettingsPath, text.data(), text.size(), &error) ? 1 : 0;
}

// ---------------------------------------------------------------- files

std::FILE* OpenRegularFile(const std::string& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = S_ISDIR(st.st_mode) ? "a directory, not a file" : "not a regular file";
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    // Reads of a regular file never wait; the flag only kept open() from waiting.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        *why = std::strerror(errno);
        ::close(fd);
    }
    return f;
}

int MakeSureDirectoryPathExists(const std::string& directory) {
    if (directory.empty()) return 0;
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    return std::filesystem::is_directory(directory, ec) ? 0 : 1;
}

namespace {

// Removes the temporary files of earlier writes of this file whose writer no longer runs (a
// copy killed in the middle of a write leaves "name.tmp<pid>" behind).
void RemoveStaleTemporaries(const std::string& directory, const std::string& name) {
    std::error_code ec;
    const std::string prefix = name + ".tmp";
    for (const auto& entry : std::filesystem::directory_iterator(directory.empty() ? "." : directory, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = file.substr(prefix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stol(digits));
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) std::filesystem::remove(entry.path(), ec);
    }
}

// The file a write of `path` replaces: a symbolic link is followed (to any depth) so that its
// target gets the data and the link stays. Empty for links that go round in a loop.
std::string WriteTarget(const std::string& path) {
    std::error_code ec;
    std::string target = path;
    for (int depth = 0; depth < 40; ++depth) {
        if (!std::filesystem::is_symlink(target, ec)) return target;
        const std::filesystem::path link = std::filesystem::read_symlink(target, ec);
        if (ec) return std::string();
        target = link.is_absolute() ? link.string()
                                    : (std::filesystem::path(target).parent_path() / link).string();
    }
    return std::string();
}

} // namespace

int WriteFileAtomic(const std::string& requested, const void* data, size_t size, std::string* error) {
    const std::string path = WriteTarget(requested);
    if (path.empty()) {
        if (error) *error = "its symbolic links go round in a loop";
        return 1;
    }
    // A file being replaced keeps its mode; one without write permission is not replaced.
    mode_t mode = 0644;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            if (error) *error = "not a regular file";
            return 1;
        }
        if (!(existing.st_mode & 0222) || ::access(path.c_str(), W_OK) != 0) {
            if (error) *error = "the file is read-only";
            return 1;
        }
        mode = existing.st_mode & 07777;
    }
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && MakeSureDirectoryPathExists(path.substr(0, slash))) {
        if (error) *error = "cannot create the directory";
        return 1;
    }
    RemoveStaleTemporaries(slash == std::string::npos ? std::string()
                                                      : path.substr(0, slash == 0 ? 1 : slash),
                           slash == std::string::npos ? path : path.substr(slash + 1));
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, mode) != 0) {
        if (error) *error = std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
        return 1;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return 1;
        }
        p += n;
        left -= size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        if (error) *error = std::strerror(errno);
        ::unlink(temp.c_str());
        return 1;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        if (error) *error = std::strerror(errno);
        ::unlink(temp.c_str());
        return 1;
    }
    return 0;
}

int WriteSaveFile(const std::string& path, const void* data, size_t size) {
    std::string error;
    if (WriteFileAtomic(path, data, size, &error) == 0) return 0;
    ReportProblem("cannot write %s: %s", path.c_str(), error.c_str());
    return 1;
}

// ---------------------------------------------------------------- CRC-32

namespace {

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

const std::array<uint32_t, 256> CrcTable = MakeCrcTable();

} // namespace

uint32_t Crc32Continue(const void* buffer, size_t length, uint32_t crc) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    uint32_t c = ~crc;
    for (size_t i = 0; i < length; ++i) c = CrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t Crc32(const void* buffer, size_t length) {
    return Crc32Continue(buffer, length, 0);
}

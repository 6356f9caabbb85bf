// The start folder of a desktop-entry launch: the user's data folder for jyn, created on first
// use and entered as the current directory before the shell reads its settings.
#include "shell/start_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/shell.h"

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The home folder: $HOME when absolute, else the user database's entry.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

} // namespace

std::string DataStartFolder(const char* xdgDataHome, const char* home) {
    // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
    if (xdgDataHome && xdgDataHome[0] == '/') {
        const std::string base = WithoutTrailingSlashes(xdgDataHome);
        return (base == "/" ? std::string() : base) + "/jyn";
    }
    if (home && home[0] == '/') {
        const std::string base = WithoutTrailingSlashes(home);
        return (base == "/" ? std::string() : base) + "/.local/share/jyn";
    }
    return std::string();
}

int EnterStartFolder(const std::string& folder, std::string* why) {
    if (folder.empty() || folder[0] != '/') {
        *why = "no home folder is known to keep the settings and saves in";
        return 1;
    }
    // Each missing folder on the way is made private, as the base-directory rules ask.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        struct stat st {};
        if (stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (slash == std::string::npos) break;
            continue;
        }
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = part + ": the folder for the settings and saves cannot be created (" +
                   std::strerror(errno) + ")";
            return 1;
        }
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = folder + ": the folder for the settings and saves is not a folder";
        return 1;
    }
    if (chdir(folder.c_str()) != 0) {
        *why = folder + ": the folder for the settings and saves cannot be entered (" + std::strerror(errno) +
               ")";
        return 1;
    }
    return 0;
}

int EnterDesktopStartFolder(std::string* image) {
    std::error_code ec;
    if (image && !image->empty() && (*image)[0] != '/') {
        const std::filesystem::path absolute = std::filesystem::absolute(*image, ec);
        if (ec) {
            ReportProblem("%s: the image's folder is gone (%s)", image->c_str(), ec.message().c_str());
            return 1;
        }
        *image = absolute.string();
    }
    const std::string home = HomeFolder();
    std::string why;
    if (EnterStartFolder(DataStartFolder(std::getenv("XDG_DATA_HOME"), home.c_str()), &why)) {
        ReportProblem("%s", why.c_str());
        return 1;
    }
    return 0;
}

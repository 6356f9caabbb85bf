/*
 * Implements the shared test helpers: scratch directories, byte and text file input and output,
 * locating optional test programs, and running shell commands while capturing their output.
 * RunHeadless quotes only the executable path before passing everything to RunCommand, so callers
 * must quote their own arguments.
 */
#include "testutil.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

std::string MakeTempDir(const std::string& tag) {
    // Together, the process id and this counter keep names distinct across calls and parallel test
    // runs. The remove_all call clears any leftover directory with the same name.
    static int counter = 0;
    const auto base = std::filesystem::temp_directory_path() /
                      ("jyn-test-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    return base.string();
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TestRom(const std::string& relative) {
    const std::string p = std::string(JYN_TESTROMS) + "/" + relative;
    return std::filesystem::exists(p) ? p : std::string();
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int RunCommand(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf;
    std::string text;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
    const int status = pclose(p);
    if (out) *out = text;
    // A child killed by a signal returns -1, the same as a popen failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunHeadless(const std::string& args, std::string* out) {
    return RunCommand(Quote(JYN_HEADLESS_EXE) + " " + args, out);
}

bool MatchesDigits(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == '#' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != pattern[i]) return false;
    return true;
}

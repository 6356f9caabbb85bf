// Helpers shared by the tests: temporary folders, small Game Boy images built in memory,
// and running jyn-headless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh empty directory under the system's temporary folder.
std::string MakeTempDir(const std::string& tag);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
// Path of a third-party test program, or "" when the folder is absent.
std::string TestRom(const std::string& relative);
// Runs a command; returns its exit status and fills *out with its standard output.
int RunCommand(const std::string& command, std::string* out);
// Runs jyn-headless with the given arguments (already quoted as needed).
int RunHeadless(const std::string& args, std::string* out);
std::string Quote(const std::string& s);
// Whether text matches pattern exactly, where each '#' in the pattern stands for one digit.
bool MatchesDigits(const std::string& text, const std::string& pattern);

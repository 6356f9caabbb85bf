// Shared set-up of the fuzz targets and of their replay test: a private scratch folder (in
// memory where possible), the headless host, small Game Boy images built in code, and the
// check that reports a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Creates the scratch folder and the headless host once; returns the folder.
const std::string& FuzzSetUp();
// Writes bytes to a file in the scratch folder and returns its path.
std::string FuzzWriteFile(const std::string& name, const uint8_t* data, size_t size);
std::vector<uint8_t> FuzzReadFile(const std::string& path);
// Removes the battery, clock and state files of earlier inputs, so every input starts alike.
void FuzzClearSaves();

// Header of a Game Boy image built in code.
struct FuzzCart {
    uint8_t Type;    // 0x147
    uint8_t RomSize; // 0x148 (2 << RomSize banks)
    uint8_t RamSize; // 0x149
    uint8_t Color;   // 0x143
    uint8_t Sgb;     // 0x146
};
// A valid image: logo, header, entry jump to 0x150 and the program there (or an endless loop).
std::vector<uint8_t> FuzzImageBytes(const FuzzCart& cart, const std::vector<uint8_t>& program = {});
// The same image written once per process into the scratch folder under `name`; returns the path.
std::string FuzzImageFile(const std::string& name, const FuzzCart& cart,
                          const std::vector<uint8_t>& program = {});
// The 48-byte logo bitmap of 0x104-0x133.
extern const uint8_t FuzzLogo[48];

// A short program that turns on the picture, sound and cartridge RAM and keeps changing memory
// and a scroll register: states and runs saved from it have something in them.
std::vector<uint8_t> FuzzBusyProgram();

// Loads ImagePath (the shell's open path) and says whether it loaded; closes any image first.
bool FuzzOpen(const std::string& path);

// A broken invariant: the fuzz targets abort (libFuzzer keeps the input); the replay test
// installs its own reporter.
extern void (*FuzzReport)(const char* what);
inline void FuzzCheck(bool ok, const char* what) {
    if (!ok) FuzzReport(what);
}

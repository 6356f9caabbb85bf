// Shared set-up of the fuzz targets: a private scratch folder (in memory where possible), the
// headless host, and writing the fuzzed bytes to a file the loaders read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Creates the scratch folder and the headless host once; returns the folder.
const std::string& FuzzSetUp();
// Writes bytes to a file in the scratch folder and returns its path.
std::string FuzzWriteFile(const std::string& name, const uint8_t* data, size_t size);
// A valid 32 KB (or larger) Game Boy image with the given header type, ROM size and RAM size.
std::string FuzzMakeImage(uint8_t type, uint8_t romSize, uint8_t ramSize);

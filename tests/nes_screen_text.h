// The result a NES test program prints on screen, read from the first nametable (these programs
// print ASCII tile numbers): "PASSED", "FAILED #n", or "$0n" where 1 means passed.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "nes/nes_internal.h"

inline std::string NesScreenWords() {
    std::string text;
    for (int i = 0; i < 960; ++i) {
        const uint8_t c = *NesPpuByte(uint16_t(0x2000 + i));
        text += c >= 0x20 && c < 0x7F ? char(c) : ' ';
        if (i % 32 == 31) text += '\n';
    }
    return text;
}

// "passed", "failed #n", "failed" or "no result".
inline std::string NesScreenOutcome() {
    const std::string text = NesScreenWords();
    if (text.find("PASSED") != std::string::npos) return "passed";
    size_t at = text.find("FAILED");
    if (at != std::string::npos) {
        at = text.find('#', at);
        if (at == std::string::npos) return "failed";
        return "failed #" + std::to_string(std::atoi(text.c_str() + at + 1));
    }
    at = text.find('$');
    if (at != std::string::npos && at + 2 < text.size()) {
        const int code = int(std::strtol(text.substr(at + 1, 2).c_str(), nullptr, 16));
        return code == 1 ? "passed" : "failed #" + std::to_string(code);
    }
    return "no result";
}

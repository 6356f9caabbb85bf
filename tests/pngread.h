// PNG pictures for the tests: the runner's screenshots and the reference pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb; // 3 bytes per pixel
    uint32_t At(int x, int y) const {
        const size_t i = (size_t(y) * Width + x) * 3;
        return uint32_t(Rgb[i]) << 16 | uint32_t(Rgb[i + 1]) << 8 | Rgb[i + 2];
    }
    bool operator==(const Picture& o) const { return Width == o.Width && Height == o.Height && Rgb == o.Rgb; }
};

// Reads a PNG of any format into 8-bit RGB (alpha dropped, colours as stored); on
// failure fills *why.
bool ReadPng(const std::string& path, Picture* pic, std::string* why);

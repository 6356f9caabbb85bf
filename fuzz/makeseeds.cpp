// Writes the seed corpora of the fuzz targets into FOLDER/<target>/: settings files, images
// described in a few bytes and whole small images, programs, battery and clock files, and save
// states saved by the program from the state target's own cartridges. Every byte is the
// project's own. Usage: jyn-fuzz-seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzzbodies.h"
#include "gameboy/gb_internal.h"
#include "shell/shell.h"

namespace {

std::string Root;

void Put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string dir = Root + "/" + target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void PutText(const std::string& target, const std::string& name, const std::string& text) {
    Put(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> Bytes(uint8_t first, const std::string& text) {
    std::vector<uint8_t> v{first};
    v.insert(v.end(), text.begin(), text.end());
    return v;
}

// Bytes 0x100 up to the end of the program of an image.
std::vector<uint8_t> EntryAndHeader(const FuzzCart& cart, const std::vector<uint8_t>& program) {
    const std::vector<uint8_t> rom = FuzzImageBytes(cart, program);
    return std::vector<uint8_t>(rom.begin() + 0x100, rom.begin() + 0x150 + long(program.size()));
}

void SettingsSeeds() {
    SetDefaultBindings();
    ModeSetting = 2;
    Settings.RomPath = "/home/player/roms";
    PutText("fuzz_settings", "default.ini", SettingsText());
    std::string custom = SettingsText();
    std::string crlf;
    for (char c : custom) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    PutText("fuzz_settings", "default-crlf.ini", crlf);
    PutText("fuzz_settings", "values.ini",
            "> General\nRomPath:\t/tmp/a b/c\n> GB\nType:\t\tgb+border\n> Video\nFullScreen:\t1\nZoom:   3\n"
            "WinPos:\t\t-20,7\n1P-Up:\t\t02c8,0011\n2P-Select:\t0404,0441,0000,0fff\n4P-AutoB:\t1\n");
    PutText("fuzz_settings", "words.ini", "Type: cgb+ini_border\nType:\tsgb\nZoom:\nWinPos: 5\nRomPath:\n");
}

void ImageSeeds() {
    const std::vector<uint8_t> busy = FuzzBusyProgram();
    struct Described {
        const char* Name;
        uint8_t Banks, Cut, Flags;
        FuzzCart Cart;
    } described[] = {
        {"plain", 2, 0, 1, {0x00, 0, 0, 0, 0}},       {"mbc1-ram", 4, 0, 1, {0x03, 1, 3, 0x80, 0}},
        {"lying-size", 3, 0, 1, {0x01, 1, 0, 0, 0}},  {"short-last-bank", 2, 0x85, 1, {0x00, 0, 0, 0, 0}},
        {"multi-game", 64, 0, 7, {0x01, 5, 0, 0, 0}}, {"mmm01-menu", 8, 0, 3, {0x0D, 2, 2, 0, 0}},
        {"mbc5-sgb", 8, 0, 1, {0x1B, 2, 4, 0xC0, 3}}, {"unsupported", 2, 0, 1, {0x16, 0, 0, 0, 0}},
    };
    for (const Described& d : described) {
        std::vector<uint8_t> v{d.Banks, d.Cut, d.Flags};
        const std::vector<uint8_t> body = EntryAndHeader(d.Cart, busy);
        v.insert(v.end(), body.begin(), body.end());
        Put("fuzz_gb_image", std::string("described-") + d.Name, v);
    }
    Put("fuzz_gb_image", "whole-busy", FuzzImageBytes({0x00, 0, 0, 0, 0}, busy));
    Put("fuzz_gb_image", "whole-mbc3-clock", FuzzImageBytes({0x10, 0, 2, 0x80, 3}, busy));
}

void RunSeeds() {
    const std::vector<uint8_t> busy = FuzzBusyProgram();
    struct Run {
        const char* Name;
        uint8_t Header[8];
    } runs[] = {
        {"plain", {0, 0x00, 0x00, 0x00, 0x01, 0x10, 0x80, 0x00}},
        {"mbc1-ram-cgb", {2, 0x31, 0x84, 0x08, 0x04, 0x02, 0x01, 0x55}},
        {"mbc3-clock-sgb", {7, 0x21, 0x03, 0x80, 0x40, 0x20, 0x10, 0xAA}},
        {"huc3-border", {16, 0x10, 0x07, 0xFF, 0x00, 0xFF, 0x00, 0x0F}},
    };
    for (const Run& r : runs) {
        std::vector<uint8_t> v(r.Header, r.Header + 8);
        const std::vector<uint8_t> body = EntryAndHeader({0x00, 0, 0, 0, 0}, busy);
        v.insert(v.end(), body.begin(), body.end());
        Put("fuzz_gb_run", r.Name, v);
    }
}

void SavSeeds() {
    for (int i = 0; i < FuzzSavCartCount; ++i) {
        const FuzzCart& c = FuzzSavCarts[i];
        // Whole files where they are small, a short start otherwise.
        size_t length = c.Type == 0x06 ? 512 : c.Type == 0xFD ? 256 : c.RamSize <= 2 ? 8192 : 300;
        std::vector<uint8_t> v{uint8_t(i)};
        for (size_t k = 0; k < length; ++k) v.push_back(uint8_t(k * 7 + i));
        char name[32];
        std::snprintf(name, sizeof name, "type-%02x.sav", c.Type);
        Put("fuzz_gb_sav", name, v);
    }
}

void ClkSeeds() {
    const std::string good = "RealTime=2024/02/28-23:59:30\nGameTime=2023/12/31-23:59:50\n";
    Put("fuzz_gb_clk", "mbc3.clk", Bytes(0, good));
    Put("fuzz_gb_clk", "mbc3-no-ram-crlf.clk",
        Bytes(1, "RealTime=2000/01/01-00:00:00\r\nGameTime=1999/02/28-12:30:45\r\n"));
    Put("fuzz_gb_clk", "huc3.clk", Bytes(2, "RealTime=2030/06/15-08:00:00\nGameTime=2030/06/15-07:59:00\n"));
    Put("fuzz_gb_clk", "game-only.clk", Bytes(0, "GameTime=2010/10/10-10:10:10\n"));
    Put("fuzz_gb_clk", "far-future.clk",
        Bytes(2, "RealTime=1970/01/01-00:00:00\nGameTime=9999/12/31-23:59:59\n"));
    Put("fuzz_gb_clk", "leap.clk", Bytes(0, "GameTime=2024/02/29-23:59:59\nRealTime=2024/02/29-00:00:00\n"));
}

void StateSeeds() {
    for (int i = 0; i < FuzzStateCartCount; ++i) {
        const FuzzStateCart& c = FuzzStateCarts[i];
        if (!FuzzLoadStateCart(c.Cart.Type)) {
            std::fprintf(stderr, "jyn-fuzz-seeds: %s did not load\n", c.Name);
            continue;
        }
        for (int f = 0; f < 20; ++f) {
            Shell.DrawThisFrame = 1;
            RunOneFrame();
        }
        const std::string path = FuzzSetUp() + "/seed.st0";
        if (GbSaveStateFile(path) == 0)
            Put("fuzz_gb_state", std::string(c.Name) + ".st0", FuzzReadFile(path));
        CloseImage();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: jyn-fuzz-seeds FOLDER\n");
        return 2;
    }
    Root = argv[1];
    FuzzSetUp();
    SettingsSeeds();
    ImageSeeds();
    RunSeeds();
    SavSeeds();
    ClkSeeds();
    StateSeeds();
    return 0;
}

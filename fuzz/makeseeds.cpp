// Writes the seed corpora of the fuzz targets into FOLDER/<target>/: settings files, images
// described in a few bytes and whole small images, programs, battery and clock files, and save
// states saved by the program from the state target's own cartridges. Every byte is the
// project's own. Usage: jyn-fuzz-seeds FOLDER
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzzbodies.h"
#include "gameboy/gb_internal.h"
#include "nes/nes_boards.h"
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

// ---------------------------------------------------------------- NES, NSF, PC Engine

// At 8000: turns on the picture, its interrupt and sound, strobes the pads, then loops writing
// the battery memory, a scroll register and the board's registers.
const std::vector<uint8_t> NesBusy = {
    0x78, 0xD8, 0xA2, 0xFF, 0x9A,       // sei; cld; ldx #$FF; txs
    0xA9, 0x80, 0x8D, 0x00, 0x20,       // PPU control: NMI on
    0xA9, 0x1E, 0x8D, 0x01, 0x20,       // PPU mask: show all
    0xA9, 0x0F, 0x8D, 0x15, 0x40,       // sound channels on
    0xA9, 0xBF, 0x8D, 0x00, 0x40,       // pulse 1
    0xA9, 0x01, 0x8D, 0x16, 0x40,       // pad strobe
    0xA9, 0x00, 0x8D, 0x16, 0x40,       //
    0xEE, 0x00, 0x60,                   // loop at 8023: inc $6000
    0xAD, 0x16, 0x40, 0x8D, 0x05, 0x20, // lda $4016; sta $2005
    0xE8, 0x8A, 0x9D, 0x00, 0x80,       // inx; txa; sta $8000,x
    0x8D, 0x00, 0xC0, 0x8D, 0x01, 0xE0, // sta $C000; sta $E001
    0x4C, 0x23, 0x80,                   // jmp loop
};

std::vector<uint8_t> NesDescribed(int mapper, uint8_t prg, uint8_t chr, uint8_t flags6, uint8_t flags7,
                                  uint8_t cut = 0) {
    std::vector<uint8_t> v{prg, chr, uint8_t((mapper & 0x0F) << 4 | flags6),
                           uint8_t((mapper & 0xF0) | flags7)};
    v.resize(12, 0);
    v.push_back(cut);
    v.insert(v.end(), NesBusy.begin(), NesBusy.end());
    return v;
}

void NesSeeds() {
    // Every board of the table, some with battery memory.
    for (int i = 0; i < NesBoardCount; ++i) {
        const int n = NesBoardTable[i].Number;
        Put("fuzz_nes_image", "board-" + std::to_string(n),
            NesDescribed(n, 4, n % 3 ? 2 : 0, i % 4 == 0 ? 2 : 0, 0));
    }
    Put("fuzz_nes_image", "board-0-48k", NesDescribed(0, 3, 1, 0, 0));
    Put("fuzz_nes_image", "unknown-board-255", NesDescribed(255, 2, 1, 0, 0));
    Put("fuzz_nes_image", "lying-size-cut", NesDescribed(4, 32, 32, 0, 0, 0x85));
    Put("fuzz_nes_image", "huge-nes2", [] {
        std::vector<uint8_t> v = NesDescribed(1, 0xFF, 0xFF, 0, 0x08);
        v[5] = 0x11; // header byte 9: the sizes' upper bits
        return v;
    }());
    Put("fuzz_nes_image", "trainer-four-screen", NesDescribed(4, 2, 2, 0x0C, 0));
    Put("fuzz_nes_image", "zero-banks", NesDescribed(0, 0, 1, 0, 0));
    std::vector<uint8_t> dude = NesDescribed(2, 2, 0, 0, 0);
    std::memcpy(dude.data() + 3, "DiskDude", 8);
    Put("fuzz_nes_image", "disk-dude", dude);
    Put("fuzz_nes_image", "just-a-header", {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    for (int i = 0; i < NesBoardCount; i += 3) {
        std::vector<uint8_t> v{uint8_t(i),     uint8_t(i % 6 | (i % 5) << 3 | (i & 4 ? 0x40 : 0)),
                               uint8_t(i & 1), 0x01,
                               0x08,           0x80,
                               0x10,           0x40};
        v.insert(v.end(), NesBusy.begin(), NesBusy.end());
        Put("fuzz_nes_run", "board-" + std::to_string(NesBoardTable[i].Number), v);
    }
    for (int i = 0; i < 11; ++i) {
        std::vector<uint8_t> v{uint8_t(i)};
        const size_t length = i % 3 == 0 ? 8192 : i % 3 == 1 ? 100 : 9000;
        for (size_t k = 0; k < length; ++k) v.push_back(uint8_t(k * 13 + i));
        Put("fuzz_nes_sav", "board-choice-" + std::to_string(i), v);
    }

    // Stand-in BIOS programs at E000: one reads the side byte by byte, one writes it.
    const std::vector<uint8_t> reader = {
        0x78, 0xA9, 0x83, 0x8D, 0x23, 0x40,       // sei; disk I/O on
        0xA9, 0x07, 0x8D, 0x25, 0x40,             // reset the transfer, read
        0xA9, 0x45, 0x8D, 0x25, 0x40,             // block start
        0xAD, 0x30, 0x40, 0xAD, 0x31, 0x40,       // E010: status, data
        0x9D, 0x00, 0x03, 0xE8, 0xAD, 0x32, 0x40, // keep it; drive status
        0x4C, 0x10, 0xE0,                         // jmp E010
    };
    std::vector<uint8_t> writer = reader;
    writer[12] = 0x41; // block start in write mode
    const std::vector<uint8_t> writeLoop = {0xAD, 0x30, 0x40, 0x8A, 0x8D, 0x24, 0x40, 0xE8, 0x4C, 0x10, 0xE0};
    writer.resize(16);
    writer.insert(writer.end(), writeLoop.begin(), writeLoop.end());
    struct Disk {
        const char* Name;
        uint8_t Kind, Cut, Change;
        const std::vector<uint8_t>* Bios;
    } disks[] = {
        {"fds-header-read", 0x00, 0, 0x13, &reader},
        {"fds-bare-write", 0x05, 0, 0x07, &writer},
        {"fam-61824-read", 0x02, 0, 0x25, &reader},
        {"fam-61849-write", 0x0F, 0, 0x47, &writer},
        {"fds-lying-sides", 0x10, 0, 0x00, &reader},
        {"fds-cut", 0x24, 9, 0x00, &reader},
        {"fam-cut", 0x23, 40, 0x00, &writer},
        {"fds-header-write-read-only", 0x04, 0, 0x0F, &writer},
        {"fds-bare-read-read-only", 0x01, 0, 0x0E, &reader},
    };
    for (const Disk& d : disks) {
        std::vector<uint8_t> v{d.Kind, d.Cut, d.Change};
        // The disk-info block after the signature, then the file count and a file header.
        for (int i = 0; i < 64; ++i) v.push_back(uint8_t(i < 41 ? i : i == 41 ? 2 : i == 42 ? 3 : i * 5));
        v.insert(v.end(), d.Bios->begin(), d.Bios->end());
        Put("fuzz_nes_disk", d.Name, v);
    }
}

void NsfSeeds() {
    // INIT at 8000 turns the sound on; PLAY at 8006 plays a note.
    const std::vector<uint8_t> code = {0xA9, 0x0F, 0x8D, 0x15, 0x40, 0x60, 0xA9, 0xBF, 0x8D, 0x00, 0x40,
                                       0xA9, 0xFF, 0x8D, 0x02, 0x40, 0xA9, 0x00, 0x8D, 0x03, 0x40, 0x60};
    struct Song {
        const char* Name;
        uint8_t Version, Songs, Start, Chips, Length;
        bool Banked;
        uint16_t Load;
    } songs[] = {
        {"plain", 1, 3, 1, 0x00, 0, false, 0x8000},        {"banked", 1, 2, 2, 0x00, 8, true, 0x8000},
        {"vrc6", 1, 1, 1, 0x01, 1, false, 0x8000},         {"mmc5", 1, 1, 1, 0x08, 1, false, 0x8000},
        {"n106", 1, 4, 9, 0x10, 2, false, 0x8000},         {"5b", 2, 1, 1, 0x20, 1, false, 0x8000},
        {"too-low", 1, 1, 1, 0x00, 0, false, 0x6000},      {"late-load", 1, 1, 1, 0x00, 2, false, 0xF000},
        {"banked-big", 2, 255, 0, 0x3F, 40, true, 0x8123},
    };
    for (const Song& s : songs) {
        std::vector<uint8_t> v{
            s.Version, uint8_t(s.Load), uint8_t(s.Load >> 8), 0x00, 0x80, 0x06, 0x80, s.Songs,
            s.Start,   s.Chips};
        for (int b = 0; b < 8; ++b) v.push_back(s.Banked ? uint8_t(b * 3) : 0);
        v.push_back(s.Version >= 2 ? 0x40 : 0), v.push_back(0), v.push_back(0);
        v.push_back(s.Length);
        v.push_back(0x10), v.push_back(0x41); // the pad: Select, then A and Right
        v.insert(v.end(), code.begin(), code.end());
        Put("fuzz_nsf", s.Name, v);
    }
}

// At E000: maps RAM at 2000 and the I/O page at 0000, then loops writing RAM, a VDC register
// and the pad port.
const std::vector<uint8_t> PceBusy = {
    0x78, 0xD4, 0xA9, 0xF8, 0x53, 0x02,             // sei; csh; RAM at 2000
    0xA9, 0xFF, 0x53, 0x01, 0xA9, 0xF7, 0x53, 0x04, // I/O at 0000, backup RAM at 4000
    0xEE, 0x00, 0x20,                               // E00E: inc $2000
    0xA9, 0x05, 0x8D, 0x00, 0x00,                   // VDC register 5
    0xA9, 0xFF, 0x8D, 0x02, 0x00,                   //
    0x8D, 0x00, 0x10, 0xAD, 0x00, 0x10,             // pad port
    0x80, 0xEB,                                     // bra E00E
};

void PceSeeds() {
    struct Card {
        const char* Name;
        uint8_t Banks, Flags, Cut, Backup;
    } cards[] = {
        {"one-bank", 1, 0x40, 0, 0},      {"32-banks", 16, 0, 0, 1},     {"48-banks-split", 24, 0, 0, 0},
        {"copier-header", 4, 0x01, 0, 1}, {"cut-short", 4, 0x80, 20, 0}, {"over-4mb", 255, 0, 0, 0},
        {"320-banks", 160, 0, 0, 1},      {"odd-banks", 3, 0x40, 0, 0},  {"raw-short", 0, 0, 0, 0},
    };
    for (const Card& c : cards) {
        std::vector<uint8_t> v{c.Banks, c.Flags, c.Cut, c.Backup};
        for (int i = 0; i < 16; ++i) v.push_back(uint8_t(0x30 + i));
        v.insert(v.end(), PceBusy.begin(), PceBusy.end());
        Put("fuzz_pce_image", c.Name, v);
    }
    for (int i = 0; i < 10; ++i) {
        std::vector<uint8_t> v{uint8_t(i), 0x01, 0x10, 0x80, 0x08, uint8_t(i % 2 ? 0xA5 : 0x00)};
        for (int k = 0; k < 16; ++k) v.push_back(uint8_t(k * 17 + i));
        v.insert(v.end(), PceBusy.begin(), PceBusy.end());
        Put("fuzz_pce_run", "banks-choice-" + std::to_string(i), v);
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
    NesSeeds();
    NsfSeeds();
    PceSeeds();
    return 0;
}

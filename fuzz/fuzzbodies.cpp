#include "fuzz/fuzzbodies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gameboy/gb_internal.h"
#include "platform/headless/headless.h"
#include "shell/shell.h"

namespace {

// ---------------------------------------------------------------- shared checks

bool Inside(const uint8_t* page, const uint8_t* base, size_t size) {
    return page >= base && page + 0x1000 <= base + size;
}

// Every page pointer lies wholly inside a memory the machine owns: the flat array, VRAM, WRAM,
// a ROM bank of the image or a RAM bank of the cartridge.
bool PagesValid() {
    const GbMachineState& m = GbMachine;
    for (int p = 0; p < 16; ++p) {
        const uint8_t* page = m.PageTable[p];
        if ((p == 0xA || p == 0xB) && GbCart.RegisterShown) continue; // a register's value page
        bool ok = Inside(page, m.FlatMemory, sizeof m.FlatMemory) || Inside(page, m.Vram, sizeof m.Vram) ||
                  Inside(page, m.Wram, sizeof m.Wram);
        for (int b = 1; !ok && b < GbCart.RomBankCount; ++b) ok = Inside(page, GbCart.RomBanks[b], 0x4000);
        for (int b = 0; !ok && b < GbCart.RamBankCount; ++b) ok = Inside(page, GbCart.RamBanks[b], 0x2000);
        if (!ok) return false;
    }
    return true;
}

int MonthLength(int year, int month) {
    static const uint8_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && year % 4 == 0 ? 29 : lengths[month - 1];
}

bool ClockInRange(const GbClockTime& t) {
    return t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= MonthLength(t.Year, t.Month) &&
           t.Hour < 24 && t.Minute < 60 && t.Second < 60;
}

void RunFrames(int count) {
    for (int f = 0; f < count; ++f) {
        Shell.DrawThisFrame = 1;
        RunOneFrame();
    }
}

void ResetSettings() {
    SetDefaultBindings();
    ModeSetting = 2;
    Video.Zoom = 1;
    Video.FullScreen = 0;
    Settings.WinPosX = 100;
    Settings.WinPosY = 50;
    Settings.RomPath = Settings.StartDirectory;
}

// ---------------------------------------------------------------- images described in a few bytes

// Inputs shorter than one bank describe an image instead of being one, so the fuzzer reaches
// large images, short last banks and headers in the places the loader looks for them:
// byte 0 the bank count (0-129; 0 = the remaining bytes are the whole file), byte 1 bit 7 cuts
// the last bank short by (bits 0-6 + 1) x 97 bytes, byte 2 the copies (bit 0 the logo in bank 0,
// bit 1 the header in the last bank, bit 2 the header in banks 0x10 and 0x20 with another
// title), and the rest lands at 0x100 of bank 0 (entry point and header).
std::vector<uint8_t> DescribedImage(const uint8_t* data, size_t size) {
    if (size < 3) return std::vector<uint8_t>(data, data + size);
    const size_t banks = data[0] % 130;
    if (banks == 0) return std::vector<uint8_t>(data + 3, data + size);
    std::vector<uint8_t> image(banks * 0x4000, 0);
    const size_t bodyLength = std::min(size - 3, size_t(0x4000 - 0x100));
    std::copy(data + 3, data + 3 + bodyLength, image.begin() + 0x100);
    const uint8_t flags = data[2];
    if (flags & 1) std::copy(FuzzLogo, FuzzLogo + 48, image.begin() + 0x104);
    auto copyHeader = [&](size_t bank, uint8_t titleXor) {
        if (bank == 0 || bank >= banks) return;
        std::copy(image.begin() + 0x100, image.begin() + 0x150, image.begin() + long(bank * 0x4000 + 0x100));
        image[bank * 0x4000 + 0x134] ^= titleXor;
    };
    if (flags & 2) copyHeader(banks - 1, 0);
    if (flags & 4) copyHeader(0x10, 0x10), copyHeader(0x20, 0x20);
    if (data[1] & 0x80) image.resize(image.size() - (size_t(data[1] & 0x7F) + 1) * 97);
    return image;
}

// ---------------------------------------------------------------- cartridge tables

const uint8_t ModeWords[] = {0, 1, 2, 0x81, 3, 0x40};

} // namespace

const FuzzStateCart FuzzStateCarts[] = {
    {"plain", {0x00, 0, 0, 0x00, 0x00}, 0},
    {"mbc1-ram-cgb", {0x03, 1, 3, 0x80, 0x00}, 2},
    {"mbc2", {0x06, 0, 0, 0x00, 0x00}, 0},
    {"mbc3-clock-sgb", {0x10, 1, 2, 0x00, 0x03}, 1},
    {"mbc5-rumble-cgbonly", {0x1E, 2, 2, 0xC0, 0x00}, 2},
    {"huc3", {0xFE, 0, 1, 0x00, 0x00}, 0},
    {"tama5", {0xFD, 0, 0, 0x00, 0x00}, 0},
    {"mmm01", {0x0D, 1, 2, 0x00, 0x00}, 0},
    {"camera", {0xFC, 0, 2, 0x00, 0x00}, 0},
    {"huc1-sgb-cgb-initial-border", {0xFF, 0, 1, 0x80, 0x03}, 0x40},
    {"mbc1-sgb-border", {0x01, 0, 0, 0x00, 0x03}, 0x81},
    {"mbc3-sgb-cgb-border", {0x13, 0, 2, 0x80, 0x03}, 3},
};
const int FuzzStateCartCount = int(sizeof FuzzStateCarts / sizeof FuzzStateCarts[0]);

const FuzzCart FuzzSavCarts[] = {
    {0x03, 0, 3, 0, 0}, // MBC1, four RAM banks
    {0x06, 0, 0, 0, 0}, // MBC2, 512 bytes
    {0x13, 0, 2, 0, 0}, // MBC3, one bank
    {0x1B, 0, 4, 0, 0}, // MBC5, sixteen banks
    {0xFF, 0, 1, 0, 0}, // HuC1
    {0xFD, 0, 0, 0, 0}, // TAMA5, its 256-byte buffer
    {0x0F, 0, 0, 0, 0}, // MBC3 with clock and battery but no RAM: no ".sav"
    {0x09, 0, 2, 0, 0}, // ROM + RAM + battery
    {0x1E, 0, 3, 0, 0}, // MBC5 rumble
    {0x0D, 1, 2, 0, 0}, // MMM01
    {0xFE, 0, 1, 0, 0}, // HuC3
};
const int FuzzSavCartCount = int(sizeof FuzzSavCarts / sizeof FuzzSavCarts[0]);

const FuzzCart FuzzClkCarts[] = {
    {0x10, 0, 2, 0, 0}, // MBC3 + timer + RAM + battery
    {0x0F, 0, 0, 0, 0}, // MBC3 + timer + battery
    {0xFE, 0, 1, 0, 0}, // HuC3
};
const int FuzzClkCartCount = int(sizeof FuzzClkCarts / sizeof FuzzClkCarts[0]);

bool FuzzLoadStateCart(uint8_t type) {
    int index = type % FuzzStateCartCount;
    for (int i = 0; i < FuzzStateCartCount; ++i)
        if (FuzzStateCarts[i].Cart.Type == type) index = i;
    const FuzzStateCart& c = FuzzStateCarts[index];
    ModeSetting = c.Mode;
    return FuzzOpen(FuzzImageFile(std::string("state-") + c.Name + ".gb", c.Cart, FuzzBusyProgram()));
}

// ---------------------------------------------------------------- jyn.ini

int FuzzSettingsBody(const uint8_t* data, size_t size) {
    FuzzSetUp();
    FuzzClearSaves();
    ResetSettings();
    FuzzWriteFile("jyn.ini", data, size);
    FuzzCheck(SettingsRead() == 0, "an existing jyn.ini was not read");
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 4; ++k)
            for (int b = 0; b < ButtonCount; ++b)
                FuzzCheck(KeyBinding(p, k, b) < 4096, "a key code beyond 4096");
    FuzzCheck(Video.Zoom >= 1 && Video.Zoom <= 4, "zoom outside 1..4");
    FuzzCheck(Video.FullScreen == 0 || Video.FullScreen == 1, "full screen neither 0 nor 1");
    FuzzCheck(Settings.RomPath.size() <= 2047, "RomPath longer than 2047 characters");
    const std::string first = SettingsText();
    FuzzCheck(SettingsWrite() == 0, "jyn.ini could not be written");
    const std::string path = Settings.RomPath;
    ResetSettings();
    FuzzCheck(SettingsRead() == 0, "the written jyn.ini was not read");
    // A path ending in a carriage return loses it, as every line's end does.
    if (path.empty() || path.back() != '\r')
        FuzzCheck(SettingsText() == first, "jyn.ini written back reads differently");
    return 0;
}

// ---------------------------------------------------------------- images

int FuzzGbImageBody(const uint8_t* data, size_t size) {
    FuzzSetUp();
    FuzzClearSaves();
    ModeSetting = 2;
    const std::vector<uint8_t> image =
        size >= 0x4000 ? std::vector<uint8_t>(data, data + size) : DescribedImage(data, size);
    const std::string path = FuzzWriteFile("image.gb", image.data(), image.size());
    if (FuzzOpen(path)) {
        FuzzCheck(GbCart.RomBankCount >= 2 && GbCart.RomBankCount <= 512 &&
                      size_t(GbCart.RomBankCount) * 0x4000 == image.size(),
                  "the loaded bank count differs from the file");
        FuzzCheck(PagesValid(), "a page outside the machine's memories after loading");
        RunFrames(1);
        FuzzCheck(PagesValid(), "a page outside the machine's memories after a frame");
        CloseImage();
    }
    FuzzCheck(!Shell.RomLoaded && !GbMachine.Loaded, "an image stayed loaded");
    return 0;
}

// ---------------------------------------------------------------- programs

// Byte 0 the cartridge type, byte 1 ROM size (bits 0-1) and RAM size (bits 4-6), byte 2 the
// header's Color (bit 7) and Super Game Boy (bit 0) flags and the mode (bits 1-3), bytes 3-6
// player 1's buttons in each of four frames, byte 7 player 2's; the rest is the program at 0x100.
int FuzzGbRunBody(const uint8_t* data, size_t size) {
    FuzzSetUp();
    FuzzClearSaves();
    if (size < 8) return 0;
    static const uint8_t types[] = {0x00, 0x01, 0x03, 0x05, 0x06, 0x0D, 0x0F, 0x10, 0x11,
                                    0x13, 0x19, 0x1B, 0x1C, 0x1E, 0xFC, 0xFD, 0xFE, 0xFF};
    FuzzCart cart{};
    cart.Type = types[data[0] % sizeof types];
    cart.RomSize = uint8_t(data[1] & 3) % 3;
    cart.RamSize = uint8_t((data[1] >> 4) & 7) % 5;
    cart.Color = data[2] & 0x80;
    cart.Sgb = (data[2] & 1) ? 3 : 0;
    ModeSetting = ModeWords[((data[2] >> 1) & 7) % sizeof ModeWords];
    std::vector<uint8_t> rom = FuzzImageBytes(cart);
    const uint8_t* program = data + 8;
    const size_t length = size - 8;
    // The program covers the entry point; the header fields chosen above stay.
    for (size_t i = 0; i < length && 0x100 + i < rom.size(); ++i) {
        const size_t at = 0x100 + i;
        if (at < 0x143 || at > 0x149) rom[at] = program[i];
    }
    const std::string path = FuzzWriteFile("run.gb", rom.data(), rom.size());
    if (!FuzzOpen(path)) return 0;
    static const int buttons[8] = {ButtonUp, ButtonDown, ButtonLeft,  ButtonRight,
                                   ButtonA,  ButtonB,    ButtonStart, ButtonSelect};
    for (int f = 0; f < 4; ++f) {
        for (int player = 0; player < 2; ++player) {
            const uint8_t pad = player == 0 ? data[3 + f] : uint8_t(data[7] >> f | data[7] << (8 - f));
            for (int k = 0; k < 8; ++k)
                HeadlessHost.Held[KeyBinding(player, 0, buttons[k]) & 4095] = (pad >> k) & 1;
        }
        Shell.DrawThisFrame = f != 2;
        RunOneFrame();
        FuzzCheck(PagesValid(), "a page outside the machine's memories after a frame");
    }
    std::fill(std::begin(HeadlessHost.Held), std::end(HeadlessHost.Held), 0);
    CloseImage();
    return 0;
}

// ---------------------------------------------------------------- battery files

// Byte 0 picks the cartridge; the rest is its ".sav". A program that never touches the memory
// must leave the file as it was read: the bytes read, zeros after a short file, cut at the
// cartridge's size.
int FuzzGbSavBody(const uint8_t* data, size_t size) {
    FuzzSetUp();
    FuzzClearSaves();
    if (size < 1) return 0;
    const FuzzCart& cart = FuzzSavCarts[data[0] % FuzzSavCartCount];
    char name[32];
    std::snprintf(name, sizeof name, "sav-%02x.gb", cart.Type);
    const std::string image = FuzzImageFile(name, cart);
    const std::string savPath = GbSavePath(image, ".sav");
    MakeSureDirectoryPathExists(Settings.GbBatteryDir);
    {
        const std::string written =
            FuzzWriteFile("gbsave/" + std::string(name, std::strlen(name) - 3) + ".sav", data + 1, size - 1);
        FuzzCheck(written == savPath, "the battery file is not where the loader looks");
    }
    ModeSetting = 2;
    FuzzCheck(FuzzOpen(image), "the battery cartridge did not load");
    size_t expected = 0;
    if (cart.Type == 0x06)
        expected = 512;
    else if (GbCart.MbcKind == GbMbcKindTama5)
        expected = 256;
    else if (GbCart.HasBattery)
        expected = size_t(GbCart.RamBankCount) * 0x2000;
    RunFrames(1);
    CloseImage();
    std::error_code ec;
    if (expected == 0) {
        // Nothing to keep: the file the user had is left alone.
        FuzzCheck(FuzzReadFile(savPath) == std::vector<uint8_t>(data + 1, data + size),
                  "a cartridge without memory to keep changed its battery file");
        return 0;
    }
    std::vector<uint8_t> want(expected, 0);
    std::copy(data + 1, data + std::min(size, expected + 1), want.begin());
    FuzzCheck(FuzzReadFile(savPath) == want, "the battery file written back differs from the one read");
    return 0;
}

// ---------------------------------------------------------------- clock files

// Byte 0 picks the cartridge; the rest is its ".clk".
int FuzzGbClkBody(const uint8_t* data, size_t size) {
    FuzzSetUp();
    FuzzClearSaves();
    if (size < 1) return 0;
    const FuzzCart& cart = FuzzClkCarts[data[0] % FuzzClkCartCount];
    char name[32];
    std::snprintf(name, sizeof name, "clk-%02x.gb", cart.Type);
    const std::string image = FuzzImageFile(name, cart);
    const std::string clkPath = GbSavePath(image, ".clk");
    MakeSureDirectoryPathExists(Settings.GbBatteryDir);
    {
        const std::string written =
            FuzzWriteFile("gbsave/" + std::string(name, std::strlen(name) - 3) + ".clk", data + 1, size - 1);
        FuzzCheck(written == clkPath, "the clock file is not where the loader looks");
    }
    ModeSetting = 2;
    FuzzCheck(FuzzOpen(image), "the clock cartridge did not load");
    FuzzCheck(GbCart.HasClock, "the clock cartridge has no clock");
    FuzzCheck(ClockInRange(GbCart.GameClock), "the clock read from the file is out of range");
    FuzzCheck(GbCart.Huc3Clock <= 0xFFF, "the HuC3 clock value is beyond 12 bits");
    RunFrames(2);
    for (int t = 0; t < 130; ++t) GbClockTick();
    FuzzCheck(ClockInRange(GbCart.GameClock), "the running clock went out of range");
    const GbClockTime game = GbCart.GameClock;
    CloseImage();
    // The file written reads back: taken at its own RealTime, it gives the clock it was written
    // from (a year beyond 9999 is kept as 9999).
    const std::vector<uint8_t> text = FuzzReadFile(clkPath);
    const std::string s(text.begin(), text.end());
    GbClockTime real{}, back{};
    uint16_t days = 0;
    FuzzCheck(std::sscanf(s.c_str(), "RealTime=%hu/%hhu/%hhu-%hhu:%hhu:%hhu", &real.Year, &real.Month,
                          &real.Day, &real.Hour, &real.Minute, &real.Second) == 6,
              "the clock file written has not the two lines");
    FuzzCheck(GbParseClockText(s, real, &back, &days) == 0, "the clock file written does not read back");
    if (game.Year <= 9999)
        FuzzCheck(back.Year == game.Year && back.Month == game.Month && back.Day == game.Day &&
                      back.Hour == game.Hour && back.Minute == game.Minute && back.Second == game.Second,
                  "the clock file written reads back as another time");
    return 0;
}

// ---------------------------------------------------------------- save states

// A fuzzed state over a loaded cartridge, two frames, then a state saved from the result must
// reload to the same bytes.
int FuzzGbStateBody(const uint8_t* data, size_t size) {
    const std::string& dir = FuzzSetUp();
    FuzzClearSaves();
    FuzzCheck(FuzzLoadStateCart(size > FuzzStateTypeOffset ? data[FuzzStateTypeOffset] : 0),
              "the state's cartridge did not load");
    const std::string path = FuzzWriteFile("state.st0", data, size);
    GbLoadStateFile(path);
    FuzzCheck(PagesValid(), "a page outside the machine's memories after loading a state");
    RunFrames(2);
    FuzzCheck(PagesValid(), "a page outside the machine's memories after running a state");
    const std::string again = dir + "/again.st0", twice = dir + "/twice.st0";
    FuzzCheck(GbSaveStateFile(again) == 0, "the state could not be saved");
    FuzzCheck(GbLoadStateFile(again) == 0, "a state just saved was refused");
    FuzzCheck(GbSaveStateFile(twice) == 0, "the state could not be saved twice");
    FuzzCheck(FuzzReadFile(again) == FuzzReadFile(twice), "a state saved, loaded and saved again differs");
    CloseImage();
    return 0;
}

const FuzzTarget FuzzTargets[] = {
    {"fuzz_settings", FuzzSettingsBody},
    {"fuzz_gb_image", FuzzGbImageBody},
    {"fuzz_gb_run", FuzzGbRunBody},
    {"fuzz_gb_sav", FuzzGbSavBody},
    {"fuzz_gb_clk", FuzzGbClkBody},
    {"fuzz_gb_state", FuzzGbStateBody},
    {"fuzz_nes_image", FuzzNesImageBody},
    {"fuzz_nes_run", FuzzNesRunBody},
    {"fuzz_nes_sav", FuzzNesSavBody},
    {"fuzz_nes_disk", FuzzNesDiskBody},
    {"fuzz_nsf", FuzzNsfBody},
    {"fuzz_pce_image", FuzzPceImageBody},
    {"fuzz_pce_run", FuzzPceRunBody},
};
const int FuzzTargetCount = int(sizeof FuzzTargets / sizeof FuzzTargets[0]);

// The fuzz bodies of the NES (cartridges, battery files, disk images, a program run), the NSF
// player and the PC Engine (HuCards, a program run with its backup RAM). Small inputs describe
// large images; every body checks that the page pointers stay inside the machine's memories,
// that a save file is written back exactly as the memory it keeps (so one the run never changed
// comes back byte for byte), and that an unload leaves no memory and no stray file behind.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzzbodies.h"
#include "nes/nes_boards.h"
#include "nes/nes_disk.h"
#include "nes/nes_internal.h"
#include "nsf/nsf_internal.h"
#include "pcengine/pce_internal.h"
#include "platform/headless/headless.h"
#include "shell/shell.h"

// ---------------------------------------------------------------- shared

static bool Within(uintptr_t start, size_t length, const void* base, size_t size) {
    const uintptr_t b = uintptr_t(base);
    return base && start >= b && start + length <= b + size;
}

static bool AllBytes(const uint8_t* p, size_t n, uint8_t value) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != value) return false;
    return true;
}

// Every file under the scratch folder, as paths relative to it.
static std::set<std::string> ScratchFiles() {
    std::set<std::string> files;
    const std::filesystem::path root = FuzzSetUp();
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files.insert(std::filesystem::relative(it->path(), root).string());
    return files;
}

// Every file under the scratch folder but the named ones is removed, so each input starts alike.
static void KeepOnly(const std::set<std::string>& keep) {
    FuzzClearSaves();
    const std::string root = FuzzSetUp();
    std::error_code ec;
    for (const std::string& f : ScratchFiles())
        if (!keep.count(f)) std::filesystem::remove(root + "/" + f, ec);
    for (const char* dir : {"/fcsave", "/pcesave"}) std::filesystem::remove_all(root + dir, ec);
}

static std::string Relative(const std::string& path) {
    return std::filesystem::relative(path, FuzzSetUp()).string();
}

// After an unload only these files exist in the scratch folder: no temporary file of a save.
static void CheckFilesAre(std::set<std::string> expected, const char* what) {
    FuzzCheck(ScratchFiles() == expected, what);
}

// Player 1 holds pad bits 0-7 (up down left right A B start select) and player 2 `pad2`.
static void HoldPads(uint8_t pad1, uint8_t pad2) {
    static const int buttons[8] = {ButtonUp, ButtonDown, ButtonLeft,  ButtonRight,
                                   ButtonA,  ButtonB,    ButtonStart, ButtonSelect};
    for (int player = 0; player < 2; ++player)
        for (int k = 0; k < 8; ++k)
            HeadlessHost.Held[KeyBinding(player, 0, buttons[k]) & 4095] = ((player ? pad2 : pad1) >> k) & 1;
}

static void ReleasePads() {
    std::fill(std::begin(HeadlessHost.Held), std::end(HeadlessHost.Held), 0);
}

static void Frame(bool draw) {
    Shell.DrawThisFrame = draw;
    RunOneFrame();
}

// ---------------------------------------------------------------- NES

// CPU page p (8 KB) lies in the RAM image or the program ROM; pattern page p (1 KB) in the
// pattern ROM or the PPU's memory, or reads as a disabled pattern page (all 0xFF); nametables
// in the PPU's memory or the pattern ROM.
static bool NesPagesValid() {
    const NesMachineState& m = NesMachine;
    for (int p = 0; p < 8; ++p) {
        const uintptr_t at = m.PrgPageTable[p] + uintptr_t(p) * 0x2000;
        if (!Within(at, 0x2000, m.CpuMemoryImage, sizeof m.CpuMemoryImage) &&
            !Within(at, 0x2000, m.PrgRom, m.PrgRomSize))
            return false;
    }
    for (int p = 0; p < 12; ++p) {
        const uintptr_t at =
            m.PpuPageTable[p] + (p < 8 ? uintptr_t(p) * 0x400 : 0x2000 + uintptr_t(p - 8) * 0x400);
        if (Within(at, 0x400, m.PpuMemory, 0x4000) || Within(at, 0x400, m.ChrRom, m.ChrRomSize)) continue;
        if (p < 8 && AllBytes(reinterpret_cast<const uint8_t*>(at), 0x400, 0xFF)) continue;
        return false;
    }
    return true;
}

// Nothing of an image is left after its unload.
static void CheckNesUnloaded() {
    const NesMachineState& m = NesMachine;
    FuzzCheck(!Shell.RomLoaded && !m.Loaded, "an NES image stayed loaded");
    FuzzCheck(!m.PrgRom && !m.ChrRom && !m.PpuMemory && !m.PrgRomSize && !m.ChrRomSize,
              "an NES image's memory was not freed");
    FuzzCheck(NesDisk.Sides.empty() && NesDisk.Container.empty() && NesDisk.ImagePath.empty(),
              "a disk image's memory was not freed");
    FuzzCheck(NesBatteryPath().empty(), "the battery path outlived its image");
}

// The bytes of the battery memory of the loaded image (6000-7FFF, or a board's own memory).
static std::vector<uint8_t> NesBatteryBytes(bool boardMemory) {
    if (boardMemory) return std::vector<uint8_t>(NesBoardBattery, NesBoardBattery + NesBoardBatterySize);
    return std::vector<uint8_t>(NesMachine.CpuMemoryImage + 0x6000, NesMachine.CpuMemoryImage + 0x8000);
}

// A cartridge image: the header, then program banks each holding `program` at the start of
// every 8 KB with the vectors at its end pointing at 8000, then pattern banks of a pattern.
static std::vector<uint8_t> NesImage(const uint8_t header[16], size_t prgBytes, size_t chrBytes, bool trainer,
                                     const uint8_t* program, size_t programSize) {
    const size_t prgAt = 16 + (trainer ? 512 : 0);
    std::vector<uint8_t> image(prgAt + prgBytes + chrBytes, 0xEA);
    std::copy(header, header + 16, image.begin());
    std::fill(image.begin() + 16, image.begin() + long(prgAt), 0x60);
    for (size_t bank = 0; bank + 0x2000 <= prgBytes; bank += 0x2000) {
        std::copy(program, program + std::min(programSize, size_t(0x1FF0)),
                  image.begin() + long(prgAt + bank));
        for (int v = 0; v < 3; ++v) {
            image[prgAt + bank + 0x1FFA + size_t(v) * 2] = 0x00;
            image[prgAt + bank + 0x1FFB + size_t(v) * 2] = 0x80;
        }
    }
    const size_t chrAt = prgAt + prgBytes;
    for (size_t i = 0; i < chrBytes; ++i) image[chrAt + i] = uint8_t(i * 7 + (i >> 10));
    return image;
}

// Loads an NES image, runs it, checks its pages and its battery file, unloads it and checks that
// nothing is left; `pads` holds player 1's buttons in each frame, then player 2's.
static void NesRunAndUnload(const std::string& image, const uint8_t* pads, int frames,
                            const std::function<void()>& afterLoad = nullptr) {
    const int problems = Shell.ProblemCount;
    const bool loaded = FuzzOpen(image);
    if (!loaded)
        FuzzCheck(Shell.ProblemCount > problems && std::strstr(ProblemLine, image.c_str()),
                  "a refused NES image gave no reason naming the file");
    if (loaded) {
        if (afterLoad) afterLoad();
        const NesMachineState& m = NesMachine;
        FuzzCheck(m.Loaded && Shell.RomLoaded, "a loaded NES image is not marked loaded");
        FuzzCheck(NesPagesValid(), "an NES page outside the machine's memories after loading");
        for (int f = 0; f < frames; ++f) {
            HoldPads(pads ? pads[f] : 0, pads ? pads[frames] : 0);
            Frame(f != 1);
            FuzzCheck(NesPagesValid(), "an NES page outside the machine's memories after a frame");
        }
        ReleasePads();
    }
    const std::string battery = loaded ? NesBatteryPath() : std::string();
    const bool board = loaded && !(NesMachine.IsDiskSystem) && NesBoardBattery && battery.size() > 4 &&
                       battery.compare(battery.size() - 4, 4, ".nmc") == 0;
    const std::vector<uint8_t> kept = battery.empty() ? std::vector<uint8_t>() : NesBatteryBytes(board);
    CloseImage();
    CheckNesUnloaded();
    std::set<std::string> files = {Relative(image)};
    if (!battery.empty() && !kept.empty()) {
        files.insert(Relative(battery));
        FuzzCheck(FuzzReadFile(battery) == kept, "the NES battery file differs from the memory it keeps");
    }
    CheckFilesAre(files, "an NES unload left another file than the image and its battery");
    if (!loaded) return;
    // Nothing the run left behind reaches the next load: RAM, PPU memory and sprite memory are
    // zero, the battery memory holds its file (the trainer lands at 7000).
    FuzzCheck(FuzzOpen(image), "an NES image that loaded once did not load again");
    const NesMachineState& m = NesMachine;
    FuzzCheck(AllBytes(m.CpuMemoryImage, 0x6000, 0) && AllBytes(m.PpuMemory, 0x4000, 0) &&
                  AllBytes(NesPpu.Oam, sizeof NesPpu.Oam, 0),
              "memory left by the last run is seen by the next load");
    if (!kept.empty())
        FuzzCheck(NesBatteryBytes(board) == kept, "the battery memory read again differs from its file");
    else if (!(FuzzReadFile(image)[6] & 4))
        FuzzCheck(AllBytes(m.CpuMemoryImage + 0x6000, 0x2000, 0),
                  "work RAM left by the last run is seen by the next load");
    CloseImage();
    if (!kept.empty())
        FuzzCheck(FuzzReadFile(battery) == kept, "a load without writes changed the battery file");
}

// Inputs that start with the image signature are the file itself. Others describe one:
// bytes 0-11 header bytes 4-15 (sizes, flags, mapper number), byte 12 bit 7 cuts the file
// short by (bits 0-6 + 1) x 211 bytes; the rest is the program at every 8 KB of program ROM.
// Program ROM above 4 MB and pattern ROM above 2 MB are cut there (the header then lies).
int FuzzNesImageBody(const uint8_t* data, size_t size) {
    FuzzSetUp();
    KeepOnly({});
    std::vector<uint8_t> image;
    if (size >= 4 && std::memcmp(data, "NES\x1A", 4) == 0) {
        image.assign(data, data + size);
    } else {
        if (size < 13) return 0;
        uint8_t header[16] = {'N', 'E', 'S', 0x1A};
        std::copy(data, data + 12, header + 4);
        size_t prg = header[4], chr = header[5];
        if ((header[7] & 0x0C) == 0x08)
            prg |= size_t(header[9] & 0x0F) << 8, chr |= size_t(header[9] >> 4) << 8;
        const size_t prgBytes = std::min(prg * 0x4000, size_t(4) << 20);
        const size_t chrBytes = std::min(chr * 0x2000, size_t(2) << 20);
        image = NesImage(header, prgBytes, chrBytes, header[6] & 4, data + 13, size - 13);
        if (data[12] & 0x80)
            image.resize(image.size() - std::min(image.size(), (size_t(data[12] & 0x7F) + 1) * 211));
    }
    const std::string path = FuzzWriteFile("image.nes", image.data(), image.size());
    NesRunAndUnload(path, nullptr, 2, [&] {
        // The sizes loaded are the header's.
        const uint8_t* h = image.data();
        size_t prg = h[4], chr = h[5];
        if ((h[7] & 0x0C) == 0x08) prg |= size_t(h[9] & 0x0F) << 8, chr |= size_t(h[9] >> 4) << 8;
        FuzzCheck(NesMachine.PrgRomSize == prg * 0x4000 && NesMachine.ChrRomSize == chr * 0x2000,
                  "the loaded ROM sizes differ from the header's");
    });
    return 0;
}

// Byte 0 the board (an index into the table of boards), byte 1 the program size (bits 0-2:
// 16 KB << n, n up to 5), the pattern size (bits 3-5: none, or 8 KB << (n - 1)), the battery
// (bit 6) and four screens (bit 7), byte 2 bit 0 the mirroring, bytes 3-6 player 1's buttons
// in four frames and byte 7 player 2's; the rest is the program at every 8 KB.
int FuzzNesRunBody(const uint8_t* data, size_t size) {
    FuzzSetUp();
    KeepOnly({});
    if (size < 8) return 0;
    const int mapper = NesBoardTable[data[0] % NesBoardCount].Number;
    const size_t prgBytes = size_t(0x4000) << std::min(data[1] & 7, 5);
    const int chrCode = (data[1] >> 3) & 7;
    const size_t chrBytes = chrCode ? size_t(0x2000) << (chrCode - 1) : 0;
    uint8_t header[16] = {'N', 'E', 'S', 0x1A};
    header[4] = uint8_t(prgBytes / 0x4000);
    header[5] = uint8_t(chrBytes / 0x2000);
    header[6] =
        uint8_t((mapper & 0x0F) << 4 | (data[1] & 0x40 ? 2 : 0) | (data[1] & 0x80 ? 8 : 0) | (data[2] & 1));
    header[7] = uint8_t(mapper & 0xF0);
    const std::vector<uint8_t> image = NesImage(header, prgBytes, chrBytes, false, data + 8, size - 8);
    const std::string path = FuzzWriteFile("run.nes", image.data(), image.size());
    uint8_t pads[5] = {data[3], data[4], data[5], data[6], data[7]};
    NesRunAndUnload(path, pads, 4);
    return 0;
}

// Byte 0 picks a board with battery memory; the rest is its battery file (".sav", or ".nmc" for
// board 19 without the battery flag). A program that never touches the memory gets the file
// back as read: the bytes read, zeros after a short file, cut at the memory's size.
int FuzzNesSavBody(const uint8_t* data, size_t size) {
    FuzzSetUp();
    KeepOnly({});
    if (size < 1) return 0;
    struct Board {
        int Mapper;
        bool Battery;
    };
    static const Board boards[] = {{0, true},  {1, true},   {4, true},  {5, true},  {10, true}, {16, true},
                                   {19, true}, {19, false}, {69, true}, {80, true}, {82, true}};
    const Board& b = boards[data[0] % (sizeof boards / sizeof boards[0])];
    uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1};
    header[6] = uint8_t((b.Mapper & 0x0F) << 4 | (b.Battery ? 2 : 0));
    header[7] = uint8_t(b.Mapper & 0xF0);
    static const uint8_t idle[] = {0x78, 0x4C, 0x01, 0x80}; // sei; jmp *
    char name[32];
    std::snprintf(name, sizeof name, "sav-%d%s.nes", b.Mapper, b.Battery ? "" : "-nmc");
    const std::vector<uint8_t> image = NesImage(header, 0x8000, 0x2000, false, idle, sizeof idle);
    const std::string path = FuzzWriteFile(name, image.data(), image.size());
    const std::string battery =
        FuzzSetUp() + "/fcsave/" + std::string(name, std::strlen(name) - 4) + (b.Battery ? ".sav" : ".nmc");
    MakeSureDirectoryPathExists(Settings.NesSaveDir);
    FuzzWriteFile(Relative(battery), data + 1, size - 1);
    FuzzCheck(FuzzOpen(path), "the battery cartridge did not load");
    FuzzCheck(NesBatteryPath() == battery, "the battery file is not where the loader looks");
    const size_t memory = b.Battery ? 0x2000 : NesBoardBatterySize;
    std::vector<uint8_t> want(memory, 0);
    std::copy(data + 1, data + 1 + std::min(size - 1, memory), want.begin());
    FuzzCheck(NesBatteryBytes(!b.Battery) == want, "the battery memory differs from its file");
    Frame(true);
    CloseImage();
    CheckNesUnloaded();
    FuzzCheck(FuzzReadFile(battery) == want,
              "a battery file the program never changed was written back differently");
    CheckFilesAre({Relative(path), Relative(battery)},
                  "an NES unload left another file than the image and its battery");
    return 0;
}

// The stand-in BIOS: the program at E000, every vector pointing at it, in 8 KB.
static std::vector<uint8_t> DiskBios(const uint8_t* program, size_t size) {
    std::vector<uint8_t> bios(0x2000, 0xEA);
    std::copy(program, program + std::min(size, size_t(0x1FF0)), bios.begin());
    for (int v = 0; v < 3; ++v) bios[0x1FFA + size_t(v) * 2] = 0x00, bios[0x1FFB + size_t(v) * 2] = 0xE0;
    return bios;
}

// Byte 0: the container (bits 0-1: fds with its header, fds without, fam with its data at 61824
// or 61849), the sides (bits 2-3, 1-4), a header that claims one side more (bit 4) and a file cut
// short by (byte 1 + 1) x 257 bytes (bit 5). Byte 2: a side change in frame (bits 0-2) to side
// (bits 4-6; 0 ejects), a read-only image (bit 3). Bytes 3-66 follow each side's signature (changed per
// side); the rest is the stand-in BIOS's program at E000. The image file after the unload is the one loaded,
// with its sides replaced by the drive's only when the program wrote one (a read-only image's go to its kept
// copy), and a second load reads them back.
int FuzzNesDiskBody(const uint8_t* data, size_t size) {
    FuzzSetUp();
    KeepOnly({});
    if (size < 67) return 0;
    const int kind = data[0] & 3, sides = 1 + ((data[0] >> 2) & 3);
    static const char signature[] = "\x01*NINTENDO-HVC*";
    std::vector<uint8_t> sideBytes(size_t(sides) * NesDiskSideSize, 0);
    for (int s = 0; s < sides; ++s) {
        uint8_t* side = sideBytes.data() + size_t(s) * NesDiskSideSize;
        std::memcpy(side, signature, 15);
        for (size_t i = 0; i < 64; ++i) side[15 + i] = uint8_t(data[3 + i] ^ (s * 0x11));
    }
    std::vector<uint8_t> file;
    size_t sideOffset = 0;
    if (kind == 0) {
        file.assign(16, 0);
        std::memcpy(file.data(), "FDS\x1A", 4);
        file[4] = uint8_t(sides + ((data[0] & 0x10) ? 1 : 0));
        sideOffset = 16;
    } else if (kind >= 2) {
        sideOffset = kind == 2 ? 61824 : 61849;
        file.resize(sideOffset, 0x5A);
    }
    file.insert(file.end(), sideBytes.begin(), sideBytes.end());
    if (kind >= 2) {
        // The fam signature sits 2 bytes into the data.
        std::memcpy(file.data() + sideOffset + 2, "NINTENDO", 8);
    }
    if (data[0] & 0x20) file.resize(file.size() - std::min(file.size(), (size_t(data[1]) + 1) * 257));
    const std::string path = FuzzWriteFile(kind >= 2 ? "disk.fam" : "disk.fds", file.data(), file.size());
    const bool readOnly = data[2] & 8;
    if (readOnly)
        std::filesystem::permissions(path,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    const std::vector<uint8_t> bios = DiskBios(data + 67, size - 67);
    FuzzWriteFile("disksys.rom", bios.data(), bios.size());
    const int problems = Shell.ProblemCount;
    if (!FuzzOpen(path)) {
        FuzzCheck(Shell.ProblemCount > problems, "a refused disk image gave no reason");
        CheckNesUnloaded();
        CheckFilesAre({Relative(path), "disksys.rom"}, "a refused disk image left a file");
        FuzzCheck(FuzzReadFile(path) == file, "a refused disk image was changed");
        return 0;
    }
    FuzzCheck(NesMachine.IsDiskSystem && NesDiskSides() == NesDisk.DiskSideCount &&
                  NesDisk.DiskSideCount >= 1,
              "a loaded disk image has no sides");
    const std::vector<uint8_t> loadedSides = NesDisk.Sides;
    const size_t loadedOffset = NesDisk.SideOffset;
    FuzzCheck(loadedOffset + loadedSides.size() <= file.size() &&
                  std::equal(loadedSides.begin(), loadedSides.end(), file.begin() + long(loadedOffset)),
              "the sides loaded differ from the file's");
    FuzzCheck(NesPagesValid(), "an NES page outside the machine's memories after loading a disk");
    for (int f = 0; f < 6; ++f) {
        if (f == (data[2] & 7)) NesDiskInsert(((data[2] >> 4) & 7) ? (data[2] >> 4) & 7 : -1);
        HoldPads(data[3 + f], 0);
        Frame(f != 2);
        FuzzCheck(NesPagesValid(), "an NES page outside the machine's memories after a disk frame");
    }
    ReleasePads();
    std::vector<uint8_t> want = file;
    if (NesDisk.DiskWritten)
        std::copy(NesDisk.Sides.begin(), NesDisk.Sides.end(), want.begin() + long(loadedOffset));
    const std::vector<uint8_t> written(want.begin() + long(loadedOffset),
                                       want.begin() + long(loadedOffset + loadedSides.size()));
    const std::string kept = NesDisk.KeptPath;
    CloseImage();
    CheckNesUnloaded();
    // A read-only image stays as it is; what the program wrote is kept in the save folder.
    std::set<std::string> files = {Relative(path), "disksys.rom"};
    if (readOnly && want != file) {
        FuzzCheck(FuzzReadFile(kept) == want, "the kept copy of a read-only disk is not the drive's sides");
        files.insert(Relative(kept));
        want = file;
    }
    FuzzCheck(FuzzReadFile(path) == want,
              "the disk image written back is not the image with the drive's sides");
    CheckFilesAre(files, "a disk unload left another file than the image and its kept copy");
    // The next load sees the sides as the program left them, from the image or the kept copy,
    // and an unload without writes changes no file.
    // Without the fds header the container is found by the signature at the start of the first
    // side: a program that wrote over it leaves an image that is refused with its reason.
    const bool found = readOnly || kind == 0 ||
                       (kind == 1 ? std::memcmp(written.data(), signature, 15) == 0
                                  : std::memcmp(written.data() + 2, "NINTENDO", 8) == 0);
    const int before = Shell.ProblemCount;
    if (FuzzOpen(path)) {
        // A kept copy whose disks are named differently from the image's is not taken.
        if (!readOnly || NesDisk.KeptInUse)
            FuzzCheck(NesDisk.Sides == written, "a disk loaded again has not the sides written");
        else
            FuzzCheck(NesDisk.Sides == loadedSides, "a read-only disk loaded again has not its own sides");
        CloseImage();
    } else {
        FuzzCheck(!found, "a disk image written back did not load again");
        FuzzCheck(Shell.ProblemCount > before, "a disk image written back was refused without a reason");
    }
    FuzzCheck(FuzzReadFile(path) == want, "a disk image changed by a load without writes");
    CheckFilesAre(files, "a load without writes left another file");
    return 0;
}

// ---------------------------------------------------------------- NSF

// Every 4 KB page lies in the player's memory or the file's data, or is the empty bank (zeros).
static bool NsfPagesValid() {
    for (int p = 0; p < 16; ++p) {
        const uintptr_t at = uintptr_t(Nsf.Pages[p]);
        if (p < 8 && Nsf.Pages[p] != Nsf.Memory + p * NsfBankSize) return false;
        if (Within(at, NsfBankSize, Nsf.Memory, sizeof Nsf.Memory)) continue;
        if (Within(at, NsfBankSize, Nsf.Data, size_t(Nsf.BankCount) * NsfBankSize)) continue;
        if (at && AllBytes(Nsf.Pages[p], NsfBankSize, 0)) continue;
        return false;
    }
    return true;
}

// Inputs that start with "NESM" are the file itself. Others describe one: byte 0 the version,
// bytes 1-6 the load, init and play addresses, byte 7 the songs, byte 8 the first song, byte 9
// the chips, bytes 10-17 the initial banks, bytes 18-20 the declared data length, byte 21 the
// data's length in 4 KB (0: just the rest); the rest is the code, at the start of every 4 KB of
// data. Then 16 frames: the title, then songs chosen with the pad (bytes 22-23).
int FuzzNsfBody(const uint8_t* data, size_t size) {
    FuzzSetUp();
    KeepOnly({});
    std::vector<uint8_t> file;
    uint8_t pad1 = 0, pad2 = 0;
    if (size >= 4 && std::memcmp(data, "NESM", 4) == 0) {
        file.assign(data, data + size);
    } else {
        if (size < 24) return 0;
        file.assign(128, 0);
        std::memcpy(file.data(), "NESM\x1A", 5);
        file[5] = data[0];
        file[6] = data[7], file[7] = data[8];
        std::copy(data + 1, data + 7, file.begin() + 8);
        std::memcpy(file.data() + 0x0E, "fuzz", 4);
        std::copy(data + 10, data + 18, file.begin() + 0x70);
        file[0x7B] = data[9];
        std::copy(data + 18, data + 21, file.begin() + 0x7D);
        const size_t code = size - 24;
        const size_t length = data[21] ? size_t(data[21]) * NsfBankSize : code;
        file.resize(128 + length, 0);
        for (size_t at = 0; at < length; at += NsfBankSize)
            std::copy(data + 24, data + 24 + std::min(code, length - at), file.begin() + long(128 + at));
        pad1 = data[22], pad2 = data[23];
    }
    const std::string path = FuzzWriteFile("music.nsf", file.data(), file.size());
    const int problems = Shell.ProblemCount;
    if (FuzzOpen(path)) {
        FuzzCheck(NsfPagesValid(), "an NSF page outside the player's memories after loading");
        for (int f = 0; f < 16; ++f) {
            HoldPads(f & 1 ? 0 : uint8_t(f < 13 ? pad1 : pad2), 0);
            Frame(true);
            FuzzCheck(NsfPagesValid(), "an NSF page outside the player's memories after a frame");
            FuzzCheck(Nsf.CurrentSong >= 0 && Nsf.CurrentSong < Nsf.SongCount,
                      "the song is outside the file's");
        }
        ReleasePads();
        CloseImage();
    } else {
        FuzzCheck(Shell.ProblemCount > problems && std::strstr(ProblemLine, path.c_str()),
                  "a refused NSF file gave no reason naming the file");
    }
    FuzzCheck(!Shell.RomLoaded && !Nsf.Loaded && !Nsf.Data && !Nsf.BankCount,
              "an NSF file's memory was not freed");
    CheckFilesAre({Relative(path)}, "an NSF unload left a file");
    return 0;
}

// ---------------------------------------------------------------- PC Engine

static bool PceBlockKnown(const uint8_t* block, bool write) {
    const PceMachineState& m = PceMachine;
    if (!block) return false;
    if (block == m.BackupRam || block == m.IoBlock) return true;
    for (int i = 0; i < 4; ++i)
        if (block == m.Ram + i * PceBankSize) return true;
    if (write) return block == m.ScratchBlock;
    if (block == m.UnmappedBlock) return true;
    const uintptr_t at = uintptr_t(block), base = uintptr_t(m.HuCardImage);
    return at >= base && (at - base) % PceBankSize == 0 &&
           (at - base) / PceBankSize < size_t(m.HuCardBankCount);
}

// Every bank and page reads a whole bank of the image or a block of the machine, and writes
// land only in RAM, the backup RAM, the I/O page or the scratch block.
static bool PcePagesValid() {
    const PceMachineState& m = PceMachine;
    for (int b = 0; b < 256; ++b)
        if (!PceBlockKnown(m.BankTable[b], false) || !PceBlockKnown(m.BankWriteTable[b], true)) return false;
    for (int p = 0; p < 8; ++p)
        if (!PceBlockKnown(m.PageTable[p], false) || !PceBlockKnown(m.WritePageTable[p], true)) return false;
    return true;
}

// A HuCard from a program: `banks` banks, each with the program at its start and the vectors
// at its end pointing at E000 (bank 0 is mapped there at reset).
static std::vector<uint8_t> PceImage(size_t banks, const uint8_t* program, size_t size) {
    std::vector<uint8_t> image(banks * PceBankSize, 0xEA);
    for (size_t b = 0; b < banks; ++b) {
        uint8_t* bank = image.data() + b * PceBankSize;
        std::copy(program, program + std::min(size, size_t(0x1FF0)), bank);
        for (int v = 0; v < 5; ++v) bank[0x1FF6 + v * 2] = 0x00, bank[0x1FF7 + v * 2] = 0xE0;
    }
    return image;
}

// Loads a HuCard with a backup file of `backup` (none when empty), runs it, unloads it: the
// pages stay valid, the backup RAM is read from the file and written back exactly as the run
// left it, and nothing of the image remains: a second load starts from zeroed RAM and reads
// the backup RAM as written.
static void PceRunAndUnload(const std::string& path, const std::vector<uint8_t>* backup, const uint8_t* pads,
                            int frames) {
    const std::string backupPath = FuzzSetUp() + "/pcesave/backup.sav";
    if (backup) {
        MakeSureDirectoryPathExists(Settings.PceSaveDir);
        FuzzWriteFile("pcesave/backup.sav", backup->data(), backup->size());
    }
    const int problems = Shell.ProblemCount;
    std::set<std::string> files = {Relative(path)};
    if (backup) files.insert(Relative(backupPath));
    if (FuzzOpen(path)) {
        FuzzCheck(PceMachine.Loaded && PcePagesValid(),
                  "a PC Engine page outside the machine's memories after loading");
        std::vector<uint8_t> want(PceBankSize, 0);
        if (backup)
            std::copy(backup->begin(), backup->begin() + long(std::min(backup->size(), want.size())),
                      want.begin());
        FuzzCheck(std::equal(want.begin(), want.end(), PceMachine.BackupRam),
                  "the backup RAM differs from its file");
        for (int f = 0; f < frames; ++f) {
            HoldPads(pads ? pads[f] : 0, 0);
            Frame(f != 1);
            FuzzCheck(PcePagesValid(), "a PC Engine page outside the machine's memories after a frame");
        }
        ReleasePads();
        const std::vector<uint8_t> kept(PceMachine.BackupRam, PceMachine.BackupRam + PceBankSize);
        CloseImage();
        files.insert(Relative(backupPath));
        FuzzCheck(FuzzReadFile(backupPath) == kept, "backup.sav differs from the backup RAM it keeps");
        // Nothing the run left in RAM reaches the next load.
        FuzzCheck(FuzzOpen(path), "a HuCard that loaded once did not load again");
        FuzzCheck(AllBytes(PceMachine.Ram, 4 * PceBankSize, 0),
                  "RAM left by the last run is seen by the next load");
        FuzzCheck(std::equal(kept.begin(), kept.end(), PceMachine.BackupRam),
                  "the backup RAM read again differs");
        CloseImage();
        FuzzCheck(FuzzReadFile(backupPath) == kept, "backup.sav changed by a load that did not touch it");
    } else {
        FuzzCheck(Shell.ProblemCount > problems && std::strstr(ProblemLine, path.c_str()),
                  "a refused HuCard gave no reason naming the file");
        if (backup) FuzzCheck(FuzzReadFile(backupPath) == *backup, "a refused HuCard changed backup.sav");
    }
    const PceMachineState& m = PceMachine;
    FuzzCheck(!Shell.RomLoaded && !m.Loaded && !m.HuCardImage && !m.HuCardBankCount,
              "a HuCard's memory was not freed");
    bool cleared = true;
    for (int b = 0; b < 256; ++b) cleared = cleared && !m.BankTable[b] && !m.BankWriteTable[b];
    FuzzCheck(cleared, "a HuCard's banks outlived it");
    CheckFilesAre(files, "a HuCard unload left another file than the image and backup.sav");
}

// Inputs of 8 KB or more are the file itself. Others describe one: byte 0 the banks (0: the
// rest of the input is the whole file), byte 1 bit 0 a 512-byte copier header, bit 7 cuts the
// file short by (byte 2 + 1) x 37 bytes; byte 3 bit 0 a backup file of bytes 4-19 repeated; the
// rest is the program at E000.
int FuzzPceImageBody(const uint8_t* data, size_t size) {
    FuzzSetUp();
    KeepOnly({});
    std::vector<uint8_t> image;
    std::vector<uint8_t> backup;
    bool hasBackup = false;
    if (size >= size_t(PceBankSize)) {
        image.assign(data, data + size);
    } else {
        if (size < 20) return 0;
        if (data[0] == 0) {
            image.assign(data + 20, data + size);
        } else {
            // Up to 510 banks: beyond the largest layout, so images over 4 MB are met too.
            const size_t banks = size_t(data[0]) * 2 - (data[1] & 0x40 ? 1 : 0);
            image = PceImage(banks, data + 20, size - 20);
        }
        if (data[1] & 1) image.insert(image.begin(), 512, 0);
        if (data[1] & 0x80) image.resize(image.size() - std::min(image.size(), (size_t(data[2]) + 1) * 37));
        hasBackup = data[3] & 1;
        for (int i = 0; hasBackup && i < 512; ++i) backup.push_back(data[4 + i % 16]);
    }
    const std::string path = FuzzWriteFile("card.pce", image.data(), image.size());
    PceRunAndUnload(path, hasBackup ? &backup : nullptr, nullptr, 2);
    return 0;
}

// Byte 0 the banks (one of 1, 2, 4, 8, 16, 32, 48, 64, 128, 320), bytes 1-4 player 1's buttons
// in four frames, byte 5 bit 0 a backup file of bytes 6-21 repeated to the byte 5 / 2 x 97
// bytes; the rest is the program at E000 of every bank.
int FuzzPceRunBody(const uint8_t* data, size_t size) {
    FuzzSetUp();
    KeepOnly({});
    if (size < 22) return 0;
    static const size_t counts[] = {1, 2, 4, 8, 16, 32, 48, 64, 128, 320};
    const std::vector<uint8_t> image = PceImage(counts[data[0] % 10], data + 22, size - 22);
    const std::string path = FuzzWriteFile("run.pce", image.data(), image.size());
    std::vector<uint8_t> backup;
    for (size_t i = 0; i < size_t(data[5] >> 1) * 97; ++i) backup.push_back(data[6 + i % 16]);
    PceRunAndUnload(path, data[5] & 1 ? &backup : nullptr, data + 1, 4);
    return 0;
}

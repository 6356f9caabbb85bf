// jyn-fixheader: finishes an assembled Game Boy image. Pads it with 0xFF to the ROM size its
// header declares (byte 0x148) and fills in the header checksum (0x14D) and the global
// checksum (0x14E-0x14F, high byte first), as the cartridge header requires.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr size_t HeaderEnd = 0x150;

uint8_t HeaderChecksum(const std::vector<uint8_t>& rom) {
    uint8_t sum = 0;
    // Starts at 0 and subtracts each byte plus one over 0x134 to 0x14C, wrapping mod 256; if all
    // 25 bytes were zero the result would be 256 - 25 = 0xE7.
    for (size_t i = 0x134; i <= 0x14C; ++i) sum = uint8_t(sum - rom[i] - 1);
    return sum;
}

uint16_t GlobalChecksum(const std::vector<uint8_t>& rom) {
    uint16_t sum = 0;
    // Skips the two checksum bytes so their old contents never affect the sum, which wraps mod
    // 65536.
    for (size_t i = 0; i < rom.size(); ++i)
        if (i != 0x14E && i != 0x14F) sum = uint16_t(sum + rom[i]);
    return sum;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: jyn-fixheader IN.bin OUT.gb\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "jyn-fixheader: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (rom.size() < HeaderEnd) {
        std::fprintf(stderr, "jyn-fixheader: %s is too short to hold a header\n", argv[1]);
        return 1;
    }
    const uint8_t sizeCode = rom[0x148];
    // Codes 0 to 8 cover 32 KiB up to 8 MiB; larger codes are rejected before the shift below.
    if (sizeCode > 8) {
        std::fprintf(stderr, "jyn-fixheader: %s: ROM size byte 0x%02X is not one we write\n", argv[1],
                     sizeCode);
        return 1;
    }
    // Doubles per code step, so code 2 gives 32768 << 2 = 131072 bytes.
    const size_t size = size_t(32768) << sizeCode;
    if (rom.size() > size) {
        std::fprintf(stderr, "jyn-fixheader: %s holds %zu bytes, more than the %zu its header declares\n",
                     argv[1], rom.size(), size);
        return 1;
    }
    rom.resize(size, 0xFF);
    // Must come before the global checksum, because the global sum includes byte 0x14D.
    rom[0x14D] = HeaderChecksum(rom);
    const uint16_t global = GlobalChecksum(rom);
    rom[0x14E] = uint8_t(global >> 8);
    rom[0x14F] = uint8_t(global);

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
    // Closing flushes the buffer, so a failed write shows up in the stream state checked next.
    out.close();
    if (!out) {
        std::fprintf(stderr, "jyn-fixheader: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

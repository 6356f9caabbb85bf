// Game Boy pictures against reference screenshots of third-party test programs, and the
// runner's screenshot at every surface depth. References use the shades #000000 #555555
// #AAAAAA #FFFFFF for the plain Game Boy and 5-bit colours widened as (x << 3) | (x >> 2) for
// the Color; the comparison maps both pictures to those terms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "testutil.h"

namespace {

// ---------------------------------------------------------------- a small PNG reader

// Inflate (RFC 1951) over a byte buffer; canonical Huffman decoding one bit at a time.
class Inflater {
  public:
    Inflater(const uint8_t* data, size_t size) : Data(data), Size(size) {}

    bool Run(std::vector<uint8_t>* out) {
        Out = out;
        for (;;) {
            const int last = Bits(1), type = Bits(2);
            if (Failed) return false;
            if (type == 0) {
                if (!Stored()) return false;
            } else if (type == 1) {
                if (!Block(FixedTables())) return false;
            } else if (type == 2) {
                Tables t;
                if (!Dynamic(&t) || !Block(t)) return false;
            } else {
                return false;
            }
            if (last) return true;
        }
    }

  private:
    struct Huffman {
        uint16_t Count[16] = {};
        uint16_t Symbol[320] = {};
    };
    struct Tables {
        Huffman Lengths, Distances;
    };

    const uint8_t* Data;
    size_t Size, Pos = 0;
    uint32_t BitBuffer = 0;
    int BitCount = 0;
    bool Failed = false;
    std::vector<uint8_t>* Out = nullptr;

    int Bits(int n) {
        while (BitCount < n) {
            if (Pos >= Size) {
                Failed = true;
                return 0;
            }
            BitBuffer |= uint32_t(Data[Pos++]) << BitCount;
            BitCount += 8;
        }
        const int v = int(BitBuffer & ((1u << n) - 1));
        BitBuffer >>= n;
        BitCount -= n;
        return v;
    }

    static bool Build(Huffman* h, const uint8_t* lengths, int n) {
        *h = Huffman{};
        for (int i = 0; i < n; ++i) h->Count[lengths[i]]++;
        h->Count[0] = 0;
        uint16_t offs[16] = {};
        for (int len = 1; len < 16; ++len) offs[len] = uint16_t(offs[len - 1] + h->Count[len - 1]);
        for (int i = 0; i < n; ++i)
            if (lengths[i]) h->Symbol[offs[lengths[i]]++] = uint16_t(i);
        return true;
    }

    int Decode(const Huffman& h) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= Bits(1);
            if (Failed) return -1;
            const int count = h.Count[len];
            if (code - count < first) return h.Symbol[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

    bool Stored() {
        BitBuffer = 0;
        BitCount = 0;
        if (Pos + 4 > Size) return false;
        const unsigned len = Data[Pos] | Data[Pos + 1] << 8, nlen = Data[Pos + 2] | Data[Pos + 3] << 8;
        Pos += 4;
        if ((len ^ 0xFFFF) != nlen || Pos + len > Size) return false;
        Out->insert(Out->end(), Data + Pos, Data + Pos + len);
        Pos += len;
        return true;
    }

    static const Tables& FixedTables() {
        static Tables t = [] {
            Tables f;
            uint8_t l[288];
            for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            Build(&f.Lengths, l, 288);
            for (int i = 0; i < 30; ++i) l[i] = 5;
            Build(&f.Distances, l, 30);
            return f;
        }();
        return t;
    }

    bool Dynamic(Tables* t) {
        static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        const int nlen = Bits(5) + 257, ndist = Bits(5) + 1, ncode = Bits(4) + 4;
        if (Failed || nlen > 286 || ndist > 30) return false;
        uint8_t lengths[320] = {};
        for (int i = 0; i < ncode; ++i) lengths[order[i]] = uint8_t(Bits(3));
        Huffman code;
        Build(&code, lengths, 19);
        int i = 0;
        while (i < nlen + ndist) {
            const int sym = Decode(code);
            if (sym < 0) return false;
            if (sym < 16) {
                lengths[i++] = uint8_t(sym);
                continue;
            }
            int repeat, value = 0;
            if (sym == 16) {
                if (i == 0) return false;
                value = lengths[i - 1];
                repeat = 3 + Bits(2);
            } else if (sym == 17) {
                repeat = 3 + Bits(3);
            } else {
                repeat = 11 + Bits(7);
            }
            if (Failed || i + repeat > nlen + ndist) return false;
            while (repeat--) lengths[i++] = uint8_t(value);
        }
        Build(&t->Lengths, lengths, nlen);
        Build(&t->Distances, lengths + nlen, ndist);
        return true;
    }

    bool Block(const Tables& t) {
        static const uint16_t lengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const uint16_t distBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                              33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                              1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const uint8_t distExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            const int sym = Decode(t.Lengths);
            if (sym < 0) return false;
            if (sym < 256) {
                Out->push_back(uint8_t(sym));
                continue;
            }
            if (sym == 256) return true;
            if (sym - 257 >= 29) return false;
            const int len = lengthBase[sym - 257] + Bits(lengthExtra[sym - 257]);
            const int dsym = Decode(t.Distances);
            if (dsym < 0 || dsym >= 30) return false;
            const size_t dist = distBase[dsym] + size_t(Bits(distExtra[dsym]));
            if (Failed || dist > Out->size()) return false;
            for (int k = 0; k < len; ++k) Out->push_back((*Out)[Out->size() - dist]);
        }
    }
};

struct Picture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb; // 3 bytes per pixel
};

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Reads an 8-bit PNG (grey, RGB, palette, grey + alpha, RGBA; not interlaced) into RGB.
bool ReadPng(const std::string& path, Picture* pic, std::string* why) {
    const std::vector<uint8_t> f = ReadBytes(path);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() < 8 || std::memcmp(f.data(), signature, 8)) return *why = "not a PNG file", false;
    int depth = 0, type = 0, interlace = 0;
    std::vector<uint8_t> idat, palette;
    for (size_t pos = 8; pos + 12 <= f.size();) {
        const uint32_t len = Be32(&f[pos]);
        if (len > f.size() - pos - 12) return *why = "truncated chunk", false;
        const uint8_t* body = &f[pos + 8];
        const std::string type4(reinterpret_cast<const char*>(&f[pos + 4]), 4);
        if (type4 == "IHDR" && len >= 13) {
            pic->Width = int(Be32(body));
            pic->Height = int(Be32(body + 4));
            depth = body[8], type = body[9], interlace = body[12];
        } else if (type4 == "PLTE") {
            palette.assign(body, body + len);
        } else if (type4 == "IDAT") {
            idat.insert(idat.end(), body, body + len);
        }
        pos += 12 + len;
    }
    const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    if (depth != 8 || interlace || type > 6 || !channels[type] || pic->Width <= 0 || pic->Height <= 0 ||
        pic->Width > 4096 || pic->Height > 4096)
        return *why = "unsupported PNG layout", false;
    if (idat.size() < 2) return *why = "no image data", false;
    std::vector<uint8_t> raw;
    Inflater inflater(idat.data() + 2, idat.size() - 2);
    if (!inflater.Run(&raw)) return *why = "bad compressed data", false;
    const int bpp = channels[type];
    const size_t stride = size_t(pic->Width) * bpp;
    if (raw.size() < (stride + 1) * pic->Height) return *why = "short image data", false;
    std::vector<uint8_t> prev(stride, 0), cur(stride);
    pic->Rgb.resize(size_t(pic->Width) * pic->Height * 3);
    for (int y = 0; y < pic->Height; ++y) {
        const uint8_t* line = &raw[y * (stride + 1)];
        const int filter = line[0];
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= size_t(bpp) ? cur[i - bpp] : 0, b = prev[i],
                      c = i >= size_t(bpp) ? prev[i - bpp] : 0;
            int p = line[1 + i];
            switch (filter) {
            case 0: break;
            case 1: p += a; break;
            case 2: p += b; break;
            case 3: p += (a + b) / 2; break;
            case 4: {
                const int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
                p += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: return *why = "bad filter", false;
            }
            cur[i] = uint8_t(p);
        }
        for (int x = 0; x < pic->Width; ++x) {
            uint8_t* o = &pic->Rgb[(size_t(y) * pic->Width + x) * 3];
            const uint8_t* s = &cur[size_t(x) * bpp];
            if (type == 2 || type == 6) {
                o[0] = s[0], o[1] = s[1], o[2] = s[2];
            } else if (type == 3) {
                if (size_t(s[0]) * 3 + 2 >= palette.size()) return *why = "palette index out of range", false;
                std::memcpy(o, &palette[s[0] * 3], 3);
            } else {
                o[0] = o[1] = o[2] = s[0];
            }
        }
        std::swap(prev, cur);
    }
    return true;
}

// ---------------------------------------------------------------- comparing pictures

// A pixel in the terms of the references: the shade 0-3 of a plain Game Boy picture (nearest
// of 255, 170, 85, 0 on the grey level), or the 5-bit components of a Color picture.
uint32_t Term(const uint8_t* rgb, bool color) {
    if (color) return uint32_t(rgb[0] >> 3) << 10 | uint32_t(rgb[1] >> 3) << 5 | uint32_t(rgb[2] >> 3);
    const int grey = (rgb[0] + rgb[1] + rgb[2]) / 3;
    return uint32_t(grey >= 213 ? 0 : grey >= 128 ? 1 : grey >= 43 ? 2 : 3);
}

struct Agreement {
    int Same = 0, Total = 0;
    double Percent() const { return Total ? 100.0 * Same / Total : 0.0; }
};

Agreement Compare(const Picture& ours, const Picture& ref, bool color) {
    Agreement a;
    if (ours.Width != ref.Width || ours.Height != ref.Height) return a;
    a.Total = ours.Width * ours.Height;
    for (int i = 0; i < a.Total; ++i) a.Same += Term(&ours.Rgb[i * 3], color) == Term(&ref.Rgb[i * 3], color);
    return a;
}

// Runs an image headless and reads back its screenshot.
bool Screenshot(const std::string& rom, const std::string& mode, long frames, int depth, Picture* pic,
                std::string* why) {
    const std::string dir = MakeTempDir("screens");
    const std::string png = dir + "/shot.png";
    std::string out;
    const int status = RunHeadless("--start-dir " + Quote(dir) + " --mode " + mode + " --frames " +
                                       std::to_string(frames) + " --depth " + std::to_string(depth) +
                                       " --screenshot " + Quote(png) + " " + Quote(rom) + " 2>&1",
                                   &out);
    if (status != 0) return *why = "jyn-headless exited with " + std::to_string(status) + ": " + out, false;
    return ReadPng(png, pic, why);
}

// ---------------------------------------------------------------- the PNG reader itself

TEST(PngReader, ReadsTheRunnersWriterAndTheReferences) {
    // The runner's writer (stored blocks), a picture wider than one block.
    Picture written;
    written.Width = 300;
    written.Height = 250;
    for (int i = 0; i < 300 * 250 * 3; ++i) written.Rgb.push_back(uint8_t(i * 7 + i / 900));
    const std::string path = MakeTempDir("png") + "/round.png";
    ASSERT_EQ(WritePng(path, written.Rgb.data(), 300, 250), 0);
    Picture read;
    std::string why;
    ASSERT_TRUE(ReadPng(path, &read, &why)) << why;
    EXPECT_EQ(read.Width, 300);
    EXPECT_EQ(read.Height, 250);
    EXPECT_EQ(read.Rgb, written.Rgb);
    // A truncated file is refused.
    std::vector<uint8_t> bytes = ReadBytes(path);
    bytes.resize(bytes.size() / 2);
    WriteBytes(path, bytes);
    EXPECT_FALSE(ReadPng(path, &read, &why));

    // A reference (deflate with dynamic tables, filtered lines) holds only the four shades.
    const std::string ref = TestRom("gb/reference/blargg-expected/cpu_instrs/cpu_instrs-dmg-cgb.png");
    if (ref.empty()) GTEST_SKIP() << "test programs not found at " << JYN_TESTROMS;
    ASSERT_TRUE(ReadPng(ref, &read, &why)) << why;
    EXPECT_EQ(read.Width, 160);
    EXPECT_EQ(read.Height, 144);
    int shades[4] = {}, others = 0;
    for (size_t i = 0; i < read.Rgb.size(); i += 3) {
        const int v = read.Rgb[i];
        if (v != read.Rgb[i + 1] || v != read.Rgb[i + 2] || v % 0x55)
            ++others;
        else
            shades[3 - v / 0x55]++;
    }
    EXPECT_EQ(others, 0);
    EXPECT_GT(shades[0], 1000);
    EXPECT_GT(shades[3], 100);
}

// ---------------------------------------------------------------- reference screenshots

struct ScreenCase {
    const char* Rom;
    const char* Reference;
    const char* Mode; // runner --mode word
    long Frames;
    bool Color; // compare 5-bit colours, else plain shades
    // Why the picture differs from the reference (nullptr: it must match), and the agreement
    // in per cent it keeps meanwhile: the program draws a different result, but what it draws
    // must still be drawn right (0: the result is not settled yet, only reported).
    const char* Differs;
    double MinPercent;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.Rom << " (" << c.Mode << ")";
}

// Why the blargg programs below draw another result: the machine counts the timer and
// divider once a line and charges whole instructions, has no OAM corruption and reads IF's
// upper bits as 0; the sound programs check sound-unit details. None of it is the picture's.
const ScreenCase ScreenCases[] = {
    {"gb/blargg/cpu_instrs/cpu_instrs.gb", "blargg-expected/cpu_instrs/cpu_instrs-dmg-cgb.png", "gb", 3600,
     false, nullptr, 100},
    {"gb/blargg/cpu_instrs/cpu_instrs.gb", "blargg-expected/cpu_instrs/cpu_instrs-dmg-cgb.png", "cgb", 2400,
     true, nullptr, 100},
    {"gb/blargg/instr_timing/instr_timing.gb", "blargg-expected/instr_timing/instr_timing-dmg-cgb.png", "gb",
     200, false, "the program fails (#255): it times instructions with a timer that counts once a line", 99},
    {"gb/blargg/halt_bug.gb", "blargg-expected/halt_bug-dmg-cgb.png", "gb", 300, false,
     "IF reads its unused upper bits as 0 and the HALT bug is not part of the CPU", 97.5},
    {"gb/blargg/mem_timing/mem_timing.gb", "blargg-expected/mem_timing/mem_timing-dmg-cgb.png", "gb", 300,
     false, "it times accesses inside instructions with the timer; it stops in test 01", 95},
    {"gb/blargg/mem_timing-2/mem_timing.gb", "blargg-expected/mem_timing-2/mem_timing-dmg-cgb.png", "gb", 400,
     false, "it times accesses inside instructions with the timer; it stops in test 01", 95.5},
    {"gb/blargg/dmg_sound/dmg_sound.gb", "blargg-expected/dmg_sound/dmg_sound-dmg.png", "gb", 2400, false,
     "it checks sound-unit details; what it prints follows the sound unit's progress", 0},
    {"gb/blargg/cgb_sound/cgb_sound.gb", "blargg-expected/cgb_sound/cgb_sound-cgb.png", "cgb", 2400, true,
     "it checks sound-unit details; what it prints follows the sound unit's progress", 0},
    {"gb/blargg/interrupt_time/interrupt_time.gb", "blargg-expected/interrupt_time/interrupt_time-cgb.png",
     "cgb", 300, true, "the program measures interrupt latency with the per-line timer", 94.5},
    {"gb/blargg/interrupt_time/interrupt_time.gb", "blargg-expected/interrupt_time/interrupt_time-dmg.png",
     "gb", 300, false, "the program measures interrupt latency with the per-line timer", 94},
    {"gb/blargg/oam_bug/oam_bug.gb", "blargg-expected/oam_bug/oam_bug-dmg.png", "gb", 1500, false,
     "the OAM corruption of the plain Game Boy is not emulated", 89},
    {"gb/blargg/oam_bug/oam_bug.gb", "blargg-expected/oam_bug/oam_bug-cgb.png", "cgb", 1500, true,
     "test 01 (LY timing) sees the LCD advance by whole phases", 99},
    // No per-line sprite limit, and overlaps settled by OAM order rather than by X.
    {"gb/mooneye/manual-only/sprite_priority.gb",
     "mooneye-test-suite-expected/manual-only/sprite_priority-dmg.png", "gb", 120, false,
     "no limit of ten sprites per line; overlapping sprites ordered by OAM index only", 99},
};

class ReferenceScreens : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ReferenceScreens, PictureAgreesWithTheReference) {
    const ScreenCase& c = GetParam();
    const std::string rom = TestRom(c.Rom), ref = TestRom(std::string("gb/reference/") + c.Reference);
    if (rom.empty() || ref.empty()) GTEST_SKIP() << "test programs not found at " << JYN_TESTROMS;
    Picture expected, ours;
    std::string why;
    ASSERT_TRUE(ReadPng(ref, &expected, &why)) << c.Reference << ": " << why;
    ASSERT_TRUE(Screenshot(rom, c.Mode, c.Frames, 32, &ours, &why)) << c.Rom << ": " << why;
    const Agreement a = Compare(ours, expected, c.Color);
    std::printf("SCREEN %s (%s): %.2f%% agreement, %d of %d pixels differ%s%s\n", c.Rom, c.Mode, a.Percent(),
                a.Total - a.Same, a.Total, c.Differs ? ": " : "", c.Differs ? c.Differs : "");
    if (c.Differs) {
        EXPECT_GE(a.Percent(), c.MinPercent) << c.Rom << " against " << c.Reference;
        if (a.Same == a.Total) std::printf("SCREEN %s now matches its reference\n", c.Rom);
    } else {
        EXPECT_EQ(a.Same, a.Total) << c.Rom << " against " << c.Reference;
    }
}

std::string CaseName(const ::testing::TestParamInfo<ScreenCase>& info) {
    std::string name = info.param.Reference;
    name = name.substr(name.find('/') + 1);
    name = name.substr(0, name.size() - 4) + "_" + info.param.Mode;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(GameBoy, ReferenceScreens, ::testing::ValuesIn(ScreenCases), CaseName);

// ---------------------------------------------------------------- depths

TEST(ScreenshotDepths, SameFrameSamePictureAtEveryDepth) {
    struct Run {
        const char* Rom;
        const char* Mode;
    };
    const Run runs[] = {{"gb/blargg/instr_timing/instr_timing.gb", "gb"},
                        {"gb/mooneye/manual-only/sprite_priority.gb", "cgb"}};
    for (const Run& r : runs) {
        const std::string rom = TestRom(r.Rom);
        if (rom.empty()) GTEST_SKIP() << "test programs not found at " << JYN_TESTROMS;
        Picture at32;
        std::string why;
        ASSERT_TRUE(Screenshot(rom, r.Mode, 120, 32, &at32, &why)) << why;
        int lit = 0;
        for (uint8_t v : at32.Rgb) lit += v != 0;
        EXPECT_GT(lit, 0) << r.Rom << ": the picture is black";
        for (int depth : {8, 15, 16, 24}) {
            Picture other;
            ASSERT_TRUE(Screenshot(rom, r.Mode, 120, depth, &other, &why)) << why;
            EXPECT_EQ(other.Rgb, at32.Rgb) << r.Rom << " at depth " << depth;
        }
    }
}

} // namespace

#include "pngread.h"

#include <cstdlib>
#include <cstring>

#include "testutil.h"

namespace {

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

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

} // namespace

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

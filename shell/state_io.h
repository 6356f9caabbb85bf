// Save-state files for every machine: one field list per module serves both directions. A
// machine writes its fields in order through a StateWriter and reads them back through a
// StateReader with the same list; both are little-endian whatever the host's byte order.
//
// A file is a 12-byte header (the machine's four-character magic, two zero bytes, the format
// version as 16 bits and a revision as 32 bits) and the fields. A load reads the whole file,
// walks the field list once without storing anything to check that the file holds exactly the
// fields it should, and only then walks it again storing them: a refused state changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

constexpr size_t StateHeaderBytes = 12;
// No state comes near this size; a longer file is refused unread.
constexpr size_t MaxStateBytes = 16u << 20;

struct StateWriter {
    std::vector<uint8_t> Bytes;
    int FormatVersion = 0;
    uint32_t Revision = 0;

    void U8(uint8_t& v) { Bytes.push_back(v); }
    void U16(uint16_t& v) { Put(v, 2); }
    void U32(uint32_t& v) { Put(v, 4); }
    void I32(int32_t& v) { Put(uint32_t(v), 4); }
    void Block(uint8_t* p, size_t n) { Bytes.insert(Bytes.end(), p, p + n); }
    // A field the reader skips: written as `value`.
    void Fixed(uint32_t value, int width) { Put(value, width); }
    void Put(uint32_t v, int width) {
        for (int i = 0; i < width; ++i) Bytes.push_back(uint8_t(v >> (8 * i)));
    }
};

struct StateReader {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t At = 0;
    bool Short = false; // a field ran past the end of the file
    bool Store = false; // false: the checking walk, which stores nothing
    int FormatVersion = 0;
    uint32_t Revision = 0;

    bool Take(size_t n) {
        if (Short || Size - At < n) {
            Short = true;
            return false;
        }
        return true;
    }
    uint32_t Get(int width) {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v |= uint32_t(Data[At + i]) << (8 * i);
        At += size_t(width);
        return v;
    }
    template <class T> void Field(T& v, int width) {
        if (!Take(size_t(width))) return;
        const uint32_t x = Get(width);
        if (Store) v = T(x);
    }
    void U8(uint8_t& v) { Field(v, 1); }
    void U16(uint16_t& v) { Field(v, 2); }
    void U32(uint32_t& v) { Field(v, 4); }
    void I32(int32_t& v) { Field(v, 4); }
    void Block(uint8_t* p, size_t n) {
        if (!Take(n)) return;
        if (Store) std::memcpy(p, Data + At, n);
        At += n;
    }
    void Fixed(uint32_t, int width) {
        if (Take(size_t(width))) At += size_t(width);
    }
};

// The header of a state to write.
void StateBegin(StateWriter* out, const char magic[4], uint16_t formatVersion, uint32_t revision);
// Reads the whole file and checks its header: 0 with *bytes and *in ready for the fields (the
// versions filled in, Store off); otherwise reports why (ReportProblem) and returns 1.
// `what` names the kind of state in messages ("Game Boy").
int StateOpen(const std::string& path, const char magic[4], uint16_t newestVersion, const char* what,
              std::vector<uint8_t>* bytes, StateReader* in);
// After the checking walk: 0 when the fields ended exactly at the end of the file, then the
// reader is rewound for the storing walk; otherwise reports why and returns 1.
int StateChecked(const std::string& path, StateReader* in);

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
// Writes a finished state through the safe save-file write; 0 on success.
int StateWriteFile(const std::string& path, const StateWriter& out);
// After the checking walk: 0 when the fields ended exactly at the end of the file, then the
// reader is rewound for the storing walk; otherwise reports why and returns 1.
int StateChecked(const std::string& path, StateReader* in);

// The state file of slot 0-9 for the loaded image: the image's name in saveDir (or beside the
// image when saveDir is empty), its extension replaced by ".st0" .. ".st9".
std::string StateSlotPath(const std::string& saveDir, int slot);

// The image a state belongs to: a CRC-32 of what identifies the image, and the image's file
// name for messages.
struct StateIdentity {
    uint32_t Crc = 0;
    uint8_t NameLength = 0;
    char Name[256] = {};
};
// The identity of the loaded image (ImagePath's file name) with the given CRC-32.
StateIdentity StateIdentityOf(uint32_t crc);
template <class Io> void StateIdentityFields(Io& io, StateIdentity& id) {
    io.U32(id.Crc);
    io.U8(id.NameLength);
    io.Block(reinterpret_cast<uint8_t*>(id.Name), id.NameLength);
}
// After the identity was read: 0 when it is the loaded image's, else reports both and returns 1.
int StateIdentityMatches(const std::string& path, const StateReader& in, const StateIdentity& stored,
                         const StateIdentity& loaded);

// A whole state of a machine whose file starts with its image's identity: header, identity, then
// fields(io) for the writer; 0 on success (the file written safely).
template <class Fields>
int StateSaveWithIdentity(const std::string& path, const char magic[4], uint16_t formatVersion,
                          StateIdentity identity, size_t sizeHint, Fields fields) {
    StateWriter out;
    out.Bytes.reserve(sizeHint);
    StateBegin(&out, magic, formatVersion, 0);
    StateIdentityFields(out, identity);
    fields(out);
    return StateWriteFile(path, out);
}
// Loads such a state: refused (1, with the reason reported, nothing changed) unless the header,
// the identity and a checking walk of fields(io) all hold; then fields(io) stores the values.
template <class Fields>
int StateLoadWithIdentity(const std::string& path, const char magic[4], uint16_t newestVersion,
                          const char* what, const StateIdentity& loaded, Fields fields) {
    std::vector<uint8_t> bytes;
    StateReader in;
    if (StateOpen(path, magic, newestVersion, what, &bytes, &in)) return 1;
    StateIdentity stored;
    in.Store = true; // the identity is read into a local, never into the machine
    StateIdentityFields(in, stored);
    in.Store = false;
    if (StateIdentityMatches(path, in, stored, loaded)) return 1;
    const size_t fieldsStart = in.At;
    fields(in); // the checking walk stores nothing
    if (StateChecked(path, &in)) return 1;
    in.At = fieldsStart;
    fields(in);
    return 0;
}

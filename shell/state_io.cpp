// Save-state files: the header, reading a whole file, and the completeness check.
#include "shell/state_io.h"

#include <fstream>

#include "shell/shell.h"

void StateBegin(StateWriter* out, const char magic[4], uint16_t formatVersion, uint32_t revision) {
    out->FormatVersion = formatVersion;
    out->Revision = revision;
    out->Bytes.insert(out->Bytes.end(), magic, magic + 4);
    out->Fixed(0, 2);
    out->Fixed(formatVersion, 2);
    out->Fixed(revision, 4);
}

int StateOpen(const std::string& path, const char magic[4], uint16_t newestVersion, const char* what,
              std::vector<uint8_t>* bytes, StateReader* in) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ReportProblem("cannot read the state %s", path.c_str());
        return 1;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    file.seekg(0, std::ios::beg);
    if (length < 0 || size_t(length) > MaxStateBytes) {
        ReportProblem("%s is not a %s state (%s)", path.c_str(), what,
                      length < 0 ? "its length cannot be read" : "far too long");
        return 1;
    }
    bytes->assign(size_t(length), 0);
    file.read(reinterpret_cast<char*>(bytes->data()), std::streamsize(bytes->size()));
    if (file.gcount() != std::streamsize(bytes->size())) {
        ReportProblem("cannot read the state %s", path.c_str());
        return 1;
    }
    if (bytes->size() < 4 || std::memcmp(bytes->data(), magic, 4) != 0) {
        ReportProblem("%s is not a %s state", path.c_str(), what);
        return 1;
    }
    *in = StateReader{};
    in->Data = bytes->data();
    in->Size = bytes->size();
    in->At = 4;
    uint16_t zero = 0, version = 0;
    uint32_t revision = 0;
    in->Store = true;
    in->U16(zero), in->U16(version), in->U32(revision);
    in->Store = false;
    if (in->Short) {
        ReportProblem("%s is cut short in its header", path.c_str());
        return 1;
    }
    if (version > newestVersion) {
        ReportProblem("%s was written in a newer state format (%u) than this program reads", path.c_str(),
                      unsigned(version));
        return 1;
    }
    in->FormatVersion = version;
    in->Revision = revision;
    return 0;
}

int StateChecked(const std::string& path, StateReader* in) {
    if (in->Short) {
        ReportProblem("%s is cut short (%zu bytes); the state was not loaded", path.c_str(), in->Size);
        return 1;
    }
    if (in->At != in->Size) {
        ReportProblem("%s has %zu bytes more than a state of this game; the state was not loaded",
                      path.c_str(), in->Size - in->At);
        return 1;
    }
    in->At = StateHeaderBytes;
    in->Store = true;
    return 0;
}

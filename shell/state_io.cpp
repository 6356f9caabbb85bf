// Save-state files: the header, reading a whole file, and the completeness check.
#include "shell/state_io.h"

#include <cstdio>
#include <cstring>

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
    std::string why;
    std::FILE* file = OpenRegularFile(path, &why);
    if (!file) {
        ReportProblem("cannot read the state %s: %s", path.c_str(), why.c_str());
        return 1;
    }
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    if (length < 0 || size_t(length) > MaxStateBytes || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        ReportProblem("%s: %s", path.c_str(),
                      length < 0 ? "cannot read the state" : "far too long for a state");
        return 1;
    }
    bytes->assign(size_t(length), 0);
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
    std::fclose(file);
    if (got != bytes->size()) {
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

std::string StateSlotPath(const std::string& saveDir, int slot) {
    const std::string image = ImagePath;
    const std::string base = saveDir.empty() ? image : BuildSavePath(image, saveDir);
    std::string path = ReplaceExtension(base, ".st0");
    path.back() = char('0' + (slot < 0 ? 0 : slot > 9 ? 9 : slot));
    return path;
}

StateIdentity StateIdentityOf(uint32_t crc) {
    StateIdentity id;
    id.Crc = crc;
    const std::string path = ImagePath;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    id.NameLength = uint8_t(name.size() < 255 ? name.size() : 255);
    std::memcpy(id.Name, name.data(), id.NameLength);
    return id;
}

int StateIdentityMatches(const std::string& path, const StateReader& in, const StateIdentity& stored,
                         const StateIdentity& loaded) {
    if (in.Short) {
        ReportProblem("%s is cut short (%zu bytes); the state was not loaded", path.c_str(), in.Size);
        return 1;
    }
    if (stored.Crc == loaded.Crc) return 0;
    ReportProblem("%s is a state of %s (CRC-32 %08X), not of %s (CRC-32 %08X); the state was not loaded",
                  path.c_str(), stored.Name, unsigned(stored.Crc), loaded.Name, unsigned(loaded.Crc));
    return 1;
}

int StateWriteFile(const std::string& path, const StateWriter& out) {
    return WriteSaveFile(path, out.Bytes.data(), out.Bytes.size());
}

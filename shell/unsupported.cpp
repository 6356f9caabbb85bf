#include "shell/unsupported.h"

#include <cstdio>
#include <cstring>

namespace {

const char* SystemName(uint8_t type) {
    switch (type) {
    case SystemNes: return "NES / Famicom";
    case SystemPcEngine: return "PC Engine";
    case SystemNsf: return "NSF music";
    default: return "this";
    }
}

uint8_t RefusedType;

int RefuseLoad(const char* path) {
    ReportProblem("%s: %s images are not supported by this build", path, SystemName(RefusedType));
    return 0;
}
void NothingToUnload() {}
void NothingToRun() {}
void SilentMix(int32_t* buffer, int count) {
    std::memset(buffer, 0, sizeof(int32_t) * size_t(count));
}

} // namespace

DriverSlots UnsupportedDriver(uint8_t systemType) {
    RefusedType = systemType;
    return DriverSlots{RefuseLoad, NothingToUnload, NothingToRun, SilentMix};
}

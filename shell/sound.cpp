// Sound output: a looping ring of eight blocks played by the host's sound device. Once a
// frame the blocks the play cursor has left behind are refilled from the machine's MixSound.
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "shell/shell.h"

int SoundEnabled = 0;
uint32_t VolumeTable[16 * 256];
void (*SoundBlockObserver)(const int16_t* frames, int count) = nullptr;

namespace {

constexpr int BlockBytes = SamplesPerBlock * 4;
constexpr int RingBytes = BlockCount * BlockBytes;

struct SoundOutputState {
    std::vector<uint8_t> Ring;       // the device's ring, 16-bit stereo frames
    std::vector<uint32_t> MixRing;   // 16 slots of SamplesPerBlock mixed frames
    int MixIndex = 0;
    int NextBlock = 0;
    int SoundReady = 0;
};

SoundOutputState Out;

} // namespace

int16_t ConvertSample(int16_t s) {
    int v = s + (s >> 1); // 1.5 x s, rounded down
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return int16_t(v);
}

void BuildVolumeTable() {
    for (int v = 0; v < 16; ++v)
        for (int s = 0; s < 256; ++s) {
            const uint16_t p = uint16_t(2 * v * int8_t(s));
            VolumeTable[v * 256 + s] = uint32_t(p) << 16 | p;
        }
}

int SoundSetUp() {
    Out.Ring.assign(RingBytes, 0);
    Out.MixRing.assign(size_t(16) * SamplesPerBlock, 0);
    Out.MixIndex = 0;
    if (PlatformAudioOpen(Out.Ring.data(), RingBytes)) {
        Out.Ring.clear();
        Out.MixRing.clear();
        Out.SoundReady = 0;
        return 1;
    }
    Out.SoundReady = 1;
    return 0;
}

void SoundRelease() {
    if (Out.SoundReady) PlatformAudioClose();
    Out.SoundReady = 0;
    Out.Ring.clear();
    Out.MixRing.clear();
}

int FillBlock(int block) {
    if (block < 0 || block >= BlockCount || !Out.SoundReady) return 1;
    uint32_t* slot = Out.MixRing.data() + size_t(Out.MixIndex) * SamplesPerBlock;
    SystemDriver.MixSound(reinterpret_cast<int32_t*>(slot), SamplesPerBlock);
    int16_t frames[SamplesPerBlock * 2];
    for (int i = 0; i < SamplesPerBlock; ++i) {
        frames[2 * i] = ConvertSample(int16_t(slot[i] & 0xFFFF));
        frames[2 * i + 1] = ConvertSample(int16_t(slot[i] >> 16));
    }
    PlatformAudioLock();
    std::memcpy(Out.Ring.data() + size_t(block) * BlockBytes, frames, BlockBytes);
    PlatformAudioUnlock();
    if (SoundBlockObserver) SoundBlockObserver(frames, SamplesPerBlock);
    Out.MixIndex = (Out.MixIndex + 1) & 15;
    return 0;
}

void SoundRefill() {
    if (!Out.SoundReady || !SystemDriver.MixSound) return;
    const int playing = PlatformAudioPlayCursor() / BlockBytes;
    while (Out.NextBlock != playing) {
        FillBlock(Out.NextBlock);
        Out.NextBlock = (Out.NextBlock + 1) % BlockCount;
    }
}

int SilenceSound() {
    if (!Out.SoundReady) return 1;
    PlatformAudioLock();
    std::memset(Out.Ring.data(), 0, Out.Ring.size());
    PlatformAudioUnlock();
    return 0;
}

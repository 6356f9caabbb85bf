// Sound output: a looping ring of eight blocks played by the host's sound device. Once a
// frame the blocks the play cursor has left behind are refilled from the machine's MixSound,
// so fresh sound runs at most seven blocks (about 117 ms) ahead of what is heard.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"
#include "shell/shell.h"

int SoundEnabled = 0;

void SetSoundEnabled(int on) {
    SoundEnabled = on != 0;
}

int SoundIsEnabled() {
    return SoundEnabled;
}
uint32_t VolumeTable[16 * 256];
void (*SoundBlockObserver)(const int16_t* frames, int count) = nullptr;

namespace {

constexpr int BlockBytes = SamplesPerBlock * 4;
constexpr int RingBytes = BlockCount * BlockBytes;
constexpr int MixSlots = 16;

struct SoundOutputState {
    std::vector<int16_t> Ring;     // the device's ring: BlockCount blocks of 16-bit stereo frames
    std::vector<uint32_t> MixRing; // MixSlots slots of SamplesPerBlock mixed frames
    int MixIndex = 0;              // the slot the next block is mixed into
    int NextBlock = 0;             // the next ring block to fill; never reset
    int SoundReady = 0;
};

SoundOutputState Out;

void FreeRings() {
    Out.Ring.clear();
    Out.Ring.shrink_to_fit();
    Out.MixRing.clear();
    Out.MixRing.shrink_to_fit();
}

} // namespace

static_assert(BlockCount >= 1 && SamplesPerBlock >= 16);

int16_t ConvertSample(int16_t s) {
    // 1.5 x s with the division rounded down (an arithmetic shift), centred so that silence
    // stays 0 and both swings keep their range up to the saturation points.
    int v = s + (s >> 1);
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return int16_t(v);
}

namespace {

// Both halves of each mixed word through ConvertSample: the low half is the left sample of the
// frame, the high half the right one. On a little-endian host the word's halves already lie
// in frame order, so four frames at a time take one saturating add of s and s / 2.
void ConvertSamples(int16_t* frames, const uint32_t* words, int count) {
    int i = 0;
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= count; i += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(frames + 2 * i),
                             _mm_adds_epi16(s, _mm_srai_epi16(s, 1)));
        }
    }
#endif
    for (; i < count; ++i) {
        frames[2 * i] = ConvertSample(int16_t(words[i] & 0xFFFF));
        frames[2 * i + 1] = ConvertSample(int16_t(words[i] >> 16));
    }
}

} // namespace

void BuildVolumeTable() {
    for (int v = 0; v < 16; ++v)
        for (int s = 0; s < 256; ++s) {
            const uint16_t p = uint16_t(2 * v * int8_t(s));
            VolumeTable[v * 256 + s] = uint32_t(p) << 16 | p;
        }
}

int SoundSetUp() {
    if (Out.SoundReady) SoundRelease();
    Out.Ring.assign(size_t(RingBytes) / 2, 0);
    Out.MixRing.assign(size_t(MixSlots) * SamplesPerBlock, 0);
    Out.MixIndex = 0;
    if (PlatformAudioOpen(reinterpret_cast<uint8_t*>(Out.Ring.data()), RingBytes)) {
        FreeRings();
        Out.SoundReady = 0;
        return 1;
    }
    Out.SoundReady = 1;
    return 0;
}

void SoundRelease() {
    if (Out.SoundReady) PlatformAudioClose();
    Out.SoundReady = 0;
    FreeRings();
}

int FillBlock(int block) {
    if (block < 0 || block >= BlockCount || !Out.SoundReady) return 1;
    if (PlatformAudioLock()) return 1;
    uint32_t* slot = Out.MixRing.data() + size_t(Out.MixIndex) * SamplesPerBlock;
    if (SystemDriver.MixSound)
        SystemDriver.MixSound(reinterpret_cast<int32_t*>(slot), SamplesPerBlock);
    else
        std::memset(slot, 0, sizeof(uint32_t) * SamplesPerBlock);
    int16_t* frames = Out.Ring.data() + size_t(block) * SamplesPerBlock * 2;
    ConvertSamples(frames, slot, SamplesPerBlock);
    Out.MixIndex = (Out.MixIndex + 1) & (MixSlots - 1);
    PlatformAudioUnlock();
    // The device only reads this block after the cursor has gone round the ring, so the
    // observer may look at it after the unlock.
    if (SoundBlockObserver) SoundBlockObserver(frames, SamplesPerBlock);
    return 0;
}

void SoundRefill() {
    if (!Out.SoundReady) return;
    int cursor = PlatformAudioPlayCursor();
    if (cursor < 0 || cursor >= RingBytes) cursor = 0; // a cursor outside the ring is not trusted
    const int playing = cursor / BlockBytes;
    while (Out.NextBlock != playing) {
        FillBlock(Out.NextBlock); // a failed block waits until the cursor comes round again
        Out.NextBlock = (Out.NextBlock + 1) % BlockCount;
    }
}

int SilenceSound() {
    if (!Out.SoundReady) return 1;
    if (PlatformAudioLock()) return 1;
    std::fill(Out.Ring.begin(), Out.Ring.end(), int16_t(0));
    PlatformAudioUnlock();
    return 0;
}

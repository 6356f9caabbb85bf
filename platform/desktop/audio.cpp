// The desktop sound device: one SDL2 stream, 44,100 Hz 16-bit stereo, whose callback plays the
// shell's ring in a loop and moves the play cursor the shell reads. The stream's own buffer is
// 512 frames (11.6 ms), small beside the ring's 133 ms, so the ring sets the latency.
#include <SDL.h>

#include <atomic>
#include <cstring>

#include "platform/platform.h"
#include "shell/shell.h"

namespace {

constexpr int DeviceBufferFrames = 512;

struct DesktopAudioState {
    SDL_AudioDeviceID Device = 0;
    uint8_t* Ring = nullptr;
    int RingBytes = 0;
    std::atomic<int> Cursor{0}; // byte offset of the next frame to play
};

DesktopAudioState Audio;

// Runs on SDL's audio thread: copies the ring from the cursor on, wrapping at its end.
void PlayRing(void*, Uint8* stream, int len) {
    int cursor = Audio.Cursor.load(std::memory_order_relaxed);
    while (len > 0) {
        const int n = len < Audio.RingBytes - cursor ? len : Audio.RingBytes - cursor;
        std::memcpy(stream, Audio.Ring + cursor, size_t(n));
        stream += n;
        len -= n;
        cursor += n;
        if (cursor >= Audio.RingBytes) cursor = 0;
    }
    Audio.Cursor.store(cursor, std::memory_order_release);
}

} // namespace

int PlatformAudioOpen(uint8_t* ring, int bytes) {
    if (Audio.Device || !ring || bytes <= 0 || bytes % 4) return 1;
    // The joystick code may have started SDL already; each subsystem is counted on its own.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 1;
    Audio.Ring = ring;
    Audio.RingBytes = bytes;
    Audio.Cursor.store(0);
    SDL_AudioSpec want{};
    want.freq = SampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = DeviceBufferFrames;
    want.callback = PlayRing;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device wants, so the ring's format and
    // rate hold and the cursor moves at 44,100 frames a second.
    Audio.Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!Audio.Device) {
        Audio.Ring = nullptr;
        Audio.RingBytes = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 1;
    }
    SDL_PauseAudioDevice(Audio.Device, 0);
    return 0;
}

void PlatformAudioClose() {
    if (!Audio.Device) return;
    SDL_CloseAudioDevice(Audio.Device);
    Audio.Device = 0;
    Audio.Ring = nullptr;
    Audio.RingBytes = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int PlatformAudioPlayCursor() {
    return Audio.Device ? Audio.Cursor.load(std::memory_order_acquire) : 0;
}

int PlatformAudioLock() {
    if (!Audio.Device || SDL_GetAudioDeviceStatus(Audio.Device) == SDL_AUDIO_STOPPED) return 1;
    SDL_LockAudioDevice(Audio.Device);
    return 0;
}

void PlatformAudioUnlock() {
    if (Audio.Device) SDL_UnlockAudioDevice(Audio.Device);
}

// The Game Boy sound unit's state: four channels (two pulse, wave, noise) and the shared
// levels. The first group of channel fields is what a save state holds; the rest is derived
// or transient and rebuilt after a load.
//
// The mixer runs the channels in CPU clocks (4194304 a second) and records each change of a
// channel's output level as a band-limited step (shell/blip.h), which also applies the output
// high-pass of the real hardware.
#pragma once

#include <algorithm>
#include <cstdint>

constexpr int GbStreamRingSize = 1024;

struct GbSoundChannel {
    // Saved, in the save state's order.
    int32_t EnvelopePeriod;  // NRx2 AND 7, frames per envelope step; 0 = no envelope
    int32_t EnvelopeStep;    // +16 or -16
    int32_t EnvelopeCounter; // frames to the next envelope step
    int32_t EnvelopeReload;  // the period the counter is reloaded with
    int32_t SweepShift;      // NR10 AND 15 (bit 3 = decrease); channel 0 only
    int32_t SweepCounter;
    int32_t SweepPeriod;   // frames; 0 = sweep off
    int32_t Volume;        // 0-255: envelope volume in the high nibble; 0 = silent
    int32_t InitialVolume; // loaded by a trigger
    int32_t Pan;           // bit 0 right output, bit 4 left output
    int32_t LengthEnable;
    int32_t LengthCounter; // frames left
    int32_t Length;        // frames, from the length register
    int32_t Frequency;     // 11-bit register value
    uint32_t Rate;         // phase step per host sample, 16.16 (the tone's speed as a state records it)
    int32_t Enabled;       // set and cleared by NR52 bit 7
    int32_t Active;        // NR52 bits 0-3
    uint32_t NoisePhase;   // noise: clocks run into the generator's current step
    uint32_t Phase;        // Phase >> 16 indexes the 32-step waveform; bits 0-15 are the clocks
                           // run into that step

    // Derived: rebuilt from the registers after a state load.
    const uint8_t* Waveform;
    uint32_t Period; // clocks per waveform step (1/32 of a tone's period) or per noise step
    // The output level last recorded for each side (transient: zero after a load).
    int32_t OutLeft, OutRight;

    // Sample stream fed by rapid register writes (not saved).
    int32_t StreamCount; // samples waiting
    int32_t StreamRead;
    int32_t StreamWrite;
    uint8_t StreamRing[GbStreamRingSize];
    uint8_t StreamLevel;   // the level of the previous stream write
    int32_t StreamTimed;   // a previous write exists to time the next one from
    uint32_t StreamCycles; // FrameCycles at the previous write
    uint32_t StreamFrame;  // FrameCount at the previous write
    uint32_t StreamSpare;  // cycles of the last interval not yet turned into samples
    uint32_t StreamPhase;  // 16-bit accumulator of the mixer's reads (per host sample)
};

struct GbSoundState {
    GbSoundChannel Channel[4];
    int32_t RightLevel;      // (NR50 AND 7) + 1
    int32_t LeftLevel;       // ((NR50 >> 4) AND 7) + 1
    int32_t WaveDacOn;       // NR30 bit 7
    uint8_t WaveSamples[32]; // the wave RAM, one signed sample byte per 4-bit sample
    int32_t NoiseShort;      // NR43 bit 3: the generator runs as a 7-bit register (period 127)
    uint32_t FrameCount;     // once-a-frame updates run so far (times the sample streams)
};

extern GbSoundState GbSound;
// The noise generator: the 15-bit shift register, all ones after a trigger.
extern uint32_t GbNoiseState;
// One step of the noise generator (short: the 7-bit form of NR43 bit 3).
inline uint32_t GbNoiseStep(uint32_t state, bool shortForm) {
    const uint32_t bit = (state ^ (state >> 1)) & 1;
    state = (state >> 1) | bit << 14;
    if (shortForm) state = (state & ~0x40u) | bit << 6;
    return state;
}

// n steps at once.
uint32_t GbNoiseSteps(uint32_t state, uint64_t n, bool shortForm);

// The mixer's clock: CPU clocks at normal speed.
constexpr int GbSoundClockRate = 4194304;
// The buffer the mixer records its steps into (tests and tools may change its high-pass; a
// reset sets the hardware's).
struct BlipBuffer;
BlipBuffer& GbSoundOutput();

// After a state load: points the pulse channels at the duty waveforms that NR11 and NR21 in
// FlatMemory select, expands the wave RAM from FF30-FF3F again, derives the step periods from
// the frequencies and NR43 and empties the sample streams.
void GbSoundRebuildWaveforms();

// Tables, exposed for the tests.
extern const uint8_t GbDutyWaveforms[4][32];
int GbPulseLengthFrames(int value); // NRx1 AND 63 -> frames
int GbWaveLengthFrames(int value);  // NR31 -> frames

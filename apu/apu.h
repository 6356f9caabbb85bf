// The 17-channel sound unit of the NES and the NSF player: the console's five channels (two
// squares, triangle, noise, delta samples) and the expansion chips of some boards and of the
// disk system, as 17 uniform channel slots that play small signed wave tables at steps worked
// out when a register is written. Once a frame ApuFrameStep runs envelopes, sweeps and lengths;
// ApuMix renders whole blocks by table lookup through the shell's VolumeTable.
//
// Who calls what:
//   - the machine (NES or NSF player): ApuPowerOn at power-on and reset, ApuSetRunning(1) once
//     loaded and ApuSetRunning(0) on unload, Apu.ReadMemory for the delta-sample fetches,
//     ApuWriteRegister for 4000-4013, 4015 and 4017, ApuReadStatus for a 4015 read,
//     ApuFrameStep once a frame (the NES at line 243, the NSF player after PLAY), and ApuMix
//     from its MixSound driver slot;
//   - the boards, the disk system and the NSF player: the expansion writes below (each board's
//     reset calls its chip's reset).
//
// Slots: 0, 1 squares; 2 triangle; 3 noise; 4 delta samples; 5-7 expansion (board 5's two
// squares on 5 and 6; boards 24/26: two pulses on 5, 6 and the sawtooth on 7; board 69: three
// tones on 5-7); 8-15 the eight wave channels of board 19; 16 the disk system's wave channel.
#pragma once

#include <cstdint>

enum : int {
    ApuSlotCount = 17,
    ApuSlotSquare1 = 0,
    ApuSlotSquare2 = 1,
    ApuSlotTriangle = 2,
    ApuSlotNoise = 3,
    ApuSlotDelta = 4,
    ApuSlotExpansion = 5, // 5, 6, 7
    ApuSlotSawtooth = 7,
    ApuSlotWave = 8, // 8-15
    ApuSlotDisk = 16
};

struct ApuState {
    // Per slot, parallel arrays.
    int32_t ChannelOn[ApuSlotCount];    // enabled (4015 bits 0-4 for slots 0-4)
    int32_t Level[ApuSlotCount];        // 0-255; 0 = silent
    int32_t LevelStart[ApuSlotCount];   // the level a note starts at
    int32_t EnvelopeRate[ApuSlotCount]; // subtracted from Level each frame (0 = constant)
    int32_t EnvelopeLoop[ApuSlotCount]; // the envelope restarts at 0 (register bit 5)
    int32_t LengthLeft[ApuSlotCount];   // frames until the note ends (0 = no limit)
    int32_t LengthLoad[ApuSlotCount];   // the length last loaded
    int32_t SweepCtrl[ApuSlotCount];    // negate bit 3, shift bits 0-2; 0 = off
    int32_t SweepPeriod[ApuSlotCount];
    int32_t SweepCount[ApuSlotCount];
    uint32_t Period[ApuSlotCount];    // 16.16
    uint32_t Step[ApuSlotCount];      // 16.16 wave entries per output sample
    uint32_t Phase[ApuSlotCount];     // 16.16 position in the wave
    const int8_t* Wave[ApuSlotCount]; // signed 8-bit wave
    uint32_t WaveMask[ApuSlotCount];  // index mask of the wave-RAM slots (8-15)

    uint8_t Registers[0x18]; // the bytes last written to 4000-4017

    // The level a stopped triangle finishes its step at: it plays on to the wave's next 0 so
    // a note that ends makes no click.
    int32_t TriangleTail;

    // Noise: the generator word keeps running across resets.
    uint32_t NoiseWord;
    uint32_t NoiseFraction;
    int32_t ShortNoise;
    uint32_t NoiseGain; // 16.16 level factor: changes faster than the output rate are averaged

    // Delta samples.
    uint16_t DeltaAddress;
    uint32_t DeltaLength;   // bytes
    uint32_t DeltaFetched;  // bytes fetched so far
    uint32_t DeltaFraction; // 16-bit fraction of the bit clock
    uint8_t DeltaShift;
    int32_t DeltaBitsLeft;
    int32_t DeltaCounter; // output counter 0-255, 128 = centre
    // Reads a byte of the machine's CPU address space (NES: through its page table, NSF: its
    // own memory). Set by the machine; ApuPowerOn keeps it.
    uint8_t (*ReadMemory)(uint16_t address);

    // Sawtooth (slot 7 on boards 24/26).
    int32_t SawtoothPresent;
    uint32_t SawFraction;
    uint8_t SawRate, SawAccumulator, SawCount;
    int32_t SawCentre; // mean of the accumulator's cycle, so the wave is centred on 0

    // Board 5's square registers 5000-5007 and 5015.
    uint8_t Mmc5Registers[0x16];
    // Boards 24/26: registers 9000-9002, A000-A002, B000-B002 as [channel][0-2].
    uint8_t Vrc6Registers[3][3];
    // Board 69: register select and the 16 registers.
    uint8_t Sunsoft5BSelect;
    uint8_t Sunsoft5BRegisters[16];
    // Board 19: 128 bytes of internal RAM (wave data and channel registers; plain RAM when
    // the board has no sound), its address register, and the samples unpacked from it.
    uint8_t N106Ram[128];
    uint8_t N106Address;
    uint8_t N106AutoIncrement;
    uint8_t N106SoundOn;
    int32_t N106Channels; // 1-8
    int32_t N106Divisor;  // 128 / N106Channels
    int8_t N106Samples[256];
    uint32_t N106Start[8];  // wave start (in samples) of each wave channel
    uint32_t N106Length[8]; // wave length in samples, 4-256
    // The disk system: its 64-entry wave and registers 4080-408A.
    int8_t DiskWave[64];
    uint8_t DiskRegisters[11];

    int32_t Running;      // the mixer renders only while a machine runs
    int32_t MixedFrames;  // samples mixed since the last frame step
    int32_t UnmixedSteps; // frame steps in a row without any mixing
};

extern ApuState Apu;

// Clears every slot and sets the power-on defaults (the noise generator keeps running), and
// empties the shell's sound ring so no old tone is replayed. A board's sound reset (below) is
// called after it. N106Ram is kept: the board clears or loads it.
void ApuPowerOn();
// Starts (1) or stops (0) the mixer. Stopping also silences every slot and the ring.
void ApuSetRunning(int on);

// 4000-4017: address & 0x1F picks the register (4014 and 4016 are not sound and are ignored).
void ApuWriteRegister(uint16_t address, uint8_t value);
// 4015: 0x40 | bit n for each of slots 0-3 that is on with a length left | bit 4 while a
// delta sample plays; reading clears nothing.
uint8_t ApuReadStatus();
// The byte last written to 4000-4017 (no side effects).
uint8_t ApuReadRegister(uint16_t address);
// 4017 bits 6 and 7 both clear: the machine's frame interrupt is enabled.
int ApuFrameIrqEnabled();

// Once per frame: envelopes, sweeps (twice) and lengths of slots 0-7.
void ApuFrameStep();

// The mixer in the MixSound format: count stereo frames, left in bits 0-15 and right in
// 16-31 (the same value in both); zeros while not running or when every slot is silent.
void ApuMix(int32_t* buffer, int count);

// ---------------------------------------------------------------- expansion chips
// (apu_expansion.cpp)

// Board 5: 5000-5007 (two squares on slots 5 and 6, like 4000-4007) and 5015 (bits 0, 1 turn
// them on).
void ApuMmc5Reset();
void ApuMmc5Write(uint16_t address, uint8_t value);

// Boards 24/26: address & 0xF003 as board 24 decodes it (board 26 swaps bits 0 and 1 first):
// 9000-9002 and A000-A002 the pulses on slots 5 and 6, B000-B002 the sawtooth on slot 7.
// The reset puts 50 % squares on slots 5 and 6 and marks the sawtooth present.
void ApuVrc6Reset();
void ApuVrc6Write(uint16_t address, uint8_t value);

// Board 69: C000 selects a register, E000 writes it (periods 0-5, enables 7, levels 8-10 of
// slots 5-7).
void ApuSunsoft5BReset();
void ApuSunsoft5BSelect(uint8_t value);
void ApuSunsoft5BWrite(uint8_t value);

// Board 19: F800 sets the RAM address (low 7 bits, bit 7 auto-increment), 4800 reads and
// writes the RAM at it. With soundOn clear the RAM is plain memory and no slot plays.
// ApuN106Refresh rebuilds the samples and channels from N106Ram (after the RAM was loaded).
void ApuN106Reset(int soundOn);
void ApuN106SetAddress(uint8_t value);
void ApuN106Write(uint8_t value);
uint8_t ApuN106Read();
void ApuN106Refresh();

// The disk system: 4040-407F wave entries, 4080 level, 4082/4083 frequency, 4089/408A stored.
void ApuDiskReset();
void ApuDiskWrite(uint16_t address, uint8_t value);

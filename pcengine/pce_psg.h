// PC Engine sound: six channels, each a 32-step waveform, noise (channels 4 and 5) or samples
// written directly by the CPU (DDA). Register writes only update channel state; PceMixSound
// runs the channels in PSG clocks and records each level change as a band-limited step
// (shell/blip.h), read out high-passed at the host rate.
//
// What the machine (pce_machine.cpp) does with this file:
//   - PcePsgReset() in its reset; PceMixSound is its MixSound driver slot;
//   - the I/O page block 0x0800 -> PcePsgRead/PcePsgWrite(address & 15, ...);
//   - its line step: PcePsgClock(LineCycles), the cycle clock DDA writes are timed against.
// This file reads PceMachine.LineCycles and CyclesLeft to time DDA writes within a line.
#pragma once

#include <cstdint>

struct PsgChannel {
    uint16_t Frequency; // 12 bits
    uint32_t Step;      // 16.16 per output sample (noise and DDA rates; 0: a silent wave)
    uint8_t On;
    uint8_t Dda;
    uint8_t DdaStarting;
    int Volume;    // 0..248
    int LevelHigh; // 0..8: the balance's high nibble, the left side
    int LevelLow;  // 0..8: its low nibble, the right side
    int8_t Wave[32];
    uint8_t WaveWriteIndex;
    uint32_t Phase; // the wave sample << 16 | PSG clocks into it
    uint8_t Noise;
    uint32_t NoiseFraction; // 16 bits: the part of the current noise step done
    int8_t DdaRing[1024];
    uint32_t DdaWriteIndex; // 10 bits
    uint32_t DdaReadIndex;  // 10 bits
    int32_t DdaCount;
    uint32_t DdaFraction; // 16 bits: the part of the current DDA sample done
};

struct PcePsgState {
    uint8_t PsgSelect;
    uint8_t PsgMainVolume;
    uint8_t PsgLfoFrequency;
    uint8_t PsgLfoControl;
    PsgChannel Channels[6];
    uint32_t PsgCycleClock;
    uint32_t DdaLastWrite;
    uint32_t DdaRemainder;
    int8_t DdaLastValue;
    uint32_t NoiseState; // 0x30C9 at every power-on
};

extern PcePsgState PcePsg;

void PcePsgReset(); // every channel cleared except its wave; the noise generator reseeded
uint8_t PcePsgRead(int reg);
void PcePsgWrite(int reg, uint8_t value);
void PcePsgClock(int cycles);
void PceMixSound(int32_t* buffer, int count);

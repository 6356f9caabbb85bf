// Between the sound unit's two files: the wave tables and the register helpers that the
// console's squares and the expansion chips' squares share.
#pragma once

#include <cstdint>

#include "apu/apu.h"
#include "shell/shell.h"

// Phase step per output sample for a 32-entry wave whose entries advance at twice the CPU
// clock divided by p: 1,789,776 x 512 / SampleRate, times 256, over p.
constexpr uint32_t ApuStepNumerator = (916365312u / SampleRate) << 8;
constexpr uint32_t ApuPhaseMask32 = 0x1FFFFF; // 32 entries of 16.16
constexpr uint32_t ApuPeriodLow = 0x40000;    // timer + 1 below 4 is silent
constexpr uint32_t ApuPeriodHigh = 0x7FF0000;

constexpr int ApuShortNoiseLength = 92;

// Signed 8-bit waves.
struct ApuWaveTables {
    int8_t Duty[4][32];  // 4, 8, 16, 24 entries of 127, the rest -128
    int8_t Vrc6[8][32];  // 2 (d + 1) entries of 63, the rest -64
    int8_t Triangle[32]; // -128 up to 112 in steps of 16, 127, 112 down to -112
    int8_t ShortNoise[ApuShortNoiseLength];
    int8_t Silent[32];
};
extern const ApuWaveTables ApuWaves;

// Note length in frames by bits 3-7 of the length write.
constexpr uint8_t ApuLengthTable[32] = {5, 127, 10, 1, 19, 2,  40, 3,  80, 4,  30, 5,  7, 6,  13, 7,
                                        6, 8,   12, 9, 24, 10, 48, 11, 96, 12, 36, 13, 8, 14, 16, 15};
// Level lost per frame by the 4-bit envelope period.
constexpr uint8_t ApuEnvelopeRates[16] = {67, 33, 22, 17, 13, 11, 10, 8, 7, 7, 6, 6, 5, 5, 4, 4};

// Square control byte (4000 / 4004 / 5000 / 5004): duty, constant volume or envelope, halt.
void ApuSquareControl(int ch, uint8_t value);
// Sets Period and Step of a square slot from its 11-bit timer; out-of-range timers silence.
void ApuSquareTimer(int ch, int timer);
// The length/high-timer write (4003 / 4007 / 5003 / 5007) given the slot's control byte.
void ApuSquareStart(int ch, uint8_t value, uint8_t control);
// Clears one slot's note state (level, envelope, length, sweep, phase, step).
void ApuClearSlot(int ch);

// Band-limited step synthesis for the machines' sound units, with the output high-pass.
//
// A sound channel's output is a staircase: it holds a level and jumps at known times. Instead
// of reading each channel once per output sample (which folds every harmonic above half the
// output rate back into the audible band), a channel records each jump as a delta at its time
// in the machine's own clock. The buffer spreads each delta over a few output samples with a
// band-limited step, and the read-out adds the deltas up into samples. Work is per jump, not
// per sample, so a channel that changes rarely costs almost nothing, and a channel that does
// not change at all costs nothing.
//
// The read-out also passes the sum through a first-order high-pass (the coupling capacitor of
// the real output stage), so a steady offset never sits under the sound and a level change
// settles back to zero instead of staying as a step.
//
// Use, once per block of output:
//   BlipSetRates(b, clockRate, SampleRate);  BlipSetHighPass(b, 8);  BlipClear(b);   at set-up
//   clocks = BlipClocksNeeded(b, count);     the machine clocks that make `count` more frames
//   BlipAddDelta(b, t, left, right);         for each jump at clock t (0 <= t <= clocks) of this
//                                            block, in any order; left/right are level changes
//                                            in output units (signed 16-bit sample scale)
//   BlipEndFrame(b, clocks);                 the block's clocks are done; frames become readable
//   BlipReadFrames(b, out, count);           packed frames: left in bits 0-15, right in 16-31
// A mono source passes the same delta for both sides. Levels are kept per channel by the
// caller: a delta is the new level minus the level last recorded. A buffer is about 16 KB:
// keep it in the machine's state, not on the stack.
//
// The output lags the recorded times by BlipDelay - 1/2 frames (a step is halfway there then),
// the same for every channel, so nothing shifts against anything else.
#pragma once

#include <cstdint>

constexpr int BlipMaxFrames = 2048; // frames one block may make
constexpr int BlipTaps = 16;        // output frames one step is spread over
constexpr int BlipDelay = BlipTaps / 2 - 1;
constexpr int BlipPhaseBits = 8;        // a step's position within a frame, in 1/256 frame
constexpr int32_t BlipMaxDelta = 65536; // larger level changes are cut to this size

struct BlipBuffer {
    uint64_t Factor; // output frames per clock, 32.32 fixed point
    uint64_t Offset; // position of clock 0 of the current block, 32.32 frames from Deltas[0]
    int32_t HighPassShift;
    int32_t Pending; // frames from the start that recorded steps may still reach
    int32_t Sum[2];  // the running sums of the read-out (left, right), scaled by 2^13
    int32_t Deltas[2][BlipMaxFrames + BlipTaps]; // left, right
};

// Frames per clock from the two rates (a division at set-up only). clockRate >= sampleRate.
void BlipSetRates(BlipBuffer& b, double clockRate, double sampleRate);
// High-pass time constant of 2^shift frames: the cutoff is about sampleRate / (2 pi 2^shift)
// (shift 8 at 44100 Hz: 27 Hz). Shift 0 turns the high-pass off.
void BlipSetHighPass(BlipBuffer& b, int shift);
// Drops everything recorded and the sums: the output restarts from silence.
void BlipClear(BlipBuffer& b);
// Clocks from the start of the current block that make `frames` more frames readable (frames
// at most BlipMaxFrames).
uint32_t BlipClocksNeeded(const BlipBuffer& b, int frames);
// A level change of left and right at clock `time` of the current block.
void BlipAddDelta(BlipBuffer& b, uint32_t time, int32_t left, int32_t right);
// The same, shared between the two nearest frames only: for a source that already averages
// what it makes over about a frame (so it holds little above the output band), at a fraction
// of the cost.
void BlipAddDeltaFast(BlipBuffer& b, uint32_t time, int32_t left, int32_t right);
// Ends the current block after `clocks` clocks; the next block's clock 0 follows it.
void BlipEndFrame(BlipBuffer& b, uint32_t clocks);
// Frames ready to read.
int BlipFramesAvailable(const BlipBuffer& b);
// Reads up to count ready frames into out (packed, each side saturated to 16 bits); returns
// the number read.
int BlipReadFrames(BlipBuffer& b, uint32_t* out, int count);

// The Game Boy sound unit: register writes turned into ready-to-use channel parameters, the
// once-a-frame length, envelope and sweep update, and the mixer that fills a block of host
// samples. Games that play digitised sound by rapid register writes feed sample streams.
#include "gameboy/gb_sound.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gameboy/gb_internal.h"
#include "shell/blip.h"

GbSoundState GbSound;
uint32_t GbNoiseState = 0x7FFF;

namespace {

enum : int {
    RegNr10 = 0x00,
    RegNr11 = 0x01,
    RegNr12 = 0x02,
    RegNr13 = 0x03,
    RegNr14 = 0x04,
    RegNr21 = 0x06,
    RegNr22 = 0x07,
    RegNr23 = 0x08,
    RegNr24 = 0x09,
    RegNr30 = 0x0A,
    RegNr31 = 0x0B,
    RegNr32 = 0x0C,
    RegNr33 = 0x0D,
    RegNr34 = 0x0E,
    RegNr41 = 0x10,
    RegNr42 = 0x11,
    RegNr43 = 0x12,
    RegNr44 = 0x13,
    RegNr50 = 0x14,
    RegNr51 = 0x15,
    RegNr52 = 0x16,
    RegWaveFirst = 0x20,
    RegWaveLast = 0x2F
};

enum : int { ChannelPulse1 = 0, ChannelPulse2 = 1, ChannelWave = 2, ChannelNoise = 3 };

// Phase steps per host sample for a square of 131072 / (2048 - f) Hz over the 2^21 phase
// range, and half that for the wave channel.
constexpr uint32_t PulseRateNumerator = (uint32_t(1) << 30) / SampleRate << 8;
constexpr uint32_t WaveRateNumerator = (uint32_t(1) << 30) / SampleRate << 7;

// Streams are read at four samples per line, 154 lines a frame, 60 frames a second.
constexpr uint32_t StreamRate = ((154 * 65536) / (SampleRate / 60)) * 4;
// Mixer clocks per host sample, 16.16.
constexpr uint64_t ClocksPerSample = (uint64_t(GbSoundClockRate) << 16) / SampleRate;

constexpr int32_t WaveVolumes[4] = {0, 255, 127, 63};
constexpr uint8_t Nr50StreamLevels[8] = {32, 64, 96, 128, 160, 192, 224, 255};
constexpr uint32_t NoiseDivisorBase[8] = {1048574, 524288, 262144, 174763, 131072, 104858, 87381, 74898};
// The same speeds as clocks per generator step: the clock divided by 8, 16, 32, 48 ... 112.
constexpr uint32_t NoiseDivisorClocks[8] = {8, 16, 32, 48, 64, 80, 96, 112};

constexpr std::array<uint8_t, 64> MakePulseLengths() {
    std::array<uint8_t, 64> t{};
    for (int v = 0; v < 64; ++v) t[size_t(v)] = uint8_t(std::max(1, ((64 - v) * 60 + 128) / 256));
    return t;
}

constexpr std::array<uint8_t, 256> MakeWaveLengths() {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) t[size_t(v)] = uint8_t(((v < 136 ? 256 - v : 264 - v) * 60 + 128) / 256);
    return t;
}

constexpr std::array<uint8_t, 64> PulseLengths = MakePulseLengths();
constexpr std::array<uint8_t, 256> WaveLengths = MakeWaveLengths();

uint8_t Register(int reg) {
    return GbMachine.FlatMemory[0xFF10 + reg];
}

void ExpandWaveByte(int k, uint8_t v) {
    GbSound.WaveSamples[2 * k] = uint8_t((v & 0xF0) + 128);
    GbSound.WaveSamples[2 * k + 1] = uint8_t(((v & 0x0F) << 4) + 128);
}

void WriteEnvelope(GbSoundChannel& c, uint8_t v) {
    c.InitialVolume = (v & 0xF0) | 0x0F;
    c.EnvelopeStep = (v & 0x08) ? 16 : -16;
    c.EnvelopePeriod = v & 7;
    c.EnvelopeReload = c.EnvelopePeriod;
    c.EnvelopeCounter = c.EnvelopePeriod;
}

// Clocks per 1/32 of the tone's period: 2048 - f for a pulse channel, twice that for the wave
// channel (a 32-sample wave at half the pulse channels' clock).
void SetTonePeriod(int ch) {
    GbSoundChannel& c = GbSound.Channel[ch];
    c.Period = uint32_t(2048 - (c.Frequency & 0x7FF)) << (ch == ChannelWave ? 1 : 0);
}

// A frequency of 0 or 2047 is silence; any other gets its phase step (the only division of a
// tone channel, made here and never per sample). A silenced channel no longer reports itself
// as playing: its length stops counting, so its status bit would otherwise never clear.
void ApplyFrequency(int ch) {
    GbSoundChannel& c = GbSound.Channel[ch];
    c.Frequency &= 0x7FF;
    SetTonePeriod(ch);
    if (c.Frequency == 0 || c.Frequency == 2047) {
        c.Volume = 0;
        c.Active = 0;
        return;
    }
    const uint32_t numerator = ch == ChannelWave ? WaveRateNumerator : PulseRateNumerator;
    c.Rate = numerator / uint32_t(2048 - c.Frequency);
}

void Trigger(int ch) {
    GbSoundChannel& c = GbSound.Channel[ch];
    c.LengthCounter = c.Length;
    c.Volume = c.InitialVolume;
    // A triggered channel that sounds reports itself as playing again, so NR52 shows a
    // restarted sound.
    c.Active = c.Enabled && c.Volume != 0;
    if (ch == ChannelPulse1) c.SweepCounter = c.SweepPeriod;
    // The wave channel starts again from its first sample; the noise generator starts again
    // from all ones, so every hit of the same drum sounds the same.
    if (ch == ChannelWave) c.Phase = 0;
    if (ch == ChannelNoise) {
        GbNoiseState = 0x7FFF;
        c.NoisePhase = 0;
    }
}

// NRx3 and NRx4 of the two pulse channels and the wave channel.
void WriteFrequencyLow(int ch, uint8_t v) {
    GbSoundChannel& c = GbSound.Channel[ch];
    c.Frequency = (c.Frequency & 0x700) | v;
    ApplyFrequency(ch);
}

void WriteFrequencyHigh(int ch, uint8_t v) {
    GbSoundChannel& c = GbSound.Channel[ch];
    c.Frequency = (c.Frequency & 0xFF) | (v & 7) << 8;
    c.LengthEnable = (v >> 6) & 1;
    if ((v & 0x80) && (ch != ChannelWave || GbSound.WaveDacOn)) Trigger(ch);
    // Checked after the trigger, so a trigger at frequency 0 or 2047 stays silent too.
    ApplyFrequency(ch);
}

// NR43: the generator's speed (shifts 14 and 15 run it at twice the unshifted speed) and its
// width (bit 3: the short 7-bit form).
void WriteNoiseRate(uint8_t v) {
    const int r = v & 7, s = v >> 4;
    const uint32_t f = s < 14 ? NoiseDivisorBase[r] >> (s + 1) : NoiseDivisorBase[r];
    const uint32_t steps = std::min<uint32_t>(f >> 5, 65535);
    GbSoundChannel& c = GbSound.Channel[ChannelNoise];
    c.Rate = (steps << 16) / SampleRate << 5;
    c.Period = s < 14 ? NoiseDivisorClocks[r] << s : NoiseDivisorClocks[r] >> 1;
    GbSound.NoiseShort = (v >> 3) & 1;
}

// One stream write: the CPU time since the channel's previous stream write, in quarter lines,
// becomes that many copies of the previous level. A gap of more than maxLines lines only
// restarts the timing.
void StreamSample(int ch, uint8_t level, uint32_t maxLines) {
    GbSoundChannel& c = GbSound.Channel[ch];
    const uint32_t line = GbMachine.PhaseCycles[3] ? GbMachine.PhaseCycles[3] : 456;
    const uint32_t quarter = line / 4;
    const uint32_t frameLength = 154 * line;
    const uint32_t now = GbMachine.FrameCycles;
    // FrameCycles starts again with every frame and FrameCount advances at LY 153, late in a
    // frame: an interval may cross one frame start, never more.
    const uint32_t frames = GbSound.FrameCount - c.StreamFrame;
    const bool wrapped = now < c.StreamCycles;
    bool timed = c.StreamTimed && (wrapped ? frames <= 1 : frames == 0);
    uint32_t elapsed = 0;
    if (timed) {
        elapsed = wrapped ? now + frameLength - c.StreamCycles : now - c.StreamCycles;
        timed = elapsed <= maxLines * line;
    }
    if (timed) {
        elapsed += c.StreamSpare;
        const uint32_t copies = elapsed / quarter;
        c.StreamSpare = elapsed % quarter;
        for (uint32_t i = 0; i < copies; ++i) {
            c.StreamRing[c.StreamWrite] = c.StreamLevel;
            c.StreamWrite = (c.StreamWrite + 1) & (GbStreamRingSize - 1);
        }
        c.StreamCount += int32_t(copies);
        if (c.StreamCount > GbStreamRingSize) {
            // The ring is full: the oldest samples give way.
            c.StreamCount = GbStreamRingSize;
            c.StreamRead = c.StreamWrite;
        }
        c.StreamLevel = level;
    } else {
        c.StreamSpare = 0;
    }
    c.StreamTimed = 1;
    c.StreamCycles = now;
    c.StreamFrame = GbSound.FrameCount;
    // Only a stream with samples waiting takes the channel over; a lone write is no sound.
    if (c.StreamCount > 0) c.Volume = 255;
}

void ClearStream(GbSoundChannel& c) {
    c.StreamCount = 0;
    c.StreamRead = 0;
    c.StreamWrite = 0;
    c.StreamLevel = 0;
    c.StreamTimed = 0;
    c.StreamSpare = 0;
    c.StreamPhase = 0;
}

// Row of VolumeTable for one side of a channel: (Volume x side level) >> 7, bounded so that
// any stored state indexes inside the table.
int SideRow(const GbSoundChannel& c, int panBit, int32_t sideLevel) {
    if (!(c.Pan & panBit)) return 0;
    const int32_t volume = std::clamp<int32_t>(c.Volume, 0, 255);
    const int32_t side = std::clamp<int32_t>(sideLevel, 0, 8);
    return std::min(15, (volume * side) >> 7);
}

BlipBuffer Output; // both sides of the mixed sound, as band-limited steps

// The output level of a sample byte on both sides: the VolumeTable entries of the two rows.
struct Levels {
    const uint32_t* Left;
    const uint32_t* Right;
    int32_t L(uint8_t s) const { return int16_t(Left[s] & 0xFFFF); }
    int32_t R(uint8_t s) const { return int16_t(Right[s] >> 16); }
};

// Records the channel's output as (left, right) from clock t on.
inline void Record(GbSoundChannel& c, uint32_t t, int32_t left, int32_t right) {
    if (left == c.OutLeft && right == c.OutRight) return;
    BlipAddDelta(Output, t, left - c.OutLeft, right - c.OutRight);
    c.OutLeft = left;
    c.OutRight = right;
}

// Clocks into the current step, bounded for a stored state.
inline uint32_t Into(uint32_t clocks, uint32_t period) {
    return clocks < period ? clocks : 0;
}

// Sample-stream channel: the ring read at StreamRate per host sample, each level doubled.
void MixStream(GbSoundChannel& c, const Levels& lv, int count) {
    for (int i = 0; i < count; ++i) {
        if (c.StreamCount <= 0) {
            c.StreamCount = 0;
            c.Volume = 0; // the stream has run dry: the rest of the block is silence
            Record(c, uint32_t((uint64_t(i) * ClocksPerSample) >> 16), 0, 0);
            return;
        }
        const uint8_t s = c.StreamRing[c.StreamRead & (GbStreamRingSize - 1)];
        Record(c, uint32_t((uint64_t(i) * ClocksPerSample) >> 16), 2 * lv.L(s), 2 * lv.R(s));
        c.StreamPhase += StreamRate;
        if (c.StreamPhase >= 65536) {
            c.StreamPhase -= 65536;
            c.StreamRead = (c.StreamRead + 1) & (GbStreamRingSize - 1);
            --c.StreamCount;
        }
    }
}

// Steps of the low (128) run at the start of a duty waveform.
int DutyLowSteps(const uint8_t* wave) {
    int low = 0;
    while (low < 32 && wave[low] == 128) ++low;
    return low;
}

// A pulse channel: the level changes twice a period, at the ends of the duty waveform's low
// and high runs, so only those two points are visited.
void MixPulse(GbSoundChannel& c, const Levels& lv, uint32_t clocks) {
    const uint8_t* wave = c.Waveform ? c.Waveform : GbDutyWaveforms[2];
    const uint32_t period = c.Period ? c.Period : 1;
    const uint32_t low = uint32_t(DutyLowSteps(wave));
    uint32_t step = (c.Phase >> 16) & 31, into = Into(c.Phase & 0xFFFF, period);
    const int32_t lowL = lv.L(128), lowR = lv.R(128), highL = lv.L(127), highR = lv.R(127);
    if (step < low)
        Record(c, 0, lowL, lowR);
    else
        Record(c, 0, highL, highR);
    // The next change: the end of the current run.
    uint32_t next = step < low ? low : 32;
    uint64_t t = uint64_t(next - step) * period - into;
    while (t <= clocks) {
        step = next & 31;
        if (step < low) {
            Record(c, uint32_t(t), lowL, lowR);
            next = low;
        } else {
            Record(c, uint32_t(t), highL, highR);
            next = 32;
        }
        t += uint64_t(next - step) * period;
    }
    // Where the block ends within the current run.
    const uint32_t remaining = uint32_t(t - clocks);
    const uint32_t stepsLeft = (remaining + period - 1) / period;
    step = next - stepsLeft;
    into = stepsLeft * period - remaining;
    c.Phase = (step & 31) << 16 | into;
}

// The wave channel: a step every Period clocks through the 32 samples of wave RAM.
void MixWave(GbSoundChannel& c, const Levels& lv, uint32_t clocks) {
    const uint8_t* wave = GbSound.WaveSamples;
    const uint32_t period = c.Period ? c.Period : 1;
    uint32_t step = (c.Phase >> 16) & 31, into = Into(c.Phase & 0xFFFF, period);
    Record(c, 0, lv.L(wave[step]), lv.R(wave[step]));
    uint32_t t = period - into;
    while (t <= clocks) {
        step = (step + 1) & 31;
        Record(c, t, lv.L(wave[step]), lv.R(wave[step]));
        t += period;
    }
    c.Phase = step << 16 | (period - (t - clocks));
}

// Noise steps at most this many clocks apart are averaged over spans of this many clocks
// (two thirds of an output sample) before they are recorded: the generator still runs at its
// real rate, and what lies above the output band is filtered, not folded into it.
constexpr uint32_t NoiseSpan = 64;
static_assert(NoiseSpan == 1 << 6);

// n steps of the noise generator, a few at a time.
inline uint32_t NoiseAdvance(uint32_t state, uint32_t n, bool shortForm) {
    // Up to fourteen steps at once (six in the short form, whose feedback bit 6 is replaced
    // each step): the new bits are bit i XOR bit i + 1 of the register before them, entering
    // at bit 14 (and at bit 6 in the short form).
    const uint32_t most = shortForm ? 6 : 14;
    while (n) {
        const uint32_t k = std::min(n, most);
        const uint32_t mask = (1u << k) - 1, bits = (state ^ (state >> 1)) & mask;
        state = (state >> k) | bits << (15 - k);
        if (shortForm) state = (state & ~(mask << (7 - k))) | bits << (7 - k);
        n -= k;
    }
    return state;
}

// The generator is linear over single bits, so 2^j steps are a fixed 15 x 15 bit matrix: column
// i is where a register holding only bit i goes. Jumps[form][j][i].
struct NoiseJumpTable {
    uint16_t Jumps[2][64][15];
};

NoiseJumpTable MakeNoiseJumps() {
    NoiseJumpTable t{};
    for (int form = 0; form < 2; ++form) {
        for (int i = 0; i < 15; ++i) t.Jumps[form][0][i] = uint16_t(GbNoiseStep(1u << i, form));
        for (int j = 1; j < 64; ++j)
            for (int i = 0; i < 15; ++i) {
                // Twice the previous jump: the previous matrix applied to its own column.
                uint32_t out = 0;
                for (int k = 0; k < 15; ++k)
                    if (t.Jumps[form][j - 1][i] >> k & 1) out ^= t.Jumps[form][j - 1][k];
                t.Jumps[form][j][i] = uint16_t(out);
            }
    }
    return t;
}

// Set bits of a value below 2^15.
inline uint32_t BitCount(uint32_t v) {
    v = v - ((v >> 1) & 0x5555);
    v = (v & 0x3333) + ((v >> 2) & 0x3333);
    v = (v + (v >> 4)) & 0x0F0F;
    return (v + (v >> 8)) & 0x1F;
}

// The generator's output is high while bit 0 is clear.
inline bool NoiseHigh(uint32_t state) {
    return !(state & 1);
}

void MixNoise(GbSoundChannel& c, const Levels& lv, uint32_t clocks) {
    const uint32_t period = c.Period ? c.Period : 1;
    const bool shortForm = GbSound.NoiseShort;
    const int32_t lowL = lv.L(128), lowR = lv.R(128), highL = lv.L(127), highR = lv.R(127);
    uint32_t state = GbNoiseState & 0x7FFF;
    uint32_t into = Into(c.NoisePhase, period);
    if (period >= NoiseSpan) {
        if (NoiseHigh(state))
            Record(c, 0, highL, highR);
        else
            Record(c, 0, lowL, lowR);
        uint64_t t = period - into;
        while (t <= clocks) {
            state = GbNoiseStep(state, shortForm);
            if (NoiseHigh(state))
                Record(c, uint32_t(t), highL, highR);
            else
                Record(c, uint32_t(t), lowL, lowR);
            t += period;
        }
        into = period - uint32_t(t - clocks);
    } else {
        // The generator's next outputs are the register's low bits, so whole steps within a
        // span are counted from them and the register moves on several steps at once.
        const uint32_t perSpan = 65536 / period + 1; // rest * perSpan >> 16 = rest / period
        const uint32_t most = shortForm ? 6 : 14;
        uint32_t countdown = period - into; // clocks to the next step
        // A period dividing the span makes every whole span alike: the output for `countdown`
        // clocks, m - 1 whole steps, and the output after m steps for the rest of the last one.
        const uint32_t m = NoiseSpan / period;
        const bool alike = NoiseSpan % period == 0 && m <= most;
        for (uint32_t start = 0; start < clocks; start += NoiseSpan) {
            const uint32_t span = std::min(NoiseSpan, clocks - start);
            uint32_t rest = span, high = 0; // clocks of the span at the high output
            if (alike && span == NoiseSpan) {
                const uint32_t low = ~state;
                high = period * BitCount(low & ((1u << m) - 1)) + (period - countdown) * ((low >> m) & 1) -
                       (period - countdown) * (low & 1);
                state = NoiseAdvance(state, m, shortForm);
            } else if (rest < countdown) {
                high = NoiseHigh(state) ? rest : 0;
                countdown -= rest;
            } else {
                high = NoiseHigh(state) ? countdown : 0;
                rest -= countdown;
                state = GbNoiseStep(state, shortForm);
                uint32_t whole = (rest * perSpan) >> 16;
                const uint32_t part = rest - whole * period;
                while (whole) {
                    const uint32_t k = std::min(whole, most);
                    high += period * BitCount(~state & ((1u << k) - 1));
                    state = NoiseAdvance(state, k, shortForm);
                    whole -= k;
                }
                high += NoiseHigh(state) ? part : 0;
                countdown = period - part;
            }
            // The span's mean level (a whole span divides by a shift).
            int32_t left, right;
            if (span == NoiseSpan) {
                left = lowL + (((highL - lowL) * int32_t(high)) >> 6);
                right = lowR + (((highR - lowR) * int32_t(high)) >> 6);
            } else {
                left = lowL + (highL - lowL) * int32_t(high) / int32_t(span);
                right = lowR + (highR - lowR) * int32_t(high) / int32_t(span);
            }
            if (left != c.OutLeft || right != c.OutRight) {
                BlipAddDeltaFast(Output, start, left - c.OutLeft, right - c.OutRight);
                c.OutLeft = left;
                c.OutRight = right;
            }
        }
        into = period - countdown;
    }
    c.NoisePhase = into;
    GbNoiseState = state;
}

// A channel whose two sides both use the silent volume row adds nothing; its position and the
// noise generator still move on as if it had been mixed.
void SkipSilent(GbSoundChannel& c, bool noise, uint32_t clocks) {
    const uint32_t period = c.Period ? c.Period : 1;
    if (!noise) {
        const uint64_t into = uint64_t(Into(c.Phase & 0xFFFF, period)) + clocks;
        const uint32_t step = uint32_t(((c.Phase >> 16) + into / period) & 31);
        c.Phase = step << 16 | uint32_t(into % period);
        return;
    }
    const uint64_t into = uint64_t(Into(c.NoisePhase, period)) + clocks;
    uint64_t steps = into / period;
    c.NoisePhase = uint32_t(into % period);
    GbNoiseState = GbNoiseSteps(GbNoiseState & 0x7FFF, steps, GbSound.NoiseShort);
}

// The output stage's coupling capacitor: a time constant of 256 samples, about 5.8 ms.
constexpr int HighPassShift = 8;

void PrepareOutput() {
    BlipSetRates(Output, GbSoundClockRate, SampleRate);
    BlipClear(Output);
    for (GbSoundChannel& c : GbSound.Channel) c.OutLeft = c.OutRight = 0;
}

// Mixes count (at most BlipMaxFrames) frames into out.
void MixBlock(uint32_t* out, int count) {
    const uint32_t clocks = BlipClocksNeeded(Output, count);
    for (int n = 0; n < 4; ++n) {
        GbSoundChannel& c = GbSound.Channel[n];
        if (!c.Enabled || c.Volume == 0) {
            Record(c, 0, 0, 0);
            continue;
        }
        const int leftRow = SideRow(c, 0x10, GbSound.LeftLevel),
                  rightRow = SideRow(c, 0x01, GbSound.RightLevel);
        if (leftRow == 0 && rightRow == 0 && c.StreamCount <= 0) {
            Record(c, 0, 0, 0);
            SkipSilent(c, n == ChannelNoise, clocks);
            continue;
        }
        const Levels lv{VolumeTable + 256 * leftRow, VolumeTable + 256 * rightRow};
        if (c.StreamCount > 0)
            MixStream(c, lv, count);
        else if (n == ChannelNoise)
            MixNoise(c, lv, clocks);
        else if (n == ChannelWave)
            MixWave(c, lv, clocks);
        else
            MixPulse(c, lv, clocks);
    }
    BlipEndFrame(Output, clocks);
    BlipReadFrames(Output, out, count);
}

} // namespace

const uint8_t GbDutyWaveforms[4][32] = {
    {128, 128, 128, 128, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
     127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127},
    {128, 128, 128, 128, 128, 128, 128, 128, 127, 127, 127, 127, 127, 127, 127, 127,
     127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127},
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
     127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127},
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
     128, 128, 128, 128, 128, 128, 128, 128, 127, 127, 127, 127, 127, 127, 127, 127},
};

uint32_t GbNoiseSteps(uint32_t state, uint64_t n, bool shortForm) {
    state &= 0x7FFF;
    if (n <= 28) return NoiseAdvance(state, uint32_t(n), shortForm);
    static const NoiseJumpTable table = MakeNoiseJumps();
    for (int j = 0; n; ++j, n >>= 1) {
        if (!(n & 1)) continue;
        uint32_t out = 0;
        for (int i = 0; i < 15; ++i)
            if (state >> i & 1) out ^= table.Jumps[shortForm][j][i];
        state = out;
    }
    return state;
}

int GbPulseLengthFrames(int value) {
    return PulseLengths[size_t(value & 63)];
}
int GbWaveLengthFrames(int value) {
    return WaveLengths[size_t(value & 255)];
}

void GbSoundReset() {
    GbSound = GbSoundState{};
    GbSound.Channel[ChannelPulse1].Waveform = GbDutyWaveforms[2];
    GbSound.Channel[ChannelPulse2].Waveform = GbDutyWaveforms[2];
    GbSound.Channel[ChannelWave].Waveform = GbSound.WaveSamples;
    for (int ch = 0; ch < 3; ++ch) SetTonePeriod(ch);
    WriteNoiseRate(0);
    PrepareOutput();
    BlipSetHighPass(Output, HighPassShift);
}

BlipBuffer& GbSoundOutput() {
    return Output;
}

void GbSoundRebuildWaveforms() {
    GbSound.Channel[ChannelPulse1].Waveform = GbDutyWaveforms[Register(RegNr11) >> 6];
    GbSound.Channel[ChannelPulse2].Waveform = GbDutyWaveforms[Register(RegNr21) >> 6];
    GbSound.Channel[ChannelWave].Waveform = GbSound.WaveSamples;
    GbSound.Channel[ChannelNoise].Waveform = nullptr;
    for (int k = 0; k < 16; ++k) ExpandWaveByte(k, GbMachine.FlatMemory[GbRegWave + k]);
    for (GbSoundChannel& c : GbSound.Channel) ClearStream(c);
    for (int ch = 0; ch < 3; ++ch) SetTonePeriod(ch);
    const uint32_t noiseRate = GbSound.Channel[ChannelNoise].Rate;
    WriteNoiseRate(Register(RegNr43));
    GbSound.Channel[ChannelNoise].Rate = noiseRate; // as the state recorded it
    // The output goes on from the levels it was playing: the loaded channels' levels follow as
    // band-limited steps, so a load does not click.
}

void GbSoundWrite(int reg, uint8_t v) {
    GbSoundChannel* ch = GbSound.Channel;
    switch (reg) {
    case RegNr10:
        ch[ChannelPulse1].SweepShift = v & 15;
        ch[ChannelPulse1].SweepPeriod = ((v & 0x70) + 16) >> 5;
        ch[ChannelPulse1].SweepCounter = ch[ChannelPulse1].SweepPeriod;
        break;
    case RegNr11:
    case RegNr21: {
        GbSoundChannel& c = ch[reg == RegNr11 ? ChannelPulse1 : ChannelPulse2];
        c.Waveform = GbDutyWaveforms[v >> 6];
        c.Length = PulseLengths[v & 63];
        break;
    }
    case RegNr12: WriteEnvelope(ch[ChannelPulse1], v); break;
    case RegNr22: WriteEnvelope(ch[ChannelPulse2], v); break;
    case RegNr42: WriteEnvelope(ch[ChannelNoise], v); break;
    case RegNr13: WriteFrequencyLow(ChannelPulse1, v); break;
    case RegNr23: WriteFrequencyLow(ChannelPulse2, v); break;
    case RegNr33: WriteFrequencyLow(ChannelWave, v); break;
    case RegNr14: WriteFrequencyHigh(ChannelPulse1, v); break;
    case RegNr24: WriteFrequencyHigh(ChannelPulse2, v); break;
    case RegNr34: WriteFrequencyHigh(ChannelWave, v); break;
    case RegNr30:
        if (v & 0x80) {
            GbSound.WaveDacOn = 1;
        } else {
            GbSound.WaveDacOn = 0;
            ch[ChannelWave].Volume = 0;
            ch[ChannelWave].Active = 0;
        }
        break;
    case RegNr31: ch[ChannelWave].Length = WaveLengths[v]; break;
    case RegNr32: {
        const int32_t level = WaveVolumes[(v >> 5) & 3];
        if (ch[ChannelWave].Frequency == 2047) {
            StreamSample(ChannelWave, uint8_t(level ^ 0x80), 2);
        } else {
            ch[ChannelWave].InitialVolume = level;
            if (GbSound.WaveDacOn) ch[ChannelWave].Volume = level;
        }
        break;
    }
    case RegNr41: ch[ChannelNoise].Length = PulseLengths[v & 63]; break;
    case RegNr43: WriteNoiseRate(v); break;
    case RegNr44:
        ch[ChannelNoise].LengthEnable = (v >> 6) & 1;
        if (v & 0x80) Trigger(ChannelNoise);
        break;
    case RegNr50:
        GbSound.LeftLevel = ((v >> 4) & 7) + 1;
        GbSound.RightLevel = (v & 7) + 1;
        if (ch[ChannelWave].Frequency == 2047 && ch[ChannelWave].Pan == 0x11 && GbSound.WaveDacOn)
            StreamSample(ChannelWave, uint8_t(Nr50StreamLevels[v & 7] ^ 0x80), 2);
        break;
    case RegNr51:
        for (int n = 0; n < 4; ++n) ch[n].Pan = (v >> n) & 0x11;
        if ((v & 0x77) == 0) {
            StreamSample(ChannelNoise, v ? 0x6F : 0x90, 16);
            if (ch[ChannelNoise].StreamCount > 0) {
                ch[ChannelNoise].Pan = 0x11;
                ch[ChannelNoise].Volume = 255;
            }
        }
        break;
    case RegNr52:
        for (GbSoundChannel& c : GbSound.Channel) c.Enabled = c.Active = (v & 0x80) ? 1 : 0;
        break;
    default:
        if (reg >= RegWaveFirst && reg <= RegWaveLast) ExpandWaveByte(reg - RegWaveFirst, v);
        break;
    }
}

void GbSoundFrame() {
    for (int n = 0; n < 4; ++n) {
        GbSoundChannel& c = GbSound.Channel[n];
        if (c.Volume == 0) continue;
        if (c.LengthEnable && c.LengthCounter != 0) {
            if (--c.LengthCounter == 0) {
                c.Volume = 0;
                c.Active = 0;
                continue;
            }
        }
        if (c.EnvelopePeriod != 0 && --c.EnvelopeCounter <= 0) {
            c.EnvelopeCounter = c.EnvelopeReload > 0 ? c.EnvelopeReload : c.EnvelopePeriod;
            c.Volume += c.EnvelopeStep;
            if (c.Volume < 0) {
                c.Volume = 0;
                c.Active = 0;
                continue;
            }
            if (c.Volume > 255) c.Volume = 255;
        }
        const int shift = c.SweepShift & 7;
        if (n == ChannelPulse1 && c.SweepPeriod != 0 && shift != 0 && --c.SweepCounter <= 0) {
            c.SweepCounter = c.SweepPeriod;
            const int32_t f = c.Frequency;
            if (c.SweepShift & 8) {
                const int32_t next = f - (f >> shift);
                if (next >= 1) {
                    c.Frequency = next;
                    ApplyFrequency(n);
                }
            } else {
                const int32_t next = f + (f >> shift);
                if (next >= 2048) {
                    c.Volume = 0;
                    c.Active = 0;
                } else {
                    c.Frequency = next;
                    ApplyFrequency(n);
                }
            }
        }
    }
    uint8_t nr52 = uint8_t((GbMachine.FlatMemory[GbRegNR52] & 0x80) | 0x70);
    for (int n = 0; n < 4; ++n)
        if (GbSound.Channel[n].Active) nr52 |= uint8_t(1 << n);
    GbMachine.FlatMemory[GbRegNR52] = nr52;
    ++GbSound.FrameCount;
}

void GbMixSound(int32_t* buffer, int count) {
    if (count <= 0) return;
    uint32_t* out = reinterpret_cast<uint32_t*>(buffer);
    if (!SoundIsEnabled()) {
        std::memset(out, 0, sizeof(uint32_t) * size_t(count));
        // Sound resumes from silence, not from the levels it stopped at.
        PrepareOutput();
        return;
    }
    if (Output.Factor == 0) {
        PrepareOutput();
        BlipSetHighPass(Output, HighPassShift);
    }
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, BlipMaxFrames);
        MixBlock(out + done, n);
        done += n;
    }
}

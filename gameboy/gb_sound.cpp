// The Game Boy sound unit: register writes turned into ready-to-use channel parameters, the
// once-a-frame length, envelope and sweep update, and the mixer that fills a block of host
// samples. Games that play digitised sound by rapid register writes feed sample streams.
#include "gameboy/gb_sound.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gameboy/gb_internal.h"

GbSoundState GbSound;
uint32_t GbNoiseState = 0x30C9;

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

constexpr int32_t WaveVolumes[4] = {0, 255, 127, 63};
constexpr uint8_t Nr50StreamLevels[8] = {32, 64, 96, 128, 160, 192, 224, 255};
constexpr uint32_t NoiseDivisorBase[8] = {1048574, 524288, 262144, 174763, 131072, 104858, 87381, 74898};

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

// A frequency of 0 or 2047 is silence; any other gets its phase step (the only division of a
// tone channel, made here and never per sample). A silenced channel no longer reports itself
// as playing: its length stops counting, so its status bit would otherwise never clear.
void ApplyFrequency(int ch) {
    GbSoundChannel& c = GbSound.Channel[ch];
    c.Frequency &= 0x7FF;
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

void WriteNoiseRate(uint8_t v) {
    const int r = v & 7, s = v >> 4;
    const uint32_t f = s < 14 ? NoiseDivisorBase[r] >> (s + 1) : NoiseDivisorBase[r];
    const uint32_t steps = std::min<uint32_t>(f >> 5, 65535);
    GbSound.Channel[ChannelNoise].Rate = (steps << 16) / SampleRate << 5;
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

// The mixer works on words that hold left + 65536 x right: sums of such words stay exact, and
// the block is split into the two 16-bit halves at the end.
struct Levels {
    const uint32_t* Left;
    const uint32_t* Right;
    uint32_t Word(uint8_t s, int shift) const {
        const int32_t l = int32_t(int16_t(Left[s] & 0xFFFF)) << shift;
        const int32_t r = int32_t(int16_t(Right[s] >> 16)) << shift;
        return uint32_t(l) + (uint32_t(r) << 16);
    }
};

void MixStream(GbSoundChannel& c, const Levels& lv, uint32_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        if (c.StreamCount <= 0) {
            c.StreamCount = 0;
            c.Volume = 0; // the stream has run dry: the rest of the block is silence
            return;
        }
        out[i] += lv.Word(c.StreamRing[c.StreamRead & (GbStreamRingSize - 1)], 1);
        c.StreamPhase += StreamRate;
        if (c.StreamPhase >= 65536) {
            c.StreamPhase -= 65536;
            c.StreamRead = (c.StreamRead + 1) & (GbStreamRingSize - 1);
            --c.StreamCount;
        }
    }
}

void MixTone(GbSoundChannel& c, const Levels& lv, uint32_t* out, int count) {
    const uint8_t* wave = c.Waveform ? c.Waveform : GbDutyWaveforms[2];
    const uint32_t wordLow = lv.Word(128, 0), wordHigh = lv.Word(127, 0);
    uint32_t phase = c.Phase & 0x1FFFFF;
    const uint32_t rate = c.Rate;
    if (wave == GbSound.WaveSamples) {
        for (int i = 0; i < count; ++i) {
            phase = (phase + rate) & 0x1FFFFF;
            out[i] += lv.Word(wave[phase >> 16], 0);
        }
    } else {
        // A duty waveform has two values only: look both up once.
        for (int i = 0; i < count; ++i) {
            phase = (phase + rate) & 0x1FFFFF;
            out[i] += wave[phase >> 16] == 128 ? wordLow : wordHigh;
        }
    }
    c.Phase = phase;
}

void MixNoise(GbSoundChannel& c, const Levels& lv, uint32_t* out, int count) {
    const uint32_t wordLow = lv.Word(128, 0), wordHigh = lv.Word(127, 0);
    uint32_t state = GbNoiseState;
    if (c.Rate >= 65536) {
        for (int i = 0; i < count; ++i) {
            state *= 65539;
            out[i] += (state & 0x80000000u) ? wordHigh : wordLow;
        }
    } else {
        uint32_t phase = c.NoisePhase & 0xFFFF;
        for (int i = 0; i < count; ++i) {
            phase += c.Rate;
            if (phase >= 65536) {
                phase &= 0xFFFF;
                state *= 65539;
            }
            out[i] += (state & 0x80000000u) ? wordHigh : wordLow;
        }
        c.NoisePhase = phase;
    }
    GbNoiseState = state;
}

// 65539 to the power n, modulo 2^32: n steps of the noise generator at once.
uint32_t NoiseSteps(uint32_t n) {
    uint32_t result = 1, base = 65539;
    for (; n; n >>= 1, base *= base)
        if (n & 1) result *= base;
    return result;
}

// A channel whose two sides both use the silent volume row adds nothing to the block; its
// phase and the noise generator still move on exactly as MixTone and MixNoise would move them.
void SkipSilent(GbSoundChannel& c, bool noise, int count) {
    const uint32_t n = uint32_t(count);
    if (!noise) {
        c.Phase = ((c.Phase & 0x1FFFFF) + c.Rate * n) & 0x1FFFFF;
    } else if (c.Rate >= 65536) {
        GbNoiseState *= NoiseSteps(n);
    } else {
        // One step of the generator each time the 16-bit phase wraps (at most once a sample).
        const uint32_t total = (c.NoisePhase & 0xFFFF) + c.Rate * n;
        GbNoiseState *= NoiseSteps(total >> 16);
        c.NoisePhase = total & 0xFFFF;
    }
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
}

void GbSoundRebuildWaveforms() {
    GbSound.Channel[ChannelPulse1].Waveform = GbDutyWaveforms[Register(RegNr11) >> 6];
    GbSound.Channel[ChannelPulse2].Waveform = GbDutyWaveforms[Register(RegNr21) >> 6];
    GbSound.Channel[ChannelWave].Waveform = GbSound.WaveSamples;
    GbSound.Channel[ChannelNoise].Waveform = nullptr;
    for (int k = 0; k < 16; ++k) ExpandWaveByte(k, GbMachine.FlatMemory[GbRegWave + k]);
    for (GbSoundChannel& c : GbSound.Channel) ClearStream(c);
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
    std::memset(out, 0, sizeof(uint32_t) * size_t(count));
    if (!SoundIsEnabled()) return;
    int mixed = 0;
    for (int n = 0; n < 4; ++n) {
        GbSoundChannel& c = GbSound.Channel[n];
        if (!c.Enabled || c.Volume == 0) continue;
        const int leftRow = SideRow(c, 0x10, GbSound.LeftLevel),
                  rightRow = SideRow(c, 0x01, GbSound.RightLevel);
        if (leftRow == 0 && rightRow == 0 && c.StreamCount <= 0) {
            SkipSilent(c, n == ChannelNoise, count);
            continue;
        }
        const Levels lv{VolumeTable + 256 * leftRow, VolumeTable + 256 * rightRow};
        if (c.StreamCount > 0)
            MixStream(c, lv, out, count);
        else if (n == ChannelNoise)
            MixNoise(c, lv, out, count);
        else
            MixTone(c, lv, out, count);
        ++mixed;
    }
    if (!mixed) return;
    for (int i = 0; i < count; ++i) {
        const uint32_t w = out[i];
        const uint16_t left = uint16_t(w);
        const uint32_t right = (w - uint32_t(int32_t(int16_t(left)))) >> 16;
        out[i] = left | right << 16;
    }
}

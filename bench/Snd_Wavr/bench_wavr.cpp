// The sound library's mixer: 64 software channels resampled from 44.1 kHz into 48 kHz
// stereo for 10 s of output, beside a plain reference loop doing the same job over the same
// buffers; and WAV decoding in MB/s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "BenchHarness.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrSystem.h"

using namespace WAVR;

namespace {

// Times the library's mixer, a hand-written mixing loop and the loading of a WAV image. The two
// mixers read the same Sources() and use the same block size, block count, pan positions and
// volume, so a change to one side has to be made to the other for their x_realtime figures to stay
// comparable. Systems, sounds and the WAV image are set up before the timed loops; only the WAV
// benchmark creates and releases sounds inside its loop.
constexpr int kChannels = 64;
constexpr int kOutRate = 48000;
constexpr int kInRate = 44100;
constexpr unsigned kBlock = 1024;
const int kSeconds = BenchSize(10, 1);

// One second of a different tone per channel, looping.
std::vector<std::vector<int16_t>>& Sources() {
    // Tones run from 110 Hz to 551 Hz in steps of 7. Whole-number frequencies complete whole
    // cycles in one second, so the loop point has no jump. The static storage outlives the sounds
    // made over it.
    static std::vector<std::vector<int16_t>> s = [] {
        std::vector<std::vector<int16_t>> v(kChannels, std::vector<int16_t>(kInRate));
        for (int c = 0; c < kChannels; c++)
            for (int i = 0; i < kInRate; i++)
                v[c][i] = (int16_t)(8000 * std::sin(2 * M_PI * (110 + 7 * c) * i / kInRate));
        return v;
    }();
    return s;
}

void BM_WavrMix64(benchmark::State& state) {
    HSystem sys = nullptr;
    System_Create(&sys);
    System::setOutput(sys, OUTPUTTYPE_NOSOUND_NRT);
    System::setDSPBufferSize(sys, kBlock, 4);
    System::setSoftwareChannels(sys, kChannels);
    System::init(sys, kChannels, INIT_STREAM_FROM_UPDATE, nullptr);
    std::vector<HSound> sounds;
    for (int c = 0; c < kChannels; c++) {
        CreateSoundExInfo ex{};
        ex.cbsize = kExInfoSize;
        // Length is in bytes: 44100 mono 16-bit samples make 88200. Raw data has no header, so
        // rate, channel count and format must be given here.
        ex.length = kInRate * 2;
        ex.numChannels = 1;
        ex.defaultFrequency = kInRate;
        ex.format = FORMAT_PCM16;
        HSound s = nullptr;
        System::createSound(sys, Sources()[c].data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_2D |
                                                          MODE_LOOP_NORMAL,
                            &ex, &s);
        HChannel ch = 0;
        System::playSound(sys, -1, s, false, &ch);
        // Steps of 0.25 from -1 to 1, repeating every nine channels: channel 0 is hard left, 4
        // centre, 8 hard right, 9 hard left again.
        Channel::setPan(ch, (c % 9 - 4) / 4.0f);
        Channel::setVolume(ch, 0.5f);
        sounds.push_back(s);
    }
    // Takes one update as one block of kBlock frames, the size given to setDSPBufferSize. At 10 s,
    // 480000 / 1024 gives 468 whole blocks.
    const int updates = kSeconds * kOutRate / (int)kBlock;
    for (auto _ : state) {
        for (int i = 0; i < updates; i++) System::update(sys);
    }
    // Seconds of output mixed per second of CPU time: times real time.
    state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    for (HSound s : sounds) Sound::release(s);
    System::release(sys);
}
BENCHMARK(BM_WavrMix64)->Unit(benchmark::kMillisecond);

// The same job written plainly: linear interpolation at 44.1 / 48, equal-power pan, volume,
// stereo float accumulation, and conversion to 16-bit.
void BM_ReferenceMix64(benchmark::State& state) {
    struct Voice {
        double position = 0;
        float left, right;
    };
    std::vector<Voice> voices(kChannels);
    for (int c = 0; c < kChannels; c++) {
        float pan = (c % 9 - 4) / 4.0f, t = (pan + 1) / 2;
        // The squares of both gains add up to 0.25 at every pan, so loudness holds across the
        // field: centre gives about 0.354 each, hard left 0.5 and 0.
        voices[c].left = 0.5f * std::sqrt(1 - t);
        voices[c].right = 0.5f * std::sqrt(t);
    }
    std::vector<float> mix(kBlock * 2);
    std::vector<int16_t> out(kBlock * 2);
    // 0.91875 source frames per output frame.
    const double step = (double)kInRate / kOutRate;
    const int updates = kSeconds * kOutRate / (int)kBlock;
    for (auto _ : state) {
        for (int u = 0; u < updates; u++) {
            std::fill(mix.begin(), mix.end(), 0.0f);
            for (int c = 0; c < kChannels; c++) {
                const int16_t* src = Sources()[c].data();
                Voice& v = voices[c];
                for (unsigned f = 0; f < kBlock; f++) {
                    // position stays below kInRate, so src[i] is in range; the neighbour of frame
                    // 44099 is frame 0, as the tone loops. At position 0.91875, src[0] weighs
                    // 0.08125 and src[1] 0.91875.
                    int i = (int)v.position;
                    float t = (float)(v.position - i);
                    int j = i + 1 < kInRate ? i + 1 : 0;
                    float s = (src[i] * (1 - t) + src[j] * t) * (1.0f / 32768.0f);
                    mix[2 * f] += s * v.left;
                    mix[2 * f + 1] += s * v.right;
                    v.position += step;
                    // Subtracting instead of zeroing keeps the fraction, and so the pitch. Once is
                    // enough, as a step is less than one frame.
                    if (v.position >= kInRate) v.position -= kInRate;
                }
            }
            for (unsigned i = 0; i < kBlock * 2; i++) {
                float x = mix[i] * 32768.0f;
                // 64 voices can add up past full scale, and converting an out-of-range float to
                // int16_t is undefined, so the clamp comes first.
                out[i] = (int16_t)(x > 32767 ? 32767 : x < -32768 ? -32768 : x);
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Seconds of output mixed per second of CPU time: times real time.
    state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReferenceMix64)->Unit(benchmark::kMillisecond);

// Ten seconds of 44.1 kHz stereo 16-bit WAV in memory, decoded into a sample.
void BM_WavDecode(benchmark::State& state) {
    const unsigned frames = kInRate * kSeconds;
    std::vector<uint8_t> file(44 + frames * 4);
    // Copies in the machine's byte order, which matches WAV on little-endian hosts.
    auto put32 = [&](size_t o, uint32_t v) { memcpy(&file[o], &v, 4); };
    auto put16 = [&](size_t o, uint16_t v) { memcpy(&file[o], &v, 2); };
    memcpy(&file[0], "RIFF", 4);
    put32(4, (uint32_t)file.size() - 8);
    memcpy(&file[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, kInRate);
    put32(28, kInRate * 4);
    put16(32, 4);
    put16(34, 16);
    memcpy(&file[36], "data", 4);
    put32(40, frames * 4);
    // A ramp that wraps at 65536: sample 2115 would be 65565 and is stored as 29.
    for (unsigned i = 0; i < frames * 2; i++) put16(44 + 2 * i, (uint16_t)(i * 31));
    HSystem sys = nullptr;
    System_Create(&sys);
    System::setOutput(sys, OUTPUTTYPE_NOSOUND_NRT);
    System::init(sys, 4, INIT_STREAM_FROM_UPDATE, nullptr);
    CreateSoundExInfo ex{};
    ex.cbsize = kExInfoSize;
    // The size of the whole image, header included; the format fields stay zero because the header
    // carries them.
    ex.length = (unsigned)file.size();
    for (auto _ : state) {
        HSound s = nullptr;
        System::createSound(sys, file.data(), MODE_OPENMEMORY | MODE_CREATESAMPLE | MODE_SOFTWARE, &ex, &s);
        Sound::release(s);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
    System::release(sys);
}
BENCHMARK(BM_WavDecode)->Unit(benchmark::kMillisecond);

}  // namespace

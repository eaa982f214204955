// MP3 decoding of a five-minute 44.1 kHz stereo file (joint stereo, 192 kbit/s, encoded once
// with lame from a music-like signal) by the engine's decoder and by libmpg123 in the same
// program. The counter x_realtime is seconds of sound decoded per second of processor time,
// sound_s the seconds of sound one pass decodes.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchHarness.h"
#include "Snd/Mp3/Mp3.h"

namespace {

// Synthesises a test signal, has lame encode it, and times two decoders over the same bytes in
// memory. File() does the preparation on its first call, ahead of the timed loops; an empty vector
// from it means failure and skips the benchmark. Each benchmark sums the PCM bytes of its passes
// and derives both counters from that sum.
const double kSeconds = BenchSize(300.0, 4.0);
const unsigned kRate = 44100;

std::string TempDir() {
    const char* t = getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

void Put(FILE* f, unsigned v, int bytes) {
    // Lowest byte first, as WAV wants: 44100 is 0xAC44, so four bytes come out as 44 AC 00 00.
    for (int i = 0; i < bytes; i++) fputc((int)((v >> (8 * i)) & 0xFF), f);
}

// Chords that change every two seconds over a soft noise floor, with slow swells: mostly
// long blocks, as music is.
bool WriteWav(const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    unsigned frames = (unsigned)(kRate * kSeconds);
    fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out the first 8 bytes, so the 44-byte header counts as 36. A frame is
    // two 16-bit samples, 4 bytes.
    Put(f, 36 + frames * 4, 4);
    fwrite("WAVEfmt ", 1, 8, f);
    Put(f, 16, 4);
    Put(f, 1, 2);
    Put(f, 2, 2);
    Put(f, kRate, 4);
    Put(f, kRate * 4, 4);
    Put(f, 4, 2);
    Put(f, 16, 2);
    fwrite("data", 1, 4, f);
    Put(f, frames * 4, 4);
    static const double roots[8] = {220.0, 246.9, 261.6, 196.0, 174.6, 293.7, 329.6, 164.8};
    unsigned noise = 1;
    std::vector<int16_t> block;
    for (unsigned i = 0; i < frames; i++) {
        double t = (double)i / kRate;
        double root = roots[(i / (2 * kRate)) % 8];
        // Swings between 0.2 and 1.0 every four seconds. The right channel uses 1.2 - swell / 2,
        // so it is softest where the left is loudest.
        double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.25 * t);
        double v = 0.25 * std::sin(2 * M_PI * root * t) + 0.18 * std::sin(2 * M_PI * root * 1.25 * t) +
                   0.15 * std::sin(2 * M_PI * root * 1.5 * t) + 0.08 * std::sin(2 * M_PI * root * 4.0 * t);
        noise = noise * 1664525u + 1013904223u;
        double n = ((noise >> 9) / 8388608.0 - 1.0) * 0.02;
        // The four tones together stay within 0.66, so with noise the left stays within 20400 and
        // the right, whose gain reaches 1.1, within 22380: both fit int16_t without a clamp.
        double l = (v * swell + n) * 30000.0;
        double r = (v * (1.2 - swell * 0.5) - n) * 30000.0;
        block.push_back((int16_t)l);
        block.push_back((int16_t)r);
        if (block.size() >= 65536) {
            fwrite(block.data(), 2, block.size(), f);
            block.clear();
        }
    }
    fwrite(block.data(), 2, block.size(), f);
    fclose(f);
    return true;
}

const std::vector<uint8_t>& File() {
    static std::vector<uint8_t> data = [] {
        // The length is in the name, so short and full runs keep separate files. The MP3 stays for
        // later runs: delete it after changing WriteWav.
        std::string name = TempDir() + "/dm_bench_" + std::to_string((int)kSeconds) + "s";
        std::string mp3 = name + ".mp3";
        FILE* f = fopen(mp3.c_str(), "rb");
        if (!f) {
            std::string wav = name + ".wav";
            // A failed lame run may leave a partial MP3, which the next run would pick up, so it
            // is removed.
            if (WriteWav(wav))
                if (system(("lame --quiet -b 192 '" + wav + "' '" + mp3 + "'").c_str()) != 0) remove(mp3.c_str());
            remove(wav.c_str());
            f = fopen(mp3.c_str(), "rb");
        }
        std::vector<uint8_t> bytes;
        if (f) {
            fseek(f, 0, SEEK_END);
            bytes.resize((size_t)ftell(f));
            fseek(f, 0, SEEK_SET);
            if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
            fclose(f);
        }
        return bytes;
    }();
    return data;
}

void BM_Mp3Decoder(benchmark::State& state) {
    const std::vector<uint8_t>& data = File();
    if (data.empty()) {
        state.SkipWithError("lame could not make the file");
        return;
    }
    Mp3Init();
    static Mp3Decoder decoder;
    std::vector<u8> room(4608);
    size_t pcm = 0;
    for (auto _ : state) {
        Mp3Open(&decoder, data.data(), (u32)data.size());
        // Each call gets 4608 bytes again, room for 1152 stereo 16-bit frames; what it takes off
        // left counts as PCM written.
        for (;;) {
            u8* p = room.data();
            u32 left = 4608;
            if (Mp3Decode(&decoder, &p, &left) <= 0) break;
            pcm += 4608 - left;
        }
        benchmark::DoNotOptimize(room.data());
    }
    // pcm covers the passes of the whole run: kIsRate divides it by time, kAvgIterations by the
    // number of passes.
    state.counters["x_realtime"] = benchmark::Counter((double)pcm / (kRate * 4), benchmark::Counter::kIsRate);
    state.counters["sound_s"] = benchmark::Counter((double)pcm / (kRate * 4), benchmark::Counter::kAvgIterations);
}

void BM_Mpg123(benchmark::State& state) {
    const std::vector<uint8_t>& data = File();
    if (data.empty()) {
        state.SkipWithError("lame could not make the file");
        return;
    }
    mpg123_init();
    std::vector<unsigned char> out(1 << 16);
    size_t pcm = 0;
    for (auto _ : state) {
        int err = 0;
        mpg123_handle* h = mpg123_new(nullptr, &err);
        mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0);
        mpg123_open_feed(h);
        size_t done = 0;
        int r = mpg123_decode(h, data.data(), data.size(), out.data(), out.size(), &done);
        pcm += done;
        // The first call handed over the whole file; these pass no input and drain the sound until
        // the library asks for more. Other results, such as the new-format notice, must not end
        // the loop.
        while (r != MPG123_ERR && r != MPG123_NEED_MORE) {
            r = mpg123_decode(h, nullptr, 0, out.data(), out.size(), &done);
            pcm += done;
        }
        mpg123_delete(h);
    }
    state.counters["x_realtime"] = benchmark::Counter((double)pcm / (kRate * 4), benchmark::Counter::kIsRate);
    state.counters["sound_s"] = benchmark::Counter((double)pcm / (kRate * 4), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_Mp3Decoder)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));
BENCHMARK(BM_Mpg123)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

}  // namespace

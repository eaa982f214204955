// Test signals, the lame encoder and the mpg123 decoder as independent oracles of the
// MP3 decoder's tests and of the sound engine's tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace Mp3Test {

inline std::string TempPath(const std::string& name) { return std::string(TestDataRoot()) + "/" + name; }

inline bool Run(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string s = TestReadFile(path);
    if (s == "<missing>") return {};
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    TestWriteFile(path, std::string(bytes.begin(), bytes.end()));
}

inline void Put16(std::vector<uint8_t>* v, uint32_t x) {
    v->push_back((uint8_t)x);
    v->push_back((uint8_t)(x >> 8));
}
inline void Put32(std::vector<uint8_t>* v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A deterministic test signal: a rising tone, a steady chord and bursts of noise (which make
// the encoder switch to short blocks), the channels differing.
inline std::vector<int16_t> Signal(uint32_t rate, uint32_t channels, double seconds) {
    uint32_t frames = (uint32_t)(rate * seconds);
    std::vector<int16_t> pcm(frames * channels);
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < frames; i++) {
        double t = (double)i / rate;
        double f = 150.0 + 1800.0 * t / seconds;
        double tone = 0.35 * std::sin(2 * M_PI * f * t) + 0.2 * std::sin(2 * M_PI * 440.0 * t) +
                      0.1 * std::sin(2 * M_PI * 1320.0 * t);
        bool burst = std::fmod(t, 0.5) < 0.03;
        for (uint32_t c = 0; c < channels; c++) {
            noise = noise * 1103515245u + 12345u;
            double n = burst ? (((noise >> 8) & 0xFFFF) / 32768.0 - 1.0) * 0.4 : 0.0;
            double v = (c == 0 ? tone : 0.8 * tone + 0.15 * std::sin(2 * M_PI * 660.0 * t)) + n;
            pcm[i * channels + c] = (int16_t)std::lround(v * 30000.0);
        }
    }
    return pcm;
}

inline std::vector<uint8_t> Wav(const std::vector<int16_t>& pcm, uint32_t rate, uint32_t channels) {
    std::vector<uint8_t> v;
    uint32_t data = (uint32_t)pcm.size() * 2;
    for (char c : std::string("RIFF")) v.push_back((uint8_t)c);
    Put32(&v, 36 + data);
    for (char c : std::string("WAVEfmt ")) v.push_back((uint8_t)c);
    Put32(&v, 16);
    Put16(&v, 1);
    Put16(&v, channels);
    Put32(&v, rate);
    Put32(&v, rate * channels * 2);
    Put16(&v, channels * 2);
    Put16(&v, 16);
    for (char c : std::string("data")) v.push_back((uint8_t)c);
    Put32(&v, data);
    for (int16_t s : pcm) Put16(&v, (uint16_t)s);
    return v;
}

// Encodes the test signal with lame; the MP3 bytes, empty when lame failed.
inline std::vector<uint8_t> Encode(const std::string& name, uint32_t rate, uint32_t channels, double seconds,
                                   const std::string& lameArgs) {
    std::string wav = TempPath(name + ".wav");
    std::string mp3 = TempPath(name + ".mp3");
    WriteBytes(wav, Wav(Signal(rate, channels, seconds), rate, channels));
    if (!Run("lame --quiet " + lameArgs + " '" + wav + "' '" + mp3 + "'")) return {};
    return ReadBytes(mp3);
}

// mpg123's decoding of the bytes as 16-bit samples (every frame, the encoder's tag frame
// skipped, no gapless trimming).
inline std::vector<int16_t> Mpg123Decode(const std::string& name, const std::vector<uint8_t>& mp3) {
    std::string in = TempPath(name + ".ref.mp3");
    std::string out = TempPath(name + ".ref.raw");
    WriteBytes(in, mp3);
    if (system(("mpg123 -q -s --no-gapless '" + in + "' > '" + out + "' 2>/dev/null").c_str()) != 0) return {};
    std::vector<uint8_t> b = ReadBytes(out);
    std::vector<int16_t> s(b.size() / 2);
    for (size_t i = 0; i < s.size(); i++) s[i] = (int16_t)(b[2 * i] | b[2 * i + 1] << 8);
    return s;
}

inline bool HaveTools() { return Run("command -v lame") && Run("command -v mpg123"); }

}  // namespace Mp3Test

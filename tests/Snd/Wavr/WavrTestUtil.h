// Helpers shared by the sound library's tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WavrTest {

// A path under the test run's data root.
std::string TempPath(const std::string& name);

// Runs a shell command; returns its standard output (empty when it could not run).
std::string Shell(const std::string& command);
bool HaveTool(const std::string& tool);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The data of a canonical WAV file written by the WAV writer (after its 68-byte header).
std::vector<int16_t> WavWriterSamples(const std::string& path);

// A canonical 16-bit mono WAV file of `frames` frames at 48000 Hz; frame i holds i * 7.
std::vector<uint8_t> MonoWav(unsigned frames);

// Extended information for raw 16-bit PCM in memory.
WAVR::CreateSoundExInfo RawInfo(unsigned bytes, int channels, int frequency, int format = WAVR::FORMAT_PCM16);

// Plays `pcm` (mono, 16-bit, 48000 Hz, the caller keeps it) as a software sound panned hard
// left; fails the test when it cannot. The sound is the caller's to release.
WAVR::HSound PlayLeft(WAVR::HSystem system, const std::vector<int16_t>& pcm);

// A system writing to a WAV file through the WAV-writer output, initialised.
struct WriterSystem {
    WAVR::HSystem system = nullptr;
    std::string path;
    explicit WriterSystem(const std::string& name, unsigned blockLength = 1024, int maxChannels = 32,
                          unsigned flags = WAVR::INIT_STREAM_FROM_UPDATE, int softwareChannels = 64);
    ~WriterSystem();
    void release();
    WAVR::SystemI* internal() const { return system; }
};

}  // namespace WavrTest

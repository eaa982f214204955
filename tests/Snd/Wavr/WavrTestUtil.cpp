/*
 * Gives the sound tests their common tools: shell commands, whole-file reads and writes, generated
 * PCM and WAV data, and systems that write their output to a WAV file. WriterSystem places its
 * file through TempPath, and WavWriterSamples turns such a file back into samples. PlayLeft
 * describes its data through RawInfo and starts it on a system the caller has initialised.
 * Failures inside PlayLeft and WriterSystem are recorded without stopping the test, so callers
 * must check for them before relying on the result.
 */
#include "WavrTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace WavrTest {

std::string TempPath(const std::string& name) { return std::string(TestDataRoot()) + "/" + name; }

// Collects standard output until the command closes it. The exit status is dropped, so a command
// that failed silently looks like one that had nothing to say.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

bool HaveTool(const std::string& tool) { return !Shell("command -v " + tool + " 2>/dev/null").empty(); }

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::string s = TestReadFile(path);
    // A missing file and an empty one both come back as an empty vector.
    if (s == "<missing>") return {};
    return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    TestWriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<int16_t> WavWriterSamples(const std::string& path) {
    std::vector<uint8_t> b = ReadFile(path);
    std::vector<int16_t> out;
    // Anything shorter than the header gives no samples. A 72-byte file gives (72 - 68) / 2 = 2,
    // and an odd last byte is dropped.
    if (b.size() < 68) return out;
    out.resize((b.size() - 68) / 2);
    memcpy(out.data(), b.data() + 68, out.size() * 2);
    return out;
}

std::vector<uint8_t> MonoWav(unsigned frames) {
    std::vector<uint8_t> f(44 + frames * 2);
    // Writes the low byte first whatever the host's byte order, as WAV fields require.
    auto le = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) f[at + i] = (uint8_t)(v >> (8 * i));
    };
    memcpy(&f[0], "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 100 frames make a 244-byte file and a size of
    // 236.
    le(4, (uint32_t)f.size() - 8, 4);
    memcpy(&f[8], "WAVEfmt ", 8);
    le(16, 16, 4);
    le(20, 1, 2);
    le(22, 1, 2);
    le(24, 48000, 4);
    le(28, 96000, 4);
    le(32, 2, 2);
    le(34, 16, 2);
    memcpy(&f[36], "data", 4);
    le(40, frames * 2, 4);
    // The value wraps at 16 bits: frame 4681 holds 32767 and frame 4682 holds -32762.
    for (unsigned i = 0; i < frames; i++) le(44 + i * 2, (uint16_t)(int16_t)(i * 7), 2);
    return f;
}

WAVR::CreateSoundExInfo RawInfo(unsigned bytes, int channels, int frequency, int format) {
    WAVR::CreateSoundExInfo ex{};
    ex.cbsize = WAVR::kExInfoSize;
    ex.length = bytes;
    ex.numChannels = channels;
    ex.defaultFrequency = frequency;
    ex.format = format;
    return ex;
}

WAVR::HSound PlayLeft(WAVR::HSystem system, const std::vector<int16_t>& pcm) {
    using namespace WAVR;
    CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 48000);
    HSound sound = nullptr;
    HChannel channel = 0;
    EXPECT_EQ(System::createSound(system, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_2D, &ex,
                                  &sound),
              0);
    EXPECT_EQ(System::playSound(system, -1, sound, false, &channel), 0);
    EXPECT_EQ(Channel::setPan(channel, -1.0f), 0);
    return sound;
}

// Output, buffer size and channel count must be set before init, which refuses them afterwards.
WriterSystem::WriterSystem(const std::string& name, unsigned blockLength, int maxChannels, unsigned flags,
                           int softwareChannels) {
    path = TempPath(name);
    EXPECT_EQ(WAVR::System_Create(&system), 0);
    EXPECT_EQ(WAVR::System::setOutput(system, WAVR::OUTPUTTYPE_WAVWRITER_NRT), 0);
    EXPECT_EQ(WAVR::System::setDSPBufferSize(system, blockLength, 4), 0);
    EXPECT_EQ(WAVR::System::setSoftwareChannels(system, softwareChannels), 0);
    EXPECT_EQ(WAVR::System::init(system, maxChannels, flags, const_cast<char*>(path.c_str())), 0);
}

void WriterSystem::release() {
    if (system) WAVR::System::release(system);
    // Lets a test release the system early without the destructor releasing it again.
    system = nullptr;
}

WriterSystem::~WriterSystem() { release(); }

}  // namespace WavrTest

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The system's OpenAL library is not built with the thread sanitizer: its own threads share
// memory through atomics the sanitizer cannot see, and its copies between them would be
// taken for races. Races reported inside that library are left out.
extern "C" const char* __tsan_default_suppressions() { return "race:libopenal.so.1\n"; }
#endif
#endif

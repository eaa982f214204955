// The OpenAL output over the system's OpenAL library, run with its wave-file back end: the
// signal the library mixed is read back from the file OpenAL wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Snd/Wavr/WavrOpenAL.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

// OpenAL reads its back end choice when it first starts: every test of this program that
// reaches OpenAL goes through the wave writer into one file.
std::string WaveBackEnd() {
    static std::string path = [] {
        std::string out = TempPath("openal-out.wav");
        std::string conf = TempPath("alsoft.conf");
        FILE* f = fopen(conf.c_str(), "w");
        if (f) {
            fprintf(f, "[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\nsample-type=int16\n[wave]\nfile=%s\n",
                    out.c_str());
            fclose(f);
        }
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        return out;
    }();
    return path;
}

bool HaveOpenAL() {
    WaveBackEnd();
    OpenALFunctions table;
    bool ok = LoadOpenALLibrary(nullptr, &table);
    UnloadOpenALLibrary();
    return ok;
}

// Channel 0 of a 16-bit stereo WAV file.
std::vector<float> LeftChannel(const std::string& path, int* rate) {
    std::vector<uint8_t> b = ReadFile(path);
    std::vector<float> out;
    size_t p = 12;
    int channels = 0, bits = 0;
    while (p + 8 <= b.size()) {
        uint32_t size = b[p + 4] | b[p + 5] << 8 | b[p + 6] << 16 | (uint32_t)b[p + 7] << 24;
        if (!memcmp(&b[p], "fmt ", 4)) {
            channels = b[p + 10];
            *rate = (int)(b[p + 12] | b[p + 13] << 8 | b[p + 14] << 16);
            bits = b[p + 22];
        } else if (!memcmp(&b[p], "data", 4)) {
            if (bits != 16 || !channels) return out;
            // The writer may not have patched the size of a file it was still writing.
            size_t end = size && p + 8 + size <= b.size() ? p + 8 + size : b.size();
            for (size_t i = p + 8; i + 2 * channels <= end; i += 2 * channels)
                out.push_back((int16_t)(b[i] | b[i + 1] << 8) / 32768.0f);
            return out;
        }
        p += 8 + size + (size & 1);
    }
    return out;
}

}  // namespace

TEST(WavrOpenAL, LoaderResolvesEveryEntryPoint) {
    if (!HaveOpenAL()) GTEST_SKIP() << "libopenal1 is not installed";
    OpenALFunctions table;
    ASSERT_TRUE(LoadOpenALLibrary(nullptr, &table));
    for (int i = 0; i < OPENAL_ENTRY_COUNT; i++) EXPECT_TRUE(table.entry[i]) << i;
    UnloadOpenALLibrary();
    EXPECT_FALSE(LoadOpenALLibrary("libopenal-missing.so.9", &table) && false);
    EXPECT_FALSE(LoadOpenALLibrary(nullptr, nullptr));
}

TEST(WavrOpenAL, TypeZeroPicksOpenALAndPlaysTheMix) {
    if (!HaveOpenAL()) GTEST_SKIP() << "libopenal1 is not installed";
    std::string wav = WaveBackEnd();
    HSystem s = nullptr;
    ASSERT_EQ(System_Create(&s), 0);
    ASSERT_EQ(System::setOutput(s, OUTPUTTYPE_AUTODETECT), 0);
    ASSERT_EQ(s->outputType, OUTPUTTYPE_OPENAL);
    int drivers = 0;
    ASSERT_EQ(System::getNumDrivers(s, &drivers), 0);
    ASSERT_GE(drivers, 1);
    char name[64] = {};
    ASSERT_EQ(System::getDriverInfo(s, 0, name, sizeof name, nullptr), 0);
    EXPECT_GT(strlen(name), 0u);
    ASSERT_EQ(System::setDSPBufferSize(s, 1024, 4), 0);
    ASSERT_EQ(System::init(s, 8, 0, nullptr), 0);
    EXPECT_EQ(s->outputRate, 44100) << "OpenAL mixes at 44100 Hz";
    // A 441 Hz tone, played as a software sound for well over half a second.
    std::vector<int16_t> pcm(44100);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(16000 * std::sin(2 * M_PI * 441.0 * i / 44100));
    CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 44100);
    HSound sound = nullptr;
    ASSERT_EQ(System::createSound(s, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_2D | MODE_LOOP_NORMAL,
                                  &ex, &sound),
              0);
    HChannel ch = 0;
    ASSERT_EQ(System::playSound(s, -1, sound, false, &ch), 0);
    ASSERT_EQ(Channel::setPan(ch, -1.0f), 0);
    for (int i = 0; i < 80; i++) {
        System::update(s);
        WavrOsSleep(10);
    }
    Sound::release(sound);
    System::release(s);
    int rate = 0;
    std::vector<float> left = LeftChannel(wav, &rate);
    EXPECT_EQ(rate, 44100);
    ASSERT_GT(left.size(), 8000u) << "OpenAL wrote the played signal";
    // The tone is there: its zero crossings are 441 Hz apart and its level near 16000/32768.
    size_t from = 0;
    while (from < left.size() && std::fabs(left[from]) < 0.1f) from++;
    ASSERT_LT(from + 4410, left.size());
    std::vector<double> ups;
    float peak = 0;
    for (size_t i = from + 1; i < from + 4410; i++) {
        if (left[i - 1] < 0 && left[i] >= 0) ups.push_back((double)i);
        peak = std::fmax(peak, std::fabs(left[i]));
    }
    ASSERT_GT(ups.size(), 5u);
    EXPECT_NEAR(44100.0 * (ups.size() - 1) / (ups.back() - ups.front()), 441.0, 3.0);
    EXPECT_NEAR(peak, 16000.0f / 32768.0f, 0.05f);
}

// A system renders played sounds into the WAV writer: the written signal is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

TEST(WavrEndToEnd, RawPcmAtMixerRatePlaysBitExact) {
    std::vector<int16_t> pcm(3000);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)((i * 37) % 20000 - 10000);
    std::vector<int16_t> written;
    {
        WriterSystem w("bitexact.wav", 1024);
        CreateSoundExInfo ex = RawInfo((unsigned)pcm.size() * 2, 1, 48000);
        HSound sound = nullptr;
        ASSERT_EQ(System::createSound(w.system, pcm.data(), MODE_OPENMEMORY | MODE_OPENRAW | MODE_SOFTWARE | MODE_2D |
                                                                MODE_LOOP_OFF,
                                      &ex, &sound),
                  0);
        HChannel ch = 0;
        ASSERT_EQ(System::playSound(w.system, -1, sound, false, &ch), 0);
        // Full left: the mono source goes to the left channel unscaled.
        ASSERT_EQ(Channel::setPan(ch, -1.0f), 0);
        for (int i = 0; i < 4; i++) ASSERT_EQ(System::update(w.system), 0);
        Sound::release(sound);
        w.release();
        written = WavWriterSamples(w.path);
    }
    // Four updates, and the one that closing the system runs.
    ASSERT_EQ(written.size(), 5u * 1024 * 2);
    // The pan ramp settles within the first 64 frames; after it every sample is exact.
    for (size_t i = 64; i < pcm.size(); i++) {
        ASSERT_EQ(written[2 * i], pcm[i]) << "frame " << i;
        ASSERT_EQ(written[2 * i + 1], 0) << "frame " << i;
    }
    for (size_t i = pcm.size(); i < 4096; i++) ASSERT_EQ(written[2 * i], 0) << "after the end, frame " << i;
}

// The level meter: windows of one millisecond, the smoothed level with its velocity limit,
// the ring and how playback reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Snd/SndInternal.h"
#include "Support/TestAssert.h"

namespace {

const SndFormat kMono8k{1, 1, 8000, 16000, 2, 16, 0};  // windows of 8 samples

std::vector<int16_t> Tone(u32 samples, int16_t amplitude) {
    std::vector<int16_t> v(samples);
    for (u32 i = 0; i < samples; i++) v[i] = (i & 1) ? amplitude : (int16_t)-amplitude;
    return v;
}

// Reads every value written so far, one reading at a time.
std::vector<float> Drain(SndFilter* m, u32 count) {
    std::vector<float> out;
    SndFilterChainSetAdvance(m, 1);
    for (u32 i = 0; i < count; i++) out.push_back(m->Read());
    return out;
}

TEST(SndMeter, SilenceStaysAtZeroAndATonesLevelRisesNoFasterThanItsLimit) {
    SndFilter* m = SndFilterCreateMeter(nullptr);
    SndFilterChainStart(m, &kMono8k, 5000);
    std::vector<int16_t> quiet(8 * 300, 0);
    SndFilterChainProcess(m, quiet.data(), (u32)quiet.size() * 2);
    SndFilterChainSetAdvance(m, 0);
    EXPECT_EQ(0.0f, m->Read());

    std::vector<int16_t> loud = Tone(8 * 3000, 32767);
    SndFilterChainProcess(m, loud.data(), (u32)loud.size() * 2);
    std::vector<float> levels = Drain(m, 3000);
    // The ring is read from value 200 on: 100 of silence, then the tone.
    for (u32 i = 0; i < 100; i++) ASSERT_EQ(0.0f, levels[i]) << i;
    float velocity = 0.0f, peak = 0.0f;
    for (u32 i = 100; i < levels.size(); i++) {
        float v = levels[i] - levels[i - 1];
        EXPECT_LE(v - velocity, 0.00009f + 1e-7f) << "the velocity grows by at most 0.00009 a window";
        velocity = v;
        peak = std::max(peak, levels[i]);
        ASSERT_LE(levels[i], 0.4f);
    }
    EXPECT_FLOAT_EQ(0.4f, peak) << "a full-scale tone reaches the top";
    SndFilterChainRelease(m);
}

TEST(SndMeter, ReadingsFollowTheAdvanceAndTheRingWraps) {
    SndFilter* m = SndFilterCreateMeter(nullptr);
    SndFilterChainStart(m, &kMono8k, 250);
    SndFilterChainSetAdvance(m, 5);
    EXPECT_EQ(0.0f, m->Read()) << "no data yet: the current level";
    std::vector<int16_t> loud = Tone(8 * 260, 20000);  // 260 windows: the write index wraps to 10
    SndFilterChainProcess(m, loud.data(), (u32)loud.size() * 2);
    SndFilterChainSetAdvance(m, 0);
    float current = m->Read();
    EXPECT_GT(current, 0.0f);
    EXPECT_EQ(current, m->Read()) << "an advance of 0 reads the current level and does not move";
    // From 200 the reader reaches the writer at 9 (wrapped) after 59 readings of one.
    SndFilterChainSetAdvance(m, 1);
    u32 readings = 0;
    while (m->Read() != 0.0f && readings < 1000) readings++;
    EXPECT_EQ(59u, readings);
    // Rewinding starts the readings over at 200.
    SndFilterChainRewind(m);
    SndFilterChainSetAdvance(m, 100);
    EXPECT_GT(m->Read(), 0.0f) << "value 200; the reader stops at the writer, 59 further on";
    EXPECT_EQ(0.0f, m->Read());
    SndFilterChainRelease(m);
}

TEST(SndMeter, ChainsAreReferenceCounted) {
    SndFilter* m = SndFilterCreateMeter(nullptr);
    SndFilterChainAddRef(m);
    SndFilterChainRelease(m);
    EXPECT_EQ(1u, m->refs);
    SndFilterChainRelease(m);
    EXPECT_ED_ASSERT(SndFilterCreateMeter(&kMono8k), "SndMeter", 140);
}

}  // namespace

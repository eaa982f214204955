// The filter units against scipy.signal: the Butterworth designs and the biquads, their
// stored limits and their history handling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "WavrEffectTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

double MaxError(const std::vector<float>& a, const std::vector<float>& b) {
    double e = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) e = std::fmax(e, std::fabs((double)a[i] - b[i]));
    return a.size() == b.size() ? e : 1e9;
}

// Channel c of an interleaved block.
std::vector<float> ChannelOf(const std::vector<float>& v, int channels, int c) {
    std::vector<float> out;
    for (size_t i = c; i < v.size(); i += channels) out.push_back(v[i]);
    return out;
}

}  // namespace

TEST(WavrFilters, ButterworthDesignsMatchScipy) {
    if (!HaveScipy()) GTEST_SKIP() << "python3-scipy is not installed";
    UnitSystem u(48000);
    std::vector<float> noise = Noise(2 * 8192, 21);
    std::vector<float> left = ChannelOf(noise, 2, 0), right = ChannelOf(noise, 2, 1);
    struct Case {
        int type;
        float cutoff;
        const char* design;
    };
    // The Lowpass at Q 1 is the fourth-order Butterworth; the Highpass at Q 1/sqrt(2) (set
    // through the callback, below the table's minimum) the second-order one.
    const Case cases[] = {
        {3, 3000, "sig.butter(4, CUT / 24000.0, output='sos')"},
        {3, 200, "sig.butter(4, CUT / 24000.0, output='sos')"},
        {5, 1000, "sig.butter(2, CUT / 24000.0, 'highpass', output='sos')"},
        {5, 9000, "sig.butter(2, CUT / 24000.0, 'highpass', output='sos')"},
    };
    // Every design's output first, then one run of the reference over all of them (starting
    // Python with scipy takes longer than the filtering).
    std::vector<std::vector<float>> outs;
    std::string program;
    for (const Case& c : cases) {
        DSPI* f = u.unit(c.type);
        ASSERT_EQ(f->setParameter(0, c.cutoff), 0);
        if (c.type == 5) {
            ASSERT_EQ(SetDirect(f, 1, 0.70710678f), 0);
        }
        outs.push_back(RunUnitBlocks(f, noise, 2, 256));
        program += "CUT = " + std::to_string(c.cutoff) + "\nsos = " + c.design +
                   "\nfor x in (x0, x1):\n    print(' '.join('%.9g' % v for v in sig.sosfilt(sos, x)))\n";
    }
    std::vector<float> ref = Python(program, {left, right});
    ASSERT_EQ(ref.size(), noise.size() * std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].design + std::to_string(cases[i].cutoff));
        auto at = ref.begin() + (ptrdiff_t)(i * noise.size());
        std::vector<float> refL(at, at + 8192), refR(at + 8192, at + 16384);
        EXPECT_LT(MaxError(ChannelOf(outs[i], 2, 0), refL), 2e-4);
        EXPECT_LT(MaxError(ChannelOf(outs[i], 2, 1), refR), 2e-4);
    }
}

TEST(WavrFilters, ParamEQIsAPeakingBiquad) {
    if (!HaveScipy()) GTEST_SKIP() << "python3-scipy is not installed";
    UnitSystem u(44100);
    struct Case {
        float centre, range, gain;
    };
    const Case cases[] = {{1000, 1, 2.5f}, {8000, 0.5f, 0.2f}, {300, 3, 1.5f}};
    std::vector<float> noise = Noise(6000, 22);
    // Each case's output first, then one run of the reference over all of them.
    std::vector<std::vector<float>> outs;
    std::string program;
    for (const Case& c : cases) {
        DSPI* eq = u.unit(10);
        ASSERT_EQ(eq->setParameter(0, c.centre), 0);
        ASSERT_EQ(eq->setParameter(1, c.range), 0);
        ASSERT_EQ(eq->setParameter(2, c.gain), 0);
        outs.push_back(RunUnitBlocks(eq, noise, 1, 300));
        // The reference builds the same peaking design and filters with lfilter; the gain
        // plays the part of the amplitude A, so the response at the centre is its square.
        char text[1024];
        snprintf(text, sizeof text,
                 "w = 2 * np.pi * %.9g / 44100\n"
                 "al = np.sin(w) / (2 / %.9g)\n"
                 "g = %.9g\n"
                 "b = [1 + al * g, -2 * np.cos(w), 1 - al * g]\n"
                 "a = [1 + al / g, -2 * np.cos(w), 1 - al / g]\n"
                 "_, h = sig.freqz(b, a, worN=[w])\n"
                 "print('%%.9g' %% abs(h[0]))\n"
                 "print(' '.join('%%.9g' %% v for v in sig.lfilter(b, a, x0)))\n",
                 c.centre, c.range, c.gain);
        program += text;
    }
    std::vector<float> ref = Python(program, {noise});
    ASSERT_EQ(ref.size(), (noise.size() + 1) * std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].centre);
        auto at = ref.begin() + (ptrdiff_t)(i * (noise.size() + 1));
        EXPECT_NEAR(at[0], cases[i].gain * cases[i].gain, 1e-5);
        EXPECT_LT(MaxError(outs[i], std::vector<float>(at + 1, at + 1 + (ptrdiff_t)noise.size())), 2e-4);
    }
    // Gain 1 is the identity (apart from the anti-denormal offset).
    DSPI* flat = u.unit(10);
    ASSERT_EQ(flat->setParameter(2, 1.0f), 0);
    ASSERT_EQ(flat->setParameter(0, 2000.0f), 0);
    EXPECT_LT(MaxError(RunUnit(flat, noise, 1), noise), 1e-5);
    // A centre at or above R / 2 - 100 is stored as that limit.
    ASSERT_EQ(flat->setParameter(0, 22000.0f), 0);
    EXPECT_EQ(Param(flat, 0), 21950.0f);
}

TEST(WavrFilters, HighpassLimitsAndHistories) {
    {
        UnitSystem u(44100);
        DSPI* h = u.unit(5);
        // 22000 at 44100 is below the limit of 22040: stored as it is, and the output is silence.
        ASSERT_EQ(h->setParameter(0, 22000.0f), 0);
        EXPECT_EQ(Param(h, 0), 22000.0f);
        std::vector<float> out = RunUnit(h, Noise(2 * 100, 1), 2);
        for (float v : out) ASSERT_EQ(v, 0.0f);
    }
    {
        UnitSystem u(32000);
        DSPI* h = u.unit(5);
        ASSERT_EQ(h->setParameter(0, 22000.0f), 0);
        EXPECT_EQ(Param(h, 0), 15990.0f);
        std::vector<float> noise = Noise(100, 2);
        std::vector<float> out = RunUnit(h, noise, 1);
        EXPECT_GT(MaxError(out, std::vector<float>(100, 0.0f)), 1e-5) << "the filter runs";
    }
    // A cutoff jump of 1000 Hz or more clears the histories; a smaller one keeps them.
    struct Case {
        float to;
        bool cleared;
    };
    const Case cases[] = {{3000, true}, {4500, false}};
    for (const Case& c : cases) {
        UnitSystem u(44100);
        DSPI* h = u.unit(5);
        RunUnit(h, Noise(200, 3), 1);
        ASSERT_EQ(h->setParameter(0, c.to), 0);
        std::vector<float> out = RunUnit(h, std::vector<float>(4, 0.0f), 1);
        if (c.cleared) EXPECT_LT(std::fabs(out[0]), 1e-12) << c.to;
        else EXPECT_GT(std::fabs(out[0]), 1e-4) << c.to;
    }
}

TEST(WavrFilters, LowpassesPassDCAndStopAtTheirLimits) {
    UnitSystem u(44100);
    std::vector<float> dc(4000, 0.25f);
    // Lowpass Simple at 22000 copies exactly; the IT Lowpass there stays finite.
    DSPI* simple = u.unit(19);
    ASSERT_EQ(simple->setParameter(0, 22000.0f), 0);
    std::vector<float> noise = Noise(500, 4);
    EXPECT_EQ(RunUnit(simple, noise, 1), noise);
    DSPI* it = u.unit(4);
    ASSERT_EQ(it->setParameter(0, 22000.0f), 0);
    std::vector<float> out = RunUnit(it, noise, 1);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    // Every lowpass has unit gain at DC.
    const int types[] = {3, 4, 19};
    for (int type : types) {
        DSPI* f = u.unit(type);
        ASSERT_EQ(f->setParameter(0, 1000.0f), 0);
        std::vector<float> o = RunUnit(f, dc, 1);
        EXPECT_NEAR(o.back(), 0.25f, 1e-4) << type;
    }
    // The Lowpass keeps its coefficients for a resonance below 1 given to the callback.
    DSPI* a = u.unit(3);
    DSPI* b = u.unit(3);
    ASSERT_EQ(a->setParameter(0, 2000.0f), 0);
    ASSERT_EQ(b->setParameter(0, 2000.0f), 0);
    RunUnit(b, std::vector<float>(1, 0.0f), 1);
    ASSERT_EQ(SetDirect(b, 1, 0.5f), 0);
    std::vector<float> fromA = RunUnit(a, noise, 1);
    std::vector<float> fromB = RunUnit(b, noise, 1);
    EXPECT_LT(MaxError(fromA, fromB), 1e-6);
}

// The effect units: catalogue and shared behaviour, gain units, the oscillator, delays and
// modulated delays, the room reverberator and the pitch shifter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Snd/Wavr/WavrDspUnits.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "WavrEffectTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

struct CatalogueEntry {
    const char* name;
    int type;
    int params;
    int channels;
};

const CatalogueEntry kCatalogue[] = {
    {"WAVR Oscillator", 2, 2, 1},      {"WAVR Lowpass", 3, 2, 0},     {"WAVR IT Lowpass", 4, 2, 0},
    {"WAVR Lowpass Simple", 19, 1, 0}, {"WAVR Highpass", 5, 2, 0},    {"WAVR Echo", 6, 5, 0},
    {"WAVR Flange", 7, 4, 0},          {"WAVR Distortion", 8, 1, 0},  {"WAVR Normalize", 9, 3, 0},
    {"WAVR ParamEQ", 10, 3, 0},        {"WAVR Pitch Shifter", 11, 4, 0}, {"WAVR Chorus", 12, 8, 0},
    {"WAVR Reverb", 13, 6, 0},         {"WAVR IT Echo", 16, 5, 0},    {"WAVR Compressor", 17, 4, 0},
    {"SFX Reverb", 18, 15, 0},
};

}  // namespace

TEST(WavrEffects, CatalogueDefaultsAndMaskedPassThrough) {
    UnitSystem u;
    for (const CatalogueEntry& e : kCatalogue) {
        SCOPED_TRACE(e.name);
        DSPI* unit = u.unit(e.type);
        ASSERT_TRUE(unit);
        char name[32];
        int channels = -1, count = -1;
        unit->getInfo(name, nullptr, &channels, nullptr, nullptr);
        unit->getNumParameters(&count);
        EXPECT_STREQ(name, e.name);
        EXPECT_EQ(unit->description.version, 0x10100u);
        EXPECT_EQ(channels, e.channels);
        EXPECT_EQ(count, e.params);
        // Every parameter reads back as its default after create.
        for (int i = 0; i < count; i++) {
            float expect = unit->description.parameters[i].defaultValue;
            EXPECT_NEAR(Param(unit, i), expect, std::fabs(expect) * 1e-6 + 1e-6) << "parameter " << i;
        }
        if (e.type == 2) continue;  // the oscillator ignores its input
        // A mask that selects none of the block's channels passes the input bit for bit.
        std::vector<float> in = Noise(2 * 300, 7);
        std::vector<float> out = RunUnit(unit, in, 2, 0xFFFC);
        EXPECT_EQ(memcmp(out.data(), in.data(), in.size() * sizeof(float)), 0);
        // A null input writes nothing.
        std::vector<float> untouched(8, 5.0f);
        unit->state.speakerMask = 0xFFFF;
        EXPECT_EQ(unit->description.read(&unit->state, nullptr, untouched.data(), 4, 2, 2), 0);
        EXPECT_EQ(untouched[0], 5.0f);
        // Indexes beyond the table: set returns 0 and changes nothing, get writes nothing.
        if (e.type != 18) {
            EXPECT_EQ(SetDirect(unit, count, 1.0f), 0);
            float v = 77.0f;
            char text[32] = "unchanged";
            unit->state.instance = unit;
            EXPECT_EQ(unit->description.getParameter(&unit->state, count, &v, text), 0);
            EXPECT_EQ(v, 77.0f);
            EXPECT_STREQ(text, "unchanged");
        }
    }
}

TEST(WavrEffects, SetParameterClampsToTheTable) {
    UnitSystem u;
    DSPI* echo = u.unit(6);
    ASSERT_EQ(echo->setParameter(0, 9000.0f), 0);
    EXPECT_EQ(Param(echo, 0), 5000.0f);
}

TEST(WavrEffects, DistortionShapesEveryFrame) {
    UnitSystem u;
    DSPI* d = u.unit(8);
    std::vector<float> in = {0.5f, -0.5f, 0.25f, 1.0f, 0.0f, -1.0f, 0.1f, 0.9f, 0.5f, -0.5f, 0.3f};  // 11 frames mono
    ASSERT_EQ(d->setParameter(0, 1.0f), 0);
    std::vector<float> out = RunUnit(d, in, 1);
    EXPECT_NEAR(out[0], 0.99995f, 2e-6);
    EXPECT_NEAR(out[10], 0.9998833f, 2e-6) << "the frame past the last multiple of 8 is shaped too";
    ASSERT_EQ(d->setParameter(0, 0.0f), 0);
    out = RunUnit(d, in, 1);
    for (size_t i = 0; i < in.size(); i++) EXPECT_EQ(out[i], in[i]);
    ASSERT_EQ(d->setParameter(0, 0.5f), 0);  // k = 2
    out = RunUnit(d, in, 1);
    for (size_t i = 0; i < in.size(); i++) EXPECT_FLOAT_EQ(out[i], 3 * in[i] / (1 + 2 * std::fabs(in[i])));
}

TEST(WavrEffects, CompressorLimitsAFullScaleSineToTheThreshold) {
    UnitSystem u;
    DSPI* c = u.unit(17);
    // Threshold 0 dB: a signal below full scale passes unchanged.
    std::vector<float> quiet = Sine(440, 48000, 4800, 2, 0.5f);
    std::vector<float> out = RunUnit(c, quiet, 2);
    for (size_t i = 0; i < quiet.size(); i++) ASSERT_FLOAT_EQ(out[i], quiet[i]);
    // -20 dB on a full-scale sine: the output peak settles near 0.1.
    ASSERT_EQ(c->setParameter(0, -20.0f), 0);
    std::vector<float> loud = Sine(440, 48000, 48000, 2, 1.0f);
    out = RunUnit(c, loud, 2);
    float peak = 0;
    for (size_t i = out.size() / 2; i < out.size(); i++) peak = std::fmax(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, 0.1f, 0.01f);
    // Make-up gain of 20 dB brings it back near full scale.
    ASSERT_EQ(c->setParameter(3, 20.0f), 0);
    out = RunUnit(c, loud, 2);
    peak = 0;
    for (size_t i = out.size() / 2; i < out.size(); i++) peak = std::fmax(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, 1.0f, 0.1f);
}

TEST(WavrEffects, NormalizeRaisesQuietSignalsUpToItsLimits) {
    UnitSystem u;
    DSPI* n = u.unit(9);
    // Silence with lowest volume 0.1 and maximum 20: the gain settles at 10.
    ASSERT_EQ(n->setParameter(0, 100.0f), 0);  // 100 ms from 1.0 down to the floor
    std::vector<float> tiny(48000, 0.0001f);
    std::vector<float> out = RunUnit(n, tiny, 1);
    EXPECT_FLOAT_EQ(out.back(), 0.001f);
    EXPECT_NEAR(out[0], 0.0001f, 1e-7) << "starts at unity gain";
    // Fade time 0: the gain follows each frame's own peak (down to the floor).
    ASSERT_EQ(n->setParameter(0, 0.0f), 0);
    ASSERT_EQ(n->setParameter(1, 0.01f), 0);
    ASSERT_EQ(n->setParameter(2, 1000.0f), 0);
    std::vector<float> steps = {0.5f, 0.25f, 0.02f, 0.001f};
    out = RunUnit(n, steps, 1);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    EXPECT_FLOAT_EQ(out[3], 0.1f) << "below the floor the gain is limited by the floor";
    // The maximum amplification caps the gain.
    ASSERT_EQ(n->setParameter(2, 20.0f), 0);
    out = RunUnit(n, steps, 1);
    EXPECT_FLOAT_EQ(out[2], 0.4f);
}

TEST(WavrEffects, OscillatorWaveforms) {
    UnitSystem u(44100);
    DSPI* o = u.unit(2);
    std::string text;
    struct Case {
        int type;
        float frequency;
        std::vector<float> expect;
    };
    const Case cases[] = {
        {2, 11025, {-1, -0.5f, 0, 0.5f, -1, -0.5f, 0, 0.5f}},
        {3, 11025, {1, 0.5f, 0, -0.5f, 1, 0.5f, 0, -0.5f}},
        {1, 11025, {1, 1, 1, 1, -1, -1, -1, -1, 1}},
    };
    for (const Case& c : cases) {
        UnitSystem fresh(44100);
        DSPI* osc = fresh.unit(2);
        ASSERT_EQ(osc->setParameter(0, (float)c.type), 0);
        ASSERT_EQ(osc->setParameter(1, c.frequency), 0);
        std::vector<float> in(c.expect.size(), 0.0f);
        std::vector<float> out = RunUnit(osc, in, 1, 0xFFFF, 1);
        for (size_t i = 0; i < c.expect.size(); i++) EXPECT_FLOAT_EQ(out[i], c.expect[i]) << c.type << " at " << i;
    }
    // Sine at 220 Hz: upward zero crossings every 44100 / 220 = 200.45 samples.
    ASSERT_EQ(o->setParameter(1, 220.0f), 0);
    std::vector<float> in(44100, 0.0f);
    std::vector<float> out = RunUnit(o, in, 1, 0xFFFF, 1);
    std::vector<double> ups;
    for (size_t i = 1; i < out.size(); i++)
        if (out[i - 1] < 0 && out[i] >= 0) ups.push_back((double)i - out[i] / (out[i] - out[i - 1]));
    ASSERT_GT(ups.size(), 100u);
    EXPECT_NEAR((ups.back() - ups.front()) / (ups.size() - 1), 200.4545, 0.01);
    EXPECT_EQ(Param(o, 0, &text), 0.0f);
    EXPECT_EQ(text, "sine");
    // Noise stays within -1 .. 0.99994.
    ASSERT_EQ(o->setParameter(0, 5.0f), 0);
    out = RunUnit(o, in, 1, 0xFFFF, 1);
    float lo = 1, hi = -1;
    for (float v : out) lo = std::fmin(lo, v), hi = std::fmax(hi, v);
    EXPECT_GE(lo, -1.0f);
    EXPECT_LE(hi, 0.99994f);
    EXPECT_LT(lo, -0.99f);
    EXPECT_GT(hi, 0.99f);
    Param(o, 0, &text);
    EXPECT_EQ(text, "noise");
}

TEST(WavrEffects, OscillatorFrequencyChangeKeepsThePhaseAndRestartsTheDirection) {
    UnitSystem u(44100);
    DSPI* o = u.unit(2);
    ASSERT_EQ(o->setParameter(0, 1.0f), 0);
    ASSERT_EQ(o->setParameter(1, 11025.0f), 0);
    std::vector<float> in(6, 0.0f);
    std::vector<float> out = RunUnit(o, in, 1, 0xFFFF, 1);  // +1 x4, then -1, -1 (phase 0.5)
    EXPECT_EQ(out[5], -1.0f);
    ASSERT_EQ(o->setParameter(1, 11025.0f), 0);
    out = RunUnit(o, in, 1, 0xFFFF, 1);
    // Direction +1 again, and the phase at 0.5 wraps after two samples.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], -1.0f);
}

TEST(WavrEffects, OscillatorAboveTheMixerRateSoundsAsItsAlias) {
    // 22000 Hz on an 8000 Hz mixer lies two mixer rates above 6000 Hz: however long they run,
    // the saws, the square and the triangle give the samples they give at 6000 Hz, and the
    // sine stays a clean tone, all within their range.
    const size_t kRun = 262144, kWindow = 4096;
    for (int type : {0, 1, 2, 3, 4}) {
        UnitSystem u(8000);
        DSPI* high = u.unit(2);
        DSPI* alias = u.unit(2);
        for (DSPI* o : {high, alias}) ASSERT_EQ(o->setParameter(0, (float)type), 0);
        ASSERT_EQ(high->setParameter(1, 22000.0f), 0);
        ASSERT_EQ(alias->setParameter(1, 6000.0f), 0);
        std::vector<float> in(kRun, 0.0f);
        std::vector<float> a = RunUnitBlocks(high, in, 1, 4096);
        std::vector<float> b = RunUnitBlocks(alias, in, 1, 4096);
        float lo = 0, hi = 0;
        for (float v : a) lo = std::fmin(lo, v), hi = std::fmax(hi, v);
        EXPECT_GE(lo, -1.0f) << type;
        EXPECT_LE(hi, 1.0f) << type;
        EXPECT_GT(hi - lo, 1.0f) << type << ": a tone, not a constant";
        for (size_t from : {(size_t)0, kRun - kWindow}) {
            for (size_t i = from + 1; i + 1 < from + kWindow; i++) {
                if (type == 0) {
                    // A sine stepping three quarters of a cycle a sample: x[n - 1] = -x[n + 1].
                    ASSERT_NEAR(a[i - 1], -a[i + 1], 1e-3) << "sine at " << i;
                } else {
                    ASSERT_EQ(a[i], b[i]) << type << " at " << i;
                }
            }
        }
    }
}

TEST(WavrEffects, EchoRepeatsAnImpulseAndLimitsTheLine) {
    UnitSystem u(48000);
    DSPI* e = u.unit(6);
    ASSERT_EQ(e->setParameter(0, 10.0f), 0);  // 480 frames
    ASSERT_EQ(e->setParameter(1, 1.0f), 0);
    std::vector<float> in(2 * 2000, 0.0f);
    in[0] = 1.0f;
    in[1] = 1.5f;
    std::vector<float> out = RunUnitBlocks(e, in, 2, 256);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.5f) << "the dry part is not limited";
    for (int k = 1; k <= 4; k++) {
        EXPECT_NEAR(out[2 * 480 * k], 1.0f, 1e-4) << "repeat " << k;
        EXPECT_NEAR(out[2 * 480 * k + 1], 1.0f, 1e-4) << "1.5 was written as 32767";
        EXPECT_EQ(out[2 * (480 * k + 1)], 0.0f);
    }
    // Max channels 2 and a new delay: the line serves two channels; a six-channel block is
    // then copied unchanged.
    ASSERT_EQ(e->setParameter(2, 2.0f), 0);
    ASSERT_EQ(e->setParameter(0, 20.0f), 0);
    std::vector<float> six = Noise(6 * 100, 3);
    std::vector<float> o6 = RunUnit(e, six, 6);
    EXPECT_EQ(memcmp(o6.data(), six.data(), six.size() * 4), 0);
    std::string text;
    EXPECT_EQ(Param(e, 2, &text), 2.0f);
    EXPECT_EQ(text, "2");
    EXPECT_FLOAT_EQ(Param(e, 1, &text), 1.0f);
    EXPECT_EQ(text, "100.0");
}

TEST(WavrEffects, ITEchoLinesAndTexts) {
    UnitSystem u(44100);
    DSPI* e = u.unit(16);
    ASSERT_EQ(e->setParameter(2, 1.0f), 0);   // left 1 ms: 44 samples
    ASSERT_EQ(e->setParameter(3, 2.0f), 0);   // right 2 ms: 88 samples
    ASSERT_EQ(e->setParameter(0, 100.0f), 0);  // all wet
    ASSERT_EQ(e->setParameter(1, 0.0f), 0);
    std::vector<float> in(2 * 200, 0.0f);
    in[0] = in[1] = 1.0f;
    std::vector<float> out = RunUnit(e, in, 2);
    for (int f = 0; f < 200; f++) {
        EXPECT_NEAR(out[2 * f], f == 44 ? 1.0f : 0.0f, 1e-6) << f;
        EXPECT_NEAR(out[2 * f + 1], f == 88 ? 1.0f : 0.0f, 1e-6) << f;
    }
    std::string text;
    ASSERT_EQ(e->setParameter(0, 30.0f), 0);
    EXPECT_FLOAT_EQ(Param(e, 0, &text), 30.0f);
    EXPECT_EQ(text, "30.0");
    // The pan switch is reported back but does not change the processing.
    UnitSystem other(44100);
    DSPI* a = other.unit(16);
    DSPI* b = other.unit(16);
    ASSERT_EQ(b->setParameter(4, 1.0f), 0);
    EXPECT_EQ(Param(b, 4, &text), 1.0f);
    EXPECT_EQ(text, "on");
    std::vector<float> noise = Noise(2 * 30000, 9);
    EXPECT_EQ(RunUnit(a, noise, 2), RunUnit(b, noise, 2));
}

TEST(WavrEffects, ChorusDelayLengthAndTaps) {
    UnitSystem u(48000);
    DSPI* c = u.unit(12);
    // Depth 0 puts the taps half a line ahead: a delay of L / 2 = 1920 frames (40 ms).
    ASSERT_EQ(c->setParameter(6, 0.0f), 0);
    ASSERT_EQ(c->setParameter(0, 0.0f), 0);
    ASSERT_EQ(c->setParameter(2, 0.0f), 0);
    ASSERT_EQ(c->setParameter(3, 0.0f), 0);
    ASSERT_EQ(c->setParameter(1, 1.0f), 0);
    std::vector<float> in(4000, 0.0f);
    in[0] = 0.5f;
    std::vector<float> out = RunUnitBlocks(c, in, 1, 512);
    for (int f = 0; f < 4000; f++) {
        if (f != 1920) {
            ASSERT_EQ(out[f], 0.0f) << f;
        }
    }
    EXPECT_NEAR(out[1920], 0.5f, 1e-4);
    // Delay 0: a line of 4 frames, the impulse comes back after 2.
    ASSERT_EQ(c->setParameter(4, 0.0f), 0);
    std::vector<float> shortIn(8, 0.0f);
    shortIn[0] = 0.5f;
    out = RunUnit(c, shortIn, 1);
    EXPECT_NEAR(out[2], 0.5f, 1e-4);
    EXPECT_EQ(out[1], 0.0f);
    // All wet levels 0 and dry 1: x * 32768 / 32767.
    ASSERT_EQ(c->setParameter(1, 0.0f), 0);
    ASSERT_EQ(c->setParameter(0, 1.0f), 0);
    std::vector<float> noise = Noise(2 * 64, 4);
    out = RunUnit(c, noise, 2);
    for (size_t i = 0; i < noise.size(); i++) EXPECT_FLOAT_EQ(out[i], noise[i] * 32768.0f * 3.0518509e-05f);
}

TEST(WavrEffects, ChorusMaskOffAndOnClearsTheLine) {
    UnitSystem u(48000);
    DSPI* c = u.unit(12);
    ASSERT_EQ(c->setParameter(6, 0.0f), 0);
    ASSERT_EQ(c->setParameter(0, 0.0f), 0);
    ASSERT_EQ(c->setParameter(4, 1.0f), 0);  // 96 frames, taps 48 ahead
    std::vector<float> in(2 * 10, 0.0f);
    in[0] = in[1] = 0.9f;
    RunUnit(c, in, 2, 0x3);
    std::vector<float> zeros(2 * 10, 0.0f);
    RunUnit(c, zeros, 2, 0x0);
    std::vector<float> out = RunUnitBlocks(c, std::vector<float>(2 * 200, 0.0f), 2, 50, 0x3);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(WavrEffects, FlangeLineAndDryPath) {
    UnitSystem u(44100);
    DSPI* f = u.unit(7);
    // Dry 1, wet 0: the input exactly.
    ASSERT_EQ(f->setParameter(0, 1.0f), 0);
    ASSERT_EQ(f->setParameter(1, 0.0f), 0);
    std::vector<float> noise = Noise(2 * 500, 5);
    std::vector<float> out = RunUnit(f, noise, 2);
    EXPECT_EQ(out, noise);
    // Depth 0.01: a line of 4 frames; with rate 0 the tap stays near 0 and the frame written
    // comes back four frames later. An input of 1.0 is stored as 32767 (not wrapped to -32768).
    DSPI* g = u.unit(7);
    ASSERT_EQ(g->setParameter(3, 0.0f), 0);
    ASSERT_EQ(g->setParameter(0, 0.0f), 0);
    ASSERT_EQ(g->setParameter(1, 1.0f), 0);
    ASSERT_EQ(g->setParameter(2, 0.01f), 0);
    std::vector<float> in(12, 0.0f);
    in[0] = 1.0f;
    out = RunUnit(g, in, 1);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_GT(out[4], 0.97f);
    EXPECT_LE(out[4], 32767.0f / 32768.0f);
    std::string text;
    EXPECT_FLOAT_EQ(Param(g, 1, &text), 1.0f);
    EXPECT_EQ(text, "100.0");
}

TEST(WavrEffects, ChorusAndFlangeSweepsKeepTheirRateOverLongRuns) {
    // The line is fed the ramp x = 256 k (k = the write position), so a wet-only output reads
    // back where the tap stands: (tap + write position) mod L. After 204800 frames at
    // 8000 Hz and 20 Hz (4096 sweeps) the tap must still follow the sweep's exact phase.
    const int kRate = 8000;
    const unsigned kFrames = 204800, kLine = 80;
    const double kSweep = 20.0 / kRate;
    struct Case {
        int type;
        float scale;  // input per line step, and output back to line steps
    };
    for (const Case& c : {Case{7, 256.0f / 32768.0f}, Case{12, 256.0f / 32767.0f}}) {
        UnitSystem u(kRate);
        DSPI* unit = u.unit(c.type);
        if (c.type == 7) {
            ASSERT_EQ(unit->setParameter(0, 0.0f), 0);   // dry
            ASSERT_EQ(unit->setParameter(1, 1.0f), 0);   // wet
            ASSERT_EQ(unit->setParameter(3, 20.0f), 0);  // rate; depth 1: a 10 ms line
        } else {
            for (int p : {0, 2, 3, 7}) ASSERT_EQ(unit->setParameter(p, 0.0f), 0);  // dry, taps 2 and 3, feedback
            ASSERT_EQ(unit->setParameter(1, 1.0f), 0);
            ASSERT_EQ(unit->setParameter(6, 1.0f), 0);   // depth
            ASSERT_EQ(unit->setParameter(4, 5.0f), 0);   // a 5 ms delay: a line of 80 frames
            ASSERT_EQ(unit->setParameter(5, 20.0f), 0);  // rate
        }
        std::vector<float> in(kFrames);
        for (unsigned n = 0; n < kFrames; n++) in[n] = ((float)(n % kLine) + (c.type == 12 ? 0.002f : 0.0f)) * c.scale;
        std::vector<float> out = RunUnitBlocks(unit, in, 1, 1024);
        int compared = 0;
        double worst = 0;
        for (unsigned n = kFrames - 800; n < kFrames; n++) {
            // The tap read at frame n was placed after frame n - 1, at that frame's phase.
            double phase = std::fmod((double)(n - 1) * kSweep, 1.0);
            double s = std::sin(2 * M_PI * phase);
            double tap = c.type == 7 ? (s + 1) * (kLine - 1) * 0.5 : (s + 1) * kLine * 0.5 + kLine / 2;
            double expect = std::fmod(tap + n % kLine, (double)kLine);
            // Beside the line's end the read blends with the guard frame; leave those out.
            if (expect > kLine - 1.5 || expect < 0.5) continue;
            double got = out[n] / c.scale;
            double d = std::fabs(got - expect);
            d = std::fmin(d, kLine - d);
            worst = std::fmax(worst, d);
            compared++;
        }
        EXPECT_GT(compared, 700) << c.type;
        EXPECT_LT(worst, 0.25) << "type " << c.type << ": the tap left the sweep";
    }
}

TEST(WavrEffects, ReverbPairsChannelsAndFreezes) {
    UnitSystem u;
    DSPI* r = u.unit(13);
    std::string text;
    EXPECT_FLOAT_EQ(Param(r, 3, &text), 0.66f);
    EXPECT_EQ(text, "0.66");
    ASSERT_EQ(r->setParameter(2, 1.5f), 0);
    EXPECT_FLOAT_EQ(Param(r, 2, &text), 1.0f);
    EXPECT_EQ(text, "1.00");
    EXPECT_EQ(Param(r, 5, &text), 0.0f);
    EXPECT_EQ(text, "NORMAL");
    // Mask 0x1 on two channels: channel 1 passes unchanged.
    std::vector<float> noise = Noise(2 * 4000, 6);
    std::vector<float> out = RunUnit(r, noise, 2, 0x1);
    bool changed = false;
    for (size_t f = 0; f < 4000; f++) {
        ASSERT_EQ(out[2 * f + 1], noise[2 * f + 1]);
        changed |= out[2 * f] != noise[2 * f];
    }
    EXPECT_TRUE(changed);
    // Freeze: silence at the input keeps the tail ringing without decay; a reset keeps it.
    ASSERT_EQ(r->setParameter(5, 1.0f), 0);
    EXPECT_EQ(Param(r, 5, &text), 1.0f);
    EXPECT_EQ(text, "FREEZE");
    std::vector<float> silence(2 * 48000, 0.0f);
    auto energy = [](const std::vector<float>& v, size_t from, size_t to) {
        double e = 0;
        for (size_t i = from; i < to; i++) e += (double)v[i] * v[i];
        return e;
    };
    out = RunUnit(r, silence, 2);
    double first = energy(out, 0, 2 * 4800), last = energy(out, 2 * 43200, 2 * 48000);
    EXPECT_GT(first, 0);
    EXPECT_NEAR(last / first, 1.0, 0.25);
    ASSERT_EQ(r->reset(), 0);
    out = RunUnit(r, silence, 2);
    EXPECT_GT(energy(out, 0, 2 * 4800), first * 0.5);
    // Normal mode again: the tail decays.
    ASSERT_EQ(r->setParameter(5, 0.0f), 0);
    out = RunUnit(r, silence, 2);
    EXPECT_LT(energy(out, 2 * 43200, 2 * 48000), first * 1e-3);
}

TEST(WavrEffects, PitchShifterParameters) {
    UnitSystem u(48000, SPEAKERMODE_5POINT1);
    DSPI* p = u.unit(11);
    std::string text;
    ASSERT_EQ(SetDirect(p, 0, 0.0f), 0);
    EXPECT_EQ(Param(p, 0), 1.0f);
    ASSERT_EQ(p->setParameter(0, 0.1f), 0);
    EXPECT_EQ(Param(p, 0), 0.5f);
    const float sizes[][2] = {{300, 512}, {1500, 2048}, {4096, 4096}, {256, 256}};
    for (auto& s : sizes) {
        ASSERT_EQ(p->setParameter(1, s[0]), 0);
        EXPECT_EQ(Param(p, 1), s[1]) << s[0];
    }
    ASSERT_EQ(p->setParameter(2, 8.0f), 0);
    EXPECT_EQ(Param(p, 2, &text), 4.0f);
    EXPECT_EQ(text, "4");
    // Max channels 2 on a six-channel output: a six-channel block is copied unchanged.
    ASSERT_EQ(p->setParameter(3, 2.0f), 0);
    std::vector<float> six = Noise(6 * 256, 8);
    std::vector<float> out = RunUnit(p, six, 6);
    EXPECT_EQ(memcmp(out.data(), six.data(), six.size() * 4), 0);
}

namespace {

double DominantFrequency(const std::vector<float>& v, size_t from, double rate) {
    std::vector<double> ups;
    for (size_t i = from + 1; i < v.size(); i++)
        if (v[i - 1] < 0 && v[i] >= 0) ups.push_back((double)i);
    if (ups.size() < 2) return 0;
    return rate * (ups.size() - 1) / (ups.back() - ups.front());
}

}  // namespace

TEST(WavrEffects, PitchShifterDelaysAndShiftsATone) {
    UnitSystem u(48000, SPEAKERMODE_MONO, 512);
    DSPI* p = u.unit(11);
    const double tone = 750.0;  // a whole bin at N = 1024
    std::vector<float> in = Sine(tone, 48000, 48000, 1, 0.5f);
    std::vector<float> out = RunUnitBlocks(p, in, 1, 512);
    // Pitch 1: zeros until the first frame is complete, then the tone delayed by the
    // latency of 768 samples.
    for (int i = 0; i < 256; i++) ASSERT_EQ(out[i], 0.0f) << i;
    // At unity gain: the overlapped squared windows are normalised, not left at 1.5.
    double err = 0, ref = 0;
    for (size_t i = 4096; i < out.size(); i++) {
        err += std::pow(out[i] - in[i - 768], 2);
        ref += std::pow(in[i - 768], 2);
    }
    EXPECT_LT(err / ref, 1e-4);
    // Pitch 2 and 0.5 move the tone an octave.
    const float pitches[] = {2.0f, 0.5f};
    for (float pitch : pitches) {
        UnitSystem fresh(48000, SPEAKERMODE_MONO, 512);
        DSPI* q = fresh.unit(11);
        ASSERT_EQ(q->setParameter(0, pitch), 0);
        std::vector<float> shifted = RunUnitBlocks(q, in, 1, 512);
        EXPECT_NEAR(DominantFrequency(shifted, 8192, 48000), tone * pitch, tone * pitch * 0.01) << pitch;
    }
    // A block whose absolute sum is below 0.001 gives exact zeros while sound is queued.
    std::vector<float> quiet(512, 1e-7f);
    out = RunUnit(p, quiet, 1);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(WavrEffects, PitchShiftTransformMatchesADirectTransform) {
    CosineTable table;
    table.fill();
    const int n = 64;
    std::vector<float> data(2 * n);
    std::vector<float> noise = Noise(2 * n, 11);
    data = noise;
    WavrPitchShiftFft(data.data(), n, 6, -1, &table);
    for (int k = 0; k < n; k++) {
        double re = 0, im = 0;
        for (int t = 0; t < n; t++) {
            double a = -2 * M_PI * k * t / n;
            re += noise[2 * t] * std::cos(a) - noise[2 * t + 1] * std::sin(a);
            im += noise[2 * t] * std::sin(a) + noise[2 * t + 1] * std::cos(a);
        }
        // The table's mirrored quadrants read one entry early: twiddles are off by at most
        // 1/32768 of a turn.
        EXPECT_NEAR(data[2 * k], re, 1e-2) << k;
        EXPECT_NEAR(data[2 * k + 1], im, 1e-2) << k;
    }
    // Forward then inverse gives n times the input.
    WavrPitchShiftFft(data.data(), n, 6, 1, &table);
    for (int i = 0; i < 2 * n; i++) EXPECT_NEAR(data[i], n * noise[i], 2e-2);
}

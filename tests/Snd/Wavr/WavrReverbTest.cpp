// The environmental reverb unit and the reverb objects that drive it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrReverb.h"
#include "WavrEffectTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

// Slope of the energy envelope in dB per second between two times, by least squares over
// 20 ms windows.
double DecaySlope(const std::vector<float>& v, int channels, double rate, double from, double to) {
    // At 48000 Hz a window is 960 frames.
    const size_t window = (size_t)(0.02 * rate);
    std::vector<double> t, db;
    for (size_t start = (size_t)(from * rate); start + window <= (size_t)(to * rate); start += window) {
        double e = 0;
        // The samples are interleaved, so one window sums the energy of all channels together.
        for (size_t i = start * channels; i < (start + window) * channels; i++) e += (double)v[i] * v[i];
        t.push_back((start + window / 2) / rate);
        // The small addend keeps the logarithm finite for a silent window, which then counts as
        // -300 dB.
        db.push_back(10 * std::log10(e + 1e-30));
    }
    double mt = 0, md = 0;
    for (size_t i = 0; i < t.size(); i++) mt += t[i], md += db[i];
    mt /= t.size(), md /= t.size();
    double num = 0, den = 0;
    for (size_t i = 0; i < t.size(); i++) num += (t[i] - mt) * (db[i] - md), den += (t[i] - mt) * (t[i] - mt);
    // The least-squares slope is the covariance of time and level over the variance of time. It
    // needs at least two windows, otherwise den is 0.
    return num / den;
}

}  // namespace

TEST(WavrSfxReverb, StoredValuesAndTexts) {
    UnitSystem u;
    DSPI* r = u.unit(18);
    std::string text;
    struct Case {
        int index;
        float set;
        float stored;
        const char* text;
    };
    // Parameters 8, 1 and 13 are stored as whole numbers: 0.6 becomes 1, -0.5 becomes -1 and
    // -250.4 becomes -250, and their texts have no decimals. Parameters 4, 7 and 0 keep their
    // fraction and print six decimals.
    const Case cases[] = {
        {8, 0.6f, 1, "1"},         {1, -0.5f, -1, "-1"},          {13, -250.4f, -250, "-250"},
        {4, 2.5f, 2.5f, "2.500000"}, {7, 0.1f, 0.1f, "0.100000"}, {0, -2000, -2000, "-2000.000000"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(r->setParameter(c.index, c.set), 0);
        EXPECT_FLOAT_EQ(Param(r, c.index, &text), c.stored) << c.index;
        EXPECT_EQ(text, c.text) << c.index;
    }
    // An index outside the unit's parameters is refused with an error.
    EXPECT_EQ(SetDirect(r, 15, 0.0f), ERR_INVALID_PARAM);
}

TEST(WavrSfxReverb, DefaultsLeaveTheDryInput) {
    UnitSystem u;
    DSPI* r = u.unit(18);
    std::vector<float> noise = Noise(2 * 9600, 31);
    std::vector<float> out = RunUnitBlocks(r, noise, 2, 256);
    double err = 0;
    // Keeps the largest deviation of any sample, so a single bad sample cannot be hidden by an
    // average.
    for (size_t i = 0; i < out.size(); i++) err = std::fmax(err, std::fabs(out[i] - noise[i]));
    EXPECT_LT(err, 1e-3);
}

// A decay time of T seconds means a fall of 60 dB in T seconds, so the expected slope is -60 / T
// dB per second. With the 20 % tolerance, 0.5 s allows -120 ± 24 and 2 s allows -30 ± 6.
TEST(WavrSfxReverb, DecayTimeSetsTheSlopeOfTheTail) {
    struct Case {
        float decay;
    };
    const Case cases[] = {{1.0f}, {0.5f}, {2.0f}};
    for (const Case& c : cases) {
        UnitSystem u;
        DSPI* r = u.unit(18);
        ASSERT_EQ(r->setParameter(0, -10000.0f), 0);  // dry off
        ASSERT_EQ(r->setParameter(1, 0.0f), 0);       // room
        ASSERT_EQ(r->setParameter(8, 0.0f), 0);       // reverb
        ASSERT_EQ(r->setParameter(5, 1.0f), 0);       // no extra high-frequency decay
        ASSERT_EQ(r->setParameter(4, c.decay), 0);
        // Three seconds of stereo silence hold the burst below and leave room for the longest
        // measured tail.
        std::vector<float> in(2 * 48000 * 3, 0.0f);
        // A burst of 64 frames on both channels excites the reverb; since the rest of the input is
        // silent and the dry level is off, what is measured later is the tail alone.
        for (int i = 0; i < 64; i++) in[2 * i] = in[2 * i + 1] = 0.5f;
        std::vector<float> out = RunUnitBlocks(r, in, 2, 512);
        // -60 dB per decay time, measured on the late tail.
        double slope = DecaySlope(out, 2, 48000, 0.25, 0.25 + std::fmin(c.decay, 1.5));
        EXPECT_NEAR(slope, -60.0 / c.decay, 60.0 / c.decay * 0.2) << c.decay;
    }
}

// The last argument of the run helpers is a channel mask: 0x3 processes both channels and 0x0
// none. The order of the runs matters: fill the tail, show that it rings, run once fully masked,
// then feed silence again to show that nothing was left behind.
TEST(WavrSfxReverb, MaskingEveryChannelPassesTheInputAndClearsTheTail) {
    UnitSystem u;
    DSPI* r = u.unit(18);
    ASSERT_EQ(r->setParameter(1, 0.0f), 0);
    ASSERT_EQ(r->setParameter(8, 0.0f), 0);
    ASSERT_EQ(r->setParameter(6, 0.0f), 0);
    std::vector<float> noise = Noise(2 * 4096, 32);
    RunUnitBlocks(r, noise, 2, 256, 0x3);
    std::vector<float> silence(2 * 256, 0.0f);
    std::vector<float> ringing = RunUnit(r, silence, 2, 0x3);
    double e = 0;
    for (float v : ringing) e += v * v;
    EXPECT_GT(e, 1e-3) << "the tail rings on";
    std::vector<float> passed = RunUnit(r, noise, 2, 0x0);
    // The comparison is byte for byte: with every channel masked the input must come through
    // unchanged, not just closely.
    EXPECT_EQ(memcmp(passed.data(), noise.data(), noise.size() * 4), 0);
    std::vector<float> after = RunUnit(r, silence, 2, 0x3);
    for (float v : after) ASSERT_LT(std::fabs(v), 1e-9) << "the tail was cleared";
}

TEST(WavrReverbObject, PropertiesAreClampedAndInstancesChecked) {
    UnitSystem u;
    ReverbI& global = u.sys->globalReverb;
    // The instance field of the properties chooses which reverb instance a call works on. Both 4
    // and -1 are refused here, while 1 is accepted.
    ReverbProperties p = WavrReverbOff();
    p.instance = 4;
    EXPECT_EQ(global.setProperties(&p), ERR_REVERB_INSTANCE);
    p.instance = 1;
    // Each of these four values lies outside its range. The call still succeeds and stores the
    // nearest limit: 30 becomes 20, 0 becomes 1, -20000 becomes -10000 and 50000 becomes 20000.
    p.decayTime = 30;
    p.envSize = 0;
    p.room = -20000;
    p.hfReference = 50000;
    ASSERT_EQ(global.setProperties(&p), 0);
    // Reading also goes by the instance field, so it has to be set before the call.
    ReverbProperties back{};
    back.instance = 1;
    ASSERT_EQ(global.getProperties(&back), 0);
    EXPECT_EQ(back.decayTime, 20.0f);
    EXPECT_EQ(back.envSize, 1.0f);
    EXPECT_EQ(back.room, -10000);
    EXPECT_EQ(back.hfReference, 20000.0f);
    back.instance = -1;
    EXPECT_EQ(global.getProperties(&back), ERR_REVERB_INSTANCE);
    // Sends: only instance 0 has its array until a unit is made; channels are checked.
    ReverbChannelProperties cp{};
    EXPECT_EQ(global.getChanProperties(1, 0, &cp, nullptr), ERR_REVERB_INSTANCE);
    // Channels count from 0, so numChannels is the first index past the end.
    EXPECT_EQ(global.getChanProperties(0, u.sys->numChannels, &cp, nullptr), ERR_INVALID_PARAM);
    ASSERT_EQ(global.getChanProperties(0, 0, &cp, nullptr), 0);
    EXPECT_EQ(cp.occlusionRoomRatio, 1.5f);
    EXPECT_EQ(cp.airAbsorptionFactor, 1.0f);
    // Starts at a value the test does not expect, so a call that leaves it unwritten is noticed.
    float mix = -1;
    EXPECT_EQ(global.setMix(0, 2, 0.5f), 0);
    EXPECT_EQ(global.getMix(0, 2, &mix), 0);
    EXPECT_EQ(mix, 0.5f);
}

// Follows one instance through its life: creating the unit, driving it through setProperties and
// releasing it. The properties reach the unit as parameters, room as parameter 1 and decayTime as
// parameter 4.
TEST(WavrReverbObject, InstanceUnitFollowsTheProperties) {
    UnitSystem u;
    ReverbI& global = u.sys->globalReverb;
    ASSERT_EQ(global.createInstanceUnit(2), 0);
    DSPI* unit = global.unit(2);
    ASSERT_TRUE(unit);
    int type = 0;
    unit->getType(&type);
    EXPECT_EQ(type, 18);
    EXPECT_EQ(Param(unit, 0), -10000.0f) << "the unit gives no dry signal";
    ReverbProperties p = WavrReverbOff();
    p.instance = 2;
    p.environment = 3;
    p.room = -1000;
    p.decayTime = 2.5f;
    ASSERT_EQ(global.setProperties(&p), 0);
    EXPECT_EQ(Param(unit, 1), -1000.0f);
    EXPECT_EQ(Param(unit, 4), 2.5f);
    EXPECT_TRUE(unit->flags & DSP_FLAG_ACTIVE);
    ReverbChannelProperties cp{};
    EXPECT_EQ(global.getChanProperties(2, 0, &cp, nullptr), 0) << "the unit brought its send array";
    // After the release the instance has no unit, and asking for it gives null rather than an
    // error.
    ASSERT_EQ(global.releaseInstanceUnit(2), 0);
    EXPECT_EQ(global.unit(2), nullptr);
    EXPECT_EQ(global.releaseInstanceUnit(7), ERR_REVERB_INSTANCE);
}

TEST(WavrReverbObject, DistanceGainAndBlending) {
    ReverbI r;
    // No system is given: the distance calculation uses just the position and the two distances
    // set below.
    ASSERT_EQ(r.init(nullptr, true), 0);
    r.position = {0, 0, 0};
    r.minDistance = 10;
    r.maxDistance = 20;
    struct Case {
        float distance, gain, linear;
    };
    // Between the two distances the linear value falls evenly: at 15 it is (20 - 15) / (20 - 10) =
    // 0.5, while the gain is 10^-1.5, about 0.032. Both limits belong to the flat parts: 10 still
    // gives 1 and 20 already gives 0.
    const Case cases[] = {{15, std::pow(10.0f, -1.5f), 0.5f}, {5, 1, 1}, {10, 1, 1}, {25, 0, 0}, {20, 0, 0}};
    for (const Case& c : cases) {
        Vector3 listener{0, c.distance, 0};
        float g = -1, l = -1;
        ASSERT_EQ(r.calculateDistanceGain(&listener, &g, &l), 0);
        EXPECT_NEAR(g, c.gain, 1e-6) << c.distance;
        EXPECT_NEAR(l, c.linear, 1e-6) << c.distance;
    }
    r.release(false);
    // One reverb of room -1000 and weight 1, converted back with scale 1: the conversion adds
    // 0.5 and cuts towards zero.
    ReverbProperties p = WavrReverbOff();
    p.room = -1000;
    p.reflections = 1000;
    p.hfReference = 4000;
    // The sum must start at zero, as each accumulate call adds its weighted share to it.
    ReverbSum sum{};
    WavrReverbAccumulate(&sum, &p, 1.0f);
    ReverbProperties back;
    WavrReverbConvertBack(&sum, 1.0f, &back);
    // -1000 + 0.5 is -999.5, which is cut to -999; a positive 1000 + 0.5 is cut back to 1000.
    // Negative levels that are whole numbers thus come back one higher.
    EXPECT_EQ(back.room, -999);
    EXPECT_EQ(back.reflections, 1000);
    EXPECT_NEAR(back.hfReference, 4000.0f, 0.1f);
    EXPECT_EQ(back.roomHF, -9999) << "-10000 comes back through the same rounding";
    // Two reverbs of equal weight blend levels as powers: -2000 and 0 give -693.
    ReverbSum two{};
    ReverbProperties a = WavrReverbOff(), b = WavrReverbOff();
    a.room = -2000;
    b.room = 0;
    // The weights 0.5 and 0.5 add up to 1, so the conversion below needs no other scale.
    WavrReverbAccumulateRoom(&two, &a, 0.5f);
    WavrReverbAccumulateRoom(&two, &b, 0.5f);
    WavrReverbConvertBack(&two, 1.0f, &back);
    // A level x counts as exp(0.002 x): -2000 gives exp(-4) = 0.0183 and 0 gives 1. Their weighted
    // sum is 0.5092, its logarithm times 500 is about -337.5, and adding 0.5 and cutting towards
    // zero gives -336.
    EXPECT_EQ(back.room, (int)(std::log(0.5 * std::exp(-4.0) + 0.5) * 500 + 0.5));
}

// 3-D reverbs blended into the ambient reverb by the system update: at the listener each
// weighs 1, so the weights of two add up to 2, and two alike reverbs blend to their own levels.
TEST(WavrReverbObject, UpdateBlendsReverbsAtTheirWeightedMeanLevel) {
    UnitSystem u;
    SystemI* sys = u.sys;
    ReverbProperties ambient = WavrReverbOff();
    ambient.environment = 0;
    // The ambient reverb is set once, before the cases; each update then writes the blend over it,
    // which the test reads back from ambientReverb.
    ASSERT_EQ(sys->setAmbientProperties(&ambient), 0);
    struct Case {
        int roomA, reverbA, roomB, reverbB;
    };
    const Case cases[] = {{-1000, -500, -1000, -500}, {-2000, 0, 0, -1000}};
    for (const Case& c : cases) {
        ReverbI a, b;
        ReverbI* both[2] = {&a, &b};
        int rooms[2] = {c.roomA, c.roomB}, reverbs[2] = {c.reverbA, c.reverbB};
        for (int i = 0; i < 2; i++) {
            ASSERT_EQ(both[i]->init(sys, true), 0);
            ReverbProperties p = WavrReverbOff();
            p.environment = 0;
            p.room = rooms[i];
            p.reverb = reverbs[i];
            // The decay times are 1 and 2 in both cases, so their mean of 1.5 shows that both
            // reverbs took part even where the levels are alike.
            p.decayTime = 1.0f + i;
            ASSERT_EQ(both[i]->setProperties(&p), 0);
            // The distance to the listener is 0, below minDistance, which gives the full weight of
            // 1.
            both[i]->position = sys->listeners[0].position;
            both[i]->minDistance = 1;
            both[i]->maxDistance = 10;
            both[i]->mode3D = 2;
            both[i]->active = true;
            // The update finds the reverbs through this list, so each is linked into it by hand.
            both[i]->node.addBefore(&sys->reverbs3D);
        }
        ASSERT_EQ(System::update(sys), 0);
        ReverbProperties blended{};
        ASSERT_EQ(sys->ambientReverb.getProperties(&blended), 0);
        // The levels are averaged as powers and rounded as the conversion does it: -1000 with
        // -1000 gives -999, -2000 with 0 gives -336, and 0 with -1000 gives -282. Dividing by 2
        // stands for the sum of the two weights; without that division two alike reverbs would
        // come out louder than either.
        auto mean = [](int x, int y) {
            return (int)(std::log((std::exp(0.002 * x) + std::exp(0.002 * y)) / 2) * 500 + 0.5);
        };
        EXPECT_EQ(blended.room, mean(c.roomA, c.roomB)) << c.roomA << " " << c.roomB;
        EXPECT_EQ(blended.reverb, mean(c.reverbA, c.reverbB)) << c.reverbA << " " << c.reverbB;
        EXPECT_FLOAT_EQ(blended.decayTime, 1.5f);
        // The ambient reverb's unit runs at those levels.
        ASSERT_TRUE(sys->ambientReverb.unit(0));
        EXPECT_EQ(Param(sys->ambientReverb.unit(0), 1), (float)blended.room);
        EXPECT_EQ(Param(sys->ambientReverb.unit(0), 8), (float)blended.reverb);
        // Both reverbs are locals of this loop pass, so they have to be released before it ends
        // and before the next update walks the list.
        a.release(false);
        b.release(false);
    }
}

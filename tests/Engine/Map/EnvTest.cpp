// The environment: the section's reader with its conversions and refusals, the per-frame
// blend of regions with the base, fades by tag, the fog distances the device receives, the
// night look of a fireworks show, and the interned names.
#include <gtest/gtest.h>
#include <math.h>
#include <stddef.h>

#include <functional>

#include "Engine/Map/Env.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/MapTestUtil.h"
#include "Gr/GrDdi.h"
#include "Gr/GrDev.h"
#include "Gr/GrTestBackEnd.h"
#include "Support/TestLog.h"

namespace {

using MapFile::Bytes;
using MapFile::EnvWriter;

// A square of 24576 units centred on the origin; the positions the tests sample, up to 8000 on an
// axis, lie inside it.
const float kRect[4] = {-12288, -12288, 12288, 12288};

// Holds one environment per test. Load imports a written section and initialises it, Update runs a
// single frame and returns the blended settings, and TearDown gives everything back and checks
// that no interned name is left over.
class EnvTest : public MapTest::Fixture {
protected:
    EnvInstance* env = nullptr;
    HGrDevice dev = nullptr;  // closed once the test's context is gone
    // The order matters: the instance holds name references, so it goes before the count is
    // checked, and the device goes last. The fog scale is set without an instance, so a test that
    // changes it would affect the next one if it were not put back to 1. Tests that never call
    // Load arrive here with a null env.
    void TearDown() override {
        EnvDestroy(env);
        EnvSetFogScale(1.0f);
        EXPECT_EQ(0u, EnvStringCount()) << "every name reference is given back";
        Fixture::TearDown();
        if (dev) HandleClose(dev);
    }
    // The names are NUL-terminated strings in a row, ended by an empty one, so a literal such as
    // u"a.dds\0" supplies the closing empty name with its own terminator. The section bytes die
    // when this returns, so the instance must not point into them.
    EnvInstance* Import(const EnvWriter& w, const char16_t* names = u"") {
        Bytes b = w.Write();
        return EnvImport(b.data(), (u32)b.size(), (const wchar*)names);
    }
    // Returns void because ASSERT_NE can only be used in a void function; a test that needs a
    // second instance or expects a refusal calls Import or EnvImport itself.
    void Load(const EnvWriter& w, const char16_t* names = u"") {
        env = Import(w, names);
        ASSERT_NE(nullptr, env);
        EnvInit(env, kRect, nullptr, nullptr);
    }
    // Returns a copy of the blended settings, so a result kept by a test does not change with the
    // next update. Only the position in x and y matters to these tests.
    EnvSettings Update(float x, float y, float elapsed = 0.02f) {
        const EnvFrame frame = {elapsed, {x, y, -100}, {1, 0, 0}};
        EnvUpdate(env, nullptr, &frame);
        return env->current;
    }
};

// A second record of every table with values unlike the first.
EnvWriter TwoOfEach() {
    // Simple leaves all base indices at 0, so the records pushed here become index 1 and stay
    // unused until a region names them.
    EnvWriter w = EnvWriter::Simple();
    w.tables[0].push_back(EnvWriter::Cloud(255, 0, 5000, 0, 0, 0xFFFF));
    w.tables[1].push_back({192, 100, 128, 200, 100, 50});
    w.tables[2].push_back(EnvWriter::Fog(101, 102, 103, 3000, 19000, -100, 400));
    w.tables[3].push_back({110, 120, 130, 64, 140, 150, 160, 64});
    w.tables[4].push_back({0xFF, 0xFF});
    w.tables[5].push_back(EnvWriter::Sky(128, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 128, 0, 65535, 64, 0));
    w.tables[6].push_back(EnvWriter::Water(3, 1, 250, 4, 0, 0, 50, 60));
    w.tables[7].push_back({128, 0, 128, 200});
    return w;
}

// Names the same record in all eight tables. Index 0 is the record the base uses, so such a region
// overrides nothing until a test changes one of its entries. The radii are plain lengths here; the
// reader squares them.
EnvWriter::Region Circle(u16 index, i32 x, i32 y, u32 inner, u32 outer) {
    EnvWriter::Region r = {{index, index, index, index, index, index, index, index}, x, y, inner, outer};
    return r;
}

TEST_F(EnvTest, ImportConvertsTheBaseRecords) {
    EnvWriter w = EnvWriter::Simple();
    // Replaces Simple's wind record because its elevation byte of 16 would not reach the wrap: 64
    // steps of 2 pi / 256 are exactly pi/2, and 65 is the first value beyond it.
    w.tables[7][0] = {64, 65, 128, 100};
    Load(w);
    const EnvSettings& s = env->base.settings;
    EXPECT_EQ(0xFFFFFFFFu, s.flags) << "the base counts every part as present";
    EXPECT_FLOAT_EQ(0.5f, s.cloudOpacity);
    EXPECT_FLOAT_EQ(0.25f, s.cloudBand);
    EXPECT_FLOAT_EQ(2000.0f, s.cloudAltitude);
    // The scale byte maps to 1 plus 15/256 per step, so 16 gives 1.9375 and a byte of 0 still
    // leaves a scale of 1.
    EXPECT_FLOAT_EQ(1 + 16 * 15 / 256.0f, s.cloudTexScale);
    EXPECT_FLOAT_EQ(0.125f, s.cloudDrift);
    EXPECT_FLOAT_EQ(0.25f, s.bloom);
    EXPECT_EQ(10, s.tint[0]);
    EXPECT_EQ(30, s.tint[2]);
    EXPECT_EQ(3, s.fogColour[2]);
    EXPECT_FLOAT_EQ(1000.0f, s.fogStart);
    EXPECT_FLOAT_EQ(9000.0f, s.fogEnd);
    EXPECT_FLOAT_EQ(-500.0f, s.fogHeight1);
    EXPECT_FLOAT_EQ(0.5f, s.ambientIntensity);
    EXPECT_EQ(60, s.sun[2]);
    EXPECT_FLOAT_EQ(0.75f, s.sunIntensity);
    // The factor is 2 pi / 256, so a byte covers a full turn and 32 is pi/4.
    EXPECT_NEAR(32 * 0.024543693f, s.lightAngle, 1e-6f);
    EXPECT_FLOAT_EQ(0.0f, s.cloudScrollX) << "32768 / 32768 - 1";
    EXPECT_FLOAT_EQ(0.0f, s.hazeOffset) << "the 15-byte sky records have no haze offset";
    EXPECT_EQ(1u, s.waterKind);
    EXPECT_EQ(7u, s.reflectionFlags);
    EXPECT_FLOAT_EQ(100.0f, s.waterAltitude);
    EXPECT_EQ(20, s.pattern[3]);
    EXPECT_NEAR(64 * 0.024543693f, s.windAzimuth, 1e-6f);
    EXPECT_NEAR(65 * 0.024543693f - 6.2831855f, s.windElevation, 1e-5f) << "an elevation above pi/2 wraps";
    EXPECT_NEAR(-4.688, s.windElevation, 1e-3);
    EXPECT_FLOAT_EQ(0.5f, s.gust);
    // The speed byte counts in steps of 1000/256: 100 * 3.90625 = 390.625.
    EXPECT_FLOAT_EQ(390.625f, s.windSpeed);
    // Name index 0xFFFF means no name, so there is no string to fetch.
    EXPECT_EQ(nullptr, EnvStringGet(s.cloudTexture));
}

TEST_F(EnvTest, SkyRecordsOfSixteenBytesCarryTheHazeOffset) {
    EnvWriter w = EnvWriter::Simple();
    // The flag in the section's version word and the length of each sky record must agree, so both
    // this and the last argument of Sky below are set.
    w.sky16 = true;
    w.tables[5][0] = EnvWriter::Sky(0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 64, true);
    Load(w);
    EXPECT_FLOAT_EQ(0.25f, env->base.settings.hazeOffset);
    EXPECT_FLOAT_EQ(-1.0f, env->base.settings.cloudScrollX);
}

TEST_F(EnvTest, RegionsTagsAndPolygons) {
    EnvWriter w = TwoOfEach();
    w.regions.push_back(Circle(0, 100, 200, 10, 20));  // all first records: overrides nothing
    w.regions.push_back(Circle(1, -300, 400, 0, 5));
    // A circle without extent; the polygon below names this region, number 2, and supplies its
    // centre and outer radius instead.
    w.regions.push_back(Circle(1, 0, 0, 0, 0));
    // Each entry is tag, region and flags; flag 1 on tag 8 is what makes region 1 hidden.
    w.tags = {{7, 0xFFFF, 0}, {8, 1, 1}};
    w.polygons.push_back({2, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
    Load(w, u"sky.dds\0");
    ASSERT_EQ(3u, env->regions.size());
    EXPECT_EQ(0u, env->regions[0]->settings.flags);
    EXPECT_FLOAT_EQ(100.0f, env->regions[0]->settings.centre[0]);
    EXPECT_FLOAT_EQ(100.0f, env->regions[0]->settings.innerSq) << "radii are kept squared";
    EXPECT_FLOAT_EQ(400.0f, env->regions[0]->settings.outerSq);
    // The region names record 1 in all eight tables and eight bits are set, but bit 4 is clear and
    // bit 8 is used, so a flag's bit number is not simply its table's number.
    EXPECT_EQ(0x1EFu, env->regions[1]->settings.flags);
    EXPECT_EQ(3u, env->regions[1]->settings.waterKind);
    ASSERT_NE(nullptr, env->base.tag) << "tag 0xFFFF names the base";
    EXPECT_EQ(7u, env->base.tag->tag);
    ASSERT_NE(nullptr, env->regions[1]->tag);
    EXPECT_EQ(1u, env->regions[1]->tag->hidden);
    const EnvRegion* p = env->regions[2];
    ASSERT_EQ(4u, p->polygon.size());
    EXPECT_FLOAT_EQ(50.0f, p->settings.centre[0]) << "the polygon's centre is the mean of its points";
    // The outer radius reaches the farthest corner: 50 * 50 + 50 * 50 = 5000 from the centre (50,
    // 50).
    EXPECT_FLOAT_EQ(5000.0f, p->settings.outerSq);

    // Without chunk 12 every region stays a circle.
    EnvWriter plain = w;
    plain.withPolygons = false;
    EnvInstance* other = Import(plain);
    ASSERT_NE(nullptr, other);
    EXPECT_TRUE(other->regions[2]->polygon.empty());
    // TearDown only destroys env, so a second instance has to be freed by the test.
    EnvDestroy(other);
}

TEST_F(EnvTest, BadSectionsAreRefused) {
    struct Case {
        // A case either edits the writer before the section is laid out (change) or damages the
        // finished bytes (bytes). With both null it is the truncated polygon, which needs both
        // steps and is built in the loop.
        const char* what;
        std::function<void(EnvWriter*)> change;
        std::function<void(Bytes*)> bytes;
    };
    const Case cases[] = {
        {"signature", nullptr, [](Bytes* b) { (*b)[0] ^= 1; }},
        {"version", nullptr, [](Bytes* b) { (*b)[4] = 15; }},
        {"truncated table", nullptr, [](Bytes* b) { b->resize(30); }},
        {"no end tag", nullptr, [](Bytes* b) { b->back() = 254; }},
        {"cut before the end", nullptr, [](Bytes* b) { b->pop_back(); }},
        {"index past a table", [](EnvWriter* w) { w->base[3] = 1; }, nullptr},
        {"water kind 4", [](EnvWriter* w) { w->tables[6][0][0] = 4; }, nullptr},
        {"region index past a table", [](EnvWriter* w) { w->regions.push_back(Circle(2, 0, 0, 1, 2)); }, nullptr},
        {"tag naming a region past the count", [](EnvWriter* w) { w->tags.push_back({1, 0, 0}); }, nullptr},
        {"polygon naming a region past the count", [](EnvWriter* w) { w->polygons.push_back({0, {{0, 0}}}); },
         nullptr},
        {"string index past the name list", [](EnvWriter* w) { w->tables[0][0] = EnvWriter::Cloud(1, 1, 1, 1, 1, 3); },
         nullptr},
        {"truncated polygon", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh section of the kind other tests load successfully, so a
        // refusal comes from the one change made.
        EnvWriter w = EnvWriter::Simple();
        if (c.change) c.change(&w);
        Bytes b = w.Write();
        if (c.bytes) c.bytes(&b);
        if (!c.change && !c.bytes) {
            w.regions.push_back(Circle(0, 0, 0, 1, 2));
            w.polygons.push_back({0, {{0, 0}, {1, 0}, {1, 1}}});
            b = w.Write();
            // The polygon chunk is last, followed by the one-byte end tag. Cutting 6 bytes takes
            // that tag and 5 of the final point's 8 bytes, which leaves a point half read.
            b.resize(b.size() - 6);  // inside the polygon's points
        }
        // The list holds one name, so the case with string index 3 points past its end.
        EXPECT_EQ(nullptr, EnvImport(b.data(), (u32)b.size(), (const wchar*)u"a.dds\0")) << c.what;
    }
    EXPECT_EQ(nullptr, EnvImport(nullptr, 0, nullptr));
}

TEST_F(EnvTest, RegionWeights) {
    EnvRegion r;
    EnvSettingsDefault(&r.settings);
    r.settings.centre[0] = 1000;
    r.settings.innerSq = 100 * 100;
    r.settings.outerSq = 200 * 200;
    struct Case {
        float x;
        float weight;  // negative: outside
    };
    // The ramp is linear in squared distance: at 25000 it gives (40000 - 25000) / (40000 - 10000)
    // = 0.5. The rim itself counts as inside with weight 0, and only beyond it does the result
    // turn negative.
    const Case circle[] = {{1000, 1}, {1100, 1}, {1000 + sqrtf(25000), 0.5f}, {1200, 0}, {1201, -1}};
    for (const Case& c : circle) {
        float w = EnvRegionWeight({c.x, 0}, &r);
        if (c.weight < 0)
            EXPECT_LT(w, 0) << c.x;
        else
            EXPECT_NEAR(c.weight, w, 1e-4f) << c.x;
    }
    // A polygon fades in over the inner word (a squared width) from its edges.
    r.polygon = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    r.settings.innerSq = 400;
    EXPECT_NEAR(1.0f, EnvRegionWeight({50, 50}, &r), 1e-6f);
    // The point lies 10 units from the nearest edge, so its weight is 10 * 10 / 400 = 0.25; the
    // centre, at 50 units, is capped at 1.
    EXPECT_NEAR(100.0f / 400, EnvRegionWeight({10, 50}, &r), 1e-6f);
    EXPECT_LT(EnvRegionWeight({-1, 50}, &r), 0);
    // A width of 0 means no ramp: a point just inside an edge already has full weight.
    r.settings.innerSq = 0;
    EXPECT_NEAR(1.0f, EnvRegionWeight({1, 50}, &r), 1e-6f);
}

TEST_F(EnvTest, BlendingRegionsWithTheBase) {
    EnvWriter w = TwoOfEach();
    w.regions.push_back(Circle(1, 0, 0, 1000, 2000));
    EnvWriter::Region second = Circle(1, 0, 0, 1000, 2000);
    // Index 0 clears the region's claim on the fog, so in its share of the blend the base's end
    // distance of 9000 stands in.
    second.d[2] = 0;  // not the fog
    w.tables[1].push_back({0, 0, 0, 0, 0, 0});
    second.d[1] = 2;
    w.regions.push_back(second);
    Load(w);
    // Copied before any update so that the comparisons have a fixed reference.
    const EnvSettings base = env->base.settings;
    // Outside every region: the base.
    EnvSettings s = Update(8000, 8000);
    EXPECT_FLOAT_EQ(base.fogEnd, s.fogEnd);
    EXPECT_FLOAT_EQ(base.bloom, s.bloom);
    EXPECT_EQ(base.waterKind, s.waterKind);
    // Both at full weight: their mean, the base contributes nothing; the second region takes
    // the base's fog for its share.
    s = Update(0, 0);
    EXPECT_FLOAT_EQ((19000.0f + 9000.0f) / 2, s.fogEnd);
    EXPECT_FLOAT_EQ((192 / 256.0f + 0) / 2, s.bloom);
    EXPECT_EQ((200 + 0 + 1) / 2, s.tint[0]) << "colour bytes are rounded";
    EXPECT_EQ(3u, s.waterKind);
    EXPECT_FLOAT_EQ(250.0f, s.waterAltitude);
    // Half way through the ramp (linear in squared distance): one region at 0.5 each.
    float d = sqrtf((1000.0f * 1000 + 2000.0f * 2000) / 2);
    s = Update(d, 0);
    EXPECT_NEAR(19000 * 0.5f + 9000 * 0.5f * 0.5f + 9000 * 0.5f * 0.5f, s.fogEnd, 0.5f)
        << "W = 1: the base gets no share";
}

TEST_F(EnvTest, DominantRegionsDecideTheUnblendedParts) {
    EnvWriter w = TwoOfEach();
    // Only the water, weight 0 at its rim.
    EnvWriter::Region water = {{0, 0, 0, 0, 0, 0, 1, 0}, 0, 0, 0, 2000};
    w.regions.push_back(water);
    Load(w);
    // Exactly on the rim the squared distance equals the outer one, which gives weight 0 rather
    // than the negative value that means outside.
    EnvSettings s = Update(2000, 0);
    EXPECT_EQ(3u, s.waterKind) << "weight 0 still beats the base";
    EXPECT_FLOAT_EQ(250.0f, s.waterAltitude);
    EXPECT_FLOAT_EQ(9000.0f, s.fogEnd);
    // A small weight decides the water alone while no other water region weighs more.
    s = Update(1990, 0);
    EXPECT_EQ(3u, s.waterKind);
    // The weight is 1 - 3960100 / 4000000, about 0.01, so the amplitude moves only from 2 to about
    // 2.02 while kind and altitude are taken whole.
    EXPECT_NEAR(2.0f + (4.0f - 2.0f) * (1 - 1990.0f * 1990 / 4e6f), s.waveAmplitude, 1e-3f)
        << "the blended parts still follow the weight";
}

TEST_F(EnvTest, HiddenRegionsDoNotBlendButServeFades) {
    EnvWriter w = TwoOfEach();
    w.tables[2].push_back(EnvWriter::Fog(0, 0, 0, 1000, 12000, 0, 0));
    w.regions.push_back(Circle(1, 0, 0, 1000, 2000));
    w.regions.push_back(Circle(0, 5000, 5000, 1000, 2000));
    // The two regions are about 7071 units apart with an outer radius of 2000, so each sampled
    // centre sees just one of them.
    w.regions[1].d[2] = 2;  // its own fog only
    // Tag 1 names the hidden region 0, tag 2 the visible region 1 and tag 3 the base.
    w.tags = {{1, 0, 1}, {2, 1, 0}, {3, 0xFFFF, 0}};
    Load(w);
    EXPECT_FLOAT_EQ(9000.0f, Update(0, 0).fogEnd) << "a hidden region never contributes";
    EXPECT_FLOAT_EQ(12000.0f, Update(5000, 5000).fogEnd);
    // The target tag comes first and the source second: region 1 takes the look of the hidden
    // region 0.
    EnvFade(env, 2, 1, 5);
    EXPECT_FLOAT_EQ(19000.0f, env->regions[1]->settings.fogEnd) << "its look still serves a fade";
    EXPECT_FLOAT_EQ(5000.0f, env->regions[1]->settings.centre[0]) << "not the position";
    EXPECT_EQ(0x4u, env->regions[1]->settings.flags) << "nor the flags";
    EXPECT_FLOAT_EQ(19000.0f, Update(5000, 5000).fogEnd) << "at once, at the next update";
    // An unknown target changes the base.
    EnvFade(env, 99, 1, 0);
    EXPECT_FLOAT_EQ(19000.0f, env->base.settings.fogEnd);
    EXPECT_EQ(-2, env->sky.state) << "the sky rebuilds";
}

TEST_F(EnvTest, FadesFromUnknownOrBaseSourcesAreLoggedAndIgnored) {
    EnvWriter w = TwoOfEach();
    w.regions.push_back(Circle(1, 0, 0, 1000, 2000));
    w.tags = {{1, 0, 0}, {3, 0xFFFF, 0}};
    Load(w);
    // Must exist before the first fade, as it captures what is logged from here on.
    TestLogCapture log;
    EnvFade(env, 1, 42, 1);
    EXPECT_TRUE(log.Has(2, "EnvFade() could not find tagged environment 42"));
    // Tag 3 exists but names the base, which does not serve as a source; both sides keep their
    // values.
    EnvFade(env, 1, 3, 1);  // a source on the base, from a server message
    EXPECT_FLOAT_EQ(19000.0f, env->regions[0]->settings.fogEnd);
    EXPECT_FLOAT_EQ(9000.0f, env->base.settings.fogEnd);
    EnvFade(env, 1, 1, 1);  // the same record: nothing copied
    EXPECT_FLOAT_EQ(19000.0f, env->regions[0]->settings.fogEnd);
}

TEST_F(EnvTest, TheFogScaleMultipliesOnlyTheEndDistance) {
    GrTestBackEnd be{GR_BACKEND_DX9};
    // Stored in the fixture rather than a local so that TearDown can close it after the context.
    dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    // The test hands the environment no device, so the fog reaches the back end through the
    // default one, which must be set before the update.
    GrDeviceSetDefault(dev);
    Load(EnvWriter::Simple());
    EnvSetFogScale(1.55f);
    Update(0, 0);
    // The calls are queued until the flush, so the back end's records can only be read after it.
    GrDeviceFlush(dev);
    std::vector<GrTestRecord> haze = be.Ops(DDI_OP_SET_HAZE);
    ASSERT_FALSE(haze.empty());
    const DdiSetHaze* h = haze.back().as<DdiSetHaze>();
    EXPECT_FLOAT_EQ(1000.0f, h->start);
    EXPECT_FLOAT_EQ(9000.0f * 1.55f, h->end);
    // The fog colour is stored blue first, so bytes 1, 2, 3 become red 3, green 2, blue 1 under an
    // opaque alpha.
    EXPECT_EQ(0xFF030201u, h->colour);
    // The added half is in units of the scale: 1.55 + 0.5 = 2.05, or 18450 units for an end
    // distance of 9000.
    EXPECT_FLOAT_EQ(9000.0f * 2.05f, EnvGetViewDistance(env)) << "the view reaches half a scale further";
    // Nothing changed: no further fog call.
    be.Clear();
    Update(0, 0);
    GrDeviceFlush(dev);
    EXPECT_TRUE(be.Ops(DDI_OP_SET_HAZE).empty());
    // Scales below 0.1 are raised to 0.1.
    EnvSetFogScale(0.01f);
    EXPECT_FLOAT_EQ(0.1f, EnvGetFogScale());
}

TEST_F(EnvTest, FireworksNightLookAndRestore) {
    EnvWriter w = EnvWriter::Simple();
    // The second sky layer takes name 1, night.dds, so the test can see the show remove a real
    // name and stopping it bring that name back.
    w.tables[5][0] = EnvWriter::Sky(0, 0, 1, 1, 0xFFFF, 0, 0, 0, 10, 0);
    Load(w, u"day.dds\0night.dds\0");
    EXPECT_NE(0u, env->base.settings.skyLayer[1]);
    const wchar* textures[4] = {u"a", u"b", u"c", u"d"};
    EnvStartFireworks(env, textures, u"", u"show.mp3", 0);
    ASSERT_NE(nullptr, env->fireworks);
    EXPECT_FLOAT_EQ(0.2f, env->base.settings.ambientIntensity);
    EXPECT_EQ(0, env->base.settings.fogColour[2]);
    // Name 0 stands for no texture.
    EXPECT_EQ(0u, env->base.settings.skyLayer[1]);
    EXPECT_FLOAT_EQ(0.6f, env->base.settings.bloom);
    FwShow* show = env->fireworks;
    EnvStartFireworks(env, textures, u"", u"show.mp3", 0);
    EXPECT_EQ(show, env->fireworks) << "a running show is kept";
    // Two starts give a single sound call, since the second found a show running.
    ASSERT_EQ(1u, sound.calls.size());
    EXPECT_EQ(u"show.mp3", sound.calls[0].name);
    EXPECT_EQ(1u, sound.calls[0].value);
    EnvStopFireworks(env);
    EXPECT_EQ(nullptr, env->fireworks);
    EXPECT_FLOAT_EQ(0.5f, env->base.settings.ambientIntensity);
    EXPECT_STREQ((const char*)u"night.dds", (const char*)EnvStringGet(env->base.settings.skyLayer[1]));
}

// Runs without the fixture, so every reference taken here is released by hand. Equal names share
// one handle and each intern adds a reference: the string survives the first release and is gone
// after the second, and one more release asserts.
TEST(EnvNames, InternedCaseInsensitivelyWithTheFirstSpelling) {
    EnvName a = EnvStringIntern(u"Sky.DDS");
    EnvName b = EnvStringIntern(u"sky.dds");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::u16string(u"Sky.DDS"), std::u16string((const char16_t*)EnvStringGet(b)));
    EXPECT_EQ(0u, EnvStringIntern(u""));
    EnvStringRelease(a);
    EXPECT_NE(nullptr, EnvStringGet(b));
    EnvStringRelease(b);
    EXPECT_EQ(nullptr, EnvStringGet(b));
    EXPECT_ED_ASSERT_IN(EnvStringRelease(b), "EnvApi");
}

// Offsets are checked at points spread over the record, so a field inserted, removed or resized
// shifts a later one and shows roughly where the layout changed.
TEST(EnvSettingsLayout, TheRecordIs224BytesInStoredOrder) {
    EXPECT_EQ(224u, sizeof(EnvSettings));
    EXPECT_EQ(16u, offsetof(EnvSettings, flags));
    EXPECT_EQ(44u, offsetof(EnvSettings, bloom));
    EXPECT_EQ(60u, offsetof(EnvSettings, fogColour));
    EXPECT_EQ(80u, offsetof(EnvSettings, ambient));
    EXPECT_EQ(104u, offsetof(EnvSettings, upperDomeScale));
    EXPECT_EQ(144u, offsetof(EnvSettings, waterKind));
    EXPECT_EQ(208u, offsetof(EnvSettings, windAzimuth));
    EnvSettings d;
    EnvSettingsDefault(&d);
    EXPECT_EQ(0xFFFFFFFFu, d.flags);
    EXPECT_FLOAT_EQ(15000.0f, d.fogEnd);
    EXPECT_EQ(96, d.fogColour[2]);
    // This is pi/4, the same angle a stored light byte of 32 gives.
    EXPECT_FLOAT_EQ(0.7853982f, d.lightAngle);
    EXPECT_EQ(192, d.absorption[3]);
}

TEST(EnvWeights, TheHeaviestTwoRenormalised) {
    std::vector<EnvWeight> list;
    EnvWeightAdd(&list, 2, 0.2f);
    EnvWeightAdd(&list, 0, 0.5f);
    EnvWeightAdd(&list, 1, 0.3f);
    EnvWeightKeepTwo(&list);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(0, list[0].region);
    EXPECT_FLOAT_EQ(0.625f, list[0].weight);
    EXPECT_FLOAT_EQ(0.375f, list[1].weight);
    list.clear();
    // The region index is signed and -1 is a valid key, merged like any other.
    EnvWeightAdd(&list, -1, 0.25f);
    EnvWeightAdd(&list, -1, 0.25f);
    EXPECT_EQ(1u, list.size()) << "weights of one index add up";
}

}  // namespace

// The environment's parts on their own: the water's level choice, reflection target sizes and
// fresnel ramp; the fireworks' launches, rocket cap and particle alpha; post-processing's
// smoothing, blend steps, idle frames and pass thresholds; the cloud alpha texture limit.
#include <gtest/gtest.h>
#include <math.h>

#include "Engine/Map/Env.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/PostProc.h"
#include "Engine/Map/TrnTerrain.h"
#include "Support/TestLog.h"

namespace {

// Each pair of rows isolates one input: rows one and two differ only in shine, which separates
// level 4 from level 3, and rows one and three differ only in fresnel, which separates 4 from 2.
// The all-zero record still wants level 1, so 0 is not expected from any of these records.
TEST(MapWaterLevels, WantedLevelFromTheWaterRecord) {
    struct Case {
        float fresnel, shine, ripple;
        u32 level;
    };
    const Case cases[] = {{0.5f, 1, 1, 4}, {0.5f, 0, 1, 3}, {0, 1, 1, 2}, {0, 0, 0, 1}, {-1, 1, 0, 1}};
    for (const Case& c : cases) {
        MapWaterRecord r = {};
        r.fresnel = c.fresnel;
        r.shine = c.shine;
        r.rippleScale = c.ripple;
        EXPECT_EQ(c.level, MapWaterWantedLevel(&r)) << c.fresnel << " " << c.shine << " " << c.ripple;
    }
}

// The result is a bit mask in which bit n stands for level n: 0x7 allows levels 0 to 2 and 0x1F
// allows levels 0 to 4.
TEST(MapWaterLevels, TheDeviceProfileLimitsTheLevels) {
    EXPECT_EQ(0x1u, MapWaterAllowedLevels(0)) << "no capabilities: the plain texture only";
    EXPECT_EQ(0x7u, MapWaterAllowedLevels(0x80000)) << "fixed function: up to level 2";
    EXPECT_EQ(0x7u, MapWaterAllowedLevels(0x80000 | 0x8000)) << "both shader bits are needed";
    EXPECT_EQ(0x1Fu, MapWaterAllowedLevels(0x80000 | 0x8000 | 0x800000)) << "full";
    // The two shader bits count for nothing without 0x80000, so the mask falls back to level 0
    // alone rather than to the fixed-function set.
    EXPECT_EQ(0x1u, MapWaterAllowedLevels(0x8000 | 0x800000));
}

TEST(MapWaterLevels, ReflectionTargetSizes) {
    struct Case {
        u32 w, h, high, x, y;
    };
    // Where a screen size appears with both settings, the low one halves each side: 1600x1200
    // gives 1024x512, then 512x256. The sides are not independent at the bottom end: a screen side
    // of 1 makes both results 0, even beside 600 or 640, while 2x2 at the low setting still gives
    // 1x1.
    const Case cases[] = {
        {1600, 1200, 1, 1024, 512}, {1600, 1200, 0, 512, 256}, {1024, 64, 1, 512, 64}, {800, 600, 1, 512, 512},
        {800, 600, 0, 256, 256},    {1, 600, 1, 0, 0},         {640, 1, 0, 0, 0},      {2, 2, 0, 1, 1},
    };
    for (const Case& c : cases) {
        u32 size[2];
        MapWaterTargetSize(c.w, c.h, c.high, size);
        EXPECT_EQ(c.x, size[0]) << c.w << "x" << c.h << " high " << c.high;
        EXPECT_EQ(c.y, size[1]) << c.w << "x" << c.h << " high " << c.high;
    }
}

TEST(MapWaterLevels, FresnelRamp) {
    for (u32 i : {0u, 1u, 17u, 128u, 255u}) {
        // The texel is rounded down, not to nearest. For i = 128 the divisor is 1.5^8, about
        // 25.63, so 255 / 25.63 = 9.95 and the texel is 9.
        double expected = floor(255.0 / pow(1 + i / 256.0, 8));
        EXPECT_EQ((u32)expected, MapWaterFresnelTexel(i, 256)) << i;
    }
    EXPECT_EQ(255, MapWaterFresnelTexel(0, 256));
    EXPECT_EQ(1, MapWaterFresnelTexel(255, 256)) << "255 / (511/256)^8 is just above 1";
}

TEST(MapWaterSection, ResolutionAndFrameNames) {
    const u8 high[5] = {1, 0, 0, 0, 1}, low[5] = {1, 0, 0, 0, 0}, other[5] = {2, 0, 0, 0, 1};
    struct Case {
        const u8* data;
        u32 bytes, high;
    };
    // An absent section and an unusable one differ: null data means high resolution, whereas a
    // first byte other than 1 or a length of 4 gives low. Only in a 5-byte section starting with 1
    // does the last byte decide.
    const Case cases[] = {{nullptr, 0, 1}, {high, 5, 1}, {low, 5, 0}, {other, 5, 0}, {high, 4, 0}};
    for (const Case& c : cases) {
        MapWater* w = MapWaterImport(c.data, c.bytes, nullptr);
        ASSERT_NE(nullptr, w);
        EXPECT_EQ(c.high, w->highResolution) << c.bytes;
        MapWaterDestroy(w);
    }
    std::u16string names;
    // Every name carries its own terminator, and c_str() adds one more after the last, so the list
    // ends in an empty name. The second character runs on from 'A', which keeps all 32 names
    // distinct and lets frames[1] prove the order.
    for (int i = 0; i < 32; i++) names += std::u16string{u'f', (char16_t)(u'A' + i), u'\0'};
    MapWater* w = MapWaterImport(high, 5, (const wchar*)names.c_str());
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(32u, w->frameCount);
    EXPECT_EQ(u"fB", w->frames[1]);
    MapWaterDestroy(w);
    TestLogCapture log;
    EXPECT_EQ(nullptr, MapWaterImport(high, 5, (const wchar*)u"one\0two\0")) << "a downloaded list of 2 frames";
}

TEST(MapWaterSurface, InvisibleWaterNeedsNoReflection) {
    MapWater* w = MapWaterCreate();
    MapWaterRecord r = {};
    r.radius = 33941;
    r.amplitude = 1;
    const Vec3 camera = {0, 0, -100}, sun = {0, 0, 1};
    const u8 sunColour[3] = {255, 255, 255};
    // Starts at 1 so that the 0 expected below must have been written by the update.
    u32 needed = 1;
    MapWaterUpdate(w, &camera, 0.1f, &sun, sunColour, &r, &needed);
    EXPECT_EQ(0u, needed) << "both alphas 0";
    EXPECT_EQ(0u, w->visible);
    r.absorption[3] = 10;
    r.pattern[3] = 255;
    MapWaterUpdate(w, &camera, 0.1f, &sun, sunColour, &r, &needed);
    EXPECT_EQ(0u, needed) << "an opaque pattern is drawn without a reflection";
    EXPECT_EQ(1u, w->visible);
    // Between the two extremes, a partly transparent pattern lets the surface beneath show, and
    // only then is the reflection asked for.
    r.pattern[3] = 96;
    MapWaterUpdate(w, &camera, 0.1f, &sun, sunColour, &r, &needed);
    EXPECT_EQ(1u, needed);
    // The surface moves about minus the altitude by at most 2 x (0.75 + 0.5 + 0.25) x amplitude.
    r.altitude = 500;
    r.amplitude = 2;
    // Fifty steps of 0.37 sample the wave at many phases. With amplitude 2 the bound is 2 x 1.5 x
    // 2 = 6, and the extra 1e-3 allows for float rounding.
    for (int i = 0; i < 50; i++) {
        MapWaterUpdate(w, &camera, 0.37f, &sun, sunColour, &r, &needed);
        EXPECT_LE(fabsf(MapWaterGetHeight(w) + 500), 6.0f + 1e-3f);
    }
    MapWaterDestroy(w);
}

// ---- fireworks ----
class FireworksTest : public MapTest::Fixture {};

TEST_F(FireworksTest, TheFirstUpdateLaunchesOneRocketOfEachRow) {
    FwShow* show = FwShowCreate(nullptr, nullptr, 0);
    // The live count takes no show argument, so it is shared between shows; the test compares
    // against this starting value instead of assuming 0.
    u32 before = FwLiveRockets();
    const Vec3 camera = {0, 0, 0}, view = {1, 0, 0};
    FwShowUpdate(show, &camera, 0.01f, &view);
    EXPECT_EQ(2u, show->rockets.size()) << "the flash finishes on its first update";
    EXPECT_EQ(before + 2, FwLiveRockets());
    ASSERT_EQ(1u, show->lists[0].size());
    EXPECT_FLOAT_EQ(5000.0f, show->lists[0][0].endSize);
    EXPECT_EQ(1u, show->lists[0][0].flash) << "the first flash lights the light";
    for (const FwRocket& r : show->rockets) {
        // The horizontal part alone has length 14036; the elevation does not shorten it. The
        // height is checked separately below and lies between about -2738 and -13349.
        EXPECT_NEAR(14036.0f, sqrtf(r.launch.x * r.launch.x + r.launch.y * r.launch.y), 0.5f);
        EXPECT_LE(r.launch.z, -14036 * sinf(0.19634954f) + 0.5f) << "elevations from pi/16 (up is -z)";
        EXPECT_GE(r.launch.z, -14036 * sinf(1.2566371f) - 0.5f) << "to 2 pi / 5";
        EXPECT_EQ(0.0f, r.ground.z);
        EXPECT_LE(r.launch.y, 0) << "headings from -pi to 0";
    }
    FwShowDestroy(show);
    EXPECT_EQ(before, FwLiveRockets());
}

TEST_F(FireworksTest, NoMoreThan19RocketsLive) {
    FwShow* show = FwShowCreate(nullptr, nullptr, 1);
    const Vec3 camera = {0, 0, 0}, view = {0, 1, 0};
    u32 most = 0;
    // Forty frames of 0.01 last 0.4 seconds, less than a rocket's flight, so no burst frees a
    // place while the cap is being tested. At two launches a frame, 18 are live after nine frames
    // and the tenth has room for only one, so the cap has to hold within a single update.
    for (int i = 0; i < 40; i++) {
        // The rocket rows fire every frame (the flash row's rockets finish at once).
        show->countdown[0] = 100;
        show->countdown[1] = show->countdown[2] = 0;
        FwShowUpdate(show, &camera, 0.01f, &view);
        most = std::max(most, FwLiveRockets());
    }
    EXPECT_EQ(19u, most);
    EXPECT_EQ(19u, show->rockets.size());
    // Rockets burst after their second of flight and leave the count.
    for (int i = 0; i < 120; i++) FwShowUpdate(show, &camera, 0.02f, &view);
    EXPECT_LT(FwLiveRockets(), 19u);
    EXPECT_FALSE(show->lists[1].empty() && show->lists[0].empty()) << "bursts left particles";
    FwShowDestroy(show);
    // An absolute count, unlike the comparison in the test above: it holds only if no other show
    // is still alive.
    EXPECT_EQ(0u, FwLiveRockets());
}

TEST(FireworksAlpha, FadeInHoldAndFadeOut) {
    EXPECT_FLOAT_EQ(0.5f, FwAlphaFactor(0.05f, 0.1f, 0.3f));
    EXPECT_FLOAT_EQ(1.0f, FwAlphaFactor(0.3f, 0.1f, 0.3f));
    // The second argument is where the fade-in ends and the third is how long the hold lasts. Here
    // the hold ends at 0.1 + 0.3 = 0.4, the fade-out covers the remaining 0.6, and 0.7 is halfway
    // through it.
    EXPECT_NEAR(0.5f, FwAlphaFactor(0.7f, 0.1f, 0.3f), 1e-6f);
    EXPECT_FLOAT_EQ(1.0f, FwAlphaFactor(0.5f, 0.0f, 0.6f)) << "no fade-in";
    // A hold reaching the end of the life: full alpha to the end, no division by zero.
    for (float f : {0.2f, 0.99f, 1.0f}) {
        float a = FwAlphaFactor(f, 0.4f, 0.6f);
        EXPECT_TRUE(std::isfinite(a)) << f;
        EXPECT_FLOAT_EQ(f < 0.4f ? f / 0.4f : 1.0f, a) << f;
    }
}

// ---- post-processing ----
class PostProcTest : public testing::Test {
protected:
    // Post-processing state is global, so each test starts from a reset. The weight must be ended
    // before the update, or that update would not take the idle path that writes the defaults.
    void SetUp() override {
        PostProcReset();
        PostProcEnd(0);
        PostProcUpdate(0.02f);  // idle: every output at its default
    }
    void TearDown() override { PostProcReset(); }
    PostProcOutputs Out() {
        PostProcOutputs o;
        PostProcGetOutputs(&o);
        return o;
    }
};

// The closed form of a critically damped spring over t with rate w.
void Exact(double c, double g, double v, double w, double t, double* cOut, double* vOut) {
    // The start values arrive by copy, so a caller may pass the same variables as inputs and as
    // outputs, as the test below does to carry the state from step to step.
    double change = c - g, e = exp(-w * t), b = v + w * change;
    *cOut = g + (change + b * t) * e;
    *vOut = (v - w * b * t) * e;
}

TEST_F(PostProcTest, SmoothDampFollowsTheCriticallyDampedSpring) {
    struct Case {
        float time, current, target, velocity, dt;
    };
    const Case cases[] = {{1.0f, 0, 1, 0, 0.02f}, {0.3f, 5, -2, 3, 0.01f}, {2.0f, -1, 4, -6, 0.05f}};
    for (const Case& c : cases) {
        SmoothDamp s;
        s.time = c.time;
        s.current = c.current;
        s.target = c.target;
        s.velocity = c.velocity;
        double ec = c.current, ev = c.velocity;
        for (int i = 0; i < 20; i++) {
            SmoothDampStep(&s, c.dt);
            // The matching rate is 2 / time. The tolerances are loose because the step uses a
            // rational factor in place of the exponential: for the single step below it is 0.375,
            // where exp(-1) is about 0.368.
            Exact(ec, c.target, ev, 2.0 / c.time, c.dt, &ec, &ev);
        }
        EXPECT_NEAR(ec, s.current, 1e-3 * (1 + fabs(ec))) << c.time;
        EXPECT_NEAR(ev, s.velocity, 1e-2 * (1 + fabs(ev))) << c.time;
    }
    // One step by the rule's own numbers: T = 1, dt = 0.5 gives x = 1 and k = 1 / (8/3).
    SmoothDamp s;
    s.target = 1;
    SmoothDampStep(&s, 0.5f);
    // Worked out, the position is 1 - 2 x 0.375 = 0.25 and the velocity on the next line is 2 x
    // 0.375 = 0.75.
    EXPECT_NEAR(1 + (-1 + (0 + 2 * -1) * 0.5f) * 0.375f, s.current, 1e-6f);
    EXPECT_NEAR((0 - 2 * ((0 + 2 * -1) * 0.5f)) * 0.375f, s.velocity, 1e-6f);
}

TEST_F(PostProcTest, ActiveFramesTakeTwoBlendSteps) {
    PostProcBegin(1.0f);
    PostProcUpdate(0.1f);
    SmoothDamp two;
    two.target = 1;
    // Both steps take the full 0.1, not half each, so the weight advances by 0.2 during an update
    // of 0.1.
    SmoothDampStep(&two, 0.1f);
    SmoothDampStep(&two, 0.1f);
    EXPECT_NEAR(two.current, Out().blend, 1e-6f);
    // Ending at once drops the weight; the next update is idle and every output is a default.
    const u8 red[4] = {0, 0, 255, 255};
    PostProcSetTint(red, 0.8f, 0.5f);
    PostProcSetLevel(3);
    PostProcUpdate(0.1f);
    EXPECT_GT(Out().level, 0);
    PostProcEnd(0);
    EXPECT_EQ(0.0f, Out().blend == 0 ? 0.0f : Out().blend) << "not before the update";
    PostProcUpdate(0.1f);
    PostProcOutputs o = Out();
    EXPECT_EQ(0.0f, o.blend);
    EXPECT_EQ(0.0f, o.level);
    EXPECT_EQ(0.0f, o.tintFactors[0]);
    EXPECT_EQ(1.0f, o.tintFactors[1]);
    EXPECT_EQ(1.0f, o.tint[0]);
    EXPECT_EQ(0u, o.passes);
}

TEST_F(PostProcTest, FirstRequestSnapsLaterOnesGlide) {
    PostProcBegin(0.5f);
    PostProcSetFactors(0.5f, 0.75f);
    PostProcUpdate(0.01f);
    // Outputs are scaled by the blend weight, which is itself still rising. Reading it after the
    // same update lets the checks separate the factor's own movement from the weight's.
    float b = Out().blend;
    EXPECT_NEAR(0.5f * b, Out().factors[0], 1e-6f) << "current snapped to the first request";
    PostProcSetFactors(1.0f, 0.75f);
    PostProcUpdate(0.01f);
    float b2 = Out().blend;
    EXPECT_LT(Out().factors[0], 1.0f * b2 - 1e-4f) << "the second request only moves the target";
    EXPECT_GT(Out().factors[0], 0.5f * b2);
}

TEST_F(PostProcTest, PassThresholds) {
    const u8 white[4] = {255, 255, 255, 255};
    struct Case {
        float level, f1, f2;
        u32 passes;
    };
    const Case cases[] = {
        {1.0f / 512, 0, 1, 0},
        {0.01f, 0, 1, POSTPROC_PASS_BLOOM},
        {0, 0, 0.97f, POSTPROC_PASS_TINT},
        {0, 0, 0.98f, 0},
        {0, 0.01f, 1, POSTPROC_PASS_TINT},
    };
    for (const Case& c : cases) {
        // Both sets of defaults are rewritten for each row, so nothing carries over from the row
        // before. No effect has begun, so the idle update passes these defaults straight to the
        // outputs. The tint stays white throughout, leaving the level and the two factors to
        // decide the passes.
        PostProcSetDefaults(0, c.level);
        PostProcSetTintDefaults(white, c.f1, c.f2);
        PostProcUpdate(0.02f);
        EXPECT_EQ(c.passes, Out().passes) << c.level << " " << c.f1 << " " << c.f2;
    }
}

// ---- cloud alpha textures ----
class EnvCloudAlpha : public MapTest::Fixture {};

TEST_F(EnvCloudAlpha, AtMostFiveAltitudes) {
    MapFile::EnvWriter w = MapFile::EnvWriter::Simple();
    w.tables[0][0] = MapFile::EnvWriter::Cloud(255, 64, 1000, 0, 0, 0);
    for (u32 i = 1; i <= 6; i++) {
        // The remainder wraps the last entry round: i = 1 to 5 give 1500 to 3500, and i = 6 gives
        // 1000 again, which must reuse the base altitude's texture.
        w.tables[0].push_back(MapFile::EnvWriter::Cloud(255, 64, 1000 + 500 * (i % 6), 0, 0, 0));
        MapFile::EnvWriter::Region r = {{(u16)i, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 10, 20};
        w.regions.push_back(r);
    }
    // One more with no band: never registered.
    w.tables[0].push_back(MapFile::EnvWriter::Cloud(255, 0, 9000, 0, 0, 0));
    MapFile::EnvWriter::Region flat = {{7, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 10, 20};
    w.regions.push_back(flat);
    MapFile::Bytes b = w.Write();
    EnvInstance* env = EnvImport(b.data(), (u32)b.size(), (const wchar*)u"cloud.dds\0");
    ASSERT_NE(nullptr, env);
    const float rect[4] = {-3072, -3072, 3072, 3072};
    TrnTerrain* terrain = TrnCreate(rect, 0);
    // Capturing starts just before the initialisation, which is where the altitudes are registered
    // and the limit is reported.
    TestLogCapture log;
    EnvInit(env, rect, terrain, nullptr);
    // Altitudes 1000 (base and region 6 share it), 1500, 2000, 2500, 3000, then 3500 is the sixth.
    EXPECT_EQ(5u, env->clouds.alphaCount);
    // One message, for 3500 alone: the repeated 1000 needs no new texture, and the entry at 9000
    // has no band and so never reaches the limit.
    EXPECT_EQ(1u, log.Count("Maps can have a maximum of 5 cloud alpha textures."));
    EnvDestroy(env);
    TrnDestroy(terrain);
}

}  // namespace

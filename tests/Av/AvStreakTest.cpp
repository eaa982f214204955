// Streaks: segments laid at an even rate over the lifetime, fading by type, refusals and the
// ribbon drawn between a moving model's two streak points, read back as pixels.
#include <gtest/gtest.h>

#include <math.h>

#include "Av/AvInt.h"
#include "Dx9/Dx9TestUtil.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestAssert.h"

namespace {

const u32 kStreakLink = 0x5D820664;
const u32 kTwoPoints = 0x7A01, kOnePoint = 0x7A02, kNoPoint = 0x7A03;

void PutStreakModels() {
    TestGeom g;
    g.geosets.push_back({});
    TestAnim two, one;
    // Each link point stands on a bone of its own that holds a link location.
    two.bones = {TestBoneKeys(), TestBoneKeys()};
    two.bones[0].flags = two.bones[1].flags = one.bones[0].flags = 0x100;
    two.links = {{kStreakLink, {0, 0, -0.5f}, 0}, {kStreakLink, {0, 0, 0.5f}, 1}};
    one.links = {{kStreakLink, {0, 0, 0.5f}}};
    PutStream(kTwoPoints, MDL_STREAM_BLOATED, MakeModel(g, two));
    PutStream(kOnePoint, MDL_STREAM_BLOATED, MakeModel(g, one));
    PutStream(kNoPoint, MDL_STREAM_BLOATED, MakeModel(g, TestAnim()));
}

// A model instance placed and evaluated, so that its link points stand where it is.
struct Followed {
    HModel h = nullptr;
    explicit Followed(u32 id, f32 y = 0) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(id, name);
        const f32 at[3] = {4, y, 0};
        h = ModelCreate(name, at, 0, nullptr);
        Step(0.01f);
    }
    ~Followed() { HandleCloseSafe(h); }
    void MoveTo(f32 y) {
        const f32 at[3] = {4, y, 0};
        ModelMoveTo(h, at);
    }
    void Step(f32 dt) {
        Array<HGrModel> draw;
        ModelUpdate(h, &draw, dt, 0);
    }
};

AvStreakState State(HStreak s) {
    AvStreakState st;
    AvStreakGetState(s, &st);
    return st;
}

struct AvStreakTest : ::testing::Test {
    Archive archive{"av_streak.dat"};
    void SetUp() override { PutStreakModels(); }
    void TearDown() override {
        AvStreakShutdown();
        ModelFileCacheFlush();
    }
    static bool Update(f32 dt) {
        Array<HGrModel> models;
        return AvStreakUpdateAll(&models, dt);
    }
};

// 128 segments over the lifetime at an even rate, never more.
TEST_F(AvStreakTest, SegmentsArriveAtAnEvenRateOverTheLifetime) {
    struct {
        f32 lifetime, dt;
        u32 steps, added;
    } cases[] = {
        {0.5f, 0.125f, 1, 32}, {0.5f, 0.125f, 2, 64}, {0.5f, 0.125f, 4, 128},
        {0.5f, 0.125f, 6, 128}, {2.0f, 0.5f, 1, 32},  {0.5f, 0.001f, 1, 0},
    };
    Followed m(kTwoPoints);
    for (auto& c : cases) {
        HStreak s = AvStreakCreate(9, m.h, c.lifetime, 0);
        ASSERT_NE(nullptr, s);
        for (u32 i = 0; i < c.steps; i++) Update(c.dt);
        AvStreakState st = State(s);
        EXPECT_EQ(c.added, st.added) << c.lifetime << " " << c.steps;
        EXPECT_EQ(c.added, st.slots) << c.lifetime << " " << c.steps;
        EXPECT_EQ(1u, st.active);
        HandleClose(s);
        AvStreakShutdown();
    }
}

// Every segment fades at its type's rate: alpha / fade time per second. The streak leaves the
// active list once its segments have all faded.
TEST_F(AvStreakTest, SegmentsFadeAtTheRateOfTheirType) {
    struct {
        u32 type;
        f32 dt;
        u32 visibleSteps;  // steps after laying with the segments still visible
        u32 alphaAfterOne;
    } cases[] = {
        {1, 0.05f, 1, 32 - 16},   // alpha 32 over 0.1 s
        {3, 0.1f, 2, 128 - 43},   // alpha 128 over 0.3 s
        {9, 0.5f, 2, 200 - 67},   // alpha 200 over 1.5 s
    };
    Followed m(kTwoPoints);
    for (auto& c : cases) {
        HStreak s = AvStreakCreate(c.type, m.h, 0.01f, 0);
        ASSERT_NE(nullptr, s);
        Update(0.01f);  // all 128 laid at once, at the type's alpha
        ASSERT_EQ(128u, State(s).added);
        ASSERT_EQ(128u, State(s).visible);
        for (u32 i = 1; i <= c.visibleSteps; i++) {
            Update(c.dt);
            EXPECT_EQ(128u, State(s).visible) << c.type << " step " << i;
            EXPECT_EQ(1u, State(s).active) << c.type << " step " << i;
            if (i == 1) { EXPECT_EQ(c.alphaAfterOne, State(s).newestAlpha) << c.type; }
        }
        Update(c.dt);
        EXPECT_EQ(0u, State(s).visible) << c.type;
        EXPECT_EQ(0u, State(s).active) << c.type;
        HandleClose(s);
    }
}

// Faded slots are reused before the ribbon grows.
TEST_F(AvStreakTest, FadedSlotsAreReused) {
    Followed m(kTwoPoints);
    HStreak s = AvStreakCreate(1, m.h, 1.0f, 0);
    for (u32 i = 0; i < 10; i++) Update(0.1f);  // 12.8 segments a step, each gone 0.1 s later
    AvStreakState st = State(s);
    EXPECT_EQ(128u, st.added);
    EXPECT_LT(st.slots, 40u);
    HandleClose(s);
}

// Before its first evaluation the model's points stand at its position; once evaluated, a
// point on a bone without a link location stands nowhere (infinite x). The streak waits for
// its points through its lifetime and then ends.
TEST_F(AvStreakTest, AStreakWhosePointsVanishEndsWithItsLifetime) {
    TestAnim lost;
    lost.bones[0].flags = 0x100;
    lost.links = {{kStreakLink, {0, 0, -0.5f}, 0}, {kStreakLink, {0, 0, 0.5f}, 1}};
    TestGeom g;
    g.geosets.push_back({});
    PutStream(0x7A04, MDL_STREAM_BLOATED, MakeModel(g, lost));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x7A04, name);
    const f32 at[3] = {4, 0, 0};
    HModel model = ModelCreate(name, at, 0, nullptr);
    HStreak s = AvStreakCreate(1, model, 0.5f, 0);
    ASSERT_NE(nullptr, s);
    Array<HGrModel> draw;
    ModelUpdate(model, &draw, 0.01f, 0);
    for (u32 i = 0; i < 4; i++) Update(0.1f);
    EXPECT_EQ(1u, State(s).active);
    EXPECT_EQ(0u, State(s).added);
    Update(0.2f);
    EXPECT_EQ(0u, State(s).active);
    HandleClose(s);
    HandleClose(model);
}

TEST_F(AvStreakTest, RefusalsAndBrokenCalls) {
    Followed two(kTwoPoints), one(kOnePoint), none(kNoPoint);
    EXPECT_EQ(nullptr, AvStreakCreate(1, nullptr, 0.5f, 0));
    EXPECT_EQ(nullptr, AvStreakCreate(1, two.h, 0, 0));
    EXPECT_EQ(nullptr, AvStreakCreate(1, two.h, -1, 0));
    EXPECT_EQ(nullptr, AvStreakCreate(1, one.h, 0.5f, 0));
    EXPECT_EQ(nullptr, AvStreakCreate(1, none.h, 0.5f, 0));
    EXPECT_EQ(nullptr, AvStreakCreate(0, two.h, 0.5f, 0));  // the empty type never finishes
    EXPECT_FALSE(Update(0.1f));
    EXPECT_ED_ASSERT_IN(AvStreakCreate(12, two.h, 0.5f, 0), "AvStreak");
    EXPECT_ED_ASSERT_IN(AvStreakCreate(1, two.h, 60, 0), "AvStreak");
}

// Closing the handle drops only its reference; the followed model's handle may close too.
TEST_F(AvStreakTest, AStreakOutlivesItsHandles) {
    HStreak s;
    {
        Followed m(kTwoPoints);
        s = AvStreakCreate(9, m.h, 0.5f, 0);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(nullptr, AvStreakCreate(9, m.h, 0.5f, 1));  // runs without a handle
    }
    HStreak keep = HandleDuplicate(s);
    HandleClose(s);
    Update(0.25f);
    EXPECT_EQ(64u, State(keep).added);
    for (u32 i = 0; i < 12 && State(keep).active; i++) Update(0.25f);
    EXPECT_EQ(128u, State(keep).added);
    EXPECT_EQ(0u, State(keep).active);
    HandleClose(keep);
}

const f32 kFov = 1.5f;

struct AvStreakDrawTest : Dx9Fixture {
    Archive* archive = nullptr;
    void SetUp() override {
        Dx9Fixture::SetUp();
        archive = new Archive("av_streak_draw.dat");
        PutStreakModels();
        Open();
        GrDeviceSetDefault(dev);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, up = {0, 0, 1};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 100, (f32)W / (f32)H);
    }
    void TearDown() override {
        AvStreakShutdown();
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        ModelFileCacheFlush();
        ModelTexturesShutdown();
        delete archive;
        Dx9Fixture::TearDown();
    }
    std::vector<u32> Draw(f32 dt, u32* drawn) {
        Array<HGrModel> models;
        AvStreakUpdateAll(&models, dt);
        *drawn = models.count;
        const u32 clear = 0xFF000000;
        GrDeviceClear(dev, 3, &clear);
        GrDeviceRenderModels(dev, models.count, models.data, 0);
        return Capture();
    }
};

bool Lit(u32 px) { return (px & 0xFFFFFF) != 0; }

// The model sweeps from y = 1 to y = -1 at 4 units in front of the camera; its streak points
// sit 0.5 below and above it, so the ribbon covers the band |y| <= 1, |z| <= 0.5.
TEST_F(AvStreakDrawTest, TheRibbonCoversTheSweptBand) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Followed m(kTwoPoints, 1);
    ASSERT_EQ(nullptr, AvStreakCreate(10, m.h, 0.1f, 1));
    std::vector<u32> px;
    u32 drawn = 0;
    for (u32 i = 1; i <= 4; i++) {
        m.MoveTo(1 - 0.5f * (f32)i);
        m.Step(0.025f);
        px = Draw(0.025f, &drawn);
        ASSERT_EQ(1u, drawn);
    }
    const f32 unit = (f32)W / 2 / (4 * tanf(kFov / 2));
    auto at = [&](f32 y, f32 z) {
        i32 x = (i32)((f32)W / 2 - y * unit), row = (i32)((f32)H / 2 - z * unit);
        return px[(u32)row * W + (u32)x];
    };
    struct {
        f32 y, z;
        bool lit;
    } probes[] = {{0, 0, true},      {0.7f, 0.3f, true},  {-0.7f, -0.3f, true}, {0.7f, -0.3f, true},
                  {0, 0.9f, false},  {0, -0.9f, false},   {1.5f, 0, false},     {-1.5f, 0, false}};
    for (auto& p : probes)
        EXPECT_EQ(p.lit, Lit(at(p.y, p.z))) << p.y << "," << p.z << " " << std::hex << at(p.y, p.z);
    // Long after its lifetime every segment has faded: nothing more is drawn.
    for (u32 i = 0; i < 10; i++) Draw(0.1f, &drawn);
    EXPECT_EQ(0u, drawn);
}

}  // namespace

// Projectiles over ground the test shapes: which launches fly, the arc over flat ground and
// over a hill, landing with or without the impact sound, streaks, the records' reuse, and the
// missile drawn along its arc.
#include <math.h>
#include <unistd.h>

#include <vector>

#include "Av/AvInt.h"
#include "Base/Rtl/Time.h"
#include "Dx9/Dx9TestUtil.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/TrnUpdate.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

const u32 kMissile = 0x7400;

struct Landing {
    HModel model;
    u32 event;
    GrVec3 at;
};
std::vector<Landing> g_landings;
struct StreakStart {
    u32 type;
    HModel model;
    f32 life;
};
std::vector<StreakStart> g_streaks;

void Impact(HModel model, u32 event, const GrVec3* at) { g_landings.push_back({model, event, *at}); }
void Streak(u32 type, HModel model, f32 life) { g_streaks.push_back({type, model, life}); }

// The missile: three squares of half-size 30 across the model's three axes, each drawn from both
// sides, so that it shows from every direction.
std::vector<u8> Missile() {
    TestGeom g;
    TestGeoset star;
    const f32 h = 30;
    star.vertices = 12;
    star.positions = {{{0, -h, -h}}, {{0, h, -h}}, {{0, -h, h}}, {{0, h, h}},   // x = 0
                      {{-h, 0, -h}}, {{h, 0, -h}}, {{-h, 0, h}}, {{h, 0, h}},   // y = 0
                      {{-h, -h, 0}}, {{h, -h, 0}}, {{-h, h, 0}}, {{h, h, 0}}};  // z = 0
    star.indices.clear();
    for (u16 b = 0; b < 12; b += 4)
        for (u16 i : {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}) star.indices.push_back((u16)(b + i));
    star.groups = {1};
    star.palette = {0};
    g.geosets.push_back(star);
    return MakeModel(g, TestAnim());
}

// A map of 6144 x 6144 with ground the tests shape, and a missile model ready in the archive.
struct ProjWorld : agtest::Fixture {
    wchar name[FILE_ID_NAME_CHARS];

    void TestBody() override {}
    void SetUp() override {
        agtest::Fixture::SetUp();
        // The models read the engine clock of this thread's context.
        TimeEngineSet(1000, TimeSeconds2001ToFileTime(0));
        PutStream(kMissile, MDL_STREAM_BLOATED, Missile());
        FileMakeIdName(kMissile, name);
        // The archive reads the model in the background: launches wait until it is cached.
        MdlTestAwaitPreload(name);
        ASSERT_EQ(1u, ModelPreload(name));
        // 64 x 64 terrain cells of 96 units over the map; vertex (c, r) at x = 96 c,
        // y = 6144 - 96 r.
        LoadMap(0, 0, 6144, 6144);
        Ground([](u32, u32) { return 0.0f; });
        g_landings.clear();
        g_streaks.clear();
        AvProjSetImpactSound(Impact);
        AvProjSetStreakStarter(Streak);
    }
    void TearDown() override {
        AvProjShutdown();
        AvProjSetImpactSound(nullptr);
        AvProjSetStreakStarter(nullptr);
        ModelPreloadClear();
        ModelFileCacheFlush();
        agtest::Fixture::TearDown();
    }
    static void Ground(float (*h)(u32 c, u32 r)) {
        MapInstance* map = MapGetCurrent();
        ASSERT_NE(nullptr, map);
        if (!map->terrain) {
            const float rect[4] = {0, 0, 6144, 6144};
            map->terrain = TrnCreate(rect, 0);
        }
        for (u32 r = 0; r <= 64; r++)
            for (u32 c = 0; c <= 64; c++) map->terrain->heights.Set(c, r, h(c, r));
        TrnRecomputeHeightRanges(map->terrain);
        // The chunks as the update makes them, at full detail under a camera over the ground.
        const Vec3 eye = {1920, 3000, -300}, target = {1920, 3100, 0};
        TrnUpdateFrame(map->terrain, &eye, &target, 1);
        TrnRunAllTasks(map->terrain);
    }
    AvProj* Launch(GrVec3 from, GrVec3 to, f32 time, u32 flags = 0) {
        return AvProjLaunch(name, &from, &to, time, flags);
    }
    static AvProjState State(const AvProj* p) {
        AvProjState s;
        AvProjGetState(p, &s);
        return s;
    }
    static u32 Step(f32 seconds) {
        Array<HGrModel> draw;
        AvProjUpdateAll(&draw, seconds);
        return draw.count;
    }
};
struct AvProjTest : ProjWorld {};

// Horizontal distances and times: at least 12 and at most 5000 units, a time other than 0,
// and a position that exists.
TEST_F(AvProjTest, WhichLaunchesFly) {
    const f32 inf = INFINITY;
    struct Case {
        GrVec3 from, to;
        f32 time;
        bool flies;
    } cases[] = {
        {{1000, 3000, 0}, {1011, 3000, 0}, 1, false},
        {{1000, 3000, 0}, {1012, 3000, 0}, 1, true},
        {{1000, 3000, 0}, {1000, 3000, -50}, 1, false},  // straight up: no horizontal distance
        {{500, 3000, 0}, {5500, 3000, 0}, 1, true},
        {{500, 3000, 0}, {5500.1f, 3000, 0}, 1, false},
        {{500, 500, 0}, {500 + 3000, 500 + 4000, 0}, 1, true},  // 5000 along a diagonal
        {{1000, 3000, 0}, {2000, 3000, 0}, 0, false},
        {{inf, 3000, 0}, {2000, 3000, 0}, 1, false},
        {{1000, 3000, 0}, {inf, 3000, 0}, 1, false},
        // Server values that are no time or no place.
        {{1000, 3000, 0}, {2000, 3000, 0}, -1, false},
        {{1000, 3000, 0}, {2000, 3000, 0}, NAN, false},
        {{1000, 3000, 0}, {2000, 3000, 0}, inf, false},
        {{1000, 3000, 0}, {2000, NAN, 0}, 1, false},
        {{1000, 3000, 0}, {2000, 3000, NAN}, 1, false},
        {{1000, 3000, -inf}, {2000, 3000, 0}, 1, false},
    };
    for (const Case& c : cases) {
        AvProj* p = Launch(c.from, c.to, c.time);
        EXPECT_EQ(c.flies, p != nullptr) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y << " in "
                                         << c.time;
    }
    EXPECT_EQ(3u, AvProjTestCountFlying());
    Step(0.5f);
    EXPECT_EQ(3u, AvProjTestCountFlying());
}

// Flat ground keeps k = 720 and lands at the target at exactly T, on the ground when the
// target lies under it.
TEST_F(AvProjTest, FlatGroundArc) {
    struct Case {
        f32 time, dz, lands;  // target height and landing height over the start
    } cases[] = {{1.0f, 0, 0}, {0.5f, -40, -40}, {2.0f, 20, 20}, {1.0f, 60, 24}};  // last: under the ground
    for (const Case& c : cases) {
        const GrVec3 from = {1000, 3000, -24}, to = {1600, 3800, -24 + c.dz};
        AvProj* p = Launch(from, to, c.time);
        ASSERT_NE(nullptr, p);
        AvProjState s = State(p);
        EXPECT_EQ(720.0f, s.k);
        EXPECT_NEAR(c.lands / c.time - 720 * c.time, s.vz, 1e-3f);
        EXPECT_NEAR(1000.0f / c.time, hypotf(s.vx, s.vy), 1e-2f);
        const f32 T = c.time;
        EXPECT_NEAR(to.x, from.x + s.vx * T, 0.05f);
        EXPECT_NEAR(to.y, from.y + s.vy * T, 0.05f);
        EXPECT_NEAR(from.z + c.lands, from.z + (s.k * T + s.vz) * T, 0.05f);
    }
}

// A ridge across the flight: the arc bends through the highest offending sample, never past
// k = 7200; too high a ridge fails; a flight of 0.25 s or less ignores it.
TEST_F(AvProjTest, HillBendsTheArc) {
    // Column 20 (x = 1920) rises to the height; the flight goes from x = 960 to x = 2880.
    static f32 ridge;
    auto raise = [](f32 h) {
        ridge = h;
        Ground([](u32 c, u32) { return c == 20 ? ridge : 0.0f; });
    };
    const GrVec3 from = {960, 3000, 0}, to = {2880, 3000, 0};

    raise(-300);  // under the flat arc's top (720 at t = 0.5 of a 1 s flight is 180 up)
    AvProj* p = Launch(from, to, 1.0f);
    ASSERT_NE(nullptr, p);
    AvProjState s = State(p);
    EXPECT_GT(s.k, 720.0f);
    // Through the ridge at t = 0.5: (k t + vz) t = -300.
    EXPECT_NEAR(-300.0f, (s.k * 0.5f + s.vz) * 0.5f, 0.5f);
    EXPECT_NEAR(-s.k * 1.0f, s.vz, 1e-2f) << "still lands at the target's height";

    raise(-100);  // the flat arc clears it
    p = Launch(from, to, 1.0f);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(720.0f, State(p).k);

    raise(-300);  // flights of 0.25 s and less are never bent
    p = Launch(from, to, 0.2f);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(720.0f, State(p).k);

    // Would need k = 22222: capped at 7200, and the arc passes below the ridge.
    raise(-2000);
    p = Launch(from, to, 0.6f);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(7200.0f, State(p).k);
    EXPECT_NEAR(-4320.0f, State(p).vz, 0.01f);
    // Over a second the capped arc would climb at 7200 units a second.
    EXPECT_EQ(nullptr, Launch(from, to, 1.0f)) << "|vz| above 5000";
}

// Frames: the model is placed on the arc until elapsed passes T; then the impact sound plays
// at the landing point unless the frame overshot it by a second or more, and the record is
// released and reused by the next launch.
TEST_F(AvProjTest, FlightLandingAndSound) {
    const GrVec3 from = {1000, 3000, -24}, to = {1960, 3000, -24};
    AvProj* a = Launch(from, to, 1.0f);
    AvProj* b = Launch(from, to, 1.0f);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    AvProjSetStreak(a, 3);
    EXPECT_ED_ASSERT_IN(AvProjSetStreak(a, 12), "AvProj");
    EXPECT_GT(Step(0.25f), 0u) << "flying models are drawn";
    ASSERT_EQ(1u, g_streaks.size()) << "only the projectile with a streak type";
    EXPECT_EQ(3u, g_streaks[0].type);
    EXPECT_NEAR(0.75f, g_streaks[0].life, 1e-5f);
    HModel modelA = State(a).model;
    EXPECT_EQ(modelA, g_streaks[0].model);
    Step(0.5f);
    EXPECT_EQ(1u, g_streaks.size()) << "the streak starts on the first update only";
    EXPECT_EQ(0.75f, State(a).elapsed);
    EXPECT_TRUE(g_landings.empty());
    EXPECT_EQ(2u, AvProjTestCountFlying());

    Step(0.3f);
    EXPECT_EQ(0u, AvProjTestCountFlying());
    ASSERT_EQ(2u, g_landings.size()) << "both landed 0.05 s ago";
    EXPECT_EQ(0u, g_landings[0].event);
    EXPECT_NEAR(to.x, g_landings[0].at.x, 0.05f);
    EXPECT_NEAR(to.y, g_landings[0].at.y, 0.05f);
    EXPECT_NEAR(to.z, g_landings[0].at.z, 0.05f);

    g_landings.clear();
    AvProj* c = Launch(from, to, 0.5f);
    EXPECT_TRUE(c == a || c == b) << "a landed record is reused";
    Step(1.5f);  // 1 s past the landing in one step
    EXPECT_TRUE(g_landings.empty()) << "overshot by a second: no sound";
    EXPECT_EQ(0u, AvProjTestCountFlying());
}

// The avatar layer's draw counts the avatars' models apart from the missiles that follow them.
TEST_F(AvProjTest, TheLayersDrawCountsAvatarModelsWithoutMissiles) {
    ASSERT_NE(nullptr, Launch({1000, 3000, -24}, {1960, 3000, -24}, 1.0f));
    Array<Handle> models;
    u32 first = 99, count = 99;
    AvApiDraw(&models, &first, 0.1f, &count);
    EXPECT_GT(models.count, 0u) << "the missile is drawn";
    EXPECT_EQ(0u, first);
    EXPECT_EQ(0u, count) << "no avatar, so no avatar model";
    for (u32 i = 0; i < models.count; i++) HandleClose(models.data[i]);  // the list's own references
    models.FreeStorage();
}

// Placed on the flight, the model's forward axis (its +y) runs along the velocity, or against
// it for a missile that flies backwards, and its up axis (its -z) stays perpendicular, pointing
// up, whatever the direction; the model takes every orientation without complaint.
TEST_F(AvProjTest, ModelFacesAlongTheFlight) {
    struct Case {
        GrVec3 to;
        f32 t;
        u32 flags;
    } cases[] = {
        {{1000, 3960, -24}, 0.25f, 0},  // along +y, climbing
        {{1000, 3960, -24}, 0.75f, 0},  // along +y, falling
        {{1000, 3960, -24}, 0.25f, 1},  // backwards
        {{1960, 3000, -24}, 0.5f, 0},   // along +x at the top
        {{1000, 2040, -24}, 0.5f, 1},   // along -y at the top, backwards
        {{1600, 3800, -24}, 0.25f, 0},  // diagonal
    };
    TestLogCapture log;
    for (const Case& c : cases) {
        const GrVec3 from = {1000, 3000, -24};
        AvProj* p = Launch(from, c.to, 1.0f, c.flags);
        ASSERT_NE(nullptr, p);
        Step(c.t);
        AvProjState s = State(p);
        const ModelInstance* m = ModelFromHandle(s.model, "test", 0);
        Vec3 f = {s.vx, s.vy, 2 * s.k * c.t + s.vz};
        f32 n = sqrtf(f.x * f.x + f.y * f.y + f.z * f.z);
        f = {f.x / n, f.y / n, f.z / n};
        const f32 sign = c.flags & 1 ? -1.0f : 1.0f;
        f32 rows[3][4];
        ModelPlacementRows(m->position, m->forward, m->up, 1, rows);
        const Vec3 fw = {rows[0][1], rows[1][1], rows[2][1]}, up = {-rows[0][2], -rows[1][2], -rows[2][2]};
        EXPECT_NEAR(sign * f.x, fw.x, 0.01f) << c.to.x << "," << c.to.y << " at " << c.t;
        EXPECT_NEAR(sign * f.y, fw.y, 0.01f) << c.to.x << "," << c.to.y << " at " << c.t;
        EXPECT_NEAR(sign * f.z, fw.z, 0.01f) << c.to.x << "," << c.to.y << " at " << c.t;
        EXPECT_NEAR(1.0f, up.x * up.x + up.y * up.y + up.z * up.z, 0.01f);
        EXPECT_NEAR(0.0f, fw.x * up.x + fw.y * up.y + fw.z * up.z, 0.01f);
        EXPECT_LT(up.z, 0.0f) << "up is -z";
        EXPECT_NEAR(0.0f, up.x * f.y - up.y * f.x, 0.01f) << "in the flight's vertical plane";
        EXPECT_NEAR(from.x + s.vx * c.t, m->position[0], 0.01f);
        EXPECT_NEAR(from.y + s.vy * c.t, m->position[1], 0.01f);
        EXPECT_NEAR(from.z + (s.k * c.t + s.vz) * c.t, m->position[2], 0.01f);
        AvProjShutdown();
    }
    EXPECT_FALSE(log.Contains("Invalid forward"));
}

}  // namespace

namespace {

// The missile drawn on the device from the side of its flight: a camera 500 units off the
// flight line at the launch height, looking across it with up (-z) at the top of the picture.
struct AvProjDraw : Dx9Fixture {
    static constexpr f32 kFov = 1.5f;  // horizontal
    ProjWorld world;
    void SetUp() override {
        Dx9Fixture::SetUp();
        world.SetUp();
        Open();
        GrDeviceSetDefault(dev);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 eye = {1480, 2500, -24}, target = {1480, 3000, -24}, up = {0, 0, -1};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        // The view rectangle at the far distance: the horizontal angle kFov, square pixels.
        const f32 far = 5000, half = tanf(kFov / 2) * far;
        const f32 rect[4] = {-half, -half * H / W, half, half * H / W};
        GrTransPushProjection(GR_STACK_PROJECTION, rect, far);
    }
    void TearDown() override {
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        world.TearDown();
        ModelTexturesShutdown();
        Dx9Fixture::TearDown();
    }
    // Advances the projectiles by the step, draws what they appended and gives the centre of
    // the lit pixels relative to the picture's centre (x right, y up), with their count.
    u32 Frame(f32 seconds, f32* cx, f32* cy) {
        Array<HGrModel> draw;
        AvProjUpdateAll(&draw, seconds);
        const u32 clear = 0xFF000000;
        GrDeviceClear(dev, 3, &clear);
        if (draw.count) {
            GrModelsSetTransformCurrent(draw.count, draw.data);
            GrDeviceRenderModels(dev, draw.count, draw.data, 0);
        }
        std::vector<u32> px = Capture();
        f32 sx = 0, sy = 0;
        u32 n = 0;
        for (u32 y = 0; y < H; y++)
            for (u32 x = 0; x < W; x++)
                if ((px[y * W + x] & 0xFFFFFF) > 0x404040) {
                    sx += (f32)x + 0.5f;
                    sy += (f32)y + 0.5f;
                    n++;
                }
        *cx = n ? sx / (f32)n - (f32)W / 2 : 0;
        *cy = n ? (f32)H / 2 - sy / (f32)n : 0;
        return n;
    }
};

// Launched from 480 units left of the camera's line of sight to 480 right in one second, the
// missile shows at t = 0.25, 0.5 and 0.75 where the arc puts it: 240 units either side and at
// the top in the middle (135, 180 and 135 units above the launch height), and not after landing.
TEST_F(AvProjDraw, TheMissileFollowsItsArc) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const GrVec3 from = {1000, 3000, -24}, to = {1960, 3000, -24};
    ASSERT_NE(nullptr, AvProjLaunch(world.name, &from, &to, 1.0f, 0));
    const f32 unit = (f32)W / 2 / (500 * tanf(kFov / 2));  // pixels per unit at the flight
    struct Expect {
        f32 step, along, above;
    } frames[] = {{0.25f, -240, 135}, {0.25f, 0, 180}, {0.25f, 240, 135}};
    f32 firstX = 0;
    for (const Expect& e : frames) {
        f32 cx = 0, cy = 0;
        ASSERT_GT(Frame(e.step, &cx, &cy), 4u) << "at " << e.along;
        EXPECT_NEAR(e.above * unit, cy, 1.0f) << "at " << e.along;
        // Which way +x runs across the picture is the camera's business; the distances are not.
        EXPECT_NEAR(fabsf(e.along) * unit, fabsf(cx), 1.0f) << "at " << e.along;
        if (e.along < 0) firstX = cx;
        if (e.along > 0) { EXPECT_LT(cx * firstX, 0) << "crossed the picture"; }
    }
    f32 cx, cy;
    EXPECT_EQ(0u, Frame(0.3f, &cx, &cy)) << "landed: nothing drawn";
}

}  // namespace

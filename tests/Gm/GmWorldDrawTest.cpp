// The game view's world drawn for real: a synthesized map (flat grass, a rock ridge to the
// east) loaded through MapLoad, the camera following a character, and the map drawn through
// the view's world step on the Direct3D 9 back end over the runtime stand-in.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "Dx9/Dx9TestUtil.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapTestUtil.h"
#include "Gm/Gm.h"
#include "Gm/GmCamRig.h"
#include "Gm/GmTestWorld.h"
#include "Gr/GrDev.h"
#include "Host/Gfx/HostGfx.h"
#include "Support/TestLog.h"

namespace {

using namespace gmtest;

// The character the camera follows: agent 7 at g_at facing +x, 100 tall.
Vec3 g_at{-1500, 0, 0};
u32 WalkerValid(u32 agent) { return agent == 7; }
u32 WalkerPose(u32 agent, Vec3* p, Vec2* f, float* h) {
    if (agent != 7) return 0;
    *p = g_at;
    *f = Vec2{1, 0};
    *h = 100;
    return 1;
}
const GmCamAgentView kWalkerView = {WalkerValid, WalkerPose};

class GmWorldDraw : public Dx9Fixture {
protected:
    MapTest::Archive* archive = nullptr;
    PropContext* saved = nullptr;
    PropContext* context = nullptr;
    MapTest::SoundRecorder* sound = nullptr;

    void SetUp() override {
        Dx9Fixture::SetUp();
        archive = new MapTest::Archive("GmWorldDrawTest.dat");
        saved = PropGetThreadContext();
        context = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(context);
        sound = new MapTest::SoundRecorder();
        MapResetSectionHooks();
        GmCamSetAgentView(&kWalkerView);
        GmCamReset();
    }
    void TearDown() override {
        GmCamReset();
        GmCamSetAgentView(nullptr);
        MapSetCurrent(nullptr);
        MapResetSectionHooks();
        delete sound;
        PropSetThreadContext(saved);
        PropContextDestroy(context);
        delete archive;
        Dx9Fixture::TearDown();
    }
    bool Load(const MapFile::Terrain& terrain = Ridge()) {
        wchar map[FILE_ID_NAME_CHARS];
        GmTestWorldPut(terrain, false, map);
        return MapLoad(map, nullptr, nullptr);
    }
    // A few frames of the view: camera, then the world drawn; the last frame's pixels.
    std::vector<u32> Frames(int n) {
        for (int i = 0; i < n; i++) {
            GmViewUpdateCamera(0.05f);
            EXPECT_EQ(1u, GmViewDrawWorld(0.05f));
        }
        return Capture();
    }
};

}  // namespace

TEST_F(GmWorldDraw, TheMapIsDrawnFromBehindTheFollowedCharacter) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    g_at = Vec3{-1500, 0, 0};
    EXPECT_EQ(0u, GmViewDrawWorld(0.05f)) << "no map yet";
    ASSERT_TRUE(Load());
    GmCamSetAgent(7);
    std::vector<u32> far = Frames(3);
    Vec3 eye, target;
    float fov;
    GmViewGetCamera(&eye, &target, &fov);
    EXPECT_LT(eye.x, target.x) << "behind the character, who faces +x";
    EXPECT_LT(eye.z, target.z) << "and above it";
    EXPECT_NEAR(-92, target.z, 0.5f);

    auto at = [](const std::vector<u32>& px, u32 x, u32 y) { return px[y * W + x] & 0xFFFFFF; };
    // The ground in front of the character fills the bottom of the picture, lit green.
    u32 ground = at(far, W / 2, H - 2);
    EXPECT_GT(ground >> 8 & 255, (ground >> 16 & 255) + 40) << std::hex << ground;
    // Above the horizon nothing of the map is drawn.
    EXPECT_NE(ground, at(far, W / 2, 0));

    // The character walks up to the ridge (a jump the camera follows at once): the ridge's
    // grey face now rises over where the far picture showed the horizon.
    g_at = Vec3{200, 0, 0};
    std::vector<u32> near = Frames(3);
    u32 changed = 0, grey = 0;
    for (u32 y = 0; y < H; y++)
        for (u32 x = 0; x < W; x++) {
            u32 c = at(near, x, y);
            changed += c != at(far, x, y);
            int r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
            grey += r > 40 && abs(r - g) < 24 && abs(g - b) < 24;
        }
    EXPECT_GT(changed, W * H / 10);
    EXPECT_GT(grey, W * H / 10) << "the rock face";
}

namespace {

std::vector<std::string> g_steps;
void Record(const char* step) { g_steps.push_back(step); }
}  // namespace

TEST_F(GmWorldDraw, AFrameRunsItsStepsInOrder) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    ASSERT_TRUE(Load());
    GmCamSetAgent(7);
    g_steps.clear();
    GmViewSetTrace(Record);
    GmViewUpdateCamera(0.05f);
    GmViewTick(0.05f);
    EXPECT_EQ(1u, GmViewDrawWorld(0.05f));
    GmViewSetTrace(nullptr);
    const std::vector<std::string> want = {"camera", "walk",       "models",   "map update",
                                           "cursor", "reflection", "map draw", "post-processing"};
    EXPECT_EQ(want, g_steps);
}

TEST_F(GmWorldDraw, ACameraFarOutsideTheWorldIsLoggedAndDrawnWithoutAView) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    ASSERT_TRUE(Load());
    GmCamSetAgent(7);
    TestLogCapture log;
    Frames(1);
    EXPECT_FALSE(log.Contains("Invalid frustum"));
    g_at = Vec3{4.0e6f, 0, 0};
    Frames(1);
    EXPECT_TRUE(log.Has(2, "Invalid frustum:"));
    EXPECT_TRUE(log.Contains("Point 7: "));
    // Back in the world the view is drawn through the camera again.
    g_at = Vec3{-1500, 0, 0};
    log.Clear();
    std::vector<u32> back = Frames(2);
    EXPECT_FALSE(log.Contains("Invalid frustum"));
    u32 ground = back[(H - 2) * W + W / 2] & 0xFFFFFF;
    EXPECT_GT(ground >> 8 & 255, (ground >> 16 & 255) + 40) << std::hex << ground;
}

namespace {

// 64 x 64 cells whose height depends on the column only.
MapFile::Terrain ByColumn(float (*height)(u32 column)) {
    MapFile::Terrain t = Ridge();
    t.heights.clear();
    for (u32 y = 0; y < 64; y++)
        for (u32 x = 0; x < 64; x++) t.heights.push_back(height(x));
    return t;
}

// The surface height at (x, y) of a map over {-3072, -3072, 3072, 3072} whose vertex heights
// depend on the column, over the cell's two triangles.
float Surface(float (*height)(u32 column), float x, float y) {
    const float cx = (x + 3072) / 96, cy = (3072 - y) / 96;
    const u32 col = (u32)cx;
    const float u = cx - (float)col, v = cy - floorf(cy);
    const float a = height(col), b = height(col + 1), c = a, d = b;
    return u + v <= 1 ? a + u * (b - a) + v * (c - a) : d + (1 - u) * (c - d) + (1 - v) * (b - d);
}

// The least distance from p to the surface, sampled every unit within 120 units.
float Clearance(float (*height)(u32 column), const Vec3& p) {
    float best = INFINITY;
    for (float dx = -120; dx <= 120; dx += 1)
        for (float dy = -120; dy <= 120; dy += 8) {
            const float x = p.x + dx, y = p.y + dy, z = Surface(height, x, y);
            const float d = sqrtf(dx * dx + dy * dy + (z - p.z) * (z - p.z));
            if (d < best) best = d;
        }
    return best;
}

float Flat(u32) { return 0; }
float Ramp(u32 column) { return -24.0f * (float)column; }  // rising 1 in 4 toward +x
float Wall(u32 column) { return column < 32 ? 0 : -2000; }

}  // namespace

TEST_F(GmWorldDraw, TheEyeKeepsFiftyUnitsFromFlatRampAndWallGround) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    const struct {
        const char* name;
        float (*height)(u32);
        Vec3 p;
    } cases[] = {
        {"flat", Flat, Vec3{-1500, 10, -10}},
        {"flat, below", Flat, Vec3{-1500, 10, 30}},
        {"ramp", Ramp, Vec3{-1000, 10, Surface(Ramp, -1000, 10) - 5}},
        {"wall's foot", Wall, Vec3{-120, 10, -10}},
        {"wall's face", Wall, Vec3{-60, 10, -900}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (MapIsLoaded()) MapUnload();
        ASSERT_TRUE(Load(ByColumn(c.height)));
        const Vec3 q = CamRig::TerrainClearance(c.p, 50);
        EXPECT_EQ(c.p.x, q.x);
        EXPECT_EQ(c.p.y, q.y);
        EXPECT_LT(q.z, c.p.z) << "lifted";
        EXPECT_NEAR(50, Clearance(c.height, q), 1.0f);
        if (c.height == Flat) { EXPECT_NEAR(-50, q.z, 0.01f); }
        // A point with room to spare, or off the map, stays where it is.
        const Vec3 high{c.p.x, c.p.y, c.p.z - 3000};
        EXPECT_EQ(high.z, CamRig::TerrainClearance(high, 50).z);
    }
    const Vec3 off{5000, 0, 100};
    EXPECT_EQ(100.0f, CamRig::TerrainClearance(off, 50).z);
}

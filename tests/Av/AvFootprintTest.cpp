// The player's trail over the current map: one spot per 1152-unit cell, spots at least 1152
// units apart, nothing outside the map.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvInt.h"
#include "Dx9/Dx9TestUtil.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Engine/Map/Map.h"
#include "Gr/GrDev.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Mdl/MdlInt.h"

namespace {

class AvFootprintTrail : public MapTest::Fixture {
protected:
    void TearDown() override {
        AvFootprintShutdown();
        MapTest::Fixture::TearDown();
    }
};

// A map of 4000 x 3000 units starting at (-500, 200): a grid of 4 x 3 cells.
TEST_F(AvFootprintTrail, SpotsKeepTheirDistanceAndTheirCell) {
    agtest::LoadFlatMap(-500, 200, 3500, 3200);
    AvFootprintInit();
    u32 size[2] = {};
    const u16* grid = AvGetFootprintState(size);
    ASSERT_EQ(4u, size[0]);
    ASSERT_EQ(3u, size[1]);
    for (u32 i = 0; i < 12; i++) EXPECT_EQ(0, grid[i]);
    struct {
        f32 x, y;     // map position
        u32 cell;     // x + y * 4
        u16 spot;     // the cell's spot afterwards
    } steps[] = {
        {-400, 300, 0, 0x8145},   // (5/63, 5/63) of cell 0
        {0, 600, 0, 0x8145},      // the cell already holds a spot
        {700, 300, 1, 0},         // 1108 units from the first spot
        {800, 400, 1, 0x8288},    // 1213 units away: recorded at (8/63, 10/63)
        {3000, 2700, 11, 0x8282}, // a far corner cell
        {3500, 300, 3, 0},        // x at the map's max: outside
        {-501, 300, 0, 0x8145},   // left of the map: nothing changes
        {1000, 3200, 9, 0},       // y at the map's max: outside
    };
    for (auto& s : steps) {
        AvFootprintTrailMark(s.x, s.y);
        grid = AvGetFootprintState(size);
        EXPECT_EQ(s.spot, grid[s.cell]) << s.x << "," << s.y;
    }
    u32 recorded = 0;
    for (u32 i = 0; i < 12; i++) recorded += grid[i] != 0;
    EXPECT_EQ(3u, recorded);
    // A new map starts an empty trail of its own size.
    AvFootprintShutdown();
    agtest::LoadFlatMap(0, 0, 1152, 100);
    AvFootprintInit();
    grid = AvGetFootprintState(size);
    EXPECT_EQ(2u, size[0]);
    EXPECT_EQ(1u, size[1]);
    EXPECT_EQ(0, grid[0]);
}

// One footprint (7 units each way along the facing, 3.5 across at scale 1) cut along the
// 96-unit terrain cells and their diagonals y - x = 96k.
TEST_F(AvFootprintTrail, APrintIsCutAlongTheTerrainTriangles) {
    agtest::LoadFlatMap(-1000, -1000, 1000, 1000);
    const GrVec3 up = {0, 0, -1};
    struct {
        GrVec3 pos, forward;
        u32 vertices, triangles;
        f32 cutX;  // where new vertices lie (x), NAN for a cut along a diagonal or none
    } cases[] = {
        {{40, 60, 0}, {1, 0, 0}, 4, 2, NAN},      // inside one cell, clear of its diagonal
        {{48, 48, 0}, {1, 0, 0}, 6, 4, NAN},      // across the cell's diagonal
        {{96, 20, 0}, {0, 1, 0}, 6, 4, 96},       // across x = 96 only
        {{-96, -20, 0}, {0, 1, 0}, 6, 4, -96},    // across x = -96 only
        {{96, 96, 0}, {0, 1, 0}, 12, 10, NAN},    // a cell corner: x, y and the diagonal through it
    };
    Array<AvFootprintVertex> v;
    Array<u16> ix;
    for (auto& c : cases) {
        AvFootprintBuild(&c.pos, &up, &c.forward, 1, 2, 0, 10, &v, &ix);
        EXPECT_EQ(c.vertices, v.count) << c.pos.x << "," << c.pos.y;
        EXPECT_EQ(c.triangles * 3, ix.count) << c.pos.x << "," << c.pos.y;
        for (u32 i = 0; i < ix.count; i++) {
            EXPECT_GE(ix.data[i], 10u);
            EXPECT_LT(ix.data[i], 10u + v.count);
        }
        for (u32 i = 4; i < v.count; i++) {
            EXPECT_FLOAT_EQ(v.data[0].z, v.data[i].z);  // on the (flat) ground as the corners
            if (!isnan(c.cutX)) { EXPECT_FLOAT_EQ(c.cutX, v.data[i].x); }
        }
        // The pieces cover the print: their areas add up to 7 x 14 units.
        f32 area = 0;
        for (u32 t = 0; t < ix.count; t += 3) {
            const AvFootprintVertex &a = v.data[ix.data[t] - 10], &b = v.data[ix.data[t + 1] - 10],
                                    &d = v.data[ix.data[t + 2] - 10];
            area += fabsf((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) / 2;
        }
        EXPECT_NEAR(98, area, 1e-2) << c.pos.x << "," << c.pos.y;
    }
}

// Kinds 0/1 take texture columns 2 and 3, kinds 2/3 columns 0 and 1, at random; the other foot
// is mirrored; the row picks the texture's upper or lower half.
TEST_F(AvFootprintTrail, PrintsChooseTheirTextureColumnsAndRow) {
    agtest::LoadFlatMap(-1000, -1000, 1000, 1000);
    const GrVec3 up = {0, 0, -1}, pos = {40, 60, 0}, forward = {1, 0, 0};
    struct {
        u32 kind, row;
        f32 columns[2];  // the two possible left edges (u of corner 0)
        f32 step;        // u of corner 1 minus u of corner 0
        f32 vFront;
    } cases[] = {{0, 0, {0.5f, 0.75f}, 0.25f, 0}, {1, 1, {0.75f, 1.0f}, -0.25f, 0.5f},
                 {2, 1, {0, 0.25f}, 0.25f, 0.5f}, {3, 0, {0.25f, 0.5f}, -0.25f, 0}};
    Array<AvFootprintVertex> v;
    Array<u16> ix;
    for (auto& c : cases) {
        bool seen[2] = {};
        for (u32 i = 0; i < 64; i++) {
            AvFootprintBuild(&pos, &up, &forward, 1, c.kind, c.row, 0, &v, &ix);
            ASSERT_EQ(4u, v.count);
            f32 u = v.data[0].u;
            ASSERT_TRUE(u == c.columns[0] || u == c.columns[1]) << c.kind << " " << u;
            seen[u == c.columns[1]] = true;
            EXPECT_FLOAT_EQ(c.step, v.data[1].u - u) << c.kind;
            EXPECT_FLOAT_EQ(c.vFront, v.data[0].v) << c.kind;
            EXPECT_FLOAT_EQ(c.vFront + 0.5f, v.data[2].v) << c.kind;
        }
        EXPECT_TRUE(seen[0] && seen[1]) << c.kind;
    }
}

// ---- prints laid in the world cells ----

struct PrintWorld : MapTest::Fixture {
    void TestBody() override {}
    void SetUp() override { MapTest::Fixture::SetUp(); }
    void TearDown() override { MapTest::Fixture::TearDown(); }
};

// Prints on a flat map of 60000 units square through a device (the print material needs one).
struct AvFootprintCells : Dx9Fixture {
    PrintWorld world;
    void SetUp() override {
        Dx9Fixture::SetUp();
        world.SetUp();
        agtest::LoadFlatMap(0, 0, 60000, 60000);
        Open();
        GrDeviceSetDefault(dev);
        AvFootprintInit();
    }
    void TearDown() override {
        AvFootprintShutdown();
        world.TearDown();
        ModelTexturesShutdown();
        Dx9Fixture::TearDown();
    }
    // One print facing +x at (x, y) of the ground.
    static void Step(f32 x, f32 y, u32 plane = 0, u32 kind = 2, f32 fx = 1, f32 fy = 0) {
        const MapPoint p = {x, y, plane, nullptr};
        const GrVec3 foot = {x, y, 0};
        const f32 facing[2] = {fx, fy};
        AvFootprintAdd(&p, &foot, facing, 1, kind);
    }
    struct State {
        u32 vertices = 0, indices = 0, prints = 0;
    };
    static State Of(f32 x, f32 y) {
        State s;
        AvFootprintCellState(x, y, &s.vertices, &s.indices, &s.prints);
        return s;
    }
};

TEST_F(AvFootprintCells, PrintsAreSkippedOffTheMapNearTheLastOneAndOffTheTerrain) {
    struct {
        const char* what;
        f32 x, y;
        u32 plane;
        u32 prints;  // in the cell of (100, 100) afterwards
    } steps[] = {
        {"a first print", 100, 100, 0, 1},
        {"2.9 units from it", 102.9f, 100, 0, 1},
        {"3 units from the first: laid", 103, 100, 0, 2},
        {"on a prop plane", 200, 200, 1, 2},
        {"its reach past the map's edge", 6.9f, 500, 0, 2},
        {"just inside", 7, 500, 0, 3},
    };
    for (auto& s : steps) {
        Step(s.x, s.y, s.plane);
        EXPECT_EQ(s.prints, Of(100, 100).prints) << s.what;
    }
    EXPECT_EQ(1u, AvFootprintCellCount());
}

TEST_F(AvFootprintCells, AFullCellOverwritesItsOldestPrints) {
    // 128 prints of four vertices, each inside one terrain cell clear of its diagonal, fill
    // the 512-vertex ring of cell (0, 0).
    auto at = [](u32 i, f32* x, f32* y) {
        *x = 96.0f * (f32)(i % 30) + 40;
        *y = 96.0f * (f32)(i / 30) + 60;
    };
    for (u32 i = 0; i < 128; i++) {
        f32 x, y;
        at(i, &x, &y);
        Step(x, y);
    }
    State s = Of(10, 10);
    EXPECT_EQ(512u, s.vertices);
    EXPECT_EQ(768u, s.indices);
    EXPECT_EQ(128u, s.prints);
    // The next one takes the slots of the oldest.
    f32 x, y;
    at(128, &x, &y);
    Step(x, y);
    s = Of(10, 10);
    EXPECT_EQ(512u, s.vertices) << "the ring keeps its size";
    EXPECT_EQ(768u, s.indices);
    EXPECT_EQ(128u, s.prints);
    // A print across a diagonal has six vertices: two old prints go, two slots stay spare.
    Step(96 * 20 + 48, 96 * 20 + 48);
    s = Of(10, 10);
    EXPECT_EQ(512u, s.vertices);
    EXPECT_EQ(127u, s.prints);
    EXPECT_EQ(126u * 6 + 12, s.indices);
    // Two more four-vertex prints: the first uses the two spare slots and one old print's.
    at(129, &x, &y);
    Step(x, y);
    EXPECT_EQ(127u, Of(10, 10).prints);
    at(130, &x, &y);
    Step(x, y);
    EXPECT_EQ(127u, Of(10, 10).prints);
}

TEST_F(AvFootprintCells, The257thCellDropsTheLeastRecentlyDrawnOne) {
    // Cells (i % 17, i / 17) for i = 0..255.
    auto centre = [](u32 i, f32* x, f32* y) {
        *x = 3072.0f * (f32)(i % 17) + 1500;
        *y = 3072.0f * (f32)(i / 17) + 1500;
    };
    for (u32 i = 0; i < 256; i++) {
        f32 x, y;
        centre(i, &x, &y);
        Step(x, y);
    }
    EXPECT_EQ(256u, AvFootprintCellCount());
    // The camera over cell (1, 1) draws it and its eight neighbours, (0, 0) among them.
    const Vec3 eye = {3072 + 1500, 3072 + 1500, -500}, target = {3072 + 1600, 3072 + 1500, -500};
    AvSetCamera(&eye, &target);
    Array<HGrModel> models;
    AvFootprintCollectCells(&models);
    EXPECT_EQ(9u, models.count);
    // A new cell: the least recently drawn one, cell 3 (the first one not drawn), goes.
    f32 x, y;
    centre(256, &x, &y);
    Step(x, y);
    EXPECT_EQ(256u, AvFootprintCellCount());
    centre(3, &x, &y);
    EXPECT_EQ(0u, Of(x, y).prints);
    for (u32 kept : {0u, 2u, 4u, 256u}) {
        centre(kept, &x, &y);
        EXPECT_EQ(1u, Of(x, y).prints) << kept;
    }
}

// The camera follows the place the server gives the player's agent, which may lie past the
// cells' reach or be no number: no cell is drawn there, the prints stay.
TEST_F(AvFootprintCells, ACameraPastTheCellsReachDrawsNoCell) {
    Step(1500, 1500);
    const f32 far[] = {1e30f, -1e30f, 6.5e9f, -6.5e9f, INFINITY, NAN};
    for (f32 v : far)
        for (u32 axis = 0; axis < 2; axis++) {
            Vec3 eye = {1500, 1500, -500}, target = {1600, 1500, -500};
            (axis ? eye.y : eye.x) = v;
            AvSetCamera(&eye, &target);
            Array<HGrModel> models;
            AvFootprintCollectCells(&models);
            EXPECT_EQ(0u, models.count) << v << " on axis " << axis;
            EXPECT_EQ(0u, Of(eye.x, eye.y).prints);
        }
    EXPECT_EQ(1u, Of(1500, 1500).prints);
}

}  // namespace

namespace {

// Prints seen from above: the camera 300 units over the print looking down with +y up the
// picture; a print 14 units along its facing and 7 across darkens a patch twice as long as wide
// along the facing, in the middle of the picture. A camera three cells away draws none.
TEST_F(AvFootprintCells, PrintsShowOnTheGroundAlongTheirFacing) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    const f32 far = 5000, half = 0.1f * far;
    const f32 rect[4] = {-half, -half * H / W, half, half * H / W};
    GrTransPushProjection(GR_STACK_PROJECTION, rect, far);
    auto frame = [&](f32 x) {
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 eye = {x, 500, -300}, target = {x, 500, 0}, up = {0, 1, 0};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        const Vec3 avEye = {x, 500, -300}, avTarget = {x, 600, 0};
        AvSetCamera(&avEye, &avTarget);
        Array<HGrModel> models;
        AvFootprintCollectCells(&models);
        const u32 clear = 0xFF808080;
        GrDeviceClear(dev, 3, &clear);
        if (models.count) GrDeviceRenderModels(dev, models.count, models.data, 0);
        models.FreeStorage();
        return Capture();
    };
    struct Patch {
        u32 changed = 0;
        f32 w = 0, h = 0, cx = 0, cy = 0;
    };
    auto patch = [&](const std::vector<u32>& before, const std::vector<u32>& after) {
        Patch p;
        u32 lo[2] = {W, H}, hi[2] = {0, 0};
        for (u32 y = 0; y < H; y++)
            for (u32 x = 0; x < W; x++) {
                if ((after[y * W + x] & 0xFFFFFF) == (before[y * W + x] & 0xFFFFFF)) continue;
                p.changed++;
                lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y);
                hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y);
            }
        p.w = (f32)(hi[0] - lo[0] + 1), p.h = (f32)(hi[1] - lo[1] + 1);
        p.cx = (f32)(lo[0] + hi[0] + 1) / 2, p.cy = (f32)(lo[1] + hi[1] + 1) / 2;
        return p;
    };
    std::vector<u32> ground = frame(500);
    Step(500, 500);                   // facing +x
    Step(1500, 500, 0, 2, 0, 1);      // facing +y
    Patch along = patch(ground, frame(500)), across = patch(ground, frame(1500));
    std::vector<u32> away = frame(500 + 3 * 3072);
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    EXPECT_EQ(0u, patch(ground, away).changed) << "no cell drawn three cells away";
    ASSERT_GT(along.changed, 20u);
    ASSERT_GT(across.changed, 20u);
    EXPECT_NEAR(2.0f, along.w / along.h, 0.3f);
    EXPECT_NEAR(2.0f, across.h / across.w, 0.3f);
    EXPECT_EQ(along.w, across.h);
    EXPECT_EQ(along.h, across.w);
    for (const Patch& p : {along, across}) {
        EXPECT_NEAR((f32)W / 2, p.cx, 1.0f);
        EXPECT_NEAR((f32)H / 2, p.cy, 1.0f);
        EXPECT_EQ((u32)(p.w * p.h), p.changed) << "one solid patch";
    }
}

}  // namespace

// The player's trail over the current map: one spot per 1152-unit cell, spots at least 1152
// units apart, nothing outside the map.
#include <gtest/gtest.h>

#include <math.h>

#include "Av/Av.h"
#include "Av/AvInt.h"
#include "Engine/Agent/AgTestUtil.h"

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
            if (!isnan(c.cutX)) EXPECT_FLOAT_EQ(c.cutX, v.data[i].x);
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

}  // namespace

// The terrain's queries: altitude under a disc, the floor, rays and segments, units and cells,
// the ground profile, overlay geometry and normals, each against ground the test shapes.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "Engine/Map/TrnQuery.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/TrnUpdate.h"
#include "Gr/GrGeoset.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

// 64 x 64 cells over {0, 0, 6144, 6144}; vertex (c, r) at x = 96 c, y = 6144 - 96 r.
struct Ground {
    TrnTerrain* t;
    explicit Ground(float (*h)(u32, u32), u32 flags = 0) {
        const float rect[4] = {0, 0, 6144, 6144};
        t = TrnCreate(rect, flags);
        for (u32 y = 0; y <= 64; y++)
            for (u32 x = 0; x <= 64; x++) t->heights.Set(x, y, h(x, y));
        TrnRecomputeHeightRanges(t);
    }
    ~Ground() { TrnDestroy(t); }
};

float Peak(u32 x, u32 y) { return x == 10 && y == 10 ? -960.0f : 0.0f; }

TEST(TrnPointQueries, AltitudeUnderADisc) {
    Ground g(Peak);
    // Centred on the peak vertex with radius 1: the heights where its edges cross the circle.
    Vec3 disc = {960, 6144 - 960, 1};
    float a = 0;
    Vec3 n;
    ASSERT_EQ(1u, TrnQueryAltitude(g.t, &disc, &a, &n));
    // Along the cell diagonals the slope is 960 in 96 x sqrt(2): one unit down it is highest.
    EXPECT_NEAR(-960.0f + 960.0f / (96.0f * sqrtf(2.0f)), a, 0.05f);
    EXPECT_GT(a, -960.0f) << "not the peak itself";
    // A radius of 0 is raised to 1; flat ground far from the peak is at 0 with the normal up.
    Vec3 flat = {3000, 3000, 0};
    ASSERT_EQ(1u, TrnQueryAltitude(g.t, &flat, &a, &n));
    EXPECT_EQ(0.0f, a);
    EXPECT_NEAR(-1.0f, n.z, 0.01f);
    // Just outside the rectangle, a disc that reaches into it still finds the ground.
    Vec3 outside = {-5, 3000, 10};
    EXPECT_EQ(1u, TrnQueryAltitude(g.t, &outside, &a, nullptr));
    Vec3 away = {-50, 3000, 10};
    a = 7;
    EXPECT_EQ(0u, TrnQueryAltitude(g.t, &away, &a, nullptr));
    EXPECT_EQ(0.0f, a);
    // A centre that is no point counts nothing: altitude 0, result 0, in both queries.
    const Vec3 nowhere[] = {{NAN, 3000, 5}, {3000, NAN, 5}, {NAN, NAN, 0}, {INFINITY, 3000, 5}, {3000, -INFINITY, 5}};
    for (const Vec3& p : nowhere) {
        a = 7;
        n = {1, 1, 1};
        EXPECT_EQ(0u, TrnQueryAltitude(g.t, &p, &a, &n)) << p.x << ", " << p.y;
        EXPECT_EQ(0.0f, a) << p.x << ", " << p.y;
        EXPECT_EQ(0.0f, n.z) << p.x << ", " << p.y;
        a = 7;
        EXPECT_EQ(0u, TrnQueryAltitudeLod(g.t, &p, &a)) << p.x << ", " << p.y;
        EXPECT_EQ(0.0f, a) << p.x << ", " << p.y;
    }
    Vec3 negative = {10, 10, -1};
    EXPECT_ED_ASSERT_IN(TrnQueryAltitude(g.t, &negative, &a, nullptr), "TrnQuery");
    // The drawn surface: without chunk records the full grid answers the same.
    ASSERT_EQ(1u, TrnQueryAltitudeLod(g.t, &disc, &a));
    EXPECT_NEAR(-960.0f + 960.0f / (96.0f * sqrtf(2.0f)), a, 0.05f);
}

TEST(TrnPointQueries, TheFloorAndRays) {
    Ground hollow([](u32 x, u32) { return x >= 20 && x <= 30 ? 500.0f : -100.0f; }, 1);
    Vec3 in = {2400, 3000, 10}, n;
    float a = -1;
    ASSERT_EQ(1u, TrnQueryAltitude(hollow.t, &in, &a, &n));
    EXPECT_EQ(0.0f, a) << "the floor holds the ground at z = 0";
    EXPECT_EQ(-1.0f, n.z);
    // A ray down into the hollow stops at the floor; down onto the ground beside it at -100.
    const Vec3 down = {0, 0, 1};
    Vec3 above = {2400, 3000, -1000};
    float d = 50000;
    ASSERT_EQ(1u, TrnIntersectRay(hollow.t, &above, &down, &d));
    EXPECT_NEAR(1000.0f, d, 1.0f);
    Vec3 beside = {500, 3000, -1000};
    d = 2000;
    ASSERT_EQ(1u, TrnIntersectRay(hollow.t, &beside, &down, &d));
    EXPECT_NEAR(900.0f, d, 1.0f);
    // From below the surface going up, the ground is passed (back faces are not hit).
    Ground flat([](u32, u32) { return 0.0f; });
    const Vec3 up = {0, 0, -1};
    Vec3 below = {500, 3000, 500};
    d = 1000;
    EXPECT_EQ(0u, TrnIntersectRay(flat.t, &below, &up, &d));
    // 50000 behaves as 40000: a ground 45000 below is out of reach.
    Vec3 high = {500, 3000, -45000};
    d = 50000;
    EXPECT_EQ(0u, TrnIntersectRay(flat.t, &high, &down, &d));
    d = 50000;
    Vec3 reach = {500, 3000, -39000};
    ASSERT_EQ(1u, TrnIntersectRay(flat.t, &reach, &down, &d));
    EXPECT_NEAR(39000.0f, d, 5.0f);
    // A segment whose projection misses the terrain.
    Vec3 a0 = {-100, -100, -10}, a1 = {-50, -100, 10};
    float t = 1;
    EXPECT_EQ(0u, TrnIntersectLine(flat.t, &a0, &a1, &t));
    EXPECT_EQ(0.0f, t);
}

TEST(TrnPointQueries, UnitsCellsAndRects) {
    Ground g(Peak);
    float size[2];
    TrnGetUnitSize(size, 0);
    EXPECT_EQ(3072.0f, size[0]);
    TrnGetUnitSize(size, 1);
    EXPECT_EQ(96.0f, size[1]);
    EXPECT_ED_ASSERT_IN(TrnGetUnitSize(size, 2), "TrnQuery");
    u32 v[2];
    const float edge[2] = {-48, 6144 - 96 * 3};
    ASSERT_EQ(1u, TrnGetCellAt(g.t, edge, v));
    EXPECT_EQ(0u, v[0]) << "the tie goes to the even neighbour";
    EXPECT_EQ(3u, v[1]);
    const float past[2] = {-48.01f, 100};
    EXPECT_EQ(0u, TrnGetCellAt(g.t, past, v));
    u32 r[4];
    TrnGetVertexRect(r, g.t);
    EXPECT_EQ((std::vector<u32>{0, 0, 65, 65}), std::vector<u32>(r, r + 4));
    const float box[4] = {100, 6144 - 500, 500, 6144 - 100};
    u32 centre[2], full[2];
    ASSERT_EQ(1u, TrnGetCellsInRect(g.t, box, 1, r, centre, full));
    EXPECT_EQ((std::vector<u32>{1, 1, 6, 6}), std::vector<u32>(r, r + 4));
    ASSERT_EQ(1u, TrnGetCellsInRect(g.t, box, 4, r, nullptr, nullptr));
    EXPECT_EQ((std::vector<u32>{0, 0, 8, 8}), std::vector<u32>(r, r + 4));
    EXPECT_ED_ASSERT_IN(TrnGetCellsInRect(g.t, box, 3, r, nullptr, nullptr), "TrnQuery");
}

TEST(TrnLineQueries, ProfilesOverlaysAndNormals) {
    Ground g([](u32 x, u32 y) { return -10.0f * (float)x - 5.0f * (float)y; });
    TrnTerrain* t = g.t;
    // Give the terrain its chunks, as the update makes them.
    const Vec3 eye = {3000, 3000, -2000}, target = {3100, 3000, 0};
    TrnUpdateFrame(t, &eye, &target, 1);
    TrnRunAllTasks(t);
    // A segment outside the terrain: false and the two fallback points at z = 0.
    Array<TrnProfilePoint> out;
    const float o0[2] = {-500, -500}, o1[2] = {-100, -600};
    EXPECT_FALSE(TrnQueryLineProfile(t, o0, o1, &out));
    ASSERT_EQ(2u, out.count);
    EXPECT_EQ(-100.0f, out.data[1].x);
    EXPECT_EQ(0.0f, out.data[1].z);
    // A segment of zero length: its altitude point and its end on the triangle's plane.
    out.count = 0;
    const float p[2] = {1000, 4000};
    EXPECT_TRUE(TrnQueryLineProfile(t, p, p, &out));
    ASSERT_EQ(2u, out.count);
    float z = -10.0f * 1000 / 96 - 5.0f * (6144 - 4000) / 96;
    EXPECT_NEAR(z, out.data[1].z, 1.0f);
    // A segment across the plane follows it exactly.
    out.count = 0;
    const float a[2] = {200, 5000}, b[2] = {5500, 1500};
    EXPECT_TRUE(TrnQueryLineProfile(t, a, b, &out));
    ASSERT_GE(out.count, 2u);
    for (u32 i = 0; i < out.count; i++) {
        float want = -10.0f * out.data[i].x / 96 - 5.0f * (6144 - out.data[i].y) / 96;
        EXPECT_NEAR(want, out.data[i].z, 1.0f) << i;
    }
    // Overlays: a disc's triangles, kept while the key stays; nothing for radius 0.
    HGrGeoset geoset = nullptr;
    u32 key = 0, rebuilt = 0;
    const Vec3 disc = {3000, 3000, 300};
    TrnQueryGeoCircle(t, &disc, &geoset, &key, &rebuilt);
    ASSERT_NE(nullptr, geoset);
    EXPECT_EQ(1u, rebuilt);
    TrnQueryGeoCircle(t, &disc, &geoset, &key, &rebuilt);
    EXPECT_EQ(0u, rebuilt) << "the same triangles: the geoset stays";
    const Vec3 none = {3000, 3000, 0};
    TrnQueryGeoCircle(t, &none, &geoset, &key, &rebuilt);
    EXPECT_EQ(nullptr, geoset);
    EXPECT_EQ(0u, key);
    // A disc too large for one overlay is clipped with a log line.
    TestLogCapture log;
    const Vec3 huge = {3072, 3072, 6000};
    TrnQueryGeoCircle(t, &huge, &geoset, &key, &rebuilt);
    EXPECT_TRUE(log.Contains("is clipped"));
    if (geoset) HandleClose(geoset);
    // Normals: on the diagonal the upper triangle's; a disc below 96 the point's.
    Vec3 n, m;
    const float diag[2] = {96 * 5 + 48, 6144 - 96 * 5 - 48};
    TrnQueryNormalPoint(t, diag, &n);
    Vec3 want = {96 * -10, 96 * 5, -9216};
    float l = sqrtf(want.x * want.x + want.y * want.y + want.z * want.z);
    EXPECT_NEAR(want.x / l, n.x, 0.01f);
    EXPECT_NEAR(want.y / l, n.y, 0.01f);
    const Vec3 d95 = {diag[0], diag[1], 95};
    TrnQueryNormalDisc(t, &d95, &m);
    EXPECT_EQ(n.x, m.x);
    EXPECT_EQ(n.z, m.z);
    const Vec3 d500 = {3000, 3000, 500};
    TrnQueryNormalDisc(t, &d500, &m);
    EXPECT_NEAR(n.x, m.x, 0.01f) << "a plane has one normal";
}

}  // namespace

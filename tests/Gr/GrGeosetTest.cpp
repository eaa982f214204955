// Geosets (groups, subsets, indices, services, ray/cone/cylinder queries on known triangles
// and against a numpy ray caster) and dynasets.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <sstream>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Gr/GrDyn.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrTrans.h"
#include "Support/TestAssert.h"
#include "Support/TestPython.h"

namespace {

struct Closer {
    Handle h;
    ~Closer() {
        if (h) HandleClose(h);
    }
};

// Position-only triangles; each triangle's corners in order.
HGrGeoset Triangles(const std::vector<GrVec3>& corners) {
    std::vector<u16> idx(corners.size());
    for (u16 i = 0; i < idx.size(); i++) idx[i] = i;
    return GrGeosetCreate((u32)corners.size(), 0x001, corners.data(), (u32)idx.size(), idx.data(), 0);
}

TEST(GrGeoset, GroupsComeFromThePaletteIndexes) {
    struct V {
        f32 p[3];
        u32 group;
    } v[5] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 0}, {{0, 1, 0}, 1}, {{0, 0, 1}, 1}, {{1, 1, 1}, 2}};
    const u16 idx[6] = {0, 1, 2, 2, 3, 4};
    const u32 sizes[3] = {1, 2, 1}, sources[4] = {0, 1, 2, 5};
    Closer g{GrGeosetCreateEx(5, 0x003, v, 6, idx, 3, sizes, 4, sources, 0)};
    GrGeoset* geo = GrCast<GrGeoset>(g.h, GR_KIND_GEOSET);
    EXPECT_EQ(3u, geo->groupCount);
    EXPECT_EQ((std::vector<u32>{2, 2, 1}), std::vector<u32>(geo->groupVertexCounts.data, geo->groupVertexCounts.data + 3));
    EXPECT_EQ(6u, geo->sourceCount);
    EXPECT_EQ(16u, geo->stride);
    // Fewer vertices in use trim the groups: the first k holding more than that many.
    GrGeosetSetIndices(g.h, 3, idx, 2, 0);
    EXPECT_EQ(2u, geo->groupCount);
    GrGeosetSetIndices(g.h, 3, idx, 1, 0);
    EXPECT_EQ(1u, geo->groupCount);
    u32 count, inUse;
    const u16* got;
    GrGeoGetIndices(geo->id, &count, &got, &inUse);
    EXPECT_EQ(3u, count);
    EXPECT_EQ(1u, inUse);
    const void* verts;
    GrFvf format;
    GrGeoGetVertices(geo->vertexData->id, &count, &verts, &format);
    EXPECT_EQ(5u, count);
    EXPECT_EQ(0x003u, format);
    EXPECT_EQ(0, memcmp(verts, v, sizeof v));
    // A subset shares the vertex block and group tables, with its own indices.
    Closer sub{GrGeosetCreateSubset(g.h, 3, idx + 3, 0)};
    GrGeoset* s = GrCast<GrGeoset>(sub.h, GR_KIND_GEOSET);
    EXPECT_EQ(geo->vertexData, s->vertexData);
    EXPECT_EQ(2u, s->vertexData->refcount);
    EXPECT_EQ(2u, s->indices.data[0]);
    EXPECT_EQ(geo->sourceCount, s->sourceCount);
}

TEST(GrGeoset, CreationRules) {
    // No vertices: one group holding none.
    Closer empty{GrGeosetCreate(0, 0x001, nullptr, 0, nullptr, 0)};
    GrGeoset* e = GrCast<GrGeoset>(empty.h, GR_KIND_GEOSET);
    EXPECT_EQ(1u, e->groupCount);
    EXPECT_EQ(0u, e->groupVertexCounts.data[0]);
    const f32 p[5] = {0, 0, 0, 0, 0};
    EXPECT_ED_ASSERT_IN(GrGeosetCreateEx(1, 0x101, p, 0, nullptr, 2, nullptr, 0, nullptr, 0), "GrGeoset");
    EXPECT_ED_ASSERT_IN(GrGeosetCreate(1, 0x004, p, 0, nullptr, 0), "GrGeoset");
    const u32 zero = 0;
    EXPECT_ED_ASSERT_IN(GrGeosetCreateEx(1, 0x001, p, 0, nullptr, 1, &zero, 0, nullptr, 0), "GrGeoset");
    // Adopted blocks become the geoset's; one too small is refused.
    f32* verts = (f32*)MemAlloc(36, 0, "test", 1);
    memset(verts, 0, 36);
    u16* idx = (u16*)MemAlloc(6, 0, "test", 1);
    idx[0] = 0, idx[1] = 1, idx[2] = 2;
    Closer adopted{GrGeosetCreate(3, 0x001, verts, 3, idx, 3)};
    EXPECT_EQ((u8*)verts, GrCast<GrGeoset>(adopted.h, GR_KIND_GEOSET)->vertexData->bytes.data);
    // The runtime heap may hand out a block some bytes larger than asked, depending on what
    // earlier allocations left free, and the check sees the usable size: the vertices asked
    // for lie far beyond any such slack.
    f32* small = (f32*)MemAlloc(12, 0, "test", 1);
    EXPECT_ED_ASSERT_IN(GrGeosetCreate(64, 0x001, small, 0, nullptr, 2), "GrGeoset");
    MemFree(small);
    // The layout counts texture sets contiguously from set 0.
    Closer tex{GrGeosetCreate(0, 0x201, nullptr, 0, nullptr, 0)};
    EXPECT_EQ(28u, GrCast<GrGeoset>(tex.h, GR_KIND_GEOSET)->stride);
}

// A square at z = 10 made of two triangles facing a ray from the origin along +z.
std::vector<GrVec3> Square(f32 z, f32 x0, f32 y0, f32 x1, f32 y1) {
    return {{x0, y0, z}, {x0, y1, z}, {x1, y0, z}, {x1, y0, z}, {x0, y1, z}, {x1, y1, z}};
}

TEST(GrGeoset, ThinRayHitsKnownTriangles) {
    Closer sq{Triangles(Square(10, -1, -1, 1, 1))};
    const GrVec3 origin = {0.2f, 0.3f, 0}, dir = {0, 0, 1};
    f32 d = 100;
    EXPECT_EQ(1u, GrGeosetIntersectCone(sq.h, &origin, &dir, 0, &d));
    EXPECT_FLOAT_EQ(10, d);
    f32 near = 5;
    EXPECT_EQ(0u, GrGeosetIntersectCone(sq.h, &origin, &dir, 0, &near));
    EXPECT_EQ(5.0f, near);
    // From behind the triangles face away.
    const GrVec3 back = {0.2f, 0.3f, 20}, down = {0, 0, -1};
    d = 100;
    EXPECT_EQ(0u, GrGeosetIntersectCone(sq.h, &back, &down, 0, &d));
    // Beside the square: a miss.
    const GrVec3 beside = {3, 0, 0};
    d = 100;
    EXPECT_EQ(0u, GrGeosetIntersectCylinder(sq.h, &beside, &dir, 0, &d));
    // Through the shared edge: one of the two triangles, at the same distance.
    const GrVec3 diagonal = {0, 0, 0};
    d = 100;
    EXPECT_EQ(1u, GrGeosetIntersectCone(sq.h, &diagonal, &dir, 0, &d));
    EXPECT_FLOAT_EQ(10, d);
    // The geoset is placed by the world stack.
    GrTransPush(GR_STACK_WORLD);
    const GrVec3 lift = {0, 0, 5};
    GrTransTranslate(GR_STACK_WORLD, &lift);
    d = 100;
    EXPECT_EQ(1u, GrGeosetIntersectCone(sq.h, &origin, &dir, 0, &d));
    EXPECT_FLOAT_EQ(15, d);
    GrTransPop(GR_STACK_WORLD, 1);
    // A triangle that crosses the origin's plane with the ray meeting it behind the origin:
    // no hit (a negative distance would come back otherwise).
    Closer across{Triangles({{-1, -1, -4}, {-1, 1, -4}, {1, -1, 2}})};
    const GrVec3 o3 = {-0.9f, -0.5f, 0};
    d = 100;
    EXPECT_EQ(0u, GrGeosetIntersectCone(across.h, &o3, &dir, 0, &d));
    EXPECT_EQ(100.0f, d);
    // A tilted triangle: the plane's z under the ray.
    Closer tilt{Triangles({{-1, -1, 9}, {-1, 1, 9}, {1, -1, 11}})};
    const GrVec3 o2 = {-0.5f, -0.5f, 0};
    d = 100;
    EXPECT_EQ(1u, GrGeosetIntersectCone(tilt.h, &o2, &dir, 0, &d));
    EXPECT_NEAR(9.5, d, 1e-5);
}

TEST(GrGeoset, ConesAndCylindersReachBesideTheAxis) {
    // Corners (1, -1), (1, 1), (3, -1) at z = 10: beside the axis, inside a cone of slope
    // 0.2 there (radius 2) and a cylinder of radius 1.5.
    Closer t{Triangles({{1, -1, 10}, {1, 1, 10}, {3, -1, 10}})};
    const GrVec3 origin = {0, 0, 0}, dir = {0, 0, 1};
    struct Case {
        bool cone;
        f32 size;
        u32 hit;
        f32 distance;
    } cases[] = {
        {true, 0, 0, 100},      // a thin ray misses
        {true, 0.2f, 1, 10},    // the cone reaches it at the plane
        {true, 0.05f, 0, 100},  // too narrow
        {false, 1.5f, 1, 10},   // the cylinder reaches it
        {false, 0.9f, 0, 100},
    };
    for (const Case& c : cases) {
        f32 d = 100;
        u32 hit = c.cone ? GrGeosetIntersectCone(t.h, &origin, &dir, c.size, &d)
                         : GrGeosetIntersectCylinder(t.h, &origin, &dir, c.size, &d);
        EXPECT_EQ(c.hit, hit) << c.cone << " " << c.size;
        EXPECT_NEAR(c.distance, d, 1e-4) << c.cone << " " << c.size;
    }
    // A sloping triangle is met where the cone's surface first touches its plane.
    Closer slope{Triangles({{-5, 1, 20}, {-5, 5, 30}, {5, 1, 20}})};
    f32 d = 100;
    EXPECT_EQ(0u, GrGeosetIntersectCone(slope.h, &origin, &dir, 0, &d));
    d = 100;
    EXPECT_EQ(1u, GrGeosetIntersectCone(slope.h, &origin, &dir, 0.1f, &d));
    // Plane y = 1 + (z - 20) / 2.5; the cone's top edge y = 0.1 z reaches it at z = 20.
    EXPECT_NEAR(20, d, 0.05);
    // An edge parallel to the axis outside the cylinder is no hit.
    Closer axial{Triangles({{3, 0, 5}, {3, 0.5f, 50}, {3, 0, 50}})};
    d = 100;
    EXPECT_EQ(0u, GrGeosetIntersectCylinder(axial.h, &origin, &dir, 1, &d));
}

TEST(GrGeoset, CollectHitsListsEachHitTriangle) {
    std::vector<GrVec3> corners = Square(10, -1, -1, 1, 1);
    std::vector<GrVec3> far = Square(30, -2, -2, 2, 2);
    corners.insert(corners.end(), far.begin(), far.end());
    Closer g{Triangles(corners)};
    const GrVec3 origin = {0.5f, 0.2f, 0}, dir = {0, 0, 1};
    Array<GrVec3> hits;
    GrGeosetCollectHits(g.h, &origin, &dir, 0, &hits);
    // One triangle of each square, three positions each in index order.
    ASSERT_EQ(6u, hits.count);
    EXPECT_EQ(10.0f, hits.data[0].z);
    EXPECT_EQ(30.0f, hits.data[3].z);
    EXPECT_EQ(corners[3].x, hits.data[0].x);
    // A wide cylinder meets all four triangles.
    hits.Truncate(0);
    GrGeosetCollectHits(g.h, &origin, &dir, 0.75f, &hits);
    EXPECT_EQ(12u, hits.count);
}

TEST(GrGeoset, RaysAgainstNumpy) {
    // Random triangles in a box in front of the origin and random rays through it: the
    // nearest facing triangle, by a straightforward ray-plane solution in numpy.
    u32 seed = 4242;
    auto rnd = [&seed]() {
        seed = seed * 1664525 + 1013904223;
        return (f32)(seed >> 8) / 16777216.0f;
    };
    std::vector<GrVec3> corners;
    for (u32 i = 0; i < 60 * 3; i++) corners.push_back({rnd() * 20 - 10, rnd() * 20 - 10, 20 + rnd() * 40});
    Closer g{Triangles(corners)};
    std::vector<GrVec3> dirs;
    for (u32 i = 0; i < 40; i++) {
        GrVec3 d = {rnd() * 0.5f - 0.25f, rnd() * 0.5f - 0.25f, 1};
        dirs.push_back(d.MulScalar(1 / sqrtf(d.Dot(d))));
    }
    std::ostringstream prog;
    prog.precision(9);
    prog << "import numpy as np\nT = np.array([";
    for (const GrVec3& c : corners) prog << "[" << c.x << "," << c.y << "," << c.z << "],";
    prog << "], dtype=np.float64).reshape(-1, 3, 3)\nD = np.array([";
    for (const GrVec3& d : dirs) prog << "[" << d.x << "," << d.y << "," << d.z << "],";
    prog << "], dtype=np.float64)\n"
            "for d in D:\n"
            "    best = 1000.0\n"
            "    for p0, p1, p2 in T:\n"
            "        if np.cross(p0 - p1, p2 - p1) @ d < 0: continue\n"
            "        n = np.cross(p1 - p0, p2 - p0); den = n @ d\n"
            "        if abs(den) < 1e-12: continue\n"
            "        t = (n @ p0) / den; x = t * d\n"
            "        if t < 0: continue\n"
            "        c = [np.cross(b - a, x - a) @ n for a, b in ((p0, p1), (p1, p2), (p2, p0))]\n"
            "        if min(c) >= 0 or max(c) <= 0: best = min(best, t)\n"
            "    print(best)\n";
    bool ok = false;
    std::istringstream want(dmtest::RunPython(prog.str(), {}, &ok));
    ASSERT_TRUE(ok);
    const GrVec3 origin = {0, 0, 0};
    u32 hits = 0;
    for (const GrVec3& d : dirs) {
        double w;
        want >> w;
        f32 got = 1000;
        GrGeosetIntersectCone(g.h, &origin, &d, 0, &got);
        EXPECT_NEAR(w, got, 1e-3 * w) << d.x << " " << d.y;
        hits += w < 1000;
    }
    EXPECT_GT(hits, 10u);
}

TEST(GrDynaset, LocksStridesAndBounds) {
    struct Case {
        GrFvf f;
        u32 stride;
    } cases[] = {{0x109, 24}, {0x301, 28}, {0x201, 28}, {0x147, 48}};
    for (const Case& c : cases) {
        Closer d{GrDynasetCreate(c.f, 0)};
        EXPECT_EQ(c.stride, GrCast<GrDynaset>(d.h, GR_KIND_DYNAMIC)->stride) << std::hex << c.f;
    }
    Closer h{GrDynasetCreate(0x001, 0)};
    GrDynaset* d = GrCast<GrDynaset>(h.h, GR_KIND_DYNAMIC);
    f32* v = (f32*)GrDynasetLockVertices(h.h, 10);
    for (u32 i = 0; i < 30; i++) v[i] = (f32)i;
    const GrVec3 lo = {0, 0, 0}, hi = {2, 4, 4};
    GrDynasetUnlockVertices(h.h, &lo, &hi);
    EXPECT_NEAR(3, d->bounds.radius, 0.03);
    EXPECT_ED_ASSERT_IN(GrDynasetUnlockVertices(h.h, &lo, &hi), "GrDyn");
    // Relocking fewer keeps what was written.
    v = (f32*)GrDynasetLockVertices(h.h, 4);
    EXPECT_EQ(11.0f, v[11]);
    EXPECT_EQ(4u, d->vertexCount);
    EXPECT_ED_ASSERT_IN(GrDynasetLockVertices(h.h, 4), "GrDyn");
    // A corner beyond a million empties the bounds, and so does a NaN corner on either side.
    const GrVec3 far = {2e6f, 0, 0};
    GrDynasetUnlockVertices(h.h, &lo, &far);
    EXPECT_EQ(0.0f, d->bounds.radius);
    const GrVec3 nanMax = {NAN, 1, 1}, nanMin = {NAN, 0, 0};
    GrDynasetLockVertices(h.h, 4);
    GrDynasetUnlockVertices(h.h, &nanMin, &hi);
    EXPECT_EQ(0.0f, d->bounds.radius);
    GrDynasetLockVertices(h.h, 4);
    GrDynasetUnlockVertices(h.h, &lo, &hi);
    GrDynasetLockVertices(h.h, 4);
    GrDynasetUnlockVertices(h.h, &lo, &nanMax);
    EXPECT_EQ(0.0f, d->bounds.radius);
    // Without corners (the particles of an empty list, a streak without points) as well.
    GrDynasetLockVertices(h.h, 4);
    GrDynasetUnlockVertices(h.h, &lo, &hi);
    GrDynasetLockVertices(h.h, 4);
    GrDynasetUnlockVertices(h.h, nullptr, nullptr);
    EXPECT_EQ(0.0f, d->bounds.radius);
    EXPECT_ED_ASSERT_IN(GrDynasetUnlockIndices(h.h), "GrDyn");
    u16* idx = GrDynasetLockIndices(h.h, 3);
    idx[0] = 0, idx[1] = 1, idx[2] = 2;
    GrDynasetUnlockIndices(h.h);
    EXPECT_EQ(3u, GrDynGetIndexCount(d->id));
    EXPECT_EQ(4u, GrDynGetVertexCount(d->id));
    EXPECT_EQ(0x001u, GrDynGetFormat(d->id));
    // Output through the service: the counts must match.
    GrTransSnapshot* snap = GrTransCapture();
    f32 out[12];
    u16 outIdx[3];
    u32 transformed = 9;
    GrDynOutput(4, out, 0x001, 3, outIdx, d->id, snap->id, nullptr, &transformed, 0);
    EXPECT_EQ(0u, transformed);
    EXPECT_EQ(11.0f, out[11]);
    EXPECT_EQ(2u, outIdx[2]);
    EXPECT_ED_ASSERT_IN(GrDynOutput(4, out, 0x005, 3, outIdx, d->id, snap->id, nullptr, &transformed, 0), "GrDyn");
    EXPECT_ED_ASSERT_IN(GrDynOutput(3, out, 0x001, 3, outIdx, d->id, snap->id, nullptr, &transformed, 0), "GrDyn");
    GrDynasetSetIndices(h.h, 0, nullptr);
    EXPECT_EQ(0u, GrDynGetIndexCount(d->id));
    GrDynOutput(4, out, 0x001, 0, outIdx, d->id, snap->id, nullptr, &transformed, 0);
    // Groups of the base: zero counts are refused.
    const u32 counts[2] = {1, 0};
    struct Probe : GrDynGeometry {
        Probe(const u32* c) : GrDynGeometry(2, c, 0, nullptr) {}
        GrFvf Format() override { return 1; }
        void OutputVertices(u32, void*, GrFvf, u32, u16*, const GrMatrix*, const GrMatrix*, u32*, u32) override {}
        u32 VertexCount() override { return 0; }
    };
    EXPECT_ED_ASSERT_IN(Probe p(counts), "GrDyn");
}

}  // namespace

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Gr/GrFvf.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Mdl/MdlReduce.h"

namespace {

// A flat n x n grid of vertices {x, y, 0, u, v} and its triangles.
struct Grid {
    std::vector<float> v;
    std::vector<u16> idx;
    explicit Grid(int n, float z = 0) {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // a gentle bump keeps the interior from being perfectly flat when z is set
                float h = (x > 0 && y > 0 && x < n - 1 && y < n - 1) ? z * (float)((x * 7 + y * 3) % 5) : 0;
                v.insert(v.end(), {(float)x, (float)y, h, x / (float)(n - 1), y / (float)(n - 1)});
            }
        for (int y = 0; y + 1 < n; ++y)
            for (int x = 0; x + 1 < n; ++x) {
                u16 a = (u16)(y * n + x), b = (u16)(a + 1), c = (u16)(a + n), d = (u16)(c + 1);
                idx.insert(idx.end(), {a, b, d, a, d, c});
            }
    }
    u32 Count() const { return (u32)v.size() / 5; }
};

const GrFvf kFormat = GR_FVF_POSITION | GR_FVF_TEX0;

std::vector<u16> ReduceToError(const Grid& g, float maxCost, const std::vector<u16>& locks = {}) {
    MeshReduceAdj adj;
    MeshReduceAdjBuild(20, g.Count(), g.v.data(), (u32)g.idx.size(), g.idx.data(), 0.1f, &adj);
    std::vector<u16> out;
    MeshReduceToError(kFormat, g.Count(), g.v.data(), (u32)g.idx.size(), g.idx.data(), (u32)locks.size(), locks.data(),
                      &adj, maxCost, 100, 100, &out);
    return out;
}

TEST(MdlReduce, CostBoundAndLockedVertices) {
    ASSERT_EQ(20.0f, GrFvfStride(kFormat));
    Grid g(6);
    EXPECT_EQ(g.idx, ReduceToError(g, 0.0f));
    std::vector<u16> reduced = ReduceToError(g, 1e30f);
    EXPECT_EQ(0u, reduced.size() % 3);
    EXPECT_LT(reduced.size(), g.idx.size() / 2);
    for (u16 i : reduced) EXPECT_LT(i, g.Count());
    // Every triangle kept is still non-degenerate.
    for (size_t t = 0; t < reduced.size(); t += 3) {
        EXPECT_NE(reduced[t], reduced[t + 1]);
        EXPECT_NE(reduced[t + 1], reduced[t + 2]);
        EXPECT_NE(reduced[t], reduced[t + 2]);
    }
    // With every vertex locked nothing can go.
    std::vector<u16> all;
    for (u16 i = 0; i < g.Count(); ++i) all.push_back(i);
    EXPECT_EQ(g.idx, ReduceToError(g, 1e30f, all));
    // The four corners are locked: they all survive (lock entries past the vertices are ignored).
    std::vector<u16> corners = {0, 5, 30, 35, 999};
    std::vector<u16> kept = ReduceToError(g, 1e30f, corners);
    std::set<u16> used(kept.begin(), kept.end());
    for (u16 c : {0, 5, 30, 35}) EXPECT_TRUE(used.count(c)) << c;
}

TEST(MdlReduce, CountLimitsCollapses) {
    // A closed box of 12 triangles (8 corners).
    std::vector<float> v;
    for (int i = 0; i < 8; ++i) v.insert(v.end(), {(float)(i & 1), (float)(i >> 1 & 1), (float)(i >> 2 & 1)});
    std::vector<u16> idx = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                            2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    MeshReduceAdj adj;
    EXPECT_EQ(0u, MeshReduceAdjBuild(12, 8, v.data(), 36, idx.data(), 0.1f, &adj));
    for (i32 n : adj.positionNeighbours) EXPECT_GE(n, 0);  // closed: every edge has a neighbour
    std::vector<u16> out;
    MeshReduceToCount(GR_FVF_POSITION, 8, v.data(), 36, idx.data(), 0, nullptr, &adj, 6, 100, 100, &out);
    // At most (12 - 6) / 2 = 3 collapses of about two triangles each.
    EXPECT_GE(out.size() / 3, 6u);
    EXPECT_LT(out.size() / 3, 12u);
    MeshReduceToCount(GR_FVF_POSITION, 8, v.data(), 36, idx.data(), 0, nullptr, &adj, 12, 100, 100, &out);
    EXPECT_EQ(idx, out);
}

TEST(MdlReduce, AdjacencyNeighboursTwinsAndKeys) {
    // Two triangles over a square, the right pair of vertices duplicated with other
    // coordinates (a texture seam): same position, different index.
    std::vector<float> v = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0};
    std::vector<u16> idx = {0, 1, 2, 0, 2, 3, 4, 6, 5};
    MeshReduceAdj adj;
    EXPECT_EQ(0u, MeshReduceAdjBuild(12, 7, v.data(), 9, idx.data(), 0.1f, &adj));
    EXPECT_EQ(1, adj.positionNeighbours[2]);  // (2, 0) across to triangle 1
    EXPECT_EQ(1, adj.indexNeighbours[2]);
    EXPECT_EQ(0, adj.positionNeighbours[3]);
    EXPECT_EQ(-1, adj.positionNeighbours[0]);
    // Triangle 2's edge (5, 4) is the reverse of (1, 2) only by position.
    EXPECT_EQ(0, adj.positionNeighbours[8]);
    EXPECT_EQ(-1, adj.indexNeighbours[8]);
    EXPECT_EQ((std::vector<u16>{2, 4, 1, 2, 5, 2}), adj.twins);  // most recent member first
    // A directed edge covered twice.
    std::vector<u16> twice = {0, 1, 2, 0, 1, 3};
    EXPECT_EQ(1u, MeshReduceAdjBuild(12, 4, v.data(), 6, twice.data(), 0.1f, &adj));

    // Class keys: within tolerance, but the later vertex's key is one above the earlier's
    // class key only when they come in the order below.
    std::vector<float> near = {0.95f, 0, 0, 1.02f, 0, 0, 5, 5, 5};
    std::vector<u16> one = {0, 1, 2};
    MeshReduceAdjBuild(12, 3, near.data(), 3, one.data(), 0.1f, &adj);
    EXPECT_TRUE(adj.twins.empty());
    std::vector<float> swapped = {1.02f, 0, 0, 0.95f, 0, 0, 5, 5, 5};
    MeshReduceAdjBuild(12, 3, swapped.data(), 3, one.data(), 0.1f, &adj);
    EXPECT_EQ((std::vector<u16>{2, 1, 0}), adj.twins);
}

TEST(MdlReduce, SeamTwinsCollapseTogether) {
    // Two grids side by side, the shared column duplicated (same positions, other u).
    Grid left(5), right(5);
    std::vector<float> v = left.v;
    for (size_t i = 0; i < right.v.size(); i += 5)
        v.insert(v.end(), {right.v[i] + 4, right.v[i + 1], 0, right.v[i + 3] + 2, right.v[i + 4]});
    std::vector<u16> idx = left.idx;
    for (u16 i : right.idx) idx.push_back((u16)(i + 25));
    MeshReduceAdj adj;
    MeshReduceAdjBuild(20, 50, v.data(), (u32)idx.size(), idx.data(), 0.1f, &adj);
    EXPECT_EQ(5u * 3, adj.twins.size());
    std::vector<u16> out;
    MeshReduceToError(kFormat, 50, v.data(), (u32)idx.size(), idx.data(), 0, nullptr, &adj, 1e30f, 100, 100, &out);
    ASSERT_LT(out.size(), idx.size());
    // The seam column keeps the same rows on both sides: no crack opens.
    std::set<float> leftRows, rightRows;
    for (u16 i : out) {
        if (i < 25 && i % 5 == 4) leftRows.insert(v[5 * i + 1]);
        if (i >= 25 && (i - 25) % 5 == 0) rightRows.insert(v[5 * i + 1]);
    }
    EXPECT_EQ(leftRows, rightRows);

    // Locks come with the model's data: one side of the seam locked, the other not. The
    // locked twins stay where they are instead of ending the process.
    std::vector<u16> locks;
    for (u16 row = 0; row < 5; ++row) locks.push_back((u16)(25 + 5 * row));
    MeshReduceToError(kFormat, 50, v.data(), (u32)idx.size(), idx.data(), (u32)locks.size(), locks.data(), &adj, 1e30f,
                      100, 100, &out);
    std::set<u16> used(out.begin(), out.end());
    for (u16 l : locks) EXPECT_TRUE(used.count(l)) << l;
}

// A packed geometry chunk with one grid geoset and the two reduction factors.
std::vector<u8> PackedGrid(float first, float second, u32 geosetFlags) {
    Grid g(6, 0.01f);
    u32 n = g.Count();
    Bytes h;
    h.u32_(38).u32_(0).u32_(0x08).u32_(0).u32_(0).u32_(0);
    h.u8_(0).u8_(0).u16_(0).u8_(0).u8_(0).u16_(0).u32_(0).u32_(0).f32_(first).f32_(second);
    h.u32_(1).u32_(geosetFlags).u32_(0).u32_((u32)g.idx.size()).u32_(n).u32_(1).u32_(1).u32_(1).u32_(0);
    for (u16 i : g.idx) h.u16_(i);
    for (u32 i = 0; i < n; ++i) h.f32_(g.v[5 * i]).f32_(g.v[5 * i + 1]).f32_(g.v[5 * i + 2]);
    for (u32 i = 0; i < n; ++i) h.u16_(0x7FFF).u16_(0x3FFF);
    h.u16_(1).u16_(1).u16_(n).u16_(n).u16_(0).u16_(0);
    for (u32 i = 0; i < n; ++i) h.u16_((u16)(g.v[5 * i + 3] * 65535)).u16_((u16)(g.v[5 * i + 4] * 65535));
    h.u16_(n).u8_(0).u8_(0);
    return MakeImage(2, {{3000, h.b}});
}

// The three index counts of the first geoset and the chunk's size.
std::vector<u32> GeosetCounts(const std::vector<u8>& packed) {
    Array<u8> model, collision;
    EXPECT_EQ(1u, MdlBloatImages("m", (u32)packed.size(), packed.data(), &model, &collision));
    auto chunks = ReadImage(model.data, model.count);
    if (!chunks.count(4000)) return {};
    const std::vector<u8>& c = chunks[4000];
    return {Get32(c, 84 + 4), Get32(c, 84 + 8), Get32(c, 84 + 12), (u32)c.size()};
}

TEST(MdlReduce, BloaterKeepsOnlyUsefulReducedLists) {
    const u32 full = 150, vertexBytes = 36 * 32, tail = 4 + 4;
    // No factors, or a bound nothing meets: one list, three equal counts.
    for (float f : {0.0f, 1e-30f}) {
        std::vector<u32> c = GeosetCounts(PackedGrid(f, f, 0));
        ASSERT_EQ(4u, c.size());
        EXPECT_EQ((std::vector<u32>{full, full, full}), std::vector<u32>(c.begin(), c.begin() + 3)) << f;
        EXPECT_EQ(84 + 36 + 2 * full + vertexBytes + tail, c[3]);
    }
    // A bound that saves too little keeps the full list (147 of 150 indices).
    std::vector<u32> c = GeosetCounts(PackedGrid(0.1f, 0.0f, 0));
    EXPECT_EQ((std::vector<u32>{full, full, full}), std::vector<u32>(c.begin(), c.begin() + 3));
    // Both levels reduced: both lists stored after the full one.
    c = GeosetCounts(PackedGrid(0.3f, 1.0f, 0));
    ASSERT_EQ(4u, c.size());
    EXPECT_LT(c[1], full * 9 / 10);
    EXPECT_LT(c[2], c[1]);
    EXPECT_EQ(84 + 36 + 2 * (full + c[1] + c[2]) + vertexBytes + tail, c[3]);
    // Geoset flag 0x02 turns the first level off: it keeps the full count, the second its own.
    c = GeosetCounts(PackedGrid(1.0f, 1.0f, 0x02));
    EXPECT_EQ(full, c[1]);
    EXPECT_LT(c[2], full * 9 / 10);
    EXPECT_EQ(84 + 36 + 2 * (full + c[2]) + vertexBytes + tail, c[3]);
}

}  // namespace

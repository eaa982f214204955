/*
 * Tests how MdlSeamWeld joins vertices that parts share along a seam, within one material and
 * across two. Each test fills Part arrays, wraps them as sources that only point at those arrays,
 * and passes the materials holding them to the weld, which writes joined vertices, bone groups and
 * three index lists back into the same materials and marks the bones in use. Out then reads single
 * vertices back. The last test also feeds malformed sources and expects a refusal.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "Gr/GrFvf.h"
#include "Mdl/MdlSeam.h"
#include "Mdl/MdlSeamTestVertex.h"
#include "Support/TestLog.h"

namespace {

const GrFvf kFvf = kMdlTestSkinFvf;

using V = MdlTestSkinVertex;

// A source geoset over its own vertex array.
struct Part {
    std::vector<V> vertices;
    std::vector<u16> list = {0, 1, 2};
    // The source holds raw pointers into this part, so the part must stay alive and its vectors
    // must not be resized until the weld is done. All three lists are the same one here; a test
    // that needs distinct lists overwrites them afterwards.
    MdlSeamSource Source(std::vector<u32> sizes, std::vector<u32> bones, std::vector<MdlSeamEntry> seams) const {
        MdlSeamSource s;
        s.vertices = (const u8*)vertices.data();
        s.vertexCount = (u32)vertices.size();
        s.groupSizes = sizes;
        s.groupBones = bones;
        s.seams = seams;
        for (int j = 0; j < 3; ++j) {
            s.lists[j] = list.data();
            s.listCounts[j] = (u32)list.size();
        }
        return s;
    }
};

V Out(const MdlSeamMaterial& m, u32 i) {
    V v;
    // Vertex i starts at i times the stride; copying the bytes out avoids reading a V through a
    // cast pointer.
    memcpy(&v, &m.vertices[(size_t)i * m.stride], sizeof v);
    return v;
}

MdlSeamMaterial Material() {
    MdlSeamMaterial m;
    m.fvf = kFvf;
    m.stride = GrFvfStride(kFvf);
    return m;
}

TEST(MdlSeam, SeamVerticesWeldedWithinTheTolerance) {
    // Source hands the array over as bytes and Out copies a whole V, so both work only while the
    // struct is as large as the format's stride.
    ASSERT_EQ(sizeof(V), GrFvfStride(kFvf));
    // Against A's 0.5 the first u differs by 0.003 and welds, giving 3 + 3 - 1 = 5 vertices; the
    // second differs by 0.1 and all 6 stay.
    for (float u : {0.503f, 0.6f}) {
        Part a, b;
        a.vertices = {{0, 0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 0, 1, 0.5f, 0.5f}};
        b.vertices = {{1.01f, 1, 0, 0, 0, 1, 0, u, 0.5f}, {2, 1, 0, 0, 0, 0, 1, 0, 0}, {2, 2, 0, 0, 0, 0, 1, 1, 1}};
        std::vector<MdlSeamMaterial> mats(1, Material());
        // Entry {2, 7, 8} names vertex 2 of A and {0, 7, 8} vertex 0 of B; the equal pair 7, 8
        // makes them partners although their x differ by 0.01.
        mats[0].sources.push_back(a.Source({1}, {3}, {{2, 7, 8}}));
        mats[0].sources.push_back(b.Source({1}, {3}, {{0, 7, 8}}));
        std::vector<u32> use(4, 0);
        // Starts true to show that the call itself clears it.
        bool tooMany = true;
        ASSERT_TRUE(MdlSeamWeld(&mats, &use, &tooMany));
        EXPECT_FALSE(tooMany);
        EXPECT_EQ((std::vector<u32>{0, 0, 0, 1}), use);
        const MdlSeamMaterial& m = mats[0];
        bool welded = u < 0.55f;
        EXPECT_EQ(welded ? 5u : 6u, m.vertexCount) << u;
        EXPECT_EQ((std::vector<u32>{1}), m.groupSizes);
        ASSERT_EQ(6u, m.lists[0].size());
        // B's seam vertex: the same output vertex as A's, or one with A's position and normal.
        V fromA = Out(m, m.lists[0][2]), fromB = Out(m, m.lists[0][3]);
        EXPECT_EQ(welded, m.lists[0][2] == m.lists[0][3]) << u;
        EXPECT_EQ(1.0f, fromB.x);
        EXPECT_EQ(1.0f, fromB.nz);
        EXPECT_EQ(fromA.x, fromB.x);
        EXPECT_EQ(welded ? 0.5f : u, fromB.u);
        EXPECT_EQ(0u, fromB.palette);
    }
}

TEST(MdlSeam, OtherMaterialsShareThePositionOnly) {
    Part a, b;
    a.vertices = {{0, 0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 0, 1, 0.5f, 0.5f}};
    // The seam vertex lies 0.2 from A's and has another normal, yet takes both from A; equal
    // coordinates still merge nothing across materials, so each keeps three vertices.
    b.vertices = {{1.2f, 1, 0, 0, 1, 0, 0, 0.5f, 0.5f}, {2, 1, 0, 0, 0, 0, 1, 0, 0}, {2, 2, 0, 0, 0, 0, 1, 1, 1}};
    std::vector<MdlSeamMaterial> mats(2, Material());
    mats[0].sources.push_back(a.Source({1}, {0}, {{2, 1, 2}}));
    mats[1].sources.push_back(b.Source({1}, {0}, {{0, 1, 2}}));
    std::vector<u32> use(1, 0);
    bool tooMany = false;
    ASSERT_TRUE(MdlSeamWeld(&mats, &use, &tooMany));
    EXPECT_EQ(3u, mats[0].vertexCount);
    EXPECT_EQ(3u, mats[1].vertexCount);
    V seam = Out(mats[1], mats[1].lists[0][0]);
    EXPECT_EQ(1.0f, seam.x);
    EXPECT_EQ(1.0f, seam.nz);
    EXPECT_EQ(0.0f, seam.nx);
}

TEST(MdlSeam, SeamBonesLimitedToFour) {
    // Each part: a plain vertex and a seam vertex in a group of three bones (all used).
    Part a, b;
    a.vertices = {{0, 0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 0, 1, 0, 0}, {1, 1, 0, 0, 0, 0, 1, 0, 0}};
    b.vertices = {{1, 1, 0, 0, 0, 0, 1, 0, 0}, {2, 1, 0, 0, 0, 0, 1, 0, 0}, {2, 2, 0, 0, 0, 0, 1, 0, 0}};
    std::vector<MdlSeamMaterial> mats(1, Material());
    mats[0].sources.push_back(a.Source({3}, {2, 1, 0}, {{2, 5, 5}}));
    // With A's 2, 1, 0 this makes six different bones at the seam, two over the limit; the lowest
    // four remain.
    mats[0].sources.push_back(b.Source({3}, {5, 4, 3}, {{0, 5, 5}}));
    std::vector<u32> use(6, 0);
    bool tooMany = false;
    TestLogCapture log;
    ASSERT_TRUE(MdlSeamWeld(&mats, &use, &tooMany));
    EXPECT_EQ(2, log.Count("too many seam groups for combine"));
    const MdlSeamMaterial& m = mats[0];
    EXPECT_EQ(5u, m.vertexCount);  // the seam welded (equal coordinates)
    // Groups {0,1,2}, {3,4,5} and the seam's {0,1,2,3}.
    EXPECT_EQ((std::vector<u32>{3, 3, 4}), m.groupSizes);
    // Bones come out ascending within each group, whatever order the sources listed them in.
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3}), m.groupBones);
    EXPECT_EQ(2u, Out(m, m.lists[0][2]).palette);

    // A seam whose bones nothing else uses keeps its groups and marks their bones.
    Part c;
    c.vertices = {{0, 0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0, 1, 0, 0}, {1, 1, 0, 0, 0, 0, 1, 0, 0}};
    std::vector<MdlSeamMaterial> lone(1, Material());
    lone[0].sources.push_back(c.Source({1, 1}, {0, 1}, {{1, 9, 9}}));
    std::vector<u32> use2(2, 0);
    ASSERT_TRUE(MdlSeamWeld(&lone, &use2, &tooMany));
    EXPECT_EQ((std::vector<u32>{1, 1}), use2);
    EXPECT_EQ((std::vector<u32>{1, 1}), lone[0].groupSizes);
}

TEST(MdlSeam, IndexListsAndBrokenSources) {
    Part a;
    a.vertices = {{0, 0, 0, 0, 0, 0, 1, 0, 0},
                  {1, 0, 0, 0, 0, 0, 1, 0, 0},
                  {1, 1, 0, 0, 0, 0, 1, 0, 0},
                  {0, 1, 0, 0, 0, 0, 1, 0, 0}};
    std::vector<u16> full = {0, 1, 2, 0, 2, 3}, coarse = {0, 1, 2};
    std::vector<MdlSeamMaterial> mats(1, Material());
    MdlSeamSource s = a.Source({1}, {0}, {});
    s.lists[0] = s.lists[1] = full.data();
    s.listCounts[0] = s.listCounts[1] = 6;
    s.lists[2] = coarse.data();
    s.listCounts[2] = 3;
    mats[0].sources.push_back(s);
    std::vector<u32> use(1, 0);
    bool tooMany = false;
    ASSERT_TRUE(MdlSeamWeld(&mats, &use, &tooMany));
    EXPECT_EQ(full, mats[0].lists[0]);
    EXPECT_EQ(full, mats[0].lists[1]);  // list 1 as long as list 0: list 0 serves
    EXPECT_EQ(coarse, mats[0].lists[2]);

    struct Case {
        const char* what;
        std::vector<u32> sizes, bones;
        std::vector<MdlSeamEntry> seams;
        u32 palette;
    } cases[] = {
        {"palette word past the groups", {1}, {0}, {}, 1},
        {"bone past the skeleton", {1}, {4}, {}, 0},
        {"five bones in a group", {5}, {0, 0, 0, 0, 0}, {}, 0},
        {"seam past the vertices", {1}, {0}, {{9, 1, 1}}, 0},
        {"seams out of order", {1}, {0}, {{2, 1, 1}, {1, 1, 1}}, 0},
    };
    for (const Case& c : cases) {
        Part p = a;
        p.vertices[1].palette = c.palette;
        std::vector<MdlSeamMaterial> bad(1, Material());
        bad[0].sources.push_back(p.Source(c.sizes, c.bones, c.seams));
        // One entry per bone, so only bone 0 exists here. The five-bone case repeats 0 for that
        // reason: its group size is then the only thing wrong.
        std::vector<u32> u(1, 0);
        EXPECT_FALSE(MdlSeamWeld(&bad, &u, &tooMany)) << c.what;
    }
}

}  // namespace

/*
 * Checks how cloth is turned from its packed form into simulation data, first through the edge
 * builder and the connectivity check alone, then through whole model images. ClothRecord writes
 * one packed record, PackedCloth wraps records in chunk 3000, and BloatedCloth runs the conversion
 * and cuts the cloth block out of chunk 4000. The tests then read that block by byte offset, so
 * the sizes written by the helpers and the offsets in the checks have to change together.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Mdl/MdlCloth.h"
#include "Support/TestLog.h"

namespace {

// The quad has four sides and one diagonal, so 5 edges. Bending adds the pair (1, 3) across the
// diagonal, giving 6. An edge with both ends locked is dropped: with 2 locked, (0, 1) goes and 4
// or 5 remain; with 4 locked, nothing is left.
TEST(MdlCloth, EdgesOfAQuad) {
    // Two triangles over a unit square sharing the diagonal (0, 2).
    std::vector<float> v = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    std::vector<u16> idx = {0, 1, 2, 0, 2, 3};
    MeshReduceAdj adj;
    MeshReduceAdjBuild(12, 4, v.data(), 6, idx.data(), 0.1f, &adj);
    struct Case {
        u32 locked, bend, edges;
    } cases[] = {{0, 0, 5}, {0, 1, 6}, {2, 0, 4}, {2, 1, 5}, {4, 1, 0}};
    for (const Case& c : cases) {
        std::vector<u16> pairs;
        std::vector<float> lengths;
        ASSERT_EQ(1u, IMdlDecompClothEdges(12, 4, v.data(), 6, idx.data(), c.locked, &adj, c.bend, &pairs, &lengths));
        EXPECT_EQ(c.edges, lengths.size()) << c.locked << " " << c.bend;
        for (size_t e = 0; e < lengths.size(); ++e) {
            EXPECT_LT(pairs[2 * e], pairs[2 * e + 1]);
            // Pairs are stored smaller index first, so checking the larger end is enough to show
            // that at least one end is free.
            EXPECT_GE(pairs[2 * e + 1], c.locked);
        }
    }
    std::vector<u16> pairs;
    std::vector<float> lengths;
    IMdlDecompClothEdges(12, 4, v.data(), 6, idx.data(), 0, &adj, 1, &pairs, &lengths);
    // The first triangle gives its edges, then the bending pair (1, 3) follows, then the second
    // triangle adds only its new edges (2, 3) and (0, 3). Entry 2 is the diagonal (0, 2), whose
    // length is the square root of 2.
    EXPECT_EQ((std::vector<u16>{0, 1, 1, 2, 0, 2, 1, 3, 2, 3, 0, 3}), pairs);
    EXPECT_NEAR(1.41421f, lengths[2], 1e-4);
    // A vertex on top of another gives a rest length too short to simulate.
    std::vector<float> flat = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
    EXPECT_EQ(0u, IMdlDecompClothEdges(12, 4, flat.data(), 6, idx.data(), 0, &adj, 0, &pairs, &lengths));
}

TEST(MdlCloth, ValidateWalksFromLockedVertices) {
    std::vector<u16> joined = {0, 1, 2, 1, 3, 2};
    EXPECT_EQ(1u, MdlClothValidate(4, 6, joined.data(), 1));
    TestLogCapture log;
    // Triangle (0, 1, 2) holds the locked vertex 0, while vertices 3 to 6 form a separate patch.
    // That patch has five edges, yet only the first one found is reported.
    std::vector<u16> island = {0, 1, 2, 3, 4, 5, 4, 6, 5};
    EXPECT_EQ(0u, MdlClothValidate(7, 9, island.data(), 1));
    EXPECT_TRUE(log.Has(2, "Cloth edge (3, 4) is not connected to a locked vertex."));
    EXPECT_EQ(1u, log.Count("is not connected"));
    EXPECT_EQ(0u, MdlClothValidate(4, 6, joined.data(), 0));  // nothing locked
    std::vector<u16> unused = {1, 2, 3};
    EXPECT_EQ(0u, MdlClothValidate(4, 3, unused.data(), 1));  // locked vertex 0 not in the mesh
}

// A packed cloth record: an n x n grid hanging from its first row (locked), t = 1.
Bytes ClothRecord(int n, u32 locked, u32 flags, std::vector<std::pair<u16, u8>> pins, u16 badIndex = 0) {
    u32 v = (u32)(n * n);
    std::vector<u16> idx;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            // Corners of one cell: a and b on the upper row, c and d below them. For n = 2 the
            // cell gives the triangles (0, 1, 3) and (0, 3, 2).
            u16 a = (u16)(y * n + x), b = (u16)(a + 1), c = (u16)(a + n), d = (u16)(c + 1);
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
    // Zero means no bad index, so this helper can't plant index 0 on purpose.
    if (badIndex) idx[4] = badIndex;
    Bytes r;
    r.u32_(1).u32_(2).u32_(0xC1C1).u8_(flags).f32_(0.5f).u8_(4).u8_(1).u8_(1);
    r.u16_(v).u32_((u32)idx.size()).u16_(locked).u8_(1).u16_((u32)pins.size());
    r.u32_(0xA1).u32_(0xB1).u32_(0xB2);
    // Flag 0x40 means one word for every vertex; without it only the locked vertices have words.
    // The values are 1000 + i, so a test can tell which vertex a word belonged to after
    // reordering.
    u32 c = (flags & 0x40) ? v : locked;
    for (u32 i = 0; i < c; ++i) r.u32_(1000 + i);
    // Each vertex is 20 bytes: a position and two zero floats. Vertex 12 of a 5 x 5 grid lies at x
    // = 2, y = -2. The small z ripple of 0, 0.01 or 0.02 keeps the grid from being perfectly flat.
    for (u32 i = 0; i < v; ++i)
        r.f32_((float)(i % n)).f32_(-(float)(i / n)).f32_(0.01f * (float)((i * 7) % 3)).f32_(0).f32_(0);
    for (u16 i : idx) r.u16_(i);
    r.fill(36, 0x36);
    for (auto& p : pins) r.u16_(p.first).u8_(p.second);
    return r;
}

std::vector<u8> PackedCloth(const std::vector<Bytes>& records) {
    Bytes body;
    for (const Bytes& r : records) body.add(r);
    Bytes h;
    h.u32_(38).u32_(0).u32_(0x20).u32_(0).u32_(0).u32_(0);
    h.u8_(0).u8_(0).u16_(0).u8_(0).u8_(0).u16_(0).u32_(0).u32_(0).f32_(0).f32_(0);
    // The cloth block is preceded by its byte size and its record count, both taken from the real
    // body, so a shortened record still has a matching block size.
    h.u32_((u32)body.size()).u32_((u32)records.size()).add(body);
    return MakeImage(2, {{3000, h.b}});
}

std::vector<u8> BloatedCloth(const std::vector<u8>& packed, u32* result) {
    Array<u8> model, collision;
    *result = MdlBloatImages("m", (u32)packed.size(), packed.data(), &model, &collision);
    auto chunks = ReadImage(model.data, model.count);
    if (!chunks.count(4000)) return {};
    // The cloth block starts 84 bytes into chunk 4000 for the models built here. It opens with a
    // byte size and a record count, so the first record is at offset 8 of the result.
    return std::vector<u8>(chunks[4000].begin() + 84, chunks[4000].end());
}

float ClothF(const std::vector<u8>& b, size_t at) {
    float f;
    // Copied bytewise because the offsets need not be aligned: the data of the first record starts
    // at 8 + 46 = 54.
    memcpy(&f, &b[at], 4);
    return f;
}

TEST(MdlCloth, BloatedRecords) {
    u32 result = 0;
    // All vertices locked: no simulation mesh, records carried as they are.
    std::vector<u8> c = BloatedCloth(PackedCloth({ClothRecord(2, 4, 0, {})}), &result);
    EXPECT_EQ(1u, result);
    ASSERT_GE(c.size(), 8u + 46);
    EXPECT_EQ(1u, Get32(c, 4));
    // The packed flags were 0, so 0x02 is set by the conversion. The 5 x 5 grid below, which has
    // free vertices, keeps exactly 0x40.
    EXPECT_EQ(0x02u, c[8 + 0x0C]);
    EXPECT_EQ(0u, Get16(c, 8 + 0x22));  // no pin weights
    EXPECT_EQ(0u, Get16(c, 8 + 0x24));  // every edge between locked vertices
    EXPECT_EQ(0u, Get16(c, 8 + 0x28));
    EXPECT_EQ(0u, Get32(c, 8 + 0x2A));
    // The stored size leaves out the 8 bytes that hold the size and the record count.
    EXPECT_EQ(Get32(c, 0) + 8, c.size());
    EXPECT_EQ(46u + 4 * (1 + 2 + 4) + 4 * 20 + 2 * 6 + 36, Get32(c, 0));

    // A 5 x 5 grid hanging from its top row, with one pinned vertex and words for all vertices.
    c = BloatedCloth(PackedCloth({ClothRecord(5, 5, 0x40, {{12, 255}}), ClothRecord(2, 4, 0, {})}), &result);
    EXPECT_EQ(1u, result);
    ASSERT_GE(c.size(), 8u + 46);
    EXPECT_EQ(2u, Get32(c, 4));
    const u8* h = c.data() + 8;
    // Offsets into the 46-byte record header. The last field read, at 0x2A, is four bytes long and
    // ends exactly at 46.
    u32 flags = h[0x0C], v = Get16(c, 8 + 0x14), i = Get32(c, 8 + 0x16), L = Get32(c, 8 + 0x1A);
    u32 pins = Get16(c, 8 + 0x22), e = Get16(c, 8 + 0x24), s = Get16(c, 8 + 0x26), m = Get16(c, 8 + 0x28);
    u32 j = Get32(c, 8 + 0x2A);
    EXPECT_EQ(0x40u, flags);
    EXPECT_EQ(25u, v);
    EXPECT_EQ(96u, i);
    EXPECT_EQ(5u, L);
    // One weight for each of the 25 - 5 free vertices, although the packed record named a single
    // pin.
    EXPECT_EQ(20u, pins);
    EXPECT_GT(j, 0u);
    EXPECT_LT(j, i);
    EXPECT_LE(m, v);
    EXPECT_GT(s, 0u);
    EXPECT_GT(e, s);
    // Vertices outside the simulation mesh are bound to it. Each takes 18 bytes: three float
    // weights and three 16-bit vertex numbers.
    u32 bound = v - m;
    size_t size = 46 + 4 * (1 + 2 + 25) + 25 * 20 + 2 * i + 36 + 4 * pins + 8 * e + 8 * s + 2 * j + 18 * bound;
    size_t second = 46 + 4 * (1 + 2 + 4) + 4 * 20 + 2 * 6 + 36;
    EXPECT_EQ(size + second, Get32(c, 0));
    EXPECT_EQ(8 + size + second, c.size());
    // Locked vertices keep their numbers, words and places; the words moved with their vertices.
    size_t words = 8 + 46 + 12, verts = words + 4 * 25;
    for (u32 k = 0; k < 5; ++k) {
        EXPECT_EQ(1000 + k, Get32(c, words + 4 * k));
        EXPECT_EQ((float)k, ClothF(c, verts + 20 * k));
    }
    // Starts at a value no weight has, so the check below also fails if vertex 12 is never met.
    float pinned = -1;
    for (u32 k = 5; k < 25; ++k) {
        // Free vertices may be renumbered, so the word gives back the old number: 1012 means
        // vertex 12, whose position must still be (2, -2). Its weight is found at k - 5 because
        // locked vertices have none, and the packed 255 becomes 1.0.
        u32 was = Get32(c, words + 4 * k) - 1000;
        EXPECT_EQ((float)(was % 5), ClothF(c, verts + 20 * k));
        EXPECT_EQ(-(float)(was / 5), ClothF(c, verts + 20 * k + 4));
        if (was == 12) pinned = ClothF(c, verts + 25 * 20 + 2 * i + 36 + 4 * (k - 5));
    }
    EXPECT_EQ(1.0f, pinned);
    // The bound vertices name simulation vertices, with weights summing to 1.
    size_t at = verts + 25 * 20 + 2 * i + 36 + 4 * pins + 8 * e + 8 * s;
    for (u32 k = 0; k < j; ++k) EXPECT_LT(Get16(c, at + 2 * k), m);
    at += 2 * j;
    for (u32 b = 0; b < bound; ++b) {
        EXPECT_NEAR(1.0f, ClothF(c, at + 12 * b) + ClothF(c, at + 12 * b + 4) + ClothF(c, at + 12 * b + 8), 1e-4);
        // The number triples come after the weights of all bound vertices, not next to the weights
        // of their own vertex.
        for (int q = 0; q < 3; ++q) EXPECT_LT(Get16(c, at + 12 * bound + 6 * b + 2 * q), m);
    }
}

// A 3 x 3 grid has vertices 0 to 8 with 0 to 2 locked, so index 9 is the first one out of range
// and pin 1 falls on a locked vertex. One bad record leaves no chunk 4000 at all.
TEST(MdlCloth, BrokenRecordsFailTheChunk) {
    struct Case {
        const char* what;
        Bytes record;
    } cases[] = {
        {"index past the vertices", ClothRecord(3, 3, 0, {}, 9)},
        {"pin on a locked vertex", ClothRecord(3, 3, 0, {{1, 9}})},
        {"pin past the vertices", ClothRecord(3, 3, 0, {{9, 9}})},
        {"more locked than vertices", ClothRecord(2, 5, 0, {})},
    };
    for (const Case& c : cases) {
        // Starts at 1 so that the 0 checked below must come from the conversion.
        u32 result = 1;
        TestLogCapture log;
        EXPECT_TRUE(BloatedCloth(PackedCloth({c.record}), &result).empty()) << c.what;
        EXPECT_EQ(0u, result) << c.what;
        EXPECT_TRUE(log.Contains("Model Decomp failed on 'm' chunk 3000")) << c.what;
    }
    // A record cut short.
    Bytes cut = ClothRecord(3, 3, 0, {});
    cut.b.resize(cut.b.size() - 1);
    u32 result = 1;
    EXPECT_TRUE(BloatedCloth(PackedCloth({cut}), &result).empty());
}

}  // namespace

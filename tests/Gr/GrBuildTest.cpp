// Geometry builders, colour textures and materials, the model reach, and the render stage
// builder.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "Gr/GrBuild.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrStage.h"
#include "Gr/GrTexture.h"
#include "Img/Img.h"
#include "Support/TestAssert.h"

namespace {

struct BuildVertex {
    f32 p[3], n[3], uv[2];
};

struct Geo {
    HGrGeoset h;
    GrGeoset* g;
    explicit Geo(HGrGeoset handle) : h(handle), g(GrCast<GrGeoset>(handle, GR_KIND_GEOSET)) {}
    ~Geo() { HandleClose(h); }
    u32 Vertices() const { return g->vertexData->vertexCount; }
    const BuildVertex& At(u32 i) const { return ((const BuildVertex*)g->vertexData->bytes.data)[i]; }
    u32 Index(u32 i) const { return g->indices.data[i]; }
};

// Every triangle winds the same way relative to its corners' normal.
void ExpectConsistentWinding(const Geo& geo) {
    int sign = 0;
    for (u32 t = 0; t < geo.g->indices.count; t += 3) {
        const BuildVertex &a = geo.At(geo.Index(t)), &b = geo.At(geo.Index(t + 1)), &c = geo.At(geo.Index(t + 2));
        GrVec3 pa = {a.p[0], a.p[1], a.p[2]}, pb = {b.p[0], b.p[1], b.p[2]}, pc = {c.p[0], c.p[1], c.p[2]};
        GrVec3 n = pb.Sub(pa).Cross(pc.Sub(pa));
        f32 d = n.x * a.n[0] + n.y * a.n[1] + n.z * a.n[2];
        int s = d > 0 ? 1 : -1;
        if (!sign) sign = s;
        EXPECT_EQ(sign, s) << "triangle " << t / 3;
    }
}

TEST(GrBuild, Quads) {
    const f32 rect[4] = {0, 0, 1, 1};
    Geo flipped(GrBuildQuadGeoset(rect, 1, 2));
    ASSERT_EQ(4u, flipped.Vertices());
    EXPECT_EQ(0x105u, flipped.g->vertexData->format);
    for (u32 i = 0; i < 4; i++) {
        const BuildVertex& v = flipped.At(i);
        EXPECT_EQ(2.0f, v.p[2]);
        EXPECT_EQ(-1.0f, v.n[2]);
        // The texture's top row (v 0) lies at y = 1.
        EXPECT_EQ(v.p[1] == 1 ? 0.0f : 1.0f, v.uv[1]);
        EXPECT_EQ(v.p[0], v.uv[0]);
    }
    EXPECT_EQ((std::vector<u16>{0, 1, 2, 2, 1, 3}), std::vector<u16>(flipped.g->indices.data, flipped.g->indices.data + 6));
    Geo plain(GrBuildQuadGeoset(rect, 0, 0));
    EXPECT_EQ(-1.0f, plain.At(0).uv[0]);
    EXPECT_EQ(1.0f, plain.At(3).uv[1]);
    ExpectConsistentWinding(flipped);
}

TEST(GrBuild, BoxesWrapTheTextureAroundTheSides) {
    const GrVec3 lo = {-1, -2, 0}, hi = {3, 2, 5};
    Geo box(GrBuildBoxGeoset(&lo, &hi));
    ASSERT_EQ(26u, box.Vertices());
    ASSERT_EQ(48u, box.g->indices.count);
    ExpectConsistentWinding(box);
    // Every normal points away from the centre; the sides run u 0 to 1 around.
    for (u32 i = 0; i < 26; i++) {
        const BuildVertex& v = box.At(i);
        f32 d = (v.p[0] - 1) * v.n[0] + (v.p[1] - 0) * v.n[1] + (v.p[2] - 2.5f) * v.n[2];
        EXPECT_GT(d, 0) << i;
    }
    EXPECT_EQ(1.0f, box.At(25).uv[0]);
    EXPECT_EQ(0.75f, box.At(25).uv[1]);
    EXPECT_EQ(0.25f, box.At(10).uv[1]);
    EXPECT_ED_ASSERT_IN(GrBuildBoxGeoset(&hi, &lo), "GrBuild");
}

TEST(GrBuild, CylindersAndDiscs) {
    const f32 centre[2] = {1, 2}, heights[2] = {5, 7};
    Geo cyl(GrBuildCylinderGeoset(centre, heights, 10, 4));
    ASSERT_EQ(22u, cyl.Vertices());
    ASSERT_EQ(48u, cyl.g->indices.count);
    f32 e = atan2f(1, 10) / (f32)M_PI;
    EXPECT_NEAR(0.0317, e, 1e-4);
    EXPECT_FLOAT_EQ(0.5f + e, cyl.At(1).uv[1]);
    EXPECT_FLOAT_EQ(0.5f - e, cyl.At(4 + 3).uv[1]);
    // The seam closes exactly: the last rim vertex is the first.
    EXPECT_EQ(0, memcmp(cyl.At(1).p, cyl.At(5).p, 12));
    EXPECT_EQ(1.0f, cyl.At(5).uv[0]);
    ExpectConsistentWinding(cyl);
    EXPECT_ED_ASSERT_IN(GrBuildCylinderGeoset(centre, heights, 1, 2), "GrBuild");

    const u8 white[4] = {255, 255, 255, 255};
    HGrMaterial mat = GrBuildColorMaterialDefault(white);
    const GrVec3 c = {0, 0, 3};
    HGrModel disc = GrBuildDiscModel(&c, 3, 2, 1, mat);
    GrGeoset* g = IGrModelFromHandle(disc)->parts.data[0].geoset;
    ASSERT_EQ(4u, g->vertexData->vertexCount);
    EXPECT_EQ((std::vector<u16>{0, 2, 1, 0, 3, 2, 0, 1, 3}), std::vector<u16>(g->indices.data, g->indices.data + 9));
    const BuildVertex* v = (const BuildVertex*)g->vertexData->bytes.data;
    EXPECT_EQ(0.5f, v[0].uv[0]);
    EXPECT_EQ(1.0f, v[1].uv[0]);
    EXPECT_EQ(2.0f, v[1].p[0]);
    EXPECT_NEAR(0.5 - 0.5 * sin(2 * M_PI / 3), v[2].uv[1], 1e-6);
    HandleClose(disc);
    EXPECT_ED_ASSERT_IN(GrBuildDiscModel(&c, 2, 2, 1, mat), "GrBuild");
    HandleClose(mat);
}

TEST(GrBuild, ColourTexturesAndMaterials) {
    struct Case {
        u8 alpha;
        u32 format;
        u32 op;
    } cases[] = {{0, IMG_FORMAT_DXT1, 7}, {128, IMG_FORMAT_DXT5, 7}, {255, IMG_FORMAT_DXT1, 0}};
    for (const Case& c : cases) {
        const u8 colour[4] = {0x20, 0x80, 0xC0, c.alpha};
        u8 block[16];
        EXPECT_EQ(c.format, GrBuildColorBlock(colour, block));
        u32 words[2];
        if (c.alpha == 0) {
            for (u32 i = 0; i < 8; i++) EXPECT_EQ(0xFF, block[i]);
        } else if (c.alpha == 255) {
            ImgDxtUniformColorBlock(words, 0xFFC08020, 1);
            EXPECT_EQ(0, memcmp(block, words, 8));
        } else {
            ImgDxtUniformAlphaBlock(words, 128);
            EXPECT_EQ(0, memcmp(block, words, 8));
            ImgDxtUniformColorBlock(words, 0x80C08020, 0);
            EXPECT_EQ(0, memcmp(block + 8, words, 8));
        }
        HGrTexture t = GrBuildColorTexture(colour);
        CIGrTexture* to = IGrTextureFromHandle(t);
        EXPECT_EQ(c.format, to->data->format);
        EXPECT_EQ(3u, to->data->levels);
        HandleClose(t);
        HGrMaterial m = GrBuildColorMaterial(colour, 0x2000, 0);
        CIGrMaterial* mo = IGrMaterialFromHandle(m);
        auto* plain = static_cast<GrPlainBlock*>(mo->stageBlock);
        EXPECT_EQ(c.op, plain->ops.data[0]) << (int)c.alpha;
        EXPECT_EQ(c.op ? 11u : 2u, mo->sortOrder);
        EXPECT_EQ(0x2000u, mo->materialFlags);
        EXPECT_EQ(1u, mo->textureSet->textures.data[0]->refcount);  // the builder's handle is closed
        HandleClose(m);
    }
    const u8 grey[4] = {128, 128, 128, 255};
    HGrTextureCube cube = GrBuildColorTextureCube(grey, 0);
    EXPECT_EQ(IMG_FORMAT_DXT1, IGrTextureFromHandle(cube)->data->format);
    HandleClose(cube);
}

TEST(GrBuild, ModelsRange) {
    const u8 white[4] = {255, 255, 255, 255};
    HGrMaterial mat = GrBuildColorMaterialDefault(white);
    const f32 rect[4] = {-1, -1, 1, 1};
    HGrModel a = GrBuildQuadModel(rect, 1, 4, mat);
    const f32 centre[2] = {10, 0}, heights[2] = {0, 2};
    HGrModel b = GrBuildCylinderModel(centre, heights, 1, 8, mat);
    const f32 point[2] = {0, 0};
    f32 reach, z[2];
    HGrModel both[2] = {a, b};
    GrBoundModelsRange(2, both, point, &reach, z);
    const GrBounds& cb = IGrModelFromHandle(b)->parts.data[0].worldBound;
    EXPECT_NEAR(10 + cb.radius, reach, 1e-4);
    const GrBounds& qb = IGrModelFromHandle(a)->parts.data[0].worldBound;
    EXPECT_NEAR(cb.centre[2] - cb.radius, z[0], 1e-4);  // the cylinder reaches lowest
    EXPECT_NEAR(4 + qb.radius, z[1], 1e-4);             // the quad highest
    // The height range takes the parts' boxes: the cylinder from its foot and the flat quad at
    // its own height, where their spheres stand out by their width.
    GrBoundModelsHeightRange(2, both, z);
    EXPECT_NEAR(0, z[0], 1e-4);
    EXPECT_NEAR(4, z[1], 1e-4);
    // Parts whose bound has radius 0 are left out.
    HGrGeoset empty = GrGeosetCreate(0, 0x001, nullptr, 0, nullptr, 0);
    HGrModel e = GrModelCreate(1, &empty, &mat, nullptr, nullptr);
    HandleClose(empty);
    GrBoundModelsRange(1, &e, point, &reach, z);
    EXPECT_EQ(0.0f, reach);
    EXPECT_TRUE(std::isinf(z[0]) && z[0] > 0);
    EXPECT_TRUE(std::isinf(z[1]) && z[1] < 0);
    GrBoundModelsHeightRange(1, &e, z);
    EXPECT_TRUE(std::isinf(z[0]) && z[0] > 0);
    EXPECT_TRUE(std::isinf(z[1]) && z[1] < 0);
    HandleClose(e);
    HandleClose(b);
    HandleClose(a);
    HandleClose(mat);
}

// ---- render stages ----

struct Passes {
    std::vector<std::vector<GrStageRecord>> records;
};

// Every pass of a stage list, each asked for separately with capacity 8.
Passes AllPasses(std::vector<u32> ops, std::vector<u32> flags) {
    Passes out;
    u32 counts[16] = {};
    for (u32 p = 0; p < 16; p++) {
        counts[p] = 8;
        GrStageRecord recs[8];
        memset(recs, 0xAB, sizeof recs);
        u32 last = 7;
        GrStageBuild((u32)ops.size(), ops.data(), flags.data(), p, counts, recs, &last);
        out.records.emplace_back(recs, recs + counts[p]);
        if (last) break;
    }
    return out;
}

TEST(GrStage, ASingleStageWithItsSourceIsOnePass) {
    Passes p = AllPasses({4}, {0x1});
    ASSERT_EQ(1u, p.records.size());
    ASSERT_EQ(2u, p.records[0].size());
    const GrStageRecord& a = p.records[0][0];
    const GrStageRecord& end = p.records[0][1];
    EXPECT_EQ(3u, a.w[1]);
    EXPECT_EQ(3u, a.w[2]);
    EXPECT_EQ(0x1u, a.w[3]);
    EXPECT_EQ(0u, a.w[4]);
    EXPECT_EQ(0xFFFFFFFFu, a.w[7]);
    EXPECT_EQ(4u, end.w[1]);
    EXPECT_EQ(24u, end.w[2]);
    EXPECT_EQ(0u, end.w[3]);
    EXPECT_EQ(0xFFFFFFFFu, end.w[4]);
    // A pass beyond the last: last is set and nothing is written.
    u32 counts[2] = {2, 5};
    const u32 op = 4, flag = 1;
    GrStageRecord recs[4];
    memset(recs, 0xAB, sizeof recs);
    u32 last = 0;
    GrStageBuild(1, &op, &flag, 1, counts, recs, &last);
    EXPECT_EQ(1u, last);
    EXPECT_EQ(5u, counts[1]);
    EXPECT_EQ(0xABABABABu, recs[0].w[1]);
}

TEST(GrStage, ANewGroupFlagClosesThePass) {
    // Two chainable stages; the second starts a group of its own.
    Passes together = AllPasses({0, 3}, {0, 0x1 | 0x8});
    Passes apart = AllPasses({0, 3}, {0, 0x1 | 0x8 | 0x400000});
    EXPECT_LT(together.records.size(), apart.records.size());
    // The flag travels in the records after it in its pass.
    bool seen = false;
    for (const auto& pass : apart.records)
        for (const GrStageRecord& r : pass)
            if (r.w[4] == 1) seen = true;
    EXPECT_TRUE(seen);
    for (const auto& pass : apart.records) EXPECT_EQ(24u, pass.back().w[2]);
}

TEST(GrStage, ContractChecks) {
    u32 counts[2] = {8, 8};
    GrStageRecord recs[8];
    u32 last;
    const u32 op = 4, alphaOnly = 0x200000;
    EXPECT_ED_ASSERT_IN(GrStageBuild(0, &op, &alphaOnly, 0, counts, recs, &last), "GrStage");
    EXPECT_ED_ASSERT_IN(GrStageBuild(1, &op, &alphaOnly, 0, counts, recs, &last), "GrStage");
    // A count for an earlier pass that disagrees with the arrangement.
    const u32 ops[2] = {0, 3}, flags[2] = {0, 0x1 | 0x8 | 0x400000};
    Passes p = AllPasses({0, 3}, {0, 0x1 | 0x8 | 0x400000});
    ASSERT_GE(p.records.size(), 2u);
    counts[0] = (u32)p.records[0].size() + 1;
    counts[1] = 8;
    EXPECT_ED_ASSERT_IN(GrStageBuild(2, ops, flags, 1, counts, recs, &last), "GrStage");
}

}  // namespace

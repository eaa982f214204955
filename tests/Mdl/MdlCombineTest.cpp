#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "Gr/GrFvf.h"
#include "Mdl/MdlCombine.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlSeamTestVertex.h"

namespace {

TEST(MdlCombine, BonesPrunedAndReencoded) {
    // A (root), B (child of A), C (child of A), all used: low bytes 0, 0, 1; depth 2.
    MdlPrunedBones p;
    std::vector<u32> use = {1, 1, 1};
    ASSERT_TRUE(MdlCombinePruneBones({0, 1, 1}, &use, {0, 0, 0}, &p));
    EXPECT_EQ((std::vector<u32>{0, 0, 1}), p.words);
    EXPECT_EQ(2u, p.depth);
    EXPECT_EQ(3u, p.deforming);

    // Root R, unused S (child of R) carrying a link, T (child of S) used, U (root) unused,
    // W (child of R) used. S is kept as T's parent with the ancestor flag; U is dropped.
    std::vector<u32> words = {0x40000000u, 1, 2, 0, 1};
    use = {0, 0, 1, 0, 1};
    ASSERT_TRUE(MdlCombinePruneBones(words, &use, {0, 2, 0, 0, 0}, &p));
    EXPECT_EQ((std::vector<u32>{2, 2, 1, 0, 1}), use);
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 4}), p.kept);
    EXPECT_EQ((std::vector<i32>{0, 1, 2, -1, 3}), p.keptIndex);
    EXPECT_EQ((std::vector<i32>{-1, -1, 0, -1, 1}), p.deformIndex);
    EXPECT_EQ(0x40000000u | MDL_BONE_ANCESTOR_ONLY, p.words[0]);
    EXPECT_EQ(MDL_BONE_ANCESTOR_ONLY | 2u << 8, p.words[1]);
    EXPECT_EQ(0u, p.words[2]);
    EXPECT_EQ(2u, p.words[3]);  // W pops T and S
    EXPECT_EQ(2u, p.depth);
    EXPECT_EQ(2u, p.deforming);

    // Broken hierarchies are refused.
    use = {1, 1};
    EXPECT_FALSE(MdlCombinePruneBones({2, 0}, &use, {0, 0}, &p));  // parent after child
    use = {1, 1};
    EXPECT_FALSE(MdlCombinePruneBones({0, 1}, &use, {0, 31}, &p));  // 31 links
}

}  // namespace

namespace {

using Vx = MdlTestSkinVertex;

// A part geometry: one material with one texture stage, one geoset of one triangle.
struct PartData {
    std::vector<Vx> vertices;
    std::vector<u16> indices = {0, 1, 2};
    std::vector<u8> seams;  // 12-byte records
    ModelGeometry g;
    PartData(u32 skeleton, u32 bone, u32 visObject, float x, u32 seamVertex) {
        for (u32 k = 0; k < 3; ++k) vertices.push_back({x + k, (float)(k & 1), 0, 0, 0, 0, 1, 0.25f, 0.5f});
        u32 rec[3] = {seamVertex, 42, 43};
        seams.resize(12);
        memcpy(seams.data(), rec, 12);
        g.name = u"part";
        g.skeletonSignature = skeleton;
        g.visibilitySignature = 9;
        g.materials = {0x80, 0, 1, 0, 0, 0, 0};
        g.stages.push_back({0, 0, 0, 0, 7, 0, 0});
        g.textureNames = {u"Bark.dds"};
        MdlGeoset gs = {};
        gs.fvf = kMdlTestSkinFvf;
        gs.vertexSize = sizeof(Vx);
        gs.vertexCount = 3;
        gs.vertices = (const u8*)vertices.data();
        for (int j = 0; j < 3; ++j) gs.indexCounts[j] = 3, gs.indices[j] = indices.data();
        gs.groups = {1};
        gs.palette = {bone};
        gs.records12 = seams.data();
        gs.recordCount = seamVertex == ~0u ? 0 : 1;
        g.geosets.push_back(gs);
        if (visObject) g.visibilityLists.resize(visObject), g.visibilityLists[visObject - 1].push_back({0, 0});
    }
};

TEST(MdlCombine, PartsMergedByMaterialAndVisibility) {
    ASSERT_EQ(sizeof(Vx), GrFvfStride(kMdlTestSkinFvf));
    PartData a(5, 1, 0, 0, 2), b(5, 2, 0, 2, 0), other(6, 1, 0, 9, ~0u), shown(5, 1, 1, 20, ~0u);
    ModelAnimation base;
    base.name = u"base";
    base.skeletonSignature = 5;
    base.visibilitySignature = 9;
    base.bones.resize(4);
    u32 parents[4] = {0, 1, 1, 1};  // bone 0 the root of the others
    for (u32 k = 0; k < 4; ++k) base.bones[k].flags = parents[k];
    base.boneCount = 4;
    ModelGeometry dest;
    dest.flags = 0x1;
    ModelGeometry* parts[4] = {&a.g, &b.g, &other.g, &shown.g};
    u32 flags[4] = {7, 7, 7, 7};
    a.g.fileFlags = 0x100;
    const u32 slots[6] = {1, 1, 1, 1, 1, 1};
    ModelGeometryCombine(&dest, 4, parts, &base, slots, flags);
    EXPECT_EQ(0x100u, flags[0]);
    EXPECT_EQ(0u, flags[2]);  // another skeleton
    ASSERT_EQ(2u, dest.geosets.size());
    const MdlGeoset& merged = dest.geosets[0];
    EXPECT_EQ(5u, merged.vertexCount);  // the seam vertex shared by a and b
    EXPECT_EQ(6u, merged.indexCounts[0]);
    EXPECT_EQ(merged.indices[0][2], merged.indices[0][3]);
    EXPECT_EQ(3u, dest.geosets[1].vertexCount);
    ASSERT_EQ(1u, dest.visibilityLists.size());
    EXPECT_EQ(1u, dest.visibilityLists[0][0].index);
    EXPECT_EQ(2u, dest.materials.size() / 7);
    EXPECT_EQ(1u, dest.textureNames.size());
    // Bone 3 dropped, bone 0 kept as the ancestor of the used bones 1 and 2.
    ASSERT_EQ(3u, base.bones.size());
    EXPECT_EQ(MDL_BONE_ANCESTOR_ONLY, base.bones[0].flags);
    EXPECT_EQ(2u, dest.boneSlots);
    // Groups {1}, {2} and the seam's {1, 2}, in deforming indices.
    EXPECT_EQ((std::vector<u32>{1, 1, 2}), merged.groups);
    EXPECT_EQ((std::vector<u32>{0, 1, 0, 1}), merged.palette);
    EXPECT_EQ(2u, base.boneWord & 0xFF);
}

}  // namespace

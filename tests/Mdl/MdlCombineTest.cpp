#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "Gr/GrFvf.h"
#include "Mdl/MdlCombine.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlSeamTestVertex.h"
#include "Support/TestLog.h"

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
    EXPECT_TRUE(ModelGeometryCombine(&dest, 4, parts, &base, slots, flags));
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

namespace {

// Binary materials, clouds with their emitters, link locations, texture animations, bone
// references and the bones of an animation source all follow the combine.
TEST(MdlCombine, BinaryMaterialsCloudsLinksAndSourcesFollow) {
    PartData a(5, 1, 0, 0, ~0u), b(5, 2, 0, 4, ~0u);
    for (PartData* p : {&a, &b}) {
        p->g.materialFiles = {u"glow.amat"};
        p->g.binaryMaterials = {0, 1, 0, 1, 0, 0, 0, 1, 1};
        p->g.binaryStages = {{0, 0, 0}};
        p->g.constants = {{1, 2, 0, 0, "kGlow"}};
        p->g.valueEntries = {0, 0, 77};
    }
    b.g.geosets[0].material = 1;  // b's triangle takes the binary material
    // Part a: one cloud on bone 3 with one emitter hung on bone 2.
    std::vector<u8> block(88 + 80, 0);
    auto put = [&](size_t at, u32 v) { memcpy(block.data() + at, &v, 4); };
    put(4, 3);
    put(8, 0);
    put(80, 1);
    put(88, 2);
    const f32 point[3] = {1, 2, 3};
    memcpy(block.data() + 92, point, 12);
    a.g.cloudBlock = block;
    a.g.cloudCount = 1;
    a.g.emitterCount = 1;
    a.g.emitterOwners = {0};
    a.g.emitterPositions = {0};

    ModelAnimation base, source;
    base.name = u"base";
    base.skeletonSignature = 5;
    base.visibilitySignature = 9;
    base.bones.resize(5);
    source.bones.resize(5);
    for (u32 k = 0; k < 5; ++k) {
        base.bones[k].flags = k ? 1 : 0;
        source.bones[k].translation.key = 100 + k;
    }
    base.boneCount = 5;
    base.links = {{7, {0, 0, 0}, 3, 1}, {8, {0, 0, 0}, 1, 0}};
    base.visibilityTracks.resize(1);
    base.texAnimations.resize(2);
    base.texAnimations[0].key = 5;
    base.texAnimations[1].key = 77;
    base.boneReferences = {{0, 9, 0, 2, 5, 2}};
    source.refs = 2;
    source.boneReferences = base.boneReferences;
    base.sources = {&source};

    ModelGeometry dest;
    ModelGeometry* parts[2] = {&a.g, &b.g};
    u32 flags[2];
    const u32 slots[6] = {1, 1, 1, 1, 1, 1};
    ModelGeometryCombine(&dest, 2, parts, &base, slots, flags);

    // The material first, the binary material after it; b's geoset names the latter.
    ASSERT_EQ(2u, dest.geosets.size());
    EXPECT_EQ(0u, dest.geosets[0].material);
    EXPECT_EQ(1u, dest.geosets[1].material);
    EXPECT_EQ((std::vector<u32>{0, 1, 0, 1, 0, 0, 0, 1, 1}), dest.binaryMaterials);
    ASSERT_EQ(1u, dest.materialFiles.size());
    EXPECT_EQ(u"glow.amat", dest.materialFiles[0]);
    ASSERT_EQ(1u, dest.constants.size());
    EXPECT_STREQ("kGlow", dest.constants[0].name);
    EXPECT_TRUE(dest.constants[0].name >= (const char*)dest.chunk.data() &&
                dest.constants[0].name < (const char*)dest.chunk.data() + dest.chunk.size());
    EXPECT_EQ((std::vector<u32>{0, 0, 77}), dest.valueEntries);
    // Bone 4 is dropped; bones 1, 2 (geosets) and 3 (the cloud) deform as 0, 1 and 2.
    ASSERT_EQ(4u, base.bones.size());
    ASSERT_EQ(4u, source.bones.size());
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(100 + k, source.bones[k].translation.key);
        EXPECT_EQ(base.bones[k].flags, source.bones[k].flags);
    }
    EXPECT_EQ((std::vector<u32>{0, 9, 0, 2, 0, 2}), base.boneReferences[0]);
    EXPECT_EQ(base.boneReferences, source.boneReferences);
    // Links sorted by bone: key 8 (bone 1), the emitter's (bone 2), key 7 (bone 3).
    ASSERT_EQ(3u, base.links.size());
    EXPECT_EQ((std::vector<u32>{8, 0, 7}), (std::vector<u32>{base.links[0].key, base.links[1].key, base.links[2].key}));
    EXPECT_EQ((std::vector<u32>{1, 2, 3}),
              (std::vector<u32>{base.links[0].bone, base.links[1].bone, base.links[2].bone}));
    EXPECT_EQ(2.0f, base.links[1].point[1]);
    ASSERT_EQ(1u, dest.visibilityLists.size());
    ASSERT_EQ(1u, dest.visibilityLists[0].size());
    EXPECT_EQ(3u, dest.visibilityLists[0][0].kind);
    EXPECT_EQ(2u, dest.visibilityLists[0][0].index);
    // The cloud: its bone as a deforming index, its material's number, its emitter at link 1.
    ASSERT_EQ(1u, dest.cloudCount);
    ASSERT_EQ(1u, dest.emitterCount);
    u32 w[3];
    memcpy(&w[0], dest.cloudBlock.data() + 4, 4);
    memcpy(&w[1], dest.cloudBlock.data() + 8, 4);
    memcpy(&w[2], dest.cloudBlock.data() + 88 + 16, 4);
    EXPECT_EQ((std::vector<u32>{2, 0, 1}), (std::vector<u32>(w, w + 3)));
    EXPECT_EQ((std::vector<u8>{0}), dest.emitterOwners);
    // Only the texture animation a value entry names stays.
    ASSERT_EQ(1u, base.texAnimations.size());
    EXPECT_EQ(77u, base.texAnimations[0].key);
    base.sources.clear();
}

}  // namespace

namespace {

// Cloth records go with their materials (a material of cloth alone included): their palette
// and collider bones are used and renumbered, their material and visibility object follow.
TEST(MdlCombine, ClothRecordsFollowTheirBonesAndMaterials) {
    PartData a(5, 1, 0, 0, ~0u), other(6, 1, 0, 4, ~0u);
    MdlCloth cloth;
    cloth.material = 1;
    cloth.groupSizes = {2, 1};
    cloth.palette = {3, 1, 3};
    cloth.items = {{4, 2, {0, 0, 0}, {0, 0, 1}, 2}};
    for (PartData* p : {&a, &other}) {
        p->g.materials.insert(p->g.materials.end(), {0x40, 0, 1, 0, 0, 0, 0});
        p->g.stages.push_back({0, 0, 0, 0, 7, 0, 0});
        p->g.cloths = {cloth};
        p->g.clothCount = 1;
        p->g.visibilityLists = {{{4, 0}}};
    }
    ModelAnimation base;
    base.name = u"base";
    base.skeletonSignature = 5;
    base.visibilitySignature = 9;
    base.bones.resize(6);
    for (u32 k = 0; k < 6; ++k) base.bones[k].flags = k ? 1 : 0;
    base.boneCount = 6;
    base.visibilityTracks.resize(1);
    ModelGeometry dest;
    dest.flags = 0x1;
    ModelGeometry* parts[2] = {&a.g, &other.g};
    u32 flags[2];
    const u32 slots[6] = {1, 1, 1, 1, 1, 1};
    ModelGeometryCombine(&dest, 2, parts, &base, slots, flags);
    EXPECT_EQ(0u, flags[1]);  // another skeleton: its cloth stays out
    ASSERT_EQ(1u, dest.clothCount);
    ASSERT_EQ(1u, dest.cloths.size());
    // Bones 1 (the geoset and the cloth), 3 (the cloth) and 4 (its collider) deform as 0, 1
    // and 2; bone 2 and 5 are dropped, bone 0 kept as their ancestor.
    ASSERT_EQ(4u, base.bones.size());
    EXPECT_EQ(3u, dest.boneSlots);
    const MdlCloth& c = dest.cloths[0];
    EXPECT_EQ((std::vector<u32>{1, 0, 1}), c.palette);
    EXPECT_EQ((std::vector<u32>{2, 1}), c.groupSizes);
    ASSERT_EQ(1u, c.items.size());
    EXPECT_EQ(2u, c.items[0].bone);
    // Cloth records are gathered before geosets: the cloth's material comes first.
    EXPECT_EQ(0u, c.material);
    EXPECT_EQ(2u, dest.materials.size() / 7);
    EXPECT_EQ(0x40u, dest.materials[0]);
    ASSERT_EQ(1u, dest.geosets.size());  // the cloth's material has no vertices
    EXPECT_EQ(1u, dest.geosets[0].material);
    ASSERT_EQ(1u, dest.visibilityLists.size());
    ASSERT_EQ(1u, dest.visibilityLists[0].size());
    EXPECT_EQ(4u, dest.visibilityLists[0][0].kind);
    EXPECT_EQ(0u, dest.visibilityLists[0][0].index);
    EXPECT_TRUE(dest.flags & MDL_GEOM_ANIMATED);
}

}  // namespace

namespace {

// A downloaded part whose records do not add up fails the whole combine with a line that
// names it: nothing of any part is taken and the base's bones stay as they were.
TEST(MdlCombine, PartsThatDoNotAddUpFailTheCombine) {
    struct Case {
        const char* what;
        void (*breakPart)(ModelGeometry* g);
        const char* line;
    } cases[] = {
        {"a light", [](ModelGeometry* g) { g->lights.push_back({}); }, "it has lights, lightning or streaks"},
        {"a streak", [](ModelGeometry* g) { g->streakCount = 1; }, "it has lights, lightning or streaks"},
        {"a visibility object of a light",
         [](ModelGeometry* g) {
             g->visibilityLists = {{{1, 0}}};
         },
         "a visibility object names a light"},
        {"a visibility object past the geosets",
         [](ModelGeometry* g) {
             g->visibilityLists = {{{0, 5}}};
         },
         "a visibility object names no part of it"},
        {"a visibility object of no kind",
         [](ModelGeometry* g) {
             g->visibilityLists = {{{9, 0}}};
         },
         "a visibility object names no part of it"},
        {"a geoset naming no material", [](ModelGeometry* g) { g->geosets[0].material = 3; },
         "a geoset names no material"},
        {"a geoset with vertex colours", [](ModelGeometry* g) { g->geosets[0].fvf |= GR_FVF_COLOR; },
         "a geoset lacks palette words or normals"},
        {"a cloud naming no material",
         [](ModelGeometry* g) {
             g->cloudCount = 1;
             g->cloudBlock.assign(88, 0);
             g->cloudBlock[8] = 9;
         },
         "a cloud names no material"},
        {"a cloth record naming no material",
         [](ModelGeometry* g) {
             g->cloths.emplace_back();
             g->cloths.back().material = 4;
         },
         "a cloth record names no material"},
        {"stages past the stage table", [](ModelGeometry* g) { g->materials[2] = 3; },
         "a material's records do not add up"},
        {"another vertex format for the same material", [](ModelGeometry* g) { g->geosets[0].fvf |= GR_FVF_TEX0 << 1; },
         "its geosets and another part's of one material differ in vertex format"},
    };
    for (const Case& c : cases) {
        PartData a(5, 1, 0, 0, ~0u), b(5, 2, 0, 4, ~0u);
        b.g.name = u"broken.mdl";
        c.breakPart(&b.g);
        ModelAnimation base;
        base.name = u"base";
        base.skeletonSignature = 5;
        base.visibilitySignature = 9;
        base.bones.resize(4);
        for (u32 k = 1; k < 4; ++k) base.bones[k].flags = 1;
        ModelGeometry dest;
        ModelGeometry* parts[2] = {&a.g, &b.g};
        u32 flags[2] = {7, 7};
        a.g.fileFlags = 0x100;
        const u32 slots[6] = {1, 1, 1, 1, 1, 1};
        TestLogCapture log;
        EXPECT_FALSE(ModelGeometryCombine(&dest, 2, parts, &base, slots, flags)) << c.what;
        EXPECT_TRUE(log.Has(2, std::string("Model: part 'broken.mdl' cannot be combined into 'base': ") + c.line))
            << c.what;
        EXPECT_TRUE(dest.geosets.empty() && dest.materials.empty() && dest.textureNames.empty()) << c.what;
        EXPECT_EQ(0u, dest.fileFlags) << c.what;
        EXPECT_EQ(0u, flags[0] | flags[1]) << c.what;
        EXPECT_EQ(4u, base.bones.size()) << c.what;
        if (std::string(c.what) == "a visibility object of a light") {
            EXPECT_TRUE(log.Has(2, "unsupported visobject"));
        }
    }
}

// Two parts whose geosets of one material hold 40,000 vertices each would index 80,000
// with 16-bit indices: the combine fails instead of drawing the wrong vertices.
TEST(MdlCombine, AMaterialPastSixteenBitIndicesFailsTheCombine) {
    std::vector<Vx> vertices(40000, Vx{0, 0, 0, 0, 0, 0, 1, 0, 0});
    for (u32 k = 0; k < vertices.size(); ++k) vertices[k].x = (float)k;
    PartData a(5, 1, 0, 0, ~0u), b(5, 1, 0, 0, ~0u);
    for (PartData* p : {&a, &b}) {
        p->g.geosets[0].vertices = (const u8*)vertices.data();
        p->g.geosets[0].vertexCount = (u32)vertices.size();
    }
    ModelAnimation base;
    base.name = u"base";
    base.skeletonSignature = 5;
    base.visibilitySignature = 9;
    base.bones.resize(2);
    base.bones[1].flags = 1;
    ModelGeometry dest;
    ModelGeometry* parts[2] = {&a.g, &b.g};
    u32 flags[2];
    const u32 slots[6] = {1, 1, 1, 1, 1, 1};
    TestLogCapture log;
    EXPECT_FALSE(ModelGeometryCombine(&dest, 2, parts, &base, slots, flags));
    EXPECT_TRUE(
        log.Has(2, "Model: the parts of 'base' cannot be combined: one material would have more than 65,536 vertices"));
    EXPECT_TRUE(dest.geosets.empty());
    // One of them alone fits.
    EXPECT_TRUE(ModelGeometryCombine(&dest, 1, parts, &base, slots, flags));
    ASSERT_EQ(1u, dest.geosets.size());
    EXPECT_EQ(40000u, dest.geosets[0].vertexCount);
}

}  // namespace

// Models and their combiner: programs for known group layouts, source placement, invalid
// programs, bounds, transform checks, constants, clones, merged geometry and the ray test.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "Gr/GrCombiner.h"
#include "Gr/GrDdi.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

struct GrModelTest : ::testing::Test {
    HGrTexture tex = nullptr;
    HGrMaterial mat = nullptr;
    std::vector<Handle> closeLater;
    void SetUp() override {
        const ImgSize s4 = {4, 4};
        void* block = ImgChainAlloc(IMG_FORMAT_DXT1, &s4, 1, nullptr);
        const u32 size[2] = {4, 4};
        tex = GrTextureCreate(block, IMG_FORMAT_DXT1, size, 1, 0);
        ImgChainFree(block);
        const u32 op = 0;
        mat = GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0, 0);
    }
    void TearDown() override {
        for (size_t i = closeLater.size(); i-- > 0;) HandleClose(closeLater[i]);
        HandleClose(mat);
        HandleClose(tex);
    }
    Handle Keep(Handle h) {
        closeLater.push_back(h);
        return h;
    }
    // A skinned geoset: one vertex per group at x = group index, groups of the given
    // sizes and sources.
    HGrGeoset Skinned(std::vector<u32> sizes, std::vector<u32> sources) {
        struct V {
            f32 p[3];
            u32 group;
        };
        std::vector<V> v;
        for (u32 g = 0; g < sizes.size(); g++) v.push_back({{(f32)g, 0, 0}, g});
        const u16 idx[3] = {0, 0, 0};
        return Keep(GrGeosetCreateEx((u32)v.size(), 0x003, v.data(), 3, idx, (u32)sizes.size(), sizes.data(),
                                     (u32)sources.size(), sources.data(), 0));
    }
    HGrModel Model(HGrGeoset g) { return Keep(GrModelCreate(1, &g, &mat, nullptr, nullptr)); }
    void SetSource(HGrModel m, u32 source, f32 x) {
        GrTransPush(GR_STACK_WORLD);
        const GrVec3 t = {x, 0, 0};
        GrTransTranslate(GR_STACK_WORLD, &t);
        GrModelSetTransform(m, source);
        GrTransPop(GR_STACK_WORLD, 1);
    }
};

std::vector<i32> Program(CIGrModel* m) {
    return std::vector<i32>(m->transforms.program.data, m->transforms.program.data + m->transforms.program.count);
}

TEST_F(GrModelTest, OneSourcePerGroupNeedsNoInstructions) {
    CIGrModel* m = IGrModelFromHandle(Model(Skinned({1, 1, 1}, {0, 1, 2})));
    EXPECT_EQ((std::vector<i32>{-1, -1, -1, -1}), Program(m));
    EXPECT_EQ(3u, m->transforms.slots.count);
    for (u32 s = 0; s < 3; s++) EXPECT_EQ(s, m->transforms.sourceMap.data[s]);
}

TEST_F(GrModelTest, BlendsReadASourceBeforeItsHomeIsOverwritten) {
    // Groups A = {0, 1}, B = {1, 2}, C = {0}, D = {2}.
    HGrModel h = Model(Skinned({2, 2, 1, 1}, {0, 1, 1, 2, 0, 2}));
    CIGrModel* m = IGrModelFromHandle(h);
    EXPECT_EQ((std::vector<i32>{-1, -1, 0, 2, 1, 1, 1, 3, -1, -1}), Program(m));
    EXPECT_EQ((std::vector<u32>{2, 1, 3}),
              std::vector<u32>(m->transforms.sourceMap.data, m->transforms.sourceMap.data + 3));
    SetSource(h, 0, 10);
    SetSource(h, 1, 20);
    SetSource(h, 2, 40);
    u32 count;
    const GrMatrix* slots;
    IGrModelGetPartTransforms(m, 0, &count, &slots);
    ASSERT_EQ(4u, count);
    EXPECT_FLOAT_EQ(15, slots[0].m[0][3]);  // A = (0 + 1) / 2
    EXPECT_FLOAT_EQ(30, slots[1].m[0][3]);  // B = (1 + 2) / 2
    EXPECT_FLOAT_EQ(10, slots[2].m[0][3]);  // C = 0
    EXPECT_FLOAT_EQ(40, slots[3].m[0][3]);  // D = 2
    EXPECT_FLOAT_EQ(1, slots[0].m[1][1]);
}

TEST_F(GrModelTest, AFourBlendKeepsItsLowestSourceInItsOwnSlot) {
    HGrModel h = Model(Skinned({4}, {0, 1, 2, 3}));
    CIGrModel* m = IGrModelFromHandle(h);
    EXPECT_EQ((std::vector<i32>{0, 0, 3, 2, 1, -1, -1, -1, -1}), Program(m));
    for (u32 s = 0; s < 4; s++) SetSource(h, s, (f32)(1 << s));
    u32 count;
    const GrMatrix* slots;
    IGrModelGetPartTransforms(m, 0, &count, &slots);
    EXPECT_FLOAT_EQ(15.0f / 4, slots[0].m[0][3]);
    EXPECT_EQ(3u, m->transforms.sourceMap.data[1]);
}

TEST_F(GrModelTest, ASourceAloneInTwoGroupsIsCopiedFromItsHome) {
    // Its home is the later group; the earlier one copies it there.
    HGrModel h = Model(Skinned({1, 1}, {0, 0}));
    CIGrModel* m = IGrModelFromHandle(h);
    EXPECT_EQ((std::vector<i32>{-1, -1, -1, 0, 1, -1}), Program(m));
    SetSource(h, 0, 6);
    u32 count;
    const GrMatrix* slots;
    IGrModelGetPartTransforms(m, 0, &count, &slots);
    EXPECT_EQ(6.0f, slots[0].m[0][3]);
    EXPECT_EQ(6.0f, slots[1].m[0][3]);
}

TEST_F(GrModelTest, AnInvalidProgramIsLoggedAndCompiledAgain) {
    struct Case {
        std::vector<u32> sizes, sources;
        u32 poke;
        std::string first, second;
    } cases[] = {
        // Four words: dumped whole.
        {{1}, {0}, 0, "GrCombiner: Invalid combine instruction at 0 of 4 for model 0x2a",
         "GrCombiner: All instructions: 00000009 ffffffff ffffffff ffffffff "},
        // Ten words: eight from the failing instruction.
        {{2, 2, 1, 1}, {0, 1, 1, 2, 0, 2}, 5, "GrCombiner: Invalid combine instruction at 5 of 10 for model 0x2a",
         "GrCombiner: Instructions: 00000009 00000001 00000003 ffffffff ffffffff "},
    };
    for (const Case& c : cases) {
        HGrModel h = Model(Skinned(c.sizes, c.sources));
        GrModelSetTag(h, 42);
        CIGrModel* m = IGrModelFromHandle(h);
        std::vector<i32> good = Program(m);
        m->transforms.program.data[c.poke] = 9;
        m->transforms.dirty = 1;
        TestLogCapture log;
        IGrModelUpdate(m);
        EXPECT_TRUE(log.Has(2, c.first)) << c.first;
        EXPECT_TRUE(log.Has(2, c.second)) << c.second;
        EXPECT_EQ(good, Program(m));
        EXPECT_EQ(1u, m->transforms.dirty);
    }
}

TEST_F(GrModelTest, PartBoundsFollowTheTransforms) {
    // A square of side 2 about the origin.
    const f32 quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
    const u16 idx[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset g = Keep(GrGeosetCreate(4, 0x001, quad, 6, idx, 0));
    HGrModel h = Model(g);
    CIGrModel* m = IGrModelFromHandle(h);
    SetSource(h, 0, 100);
    IGrModelUpdate(m);
    const GrBounds& b = m->parts.data[0].worldBound;
    EXPECT_FLOAT_EQ(100, b.centre[0]);
    EXPECT_FLOAT_EQ(1, b.half[0]);
    // Scaled by 3: the box around the transformed sphere.
    GrTransPush(GR_STACK_WORLD);
    GrTransScaleUniform(GR_STACK_WORLD, 3);
    GrModelSetTransform(h, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    IGrModelUpdate(m);
    EXPECT_NEAR(3 * sqrt(2), m->transforms.spheres.data[0].radius, 0.05);
    EXPECT_NEAR(3 * sqrt(2), m->parts.data[0].worldBound.half[0], 0.05);
    EXPECT_EQ(0u, m->transforms.dirty);
}

TEST_F(GrModelTest, BadTransformsAreReportedEightTimesAndReplaced) {
    HGrModel h = Model(Skinned({1}, {0}));
    GrModelSetTag(h, 0x77);
    CIGrModel* m = IGrModelFromHandle(h);
    SetSource(h, 0, 999999);
    EXPECT_EQ(999999.0f, m->transforms.slots.data[0].m[0][3]);
    TestLogCapture log;
    for (u32 i = 0; i < 9; i++) {
        SetSource(h, 0, i % 2 ? -1000000 : 1000000);
        EXPECT_EQ(0.0f, m->transforms.slots.data[0].m[0][3]);
    }
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);  // an entry of this test's own
    GrTransGetTop(GR_STACK_WORLD)->m[1][1] = INFINITY;
    GrModelSetTransform(h, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    EXPECT_EQ(1.0f, m->transforms.slots.data[0].m[1][1]);
    // Eight reports of four lines each, in the life of the process; the rest are silent.
    EXPECT_EQ(8u, log.Count("Bad transform (index 0) set on model 0x77."));
    EXPECT_TRUE(log.Contains("(1.000000, 0.000000, 0.000000, 1000000.000000)"));
    EXPECT_EQ(32u, log.Lines().size());
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrTransGetTop(GR_STACK_WORLD)->flags |= GR_MATRIX_OFFCENTRE;
    EXPECT_ED_ASSERT_IN(GrModelSetTransform(h, 0), "GrModel");
    GrTransPop(GR_STACK_WORLD, 1);
}

TEST_F(GrModelTest, ColoursConstantsAndSnapshots) {
    HGrGeoset g = Skinned({1}, {0});
    HGrGeoset two[2] = {g, g};
    HGrMaterial mats[2] = {mat, mat};
    const u32 colours[2] = {0x11223344, 0x55667788};
    HGrModel h = Keep(GrModelCreate(2, two, mats, nullptr, colours));
    CIGrModel* m = IGrModelFromHandle(h);
    GrModelSetAlpha(h, 0x80);
    EXPECT_EQ(0x80223344u, m->parts.data[0].colour);
    EXPECT_EQ(0x80667788u, m->parts.data[1].colour);
    // Constants stay sorted by key; a second value for a key replaces the first.
    const u32 a[4] = {1, 1, 1, 1}, b[4] = {2, 2, 2, 2}, c[4] = {3, 3, 3, 3};
    GrModelSetPartConstant(h, 1, (const void*)70, a);
    GrModelSetPartConstant(h, 1, (const void*)55, b);
    GrModelSetPartConstant(h, 1, (const void*)90, c);
    GrModelSetPartConstant(h, 1, (const void*)70, c);
    const Array<GrPartConstant>& k = m->parts.data[1].constants;
    ASSERT_EQ(3u, k.count);
    EXPECT_EQ(55u, k.data[0].key);
    EXPECT_EQ(70u, k.data[1].key);
    EXPECT_EQ(3u, k.data[1].value[0]);
    EXPECT_EQ(90u, k.data[2].key);
    // One snapshot shared by three models: three more references.
    HGrModel three[3] = {h, Model(g), Model(g)};
    GrTransSnapshot* s = GrTransCapture();
    u32 before = s->refcount;
    EXPECT_EQ(s, GrModelsSetTransformCurrent(3, three));
    EXPECT_EQ(before + 3, s->refcount);
    EXPECT_EQ(before + 3, GrModelSetTransformCurrent(h));  // the same one: no change
    // Cache references.
    GrModelsAddCacheRef(1, &h);
    EXPECT_EQ(1u, m->cacheCount);
    GrModelsReleaseCacheRef(1, &h);
    EXPECT_ED_ASSERT_IN(GrModelsReleaseCacheRef(1, &h), "GrModel");
    EXPECT_EQ(0u, GrModelGetTag(m->id));
}

TEST_F(GrModelTest, ClosingWhileQueuedOrCachedIsFatal) {
    HGrGeoset g = Skinned({1}, {0});
    HGrModel h = GrModelCreate(1, &g, &mat, nullptr, nullptr);
    CIGrModel* m = IGrModelFromHandle(h);
    GrModelSetTag(h, 0x99);
    // The checks run before destruction, where the assertion can still unwind.
    auto expression = [m]() {
        EdAssertCatcher catcher;
        try {
            m->DeletingDestroy(1);
        } catch (const EdAssertion& a) {
            return a.expression;
        }
        return std::string("no assertion");
    };
    m->queuedCount = 1;
    TestLogCapture log;
    EXPECT_EQ("Model closed while in render queue", expression());
    EXPECT_TRUE(log.Has(2, "Model 0x99 closed while queued for render.\n"));
    m->queuedCount = 0;
    m->cacheCount = 1;
    EXPECT_EQ("Model closed while cached", expression());
    EXPECT_TRUE(log.Has(2, "Model 0x99 closed while cached.\n"));
    m->cacheCount = 0;
    HandleClose(h);
}

TEST_F(GrModelTest, RayTestThroughTheModelTransform) {
    const f32 quad[4][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}};
    const u16 idx[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset g = Keep(GrGeosetCreate(4, 0x001, quad, 6, idx, 0));
    HGrModel h = Model(g);
    GrTransPush(GR_STACK_WORLD);
    const GrVec3 t = {0, 0, 25};
    GrTransTranslate(GR_STACK_WORLD, &t);
    GrModelSetTransform(h, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    const GrVec3 origin = {0.1f, 0.2f, 0};
    GrVec3 dir = {0, 0, 1.009f};
    f32 d = 1000;
    EXPECT_EQ(1u, GrModelIntersectRay(h, &origin, &dir, 0, &d, 0));
    EXPECT_NEAR(25 / 1.009, d, 0.5);
    // Invisible parts, and a nearer limit, find nothing.
    d = 10;
    EXPECT_EQ(0u, GrModelIntersectRay(h, &origin, &dir, 0, &d, 0));
    GrModelSetVisible(h, 0);
    d = 1000;
    EXPECT_EQ(0u, GrModelIntersectRay(h, &origin, &dir, 0, &d, 0));
    GrModelSetPartVisible(h, 0, 1);
    // The tolerance applies to the squared length.
    TestLogCapture log;
    dir.z = 1.011f;
    EXPECT_ED_ASSERT_IN(GrModelIntersectRay(h, &origin, &dir, 0, &d, 0), "GrModel");
    EXPECT_TRUE(log.Contains("magnitude 1.011"));
}

TEST_F(GrModelTest, ClonesAndMergedGeometry) {
    HGrGeoset g = Skinned({1}, {0});
    HGrModel h = Model(g);
    GrModelSetTag(h, 5);
    GrModelSetLayer(h, 3);
    const u32 v[4] = {9, 9, 9, 9};
    GrModelSetPartConstant(h, 0, (const void*)3, v);
    SetSource(h, 0, 7);
    HGrModel c = Keep(GrModelClone(h));
    CIGrModel* a = IGrModelFromHandle(h);
    CIGrModel* b = IGrModelFromHandle(c);
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(b->id, b->parts.data[0].modelId);
    EXPECT_EQ(0u, b->tag);
    EXPECT_EQ(0u, b->layer);
    EXPECT_EQ(7.0f, b->transforms.slots.data[0].m[0][3]);
    ASSERT_EQ(1u, b->parts.data[0].constants.count);
    EXPECT_NE(a->parts.data[0].constants.data, b->parts.data[0].constants.data);

    // Two one-group geosets merged through their matrices; texture set 1 filled from the
    // part translation (mode 1) where the source has none.
    const f32 tri[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const u16 idx[3] = {0, 1, 2};
    HGrGeoset s1 = Keep(GrGeosetCreate(3, 0x001, tri, 3, idx, 0));
    HGrGeoset both[2] = {s1, s1};
    const GrVec4 r0[2] = {{1, 0, 0, 10}, {2, 0, 0, -5}}, r1[2] = {{0, 1, 0, 20}, {0, 2, 0, 0}},
                 r2[2] = {{0, 0, 1, 30}, {0, 0, 2, 0}};
    const GrVec3 t0[2] = {{1, 0, 0}, {1, 0, 0}}, t1[2] = {{0, 1, 0}, {0, 1, 0}};
    HGrModel merged = Keep(GrModelCreateTransformed(2, both, mat, r0, r1, r2, t0, t1, 0x10));
    CIGrModel* mm = IGrModelFromHandle(merged);
    GrGeoset* mg = mm->parts.data[0].geoset;
    EXPECT_EQ(0x305u, mg->vertexData->format);
    ASSERT_EQ(6u, mg->vertexData->vertexCount);
    ASSERT_EQ(6u, mg->indices.count);
    EXPECT_EQ(4u, mg->indices.data[4]);
    f32 vert[10];
    memcpy(vert, mg->vertexData->bytes.data + 40 * 1, 40);
    EXPECT_EQ(11.0f, vert[0]);
    EXPECT_EQ(20.0f, vert[1]);
    EXPECT_EQ(10.0f, vert[8]);  // set 1 = the part matrix's translation
    EXPECT_EQ(20.0f, vert[9]);
    memcpy(vert, mg->vertexData->bytes.data + 40 * 4, 40);
    EXPECT_EQ(-3.0f, vert[0]);
    EXPECT_EQ(-5.0f, vert[8]);
}

TEST_F(GrModelTest, ModelServicesForTheBackEnds) {
    HGrModel h = Model(Skinned({1, 1}, {0, 1}));
    CIGrModel* m = IGrModelFromHandle(h);
    SetSource(h, 1, 3);
    GrTransPush(GR_STACK_BUMP);
    GrTransIdentity(GR_STACK_BUMP);
    GrTransGetTop(GR_STACK_BUMP)->m[0][1] = 0.5f;
    GrModelSetBumpTransform(h, 1);
    GrTransPop(GR_STACK_BUMP, 1);
    GrTransPush(GR_STACK_TEXTURE);
    const GrVec3 shift = {0.25f, 0.5f, 0};
    GrTransTranslate(GR_STACK_TEXTURE, &shift);
    GrModelSetTexTransform(h, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
    const GrMatrix* palette;
    g_grDdiServices.transGetModelMatrix(m->id, 0, &palette);
    EXPECT_EQ(3.0f, palette[1].m[0][3]);
    u32 count;
    const f32(*m4)[16];
    g_grDdiServices.transGetPartMatrices4x4(m->id, 0, &count, &m4);
    ASSERT_EQ(2u, count);
    EXPECT_EQ(3.0f, m4[1][12]);
    EXPECT_EQ(1.0f, m4[1][15]);
    const u32 bumpIndex[2] = {0x101, GR_ID_NONE};
    const f32(*bump)[4];
    g_grDdiServices.transGetBumpMatrices(m->id, 2, bumpIndex, &bump);
    EXPECT_EQ(0.5f, bump[0][1]);
    const u32 bad[1] = {7};
    EXPECT_ED_ASSERT_IN(g_grDdiServices.transGetBumpMatrices(m->id, 1, bad, &bump), "Array");
    const u32 texIndex[2] = {0, 0}, projective[2] = {0, 1};
    const f32(*texm)[16];
    g_grDdiServices.transGetTexTransforms(m->id, 2, texIndex, projective, &texm);
    EXPECT_EQ(0.25f, texm[0][8]);  // two-coordinate form: translation in row 2
    EXPECT_EQ(0.25f, texm[1][12]);  // plain form: translation in row 3
    GrModelSetTag(h, 0xABC);
    EXPECT_EQ(0xABCu, g_grDdiServices.modelGetTag(m->id));
    // Depth rows: w of a model point under a perspective of far distance 100.
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_VERTICAL, 1, 100, 1);
    GrTransSnapshot* s = GrTransCapture();
    const GrVec4* rows;
    g_grDdiServices.transGetModelDepthRows(s->id, m->id, 0, &rows);
    // Slot 1 moves x by 3; a point (0, 0, 50) has w = 50 / 100.
    EXPECT_NEAR(0.5, rows[1].z * 50 + rows[1].w, 1e-6);
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

// The gather of a batch's world matrices gives what the back ends would read part by part:
// every model's own transforms (those changed since the last update included), a count of
// 0 and the matrix untouched for an empty reference, over runs longer than its read-ahead.
TEST_F(GrModelTest, PartWorldsOfABatchMatchThePartsOneByOne) {
    std::vector<GrPartRef> refs;
    for (u32 i = 0; i < 45; i++) {
        HGrModel h = Model(Skinned({1, 1}, {0, 1}));
        SetSource(h, 0, (f32)i);
        u32 id = IGrModelFromHandle(h)->id;
        refs.push_back({i % 7 == 3 ? GR_ID_NONE : id, 0});
        if (i % 5 == 0) {  // changed again after an update
            u32 count;
            const f32(*before)[16];
            GrTransGetPartMatrices4x4(id, 0, &count, &before);
            SetSource(h, 0, 100.0f + (f32)i);
        }
    }
    const f32 kUntouched = -7;
    std::vector<f32> worlds(refs.size() * 16, kUntouched);
    std::vector<u32> counts(refs.size(), 99);
    GrTransGetPartWorlds4x4((u32)refs.size(), refs.data(), (f32(*)[16])worlds.data(), counts.data());
    for (size_t k = 0; k < refs.size(); k++) {
        SCOPED_TRACE(k);
        if (refs[k].modelId == GR_ID_NONE) {
            EXPECT_EQ(0u, counts[k]);
            for (u32 j = 0; j < 16; j++) EXPECT_EQ(kUntouched, worlds[k * 16 + j]);
            continue;
        }
        u32 count = 0;
        const f32(*one)[16] = nullptr;
        GrTransGetPartMatrices4x4(refs[k].modelId, refs[k].part, &count, &one);
        ASSERT_EQ(2u, count);
        EXPECT_EQ(count, counts[k]);
        EXPECT_EQ(0, memcmp(one[0], &worlds[k * 16], 16 * sizeof(f32)));
        EXPECT_EQ(k % 5 == 0 ? 100.0f + (f32)k : (f32)k, worlds[k * 16 + 12]);
    }
}

}  // namespace

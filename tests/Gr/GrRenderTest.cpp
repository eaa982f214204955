// The render queue through the recording back end: byte-exact draw records, bucket order,
// run numbers, stage and group records, colours, the sort-order-16 pass, kept depth tables,
// counters and the queued-model bookkeeping.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <map>
#include <vector>

#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrPerf.h"
#include "Gr/GrRender.h"
#include "Gr/GrTestBackEnd.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"
#include "Support/TestAssert.h"

namespace {

u32 RenderBits(f32 v) {
    u32 u;
    memcpy(&u, &v, 4);
    return u;
}

class GrRenderTest : public ::testing::Test {
protected:
    GrTestBackEnd be;
    HGrDevice dev = nullptr;
    std::vector<Handle> handles;
    HGrGeoset quad = nullptr;

    void SetUp() override {
        dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        GrDeviceSetDefault(dev);
        // A camera at the origin looking along +x, far plane 100.
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, up = {0, 0, 1};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, 1.5f, 100, 1);
        const f32 q[4][3] = {{0, -1, -1}, {0, -1, 1}, {0, 1, -1}, {0, 1, 1}};
        const u16 idx[6] = {0, 1, 2, 2, 1, 3};
        quad = Keep(GrGeosetCreate(4, 0x001, q, 6, idx, 0));
        GrDeviceClear(dev, 2, nullptr);
        be.Clear();
    }
    void TearDown() override {
        GrDeviceEndFrame(dev);
        for (size_t i = handles.size(); i-- > 0;) HandleClose(handles[i]);
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        HandleClose(dev);
    }
    Handle Keep(Handle h) {
        handles.push_back(h);
        return h;
    }
    HGrTexture Texture() {
        const ImgSize s4 = {4, 4};
        void* block = ImgChainAlloc(IMG_FORMAT_DXT1, &s4, 1, nullptr);
        const u32 size[2] = {4, 4};
        HGrTexture t = GrTextureCreate(block, IMG_FORMAT_DXT1, size, 1, 0);
        ImgChainFree(block);
        return Keep(t);
    }
    // One stage per op, each with a texture of its own.
    HGrMaterial Material(std::vector<u32> ops, u32 flags = 0, u32 sort = 0) {
        std::vector<HGrTexture> t;
        for (size_t i = 0; i < ops.size(); i++) t.push_back(Texture());
        return Keep(GrMaterialCreate((u32)ops.size(), t.data(), ops.data(), nullptr, nullptr, nullptr, flags, sort));
    }
    // A model of the quad at distance x along the view, with the current snapshot.
    HGrModel ModelAt(f32 x, HGrMaterial m, u32 colour = 0xFFFFFFFF) {
        HGrModel h = Keep(GrModelCreate(1, &quad, &m, nullptr, &colour));
        GrTransPush(GR_STACK_WORLD);
        const GrVec3 t = {x, 0, 0};
        GrTransTranslate(GR_STACK_WORLD, &t);
        GrModelSetTransform(h, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        GrModelSetTransformCurrent(h);
        return h;
    }
    std::vector<GrTestRecord> Render(std::vector<HGrModel> models, u32 flags = 0) {
        be.Clear();
        GrDeviceRenderModels(dev, (u32)models.size(), models.data(), flags);
        GrDevFlush(GrDevFromHandle(dev));
        std::vector<GrTestRecord> out;
        for (auto& r : be.All())
            if (r.op() >= DDI_OP_DRAW_BATCH && r.op() <= DDI_OP_BATCH_STATE) out.push_back(r);
        return out;
    }
    static std::vector<u32> Ops(const std::vector<GrTestRecord>& recs) {
        std::vector<u32> ops;
        for (auto& r : recs) ops.push_back(r.op());
        return ops;
    }
    static std::vector<GrTestRecord> Draws(const std::vector<GrTestRecord>& recs) {
        std::vector<GrTestRecord> d;
        for (auto& r : recs)
            if (r.op() == DDI_OP_DRAW_GEOSET || r.op() == DDI_OP_DRAW_DYNAMIC) d.push_back(r);
        return d;
    }
};

TEST_F(GrRenderTest, DrawRecordsAreByteExact) {
    HGrMaterial m = Material({0});
    HGrModel h = ModelAt(20, m, 0x80112233);
    const u32 constant[4] = {1, 2, 3, 4};
    GrModelSetPartConstant(h, 0, (const void*)7, constant);
    CIGrModel* cm = IGrModelFromHandle(h);
    GrModelPart& p = cm->parts.data[0];
    auto recs = Render({h});
    ASSERT_EQ((std::vector<u32>{21, 25, 22, 24}), Ops(recs));
    EXPECT_EQ((std::vector<u32>{16, 21, 0, 16 + 16 + 16 + 56}), recs[0].words);
    EXPECT_EQ((std::vector<u32>{16, 25, p.stageBlockId, p.blockFlags}), recs[1].words);
    EXPECT_EQ((std::vector<u32>{16, 22, p.textureSetId, RenderBits(p.depth)}), recs[2].words);
    const GrTestRecord& d = recs[3];
    ASSERT_EQ(56u, d.size());
    std::vector<u32> head(d.words.begin(), d.words.begin() + 11);
    EXPECT_EQ((std::vector<u32>{56, 24, cm->id, 0, p.geosetId, p.vertexDataId, cm->snapshot->id, p.materialFlags,
                                0x80112233, 1, 0}),
              head);
    EXPECT_EQ(p.constants.data, d.ptr<const GrPartConstant*>(11));
    EXPECT_EQ(1u, d.words[13]);
    EXPECT_GT(p.depth, 0.0f);
    EXPECT_LE(p.depth, 1.0f);
    // The records went to buffer 2.
    EXPECT_EQ(2u, recs[0].buffer);
}

TEST_F(GrRenderTest, TranslucentPartsGoFarthestFirstEachWithItsOwnRun) {
    HGrMaterial glass = Material({7});
    HGrModel nearM = ModelAt(5, glass), farM = ModelAt(9, glass);
    EXPECT_EQ(11u, IGrModelFromHandle(nearM)->parts.data[0].sortOrder);
    auto draws = Draws(Render({nearM, farM}));
    ASSERT_EQ(2u, draws.size());
    EXPECT_EQ(IGrModelFromHandle(farM)->id, draws[0].words[2]);
    EXPECT_EQ(IGrModelFromHandle(nearM)->id, draws[1].words[2]);
    EXPECT_EQ(1u, draws[0].words[9]);
    EXPECT_EQ(2u, draws[1].words[9]);
}

TEST_F(GrRenderTest, OpaqueStageBlocksNearestFirstSharingARun) {
    HGrMaterial a = Material({0}), b = Material({0, 3});
    EXPECT_NE(IGrMaterialFromHandle(a)->stageBlock, IGrMaterialFromHandle(b)->stageBlock);
    HGrModel farA = ModelAt(50, a), nearB = ModelAt(10, b), nearA = ModelAt(30, a);
    auto recs = Render({farA, nearB, nearA});
    auto draws = Draws(recs);
    ASSERT_EQ(3u, draws.size());
    // B's nearest part is nearer than A's: B first; both A parts follow.
    EXPECT_EQ(IGrModelFromHandle(nearB)->id, draws[0].words[2]);
    for (auto& d : draws) EXPECT_EQ(1u, d.words[9]);
    // One BatchState per stage block, one DrawGroup per texture set.
    EXPECT_EQ((std::vector<u32>{21, 25, 22, 24, 25, 22, 24, 24}), Ops(recs));
    // The group depth of A's set is its nearest part's depth.
    f32 nearDepth = IGrModelFromHandle(nearA)->parts.data[0].depth;
    EXPECT_EQ(RenderBits(nearDepth), recs[5].words[3]);
    EXPECT_LT(nearDepth, IGrModelFromHandle(farA)->parts.data[0].depth);
    u32 bytes = 0;
    for (auto& r : recs) bytes += r.size();
    EXPECT_EQ(bytes, recs[0].words[3]);
}

// Many opaque parts of five materials over two stage blocks, queued in a scrambled order:
// the draws come stage block by stage block (nearest part first), within each block texture
// set by texture set (nearest part first), each set in one piece.
TEST_F(GrRenderTest, OpaqueOrderOfManyPartsFollowsTheNearestDepths) {
    std::vector<HGrMaterial> mats = {Material({0}), Material({0}), Material({0}), Material({0, 3}), Material({0, 3})};
    // The second block's first set holds the nearest part, its second set only far ones: the
    // first block's sets lie between them.
    const f32 base[5] = {20, 22, 24, 5, 60};
    std::vector<HGrModel> models;
    for (u32 i = 0; i < 40; i++) {
        u32 m = (i * 7) % 5;
        models.push_back(ModelAt(base[m] + (f32)((i * 37) % 20), mats[m]));
    }
    auto draws = Draws(Render(models));
    ASSERT_EQ(models.size(), draws.size());
    std::map<u32, f32> stageDepth, setDepth;
    std::map<u32, std::pair<u32, u32>> of;  // model id: stage block, texture set
    for (HGrModel h : models) {
        const GrModelPart& p = IGrModelFromHandle(h)->parts.data[0];
        of[IGrModelFromHandle(h)->id] = {p.stageBlockId, p.textureSetId};
        for (auto [table, id] : {std::pair{&stageDepth, p.stageBlockId}, std::pair{&setDepth, p.textureSetId}})
            if (!table->count(id) || p.depth < (*table)[id]) (*table)[id] = p.depth;
    }
    ASSERT_EQ(2u, stageDepth.size());
    ASSERT_EQ(5u, setDepth.size());
    std::vector<std::pair<u32, u32>> want, got;
    for (auto& [id, set] : of)
        if (std::find(want.begin(), want.end(), set) == want.end()) want.push_back(set);
    std::sort(want.begin(), want.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return stageDepth[a.first] != stageDepth[b.first] ? stageDepth[a.first] < stageDepth[b.first]
                                                              : a.first < b.first;
        return setDepth[a.second] != setDepth[b.second] ? setDepth[a.second] < setDepth[b.second] : a.second < b.second;
    });
    for (auto& d : draws) {
        auto set = of[d.words[2]];
        if (got.empty() || got.back() != set) got.push_back(set);
    }
    EXPECT_EQ(want, got);
}

TEST_F(GrRenderTest, HalvedColoursAndTheSixteenthPass) {
    HGrMaterial half = Material({0}, 0x2000);
    HGrModel h = ModelAt(20, half, 0xFF8040FF);
    auto draws = Draws(Render({h}));
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(0x7F40207Fu, draws[0].words[8]);
    // Sort order 16 is drawn only by a call with flag bit 1, and such a call draws nothing else.
    HGrMaterial last = Material({7}, 0, 16);
    HGrModel late = ModelAt(20, last);
    EXPECT_EQ(16u, IGrModelFromHandle(late)->parts.data[0].sortOrder);
    draws = Draws(Render({h, late}));
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(IGrModelFromHandle(h)->id, draws[0].words[2]);
    draws = Draws(Render({h, late}, 2));
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(IGrModelFromHandle(late)->id, draws[0].words[2]);
}

TEST_F(GrRenderTest, KeptDepthTablesGiveNewGroupsDepthZero) {
    HGrMaterial a = Material({0});
    HGrModel ha = ModelAt(20, a);
    Render({ha});
    // A texture set id beyond every id used so far, so beyond the table (freed ids are
    // given out again first).
    u32 used = GrIdTableSize(GR_KIND_TEXTURE_SET);
    HGrMaterial b;
    do b = Material({0});
    while (IGrMaterialFromHandle(b)->textureSet->id < used);
    HGrModel hb = ModelAt(20, b);
    auto recs = Render({ha, hb}, 1);
    std::vector<u32> groupDepths;
    for (auto& r : recs)
        if (r.op() == DDI_OP_DRAW_GROUP && r.words[2] == IGrModelFromHandle(hb)->parts.data[0].textureSetId)
            groupDepths.push_back(r.words[3]);
    ASSERT_EQ(1u, groupDepths.size());
    EXPECT_EQ(0u, groupDepths[0]);
}

TEST_F(GrRenderTest, CullingCountersAndQueuedModels) {
    HGrMaterial m = Material({0});
    HGrModel seen = ModelAt(20, m), behind = ModelAt(-20, m);
    CIGrModel* cs = IGrModelFromHandle(seen);
    GrModelSetLayer(seen, 2);
    u32 before[5];
    const u32 counters[5] = {GR_PERF_MODELS, GR_PERF_PARTS_EXAMINED, GR_PERF_PARTS_QUEUED, GR_PERF_TRIANGLES,
                             GR_PERF_VERTICES};
    for (u32 i = 0; i < 5; i++) before[i] = GrPerfGetCounter(counters[i], 1);
    f32 layer2 = GrDevFromHandle(dev)->layerTriangles[2];
    auto draws = Draws(Render({seen, behind}));
    ASSERT_EQ(1u, draws.size());
    const u32 want[5] = {2, 2, 1, 2, 4};
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(want[i], GrPerfGetCounter(counters[i], 1) - before[i]) << counters[i];
    EXPECT_EQ(layer2 + 2, GrDevFromHandle(dev)->layerTriangles[2]);
    // Every call for the device holds the models (culled or not) until its scene ends.
    GrDeviceRenderModels(dev, 1, &seen, 0);
    EXPECT_EQ(2u, cs->queuedCount);
    EXPECT_EQ(1u, IGrModelFromHandle(behind)->queuedCount);
    EXPECT_ED_ASSERT_IN(GrModelSetTransformCurrent(seen), "GrModel");
    GrDeviceFlush(dev);
    EXPECT_EQ(0u, cs->queuedCount);
    EXPECT_EQ(0u, IGrModelFromHandle(behind)->queuedCount);
    // A model without a snapshot cannot be drawn.
    HGrModel lost = Keep(GrModelCreate(1, &quad, &m, nullptr, nullptr));
    EXPECT_ED_ASSERT_IN(GrDeviceRenderModels(dev, 1, &lost, 0), "GrRender");
    GrModelReleaseDeviceQueue(GrDevFromHandle(dev)->id);
}

}  // namespace

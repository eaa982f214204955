// Cloth: the fixed step and its timing, the anchor's jumps and scale, Verlet integration,
// colliders, detail layers, the module switch, two-sided output and the drawn vertices.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "Base/Rtl/Mem.h"
#include "Gr/GrCloth.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrModel.h"
#include "Gr/GrTestUtil.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Support/TestAssert.h"

namespace {

const f32 kStep = 0.033333335f;
const f32 kH2 = kStep * kStep;

// A square of four vertices: 0 and 1 on top (pinned), 2 and 3 one unit below.
struct ClothVertex {
    f32 p[3];
    f32 uv[2];
};
const ClothVertex kSquare[4] = {{{0, 0, 0}, {0, 0}}, {{1, 0, 0}, {1, 0}}, {{0, -1, 0}, {0, 1}}, {{1, -1, 0}, {1, 1}}};
const u16 kTriangles[6] = {0, 2, 1, 1, 2, 3};

GrMatrix Translation(f32 x, f32 y, f32 z, f32 scale = 1) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    for (u32 i = 0; i < 3; i++) m.m[i][i] = scale;
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    if (scale != 1) m.flags |= GR_MATRIX_SCALE;
    return m;
}

class GrClothTest : public ::testing::Test {
protected:
    GrTestClock clock{0x01D0000000000000ull};
    HGrTexture tex = nullptr;
    HGrMaterial mat = nullptr;
    HGrModel model = nullptr;
    std::vector<Handle> handles;

    void SetUp() override {
        const u32 size[2] = {4, 4};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        tex = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0);
        GrImageFree(block);
        const u32 op = 1;
        mat = GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0, 0);
        const f32 tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const u16 idx[3] = {0, 1, 2};
        HGrGeoset g = GrGeosetCreate(3, GR_FVF_POSITION, tri, 3, idx, 0);
        model = GrModelCreate(1, &g, &mat, nullptr, nullptr);
        HandleClose(g);
        GrClothEnable(1);
        SetAnchor(Translation(0, 0, 0));
    }
    void TearDown() override {
        for (size_t i = handles.size(); i-- > 0;) HandleCloseSafe(handles[i]);
        HandleClose(model);
        HandleClose(mat);
        HandleClose(tex);
        GrClothEnable(1);
    }
    HGrCloth Make(u32 flags = 0, u32 pinned = 2) {
        HGrCloth c = GrClothCreate(1, 4, kSquare, 6, kTriangles, pinned, nullptr, 0, nullptr, 0, nullptr, flags);
        handles.push_back(c);
        return c;
    }
    void SetAnchor(const GrMatrix& m) {
        GrTransPush(GR_STACK_WORLD);
        GrTransLoadRaw(GR_STACK_WORLD, &m);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_STACK_WORLD, 1);
    }
    void Update(HGrCloth c, f32 dt, GrVec3 a = {0, -10, 0}, u32 iterations = 1, f32 weight = 1) {
        GrClothUpdate(c, iterations, dt, model, 0, &a, weight);
    }
    GrVec3 P(HGrCloth c, u32 k) { return IGrClothFromHandle(c)->layers[IGrClothFromHandle(c)->currentLayer].positions[k]; }
};

}  // namespace

TEST_F(GrClothTest, OneFixedStepAtMostPerUpdate) {
    HGrCloth c = Make();
    CIGrCloth* o = IGrClothFromHandle(c);
    // The first update steps (placing the cloth) and leaves 1/30 - dt.
    Update(c, 0.02f);
    EXPECT_EQ(0u, o->resetPending);
    EXPECT_FLOAT_EQ(kStep - 0.02f, o->timeToStep);
    EXPECT_FLOAT_EQ(-1 - 10 * kH2, P(c, 2).y);  // no velocity after the placing step
    // 0.01 s later: no step (about 0.0033 s left).
    Update(c, 0.01f);
    EXPECT_NEAR(0.0033f, o->timeToStep, 1e-4f);
    EXPECT_FLOAT_EQ(-1 - 10 * kH2, P(c, 2).y);
    // An elapsed time below 1e-8 does nothing.
    Update(c, 1e-9f);
    EXPECT_NEAR(0.0033f, o->timeToStep, 1e-4f);
    // A long frame steps once and leaves 0, never a debt.
    Update(c, 1.0f);
    EXPECT_EQ(0.0f, o->timeToStep);
    EXPECT_FLOAT_EQ(-1 - 20 * kH2, P(c, 2).y);
    // Verlet: the velocity carries on.
    Update(c, kStep);
    EXPECT_NEAR(-1 - 40 * kH2, P(c, 2).y, 1e-6f);
    // Pinned vertices follow their bones exactly.
    EXPECT_EQ(0.0f, P(c, 0).y);
}

TEST_F(GrClothTest, AnchorJumpsCarryTheClothWithoutSwing) {
    const GrVec3 none = {0, 0, 0};
    for (f32 jump : {41.0f, 40.0f}) {
        SetAnchor(Translation(0, 0, 0));
        HGrCloth c = Make();
        Update(c, kStep, none);
        SetAnchor(Translation(jump, 0, 0));
        Update(c, kStep, none);
        CIGrCloth* o = IGrClothFromHandle(c);
        if (jump > 40) {
            // Carried along: in place relative to the anchor, no velocity, no drag.
            EXPECT_FLOAT_EQ(jump, P(c, 2).x);
            EXPECT_FLOAT_EQ(jump, o->layers[0].previousPositions[2].x);
            EXPECT_FLOAT_EQ(jump, o->previousTransform.m[0][3]);
        } else {
            // Left behind and dragged against the anchor's motion (30 x 40 units a second).
            EXPECT_NEAR(-1200 * kH2, P(c, 2).x, 1e-3f);
            EXPECT_FLOAT_EQ(0, o->previousTransform.m[0][3]);
        }
        EXPECT_FLOAT_EQ(jump, P(c, 0).x);
    }
}

TEST_F(GrClothTest, RestLengthsFollowTheAnchorsScale) {
    HGrCloth c = Make();
    const u16 pairs[2] = {0, 2};
    const f32 rest[1] = {1};
    GrClothSetConstraints(c, 0, 1, pairs, rest);
    CIGrCloth* o = IGrClothFromHandle(c);
    Update(c, kStep);
    EXPECT_FLOAT_EQ(1, o->layers[0].constraints.data[0].rest);
    SetAnchor(Translation(0, 0, 0, 2));
    Update(c, kStep);
    EXPECT_NEAR(2, o->layers[0].constraints.data[0].rest, 0.01f);  // the scale is estimated
    // Constraints are sorted by their vertices; indices beyond the layer are refused.
    const u16 several[6] = {2, 3, 0, 3, 0, 2};
    const f32 lengths[3] = {1, 2, 3};
    GrClothSetConstraints(c, 0, 3, several, lengths);
    EXPECT_EQ((std::vector<f32>{3, 2, 1}),
              (std::vector<f32>{o->layers[0].constraints.data[0].rest, o->layers[0].constraints.data[1].rest,
                                o->layers[0].constraints.data[2].rest}));
    const u16 bad[2] = {0, 4};
    EXPECT_ED_ASSERT_IN(GrClothSetConstraints(c, 0, 1, bad, rest), "GrCloth");
}

TEST_F(GrClothTest, CollidersPushUnpinnedVerticesOut) {
    const GrVec3 none = {0, 0, 0};
    struct Case {
        u32 type;
        GrVec3 point, axis;
        f32 radius;
        GrVec3 expected;  // vertex 2, which starts at (0, -1, 0)
    } cases[] = {
        // A sphere around (0, -1.2, 0) of radius 0.5: one Newton step from 0.2 toward 0.5,
        // to R |e| / ((|e|^2 + R^2) / 2R).
        {2, {0, -1.2f, 0}, {0, 0, 0}, 0.5f, {0, -1.2f + 0.2f * 0.5f / 0.29f, 0}},
        // Exactly on the surface: not moved.
        {2, {0, -1.5f, 0}, {0, 0, 0}, 0.5f, {0, -1, 0}},
        // A cylinder starting above the vertex along +y: the vertex lies behind its start.
        {0, {0.1f, -0.5f, 0}, {0, 1, 0}, 0.5f, {0, -1, 0}},
        // Along -y the vertex is inside, 0.1 off the axis: pushed out sideways.
        {0, {0.1f, -0.5f, 0}, {0, -1, 0}, 0.5f, {0.1f - 0.1f * 0.5f / 0.26f, -1, 0}},
        // The plane y = -0.5 facing up: the vertex goes onto it.
        {1, {0, -0.5f, 0}, {0, 2, 0}, 0, {0, -0.5f, 0}},
    };
    for (const Case& k : cases) {
        HGrCloth c = Make();
        GrClothAddCollider(c, k.type, 0, &k.point, &k.axis, k.radius);
        Update(c, kStep, none);
        GrVec3 p = P(c, 2);
        // Axes are normalised with the estimated inverse square root.
        EXPECT_NEAR(k.expected.x, p.x, 0.005f) << k.type << " " << k.point.y;
        EXPECT_NEAR(k.expected.y, p.y, 0.005f) << k.type << " " << k.point.y;
        EXPECT_EQ(0.0f, P(c, 0).y);  // pinned vertices are never pushed
    }
    HGrCloth c = Make();
    EXPECT_ED_ASSERT_IN(GrClothAddCollider(c, 3, 0, &none, &none, 1), "GrCloth");
}

TEST_F(GrClothTest, DetailLayers) {
    HGrCloth c = Make();
    CIGrCloth* o = IGrClothFromHandle(c);
    // A coarse layer of three vertices; vertex 3 is rebuilt from vertices 1 and 2.
    const u16 tri[3] = {0, 2, 1};
    const f32 weights[3] = {0, 0.5f, 0.5f};
    const u16 from[3] = {0, 1, 2};
    GrClothSetCoarseLayer(c, 3, 3, tri, weights, from);
    EXPECT_ED_ASSERT_IN(GrClothSetCoarseLayer(c, 3, 3, tri, weights, from), "GrCloth");
    Update(c, 0.01f);
    GrClothSetDetail(c, 7);  // above the last layer: the last
    EXPECT_EQ(1u, o->currentLayer);
    EXPECT_EQ(0.0f, o->timeToStep);
    EXPECT_EQ(3u, o->VertexCount());
    EXPECT_EQ(3u, o->normals.count);
    o->timeToStep = 0.02f;
    GrClothSetDetail(c, 1);  // the current layer: nothing changes
    EXPECT_EQ(0.02f, o->timeToStep);
    Update(c, 0.03f);
    GrVec3 p1 = P(c, 1), p2 = P(c, 2);
    GrClothSetDetail(c, 0);
    GrVec3 p3 = P(c, 3);
    EXPECT_FLOAT_EQ(0.5f * (p1.y + p2.y), p3.y);
    EXPECT_FLOAT_EQ(p3.y, o->layers[0].previousPositions[3].y);
    EXPECT_EQ(4u, o->VertexCount());
}

TEST_F(GrClothTest, TheModuleSwitchStopsEveryCloth) {
    HGrCloth c = Make(GR_CLOTH_TWO_SIDED);
    CIGrCloth* o = IGrClothFromHandle(c);
    // Two-sided: twice the vertices and indices, the back wound the other way.
    EXPECT_EQ(8u, o->VertexCount());
    EXPECT_EQ(12u, o->IndexCount());
    EXPECT_EQ((std::vector<u16>{5, 6, 4}), std::vector<u16>(o->indices[0].data + 6, o->indices[0].data + 9));
    GrClothEnable(0);
    EXPECT_EQ(0u, o->VertexCount());
    EXPECT_EQ(0u, o->IndexCount());
    Update(c, kStep);
    EXPECT_EQ(1u, o->resetPending);
    GrClothEnable(1);
    Update(c, kStep);
    EXPECT_EQ(0u, o->resetPending);
}

TEST_F(GrClothTest, OutputVertices) {
    HGrCloth c = Make(GR_CLOTH_TWO_SIDED | GR_CLOTH_NORMALISE);
    CIGrCloth* o = IGrClothFromHandle(c);
    EXPECT_EQ(0x105u, o->Format());
    EXPECT_EQ(32u, o->vertexSize);
    Update(c, kStep, {0, 0, 0});
    // Drawn with a palette that moves everything by (5, 0, 0): pinned vertices skinned by
    // the palette, the others through the palette and the inverse of the anchor.
    GrMatrix palette[1] = {Translation(5, 0, 0)};
    std::vector<f32> out(8 * 8);
    std::vector<u16> idx(12);
    u32 transformed = 0;
    o->OutputVertices(8, out.data(), 0x105, 12, idx.data(), palette, nullptr, &transformed, 0);
    EXPECT_EQ(1u, transformed);
    EXPECT_EQ((std::vector<f32>{5, 0, 0}), std::vector<f32>(out.begin(), out.begin() + 3));
    EXPECT_EQ((std::vector<f32>{6, -1, 0}), std::vector<f32>(out.begin() + 24, out.begin() + 27));
    EXPECT_EQ((std::vector<f32>{1, 1}), std::vector<f32>(out.begin() + 30, out.begin() + 32));
    // Normals of the flat square point along z, normalised to about 1; the back copies are
    // negated.
    EXPECT_NEAR(1.0f, fabsf(out[5]), 0.01f);
    EXPECT_EQ(-out[5], out[32 + 5]);
    EXPECT_EQ(out[0], out[32]);
    EXPECT_EQ(o->indices[0].count, 12u);
    EXPECT_EQ(std::vector<u16>(o->indices[0].data, o->indices[0].data + 12), idx);
    EXPECT_ED_ASSERT_IN(o->OutputVertices(8, out.data(), 0x305, 12, idx.data(), palette, nullptr, &transformed, 0),
                        "GrCloth");
}

// Clouds: spawning along the emitter's path at its interval, particle steps and deaths,
// collision planes, colour and size tables, bounds, stopping, and the sprites drawn.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "Gr/GrCloud.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrTestUtil.h"
#include "Gr/GrTrans.h"
#include "Support/TestAssert.h"

namespace {

const f32 kNone[2] = {0, 0};
const f32 kMass[2] = {1, 1};
const GrVec3 kZero = {0, 0, 0};

struct Vertex {
    f32 p[3];
    u32 colour;
    f32 uv[2];
};

class GrCloudTest : public ::testing::Test {
protected:
    GrTestClock clock{0x01D0000000000000ull};
    std::vector<Handle> handles;
    void SetUp() override { GrRandSeed(3); }
    void TearDown() override {
        for (Handle h : handles) HandleClose(h);
    }
    HGrCloud Make(f32 lifeMin = 1, f32 lifeMax = 1, u32 flags = 0, GrVec3 gravity = kZero, f32 drag = 0) {
        const f32 life[2] = {lifeMin, lifeMax};
        HGrCloud h = GrCloudCreate(0, &kZero, 2.0f, &gravity, drag, life, 0, nullptr, flags);
        handles.push_back(h);
        return h;
    }
    u32 Emitter(HGrCloud h, f32 interval, GrVec3 velocity = kZero) {
        return GrCloudAddEmitter(h, 0, interval, kNone, &velocity, kNone, kNone, kNone, kMass);
    }
    u32 Update(HGrCloud h, f32 dt) {
        const u32 on = 1;
        return GrCloudUpdate(h, dt, nullptr, 1, &on);
    }
    std::vector<f32> Ages(CIGrCloud* c) {
        std::vector<f32> a;
        for (u32 i = 0; i < c->particles.count; i++) a.push_back(c->particles.data[i].age);
        std::sort(a.rbegin(), a.rend());
        return a;
    }
};

}  // namespace

TEST_F(GrCloudTest, EmittersSpawnAtTheirIntervalFromAFullTimer) {
    HGrCloud h = Make();
    CIGrCloud* c = IGrCloudFromHandle(h);
    Emitter(h, 0.1f);
    // dt = 0 only marks the cloud started.
    EXPECT_EQ(0u, Update(h, 0));
    EXPECT_EQ(1u, c->started);
    EXPECT_EQ(0u, c->particles.count);
    // 0.1 + 0.35: four particles, aged 0.35, 0.25, 0.15 and 0.05 s.
    EXPECT_EQ(1u, Update(h, 0.35f));
    std::vector<f32> ages = Ages(c);
    ASSERT_EQ(4u, ages.size());
    for (u32 i = 0; i < 4; i++) EXPECT_NEAR(0.35f - 0.1f * i, ages[i], 1e-5f);
    EXPECT_NEAR(0.05f, c->emitters.data[0]->timer, 1e-5f);
    // After a long pause only the particles that can still be alive are made.
    Update(h, 10.0f);
    EXPECT_LE(c->particles.count, 11u);
    for (u32 i = 0; i < c->particles.count; i++) EXPECT_LE(c->particles.data[i].age, 1.0f);
    // Stopping removes the emitters and tells how long the last particle lives.
    f32 left = GrCloudStop(h);
    EXPECT_EQ(0u, c->emitters.count);
    EXPECT_GT(left, 0.0f);
    EXPECT_LE(left, 1.0f);
    Update(h, left + 0.01f);
    EXPECT_EQ(0u, c->particles.count);
}

TEST_F(GrCloudTest, ParticlesMoveUnderGravityAndDragAndDieAfterTheirLife) {
    HGrCloud h = Make(1, 1, 0, {0, -10, 0}, 0.5f);
    CIGrCloud* c = IGrCloudFromHandle(h);
    CloudParticle q = {};
    q.velocity = {2, 0, 0};
    q.acceleration = {0, -10, 0};
    q.life = 1;
    q.age = 0.75f;
    c->particles.Add(q);
    EXPECT_EQ(1u, Update(h, 0.25f));  // age exactly its life: survives
    const CloudParticle& p = c->particles.data[0];
    // dv = h (a - drag v); p += h (v + dv / 2).
    EXPECT_FLOAT_EQ(0.25f * (2 + 0.5f * 0.25f * -1.0f), p.position.x);
    EXPECT_FLOAT_EQ(0.25f * 0.5f * 0.25f * -10, p.position.y);
    EXPECT_FLOAT_EQ(2 + 0.25f * -1.0f, p.velocity.x);
    EXPECT_EQ(0u, Update(h, 0.01f));
    // The box of an update starts at its first particle, even one that dies; an update
    // without particles clears the bounds.
    EXPECT_GT(c->bounds.radius, 0.0f);
    Update(h, 0.01f);
    EXPECT_EQ(0.0f, c->bounds.radius);
}

TEST_F(GrCloudTest, CollisionPlanes) {
    struct Case {
        u32 mode;
        f32 start;  // height above the plane y = 0
        u32 alive;
        f32 velocityY;
    } cases[] = {
        {3, 0.5f, 0, 0},    // crossing in kill mode: gone
        {3, 0.0f, 1, -10},  // starting on the plane is not a crossing
        {0, 0.5f, 1, 10},   // bounce: mirrored
        {1, 0.5f, 1, -10},  // slide: kept, its velocity at the crossing leads inward
        {2, 0.5f, 1, 0},    // stick
    };
    for (const Case& k : cases) {
        HGrCloud h = Make(5, 5);
        CIGrCloud* c = IGrCloudFromHandle(h);
        const GrVec4 plane = {0, 1, 0, 0};
        GrCloudSetPlanes(h, 1, &plane, &k.mode, kNone);
        CloudParticle q = {};
        q.position = {0, k.start, 0};
        q.velocity = {0, -10, 0};
        q.life = 5;
        c->particles.Add(q);
        Update(h, 0.1f);
        ASSERT_EQ(k.alive, c->particles.count) << k.mode;
        if (!k.alive) continue;
        EXPECT_NEAR(k.velocityY, c->particles.data[0].velocity.y, 1e-4f) << k.mode;
        if (k.mode == 2) {
            EXPECT_NEAR(0.0f, c->particles.data[0].position.y, 1e-5f);
        }
    }
    HGrCloud h = Make();
    const u32 bad = 4;
    const GrVec4 plane = {0, 1, 0, 0};
    EXPECT_ED_ASSERT_IN(GrCloudSetPlanes(h, 1, &plane, &bad, kNone), "GrCloud");
}

TEST_F(GrCloudTest, ColourAndSizeTables) {
    HGrCloud h = Make(1, 1);
    CIGrCloud* c = IGrCloudFromHandle(h);
    const f32 one[1] = {0};
    const u32 red[1] = {0xFFFF0000};
    GrCloudSetColorKeys(h, 1, one, red);
    EXPECT_EQ(1u, c->colours.count);
    EXPECT_EQ(0.0f, c->tableRate);
    const f32 times[2] = {0, 1};
    const f32 sizes[2] = {1, 3};
    GrCloudSetSizeKeys(h, 2, times, sizes);
    EXPECT_EQ(61u, c->sizes.count);
    EXPECT_EQ(61u, c->colours.count);
    EXPECT_EQ(0xFFFF0000u, c->colours.data[60]);
    EXPECT_FLOAT_EQ(60.0f, c->tableRate);
    EXPECT_FLOAT_EQ(2.0f, c->sizes.data[30]);
    EXPECT_EQ(3.0f, c->size);
    const u32 fade[2] = {0xFF000000, 0x00000000};
    GrCloudSetColorKeys(h, 2, times, fade);
    EXPECT_EQ(0x7F000000u, c->colours.data[30] & 0xFF000000u);
    GrCloudSetSizeKeys(h, 1, one, sizes);
    EXPECT_EQ(0u, c->sizes.count);
    EXPECT_EQ(1.0f, c->size);
}

TEST_F(GrCloudTest, Sprites) {
    for (u32 flags : {0u, (u32)GR_CLOUD_QUADS}) {
        HGrCloud h = Make(1, 1, flags);
        CIGrCloud* c = IGrCloudFromHandle(h);
        for (f32 x : {0.0f, 5.0f}) {
            CloudParticle q = {};
            q.position = {x, 0, 0};
            q.life = 1;
            c->particles.Add(q);
        }
        u32 vn = c->VertexCount(), in = c->IndexCount();
        EXPECT_EQ(flags ? 8u : 6u, vn);
        EXPECT_EQ(flags ? 12u : 0u, in);
        GrMatrix palette, view;
        GrMatrixIdentity(&palette);
        GrMatrixIdentity(&view);
        std::vector<Vertex> v(vn);
        std::vector<u16> idx(in);
        u32 transformed = 0;
        // Sorted back to front along the view's third row (bit 17).
        view.m[2][0] = 1;
        c->OutputVertices(vn, v.data(), 0x109, in, idx.data(), &palette, &view, &transformed, 0x20000);
        EXPECT_EQ(1u, transformed);
        EXPECT_EQ(5.0f, c->particles.data[0].position.x);
        if (flags) {
            // Size 2 around the centre along the camera's right and up axes.
            // (The palette's scale is an estimated square root.)
            EXPECT_NEAR(4, v[0].p[0], 0.01f);
            EXPECT_NEAR(1, v[0].p[1], 0.01f);
            EXPECT_NEAR(6, v[2].p[0], 0.01f);
            EXPECT_NEAR(-1, v[2].p[1], 0.01f);
            EXPECT_EQ((std::vector<f32>{1, 1}), std::vector<f32>(v[2].uv, v[2].uv + 2));
            EXPECT_EQ((std::vector<u16>{0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6}), idx);
        } else {
            // One triangle covering the sprite: its top 1.5 z above the centre.
            EXPECT_EQ(5.0f, v[0].p[0]);
            EXPECT_NEAR(3.0f, v[0].p[1], 0.02f);
            EXPECT_EQ((std::vector<f32>{0.5f, -1}), std::vector<f32>(v[0].uv, v[0].uv + 2));
        }
        EXPECT_EQ(0xFFFFFFFFu, v[0].colour);
        c->OutputVertices(vn, v.data(), 0x109, in, idx.data(), &palette, &view, &transformed, 0x2000);
        EXPECT_EQ(0x7F7F7F7Fu, v[0].colour);
    }
    // An animation sheet: frame 0 of a 4 x 2 sheet starting at cell 5.
    HGrCloud h = Make();
    GrCloudSetTextureAnimation(h, 4, 2, 5, 2, 0);
    CIGrCloud* c = IGrCloudFromHandle(h);
    EXPECT_TRUE(c->flags & GR_CLOUD_QUADS);
    EXPECT_EQ((std::vector<f32>{0.25f, 0.5f, 0.5f, 0.5f}), std::vector<f32>(c->animation->uv.data, c->animation->uv.data + 4));
}

TEST_F(GrCloudTest, EmittersFollowTheirTransforms) {
    HGrCloud h = Make(5, 5);
    CIGrCloud* c = IGrCloudFromHandle(h);
    const f32 inherit[2] = {1, 1};
    GrCloudAddEmitter(h, 1, 0.1f, kNone, &kZero, inherit, kNone, kNone, kMass);
    GrTransPush(GR_STACK_WORLD);
    const GrVec3 at = {10, 0, 0};
    GrTransTranslate(GR_STACK_WORLD, &at);
    GrCloudSetEmitterTransform(h, 0);
    GrCloudSetEmitterTransform(h, 9);  // ignored
    GrTransPop(GR_STACK_WORLD, 1);
    EXPECT_EQ(10.0f, c->emitters.data[0]->pathStart.x);
    Update(h, 0.05f);
    ASSERT_EQ(1u, c->particles.count);
    EXPECT_NEAR(10.0f, c->particles.data[0].position.x, 1e-4f);
    // After the first update the path continues: moving 1 unit in 0.1 s gives particles
    // along the way that inherit the emitter's velocity (10 units a second).
    GrTransPush(GR_STACK_WORLD);
    const GrVec3 next = {11, 0, 0};
    GrTransTranslate(GR_STACK_WORLD, &next);
    GrCloudSetEmitterTransform(h, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    EXPECT_EQ(10.0f, c->emitters.data[0]->pathStart.x);
    Update(h, 0.1f);
    ASSERT_EQ(2u, c->particles.count);
    const CloudParticle& q = c->particles.data[1];
    EXPECT_GT(q.position.x, 10.0f);
    EXPECT_LE(q.position.x, 11.5f);
    EXPECT_GT(q.velocity.x, 0.0f);
    const f32 life[2] = {0, 1};
    EXPECT_ED_ASSERT_IN(GrCloudCreate(0, &kZero, 1, &kZero, 0, life, 0, nullptr, 0), "GrCloud");
    const f32 zero[2] = {0, 0};
    EXPECT_ED_ASSERT_IN(GrCloudAddEmitter(h, 0, 0.1f, kNone, &kZero, kNone, kNone, kNone, zero), "GrCloud");
}

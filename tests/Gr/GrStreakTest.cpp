// Streaks: sampling by time and by distance, the live sample, fading and drifting, the
// ribbon's vertices and indices, and the bounds.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "Gr/GrStreak.h"
#include "Gr/GrTestUtil.h"
#include "Support/TestAssert.h"

namespace {

typedef std::vector<u32> Words;
const GrVec3 kStreakZero = {0, 0, 0};

struct StreakVertex {
    f32 p[3];
    u32 colour;
    f32 uv[2];
};

class GrStreakTest : public ::testing::Test {
protected:
    GrTestClock clock{0x01D0000000000000ull};
    HGrStreak h = nullptr;
    CIGrStreak* s = nullptr;
    void SetUp() override {
        h = GrStreakCreate(0);
        s = IGrStreakFromHandle(h);
    }
    void TearDown() override { HandleClose(h); }
    void Feed(u32 trail, f32 dt, GrVec3 a, GrVec3 b, GrVec3 va = kStreakZero, GrVec3 vb = kStreakZero) {
        GrStreakFeedTrail(h, trail, dt, &a, &va, &b, &vb);
    }
    std::vector<StreakVertex> Output(std::vector<u16>* indices = nullptr, u32 renderFlags = 0) {
        std::vector<StreakVertex> v(s->VertexCount());
        std::vector<u16> idx(s->IndexCount());
        u32 transformed = 1;
        s->OutputVertices((u32)v.size(), v.data(), 0x109, (u32)idx.size(), idx.data(), nullptr, nullptr, &transformed,
                          renderFlags);
        EXPECT_EQ(0u, transformed);
        if (indices) *indices = idx;
        return v;
    }
};

}  // namespace

TEST_F(GrStreakTest, FeedsSampleAtTheIntervalAndKeepALiveSample) {
    u32 t = GrStreakAddTrail(h, 0, 1.0f, 0.1f, 1.0f);
    StreakTrail* o = s->trails.data[t];
    EXPECT_EQ(13u, o->capacity);
    // Below the interval: only the live sample.
    Feed(t, 0.05f, {1, 2, 3}, {1, 2, 4});
    EXPECT_EQ(1u, o->count);
    EXPECT_EQ(2u, s->VertexCount());
    EXPECT_EQ(0u, s->IndexCount());
    // The live sample becomes a regular one; two intervals are due: two samples and the live
    // one, all at the fed positions when nothing moves.
    Feed(t, 0.2f, {1, 2, 3}, {1, 2, 4});
    EXPECT_EQ(4u, o->count);
    EXPECT_EQ(8u, s->VertexCount());
    EXPECT_EQ(18u, s->IndexCount());
    for (u32 k = 0; k < o->count; k++) EXPECT_FLOAT_EQ(3, o->At(k).a.z);
    EXPECT_FLOAT_EQ(0.2f, o->travelled);
    EXPECT_NEAR(0.05f, o->timer, 1e-6f);
    // Fades fall toward the oldest; the live sample stays at 1.
    EXPECT_EQ(1.0f, o->At(3).fade);
    EXPECT_GT(o->At(2).fade, o->At(1).fade);
    // A sample stays as long as the one after it is visible: after a long pause only the
    // live one and one faded sample behind it are left.
    Feed(t, 5.0f, {1, 2, 3}, {1, 2, 4});
    EXPECT_GE(o->count, 2u);
    EXPECT_EQ(0.0f, o->At(0).fade);
    EXPECT_EQ(1.0f, o->At(o->count - 1).fade);
}

TEST_F(GrStreakTest, SamplesDriftWithTheirVelocityAndAreSmoothedAlongACurve) {
    u32 t = GrStreakAddTrail(h, 0, 1.0f, 0.1f, 1.0f);
    StreakTrail* o = s->trails.data[t];
    Feed(t, 0.01f, {0, 0, 0}, {0, 1, 0});
    // Moving along x at 10 units a second: the sample due halfway lies on the curve between
    // the last feed (0) and this one (1).
    Feed(t, 0.1f, {1, 0, 0}, {1, 1, 0}, {10, 0, 0}, {10, 0, 0});
    ASSERT_EQ(3u, o->count);
    const StreakPoint& p = o->At(1);
    EXPECT_GT(p.a.x, 0.0f);
    EXPECT_LT(p.a.x, 1.0f);
    EXPECT_FLOAT_EQ(1.0f, o->At(2).a.x);
    // The older sample drifted with its velocity over the feed's step (zero here).
    EXPECT_FLOAT_EQ(0.0f, o->At(0).a.x);
    // By distance: a feed in which edge A stays put makes no sample and ages nothing.
    u32 d = GrStreakAddTrail(h, GR_STREAK_BY_DISTANCE, 1.0f, 0.5f, 1.0f);
    StreakTrail* od = s->trails.data[d];
    Feed(d, 0.1f, {0, 0, 0}, {0, 1, 0});
    Feed(d, 0.1f, {1.2f, 0, 0}, {1.2f, 1, 0});
    u32 n = od->count;
    f32 fade = od->At(0).fade;
    Feed(d, 0.5f, {1.2f, 0, 0}, {1.2f, 1, 0});
    EXPECT_EQ(n, od->count);
    EXPECT_EQ(fade, od->At(0).fade);
    EXPECT_EQ((u32)(o->count + od->count), s->pointCount);
}

TEST_F(GrStreakTest, RibbonVertices) {
    u32 t = GrStreakAddTrail(h, 0, 1.0f, 0.1f, 2.0f);
    const u32 colour = 0x80102030;
    GrStreakSetTrailColor(h, t, &colour);
    Feed(t, 0.01f, {0, 0, 0}, {0, 1, 0});
    Feed(t, 0.15f, {0, 0, 0}, {0, 1, 0});
    std::vector<u16> idx;
    std::vector<StreakVertex> v = Output(&idx);
    ASSERT_EQ(6u, v.size());  // three samples
    // The live sample: full alpha of the colour, u = 1 at the newest.
    EXPECT_EQ(0x80102030u, v[4].colour);
    EXPECT_EQ((std::vector<f32>{1, 0}), std::vector<f32>(v[4].uv, v[4].uv + 2));
    EXPECT_EQ((std::vector<f32>{1, 1}), std::vector<f32>(v[5].uv, v[5].uv + 2));
    EXPECT_LT(v[0].colour >> 24, 0x80u);
    EXPECT_LT(v[0].uv[0], 1.0f);
    EXPECT_EQ((std::vector<u16>{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3}), idx);
    // Halved colours; no fading with flag bit 0.
    EXPECT_EQ((0x80102030u >> 1) & 0x7F7F7F7F, Output(nullptr, 0x2000)[4].colour);
    u32 flat = GrStreakAddTrail(h, GR_STREAK_NO_FADE | GR_STREAK_ABSOLUTE_TEXTURE, 1.0f, 0.1f, 2.0f);
    Feed(flat, 0.25f, {0, 0, 0}, {0, 1, 0});
    v = Output();
    EXPECT_EQ(0xFFu, v[6].colour >> 24);
    EXPECT_FLOAT_EQ(2.0f * 0.1f, v[6].uv[0]);  // absolute: rate x travelled (one interval) / life
    EXPECT_ED_ASSERT_IN(GrStreakSetTrailColor(h, 9, &colour), "GrStreak");
    EXPECT_ED_ASSERT_IN(GrStreakAddTrail(h, 0, 0, 0.1f, 1), "GrStreak");
}

TEST_F(GrStreakTest, Bounds) {
    GrStreakUpdateBounds(h);
    EXPECT_EQ((std::vector<f32>{0, 0, 0}),
              (std::vector<f32>{s->bounds.centre[0], s->bounds.centre[1], s->bounds.centre[2]}));
    EXPECT_NEAR(0.0f, s->bounds.radius, 1e-6f);
    u32 a = GrStreakAddTrail(h, 0, 1.0f, 0.1f, 1.0f);
    u32 b = GrStreakAddTrail(h, 0, 1.0f, 0.1f, 1.0f);
    Feed(a, 0.01f, {-2, 0, 0}, {-2, 1, 0});
    Feed(b, 0.01f, {4, 0, 0}, {4, 1, 0});
    GrStreakUpdateBounds(h);
    EXPECT_FLOAT_EQ(1.0f, s->bounds.centre[0]);
    EXPECT_FLOAT_EQ(0.5f, s->bounds.centre[1]);
}

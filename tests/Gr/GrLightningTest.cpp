// Lightning: ageing and the dt cap, source timers and strikes, target choice, flicker,
// moving end points, and the ribbon's vertices.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "Gr/GrLightning.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrTestUtil.h"
#include "Support/TestAssert.h"

namespace {

// OutputVertices fills an array of these through a raw pointer, so the field order and the 24-byte
// size (12 + 4 + 8) must match what it writes.
struct LightningVertex {
    f32 p[3];
    u32 colour;
    f32 uv[2];
};

// Both ends of the range are equal, so there is no random spread and end points land exactly where
// a test puts them.
const f32 kPoint[2] = {0, 0};

class GrLightningTest : public ::testing::Test {
protected:
    GrTestClock clock{0x01D0000000000000ull};
    std::vector<Handle> handles;
    // A fixed seed makes the random draws repeat from run to run.
    void SetUp() override { GrRandSeed(7); }
    void TearDown() override {
        for (Handle h : handles) HandleClose(h);
    }
    HGrLightning Make(f32 flicker = 0, u32 segments = 4, f32 lifeMin = 0.5f, f32 lifeMax = 0.5f) {
        const f32 life[2] = {lifeMin, lifeMax};
        HGrLightning h = GrLightningCreate(0, life, flicker, segments, 0, 1, 0.25f, 0.2f, 0);
        handles.push_back(h);
        return h;
    }
    // A source at (0, 0, 0) and a target at (0, 10, 0), both exact points.
    CIGrLightning* Pair(HGrLightning h, f32 period = 0.25f) {
        const GrVec3 s = {0, 0, 0}, t = {0, 10, 0};
        GrLightningAddSource(h, 2, period, kPoint, &s, 1);
        GrLightningAddTarget(h, 2, kPoint, &t);
        CIGrLightning* o = IGrLightningFromHandle(h);
        // Overwrites the timer AddSource left, so the strikes in an update can be counted from
        // zero.
        o->sources.data[0].timer = 0;
        return o;
    }
};

}  // namespace

// Each strike takes one period off the timer: 1.0 falls to 0.75, 0.5 and 0.25, which gives three
// bolts and leaves 0.25 waiting.
TEST_F(GrLightningTest, TimersStrikeWhenTheyExceedThePeriod) {
    HGrLightning h = Make(0, 4, 5, 5);
    CIGrLightning* o = Pair(h);
    EXPECT_EQ(1u, GrLightningUpdate(h, 1, 1.0f, 1));
    EXPECT_EQ(3u, o->bolts.count);  // 1 s at 0.25: a timer equal to the period does not fire
    EXPECT_FLOAT_EQ(0.25f, o->sources.data[0].timer);
    // dt above 1 counts as 1 (the bolts were born at the end of the last update).
    GrLightningUpdate(h, 0, 2.5f, 1);
    EXPECT_FLOAT_EQ(1.0f, o->bolts.data[0].age);
    // No eligible target, or a disabled source: no bolt.
    GrLightningUpdate(h, 1, 0.5f, 0);
    EXPECT_EQ(3u, o->bolts.count);
    GrLightningUpdate(h, 0, 0.5f, 1);
    EXPECT_EQ(3u, o->bolts.count);
    // Bolts die when their age exceeds their life (5), and their buffers are kept for reuse.
    for (int i = 0; i < 3; i++) GrLightningUpdate(h, 0, 1.0f, 0);
    // The ages add up to 1 + 0.5 + 0.5 + 3 = 5, equal to the life, so the bolts are still there;
    // the next update takes them past it.
    EXPECT_FLOAT_EQ(5.0f, o->bolts.data[0].age);
    EXPECT_EQ(0u, GrLightningUpdate(h, 0, 1.0f, 0));
    EXPECT_EQ(3u, o->freeOffsets.count);
    EXPECT_EQ(0u, o->VertexCount());
}

TEST_F(GrLightningTest, TargetsAreChosenAmongTheCommonBits) {
    HGrLightning h = Make(0, 2, 5, 5);
    const GrVec3 s = {0, 0, 0};
    GrLightningAddSource(h, 2, 0.1f, kPoint, &s, 0x6);
    for (u32 i = 0; i < 4; i++) {
        const GrVec3 t = {(f32)i, 10, 0};
        GrLightningAddTarget(h, 2, kPoint, &t);
    }
    CIGrLightning* o = IGrLightningFromHandle(h);
    // Source mask 0x6 has bits 1 and 2, and 0xB has bits 0, 1 and 3, so only bit 1 is in both.
    GrLightningUpdate(h, 1, 1.0f, 0xB);  // common: target 1 only
    ASSERT_GT(o->bolts.count, 0u);
    for (u32 i = 0; i < o->bolts.count; i++) {
        EXPECT_EQ(1u, o->bolts.data[i].target);
        EXPECT_FLOAT_EQ(1.0f, o->bolts.data[i].end.x);
    }
    const GrVec3 far = {0, 0, 0};
    // Four targets exist already; these 28 fill all 32 bits of the mask, so the next add must
    // assert, as must index 32.
    for (u32 i = 4; i < 32; i++) GrLightningAddTarget(h, 2, kPoint, &far);
    EXPECT_ED_ASSERT_IN(GrLightningAddTarget(h, 2, kPoint, &far), "GrLightning");
    EXPECT_ED_ASSERT_IN(GrLightningSetTarget(h, 32, 2, kPoint, &far), "GrLightning");
    const f32 inverted[2] = {2, 1};
    EXPECT_ED_ASSERT_IN(GrLightningAddSource(h, 2, 1, inverted, &far, 1), "GrRange");
}

TEST_F(GrLightningTest, FlickerReshapesEveryBoltWithOneJitter) {
    for (f32 rate : {0.0f, 10.0f}) {
        HGrLightning h = Make(rate, 8, 5, 5);
        CIGrLightning* o = Pair(h);
        GrLightningUpdate(h, 1, 0.3f, 1);
        ASSERT_GT(o->bolts.count, 0u);
        // Copied, because a reshape changes the bolt's offsets. A segment count of 8 means 8 inner
        // points plus two ends: 10 pairs, 20 floats, with the last pair starting at 18.
        std::vector<f32> before(o->bolts.data[0].offsets, o->bolts.data[0].offsets + 20);
        EXPECT_EQ(0.0f, before[0]);
        EXPECT_EQ(0.0f, before[18]);  // both ends stay on the line
        // No source is enabled, so no new bolt can disturb the comparison. At rate 10, 0.11 s
        // comes to 1.1 flickers, enough for one reshape.
        GrLightningUpdate(h, 0, 0.11f, 0);
        std::vector<f32> after(o->bolts.data[0].offsets, o->bolts.data[0].offsets + 20);
        if (rate == 0) {
            EXPECT_EQ(before, after);
        } else {
            EXPECT_NE(before, after);
            EXPECT_NE(0.0f, o->jitter);
        }
    }
}

TEST_F(GrLightningTest, BoltsFollowMovedEndPoints) {
    HGrLightning h = Make(0, 2, 5, 5);
    CIGrLightning* o = Pair(h);
    GrLightningUpdate(h, 1, 0.3f, 1);
    ASSERT_EQ(1u, o->bolts.count);
    const GrVec3 moved = {1, 10, 0};
    GrLightningSetTarget(h, 0, 2, kPoint, &moved);
    // Checked with no update in between: the setter itself moves the end of a live bolt and leaves
    // its start alone.
    EXPECT_FLOAT_EQ(1.0f, o->bolts.data[0].end.x);
    EXPECT_FLOAT_EQ(0.0f, o->bolts.data[0].start.x);
    const GrVec3 source = {0, 0, 3};
    GrLightningSetSource(h, 0, 2, 0, kPoint, &source, 1);
    EXPECT_FLOAT_EQ(3.0f, o->bolts.data[0].start.z);
    EXPECT_FLOAT_EQ(0.01f, o->sources.data[0].period);  // never a period of 0
}

TEST_F(GrLightningTest, RibbonVertices) {
    HGrLightning h = Make(0, 3, 5, 5);
    const GrVec3 s = {0, 0, 0}, t = {0, 0, 10};
    GrLightningAddSource(h, 2, 0.25f, kPoint, &s, 1);
    GrLightningAddTarget(h, 2, kPoint, &t);
    CIGrLightning* o = IGrLightningFromHandle(h);
    // 0.2 + 0.1 passes the 0.25 period once, so exactly one bolt is born.
    o->sources.data[0].timer = 0.2f;
    GrLightningUpdate(h, 1, 0.1f, 1);
    ASSERT_EQ(1u, o->bolts.count);
    // One vertex at each tip and two for each of the 3 inner points make 8; the 6 triangles
    // between them need 18 indices.
    EXPECT_EQ(8u, o->VertexCount());
    EXPECT_EQ(18u, o->IndexCount());
    // Seen from (10, 0, 5): a bolt along z is drawn straight whatever its offsets.
    GrMatrix view;
    GrMatrixIdentity(&view);
    view.m[0][3] = -10;
    view.m[2][3] = -5;
    std::vector<LightningVertex> v(8);
    std::vector<u16> idx(18);
    // Starts at 1 so that the 0 checked below must have been written by the call.
    u32 transformed = 1;
    o->OutputVertices(8, v.data(), 0x109, 18, idx.data(), nullptr, &view, &transformed, 0);
    EXPECT_EQ(0u, transformed);
    for (u32 k = 1; k <= 6; k++) EXPECT_NEAR(0.0f, v[k].p[0], 1e-5f) << k;  // no sideways displacement
    EXPECT_NEAR(0.25f, fabsf(v[1].p[1]), 0.01f);                           // half the width across
    // Three inner points cut the length of 10 into four parts, so the first pair sits at z = 2.5,
    // still in world space.
    EXPECT_FLOAT_EQ(2.5f, v[1].p[2]);
    EXPECT_EQ((std::vector<f32>{0, 0.5f}), std::vector<f32>(v[0].uv, v[0].uv + 2));
    EXPECT_EQ((std::vector<f32>{10, 0.5f}), std::vector<f32>(v[7].uv, v[7].uv + 2));
    // Every second triangle has its last two indices swapped, which keeps the winding the same
    // along the strip.
    EXPECT_EQ((std::vector<u16>{0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5, 4, 6, 5, 5, 6, 7}), idx);
    // No colour keys were set, so the vertices come out white.
    EXPECT_EQ(0xFFFFFFFFu, v[3].colour);
    EXPECT_ED_ASSERT_IN(o->OutputVertices(6, v.data(), 0x109, 18, idx.data(), nullptr, &view, &transformed, 0),
                        "GrLightning");
}

TEST_F(GrLightningTest, ColourTables) {
    HGrLightning h = Make(0, 1, 0.1f, 1.0f);
    CIGrLightning* o = IGrLightningFromHandle(h);
    const f32 times[2] = {0, 1};
    const u32 colours[2] = {0xFF000000, 0x00FF0000};
    GrLightningSetColorKeys(h, 2, times, colours);
    EXPECT_EQ(16u, o->colours.count);
    EXPECT_FLOAT_EQ(15.0f, o->tableRate);
    EXPECT_EQ(0xFF000000u, o->colours.data[0]);
    // Sixteen entries span ages 0 to 1 in 15 steps, hence the rate of 15; both end keys are hit
    // exactly.
    EXPECT_EQ(0x00FF0000u, o->colours.data[15]);
    // Entry 7 stands for age 7 / 15: each channel mixed and truncated.
    EXPECT_EQ(0x87770000u, o->colours.data[7]);  // 135.99 and 119.0
    GrLightningSetColorKeys(h, 1, times, colours);
    EXPECT_EQ(1u, o->colours.count);
    // With a rate of 0, every age maps to the single entry.
    EXPECT_EQ(0.0f, o->tableRate);
}

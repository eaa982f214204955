// The progress bar: captions, the running value, the filled part and its quarter turn.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// Drives the progress bar by hand, with requests, ticks of a chosen length and draws of a chosen
// size, then reads the value, the notes and the recorded draw calls. SetUp lets the base fixture
// go first and then replaces two of the draw calls, so that part rectangles land in g_draw and
// transforms land here. Both logs grow with every draw, so a test empties them when it wants to
// see one draw alone.
std::vector<std::vector<float>> g_transforms;

class CtlProgressTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_transforms.clear();
        CtlDrawCalls c = CtlDraw();
        c.sendDrawText = [](HFrame f, u32 part, u32, const float* rect, u32 layer, HGrModel* out) -> u32 {
            g_draw.parts.push_back({f, part, {rect[0], rect[1], rect[2], rect[3]}, layer});
            if (out) *out = NewModel();
            return 0;
        };
        // Keeps only the turning part of the 3 by 4 matrix; the last two columns are dropped.
        c.modelSetTransform = [](HGrModel, const float rows[3][4]) {
            g_transforms.push_back({rows[0][0], rows[0][1], rows[1][0], rows[1][1]});
        };
        CtlSetDrawCalls(c);
    }
    HFrame Bar(u32 style) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
        return FrCreate(parent_, style, 1, CtlProgressProc, 0, nullptr);
    }
    void Tick(HFrame bar, float seconds) {
        float rec[2] = {seconds, seconds};
        Send(bar, FR_NOTICE_TICK, rec);
    }
    static void Rate(HFrame bar, float rate) { CtlSendMsg73Ref(bar, &rate); }
    HFrame parent_ = 0;
};

// The percentage is cut, not rounded: 25 of 200 is 12.5 and shows 12%. A maximum of 0 must give 0%
// without a division, and 4000000000 * 100 does not fit in 32 bits, so the last case needs wider
// arithmetic.
TEST_F(CtlProgressTest, ValueCaptionsArePercentOrFraction) {
    struct Case {
        u32 style, value, maximum;
        std::u16string caption;
    } cases[] = {{0x2000, 25, 200, u"12%"}, {0x4000, 3, 7, u"3 / 7"}, {0x2000, 5, 0, u"0%"},
                 {0x2000, 4000000000u, 4000000000u, u"100%"}};
    for (const Case& c : cases) {
        HFrame bar = Bar(c.style);
        CtlSendMsg74Param(bar, c.maximum);
        CtlSendMsg72Param(bar, c.value);
        g_draw.texts.clear();
        Draw(bar, 200, 20);
        ASSERT_EQ(1u, g_draw.texts.size()) << c.value;
        EXPECT_EQ(c.caption, g_draw.texts[0].text);
        EXPECT_EQ(21u, g_draw.texts[0].layoutFlags);
        EXPECT_EQ(16u, g_draw.texts[0].renderFlags);
        EXPECT_EQ(6u, g_draw.texts[0].layer);
        // A bar that writes its own value as the caption refuses one from the caller.
        EXPECT_ED_ASSERT(FrSendMsg(bar, 76, (void*)u"x", nullptr), "CtlProgress", 389);
        FrDestroy(parent_);
    }
}

TEST_F(CtlProgressTest, RateRunsToTheEndAndNotifiesOnce) {
    HFrame bar = Bar(0);
    CtlSendMsg74Param(bar, 5);
    Rate(bar, 8);
    std::vector<u32> seen;
    for (int i = 0; i < 4; i++) {
        Tick(bar, 0.25f);
        seen.push_back(CtlSendMsg70Get0(bar));
    }
    // Each tick adds 8 * 0.25 = 2; the third would reach 6 and is held at the maximum of 5. The
    // fourth tick shows that a finished run stays still and does not notify again.
    EXPECT_EQ((std::vector<u32>{2, 4, 5, 5}), seen);
    EXPECT_EQ((std::vector<u32>{6}), Codes());

    notes_.clear();
    HFrame down = Bar(0);
    CtlSendMsg72Param(down, 1);
    Rate(down, -2);
    Tick(down, 0.25f);
    // The running value is 0.5 here and still reads 1, so fractions are kept between ticks and the
    // reading does not cut them off.
    EXPECT_EQ(1u, CtlSendMsg70Get0(down));
    Tick(down, 0.25f);
    EXPECT_EQ(0u, CtlSendMsg70Get0(down));
    EXPECT_EQ((std::vector<u32>{6}), Codes());

    // A value set above the maximum stops a run at its next tick.
    notes_.clear();
    HFrame over = Bar(0);
    CtlSendMsg72Param(over, 150);
    Rate(over, 1);
    Tick(over, 5);
    // The value neither runs on to 155 nor drops back to the maximum.
    EXPECT_EQ(150u, CtlSendMsg70Get0(over));
    EXPECT_EQ(1u, Codes().size());
}

TEST_F(CtlProgressTest, FilledPartAndVerticalBars) {
    HFrame bar = Bar(0);
    CtlSendMsg75Param(bar, 25);
    EXPECT_EQ(25u, CtlSendMsg70Get0(bar));
    CtlSendMsg76Param(bar, (uintptr_t)u"Loading");
    Arrive(bar, u"Loading");
    Draw(bar, 200, 20);
    ASSERT_EQ(1u, g_draw.parts.size());
    EXPECT_EQ(1u, g_draw.parts[0].part);
    EXPECT_EQ(4u, g_draw.parts[0].layer);
    // No maximum was set, and 25 fills 50 of 200, so a new bar counts to 100.
    EXPECT_FLOAT_EQ(50, g_draw.parts[0].rect[2]);
    EXPECT_EQ(1u, g_draw.texts.size());
    EXPECT_TRUE(g_transforms.empty());
    // Taller than wide: the bar fills upward through a quarter turn, with no caption.
    g_draw = DrawLog{};
    Draw(bar, 20, 200);
    ASSERT_EQ(1u, g_draw.parts.size());
    // The part is laid out lying down, 50 long and 20 deep below the axis. The turn maps (x, y) to
    // (-y, x), so the corner (50, -20) lands at (20, 50): the full width, filled a quarter of the
    // way up.
    const float* q = g_draw.parts[0].rect;
    EXPECT_FLOAT_EQ(0, q[0]);
    EXPECT_FLOAT_EQ(-20, q[1]);
    EXPECT_FLOAT_EQ(50, q[2]);
    EXPECT_FLOAT_EQ(0, q[3]);
    ASSERT_EQ(1u, g_transforms.size());
    EXPECT_EQ((std::vector<float>{0, -1, 1, 0}), g_transforms[0]);
    EXPECT_TRUE(g_draw.texts.empty());
    // A caption taller than the bar is left out: 0.85 * 16 > 13.
    Draw(bar, 200, 13);
    EXPECT_TRUE(g_draw.texts.empty());
    // 13.6 is exactly 0.85 * 16, and a caption that just fits is drawn.
    Draw(bar, 200, 13.6f);
    EXPECT_EQ(1u, g_draw.texts.size());
    // Null empties the caption.
    CtlSendMsg76Param(bar, 0);
    g_draw.texts.clear();
    Draw(bar, 200, 20);
    EXPECT_TRUE(g_draw.texts.empty());
    EXPECT_FLOAT_EQ(24, Measure(bar, 300, 100).h);
}

}  // namespace

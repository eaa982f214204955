// The scroll bar: clamping, paging keys, auto-repeat, thumb dragging, smooth scrolling and the
// range requests.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

class CtlScrollTest : public CtlFixture {
protected:
    // A bar 12 x 200 under a parent that answers "go to" notifications by setting the position.
    HFrame Bar(u32 style = 0, u32 lo = 0, u32 hi = 99, u32 page = 10) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        frtest::g_hook = [this](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
            if (r->message == FR_MSG_NOTIFY && r->frame == parent_ && ((const FrNotifyRecord*)in)->code >= 6) {
                const FrNotifyRecord* n = (const FrNotifyRecord*)in;
                notes_.push_back({n->frame, n->code, (uintptr_t)n->in});
                if (n->code == 10 && answer_) CtlSendMsg78Param(n->frame, (u32)(uintptr_t)n->in);
            }
            return -1;
        };
        HFrame bar = FrCreate(parent_, style, 7, CtlScrollProc, 0, nullptr);
        u32 range[2] = {lo, hi};
        FrSendMsg(bar, 79, range, nullptr);
        CtlSendMsg77Param(bar, page);
        Draw(bar, 12, 200);
        return bar;
    }
    // Frame time passes in steps shorter than the repeat period, as drawn frames do.
    static void Advance(float seconds) {
        for (; seconds > 0.0001f; seconds -= 0.01f) FrTimersAdvance(std::min(seconds, 0.01f));
    }
    void Tick(HFrame bar, float seconds) {
        float rec[2] = {seconds, seconds};
        Send(bar, FR_NOTICE_TICK, rec);
    }
    HFrame parent_ = 0;
    bool answer_ = true;
};

TEST_F(CtlScrollTest, ClampHoldsThePositionInsideTheRange) {
    const u32 range[2] = {0, 99};
    struct Case {
        i64 value;
        u32 page;
        u32 want;
    } cases[] = {{-5, 10, 0}, {50, 10, 50}, {90, 10, 90}, {95, 10, 90}, {1000, 10, 90}, {50, 100, 0}, {50, 150, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.want, CtlScrollClamp(c.value, c.page, range)) << c.value << "/" << c.page;
    const u32 shifted[2] = {5, 20};
    EXPECT_EQ(5u, CtlScrollClamp(0, 4, shifted));
    EXPECT_EQ(17u, CtlScrollClamp(30, 4, shifted));
}

TEST_F(CtlScrollTest, RequestsKeepPageAtLeastOneAndReclamp) {
    HFrame bar = Bar();
    CtlSendMsg78Param(bar, 500);
    EXPECT_EQ(90u, CtlSendMsg73Get(bar));
    CtlSendMsg77Param(bar, 0);
    EXPECT_EQ(1u, CtlSendMsg72Get(bar));
    CtlSendMsg77Param(bar, 50);
    EXPECT_EQ(50u, CtlSendMsg73Get(bar));
    EXPECT_TRUE(CtlScrollCanScroll(bar));
    CtlSendMsg77Param(bar, 100);
    EXPECT_EQ(0u, CtlSendMsg73Get(bar));
    EXPECT_FALSE(CtlScrollCanScroll(bar));
    u32 bad[2] = {5, 4};
    EXPECT_ED_ASSERT(FrSendMsg(bar, 79, bad, nullptr), "CtlScroll", 610);
}

TEST_F(CtlScrollTest, KeysNotifyAndReversedSwaps) {
    HFrame plain = Bar();
    for (u32 key : {26u, 27u, 28u, 29u, 30u, 31u}) Key(plain, FR_MSG_KEY_DOWN, key);
    EXPECT_EQ((std::vector<u32>{8, 9, 6, 7, 6, 7}), Codes());
    notes_.clear();
    HFrame reversed = Bar(0x4000);
    Key(reversed, FR_MSG_KEY_DOWN, 26);
    Key(reversed, FR_MSG_KEY_DOWN, 28);
    EXPECT_EQ((std::vector<u32>{9, 7}), Codes());
}

TEST_F(CtlScrollTest, PressRepeatsAfterHalfASecondThenEveryTenth) {
    HFrame bar = Bar();
    Mouse(bar, FR_MSG_MOUSE_DOWN, 0, 6, 5, 1, 1);  // the first button
    EXPECT_EQ(std::vector<u32>{6}, Codes());
    EXPECT_EQ(1u, CtlSendMsg71Get(bar));
    Advance(0.49f);
    EXPECT_EQ(1u, notes_.size());
    Advance(0.02f);
    EXPECT_EQ(2u, notes_.size());
    // Ten frames of 0.01 s add up to a hair under a tenth in single precision, and a timer
    // set again in its own handler starts counting with the next frame: a repeat takes
    // eleven such frames.
    Advance(0.11f);
    EXPECT_EQ(3u, notes_.size());
    Advance(0.11f);
    EXPECT_EQ(4u, notes_.size());
    // Off the part the repeats pause; back on it they go on.
    Mouse(bar, FR_MSG_MOUSE_MOVE, 5, 6, 100, 1, 1);
    Advance(0.1f);
    EXPECT_EQ(4u, notes_.size());
    Mouse(bar, FR_MSG_MOUSE_MOVE, 5, 6, 5, 1, 1);
    Advance(0.1f);
    EXPECT_EQ(5u, notes_.size());
    Mouse(bar, FR_MSG_MOUSE_UP, 0, 6, 5, 1, 0);
    Advance(1);
    EXPECT_EQ(5u, notes_.size());
    EXPECT_EQ(0u, CtlSendMsg71Get(bar));
    // A press with another button held too does nothing.
    Mouse(bar, FR_MSG_MOUSE_DOWN, 0, 6, 5, 1, 3);
    EXPECT_EQ(5u, notes_.size());
}

TEST_F(CtlScrollTest, ThumbDragNotifiesOnlyChangedClampedPositions) {
    // Track 12..188 (176 units), thumb 32 (the page would give 17.6), 1.6 units a step.
    HFrame bar = Bar();
    Mouse(bar, FR_MSG_MOUSE_DOWN, 0, 6, 170, 1, 1);
    EXPECT_EQ(5u, CtlSendMsg71Get(bar));
    EXPECT_TRUE(notes_.empty());
    Mouse(bar, FR_MSG_MOUSE_MOVE, 5, 6, 154, 1, 1);
    Mouse(bar, FR_MSG_MOUSE_MOVE, 5, 6, 154.2f, 1, 1);
    Mouse(bar, FR_MSG_MOUSE_MOVE, 5, 6, -500, 0, 1);
    Mouse(bar, FR_MSG_MOUSE_MOVE, 5, 6, -600, 0, 1);
    ASSERT_EQ(2u, notes_.size());
    EXPECT_EQ(10u, notes_[0].in);
    EXPECT_EQ(90u, notes_[1].in);
    EXPECT_EQ(90u, CtlSendMsg73Get(bar));
}

TEST_F(CtlScrollTest, SmoothScrollMovesTheWholeDistanceMostlyEarly) {
    HFrame bar = Bar(0, 0, 1000, 10);
    FrSendMsg(bar, 75, (void*)(intptr_t)40, nullptr);
    u32 atHalf = 0;
    for (int i = 1; i <= 20; i++) {
        Tick(bar, 1.0f / 60);
        if (i == 8) atHalf = CtlSendMsg73Get(bar);
    }
    EXPECT_EQ(40u, CtlSendMsg73Get(bar));
    EXPECT_GE(atHalf, 30u);
    u32 previous = 0;
    for (const Note& n : notes_) {
        EXPECT_EQ(10u, n.code);
        EXPECT_GT(n.in, previous);
        previous = (u32)n.in;
    }
    // A backward scroll and a press that drops a running scroll.
    FrSendMsg(bar, 75, (void*)(intptr_t)-25, nullptr);
    for (int i = 0; i < 30; i++) Tick(bar, 0.01f);
    EXPECT_EQ(15u, CtlSendMsg73Get(bar));
}

TEST_F(CtlScrollTest, ShowRangeScrollsTheNearerEdgeIntoView) {
    HFrame bar = Bar();
    CtlSendMsg78Param(bar, 20);
    answer_ = false;
    struct Case {
        u32 first, last;
        i64 want;  // -1: no notification
    } cases[] = {{50, 55, 45}, {5, 8, 5}, {10, 40, -1}, {22, 25, -1}};
    for (const Case& c : cases) {
        notes_.clear();
        u32 span[2] = {c.first, c.last};
        FrSendMsg(bar, 76, span, nullptr);
        if (c.want < 0) {
            EXPECT_TRUE(notes_.empty()) << c.first;
        } else {
            ASSERT_EQ(1u, notes_.size()) << c.first;
            EXPECT_EQ((u32)c.want, notes_[0].in);
        }
    }
}

TEST_F(CtlScrollTest, MeasureAndDrawnParts) {
    HFrame bar = Bar();
    FrSize s = Measure(bar, 50, 300);
    EXPECT_EQ(12, s.w);
    EXPECT_EQ(300, s.h);
    HFrame buttons = Bar(0x8000 | 0x2000);
    s = Measure(buttons, 300, 50);
    EXPECT_EQ(24, s.w);
    EXPECT_EQ(12, s.h);
    g_draw.parts.clear();
    Draw(bar, 12, 200);
    ASSERT_EQ(4u, g_draw.parts.size());
    EXPECT_EQ(4u, g_draw.parts[0].part);  // thumb at the top for position 0
    EXPECT_FLOAT_EQ(188, g_draw.parts[0].rect[3]);
    EXPECT_FLOAT_EQ(156, g_draw.parts[0].rect[1]);
    EXPECT_EQ((std::vector<u32>{3, 2, 1}),
              (std::vector<u32>{g_draw.parts[1].part, g_draw.parts[2].part, g_draw.parts[3].part}));
    // A range that does not start at 0 keeps the thumb on the track at both ends.
    HFrame shifted = Bar(0, 50, 149, 10);
    for (u32 position : {50u, 140u}) {
        CtlSendMsg78Param(shifted, position);
        g_draw.parts.clear();
        Draw(shifted, 12, 200, 0x20);
        ASSERT_EQ(1u, g_draw.parts.size());
        EXPECT_FLOAT_EQ(position == 50 ? 188 : 44, g_draw.parts[0].rect[3]) << position;
    }
}

}  // namespace

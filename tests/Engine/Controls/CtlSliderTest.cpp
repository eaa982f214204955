// The slider: value and knob place, click-stepping with auto-repeat, dragging past the end,
// keys, and the measured size.
#include "Engine/Controls/CtlTestUtil.h"
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// Drives the slider through the frame messages it would get in use and checks what comes back: the
// value, the notifications to its parent and the offset it gives its knob model. The fixture
// layers its own draw calls over the recording table, so the base SetUp must run first. Slider
// builds and draws the control, Mouse and Key feed it input, and Advance moves the timers for
// auto-repeat. Knob offsets gather in this global because the replacement draw calls capture
// nothing.
std::vector<float> g_offsets;

class CtlSliderTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_offsets.clear();
        CtlDrawCalls c = CtlDraw();
        // The shared recorder leaves the model output alone; here a model is handed back so that
        // the slider has something to move.
        c.sendDrawText = [](HFrame f, u32 part, u32, const float* rect, u32 layer, HGrModel* out) -> u32 {
            g_draw.parts.push_back({f, part, {rect[0], rect[1], rect[2], rect[3]}, layer});
            if (out) *out = NewModel();
            return 0;
        };
        // Adding the x and y translation gives one number for either direction of travel, as long
        // as the other one is zero.
        c.modelSetTransform = [](HGrModel, const float rows[3][4]) { g_offsets.push_back(rows[0][3] + rows[1][3]); };
        CtlSetDrawCalls(c);
    }
    // A horizontal slider 108 wide: the track is 100 long.
    HFrame Slider(i32 lo, i32 hi, u32 style = 0) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
        range_[0] = lo, range_[1] = hi;
        // The range is a member, so this pointer stays good after Slider returns. A second call
        // overwrites both the range and parent_.
        const i32* p = range_;
        HFrame s = FrCreate(parent_, style, 1, CtlSliderProc, (uintptr_t)p, nullptr);
        Draw(s, 108, 16);
        return s;
    }
    static void Advance(float seconds) {
        // Moves time in steps of at most 0.01 s. The 0.0001 floor drops the remainder that
        // repeated float subtraction leaves, which would otherwise add a tiny extra step.
        for (; seconds > 0.0001f; seconds -= 0.01f) FrTimersAdvance(std::min(seconds, 0.01f));
    }
    std::vector<uintptr_t> ValuesOf(u32 code) const {
        std::vector<uintptr_t> out;
        for (const Note& n : notes_)
            if (n.code == code) out.push_back(n.in);
        return out;
    }
    HFrame parent_ = 0;
    i32 range_[2] = {0, 0};
};

TEST_F(CtlSliderTest, ValueRoundsAndTheKnobSnapsToIt) {
    HFrame s = Slider(0, 10);
    CtlSendMsg71Param(s, 4);
    EXPECT_EQ(4u, CtlSendMsg72Get(s));
    ASSERT_FALSE(g_offsets.empty());
    // Value 4 of 0..10 on a track of 100 puts the knob at 40.
    EXPECT_FLOAT_EQ(40, g_offsets.back());
    EXPECT_ED_ASSERT(CtlSendMsg71Param(s, 11), "CtlSlider", 395);
    EXPECT_TRUE(notes_.empty());
}

TEST_F(CtlSliderTest, ClickRightOfTheKnobStepsThenRepeats) {
    HFrame s = Slider(0, 10);
    // The knob sits at 0..8; a press at x = 54 aims at position 0.5.
    Mouse(s, FR_MSG_MOUSE_DOWN, 0, 54, 8, 1, 1);
    EXPECT_EQ((std::vector<uintptr_t>{1}), ValuesOf(7));
    Advance(0.24f);
    // The press steps at once; the next step comes between 0.24 and 0.26 s, and a third within 0.1
    // s more.
    EXPECT_EQ(1u, ValuesOf(7).size());
    Advance(0.02f);
    EXPECT_EQ(2u, ValuesOf(7).size());
    Advance(0.1f);
    EXPECT_EQ(3u, ValuesOf(7).size());
    Advance(1.0f);
    // Half the 8 wide knob comes off the press point: (54 - 4) / 100 = 0.5, which is value 5.
    // Repeats stop there, however long the button is held.
    EXPECT_EQ((std::vector<uintptr_t>{1, 2, 3, 4, 5}), ValuesOf(7));
    Mouse(s, FR_MSG_MOUSE_UP, 0, 54, 8, 1, 0);
    EXPECT_EQ((std::vector<uintptr_t>{5}), ValuesOf(8));
    EXPECT_EQ(6u, notes_.front().code);
}

TEST_F(CtlSliderTest, DraggingPastTheEndHoldsAtOneAndReleaseSnaps) {
    HFrame s = Slider(0, 10);
    // This press lands on the knob itself, so it starts a drag and sends no step.
    Mouse(s, FR_MSG_MOUSE_DOWN, 0, 4, 8, 1, 1);
    Mouse(s, FR_MSG_MOUSE_MOVE, 0, 500, 8, 1, 1);
    EXPECT_EQ(10u, CtlSendMsg72Get(s));
    Mouse(s, FR_MSG_MOUSE_MOVE, 0, 47, 8, 1, 1);
    // The knob is held at its middle, so x = 47 means (47 - 4) / 100 = 0.43, or 4.3, which rounds
    // to 4.
    EXPECT_EQ(4u, CtlSendMsg72Get(s));
    Mouse(s, FR_MSG_MOUSE_UP, 0, 47, 8, 1, 0);
    EXPECT_EQ(4u, CtlSendMsg72Get(s));
    EXPECT_EQ((std::vector<uintptr_t>{10, 4}), ValuesOf(7));
    EXPECT_EQ((std::vector<uintptr_t>{4}), ValuesOf(8));
    // Keys step by one.
    Key(s, FR_MSG_KEY_DOWN, 30);
    Key(s, FR_MSG_KEY_DOWN, 30);
    Key(s, FR_MSG_KEY_DOWN, 31);
    EXPECT_EQ((std::vector<uintptr_t>{10, 4, 5, 6, 5}), ValuesOf(7));
}

TEST_F(CtlSliderTest, MeasureFollowsTheRangeAndTheKnob) {
    HFrame h = Slider(0, 4);
    FrSize a = Measure(h, 500, 500);
    EXPECT_FLOAT_EQ(32, a.w);
    EXPECT_FLOAT_EQ(16, a.h);
    // With the same range, style 0x2000 changes the width from 32 to 8 and leaves the height at
    // 16.
    HFrame v = Slider(0, 4, 0x2000);
    FrSize b = Measure(v, 500, 500);
    EXPECT_FLOAT_EQ(8, b.w);
    EXPECT_FLOAT_EQ(16, b.h);
}

}  // namespace

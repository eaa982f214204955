// The hide-interface check box's wait, countdown and hiding, and the hover-fade panel.
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"
#include "Ui/Controls/UiCtlTestUtil.h"

using namespace uictltest;

namespace {

// Runs the hide-interface check box by hand-sent messages, so no real time passes. Check turns
// hide mode on, Timer ends the wait and starts a countdown at -10 seconds, and Tick moves it
// towards 0, where the interface is hidden and the frame cache switched off. Input raises the
// event that shows everything again and restarts the wait. The last test covers a separate panel
// that fades with the hover.
class UiCtlHideUiTest : public UiCtlFixture {
protected:
    void SetUp() override {
        UiCtlFixture::SetUp();
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
    }
    static void Timer(HFrame f) {
        FrTimerMsg t{1, 1.0f};
        Send(f, FR_MSG_TIMER, &t);
    }
    static void Tick(HFrame f, float seconds) {
        float in[2] = {seconds, seconds};
        Send(f, FR_NOTICE_TICK, in);
    }
    void Input() { EvtRaise(ctx_, 31, 0, nullptr, 0, 1); }
    static void Check(HFrame b) { Mouse(b, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1), Mouse(b, FR_MSG_MOUSE_UP, 0, 1, 1, 1, 0); }
    // Counts how often this frame's text was set. Tests compare it before and after a step, since
    // earlier steps may have set labels too.
    size_t Labels(HFrame b) const {
        size_t n = 0;
        for (auto& t : g_draw.setTexts) n += t.first == b;
        return n;
    }
    HFrame parent_ = 0;
};

TEST_F(UiCtlHideUiTest, WaitCountdownHideAndInputShowsAgain) {
    HFrame b = FrCreate(parent_, 0, 1, UiCtlHideUiProc, 0, nullptr);
    // The frame was created with style 0, so the proc sets this bit itself.
    EXPECT_TRUE(FrTestStyle(b, 0x8000));
    Check(b);
    EXPECT_TRUE(CtlSendMsg72Get(b));
    Timer(b);
    size_t before = Labels(b);
    Tick(b, 0.25f);  // -10 -> -9.75: same whole second
    EXPECT_EQ(before, Labels(b));
    // -9.75 + 3.5 = -6.25: the label is set once for the whole jump, not once per second passed.
    Tick(b, 3.5f);  // jumps several seconds: one new label
    EXPECT_EQ(before + 1, Labels(b));
    EXPECT_TRUE(UiCtlHideUiIsShown());
    EXPECT_TRUE(FrCacheIsEnabled());
    // -6.25 + 7 = 0.75, so the countdown need not land on 0 exactly.
    Tick(b, 7.0f);  // passes 0: hidden at once
    EXPECT_FALSE(UiCtlHideUiIsShown());
    EXPECT_FALSE(FrCacheIsEnabled());
    Tick(b, 1.0f);  // the countdown has stopped
    EXPECT_FALSE(UiCtlHideUiIsShown());
    Input();
    EXPECT_TRUE(UiCtlHideUiIsShown());
    EXPECT_TRUE(FrCacheIsEnabled());
    // The wait starts again: the next timer restarts the countdown, ten seconds hide again.
    Timer(b);
    // -10 + 10 = 0: reaching 0 is already enough to hide.
    Tick(b, 10.0f);
    EXPECT_FALSE(UiCtlHideUiIsShown());
    // Destroyed while hidden, the box must switch the cache back on, or it would stay off with
    // nothing left to restore it.
    FrDestroy(b);
    EXPECT_TRUE(FrCacheIsEnabled());
}

TEST_F(UiCtlHideUiTest, ClearingLeavesHiddenAndSecondButtonReplacesFirst) {
    HFrame b = FrCreate(parent_, 0, 1, UiCtlHideUiProc, 0, nullptr);
    Check(b);
    Timer(b);
    Tick(b, 10.0f);
    EXPECT_FALSE(FrCacheIsEnabled());
    CtlSendMsg71Param(b, 0);  // hide mode off: stays hidden, input no longer shows it
    Input();
    EXPECT_FALSE(FrCacheIsEnabled());
    HFrame second = FrCreate(parent_, 0, 2, UiCtlHideUiProc, 0, nullptr);
    // The first box may be gone already or still on its way out; both count as replaced.
    EXPECT_FALSE(FrIsValid(b) && !FrIsDestroying(b));
    EXPECT_TRUE(FrCacheIsEnabled());
    // A timer while unchecked starts nothing.
    Timer(second);
    // Twenty seconds is twice the countdown, so one started by mistake would have hidden the
    // interface.
    Tick(second, 20.0f);
    EXPECT_TRUE(UiCtlHideUiIsShown());
    FrDestroy(second);
}

TEST_F(UiCtlHideUiTest, HoverFadeOnlyWhenEnteringOrLeavingThePanel) {
    HFrame panel = FrCreate(parent_, 0, 3, UiCtlHoverFadeProc, 0, nullptr);
    HFrame a = FrCreate(panel, 0, 1, frtest::ProcQ, 0, nullptr), c = FrCreate(panel, 0, 2, frtest::ProcQ, 0, nullptr);
    EXPECT_FLOAT_EQ(0.6f, FrGetOpacity(panel));
    // The pair holds the frame entered, then the frame left. Both are children of the panel here,
    // so the hover never crosses its edge.
    HFrame between[2] = {c, a};
    FrNoticeBroadcast(FR_NOTICE_HOVER, between, nullptr);
    EXPECT_FLOAT_EQ(0.6f, FrGetOpacity(panel));
    HFrame enter[2] = {a, parent_};
    FrNoticeBroadcast(FR_NOTICE_HOVER, enter, nullptr);
    // No tick follows the notice, so the fade's start, end and length are read from the frame
    // rather than from its opacity.
    EXPECT_FLOAT_EQ(0.6f, FrResolve(panel)->content.fadeFrom);
    EXPECT_FLOAT_EQ(1.0f, FrResolve(panel)->content.fadeTo);
    EXPECT_FLOAT_EQ(0.2f, FrResolve(panel)->content.fadeDuration);
}

}  // namespace

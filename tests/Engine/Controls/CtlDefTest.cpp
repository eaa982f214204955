// Tab navigation inside tab groups, focus on a press, group enabling and face painting.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// Names CtlDefProc as the base class, so controls get the behaviour under test. The class query
// returns before the logging call and so never appears in the "C" log.
u32 ControlProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_CLASS_QUERY) {
        *((FrClassInfo*)in)->base = CtlDefProc;
        return 0;
    }
    return frtest::Logged("C", r, in, out);
}

// Does the same with CtlDefGroupProc, which makes the frame a tab group, and leaves everything
// else to FrDefProc.
u32 GroupProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_CLASS_QUERY) {
        *((FrClassInfo*)in)->base = CtlDefGroupProc;
        return 0;
    }
    return FrDefProc(r, in, out);
}

// Controls get style 0x1000 by default, the one that lets them take focus; a test passes 0 to get
// one that cannot. Tab sends key 22 to the given frame, with modifier 4 for the backward
// direction.
class CtlDefTest : public CtlFixture {
protected:
    HFrame Control(HFrame parent, u32 style = 0x1000) { return FrCreate(parent, style, 0, ControlProc, 0, nullptr); }
    HFrame Group(HFrame parent = 0) { return FrCreate(parent, 0, 0, GroupProc, 0, nullptr); }
    void Tab(HFrame from, bool shift = false) { Key(from, FR_MSG_KEY_DOWN, 22, shift ? 4 : 0); }
};

// Among a, b, c, going forward from c wraps to a, going back from a wraps to c, and going back
// again reaches b.
TEST_F(CtlDefTest, TabWrapsInsideTheGroupBothWays) {
    HFrame g = Group();
    HFrame a = Control(g), b = Control(g), c = Control(g);
    HFrame outside = Control(0);
    FrSetFocus(c);
    Tab(c);
    EXPECT_EQ(a, FrGetFocus());
    Tab(a, true);
    EXPECT_EQ(c, FrGetFocus());
    Tab(c, true);
    EXPECT_EQ(b, FrGetFocus());
    // Other modifiers do nothing; focus never reaches the control outside the group.
    Key(b, FR_MSG_KEY_DOWN, 22, 2);
    EXPECT_EQ(b, FrGetFocus());
    (void)outside;
}

// Everything created between a and the nested frame is unfit for a different reason, so a single
// Tab has to pass all of it and land on deep. The next Tab wraps to a.
TEST_F(CtlDefTest, SkipsControlsThatCannotTakeFocus) {
    HFrame g = Group();
    HFrame a = Control(g);
    HFrame disabled = Control(g);
    FrEnable(disabled, 0);
    HFrame hidden = Control(g);
    FrShow(hidden, 0);
    HFrame plain = Control(g, 0);  // no style 0x1000
    HFrame box = FrCreate(g, 0, 0, frtest::ProcA, 0, nullptr);
    // Only the parent is disabled here; the control inside it is never disabled by a call of its
    // own, so the search has to respect the ancestor's state.
    FrEnable(box, 0);
    HFrame inDisabled = Control(box);
    HFrame nested = FrCreate(g, 0, 0, frtest::ProcA, 0, nullptr);
    HFrame deep = Control(nested);
    FrSetFocus(a);
    Tab(a);
    EXPECT_EQ(deep, FrGetFocus());
    Tab(deep);
    EXPECT_EQ(a, FrGetFocus());
    (void)plain, (void)inDisabled;
}

// When the search finds no other candidate, focus stays on a. A group with no focusable control
// does not keep the focus itself: it ends at 0.
TEST_F(CtlDefTest, LoneControlKeepsFocusAndEmptyGroupEndsUnfocused) {
    HFrame g = Group();
    HFrame a = Control(g);
    Control(g, 0);
    FrSetFocus(a);
    Tab(a);
    EXPECT_EQ(a, FrGetFocus());

    HFrame empty = Group();
    Control(empty, 0);
    FrSetFocus(empty);
    EXPECT_EQ(0u, FrGetFocus());
}

TEST_F(CtlDefTest, FocusEnteringAGroupGoesToItsFirstControl) {
    HFrame g = Group();
    HFrame inner = FrCreate(g, 0, 0, frtest::ProcA, 0, nullptr);
    // This control is one level deeper than its rival but comes earlier in the tree, so the search
    // must descend into inner before moving on to the group's next child.
    HFrame first = Control(inner);
    Control(g);
    FrSetFocus(g);
    EXPECT_EQ(first, FrGetFocus());
}

// The two presses that must be ignored come first, while focus is still 0: another button on a
// focusable control, then the left button on one without the style.
TEST_F(CtlDefTest, LeftPressFocusesOnlyFocusableStyle) {
    HFrame a = Control(0), b = Control(0, 0);
    Mouse(a, FR_MSG_MOUSE_DOWN, 1, 0, 0, 1, 2);
    EXPECT_EQ(0u, FrGetFocus());
    Mouse(b, FR_MSG_MOUSE_DOWN, 0, 0, 0, 1, 1);
    EXPECT_EQ(0u, FrGetFocus());
    Mouse(a, FR_MSG_MOUSE_DOWN, 0, 0, 0, 1, 1);
    EXPECT_EQ(a, FrGetFocus());
}

// Disabling travels down through the plain box to the control below it, but stops at the frame
// with style 0x20, so that frame and its child stay enabled. Enabling the group again restores the
// others.
TEST_F(CtlDefTest, DisablingAGroupSparesSubtreesWithStyle0x20) {
    HFrame g = Group();
    HFrame a = Control(g);
    HFrame keep = FrCreate(g, 0x20, 0, frtest::ProcA, 0, nullptr);
    HFrame kept = Control(keep);
    HFrame box = FrCreate(g, 0, 0, frtest::ProcA, 0, nullptr);
    HFrame below = Control(box);
    FrEnable(g, 0);
    EXPECT_FALSE(FrIsEnabled(a));
    EXPECT_FALSE(FrIsEnabled(below));
    EXPECT_TRUE(FrIsEnabled(keep));
    EXPECT_TRUE(FrIsEnabled(kept));
    FrEnable(g, 1);
    EXPECT_TRUE(FrIsEnabled(a));
    EXPECT_TRUE(FrIsEnabled(below));
}

// The stack is ProcQ at the bottom, CtlDefProc above it and ProcP on top. Part 1 gets down to
// ProcQ, which shows that ProcP is not what holds part 0 back.
TEST_F(CtlDefTest, DrawPartZeroStopsOtherPartsPassOn) {
    HFrame a = FrCreate(0, 0, 0, frtest::ProcQ, 0, nullptr);
    FrPushProc(a, CtlDefProc, 0);
    FrPushProc(a, frtest::ProcP, 0);
    frtest::g_calls.clear();
    CtlDrawPartMsg part{0, 0, {0, 0, 1, 1}, 4, nullptr};
    Send(a, FR_MSG_PAINT, &part);
    EXPECT_EQ(0u, frtest::Messages("Q", a).size());
    part.part = 1;
    Send(a, FR_MSG_PAINT, &part);
    EXPECT_EQ(std::vector<u32>{1}, frtest::Messages("Q", a));
}

TEST_F(CtlDefTest, CreateChecksTheProcedureIsOnTheStack) {
    uintptr_t word = 0;
    FrMsgRecord rec{Control(0), FR_MSG_CREATE, &word, 0, 0, 0};
    HFrame plain = FrCreate(0, 0, 0, frtest::ProcA, 0, nullptr);
    // The record is pointed at a frame that has neither procedure on its stack, so calling each
    // one directly with the create message must assert.
    rec.frame = plain;
    EXPECT_ED_ASSERT(CtlDefProc(&rec, nullptr, nullptr), "CtlDef", 259);
    EXPECT_ED_ASSERT(CtlDefGroupProc(&rec, nullptr, nullptr), "CtlDef", 175);
}

}  // namespace

// Buttons, check boxes and radio groups: activation, held state, accelerators, flashing.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// Each test hangs its buttons under one parent frame and then reads the codes those buttons sent
// to it. CodesOf filters the recorded notes by button and keeps their order, so a test can compare
// a whole sequence. The notes pile up through a test unless cleared, which is why later checks
// expect running totals.
class CtlBtnTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
    }
    HFrame Button(u32 style = 0, HFrame parent = 0) {
        return FrCreate(parent ? parent : parent_, style, 0, CtlBtnProc, 0, nullptr);
    }
    std::vector<u32> CodesOf(HFrame child) const {
        std::vector<u32> out;
        for (const Note& n : notes_)
            if (n.child == child) out.push_back(n.code);
        return out;
    }
    static u32 Checked(HFrame b) { return CtlSendMsg72Get(b); }
    HFrame parent_ = 0;
};

// A press holds the button, and moving to x 99 with the sixth argument 0 drops the held state, so
// a release there sends nothing. Coming back to x 1 before the release makes it count again and
// gives a single 6.
TEST_F(CtlBtnTest, ReleaseOverTheButtonActivatesOnlyThere) {
    HFrame b = Button();
    Mouse(b, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    EXPECT_TRUE(CtlSendMsg73Get(b));
    // Had this message activated the button, its 6 would show up in the empty-list check after the
    // release.
    CtlSendMsg70(b);  // ignored while held
    Mouse(b, FR_MSG_MOUSE_MOVE, 5, 99, 1, 0, 1);
    EXPECT_FALSE(CtlSendMsg73Get(b));
    Mouse(b, FR_MSG_MOUSE_UP, 0, 99, 1, 0, 0);
    EXPECT_TRUE(CodesOf(b).empty());
    Mouse(b, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    Mouse(b, FR_MSG_MOUSE_MOVE, 5, 99, 1, 0, 1);
    Mouse(b, FR_MSG_MOUSE_MOVE, 5, 1, 1, 1, 1);
    Mouse(b, FR_MSG_MOUSE_UP, 0, 1, 1, 1, 0);
    EXPECT_EQ(std::vector<u32>{6}, CodesOf(b));
    EXPECT_FALSE(CtlSendMsg73Get(b));

    // Style 0x10000 is checked only after the whole press and release: the pair must give one 6,
    // not two.
    HFrame early = Button(0x10000);
    Mouse(early, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    Mouse(early, FR_MSG_MOUSE_UP, 0, 1, 1, 1, 0);
    EXPECT_EQ(std::vector<u32>{6}, CodesOf(early));

    HFrame off = Button();
    FrEnable(off, 0);
    CtlSendMsg70(off);
    Mouse(off, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    EXPECT_FALSE(CtlSendMsg73Get(off));
    EXPECT_TRUE(CodesOf(off).empty());
}

// Each activation sends the state change first, 7 for checked or 8 for unchecked, and then 6, so
// two activations give 7, 6, 8, 6.
TEST_F(CtlBtnTest, CheckBoxTogglesAndNotifiesBeforeActivation) {
    HFrame c = Button(0x8000);
    CtlSendMsg70(c);
    EXPECT_TRUE(Checked(c));
    CtlSendMsg70(c);
    EXPECT_FALSE(Checked(c));
    EXPECT_EQ((std::vector<u32>{7, 6, 8, 6}), CodesOf(c));
    CtlSendMsg71Param(c, 1);  // quiet
    EXPECT_TRUE(Checked(c));
    EXPECT_EQ(4u, CodesOf(c).size());
    Key(c, FR_MSG_KEY_DOWN, 50);  // every key activates
    EXPECT_FALSE(Checked(c));
}

// Style 0x80000 starts a group, so a, b, c form one and d, e the next. The last button, f, has no
// start flag; only the plain frame created before it keeps it out of the second group.
TEST_F(CtlBtnTest, RadioGroupsEndAtTheNextStartOrANonButton) {
    HFrame a = Button(0x40000 | 0x80000), b = Button(0x40000), c = Button(0x40000);
    HFrame d = Button(0x40000 | 0x80000), e = Button(0x40000);
    HFrame other = FrCreate(parent_, 0, 0, frtest::ProcA, 0, nullptr);
    HFrame f = Button(0x40000);
    // One button from each group is checked, so activating b must clear a and leave d and f alone.
    for (HFrame x : {a, d, f}) CtlSendMsg71Param(x, 1);
    CtlSendMsg70(b);
    EXPECT_EQ((std::vector<u32>{0, 1, 0, 1, 0, 1}),
              (std::vector<u32>{Checked(a), Checked(b), Checked(c), Checked(d), Checked(e), Checked(f)}));
    CtlSendMsg70(e);
    EXPECT_EQ((std::vector<u32>{1, 0, 1, 1, 0}),
              (std::vector<u32>{Checked(b), Checked(d), Checked(e), Checked(f), Checked(c)}));
    // The first activation of e has already left codes, so they are dropped to see the second one
    // by itself.
    notes_.clear();
    CtlSendMsg70(e);  // already checked: 6 only
    EXPECT_EQ(std::vector<u32>{6}, CodesOf(e));
    (void)other;
}

TEST_F(CtlBtnTest, AcceleratorRegistersTheLetterWithFlagsZeroAndThree) {
    HFrame b = Button();
    CtlBtnSetRawText(b, u"_Save");
    // With no focused frame, the key can reach the button only through its registered accelerator.
    // A key sent straight to a button activates it whatever the letter, which would prove nothing
    // here.
    FrSetFocus(0);
    FrKeyDown(83, 0, 0);
    FrKeyUp(83, 0, 0);
    EXPECT_EQ(std::vector<u32>{6}, CodesOf(b));
    FrKeyDown(83, 0, 1);  // with the modifier that flags 3 ask for
    FrKeyUp(83, 0, 1);
    EXPECT_EQ(2u, CodesOf(b).size());
    // A new label removes the old key; one without an underscore registers nothing.
    CtlBtnSetRawText(b, u"Save");
    FrKeyDown(83, 0, 0);
    FrKeyUp(83, 0, 0);
    EXPECT_EQ(2u, CodesOf(b).size());
    // A coded label registers its key only when the decoded text arrives.
    CtlBtnSetText(b, u"\x0107");
    // 79 is O, the letter marked in the second half of the text that has yet to arrive, so the
    // count stays at 2.
    FrKeyDown(79, 0, 0);
    FrKeyUp(79, 0, 0);
    EXPECT_EQ(2u, CodesOf(b).size());
    Arrive(b, u"Clo_se and _open");
    FrKeyDown(83, 0, 0);
    FrKeyUp(83, 0, 0);
    EXPECT_EQ(3u, CodesOf(b).size());
}

TEST_F(CtlBtnTest, FlashingEndsWithTheLabelShown) {
    HFrame b = Button();
    CtlBtnSetRawText(b, u"Go");
    float period = 0.2f;
    FrSendMsg(b, 77, &period, nullptr);
    auto labelDrawn = [&] {
        // Clearing first makes the answer depend on this draw alone.
        g_draw.texts.clear();
        Draw(b, 100, 20, 0x40);
        return !g_draw.texts.empty();
    };
    EXPECT_FALSE(labelDrawn());
    for (int i = 0; i < 21; i++) FrTimersAdvance(0.01f);
    EXPECT_TRUE(labelDrawn());
    for (int i = 0; i < 20; i++) FrTimersAdvance(0.01f);
    EXPECT_FALSE(labelDrawn());
    FrSendMsg(b, 77, nullptr, nullptr);
    EXPECT_TRUE(labelDrawn());
    for (int i = 0; i < 50; i++) FrTimersAdvance(0.01f);
    EXPECT_TRUE(labelDrawn());
    EXPECT_EQ(0xFFDCDCDCu, g_draw.texts.back().colour);
}

TEST_F(CtlBtnTest, InsetsAreAnsweredAndNotPassedOn) {
    HFrame b = FrCreate(parent_, 0, 0, frtest::ProcQ, 0, nullptr);
    // The button procedure sits on top of ProcQ, so a message it passed on would appear in ProcQ's
    // log.
    FrPushProc(b, CtlBtnProc, 0);
    frtest::g_calls.clear();
    float insets[4] = {0, 0, 0, 0};
    Send(b, FR_MSG_INSETS, nullptr, insets);
    EXPECT_EQ((std::vector<float>{4, 4, 4, 4}), std::vector<float>(insets, insets + 4));
    EXPECT_EQ(0u, frtest::CountOf(FR_MSG_INSETS, b));
}

TEST_F(CtlBtnTest, MeasureWidensByStyleFactorAndMark) {
    HFrame b = Button(0x100000);
    CtlBtnSetRawText(b, u"ab");
    FrSize s = Measure(b, 500, 500);
    EXPECT_EQ(48, s.w);  // 3 x 16 beats the label's 20
    EXPECT_EQ(16, s.h);
    // Without the style or a label the width is 16, so the 48 above does not come from the minimum
    // size.
    HFrame empty = Button();
    s = Measure(empty, 500, 500);
    EXPECT_EQ(16, s.w);
}

}  // namespace

// The small game controls: group header, toggle, separator, shy text, bullet and the tooltip
// button.
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtlTestUtil.h"

using namespace uictltest;

namespace {

// The small controls are built under one parent frame and driven by messages sent straight to
// their procedures, with no real input or drawing behind them. What a control does then shows in
// three places: the parts recorded in g_draw, the art calls recorded in g_art, and the
// notifications collected in notes_. These logs accumulate, so a test clears one before the step
// it wants to judge alone.
class UiCtlSmallTest : public UiCtlFixture {
protected:
    void SetUp() override {
        // The base goes first: it installs the recording draw calls, which must be in place before
        // a control is created, since a bullet loads its image list during creation.
        UiCtlFixture::SetUp();
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
    }
    void TearDown() override {
        // The hook is a global and outlives the fixture, so it is dropped before the base is torn
        // down.
        frtest::g_hook = nullptr;
        UiCtlFixture::TearDown();
    }
    HFrame Header(u32 style, const wchar* label) {
        // The creation parameter is an array holding the label pointer. It lives on this stack
        // frame, so the header can read it only while FrCreate runs.
        const wchar* rec[1] = {label};
        return FrCreate(parent_, style, 1, UiCtlGroupHeaderProc, (uintptr_t)rec, nullptr);
    }
    std::vector<u32> PartsOf(HFrame f) const {
        std::vector<u32> out;
        for (auto& p : g_draw.parts)
            if (p.frame == f) out.push_back(p.part * 10 + p.layer);
        return out;
    }
    HFrame parent_ = 0;
};

TEST_F(UiCtlSmallTest, GroupHeaderLabelPressTogglesAndHeaderReportsOpenAndClosed) {
    HFrame h = Header(0, u"Group");
    HFrame check = FrGetChild(h, 0), label = FrGetChild(h, 1);
    ASSERT_TRUE(check && label);
    EXPECT_TRUE(FrIsShown(check));
    EXPECT_TRUE(FrIsEnabled(label));
    // A press of button 0 on the label clicks the check box; another button does nothing.
    for (u32 button : {1u, 0u, 0u}) {
        FrMouseMsg m{button, 0, 1, 1, 1, 1, 0};
        // The label's notification is made by hand and sent to the header, as if its child 1 had
        // been pressed.
        FrNotifyRecord n{label, 1, FR_NOTIFY_PRESSED, &m, nullptr};
        Send(h, FR_MSG_NOTIFY, &n);
    }
    // Three presses leave two notifications: button 1 is ignored, then button 0 checks the box
    // (value 1) and unchecks it again (value 0). They carry the header as sender, not the check
    // box.
    ASSERT_EQ(2u, notes_.size());
    EXPECT_EQ(h, notes_[0].child);
    EXPECT_EQ(6u, notes_[0].code);
    EXPECT_EQ(1u, notes_[0].in);
    EXPECT_EQ(6u, notes_[1].code);
    EXPECT_EQ(0u, notes_[1].in);
    // Request 72 sets the box quietly; request 70 reads it.
    notes_.clear();
    FrSendMsg(h, 72, (void*)1, nullptr);
    u32 checked = 0;
    FrSendMsg(h, 70, nullptr, &checked);
    EXPECT_EQ(1u, checked);
    EXPECT_TRUE(notes_.empty());
    // The label's arrived text is copied whole by request 71.
    Arrive(label, u"Heroes");
    Array<wchar> copy;
    copy.InitEmpty();
    FrSendMsg(h, 71, nullptr, &copy);
    EXPECT_EQ(u"Heroes", Str(copy));
    // Request 70 answers through the out pointer, so leaving it null must assert.
    EXPECT_ED_ASSERT(FrSendMsg(h, 70, nullptr, nullptr), "UiCtlGroupHeader", 70);
}

TEST_F(UiCtlSmallTest, FlatGroupHeaderHidesItsBoxAndDisablesItsLabel) {
    // With style 0 the test above expects the opposite of both states; only the style differs
    // here.
    HFrame h = Header(0x3000, u"Group");
    EXPECT_FALSE(FrIsShown(FrGetChild(h, 0)));
    EXPECT_FALSE(FrIsEnabled(FrGetChild(h, 1)));
}

// The side is the smallest of the width, the height and 24: 40 x 30 gives 24, 20 x 30 gives 20,
// and 30 x 12 gives 12.
TEST_F(UiCtlSmallTest, ToggleMeasuresASquareOfAtMost24) {
    u32 initial = 5;
    HFrame t = FrCreate(parent_, 0, 2, UiCtlToggleProc, (uintptr_t)&initial, nullptr);
    const struct {
        float w, h, side;
    } cases[] = {{40, 30, 24}, {20, 30, 20}, {30, 12, 12}, {100, 100, 24}};
    for (auto& c : cases) {
        FrSize s = Measure(t, c.w, c.h);
        EXPECT_FLOAT_EQ(c.side, s.w) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(c.side, s.h) << c.w << " x " << c.h;
    }
}

TEST_F(UiCtlSmallTest, TogglePressFlipsDrawsItsPartsAndNotifies) {
    u32 initial = 5;
    HFrame t = FrCreate(parent_, 0, 2, UiCtlToggleProc, (uintptr_t)&initial, nullptr);
    // Mask 0x7 asks for layers 0 to 2, so a part absent from the list was not drawn by the toggle
    // rather than masked out.
    Draw(t, 20, 20, 0x7);
    EXPECT_EQ((std::vector<u32>{20, 51}), PartsOf(t));  // unchecked face and mark; not hot
    g_draw.parts.clear();
    Mouse(t, FR_MSG_MOUSE_OVER, 0, 0, 0, 0, 0);
    Send(t, FR_MSG_MOUSE_OVER, (void*)1);
    Draw(t, 20, 20, 0x7);
    EXPECT_EQ((std::vector<u32>{20, 51, 32}), PartsOf(t));  // the hot glow on layer 2
    Mouse(t, FR_MSG_MOUSE_DOWN, 1, 5, 5, 1, 1);             // another button: nothing
    // Only this press may flip the toggle. Had button 1 counted as well, the two flips would
    // cancel out and the unchecked parts would be drawn again.
    Mouse(t, FR_MSG_MOUSE_DOWN, 0, 5, 5, 1, 1);
    g_draw.parts.clear();
    Draw(t, 20, 20, 0x7);
    EXPECT_EQ((std::vector<u32>{10, 41}), PartsOf(t));  // checked: no glow
    Mouse(t, FR_MSG_MOUSE_DOWN, 0, 5, 5, 1, 1);
    // The codes follow the two flips in order: 7 for the one that checked the toggle, 6 for the
    // one that unchecked it. Creation, drawing and hovering added none.
    EXPECT_EQ((std::vector<u32>{7, 6}), Codes());
    // Request 72 checks without a notification; the value word reaches the mark part.
    FrSendMsg(t, 72, (void*)1, nullptr);
    FrSendMsg(t, 71, (void*)9, nullptr);
    EXPECT_EQ(2u, notes_.size());
    // A plain toggle draws no face part and takes no mouse input.
    HFrame plain = FrCreate(parent_, 0x1000, 3, UiCtlToggleProc, (uintptr_t)&initial, nullptr);
    g_draw.parts.clear();
    Draw(plain, 20, 20, 0x7);
    EXPECT_EQ((std::vector<u32>{51}), PartsOf(plain));
}

TEST_F(UiCtlSmallTest, SeparatorArtInsetsAndThickness) {
    const struct {
        u32 style;
        u32 art;
        // Style 0x2000 draws beyond its client: from 10 to 110 across, the art runs from 3 to 118,
        // which is 7 more on one side and 8 on the other.
        float rect[4];
        float insets[4];
        float across;
    } cases[] = {
        {0, 143760, {10, 20, 110, 21}, {0, 3, 0, 4}, 1},
        {0x1000, 329728, {10, 20, 110, 21}, {0, 3, 0, 4}, 1},
        {0x2000, 294789, {3, 20, 118, 32}, {0, 0, 0, 0}, 12},
    };
    // Insets and thickness are expected in pixels and scaled by this unit, while the art rectangle
    // is compared directly with the client coordinates passed in.
    const float u = FrGetPixelUnit();
    for (auto& c : cases) {
        HFrame s = FrCreate(parent_, c.style, 4, UiCtlSeparatorProc, 0, nullptr);
        // Cleared after creation, so that the single art entry expected below comes from this draw
        // alone.
        g_art = ArtLog{};
        const float client[4] = {10, 20, 110, c.style & 0x2000 ? 32.0f : 21.0f};
        DrawFrame(s, 0x1, client);
        ASSERT_EQ(1u, g_art.art.size()) << c.style;
        EXPECT_EQ(c.art, g_art.art[0].file);
        EXPECT_EQ(0u, g_art.art[0].layer);
        for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(c.rect[i], g_art.art[0].rect[i]) << c.style << " " << i;
        float insets[4];
        Send(s, FR_MSG_INSETS, nullptr, insets);
        for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(c.insets[i] * u, insets[i]) << c.style << " " << i;
        // The separator is offered a height of 50 but must answer with its own thickness.
        FrSize wanted = Measure(s, 200, 50);
        EXPECT_FLOAT_EQ(c.across * u, wanted.h) << c.style;
        // Each round creates its separator as child 4 of the same parent, so the old one goes
        // first.
        FrDestroy(s);
    }
    // The wide art keeps 5 texels of each end and stretches the middle.
    HFrame wide = FrCreate(parent_, 0x2000, 4, UiCtlSeparatorProc, 0, nullptr);
    g_art = ArtLog{};
    const float client[4] = {0, 0, 50, 12};
    DrawFrame(wide, 0x1, client);
    // The recorders for thirds and plain textures log zero borders, so a 5 here also proves that
    // the call with explicit borders was used. Of the 50 units across, 40 are left to stretch.
    EXPECT_FLOAT_EQ(5, g_art.art[0].border[0]);
    EXPECT_FLOAT_EQ(5, g_art.art[0].border[2]);
    // A standing line is one pixel wide.
    HFrame standing = FrCreate(parent_, 0x4000, 5, UiCtlSeparatorProc, 0, nullptr);
    EXPECT_FLOAT_EQ(u, Measure(standing, 40, 300).w);
}

TEST_F(UiCtlSmallTest, ShyTextFadesOnlyWhenThePointerEntersOrLeavesTheWatchedFrame) {
    HFrame watched = FrCreate(parent_, 0, 7, frtest::ProcQ, 0, nullptr);
    HFrame inner = FrCreate(watched, 0, 1, frtest::ProcQ, 0, nullptr);
    HFrame other = FrCreate(parent_, 0, 8, frtest::ProcQ, 0, nullptr);
    HFrame shy = FrCreate(parent_, 0, 9, UiCtlTextShyProc, 0, nullptr);
    // Looks the frame up on each call and returns a copy, so every check sees the fade as it is at
    // that moment.
    auto fade = [&] { return FrResolve(shy)->content; };
    // 7 is the child id that the watched frame was created with. Choosing the frame to watch must
    // not start a fade by itself.
    FrSendMsg(shy, 78, (void*)7, nullptr);
    EXPECT_FLOAT_EQ(0, fade().fadeDuration);
    // The hover notice carries the frame entered first and the frame left second.
    HFrame enter[2] = {watched, other};
    FrNoticeBroadcast(FR_NOTICE_HOVER, enter, nullptr);
    EXPECT_FLOAT_EQ(1.0f, fade().fadeFrom);
    EXPECT_FLOAT_EQ(0.2f, fade().fadeTo);
    EXPECT_FLOAT_EQ(0.2f, fade().fadeDuration);
    // Into one of the watched frame's children: still inside, no new fade.
    FrFade(shy, 0, 0.5f, 0.5f, 0.0f);
    HFrame deeper[2] = {inner, watched};
    FrNoticeBroadcast(FR_NOTICE_HOVER, deeper, nullptr);
    EXPECT_FLOAT_EQ(0.5f, fade().fadeFrom);
    // The pointer leaves from the inner child, not from the watched frame itself, so the control
    // must count descendants as inside on the way out too.
    HFrame leave[2] = {other, inner};
    FrNoticeBroadcast(FR_NOTICE_HOVER, leave, nullptr);
    EXPECT_FLOAT_EQ(0.2f, fade().fadeFrom);
    EXPECT_FLOAT_EQ(1.0f, fade().fadeTo);
    EXPECT_FLOAT_EQ(0.6f, fade().fadeDuration);
}

TEST_F(UiCtlSmallTest, BulletSwitchedOffShowsItsSecondCell) {
    HFrame b = FrCreate(parent_, 0, 10, UiCtlBulletProc, 0, nullptr);
    ASSERT_EQ(1u, g_art.lists.size());
    EXPECT_EQ(108147u, g_art.lists[0].file);
    EXPECT_EQ(13u, g_art.lists[0].cellSize[0]);
    EXPECT_EQ(2u, g_art.lists[0].cells);
    // 9 is neither cell, so reading 0 proves that the request wrote its answer.
    u32 cell = 9;
    FrSendMsg(b, 71, nullptr, &cell);
    EXPECT_EQ(0u, cell);
    FrSendMsg(b, 74, (void*)0, nullptr);
    FrSendMsg(b, 71, nullptr, &cell);
    EXPECT_EQ(1u, cell);
    FrSendMsg(b, 74, (void*)1, nullptr);
    FrSendMsg(b, 71, nullptr, &cell);
    EXPECT_EQ(0u, cell);
    FrSize s = Measure(b, 100, 100);
    // The bullet measures 10 although its cells are 13 wide: its layout size does not follow the
    // size of the art.
    EXPECT_FLOAT_EQ(10, s.w);
    EXPECT_FLOAT_EQ(10, s.h);
}

TEST_F(UiCtlSmallTest, TipButtonForwardsRequestsAndPassesItsButtonsCodesUp) {
    HFrame t = FrCreate(parent_, 0x12100, 11, UiCtlTipButtonProc, (uintptr_t)TextFromId(35), nullptr);
    HFrame button = FrGetChild(t, 0);
    ASSERT_TRUE(button);
    // The wrapper's style 0x12100 reaches the button changed: 0x12000 is kept, 0x100 is taken out
    // and 0x280 is added.
    EXPECT_TRUE(FrTestStyle(button, 0x280));
    EXPECT_TRUE(FrTestStyle(button, 0x12000));
    EXPECT_FALSE(FrTestStyle(button, 0x100));
    FrSendMsg(t, 71, (void*)1, nullptr);  // check the button through the wrapper
    u32 checked = 0;
    // The numbers differ between the two: the wrapper's 71 sets the check, while 72 sent to the
    // button reads it.
    FrSendMsg(button, 72, nullptr, &checked);
    EXPECT_EQ(1u, checked);
    // Code 4 must stop at the wrapper. Code 6 goes up with its value 3 intact, but with the
    // wrapper in place of the button as sender.
    FrNotifyRecord low{button, 0, 4, nullptr, nullptr}, high{button, 0, 6, (void*)3, nullptr};
    Send(t, FR_MSG_NOTIFY, &low);
    Send(t, FR_MSG_NOTIFY, &high);
    ASSERT_EQ(1u, notes_.size());
    EXPECT_EQ(t, notes_[0].child);
    EXPECT_EQ(6u, notes_[0].code);
    EXPECT_EQ(3u, notes_[0].in);
    FrEnable(t, 0);
    EXPECT_FALSE(FrIsEnabled(button));
}

}  // namespace

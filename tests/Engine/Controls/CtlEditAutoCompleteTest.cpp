// The edit box with suggestions: inline completion, walking the matches, replacing the
// suggestions, activation, focus and the pop-up's placement.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

class CtlEditAutoCompleteTest : public CtlFixture {
protected:
    HFrame Edit(float y = 300, u32 style = 0) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        FrSetRectAnchored(parent_, FrPoint{0, 0}, FrSize{1024, 768});
        HFrame e = FrCreate(parent_, style, 4, CtlEditAutoCompleteProc, 0, nullptr);
        FrSetRectAnchored(e, FrPoint{10, y}, FrSize{200, 20});
        FrLayoutPass();
        return e;
    }
    static void Suggest(HFrame e, const std::u16string& block) {
        CtlEditAutoCompleteList list{(const wchar*)block.data(), 0, (u32)block.size()};
        CtlSendMsg82Param(e, (uintptr_t)&list);
    }
    static HFrame List(HFrame e) {
        HFrame popup = FrGetChild(e, FrTestStyle(e, 0x80000) ? 4 : 0);
        return popup ? CtlViewGetContent(popup) : 0;
    }
    // Delivers every item's decoded text (the coded text as given).
    void DecodeAll(HFrame e) {
        HFrame list = List(e);
        ASSERT_TRUE(list);
        size_t n = g_draw.setTexts.size();
        for (size_t i = 0; i < n; i++) {
            HFrame item = g_draw.setTexts[i].first;
            if (FrIsValid(item) && FrGetParent(item) == list)
                Arrive(item, (const wchar*)g_draw.setTexts[i].second.c_str());
        }
    }
    // The ids of the shown items, in order.
    static std::vector<u32> Shown(HFrame e) {
        std::vector<u32> out;
        HFrame item = 0;
        u32 id = 0;
        for (CtlFrameListFindVisibleItem(List(e), 2, 0, &item, &id); item;
             CtlFrameListFindVisibleItem(List(e), 0, id, &item, &id))
            out.push_back(id);
        return out;
    }
    static u32 Selected(HFrame e) {
        u32 id = 0;
        return CtlFrameListGetSelection(List(e), &id) ? id : 0xFFFFFFFFu;
    }
    // "ab", "abc", "abd" and "xyz" typed past "a" and decoded; the ids follow the block's order.
    HFrame Typed(u32 style = 0) {
        HFrame e = Edit(300, style);
        FrSetFocus(e);
        Suggest(e, std::u16string(u"abd\0abc\0\0xyz\0", 13));
        EditType(e, u"a");
        DecodeAll(e);
        return e;
    }
    HFrame parent_ = 0;
};

TEST_F(CtlEditAutoCompleteTest, TypingCompletesTheFirstMatchWithTheAddedPartSelected) {
    HFrame e = Typed();
    EXPECT_EQ((std::vector<u32>{1, 0}), Shown(e)) << "abc sorts before abd; xyz is hidden";
    EditType(e, u"b");
    EXPECT_EQ(u"abc", EditText(e));
    // Only the completed part is selected: typing over it replaces just the c.
    EditType(e, u"d");
    EXPECT_EQ(u"abd", EditText(e));
    // Backspace removes the selection or a character but never completes again.
    Key(e, FR_MSG_KEY_DOWN, 18);
    EXPECT_EQ(u"ab", EditText(e));
    Key(e, FR_MSG_KEY_DOWN, 18);
    EXPECT_EQ(u"a", EditText(e));
    // Case does not matter for the match; the suggestion's own text is written.
    EditType(e, u"B");
    EXPECT_EQ(u"abc", EditText(e));
}

TEST_F(CtlEditAutoCompleteTest, MultiLineEditKeepsItsScrollBarBesideThePopup) {
    HFrame e = Typed(0x80000);
    HFrame bar = FrGetChild(e, 0);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(FrHasProc(bar, CtlScrollProc)) << "child 0 stays the scroll bar";
    ASSERT_TRUE(List(e));
    EXPECT_EQ((std::vector<u32>{1, 0}), Shown(e));
    EditType(e, u"b");
    EXPECT_EQ(u"abc", EditText(e));
    // The pop-up's notifications are its own, not the bar's: activating an item fills the edit.
    Key(e, FR_MSG_KEY_DOWN, 28);
    EXPECT_EQ(1u, Selected(e));
    FrNotifyParent(CtlFrameListGetItem(List(e), 0), 8, nullptr, nullptr);
    EXPECT_EQ(u"abd", EditText(e));
    EXPECT_FALSE(FrGetChild(e, 4)) << "the pop-up closed";
    EXPECT_EQ(bar, FrGetChild(e, 0));
    // Focus loss closes only the pop-up.
    FrSetFocus(0);
    EXPECT_TRUE(FrIsValid(bar));
}

TEST_F(CtlEditAutoCompleteTest, MultiLineEditMovesBetweenLinesWhileNothingIsShown) {
    HFrame e = Edit(300, 0x80000);
    FrSetFocus(e);
    CtlEditSetText(e, u"l0\nl1\nl2");
    Key(e, FR_MSG_KEY_DOWN, 24, 2);  // Ctrl+Home
    ASSERT_FALSE(FrGetChild(e, 4));
    Key(e, FR_MSG_KEY_DOWN, 28);  // Down reaches the edit: the caret goes to the next line
    EditType(e, u"#");
    EXPECT_EQ(u"l0\n#l1\nl2", EditText(e));
}

TEST_F(CtlEditAutoCompleteTest, DownAndUpWalkTheShownMatchesAndRestoreTheTypedText) {
    HFrame e = Typed();
    Key(e, FR_MSG_KEY_DOWN, 28);
    EXPECT_EQ(1u, Selected(e));
    EXPECT_EQ(u"abc", EditText(e));
    Key(e, FR_MSG_KEY_DOWN, 28);
    EXPECT_EQ(0u, Selected(e));
    EXPECT_EQ(u"abd", EditText(e));
    Key(e, FR_MSG_KEY_DOWN, 28);  // past the last shown one
    EXPECT_EQ(0xFFFFFFFFu, Selected(e));
    EXPECT_EQ(u"a", EditText(e));
    Key(e, FR_MSG_KEY_DOWN, 31);  // Up without a selection: the last shown one
    EXPECT_EQ(0u, Selected(e));
    EXPECT_EQ(u"abd", EditText(e));
}

TEST_F(CtlEditAutoCompleteTest, NewSuggestionsKeepTheItemsStillPresent) {
    HFrame e = Typed();
    HFrame abc = CtlFrameListGetItem(List(e), 1);
    Suggest(e, std::u16string(u"ABC\0new\0", 8));  // the same entry in another case
    EXPECT_EQ(abc, CtlFrameListGetItem(List(e), 1));
    EXPECT_EQ(0u, CtlFrameListGetItem(List(e), 0));
    EXPECT_EQ(0u, CtlFrameListGetItem(List(e), 2));
    EXPECT_NE(0u, CtlFrameListGetItem(List(e), 3));
}

TEST_F(CtlEditAutoCompleteTest, ActivatingASuggestionSelectsItAllAndCloses) {
    HFrame e = Typed();
    FrNotifyParent(CtlFrameListGetItem(List(e), 0), 8, nullptr, nullptr);
    EXPECT_EQ(u"abd", EditText(e));
    EXPECT_EQ(0u, FrGetChild(e, 0));
    EditType(e, u"z");  // the whole text was selected
    EXPECT_EQ(u"z", EditText(e));
}

TEST_F(CtlEditAutoCompleteTest, FocusOpensAndClosesThePopup) {
    HFrame e = Typed();
    EXPECT_NE(0u, FrGetChild(e, 0));
    FrSetFocus(0);
    EXPECT_EQ(0u, FrGetChild(e, 0));
    // Emptying the text closes it too, unless the style keeps it open.
    FrSetFocus(e);
    EditType(e, u"x");
    EXPECT_NE(0u, FrGetChild(e, 0));
    Key(e, FR_MSG_KEY_DOWN, 18);
    Key(e, FR_MSG_KEY_DOWN, 18);
    EXPECT_EQ(u"", EditText(e));
    EXPECT_EQ(0u, FrGetChild(e, 0));
    HFrame open = Edit(300, 0x4000000);
    FrSetFocus(open);
    EXPECT_NE(0u, FrGetChild(open, 0));
}

TEST_F(CtlEditAutoCompleteTest, ThePopupOpensAboveNearTheBottomOfTheScreen) {
    for (float y : {300.0f, 0.0f}) {
        HFrame e = Edit(y);
        FrSetFocus(e);
        Suggest(e, std::u16string(u"abc\0", 4));
        EditType(e, u"a");
        DecodeAll(e);
        FrLayoutPass();
        HFrame popup = FrGetChild(e, 0);
        ASSERT_NE(0u, popup);
        FrRect r = Placed(popup);
        if (y > 0) EXPECT_LE(r.y1, 0.0f) << "below the edit";
        else EXPECT_GT(r.y0, 10.0f) << "above the edit";
        FrDestroy(parent_);
    }
}

}  // namespace

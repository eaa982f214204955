// The drop list: opening below or above, its maximum open height, stepping, type-ahead, sorting and
// silent selection.
#include "Engine/Controls/CtlTestUtil.h"
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// Drives a drop list with keys, mouse messages and numbered requests, then checks its index, its
// placement and the notes its parent receives. The cases build their boxes through one helper,
// which leaves a fresh parent in parent_ and delivers the texts asked for so far. Later entries,
// or an opened list, need another settling before their text or layout can be relied on. Note
// codes accumulate over a case: 8 when a key or press opens the list, 6 when the selection
// changes, 7 when it closes.
u32 ByText(const wchar* a, u32, const wchar* b, u32) { return StrCmpW(a, b) > 0; }

class CtlDropListTest : public CtlFixture {
protected:
    // The entries form a block of null-terminated texts closed by an empty one; the literal's own
    // terminator supplies that last null. y counts upwards from the parent's lower edge, so 500
    // leaves ample room below the box and 10 almost none.
    HFrame Box(u32 style, const wchar* entries, float y = 500) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        FrSetRectAnchored(parent_, FrPoint{0, 0}, FrSize{1024, 768});
        WatchNotes();
        HFrame box = FrCreate(parent_, style, 1, CtlDropListProc, (uintptr_t)entries, nullptr);
        FrSetRectAnchored(box, FrPoint{100, y}, FrSize{150, 20});
        Settle();
        return box;
    }
    // Every decoding asked for arrives, and the layout settles.
    void Settle() {
        FrLayoutPass();
        // arrived_ persists between calls, so each request is handled once; size() is read again
        // every round to pick up requests added by an arrival.
        for (; arrived_ < g_draw.setTexts.size(); arrived_++) {
            HFrame f = g_draw.setTexts[arrived_].first;
            // A frame destroyed since it asked for its text is skipped.
            if (FrIsValid(f)) Arrive(f, g_draw.setTexts[arrived_].second.c_str(), g_draw.setTextSlots[arrived_]);
        }
        FrLayoutPass();
    }
    static i32 Selected(HFrame box) {
        i32 v = 0;
        FrSendMsg(box, 76, &v, nullptr);
        return v;
    }
    static std::u16string Entry(HFrame box, u32 i) {
        wchar buffer[32];
        CtlDropListGetItemText(box, i, 32, buffer);
        return buffer;
    }
    HFrame parent_ = 0;
    size_t arrived_ = 0;
};

TEST_F(CtlDropListTest, EmptyBoxOpensAnEmptyListWithoutAnIndex) {
    HFrame box = Box(0, nullptr);
    EXPECT_EQ(-1, Selected(box));
    g_draw.texts.clear();
    Draw(box, 150, 20);
    EXPECT_TRUE(g_draw.texts.empty());
    Key(box, FR_MSG_KEY_DOWN, 28);
    EXPECT_EQ(1u, CtlDropListIsOpen(box));
    EXPECT_EQ(-1, Selected(box));
    EXPECT_EQ((std::vector<u32>{8}), Codes());
    // With the list already open, the same key tries to step, but there is no entry to step to.
    Key(box, FR_MSG_KEY_DOWN, 28);
    EXPECT_EQ(-1, Selected(box));
    Key(box, FR_MSG_KEY_DOWN, 9);
    EXPECT_EQ(0u, CtlDropListIsOpen(box));
    EXPECT_EQ((std::vector<u32>{8, 7}), Codes());
}

TEST_F(CtlDropListTest, SortedOnceDecodedAndTheIndexStays) {
    HFrame box = Box(0, u"b\0a\0");
    CtlSendMsg82Param(box, (uintptr_t)ByText);
    // The selection is a position: index 0 was "b" before sorting and is "a" afterwards.
    EXPECT_EQ(0, Selected(box));
    EXPECT_EQ(u"a", Entry(box, 0));
    EXPECT_EQ(u"b", Entry(box, 1));
    g_draw.texts.clear();
    Draw(box, 150, 20);
    ASSERT_EQ(1u, g_draw.texts.size());
    EXPECT_EQ(u"a", g_draw.texts[0].text);
    // Sorting follows each arrival too.
    for (const wchar* t : {u"q", u"c", u"z", u"e", u"m", u"d"}) CtlDropListAddItem(box, t, 0);
    Settle();
    std::u16string all;
    for (u32 i = 0; i < 8; i++) all += Entry(box, i);
    EXPECT_EQ(u"abcdemqz", all);
}

TEST_F(CtlDropListTest, TypeAheadMatchesWithinASecondThenStartsAgain) {
    HFrame box = Box(0x1000, u"Apple\0Banana\0bacon\0Cherry\0");
    CtlSendMsg79(box);
    Key(box, FR_MSG_KEY_DOWN, 'b');
    EXPECT_EQ(1, Selected(box));
    FrTimersAdvance(0.5f);
    // Half a second later the prefix grows to "ba", which Banana still matches, so no note is
    // sent; "bac" then moves on to bacon.
    Key(box, FR_MSG_KEY_DOWN, 'A');
    Key(box, FR_MSG_KEY_DOWN, 'c');
    EXPECT_EQ(2, Selected(box));
    // Eleven steps make 1.1 seconds, so the next key starts a new prefix instead of extending
    // "bac" to "bacc".
    for (int i = 0; i < 11; i++) FrTimersAdvance(0.1f);
    Key(box, FR_MSG_KEY_DOWN, 'c');
    EXPECT_EQ(3, Selected(box));
    EXPECT_EQ((std::vector<u32>{6, 6, 6}), Codes());
}

TEST_F(CtlDropListTest, OpensAboveWhenThereIsNoRoomBelow) {
    for (float y : {500.0f, 10.0f}) {
        HFrame box = Box(0, u"one\0two\0three\0", y);
        CtlSendMsg79(box);
        Settle();
        HFrame list = FrGetChild(box, 0);
        ASSERT_TRUE(list);
        FrRect r = Placed(list);
        EXPECT_GT(r.y1 - r.y0, 40) << y;
        // Placement is relative to the box, which is 20 high: a top edge at 0 hangs below it, a
        // bottom edge at 20 stands above it.
        if (y > 100) EXPECT_FLOAT_EQ(0, r.y1) << "below";
        else EXPECT_FLOAT_EQ(20, r.y0) << "above";
        EXPECT_FLOAT_EQ(150, r.x1 - r.x0);
        FrDestroy(parent_);
    }
}

// The maximum open height (request 80) holds for a list whose rows need more: the open list
// keeps to it (and scrolls), right below the box; a list whose rows need less keeps its own.
TEST_F(CtlDropListTest, TheOpenListKeepsToTheMaximumHeight) {
    // Ten rows of 16 need about 160, so 40 cuts the list short while 2000 has no effect.
    for (const auto& [most, tall] : std::vector<std::pair<float, bool>>{{40.0f, true}, {2000.0f, false}}) {
        HFrame box = Box(0, u"one\0two\0three\0four\0five\0six\0seven\0eight\0nine\0ten\0");
        FrSendMsg(box, 80, (void*)&most, nullptr);
        CtlSendMsg79(box);
        Settle();
        HFrame list = FrGetChild(box, 0);
        ASSERT_TRUE(list);
        FrRect r = Placed(list);
        if (tall) EXPECT_FLOAT_EQ(most, r.y1 - r.y0);
        else EXPECT_GT(r.y1 - r.y0, 40.0f);
        EXPECT_FLOAT_EQ(0, r.y1) << "below the box";
        FrDestroy(parent_);
    }
}

TEST_F(CtlDropListTest, SilentSelectionAndPicksFromTheOpenList) {
    HFrame box = Box(0, u"one\0two\0three\0");
    // Minus one selects the last entry, here index 2, whereas 3 is past the end and asserts.
    CtlSendMsg81Param(box, (uintptr_t)-1);
    EXPECT_EQ(2, Selected(box));
    EXPECT_TRUE(notes_.empty());
    EXPECT_ED_ASSERT(CtlSendMsg81Param(box, 3), "CtlDropList", 686);
    Key(box, FR_MSG_KEY_DOWN, 28);
    Key(box, FR_MSG_KEY_DOWN, 31);
    EXPECT_EQ(1, Selected(box));
    EXPECT_EQ((std::vector<u32>{8, 6}), Codes());
    EXPECT_EQ(1u, notes_.back().in);
    // The list's own pick selects and closes.
    HFrame list = FrGetChild(box, 0);
    i32 highlighted = -1;
    // Sent to the open list, request 80 reads the highlighted row; sent to the box, it sets the
    // maximum height.
    FrSendMsg(list, 80, nullptr, &highlighted);
    EXPECT_EQ(1, highlighted);
    CtlListRowPoint pick{0, FrPoint{1, 1}};
    FrSendMsg(list, 81, &pick, nullptr);
    EXPECT_EQ(0, Selected(box));
    EXPECT_EQ(0u, CtlDropListIsOpen(box));
    // The pick reports its selection before the closing.
    EXPECT_EQ((std::vector<u32>{8, 6, 6, 7}), Codes());
    CtlDropListAddUnselectableItem(box, u"four", 44);
    EXPECT_EQ(44u, CtlDropListGetItemValue(box, 3));
    EXPECT_ED_ASSERT(CtlDropListGetItemValue(box, 4), "CtlDropList", 733);
    // A text asked for past the end reads empty instead of reading past the entries.
    wchar buffer[8] = {'x', 0};
    CtlDropListGetItemText(box, 9, 8, buffer);
    EXPECT_EQ(0, buffer[0]);
}

TEST_F(CtlDropListTest, PressOpensAndReleaseOverARowPicksIt) {
    HFrame box = Box(0, u"one\0two\0three\0");
    Mouse(box, FR_MSG_MOUSE_DOWN, 0, 10, 10, 1, 1);
    Settle();
    ASSERT_EQ(1u, CtlDropListIsOpen(box));
    // The open list hangs from the box's lower edge: the second row lies 16 to 32 below it.
    Mouse(box, FR_MSG_MOUSE_MOVE, 0, 10, -20, 0, 1);
    i32 highlighted = -1;
    FrSendMsg(FrGetChild(box, 0), 80, nullptr, &highlighted);
    EXPECT_EQ(1, highlighted);
    Mouse(box, FR_MSG_MOUSE_UP, 0, 10, -20, 0, 0);
    EXPECT_EQ(1, Selected(box));
    EXPECT_EQ(0u, CtlDropListIsOpen(box));
    EXPECT_EQ((std::vector<u32>{8, 6, 7}), Codes());
}

}  // namespace

// The frame list: sorting, finding, default stacking, and the selection that follows hidden
// and removed items.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// Builds lists of small items and checks their order, placement and selection through the list's
// numbered messages and what its parent hears. The two comparison functions return nonzero when
// the first item belongs after the second. List installs one hook that serves both sides: it gives
// items a fixed size of 30 by 10 and records the notifications that reach the parent. The
// selection tests create their list with CtlFrameListSelectProc, the others with the plain
// procedure.
u32 ById(HFrame a, HFrame b) { return FrGetChildId(a) > FrGetChildId(b); }
// Ids that share their tens compare as equal, which makes the stability of the sort visible: 21,
// 22 and 23 must keep their order.
u32 ByTens(HFrame a, HFrame b) { return FrGetChildId(a) / 10 > FrGetChildId(b) / 10; }

class CtlFrameListTest : public CtlFixture {
protected:
    HFrame List(u32 style, FrProc proc = CtlFrameListProc) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        // Returning 0 means that the message is answered here, and -1 lets it go on to its normal
        // handling. The hook looks up parent_ at the time of each call, so after a second List
        // only the newest parent's notifications are recorded.
        frtest::g_hook = [this](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
            if (r->message == FR_MSG_MEASURE && r->frame != parent_) {
                *((FrSize**)((float*)in + 2))[0] = FrSize{30, 10};
                return 0;
            }
            if (r->message == FR_MSG_NOTIFY && r->frame == parent_ && ((const FrNotifyRecord*)in)->code >= 6) {
                const FrNotifyRecord* n = (const FrNotifyRecord*)in;
                uintptr_t value = (uintptr_t)n->in;
                // Code 6 carries a wrapped item notification, so its inner code is stored as the
                // value. Codes 7 and 8 carry the item's id directly.
                if (n->code == 6 && n->in) value = ((const FrNotifyRecord*)n->in)->code;
                notes_.push_back({n->frame, n->code, value});
                // Looked up during the notification itself, to show whether the released item
                // still exists at that moment.
                if (n->code == 7) stillThere_ = FrGetChild(n->frame, (u32)value) != 0;
            }
            return -1;
        };
        HFrame list = FrCreate(parent_, style, 1, proc, 0, nullptr);
        FrSetRectAnchored(list, FrPoint{0, 0}, FrSize{100, 100});
        return list;
    }
    // Walks the children in creation order, the order that sorting and moving items change.
    static std::vector<u32> Order(HFrame list) {
        std::vector<u32> ids;
        for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
            ids.push_back(FrGetChildId(f));
        return ids;
    }
    static void Add(HFrame list, std::initializer_list<u32> ids) {
        for (u32 id : ids) CtlFrameListAddItem(list, 0, id, frtest::ProcA, 0);
    }
    static void Show(HFrame list, u32 id, u32 show) { CtlSendMsg85Pair(list, id, show); }
    std::vector<std::pair<u32, uintptr_t>> Notes() const {
        std::vector<std::pair<u32, uintptr_t>> out;
        for (auto& n : notes_) out.push_back({n.code, n.in});
        return out;
    }
    HFrame parent_ = 0;
    bool stillThere_ = false;
};

using NoteList = std::vector<std::pair<u32, uintptr_t>>;

TEST_F(CtlFrameListTest, NewItemsTakeTheirSortedPlaceAndSortingIsStable) {
    HFrame list = List(0);
    CtlSendMsg84Param(list, (uintptr_t)ById);
    Add(list, {'B', 'A', 'C'});
    EXPECT_EQ((std::vector<u32>{'A', 'B', 'C'}), Order(list));
    // The id of 'B' + 100 is 166, above 'D' at 68, so it goes last.
    Add(list, {'D', 'B' + 100});
    EXPECT_EQ((std::vector<u32>{'A', 'B', 'C', 'D', 'B' + 100}), Order(list));

    HFrame other = List(0);
    Add(other, {21, 11, 22, 31, 12, 23, 13});
    // Setting the function on a filled list sorts it at once.
    CtlSendMsg84Param(other, (uintptr_t)ByTens);
    EXPECT_EQ((std::vector<u32>{11, 12, 13, 21, 22, 23, 31}), Order(other));
    // Moving an item out of place and placing it again.
    CtlFrameListMoveItem(other, 31, 2, 0);
    EXPECT_EQ(31u, Order(other)[0]);
    CtlSendMsg81Param(other, 31);
    EXPECT_EQ((std::vector<u32>{11, 12, 13, 21, 22, 23, 31}), Order(other));
    // Mode 3 moves to the end. Placed again, 11 settles behind 13, the last item with the same
    // tens, and does not regain its place before 12.
    CtlFrameListMoveItem(other, 11, 3, 0);
    CtlSendMsg81Param(other, 11);
    // Placing stops at the first item of an equal key.
    EXPECT_EQ((std::vector<u32>{12, 13, 11, 21, 22, 23, 31}), Order(other));
}

TEST_F(CtlFrameListTest, FindStepsAndSkipsHiddenItems) {
    HFrame list = List(0);
    // Both start nonzero, so the zeros below prove that the search writes its outputs even when it
    // finds nothing.
    HFrame f = 1;
    u32 id = 1;
    CtlFrameListFindItem(list, 2, 0, &f, &id);
    EXPECT_EQ(0u, f);
    EXPECT_EQ(0u, id);
    EXPECT_EQ(1u, CtlSendMsg77Get(list));
    Add(list, {1, 2, 3, 4});
    Show(list, 2, 0);
    Show(list, 4, 0);
    // Modes are 0 for next, 1 for previous, 2 for first and 3 for last; the first two start from
    // the reference id. Items 2 and 4 are hidden, so from 1 the next is 2, but the next visible
    // one is 3. Past the end the answer is 0.
    struct Case {
        u32 mode, reference, visible, want;
    } cases[] = {{0, 1, 0, 2}, {0, 1, 1, 3}, {1, 3, 0, 2}, {1, 3, 1, 1}, {2, 0, 0, 1},
                 {3, 0, 0, 4}, {3, 0, 1, 3}, {0, 3, 1, 0}, {0, 4, 0, 0}};
    for (const Case& c : cases) {
        id = 99;
        if (c.visible) CtlFrameListFindVisibleItem(list, c.mode, c.reference, nullptr, &id);
        else CtlFrameListFindItem(list, c.mode, c.reference, nullptr, &id);
        EXPECT_EQ(c.want, id) << c.mode << " " << c.reference << " " << c.visible;
    }
    EXPECT_EQ(0u, CtlSendMsg78ParamGet(list, 2));
    // A hidden item shows again.
    Show(list, 2, 1);
    EXPECT_EQ(1u, CtlSendMsg78ParamGet(list, 2));
    CtlFrameListFindVisibleItem(list, 0, 1, nullptr, &id);
    EXPECT_EQ(2u, id);
    EXPECT_EQ(0u, CtlSendMsg77Get(list));
    // An unknown mode, an unknown reference and removing an unknown id are faults, while looking
    // up an unknown id simply gives 0.
    EXPECT_ED_ASSERT(CtlFrameListFindItem(list, 4, 0, nullptr, nullptr), "CtlFrameList", 507);
    EXPECT_ED_ASSERT(CtlFrameListFindItem(list, 0, 9, nullptr, nullptr), "CtlFrameList", 490);
    EXPECT_ED_ASSERT(CtlSendMsg72Param(list, 9), "CtlFrameList", 475);
    EXPECT_EQ(0u, CtlFrameListGetItem(list, 9));
}

TEST_F(CtlFrameListTest, ItemsStackFromTheTopAndHiddenOnesKeepTheirPlaceOnlyWithStyle) {
    for (u32 style : {0u, 0x2000u}) {
        HFrame list = List(style);
        Add(list, {1, 2, 3});
        FrLayoutPass();
        // Places are measured from the bottom, so in a height of 100 the first item covers 90 to
        // 100. Items are stretched to the list's width of 100, although they measure 30.
        EXPECT_FLOAT_EQ(90, Placed(CtlFrameListGetItem(list, 1)).y0);
        EXPECT_FLOAT_EQ(100, Placed(CtlFrameListGetItem(list, 3)).x1);
        Show(list, 2, 0);
        FrLayoutPass();
        // Without the style, item 3 moves up into the place of the hidden one, from 70 to 80. With
        // 0x2000 the gap stays, and the measured height below stays 30 as well.
        EXPECT_FLOAT_EQ(style ? 70 : 80, Placed(CtlFrameListGetItem(list, 3)).y0) << style;
        FrRect rect;
        CtlFrameListGetItemRect(list, 1, &rect);
        EXPECT_FLOAT_EQ(90, rect.y0);
        EXPECT_FLOAT_EQ(100, rect.y1);
        FrSize size = Measure(list, 60, 0);
        EXPECT_FLOAT_EQ(60, size.w);
        EXPECT_FLOAT_EQ(style ? 30 : 20, size.h);
        FrDestroy(parent_);
    }
    // With this style the list asks for the width of its widest item, 30, and not for the 60 it is
    // offered.
    HFrame widest = List(0x4000);
    Add(widest, {1});
    EXPECT_FLOAT_EQ(30, Measure(widest, 60, 0).w);
}

TEST_F(CtlFrameListTest, HidingTheSelectedItemMovesTheSelectionToANeighbour) {
    HFrame list = List(0x8000, CtlFrameListSelectProc);
    Add(list, {1, 2, 3});
    CtlSendMsg88Param(list, 2);
    EXPECT_EQ(1u, frtest::CountOf(71, CtlFrameListGetItem(list, 2)));
    Show(list, 2, 0);
    u32 id = 0;
    // The selection goes to the following item first. When 3 is hidden none follows, so it goes
    // back to 1, and hiding that leaves no selection.
    EXPECT_EQ(1u, CtlFrameListGetSelection(list, &id));
    EXPECT_EQ(3u, id);
    EXPECT_EQ(1u, frtest::CountOf(70, CtlFrameListGetItem(list, 2)));
    Show(list, 3, 0);
    CtlFrameListGetSelection(list, &id);
    EXPECT_EQ(1u, id);
    Show(list, 1, 0);
    EXPECT_EQ(0u, CtlFrameListGetSelection(list, &id));
    // The parent hears of each release, code 7, before the selection that replaces it, code 8.
    EXPECT_EQ((NoteList{{8, 2}, {7, 2}, {8, 3}, {7, 3}, {8, 1}, {7, 1}}), Notes());
    EXPECT_ED_ASSERT(CtlSendMsg88Param(list, 2), "CtlFrameList", 991);
}

TEST_F(CtlFrameListTest, RemovingTheSelectedItemClearsBeforeItGoes) {
    HFrame list = List(0, CtlFrameListSelectProc);
    Add(list, {1, 2});
    CtlSendMsg88Param(list, 2);
    // Item 1 is still there, yet the selection does not move to it: no code 8 follows the release.
    CtlSendMsg72Param(list, 2);
    EXPECT_TRUE(stillThere_);
    EXPECT_EQ(0u, CtlFrameListGetItem(list, 2));
    u32 id = 0;
    EXPECT_EQ(0u, CtlFrameListGetSelection(list, &id));
    EXPECT_EQ((NoteList{{8, 2}, {7, 2}}), Notes());
    // Removing all clears too.
    CtlSendMsg88Param(list, 1);
    CtlSendMsg70(list);
    EXPECT_EQ((NoteList{{8, 2}, {7, 2}, {8, 1}, {7, 1}}), Notes());
    EXPECT_EQ(1u, CtlSendMsg77Get(list));
}

TEST_F(CtlFrameListTest, FirstItemIsSelectedAtOnceWithStyle) {
    HFrame list = List(0x10000, CtlFrameListSelectProc);
    Add(list, {5, 6});
    // Only the first item is selected; adding 6 changes nothing.
    EXPECT_EQ((NoteList{{8, 5}}), Notes());
}

TEST_F(CtlFrameListTest, ItemNotificationsSelectReleaseOrGoToTheParent) {
    HFrame list = List(0, CtlFrameListSelectProc);
    Add(list, {1, 2});
    // From an item, 7 asks to be selected, and 6 from the selected item releases it. Other codes,
    // such as 9, reach the parent wrapped in a notification of code 6.
    FrNotifyParent(CtlFrameListGetItem(list, 2), 7, nullptr, nullptr);
    FrNotifyParent(CtlFrameListGetItem(list, 1), 9, nullptr, nullptr);
    FrNotifyParent(CtlFrameListGetItem(list, 2), 6, nullptr, nullptr);
    // From an unselected item, 6 reaches the parent wrapped.
    FrNotifyParent(CtlFrameListGetItem(list, 1), 6, nullptr, nullptr);
    EXPECT_EQ((NoteList{{8, 2}, {6, 9}, {7, 2}, {6, 6}}), Notes());
}

}  // namespace

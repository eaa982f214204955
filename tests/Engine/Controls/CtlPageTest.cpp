// Tabbed pages: the tab width cap, the current page, single-page mode and the wrapped
// notifications of the pages.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// Checks tabbed pages through frame placement, visibility and the notes sent to a parent, with
// small skins supplying round metrics so that each expected coordinate can be worked out by hand.
// Pages builds a 300 by 200 control, puts the skin on before any page is added, and the tests then
// add pages and run a layout pass before reading positions. These two skins have the same body on
// purpose: only their addresses matter, since FrHasProc uses them to tell which one a page wears.
u32 PageSkinSingle(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }
u32 PageSkinTabbed(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }
// A skin that answers the metrics by mode.
u32 MetricsSkin(const FrMsgRecord* r, void* in, void* out) {
    // Message 78 asks for the metrics, and a non-null input means single-page mode. The numbers
    // are the left inset 5, the gap between tabs 2, the gap to the pages 3, the row height 20 and
    // no least tab width.
    if (r->message == 78) {
        *(CtlPageMetrics*)out = CtlPageMetrics{in ? PageSkinSingle : PageSkinTabbed, nullptr, 5, 2, 3, 20, 0};
        return 0;
    }
    return FrDefProc(r, in, out);
}

// Tabs at least 120 wide, rows 20 high, 3 between the rows and the pages.
u32 WideTabs(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == 78) {
        *(CtlPageMetrics*)out = CtlPageMetrics{nullptr, nullptr, 5, 2, 3, 20, 120};
        return 0;
    }
    return FrDefProc(r, in, out);
}

class CtlPageTest : public CtlFixture {
protected:
    HFrame Pages(u32 style, bool skin = false) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
        HFrame pages = FrCreate(parent_, style, 1, CtlPageProc, 0, nullptr);
        if (skin) FrPushProc(pages, MetricsSkin, 0);
        FrSetRectAnchored(pages, FrPoint{0, 0}, FrSize{300, 200});
        return pages;
    }
    // A tab is a child whose id is the bitwise complement of its page's id, so page 4 has tab
    // 0xFFFFFFFB. Page ids must therefore not be negative, or the two sets of ids would mix.
    static HFrame Tab(HFrame pages, i32 id) { return FrGetChild(pages, (u32)~id); }
    static i32 Current(HFrame pages) { return (i32)CtlSendMsg73Get(pages); }
    HFrame parent_ = 0;
};

TEST_F(CtlPageTest, WidestTabsShrinkUntilTheRowFits) {
    const float five[5] = {100, 80, 60, 40, 20};
    // A cap of 40 makes the row 4 * 40 + 20 = 180, which fits in 200, while a cap of 60 would
    // still need 240.
    EXPECT_FLOAT_EQ(40, CtlPageTabCap(five, 5, 0, 200));
    const float two[2] = {100, 100};
    EXPECT_FLOAT_EQ(75, CtlPageTabCap(two, 2, 0, 150));
    // A row that fits exactly gets a huge cap, which means no limit.
    EXPECT_GT(CtlPageTabCap(two, 2, 0, 200), 1e20f);
    // Gaps count towards the fit, but the equal share is of the whole width.
    EXPECT_GT(CtlPageTabCap(two, 2, 10, 220), 1e20f);
    // A gap is counted for each tab: 100 + 100 + 2 * 10 is 220, which fits in 220 but not in 210,
    // and the share is then 210 / 2.
    EXPECT_FLOAT_EQ(105, CtlPageTabCap(two, 2, 10, 210));
    EXPECT_FLOAT_EQ(0, CtlPageTabCap(five, 5, 0, 0));
}

TEST_F(CtlPageTest, FirstPageIsCurrentSilentlyAndATabPressNotifies) {
    HFrame pages = Pages(0);
    HFrame p0 = CtlPageAddPage(pages, u"One", 0, 0, frtest::ProcA, 0);
    // Id 4 is the second page, so the checks below fail if an index is used where an id is meant.
    HFrame p1 = CtlPageAddPage(pages, u"Two", 0, 4, frtest::ProcA, 0);
    EXPECT_EQ(0, Current(pages));
    EXPECT_TRUE(notes_.empty());
    EXPECT_TRUE(FrIsShown(p0));
    EXPECT_FALSE(FrIsShown(p1));
    EXPECT_EQ(1u, CtlSendMsg72Get(Tab(pages, 0)));
    CtlSendMsg70(Tab(pages, 4));
    EXPECT_EQ(4, Current(pages));
    ASSERT_EQ(1u, notes_.size());
    EXPECT_EQ(6u, notes_[0].code);
    EXPECT_EQ(4u, notes_[0].in);
    EXPECT_FALSE(FrIsShown(p0));
    EXPECT_TRUE(FrIsShown(p1));
    EXPECT_EQ(0u, CtlSendMsg72Get(Tab(pages, 0)));
    EXPECT_EQ(1u, CtlSendMsg72Get(Tab(pages, 4)));
    // Request 77 is silent; a disabled tab reads as such.
    CtlSendMsg77Param(pages, 0);
    EXPECT_EQ(0, Current(pages));
    EXPECT_EQ(1u, notes_.size());
    CtlSendMsg71Param(pages, 4);
    EXPECT_EQ(0u, CtlSendMsg76ParamGet(pages, 4));
    EXPECT_EQ(p1, (HFrame)CtlSendMsg74ParamGet(pages, 4));
    // Request 75 goes the other way, from a tab's child id back to the page id.
    EXPECT_EQ(4u, CtlSendMsg75ParamGet(pages, (uintptr_t)(u32)~4));
    EXPECT_ED_ASSERT(CtlPageAddPage(pages, u"Bad", 0, -1, frtest::ProcA, 0), "CtlPage", 431);
}

// The y axis points up: the tab row takes 180 to 200, and the pages end at 200 - 20 - 3 = 177.
TEST_F(CtlPageTest, TabsSitAboveThePageArea) {
    HFrame pages = Pages(0, true);
    HFrame p0 = CtlPageAddPage(pages, u"One", 0, 0, frtest::ProcA, 0);
    CtlPageAddPage(pages, u"Two", 0, 1, frtest::ProcA, 0);
    FrLayoutPass();
    FrRect t0 = Placed(Tab(pages, 0)), t1 = Placed(Tab(pages, 1));
    EXPECT_FLOAT_EQ(5, t0.x0);
    EXPECT_FLOAT_EQ(180, t0.y0);
    EXPECT_FLOAT_EQ(200, t0.y1);
    EXPECT_FLOAT_EQ(t0.x1 + 2, t1.x0);
    FrRect page = Placed(p0);
    EXPECT_FLOAT_EQ(300, page.x1);
    EXPECT_FLOAT_EQ(177, page.y1);
}

// Style 0x2000 gives a lone page the full height of 200. The second page must bring back the first
// tab, shrink the first page and also swap the skin it already wears, not just add the new one on
// top.
TEST_F(CtlPageTest, SinglePageHidesItsTabUntilASecondArrives) {
    HFrame pages = Pages(0x2000, true);
    HFrame p0 = CtlPageAddPage(pages, u"One", 0, 0, frtest::ProcA, 0);
    FrLayoutPass();
    EXPECT_FALSE(FrIsShown(Tab(pages, 0)));
    EXPECT_FLOAT_EQ(200, Placed(p0).y1);
    EXPECT_TRUE(FrHasProc(p0, PageSkinSingle));
    HFrame p1 = CtlPageAddPage(pages, u"Two", 0, 1, frtest::ProcA, 0);
    FrLayoutPass();
    EXPECT_TRUE(FrIsShown(Tab(pages, 0)));
    EXPECT_TRUE(FrIsShown(Tab(pages, 1)));
    EXPECT_FLOAT_EQ(177, Placed(p0).y1);
    EXPECT_FALSE(FrHasProc(p0, PageSkinSingle));
    EXPECT_TRUE(FrHasProc(p0, PageSkinTabbed));
    EXPECT_TRUE(FrHasProc(p1, PageSkinTabbed));
}

TEST_F(CtlPageTest, PageNotificationsReachTheParentWrapped) {
    HFrame pages = Pages(0);
    HFrame p0 = CtlPageAddPage(pages, u"One", 0, 3, frtest::ProcA, 0);
    // Mirrors the layout of what the control passes with code 7: the page's id, then the code and
    // the input the page itself sent. The hook copies it during the call, and the payload pointer
    // must come through unchanged.
    struct Wrapped {
        u32 pageId, code;
        void* in;
    } seen{};
    frtest::g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message == FR_MSG_NOTIFY && r->frame == parent_) {
            const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            if (n->code == 7) seen = *(const Wrapped*)n->in;
        }
        return -1;
    };
    int payload = 0;
    FrNotifyParent(p0, 9, &payload, nullptr);
    EXPECT_EQ(3u, seen.pageId);
    EXPECT_EQ(9u, seen.code);
    EXPECT_EQ(&payload, seen.in);
}

// Style 0x20000 lets tabs wrap. The second tab starts at 5 + 120 + 2 = 127 and a third would run
// from 249 to 369, past the width of 300, so it opens a row below at 160. The pages then end at
// 200 - 2 * 20 - 3 = 157.
TEST_F(CtlPageTest, WrappedTabsStartANewRowAndThePagesShrink) {
    parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
    HFrame pages = FrCreate(parent_, 0x20000, 1, CtlPageProc, 0, nullptr);
    FrPushProc(pages, WideTabs, 0);
    FrSetRectAnchored(pages, FrPoint{0, 0}, FrSize{300, 200});
    HFrame p0 = CtlPageAddPage(pages, u"One", 0, 0, frtest::ProcA, 0);
    CtlPageAddPage(pages, u"Two", 0, 1, frtest::ProcA, 0);
    CtlPageAddPage(pages, u"Six", 0, 2, frtest::ProcA, 0);
    FrLayoutPass();
    EXPECT_FLOAT_EQ(180, Placed(Tab(pages, 1)).y0);
    EXPECT_FLOAT_EQ(127, Placed(Tab(pages, 1)).x0);
    FrRect third = Placed(Tab(pages, 2));
    EXPECT_FLOAT_EQ(5, third.x0);
    EXPECT_FLOAT_EQ(160, third.y0);
    EXPECT_FLOAT_EQ(157, Placed(p0).y1);
    // Two rows of tabs on top of the tallest page.
    EXPECT_FLOAT_EQ(40, Measure(pages, 300, 0).h);
}

}  // namespace

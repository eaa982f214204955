// The options window: its pages, the remembered page, the customisation notice and the
// stored placement.
#include "Fr/FrInt.h"
#include "Pr/Pr.h"
#include "Support/TestAssert.h"
#include "Ui/Controls/UiCtlTestUtil.h"

using namespace uictltest;

namespace {

std::vector<u32> g_customise;

u32 PageC(const FrMsgRecord* r, void* in, void* out) { return frtest::Logged("C", r, in, out); }
u32 PageD(const FrMsgRecord* r, void* in, void* out) { return frtest::Logged("D", r, in, out); }
u32 PageE(const FrMsgRecord* r, void* in, void* out) { return frtest::Logged("E", r, in, out); }

u32 WatchProc(const FrMsgRecord* r, void* in, void* out) {
    // The notice must carry a pointer to a u32, which is read without a null check.
    if (r->message == UI_CTL_NOTICE_CUSTOMISE_PAGE) g_customise.push_back(*(const u32*)in);
    return FrDefProc(r, in, out);
}

class UiCtlOptionsTest : public UiCtlFixture {
protected:
    void SetUp() override {
        UiCtlFixture::SetUp();
        UiCtlOptionsResetPage();
        const FrProc pages[5] = {frtest::ProcA, frtest::ProcB, PageC, PageD, PageE};
        UiCtlOptionsSetPages(pages);
        g_customise.clear();
        watcher_ = FrCreate(0, 0, 0, WatchProc, 0, nullptr);
        // Opening a window already posts a notice, so the watcher has to be registered before the
        // first Open.
        FrRegisterNotice(watcher_, UI_CTL_NOTICE_CUSTOMISE_PAGE);
    }
    void TearDown() override {
        UiCtlOptionsSetPages(nullptr);
        UiCtlFixture::TearDown();
    }
    HFrame Open(u32 style) {
        HFrame w = FrCreate(0, style, 9, DlgOptionsProc, 0, u"Options");
        FrPushProc(w, UiCtlDlgProc, 0x59);
        return w;
    }
    static HFrame Pages(HFrame w) { return FrGetChild(w, 1); }
    static i32 Current(HFrame w) {
        // Starting at -1 keeps an unanswered message from passing for page 0.
        i32 page = -1;
        FrSendMsg(Pages(w), 73, nullptr, &page);
        return page;
    }
    static bool TabEnabled(HFrame w, u32 id) {
        u32 on = 0;
        // The page id travels as the pointer value itself, not as an address.
        FrSendMsg(Pages(w), 76, (void*)(uintptr_t)id, &on);
        return on != 0;
    }
    HFrame watcher_ = 0;
};

TEST_F(UiCtlOptionsTest, PagesTabsAndVersionLine) {
    HFrame w = Open(0);
    ASSERT_TRUE(FrGetChild(w, 0));
    ASSERT_TRUE(Pages(w));
    EXPECT_TRUE(FrHasProc(Pages(w), UiCtlPageProc));
    EXPECT_EQ(0, Current(w));
    for (u32 id = 0; id < 5; id++) EXPECT_TRUE(TabEnabled(w, id)) << id;
    // The first three pages are scrolling views whose list holds the page.
    HFrame page0 = 0;
    FrSendMsg(Pages(w), 74, (void*)(uintptr_t)0, &page0);
    ASSERT_TRUE(page0);
    EXPECT_TRUE(FrHasProc(page0, UiCtlViewProc));
    HFrame list = CtlViewGetContent(page0);
    ASSERT_TRUE(list);
    HFrame item = CtlFrameListGetItem(list, 0);
    ASSERT_TRUE(item);
    EXPECT_TRUE(FrHasProc(item, frtest::ProcA));
    HFrame page4 = 0;
    FrSendMsg(Pages(w), 74, (void*)(uintptr_t)4, &page4);
    EXPECT_TRUE(FrHasProc(page4, PageE));
}

TEST_F(UiCtlOptionsTest, RemembersThePickedPageAcrossOpenings) {
    HFrame w = Open(0);
    CtlPageSelect(Pages(w), 2, 1);
    // The memory changes as soon as the tab is picked, while the window is still open.
    EXPECT_EQ(2u, UiCtlOptionsRememberedPage());
    FrDestroy(w);
    g_customise.clear();
    w = Open(0);
    EXPECT_EQ(2, Current(w));
    EXPECT_EQ(std::vector<u32>{0}, g_customise);
    // The customisation page by its tab says 1, any other page 0.
    CtlPageSelect(Pages(w), 4, 1);
    CtlPageSelect(Pages(w), 1, 1);
    EXPECT_EQ((std::vector<u32>{0, 1, 0}), g_customise);
    FrDestroy(w);
}

TEST_F(UiCtlOptionsTest, CustomiseOpeningNeitherReadsNorChangesTheMemory) {
    HFrame w = Open(0);
    // Leaves 1 in the memory, so that page 4 below can only come from the style and a wrongly
    // stored 2 would show.
    CtlPageSelect(Pages(w), 1, 1);
    FrDestroy(w);
    g_customise.clear();
    w = Open(0x2000);
    EXPECT_EQ(4, Current(w));
    EXPECT_EQ(std::vector<u32>{1}, g_customise);
    CtlPageSelect(Pages(w), 2, 1);
    EXPECT_EQ(1u, UiCtlOptionsRememberedPage());
    FrDestroy(w);
}

TEST_F(UiCtlOptionsTest, OutsideTheGameDisabledPagesAreNotRestored) {
    HFrame w = Open(0);
    CtlPageSelect(Pages(w), 3, 1);
    FrDestroy(w);
    // Page 3 is remembered but disabled under this style, so the window falls back to page 0.
    w = Open(0x1000);
    EXPECT_FALSE(TabEnabled(w, 3));
    EXPECT_FALSE(TabEnabled(w, 4));
    EXPECT_TRUE(TabEnabled(w, 2));
    EXPECT_EQ(0, Current(w));
    HFrame page3 = 0;
    FrSendMsg(Pages(w), 74, (void*)(uintptr_t)3, &page3);
    // Having no frame for page 3 passes as well as having one without PageD.
    EXPECT_FALSE(page3 && FrHasProc(page3, PageD));
}

TEST_F(UiCtlOptionsTest, PlacementIsStoredInPreference69Or70AndRestored) {
    struct Case {
        u32 style, pref, other;
    } cases[] = {{0, 69, 70}, {0x1000, 70, 69}};
    for (const Case& c : cases) {
        // Both preferences are emptied, since a record left by the previous case would be restored
        // into this window.
        PrWindowRecord none{0, 0, 0, 0, 0};
        PrSetWindow(c.pref, &none);
        PrSetWindow(c.other, &none);
        HFrame parent = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        FrSetRectAnchored(parent, FrPoint{0, 0}, FrSize{800, 600});
        HFrame w = FrCreate(parent, c.style, 9, DlgOptionsProc, 0, nullptr);
        FrPushProc(w, UiCtlDlgProc, 0x59);
        FrPlacement before;
        FrGetPlacement(w, &before);
        EXPECT_NE(18u, before.flags);  // never stored: the window keeps its own placement
        FrSetRectAnchored(w, FrPoint{100, 50}, FrSize{300, 200});
        // The layout has to run before message 59, which stores the edges the window has at that
        // moment.
        FrUpdateLayout(parent);
        Send(w, 59);
        PrWindowRecord stored{};
        PrGetWindow(c.pref, &stored);
        FrPoint pos;
        FrSize size, psize;
        FrGetGeometry(w, &pos, &size, &psize, nullptr);
        EXPECT_EQ(12u, stored.flags & ~1u);
        EXPECT_EQ(pos.x, stored.x1);
        // The record measures y from the opposite side. A window at y 50, 200 high in a parent of
        // 600, gives y1 = 600 - 250 = 350 and y2 = 600 - 50 = 550.
        EXPECT_EQ(psize.h - (pos.y + size.h), stored.y1);
        EXPECT_EQ(pos.x + size.w, stored.x2);
        EXPECT_EQ(psize.h - pos.y, stored.y2);
        PrWindowRecord other{};
        PrGetWindow(c.other, &other);
        EXPECT_NE(12u, other.flags & ~1u) << c.style;
        FrDestroy(w);
        // Reopened, the window is anchored at the stored edges.
        HFrame again = FrCreate(parent, c.style, 9, DlgOptionsProc, 0, nullptr);
        // UiCtlDlgProc is not pushed this time, so the placement is restored without it.
        FrPlacement p;
        FrGetPlacement(again, &p);
        EXPECT_EQ(18u, p.flags);
        EXPECT_EQ(stored.x1, p.x1);
        // The vertical edges change places between the two structures: y2 of the record is y1 of
        // the placement.
        EXPECT_EQ(stored.y2, p.y1);
        EXPECT_EQ(stored.x2, p.x2);
        EXPECT_EQ(stored.y1, p.y2);
        FrDestroy(parent);
    }
}

}  // namespace

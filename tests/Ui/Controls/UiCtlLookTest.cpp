// The game's looks of the scroll bar, list, drop list, pages and edit box.
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"
#include "Ui/Controls/UiCtlTestUtil.h"

using namespace uictltest;

namespace {

// Sends paint, metrics and inset messages straight to frames that carry the game's procs, then
// compares what the fixture logged: picture files, list cells and rectangles in g_art, texts in
// g_draw. Part supplies its own 100 by 20 rectangle, so most tests need no layout or real drawing.
// The logs keep the order of the calls, which is why the expected lists follow the order of the
// Part calls.
class UiCtlLookTest : public UiCtlFixture {
protected:
    static void Part(HFrame f, u32 part) {
        // The model starts null, and whatever the look stores there belongs to this helper, which
        // closes it after the message.
        HGrModel model = nullptr;
        CtlDrawPartMsg m{part, 0, {0, 0, 100, 20}, 2, &model};
        Send(f, FR_MSG_PAINT, &m);
        HandleCloseSafe(model);
    }
};

TEST_F(UiCtlLookTest, ScrollBarArtByPartDirectionAndHotPart) {
    HFrame v = FrCreate(0, 0, 0, UiCtlScrollProc, 0, nullptr);
    HFrame h = FrCreate(0, 0x2000, 0, UiCtlScrollProc, 0, nullptr);
    // Parts 1 and 2 are the end buttons and are logged as list cells; parts 3 and 4, the track and
    // thumb, are logged as files. That is why Files(v)[0] belongs to part 3.
    for (u32 part = 1; part <= 4; part++) Part(v, part);
    Part(h, 3);
    Part(h, 4);
    EXPECT_EQ((std::vector<u32>{134725, 134727, 134726, 134728}), (std::vector<u32>{Files(v)[0], Files(v)[1], Files(h)[0], Files(h)[1]}));
    ASSERT_EQ(2u, g_art.cells.size());
    EXPECT_EQ(1u, g_art.cells[0].cell);  // first button at rest
    EXPECT_EQ(0u, g_art.cells[1].cell);  // second button at rest
    EXPECT_NE(g_art.cells[0].list, nullptr);
    float size[2] = {0, 0};
    Send(h, 70, nullptr, size);
    EXPECT_EQ(16.0f, size[0]);
    EXPECT_EQ(16.0f, size[1]);
}

TEST_F(UiCtlLookTest, PageMetricsSingleAndTabbed) {
    HFrame p = FrCreate(0, 0, 0, UiCtlPageProc, 0, nullptr);
    // The single metrics start with non-null and non-zero values, so the checks below prove that
    // the look clears them.
    CtlPageMetrics single{UiCtlPageTabProc, UiCtlPageTabProc, 1, 1, 1, 1, 1}, tabbed{};
    // The parameter chooses the layout: 1 asks for a single page without tabs, 0 for tabbed pages.
    Send(p, 78, (void*)(uintptr_t)1, &single);
    Send(p, 78, nullptr, &tabbed);
    EXPECT_EQ(nullptr, single.pageSkin);
    EXPECT_EQ(nullptr, single.tabSkin);
    EXPECT_EQ(0.0f, single.tabHeight);
    EXPECT_EQ(0.0f, single.leftMargin);
    EXPECT_EQ(UiCtlPageBodyProc, tabbed.pageSkin);
    EXPECT_EQ(UiCtlPageTabProc, tabbed.tabSkin);
    EXPECT_EQ(8.0f, tabbed.leftMargin);
    EXPECT_EQ(-2.0f, tabbed.rowGap);
    EXPECT_EQ(26.0f, tabbed.tabHeight);
    // The current tab's label sits 2 units higher than another's.
    HFrame tab = FrCreate(0, 0x8000, 0, CtlBtnProc, 0, nullptr);
    FrPushProc(tab, UiCtlPageTabProc, 0);
    float other[4], current[4];
    Send(tab, FR_MSG_INSETS, nullptr, other);
    CtlSendMsg70(tab);
    Send(tab, FR_MSG_INSETS, nullptr, current);
    // One inset grows by 2 and the opposite one shrinks by 2, so the label moves without losing
    // height.
    EXPECT_EQ(other[1] + 2, current[1]);
    EXPECT_EQ(other[3] - 2, current[3]);
    const float r[4] = {0, 0, 80, 26};
    DrawFrame(tab, 0x1, r);
    EXPECT_EQ(std::vector<u32>{134721}, Files(tab));
}

TEST_F(UiCtlLookTest, DropListBoxByOpenEnabledAndHover) {
    HFrame d = FrCreate(0, 0, 0, UiCtlDropListProc, 0, nullptr);
    Part(d, 0);
    FrEnable(d, 0);
    Part(d, 0);
    FrEnable(d, 1);
    FrSetStateFlags(FrResolve(d), FR_STATE_MOUSE_OVER, 0, 0);
    Part(d, 0);
    // Three paints give four files: the enabled box, the disabled box, then the enabled box again
    // with the hover glow over it.
    EXPECT_EQ((std::vector<u32>{134713, 300838, 134713, 134700}), Files(d));
    // The glow is inset by 3 at each side: 0 + 3 and 100 - 3.
    EXPECT_EQ(3.0f, g_art.art[3].rect[0]);
    EXPECT_EQ(97.0f, g_art.art[3].rect[2]);
    CtlDropListMetrics m{};
    Send(d, 75, nullptr, &m);
    EXPECT_EQ(UiCtlDropListPopupProc, m.proc);
    EXPECT_EQ(-4.0f, m.widthAdjust);
    EXPECT_EQ(-5.0f, m.above);
}

TEST_F(UiCtlLookTest, ListMetricsAndFieldColours) {
    HFrame l = FrCreate(0, 0, 0, UiCtlListProc, 0, nullptr);
    CtlListMetrics m{};
    Send(l, 78, nullptr, &m);
    EXPECT_EQ(UiCtlScrollProc, m.scrollSkin);
    EXPECT_EQ(4.0f, m.left);
    EXPECT_EQ(2.0f, m.rowGap);
    FrTextRecord rec{u"x", 1, {0, 0, 10, 10}, 0, 0, 0, nullptr, nullptr};
    // The same record goes through all three messages, so the message number decides the colour.
    for (u32 msg : {89u, 90u, 91u}) Send(l, msg, &rec);
    ASSERT_EQ(3u, g_draw.texts.size());
    EXPECT_EQ(0xFFF0F0F0u, g_draw.texts[0].colour);
    EXPECT_EQ(0xFFA0A0A0u, g_draw.texts[1].colour);
    EXPECT_EQ(0xFFFFEAB8u, g_draw.texts[2].colour);
    EXPECT_EQ(0x10u, g_draw.texts[2].renderFlags);
    Part(l, 1);
    ASSERT_EQ(std::vector<u32>{122681}, Files(l));
    EXPECT_EQ(-5.0f, g_art.art[0].rect[0]);  // grown by 3, then the border's own 2
    EXPECT_EQ(107.0f, g_art.art[0].rect[2]);
}

TEST_F(UiCtlLookTest, IndicatorCellsNeverLeaveTheList) {
    // A high half of the word takes priority over the low bits and counts on from a start that
    // depends on the kind. For kind 3 it starts at 16: 0x80000 gives 16 + 8 - 1 = 23, the last
    // cell, and 0x90000 would give 24, so the answer is -1. For kind 2 it starts at 5: 0x130000
    // gives 5 + 19 - 1 = 23, and 0x140000 gives -1.
    struct Case {
        u32 word, kind;
        i32 cell;
    } cases[] = {
        {0, 3, 0},          {1, 3, 3},          {0x5, 1, 1},         {0x10000, 2, 5},   {0x10000, 3, 16},
        {0x80000, 3, 23},   {0x90000, 3, -1},   {0x130000, 2, 23},   {0x140000, 2, -1}, {0x10000, 1, -1},
        {0x10000, 4, -1},   {0xFFFF0000, 3, -1}, {0xFFFF0000, 2, -1}, {0x7, 24, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.cell, UiCtlEditIndicatorCell(c.word, c.kind)) << std::hex << c.word << " " << c.kind;
}

TEST_F(UiCtlLookTest, EditBoxBackgroundFollowsFocusAndReadOnly) {
    HFrame e = FrCreate(0, 0x1000, 0, UiCtlEditProc, 0, nullptr);
    // UiCtlEditProc puts this second proc on the same frame, not on a child.
    ASSERT_TRUE(FrHasProc(e, UiCtlEditBoxProc));
    Part(e, 0);
    FrSetFocus(e);
    Part(e, 0);
    // The first paint came before the focus was set and the second after it.
    EXPECT_EQ((std::vector<u32>{134717, 134716}), Files(e));
    float in[4];
    Send(e, FR_MSG_INSETS, nullptr, in);
    EXPECT_EQ(6.0f, in[0]);
    EXPECT_EQ(3.0f, in[3]);
    // The procs start out null, so the values checked below come from the reply to message 81.
    CtlEditImeProcs procs{};
    Send(e, 81, nullptr, &procs);
    EXPECT_EQ(UiCtlImeCandProc, procs.candidate);
    EXPECT_EQ(UiCtlImeReadingProc, procs.reading);
}

}  // namespace

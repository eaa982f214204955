// The game's buttons: face art, mark cells, insets, label colours, widths, the flat button,
// the expand toggle and the web-page link.
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtlTestUtil.h"

using namespace uictltest;

namespace {

// The link hook in SetUp is a lambda without captures, so the page ids it receives have to land in
// a variable outside the fixture. SetUp empties it, which keeps one test's pages out of the next.
std::vector<u32> g_opened;

class UiCtlBtnTest : public UiCtlFixture {
protected:
    void SetUp() override {
        UiCtlFixture::SetUp();
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        g_opened.clear();
        const UiCtlLinkCalls calls = {[](u32 id) { g_opened.push_back(id); }, nullptr, nullptr, nullptr};
        UiCtlSetLinkCalls(&calls);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the link hooks go before the base fixture is torn down.
        UiCtlSetLinkCalls(nullptr);
        UiCtlFixture::TearDown();
    }
    HFrame Button(u32 style, FrProc proc = UiCtlBtnProc) { return FrCreate(parent_, style, 0, proc, 0, nullptr); }
    // The two masks are the bits to set and the bits to clear, so one of them is always 0. The
    // state bit is changed directly, without any mouse message, and a press sent later still finds
    // the button hovered.
    static void Hover(HFrame f, bool on) {
        FrSetStateFlags(FrResolve(f), on ? (u32)FR_STATE_MOUSE_OVER : 0u, on ? 0u : (u32)FR_STATE_MOUSE_OVER, 0);
    }
    // Paints a single part, 0 for the face or 1 for the mark. The message carries layer 3: the
    // face lands on 3 and the flat button's mark on 4. The model is closed at once because the
    // tests read the art log instead.
    static void Part(HFrame f, u32 part, const float rect[4] = kRect) {
        HGrModel model = nullptr;
        CtlDrawPartMsg m{part, 0, {rect[0], rect[1], rect[2], rect[3]}, 3, &model};
        Send(f, FR_MSG_PAINT, &m);
        HandleCloseSafe(model);
    }
    static FrRect Insets(HFrame f) {
        // Starts at -1 so that a procedure that writes no insets can be told from one that writes
        // zeros. The button without a face leaves the -1s, while the expand toggle answers 0.
        float in[4] = {-1, -1, -1, -1};
        Send(f, FR_MSG_INSETS, nullptr, in);
        return FrRect{in[0], in[1], in[2], in[3]};
    }
    static constexpr float kRect[4] = {0, 0, 80, 24};
    HFrame parent_ = 0;
};

TEST_F(UiCtlBtnTest, FaceArtByVariantDefaultKeyAndState) {
    // Disabled wins over checked: 0x24000 disabled and checked still gives 134703. Entry flag 1
    // moves to a second set of files, where 0x24000 checked gives 134708. With flag 0, style
    // 0x420000 has a checked face of its own.
    struct Case {
        u32 style, flags;
        bool enabled, checked;
        u32 file;
    } cases[] = {
        {0x20000, 0, true, false, 134705},   {0x20000, 0, true, true, 134704},   {0x20000, 0, false, false, 134703},
        {0x24000, 0, true, false, 134702},   {0x420000, 0, true, true, 195338}, {0x24000, 0, false, true, 134703},
        {0x20000, 1, true, false, 134709},   {0x24000, 1, true, true, 134708},  {0x20000, 1, false, false, 134707},
    };
    for (const Case& c : cases) {
        HFrame b = Button(c.style | 0x8000);
        FrSetProcFlags(b, UiCtlBtnProc, c.flags, 0);
        if (c.checked) CtlSendMsg70(b);
        FrEnable(b, c.enabled);
        // The layer check below reads art[0] of the whole log, so the log must hold nothing from
        // the case before.
        g_art = ArtLog{};
        Part(b, 0);
        ASSERT_EQ(std::vector<u32>{c.file}, Files(b)) << std::hex << c.style << " " << c.flags;
        EXPECT_EQ(3u, g_art.art[0].layer);
    }
    // Without style 0x20000 there is no face and no glow, even under the pointer.
    HFrame bare = Button(0x8000);
    Hover(bare, true);
    g_art = ArtLog{};
    Part(bare, 0);
    EXPECT_TRUE(g_art.art.empty());
}

TEST_F(UiCtlBtnTest, HoverGlowFollowsOnlyThePointer) {
    HFrame b = Button(0x20000);
    // Disabled and hovered at once: the face is the disabled 134703, and the glow 134700 still
    // follows as a second piece.
    FrEnable(b, 0);
    Hover(b, true);
    Part(b, 0);
    ASSERT_EQ((std::vector<u32>{134703, 134700}), Files(b));
    EXPECT_TRUE(g_art.art[1].texture);
    EXPECT_EQ(14u, g_art.art[1].op);
    EXPECT_EQ(0x100000u, g_art.art[1].flags);
    // The label of a disabled button stays grey under the pointer.
    FrTextRecord rec{u"OK", 2, {0, 0, 80, 24}, 5, 2, 0, nullptr, nullptr};
    // Message 79 draws the label. The record goes in with 5 and 2, and the text comes out on layer
    // 6 with render flags 0x42.
    Send(b, 79, &rec);
    ASSERT_EQ(1u, g_draw.texts.size());
    EXPECT_EQ(0xFFA0A0A0u, g_draw.texts[0].colour);
    EXPECT_EQ(0x42u, g_draw.texts[0].renderFlags);
    EXPECT_EQ(6u, g_draw.texts[0].layer);
    FrEnable(b, 1);
    // The same record again: the colour is picked when the message arrives, from the enabled state
    // of that moment.
    Send(b, 79, &rec);
    EXPECT_EQ(0xFFFFFFFFu, g_draw.texts[1].colour);
    rec.control = 1;  // the flash's hidden phase: grey, not gone
    Send(b, 79, &rec);
    ASSERT_EQ(3u, g_draw.texts.size());
    EXPECT_EQ(0xFFA0A0A0u, g_draw.texts[2].colour);
}

TEST_F(UiCtlBtnTest, MarkCellsByEnabledHeldAndChecked) {
    HFrame c = Button(0x8000);
    // Enabled cells add up: 1 for held plus 2 for checked, so held and checked gives 3. Disabled
    // buttons leave that sum and use 4 when checked, 5 when not.
    struct Case {
        bool enabled, held, checked;
        u32 cell;
    } cases[] = {
        {true, false, false, 0}, {true, true, false, 1}, {true, false, true, 2},
        {true, true, true, 3},   {false, false, true, 4}, {false, true, false, 5},
    };
    for (const Case& k : cases) EXPECT_EQ(k.cell, UiCtlBtnMarkCell(k.enabled, k.held, k.checked));
    CtlSendMsg70(c);
    FrEnable(c, 0);
    Part(c, 1);
    ASSERT_EQ(1u, g_art.cells.size());
    EXPECT_EQ(4u, g_art.cells[0].cell);
    FrEnable(c, 1);
    // The check mark set before disabling is still there, so enabling and pressing gives 1 + 2 =
    // cell 3.
    Mouse(c, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    Part(c, 1);
    EXPECT_EQ(3u, g_art.cells[1].cell);
    // The mark is 18 by 18 with a gap of 4.
    float mark[3] = {0, 0, 0};
    // Message 80 fills three floats: width, height, then the gap.
    Send(c, 80, nullptr, mark);
    EXPECT_EQ(18.0f, mark[0]);
    EXPECT_EQ(18.0f, mark[1]);
    EXPECT_EQ(4.0f, mark[2]);
}

TEST_F(UiCtlBtnTest, InsetsPushThePressedLabelIn) {
    HFrame plain = Button(0x20000 | 0x8000), variant = Button(0x20000 | 0x8000), bare = Button(0x8000);
    FrSetProcFlags(variant, UiCtlBtnProc, 1, 0);
    FrRect p = Insets(plain), v = Insets(variant), n = Insets(bare);
    EXPECT_EQ((std::vector<float>{10, 11, 10, 9}), (std::vector<float>{p.x0, p.y0, p.x1, p.y1}));
    EXPECT_EQ((std::vector<float>{6, 5, 8, 6}), (std::vector<float>{v.x0, v.y0, v.x1, v.y1}));
    EXPECT_EQ((std::vector<float>{-1, -1, -1, -1}), (std::vector<float>{n.x0, n.y0, n.x1, n.y1}));
    // Message 70 checks the buttons, which shifts the label without resizing it. The plain insets
    // go from 10, 11, 10, 9 to 11, 10, 9, 10, so both directions still add up to 20. The variant
    // moves vertically alone: 5 + 6 becomes 4 + 7.
    CtlSendMsg70(plain);
    CtlSendMsg70(variant);
    p = Insets(plain), v = Insets(variant);
    EXPECT_EQ((std::vector<float>{11, 10, 9, 10}), (std::vector<float>{p.x0, p.y0, p.x1, p.y1}));
    EXPECT_EQ((std::vector<float>{6, 4, 8, 7}), (std::vector<float>{v.x0, v.y0, v.x1, v.y1}));
}

TEST_F(UiCtlBtnTest, MinimumWidthsByEntryFlags) {
    // Flag 0x2 asks for 100 and 0x4 for 120; with both set, 0x2 wins. A width of 0 in the table
    // stands for no minimum, where the empty button has to measure below 100.
    struct Case {
        u32 flags;
        float width;
    } cases[] = {{0x2, 100}, {0x4, 120}, {0x6, 100}, {0x0, 0}};
    for (const Case& c : cases) {
        HFrame b = Button(0);
        FrSetProcFlags(b, UiCtlBtnProc, c.flags, 0);
        FrSize s = Measure(b, 1000, 1000);
        if (c.width) EXPECT_EQ(c.width, s.w) << c.flags;
        else EXPECT_LT(s.w, 100.0f);
    }
}

TEST_F(UiCtlBtnTest, FlatButtonShowsArtOnlyWhenHeldOrHovered) {
    HFrame f = Button(0x8000, UiCtlFlatBtnProc);
    Part(f, 0);
    EXPECT_TRUE(Files(f).empty());
    Hover(f, true);
    Part(f, 0);
    EXPECT_EQ(std::vector<u32>{134696}, Files(f));
    // The pointer is still over the button, but held art replaces hover art instead of joining it:
    // one file, 134698.
    Mouse(f, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    g_art = ArtLog{};
    Part(f, 0);
    EXPECT_EQ(std::vector<u32>{134698}, Files(f));
    // While held, the insets of 10 shift by 2 in both directions, to 12 and 8, so the label moves
    // and keeps its room.
    FrRect held = Insets(f);
    EXPECT_EQ((std::vector<float>{12, 8, 8, 12}), (std::vector<float>{held.x0, held.y0, held.x1, held.y1}));
    Mouse(f, FR_MSG_MOUSE_UP, 0, 1, 1, 1, 0);
    FrRect checked = Insets(f);  // checked now, but no longer held
    EXPECT_TRUE(CtlSendMsg72Get(f));
    EXPECT_EQ(10.0f, checked.x0);
    g_art = ArtLog{};
    // The flat button's check mark is a piece of art, not a cell of the mark sheet, so it shows up
    // in the art log.
    Part(f, 1);
    ASSERT_EQ(std::vector<u32>{157942}, Files(f));
    EXPECT_EQ(4u, g_art.art[0].layer);
    float mark[3] = {0, 0, 0};
    Send(f, 80, nullptr, mark);
    EXPECT_EQ(32.0f, mark[0]);
    EXPECT_EQ(8.0f, mark[2]);
}

TEST_F(UiCtlBtnTest, ExpandToggleCellsAndNoMark) {
    HFrame e = Button(0, UiCtlBtnExpandProc);
    // Created with style 0, so these style bits come from the procedure itself.
    EXPECT_TRUE(FrTestStyle(e, 0x18000));
    Part(e, 0);
    Hover(e, true);
    Part(e, 0);
    Mouse(e, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);  // activates on press: now open
    Part(e, 0);
    Hover(e, false);
    Part(e, 0);
    Part(e, 1);
    std::vector<u32> cells;
    for (const Cell& c : g_art.cells) cells.push_back(c.cell);
    // The cell is 1 for hovered plus 2 for open: idle 0, hovered 1, hovered and open 3, open alone
    // 2. Painting part 1 adds no fifth cell, since the toggle has no mark.
    EXPECT_EQ((std::vector<u32>{0, 1, 3, 2}), cells);
    FrRect in = Insets(e);
    EXPECT_EQ(0.0f, in.x0);
    EXPECT_EQ(0.0f, in.y1);
}

TEST_F(UiCtlBtnTest, LinkOpensItsPageAndNotifiesTheParent) {
    WatchNotes();
    // The link is created with 13 and opens page 17; given 24 by message 81 it opens 50. The
    // number is therefore translated, not passed through, and a new one counts from the next
    // click.
    HFrame link = FrCreate(parent_, 0, 5, UiCtlUrlProc, 13, nullptr);
    Mouse(link, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    Mouse(link, FR_MSG_MOUSE_UP, 0, 1, 1, 1, 0);
    EXPECT_EQ(std::vector<u32>{17}, g_opened);
    // A press and release together make one click: one page opened and one note with code 6 to the
    // parent.
    ASSERT_EQ(1u, notes_.size());
    EXPECT_EQ(6u, notes_[0].code);
    CtlSendMsg81Param(link, 24);
    Mouse(link, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    Mouse(link, FR_MSG_MOUSE_UP, 0, 1, 1, 1, 0);
    EXPECT_EQ((std::vector<u32>{17, 50}), g_opened);
}

}  // namespace

// The customise page: reset to defaults and undo over the windows' records, the show/hide
// boxes, and the notices it posts to the windows' owner.
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Ui/UiOptInt.h"
#include "Ui/UiOptions.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

const u32 kChildIds[3] = {1, 2, 3};
const u32 kFlags[3] = {0, 0, 1};  // the third window is not listed
const u32 kPrefs[3] = {5, 6, 7};
struct Place {
    FrPoint pos;
    FrSize size;
};
const Place kWindows[3] = {{{500, 100}, {200, 100}}, {{500, 300}, {150, 80}}, {{760, 100}, {80, 60}}};
HFrame g_host;

void PostNotice(u32 code, const void* in, void* out) { FrPostNotice(code, (void*)in, out); }
const PrServices kServices = {PostNotice, nullptr, nullptr, nullptr, nullptr};

u32 HostProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == DLG_CUSTOMIZE_NOTICE_LIST && out) {
        DlgCustomizeList* l = (DlgCustomizeList*)out;
        *l = DlgCustomizeList{g_host, 3, kChildIds, kFlags, kPrefs, 40};
    }
    return FrDefProc(r, in, out);
}

class UiOptCustomizeTest : public UiFixture {
protected:
    HFrame page_ = 0;
    PrWindowRecord moved_{};
    void SetUp() override {
        UiFixture::SetUp();
        g_watched = {DLG_CUSTOMIZE_NOTICE_END};
        // The art of the check boxes (marks) and headers.
        ASSERT_EQ(1u, StartUi(true, [] {
            PutBmp(134699, 128, 32, 0xE0E0E0);
            PutBmp(164469, 512, 32, 0x40A060);
        }));
        In([&] {
            PrSetServices(&kServices);  // the preferences tell the windows of changes
            g_host = FrCreate(Root(), 0, 80, HostProc, 0, nullptr);
            FrRegisterNotice(g_host, DLG_CUSTOMIZE_NOTICE_LIST);
            FrSetRectAnchored(g_host, FrPoint{0, 0}, FrSize{1024, 768});
            for (u32 i = 0; i < 3; i++) {
                HFrame w = FrCreate(g_host, 0, kChildIds[i], FrDefProc, 0, nullptr);
                FrSetRectAnchored(w, kWindows[i].pos, kWindows[i].size);
            }
            // Window 6 was moved before the page opened.
            PrGetWindow(6, &moved_);
            moved_.x1 += 40, moved_.x2 += 40;
            PrSetWindow(6, &moved_);
            page_ = FrCreate(Root(), 0, 90, DlgCustomizeProc, 0, nullptr);
            FrSetRectAnchored(page_, FrPoint{50, 50}, FrSize{400, 400});
        });
        Frames(2);
    }
    void TearDown() override {
        if (ctx_)
            In([&] {
                if (page_ && FrIsValid(page_)) FrDestroy(page_);
                if (FrIsValid(g_host)) FrDestroy(g_host);
            });
        UiFixture::TearDown();
    }
    bool Enabled(u32 id) {
        u32 v = 0;
        In([&] { v = FrIsEnabled(FrGetChild(page_, id)); });
        return v != 0;
    }
    void Click(u32 id) {
        In([&] { FrSendMsg(FrGetChild(page_, id), 70, nullptr, nullptr); });
    }
};

TEST_F(UiOptCustomizeTest, ResetThenUndoRestoresEveryWindow) {
    EXPECT_TRUE(Enabled(0));
    EXPECT_FALSE(Enabled(1));
    Click(0);
    In([&] {
        for (u32 pref : kPrefs) EXPECT_TRUE(PrIsWindowDefault(pref)) << pref;
    });
    EXPECT_FALSE(Enabled(0));
    EXPECT_TRUE(Enabled(1));
    Click(1);
    In([&] {
        PrWindowRecord now;
        PrGetWindow(6, &now);
        EXPECT_TRUE(PrWindowEquals(&now, &moved_));
    });
    EXPECT_TRUE(Enabled(0));
    EXPECT_FALSE(Enabled(1));
}

TEST_F(UiOptCustomizeTest, ShowHideBoxesFollowTheWindowRecords) {
    HFrame list = 0;
    In([&] { list = CtlViewGetContent(FrGetChild(page_, 5)); });
    In([&] {
        EXPECT_NE(0u, CtlFrameListGetItem(list, 5));
        EXPECT_NE(0u, CtlFrameListGetItem(list, 6));
        EXPECT_EQ(0u, CtlFrameListGetItem(list, 7));  // flagged: no box
        HFrame box = CtlFrameListGetItem(list, 5);
        u32 was = PrGetWindowFlag(5);
        FrSendMsg(box, 70, nullptr, nullptr);
        EXPECT_EQ(!was, PrGetWindowFlag(5));
        // A change made elsewhere shows in the box.
        PrSetWindowFlag(5, was);
        EXPECT_EQ(was, UiOptCheckGet(box));
    });
    In([&] { FrDestroy(page_); });
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ((u32)DLG_CUSTOMIZE_NOTICE_END, g_seen.back().code);
}

// The show/hide boxes after a reset show the defaults, and after the undo what the page found.
TEST_F(UiOptCustomizeTest, BoxesShowTheRecordsAfterResetAndUndo) {
    u32 found = 0, defaulted = 0;
    In([&] {
        found = PrGetWindowFlag(5);
        HFrame box = CtlFrameListGetItem(CtlViewGetContent(FrGetChild(page_, 5)), 5);
        FrSendMsg(box, 70, nullptr, nullptr);  // the player flips it
        EXPECT_EQ(!found, PrGetWindowFlag(5));
    });
    Click(0);
    In([&] {
        HFrame box = CtlFrameListGetItem(CtlViewGetContent(FrGetChild(page_, 5)), 5);
        PrWindowRecord d;
        PrGetWindow(5, &d);
        defaulted = d.flags & 1;
        EXPECT_EQ(defaulted, UiOptCheckGet(box));
    });
    Click(1);
    In([&] {
        HFrame box = CtlFrameListGetItem(CtlViewGetContent(FrGetChild(page_, 5)), 5);
        EXPECT_EQ(found, PrGetWindowFlag(5));
        EXPECT_EQ(found, UiOptCheckGet(box));
    });
}

TEST_F(UiOptCustomizeTest, ThePageIsDrawn) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    In([&] { FrShow(page_, 0); });
    Frames(3);
    std::vector<u32> before = g_pixels;
    In([&] { FrShow(page_, 1); });
    Frames(3);
    ASSERT_EQ(before.size(), g_pixels.size());
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); i++) changed += (before[i] & 0xFFFFFF) != (g_pixels[i] & 0xFFFFFF);
    EXPECT_GT(changed, 200u);
}

// Whether a pixel near (x, y) (frame units from the lower left, one pixel each) is near colour.
bool NearAround(u32 x, u32 y, u32 colour) {
    for (u32 dx = 0; dx < 5; dx++)
        for (u32 dy = 0; dy < 5; dy++)
            if (Near(Pixel(x + dx - 2, 768 - (y + dy - 2)), colour, 24)) return true;
    return false;
}

TEST_F(UiOptCustomizeTest, EveryWindowGetsAPlacementHandleWhileThePageShows) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const u32 grey = 0xC8C8C8, cyan = 0x00FFFF;
    // Hidden until the options window says the customise page shows.
    Frames(2);
    EXPECT_FALSE(NearAround(500, 150, grey));
    u32 on = 1;
    In([&] {
        FrPostNotice(UI_NOTICE_OPTIONS_CUSTOMISE, &on, nullptr);
        for (u32 i = 0; i < 3; i++) {
            HFrame h = FrGetChild(g_host, 40 + i);
            ASSERT_NE(0u, h) << i;
            EXPECT_TRUE(FrIsShown(h));
        }
    });
    Frames(3);
    // Each window outlined on its edges, the one left out of the show/hide list included, and
    // not filled.
    for (const Place& w : kWindows) {
        u32 x0 = (u32)w.pos.x, y0 = (u32)w.pos.y, x1 = x0 + (u32)w.size.w, y1 = y0 + (u32)w.size.h;
        u32 midX = (x0 + x1) / 2, midY = (y0 + y1) / 2;
        EXPECT_TRUE(NearAround(x0, midY, grey)) << x0;
        EXPECT_TRUE(NearAround(x1, midY, grey)) << x0;
        EXPECT_TRUE(NearAround(midX, y0, grey)) << x0;
        EXPECT_TRUE(NearAround(midX, y1, grey)) << x0;
        EXPECT_FALSE(NearAround(midX, midY, grey)) << x0;
    }
    // The handle with the keyboard is drawn in cyan with its eight resize squares.
    In([&] { FrSetFocus(FrGetChild(g_host, 40)); });
    Frames(3);
    EXPECT_TRUE(NearAround(500, 150, cyan));
    EXPECT_TRUE(NearAround(504, 146, cyan));  // the left edge's square reaches 4 inside
    EXPECT_TRUE(NearAround(500, 300 + 40, grey));
    // The page's end takes the handles with it.
    In([&] { FrDestroy(page_); });
    Frames(1);
    In([&] {
        for (u32 i = 0; i < 3; i++) EXPECT_EQ(0u, FrGetChild(g_host, 40 + i)) << i;
    });
}

}  // namespace

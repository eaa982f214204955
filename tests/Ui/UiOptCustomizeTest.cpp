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
        ASSERT_EQ(1u, StartUi());
        In([&] {
            PrSetServices(&kServices);  // the preferences tell the windows of changes
            g_host = FrCreate(Root(), 0, 80, HostProc, 0, nullptr);
            FrRegisterNotice(g_host, DLG_CUSTOMIZE_NOTICE_LIST);
            for (u32 id : kChildIds) FrCreate(g_host, 0, id, FrDefProc, 0, nullptr);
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
    In([&] { list = FrGetChild(page_, 5); });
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

}  // namespace

// The game view's children of the book and credits families: the chapter credits window opens on
// notice 0x1000016A on the last chapter that has rows (0x1000006A, a faction maximum, opens
// nothing), the rolling credits on 0x10000096 with their chapter, and the "Book" host on the
// server's open; a family that registered nothing makes nothing.
#include "Const/Const.h"
#include "Gm/Bk/Bk.h"
#include "Gm/Feat/Feat.h"
#include "Gm/GmShell.h"
#include "Gm/GmTestShell.h"
#include "Gm/Notice/NoticeFixture.h"
#include "Support/TestLog.h"

using namespace noticetest;

namespace {

class NoticeBooks : public NoticeView {
protected:
    void SetUp() override {
        NoticeView::SetUp();
        // No shell but the interface's meter, which draws the bars of the view's target status.
        gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) { c.meterBar = UiShellCalls()->meterBar; });
        FeatInstall(true);
        BkInstall(true);
        // Credits rows of chapters 2 and 3 (chapter 5 has none).
        const ConstWorldMapRec rows[3] = {{2, {TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE}},
                                          {3, {TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE}},
                                          {3, {TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE, TEXT_ID_NONE}}};
        for (u32 i = 0; i < 3; i++) ConstWorldMapTestSet(i, &rows[i]);
    }
    void TearDown() override {
        for (u32 i = 0; i < 3; i++) ConstWorldMapTestSet(i, nullptr);
        FeatInstall(false);
        BkInstall(false);
        NoticeView::TearDown();
    }
    // The categories a credits list shows.
    u32 Categories(HFrame credits, bool window) {
        return OnGame([&] {
            HFrame list = window ? CtlViewGetContent(FrGetChild(credits, 0)) : FrGetChild(credits, 0);
            u32 n = 0;
            for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                n++;
            return n;
        });
    }
};

TEST_F(NoticeBooks, TheChapterWindowOpensOnItsNoticeOnTheLastChapterWithRows) {
    Open(0);
    Post(0x1000006A, nullptr);
    EXPECT_EQ(0u, Child(3)) << "the fourth faction maximum opens nothing";
    Post(0x1000016A, nullptr);
    const HFrame window = Child(3);
    ASSERT_NE(0u, window);
    EXPECT_EQ(2u, Categories(window, true)) << "chapter 3, not the empty chapter 5";
    // A second notice leaves the open window as it is.
    Post(0x1000016A, nullptr);
    EXPECT_EQ(window, Child(3));
    EXPECT_EQ(1u, Count(3));
}

TEST_F(NoticeBooks, RollingCreditsShowTheNoticesChapterAndTheBookHostIsMade) {
    Open(0);
    const u32 chapter = 2;
    Post(0x10000096, &chapter);
    const HFrame rolling = Child(2);
    ASSERT_NE(0u, rolling);
    EXPECT_EQ(1u, Categories(rolling, false));
    const u32 other = 3;
    Post(0x10000096, &other);
    EXPECT_EQ(1u, Categories(rolling, false)) << "a second notice while they run is ignored";
    // The server's open makes the "Book" host and hands it the record; an item it does not
    // know opens nothing, and the host goes again.
    TestLogCapture log;
    const u32 open[2] = {12345, 0};
    Post(0x100000F1, open);
    EXPECT_TRUE(log.Contains("BkMain: book item 12345 refused"));
    In([] { FrLayoutPass(); });
    EXPECT_EQ(0u, Child(10));
}

}  // namespace

// The level bar shows the experience past the level's start out of the level's span; the
// mission panel keeps one item per progress entry, its bars advancing by the entry's rate or,
// on map 467, gliding to the entry's value on a spring; a narrow panel stands its bars side by
// side.
#include <math.h>

#include "ChCli/ChCliMsg.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "MsCli/MsCliInt.h"
#include "Ui/Ui.h"

using namespace gmtest;

namespace {

// Feeds experience, mission entries and ticks to the two progress windows and reads the numbers
// their bars then hold, without drawing. Make builds the window under test and keeps it in panel_,
// which the tests search for bars and TearDown destroys, so a test makes one window only. Time
// moves only by the ticks a test sends, which makes the expected bar values exact or nearly so.
enum : u32 { ADDED = 0x100000AB, SPRING_MAP = 467 };

class GmProgress : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        Start(1);
        In([] { gmtest::RegisterDisplayWindows(); });
    }
    void TearDown() override {
        if (ctx_ && panel_) In([this] { FrDestroy(panel_); });
        GmAgents::TearDown();
    }
    HFrame Make(FrProc proc, float w, float h) {
        In([&] {
            panel_ = FrCreate(0, 0, 79, proc, 0, nullptr);
            FrSetRectAnchored(panel_, FrPoint{100, 100}, FrSize{w, h});
            FrLayoutPass();
        });
        return panel_;
    }
    // A control's {value, maximum}.
    std::pair<u32, u32> Bar(HFrame bar) {
        // Both start at 99, which no test expects, so a control that leaves a request unanswered
        // is not mistaken for an empty bar.
        std::pair<u32, u32> vm{99, 99};
        In([&] {
            FrSendMsg(bar, 70, nullptr, &vm.first);
            FrSendMsg(bar, 71, nullptr, &vm.second);
        });
        return vm;
    }
    void Experience(u32 xp) {
        In([&] {
            u32 stats[CHCLI_STATS] = {xp};
            ChCliMsgOnStats(stats);
            FrPostNotice(0x10000066, (void*)(uintptr_t)0, nullptr);
        });
    }
    void Entry(u32 index, float value, float rate) {
        In([&] {
            // The client takes the rate before the value, the reverse of this helper's own
            // parameters.
            MsCliProgressAdd(MsCliGetCtx(), index, TextFromId(7000), nullptr, 0, rate, value, 0xFF00FF00, 0xFF0000FF);
        });
    }
    void Tick(float seconds) {
        In([&] {
            const float tick[2] = {seconds, seconds};
            FrNoticeBroadcast(FR_NOTICE_TICK, (void*)tick, nullptr);
        });
    }
    HFrame Child(HFrame f, u32 id) {
        HFrame c = 0;
        In([&] { c = FrGetChild(f, id); });
        return c;
    }
    HFrame panel_ = 0;
};

TEST_F(GmProgress, TheLevelBarShowsTheWayFromTheLevelsStart) {
    Make(GmLevelProgressProc, 400, 20);
    const HFrame bar = Child(panel_, 1);
    ASSERT_NE(0u, bar);
    // Each pair is the experience past the level's start and the level's span. For 190000 the
    // level starts at 182600, so the bar holds 7400 of 15000. For 0xFFFFFFFF the next start would
    // be 4294967600, above the largest 32-bit number, 4294967295, and the bar must read full.
    const struct {
        u32 xp;
        std::pair<u32, u32> shown;
        const char* what;
    } cases[] = {
        {154000, {0, 14000}, "level 20 begins at 154000: empty"},
        {167999, {13999, 14000}, "one short of level 21 at 168000"},
        {168000, {0, 14600}, "level 21 runs to 182600"},
        {190000, {7400, 15000}, "above level 21 each level takes 15000"},
        {0xFFFFFFFF, {1, 1}, "no next level: full"},
    };
    for (const auto& c : cases) {
        Experience(c.xp);
        EXPECT_EQ(c.shown, Bar(bar)) << c.what;
    }
}

TEST_F(GmProgress, OnMap467TheBarGlidesToItsValue) {
    In([] { MsCliGetCtx()->mapId = SPRING_MAP; });
    Make(GmMissionProgressProc, 400, 100);
    Entry(0, 1.0f, 0);
    // The panel's child id is the entry's index; the bar's control lies two levels below that
    // item, at child 0 of its child 0.
    const HFrame control = Child(Child(Child(panel_, 0), 0), 0);
    ASSERT_NE(0u, control);
    EXPECT_EQ(0u, Bar(control).first) << "starts from nothing";
    Tick(0.1f);
    EXPECT_EQ(125u, Bar(control).first) << "a critically damped spring of 0.5 s";
    // Another 4 s, eight times the spring's 0.5 s, lets it settle at 2048, the control's number
    // for a value of 1. The entry's rate is 0, so the spring alone moves the bar.
    for (u32 i = 0; i < 40; i++) Tick(0.1f);
    EXPECT_NEAR(2048.0, Bar(control).first, 2.0);
}

TEST_F(GmProgress, ElsewhereTheBarJumpsAndRunsAtItsRate) {
    Make(GmMissionProgressProc, 400, 100);
    Entry(3, 0.25f, 0.5f);
    In([] {
        u32 index = 3;
        FrPostNotice(ADDED, &index, nullptr);  // the same entry again: one item
    });
    u32 items = 0;
    In([&] {
        // Walks every child, because looking up id 3 would return one frame even if the repeated
        // notice had made a second item.
        for (HFrame c = FrGetRelative(panel_, FR_REL_FIRST_CREATED, 0); c;
             c = FrGetRelative(panel_, FR_REL_NEXT_CREATED, c))
            items++;
    });
    EXPECT_EQ(1u, items);
    const HFrame control = Child(Child(Child(panel_, 3), 0), 0);
    // 0.25 of 2048 is 512 at once, with no glide. Half a second at 0.5 a second then adds another
    // 0.25, which makes 1024.
    EXPECT_EQ(512u, Bar(control).first);
    Tick(0.5f);
    EXPECT_NEAR(1024.0, Bar(control).first, 2.0) << "half the bar a second";
}

TEST_F(GmProgress, AnEntryWithoutACaptionIsSkipped) {
    Make(GmMissionProgressProc, 400, 100);
    // The caption is a literal string here, not a text made from an id as in Entry, and the panel
    // makes no child for it.
    In([] { MsCliProgressAdd(MsCliGetCtx(), 5, u"plain", nullptr, 0, 0, 0.5f, 0, 0); });
    EXPECT_EQ(0u, Child(panel_, 5));
}

TEST_F(GmProgress, ANarrowPanelStandsItsBarsSideBySide) {
    Make(GmMissionProgressProc, 100, 300);
    Entry(0, 0.5f, 0);
    Entry(1, 0.5f, 0);
    In([&] {
        // The items came after the layout pass in Make, so their places are known only after
        // another one.
        FrLayoutPass();
        FrPoint a, b;
        FrSize sa, sb;
        FrGetGeometry(FrGetChild(panel_, 0), &a, &sa, nullptr, nullptr);
        FrGetGeometry(FrGetChild(panel_, 1), &b, &sb, nullptr, nullptr);
        EXPECT_GT(sa.h, sa.w) << "standing bars";
        EXPECT_EQ(sa.w + 2, fabsf(b.x - a.x)) << "2 apart";
        EXPECT_EQ(0u, FrIsShown(FrGetChild(FrGetChild(panel_, 0), 1))) << "no caption";
    });
}

}  // namespace

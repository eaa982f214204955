// The activation window shows a bar for the player's own activations of 1.5 seconds and more;
// the skill monitor keeps a panel per agent that used a skill, visible only for the target,
// with a bar per activation that fills, glows at its end and fades five seconds after its
// time; both count their child ids round within their ranges.
#include <math.h>

#include "Av/AvAgent.h"
#include "Evt/Evt.h"
#include "Fr/FrInt.h"
#include "Gm/GmTestShell.h"
#include "Gm/Skill/GmSkFixture.h"
#include "Ui/Ui.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace skmonitortest {
namespace {

enum : u32 {
    SK = 420,
    OTHER = 70,
    STARTED = 0x10000027,
    INSTANT = 0x10000025,
    FINISHED = 0x10000024,
    INTERRUPTED = 0x10000026,
    TARGETS = 0x10000020,
};

class GmSkActivations : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        Start(1);
        In([] { gmtest::RegisterDisplayWindows(); });
        Skill(SK, [](ConstSkillRec& r) { r.nameId = 7001; });
        Skill(SK + 1, [](ConstSkillRec& r) { r.nameId = 7002; });
        Character(OTHER, kNpc, 3);
    }
    void TearDown() override {
        if (ctx_ && window_) In([this] { FrDestroy(window_); });
        SkFixture::TearDown();
    }
    HFrame Make(FrProc proc) {
        In([&] {
            window_ = FrCreate(0, 0, 104, proc, 0, nullptr);
            FrSetRectAnchored(window_, FrPoint{0, 0}, FrSize{300, 40});
        });
        return window_;
    }
    void Post(u32 code, u32 agent, u32 skill, float seconds = 0) {
        In([&] {
            u32 w[3] = {agent, skill, 0};
            memcpy(&w[2], &seconds, 4);
            FrPostNotice(code, w, nullptr);
        });
    }
    void Target(u32 agent) {
        In([&] { AvSelectSetTarget(agent); });
    }
    void Tick(float seconds) {
        In([&] {
            u32 ms = (u32)lroundf(seconds * 1000);
            EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
            FrOnTick(&tick, &ms);
            FrTimersAdvance(seconds);
            FrContentUpdate(seconds);
        });
    }
    HFrame Child(HFrame parent, u32 id) {
        HFrame c = 0;
        In([&] { c = FrGetChild(parent, id); });
        return c;
    }
    std::vector<u32> ChildIds(HFrame parent) {
        std::vector<u32> ids;
        In([&] {
            for (HFrame c = FrGetRelative(parent, FR_REL_FIRST_CREATED, 0); c;
                 c = FrGetRelative(parent, FR_REL_NEXT_CREATED, c))
                ids.push_back(FrGetChildId(c));
        });
        return ids;
    }
    // A progress cell's bar: {value, maximum}.
    std::pair<u32, u32> Bar(HFrame cell) {
        std::pair<u32, u32> vm{99, 99};
        In([&] {
            HFrame bar = FrGetChild(cell, 4);
            ASSERT_NE(0u, bar);
            FrSendMsg(bar, 70, nullptr, &vm.first);
            FrSendMsg(bar, 71, nullptr, &vm.second);
        });
        return vm;
    }
    float Opacity(HFrame f) {
        float o = -1;
        In([&] { o = FrGetOpacity(f); });
        return o;
    }
    HFrame window_ = 0;
};

TEST_F(GmSkActivations, TheWarmupShowsTheOwnActivationsFromOneAndAHalfSeconds) {
    HFrame warmup = Make(GmSkWarmupProc);
    Post(STARTED, kOwn, SK, 1.4f);
    EXPECT_TRUE(ChildIds(warmup).empty()) << "shorter than 1.5 s";
    Post(STARTED, OTHER, SK, 3.0f);
    EXPECT_TRUE(ChildIds(warmup).empty()) << "another agent's";
    Post(STARTED, kOwn, SK, 2.0f);
    ASSERT_EQ((std::vector<u32>{0x1000001}), ChildIds(warmup));
    EXPECT_EQ((std::pair<u32, u32>{0, 2000}), Bar(Child(warmup, 0x1000001)));
    // Finished: the bar goes within a second; the next activation takes the next id.
    Post(FINISHED, kOwn, SK);
    for (u32 i = 0; i < 12; i++) Tick(0.1f);
    EXPECT_TRUE(ChildIds(warmup).empty()) << "faded out and gone";
    // The ids run round from 0x1FFFFFE to 0x1000000.
    In([&] {
        const u32 last = 0x1FFFFFD;
        FrSendMsg(warmup, GM_SK_REQUEST_SET_IDS, (void*)&last, nullptr);
    });
    Post(STARTED, kOwn, SK, 2.0f);
    Post(INTERRUPTED, kOwn, SK);  // the id moves on past the interrupted bar
    In([&] {
        const u32 last = 0x1FFFFFE;
        FrSendMsg(warmup, GM_SK_REQUEST_SET_IDS, (void*)&last, nullptr);
    });
    Post(STARTED, kOwn, SK + 1, 2.0f);
    EXPECT_EQ((std::vector<u32>{0x1FFFFFE, 0x1000000}), ChildIds(warmup));
    for (u32 i = 0; i < 21; i++) Tick(0.1f);
    EXPECT_EQ((std::vector<u32>{0x1000000}), ChildIds(warmup)) << "the interrupted one faded in 2 s";
}

TEST_F(GmSkActivations, TheMonitorShowsOnlyTheTargetsPanel) {
    Target(OTHER);
    HFrame monitor = Make(GmSkMonitorProc);
    Post(STARTED, kOwn, SK, 2.0f);
    Post(INSTANT, OTHER, SK + 1);
    const HFrame own = Child(monitor, kOwn + 0x1000000), other = Child(monitor, OTHER + 0x1000000);
    ASSERT_NE(0u, own);
    ASSERT_NE(0u, other);
    EXPECT_EQ(0.0f, Opacity(own)) << "not the target: recorded unseen";
    EXPECT_EQ(1.0f, Opacity(other));
    // An instant use shows full at once, half a cell aside.
    const HFrame instant = Child(other, 0x1000000);
    ASSERT_NE(0u, instant);
    EXPECT_EQ((std::pair<u32, u32>{1, 1}), Bar(instant));
    In([&] {
        FrLayoutPass();
        FrPoint at;
        FrSize size;
        FrGetGeometry(instant, &at, &size, nullptr, nullptr);
        EXPECT_EQ(20.0f, at.x);
        EXPECT_EQ(-20.0f, at.y);
    });
    // Selecting the own character fades its panel in within 0.1 s and the other's out.
    Target(kOwn);
    Tick(0.1f);
    EXPECT_EQ(1.0f, Opacity(own));
    EXPECT_EQ(0.0f, Opacity(other));
    // The agent leaves: its panel goes.
    In([] {
        u32 gone[1] = {OTHER};
        FrPostNotice(0x10000008, gone, nullptr);
    });
    EXPECT_EQ(0u, Child(monitor, OTHER + 0x1000000));
    // The target's skills reach the help guide's recent skills.
    u32 first = 0;
    In([&] { HelpGuideRecentSkillGet(0, &first); });
    EXPECT_EQ((u32)SK + 1, first);
}

TEST_F(GmSkActivations, AnActivationOfNoTimeIsFullAtOnceAndFadesFiveSecondsOn) {
    Target(OTHER);
    HFrame monitor = Make(GmSkMonitorProc);
    Post(STARTED, OTHER, SK, 0.0f);
    const HFrame panel = Child(monitor, OTHER + 0x1000000);
    const HFrame entry = Child(panel, 0x2000000);
    ASSERT_NE(0u, entry);
    EXPECT_EQ((std::pair<u32, u32>{1, 1}), Bar(entry));
    for (u32 i = 0; i < 49; i++) Tick(0.1f);
    EXPECT_EQ(1.0f, Opacity(entry)) << "still shown at 4.9 s";
    Tick(0.2f);
    Tick(0.5f);
    EXPECT_LT(Opacity(entry), 1.0f) << "fading after 5 s";
    for (u32 i = 0; i < 10; i++) Tick(0.1f);
    EXPECT_EQ(0u, Child(panel, 0x2000000));
}

TEST_F(GmSkActivations, AnInterruptionHitsTheNewestActivationOnly) {
    Target(OTHER);
    HFrame monitor = Make(GmSkMonitorProc);
    Post(STARTED, OTHER, SK, 3.0f);
    Post(STARTED, OTHER, SK + 1, 3.0f);
    const HFrame panel = Child(monitor, OTHER + 0x1000000);
    EXPECT_EQ((std::vector<u32>{0x2000000, 0x2000001}), ChildIds(panel));
    Post(INTERRUPTED, OTHER, SK + 1);
    EXPECT_NE(0u, Child(Child(panel, 0x2000001), 2)) << "the newest is interrupted";
    EXPECT_EQ(0u, Child(Child(panel, 0x2000000), 2)) << "the older runs on";
    Tick(1.0f);
    EXPECT_GT(Bar(Child(panel, 0x2000000)).first, 500u) << "the older fills on";
    EXPECT_EQ(0u, Bar(Child(panel, 0x2000001)).first) << "the interrupted stands still";
    // The activation ids run round from 0x2FFFFFE to 0x2000000, the instant ones likewise.
    In([&] {
        const u32 ids[2] = {0x2FFFFFE, 0x1FFFFFE};
        FrSendMsg(panel, GM_SK_REQUEST_SET_IDS, (void*)ids, nullptr);
    });
    Post(STARTED, OTHER, SK, 3.0f);
    Post(STARTED, OTHER, SK, 3.0f);
    Post(INSTANT, OTHER, SK);
    Post(INSTANT, OTHER, SK);
    const std::vector<u32> ids = ChildIds(panel);
    for (u32 id : {0x2FFFFFEu, 0x2000000u, 0x1FFFFFEu, 0x1000000u})
        EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), id)) << std::hex << id;
}

TEST_F(GmSkActivations, UnknownAgentsAndSkillsAreLeftOut) {
    HFrame monitor = Make(GmSkMonitorProc);
    Post(STARTED, 0x1000000, SK, 2.0f);
    Post(INSTANT, OTHER, 5000);
    EXPECT_EQ((std::vector<u32>{OTHER + 0x1000000}), ChildIds(monitor)) << "no panel for an agent beyond 0xFFFFFE";
    EXPECT_TRUE(ChildIds(Child(monitor, OTHER + 0x1000000)).empty()) << "no entry for a skill beyond the table";
}

}  // namespace
}  // namespace skmonitortest

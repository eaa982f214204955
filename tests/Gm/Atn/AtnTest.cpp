// The tournament window: the rules its pages share (the round it opens on, the detail texts,
// the month of the schedule in UTC, how a round's parties pair up), and the window on the
// game thread over the loopback game server, which receives the round requests.
#include <string>

#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Gm/Atn/AtnInt.h"
#include "Gm/GmAgentsFixture.h"
#include "MsCli/MsCliInt.h"
#include "Ui/UiTestText.h"

using namespace gmtest;

namespace {

TEST(AtnRules, TheRoundIsTheRememberedOneBelowTheCountElseTheOwnElseOne) {
    // {remembered, round count, own round, shown}
    const u32 cases[][4] = {{0, 5, 0, 1}, {0, 5, 3, 3}, {2, 5, 3, 2}, {5, 5, 3, 3},
                            {5, 5, 0, 1}, {6, 5, 0, 1}, {4, 5, 0, 4}, {1, 0, 0, 1}};
    for (const auto& c : cases) EXPECT_EQ(c[3], AtnChooseRound(c[0], c[1], c[2])) << c[0] << " " << c[1] << " " << c[2];
}

TEST(AtnRules, TextIdsFollowTheirTablesAndOutOfRangeValuesShowTheNeutralText) {
    const u32 kinds[][2] = {{0, 59135}, {1, 75506}, {2, 81892}, {31, 81921}, {32, 3}, {1000, 3}};
    for (const auto& k : kinds) EXPECT_EQ(k[1], AtnKindNameId(k[0])) << k[0];
    const u32 progress[][2] = {{0, 73504}, {1, 73499}, {2, 73500}, {3, 73501}, {4, 73497}, {5, 73496}, {99, 73496}};
    for (const auto& p : progress) EXPECT_EQ(p[1], AtnProgressTextId(p[0])) << p[0];
    EXPECT_EQ(59856u, AtnRulesTextId(0));
    EXPECT_EQ(61748u, AtnRulesTextId(1));
    EXPECT_EQ(3u, AtnRulesTextId(2));
    AtnTourn t{};
    t.phase = 6;
    EXPECT_EQ("3", uitest::Describe(AtnPhaseText(t)));
    const u32 states[][2] = {{1, 61760}, {5, 63121}, {11, 100298}, {13, 63247}, {14, 100298}, {0, 100298}};
    for (const auto& s : states) EXPECT_EQ(s[1], AtnPartyStateTextId(s[0])) << s[0];
}

TEST(AtnRules, TheDerivedStateComesFromThePhaseAndTheRoundsPlayed) {
    AtnTourn t{};
    t.phase = 1, t.roundsDone = 3, t.roundsTotal = 3;
    EXPECT_EQ(0u, AtnDerivedState(t));
    t.phase = 2, t.roundsDone = 0;
    EXPECT_EQ(1u, AtnDerivedState(t));
    t.roundsDone = 2;
    EXPECT_EQ(2u, AtnDerivedState(t));
    t.roundsDone = 3;
    EXPECT_EQ(3u, AtnDerivedState(t));
}

TEST(AtnRules, TheScheduleMonthIsTakenInUtc) {
    // {seconds since 2001 (UTC), month}
    const u32 cases[][2] = {{0, 1},          {730942200, 2},   {730944000 - 1, 2},   {730944000, 3},
                            {31 * 86400, 2}, {2678400 - 1, 1}, {365 * 86400 - 1, 12}};
    for (const auto& c : cases) EXPECT_EQ(c[1], AtnMonthOf(c[0])) << c[0];
    const u32* feb = AtnMonthRow(2);
    const u32 want[5] = {39738, 22084, 22072, 22078, 10696};
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(want[i], feb[i]);
}

TEST(AtnRules, ScoreFractionsShowThreeDigits) {
    EXPECT_EQ(u"007", AtnFraction(7));
    EXPECT_EQ(u"000", AtnFraction(0));
    EXPECT_EQ(u"999", AtnFraction(999));
    EXPECT_EQ(u"123", AtnFraction(1234));
}

MsCliTournParty Party(i32 opponent, u32 active, u32 state) {
    MsCliTournParty p{};
    p.word4 = (u32)opponent;
    p.values[1] = active;
    p.last = state;
    return p;
}

std::string Rows(const std::vector<AtnRow>& rows) {
    std::string s;
    for (const AtnRow& r : rows) s += std::to_string(r.party) + ":" + std::to_string(r.slot) + " ";
    return s;
}

TEST(AtnRules, MutualOpponentsPairAndTheRestStandAloneAfterThem) {
    struct Case {
        std::vector<MsCliTournParty> parties;
        u32 category;
        const char* paired;
        const char* single;
    };
    const Case cases[] = {
        // Two pairs alternate the strong and the weak slots; a one-sided opponent is alone.
        {{Party(1, 1, 1), Party(0, 1, 1), Party(3, 1, 1), Party(2, 1, 1), Party(0, 1, 1)},
         1,
         "0:0 1:1 2:2 3:3 4:4 ",
         "0:4 1:4 2:4 3:4 4:4 "},
        // Both in party state 5: alone.
        {{Party(1, 1, 5), Party(0, 1, 5)}, 2, "0:4 1:4 ", "0:4 1:4 "},
        // An inactive party is missing from category 1 unless it is a shown party's opponent.
        {{Party(1, 1, 1), Party(0, 0, 1), Party(-1, 0, 1)}, 1, "0:0 1:1 ", "0:4 "},
        {{Party(1, 1, 1), Party(0, 0, 1), Party(-1, 0, 1)}, 2, "0:0 1:1 2:4 ", "0:4 1:4 2:4 "},
        // An opponent index that names no party leaves the party alone.
        {{Party(7, 1, 1), Party(-5, 1, 1), Party(2, 1, 1)}, 0, "0:4 1:4 2:4 ", "0:4 1:4 2:4 "},
    };
    for (const Case& c : cases) {
        std::vector<const MsCliTournParty*> ps;
        for (const MsCliTournParty& p : c.parties) ps.push_back(&p);
        EXPECT_EQ(c.paired, Rows(AtnRowsPaired(ps, c.category)));
        EXPECT_EQ(c.single, Rows(AtnRowsSingle(ps, c.category)));
    }
}

// ---- the window ----

class AtnWindow : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        const AtnShellCalls calls{UiCtlBtnProc,      UiCtlViewProc,        UiCtlDropListProc,
                                  UiCtlDropMenuProc, UiCtlGroupHeaderProc, UiCtlSeparatorProc};
        AtnInstall(&calls);
        StartGame();
        Watch(0x10000187, 1);
        In([] {
            FrSetScreenSize(1000, 800);
            GmContextCreate();
        });
    }
    void TearDown() override {
        if (ctx_)
            In([this] {
                if (window_ && FrIsValid(window_)) FrDestroy(window_);
                GmContextDestroy();
            });
        AtnInstall(nullptr);
        GmAgents::TearDown();
    }
    void Tournament(u32 id, u32 listing, u32 rounds, u32 phase = 2) {
        In([&] {
            MsCliTournWire w{};
            w.id = id;
            w.kind = 1;
            w.nameTextId = 500 + id;
            w.word4 = 100298;
            w.word6 = listing;
            w.word7 = 730942200;
            w.countA = 3;
            w.countB = 1;
            w.words[0] = rounds;
            w.state = phase;
            MsCliTournAdd(MsCliGetCtx(), &w, false);
        });
    }
    void Open() {
        In([this] {
            window_ = FrCreate(0, 0x20, 27, AutoTournProc, 0, nullptr);
            FrSetRectAnchored(window_, FrPoint{100, 100}, FrSize{600, 500});
            FrLayoutPass();
        });
    }
    HFrame Child(HFrame f, u32 id) {
        return OnGame([&] { return FrGetChild(f, id); });
    }
    HFrame Rows() {
        return OnGame([&] {
            HFrame list = FrGetChild(FrGetChild(window_, 1), 3);
            return CtlViewGetContent(FrGetChild(list, 0));
        });
    }
    std::vector<u32> Order(HFrame list) {
        std::vector<u32> out;
        In([&] {
            HFrame f = 0;
            u32 id = 0;
            CtlFrameListFindItem(list, 2, 0, &f, &id);
            while (f) {
                out.push_back(id);
                HFrame next = 0;
                CtlFrameListFindItem(list, 0, id, &next, &id);
                f = next;
            }
        });
        return out;
    }
    size_t RoundRequests() {
        size_t n = 0;
        for (const auto& m : GameGot())
            if (m.id == 0x9D) n++;
        return n;
    }
    HFrame window_ = 0;
};

TEST_F(AtnWindow, OpensOnTheListAndPollsOnlyOnThePartyView) {
    Tournament(7, 1000, 3);
    Open();
    ASSERT_NE(nullptr, Last(0x10000187));
    EXPECT_EQ(1u, Last(0x10000187)->Word(0));
    EXPECT_TRUE(OnGame([&] { return FrIsShown(FrGetChild(window_, 1)); }));
    EXPECT_FALSE(OnGame([&] { return FrIsShown(FrGetChild(window_, 0)); }));
    Sync();
    EXPECT_EQ(0u, RoundRequests());
    In([&] {
        FrTimerMsg t{0, 5};
        FrMsgSend(FrResolve(window_), FR_MSG_TIMER, &t, nullptr);
    });
    Sync();
    EXPECT_EQ(0u, RoundRequests()) << "the list page's timer asks for nothing";

    In([&] {
        FrNotifyRecord n{FrGetChild(window_, 1), 1, 7, (void*)(uintptr_t)7, nullptr};
        FrMsgSend(FrResolve(window_), FR_MSG_NOTIFY, &n, nullptr);
    });
    Sync();
    EXPECT_EQ(1u, RoundRequests());
    EXPECT_TRUE(OnGame([&] { return FrIsShown(FrGetChild(window_, 0)); }));
    In([&] {
        FrDestroy(window_);
        window_ = 0;
    });
    EXPECT_EQ(0u, Last(0x10000187)->Word(0));
}

TEST_F(AtnWindow, RememberedRoundsSurviveReopeningButNotAGameContextReset) {
    Tournament(4, 1000, 5);
    Open();
    auto view = [&](u32 round) {
        In([&] {
            FrNotifyRecord n{FrGetChild(window_, 1), 1, 7, (void*)(uintptr_t)4, nullptr};
            FrMsgSend(FrResolve(window_), FR_MSG_NOTIFY, &n, nullptr);
            if (round) {
                FrNotifyRecord r{FrGetChild(window_, 0), 0, 8, (void*)(uintptr_t)round, nullptr};
                FrMsgSend(FrResolve(window_), FR_MSG_NOTIFY, &r, nullptr);
            }
        });
    };
    view(3);
    EXPECT_EQ(3u, OnGame([] { return AtnContextGet()->data[4]; }));
    In([&] { FrDestroy(window_); });
    Open();
    view(0);
    EXPECT_EQ(3u, OnGame([] { return AtnContextGet()->data[4]; })) << "reopened on the remembered round";
    In([] { GmContextReset(); });
    EXPECT_EQ(0u, OnGame([] { return AtnContextGet()->count; }));
}

TEST_F(AtnWindow, TheListRunsByListingTimeThenIdAndKeepsItsSelection) {
    Tournament(9, 2000, 1);
    Tournament(3, 3000, 1);
    Tournament(5, 2000, 1);
    Open();
    HFrame rows = Rows();
    ASSERT_NE(0u, rows);
    EXPECT_EQ((std::vector<u32>{5, 9, 3}), Order(rows));
    In([&] { FrSendMsg(rows, 88, (void*)(uintptr_t)9, nullptr); });
    Tournament(1, 2500, 1);
    Sync();
    EXPECT_EQ((std::vector<u32>{5, 9, 1, 3}), Order(rows));
    u32 sel[2] = {0, 0};
    In([&] { FrSendMsg(rows, 87, nullptr, sel); });
    EXPECT_EQ(1u, sel[0]);
    EXPECT_EQ(9u, sel[1]) << "a refill keeps the selection of a surviving row";
}

}  // namespace

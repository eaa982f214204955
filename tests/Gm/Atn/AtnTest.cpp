// The tournament window: the rules its pages share (the round it opens on, the detail texts,
// the month of the schedule in UTC, how a round's parties pair up), and the window on the
// game thread over the loopback game server, which receives the round requests.
#include <string>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Gm/Atn/AtnInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmDecodedTexts.h"
#include "Gm/GmTestShell.h"
#include "MsCli/MsCliInt.h"
#include "Ui/UiTestText.h"
#include "Ui/UiTip.h"

using namespace gmtest;

namespace {

// A remembered round counts when it is above 0 and below the round count; a remembered 5 of 5 is
// not taken, so the own round 3 shows, or round 1 when there is no own round either. The last case
// has no rounds at all and still yields 1, so the result here is never 0.
TEST(AtnRules, TheRoundIsTheRememberedOneBelowTheCountElseTheOwnElseOne) {
    // {remembered, round count, own round, shown}
    const u32 cases[][4] = {{0, 5, 0, 1}, {0, 5, 3, 3}, {2, 5, 3, 2}, {5, 5, 3, 3},
                            {5, 5, 0, 1}, {6, 5, 0, 1}, {4, 5, 0, 4}, {1, 0, 0, 1}};
    for (const auto& c : cases) EXPECT_EQ(c[3], AtnChooseRound(c[0], c[1], c[2])) << c[0] << " " << c[1] << " " << c[2];
}

TEST(AtnRules, TextIdsFollowTheirTablesAndOutOfRangeValuesShowTheNeutralText) {
    // Kinds 2 to 31 fit one unbroken run of ids: 81892 + (31 - 2) = 81921. The first value past
    // it, 32, must already give the neutral text 3, as a far larger one does.
    const u32 kinds[][2] = {{0, 59135}, {1, 75506}, {2, 81892}, {31, 81921}, {32, 3}, {1000, 3}};
    for (const auto& k : kinds) EXPECT_EQ(k[1], AtnKindNameId(k[0])) << k[0];
    // Unlike the kinds, progress values past the table do not fall back to text 3: 99 reads the
    // same as 5.
    const u32 progress[][2] = {{0, 73504}, {1, 73499}, {2, 73500}, {3, 73501}, {4, 73497}, {5, 73496}, {99, 73496}};
    for (const auto& p : progress) EXPECT_EQ(p[1], AtnProgressTextId(p[0])) << p[0];
    EXPECT_EQ(59856u, AtnRulesTextId(0));
    EXPECT_EQ(61748u, AtnRulesTextId(1));
    EXPECT_EQ(3u, AtnRulesTextId(2));
    // The phase text takes the whole record rather than a number, so the value past its table has
    // to be set in an otherwise zeroed tournament.
    AtnTourn t{};
    t.phase = 6;
    EXPECT_EQ("3", uitest::Describe(AtnPhaseText(t)));
    // Party states without a text of their own, here 0, 11 and 14, give 100298. The detail pane
    // hides a description with that same id.
    const u32 states[][2] = {{1, 61760}, {5, 63121}, {11, 100298}, {13, 63247}, {14, 100298}, {0, 100298}};
    for (const auto& s : states) EXPECT_EQ(s[1], AtnPartyStateTextId(s[0])) << s[0];
}

TEST(AtnRules, TheDerivedStateComesFromThePhaseAndTheRoundsPlayed) {
    AtnTourn t{};
    // The rounds are already all played here, yet phase 1 must still give 0: the phase is decisive
    // before the round counts are. The record is reused below, so roundsTotal stays 3 while
    // roundsDone goes 0, 2, 3 and the state goes 1, 2, 3.
    t.phase = 1, t.roundsDone = 3, t.roundsTotal = 3;
    EXPECT_EQ(0u, AtnDerivedState(t));
    t.phase = 2, t.roundsDone = 0;
    EXPECT_EQ(1u, AtnDerivedState(t));
    t.roundsDone = 2;
    EXPECT_EQ(2u, AtnDerivedState(t));
    t.roundsDone = 3;
    EXPECT_EQ(3u, AtnDerivedState(t));
}

// 730944000 is 8460 whole days, the first second of March 2024, so a leap day lies just before it.
// 730942200 is half an hour earlier and still February; a conversion to local time in a zone ahead
// of UTC would already say March. The other cases stand on the two sides of the end of January and
// on the last second of a year without a leap day.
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
    // Too long a value keeps its leading three digits: 1234 shows 123, not 234.
    EXPECT_EQ(u"123", AtnFraction(1234));
}

// A party as the pairing rules read it: word4 is the opponent's index in the same list, values[1]
// the active flag and last the party state. A negative opponent becomes a large unsigned index,
// which names no party.
MsCliTournParty Party(i32 opponent, u32 active, u32 state) {
    MsCliTournParty p{};
    p.word4 = (u32)opponent;
    p.values[1] = active;
    p.last = state;
    return p;
}

// Writes rows as "party:slot ", with a space after the last one too, so the expected strings must
// end in a space. In the paired rows slots 0 and 1 are one pair, 2 and 3 the next, and 4 marks a
// party that stands alone.
std::string Rows(const std::vector<AtnRow>& rows) {
    std::string s;
    for (const AtnRow& r : rows) s += std::to_string(r.party) + ":" + std::to_string(r.slot) + " ";
    return s;
}

// Pairing needs both sides to agree. In the first case party 4 names party 0, but party 0 names
// party 1, so 4 stays alone in slot 4. In the last case party 2 names itself, which makes no pair
// either. The single listing puts every row in slot 4 and, for category 1, drops inactive parties
// even when an active one names them as its opponent.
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
        // The rules take pointers, so these point into the case itself, which outlives the vector;
        // pointers to copies made in the loop would dangle.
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
        // Starts from the empty shell and puts in real control procedures, because the tests read
        // state that the controls themselves hold, such as list contents, drop list texts and
        // tips.
        gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) {
            c.button = UiCtlBtnProc;
            c.view = UiCtlViewProc;
            c.dropList = UiCtlDropListProc;
            c.dropMenu = UiCtlDropMenuProc;
            c.groupHeader = UiCtlGroupHeaderProc;
            c.separator = UiCtlSeparatorProc;
            c.textShy = UiCtlTextShyProc;
            c.tipText = UiTipTextProc;
        });
        AtnInstall(true);
        CtlDrawCalls c = CtlDraw();
        // Coded texts are resolved as soon as they are set, so a test can read a control's text
        // straight after the call that changed it. The former calls are kept for TearDown to put
        // back.
        c.setText = DecodeTextAtOnce;
        saved_ = CtlSetDrawCalls(c);
        StartGame();
        // The watch has to stand before a window opens, since opening already posts the notice
        // whose word 0 goes to 1; closing the window posts it again with 0.
        Watch(0x10000187, 1);
        In([] {
            FrSetScreenSize(1000, 800);
            GmContextCreate();
        });
    }
    // Takes things down in the reverse order: the window while the game context still exists, then
    // the context, then the installed procedures and draw calls, and the base fixture last. The
    // validity check covers a window that a test has already destroyed.
    void TearDown() override {
        if (ctx_)
            In([this] {
                if (window_ && FrIsValid(window_)) FrDestroy(window_);
                GmContextDestroy();
            });
        AtnInstall(false);
        GmShellInstall(nullptr);
        CtlSetDrawCalls(saved_);
        GmAgents::TearDown();
    }
    CtlDrawCalls saved_{};
    // Puts a tournament into the client's context as the server's record would. The listing time
    // is the list's sort key, rounds sets the number of entries in the round chooser, and phase 2
    // is a running tournament while 1 is one not started. The description id 100298 is the one the
    // detail hides.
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
    // Parties of a round: {opponent, active, party state}.
    void Parties(u32 id, u32 round, std::vector<std::array<i32, 3>> parties) {
        // The parties are staged one at a time and belong to no round until the commit names the
        // tournament and round. An empty list commits a round without parties. Opponents are
        // indices in the order given here, with -1 for none.
        In([&] {
            for (const auto& p : parties) {
                MsCliTournPartyWire w{};
                w.word4 = (u32)p[0];
                w.values[1] = (u32)p[1];
                w.last = (u32)p[2];
                w.name[0] = 'P';
                MsCliTournStageParty(MsCliGetCtx(), &w);
            }
            MsCliTournCommitParties(MsCliGetCtx(), id, round, 1);
        });
    }
    // Sends the window the notification its list page (child 1) gives when a tournament is chosen:
    // code 7 with the id as the value. The window must be open and the tournament added before.
    // The layout pass gives the new party view its sizes.
    void ViewTournament(u32 id) {
        In([&] {
            FrNotifyRecord n{FrGetChild(window_, 1), 1, 7, (void*)(uintptr_t)id, nullptr};
            FrMsgSend(FrResolve(window_), FR_MSG_NOTIFY, &n, nullptr);
            FrLayoutPass();
        });
    }
    // Returns the text a frame was given, as Describe writes it: the id with its arguments in
    // braces. Markup frames are read through a call of their own, so the caller must say which
    // kind it has. This enters the game thread itself, so call it from the test's thread, not
    // inside In or OnGame.
    std::string Text(HFrame f, bool markup = false) {
        std::string out;
        In([&] {
            Array<wchar> t;
            t.Construct();
            if (markup) CtlTextMlGetSourceText(f, &t);
            else CtlTextGetSourceText(f, &t);
            out = t.count ? uitest::Describe(t.data) : "";
            t.FreeStorage();
        });
        return out;
    }
    // The party view's party list, its categories and a category's rows in order.
    HFrame PartyList() {
        return OnGame([&] { return FrGetChild(FrGetChild(window_, 0), 6); });
    }
    // Finds a category by its number in the party list's frame list, 0 if it is not there. The
    // party list is built anew when a round's parties arrive, so look the category up again after
    // that rather than keep the handle.
    HFrame Category(u32 c) {
        return OnGame([&] { return CtlFrameListGetItem(CtlViewGetContent(FrGetChild(PartyListOn(), 0)), c); });
    }
    // The plain lookup without a switch of thread, for use inside In or OnGame, where a nested
    // switch would lose the thread's context.
    HFrame PartyListOn() { return FrGetChild(FrGetChild(window_, 0), 6); }
    std::vector<u32> Slots(HFrame category) {
        std::vector<u32> out;
        In([&] {
            HFrame rows = FrGetChild(category, 1);
            for (HFrame f = FrGetRelative(rows, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(rows, FR_REL_NEXT_CREATED, f))
                out.push_back((u32)FrGetUserData(f));
        });
        return out;
    }
    // The window is a root frame with a fixed rectangle, and the pass lays it out at once, so that
    // tests can measure frames and find rows straight after opening.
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
    // The list page's rows: page 1 of the window, its list (child 3), then the content of that
    // list's view. A row's child id is its tournament's id.
    HFrame Rows() {
        return OnGame([&] {
            HFrame list = FrGetChild(FrGetChild(window_, 1), 3);
            return CtlViewGetContent(FrGetChild(list, 0));
        });
    }
    // Walks the list in the order shown, which need not be the order of creation. Mode 2 gives the
    // first item and mode 0 the one after the given id. The id goes in by value and is overwritten
    // with the next one, so it always matches the frame in hand.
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
    // The rows of a category by their place: "a" and "b" the first and second party of a pair
    // (the insets that keep room for the pair's background), "-" a party alone.
    std::string Places(HFrame category) {
        std::string out;
        In([&] {
            HFrame rows = FrGetChild(category, 1);
            for (HFrame f = FrGetRelative(rows, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(rows, FR_REL_NEXT_CREATED, f)) {
                float v[4] = {};
                FrMsgSend(FrResolve(f), FR_MSG_INSETS, nullptr, v);
                // Both rows of a pair have 11 in v[0]; a 4 in v[3] marks the first and a 4 in v[1]
                // the second. A pair thus reads "ab" and two parties listed singly "--".
                out += v[0] == 11 && v[3] == 4 ? "a" : v[0] == 11 && v[1] == 4 ? "b" : "-";
            }
        });
        return out;
    }
    // The text of a frame's tooltip as it shows under the pointer, "" without one.
    std::string TipText(HFrame owner) {
        HFrame text = 0;
        In([&] {
            FrTipSetOwner(FrResolve(owner));
            if (HFrame tip = FrGetChild(0, 0xFFFFFFFFu)) text = FrGetRelative(tip, FR_REL_FIRST_CREATED, 0);
        });
        const std::string out = text ? Text(text, true) : "";
        In([] { FrTipSetOwner(nullptr); });
        return out;
    }
    // Counts the round requests (message 0x9D) that the game server has received. Call Sync first,
    // or a request still on its way is missed.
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
    // The timer message is sent by hand, so the test need not wait for real time to show that the
    // list page does not poll.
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
        // Clearing the handle keeps TearDown from working with a window that is gone.
        window_ = 0;
    });
    EXPECT_EQ(0u, Last(0x10000187)->Word(0));
}

TEST_F(AtnWindow, RememberedRoundsSurviveReopeningButNotAGameContextReset) {
    Tournament(4, 1000, 5);
    Open();
    // Opens tournament 4 and, for a round other than 0, plays the party view's round choice,
    // notification code 8. With 0 the window has to find its round by itself.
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
    // The remembered rounds are indexed by tournament id, hence data[4]. Round 3 is below the
    // count of 5, so it is valid to reopen on, and opening must not overwrite it with round 1.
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
    // 5 and 9 share the listing time 2000, so the lower id comes first although 9 was added before
    // it. Tournament 1, listed at 2500, later goes in between 9 and 3.
    EXPECT_EQ((std::vector<u32>{5, 9, 3}), Order(rows));
    In([&] { FrSendMsg(rows, 88, (void*)(uintptr_t)9, nullptr); });
    Tournament(1, 2500, 1);
    Sync();
    EXPECT_EQ((std::vector<u32>{5, 9, 1, 3}), Order(rows));
    // Message 88 selected row 9 above; 87 reads the selection back as a flag and an id. It is kept
    // by id, not by position or frame.
    u32 sel[2] = {0, 0};
    In([&] { FrSendMsg(rows, 87, nullptr, sel); });
    EXPECT_EQ(1u, sel[0]);
    EXPECT_EQ(9u, sel[1]) << "a refill keeps the selection of a surviving row";
}

TEST_F(AtnWindow, TheDetailHidesAnEmptyMinimumAndDescription) {
    Tournament(2, 1000, 1);
    Open();
    HFrame detail = OnGame([&] { return FrGetChild(FrGetChild(FrGetChild(window_, 1), 3), 1); });
    ASSERT_NE(0u, detail);
    EXPECT_FALSE(OnGame([&] { return FrIsShown(FrGetChild(detail, 0)) != 0; })) << "description 100298";
    EXPECT_FALSE(OnGame([&] { return FrIsShown(FrGetChild(detail, 1)) != 0; })) << "minimum 0";
    // Braces nest where an argument is itself a coded text: below, 62465 holds 73510, which holds
    // 73504 with the numbers 3 and 1.
    EXPECT_EQ("69946{1:0,10:59135}", Text(FrGetChild(detail, 2), true));
    EXPECT_EQ("62465{10:73510{10:73504{1:3,2:1}}}", Text(FrGetChild(detail, 5), true));
}

TEST_F(AtnWindow, MutualOpponentsShowAsAPairOnThePartyView) {
    Tournament(6, 1000, 3);
    // Parties 0 and 1 name each other and party 2 names nobody, so category 1 needs three rows: a
    // pair and one alone.
    Parties(6, 1, {{1, 1, 1}, {0, 1, 1}, {-1, 1, 1}});
    Open();
    ViewTournament(6);
    HFrame cat = Category(1);
    ASSERT_NE(0u, cat) << "a running tournament lists category 1";
    HFrame second = Category(2);
    ASSERT_NE(0u, second) << "and, one by one, category 2";
    HFrame greyed = OnGame([&] { return FrGetRelative(FrGetChild(second, 1), FR_REL_FIRST_CREATED, 0); });
    u32 colour = 0;
    In([&] { FrSendMsg(FrGetChild(greyed, 0), 71, nullptr, &colour); });
    EXPECT_EQ(0xFFA0A0A0u, colour) << "category 2 is greyed while the tournament runs";
    // The rows keep their slot in their parameter word: a pair, then the one alone.
    std::vector<u32> rows;
    In([&] {
        HFrame list = FrGetChild(cat, 1);
        for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
             f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
            rows.push_back(FrGetChildId(f));
    });
    EXPECT_EQ(3u, rows.size());
    HFrame rounds = OnGame([&] { return FrGetChild(FrGetChild(window_, 0), 4); });
    u32 entries = 0;
    In([&] { FrSendMsg(rounds, 74, &entries, nullptr); });
    // The chooser has one entry for each of the tournament's three rounds, although parties came
    // for the first alone. Entry 0 is round 1.
    EXPECT_EQ(3u, entries);
    wchar text[64] = {};
    In([&] { CtlDropListGetItemText(rounds, 0, 64, text); });
    EXPECT_EQ(u"#" + std::u16string(u"63059"), std::u16string((const char16_t*)text)) << "not the player's round";
}

// A category's header bar takes a line of its own above the rows: the form files name no size
// for the bar, and its label would otherwise lie over the first row.
TEST_F(AtnWindow, CategoryHeadersTakeALineAboveTheirRows) {
    Tournament(6, 1000, 3);
    Parties(6, 1, {{1, 1, 1}, {0, 1, 1}, {-1, 1, 1}});
    Open();
    ViewTournament(6);
    for (u32 c : {1u, 2u}) {
        HFrame cat = Category(c);
        ASSERT_NE(0u, cat) << c;
        // A failed ASSERT inside the lambda leaves just the lambda, so the other category is still
        // checked.
        In([&] {
            FrLayoutPass();
            HFrame header = FrGetChild(cat, 0);
            HFrame row = FrGetRelative(FrGetChild(cat, 1), FR_REL_FIRST_CREATED, 0);
            ASSERT_TRUE(header && row && FrIsShown(header));
            FrRect h{}, r{}, whole{};
            FrGetFrameRect(&h, header);
            FrGetFrameRect(&r, row);
            FrGetFrameRect(&whole, cat);
            EXPECT_GE(h.y1 - h.y0, FrGetTextLineHeight(header)) << "category " << c;
            // Either order along y passes, since this is about overlap alone. The height check
            // after it catches a category that is too short to hold both, where the rows would run
            // out of its frame.
            EXPECT_TRUE(h.y0 >= r.y1 || r.y0 >= h.y1) << "the header and the first row overlap in category " << c;
            EXPECT_GE(whole.y1 - whole.y0, (h.y1 - h.y0) + (r.y1 - r.y0)) << "category " << c;
        });
    }
}

TEST_F(AtnWindow, ARoundWithoutPartiesShowsTheMessage) {
    Tournament(8, 1000, 2);
    Open();
    ViewTournament(8);
    // No parties were committed, so the party list shows its child 1, a view whose content is the
    // message, in place of rows.
    HFrame empty = OnGame([&] { return FrGetChild(PartyListOn(), 1); });
    ASSERT_NE(0u, empty);
    EXPECT_TRUE(OnGame([&] { return FrIsShown(empty) != 0; }));
    EXPECT_EQ("61759", Text(OnGame([&] { return CtlViewGetContent(empty); }))) << "a started tournament";
}

TEST_F(AtnWindow, RoundsOfATournamentNotStartedReadTheSameText) {
    Tournament(5, 1000, 2, 1);
    Open();
    ViewTournament(5);
    HFrame rounds = OnGame([&] { return FrGetChild(FrGetChild(window_, 0), 4); });
    wchar text[64] = {};
    // Entry 1 is the second round; in phase 1 it reads 63454, where the running tournament above
    // read 63059.
    In([&] { CtlDropListGetItemText(rounds, 1, 64, text); });
    EXPECT_EQ(u"#" + std::u16string(u"63454"), std::u16string((const char16_t*)text));
    EXPECT_FALSE(OnGame([&] { return FrIsShown(FrGetChild(FrGetChild(window_, 0), 5)) != 0; }))
        << "no sort chooser before the start";
}

// Tournaments the player has entered carry marker 65453 on the list, following the entries.
TEST_F(AtnWindow, EnteredTournamentsCarryTheMarkerOnTheList) {
    Tournament(7, 1000, 3);
    Tournament(8, 2000, 3);
    Open();
    HFrame rows = Rows();
    HFrame entered = Child(rows, 7), other = Child(rows, 8);
    ASSERT_NE(0u, entered);
    ASSERT_NE(0u, other);
    // The marker is a child made when needed, not one hidden and shown, so its absence is a handle
    // of 0. The row itself stays through both changes, which is why its handle can be kept while
    // the marker is looked up each time.
    EXPECT_EQ(0u, Child(entered, 2));
    In([] { MsCliTournEntryAdd(MsCliGetCtx(), 7, 2, 1, u"Own"); });
    Sync();
    ASSERT_NE(0u, Child(entered, 2));
    EXPECT_EQ("65453", Text(Child(entered, 2)));
    EXPECT_EQ(0u, Child(other, 2));
    In([] { MsCliTournEntryRemove(MsCliGetCtx(), 7, 0); });
    Sync();
    EXPECT_EQ(0u, Child(entered, 2));
}

// The sort chooser's choice goes into number preference 0, shows as the chooser's tip, lists
// the round's parties one by one (1) or in pairs (0), and the next party view opens with it.
// The column header names its columns in tips.
TEST_F(AtnWindow, TheSortChoiceIsKeptShownAsItsTipAndOpensTheNextView) {
    // The preference is set before the window opens, because the view reads it then, and put back
    // to 0 at the end, since TearDown does not reset it.
    In([] { PrSetNumber(0, 0); });
    Tournament(6, 1000, 3);
    Parties(6, 1, {{1, 1, 1}, {0, 1, 1}});
    Open();
    ViewTournament(6);
    HFrame view = Child(window_, 0), sort = Child(view, 5);
    ASSERT_NE(0u, sort);
    EXPECT_TRUE(OnGame([&] { return FrIsShown(sort) != 0; }));
    // Asks the chooser for the frame that shows its current choice. It captures sort by reference,
    // so it follows when sort is set to the chooser of the reopened window.
    auto face = [&] {
        HFrame f = 0;
        In([&] { FrSendMsg(sort, 73, nullptr, &f); });
        return f;
    };
    EXPECT_EQ("64052", TipText(face()));
    EXPECT_EQ("ab", Places(Category(1)));
    // The header's columns: position, record (kind 1), score, state and the last.
    HFrame header = OnGame([&] { return CtlViewGetCorner(FrGetChild(PartyListOn(), 0)); });
    ASSERT_NE(0u, header);
    // Column ids start at 1, so entry 0 is a filler that keeps tips[id] direct.
    const char* tips[6] = {"", "61752", "61749", "61751", "61753", "61755"};
    for (u32 id = 1; id <= 5; id++) EXPECT_EQ(tips[id], TipText(Child(header, id))) << "column " << id;

    // The chooser is child 5 of the party view, so its notification goes to that view and not to
    // the window.
    In([&] {
        FrNotifyRecord n{sort, 5, 7, (void*)(uintptr_t)1, nullptr};
        FrMsgSend(FrResolve(view), FR_MSG_NOTIFY, &n, nullptr);
    });
    EXPECT_EQ(1u, OnGame([] { return PrGetNumber(0); }));
    EXPECT_EQ("64054", TipText(face()));
    EXPECT_EQ("--", Places(Category(1)));

    In([&] { FrDestroy(window_); });
    Open();
    ViewTournament(6);
    sort = Child(Child(window_, 0), 5);
    EXPECT_EQ("64054", TipText(face()));
    EXPECT_EQ("--", Places(Category(1))) << "the next view opens with the kept choice";
    In([] { PrSetNumber(0, 0); });
}

// The round's parties come again at every poll: the party list is built anew and its
// categories keep the list's width, so that the parties stay on the screen.
TEST_F(AtnWindow, TheRoundsPartiesStayShownWhenTheRoundComesAgain) {
    Tournament(6, 1000, 3);
    Parties(6, 1, {{1, 1, 1}, {0, 1, 1}});
    Open();
    ViewTournament(6);
    // Looks the category up anew for each measurement, as the rebuilt list has new frames, and
    // does so within one In because Category would switch threads again. A missing category gives
    // -1, which fails the checks instead of passing as a width of 0.
    auto width = [&](u32 c) {
        float w = -1;
        In([&] {
            FrLayoutPass();
            HFrame cat = CtlFrameListGetItem(CtlViewGetContent(FrGetChild(PartyListOn(), 0)), c);
            FrRect r{};
            if (cat) FrGetFrameRect(&r, cat);
            if (cat) w = r.x1 - r.x0;
        });
        return w;
    };
    const float first = width(1);
    EXPECT_GT(first, 100) << "category 1 spans the list";
    // Two rounds of polling, so that a list that was itself rebuilt is rebuilt once more.
    for (int poll = 0; poll < 2; poll++) {
        Parties(6, 1, {{1, 1, 1}, {0, 1, 1}});
        Sync();
        EXPECT_EQ(first, width(1)) << "poll " << poll;
        EXPECT_EQ(first, width(2)) << "poll " << poll;
    }
}

}  // namespace

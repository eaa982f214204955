// The party windows over the loopback game server: the shared rules (member keys, the map's
// rules, the context action), the party window's content, title and decoration, the roster's
// selection and counts, the heroes' slots, the buttons' requests by their bytes, and the
// formation panel's enter button and invitations.
#include <map>
#include <string>

#include "ChCli/ChCliInt.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Gm/Pt/PtInt.h"
#include "MsCli/MsCliInt.h"
#include "Pr/Pr.h"
#include "PyCli/PyCliInt.h"
#include "PyCli/PyCliTestHarness.h"
#include "Text/Text.h"
#include "Ui/Ui.h"
#include "Ui/UiTestText.h"

using namespace pytest;

namespace {

// What each frame was last given to show (its text slots as the controls hand them over).
std::map<HFrame, std::string> g_texts;
CtlDrawCalls g_savedDraw;
void RecordText(HFrame frame, const wchar* coded, u32 slot) {
    if (slot == 0) g_texts[frame] = coded ? uitest::Describe(coded) : "";
    if (g_savedDraw.setText) g_savedDraw.setText(frame, coded, slot);
}

std::string Described(const wchar* coded) { return coded ? uitest::Describe(coded) : "(none)"; }

TEST(PtRules, MemberKeysSplitBackAndRejectValuesBeyondTheirRange) {
    EXPECT_EQ(0xFFFEFFFEu, PtMakeKey(0xFFFE, 0xFFFE));
    u32 a = 0, b = 0;
    PtSplitKey(0xFFFEFFFEu, &a, &b);
    EXPECT_EQ(0xFFFEu, a);
    EXPECT_EQ(0xFFFEu, b);
    EXPECT_EQ(0x00030007u, PtMakeKey(3, 7));
    PtSplitKey(0x00030007u, nullptr, &b);
    EXPECT_EQ(7u, b);
    EXPECT_EQ(0u, PtMakeKey(0xFFFF, 1)) << "a player number beyond the range makes no key";
    EXPECT_EQ(0u, PtMakeKey(1, 0x10000));
}

TEST(PtRules, SearchCategoriesRunInDisplayOrderWithTheirNames) {
    const u32 order[] = {1, 2, 0, 4, 3, 5, 5};
    for (u32 i = 0; i < 7; i++) EXPECT_EQ(order[i], PtSearchCategoryAt(i)) << i;
    const u32 names[] = {57782, 57784, 57785, 57786, 57833, 100298};
    for (u32 c = 0; c < 6; c++) EXPECT_EQ(names[c], PtSearchCategoryNameId(c)) << c;
}

TEST(PtRules, ThePartyNoticeSetHasItsEightCodes) {
    u32 n = 0;
    for (u32 code = 0x10000100; code < 0x10000140; code++) n += PtIsPartyNotice(code);
    EXPECT_EQ(8u, n);
    for (u32 code :
         {0x10000118u, 0x10000119u, 0x1000011Au, 0x1000011Bu, 0x1000011Cu, 0x10000120u, 0x10000125u, 0x1000012Fu})
        EXPECT_EQ(1u, PtIsPartyNotice(code)) << std::hex << code;
}

TEST(PtRules, ObserverButtonsSitOneApartWithTheExtraOneEightAfterAndWrap) {
    FrPoint at[5];
    FrSize extent;
    PtObserveBarLayout(4, 1000, at, &extent);  // three teams and the extra button
    EXPECT_FLOAT_EQ(0, at[0].x);
    EXPECT_FLOAT_EQ(25, at[1].x);
    EXPECT_FLOAT_EQ(50, at[2].x);
    EXPECT_FLOAT_EQ(82, at[3].x) << "8 units before the extra button";
    EXPECT_FLOAT_EQ(106, extent.w);
    EXPECT_FLOAT_EQ(24, extent.h);
    // A bar 70 wide: the third button would start at 50, past 70 - 24, and wraps.
    PtObserveBarLayout(4, 70, at, &extent);
    EXPECT_FLOAT_EQ(25, at[1].x);
    EXPECT_FLOAT_EQ(0, at[2].x);
    EXPECT_FLOAT_EQ(25, at[2].y);
    EXPECT_FLOAT_EQ(32, at[3].x);
    EXPECT_FLOAT_EQ(49, extent.h);
}

class PtWindows : public PyFixture {
protected:
    void SetUp() override {
        PyFixture::SetUp();
        StartGame();
        Map(kMap, 0);
        MapRow(0, 0, 0, 8, 8);
        In([] {
            UiRegisterGameWindows();
            CtlDrawCalls c = CtlDraw();
            g_savedDraw = c;
            c.setText = RecordText;
            CtlSetDrawCalls(c);
            MsCliGetCtx()->mapId = kMap;
            MsCliGetCtx()->instanceType = 0;
            ChCliGetCtx()->ownPlayerNumber = kSelf;
            FrSetScreenSize(1000, 800);
        });
    }
    void TearDown() override {
        if (ctx_)
            In([this] {
                if (window_ && FrIsValid(window_)) FrDestroy(window_);
                CtlSetDrawCalls(g_savedDraw);
                ChCliGetCtx()->ownPlayerNumber = 0;
            });
        g_texts.clear();
        PyFixture::TearDown();
    }
    static const u32 kMap = 200, kSelf = 10;
    // The map's type, flags, the least party size that enters without a question, the party
    // limit and the player limit.
    void MapRow(u32 type, u32 flags, u32 least, u32 most, u32 players) {
        In([=] {
            ConstMissionRec r = {};
            r.values[3] = type;
            r.values[4] = flags;
            r.values[6] = least;
            r.values[7] = most;
            r.values[9] = players;
            r.nameId = 777;
            ConstMissionTestSet(kMap, &r);
        });
    }
    void Instance(u32 type, u32 observing = 0) {
        In([=] {
            MsCliGetCtx()->instanceType = type;
            if (observing) MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_OBSERVING;
            else MsCliGetCtx()->instanceFlags &= ~MSCLI_INSTANCE_FLAG_OBSERVING;
        });
    }
    template <class F>
    auto Q(F f) {
        decltype(f()) r{};
        In([&] { r = f(); });
        return r;
    }
    void Open() {
        In([this] {
            window_ = FrCreate(0, 0x20, 89, PtFrame, 0, u"Party");
            FrSetRectAnchored(window_, FrPoint{100, 100}, FrSize{300, 400});
            FrLayoutPass();
        });
    }
    HFrame Child(HFrame f, std::initializer_list<u32> path) {
        return Q([&] {
            for (u32 id : path) f = f ? FrGetChild(f, id) : 0;
            return f;
        });
    }
    HFrame Formation() { return Child(window_, {1}); }
    // The own roster in the formation panel's invite panel.
    HFrame Roster() {
        return Q([this] { return CtlViewGetContent(FrGetChild(FrGetChild(FrGetChild(window_, 1), 8), 0)); });
    }
    std::string Title() {
        return Q([this] { return Described(PtFrameTitle(window_)); });
    }
    std::string TextOf(HFrame f) {
        return Q([&] { return g_texts.count(f) ? g_texts[f] : std::string("(none)"); });
    }
    bool Shown(HFrame f) {
        return Q([&] { return f && FrIsShown(f) != 0; });
    }
    bool Enabled(HFrame f) {
        return Q([&] { return f && FrIsEnabled(f) != 0; });
    }
    void Notify(HFrame to, u32 child, u32 code, void* data) {
        In([&] {
            FrNotifyRecord n{FrGetChild(to, child), child, code, data, nullptr};
            FrMsgSend(FrResolve(to), FR_MSG_NOTIFY, &n, nullptr);
        });
    }
    // A click on a member's status bar (its child 0).
    void ClickStatus(HFrame entry) {
        In([&] {
            FrMouseMsg m{0, 0, 0, 0, 1, 0, 0};
            FrMsgSend(FrResolve(FrGetChild(entry, 0)), FR_MSG_MOUSE_DOWN, &m, nullptr);
        });
    }
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        const std::vector<Message> got = Sent();
        for (size_t i = sent_; i < got.size(); i++) out.push_back(got[i].bytes);
        sent_ = got.size();
        return out;
    }
    size_t sent_ = 0;
    HFrame window_ = 0;
};

// A frame that records the notifications of its children.
std::vector<std::pair<u32, std::vector<u32>>> g_notes;
u32 NoteProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_NOTIFY && in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        std::vector<u32> words;
        if (n->code == 7 && n->in) {
            const PartySelection* s = (const PartySelection*)n->in;
            words = {s->category, s->selected, s->id};
        } else {
            words = {(u32)(uintptr_t)n->in};
        }
        g_notes.push_back({n->code, words});
        return 0;
    }
    return FrDefProc(r, in, out);
}

TEST_F(PtWindows, TheContentIsChosenByWhereThePlayerIs) {
    OwnParty(9, {Player(kSelf)});
    Open();
    EXPECT_NE(0u, Formation()) << "an outpost forms the party";
    EXPECT_EQ(0u, Child(window_, {0}));
    In([this] { FrDestroy(window_); });
    Instance(1);
    Open();
    EXPECT_NE(0u, Child(window_, {0})) << "an instance lists the own party";
    EXPECT_EQ(0u, Formation());
    In([this] { FrDestroy(window_); });
    Instance(1, 1);
    Open();
    EXPECT_NE(0u, Child(window_, {2})) << "an observer sees the match's parties";
    EXPECT_EQ(0u, Child(window_, {0}));
    EXPECT_EQ("1207", Title()) << "no party chosen yet";
}

TEST_F(PtWindows, TheTitleShowsTheSizeUnlessTheMapFormsNoParty) {
    OwnParty(9, {Player(kSelf), Player(11), Henchman(40)});
    Open();
    EXPECT_EQ("52068{1:3,2:8}", Title());
    Deliver(0x1CD, {9, 13, 0});
    EXPECT_EQ("52068{1:4,2:8}", Title());
    In([this] { FrDestroy(window_); });

    MapRow(0, 0x80000, 0, 8, 8);
    Open();
    EXPECT_EQ("1207", Title());
    FrIntSize least{};
    In([&] { FrGetMinSize(&least, window_); });
    EXPECT_EQ(150, least.w);
    EXPECT_EQ(50, least.h);
    EXPECT_EQ(0u, Child(window_, {1, 8})) << "no invitations on such a map";
}

TEST_F(PtWindows, TeamColoursKeepTheirAlphaAndTeamEightLooksLikeSeven) {
    In([] {
        EXPECT_EQ(PtTeamColour(7), PtTeamColour(8));
        for (u32 t = 1; t <= 8; t++) EXPECT_EQ(190u, PtTeamColour(t) >> 24) << t;
        EXPECT_NE(PtTeamColour(1), PtTeamColour(2));
    });
}

TEST_F(PtWindows, TheRosterListsOnlyItsPartyAndKeepsOneSelection) {
    OwnParty(9, {Player(kSelf), Player(11), Henchman(40)});
    HFrame note = Q([] { return FrCreate(0, 0, 5, NoteProc, 0, nullptr); });
    HFrame roster = Q([&] { return FrCreate(note, 0x300, 0, PtRoster, 0, nullptr); });
    HFrame players = Child(roster, {0}), henchmen = Child(roster, {1});
    EXPECT_NE(0u, Child(players, {kSelf}));
    EXPECT_NE(0u, Child(players, {11}));
    EXPECT_NE(0u, Child(henchmen, {40}));
    // Another party's player is not ours.
    Describe(12, {Player(30)});
    Deliver(0x1CD, {12, 31, 0});
    EXPECT_EQ(0u, Child(players, {31}));

    g_notes.clear();
    ClickStatus(Child(players, {11}));
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(7u, g_notes.back().first);
    EXPECT_EQ((std::vector<u32>{9, 1, 11}), g_notes.back().second);
    ClickStatus(Child(henchmen, {40}));
    EXPECT_EQ((std::vector<u32>{2, 1, 40}), g_notes.back().second) << "one selection over all lists";
    PartySelection s{};
    In([&] { FrSendMsg(roster, 70, nullptr, &s); });
    EXPECT_EQ(40u, s.id);

    // The selected player leaves: the selection is cleared with an all-zero record.
    ClickStatus(Child(players, {11}));
    Deliver(0x1D2, {9, 11});  // player 11 removed
    EXPECT_EQ(0u, Child(players, {11}));
    EXPECT_EQ((std::vector<u32>{0, 0, 0}), g_notes.back().second);
    In([&] { FrDestroy(note); });
}

TEST_F(PtWindows, RequestRowsSelectTheNextOrThePreviousWhenTheSelectedOneGoes) {
    OwnParty(9, {Player(kSelf)});
    Describe(20, {Player(21)});
    Describe(30, {Player(31), Player(32)});
    Describe(40, {Player(41)});
    HFrame note = Q([] { return FrCreate(0, 0, 5, NoteProc, 0, nullptr); });
    HFrame roster = Q([&] { return FrCreate(note, 0x8300, 0, PtRoster, 0, nullptr); });
    g_notes.clear();
    auto selected = [&] {
        PartySelection s{};
        In([&] { FrSendMsg(roster, 70, nullptr, &s); });
        return s;
    };
    Deliver(0x1C7, {20});
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(6u, g_notes.front().first);
    EXPECT_EQ(1u, g_notes.front().second[0]) << "the roster is no longer empty";
    EXPECT_EQ(20u, selected().id) << "the first request is selected";
    Deliver(0x1C7, {30});
    Deliver(0x1C7, {40});
    EXPECT_EQ(20u, selected().id);
    // Declining the selected one selects the next; the last one selects the one before.
    Deliver(0x1C9, {20});  // declined
    EXPECT_EQ(30u, selected().id);
    In([&] {
        PartySelection s{4, 1, 40};
        FrNotifyRecord item{0, 40, 7, &s, nullptr};
        FrNotifyRecord n{FrGetChild(roster, 2), 2, 6, &item, nullptr};
        FrMsgSend(FrResolve(roster), FR_MSG_NOTIFY, &n, nullptr);
    });
    EXPECT_EQ(40u, selected().id);
    Deliver(0x1CA, {40});
    EXPECT_EQ(30u, selected().id);
    // The party entry of the two-player party counts them; a party of one shows no count.
    HFrame row = Child(roster, {2, 30});
    EXPECT_TRUE(Shown(Child(row, {2})));
    EXPECT_EQ("1221{1:2}", TextOf(Child(row, {2})));
    g_notes.clear();
    Deliver(0x1C9, {30});
    EXPECT_EQ(0u, selected().category);
    bool emptied = false;
    for (const auto& n : g_notes)
        if (n.first == 6 && n.second[0] == 0) emptied = true;
    EXPECT_TRUE(emptied) << "the last request gone: the roster reports it is empty";
    In([&] { FrDestroy(note); });
}

TEST_F(PtWindows, ThePartyEntryTipListsPlayersWithTheirHeroesThenHenchmen) {
    Describe(20, {Player(21), Hero(21, 50), Hero(21, 51), Henchman(60)});
    std::string tip = Q([] { return Described(PtPartyEntryTipText(20)); });
    // Four lines (player, hero, hero, henchman) with text 2 between them and none after.
    size_t lines = 0, breaks = 0;
    for (size_t at = 0; (at = tip.find("1222{", at)) != std::string::npos; at++) lines++;
    for (size_t at = 0; (at = tip.find("50540{", at)) != std::string::npos; at++) lines++;
    for (size_t at = 0; (at = tip.find("+2", at)) != std::string::npos; at++) breaks++;
    EXPECT_EQ(4u, lines) << tip;
    EXPECT_EQ(3u, breaks) << tip;
    EXPECT_EQ(0u, tip.rfind("1+1222{", 0)) << tip;
    EXPECT_LT(tip.find("50540"), tip.rfind("1222")) << "the henchman comes last";
    EXPECT_NE("+2", tip.substr(tip.size() - 2));
}

TEST_F(PtWindows, HeroesKeepSevenSlotsAndCloseTheGapWhenOneLeaves) {
    OwnParty(9, {Player(kSelf), Hero(kSelf, 50, 1), Hero(kSelf, 51, 2), Hero(kSelf, 52, 3)});
    HFrame note = Q([] { return FrCreate(0, 0, 5, NoteProc, 0, nullptr); });
    HFrame roster = Q([&] { return FrCreate(note, 0x300, 0, PtRoster, 0, nullptr); });
    HFrame self = Child(roster, {0, kSelf});
    ASSERT_NE(0u, self);
    HFrame third = Child(self, {4 + 52});
    ASSERT_NE(0u, third);
    EXPECT_EQ("4{1:3}", TextOf(Child(third, {1}))) << "the own hero's commander button shows its slot";
    Deliver(0x1C5, {9, kSelf, 51});  // the second hero leaves
    EXPECT_EQ(0u, Child(self, {4 + 51}));
    EXPECT_EQ("4{1:2}", TextOf(Child(third, {1})));
    // A hero click selects the hero by its owner and agent.
    g_notes.clear();
    ClickStatus(third);
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ((std::vector<u32>{3, 1, PtMakeKey(kSelf, 52)}), g_notes.back().second);
    // An eighth hero of one player has no slot and is dropped.
    for (u32 h = 53; h <= 58; h++) Deliver(0x1C4, {9, kSelf, h, h, 0});
    EXPECT_EQ(0u, Child(self, {4 + 58}));
    EXPECT_NE(0u, Child(self, {4 + 57}));
    // A hero agent beyond the key range is dropped too.
    Deliver(0x1C5, {9, kSelf, 57});
    Deliver(0x1C4, {9, kSelf, 0xFFFF, 1, 0});
    EXPECT_EQ(0u, Child(self, {4 + 0xFFFF}));
    In([&] { FrDestroy(note); });
}

TEST_F(PtWindows, TheContextActionFollowsTheSelectionAndWhoLeads) {
    OwnParty(9, {Player(kSelf), Player(11)});
    // {category, selected, id, leads} -> {enabled, tooltip}
    const u32 cases[][6] = {
        {9, 1, kSelf, 1, 0, 1209},                 // oneself while leading
        {9, 1, kSelf, 0, 0, 51806},                // oneself, not leading
        {9, 1, 11, 1, 1, 1209},                    // another player while leading
        {9, 1, 11, 0, 0, 51806},                   // not leading
        {3, 1, PtMakeKey(11, 50), 1, 0, 51805},    // another player's hero
        {3, 1, PtMakeKey(kSelf, 50), 0, 1, 1209},  // one's own hero, leading or not
        {5, 1, 30, 1, 1, 1211},                    // an outgoing request: cancel
        {2, 1, 40, 0, 0, 51806},                   // a henchman, not leading
        {0, 0, 0, 1, 0, 1209},                     // nothing selected
    };
    for (const auto& c : cases) {
        In([&] {
            if (c[3]) PyCliGetCtx()->flags |= PYCLI_FLAG_LEADER;
            else PyCliGetCtx()->flags &= ~(u32)PYCLI_FLAG_LEADER;
            const PtContextState s = PtContextActionState(PartySelection{c[0], c[1], c[2]});
            EXPECT_EQ(c[4], s.enabled) << c[0] << " " << c[2] << " " << c[3];
            EXPECT_EQ(c[5], s.tip) << c[0] << " " << c[2] << " " << c[3];
        });
    }
}

TEST_F(PtWindows, TheFormationButtonsKickTheSelectedPlayerAndInviteByName) {
    OwnParty(9, {Player(kSelf), Player(11)});
    Open();
    HFrame context = Child(window_, {1, 1}), leave = Child(window_, {1, 2});
    ASSERT_NE(0u, context);
    EXPECT_TRUE(Shown(leave)) << "two members may leave";
    EXPECT_FALSE(Enabled(context)) << "nothing selected";
    HFrame second = Child(Roster(), {0, 11});
    ASSERT_NE(0u, second);
    ClickStatus(second);
    EXPECT_TRUE(Enabled(context));
    Requests();
    In([&] { FrSendMsg(context, 82, nullptr, nullptr); });
    EXPECT_EQ((std::vector<std::string>{Id(0xAF) + Le16(11)}), Requests());
    EXPECT_FALSE(Enabled(context)) << "the action is used up";

    // A typed name wins over the target; a second invitation within a second is dropped.
    HFrame invite = Child(window_, {1, 8});
    In([&] { CtlEditSetText(FrGetChild(invite, 2), u"Someone"); });
    Notify(invite, 2, 6, nullptr);
    EXPECT_TRUE(Enabled(Child(invite, {1})));
    Notify(invite, 1, 9, nullptr);
    Notify(invite, 1, 9, nullptr);
    EXPECT_EQ((std::vector<std::string>{Id(0xA8) + Le16(7) + Utf16(u"Someone")}), Requests());
}

TEST_F(PtWindows, ASoloPlayerHasNoLeaveButtonAndOnlyTheLeaderInvites) {
    OwnParty(9, {Player(kSelf)}, false);
    Open();
    EXPECT_FALSE(Shown(Child(window_, {1, 2})));
    EXPECT_FALSE(Shown(Child(window_, {1, 8, 1}))) << "not the leader: no invite button";
    EXPECT_FALSE(Shown(Child(window_, {1, 0}))) << "nor the enter button";
    In([] { PyCliGetCtx()->flags |= PYCLI_FLAG_LEADER; });
    In([] { FrPostNotice(PYCLI_NOTICE_LEADER, nullptr, nullptr); });
    EXPECT_TRUE(Shown(Child(window_, {1, 8, 1})));
    EXPECT_TRUE(Shown(Child(window_, {1, 0})));
}

TEST_F(PtWindows, TheEnterButtonIsLabelledByTheMap) {
    // {map type, map flags, instance type} -> label
    const u32 cases[][4] = {
        {0, 0x100000, 0, 1214}, {9, 0, 0, 36701},  {0, 0x40000, 0, 31436},
        {0, 0, 0, 31437},       {15, 0, 0, 61768}, {4, 0, 0, 61767},
    };
    OwnParty(9, {Player(kSelf)});
    for (const auto& c : cases) {
        MapRow(c[0], c[1], 0, 8, 8);
        Open();
        HFrame enter = Child(window_, {1, 0});
        ASSERT_NE(0u, enter) << c[0];
        EXPECT_EQ("" + std::to_string(c[3]), TextOf(enter)) << c[0] << " " << c[1];
        In([this] { FrDestroy(window_); });
    }
    // Types 2 and 3 have no enter button; nor has a map flagged 0x1000000.
    for (const auto& c : {std::pair<u32, u32>{2, 0}, {3, 0}, {15, 0x1000000}}) {
        MapRow(c.first, c.second, 0, 8, 8);
        EXPECT_EQ(0u, Q([] { return PtMapHasEnterButton(); })) << c.first;
    }
}

TEST_F(PtWindows, ASmallPartyIsAskedBeforeEnteringAndTheQueueIsJoinedOrLeft) {
    OwnParty(9, {Player(kSelf), Player(11), Henchman(40)});
    MapRow(0, 0x100, 4, 8, 8);
    Open();
    HFrame formation = Formation();
    Requests();
    Notify(formation, 0, 6, nullptr);
    HFrame box = Child(formation, {11});
    ASSERT_NE(0u, box) << "three of at least four: asked first";
    EXPECT_TRUE(Requests().empty());
    Notify(formation, 11, 11, nullptr);
    In([] { PyCliGetCtx()->flags &= ~(u32)PYCLI_FLAGS_PENDING; });
    EXPECT_EQ((std::vector<std::string>{Id(0xAC) + "\x01"}), Requests()) << "accepted: entered with 1";
    EXPECT_FALSE(Enabled(Child(formation, {0}))) << "waiting for the server";
    In([this] { FrDestroy(window_); });

    // Flag 0x80000 never asks.
    MapRow(0, 0x100 | 0x80000, 4, 8, 8);
    Open();
    Notify(Formation(), 0, 6, nullptr);
    EXPECT_EQ(0u, Child(Formation(), {11}));
    EXPECT_EQ(1u, Requests().size());
    In([this] { FrDestroy(window_); });
    In([] { PyCliGetCtx()->flags &= ~(u32)PYCLI_FLAGS_PENDING; });

    // A queue outpost joins the queue, or leaves it while the lobby is open.
    MapRow(4, 0, 0, 8, 8);
    Open();
    Notify(Formation(), 0, 6, nullptr);
    EXPECT_EQ((std::vector<std::string>{Id(0x9F)}), Requests());
    In([] {
        PyCliGetCtx()->flags = (PyCliGetCtx()->flags & ~(u32)PYCLI_FLAGS_PENDING) | PYCLI_FLAG_LOBBY_OPEN;
        PyCliErrorNotice refused{2, TextFromId(1)};
        FrPostNotice(PYCLI_NOTICE_ERROR, &refused, nullptr);
    });
    Notify(Formation(), 0, 6, nullptr);
    EXPECT_EQ((std::vector<std::string>{Id(0xA0)}), Requests());
}

TEST_F(PtWindows, EntryDataBlocksEnteringUntilTheMissionSelectionCloses) {
    OwnParty(9, {Player(kSelf)});
    Open();
    HFrame enter = Child(window_, {1, 0});
    EXPECT_TRUE(Enabled(enter));
    ServerSend(0x1D9, {V::Bytes(std::string("\x05\x00", 2)), 0});
    EXPECT_FALSE(Enabled(enter));
    In([this] { FrSendMsg(window_, 73, (void*)(uintptr_t)0, nullptr); });
    EXPECT_TRUE(Enabled(enter));
    In([this] { FrSendMsg(window_, 73, (void*)(uintptr_t)1, nullptr); });
    EXPECT_FALSE(Enabled(enter));
}

}  // namespace

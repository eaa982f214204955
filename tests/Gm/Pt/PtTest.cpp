// The party windows over the loopback game server: the shared rules (member keys, the map's
// rules, the context action), the party window's content, title and decoration, the roster's
// selection and counts, the heroes' slots, the buttons' requests by their bytes, and the
// formation panel's enter button and invitations.
#include <algorithm>
#include <map>
#include <string>

#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliServerTables.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Gm/Gm.h"
#include "Gm/GmRearrangeCheck.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Pt/PtInt.h"
#include "MsCli/MsCliInt.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "PyCli/PyCliInt.h"
#include "PyCli/PyCliTestHarness.h"
#include "Support/TestLog.h"
#include "Text/Lang.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiTestText.h"

using namespace pytest;

namespace {

// What each frame was last given to show (its text slots as the controls hand them over).
std::map<HFrame, std::string> g_texts;
// Every text a frame was given, in any slot (a drop list's entries take slots of their own).
std::multimap<HFrame, std::string> g_slotTexts;
CtlDrawCalls g_savedDraw;
void RecordText(HFrame frame, const wchar* coded, u32 slot) {
    if (slot == 0) g_texts[frame] = coded ? uitest::Describe(coded) : "";
    g_slotTexts.insert({frame, coded ? uitest::Describe(coded) : ""});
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
        AddCharFormats();  // the character service's hero records come over the game channel too
        StartGame();
        Map(kMap, 0);
        MapRow(0, 0, 0, 8, 8);
        In([] {
            gmtest::RegisterDisplayWindows();
            PtInstall();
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
                gmtest::GiveBackDisplayWindows();
                CtlSetDrawCalls(g_savedDraw);
                ChCliGetCtx()->ownPlayerNumber = 0;
            });
        g_texts.clear();
        g_slotTexts.clear();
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
    // A hero record of the character client (0x74): the hero id, level 20, its primary
    // profession, no appearance of its own.
    static Values HeroRecord(u32 hero, u32 primary) {
        Values v = {hero, 20, primary, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 10; i++) v.push_back(0);
        v.push_back(u"");
        return v;
    }
    // The values of a drop list's entries in order.
    std::vector<u32> ListValues(HFrame list) {
        return Q([&] {
            std::vector<u32> out;
            u32 count = 0;
            if (list) FrSendMsg(list, 74, &count, nullptr);
            for (u32 i = 0; i < count; i++) out.push_back(CtlDropListGetItemValue(list, i));
            return out;
        });
    }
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

// The observer's team buttons show a guild team's cape picture, the map image its cape word
// picks: an image the tables leave without a file, or with an id no file can have, leaves the
// face in the team's colour and the bar as it would be.
TEST_F(PtWindows, AGuildTeamWhoseCapePicksNoPictureFileKeepsItsButton) {
    const u32 kPattern = 3, kBeyond = 0xFF000000;
    const u32 saved = Q([] { return ConstWorldGetMapFileId(kPattern); }),
              emblem = Q([] { return ConstWorldGetValue32(0); });
    In([&] { ConstWorldTestSetCape(0, nullptr, 0, emblem, kPattern, kBeyond); });
    Instance(1, 1);
    struct Row {
        u32 party, word;
        const char* what;
    };
    const Row rows[] = {{1, 600, "a word beyond the images reads the first, which has no file"},
                        {2, kPattern, "an image whose id no file can have"}};
    for (const Row& r : rows) {
        Deliver(0x1AF, {r.party, 100 + r.party, MSN_TEAM_GUILD_DATA | MSN_TEAM_CAPE_SHOWN, r.party, 1, u"Capes"});
        Deliver(0x1B0, {r.party, 1, 2, 3, 4, 5, r.word, 7, 200, 201, u"Guild of Capes", u"CAPES"});
    }
    TestLogCapture log;
    Open();
    for (const Row& r : rows) EXPECT_NE(0u, Child(window_, {2, 0, r.party + 1})) << r.what;
    EXPECT_EQ(2u, log.Count("names no file"));
    In([&] { ConstWorldTestSetCape(0, nullptr, 0, emblem, kPattern, saved); });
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
    // Lines with text 2 between them and none after: a hero whose owner is not one of the
    // party's players (the owner left before the hero's removal, or is still to join) has no
    // line and leaves no break behind.
    const struct {
        const char* what;
        u32 party;
        std::vector<Member> members;
        size_t lines;
    } cases[] = {
        {"two heroes under their owner", 20, {Player(21), Hero(21, 50), Hero(21, 51), Henchman(60)}, 4},
        {"a hero of no player of the party", 22, {Player(21), Hero(23, 52), Henchman(60)}, 2},
        {"the last hero of no player", 24, {Player(21), Hero(21, 50), Henchman(60), Hero(23, 52)}, 3},
    };
    for (const auto& c : cases) {
        Describe(c.party, c.members);
        const u32 party = c.party;
        std::string tip = Q([party] { return Described(PtPartyEntryTipText(party)); });
        size_t lines = 0, breaks = 0;
        for (size_t at = 0; (at = tip.find("1222{", at)) != std::string::npos; at++) lines++;
        for (size_t at = 0; (at = tip.find("50540{", at)) != std::string::npos; at++) lines++;
        for (size_t at = 0; (at = tip.find("+2", at)) != std::string::npos; at++) breaks++;
        EXPECT_EQ(c.lines, lines) << c.what << ": " << tip;
        EXPECT_EQ(c.lines - 1, breaks) << c.what << ": " << tip;
        EXPECT_EQ(0u, tip.rfind("1+1222{", 0)) << c.what << ": " << tip;
        if (tip.find("50540") != std::string::npos)
            EXPECT_LT(tip.rfind("50540"), tip.rfind("1222")) << c.what << ": the henchman comes last";
        EXPECT_NE("+2", tip.substr(tip.size() - 2)) << c.what << ": " << tip;
    }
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
    // Checking the commander button asks for the hero's commander window by its value.
    In([this] { Watch(0x10000197, 1); });
    Notify(third, 1, 7, nullptr);
    ASSERT_NE(nullptr, Last(0x10000197));
    EXPECT_EQ(3u, Last(0x10000197)->Word(0));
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

// The server describes the own party anew without a henchman (the party client tells no one),
// then the henchman joins again: the roster, which still lists it, lists it once.
TEST_F(PtWindows, AHenchmanJoiningAgainAfterThePartyIsDescribedAnewIsListedOnce) {
    OwnParty(9, {Player(kSelf), Henchman(40)});
    HFrame roster = Q([] { return FrCreate(0, 0x300, 0, PtRoster, 0, nullptr); });
    ASSERT_NE(0u, Child(roster, {1, 40}));
    Describe(9, {Player(kSelf)});
    Deliver(0x1C1, {9, 40, u"Hench", 0, 0});
    EXPECT_EQ(1u, Q([&] {
                  u32 n = 0;
                  HFrame list = FrGetChild(roster, 1);
                  for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                       f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                      n++;
                  return n;
              }));
    In([&] { FrDestroy(roster); });
}

// The server describes the own party anew without a player who was ready, under the open
// party window: his row goes, the player's own ready menu still answers and sends, and an
// agent status that follows him (the target display's) loses his ready mark, also when it is
// told to follow him again; it gains the mark back when he joins again.
TEST_F(PtWindows, APartyDescribedAnewWithoutAReadyPlayerTakesHisRowAndMark) {
    In([] {
        std::vector<ChCliPlayerRecord>& players = ChCliGetCtx()->players;
        if (players.size() <= 11) players.resize(12);
        players[11].agent = 77;
    });
    OwnParty(9, {Player(kSelf), Player(11, 2)});
    Open();
    const HFrame roster = Roster();
    const HFrame self = Child(roster, {0, kSelf});
    ASSERT_NE(0u, Child(self, {1})) << "the ready menu";
    ASSERT_NE(0u, Child(roster, {0, 11}));
    const HFrame status = Q([] {
        HFrame f = FrCreate(0, 0, 108, GmAgentStatusProc, 0, nullptr);
        FrSendMsg(f, 72, (void*)(uintptr_t)11, nullptr);
        return f;
    });
    const auto mark = [&] {
        return Q([&] {
            HFrame m = FrGetChild(status, 1);
            return m ? (FrIsShown(m) ? 2 : 1) : 0;
        });
    };
    ASSERT_EQ(2, mark()) << "shown: he is ready";

    Describe(9, {Player(kSelf)});
    EXPECT_EQ(0u, Child(roster, {0, 11}));
    EXPECT_EQ(0, mark()) << "he left";
    Requests();
    Notify(self, 1, 7, (void*)(uintptr_t)1);
    EXPECT_EQ((std::vector<std::string>{Id(0xB6) + "\x01"}), Requests()) << "the own ready choice";
    In([&] { FrSendMsg(status, 72, (void*)(uintptr_t)11, nullptr); });
    EXPECT_EQ(0, mark()) << "following him again";

    Deliver(0x1CD, {9, 11, 2});
    EXPECT_EQ(2, mark()) << "he joined again, ready";
    In([&] { FrDestroy(status); });
}

// The server lets the player observe a game whose instance is no battle: the party window's
// observer panel finds no teams (they belong to battles) and its title names none.
TEST_F(PtWindows, AnObservedGameOfAnotherKindHasNoTeams) {
    for (u32 type : {0u, 2u}) {
        Instance(type, 1);
        Open();
        EXPECT_NE(0u, Child(window_, {2})) << "the observer panel, instance type " << type;
        EXPECT_EQ(Q([] { return Described(TextFromId(1207)); }), Title()) << type;
        In([this] { FrDestroy(window_); });
        window_ = 0;
    }
}

// A stand-in for the commander window showing agent 51: it answers 0x10000181 for that agent,
// asked by the agent's value as the commander compares it.
u32 OpenCommanderProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == 0x10000181) {
        if ((u32)(uintptr_t)in == 51 && out) *(u32*)out = 1;
        return 0;
    }
    return FrDefProc(r, in, out);
}

// The own heroes' commander buttons are checked while their commanders show: when the row is
// made under an open commander, and as commanders are shown (0x10000182) and closed
// (0x10000180), each notice carrying the hero's agent by value.
TEST_F(PtWindows, CommanderButtonsFollowTheirCommanders) {
    HFrame commander = Q([] {
        HFrame f = FrCreate(0, 0, 6, OpenCommanderProc, 0, nullptr);
        FrRegisterNotice(f, 0x10000181);
        return f;
    });
    OwnParty(9, {Player(kSelf), Hero(kSelf, 50, 1), Hero(kSelf, 51, 2)});
    HFrame roster = Q([] { return FrCreate(0, 0x300, 0, PtRoster, 0, nullptr); });
    HFrame first = Child(roster, {0, kSelf, 4 + 50, 1}), second = Child(roster, {0, kSelf, 4 + 51, 1});
    ASSERT_NE(0u, first);
    ASSERT_NE(0u, second);
    auto checked = [&](HFrame b) {
        return Q([&] {
            u32 on = 0;
            FrSendMsg(b, 72, nullptr, &on);
            return on;
        });
    };
    EXPECT_EQ(0u, checked(first));
    EXPECT_EQ(1u, checked(second)) << "made while its commander shows";
    // {notice, agent, first button, second button}; the last is another agent's commander.
    const struct {
        u32 code, hero, first, second;
    } steps[] = {
        {0x10000182, 50, 1, 1}, {0x10000180, 51, 1, 0}, {0x10000180, 50, 0, 0},
        {0x10000182, 51, 0, 1}, {0x10000182, 77, 0, 1},
    };
    for (const auto& s : steps) {
        In([&] { FrPostNotice(s.code, (void*)(uintptr_t)s.hero, nullptr); });
        EXPECT_EQ(s.first, checked(first)) << std::hex << s.code << " " << std::dec << s.hero;
        EXPECT_EQ(s.second, checked(second)) << std::hex << s.code << " " << std::dec << s.hero;
    }
    In([&] {
        FrDestroy(roster);
        FrDestroy(commander);
    });
}

TEST_F(PtWindows, OnlyThePlayerHimselfInAnOutpostHasTheReadyMenu) {
    OwnParty(9, {Player(kSelf), Player(11)});
    auto roster = [&] { return Q([] { return FrCreate(0, 0x300, 0, PtRoster, 0, nullptr); }); };
    HFrame r = roster();
    HFrame self = Child(r, {0, kSelf});
    ASSERT_NE(0u, Child(self, {1})) << "the ready menu";
    EXPECT_EQ(0u, Child(r, {0, 11, 1}));
    // Choosing ready sends it once; choosing not ready while not ready sends nothing.
    Requests();
    Notify(self, 1, 7, (void*)(uintptr_t)1);
    EXPECT_EQ((std::vector<std::string>{Id(0xB6) + "\x01"}), Requests());
    Notify(self, 1, 7, (void*)(uintptr_t)2);
    EXPECT_TRUE(Requests().empty());
    In([&] { FrDestroy(r); });
    for (u32 observing : {0u, 1u}) {
        Instance(observing ? 0 : 1, observing);
        r = roster();
        EXPECT_EQ(0u, Child(r, {0, kSelf, 1})) << observing;
        In([&] { FrDestroy(r); });
    }
}

// The player's row is known by its agent before the server has told the player's number (the
// instance entry names the player first): its ready menu is made without asking the party
// about a number it does not list.
TEST_F(PtWindows, TheReadyMenuBeforeThePlayersNumberIsKnown) {
    OwnParty(9, {Player(kSelf, 2), Player(11)});
    In([] {
        ChCliGetCtx()->ownPlayerNumber = 0;
        MsCliGetCtx()->playerAgent = kSelf;
        std::vector<ChCliPlayerRecord>& players = ChCliGetCtx()->players;
        if (players.size() <= kSelf) players.resize(kSelf + 1);
        players[kSelf].agent = 77;
    });
    HFrame r = Q([] { return FrCreate(0, 0x300, 0, PtRoster, 0, nullptr); });
    HFrame self = Child(r, {0, kSelf});
    ASSERT_NE(0u, self);
    EXPECT_NE(0u, Child(self, {1})) << "the ready menu";
    EXPECT_EQ(0u, Child(r, {0, 11, 1}));
    In([&] { FrDestroy(r); });
}

TEST_F(PtWindows, TheContextActionFollowsTheSelectionAndWhoLeads) {
    OwnParty(9, {Player(kSelf), Player(11)});
    ServerSend(0x74, HeroRecord(5, 1));
    ServerSend(0x72, {5, 50, 0, 0});  // the character client holds hero 5 as agent 50
    // {category, selected, id, leads} -> {enabled, tooltip}
    const u32 cases[][6] = {
        {9, 1, kSelf, 1, 0, 1209},                  // oneself while leading
        {9, 1, kSelf, 0, 0, 51806},                 // oneself, not leading
        {9, 1, 11, 1, 1, 1209},                     // another player while leading
        {9, 1, 11, 0, 0, 51806},                    // not leading
        {3, 1, PtMakeKey(11, 50), 1, 0, 51805},     // another player's hero
        {3, 1, PtMakeKey(kSelf, 50), 0, 1, 1209},   // one's own hero, leading or not
        {3, 1, PtMakeKey(kSelf, 51), 1, 0, 51805},  // an own hero the character client lacks
        {5, 1, 30, 1, 1, 1211},                     // an outgoing request: cancel
        {2, 1, 40, 0, 0, 51806},                    // a henchman, not leading
        {0, 0, 0, 1, 0, 1209},                      // nothing selected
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

// The context action sends away an own hero only while the character client holds it: a party
// entry of a hero it never activated, or one it deactivated before the party dropped the entry,
// leaves the action disabled, and a click then sends nothing.
TEST_F(PtWindows, TheContextActionSendsAwayOnlyTheHeroesTheCharacterClientHolds) {
    ServerSend(0x74, HeroRecord(5, 1));
    ServerSend(0x72, {5, 50, 0, 0});
    OwnParty(9, {Player(kSelf), Hero(kSelf, 50, 5), Hero(kSelf, 51, 6)});
    Open();
    HFrame context = Child(window_, {1, 1});
    HFrame held = Child(Roster(), {0, kSelf, 4 + 50}), unknown = Child(Roster(), {0, kSelf, 4 + 51});
    ASSERT_NE(0u, context);
    ASSERT_NE(0u, held);
    ASSERT_NE(0u, unknown);
    Requests();
    ClickStatus(unknown);
    EXPECT_FALSE(Enabled(context)) << "a hero without an activation";
    In([&] { FrSendMsg(context, 82, nullptr, nullptr); });
    EXPECT_TRUE(Requests().empty());

    ClickStatus(held);
    EXPECT_TRUE(Enabled(context));
    ServerSend(0x75, {50});  // deactivated while the party still lists it
    EXPECT_FALSE(Enabled(context)) << "the action follows the character client";
    In([&] { FrSendMsg(context, 82, nullptr, nullptr); });
    EXPECT_TRUE(Requests().empty());

    ServerSend(0x72, {5, 50, 0, 0});
    ClickStatus(held);
    ASSERT_TRUE(Enabled(context));
    In([&] { FrSendMsg(context, 82, nullptr, nullptr); });
    EXPECT_EQ((std::vector<std::string>{Id(0x24) + Le16(5)}), Requests()) << "hero 5 is sent away by its id";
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

TEST_F(PtWindows, AssistButtonsFollowTheTargetsThePlayersCall) {
    OwnParty(9, {Player(kSelf), Player(11), Player(12)});
    Open();
    HFrame second = Child(Roster(), {0, 11}), third = Child(Roster(), {0, 12});
    ASSERT_NE(0u, second);
    ASSERT_NE(0u, third);
    HFrame assist = Child(second, {2}), other = Child(third, {2});
    ASSERT_NE(0u, assist);
    EXPECT_FALSE(Shown(assist)) << "nothing called";
    auto lit = [&](HFrame b) { return Q([&] { return (u32)(FrGetUserData(b) & 1); }); };
    // Player 11 calls agent 500: its button shows, lit; 12 calling after it dims 11's.
    In([] { PyCliSetPlayerAgent(11, 500); });
    EXPECT_TRUE(Shown(assist));
    EXPECT_EQ(1u, lit(assist));
    EXPECT_FALSE(Shown(other));
    In([] { PyCliSetPlayerAgent(12, 501); });
    EXPECT_TRUE(Shown(other));
    EXPECT_EQ(1u, lit(other));
    EXPECT_EQ(0u, lit(assist)) << "only the newest call is lit";
    EXPECT_TRUE(Shown(assist));
    // A call taken back hides that player's button.
    In([] { PyCliSetPlayerAgent(11, 0); });
    EXPECT_FALSE(Shown(assist));
    EXPECT_TRUE(Shown(other));
    // So does the server clearing the caller's status (0x1D1, notice 0x10000123); a new call
    // shows it again.
    Deliver(0x1D1, {9, 12});
    EXPECT_FALSE(Shown(other));
    In([] { PyCliSetPlayerAgent(12, 502); });
    EXPECT_TRUE(Shown(other));
}

// The pointer coming onto an assist button brings the party window to the front of the
// windows made after it.
TEST_F(PtWindows, HoveringAnAssistButtonBringsThePartyWindowToTheFront) {
    OwnParty(9, {Player(kSelf), Player(11)});
    Open();
    In([] { PyCliSetPlayerAgent(11, 500); });
    HFrame assist = Child(Child(Roster(), {0, 11}), {2});
    ASSERT_NE(0u, assist);
    ASSERT_TRUE(Shown(assist));
    // Of the party window and the window made after it, the one nearer the front.
    HFrame later = 0;
    auto front = [&] {
        return Q([&] {
            HFrame f = 0;
            for (FrameRecord* r : FrPopupOrder())
                if (r->handle == window_ || r->handle == later) f = r->handle;
            return f;
        });
    };
    In([&] {
        later = FrCreate(0, 0x20, 5, FrDefProc, 0, nullptr);
        FrSetRectAnchored(later, FrPoint{800, 20}, FrSize{50, 50});
        FrLayoutPass();
    });
    EXPECT_EQ(later, front());
    In([&] {
        FrRect r{};
        FrGetFrameRect(&r, assist);
        FrSize screen{};
        FrGetScreenExtent(&screen);
        FrMouseEvent e{5, 0, (r.x0 + r.x1) / 2 / screen.w, (r.y0 + r.y1) / 2 / screen.h, 0, 0};
        EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_MOUSE_MOVE, sizeof e, nullptr, nullptr};
        FrOnMouseMove(&info, &e);
    });
    EXPECT_TRUE(Q([&] { return FrIsMouseOver(assist) != 0; }));
    EXPECT_EQ(window_, front());
    In([&] { FrDestroy(later); });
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

TEST_F(PtWindows, AMapThatNamesNoLimitsStillTakesInvitations) {
    // This build's map table carries no records: a limit of 0 limits nothing.
    MapRow(0, 0, 0, 0, 0);
    OwnParty(9, {Player(kSelf), Player(11)});
    Open();
    EXPECT_TRUE(Shown(Child(window_, {1, 8, 1})));
    EXPECT_TRUE(Shown(Child(window_, {1, 8, 2})));
    MapRow(0, 0, 0, 2, 8);
    In([this] { FrDestroy(window_); });
    Open();
    EXPECT_FALSE(Shown(Child(window_, {1, 8, 1}))) << "a full party invites no one";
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

// ---- the party search ----

class PtSearchWindow : public PtWindows {
protected:
    // An advertised party: {id, district, region, size, second count, category, flags, text,
    // leader, primary, secondary, level, order}.
    void Entry(u32 id, u32 category = 1, u32 size = 2, const char16_t* text = u"Looking", u32 district = 1) {
        Deliver(0x1DF, {id, district, 0, size, 0, category, 0, text, u"Leader", 1, 2, 20, id});
    }
    void OpenSearch() {
        In([this] {
            MsCliGetCtx()->district = 1;
            MsCliGetCtx()->districtLanguage = 0;
            search_ = FrCreate(0, 0x20, 47, PartySearch, 0, nullptr);
            FrSetRectAnchored(search_, FrPoint{50, 50}, FrSize{720, 480});
            FrLayoutPass();
        });
    }
    void TearDown() override {
        if (ctx_)
            In([this] {
                if (search_ && FrIsValid(search_)) FrDestroy(search_);
            });
        PtWindows::TearDown();
    }
    HFrame PartyPage() {
        return Q([this] {
            HFrame out = 0;
            FrSendMsg(FrGetChild(search_, 13), 74, (void*)(uintptr_t)0, &out);
            return out;
        });
    }
    HFrame GroupOf(u32 category) {
        return Q([&] { return FrGetChild(CtlViewGetContent(FrGetChild(PartyPage(), 1)), category); });
    }
    // The buttons shown and enabled, as "id" or "id-" (disabled), in id order.
    std::string Buttons() {
        std::string out;
        for (u32 id : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u, 9u}) {
            HFrame b = Child(search_, {id});
            if (!Shown(b)) continue;
            out += (out.empty() ? "" : " ") + std::to_string(id) + (Enabled(b) ? "" : "-");
        }
        return out;
    }
    void Select(u32 key) {
        In([&] {
            const struct {
                u32 pageId, code;
                void* in;
            } note = {0, 7, (void*)(uintptr_t)key};
            FrNotifyRecord n{FrGetChild(search_, 13), 13, 7, (void*)&note, nullptr};
            FrMsgSend(FrResolve(search_), FR_MSG_NOTIFY, &n, nullptr);
        });
    }
    void Click(u32 button) { Notify(search_, button, 6, nullptr); }
    HFrame search_ = 0;
};

// Heroes and henchmen the servers list while the search window is open get their rows on their
// pages at once, each where the page's list arranges it and none over another.
TEST_F(PtSearchWindow, HeroesAndHenchmenListedWhileOpenStandInTheirRows) {
    const struct {
        const char* what;
        u32 page, notice;
    } cases[] = {{"heroes", 1, 0x10000039}, {"henchmen", 2, 0x10000036}};
    OpenSearch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HFrame page = Q([&] {
            HFrame out = 0;
            FrSendMsg(FrGetChild(search_, 13), 74, (void*)(uintptr_t)c.page, &out);
            return out;
        });
        ASSERT_NE(0u, page);
        In([&] {
            FrSendMsg(FrGetChild(search_, 13), 77, (void*)(uintptr_t)c.page, nullptr);
            FrLayoutPass();
        });
        for (u32 id : {1u, 2u, 3u})
            In([&] {
                u32 word[1] = {id};
                FrPostNotice(c.notice, word, nullptr);
            });
        In([&] {
            const HFrame items = CtlViewGetContent(FrGetChild(page, 0));
            EXPECT_EQ(3u, gmtest::ExpectChildrenStayWhenRearranged({items}));
        });
    }
}

TEST_F(PtSearchWindow, TheButtonsFollowTheSelectedEntryAndWhoLeads) {
    OwnParty(9, {Player(kSelf), Player(11)}, false);
    Entry(2);
    Entry(4, 1, 2, u"Far", 3);
    Entry(5, 1, 7);
    Entry(6);
    Entry(7, 1, 2);
    Deliver(0x1E0, {2});     // the own entry
    Deliver(0x1DD, {2, 6});  // the own entry asked 6
    Deliver(0x1DD, {7, 2});  // 7 asked the own entry
    OpenSearch();
    // A member sees only the whisper and the vote, the vote disabled for another district.
    Select(4);
    EXPECT_EQ("8 9-", Buttons());
    Select(6);
    EXPECT_EQ("8 9", Buttons());
    Select(2);
    EXPECT_EQ("8", Buttons()) << "the own entry";
    In([] {
        PyCliGetCtx()->flags |= PYCLI_FLAG_LEADER;
        FrPostNotice(PYCLI_NOTICE_LEADER, nullptr, nullptr);
    });
    EXPECT_EQ("8-", Buttons()) << "the own entry as leader";
    Select(6);
    EXPECT_EQ("7 8 9", Buttons()) << "asked by the own entry: withdraw";
    Select(7);
    EXPECT_EQ("0 3 8 9", Buttons()) << "it asked: accept or decline";
    Select(5);
    EXPECT_EQ("5- 8 9", Buttons()) << "2 + 7 do not fit in 8";
    Select(0);
    EXPECT_EQ("", Buttons());
}

// Hero records whose ids no request takes (0x73 and 0x74 carry any 16-bit id; the requests
// take 1-37) are listed neither by the party window's hero list nor by the party search's
// hero page; the heroes listed are taken along by their ids.
TEST_F(PtSearchWindow, HeroRecordsOfNoHeroIdAreListedNowhere) {
    ServerSend(0x74, HeroRecord(40, 1));
    ServerSend(0x74, HeroRecord(5, 2));
    ServerSend(0x73, {0, 20, 1, 0, 0, 0, 0, 0});
    ServerSend(0x73, {0xFFFF, 20, 1, 0, 0, 0, 0, 0});
    ServerSend(0x74, HeroRecord(37, 1));
    OwnParty(9, {Player(kSelf)});
    const ConstHeroRec row37 = {{1, 0, 0}, 777, {0, 0}};
    In([&] { ConstHeroTestSet(37, &row37); });
    Open();
    HFrame add = Child(Roster(), {0, kSelf, 3});
    ASSERT_NE(0u, add) << "the player's hero list";
    EXPECT_EQ((std::vector<u32>{0, 37, 5}), ListValues(Child(add, {0}))) << "by profession, then in table order";
    // A hero without a name of its own is named by its row of the hero table.
    const std::vector<std::string> entries = Q([&] {
        std::vector<std::string> out;
        const auto range = g_slotTexts.equal_range(FrGetChild(add, 0));
        for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
        return out;
    });
    In([] { ConstHeroTestSet(37, nullptr); });
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const std::string& e) {
        return e.rfind("1222{10:", 0) == 0 && e.find(",11:777}") != std::string::npos;
    })) << ::testing::PrintToString(entries);
    Requests();
    Notify(add, 0, 6, (void*)(uintptr_t)2);
    EXPECT_EQ((std::vector<std::string>{Id(0x23) + Le16(5)}), Requests());

    OpenSearch();
    HFrame page = Q([this] {
        HFrame out = 0;
        FrSendMsg(FrGetChild(search_, 13), 74, (void*)(uintptr_t)1, &out);
        return out;
    });
    ASSERT_NE(0u, page);
    const std::vector<u32> rows = Q([&] {
        std::vector<u32> out;
        HFrame items = CtlViewGetContent(FrGetChild(page, 0));
        for (HFrame f = items ? FrGetRelative(items, FR_REL_FIRST_CREATED, 0) : 0; f;
             f = FrGetRelative(items, FR_REL_NEXT_CREATED, f))
            out.push_back(FrGetChildId(f));
        return out;
    });
    EXPECT_EQ((std::vector<u32>{37, 5}), rows);
    // The hero page's add button takes the selected hero along.
    In([&] {
        CtlPageSelect(FrGetChild(search_, 13), 1, 1);
        const struct {
            u32 pageId, code;
            void* in;
        } note = {1, 7, (void*)(uintptr_t)37};
        FrNotifyRecord n{FrGetChild(search_, 13), 13, 7, (void*)&note, nullptr};
        FrMsgSend(FrResolve(search_), FR_MSG_NOTIFY, &n, nullptr);
    });
    Click(1);
    EXPECT_EQ((std::vector<std::string>{Id(0x23) + Le16(37)}), Requests());
}

// The party client drops its search entries without a notice (the instance is left) while the
// window still selects one: the next refresh shows no buttons for the entry that is gone.
TEST_F(PtSearchWindow, TheButtonsOfAnEntryTheClientDroppedAreNone) {
    OwnParty(9, {Player(kSelf)});
    Entry(6);
    OpenSearch();
    In([&] { FrSendMsg(GroupOf(1), 79, (void*)(uintptr_t)6, nullptr); });
    ASSERT_EQ("5 8 9", Buttons()) << "the leader may ask the entry";
    In([] {
        PyCliReset();
        FrPostNotice(PYCLI_NOTICE_LEADER, nullptr, nullptr);
    });
    EXPECT_EQ("", Buttons());
}

TEST_F(PtSearchWindow, RequestsGoOutOnlyWhenSomethingChanged) {
    OwnParty(9, {Player(kSelf)});
    Entry(3);
    OpenSearch();
    EXPECT_EQ("5 8 9", Buttons()) << "the first shown entry is selected";
    Requests();
    // Without an own entry the request button lists the own party, naming the entry.
    HFrame editor = Child(search_, {12});
    ASSERT_TRUE(Shown(editor)) << "the leader edits the own entry";
    In([&] { CtlEditSetText(FrGetChild(editor, 0), u"Abcdefghijklmnopqrstuvwxyz0123456789"); });
    Click(5);
    const std::vector<std::string> sent = Requests();
    ASSERT_EQ(1u, sent.size());
    const std::string thirtyOne = Utf16(u"Abcdefghijklmnopqrstuvwxyz01234");
    EXPECT_EQ(Id(0xB1), sent[0].substr(0, 2));
    EXPECT_NE(std::string::npos, sent[0].find(thirtyOne)) << "the description keeps 31 characters";
    EXPECT_EQ(std::string::npos, sent[0].find(Utf16(u"012345"))) << "and no more";
    // The server lists it: the same text again sends nothing; a new category only that.
    Deliver(0x1DF, {2, 1, 0, 1, 0, 1, 0, u"Abcdefghijklmnopqrstuvwxyz01234", u"Me", 1, 2, 20, 0});
    Deliver(0x1E0, {2});
    In([&] { FrSendMsg(editor, 73, (void*)(uintptr_t)0, nullptr); });
    Notify(search_, 12, 6, nullptr);
    EXPECT_TRUE(Requests().empty());
    In([&] { FrSendMsg(FrGetChild(editor, 1), 81, (void*)(uintptr_t)4, nullptr); });  // display position 4: category 3
    Notify(search_, 12, 7, (void*)(uintptr_t)3);
    EXPECT_EQ((std::vector<std::string>{Id(0xB5) + "\x03"}), Requests());
    // With the own entry listed the request button asks the entry.
    Select(3);
    Click(5);
    EXPECT_EQ((std::vector<std::string>{Id(0xB3) + Le16(3)}), Requests());
}

TEST_F(PtSearchWindow, GroupsRunInDisplayOrderCountTheirEntriesAndKeepTheirCollapse) {
    OwnParty(9, {Player(kSelf)});
    Entry(3, 0);
    Entry(4, 2);
    Entry(5, 2);
    Deliver(0x1DF, {6, 1, 0, 2, 0, 7, 0, u"Odd", u"Leader", 1, 2, 20, 0});  // category 7: dropped
    OpenSearch();
    HFrame groups = Q([this] { return CtlViewGetContent(FrGetChild(PartyPage(), 1)); });
    std::vector<u32> order;
    In([&] {
        for (HFrame c = FrGetRelative(groups, FR_REL_FIRST_CREATED, 0); c;
             c = FrGetRelative(groups, FR_REL_NEXT_CREATED, c))
            order.push_back(FrGetChildId(c));
    });
    EXPECT_EQ((std::vector<u32>{1, 2, 0, 4, 3}), order);
    EXPECT_TRUE(Shown(GroupOf(2)));
    EXPECT_FALSE(Shown(GroupOf(1))) << "no entries";
    u32 shown = 0;
    In([&] { FrSendMsg(GroupOf(2), 75, nullptr, &shown); });
    EXPECT_EQ(2u, shown);
    EXPECT_EQ(0u, Q([&] { return PrGetFlag(41); }));
    Notify(GroupOf(2), 0, 6, nullptr);  // collapsed
    EXPECT_EQ(1u, Q([&] { return PrGetFlag(41); }));
    // The initial selection is the first shown group by category id (0), not display order.
    EXPECT_EQ("5 8 9", Buttons());
    u32 selected = 0;
    In([&] { FrSendMsg(PartyPage(), 70, nullptr, &selected); });
    EXPECT_EQ(3u, selected);
    In([] { PrSetFlag(41, 0); });
}

TEST_F(PtSearchWindow, InTerritory2OtherRegionsHideUnlessAskedOrAllAreShown) {
    OwnParty(9, {Player(kSelf)});
    In([] { GcSetTerritory(2); });
    Entry(3);                                                                       // region 0
    Deliver(0x1DF, {4, 1, 5, 2, 0, 1, 0, u"Elsewhere", u"Leader", 1, 2, 20, 4});    // region 5
    Deliver(0x1DF, {5, 1, 5, 6, 0, 1, 0, u"Far and big", u"Leader", 1, 2, 20, 5});  // region 5, 6 members
    OpenSearch();
    HFrame group = GroupOf(1);
    auto shown = [&](u32 key) { return Shown(Child(group, {1, key})); };
    EXPECT_TRUE(shown(3));
    EXPECT_FALSE(shown(4)) << "another region without a request";
    EXPECT_EQ("57885{10:57784,1:1,2:3}", TextOf(Child(group, {0, 1})));
    // A request in either direction shows it; so does the preference for every region.
    Deliver(0x1E0, {3});
    Deliver(0x1DD, {4, 3});
    EXPECT_TRUE(shown(4));
    In([] {
        PrSetFlag(43, 1);
        const u32 rec[2] = {43, 1};
        FrPostNotice(0x1000013E, (void*)rec, nullptr);
    });
    EXPECT_TRUE(shown(5));
    EXPECT_EQ("57884{10:57784,1:3}", TextOf(Child(group, {0, 1})));
    // Its size beside the own party: 1 + 2 stays below the limit of 8.
    EXPECT_EQ("52271{1:2,2:8,3:0}", TextOf(Child(group, {1, 4, 3})));
    In([] {
        PrSetFlag(43, 0);
        GcSetTerritory(0);
    });
}

TEST_F(PtSearchWindow, TheTooltipFormWrapsItsLinesAndNamesTheRequests) {
    OwnParty(9, {Player(kSelf)});
    Deliver(0x1DF, {3, 1, 0, 2, 1, 1, 0, u"Looking", u"Leader", 1, 2, 20, 3});  // a second count of 1
    OpenSearch();
    const u32 key = 3;
    auto tip = [&] {
        return Q([&] {
            HFrame t = FrCreate(0, 0x1000, 0, PtSearchParty, (uintptr_t)&key, nullptr);
            FrSetRectAnchored(t, FrPoint{0, 0}, FrSize{400, 200});
            return t;
        });
    };
    HFrame t = tip();
    EXPECT_EQ("57778{10:57787{1:2,2:8,3:1}}", TextOf(Child(t, {3}))) << "the tooltip's own size text";
    EXPECT_EQ("57776{10:52270{10:" + std::to_string(Q([] { return LangGetNameId(0); })) + ",1:1}}",
              TextOf(Child(t, {4})));
    EXPECT_EQ("8{10:57775{7:'Looking'}}", TextOf(Child(t, {5})));
    EXPECT_FALSE(Shown(Child(t, {2}))) << "no requests";
    // The row's own lines are not wrapped and use the short language name.
    HFrame row = Child(GroupOf(1), {1, 3});
    EXPECT_EQ("57788{1:2,2:8,3:1}", TextOf(Child(row, {3})));
    In([&] { FrDestroy(t); });
    // With the own entry 5 asking entry 3, and 3 asking back.
    Entry(5);
    Deliver(0x1E0, {5});
    Deliver(0x1DD, {5, 3});
    t = tip();
    EXPECT_TRUE(Shown(Child(t, {2})));
    EXPECT_EQ("57771{7:'Leader'}", TextOf(Child(t, {2}))) << "an outgoing request";
    In([&] { FrDestroy(t); });
    Deliver(0x1DD, {3, 5});
    t = tip();
    EXPECT_EQ("57772{7:'Leader'}", TextOf(Child(t, {2}))) << "both ways";
    In([&] { FrDestroy(t); });
}

TEST_F(PtSearchWindow, AMapWithoutPartySearchOpensOnAnotherTab) {
    OwnParty(9, {Player(kSelf)});
    MapRow(4, 0, 0, 8, 8);  // word 3 = 4 forbids the search
    Entry(3);
    OpenSearch();
    u32 current = 9;
    In([&] { FrSendMsg(FrGetChild(search_, 13), 73, nullptr, &current); });
    EXPECT_EQ(0u, current) << "neither the hero nor the henchman tab is available: the remembered page stays";
    u32 enabled = 1;
    In([&] { FrSendMsg(FrGetChild(search_, 13), 76, (void*)(uintptr_t)0, &enabled); });
    EXPECT_EQ(0u, enabled);
    EXPECT_FALSE(Shown(Child(search_, {12}))) << "nothing to list on such a map";
}

// ---- the battle guide ----

TEST(PtRules, BattleTypesSortByTheirCodesAndUnknownOnesAreLogged) {
    const u32 codes[] = {2, 3, 5, 4, 7, 6, 0, 1};
    for (u32 t = 0; t < 8; t++) EXPECT_EQ(codes[t], PtBattleSortCode(t)) << t;
    TestLogCapture log;
    EXPECT_EQ(0u, PtBattleSortCode(9));
    EXPECT_TRUE(log.Has(2, "Battle type 9 is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!"));
}

class PtBattleGuide : public PtWindows {
protected:
    void SetUp() override {
        PtWindows::SetUp();
        MapRow(4, 0, 0, 8, 8);  // a queue outpost: mode A
        In([] {
            GmContextCreate();
            PyCliGetCtx()->flags |= PYCLI_FLAG_LOBBY_OPEN;
        });
        OwnParty(9, {Player(kSelf)});
    }
    void TearDown() override {
        if (ctx_)
            In([this] {
                if (guide_ && FrIsValid(guide_)) FrDestroy(guide_);
                GmContextDestroy();
            });
        PtWindows::TearDown();
    }
    // A battle: {index, type, name, count, small value, tournament}.
    void Battle(u32 index, u32 type, u32 tournament = 0) { Deliver(0x1B5, {index, type, u"Arena", 4, 0, tournament}); }
    // A tournament of the mission client, of kind 0 or 1.
    void Tournament(u32 id, u32 kind) {
        Deliver(0x176, {id, kind, 59773u, 100298u, 0u, 1u, 1u, 300u, 0u, 0u, 3u, 2u,
                        1u, 2u,   5u,     3u,      0u, 8u, 0u, 0u,   2u, 0u, 2u});
    }
    void OpenGuide() {
        In([this] {
            guide_ = FrCreate(0, 0x20, 45, PartyBattle, 0, nullptr);
            FrSetRectAnchored(guide_, FrPoint{50, 50}, FrSize{480, 420});
            FrLayoutPass();
        });
    }
    HFrame Items() {
        return Q([this] { return CtlViewGetContent(FrGetChild(guide_, 5)); });
    }
    std::vector<u32> Listed() {
        std::vector<u32> out;
        In([&] {
            HFrame items = CtlViewGetContent(FrGetChild(guide_, 5));
            for (HFrame c = FrGetRelative(items, FR_REL_FIRST_CREATED, 0); c;
                 c = FrGetRelative(items, FR_REL_NEXT_CREATED, c))
                out.push_back(FrGetChildId(c));
        });
        return out;
    }
    void Pick(u32 index) {
        In([&] { FrSendMsg(CtlViewGetContent(FrGetChild(guide_, 5)), 88, (void*)(uintptr_t)index, nullptr); });
    }
    HFrame guide_ = 0;
};

TEST_F(PtBattleGuide, ListsBattlesByTheirSortCodeAndEnablesEnteringByType) {
    // Tournament battles of type 7 are those the party is entered for.
    Tournament(40, 1);
    Tournament(41, 0);
    Tournament(42, 0);
    In([] {
        MsCliTournEntryAdd(MsCliGetCtx(), 40, 1, 0, u"Us");
        MsCliTournEntryAdd(MsCliGetCtx(), 42, 1, 0, u"Us");
    });
    Battle(1, 0);
    Battle(2, 8);
    Battle(3, 9);
    Battle(4, 10);
    Battle(5, 7, 40);
    Battle(6, 3);
    Battle(7, 6, 41);
    Battle(8, 7, 42);
    Battle(9, 6, 99);  // its tournament is unknown
    OpenGuide();
    // Types 8 and 9 and the battle of an unknown tournament are not listed; the rest run 6, 7,
    // 7, 0, 3, 10 by sort code.
    EXPECT_EQ((std::vector<u32>{7, 4, 8, 5, 1, 6}), Listed()) << "a later battle of the same code comes first";
    HFrame enter = Child(guide_, {0});
    EXPECT_FALSE(Enabled(enter)) << "nothing selected";
    EXPECT_EQ("59780", TextOf(enter));
    // {battle, enabled, label, details shown}
    const u32 cases[][4] = {{1, 1, 59871, 0}, {4, 0, 59783, 1}, {5, 0, 59784, 1}, {8, 1, 59784, 1}, {7, 1, 59783, 1}};
    for (const auto& c : cases) {
        Pick(c[0]);
        EXPECT_EQ(c[1] != 0, Enabled(enter)) << c[0];
        EXPECT_EQ(std::to_string(c[2]), TextOf(enter)) << c[0];
        EXPECT_EQ(c[3] != 0, Shown(Child(guide_, {2}))) << c[0];
    }
    // A named battle asks for a name (32 characters in mode A) before it can be entered.
    Pick(6);
    EXPECT_FALSE(Enabled(enter));
    EXPECT_TRUE(Shown(Child(guide_, {4})));
    EXPECT_EQ("59813", TextOf(Child(guide_, {6})));
    In([this] { CtlEditSetText(FrGetChild(guide_, 4), u"Gatewardens"); });
    Notify(guide_, 4, 6, nullptr);
    EXPECT_TRUE(Enabled(enter));
}

TEST_F(PtBattleGuide, EnteringClosesTheGuideWithoutLeavingTheQueue) {
    Battle(1, 0);
    OpenGuide();
    Pick(1);
    Requests();
    Notify(guide_, 0, 6, nullptr);
    EXPECT_FALSE(Q([this] { return FrIsValid(guide_) != 0; }));
    const std::vector<std::string> sent = Requests();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Id(0xAB) + "\x01", sent[0].substr(0, 3));
    // Closing the guide leaves the queue.
    In([] { PyCliGetCtx()->flags &= ~(u32)PYCLI_FLAGS_PENDING; });
    OpenGuide();
    In([this] { FrDestroyRequest(guide_); });
    EXPECT_EQ((std::vector<std::string>{Id(0xA0)}), Requests());
}

// The party can be gone while the guide is open: closing it then leaves no queue.
TEST_F(PtBattleGuide, ClosingTheGuideWithoutAPartySendsNothing) {
    OpenGuide();
    In([] { PyCliReset(); });
    Requests();
    In([this] { FrDestroyRequest(guide_); });
    EXPECT_FALSE(Q([this] { return FrIsValid(guide_) != 0; }));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(PtBattleGuide, ATournamentBattleIsConfirmedAndTheGuideRemembersItsChoices) {
    Tournament(42, 0);
    In([] { MsCliTournEntryAdd(MsCliGetCtx(), 42, 1, 0, u"Us"); });
    Battle(1, 0);
    Battle(6, 3);
    Battle(8, 7, 42);
    OpenGuide();
    Pick(8);
    Requests();
    Notify(guide_, 0, 6, nullptr);
    HFrame box = Child(guide_, {3});
    ASSERT_NE(0u, box) << "a tournament battle is confirmed first";
    EXPECT_TRUE(Requests().empty());
    Notify(guide_, 3, 11, nullptr);
    const std::vector<std::string> sent = Requests();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Id(0xAB) + "\x08", sent[0].substr(0, 3));

    // The typed name and the kind of battle chosen come back with the next guide.
    In([] { PyCliGetCtx()->flags &= ~(u32)PYCLI_FLAGS_PENDING; });
    OpenGuide();
    Pick(6);
    In([this] { CtlEditSetText(FrGetChild(guide_, 4), u"Gatewardens"); });
    In([this] { FrDestroy(guide_); });
    OpenGuide();
    u32 rec[2] = {0, 0};
    In([&] { FrSendMsg(Items(), 87, nullptr, rec); });
    EXPECT_EQ(6u, rec[1]) << "the battle of the kind chosen last";
    wchar typed[33] = {};
    In([&] { CtlEditGetText(FrGetChild(guide_, 4), 33, typed); });
    EXPECT_EQ(std::u16string(u"Gatewardens"), std::u16string(typed));
}

TEST(PtMinions, KindsComeFromTheCharacterFlags) {
    struct Row {
        u32 flags;
        bool compact;
        u32 list;
    };
    const Row rows[] = {
        {0, false, 0},    {0x100, false, 1}, {0x4000, false, 2}, {0x4100, false, 2},     {0x400, false, 0},
        {0x100, true, 0}, {0x500, true, 1},  {0x4400, true, 2},  {0xFFFFBEFF, false, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.list, PtMinionList(r.flags, r.compact)) << std::hex << r.flags << " " << r.compact;
}

TEST_F(PtWindows, TheMinionRosterOfAPartyWithoutMinionsShowsNoHeadings) {
    OwnParty(9, {Player(kSelf)});
    HFrame window = Q([] {
        HFrame w = FrCreate(0, 0x20, 46, PartyMinions, 0, nullptr);
        FrSetRectAnchored(w, FrPoint{10, 10}, FrSize{100, 10});
        FrLayoutPass();
        return w;
    });
    HFrame roster = Q([&] { return CtlViewGetContent(FrGetChild(window, 0)); });
    EXPECT_FALSE(Shown(Child(roster, {4})));
    EXPECT_FALSE(Shown(Child(roster, {5})));
    FrIntSize least{};
    In([&] {
        FrGetMinSize(&least, window);
        FrPostNotice(PYCLI_NOTICE_EXTRA_COUNT, nullptr, nullptr);
    });
    EXPECT_EQ(0, least.w) << "sized on the first notice";
    In([&] {
        const u32 rec[2] = {0, 1};
        FrPostNotice(PYCLI_NOTICE_EXTRA_COUNT, (void*)rec, nullptr);
        FrGetMinSize(&least, window);
    });
    EXPECT_EQ(200, least.w);
    EXPECT_EQ(50, least.h);
    In([&] { FrDestroy(window); });
}

TEST_F(PtWindows, TheObservedPartiesOverlayShowsAColumnPerPartyThatFits) {
    Instance(1, 1);
    In([] {
        for (u32 t = 1; t <= 5; t++) MsnTeamAdd(MsCliGetCtx(), t, 100 + t, 0, 0, 0, u"Team");  // party, team
    });
    HFrame holder = Q([] {
        HFrame h = FrCreate(0, 0, 88, PtObservedPartiesHud, 0, u"ObservedPartiesHud");
        FrSetRectAnchored(h, FrPoint{0, 0}, FrSize{700, 300});
        FrPostNotice(PYCLI_NOTICE_OBSERVED_PARTY, nullptr, nullptr);
        return h;
    });
    HFrame list = Child(holder, {0});
    ASSERT_NE(0u, list);
    EXPECT_FALSE(Shown(list)) << "no parties yet";
    auto teams = [&](std::vector<u32> ids) {
        In([&] {
            struct {
                u32 count;
                const u32* teams;
            } n = {(u32)ids.size(), ids.data()};
            FrPostNotice(0x1000010B, &n, nullptr);
            FrLayoutPass();
        });
    };
    auto columns = [&] {
        std::vector<u32> out;
        In([&] {
            for (HFrame c = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); c;
                 c = FrGetRelative(list, FR_REL_NEXT_CREATED, c))
                if (FrIsShown(c)) out.push_back(FrGetChildId(c) - 0x1000000);
        });
        return out;
    };
    teams({105, 104, 103, 102, 101, 999});  // team 999 has no party: skipped
    EXPECT_TRUE(Shown(list));
    FrSize wanted{};
    In([&] {
        FrGetLayoutSize(&wanted, list, FrSize{2000, 0});
        FrSetRectAnchored(list, FrPoint{0, 0}, FrSize{700, 200});
        FrLayoutPass();
    });
    EXPECT_NEAR(1400, wanted.w, 16) << "280 units a party, and the border";
    EXPECT_EQ((std::vector<u32>{5, 4, 3, 2}), columns()) << "700 units hold 4 columns, in the teams' order";
    // While the mouse is over the list the columns stay as they are.
    In([&] {
        HFrame rec[2] = {list, 0};
        FrNoticeBroadcast(FR_NOTICE_HOVER, rec, nullptr);
    });
    teams({101});
    EXPECT_EQ((std::vector<u32>{5, 4, 3, 2}), columns());
    In([&] {
        HFrame rec[2] = {0, list};
        FrNoticeBroadcast(FR_NOTICE_HOVER, rec, nullptr);
    });
    teams({101});
    EXPECT_EQ((std::vector<u32>{1}), columns());
    In([&] { FrDestroy(holder); });
}

TEST_F(PtWindows, TheRedirectPopupGivesOnlyTheLeaderItsButton) {
    OwnParty(9, {Player(kSelf), Player(11)}, false);
    HFrame popup = Q([] { return FrCreate(0, 0, 90, PtRedirect, 0, u"DlgRedirect"); });
    EXPECT_EQ("1225", TextOf(Child(popup, {1})));
    EXPECT_FALSE(Shown(Child(popup, {0})));
    In([] {
        PyCliGetCtx()->flags |= PYCLI_FLAG_LEADER | PYCLI_FLAG_OFFER;
        FrPostNotice(PYCLI_NOTICE_LEADER, nullptr, nullptr);
    });
    EXPECT_EQ("1224", TextOf(Child(popup, {1})));
    EXPECT_TRUE(Shown(Child(popup, {0})));
    Requests();
    Notify(popup, 0, 6, nullptr);
    EXPECT_EQ((std::vector<std::string>{Id(0xAE)}), Requests());
    In([&] { FrDestroy(popup); });
}

}  // namespace

// The guild window: its rules (member menus, member order, the roster's places and headers,
// guest invitations' time, the operations' texts), the pending operations' answers in the chat
// and in message boxes, the window's content and travel button, the roster's categories and
// counts, the invite box's gold check and confirmation, and the message of the day's edit with
// the request the game server receives.
#include <map>
#include <string>

#include "Base/Rtl/Time.h"
#include "CommCli/CommCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Exe/OsTime.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmDecodedTexts.h"
#include "Gm/GmTestShell.h"
#include "Gm/Guild/GuildInt.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "GuCli/GuCliInt.h"
#include "ItCli/ItCliInt.h"
#include "MsCli/MsCliInt.h"
#include "Support/TestLog.h"
#include "Text/ConstTime.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiTabard.h"
#include "Ui/UiTestText.h"
#include "Ui/UiTip.h"

using namespace gmtest;

namespace {

std::vector<u32> Ids(const std::vector<GuildMenuEntry>& entries) {
    std::vector<u32> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

TEST(GuildRules, MemberMenusFollowTheRanks) {
    // {player rank, member rank, online, self, leads with others, members} -> entries
    struct Case {
        GuildMenuFacts facts;
        std::vector<u32> ids;
    };
    const Case cases[] = {
        {{5, 4, true, false, false, 0}, {19, 13, 2, 1}},
        {{5, 4, false, false, false, 0}, {13, 2, 1}},
        {{5, 3, false, false, false, 0}, {16, 13, 2}},
        {{4, 3, true, false, false, 0}, {19, 16, 13}},
        {{4, 4, false, false, false, 0}, {}},
        {{4, 2, false, false, false, 0}, {11}},
        {{3, 2, true, false, false, 0}, {19}},
        {{3, 2, false, false, false, 0}, {}},
        {{4, 1, false, false, false, 0}, {18}},
        {{3, 1, false, false, false, 0}, {}},
        {{3, 3, true, true, false, 0}, {15}},
        {{2, 2, true, true, false, 0}, {}},
        {{5, 5, true, true, false, 1}, {3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ids, Ids(GuildMemberMenu(c.facts))) << c.facts.playerRank << " on " << c.facts.memberRank;
    // Rank 5 on rank 4: the conversation alone in group 0, the rest in group 2 (one separator).
    const auto menu = GuildMemberMenu({5, 4, true, false, false, 0});
    EXPECT_EQ(0u, menu[0].group);
    for (size_t i = 1; i < menu.size(); i++) EXPECT_EQ(2u, menu[i].group);
    // The own leader's entry 3: greyed while the guild has others or the alliance holds others.
    const auto members = GuildMemberMenu({5, 5, true, true, false, 3});
    EXPECT_EQ(641u, members[0].text);
    EXPECT_FALSE(members[0].selectable);
    EXPECT_EQ(1852u, GuildMemberMenu({5, 5, true, true, true, 1})[0].text);
    EXPECT_TRUE(GuildMemberMenu({5, 5, true, true, false, 1})[0].selectable);
    // The menu is disabled on an offline guest seen by rank 3.
    EXPECT_FALSE(GuildMemberMenuEnabled(3, 2, false, false));
    EXPECT_TRUE(GuildMemberMenuEnabled(4, 2, false, false));
    EXPECT_TRUE(GuildMemberMenuEnabled(3, 2, true, false));
    EXPECT_TRUE(GuildMemberMenuEnabled(1, 1, false, true));
}

TEST(GuildRules, MembersSortOnlineFirstThenByTimeAwayThenByName) {
    const GuildMemberKey online{u"Zed", 1, 0, 0}, hours{u"Bea", 0, 180, 3 * 3600}, days{u"Abe", 0, 2880, 2 * 86400},
        daysToo{u"Cal", 0, 2880, 2 * 86400 + 50}, never{u"Ann", 0, 0, 0};
    EXPECT_TRUE(GuildMemberAfter(hours, online));
    EXPECT_FALSE(GuildMemberAfter(online, hours));
    EXPECT_TRUE(GuildMemberAfter(days, hours)) << "3 hours before 2 days";
    EXPECT_TRUE(GuildMemberAfter(daysToo, days)) << "the same count of days: by name";
    EXPECT_TRUE(GuildMemberAfter(never, daysToo)) << "a time away before none";
    EXPECT_FALSE(GuildMemberAfter(days, daysToo));

    // {rank, place, header}
    const u32 ranks[][3] = {{5, 0, 36697}, {4, 1, 36699}, {3, 2, 36696}, {1, 3, 35881}, {2, 4, 36692}, {0, 5, 100298}};
    for (const auto& r : ranks) {
        EXPECT_EQ(r[1], GuildRankPlace(r[0]));
        EXPECT_EQ(r[2], GuildRankHeader(r[0]));
    }
    // {age in minutes, hours, minutes}
    const u32 guests[][3] = {{0, 8, 0},   {1, 8, 0},    {60, 7, 0},  {61, 7, 0},  {419, 2, 0},
                             {420, 1, 0}, {421, 0, 59}, {479, 0, 1}, {480, 0, 0}, {9000, 0, 0}};
    for (const auto& g : guests) {
        u32 h = 9, m = 9;
        GuildGuestTimeLeft(g[0], &h, &m);
        EXPECT_EQ(g[1], h) << g[0];
        EXPECT_EQ(g[2], m) << g[0];
    }
    EXPECT_EQ(642u, GuildOpFailureText(4, 17));
    EXPECT_EQ(1835u, GuildOpFailureText(5, 17));
    EXPECT_EQ(632u, GuildOpFailureText(9, 25));
    EXPECT_EQ(641u, GuildOpFailureText(3, 77)) << "leaving always names its failure";
    EXPECT_EQ(0u, GuildOpFailureText(6, 11));
}

// What the shell was asked for: message boxes (their texts) and sounds.
std::vector<std::string> g_boxes;
std::vector<std::u16string> g_sounds;
HFrame RecordBox(HFrame, u32, const CodedString* text, u32, u32) {
    g_boxes.push_back(uitest::Describe(text));
    return 0;
}
Handle RecordSound(const wchar* name, u32) {
    g_sounds.push_back(name);
    return nullptr;
}
u32 Territory(i32 t) { return 2570 + (u32)t; }
// Chat lines posted: {channel, text}.
std::vector<std::pair<u32, std::string>> g_chat;
u32 ChatRecorder(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == COMMCLI_NOTICE_TEXT && in) {
        const CommCliTextNotice* n = (const CommCliTextNotice*)in;
        g_chat.push_back({n->channel, uitest::Describe(n->text)});
        return 1;
    }
    return FrDefProc(r, in, out);
}

const u8 kGuid[16] = {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33};

// Texts the controls asked to decode, held until the test lets them arrive.
struct GuildHeldText {
    HFrame frame;
    std::u16string coded;
    u32 slot;
};
std::vector<GuildHeldText> g_guildHeld;
void HoldGuildText(HFrame frame, const wchar* coded, u32 slot) { g_guildHeld.push_back({frame, coded, slot}); }

class GuildWindow : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) {
            c.button = UiCtlBtnProc;
            c.view = UiCtlViewProc;
            c.headerLine = UiCtlPaddedTextProc;
            c.groupHeader = UiCtlGroupHeaderProc;
            c.dropMenu = UiCtlDropMenuProc;
            c.nameEdit = UiCtlNameEditProc;
            c.tabard = UiTabardViewProc;
            c.messageBox = UiCtlMsgBoxProc;
            c.dialog = UiCtlDlgProc;
            c.tipClassBase = UiCtlTipClassBase;
            c.tipText = UiTipTextProc;
            c.msgBoxCreate = RecordBox;
            c.playSound = RecordSound;
            c.territoryText = Territory;
        });
        GuildInstall(true);
        g_boxes.clear();
        g_sounds.clear();
        g_chat.clear();
        CtlDrawCalls c = CtlDraw();
        c.setText = DecodeTextAtOnce;
        saved_ = CtlSetDrawCalls(c);
        Start(0);
        In([this] {
            FrSetScreenSize(1000, 800);
            chat_ = FrCreate(0, 0, 90, ChatRecorder, 0, nullptr);
            FrRegisterNotice(chat_, COMMCLI_NOTICE_TEXT);
        });
    }
    void TearDown() override {
        In([this] {
            for (HFrame f : {window_, chat_})
                if (f && FrIsValid(f)) FrDestroy(f);
        });
        GuildInstall(false);
        GmShellInstall(nullptr);
        CtlSetDrawCalls(saved_);
        GmAgents::TearDown();
    }
    // The player in guild 3 at a rank, with the guild's records; complete marks the data arrived.
    void Join(u32 rank, u32 level = 45, bool complete = true) {
        In([&] {
            GuCliCtx* c = GuCliGetCtx();
            const u32 cape[7] = {1, 2, 3, 4, 5, 6, 7};
            GuCliGuildSetFull(c, 3, kGuid, u"Own Guild", u"OWN", level, 2, cape, 1, 70, 30, 20, 10, 0);
            c->playerGuildId = 3;
            memcpy(c->playerGuid, kGuid, 16);
            c->rank = rank;
            StrCopyW(c->characterName, u"Own", GUCLI_PERSON_CHARS);
            c->infoComplete = complete ? 1 : 0;
            GuCliAllianceSetOwn(c, 3);
        });
    }
    // {name, rank, online, minutes offline}
    void Member(const char16_t* name, u32 rank, u32 online, u32 minutes = 0) {
        In([&] { GuCliMemberAdd(GuCliGetCtx(), name, name, u"Sponsor", u"", minutes, TimeGetMs(), 0, online, rank); });
    }
    void Open() {
        In([this] {
            window_ = FrCreate(0, 0x20, 32, GuildFrameProc, 0, nullptr);
            FrSetRectAnchored(window_, FrPoint{100, 100}, FrSize{460, 540});
            FrLayoutPass();
        });
    }
    void Close() {
        In([this] { FrDestroy(window_); });
        window_ = 0;
    }
    HFrame Child(HFrame f, u32 id) {
        return OnGame([&] { return FrGetChild(f, id); });
    }
    HFrame Content() { return Child(window_, 0); }
    // (handles are found before In: a nested In would leave the thread's context)
    HFrame PageOf(u32 id) {
        HFrame page = 0;
        const HFrame content = Content();
        In([&] { FrSendMsg(FrGetChild(content, 3), 74, (void*)(uintptr_t)id, &page); });
        return page;
    }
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
    u32 Shown(HFrame f) {
        return OnGame([&] { return f ? FrIsShown(f) : 0u; });
    }
    u32 Enabled(HFrame f) {
        return OnGame([&] { return f ? FrIsEnabled(f) : 0u; });
    }
    void Press(HFrame f) {
        In([&] { FrSendMsg(f, 70, nullptr, nullptr); });
    }
    std::vector<std::string> Sent(u32 code) {
        Sync();
        std::vector<std::string> out;
        const std::string id = std::string(1, (char)code) + std::string(1, (char)(0x80 | (code >> 8)));
        for (const auto& m : GameGot())
            if (m.bytes.compare(0, 2, id) == 0) out.push_back(m.bytes.substr(2));
        return out;
    }
    HFrame window_ = 0, chat_ = 0;
    CtlDrawCalls saved_{};
};

TEST_F(GuildWindow, OperationsAnswerInTheChatOrInABox) {
    Join(3);
    Open();
    In([] {
        // Rank 3 inviting a guest: refused at once with text 632, the start answers 0.
        EXPECT_EQ(0u, GuildTransactionStart(9, (uintptr_t)u"Guest", u"Guest"));
        // An invitation that is gone: 642 accepting an alliance, 1835 a membership.
        EXPECT_EQ(0u, GuildTransactionStart(4, 7, u"Far Guild"));
        EXPECT_EQ(0u, GuildTransactionStart(5, 7, u"Far Guild"));
    });
    EXPECT_EQ((std::vector<std::string>{"632{7:'Guest'}", "642{7:'Far Guild'}", "1835{7:'Far Guild'}"}), g_boxes);
    g_boxes.clear();
    u32 id = 0, id2 = 0, id3 = 0, id4 = 0;
    In([&] {
        GuCliGetCtx()->rank = 4;
        id = GuildTransactionStart(15, 0, u"Own Guild");
        id2 = GuildTransactionStart(16, (uintptr_t)u"Abcdefghijklmnopqrstuvwxyz0123456789",
                                    u"Abcdefghijklmnopqrstuvwxyz0123456789");
        id3 = GuildTransactionStart(13, (uintptr_t)u"Bob", u"Bob");
        id4 = GuildTransactionStart(5, 0, u"Joined");
    });
    EXPECT_EQ(0u, id4) << "slot 0 is no invitation: answered at once";
    ASSERT_NE(0u, id);
    ASSERT_NE(0u, id3);
    // Success: the type's text on channel 10 with the name; an unknown id changes nothing;
    // result 11 without a text of its own names 71292; any other pair text 617.
    In([&] {
        GuCliResultNotice n{id, 0};
        FrPostNotice(GUCLI_NOTICE_RESULT, &n, nullptr);
        n = {999, 0};
        FrPostNotice(GUCLI_NOTICE_RESULT, &n, nullptr);
        n = {id3, 11};
        FrPostNotice(GUCLI_NOTICE_RESULT, &n, nullptr);
        n = {id2, 77};
        FrPostNotice(GUCLI_NOTICE_RESULT, &n, nullptr);
        n = {id, 0};  // answered already
        FrPostNotice(GUCLI_NOTICE_RESULT, &n, nullptr);
    });
    ASSERT_EQ(1u, g_chat.size());
    EXPECT_EQ(std::make_pair(10u, std::string("27937{7:'Own Guild'}")), g_chat[0]);
    EXPECT_EQ((std::vector<std::string>{"1835{7:'Joined'}", "71292{7:'Bob'}",
                                        "617{10:606,8:'Abcdefghijklmnopqrstuvwxyz01234',1:77}"}),
              g_boxes)
        << "a name is kept to 31 characters";
}

TEST_F(GuildWindow, AJoinedMembershipPlaysItsSound) {
    Join(5);
    In([] {
        const u8 guid[16] = {0xA1};
        GuCliInvitationAdd(GuCliGetCtx(), guid, GUCLI_INVITE_MEMBER, 0, 0, TimeGetMs(), u"Inviter", u"New Guild",
                           u"NEW");
    });
    Open();
    u32 id = 0;
    In([&] { id = GuildTransactionStart(5, 1, u"New Guild"); });
    ASSERT_NE(0u, id);
    EXPECT_EQ(1u, Sent(0xBD).size());
    In([&] {
        GuCliResultNotice n{id, 0};
        FrPostNotice(GUCLI_NOTICE_RESULT, &n, nullptr);
    });
    ASSERT_EQ(1u, g_chat.size());
    EXPECT_EQ("1845{7:'New Guild'}", g_chat[0].second);
    ASSERT_EQ(1u, g_sounds.size());
}

TEST_F(GuildWindow, ShowsNothingUntilTheGuildDataArrivesThenTheRightView) {
    Join(5, 45, false);
    Open();
    EXPECT_EQ(0u, Content());
    In([] {
        GuCliGetCtx()->infoComplete = 1;
        FrPostNotice(GUCLI_NOTICE_INFO_COMPLETE, nullptr, nullptr);
    });
    ASSERT_NE(0u, Content());
    EXPECT_EQ("510{7:'Own Guild',8:'OWN'}", Text(Child(Content(), 0)));
    // The status line: figure A, the alliance's points, figure C; territory, rating B, faction.
    EXPECT_EQ("31242{1:10,2:70,3:30,10:2572,11:4{1:20},12:27710}", Text(Child(Content(), 1), true));
    // Leaving the guild shows the invitations: guests and memberships.
    In([] {
        GuCliGetCtx()->playerGuildId = 0;
        FrPostNotice(GUCLI_NOTICE_CLEARED, nullptr, nullptr);
    });
    HFrame incoming = Content();
    EXPECT_NE(0u, Child(incoming, 3));
    EXPECT_NE(0u, Child(incoming, 2)) << "a character without a guild sees the membership invitations";
}

// On a slow machine the guild's words are decoded after the view was first arranged: the name,
// the status line, the travel button and the pages still settle where they stand when the
// words are there at once.
TEST_F(GuildWindow, TheHeaderSettlesInTheSamePlacesWhenItsWordsComeLate) {
    Join(5);
    auto places = [this] {
        std::vector<float> out;
        const HFrame content = Content();
        In([&] {
            FrLayoutPass();
            for (u32 id = 0; id < 4; id++) {
                FrRect r{};
                FrGetFrameRect(&r, FrGetChild(content, id));
                out.insert(out.end(), {r.x0, r.y0, r.x1, r.y1});
            }
        });
        return out;
    };
    Open();
    const std::vector<float> atOnce = places();
    ASSERT_EQ(16u, atOnce.size());
    ASSERT_LT(atOnce[5] + 1, atOnce[7]) << "the status line has a height";
    Close();

    g_guildHeld.clear();
    In([] {
        CtlDrawCalls c = CtlDraw();
        c.setText = HoldGuildText;
        CtlSetDrawCalls(c);
    });
    Open();
    ASSERT_FALSE(g_guildHeld.empty());
    In([] {
        CtlDrawCalls c = CtlDraw();
        c.setText = DecodeTextAtOnce;
        CtlSetDrawCalls(c);
        std::vector<GuildHeldText> held;
        held.swap(g_guildHeld);
        for (const GuildHeldText& t : held)
            if (FrIsValid(t.frame)) DecodeTextAtOnce(t.frame, (const wchar*)t.coded.c_str(), t.slot);
    });
    EXPECT_EQ(atOnce, places());
}

TEST_F(GuildWindow, TheTravelButtonGoesToTheHallOrLeavesIt) {
    Join(5, 45);
    Open();
    HFrame travel = Child(Content(), 2);
    EXPECT_EQ(1u, Shown(travel));
    In([] {
        const u32 status[2] = {3, 39};
        FrPostNotice(GUCLI_NOTICE_LEVEL, (void*)status, nullptr);
    });
    EXPECT_EQ(0u, Shown(travel)) << "below status 40: no travel";
    In([] {
        const u32 status[2] = {3, 40};
        FrPostNotice(GUCLI_NOTICE_LEVEL, (void*)status, nullptr);
    });
    EXPECT_EQ(1u, Shown(travel));
    Watch(0x10000176);
    Press(travel);
    EXPECT_NE(nullptr, Last(0x10000176));
    EXPECT_EQ(0u, Enabled(travel)) << "one press";
    // A map of region 1 has no travel.
    ConstMissionRec rec = {};
    rec.values[1] = 1;
    rec.values[3] = 2;
    In([&] { ConstMissionTestSet(kMap, &rec); });
    Close();
    Open();
    EXPECT_EQ(0u, Shown(Child(Content(), 2)));
    // In the own hall (map type 4) the button leaves it.
    rec.values[1] = 0;
    rec.values[3] = 4;
    In([&] { ConstMissionTestSet(kMap, &rec); });
    Close();
    Open();
    Watch(0x10000178);
    Press(Child(Content(), 2));
    EXPECT_NE(nullptr, Last(0x10000178));
}

TEST_F(GuildWindow, ThePageChosenLastReturnsUntilTheCharacterChanges) {
    Join(5);
    Open();
    const HFrame content = Content();
    In([&] {
        HFrame pages = FrGetChild(content, 3);
        FrNotifyRecord n{pages, 3, 6, (void*)(uintptr_t)2, nullptr};
        FrMsgSend(FrResolve(content), FR_MSG_NOTIFY, &n, nullptr);
    });
    Close();
    Open();
    auto page = [&] {
        i32 p = -1;
        const HFrame c = Content();
        In([&] { FrSendMsg(FrGetChild(c, 3), 73, nullptr, &p); });
        return p;
    };
    EXPECT_EQ(2, page());
    In([] { GuildContextReset(); });
    Close();
    Open();
    EXPECT_EQ(0, page());
}

class GuildRoster : public GuildWindow {
protected:
    HFrame Categories() {
        const HFrame page = PageOf(0);
        return OnGame([&] { return CtlViewGetContent(FrGetChild(FrGetChild(page, 0), 0)); });
    }
    std::vector<u32> Order(HFrame list) {
        std::vector<u32> out;
        In([&] {
            for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                out.push_back(FrGetChildId(f));
        });
        return out;
    }
    HFrame Category(u32 rank) {
        const HFrame cats = Categories();
        return OnGame([&] { return CtlFrameListGetItem(cats, rank); });
    }
    std::vector<std::string> Names(u32 rank) {
        std::vector<std::string> out;
        const HFrame category = Category(rank);
        In([&] {
            HFrame rows = FrGetChild(category, 2);
            for (HFrame f = FrGetRelative(rows, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(rows, FR_REL_NEXT_CREATED, f)) {
                const GuCliMemberData* m = GuCliMemberGet(FrGetChildId(f));
                std::string s;
                for (const wchar* c = m ? m->displayName : u""; *c; c++) s += (char)*c;
                out.push_back(s);
            }
        });
        return out;
    }
};

TEST_F(GuildRoster, CategoriesByRankWithCountsAndMembersInOrder) {
    Join(5);
    Member(u"Own", 5, 1);
    Member(u"Officer", 4, 1);
    Member(u"Zora", 3, 1);
    Member(u"Cal", 3, 0, 2880);
    Member(u"Abe", 3, 0, 2880);
    Member(u"Bea", 3, 0, 180);
    Open();
    // Ranks 5, 4, 3, then the invited and guest categories the leader keeps.
    EXPECT_EQ((std::vector<u32>{5, 4, 3, 1, 2}), Order(Categories()));
    EXPECT_EQ((std::vector<std::string>{"Zora", "Bea", "Abe", "Cal"}), Names(3));
    // The invite boxes of the kept categories: members (mode 2) and guests (mode 1).
    const HFrame invited = Category(1), guests = Category(2);
    EXPECT_EQ(2u, OnGame([&] { return (u32)FrGetUserData(FrGetChild(invited, 1)); }));
    EXPECT_EQ(1u, OnGame([&] { return (u32)FrGetUserData(FrGetChild(guests, 1)); }));
    EXPECT_EQ("516", Text(Child(Category(1), 3), true));
    // A promoted member moves; the old category goes when empty.
    In([] {
        GuCliCtx* c = GuCliGetCtx();
        GuCliPendingGet(c)->flags |= GUCLI_PENDING_KIND;
        GuCliPendingGet(c)->kind = 5;
        GuCliPendingApply(c, u"Officer");
    });
    EXPECT_EQ((std::vector<u32>{5, 3, 1, 2}), Order(Categories()));
    EXPECT_EQ((std::vector<std::string>{"Officer", "Own"}), Names(5));
    // Removing a member the roster does not show changes no count and leaves a log line.
    TestLogCapture log;
    In([] {
        const u32 slot = 77;
        FrPostNotice(GUCLI_NOTICE_MEMBER_REMOVED, (void*)&slot, nullptr);
    });
    EXPECT_TRUE(log.Contains("did not show it"));
}

TEST_F(GuildRoster, MemberTipsAreWrittenAgainEvery30Seconds) {
    Join(5);
    Member(u"Own", 5, 1);
    Member(u"Abe", 3, 0, 180);
    Open();
    HFrame row = 0;
    const HFrame category = Category(3);
    In([&] { row = FrGetRelative(FrGetChild(category, 2), FR_REL_FIRST_CREATED, 0); });
    ASSERT_NE(0u, row);
    EXPECT_EQ(1u, OnGame([&] { return FrHasTip(row); }));
    // The tip taken away shows when it is written again: after 30 seconds, not before.
    In([&] {
        FrClearTip(row);
        FrTimersAdvance(29);
    });
    EXPECT_EQ(0u, OnGame([&] { return FrHasTip(row); }));
    In([] { FrTimersAdvance(1); });
    EXPECT_EQ(1u, OnGame([&] { return FrHasTip(row); }));
    In([&] {
        FrClearTip(row);
        FrTimersAdvance(30);
    });
    EXPECT_EQ(1u, OnGame([&] { return FrHasTip(row); })) << "and again";
}

// A member's note is the member's own plain text (message 0x12A): the roster opens with it, and
// the member's tip shows it as it was written.
TEST_F(GuildRoster, AMembersNoteShowsInItsTipAsWritten) {
    Join(5);
    Member(u"Own", 5, 1);
    ServerSend(0x12A, {u"Abe", u"Abe", u"Own", u"Back at dawn [late]", 0u, 180u, 45000u, 0u, 3u});
    Sync();
    Open();
    HFrame row = 0;
    const HFrame category = Category(3);
    In([&] { row = FrGetRelative(FrGetChild(category, 2), FR_REL_FIRST_CREATED, 0); });
    ASSERT_NE(0u, row);
    HFrame text = 0;
    In([&] {
        FrTipSetOwner(FrResolve(row));
        if (HFrame tip = FrGetChild(0, 0xFFFFFFFFu)) text = FrGetRelative(tip, FR_REL_FIRST_CREATED, 0);
    });
    ASSERT_NE(0u, text);
    const std::string tip = Text(text, true);
    In([] { FrTipSetOwner(nullptr); });
    EXPECT_NE(std::string::npos, tip.find("+8{7:'Back at dawn [late]'}+")) << tip;
}

TEST_F(GuildRoster, ACapeOutOfRangeShowsNone) {
    struct Case {
        u32 cape[7];
        bool valid;
    } cases[] = {
        {{255, 255, 255, 8, 31, 173, 13}, true}, {{256, 0, 0, 0, 0, 0, 0}, false}, {{0, 256, 0, 0, 0, 0, 0}, false},
        {{0, 0, 256, 0, 0, 0, 0}, false},        {{0, 0, 0, 9, 0, 0, 0}, false},   {{0, 0, 0, 0, 32, 0, 0}, false},
        {{0, 0, 0, 0, 0, 174, 0}, false},        {{255, 255, 255, 8, 31, 173, 99}, false},
        {{0, 0, 0, 0, 0, 0, 14}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.valid, GmCapeIsValid(c.cape)) << c.cape[0] << " " << c.cape[5];
    Join(5);
    Member(u"Own", 5, 1);
    Open();
    HFrame tabard = Child(PageOf(0), 1);
    ASSERT_NE(0u, tabard);
    EXPECT_EQ(1u, Shown(tabard)) << "a guild of level 45 with its cape";
    Close();
    TestLogCapture log;
    In([] {
        const u32 cape[7] = {1, 2, 3, 4, 40, 6, 7};
        GuCliGuildSetFull(GuCliGetCtx(), 3, kGuid, u"Own Guild", u"OWN", 45, 2, cape, 1, 70, 30, 20, 10, 0);
    });
    Open();
    EXPECT_EQ(0u, Shown(Child(PageOf(0), 1)));
    EXPECT_TRUE(log.Contains("word 4 = 40"));
}

TEST_F(GuildRoster, AMemberOfRank3SeesNoEmptyInviteCategories) {
    Join(3);
    Member(u"Own", 3, 1);
    Member(u"Boss", 5, 0, 60);
    Open();
    EXPECT_EQ((std::vector<u32>{5, 3}), Order(Categories()));
    // Promoted to 4 while the window is open: the two categories come with their boxes.
    In([] {
        GuCliGetCtx()->rank = 4;
        const u32 rank = 4;
        FrPostNotice(GUCLI_NOTICE_RANK, (void*)&rank, nullptr);
    });
    EXPECT_EQ((std::vector<u32>{5, 3, 1, 2}), Order(Categories()));
}

TEST_F(GuildRoster, TheInviteBoxChecksTheGoldAndAsksBeforeSending) {
    Join(5);
    Open();
    HFrame box = Child(Category(2), 1);  // guests: 100 gold
    ASSERT_NE(0u, box);
    ServerSend(0x147, {kOwn, 0});  // the player's inventory, with 99 gold
    ServerSend(0x143, {kOwn, 99});
    Sync();
    HFrame edit = Child(box, 1), invite = Child(box, 0), price = Child(box, 2);
    EXPECT_EQ(0u, Enabled(invite)) << "an empty line: no invite";
    // The price as gold, red while the gold carried is short of it.
    auto gold = [&] {
        u32 look[3] = {};
        In([&] { FrSendMsg(price, GM_ITEM_QUERY_STATE, nullptr, look); });
        return std::make_pair(look[0], look[2]);
    };
    EXPECT_EQ(std::make_pair(100u, (u32)GM_GOLD_COLOR_SHORT), gold());
    In([&] {
        for (char16_t c : std::u16string(u"Visitor")) {
            u16 ch = (u16)c;
            FrMsgSend(FrResolve(edit), FR_MSG_CHAR, &ch, nullptr);
        }
    });
    EXPECT_EQ(1u, Enabled(invite));
    Press(invite);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ("28232{10:2498{1:1},8:'Visitor'}", g_boxes[0]);
    EXPECT_TRUE(Sent(0xBC).empty());
    ServerSend(0x143, {kOwn, 401});
    Sync();
    EXPECT_EQ(std::make_pair(100u, (u32)GM_GOLD_COLOR), gold());
    Press(invite);
    HFrame confirm = Child(box, 4);
    ASSERT_NE(0u, confirm);
    Press(Child(confirm, 6));
    ASSERT_EQ(1u, Sent(0xBC).size());
    wchar typed[8] = {9};
    In([&] { CtlEditGetText(edit, 8, typed); });
    EXPECT_EQ(0, typed[0]) << "sending empties the line";
    EXPECT_EQ(0u, Enabled(invite));
}

TEST_F(GuildWindow, TheMessageOfTheDayIsEditedFromRank4AndSent) {
    Join(4);
    In([] {
        GuCliCtx* c = GuCliGetCtx();
        StrCopyW(c->motd, u"Old news", GUCLI_MOTD_CHARS);
        StrCopyW(c->author, u"Boss", GUCLI_PERSON_CHARS);
    });
    Open();
    HFrame motd = Child(PageOf(1), 0);
    HFrame edit = Child(motd, 2), btnEdit = Child(motd, 3), cancel = Child(motd, 4), submit = Child(motd, 5);
    EXPECT_EQ("579{7:'Boss'}", Text(Child(motd, 1)));
    EXPECT_EQ(1u, Enabled(btnEdit));
    EXPECT_EQ(0u, Enabled(submit));
    Press(btnEdit);
    EXPECT_EQ(1u, Enabled(submit));
    In([&] { CtlEditSetText(edit, u"Raid at eight"); });
    Press(submit);
    const auto sent = Sent(0xC5);
    ASSERT_EQ(1u, sent.size());
    EXPECT_NE(std::string::npos, sent[0].find(std::string("R\0a\0i\0d\0", 8)));
    EXPECT_EQ("579{7:'Own'}", Text(Child(motd, 1)));
    // A demotion while editing cancels the edit and hides the buttons.
    Press(btnEdit);
    In([] {
        GuCliGetCtx()->rank = 3;
        const u32 rank = 3;
        FrPostNotice(GUCLI_NOTICE_RANK, (void*)&rank, nullptr);
    });
    EXPECT_EQ(0u, Shown(btnEdit));
    EXPECT_EQ(0u, Enabled(cancel));
}

// Each frame of a group holds the room its words need and lies clear of the others and inside
// the frame that holds them: the guild view's header (the name, the travel button, the status
// line) and the message of the day as an officer sees it (title, message, author, buttons).
TEST_F(GuildWindow, TheHeaderAndTheMessageOfTheDayKeepTheirLinesApart) {
    Join(5, 45);
    In([] {
        GuCliCtx* c = GuCliGetCtx();
        StrCopyW(c->motd, u"Gather at the gate", GUCLI_MOTD_CHARS);
        StrCopyW(c->author, u"Officer", GUCLI_PERSON_CHARS);
    });
    Open();
    HFrame content = Content();
    HFrame motd = Child(PageOf(1), 0);
    In([this] {
        FrSendMsg(FrGetChild(FrGetChild(window_, 0), 3), 77, (void*)(uintptr_t)1, nullptr);
        FrLayoutPass();
    });
    const struct {
        const char* what;
        HFrame holder;
        std::vector<u32> ids;
    } kGroups[2] = {{"header", content, {0, 1, 2}}, {"message of the day", motd, {0, 2, 1, 3, 5, 4}}};
    for (const auto& g : kGroups) {
        SCOPED_TRACE(g.what);
        std::vector<FrRect> rects;
        FrRect holder{};
        In([&] {
            FrGetFrameRect(&holder, g.holder);
            for (u32 id : g.ids) {
                HFrame f = FrGetChild(g.holder, id);
                FrRect r{};
                FrGetFrameRect(&r, f);
                FrSize needs{};
                FrGetLayoutSize(&needs, f, FrSize{r.x1 - r.x0, 10000});
                EXPECT_TRUE(FrIsShown(f)) << "child " << id;
                EXPECT_GE(r.y1 - r.y0 + 0.5f, needs.h) << "child " << id << " needs its height";
                EXPECT_TRUE(r.x0 >= holder.x0 - 0.5f && r.x1 <= holder.x1 + 0.5f && r.y0 >= holder.y0 - 0.5f &&
                            r.y1 <= holder.y1 + 0.5f)
                    << "child " << id << " inside";
                rects.push_back(r);
            }
        });
        for (size_t i = 0; i < rects.size(); i++)
            for (size_t j = i + 1; j < rects.size(); j++) {
                const FrRect &a = rects[i], &b = rects[j];
                const bool apart =
                    a.x1 <= b.x0 + 0.5f || b.x1 <= a.x0 + 0.5f || a.y1 <= b.y0 + 0.5f || b.y1 <= a.y0 + 0.5f;
                EXPECT_TRUE(apart) << "children " << g.ids[i] << " and " << g.ids[j] << " overlap";
            }
    }
}

// What a selection highlight was told: request 71 with its in (1 on, 0 off), per frame.
std::map<HFrame, std::vector<uintptr_t>> g_highlight;
u32 HighlightRecorder(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == 71) g_highlight[r->frame].push_back((uintptr_t)in);
    return FrDefProc(r, in, out);
}

// The rows of a guild list (an invitation list's or an alliance category's): their child ids in
// order, pressed once or twice, and what their texts show.
class GuildRows : public GuildWindow {
protected:
    void SetUp() override {
        GuildWindow::SetUp();
        g_highlight.clear();
    }
    std::vector<u32> Ids(HFrame list) {
        std::vector<u32> out;
        In([&] {
            for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                out.push_back(FrGetChildId(f));
        });
        return out;
    }
    void PressRow(HFrame row, bool twice = false) {
        In([&] {
            FrMouseMsg m{0, 0, 0, 0, 1, 1, 0};
            FrMsgSend(FrResolve(row), FR_MSG_MOUSE_DOWN, &m, nullptr);
            if (!twice || !FrIsValid(row)) return;
            m.doublePress = 1;
            FrMsgSend(FrResolve(row), FR_MSG_MOUSE_DOWN, &m, nullptr);
        });
    }
    u32 Colour(HFrame text) {
        return OnGame([&] {
            u32 c = 0;
            if (text) FrSendMsg(text, 71, nullptr, &c);
            return c;
        });
    }
    // The highlight child of a row, recorded from now on.
    HFrame Highlight(HFrame row, u32 id) {
        HFrame h = Child(row, id);
        In([&] {
            if (h) FrPushProc(h, HighlightRecorder, 0);
        });
        return h;
    }
    void Answer(u32 operation, u32 result) {
        In([&] {
            GuCliResultNotice n{operation, result};
            FrPostNotice(GUCLI_NOTICE_RESULT, &n, nullptr);
        });
    }
};

class GuildInvites : public GuildRows {
protected:
    void NoGuild() {
        In([] { GuCliGetCtx()->infoComplete = 1; });
    }
    void Invite(u8 id, u32 kind, const char16_t* guild, const char16_t* tag) {
        In([&] {
            const u8 guid[16] = {id};
            GuCliInvitationAdd(GuCliGetCtx(), guid, kind, 0, 0, TimeGetMs(), u"Inviter", guild, tag);
        });
    }
    // An invitation list's rows (the content of its view, child 1).
    HFrame Rows(HFrame list) {
        return OnGame([&] { return CtlViewGetContent(FrGetChild(list, 1)); });
    }
    HFrame Row(HFrame list, u32 slot) {
        const HFrame rows = Rows(list);
        return OnGame([&] { return CtlFrameListGetItem(rows, slot); });
    }
};

TEST_F(GuildInvites, EachListShowsItsKindWithTheButtonsItsRulesAllow) {
    NoGuild();
    Invite(1, GUCLI_INVITE_GUEST, u"Visit Guild", u"VIS");
    Invite(2, GUCLI_INVITE_MEMBER, u"Far Guild", u"FAR");
    Invite(3, GUCLI_INVITE_ALLIANCE, u"Ally Guild", u"ALY");
    Invite(4, GUCLI_INVITE_MEMBER, u"Near Guild", u"NEA");
    Open();
    const HFrame guests = Child(Content(), 3), members = Child(Content(), 2);
    ASSERT_NE(0u, guests);
    ASSERT_NE(0u, members);
    EXPECT_EQ((std::vector<u32>{1}), Ids(Rows(guests)));
    EXPECT_EQ((std::vector<u32>{2, 4}), Ids(Rows(members)));
    EXPECT_EQ("510{7:'Far Guild',8:'FAR'}", Text(Child(Row(members, 2), 0)));
    // A guest invitation is taken by travelling: Accept alone; the memberships have both, enabled
    // once a row is chosen.
    EXPECT_EQ(1u, Shown(Child(guests, 2)));
    EXPECT_EQ(0u, Shown(Child(guests, 3)));
    EXPECT_EQ(1u, Shown(Child(members, 2)));
    EXPECT_EQ(1u, Shown(Child(members, 3)));
    // The first row is chosen from the start; a press chooses another.
    EXPECT_EQ(0xFFFFEAB8u, Colour(Child(Row(members, 2), 0)));
    EXPECT_EQ(1u, Enabled(Child(members, 2)));
    PressRow(Row(members, 4));
    EXPECT_EQ(0xFFF0F0F0u, Colour(Child(Row(members, 2), 0)));
    EXPECT_EQ(0xFFFFEAB8u, Colour(Child(Row(members, 4), 0)));
    EXPECT_EQ(1u, Enabled(Child(members, 2)));
    EXPECT_EQ(1u, Enabled(Child(members, 3)));
    Close();
    // In a guild, the alliance page lists the alliance invitations; only the leader answers them.
    const u32 ranks[][2] = {{4, 0}, {5, 1}};
    for (const auto& r : ranks) {
        Join(r[0]);
        Open();
        const HFrame list = Child(PageOf(3), 2);
        ASSERT_NE(0u, list) << r[0];
        EXPECT_EQ((std::vector<u32>{3}), Ids(Rows(list)));
        EXPECT_EQ(r[1], Shown(Child(list, 2))) << "rank " << r[0];
        EXPECT_EQ(r[1], Shown(Child(list, 3))) << "rank " << r[0];
        Close();
    }
}

TEST_F(GuildInvites, AnAcceptWaitsForItsAnswerAndADoublePressAccepts) {
    NoGuild();
    Invite(0xA1, GUCLI_INVITE_MEMBER, u"Far Guild", u"FAR");
    Invite(0xA2, GUCLI_INVITE_MEMBER, u"Near Guild", u"NEA");
    Open();
    const HFrame members = Child(Content(), 2);
    const HFrame far = Row(members, 1), near = Row(members, 2);
    const HFrame farLight = Highlight(far, 3), nearLight = Highlight(near, 3);
    ASSERT_NE(0u, farLight);
    EXPECT_EQ(0xFFFFEAB8u, Colour(Child(far, 0))) << "the first row is chosen from the start";
    // A double press chooses the row, lights it and accepts it (operation 5, request 0xBD).
    PressRow(near, true);
    EXPECT_EQ(1u, Sent(0xBD).size());
    EXPECT_EQ(0xFFFFEAB8u, Colour(Child(near, 0)));
    EXPECT_EQ(0xFFF0F0F0u, Colour(Child(far, 0)));
    EXPECT_EQ((std::vector<uintptr_t>{1}), g_highlight[nearLight]);
    EXPECT_EQ((std::vector<uintptr_t>{0}), g_highlight[farLight]);
    EXPECT_EQ(0u, Enabled(Child(members, 2))) << "one accept at a time";
    // Another row chosen and pressed twice while the first accept waits: nothing more is sent.
    PressRow(far, true);
    EXPECT_EQ(1u, Sent(0xBD).size());
    EXPECT_EQ((std::vector<uintptr_t>{1, 0}), g_highlight[nearLight]);
    EXPECT_EQ((std::vector<uintptr_t>{0, 1}), g_highlight[farLight]);
    EXPECT_EQ(0u, Enabled(Child(members, 2)));
    // The refusal is told and Accept comes back; accepted, the invitation's row goes.
    Answer(1, 3);
    EXPECT_EQ(1u, g_boxes.size());
    EXPECT_EQ(1u, Enabled(Child(members, 2)));
    Press(Child(members, 2));
    EXPECT_EQ(2u, Sent(0xBD).size());
    In([] {
        const u8 guid[16] = {0xA1};
        GuCliInvitationRemove(GuCliGetCtx(), guid, GUCLI_INVITE_MEMBER);
    });
    EXPECT_EQ((std::vector<u32>{2}), Ids(Rows(members)));
}

const u8 kAllyGuid = 0x40;

class GuildAllies : public GuildRows {
protected:
    // A guild of the alliance: its record (a level from 20 shows its cape) and alliance entry.
    void Ally(u32 id, const char16_t* name, const char16_t* tag, u32 level, u32 category, u32 date, u32 points = 5) {
        In([&] {
            GuCliCtx* c = GuCliGetCtx();
            u8 guid[16] = {(u8)(kAllyGuid + id)};
            if (id == 3) memcpy(guid, kGuid, 16);
            const u32 cape[7] = {9, 8, 7, 6, 5, 4, 3};
            GuCliGuildSetFull(c, id, guid, name, tag, level, 2, cape, 1, points, 0, 0, 0, 0);
            GuCliAllianceAdd(c, id, guid, category, date);
        });
    }
    // The player leads guild 3 with allies 4 to 7 (created in the order Bravo, Alpha, Zulu,
    // Invited), then the own guild as the leading one.
    void Alliance(u32 rank = 5) {
        Join(rank);
        Ally(5, u"Bravo", u"BRV", 25, 2, kDay);
        Ally(4, u"Alpha", u"ALP", 10, 2, kDay + 1);
        Ally(7, u"Zulu", u"ZUL", 45, 2, 0);
        Ally(6, u"Invited", u"INV", 30, 1, kDay + 2);
        Ally(3, u"Own Guild", u"OWN", 45, 3, 0, 70);
    }
    HFrame List() {
        const HFrame page = PageOf(3);
        return OnGame([&] { return CtlViewGetContent(FrGetChild(FrGetChild(page, 0), 0)); });
    }
    HFrame Category(u32 category) {
        const HFrame list = List();
        return OnGame([&] { return CtlFrameListGetItem(list, category); });
    }
    std::vector<u32> Guilds(u32 category) { return Ids(Child(Category(category), 2)); }
    HFrame Row(u32 category, u32 guild) { return Child(Child(Category(category), 2), guild); }
    std::string Date(u32 packed) {
        std::string s;
        In([&] { s = uitest::Describe(ConstTimeFormatDate(1, OsTimeDayMinuteToFileTime(packed))); });
        return s;
    }
    static constexpr u32 kDay = 45000;
};

TEST_F(GuildAllies, TheGuildsListByCategoryWithTheirCapesAndDates) {
    Alliance();
    Open();
    EXPECT_EQ((std::vector<u32>{3, 2, 1}), Ids(List())) << "the leading guild, the allies, the invited";
    EXPECT_EQ((std::vector<u32>{3}), Guilds(3));
    EXPECT_EQ((std::vector<u32>{4, 5, 7}), Guilds(2)) << "by name";
    EXPECT_EQ((std::vector<u32>{6}), Guilds(1));
    const HFrame alpha = Row(2, 4), bravo = Row(2, 5), zulu = Row(2, 7), invited = Row(1, 6);
    EXPECT_EQ("510{7:'Alpha',8:'ALP'}", Text(Child(alpha, 3)));
    EXPECT_EQ("34456{1:5}", Text(Child(alpha, 2)));
    EXPECT_EQ("566{10:" + Date(kDay + 1) + "}", Text(Child(alpha, 4)));
    EXPECT_EQ("31678{10:" + Date(kDay + 2) + "}", Text(Child(invited, 4))) << "the day it was invited";
    EXPECT_EQ(0u, Shown(Child(zulu, 4))) << "no date";
    // The cape shows from level 20.
    EXPECT_EQ(1u, Shown(Child(bravo, 1)));
    EXPECT_EQ(0u, Shown(Child(alpha, 1)));
    // The first guild chosen is the leading one (the own guild: leaving the alliance, not
    // operation 12), although Bravo came first.
    EXPECT_EQ(1u, Shown(Child(PageOf(3), 4)));
    EXPECT_EQ(0u, Shown(Child(PageOf(3), 3)));
    EXPECT_EQ(0xFFFFEAB8u, Colour(Child(Row(3, 3), 3)));
    // The invited guilds' category carries the leader's status line and guild invite box.
    EXPECT_EQ("514", Text(Child(Category(1), 3), true));
    EXPECT_NE(0u, Child(Category(1), 1));
}

TEST_F(GuildAllies, TheSelectionMovesBetweenCategoriesAndCollapsedOnesStaySo) {
    Alliance();
    Open();
    const HFrame page = PageOf(3);
    const HFrame alpha = Row(2, 4), invited = Row(1, 6), bravo = Row(2, 5);
    const HFrame alphaLight = Highlight(alpha, 0);
    PressRow(alpha);
    EXPECT_EQ(1u, Shown(Child(page, 3))) << "operation 12 on an ally";
    EXPECT_EQ(0u, Shown(Child(page, 6)));
    EXPECT_EQ(0xFFFFEAB8u, Colour(Child(alpha, 3)));
    EXPECT_EQ((std::vector<uintptr_t>{1}), g_highlight[alphaLight]);
    PressRow(invited);
    EXPECT_EQ(0xFFF0F0F0u, Colour(Child(alpha, 3))) << "one guild chosen in all the categories";
    EXPECT_EQ((std::vector<uintptr_t>{1, 0}), g_highlight[alphaLight]);
    EXPECT_EQ(1u, Enabled(Child(page, 6))) << "the leader cancels an invitation";
    EXPECT_EQ(0u, Shown(Child(page, 3)));
    // A double press on an ally travels to its hall when its level allows: Bravo (25) not,
    // Zulu (45) yes.
    Watch(0x10000176, 4);
    PressRow(bravo, true);
    EXPECT_EQ(nullptr, Last(0x10000176));
    PressRow(Row(2, 7), true);
    ASSERT_NE(nullptr, Last(0x10000176));
    EXPECT_EQ((u32)(kAllyGuid + 7), Last(0x10000176)->Word(0) & 0xFF);
    // The allies collapsed stay collapsed when the window opens again.
    const HFrame allies = Category(2), header = Child(allies, 0);
    In([&] { FrNotifyParent(header, 6, nullptr, nullptr); });
    EXPECT_EQ(0u, Shown(Child(allies, 2)));
    Close();
    Open();
    EXPECT_EQ(0u, Shown(Child(Category(2), 2)));
    EXPECT_EQ(1u, Shown(Child(Category(3), 2)));
    In([] { GuildContextReset(); });
}

TEST_F(GuildAllies, GuildsMoveAndLeaveAndTheInvitedCategoryStaysForTheLeader) {
    Alliance();
    Open();
    // The invited guild joins: it moves to the allies.
    Ally(6, u"Invited", u"INV", 30, 2, kDay + 3);
    EXPECT_EQ((std::vector<u32>{4, 5, 6, 7}), Guilds(2));
    EXPECT_TRUE(Guilds(1).empty());
    EXPECT_NE(0u, Category(1)) << "kept for the alliance's leader";
    // The chosen guild leaves: nothing is chosen.
    PressRow(Row(2, 4));
    EXPECT_EQ(1u, Enabled(Child(PageOf(3), 3)));
    In([] {
        const u8 guid[16] = {(u8)(kAllyGuid + 4)};
        GuCliAllianceRemove(GuCliGetCtx(), GuCliAllianceFindGuid(GuCliGetCtx(), guid));
    });
    EXPECT_EQ((std::vector<u32>{5, 6, 7}), Guilds(2));
    EXPECT_EQ(0u, Enabled(Child(PageOf(3), 3)));
    // A category the page does not know is left out with a line in the log.
    TestLogCapture log;
    Ally(8, u"Odd", u"ODD", 30, 7, kDay);
    EXPECT_EQ((std::vector<u32>{3, 2, 1}), Ids(List()));
    EXPECT_TRUE(log.Contains("alliance guild 8 of category 7 is not listed"));
    // No longer the leader (rank 4): the empty invited category goes.
    In([] {
        GuCliGetCtx()->rank = 4;
        const u32 rank = 4;
        FrPostNotice(GUCLI_NOTICE_RANK, (void*)&rank, nullptr);
    });
    EXPECT_EQ((std::vector<u32>{3, 2}), Ids(List()));
}

}  // namespace

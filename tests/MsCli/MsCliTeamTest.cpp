// Teams and scores of a battle: team lookups by party and team id, party and guild data, the
// team names, the score timers, and the screen messages of the server's team events.
#include "Const/ConstColor.h"
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestLog.h"

using namespace svctest;

namespace {

const u32 kGreen = 0xFF00FF00, kRed = 0xFFFF0000, kWhite = 0xFFFFFFFF;

class MsCliTeam : public SvcFixture {
protected:
    void InBattle(u32 mapType = 5, u32 observe = 0) {
        Map(70, mapType);
        Deliver(0x19B, Entry(1, 70, MSCLI_INSTANCE_BATTLE, 1, 0, observe));
    }
    // The screen message of one team event: {text, second text, colour}, or none.
    const SeenNotice* Event(u32 event, u32 teamId) {
        g_seen.clear();
        Deliver(0x192, {event, teamId});
        return Last(MSCLI_NOTICE_SCREEN_MESSAGE);
    }
    std::u16string Name(u32 colour) {
        std::u16string s;
        In([&] { s = Str(TextFromId(colour ? ConstColorGetTeamNameId(colour) : 3)); });
        return s;
    }
};

}  // namespace

TEST_F(MsCliTeam, LookupsByPartyAndTeamId) {
    StartLocal();
    InBattle();
    Deliver(0x1AF, {3, 9, 0, 1, 4, u"Third"});
    Deliver(0x1AF, {5, 9, 0, 2, 6, u"Fifth"});
    Deliver(0x1AF, {1, 12, 0, 0, 2, u"First"});
    In([] {
        EXPECT_EQ(3u, MsCliTeamCount());
        EXPECT_EQ(3u, MsCliTeamFindParty(9, 0));
        EXPECT_EQ(5u, MsCliTeamFindParty(9, 1));
        EXPECT_EQ(0u, MsCliTeamFindParty(9, 2));
        EXPECT_EQ(0u, MsCliTeamFindParty(13, 0));
        EXPECT_TRUE(MsCliTeamExists(12));
        EXPECT_FALSE(MsCliTeamExists(13));
        Array<u32> ids;
        MsCliTeamListIds(&ids);
        EXPECT_EQ((std::vector<u32>{9, 9, 12}), std::vector<u32>(ids.data, ids.data + ids.count));
        ids.FreeStorage();
        EXPECT_EQ(4u, MsCliTeamGetNumber(3));
        EXPECT_EQ(7u, MsCliTeamGetNumber(4));  // no team at party 4
        EXPECT_EQ(2u, MsCliTeamGetValue(5));
        EXPECT_EQ(0u, MsCliTeamGetValue(4));
    });
    // Outside a battle (an observed game of another kind) the queries find no team, existence
    // aside.
    Deliver(0x19B, Entry(1, 70, MSCLI_INSTANCE_TOWN));
    In([] {
        EXPECT_TRUE(MsCliTeamExists(9));
        EXPECT_EQ(0u, MsCliTeamCount());
        EXPECT_EQ(0u, MsCliTeamFindParty(9, 0));
        Array<u32> ids;
        ids.Construct();
        MsCliTeamListIds(&ids);
        EXPECT_EQ(0u, ids.count);
        ids.FreeStorage();
        EXPECT_EQ(0u, MsCliTeamGetValue(5));
        EXPECT_EQ(7u, MsCliTeamGetNumber(3));
        EXPECT_EQ(Str(TextFromId(3)), Str(MsCliTeamGetName(3)));
    });
}

TEST_F(MsCliTeam, PartyAndGuildDataAndNames) {
    StartLocal();
    InBattle();
    Deliver(0x1AF, {1, 20, MSN_TEAM_PARTY_DATA, 1, 1, u"Plain"});
    Deliver(0x1AF, {2, 21, MSN_TEAM_GUILD_DATA | MSN_TEAM_CAPE_SHOWN, 2, 1, u"Cape"});
    Deliver(0x1AF, {3, 22, MSN_TEAM_GUILD_DATA, 3, 1, u"NoCape"});
    Deliver(0x1AF, {4, 23, 0, 4, 1, u"Bare"});
    In([] {
        // The data of flagged teams not yet arrived reads as 0 and the name as the team's.
        EXPECT_EQ(0u, MsCliTeamGetDataValue(1));
        EXPECT_EQ(nullptr, MsCliTeamGetGuild(2));
    });
    Deliver(0x1AE, {1, 100, 101, u"Partyname"});
    Deliver(0x1B0, {2, 1, 2, 3, 4, 5, 600, 7, 200, 201, u"Guild of Capes", u"CAPES"});
    Deliver(0x1B0, {3, 9, 9, 9, 9, 9, 9, 9, 300, 301, u"Other Guild", u"OG"});
    TestLogCapture log;
    Deliver(0x1AE, {4, 1, 1, u"x"});  // no party data flag
    Deliver(0x1B0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, u"x", u"x"});
    Deliver(0x1AE, {9, 1, 1, u"x"});  // no team
    EXPECT_EQ(3u, log.Count("dropped"));
    In([] {
        EXPECT_EQ(100u, MsCliTeamGetDataValue(1));
        EXPECT_EQ(101u, MsCliTeamGetDataValue2(1));
        EXPECT_EQ(200u, MsCliTeamGetDataValue(2));
        EXPECT_EQ(301u, MsCliTeamGetDataValue2(3));
        EXPECT_EQ(0u, MsCliTeamGetDataValue(4));
        const u32* cape = MsCliTeamGetGuild(2);
        ASSERT_NE(nullptr, cape);
        EXPECT_EQ((std::vector<u32>{1, 2, 3, 4, 5, 600, 7}), std::vector<u32>(cape, cape + 7));
        EXPECT_EQ(nullptr, MsCliTeamGetGuild(3));  // flag 2 without 4
    });
    EXPECT_EQ(std::u16string(u"CAPE"), Str(Ctx()->teamsByParty.data[2]->guild->tag));
    EXPECT_EQ(Coded(8, 7u, u"Partyname"), [&] {
        std::u16string s;
        In([&] { s = Str(MsCliTeamGetName(1)); });
        return s;
    }());
    std::u16string guildName, plain, none;
    In([&] {
        guildName = Str(MsCliTeamGetName(2));
        plain = Str(MsCliTeamGetName(4));
        none = Str(MsCliTeamGetName(9));
    });
    EXPECT_EQ(Coded(2654, 7u, u"Guild of Capes", 8u, u"CAPE"), guildName);
    EXPECT_EQ(Coded(2656, 7u, u"Bare"), plain);
    EXPECT_EQ(Coded(3), none);
}

TEST_F(MsCliTeam, ScoreTimers) {
    StartLocal();
    Deliver(0x1A8, {2, MSN_SCORE_TIMER, 60000, u"Hold", 5, u"", 6, 7, 8});
    const SeenNotice* n = Last(MSCLI_NOTICE_SCORE);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ((std::vector<u32>{2, MSN_SCORE_TIMER | MSN_SCORE_RUNNING, 60000, 5, 6, 7, 8}), n->words);
    EXPECT_EQ(u"Hold", n->text);
    EXPECT_EQ(u"", n->text2);
    EXPECT_EQ(nullptr, Ctx()->scores.data[2]->text2);
    Advance(1000);
    In([] { EXPECT_EQ(59000u, MsCliScoreGetTime(2)); });
    Deliver(0x1AB, {2, 20000});
    Advance(5000);
    In([] { EXPECT_EQ(40000u, MsCliScoreGetTime(2)); });
    Deliver(0x1AA, {2, 0xFFFF});
    Advance(4000);
    In([] { EXPECT_EQ(36000u, MsCliScoreGetTime(2)); });
    // A second resume while running changes nothing; a limit reached gives 0.
    Deliver(0x1AA, {2, 0});
    Advance(40000);
    In([] { EXPECT_EQ(0u, MsCliScoreGetTime(2)); });
    // Without a limit the time counts up; without a timer it is 0.
    Deliver(0x1A8, {3, MSN_SCORE_TIMER, 0, u"", 0, u"", 0, 0, 0});
    Deliver(0x1A8, {4, 0, 0, u"", 0, u"", 0, 0, 0});
    Advance(1500);
    In([] {
        EXPECT_EQ(1500u, MsCliScoreGetTime(3));
        EXPECT_EQ(0u, MsCliScoreGetTime(4));
        EXPECT_EQ(0u, MsCliScoreGetTime(9));
    });
    // Removal is told even for an absent record; stop and resume of one do nothing.
    g_seen.clear();
    Deliver(0x1A9, {3});
    Deliver(0x1A9, {9});
    Deliver(0x1AB, {9, 1});
    Deliver(0x1AA, {9, 1});
    EXPECT_EQ((std::vector<u32>{MSCLI_NOTICE_SCORE_REMOVED, MSCLI_NOTICE_SCORE_REMOVED}), Codes());
    EXPECT_EQ(9u, g_seen[1].Word(0));
    In([] { EXPECT_EQ(0u, MsCliScoreGetTime(3)); });
}

TEST_F(MsCliTeam, TeamEventsWhilePlaying) {
    StartLocal();
    InBattle(5);
    // The player's own party is 0 (no party client data): team 9 is the own team.
    Deliver(0x1AF, {0, 9, 0, 3, 1, u"Own"});
    Deliver(0x1AF, {4, 12, 0, 2, 1, u"Other"});
    Deliver(0x189, {42});
    struct Case {
        u32 event, team, text, colour;
        bool named;
    };
    const Case cases[] = {
        {0, 9, 2628, kRed, false},      {2, 9, 2630, kGreen, false},    {2, 12, 2631, kRed, false},
        {3, 12, 54519, kRed, false},    {4, 12, 2638, kRed, true},      {6, 9, 2639, kRed, false},
        {7, 12, 2641, kWhite, false},   {10, 12, 28139, kRed, false},   {11, 9, 54746, kRed, false},
        {11, 12, 54745, kGreen, false}, {12, 12, 58608, kGreen, false}, {15, 9, 2647, kWhite, false},
    };
    for (const Case& c : cases) {
        const SeenNotice* n = Event(c.event, c.team);
        ASSERT_NE(nullptr, n) << c.event;
        std::u16string want = c.named ? Coded(c.text, 10u, Name(2).c_str()) : Coded(c.text);
        EXPECT_EQ(want, n->text) << c.event;
        EXPECT_EQ(c.colour, n->Word(2)) << c.event;
        EXPECT_EQ(0u, n->Word(3)) << c.event;
        EXPECT_EQ(Bits(-1.0f), n->Word(1));
    }
    // No message: events 0, 1, 6, 16 and 17 for another team, event 13, an unknown team.
    for (u32 e : {0u, 1u, 6u, 13u, 16u, 17u}) EXPECT_EQ(nullptr, Event(e, 12)) << e;
    EXPECT_EQ(nullptr, Event(2, 77));
    EXPECT_EQ(nullptr, Event(18, 9));
    // Team id 0 names no team: text 3 stands for its name.
    EXPECT_EQ(Coded(2642), Event(8, 0)->text);
    // Event 14 carries its second text; 16 adds the event count on most maps.
    const SeenNotice* n = Event(14, 12);
    EXPECT_EQ(Coded(2653), n->text2);
    n = Event(16, 9);
    EXPECT_EQ(Coded(2648), n->text);
    EXPECT_EQ(Coded(2652, 1u, 42u), n->text2);
}

TEST_F(MsCliTeam, SecondTextOfEvents16And17DependsOnTheMap) {
    StartLocal();
    for (u32 type : {0u, 3u, 16u}) {
        InBattle(type);
        Deliver(0x1AF, {0, 9, 0, 3, 1, u"Own"});
        const SeenNotice* n = Event(17, 9);
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(Coded(2650), n->text);
        EXPECT_EQ(0u, n->Word(3)) << type;
        In([] { MsCliReset(MsCliGetCtx()); });
    }
}

TEST_F(MsCliTeam, TeamEventsWhileObserving) {
    StartLocal();
    InBattle(5, 1);
    Deliver(0x1AF, {0, 9, 0, 3, 1, u"Own"});
    Deliver(0x1AF, {4, 12, 0, 2, 1, u"Other"});
    Deliver(0x1AF, {5, 13, 0, 0, 1, u"Plain"});
    u32 alt2 = ConstColorGetTeamAlt(2);
    struct Case {
        u32 event, team, text, colour;
        bool named;
    };
    const Case cases[] = {
        {6, 12, 2640, alt2, true},     {2, 12, 2632, alt2, true},
        {6, 13, 2640, kGreen, true},   {4, 9, 2636, ConstColorGetTeamAlt(3), false},
        {4, 12, 2638, alt2, true},     {11, 9, 54747, kRed, true},
        {11, 12, 54747, kWhite, true}, {12, 12, 58608, kWhite, false},
        {16, 12, 2649, alt2, true},
    };
    for (const Case& c : cases) {
        const SeenNotice* n = Event(c.event, c.team);
        ASSERT_NE(nullptr, n) << c.event << "/" << c.team;
        u32 colour = c.team == 12 ? 2 : c.team == 9 ? 3 : 0;
        std::u16string want = c.named ? Coded(c.text, 10u, Name(colour).c_str()) : Coded(c.text);
        EXPECT_EQ(want, n->text) << c.event << "/" << c.team;
        EXPECT_EQ(c.colour, n->Word(2)) << c.event << "/" << c.team;
        EXPECT_EQ(0u, n->Word(3));
    }
}

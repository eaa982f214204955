// A scripted character service over the loopback game connection: the own character, two
// NPCs, party players, attributes, a skill bar, a quest whose texts the server sends when the
// quest log asks for them, and statistics; afterwards the client's queries answer what the
// script sent.
#include "ChCli/ChCliTestHarness.h"
#include "Text/Text.h"

using namespace chtest;

namespace {

class ChCliSession : public CharFixture {};

}  // namespace

TEST_F(ChCliSession, QueriesAnswerWhatTheServerSent) {
    StartGame();
    // The server answers the quest log's request for a quest's texts.
    Script game;
    game.onMessage = [](Peer& p, const Message& m) {
        if (m.id == 9) p.Close();
        if (m.id == 0x13) p.Send(0x4C, {m.v.at(0).n, u"Find the well", u"Go north"});
    };
    game_->SetScript(game);
    u32 packed = 0x00500001;  // primary profession 5, sex 1
    ServerSend(0x31, {u"Wren", 1, 2, 3, 4, 5, 6});
    ServerSend(0xF3, {0x7465616D});
    ServerSend(0x59, {7, 100, packed, 2, 0x800, 0, u"Wren"});
    ServerSend(0x59, {8, 101, 0x00300000, 0, 0, 0, u"Tam"});
    ServerSend(0x56, {12, 501, 502, 0x00FF0000, 0, 0x10, 3, 14, u"\x0108\x0107Ward\x0001"});
    ServerSend(0x57, {12, V::Bytes(Words({9001, 9002}))});
    ServerSend(0x56, {13, 601, 602, 0x0000FF00, 0, 0, 0, 5, u"\x0108\x0107Wolf\x0001"});
    ServerSend(0x38, {100, 12, 0});
    ServerSend(0xB8, {100, 5, 2, 0});
    ServerSend(0x3B, {100, V::Bytes(Words({1, 2, 8, 4, 8, 5}))});
    ServerSend(0xDB, {100, V::Bytes(Words({301, 302, 301})), V::Bytes(Words({0, 0, 1})), 1});
    ServerSend(0xE6, {100, 302, 0, 20});
    ServerSend(0x49, {40, agtest::P(100, 200), 0, 12, 0x4, u"Well", u"", u"", 3});
    Values stats;
    for (u32 i = 0; i < 15; i++) stats.push_back(10 * i);
    ServerSend(0xEA, stats);
    ServerSend(0x9D, {101, (u32)-20});
    In([] { ChCliQuestRequestDetails(40); });
    Sync();  // the request reached the server
    Sync();  // its answer reached the client
    In([&] {
        EXPECT_EQ(std::u16string(u"Wren"), Str(ChCliGetOwnCharacterInfo()->name));
        EXPECT_EQ(0x7465616Du, ChCliGetOwnTeamCode());
        EXPECT_EQ(100u, ChCliPlayerGetAgentId(7));
        EXPECT_EQ(8u, ChCliPlayerFindByName(u"Tam"));
        const ChCliCharTypeRecord* own = ChCliGetCharTypeRecord(0x30000007);
        ASSERT_NE(nullptr, own);
        EXPECT_EQ(packed, own->words[3]);
        EXPECT_EQ(0x808u, own->words[4]);  // the player flag joins the server's flags
        EXPECT_EQ(5u, own->words[5]);
        EXPECT_EQ(2u, own->words[6]);
        const ChCliCharTypeRecord* guard = ChCliGetCharTypeRecord(0x2000000C);
        ASSERT_NE(nullptr, guard);
        EXPECT_EQ((std::vector<u32>{501, 502, 0x00FF0000, 0, 0x10, 3, 0, 14}),
                  std::vector<u32>(guard->words, guard->words + 8));
        EXPECT_EQ(std::u16string(u"\x0108\x0107Wolf\x0001"), Str(ChCliNpcGetName(0x2000000D)));
        EXPECT_EQ(nullptr, ChCliGetCharTypeRecord(0x20000063));
        EXPECT_EQ(8u, ChCliGetAttribute(100, 1).rank);
        EXPECT_EQ(5, ChCliGetAttribute(100, 2).effectiveRank);
        u32 skill = 0, copy = 0;
        ChCliSkillGetSlot(100, 2, &skill, &copy);
        EXPECT_EQ(301u, skill);
        EXPECT_EQ(1u, copy);
        EXPECT_GT(ChCliSkillGetRechargeLeft(100, 1), 0u);
        u32 quest = 0;
        EXPECT_EQ(1u, ChCliGetActiveQuest(&quest, nullptr, nullptr));
        EXPECT_EQ(40u, quest);
        ChCliQuestDetails d{};
        ASSERT_EQ(1u, ChCliGetQuestDetails(40, &d));
        EXPECT_EQ(std::u16string(u"Find the well"), Str(d.description));
        EXPECT_EQ(std::u16string(u"Go north"), Str(d.log));
        EXPECT_EQ(140u, ChCliGetStat(14));
        EXPECT_EQ(-20, ChCliMoraleGet(101));
        EXPECT_EQ(0, ChCliMoraleGet(100));
        EXPECT_NE(nullptr, GcGetGameConn());
    });
}

// The same over the agent protocol on the game connection: the server announces the own
// character and two NPCs, renames one, gives the other a level, dresses the own character and
// sets its bar; the agent queries then answer what it sent.
TEST_F(ChCliSession, AgentQueriesAnswerWhatTheServerSent) {
    StartSession();
    StartAgents();
    ExeAddress to = GameAddress();
    In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
    ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
    In([] { MsCliGetCtx()->playerAgent = 7; });
    ServerSend(0xF3, {0x7465616D});
    ServerSend(0x59, {7, 100, 0x00500001, 2, 0, 0, u"Wren"});
    ServerSend(0x56, {12, 501, 502, 0x00FF0000, 0, 0x10, 3, 14, u"\x0108\x0107Ward\x0001"});
    ServerSend(0x56, {13, 601, 602, 0x0000FF00, 0, 0, 0, 5, u"\x0108\x0107Wolf\x0001"});
    struct Agent {
        u32 id, type;
    };
    for (Agent a : {Agent{100, 0x30000007}, Agent{110, 0x2000000C}, Agent{111, 0x2000000D}}) {
        agtest::Create c;
        c.id = a.id;
        c.type = a.type;
        c.team = 0x7465616D;
        c.flags = 0;
        ServerSend(0x21, c.Fields());
    }
    ServerSend(0x23, {100, 3});  // the own character
    ServerSend(0x9C, {111, u"\x0108\x0107Pell\x0001"});
    ServerSend(0xA0, {36, 110, 20});
    ServerSend(0x6F, {100, 2, 0});
    ServerSend(0xDB, {100, V::Bytes(Words({301, 302})), V::Bytes(Words({0, 0})), 1});
    In([] {
        ASSERT_NE(nullptr, ChCliGetOwnAgentObject());
        EXPECT_EQ(100u, ChCliGetOwnAgentObject()->agent);
        EXPECT_EQ(7u, ChCliGetOwnPlayerNumber());
        EXPECT_EQ(100u, ChCliGetPlayerAgentId());
        EXPECT_EQ(Str(ChCliPlayerGetName(7)), Str(ChCliAgentGetName(100)));
        EXPECT_NE(std::u16string::npos, Str(ChCliAgentGetName(100)).find(u"Wren"));
        EXPECT_EQ(std::u16string(u"\x0108\x0107Ward\x0001"), Str(ChCliAgentGetName(110)));
        EXPECT_EQ(std::u16string(u"\x0108\x0107Pell\x0001"), Str(ChCliAgentGetName(111)));
        EXPECT_EQ(20u, ChCliAgentGetLevel(110));
        EXPECT_EQ(5u, ChCliAgentGetLevel(111));
        EXPECT_EQ(1u, ChCliAgentGetAllegiance(100));
        u32 skill = 0, copy = 0;
        ChCliSkillGetSlot(100, 1, &skill, &copy);
        EXPECT_EQ(302u, skill);
        EXPECT_EQ(1u, TextGetPlayerFemale());
    });
}

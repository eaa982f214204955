// The character service's messages through their stubs to the client's state, the notices
// the windows receive (recorded word by word while they are delivered) and the requests the
// player's changes send; and what a message the client cannot take costs: the message, with
// a level-2 log line, never the connection.
#include <tuple>

#include "ChCli/ChCliTestHarness.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Base/Rtl/Time.h"
#include "Support/TestLog.h"

using namespace chtest;

namespace {

class ChCliHandlers : public CharFixture {
protected:
    void SetUp() override {
        CharFixture::SetUp();
        // Attribute 1 of profession 2; 2 its primary-only one; 3 primary-only of profession 3.
        const ConstAttribRec recs[3] = {{2, 1, 0, 0, 0}, {2, 2, 0, 0, 1}, {3, 3, 0, 0, 1}};
        for (const ConstAttribRec& r : recs) ConstAttribTestSet(r.attribute, &r);
    }
    void TearDown() override {
        for (u32 a = 1; a <= 3; a++) ConstAttribTestSet(a, nullptr);
        ChCliSetChatTextHook(CommCliPostText);
        CharFixture::TearDown();
    }
    ChCliAttribute Attr(u32 agent, u32 attribute) {
        ChCliAttribute a{};
        In([&] { a = ChCliGetAttribute(agent, attribute); });
        return a;
    }
    u32 Points(u32 agent) {
        u32 p = 0;
        In([&] { p = ChCliGetAttributePoints(agent); });
        return p;
    }
};

std::vector<std::pair<u32, std::u16string>> g_chat;

}  // namespace

TEST_F(ChCliHandlers, AttributeChangesArePendingUntilConfirmed) {
    StartGame();
    Watch(CHCLI_NOTICE_ATTRIBUTES, 2);
    Watch(CHCLI_NOTICE_ATTRIBUTE, 1);
    ServerSend(0x38, {40, 30, 0});
    ServerSend(0xB8, {40, 2, 3, 0});  // primary 2, secondary 3
    // The professions bring attributes 1 and 2 (2 is primary-only, which 2 is); 3 is the
    // secondary profession's primary-only attribute and stays out.
    In([] {
        u32 index = 0;
        std::vector<u32> list;
        while (const ChCliAttribute* a = ChCliAttribNextOwn(40, &index)) list.push_back(a->attribute);
        EXPECT_EQ((std::vector<u32>{1, 2}), list);
    });
    ServerSend(0x3C, {40, 1, 11, 11});
    EXPECT_EQ(20u, Attr(40, 1).raiseCost);
    g_seen.clear();
    In([] {
        ChCliAttribRaise(40, 1);  // 20 of 30 points: rank 12
        ChCliAttribRaise(40, 1);  // rank 12 cannot be raised
        ChCliAttribLower(40, 2);  // rank 0: nothing
    });
    EXPECT_EQ(12u, Attr(40, 1).rank);
    EXPECT_EQ(0xFFFFFFFFu, Attr(40, 1).raiseCost);
    EXPECT_EQ(10u, Points(40));
    EXPECT_EQ((std::vector<u32>{40, 10}), Last(CHCLI_NOTICE_ATTRIBUTES)->words);
    EXPECT_EQ((std::vector<u32>{40}), Last(CHCLI_NOTICE_ATTRIBUTE)->words);
    In([] { ChCliAttribLower(40, 1); });  // gives back the cost of rank 11
    EXPECT_EQ(30u, Points(40));
    // A server value for the attribute shows with the two pending changes on it.
    ServerSend(0x3C, {40, 1, 5, 7});
    EXPECT_EQ(5u, Attr(40, 1).rank);
    EXPECT_EQ(7, Attr(40, 1).effectiveRank);
    ServerSend(0x37, {40, 0});
    ServerSend(0x37, {40, 1});
    In([] { ChCliAttribRaise(40, 1); });  // reuses the id given back last
    ServerSend(0x39, {40, 10});           // the server's points, with the pending raise's cost
    EXPECT_EQ(4u, Points(40));
    // A full set drops the pending changes and gives their ids back.
    ServerSend(0x3B, {40, V::Bytes(Words({1, 4, 4}))});
    In([] { ChCliAttribRaise(40, 1); });
    EXPECT_EQ(5u, Attr(40, 1).rank);
    Sync();
    std::vector<std::pair<u32, std::string>> want = {
        {0x0F, Words({40, 0, 1})},
        {0x0E, Words({40, 1, 1})},
        {0x0F, Words({40, 1, 1})},
        {0x0F, Words({40, 1, 1})},
    };
    EXPECT_EQ(want, Sent());
}

// The attribute record comes with a message of its own and goes with the agent's reset: the
// windows hear of both (the points notice, and each attribute leaving), and the player's
// requests for an agent without one send nothing and say why in the log.
TEST_F(ChCliHandlers, AttributeRequestsNeedTheRecordHeldNow) {
    StartGame();
    Watch(CHCLI_NOTICE_ATTRIBUTES, 2);
    Watch(CHCLI_NOTICE_ATTRIBUTE_LEFT, 2);
    ServerSend(0xB8, {40, 2, 3, 0});  // professions before the record
    const auto requests = [] {
        ChCliAttribRaise(40, 1);
        ChCliAttribLower(40, 1);
        const u32 ids[1] = {1}, ranks[1] = {3};
        ChCliAttribSendSetOwn(40, 1, ids, ranks);
    };
    const auto held = [this] {
        u32 h = 2;
        In([&] { h = ChCliHasAttributes(40); });
        return h;
    };
    {
        TestLogCapture log;
        In(requests);
        EXPECT_EQ(3u, log.Count("agent 40 has no attribute record")) << "before the record";
    }
    EXPECT_EQ(0u, held());
    ServerSend(0x38, {40, 30, 0});
    EXPECT_EQ(1u, held());
    EXPECT_EQ((std::vector<u32>{40, 30}), Last(CHCLI_NOTICE_ATTRIBUTES)->words);
    ServerSend(0x3C, {40, 1, 2, 2});  // lists 1 and the primary's 2
    In(requests);
    Sync();
    const std::vector<std::pair<u32, std::string>> sent = Sent();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(0x0Fu, sent[0].first);
    EXPECT_EQ(0x0Eu, sent[1].first);
    EXPECT_EQ(0x10u, sent[2].first);

    g_seen.clear();
    ServerSend(0xF9, {40});
    EXPECT_EQ(0u, held());
    std::vector<std::vector<u32>> left;
    for (const SeenNotice& n : Seen(CHCLI_NOTICE_ATTRIBUTE_LEFT)) left.push_back(n.words);
    EXPECT_EQ((std::vector<std::vector<u32>>{{40, 1}, {40, 2}}), left);
    EXPECT_EQ((std::vector<u32>{40, 0}), Last(CHCLI_NOTICE_ATTRIBUTES)->words);
    {
        TestLogCapture log;
        In(requests);
        EXPECT_EQ(3u, log.Count("agent 40 has no attribute record")) << "after the reset";
    }
    Sync();
    EXPECT_EQ(3u, Sent().size());
}

TEST_F(ChCliHandlers, PlainNoticesCarryTheirWords) {
    StartGame();
    struct Case {
        u32 code;
        Values values;
        u32 notice;
        std::vector<u32> words;
    };
    const Case cases[] = {
        {0x45, {1, 2}, 0x10000070, {1, 2}},
        {0x46, {1, 2, 77}, 0x10000072, {1, 2, 77}},
        {0x47, {1, 2, (uint64_t)Bits(1.5f) | (uint64_t)Bits(-2.0f) << 32, 3}, 0x10000073, {1, 2, Bits(1.5f), Bits(-2.0f), 3, 0}},
        {0x6B, {5, 9}, 0x10000034, {9, Bits(1.0f), 5, 0}},
        {0x7B, {8}, 0x100000DF, {8}},
        {0x93, {0xFFFE0003, 4}, 0x1000009C, {3, (u32)-2, 4}},
        {0xC7, {6, 7}, 0x100000B3, {6, 7}},
        {0xCD, {9}, 0x100000B8, {9}},
        {0xCF, {1, 2}, 0x100000B9, {15, 1, 2}},
        {0xF8, {1, 2}, 0x100000BA, {1, 2}},
        {0xFD, {3, 4}, 0x1000006C, {3, 4}},
        {0xB9, {}, 0x10000145, {0, 0, 1}},
    };
    for (const Case& c : cases) Watch(c.notice, (u32)c.words.size());
    for (const Case& c : cases) {
        g_seen.clear();
        ServerSend(c.code, c.values);
        ASSERT_NE(nullptr, Last(c.notice)) << std::hex << c.code;
        EXPECT_EQ(c.words, Last(c.notice)->words) << std::hex << c.code;
    }
    // The mode word: bits 0x05 under mask 0x0F on 0xFF.
    Watch(0x1000006B, 2);
    ServerSend(0xF0, {0xFF, 0});
    ServerSend(0xF0, {0x05, 0x0F});
    EXPECT_EQ((std::vector<u32>{0x0F, 0xF5}), Last(0x1000006B)->words);
    In([] {
        EXPECT_EQ(0xF5u, ChCliGetModeBits());
        EXPECT_EQ(1u, ChCliTestModeBit(2));
        EXPECT_EQ(0u, ChCliTestModeBit(1));
        EXPECT_EQ(3u, ChCliGetPairValueA());
        EXPECT_EQ(4u, ChCliGetPairValueB());
    });
}

TEST_F(ChCliHandlers, DialoguePagesAndServiceWindows) {
    StartGame();
    std::vector<std::vector<u32>> got;
    Watch(0x100000B6);
    Watch(0x100000B2);
    Watch(0x10000052);
    g_noticeHook = [&](u32 code, void* in) {
        const u32* w = (const u32*)in;
        if (code == 0x100000B6) {
            struct N {
                u32 v, count;
                const u32 *a, *b;
            };
            const N* n = (const N*)in;
            std::vector<u32> out = {code, n->v, n->count};
            for (u32 i = 0; i < n->count; i++) out.push_back(n->a[i]), out.push_back(n->b[i]);
            got.push_back(out);
        } else if (code == 0x100000B2) {
            got.push_back({code, w[0], w[1], w[2], w[3], w[4], w[5]});
        } else if (code == 0x10000052) {
            struct N {
                u32 countB;
                const u32* b;
                u32 countA;
                const u32* a;
            };
            const N* n = (const N*)in;
            got.push_back({code, n->countB, n->countA});
        }
    };
    ServerSend(0x84, {V::Bytes(Words({1, 2}))});
    ServerSend(0xD9, {V::Bytes(Words({10, 20}))});
    ServerSend(0x86, {7});
    ServerSend(0xD5, {});  // both lists were emptied by the page
    ServerSend(0xC5, {55});
    ServerSend(0xC9, {4, 8, 9});
    ServerSend(0xC9, {4, 8, 9});  // the agent's window is open: not pending any more
    ServerSend(0xCE, {14, 1, 2, 3});  // no such kind: nothing
    std::vector<std::vector<u32>> want = {
        {0x100000B6, 7, 2, 1, 10, 2, 20},
        {0x10000052, 0, 0},
        {0x100000B2, 4, 55, 0, 1, 8, 9},
        {0x100000B2, 4, 55, 0, 0, 8, 9},
    };
    EXPECT_EQ(want, got);
}

TEST_F(ChCliHandlers, StatsTitlesAndLists) {
    StartGame();
    In([] {
        ChCliSetChatTextHook([](u32 channel, const wchar* text) { g_chat.push_back({channel, Str(text)}); });
    });
    g_chat.clear();
    Watch(CHCLI_NOTICE_STAT);
    g_payloadWords.erase(CHCLI_NOTICE_STAT);
    std::vector<u32> stats;
    g_noticeHook = [&](u32 code, void* in) {
        if (code == CHCLI_NOTICE_STAT) stats.push_back((u32)(uintptr_t)in);
    };
    Values fifteen;
    for (u32 i = 0; i < 15; i++) fifteen.push_back(i == 9 ? 0 : 1);
    ServerSend(0xEA, fifteen);  // every old value was 0: no notice
    fifteen[2] = V(5);
    fifteen[3] = V(1);
    ServerSend(0xEA, fifteen);
    EXPECT_EQ((std::vector<u32>{2}), stats);
    stats.clear();
    // Stat 9 gains: a chat line with the step reached.
    for (u32 d : {10u, 1u, 5u}) ServerSend(0xEF, {9, d});
    EXPECT_EQ((std::vector<u32>{9, 9, 9}), stats);
    std::vector<std::pair<u32, std::u16string>> wantChat = {
        {10, Coded(84410, 1u, 10u, 2u, 5u)}, {10, Coded(84410, 1u, 11u, 2u, 10u)}, {10, Coded(84410, 1u, 16u, 2u, 15u)}};
    EXPECT_EQ(wantChat, g_chat);
    In([] { EXPECT_EQ(16u, ChCliGetStat(9)); });

    // Titles (their texts coded strings): the second text gates a value change; the
    // enumeration skips empty values.
    ServerSend(0xF7, {3, 0, 7, 0, 0, 0, 0, 0, 0, u"\x0101", u""});
    ServerSend(0xF7, {5, 0, 9, 0, 0, 0, 0, 0, 0, u"\x0102", u"\x0103"});
    ServerSend(0xF6, {3, 8});
    ServerSend(0xF6, {5, 10});
    ServerSend(0xF6, {40, 10});  // beyond the table: nothing
    In([] {
        EXPECT_EQ(7u, ChCliGetTitleValue(3));
        EXPECT_EQ(10u, ChCliGetTitleValue(5));
        EXPECT_EQ(0u, ChCliGetTitleValue(40));
        u32 cursor = 0;
        EXPECT_EQ(3u, ChCliTitleEnum(&cursor));
        EXPECT_EQ(5u, ChCliTitleEnum(&cursor));
        EXPECT_EQ(0xFFFFFFFFu, ChCliTitleEnum(&cursor));
    });
    // Titled entries: kept sorted; a withdrawn one stays listed.
    ServerSend(0xBC, {9, 1, u"nine"});
    ServerSend(0xBC, {4, 2, u"four"});
    ServerSend(0xBC, {9, 3, u"again"});  // present: nothing
    ServerSend(0xBD, {9});
    ServerSend(0xBE, {4, u"FOUR"});
    ServerSend(0xBA, {u"line", 6});
    In([] {
        u32 cursor = 0;
        EXPECT_EQ(4u, ChCliTitledEntryEnum(&cursor));
        EXPECT_EQ(9u, ChCliTitledEntryEnum(&cursor));
        EXPECT_EQ(0xFFFFFFFFu, ChCliTitledEntryEnum(&cursor));
        ChCliTextListItem item{};
        ASSERT_EQ(1u, ChCliGetTitledEntry(9, &item));
        EXPECT_EQ(std::u16string(u"nine"), Str(item.text));
        EXPECT_EQ(3u, item.value);
        ASSERT_EQ(1u, ChCliGetTitledEntry(4, &item));
        EXPECT_EQ(std::u16string(u"FOUR"), Str(item.text));
        cursor = 0;
        ASSERT_EQ(1u, ChCliTextListEnum(&cursor, &item));
        EXPECT_EQ(std::u16string(u"line"), Str(item.text));
        EXPECT_EQ(0u, ChCliTextListEnum(&cursor, &item));
    });
    ServerSend(0xAC, {});  // the text list and the titled entries go
    In([] {
        u32 cursor = 0;
        EXPECT_EQ(0xFFFFFFFFu, ChCliTitledEntryEnum(&cursor));
    });
}

TEST_F(ChCliHandlers, PlayersAndTheOwnCharacter) {
    StartGame();
    Watch(CHCLI_NOTICE_OWN_VALUES);
    ServerSend(0x58, {3, u"Anna"});
    ServerSend(0x59, {4, 90, 0x00500000, 2, 0x10, 0, u"Bell"});
    ServerSend(0x33, {1, 2, 3, 4, 5, 6});  // before the info: dropped
    ServerSend(0x31, {u"Own", 1, 2, 3, 4, 5, 6});
    ServerSend(0x33, {7, 7, 7, 7, 7, 7});
    ServerSend(0x5A, {4});
    ServerSend(0x58, {0, u"Anna"});  // player 0 holds a name, but the look-up starts at 1
    ServerSend(0x58, {0, u"Cole"});
    std::u16string anna = Coded(2729, 7u, u"Anna");
    In([&] {
        EXPECT_EQ(std::u16string(u"Anna"), Str(ChCliPlayerFindAccountName(3)));
        EXPECT_EQ(anna, Str(ChCliPlayerGetName(3)));
        EXPECT_EQ(std::u16string(u"Cole"), Str(ChCliPlayerFindAccountName(0)));
        EXPECT_EQ(3u, ChCliPlayerFindByName(u"Anna"));
        EXPECT_EQ(0u, ChCliPlayerFindByName(u"Cole"));
        EXPECT_EQ(4u, ChCliPlayerFindByName(u"Bell"));
        EXPECT_EQ(0u, ChCliPlayerFindByName(u"Nobody"));
        EXPECT_EQ(0u, ChCliPlayerGetAgentId(4));  // left: the names stay, the agent goes
        EXPECT_EQ(nullptr, ChCliPlayerGetName(900));
        EXPECT_EQ(7u, ChCliGetOwnCharacterInfo()->values[0]);
    });
    EXPECT_EQ(1u, Seen(CHCLI_NOTICE_OWN_VALUES).size());
}

TEST_F(ChCliHandlers, BadServerMessagesAreDroppedAndTheConnectionKept) {
    StartGame();
    ServerSend(0x38, {40, 30, 0});
    TestLogCapture log;
    ServerSend(0x31, {u"Own", 1, 2, 3, 4, 5, 6});
    ServerSend(0x31, {u"Again", 1, 2, 3, 4, 5, 6});      // exists
    ServerSend(0x32, {u"x"});                             // fine: exists now
    ServerSend(0x38, {40, 30, 0});                        // exists
    ServerSend(0x3C, {40, 51, 1, 1});                     // no attribute 51
    ServerSend(0x3C, {40, 1, 13, 13});                    // no rank 13
    ServerSend(0x3C, {41, 1, 1, 1});                      // no record
    ServerSend(0x3B, {40, V::Bytes(Words({1, 60, 1, 1, 1, 1}))});  // attribute 60
    ServerSend(0x37, {40, 5});                            // nothing pending
    ServerSend(0x58, {0x0FFFFFFF, u"Far"});               // beyond the player table's limit
    ServerSend(0x84, {V::Bytes(Words({1}))});
    ServerSend(0x86, {1});                                // lists of different lengths
    ServerSend(0xC6, {1, u"text"});                       // list A empty
    ServerSend(0xEF, {15, 1});                            // no stat 15
    ServerSend(0x7A, {0x10000000, u"t", 1, 2, 3});        // flag bit 28
    ServerSend(0xF7, {0x7FFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, u"", u""});  // title far beyond
    EXPECT_EQ(13u, log.Count("dropped"));
    EXPECT_TRUE(log.Has(2, "ChCli: message 0x3C dropped: attribute id beyond 50"));
    EXPECT_TRUE(log.Has(2, "ChCli: message 0x58 dropped: player number beyond the player table's limit"));
    // The model is as before, and the connection still carries messages.
    ServerSend(0x3C, {40, 1, 2, 2});
    EXPECT_EQ(2u, Attr(40, 1).rank);
    In([] {
        EXPECT_NE(nullptr, GcGetGameConn());
        EXPECT_EQ(std::u16string(u"x"), Str(ChCliGetOwnCharacterInfo()->name));
        u32 cursor = 0;
        EXPECT_EQ(0xFFFFFFFFu, ChCliTitleEnum(&cursor));
    });
}

TEST_F(ChCliHandlers, BuffTablesKeepTheServersOrderAndLogContradictions) {
    StartGame();
    Watch(0x10000057);
    Watch(0x10000056, 3);
    TestLogCapture log;
    for (u32 id : {7u, 3u, 5u}) ServerSend(0x41, {40, 41, 100 + id, id, id});
    ServerSend(0x41, {40, 41, 999, 999, 5});  // present: the first entry stays
    ServerSend(0x42, {40, 200, 1, 9, 1500});  // timed
    ServerSend(0x43, {40, 1, 9, 3000});
    ServerSend(0x43, {40, 1, 5, 3000});       // kept by another agent: not extended
    ServerSend(0x44, {40, 3});
    ServerSend(0x44, {40, 3});
    ServerSend(0x44, {77, 3});
    ServerSend(0x3F, {41, 40, 300, 1, 2});    // agent 40 keeps buff 2 on agent 41
    ServerSend(0x3F, {41, 40, 300, 1, 2});
    ServerSend(0x40, {40, 4});
    In([] {
        std::vector<std::vector<u32>> targets;
        u32 index = 0;
        while (const ChCliBuffTarget* t = ChCliBuffNextTarget(40, &index))
            targets.push_back({t->buffId, t->skill, t->other, t->duration});
        EXPECT_EQ((std::vector<std::vector<u32>>{{5, 105, 41, 0}, {7, 107, 41, 0}, {9, 200, 0, 3000}}), targets);
        index = 0;
        const ChCliBuffSource* s = ChCliBuffNextSource(40, &index);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(41u, s->other);
        index = 0;
        EXPECT_EQ(nullptr, ChCliBuffNextTarget(77, &index));
    });
    EXPECT_EQ((std::vector<u32>{9, 1, 3000}), Last(0x10000056)->words);
    EXPECT_EQ(1u, Seen(0x10000057).size());
    EXPECT_TRUE(log.Has(2, "BuffTargetAdd (agent 40, skill 999, buffId 5): BuffId exists on agent already"));
    EXPECT_TRUE(log.Has(2, "BuffTargetRemove (agent 40, buffId 3): BuffId is not on agent"));
    EXPECT_TRUE(log.Has(2, "BuffTargetRemove (agent 77, buffId 3): No BuffState exists for agent"));
    EXPECT_TRUE(log.Has(2, "BuffSourceAdd (agent 40, skill 300): BuffId exists on agent already"));
    EXPECT_TRUE(log.Has(2, "BuffSourceRemove (agent 40, buffId 4): BuffId is not on agent"));
    EXPECT_TRUE(log.Has(2, "ChCli: message 0x43 dropped: extension of a buff kept by another agent"));
}

TEST_F(ChCliHandlers, PetsAndHeroes) {
    StartGame();
    Watch(0x1000004B, 2);
    Watch(0x1000003B);
    Watch(0x100000B4);
    std::vector<u32> deactivated, list;
    g_noticeHook = [&](u32 code, void* in) {
        if (code == 0x1000003B) deactivated.push_back(((const ChCliActiveHero*)in)->hero);
        if (code == 0x100000B4) {
            struct N {
                u32 value, count;
                const ChCliHeroData* records;
            };
            const N* n = (const N*)in;
            list = {n->value, n->count};
            for (u32 i = 0; i < n->count; i++)
                list.insert(list.end(), {n->records[i].hero, n->records[i].level, n->records[i].values[0],
                                         n->records[i].values[2], n->records[i].flags});
        }
    };
    TestLogCapture log;
    ServerSend(0xB3, {60, 1, u"Rex", 2, 3, 1});
    ServerSend(0xB3, {50, 1, u"Ann", 2, 3, 1});
    ServerSend(0xB5, {60, u""});  // no name any more
    ServerSend(0x73, {5, 12, 1, 2, 3, 4, 0, 0});
    ServerSend(0x74, {6, 20, 1, 2, 3, 4, 5, 1, 1, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25, u"Heroine"});
    ServerSend(0x72, {5, 60, 9, 0});  // agent 60 is a pet and a hero
    ServerSend(0x62, {60, 2});
    ServerSend(0x75, {60});
    ServerSend(0x75, {60});
    ServerSend(0x77, {99});
    ServerSend(0x76, {6});
    ServerSend(0x78, {4, 2, 5, 1, 2, 3, 0, 6, 7, 8, 9, 1});
    In([] {
        ChCliPet pet{};
        ASSERT_EQ(1u, ChCliPetFindInfo(60, &pet));
        EXPECT_EQ(nullptr, pet.name);
        EXPECT_EQ(2u, pet.aiMode);
        u32 index = 0;
        ASSERT_EQ(1u, ChCliPetNext(&index, &pet));
        EXPECT_EQ(50u, pet.agent);
        EXPECT_EQ(std::u16string(u"Ann"), Str(pet.name));
        const ChCliHeroData* five = ChCliHeroLookupData(5);
        ASSERT_NE(nullptr, five);
        EXPECT_EQ(0u, five->agent);  // left the game, stays in the pool
        EXPECT_EQ(std::u16string(), Str(five->name));
        const ChCliHeroData* six = ChCliHeroLookupData(6);
        ASSERT_NE(nullptr, six);
        EXPECT_EQ(std::u16string(u"Heroine"), Str(six->name));
        EXPECT_EQ(25u, six->colours[4]);
        EXPECT_EQ(1u, ChCliHeroIsDisabled(6));
        EXPECT_EQ(nullptr, ChCliHeroFindActive(60));
    });
    EXPECT_EQ((std::vector<u32>{60, 2}), Last(0x1000004B)->words);
    EXPECT_EQ((std::vector<u32>{5}), deactivated);
    EXPECT_EQ((std::vector<u32>{4, 2, 5, 20, 1, 2, 0, 6, 20, 7, 8, 2}), list);
    EXPECT_TRUE(log.Has(2, "HeroDeactivate (agent 60): Hero not activated"));
    EXPECT_TRUE(log.Has(2, "HeroEnable (hero 99): Hero not in hero pool"));
}

TEST_F(ChCliHandlers, SkillBarsChargesRechargesAndUnlocks) {
    StartGame();
    Watch(0x10000060, 2);
    Watch(0x1000005B, 4);
    TestLogCapture log;
    ServerSend(0xDB, {40, V::Bytes(Words({10, 10, 20})), V::Bytes(Words({0, 1, 0})), 1});
    ServerSend(0xD2, {40, 10, 1, 60});
    ServerSend(0xD2, {40, 20, 0, 20});
    ServerSend(0xD3, {40, 10, 0});  // the others lose 25: 60 -> 35, 20 -> 0
    ServerSend(0xE6, {40, 20, 0, 30});
    ServerSend(0xE8, {40, 10, 0});
    // A bar update that is no new bar keeps what stays on it, wherever it moves.
    ServerSend(0xDB, {40, V::Bytes(Words({20, 10})), V::Bytes(Words({0, 1})), 0});
    ServerSend(0xE5, {40, 20, 0});
    ServerSend(0xE5, {40, 20, 0});
    ServerSend(0xE3, {40, 20, 0});
    ServerSend(0xE4, {40, 99, 2});
    In([] {
        u32 skill = 0, copy = 0;
        ChCliSkillGetSlot(40, 1, &skill, &copy);
        EXPECT_EQ(10u, skill);
        EXPECT_EQ(1u, copy);
        EXPECT_EQ(35u, ChCliSkillGetShownCharge(40, 1));
        u32 left = ChCliSkillGetRechargeLeft(40, 0);
        EXPECT_GT(left, 29000u);
        EXPECT_LE(left, 30000u);
        EXPECT_EQ(0u, ChCliSkillGetRechargeLeft(40, 1));
        EXPECT_EQ(1u, ChCliSkillIsSlotPending(40, 0));  // one of two uses confirmed
        EXPECT_EQ(0u, ChCliSkillGetShownCharge(41, 0));  // no bar
    });
    ServerSend(0xE3, {40, 20, 0});
    ServerSend(0xE8, {40, 20, 0});
    In([] {
        EXPECT_EQ(0u, ChCliSkillIsSlotPending(40, 0));
        EXPECT_EQ(0x7FFFFFFFu, ChCliSkillGetRechargeLeft(40, 0));
    });
    EXPECT_EQ(2u, Seen(0x1000005B).size());
    EXPECT_TRUE(log.Has(2, "Pending skill 99 copy 2 not found"));

    ServerSend(0xDD, {7, 3});
    ServerSend(0xDE, {9, 1});
    In([] {
        EXPECT_EQ(3u, ChCliSkillGetUnlockCount(7));
        u32 cursor = 0, skill = 0, count = 0;
        ASSERT_EQ(1u, ChCliSkillNextUnlocked(&cursor, &skill, &count));
        EXPECT_EQ(7u, skill);
        ASSERT_EQ(1u, ChCliSkillNextUnlocked(&cursor, &skill, &count));
        EXPECT_EQ(9u, skill);
        EXPECT_EQ(1u, count);
        EXPECT_EQ(0u, ChCliSkillNextUnlocked(&cursor, &skill, &count));
    });
    g_seen.clear();
    ServerSend(0xDF, {7});
    std::vector<std::vector<u32>> removed;
    for (const SeenNotice& n : Seen(0x10000060)) removed.push_back(n.words);
    EXPECT_EQ((std::vector<std::vector<u32>>{{7, 2}, {7, 1}, {7, 0}}), removed);
    In([] { EXPECT_EQ(0u, ChCliSkillGetUnlockCount(7)); });
    // A removal posts a notice for every copy: counts past 1024 copies are dropped, whichever
    // message brings them, and the skill keeps the count it had.
    ServerSend(0xDD, {7, 1024});
    log.Clear();
    ServerSend(0xDD, {7, 0xFFFFFFFF});
    ServerSend(0xDE, {7, 1025});
    EXPECT_TRUE(log.Has(2, "ChCli: message 0xDD dropped: unlock count beyond the limit"));
    EXPECT_TRUE(log.Has(2, "ChCli: message 0xDE dropped: unlock count beyond the limit"));
    In([] { EXPECT_EQ(1024u, ChCliSkillGetUnlockCount(7)); });
    g_seen.clear();
    ServerSend(0xDF, {7});
    EXPECT_EQ(1024u, Seen(0x10000060).size());
}

TEST_F(ChCliHandlers, ChatTextInPieces) {
    StartGame();
    Watch(0x1000007E);
    Watch(0x10000080);
    std::vector<std::pair<u32, std::u16string>> got;
    g_noticeHook = [&](u32 code, void* in) {
        struct N {
            u32 channel;
            const wchar* text;
        };
        const N* n = (const N*)in;
        got.push_back({code, n->text ? Str(n->text) : u"<null>"});
    };
    In([] { ChCliSetIgnoredHook([](const wchar* name) -> u32 { return Str(name) == u"Pest"; }); });
    ServerSend(0x59, {3, 90, 0x1, 0, 0, 0, u"Anna"});  // sex bit set
    ServerSend(0x58, {4, u"Pest"});
    std::u16string first = Coded(100), second = Coded(101);
    std::u16string one = first.substr(0, first.size() / 2), two = first.substr(first.size() / 2);
    TestLogCapture log;
    ServerSend(0x5D, {one});
    ServerSend(0x5D, {two});
    ServerSend(0x5E, {3, 6});  // both pieces as one text, with the grammar suffix of a sex bit
    ServerSend(0x5E, {3, 6});  // nothing collected: a null text, accepted
    ServerSend(0x5D, {second});
    ServerSend(0x5E, {4, 6});  // an ignored sender: nothing
    ServerSend(0x60, {2, u"Someone", u"tag"});  // nothing collected: invalid here
    ServerSend(0x5D, {u"\x01"});                // not a coded string
    ServerSend(0x5E, {3, 6});
    std::u16string withSuffix;
    In([&] {
        withSuffix = Str(TextConcatId(TextParseReceived((const wchar*)first.c_str(), 13, 13, ChCliPlayerGetName), 10));
    });
    std::vector<std::pair<u32, std::u16string>> want = {{0x1000007E, withSuffix}, {0x1000007E, u"<null>"}};
    EXPECT_EQ(want, got);
    EXPECT_EQ(2u, log.Count("Invalid coded string received from server"));
}

TEST_F(ChCliHandlers, PlayerGroups) {
    StartGame();
    Watch(0x10000048);
    g_payloadWords.erase(0x10000048);
    std::vector<u32> changed;
    g_noticeHook = [&](u32 code, void* in) {
        if (code == 0x10000048) changed.push_back((u32)(uintptr_t)in);
    };
    ServerSend(0x58, {7, u"Seven"});
    ServerSend(0xB2, {3, 50});  // a group beyond the table: dropped
    ServerSend(0x58, {3, u"Three"});
    ServerSend(0xB2, {3, 5});
    ServerSend(0xB2, {2, 5});
    ServerSend(0xB2, {3, 7});
    ServerSend(0xB2, {3, 7});  // the same link: nothing
    ServerSend(0xB1, {7, 9});  // each member of 7's group hears of it
    In([] {
        const u32* members = nullptr;
        ASSERT_EQ(1u, ChCliPlayerGetGroupMembers(5, &members));
        EXPECT_EQ(2u, members[0]);
        ASSERT_EQ(1u, ChCliPlayerGetGroupMembers(7, &members));
        EXPECT_EQ(3u, members[0]);
        EXPECT_EQ(7u, ChCliPlayerGetGroupLink(3));
    });
    EXPECT_EQ((std::vector<u32>{3, 2, 3, 3}), changed);
}

// A recharge whose end lands on the clock's wrap still reads as recharging: its end is never
// the ready value 0 nor the disabled value 0xFFFFFFFF.
TEST_F(ChCliHandlers, RechargeEndsAvoidTheReadyAndDisabledValues) {
    StartLocal();
    Char(0xDB, {40, V::Bytes(Words({10})), V::Bytes(Words({0})), 1});
    for (u32 end : {0u, 0xFFFFFFFFu}) {
        u32 left = 0;
        In([&] {
            u64 now = TimeGetFileTime();
            TimeUseEngineClock();
            if (!TimeGetFileTime())
                TimeEngineSet(end - 30000, now);
            else
                TimeEngineAdvance(end - 30000 - TimeGetMs());
        });
        Char(0xE6, {40, 10, 0, 30});
        In([&] {
            left = ChCliSkillGetRechargeLeft(40, 0);
            TimeUseSystemClock();
        });
        EXPECT_NE(0u, left) << std::hex << end;
        EXPECT_NE(0x7FFFFFFFu, left) << std::hex << end;
        EXPECT_GT(left, 29000u) << std::hex << end;
        Char(0xE8, {40, 10, 0});  // the recharge ends
    }
}

// The pet and hero notices with what each carries: the pet's agent and mode or target, the
// hero's data record, its active record, its move-to point.
TEST_F(ChCliHandlers, PetAndHeroNoticesCarryTheirRecords) {
    StartGame();
    std::vector<std::pair<u32, std::vector<u32>>> got;
    g_noticeHook = [&](u32 code, void* in) {
        const ChCliHeroData* d = (const ChCliHeroData*)in;
        const ChCliActiveHero* h = (const ChCliActiveHero*)in;
        const u32* w = (const u32*)in;
        switch (code) {
        case 0x10000049:
        case 0x1000004C: got.push_back({code, {w[0], w[1]}}); break;
        case 0x1000004A:
        case 0x100000AA: got.push_back({code, {(u32)(uintptr_t)in}}); break;
        case 0x10000039:
        case 0x1000003C:
        case 0x1000003D:
        case 0x1000003E: got.push_back({code, {d->hero, d->agent, d->level, d->values[3], d->flags & 1}}); break;
        case 0x10000038:
        case 0x1000003A:
        case 0x1000003F: got.push_back({code, {h->hero, h->agent, h->inventory.value, h->aiMode, h->target}}); break;
        case 0x1000009D: got.push_back({code, {w[0], w[1], w[2], w[3], w[4]}}); break;
        }
    };
    for (u32 code : {0x10000049u, 0x1000004Cu, 0x1000004Au, 0x100000AAu, 0x10000039u, 0x1000003Cu, 0x1000003Du,
                     0x1000003Eu, 0x10000038u, 0x1000003Au, 0x1000003Fu, 0x1000009Du})
        Watch(code);
    struct Step {
        u32 code;
        Values values;
        std::vector<std::pair<u32, std::vector<u32>>> want;
    };
    const Step steps[] = {
        {0xB3, {60, 1, u"Rex", 2, 3, 1}, {{0x10000049, {60, 1}}}},
        {0x63, {60, 77}, {{0x1000004C, {60, 77}}}},
        {0xB5, {60, u"Max"}, {{0x100000AA, {60}}}},
        {0xB4, {60}, {{0x1000004A, {60}}}},
        {0x73, {5, 12, 1, 2, 3, 4, 0, 0}, {{0x10000039, {5, 0, 12, 4, 0}}}},
        {0x72, {5, 61, 9, 0}, {{0x10000038, {5, 61, 9, 0, 0}}}},
        {0x62, {61, 2}, {{0x1000003A, {5, 61, 9, 2, 0}}}},
        {0x63, {61, 78}, {{0x1000003F, {5, 61, 9, 2, 78}}}},
        {0x66, {61, agtest::P(10, 20), 3}, {{0x1000009D, {61, Bits(10), Bits(20), 3, 0}}}},
        {0x79, {5, 44}, {{0x1000003E, {5, 61, 12, 44, 0}}}},
        {0x76, {5}, {{0x1000003C, {5, 61, 12, 44, 1}}}},
        {0x77, {5}, {{0x1000003D, {5, 61, 12, 44, 0}}}},
    };
    for (const Step& s : steps) {
        got.clear();
        ServerSend(s.code, s.values);
        EXPECT_EQ(s.want, got) << std::hex << s.code;
    }
}

// The attribute, profession and morale notices with their words: professions, the secondary
// bits, the extra value, morale, and the attributes a profession change takes away.
TEST_F(ChCliHandlers, ProfessionAttributeAndMoraleNotices) {
    StartGame();
    ServerSend(0x38, {41, 30, 0});
    const std::vector<u32> codes = {0x1000004E, 0x1000004D, 0x1000002F, 0x10000047, 0x1000002D};
    for (u32 code : codes) Watch(code, code == 0x1000004E ? 3 : 2);
    struct Step {
        u32 code;
        Values values;
        std::vector<std::vector<u32>> want;  // {notice, words...} in order
    };
    const Step steps[] = {
        {0xB8, {41, 2, 3, 0}, {{0x1000004E, 41, 2, 3}}},
        {0xB7, {41, 0x14}, {{0x1000004D, 41, 0x14}}},
        {0x3A, {41, 5}, {{0x1000002F, 41, 5}}},
        {0x9D, {41, (u32)-20}, {{0x10000047, 41, (u32)-20}}},
        // Profession 2's attributes leave (from the end of the list) when it is no longer held.
        {0xB8, {41, 3, 0, 0}, {{0x1000004E, 41, 3, 0}, {0x1000002D, 41, 2}, {0x1000002D, 41, 1}}},
        {0xB7, {42, 1}, {}},  // no professions of agent 42: logged only
    };
    for (const Step& s : steps) {
        g_seen.clear();
        ServerSend(s.code, s.values);
        std::vector<std::vector<u32>> got;
        for (const SeenNotice& n : g_seen)
            if (std::find(codes.begin(), codes.end(), n.code) != codes.end()) {
                got.push_back({n.code});
                got.back().insert(got.back().end(), n.words.begin(), n.words.end());
            }
        EXPECT_EQ(s.want, got) << std::hex << s.code;
    }
}

// The skill bar's notices with their words: disabled slots (one or by mask, only those that
// change), the casting slot (the old one ends first), recharges (timed, in seconds with their
// total, disabled), and the unlocked set replaced.
TEST_F(ChCliHandlers, SkillBarNoticesCarryTheirWords) {
    StartGame();
    ServerSend(0xDB, {40, V::Bytes(Words({10, 20, 10})), V::Bytes(Words({0, 0, 1})), 1});
    const std::vector<u32> codes = {0x1000005A, 0x1000005C, 0x1000005D, 0x1000005F};
    Watch(0x1000005A, 3);
    Watch(0x1000005C, 4);
    Watch(0x1000005D, 5);
    Watch(0x1000005F);
    const u32 inf = Bits(INFINITY);
    struct Step {
        u32 code;
        Values values;
        std::vector<std::vector<u32>> want;  // {notice, words...} in order
    };
    const Step steps[] = {
        {0x64, {40, 2, 1}, {{0x1000005A, 40, 2, 1}}},
        {0x65, {40, 0x03}, {{0x1000005A, 40, 0, 1}, {0x1000005A, 40, 1, 1}, {0x1000005A, 40, 2, 0}}},
        {0x68, {40, 20, 0}, {{0x1000005C, 40, 20, 0, 1}}},
        {0x68, {40, 10, 1}, {{0x1000005C, 40, 20, 0, 0}, {0x1000005C, 40, 10, 1, 1}}},
        {0x69, {40}, {{0x1000005C, 40, 10, 1, 0}}},
        {0x69, {40}, {}},
        {0xE6, {40, 20, 0, 8}, {{0x1000005D, 40, 20, 0, Bits(8), Bits(8)}}},
        {0xE9, {40, 10, 1, 12, Bits(2.5f)}, {{0x1000005D, 40, 10, 1, Bits(2.5f), Bits(12)}}},
        {0xE8, {40, 10, 0}, {{0x1000005D, 40, 10, 0, inf, inf}}},
        {0xDC, {V::Bytes(Words({0x4}))}, {{0x1000005F}}},
    };
    for (const Step& s : steps) {
        g_seen.clear();
        ServerSend(s.code, s.values);
        std::vector<std::vector<u32>> got;
        for (const SeenNotice& n : g_seen)
            if (std::find(codes.begin(), codes.end(), n.code) != codes.end()) {
                got.push_back({n.code});
                got.back().insert(got.back().end(), n.words.begin(), n.words.end());
            }
        EXPECT_EQ(s.want, got) << std::hex << s.code;
    }
}

// The buff notices: a buff on the agent and a buff the agent keeps, each with its agent and
// its entry, and a kept buff's removal with the agent and the buff id.
TEST_F(ChCliHandlers, BuffNoticesCarryTheAgentAndTheEntry) {
    StartGame();
    std::vector<std::vector<u32>> got;
    g_noticeHook = [&](u32 code, void* in) {
        const u32* w = (const u32*)in;
        if (code == 0x10000055) {
            const ChCliBuffTarget* t = *(const ChCliBuffTarget* const*)(w + 2);
            got.push_back({code, w[0], t->skill, t->value, t->buffId, t->other});
        } else if (code == 0x10000062) {
            const ChCliBuffSource* s = *(const ChCliBuffSource* const*)(w + 2);
            got.push_back({code, w[0], s->skill, s->value, s->buffId, s->other});
        } else if (code == 0x10000063) {
            got.push_back({code, w[0], w[1]});
        }
    };
    for (u32 code : {0x10000055u, 0x10000062u, 0x10000063u}) Watch(code);
    ServerSend(0x41, {40, 41, 105, 6, 5});
    ServerSend(0x3F, {41, 40, 300, 1, 2});  // agent 40 keeps buff 2 on agent 41
    ServerSend(0x40, {40, 2});
    EXPECT_EQ((std::vector<std::vector<u32>>{
                  {0x10000055, 40, 105, 6, 5, 41}, {0x10000062, 40, 300, 1, 2, 41}, {0x10000063, 40, 2}}),
              got);
}

// The own character's notices and the server's texts: the info record (made, renamed, its
// values), the first own value, a text of 64 and a pair of texts (empty ones as none).
TEST_F(ChCliHandlers, OwnCharacterAndServerTextNotices) {
    StartGame();
    std::vector<std::pair<u32, std::vector<std::u16string>>> got;
    auto words = [](std::initializer_list<u32> w) {
        std::vector<std::u16string> out;
        for (u32 x : w) out.push_back(std::u16string(1, (char16_t)x));
        return out;
    };
    g_noticeHook = [&](u32 code, void* in) {
        switch (code) {
        case 0x1000002A:
        case 0x1000002B:
        case 0x1000002C: {
            const ChCliOwnInfo* i = (const ChCliOwnInfo*)in;
            got.push_back({code, {Str(i->name), std::u16string(1, (char16_t)i->values[0]),
                                  std::u16string(1, (char16_t)i->values[5])}});
            break;
        }
        case 0x10000035: got.push_back({code, words({*(const u32*)in})}); break;
        case 0x10000028: got.push_back({code, {Str((const wchar*)in)}}); break;
        case 0x10000029: {
            struct N {
                const wchar* text8;
                const wchar* text128;
                u32 byte;
                float seconds;
                u32 value;
            };
            const N* n = (const N*)in;
            got.push_back({code, {n->text8 ? Str(n->text8) : u"(none)", n->text128 ? Str(n->text128) : u"(none)",
                                  std::u16string(1, (char16_t)n->byte), std::u16string(1, (char16_t)n->value),
                                  n->seconds == -1.0f ? u"-1" : u"?"}});
            break;
        }
        }
    };
    for (u32 code : {0x1000002Au, 0x1000002Bu, 0x1000002Cu, 0x10000035u, 0x10000028u, 0x10000029u}) Watch(code);
    ServerSend(0x31, {u"Wren", 1, 2, 3, 4, 5, 6});
    ServerSend(0x32, {u"Ada"});
    ServerSend(0x33, {7, 8, 9, 10, 11, 12});
    ServerSend(0x70, {9});
    ServerSend(0x34, {u"Welcome"});
    ServerSend(0x3D, {u"", u"Long text", 3, 4});
    std::vector<std::pair<u32, std::vector<std::u16string>>> want = {
        {0x1000002A, {u"Wren", u"\x01", u"\x06"}},
        {0x1000002B, {u"Ada", u"\x01", u"\x06"}},
        {0x1000002C, {u"Ada", u"\x07", u"\x0C"}},
        {0x10000035, words({9})},
        {0x10000028, {u"Welcome"}},
        {0x10000029, {u"(none)", u"Long text", u"\x03", u"\x04", u"-1"}},
    };
    EXPECT_EQ(want, got);
}

// The chat texts from an agent and from a player without the grammar suffix, and the agent
// and player notices of plain words: a remembered agent renamed, agent update 48, a player's
// value.
TEST_F(ChCliHandlers, ChatFromAgentsAndPlayersAndAgentNotices) {
    StartGame();
    typedef std::tuple<u32, std::vector<u32>, std::u16string, std::u16string> Got;  // code, words, text, tag
    std::vector<Got> got;
    g_noticeHook = [&](u32 code, void* in) {
        const u32* w = (const u32*)in;
        if (code == 0x1000007F) {
            struct N {
                u32 channel;
                const wchar* text;
                const wchar* tag;
                u32 agent, zero, agent2;
            };
            const N* n = (const N*)in;
            got.push_back({code, {n->channel, n->agent, n->zero, n->agent2}, Str(n->text), Str(n->tag)});
        } else if (code == 0x10000081) {
            struct N {
                u32 channel;
                const wchar* text;
                u32 player, channel2;
            };
            const N* n = (const N*)in;
            got.push_back({code, {n->channel, n->player, n->channel2}, Str(n->text), u""});
        } else if (code == 0x1000001E) {
            struct N {
                u32 agent;
                const wchar* text;
            };
            const N* n = (const N*)in;
            got.push_back({code, {n->agent}, Str(n->text), u""});
        } else if (code == 0x10000025 || code == 0x10000064) {
            got.push_back({code, {w[0], w[1]}, u"", u""});
        }
    };
    for (u32 code : {0x1000007Fu, 0x10000081u, 0x1000001Eu, 0x10000025u, 0x10000064u}) Watch(code);
    ServerSend(0x59, {3, 90, 0x1, 0, 0, 0, u"Anna"});
    std::u16string text = Coded(100), plain;
    In([&] { plain = Str(TextParseReceived((const wchar*)text.c_str(), 13, 13, ChCliPlayerGetName)); });
    const std::u16string tag = u"\x0108\x0107tag\x0001";  // the sender's name: coded
    ServerSend(0x5D, {text});
    ServerSend(0x5F, {40, 6, tag});
    // A sender's name that is no coded string drops the line with its log line.
    TestLogCapture log;
    ServerSend(0x5D, {text});
    ServerSend(0x5F, {40, 6, u"tag"});
    ServerSend(0x5D, {text});
    ServerSend(0x61, {3, 7});  // no suffix for the sender's sex
    ServerSend(0xAB, {41, 1, 0x2000000C});
    ServerSend(0x9C, {41, u"\x0108\x0107Pell\x0001"});
    ServerSend(0x9C, {41, u"\x0108\x0107Pell\x0001"});  // unchanged: told once
    ServerSend(0x9C, {42, u"\x0108\x0107Tess\x0001"});  // not remembered: not told
    ServerSend(0xA0, {48, 40, 5});
    ServerSend(0xF5, {3, 77});
    std::vector<Got> want = {
        {0x1000007F, {6, 40, 0, 40}, plain, tag},
        {0x10000081, {7, 3, 7}, plain, u""},
        {0x1000001E, {41}, u"\x0108\x0107Pell\x0001", u""},
        {0x10000025, {40, 5}, u"", u""},
        {0x10000064, {3, 77}, u"", u""},
    };
    EXPECT_EQ(want, got);
    EXPECT_EQ(1u, log.Count("Invalid coded string received from server"));
}

// The dialogue, list and title notices with their payloads: value pages, texts of the text
// list and of titled entries, titles, the four stat values, score and timed texts.
TEST_F(ChCliHandlers, DialogueListAndTitleNoticesCarryTheirPayloads) {
    StartGame();
    typedef std::pair<u32, std::vector<std::u16string>> Got;  // code, payload fields as texts
    std::vector<Got> got;
    auto n16 = [](u32 v) {
        std::u16string s;
        for (char ch : std::to_string(v)) s.push_back((char16_t)ch);
        return s;
    };
    g_noticeHook = [&](u32 code, void* in) {
        const u32* w = (const u32*)in;
        switch (code) {
        case 0x100000B5: {
            struct N {
                u32 v, count;
                const u32* values;
            };
            const N* n = (const N*)in;
            std::vector<std::u16string> out = {n16(n->v), n16(n->count)};
            for (u32 i = 0; i < n->count; i++) out.push_back(n16(n->values[i]));
            got.push_back({code, out});
            break;
        }
        case 0x100000B7: {
            struct N {
                u32 v, countA;
                const u32* a;
                u32 countB;
                const u32* b;
            };
            const N* n = (const N*)in;
            std::vector<std::u16string> out = {n16(n->v), n16(n->countA)};
            for (u32 i = 0; i < n->countA; i++) out.push_back(n16(n->a[i]));
            out.push_back(n16(n->countB));
            for (u32 i = 0; i < n->countB; i++) out.push_back(n16(n->b[i]));
            got.push_back({code, out});
            break;
        }
        case 0x10000146: {
            struct N {
                const wchar* text;
                u32 value;
            };
            const N* n = (const N*)in;
            got.push_back({code, {Str(n->text), n16(n->value)}});
            break;
        }
        case 0x10000154: {
            struct N {
                u32 id;
                const wchar* text;
                u32 value;
            };
            const N* n = (const N*)in;
            got.push_back({code, {n16(n->id), Str(n->text), n16(n->value)}});
            break;
        }
        case 0x10000155:
        case 0x10000156: got.push_back({code, {n16(w[0])}}); break;
        case 0x10000065: got.push_back({code, {n16((u32)(uintptr_t)in)}}); break;
        case 0x10000147:
        case 0x10000053:
        case 0x10000067:
        case 0x10000068:
        case 0x10000069:
        case 0x1000006A: got.push_back({code, {}}); break;
        case 0x1000006D: {
            struct N {
                u32 v;
                const wchar* text;
            };
            const N* n = (const N*)in;
            got.push_back({code, {n16(n->v), Str(n->text)}});
            break;
        }
        case 0x10000157: {
            struct N {
                u32 a;
                const wchar* t1;
                u32 b;
                const wchar* t2;
                u32 c;
            };
            const N* n = (const N*)in;
            got.push_back({code, {n16(n->a), Str(n->t1), n16(n->b), Str(n->t2), n16(n->c)}});
            break;
        }
        case 0x100000DE: {
            struct N {
                u32 flags;
                const wchar* text;
                u32 a, ms, b;
            };
            const N* n = (const N*)in;
            got.push_back({code, {n16(n->flags), Str(n->text), n16(n->a), n16(n->ms), n16(n->b)}});
            break;
        }
        }
    };
    for (u32 code : {0x100000B5u, 0x100000B7u, 0x10000146u, 0x10000154u, 0x10000155u, 0x10000156u, 0x10000065u,
                     0x10000147u, 0x10000053u, 0x10000067u, 0x10000068u, 0x10000069u, 0x1000006Au, 0x1000006Du,
                     0x10000157u, 0x100000DEu})
        Watch(code);
    struct Step {
        u32 code;
        Values values;
        std::vector<Got> want;
    };
    const Step steps[] = {
        {0xE1, {0, V::Bytes(Words({1, 2}))}, {}},
        {0x85, {3}, {{0x100000B5, {u"3", u"2", u"1", u"2"}}}},
        {0x85, {4}, {{0x100000B5, {u"4", u"0"}}}},  // the page emptied the list
        {0xE1, {0, V::Bytes(Words({5}))}, {}},
        {0xE1, {2, V::Bytes(Words({6, 7}))}, {}},  // 2 names list B
        {0xE2, {8}, {{0x100000B7, {u"8", u"1", u"5", u"2", u"6", u"7"}}}},
        {0xBA, {u"line", 6}, {{0x10000146, {u"line", u"6"}}}},
        {0xBB, {}, {{0x10000147, {}}}},
        {0xBC, {9, 1, u"nine"}, {{0x10000154, {u"9", u"nine", u"1"}}}},
        {0xBD, {9}, {{0x10000155, {u"9"}}}},
        {0xBE, {9, u"NINE"}, {{0x10000156, {u"9"}}}},
        {0xBD, {10}, {}},  // no such entry
        {0xF7, {5, 0, 9, 0, 0, 0, 0, 0, 0, u"\x0102", u"\x0103"}, {{0x10000065, {u"5"}}}},
        {0xF6, {5, 10}, {{0x10000065, {u"5"}}}},
        {0xD6, {}, {{0x10000053, {}}}},
        {0xEB, {1}, {{0x10000067, {}}}},
        {0xEC, {1}, {{0x10000068, {}}}},
        {0xED, {1}, {{0x10000069, {}}}},
        {0xEE, {1}, {{0x1000006A, {}}}},
        {0xFE, {u"note", 4}, {{0x1000006D, {u"4", u"note"}}}},
        {0xC1, {1, 2, 3, u"left", u"right"}, {{0x10000157, {u"1", u"left", u"2", u"right", u"3"}}}},
        {0x7A, {0x5, u"soon", 3, 7, 8}, {{0x100000DE, {u"5", u"soon", u"7", u"3500", u"8"}}}},
    };
    for (const Step& s : steps) {
        got.clear();
        ServerSend(s.code, s.values);
        EXPECT_EQ(s.want, got) << std::hex << s.code;
    }
}

// The dialogue options collected and shown, a server message, a gadget text and the explored
// map's progress reach the windows with their payloads.
TEST_F(ChCliHandlers, OptionsServerMessagesAndGadgetTextsCarryTheirPayloads) {
    StartGame();
    typedef std::pair<u32, std::vector<std::u16string>> Got;
    std::vector<Got> got;
    auto n16 = [](u32 v) {
        std::u16string s;
        for (char ch : std::to_string(v)) s.push_back((char16_t)ch);
        return s;
    };
    g_noticeHook = [&](u32 code, void* in) {
        if (code == 0x10000151) {
            struct N {
                const wchar* text;
                u32 count;
                const u32 (*options)[8];
                u32 v;
            };
            const N* n = (const N*)in;
            std::vector<std::u16string> out = {Str(n->text), n16(n->count), n16(n->v)};
            for (u32 i = 0; i < n->count; i++)
                for (u32 k = 0; k < 4; k++) out.push_back(n16(n->options[i][k]));
            got.push_back({code, out});
        } else if (code == 0x100000A0) {
            const ChCliServerMessage* m = (const ChCliServerMessage*)in;
            got.push_back({code, {n16(m->value), Str(m->text), n16(m->a), n16(m->b)}});
        } else if (code == 0x100000A1) {
            struct N {
                u32 zero, value;
                const wchar* text;
            };
            const N* n = (const N*)in;
            got.push_back({code, {n16(n->zero), n16(n->value), Str(n->text)}});
        } else if (code == 0x1000008D) {
            got.push_back({code, {}});
        }
    };
    for (u32 code : {0x10000151u, 0x100000A0u, 0x100000A1u, 0x1000008Du}) Watch(code);
    ServerSend(0x99, {1, 2, 3, 4});
    ServerSend(0x99, {5, 6, 7, 8});
    ServerSend(0x98, {9, u"Pick one"});
    ServerSend(0x98, {9, u"Again"});  // the options were used up
    ServerSend(0x7E, {5, u"Hello", 6, 7});
    ServerSend(0x10C, {8, u"Lever text"});
    ServerSend(0x8C, {1, 1});  // no explored map yet: nothing
    ServerSend(0x8B, {32, 4, 0});
    ServerSend(0x8C, {1, 1});
    std::vector<Got> want = {
        {0x10000151, {u"Pick one", u"2", u"9", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8"}},
        {0x10000151, {u"Again", u"0", u"9"}},
        {0x100000A0, {u"5", u"Hello", u"6", u"7"}},
        {0x100000A1, {u"0", u"8", u"Lever text"}},
        {0x1000008D, {}},
    };
    EXPECT_EQ(want, got);
}

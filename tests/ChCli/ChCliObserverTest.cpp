// The observer's team ranking around the followed agent or marker, its 5-second rhythm on the
// server clock, and the score series built from collected values.
#include "ChCli/ChCliMsg.h"
#include "ChCli/ChCliTestHarness.h"
#include "Support/TestLog.h"

using namespace chtest;

namespace {

class ChCliObserving : public CharFixture {
protected:
    void SetUp() override {
        CharFixture::SetUp();
        Watch(0x1000010B);
        g_noticeHook = [this](u32 code, void* in) {
            if (code != 0x1000010B) return;
            struct N {
                u32 count;
                const u32* teams;
            };
            const N* n = (const N*)in;
            posts_.push_back(std::vector<u32>(n->teams, n->teams + n->count));
        };
    }
    // Three teams of players along the x axis from the followed agent 61 at (1000, 1000).
    void StartTeams() {
        StartLocal();
        StartAgents();
        struct Member {
            u32 agent, player, team;
            float x;
        };
        const Member members[] = {
            {61, 1, 300, 1000}, {62, 3, 300, 2249},  // 1249 units: 1.0
            {71, 2, 200, 2999},                      // 1999 units: 0.5
            {72, 4, 200, 3001},                      // 2001 units: 0.25
            {81, 5, 100, 3500},
        };
        for (const Member& m : members) {
            agtest::Create c;
            c.id = m.agent;
            c.type = 0x30000000 | m.player;
            c.team = m.team;
            c.x = m.x;
            c.flags = 0;
            AgentMessage(0x21, c.Fields());
            In([&] {
                const u32 block[8] = {};
                ChCliMsgOnPlayerJoin(m.player, m.agent, block, u"P");
            });
        }
    }
    void Frame(u32 ms) {
        while (ms) {
            u32 step = ms < 50 ? ms : 50;
            In([step] { AgAdvanceTime((i32)step); });
            AgentMessage(0x1F, {step});
            ms -= step;
        }
    }
    std::vector<std::vector<u32>> posts_;
};

class ChCliScore : public CharFixture {
protected:
    void Data(std::initializer_list<u32> values) { Char(0xC0, {V::Bytes(Words(values))}); }
    std::vector<u32> Column(u32 series, u32 column) {
        std::vector<u32> out;
        In([&] { ChCliScoreGetColumn(series, column, &out); });
        return out;
    }
};

}  // namespace

TEST_F(ChCliObserving, TeamsRankByNearnessEveryFiveSeconds) {
    StartTeams();
    Char(0xAD, {61, 0});
    // 300: the followed agent 100 + 1.0; 200: 0.5 + 0.25; 100: 0.25.
    EXPECT_EQ((std::vector<std::vector<u32>>{{300, 200, 100}}), posts_);
    Frame(4950);
    EXPECT_EQ(1u, posts_.size());
    Frame(100);
    EXPECT_EQ(2u, posts_.size());
    // A marker at (3000, 1000): 200 has two characters within a unit of it.
    In([] {
        MapPoint p{3000, 1000, 0, nullptr};
        ChCliMsgOnMarkerAdd(3, &p, 0, 0, 0, u"M");
    });
    Char(0xAE, {3, 0});
    EXPECT_EQ((std::vector<u32>{200, 300, 100}), posts_.back());
    // Nothing to follow: the updates stop until the next observe message.
    Char(0xAD, {0, 0});
    size_t before = posts_.size();
    Frame(6000);
    EXPECT_EQ(before, posts_.size());
    // A marker the map does not have is logged and stops them as well.
    TestLogCapture log;
    Char(0xAE, {9, 0});
    Frame(6000);
    EXPECT_EQ(before, posts_.size());
    EXPECT_TRUE(log.Contains("observed marker 9"));
}

TEST_F(ChCliObserving, OneTeamIsPostedAlone) {
    StartLocal();
    StartAgents();
    agtest::Create c;
    c.id = 61;
    c.type = 0x30000001;
    c.team = 300;
    c.flags = 0;
    AgentMessage(0x21, c.Fields());
    In([] {
        const u32 block[8] = {};
        ChCliMsgOnPlayerJoin(1, 61, block, u"P");
    });
    TestLogCapture log;
    Char(0xAD, {61, 1});  // no avatar to select: logged, the observer follows it all the same
    EXPECT_EQ((std::vector<std::vector<u32>>{{300}}), posts_);
    EXPECT_TRUE(log.Contains("no avatar to select"));
}

TEST_F(ChCliScore, CommitsAndAppendsFillTheSeriesOfTheirMask) {
    StartLocal();
    Watch(0x10000158);
    Watch(0x10000159, 1);
    Data({1, 2, 3, 4, 5, 6});
    Data({7, 8, 9, 10, 11, 12});
    Char(0xC2, {2, 0x5});  // two samples of series 0, then of series 2
    EXPECT_NE(nullptr, Last(0x10000158));
    EXPECT_EQ((std::vector<u32>{1, 4}), Column(0, 0));
    EXPECT_EQ((std::vector<u32>{9, 12}), Column(2, 2));
    EXPECT_TRUE(Column(1, 0).empty());
    In([] {
        u32 index = 0;
        EXPECT_EQ(0u, ChCliScoreNextSeries(&index));
        EXPECT_EQ(1u, index);
        EXPECT_EQ(2u, ChCliScoreNextSeries(&index));
        EXPECT_EQ(3u, index);
        EXPECT_EQ(0u, ChCliScoreNextSeries(&index));
        EXPECT_EQ(3u, index);
    });
    Data({20, 21, 22, 30, 31, 32});
    Char(0xC3, {2, 0x5});
    ASSERT_NE(nullptr, Last(0x10000159));
    EXPECT_EQ(3u, Last(0x10000159)->Word(0));
    EXPECT_EQ((std::vector<u32>{2, 5, 21}), Column(0, 1));
    EXPECT_EQ((std::vector<u32>{9, 12, 32}), Column(2, 2));

    // Values that do not fill the mask's series, or a sample out of order, change nothing and
    // leave no values behind for the next message.
    TestLogCapture log;
    size_t updates = Seen(0x10000159).size();
    Data({1, 2, 3, 4, 5});
    Char(0xC3, {3, 0x5});
    Data({1, 2, 3});
    Char(0xC3, {7, 0x1});
    Data({1, 2, 3});
    Char(0xC2, {2, 0x1});
    EXPECT_EQ(updates, Seen(0x10000159).size());
    EXPECT_EQ((std::vector<u32>{2, 5, 21}), Column(0, 1));
    EXPECT_TRUE(log.Contains("score"));
    Data({40, 41, 42});
    Char(0xC3, {3, 0x2});  // series 1 begins late: its earlier samples read 0
    EXPECT_EQ((std::vector<u32>{0, 0, 0, 40}), Column(1, 0));
    In([] { EXPECT_EQ(4u, ChCliScoreGetSampleCount()); });
}

TEST_F(ChCliObserving, AResetEndsTheObserverAndEmptiesTheNewTables) {
    StartTeams();
    Char(0xAD, {61, 0});
    Char(0x71, {61});
    Char(0x94, {61, 4});
    Char(0xC0, {V::Bytes(Words({1, 2, 3}))});
    Char(0xC2, {1, 0x1});
    In([] { ChCliReset(); });
    size_t before = posts_.size();
    Frame(6000);  // the observer's timer left with it
    EXPECT_EQ(before, posts_.size());
    In([] {
        u32 cursor = 0;
        EXPECT_EQ(0u, ChCliListedAgentEnum(&cursor));
        EXPECT_EQ(0u, ChCliAgentGetPairValue(61));
        EXPECT_EQ(0u, ChCliScoreGetSampleCount());
        EXPECT_NE(nullptr, ChCliAgentFind(61));  // the agent objects stay with their agents
    });
}

TEST_F(ChCliObserving, TheFiveSecondRhythmSurvivesAServerClockReset) {
    StartTeams();
    Char(0xAD, {61, 0});
    ASSERT_EQ(1u, posts_.size());
    u32 now = 0;
    In([&] { now = AgGetServerTime(); });
    AgentMessage(0x20, {now + 100000});  // the server's clock jumps; queued times move with it
    Frame(4950);
    EXPECT_EQ(1u, posts_.size());
    Frame(100);
    EXPECT_EQ(2u, posts_.size());
}

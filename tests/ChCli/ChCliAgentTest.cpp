// The character client's agent objects: the own character's moves through the agent model,
// its queued move points, the timed facing updates the server hears of, and what a reset
// leaves alone.
#include <math.h>
#include <string.h>

#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliTestHarness.h"
#include "ChCli/CharPool.h"
#include "Support/TestLog.h"

using namespace chtest;

namespace {

std::string Floats(std::initializer_list<float> fs) {
    std::string s;
    for (float f : fs) {
        char b[4];
        memcpy(b, &f, 4);
        s.append(b, 4);
    }
    return s;
}

class ChCliAgents : public CharFixture {
protected:
    // The own character (player 0) standing at (1000, 1000), facing +x.
    void StartOwn(bool session = true) {
        // The agent formats go on the game channel before the game connection holds it.
        if (session)
            StartSession();
        else
            StartLocal();
        StartAgents();
        if (session) {
            ExeAddress to = GameAddress();
            In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
            ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
        }
        CreateAgent(60, 0x30000000, AG_SLOT_CHARACTER);
        In([] {
            ChCliAgentObject* o = ChCliAgentFind(60);
            ASSERT_NE(nullptr, o);
            ASSERT_EQ(o, ChCliGetOwnAgentObject());
        });
    }
    // Both worlds on in steps of at most 50 ms.
    void Frame(u32 ms) {
        while (ms) {
            u32 step = ms < 50 ? ms : 50;
            In([step] { AgAdvanceTime((i32)step); });
            AgentMessage(0x1F, {step});
            ms -= step;
        }
    }
    std::vector<std::pair<u32, std::string>> Sent46() {
        Sync();
        std::vector<std::pair<u32, std::string>> out;
        for (auto& m : Sent())
            if (m.first == 0x46) out.push_back(m);
        return out;
    }
};

}  // namespace

TEST_F(ChCliAgents, PointMoveRunsThroughQueuedPointsAndStaleTokensClearThem) {
    StartOwn();
    In([] {
        ChCliAgentObject* o = ChCliAgentFind(60);
        EXPECT_EQ(1u, o->MoveToPoint(MapPoint{1100, 1000, 0, nullptr}));
        EXPECT_EQ(1u, o->moveToken);
        Vec2 v;
        AgGetVelocity(&v, 60);
        EXPECT_GT(v.x, 0.0f);
        // A point beyond the first leg waits for its arrival.
        o->points[0] = MapPoint{1100, 1100, 0, nullptr};
        EXPECT_TRUE(isinf(ChCliGetLastReported().x));
    });
    Frame(1500);  // 100 units at speed 100: arrived, and on to the queued point
    In([] {
        ChCliAgentObject* o = ChCliAgentFind(60);
        EXPECT_EQ(2u, o->moveToken);
        EXPECT_TRUE(isinf(o->points[0].x));
        Vec2 v;
        AgGetVelocity(&v, 60);
        EXPECT_GT(v.y, 0.0f);
        EXPECT_NEAR(0.0f, v.x, 0.01f);
    });
    Frame(1500);
    In([] {
        MapPoint p;
        AgGetPosition(&p, 60);
        EXPECT_NEAR(1100.0f, p.x, 0.5f);
        EXPECT_NEAR(1100.0f, p.y, 0.5f);
        ChCliAgentObject* o = ChCliAgentFind(60);
        EXPECT_EQ(0u, o->moveToken);  // the last arrival emptied the queue
        // An arrival whose token is not the outstanding one empties the queue, no move.
        o->moveToken = 5;
        o->points[0] = MapPoint{1200, 1100, 0, nullptr};
        o->OnMoveArrived(4);
        EXPECT_EQ(0u, o->moveToken);
        EXPECT_TRUE(isinf(o->points[0].x));
        Vec2 v;
        AgGetVelocity(&v, 60);
        EXPECT_EQ(0.0f, v.x);
        // A target within a unit moves nothing; a directional trace ending within a unit of
        // the start gives no move at all.
        EXPECT_EQ(1u, o->MoveToPoint(MapPoint{1100.5f, 1100, 0, nullptr}));
        EXPECT_EQ(0u, o->moveToken);
        EXPECT_EQ(0u, o->MoveInDirection(p, Vec2{1, 0}, Vec2{0.2f, 0}, 1));
        EXPECT_EQ(0u, o->moveToken);
    });
}

TEST_F(ChCliAgents, DirectionalMoveSetsFacingAndSpeedByMode) {
    StartOwn();
    In([] {
        ChCliAgentObject* o = ChCliAgentFind(60);
        MapPoint start;
        AgGetPosition(&start, 60);
        EXPECT_EQ(1u, o->MoveInDirection(start, Vec2{0, 1}, Vec2{0, 200}, 4));  // backward
        EXPECT_EQ(0u, o->queuedMoveMode);
        EXPECT_EQ(1u, o->moveToken);
        EXPECT_FLOAT_EQ(0.66f, o->speedFactor);
        EXPECT_EQ(4u, o->moveMode);
        Vec2 v;
        AgGetVelocity(&v, 60);
        EXPECT_NEAR(66.0f, v.y, 0.5f);
        // A dead character is not moved by the client.
        o->SetServerFlags(CHCLI_SERVER_DEAD);
        EXPECT_EQ(1u, o->MoveInDirection(start, Vec2{1, 0}, Vec2{200, 0}, 1));
        EXPECT_EQ(1u, o->moveToken);
    });
}

TEST_F(ChCliAgents, FacingAndTurnsReachTheServerAsRotations) {
    StartOwn();
    In([] {
        ChCliAgentObject* o = ChCliAgentFind(60);
        o->SetAutoFace(1);
        o->SetFacingGoal(Vec2{0, 1});
    });
    Frame(200);
    EXPECT_TRUE(Sent46().empty());  // not before 250 ms
    Frame(100);
    const float half = (float)M_PI / 2;
    std::vector<std::pair<u32, std::string>> want = {{0x46, Floats({half, 1.0f})}};
    EXPECT_EQ(want, Sent46());
    Frame(1000);  // turned
    // A goal a few degrees off is not worth a turn.
    In([half] { ChCliAgentFind(60)->SetFacingGoal(Vec2{cosf(half - 0.05f), sinf(half - 0.05f)}); });
    Frame(300);
    EXPECT_EQ(want, Sent46());
    // Keyboard turning: a turn, then the stop, which tells the angle reached once.
    In([] {
        ChCliAgentObject* o = ChCliAgentFind(60);
        o->Turn(0.5f);
        o->Turn(0);
        o->Turn(0);
    });
    std::vector<std::pair<u32, std::string>> got = Sent46();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(Floats({INFINITY, 0.5f}), got[1].second);
    float stop[2];
    memcpy(stop, got[2].second.data(), 8);
    EXPECT_NEAR(half, stop[0], 0.01f);
    EXPECT_EQ(1.0f, stop[1]);
}

TEST_F(ChCliAgents, AFaceUpdateQueuedBeforeAServerClockChangeStillGoesOut) {
    StartOwn();
    In([] {
        ChCliAgentObject* o = ChCliAgentFind(60);
        o->SetAutoFace(1);
        o->SetFacingGoal(Vec2{0, 1});
    });
    Frame(100);
    u32 now = 0;
    In([&] { now = AgGetServerTime(); });
    AgentMessage(0x20, {now + 100000});  // the server's clock jumps; queued times move with it
    Frame(100);
    EXPECT_TRUE(Sent46().empty());  // still 50 ms to go
    Frame(100);
    std::vector<std::pair<u32, std::string>> want = {{0x46, Floats({(float)M_PI / 2, 1.0f})}};
    EXPECT_EQ(want, Sent46());
}

// A click in the world queues the track update beside a face update queued before the jump:
// the face update's kept time follows the clock, and the two are queued for times to come.
TEST_F(ChCliAgents, AnUpdateQueuedAfterAServerClockChangeKeepsTheQueuedOnesTime) {
    StartOwn();
    In([] {
        ChCliAgentObject* o = ChCliAgentFind(60);
        o->SetAutoFace(1);
        o->SetFacingGoal(Vec2{0, 1});
    });
    Frame(100);
    u32 now = 0;
    In([&] { now = AgGetServerTime(); });
    AgentMessage(0x20, {now + 100000});
    In([] { ChCliAgentFind(60)->KeepTracking(); });
    Frame(100);
    EXPECT_TRUE(Sent46().empty());  // still 50 ms to go
    Frame(100);
    std::vector<std::pair<u32, std::string>> want = {{0x46, Floats({(float)M_PI / 2, 1.0f})}};
    EXPECT_EQ(want, Sent46());
}

TEST_F(ChCliAgents, UpdatesWithoutAGameConnectionAreDropped) {
    StartOwn(false);
    In([] {
        ChCliAgentObject* o = ChCliAgentFind(60);
        o->SetAutoFace(1);
        o->SetFacingGoal(Vec2{0, -1});
    });
    Frame(1000);  // the face update ran: its message went nowhere, the turn was made
    In([] {
        EXPECT_EQ(0u, ChCliAgentFind(60)->pending);
        Vec2 d;
        AgGetDirection(&d, 60);
        EXPECT_NEAR(-1.0f, d.y, 0.01f);
        ChCliAgentFind(60)->Turn(1);
    });
}

TEST_F(ChCliAgents, ResetKeepsTheAgentObjects) {
    StartOwn();
    CreateAgent(61, 0x20000003, AG_SLOT_CHARACTER);
    In([] {
        ChCliAgentFind(61)->OnUpdateValue(13, 0, 77);
        ChCliReset();
        EXPECT_EQ(nullptr, ChCliGetOwnAgentObject());
        ASSERT_NE(nullptr, ChCliAgentFind(61));
        EXPECT_EQ(77u, ChCliAgentFind(61)->value13);
    });
    AgentMessage(0x22, {61});
    AgentMessage(0x22, {60});
    In([] {
        EXPECT_EQ(nullptr, ChCliAgentFind(61));
        EXPECT_EQ(nullptr, ChCliAgentFind(60));
    });
}

TEST_F(ChCliAgents, AgentValueMessagesReachStatusRecordsAndAgentObjects) {
    StartOwn(false);
    agtest::Create npc;
    npc.id = 61;
    npc.type = 0x20000003;
    npc.y = 900;
    AgentMessage(0x21, npc.Fields());
    float half = 0.5f, none = 0.0f;
    u32 halfWord, noneWord;
    memcpy(&halfWord, &half, 4);
    memcpy(&noneWord, &none, 4);
    Char(0x9E, {61, halfWord, noneWord});  // pool 1 at half its maximum, still
    Char(0xA0, {8, 60, 1});                // the own character is held
    Char(0xA1, {50, 61, 60, 0});           // 61 turns to the own character and marks it
    Char(0xA3, {5, 61, 42});
    Char(0xA0, {10, 61, 61});
    Char(0xA0, {64, 61, 0});
    Char(0xF1, {5000, 0x10});  // no agent object: the status record still takes it
    In([] {
        ChCliAgentObject* own = ChCliAgentFind(60);
        EXPECT_EQ(1u, own->MoveToPoint(MapPoint{1500, 1000, 0, nullptr}));  // held: no move
        EXPECT_EQ(0u, own->moveToken);
        ChCliAgentObject* npcObj = ChCliAgentFind(61);
        EXPECT_EQ(42u, npcObj->effectValue);
        EXPECT_EQ(1u, npcObj->IsMarkRecent());
        EXPECT_EQ(61u, ChCliGetEffectSource());
        EXPECT_EQ(61u, ChCliGetUpdate64Agent());
        ASSERT_NE(nullptr, ChCliGetAgentPools(61));
        EXPECT_FLOAT_EQ(0.5f, CharPoolValueAt(&ChCliGetAgentPools(61)->pools[1], AgGetServerTime()));
        ASSERT_NE(nullptr, ChCliGetAgentPools(5000));
        EXPECT_EQ(0x10u, ChCliGetAgentPools(5000)->flags);
    });
    Frame(1000);
    In([] {
        Vec2 d;
        AgGetDirection(&d, 61);
        EXPECT_NEAR(1.0f, d.y, 0.01f);  // toward the own character
    });
    // The server's dead flag stops the own character and keeps it from moving.
    Char(0xA0, {8, 60, 0});
    Char(0xF2, {60, 0x10});
    In([] {
        ChCliAgentObject* own = ChCliAgentFind(60);
        EXPECT_EQ(0x10u, own->serverFlags);
        MapPoint start;
        AgGetPosition(&start, 60);
        EXPECT_EQ(1u, own->MoveInDirection(start, Vec2{1, 0}, Vec2{200, 0}, 1));
        EXPECT_EQ(0u, own->moveToken);
    });
    // Agent ids beyond the status records' limit are dropped with a log line.
    {
        TestLogCapture log;
        Char(0xA0, {13, 0x7FFFFFFF, 1});
        EXPECT_TRUE(log.Has(2, "ChCli: agent update dropped: agent id beyond the status records' limit"));
    }
}

TEST_F(ChCliAgents, CharacterQueriesByAgentReadTheTypeRecord) {
    StartOwn(false);
    Char(0x56, {12, 501, 502, 0x00FF0000, 0, 0x1010, 3, 14, u"\x0108\x0107Ward\x0001"});
    CreateAgent(62, 0x2000000C, AG_SLOT_CHARACTER);
    CreateAgent(63, 0x20000063, AG_SLOT_CHARACTER);  // no record
    In([] {
        EXPECT_EQ(0x00FF0000u, ChCliAgentGetTint(62));
        EXPECT_EQ(0x1010u, ChCliAgentGetCharFlags(62));
        // NPC flags 0x10 and 0x1000: a flagged NPC that never turns.
        EXPECT_EQ(0x8u | CHCLI_AGENT_NO_TURN, ChCliAgentFind(62)->status);
        EXPECT_EQ(nullptr, ChCliAgentGetCharRecord(63));
        EXPECT_EQ(0u, ChCliAgentGetTint(63));
        EXPECT_EQ(0u, ChCliAgentGetTint(999));  // no such agent
        u32 words[8] = {};
        EXPECT_EQ(1u, ChCliGetCharTypeWords(0x2000000C, words));
        EXPECT_EQ(501u, words[0]);
        EXPECT_EQ(14u, words[7]);
        EXPECT_EQ(0u, ChCliGetCharTypeWords(0x20000063, words));
    });
}

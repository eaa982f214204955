// The lag tracker's reconciliation: the client world pulled back onto the server's track, the
// player's local control kept while the server agrees and ended when it does not, and the
// history's storage reused.
#include <vector>

#include "Engine/Agent/AgTestUtil.h"

namespace {

using namespace agtest;

class AgTrackTest : public Fixture {
protected:
    static void Walk(u32 id, float x, float y, u32 token = 0) {
        MapPoint target = {x, y, 0, nullptr};
        AgMoveTo(id, &target, 1.0f, 1, token);
    }
    static bool IsLocalFlag(u32 id) { return Ctx()->track.tracks.data[id].local != 0; }
};

}  // namespace

TEST_F(AgTrackTest, AClientCopyOffTheServersTrackIsPlacedBackOrSteeredBack) {
    Create c;
    c.flags = 0;
    SendCreate(c);
    Send(0x2A, {1, P(3000, 1000), 0, 0});
    Frame(1000);
    EXPECT_EQ(1100.0f, Position(1).x) << "the client copy follows the server's move";
    EXPECT_EQ(1000.0f, Position(1).y);

    // 30 units off: placed on the track, and sent on towards the server's goal.
    Client(1)->Place(MapPoint{1100, 1030, 0, nullptr});
    Frame(20);
    MapPoint p = Position(1);
    EXPECT_EQ(1000.0f, p.y);
    EXPECT_NEAR(1102.0f, p.x, 0.01f);
    EXPECT_EQ(3000.0f, Client(1)->finalGoal.x);

    // 20 units off: it keeps its place and only gets the server's goal.
    Client(1)->Place(MapPoint{p.x, 1020, 0, nullptr});
    EXPECT_FALSE(Client(1)->IsMoving());
    Frame(20);
    p = Position(1);
    EXPECT_GT(p.y, 1019.0f);
    EXPECT_TRUE(Client(1)->IsMoving());
    EXPECT_EQ(3000.0f, Client(1)->finalGoal.x);
    EXPECT_EQ(1000.0f, Client(1)->finalGoal.y);
}

TEST_F(AgTrackTest, ThePlayersControlLastsWhileTheServerAgrees) {
    Create a;
    a.flags = 0;
    SendCreate(a);
    Create b;
    b.id = 2;
    b.flags = 0;
    b.x = b.y = 2000;
    SendCreate(b);
    Walk(1, 2000, 1000);                   // the player's agent
    Send(0x2A, {2, P(3000, 2000), 0, 0});  // the server's
    Frame(500);
    EXPECT_EQ(1050.0f, Position(1).x);
    EXPECT_TRUE(IsLocalFlag(1));

    // The server moves the player's agent along the line the player walks: still the player's.
    Send(0x2A, {1, P(2000, 1000), 0, 0});
    EXPECT_TRUE(IsLocalFlag(1));
    EXPECT_EQ(1050.0f, Position(1).x) << "the client copy is not reset";

    // The second agent: the player turns it round, and then the server sends it somewhere
    // else, 400 units from where the player has it. Control ends, and every client copy
    // is reset from the server's.
    Frame(1500);
    EXPECT_EQ(2200.0f, Position(2).x);
    Walk(2, 1500, 2000, 88);
    Frame(2000);
    EXPECT_EQ(2000.0f, Position(2).x);
    EXPECT_EQ(2400.0f, Server(2)->GetPositionAt(ServerTime()).x);
    Take();
    Send(0x2A, {2, P(3000, 2500), 0, 0});
    EXPECT_FALSE(IsLocalFlag(1));
    EXPECT_FALSE(IsLocalFlag(2));
    MapPoint p = Position(2);
    EXPECT_EQ(2400.0f, p.x);
    EXPECT_EQ(2000.0f, p.y);
    EXPECT_EQ(3000.0f, Client(2)->finalGoal.x);
    EXPECT_EQ(2500.0f, Client(2)->finalGoal.y);
    EXPECT_EQ(1350.0f, Position(1).x) << "where the server has it";
    std::vector<Heard> heard = Take();
    bool stopped = false;
    for (const Heard& h : heard)
        stopped = stopped || (h.agent == 2 && h.kind == AG_NOTIFY_MOVE_STOPPED && h.value == 88);
    EXPECT_TRUE(stopped) << "the player's move was stopped";
    Frame(1000);
    EXPECT_EQ(Server(2)->GetPositionAt(ServerTime()).x, Position(2).x);
}

TEST_F(AgTrackTest, HistoryBlocksAreReusedOnceTheirNodesAreOld) {
    Create c;
    c.flags = 0;
    SendCreate(c);
    // A new server move every 100 ms for a minute: 600 history nodes, 256 to a block.
    for (int i = 0; i < 600; i++) {
        Send(0x2A, {1, P(i % 2 ? 3000.0f : 100.0f, 1000.0f + (float)(i % 7)), 0, 0});
        Frame(100);
    }
    u32 blocks = 0;
    for (AgHistoryBlock* b = Ctx()->track.blocks.First(); b; b = Ctx()->track.blocks.Next(b)) blocks++;
    EXPECT_LE(blocks, 2u);
    EXPECT_GE(blocks, 1u);
    // The newest nodes still chain back through what is kept.
    u32 chained = 0;
    for (AgHistoryNode* n = Ctx()->track.tracks.data[1].head; n; n = n->next) chained++;
    EXPECT_GE(chained, 1u);
    EXPECT_LE(chained, 60u);
}

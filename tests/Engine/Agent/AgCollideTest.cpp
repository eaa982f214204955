// Collision and detours: when agents next touch, the step aside, the stop after six steps, the
// arrival at a goal agent, and the cell crossings that keep the grid current.
#include <math.h>

#include <vector>

#include "Engine/Agent/AgTestUtil.h"

namespace {

using namespace agtest;

class AgCollide : public Fixture {
protected:
    // A walker of radius 10 at (1000, 1000) at 50 units a second, and a standing agent of
    // radius 15 100 units east of it.
    void Pair(u32 walker, u32 blocker, u32 walkerSlot = 1, u32 blockerSlot = 2, u32 team = 0, float walkerTeam = 5,
              float blockerTeam = 8, u32 walkerFlags = 1) {
        Create a;
        a.id = walker;
        a.slot = walkerSlot;
        a.flags = walkerFlags;
        a.speed = 50;
        a.team = team;
        a.teamRadius = walkerTeam;
        a.y = 1000.0f + 300.0f * (float)(walker / 10);
        SendCreate(a);
        Create b;
        b.id = blocker;
        b.slot = blockerSlot;
        b.x = 1100;
        b.y = a.y;
        b.radius = 15;
        b.team = team;
        b.teamRadius = blockerTeam;
        SendCreate(b);
        Frame(1);  // the checks due at creation (time 0 counts as 1)
        Take();
    }
    static void Walk(u32 id, float x, float y, u32 token = 0) {
        MapPoint target = {x, y, 0, nullptr};
        AgMoveTo(id, &target, 1.0f, 1, token);
    }
    static i32 UntilContact(u32 id) {
        AgAgent* a = Client(id);
        return a->nextContactTime ? (i32)(a->nextContactTime - ClientTime()) : -1;
    }
};

}  // namespace

TEST_F(AgCollide, AgentsTouchAtTheirContactDistance) {
    struct Row {
        const char* what;
        u32 walkerSlot, blockerSlot, team;
        bool blockerIsGoal;
        i32 ms;  // 100 units closing at 50 a second, less the contact distance
    };
    const Row rows[] = {
        {"different slots: 10 + 15", 1, 2, 0, false, 1500},
        {"one slot: 10 + 15 + 56", 1, 1, 0, false, 380},
        {"one slot and team: 2 x min(5, 8)", 1, 1, 3, false, 1800},
        {"one team, but the goal agent: 81 again", 1, 1, 3, true, 380},
    };
    u32 id = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Pair(id, id + 1, row.walkerSlot, row.blockerSlot, row.team);
        AgAgent* a = Client(id);
        if (row.blockerIsGoal) a->MoveTo(MapPoint{1300, a->position.y, 0, nullptr}, id + 1, AG_PLANE_KEEP);
        else Walk(id, 1300, a->position.y);
        EXPECT_NEAR(row.ms, UntilContact(id), 1);
        id += 10;
    }
}

TEST_F(AgCollide, ABlockedWalkerStepsAsideAndGoesOn) {
    Pair(1, 2);
    Walk(1, 1300, 1000, 71);
    EXPECT_EQ(1500, UntilContact(1));
    Frame(1499);
    EXPECT_FALSE(Client(1)->flags & AG_FLAG_DETOUR);
    Frame(1);
    AgAgent* a = Client(1);
    EXPECT_TRUE(a->flags & AG_FLAG_DETOUR);
    EXPECT_EQ(1u, a->detourCount);
    EXPECT_NEAR(1075.0f, a->position.x, 0.01f);
    EXPECT_NEAR(1075.0f, a->legEnd.x, 0.01f);
    EXPECT_NEAR(1035.0f, a->legEnd.y, 0.5f) << "the contact distance and 10 to the side";
    EXPECT_EQ(1300.0f, a->finalGoal.x);
    EXPECT_TRUE(Take().empty());
    Frame(6000);
    EXPECT_EQ(1300.0f, Position(1).x);
    EXPECT_EQ(1000.0f, Position(1).y);
    std::vector<Heard> heard = Take();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(AG_NOTIFY_MOVE_ARRIVED, heard[0].kind);
    EXPECT_EQ(71u, heard[0].value);
    EXPECT_EQ(1100.0f, Position(2).x) << "the standing agent was not pushed";
}

TEST_F(AgCollide, AfterSixStepsAsideTheWalkerStops) {
    Pair(1, 2);
    Walk(1, 1300, 1000, 72);
    Client(1)->detourCount = 6;  // six steps since the leg began
    Frame(1500);
    std::vector<Heard> heard = Take();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(AG_NOTIFY_MOVE_STOPPED, heard[0].kind);
    EXPECT_EQ(72u, heard[0].value);
    EXPECT_FALSE(Client(1)->IsMoving());
    EXPECT_EQ(1075.0f, Position(1).x);
    Frame(3000);
    EXPECT_EQ(1075.0f, Position(1).x);
}

TEST_F(AgCollide, TouchingTheGoalAgentIsArriving) {
    Pair(1, 2);
    AgAgent* a = Client(1);
    a->moveToken = 73;
    a->MoveTo(MapPoint{1100, 1000, 0, nullptr}, 2, AG_PLANE_KEEP);
    Frame(1500);
    std::vector<Heard> heard = Take();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(AG_NOTIFY_MOVE_ARRIVED, heard[0].kind);
    EXPECT_EQ(73u, heard[0].value);
    EXPECT_EQ(1075.0f, Position(1).x);
}

TEST_F(AgCollide, WhatDoesNotMeetIsNotChecked) {
    // A contact more than a minute away is looked at again after a minute.
    Pair(1, 2);
    Client(1)->speed = 1;
    Walk(1, 1300, 1000);
    EXPECT_EQ(60000, UntilContact(1));

    // Walking away, or not solid: no contact at all, and a walk through.
    Pair(11, 12);
    Walk(11, 700, 1300);
    EXPECT_EQ(-1, UntilContact(11));
    Pair(21, 22, 1, 2, 0, 5, 8, 0);
    Walk(21, 1300, 1600, 74);
    EXPECT_EQ(-1, UntilContact(21));
    Frame(6000);
    EXPECT_EQ(1300.0f, Position(21).x);
    std::vector<Heard> heard;
    for (const Heard& h : Take())
        if (h.agent == 21) heard.push_back(h);
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(AG_NOTIFY_MOVE_ARRIVED, heard[0].kind);
    EXPECT_EQ(74u, heard[0].value);
}

TEST_F(AgCollide, TwoWalkersHeadingForEachOtherBothKnowWhen) {
    Pair(1, 2);
    Walk(2, 900, 1000);  // the second walks west at 100 a second
    EXPECT_EQ(-1, UntilContact(1)) << "the first stands";
    Walk(1, 1300, 1000);
    // 100 units closing at 150 a second, less 25.
    EXPECT_EQ(500, UntilContact(1));
    EXPECT_EQ(500, UntilContact(2)) << "woken by the first one's start";
}

TEST_F(AgCollide, CellCrossingsKeepTheGridCurrent) {
    Create c;
    c.flags = 0;
    SendCreate(c);        // reach 38 at (1000, 1000)
    Walk(1, 3000, 1000);  // 100 a second
    AgAgent* a = Client(1);
    EXPECT_TRUE((AgCellRect{0, 0, 1, 1}) == a->occupancy);
    EXPECT_EQ(ClientTime() + 10100, a->nextCellTime) << "its reach meets x = 2048 after 1010 units";
    Frame(10100);
    EXPECT_TRUE((AgCellRect{0, 0, 2, 1}) == a->occupancy);
    EXPECT_TRUE((AgCellRect{0, 0, 2, 1}) == a->contact);
    EXPECT_EQ(ClientTime() + 20480, a->nextCellTime) << "the leading edge next meets x = 4096";

    // A slow walker looks again after a minute.
    Create s;
    s.id = 2;
    s.flags = 0;
    s.speed = 1;
    s.y = 3000;
    SendCreate(s);
    Walk(2, 3000, 3000);
    EXPECT_EQ(ClientTime() + 60000, Client(2)->nextCellTime);

    // Reaching past the grid's last cell: there is no boundary ahead, and no check every
    // millisecond while it walks there.
    Create big;
    big.id = 3;
    big.flags = 0;
    big.radius = 2000;
    big.teamRadius = 0;
    big.x = 4900;
    big.y = 3000;
    SendCreate(big);
    EXPECT_EQ(3, Client(3)->occupancy.x1) << "clamped to the grid";
    Walk(3, 5100, 3000);
    EXPECT_EQ(0u, Client(3)->nextCellTime);
    EXPECT_EQ(Client(3)->moveEnd, Client(3)->DueTime()) << "its timer waits for the end of the leg";
    Frame(2000);
    EXPECT_EQ(5100.0f, Position(3).x);
}

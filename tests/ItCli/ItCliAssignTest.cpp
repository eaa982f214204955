// Assignment timers on the server world's clock and the items that lie in the world as
// agents: what the item's avatar shows, when the assignment ends, and what ends it early.
#include <math.h>

#include "ItCli/ItCliTestHarness.h"
#include "Support/TestLog.h"

using namespace ittest;

namespace {

u32 Seconds(float s) {
    u32 v;
    memcpy(&v, &s, 4);
    return v;
}

class ItCliAssign : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        StartLocal();
        StartAgents();
        MakeItem(20, 5);
    }
    void Advance(u32 ms) { ServerTick(ms); }
    bool Running(u32 item) {
        bool r = false;
        In([&] {
            CItem* it = ItCliItemFind(ItCliGetCtx(), item);
            r = it && (it->state & ITEM_STATE_TIMER);
            if (r) { EXPECT_NE(nullptr, ItCliAssignFind(ItCliGetCtx(), item)); }
        });
        return r;
    }
    i32 Owner(u32 agent) {
        i32 v = 0;
        In([&] { v = AvItemTestGetOwner(agent); });
        return v;
    }
    u32 Timers() {
        u32 n = 0;
        In([&] {
            for (ItemTimerNode* t = ItCliGetCtx()->timers.First(); t; t = ItCliGetCtx()->timers.Next(t)) n++;
        });
        return n;
    }
    void Agent(u32 agent, u32 item) { CreateItemAgent(agent, item); }
};

}  // namespace

TEST_F(ItCliAssign, TheAvatarShowsTheAssignmentUntilItRunsOut) {
    Item(0x138, {20, 33, Seconds(3.0f)});
    EXPECT_TRUE(Running(20));
    Agent(50, 20);
    EXPECT_EQ(20u, Q([] { return AvGetItemId(50); }));
    EXPECT_EQ(33, Owner(50));
    Advance(2999);
    EXPECT_TRUE(Running(20));
    EXPECT_EQ(33, Owner(50));
    Advance(1);
    EXPECT_FALSE(Running(20));
    EXPECT_EQ(0, Owner(50));
    EXPECT_EQ(0u, Timers());
}

TEST_F(ItCliAssign, DurationsInMilliseconds) {
    // 2.5 seconds: 2500 ms.
    Item(0x138, {20, 33, Seconds(2.5f)});
    Advance(2499);
    EXPECT_TRUE(Running(20));
    Advance(1);
    EXPECT_FALSE(Running(20));
    // 0 seconds ends within the message and leaves no timer.
    Item(0x138, {20, 33, Seconds(0.0f)});
    EXPECT_FALSE(Running(20));
    EXPECT_EQ(0u, Timers());
    // Beyond the rounding's range the duration still holds, in whole milliseconds.
    Item(0x138, {20, 33, Seconds(5000.0f)});
    Advance(4999999);
    EXPECT_TRUE(Running(20));
    Advance(1);
    EXPECT_FALSE(Running(20));
    // An endless one is held to the longest span the clock orders.
    Item(0x138, {20, 33, Seconds(INFINITY)});
    EXPECT_FALSE(Running(20));
    Item(0x138, {20, 33, Seconds(1e12f)});
    Advance(0x7FFFFFFE);
    EXPECT_TRUE(Running(20));
    Advance(1);
    EXPECT_FALSE(Running(20));
}

TEST_F(ItCliAssign, TheAssignmentKeepsItsTimeWhenTheServerResetsTheClock) {
    Item(0x138, {20, 33, Seconds(3.0f)});
    Advance(1000);
    // The server's clock jumps ahead, then back before where it was: what is left runs on.
    AgentMessage(0x20, {500000});
    Advance(1000);
    AgentMessage(0x20, {200});
    Advance(999);
    EXPECT_TRUE(Running(20));
    Advance(1);
    EXPECT_FALSE(Running(20));
}

TEST_F(ItCliAssign, ASecondAssignmentReplacesTheFirst) {
    Agent(50, 20);
    Item(0x138, {20, 33, Seconds(3.0f)});
    // The agent lies in the world already: the assignment shows at once.
    EXPECT_EQ(33, Owner(50));
    Advance(2000);
    Item(0x138, {20, 34, Seconds(3.0f)});
    EXPECT_EQ(34, Owner(50));
    EXPECT_EQ(1u, Timers());
    Advance(1000);
    EXPECT_TRUE(Running(20));
    Advance(1999);
    EXPECT_TRUE(Running(20));
    Advance(1);
    EXPECT_FALSE(Running(20));
    EXPECT_EQ(0, Owner(50));
}

TEST_F(ItCliAssign, TakenRefreshedOrDestroyedItemsEndTheirAssignment) {
    Agent(50, 20);
    Item(0x162, {20, 0x1000, 5, 0, 0, 0, 0, ITEM_FLAG_TAKEN | 0x1, 0});
    MakeItem(20, 5, ITEM_FLAG_TAKEN | 0x1);
    Item(0x138, {20, 33, Seconds(3.0f)});
    // Taken by agent 60 (no character): the assignment ends, the flag goes, the avatar leaves.
    Item(0x15D, {20, 60});
    EXPECT_FALSE(Running(20));
    EXPECT_EQ(0x1u, Q([] { return ItCliGetItemData(20)->flags; }));
    EXPECT_EQ(0u, Q([] { return AvGetItemId(50); }));
    // A base refresh ends it as well.
    Item(0x138, {20, 33, Seconds(3.0f)});
    Item(0x162, {20, 0x1000, 5, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(Running(20));
    EXPECT_EQ(0u, Timers());
    // And so does the item's end; the clock runs on without it.
    MakeItem(20, 5);
    Item(0x138, {20, 33, Seconds(3.0f)});
    Item(0x161, {0, 20});
    EXPECT_EQ(0u, Timers());
    Advance(5000);
}

TEST_F(ItCliAssign, TheAgentMayGoWhileTheAssignmentRuns) {
    Item(0x138, {20, 33, Seconds(3.0f)});
    Agent(50, 20);
    RemoveAgent(50);
    EXPECT_EQ(-1, Owner(50));
    EXPECT_EQ(0u, Q([] { return ItCliItemFind(ItCliGetCtx(), 20)->worldAgent; }));
    EXPECT_TRUE(Running(20));
    Advance(3000);
    EXPECT_FALSE(Running(20));
    // A new agent for the item shows no assignment.
    Agent(51, 20);
    EXPECT_EQ(0, Owner(51));
}

TEST_F(ItCliAssign, ItemAgentsLinkTheirRecordAndRebuildOnChange) {
    Agent(50, 20);
    EXPECT_EQ(50u, Q([] { return ItCliItemFind(ItCliGetCtx(), 20)->worldAgent; }));
    Item(0x159, {20, 5});
    EXPECT_EQ(1u, Q([] { return AvItemTestGetRebuilds(50); }));
    // An agent that names an item not in use shows nothing.
    TestLogCapture log;
    Agent(51, 99);
    EXPECT_EQ(0u, Q([] { return AvGetItemId(51); }));
    EXPECT_TRUE(log.Contains("agent 51 shows item 99, which is not in use"));
    RemoveAgent(51);
    // A second avatar for one agent replaces the first (logged).
    MakeItem(21, 5);
    In([] { AvCreateItem(50, 21); });
    EXPECT_TRUE(log.Contains("Agentview type 1024 replaced by item"));
    EXPECT_EQ(21u, Q([] { return AvGetItemId(50); }));
}

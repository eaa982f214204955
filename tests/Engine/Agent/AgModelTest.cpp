// The agent model's core: the cell grid over the map, agents created in both worlds with their
// extension objects, removal and deletion, the notification queue and the world timers.
#include <vector>

#include "Engine/Agent/AgTestUtil.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

using namespace agtest;

class AgModel : public Fixture {
protected:
    // The ids in a layer of a world's grid, over the whole grid.
    static std::vector<u32> InLayer(u32 world, u32 layer, AgCellRect cells = AgCellRect{-128, -128, 127, 127}) {
        AgGrid* grid = &Ctx()->worlds[world].grid;
        AgCellRect r = {std::max(cells.x0, grid->rect.x0), std::max(cells.y0, grid->rect.y0),
                        std::min(cells.x1, grid->rect.x1), std::min(cells.y1, grid->rect.y1)};
        BitArray set;
        AgGridQuery(grid, layer, r, &set);
        std::vector<u32> ids;
        for (i32 b = set.FindSet(0, ~0u); b >= 0; b = set.FindSet((u32)(b + 1) / 32, ~0u << ((b + 1) % 32)))
            ids.push_back((u32)b);
        return ids;
    }
};

struct Probe : AgTimerObject {
    std::vector<u32>* fired = nullptr;
    u32 name = 0;
    void OnTimer() override { fired->push_back(name); }
};

}  // namespace

TEST_F(AgModel, TheGridCoversTheMapWidenedAndAnAgentEntersTheCellsItReaches) {
    AgContext* ctx = Ctx();
    EXPECT_EQ((std::vector<float>{-1024, -1024, 5120, 5120}), std::vector<float>(ctx->bounds, ctx->bounds + 4));
    for (const AgWorld& world : ctx->worlds) {
        EXPECT_TRUE((AgCellRect{-1, -1, 3, 3}) == world.grid.rect);
        EXPECT_EQ(16u, world.grid.layers[0].count);
        EXPECT_EQ(16u, world.grid.layers[1].count);
    }

    // Radius 10 in slot 1 (spacing 56): a reach of 38 around (0, 0) touches cells -1 and 0.
    Create a;
    a.x = a.y = 0;
    SendCreate(a);
    for (u32 world : {AG_WORLD_SERVER, AG_WORLD_CLIENT}) {
        AgAgent* agent = AgFind(world, 1);
        ASSERT_NE(nullptr, agent);
        EXPECT_FLOAT_EQ(38.0f, agent->Reach());
        EXPECT_TRUE((AgCellRect{-1, -1, 1, 1}) == agent->occupancy);
        EXPECT_TRUE((AgCellRect{-1, -1, 1, 1}) == agent->contact);
        for (u32 layer : {0u, 1u}) {
            EXPECT_EQ(std::vector<u32>{1}, InLayer(world, layer, AgCellRect{-1, -1, 1, 1}));
            EXPECT_EQ(std::vector<u32>{}, InLayer(world, layer, AgCellRect{1, -1, 3, 3}));
        }
    }

    // Not occupying (flag bit 1): layer 1 only, until the bit is cleared where it stands.
    Create b;
    b.id = 2;
    b.flags = 3;
    b.x = b.y = 3000;
    SendCreate(b);
    EXPECT_EQ((std::vector<u32>{1}), InLayer(AG_WORLD_CLIENT, 0));
    EXPECT_EQ((std::vector<u32>{1, 2}), InLayer(AG_WORLD_CLIENT, 1));
    EXPECT_TRUE(Client(2)->occupancy.IsEmpty());
    Send(0x27, {2, 1});
    for (u32 world : {AG_WORLD_SERVER, AG_WORLD_CLIENT}) {
        EXPECT_EQ((std::vector<u32>{1, 2}), InLayer(world, 0));
        EXPECT_TRUE((AgCellRect{1, 1, 2, 2}) == AgFind(world, 2)->occupancy);
        EXPECT_EQ(AG_FLAG_PLACED | 1u, AgFind(world, 2)->flags) << "the model's bits stay";
    }
}

TEST_F(AgModel, ExtensionsHearCreationAndRemovalAndTheRecordsGoAfterTheCallback) {
    Create a;
    a.id = 7;
    SendCreate(a);
    EXPECT_EQ(std::vector<u32>{7}, g_factoryCalls) << "the factory runs for the server-world copy only";
    std::vector<Heard> heard = Take();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(AG_NOTIFY_CREATED, heard[0].kind);
    EXPECT_EQ(7u, heard[0].agent);
    EXPECT_EQ(1u, heard[0].slot);
    EXPECT_EQ(&g_objects[1], heard[0].object);
    EXPECT_EQ(0u, heard[0].other);
    ASSERT_NE(nullptr, Server(7));
    ASSERT_NE(nullptr, Client(7));
    EXPECT_EQ(1u, AgIsAgentValid(7));
    u32 slot = 0;
    void* object = nullptr;
    EXPECT_EQ(1u, AgGetExtension(7, &slot, &object));
    EXPECT_EQ(1u, slot);
    EXPECT_EQ(&g_objects[1], object);

    // A cinematic agent has a null object, and is still found.
    Create c;
    c.id = 8;
    c.slot = AG_SLOT_CINEMATIC;
    c.x = 3000;
    SendCreate(c);
    EXPECT_EQ(1u, AgGetExtension(8, &slot, &object));
    EXPECT_EQ(5u, slot);
    EXPECT_EQ(nullptr, object);

    // The removal's callback still finds both records and its object.
    g_onHeard = [](const Heard& h) {
        if (h.kind == AG_NOTIFY_REMOVED) {
            EXPECT_TRUE(Server(h.agent) && Client(h.agent) && h.object == &g_objects[1]);
        }
    };
    Take();
    Send(0x22, {7});
    heard = Take();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(AG_NOTIFY_REMOVED, heard[0].kind);
    EXPECT_EQ(&g_objects[1], heard[0].object);
    EXPECT_EQ(nullptr, Server(7));
    EXPECT_EQ(nullptr, Client(7));
    EXPECT_EQ(0u, AgIsAgentValid(7));
    EXPECT_EQ(0u, AgGetExtension(7, &slot, &object));
    EXPECT_EQ(0u, slot);

    // The id may be created again.
    SendCreate(a);
    EXPECT_EQ(1u, AgIsAgentValid(7));
    EXPECT_EQ(0u, AgIsAgentValid(0));
    EXPECT_EQ(0u, AgIsAgentValid(100000));
}

TEST_F(AgModel, RemovingAnAgentStopsAndDetachesWhatIsAttachedToIt) {
    for (u32 id : {1u, 2u, 3u}) {
        Create a;
        a.id = id;
        a.x = 500.0f * id;
        a.flags = 0;
        SendCreate(a);
    }
    for (u32 world : {AG_WORLD_SERVER, AG_WORLD_CLIENT})
        for (u32 child : {2u, 3u}) {
            AgFind(world, 1)->attached.Add(AgFind(world, child));
            AgFind(world, child)->parent = AgFind(world, 1);
        }
    Client(2)->moveToken = 22;
    Client(3)->moveToken = 33;
    Take();
    Send(0x22, {1});
    std::vector<Heard> heard = Take();
    ASSERT_EQ(3u, heard.size());
    EXPECT_EQ(AG_NOTIFY_REMOVED, heard[0].kind);
    EXPECT_EQ(1u, heard[0].agent);
    EXPECT_EQ(AG_NOTIFY_MOVE_STOPPED, heard[1].kind);
    EXPECT_EQ(2u, heard[1].agent);
    EXPECT_EQ(22u, heard[1].value);
    EXPECT_EQ(AG_NOTIFY_MOVE_STOPPED, heard[2].kind);
    EXPECT_EQ(33u, heard[2].value);
    for (u32 child : {2u, 3u}) {
        EXPECT_EQ(1u, AgIsAgentValid(child));
        EXPECT_EQ(nullptr, Client(child)->parent);
        EXPECT_EQ(nullptr, Server(child)->parent);
    }

    // A second removal of a removed record does nothing.
    Server(2)->Remove();
    Client(2)->Remove();
    Client(2)->Remove();
    EXPECT_EQ(0u, AgIsAgentValid(2));
    Ctx()->notify.Flush();
    EXPECT_EQ(std::vector<u32>{AG_NOTIFY_REMOVED}, Kinds(Take()));
    EXPECT_EQ(nullptr, Client(2));
}

TEST_F(AgModel, NotificationsKeepPostingOrderAcrossTheirTwoBuffers) {
    for (u32 id : {1u, 2u}) {
        Create a;
        a.id = id;
        a.x = 1000.0f * id;
        SendCreate(a);
    }
    Take();
    AgNotify* notify = &Ctx()->notify;
    // A notification a callback posts while the queue is delivered waits for the next flush,
    // and comes before anything posted after that.
    g_onHeard = [](const Heard& h) {
        if (h.value == 1) Ctx()->notify.Post(AG_NOTIFY_EVENT, Server(2), nullptr, 2);
    };
    notify->Post(AG_NOTIFY_EVENT, Server(1), nullptr, 1);
    notify->Flush();
    std::vector<Heard> heard = Take();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(1u, heard[0].value);
    EXPECT_FALSE(notify->IsIdle());
    notify->Post(AG_NOTIFY_EVENT, Server(1), Server(2), 3);
    notify->Flush();
    heard = Take();
    ASSERT_EQ(2u, heard.size());
    EXPECT_EQ(2u, heard[0].value);
    EXPECT_EQ(3u, heard[1].value);
    EXPECT_EQ(2u, heard[1].other);
    EXPECT_EQ(&g_objects[1], heard[1].otherObject);
    EXPECT_TRUE(notify->IsIdle());

    // Once the removal is posted, nothing more naming the agent is posted, as agent or other.
    g_onHeard = nullptr;
    Server(1)->Remove();
    Client(1)->Remove();
    notify->Post(AG_NOTIFY_EVENT, Server(1), nullptr, 4);
    notify->Post(AG_NOTIFY_EVENT, Server(2), Server(1), 5);
    notify->Post(AG_NOTIFY_EVENT, Server(2), nullptr, 6);
    notify->Flush();
    heard = Take();
    ASSERT_EQ(2u, heard.size());
    EXPECT_EQ(AG_NOTIFY_REMOVED, heard[0].kind);
    EXPECT_EQ(6u, heard[1].value);
}

TEST_F(AgModel, TimersFireInDueOrderAcrossTheClockWrap) {
    AgTimer* timer = &Ctx()->worlds[AG_WORLD_SERVER].timer;
    timer->SetTime(0xFFFFFFF0u);
    std::vector<u32> fired;
    Probe now, laterHigh, laterLow, far;
    for (Probe* p : {&now, &laterHigh, &laterLow, &far}) p->fired = &fired;
    now.name = 1;
    laterHigh.name = 2;
    laterHigh.timer.q.tieBreak = 9;
    laterLow.name = 3;
    laterLow.timer.q.tieBreak = 4;
    far.name = 4;
    AgAgent::Schedule(&far, 0xFFFFFFF0u + 0x7FFFFFFFu);  // past the wrap, and still later
    AgAgent::Schedule(&laterHigh, 0xFFFFFFF0u + 20);
    AgAgent::Schedule(&laterLow, 0xFFFFFFF0u + 20);
    AgAgent::Schedule(&now, 0xFFFFFFF0u);

    // Advance(0) fires what is due now and answers the distance to the next.
    EXPECT_EQ(20, timer->Advance(0));
    EXPECT_EQ(std::vector<u32>{1}, fired);
    EXPECT_EQ(0x7FFFFFFF - 25, timer->Advance(25)) << "equal due times: the smaller tie-break first";
    EXPECT_EQ((std::vector<u32>{1, 3, 2}), fired);
    EXPECT_EQ(-1, timer->Advance(0x7FFFFFFF - 25));
    EXPECT_EQ((std::vector<u32>{1, 3, 2, 4}), fired);
    EXPECT_EQ(0xFFFFFFF0u + 0x7FFFFFFFu, timer->time);
    EXPECT_FALSE(far.IsQueued());

    // Scheduling in the past and a negative advance are broken invariants.
    EXPECT_ED_ASSERT_IN(AgAgent::Schedule(&now, timer->time - 1), "AgTimer");
    EXPECT_ED_ASSERT_IN(timer->Advance(-1), "AgTimer");
    timer->running = 0;
}

TEST_F(AgModel, AgentsDueTogetherFireInIdOrderAndACrowdIsOnlyLogged) {
    // 5000 agents whose moves all end at the same server time: each fires once at that instant.
    TestLogCapture log;
    const u32 count = 5000;
    for (u32 id = 1; id <= count; id++) {
        Create a;
        a.id = id;
        a.flags = 2;  // neither solid nor occupying: no contact checks between them
        a.x = 100.0f + (float)(id % 60) * 60.0f;
        a.y = 100.0f + (float)(id / 60) * 40.0f;
        a.moveEnd = 500;
        a.vx = 1;
        a.gx = a.lx = a.x + 0.5f;
        a.gy = a.ly = a.y;
        SendCreate(a);
    }
    Take();
    Tick(500);
    std::vector<Heard> heard = Take();
    EXPECT_TRUE(heard.empty()) << "the server world posts no arrivals";
    EXPECT_EQ(2u, log.Count("objects due at")) << "once at the creation, once at the arrival; all fired";
    for (u32 id : {1u, 2500u, count}) EXPECT_FALSE(Server(id)->IsMoving()) << id;
    // The client world's arrivals are heard in id order.
    AgAdvanceTime(500);
    heard = Take();
    ASSERT_EQ(count, heard.size());
    for (u32 i = 0; i < count; i++) {
        EXPECT_EQ(AG_NOTIFY_MOVE_ARRIVED, heard[i].kind);
        EXPECT_EQ(i + 1, heard[i].agent);
    }
}

TEST_F(AgModel, QueriesAskAfterKnownAgentsAndRemovingEverythingTwiceIsHarmless) {
    // An empty model: only time advances by 0.
    AgRemoveAllAgents(true);
    AgRemoveAllAgents(true);
    EXPECT_EQ(0u, ClientTime());
    EXPECT_TRUE(Take().empty());

    Create a;
    a.team = 9;
    SendCreate(a);
    Take();
    EXPECT_EQ(9u, AgGetTeam(1));
    Vec2 xy;
    AgGetPositionXY(&xy, 1);
    EXPECT_EQ(1000.0f, xy.x);
    // Unknown ids are the caller's fault: beyond the array, or an empty entry.
    MapPoint p;
    EXPECT_ED_ASSERT_IN(AgGetPosition(&p, 5000), "Array");
    Create b;
    b.id = 3;
    b.x = 2000;
    SendCreate(b);
    Take();
    EXPECT_ED_ASSERT_IN(AgGetTeam(2), "AgApi");
    EXPECT_ED_ASSERT_IN(AgStopMove(2, 0), "AgApi");

    AgRemoveAllAgents(true);
    std::vector<Heard> heard = Take();
    ASSERT_EQ(2u, heard.size());
    EXPECT_EQ(3u, heard[0].agent);
    EXPECT_EQ(1u, heard[1].agent);
    EXPECT_EQ(nullptr, Server(1));
    AgRemoveAllAgents(true);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(0u, Ctx()->track.recordCount);
    EXPECT_FALSE(Ctx()->track.blocks.HasNodes()) << "the tracker empties itself with the last agent";
}

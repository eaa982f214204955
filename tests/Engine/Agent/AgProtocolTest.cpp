// The agent protocol: what each server message does to the two worlds, the clocks the ticks
// drive, the lag messages the client sends (by their bytes), and the messages that are dropped.
#include <math.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/Agent/AgTestUtil.h"
#include "Net/Msg/MsgChannel.h"
#include "Support/TestLog.h"

namespace {

using namespace agtest;

class AgProtocol : public Fixture {
protected:
    MsgConn* sender = nullptr;

    void TearDown() override {
        AgSetConnection(nullptr);
        if (sender) MsgConnDestroy(sender, 0, 0);
        Fixture::TearDown();
    }
    // A connection whose sent bytes stay in its send buffer.
    void Connect() {
        sender = MsgConnAlloc(nullptr, 0);
        ASSERT_NE(nullptr, sender);
        sender->state = MSG_STATE_ESTABLISHED;
        AgSetConnection(sender);
    }
    // The ids of the messages sent since the last call, decoded as the server reads them.
    std::vector<u32> Sent() {
        std::string bytes((const char*)sender->sendBuffer, sender->sendPos);
        sender->sendPos = 0;
        std::vector<u32> ids;
        while (!bytes.empty()) {
            gctest::Message m;
            long n = gctest::Decode(gctest::Table::GameClient, bytes, &m);
            if (n <= 0) {
                ADD_FAILURE() << "undecodable bytes";
                break;
            }
            ids.push_back(m.id);
            bytes.erase(0, (size_t)n);
        }
        return ids;
    }
};

u32 Bits(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}

// Everything a message could change about an agent, for "nothing changed" checks.
struct Snapshot {
    std::vector<std::string> rows;
    bool operator==(const Snapshot& o) const { return rows == o.rows; }
};
Snapshot State(std::initializer_list<u32> ids) {
    Snapshot s;
    for (u32 id : ids)
        for (u32 world : {AG_WORLD_SERVER, AG_WORLD_CLIENT}) {
            AgAgent* a = AgFind(world, id);
            char row[400];
            if (!a) {
                snprintf(row, sizeof row, "%u/%u none", id, world);
            } else {
                snprintf(row, sizeof row,
                         "%u/%u type %x flags %x pos %g,%g,%u vel %g,%g dir %g,%g move %u turn %u rate %g speed %g "
                         "factor %g team %u goal %g,%g",
                         id, world, a->type, a->flags, a->position.x, a->position.y, a->position.plane, a->velocity.x,
                         a->velocity.y, a->direction.x, a->direction.y, a->moveEnd, a->turnEnd, a->turnRate, a->speed,
                         a->speedFactor, a->team, a->finalGoal.x, a->finalGoal.y);
            }
            s.rows.push_back(row);
        }
    char times[64];
    snprintf(times, sizeof times, "server %u client %u", AgGetServerTime(),
             AgGetContext()->worlds[AG_WORLD_CLIENT].timer.time);
    s.rows.push_back(times);
    return s;
}

}  // namespace

TEST_F(AgProtocol, TheCreateMessageHasItsTwentyThreeFieldsInWireOrder) {
    MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
    ASSERT_NE(nullptr, channel);
    const MsgInFormat* f = MsgChannelGetInFormat(channel, 0x21);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(24u, f->count) << "the code and 23 fields";
    MsgChannelRelease(channel);
    EXPECT_EQ(0x12u, MsgFieldVec(2, 1));
    EXPECT_EQ(0x21u, MsgFieldVec(1, 2));

    // Every field lands where it belongs, on both worlds' clocks.
    Frame(300);
    AgAdvanceTime(100);  // the client world 100 ms ahead
    Create c;
    c.id = 9;
    c.type = 0x30000004;
    c.slot = 2;
    c.flags = 0x105;  // only the low byte travels
    c.x = 1200;
    c.y = 900;
    c.plane = 0;
    c.dx = 0;
    c.dy = -1;
    c.mode = 3;
    c.speed = 80;
    c.factor = 0.25f;
    c.radius = 12;
    c.team = 6;
    c.teamRadius = 7;
    c.moveEnd = 1300;
    c.turnEnd = 900;
    c.referenceTime = 250;
    c.detour = 2;
    c.vx = 20;
    c.vy = 0;
    c.gx = 1600;
    c.gy = 900;
    c.goalAgent = 44;
    c.lx = 1221;  // 1050 ms at 20 a second from the reference time
    c.ly = 900;
    SendCreate(c);
    for (u32 world : {AG_WORLD_SERVER, AG_WORLD_CLIENT}) {
        AgAgent* a = AgFind(world, 9);
        ASSERT_NE(nullptr, a);
        u32 shift = world == AG_WORLD_CLIENT ? 100 : 0;
        EXPECT_EQ(0x30000004u, a->type);
        EXPECT_EQ(2u, a->slot);
        EXPECT_EQ(AG_FLAG_PLACED | AG_FLAG_DETOUR | 0x05u, a->flags) << "leg end and final goal differ";
        EXPECT_FLOAT_EQ(0, a->direction.x);
        EXPECT_FLOAT_EQ(-1, a->direction.y);
        EXPECT_EQ(3u, a->facingMode);
        EXPECT_FLOAT_EQ(80, a->speed);
        EXPECT_FLOAT_EQ(0.25f, a->speedFactor);
        EXPECT_FLOAT_EQ(12, a->radius);
        EXPECT_EQ(6u, a->team);
        EXPECT_FLOAT_EQ(7, a->teamRadius);
        EXPECT_EQ(1300 + shift, a->moveEnd);
        EXPECT_EQ(900 + shift, a->turnEnd);
        EXPECT_EQ(2u, a->detourCount);
        EXPECT_FLOAT_EQ(20, a->velocity.x);
        EXPECT_EQ(44u, a->goalAgent);
        EXPECT_FLOAT_EQ(1600, a->finalGoal.x);
        EXPECT_FLOAT_EQ(1221, a->legEnd.x);
        EXPECT_FLOAT_EQ(900, a->legEnd.y);
    }
    // The position holds at the reference time, 250, unchanged in both worlds.
    MapPoint p = AgFind(AG_WORLD_SERVER, 9)->GetPositionAt(300);
    EXPECT_FLOAT_EQ(1201, p.x);
    EXPECT_FLOAT_EQ(1203, Position(9).x) << "the client world is at 400";

    // Without a move end the velocity is not taken.
    Create still;
    still.id = 10;
    still.vx = 500;
    SendCreate(still);
    EXPECT_FALSE(Client(10)->IsMoving());
    EXPECT_FLOAT_EQ(0, Client(10)->velocity.x);
}

TEST_F(AgProtocol, ServerMessagesReachTheClientWorldUnlessThePlayerSteersTheAgent) {
    SendCreate(Create{});
    Create other;
    other.id = 2;
    other.x = 3000;
    SendCreate(other);
    Take();

    // Not steered by the player: both worlds follow.
    Send(0x25, {1, 0x20000077});
    Send(0x26, {1, P(0, 1), 1});
    Send(0x28, {1, F(150)});
    Send(0x30, {1, 4});
    for (u32 world : {AG_WORLD_SERVER, AG_WORLD_CLIENT}) {
        AgAgent* a = AgFind(world, 1);
        EXPECT_EQ(0x20000077u, a->type);
        EXPECT_FLOAT_EQ(1, a->direction.y);
        EXPECT_FLOAT_EQ(150, a->speed);
        EXPECT_EQ(4u, a->team);
    }
    std::vector<Heard> heard = Take();
    ASSERT_EQ(1u, heard.size()) << "the client-world copy tells the team";
    EXPECT_EQ(AG_NOTIFY_TEAM, heard[0].kind);
    EXPECT_EQ(4u, heard[0].value);
    Send(0x2F, {1, F(3.0f), F(1.0f)});
    EXPECT_TRUE(Server(1)->IsTurning());
    EXPECT_TRUE(Client(1)->IsTurning());
    Send(0x2E, {1});
    EXPECT_FALSE(Client(1)->IsTurning());

    // Steered: direction and turns reach only the server's copy; the rest both.
    Vec2 east = {1, 0};
    AgSetDirection(1, &east, 1);
    Send(0x26, {1, P(0, -1), 1});
    EXPECT_FLOAT_EQ(-1, Server(1)->direction.y);
    EXPECT_FLOAT_EQ(1, Client(1)->direction.x);
    Send(0x2F, {1, F(2.0f), F(1.0f)});
    EXPECT_TRUE(Server(1)->IsTurning());
    EXPECT_FALSE(Client(1)->IsTurning());
    Send(0x2E, {1});
    EXPECT_FALSE(Server(1)->IsTurning());
    Send(0x27, {1, 0x5});
    Send(0x28, {1, F(120)});
    Send(0x30, {1, 5});
    for (u32 world : {AG_WORLD_SERVER, AG_WORLD_CLIENT}) {
        AgAgent* a = AgFind(world, 1);
        EXPECT_EQ(AG_FLAG_PLACED | 5u, a->flags);
        EXPECT_FLOAT_EQ(120, a->speed);
        EXPECT_EQ(5u, a->team);
    }
    Send(0x2A, {1, P(1500, 1000), 0, 0});
    EXPECT_TRUE(Server(1)->IsMoving());
    Send(0x29, {1});
    EXPECT_FALSE(Server(1)->IsMoving());
    EXPECT_FALSE(Client(1)->IsMoving());
    Send(0x2D, {1, P(2000, 2500), 0});
    EXPECT_FLOAT_EQ(2500, Server(1)->position.y);
    EXPECT_FLOAT_EQ(2500, Position(1).y);
    EXPECT_EQ(0u, Ctx()->track.tracks.data[1].local) << "a placement ends local control";
}

TEST_F(AgProtocol, EventsAndTheRemovalOfEveryAgent) {
    for (u32 id : {1u, 2u, 3u}) {
        Create c;
        c.id = id;
        c.x = 500.0f * id;
        SendCreate(c);
    }
    Take();
    TestLogCapture log;
    Send(0x23, {3, 77});
    std::vector<Heard> heard = Take();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(AG_NOTIFY_EVENT, heard[0].kind);
    EXPECT_EQ(3u, heard[0].agent);
    EXPECT_EQ(3u, heard[0].other);
    EXPECT_EQ(77u, heard[0].value);
    Send(0x23, {99, 1});
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(log.Lines().empty()) << "an event for an unknown agent is ignored";

    // Agent 0: every agent goes; the modules hear of it, and the records go, at the next flush.
    Send(0x23, {0, 0});
    EXPECT_TRUE(Take().empty());
    for (u32 id : {1u, 2u, 3u}) {
        EXPECT_EQ(0u, AgIsAgentValid(id));
        EXPECT_NE(nullptr, Server(id));
    }
    Tick(0);
    heard = Take();
    ASSERT_EQ(3u, heard.size());
    for (u32 i = 0; i < 3; i++) {
        EXPECT_EQ(AG_NOTIFY_REMOVED, heard[i].kind);
        EXPECT_EQ(3 - i, heard[i].agent) << "from the highest id down";
        EXPECT_EQ(nullptr, Server(3 - i));
    }
}

// After "remove every agent" the records wait for the next flush; an agent announced again
// meanwhile is a new agent of the same id, not one that exists already.
TEST_F(AgProtocol, AnAgentAnnouncedAgainAfterTheRemovalOfEveryAgentLives) {
    for (u32 id : {1u, 2u}) {
        Create c;
        c.id = id;
        c.x = 800.0f * id;
        SendCreate(c);
    }
    Send(0x23, {0, 0});
    Take();
    TestLogCapture log;
    Create again;
    again.id = 2;
    again.x = 3000;
    SendCreate(again);
    EXPECT_FALSE(log.Contains("dropped")) << log.Lines().size();
    std::vector<Heard> heard = Take();
    ASSERT_EQ(3u, heard.size());
    EXPECT_EQ((std::vector<u32>{AG_NOTIFY_REMOVED, AG_NOTIFY_REMOVED, AG_NOTIFY_CREATED}), Kinds(heard));
    EXPECT_EQ((std::vector<u32>{2, 1, 2}), (std::vector<u32>{heard[0].agent, heard[1].agent, heard[2].agent}));
    EXPECT_EQ(nullptr, Server(1));
    ASSERT_EQ(1u, AgIsAgentValid(2));
    EXPECT_EQ(3000.0f, Position(2).x);
    // Later messages reach it.
    Send(0x2A, {2, P(3100, 1000), 0, 0});
    Frame(2000);
    EXPECT_FALSE(log.Contains("dropped"));
    EXPECT_NEAR(3100.0f, Position(2).x, 0.01f);
}

// Agent messages while no map is loaded (before the first, after the world was left) are
// dropped with a log line: the agents' grid has no cells then.
TEST_F(AgProtocol, AgentMessagesWhileNoMapIsLoadedAreDropped) {
    SendCreate(Create{});
    Take();
    TestLogCapture log;
    AgClearMapBounds();  // the world is left with agent 1 still there
    EXPECT_TRUE(log.Has(2, "1 agents left from the last map are removed"));
    EXPECT_EQ((std::vector<u32>{AG_NOTIFY_REMOVED}), Kinds(Take()));
    EXPECT_EQ(nullptr, Server(1));
    Create inside, origin;
    inside.id = 5;
    origin.id = 6;
    origin.x = origin.y = 0;
    const std::string dropped = " dropped: no map is loaded";
    const struct {
        u32 id;
        Values fields;
        std::string line;
    } rows[] = {
        {0x21, inside.Fields(), "Agent message 0x21 for agent 5" + dropped},
        {0x21, origin.Fields(), "Agent message 0x21 for agent 6" + dropped},
        {0x22, {1}, "Agent message 0x22 for agent 1" + dropped},
        {0x23, {0, 0}, "Agent message 0x23 for agent 0" + dropped},
        {0x24, {1, 0}, "Agent message 0x24 for agent 1" + dropped},
        {0x25, {1, 7}, "Agent message 0x25 for agent 1" + dropped},
        {0x26, {1, P(0, 1), 1}, "Agent message 0x26 for agent 1" + dropped},
        {0x27, {1, 2}, "Agent message 0x27 for agent 1" + dropped},
        {0x28, {1, F(50)}, "Agent message 0x28 for agent 1" + dropped},
        {0x29, {1}, "Agent message 0x29 for agent 1" + dropped},
        {0x2A, {1, P(1200, 1000), 0, 0}, "Agent message 0x2A for agent 1" + dropped},
        {0x2B, {1, P(1200, 1000), 0, 0, 2}, "Agent message 0x2B for agent 1" + dropped},
        {0x2C, {1, F(0.5f), 1}, "Agent message 0x2C for agent 1" + dropped},
        {0x2D, {1, P(0, 0), 0}, "Agent message 0x2D for agent 1" + dropped},
        {0x2E, {1}, "Agent message 0x2E for agent 1" + dropped},
        {0x2F, {1, F(1), F(1)}, "Agent message 0x2F for agent 1" + dropped},
        {0x30, {1, 3}, "Agent message 0x30 for agent 1" + dropped},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        log.Clear();
        Send(row.id, row.fields);
        EXPECT_TRUE(log.Has(2, row.line));
        EXPECT_EQ(1u, log.Lines().size());
        EXPECT_TRUE(Take().empty());
        EXPECT_EQ(nullptr, Server(5));
        EXPECT_EQ(nullptr, Server(6));
    }
    // The clock still runs.
    u32 before = ServerTime();
    Tick(40);
    EXPECT_EQ(before + 40, ServerTime());
    // The next map's bounds take messages again.
    const float rect[4] = {0, 0, 4096, 4096};
    AgSetMapBounds(rect);
    SendCreate(origin);
    EXPECT_EQ(1u, AgIsAgentValid(6));

    // A context that never saw a map refuses an agent at exactly (0, 0) as well.
    PropContext* fresh = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropContext* mine = PropGetThreadContext();
    PropSetThreadContext(fresh);
    AgRegisterExtension(AG_SLOT_CHARACTER, Factory<AG_SLOT_CHARACTER>);
    log.Clear();
    SendCreate(origin);
    EXPECT_TRUE(log.Has(2, "Agent message 0x21 for agent 6" + dropped));
    EXPECT_EQ(nullptr, Server(6));
    PropSetThreadContext(mine);
    PropContextDestroy(fresh);
}

// A new map's bounds with agents the server left behind: they are removed first, whatever
// they were doing, and the grid is built for the new map.
TEST_F(AgProtocol, NewBoundsRemoveTheAgentsLeftBehind) {
    SendCreate(Create{});
    Create walker;
    walker.id = 2;
    walker.x = 3000;
    SendCreate(walker);
    Send(0x2A, {2, P(3900, 3900), 0, 0});
    Frame(300);
    Take();
    TestLogCapture log;
    const float smaller[4] = {-1000, -1000, 1000, 1000};
    AgSetMapBounds(smaller);
    EXPECT_TRUE(log.Has(2, "2 agents left from the last map are removed"));
    std::vector<Heard> heard = Take();
    EXPECT_EQ((std::vector<u32>{AG_NOTIFY_REMOVED, AG_NOTIFY_REMOVED}), Kinds(heard));
    EXPECT_EQ(nullptr, Server(1));
    EXPECT_EQ(nullptr, Client(2));
    Create back;
    back.x = back.y = 1500;
    SendCreate(back);
    EXPECT_EQ(1u, AgIsAgentValid(1)) << "inside the new bounds, widened by 1024";
    Frame(100);
    EXPECT_EQ(1500.0f, Position(1).x);
}

TEST_F(AgProtocol, PositionChecksLogAMismatchUnlessWarningsAreOff) {
    Create c;
    c.x = 1234.5f;
    c.y = 777.25f;
    c.plane = 3;
    SendCreate(c);
    u32 sum = Bits(1234.5f) ^ Bits(777.25f) ^ 3u ^ Bits(0.0f) ^ Bits(0.0f);
    TestLogCapture log;
    Send(0x24, {1, sum});
    EXPECT_TRUE(log.Lines().empty());
    Send(0x24, {1, sum ^ 1});
    EXPECT_TRUE(log.Has(2, "Agent 1 position out of sync with server"));
    // The stored position at the reference time counts, with the velocity, not where the
    // move has taken the agent since.
    Send(0x2A, {1, P(2000, 777.25f), 3, 3});
    Frame(400);
    log.Clear();
    Send(0x24, {1, Bits(1234.5f) ^ Bits(777.25f) ^ 3u ^ Bits(100.0f) ^ Bits(0.0f)});
    EXPECT_TRUE(log.Lines().empty());
    AgSuppressSyncWarnings();
    Send(0x24, {1, 0});
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(AgProtocol, TicksRunTheServerClockAndBringALaggingClientAlong) {
    // 1000 ms behind: an ordinary tick; 1001: the client world jumps by the whole lag.
    Tick(1000);
    EXPECT_EQ(1000u, ServerTime());
    EXPECT_EQ(0u, ClientTime());
    EXPECT_EQ(1000, Ctx()->lag);
    Tick(1);
    EXPECT_EQ(1001u, ClientTime());
    EXPECT_EQ(0, Ctx()->lag);

    // A client world more than 10 s ahead: every pending client timer fires at once, and the
    // next tick puts its clock back onto the server's.
    Create c;
    c.speed = 10;
    SendCreate(c);
    MapPoint target = {1400, 1000, 0, nullptr};
    AgMoveTo(1, &target, 1.0f, 1, 61);  // 40 s
    Take();
    while ((i32)(ServerTime() - ClientTime()) >= -10000) {
        Tick(0);
        AgAdvanceTime(1000);
    }
    Tick(0);
    EXPECT_EQ(0, Ctx()->lag);
    std::vector<Heard> heard = Take();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(AG_NOTIFY_MOVE_ARRIVED, heard[0].kind);
    EXPECT_EQ(61u, heard[0].value);
    EXPECT_FLOAT_EQ(1400, Position(1).x);
    Tick(7);
    EXPECT_EQ(ServerTime(), ClientTime());
    EXPECT_EQ(1008u, ServerTime());
}

TEST_F(AgProtocol, ATimeResetMovesBothClocksAndWhatIsDueKeepsItsDelay) {
    Create c;
    c.speed = 100;
    SendCreate(c);
    Send(0x2A, {1, P(1300, 1000), 0, 0});  // 3 s
    Frame(1000);
    EXPECT_FLOAT_EQ(1100, Position(1).x);
    Take();
    Send(0x20, {50000});
    EXPECT_EQ(50000u, ServerTime());
    EXPECT_EQ(50000u, ClientTime());
    EXPECT_FLOAT_EQ(1100, Position(1).x);
    EXPECT_FLOAT_EQ(1100, Server(1)->GetPositionAt(50000).x);
    Frame(1000);
    EXPECT_FLOAT_EQ(1200, Position(1).x);
    Frame(1000);
    EXPECT_FLOAT_EQ(1300, Position(1).x);
    EXPECT_EQ(std::vector<u32>{AG_NOTIFY_MOVE_ARRIVED}, Kinds(Take()));

    // Not while notifications wait.
    TestLogCapture log;
    Send(0x23, {0, 0});
    Send(0x20, {7});
    EXPECT_TRUE(log.Has(2, "Agent message 0x20 dropped: notifications are pending"));
    EXPECT_EQ(52000u, ServerTime());

    // A reset onto 0 while an agent's first checks are due now: they come a millisecond later,
    // as its own times do (0 is no time).
    Create fresh;
    fresh.id = 5;
    fresh.x = 3000;
    SendCreate(fresh);
    EXPECT_EQ(52000u, Server(5)->DueTime());
    Send(0x20, {0});
    EXPECT_EQ(1u, Server(5)->DueTime());
    EXPECT_EQ(1u, Server(5)->nextContactTime);
    Frame(1);
    Send(0x2A, {5, P(3100, 1000), 0, 0});
    Frame(1000);
    EXPECT_EQ(3100.0f, Position(5).x);
}

TEST_F(AgProtocol, TheClientClockSlowsWithoutTicksAndTheServerIsToldByteForByte) {
    Connect();
    // The pace by the lag of the last tick: 300 behind runs 33/32, 60 ahead 31/32.
    Tick(300);
    AgAdvanceTime(100);
    EXPECT_EQ(103u, ClientTime());
    EXPECT_EQ(4u, Ctx()->track.rateRemainder) << "3300 / 32";
    Tick(0);
    Ctx()->track.rateRemainder = 0;
    AgAdvanceTime(257);  // lag 197: the plain pace
    EXPECT_EQ(360u, ClientTime());
    Tick(0);
    EXPECT_EQ(-60, Ctx()->lag);
    AgAdvanceTime(100);
    EXPECT_EQ(456u, ClientTime());
    EXPECT_EQ(28u, Ctx()->track.rateRemainder) << "3100 / 32";
    Tick(156);
    EXPECT_EQ(0, Ctx()->lag);
    EXPECT_TRUE(Sent().empty());

    // 20 ms frames without a tick: the plain pace until 1250 ms, 0x0C once on crossing it, then
    // slower and slower, and standing still from 3250 ms.
    Ctx()->track.rateRemainder = 0;
    std::vector<u32> gains;
    u32 lagBegins = 0, crossedAt = 0;
    for (u32 since = 20; since <= 3400; since += 20) {
        u32 t = ClientTime();
        AgAdvanceTime(20);
        gains.push_back(ClientTime() - t);
        std::vector<u32> sent = Sent();
        for (u32 id : sent) {
            EXPECT_EQ(0x0Cu, id);
            lagBegins++;
            crossedAt = since;
        }
    }
    EXPECT_EQ(1u, lagBegins);
    EXPECT_EQ(1260u, crossedAt);
    for (u32 i = 0; i < 62; i++) EXPECT_EQ(20u, gains[i]) << "frame " << i;
    u32 slowed = 0;
    for (u32 i = 62; i < 162; i++) slowed += gains[i];
    EXPECT_LT(slowed, 100u * 20u);
    EXPECT_GT(slowed, 0u);
    for (u32 i = 162; i < gains.size(); i++) EXPECT_EQ(0u, gains[i]) << "frame " << i << " at or past 3250 ms";
    // The first frame after a tick says the lag ended; then the rate at single points: 31 at
    // 1313 ms, 1 at 3249 ms.
    Tick(0);
    AgAdvanceTime(0);
    EXPECT_EQ(std::vector<u32>{0x0D}, Sent());
    Ctx()->track.rateRemainder = 0;
    u32 t = ClientTime();
    AgAdvanceTime(1313);
    EXPECT_EQ(1313u * 31 / 32, ClientTime() - t);
    EXPECT_EQ(std::vector<u32>{0x0C}, Sent());
    Ctx()->track.rateRemainder = 0;
    t = ClientTime();
    AgAdvanceTime(3249 - 1313);
    EXPECT_EQ((3249u - 1313u) / 32, ClientTime() - t);

    // The encoded bytes: the id with the client's bit.
    Tick(0);
    EXPECT_TRUE(Sent().empty());
    AgAdvanceTime(20);
    EXPECT_EQ(std::string("\x0D\x80", 2), std::string((const char*)sender->sendBuffer, sender->sendPos));
    EXPECT_EQ(gctest::Encode(gctest::Table::GameClient, 0x0D, {}),
              std::string((const char*)sender->sendBuffer, sender->sendPos));
    sender->sendPos = 0;

    // Without a connection nothing is sent, and nothing fails.
    AgSetConnection(nullptr);
    AgAdvanceTime(2000);
    EXPECT_EQ(0u, sender->sendPos);
}

// The server's messages that break the protocol's rules, or carry values no agent can have:
// each is logged and dropped, the model is as it was, and the connection stays.
TEST_F(AgProtocol, MessagesThatBreakTheRulesAreLoggedAndDropped) {
    SendCreate(Create{});
    Create moving;
    moving.id = 2;
    moving.x = 3000;
    SendCreate(moving);
    Send(0x2A, {2, P(3500, 1000), 0, 0});
    Frame(100);
    Take();

    auto create = [](std::function<void(Create&)> change) {
        Create c;
        c.id = 3;
        c.x = 2000;
        change(c);
        return c.Fields();
    };
    struct Row {
        u32 id;
        Values fields;
        std::string line;
    };
    const std::string unknown = " for agent 42 dropped: unknown agent";
    std::vector<Row> rows = {
        {0x1F, {0x80000000u}, "Agent message 0x1F dropped: negative tick -2147483648"},
        {0x21, create([](Create& c) { c.id = 0; }), "Agent message 0x21 for agent 0 dropped: agent id out of range"},
        {0x21, create([](Create& c) { c.id = 0x40000; }),
         "Agent message 0x21 for agent 262144 dropped: agent id out of range"},
        {0x21, create([](Create& c) { c.id = 1; }), "Agent message 0x21 for agent 1 dropped: the agent exists already"},
        {0x21, create([](Create& c) { c.slot = 0; }),
         "Agent message 0x21 for agent 3 dropped: no module takes its extension slot"},
        {0x21, create([](Create& c) { c.slot = 4; }),
         "Agent message 0x21 for agent 3 dropped: no module takes its extension slot"},
        {0x21, create([](Create& c) { c.slot = 200; }),
         "Agent message 0x21 for agent 3 dropped: no module takes its extension slot"},
        {0x21, create([](Create& c) { c.x = 5200; }), "Agent message 0x21 for agent 3 dropped: position off the map"},
        {0x21, create([](Create& c) { c.y = NAN; }), "Agent message 0x21 for agent 3 dropped: position off the map"},
        {0x21, create([](Create& c) { c.x = INFINITY, c.y = INFINITY; }),
         "Agent message 0x21 for agent 3 dropped: position off the map"},
        {0x21, create([](Create& c) { c.dx = NAN; }), "Agent message 0x21 for agent 3 dropped: invalid direction"},
        {0x21, create([](Create& c) { c.mode = 16; }), "Agent message 0x21 for agent 3 dropped: invalid facing mode"},
        {0x21, create([](Create& c) { c.speed = -1; }), "Agent message 0x21 for agent 3 dropped: invalid speed"},
        {0x21, create([](Create& c) { c.speed = INFINITY; }), "Agent message 0x21 for agent 3 dropped: invalid speed"},
        {0x21, create([](Create& c) { c.factor = 0; }), "Agent message 0x21 for agent 3 dropped: invalid speed factor"},
        {0x21, create([](Create& c) { c.factor = NAN; }),
         "Agent message 0x21 for agent 3 dropped: invalid speed factor"},
        {0x21, create([](Create& c) { c.radius = -1; }), "Agent message 0x21 for agent 3 dropped: invalid radius"},
        {0x21, create([](Create& c) { c.radius = 1e9f; }), "Agent message 0x21 for agent 3 dropped: invalid radius"},
        {0x21, create([](Create& c) { c.teamRadius = 11; }), "Agent message 0x21 for agent 3 dropped: invalid radius"},
        {0x21, create([](Create& c) { c.moveEnd = 900, c.vx = NAN, c.gx = c.lx = 2100, c.gy = c.ly = 1000; }),
         "Agent message 0x21 for agent 3 dropped: invalid velocity"},
        {0x21, create([](Create& c) { c.moveEnd = 900, c.gx = c.lx = 9000, c.gy = c.ly = 1000; }),
         "Agent message 0x21 for agent 3 dropped: goal off the map"},
        {0x21, create([](Create& c) { c.moveEnd = 50, c.gx = c.lx = 2100, c.gy = c.ly = 1000; }),
         "Agent message 0x21 for agent 3 dropped: the move ended before now"},
        {0x21, create([](Create& c) { c.moveEnd = 900, c.vx = 100, c.gx = c.lx = 2100, c.gy = c.ly = 1000; }),
         "Agent message 0x21 for agent 3 dropped: the move does not lead to its leg end"},
        {0x21,
         create([](Create& c) { c.moveEnd = 5000000, c.vx = 0.0001f, c.gx = c.lx = 2000.5f, c.gy = c.ly = 1000; }),
         "Agent message 0x21 for agent 3 dropped: the move does not lead to its leg end"},
        {0x21, create([](Create& c) { c.moveEnd = 900, c.vx = 1e30f, c.gx = c.lx = 2000, c.gy = c.ly = 1000; }),
         "Agent message 0x21 for agent 3 dropped: the move does not lead to its leg end"},
        {0x21,
         create([](Create& c) { c.moveEnd = 900, c.referenceTime = 400, c.vx = 100, c.gx = c.lx = 2050, c.gy = 1000; }),
         "Agent message 0x21 for agent 3 dropped: the position holds after now"},
        {0x21, create([](Create& c) { c.turnEnd = 0x80000100u; }),
         "Agent message 0x21 for agent 3 dropped: the turn ended before now"},
        {0x22, {42}, "Agent message 0x22" + unknown},
        {0x24, {42, 0}, "Agent message 0x24" + unknown},
        {0x25, {42, 1}, "Agent message 0x25" + unknown},
        {0x26, {42, P(1, 0), 1}, "Agent message 0x26" + unknown},
        {0x26, {1, P(NAN, 0), 1}, "Agent message 0x26 for agent 1 dropped: invalid direction"},
        {0x27, {42, 1}, "Agent message 0x27" + unknown},
        {0x28, {42, F(1)}, "Agent message 0x28" + unknown},
        {0x28, {1, F(-5)}, "Agent message 0x28 for agent 1 dropped: invalid speed"},
        {0x28, {1, F(NAN)}, "Agent message 0x28 for agent 1 dropped: invalid speed"},
        {0x28, {2, F(0)}, "Agent message 0x28 for agent 2 dropped: the move cannot be timed at that speed"},
        {0x28, {2, F(0.05f)}, "Agent message 0x28 for agent 2 dropped: the move cannot be timed at that speed"},
        {0x29, {42}, "Agent message 0x29" + unknown},
        {0x2A, {42, P(10, 10), 0, 0}, "Agent message 0x2A" + unknown},
        {0x2A, {1, P(-2000, 10), 0, 0}, "Agent message 0x2A for agent 1 dropped: target off the map"},
        {0x2A, {1, P(10, INFINITY), 0, 0}, "Agent message 0x2A for agent 1 dropped: target off the map"},
        {0x2B, {42, P(10, 10), 0, 0, 1}, "Agent message 0x2B" + unknown},
        {0x2C, {42, F(0.5f), 1}, "Agent message 0x2C" + unknown},
        {0x2C, {1, F(0.001f), 1}, "Agent message 0x2C for agent 1 dropped: invalid speed factor"},
        {0x2C, {1, F(0.5f), 16}, "Agent message 0x2C for agent 1 dropped: invalid speed factor"},
        {0x2D, {42, P(10, 10), 0}, "Agent message 0x2D" + unknown},
        {0x2D, {1, P(10, 6000), 0}, "Agent message 0x2D for agent 1 dropped: position off the map"},
        {0x2E, {42}, "Agent message 0x2E" + unknown},
        {0x2F, {42, F(1), F(1)}, "Agent message 0x2F" + unknown},
        {0x2F, {1, F(NAN), F(1)}, "Agent message 0x2F for agent 1 dropped: invalid angle"},
        {0x2F, {1, F(4), F(1)}, "Agent message 0x2F for agent 1 dropped: invalid angle"},
        {0x2F, {1, F(1), F(0)}, "Agent message 0x2F for agent 1 dropped: invalid turn rate"},
        {0x2F, {1, F(1), F(INFINITY)}, "Agent message 0x2F for agent 1 dropped: invalid turn rate"},
        {0x30, {42, 1}, "Agent message 0x30" + unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        Snapshot before = State({1, 2, 3});
        TestLogCapture log;
        Send(row.id, row.fields);
        EXPECT_TRUE(log.Has(2, row.line));
        EXPECT_EQ(1u, log.Lines().size());
        EXPECT_TRUE(before == State({1, 2, 3}));
        EXPECT_TRUE(Take().empty());
    }

    // Speed 0, or a leg of 2^22 ms or more, cannot be timed: the move is dropped.
    Send(0x28, {1, F(0)});
    TestLogCapture log;
    Send(0x2A, {1, P(1500, 1000), 0, 0});
    EXPECT_TRUE(log.Has(2, "Agent message 0x2A for agent 1 dropped: the move cannot be timed"));
    Send(0x28, {1, F(0.001f)});
    Send(0x2A, {1, P(1000, 1004), 0, 0});
    EXPECT_TRUE(Server(1)->IsMoving()) << "4 units take 4000 s, below 2^22 ms: still timed";
    log.Clear();
    Send(0x2A, {1, P(1000, 1004.3f), 0, 0});
    EXPECT_EQ(1u, log.Count("the move cannot be timed"));

    // A speed factor the server never follows with a move: the agent's timer says so, and goes on.
    Send(0x28, {2, F(100)});
    log.Clear();
    Send(0x2C, {2, F(0.5f), 1});
    Frame(6000);
    EXPECT_EQ(1u, log.Count("Agent 2: speed factor without a move"));
    EXPECT_FLOAT_EQ(3500, Position(2).x);
}

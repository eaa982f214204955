// The agent model on a real game connection: the session's loopback game server announces an
// agent and moves it, its ticks drive the server world, the game thread advances the client
// world frame by frame, and the lag messages reach the server over the wire.
#include <string>
#include <vector>

#include "Engine/Agent/AgTestUtil.h"
#include "Net/Gc/GcTestHarness.h"

namespace {

using agtest::Create;
using agtest::F;
using agtest::P;
using namespace gctest;

class AgLoopback : public GcFixture {
protected:
    u32 ServerTime() {
        u32 t = 0;
        In([&] { t = AgGetServerTime(); });
        return t;
    }
    MapPoint Position(u32 id) {
        MapPoint p = {};
        In([&] { AgGetPosition(&p, id); });
        return p;
    }
    // One tick of the server's script, and the client's frame that follows it.
    void TickAndFrame(u32 ms) {
        u32 expected = ServerTime() + ms;
        GamePeer()->Send(0x1F, {ms});
        ASSERT_TRUE(PumpUntil([&] { return ServerTime() == expected; }));
        In([&] { AgAdvanceTime((i32)ms); });
    }
};

}  // namespace

TEST_F(AgLoopback, AgentsTheServerAnnouncesMoveOnTheClientAsItsScriptSays) {
    MapTest::SoundRecorder sound;
    agtest::g_heard.clear();
    StartConnected(AnswerHello);
    // The game thread's set-up when a map is loaded: the map, the agent bounds, the extension.
    MapFile::Riff r;
    const float rect[4] = {0, 0, 4096, 4096};
    const u32 guid[4] = {1, 2, 3, 4};
    r.Put(MapFile::ChunkId(MapFile::kHeader, 2), MapFile::Header());
    r.Put(MapFile::ChunkId(MapFile::kParams, 2), MapFile::Params(rect, 0x03000001, guid));
    r.Put(MapFile::ChunkId(MapFile::kPath, 2), MapFile::PathRoom(rect));
    MapFile::Bytes bytes = r.Write();
    std::string posix = std::string(TestDataRoot()) + "/loopback.map";
    TestWriteFile(posix, std::string(bytes.begin(), bytes.end()));
    In([&] {
        ASSERT_TRUE(MapLoad(TestClientPath(posix).c_str(), nullptr, nullptr));
        float bounds[4];
        AgSetMapBounds(MapGetRect(bounds));
        AgRegisterExtension(AG_SLOT_CHARACTER, agtest::Factory<AG_SLOT_CHARACTER>);
        AgMsgRegister();
    });
    ExeAddress address = {};
    address.family = EXE_ADDR_FAMILY_INET;
    address.ip = htonl(0x7F000002);
    In([&] { GcConnectGame(1, 2, &address, 3, 4, 5); });
    ASSERT_TRUE(PumpUntilNotice(30));
    ASSERT_EQ(0u, Find(30)->Word(0));

    // The script: an agent at (1000, 1000) walking 500 units east at 100 a second.
    Create c;
    c.id = 5;
    GamePeer()->Send(0x21, c.Fields());
    GamePeer()->Send(0x2A, {5, P(1500, 1000), 0, 0});
    ASSERT_TRUE(PumpUntil([&] {
        u32 valid = 0;
        In([&] { valid = AgIsAgentValid(5); });
        return valid != 0;
    }));
    ASSERT_EQ(1u, agtest::g_heard.size());
    EXPECT_EQ(AG_NOTIFY_CREATED, agtest::g_heard[0].kind);

    struct Check {
        u32 at;
        float x;
    };
    const Check checks[] = {{1000, 1100}, {2500, 1250}, {4900, 1490}, {5000, 1500}, {6000, 1500}};
    u32 clientTime = 0;
    for (const Check& check : checks) {
        while (clientTime < check.at) {
            TickAndFrame(100);
            clientTime += 100;
        }
        MapPoint p = Position(5);
        EXPECT_FLOAT_EQ(check.x, p.x) << "at " << check.at;
        EXPECT_FLOAT_EQ(1000, p.y) << "at " << check.at;
        if (check.at < 5000) {
            Vec2 v = {}, d = {};
            In([&] {
                AgGetVelocity(&v, 5);
                AgGetDirection(&d, 5);
            });
            EXPECT_FLOAT_EQ(100, v.x);
            EXPECT_FLOAT_EQ(1, d.x);
        }
    }
    ASSERT_EQ(2u, agtest::g_heard.size());
    EXPECT_EQ(AG_NOTIFY_MOVE_ARRIVED, agtest::g_heard[1].kind);

    // The ticks stop: the client says so once it has gone 1250 ms without one, and again when
    // the next one comes.
    for (int i = 0; i < 13; i++) In([] { AgAdvanceTime(100); });
    ASSERT_TRUE(PumpUntilGot(game_.get(), 0x0C));
    EXPECT_EQ(0u, Count(game_.get(), 0x0D));
    TickAndFrame(100);
    ASSERT_TRUE(PumpUntilGot(game_.get(), 0x0D));
    EXPECT_EQ(1u, Count(game_.get(), 0x0C));

    In([] {
        AgRemoveAllAgents(true);
        MapUnload();
    });
}

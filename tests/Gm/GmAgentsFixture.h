// The game view's agents for the tests: the session with its game connection to the loopback
// game server, the avatar layer on a flat map, the own character (player 5, agent 60) and the
// NPC record the other characters use, with allegiances and the instance type chosen by the
// test. What the server receives of the player's orders is read with Sent(). The fixture's
// code is in the game-window tests' support library (support/GmAgentsFixture.cpp).
#pragma once
#include <map>

#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/CpsPlayerWorld.h"
#include "ChCli/ChCliTestHarness.h"
#include "Fr/Fr.h"
#include "Gm/Gm.h"
#include "ItCli/ItCliInt.h"
#include "ItCli/ItCliServerTables.h"
#include "MsCli/MsCliInt.h"
#include "Ui/Controls/UiCtl.h"

namespace gmtest {

using namespace chtest;

// The characters' allegiances the avatar layer asks for (7 for a character not listed).
extern std::map<u32, u32> g_allegiance;
u32 AgentAllegiance(u32 agent);
u32 InstanceType();

const u32 kNpc = 0x2000000C;  // an NPC record whose type flags carry the dialogue flag
const u32 kOwn = 60, kOwnPlayer = 5;
const u32 kMap = 200;  // a map of type 2 without flags

class GmAgents : public CharFixture, public CpsPlayerWorld {
protected:
    void SetUp() override;
    void TearDown() override;
    // instance: 0 town or outpost, 1 explorable.
    void Start(u32 instance);
    // A character of the given allegiance standing at (x, y): the NPC record, or a player's.
    void Character(u32 agent, u32 type, u32 allegiance, float x = 1200, float y = 1000);
    void SetDead(u32 agent, u32 dead);
    // The own character's main hand holds item 20, a weapon ready to attack or not.
    void Weapon(u32 ready);
    // The server's character requests since the last call: code and field bytes.
    std::vector<std::pair<u32, std::string>> Orders();
    template <class F>
    auto OnGame(F f) {
        decltype(f()) r{};
        In([&] { r = f(); });
        return r;
    }
    bool started_ = false;
    size_t seen_ = 0;
};

}  // namespace gmtest

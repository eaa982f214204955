// The game view's agents for the tests: the session with its game connection to the loopback
// game server, the avatar layer on a flat map, the own character (player 5, agent 60) and the
// NPC record the other characters use, with allegiances and the instance type chosen by the
// test. What the server receives of the player's orders is read with Sent().
#pragma once
#include <map>

#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/CpsPlayerFixture.h"
#include "ChCli/ChCliTestHarness.h"
#include "Fr/Fr.h"
#include "Gm/Gm.h"
#include "ItCli/ItCliInt.h"
#include "ItCli/ItCliServerTables.h"
#include "MsCli/MsCliInt.h"
#include "Ui/Controls/UiCtl.h"

namespace gmtest {

using namespace chtest;

inline std::map<u32, u32> g_allegiance;
inline u32 AgentAllegiance(u32 agent) { return g_allegiance.count(agent) ? g_allegiance[agent] : 7; }
inline u32 InstanceType() { return MsCliGetInstanceType(); }

const u32 kNpc = 0x2000000C;  // an NPC record whose type flags carry the dialogue flag
const u32 kOwn = 60, kOwnPlayer = 5;
const u32 kMap = 200;  // a map of type 2 without flags

class GmAgents : public CharFixture, public CpsPlayerWorld {
protected:
    void SetUp() override {
        CharFixture::SetUp();
        // The interface registers its dialog look with the view at start.
        GmViewSetDialogProc(UiCtlDlgProc);
        AddItemFormats();
    }
    void TearDown() override {
        if (started_)
            In([] {
                GmContextDestroy();
                GmWalkShutdown();
                GmCamReset();
                AvApiShutdown();
                AvSetServices(nullptr);
            });
        if (started_) In([this] { TearDownWorld(); });
        CharFixture::TearDown();
    }
    // instance: 0 town or outpost, 1 explorable.
    void Start(u32 instance) {
        StartSession();
        started_ = true;
        StartAgents();
        ExeAddress to = GameAddress();
        In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
        ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
        ServerSend(0x56, {12, 501, 502, 0x00FF0000, 0, 0x10, 3, 14, u"\x0108\x0107Ward\x0001"});
        ServerSend(0x59, {kOwnPlayer, kOwn, Appearance(1, 0, 0, 0), 2, 0, 0, u"Own"});
        ServerSend(0x59, {7, 41, Appearance(1, 0, 0, 0), 2, 0, 0, u"Wren"});
        g_allegiance.clear();
        Map(kMap, 2);
        In([this, instance] {
            // The interface's context makes the game context before any game window.
            if (!GmContextExists()) GmContextCreate();
            MsCliGetCtx()->mapId = kMap;
            MsCliGetCtx()->instanceType = instance;
            AvServices s = {};
            s.agentGetAllegiance = AgentAllegiance;
            s.getInstanceType = InstanceType;
            AvSetServices(&s);
            SetUpWorld();
            AvApiInit();
        });
        CreateAgent(kOwn, 0x30000000 | kOwnPlayer, AG_SLOT_CHARACTER);
        AgentMessage(0x23, {kOwn, 1});
        Sync();
        In([] {
            ASSERT_NE(nullptr, ChCliGetOwnAgentObject());
            ASSERT_EQ(kOwn, ChCliGetPlayerAgentId());
            GmWalkSetPlayer(kOwnPlayer);
        });
    }
    // A character of the given allegiance standing at (x, y): the NPC record, or a player's.
    void Character(u32 agent, u32 type, u32 allegiance, float x = 1200, float y = 1000) {
        g_allegiance[agent] = allegiance;
        agtest::Create c;
        c.id = agent;
        c.type = type;
        c.slot = AG_SLOT_CHARACTER;
        c.flags = 0;
        c.x = x;
        c.y = y;
        AgentMessage(0x21, c.Fields());
        Sync();
    }
    void SetDead(u32 agent, u32 dead) {
        In([=] {
            AvSetCharStatus(agent, dead ? (u32)AV_CHAR_STATUS_DEAD : 0u);
            AvApiUpdate(0.001f);  // the avatar takes it with its queued actions
            ASSERT_EQ(dead ? (u32)AV_CHAR_STATUS_DEAD : 0u, AvGetStatusFlags(agent) & AV_CHAR_STATUS_DEAD);
        });
    }
    // The own character's main hand holds item 20, a weapon ready to attack or not.
    void Weapon(u32 ready) {
        ServerSend(0x147, {kOwn, 0});
        ServerSend(0x142, {kOwn, ITCLI_BAG_EQUIPMENT, 0, 100, 9, 0});
        ServerSend(0x162, {20, 0x1000, 2, 0, 0, 0, 0, ready ? 0x2000000u : 0u, 0});
        ServerSend(0x141, {kOwn, 20, 100, 0});
    }
    // The server's character requests since the last call: code and field bytes.
    std::vector<std::pair<u32, std::string>> Orders() {
        Sync();
        std::vector<std::pair<u32, std::string>> all = Sent(), out;
        for (size_t i = seen_; i < all.size(); i++) out.push_back(all[i]);
        seen_ = all.size();
        return out;
    }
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

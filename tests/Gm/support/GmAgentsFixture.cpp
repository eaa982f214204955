// The game view's agents for the tests: what GmAgentsFixture.h declares.
#include "Gm/GmAgentsFixture.h"

#include "Gm/GmTestShell.h"

namespace gmtest {

std::map<u32, u32> g_allegiance;
u32 AgentAllegiance(u32 agent) { return g_allegiance.count(agent) ? g_allegiance[agent] : 7; }
u32 InstanceType() { return MsCliGetInstanceType(); }

void GmAgents::SetUp() {
    CharFixture::SetUp();
    // The interface registers its dialog look with the view at start.
    GmViewSetDialogProc(UiCtlDlgProc);
    AddItemFormats();
}

void GmAgents::TearDown() {
    if (started_)
        In([] {
            GiveBackDisplayWindows();
            GmContextDestroy();
            GmWalkShutdown();
            GmCamReset();
            AvApiShutdown();
            AvSetServices(nullptr);
        });
    if (started_) In([this] { TearDownWorld(); });
    CharFixture::TearDown();
}

void GmAgents::Start(u32 instance) {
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

void GmAgents::Character(u32 agent, u32 type, u32 allegiance, float x, float y) {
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

void GmAgents::SetDead(u32 agent, u32 dead) {
    In([=] {
        AvSetCharStatus(agent, dead ? (u32)AV_CHAR_STATUS_DEAD : 0u);
        AvApiUpdate(0.001f);  // the avatar takes it with its queued actions
        ASSERT_EQ(dead ? (u32)AV_CHAR_STATUS_DEAD : 0u, AvGetStatusFlags(agent) & AV_CHAR_STATUS_DEAD);
    });
}

void GmAgents::Weapon(u32 ready) {
    ServerSend(0x147, {kOwn, 0});
    ServerSend(0x142, {kOwn, ITCLI_BAG_EQUIPMENT, 0, 100, 9, 0});
    ServerSend(0x162, {20, 0x1000, 2, 0, 0, 0, 0, ready ? 0x2000000u : 0u, 0});
    ServerSend(0x141, {kOwn, 20, 100, 0});
}

std::vector<std::pair<u32, std::string>> GmAgents::Orders() {
    Sync();
    std::vector<std::pair<u32, std::string>> all = Sent(), out;
    for (size_t i = seen_; i < all.size(); i++) out.push_back(all[i]);
    seen_ = all.size();
    return out;
}

}  // namespace gmtest

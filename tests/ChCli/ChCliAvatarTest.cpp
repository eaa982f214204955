// Character avatars over the game connection: agents the server announces get avatars of
// their kind with the server's type code, the character client's allegiance and their player
// number; removal, the own character's events, remembered agents and the agent and avatar
// messages that reach the avatars.
#include <map>

#include "Av/AvChar.h"
#include "Av/CpsPlayerFixture.h"
#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/ChCliTestHarness.h"
#include "Const/Const.h"
#include "Text/Text.h"
#include "ItCli/ItCliServerTables.h"
#include "Support/TestLog.h"

using namespace chtest;

namespace {

std::map<u32, u32> g_allegiance;
u32 g_instance;
u32 Allegiance(u32 agent) { return g_allegiance.count(agent) ? g_allegiance[agent] : 7; }
u32 Instance() { return g_instance; }

const u32 kGuard = 0x2000000C, kWren = 0x30000007;

class ChCliAvatars : public CharFixture, public CpsPlayerWorld {
protected:
    // The game connection, the NPC record of the guard (type 12, henchman flag 0x10, level
    // 14), the player record of Wren (player 7) and the avatar layer on a flat map.
    void Start(u32 instance = 0) {
        // The agent formats go on the game channel before the game connection holds it.
        StartSession();
        started_ = true;
        StartAgents();
        ExeAddress to = GameAddress();
        In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
        ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
        ServerSend(0x56, {12, 501, 502, 0x00FF0000, 0, 0x10, 3, 14, u"\x0108\x0107Ward\x0001"});
        ServerSend(0x59, {7, 41, Appearance(1, 0, 0, 0), 2, 0, 0, u"Wren"});
        g_allegiance.clear();
        g_instance = instance;
        In([] {
            AvServices s = {};
            s.agentGetAllegiance = Allegiance;
            s.getInstanceType = Instance;
            AvSetServices(&s);
        });
        In([this] {
            SetUpWorld();
            AvApiInit();
        });
        for (u32 code : {0x10000007u, 0x10000008u, 0x10000022u, 0x10000036u, 0x10000037u, 0x10000009u, 0x1000001Du})
            Watch(code, code == 0x10000009u ? 3 : code == 0x1000001Du ? 3 : 1);
    }
    void SetUp() override {
        CharFixture::SetUp();
        AddItemFormats();  // the server describes the items its characters wear
    }
    void TearDown() override {
        if (started_)
            In([this] {
                AvApiShutdown();
                TearDownWorld();
                AvSetServices(nullptr);
            });
        CharFixture::TearDown();
    }
    std::vector<std::vector<u32>> Words(u32 code) {
        std::vector<std::vector<u32>> out;
        for (const SeenNotice& n : Seen(code)) out.push_back(n.words);
        return out;
    }
    template <class F>
    auto OnGame(F f) {
        decltype(f()) r{};
        In([&] { r = f(); });
        return r;
    }
    bool started_ = false;
};

}  // namespace

TEST_F(ChCliAvatars, AnnouncedAgentsGetAvatarsAndLoseThemWhenRemoved) {
    Start();
    g_allegiance[40] = 3;
    g_allegiance[41] = 1;
    TestLogCapture log;
    CreateAgent(40, kGuard, AG_SLOT_CHARACTER);
    CreateAgent(41, kWren, AG_SLOT_CHARACTER);
    CreateAgent(42, 0x20000063, AG_SLOT_CHARACTER);  // no NPC record
    Sync();
    In([] {
        struct Want {
            u32 agent, kind, type, allegiance, player, level;
        };
        const Want wants[] = {
            {40, AV_KIND_CHARACTER, kGuard, 3, 0, 14},
            {41, AV_KIND_CHARACTER, kWren, 1, 7, 0xFFFF},
            {42, 0, 0, 7, 0, 255},
        };
        for (const Want& w : wants) {
            EXPECT_EQ(w.kind, AvGetKind(w.agent)) << w.agent;
            EXPECT_EQ(w.allegiance, AvGetAllegiance(w.agent)) << w.agent;
            EXPECT_EQ(w.player, AvGetPlayerNumber(w.agent)) << w.agent;
            if (w.level != 0xFFFF) { EXPECT_EQ(w.level, AvGetLevel(w.agent)) << w.agent; }
            AvChar* av = AvGetCharacter(w.agent);
            EXPECT_EQ(w.type, av ? av->typeCode : 0) << w.agent;
        }
        // The player's figure is the composite of its appearance word.
        CpsCompositeDesc desc;
        ASSERT_EQ(1u, CpsGetCompositeData(AvGetCharacter(41)->baseComposite, &desc));
        EXPECT_EQ(CpsPlayerWorld::Appearance(1, 0, 0, 0), desc.appearance);
    });
    EXPECT_TRUE(log.Contains("NPC type beyond the NPC records"));
    EXPECT_EQ((std::vector<std::vector<u32>>{{40}, {41}}), Words(0x10000007));

    AgentMessage(0x22, {40});
    AgentMessage(0x22, {42});
    Sync();
    In([] {
        EXPECT_EQ(0u, AvGetKind(40));
        EXPECT_EQ(nullptr, ChCliAgentFind(40));
    });
    // Every removal is told, with an avatar or without.
    EXPECT_EQ((std::vector<std::vector<u32>>{{40}, {42}}), Words(0x10000008));
}

TEST_F(ChCliAvatars, TheOwnCharacterFollowsItsEvents) {
    Start();
    u32 playerNumberIn = 0;
    u32 own = 0, changed = 0;
    g_noticeHook = [&](u32 code, void* in) {
        if (code == 0x10000021) {
            own++;
            playerNumberIn = (u32)(uintptr_t)in;
        }
        if (code == 0x10000013) changed++;
    };
    Watch(0x10000021);
    Watch(0x10000013);
    CreateAgent(41, kWren, AG_SLOT_CHARACTER);
    AgentMessage(0x23, {41, 3});
    Sync();
    EXPECT_EQ(1u, own);
    EXPECT_EQ(7u, playerNumberIn);
    EXPECT_EQ(1u, changed);
    EXPECT_EQ((std::vector<std::vector<u32>>{{41}}), Words(0x10000022));
    In([] {
        EXPECT_EQ(41u, AvGetPlayerAgent());
        EXPECT_EQ(7u, ChCliGetOwnPlayerNumber());
        ASSERT_NE(nullptr, ChCliGetOwnAgentObject());
        EXPECT_EQ(41u, ChCliGetOwnAgentObject()->agent);
        EXPECT_EQ((u32)AV_CHAR_PLAYER_AVATAR, AvGetCharacter(41)->charFlags & AV_CHAR_PLAYER_AVATAR);
    });
    // An event without its bits still makes the agent the one the avatars follow.
    CreateAgent(40, kGuard, AG_SLOT_CHARACTER);
    AgentMessage(0x23, {40, 0});
    Sync();
    EXPECT_EQ(1u, own);
    In([] {
        EXPECT_EQ(40u, AvGetPlayerAgent());
        EXPECT_EQ(0u, AvGetCharacter(41)->charFlags & AV_CHAR_PLAYER_AVATAR);
        EXPECT_EQ((u32)AV_CHAR_PLAYER_AVATAR, AvGetCharacter(40)->charFlags & AV_CHAR_PLAYER_AVATAR);
        // The avatar layer's focus follows the player's avatar.
        AvApiUpdate(0.01f);
        Vec3 focus;
        AvManagerGetFocus(&focus);
        EXPECT_EQ(AvGetCharacter(40)->position.x, focus.x);
        EXPECT_EQ(AvGetCharacter(40)->position.y, focus.y);
    });
}

TEST_F(ChCliAvatars, RememberedAgentsKeepTheirRecords) {
    Start(1);  // an explorable instance
    ServerSend(0xAB, {40, 0x7465616D, kGuard});
    ServerSend(0xAB, {40, 1, 2});  // already remembered: unchanged
    ServerSend(0x9C, {40, u"\x0108\x0107Pell\x0001"});
    ServerSend(0x9C, {43, u"\x0108\x0107Tess\x0001"});
    ServerSend(0x71, {43});
    ServerSend(0x71, {43});
    CreateAgent(40, kGuard, AG_SLOT_CHARACTER);
    CreateAgent(43, kGuard, AG_SLOT_CHARACTER);
    Sync();
    In([] {
        ASSERT_NE(nullptr, ChCliFindRemembered(40));
        EXPECT_EQ(0x7465616Du, ChCliFindRemembered(40)->teamKey);
        EXPECT_EQ(0x40u, ChCliAgentFind(40)->status & CHCLI_AGENT_REMEMBERED);
        EXPECT_EQ(0u, ChCliAgentFind(43)->status & CHCLI_AGENT_REMEMBERED);
        // Remembered characters count as the party's in an explorable instance.
        EXPECT_EQ((u32)AV_CHAR_PARTY, AvGetCharacter(40)->charFlags & AV_CHAR_PARTY);
        EXPECT_EQ(0u, AvGetCharacter(43)->charFlags & AV_CHAR_PARTY);
        AvSetCharLevel(40, 30);
        AvSetCharLevel(43, 30);
    });
    EXPECT_EQ((std::vector<std::vector<u32>>{{43}}), Words(0x10000036));
    AgentMessage(0x22, {40});
    AgentMessage(0x22, {43});
    Sync();
    In([] {
        EXPECT_EQ(std::u16string(u"\x0108\x0107Pell\x0001"), Str(ChCliAgentGetNameOverride(40)));
        EXPECT_EQ(nullptr, ChCliAgentGetNameOverride(43));
        EXPECT_EQ(30u, AvGetLevel(40));  // a party member's record survives its avatar
        EXPECT_EQ(255u, AvGetLevel(43));
    });
    // Forgetting drops the record, the character data and the listing.
    ServerSend(0x71, {40});
    ServerSend(0x3E, {40});
    ServerSend(0x3E, {44});
    In([] {
        EXPECT_EQ(nullptr, ChCliFindRemembered(40));
        EXPECT_EQ(nullptr, ChCliAgentGetNameOverride(40));
        EXPECT_EQ(255u, AvGetLevel(40));
        EXPECT_EQ(0u, ChCliIsAgentListed(40));
        EXPECT_EQ(1u, ChCliIsAgentListed(43));
    });
    EXPECT_EQ((std::vector<std::vector<u32>>{{40}}), Words(0x10000037));
}

TEST_F(ChCliAvatars, AgentUpdatesQueueActionsWithThePendingParameters) {
    Start();
    CreateAgent(40, kGuard, AG_SLOT_CHARACTER);
    CreateAgent(45, kGuard, AG_SLOT_CHARACTER);
    Sync();
    auto queued = [this] {
        return OnGame([] {
            std::vector<std::vector<u32>> out;
            for (auto* a : AvGetCharacter(40)->actions) out.push_back({a->type, a->a, a->b, a->c, a->d});
            return out;
        });
    };
    struct Case {
        const char* what;
        std::vector<std::pair<u32, u32>> params;  // update code, value before code 22
        u32 code;
        std::vector<u32> want;  // type, a, b, c, d
    };
    const Case cases[] = {
        {"no parameters: an emote of family 9", {}, 22, {5, 9, 0, 0, 0}},
        {"parameter 4 wins over 3", {{26, 4}, {25, 3}}, 22, {7, 9, 4, 0, 0}},
        {"parameter 5", {{27, 5}}, 22, {8, 9, 5, 0, 0}},
        {"parameter 3", {{25, 3}}, 22, {6, 9, 3, 0, 0}},
        {"parameters 1 and 2", {{23, 1}, {24, 2}}, 22, {5, 9, 2, 1, 0}},
        {"code 28 sets bit 4 of parameter 1", {}, 28, {5, 9, 0, 0x10, 0}},
    };
    for (const Case& c : cases) {
        for (auto& p : c.params) Char(0xA0, {p.first, 40, p.second});
        Char(0xA0, {c.code, 40, 9});
        EXPECT_EQ((std::vector<std::vector<u32>>{c.want}), queued()) << c.what;
        In([] { AvApiUpdate(0.01f); });
        // Every parameter was used up.
        Char(0xA0, {22, 40, 9});
        EXPECT_EQ((std::vector<std::vector<u32>>{{5, 9, 0, 0, 0}}), queued()) << c.what;
        In([] { AvApiUpdate(0.01f); });
    }
    // The next attack carries the pending hit flag once; an attack names its target.
    Char(0xA0, {19, 40, 0});
    Char(0xA1, {4, 40, 45, 0});
    Char(0xA1, {50, 40, 45, 77});
    EXPECT_EQ((std::vector<std::vector<u32>>{{3, 45, 0, 0, 1}, {21, 45, 0, 77, 0}}), queued());
    In([] { AvApiUpdate(0.01f); });

    // With client flag bit 1 set the status record still changes but no avatar hears of it.
    In([] {
        ChCliMsgOnClientFlags(2);
        ChCliMsgOnAgentUpdate(1, 40, 0, 0);
        EXPECT_TRUE(AvGetCharacter(40)->actions.empty());
        ChCliMsgOnClientFlags(0);
    });
}

TEST_F(ChCliAvatars, EffectsAndStatusReachTheRecordAndTheAvatar) {
    Start();
    CreateAgent(40, kGuard, AG_SLOT_CHARACTER);
    CreateAgent(45, kGuard, AG_SLOT_CHARACTER);
    Sync();
    // A maximum, then 20 % damage from agent 45 with the effect source of update 10.
    Char(0xA0, {42, 40, 500});
    Char(0xA0, {10, 40, 77});
    Char(0xA4, {16, 40, 45, Bits(-0.2f)});
    In([] {
        AvCharBarInfo bar;
        AvCharDataGetBar(40, 1, &bar);
        EXPECT_NEAR(0.8f, bar.fraction, 1e-6f);
        EXPECT_EQ(500u, bar.max);
        ASSERT_FALSE(AvGetCharacter(40)->effects.empty());
        auto* e = AvGetCharacter(40)->effects.back();
        EXPECT_EQ(2u, e->type);
        EXPECT_EQ(45u, e->a);
        EXPECT_EQ(77u, e->d);
        EXPECT_EQ(0u, ChCliGetEffectSource());
        AvApiUpdate(0.01f);
        AvGetCharBar(40, 1, &bar);
        EXPECT_NEAR(0.8f, bar.fraction, 1e-6f);
    });
    // Effect code 18 shows damage without changing the record.
    Char(0xA4, {18, 40, 45, Bits(-0.5f)});
    In([] {
        AvCharBarInfo bar;
        AvCharDataGetBar(40, 1, &bar);
        EXPECT_NEAR(0.8f, bar.fraction, 1e-6f);
    });
    // Professions go to the avatar or, without one, to the record; both are told.
    ServerSend(0xA7, {40, 3, 4});
    ServerSend(0xA7, {46, 5, 0});
    EXPECT_EQ((std::vector<std::vector<u32>>{{40, 3, 4}, {46, 5, 0}}), Words(0x1000001D));
    // A status word: the record and the agent object at once, the user interface when shown.
    ServerSend(0xF1, {40, 0x10});
    In([] {
        EXPECT_EQ(0x10u, AvCharDataGetStatus(40));
        EXPECT_EQ((u32)CHCLI_SERVER_DEAD, ChCliAgentFind(40)->serverFlags & CHCLI_SERVER_DEAD);
    });
    EXPECT_TRUE(Words(0x10000009).empty());
    In([] { AvApiUpdate(0.01f); });
    EXPECT_EQ((std::vector<std::vector<u32>>{{40, 0x10, 0x10}}), Words(0x10000009));
}

TEST_F(ChCliAvatars, DamageFromAnAttackIsShownAtTheBlow) {
    Start();
    CreateAgent(40, kGuard, AG_SLOT_CHARACTER);
    CreateAgent(45, kGuard, AG_SLOT_CHARACTER);
    Sync();
    // Agent 40 attacks 45 in a 1.2 s attack (its blow after 0.6 s); the follow-up carries the
    // damage, which the record takes at once and the victim's avatar shows at the blow.
    ServerSend(0x36, {40, Bits(1.2f), Bits(1.0f)});
    Char(0xA1, {4, 40, 45, 0});
    Char(0xA0, {1, 40, 0});
    Char(0xA4, {16, 45, 40, Bits(-0.4f)});
    In([] {
        AvCharBarInfo bar;
        AvCharDataGetBar(45, 1, &bar);
        EXPECT_NEAR(0.6f, bar.fraction, 1e-6f);
        for (int frame = 0; frame < 11; frame++) {
            AvApiUpdate(0.05f);
            AvGetCharBar(45, 1, &bar);
            ASSERT_NEAR(1.0f, bar.fraction, 1e-6f) << "frame " << frame;
        }
        for (int frame = 0; frame < 3; frame++) AvApiUpdate(0.05f);
        AvGetCharBar(45, 1, &bar);
        EXPECT_NEAR(0.6f, bar.fraction, 1e-6f);
    });
}

TEST_F(ChCliAvatars, BadAvatarMessagesAreDropped) {
    Start();
    CreateAgent(40, kGuard, AG_SLOT_CHARACTER);
    Sync();
    TestLogCapture log;
    Char(0xA1, {14, 40, 5, 1234});        // part index above 4
    Char(0x36, {40, Bits(0), Bits(1)});   // a factor of 0
    Char(0x36, {47, Bits(1), Bits(1)});   // no avatar
    Char(0x6F, {40, 9, 1});               // slot above 8
    Char(0xAF, {48, 3});                  // no agent
    Char(0xA0, {29, 40, 99});             // glow row out of range
    Char(0xA0, {11, 40, 8});              // bang row out of range
    In([] {
        EXPECT_EQ(0u, ChCliAgentGetModelOverride(40));
        EXPECT_EQ(1.0f, AvGetCharacter(40)->animFactors[0]);
        EXPECT_EQ(AV_KIND_CHARACTER, AvGetKind(40));
    });
    for (const char* line : {"part index above 4", "a factor of 0", "no character avatar", "slot above 8",
                             "no character agent", "glow 99 out of range", "marker 8 out of range"})
        EXPECT_TRUE(log.Contains(line)) << line;
    // A model override rebuilds the figure.
    Char(0xA0, {0, 40, 0});
    u32 builds = OnGame([] { return AvGetCharacter(40)->builds; });
    Char(0xA1, {14, 40, 2, 0});
    EXPECT_EQ(builds + 1, OnGame([] { return AvGetCharacter(40)->builds; }));
}

TEST_F(ChCliAvatars, ATeamChangeQueuesTheNewAllegiance) {
    Start();
    g_allegiance[40] = 3;
    CreateAgent(40, kGuard, AG_SLOT_CHARACTER);
    Sync();
    g_allegiance[40] = 2;
    AgentMessage(0x30, {40, 9});
    In([] {
        EXPECT_EQ(3u, AvGetAllegiance(40)) << "shown with the queued effects";
        AvApiUpdate(0.01f);
        EXPECT_EQ(2u, AvGetAllegiance(40));
    });
}

TEST_F(ChCliAvatars, EquipmentReachesTheAvatarAndStaffsAreTold) {
    Start();
    CreateAgent(40, kGuard, AG_SLOT_CHARACTER);
    auto name = [this](u32 id) {
        std::u16string s;
        In([&] { s = Str(TextFromId(id)); });
        return s;
    };
    // Two staffs (type 6) and a sword (type 2).
    for (auto [item, type] : {std::pair<u32, u32>{600, 6}, {601, 6}, {602, 2}})
        ServerSend(0x165, {item, 0x1000, type, 0, 0, 0, 0, 0, 0, 0, 1, name(40000 + item), 0});
    Watch(0x10000031, 2);
    Watch(0x10000032, 1);
    struct Step {
        u32 item;
        std::vector<std::vector<u32>> took, dropped;
        u32 stance;
    };
    const Step steps[] = {
        {600, {{40, 600}}, {}, 6},
        {601, {{40, 601}}, {}, 6},  // another staff is told again
        {601, {}, {}, 6},           // the same item tells nothing
        {602, {}, {{40}}, 2},
        {0, {}, {}, 0},
    };
    for (const Step& s : steps) {
        g_seen.clear();
        ServerSend(0x6F, {40, 0, s.item});
        In([] { AvApiUpdate(0.01f); });
        EXPECT_EQ(s.took, Words(0x10000031)) << s.item;
        EXPECT_EQ(s.dropped, Words(0x10000032)) << s.item;
        u32 stance = OnGame([] { return (u32)AvGetCharacter(40)->stance; });
        EXPECT_EQ(s.stance, stance) << s.item;
    }
    // A weapon whose item record has not come yet (the item service sends it apart): worn,
    // and held by no one until its record names it a staff.
    ServerSend(0x6F, {40, 0, 603});
    EXPECT_EQ(0u, OnGame([] { return ChCliAgentGetHeldItem(40); }));
    ServerSend(0x165, {603, 0x1000, 6, 0, 0, 0, 0, 0, 0, 0, 1, name(40603), 0});
    ServerSend(0x6F, {40, 0, 603});
    EXPECT_EQ(603u, OnGame([] { return ChCliAgentGetHeldItem(40); }));
}

// Still figures the server places: moved, dressed in their items (each with its two colour
// words) where they were placed, released; numbers and item counts beyond the figures' limits
// are dropped.
TEST_F(ChCliAvatars, ServerFiguresArePlacedDressedAndReleased) {
    Start();
    auto vec3 = [](float x, float y, float z) {
        std::string b;
        for (float f : {x, y, z}) b += Le32(Bits(f));
        return V::Bytes(b);
    };
    auto figure = [this](u32 n, HModel* model, Vec3* at) {
        return OnGame([&] { return AvMannequinTestGetModel(n, model, at); });
    };
    const u32 torso = kItemTorso;
    ServerSend(0x89, {3, vec3(100, 200, 5), agtest::P(0, 1)});
    ServerSend(0x87, {3, Appearance(1, 0, 0, 0), 1, torso, 0, 0, 0, 0, 7, 0, 0, 0, 0, 2, 0, 0, 0, 0});
    In([] { CpsUpdate(); });
    HModel model = 0;
    Vec3 at = {};
    ASSERT_EQ(1u, figure(3, &model, &at));
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(100.0f, at.x);
    EXPECT_EQ(200.0f, at.y);
    EXPECT_EQ(5.0f, at.z);
    In([&] { EXPECT_TRUE(HasPart(model, kGeomItem)) << "dressed in its item"; });
    ServerSend(0x88, {3});
    ASSERT_EQ(1u, figure(3, &model, &at));
    EXPECT_EQ(nullptr, model);

    TestLogCapture log;
    ServerSend(0x89, {64, vec3(1, 2, 3), agtest::P(1, 0)});
    ServerSend(0x87, {64, Appearance(1, 0, 0, 0), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ServerSend(0x88, {255});
    ServerSend(0x87, {4, Appearance(1, 0, 0, 0), 6, torso, torso, torso, torso, torso, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Sync();
    EXPECT_EQ(3u, log.Count("number above 63"));
    EXPECT_EQ(1u, log.Count("more than five items"));
    EXPECT_EQ(0u, figure(4, &model, &at)) << "no figure was made";
    In([] { AvMannequinShutdown(); });
}

// A character's spoken sound plays at its avatar; agents without one and file ids that name no
// file play nothing.
TEST_F(ChCliAvatars, AgentSoundsPlayAtTheCharacter) {
    Start();
    CreateAgent(40, kGuard, AG_SLOT_CHARACTER);
    Sync();
    TestLogCapture log;
    ServerSend(0xAA, {47, 5});  // no avatar
    ServerSend(0xAA, {40, 0});  // no file
    EXPECT_EQ(0u, OnGame([] { return (u32)(AvGetCharacter(40)->speechSound != 0); }));
    EXPECT_EQ(1u, log.Count("no such sound file id"));
    ServerSend(0xAA, {40, 5});
    EXPECT_EQ(1u, OnGame([] { return (u32)(AvGetCharacter(40)->speechSound != 0); }));
}

// An NPC's figure is built from the files its record (0x56) and its composite parts (0x57)
// name. A model id no file can have builds the placeholder, such a skin id leaves the model's
// own skin, and a part list naming no file is dropped: each NPC still stands as a character.
TEST_F(ChCliAvatars, NpcRecordsThatNameNoFilesStillGiveTheirAgentsFigures) {
    Start();
    // The figures ask the character client for the records and parts, as the program has them.
    In([] {
        CpsServices s = *CpsGetServices();
        s.getCharTypeRecord = ChCliGetCharTypeWords;
        s.agentGetCharFlags = ChCliAgentGetCharFlags;
        s.agentEnumCompositeIds = [](u32 agent, u32* ids, u32 max) {
            u32 cursor = 0, id = 0, n = 0;
            while (CharCliCharacterEnumCompositeData(agent, &cursor, &id))
                if (n < max) ids[n++] = id;
            return n;
        };
        CpsSetServices(&s);
    });
    struct Row {
        u32 npc, model, skin, flags;
        std::vector<u32> parts;
        const char* logged;
    };
    const Row rows[] = {
        {13, 0, 0, 0, {}, "names no model file"},
        {14, 0x90000000, 0, 0, {}, "names no model file"},
        {15, 0xFF000000, 0, 0, {}, "names no model file"},
        {16, kGeomSkeleton, 0xFF000000, 0, {}, "names no skin file"},
        {17, kGeomSkeleton, 0, 0x4, {kGeomFace, 0xFF000000}, "composite file id"},
        {18, kGeomSkeleton, 0, 0x4, {0}, "composite file id"},
    };
    u32 agent = 60;
    for (const Row& r : rows) {
        TestLogCapture log;
        ServerSend(0x56, {r.npc, r.model, r.skin, 0, 0, r.flags, 3, 14, u"\x0108\x0107Ward\x0001"});
        std::string parts;
        for (u32 w : r.parts) parts += Le32(w);
        if (!r.parts.empty()) ServerSend(0x57, {r.npc, V::Bytes(parts)});
        CreateAgent(++agent, 0x20000000 | r.npc, AG_SLOT_CHARACTER);
        Sync();
        EXPECT_EQ(AV_KIND_CHARACTER, OnGame([&] { return AvGetKind(agent); })) << r.npc;
        EXPECT_TRUE(log.Contains(r.logged)) << r.npc;
    }
}

// When the server changes an NPC's composite parts and then says so (agent update 13), the
// figure is built again from the new parts; before the update it keeps the old ones.
TEST_F(ChCliAvatars, AnNpcTakesOnItsNewCompositePartsWhenTheServerSaysSo) {
    Start();
    In([] {
        CpsServices s = *CpsGetServices();
        s.getCharTypeRecord = ChCliGetCharTypeWords;
        s.agentGetCharFlags = ChCliAgentGetCharFlags;
        s.agentEnumCompositeIds = [](u32 agent, u32* ids, u32 max) {
            u32 cursor = 0, id = 0, n = 0;
            while (CharCliCharacterEnumCompositeData(agent, &cursor, &id))
                if (n < max) ids[n++] = id;
            return n;
        };
        CpsSetServices(&s);
    });
    auto parts = [this](std::vector<u32> ids) {
        std::string bytes;
        for (u32 w : ids) bytes += Le32(w);
        ServerSend(0x57, {17, V::Bytes(bytes)});
    };
    // The figure's geometry: its vertices, summed over its geosets.
    auto vertices = [this] {
        return OnGame([] {
            ModelInstance* m = ModelFromHandle(AvGetCharacter(61)->model, "test", 0);
            u32 n = 0;
            for (const auto& g : m->geometry->geosets) n += g.vertexCount;
            return n;
        });
    };
    ServerSend(0x56, {17, kGeomSkeleton, 0, 0, 0, 0x4, 3, 14, u"\x0108\x0107Ward\x0001"});
    parts({kGeomFace});
    CreateAgent(61, 0x20000000 | 17, AG_SLOT_CHARACTER);
    Sync();
    const u32 before = vertices();
    ASSERT_NE(0u, before);
    parts({kGeomFace, kGeomHair});
    In([] { AvApiUpdate(0.01f); });
    EXPECT_EQ(before, vertices()) << "not told yet";
    Char(0xA0, {13, 61, 0});
    for (int frame = 0; frame < 5; frame++) In([] { AvApiUpdate(0.01f); });
    EXPECT_GT(vertices(), before);
}

// Charges collected while the avatars still show earlier actions reach the bar once those
// actions are done.
TEST_F(ChCliAvatars, CollectedChargesAreShownAfterTheActionsBeforeThem) {
    Start();
    ConstSkillRec skill = {};
    skill.id = 301;
    skill.chargeMax = 10;
    In([&] { ConstSkillTestSet(301, &skill); });
    CreateAgent(40, kGuard, AG_SLOT_CHARACTER);
    Sync();
    Watch(0x10000058, 1);
    Watch(0x10000059, 1);
    Char(0xDB, {40, V::Bytes(Le32(301)), V::Bytes(Le32(0)), 1});
    Char(0xA0, {1, 40, 0});  // an action the avatar has yet to show
    Char(0xD0, {40, 4});
    auto shown = [this] { return OnGame([] { return ChCliSkillGetShownCharge(40, 0); }); };
    EXPECT_EQ((std::vector<std::vector<u32>>{{40}}), Words(0x10000058));
    EXPECT_EQ(0u, shown());
    EXPECT_TRUE(Words(0x10000059).empty());
    for (int frame = 0; frame < 200 && !shown(); frame++) In([] { AvApiUpdate(0.05f); });
    EXPECT_EQ(4u, shown());
    EXPECT_EQ((std::vector<std::vector<u32>>{{40}}), Words(0x10000059));
    // With no action waiting the bar shows them at once.
    Char(0xD0, {40, 3});
    EXPECT_EQ(7u, shown());
    In([] { ConstSkillTestSet(301, nullptr); });
}

// In a battle instance a remembered agent joins every party of its team, and leaves them when
// it is forgotten.
TEST_F(ChCliAvatars, RememberedAgentsJoinTheirTeamsParties) {
    Start();
    Map(70, 5);
    Deliver(0x19B, Entry(1, 70, MSCLI_INSTANCE_BATTLE, 1, 0, 0));
    Deliver(0x1AF, {3, 9, 0, 1, 4, u"Third"});
    Deliver(0x1AF, {5, 9, 0, 2, 6, u"Fifth"});
    Deliver(0x1AF, {1, 12, 0, 0, 2, u"First"});
    auto minions = [this](u32 party) {
        return OnGame([party] {
            std::vector<u32> out;
            for (u32 i = 0; i < PyCliPartyGetMinionCount(party); i++) out.push_back(*PyCliPartyGetMinion(party, i));
            return out;
        });
    };
    ServerSend(0xAB, {40, 9, kGuard});
    ServerSend(0xAB, {40, 12, kGuard});  // already remembered: unchanged
    EXPECT_EQ((std::vector<u32>{40}), minions(3));
    EXPECT_EQ((std::vector<u32>{40}), minions(5));
    EXPECT_EQ((std::vector<u32>{}), minions(1));
    ServerSend(0x3E, {40});
    EXPECT_EQ((std::vector<u32>{}), minions(3));
    EXPECT_EQ((std::vector<u32>{}), minions(5));
}

// A costume worn in the head or body slot starts the aura its costume row names; taking it off
// stops it. Other slots and costumes without an aura start none.
TEST_F(ChCliAvatars, CostumesWearTheirAuras) {
    Start();
    CreateAgent(40, kGuard, AG_SLOT_CHARACTER);
    auto name = [this](u32 id) {
        std::u16string s;
        In([&] { s = Str(TextFromId(id)); });
        return s;
    };
    // Items 700-703 with model files 0x2001-0x2004: a hat, a robe, a plain hat and a sword.
    for (auto [item, model] : {std::pair<u32, u32>{700, 0x2001}, {701, 0x2002}, {702, 0x2003}, {703, 0x2004}})
        ServerSend(0x165, {item, model, 2, 0, 0, 0, 0, 0, 0, 0, 1, name(40000 + item), 0});
    In([] {
        ConstCostumeTestSet(1, 3, 0x2001, 12);  // head costume row 3: aura 12
        ConstCostumeTestSet(0, 2, 0x2002, 5);   // body costume row 2: aura 5
        ConstCostumeTestSet(1, 4, 0x2003, 44);  // no aura
        ConstCostumeTestSet(1, 5, 0x2004, 12);  // worn in the hands: not a costume
    });
    auto effects = [this] {
        return OnGame([] {
            std::vector<std::vector<u32>> out;
            for (auto* e : AvGetCharacter(40)->effects)
                if (e->type == 0) out.push_back({e->a, e->b});
            AvApiUpdate(0.01f);
            return out;
        });
    };
    struct Step {
        u32 slot, item;
        std::vector<std::vector<u32>> want;  // aura effects {aura, on}
    };
    const Step steps[] = {
        {8, 700, {{12, 1}}},
        {7, 701, {{5, 1}}},
        {8, 702, {{12, 0}}},  // the hat's aura stops, the plain hat has none
        {0, 703, {}},
        {7, 0, {{5, 0}}},
        {8, 0, {}},
    };
    for (const Step& s : steps) {
        ServerSend(0x6F, {40, s.slot, s.item});
        EXPECT_EQ(s.want, effects()) << s.slot << " " << s.item;
    }
    In([] {
        for (u32 row : {3u, 4u, 5u}) ConstCostumeTestSet(1, row, 0, 0);
        ConstCostumeTestSet(0, 2, 0, 0);
    });
}

// The texts take the grammar of the character played, by its packed word's sex field.
TEST_F(ChCliAvatars, TheCharacterPlayedSetsTheTextsGrammar) {
    Start();
    ServerSend(0x59, {8, 42, Appearance(1, 0, 1, 0), 2, 0, 0, u"Ada"});
    CreateAgent(41, kWren, AG_SLOT_CHARACTER);
    CreateAgent(42, 0x30000008, AG_SLOT_CHARACTER);
    for (auto [agent, female] : {std::pair<u32, u32>{42, 1}, {41, 0}, {42, 1}}) {
        AgentMessage(0x23, {agent, 2});
        EXPECT_EQ(female, OnGame([] { return TextGetPlayerFemale(); })) << agent;
    }
    In([] { TextSetPlayerFemale(0); });
}

// In a town a player's name plate takes the colour of its group (the group value of the
// player its group link names: below 2 light, else deeper blue) and, with a player value, the
// name of that named entry under it, darker; outside towns neither applies.
// The named entry's name, a coded string (a literal) as the server sends it.
const char16_t kEntryName[] = u"\x0108\x0107Hero\x0001";

TEST_F(ChCliAvatars, PlayersInTownsShowTheirGroupAndTheirEntry) {
    Start(0);
    ServerSend(0xF4, {5, 0, 0, kEntryName});
    CreateAgent(41, kWren, AG_SLOT_CHARACTER);
    Sync();
    struct Step {
        const char* what;
        u32 groupValue, link, playerValue, instance;
        u32 colour;
        const char16_t* subtitle;
    } steps[] = {
        {"no group, no value", 0, 0, 0, 0, 0xFF9BBEFF, nullptr},
        {"a group of value 1", 1, 9, 0, 0, 0xFF9BBEFF, nullptr},
        {"a group of value 2", 2, 9, 0, 0, 0xFF6060FF, nullptr},
        {"with the entry's value", 2, 9, 5, 0, 0xFF6060FF, kEntryName},
        {"in an explorable", 2, 9, 5, 1, 0xFF00FF00, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ServerSend(0xB1, {9, s.groupValue});
        if (s.link) ServerSend(0xB2, {7, s.link});
        ServerSend(0xF5, {7, s.playerValue});
        Sync();
        g_instance = s.instance;
        In([&] {
            AvMapInit();
            AvChar* av = AvGetCharacter(41);
            ASSERT_NE(nullptr, av);
            AvTagInfo title, sub;
            av->GetTagInfo(&title, &sub);
            EXPECT_EQ(s.colour, title.colour);
            if (!s.subtitle) {
                EXPECT_EQ(0u, sub.text);
                return;
            }
            ASSERT_NE(0u, sub.text);
            EXPECT_EQ(std::u16string(s.subtitle), std::u16string((const char16_t*)sub.text));
            EXPECT_EQ(0xFF4848BFu, sub.colour) << "the colour darkened to 3/4";
        });
    }
}

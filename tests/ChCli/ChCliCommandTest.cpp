// The player's requests by the bytes the loopback game server receives and by the results the
// callers read, and the agent queries the avatar layer and the windows ask.
#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/ChCliTestHarness.h"
#include "Const/Const.h"
#include "ItCli/ItCli.h"
#include "ItCli/ItCliServerTables.h"
#include "Support/TestLog.h"
#include "Text/Text.h"

using namespace chtest;

namespace {

// An NPC's name as the servers send it: a literal coded string.
const char16_t kGuardName[] = u"\x0108\x0107Ward\x0001";

class ChCliCommands : public CharFixture {
protected:
    void TearDown() override {
        for (u32 s : skills_) ConstSkillTestSet(s, nullptr);
        CharFixture::TearDown();
    }
    void StartOwn() { StartOwnCharacter(); }
    void Skill(u32 id, u8 type, u32 campaign, u32 flags = 0) {
        ConstSkillRec r = {};
        r.id = id;
        r.type = type;
        r.campaign = campaign;
        r.flags = flags;
        ConstSkillTestSet(id, &r);
        skills_.push_back(id);
    }
    // The requests the server received, without the facing updates a stop may send.
    std::vector<std::pair<u32, std::string>> Requests() {
        Sync();
        std::vector<std::pair<u32, std::string>> out;
        for (auto& m : Sent())
            if (m.first != 0x46) out.push_back(m);
        return out;
    }
    std::vector<u32> skills_;
};

}  // namespace

// Each request's result says whether it was queued; a guard that fails sends nothing and
// answers the instance type, 0 without an own character, or a dead character's flag
// complement that never reads as 0 or 1.
TEST_F(ChCliCommands, GuardsDecideWhatIsSentAndWhatTheCallerReads) {
    StartOwn();
    std::vector<u32> results;
    In([&] {
        MsCliCtx* m = MsCliGetCtx();
        ChCliAgentObject* own = ChCliGetOwnAgentObject();
        MapPoint p{10, 20, 1, nullptr};
        m->instanceType = 1;
        results.push_back(ChCliHeroSend23(5));  // outposts only: the instance type, nothing sent
        results.push_back(ChCliHeroCommandMoveAll(&p));
        results.push_back(ChCliSend32(9));
        m->instanceType = 0;
        results.push_back(ChCliHeroSend24(38));
        results.push_back(ChCliHeroCommandMove(77, &p));  // explorable only: 0, nothing sent
        results.push_back(ChCliSend3B(1, 2, 3));
        results.push_back(ChCliSendC7(u"ab", 5));
        own->SetServerFlags(CHCLI_SERVER_DEAD);
        results.push_back(ChCliSend3B(1, 2, 3));
        ChCliSend39(77);
        ChCliSend2E();
        results.push_back(ChCliSend4F(77));
        own->SetServerFlags(0xFFFFFFFF);
        results.push_back(ChCliSend54(1, u"x"));
        own->SetServerFlags(0xFFFFFFFE);
        results.push_back(ChCliSend42(1));
        own->SetServerFlags(0);
        results.push_back(ChCliSend18(77, 78));  // needs no own character
        ChCliSend3F(77, 2);
        ChCliSend2E();
    });
    EXPECT_EQ((std::vector<u32>{1, 1, 1, 1, 0, 1, 1, ~0x10u, ~0x10u, 0xFFFFFFEF, 0xFFFFFFEF, 1}), results);
    std::vector<std::pair<u32, std::string>> want = {
        {0x1F, Le32(Bits(10.0f)) + Le32(Bits(20.0f)) + Le32(1)},
        {0x32, Le32(9) + "\x01"},
        {0x24, Le16(38)},
        {0x3B, Le32(1) + "\x02" + Le32(3)},
        {0xC7, Le16(2) + Utf16(u"ab") + "\x05"},
        {0x18, Le32(77) + Le32(78)},
        {0x3F, Le32(77) + "\x02"},
        {0x2E, ""},
    };
    EXPECT_EQ(want, Requests());
}

TEST_F(ChCliCommands, WithoutAnOwnCharacterOrAConnectionNothingIsQueued) {
    StartLocal();
    In([] {
        MsCliGetCtx()->instanceType = 1;
        EXPECT_EQ(nullptr, ChCliGetOwnAgentObject());
        EXPECT_EQ(0u, ChCliSend3B(1, 2, 3));
        EXPECT_EQ(0u, ChCliSend58(7, 1));
        EXPECT_EQ(0u, ChCliDropHeldItem());
        EXPECT_EQ(0u, ChCliSend18(77, 78));  // no game connection
        EXPECT_EQ(0u, ChCliUseSkill(60, 0, 0, 0));
    });
}

TEST_F(ChCliCommands, UsingASkillChecksTheBarTheRechargeAndTheCampaign) {
    StartOwn();
    Skill(301, 14, 3);
    Skill(302, 5, 3);
    Skill(303, 17, 3);
    Skill(304, 5, 2);
    Char(0xDB, {60, V::Bytes(Words({301, 302, 303, 304, 4000})), V::Bytes(Words({0, 0, 0, 0, 0})), 1});
    std::vector<u32> results;
    u32 pending = 0;
    In([&] {
        MsCliCtx* m = MsCliGetCtx();
        m->instanceType = 1;
        m->mapId = 722;  // no campaign test here
        results.push_back(ChCliUseSkill(60, 0, 77, 9));
        pending = ChCliSkillIsSlotPending(60, 0);
        results.push_back(ChCliUseSkill(60, 1, 78, 1));
        results.push_back(ChCliUseSkill(60, 2, 78, 1));  // a kind not used from the bar
        results.push_back(ChCliUseSkill(60, 5, 78, 1));  // an empty slot
        results.push_back(ChCliUseSkill(60, 4, 78, 1));  // a skill the game does not have
        m->mapId = 100;
        m->masks[MSCLI_MASK_ACCOUNT] = 0x9;  // campaign 3 open, campaign 2 not
        m->masks[MSCLI_MASK_EXTRA] = 0;
        results.push_back(ChCliUseSkill(60, 3, 78, 1));
        results.push_back(ChCliUseSkill(60, 1, 79, 1));
        m->instanceType = 0;
        results.push_back(ChCliUseSkill(60, 1, 79, 1));  // an outpost: the instance type
    });
    Char(0xE6, {60, 302, 0, 20});
    In([&] { MsCliGetCtx()->instanceType = 1; });
    u32 left = 0;
    In([&] { left = ChCliUseSkill(60, 1, 79, 1); });
    EXPECT_EQ((std::vector<u32>{1, 1, 0, 0, 0, 0x9, 1, 0}), results);
    EXPECT_EQ(1u, pending);
    EXPECT_GT(left, 19000u);
    EXPECT_LE(left, 20000u);
    std::vector<std::pair<u32, std::string>> want = {
        {0x2D, Le32(301) + Le32(0) + Le32(77) + "\x09"},
        {0x4C, Le32(302) + Le32(0) + Le32(78) + "\x01"},
        {0x4C, Le32(302) + Le32(0) + Le32(79) + "\x01"},
    };
    EXPECT_EQ(want, Requests());
}

TEST_F(ChCliCommands, SkillBarRequestsSendAndChangeTheBarAtOnce) {
    StartOwn();
    Char(0xDB, {60, V::Bytes(Words({301, 302})), V::Bytes(Words({0, 0})), 1});
    std::vector<u32> results;
    std::vector<u32> bar;
    In([&] {
        MsCliCtx* m = MsCliGetCtx();
        m->instanceType = 1;
        results.push_back(ChCliSkillPlaceSlot(60, 4, 305, 0));  // not in an explorable area
        results.push_back(ChCliSkillUseSlot(60, 1, 77));
        results.push_back(ChCliSkillCancelSlot(60, 1));
        results.push_back(ChCliSkillSwapSlots(60, 0, 1));
        results.push_back(ChCliSkillSwapSlots(60, 1, 6));  // only slot 1 holds a skill
        results.push_back(ChCliSkillSwapSlots(60, 2, 3));  // neither does: nothing sent
        m->instanceType = 0;
        results.push_back(ChCliSkillUseSlot(60, 0, 77));
        const u32 skills[3] = {310, 311, 310};
        results.push_back(ChCliSkillPlaceBar(60, 3, skills));
        for (u32 s = 0; s < 8; s++) {
            u32 skill, copy;
            ChCliSkillGetSlot(60, s, &skill, &copy);
            bar.push_back(skill);
            bar.push_back(copy);
        }
    });
    EXPECT_EQ((std::vector<u32>{0, 1, 1, 1, 1, 0, 0, 1}), results);
    EXPECT_EQ((std::vector<u32>{310, 0, 311, 0, 310, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), bar);
    std::vector<std::pair<u32, std::string>> want = {
        {0x20, Le32(60) + Le32(302) + Le32(0) + Le32(77)},
        {0x21, Le32(60) + Le32(302) + Le32(0)},
        {0x64, Le32(60) + Le32(301) + Le32(0) + Le32(302) + Le32(0)},
        {0x65, Le32(60) + Le32(301) + Le32(0) + Le32(6)},
        {0x63, Le32(60) + Le16(3) + Words({310, 311, 310})},
    };
    EXPECT_EQ(want, Requests());
}

TEST_F(ChCliCommands, AllegianceFollowsTeamAndNpcFlags) {
    StartOwn();
    In([] {
        ChCliMsgOnOwnTeamCode(0x7465616D);
        const u32 none[8] = {};
        for (u32 i = 1; i <= 4; i++) {
            static const u32 flags[] = {0, 0, 0x100, 0x300, 0x10};
            u32 block[8] = {1, 2, 3, 4, flags[i], 0, 0, 9};
            ChCliMsgOnNpcRecord(i, block, u"N");
        }
        ChCliMsgOnNpcRecord(5, none, nullptr);
    });
    struct Row {
        u32 agent, type, team, allegiance;
    };
    const Row rows[] = {
        {61, 0x20000001, 0x7465616D, 4},  // the player's side, no flags
        {62, 0x20000002, 0x7465616D, 5},  // flag bit 8
        {63, 0x20000003, 0x7465616D, 6},  // bit 9 before bit 8
        {64, 0x20000004, 0x7465616D, 1},  // bit 4: one of the player's own
        {65, 0x30000009, 0x7465616D, 1},  // a player of the own team
        {66, 0x20000005, 0x616E696D, 2},
        {67, 0x20000005, 0x6E6F6E63, 6},
        {68, 0x20000005, 0x6E6F6E6E, 6},
        {69, 0x30000009, 0x12345678, 3},
    };
    for (const Row& r : rows) {
        agtest::Create c;
        c.id = r.agent;
        c.type = r.type;
        c.team = r.team;
        c.flags = 0;
        AgentMessage(0x21, c.Fields());
    }
    In([&] {
        for (const Row& r : rows) EXPECT_EQ(r.allegiance, ChCliAgentGetAllegiance(r.agent)) << r.agent;
        EXPECT_EQ(7u, ChCliAgentGetAllegiance(99));  // no such agent
        for (u32 a = 0; a <= 7; a++)
            EXPECT_EQ(a == 1 || a == 2 || (a >= 4 && a <= 6) ? 1u : 0u, ChCliIsAllegianceFriendly(a));
        EXPECT_EQ(9u, ChCliAgentGetLevel(61));
        EXPECT_EQ(0u, ChCliAgentGetLevel(99));
    });
    // A level the server gives the agent wins over its type's, until it gives 0 again.
    for (u32 code : {36u, 37u}) {
        Char(0xA0, {code, 61, 15});
        In([] { EXPECT_EQ(15u, ChCliAgentGetLevel(61)); });
        Char(0xA0, {code, 61, 0});
        In([] { EXPECT_EQ(9u, ChCliAgentGetLevel(61)); });
    }
}

TEST_F(ChCliCommands, NamesComeFromTheOverrideTheHeroTheNpcOrThePlayer) {
    StartOwn();
    agtest::Create npc;
    npc.id = 61;
    npc.type = 0x20000001;
    npc.flags = 0;
    AgentMessage(0x21, npc.Fields());
    npc.id = 62;
    AgentMessage(0x21, npc.Fields());
    for (u32 id : {64u, 65u, 66u}) {
        npc.id = id;
        AgentMessage(0x21, npc.Fields());
    }
    npc.id = 63;
    npc.type = 0x30000007;
    AgentMessage(0x21, npc.Fields());
    In([] {
        u32 block[8] = {1, 2, 3, 4, 0, 0, 0, 9};
        ChCliMsgOnNpcRecord(1, block, kGuardName);
        ChCliMsgOnPlayerName(7, u"Tam");
        ChCliMsgOnPlayerName(0, u"Wren");
        const u32 none[5] = {};
        ChCliMsgOnHeroDataAdd(5, 1, 0, 0, 0, 0, 0, 0, 0, none, none, nullptr);
        ChCliMsgOnHeroActivate(5, 62, 0, 0);
        ChCliMsgOnHeroDataAdd(40, 1, 0, 0, 0, 0, 0, 0, 0, none, none, nullptr);  // a hero the table lacks
        ChCliMsgOnHeroActivate(40, 64, 0, 0);
        // Hero 5's row names its text; heroes 6 and 7 have rows that name none, hero 6 a name of
        // its own in the pool (a plain name, with its appearance).
        ConstHeroRec row{};
        row.nameId = 2729;
        ConstHeroTestSet(5, &row);
        ChCliMsgOnHeroDataAdd(6, 1, 0, 0, 0, 0, 0, 0, 1, none, none, u"Kell");
        ChCliMsgOnHeroActivate(6, 65, 0, 0);
        ChCliMsgOnHeroDataAdd(7, 1, 0, 0, 0, 0, 0, 0, 0, none, none, nullptr);
        ChCliMsgOnHeroActivate(7, 66, 0, 0);
        EXPECT_EQ(std::u16string(kGuardName), Str(ChCliAgentGetName(64)));
        EXPECT_EQ(std::u16string(kGuardName), Str(ChCliAgentGetName(61)));
        EXPECT_EQ(Str(TextFromId(2729)), Str(ChCliAgentGetName(62)));
        EXPECT_EQ(Str(TextFormat(8, (u32)TEXT_PARAM_STR1, u"Kell", 0u)), Str(ChCliAgentGetName(65)));
        EXPECT_EQ(std::u16string(kGuardName), Str(ChCliAgentGetName(66)));
        ConstHeroTestSet(5, nullptr);
        EXPECT_EQ(Str(ChCliPlayerGetName(7)), Str(ChCliAgentGetName(63)));
        EXPECT_EQ(Str(TextFromId(3)), Str(ChCliAgentGetName(99)));
    });
    // A name the server gives an agent wins over its hero's, NPC's or player's name.
    for (u32 agent : {61u, 62u, 63u}) Char(0x9C, {agent, u"\x0108\x0107Pell\x0001"});
    In([] {
        for (u32 agent : {61u, 62u, 63u})
            EXPECT_EQ(std::u16string(u"\x0108\x0107Pell\x0001"), Str(ChCliAgentGetName(agent))) << agent;
    });
    Char(0x9C, {61, u""});
    In([] { EXPECT_EQ(std::u16string(kGuardName), Str(ChCliAgentGetName(61))) << "an empty name is none"; });
    // Player 7 becomes the player's own: the override the server set names its agent.
    In([] {
        MsCliGetCtx()->playerAgent = 7;
        const u32 block[8] = {};
        ChCliMsgOnPlayerJoin(7, 63, block, u"Tam");
        EXPECT_EQ(63u, ChCliGetPlayerAgentId());
        EXPECT_EQ(nullptr, ChCliGetOwnNameOverride());
        ChCliMsgOnString32(u"\x0108\x0107Masked\x0001");
        EXPECT_EQ(std::u16string(u"\x0108\x0107Masked\x0001"), Str(ChCliAgentGetName(63)));
        EXPECT_EQ(std::u16string(kGuardName), Str(ChCliAgentGetName(61)));
    });
}

// An NPC's name is a coded string the windows show as it is: a name that is none is logged
// where it arrives and the NPC's agents are named by the blank text; the record itself stays.
TEST_F(ChCliCommands, AnNpcNameThatIsNoCodedStringIsLeftBlank) {
    StartOwn();
    CreateAgent(61, 0x20000001, AG_SLOT_CHARACTER);
    const struct {
        const char16_t* sent;
        const char16_t* shown;  // null: the blank text
        u32 logged;
    } cases[] = {
        {kGuardName, kGuardName, 0},
        {u"Guard", nullptr, 1},           // plain text
        {u"\x0108\x0107Gu", nullptr, 1},  // a literal that does not end
        {u"", nullptr, 0},
    };
    for (const auto& c : cases) {
        TestLogCapture log;
        Char(0x56, {1, 501, 502, 0x00FF0000, 0, 0x10, 3, 14, c.sent});
        In([&] {
            const wchar* name = ChCliAgentGetName(61);
            if (c.shown) EXPECT_EQ(std::u16string(c.shown), Str(name));
            else EXPECT_EQ(nullptr, name);
            EXPECT_EQ(0x00FF0000u, ChCliAgentGetTint(61)) << "the record is kept";
        });
        EXPECT_EQ(c.logged, log.Count("the name of NPC 1 is no coded string")) << std::string(c.sent, c.sent + 5);
    }
}

// The name the server gives an agent (0x9C) and the own display name override (0xB0) are the
// windows' coded names of the agent: a name that is no coded string is dropped with its log
// line, and the name given before stays.
TEST_F(ChCliCommands, AGivenNameThatIsNoCodedStringIsDropped) {
    StartOwn();
    CreateAgent(61, 0x20000001, AG_SLOT_CHARACTER);
    In([] {
        MsCliGetCtx()->playerAgent = 7;
        const u32 block[8] = {};
        ChCliMsgOnPlayerJoin(7, 63, block, u"Tam");
    });
    const char16_t kMask[] = u"\x0108\x0107Mask\x0001";
    Char(0x9C, {61, kGuardName});
    In([&] { ChCliMsgOnString32((const wchar*)kMask); });
    for (const char16_t* bad : {u"Brann", u"\x0108\x0107Gu"}) {  // plain; a literal that does not end
        TestLogCapture log;
        Char(0x9C, {61, bad});
        In([&] { ChCliMsgOnString32((const wchar*)bad); });
        In([&] {
            EXPECT_EQ(std::u16string(kGuardName), Str(ChCliAgentGetName(61)));
            EXPECT_EQ(std::u16string(kMask), Str(ChCliAgentGetName(63)));
            EXPECT_TRUE(TextIsValidCoded(ChCliAgentGetName(61)));
        });
        EXPECT_EQ(2u, log.Count("is no coded string")) << std::string(bad, bad + 1);
    }
}

TEST_F(ChCliCommands, TargetKindsByLifeSideOwnerAndTypeFlags) {
    StartOwnCharacter(7);
    In([] {
        const u32 flag9[8] = {0, 0, 0, 0, 0x200}, flags3814[8] = {0, 0, 0, 0, 0x4108}, none[8] = {};
        ChCliMsgOnNpcRecord(1, flag9, u"A");
        ChCliMsgOnNpcRecord(2, flags3814, u"B");
        ChCliMsgOnNpcRecord(3, none, u"C");
    });
    struct Agent {
        u32 id, type, team, serverFlags;
    };
    const Agent agents[] = {
        {61, 0x20000001, 0, 0},     // friendly (allegiance 6), type flag 9
        {62, 0x20000002, 0, 0x10},  // friendly (5), dead, type flags 3, 8 and 14
        {63, 0x20000003, 5, 0},     // another team
        {64, 0x30000009, 0, 0x10},  // a dead player of the own side
        {65, 0x20000003, 0, 0x10},  // the own character's dead pet
        {66, 0x20000002, 0, 0x14},  // dead, server flag 2
    };
    for (const Agent& a : agents) {
        agtest::Create c;
        c.id = a.id;
        c.type = a.type;
        c.team = a.team;
        c.flags = 0;
        AgentMessage(0x21, c.Fields());
    }
    In([&] {
        for (const Agent& a : agents) ChCliMsgOnAgentValueF1(a.id, a.serverFlags);
        ChCliMsgOnPetAdd(65, 60, u"Pup", 0, 0, 0);
        ChCliSetPartyMemberHook([](u32 agent, u32 player) -> u32 { return player == 9; });
    });
    struct Row {
        u32 kind, agent, valid;
    };
    const Row rows[] = {
        {0, 60, 1},  {1, 60, 1},  {2, 60, 0},  {3, 60, 1},  {4, 60, 0},  {5, 60, 0},  {12, 60, 1}, {13, 60, 0},
        {2, 61, 1},  {4, 61, 1},  {9, 61, 1},  {12, 61, 0}, {19, 61, 0}, {1, 62, 0},  {15, 62, 1}, {11, 62, 1},
        {11, 61, 0},  // a living agent is no target of kind 11
        {11, 66, 0}, {14, 62, 0}, {5, 63, 1},  {16, 63, 1}, {3, 63, 0},  {8, 63, 0},  {10, 61, 0}, {6, 64, 1},
        {6, 62, 0},  {7, 65, 1},  {7, 62, 0},  {15, 64, 1}, {13, 64, 0}, {1, 99, 0},
    };
    In([&] {
        for (const Row& r : rows)
            EXPECT_EQ(r.valid, ChCliIsValidTarget(r.kind, r.agent)) << "kind " << r.kind << " agent " << r.agent;
        ChCliSetPartyMemberHook(PyCliIsOwnPartyMember);
    });
    // Alive, the type flags decide kinds 14, 18 and 19.
    In([] { ChCliMsgOnAgentValueF1(62, 0); });
    In([] {
        EXPECT_EQ(1u, ChCliIsValidTarget(14, 62));
        EXPECT_EQ(1u, ChCliIsValidTarget(18, 62));
        EXPECT_EQ(1u, ChCliIsValidTarget(19, 62));
        EXPECT_EQ(0u, ChCliIsValidTarget(9, 62));
    });
}

TEST_F(ChCliCommands, CompositeIdsSkipThePartsTheAgentHides) {
    StartOwn();
    agtest::Create c;
    c.id = 61;
    c.type = 0x20000001;
    c.flags = 0;
    AgentMessage(0x21, c.Fields());
    In([] {
        const u32 block[8] = {1, 2, 3, 4, 0, 0, 0, 9};
        ChCliMsgOnNpcRecord(1, block, u"N");
        const u32 ids[3] = {9001, 9002, 9003};
        ChCliMsgOnNpcComposite(1, 3, ids);
    });
    auto ids = [](u32 agent) {
        std::vector<u32> out;
        u32 cursor = 0, id = 0;
        while (CharCliCharacterEnumCompositeData(agent, &cursor, &id)) out.push_back(id);
        return out;
    };
    In([&] {
        EXPECT_EQ((std::vector<u32>{9001, 9002, 9003}), ids(61));
        ChCliMsgOnAgentUpdate(13, 61, 0, 0x2);  // hides the second part
        EXPECT_EQ((std::vector<u32>{9001, 9003}), ids(61));
        EXPECT_TRUE(ids(60).empty());  // a player
        EXPECT_TRUE(ids(99).empty());
        EXPECT_EQ(ChCliGetCharTypeRecord(0x20000001), ChCliAgentGetBaseCharRecord(61));
        EXPECT_EQ(nullptr, ChCliAgentGetBaseCharRecord(99));
        EXPECT_NE(nullptr, ChCliPlayerGetInfo(40));
        EXPECT_EQ(nullptr, ChCliPlayerGetInfo(0x0FFFFFFF));  // beyond the table's limit: logged
    });
}

TEST_F(ChCliCommands, MovesAndPositionReportsTellTheServer) {
    StartOwn();
    In([] {
        const float east[2] = {1, 0};
        // Forward and side signs pick the mode; the trace is the direction times the distance.
        ChCliMoveDirection(east, 0, 100, 0, 1);
        ChCliMoveDirection(east, 1, 100, -1, 1);
        ChCliMoveDirection(east, -1, 100, 1, 1);
        ChCliMoveDirection(east, 0, 100, -1, 1);
        ChCliMoveDirection(east, 1, 100, 0, 0);  // moves without telling the server
        MapPoint edge{4096, 500, 0, nullptr}, inside{2000, 1000, 0, nullptr};
        ChCliMoveToPoint(&edge);  // the map's maximum x lies outside it
        ChCliMoveToPoint(&inside);
        ChCliSendPoint4E(&edge);
        ChCliSendPoint4E(&inside);
    });
    std::vector<u32> modes;
    std::vector<std::pair<u32, std::string>> points;
    for (auto& m : Requests()) {
        if (m.first == 0x43) {
            ASSERT_EQ(24u, m.second.size());
            EXPECT_EQ(Le32(Bits(1000.0f)) + Le32(Bits(1000.0f)) + Le32(0) + Le32(Bits(100.0f)) + Le32(0),
                      m.second.substr(0, 20));
            modes.push_back((u8)m.second[20]);
        } else {
            points.push_back(m);
        }
    }
    EXPECT_EQ((std::vector<u32>{1, 2, 6, 7}), modes);
    std::string inside = Le32(Bits(2000.0f)) + Le32(Bits(1000.0f)) + Le32(0);
    EXPECT_EQ((std::vector<std::pair<u32, std::string>>{{0x44, inside}, {0x4E, inside}}), points);

    // The position is reported once; again only after it changed, and never while dead.
    MapPoint at{};
    In([&] {
        ChCliReportPosition();
        ChCliReportPosition();
        AgGetPosition(&at, 60);
        EXPECT_EQ(at.x, ChCliGetLastReported().x);
        ChCliGetOwnAgentObject()->SetServerFlags(CHCLI_SERVER_DEAD);
        ChCliReportPosition();
    });
    std::vector<std::pair<u32, std::string>> reports;
    for (auto& m : Requests())
        if (m.first == 0x4D) reports.push_back(m);
    EXPECT_EQ((std::vector<std::pair<u32, std::string>>{{0x4D, Le32(Bits(at.x)) + Le32(Bits(at.y)) + Le32(0)}}),
              reports);
}

namespace {

// The item client holds the items the server described to it.
class ChCliMerchant : public ChCliCommands {
protected:
    void SetUp() override {
        ChCliCommands::SetUp();
        AddItemFormats();
    }
};

}  // namespace

// A merchant request names the quantities only when one differs from what the item client
// holds (then as message 0x53 with both quantity lists); a dead character sends nothing.
TEST_F(ChCliMerchant, QuantitiesGoOnlyWhenTheyDifferFromTheItemsHeld) {
    StartOwn();
    auto name = [this](u32 id) {
        std::u16string s;
        In([&] { s = Str(TextFromId(id)); });
        return s;
    };
    ServerSend(0x165, {500, 0x1000, 2, 0, 0, 0, 0, 0, 0, 0, 5, name(40500), 0});
    ServerSend(0x165, {501, 0x1001, 2, 0, 0, 0, 0, 0, 0, 0, 1, name(40501), 0});
    ServerSend(0x13C, {501, 3});
    In([] { ASSERT_EQ(3, (int)ItCliItemGetQuantity(501)); });
    const u32 items[2] = {500, 501}, held[2] = {5, 3}, fewer[2] = {4, 3}, values[1] = {77}, second[1] = {2};
    struct Case {
        const char* what;
        const u32* quantities;
        const u32* quantities2;
        u32 code;
        std::string fields;
    };
    const std::string head = std::string("\x01", 1) + Le32(9) + Le16(2) + Words({500, 501});
    const std::string tail = Le32(8) + Le16(1) + Words({77});
    const Case cases[] = {
        {"no quantities", nullptr, nullptr, 0x50, head + tail},
        {"the quantities held", held, nullptr, 0x50, head + tail},
        {"fewer of one", fewer, nullptr, 0x53, head + Le16(2) + "\x04\x03" + tail + Le16(1) + "\x01"},
        {"the second list's", held, second, 0x53, head + Le16(2) + "\x01\x01" + tail + Le16(1) + "\x02"},
    };
    for (const Case& c : cases) {
        size_t before = Requests().size();
        In([&] { ChCliMerchantRequest(1, 9, 2, items, c.quantities, 8, 1, values, c.quantities2); });
        auto got = Requests();
        ASSERT_EQ(before + 1, got.size()) << c.what;
        EXPECT_EQ(c.code, got.back().first) << c.what;
        EXPECT_EQ(c.fields, got.back().second) << c.what;
    }
    ServerSend(0xF1, {60, 0x10});  // the own character died
    size_t before = Requests().size();
    In([&] { ChCliMerchantRequest(1, 9, 2, items, fewer, 8, 1, values, nullptr); });
    EXPECT_EQ(before, Requests().size());
}

// A request that stops the own character tells the windows so.
TEST_F(ChCliCommands, StoppingTheOwnCharacterIsTold) {
    StartOwn();
    Watch(0x1000004F);
    In([] { EXPECT_EQ(1u, ChCliSend4F(77)); });
    EXPECT_EQ(1u, Seen(0x1000004F).size());
    EXPECT_EQ((std::vector<std::pair<u32, std::string>>{{0x4F, Words({77})}}), Requests());
}

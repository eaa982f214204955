// The player's requests to the character service and the queries about agents and the own
// character that the windows and the avatar layer read. Requests for the own character act on
// the client world at once and then tell the server.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/CharMsg.h"
#include "ChCli/CharPool.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Const/ConstSealedDeck.h"
#include "Engine/Agent/Ag.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "ChCliCmd";

// Held by value and all null until set, so each accessor below tests its hook and falls back to a
// default.
ChCliMissionServices g_mission;
// While null, target kind 6 accepts nobody.
u32 (*g_partyMember)(u32 agent, u32 player);

// The equipment slot of each avatar slot, and back.
const u32 kAvatarOfEquip[9] = {0, 1, 2, 5, 3, 6, 4, 7, 8};
// The exact inverse of the table above: equip slot 3 maps to avatar slot 5, and entry 5 here is 3.
// A change to one table needs the matching change in the other.
const u32 kEquipOfAvatar[9] = {0, 1, 2, 4, 6, 3, 5, 7, 8};

// Teams that are neither the player's nor another player team.
const u32 kTeamMinions = 0x616E696D;

// The guard of the requests that need the own character alive: 0 when it may act, else the
// request's result (0 without an own character, the complement of the server flags while
// dead, kept away from 0 and 1 so that it never reads as "not sent" or "queued").
u32 AliveGuard(ChCliAgentObject** own) {
    *own = ChCliGetOwnAgentObject();
    // All ones marks the missing character. The dead result below cannot collide with it, because
    // the complement always has the dead bit clear.
    if (!*own) return 0xFFFFFFFF;
    u32 flags = (*own)->serverFlags;
    if (!(flags & CHCLI_SERVER_DEAD)) return 0;
    u32 r = ~flags;
    // The complement is 0 or 1 only when at least the upper 31 flags are all set; then the
    // complement of the dead bit alone is given.
    return r > 1 ? r : ~(u32)CHCLI_SERVER_DEAD;
}
// The result a failed alive guard gives.
u32 GuardResult(u32 guard) { return guard == 0xFFFFFFFF ? 0 : guard; }

// The pointer is filled in either case: null without a character, but set for a dead one, so only
// a true result allows acting on it.
bool Alive(ChCliAgentObject** own) { return AliveGuard(own) == 0; }

// The lower edges belong to the map and the upper ones do not: with x from 0 to 100, 0 is inside
// and 100 is outside. A NaN coordinate fails the comparisons and counts as outside.
bool InsideMap(const MapPoint* p) {
    float r[4];
    MapGetRect(r);
    return p->x >= r[0] && p->x < r[2] && p->y >= r[1] && p->y < r[3];
}

// The own character's move failed: stopped, and the client world put back on the server's
// track when the character stands off the path map.
void MoveFailed(ChCliAgentObject* own) {
    own->StopMove();
    MapPoint at;
    AgGetPosition(&at, own->agent);
    // On placeable ground stopping is enough, and no resync is made.
    if (!MapCanPlacePoint(&at)) AgResyncClientWorld();
}

}  // namespace

// ---- the mission client's answers ----

void ChCliSetMissionServices(const ChCliMissionServices* services) {
    // Null clears the whole table, which brings back the defaults of the accessors below.
    g_mission = services ? *services : ChCliMissionServices{};
}

// The default 2 is neither 0 nor 1, the types that the instance-bound requests ask for, so without
// a mission client those send nothing.
u32 ChCliInstanceType() { return g_mission.getInstanceType ? g_mission.getInstanceType() : 2; }
u32 ChCliMapId() { return g_mission.getMapId ? g_mission.getMapId() : 0; }
u32 ChCliCampaignMask() { return g_mission.getCampaignMask ? g_mission.getCampaignMask() : 0; }
u32 ChCliPvpCampaignMask() { return g_mission.getPvpCampaignMask ? g_mission.getPvpCampaignMask() : 0; }
const ChCliMissionServices* ChCliGetMissionServices() { return &g_mission; }

u32 ChCliOwnPlayerNumber() {
    const u32 mission = g_mission.getOwnPlayerNumber ? g_mission.getOwnPlayerNumber() : 0;
    // The mission client hands on the first word of the instance entry, which the servers fill
    // with the player's agent: a value that names no player with an agent gives way to the
    // number the own character's agent announced.
    ChCliContext* c = ChCliGetCtx();
    if (mission && mission < c->players.size() && c->players[mission].agent) return mission;
    // With no announced number either, the mission's value is returned even though it failed the
    // test above, so the result can lie outside the player table and must be range-checked before
    // indexing.
    return c->ownPlayerNumber ? c->ownPlayerNumber : mission;
}

u32 ChCliGetPlayerAgentId() {
    u32 player = ChCliOwnPlayerNumber();
    return player ? ChCliPlayerGetAgentId(player) : 0;
}

// Gives 0 or 1, and 0 while the player is unknown. ChCliUseSkill picks the campaign mask by it.
u32 ChCliGetPlayerFlagBit11() {
    ChCliContext* c = ChCliGetCtx();
    u32 player = ChCliOwnPlayerNumber();
    if (!player || player >= c->players.size()) return 0;
    return c->players[player].type.flags >> 11 & 1;
}

// ---- agents ----

namespace {
const wchar* AgentOwnName(u32 agent);
}  // namespace

// The sources are tried in a fixed order: the own display override, the agent's name override, the
// active hero, then the agent's own record. The own override is returned as a pointer into the
// context's string, so it must not be kept across a change of that string.
const wchar* ChCliAgentGetName(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    if (agent && agent == ChCliGetPlayerAgentId() && !c->ownDisplayOverride.empty())
        return (const wchar*)c->ownDisplayOverride.c_str();
    if (const wchar* name = ChCliAgentGetNameOverride(agent)) return name;
    if (const ChCliActiveHero* h = ChCliHeroFindActive(agent)) {
        // The hero id came from the server: one the hero table lacks names no hero.
        const u32 nameId = h->hero && h->hero < 38 ? ConstHeroGet(h->hero)->nameId : 0;
        if (nameId) return TextFromId(nameId);
        // A hero whose row names no text is called as its record in the hero pool calls it (a
        // plain name, passed on as a literal), else as its agent is; a hero neither names is
        // still called by a text (the empty one), never by none, as its callers format it.
        if (const ChCliHeroData* d = ChCliHeroFindData(h->hero); d && d->name[0])
            return TextFormat(8, (u32)TEXT_PARAM_STR1, d->name, 0u);
        if (const wchar* own = AgentOwnName(agent)) return own;
        return TextFromId(0);
    }
    return AgentOwnName(agent);
}

namespace {

// The name an agent's own record gives: an NPC's or a player's; null for none.
const wchar* AgentOwnName(u32 agent) {
    u32 slot = 0;
    void* object = nullptr;
    // An agent without an extension gets the fixed text 3, while one that has an extension but no
    // object here gets null.
    if (!AgGetExtension(agent, &slot, &object)) return TextFromId(3);
    ChCliAgentObject* o = ChCliAgentFind(agent);
    if (!o) return nullptr;
    if (o->type >> 28 == 2) return ChCliNpcGetName(o->type);
    // The top four bits of the type tell the sort of agent and the low 28 hold the player number:
    // 0x30000005 is player 5.
    if (o->type >> 28 == 3) return ChCliPlayerGetName(o->type & 0x0FFFFFFF);
    return nullptr;
}

}  // namespace

// A nonzero override wins over the character record; an agent with neither has level 0.
u32 ChCliAgentGetLevel(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    if (agent < c->agentRecords.size() && c->agentRecords[agent].levelOverride)
        return c->agentRecords[agent].levelOverride;
    const ChCliCharTypeRecord* r = ChCliAgentGetCharRecord(agent);
    return r ? r->words[7] : 0;
}

u32 ChCliAgentGetAllegiance(u32 agent) {
    ChCliAgentObject* o = ChCliAgentFind(agent);
    if (!o) return CHCLI_ALLEGIANCE_NONE;
    u32 team = AgGetTeam(agent);
    // Another team is judged by its team code alone; the character flags below count only within
    // the own team.
    if (team != ChCliGetCtx()->ownTeamCode) {
        if (team == kTeamMinions) return 2;
        if (ConstCharIsNoneTag(team)) return 6;
        return 3;
    }
    if (o->type >> 28 == 2) {
        const ChCliCharTypeRecord* r = ChCliGetCharTypeRecord(o->type);
        u32 flags = r ? r->words[4] : 0;
        // Either bit of 0x30 makes an NPC a full ally (1). Otherwise 0x200 is tested before 0x100,
        // so flags 0x300 give 6 and flags 0x310 give 1. An NPC without a record has flags 0 and
        // gives 4.
        if (!(flags & 0x30)) {
            if (flags & 0x200) return 6;
            if (flags & 0x100) return 5;
            return 4;
        }
    }
    return 1;
}

u32 ChCliAgentGetPrimaryProfession(u32 agent) { return ChCliProfessionGetPrimary(agent); }
u32 ChCliAgentGetSecondaryProfession(u32 agent) { return ChCliProfessionGetSecondary(agent); }

// Of the numbers 1 to 6 only 3 is not friendly.
u32 ChCliIsAllegianceFriendly(u32 a) { return a == 1 || a == 2 || a == 4 || a == 5 || a == 6; }

void ChCliSetPartyMemberHook(u32 (*hook)(u32 agent, u32 player)) { g_partyMember = hook; }

// Tells whether the agent fits a target kind. Both the agent and the own character must have
// objects here, or every accepted kind answers 0, even those that never look at the own character.
u32 ChCliIsValidTarget(u32 kind, u32 agent) {
    if (kind == 17 || kind > 19) EdAssertFail("", kSrc, ED_LINE(20));
    ChCliAgentObject* o = agent ? ChCliAgentFind(agent) : nullptr;
    u32 ownAgent = ChCliGetPlayerAgentId();
    if (!o || !ownAgent || !ChCliAgentFind(ownAgent)) return 0;
    bool friendly = ChCliIsAllegianceFriendly(ChCliAgentGetAllegiance(agent));
    const ChCliCharTypeRecord* r = ChCliGetCharTypeRecord(o->type);
    // Without a character record the flags are 0, so the kinds that ask for a flag bit refuse the
    // agent.
    u32 flags = r ? r->words[4] : 0;
    bool dead = o->serverFlags & CHCLI_SERVER_DEAD;
    bool own = agent == ownAgent;
    bool player = o->type >> 28 == 3;
    switch (kind) {
    case 0: return !dead && own;
    case 1: return !dead;
    case 2: return !dead && !own;
    case 3: return friendly && !dead;
    case 4: return friendly && !dead && !own;
    case 5:
    case 16: return !friendly && !dead;
    // A dead agent other than the own one, confirmed by the party hook. A player is passed as (0,
    // player number) and any other agent as (agent, 0); the answer is reduced to 0 or 1.
    case 6: {
        if (!dead || own || !g_partyMember) return 0;
        return g_partyMember(player ? 0 : agent, player ? o->type & 0x0FFFFFFF : 0) ? 1 : 0;
    }
    // Only the own player's dead pet: the owner is compared with the own agent.
    case 7: {
        ChCliPet pet;
        return dead && ChCliPetFindInfo(agent, &pet) && pet.owner == ownAgent;
    }
    case 9: return !dead && (flags >> 9 & 1);
    // Only a dead agent is asked about; a living one is no target of this kind.
    case 11: return dead && !(o->serverFlags & 0x4) && (flags >> 3 & 1);
    case 12: return !dead && player;
    case 13: return !dead && player && !own;
    case 14: return friendly && !dead && (flags >> 8 & 1);
    case 15: return friendly && dead && !own;
    case 18: return friendly && !dead && (flags >> 14 & 1);
    case 19: return !dead && (flags >> 14 & 1);
    default: return 0;  // kinds 8 and 10
    }
}

u32 ChCliEquipSlotToAvatarSlot(u32 slot) {
    if (slot > 8) EdAssertFail("", kSrc, ED_LINE(30));
    return kAvatarOfEquip[slot];
}

// The inverse of ChCliEquipSlotToAvatarSlot over the same range 0 to 8.
u32 ChCliAvatarSlotToEquipSlot(u32 slot) {
    if (slot > 8) EdAssertFail("", kSrc, ED_LINE(35));
    return kEquipOfAvatar[slot];
}

// The first equipment slot counts as a held item only while the weapon type is 6; with any other
// type the answer is 0, whatever the slot contains.
u32 ChCliAgentGetHeldItem(u32 agent) {
    ChCliAgentObject* o = ChCliAgentFind(agent);
    return o && o->weaponType == 6 ? o->equipped[0] : 0;
}

// The slot is checked and translated before the agent is looked up, so a slot above 8 asserts even
// for an unknown agent.
u32 ChCliAgentGetEquipped(u32 agent, u32 avatarSlot) {
    u32 slot = ChCliAvatarSlotToEquipSlot(avatarSlot);
    ChCliAgentObject* o = ChCliAgentFind(agent);
    return o ? o->equipped[slot] : 0;
}

// ---- the own character ----

float* ChCliGetOwnStartDirection(float out[2]) {
    ChCliAgentObject* o = ChCliGetOwnAgentObject();
    // Both components are written in every case; without an own character they are zero.
    out[0] = o ? o->direction.x : 0.0f;
    out[1] = o ? o->direction.y : 0.0f;
    return out;
}

u32 ChCliIsOwnMarkRecent() {
    ChCliAgentObject* o = ChCliGetOwnAgentObject();
    return o ? o->IsMarkRecent() : 0;
}

u32 ChCliIsOwnMoveBlocked() {
    ChCliAgentObject* o = ChCliGetOwnAgentObject();
    // Gives the masked status bit as it stands, so test it for nonzero, not for 1.
    return o ? o->status & CHCLI_AGENT_HELD : 0;
}

const wchar* ChCliGetOwnNameOverride() {
    ChCliContext* c = ChCliGetCtx();
    return c->ownDisplayOverride.empty() ? nullptr : (const wchar*)c->ownDisplayOverride.c_str();
}

// Equality is tested first and gives 4. Otherwise 1 means stat 3 is the larger and 0 that stat 1
// is: 10 against 12 gives 1.
u32 ChCliCompareStats13() {
    u32 a = ChCliGetStat(1), b = ChCliGetStat(3);
    if (a == b) return 4;
    return b > a ? 1 : 0;
}

// ---- requests that need nothing of the own character ----

u32 ChCliSend17(u32 agent, u32 value) {
    // Accepts 0 to 2 only.
    if (value > 2) EdAssertFail("", kSrc, ED_LINE(60));
    return CharMsgSend17(agent, value);
}
u32 ChCliSend18(u32 agent, u32 other) { return CharMsgSend18(agent, other); }
u32 ChCliSend19(u32 agent) { return CharMsgSend19(agent); }
u32 ChCliSend1C(u32 agent, u32 value) {
    if (value > 7) EdAssertFail("", kSrc, ED_LINE(66));
    return CharMsgSend1C(agent, value);
}
u32 ChCliSend25(u32 value) { return CharMsgSend25(value); }
u32 ChCliSend26(u32 agent, u32 value) { return CharMsgSend26(agent, value); }
u32 ChCliSend27(u32 agent, u32 value) { return CharMsgSend27(agent, value); }
// The value comes before the agent here, unlike in the neighbouring requests.
u32 ChCliSendAgentAction(u32 value, u32 agent) { return CharMsgSend28(value, agent); }
u32 ChCliSend2A(u32 agent, u32 value) { return CharMsgSend2A(agent, value); }
u32 ChCliSend2B(u32 agent, u32 value1, u32 value2) { return CharMsgSend2B(agent, value1, value2); }
// The count is in pairs, so the array holds twice as many numbers.
u32 ChCliSend31(u32 value, u32 count, const i32 (*pairs)[2]) { return CharMsgSend31(value, count, pairs); }
u32 ChCliSend35(u32 value) { return CharMsgSend35(value); }
u32 ChCliSend36(u32 item) { return CharMsgSend36(item); }
u32 ChCliSend37(u32 agent, u32 item) { return CharMsgSend37(agent, item); }
u32 ChCliSend38(u32 value) { return CharMsgSend38(value); }
u32 ChCliSend47(u32 agent, u32 value) { return CharMsgSend47(agent, value); }
u32 ChCliSend48(u32 agent) { return CharMsgSend48(agent); }
u32 ChCliSend49(u32 value) { return CharMsgSend49(value); }
u32 ChCliSend55(u32 value1, u32 value2, u32 value3) { return CharMsgSend55(value1, value2, value3); }
u32 ChCliSend56(u32 agent, u32 value1, u32 value2, u32 value3) { return CharMsgSend56(agent, value1, value2, value3); }
u32 ChCliSend5B(u32 value) { return CharMsgSend5B(value); }
u32 ChCliSend5D(u32 value1, u32 value2) { return CharMsgSend5D(value1, value2); }
u32 ChCliSend5E(u32 value) { return CharMsgSend5E(value); }
u32 ChCliSend5F() { return CharMsgSend5F(); }
u32 ChCliSend60() { return CharMsgSend60(); }
u32 ChCliSend61(u32 value) { return CharMsgSend61(value); }
u32 ChCliSend66(u32 value1, u32 value2) { return CharMsgSend66(value1, value2); }
u32 ChCliSendC7(const wchar* text, u32 value) {
    if (value > 5) EdAssertFail("", kSrc, ED_LINE(90));
    return CharMsgSendC7(text, value);
}

// ---- requests bound to the instance type ----

u32 ChCliHeroCommandMove(u32 agent, const MapPoint* point) {
    u32 type = ChCliInstanceType();
    // Outside instance type 1 nothing is sent and the type itself is the result, 2 for instance
    // without a mission client.
    return type == 1 ? CharMsgSend1E(agent, point) : type;
}

u32 ChCliHeroCommandMoveAll(const MapPoint* point) {
    u32 type = ChCliInstanceType();
    return type == 1 ? CharMsgSend1F(point) : type;
}

// Needs instance type 0, where the two move commands above need type 1. Heroes 1 to 37 are
// accepted.
u32 ChCliHeroSend23(u32 hero) {
    if (hero < 1 || hero > 37) EdAssertFail("", kSrc, ED_LINE(100));
    u32 type = ChCliInstanceType();
    return type == 0 ? CharMsgSend23(hero) : type;
}

// Accepts 38 as well, one more than ChCliHeroSend23.
u32 ChCliHeroSend24(u32 hero) {
    if (hero < 1 || hero > 38) EdAssertFail("", kSrc, ED_LINE(105));
    u32 type = ChCliInstanceType();
    return type == 0 ? CharMsgSend24(hero) : type;
}

u32 ChCliSend32(u32 value) { return ChCliSend32b(value, 1); }

u32 ChCliSend32b(u32 value, u32 byte) {
    u32 type = ChCliInstanceType();
    return type == 1 ? CharMsgSend32(value, byte) : type;
}

// ---- requests for the own character ----

void ChCliSend2C(u32 agent, u32 value) {
    // Only the presence of the character is asked for, not that it lives, and its movement stops
    // before the request goes out.
    ChCliAgentObject* own = ChCliGetOwnAgentObject();
    if (ChCliInstanceType() != 1 || !own) return;
    own->StopMove();
    CharMsgSend2C(agent, value);
}

void ChCliSend2E() {
    ChCliAgentObject* own;
    if (Alive(&own)) CharMsgSend2E();
}

// A dead character may send this too; only a missing one holds it back.
void ChCliSend2F(u32 value) {
    if (ChCliGetOwnAgentObject()) CharMsgSend2F(value);
}

// The message names no item, so the test for a held one has to happen here. Returns 0 when there
// is nothing to drop.
u32 ChCliDropHeldItem() {
    ChCliAgentObject* own = ChCliGetOwnAgentObject();
    if (!own || !ChCliAgentGetHeldItem(own->agent)) return 0;
    return CharMsgSend34();
}

void ChCliSend39(u32 agent) {
    ChCliAgentObject* own;
    if (!Alive(&own)) return;
    // The local stop comes before the message, as in the other requests here that halt the
    // character.
    own->StopMove();
    CharMsgSend39(agent);
}

void ChCliSend3A(u32 byteValue, u32 wordValue, u32 count, const u32* values) {
    ChCliAgentObject* own;
    if (Alive(&own)) CharMsgSend3A(byteValue, wordValue, count, values);
}

u32 ChCliSend3B(u32 value1, u32 value2, u32 value3) {
    ChCliAgentObject* own;
    // Any nonzero guard ends the request: a missing character gives 0, a dead one the complement
    // of its flags.
    if (u32 g = AliveGuard(&own)) return GuardResult(g);
    return CharMsgSend3B(value1, value2, value3);
}

void ChCliSend3C(u32 value, const wchar* first, const wchar* second) {
    ChCliAgentObject* own;
    if (Alive(&own)) CharMsgSend3C(value, first, second);
}

void ChCliSend3E(u32 value, const u32* block) {
    ChCliAgentObject* own;
    if (Alive(&own)) CharMsgSend3E(value, block);
}

void ChCliSend3F(u32 agent, u32 value) {
    ChCliAgentObject* own;
    if (!Alive(&own)) return;
    own->StopMove();
    CharMsgSend3F(agent, value);
}

u32 ChCliSendNpcRequest(u32 value) {
    ChCliAgentObject* own;
    if (u32 g = AliveGuard(&own)) return GuardResult(g);
    return CharMsgSend41(value);
}

u32 ChCliSend42(u32 value) {
    ChCliAgentObject* own;
    if (u32 g = AliveGuard(&own)) return GuardResult(g);
    return CharMsgSend42(value);
}

// Moves the character locally and, if asked, reports the same move. The start is read before the
// move begins, so that the message describes where it began.
void ChCliMoveDirection(const float direction[2], float forward, float distance, float side, u32 send) {
    ChCliAgentObject* own;
    if (!Alive(&own)) return;
    MapPoint start;
    AgGetPosition(&start, own->agent);
    // The direction scaled by the distance: (0.6, 0.8) over 100 gives (60, 80).
    float trace[2] = {direction[0] * distance, direction[1] * distance};
    // Modes 1 to 3 go forward, 4 to 6 backward, and 7 and 8 purely sideways; within a group the
    // plain one comes first, then negative side, then positive. Forward 1 with side -0.5 gives 2,
    // and no input at all gives 1.
    u32 mode = 1;
    if (forward > 0)
        mode = side < 0 ? 2 : side > 0 ? 3 : 1;
    else if (forward < 0)
        mode = side < 0 ? 5 : side > 0 ? 6 : 4;
    else
        mode = side < 0 ? 7 : side > 0 ? 8 : 1;
    if (!own->MoveInDirection(start, Vec2{direction[0], direction[1]}, Vec2{trace[0], trace[1]}, mode))
        MoveFailed(own);
    // Sent even when the local move failed.
    if (send) CharMsgSend43(&start, trace, mode);
}

// A point outside the map rectangle is dropped before anything moves. For one inside, the message
// goes out whether or not the local move succeeded.
void ChCliMoveToPoint(const MapPoint* point) {
    ChCliAgentObject* own;
    if (!InsideMap(point) || !Alive(&own)) return;
    if (!own->MoveToPoint(*point)) MoveFailed(own);
    CharMsgSend44(point);
}

void ChCliSend45(u32 agent, u32 value) {
    ChCliAgentObject* own;
    if (!Alive(&own)) return;
    own->StopMove();
    CharMsgSend45(agent, value);
}

void ChCliTurn(float rate) {
    // Written as a negated range test so that NaN fails it too.
    if (!(rate >= -1.0f && rate <= 1.0f)) EdAssertFail("", kSrc, ED_LINE(200));
    ChCliAgentObject* own;
    if (Alive(&own)) own->Turn(rate);
}

// At most 256 bytes. The character must exist but may be dead.
void ChCliUploadPreferences(u32 count, const u8* bytes) {
    if (count > 256) EdAssertFail("", kSrc, ED_LINE(206));
    if (ChCliGetOwnAgentObject()) CharMsgSend4B(count, bytes);
}

// Runs the checks in order and returns at the first that fails, each with its own result: the
// instance type, the guard's result, 0 for an empty slot, the recharge left, or the campaign mask.
// Only a use that passes them all stops the character, is noted as pending and is sent.
u32 ChCliUseSkill(u32 agent, u32 slot, u32 target, u32 value) {
    if (slot > 7) EdAssertFail("", kSrc, ED_LINE(211));
    u32 type = ChCliInstanceType();
    if (type != 1) return type;
    ChCliAgentObject* own;
    if (u32 g = AliveGuard(&own)) return GuardResult(g);
    u32 skill = 0, copy = 0;
    ChCliSkillGetSlot(agent, slot, &skill, &copy);
    if (!skill) return 0;
    // The time left is itself the result, so a nonzero return can also mean that the skill is
    // still recharging.
    if (u32 left = ChCliSkillGetRechargeLeft(agent, slot)) return left;
    if (skill >= CONST_SKILL_COUNT) return 0;  // a bar the server filled with an unknown skill
    const ConstSkillRec* s = ConstSkillGet(skill);
    u32 map = ChCliMapId();
    // Maps 721 to 725 and the sealed deck maps skip the campaign test.
    if (!(map >= 721 && map <= 725) && !ConstSealedDeckIsMap(map)) {
        u32 mask = ChCliGetPlayerFlagBit11() ? ChCliPvpCampaignMask() : ChCliCampaignMask();
        // Bit n of the mask allows campaign n: campaign 3 needs bit 0x8, so a mask of 0x5 refuses
        // it and 5 is returned. The remainder keeps the shift below the word's width.
        if (!(mask >> (s->campaign % 32) & 1)) return mask;
    }
    // Skills of these kinds are not used from the bar: nothing sent, and nothing reported as
    // queued.
    u32 kind = s->type;
    if (kind == 0 || kind == 17) return 0;
    // Skills of kinds 3, 15, 16 and 20, and those with flag bit 23, leave the character moving;
    // the others stop it first.
    if (kind != 3 && kind != 15 && kind != 16 && kind != 20 && !(s->flags >> 23 & 1)) own->StopMove();
    // Noted before sending, with the same skill and copy that the message carries.
    ChCliSkillPendingAdd(agent, skill, copy);
    // Kind 14 has its own message with the same arguments.
    if (kind == 14) return CharMsgSend2D(skill, copy, target, value);
    return CharMsgSend4C(skill, copy, target, value);
}

void ChCliReportPosition() {
    ChCliAgentObject* own;
    if (!Alive(&own)) return;
    MapPoint p;
    AgGetPosition(&p, own->agent);
    ChCliContext* c = ChCliGetCtx();
    const MapPoint& last = c->lastReported;
    // Each axis is compared by itself: from (10, 10) to (10.6, 10.6) reports nothing, while x at
    // 11 does. A change of plane always reports.
    if (fabsf(p.x - last.x) < 1.0f && fabsf(p.y - last.y) < 1.0f && p.plane == last.plane) return;
    // Updated only when a report goes out, so small steps add up: two of 0.6 along one axis make
    // 1.2 and are reported.
    c->lastReported = p;
    AgStopMove(own->agent, 0);
    CharMsgSend4D(&p);
}

void ChCliSendPoint4E(const MapPoint* point) {
    ChCliAgentObject* own;
    // The map test comes first, so a point outside never reaches the guard.
    if (InsideMap(point) && Alive(&own)) CharMsgSend4E(point);
}

u32 ChCliSend4F(u32 agent) {
    ChCliAgentObject* own;
    if (u32 g = AliveGuard(&own)) return GuardResult(g);
    own->StopMove();
    return CharMsgSend4F(agent);
}

void ChCliMerchantRequest(u32 byte, u32 value1, u32 count1, const u32* items, const u32* quantities, u32 value2,
                          u32 count2, const u32* values, const u32* quantities2) {
    ChCliAgentObject* own;
    if (!Alive(&own)) return;
    if (quantities) {
        bool same = true;
        // Compares each wanted quantity with the item's whole stack and stops at the first
        // difference. Stacks of 5 and 20 wanted as 5 and 20 send no quantities; wanted as 5 and 10
        // they send the array. A count of 0 also sends none.
        for (u32 i = 0; i < count1 && same; i++) same = quantities[i] == (u32)ItCliItemGetQuantity(items[i]);
        if (same) quantities = nullptr;
    }
    CharMsgSend50(byte, value1, count1, items, quantities, value2, count2, values, quantities2);
}

u32 ChCliSend51(u32 value) {
    ChCliAgentObject* own;
    if (u32 g = AliveGuard(&own)) return GuardResult(g);
    return CharMsgSend51(value);
}

void ChCliSend52(u32 byte, u32 flag, u32 value1, u32 count1, const u32* values1, u32 value2, u32 count2,
                 const u32* values2) {
    ChCliAgentObject* own;
    if (Alive(&own)) CharMsgSend52(byte, flag, value1, count1, values1, value2, count2, values2);
}

u32 ChCliSend54(u32 byte, const wchar* text) {
    ChCliAgentObject* own;
    if (u32 g = AliveGuard(&own)) return GuardResult(g);
    return CharMsgSend54(byte, text);
}

void ChCliSend57(u32 agent, u32 value) {
    ChCliAgentObject* own;
    if (!Alive(&own)) return;
    own->StopMove();
    CharMsgSend57(agent, value);
}

u32 ChCliSend58(u32 agent, u32 value) {
    ChCliAgentObject* own;
    if (u32 g = AliveGuard(&own)) return GuardResult(g);
    own->StopMove();
    return CharMsgSend58(agent, value);
}

void ChCliSend59(u32 value) {
    ChCliAgentObject* own;
    if (Alive(&own)) CharMsgSend59(value);
}

// Sets the goal on the own object only; no message is sent from here.
void ChCliPlayerSetMoveGoal(const float goal[2]) {
    ChCliAgentObject* own;
    if (Alive(&own)) own->SetFacingGoal(Vec2{goal[0], goal[1]});
}

// Works on a dead character too, and does nothing without one.
void ChCliSetAutoFace(u32 flag) {
    if (ChCliAgentObject* own = ChCliGetOwnAgentObject()) own->SetAutoFace(flag);
}

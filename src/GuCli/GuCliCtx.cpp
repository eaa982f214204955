// The guild client's context in property slot 15: its life, the clearing steps, the
// mission client's operations and the queries of the player's own guild state.
#include <stddef.h>
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Fr/Fr.h"
#include "GuCli/GuCliInt.h"

namespace {

// Creates the one context object behind the property slot, hands it to the other parts and tears
// it down. The clearing steps differ in reach: the start of an instance zeroes the player's guild
// id and rank, a reset also drops the guild records, leaving a guild empties what belongs to that
// guild, and travel empties nearly everything. Notices pass through two small helpers to the frame
// layer.
const char kSrc[] = "GuCliApi";

GuCliCtx* Create() {
    void* block = MemAlloc(sizeof(GuCliCtx), MEM_FLAG_ZERO, kSrc, __LINE__);
    // Constructed in place in a zeroed block, so what is not set below starts at zero. Destroy
    // must match this with an explicit destructor call and MemFree.
    GuCliCtx* c = new (block) GuCliCtx();
    GuCliAllianceInit(&c->alliance);
    c->hallMap = GUCLI_HALL_NONE;
    c->locations.complete = 1;
    c->guilds.byGuid.Init((i32)offsetof(GuCliGuild, byGuid), 8);
    GuCliMembersInit(&c->members);
    // Takes up the reserved slot 0, so the first invitation gets slot 1.
    c->invitations.slots.GrowCount(1, true);
    return c;
}

void Destroy(GuCliCtx* c) {
    // The release variant is used because it posts no notice while the context is being taken
    // apart.
    GuCliAllianceRelease(c);
    GuCliHistoryClear(c);
    c->history.FreeStorage();
    GuCliGuildTableFree(c);
    GuCliInvitationFree(c);
    GuCliMembersFree(c);
    GuCliPendingFree(c);
    GuCliLocationFree(&c->locations);
    c->~GuCliCtx();
    MemFree(c);
}

void* CreateSlot() { return Create(); }
void DestroySlot(void* object) { Destroy((GuCliCtx*)object); }

// The context factory of slot 15 and the formats, both before start-up.
struct GuCliStatic {
    GuCliStatic() {
        GuCliContextInit();
        GuCliRegister();
    }
} s_static;

void ClearPlayerGuild(GuCliCtx* c) {
    memset(c->playerGuid, 0, sizeof c->playerGuid);
    c->playerGuildId = 0;
    c->hallMap = GUCLI_HALL_NONE;
    c->motd[0] = 0;
    c->author[0] = 0;
    c->rank = 0;
}

}  // namespace

void GuCliContextInit() {
    PropSetCreator(PROP_SLOT_GUILD, CreateSlot);
    PropSetDestroyer(PROP_SLOT_GUILD, DestroySlot);
}

GuCliCtx* GuCliGetCtx() {
    GuCliCtx* c = (GuCliCtx*)PropGet(PROP_SLOT_GUILD);
    ED_ASSERT(c != nullptr, kSrc, __LINE__);
    return c;
}

void GuCliPost(u32 code, const void* payload) { FrPostNotice(code, (void*)payload, nullptr); }

void GuCliPostWord(u32 code, u32 value) {
    // The payload is the address of this local, so a receiver must read the word during the post.
    u32 payload = value;
    FrPostNotice(code, &payload, nullptr);
}

void GuCliClearAll(GuCliCtx* c) {
    c->characterName[0] = 0;
    c->infoComplete = 0;
    c->travelWord = 0;
    // Runs before the alliance is freed, because that posts a notice and listeners should already
    // read no player guild. The location list is not touched by this function.
    ClearPlayerGuild(c);
    GuCliAllianceFree(c);
    GuCliHistoryClear(c);
    GuCliGuildTableClear(c);
    GuCliInvitationClear(c);
    GuCliMembersClear(c);
    GuCliPendingFree(c);
}

// The guild table, the invitations, the character name and a pending member update survive, unlike
// in GuCliClearAll.
void GuCliLeaveGuild(GuCliCtx* c) {
    ClearPlayerGuild(c);
    GuCliAllianceFree(c);
    GuCliHistoryClear(c);
    GuCliMembersClear(c);
}

// ---- the mission client's operations ----

void GuCliInstanceBegin() {
    GuCliCtx* c = GuCliGetCtx();
    c->playerGuildId = 0;
    c->rank = 0;
}

void GuCliReset() {
    GuCliCtx* c = GuCliGetCtx();
    c->playerGuildId = 0;
    c->rank = 0;
    // The entries keep their identifiers; their guild ids come back with the guild records.
    if (c->alliance.own) c->alliance.own->guildId = 0;
    if (c->alliance.list.HasNodes())
        for (GuCliAllianceEntry* e = c->alliance.list.First(); e; e = c->alliance.list.Next(e)) e->guildId = 0;
    // The numeric ids stop naming records once the table is empty, which is why the alliance
    // entries were set to 0 above.
    GuCliGuildTableClear(c);
}

void GuCliPrepareTravel() {
    GuCliClearAll(GuCliGetCtx());
    // Posted last, so listeners that query find the emptied state.
    GuCliPost(GUCLI_NOTICE_CLEARED, nullptr);
}

// ---- queries of the player's guild ----

u32 GuCliGetPlayerGuildId() { return GuCliGetCtx()->playerGuildId; }
const u8* GuCliGetPlayerGuildGuid() { return GuCliGetCtx()->playerGuid; }
u32 GuCliGetPlayerRank() { return GuCliGetCtx()->rank; }
u32 GuCliGetTravelWord() { return GuCliGetCtx()->travelWord; }
u32 GuCliIsGuildInfoComplete() { return GuCliGetCtx()->infoComplete; }
const wchar* GuCliGetMotd() { return GuCliGetCtx()->motd; }

u32 GuCliGetGuildHallMap() {
    GuCliCtx* c = GuCliGetCtx();
    const GuCliGuild* g = c->playerGuildId ? GuCliGuildFind(c, c->playerGuildId) : nullptr;
    // The stored map is reported only while the guild's record is present and its level reaches
    // GUCLI_LEVEL_HALL.
    return g && g->level >= GUCLI_LEVEL_HALL ? c->hallMap : GUCLI_HALL_NONE;
}

const wchar* GuCliGetGuildCharacterName() {
    GuCliCtx* c = GuCliGetCtx();
    return c->characterName[0] ? c->characterName : nullptr;
}

const wchar* GuCliGetMotdAuthor() {
    GuCliCtx* c = GuCliGetCtx();
    // With no message the empty motd itself is returned, so the result is an empty string and not
    // null, unlike GuCliGetGuildCharacterName.
    return c->motd[0] ? c->author : c->motd;
}

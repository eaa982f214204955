// The player's alliance: the own entry (the player's guild), the list of alliance entries
// with the leader first when the server named one, and the lookups and sums the windows use.
#include <stddef.h>
#include <string.h>

#include "Base/Rtl/Mem.h"
#include "GuCli/GuCliInt.h"

namespace {

// Keeps the alliance entries reachable in two ways: a list whose head is the leader when there is
// one, and a hash over the 16-byte identifiers. The own entry stands apart, in neither of them,
// and fills in when the list is empty or has no leader. Adding and removing change both containers
// together and post notices, so that listeners see one leader at a time. Entries carry a guild id
// as well; it can be zeroed and later set again from a guild record with the same identifier.
const char kSrc[] = "GuCliApi";
// The relation that puts an entry at the head of the list. The own entry is created with it too.
const u32 kLeader = 3;

u32 GuidHash(const u8 guid[16]) { return HashBase::HashBytes(guid, 16); }

// The caller owns the new entry, which is in no container yet. Its links are initialised by hand
// because the zeroed block gets no constructor call.
GuCliAllianceEntry* NewEntry(u32 id, const u8 guid[16], u32 relation, u32 value) {
    GuCliAllianceEntry* e = (GuCliAllianceEntry*)MemAlloc(sizeof(GuCliAllianceEntry), MEM_FLAG_ZERO, kSrc, __LINE__);
    e->guildId = id;
    e->value = value;
    e->relation = relation;
    memcpy(e->guid, guid, 16);
    ListLink::InitInNode(e, offsetof(GuCliAllianceEntry, link));
    HashLinks::Init(&e->byGuid);
    return e;
}

// The payload is the address of the parameter, so a receiver gets a pointer to the entry pointer,
// valid only during the post.
void PostEntry(const GuCliAllianceEntry* e) { GuCliPost(GUCLI_NOTICE_ALLIANCE_ADDED, &e); }

void FreeList(GuCliAlliance* a) {
    while (a->list.HasNodes()) {
        GuCliAllianceEntry* e = a->list.First();
        a->list.Unlink(e);
        // The hash links lie inside the entry, so it must leave both containers before its memory
        // goes.
        a->byGuid.Remove(e);
        MemFree(e);
    }
}

// The leader: the first list entry when its relation marks it, else the own entry.
const GuCliAllianceEntry* Leader(const GuCliAlliance& a) {
    if (a.list.HasNodes() && a.list.First()->relation == kLeader) return a.list.First();
    return a.own;
}

const GuCliAllianceEntry* ByGuildId(const GuCliAlliance& a, u32 id) {
    if (a.list.HasNodes())
        for (const GuCliAllianceEntry* e = a.list.First(); e; e = a.list.Next(e))
            if (e->guildId == id) return e;
    return a.own && a.own->guildId == id ? a.own : nullptr;
}

}  // namespace

void GuCliAllianceInit(GuCliAlliance* a) {
    a->own = nullptr;
    a->list.Construct();
    // Must name the same member that NewEntry initialises, since the list finds its links through
    // this offset.
    a->list.SetLinkOffset((i32)offsetof(GuCliAllianceEntry, link));
    a->byGuid.Init((i32)offsetof(GuCliAllianceEntry, byGuid), 8);
}

GuCliAllianceEntry* GuCliAllianceFindGuid(GuCliCtx* c, const u8 guid[16]) {
    return c->alliance.byGuid.FindHashed(GuidHash(guid),
                                         [&](const GuCliAllianceEntry* e) { return memcmp(e->guid, guid, 16) == 0; });
}

void GuCliAllianceAdd(GuCliCtx* c, u32 id, const u8 guid[16], u32 relation, u32 value) {
    GuCliAlliance& a = c->alliance;
    // An identifier appears once, so a repeat replaces the old entry, with notices. Replacing a
    // leader while an own entry exists posts four: old leader removed, own added, own removed, new
    // leader added.
    if (GuCliAllianceEntry* old = GuCliAllianceFindGuid(c, guid)) GuCliAllianceRemove(c, old);
    GuCliAllianceEntry* e = NewEntry(id, guid, relation, value);
    // The own entry is only announced as removed; it stays in a.own and GuCliAllianceRemove
    // announces it again when the leader goes.
    if (relation == kLeader && a.own) {
        // The own entry no longer stands as the leader.
        GuCliPostWord(GUCLI_NOTICE_ALLIANCE_REMOVED, a.own->guildId);
        a.list.LinkFirst(e);
    } else if (relation == kLeader) {
        a.list.LinkFirst(e);
    } else {
        a.list.LinkLast(e);
    }
    a.byGuid.Add(e, GuidHash(guid));
    // Posted once the entry is in both containers, so a listener that queries the alliance finds
    // it.
    PostEntry(e);
}

void GuCliAllianceRemove(GuCliCtx* c, GuCliAllianceEntry* e) {
    GuCliAlliance& a = c->alliance;
    a.list.Unlink(e);
    a.byGuid.Remove(e);
    // Copied out because both are needed after the entry is freed.
    u32 id = e->guildId, relation = e->relation;
    MemFree(e);
    GuCliPostWord(GUCLI_NOTICE_ALLIANCE_REMOVED, id);
    if (relation == kLeader && a.own) PostEntry(a.own);
}

void GuCliAllianceClear(GuCliCtx* c) {
    FreeList(&c->alliance);
    GuCliPost(GUCLI_NOTICE_ALLIANCE_CLEARED, nullptr);
    if (c->alliance.own) PostEntry(c->alliance.own);
}

void GuCliAllianceSetOwn(GuCliCtx* c, u32 id) {
    GuCliAlliance& a = c->alliance;
    MemFree(a.own);
    a.own = nullptr;
    // Needed because GuCliGuildFind would take 0 as the player's guild.
    if (!id) return;
    // The identifier is copied from the guild record, so the record must be stored first; without
    // it there is no own entry.
    const GuCliGuild* g = GuCliGuildFind(c, id);
    if (g) a.own = NewEntry(id, g->guid, kLeader, 0);
}

void GuCliAllianceRelease(GuCliCtx* c) {
    FreeList(&c->alliance);
    MemFree(c->alliance.own);
    // A later release or clear reads this pointer again, so it must not keep the freed address.
    c->alliance.own = nullptr;
}

void GuCliAllianceFree(GuCliCtx* c) {
    GuCliAllianceRelease(c);
    GuCliPost(GUCLI_NOTICE_ALLIANCE_CLEARED, nullptr);
}

// Called whenever a guild record is stored: the identifier ties the record to its entry, which
// gets its current id.
void GuCliAllianceMarkGuild(GuCliCtx* c, GuCliGuild* g) {
    GuCliAllianceEntry* e = GuCliAllianceFindGuid(c, g->guid);
    if (!e) return;
    e->guildId = g->id;
    g->flags |= GUCLI_GUILD_IN_ALLIANCE;
}

// ---- queries ----

u32 GuCliAllianceGetLeaderId() {
    const GuCliAllianceEntry* e = Leader(GuCliGetCtx()->alliance);
    return e ? e->guildId : 0;
}

bool GuCliIsAllianceLeader() {
    GuCliCtx* c = GuCliGetCtx();
    return c->playerGuildId && c->rank == GUCLI_RANK_LEADER && GuCliAllianceGetLeaderId() == c->playerGuildId;
}

void GuCliGetAllianceAllegiance(u32* code, u32* score) {
    GuCliCtx* c = GuCliGetCtx();
    const GuCliAlliance& a = c->alliance;
    u32 outCode = GUCLI_ALLEGIANCE_NONE, outScore = 0;
    if (!a.list.HasNodes()) {
        // An id of 0 is tested first, or the lookup would answer with the player's guild instead.
        const GuCliGuild* g = a.own && a.own->guildId ? GuCliGuildFind(c, a.own->guildId) : nullptr;
        if (g) {
            outCode = g->allegiance;
            outScore = g->score;
        }
    } else {
        const GuCliAllianceEntry* first = a.list.First();
        const GuCliGuild* lead = first->guildId ? GuCliGuildFind(c, first->guildId) : nullptr;
        if (lead) {
            outCode = lead->allegiance;
            for (const GuCliAllianceEntry* e = first; e; e = a.list.Next(e)) {
                const GuCliGuild* g = e->guildId ? GuCliGuildFind(c, e->guildId) : nullptr;
                // Example: a head with relation 3 and score 500, then relation 2 with 200,
                // relation 1 with 100, and relation 2 of another allegiance with 50. The head sets
                // the code and the sum is 700.
                if (e->relation > 1 && g && g->allegiance == outCode) outScore += g->score;
            }
        }
    }
    if (code) *code = outCode;
    if (score) *score = outScore;
}

const u8* GuCliAllianceGetGuildGuid(u32 id) {
    const GuCliAllianceEntry* e = ByGuildId(GuCliGetCtx()->alliance, id);
    return e ? e->guid : nullptr;
}

u32 GuCliAllianceGetRelation(u32 id) {
    const GuCliAllianceEntry* e = ByGuildId(GuCliGetCtx()->alliance, id);
    return e ? e->relation : 0;
}

const GuCliAllianceEntry* GuCliAllianceNext(const GuCliAllianceEntry* entry) {
    const GuCliAlliance& a = GuCliGetCtx()->alliance;
    if (!entry) return a.list.HasNodes() ? a.list.First() : a.own;
    // The own entry is not linked, so it ends the walk here. A walk gives either the list or the
    // own entry alone.
    if (entry == a.own) return nullptr;
    return a.list.Next(entry);
}

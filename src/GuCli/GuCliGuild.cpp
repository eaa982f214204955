// The guild table: guild records by GuildId and by identifier, their short and full
// descriptions and the queries of a guild.
#include <string.h>

#include <new>

#include "Base/Rtl/Str.h"
#include "GuCli/GuCliInt.h"

namespace {

// Holds each guild record under two keys: its numeric id, which indexes an array, and its 16-byte
// identifier, which is hashed. Both setters fetch or create the record at the id, settle the
// fields that differ between short and full descriptions, then let Store write the common ones,
// rehash the record and link it to the alliance. The records come from a pool, and pointers to
// them or to their names and capes hold until the table is cleared.
const char kPoolLabel[] = "GuildClient::Guild";

u32 GuidHash(const u8 guid[16]) { return HashBase::HashBytes(guid, 16); }

// The record at a slot, creating it when the slot is empty; *fresh tells which.
GuCliGuild* Slot(GuCliCtx* c, u32 id, bool* fresh) {
    GuCliGuildTable& t = c->guilds;
    // Grows before the reference below is taken, since growing may move the array. Example: id 12
    // with a count of 5 makes the count 13; the null test relies on the new slots being zero.
    if (id >= t.byId.count) t.byId.GrowCount(id + 1, true);
    GuCliGuild*& slot = t.byId.data[id];
    *fresh = slot == nullptr;
    if (!slot) {
        void* block = t.pool.Alloc(sizeof(GuCliGuild), kPoolLabel);
        memset(block, 0, sizeof(GuCliGuild));
        slot = new (block) GuCliGuild();
        // Store removes the record from the hash before its first Add, so the links must already
        // be valid.
        HashLinks::Init(&slot->byGuid);
    }
    return slot;
}

// Only adds flag bits, so a caller that wants old ones gone must reset g->flags before the call.
void Store(GuCliCtx* c, GuCliGuild* g, u32 id, const u8 guid[16], const wchar* name, const wchar* tag, u32 level,
           const u32 cape[GUCLI_CAPE_FIELDS], u32 allegiance, u32 score, u32 flagByte) {
    memcpy(g->guid, guid, 16);
    g->id = id;
    g->level = level;
    StrCopyW(g->name, name, GUCLI_NAME_CHARS);
    StrCopyW(g->tag, tag, GUCLI_TAG_CHARS);
    memcpy(g->cape, cape, sizeof g->cape);
    g->allegiance = allegiance;
    g->score = score;
    // Neither bit is ever cleared by a later short description.
    if (flagByte & 1) g->flags |= GUCLI_GUILD_MARK;
    if (flagByte & 2) {
        g->flags |= GUCLI_GUILD_MARKED;
        // The last guild stored with this bit wins; a guild stored without it leaves the id alone.
        c->guilds.markedId = id;
    }
    // A known record is already hashed, perhaps under another guild's identifier, so it is taken
    // out first and never linked twice.
    c->guilds.byGuid.Remove(g);
    c->guilds.byGuid.Add(g, GuidHash(guid));
    // Must follow the writes of guid and id, which it reads to find and update the alliance entry.
    GuCliAllianceMarkGuild(c, g);
}

// The getters that take an id come through here, so for them 0 asks about the player's guild.
const GuCliGuild* Query(u32 id) { return GuCliGuildFind(GuCliGetCtx(), id); }

}  // namespace

GuCliGuild* GuCliGuildFind(GuCliCtx* c, u32 id) {
    // A caller whose 0 means an unknown guild must test for it before calling, as the alliance
    // code does.
    if (id == 0) id = c->playerGuildId;
    if (id == 0) return nullptr;
    return id < c->guilds.byId.count ? c->guilds.byId.data[id] : nullptr;
}

GuCliGuild* GuCliGuildFindGuid(GuCliCtx* c, const u8 guid[16]) {
    return c->guilds.byGuid.FindHashed(GuidHash(guid),
                                       [&](const GuCliGuild* g) { return memcmp(g->guid, guid, 16) == 0; });
}

GuCliGuild* GuCliGuildSetShort(GuCliCtx* c, u32 id, const u8 guid[16], const wchar* name, const wchar* tag, u32 level,
                               const u32 cape[GUCLI_CAPE_FIELDS], u32 allegiance, u32 score, u32 flagByte) {
    bool fresh = false;
    GuCliGuild* g = Slot(c, id, &fresh);
    // For the same identifier the territory, numberA, numberB and the flags of an earlier full
    // description are kept; for a different one they would describe the wrong guild.
    if (!fresh && memcmp(g->guid, guid, 16) != 0) {
        // Another guild took the id.
        g->territory = GUCLI_TERRITORY_NONE;
        g->flags = 0;
        g->numberA = 0;
        g->numberB = 0;
    }
    g->numberC = 0;
    Store(c, g, id, guid, name, tag, level, cape, allegiance, score, flagByte);
    return g;
}

GuCliGuild* GuCliGuildSetFull(GuCliCtx* c, u32 id, const u8 guid[16], const wchar* name, const wchar* tag, u32 level,
                              u32 territory, const u32 cape[GUCLI_CAPE_FIELDS], u32 allegiance, u32 score, u32 numberC,
                              u32 numberB, u32 numberA, u32 flagByte) {
    bool fresh = false;
    GuCliGuild* g = Slot(c, id, &fresh);
    // Assigned and not combined, so old bits vanish. Store then adds the marks and the alliance
    // bit afresh, and has to run after this.
    g->flags = GUCLI_GUILD_FULL;
    g->territory = territory;
    g->numberA = numberA;
    g->numberB = numberB;
    g->numberC = numberC;
    Store(c, g, id, guid, name, tag, level, cape, allegiance, score, flagByte);
    return g;
}

void GuCliGuildTableClear(GuCliCtx* c) {
    GuCliGuildTable& t = c->guilds;
    for (u32 i = 0; i < t.byId.count; i++) {
        GuCliGuild* g = t.byId.data[i];
        if (!g) continue;
        // The hash links lie in the record, so it leaves the hash before it is destroyed. The hash
        // and the pool themselves stay ready for new records.
        t.byGuid.Remove(g);
        g->~GuCliGuild();
        t.pool.Free(g);
    }
    t.byId.FreeStorage();
}

void GuCliGuildTableFree(GuCliCtx* c) {
    // The records go first, while the hash and the pool they belong to still exist.
    GuCliGuildTableClear(c);
    c->guilds.byGuid.Destruct();
    c->guilds.pool.Destruct();
}

// ---- queries ----

const wchar* GuCliGuildGetName(u32 id) {
    const GuCliGuild* g = Query(id);
    return g ? g->name : nullptr;
}

const wchar* GuCliGuildGetTag(u32 id) {
    const GuCliGuild* g = Query(id);
    return g ? g->tag : nullptr;
}

const u32* GuCliGuildGetCape(u32 id) {
    const GuCliGuild* g = Query(id);
    // A guild below GUCLI_LEVEL_CAPE gives null, as an unknown guild does, even though its cape
    // fields are stored.
    return g && g->level >= GUCLI_LEVEL_CAPE ? g->cape : nullptr;
}

u32 GuCliGuildGetLevel(u32 id) {
    const GuCliGuild* g = Query(id);
    return g ? g->level : 0;
}

void GuCliGuildGetAllegiance(u32 id, u32* code, u32* score) {
    const GuCliGuild* g = Query(id);
    if (code) *code = g ? g->allegiance : GUCLI_ALLEGIANCE_NONE;
    if (score) *score = g ? g->score : 0;
}

u32 GuCliGuildGetNumberA(u32 id) {
    const GuCliGuild* g = Query(id);
    return g ? g->numberA : 0;
}

u32 GuCliGuildGetNumberB(u32 id) {
    const GuCliGuild* g = Query(id);
    return g ? g->numberB : 0;
}

u32 GuCliGuildGetNumberC(u32 id) {
    const GuCliGuild* g = Query(id);
    return g ? g->numberC : 0;
}

u32 GuCliGuildGetTerritory(u32 id) {
    const GuCliGuild* g = Query(id);
    return g ? g->territory : GUCLI_TERRITORY_NONE;
}

u32 GuCliGuildInAlliance(u32 id) {
    const GuCliGuild* g = Query(id);
    // Gives the flag bit itself and not 1, so test it for nonzero; GuCliGuildHasMark returns 0 or
    // 1.
    return g ? g->flags & GUCLI_GUILD_IN_ALLIANCE : 0;
}

u32 GuCliGuildHasMark(u32 id) {
    const GuCliGuild* g = Query(id);
    return g && (g->flags & GUCLI_GUILD_MARK) ? 1 : 0;
}

// The id can outlive its record, because clearing the table leaves it, so a lookup with it may
// give null.
u32 GuCliGetMarkedGuildId() { return GuCliGetCtx()->guilds.markedId; }

// The hero commander registry: for every hero the player has in the party, which of the seven
// commander windows is its own (its slot, held while the hero stays) and its number among the
// player's heroes in party order (its ordinal, which closes up when a hero leaves). The data
// lives in the game context.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Gm/Gm.h"
#include "Pr/Pr.h"
#include "PyCli/PyCli.h"

namespace {

const char kSrc[] = "GmHeroCommander";

enum : u32 {
    SLOTS = 7,
    OWN_PARTY = 0,
    NOTICE_ORDINAL = 0x10000183,
    NOTICE_OPEN = 0x10000197,
    NOTICE_CLOSE = 0x10000196,
};

GmContext* Context() { return GmContextGet(); }

// The index of the hero's entry, or where it would go.
u32 LowerBound(const Array<GmHeroCmdEntry>& a, u32 heroId) {
    u32 lo = 0, hi = a.count;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (a.data[mid].heroId < heroId) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// The player's own heroes in the party's order; a hero the party lists twice counts once.
u32 OwnHeroes(u32* out, u32 capacity) {
    const u32 own = ChCliGetOwnPlayerNumber();
    u32 n = 0;
    for (u32 i = 0;; i++) {
        const PyCliHeroEntry* e = PyCliPartyGetHero(OWN_PARTY, i);
        if (!e) break;
        if (e->owner != own) continue;
        bool again = false;
        for (u32 k = 0; k < n && k < capacity; k++) again = again || out[k] == e->valueA;
        if (again) continue;
        if (n < capacity) out[n] = e->valueA;
        n++;
    }
    return n;
}

void Delete(GmContext* c, u32 index) {
    const u32 slot = c->heroCommanders.data[index].slot;
    if (slot >= SLOTS) EdAssertFail("slot < 7", kSrc, ED_LINE(51));
    c->commanderSlots[slot] = 0;
    c->heroCommanders.RemoveAt(index);
}

// The window preference of a commander slot: 51-53 for slots 0-2, 94-97 for slots 3-6.
u32 SlotPreference(u32 slot) { return slot < 3 ? 51 + slot : 91 + slot; }

}  // namespace

i32 GmHeroCmdOrdinal(u32 heroId) {
    u32 heroes[SLOTS + 1];
    const u32 n = OwnHeroes(heroes, SLOTS + 1);
    for (u32 i = 0; i < n && i < SLOTS + 1; i++)
        if (heroes[i] == heroId) return (i32)i;
    return -1;
}

i32 GmHeroCmdFreeSlot() {
    const GmContext* c = Context();
    for (u32 s = 0; s < SLOTS; s++)
        if (!c->commanderSlots[s]) return (i32)s;
    return -1;
}

GmHeroCmdEntry* GmHeroCmdFind(u32 heroId) {
    GmContext* c = Context();
    const u32 i = LowerBound(c->heroCommanders, heroId);
    return i < c->heroCommanders.count && c->heroCommanders.data[i].heroId == heroId ? &c->heroCommanders.data[i]
                                                                                     : nullptr;
}

GmHeroCmdEntry* GmHeroCmdAtSlot(u32 slot) {
    if (slot >= SLOTS) return nullptr;
    const u32 hero = Context()->commanderSlots[slot];
    return hero ? GmHeroCmdFind(hero) : nullptr;
}

GmHeroCmdEntry* GmHeroCmdNext(u32* cursor) {
    GmContext* c = Context();
    while (*cursor < SLOTS) {
        const u32 slot = (*cursor)++;
        if (!c->commanderSlots[slot]) continue;
        GmHeroCmdEntry* e = GmHeroCmdFind(c->commanderSlots[slot]);
        if (!e) EdAssertFail("entry", kSrc, ED_LINE(95));
        return e;
    }
    return nullptr;
}

GmHeroCmdEntry* GmHeroCmdFindOrAdd(u32 heroId) {
    if (GmHeroCmdEntry* e = GmHeroCmdFind(heroId)) return e;
    const i32 slot = GmHeroCmdFreeSlot();
    if (slot < 0) {
        LogPrintf(2, "GmHeroCommander: no commander slot is free for hero %u; ignored", heroId);
        return nullptr;
    }
    GmContext* c = Context();
    c->commanderSlots[slot] = heroId;
    Array<GmHeroCmdEntry>& a = c->heroCommanders;
    const u32 at = LowerBound(a, heroId);
    a.Add(GmHeroCmdEntry{});
    a.MoveRange(at + 1, at, a.count - 1 - at);
    a.data[at] = GmHeroCmdEntry{-1, (u32)slot, heroId};
    return &a.data[at];
}

GmHeroCmdEntry* GmHeroCmdAdd(u32 heroId) {
    const i32 ordinal = GmHeroCmdOrdinal(heroId);
    if (ordinal < 0) {
        LogPrintf(2, "GmHeroCommander: hero %u joined but is not among the player's heroes of the party", heroId);
        return nullptr;
    }
    GmHeroCmdEntry* e = GmHeroCmdFindOrAdd(heroId);
    if (e) e->ordinal = ordinal;
    return e;
}

void GmHeroCmdRemove(u32 heroId) {
    GmContext* c = Context();
    const u32 i = LowerBound(c->heroCommanders, heroId);
    if (i >= c->heroCommanders.count || c->heroCommanders.data[i].heroId != heroId) return;
    const i32 removed = c->heroCommanders.data[i].ordinal;
    Delete(c, i);
    for (u32 k = 0; k < c->heroCommanders.count; k++) {
        GmHeroCmdEntry& e = c->heroCommanders.data[k];
        if (e.ordinal <= removed) continue;
        e.ordinal--;
        const ChCliHeroData* data = ChCliHeroFindData(e.heroId);
        if (!data || !data->agent) {
            LogPrintf(2, "GmHeroCommander: hero %u moved up without an agent", e.heroId);
            continue;
        }
        u32 agent = data->agent;
        FrPostNotice(NOTICE_ORDINAL, &agent, nullptr);
    }
}

void GmHeroCmdSync() {
    u32 heroes[SLOTS];
    u32 n = OwnHeroes(heroes, SLOTS);
    if (n > SLOTS) {
        LogPrintf(2, "GmHeroCommander: the party lists %u heroes of the player; the first 7 are kept", n);
        n = SLOTS;
    }
    GmContext* c = Context();
    for (u32 k = c->heroCommanders.count; k-- > 0;) {
        if (k >= c->heroCommanders.count) continue;  // the closing commander's listeners may remove entries
        u32 hero = c->heroCommanders.data[k].heroId;
        bool kept = false;
        for (u32 h = 0; h < n; h++) kept = kept || heroes[h] == hero;
        if (kept) continue;
        // A hero the party no longer lists leaves as one that left the party: its commander
        // closes while its slot still names the window.
        FrPostNotice(NOTICE_CLOSE, &hero, nullptr);
        const u32 at = LowerBound(c->heroCommanders, hero);
        if (at < c->heroCommanders.count && c->heroCommanders.data[at].heroId == hero) Delete(c, at);
    }
    for (u32 h = 0; h < n; h++) {
        GmHeroCmdEntry* e = GmHeroCmdFindOrAdd(heroes[h]);
        if (!e) continue;
        e->ordinal = (i32)h;
        if (PrGetWindowFlag(SlotPreference(e->slot))) {
            u32 hero = heroes[h];
            FrPostNotice(NOTICE_OPEN, &hero, nullptr);
        }
    }
}

// Tournaments: the table of tournaments (rebuilt as a whole in a second table, or changed
// record by record), the player's registrations, the parties of each match, and the HUD line
// that counts down to the player's next tournament event.
#include <string.h>

#include <new>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "MsCli/MsCliInt.h"
#include "PyCli/PyCli.h"
#include "Text/ConstCoded.h"

namespace {

// Keeps tournaments in two tables whose slots are indexed by tournament id, plus one list of the
// player's registrations shared by both. Server changes go to tournBuilding while queries read
// tournCurrent; outside a rebuild both pointers name the same table, so a change shows at once.
// Between MsCliTournBeginRebuild and MsCliTournEndRebuild they differ, and readers go on seeing
// the old table until the swap. Parties are staged one at a time and then handed to a match by
// MsCliTournCommitParties. Changes to records and registrations end in MsCliTournUpdateNotice,
// which picks the registered tournament with the nearest event for the HUD.
const char kSrc[] = "MsCli";

// Tournament ids index the tables: an id beyond this is no tournament of this client's.
const u32 kMaxTournamentId = 0xFFFF;
const u32 kRequestMinMs = 2000;
const u32 kRequestFreshMs = 60000;
const u32 kShownEntryStates = 0x1FD2;  // registration states 1, 4, 6-12

// There is no separate flag for a rebuild: the two pointers differing is the state itself, so
// whoever sets one must keep the other consistent.
bool Rebuilding(const MsCliCtx* c) { return c->tournCurrent != c->tournBuilding; }

MsCliTournRec* Find(const MsCliTournTable* t, u32 id) { return id < t->slots.count ? t->slots.data[id] : nullptr; }

void FreeParties(Array<MsCliTournParty*>* parties) {
    for (u32 i = 0; i < parties->count; i++) MemFree(parties->data[i]);
    parties->FreeStorage();
}

void FreeMatches(MsCliTournRec* r) {
    for (u32 i = 0; i < r->matches.count; i++) {
        MsCliTournMatch* m = r->matches.data[i];
        if (!m) continue;
        FreeParties(&m->parties);
        m->~MsCliTournMatch();
        MemFree(m);
    }
    r->matches.FreeStorage();
}

// Frees the matches and their parties with the record, but leaves the slot pointer and the table's
// count alone. Callers must overwrite the slot and adjust the count, or drop the whole array as
// EmptyTable does.
void FreeRecord(MsCliTournRec* r) {
    FreeMatches(r);
    r->~MsCliTournRec();
    MemFree(r);
}

void EmptyTable(MsCliTournTable* t) {
    for (u32 i = 0; i < t->slots.count; i++)
        if (t->slots.data[i]) FreeRecord(t->slots.data[i]);
    t->slots.FreeStorage();
    t->count = 0;
}

MsCliTournEntry* FirstEntry(MsCliCtx* c, u32 id) {
    for (u32 i = 0; i < c->tournEntries.count; i++)
        if (c->tournEntries.data[i].tournamentId == id) return &c->tournEntries.data[i];
    return nullptr;
}

// Held back during a rebuild, because readers still see the old table then; MsCliTournEndRebuild
// posts the notice once after the swap.
void PostTable(MsCliCtx* c) {
    if (!Rebuilding(c)) MsCliPost(MSCLI_NOTICE_TOURN_TABLE, nullptr);
}

// The first registration of the tournament (with the value, unless it is 0) leaves; the
// last registration takes its place.
bool RemoveEntry(MsCliCtx* c, u32 id, u32 value) {
    for (u32 i = 0; i < c->tournEntries.count; i++) {
        const MsCliTournEntry& e = c->tournEntries.data[i];
        if (e.tournamentId != id || (value != 0 && e.value != value)) continue;
        // From here e refers to a slot that may hold another registration, so the loop must not go
        // on using it.
        c->tournEntries.RemoveAtUnordered(i);
        MsCliPost(MSCLI_NOTICE_TOURN_ENTRIES, nullptr);
        MsCliTournUpdateNotice();
        return true;
    }
    return false;
}

MsCliTournRec* BuildRecord(const MsCliTournWire* w) {
    MsCliTournRec* r = new (MemAlloc(sizeof(MsCliTournRec), MEM_FLAG_ZERO, kSrc, __LINE__)) MsCliTournRec();
    r->id = w->id;
    r->kind = w->kind;
    r->nameTextId = w->nameTextId;
    r->word4 = w->word4;
    r->word6 = w->word6;
    r->word7 = w->word7;
    r->secondsToNext = w->secondsToNext;
    r->byte9 = w->byte9;
    r->byte10 = w->byte10;
    r->countA = w->countA;
    r->format = w->format;
    r->countB = w->countB;
    memcpy(r->words, w->words, sizeof r->words);
    r->word19 = w->word19;
    r->byte21 = w->byte21;
    r->byte20 = w->byte20;
    r->word22 = w->word22;
    r->state = w->state;
    // Turns the server's relative age into a fixed start on the local clock. With now 1000,
    // elapsed 40 and secondsToNext 100, base is 960 and the next event falls at 1060.
    r->base = TimeGetSeconds2001() - w->elapsed;
    return r;
}

const CodedString* FormatText(const MsCliTournRec* r) {
    ConstAccountValueRec v = {{r->countA, r->countB}, r->format};
    return ConstAccountFormatRec(&v);
}

// The HUD line of one tournament and registration; null when its state shows none.
const CodedString* HudLine(const MsCliTournRec* r, const MsCliTournEntry* e, u32* style) {
    const CodedString* name = TextFromId(r->nameTextId);
    // style is written only for states 1 to 3. In state 2 the text also depends on the
    // registration: entry state 1 comes first, then whether registration is locked, then the open
    // case.
    switch (r->state) {
    case 2: {
        u32 id;
        if (e->state == 1) {
            id = 63053;
            *style = 4;
        } else if (PyCliIsRegistrationLocked()) {
            id = 59885;
            *style = PyCliIsRegistered() && PyCliIsLeader() ? 6 : 4;
        } else {
            id = 61782;
            *style = 5;
        }
        return TextFormat(id, 1u, r->countA, 2u, r->countB, 10u, name, 8u, e->name, 12u, FormatText(r), 0u);
    }
    case 3: *style = 4; return TextFormat(59901, 10u, name, 12u, FormatText(r), 1u, r->countA, 2u, r->countB, 0u);
    case 1: *style = 4; return TextFormat(59884, 10u, name, 0u);
    default: return nullptr;
    }
}

}  // namespace

// ---- the server's changes ----

bool MsCliTournBeginRebuild(MsCliCtx* c) {
    if (Rebuilding(c)) return false;
    // Takes whichever table is not current, so the two swap roles with each rebuild.
    c->tournBuilding = c->tournCurrent == &c->tournTables[0] ? &c->tournTables[1] : &c->tournTables[0];
    EmptyTable(c->tournBuilding);
    // The registrations have no second copy: they are gone at once, and those added during the
    // rebuild already belong to the new table.
    c->tournEntries.FreeStorage();
    return true;
}

bool MsCliTournEndRebuild(MsCliCtx* c) {
    if (!Rebuilding(c)) return false;
    // The old table must be emptied before the pointer moves, or the freshly built one would be
    // emptied instead. Record pointers handed out by MsCliTournGet end here.
    EmptyTable(c->tournCurrent);
    c->tournCurrent = c->tournBuilding;
    MsCliPost(MSCLI_NOTICE_TOURN_ENTRIES, nullptr);
    MsCliPost(MSCLI_NOTICE_TOURN_TABLE, nullptr);
    MsCliTournUpdateNotice();
    return true;
}

bool MsCliTournAdd(MsCliCtx* c, const MsCliTournWire* w, bool replace) {
    // The limit also keeps id + 1 below from wrapping to 0 and bounds the table at 65536 slots.
    if (w->id > kMaxTournamentId) return false;
    MsCliTournTable* t = c->tournBuilding;
    MsCliTournRec* old = Find(t, w->id);
    if (replace && !old) return false;
    // An existing record gives way even when replace is false; replace only demands that there is
    // one. The old record's matches go with it, and the count drops here because it rises again
    // below.
    if (old) {
        FreeRecord(old);
        t->count--;
    }
    t->slots.GrowCount(w->id + 1, true);
    t->slots.data[w->id] = BuildRecord(w);
    t->count++;
    PostTable(c);
    MsCliTournUpdateNotice();
    return true;
}

bool MsCliTournRemove(MsCliCtx* c, u32 id) {
    MsCliTournTable* t = c->tournBuilding;
    MsCliTournRec* r = Find(t, id);
    if (!r) return false;
    // Goes before the count drops: RemoveEntry updates the HUD, and with a count of 0 that update
    // would return early and leave the line of the last tournament standing.
    RemoveEntry(c, id, 0);
    FreeRecord(r);
    t->slots.data[id] = nullptr;
    t->count--;
    PostTable(c);
    return true;
}

bool MsCliTournClearMatches(MsCliCtx* c, u32 id) {
    MsCliTournRec* r = Find(c->tournBuilding, id);
    if (!r) return false;
    FreeMatches(r);
    RemoveEntry(c, id, 0);
    PostTable(c);
    // RemoveEntry updates the HUD only when it found a registration, so the update is made here
    // for the other case.
    MsCliTournUpdateNotice();
    return true;
}

// Neither duplicates nor unknown tournaments are refused. A registration without a record stays
// out of the HUD, since the HUD search walks the records.
void MsCliTournEntryAdd(MsCliCtx* c, u32 id, u32 value, u32 state, const wchar* name) {
    MsCliTournEntry e;
    memset(&e, 0, sizeof e);
    e.tournamentId = id;
    e.value = value;
    e.state = state;
    StrCopyW(e.name, name, 32);
    c->tournEntries.Add(e);
    MsCliPost(MSCLI_NOTICE_TOURN_ENTRIES, nullptr);
    MsCliTournUpdateNotice();
}

void MsCliTournEntryRemove(MsCliCtx* c, u32 id, u32 value) { RemoveEntry(c, id, value); }

void MsCliTournEntryUpdate(MsCliCtx* c, u32 id, u32 value, u32 state, const wchar* name) {
    // Matches by tournament alone, as value is among the fields being overwritten; with several
    // registrations of one tournament the first in the list changes.
    MsCliTournEntry* e = FirstEntry(c, id);
    if (!e) return;
    e->value = value;
    e->state = state;
    StrCopyW(e->name, name, 32);
    MsCliPost(MSCLI_NOTICE_TOURN_ENTRIES, nullptr);
    MsCliTournUpdateNotice();
}

void MsCliTournStageParty(MsCliCtx* c, const MsCliTournPartyWire* w) {
    MsCliTournParty* p = (MsCliTournParty*)MemAlloc(sizeof(MsCliTournParty), MEM_FLAG_ZERO, kSrc, __LINE__);
    p->word1 = w->word1;
    StrCopyW(p->name, w->name, 32);
    StrCopyW(p->tag, w->tag, 5);
    // The value 0xFFFF is widened to 0xFFFFFFFF; 0xFFFE stays 0xFFFE.
    p->word4 = w->word4 == 0xFFFF ? 0xFFFFFFFFu : w->word4;
    memcpy(p->bytesA, w->bytesA, sizeof p->bytesA);
    memcpy(p->valuesA, w->valuesA, sizeof p->valuesA);
    memcpy(p->bytesB, w->bytesB, sizeof p->bytesB);
    memcpy(p->valuesB, w->valuesB, sizeof p->valuesB);
    memcpy(p->values, w->values, sizeof p->values);
    p->last = w->last;
    // tournStaged owns the party until MsCliTournCommitParties passes it to a match or frees it.
    c->tournStaged.Add(p);
}

void MsCliTournCommitParties(MsCliCtx* c, u32 id, u32 match, u32 version) {
    MsCliTournRec* r = Find(c->tournBuilding, id);
    if (!r) {
        // Staged parties are dropped with the failed commit, or they would end up in the next
        // match committed.
        FreeParties(&c->tournStaged);
        return;
    }
    r->matches.GrowCount(match + 1, true);
    MsCliTournMatch*& m = r->matches.data[match];
    if (!m) m = new (MemAlloc(sizeof(MsCliTournMatch), MEM_FLAG_ZERO, kSrc, __LINE__)) MsCliTournMatch();
    // A commit counts as a request just made, so MsCliTournRequestMatch stays quiet for the next
    // two seconds.
    m->requestTime = TimeGetMs();
    m->version = version;
    FreeParties(&m->parties);
    for (u32 i = 0; i < c->tournStaged.count; i++) {
        MsCliTournParty* p = c->tournStaged.data[i];
        // Positions start at 1 in staging order, while MsCliTournGetParty takes an index from 0:
        // party index 2 has position 3.
        p->position = i + 1;
        m->parties.Add(p);
    }
    // Only the array goes: the match now owns the parties, and FreeParties here would free them
    // under it.
    c->tournStaged.FreeStorage();
    u32 n[2] = {id, match};
    MsCliPost(MSCLI_NOTICE_TOURN_MATCH, n);
}

void MsCliTournClear(MsCliCtx* c) {
    EmptyTable(&c->tournTables[0]);
    EmptyTable(&c->tournTables[1]);
    // Making the pointers equal also abandons a rebuild under way. No notices are posted.
    c->tournCurrent = c->tournBuilding = &c->tournTables[0];
    c->tournEntries.FreeStorage();
    FreeParties(&c->tournStaged);
    c->tournFlags = 0;
}

// ---- queries ----

const MsCliTournRec* MsCliTournGet(u32 id) { return Find(MsCliGetCtx()->tournCurrent, id); }

// The iterator is the next slot to look at, so callers start it at 0. Empty slots are skipped, and
// after the end further calls keep returning null.
const MsCliTournRec* MsCliTournNext(u32* iterator) {
    const MsCliTournTable* t = MsCliGetCtx()->tournCurrent;
    for (u32 i = *iterator; i < t->slots.count; i++) {
        if (t->slots.data[i]) {
            *iterator = i + 1;
            return t->slots.data[i];
        }
    }
    *iterator = t->slots.count;
    return nullptr;
}

u32 MsCliTournCount() { return MsCliGetCtx()->tournCurrent->count; }

namespace {

const MsCliTournMatch* FindMatch(u32 id, u32 match) {
    const MsCliTournRec* r = MsCliTournGet(id);
    // A match slot can be null, because committing match 3 first leaves slots 0 to 2 empty.
    return r && match < r->matches.count ? r->matches.data[match] : nullptr;
}

}  // namespace

u32 MsCliTournGetMatchPartyCount(u32 id, u32 match) {
    const MsCliTournMatch* m = FindMatch(id, match);
    return m ? m->parties.count : 0;
}

const MsCliTournParty* MsCliTournGetParty(u32 id, u32 match, u32 party) {
    const MsCliTournMatch* m = FindMatch(id, match);
    return m && party < m->parties.count ? m->parties.data[party] : nullptr;
}

u32 MsCliTournGetEntryValue(u32 id) {
    const MsCliTournEntry* e = FirstEntry(MsCliGetCtx(), id);
    return e ? e->value : 0;
}

// After a commit at 10000 ms, a call at 11500 is dropped, one at 15000 sends the held version, and
// one at 75000 sends version 0 because the copy is older than a minute. A match not held yet is
// asked for with version 0 and without a time limit.
void MsCliTournRequestMatch(u32 id, u32 match) {
    MsCliTournRec* r = Find(MsCliGetCtx()->tournCurrent, id);
    if (!r) return;
    u32 version = 0;
    if (match < r->matches.count && r->matches.data[match]) {
        MsCliTournMatch* m = r->matches.data[match];
        u32 now = TimeGetMs();
        version = m->version;
        if (m->requestTime != 0) {
            // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFF00
            // to 0x100 gives 512.
            u32 since = now - m->requestTime;
            if (since < kRequestMinMs) return;
            if (since > kRequestFreshMs) version = 0;
        }
        m->requestTime = now;
    }
    MsCliSendTournMatch(id, match, version);
}

void MsCliTournUpdateNotice() {
    MsCliCtx* c = MsCliGetCtx();
    if (Rebuilding(c) || c->tournCurrent->count == 0) return;
    // Tournament messages may come before the instance entry names a map.
    if (c->mapId >= MSCLI_MAP_COUNT) return;
    u32 mapType = MsCliMapType(c->mapId);
    if (mapType != 4 && mapType != 15) return;

    const MsCliTournTable* t = c->tournCurrent;
    u32 now = TimeGetSeconds2001();
    u32 best = 0xFFFFFFFF;
    const CodedString* line = nullptr;
    u32 style = 0, bestId = 0;
    for (u32 i = 0; i < t->slots.count; i++) {
        const MsCliTournRec* r = t->slots.data[i];
        if (!r) continue;
        const MsCliTournEntry* e = FirstEntry(c, r->id);
        if (!e) continue;
        // Kind 1 shows only on map type 4 and kind 0 only on map type 15; other kinds pass on
        // both.
        if ((r->kind == 1 && mapType != 4) || (r->kind == 0 && mapType != 15)) continue;
        // Signed 64-bit, so an event already past comes out negative and counts as 0 seconds left
        // instead of wrapping to a huge number.
        i64 left = (i64)r->base + r->secondsToNext - now;
        // The cap of 0xFFFFFFFE stays below the starting value of best, so even the farthest event
        // can be chosen.
        u32 remaining = left > 0 ? (u32)(left > 0xFFFFFFFEll ? 0xFFFFFFFEll : left) : 0;
        // On a tie the lower id stays. The test against 32 must precede the shift, which is
        // undefined from 32 up. State 6 gives 0x7F, lowest bit set, and shows; state 5 gives 0xFE
        // and does not.
        if (remaining >= best || e->state >= 32 || !((kShownEntryStates >> e->state) & 1)) continue;
        if (r->state < 1 || r->state > 3) continue;
        u32 s = 0;
        const CodedString* text = HudLine(r, e, &s);
        if (!text) continue;
        best = remaining;
        line = text;
        style = s;
        bestId = r->id;
    }
    if (line) {
        MsCliTournHudNotice n = {line, style, bestId, best};
        MsCliPost(MSCLI_NOTICE_TOURN_HUD, &n);
        c->tournFlags |= MSCLI_TOURN_HUD_SHOWN;
    } else if (c->tournFlags & MSCLI_TOURN_HUD_SHOWN) {
        // The empty notice goes out once, after a line was shown; the flag keeps later updates
        // from repeating it.
        MsCliTournHudNotice n = {nullptr, 0, 0, 0};
        MsCliPost(MSCLI_NOTICE_TOURN_HUD, &n);
        c->tournFlags &= ~MSCLI_TOURN_HUD_SHOWN;
    }
}

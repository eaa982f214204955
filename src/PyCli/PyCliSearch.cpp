// The party-search table: the advertisements of parties that look for members, which one is
// the own party's, and the join requests between the own entry and the others (two bit sets
// over entry ids).
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "PyCli/PyCliInt.h"

namespace {

// Keeps the party-search entries in an array indexed by entry id, where an empty slot is null,
// together with the own entry's id and two bit sets over the same ids. Requests from the player
// only send a message and leave the table as it is. The table changes when the PyCliSearchOn...
// handlers run, and they then post notices about the change. The bit sets are relative to the own
// id, so they are emptied whenever that id is set.
const char kSrc[] = "PyCliSearch";

PyCliSearchTable& Table() { return PyCliGetCtx()->search; }

u32 BitGet(const Array<u32>& set, u32 n) { return n / 32 < set.count ? (set.data[n / 32] >> (n % 32)) & 1 : 0; }

void BitSet(Array<u32>* set, u32 n) {
    // The OR below keeps whatever the word holds, so words added here have to start at zero.
    if (n / 32 >= set->count) set->GrowCount(n / 32 + 1, true);
    set->data[n / 32] |= 1u << (n % 32);
}

// Trailing zero words are dropped, so a bit past the end reads as 0.
void BitClear(Array<u32>* set, u32 n) {
    if (n / 32 >= set->count) return;
    set->data[n / 32] &= ~(1u << (n % 32));
    if (set->data[n / 32] || n / 32 + 1 != set->count) return;
    // Dropping one word can expose older zero words before it. With words {1, 0, 4}, clearing id
    // 66 empties word 2, and k runs from 3 down to 1.
    u32 k = set->count;
    while (k && set->data[k - 1] == 0) k--;
    set->Truncate(k);
}

// Null stands both for an id past the end and for a slot whose entry was removed.
PyCliSearchEntry* Find(const PyCliSearchTable& t, u32 id) {
    return id < t.entries.count ? t.entries.data[id] : nullptr;
}

void FreeEntries(PyCliSearchTable* t) {
    for (u32 i = 0; i < t->entries.count; i++) MemFree(t->entries.data[i]);
    t->entries.FreeStorage();
}

}  // namespace

// Only the entries go: ownId and both bit sets keep their values, unlike in PyCliSearchFree, which
// also releases the sets.
void PyCliSearchClear(PyCliSearchTable* t) { FreeEntries(t); }

void PyCliSearchFree(PyCliSearchTable* t) {
    FreeEntries(t);
    t->incoming.FreeStorage();
    t->outgoing.FreeStorage();
}

// ---- queries ----

u32 PyCliSearchGetOwnId() { return Table().ownId; }

const PyCliSearchEntry* PyCliSearchFindEntry(u32 id) { return Find(Table(), id); }

// Start with *cursor at 0. It is left one past the returned entry, and null slots are skipped.
// Removal empties a slot without shifting the others, so a cursor stays meaningful across it.
const PyCliSearchEntry* PyCliSearchNextEntry(u32* cursor) {
    const PyCliSearchTable& t = Table();
    while (*cursor < t.entries.count) {
        const PyCliSearchEntry* e = t.entries.data[(*cursor)++];
        if (e) return e;
    }
    return nullptr;
}

u32 PyCliSearchHasIncoming(u32 id) { return BitGet(Table().incoming, id); }

u32 PyCliSearchHasOutgoing(u32 id) { return BitGet(Table().outgoing, id); }

// ---- requests ----

void PyCliSearchPost(u8 category, const wchar* text, u32 id) {
    if (!PyCliIsLeader()) return;
    // An id without an entry is sent as 0, and null text is replaced by an empty string.
    PyCliSendSearchPost(category, text ? text : u"", Find(Table(), id) ? id : 0);
}

void PyCliSearchWithdraw() {
    if (PyCliIsLeader()) PyCliSendEmpty(0xB2);
}

void PyCliSearchRequest(u32 id) {
    if (Find(Table(), id)) PyCliSendWord(0xB3, id);
}

void PyCliSearchCancelRequest(u32 id) {
    if (Find(Table(), id)) PyCliSendWord(0xB4, id);
}

void PyCliSearchSetCategory(u8 category) {
    if (Table().ownId) PyCliSendWord(0xB5, category);
}

// ---- server messages ----

void PyCliSearchOnEntry(const PyCliSearchEntry& e) {
    PyCliSearchTable& t = Table();
    if (e.id >= t.entries.count) t.entries.GrowCount(e.id + 1, true);
    // The reference points into the array's storage, so it is taken only after GrowCount, which
    // may move that storage.
    PyCliSearchEntry*& slot = t.entries.data[e.id];
    bool replaced = slot != nullptr;
    // A known id reuses its allocation, so pointers to the entry stay valid when its contents are
    // replaced.
    if (!slot) slot = (PyCliSearchEntry*)MemAlloc(sizeof(PyCliSearchEntry), 0, kSrc, __LINE__);
    *slot = e;
    if (replaced) {
        PyCliSearchChangedNotice n = {slot, 0};
        PyCliPost(PYCLI_NOTICE_SEARCH_CHANGED, &n);
    } else {
        const PyCliSearchEntry* entry = slot;
        PyCliPost(PYCLI_NOTICE_SEARCH_ADDED, &entry);
    }
}

void PyCliSearchOnOwn(u32 id) {
    PyCliSearchTable& t = Table();
    t.ownId = id;
    t.incoming.Truncate(0);
    t.outgoing.Truncate(0);
    PyCliPostWord(PYCLI_NOTICE_SEARCH_OWN, id);
}

void PyCliSearchOnRemoved(u32 id) {
    PyCliSearchTable& t = Table();
    if (!Find(t, id)) {
        LogPrintf(2, "PyCli: message 0x1E1 dropped: no search entry %u", id);
        return;
    }
    // This runs while the entry is still in the table, so it can be looked up when the ENDED
    // notice is posted. By the REMOVED notice the lookup gives null.
    if (BitGet(t.incoming, id) || BitGet(t.outgoing, id)) {
        BitClear(&t.incoming, id);
        BitClear(&t.outgoing, id);
        PyCliPostWord(PYCLI_NOTICE_SEARCH_ENDED, id);
    }
    MemFree(t.entries.data[id]);
    t.entries.data[id] = nullptr;
    PyCliPostWord(PYCLI_NOTICE_SEARCH_REMOVED, id);
}

void PyCliSearchOnValues(u32 id, u32 c, u32 d) {
    PyCliSearchEntry* e = Find(Table(), id);
    if (!e) {
        LogPrintf(2, "PyCli: message 0x1E2 dropped: no search entry %u", id);
        return;
    }
    e->valueC = c;
    e->valueD = d;
    PyCliSearchChangedNotice n = {e, 1};
    PyCliPost(PYCLI_NOTICE_SEARCH_CHANGED, &n);
}

void PyCliSearchOnCategory(u32 id, u32 category, u32 b) {
    PyCliSearchEntry* e = Find(Table(), id);
    if (!e) {
        LogPrintf(2, "PyCli: message 0x1E4 dropped: no search entry %u", id);
        return;
    }
    // The mask compares old values with new ones, so it comes before the assignments. If both
    // differ it is 4 | 2 = 6; if neither does, no notice is posted.
    u32 mask = (e->category != category ? 4 : 0) | (e->valueB != b ? 2 : 0);
    e->category = category;
    e->valueB = b;
    if (!mask) return;
    PyCliSearchChangedNotice n = {e, mask};
    PyCliPost(PYCLI_NOTICE_SEARCH_CHANGED, &n);
}

void PyCliSearchOnRequestAdded(u32 from, u32 to) {
    PyCliSearchTable& t = Table();
    // Requiring both entries keeps bits from being set for ids that have none. A request between
    // two other parties passes this test but matches neither branch, so it leaves no trace.
    if (!Find(t, from) || !Find(t, to)) return;
    if (from == t.ownId) {
        BitSet(&t.outgoing, to);
        PyCliPostWord(PYCLI_NOTICE_SEARCH_OUTGOING, to);
    } else if (to == t.ownId) {
        BitSet(&t.incoming, from);
        PyCliPostWord(PYCLI_NOTICE_SEARCH_INCOMING, from);
    }
}

void PyCliSearchOnRequestRemoved(u32 from, u32 to) {
    PyCliSearchTable& t = Table();
    // For an entry that went through PyCliSearchOnRemoved, the bits are already clear and any
    // ENDED notice is posted, so a late message has nothing to undo.
    if (!Find(t, from) || !Find(t, to)) return;
    u32 other = 0;
    if (from == t.ownId) {
        BitClear(&t.outgoing, to);
        other = to;
    } else if (to == t.ownId) {
        BitClear(&t.incoming, from);
        other = from;
    }
    PyCliPostWord(PYCLI_NOTICE_SEARCH_ENDED, other);
}

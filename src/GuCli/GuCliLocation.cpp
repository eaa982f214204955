// The location holders of the world map: a list the server sends entry by entry and ends
// with one message, after which it is sorted by key and answered by binary search.
#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "GuCli/GuCliInt.h"

namespace {

// Compares instead of subtracting because the keys are unsigned 32-bit: for 0xFFFFFFFF against 1
// the difference read as an int would be -2 and sort the larger key first.
int CompareKey(const void* a, const void* b) {
    u32 x = ((const GuCliLocationEntry*)a)->key, y = ((const GuCliLocationEntry*)b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

bool GuCliLocationAdd(GuCliCtx* c, u32 key, u32 value, const wchar* name, const wchar* tag, u32 kind, u32 word,
                      const u32 cape[GUCLI_CAPE_FIELDS]) {
    GuCliLocationList& l = c->locations;
    // The kind indexes the two kindCounts, so only 0 and 1 pass. The test comes before the reset
    // below, so a refused entry leaves a finished list as it was.
    if (kind > 1) return false;
    if (l.complete) {
        // The first entry of a new list.
        l.entries.Truncate(0);
        l.kindCounts[0] = l.kindCounts[1] = 0;
        l.complete = 0;
    }
    GuCliLocationEntry e;
    memset(&e, 0, sizeof e);
    e.key = key;
    e.value = value;
    e.kind = kind;
    e.word = word;
    StrCopyW(e.name, name, GUCLI_NAME_CHARS);
    StrCopyW(e.tag, tag, GUCLI_TAG_CHARS);
    memcpy(e.cape, cape, sizeof e.cape);
    l.entries.Add(e);
    l.kindCounts[kind]++;
    return true;
}

void GuCliLocationComplete(GuCliCtx* c, u32 word, u32 value) {
    GuCliLocationList& l = c->locations;
    l.endWord = word;
    l.endByte = value;
    l.complete = 1;
    // An empty list skips the sort, so qsort is not handed an array that may have no storage.
    if (l.entries.count) qsort(l.entries.data, l.entries.count, sizeof(GuCliLocationEntry), CompareKey);
}

void GuCliLocationFree(GuCliLocationList* l) { l->entries.FreeStorage(); }

// Finds the first entry whose key is not below `key`, then checks for equality. It relies on the
// order made by GuCliLocationComplete. With keys 3, 7, 9 and key 7: mid 1 sets hi to 1, mid 0 sets
// lo to 1, and entry 1 matches. An absent key or an empty list gives null.
const GuCliLocationEntry* GuCliLocationGet(u32 key) {
    const GuCliLocationList& l = GuCliGetCtx()->locations;
    u32 lo = 0, hi = l.entries.count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (l.entries.data[mid].key < key) lo = mid + 1;
        else hi = mid;
    }
    return lo < l.entries.count && l.entries.data[lo].key == key ? l.entries.data + lo : nullptr;
}

u32 GuCliLocationGetEndByte() { return GuCliGetCtx()->locations.endByte; }
u32 GuCliGetSideCounter() { return GuCliGetCtx()->locations.endWord; }

// ---- the history ----

void GuCliHistoryAdd(GuCliCtx* c, u32 time, const wchar* text) {
    GuCliHistoryEntry* e = (GuCliHistoryEntry*)MemAlloc(sizeof(GuCliHistoryEntry), MEM_FLAG_ZERO, "GuCliApi", __LINE__);
    e->time = time;
    StrCopyW(e->text, text, GUCLI_NOTE_CHARS);
    // Taken before the Add, so the sequence equals the index GuCliHistoryGet finds the entry
    // under.
    e->sequence = c->history.count;
    c->history.Add(e);
    const GuCliHistoryEntry* payload = e;
    GuCliPost(GUCLI_NOTICE_HISTORY, &payload);
}

void GuCliHistoryClear(GuCliCtx* c) {
    // The array holds pointers to separately allocated entries, so each is freed before the
    // pointers are dropped.
    for (u32 i = 0; i < c->history.count; i++) MemFree(c->history.data[i]);
    c->history.Truncate(0);
}

const GuCliHistoryEntry* GuCliHistoryGet(u32 index) {
    const GuCliCtx* c = GuCliGetCtx();
    return index < c->history.count ? c->history.data[index] : nullptr;
}

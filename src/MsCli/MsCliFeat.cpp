// Feat lists: one list per (board, list) pair, sent on request and cached for 60 seconds
// after its transmission completed.
#include <string.h>

#include <new>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "MsCli/MsCliInt.h"

namespace {

// Collects feat entries into groups held in a hash table and serves them by index. MsCliFeatAdd
// fills a group entry by entry, MsCliFeatComplete stamps it and posts the notice, and
// MsCliFeatRequest either repeats that notice from the cache or asks the server. An entry that
// arrives after completion empties the group and starts it afresh.
const char kSrc[] = "MsCli";
const u32 kCacheMs = 60000;

// Board 3 and list 7 give 0x00030007. Both must fit in 16 bits for the key to be unique.
u32 Key(u32 board, u32 list) { return (list & 0xFFFF) | board << 16; }

void FreeEntry(MsCliFeatEntryRec* e) {
    if (!e) return;
    MemFree(e->storage);
    MemFree(e);
}

void ReleaseEntries(MsCliFeatGroup* g) {
    for (u32 i = 0; i < g->entries.count; i++) FreeEntry(g->entries.data[i]);
    g->entries.FreeStorage();
}

void PostReady(u32 board, u32 list) {
    MsCliFeatNotice n = {board, list};
    MsCliPost(MSCLI_NOTICE_FEATS, &n);
}

}  // namespace

void MsCliFeatAdd(MsCliCtx* c, u32 board, u32 value, u32 list, u32 index, u32 value2, const wchar* text, u32 partCount,
                  const wchar (*parts)[20]) {
    u32 key = Key(board, list);
    MsCliFeatGroup* g = c->feats.Find(key);
    if (!g) {
        g = new (MemAlloc(sizeof(MsCliFeatGroup), MEM_FLAG_ZERO, kSrc, __LINE__)) MsCliFeatGroup();
        HashLinks::Init(&g->links);
        g->key = key;
        g->board = board;
        g->list = list;
        c->feats.Add(g, HashKeyU32::HashOf(key));
    } else if (g->complete) {
        // A new transmission begins.
        ReleaseEntries(g);
        g->complete = 0;
    }
    // Capped before the sizes are added up, so the measuring and copying loops cover the same
    // parts.
    if (partCount > 8) partCount = 8;

    // The text and the parts share one buffer, each terminated.
    u32 chars = StrLenW(text) + 1;
    // Text "abc" with parts "x" and "yz" needs 4 + 2 + 3 = 9 characters.
    for (u32 p = 0; p < partCount; p++) chars += StrLenW(parts[p]) + 1;
    MsCliFeatEntryRec* e = (MsCliFeatEntryRec*)MemAlloc(sizeof(MsCliFeatEntryRec), MEM_FLAG_ZERO, kSrc, __LINE__);
    e->storage = (wchar*)MemAlloc(chars * sizeof(wchar), 0, kSrc, __LINE__);
    wchar* at = e->storage;
    MsCliFeatEntry& entry = e->entry;
    entry = {board, value, list, index, value2, at, partCount, {}};
    u32 n = StrLenW(text) + 1;
    memcpy(at, text, n * sizeof(wchar));
    at += n;
    for (u32 p = 0; p < partCount; p++) {
        entry.parts[p] = at;
        n = StrLenW(parts[p]) + 1;
        memcpy(at, parts[p], n * sizeof(wchar));
        at += n;
    }

    // Entries may come in any order; the gaps stay null, which MsCliFeatGet checks for.
    g->entries.GrowCount(index + 1, true);
    // An index sent twice keeps the later entry.
    FreeEntry(g->entries.data[index]);
    g->entries.data[index] = e;
}

void MsCliFeatComplete(MsCliCtx* c, u32 board, u32 list) {
    MsCliFeatGroup* g = c->feats.Find(Key(board, list));
    if (!g) return;
    // A list completed again without entries in between is an empty list.
    if (g->complete) ReleaseEntries(g);
    g->complete = 1;
    g->time = TimeGetMs();
    PostReady(board, list);
}

void MsCliFeatClear(MsCliCtx* c) {
    while (MsCliFeatGroup* g = c->feats.First()) {
        // Unlinked before it is destroyed, so First moves on to another group.
        c->feats.Remove(g);
        ReleaseEntries(g);
        g->~MsCliFeatGroup();
        MemFree(g);
    }
}

void MsCliFeatRequest(u32 board, u32 list) {
    MsCliFeatGroup* g = MsCliGetCtx()->feats.Find(Key(board, list));
    // Time 0 means never completed. Completed at 5000, a request at 64999 is served from the cache
    // and one at 65000 goes to the server.
    if (g && g->time != 0 && TimeGetMs() - g->time < kCacheMs) {
        PostReady(board, list);
        return;
    }
    MsCliSendFeatRequest(board, list);
}

const MsCliFeatEntry* MsCliFeatGet(u32 board, u32 list, u32 index) {
    const MsCliFeatGroup* g = MsCliGetCtx()->feats.Find(Key(board, list));
    if (!g || index >= g->entries.count || !g->entries.data[index]) return nullptr;
    // Points into the cached entry, so it is valid only until that entry is replaced or its list
    // released.
    return &g->entries.data[index]->entry;
}

// The file table: the content files that items name, queued with the downloader once per
// file id, and the notice that tells the windows an item's files are in.
#include <stddef.h>

#include "Av/Cps.h"
#include "Base/Rtl/Prop.h"
#include "ItCli/ItCliInt.h"
#include "Net/Dn/Dn.h"

using ItemClient::CFileTable;
using ItemClient::FileDef;

namespace {

// The downloader's flags for item files and for composite files.
const u32 kItemFileFlags = 20;
const u32 kCompositeFileFlags = 16;

}  // namespace

void ItCliFileTableInit(CFileTable* t) {
    t->defs.Init((i32)offsetof(FileDef, links), 8);
    t->scratch.Construct();
    t->pending.Construct();
}

void ItCliFileTableAdd(CFileTable* t, u32 item, u32 count, const u32* ids) {
    bool fresh = false;
    for (u32 i = 0; i < count; i++) {
        if (t->defs.Find(ids[i])) continue;
        FileDef* d = (FileDef*)t->pool.Alloc(sizeof(FileDef), "ItemClient::CFileTable::FileDef");
        d->key = ids[i];
        d->loaded = 0;
        HashLinks::Init(&d->links);
        t->defs.Add(d, ids[i]);
        fresh = true;
    }
    if (!fresh) return;
    DnApiQueueFiles(count, ids, kItemFileFlags);
    if (!t->notify) return;
    // The item waits before the callback is registered: a downloader with nothing to fetch
    // calls it at once, and the notice must find the item there.
    t->pending.Add(item);
    if (!t->idleRegistered) {
        t->idleRegistered = 1;
        DnAddIdleCallback(ItCliFileTableOnIdle, 1);
    }
}

void ItCliFileTableAddComposite(CFileTable* t, u32 modelFileId) {
    t->scratch.count = 0;
    CpsAddToManifest(1, &modelFileId, &t->scratch);
    DnApiQueueFiles(t->scratch.count, t->scratch.data, kCompositeFileFlags);
}

void ItCliFileTableOnIdle() {
    // The downloader calls back on the game thread; a context that is gone has unregistered.
    if (ItCliCtx* c = (ItCliCtx*)PropGet(PROP_SLOT_ITEMS)) ItCliFileTableFlush(&c->files);
}

void ItCliFileTableFlush(CFileTable* t) {
    for (FileDef* d = t->defs.First(); d; d = t->defs.Next(d)) d->loaded = 1;
    // The list is taken over first: a window that asks for more files while it hears the
    // notice starts a list and a callback of its own.
    Array<u32> pending;
    pending.data = t->pending.data;
    pending.capacity = t->pending.capacity;
    pending.count = t->pending.count;
    t->pending.InitEmpty();
    t->idleRegistered = 0;
    if (!t->notify) return;
    ItCliCtx* c = ItCliGetCtx();
    for (u32 i = 0; i < pending.count; i++) {
        // An item destroyed while its files came in is no longer news.
        if (!ItCliItemFind(c, pending.data[i])) continue;
        u32 words[1] = {pending.data[i]};
        ItCliPost(ITCLI_NOTICE_FILES_READY, words);
    }
}

void ItCliFileTableClear(CFileTable* t) {
    while (FileDef* d = t->defs.First()) {
        t->defs.Remove(d);
        t->pool.Free(d);
    }
    t->notify = 0;
    if (t->idleRegistered) DnRemoveIdleCallback(ItCliFileTableOnIdle);
    t->idleRegistered = 0;
    t->pending.FreeStorage();
}

// The list of observable games: games arrive one by one and replace the list as a whole at
// the server's commit; the list request goes out at most once per 15 seconds.
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "MsCli/MsCliInt.h"

namespace {

const char kSrc[] = "MsCli";
const u32 kListIntervalMs = 15000;

// The record is made by placement new over a MemAlloc block, so the destructor is called by hand
// and the block goes back through MemFree; a plain delete would not match how it was made.
void FreeGame(MsCliObsRecord* g) {
    g->~MsCliObsRecord();
    MemFree(g);
}

// Frees the records and then the pointer array, but leaves the hash alone: records still linked in
// observedHash have to be removed from it first.
void FreeList(Array<MsCliObsRecord*>* list) {
    for (u32 i = 0; i < list->count; i++) FreeGame(list->data[i]);
    list->FreeStorage();
}

}  // namespace

void MsCliObserveAddGame(MsCliCtx* c, u32 gameId, u32 mapId, u32 rank, const u32 bytes[3], u32 teamCount,
                         const MsCliObsWireTeam* teams) {
    void* block = MemAlloc(sizeof(MsCliObsRecord), MEM_FLAG_ZERO, kSrc, __LINE__);
    MsCliObsRecord* g = new (block) MsCliObsRecord();
    HashLinks::Init(&g->links);
    g->key = gameId;
    MsCliObsGame& game = g->game;
    game.gameId = gameId;
    game.mapId = mapId;
    game.rank = rank;
    memcpy(game.bytes, bytes, sizeof game.bytes);
    // The loops below run on this clamped count, so a wire count of 5 fills two teams and ignores
    // the rest.
    game.teamCount = teamCount < 2 ? teamCount : 2;
    for (u32 t = 0; t < game.teamCount; t++) {
        const MsCliObsWireTeam& w = teams[t];
        MsCliObsTeam& team = game.teams[t];
        team.byte1 = w.bytes[0];
        team.flag0 = w.flags & 1;
        team.flag1 = (w.flags >> 1) & 1;
        // The wire's first byte went to byte1 above, so bytes 1 to 5 land in slots 0 to 4.
        for (u32 k = 0; k < 5; k++) team.bytes[k] = w.bytes[k + 1];
        team.value = w.value;
        team.value2 = w.value2;
        StrCopyW(g->names[t], w.name, 48);
    }
    // These pointers aim at the record's own name buffers, so they last as long as the record and
    // would go wrong if it were copied elsewhere by value.
    for (u32 t = 0; t < game.teamCount; t++) game.teams[t].name = g->names[t];
    c->observePending.Add(g);
}

// Old games leave the hash before they are freed, because the hash links live inside the records.
// With nothing pending, the result is an empty list, and the notice is still posted.
void MsCliObserveCommit(MsCliCtx* c) {
    for (u32 i = 0; i < c->observed.count; i++) c->observedHash.Remove(c->observed.data[i]);
    FreeList(&c->observed);
    for (u32 i = 0; i < c->observePending.count; i++) {
        MsCliObsRecord* g = c->observePending.data[i];
        c->observedHash.Add(g, HashKeyU32::HashOf(g->key));
        c->observed.Add(g);
    }
    // The records now belong to the observed list, so the pending pointer array is released
    // without freeing them.
    c->observePending.FreeStorage();
    MsCliPost(MSCLI_NOTICE_OBSERVE_LIST, nullptr);
}

void MsCliObserveClear(MsCliCtx* c) {
    for (u32 i = 0; i < c->observed.count; i++) c->observedHash.Remove(c->observed.data[i]);
    FreeList(&c->observed);
    FreeList(&c->observePending);
}

u32 MsCliObserveGetCount() { return MsCliGetCtx()->observed.count; }

// The returned pointer aims into a listed record and goes stale at the next commit or clear.
const MsCliObsGame* MsCliObserveGetGame(u32 index) {
    MsCliCtx* c = MsCliGetCtx();
    return index < c->observed.count ? &c->observed.data[index]->game : nullptr;
}

const MsCliObsGame* MsCliObserveFindGame(u32 gameId) {
    const MsCliObsRecord* g = MsCliGetCtx()->observedHash.Find(gameId);
    return g ? &g->game : nullptr;
}

void MsCliObserveRequestGame(u32 gameId) {
    // The list is the server's, renewed by its answers: a game gone from it is not asked for.
    if (!MsCliObserveFindGame(gameId)) {
        LogPrintf(2, "%s: observed game %u is not listed; its request not sent", kSrc, gameId);
        return;
    }
    MsCliSendObserveGame(gameId);
}

void MsCliObserveRequestList() {
    MsCliCtx* c = MsCliGetCtx();
    u32 now = TimeGetMs();
    // Zero means no request has been sent yet. The unsigned difference survives a wrap of the
    // clock: from 0xFFFFF000 to 0x1000 it gives 8192 ms, still under the interval. A held-back
    // request posts the notice anyway, so listeners can use the list already held.
    if (c->observeRequestTime != 0 && now - c->observeRequestTime < kListIntervalMs) {
        MsCliPost(MSCLI_NOTICE_OBSERVE_LIST, nullptr);
        return;
    }
    MsCliSendEmpty(0x96);
    c->observeRequestTime = now;
}

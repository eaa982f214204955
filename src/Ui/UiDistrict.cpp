// The district counts context: per outpost map and district key, the eleven instance counts
// the account service reported, asked for at most every 30 seconds per entry.
#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Evt/Evt.h"
#include "Fr/Fr.h"
#include "MsCli/MsCli.h"
#include "Net/Gc/Gc.h"
#include "Ui/Ui.h"

namespace {

// Caches instance counts by map and district key and refreshes them on demand.
// UiDistrictCountsRequest finds or adds an entry and sends a query unless one is pending or the
// counts are fresh; OnReply later fills the entry and posts UI_NOTICE_DISTRICT_COUNTS, after which
// UiDistrictCountsGet can read it. All of this works on g_ctx, so UiDistrictCountsCreate must come
// first.
const char kUiDistrictSrc[] = "UiDistrictCounts";
const u32 kReplyKind = 27;
const u32 kFreshSeconds = 30;
const u32 kPruneSeconds = 300;

struct Entry {
    u32 mapId;
    u32 key;
    u32 counts[GC_DISTRICT_SLOTS];
    // Set by the first good reply; until then the counts are zero.
    u32 valid;
    // A query is on its way, which holds back further ones for this entry.
    u32 pending;
    u32 answerTime;
};

// The reply as the session posts it after its three header words.
struct Reply {
    i32 result;
    u32 target;
    u32 mapId;
    u32 key;
    u32 total;
    u32 counts[GC_DISTRICT_SLOTS];
};

struct Context {
    Array<Entry*> entries;  // newest first
};
Context* g_ctx;

Context* Get(u32 line) {
    if (!g_ctx) EdAssertFail("s_context", kUiDistrictSrc, line);
    return g_ctx;
}

Entry* Find(u32 mapId, u32 key) {
    Context* c = Get(ED_LINE(50));
    for (u32 i = 0; i < c->entries.count; i++) {
        Entry* e = c->entries.data[i];
        if (e->mapId == mapId && e->key == key) return e;
    }
    return nullptr;
}

// Whole seconds, rounded down: an answer 30,999 ms old counts as 30 and is still fresh.
u32 AgeSeconds(const Entry* e) { return (TimeGetMs() - e->answerTime) / 1000; }

void FreeWhere(bool (*drop)(const Entry*)) {
    Context* c = Get(ED_LINE(62));
    // Walks backwards so that removing an entry cannot make the loop skip one.
    for (u32 i = c->entries.count; i-- > 0;) {
        Entry* e = c->entries.data[i];
        if (!drop(e)) continue;
        MemFree(e);
        c->entries.RemoveAt(i);
    }
}

void OnReply(const EvtDispatchInfo* info, const void* data) {
    // The header takes 12 bytes; a shorter message would make the subtraction below wrap around.
    if (!data || info->size < 12) return;
    u32 head[3];
    memcpy(head, data, sizeof head);
    if (head[0] != kReplyKind) return;
    u32 bytes = info->size - 12;
    // Trusts neither length alone: the smaller of the bytes received and the length in the header
    // must cover a whole Reply.
    if (head[2] < bytes) bytes = head[2];
    if (bytes < sizeof(Reply)) {
        LogPrintf(2, "UiDistrictCounts: reply of %u bytes dropped", bytes);
        return;
    }
    Reply r;
    memcpy(&r, (const u8*)data + 12, sizeof r);
    if (!g_ctx) return;
    Entry* e = Find(r.mapId, r.key);
    if (r.result != 0) {
        // The entry may be asked again: left pending, it would wait for the next pruning.
        LogPrintf(0, "Query outpost instances failed (Err = %d)", r.result);
        if (e) e->pending = 0;
        return;
    }
    // The entry may have been pruned or cleared while the query was under way; the late answer is
    // then dropped.
    if (!e) return;
    memcpy(e->counts, r.counts, sizeof e->counts);
    e->valid = 1;
    e->pending = 0;
    e->answerTime = TimeGetMs();
    u32 notice[2] = {r.mapId, r.key};
    // Posted last, so that a listener reading the counts sees the new ones.
    FrPostNotice(UI_NOTICE_DISTRICT_COUNTS, notice, nullptr);
}

}  // namespace

void UiDistrictCountsCreate() {
    if (g_ctx) EdAssertFail("!s_context", kUiDistrictSrc, ED_LINE(104));
    g_ctx = new (MemAlloc(sizeof(Context), 0, kUiDistrictSrc, ED_LINE(105))) Context();
    EvtSubscribe(EVT_POSTED, OnReply, 0);
}

void UiDistrictCountsDestroy() {
    Get(ED_LINE(110));
    EvtUnsubscribe(EVT_POSTED, OnReply);
    // Needs g_ctx still set, since the entries are reached through it. The context was built in
    // raw memory, so its destructor is then run by hand before the memory is freed.
    UiDistrictCountsClear();
    g_ctx->~Context();
    MemFree(g_ctx);
    g_ctx = nullptr;
}

void UiDistrictCountsClear() {
    FreeWhere([](const Entry*) { return true; });
}

void UiDistrictCountsPrune() {
    FreeWhere([](const Entry* e) { return AgeSeconds(e) > kPruneSeconds; });
}

void UiDistrictCountsRequest(u32 mapId, u32 key) {
    Entry* e = Find(mapId, key);
    if (!e) {
        e = (Entry*)MemAlloc(sizeof(Entry), 0, kUiDistrictSrc, ED_LINE(129));
        memset(e, 0, sizeof *e);
        e->mapId = mapId;
        e->key = key;
        e->answerTime = 0xFFFFFFFFu;
        Context* c = Get(ED_LINE(134));
        c->entries.Add(e);
        // Moves the older entries down one place to put the new one at the front; the Add above
        // served to grow the array.
        c->entries.MoveRange(1, 0, c->entries.count - 1);
        c->entries.data[0] = e;
    }
    if (e->pending) return;
    if (e->valid && AgeSeconds(e) <= kFreshSeconds) return;
    if (GcGetAuthError() != 0) GcLoginWithPortal(nullptr, nullptr, nullptr, nullptr);
    GcGetDistrictCounts(MsCliGetRedirectTarget(mapId, 0), mapId, key);
    e->pending = 1;
}

u32 UiDistrictCountsState(u32 mapId, u32 key) {
    const Entry* e = Find(mapId, key);
    if (!e) return 0;
    // 0 means no entry, 2 counts older than 30 seconds, and 1 everything else, including an entry
    // still waiting for its first answer.
    return (e->valid && AgeSeconds(e) > kFreshSeconds) ? 2 : 1;
}

u32 UiDistrictCountsGet(u32 mapId, u32 key, u32 index) {
    const Entry* e = Find(mapId, key);
    // Callers need an entry first, from UiDistrictCountsRequest; a nonzero UiDistrictCountsState
    // shows there is one.
    if (!e) EdAssertFail("entry", kUiDistrictSrc, ED_LINE(155));
    if (index > 10) EdAssertFail("index <= 10", kUiDistrictSrc, ED_LINE(156));
    return e->counts[index];
}

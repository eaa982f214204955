// The dependency table: for every base id its current file id and the bases it needs. The
// table file is {u32 0; records {file id, base id, dependency bases..., 0}} up to its exact
// end. Expansion turns requested bases into the ordered set of files to fetch, each base
// after everything it depends on.
#include <stddef.h>
#include <stdlib.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Pool.h"
#include "Host/Os/OsLock.h"
#include "Net/Fc/FcInternal.h"

namespace {

const char kDepSrc[] = "FcDep";

struct LookupFileDepend {
    HashLinks node;
    u32 key;  // base id
    u32 fileId;
    u32 dependencyCount;
    u32 firstDependency;  // index into the shared dependency array
    u32 walk;             // the expansion that last began expanding this entry
};

struct SortFileDepend {
    HashLinks node;
    u32 key;  // base id
    u32 fileId;
};

OsLock s_depLock = OS_LOCK_STATIC_INIT;
Hash<LookupFileDepend, HashKeyU32> s_table;
Array<u32> s_deps;  // every record's dependency list back to back
Pool s_depEntries;
u32 s_walk;
bool s_depReady;

// Under the lock.
void DepReady() {
    if (s_depReady) return;
    s_table.Init((i32)offsetof(LookupFileDepend, node), 2048);
    s_table.maxBuckets = 2048;
    s_deps.growStep = 64;
    s_depReady = true;
}

// Walks the records of a table image, calling record(file id, base id, dependencies,
// count) for each; stops at the first error or a nonzero result of record.
template <class F>
u32 WalkRecords(u32 bytes, const void* data, F record) {
    if (!data || bytes < 4) return FC_DEP_ERR_SHORT;
    const u8* p = (const u8*)data;
    if (OsLoadLe32(p) != 0) return FC_DEP_ERR_HEADER;
    u32 at = 4;
    while (at < bytes) {
        if (bytes - at < 8) return FC_DEP_ERR_SHORT;
        u32 fileId = OsLoadLe32(p + at);
        u32 baseId = OsLoadLe32(p + at + 4);
        if (fileId == 0) return FC_DEP_ERR_FILE_ID;
        if (baseId == 0) return FC_DEP_ERR_BASE_ID;
        at += 8;
        u32 first = at;
        for (;;) {
            if (bytes - at < 4) return FC_DEP_ERR_UNTERMINATED;
            u32 word = OsLoadLe32(p + at);
            at += 4;
            if (word == 0) break;
        }
        if (u32 error = record(fileId, baseId, p + first, (at - 4 - first) / 4)) return error;
    }
    return 0;
}

LookupFileDepend* NewEntry(u32 baseId, u32 fileId) {
    LookupFileDepend* e = (LookupFileDepend*)s_depEntries.Alloc(sizeof(LookupFileDepend), "LookupFileDepend");
    MemZero(e, sizeof *e);
    HashLinks::Init(&e->node);
    e->key = baseId;
    e->fileId = fileId;
    return e;
}

void FreeAllEntries() {
    while (LookupFileDepend* e = s_table.First()) {
        s_table.Remove(e);
        s_depEntries.Free(e);
    }
}

}  // namespace

struct FcDepExpandState {
    Array<uintptr_t> stack;  // entry pointers; bit 0 marks emit-without-expanding
    Pool items;
    Hash<SortFileDepend, HashKeyU32> result;
};

u32 FcDepParse(u32 bytes, const void* data) {
    OsLockEnter(&s_depLock);
    DepReady();
    if (data && bytes >= 4) s_deps.Reserve(s_deps.count + (bytes - 4) / 4, s_deps.count);
    Array<LookupFileDepend*> added;
    u32 error = WalkRecords(bytes, data, [&](u32 fileId, u32 baseId, const u8* deps, u32 n) -> u32 {
        if (s_table.Find(baseId)) {
            LogPrintf(2, "FcDep: base %#x listed twice", baseId);
            return FC_DEP_ERR_DUPLICATE;
        }
        LookupFileDepend* e = NewEntry(baseId, fileId);
        e->dependencyCount = n;
        e->firstDependency = s_deps.count;
        for (u32 k = 0; k < n; k++) s_deps.Add(OsLoadLe32(deps + 4 * k));
        s_table.Add(e, HashKeyU32::HashOf(baseId));
        added.Add(e);
        return 0;
    });
    // Every dependency must name a base of the table: the expansion relies on it.
    for (u32 i = 0; !error && i < added.count; i++) {
        const LookupFileDepend* e = added.data[i];
        for (u32 k = 0; k < e->dependencyCount; k++) {
            u32 dep = s_deps.data[e->firstDependency + k];
            if (!s_table.Find(dep)) {
                LogPrintf(2, "FcDep (%#x, %#x:%#x)", dep, e->fileId, e->key);
                error = FC_DEP_ERR_UNKNOWN_BASE;
                break;
            }
        }
    }
    s_deps.SetAlloc(s_deps.count, s_deps.count);
    OsLockLeave(&s_depLock);
    return error;
}

void FcDepListAll(Array<FcPair>* pairs) {
    OsLockEnter(&s_depLock);
    DepReady();
    for (LookupFileDepend* e = s_table.First(); e; e = s_table.Next(e)) pairs->Add(FcPair{e->fileId, e->key});
    OsLockLeave(&s_depLock);
}

namespace {

void Emit(FcDepExpandState* state, const LookupFileDepend* e) {
    if (state->result.Find(e->key)) return;
    SortFileDepend* item = (SortFileDepend*)state->items.Alloc(sizeof(SortFileDepend), "SortFileDepend");
    MemZero(item, sizeof *item);
    HashLinks::Init(&item->node);
    item->key = e->key;
    item->fileId = e->fileId;
    state->result.Add(item, HashKeyU32::HashOf(item->key));
}

}  // namespace

void FcDepExpand(Array<FcPair>* pairs, FcDepExpandState** statePtr, u32 noExpansion) {
    FcDepExpandState* state = *statePtr;
    if (!state) {
        state = new (MemAlloc(sizeof(FcDepExpandState), MEM_FLAG_ZERO, kDepSrc, __LINE__)) FcDepExpandState();
        state->stack.growStep = 64;
        state->result.Init((i32)offsetof(SortFileDepend, node), 8);
        *statePtr = state;
    }
    OsLockEnter(&s_depLock);
    DepReady();
    if (++s_walk == 0) {
        for (LookupFileDepend* e = s_table.First(); e; e = s_table.Next(e)) e->walk = 0;
        s_walk = 1;
    }
    for (u32 i = pairs->count; i-- > 0;) {
        LookupFileDepend* e = s_table.Find(pairs->data[i].baseId);
        if (e) state->stack.Add((uintptr_t)e | (noExpansion ? 1 : 0));
    }
    while (state->stack.count) {
        uintptr_t top = state->stack.Pop();
        LookupFileDepend* e = (LookupFileDepend*)(top & ~(uintptr_t)1);
        if ((top & 1) || e->dependencyCount == 0) {
            Emit(state, e);
            continue;
        }
        if (e->walk == s_walk) {
            // Its expansion has begun: either it was emitted already, or it depends on
            // itself through the entries above it on the stack. Its marked copy emits it.
            if (!state->result.Find(e->key)) LogPrintf(2, "FcDep: dependency cycle through %#x", e->key);
            continue;
        }
        e->walk = s_walk;
        state->stack.Add(top | 1);
        for (u32 k = 0; k < e->dependencyCount; k++) {
            LookupFileDepend* d = s_table.Find(s_deps.data[e->firstDependency + k]);
            if (d)
                state->stack.Add((uintptr_t)d);
            else
                LogPrintf(2, "FcDep (%#x, %#x:%#x)", s_deps.data[e->firstDependency + k], e->fileId, e->key);
        }
    }
    OsLockLeave(&s_depLock);
    pairs->count = 0;
    while (SortFileDepend* item = state->result.First()) {
        pairs->Add(FcPair{item->fileId, item->key});
        state->result.Remove(item);
        state->items.Free(item);
    }
}

void FcDepFreeExpandState(FcDepExpandState* state) {
    if (!state) return;
    state->~FcDepExpandState();
    MemFree(state);
}

u32 FcDepParsePairs(u32 bytes, const void* data, Array<FcPair>* pairs) {
    u32 first = pairs->count;
    u32 error = WalkRecords(bytes, data, [&](u32 fileId, u32 baseId, const u8*, u32) -> u32 {
        pairs->Add(FcPair{fileId, baseId});
        return 0;
    });
    if (error) {
        pairs->Truncate(first);
        return error;
    }
    if (pairs->count - first > 1)
        qsort(pairs->data + first, pairs->count - first, sizeof(FcPair), [](const void* a, const void* b) {
        u32 x = ((const FcPair*)a)->baseId, y = ((const FcPair*)b)->baseId;
        return x < y ? -1 : x > y ? 1 : 0;
    });
    pairs->Add(FcPair{0xFFFFFFFFu, 0xFFFFFFFFu});
    return 0;
}

void FcDepClear() {
    OsLockEnter(&s_depLock);
    DepReady();
    FreeAllEntries();
    s_deps.FreeStorage();
    OsLockLeave(&s_depLock);
}

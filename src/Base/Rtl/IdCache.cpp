// Open-addressing id set.
#include "Base/Rtl/IdCache.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

void IdCache::Init(u32 n) {
    if (used != 0) return;
    u64 want = 2ull * n;
    u64 count = 1;
    while (count < want) count <<= 1;
    if (count > 0x80000000ull) ExeHeapOutOfMemory("IdCache", ED_LINE(0));
    mask = (u32)count - 1;
    slots.SetAlloc((u32)count, (u32)count);
    memset(slots.data, 0, (size_t)count * sizeof(u32));
}

u32 IdCache::Insert(u32 id) {
    // 0 marks an empty slot: storing it would be counted but could never be found.
    if (id == 0) return 0;
    u32 start = id & mask;
    u32 i = start;
    do {
        u32* slot = slots.At(i);
        if (*slot == 0) {
            *slot = id;
            return 1;
        }
        if (*slot == id) return 0;
        i = (i + 1) & mask;
    } while (i != start);
    EdAssertFail("", "IdCache", ED_LINE(33));
}

void IdCache::AddMany(u32 n, const u32* ids) {
    if (((u64)used + n) * 3 < (u64)slots.count * 2) {
        for (u32 k = 0; k < n; ++k) used += Insert(ids[k]);
        return;
    }
    Array<u32> all;
    all.SetAlloc(used + n, 0);
    for (u32 k = 0; k < slots.count; ++k)
        if (slots.data[k]) all.Add(slots.data[k]);
    for (u32 k = 0; k < n; ++k) all.Add(ids[k]);
    Rebuild(all.count, all.data);
}

bool IdCache::Contains(u32 id) const {
    if (used == 0 || id == 0) return false;
    u32 start = id & mask;
    u32 i = start;
    do {
        u32 v = *slots.AtConst(i);
        if (v == id) return true;
        if (v == 0) return false;
        i = (i + 1) & mask;
    } while (i != start);
    return false;
}

void IdCache::Rebuild(u32 n, const u32* ids) {
    used = 0;
    Init(n);
    for (u32 k = 0; k < n; ++k) used += Insert(ids[k]);
}

void IdCache::Clear() {
    used = 0;
    if (slots.count) memset(slots.data, 0, (size_t)slots.count * sizeof(u32));
}

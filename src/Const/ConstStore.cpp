// Store entries and their groups of one type. The entries are game content that this
// build does not carry: they are numbered and of type 0, one group.
#include <algorithm>

#include "Const/ConstInternal.h"

namespace {

const char kConstStoreSrc[] = "ConstStore";

struct StoreTable {
    ConstStoreRec recs[CONST_STORE_COUNT];
    StoreTable() : recs() {
        for (u32 i = 0; i < CONST_STORE_COUNT; ++i) recs[i].id = i;
    }
};

const StoreTable s_store;

}  // namespace

u32 ConstStoreBuildGroups(const ConstStoreRec* table, u32 count, const ConstStoreRec** sorted,
                          ConstStoreGroup* groups) {
    for (u32 i = 0; i < count; ++i) sorted[i] = &table[i];
    std::sort(sorted, sorted + count,
              [](const ConstStoreRec* a, const ConstStoreRec* b) { return a->type < b->type; });
    u32 n = 0;
    for (u32 i = 0; i < count; ++i) {
        if (i == 0 || sorted[i]->type != sorted[i - 1]->type) groups[n++].first = &sorted[i];
        groups[n - 1].last = &sorted[i];
    }
    return n;
}

namespace {
// Built in place: the groups point into the sorted array.
struct StoreIndex {
    const ConstStoreRec* sorted[CONST_STORE_COUNT];
    ConstStoreGroup groups[CONST_STORE_COUNT];
    u32 groupCount;
    StoreIndex() { groupCount = ConstStoreBuildGroups(s_store.recs, CONST_STORE_COUNT, sorted, groups); }
};

const StoreIndex s_storeIndex;

}  // namespace

const ConstStoreRec* ConstStoreGet(u32 entry) {
    CONST_CHECK(entry < CONST_STORE_COUNT, kConstStoreSrc);
    return &s_store.recs[entry];
}

u32 ConstStoreGetGroupCount() { return s_storeIndex.groupCount; }

ConstStoreGroup ConstStoreGetGroup(u32 group) {
    CONST_CHECK(group < s_storeIndex.groupCount, kConstStoreSrc);
    return s_storeIndex.groups[group];
}

u32 ConstStoreMapKind(u32 a, u32 type) {
    if (a != 2) return 1;
    switch (type) {
    case 2: return 3;
    case 3: return 5;
    case 4: return 4;
    case 5: return 6;
    default: return 2;
    }
}

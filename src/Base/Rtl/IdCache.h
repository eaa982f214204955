// A set of non-zero 32-bit ids: open addressing with linear probing, kept below two thirds full.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

struct IdCache {
    u32 used = 0;         // ids stored
    u32 mask = 0;         // slot count - 1
    Array<u32> slots;     // 0 marks an empty slot; the slot count is a power of two

    // Sizes an empty set for n ids: 2n slots rounded up to a power of two, all cleared.
    void Init(u32 n);
    // Stores an id: 1 when new, 0 when already present (or 0, which is never stored).
    // The caller counts used.
    u32 Insert(u32 id);
    // Adds n ids, counting the new ones; a batch that would fill two thirds or more of the
    // slots rebuilds the set sized for the old and new ids together.
    void AddMany(u32 n, const u32* ids);
    bool Contains(u32 id) const;
    // Empties the set, sizes it for n ids and stores them.
    void Rebuild(u32 n, const u32* ids);
    // Empties the set; the slot count stays.
    void Clear();
};

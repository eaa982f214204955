// The market store: quotes collected row by row and committed to one of six slots. No query
// reads it; notice 0x100000F2 reports each change.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "ItCli/ItCliInt.h"

#include <new>

namespace {

// Packs the slot and a row count into two words, slot first. Commit, removal and clearing all
// report through here.
void Post(u32 slot, u32 rows) {
    u32 words[2] = {slot, rows};
    ItCliPost(ITCLI_NOTICE_MARKET, words);
}

// Moves the buffer instead of copying rows. The target's old storage is freed first, and the
// source is reset so that two arrays never own one buffer.
void MoveRows(Array<ItCliQuote>* to, Array<ItCliQuote>* from) {
    to->FreeStorage();
    to->data = from->data;
    to->capacity = from->capacity;
    to->count = from->count;
    from->InitEmpty();
}

}  // namespace

void ItCliMarketAddQuote(ItCliMarkets* m, u32 item, u32 a, u32 b, u32 age) {
    // The age becomes a point in time: an age of 40 at second 1000 is stored as 960.
    m->pending.Add({item, a, b, TimeGetSeconds2001() - age});
}

void ItCliMarketCommit(ItCliMarkets* m, u32 slot, u32 value) {
    if (slot >= ITCLI_MARKET_SLOTS) return;
    ItCliMarketSlot*& s = m->slots[slot];
    if (!s) {
        // Placement new on allocated memory, so clearing must call the destructor by hand before
        // MemFree.
        s = new (MemAlloc(sizeof(ItCliMarketSlot), MEM_FLAG_ZERO, "ItCliMarket", __LINE__)) ItCliMarketSlot();
        s->rows.InitGrow16();
    } else {
        s->rows.count = 0;
        s->value = 0;
    }
    // With nothing pending the slot stays at zero rows but still takes the new value.
    if (m->pending.count) MoveRows(&s->rows, &m->pending);
    s->value = value;
    Post(slot, s->rows.count);
}

void ItCliMarketRemoveItem(ItCliMarkets* m, u32 item) {
    for (u32 slot = 0; slot < ITCLI_MARKET_SLOTS; slot++) {
        ItCliMarketSlot* s = m->slots[slot];
        if (!s) continue;
        for (u32 i = 0; i < s->rows.count; i++)
            if (s->rows.data[i].item == item) {
                u32 before = s->rows.count;
                s->rows.RemoveAtUnordered(i);
                Post(slot, before);
                // At most one row per slot goes.
                break;
            }
    }
}

void ItCliMarketClear(ItCliMarkets* m) {
    for (u32 slot = 0; slot < ITCLI_MARKET_SLOTS; slot++) {
        if (ItCliMarketSlot* s = m->slots[slot]) {
            s->~ItCliMarketSlot();
            MemFree(s);
            m->slots[slot] = nullptr;
            Post(slot, 0);
        }
    }
    m->pending.FreeStorage();
}

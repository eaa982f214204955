// Bag records: the bag table (found by bag id), the slots of a bag and the items in them.
#include <stddef.h>
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "ItCli/ItCliInt.h"

namespace {

// Keeps the bag records in a table with reusable places and maintains the links between bags and
// items. A bag is allocated blank, then ItCliBagSet gives it its id, slots and provider. Bag and
// item point at each other, through slots and container and through provider and providedBag, so
// both sides must change together. ItCliBagDiscard cuts these ties and must come before
// ItCliBagRelease, which frees the record without looking at them.
const char kSrc[] = "ItCliBag";

}  // namespace

void ItCliBagTableInit(ItCliBagTable* t) {
    t->table.Construct();
    t->freeSlots.Construct();
    t->all.SetLinkOffset((i32)offsetof(CBag, link));
}

// Freed table places are used first: after place 1 of 3 is released, the next bag takes 1 and the
// table stays at 3. The new bag has no slots until ItCliBagSet.
CBag* ItCliBagAlloc(ItCliBagTable* t) {
    u32 slot;
    if (t->freeSlots.count) {
        slot = t->freeSlots.Pop();
    } else {
        t->table.Add(nullptr);
        slot = t->table.count - 1;
    }
    CBag* bag = new (t->pool.Alloc(sizeof(CBag), "ItemClient::CBag")) CBag();
    bag->slots.Construct();
    ListLink::InitInNode(bag, offsetof(CBag, link));
    bag->kind = ITCLI_BAG_UNSET;
    bag->index = 0;
    bag->bagId = 0;
    bag->provider = nullptr;
    bag->used = 0;
    bag->owner = nullptr;
    bag->tableSlot = slot;
    t->table.data[slot] = bag;
    t->all.LinkLast(bag);
    return bag;
}

void ItCliBagRelease(ItCliBagTable* t, CBag* bag) {
    ED_ASSERT(bag->tableSlot < t->table.count && t->table.data[bag->tableSlot] == bag, kSrc, __LINE__);
    // The entry is nulled, not removed, so the tableSlot of other bags stays right.
    t->table.data[bag->tableSlot] = nullptr;
    t->freeSlots.Add(bag->tableSlot);
    ListLink::Unlink(&bag->link);
    bag->slots.FreeStorage();
    bag->~CBag();
    t->pool.Free(bag);
}

// A bag not yet set has id 0, so a search for 0 can find one.
CBag* ItCliBagFind(ItCliBagTable* t, u32 bagId) {
    for (u32 i = 0; i < t->table.count; i++)
        if (CBag* bag = t->table.data[i])
            if (bag->bagId == bagId) return bag;
    return nullptr;
}

u32 ItCliBagCount(const ItCliBagTable* t) { return t->table.count - t->freeSlots.count; }

void ItCliBagTableClear(ItCliBagTable* t) {
    for (u32 i = 0; i < t->table.count; i++)
        if (CBag* bag = t->table.data[i]) {
            // Items outlive the bags in ItCliCtxClear, so their container pointers must be cleared
            // before the bag's memory goes.
            ItCliBagEmpty(bag);
            if (bag->provider && bag->provider->providedBag == bag) bag->provider->providedBag = nullptr;
            ItCliBagRelease(t, bag);
        }
    t->table.FreeStorage();
    t->freeSlots.FreeStorage();
}

// Old slots are dropped without telling their items, so a bag in use must be emptied first.
void ItCliBagSet(CBag* bag, u32 kind, u32 index, u32 bagId, u32 slotCount, CItem* provider) {
    bag->kind = kind;
    bag->index = index;
    bag->bagId = bagId;
    bag->provider = provider;
    bag->used = 0;
    bag->slots.FreeStorage();
    bag->slots.GrowCount(slotCount, true);
    if (provider) provider->providedBag = bag;
}

void ItCliBagEmpty(CBag* bag) {
    for (u32 i = 0; i < bag->slots.count; i++) {
        CItem* item = bag->slots.data[i];
        if (!item) continue;
        // An item that already names another container keeps its placement; only the slot here is
        // cleared.
        if (item->container == bag) {
            item->container = nullptr;
            item->slot = 0;
            item->state &= ~(u32)ITEM_STATE_PLACED;
        }
        bag->slots.data[i] = nullptr;
    }
    bag->used = 0;
}

// Closes gaps and keeps the order: A, empty, B becomes A, B, empty, and B's slot goes from 2 to 1.
// The used count doesn't change.
void ItCliBagCompact(CBag* bag) {
    u32 to = 0;
    for (u32 from = 0; from < bag->slots.count; from++) {
        CItem* item = bag->slots.data[from];
        if (!item) continue;
        if (from != to) {
            bag->slots.data[to] = item;
            bag->slots.data[from] = nullptr;
            item->slot = (u8)to;
        }
        to++;
    }
}

// Keeps only the slot and the used count in step; the item's container, slot and placed bit are
// left to the caller. Replacing one item by another leaves the count alone.
void ItCliBagSetSlot(CBag* bag, u32 slot, CItem* item) {
    CItem** at = bag->slots.At(slot);
    if (!*at && item) bag->used++;
    if (*at && !item) bag->used--;
    *at = item;
}

void ItCliBagResize(CBag* bag, u32 slotCount) {
    // Items of the slots that are cut go out of the bag with them, so that no record keeps a
    // slot the bag no longer has.
    for (u32 i = slotCount; i < bag->slots.count; i++)
        if (CItem* item = bag->slots.data[i]) {
            if (item->container == bag) {
                item->container = nullptr;
                item->slot = 0;
                item->state &= ~(u32)ITEM_STATE_PLACED;
            }
            bag->used--;
        }
    // Cutting 10 slots to 6 keeps 6; growing 6 to 10 also keeps 6 and adds four.
    u32 keep = slotCount < bag->slots.count ? slotCount : bag->slots.count;
    bag->slots.SetAlloc(slotCount, keep);
    bag->slots.GrowCount(slotCount, true);
}

void ItCliBagDiscard(CBag* bag) {
    if (ItCliInventory* inv = bag->owner) {
        // Detaches only if the inventory still holds this very bag, as another may have taken its
        // place. The index is checked before it reads the array.
        bool attached = bag->kind == ITCLI_BAG_EQUIPMENT
                            ? inv->equipment == bag
                            : bag->index < ITCLI_BAG_PLACES && inv->bags[bag->index] == bag;
        if (attached) ItCliInvDetachBag(inv, bag);
    }
    ItCliBagEmpty(bag);
    if (bag->provider && bag->provider->providedBag == bag) bag->provider->providedBag = nullptr;
    bag->provider = nullptr;
}

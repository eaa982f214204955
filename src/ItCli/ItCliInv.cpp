// Inventories: the bag row of each agent the server equips, its equipment bag, the player's
// weapon sets, the held item and the gold, and the notices that tell the inventory windows,
// the equipment doll and the weapon bar what changed.
#include <initializer_list>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "ItCli/ItCliInt.h"

namespace {

// Each change follows one path: the records are altered first, then the matching notice is posted,
// because the notices carry values read back from the records. Every item move is built from a
// take and a place, which keep the bag slot and the item's container, slot and placed bit in step.
// Changes to equipment slots 0 and 1 also go on into the active weapon set. Bags belong to the
// context's bag table; an inventory holds pointers to them and gives them back when it is cleared.
const char kSrc[] = "ItCliInv";

// The number of words is not passed on, so each notice code implies the length of its payload. The
// words live only until the call ends.
void Post(u32 code, std::initializer_list<u32> words) { ItCliPost(code, words.begin()); }

// The equipment bag is left out because placing and taking handle it with notices of their own.
bool ReportsSlots(u32 kind) {
    return kind == ITCLI_BAG_CARRIED || kind == ITCLI_BAG_SINGLE_6 || kind == ITCLI_BAG_STORAGE ||
           kind == ITCLI_BAG_SINGLE_5;
}

u32 Id(const CItem* item) { return item ? item->id : 0; }

// The kind-1 notices of a bag that left its row place.
void PostCarriedDetached(ItCliInventory* inv, CBag* bag) {
    // Items are reported before the bag, so a listener still knows the row place each item names.
    // Attaching posts in the opposite order for the same reason.
    for (u32 s = 0; s < bag->slots.count; s++)
        if (CItem* item = bag->slots.data[s]) Post(ITCLI_NOTICE_ITEM_TAKEN, {inv->key, item->id, bag->index, s});
    Post(ITCLI_NOTICE_BAG_DETACHED, {inv->key, bag->index});
}

void PostCarriedAttached(ItCliInventory* inv, CBag* bag) {
    Post(ITCLI_NOTICE_BAG_ATTACHED, {inv->key, bag->index, Id(bag->provider)});
    for (u32 s = 0; s < bag->slots.count; s++)
        if (CItem* item = bag->slots.data[s]) Post(ITCLI_NOTICE_ITEM_PLACED, {inv->key, item->id, bag->index, s});
}

void ReleaseBag(ItCliCtx* c, CBag* bag) {
    ItCliBagEmpty(bag);
    // The provider may already point at another bag, and that link has to stay.
    if (bag->provider && bag->provider->providedBag == bag) bag->provider->providedBag = nullptr;
    ItCliBagRelease(&c->bags, bag);
}

// Back to an inventory without bags, items or gold. The equipment bag goes with the row, and
// the bags that were detached from the inventory forget it.
void Clear(ItCliCtx* c, ItCliInventory* inv) {
    for (CBag*& bag : inv->bags)
        if (bag) {
            ReleaseBag(c, bag);
            bag = nullptr;
        }
    if (inv->equipment) {
        ReleaseBag(c, inv->equipment);
        inv->equipment = nullptr;
    }
    // A detached bag keeps its owner pointer and is no longer in the row, so only a walk of the
    // whole bag table finds it. Without this step it would point at a freed inventory.
    for (u32 i = 0; i < c->bags.table.count; i++)
        if (CBag* bag = c->bags.table.data[i])
            if (bag->owner == inv) bag->owner = nullptr;
    inv->held = nullptr;
    inv->storageCount = 0;
    inv->activeSet = 0;
    inv->foreign = 0;
    inv->gold = 0;
    inv->storageGold = 0;
    for (auto& set : inv->sets) set[0] = set[1] = nullptr;
    MemFree(inv->equipTemplate);
    inv->equipTemplate = nullptr;
}

// The inventory leaves the table and is freed.
void Free(ItCliCtx* c, ItCliInventory* inv) {
    // The player pointer is a second reference to the same memory, so it is dropped before the
    // inventory is freed.
    if (c->player == inv) c->player = nullptr;
    Clear(c, inv);
    c->inventories.Remove(inv);
    inv->~ItCliInventory();
    MemFree(inv);
}

// An inventory the server removes takes its items with it: the windows that show them (the
// bags, the equipment and the doll, the weapon sets, a book open on one) learn that each left
// its place, as when the server takes them out one by one, and that each carried bag left the
// row. The items stay in use; only their places go.
void TakeAllOut(ItCliInventory* inv) {
    auto empty = [inv](CBag* bag) {
        if (!bag) return;
        // ItCliInvRemoveItem works from the item's own container and slot, not from this loop's.
        // The test skips an item whose record names another place, which would otherwise be taken
        // out of there.
        for (u32 s = 0; s < bag->slots.count; s++)
            if (CItem* item = bag->slots.data[s]; item && item->container == bag && item->slot == s)
                ItCliInvRemoveItem(inv, item);
    };
    // The bags stay in the row while their items leave, since the take-out notices read each bag's
    // index. The detach notices follow once the slots are empty, and Clear releases the bags
    // later.
    for (CBag* bag : inv->bags) empty(bag);
    empty(inv->equipment);
    for (CBag* bag : inv->bags)
        if (bag && bag->kind == ITCLI_BAG_CARRIED) Post(ITCLI_NOTICE_BAG_DETACHED, {inv->key, bag->index});
}

}  // namespace

// ---- the inventory table ----

ItCliInventory* ItCliInvFind(ItCliCtx* c, u32 agent) { return c->inventories.Find(agent); }

// The zeroed allocation provides the empty row, sets and gold. A flag of 0 marks the player's own
// inventory, and any other value makes it foreign, which turns off all weapon set handling for it.
// The agent must not be in the table yet, as nothing here looks for an earlier entry.
ItCliInventory* ItCliInvCreate(ItCliCtx* c, u32 agent, u32 flag) {
    ItCliInventory* inv =
        new (MemAlloc(sizeof(ItCliInventory), MEM_FLAG_ZERO, "ItCliInventory", __LINE__)) ItCliInventory();
    inv->key = agent;
    inv->foreign = flag != 0;
    HashLinks::Init(&inv->links);
    c->inventories.Add(inv, agent);
    if (flag == 0) c->player = inv;
    return inv;
}

void ItCliInvRemove(ItCliCtx* c, u32 agent) {
    ItCliInventory* inv = ItCliInvFind(c, agent);
    ED_ASSERT(inv != nullptr, kSrc, __LINE__);
    // The notices need the inventory intact, so they go out before Free, which posts nothing.
    TakeAllOut(inv);
    Free(c, inv);
}

// The session's end: the windows go with it, and nothing is told.
void ItCliInvTableClear(ItCliCtx* c) {
    while (ItCliInventory* inv = c->inventories.First()) Free(c, inv);
    c->player = nullptr;
}

// ---- bags in the row ----

void ItCliInvAttachBag(ItCliInventory* inv, CBag* bag) {
    if (bag->kind == ITCLI_BAG_EQUIPMENT) {
        ED_ASSERT(inv->equipment == nullptr, kSrc, __LINE__);
        inv->equipment = bag;
    } else {
        // A bag whose index lies outside the row is left as it is: no owner, no placed bits and no
        // notice.
        if (bag->index >= ITCLI_BAG_PLACES) return;
        ED_ASSERT(inv->bags[bag->index] == nullptr, kSrc, __LINE__);
        inv->bags[bag->index] = bag;
    }
    if (bag->kind == ITCLI_BAG_STORAGE) inv->storageCount++;
    // The bag may arrive already filled, so its items gain the placed bit together with it.
    for (u32 s = 0; s < bag->slots.count; s++)
        if (CItem* item = bag->slots.data[s]) item->state |= ITEM_STATE_PLACED;
    bag->owner = inv;
    if (bag->kind == ITCLI_BAG_CARRIED) PostCarriedAttached(inv, bag);
}

// Attaches a bag that an item provides. The provider's container is cleared without touching any
// slot, so the caller must have taken the item out of its bag beforehand. The bits of the items
// inside the bag are not changed here.
void ItCliInvAttachBagItem(ItCliInventory* inv, CBag* bag, u32 index) {
    CItem* provider = bag->provider;
    if (!provider) return;
    ED_ASSERT(index < ITCLI_BAG_PLACES && inv->bags[index] == nullptr, kSrc, __LINE__);
    bag->owner = inv;
    provider->providedBag = bag;
    provider->container = nullptr;
    provider->state |= ITEM_STATE_PLACED;
    bag->index = index;
    inv->bags[index] = bag;
    PostCarriedAttached(inv, bag);
}

// The items keep their container and slot, and the bag keeps its owner; only the placed bits, the
// weapon sets and the row place are given up. ItCliItemSetBase relies on this when it finds an
// item that is not placed but still has a container.
void ItCliInvDetachBag(ItCliInventory* inv, CBag* bag) {
    for (u32 s = 0; s < bag->slots.count; s++)
        if (CItem* item = bag->slots.data[s]) {
            item->state &= ~(u32)ITEM_STATE_PLACED;
            if (item->weaponSets) ItCliInvDropFromSets(inv, item);
        }
    if (bag->kind == ITCLI_BAG_EQUIPMENT) {
        ED_ASSERT(inv->equipment != nullptr, kSrc, __LINE__);
        inv->equipment = nullptr;
    } else {
        ED_ASSERT(bag->index < ITCLI_BAG_PLACES && inv->bags[bag->index] != nullptr, kSrc, __LINE__);
        inv->bags[bag->index] = nullptr;
    }
    if (bag->kind == ITCLI_BAG_STORAGE) inv->storageCount--;
    if (bag->kind == ITCLI_BAG_CARRIED) PostCarriedDetached(inv, bag);
}

// Only the row place is cleared. The bag keeps its index, which the notices still read, and its
// items keep their placed bits.
void ItCliInvDetachBagItem(ItCliInventory* inv, CBag* bag) {
    ED_ASSERT(bag->index <= 4, kSrc, __LINE__);
    inv->bags[bag->index] = nullptr;
    PostCarriedDetached(inv, bag);
}

void ItCliInvSwapBags(ItCliInventory* inv, u32 a, u32 b) {
    ED_ASSERT(a <= 4 && b <= 4, kSrc, __LINE__);
    CBag* bagA = inv->bags[a];
    inv->bags[a] = inv->bags[b];
    inv->bags[b] = bagA;
    // Either place may be empty. Swapping 1 and 3 with nothing in 3 moves the bag to place 3, sets
    // its index to 3 and leaves place 1 null.
    if (inv->bags[a]) inv->bags[a]->index = a;
    if (inv->bags[b]) inv->bags[b]->index = b;
    Post(ITCLI_NOTICE_BAGS_SWAPPED, {inv->key, a, b});
}

void ItCliInvCompactBag(ItCliInventory* inv, CBag* bag) {
    ItCliBagCompact(bag);
    if (bag->kind == ITCLI_BAG_CARRIED) Post(ITCLI_NOTICE_BAG_COMPACTED, {inv->key, bag->index});
}

void ItCliInvResizeBag(ItCliInventory* inv, CBag* bag, u32 slotCount) {
    ItCliBagResize(bag, slotCount);
    Post(ITCLI_NOTICE_BAG_RESIZED, {inv->key, bag->index, slotCount});
}

// ---- items in slots ----

void ItCliInvPlace(ItCliInventory* inv, CItem* item, CBag* bag, u32 slot) {
    // The target slot must be empty; placing never pushes another item out.
    ED_ASSERT(bag != nullptr && slot < bag->slots.count && bag->slots.data[slot] == nullptr, kSrc, __LINE__);
    ItCliBagSetSlot(bag, slot, item);
    item->state |= ITEM_STATE_PLACED;
    item->container = bag;
    item->slot = (u8)slot;
    if (bag->kind == ITCLI_BAG_EQUIPMENT) {
        // Visibility is worked out from the item's placed bit and slot, so both are stored before
        // this notice is built.
        Post(ITCLI_NOTICE_ITEM_EQUIPPED, {inv->key, item->id, slot, ItCliInvIsSlotVisible(inv, item)});
        // The other hand is announced again because its visibility may have changed: a two-handed
        // weapon placed in slot 0 hides the item in slot 1.
        if (slot <= 1) ItCliInvNotifyWeaponSlot(inv, 1 - slot);
    } else if (ReportsSlots(bag->kind)) {
        Post(ITCLI_NOTICE_ITEM_PLACED, {inv->key, item->id, bag->index, slot});
    }
    // The active set copies what the equipment bag holds now, so this runs after the slot has
    // changed.
    if (bag->kind == ITCLI_BAG_EQUIPMENT && slot <= 1) ItCliInvSyncActiveSet(inv);
}

void ItCliInvTakeItem(ItCliInventory* inv, CItem* item, CBag* bag, u32 slot) {
    ED_ASSERT(bag != nullptr && slot < bag->slots.count && bag->slots.data[slot] == item, kSrc, __LINE__);
    ItCliBagSetSlot(bag, slot, nullptr);
    item->state &= ~(u32)ITEM_STATE_PLACED;
    item->container = nullptr;
    item->slot = 0;
    if (bag->kind == ITCLI_BAG_EQUIPMENT) {
        Post(ITCLI_NOTICE_ITEM_UNEQUIPPED, {inv->key, item->id, slot});
        if (slot <= 1) ItCliInvNotifyWeaponSlot(inv, 1 - slot);
        // The equipment bag has no place in the row, so the general take-out notice carries
        // ITCLI_PLACE_NONE as its bag.
        Post(ITCLI_NOTICE_ITEM_TAKEN, {inv->key, item->id, ITCLI_PLACE_NONE, slot});
    } else if (ReportsSlots(bag->kind)) {
        Post(ITCLI_NOTICE_ITEM_TAKEN, {inv->key, item->id, bag->index, slot});
    }
    if (bag->kind == ITCLI_BAG_EQUIPMENT && slot <= 1) ItCliInvSyncActiveSet(inv);
}

// An item without a container is simply placed. Otherwise the old slot is emptied first, and
// listeners receive a full take-out followed by a placement. An item that ends up in storage also
// leaves the weapon sets.
void ItCliInvMoveItem(ItCliInventory* inv, CItem* item, CBag* bag, u32 slot) {
    if (item->container) ItCliInvTakeItem(inv, item, item->container, item->slot);
    ItCliInvPlace(inv, item, bag, slot);
    if (bag->kind == ITCLI_BAG_STORAGE) ItCliInvDropFromSets(inv, item);
}

void ItCliInvRemoveItem(ItCliInventory* inv, CItem* item) {
    if (item->container) ItCliInvTakeItem(inv, item, item->container, item->slot);
    // Taking an item from a hand slot updates only the active set; this removes it from the others
    // as well.
    if (item->weaponSets) ItCliInvDropFromSets(inv, item);
}

void ItCliInvSwapItems(ItCliInventory* inv, CItem* a, CItem* b) {
    ED_ASSERT(a != b && a->container && b->container, kSrc, __LINE__);
    // Both places are noted first, because taking an item out clears its container and slot.
    CBag *bagA = a->container, *bagB = b->container;
    u32 slotA = a->slot, slotB = b->slot;
    // Each item is checked against the bag it is going to, so b leaves the sets when a's bag is
    // storage, and the reverse.
    if (bagA->kind == ITCLI_BAG_STORAGE) ItCliInvDropFromSets(inv, b);
    if (bagB->kind == ITCLI_BAG_STORAGE) ItCliInvDropFromSets(inv, a);
    // Both items are taken out before either is placed, since ItCliInvPlace requires an empty
    // slot.
    ItCliInvTakeItem(inv, a, bagA, slotA);
    ItCliInvTakeItem(inv, b, bagB, slotB);
    ItCliInvPlace(inv, a, bagB, slotB);
    ItCliInvPlace(inv, b, bagA, slotA);
}

// ---- weapon sets (the player's own character only) ----

void ItCliInvSetWeaponSet(ItCliInventory* inv, u32 set, CItem* weapon, CItem* offHand) {
    if (inv->foreign) return;
    ED_ASSERT(set < ITCLI_WEAPON_SETS, kSrc, __LINE__);
    CItem* wanted[2] = {weapon, offHand};
    for (u32 pos = 0; pos < 2; pos++) {
        CItem* old = inv->sets[set][pos];
        CItem* item = wanted[pos];
        if (item == old) continue;
        if (old) {
            // Bit s of the mask stands for set s. An item in sets 0 and 2 has mask 5, and leaving
            // set 2 clears 4, so 1 remains.
            old->weaponSets &= (u8) ~(1u << set);
            Post(ITCLI_NOTICE_SET_MASK, {inv->key, old->id, old->weaponSets});
        }
        if (item) {
            item->weaponSets |= (u8)(1u << set);
            Post(ITCLI_NOTICE_SET_MASK, {inv->key, item->id, item->weaponSets});
        }
        inv->sets[set][pos] = item;
    }
    // Posted even when both positions stayed the same.
    Post(ITCLI_NOTICE_WEAPON_SET, {inv->key, set});
}

void ItCliInvDropFromSets(ItCliInventory* inv, CItem* item) {
    if (inv->foreign) return;
    // Class 2 means an item type that belongs to neither hand slot.
    if (ItCliItemGetWeaponClass(item) == 2) return;
    ED_ASSERT(item->weaponSets < 16, kSrc, __LINE__);
    // An off hand with mask 5 is cleared from set 0, which leaves 4, then from set 2, which leaves
    // 0. The other position of each set is passed back unchanged.
    for (u32 s = 0; s < ITCLI_WEAPON_SETS; s++) {
        if (!(item->weaponSets & (1u << s))) continue;
        // The item leaves the place it holds in the set, whatever its class says.
        if (inv->sets[s][0] == item) ItCliInvSetWeaponSet(inv, s, nullptr, inv->sets[s][1]);
        else if (inv->sets[s][1] == item) ItCliInvSetWeaponSet(inv, s, inv->sets[s][0], nullptr);
        else item->weaponSets &= (u8) ~(1u << s);
    }
}

void ItCliInvSyncActiveSet(ItCliInventory* inv) {
    if (inv->foreign) return;
    // An equipment bag of fewer than two slots leaves the missing ones empty.
    ItCliInvSetWeaponSet(inv, inv->activeSet, ItCliInvGetEquipped(inv, 0), ItCliInvGetEquipped(inv, 1));
}

// This records the choice and moves no items. Later changes to the hand slots are written into the
// set that is active at that moment, so the order of the two matters.
void ItCliInvSetActiveSet(ItCliInventory* inv, u32 set) {
    if (inv->foreign) return;
    ED_ASSERT(set < ITCLI_WEAPON_SETS, kSrc, __LINE__);
    if (set == inv->activeSet) return;
    inv->activeSet = set;
    Post(ITCLI_NOTICE_ACTIVE_SET, {inv->key, set});
}

// ---- the held item and the weapon slots' visibility ----

u32 ItCliInvIsSlotVisible(ItCliInventory* inv, const CItem* item) {
    if (!(item->state & ITEM_STATE_PLACED)) return 0;
    if (item->slot == 0) return inv->held ? 0 : 1;
    if (item->slot != 1) return 1;
    if (inv->held) return 0;
    CItem* weapon = ItCliInvGetEquipped(inv, 0);
    if (weapon && (weapon->data.flags & ITEM_FLAG_TWO_HANDED)) return 0;
    return 1;
}

void ItCliInvNotifyWeaponSlot(ItCliInventory* inv, u32 slot) {
    if (CItem* item = ItCliInvGetEquipped(inv, slot))
        Post(ITCLI_NOTICE_ITEM_EQUIPPED, {inv->key, item->id, slot, ItCliInvIsSlotVisible(inv, item)});
    // A held item of type 6 is shown in slot 0. Its notice comes after that of the equipped
    // weapon, which reports itself hidden while something is held.
    if (slot == 0 && inv->held && inv->held->data.type == 6)
        Post(ITCLI_NOTICE_ITEM_EQUIPPED, {inv->key, inv->held->id, 0, 1});
}

void ItCliInvSetHeldItem(ItCliInventory* inv, CItem* item) {
    // Stored first, because the visibility of both hands depends on it. A null item brings the
    // equipped ones back.
    inv->held = item;
    ItCliInvNotifyWeaponSlot(inv, 0);
    ItCliInvNotifyWeaponSlot(inv, 1);
}

// ---- gold ----

void ItCliInvAddGold(ItCliInventory* inv, i32 amount) {
    // A negative amount works through unsigned wrap-around: 500 plus the u32 form of -200 gives
    // 300.
    inv->gold += (u32)amount;
    Post(ITCLI_NOTICE_GOLD, {inv->key, inv->gold});
}

void ItCliInvAddStorageGold(ItCliInventory* inv, i32 amount) {
    inv->storageGold += (u32)amount;
    Post(ITCLI_NOTICE_STORAGE_GOLD, {inv->key, inv->storageGold});
}

// ---- the equipment template ----

void ItCliInvRequestTemplate(ItCliInventory* inv) {
    // The buffer is allocated once and reused. Its entries may be those of an earlier answer, so
    // they count only while valid is 1.
    if (!inv->equipTemplate)
        inv->equipTemplate = (ItCliEquipTemplate*)MemAlloc(sizeof(ItCliEquipTemplate), MEM_FLAG_ZERO, kSrc, __LINE__);
    inv->equipTemplate->valid = 0;
    ItCliSendWord(0x8B, inv->key);
}

// Needs an earlier ItCliInvRequestTemplate, which allocates the buffer written here.
void ItCliInvTemplateReady(ItCliInventory* inv) {
    inv->equipTemplate->valid = 1;
    Post(ITCLI_NOTICE_TEMPLATE, {inv->key});
}

// ---- lookups ----

CBag* ItCliInvGetBag(ItCliInventory* inv, u32 index) { return index < ITCLI_BAG_PLACES ? inv->bags[index] : nullptr; }

u32 ItCliInvGetBagId(ItCliInventory* inv, u32 index) {
    CBag* bag = ItCliInvGetBag(inv, index);
    return bag ? bag->bagId : 0;
}

// Null covers a missing equipment bag, a slot beyond its size and an empty slot alike.
CItem* ItCliInvGetEquipped(ItCliInventory* inv, u32 slot) {
    CBag* e = inv->equipment;
    return e && slot < e->slots.count ? e->slots.data[slot] : nullptr;
}

void ItCliInvGetWeaponSet(ItCliInventory* inv, u32 set, ItCliWeaponPair* out, bool* twoHanded) {
    ED_ASSERT(set < ITCLI_WEAPON_SETS, kSrc, __LINE__);
    CItem* weapon = inv->sets[set][0];
    bool two = weapon && (weapon->data.flags & ITEM_FLAG_TWO_HANDED);
    out->weapon = Id(weapon);
    // With a two-handed weapon the off hand is reported as 0, though the set itself keeps its
    // item.
    out->offHand = two ? 0 : Id(inv->sets[set][1]);
    if (twoHanded) *twoHanded = two;
}

// Returns a row place, not a bag id. With place 0 full, place 1 without a bag and place 2 using 3
// of 10 slots, the result is 2.
u32 ItCliInvFirstFreeBag(ItCliInventory* inv) {
    for (u32 i = 0; i <= 4; i++)
        if (CBag* bag = inv->bags[i])
            if (bag->used < bag->slots.count) return i;
    return ITCLI_PLACE_NONE;
}

CBag* ItCliInvNextBagOfKind(ItCliInventory* inv, u32 kind, CBag* after) {
    u32 start = 0;
    if (after) {
        // The search goes on from the place after this bag, so it must still sit in this
        // inventory's row.
        ED_ASSERT(after->owner == inv && after->index < ITCLI_BAG_PLACES, kSrc, __LINE__);
        start = after->index + 1;
    }
    for (u32 i = start; i < ITCLI_BAG_PLACES; i++) {
        CBag* bag = inv->bags[i];
        if (!bag) continue;
        if (bag->kind == kind) return bag;
        if (bag->kind > kind) return nullptr;
    }
    return nullptr;
}

// Passing each result back as after walks through all matches until null. After an item in slot 4
// the search resumes at slot 5 of the same bag, and later bags start at slot 0.
CItem* ItCliInvFindByReference(ItCliInventory* inv, u32 kind, u32 value, CItem* after) {
    CBag* bag;
    u32 slot = 0;
    if (after) {
        bag = after->container;
        ED_ASSERT(bag && bag->owner == inv, kSrc, __LINE__);
        if (bag->kind != kind) return nullptr;
        slot = after->slot + 1u;
    } else {
        bag = ItCliInvNextBagOfKind(inv, kind, nullptr);
    }
    for (; bag; bag = ItCliInvNextBagOfKind(inv, kind, bag), slot = 0)
        for (u32 s = slot; s < bag->slots.count; s++)
            if (CItem* item = bag->slots.data[s])
                if (item->reference == value) return item;
    return nullptr;
}

// The count is both input and output: ids are appended behind those already there, and maximum
// limits the total. With a count of 3 and a maximum of 5, at most two ids are added.
void ItCliInvListGroupItems(ItCliInventory* inv, u32 group, u32 maximum, u32* ids, u32* count) {
    CBag* bags[ITCLI_BAG_PLACES];
    u32 n = 0;
    switch (group) {
    case 1:
        for (u32 i = 0; i <= 4; i++) bags[n++] = inv->bags[i];
        break;
    case 2: bags[n++] = inv->equipment; break;
    case 3: bags[n++] = inv->bags[6]; break;
    case 4:
        for (u32 i = 7; i <= 20; i++) bags[n++] = inv->bags[i];
        break;
    case 5: bags[n++] = inv->bags[5]; break;
    default: EdAssertFail("group", kSrc, __LINE__);
    }
    for (u32 k = 0; k < n; k++) {
        CBag* bag = bags[k];
        // Empty row places and a missing equipment bag were collected as null.
        if (!bag) continue;
        for (u32 s = 0; s < bag->slots.count && *count < maximum; s++)
            if (CItem* item = bag->slots.data[s]) ids[(*count)++] = item->id;
    }
}

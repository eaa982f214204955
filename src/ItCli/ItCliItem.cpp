// Item records: the table by id, the base record and its details, the modifier list, the
// cached names, and the release that leaves no bag, inventory or weapon set pointing at a
// freed record.
#include <string.h>

#include "Av/Av.h"
#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "ItCli/ItCliInt.h"

namespace {

// A record is filled in two steps: the base creates or resets it, and the details add the
// modifiers and names and mark it complete. The record owns its strings and modifier list, so each
// setter frees the old copy and stores a new one. Bags, inventories and weapon sets hold plain
// pointers to records, which is why a discard clears those references before the release returns
// the memory to the pool. The id table is the way from an id to its record.
const char kSrc[] = "ItCliItem";
const char kCodeSrc[] = "ItemCode";

void Init(CItem* item) {
    memset((void*)item, 0, sizeof(CItem));
    // Zero is a real kind, so the absence of one needs its own value.
    item->kind = ITCLI_KIND_NONE;
    item->classByte = ITCLI_CLASS_ANY;
}

wchar* Dup(const wchar* s) { return s ? StrDupW(s) : nullptr; }

void Replace(wchar** slot, const wchar* s) {
    // The old string is freed before the new one is copied, so s must not point into it.
    MemFree(*slot);
    *slot = Dup(s);
}

// The content files of a content item: the file ids of its content row's entry list, then
// the row's own file.
void QueueContentFiles(ItCliCtx* c, CItem* item) {
    // The fallback equals the limit, so an item without this modifier stops at the next line.
    u32 row = ItemModifierGetLongValue(item, 0x287, 33);
    if (row >= 33) return;
    const ConstItemSubRec* r = ConstItemGetSubTable(row);
    Array<u32> ids;
    for (const ConstItemSubEntry* e = r->first; e && e < r->end; e++)
        if (e->values[3]) ids.Add(e->values[3]);
    if (r->values[4]) ids.Add(r->values[4]);
    if (ids.count) ItCliFileTableAdd(&c->files, item->id, ids.count, ids.data);
}

}  // namespace

CItem* ItCliItemFind(ItCliCtx* c, u32 id) { return id < c->items.count ? c->items.data[id] : nullptr; }

CItem* ItCliItemAlloc(ItCliCtx* c, u32 id) {
    ED_ASSERT(id != 0 && id < ITCLI_ITEM_ID_LIMIT, kSrc, __LINE__);
    // Id 40 in a table of 10 grows it to 41 entries. The unused ones in between must read as null,
    // which is how lookups recognise a free id.
    if (id >= c->items.count) c->items.GrowCount(id + 1, true);
    ED_ASSERT(c->items.data[id] == nullptr, kSrc, __LINE__);
    CItem* item = (CItem*)c->itemPool.Alloc(sizeof(CItem), "ItemClient::CItem");
    Init(item);
    item->id = id;
    c->items.data[id] = item;
    return item;
}

void ItCliItemSetBase(ItCliCtx* c, u32 id, u32 fileWord, u32 type, u32 byte, u32 word, u32 kindPlusOne, u32 kindExtra,
                      u32 flags, u32 value, u32* existed) {
    CItem* item = ItCliItemFind(c, id);
    u32 placed = 0, second = 0;
    if (item) {
        // The state is overwritten below and the timer bit goes with it, so a running assignment
        // is stopped while the bit can still be seen.
        if (item->state & ITEM_STATE_TIMER) ItCliAssignStop(c, id);
        // An existing record keeps its address, its placed bit and its second value, so the bags
        // and sets that point at it remain valid.
        placed = item->state & ITEM_STATE_PLACED;
        second = item->secondValue;
        ItCliItemFreeData(item);
        *existed = 1;
    } else {
        item = ItCliItemAlloc(c, id);
        *existed = 0;
    }
    // The top bit is a marker, not part of the file id: 0x80000123 stores 0x123 and asks for the
    // file at the end.
    item->data.modelFileId = fileWord & 0x7FFFFFFF;
    item->data.type = (u8)type;
    item->data.byte = (u8)byte;
    item->data.word = (u16)word;
    item->data.flags = flags;
    item->data.value = value;
    // This also drops the complete bit until ItCliItemSetDetails sets it again.
    item->state = placed;
    item->secondValue = second;
    item->quantity = 1;
    item->kind = ITCLI_KIND_NONE;
    item->kindExtra = 0;
    item->classByte = ITCLI_CLASS_ANY;
    // The kind arrives shifted by one so that 0 can mean none; 1 is stored as kind 0.
    if (kindPlusOne) {
        item->kind = (u16)(kindPlusOne - 1);
        item->kindExtra = (u8)kindExtra;
    }
    if (!placed) {
        // A bag detached from its inventory still holds the item in its slot: the slot lets
        // go of it too, so that no bag keeps a record it no longer owns.
        if (item->container) ItCliBagSetSlot(item->container, item->slot, nullptr);
        item->container = nullptr;
        item->slot = 0;
        item->weaponSets = 0;
    }
    if ((fileWord & 0x80000000) && !(flags & ITEM_FLAG_COMPOSITE))
        ItCliFileTableAdd(&c->files, id, 1, &item->data.modelFileId);
}

void ItCliItemSetDetails(ItCliCtx* c, u32 id, u32 reference, u32 quantity, const wchar* baseName, u32 count,
                         const u32* words) {
    CItem* item = ItCliItemFind(c, id);
    ED_ASSERT(item != nullptr, kSrc, __LINE__);
    item->reference = reference;
    item->quantity = (u16)quantity;
    // Quantity, modifiers and base name are all inputs to the names, so they are stored before the
    // rebuild. The content files of type 43 are also looked up through the new modifiers.
    ItCliItemSetModifiers(item, count, words);
    Replace(&item->baseName, baseName);
    ItCliItemRebuildNames(c, item);
    item->state |= ITEM_STATE_COMPLETE;
    if (item->data.type == 43) QueueContentFiles(c, item);
}

void ItCliItemSetModifiers(CItem* item, u32 count, const u32* words) {
    // The terminator is added here, so the input must not end with one. Three words are stored as
    // four entries, and modifierCount becomes 4.
    ED_ASSERT(count == 0 || words[count - 1] != ITEM_MODIFIER_END, kCodeSrc, __LINE__);
    MemFree(item->modifiers);
    item->modifiers = (u32*)MemAlloc((count + 1) * 4, 0, kCodeSrc, __LINE__);
    if (count) memcpy(item->modifiers, words, count * 4);
    item->modifiers[count] = ITEM_MODIFIER_END;
    item->modifierCount = count + 1;
}

// The names are built from this value too, but they stay as they are until ItCliItemRebuildNames
// runs.
void ItCliItemSetSecondValue(ItCliCtx* c, u32 id, u32 value) {
    CItem* item = ItCliItemFind(c, id);
    ED_ASSERT(item != nullptr, kSrc, __LINE__);
    item->secondValue = value;
}

void ItCliItemRebuildNames(ItCliCtx* c, CItem* item) {
    const CodedString *name = nullptr, *singular = nullptr, *description = nullptr;
    ItemNameBuild(&c->builder, item->baseName, item->quantity, item->data.type, 0, ITEM_NAME_FULL_TIP, item->data.flags,
                  item->data.value, item->secondValue, item->modifierCount, item->modifiers, &name, &singular,
                  &description);
    Replace(&item->name, name);
    Replace(&item->singularName, singular);
    Replace(&item->description, description);
}

void ItCliItemNotifyChanged(CItem* item) {
    if (item->worldAgent) AvRebuildItemModel(item->worldAgent);
    u32 words[1] = {item->id};
    ItCliPost(ITCLI_NOTICE_ITEM_CHANGED, words);
    CpsRefreshItem(item->id);
}

// The base name is left alone, as ItCliItemSetBase calls this on a record that stays in use;
// ItCliItemRelease frees it.
void ItCliItemFreeData(CItem* item) {
    MemFree(item->modifiers);
    item->modifiers = nullptr;
    item->modifierCount = 0;
    MemFree(item->customName);
    item->customName = nullptr;
    MemFree(item->name);
    item->name = nullptr;
    MemFree(item->singularName);
    item->singularName = nullptr;
    MemFree(item->description);
    item->description = nullptr;
}

void ItCliItemDiscard(ItCliCtx* c, CItem* item) {
    if (item->container) ItCliBagSetSlot(item->container, item->slot, nullptr);
    item->container = nullptr;
    // The whole table is searched, because a bag can name this item as its provider without being
    // its current providedBag.
    for (u32 i = 0; i < c->bags.table.count; i++)
        if (CBag* bag = c->bags.table.data[i])
            if (bag->provider == item) bag->provider = nullptr;
    item->providedBag = nullptr;
    // The references are cleared without any notice, so windows have to be told separately.
    for (ItCliInventory* inv = c->inventories.First(); inv; inv = c->inventories.Next(inv)) {
        if (inv->held == item) inv->held = nullptr;
        for (auto& set : inv->sets)
            for (CItem*& position : set)
                if (position == item) position = nullptr;
    }
    ItCliItemRelease(c, item);
}

void ItCliItemRelease(ItCliCtx* c, CItem* item) {
    // Stopped while the id still leads to this record.
    ItCliAssignStop(c, item->id);
    ItCliItemFreeData(item);
    MemFree(item->baseName);
    item->baseName = nullptr;
    ED_ASSERT(ItCliItemFind(c, item->id) == item, kSrc, __LINE__);
    // The entry is cleared before the memory goes back to the pool, so no lookup can return a
    // freed record.
    c->items.data[item->id] = nullptr;
    c->itemPool.Free(item);
}

void ItCliItemReleaseId(ItCliCtx* c, u32 id) {
    CItem* item = ItCliItemFind(c, id);
    ED_ASSERT(item != nullptr, kSrc, __LINE__);
    ItCliItemDiscard(c, item);
}

// Each discard walks the bag table and the inventories, so both must still be usable when this
// runs.
void ItCliItemTableClear(ItCliCtx* c) {
    for (u32 id = 0; id < c->items.count; id++)
        if (CItem* item = c->items.data[id]) ItCliItemDiscard(c, item);
    c->items.FreeStorage();
}

// The first match wins. The scan has no other bound than ITEM_MODIFIER_END, so every list must
// carry it.
u32 ItemModifierGetValue(const CItem* item, u32 id, u32 fallback) {
    if (!item->modifiers) return fallback;
    for (const u32* w = item->modifiers; *w != ITEM_MODIFIER_END; w++)
        if (ItemModifierId(*w) == id) return ItemModifierMid(*w);
    return fallback;
}

u32 ItemModifierGetLongValue(const CItem* item, u32 id, u32 fallback) {
    if (!item->modifiers) return fallback;
    for (const u32* w = item->modifiers; *w != ITEM_MODIFIER_END; w++)
        if (ItemModifierId(*w) == id) return ItemModifierLong(*w);
    return fallback;
}

bool ItCliItemIsPlain(const CItem* item) {
    return item->quantity <= 1 && !item->customName && !(item->data.flags & ITEM_FLAG_NOT_PLAIN);
}

// 0 and 1 are the two hand slots, and 2 stands for any other slot.
u32 ItCliItemGetWeaponClass(const CItem* item) {
    u32 slot = ItemTypeGetSlot(item->data.type);
    return slot == 0 ? 0 : slot == 1 ? 1 : 2;
}

ItCliInventory* ItCliItemGetInventory(const CItem* item) {
    if (item->container && item->container->owner) return item->container->owner;
    // An item in use as a bag has no container, because attaching its bag clears it, so its owner
    // is found through the bag it provides.
    if (item->providedBag) return item->providedBag->owner;
    return nullptr;
}

// The queries the windows and the agent view read the item client through. None talks to the
// server; a broken precondition is a broken invariant of the calling window.
//
// Inventories come and go by server messages (an agent's inventory is created late, removed,
// or gone with the session), so the queries over an inventory answer as for one without bags,
// items, weapon sets or template while the client does not hold it.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Const/Const.h"
#include "ItCli/ItCliInt.h"

namespace {

// Reads item, bag and inventory records from the item client's context and hands them out as plain
// values, ids or coded strings. Item queries pass through InUse, which asserts that the id is
// known, or Completed, which also asserts the complete bit; a few look the id up themselves and
// answer false or 0 instead. Bag queries go through PlayerBag, and queries by inventory id mostly
// through InventoryOf; a null from either becomes 0, false or an empty result. Text queries return
// strings stored on the item or run the name builder that the context shares between them.
const char kSrc[] = "ItCliApi";

// Fetched anew on each call and not kept, so no pointer outlives a context. ItCliGetCtx asserts
// that one exists, so these queries need a live context.
ItCliCtx* Ctx() { return ItCliGetCtx(); }

// For callers that dereference the result without a test. Where an id may already be gone, ask
// ItCliItemExists first.
CItem* InUse(u32 id) {
    CItem* item = ItCliItemFind(Ctx(), id);
    ED_ASSERT(item != nullptr, kSrc, __LINE__);
    return item;
}

// A record can be in use before its complete bit is set. Queries for the class byte, modifiers and
// texts come through here, so a window that may see an item early asks ItCliItemIsComplete first.
CItem* Completed(u32 id) {
    CItem* item = InUse(id);
    ED_ASSERT(item->state & ITEM_STATE_COMPLETE, kSrc, __LINE__);
    return item;
}

// The player's inventory, null while none is held.
ItCliInventory* Player() { return Ctx()->player; }

// An agent's inventory, null when the client does not hold it.
ItCliInventory* InventoryOf(ItCliInvId id) { return id ? ItCliInvFind(Ctx(), id.value) : nullptr; }

// Null has two causes that callers treat alike: no player inventory, or no bag at this place. The
// range is asserted before the inventory is looked at, so a bad place is caught even while none is
// held.
CBag* PlayerBag(u32 place) {
    ED_ASSERT(place < ITCLI_BAG_PLACES, kSrc, __LINE__);
    ItCliInventory* inv = Player();
    return inv ? inv->bags[place] : nullptr;
}

// An item has one reference field, and ITEM_FLAG_REFERENCE_B says which of the two public queries
// may see it: for a complete item exactly one of them succeeds. On failure value is 0, and an
// unknown id is an answer here, not an assert.
bool Reference(u32 id, u32* value, bool flagged) {
    *value = 0;
    CItem* item = ItCliItemFind(Ctx(), id);
    if (!item || !(item->state & ITEM_STATE_COMPLETE)) return false;
    if (((item->data.flags & ITEM_FLAG_REFERENCE_B) != 0) != flagged) return false;
    *value = item->reference;
    return true;
}

const CodedString* Literal(const wchar* text) { return TextFormat(8, (u32)TEXT_PARAM_STR1, text, 0u); }

// The custom-name line and the extra line that the request flags add to a description.
const CodedString* AddLines(const CItem* item, u32 flags, const CodedString* description) {
    // Text 2 goes between the description and the added line. With no description yet, the line
    // becomes the description itself, so nothing stands in front of it.
    if ((flags & 0x4) && item->customName) {
        const CodedString* line = TextFormat(2503, (u32)TEXT_PARAM_STR1, item->customName, 0u);
        description = description ? TextConcat(TextConcatId(description, 2), line) : line;
    }
    // Comes after the custom name, so the order is description, custom name, extra line.
    if ((flags & 0x10) && (item->data.flags & ITEM_FLAG_EXTRA_LINE))
        description = description ? TextConcatId(TextConcatId(description, 2), 77462) : TextFromId(77462);
    return description;
}

// Quantity and quality come from the caller because a text may be wanted for another amount than
// the record holds; the rest is read from the item. Callers pass null for outputs they don't want.
const CodedString* Build(CItem* item, u32 flags, u32 quantity, u32 quality, const CodedString** name,
                         const CodedString** singular, const CodedString** description) {
    return ItemNameBuild(&Ctx()->builder, item->baseName, quantity, item->data.type, quality, flags, item->data.flags,
                         item->data.value, item->secondValue, item->modifierCount, item->modifiers, name, singular,
                         description);
}

}  // namespace

// ---- items ----

bool ItCliItemExists(u32 item) { return ItCliItemFind(Ctx(), item) != nullptr; }
// Answers false for an unknown id too, so it can be asked before any query that asserts.
bool ItCliItemIsComplete(u32 item) {
    const CItem* it = ItCliItemFind(Ctx(), item);
    return it && (it->state & ITEM_STATE_COMPLETE);
}
// Points into the live record, so it must not be kept beyond the item's life. The item need not be
// complete yet.
const ItCliItemData* ItCliGetItemData(u32 item) { return &InUse(item)->data; }
u16 ItCliItemGetQuantity(u32 item) { return InUse(item)->quantity; }
u16 ItCliItemGetKind(u32 item) { return InUse(item)->kind; }

// While the kind is ITCLI_KIND_NONE the extra byte is not reported, whatever it holds.
u8 ItCliItemGetKindExtra(u32 item) {
    CItem* it = InUse(item);
    return it->kind == ITCLI_KIND_NONE ? 0 : it->kindExtra;
}

u8 ItCliItemGetClass(u32 item) { return Completed(item)->classByte; }
u8 ItCliItemGetSlot(u32 item) { return InUse(item)->slot; }
bool ItCliItemIsPlaced(u32 item) { return (InUse(item)->state & ITEM_STATE_PLACED) != 0; }
bool ItCliItemHasCustomName(u32 item) { return Completed(item)->customName != nullptr; }
bool ItCliItemCanCustomize(u32 item) { return ItCliItemIsPlain(InUse(item)); }
bool ItCliItemGetReference(u32 item, u32* value) { return Reference(item, value, false); }
bool ItCliItemGetFlaggedReference(u32 item, u32* value) { return Reference(item, value, true); }
bool ItCliItemIsDeferred(u32) { return false; }

// ---- modifier values ----

u32 ItCliItemGetProfession(u32 item) { return ItemModifierGetValue(Completed(item), 0x24B, 14); }

u32 ItCliItemGetColor(u32 item, u32* out) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    CItem* it = Completed(item);
    *out = ItemModifierGetLongValue(it, 0x24E, 0);
    return ItemModifierGetLongValue(it, 0x24E, 14);
}

u32 ItCliItemGetElement(u32 item) { return ItemModifierGetValue(Completed(item), 0x250, 41); }
u32 ItCliItemGetMod256(u32 item) { return ItemModifierGetLongValue(Completed(item), 0x256, 0); }
u32 ItCliItemGetUsage(u32 item) { return ItemModifierGetValue(Completed(item), 0x25E, 10); }
u32 ItCliItemGetMod266(u32 item) { return ItemModifierGetLongValue(Completed(item), 0x266, 0); }
u32 ItCliItemGetContentRow(u32 item) { return ItemModifierGetLongValue(Completed(item), 0x287, 33); }
u32 ItCliItemGetContentValue(u32 item) { return ItemModifierGetLongValue(Completed(item), 0x288, 0); }

// Only type 8, the type ItCliItemCanApplyUpgrade accepts as an upgrade, has its target group read.
// Other items give ITEM_TYPE_NONE.
u32 ItCliUpgradeGetTargetGroup(u32 item) {
    CItem* it = Completed(item);
    return it->data.type == 8 ? ItemModifierGetValue(it, 0x25B, ITEM_TYPE_NONE) : (u32)ITEM_TYPE_NONE;
}

// Zero stands for no row: the flag is missing, the row is out of range, or its table entry starts
// with 0.
u32 ItCliItemGetPvpRow(u32 item) {
    CItem* it = Completed(item);
    if (!(it->data.flags & ITEM_FLAG_PVP)) return 0;
    u32 row = ItemModifierGetLongValue(it, 0x276, 0);
    // The range test must come first, as it guards the table read: row 339 is looked up, row 340
    // returns 0 without touching the table.
    if (row >= 340 || ConstItemPvpGetUpgrade(row)->values[0] == 0) return 0;
    return row;
}

// ---- types, equipment and weapon sets ----

u32 ItCliTypeGetEquipSlot(u32 type) { return ItemTypeGetSlot(type); }

const CodedString* ItCliTypeGetName(u32 type) {
    ED_ASSERT(type <= 40, kSrc, __LINE__);
    return TextFromId(ConstItemGetType(type)->nameId);
}

u32 ItCliItemGetEquipSlotMask(u32 item) { return ItemTypeGetSlotMask(Completed(item)->data.type); }

// Refuses whatever lies in a bag with index 6, then needs a type that has an equipment slot. Type
// 0 is refused even if its mask is not empty.
bool ItCliItemCanEquip(u32 item) {
    CItem* it = Completed(item);
    if (it->container && it->container->index == 6) return false;
    return ItemTypeGetSlotMask(it->data.type) != 0 && it->data.type != 0;
}

// Items in other bags have a slot number too, so the number counts as an equipment slot only when
// the container is an equipment bag.
u32 ItCliItemGetEquippedSlot(u32 item) {
    CItem* it = InUse(item);
    return it->container && it->container->kind == ITCLI_BAG_EQUIPMENT ? (u32)it->slot : (u32)ITCLI_SLOT_NONE;
}

// Returns 0 for an empty slot as well as for an inventory that is not held. The visible output is
// optional and is 0 in both cases.
u32 ItCliGetEquippedItem(ItCliInvId inventory, u32 slot, u32* visible) {
    ED_ASSERT(slot < ITCLI_EQUIP_SLOTS, kSrc, __LINE__);
    ItCliInventory* inv = InventoryOf(inventory);
    CItem* item = inv ? ItCliInvGetEquipped(inv, slot) : nullptr;
    if (visible) *visible = item ? ItCliInvIsSlotVisible(inv, item) : 0;
    return item ? item->id : 0;
}

// Both items must be complete. The tests run from type to class to flags, and last the upgrade's
// own target groups must include the item's type.
bool ItCliItemCanApplyUpgrade(u32 item, u32 upgrade) {
    CItem* it = Completed(item);
    CItem* up = Completed(upgrade);
    if (up->data.type != 8) return false;
    // The wildcard works only on the upgrade's side: an upgrade of a specific class needs exactly
    // that class on the item.
    if (up->classByte != ITCLI_CLASS_ANY && up->classByte != it->classByte) return false;
    if (!ItemTypeUpgradeFits(up->data.flags, it->data.type, it->data.flags, true)) return false;
    // Walks the words itself because an upgrade may carry several 0x25B words, and one matching
    // group is enough. The list must end with ITEM_MODIFIER_END; a null list ends in false.
    for (const u32* w = up->modifiers; w && *w != ITEM_MODIFIER_END; w++)
        if (ItemModifierId(*w) == 0x25B && ItemTypeInGroup(ItemModifierMid(*w), it->data.type)) return true;
    return false;
}

u32 ItCliGetActiveWeaponSet() {
    ItCliInventory* inv = Ctx()->player;
    return inv ? inv->activeSet : 0;
}

void ItCliGetWeaponSet(u32 set, ItCliWeaponPair* out) {
    if (ItCliInventory* inv = Player()) ItCliInvGetWeaponSet(inv, set, out, nullptr);
    else *out = ItCliWeaponPair{};
}
u32 ItCliItemGetWeaponSets(u32 item) { return InUse(item)->weaponSets; }
bool ItCliIsValidWeaponSet(u32 set) { return set <= 4; }

// ---- bags and inventories ----

bool ItCliHasPlayerInventory() { return Ctx()->player != nullptr; }
// Id 0 means no inventory and is answered before the lookup.
bool ItCliHasInventory(ItCliInvId inventory) { return inventory && ItCliInvFind(Ctx(), inventory.value) != nullptr; }
ItCliInvId ItCliGetInventoryAgent() {
    const ItCliInventory* inv = Player();
    return ItCliInvId{inv ? inv->key : 0u};
}

// Signed because -1 is a legal way to say no place, and gives 0. Any other negative becomes a huge
// number in the cast and trips the assert in PlayerBag.
u32 ItCliGetBagId(i32 place) {
    if (place == -1) return 0;
    CBag* bag = PlayerBag((u32)place);
    return bag ? bag->bagId : 0;
}

u32 ItCliGetBagUsedCount(u32 place) {
    CBag* bag = PlayerBag(place);
    return bag ? bag->used : 0;
}

u32 ItCliGetBagSlotCount(u32 place) {
    CBag* bag = PlayerBag(place);
    return bag ? bag->slots.count : 0;
}

// Gives the item that provides the bag, not one lying in it. A bag without a provider gives 0,
// just as an empty place does.
u32 ItCliGetBagItem(u32 place) {
    CBag* bag = PlayerBag(place);
    return bag && bag->provider ? bag->provider->id : 0;
}

// The position in ids is the slot number, so empty slots are written as 0: three slots with item
// 70 in the middle give 0, 70, 0 and return 3. Without a bag ids is left untouched, so go by the
// return value.
u32 ItCliInvGetBagItems(u32 place, Array<u32>* ids) {
    CBag* bag = PlayerBag(place);
    if (!bag) return 0;
    ids->Reserve(bag->slots.count, bag->slots.count);
    for (u32 s = 0; s < bag->slots.count; s++) ids->data[s] = bag->slots.data[s] ? bag->slots.data[s]->id : 0;
    return bag->slots.count;
}

u32 ItCliItemGetBagIndex(u32 item) {
    CItem* it = InUse(item);
    return it->container ? it->container->index : (u32)ITCLI_PLACE_NONE;
}

// Tells of the bag this item provides, not the bag it lies in, which is what ItCliItemGetBagIndex
// tells. Only type 3 items with a bag attached have one.
void ItCliItemGetBagInfo(u32 item, u32* place, u32* used) {
    CItem* it = InUse(item);
    if (it->data.type == 3 && it->providedBag) {
        *place = it->providedBag->index;
        *used = it->providedBag->used;
    } else {
        *place = ITCLI_PLACE_NONE;
        *used = 0;
    }
}

// Never asserts on the id: an unknown item and an item in no inventory both give 0.
ItCliInvId ItCliItemGetOwnerAgent(u32 item) {
    CItem* it = ItCliItemFind(Ctx(), item);
    ItCliInventory* inv = it ? ItCliItemGetInventory(it) : nullptr;
    return ItCliInvId{inv ? inv->key : 0u};
}

// Passing an earlier hit as after lets the search go on from that item, which must still be in
// use. With 0 no starting item is given.
u32 ItCliFindItemByReference(u32 reference, u32 after) {
    ItCliInventory* inv = Player();
    if (!inv) return 0;
    CItem* from = after ? InUse(after) : nullptr;
    CItem* found = ItCliInvFindByReference(inv, ITCLI_BAG_CARRIED, reference, from);
    return found ? found->id : 0;
}

// The count is cleared before the inventory test, so a missing inventory reads as an empty list.
// Both group calls then work on the same ids and count.
void ItCliListCarriedItems(ItCliInvId inventory, u32 maximum, u32* ids, u32* count) {
    ItCliInventory* inv = InventoryOf(inventory);
    *count = 0;
    if (!inv) return;
    ItCliInvListGroupItems(inv, 1, maximum, ids, count);
    ItCliInvListGroupItems(inv, 2, maximum, ids, count);
}

u32 ItCliGetStorageBagCount() {
    const ItCliInventory* inv = Player();
    return inv ? inv->storageCount : 0;
}
// Before the player's inventory has come (a window opened or a button pressed while the world
// is still arriving) no gold is known to be carried or stored: nothing can be paid.
u32 ItCliGetGoldCharacter() {
    const ItCliInventory* inv = Ctx()->player;
    return inv ? inv->gold : 0;
}
u32 ItCliGetGoldStorage() {
    const ItCliInventory* inv = Ctx()->player;
    return inv ? inv->storageGold : 0;
}

// The caller's buffer must hold ITCLI_TEMPLATE_BYTES, since a failure clears that many. On success
// the count fills bytes 0 to 3 and the entries follow from byte 4.
bool ItCliGetEquipTemplate(ItCliInvId inventory, void* out) {
    ItCliInventory* inv = InventoryOf(inventory);
    ItCliEquipTemplate* t = inv ? inv->equipTemplate : nullptr;
    // A template record can exist without being valid, so the pointer alone proves nothing.
    if (!t || !t->valid) {
        memset(out, 0, ITCLI_TEMPLATE_BYTES);
        return false;
    }
    u8* o = (u8*)out;
    memcpy(o, &t->count, 4);
    memcpy(o + 4, t->entries, sizeof t->entries);
    return true;
}

bool ItCliHasEquipTemplate(ItCliInvId inventory) {
    ItCliInventory* inv = ItCliInvFind(Ctx(), inventory.value);
    return inv && inv->equipTemplate && inv->equipTemplate->valid;
}

// ---- texts ----

const CodedString* ItCliItemGetName(u32 item, u32 flags, u32 quantity) {
    CItem* it = Completed(item);
    // Quantity 0 means the item's own, and with bits 1 and 2 both set the stored name serves.
    // Flags 3 with quantity 5 must build, as the stored name is not for that amount; bit 2 then
    // picks the full name over the singular.
    if ((flags & 3) == 3 && quantity == 0) return it->name;
    const CodedString *name = nullptr, *singular = nullptr;
    Build(it, flags, quantity ? quantity : it->quantity, 0, (flags & 2) ? &name : nullptr,
          (flags & 2) ? nullptr : &singular, nullptr);
    return (flags & 2) ? name : singular;
}

// The name pointer must not be null, while description may be. The return value is the builder's
// result, the custom name when that is shown alone, or null when the stored texts served.
const CodedString* ItCliItemGetNameAndDesc(u32 item, u32 flags, u32 quantity, u32 quality, const CodedString** name,
                                           const CodedString** description) {
    CItem* it = Completed(item);
    // Taken only when no description is wanted. Otherwise the name stays the ordinary one, and
    // AddLines puts the custom name into the description.
    if ((flags & 0x4) && it->customName && !description) {
        // A custom name is plain text: it goes out as a coded string that shows it alone.
        *name = Literal(it->customName);
        return *name;
    }
    const CodedString* result = nullptr;
    const CodedString* d = nullptr;
    // The mask leaves out bit 2 because that bit only chooses between two stored names: 0xFF takes
    // the full name, 0xFD the singular one.
    if ((flags & 0xFD) == 0xFD && quantity == 0) {
        *name = (flags & 2) ? it->name : it->singularName;
        d = it->description;
    } else {
        const CodedString *full = nullptr, *singular = nullptr;
        result =
            Build(it, flags, quantity ? quantity : it->quantity, quality, &full, &singular, description ? &d : nullptr);
        *name = (flags & 2) ? full : singular;
    }
    // Stored and freshly built descriptions both get their added lines here.
    if (description) *description = AddLines(it, flags, d);
    return result;
}

const CodedString* ItCliItemGetTexts(u32 item, u32 flags, u32 quantity, const CodedString** name,
                                     const CodedString** description) {
    return ItCliItemGetNameAndDesc(item, flags, quantity, 0, name, description);
}

const CodedString* ItCliItemGetDescription(u32 item, u32 flags, u32 quality) {
    CItem* it = Completed(item);
    const CodedString* d = nullptr;
    // Bits 0x2, 0x8 and 0x10 are not in the mask, so they don't force a build. Flags 0xF5 with
    // quality 0 take the stored description, and AddLines then sees 0x10 for the extra line.
    if (quality == 0 && (flags & 0xE5) == 0xE5) d = it->description;
    else Build(it, flags, it->quantity, quality, nullptr, nullptr, &d);
    return AddLines(it, flags, d);
}

// Reads the same modifier as ItCliItemGetContentRow, so both speak of the same row.
bool ItCliItemGetTextCell(u32 item, u32 column, const wchar* out[4]) {
    u32 row = ItemModifierGetLongValue(Completed(item), 0x287, 33);
    return ItCliTextTableGet(Ctx(), row, column, out);
}

const CodedString* ItCliFormatMoney(u32 amount, u32 flag) { return ItemNameFormatMoney(amount, flag); }

// Builds texts straight from a table row, with no item record: the quantity is 1 and the type,
// name and flags come from the row's values. The name output may be null.
void ItCliPvpItemGetTexts(u32 row, u32 flags, const CodedString** name, const CodedString** description) {
    ED_ASSERT(row < 340, kSrc, __LINE__);
    const ConstPvpUpgradeRec* r = ConstItemPvpGetUpgrade(row);
    const CodedString *full = nullptr, *singular = nullptr;
    // A row without a word list counts as having no modifiers, whatever its count field says.
    u32 count = r->modifiers ? r->values[7] : 0;
    ItemNameBuild(&Ctx()->builder, TextFromId(r->values[1]), 1, r->values[2], 0, flags, r->values[6] & ~1u, 0, 0, count,
                  r->modifiers, &full, &singular, description);
    if (name) *name = (flags & 2) ? full : singular;
}

// The outputs are set even when the answer is false: 51 and 0 if no word matched, otherwise the
// values of the last word with id 1.
bool ItCliPvpItemGetRequirement(u32 row, u32* attribute, u32* level) {
    ED_ASSERT(row < 340, kSrc, __LINE__);
    const ConstPvpUpgradeRec* r = ConstItemPvpGetUpgrade(row);
    *attribute = 51;
    *level = 0;
    u32 count = r->modifiers ? r->values[7] : 0;
    for (u32 i = 0; i < count; i++) {
        u32 w = r->modifiers[i], id = ItemModifierId(w);
        // A word with id 1 is provisional and the scan goes on; a later 0x279 word overwrites it
        // and ends the search with true.
        if (id != 0x279 && id != 1) continue;
        *attribute = ItemModifierMid(w);
        *level = ItemModifierLow(w);
        if (id == 0x279) return true;
    }
    return false;
}

// Unlike ItCliPvpItemGetTexts it takes the modifier words from the caller, fixes the type at 8 and
// reads another table, whose rows end at 389.
void ItCliPvpUpgradeGetTexts(u32 row, u32 flags, u32 count, const u32* words, const CodedString** name,
                             const CodedString** description) {
    ED_ASSERT(row < 390, kSrc, __LINE__);
    const ConstPvpItemRec* r = ConstItemPvpGetItem(row);
    const CodedString *full = nullptr, *singular = nullptr;
    ItemNameBuild(&Ctx()->builder, TextFromId(r->values[1]), 1, 8, 0, flags, r->values[4] & ~1u, 0, 0, count, words,
                  &full, &singular, description);
    if (name) *name = (flags & 2) ? full : singular;
}

// The player's item windows: the inventory window (posse roster, equipment pane, bag strip,
// trash and the open bag), the item slot control that carries every drag of the inventory,
// the bag control, the removal confirmation, the element bag, account storage, the all-bags
// and auxiliary bag windows, the equipment-set options, and the salvage and upgrade dialogs.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// Registers the windows with the game view's window table (rows 17-22, 38, 40; `on` false
// removes them).
void InvInstall(bool on);

// Player bags of the item client: 0-4 the bag strip, 5 materials, 6 the auxiliary bag, 7-20
// the storage panes.
enum : u32 {
    INV_BAG_NONE = 21,
    INV_BAG_AUX = 6,
    INV_BAG_MATERIALS = 5,
    INV_BAG_STORAGE_FIRST = 7,
    INV_POSITION_ANY = 255,
};

// ---- drags ----
// Drag kinds and the answers a drop target gives.
enum : u32 {
    INV_DRAG_PAGE = 1,
    INV_DRAG_GOLD = 3,
    INV_DRAG_STORAGE_GOLD = 4,
    INV_DRAG_ITEM = 5,
    INV_DRAG_BAG = 6,
    INV_DRAG_UPGRADE = 11,
    INV_DRAG_DYE = 12,
    INV_DRAG_KIT = 13,
    INV_DRAG_SALVAGE = 14,
    INV_DRAG_HELD_ITEM = 15,

    INV_ACCEPT_APPLY = 2,
    INV_ACCEPT_MOVE = 3,
    INV_ACCEPT_DESTROY = 4,
    INV_ACCEPT_WINDOW = 5,
    INV_ACCEPT_EQUIP = 6,
    INV_ACCEPT_DYE = 7,
    INV_ACCEPT_ABSORB = 8,
    INV_ACCEPT_SALVAGE = 11,
    INV_ACCEPT_SALVAGE_KIT = 12,
    INV_ACCEPT_USE = 13,
};

// ---- the item slot control ----
// Options: 0x1 takes empty bag items, 0x2 bag items holding items, 0x4 items, 0x8 special
// look, 0x20-0x80, 0x400 and 0x800 state bits, 0x100 never drags nor equips, 0x200 refuses
// equipped items when occupied, 0x1000 (its own) the item is lifted.
enum : u32 {
    INV_SLOT_EMPTY_BAGS = 0x1,
    INV_SLOT_FULL_BAGS = 0x2,
    INV_SLOT_ITEMS = 0x4,
    INV_SLOT_SPECIAL = 0x8,
    INV_SLOT_LOCKED = 0x100,
    INV_SLOT_NO_EQUIPPED = 0x200,
    INV_SLOT_LIFTED = 0x1000,
};
// Requests: 77 {kind, texture} starts a held drag, 78 the kind (background cell), 79 the
// equipment mask, 80 the options, 81 the key label, 82 the item, 83 dimmed. It tells its
// parent 6 a page dropped {item, value}, 7 a click (the point), 8 a double press, 9 a drag
// resting on it (its item), 10 an item dropped for moving {item, split}, 11 an item dropped
// for equipping (the item), 12 its own drag ended.
u32 InvSlotProc(const FrMsgRecord* record, void* in, void* out);
// The record of request 77: the held drag's kind and its cursor picture (the slot keeps its
// own reference; null: none).
struct InvHeldDrag {
    u32 kind;
    HGrTexture texture;
};
// What a slot shows and holds, for tests (request INV_QUERY_STATE); an element entry answers
// its look, item, state and light, and its element as the candidate.
struct InvSlotLook {
    u32 kind, item, options, state, highlight, dimmed, candidate, mask;
};
enum : u32 { INV_QUERY_STATE = 0x7FFFFF20 };
u32 InvSlotGetLook(HFrame slot, InvSlotLook* out);
// The apply sound of an upgrade on a target of the unlock category with those item flags.
u32 InvApplySound(u32 category, u32 flags);

// ---- the removal confirmation (creation parameter: pointer to {item, second item, kind}) ----
// Tells its parent 6 (accepted) or 7 (cancelled) with the item; 70 out the item, 71 / 72 out
// the stored word / pair, 73 / 74 store them.
struct ConfirmRemovalParam {
    u32 item, second, kind;
};
u32 MarpConfirmRemovalProc(const FrMsgRecord* record, void* in, void* out);
u32 MarpConfirmRemovalTextId(u32 kind);

// ---- the bag control (creation parameter: the bag index 0-20) ----
// Style 0x1000 no panel, 0x2000 columns follow the width, 0x4000 stacked under the bags
// before it. Request 70 {item, split} moves an item in at the first free position. It tells
// its parent 6 when a drag from it ended and 7 when its size changed.
u32 InvBagProc(const FrMsgRecord* record, void* in, void* out);
// The grid: columns for a width and style; the first column of a stacked bag; the measured
// size of a bag of `count` positions; a position's cell origin (x, y of its lower-left
// corner) in a bag of height h.
u32 InvBagColumns(u32 style, float width);
u32 InvBagFirstColumn(u32 style, u32 bag, u32 columns);
FrSize InvBagMeasure(u32 style, u32 count, u32 columns, u32 first);
FrPoint InvBagCell(u32 style, u32 position, u32 columns, u32 first, float height);

// ---- the inventory window ("Inventory", row 17), its bag strip and trash ----
// Requests 70 / 71 the all-bags view opened / closed, 72 shows a bag, 73 toggles one. It tells
// its parent 7 close the all-bags view, 8 out whether it is open, 9 toggle the equipment-set
// options, 10 toggle PvP item creation, 6 a bag was opened.
u32 InvWindowProc(const FrMsgRecord* record, void* in, void* out);
u32 InvBagsProc(const FrMsgRecord* record, void* in, void* out);
u32 InvTrashProc(const FrMsgRecord* record, void* in, void* out);
// The kind of strip slot 0-4 (its background and look).
u32 InvStripKind(u32 slot);

// ---- the equipment pane (request 70 the agent shown) and the visibility selectors ----
u32 InvEquipmentProc(const FrMsgRecord* record, void* in, void* out);
u32 InvVisibilityStatusProc(const FrMsgRecord* record, void* in, void* out);
// The selectors' menu face and entry icons (base: the shell's toggle; parameter: a pointer to a
// state value), painted from the state icons.
u32 InvVisibilityEntryProc(const FrMsgRecord* record, void* in, void* out);
// The state icon of a state value (false: the value has none).
bool InvVisibilityIconCell(u32 state, u32* cell);
// The state value of a part (0 cape, 1 helm, 2-3 costumes) for a mode word (7 none), the mode
// bits of a state of a part, and the empty kind of equipment slot 0-8.
u32 InvVisibilityState(u32 part, u32 mode);
u32 InvVisibilityBits(u32 part, u32 state);
u32 InvEquipEmptyKind(u32 slot);

// ---- the element bag (creation parameter: the bag index) and its entries ----
// Style 0x1000 no panel. Request 70 {item, split} moves an item to its element's position.
// It tells its parent 6 when a drag from an entry ended. An entry (parameter: its element)
// takes 70 its look, 71 lit, 72 its item, and tells 6 a click, 9 its drag ended.
u32 InvElementBagProc(const FrMsgRecord* record, void* in, void* out);
u32 InvElementSlotProc(const FrMsgRecord* record, void* in, void* out);
// The child id of an element's entry; false for an element that has none.
bool InvElementEntryId(u32 element, u32* id);
// The measured size of an element bag of `entries` entries: rows of three.
FrSize InvElementBagMeasure(u32 entries);

// ---- account storage ("InvAccount", row 18; parameter: pointer to a pointer to the record) ----
struct StorageOpenRecord {
    u32 unused, materials, bonus;
};
// Tells the page control's tabs their page (18) and the bonus flag (36); a tab's drop (9)
// reaches its page's bag as request 70.
u32 InvAccountProc(const FrMsgRecord* record, void* in, void* out);
u32 InvAccountPagesProc(const FrMsgRecord* record, void* in, void* out);
u32 InvAccountTabProc(const FrMsgRecord* record, void* in, void* out);
// The panes the account may use: one per campaign beyond the first (at most four in all), the
// ones bought (at most nine) and the bonus pane.
u32 InvStorageUsablePanes(u32 campaignMask, u32 purchased, u32 bonus);
u32 InvAccountUsablePanes(u32 bonus);
// A tab's icon cell and tooltip text; false for a tab the tables have no row for.
bool InvAccountTabLook(u32 tab, u32 bonus, u32 usable, u32* cell, u32* tip);

// ---- the all-bags view ("InvAggregate", row 19): bags 0-3, separate or stacked (flag 87) ----
u32 InvAggregateProc(const FrMsgRecord* record, void* in, void* out);

// ---- the auxiliary bag ("InvAuxiliary", row 20): bag 6's items and "AcceptAll" ----
u32 InvAuxProc(const FrMsgRecord* record, void* in, void* out);

// ---- the equipment-set options ("InvEquipSet", row 21) ----
u32 InvEquipSetProc(const FrMsgRecord* record, void* in, void* out);

// ---- the salvage dialog ("Salvage", row 40; parameter: pointer to a pointer to the record) ----
struct SalvageOpenRecord {
    u32 item, offered[3], target, kit;
};
u32 InvSalvageProc(const FrMsgRecord* record, void* in, void* out);
// A choice of the dialog (creation parameter: the offered item, or 0 for the materials).
u32 InvSalvageChoiceProc(const FrMsgRecord* record, void* in, void* out);
// The chance of a salvage choice, in percent: none with a kit of kind 6, else 50 less 3 for
// each track value of titles 45 and 46, never below 0.
u32 InvSalvageChance(u32 kitKind, u32 track45, u32 track46);

// ---- the upgrade dialog ("InvUpgrade", row 22; parameter: pointer to a pointer to the record) ----
struct UpgradeOpenRecord {
    u32 target, soundClass, preview, component;
};
u32 InvUpgradeProc(const FrMsgRecord* record, void* in, void* out);

// ---- PvP item creation ("PvpItemCreate", row 38) and its lists ----
// The window: a posse roster, eight category pages, the equip check box and the create button.
u32 PvpItemCreateProc(const FrMsgRecord* record, void* in, void* out);
// A page (parameter: pointer to {agent, category}): 70 refresh, 71 out its PvpCreateChoice,
// 72 the agent, 73 the dye. It tells 7 {page, code, value}: 6 a dye chosen, 7 a choice changed.
u32 PvpItemPageProc(const FrMsgRecord* record, void* in, void* out);
struct PvpCreateChoice {
    u32 base;
    u32 modifiers[3];
    u32 dye;
};
// The list (parameter: pointer to {agent, modifier kind mask or -1, mode 0 pieces, 1
// modifiers}): 70 out the selected id (-1 none), 71 out 1 when empty, 72 selects without
// telling, 73 a PvpListFilter, 74 refreshes the rows. It tells 6 a row chosen (its id).
u32 PvpItemListProc(const FrMsgRecord* record, void* in, void* out);
u32 PvpItemEntryProc(const FrMsgRecord* record, void* in, void* out);
u32 PvpModifierEntryProc(const FrMsgRecord* record, void* in, void* out);
struct PvpListFilter {
    u32 agent, category, itemType, profession, slot;
};
// The item types of a category page (0-7), its equipment slot, and the item type a slot
// stands for when a record names no piece.
bool PvpItemPageMatches(u32 category, u32 type);
u32 PvpEquipSlotOfPage(u32 category);
u32 PvpTypeOfSlot(u32 slot);
// Whether a modifier made for item type c fits item type t.
bool PvpModifierFitsType(u32 t, u32 c);
bool PvpItemMeetsRequirement(u32 agent, u32 piece);
bool PvpModifierIsLocked(u32 modifier);
// The sort of the lists: in piece mode (0) the worn row (id 0) first; then rows whose `last`
// is clear (requirement met, modifier unlocked); then by `order` (the id, or a modifier's sort
// word) and id.
struct PvpSortKey {
    u32 id, last, order;
};
bool PvpItemListBefore(u32 mode, const PvpSortKey& a, const PvpSortKey& b);
// What the create button does: create now (with the slot and equip flag to send), or first
// ask about replacing a worn item, or tell that a worn item cannot be replaced.
enum : u32 { PVP_CREATE_NOW = 0, PVP_CREATE_ASK = 1, PVP_CREATE_INFORM = 2 };
struct PvpCreatePlan {
    u32 step, slot, equip;
};
PvpCreatePlan PvpItemCreatePlan(bool equipping, u32 category, bool worn, u32 wornFlags, bool baseChosen, bool forced);

// ---- seams for tests ----
// Whether an item's action waits for a confirmation (default: the item client's answer).
void InvSetDeferredQuery(bool (*query)(u32 item));

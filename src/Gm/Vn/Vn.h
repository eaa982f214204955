// The vendor window: a non-player character's services in one tabbed window, a page per
// service record of notice 0x100000B2 (merchant buy and sell, ...), with the item entries, the
// quantity entry, the inventory panel and the bag selector the pages share.
#pragma once
#include "Base/Rtl/Types.h"
#include "ChCli/ChCli.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

// What the vendor window takes from the interface shell, which sits above it; a null entry
// leaves the generic control (no border, the generic message box).
struct VnShellCalls {
    FrProc pages;   // the tabbed page control
    FrProc view;    // the scrolling view of the lists
    FrProc border;  // the border pushed on a list's view
    FrProc header;  // a group's header line in the inventory panel
    HFrame (*msgBoxCreate)(HFrame parent, u32 childId, const CodedString* text, u32 plain, u32 checkBox);
    FrProc msgBox;  // the in-game question box of a sale that needs a confirmation
};
// Registers the calls and the vendor window with the game view's window table (rows 54
// "Vendor" and 55 "NPCInteract"); null unregisters them.
void VnInstall(const VnShellCalls* calls);

// ---- the service record of notice 0x100000B2 (it lives only while the notice is handled) ----
// The words after the first four depend on the kind: merchant buy (1) {price factor as f32,
// stock count, stock items}, skill trainer (10) {count, -, entries}, ... A page walks no more
// of `items` than `itemWords` says it holds.
using VnOpenRecord = ChCliServiceRecord;
enum : u32 {
    VN_KINDS = 17,
    VN_NO_TEXT = 100298,
    VN_SOUND_BUY = 144759,
    VN_SOUND_COLLECT = 144760,
    VN_SOUND_SELL = 144761,
    VN_SOUND_CUSTOMIZE = 144762,
    VN_NOTICE_RESULT = 0x100000B3,
    VN_NOTICE_DONE = 0x100000B8,
    VN_LIST_MAX = 256,  // the most entries a record may bring
};
// The tab title of a page kind (VN_NO_TEXT: the kind has no page).
u32 VnPageTitleId(u32 kind);
// The text of a service's result code for a page kind.
u32 VnServiceResultTextId(u32 kind, u32 result);

// The window ("Vendor" and "NPCInteract"): request 70 adds a page for a record. Child 0 is the
// page control; page n is its child n.
u32 VnFrameProc(const FrMsgRecord* record, void* in, void* out);

// ---- the item entry (creation parameter: pointer to {item id}; 0 makes an empty entry) ----
// Style 0x1000 the detail entry, 0x2000 lays itself out. Requests: 70 deselected, 71 selected,
// 72 clear, 73 / 74 out the item, 75 in {item} shows an item, 76 in the name quantity. It tells
// its parent 7 (clicked) or 8 (acted on at once).
enum : u32 { VN_ITEM_DETAIL = 0x1000, VN_ITEM_OWN_LAYOUT = 0x2000 };
u32 VnItemProc(const FrMsgRecord* record, void* in, void* out);

// ---- the quantity entry (creation parameter: optional pointer to {step, maximum, value}) ----
// Requests: 70 out the value, 71 in the step, 72 in the maximum, 73 in a value. It tells its
// parent 6 with the value the player chose.
u32 VnQuantityProc(const FrMsgRecord* record, void* in, void* out);
u32 VnQuantityClamp(u32 value, u32 step, u32 maximum);
// The number a typed text gives, as the runtime's unsigned conversion reads it: decimal digits
// after leading spaces, saturating at 4294967295; none gives 0.
u32 VnQuantityParse(const wchar* text);

// ---- the bag selector and the inventory panel ----
// The flag preference of a bag 0-4 that keeps it shown (93 for any other index).
u32 VnBagPrefId(u32 bag);
enum : u32 { VN_GROUP_EQUIPPED = 21, VN_BAGS_EQUIPPED_SHOWN = 0x1000 };
// Request 70 in a group, out nonzero when it is shown. It tells its owner 6 (shown) or 7
// (hidden) with the group.
u32 VnBagSelectProc(const FrMsgRecord* record, void* in, void* out);
// The panel's creation parameter.
struct VnPlayerInventoryParam {
    u32 selectStyle;
    u32 (*filter)(u32 item, u32 context);  // nonzero hides the item; null shows all
    u32 context;
    FrProc entry;
};
// Requests: 70 in an item, out the entry showing it; 71 in an item, out nonzero when its entry is
// shown. It tells its page 6 (an entry acted on at once, in the item), 7 (an item added, in the
// item) and 8 (in a pointer to the selected item, null when none).
u32 VnPlayerInventoryProc(const FrMsgRecord* record, void* in, void* out);

// ---- the merchant's pages ----
// The price of one unit: the base value times the factor times 2, rounded, saturating.
u32 VnBuyUnitPrice(u32 baseValue, float factor);
// How many the player may buy: gold / unit (at least 1; no limit at unit 0), capped at 250
// for a stackable item (flag 0x80000) and 10 for any other.
u32 VnBuyMaxQuantity(u64 gold, u32 unit, u32 itemFlags);
u32 VnBuyPageProc(const FrMsgRecord* record, void* in, void* out);
u32 VnBuyItemProc(const FrMsgRecord* record, void* in, void* out);
u32 VnSellPageProc(const FrMsgRecord* record, void* in, void* out);
u32 VnSellItemProc(const FrMsgRecord* record, void* in, void* out);
// Whether selling an item asks first (customised, equipped, flags 0x20010, deferred).
bool VnSellNeedsConfirm(u32 item);

// ---- the item customisation page (kind 4: the price is the record's value) ----
// The panel's filter: hides items without data flag 0x2000000, and of those with it the ones
// neither customised nor customisable.
u32 VnCustomizeFilter(u32 item, u32 context);
u32 VnCustomizePageProc(const FrMsgRecord* record, void* in, void* out);
u32 VnCustomizeItemProc(const FrMsgRecord* record, void* in, void* out);

// ---- the skill trainer's page (kind 10: {count, -, entries of {skill, flag}}) ----
// The gold a skill costs after `spent` skill points (the 21-entry table; beyond 20 the last).
u32 VnSkillGoldCost(u32 spent);
u32 VnLearnSkillPageProc(const FrMsgRecord* record, void* in, void* out);

// ---- the collector's page (kind 2: {-, reward count, rewards, text, wanted item}) ----
u32 VnCollectPageProc(const FrMsgRecord* record, void* in, void* out);

// ---- the profession button: a radio button (request 81 out the profession, 82 in one) ----
u32 VnProfessionButtonProc(const FrMsgRecord* record, void* in, void* out);
// The icon sheet's first cell of a profession (0 and 11, none: 20).
u32 VnProfessionCell(u32 profession);

// ---- the trader's pages (kind 12 buy, 13 sell: {category, batch size}) ----
// The sell panel's filter: nonzero hides an item the trader of the category does not take.
u32 VnTradeSellFilter(u32 item, u32 category);
u32 VnTradeBuyPageProc(const FrMsgRecord* record, void* in, void* out);
u32 VnTradeBuyItemProc(const FrMsgRecord* record, void* in, void* out);
u32 VnTradeSellPageProc(const FrMsgRecord* record, void* in, void* out);
u32 VnTradeSellItemProc(const FrMsgRecord* record, void* in, void* out);

// ---- the element cache: the player's crafting elements (item type 11, element kinds 0-40) by
// kind, each kind's stacks smallest first; each crafter page keeps its own ----
enum : u32 { VN_ELEMENT_KINDS = 41 };
struct VnElementCache;
// Made from the inventory's carried items (at most 54).
VnElementCache* VnElementCacheCreate();
void VnElementCacheDestroy(VnElementCache* cache);
// 1 when the item is an element and was taken in / had its quantity changed (it moves to its
// new place) / was taken out; else 0.
u32 VnElementCacheAdd(VnElementCache* cache, u32 item);
u32 VnElementCacheUpdate(VnElementCache* cache, u32 item);
u32 VnElementCacheRemove(VnElementCache* cache, u32 item);
u32 VnElementCacheGetTotal(const VnElementCache* cache, u32 kind);
// The stacks of a kind in order: cursor 0 starts, -1 after the last (item 0).
u32 VnElementCacheNext(const VnElementCache* cache, u32 kind, i32* cursor);
// The node table's size (the reserved node included), for tests of the recycling.
u32 VnElementCacheNodeCount(const VnElementCache* cache);

// ---- the crafter's page (kind 3: {-, offer count, offers}) ----
// What an item kind costs to make: gold, skill points and up to four elements per unit.
struct VnCraftFormula {
    u32 gold, points, count;
    struct {
        u32 kind, quantity;
    } needs[4];
};
bool VnCraftGetFormula(u32 itemKind, VnCraftFormula* out);
// Where the formulas come from (null: the constant item table, which has the costs only).
void VnCraftSetFormulaSource(bool (*source)(u32 itemKind, VnCraftFormula* out));
// How many the player can make with that gold, those skill points and the cache's elements
// (4294967295: no limit).
u32 VnCraftMaximum(const VnCraftFormula& formula, u32 units, u32 gold, u32 points, const VnElementCache* cache);
u32 VnCraftPageProc(const FrMsgRecord* record, void* in, void* out);
u32 VnCraftItemProc(const FrMsgRecord* record, void* in, void* out);
// The element icon sheet's cell of an element kind (-1: no icon).
i32 VnElementCell(u32 kind);

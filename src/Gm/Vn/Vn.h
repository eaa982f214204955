// The vendor window: a non-player character's services in one tabbed window, a page per
// service record of notice 0x100000B2 (merchant buy and sell, ...), with the item entries, the
// quantity entry, the inventory panel and the bag selector the pages share.
#pragma once
#include "Base/Rtl/Types.h"
#include "ChCli/ChCli.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

// Registers the vendor window with the game view's window table (rows 54 "Vendor" and 55
// "NPCInteract"); `on` false unregisters it.
void VnInstall(bool on);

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

// ---- the guild's pages: the cape designer (kind 9), guild registration (8), faction (6) ----
// The guild's cape, as the guild client keeps it and the purchase carries it: the background,
// pattern and emblem colours ((hue << 4) | shade, each 0-15), the pattern (0-8), its variant
// (0-31), the emblem (0-173) and a word carried over from the current cape.
enum : u32 {
    VN_TABARD_WORDS = 7,
    VN_TABARD_PATTERNS = 9,
    VN_TABARD_VARIANTS = 32,
    VN_TABARD_EMBLEMS = 174,
    VN_TABARD_LISTED_EMBLEMS = 172,  // the emblem list offers ids 0-171
};
struct GuildTabard {
    u32 words[VN_TABARD_WORDS];
};
// The guild's current cape (null: none yet, or one whose words are out of range).
const u32* VnGuildCurrentTabard();
// The designer page, and its pickers. Picker requests: 70 randomise, 71 out a GuildTabard the
// picker writes its words into, 72 in a GuildTabard to load; a picker tells its parent 6 after
// every change the player makes. Creation parameter: the current cape or null.
u32 VnGuildTabardProc(const FrMsgRecord* record, void* in, void* out);
u32 VnGuildTabardColorProc(const FrMsgRecord* record, void* in, void* out);
u32 VnGuildTabardPatternProc(const FrMsgRecord* record, void* in, void* out);
u32 VnGuildTabardEmblemProc(const FrMsgRecord* record, void* in, void* out);
// An emblem of the emblem list (parameter: the emblem); request 70 in the selected flag; a press
// tells the list 6.
u32 VnTabardEmblemEntryProc(const FrMsgRecord* record, void* in, void* out);
// The face of the designer's small buttons, pushed on a button (parameter: 0 left, 1 left large,
// 2 right, 4 right large, 8 zoom).
u32 VnArrowButtonProc(const FrMsgRecord* record, void* in, void* out);
// The pattern picker's steps: the next {pattern, variant} after a press of "BtnLeftLarge" (0),
// "BtnLeft" (1), "BtnRight" (2) or "BtnRightLarge" (3).
void VnTabardPatternStep(u32 button, u32* pattern, u32* variant);

// The registration page and its entry form (requests 70 in a size, out the name; 71 the tag
// likewise; 72 out 1 when both are valid).
u32 VnGuildRegisterProc(const FrMsgRecord* record, void* in, void* out);
u32 VnGuildRegisterFormProc(const FrMsgRecord* record, void* in, void* out);

// The faction page (the record's fifth word is the faction, 0 or 1) and its name confirmation
// (parameter: the faction; request 70 out the match, 71 in the expected name).
u32 VnGuildAdjustFactionProc(const FrMsgRecord* record, void* in, void* out);
u32 VnGuildFactionConfirmProc(const FrMsgRecord* record, void* in, void* out);
// What the faction page knows of the player and the guild.
struct VnFactionFacts {
    u32 allegiance;    // 4 none, else a faction
    u32 guild;         // the player's guild, 0 none
    u32 guildFaction;  // the faction of the guild or its alliance, 4 none
    u32 points;        // the player's points of the page's faction
};
enum : u32 { VN_FACTION_DONATION = 5000 };
// The word of the faction table that holds the status text (4-9).
u32 VnFactionStatusWord(const VnFactionFacts& facts, u32 faction);
// Whether the player may donate (points asked: at least 5000 of the faction's points too).
bool VnFactionEligible(const VnFactionFacts& facts, u32 faction, bool points);
// ---- the guild hall services page (kind 5: word4 the services offered, word5 those the guild
// owns, one bit per service 1-14) ----
u32 VnHallServicesPageProc(const FrMsgRecord* record, void* in, void* out);

// ---- the account name dialog (kind 0): the account's display name among its characters' ----
u32 VnAccountNamePageProc(const FrMsgRecord* record, void* in, void* out);
// ---- the unlock pages: skills (kind 16), items (15) and heroes (14) for reward points ----
// The cost classes of an unlock: 0 and 1 items, 2 a plain skill, 3 an elite skill, 4 nothing.
enum : u32 { VN_COST_NONE = 4, VN_REWARD_STAT = 11 };
// The account feature kind that makes an unlock of a cost kind free (4 gives 5: none).
u32 VnUnlockFeatureKind(u32 costKind);
// The reward points (style 0x2000 the balance, else the cost offered; 0x1000 colours what
// cannot be paid). Requests: 70 out can-pay, 71 in the amount, 72 in the cost kind.
u32 VnRewardPointsProc(const FrMsgRecord* record, void* in, void* out);
// The account features summary (style 0x1000). Requests: 70 out 1 when no feature is owned, 71
// in the cost kind whose covering feature is marked.
u32 VnAccountFeaturesSummaryProc(const FrMsgRecord* record, void* in, void* out);
u32 VnUnlockSkillPageProc(const FrMsgRecord* record, void* in, void* out);
u32 VnUnlockItemPageProc(const FrMsgRecord* record, void* in, void* out);
u32 VnUnlockHeroPageProc(const FrMsgRecord* record, void* in, void* out);
// The category button of the item unlock page (requests 81 out, 82 in the category 0-45).
u32 VnUnlockCategoryButtonProc(const FrMsgRecord* record, void* in, void* out);
// Its icon sheet's first cell and its tooltip's two item-type names (100298: none).
u32 VnUnlockCategoryCell(u32 category);
void VnUnlockCategoryNames(u32 category, u32* first, u32* second);
// An item's unlock cost kind (VN_COST_NONE: a category no cost class lists).
u32 VnUnlockItemCostKind(u32 category);
// The element icon sheet's cell of an element kind (-1: no icon).
i32 VnElementCell(u32 kind);

// The item windows' shared pieces: the item icon every item window shows, the equipment-slot
// and inventory helpers with the equip and move requests, the gold and item split dialogs,
// the gold edit, and the item tooltips.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gm/Gm.h"
#include "Gr/Gr.h"

// Registers the item windows with the game view (`on` false: the bundle goes).
void GmItemInstall(bool on);

// ---- helpers: equipment-slot masks, inventories and the equip and move requests ----
enum : u32 {
    GM_ITEM_SOUND_EQUIP = 91608,
    GM_ITEM_SOUND_UNEQUIP = 91625,
};
u32 GmItemMaskHasArmorSlot(u32 mask);
u32 GmItemMaskHasWeaponSlot(u32 mask);
// The inventory of the player or an active hero and back: GmItemAgentToInventory and
// GmItemInventoryToAgent (Gm/Gm.h).
// Equips the item on the player (character message 0x36) or an active hero (0x37).
void GmItemEquip(u32 item, u32 agent);
// Moves (part of) an item into a bag slot, taking it off first when it is equipped; non-zero
// when a message was sent (or the bag-info value that stopped it).
u32 GmItemMoveToBag(u32 item, u32 quantity, u32 bag, u32 slot);
// Takes an equipped item off into a bag slot (bag -1: any).
u32 GmItemUnequipToBag(u32 agent, u32 equipSlot, i32 bag, u32 slot);

// ---- the item icon ----
// Creation parameter (null keeps the defaults: style 0, no item, source 3 none).
struct GmItemImageParam {
    u32 style;
    u32 context;
    u32 item;
    u32 source;  // 0 item client item, 1 PvP upgrade entry, 2 PvP item entry
};
struct GmItemImageSet {
    u32 context;
    u32 item;
    u32 source;
};
enum : u32 {
    GM_ITEM_IMAGE_NO_BACKGROUND = 0x3,
    GM_ITEM_IMAGE_DARK = 0x4,
    GM_ITEM_IMAGE_GHOST = 0x8,
    GM_ITEM_IMAGE_QUANTITY = 0x20,
    GM_ITEM_IMAGE_MARK_A = 0x40,
    GM_ITEM_IMAGE_MARK_B = 0x80,
    GM_ITEM_IMAGE_TIP_SIDE = 0x100,
    GM_ITEM_IMAGE_GENERIC = 0x200,
    GM_ITEM_IMAGE_NO_TIP = 0x400,
    GM_ITEM_IMAGE_COVER_1 = 0x800,
    GM_ITEM_IMAGE_DRAGGED = 0x1000,
    GM_ITEM_SOURCE_NONE = 3,
    GM_ITEM_LABEL_NONE = 22,
    GM_ITEM_QUANTITY_SHOWN_MAX = 9999,
};
// Requests: 70 out the item; 71 out the quantity shown; 72 in a quantity override (a count, or
// -1 for none); 73 in the style; 74 in the key label code; 75 in a GmItemImageSet; 76 in {w, h}.
u32 GmCtlItemImageProc(const FrMsgRecord* record, void* in, void* out);
// The waiting picture shown until the item's content file is local (child 0 of the icon).
u32 GmCtlItemImageWaitProc(const FrMsgRecord* record, void* in, void* out);
// The label cell of a key code (GM_ITEM_LABEL_NONE: no label).
u32 GmCtlItemImageLabelCell(u32 code);
// The digits drawn for a quantity, left to right (at most four; 0 and 1 draw none).
u32 GmCtlItemImageDigits(u32 quantity, u32 out[4]);
// The background colour (0xAARRGGBB) of item flags under the rarity option.
u32 GmCtlItemImageRarityColor(u32 flags);
// What the icon drew at its last rebuild, for tests: the models made (bit n: model n), the
// background and cover cells (-1 none), the label cell, the digit cells of models 6-9 (-1
// none), the background colour, the icon alpha and the mark (0 none, 1 A, 2 B).
struct GmItemImageLook {
    u32 models;
    i32 background, cover;
    u32 label;
    i32 digits[4];
    u32 color;
    u32 alpha;
    u32 mark;
};
u32 GmCtlItemImageGetLook(HFrame icon, GmItemImageLook* out);

// ---- the item split dialog (child 106 of the game view) and the gold split dialog (105) ----
struct GmItemSplitParam {
    u32 item;
    const wchar* okText;
    const wchar* prompt;
};
struct GmGoldSplitParam {
    const wchar* prompt;
    const wchar* okText;
};
// The answer of both: notification code 6, the item dialog's in pointing at {item, amount},
// the gold dialog's in the amount.
u32 GmItemSplitProc(const FrMsgRecord* record, void* in, void* out);
u32 GmGoldSplitProc(const FrMsgRecord* record, void* in, void* out);
// Makes the dialog as a child with the view's dialog decoration (the game view's amount prompts).
HFrame GmItemSplitCreate(HFrame parent, u32 style, u32 child, u32 item, const wchar* okText, const wchar* prompt);
HFrame GmGoldSplitCreate(HFrame parent, u32 style, u32 child, const wchar* prompt, const wchar* okText);
// The item dialog's edit-box rule: the number the text gives (decimal, digits up to the first
// other character; none gives 0).
u32 GmItemSplitParse(const wchar* text);

// ---- the gold edit: platinum and gold fields with spinners ----
enum : u32 {
    GM_GOLD_CARRIED_MAX = 100000,
    GM_GOLD_STORAGE_MAX = 1000000,
    GM_GOLD_EDIT_DEPOSIT = 0x1000,
    GM_GOLD_EDIT_WITHDRAW = 0x2000,
    GM_GOLD_EDIT_CARRIED = 0x4000,
};
u32 GmGoldMaxDeposit();
u32 GmGoldMaxWithdraw();
// Requests: 70 in 1/0 follow the gold notices or not; 71 out the value; 72 out the maximum;
// 73 in a value; 74 the maximum as the value; 75 in the maximum; 76 in the minimum.
// Notifies 6 with a changed value, 7 with a new maximum, 8 when the maximum fell below the
// minimum.
u32 GmGoldEditProc(const FrMsgRecord* record, void* in, void* out);

// ---- the gold display: an amount as platinum and gold with coin icons ----
enum : u32 {
    GM_GOLD_LEFT = 0x1000,          // laid out from the left edge
    GM_GOLD_PLAT_ALWAYS = 0x2000,   // the platinum part even below 1000
    GM_GOLD_NO_DRAG = 0x4000,       // the coins are never drag sources
    GM_GOLD_CARRIED = 0x8000,       // shows the gold carried; its coins drag it (class value 3)
    GM_GOLD_STORAGE = 0x10000,      // shows the storage gold; its coins drag it (class value 4)
    GM_GOLD_RED_CARRIED = 0x20000,  // red when the gold carried is less than the amount
    GM_GOLD_RED_ALL = 0x40000,      // red when carried and stored gold together are less
    GM_GOLD_ONE_FIELD = 0x80000,    // the whole amount in the gold field, with a label
    GM_GOLD_COLOR = 0xFFFFEAB8,
    GM_GOLD_COLOR_SHORT = 0xFFFC423B,
};
// Request 70 in the amount shown. A coin's drag end reaches the parent as code 6 with the
// drop record (FrDragMsg).
u32 GmGoldProc(const FrMsgRecord* record, void* in, void* out);

// ---- the bundle button (the game view's child 11): drops the bundle the character holds ----
u32 GmBundleProc(const FrMsgRecord* record, void* in, void* out);

// ---- item tooltips: the content procedures of FrSetTip (data records of u32 words) ----
u32 GmTipItemTypeProc(const FrMsgRecord* record, void* in, void* out);      // {type}
u32 GmTipItemProc(const FrMsgRecord* record, void* in, void* out);          // {item, flags}
u32 GmTipItemUpgradeProc(const FrMsgRecord* record, void* in, void* out);   // {entry, flags}
u32 GmTipItemPvpProc(const FrMsgRecord* record, void* in, void* out);       // {entry, flags}
u32 GmTipItemPairProc(const FrMsgRecord* record, void* in, void* out);      // {item, item, flags}
u32 GmTipItemQuantityProc(const FrMsgRecord* record, void* in, void* out);  // {item, quantity, flags}
u32 GmTipItemGroupProc(const FrMsgRecord* record, void* in, void* out);     // {item, group, flags}

// ---- the character preview and the agent doll ----
// The preview (style 0x1000 platform, 0x4000 tall figure, 0x20000 equipment ignored): requests
// 70 hold the animation, 71 appearance, 72 platform colour, 73 hidden parts, 74 / 75 a ready
// model (75 narrow view), 76 {item, slot, dye}, 77 {turning, cursor, view preset}, 78 opacity,
// 79 tabard design, 80 tabard id, 81 {clear, set} visibility, 82 {preset, snap}, 83 a composite
// item. It tells its parent 6 of a press and 7 of a hover.
u32 GmDollProc(const FrMsgRecord* record, void* in, void* out);
// The agent doll: 84 binds an agent, 85 platform colour, 86 / 87 highlight bits, 88 mouse and
// view mode, 89 tabard, 90 {camera preset, flag}. Items dropped on it post 0x1000019C {item,
// agent}; the preview's codes 6 and 7 reach the parent as 8 and 9.
u32 GmAgentDollProc(const FrMsgRecord* record, void* in, void* out);
// What the preview shows, for tests: the item of each slot on the figure, the camera, the
// visibility flags, the last camera preset asked for, the view mode and the cape on the figure
// (0 none, 1 a tabard design, 2 a tabard id), the appearance word given, whether a ready
// model shows and whether the view is narrow.
struct GmDollLook {
    u32 shown[9];
    float yaw, fov, zoom, targetZ;
    u32 visibility;
    u32 hasModel;
    u32 preset, viewMode;
    u32 cape;
    u32 appearance, ready, narrow;
    u32 readyFile;  // the file id of the ready model's file (0 without one)
};
// Whether the seven words of a guild's cape (background, pattern and emblem colours, pattern,
// variant, emblem, one carried word) are within their ranges; one out of range is logged, and
// the cape is shown as none.
bool GmCapeIsValid(const u32 cape[7]);

// ---- a frame list's items in one row (CtlFrameListProc requests 82 and 83) ----
// Arrange: every item in list order at its measured size from the left of the list's area,
// top-aligned, each taking its width from what is left (placement flags 0x94). Measure: the
// widths added up and the tallest height.
void GmFrameListFlowArrange(const Array<HFrame>* items, const FrMsgRecord* record, void* in);
void GmFrameListFlowMeasure(const Array<HFrame>* items, const FrMsgRecord* record, void* in);

// ---- the trade cart (seven slots; style 0x1000 the partner's, locked) and the trade window ----
// Cart requests: 70 in {item, quantity} add, 71 keep the player's waiting addition, 72 empty,
// 73 undo the waiting addition (its own slot), 74 in locked, 75 in frozen. It tells its parent 6 {item, quantity}
// when the player added an item and 7 {item, quantity} when a slot was emptied.
u32 GmTradeCartProc(const FrMsgRecord* record, void* in, void* out);
u32 GmTradeCartSlotProc(const FrMsgRecord* record, void* in, void* out);
// The trade window (the view's table row "DlgTrade"), created with {invited, partner player}.
// Requests: 70 presses "view" of an invitation, 71 out 1 past the invitation, 72 out the
// partner. It tells its parent 7 when the invitation was taken and 6 when a trade past the
// invitation ended.
u32 GmTradeProc(const FrMsgRecord* record, void* in, void* out);

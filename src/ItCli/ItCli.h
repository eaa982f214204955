// The item client: the client's model of every item the game server has told it about
// (item records with their modifier words, the bags, inventories and equipment of the agents
// the server equips, the player's weapon sets, held item and gold), the queries the windows
// read it through, the requests they send with, and the notices that tell them what changed.
// It lives in property slot 16 of the game's context; everything runs on the game thread.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "ItCli/ItCliInvId.h"
#include "Text/Text.h"

enum : u32 {
    ITCLI_BAG_PLACES = 21,  // row places 0-20
    ITCLI_PLACE_NONE = 21,  // no row place
    ITCLI_WEAPON_SETS = 4,
    ITCLI_EQUIP_SLOTS = 9,  // equipment slots 0-8
    ITCLI_SLOT_NONE = 9,
    ITCLI_KIND_NONE = 1498,
    ITCLI_CLASS_ANY = 11,
    ITCLI_TEMPLATE_BYTES = 200,
    ITCLI_TEMPLATE_ENTRIES = 7,

    // Item flags the item client itself reads.
    ITEM_FLAG_COMPOSITE = 0x4,
    ITEM_FLAG_REFERENCE_B = 0x40,
    ITEM_FLAG_NOT_PLAIN = 0x80,
    ITEM_FLAG_TAKEN = 0x2000,
    ITEM_FLAG_TWO_HANDED = 0x200000,
    ITEM_FLAG_PVP = 0x10000000,
    ITEM_FLAG_EXTRA_LINE = 0x40000000,
};

// Notices (FrPostNotice); every payload is u32 words, "agent" the inventory's id (ItCliInvId).
enum : u32 {
    ITCLI_NOTICE_BAG_ATTACHED = 0x100000E0,     // {agent, row place, providing item or 0}
    ITCLI_NOTICE_BAG_COMPACTED = 0x100000E1,    // {agent, row place}
    ITCLI_NOTICE_BAGS_SWAPPED = 0x100000E2,     // {agent, place a, place b}
    ITCLI_NOTICE_BAG_DETACHED = 0x100000E3,     // {agent, row place}
    ITCLI_NOTICE_BAG_RESIZED = 0x100000E4,      // {agent, row place, slot count}
    ITCLI_NOTICE_ACTIVE_SET = 0x100000E6,       // {agent, set}
    ITCLI_NOTICE_WEAPON_BAR = 0x100000E7,       // {0, value} (message 0x13F)
    ITCLI_NOTICE_WEAPON_SET = 0x100000E8,       // {agent, set}
    ITCLI_NOTICE_GOLD = 0x100000E9,             // {agent, gold carried}
    ITCLI_NOTICE_STORAGE_GOLD = 0x100000EA,     // {agent, gold in storage}
    ITCLI_NOTICE_ITEM_PLACED = 0x100000EB,      // {agent, item, row place, slot}
    ITCLI_NOTICE_ITEM_EQUIPPED = 0x100000EC,    // {agent, item, equipment slot, visible}
    ITCLI_NOTICE_SET_MASK = 0x100000ED,         // {agent, item, weapon-set mask}
    ITCLI_NOTICE_ITEM_TAKEN = 0x100000EE,       // {agent, item, row place (21 equipment), slot}
    ITCLI_NOTICE_ITEM_UNEQUIPPED = 0x100000EF,  // {agent, item, equipment slot}
    ITCLI_NOTICE_BOOK = 0x100000F0,             // {value} (message 0x139)
    ITCLI_NOTICE_VIEW_VALUES = 0x100000F1,      // {a, b} (message 0x13A)
    ITCLI_NOTICE_MARKET = 0x100000F2,           // {market slot, row count}
    ITCLI_NOTICE_MATCHED = 0x100000F4,          // {a} (message 0x15F)
    ITCLI_NOTICE_DESTROY_OTHER = 0x100000F5,    // {a} (message 0x161)
    ITCLI_NOTICE_ITEM_DESTROYED = 0x100000F6,   // {item}
    ITCLI_NOTICE_TEMPLATE = 0x100000F7,         // {agent}
    ITCLI_NOTICE_DESTROY_SAME = 0x100000F8,     // {a} (message 0x161)
    ITCLI_NOTICE_SALVAGE = 0x100000FA,          // {value, item, element 0, 1, 2} (message 0x167)
    ITCLI_NOTICE_MSG_168 = 0x100000FB,          // no payload
    ITCLI_NOTICE_MSG_169 = 0x100000FC,          // no payload
    ITCLI_NOTICE_MSG_16A = 0x100000FD,          // no payload
    ITCLI_NOTICE_MSG_16B = 0x100000FE,          // {value}
    ITCLI_NOTICE_MSG_158 = 0x10000100,          // {value, a, b}
    ITCLI_NOTICE_ITEM_CHANGED = 0x10000103,     // {item}
    ITCLI_NOTICE_FILES_READY = 0x10000104,      // {item}
    ITCLI_NOTICE_MSG_16E = 0x10000105,          // {value, value, element 0, 1, 2}
    ITCLI_NOTICE_MSG_16D = 0x10000106,          // {value, value}
    ITCLI_NOTICE_MSG_16F = 0x10000107,          // no payload
    ITCLI_NOTICE_MSG_170 = 0x10000108,          // no payload
    ITCLI_NOTICE_MSG_171 = 0x10000109,          // {value}
};

// The part of an item record that ItCliGetItemData returns as one record.
struct ItCliItemData {
    u32 modelFileId;  // the archive file id of the item's model and icon
    u8 type;          // 0-46 (46 none)
    u8 byte;          // carried unchanged from the item message for the windows
    u16 word;
    u32 value;
    u32 flags;
};

struct ItCliWeaponPair {
    u32 weapon;   // item id, 0 none
    u32 offHand;  // item id, 0 none (also when the weapon is two-handed)
};

// ---- life cycle ----
// Slot 16's creator and destroyer, and the formats on the game channel: both registered by
// static initialisers before start-up. A game channel made again after the session dropped
// it (GcShutdown) needs ItCliMsgRegister once more.
void ItCliRegisterContext();
void ItCliMsgRegister();
// Brings the item client back to its state right after creation (the session's end).
void ItCliReset();
// Switches on the notices that tell the windows an item's files are ready.
void ItCliEnableFileNotices();

// ---- queries: items ----
// "In use" below: the id names an item record; "complete": its details have arrived.
// A broken precondition is a broken invariant.
bool ItCliItemExists(u32 item);
// Whether the item is in use and its details have arrived (false for an unknown id).
bool ItCliItemIsComplete(u32 item);
const ItCliItemData* ItCliGetItemData(u32 item);  // in use
u16 ItCliItemGetQuantity(u32 item);               // in use
u16 ItCliItemGetKind(u32 item);                   // in use; 1498 none
u8 ItCliItemGetKindExtra(u32 item);               // in use; 0 without a kind
u8 ItCliItemGetClass(u32 item);                   // in use, complete; 11 any
u8 ItCliItemGetSlot(u32 item);                    // in use
bool ItCliItemIsPlaced(u32 item);                 // in use
bool ItCliItemHasCustomName(u32 item);            // in use, complete
bool ItCliItemCanCustomize(u32 item);             // in use
// False and 0 unless the item is in use, complete, and its flags lack (or, flagged, carry)
// 0x40.
bool ItCliItemGetReference(u32 item, u32* value);
bool ItCliItemGetFlaggedReference(u32 item, u32* value);
bool ItCliItemIsDeferred(u32 item);

// Modifier values (in use, complete).
u32 ItCliItemGetProfession(u32 item);
u32 ItCliItemGetColor(u32 item, u32* out);
u32 ItCliItemGetElement(u32 item);
u32 ItCliItemGetMod256(u32 item);
u32 ItCliItemGetUsage(u32 item);
u32 ItCliItemGetMod266(u32 item);
u32 ItCliItemGetContentRow(u32 item);
u32 ItCliItemGetContentValue(u32 item);
u32 ItCliUpgradeGetTargetGroup(u32 item);
u32 ItCliItemGetPvpRow(u32 item);

// ---- queries: types, equipment and weapon sets ----
u32 ItCliTypeGetEquipSlot(u32 type);
const CodedString* ItCliTypeGetName(u32 type);  // type at most 40
u32 ItCliItemGetEquipSlotMask(u32 item);
bool ItCliItemCanEquip(u32 item);
u32 ItCliItemGetEquippedSlot(u32 item);
// 0 for an empty slot or an inventory the client does not hold; visible may be null.
u32 ItCliGetEquippedItem(ItCliInvId inventory, u32 slot, u32* visible);
bool ItCliItemCanApplyUpgrade(u32 item, u32 upgrade);
u32 ItCliGetActiveWeaponSet();
void ItCliGetWeaponSet(u32 set, ItCliWeaponPair* out);
u32 ItCliItemGetWeaponSets(u32 item);
bool ItCliIsValidWeaponSet(u32 set);

// ---- queries: bags and inventories (row places of the player's inventory) ----
// An inventory the client does not hold (the player's before it came or after its removal)
// answers as one without bags, items, weapon sets or template.
bool ItCliHasPlayerInventory();
bool ItCliHasInventory(ItCliInvId inventory);  // whether the item client holds it
ItCliInvId ItCliGetInventoryAgent();           // the player's inventory; none while none is held
u32 ItCliGetBagId(i32 place);                  // -1 allowed
u32 ItCliGetBagUsedCount(u32 place);
u32 ItCliGetBagSlotCount(u32 place);
u32 ItCliGetBagItem(u32 place);
// The bag's item ids in slot order (0 for an empty slot); the slot count, 0 for no bag.
u32 ItCliInvGetBagItems(u32 place, Array<u32>* ids);
u32 ItCliItemGetBagIndex(u32 item);
void ItCliItemGetBagInfo(u32 item, u32* place, u32* used);
ItCliInvId ItCliItemGetOwnerAgent(u32 item);  // the inventory holding it, none for none
u32 ItCliFindItemByReference(u32 reference, u32 after);
// The items of the inventory's carried bags, then its equipment: at most `maximum` ids.
void ItCliListCarriedItems(ItCliInvId inventory, u32 maximum, u32* ids, u32* count);
u32 ItCliGetStorageBagCount();
u32 ItCliGetGoldCharacter();
u32 ItCliGetGoldStorage();
// The equipment-template block's first 200 bytes when it is valid (true); zeros otherwise.
bool ItCliGetEquipTemplate(ItCliInvId inventory, void* out);
bool ItCliHasEquipTemplate(ItCliInvId inventory);

// ---- queries: texts (valid until the next build, or the next recycling of the rotating
// text buffers; a caller that keeps one copies it) ----
const CodedString* ItCliItemGetName(u32 item, u32 flags, u32 quantity);
const CodedString* ItCliItemGetNameAndDesc(u32 item, u32 flags, u32 quantity, u32 quality, const CodedString** name,
                                           const CodedString** description);
const CodedString* ItCliItemGetTexts(u32 item, u32 flags, u32 quantity, const CodedString** name,
                                     const CodedString** description);
const CodedString* ItCliItemGetDescription(u32 item, u32 flags, u32 quality);
bool ItCliItemGetTextCell(u32 item, u32 column, const wchar* out[4]);
const CodedString* ItCliFormatMoney(u32 amount, u32 flag);
void ItCliPvpItemGetTexts(u32 row, u32 flags, const CodedString** name, const CodedString** description);
bool ItCliPvpItemGetRequirement(u32 row, u32* attribute, u32* level);
void ItCliPvpUpgradeGetTexts(u32 row, u32 flags, u32 count, const u32* words, const CodedString** name,
                             const CodedString** description);

// ---- requests (sent on the game connection; the answer comes as server messages) ----
// A request that names an item or an inventory the client does not hold (gone by a server
// message since the window showed it), or a bag item in another state than the request
// needs, sends nothing and logs why.
void ItCliItemAction(u32 item);
void ItCliItemActionWith(u32 item, u32 second, u32 option);
void ItCliItemActionTo(u32 item, u32 option, i32 place, u32 slot);
void ItCliDestroyItem(u32 item);
void ItCliUseItemOn(u32 item, u32 count, const u32* targets);
void ItCliUseBagItem(u32 item, i32 place);
void ItCliApplyItemTo(u32 item, u32 target);
void ItCliUseSkillTome(u32 item, u32 entry);
void ItCliUseItem(u32 item);
// False, sending nothing, when the item would not move (see the request's checks).
bool ItCliMoveItem(u32 item, i32 place, u32 slot);
bool ItCliMoveItemPart(u32 item, u32 quantity, i32 place, u32 slot);
bool ItCliSendBagSix(u32 place);
bool ItCliSwapBags(i32 a, i32 b);
void ItCliApplyItemForAgent(u32 item, ItCliInvId owner, u32 target);
void ItCliSalvageCancel();
void ItCliSalvageConfirmAlt();
void ItCliSalvageConfirm();
void ItCliSalvageChoose(u32 choice);
void ItCliSetGold(u32 carried, u32 storage);
void ItCliMoveBagItem(u32 item, i32 place, u32 slot);
void ItCliActivateItem(u32 item);
void ItCliViewItemAnswer(u32 value, u32 item);
void ItCliViewItemRequest(ItCliInvId owner, u32 item);
void ItCliDialogCloseRequest();
void ItCliDialogAccept();
void ItCliSetEquipColor(u32 slot, u32 colour);
void ItCliRequestEquipTemplate(ItCliInvId inventory);
void ItCliPvpItemCreate(ItCliInvId inventory, u32 row, u32 count, const u32* upgrades, u32 entry, u32 option, u32 last);

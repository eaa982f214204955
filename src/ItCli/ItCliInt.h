// The item client's context, its records and the steps its parts call of each other.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Agent/Ag.h"
#include "ItCli/ItCli.h"
#include "ItCli/ItemName.h"

struct ItCliInventory;

enum : u32 {
    // Item state bits.
    ITEM_STATE_TIMER = 0x1,
    ITEM_STATE_COMPLETE = 0x2,
    ITEM_STATE_PLACED = 0x4,

    // Bag kinds.
    ITCLI_BAG_CARRIED = 1,
    ITCLI_BAG_EQUIPMENT = 2,
    ITCLI_BAG_SINGLE_6 = 3,
    ITCLI_BAG_STORAGE = 4,
    ITCLI_BAG_SINGLE_5 = 5,
    ITCLI_BAG_UNSET = 7,

    // Limits of what the server may make the client keep: an id or row beyond them, or a
    // bag or quote more, is logged and the message dropped.
    ITCLI_ITEM_ID_LIMIT = 0x100000,
    ITCLI_TEXT_ROW_LIMIT = 0x40000,  // content rows are 18-bit modifier values
    ITCLI_BAG_LIMIT = 1024,
    ITCLI_QUOTE_LIMIT = 4096,
    ITCLI_MARKET_SLOTS = 6,
};

namespace ItemClient {

struct CBag;

struct CItem {
    u32 id;
    u32 worldAgent;     // the agent showing the item in the world, 0 none
    CBag* providedBag;  // the bag this item provides while in use as a bag
    CBag* container;    // the bag whose slot holds it
    u32* modifiers;     // ends with ITEM_MODIFIER_END; null when none
    u32 modifierCount;  // terminator included
    wchar* customName;
    ItCliItemData data;
    u32 reference;
    wchar* description;
    wchar* baseName;
    wchar* name;
    wchar* singularName;
    u32 state;  // ITEM_STATE_*
    u32 secondValue;
    u16 kind;
    u8 kindExtra;
    u16 quantity;
    u8 weaponSets;  // bit s: part of weapon set s of the player's inventory
    u8 classByte;
    u8 slot;
};

struct CBag {
    u32 kind;   // 1-5; 7 before it is set
    u32 index;  // row place 0-20; 21 for the equipment bag and other kinds
    u32 bagId;
    CItem* provider;
    u32 used;
    ItCliInventory* owner;
    Array<CItem*> slots;
    ListLink link;
    u32 tableSlot;
};

struct FileDef {
    u32 key;  // the file id
    u32 loaded;
    HashLinks links;
};

struct CFileTable {
    Hash<FileDef, HashKeyU32> defs;
    Pool pool;
    Array<u32> scratch;  // composite files
    Array<u32> pending;  // items waiting for their files' notice
    u32 notify;
    u32 idleRegistered;
};

}  // namespace ItemClient

using ItemClient::CBag;
using ItemClient::CItem;

struct ItCliBagTable {
    Array<CBag*> table;  // null = a free table slot
    Pool pool;
    Array<u32> freeSlots;
    List<CBag> all;
};

struct ItCliEquipTemplate {
    u32 count;
    u32 entries[ITCLI_TEMPLATE_ENTRIES][7];
    u32 valid;
};

struct ItCliInventory {
    u32 key;  // the agent
    CBag* bags[ITCLI_BAG_PLACES];
    CBag* equipment;
    CItem* held;
    u32 storageCount;
    CItem* sets[ITCLI_WEAPON_SETS][2];
    u32 activeSet;
    ItCliEquipTemplate* equipTemplate;
    u32 foreign;
    u32 gold;
    u32 storageGold;
    HashLinks links;
};

struct ItCliTextCell {
    wchar* strings[4];
};
typedef Array<ItCliTextCell> ItCliTextRow;

struct ItCliQuote {
    u32 item;
    u32 a;
    u32 b;
    u32 time;
};
struct ItCliMarketSlot {
    Array<ItCliQuote> rows;
    u32 value;
};
struct ItCliMarkets {
    Array<ItCliQuote> pending;
    ItCliMarketSlot* slots[ITCLI_MARKET_SLOTS];
};

// An assignment timer: one per item with a running assignment, on the server world's clock.
struct ItemTimerEntry {
    u32 due;
    void* p;
    u32 b;
};
class ItemTimer;
struct ItemTimerNode {
    u32 key;  // the item
    ItemTimer* timer;
    HashLinks links;
};
class ItemTimer : public AgTimerObject {
public:
    ItemTimer();
    ~ItemTimer() override;
    void OnTimer() override;  // the due operation
    virtual void Fire(void* p, u32 b);
    virtual void Cancel(void* p, u32 b);

    // A delay of 0 fires at once and keeps nothing.
    void Add(void* p, u32 delay, u32 b);
    void Remove(void* p);

    ItemTimerNode node;
    Array<ItemTimerEntry> entries;  // by due time
    u32 assignedAgent;
};
// Cancels every entry, then destroys the timer.
void ItemTimerDestroy(ItemTimer* timer);

struct ItCliCtx {
    Hash<ItemTimerNode, HashKeyU32> timers;
    ItCliBagTable bags;
    Array<ItCliTextRow> text;
    ItemClient::CFileTable files;
    Array<CItem*> items;  // by id
    Pool itemPool;
    Hash<ItCliInventory, HashKeyU32> inventories;
    ItCliInventory* player;
    ItCliMarkets markets;
    ItemNameBuilder builder;
};

// The calling thread's context (slot 16 of its property context).
ItCliCtx* ItCliGetCtx();
ItCliCtx* ItCliCtxCreate();
void ItCliCtxDestroy(ItCliCtx* c);
void ItCliCtxClear(ItCliCtx* c);
void ItCliPost(u32 code, const u32* words);

// ---- item records ----
// The record of an id in use, else null.
CItem* ItCliItemFind(ItCliCtx* c, u32 id);
CItem* ItCliItemAlloc(ItCliCtx* c, u32 id);
void ItCliItemSetBase(ItCliCtx* c, u32 id, u32 fileWord, u32 type, u32 byte, u32 word, u32 kindPlusOne, u32 kindExtra,
                      u32 flags, u32 value, u32* existed);
void ItCliItemSetDetails(ItCliCtx* c, u32 id, u32 reference, u32 quantity, const wchar* baseName, u32 count,
                         const u32* words);
void ItCliItemSetModifiers(CItem* item, u32 count, const u32* words);
void ItCliItemSetSecondValue(ItCliCtx* c, u32 id, u32 value);
void ItCliItemRebuildNames(ItCliCtx* c, CItem* item);
void ItCliItemNotifyChanged(CItem* item);
void ItCliItemFreeData(CItem* item);
// Takes the item out of every place that still refers to it (its bag slot, the bag it
// provides, held items and weapon sets), then releases it.
void ItCliItemDiscard(ItCliCtx* c, CItem* item);
void ItCliItemRelease(ItCliCtx* c, CItem* item);
void ItCliItemReleaseId(ItCliCtx* c, u32 id);
void ItCliItemTableClear(ItCliCtx* c);
u32 ItemModifierGetValue(const CItem* item, u32 id, u32 fallback);
u32 ItemModifierGetLongValue(const CItem* item, u32 id, u32 fallback);
bool ItCliItemIsPlain(const CItem* item);
u32 ItCliItemGetWeaponClass(const CItem* item);
ItCliInventory* ItCliItemGetInventory(const CItem* item);

// ---- files, text cells, markets ----
void ItCliFileTableInit(ItemClient::CFileTable* t);
void ItCliFileTableAdd(ItemClient::CFileTable* t, u32 item, u32 count, const u32* ids);
void ItCliFileTableAddComposite(ItemClient::CFileTable* t, u32 modelFileId);
void ItCliFileTableFlush(ItemClient::CFileTable* t);
void ItCliFileTableOnIdle();
void ItCliFileTableClear(ItemClient::CFileTable* t);
void ItCliTextTableSet(ItCliCtx* c, u32 row, u32 column, const wchar* const strings[4]);
bool ItCliTextTableGet(ItCliCtx* c, u32 row, u32 column, const wchar* out[4]);
void ItCliTextTableClear(ItCliCtx* c);
void ItCliMarketAddQuote(ItCliMarkets* m, u32 item, u32 a, u32 b, u32 age);
void ItCliMarketCommit(ItCliMarkets* m, u32 slot, u32 value);
void ItCliMarketRemoveItem(ItCliMarkets* m, u32 item);
void ItCliMarketClear(ItCliMarkets* m);

// ---- bags ----
void ItCliBagTableInit(ItCliBagTable* t);
CBag* ItCliBagAlloc(ItCliBagTable* t);
void ItCliBagRelease(ItCliBagTable* t, CBag* bag);
CBag* ItCliBagFind(ItCliBagTable* t, u32 bagId);
u32 ItCliBagCount(const ItCliBagTable* t);
void ItCliBagTableClear(ItCliBagTable* t);
void ItCliBagSet(CBag* bag, u32 kind, u32 index, u32 bagId, u32 slotCount, CItem* provider);
void ItCliBagEmpty(CBag* bag);
void ItCliBagCompact(CBag* bag);
void ItCliBagSetSlot(CBag* bag, u32 slot, CItem* item);
void ItCliBagResize(CBag* bag, u32 slotCount);
// A bag record about to be released or reused: taken out of its inventory, emptied, and no
// longer provided by its item.
void ItCliBagDiscard(CBag* bag);

// ---- inventories ----
ItCliInventory* ItCliInvFind(ItCliCtx* c, u32 agent);
ItCliInventory* ItCliInvCreate(ItCliCtx* c, u32 agent, u32 flag);
// The server's removal: each item leaves its place with the notices of a take-out, each
// carried bag leaves the row, then the inventory is freed.
void ItCliInvRemove(ItCliCtx* c, u32 agent);
// Frees every inventory without a notice (the session's end).
void ItCliInvTableClear(ItCliCtx* c);
void ItCliInvAttachBag(ItCliInventory* inv, CBag* bag);
void ItCliInvAttachBagItem(ItCliInventory* inv, CBag* bag, u32 index);
void ItCliInvDetachBag(ItCliInventory* inv, CBag* bag);
void ItCliInvDetachBagItem(ItCliInventory* inv, CBag* bag);
void ItCliInvPlace(ItCliInventory* inv, CItem* item, CBag* bag, u32 slot);
void ItCliInvTakeItem(ItCliInventory* inv, CItem* item, CBag* bag, u32 slot);
void ItCliInvMoveItem(ItCliInventory* inv, CItem* item, CBag* bag, u32 slot);
void ItCliInvRemoveItem(ItCliInventory* inv, CItem* item);
void ItCliInvSwapItems(ItCliInventory* inv, CItem* a, CItem* b);
void ItCliInvSwapBags(ItCliInventory* inv, u32 a, u32 b);
void ItCliInvCompactBag(ItCliInventory* inv, CBag* bag);
void ItCliInvResizeBag(ItCliInventory* inv, CBag* bag, u32 slotCount);
void ItCliInvSetWeaponSet(ItCliInventory* inv, u32 set, CItem* weapon, CItem* offHand);
void ItCliInvSetActiveSet(ItCliInventory* inv, u32 set);
void ItCliInvDropFromSets(ItCliInventory* inv, CItem* item);
void ItCliInvSyncActiveSet(ItCliInventory* inv);
void ItCliInvSetHeldItem(ItCliInventory* inv, CItem* item);
void ItCliInvNotifyWeaponSlot(ItCliInventory* inv, u32 slot);
u32 ItCliInvIsSlotVisible(ItCliInventory* inv, const CItem* item);
void ItCliInvAddGold(ItCliInventory* inv, i32 amount);
void ItCliInvAddStorageGold(ItCliInventory* inv, i32 amount);
void ItCliInvRequestTemplate(ItCliInventory* inv);
void ItCliInvTemplateReady(ItCliInventory* inv);
CBag* ItCliInvGetBag(ItCliInventory* inv, u32 index);
u32 ItCliInvGetBagId(ItCliInventory* inv, u32 index);
CItem* ItCliInvGetEquipped(ItCliInventory* inv, u32 slot);
void ItCliInvGetWeaponSet(ItCliInventory* inv, u32 set, ItCliWeaponPair* out, bool* twoHanded);
u32 ItCliInvFirstFreeBag(ItCliInventory* inv);
CBag* ItCliInvNextBagOfKind(ItCliInventory* inv, u32 kind, CBag* after);
CItem* ItCliInvFindByReference(ItCliInventory* inv, u32 kind, u32 value, CItem* after);
void ItCliInvListGroupItems(ItCliInventory* inv, u32 group, u32 maximum, u32* ids, u32* count);

// ---- assignments and item agents ----
void ItCliAssignStart(ItCliCtx* c, u32 item, u32 ms, u32 assignedAgent);
void ItCliAssignStop(ItCliCtx* c, u32 item);
ItemTimer* ItCliAssignFind(ItCliCtx* c, u32 item);
void ItCliAgentRegister();

// ---- senders ----
void ItCliSend(const void* record, u32 bytes);
void ItCliSendEmpty(u32 code);
void ItCliSendWord(u32 code, u32 value);
void ItCliSendWords2(u32 code, u32 a, u32 b);
void ItCliSendTargets(u32 item, u32 count, const u32* targets);
void ItCliSendPvpItem(u32 agent, u32 row, u32 count, const u32* upgrades, u32 entry, u32 option, u32 last);

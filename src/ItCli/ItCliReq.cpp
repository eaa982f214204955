// The requests the windows send to the item service. Each checks its arguments against the
// model and sends one message; none changes the model: the answer arrives as server
// messages. Those that answer false send nothing then.
//
// The items and inventories a request names come and go by server messages (an item
// destroyed or replaced, an inventory removed, the session's end), and a window may still
// offer an action on what it showed: such a request sends nothing and the log says why. The
// values a window makes itself (options, counts, places) stay checked by assertions.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "ItCli/ItCliInt.h"

namespace {

const char kSrc[] = "ItCliApi";

struct Req3 {
    u32 code;
    u32 a;
    u32 b;
    u32 c;
};
struct Req4 {
    u32 code;
    u32 a;
    u32 b;
    u32 c;
    u32 d;
};

ItCliCtx* Ctx() { return ItCliGetCtx(); }

// The record of an item the request names; null (logged) when the client does not hold it.
CItem* Held(u32 id, const char* request) {
    CItem* item = ItCliItemFind(Ctx(), id);
    if (!item) LogPrintf(2, "%s: item %u is not held; %s not sent", kSrc, id, request);
    return item;
}

// Every item of a list held; the first that is not is logged.
bool AllHeld(u32 count, const u32* ids, const char* request) {
    for (u32 i = 0; i < count; i++)
        if (!Held(ids[i], request)) return false;
    return true;
}

// The player's inventory, which comes by a message of its own and goes with its removal.
ItCliInventory* Player(const char* request) {
    ItCliInventory* inv = Ctx()->player;
    if (!inv) LogPrintf(2, "%s: no player inventory is held; %s not sent", kSrc, request);
    return inv;
}

// An agent's inventory the request names; null (logged) when the client does not hold it.
ItCliInventory* Inventory(ItCliInvId owner, const char* request) {
    ItCliInventory* inv = owner ? ItCliInvFind(Ctx(), owner.value) : nullptr;
    if (!inv) LogPrintf(2, "%s: inventory %u is not held; %s not sent", kSrc, owner.value, request);
    return inv;
}

// A bag item's state the request relies on: whether it is a bag item that provides its bag
// (or, for `providing` false, one that does not yet). Both come by server messages.
bool BagItemIs(const CItem* item, bool providing, const char* request) {
    if (item->data.type == 3 && (item->providedBag != nullptr) == providing) return true;
    LogPrintf(2, "%s: item %u is %s; %s not sent", kSrc, item->id,
              item->data.type != 3 ? "no bag item" : providing ? "a bag item not in use" : "a bag item in use",
              request);
    return false;
}

void Send3(u32 code, u32 a, u32 b, u32 c) {
    Req3 r = {code, a, b, c};
    ItCliSend(&r, sizeof r);
}

void Send4(u32 code, u32 a, u32 b, u32 c, u32 d) {
    Req4 r = {code, a, b, c, d};
    ItCliSend(&r, sizeof r);
}

// The bag a move goes to: the first carried bag with a free slot for place -1; null when
// there is none, or no bag sits at the place.
CBag* MoveTarget(ItCliInventory* inv, i32 place) {
    u32 index = place == -1 ? ItCliInvFirstFreeBag(inv) : (u32)place;
    if (index == ITCLI_PLACE_NONE) return nullptr;
    ED_ASSERT(index < ITCLI_BAG_PLACES, kSrc, __LINE__);
    return inv->bags[index];
}

}  // namespace

void ItCliItemAction(u32 item) {
    if (!Held(item, "the item action")) return;
    ItCliSendWord(0x6B, item);
}

void ItCliItemActionWith(u32 item, u32 second, u32 option) {
    const u32 items[2] = {item, second};
    if (!AllHeld(2, items, "the item action with a second item")) return;
    Send3(0x6C, item, second, option);
}

void ItCliItemActionTo(u32 item, u32 option, i32 place, u32 slot) {
    ED_ASSERT(option <= 17, kSrc, __LINE__);
    if (!Held(item, "the item action to a bag")) return;
    ItCliInventory* inv = Player("the item action to a bag");
    if (!inv) return;
    u32 bagId = 0;
    if (place != -1 && place != (i32)ITCLI_PLACE_NONE) {
        ED_ASSERT(place >= 0 && place < (i32)ITCLI_BAG_PLACES, kSrc, __LINE__);
        CBag* bag = inv->bags[place];
        if (!bag) return;
        bagId = bag->bagId;
    }
    Send4(0x6D, item, option, bagId, slot);
}

void ItCliDestroyItem(u32 item) {
    if (!Held(item, "the destruction")) return;
    ItCliSendWord(0x6F, item);
}

void ItCliUseItemOn(u32 item, u32 count, const u32* targets) {
    ED_ASSERT(count >= 1 && count <= 4, kSrc, __LINE__);
    if (!Held(item, "the use on items") || !AllHeld(count, targets, "the use on items")) return;
    ItCliSendTargets(item, count, targets);
}

void ItCliUseBagItem(u32 item, i32 place) {
    const CItem* it = Held(item, "the bag item's use");
    if (!it || !BagItemIs(it, false, "the bag item's use")) return;
    ItCliSendWords2(0x71, item, (u32)(place + 1) & 0xFF);
}

void ItCliApplyItemTo(u32 item, u32 target) {
    const u32 items[2] = {item, target};
    if (!AllHeld(2, items, "the application")) return;
    ItCliSendWords2(0x72, item, target);
}

void ItCliUseSkillTome(u32 item, u32 entry) {
    if (!Held(item, "the skill tome's use")) return;
    ItCliSendWords2(0x73, item, entry);
}

void ItCliUseItem(u32 item) {
    if (!Held(item, "the use")) return;
    ItCliSendWord(0x76, item);
}

bool ItCliMoveItem(u32 item, i32 place, u32 slot) {
    ItCliInventory* inv = Player("the move");
    CItem* it = inv ? Held(item, "the move") : nullptr;
    if (!it) return false;
    CBag* bag = MoveTarget(inv, place);
    if (!bag) return false;
    if (it->container == bag && it->slot == slot) return false;
    Send3(0x78, item, bag->bagId, slot);
    return true;
}

bool ItCliMoveItemPart(u32 item, u32 quantity, i32 place, u32 slot) {
    ItCliInventory* inv = Player("the part's move");
    CItem* it = inv ? Held(item, "the part's move") : nullptr;
    if (!it) return false;
    CBag* bag = MoveTarget(inv, place);
    if (!bag) return false;
    if (it->container == bag && it->slot == slot) return false;
    if (quantity > it->quantity) return false;
    Send4(0x7B, item, quantity, bag->bagId, slot);
    return true;
}

bool ItCliSendBagSix(u32 place) {
    if (place != 6) return false;
    ItCliInventory* inv = Player("the bag at place 6");
    CBag* bag = inv ? inv->bags[6] : nullptr;
    if (!bag) return false;
    ItCliSendWord(0x79, bag->bagId);
    return true;
}

bool ItCliSwapBags(i32 a, i32 b) {
    if (a < 0 || b < 0) return false;
    ED_ASSERT(a < (i32)ITCLI_BAG_PLACES, kSrc, __LINE__);
    ItCliInventory* inv = Player("the bags' swap");
    if (!inv || !inv->bags[a]) return false;
    ItCliSendWords2(0x7A, (u32)a, (u32)b);
    return true;
}

void ItCliApplyItemForAgent(u32 item, ItCliInvId owner, u32 target) {
    const u32 items[2] = {item, target};
    if (!Inventory(owner, "the application for an agent") || !AllHeld(2, items, "the application for an agent"))
        return;
    Send3(0x7D, owner.value, item, target);
}

void ItCliSalvageCancel() { ItCliSendEmpty(0x7E); }
void ItCliSalvageConfirmAlt() { ItCliSendEmpty(0x7F); }
void ItCliSalvageConfirm() { ItCliSendEmpty(0x80); }
void ItCliSalvageChoose(u32 choice) { ItCliSendWord(0x81, choice); }
void ItCliSetGold(u32 carried, u32 storage) { ItCliSendWords2(0x82, carried, storage); }

void ItCliMoveBagItem(u32 item, i32 place, u32 slot) {
    ED_ASSERT(place < (i32)ITCLI_BAG_PLACES, kSrc, __LINE__);
    const CItem* it = Held(item, "the bag item's move");
    if (!it || !BagItemIs(it, true, "the bag item's move")) return;
    ItCliInventory* inv = Player("the bag item's move");
    if (!inv) return;
    u32 bagId = 0;
    if (place >= 0) {
        if (CBag* bag = inv->bags[place]) bagId = bag->bagId;
    }
    // Position 255 is the bag's first free position: 0 on the wire, every other one plus one.
    Send3(0x83, item, bagId, slot >= 255 ? 0u : slot + 1);
}

void ItCliActivateItem(u32 item) {
    if (!Held(item, "the activation")) return;
    ItCliSendWord(0x84, item);
}

void ItCliViewItemAnswer(u32 value, u32 item) {
    if (!Held(item, "the view answer")) return;
    ItCliSendWords2(0x85, value, item);
}

void ItCliViewItemRequest(ItCliInvId owner, u32 item) {
    if (!Inventory(owner, "the view request") || !Held(item, "the view request")) return;
    ItCliSendWords2(0x86, owner.value, item);
}

void ItCliDialogCloseRequest() { ItCliSendEmpty(0x87); }
void ItCliDialogAccept() { ItCliSendEmpty(0x88); }

void ItCliSetEquipColor(u32 slot, u32 colour) {
    ED_ASSERT(slot < ITCLI_EQUIP_SLOTS && colour <= 13, kSrc, __LINE__);
    ItCliSendWords2(0x8A, slot, colour);
}

void ItCliRequestEquipTemplate(ItCliInvId inventory) {
    if (ItCliInventory* inv = Inventory(inventory, "the equipment template request")) ItCliInvRequestTemplate(inv);
}

void ItCliPvpItemCreate(ItCliInvId inventory, u32 row, u32 count, const u32* upgrades, u32 entry, u32 option,
                        u32 last) {
    ED_ASSERT(count <= 3 && row <= 339 && option <= 9, kSrc, __LINE__);
    for (u32 i = 0; i < count; i++) ED_ASSERT(upgrades[i] <= 389, kSrc, __LINE__);
    if (!Inventory(inventory, "the PvP item")) return;
    ItCliSendPvpItem(inventory.value, row, count, upgrades, entry, option, last);
}

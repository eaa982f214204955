// The requests the windows send to the item service. Each checks its arguments against the
// model and sends one message; none changes the model: the answer arrives as server
// messages. Those that answer false send nothing then.
#include "Base/Rtl/EdError.h"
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

CItem* InUse(u32 id) {
    CItem* item = ItCliItemFind(Ctx(), id);
    ED_ASSERT(item != nullptr, kSrc, __LINE__);
    return item;
}

ItCliInventory* Player() {
    ItCliInventory* inv = Ctx()->player;
    ED_ASSERT(inv != nullptr, kSrc, __LINE__);
    return inv;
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
    InUse(item);
    ItCliSendWord(0x6B, item);
}

void ItCliItemActionWith(u32 item, u32 second, u32 option) {
    InUse(item);
    InUse(second);
    Send3(0x6C, item, second, option);
}

void ItCliItemActionTo(u32 item, u32 option, i32 place, u32 slot) {
    InUse(item);
    ED_ASSERT(option <= 17, kSrc, __LINE__);
    ItCliInventory* inv = Player();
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
    InUse(item);
    ItCliSendWord(0x6F, item);
}

void ItCliUseItemOn(u32 item, u32 count, const u32* targets) {
    InUse(item);
    ED_ASSERT(count >= 1 && count <= 4, kSrc, __LINE__);
    for (u32 i = 0; i < count; i++) InUse(targets[i]);
    ItCliSendTargets(item, count, targets);
}

void ItCliUseBagItem(u32 item, i32 place) {
    CItem* it = InUse(item);
    ED_ASSERT(it->data.type == 3 && !it->providedBag, kSrc, __LINE__);
    ItCliSendWords2(0x71, item, (u32)(place + 1) & 0xFF);
}

void ItCliApplyItemTo(u32 item, u32 target) {
    InUse(item);
    InUse(target);
    ItCliSendWords2(0x72, item, target);
}

void ItCliUseSkillTome(u32 item, u32 entry) {
    InUse(item);
    ItCliSendWords2(0x73, item, entry);
}

void ItCliUseItem(u32 item) {
    InUse(item);
    ItCliSendWord(0x76, item);
}

bool ItCliMoveItem(u32 item, i32 place, u32 slot) {
    ItCliInventory* inv = Player();
    CItem* it = InUse(item);
    CBag* bag = MoveTarget(inv, place);
    if (!bag) return false;
    if (it->container == bag && it->slot == slot) return false;
    Send3(0x78, item, bag->bagId, slot);
    return true;
}

bool ItCliMoveItemPart(u32 item, u32 quantity, i32 place, u32 slot) {
    ItCliInventory* inv = Player();
    CItem* it = InUse(item);
    CBag* bag = MoveTarget(inv, place);
    if (!bag) return false;
    if (it->container == bag && it->slot == slot) return false;
    if (quantity > it->quantity) return false;
    Send4(0x7B, item, quantity, bag->bagId, slot);
    return true;
}

bool ItCliSendBagSix(u32 place) {
    if (place != 6) return false;
    CBag* bag = Player()->bags[6];
    if (!bag) return false;
    ItCliSendWord(0x79, bag->bagId);
    return true;
}

bool ItCliSwapBags(i32 a, i32 b) {
    if (a < 0 || b < 0) return false;
    ItCliInventory* inv = Player();
    ED_ASSERT(a < (i32)ITCLI_BAG_PLACES, kSrc, __LINE__);
    if (!inv->bags[a]) return false;
    ItCliSendWords2(0x7A, (u32)a, (u32)b);
    return true;
}

void ItCliApplyItemForAgent(u32 item, ItCliInvId owner, u32 target) {
    ED_ASSERT(owner && item && target, kSrc, __LINE__);
    ED_ASSERT(ItCliInvFind(Ctx(), owner.value) != nullptr, kSrc, __LINE__);
    InUse(item);
    InUse(target);
    Send3(0x7D, owner.value, item, target);
}

void ItCliSalvageCancel() { ItCliSendEmpty(0x7E); }
void ItCliSalvageConfirmAlt() { ItCliSendEmpty(0x7F); }
void ItCliSalvageConfirm() { ItCliSendEmpty(0x80); }
void ItCliSalvageChoose(u32 choice) { ItCliSendWord(0x81, choice); }
void ItCliSetGold(u32 carried, u32 storage) { ItCliSendWords2(0x82, carried, storage); }

void ItCliMoveBagItem(u32 item, i32 place, u32 slot) {
    CItem* it = InUse(item);
    ED_ASSERT(it->data.type == 3 && it->providedBag, kSrc, __LINE__);
    ItCliInventory* inv = Player();
    u32 bagId = 0;
    if (place >= 0) {
        ED_ASSERT(place < (i32)ITCLI_BAG_PLACES, kSrc, __LINE__);
        if (CBag* bag = inv->bags[place]) bagId = bag->bagId;
    }
    // Position 255 is the bag's first free position: 0 on the wire, every other one plus one.
    Send3(0x83, item, bagId, slot >= 255 ? 0u : slot + 1);
}

void ItCliActivateItem(u32 item) {
    ED_ASSERT(item != 0, kSrc, __LINE__);
    InUse(item);
    ItCliSendWord(0x84, item);
}

void ItCliViewItemAnswer(u32 value, u32 item) {
    ED_ASSERT(item != 0, kSrc, __LINE__);
    InUse(item);
    ItCliSendWords2(0x85, value, item);
}

void ItCliViewItemRequest(ItCliInvId owner, u32 item) {
    ED_ASSERT(owner && ItCliInvFind(Ctx(), owner.value) != nullptr, kSrc, __LINE__);
    ED_ASSERT(item != 0, kSrc, __LINE__);
    InUse(item);
    ItCliSendWords2(0x86, owner.value, item);
}

void ItCliDialogCloseRequest() { ItCliSendEmpty(0x87); }
void ItCliDialogAccept() { ItCliSendEmpty(0x88); }

void ItCliSetEquipColor(u32 slot, u32 colour) {
    ED_ASSERT(slot < ITCLI_EQUIP_SLOTS && colour <= 13, kSrc, __LINE__);
    ItCliSendWords2(0x8A, slot, colour);
}

void ItCliRequestEquipTemplate(ItCliInvId inventory) {
    ItCliInventory* inv = ItCliInvFind(Ctx(), inventory.value);
    ED_ASSERT(inv != nullptr, kSrc, __LINE__);
    ItCliInvRequestTemplate(inv);
}

void ItCliPvpItemCreate(ItCliInvId inventory, u32 row, u32 count, const u32* upgrades, u32 entry, u32 option,
                        u32 last) {
    ED_ASSERT(ItCliInvFind(Ctx(), inventory.value) != nullptr, kSrc, __LINE__);
    ED_ASSERT(count <= 3 && row <= 339 && option <= 9, kSrc, __LINE__);
    for (u32 i = 0; i < count; i++) ED_ASSERT(upgrades[i] <= 389, kSrc, __LINE__);
    ItCliSendPvpItem(inventory.value, row, count, upgrades, entry, option, last);
}

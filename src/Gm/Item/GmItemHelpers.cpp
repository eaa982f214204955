// What every item window shares: the equipment-slot masks and the requests that equip an
// item, move it into a bag slot or take it off.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "ItCli/ItCli.h"

namespace {

// Answers questions about equipment-slot masks, sends item requests, and sets up dialog classes,
// row layout and window procedures. The equip and take-off requests split on the agent: the
// player's own has one message, any other must be an active hero and has another. GmItemMoveToBag
// serves stowed and worn items alike, handing a worn one to GmItemUnequipToBag once its owner is
// resolved to an agent.
const char kSrc[] = "GmItemHelpers";

}  // namespace

u32 GmItemMaskHasArmorSlot(u32 mask) {
    if (mask > 0x1FF) EdAssertFail("mask <= 0x1FF", kSrc, ED_LINE(40));
    // 0x1FC covers bits 2 to 8. Mask 0x5 yields 1 here through bit 2 and 1 in the weapon test
    // through bit 0.
    return (mask & 0x1FC) ? 1 : 0;
}

u32 GmItemMaskHasWeaponSlot(u32 mask) {
    if (mask > 0x1FF) EdAssertFail("mask <= 0x1FF", kSrc, ED_LINE(45));
    return (mask & 0x3) ? 1 : 0;
}

void GmItemEquip(u32 item, u32 agent) {
    if (!item || !agent) EdAssertFail("item && agent", kSrc, ED_LINE(64));
    GmShellPlaySound(GM_ITEM_SOUND_EQUIP);
    if (agent == ChCliGetPlayerAgentId()) {
        ChCliSend36(item);
        return;
    }
    if (!ChCliHeroFindByAgent(agent)) EdAssertFail("active hero", kSrc, ED_LINE(70));
    ChCliSend37(agent, item);
}

u32 GmItemUnequipToBag(u32 agent, u32 equipSlot, i32 bag, u32 slot) {
    if (!agent) EdAssertFail("agent", kSrc, ED_LINE(75));
    // The bags are the player's, which come by a message of their own: a hero's item can be
    // dragged before they came (or after they went), and then has nowhere to go.
    if (!ItCliHasPlayerInventory()) {
        LogPrintf(2, "%s: no bags to take equipment slot %u of agent %u off into", kSrc, equipSlot, agent);
        return 0;
    }
    GmShellPlaySound(GM_ITEM_SOUND_UNEQUIP);
    const u32 bagId = ItCliGetBagId(bag);
    if (agent == ChCliGetPlayerAgentId()) return ChCliSend55(equipSlot, bagId, slot);
    if (!ChCliHeroFindByAgent(agent)) EdAssertFail("active hero", kSrc, ED_LINE(79));
    return ChCliSend56(agent, equipSlot, bagId, slot);
}

u32 GmItemMoveToBag(u32 item, u32 quantity, u32 bag, u32 slot) {
    if (!item || !ItCliItemExists(item)) EdAssertFail("item", kSrc, ED_LINE(84));
    if (!quantity) EdAssertFail("quantity", kSrc, ED_LINE(85));
    if (bag > 20) EdAssertFail("bag <= 20", kSrc, ED_LINE(86));
    u32 provided = ITCLI_PLACE_NONE, used = 0;
    ItCliItemGetBagInfo(item, &provided, &used);
    // An item that provides a bag and has a nonzero used count stays where it is: no request goes
    // out and that count is the result.
    if (provided != ITCLI_PLACE_NONE && used) return used;
    const u32 equipped = ItCliItemGetEquippedSlot(item);
    if (equipped == ITCLI_SLOT_NONE) {
        if (provided != ITCLI_PLACE_NONE) {
            ItCliMoveBagItem(item, (i32)bag, slot);
            return 1;
        }
        // For a stack of 20, quantity 20 moves the item itself, while 5 asks for a part to be
        // moved.
        if (quantity == ItCliItemGetQuantity(item)) return ItCliMoveItem(item, (i32)bag, slot) ? 1 : 0;
        return ItCliMoveItemPart(item, quantity, (i32)bag, slot) ? 1 : 0;
    }
    if (quantity != ItCliItemGetQuantity(item)) EdAssertFail("whole quantity", kSrc, ED_LINE(99));
    const u32 agent = GmItemInventoryToAgent(ItCliItemGetOwnerAgent(item));
    // GmItemUnequipToBag asserts on agent 0, so an owner without an agent ends here with 0.
    if (!agent) return 0;
    return GmItemUnequipToBag(agent, equipped, (i32)bag, slot);
}

void GmItemDialogClass(FrClassInfo* info) {
    if (!info) return;
    *info->base = CtlDefGroupProc;
    if (info->style) *info->style |= 0x30;
}

void GmItemLayoutColumn(HFrame frame, u32 count) {
    // With count 6 the first row sits at 5 * 26 = 130 and the last at 0. A missing child leaves
    // its row empty.
    for (u32 i = 0; i < count; i++)
        if (HFrame c = FrGetChild(frame, i))
            FrSetRectAnchored(c, FrPoint{0, (float)(count - 1 - i) * 26}, FrSize{200, 24});
}

void GmItemInstall(bool on) {
    GmWindowSetProc(53, GmTradeProc);  // "DlgTrade"
    GmViewSetChildProc(11, on ? GmBundleProc : nullptr);  // "Bundle"
}

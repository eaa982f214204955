// The inventory windows' shared pieces: the confirmation seam, the move
// notice, and their registration with the game view's window table.
#include "Av/Cps.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Inv/InvInt.h"
#include "Gm/Item/GmItem.h"
#include "ItCli/ItCli.h"

namespace {

// Helpers that the inventory procs call for item checks, drag visuals, notice filtering and the
// move request, plus the switch that binds or clears the window procs. The only state held here is
// this query pointer: InvSetDeferredQuery replaces it and InvIsDeferred reads it, falling back to
// ItCliItemIsDeferred while it is null.
bool (*g_deferred)(u32) = nullptr;

enum : u32 {
    ROW_INVENTORY = 17,
    ROW_ACCOUNT = 18,
    ROW_AGGREGATE = 19,
    ROW_AUX = 20,
    ROW_EQUIP_SET = 21,
    ROW_UPGRADE = 22,
    ROW_PVP_ITEM = 38,
    ROW_SALVAGE = 40,
    NOTICE_MOVE = 0x1000019D,
};

}  // namespace

FrProc InvButtonProc() { return GmShellOr(GmShell().button, CtlBtnProc); }

void InvSetDeferredQuery(bool (*query)(u32 item)) { g_deferred = query; }

bool InvIsDeferred(u32 item) {
    // Neither query is asked about item 0 or an item that does not exist; both count as not
    // deferred.
    if (!item || !ItCliItemExists(item)) return false;
    return g_deferred ? g_deferred(item) : ItCliItemIsDeferred(item);
}

u32 InvSplitFlag(u32 item, u32 flag) {
    // A stack of one cannot be split, so the caller's flag survives only from quantity 2 up.
    return flag && item && ItCliItemExists(item) && ItCliItemGetQuantity(item) >= 2 ? 1 : 0;
}

void InvPostMove(u32 item, u32 bag, u32 position, u32 split) {
    u32 words[4] = {item, bag, position, split};
    FrPostNotice(NOTICE_MOVE, words, nullptr);
}

HFrame InvConfirm(HFrame parent, u32 id, u32 item, u32 second, u32 kind) {
    // Removing the child that already has this id keeps a second request from stacking another
    // confirmation on the first.
    if (HFrame old = FrGetChild(parent, id)) FrDestroy(old);
    const ConfirmRemovalParam p = {item, second, kind};
    return FrCreate(parent, 0, id, MarpConfirmRemovalProc, (uintptr_t)&p, nullptr);
}

u32 InvSlotSheetFile() {
    CpsCompositeDesc d{};
    CpsGetCompositeData(nullptr, &d);
    return ChCliUnpackCharField(6, d.appearance) ? 157726 : 157728;
}

bool InvIsOwnBagNotice(u32 bag, const void* in, u32 bagWord) {
    // The null test must come before the notice is read. bagWord is a parameter because the bag
    // sits at different word indexes in different notices.
    return in && ItCliHasPlayerInventory() && ItCliNoticeInventory(in) == ItCliGetInventoryAgent() &&
           InvWord(in, bagWord) == bag;
}

bool InvNoticePosition(const char* source, u32 bag, u32 count, const void* in, u32* position) {
    *position = InvWord(in, 3);
    // The position is already written when this fails, so callers may use it only on true. With a
    // count of 41, position 40 passes and 41 is dropped.
    if (*position < count) return true;
    LogPrintf(2, "%s: an item notice for position %u of bag %u (of %u) dropped", source, *position, bag, count);
    return false;
}

u32 InvLiftItem(u32 item) {
    const GmItemImageParam p = {42, 0, item, 0};
    FrCursorAttachFrame(0, GmCtlItemImageProc, (uintptr_t)&p, FrSize{39, 48}, FrPoint{19.5f, 24});
    // Type data is read only once the item is complete; until then even a bag is dragged as a
    // plain item.
    const bool bag = item && ItCliItemIsComplete(item) && ItCliGetItemData(item)->type == 3;
    return bag ? INV_DRAG_BAG : INV_DRAG_ITEM;
}

void InvItemDragCursor(HFrame frame, bool accepted) {
    FrSetCursorImage(frame, InvFileName(accepted ? 9075 : 8957).name, FrPoint{0, 0});
    if (!accepted) FrSetCursor(frame, InvFileName(89820).name);
}

// On layer 5, the layer whose draw flag (0x20) asks for it, with the usual stage operation 7.
void InvDrawBagBackground(HFrame frame, const FrDrawRecord* d) {
    const float rect[4] = {0, 0, d->width, d->height};
    const u32 size[2] = {32, 32};
    FrAddNineSliceThirds(frame, rect, InvFileName(134698).name, size, 7, 0, 5, nullptr);
}

// Switching off hands null to the same rows, so a new window needs one line here for both
// directions.
void InvInstall(bool on) {
    GmWindowSetProc(ROW_INVENTORY, on ? InvWindowProc : nullptr);
    GmWindowSetProc(ROW_ACCOUNT, on ? InvAccountProc : nullptr);
    GmWindowSetProc(ROW_AGGREGATE, on ? InvAggregateProc : nullptr);
    GmWindowSetProc(ROW_AUX, on ? InvAuxProc : nullptr);
    GmWindowSetProc(ROW_EQUIP_SET, on ? InvEquipSetProc : nullptr);
    GmWindowSetProc(ROW_UPGRADE, on ? InvUpgradeProc : nullptr);
    GmWindowSetProc(ROW_SALVAGE, on ? InvSalvageProc : nullptr);
    GmWindowSetProc(ROW_PVP_ITEM, on ? PvpItemCreateProc : nullptr);
}

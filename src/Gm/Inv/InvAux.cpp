// The auxiliary bag ("InvAuxiliary"): the items of bag 6 that wait to be accepted, and one
// button that accepts them all; it closes itself when the last item has left the bag.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Inv/InvInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Shows the items of the auxiliary bag in slots above one accept button. Create takes a snapshot
// of the bag, and each taken-item notice clears the matching entry and lowers the remaining count,
// until the window destroys itself at zero. The button only sends the request; the slots change
// when the notices arrive.
const char kSrc[] = "InvAux";

enum : u32 { N_ITEM_TAKEN = 0x100000EE, CHILD_ACCEPT = 0, COLUMNS = 4 };

// items is indexed by bag position, with 0 for an empty one, and so can be longer than remaining,
// which counts the items still there.
struct Aux {
    u32 remaining;
    HFrame frame;
    Array<u32> items;
};

Aux* Of(const FrMsgRecord* r) { return (Aux*)*r->param; }

void Create(Aux* a) {
    if (ItCliHasPlayerInventory()) {
        a->remaining = ItCliGetBagUsedCount(INV_BAG_AUX);
        ItCliInvGetBagItems(INV_BAG_AUX, &a->items);
    }
    // Slot ids start at 1 because id 0 is the accept button.
    for (u32 p = 0; p < a->items.count; p++)
        if (HFrame slot = FrCreate(a->frame, 0, p + 1, InvSlotProc, 0, nullptr)) {
            FrSendMsg(slot, 82, (void*)(uintptr_t)a->items.data[p], nullptr);
            FrSendMsg(slot, 80, (void*)(uintptr_t)0x800, nullptr);
        }
    if (HFrame b = FrCreate(a->frame, 0x20000, CHILD_ACCEPT, InvButtonProc(), 0, u"AcceptAll")) {
        FrSetProcFlags(b, InvButtonProc(), 1, 0);
        CtlBtnSetText(b, TextFromId(803));
    }
    FrApplyLayout(a->frame, u"Inventory-Aux");
    FrRegisterNotice(a->frame, N_ITEM_TAKEN);
}

void Arrange(Aux* a, float w, float h) {
    // Row 0 is at the top and the y values fall from there. Position 5 is column 1 of row 1: x is
    // 41 and y is h - 98.
    for (u32 p = 0; p < a->items.count; p++)
        if (HFrame slot = FrGetChild(a->frame, p + 1))
            FrSetRectAnchored(slot, FrPoint{(float)(p % COLUMNS) * 41, h - 48 - (float)(p / COLUMNS) * 50},
                              FrSize{39, 48});
    if (HFrame b = FrGetChild(a->frame, CHILD_ACCEPT)) FrSetRectAnchored(b, FrPoint{0, 0}, FrSize{w, 24});
}

}  // namespace

u32 InvAuxProc(const FrMsgRecord* r, void* in, void* out) {
    Aux* a = Of(r);
    switch (r->message) {
    case FR_MSG_CREATE:
        a = (Aux*)MemAlloc(sizeof(Aux), MEM_FLAG_ZERO, kSrc, ED_LINE(60));
        // The array member needs its constructor run on the raw memory, and destroy calls the
        // destructor by hand before MemFree.
        new (a) Aux{};
        a->frame = r->frame;
        *r->param = (uintptr_t)a;
        Create(a);
        return 1;
    case FR_MSG_DESTROY:
        if (a) {
            a->~Aux();
            MemFree(a);
            *r->param = 0;
        }
        return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            a && n && n->frame != r->frame && n->childId == CHILD_ACCEPT && n->code == 6) {
            if (a->remaining) ItCliSendBagSix(INV_BAG_AUX);
            return 1;
        }
        return 0;
    case FR_MSG_ARRANGE:
        // The fixed arrangement is used only when the named layout does not apply.
        if (a && !FrApplyLayout(r->frame, u"Inventory-Aux") && in)
            Arrange(a, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; a && m && m->wanted) {
            // Rows are rounded up: 5 positions need 2 rows, so the height is 2 * 50 + 28 = 128.
            const u32 rows = (a->items.count + COLUMNS - 1) / COLUMNS;
            *m->wanted = FrSize{COLUMNS * 41, (float)rows * 50 + 28};
        }
        return 1;
    case N_ITEM_TAKEN:
        if (a && ItCliHasPlayerInventory() && ItCliNoticeInventory(in) == ItCliGetInventoryAgent() &&
            InvWord(in, 2) == INV_BAG_AUX) {
            const u32 item = InvWord(in, 1);
            for (u32 p = 0; p < a->items.count; p++)
                if (item && a->items.data[p] == item) {
                    a->items.data[p] = 0;
                    FrSendMsg(FrGetChild(r->frame, p + 1), 82, nullptr, nullptr);
                    if (a->remaining) a->remaining--;
                }
            // The record is freed when the frame is destroyed, so it must not be used after this
            // call.
            if (!a->remaining) FrDestroy(r->frame);
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

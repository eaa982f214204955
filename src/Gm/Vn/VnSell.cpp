// The merchant's sell page: the player picks an item of his own in the inventory panel,
// chooses how many of the stack, and sells them for their base value; items he may regret
// selling ask first.
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "VnSell";

enum : u32 {
    KIND = 11,
    BTN_EXIT = 0,
    BTN_SELL = 1,
    DETAIL = 2,
    PANEL = 3,
    HELP = 4,
    RESULT = 5,
    CONFIRM = 6,
    // the entry's children
    ENTRY_GOLD = 4,
    ENTRY_COUNT = 5,
    ENTRY_QUANTITY = 6,
    ASK_FLAGS = 0x20010,
};

struct Page {
    HFrame frame;
    u32 pending;
    // Zero while nothing is selected.
    u32 item;
};

// ---- the entry ----

void ShowTotal(HFrame f, u32 item, u32 quantity) {
    // Multiplied in 64 bits and capped when shown: 250 pieces at 20,000,000 make 5,000,000,000,
    // which shows as 4,294,967,295 instead of wrapping to a small sum.
    const u64 total = (u64)quantity * VnBaseValue(item);
    if (HFrame gold = FrGetChild(f, ENTRY_GOLD))
        FrSendMsg(gold, 70, (void*)(uintptr_t)(total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)total), nullptr);
}

// Serves both the rows and the detail, since each child is looked up and may be absent. A full
// refresh sets the quantity to the whole stack; a partial one keeps the player's choice and lets
// only the new maximum cut it, so 40 chosen becomes 30 when the stack shrinks to 30.
void Refresh(HFrame f, bool full) {
    VnItemRefreshBase(f);
    VnItemData* d = VnItemOf(f);
    if (!d || !d->item || !ItCliItemExists(d->item)) return;
    const u32 q = ItCliItemGetQuantity(d->item);
    u32 quantity = q;
    if (HFrame edit = FrGetChild(f, ENTRY_QUANTITY)) {
        // The maximum goes first: a new quantity control has a maximum of 1 and would clamp a
        // stack of 50 down to 1.
        FrSendMsg(edit, 72, (void*)(uintptr_t)q, nullptr);
        if (full) FrSendMsg(edit, 73, (void*)(uintptr_t)q, nullptr);
        // Reads back what the control kept after clamping, so the total matches the number on
        // display. A row has no such control and uses the whole stack.
        FrSendMsg(edit, 70, nullptr, &quantity);
        FrShow(edit, q > 1);
    }
    if (HFrame count = FrGetChild(f, ENTRY_COUNT)) {
        FrShow(count, q > 1);
        if (q > 1) CtlTextSetText(count, TextFormat(1044, (u32)TEXT_PARAM_NUM1, q, 0u));
    }
    ShowTotal(f, d->item, quantity);
}

// ---- the page ----

void Select(Page* p, const u32* item) {
    HFrame f = p->frame;
    // An open question names the item selected before, but its answer sells whatever p->item holds
    // by then. It must go before the selection changes.
    if (HFrame ask = FrGetChild(f, CONFIRM)) FrDestroy(ask);
    HFrame detail = FrGetChild(f, DETAIL);
    HFrame sell = FrGetChild(f, BTN_SELL);
    if (item && *item) {
        p->item = *item;
        // An item with no base value can be looked at but not sold.
        if (sell) FrEnable(sell, VnBaseValue(p->item) != 0);
        if (detail) {
            FrShow(detail, 1);
            FrSendMsg(detail, 75, (void*)item, nullptr);
        }
    } else {
        if (detail) {
            FrSendMsg(detail, 72, nullptr, nullptr);
            FrShow(detail, 0);
        }
        p->item = 0;
        if (sell) FrEnable(sell, 0);
    }
}

void SellNow(Page* p) {
    // Checked again because the item may have gone while the question was open.
    if (!p->item || !ItCliItemExists(p->item)) return;
    u32 quantity = 1;
    if (HFrame detail = FrGetChild(p->frame, DETAIL)) FrSendMsg(detail, 77, nullptr, &quantity);
    // Narrowed before the value is worked out, so the sum in the request belongs to the quantity
    // that is sent with it.
    quantity = VnByteQuantity(quantity);
    const u64 value = (u64)quantity * VnBaseValue(p->item);
    const u32 item[1] = {p->item}, bytes[1] = {quantity};
    ChCliMerchantRequest(KIND, 0, 1, item, bytes, value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)value, 0, nullptr,
                         nullptr);
    p->pending = 1;
}

// Sells at once, or opens the question and returns; in that case the sale follows from OnChild
// when the dialog reports code 11.
void Sell(Page* p) {
    if (!p->item) return;
    if (!VnSellNeedsConfirm(p->item)) return SellNow(p);
    const FrProc box = GmShellOr(GmShell().messageBox, DlgMsgProc);
    const CodedString* name = VnKnown(p->item) ? ItCliItemGetName(p->item, 255, 0) : TextFromId(3);
    const CodedString* text = TextFormat(36303, (u32)TEXT_PARAM_CODED1, name, 0u);
    // The new dialog takes the same child id, so an older one is removed first.
    if (HFrame old = FrGetChild(p->frame, CONFIRM)) FrDestroy(old);
    if (HFrame q = FrCreate(p->frame, 0x254000, CONFIRM, box, (uintptr_t)text, nullptr)) {
        GmViewPushDialogProc(q, 0);
        FrSendMsg(q, 78, (void*)TextFromId(25), nullptr);
        FrSendMsg(q, 76, (void*)TextFromId(26), nullptr);
    }
}

void Create(Page* p, const VnOpenRecord*) {  // the record names only the kind
    const VnPlayerInventoryParam panel{0, nullptr, 0, VnSellItemProc};
    VnPanelPageCreate(p->frame, u"BtnSell", 1045, 1046, VnSellItemProc, panel, u"VnSell");
}

void OnChild(Page* p, const FrNotifyRecord* n) {
    // The shared page handling sees the notice first, and the cases below get only what it leaves.
    if (VnPanelPageNotified(p->frame, n, p->item)) return;
    switch (n->childId) {
    case BTN_SELL:
        if (n->code == 6) Sell(p);
        break;
    case PANEL:
        // The notice carries a pointer to the item id; null or an id of 0 clears the selection.
        if (n->code == 8) Select(p, (const u32*)n->in);
        break;
    case CONFIRM:
        // Goes straight to SellNow, as Sell would ask the same question again.
        if (n->code == 11) SellNow(p);
        break;
    default: break;
    }
}

const VnPageParts<Page> kParts = {kSrc,      Create, nullptr, OnChild,      VnPanelPageArrange,
                                  u"VnSell", KIND,   RESULT,  VN_SOUND_SELL};

}  // namespace

bool VnSellNeedsConfirm(u32 item) {
    if (!item || !ItCliItemExists(item)) return false;
    // One reason is enough, and either bit of ASK_FLAGS counts. The custom name is looked up only
    // for an item that VnKnown accepts.
    return (VnKnown(item) && ItCliItemHasCustomName(item)) || VnEquipped(item) || (VnFlags(item) & ASK_FLAGS) ||
           VnDeferred(item);
}

// Extends VnItemProc with the gold and quantity children. The detail gets an editable quantity and
// a row a plain count, and messages not handled here go on to VnItemProc.
u32 VnSellItemProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 result = VnItemProc(r, in, out);
        HFrame f = r->frame;
        const bool detail = r->style & VN_ITEM_DETAIL;
        FrCreate(f, 0, ENTRY_GOLD, GmGoldProc, 0, u"Gold");
        if (detail) {
            FrCreate(f, 0, ENTRY_QUANTITY, VnQuantityProc, 0, u"QuantityEdit");
        } else if (HFrame t = FrCreate(f, 0x20000, ENTRY_COUNT, CtlTextProc, 0, u"TxtQuantity")) {
            FrSendMsg(t, 75, (void*)(uintptr_t)16, nullptr);
        }
        FrApplyLayout(f, detail ? u"VnSell-Item-Detail" : u"VnSell-Item");
        if (VnItemData* d = VnItemOf(f); d && d->item) Refresh(f, true);
        return result;
    }
    // Any non-null argument asks for a full refresh, which resets the chosen quantity.
    case VN_MSG_REFRESH: Refresh(r->frame, in != nullptr); return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n && n->frame != r->frame && n->childId == ENTRY_QUANTITY && n->code == 6) {
            // Covers changes made by the player. Messages 72 and 73 change the quantity without a
            // notice, which is why Refresh updates the total itself.
            if (VnItemData* d = VnItemOf(r->frame); d && d->item) ShowTotal(r->frame, d->item, (u32)(uintptr_t)n->in);
            return 1;
        }
        break;
    }
    case 77: {
        HFrame edit = FrGetChild(r->frame, ENTRY_QUANTITY);
        // Only the detail can answer, since a row has no quantity control.
        ED_ASSERT(edit && out, kSrc, ED_LINE(200));
        FrSendMsg(edit, 70, nullptr, out);
        return 1;
    }
    case FR_MSG_ARRANGE:
        // A row's count stands below its name; the detail's quantity along its bottom.
        VnArrangeEntryForm(r->frame, in, u"VnSell-Item", u"VnSell-Item-Detail", ENTRY_GOLD, 0xFFFFFFFF,
                           (r->style & VN_ITEM_DETAIL) ? ENTRY_QUANTITY : ENTRY_COUNT);
        return 1;
    default: break;
    }
    return VnItemProc(r, in, out);
}

u32 VnSellPageProc(const FrMsgRecord* r, void* in, void* out) {
    if (VnPageMessage(kParts, r, in)) return 1;
    return FrDefProc(r, in, out);
}

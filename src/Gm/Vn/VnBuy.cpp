// The merchant's buy page: the stock in a list, the selected item in a detail entry with a
// quantity and its total price; "Buy" is enabled while the player can pay, sends the buy
// request and reports the server's answer.
#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Runs the merchant's buy page and the entries that price its stock. List entries and the detail
// entry share one procedure, told apart by the VN_ITEM_DETAIL style. The price factor lives in the
// page, so an entry asks upwards with code 10 and the page writes the answer through the caller's
// pointer. The detail entry reports with code 9 whether the gold covers its total, which switches
// the buy button. On a press the page reads item and quantity back from the detail entry and works
// out the total afresh.
const char kSrc[] = "VnBuy";

enum : u32 {
    KIND = 1,
    BTN_BUY = 0,
    BTN_EXIT = 1,
    LIST = 2,
    GOLD = 3,
    DETAIL = 4,
    HELP = 5,
    GOLD_LABEL = 6,
    RESULT = 7,
    // the entry's children
    ENTRY_GOLD = 4,
    ENTRY_QUANTITY = 5,
    STACKABLE = 0x80000,
};

struct Page {
    HFrame frame;
    u32 pending;
    // Multiplier on base values, copied from the opening record; 1 until then.
    float factor;
};

// ---- the entry ----

float Factor(HFrame entry) {
    // The parent writes into this local during the call; if nobody answers, the price is worked
    // out with 1.
    float factor = 1.0f;
    FrNotifyParent(entry, 10, nullptr, &factor);
    return factor;
}

u32 Unit(HFrame entry, u32 item) { return VnBuyUnitPrice(VnBaseValue(item), Factor(entry)); }

u32 Quantity(HFrame entry) {
    // List entries have no quantity control, so they count as one piece.
    u32 q = 1;
    if (HFrame edit = FrGetChild(entry, ENTRY_QUANTITY)) FrSendMsg(edit, 70, nullptr, &q);
    return q;
}

// Sends the control its new limit and shows it only when more than one piece can be chosen. With
// 1000 gold and a unit price of 300 the limit is 3; at 600 it is 1 and the control is hidden. A
// full step puts the quantity back to 1, otherwise the control is asked what it holds after the
// new limit.
u32 MaxStep(HFrame entry, u32 item, bool full) {
    HFrame edit = FrGetChild(entry, ENTRY_QUANTITY);
    if (!edit) return 1;
    const u32 m = VnBuyMaxQuantity(ItCliGetGoldCharacter(), Unit(entry, item), VnFlags(item));
    FrSendMsg(edit, 72, (void*)(uintptr_t)m, nullptr);
    FrShow(edit, m > 1);
    if (full) {
        FrSendMsg(edit, 73, (void*)(uintptr_t)1, nullptr);
        return 1;
    }
    return Quantity(entry);
}

void PriceUpdate(VnItemData* d, bool force, u32 quantity) {
    // Widened before multiplying: 250 pieces at a high unit price can exceed 32 bits.
    const u64 total = (u64)quantity * Unit(d->frame, d->item);
    if (FrTestStyle(d->frame, VN_ITEM_DETAIL)) {
        const u32 affordable = ItCliGetGoldCharacter() >= total ? 1 : 0;
        // The page hears only of changes, unless forced: a newly shown item must report even if
        // the answer equals the last one.
        if (force || affordable != d->reported) {
            d->reported = affordable;
            HFrame f = d->frame;
            FrNotifyParent(f, 9, (void*)(uintptr_t)affordable, nullptr);
            // The page's handler runs inside the notification and could destroy this entry, and
            // the item data with it. The frame is therefore copied first and tested before d is
            // used again.
            if (!FrIsValid(f)) return;
        }
    }
    if (HFrame gold = FrGetChild(d->frame, ENTRY_GOLD))
        FrSendMsg(gold, 70, (void*)(uintptr_t)(total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)total), nullptr);
}

// The base refresh comes first, and the item data is fetched after it. An entry without an item
// keeps its price untouched.
void Refresh(HFrame f, bool full) {
    VnItemRefreshBase(f);
    VnItemData* d = VnItemOf(f);
    if (!d || !d->item) return;
    const u32 q = FrTestStyle(f, VN_ITEM_DETAIL) ? MaxStep(f, d->item, full) : 1;
    PriceUpdate(d, full, q);
}

// ---- the page ----

void Buy(Page* p) {
    HFrame detail = FrGetChild(p->frame, DETAIL);
    u32 item = 0;
    if (detail) FrSendMsg(detail, 74, nullptr, &item);
    if (!item) return;
    u32 quantity = 1;
    // Answered by VnBuyItemProc under message 77, which requires an item and a quantity control.
    FrSendMsg(detail, 77, nullptr, &quantity);
    const u64 total = (u64)quantity * Unit(detail, item);
    const u32 gold = total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)total;
    const u32 bytes[1] = {VnByteQuantity(quantity)};
    ChCliMerchantRequest(KIND, gold, 0, nullptr, nullptr, 0, 1, &item, bytes);
    p->pending = 1;
}

void Create(Page* p, const VnOpenRecord* rec) {
    p->factor = 1.0f;  // until the record gives the merchant's
    HFrame f = p->frame;
    HFrame list = VnListPageCreate(f, u"BtnBuy", 964, 965, VnBuyItemProc, 0x28000, u"VnBuy");
    FrRegisterNotice(f, VN_NOTICE_RESULT);
    FrRegisterNotice(f, VN_NOTICE_DONE);
    if (!rec || rec->kind != KIND) return;
    // The record's word carries the bits of a float, so they are copied as they are; a cast would
    // convert the number instead. This precedes adding the items because entries ask for the
    // factor when they price themselves.
    std::memcpy(&p->factor, &rec->word4, sizeof p->factor);
    VnAddRecordItems(list, rec, 0, VnBuyItemProc, kSrc, "stock", "items");
}

// The page's answers to its children.
void OnChild(Page* p, const FrNotifyRecord* n) {
    HFrame f = p->frame;
    switch (n->childId) {
    case BTN_BUY:
        if (n->code == 6) Buy(p);
        break;
    case BTN_EXIT:
        if (n->code == 6) FrNotifyParent(f, 6, nullptr, nullptr);
        break;
    case LIST:
        // An entry's question arrives wrapped: the list sends code 6 with the entry's own record
        // inside. The answer must go to the inner record's out, where Factor waits for it.
        // Everything else from the list concerns the selection.
        if (n->code == 6 && n->in && ((const FrNotifyRecord*)n->in)->code == 10) {
            if (const FrNotifyRecord* e = (const FrNotifyRecord*)n->in; e->out) *(float*)e->out = p->factor;
        } else {
            VnDetailFollowsList(f, n, LIST, DETAIL, BTN_BUY);
        }
        break;
    case DETAIL:
        if (n->code == 9) {
            if (HFrame b = FrGetChild(f, BTN_BUY)) FrEnable(b, n->in != nullptr);
        } else if (n->code == 10 && n->out) {
            *(float*)n->out = p->factor;
        }
        break;
    default: break;
    }
}

void Arrange(HFrame f, float w, float h) { VnListPageArrange(f, w, h, 150); }

const VnPageParts<Page> kParts = {kSrc, Create, nullptr, OnChild, Arrange, u"VnBuy", KIND, RESULT, VN_SOUND_BUY};

}  // namespace

// Twice the base value times the factor, rounded: 25 at factor 1.5 gives 75.
u32 VnBuyUnitPrice(u32 baseValue, float factor) {
    const double v = (double)baseValue * (double)factor * 2.0;
    // Written as a negation so that a NaN also ends up as 0.
    if (!(v > 0)) return 0;
    // Capped before the cast, since converting a double beyond the u32 range is undefined.
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return (u32)std::nearbyint(v);
}

// At least 1 even when the gold is short, so a result of 1 doesn't prove the item can be paid for;
// PriceUpdate checks that. A unit price of 0 leaves only the cap, 250 for stackable items and 10
// for others.
u32 VnBuyMaxQuantity(u64 gold, u32 unit, u32 itemFlags) {
    u64 m = unit ? gold / unit : 0xFFFFFFFFull;
    if (m < 1) m = 1;
    const u32 cap = (itemFlags & STACKABLE) ? 250 : 10;
    return m > cap ? cap : (u32)m;
}

u32 VnBuyItemProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 result = VnItemProc(r, in, out);
        HFrame f = r->frame;
        const bool detail = r->style & VN_ITEM_DETAIL;
        FrCreate(f, GM_GOLD_RED_CARRIED, ENTRY_GOLD, GmGoldProc, 0, u"Gold");
        if (detail) {
            // Starts hidden; MaxStep shows it once the limit is above 1.
            FrCreate(f, FR_STYLE_HIDDEN, ENTRY_QUANTITY, VnQuantityProc, 0, u"QuantityEdit");
            FrRegisterNotice(f, ITCLI_NOTICE_GOLD);
        }
        FrApplyLayout(f, detail ? u"VnBuy-Item-Detail" : u"VnBuy-Item");
        // The base showed the item before the children were there: once more with them.
        if (VnItemData* d = VnItemOf(f); d && d->item) Refresh(f, true);
        return result;
    }
    case VN_MSG_REFRESH: Refresh(r->frame, in != nullptr); return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n && n->frame != r->frame && n->childId == ENTRY_QUANTITY && n->code == 6) {
            // The control passes its new quantity in the notification itself.
            if (VnItemData* d = VnItemOf(r->frame); d && d->item) PriceUpdate(d, false, (u32)(uintptr_t)n->in);
            return 1;
        }
        break;
    }
    case 77: {
        VnItemData* d = VnItemOf(r->frame);
        HFrame edit = FrGetChild(r->frame, ENTRY_QUANTITY);
        ED_ASSERT(d && d->item && out && edit, kSrc, ED_LINE(260));
        *(u32*)out = Quantity(r->frame);
        return 1;
    }
    case ITCLI_NOTICE_GOLD: {
        VnItemData* d = VnItemOf(r->frame);
        // A change of gold moves the limit but doesn't reset the chosen quantity.
        if (d && d->item && FrTestStyle(r->frame, VN_ITEM_DETAIL))
            PriceUpdate(d, false, MaxStep(r->frame, d->item, false));
        return 1;
    }
    case FR_MSG_ARRANGE:
        VnArrangeEntryForm(r->frame, in, u"VnBuy-Item", u"VnBuy-Item-Detail", ENTRY_GOLD, 0xFFFFFFFF, ENTRY_QUANTITY);
        return 1;
    default: break;
    }
    return VnItemProc(r, in, out);
}

u32 VnBuyPageProc(const FrMsgRecord* r, void* in, void* out) {
    if (VnPageMessage(kParts, r, in)) return 1;
    return FrDefProc(r, in, out);
}

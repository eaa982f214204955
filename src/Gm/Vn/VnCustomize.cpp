// The item customisation page: the player picks one of his customisable items in the
// inventory panel, sees the price and has it customised; items already customised stay listed,
// greyed and marked, and are never affordable.
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Inv/Inv.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Runs the customisation page through the shared page parts: kParts hands Create and OnChild to
// VnPageMessage, and messages it does not take go to FrDefProc. A choice in the panel arrives as
// code 8 and goes to Select, which gives item and price to the detail entry. That entry answers
// with its affordability as code 9, which switches the customise button. The button leads through
// Customize, and for some items a confirmation, to Send. One item procedure serves list entries
// and the detail entry, told apart by the VN_ITEM_DETAIL style.
const char kSrc[] = "VnCustomize";

enum : u32 {
    KIND = 4,
    BTN_EXIT = 0,
    BTN_CUSTOMIZE = 1,
    DETAIL = 2,
    PANEL = 3,
    HELP = 4,
    RESULT = 5,
    CONFIRM = 6,
    ENTRY_GOLD = 4,
    ENTRY_MARK = 5,
    CUSTOMIZABLE = 0x2000000,
};

// item is 0 while nothing is selected. pending is set by Send and keeps a later code 9 from the
// detail entry from enabling the button again.
struct Page {
    HFrame frame;
    u32 price;
    u32 pending;
    u32 item;
};

bool Customized(u32 item) { return VnKnown(item) && ItCliItemHasCustomName(item); }
bool CanCustomize(u32 item) { return item && ItCliItemExists(item) && ItCliItemCanCustomize(item); }

// ---- the entry: extra[0] the price ----

void Affordability(VnItemData* d, bool force) {
    // Gold equal to the price is enough: at a price of 100, 100 gold gives 1 and 99 gives 0. An
    // empty entry or an item already customised gives 0 whatever the gold.
    const u32 affordable =
        d->item && !Customized(d->item) && CanCustomize(d->item) && ItCliGetGoldCharacter() >= d->extra[0] ? 1 : 0;
    // Select turns the button off by itself when the choice is cleared, so the last reported value
    // can still be 1 then. Without force, the next affordable item would count as unchanged and
    // leave the button off.
    if (!force && affordable == d->reported) return;
    d->reported = affordable;
    if (FrTestStyle(d->frame, VN_ITEM_DETAIL)) FrNotifyParent(d->frame, 9, (void*)(uintptr_t)affordable, nullptr);
}

void Refresh(HFrame f, bool full) {
    VnItemRefreshBase(f);
    VnItemData* d = VnItemOf(f);
    if (!d || !d->item) return;
    const bool c = Customized(d->item);
    const u32 colour = c ? 0xFFA0A0A0 : 0xFFF0F0F0;
    if (HFrame name = FrGetChild(f, VN_ITEM_NAME)) FrSendMsg(name, 77, (void*)&colour, nullptr);
    // The mark is created just for entries without VN_ITEM_DETAIL, hence the test.
    if (HFrame mark = FrGetChild(f, ENTRY_MARK)) {
        FrShow(mark, c);
        if (c) CtlTextSetText(mark, TextFromId(979));
    }
    Affordability(d, full);
}

// ---- the page ----

void Select(Page* p, const u32* item) {
    HFrame detail = FrGetChild(p->frame, DETAIL);
    if (item && *item) {
        p->item = *item;
        if (detail) {
            FrSendMsg(detail, 75, (void*)item, nullptr);
            // Message 77 forces Affordability, which reads the entry's item, so the item has to be
            // handed over first.
            FrSendMsg(detail, 77, (void*)(uintptr_t)p->price, nullptr);
            FrShow(detail, 1);
        }
    } else {
        if (detail) {
            FrSendMsg(detail, 72, nullptr, nullptr);
            FrShow(detail, 0);
        }
        p->item = 0;
        // An entry without an item returns from Refresh before Affordability, so no code 9 can be
        // relied on to turn the button off here.
        if (HFrame b = FrGetChild(p->frame, BTN_CUSTOMIZE)) FrEnable(b, 0);
    }
}

void Send(Page* p) {
    // The item can have gone since it was chosen, for instance while the confirmation was open, so
    // it is tested again just before the request.
    if (!p->item || !ItCliItemExists(p->item)) return;
    const u32 item[1] = {p->item};
    ChCliMerchantRequest(KIND, p->price, 1, item, nullptr, 0, 0, nullptr, nullptr);
    if (HFrame b = FrGetChild(p->frame, BTN_CUSTOMIZE)) FrEnable(b, 0);
    p->pending = 1;
}

void Customize(Page* p) {
    if (!p->item) return;
    if (VnDeferred(p->item)) {
        // An earlier confirmation is removed first so that two children do not share the id
        // CONFIRM. The request then waits for the answer in OnChild.
        if (HFrame old = FrGetChild(p->frame, CONFIRM)) FrDestroy(old);
        const ConfirmRemovalParam param{p->item, 0, 0};
        FrCreate(p->frame, 0, CONFIRM, MarpConfirmRemovalProc, (uintptr_t)&param, nullptr);
        return;
    }
    Send(p);
}

void Create(Page* p, const VnOpenRecord* rec) {
    p->price = rec && rec->kind == KIND ? rec->value : 0;
    const VnPlayerInventoryParam panel{VN_BAGS_EQUIPPED_SHOWN, VnCustomizeFilter, 0, VnCustomizeItemProc};
    VnPanelPageCreate(p->frame, u"BtnCustomize", 977, 978, VnCustomizeItemProc, panel, u"VnCustomize");
}

void OnChild(Page* p, const FrNotifyRecord* n) {
    HFrame f = p->frame;
    if (VnPanelPageNotified(f, n, p->item)) return;
    switch (n->childId) {
    case BTN_CUSTOMIZE:
        if (n->code == 6) Customize(p);
        break;
    case DETAIL:
        if (n->code == 9)
            if (HFrame b = FrGetChild(f, BTN_CUSTOMIZE)) FrEnable(b, n->in != nullptr && !p->pending);
        break;
    case PANEL:
        if (n->code == 8) Select(p, (const u32*)n->in);
        break;
    case CONFIRM:
        // The answer must name the item selected now; one that was given for an earlier choice is
        // ignored.
        if (n->code == 6 && p->item && (u32)(uintptr_t)n->in == p->item) Send(p);
        break;
    default: break;
    }
}

const VnPageParts<Page> kParts = {kSrc,           Create, nullptr, OnChild,           VnPanelPageArrange,
                                  u"VnCustomize", KIND,   RESULT,  VN_SOUND_CUSTOMIZE};

}  // namespace

// 0 lets an item into the list and 1 leaves it out. Customised items pass even when they can no
// longer be customised.
u32 VnCustomizeFilter(u32 item, u32) {
    if (!(VnFlags(item) & CUSTOMIZABLE)) return 1;
    return Customized(item) || CanCustomize(item) ? 0 : 1;
}

u32 VnCustomizeItemProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 result = VnItemProc(r, in, out);
        HFrame f = r->frame;
        const bool detail = r->style & VN_ITEM_DETAIL;
        if (detail) {
            FrCreate(f, GM_GOLD_RED_CARRIED, ENTRY_GOLD, GmGoldProc, 0, u"Gold");
        } else if (HFrame t = FrCreate(f, 0x28000, ENTRY_MARK, CtlTextProc, 0, u"TxtCustomized")) {
            FrSetTextStyle(t, 2);
        }
        FrRegisterNotice(f, ITCLI_NOTICE_GOLD);
        FrApplyLayout(f, detail ? u"VnCustomize-Item-Detail" : u"VnCustomize-Item");
        if (VnItemData* d = VnItemOf(f); d && d->item) Refresh(f, true);
        return result;
    }
    case VN_MSG_REFRESH: Refresh(r->frame, in != nullptr); return 1;
    case 77:
        if (VnItemData* d = VnItemOf(r->frame)) {
            // The price travels in the pointer value itself and is stored before the check that
            // reads it.
            d->extra[0] = (u32)(uintptr_t)in;
            if (HFrame gold = FrGetChild(r->frame, ENTRY_GOLD)) FrSendMsg(gold, 70, in, nullptr);
            Affordability(d, true);
        }
        return 1;
    case ITCLI_NOTICE_GOLD:
        // Not forced, so a change of gold is reported just when it crosses the price.
        if (VnItemData* d = VnItemOf(r->frame)) Affordability(d, false);
        return 1;
    case FR_MSG_ARRANGE:
        VnArrangeEntryForm(r->frame, in, u"VnCustomize-Item", u"VnCustomize-Item-Detail", ENTRY_GOLD, ENTRY_MARK,
                           0xFFFFFFFF);
        return 1;
    default: break;
    }
    return VnItemProc(r, in, out);
}

u32 VnCustomizePageProc(const FrMsgRecord* r, void* in, void* out) {
    if (VnPageMessage(kParts, r, in)) return 1;
    return FrDefProc(r, in, out);
}

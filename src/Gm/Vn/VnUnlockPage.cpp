// The frame the item and skill unlock pages share: the account features summary, the unlock
// and done buttons, the reward points the player has and the selection costs, the help text,
// the row of choice buttons at the top, and the answers to an unlock.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Vn/VnInt.h"

namespace {

// Keeps one zeroed VnUnlockPage per frame in the frame's param and handles what every unlock page
// does alike. VnUnlockPageMessage takes the frame's messages, does the shared part and hands the
// rest to the page through the calls table, while the ids table says which child is which. A page
// builds its children with the two create functions, its own between them if it likes, and lays
// them out from the rectangle VnUnlockArrangeTop leaves. The unlock button depends on the cost
// child's answer, so a new cost must be shown before the button is refreshed.
const char kSrc[] = "VnUnlockPage";

enum : u32 { N_FEATURES = 0x10000001, N_STAT = 0x10000066 };

}  // namespace

void VnUnlockCreateTop(HFrame f, const VnUnlockIds& ids, u32 unlockText) {
    if (HFrame s = FrCreate(f, 0x1100, ids.summary, VnAccountFeaturesSummaryProc, 0, u"Features")) {
        if (GmShell().border) FrPushProc(s, GmShell().border, 8);
        FrShow(s, 0);  // until the arrangement finds a feature and room for it
    }
    VnButton(f, 0x20100, ids.unlock, unlockText, u"BtnUnlock");
    VnButton(f, 0x20100, ids.done, 967, u"BtnDone");
}

void VnUnlockCreateBottom(HFrame f, const VnUnlockIds& ids, u32 helpText) {
    FrCreate(f, 0x2100, ids.balance, VnRewardPointsProc, 0, u"TxtBalance");
    if (HFrame cost = FrCreate(f, 0x1100, ids.cost, VnRewardPointsProc, 0, u"TxtCost")) FrShow(cost, 0);
    VnText(f, CtlTextMlProc, 0x100, ids.help, helpText, u"TxtHelp");
}

// The summary is told the kind even when there is none, so it can drop what it showed for the last
// selection.
void VnUnlockShowCost(HFrame f, const VnUnlockIds& ids, u32 costKind, u32 cost) {
    if (HFrame s = FrGetChild(f, ids.summary)) FrSendMsg(s, 71, (void*)(uintptr_t)costKind, nullptr);
    HFrame c = FrGetChild(f, ids.cost);
    if (!c) return;
    FrSendMsg(c, 72, (void*)(uintptr_t)costKind, nullptr);
    // The amount is sent only with a real kind; without one the child is hidden and its old amount
    // does not matter.
    if (costKind != VN_COST_NONE) FrSendMsg(c, 71, (void*)(uintptr_t)cost, nullptr);
    FrShow(c, costKind != VN_COST_NONE);
}

void VnUnlockRefreshButton(const VnUnlockPage* p, const VnUnlockIds& ids, bool chosen) {
    HFrame b = FrGetChild(p->frame, ids.unlock);
    if (!b) return;
    // Stays 0 when the cost child is missing or gives no answer, which leaves the button disabled.
    u32 canPay = 0;
    if (HFrame cost = FrGetChild(p->frame, ids.cost)) FrSendMsg(cost, 70, nullptr, &canPay);
    FrEnable(b, !p->pending && chosen && canPay);
}

void VnUnlockArrangeTop(HFrame f, const VnUnlockIds& ids, float w, float h, FrRect* rest) {
    FrRect r{0, 0, w, h};
    const float line = FrGetTextLineHeight(f);
    VnLayoutPlace(FrGetChild(f, ids.help), 0x114, &r, nullptr);
    VnRectInset(0x10, &r, line * 0.5f);
    VnLayoutPlace(FrGetChild(f, ids.balance), 0x118, &r, nullptr);
    VnRectInset(0x10, &r, 4);
    // The choices are placed in a copy, so r keeps its full width and is cut once below by the
    // tallest of them.
    FrRect row = r;
    // The choices share one row: narrower (square) where their own widths would run past the
    // page's edge.
    float wanted = 0;
    u32 count = 0;
    for (u32 id = ids.firstChoice; id <= ids.lastChoice; id++)
        if (HFrame b = FrGetChild(f, id)) {
            FrSize size{};
            FrGetPreferredSize(&size, b);
            wanted += size.w;
            count++;
        }
    // Ten choices have nine gaps of 4, so a width of 500 leaves 464; if they want 600, each side
    // becomes floor(46.4) = 46 and the row takes 496. The count test keeps count - 1 from wrapping
    // at zero.
    const float room = (r.x1 - r.x0) - 4.0f * (float)(count ? count - 1 : 0);
    const float side = count && wanted > room && room > 0 ? MathFloorF(room / (float)count) : 0;
    float tallest = 0;
    for (u32 id = ids.firstChoice; id <= ids.lastChoice; id++) {
        HFrame b = FrGetChild(f, id);
        if (!b) continue;
        FrPlaceSize size{};
        if (side > 0) size = FrPlaceSize{0x1 | 0x8, side, side, 0, 0, 0, 0};
        VnLayoutPlace(b, 0x94, &row, &size);
        VnRectInset(0x4, &row, 4);
        if (size.outH > tallest) tallest = size.outH;
    }
    VnRectInset(0x10, &r, tallest);
    VnRectInset(0x10, &r, 4);
    FrRect top = r;
    float extent = 0;
    // Both buttons are placed in a copy as well; the larger height is then taken from r, and a
    // missing button adds nothing.
    for (u32 id : {ids.done, ids.unlock}) {
        FrPlaceSize size{0x4, 100, 0, 0, 0, 0, 0};
        if (HFrame b = FrGetChild(f, id)) VnLayoutPlace(b, 0x89, &top, &size);
        if (size.outH > extent) extent = size.outH;
    }
    VnRectInset(0x1, &r, extent);
    VnLayoutPlace(FrGetChild(f, ids.cost), 0x109, &r, nullptr);
    VnRectInset(0x1, &r, 5);
    *rest = r;
}

bool VnUnlockPageMessage(const VnUnlockIds& ids, const VnUnlockCalls& calls, const FrMsgRecord* r, void* in) {
    VnUnlockPage* p = (VnUnlockPage*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        p = (VnUnlockPage*)MemAlloc(sizeof(VnUnlockPage), MEM_FLAG_ZERO, kSrc, ED_LINE(100));
        p->frame = r->frame;
        *r->param = (uintptr_t)p;
        // The param is already set here, so a message reaching the frame while its children are
        // made finds the page.
        calls.create(p, VnRecordOf(in));
        return true;
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *r->param = 0;
        }
        return false;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The frame's own notifications are left unhandled, so they go on to the caller's default
        // handling.
        if (!p || !n || n->frame == r->frame) return false;
        if (n->childId == ids.unlock && n->code == 6) calls.unlock(p);
        else if (n->childId == ids.done && n->code == 6) FrNotifyParent(r->frame, 6, nullptr, nullptr);
        else calls.notified(p, n);
        return true;
    }
    case FR_MSG_ARRANGE:
        if (p && in) calls.arrange(p, ((const float*)in)[0], ((const float*)in)[1]);
        return true;
    case N_FEATURES:
        // A feature bought or used up may cover the selection now, or no longer.
        FrInvalidateLayout(r->frame);
        if (p) calls.refresh(p);
        return true;
    case N_STAT:
        // Changes of other stats are consumed without a refresh, since only the reward points
        // decide what can be paid.
        if (p && (u32)(uintptr_t)in == VN_REWARD_STAT) calls.refresh(p);
        return true;
    case VN_NOTICE_RESULT:
    case VN_NOTICE_DONE:
        // The helper is given the pending flag to work on; the button is refreshed only when it
        // accepts the notice as this page's answer.
        if (p && VnPendingAnswer(r->frame, r->message, in, ids.kind, &p->pending, ids.result, VN_SOUND_BUY))
            calls.refresh(p);
        return true;
    default: return false;
    }
}

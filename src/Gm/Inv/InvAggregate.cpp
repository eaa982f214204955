// The all-bags view ("InvAggregate"): the bag controls of bags 0-3 one below the other in a
// scrolling view, as separate panels or as one continuous grid (flag preference 87).
#include <algorithm>

#include "Engine/Controls/Ctl.h"
#include "Gm/Inv/InvInt.h"
#include "ItCli/ItCli.h"
#include "Pr/Pr.h"

namespace {

// Shows bags 0 to 3 as InvBagProc controls in a frame list inside a scrolling view. Rebuild is the
// single path for changes: bag notices, a child's code 7 and the stacking preference all make the
// bags anew. The list calls ArrangeBags and MeasureBags, which must agree on gaps and on bags that
// add no rows. Creation installs both callbacks before the first Rebuild adds a bag.
enum : u32 {
    N_BAG_ADDED = 0x100000E0,
    N_BAGS_SWAPPED = 0x100000E2,
    N_BAG_REMOVED = 0x100000E3,
    N_BAG_RESIZED = 0x100000E4,
    N_PREFERENCE = 0x1000013E,
    PREF_STACKED = 87,
};
constexpr float kGap = 4;  // between separate bags

HFrame List(HFrame window) {
    HFrame view = FrGetChild(window, 0);
    return view ? CtlViewGetContent(view) : 0;
}

bool Stacked() { return PrGetFlag(PREF_STACKED) != 0; }

void ArrangeBags(const Array<HFrame>* items, const FrMsgRecord*, void* in) {
    if (!items || !in) return;
    const float* size = (const float*)in;
    FrRect area{0, 0, size[0], size[1]};
    const bool stacked = Stacked();
    for (u32 i = 0; i < items->count; i++) {
        // In the stacked grid a bag may fit entirely into the row begun by the bag before it.
        // InvBagMeasure then reports a height of 1, and restoring the area keeps that 1 from
        // shifting the bags below.
        const FrRect before = area;
        FrPlaceSize s{};
        FrLayoutPlace(items->data[i], 276, &area, &s);
        if (!stacked) FrRectInset(0x10, &area, kGap);
        else if (s.outH <= 1.0001f) area = before;
    }
}

void MeasureBags(const Array<HFrame>* items, const FrMsgRecord*, void* in) {
    const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
    if (!items || !m || !m->wanted) return;
    FrRect area{0, 0, m->w, m->h};
    FrSize run{0, 0};
    const bool stacked = Stacked();
    for (u32 i = 0; i < items->count; i++) {
        FrPlaceSize s{};
        FrLayoutFlowStep(items->data[i], 276, &area, &run, &s);
        if (!stacked) FrLayoutInsetStep(0x10, &area, kGap, &run);
    }
    // A gap is added after each bag, the last one included. Two bags of height 106 add up to 220,
    // and taking one gap off leaves 216. The lower bound of 0 guards a very small run.
    if (!stacked && items->count) run.h = std::max(0.0f, run.h - kGap);
    *m->wanted = run;
}

void Rebuild(HFrame window) {
    HFrame list = List(window);
    if (!list) return;
    // The list is cleared before the inventory test, so without an inventory it ends up empty
    // instead of showing old bags.
    FrSendMsg(list, 70, nullptr, nullptr);
    if (!ItCliHasPlayerInventory()) return;
    // In InvBagProc's terms, 0x7000 is wide, stacked and without a panel, while 0x2000 is wide
    // only.
    const u32 style = Stacked() ? 0x7000 : 0x2000;
    for (u32 bag = 0; bag <= 3; bag++)
        if (ItCliGetBagId((i32)bag)) CtlFrameListAddItem(list, style, bag, InvBagProc, bag);
    // The list keeps its place while its bags are made anew: it arranges them again, and its
    // view learns its new size.
    if (FrIsValid(list)) {
        FrInvalidateLayout(list);
        FrUpdateLayout(list);
    }
}

}  // namespace

u32 InvAggregateProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        *r->param = (uintptr_t)r->frame;
        FrSetMouseFlags(r->frame, 8, 0);
        FrProc viewProc = GmShellOr(GmShell().view, CtlViewProc);
        if (HFrame view = FrCreate(r->frame, 0x20000, 0, viewProc, 0, nullptr)) {
            CtlViewSetScrollStep(view, 2);
            const CtlViewChildDesc content = {0, CtlFrameListProc, 0};
            CtlViewSetContent(view, &content);
            if (HFrame list = CtlViewGetContent(view)) {
                FrSendMsg(list, 82, (void*)ArrangeBags, nullptr);
                FrSendMsg(list, 83, (void*)MeasureBags, nullptr);
            }
        }
        // The framework keeps no largest size: only the smallest is set.
        const FrIntSize least = {240, 200};
        FrSetMinSize(r->frame, &least);
        for (u32 code :
             {(u32)N_BAG_ADDED, (u32)N_BAGS_SWAPPED, (u32)N_BAG_REMOVED, (u32)N_BAG_RESIZED, (u32)N_PREFERENCE})
            FrRegisterNotice(r->frame, code);
        Rebuild(r->frame);
        return 1;
    }
    case FR_MSG_DESTROY: *r->param = 0; return 1;
    case FR_MSG_NOTIFY:
        // InvBagProc sends code 7 as the last act of its own rebuild. Remaking the list destroys
        // the bag controls, so nothing there may use the bag after sending it.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; n && n->frame != r->frame && n->code == 7) {
            Rebuild(r->frame);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (HFrame view = FrGetChild(r->frame, 0); view && in)
            FrSetRectAnchored(view, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        return 1;
    case N_BAG_ADDED:
    case N_BAGS_SWAPPED:
    case N_BAG_REMOVED:
    case N_BAG_RESIZED: Rebuild(r->frame); return 1;
    case N_PREFERENCE:
        if (InvWord(in, 0) == PREF_STACKED) Rebuild(r->frame);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

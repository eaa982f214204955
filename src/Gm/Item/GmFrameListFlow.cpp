// A frame list's items laid out in one row: the arrange and measure callbacks the trade cart's
// slot row and the stylist's options give their lists.
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"

namespace {

const u32 kFlow = 0x94;  // left, top, and the width taken from the area

}  // namespace

void GmFrameListFlowArrange(const Array<HFrame>* items, const FrMsgRecord*, void* in) {
    if (!items || !in) return;
    const float w = ((const float*)in)[0], h = ((const float*)in)[1];
    FrRect area{0, 0, w > 0 ? w : 0, h > 0 ? h : 0};
    for (u32 i = 0; i < items->count; i++)
        if (items->data[i]) FrLayoutPlace(items->data[i], kFlow, &area, nullptr);
}

void GmFrameListFlowMeasure(const Array<HFrame>* items, const FrMsgRecord*, void* in) {
    const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
    if (!items || !m) return;
    FrRect area{0, 0, m->w > 0 ? m->w : 0, m->h > 0 ? m->h : 0};
    FrSize running{0, 0};
    for (u32 i = 0; i < items->count; i++)
        if (items->data[i]) FrLayoutFlowStep(items->data[i], kFlow, &area, &running, nullptr);
    if (m->wanted) *m->wanted = running;
}

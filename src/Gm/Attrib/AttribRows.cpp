// The rows the factions and titles pages share the look of: a picture on the left (a faction's
// icon, a title's check box), a text above a bar right of it, and a half-faded divider under
// every row but the last; a row that is not the first keeps a gap above it. Their pages are
// the list of the rows filling the page.
#include "Engine/Controls/Ctl.h"
#include "Gm/Attrib/AttribInt.h"

namespace {

enum : u32 { FIRST = 1, LAST = 2 };

const float kGap = 6, kIndent = 4;

// The divider below a row that is not the last.
void Divider(HFrame row, const AttribRowLayout& l, u32 flags) {
    HFrame divider = FrGetChild(row, l.divider);
    if (flags & LAST) {
        if (divider) FrDestroy(divider);
    } else if (!divider) {
        if ((divider = FrCreate(row, 0x300, l.divider, GmShellOr(GmShell().separator, CtlDefProc), 0, nullptr)))
            FrSetOpacity(divider, 0.5f);
    }
}

float Height(HFrame row, const AttribRowLayout& l, float w, u32 flags) {
    const float right = w - l.side - kIndent;
    float h = AttribMeasure(FrGetChild(row, l.text), right, 0).h + AttribMeasure(FrGetChild(row, l.bar), right, 0).h;
    if (l.lineHigh && h < FrGetTextLineHeight(row)) h = FrGetTextLineHeight(row);
    if (h < l.side) h = l.side;
    if (!(flags & FIRST)) h += kGap;
    if (!(flags & LAST)) h += kGap + AttribMeasure(FrGetChild(row, l.divider), w, 0).h;
    return h;
}

void Arrange(HFrame row, const AttribRowLayout& l, float w, float h, u32 flags) {
    const float top = h - ((flags & FIRST) ? 0 : kGap), left = l.side + kIndent;
    AttribPlace(FrGetChild(row, l.picture), 0, top - l.side, l.side, top);
    HFrame text = FrGetChild(row, l.text), bar = FrGetChild(row, l.bar);
    const float th = AttribMeasure(text, w - left, h).h, bh = AttribMeasure(bar, w - left, h).h;
    AttribPlace(text, left, top - th, w, top);
    AttribPlace(bar, left, top - th - bh, w, top - th);
    if (HFrame divider = FrGetChild(row, l.divider)) AttribPlace(divider, 0, 0, w, AttribMeasure(divider, w, h).h);
}

}  // namespace

void AttribRowCreated(HFrame row, const AttribRowLayout& l, const AttribTipData& tip) {
    FrSetTip(row, 0, AttribTipProc, &tip, sizeof tip);
    const float offset[2] = {l.tipX, 0};
    FrSetTipPlacement(row, 10, 3, offset);
    Divider(row, l, 0);
}

HFrame AttribRowsPageCreate(HFrame page) { return AttribMakeList(page, 0, 0x20080, CtlFrameListProc, true); }

HFrame AttribPageRows(HFrame page) { return CtlViewGetContent(FrGetChild(page, 0)); }

bool AttribRowsPageMessage(const FrMsgRecord* r, void* in) {
    if (r->message != FR_MSG_ARRANGE) return false;
    const float* size = (const float*)in;
    AttribPlace(FrGetChild(r->frame, 0), 0, 0, size[0], size[1]);
    return true;
}

bool AttribRowMessage(const AttribRowLayout& l, const FrMsgRecord* r, void* in, u32* flags) {
    switch (r->message) {
    case 70: {
        if (!flags) return true;
        const u32 next = (u32)(uintptr_t)in, changed = next ^ *flags;
        *flags = next;
        if (changed & LAST) Divider(r->frame, l, next);
        if (changed & (FIRST | LAST)) FrUpdateLayout(r->frame);
        return true;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, Height(r->frame, l, m->w, flags ? *flags : 0)};
        return true;
    }
    case FR_MSG_ARRANGE:
        Arrange(r->frame, l, ((const float*)in)[0], ((const float*)in)[1], flags ? *flags : 0);
        return true;
    default: return false;
    }
}

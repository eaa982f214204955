// The quantity entry: a label, a number field and a spinner keeping a value between a step and
// a maximum, a whole multiple of the step; it tells its parent what the player chose.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Vn/VnInt.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "VnQuantity";

enum : u32 { CHILD_EDIT = 0, CHILD_SPINNER = 1, CHILD_LABEL = 2 };

// Allocated on create, reached through *r->param and freed on destroy.
struct Quantity {
    HFrame frame;
    u32 step, maximum, value;
};

void WriteText(Quantity* q) {
    HFrame edit = FrGetChild(q->frame, CHILD_EDIT);
    if (!edit) return;
    wchar text[16];
    // Sixteen characters hold the longest u32, ten digits, and its terminator.
    StrPrintfW(text, 16, u"%u", q->value);
    CtlEditSetText(edit, text);
}

// Every change of the value after creation passes through here. The text flag is false when the
// change came from typing, so the field is not rewritten under the player's hands; notify is false
// when the owner set the value itself.
void SetValue(Quantity* q, u32 v, bool text, bool notify) {
    const u32 c = VnQuantityClamp(v, q->step, q->maximum);
    // Typing 900 with value and maximum both at 250 clamps to 250 and stops here: no notice goes
    // out, and the field keeps the typed text until the edit sends code 8.
    if (c == q->value) return;
    q->value = c;
    if (text) WriteText(q);
    if (notify) FrNotifyParent(q->frame, 6, (void*)(uintptr_t)c, nullptr);
}

// The arithmetic is unsigned, so a step past either end shows as a wrap: a sum below the old value
// becomes the maximum, a difference above it becomes the step. Without a wrap the clamp does the
// rest: from 10 with step 10, down gives 0, which is lifted back to 10.
void Step(Quantity* q, i32 direction) {
    u32 n = direction < 0 ? q->value - q->step : q->value + q->step;
    if (direction > 0 && n < q->value) n = q->maximum;
    if (direction < 0 && n > q->value) n = q->step;
    SetValue(q, n, true, true);
}

void OnChild(Quantity* q, const FrNotifyRecord* n) {
    if (n->childId == CHILD_EDIT) {
        switch (n->code) {
        case 6: {
            wchar text[16] = {};
            CtlEditGetText(n->frame, 16, text);
            SetValue(q, VnQuantityParse(text), false, true);
            break;
        }
        // Puts the kept value back in place of what was typed, such as an empty field or a number
        // that was clamped.
        case 8: WriteText(q); break;
        case 9:
        case 10:
        case 11: FrSetFocus(0); break;
        default: break;
        }
    } else if (n->childId == CHILD_SPINNER) {
        if (n->code == 6) Step(q, -1);
        else if (n->code == 7) Step(q, 1);
    }
}

}  // namespace

u32 VnQuantityClamp(u32 v, u32 step, u32 maximum) {
    // The maximum is tested first and returned as it is, without rounding. With step 10 and
    // maximum 25, 37 gives 25, 24 gives 20 and 4 gives 10.
    if (maximum < v) return maximum;
    if (v < step) return step;
    // A step of zero skips the rounding and so the division by zero.
    return step ? step * (v / step) : v;
}

// Null reads as 0, which the clamp then raises to the step.
u32 VnQuantityParse(const wchar* text) { return text ? StrToUIntW(text, nullptr, 10) : 0; }

u32 VnQuantityProc(const FrMsgRecord* r, void* in, void* out) {
    Quantity* q = (Quantity*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        q = (Quantity*)MemAlloc(sizeof(Quantity), MEM_FLAG_ZERO, kSrc, ED_LINE(90));
        q->frame = r->frame;
        q->step = q->maximum = q->value = 1;
        *r->param = (uintptr_t)q;
        if (HFrame edit = FrCreate(r->frame, 0x800000, CHILD_EDIT, VnEditProc(), 0, u"Edit"))
            FrSendMsg(edit, 74, (void*)(uintptr_t)10, nullptr);
        if (HFrame spin = FrCreate(r->frame, 0x8000, CHILD_SPINNER, VnSpinProc(), 0, u"Spinner")) {
            const u32 range[2] = {0, 1};
            FrSendMsg(spin, 79, (void*)range, nullptr);
        }
        VnText(r->frame, CtlTextProc, 0x28000, CHILD_LABEL, 1044, u"TxtLabel");
        FrApplyLayout(r->frame, u"VnQuantity");
        // The create data is a pointer to three numbers: step, maximum and starting value.
        const u32* p = in ? *(const u32* const*)in : nullptr;
        if (p) {
            q->step = p[0];
            q->maximum = p[1];
            // With step and maximum above zero the clamped result cannot be 0, so SetValue sees a
            // change and fills the field. Left at 1, a starting value of 1 would count as
            // unchanged and the field would stay unwritten.
            q->value = 0;
            SetValue(q, p[2], true, false);
        } else {
            WriteText(q);
        }
        return 1;
    }
    case FR_MSG_DESTROY:
        if (q) {
            MemFree(q);
            *r->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (q && n && n->frame != r->frame) {
            OnChild(q, n);
            return 1;
        }
        break;
    }
    case FR_MSG_ARRANGE:
        // The fixed placement is used only when the named layout cannot be applied. At a width of
        // 160 the label gets 84, the edit starts at 84 and the spinner at 144.
        if (in && !FrApplyLayout(r->frame, u"VnQuantity")) {
            const float w = ((const float*)in)[0], h = ((const float*)in)[1];
            const float spinW = 16, editW = 60;
            if (HFrame t = FrGetChild(r->frame, CHILD_LABEL))
                FrSetRectAnchored(t, FrPoint{0, 0}, FrSize{w > editW + spinW ? w - editW - spinW : 0, h});
            if (HFrame e = FrGetChild(r->frame, CHILD_EDIT))
                FrSetRectAnchored(e, FrPoint{w > editW + spinW ? w - editW - spinW : 0, 0}, FrSize{editW, h});
            if (HFrame s = FrGetChild(r->frame, CHILD_SPINNER))
                FrSetRectAnchored(s, FrPoint{w > spinW ? w - spinW : 0, 0}, FrSize{spinW, h});
        }
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{160, 24};
            return 1;
        }
        break;
    case 70:
        if (q && out) *(u32*)out = q->value;
        return 1;
    case 71:
        // The current value is not clamped again here; the new step counts from the next change.
        if (q) q->step = (u32)(uintptr_t)in;
        return 1;
    case 72:
        if (q) {
            q->maximum = (u32)(uintptr_t)in;
            // Lowering the maximum from 50 to 20 pulls a value of 50 down to 20 and rewrites the
            // text. The parent is not notified, so the sender has to read the result with message
            // 70.
            SetValue(q, q->value, true, false);
        }
        return 1;
    case 73:
        if (q) SetValue(q, (u32)(uintptr_t)in, true, false);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

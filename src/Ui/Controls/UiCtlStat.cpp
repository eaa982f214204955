// The stat line (a label and a value on one line), the labelled edit field, the name entry
// with its completion pop-up look, and the caption and padded texts.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Engine/Controls/CtlInstance.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

// Procedures for controls built from text and edit frames. The stat line and the labelled edit
// each create two children, 0 and 1, and find them again by id, keeping no pointers of their own;
// layout, measuring and the numbered requests go through those ids. The stat line places and
// measures with one shared pass. The name edit names the completion pop-up's procedure in the
// record it fills for message 83, and the pop-up turns its art and insets over by where it sits in
// its parent.
const char kStatSrc[] = "UiCtlStat";

void NoMouse(HFrame frame) { FrSetMouseFlags(frame, 0, 0xFFFFFFFFu); }

void SetColour(HFrame text, u32 colour) { FrSendMsg(text, 74, &colour, nullptr); }

// The value's border: the decoration of popups with two units less below.
u32 StatValueBorderProc(const FrMsgRecord* record, void* in, void* out) {
    // Runs first because it fills the insets; a lower inset of 6 then becomes 4.
    u32 result = UiCtlBorderProc(record, in, out);
    if (record->message == FR_MSG_INSETS && out) ((float*)out)[1] -= 2;
    return result;
}

// One pass over the line: the value on the right, a gap of 5, the label in what is left.
void StatLayout(HFrame frame, FrRect area, FrSize* running) {
    // A running size means measuring, null means placing. The value goes first because it takes
    // its room from area, a private copy, and the label gets the rest.
    HFrame label = FrGetChild(frame, 0), value = FrGetChild(frame, 1);
    if (running) {
        if (value) FrLayoutFlowStep(value, 138, &area, running, nullptr);
        FrRectInset(0x8, &area, 5);
        running->w += 5;
        if (label) FrLayoutFlowStep(label, 134, &area, running, nullptr);
    } else {
        if (value) FrLayoutPlace(value, 138, &area, nullptr);
        if (label) FrLayoutPlace(label, 134, &area, nullptr);
    }
}

// Create data, reached through a pointer to a pointer. The label must not be null; the style gets
// 0x300 added.
struct LabelledEditInit {
    u32 editStyle;
    const wchar* label;
};

class LabelledEdit : public CtlInstance {
public:
    HFrame Edit() const { return FrGetChild(frame, 0); }
    HFrame Label() const { return FrGetChild(frame, 1); }
    FrSize LayoutSize(HFrame f, float w, float h) const {
        FrSize s{0, 0};
        if (f) FrGetLayoutSize(&s, f, FrSize{w, h});
        return s;
    }
    void OnCreate(void* in) {
        const LabelledEditInit* init = in ? *(const LabelledEditInit* const*)in : nullptr;
        if (!init || !init->label) EdAssertFail("label", kStatSrc, ED_LINE(120));
        // Ids 0 and 1 are a contract: Edit, Label and the childId test in OnNotify depend on them.
        FrCreate(frame, init->editStyle | 0x300, 0, UiCtlEditProc, 0, nullptr);
        HFrame label = FrCreate(frame, 0x300, 1, CtlTextMlProc, 0, nullptr);
        CtlSendMsg79Param(label, 16);
        NoMouse(label);
        CtlTextMlSetText(label, init->label);
    }
    void OnNotify(void* in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Codes 6 to 11 from the edit are repeated in this control's name; the label has id 1 and
        // is not heard.
        if (n && n->childId == 0 && n->code >= 6 && n->code <= 11) FrNotifyParent(frame, n->code, n->in, n->out);
    }
    void OnArrange(void* in) {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        const FrSize edit = LayoutSize(Edit(), size[0], size[1]), label = LayoutSize(Label(), size[0], size[1]);
        FrRect labelArea = area;
        // Lowers the label's top by half the height difference to centre it beside the edit:
        // heights 24 and 16 give 4. The clamp below keeps the area from turning inside out.
        labelArea.y1 -= (edit.h - label.h) / 2;
        if (labelArea.y1 < labelArea.y0) labelArea.y1 = labelArea.y0;
        if (Label()) FrLayoutPlace(Label(), 148, &labelArea, nullptr);
        // Half a text line separates the edit from where the label's placing left x0; a line
        // height of 16 gives 8. In a control too narrow for that, the edit's area shrinks to zero
        // width.
        area.x0 = labelArea.x0 + CtlDraw().textLineHeight(frame) / 2;
        if (area.x0 > area.x1) area.x0 = area.x1;
        if (Edit()) FrLayoutPlace(Edit(), 48, &area, nullptr);
    }
    void OnMeasure(void* in) {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const FrSize edit = LayoutSize(Edit(), m->w, m->h), label = LayoutSize(Label(), m->w, m->h);
        *m->wanted = FrSize{m->w, edit.h > label.h ? edit.h : label.h};
    }
    void OnRequest(const FrMsgRecord* r, void* in, void* out) {
        // Requests 70 to 81 go to the edit unchanged. 82 reports the label's size for an offer of
        // 0 by 0, and 83 reaches the label renumbered as 77.
        if (r->message >= 70 && r->message <= 81) {
            FrSendMsg(Edit(), r->message, in, out);
        } else if (r->message == 82) {
            if (!out) EdAssertFail("out", kStatSrc, ED_LINE(160));
            *(FrSize*)out = LayoutSize(Label(), 0, 0);
        } else if (r->message == 83) {
            FrSendMsg(Label(), 77, in, out);
        }
    }
};

// Tells whether the frame's centre, mapped into the parent, lies above its middle; y grows
// upwards. A centre at 400 in a parent 600 high is upper, since 400 > 300; exactly 300 is not, nor
// is a frame without a parent.
bool InUpperHalf(HFrame frame) {
    HFrame parent = FrGetParent(frame);
    if (!parent) return false;
    FrPoint pos;
    FrSize size, parentSize;
    FrGetGeometry(frame, &pos, &size, &parentSize, nullptr);
    FrPoint centre;
    FrMapPoint(&centre, frame, FrPoint{size.w / 2, size.h / 2}, parent);
    FrSize whole;
    FrGetGeometry(parent, &pos, &whole, nullptr, nullptr);
    return centre.y > whole.h / 2;
}

}  // namespace

u32 UiCtlStatValueProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlTextProc;
        *info->style |= 0xA4000;
        break;
    }
    case FR_MSG_CREATE: FrPushProc(record->frame, StatValueBorderProc, 0); break;
    case FR_MSG_MEASURE: {
        u32 result = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // The text measures itself first, then narrow values are raised: 12 becomes 23, 40 stays.
        if (m->wanted->w < 23) m->wanted->w = 23;
        return result;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlStatProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        HFrame label = FrCreate(frame, 0x80300, 0, CtlTextProc, 0, nullptr);
        SetColour(label, 0xFFFFEAB8);
        NoMouse(label);
        HFrame value = FrCreate(frame, 0, 1, UiCtlStatValueProc, 0, nullptr);
        SetColour(value, 0xFFF0F0F0);
        CtlSendMsg75Param(value, 64);
        NoMouse(value);
        break;
    }
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        o[0] = 0, o[1] = 2, o[2] = 0, o[3] = 2;
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        StatLayout(frame, FrRect{0, 0, size[0], size[1]}, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize running{0, 0};
        StatLayout(frame, FrRect{0, 0, m->w, m->h}, &running);
        *m->wanted = running;
        return 0;
    }
    case 70:
    case 71: {
        HFrame child = FrGetChild(frame, record->message - 70);
        if (!in) EdAssertFail("text", kStatSrc, ED_LINE(60));
        if (child) CtlTextSetText(child, (const wchar*)in);
        return 0;
    }
    case 72: {
        const i32 n = (i32)(uintptr_t)in;
        // Widened to 64 bits before negating, because -2147483648 has no positive i32; it gives
        // 2147483648. The sign is carried by the choice of text 4 or 5.
        const u32 magnitude = n < 0 ? (u32)(-(i64)n) : (u32)n;
        if (HFrame value = FrGetChild(frame, 1))
            CtlTextSetText(value, TextFormat(n >= 0 ? 4 : 5, TEXT_PARAM_NUM1, magnitude, TEXT_PARAM_END));
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlLabelledEditProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlInstanceProc<LabelledEdit>(record, in, out);
}

u32 UiCtlNameEditProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlEditAutoCompleteProc; break;
    case FR_MSG_CREATE: FrPushProc(record->frame, UiCtlEditBoxProc, 0); break;
    case 83: {
        // The completion layer hands its defaults in to be overwritten; a caller may also ask
        // with an out record.
        void* art = out ? out : in;
        // The out record wins when both are given; with neither, the assertion fails.
        if (!art) EdAssertFail("out", "UiCtlNameEdit", ED_LINE(40));
        *(CtlEditAutoCompleteArt*)art =
            CtlEditAutoCompleteArt{UiCtlSelectableTextProc, UiCtlCompletionPopupProc, 1.0f, -1.0f, 0, 0, 100.0f};
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlCompletionPopupProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = UiCtlViewProc; break;
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        if (part->part != 0) break;
        float rect[4] = {part->rect[0], part->rect[1], part->rect[2], part->rect[3]};
        // Exchanging the y edges turns the art over: {0, 0, 100, 50} becomes {0, 50, 100, 0}.
        if (InUpperHalf(record->frame)) rect[1] = part->rect[3], rect[3] = part->rect[1];
        const u32 size[2] = {32, 32};
        CtlDraw().addNineSliceThirds(record->frame, rect, UiCtlArtName(142998), size, 7, 0, part->layer, part->model);
        return 0;
    }
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        const bool upper = InUpperHalf(record->frame);
        // Must use the same test as the painting, so that the wider 4 and the narrower 2 change
        // sides together with the art.
        o[0] = 4, o[1] = upper ? 2 : 4, o[2] = 4, o[3] = upper ? 4 : 2;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlCaptionTextProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlTextProc; break;
    case FR_MSG_CREATE: FrSetTextStyle(record->frame, 3); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlPaddedTextProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlTextProc; break;
    case FR_MSG_CREATE: FrSetTextStyle(record->frame, 8); break;
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        // Padding is added only with style bit 0x20000: a line height of 16 gives 8 below and 8
        // above.
        const float half = (record->style & 0x20000) ? CtlDraw().textLineHeight(record->frame) / 2 : 0;
        o[0] = 0, o[1] = half, o[2] = 0, o[3] = half;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The rows and controls of the option pages.
#include "Engine/Controls/Ctl.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiOptInt.h"
#include "Ui/UiOptions.h"

// Measures and places the rows of option pages and wraps the messages of their controls in plain
// calls. UiOptRowsHeight and UiOptArrangeRows both rely on RowShown and RowHeight, so the height
// measured matches the rows placed. The control helpers keep no state, and each needs a handle of
// its own kind of control, because the same message number means different things to different
// controls.
u32 UiSliderProc(const FrMsgRecord* record, void* in, void* out);

namespace {

// One visible child is enough: a row whose label is hidden still takes room for its control.
bool RowShown(HFrame page, const UiOptRow& r) {
    HFrame a = FrGetChild(page, r.first);
    HFrame b = r.second == UI_OPT_NONE ? 0 : FrGetChild(page, r.second);
    return (a && FrIsShown(a)) || (b && FrIsShown(b));
}

// A row is as high as the page asks, or as its slider needs: the knob is taller than a line
// of text and would reach into the rows beside it.
float RowHeight(HFrame page, const UiOptRow& r) {
    float height = r.height;
    for (u32 id : {r.first, r.second}) {
        HFrame f = id == UI_OPT_NONE ? 0 : FrGetChild(page, id);
        // Only a visible slider can raise the height: a row asking for 22 with a slider that
        // prefers 30 becomes 30 high.
        if (!f || !FrIsShown(f) || !FrHasProc(f, UiSliderProc)) continue;
        FrSize need{0, 0};
        FrGetPreferredSize(&need, f);
        if (need.h > height) height = need.h;
    }
    return height;
}

}  // namespace

float UiOptRowsHeight(HFrame page, const UiOptRow* rows, u32 count) {
    float height = 0;
    // The gap is added only once a row has been counted, so rows of 32, 22 and 22 give 32 + 26 +
    // 26 = 84.
    for (u32 i = 0; i < count; i++)
        if (RowShown(page, rows[i])) height += (height > 0 ? 4 : 0) + RowHeight(page, rows[i]);
    return height;
}

void UiOptArrangeRows(HFrame page, const float* arrange, const UiOptRow* rows, u32 count, float labelWidth) {
    float w = arrange[0], top = arrange[1];
    // Held to the page width so that the control's width, w - label, cannot go negative.
    float label = labelWidth > 0 ? (labelWidth < w ? labelWidth : w) : w / 2;
    for (u32 i = 0; i < count; i++) {
        const UiOptRow& r = rows[i];
        if (!RowShown(page, r)) continue;
        HFrame a = FrGetChild(page, r.first);
        HFrame b = r.second == UI_OPT_NONE ? 0 : FrGetChild(page, r.second);
        const float height = RowHeight(page, r);
        // Heights count up from the bottom edge. On a page 100 high, rows of 32 and 22 get y = 68
        // and, after the gap, y = 42.
        float y = top - height;
        if (r.second == UI_OPT_NONE) {
            // Needs no null test: with no second child, RowShown has already proved that the first
            // exists.
            FrSetRectAnchored(a, FrPoint{0, y}, FrSize{w, height});
        } else {
            if (a) FrSetRectAnchored(a, FrPoint{0, y}, FrSize{label, height});
            if (b) FrSetRectAnchored(b, FrPoint{label, y}, FrSize{w - label, height});
        }
        top = y - 4;
    }
}

float UiOptWidest(HFrame page, const u32* ids, u32 count) {
    float widest = 0;
    for (u32 i = 0; i < count; i++) {
        HFrame f = FrGetChild(page, ids[i]);
        // Missing children are skipped, but hidden ones still count towards the width.
        if (!f) continue;
        FrSize s{0, 0};
        FrGetPreferredSize(&s, f);
        if (s.w > widest) widest = s.w;
    }
    return widest;
}

HFrame UiOptText(HFrame page, u32 id, u32 style, const CodedString* text) {
    return FrCreate(page, style, id, CtlTextProc, (uintptr_t)text, nullptr);
}

// The header's text style is its control's own: the frame takes no style of it (frame style 8
// would make it a frame that goes when the next such frame is made or the player clicks away).
HFrame UiOptHeader(HFrame page, u32 id, const CodedString* text) {
    return FrCreate(page, 0, id, UiCtlHeaderTextProc, (uintptr_t)text, nullptr);
}

HFrame UiOptDrop(HFrame page, u32 id) { return FrCreate(page, 0, id, UiCtlDropListProc, 0, nullptr); }

HFrame UiOptCheck(HFrame page, u32 id, u32 style, u32 textId) {
    return FrCreate(page, style, id, UiCtlBtnProc, (uintptr_t)TextFromId(textId), nullptr);
}

HFrame UiOptSlider(HFrame page, u32 id, i32 minimum, i32 maximum) {
    HFrame s = FrCreate(page, 0, id, UiSliderProc, 0, nullptr);
    const i32 range[2] = {minimum, maximum};
    // The array ends with this function, so the slider must take both numbers while it handles the
    // message.
    FrSendMsg(s, 70, (void*)range, nullptr);
    return s;
}

void UiOptDropAdd(HFrame list, const CodedString* text, u32 value) {
    CtlDropListItem item{text, value};
    FrSendMsg(list, 70, &item, nullptr);
}

// Message 72 empties a list, yet the same number reads the state of a checkbox or slider.
void UiOptDropClear(HFrame list) { FrSendMsg(list, 72, nullptr, nullptr); }

u32 UiOptDropCount(HFrame list) {
    u32 n = 0;
    FrSendMsg(list, 74, &n, nullptr);
    return n;
}

i32 UiOptDropSelected(HFrame list) {
    // Stays -1 if the list writes nothing, which callers read as no selection.
    i32 index = -1;
    FrSendMsg(list, 76, &index, nullptr);
    return index;
}

void UiOptDropSelect(HFrame list, i32 index) {
    if (index >= 0 && (u32)index < UiOptDropCount(list)) FrSendMsg(list, 81, (void*)(intptr_t)index, nullptr);
}

bool UiOptDropSelectValue(HFrame list, u32 value) {
    u32 n = UiOptDropCount(list);
    for (u32 i = 0; i < n; i++)
        if (CtlDropListGetItemValue(list, i) == value) {
            UiOptDropSelect(list, (i32)i);
            return true;
        }
    return false;
}

// Any nonzero value counts as checked, so callers can pass a raw setting.
void UiOptCheckSet(HFrame box, u32 checked) { FrSendMsg(box, 71, (void*)(uintptr_t)(checked ? 1 : 0), nullptr); }

u32 UiOptCheckGet(HFrame box) {
    u32 v = 0;
    FrSendMsg(box, 72, nullptr, &v);
    return v ? 1 : 0;
}

void UiOptSliderSet(HFrame slider, i32 value) { FrSendMsg(slider, 71, (void*)(intptr_t)value, nullptr); }

i32 UiOptSliderGet(HFrame slider) {
    i32 v = 0;
    FrSendMsg(slider, 72, nullptr, &v);
    return v;
}

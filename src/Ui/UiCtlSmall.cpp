// The footer tab, the edit box that drops the focus and the "+" button.
#include "Ui/UiCtlSmall.h"

#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiInt.h"

// Three frame procedures that each handle a few messages and leave the rest to FrDefProc. The
// footer tab reserves room below the frame and draws its picture and title there on separate
// layers. The other two are built on a stock control, which they name in the class query: the edit
// box drops the focus on certain notifications, and the button supplies a default text and a wider
// measure.
u32 UiCtlFooterTabProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_INSETS: {
        float* insets = (float*)out;  // left, bottom, right, top
        insets[0] = 0, insets[1] = 20, insets[2] = 0, insets[3] = 0;
        return 0;
    }
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        float x0 = d->frame[0], bottom = d->frame[1], x1 = d->frame[2];
        if (d->layers & 1) {
            // On layer 0, the layer its draw flag asks for: the caret's layer 7 would show the
            // tab only in the focused frame's blink.
            const float tab[4] = {x0 - 3 + 8, bottom - 12, x1 + 3 - 8, bottom + 20};
            const u32 size[2] = {128, 32};
            FrAddNineSliceThirds(record->frame, tab, UiIdName(134732), size, 7, 0, 0, nullptr);
        }
        const wchar* title = FrGetTitle(record->frame);
        // Drawn only when bit 3 of the layer mask is set; a null or empty title leaves the tab
        // blank.
        if ((d->layers & 8) && title && title[0]) {
            const float rect[4] = {x0 + 32, bottom, x1 - 32, bottom + 20};
            FrAddText(record->frame, title, 0xFFFFFFFFu, rect, 20, 1, 64, 0xFFDCDCDCu, nullptr, nullptr, 3);
        }
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlEditDropFocusProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = UiCtlEditProc; break;
    case FR_MSG_NOTIFY_SELF: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Codes 9, 10 and 11 each have a bit in the frame's flags (1, 2 and 4) that keeps the
        // focus. Any other code gives 0 and never touches the focus.
        u32 keep = n->code == 9 ? 1 : n->code == 10 ? 2 : n->code == 11 ? 4 : 0;
        if (keep && !(record->flags & keep)) FrSetFocus(0);
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlBtnPlusProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->style |= 0x20000;
        *info->base = UiCtlBtnProc;
        if (info->baseParam) *info->baseParam |= 2;
        break;
    }
    case FR_MSG_CREATE: {
        u32 result = FrDefProc(record, in, out);
        // The default runs first so that the button exists before its text is set. "+" is used
        // only when the creator passed no text of its own.
        if (!in || !*(const wchar* const*)in) CtlBtnSetText(record->frame, TextFormat(8, 7u, u"+", 0u));
        return result;
    }
    case FR_MSG_MEASURE: {
        u32 result = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // Added after the default has measured, so the 16 units come on top of its width.
        if (m->wanted) m->wanted->w += 16;
        return result;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

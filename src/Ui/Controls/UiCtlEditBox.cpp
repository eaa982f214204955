// The game's look of the edit box: backgrounds, caret, selection, the input-language
// indicator, text colours and the procedures of its auxiliary windows.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Evt/Evt.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

// Both the size of the loaded image list and the upper bound for a cell, so the last valid cell is
// 23.
enum : u32 { INDICATOR_CELLS = 24 };

// Shared by all edit boxes: made at FR_MSG_CLASS_FIRST, closed at FR_MSG_CLASS_END, and never
// owned by a single frame.
HGrMaterial g_caret;
HGrMaterial g_selection;
HFrameImageList g_indicator;

// Extent 1 by 1 from origin 0 lays the whole material once over the part's rectangle.
void Quad(HFrame frame, const CtlDrawPartMsg* part, HGrMaterial material) {
    const float extent[2] = {1, 1}, origin[2] = {0, 0};
    CtlDraw().addMaterialQuad(frame, part->rect, material, extent, origin, part->layer, nullptr);
}

}  // namespace

// Picks the indicator cell from the upper 16 bits of the word and the kind, or -1 for none. With a
// zero upper half the kind itself is the cell, and word 0 gives cell 0. Otherwise kind 2 with
// upper half 1 gives 5 and kind 3 with 1 gives 16, while kind 3 with 9 gives 24, which is out of
// range and becomes -1.
i32 UiCtlEditIndicatorCell(u32 word, u32 kind) {
    u32 high = word >> 16;
    u32 cell;
    if (high == 0) cell = word ? kind : 0;
    else if (kind == 2) cell = high + 4;
    else if (kind == 3) cell = high + 15;
    else return -1;
    return cell < INDICATOR_CELLS ? (i32)cell : -1;
}

// Names CtlEditProc as the base for behaviour and pushes UiCtlEditBoxProc onto each new frame for
// looks. Both messages still go on to the default handling.
u32 UiCtlEditProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlEditProc; break;
    case FR_MSG_CREATE: FrPushProc(record->frame, UiCtlEditBoxProc, 0); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Paints the parts the edit control asks for and hands out the procedures of its helper windows.
// Parts and messages not handled here fall through to FrDefProc.
u32 UiCtlEditBoxProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        switch (part->part) {
        case 0: {
            // The first art needs both focus and a zero answer to message 70; any other
            // combination gets the second.
            u32 file = (FrHasFocus(frame) && !CtlSendMsg70Get0(frame)) ? 134716 : 134717;
            const u32 size[2] = {32, 16};
            CtlDraw().addNineSliceThirds(frame, part->rect, UiCtlArtName(file), size, 7, 0, part->layer, part->model);
            return 0;
        }
        case 1: Quad(frame, part, g_caret); return 0;
        case 12: {
            EvtImeState ime = EvtGetImeState();
            // Only the focused box shows an indicator, and kinds 0 and 5 have none.
            if (!FrHasFocus(frame) || ime.kind == 0 || ime.kind == 5) return 0;
            i32 cell = UiCtlEditIndicatorCell(ime.word, ime.kind);
            // An unknown combination is logged and left undrawn, so that a negative cell is never
            // used as an index into the image list.
            if (cell < 0) {
                LogPrintf(2, "UiCtlEditBox: no indicator for input-method word %08x, kind %u", ime.word, ime.kind);
                return 0;
            }
            CtlDraw().addImageListQuad(frame, part->rect, g_indicator, (u32)cell, part->layer, nullptr);
            return 0;
        }
        case 13: Quad(frame, part, g_selection); return 0;
        default: break;
        }
        break;
    }
    case FR_MSG_CLASS_FIRST: {
        // A handle still set here would be overwritten and never closed.
        if (g_caret || g_selection || g_indicator) EdAssertFail("", "UiCtlEditBox", ED_LINE(60));
        g_caret = CtlDraw().buildColorMaterial(0xFFF0F0F0, 0x3E0);
        g_selection = CtlDraw().buildColorMaterial(0x60A096DC, 0x3E0);
        // At 17 units a cell, 7 fit across a width of 128 (119 used), so 24 cells take 4 rows.
        const u32 cell[2] = {17, 17}, texture[2] = {128, 128};
        g_indicator = CtlDraw().imageListLoad(17, 7, 0, cell, texture, UiCtlArtName(8959), INDICATOR_CELLS);
        break;
    }
    case FR_MSG_CLASS_END:
        HandleCloseSafe(g_caret);
        HandleCloseSafe(g_selection);
        HandleCloseSafe(g_indicator);
        // Cleared after closing, because the assertion at FR_MSG_CLASS_FIRST expects null handles
        // if the class is set up again.
        g_caret = g_selection = nullptr;
        g_indicator = nullptr;
        break;
    // The text colour is picked from the enabled state at the time of drawing, so models built
    // before the change must go.
    case FR_MSG_ENABLED: CtlDraw().clearModels(frame); break;
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        o[0] = 6, o[1] = 3, o[2] = 6, o[3] = 3;
        return 0;
    }
    case 79: {
        // Position, flags and models come from the control's record; this look decides only the
        // colour.
        const FrTextRecord* rec = (const FrTextRecord*)in;
        CtlDraw().addText(frame, rec->text, rec->length, rec->rect, rec->layoutFlags, -1, rec->renderFlags,
                          FrIsEnabled(frame) ? 0xFFF0F0F0 : 0xFFA0A0A0, nullptr, rec->models, 6);
        return 0;
    }
    case 80:
        // A missing out is accepted here, unlike message 81, which asserts because the control
        // needs the procedures.
        if (out) *(CtlEditCapsTip*)out = CtlEditCapsTip{TextFromId(42), UiCtlTipProc};
        break;
    case 81:
        if (!out) EdAssertFail("", "UiCtlEditBox", ED_LINE(208));
        *(CtlEditImeProcs*)out = CtlEditImeProcs{UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Part 0 is swallowed so that the base class does not paint it; the border comes from
// UiCtlBorderProc, pushed at creation.
u32 UiCtlImeReadingProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlImeReadingProc; return 0;
    case FR_MSG_CREATE: FrPushProc(record->frame, UiCtlBorderProc, 4); return 0;
    case FR_MSG_PAINT:
        if (((const CtlDrawPartMsg*)in)->part == 0) return 0;
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The window draws nothing of its own in FR_MSG_DRAW. Message 71 gives the base class the
// procedures for the page buttons, entries, scroll bar and page text, together with the layout
// numbers.
u32 UiCtlImeCandProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlImeCandProc; return 0;
    case FR_MSG_DRAW: return 0;
    case FR_MSG_CREATE: FrPushProc(record->frame, UiCtlBorderProc, 4); return 0;
    case 71:
        if (!out) EdAssertFail("", "UiCtlImeCand", ED_LINE(161));
        *(CtlImeCandArt*)out = CtlImeCandArt{UiCtlImeCandNextProc, UiCtlImeCandPrevProc, UiCtlImeCandEntryProc,
                                             UiCtlScrollProc, UiCtlImeCandPageTextProc, 2, 3, 6, 16, 60, 24};
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

namespace {

u32 PageButton(const FrMsgRecord* record, void* in, void* out, const wchar* label) {
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The button has to handle its own creation before it can be given text.
        u32 result = UiCtlFlatBtnProc(record, in, out);
        CtlBtnSetRawText(record->frame, label);
        return result;
    }
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        o[0] = o[1] = o[2] = o[3] = 4;
        // Insets go from 4, 4, 4, 4 to 6, 2, 2, 6. Each opposite pair still sums to 8, so the
        // content moves by 2 without changing size.
        if (CtlSendMsg73Get(record->frame)) o[0] += 2, o[1] -= 2, o[2] -= 2, o[3] += 2;
        return 0;
    }
    default: return UiCtlFlatBtnProc(record, in, out);
    }
}

}  // namespace

u32 UiCtlImeCandNextProc(const FrMsgRecord* record, void* in, void* out) { return PageButton(record, in, out, u">"); }

u32 UiCtlImeCandPrevProc(const FrMsgRecord* record, void* in, void* out) { return PageButton(record, in, out, u"<"); }

u32 UiCtlImeCandEntryProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == 81 && in) {
        // The incoming record is const and belongs to the sender, so the extra layout flag goes
        // into a copy that lives just for this call.
        FrTextRecord copy = *(const FrTextRecord*)in;
        copy.layoutFlags |= 1;
        return UiCtlSelectableTextProc(record, &copy, out);
    }
    return UiCtlSelectableTextProc(record, in, out);
}

u32 UiCtlSelectableTextProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    // Worked out anew for each text draw. Disabled comes first, so a disabled entry stays grey
    // whatever message 74 answers.
    auto colour = [frame] {
        if (!FrIsEnabled(frame)) return 0xFFA0A0A0u;
        return CtlSendMsg74Get0(frame) ? 0xFFFFEAB8u : 0xFFF0F0F0u;
    };
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlTextSelectableProc; return 0;
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        o[0] = 1, o[1] = 0, o[2] = 1, o[3] = 2;
        return 0;
    }
    case 80: UiCtlDrawTextAs(frame, (const FrTextRecord*)in, 4, 0x10, colour()); return 0;
    // Differs from message 80 only in the last bit of the flags, 0x11 against 0x10.
    case 81: UiCtlDrawTextAs(frame, (const FrTextRecord*)in, 4, 0x11, colour()); return 0;
    case 82: {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        if (d && (d->layers & 0x20)) {
            const float rect[4] = {0, 0, d->width, d->height};
            // Being under the mouse is not enough: the control must also answer message 73 with a
            // non-zero value.
            u32 hover = CtlSendMsg73Get0(frame) && FrIsMouseOver(frame);
            UiArtAddHighlightBorder(frame, rect, 5, CtlSendMsg74Get0(frame), hover, nullptr);
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlImeCandPageTextProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CLASS_QUERY) {
        *((FrClassInfo*)in)->base = CtlTextProc;
        return FrDefProc(record, in, out);
    }
    if (record->message == FR_MSG_CREATE) {
        // Default creation comes first so that the text control exists when message 75 reaches it.
        u32 result = FrDefProc(record, in, out);
        CtlSendMsg75Param(record->frame, 17);
        return result;
    }
    return FrDefProc(record, in, out);
}

// The decorations: the frame art, title bar, close box and resize grip of the game's windows,
// tooltips, hint popups and bordered popups.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDraw.h"
#include "Pr/Pr.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

// The 64 by 16 strip has room for four of these cells, of which dialogs and tips load three; the
// 32 by 16 hint strip holds exactly two.
const u32 kCloseCell[2] = {16, 16};
const u32 kCloseTexture[2] = {64, 16};
const u32 kHintCloseTexture[2] = {32, 16};

HFrameImageList g_dlgClose;
HFrameImageList g_tipClose;
HFrameImageList g_hintClose[3];

// The slot must be empty on entry; a filled one raises an assertion under the caller's name and
// line.
void LoadList(HFrameImageList* list, u32 file, const u32 texture[2], u32 cells, u32 usage, const char* src,
              u32 line) {
    if (*list) EdAssertFail("", src, line);
    *list = CtlDraw().imageListLoad(17, 7, usage, kCloseCell, texture, UiCtlArtName(file), cells);
}

// Resetting the slot to null lets LoadList accept it again and makes the draw code, which tests
// the handle, skip the close box.
void CloseList(HFrameImageList* list) {
    HandleCloseSafe(*list);
    *list = nullptr;
}

// A caller that passes out receives a model handle and has to close it; with null no model is
// requested.
void NineSlice(HFrame frame, const float rect[4], u32 file, u32 side, u32 layer, HGrModel* out = nullptr) {
    const u32 size[2] = {side, side};
    CtlDraw().addNineSliceThirds(frame, rect, UiCtlArtName(file), size, 7, 0, layer, out);
}

// Stores a new tint and has the frame repainted; the same tint again changes nothing.
void SetTint(const FrMsgRecord* record, void* in) {
    // The colour travels in the pointer value itself, so in is not dereferenced here and a null
    // pointer means tint 0.
    u32 colour = (u32)(uintptr_t)in;
    if ((u32)*record->param == colour) return;
    *record->param = colour;
    CtlDraw().clearModels(record->frame);
}

u32 Tint(const FrMsgRecord* record) { return (u32)*record->param; }

// Mask 4 is the layer bit under which the close box is drawn, so the frame art and title in the
// other layers are left alone.
void ClearCloseLayer(const FrMsgRecord* record, const void* in) {
    if (in && (((const u32*)in)[1] & 0x4)) CtlDraw().clearLayers(record->frame, 4);
}

// The close-box corner offsets of a window decoration: with or without a title bar.
void CloseOffsets(u32 flags, float* c, float* e) {
    // Drawing and hit testing both take their offsets from here, which keeps the picture and the
    // click area together. In a 200 by 100 frame with a title, the 16-unit box spans x 176 to 192
    // and y 82 to 98.
    bool title = UiCtlDlgHasTitle(flags);
    *c = title ? -8.0f : -10.0f;
    *e = title ? -2.0f : 2.0f;
}

// The close-box cell from the draw record's state words.
u32 CloseCell(const FrDrawRecord* d) {
    // Part code 2 is what the hit tests report for the close box. Hovering without a press still
    // gives cell 0, and a press with the pointer elsewhere gives cell 1.
    if (d->pressed == 2 && d->hot == 2) return 2;
    return d->pressed == 2 ? 1 : 0;
}

void DrawTitle(HFrame frame, const float r[4], u32 flags) {
    const wchar* title = FrGetTitle(frame);
    const wchar* key = FrGetTitleKey(frame);
    wchar text[64];
    // The buffer is declared outside this block because title points into it until addText has
    // run.
    if (key && *key) {
        StrPrintfW(text, 64, u"%s  [%s]", title, key);
        title = text;
    }
    // Rectangles run left, bottom, right, top, with y growing upwards. For a frame of 0, 0, 200,
    // 100 with a close box the text gets 16, 80, 172, 100, which ends 4 units short of the box.
    const float rect[4] = {r[0] + 16, r[3] - 20, r[2] - 16 - ((flags & 0x1) ? 12.0f : 0.0f), r[3]};
    CtlDraw().addText(frame, title, 0xFFFFFFFFu, rect, 20, 1, 64, 0xFFDCDCDC, nullptr, nullptr, 3);
}

// Each bit in d->layers asks for one part: 0x1 the tinted backdrop, 0x2 the frame art, 0x4 the
// close box, 0x8 the title. Parts whose bit is clear are not added.
void DrawDlg(const FrMsgRecord* record, const FrDrawRecord* d) {
    HFrame frame = record->frame;
    u32 flags = record->flags;
    const float* r = d->frame;
    // The art overhangs the frame by these margins, while the title and close box are placed from
    // the unexpanded r.
    const float R[4] = {r[0] - 3, r[1] - 5, r[2] + 3, r[3] + 12};
    u32 tint = Tint(record);
    if (UiCtlDlgHasTitle(flags)) {
        if (d->layers & 0x2) {
            // With a frame top of 100, R reaches 112 and the band covers 80 to 112, so the body
            // art starts at the bottom edge of the title text.
            const float band[4] = {R[0], R[3] - 32, R[2], R[3]};
            const u32 size[2] = {128, 32};
            CtlDraw().addNineSliceThirds(frame, band, UiCtlArtName(134731), size, 7, 0, 1, nullptr);
        }
        const float body[4] = {R[0], R[1], R[2], R[3] - 32};
        // The top byte of the tint is its alpha; zero means no backdrop at all.
        if ((d->layers & 0x1) && (tint >> 24)) {
            HGrMaterial m = CtlDraw().buildColorMaterial(tint, 0x3E0);
            // The fill is pulled in at the sides and bottom to stay within the frame art, and
            // meets the title band at the top.
            const float quad[4] = {body[0] + 10, body[1] + 14, body[2] - 10, body[3]};
            const float extent[2] = {1, 1}, origin[2] = {0, 0};
            CtlDraw().addMaterialQuad(frame, quad, m, extent, origin, 0, nullptr);
            HandleCloseSafe(m);
        }
        if (d->layers & 0x2) NineSlice(frame, body, UiCtlDlgFrameArt(flags, tint), 128, 1);
        if (d->layers & 0x8) DrawTitle(frame, r, flags);
    } else if (d->layers & 0x2) {
        HGrModel model = nullptr;
        // The model is requested only for flag 0x80, so a null model below means the art keeps its
        // normal colour.
        NineSlice(frame, R, 134710, 128, 1, (flags & 0x80) ? &model : nullptr);
        if (model) {
            CtlDraw().modelSetColor(model, 0x50FFFFFF);
            HandleCloseSafe(model);
        }
    }
    if ((d->layers & 0x4) && (flags & 0x1) && g_dlgClose) {
        float c, e;
        CloseOffsets(flags, &c, &e);
        float x1 = r[2] + c, y1 = r[3] + e;
        const float rect[4] = {x1 - 16, y1 - 16, x1, y1};
        CtlDraw().addImageListQuad(frame, rect, g_dlgClose, CloseCell(d), 2, nullptr);
    }
}

// Coordinates are relative to the frame's lower left corner. The result already holds a part code
// on arrival and is replaced when a decoration is hit.
struct HitMsg {
    float x, y, w, h;
    u32* result;
};

// The upper bound is excluded, so two ranges that share an edge never both claim it.
bool In(float v, float lo, float hi) { return v >= lo && v < hi; }

}  // namespace

// The name lives inside the object, so a temporary built in a draw call's argument list lasts
// until that call has returned.
UiCtlArtName::UiCtlArtName(u32 fileId) { FileMakeIdName(fileId, text); }

u32 UiCtlDlgHasTitle(u32 flags) { return (flags & 0x58) ? 1 : 0; }

// The order of the tests matters: without a resize bit the tint is ignored, and with one a visible
// tint outranks the art chosen by direction. Flags 0x10 give 293021 with tint 0, but 158484 with
// tint 0x80000000.
u32 UiCtlDlgFrameArt(u32 flags, u32 tint) {
    if (!(flags & 0x18)) return 134712;
    if (tint >> 24) return 158484;
    if ((flags & 0x18) == 0x18) return 134711;
    return (flags & 0x10) ? 293021 : 293020;
}

// Output order is left, bottom, right, top. Flags 0x41 give 14, 16, 14, 30. Without a title, a
// close box replaces the top inset with 16 instead of adding to it, which clears the box by 2
// units, thin or not.
void UiCtlDlgInsets(u32 flags, float out[4]) {
    bool thin = flags & 0x20;
    out[0] = thin ? 9 : 14;
    out[1] = thin ? 10 : 16;
    out[2] = thin ? 9 : 14;
    out[3] = thin ? 3 : 10;
    if (UiCtlDlgHasTitle(flags)) out[3] += 20;
    else if (flags & 0x1) out[3] = 16;
}

// The first match wins, and current is returned when nothing matches. The close box has to be
// tested before the title strip because it lies inside it: h - 18 to h - 2 within h - 20 to h.
u32 UiCtlDlgHitTest(u32 flags, float x, float y, float w, float h, u32 current) {
    if (flags & 0x18) {
        if (In(x, w - 28, w) && In(y, 0, 24)) {
            if ((flags & 0x18) == 0x18) return 6;
            return (flags & 0x8) ? 9 : 10;
        }
    }
    if (flags & 0x1) {
        float c, e;
        CloseOffsets(flags, &c, &e);
        if (In(x, w + c - 16, w + c) && In(y, h + e - 16, h + e)) return 2;
    }
    if (UiCtlDlgHasTitle(flags) && In(x, 0, w) && In(y, h - 20, h)) return 12;
    return current;
}

// Safe to call repeatedly as conditions change: the window procedure does so at creation and on
// each notice for flag 69. All three conditions must hold for key 9 to stay registered.
void UiCtlDlgApplyEscape(HFrame frame, u32 hasCloseBox, u32 escapeAllowed) {
    if (hasCloseBox && escapeAllowed && PrGetFlag(69) == 0) FrAddHotKey(frame, 9, 0);
    else FrRemoveHotKey(frame, 9, 0);
}

u32 UiCtlDlgProc(const FrMsgRecord* record, void* in, void* out) {
    u32 flags = record->flags;
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_FIRST: LoadList(&g_dlgClose, 134733, kCloseTexture, 3, 18, "UiCtlDlg", ED_LINE(137)); break;
    case FR_MSG_CLASS_END: CloseList(&g_dlgClose); break;
    case FR_MSG_DRAW: DrawDlg(record, (const FrDrawRecord*)in); break;
    case FR_MSG_CREATE:
        UiCtlDlgApplyEscape(frame, flags & 0x1, !(flags & 0x2));
        FrRegisterNotice(frame, PR_NOTICE_FLAG);
        break;
    case PR_NOTICE_FLAG:
        // The first word of the notice is the flag's number; changes to other flags don't affect
        // the hot key.
        if (in && *(const u32*)in == 69) UiCtlDlgApplyEscape(frame, flags & 0x1, !(flags & 0x2));
        break;
    case FR_MSG_INSETS: UiCtlDlgInsets(flags, (float*)out); return 0;
    case FR_MSG_HIT_FRAME: {
        HitMsg* m = (HitMsg*)in;
        *m->result = UiCtlDlgHitTest(flags, m->x, m->y, m->w, m->h, *m->result);
        return 0;
    }
    case FR_MSG_KEY_DOWN:
        if (in && ((const CtlKeyMsg*)in)->key == 9) {
            FrDestroyRequest(frame);
            // The destroy request may already have torn the frame down, so the default handling
            // below is reached only if the frame is still alive.
            if (!FrIsValid(frame) || FrIsDestroying(frame)) return 1;
        }
        break;
    case 41: ClearCloseLayer(record, in); break;
    case 57:
    case 59:
        // Flag 0x4 keeps a window from announcing its placement.
        if (!(flags & 0x4)) FrPostNotice(UI_CTL_NOTICE_WINDOW_PLACED, &frame, nullptr);
        break;
    case 0x7FFFFFFF: SetTint(record, in); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlTipProc(const FrMsgRecord* record, void* in, void* out) {
    u32 flags = record->flags;
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_FIRST: LoadList(&g_tipClose, 134733, kCloseTexture, 3, 18, "UiCtlTip", ED_LINE(53)); break;
    case FR_MSG_CLASS_END: CloseList(&g_tipClose); break;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        const float* r = d->frame;
        u32 tint = Tint(record);
        if ((d->layers & 0x1) && (tint >> 24)) {
            HGrMaterial m = CtlDraw().buildColorMaterial(tint, 0);
            const float quad[4] = {r[0] + 2, r[1] + 2, r[2] - 2, r[3] - 2};
            const float extent[2] = {1, 1}, origin[2] = {0, 0};
            CtlDraw().addMaterialQuad(frame, quad, m, extent, origin, 0, nullptr);
            HandleCloseSafe(m);
        }
        // The same alpha test that enables the backdrop also picks the frame art, so the two
        // change together.
        if (d->layers & 0x2) NineSlice(frame, r, (tint >> 24) ? 284000 : 143005, 32, 1);
        if ((d->layers & 0x4) && (flags & 0x1) && g_tipClose) {
            // These offsets are repeated in the hit test below and must be changed in both places.
            const float rect[4] = {r[2] - 20, r[3] - 20, r[2] - 4, r[3] - 4};
            CtlDraw().addImageListQuad(frame, rect, g_tipClose, CloseCell(d), 2, nullptr);
        }
        break;
    }
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        // With a close box the top inset grows to 20, the depth of the box's lower edge, so
        // content starts beneath it.
        o[0] = 7, o[1] = 9, o[2] = 7, o[3] = (flags & 0x1) ? 20 : 9;
        return 0;
    }
    case FR_MSG_HIT_FRAME: {
        HitMsg* m = (HitMsg*)in;
        if ((flags & 0x1) && In(m->x, m->w - 20, m->w - 4) && In(m->y, m->h - 20, m->h - 4)) *m->result = 2;
        return 0;
    }
    case 41: ClearCloseLayer(record, in); break;
    case 0x7FFFFFFF: SetTint(record, in); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

void UiCtlTipClassBase(FrClassInfo* info) { *info->base = UiCtlTipProc; }

u32 UiCtlHintProc(const FrMsgRecord* record, void* in, void* out) {
    u32 flags = record->flags;
    // Flag 0x2 outranks 0x4. The result indexes both kArt and g_hintClose, so their entries must
    // stay in the same order.
    u32 variant = (flags & 0x2) ? 1 : (flags & 0x4) ? 2 : 0;
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_FIRST:
        LoadList(&g_hintClose[0], 151818, kHintCloseTexture, 2, 18, "UiCtlHint", ED_LINE(54));
        LoadList(&g_hintClose[1], 151820, kHintCloseTexture, 2, 18, "UiCtlHint", ED_LINE(55));
        // Variants 1 and 2 use the same file but hold separate handles, so the closing loop can
        // release each slot on its own.
        LoadList(&g_hintClose[2], 151820, kHintCloseTexture, 2, 18, "UiCtlHint", ED_LINE(55));
        break;
    case FR_MSG_CLASS_END:
        for (HFrameImageList& list : g_hintClose) CloseList(&list);
        break;
    case FR_MSG_DRAW: {
        static const u32 kArt[3] = {151817, 344369, 151819};
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        const float* r = d->frame;
        if (d->layers & 0x2) NineSlice(frame, r, kArt[variant], 32, 1);
        if ((d->layers & 0x4) && (flags & 0x1) && g_hintClose[variant]) {
            const float rect[4] = {r[2] - 18, r[3] - 26, r[2] - 2, r[3] - 10};
            // This strip has two cells, so hover and press share the highlighted one; CloseCell
            // could return 2, which is past its end.
            u32 cell = (d->pressed == 2 || d->hot == 2) ? 1 : 0;
            CtlDraw().addImageListQuad(frame, rect, g_hintClose[variant], cell, 2, nullptr);
        }
        break;
    }
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        o[0] = 10, o[1] = 12, o[2] = 10, o[3] = (flags & 0x1) ? 26 : 12;
        return 0;
    }
    case FR_MSG_HIT_FRAME: {
        HitMsg* m = (HitMsg*)in;
        if ((flags & 0x1) && In(m->x, m->w - 18, m->w - 2) && In(m->y, m->h - 26, m->h - 10)) *m->result = 2;
        return 0;
    }
    case 41: ClearCloseLayer(record, in); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiPanelFrameProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!d) break;
        if (d->layers & 0x1) NineSlice(record->frame, d->frame, 134697, 32, 0);
        const wchar* title = FrGetTitle(record->frame);
        // Passing flags of 0 gives the title the full width, with no room held back for a close
        // box.
        if ((d->layers & 0x8) && title && *title) DrawTitle(record->frame, d->frame, 0);
        break;
    }
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        // Only the top is reserved, by the height of the strip DrawTitle writes into.
        o[0] = o[1] = o[2] = 0, o[3] = 20;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlBorderProc(const FrMsgRecord* record, void* in, void* out) {
    u32 flags = record->flags;
    switch (record->message) {
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        // The layer number and the bit tested against d->layers must agree: layer 0 goes with 0x1
        // and layer 9 with 0x200. When several style flags are set, the earliest test wins, so 0x6
        // selects 134696.
        u32 file = 134698, layer = 0, bit = 0x1, op = 7;
        if (flags & 0x1) file = 144524, layer = 9, bit = 0x200;
        else if (flags & 0x8) file = 156340, op = 4;
        else if (flags & 0x2) file = 134696;
        else if (flags & 0x4) file = 134697;
        else if (flags & 0x10) file = 191395;
        if (!(d->layers & bit)) break;
        const u32 size[2] = {32, 32};
        HGrModel model = nullptr;
        CtlDraw().addNineSliceThirds(record->frame, d->frame, UiCtlArtName(file), size, op, 0, layer, &model);
        if (model && (flags & 0x20)) CtlDraw().modelSetColor(model, 0x80FFFFFF);
        // The model is requested on every draw, whether or not it is recoloured, so its handle is
        // released here in both cases.
        HandleCloseSafe(model);
        break;
    }
    case FR_MSG_INSETS:
        // The layer 9 style reserves no space of its own and leaves the insets to the default
        // procedure.
        if (flags & 0x1) break;
        {
            float* o = (float*)out;
            if (flags & 0x8) o[0] = 4, o[1] = 9, o[2] = 4, o[3] = 10;
            else o[0] = 6, o[1] = 4, o[2] = 6, o[3] = 4;
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The game's looks of the generic list, drop list, tabbed pages, scrolling view, scroll bar
// and message box: skins, metrics and art for their draw parts.
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

// Shared by all scroll bars of UiCtlScrollProc: loaded on FR_MSG_CLASS_FIRST, closed on
// FR_MSG_CLASS_END and indexed by the bar's direction when an arrow is painted.
HFrameImageList g_arrows[2];  // vertical, horizontal

void NineSlice(HFrame frame, const float rect[4], u32 file, u32 w, u32 h, u32 layer, HGrModel* out) {
    const u32 size[2] = {w, h};
    CtlDraw().addNineSliceThirds(frame, rect, UiCtlArtName(file), size, 7, 0, layer, out);
}

// No model handle is handed back, so a caller cannot remove the glow by itself; UiCtlDropListProc
// clears all the frame's models instead.
void HoverGlow(HFrame frame, const float rect[4], u32 layer) {
    const u32 size[2] = {32, 32}, origin[2] = {0, 0};
    CtlDraw().addTexture(frame, rect, UiCtlArtName(134700), size, origin, size, 14, 0x100000, layer, nullptr);
}

// Writes four floats without testing out, so whoever sends FR_MSG_INSETS to these looks must
// supply the buffer.
void Insets(void* out, float l, float b, float r, float t) {
    float* o = (float*)out;
    o[0] = l, o[1] = b, o[2] = r, o[3] = t;
}

}  // namespace

// The added flags are ORed into the record's own, so a look can add bits but cannot drop one that
// the control has set.
void UiCtlDrawTextAs(HFrame frame, const FrTextRecord* rec, u32 addLayout, u32 addRender, u32 colour) {
    CtlDraw().addText(frame, rec->text, rec->length, rec->rect, rec->layoutFlags | addLayout, -1,
                      rec->renderFlags | addRender, colour, rec->out, rec->models, 6);
}

// Naming DlgMsgProc as the base keeps this layer thin: it only supplies the button and view
// procedures on message 70. The view supplied is UiCtlViewProc, which in turn supplies
// UiCtlScrollProc, so the scroll bar's look follows from this one choice.
u32 UiCtlMsgBoxProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = DlgMsgProc; break;
    case 70:
        if (out) *(DlgMsgSkin*)out = DlgMsgSkin{UiCtlBtnProc, UiCtlViewProc};
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlViewProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlViewProc; break;
    case CTL_VIEW_BAR_PROC:
        if (out) *(FrProc*)out = UiCtlScrollProc;
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlScrollProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        bool horizontal = FrTestStyle(frame, 0x2000) != 0;
        if (part->part == 1 || part->part == 2) {
            u32 hot = 0;
            // hot starts at 0 so that a bar which leaves message 71 unanswered paints both arrows
            // in their plain cells.
            FrSendMsg(frame, 71, nullptr, &hot);
            // Part 1 uses cell 1, or 3 when hot is 1; part 2 uses cell 0, or 2 when hot is 2. With
            // hot at 2, for example, part 1 stays at cell 1 and part 2 shows cell 2.
            u32 cell = part->part == 1 ? (hot == 1 ? 3 : 1) : (hot == 2 ? 2 : 0);
            CtlDraw().addImageListQuad(frame, part->rect, g_arrows[horizontal ? 1 : 0], cell, part->layer, part->model);
            return 0;
        }
        if (part->part == 3) {
            const u32 size[2] = {16, 16}, origin[2] = {0, 0};
            CtlDraw().addTexture(frame, part->rect, UiCtlArtName(horizontal ? 134726 : 134725), size, origin, size, 7,
                                 0, part->layer, part->model);
            return 0;
        }
        if (part->part == 4) {
            NineSlice(frame, part->rect, horizontal ? 134728 : 134727, 16, 16, part->layer, part->model);
            return 0;
        }
        break;
    }
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlScrollProc; break;
    case FR_MSG_CLASS_FIRST: {
        // A 64 by 16 texture cut into 16 by 16 cells gives four cells, 0 to 3, exactly the range
        // the arrow painting picks from.
        const u32 cell[2] = {16, 16}, texture[2] = {64, 16};
        g_arrows[0] = CtlDraw().imageListLoad(17, 7, 18, cell, texture, UiCtlArtName(134723), 4);
        g_arrows[1] = CtlDraw().imageListLoad(17, 7, 18, cell, texture, UiCtlArtName(134724), 4);
        break;
    }
    case FR_MSG_CLASS_END:
        // Iterating by reference lets each entry be nulled after closing, so no stale handle stays
        // behind once the class has ended.
        for (HFrameImageList& list : g_arrows) {
            HandleCloseSafe(list);
            list = nullptr;
        }
        break;
    case 70: {
        float* size = (float*)out;
        size[0] = size[1] = 16;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlListProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        if (part->part != 1) break;
        const float* r = part->rect;
        // The highlight reaches past the part, further on the third value than on the first: {10,
        // 20, 110, 36} becomes {7, 19, 115, 37}.
        const float rect[4] = {r[0] - 3, r[1] - 1, r[2] + 5, r[3] + 1};
        UiArtAddHighlightBorder(frame, rect, 4, 1, 0, part->model);
        return 0;
    }
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlListProc; break;
    case 78:
        *(CtlListMetrics*)out = CtlListMetrics{UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
        return 0;
    // Messages 89, 90 and 91 draw the same way and differ only in colour. Returning here keeps
    // FrDefProc from handling the text as well.
    case 89: UiCtlDrawTextAs(frame, (const FrTextRecord*)in, 0, 0x10, 0xFFF0F0F0); return 0;
    case 90: UiCtlDrawTextAs(frame, (const FrTextRecord*)in, 0, 0x10, 0xFFA0A0A0); return 0;
    case 91: UiCtlDrawTextAs(frame, (const FrTextRecord*)in, 0, 0x10, 0xFFFFEAB8); return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlDropListPopupProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        if (part->part != 0) break;
        NineSlice(record->frame, part->rect, 134714, 32, 32, part->layer, part->model);
        return 0;
    }
    // The base is the game's list look rather than CtlListProc, so its metrics, text colours and
    // part 1 highlight also serve the popup; only the part 0 background and the insets are
    // replaced here.
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = UiCtlListProc; break;
    case FR_MSG_INSETS: Insets(out, 4, 4, 4, 2); return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlDropListProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        if (part->part != 0) break;
        // The background and the glow are both added without keeping a handle, so the caller gets
        // null rather than a model that covers only part of the drawing.
        if (part->model) *part->model = nullptr;
        // Open is tested before enabled: an open list shows 134715 whatever its enabled state, and
        // only a closed one chooses between 134713 and 300838.
        u32 file = CtlDropListIsOpen(frame) ? 134715 : FrIsEnabled(frame) ? 134713 : 300838;
        NineSlice(frame, part->rect, file, 128, 32, 0, nullptr);
        if (FrIsMouseOver(frame)) {
            const float* r = part->rect;
            const float inner[4] = {r[0] + 3, r[1] + 3, r[2] - 3, r[3] - 3};
            HoverGlow(frame, inner, part->layer);
        }
        return 0;
    }
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDropListProc; return 0;
    case FR_MSG_ENABLED:
    // The painted art depends on both states and no handles to it were kept, so all the frame's
    // models are cleared when either changes. The message still goes on to FrDefProc.
    case FR_MSG_MOUSE_OVER: CtlDraw().clearModels(frame); break;
    case FR_MSG_INSETS: Insets(out, 14, 9, 36, 11); return 0;
    case 75:
        if (out) *(CtlDropListMetrics*)out = CtlDropListMetrics{UiCtlDropListPopupProc, 4, -4, 5, -5};
        break;
    case 84:
        UiCtlDrawTextAs(frame, (const FrTextRecord*)in, 4, 0x10, FrIsEnabled(frame) ? 0xFFFFFFFF : 0xFFA0A0A0);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlPageProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlPageProc; break;
    case FR_MSG_INSETS: Insets(out, 0, 0, 0, 0); return 0;
    case 78:
        // Only a null in receives the game's body and tab procedures; otherwise the answer is a
        // default-initialised CtlPageMetrics.
        if (in) *(CtlPageMetrics*)out = CtlPageMetrics{};
        else *(CtlPageMetrics*)out = CtlPageMetrics{UiCtlPageBodyProc, UiCtlPageTabProc, 8, 0, -2, 26, 0};
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlPageBodyProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        // Only a redraw that includes layer bit 0x1 adds the background; adding it for other
        // layers would stack a further copy.
        if (d->layers & 0x1) {
            NineSlice(record->frame, d->frame, 134720, 32, 32, 0, nullptr);
        }
        break;
    }
    case FR_MSG_INSETS: Insets(out, 8, 8, 8, 12); return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlPageTabProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        // The tab draws its background under FR_MSG_DRAW, so part painting is answered with no
        // model, and the early return keeps FrDefProc from painting the part.
        if (part->model) *part->model = nullptr;
        return 0;
    }
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d->layers & 0x1) {
            NineSlice(frame, d->frame, CtlSendMsg72Get(frame) ? 134721 : 134722, 32, 32, 0, nullptr);
        }
        break;
    }
    case FR_MSG_INSETS:
        // The second and fourth insets add up to 16 in both cases (4 + 12 and 2 + 14), so a change
        // in the message 72 state shifts the content by 2 without changing the room it has.
        if (CtlSendMsg72Get(frame)) Insets(out, 16, 4, 16, 12);
        else Insets(out, 16, 2, 16, 14);
        return 0;
    case 79:
        UiCtlDrawTextAs(frame, (const FrTextRecord*)in, 0, 0x40, FrIsEnabled(frame) ? 0xFFFFFFFF : 0xFFA0A0A0);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The game's buttons: push buttons, check boxes and radio buttons with the game's art, the
// expand toggle, the flat button and the web-page link.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

// Paints the parts of the generic controls with the game's art and answers their questions about
// insets, text colour and mark size. The push button stands on the plain button; the expand toggle
// and the flat button stand on the push button in turn, so what they leave unanswered, such as the
// text drawing of message 79, reaches it through FrDefProc. The two image lists belong to the
// classes, not to a frame: they are loaded on FR_MSG_CLASS_FIRST and closed on FR_MSG_CLASS_END.
// The link stands on the text button and keeps its table index in the frame's parameter.
HFrameImageList g_marks;
HFrameImageList g_expand;

// Each row is {link id for openById, text id of the label}, and the row number is the link's
// index: index 1 opens link 27 under text 13. Callers pass the index, so the order of the rows
// matters.
const u32 kLinks[26][2] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

bool Checked(HFrame frame) { return CtlSendMsg72Get(frame) != 0; }
bool Held(HFrame frame) { return CtlSendMsg73Get(frame) != 0; }

void NineSlice32(HFrame frame, const float rect[4], u32 file, u32 layer, HGrModel* out) {
    const u32 size[2] = {32, 32};
    CtlDraw().addNineSliceThirds(frame, rect, UiCtlArtName(file), size, 7, 0, layer, out);
}

void DrawFace(HFrame frame, u32 flags, const CtlDrawPartMsg* part) {
    // Cleared before the style test, so that a button without a face still hands back a null
    // model.
    if (part->model) *part->model = nullptr;
    if (!FrTestStyle(frame, 0x20000)) return;
    // A checked button shows the pressed face even when nobody holds it.
    u32 file = UiCtlBtnFaceArt(flags & 0x1, FrTestStyle(frame, 0x404000) != 0, FrIsEnabled(frame) != 0,
                               Checked(frame) || Held(frame));
    NineSlice32(frame, part->rect, file, part->layer, part->model);
    // The hover layer goes on top of the face, and its model is not handed back: the caller gets
    // the face's model only.
    if (FrIsMouseOver(frame)) {
        const u32 size[2] = {32, 32}, origin[2] = {0, 0};
        CtlDraw().addTexture(frame, part->rect, UiCtlArtName(134700), size, origin, size, 14, 0x100000, part->layer,
                             nullptr);
    }
}

void MarkSizeAnswer(void* out, float height, float width, float gap) {
    // The order is height, width, gap.
    float* o = (float*)out;
    o[0] = height, o[1] = width, o[2] = gap;
}

}  // namespace

// Disabled wins over pressed, and variant1 over defaultKey. Pressed with defaultKey gives 195338,
// but with variant1 as well it gives 134708; a disabled button looks the same with or without
// defaultKey.
u32 UiCtlBtnFaceArt(u32 variant1, u32 defaultKey, u32 enabled, u32 pressed) {
    if (!enabled) return variant1 ? 134707 : 134703;
    if (pressed) return variant1 ? 134708 : defaultKey ? 195338 : 134704;
    return variant1 ? 134709 : defaultKey ? 134702 : 134705;
}

// Enabled cells are a sum: 0 plain, 1 held, 2 checked, 3 both. The disabled pair runs the other
// way, 4 checked and 5 unchecked.
u32 UiCtlBtnMarkCell(u32 enabled, u32 held, u32 checked) {
    if (!enabled) return checked ? 4 : 5;
    return (held ? 1 : 0) + (checked ? 2 : 0);
}

// Pressing moves the content by one unit without resizing it, as opposite insets change by
// opposite amounts: 10 and 10 become 11 and 9, still 20 together. With variant1 it moves along one
// axis only.
void UiCtlBtnInsets(u32 variant1, u32 pressed, float out[4]) {
    if (variant1) {
        out[0] = 6, out[1] = 5, out[2] = 8, out[3] = 6;
        if (pressed) out[1] -= 1, out[3] += 1;
    } else {
        out[0] = 10, out[1] = 11, out[2] = 10, out[3] = 9;
        if (pressed) out[0] += 1, out[1] -= 1, out[2] -= 1, out[3] += 1;
    }
}

u32 UiCtlBtnProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    u32 flags = record->flags;
    switch (record->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        // Part 0 is the face and part 1 the check mark; other parts go on to the base.
        if (part->part == 0) {
            DrawFace(frame, flags, part);
            return 0;
        }
        if (part->part == 1) {
            u32 cell = UiCtlBtnMarkCell(FrIsEnabled(frame), Held(frame), Checked(frame));
            CtlDraw().addImageListQuad(frame, part->rect, g_marks, cell, part->layer, part->model);
            return 0;
        }
        break;
    }
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlBtnProc; break;
    case FR_MSG_CLASS_FIRST: {
        // The list must be empty here, or the earlier handle would be overwritten and never
        // closed.
        if (g_marks) EdAssertFail("", "UiCtlBtn", ED_LINE(64));
        const u32 cell[2] = {21, 21}, texture[2] = {128, 32};
        g_marks = CtlDraw().imageListLoad(17, 7, 18, cell, texture, UiCtlArtName(134699), 6);
        break;
    }
    case FR_MSG_CLASS_END:
        HandleCloseSafe(g_marks);
        g_marks = nullptr;
        break;
    case FR_MSG_INSETS:
        // Without style 0x20000 there is no face to keep clear of, and out is left as the caller
        // filled it.
        if (FrTestStyle(frame, 0x20000)) UiCtlBtnInsets(flags & 0x1, Checked(frame) || Held(frame), (float*)out);
        return 0;
    case FR_MSG_MEASURE: {
        // The base measures first; then the width is raised to the least width of the flag. With
        // flag 0x2 a wanted width of 64 becomes 100, while 130 stays. If both flags are set, 0x2
        // decides.
        u32 result = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (m && m->wanted) {
            float least = (flags & 0x2) ? 100.0f : (flags & 0x4) ? 120.0f : 0.0f;
            if (m->wanted->w < least) m->wanted->w = least;
        }
        return result;
    }
    case 79: {
        const FrTextRecord* rec = (const FrTextRecord*)in;
        // The text turns grey for a disabled button, or when bit 0 of the record's control field
        // asks for it.
        u32 grey = !FrIsEnabled(frame) || (rec->control & 1);
        CtlDraw().addText(frame, rec->text, rec->length, rec->rect, rec->layoutFlags, -1, rec->renderFlags | 0x40,
                          grey ? 0xFFA0A0A0 : 0xFFFFFFFF, rec->out, rec->models, 6);
        return 0;
    }
    case 80: MarkSizeAnswer(out, 18, 18, 4); return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlBtnExpandProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        if (part->part == 0) {
            // Cells 0 and 1 are unchecked, 2 and 3 checked; the odd ones are for the pointer being
            // over the toggle.
            u32 cell = (Checked(frame) ? 2 : 0) + (FrIsMouseOver(frame) ? 1 : 0);
            CtlDraw().addImageListQuad(frame, part->rect, g_expand, cell, part->layer, nullptr);
        }
        // Every part is answered here, so the base never adds its own face or check mark to the
        // arrow.
        if (part->model) *part->model = nullptr;
        return 0;
    }
    case FR_MSG_CLASS_QUERY: {
        // The style bits are added to those the creator asked for, so each toggle has them.
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = UiCtlBtnProc;
        *info->style |= 0x18000;
        break;
    }
    case FR_MSG_CLASS_FIRST: {
        if (g_expand) EdAssertFail("", "UiCtlBtnExpand", ED_LINE(84));
        const u32 cell[2] = {16, 16}, texture[2] = {32, 32};
        g_expand = CtlDraw().imageListLoad(17, 7, 26, cell, texture, UiCtlArtName(193142), 4);
        break;
    }
    case FR_MSG_CLASS_END:
        if (!g_expand) EdAssertFail("", "UiCtlBtnExpand", ED_LINE(102));
        HandleClose(g_expand);
        g_expand = nullptr;
        break;
    case FR_MSG_INSETS: {
        // No insets: the arrow cell may fill the whole frame.
        float* o = (float*)out;
        o[0] = o[1] = o[2] = o[3] = 0;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlFlatBtnProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        if (part->part == 0) {
            if (part->model) *part->model = nullptr;
            // Held wins over hover, and an idle button draws no face at all.
            if (Held(frame)) NineSlice32(frame, part->rect, 134698, 0, nullptr);
            else if (FrIsMouseOver(frame)) NineSlice32(frame, part->rect, 134696, 0, nullptr);
            return 0;
        }
        if (part->part == 1) {
            if (part->model) *part->model = nullptr;
            if (Checked(frame)) {
                // The mark is the 32 by 32 cell at (32, 0) of a 64 by 64 texture.
                const u32 size[2] = {64, 64}, origin[2] = {32, 0}, extent[2] = {32, 32};
                CtlDraw().addTexture(frame, part->rect, UiCtlArtName(157942), size, origin, extent, 7, 0, 4, nullptr);
            }
            return 0;
        }
        break;
    }
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = UiCtlBtnProc; break;
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        o[0] = o[1] = o[2] = o[3] = 10;
        // Held shifts the content by two units; each opposite pair still adds up to 20.
        if (Held(frame)) o[0] += 2, o[1] -= 2, o[2] -= 2, o[3] += 2;
        return 0;
    }
    case 80: MarkSizeAnswer(out, 32, 32, 8); return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// An index past the table gives 0 here, whereas UiCtlUrlProc asserts on one.
u32 UiCtlUrlLinkId(u32 index) { return index < 26 ? kLinks[index][0] : 0; }

u32 UiCtlUrlProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        // The index is checked before it selects the label below, and again on each later use.
        if (info->param > 25) EdAssertFail("", "UiCtlUrl", ED_LINE(70));
        *info->base = CtlTextBtnProc;
        *info->baseParam = (uintptr_t)TextFromId(kLinks[info->param][1]);
        break;
    }
    case FR_MSG_CREATE: *record->param = in ? *(const uintptr_t*)in : 0; break;
    case FR_MSG_NOTIFY_SELF: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n && n->code == 6) {
            u32 index = (u32)*record->param;
            if (index > 25) EdAssertFail("", "UiCtlUrl", ED_LINE(88));
            // Until the shell registers its calls, a click does nothing.
            if (UiCtlLinks().openById) UiCtlLinks().openById(kLinks[index][0]);
        }
        break;
    }
    case 81: {
        u32 index = (u32)(uintptr_t)in;
        if (index > 25) EdAssertFail("", "UiCtlUrl", ED_LINE(88));
        // The label and the stored index change together, so a click opens the link that the label
        // names.
        CtlTextBtnSetText(record->frame, TextFromId(kLinks[index][1]));
        *record->param = index;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

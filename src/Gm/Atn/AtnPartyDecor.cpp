// The party list's column header, the icons of the sort chooser's entries, and the shared
// background behind a pair of opponents.
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Atn/AtnInt.h"
#include "Gr/GrBuild.h"
#include "Text/Text.h"

namespace {

// The assertion below reports under this name.
const char kSrc[] = "AtnPartyList";

// {style, text, tooltip}; child 2's text and tooltip follow the tournament's kind.
struct Column {
    u32 style, text, tip;
};
// Row 0 is a placeholder that lets the index equal the child id, since child 0 is the separator.
// The loop at creation starts at 1 for this reason.
const Column kColumns[6] = {
    {0, 0, 0},
    {0x84000, 59851, 61752},
    {0x82000, 59850, 61750},
    {0x84000, 59853, 61751},
    {0x84000, 59852, 61753},
    {0x84000, 61754, 61755},
};

// Without the shell's tip procedure there are no tooltips. The size is in bytes and counts the
// terminator: a coded text of 10 characters passes 11 times the size of wchar.
void SetTip(HFrame f, u32 text) {
    FrProc tip = GmShell().tipText;
    if (!f || !tip) return;
    const wchar* coded = TextFromId(text);
    FrSetTip(f, 4096, tip, coded, (StrLenW(coded) + 1) * (u32)sizeof(wchar));
    const float zero[2] = {0, 0};
    FrSetTipPlacement(f, 10, 3, zero);
    FrSetMouseFlags(f, 16, 0);
}

// These lists are shared by every sort entry. They are loaded at the class's first message and
// closed at its end, not per frame.
HFrameImageList g_icons, g_frames, g_back;

HFrameImageList Load(u32 fileId, u32 w, u32 h, u32 cell, u32 cells, u32 format, u32 kind, u32 usage) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    const u32 cellSize[2] = {cell, cell}, size[2] = {w, h};
    return FrImageListLoad(format, kind, usage, cellSize, size, name, cells);
}

}  // namespace

u32 AtnPartyListHeaderProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        if (GmShell().separator) FrCreate(r->frame, 0, 0, GmShell().separator, 0, nullptr);
        for (u32 id = 1; id <= 5; id++) {
            HFrame c = FrCreate(r->frame, kColumns[id].style, id, CtlTextProc, 0, nullptr);
            if (!c) continue;
            FrSetTextStyle(c, 3);
            CtlTextSetText(c, TextFromId(kColumns[id].text));
            SetTip(c, kColumns[id].tip);
        }
        break;
    }
    case 70: {
        // The kind is the pointer's value itself. Any kind but 1 brings back the texts set at
        // creation.
        const u32 kind = (u32)(uintptr_t)in;
        if (HFrame c = FrGetChild(r->frame, 2)) {
            CtlTextSetText(c, TextFromId(kind == 1 ? 59849 : 59850));
            SetTip(c, kind == 1 ? 61749 : 61750);
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, FrGetTextLineHeight(r->frame) + 6};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        HFrame f = r->frame;
        AtnPlace(FrGetChild(f, 0), 0, h - 2, w, h);
        // With w = 400, child 1 spans 4 to 44 and left becomes 46. From the right, child 5 takes
        // 296 to 396, child 4 takes 214 to 294 and child 3 takes 132 to 212, so child 2 gets 46 to
        // 130.
        float left = 4, right = fmaxf(4, w - 4);
        const float top = fmaxf(0, h - 2);
        AtnPlace(FrGetChild(f, 1), left, 0, left + 40, top);
        left += 42;
        const float widths[3] = {100, 80, 80};
        const u32 ids[3] = {5, 4, 3};
        for (u32 i = 0; i < 3; i++) {
            // Clamping to left lets the columns shrink to nothing in a narrow header instead of
            // running over child 1.
            AtnPlace(FrGetChild(f, ids[i]), fmaxf(left, right - widths[i]), 0, right, top);
            right = fmaxf(left, right - widths[i] - 2);
        }
        AtnPlace(FrGetChild(f, 2), left, 0, right, top);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 AtnSortItemProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_QUERY && GmShell().textShy) *((FrClassInfo*)in)->base = GmShell().textShy;
        if (r->message == FR_MSG_CLASS_FIRST) {
            ED_ASSERT(!g_icons && !g_frames && !g_back, kSrc, ED_LINE(520));
            g_icons = Load(293024, 128, 32, 24, 4, 19, 7, 18);
            g_frames = Load(293022, 64, 64, 24, 3, 19, 7, 18);
            g_back = Load(152636, 32, 32, 32, 1, 21, 14, 0x100000);
        } else if (r->message == FR_MSG_CLASS_END) {
            // Each handle is cleared after closing, so a later first message passes the assertion
            // above.
            for (HFrameImageList* l : {&g_icons, &g_frames, &g_back}) {
                HandleCloseSafe(*l);
                *l = nullptr;
            }
        }
        return FrDefProc(r, in, out);
    }
    switch (r->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* p = (const CtlDrawPartMsg*)in;
        if (!p) return 0;
        HFrameImageList list = nullptr;
        u32 cell = 0;
        switch (p->part) {
        case 1: list = g_frames, cell = 2; break;
        case 2: list = g_frames, cell = 1; break;
        case 3: list = g_back, cell = 0; break;
        case 4:
        case 5: {
            // A mode above 1 has no picture, and the part counts as handled without drawing.
            if (p->value > 1) return 1;
            // The picture order is the reverse of the modes: mode 0 uses cells 3 (part 4) and 2
            // (part 5), mode 1 uses cells 1 and 0.
            const u32 m = p->value == 0 ? 1 : 0;
            list = g_icons, cell = 2 * m + (p->part == 4 ? 1 : 0);
            break;
        }
        default: return 1;
        }
        // A list that failed to load is skipped, but the part still counts as handled.
        if (list) FrAddImageListQuad(r->frame, p->rect, list, cell, p->layer, p->model);
        return 1;
    }
    case FR_MSG_DRAW: {
        // The entry's icon: the mode's picture over its frame.
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        const float rect[4] = {0, 0, d->width, d->height};
        FrSendDrawText(r->frame, 2, 0, rect, 0, nullptr);
        // The frame's parameter word holds the sort mode itself here, not a pointer to an object,
        // so there is nothing to free on destruction.
        FrSendDrawText(r->frame, 5, (u32)*r->param, rect, 1, nullptr);
        return 1;
    }
    case FR_MSG_MEASURE: {
        // The size equals one 24 x 24 cell of the icon and frame lists.
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{24, 24};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

void AtnDrawPairBackground(HFrame row, u32 slot, const CtlDrawMsg* d) {
    // Slots 0 and 2 are the first rows of a pair in AtnRowsPaired. The first row draws for both,
    // so slots 1, 3 and 4 draw nothing here.
    if (slot != 0 && slot != 2) return;
    if (d->layers & 1) {
        // The fourth component is 64 or 32, so neighbouring pairs differ, because the slots
        // alternate between 0 and 2.
        const u8 colour[4] = {255, 255, 255, (u8)(slot == 0 ? 64 : 32)};
        HGrMaterial material = GrBuildColorMaterial(colour, 0x3E0, 0);
        // The band reaches down over the pair's second row.
        const float rect[4] = {4, -d->height, fmaxf(4, d->width - 4), d->height};
        const float extent[2] = {1, 1}, origin[2] = {0, 0};
        FrAddMaterialQuad(row, rect, material, extent, origin, 0, nullptr);
        // The row's quad is added before this function gives up its own handle to the material.
        HandleCloseSafe(material);
    }
    // On layer 2, the layer its draw flag (4) asks for, with the usual stage operation 7: the
    // caret's layer 7 would show the strip only in the focused row's blink, and operation 2
    // draws nothing.
    if (d->layers & 4) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(294240, name);
        const u32 size[2] = {64, 64}, origin[2] = {16, 0}, extent[2] = {32, 64};
        // For a row height of 32, top is 29 and bottom is -35: a strip two rows high, moved down
        // by 3.
        const float top = d->height - 3, bottom = -d->height - (d->height - top);
        const float rect[4] = {0, bottom, 48, top};
        FrAddTexture(row, rect, name, size, origin, extent, 7, 0, 2, nullptr);
    }
}

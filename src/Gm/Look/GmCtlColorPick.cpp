// The colour picker: a grid of swatches, each a radio button whose face is the blank swatch art
// tinted with one colour code; a swatch grows smoothly while it is hovered, focused, held or
// chosen. The owner hands the codes and learns the chosen index by notification.
#include <math.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Map/PostProc.h"
#include "Gm/Look/LookInt.h"
#include "Gr/GrTexture.h"

namespace {

// Shows a set of colours as child swatches and keeps the index of the chosen one. The picker has
// an image list with one cell per colour; painting tints a copy of the blank art for each, writes
// it to its cell and hands the swatches both image lists. A swatch borrows those handles, and on
// each tick it moves its drawn size towards a target that depends on its button state, the mouse
// and the focus. A choice comes up from a swatch as code 6, where its child id serves as the
// colour index, and is passed on to the parent.
const char kSrc[] = "GmCtlColorPick";

enum : u32 {
    ART_FILE = 175123,
    CELL = 32,
    ART_CELLS = 4,
    ART_FRAME = 0,
    ART_HIGHLIGHT = 2,
    ART_BLANK = 3,
    LIST_FORMAT = 17,
    LIST_KIND = 7,
    LIST_USAGE = 402,
    CODE_CHOSEN = 6,
    SWATCH_FACES = 81,
    NOTICE_TICK = 61,
    STYLE_SWATCH = 0x70000,
    C_SELECTION = 0,
    NONE = 0xFFFFFFFF,
};
const float kSmallScale = 0.85f, kSmoothing = 0.075f;

// The swatch art, shared by every picker while the class is in use.
HFrameImageList g_art = nullptr;

// The picker closes own when it is destroyed. The count is fixed at creation, so a later repaint
// must bring at least that many codes, or null.
struct Picker {
    HFrame frame;
    // NONE until the first paint ends; it fails the test against count, so no swatch is unchecked
    // then.
    u32 selected;
    u32 count;
    HFrameImageList own;
    // Any value but zero makes swatch 0 draw without its colour face.
    u32 firstSwatch;
    u32 colorSet;
    u32 rows;
};

Picker* PickerOf(const FrMsgRecord* r) { return (Picker*)*r->param; }

// A swatch's creation parameter: the button below it reads a label first (none), the swatch its
// cell of the picker's own image list.
struct SwatchParam {
    const wchar* label;
    u32 cell;
};

// The tint of a colour code: the item dye colours (where code 0 is no dye, which leaves the face
// as it is), or the second colour set. False when there is none.
bool Adjustment(const Picker* p, u32 code, ConstColorTransform* out) {
    // Code 0 is a colour like the others in the second set, so the result is false just for code 0
    // of the dye colours.
    if (p->colorSet != 0) ConstColorFromByte(code, out);
    else if (code) ConstItemColorGet(code, 0x20000000, 0, out);
    return p->colorSet != 0 || code;
}

void Paint(Picker* p, const u32* codes, u32 selected) {
    float extent[2] = {0, 0}, half[2] = {0, 0};
    HGrTexture blank = g_art ? FrImageListGetCellTexture(g_art, ART_BLANK, extent, half) : nullptr;
    if (p->selected < p->count)
        if (HFrame old = FrGetChild(p->frame, p->selected)) FrSendMsg(old, 71, (void*)(uintptr_t)0, nullptr);
    for (u32 i = 0; i < p->count; i++) {
        if (blank && p->own) {
            // The adjustment changes the texture it is given, so each colour starts from a fresh
            // copy and blank stays untinted. Without a tint the plain copy is still written, which
            // replaces whatever an earlier paint left in the cell.
            HGrTexture copy = GrTextureCopyHandle(blank);
            ConstColorTransform t{};
            if (Adjustment(p, codes ? codes[i] : 0, &t))
                GrTextureAdjustColor(copy, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
            const u32 at[2] = {0, 0}, rect[4] = {0, 0, CELL, CELL};
            FrImageListBlitToCell(p->own, i, at, copy, rect, 0, 0);
            HandleClose(copy);
        }
        HFrame swatch = FrGetChild(p->frame, i);
        if (!swatch) continue;
        ColorSwatchFaces faces = {g_art, p->own, i == 0 ? p->firstSwatch : 0};
        FrSendMsg(swatch, SWATCH_FACES, &faces, nullptr);
        if (i == selected) FrSendMsg(swatch, 71, (void*)(uintptr_t)1, nullptr);
    }
    p->selected = selected;
    HandleCloseSafe(blank);
}

void Create(const FrMsgRecord* r, const ColorPickParam* param) {
    if (!param) EdAssertFail("param", kSrc, ED_LINE(60));
    Picker* p = new (MemAlloc(sizeof(Picker), MEM_FLAG_ZERO, kSrc, ED_LINE(61))) Picker{};
    p->frame = r->frame;
    p->selected = NONE;
    p->count = param->count;
    p->firstSwatch = param->firstSwatch;
    p->colorSet = param->colorSet;
    p->rows = param->rows ? param->rows : 1;
    *r->param = (uintptr_t)p;
    const u32 cell[2] = {CELL, CELL};
    if (p->count) p->own = FrImageListCreate(LIST_FORMAT, LIST_KIND, LIST_USAGE, cell, p->count);
    for (u32 i = 0; i < p->count; i++) {
        // Paint writes colour i to cell i, so the cell allotted here has to match i for the swatch
        // to draw its own colour. The parameter lasts for one pass of the loop; the child copies
        // the cell number in its create message.
        const SwatchParam swatch = {nullptr, p->own ? FrImageListAllocCell(p->own) : i};
        FrCreate(p->frame, 0, i, GmCtlColorSwatchProc, (uintptr_t)&swatch, nullptr);
    }
    Paint(p, param->codes, param->selected);
}

// Rows from the bottom up; swatch k of row j at (k * side, height - (j + 1) * side).
void Arrange(Picker* p, float width, float height) {
    if (!(width > 0) || !(height > 0) || !p->count) return;
    // Rounds up: 10 swatches in 3 rows give (10 + 2) / 3 = 4 per row, filled as 4, 4 and 2. With a
    // width of 160 and a height of 120 the side is 40, and swatch 5 has row 1 and k 1, which puts
    // it at (40, 40).
    const u32 perRow = (p->count + p->rows - 1) / p->rows;
    float side = width / (float)perRow;
    if (height < side) side = height;
    for (u32 i = 0; i < p->count; i++) {
        HFrame s = FrGetChild(p->frame, i);
        if (!s) continue;
        const u32 row = i / perRow, k = i % perRow;
        FrSetRectAnchored(s, FrPoint{(float)k * side, height - (float)(row + 1) * side}, FrSize{side, side});
    }
}

// ---- the swatch ----

struct Swatch {
    HFrame frame;
    // Borrowed from the picker through SWATCH_FACES; the swatch does not close them.
    HFrameImageList art, own;
    u32 index;
    u32 noColor;
    SmoothDamp scale;  // the drawn size over the cell's, gliding towards its target
    u32 grown;
};

Swatch* SwatchOf(const FrMsgRecord* r) { return (Swatch*)*r->param; }

u32 Asked(HFrame frame, u32 request) {
    u32 answer = 0;
    FrSendMsg(frame, request, nullptr, &answer);
    return answer;
}

// A swatch that is checked or held shows the highlight; hovered or focused it only grows.
// Returns the frame cell to draw.
u32 Aim(Swatch* s) {
    // Runs on ticks and on draws, so size, cell and highlight follow the state of that moment.
    // Each grown swatch gets the cell ART_HIGHLIGHT, hovered ones included; the selection child is
    // what sets a chosen or held one apart.
    const bool chosen = Asked(s->frame, 72) || Asked(s->frame, 73);
    const bool grown = chosen || FrIsMouseOver(s->frame) || FrHasFocus(s->frame);
    if (HFrame highlight = FrGetChild(s->frame, C_SELECTION)) FrShow(highlight, chosen ? 1 : 0);
    s->scale.target = grown ? 1.0f : kSmallScale;
    // The z order is set when the state flips, not on every tick.
    if ((grown ? 1u : 0u) != s->grown) {
        s->grown = grown ? 1 : 0;
        FrSetZOrder(s->frame, s->grown ? 1 : 0);
    }
    return grown ? ART_HIGHLIGHT : ART_FRAME;
}

// The scale follows its target as a critically damped spring.
void Tick(Swatch* s, float dt) {
    Aim(s);
    SmoothDampStep(&s->scale, dt);
    FrClearModels(s->frame);
}

void Draw(Swatch* s, const FrDrawRecord* d) {
    const u32 cell = Aim(s);
    const float w = d->width, h = d->height, sw = w * s->scale.current, sh = h * s->scale.current;
    // Keeps the quad centred: at scale 0.85 a frame 40 wide gives a quad 34 wide, from 3 to 37.
    const float rect[4] = {(w - sw) / 2, (h - sh) / 2, (w + sw) / 2, (h + sh) / 2};
    if ((d->layers & 2) && s->art) FrAddImageListQuad(s->frame, rect, s->art, cell, 1, nullptr);
    if ((d->layers & 1) && s->own && !s->noColor) FrAddImageListQuad(s->frame, rect, s->own, s->index, 0, nullptr);
}

}  // namespace

u32 GmCtlColorPickProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_FIRST:
        // Loaded once for all pickers. Class end closes the handle and sets it to null, so a later
        // first use loads the art again.
        if (!g_art) {
            wchar name[FILE_ID_NAME_CHARS + 1] = {};
            FileMakeIdName(ART_FILE, name);
            const u32 cell[2] = {CELL, CELL}, texture[2] = {CELL * ART_CELLS, CELL};
            g_art = FrImageListLoad(LIST_FORMAT, LIST_KIND, LIST_USAGE, cell, texture, name, ART_CELLS);
        }
        break;
    case FR_MSG_CLASS_END:
        HandleCloseSafe(g_art);
        g_art = nullptr;
        break;
    case FR_MSG_CREATE:
        if (PickerOf(record)) EdAssertFail("!obj", kSrc, ED_LINE(150));
        // The message points at the creation parameter, which is itself a pointer, hence the
        // double step. A null ends in the assertion in Create.
        Create(record, in ? *(const ColorPickParam* const*)in : nullptr);
        break;
    case FR_MSG_DESTROY:
        if (Picker* p = PickerOf(record)) {
            HandleCloseSafe(p->own);
            MemFree(p);
            *record->param = 0;
        }
        break;
    case FR_MSG_ARRANGE:
        if (Picker* p = PickerOf(record); p && in) Arrange(p, ((const float*)in)[0], ((const float*)in)[1]);
        break;
    case FR_MSG_NOTIFY:
        if (Picker* p = PickerOf(record); p && in) {
            const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            if (n->code == CODE_CHOSEN && n->childId < p->count) {
                // Stored before the parent is told, so a handler that asks with message 70 already
                // gets the new index.
                p->selected = n->childId;
                FrNotifyParent(p->frame, CODE_CHOSEN, (void*)(uintptr_t)p->selected, nullptr);
                return 1;
            }
        }
        break;
    case 70:
        if (Picker* p = PickerOf(record); p && out) *(u32*)out = p->selected;
        return 1;
    case 71:
        if (Picker* p = PickerOf(record)) {
            const u32 index = (u32)(uintptr_t)in;
            if (index >= p->count) EdAssertFail("index < count", kSrc, ED_LINE(178));
            // The picker's selected is not written here; it changes when the swatch reports back
            // with code 6.
            if (HFrame s = FrGetChild(p->frame, index)) FrSendMsg(s, 70, nullptr, nullptr);
        }
        return 1;
    case 72:
        if (Picker* p = PickerOf(record); p && in) {
            const ColorPickRepaint* r = (const ColorPickRepaint*)in;
            Paint(p, r->codes, r->selected);
        }
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmCtlColorSwatchProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY:
        if (FrClassInfo* info = (FrClassInfo*)in) {
            *info->base = CtlBtnProc;
            if (info->style) *info->style |= STYLE_SWATCH;
        }
        return 0;
    case FR_MSG_CREATE: {
        if (SwatchOf(record)) EdAssertFail("!obj", kSrc, ED_LINE(200));
        Swatch* s = new (MemAlloc(sizeof(Swatch), MEM_FLAG_ZERO, kSrc, ED_LINE(201))) Swatch{};
        s->frame = record->frame;
        const SwatchParam* param = in ? *(const SwatchParam* const*)in : nullptr;
        s->index = param ? param->cell : 0;
        s->scale.time = kSmoothing;
        // Current and target start equal, so a new swatch appears at its small size without
        // gliding.
        s->scale.current = s->scale.target = kSmallScale;
        *record->param = (uintptr_t)s;
        if (FrProc selection = GmShell().selection)
            if (HFrame h = FrCreate(s->frame, 0, C_SELECTION, selection, 0, nullptr)) {
                // Starts hidden, and its mouse flags are cleared so that the mouse acts on the
                // swatch beneath it.
                FrShow(h, 0);
                FrSetZOrder(h, 2);
                FrSetMouseFlags(h, 0, 0xFFFFFFFF);
            }
        FrRegisterNotice(s->frame, NOTICE_TICK);
        break;
    }
    case FR_MSG_DESTROY:
        if (Swatch* s = SwatchOf(record)) {
            MemFree(s);
            *record->param = 0;
        }
        break;
    // Both return before FrDefProc, so the button class does not handle them and adds no look or
    // insets of its own.
    case FR_MSG_PAINT:
    case FR_MSG_INSETS: return 0;
    case FR_MSG_DRAW: {
        const u32 r = FrDefProc(record, in, out);
        if (Swatch* s = SwatchOf(record); s && in) Draw(s, (const FrDrawRecord*)in);
        return r;
    }
    case FR_MSG_ARRANGE:
        // The highlight covers the whole frame and does not follow the swatch's scale.
        if (HFrame h = FrGetChild(record->frame, C_SELECTION); h && in)
            FrSetRectAnchored(h, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        break;
    case NOTICE_TICK:
        if (Swatch* s = SwatchOf(record); s && in) Tick(s, *(const float*)in);
        return 0;
    case SWATCH_FACES:
        if (Swatch* s = SwatchOf(record); s && in) {
            const ColorSwatchFaces* f = (const ColorSwatchFaces*)in;
            // Repeated on each repaint, so the swatch keeps no handles from an earlier one.
            s->art = f->art, s->own = f->own, s->noColor = f->noColor;
            FrClearModels(s->frame);
        }
        return 1;
    case LOOK_QUERY_STATE:
        if (Swatch* s = SwatchOf(record); s && out) {
            ((float*)out)[0] = s->scale.current;
            ((float*)out)[1] = s->scale.target;
            ((float*)out)[2] = s->noColor ? 1.0f : 0.0f;
        }
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

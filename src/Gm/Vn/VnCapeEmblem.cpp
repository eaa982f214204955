// The cape designer's emblem picker: the emblems in two rows of a sideways scrolling list, the
// chosen one framed; and the emblem entry, which paints its emblem, tinted white, into its cell
// of a shared image list.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Vn/VnInt.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"

namespace {

const char kSrc[] = "VnCapeEmblem";

// FRAME_PLAIN, FRAME_SELECTED and FRAME_BACK are cell numbers in g_frames. CELL is the side of an
// emblem cell, and DrawEntry's quarter turn depends on it as well as the image lists do.
enum : u32 {
    C_EMBLEMS = 0,
    TIMER_SCROLL = 0,
    CELL = 64,
    FRAME_FILE = 61201,
    FRAME_PLAIN = 0,
    FRAME_SELECTED = 1,
    FRAME_BACK = 2,
};
const float kScrollWait = 0.1f;
const u32 kRowFlags = 0x94;

// ---- the entry ----

HFrameImageList g_frames, g_cells;

// One per list item, allocated on create and freed on destroy. The emblem number also names the
// cell of g_cells that this entry paints. The texture belongs to the entry and stays null when the
// emblem has no image.
struct Entry {
    HFrame frame;
    u32 emblem;
    HGrTexture texture;
    u32 selected;
};

// The param slot holds the Entry from create until destroy sets it back to 0, so handlers test the
// result for null.
Entry* EntryOf(const FrMsgRecord* r) { return (Entry*)*r->param; }

void CreateEntry(Entry* e) {
    // The range test comes first, so the map file lookup is not asked about a number beyond the
    // table. A file id of 0 means there is no image, and the entry lives on without a texture.
    const u32 file = e->emblem < VN_TABARD_EMBLEMS ? ConstWorldGetMapFileId(e->emblem) : 0;
    if (!file) {
        LogPrintf(2, "VnCapeEmblem: emblem %u has no image; drawn empty", e->emblem);
        return;
    }
    wchar name[FILE_ID_NAME_CHARS + 1] = {};
    FileMakeIdName(file, name);
    e->texture = GrTextureLoad(name, 80);
    if (!e->texture) return;
    GrTextureRemoveLevel(e->texture, 1);
    // Colour 15 at level 15 gives the white tint. It is worked into the texture once at load, so
    // DrawEntry copies the image as it is.
    ConstColorTransform t{};
    ConstColorFromPair(ConstColorPair{15, 15}, &t);
    GrTextureAdjustColor(e->texture, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
}

// Composes the entry's cell from back to front and then shows that cell as a quad. The steps must
// keep their order: backdrop, emblem, frames. Without a texture the cell still gets its backdrop
// and frame.
void DrawEntry(Entry* e, const FrDrawRecord* d) {
    // The emblem bound is also the cell bound, because exactly VN_TABARD_EMBLEMS cells are
    // allocated when the class starts.
    if (!g_cells || !(d->layers & 1) || e->emblem >= VN_TABARD_EMBLEMS) return;
    const u32 cell = e->emblem;
    if (g_frames) FrImageListCopyCell(g_cells, cell, g_frames, FRAME_BACK, 0);
    if (e->texture) {
        const u32 at[2] = {0, 0};
        FrImageListSetCell(g_cells, cell, e->texture, at, 0, 1);
    }
    if (g_frames) {
        // An unselected entry gets the plain frame with 2 as the last argument. A selected one
        // gets the selected frame with 2 first, so the plain frame moves on to 3.
        if (e->selected) FrImageListCopyCell(g_cells, cell, g_frames, FRAME_SELECTED, 2);
        FrImageListCopyCell(g_cells, cell, g_frames, FRAME_PLAIN, e->selected ? 3 : 2);
    }
    const float rect[4] = {0, 0, d->width, d->height};
    HGrModel model = nullptr;
    FrAddImageListQuad(e->frame, rect, g_cells, cell, 0, &model);
    if (!model) return;
    // The emblem art lies on its side: a quarter turn within the cell.
    const GrVec4 r0{0, -1, 0, (float)CELL}, r1{1, 0, 0, 0}, r2{0, 0, 1, 0};
    // A point (x, y) goes to (64 - y, x): (0, 0) lands on (64, 0) and (64, 64) on (0, 64). Without
    // the shift by CELL the turned quad would lie left of the cell. Push and pop keep the turn
    // from staying on the world stack.
    GrTransPush(GR_STACK_WORLD);
    GrTransMultiply(GR_STACK_WORLD, &r0, &r1, &r2);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    HandleClose(model);
}

// ---- the picker ----

struct Picker {
    HFrame frame;
    // Equals the item's id in the list. A number from a cape is checked only against
    // VN_TABARD_EMBLEMS, not the listed count, so code here must allow for a choice that has no
    // entry frame.
    u32 emblem;
};

Picker* PickerOf(const FrMsgRecord* r) { return (Picker*)*r->param; }

// The list is the content of the scrolling view, not a direct child of the picker, hence the two
// steps. Gives 0 while either is absent.
HFrame List(const Picker* p) {
    HFrame view = FrGetChild(p->frame, C_EMBLEMS);
    return view ? CtlViewGetContent(view) : 0;
}

HFrame EntryFrame(const Picker* p, u32 emblem) {
    HFrame list = List(p);
    return list ? CtlFrameListGetItem(list, emblem) : 0;
}

// Moves the choice by sending message 70 to both entries: 0 clears the frame on the old one, 1
// sets it on the new one. It does not tell the parent; the notify handler does that for a press.
void Select(Picker* p, u32 emblem) {
    if (emblem == p->emblem) return;
    if (HFrame old = EntryFrame(p, p->emblem)) FrSendMsg(old, 70, (void*)(uintptr_t)0, nullptr);
    p->emblem = emblem;
    if (HFrame now = EntryFrame(p, emblem)) FrSendMsg(now, 70, (void*)(uintptr_t)1, nullptr);
}

// Brings the chosen entry to the view's left edge. False while the view has no extent yet.
bool ScrollToSelection(Picker* p) {
    HFrame view = FrGetChild(p->frame, C_EMBLEMS), list = List(p);
    if (!view || !list) return false;
    CtlViewScrollInfo info{};
    CtlViewGetHScrollInfo(view, &info);
    // A maximum of 0 counts as not laid out yet, and the false result makes the timer try again.
    if (!info.maximum) return false;
    // With no entry for the choice there is nothing to scroll to. True ends the timer's retries.
    if (!CtlFrameListGetItem(list, p->emblem)) return true;
    FrRect rect{};
    CtlFrameListGetItemRect(list, p->emblem, &rect);
    FrPoint corner{};
    FrMapPoint(&corner, list, FrPoint{rect.x0, rect.y0}, view);
    // The mapped corner is relative to the view and so already reflects the current scroll, which
    // is why the position is added back. At position 100, a corner at 30 gives 130 and a corner at
    // -50 gives 50.
    const float target = (float)info.position + corner.x;
    // A negative target is cut to 0 before the cast, since converting a negative float to u32 is
    // undefined.
    CtlViewSetHScrollPos(view, target > 0 ? (u32)target : 0);
    return true;
}

void SelectAndShow(Picker* p, u32 emblem) {
    Select(p, emblem);
    ScrollToSelection(p);
}

// Two rows: the first half of the items, then the rest one row lower.
void TwoRows(const Array<HFrame>* items, FrRect area, FrSize* running) {
    // The first item sets the row height, so without it nothing is laid out and running keeps the
    // caller's value.
    if (!items || !items->count || !items->data[0]) return;
    FrSize first{};
    FrGetLayoutSize(&first, items->data[0], FrSize{area.x1 - area.x0, area.y1 - area.y0});
    // With an odd count the lower row gets the extra item: 5 items split into 2 and 3.
    const u32 half = items->count / 2;
    // y grows upward, so the upper row hangs from y1. With a height of 128 and items 64 high, the
    // rows span 64 to 128 and 0 to 64.
    FrRect row{area.x0, area.y1 - first.h, area.x1, area.y1};
    FrSize widths[2] = {};
    for (u32 i = 0; i < items->count; i++) {
        // This runs before the null test, so an empty slot at the halfway point still starts the
        // second row.
        if (i == half) row = FrRect{area.x0, area.y1 - 2 * first.h, area.x1, area.y1 - first.h};
        if (!items->data[i]) continue;
        // Measuring and placing use the same flags and the same row rectangle, so the size
        // reported matches the layout made later.
        if (running) FrLayoutFlowStep(items->data[i], kRowFlags, &row, &widths[i < half ? 0 : 1], nullptr);
        else FrLayoutPlace(items->data[i], kRowFlags, &row, nullptr);
    }
    // The wider row sets the width. The height is two rows even when one of them is empty.
    if (running) *running = FrSize{widths[0].w > widths[1].w ? widths[0].w : widths[1].w, 2 * first.h};
}

// Given to the list with message 82. The null running argument makes TwoRows place the items;
// negative sizes are raised to 0.
void ArrangeEmblems(const Array<HFrame>* items, const FrMsgRecord*, void* in) {
    if (!in) return;
    const float w = ((const float*)in)[0], h = ((const float*)in)[1];
    TwoRows(items, FrRect{0, 0, w > 0 ? w : 0, h > 0 ? h : 0}, nullptr);
}

void MeasureEmblems(const Array<HFrame>* items, const FrMsgRecord*, void* in) {
    const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
    if (!m || !m->wanted) return;
    FrSize running{0, 0};
    // A huge area keeps the rows from running out of space, so the natural width comes out.
    TwoRows(items, FrRect{0, 0, 1e6f, 1e6f}, &running);
    *m->wanted = running;
}

// The items must exist before a choice is made, because Select and ScrollToSelection look their
// frames up in the list.
void CreatePicker(Picker* p, const u32* cape) {
    HFrame f = p->frame;
    HFrame view = FrCreate(f, 0xA000, C_EMBLEMS, GmShellOr(GmShell().view, CtlViewProc), 0, u"Emblems");
    if (!view) return;
    const CtlViewChildDesc content{0, CtlFrameListProc, 0};
    CtlViewSetContent(view, &content);
    HFrame list = CtlViewGetContent(view);
    if (!list) return;
    FrSendMsg(list, 82, (void*)ArrangeEmblems, nullptr);
    FrSendMsg(list, 83, (void*)MeasureEmblems, nullptr);
    // The number is passed twice: as the item's id, which comes back as childId on a press, and as
    // the create value that becomes Entry::emblem.
    for (u32 e = 0; e < VN_TABARD_LISTED_EMBLEMS; e++) CtlFrameListAddItem(list, 0, e, VnTabardEmblemEntryProc, e);
    FrApplyLayout(f, u"VnGuildTabardEmblem");
    p->emblem = 0;
    // Select would return at once here, since the choice is already 0, so the first entry is told
    // directly.
    if (HFrame first = EntryFrame(p, 0)) FrSendMsg(first, 70, (void*)(uintptr_t)1, nullptr);
    if (cape && cape[5] < VN_TABARD_EMBLEMS) SelectAndShow(p, cape[5]);
    // The view may have no extent yet, in which case the scroll above did nothing. The timer
    // repeats it until it succeeds.
    FrSetTimer(f, TIMER_SCROLL, kScrollWait);
}

}  // namespace

// Besides the frame messages, 70 picks at random, 71 writes the choice to word 5 of a cape and 72
// reads it from there. None of the three notifies the parent.
u32 VnGuildTabardEmblemProc(const FrMsgRecord* r, void* in, void* out) {
    Picker* p = PickerOf(r);
    switch (r->message) {
    case FR_MSG_CREATE:
        p = (Picker*)MemAlloc(sizeof(Picker), MEM_FLAG_ZERO, kSrc, ED_LINE(170));
        p->frame = r->frame;
        *r->param = (uintptr_t)p;
        CreatePicker(p, in ? *(const u32* const*)in : nullptr);
        return 1;
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *r->param = 0;
        }
        break;
    case FR_MSG_TIMER:
        if (p && !ScrollToSelection(p)) FrSetTimer(r->frame, TIMER_SCROLL, kScrollWait);
        return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The view's record carries the entry's own record in its in field, so both codes are
        // checked. Records from this frame itself are passed on.
        if (!p || !n || n->frame == r->frame || n->childId != C_EMBLEMS || n->code != 6 || !n->in) break;
        const FrNotifyRecord* entry = (const FrNotifyRecord*)n->in;
        if (entry->code != 6) return 1;
        if (entry->childId >= VN_TABARD_EMBLEMS) {
            LogPrintf(2, "VnCapeEmblem: a press on emblem %u, beyond the table; ignored", entry->childId);
            return 1;
        }
        Select(p, entry->childId);
        FrNotifyParent(p->frame, 6, nullptr, nullptr);
        return 1;
    }
    case FR_MSG_ARRANGE:
        if (in && !FrApplyLayout(r->frame, u"VnGuildTabardEmblem"))
            if (HFrame view = FrGetChild(r->frame, C_EMBLEMS))
                FrSetRectAnchored(view, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        return 1;
    case 70:
        if (p) {
            // Only listed emblems are drawn, so only they are chosen; never the current one.
            u32 e = RandomU32() % VN_TABARD_LISTED_EMBLEMS;
            // Moves on by one and wraps, so a hit on the last listed emblem gives 0.
            if (e == p->emblem) e = (e + 1) % VN_TABARD_LISTED_EMBLEMS;
            SelectAndShow(p, e);
        }
        return 1;
    case 71:
        ED_ASSERT(out, kSrc, ED_LINE(200));
        if (p && out) ((u32*)out)[5] = p->emblem;
        return 1;
    case 72:
        if (p && in && ((const u32*)in)[5] < VN_TABARD_EMBLEMS) SelectAndShow(p, ((const u32*)in)[5]);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 VnTabardEmblemEntryProc(const FrMsgRecord* r, void* in, void* out) {
    // Class messages come without a frame and build or drop the image lists that the entries
    // share. They are handled before any Entry is looked up.
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_FIRST) {
            const u32 cell[2] = {CELL, CELL};
            g_frames = VnImageListLoad(19, 7, 0, CELL, CELL, 256, 64, FRAME_FILE, 3);
            // The emblems on the first plane, their frames on the second; each emblem paints the
            // cell of its number, so the cells are taken at once, in order.
            g_cells = FrImageListCreate(19, 7, 0, cell, VN_TABARD_EMBLEMS);
            FrImageListAddPlane(g_cells, 19, 7, 0);
            for (u32 i = 0; i < VN_TABARD_EMBLEMS; i++) FrImageListAllocCell(g_cells);
        } else if (r->message == FR_MSG_CLASS_END) {
            HandleCloseSafe(g_frames);
            HandleCloseSafe(g_cells);
            g_frames = g_cells = nullptr;
        }
        return FrDefProc(r, in, out);
    }
    Entry* e = EntryOf(r);
    switch (r->message) {
    case FR_MSG_CREATE:
        e = (Entry*)MemAlloc(sizeof(Entry), MEM_FLAG_ZERO, kSrc, ED_LINE(230));
        e->frame = r->frame;
        // in points at the value given to CtlFrameListAddItem, which is the emblem number.
        e->emblem = in ? (u32) * (const uintptr_t*)in : 0;
        *r->param = (uintptr_t)e;
        CreateEntry(e);
        return 1;
    case FR_MSG_DESTROY:
        if (e) {
            HandleCloseSafe(e->texture);
            MemFree(e);
            *r->param = 0;
        }
        break;
    case FR_MSG_DRAW:
        if (e && in) DrawEntry(e, (const FrDrawRecord*)in);
        return 1;
    case FR_MSG_MOUSE_DOWN:
        // Reports code 6, which the picker finds as the inner record of the view's notification.
        if (in && ((const u32*)in)[0] == 0) FrNotifyParent(r->frame, 6, nullptr, nullptr);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{(float)CELL, (float)CELL};
            return 1;
        }
        break;
    case 70:
        if (e) {
            e->selected = in ? 1 : 0;
            // Dropping the models makes the entry draw again, and DrawEntry then composes the cell
            // with the new selected state.
            FrClearModels(r->frame);
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

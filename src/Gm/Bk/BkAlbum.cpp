// The album, a small window of page slots in rows of three into which page items are dropped
// and out of which pages that allow it are dragged into a bag; and the single sheet, one page
// of text with a close button.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/Bk/BkInt.h"
#include "Gm/Gm.h"
#include "Gm/Item/GmItem.h"
#include "ItCli/ItCli.h"

namespace {

// Shows a book's pages as draggable slots, or one page as a sheet of text. The album window passes
// open and refresh messages to its grid, which throws its slots away and makes one for each page
// from 1 up; each slot then reads its page's state for its picture, opacity and tip. Nothing here
// changes the book: drops and closing are reported to the parent, and a page being taken out
// leaves as a drag payload. Page state comes from the shared book context, so slots show changes
// only after a refresh.
enum : u32 {
    ALBUM_BACKGROUND = 0,
    ALBUM_GRID = 1,
    ALBUM_DIALOG = 65,
    SLOT_FRAME = 0,
    SLOT_PICTURE = 3,
    ALBUM_TEXTURE = 332773,
    SLOT_TEXTURE = 332775,
};

// Loads the file as a material, gives it to the image control and closes the handle taken here, so
// the caller owns nothing afterwards.
void Image(HFrame image, u32 file, FrSize size, float scaleU, float scaleV) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(file, name);
    HGrMaterial m = CtlDraw().loadMaterial(name, 48, 7, 18, 992);
    const float scale[2] = {scaleU, scaleV}, offset[2] = {0, 0};
    CtlImgSetImage(image, m, &size, scale, offset);
    if (m) HandleClose(m);
}

// The single path for opening, reopening and refreshing: message 70 makes the grid read the page
// count again and build new slots.
void Rebuild(HFrame f) {
    HFrame grid = FrGetChild(f, ALBUM_GRID);
    if (!grid) return;
    FrEnable(grid, 1);
    FrSendMsg(grid, 70, nullptr, nullptr);
}

}  // namespace

// Positions count upwards from the bottom, so rows are subtracted from the area's height to put
// the first one on top. Slot 4 with 64 by 64 cells in a height of 256 is column 1, row 1: x is 64
// and y is 256 - 2 * 64 = 128.
FrPoint BkAlbumCell(u32 k, float w, float h, float areaHeight) {
    return FrPoint{(float)(k % 3) * w, areaHeight - (float)(k / 3 + 1) * h};
}

u32 BkAlbumBookProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        if (const FrClassInfo* info = (const FrClassInfo*)in; info && info->style) *info->style |= 0x20;
        break;
    case FR_MSG_CREATE:
        if (!f) break;
        BkArtLoadSet(2);
        if (HFrame background = FrCreate(f, 0x300, ALBUM_BACKGROUND, CtlImgProc, 0, nullptr))
            Image(background, ALBUM_TEXTURE, FrSize{256, 512}, 1, 0.5f);
        FrCreate(f, 0x300, ALBUM_GRID, BkAlbumGridProc, 0, nullptr);
        GmViewPushDialogProc(f, ALBUM_DIALOG);
        FrSetMouseFlags(f, 8, 0);
        break;
    case FR_MSG_CLOSE_QUERY:
        // Closing the window closes the whole book.
        if (out) *(u32*)out = 1;
        FrNotifyParent(f, BK_CODE_CLOSE, nullptr, nullptr);
        return 1;
    case 38:
        if (const FrDragMsg* d = (const FrDragMsg*)in; d && d->value == BK_DRAG_ITEM && d->payload) {
            // The item is translated into the page it holds; -1 means it is no page of this book,
            // and the drop is then ignored.
            const i32 page = BkPageOfItem(*(const u32*)d->payload);
            if (page != -1) FrNotifyParent(f, BK_CODE_BIND, (void*)(intptr_t)page, nullptr);
        }
        return 1;
    case 40:
        if (const FrDragMsg* d = (const FrDragMsg*)in; d && d->accepted) {
            // Only an item whose page is still missing is accepted. The answer is written in both
            // cases, so a refusal is an explicit 0.
            const bool accepted = d->value == BK_DRAG_ITEM && d->payload && BkItemPageMissing(*(const u32*)d->payload);
            *(i32*)d->accepted = accepted ? (i32)BK_ACCEPT : 0;
        }
        return 1;
    case FR_MSG_ARRANGE:
        if (in) {
            FrRect area{0, 0, ((const float*)in)[0], ((const float*)in)[1]};
            BkLay(FrGetChild(f, ALBUM_BACKGROUND), 0x60, &area);
            BkLay(FrGetChild(f, ALBUM_GRID), 0x02, &area);
        }
        return 1;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{256, 256};
        return 1;
    case BK_OPEN:
        // The title is set on opening only; reopening and refreshing keep it and rebuild just the
        // slots.
        if (const CodedString* title = BkGetBookTitle()) FrSetTitle(f, title);
        Rebuild(f);
        return 1;
    case BK_REOPEN:
    case BK_REFRESH: Rebuild(f); return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the grid ----

namespace {

void ArrangeGrid(const Array<HFrame>* items, const FrMsgRecord*, void* in) {
    if (!in || !items->count) return;
    const float areaHeight = ((const float*)in)[1];
    // One measurement serves all slots, which works because each slot asks for the same 64 by 64.
    // The empty list has already returned, so item 0 exists.
    const FrSize cell = BkMeasure(items->data[0], 64, 64);
    for (u32 k = 0; k < items->count; k++) {
        const FrPoint at = BkAlbumCell(k, cell.w, cell.h, areaHeight);
        BkPlace(items->data[k], at.x, at.y, cell.w, cell.h);
    }
}

void MeasureGrid(const Array<HFrame>* items, const FrMsgRecord*, void* in) {
    const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
    if (!m) return;
    // The width is three cells even when fewer are filled. Adding 2 before dividing rounds the
    // rows up: 7 slots give 9 / 3 = 3 rows, 6 give 2. An empty grid wants no room.
    const FrSize cell = items->count ? BkMeasure(items->data[0], 64, 64) : FrSize{0, 0};
    *m->wanted = FrSize{3 * cell.w, (float)((items->count + 2) / 3) * cell.h};
}

}  // namespace

u32 BkAlbumGridProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE:
        if (HFrame list = f ? FrCreate(f, 0x300, 0, CtlFrameListProc, 0, nullptr) : 0) {
            // The list arranges and measures through these two functions, which replace its own
            // layout with rows of three.
            FrSendMsg(list, 82, (void*)ArrangeGrid, nullptr);
            FrSendMsg(list, 83, (void*)MeasureGrid, nullptr);
        }
        break;
    case 70:
        if (HFrame list = FrGetChild(f, 0)) {
            // The refill adds the same page numbers as ids again, so it relies on the list being
            // reset by this message first.
            FrSendMsg(list, 70, nullptr, nullptr);
            const u32 n = BkContextGet()->pageCount;
            // Page 0 gets no slot. A page count of 7 makes slots for pages 1 to 6, while a count
            // of 0 or 1 makes none.
            for (u32 page = 1; page < n; page++)
                if (HFrame slot = CtlFrameListAddItem(list, 0x300, page, BkAlbumSlotProc, 0))
                    FrSendMsg(slot, 70, (void*)(uintptr_t)page, nullptr);
            FrInvalidateLayout(f);
        }
        return 1;
    case FR_MSG_ARRANGE:
        if (in) BkPlace(FrGetChild(f, 0), 0, 0, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in) *m->wanted = BkMeasure(FrGetChild(f, 0), m->w, m->h);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- a page slot ----

namespace {

// x and y hold the place of the press and mean something only while pressed is set. The page
// 0xFFFFFFFF marks a slot that has not been given one yet, which Draggable refuses.
struct AlbumSlot {
    float x = 0, y = 0;
    bool pressed = false;
    u32 page = 0xFFFFFFFF;
};

// Picks the tip by what is known of the page: its title when it is in the book, the name and
// description of a complete item the player holds for it, the item's own tip for a held item
// without such text, or no tip at all. Clearing matters because a slot may have carried a tip from
// an earlier message 70.
void SetSlotTip(HFrame f, const BookPageInfo& info) {
    const CodedString* text = nullptr;
    if (info.available) text = info.text.title;
    else if (info.heldItem && ItCliItemIsComplete(info.heldItem)) ItCliItemGetNameAndDesc(info.heldItem, 0, 0, 0, &text, nullptr);
    if (text && GmShell().tipText) {
        // The size is in bytes and counts the terminator, so a text of 5 characters passes 6 units
        // and the tip's copy of the data still ends properly.
        FrSetTip(f, 0, GmShell().tipText, text, (StrLenW(text) + 1) * (u32)sizeof(wchar));
    } else if (info.heldItem) {
        const u32 data[2] = {info.heldItem, 255};
        FrSetTip(f, 0, GmTipItemProc, data, sizeof data);
    } else {
        FrClearTip(f);
    }
}

// Used for both the slot and the drag cursor, so the two show the same picture. A page without an
// entry gives picture 0, which callers treat as nothing to show.
BkPictureRequest Picture(const BookPageInfo& info) {
    const u32 flags = info.entry ? info.entry->values[BK_ENTRY_FLAGS] : 0;
    return BkPictureRequest{(flags & BK_ENTRY_MODEL) ? 0u : 1u, info.entry ? info.entry->values[BK_ENTRY_PICTURE] : 0,
                            0, info.available ? 0u : 1u};
}

// The range test comes before the lookup, and page 0 is refused because it has no slot. Beyond
// that, the page must be in the book and its entry must allow taking it out.
bool Draggable(const AlbumSlot* s) {
    if (s->page == 0xFFFFFFFF || s->page == 0 || s->page >= BkContextGet()->pageCount) return false;
    const ConstItemSubEntry* e = BkGetPageEntry(s->page);
    return BkIsPageAvailable(s->page) && e && (e->values[BK_ENTRY_FLAGS] & BK_ENTRY_TAKE_OUT);
}

}  // namespace

u32 BkAlbumSlotProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    AlbumSlot* s = f ? BkObj<AlbumSlot>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        BkCreateObj<AlbumSlot>(r);
        if (HFrame frame = FrCreate(f, 0x300, SLOT_FRAME, CtlImgProc, 0, nullptr)) {
            Image(frame, SLOT_TEXTURE, FrSize{64, 64}, 1, 1);
            // The frame and the picture give up the mouse so that presses reach the slot itself,
            // which runs the drag.
            FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
        }
        if (HFrame picture = FrCreate(f, 0x300, SLOT_PICTURE, BkPictureSlotProc, 0, nullptr)) {
            FrSetZOrder(picture, 1);
            FrSetMouseFlags(picture, 0, 0xFFFFFFFF);
        }
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY: BkDestroyObj<AlbumSlot>(r); return FrDefProc(r, in, out);
    case 70:
        if (s) {
            s->page = (u32)(uintptr_t)in;
            BookPageInfo info;
            BkGetPageInfo(s->page, &info);
            HFrame picture = FrGetChild(f, SLOT_PICTURE);
            const BkPictureRequest req = Picture(info);
            BkShowIf(picture, req.id != 0);
            if (req.id) FrSendMsg(picture, 70, (void*)&req, nullptr);
            // A page not yet in the book keeps its picture at half opacity, so the player sees
            // what belongs there.
            if (picture) FrSetOpacity(picture, info.available ? 1 : 0.5f);
            SetSlotTip(f, info);
        }
        return 1;
    case FR_MSG_MOUSE_DOWN:
        // A press only notes its place; the drag waits for movement, so a plain click takes
        // nothing out.
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; s && m && m->button == 0 && Draggable(s)) {
            s->x = m->x, s->y = m->y;
            s->pressed = true;
        }
        return 1;
    case FR_MSG_MOUSE_MOVE:
        // Draggable is asked again because the page may have left the book since the press.
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; s && m && s->pressed && Draggable(s)) {
            const float dx = m->x - s->x, dy = m->y - s->y;
            // Compares squared distances, so the drag starts 3 units from the press: a move of 2
            // by 2 gives 8 and waits, one of 3 by 0 gives 9 and starts.
            if (dx * dx + dy * dy < 9) return 1;
            // Cleared before the drag begins, so further movement under the same press cannot
            // start a second one.
            s->pressed = false;
            BookPageInfo info;
            BkGetPageInfo(s->page, &info);
            if (HFrame cursor = FrCursorAttachFrame(0, BkPictureSlotProc, 0, FrSize{64, 64}, FrPoint{32, 32})) {
                const BkPictureRequest req = Picture(info);
                if (req.id) FrSendMsg(cursor, 70, (void*)&req, nullptr);
            }
            // The payload counts pages from 0 while slots count from 1: the slot of page 1 sends
            // 0.
            const u32 payload[2] = {BkContextGet()->bookItem, s->page - 1};
            FrDragBegin(f, 0, 0, BK_DRAG_PAGE, payload, sizeof payload);
        }
        return 1;
    case FR_MSG_MOUSE_UP:
        if (s) s->pressed = false;
        return 1;
    // Takes down the picture that the start of the drag attached to the cursor.
    case 36: FrCursorDetachFrame(); return 1;
    case 37: return BkDragCursor(f, (const FrDragMsg*)in, BK_DRAG_PAGE);
    case FR_MSG_ARRANGE:
        if (in) {
            FrRect area{0, 0, ((const float*)in)[0], ((const float*)in)[1]};
            BkLay(FrGetChild(f, SLOT_FRAME), 0x60, &area);
            BkLay(FrGetChild(f, SLOT_PICTURE), 0x02, &area);
        }
        return 1;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{64, 64};
        return 1;
    case 0x7FFFFF44:
        // For tests: whether a press here would start a drag.
        if (s && out) *(u32*)out = Draggable(s) ? 1 : 0;
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the single sheet ----

u32 BkSheetBookProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE:
        if (!f) break;
        BkArtLoadSet(3);
        FrCreate(f, 0x800000, 0, BkTabButtonProc, 0, nullptr);
        // The button is child 0 and the text view child 1; the notifications and the layout below
        // go by these ids.
        if (HFrame view = FrCreate(f, 0, 1, BkSheetViewProc, 0, nullptr)) FrSetZOrder(view, 1);
        break;
    case FR_MSG_NOTIFY:
        // Notifications from children end here, and only the button's click is passed on, as a
        // request to close. The sheet's own go to the default handling.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; n && n->frame != f) {
            if (n->childId == 0 && n->code == 6) FrNotifyParent(f, BK_CODE_CLOSE, nullptr, nullptr);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (in) {
            BkPlace(FrGetChild(f, 1), 0, 0, ((const float*)in)[0], ((const float*)in)[1]);
            // The button reaches past the sheet's edge: it runs from 391 to 455 while the sheet
            // asks for a width of 400.
            BkPlace(FrGetChild(f, 0), 391, 450, 64, 36);
        }
        return 1;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{400, 500};
        return 1;
    case BK_OPEN:
    case BK_REOPEN:
        // The sheet always shows page 1, and reopening sends it again so that the text is fetched
        // anew.
        if (HFrame view = FrGetChild(f, 1)) FrSendMsg(view, 72, (void*)1, nullptr);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 BkSheetViewProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE:
        if (f) BkScrollViewCreate(f, 0x20100, 1, BkMarkupTextProc, false);
        break;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in) {
            const float rect[4] = {0, 0, d->width, d->height};
            BkArtDrawRow(f, 7, rect, 400, 500, 0);
        }
        break;
    case FR_MSG_ARRANGE:
        if (in) {
            // The text stands inside the sheet's margins: 80 above and below, 30 at the sides.
            FrRect area{0, 0, ((const float*)in)[0], ((const float*)in)[1]};
            FrRectInset(0x11, &area, 80);
            FrRectInset(0x0C, &area, 30);
            // At the wanted 400 by 500 the margins leave 340 by 340, and that remaining height is
            // also the limit handed to the text's placement.
            FrPlaceSize most{0x10, 0, area.y1 - area.y0};
            BkLay(FrGetChild(f, 1), 0x30, &area, &most);
        }
        return 1;
    case 72: {
        HFrame view = FrGetChild(f, 1);
        const u32 page = (u32)(uintptr_t)in;
        BookPageText t{};
        // A page out of range leaves the zeroed record untouched, so it ends up like a page
        // without text.
        if (page < BkContextGet()->pageCount) BkGetPageText(page, &t);
        if (t.body) CtlTextMlSetText(BkScrollContent(view), t.body);
        // Without a body the old text is still in the control, so the view has to be hidden; the
        // next page with text shows it again.
        BkShowIf(view, t.body != nullptr);
        return 1;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

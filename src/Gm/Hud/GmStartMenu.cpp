// The start menu: the button on the game view, the list it opens (the entries in the menu's
// order, greyed where not allowed) and the entry rows, which are chosen by a click or by a
// press on the button dragged onto them, or dragged out onto the view as shortcuts.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmSocialInt.h"
#include "Gm/Skill/GmSkill.h"
#include "Text/ConstKey.h"

namespace {

// Runs a press on the game view's button through three nested frames: the button creates the list
// as its child, and the list creates one row per visible entry, using the entry number as child
// id. Choices climb back as notifications. A row tells the list, the list adds the entry number
// and tells the button, and the button tells its own parent with code 10 for a choice or 9 for a
// drag-out. Positions are mapped one frame up at each hop. Message numbers are private to each
// frame: 70 is hover for a row but release for the list.
enum : u32 {
    NO_ITEM = GM_START_MENU_ENTRIES,
    SEPARATOR = 100,
    CHILD_LIST = 0,
    CHILD_ROW_ICON = 0,
    CHILD_ROW_HIGHLIGHT = 1,
    CHILD_ROW_NAME = 2,
    CHILD_ROW_KEY = 3,
    KEY_NONE = 117,
    DRAG_ENTRY = 9,
    DRAG_SHORTCUT = 10,
    BUTTON_LEFT = 0,
};
// Each entry 0 to 16 stands here once, in display order from the top. SEPARATOR must stay at or
// above NO_ITEM, because the code tells rows from separators by testing a child id against
// NO_ITEM.
const u32 kOrder[20] = {3, 12, 6, SEPARATOR, 16, 13, 14, 5, 4, SEPARATOR, 10, 11, 9, 8, SEPARATOR, 15, 2, 0, 7, 1};
const float kRowHeight = 24, kMinWidth = 180;

HFrameImageList g_buttonArt;

// Per-button state, owned by the frame's parameter slot from create to destroy. tracking is set
// once a held press has moved far enough to steer the list, and leftHalf picks which way the art
// and caption face.
struct Button {
    HFrame frame = 0;
    FrPoint press{};
    u32 tracking = 0;
    u32 leftHalf = 1;
};

// hovered is the entry lit by a tracked press, not by plain mouse-over, which each row handles
// itself. separators only numbers the separator children.
struct List {
    HFrame frame = 0;
    u32 hovered = NO_ITEM;
    u32 separators = 0;
};

struct Row {
    HFrame frame = 0;
    u32 item = NO_ITEM;
    FrPoint press{};
    u32 dragging = 0;
};

// Squared distance, so callers compare with a squared threshold: 16 means 4 units.
float Dist2(FrPoint a, FrPoint b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

// The middle of the frame in the parent's coordinates. Half the size is a point in the frame's own
// space, so it has to be mapped before it can be compared with the parent's size.
FrPoint Centre(HFrame frame, HFrame parent) {
    FrRect r{};
    FrGetFrameRect(&r, frame);
    FrPoint c{};
    FrMapPoint(&c, frame, FrPoint{(r.x1 - r.x0) / 2, (r.y1 - r.y0) / 2}, parent);
    return c;
}

FrSize SizeOf(HFrame frame) {
    FrRect r{};
    FrGetFrameRect(&r, frame);
    return FrSize{r.x1 - r.x0, r.y1 - r.y0};
}

// A frame without a parent is measured against the whole screen, so the half-of-parent tests still
// have a size to work with.
FrSize ParentSize(HFrame frame) {
    HFrame parent = FrGetParent(frame);
    if (!parent) {
        FrSize s{};
        FrGetScreenExtent(&s);
        return s;
    }
    return SizeOf(parent);
}

// ---- the entry row ----

void RowHover(Row* r, u32 on) {
    // Highlight and icon are lit together. Message 82 sets the icon's forced flag, which lights it
    // even when the pointer is elsewhere on the row.
    if (HFrame h = FrGetChild(r->frame, CHILD_ROW_HIGHLIGHT)) FrSendMsg(h, 70, (void*)(uintptr_t)on, nullptr);
    if (HFrame i = FrGetChild(r->frame, CHILD_ROW_ICON)) FrSendMsg(i, 82, (void*)(uintptr_t)on, nullptr);
}

void RowCreate(Row* r) {
    HFrame f = r->frame;
    HFrame icon = FrCreate(f, 0x1800300, CHILD_ROW_ICON, GmStartMenuIconProc, r->item, nullptr);
    if (icon) FrSetMouseFlags(icon, 16, 1);
    if (HFrame h = FrCreate(f, 128, CHILD_ROW_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr)) FrSetZOrder(h, -1);
    // A forbidden entry still gets a full row in grey. The refusal itself happens in ButtonNotify,
    // when the choice arrives.
    const u32 allowed = GmStartMenuIsItemAllowed(r->item);
    const u8 bright[4] = {184, 234, 255, 255}, grey[4] = {160, 160, 160, 255};
    const u32 nameColour = GmSocialColourWord(allowed ? bright : grey), greyWord = GmSocialColourWord(grey);
    HFrame name = FrCreate(f, 0x22300, CHILD_ROW_NAME, CtlTextProc, 0, nullptr);
    ED_ASSERT(name, "GmStartMenu", ED_LINE(610));
    if (name) {
        CtlTextSetText(name, GmStartMenuGetItemText(r->item));
        FrSetTextStyle(name, 7);
        FrSendMsg(name, 75, (void*)(uintptr_t)16, nullptr);
        FrSendMsg(name, 74, (void*)&nameColour, nullptr);
    }
    u32 command = 0, key = KEY_NONE;
    GmStartMenuGetItemKey(r->item, &command, &key);
    // KEY_NONE is 117, so an entry whose key stays at that initial value gets no key child.
    // Measure and arrange therefore look the child up each time instead of assuming it.
    if (key <= 116)
        if (HFrame k = FrCreate(f, 0x24300, CHILD_ROW_KEY, CtlTextProc, 0, nullptr)) {
            CtlTextSetText(k, ConstKeyGetName(key));
            FrSetTextStyle(k, 7);
            FrSendMsg(k, 75, (void*)(uintptr_t)16, nullptr);
            if (!allowed) FrSendMsg(k, 74, (void*)&greyWord, nullptr);
        }
}

// A missing child counts as zero width, which lets the callers add sizes without testing first.
FrSize TextSize(HFrame f) {
    FrSize got{};
    if (f) FrGetLayoutSize(&got, f, FrSize{1000, kRowHeight});
    return got;
}

u32 RowProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    Row* r = (Row*)*record->param;
    HFrame f = record->frame;
    if (record->message == FR_MSG_CREATE) {
        r = new Row;
        r->frame = f;
        // The creation parameter arrives by address and holds the entry number itself. Without one
        // the row keeps NO_ITEM and is created without children.
        r->item = in ? (u32) * (const uintptr_t*)in : NO_ITEM;
        ED_ASSERT(r->item < NO_ITEM, "GmStartMenu", ED_LINE(600));
        *record->param = (uintptr_t)r;
        if (r->item < NO_ITEM) RowCreate(r);
        return FrDefProc(record, in, out);
    }
    if (!r) return FrDefProc(record, in, out);
    switch (record->message) {
    // The slot is cleared before the delete, so a message that arrives during the default handling
    // finds null and goes straight to FrDefProc.
    case FR_MSG_DESTROY:
        *record->param = 0;
        delete r;
        return FrDefProc(record, in, out);
    case FR_MSG_MOUSE_OVER: RowHover(r, (u32)(uintptr_t)in); return FrDefProc(record, in, out);
    case 70: RowHover(r, (u32)(uintptr_t)in); return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The icon reports the pointer entering or leaving it with code 10. Passing that on keeps
        // the whole row lit while the pointer is over the icon.
        if (n && n->childId == CHILD_ROW_ICON && n->code == 10 && n->in) RowHover(r, *(const u32*)n->in);
        return 0;
    }
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m && m->button == BUTTON_LEFT) {
            r->press = FrPoint{m->x, m->y};
            r->dragging = 0;
        }
        return 1;
    }
    case FR_MSG_MOUSE_UP:
        // A release counts as a choice only if the press did not turn into a drag. The list knows
        // the entry from this row's child id, so no data is sent.
        if (!r->dragging) FrNotifyParent(f, 7, nullptr, nullptr);
        return 1;
    case 15: {
        // The second word of the input decides: 1 chooses the entry like a click, 2 asks for the
        // menu to close, and other values fall through to the default handling.
        const u32 word = in ? ((const u32*)in)[1] : 0;
        if (word == 1) FrNotifyParent(f, 7, nullptr, nullptr);
        else if (word == 2) FrNotifyParent(f, 8, nullptr, nullptr);
        else break;
        if (out) *(u32*)out = 1;
        return 1;
    }
    case FR_MSG_MOUSE_MOVE: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // A drag needs the left button held and at least 4 units of travel: a move of (3, 2) gives
        // 13 and is ignored, while (4, 0) gives 16 and starts it. dragging then blocks a second
        // start and the click on release.
        if (!m || r->dragging || !(m->held & 1) || Dist2(r->press, FrPoint{m->x, m->y}) < 16) return 1;
        r->dragging = 1;
        const u32 item = r->item;
        FrDragBegin(f, BUTTON_LEFT, 0, DRAG_ENTRY, &item, sizeof item);
        return 1;
    }
    case 37: {
        // The drag ended: where the view took it, the shortcut's top-left corner is reported.
        const FrDragMsg* d = (const FrDragMsg*)in;
        r->dragging = 0;
        FrCursorDetachFrame();
        FrResetCursor(f);
        // Here accepted carries the target's answer as a plain number, unlike in message 40, where
        // it is the address the answer is written to. Zero means nobody took the drag.
        if (!d || (u32)d->accepted == 0) return 1;
        FrPoint at{};
        // Half of a 24-unit icon is taken off x and added to y, which grows upward, so the icon
        // ends up centred on the pointer. A drop at (100, 50) reports (88, 62), mapped into the
        // list's space.
        FrMapPoint(&at, f, FrPoint{d->x - 12, d->y + 12}, FrGetParent(f));
        const float point[2] = {at.x, at.y};
        FrNotifyParent(f, 6, (void*)point, nullptr);
        return 1;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        // 24 for the icon and 4 for the gap, then the name and the key column. With a name 100
        // wide, a key 20 wide gives 158 and a key 40 wide gives 176.
        float w = 24 + 4 + TextSize(FrGetChild(f, CHILD_ROW_NAME)).w;
        if (HFrame k = FrGetChild(f, CHILD_ROW_KEY)) {
            const float kw = TextSize(k).w;
            w += kw > 26 ? kw + 8 : 30;
        }
        *msg->wanted = FrSize{w, kRowHeight};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        if (HFrame i = FrGetChild(f, CHILD_ROW_ICON))
            FrSetRectAnchored(i, FrPoint{0, (size[1] - 21) / 2}, FrSize{21, 21});
        if (HFrame h = FrGetChild(f, CHILD_ROW_HIGHLIGHT))
            FrSetRectAnchored(h, FrPoint{0, 0}, FrSize{size[0], size[1]});
        if (HFrame n = FrGetChild(f, CHILD_ROW_NAME))
            FrSetRectAnchored(n, FrPoint{28, 0}, FrSize{TextSize(n).w, kRowHeight});
        if (HFrame k = FrGetChild(f, CHILD_ROW_KEY)) {
            const FrSize ks = TextSize(k);
            const float x = ks.w > 26 ? size[0] - 4 - ks.w : size[0] - 13 - ks.w / 2;
            FrSetRectAnchored(k, FrPoint{x, 0}, FrSize{ks.w, kRowHeight});
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the list ----

std::vector<HFrame> ShownRows(HFrame list) {
    std::vector<HFrame> out;
    for (HFrame c = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(list, FR_REL_NEXT_CREATED, c))
        out.push_back(c);
    return out;
}

u32 RowAt(HFrame list, FrPoint p) {
    for (HFrame c : ShownRows(list)) {
        if (FrGetChildId(c) >= NO_ITEM) continue;
        FrPoint local{};
        FrMapPoint(&local, list, p, c);
        const FrSize s = SizeOf(c);
        // The lower bounds are inclusive and the upper ones exclusive, so a point on the edge
        // shared by two rows belongs to just one. Separators and margins give NO_ITEM.
        if (local.x >= 0 && local.y >= 0 && local.x < s.w && local.y < s.h) return FrGetChildId(c);
    }
    return NO_ITEM;
}

void ListCreate(List* l) {
    FrSetMouseFlags(l->frame, 0, ~0u);
    for (u32 place : kOrder) {
        if (place == SEPARATOR) {
            const FrProc line = GmShell().separator;
            // Separators take ids 100, 101 and 102, clear of the entry numbers.
            if (line) FrCreate(l->frame, 0, SEPARATOR + l->separators, line, 0, nullptr);
            l->separators++;
            continue;
        }
        // The entry number is both child id and creation parameter. RowAt and the notification
        // handler rely on the id, the row on the parameter.
        if (GmStartMenuIsItemVisible(place)) FrCreate(l->frame, 0x300, place, RowProc, place, nullptr);
    }
}

u32 ListProc(const FrMsgRecord* record, void* in, void* out) {
    // Class queries are answered ahead of the frame test below, which would otherwise pass them on
    // without the style bits.
    if (record->message == FR_MSG_CLASS_QUERY && in) {
        *((FrClassInfo*)in)->style |= 0x28;
        return FrDefProc(record, in, out);
    }
    if (!record->frame) return FrDefProc(record, in, out);
    List* l = (List*)*record->param;
    HFrame f = record->frame;
    if (record->message == FR_MSG_CREATE) {
        l = new List;
        l->frame = f;
        *record->param = (uintptr_t)l;
        ListCreate(l);
        return FrDefProc(record, in, out);
    }
    if (!l) return FrDefProc(record, in, out);
    switch (record->message) {
    case FR_MSG_DESTROY:
        *record->param = 0;
        delete l;
        return FrDefProc(record, in, out);
    // The button sends the pointer position, in the list's coordinates, while a press is dragged.
    // Rows get a message only when the hit changes: moving from entry 3 to entry 12 unlights 3,
    // then lights 12, and leaving the rows unlights the last one.
    case 71: {
        const u32 hit = in ? RowAt(f, *(const FrPoint*)in) : NO_ITEM;
        if (hit == l->hovered) return 0;
        if (HFrame old = l->hovered < NO_ITEM ? FrGetChild(f, l->hovered) : 0) FrSendMsg(old, 70, (void*)0, nullptr);
        if (HFrame now = hit < NO_ITEM ? FrGetChild(f, hit) : 0) FrSendMsg(now, 70, (void*)1, nullptr);
        l->hovered = hit;
        return 0;
    }
    case 72:
        if (out) *(u32*)out = l->hovered;
        return 0;
    // A tracked press was released at this point. On a row it acts as a click there; anywhere else
    // nothing is sent and the list stays open.
    case 70: {
        u32 hit = in ? RowAt(f, *(const FrPoint*)in) : NO_ITEM;
        if (hit < NO_ITEM) FrNotifyParent(f, 7, &hit, nullptr);
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Notices from separators are dropped here, so item is a real entry number from this line
        // on.
        if (!n || n->childId >= NO_ITEM) return 0;
        u32 item = n->childId;
        if (n->code == 6 && n->in) {
            const float* p = (const float*)n->in;
            FrPoint at{};
            FrMapPoint(&at, f, FrPoint{p[0], p[1]}, FrGetParent(f));
            u32 words[3] = {item, 0, 0};
            // The coordinates travel as raw float bits in integer words beside the entry number,
            // so 1.0 arrives as 0x3F800000. A cast would round them, and ButtonNotify copies the
            // bits back.
            memcpy(words + 1, &at.x, 4);
            memcpy(words + 2, &at.y, 4);
            FrNotifyParent(f, 6, words, nullptr);
        } else if (n->code == 7) {
            FrNotifyParent(f, 7, &item, nullptr);
        } else if (n->code == 8) {
            FrNotifyParent(f, 8, nullptr, nullptr);
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        float w = kMinWidth, h = 0;
        for (HFrame c : ShownRows(f)) {
            FrSize got{};
            FrGetLayoutSize(&got, c, FrSize{1000, kRowHeight});
            // Separators add height but never width. Five rows and a separator 6 high make 126,
            // and the width stays at 180 until a row needs more.
            if (FrGetChildId(c) < NO_ITEM) w = std::max(w, got.w);
            h += FrGetChildId(c) < NO_ITEM ? kRowHeight : got.h;
        }
        *msg->wanted = FrSize{w, h};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        // y grows upward, so stacking starts at the top edge and subtracts each height before
        // placing. The row heights must match those used in measuring, or the rows would not fill
        // the list exactly.
        float y = size[1];
        for (HFrame c : ShownRows(f)) {
            FrSize got{};
            FrGetLayoutSize(&got, c, FrSize{size[0], kRowHeight});
            const float h = FrGetChildId(c) < NO_ITEM ? kRowHeight : got.h;
            y -= h;
            FrSetRectAnchored(c, FrPoint{0, y}, FrSize{size[0], h});
        }
        return 0;
    }
    case FR_MSG_INSETS: {
        // The frame measured is the list's parent, the button, against the view. The widest
        // margin, 24, goes on the side where the list overlaps the button. For a button at the
        // lower right the margins become left 10, bottom 24, right 4, top 10.
        const FrPoint centre = Centre(FrGetParent(f), FrGetParent(FrGetParent(f)));
        const FrSize parent = ParentSize(FrGetParent(f));
        const bool right = centre.x > parent.w / 2, below = centre.y < parent.h / 2;
        FrRect r{4, 10, 10, 24};  // left, bottom, right, top (y upward)
        if (right) std::swap(r.x0, r.x1);
        if (below) std::swap(r.y0, r.y1);
        if (out) *(FrRect*)out = r;
        return 0;
    }
    case FR_MSG_DRAW: {
        // The panel lies under the whole list, its margins included, on the background layer:
        // layer 7 is the caret's, whose models show only in the focused frame's blink.
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!d || !(d->layers & 0x1)) return 0;
        const FrPoint centre = Centre(FrGetParent(f), FrGetParent(FrGetParent(f)));
        const FrSize parent = ParentSize(FrGetParent(f));
        float rect[4] = {d->frame[0], d->frame[1], d->frame[2], d->frame[3]};
        // Exchanging opposite edges mirrors the panel art, using the same tests as the insets so
        // that the drawn border and the margins turn together.
        if (centre.x > parent.w / 2) std::swap(rect[0], rect[2]);
        if (centre.y < parent.h / 2) std::swap(rect[1], rect[3]);
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(143778, name);
        const u32 size[2] = {128, 128};
        FrAddNineSliceThirds(f, rect, name, size, 7, 0, 0, nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the button ----

HFrame OpenList(Button* b) {
    HFrame list = FrCreate(b->frame, 0x300, CHILD_LIST, ListProc, 0, nullptr);
    if (!list) return 0;
    FrSize wanted{};
    FrGetLayoutSize(&wanted, list, FrSize{1000, 1000});
    const FrSize button = SizeOf(b->frame), parent = ParentSize(b->frame);
    FrRect r{};
    FrGetFrameRect(&r, b->frame);
    const FrPoint centre = Centre(b->frame, FrGetParent(b->frame));
    const bool upper = centre.y > parent.h / 2, left = centre.x < parent.w / 2;
    // The list overlaps the button by 15 units and opens toward the middle of the view. With a
    // list 300 high and a button 21 high, an upper button gives y = -285, so the top edge is at
    // 15; a lower button gives y = 6 and the list grows upward.
    const float y = upper ? 15 - wanted.h : button.h - 15;
    const float x = left ? 0 : button.w - wanted.w;
    FrSetRectAnchored(list, FrPoint{x, y}, wanted);
    // Marks the button as open, which the draw code reads back with message 72. The mark is
    // cleared by the destroyed notice in ButtonNotify, so code that closes the list need not do
    // it.
    FrSendMsg(b->frame, 71, (void*)(uintptr_t)1, nullptr);
    return list;
}

// The child's existence is the only record of whether the menu is open, so there is no flag to
// keep in step.
void Toggle(Button* b) {
    if (HFrame list = FrGetChild(b->frame, CHILD_LIST)) FrDestroy(list);
    else OpenList(b);
}

void ButtonNotify(Button* b, const FrNotifyRecord* n) {
    if (n->childId != CHILD_LIST) return;
    HFrame list = FrGetChild(b->frame, CHILD_LIST);
    switch (n->code) {
    case FR_NOTIFY_DESTROYED: FrSendMsg(b->frame, 71, (void*)0, nullptr); return;
    case 6: {
        if (!n->in) return;
        const u32* words = (const u32*)n->in;
        float p[2];
        memcpy(p, words + 1, sizeof p);
        FrPoint at{};
        FrMapPoint(&at, b->frame, FrPoint{p[0], p[1]}, FrGetParent(b->frame));
        u32 record[3] = {words[0], 0, 0};
        memcpy(record + 1, &at.x, 4);
        memcpy(record + 2, &at.y, 4);
        FrNotifyParent(b->frame, 9, record, nullptr);
        // The parent's handler may already have closed the list or even the button, so after
        // notifying only the local handle is used, and only once it proves valid.
        if (list && FrIsValid(list)) FrDestroy(list);
        return;
    }
    case 7: {
        const u32 item = n->in ? *(const u32*)n->in : NO_ITEM;
        // A greyed entry stops here: nobody is told and the list stays open.
        if (item >= NO_ITEM || !GmStartMenuIsItemAllowed(item)) return;
        u32 chosen = item;
        FrNotifyParent(b->frame, 10, &chosen, nullptr);
        if (list && FrIsValid(list)) FrDestroy(list);
        return;
    }
    case 8:
        if (list) FrDestroy(list);
        return;
    default: return;
    }
}

}  // namespace

// Goes through a message because the open state hangs on the Button record, which only the frame's
// own procedure can reach.
void GmStartMenuToggle(HFrame button) { FrSendMsg(button, 81, nullptr, nullptr); }

u32 GmStartMenuButtonProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY:
        *((FrClassInfo*)in)->base = GmSocialBtnProc();
        *((FrClassInfo*)in)->style |= 0x38000;
        return FrDefProc(record, in, out);
    // One image list serves all buttons of the class: loaded before the first and closed after the
    // last, hence the asserts that the pointer is empty here and set at the end.
    case FR_MSG_CLASS_FIRST: {
        ED_ASSERT(!g_buttonArt, "GmStartMenu", ED_LINE(100));
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(143780, name);
        const u32 cell[2] = {128, 27}, texture[2] = {128, 128};
        g_buttonArt = FrImageListLoad(2, 7, 0, cell, texture, name, 4);
        return FrDefProc(record, in, out);
    }
    case FR_MSG_CLASS_END:
        ED_ASSERT(g_buttonArt, "GmStartMenu", ED_LINE(110));
        HandleCloseSafe(g_buttonArt);
        g_buttonArt = nullptr;
        return FrDefProc(record, in, out);
    default: break;
    }
    if (!record->frame) return FrDefProc(record, in, out);
    Button* b = (Button*)*record->param;
    HFrame f = record->frame;
    if (record->message == FR_MSG_CREATE) {
        b = new Button;
        b->frame = f;
        *record->param = (uintptr_t)b;
        FrSetMouseFlags(f, 8, 0);
        CtlBtnSetText(f, TextFromId(842));
        return FrDefProc(record, in, out);
    }
    if (!b) return FrDefProc(record, in, out);
    switch (record->message) {
    case FR_MSG_DESTROY:
        *record->param = 0;
        delete b;
        return FrDefProc(record, in, out);
    case 81: Toggle(b); return 0;
    case FR_MSG_MOUSE_DOWN: {
        const u32 r = FrDefProc(record, in, out);
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // The base button runs first and its handling may destroy this frame, and b with it, so
        // the frame is checked before b is touched.
        if (!FrIsValid(f) || !m || m->button != BUTTON_LEFT) return r;
        Toggle(b);
        b->press = FrPoint{m->x, m->y};
        b->tracking = 0;
        return 1;
    }
    case FR_MSG_MOUSE_MOVE: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        HFrame list = FrGetChild(f, CHILD_LIST);
        if (!m || !list || !(m->held & 1)) break;
        // The threshold applies only until tracking starts; after that every move is passed on,
        // even back near the press point.
        if (!b->tracking && Dist2(b->press, FrPoint{m->x, m->y}) < 16) return 1;
        FrPoint at{};
        FrMapPoint(&at, f, FrPoint{m->x, m->y}, list);
        FrSendMsg(list, 71, &at, nullptr);
        b->tracking = 1;
        return 1;
    }
    case FR_MSG_MOUSE_UP: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        HFrame list = FrGetChild(f, CHILD_LIST);
        // Only a press that was dragged chooses on release. A plain click leaves tracking at 0, so
        // the list it opened stays open for a second click.
        if (m && list && b->tracking && m->button == BUTTON_LEFT) {
            FrPoint at{};
            FrMapPoint(&at, f, FrPoint{m->x, m->y}, list);
            FrSendMsg(list, 70, &at, nullptr);
        }
        b->tracking = 0;
        break;
    }
    case 40: {
        const FrDragMsg* d = (const FrDragMsg*)in;
        // Answers 9 for a dropped shortcut, which the icon recognises as the start button when its
        // drag ends.
        if (d && d->value == DRAG_SHORTCUT && d->accepted) *(i32*)d->accepted = 9;
        return 1;
    }
    case 79: {
        // The caption, light grey, clear of the button's pointed end: 9 units off the end away
        // from the screen's edge, and up to 22 off the other, as the caption leaves room.
        const FrTextRecord* rec = (const FrTextRecord*)in;
        if (!rec || !rec->text) return 0;
        const u32 length = rec->length == 0xFFFFFFFFu ? StrLenW(rec->text) : rec->length;
        FrRect r{};
        FrGetFrameRect(&r, f);
        const float width = r.x1 - r.x0, height = r.y1 - r.y0;
        const float whole[4] = {0, 0, width, height};
        float caption[2] = {0, 0};
        CtlDraw().measureText(caption, f, rec->text, length, whole, rec->layoutFlags, -1, 0, nullptr);
        // On a button 84 wide, a caption of 50 leaves 25, capped to 22, while a caption of 60
        // leaves 15. The lower limit of 0 keeps an overlong caption from starting outside the
        // button.
        const float far = std::clamp(width - 9 - caption[0], 0.0f, 22.0f);
        const float rect[4] = {b->leftHalf ? far : 9, 0, width - (b->leftHalf ? 9 : far), height};
        CtlDraw().addText(f, rec->text, length, rect, rec->layoutFlags, -1, rec->renderFlags, 0xFFF0F0F0, rec->out,
                          rec->models, 6);
        return 0;
    }
    case FR_MSG_NOTIFY:
        if (in) ButtonNotify(b, (const FrNotifyRecord*)in);
        return 0;
    case FR_MSG_INSETS:
        if (out) *(FrRect*)out = FrRect{};
        return 0;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{84, 21};
        return 0;
    case FR_MSG_RECT_CHANGED: {
        const FrSize parent = ParentSize(f);
        FrRect r{};
        FrGetFrameRect(&r, f);
        FrPoint at{};
        FrMapPoint(&at, f, FrPoint{0, 0}, FrGetParent(f));
        const u32 left = at.x < parent.w / 2 ? 1 : 0;
        // Models are thrown away only when the button changes halves, since that is when the art
        // and caption must be rebuilt facing the other way.
        if (left != b->leftHalf) {
            b->leftHalf = left;
            FrClearModels(f);
        }
        break;
    }
    case FR_MSG_DRAW: {
        // On the background layer, over the face the base button paints there (the caret's
        // layer 7 would show it only in the focused button's blink).
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        if (d && (d->layers & 0x1) && g_buttonArt) {
            u32 checked = 0;
            FrSendMsg(f, 72, nullptr, &checked);
            // Four cells: 0 plain, 1 hovered or focused, and 2 and 3 the same with the menu open.
            const u32 cell = (checked ? 2 : 0) + (FrIsMouseOver(f) || FrHasFocus(f) ? 1 : 0);
            const float scale = d->height / 21;
            // The cell is 27 high for a 21-unit button, so it overhangs by 3 units above and
            // below, scaled with the height.
            float rect[4] = {0, -3 * scale, 128 * scale, d->height + 3 * scale};
            // Running the rectangle from the right edge leftward mirrors the art for the right
            // half.
            if (!b->leftHalf) rect[0] = d->width, rect[2] = d->width - 128 * scale;
            FrAddImageListQuad(f, rect, g_buttonArt, cell, 0, nullptr);
        }
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

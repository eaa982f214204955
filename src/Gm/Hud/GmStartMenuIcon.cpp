// The start-menu icon: the picture of one entry, in every row of the open menu and as a
// shortcut on the game view that is clicked, dragged elsewhere or dragged back onto the
// start button. Its creation parameter is the entry, so it answers clicks itself instead of
// standing on the button (whose parameter is a label).
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmSocialInt.h"

namespace {

// Draws one menu entry's picture from an image list shared by all live icons and turns mouse input
// into notifications for the parent. Code 6 is a click, 10 a hover change, 11 a shortcut dropped
// at a new place and 9 one dropped on the start button. The press, move and release handlers share
// the pressed and dragging flags to tell a click from a drag. A drop target writes its answer in
// message 40, and the dragged icon reads it in message 37.
enum : u32 {
    STYLE_NO_TIP = 0x800000,
    STYLE_GRAB = 0x1000000,
    DRAG_SHORTCUT = 10,
    ANSWER_BUTTON = 9,
    BUTTON_LEFT = 0,
};
// Maps an entry to its group of four cells: entry 3 has group 9, so its first cell is 36. Entries
// 13 and 14 share a picture. The highest group, 17, ends at cell 71, the last of the 72 loaded.
const u8 kGroup[GM_START_MENU_ENTRIES] = {2, 0, 3, 9, 8, 7, 17, 1, 6, 12, 14, 15, 11, 13, 13, 5, 10};

HFrameImageList g_list;
// Number of live icons. Each create adds one and each destroy takes one away, and g_list exists
// only in between.
u32 g_users;

struct Icon {
    HFrame frame = 0;
    // Set from outside by message 82, so a menu row can light its icon; hovered follows the icon's
    // own pointer state.
    u32 forced = 0;
    u32 firstCell = 0;
    u32 item = GM_START_MENU_ENTRIES;
    FrPoint press{};
    u32 dragging = 0;
    u32 hovered = 0;
    u32 pressed = 0;
};

void TakeList() {
    if (g_users++) return;
    ED_ASSERT(!g_list, "GmStartMenuIcon", ED_LINE(90));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(143781, name);
    const u32 cell[2] = {24, 24}, texture[2] = {256, 256};
    g_list = FrImageListLoad(2, 7, 0, cell, texture, name, 72);
}

void DropList() {
    if (!g_users || --g_users) return;
    ED_ASSERT(g_list, "GmStartMenuIcon", ED_LINE(100));
    HandleCloseSafe(g_list);
    g_list = nullptr;
}

void PlaceTip(Icon* i) {
    FrPoint at{};
    FrMapPoint(&at, i->frame, FrPoint{0, 0}, FrGetParent(i->frame));
    FrRect r{};
    FrGetFrameRect(&r, i->frame);
    FrSize parent{};
    if (HFrame p = FrGetParent(i->frame)) {
        FrRect pr{};
        FrGetFrameRect(&pr, p);
        parent = FrSize{pr.x1 - pr.x0, pr.y1 - pr.y0};
    }
    // The flags depend on which half of the parent the icon is in. At (30, 500) in a parent of 800
    // by 600, a 24-high icon gets 2|8 first and 2|1 second; the two differ only in the vertical
    // flag.
    const u32 horizontal = at.x <= parent.w / 2 ? 2u : 4u;
    const bool top = at.y + (r.y1 - r.y0) >= parent.h / 2;
    const float offset[2] = {0, 0};
    FrSetTipPlacement(i->frame, top ? horizontal | 8 : horizontal | 1, top ? horizontal | 1 : horizontal | 8, offset);
}

}  // namespace

u32 GmStartMenuIconProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    Icon* i = (Icon*)*record->param;
    HFrame f = record->frame;
    if (record->message == FR_MSG_CREATE) {
        const u32 item = in ? (u32) * (const uintptr_t*)in : GM_START_MENU_ENTRIES;
        ED_ASSERT(item < GM_START_MENU_ENTRIES, "GmStartMenuIcon", ED_LINE(200));
        i = new Icon;
        i->frame = f;
        *record->param = (uintptr_t)i;
        FrSetMouseFlags(f, 8, 0);
        // Taken before the entry is checked, so that the DropList on destroy is matched even for
        // an icon without a valid entry.
        TakeList();
        if (item < GM_START_MENU_ENTRIES) {
            i->item = item;
            i->firstCell = kGroup[item] * 4u;
        }
        // Menu rows create their icons with STYLE_NO_TIP, as the name already stands beside the
        // picture.
        if (!(record->style & STYLE_NO_TIP) && i->item < GM_START_MENU_ENTRIES && GmShell().tipText) {
            const CodedString* tip = GmStartMenuGetItemText(i->item);
            FrSetTip(f, 0, GmShell().tipText, tip, (StrLenW(tip) + 1) * sizeof(wchar));
        }
        return FrDefProc(record, in, out);
    }
    if (!i) return FrDefProc(record, in, out);
    switch (record->message) {
    case FR_MSG_DESTROY:
        *record->param = 0;
        delete i;
        DropList();
        return FrDefProc(record, in, out);
    case FR_MSG_PAINT:
    case FR_MSG_INSETS: return 0;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{24, 24};
        return 0;
    case FR_MSG_DRAW: {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        if (d && (d->layers & 0x20) && g_list) {
            const u32 hovered = i->hovered || FrHasFocus(f) || i->forced;
            // The 24-unit cell is larger than the 21-unit icon of a menu row: 21 * 8 / 7 is 24
            // wide, and from -3 to 21 is 24 high, so it is drawn unscaled and overhangs right and
            // below.
            const float rect[4] = {0, -3, d->width * 8 / 7, d->height};
            FrAddImageListQuad(f, rect, g_list, i->firstCell + (i->pressed ? 2 : 0) + (hovered ? 1 : 0), 5, nullptr);
        }
        return 0;
    }
    case 82:
        i->forced = (u32)(uintptr_t)in;
        FrClearModels(f);
        return 0;
    case 83:
        // The cell drawn now, for those who look.
        if (out) *(u32*)out = i->firstCell + (i->pressed ? 2 : 0) + (i->hovered || i->forced ? 1 : 0);
        return 0;
    case FR_MSG_MOUSE_OVER: {
        const u32 over = (u32)(uintptr_t)in;
        i->hovered = over;
        FrClearModels(f);
        if (record->style & STYLE_GRAB) {
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(over ? 134684 : 8957, name);
            FrSetCursorImage(f, name, over ? FrPoint{7, 14} : FrPoint{0, 0});
        }
        u32 state = over;
        // Lets a menu row light up as a whole while the pointer is on its icon.
        FrNotifyParent(f, 10, &state, nullptr);
        break;
    }
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m && m->button == BUTTON_LEFT) {
            i->press = FrPoint{m->x, m->y};
            i->dragging = 0;
            i->pressed = 1;
        }
        break;
    }
    case FR_MSG_MOUSE_UP: {
        // A press released without a drag is a click.
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // Worked out before pressed is cleared on the next line, which would otherwise make every
        // release look like no click.
        const bool click = i->pressed && !i->dragging && m && m->button == BUTTON_LEFT;
        i->pressed = 0;
        FrClearModels(f);
        if (click) FrNotifyParent(f, 6, nullptr, nullptr);
        return 1;
    }
    case FR_MSG_MOUSE_MOVE: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!m || i->dragging || !(m->held & 1)) break;
        const float dx = m->x - i->press.x, dy = m->y - i->press.y;
        // Eight units of travel start a drag, double the menu row's threshold: (5, 6) gives 61 and
        // stays a click, (8, 0) gives 64 and drags.
        if (dx * dx + dy * dy < 64) break;
        i->dragging = 1;
        i->pressed = 0;
        const u32 item = i->item;
        FrDragBegin(f, BUTTON_LEFT, 0, DRAG_SHORTCUT, &item, sizeof item);
        return 1;
    }
    case 36: {
        const FrDragMsg* d = (const FrDragMsg*)in;
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(d && d->accepted ? 9075 : 8957, name);
        FrSetCursorImage(f, name, FrPoint{0, 0});
        return 1;
    }
    case 37: {
        const FrDragMsg* d = (const FrDragMsg*)in;
        i->dragging = 0;
        FrCursorDetachFrame();
        FrResetCursor(f);
        const u32 answer = d ? (u32)d->accepted : 0;
        // The answer 10 means the shortcut was put down somewhere, so the new top-left corner is
        // sent, centred on the pointer. Any answer other than 10 or 9 leaves the icon where it
        // was.
        if (answer == DRAG_SHORTCUT) {
            FrPoint at{};
            FrMapPoint(&at, f, FrPoint{d->x - 12, d->y + 12}, FrGetParent(f));
            const float point[2] = {at.x, at.y};
            FrNotifyParent(f, 11, (void*)point, nullptr);
        } else if (answer == ANSWER_BUTTON) {
            FrNotifyParent(f, 9, nullptr, nullptr);
        }
        return 1;
    }
    case 40: {
        const FrDragMsg* d = (const FrDragMsg*)in;
        // An icon under the pointer also accepts a shortcut, so a drop that lands on an icon still
        // counts as a move.
        if (d && d->value == DRAG_SHORTCUT && d->accepted) *(i32*)d->accepted = DRAG_SHORTCUT;
        return 1;
    }
    // Placement is relative to the parent's halves, so it is worked out again whenever the
    // rectangle changes.
    case FR_MSG_RECT_CHANGED: PlaceTip(i); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

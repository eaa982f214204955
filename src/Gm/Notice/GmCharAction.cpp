// The character action button: a button with a player's name that pops up a list of up to
// five choices above itself; pressing, dragging over the list and releasing, or clicking an
// entry reports the choice to the parent.
#include <cstring>

#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Notice/Notice.h"
#include "Text/Text.h"

namespace {

enum : u32 {
    // One past the last choice, so a single index >= NONE test rejects it.
    NONE = 5,
    CHILD_POPUP = 0,
    NAME_CHARS = 20,
    COLOUR_LIT = 0xFFFFEAB8,     // bytes {184, 234, 255, 255}, blue first
    COLOUR_NORMAL = 0xFFF0F0F0,  // bytes {240, 240, 240, 255}
};
// Text ids by choice index, not in numeric order: choice 0 uses 443 and choice 1 uses 439. Each is
// formatted with the player's name.
const u32 kChoiceText[5] = {443, 439, 440, 441, 442};

// One per button frame, allocated on FR_MSG_CREATE and freed on FR_MSG_DESTROY. It carries a press
// from button down through the drag to the release.
struct Button {
    // The choice highlighted by dragging, NONE when there is none.
    u32 selected = NONE;
    HFrame frame = 0;
    u32 mask = 0;
    float press[2] = {0, 0};
    u32 dragging = 0;
    // Zeroed and one longer than the copy loop can fill, so it stays terminated; longer names are
    // cut to 20 characters.
    wchar name[NAME_CHARS + 1] = {};
};

struct Item {
    HFrame frame = 0;
    u32 flags = 0;  // bit 0 highlighted
};
// Lives on the stack of Open during the call that adds the item, so the item must take what it
// needs in its FR_MSG_CREATE and keep no pointer to it.
struct ItemDesc {
    u32 index;
    const wchar* name;
};

void Open(Button* b) {
    // Bits 0 to 4 each allow one choice: a mask of 0x12 lists choices 1 and 4. With none set no
    // popup opens.
    if (!(b->mask & 0x1F)) return;
    HFrame list = FrCreate(b->frame, 16424, CHILD_POPUP, CtlFrameListProc, 0, nullptr);
    if (!list) return;
    for (u32 i = 0; i < 5; i++) {
        if (!(b->mask & (1u << i))) continue;
        ItemDesc d{i, b->name};
        // The choice index doubles as the item's child id, so ItemAt, Highlight and the click
        // notice all speak of choices, even where the mask leaves gaps.
        CtlFrameListAddItem(list, 0, i, GmCharActionItemProc, (uintptr_t)&d);
    }
    b->selected = NONE;
    // Gets the button arranged again, which is where the new popup receives its place and size.
    FrInvalidateLayout(b->frame);
}

// The item of the list under a point of the button, its index; 5 when none.
u32 ItemAt(Button* b, float x, float y) {
    HFrame list = FrGetChild(b->frame, CHILD_POPUP);
    if (!list) return NONE;
    FrPoint at;
    // The point is relative to the button but the items' geometry is relative to the list, so it
    // is mapped before comparing.
    FrMapPoint(&at, b->frame, FrPoint{x, y}, list);
    for (u32 i = 0; i < 5; i++) {
        HFrame item = FrGetChild(list, i);
        if (!item) continue;
        FrPoint pos;
        FrSize size;
        FrGetGeometry(item, &pos, &size, nullptr, nullptr);
        // The far edges are excluded, so a point on the border of two adjoining items belongs to
        // only one of them.
        if (at.x >= pos.x && at.x < pos.x + size.w && at.y >= pos.y && at.y < pos.y + size.h) return i;
    }
    return NONE;
}

void Highlight(Button* b, u32 index) {
    HFrame list = FrGetChild(b->frame, CHILD_POPUP);
    // Nothing to do while the pointer stays on the same item; this spares it a message on each
    // mouse move.
    if (!list || index == b->selected) return;
    if (b->selected != NONE)
        if (HFrame old = FrGetChild(list, b->selected)) FrSendMsg(old, 70, (void*)(uintptr_t)0, nullptr);
    if (index != NONE)
        if (HFrame now = FrGetChild(list, index)) FrSendMsg(now, 70, (void*)(uintptr_t)1, nullptr);
    b->selected = index;
}

void Drag(Button* b, float x, float y) {
    const float dx = x - b->press[0], dy = y - b->press[1];
    // Movement of less than 4 units is not yet a drag: (3, 2) gives 13 and is ignored, (4, 0)
    // gives 16 and starts one. Once started, it goes on even if the pointer returns to where it
    // was pressed.
    if (!b->dragging && dx * dx + dy * dy < 16) return;
    Highlight(b, ItemAt(b, x, y));
    b->dragging = 1;
}

void Choose(Button* b, u32 index) {
    // A release outside the list arrives here as NONE and reports nothing.
    if (index >= NONE) return;
    FrNotifyParent(b->frame, 9, (void*)(uintptr_t)index, nullptr);
}

void SetLit(HFrame frame, Item* it, u32 on) {
    it->flags = on ? it->flags | 1 : it->flags & ~1u;
    if (HFrame text = FrGetChild(frame, 0)) {
        const u32 colour = on ? COLOUR_LIT : COLOUR_NORMAL;
        FrSendMsg(text, 74, (void*)&colour, nullptr);
    }
    FrClearModels(frame);
}

}  // namespace

u32 GmCharActionButtonProc(const FrMsgRecord* r, void* in, void* out) {
    // The base runs first for every message and its result is what gets returned; the code below
    // only adds to it.
    const u32 handled = FrDefProc(r, in, out);
    if (r->message == FR_MSG_CLASS_QUERY) {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlBtnProc;
        *info->style |= info->param ? 0x38000 : 0x38002;
        return handled;
    }
    if (!r->frame) return handled;
    Button* b = (Button*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        b = new Button;
        b->frame = r->frame;
        *r->param = (uintptr_t)b;
        const GmCharActionDesc* d = in ? (const GmCharActionDesc*)*(const uintptr_t*)in : nullptr;
        if (d) {
            b->mask = d->mask;
            for (u32 i = 0; d->name && i < NAME_CHARS && d->name[i]; i++) b->name[i] = d->name[i];
        }
        break;
    }
    case FR_MSG_DESTROY:
        delete b;
        *r->param = 0;
        break;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!b || m->button != 0) break;
        // A press while the popup is open closes it. Otherwise it opens on the way down, so that
        // the same press can go on to drag over the list.
        if (HFrame popup = FrGetChild(r->frame, CHILD_POPUP)) FrDestroy(popup);
        else Open(b);
        b->press[0] = m->x;
        b->press[1] = m->y;
        // With this cleared, a release without a drag chooses nothing, and the popup stays open
        // for a click on an entry.
        b->dragging = 0;
        break;
    }
    case FR_MSG_MOUSE_MOVE: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (b && (m->held & 1)) Drag(b, m->x, m->y);
        break;
    }
    case FR_MSG_MOUSE_UP: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (b && b->dragging) Choose(b, ItemAt(b, m->x, m->y));
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!b || n->childId != CHILD_POPUP) break;
        if (n->code == FR_NOTIFY_DESTROYED) {
            FrSendMsg(r->frame, 71, nullptr, nullptr);
        } else if (n->code == 6 && n->in) {
            // Two records are nested: the outer one comes from the popup list, the inner one from
            // the item clicked, whose child id is the choice.
            const FrNotifyRecord* item = (const FrNotifyRecord*)n->in;
            if (item->code == 6) {
                // Copied before FrDestroy, because the item's record must not be read once the
                // popup it came from is gone.
                const u32 index = item->childId;
                FrDestroy(n->frame);
                Choose(b, index);
            }
        }
        break;
    }
    case FR_MSG_ARRANGE:
        if (HFrame popup = FrGetChild(r->frame, CHILD_POPUP)) {
            FrSize s;
            // The popup takes its natural size and is moved up by its own height: one 60 high goes
            // to y -60 and ends at the button's top edge.
            FrGetLayoutSize(&s, popup, FrSize{0, 0});
            FrSetRectAnchored(popup, FrPoint{0, -s.h}, s);
        }
        break;
    default: break;
    }
    return handled;
}

u32 GmCharActionItemProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Item* it = (Item*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        it = new Item;
        it->frame = r->frame;
        *r->param = (uintptr_t)it;
        const ItemDesc* d = in ? (const ItemDesc*)*(const uintptr_t*)in : nullptr;
        // An index of 5 or more would read past kChoiceText; such an item is left without text.
        if (!d || d->index >= 5) return 0;
        const wchar* text = TextFormat(kChoiceText[d->index], (u32)TEXT_PARAM_STR1, d->name ? d->name : u"", 0u);
        if (HFrame t = FrCreate(r->frame, 0x20280, 0, CtlTextProc, (uintptr_t)text, nullptr))
            FrSendMsg(t, 75, (void*)(uintptr_t)16, nullptr);
        // Comes after the text child is created, since SetLit sends the colour to that child.
        SetLit(r->frame, it, 0);
        return 0;
    }
    case FR_MSG_DESTROY:
        delete it;
        *r->param = 0;
        return 0;
    case FR_MSG_MOUSE_OVER:
        if (it) SetLit(r->frame, it, in ? 1 : 0);
        return 0;
    // Sent by Highlight during a drag, when the pressed button is following the mouse;
    // FR_MSG_MOUSE_OVER covers ordinary hovering.
    case 70:
        if (it) SetLit(r->frame, it, (u32)(uintptr_t)in);
        return 1;
    // Code 6 is what the button's FR_MSG_NOTIFY looks for in the inner record to take this as a
    // choice.
    case FR_MSG_MOUSE_UP: FrNotifyParent(r->frame, 6, nullptr, nullptr); return 0;
    case FR_MSG_INSETS: {
        float* insets = (float*)out;
        if (insets) insets[0] = 1, insets[1] = 0, insets[2] = 1, insets[3] = 2;
        return 1;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize s{0, 0};
        if (HFrame t = FrGetChild(r->frame, 0)) FrGetLayoutSize(&s, t, FrSize{m->w, m->h});
        *m->wanted = s;
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// The element bag: a typed bag (the storage's materials) whose every position holds one
// element, shown as rows of three entries, each a small element icon with the quantity held.
// An item goes only to its own element's position; a drag over the list lights that entry.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Inv/InvInt.h"
#include "Gm/Item/GmItem.h"
#include "Gr/GrTexture.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Two frame procs cooperate here. The bag proc reads the item ids of its bag, makes a child slot
// for each position that has an entry id, and sends it the item (message 72) and the highlight
// (message 71). Slots turn mouse input into clicks and drags and notify the bag. A move is only
// posted as a notice; the bag's own list changes when item or bag notices come back. The slots
// share one set of icon lists, acquired on create and released on destroy.
const char kSrc[] = "InvElement";

enum : u32 {
    N_BAG_RESET = 0x100000E1,
    N_BAG_RESIZED = 0x100000E4,
    N_ITEM_PLACED = 0x100000EB,
    N_ITEM_TAKEN = 0x100000EE,
    N_ITEM_CHANGED = 0x10000103,
    N_ITEM_REDRAW = 0x10000171,
    STYLE_NO_PANEL = 0x1000,
    ELEMENTS = 41,
    // Elements run from 0 to 40, so this is the first value out of range; InvElementEntryId
    // rejects it and Entry then gives no frame.
    ELEMENT_NONE = 41,
    CHILD_QUANTITY = 1,
    // PRESSED and DRAGGING are bits of Slot::press and can be set together.
    PRESSED = 1,
    DRAGGING = 4,
};

// ---- the shared element icons: 0 bright, 1 plain, 2 dim ----

struct Icons {
    HFrameImageList lists[3];
    // Number of live slots using the lists; they are built on the step from 0 to 1 and closed on
    // the step back to 0.
    u32 users;
};
Icons g_icons;

void IconsAcquire() {
    if (g_icons.users++) return;
    // Each list takes its look from its own adjusted copy of both textures.
    static const f32 kAdjust[3][5] = {{0, 1.0f, 0, 1.0f, 1.25f}, {0, 1.0f, 0, 1.0f, 1.0f}, {0, 1.0f, 0, 0.3f, 0.8f}};
    const u32 cell[2] = {16, 16};
    for (u32 l = 0; l < 3; l++) {
        HFrameImageList list = FrImageListCreate(19, 7, 384, cell, 38);
        // Stored even when creation failed, since SlotDraw tests the list for null before using
        // it.
        g_icons.lists[l] = list;
        if (!list) continue;
        FrImageListAddPlane(list, 19, 7, 384);
        HGrTexture a = GrTextureLoad(InvFileName(199313).name, 64);
        HGrTexture b = GrTextureLoad(InvFileName(143027).name, 64);
        for (HGrTexture t : {a, b})
            if (t && l != 1)
                GrTextureAdjustColor(t, kAdjust[l][0], kAdjust[l][1], kAdjust[l][2], kAdjust[l][3], kAdjust[l][4]);
        // SlotDraw uses the element number as the cell number, so the cells must be allocated in
        // element order.
        for (u32 i = 0; i < 38; i++) {
            const u32 c = FrImageListAllocCell(list);
            // The source textures hold eight icons to a row: element 10 is column 2, row 1, which
            // gives (32, 16).
            const u32 pos[2] = {(i % 8) * 16, (i / 8) * 16};
            if (a) FrImageListSetCell(list, c, a, pos, 0, 0);
            if (b) FrImageListSetCell(list, c, b, pos, 0, 2);
        }
        HandleCloseSafe(a);
        HandleCloseSafe(b);
    }
}

void IconsRelease() {
    // The first test keeps an unmatched release from wrapping the unsigned count; the second
    // leaves the lists alone while other slots use them.
    if (!g_icons.users || --g_icons.users) return;
    for (HFrameImageList& l : g_icons.lists) {
        HandleCloseSafe(l);
        l = nullptr;
    }
}

// ---- the element slot ----

struct Slot {
    // Set by message 70 and only reported back through INV_QUERY_STATE; it does not affect the
    // drawing here.
    u32 look;
    // Where the button went down; the drag threshold is measured from this point.
    float pressX, pressY;
    u32 press;
    HFrame frame;
    u32 element;
    // Item id shown by the slot, 0 when the position is empty.
    u32 item;
    u32 state;
    u32 highlighted;
};

// The frame's parameter owns the slot. Destroy resets it to 0, which is why the handlers test the
// pointer before using it.
Slot* SlotOf(const FrMsgRecord* r) { return (Slot*)*r->param; }
// Guards the reads of quantity and element, which are made only for items that pass.
bool Known(u32 item) { return item && ItCliItemIsComplete(item); }

void SlotSetItem(Slot* s, u32 item) {
    s->item = item;
    FrClearModels(s->frame);
    const float offset[2] = {0, 0};
    if (item) {
        const u32 tip[2] = {item, 255};
        FrSetTip(s->frame, 0, GmTipItemProc, tip, sizeof tip);
        FrSetCursorImage(s->frame, InvFileName(134684).name, FrPoint{7, 14});
    } else {
        // An empty slot still explains itself: its tip describes the element type instead of an
        // item.
        const u32 tip[1] = {s->element};
        FrSetTip(s->frame, 0, GmTipItemTypeProc, tip, sizeof tip);
        FrResetCursor(s->frame);
    }
    if (s->state & 1) FrSetTipPlacement(s->frame, 10, 5, offset);
    else FrSetTipPlacement(s->frame, 12, 3, offset);
}

void SlotDraw(Slot* s, const FrDrawRecord* d) {
    // An item that is not complete yet counts as quantity 0 and so looks like an empty slot.
    const u32 q = Known(s->item) ? ItCliItemGetQuantity(s->item) : 0;
    HFrame text = FrGetChild(s->frame, CHILD_QUANTITY);
    // The quantity text is made on the first draw and found again by its child id afterwards.
    if (!text) {
        text = FrCreate(s->frame, 0x28000, CHILD_QUANTITY, CtlTextProc, 0, nullptr);
        if (text) FrSetMouseFlags(text, 0, 0xFFFFFFFF);
    }
    if (text) {
        CtlTextSetText(text, TextFormat(4, (u32)TEXT_PARAM_NUM1, q, 0u));
        u32 colour = s->highlighted ? 0xFFFFFFFF : q ? 0xFFFFEAB8 : 0xFFA0A0A0;
        FrSendMsg(text, 74, &colour, nullptr);
    }
    // The highlight wins over the quantity, as with the text colour: a highlighted slot uses the
    // bright list even at quantity 0.
    const u32 list = s->highlighted ? 0 : q ? 1 : 2;
    // The lists have 38 cells but there are 41 elements, so elements 38 to 40 show a quantity
    // without an icon.
    if (g_icons.lists[list] && s->element < 38) {
        // A square as high as the slot, flush with its right edge; in a 60 by 16 slot it spans x
        // 44 to 60.
        const float rect[4] = {d->width - d->height, 0, d->width, d->height};
        FrAddImageListQuad(s->frame, rect, g_icons.lists[list], s->element, 8, nullptr);
    }
}

void SlotEndDrag(Slot* s) {
    s->state &= ~(u32)INV_SLOT_LIFTED;
    s->press = 0;
    FrClearModels(s->frame);
    FrCursorDetachFrame();
    // Sets the tip and cursor again from the item held now, which may have changed during the
    // drag.
    SlotSetItem(s, s->item);
    FrNotifyParent(s->frame, 9, nullptr, nullptr);
}

}  // namespace

u32 InvElementSlotProc(const FrMsgRecord* r, void* in, void* out) {
    Slot* s = SlotOf(r);
    switch (r->message) {
    case FR_MSG_CREATE:
        s = (Slot*)MemAlloc(sizeof(Slot), MEM_FLAG_ZERO, kSrc, ED_LINE(140));
        s->look = 15;
        s->frame = r->frame;
        s->element = in ? (u32) * (const uintptr_t*)in : ELEMENT_NONE;
        *r->param = (uintptr_t)s;
        IconsAcquire();
        FrRegisterNotice(r->frame, N_ITEM_REDRAW);
        // Needs the frame and element set above, because the empty slot's tip is built from them.
        SlotSetItem(s, 0);
        return 1;
    case FR_MSG_DESTROY:
        if (s) {
            // A slot destroyed in the middle of a drag must take its item image off the cursor
            // itself.
            if (s->press & DRAGGING) FrCursorDetachFrame();
            MemFree(s);
            *r->param = 0;
            IconsRelease();
        }
        return 1;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; s && d) {
            SlotDraw(s, d);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (HFrame text = FrGetChild(r->frame, CHILD_QUANTITY); text && in) {
            const float* size = (const float*)in;
            // The text stops 23 short of the right edge to leave room for the icon: 37 wide in a
            // slot of 60. The width is held at 0 for narrower slots.
            FrSetRectAnchored(text, FrPoint{0, -3}, FrSize{size[0] - 23 > 0 ? size[0] - 23 : 0, size[1] + 3});
        }
        return 1;
    case FR_MSG_MOUSE_DOWN:
        // A press flagged in bit 0 of doublePress starts nothing here and goes to the default
        // proc.
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; s && m && m->button == 0 && !(m->doublePress & 1)) {
            s->pressX = m->x, s->pressY = m->y;
            s->press |= PRESSED;
            return 1;
        }
        break;
    case FR_MSG_MOUSE_MOVE:
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; s && m && (s->press & PRESSED) && !(s->press & DRAGGING)) {
            const float dx = m->x - s->pressX, dy = m->y - s->pressY;
            // The drag starts at a distance of 3, compared as squares: a shift of (2, 2) gives 8
            // and waits, (3, 0) gives 9 and lifts. Empty slots never lift.
            if (dx * dx + dy * dy >= 9 && Known(s->item)) {
                const u32 kind = InvLiftItem(s->item);
                s->state |= INV_SLOT_LIFTED;
                s->press |= DRAGGING;
                // The flags are set before this call, so a message arriving from inside it already
                // finds the slot lifted. The payload is the item id, which the bag reads back on
                // hover and drop.
                FrDragBegin(r->frame, 0, 0, kind, &s->item, sizeof s->item);
            }
            return 1;
        }
        break;
    case FR_MSG_MOUSE_UP:
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; s && m && m->button == 0) {
            // A release counts as a click only if the press began here, never became a drag and
            // ended over the slot.
            const bool click = (s->press & PRESSED) && !(s->press & DRAGGING) && m->over;
            s->press &= ~(u32)(PRESSED | DRAGGING);
            if (click) {
                FrPoint p{};
                // The point is mapped to the parent's coordinates because the parent receives it.
                FrMapPoint(&p, r->frame, FrPoint{m->x, m->y}, FrGetParent(r->frame));
                FrNotifyParent(r->frame, 6, &p, nullptr);
            }
            return 1;
        }
        break;
    case 36:
        if (s) SlotEndDrag(s);
        return 1;
    case 37:
        if (const FrDragMsg* d = (const FrDragMsg*)in; s && d) {
            if (d->value != INV_DRAG_ITEM && d->value != INV_DRAG_BAG)
                EdAssertFail("drag kind of the element bag", kSrc, ED_LINE(210));
            InvItemDragCursor(r->frame, d->accepted != 0);
            return 1;
        }
        break;
    case 70:
        if (s) s->look = (u32)(uintptr_t)in;
        return 1;
    case 71:
        // The input is reduced to 0 or 1 before comparing, so repeating the same state causes no
        // redraw.
        if (s && s->highlighted != (in ? 1u : 0u)) {
            s->highlighted = in ? 1 : 0;
            FrClearModels(r->frame);
        }
        return 1;
    case 72:
        // The item id travels in the pointer value itself, not behind it.
        if (s) SlotSetItem(s, (u32)(uintptr_t)in);
        return 1;
    case N_ITEM_REDRAW:
        if (s && s->item && (u32)(uintptr_t)in == s->item) FrClearModels(r->frame);
        return 1;
    case INV_QUERY_STATE:
        if (InvSlotLook* l = (InvSlotLook*)out; s && l) {
            *l = InvSlotLook{s->look, s->item, 0, s->state, s->highlighted, 0, s->element, 0};
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

namespace {

// ---- the element bag ----

struct Bag {
    HFrame frame;
    u32 bag;
    // Item ids by position; the position is also the element number.
    Array<u32> items;
    // Slots made so far, which sets the height that the bag asks for.
    u32 entries;
    u32 highlighted;
};

Bag* BagOf(const FrMsgRecord* r) { return (Bag*)*r->param; }

HFrame Entry(const Bag* b, u32 element) {
    u32 id = 0;
    // Child ids come from the type record, so they cannot be replaced by the element number.
    return InvElementEntryId(element, &id) ? FrGetChild(b->frame, id) : 0;
}

void ReadItems(Bag* b) {
    b->items.Reserve(0, 0);
    if (ItCliHasPlayerInventory() && b->bag < ITCLI_BAG_PLACES) ItCliInvGetBagItems(b->bag, &b->items);
}

void Refresh(Bag* b, u32 position) {
    if (position >= b->items.count) return;
    if (HFrame e = Entry(b, position)) FrSendMsg(e, 72, (void*)(uintptr_t)b->items.data[position], nullptr);
}

// Makes the entries the bag's positions call for (those made already stay) and refreshes all.
void Build(Bag* b) {
    ReadItems(b);
    for (u32 i = 0; i < b->items.count; i++) {
        u32 id = 0;
        if (!InvElementEntryId(i, &id)) continue;
        // Only a newly made slot is counted, so building again after a bag notice does not inflate
        // the measured height.
        if (!FrGetChild(b->frame, id) && FrCreate(b->frame, 0, id, InvElementSlotProc, i, nullptr)) b->entries++;
        Refresh(b, i);
    }
}

void Unhighlight(Bag* b) {
    if (b->highlighted != ELEMENT_NONE)
        if (HFrame e = Entry(b, b->highlighted)) FrSendMsg(e, 71, nullptr, nullptr);
    b->highlighted = ELEMENT_NONE;
}

void Move(Bag* b, u32 item, u32 split) {
    // The highlight goes first, so it is cleared even when the item is then refused.
    Unhighlight(b);
    if (!Known(item)) return;
    const u32 element = ItCliItemGetElement(item);
    if (!Entry(b, element)) return;
    // The target is the item's own element wherever it was dropped. Nothing changes locally; the
    // slot updates when the placed notice arrives.
    InvPostMove(item, b->bag, element, InvSplitFlag(item, split));
}

bool Mine(const Bag* b, const void* in, u32 bagWord) { return InvIsOwnBagNotice(b->bag, in, bagWord); }

void Arrange(Bag* b, float h) {
    u32 k = 0;
    for (HFrame c = FrGetRelative(b->frame, FR_REL_FIRST_CREATED, 0); c;
         c = FrGetRelative(b->frame, FR_REL_NEXT_CREATED, c), k++) {
        // Entries follow creation order, with the first row at the largest y. For seven entries h
        // is 64, so entry 4 (column 1, row 1) sits at (74, 24) and entry 6 at (4, 4).
        FrSetRectAnchored(c, FrPoint{4 + 70.0f * (float)(k % 3), h - 20 - 20.0f * (float)(k / 3)}, FrSize{60, 16});
    }
}

}  // namespace

bool InvElementEntryId(u32 element, u32* id) {
    if (element >= ELEMENTS) return false;
    const ConstItemTypeRec* t = ConstItemGetType(element);
    // Elements with this bit set get no slot. On a false return the id is left unwritten.
    if (t->values[0] & 2) return false;
    *id = t->values[1] + 1;
    return true;
}

// Rows are rounded up: 7 entries need 3 rows and a height of 64, while 0 entries leave just the
// margin of 4.
FrSize InvElementBagMeasure(u32 entries) { return FrSize{208, 4 + (float)((entries + 2) / 3) * 20}; }

u32 InvElementBagProc(const FrMsgRecord* r, void* in, void* out) {
    Bag* b = BagOf(r);
    switch (r->message) {
    case FR_MSG_CREATE: {
        b = (Bag*)MemAlloc(sizeof(Bag), MEM_FLAG_ZERO, kSrc, ED_LINE(300));
        // The allocation is only zeroed memory, so the Array member has to be constructed here;
        // destroy runs the destructor by hand before freeing.
        new (b) Bag{};
        b->frame = r->frame;
        b->highlighted = ELEMENT_NONE;
        b->bag = in ? (u32) * (const uintptr_t*)in : INV_BAG_NONE;
        *r->param = (uintptr_t)b;
        // A bad bag number is logged and replaced, and the frame is still created.
        if (b->bag >= ITCLI_BAG_PLACES) {
            LogPrintf(2, "%s: bag %u is no bag of an inventory", kSrc, b->bag);
            b->bag = INV_BAG_NONE;
        }
        FrSetMouseFlags(r->frame, 8, 0);
        Build(b);
        if (!(r->style & STYLE_NO_PANEL) && GmShell().bagPanel) FrPushProc(r->frame, GmShell().bagPanel, 0);
        for (u32 code : {N_ITEM_PLACED, N_ITEM_TAKEN, N_ITEM_CHANGED, N_BAG_RESET, N_BAG_RESIZED})
            FrRegisterNotice(r->frame, code);
        return 1;
    }
    case FR_MSG_DESTROY:
        if (b) {
            b->~Bag();
            MemFree(b);
            *r->param = 0;
        }
        return 1;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; d && (d->layers & 0x20)) InvDrawBagBackground(r->frame, d);
        break;
    case 38:
        if (const FrDragMsg* d = (const FrDragMsg*)in; b && d) {
            if (d->value != INV_DRAG_ITEM) EdAssertFail("drop kind of the element bag", kSrc, ED_LINE(340));
            // Bit 2 of the modifiers asks for a split, which Move drops for stacks of fewer than
            // two.
            Move(b, d->payload ? *(const u32*)d->payload : 0, (d->modifiers >> 2) & 1);
            return 1;
        }
        break;
    case 39:
        if (b && !in) Unhighlight(b);
        return 1;
    case 40:
        if (const FrDragMsg* d = (const FrDragMsg*)in; b && d) {
            const u32 x = d->payload ? *(const u32*)d->payload : 0;
            // Starting from none means that a dragged bag or an incomplete item finds no entry and
            // is answered with 0.
            u32 element = ELEMENT_NONE;
            if (d->value == INV_DRAG_ITEM && Known(x)) element = ItCliItemGetElement(x);
            HFrame entry = Entry(b, element);
            if (d->accepted) *(i32*)d->accepted = entry ? (i32)INV_ACCEPT_MOVE : 0;
            // The entry is messaged only when the target changes, not on each hover message.
            if (entry && element != b->highlighted) {
                Unhighlight(b);
                b->highlighted = element;
                FrSendMsg(entry, 71, (void*)(uintptr_t)1, nullptr);
                FrClearModels(r->frame);
            }
            return 1;
        }
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; b && n && n->frame != r->frame) {
            // Code 8 carries the item and split words. A finished slot drag (code 9) is passed up
            // as code 6 without a point; other codes are consumed without action.
            if (n->code == 8 && n->in) Move(b, InvWord(n->in, 0), InvWord(n->in, 1));
            else if (n->code == 9) FrNotifyParent(r->frame, 6, nullptr, nullptr);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (b && in) Arrange(b, ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; b && m && m->wanted)
            *m->wanted = InvElementBagMeasure(b->entries);
        return 1;
    case 70:
        if (b && in) Move(b, InvWord(in, 0), InvWord(in, 1));
        return 1;
    case N_ITEM_PLACED:
    case N_ITEM_TAKEN:
        if (u32 p = 0; b && Mine(b, in, 2) && InvNoticePosition(kSrc, b->bag, b->items.count, in, &p)) {
            // Word 1 names the placed item; a taken notice empties the position instead.
            b->items.data[p] = r->message == N_ITEM_PLACED ? InvWord(in, 1) : 0;
            Refresh(b, p);
        }
        return 1;
    case N_ITEM_CHANGED:
        if (b && in) {
            const u32 item = InvWord(in, 0);
            // This handler reads only an item from the notice, no bag, so it rereads the list and
            // refreshes the positions that hold that item.
            ReadItems(b);
            for (u32 p = 0; p < b->items.count; p++)
                if (b->items.data[p] == item) Refresh(b, p);
        }
        return 1;
    case N_BAG_RESET:
    case N_BAG_RESIZED:
        if (b && Mine(b, in, 1)) {
            Build(b);
            // Build may have added slots, which changes both the measured height and the
            // positions.
            FrInvalidateLayout(r->frame);
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

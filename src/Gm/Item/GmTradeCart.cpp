// The trade cart: seven item slots in a row with a line that names their items; the player's
// cart takes items dragged from the inventory (asking how many of a stack), the partner's is
// read-only.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Keeps a row of item slots for a trade and the text that names them. The slot frames hold the
// items and quantities while the cart holds just the count, so every read or move goes through
// messages to the slots. A slot turns mouse and drag input into requests, which the row wraps with
// the slot's index and passes up. The cart then adds or removes, rebuilds the text and tells its
// parent with code 6 or 7 where that is wanted. Messages 70 to 75 let the owner add items, confirm
// or undo an addition, empty, lock or freeze the cart.
const char kSrc[] = "GmTradeCart";

enum : u32 {
    CAPACITY = 7,
    C_TEXT = 0,
    C_SLOTS = 1,
    C_SPLIT = 2,
    STYLE_LOCKED = 0x1000,
    FLAG_WAITING = 0x1,
    FLAG_FROZEN = 0x2,
    DRAG_ITEM = 5,
    DRAG_BAG_ITEM = 6,
    DRAG_CART = 7,
    NOTICE_ICON = 0x10000171,
    ITEM_FLAG_NO_TRADE = 0x100,
};

// Allocated in the create message, reached through the frame's param and freed in the destroy
// message. The filled slots are the first count ones without a gap: Add appends at count, and
// Empty closes the hole it makes.
struct Cart {
    HFrame frame;
    u32 flags;
    // 1 refuses the player's drops, drags and removals. Additions by message 70 still pass, which
    // is how a read-only cart gets its items.
    u32 locked;
    u32 count;
    u32 waiting;  // the item of the player's addition that waits for its answer (flag bit 0)
};

struct Slot {
    HFrame frame;
    u32 drag;  // bit 0 armed, bit 1 dragging
    float pressX, pressY;
    u32 iconStyle;
    // The item picture shown during a drag. The slot destroys it when the drag ends, or with
    // itself.
    HFrame cursor;
};

// What a slot asks of its cart, forwarded by the slot row as its code 6.
struct SlotAsk {
    HFrame slot;
    u32 index, code;
    void* in;
    void* out;
};

Cart* CartOf(const FrMsgRecord* r) { return (Cart*)*r->param; }
HFrame SlotFrame(const Cart* c, u32 i) {
    HFrame row = FrGetChild(c->frame, C_SLOTS);
    HFrame s = row ? FrGetChild(row, i) : 0;
    if (!s) EdAssertFail("slot frame", kSrc, ED_LINE(66));
    return s;
}
u32 SlotItem(HFrame slot) {
    u32 item = 0;
    FrSendMsg(slot, 70, nullptr, &item);
    return item;
}
u32 SlotQuantity(HFrame slot) {
    u32 q = 0;
    FrSendMsg(slot, 71, nullptr, &q);
    return q;
}
// Item 0 empties the slot and sends -1 as its quantity. Larger quantities are capped at 0x7FFFFFFF
// because message 72 carries a signed number, and a value above that would turn negative like the
// empty mark.
void SetSlot(HFrame slot, u32 item, u32 quantity) {
    const GmItemImageSet set = {0, item, 0};
    FrSendMsg(slot, 75, (void*)&set, nullptr);
    const i32 shown = quantity > 0x7FFFFFFF ? 0x7FFFFFFF : (i32)quantity;
    FrSendMsg(slot, 72, (void*)(intptr_t)(item ? shown : -1), nullptr);
}

void RebuildText(Cart* c) {
    TextArray text;
    TextSetId(&text, 1);
    for (u32 i = 0; i < c->count; i++) {
        HFrame s = SlotFrame(c, i);
        const u32 item = SlotItem(s), q = SlotQuantity(s);
        if (!item || !ItCliItemIsComplete(item)) continue;
        if (i) TextAppendFormat(&text, 8, (u32)TEXT_PARAM_STR1, u". ", 0u);
        const CodedString *name = nullptr, *desc = nullptr;
        // The quantity goes into the lookup, so the name of a stack is appended as it comes; a
        // single item is put through a format text instead.
        ItCliItemGetNameAndDesc(item, 0xFF, q, 0, &name, &desc);
        if (!name) continue;
        if (q == 1) TextAppendFormat(&text, 75295, (u32)TEXT_PARAM_CODED1, name, 0u);
        else TextAppendString(&text, name);
    }
    if (HFrame t = FrGetChild(c->frame, C_TEXT)) CtlTextMlSetText(t, text.data);
    text.FreeStorage();
}

// Returns 1 when the item went into a slot, and 0 when it was refused or the split dialog was
// opened instead. With player false there is no lock test, no question and no notification.
u32 Add(Cart* c, u32 item, u32 quantity, bool player) {
    // The split dialog's answer may come after the cart was locked (the player submitted the
    // offer meanwhile): it is refused as a drop would be.
    if (player && c->locked) {
        LogPrintf(1, "TradeCart: item %u not added: the cart is locked", item);
        return 0;
    }
    if (c->count >= CAPACITY || !item || !ItCliItemExists(item)) return 0;
    if (!quantity) {
        // Only the player is asked how many; another caller's 0 is the whole stack.
        const u32 whole = ItCliItemGetQuantity(item);
        if (whole > 1 && player) {
            // An open dialog is replaced because both would use the same child id. The answer
            // arrives in the cart's notify handler, which calls Add again with the chosen
            // quantity.
            if (HFrame old = FrGetChild(c->frame, C_SPLIT)) FrDestroy(old);
            GmItemSplitCreate(c->frame, 0x30, C_SPLIT, item, TextFromId(1097), TextFromId(1098));
            return 0;
        }
        quantity = whole;
    }
    // Set before the parent is told, so a parent that answers at once with message 71 or 73 finds
    // the addition it confirms or undoes.
    if (player) c->flags |= FLAG_WAITING, c->waiting = item;
    SetSlot(SlotFrame(c, c->count), item, quantity);
    c->count++;
    if (player) {
        u32 pair[2] = {item, quantity};
        FrNotifyParent(c->frame, 6, pair, nullptr);
        if (!FrIsValid(c->frame)) return 1;
    }
    RebuildText(c);
    return 1;
}

// Empties slot i and moves the later items one slot to the front.
void Empty(Cart* c, u32 i, bool tell) {
    // A frozen cart keeps its items whoever asks. The index test also catches an empty cart, so
    // count - 1 below cannot wrap around.
    if ((c->flags & FLAG_FROZEN) || i >= c->count) return;
    HFrame s = SlotFrame(c, i);
    u32 pair[2] = {SlotItem(s), SlotQuantity(s)};
    // With four items and i = 1, slot 2 is copied to 1 and slot 3 to 2; slot 3 is then cleared and
    // count becomes 3. Going upwards reads each slot before it is overwritten.
    for (u32 k = i; k + 1 < c->count; k++) {
        HFrame next = SlotFrame(c, k + 1);
        SetSlot(SlotFrame(c, k), SlotItem(next), SlotQuantity(next));
    }
    SetSlot(SlotFrame(c, c->count - 1), 0, 0);
    c->count--;
    if (tell) {
        FrNotifyParent(c->frame, 7, pair, nullptr);
        if (!FrIsValid(c->frame)) return;
    }
    RebuildText(c);
}

// Gives -1 when the item is not there. The search stops at count, so item 0 does not match an
// unused slot.
i32 IndexOf(const Cart* c, u32 item) {
    for (u32 i = 0; i < c->count; i++)
        if (SlotItem(SlotFrame(c, i)) == item) return (i32)i;
    return -1;
}

// The freeze has to be lifted for the loop: Empty would otherwise return early, count would not
// fall and the loop would not end. Taking the last item first avoids shifting the others.
void EmptyAll(Cart* c) {
    const u32 frozen = c->flags & FLAG_FROZEN;
    c->flags &= ~FLAG_FROZEN;
    while (c->count) Empty(c, c->count - 1, false);
    c->flags |= frozen;
    // Sets the text even when the loop made no pass, as on creation.
    RebuildText(c);
}

// Code 6 asks whether the cart is locked, 7 whether an item is absent from it, and 8 adds an item
// or, for item 0, removes the one in the asking slot. A dropped item goes to the first free slot,
// not to the slot it fell on.
u32 OnAsk(Cart* c, const SlotAsk* a) {
    switch (a->code) {
    case 6:
        if (a->out) *(u32*)a->out = c->locked;
        return 1;
    case 7:
        if (a->out) *(u32*)a->out = IndexOf(c, (u32)(uintptr_t)a->in) < 0 ? 1 : 0;
        return 1;
    case 8: {
        if (c->locked) return 1;
        const u32 item = (u32)(uintptr_t)a->in;
        if (!item) Empty(c, a->index, true);
        else Add(c, item, 0, true);
        return 1;
    }
    default: return 0;
    }
}

// ---- the slot row and its slots ----

u32 RowProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY && in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The record lives on the stack, so the cart must be done with it when the call returns.
        // The slot's own out pointer is passed through, and the answer lands directly in Ask.
        SlotAsk ask = {n->frame, n->childId, n->code, n->in, n->out};
        FrNotifyParent(r->frame, 6, &ask, nullptr);
        return 1;
    }
    if (r->message == FR_MSG_ARRANGE && in) {
        Array<HFrame> slots;
        for (u32 i = 0; i < CAPACITY; i++)
            if (HFrame s = FrGetChild(r->frame, i)) slots.Add(s);
        GmFrameListFlowArrange(&slots, r, in);
    }
    return FrDefProc(r, in, out);
}

Slot* SlotOf(const FrMsgRecord* r) { return (Slot*)*r->param; }

// A request that gets no answer yields 0, which reads as not locked for code 6 and as not
// acceptable for code 7.
u32 Ask(HFrame slot, u32 code, uintptr_t in) {
    u32 out = 0;
    FrNotifyParent(slot, code, (void*)in, &out);
    return out;
}

// Serves both the hover question and the drop, since the cart or the item may change between them.
// Drags that start in a cart slot carry DRAG_CART and fail the first test, so slots do not take
// items from each other.
bool Acceptable(HFrame slot, const FrDragMsg* d) {
    if (!d || (d->value != DRAG_ITEM && d->value != DRAG_BAG_ITEM) || !d->payload) return false;
    if (Ask(slot, 6, 0)) return false;
    const u32 item = *(const u32*)d->payload;
    if (!item || !ItCliItemExists(item)) return false;
    if (ItCliItemGetBagIndex(item) > 4) return false;
    if (ItCliGetItemData(item)->flags & ITEM_FLAG_NO_TRADE) return false;
    if (d->value == DRAG_BAG_ITEM) {
        u32 place = ITCLI_PLACE_NONE, used = 0;
        ItCliItemGetBagInfo(item, &place, &used);
        if (place != ITCLI_PLACE_NONE) return false;
    }
    return Ask(slot, 7, item) != 0;
}

void SetIconStyle(Slot* s, u32 style) {
    if (style == s->iconStyle) return;
    s->iconStyle = style;
    FrSendMsg(s->frame, 73, (void*)(uintptr_t)style, nullptr);
}

}  // namespace

u32 GmTradeCartSlotProc(const FrMsgRecord* record, void* in, void* out) {
    Slot* s = SlotOf(record);
    switch (record->message) {
    case FR_MSG_CLASS_QUERY:
        if (in) *((FrClassInfo*)in)->base = GmCtlItemImageProc;
        break;
    case FR_MSG_CREATE:
        s = new (MemAlloc(sizeof(Slot), MEM_FLAG_ZERO, kSrc, ED_LINE(230))) Slot{};
        s->frame = record->frame;
        *record->param = (uintptr_t)s;
        SetIconStyle(s, GM_ITEM_IMAGE_QUANTITY);
        FrSetMouseFlags(record->frame, 8, 0);
        break;
    case FR_MSG_DESTROY:
        if (s) {
            if (s->cursor && FrIsValid(s->cursor)) FrDestroy(s->cursor);
            MemFree(s);
            *record->param = 0;
        }
        break;
    case FR_MSG_MOUSE_DOWN:
        // A locked cart ignores the press, so neither a double press nor a drag starts from it.
        // The double press returns before the drag is armed.
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; s && m && m->button == 0 && !Ask(s->frame, 6, 0)) {
            if (m->doublePress & 1) {
                Ask(s->frame, 8, 0);
                return 1;
            }
            s->pressX = m->x, s->pressY = m->y;
            s->drag |= 1;
        }
        break;
    case FR_MSG_MOUSE_MOVE:
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; s && m && (s->drag & 1) && !(s->drag & 2)) {
            const float dx = m->x - s->pressX, dy = m->y - s->pressY;
            u32 item = SlotItem(s->frame);
            // A press becomes a drag after 3 units of travel: a move of 2 and 2 gives 8 and does
            // nothing, while 3 and 0 gives 9 and starts it.
            if (dx * dx + dy * dy >= 9 && item) {
                const GmItemImageParam p = {0x2A, 0, item, 0};
                s->cursor =
                    FrCursorAttachFrame(0, GmCtlItemImageProc, (uintptr_t)&p, FrSize{39, 48}, FrPoint{19.5f, 24});
                if (s->cursor) FrSendMsg(s->cursor, 72, (void*)(intptr_t)(i32)SlotQuantity(s->frame), nullptr);
                FrDragBegin(s->frame, 0, 0, DRAG_CART, &item, sizeof item);
                SetIconStyle(s, s->iconStyle | GM_ITEM_IMAGE_DRAGGED);
                // Bit 1 keeps further moves from starting a second drag and a second cursor frame.
                s->drag |= 2;
            }
        }
        break;
    case FR_MSG_MOUSE_UP:
        if (s) s->drag = 0;
        break;
    case 36:
        if (s) {
            if (s->cursor && FrIsValid(s->cursor)) FrDestroy(s->cursor);
            s->cursor = 0;
            SetIconStyle(s, s->iconStyle & ~GM_ITEM_IMAGE_DRAGGED);
            const FrDragMsg* d = (const FrDragMsg*)in;
            if (d && d->accepted == 5) Ask(s->frame, 8, 0);
            s->drag &= ~2u;
        }
        break;
    case 39:
        if (s) {
            const u32 entering = in ? 1 : 0;
            // Lights up for a drag over an unlocked cart, without testing whether this item would
            // be taken.
            const u32 on = entering && !Ask(s->frame, 6, 0);
            SetIconStyle(s, on ? s->iconStyle | GM_ITEM_IMAGE_COVER_1 : s->iconStyle & ~GM_ITEM_IMAGE_COVER_1);
        }
        break;
    case 40:
        if (const FrDragMsg* d = (const FrDragMsg*)in; s && d && Acceptable(s->frame, d)) {
            if (d->accepted) *(i32*)d->accepted = 3;
            return 1;
        }
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        // The base class measures first and is then overruled. CartLayout counts on the same 52 by
        // 64 for its row, so the numbers must change together.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) *m->wanted = FrSize{52, 64};
        return r;
    }
    case 38:
        if (const FrDragMsg* d = (const FrDragMsg*)in; s && d) {
            if (Acceptable(s->frame, d) && *(const u32*)d->payload != SlotItem(s->frame))
                Ask(s->frame, 8, *(const u32*)d->payload);
            // The request may lead the parent to close the cart, which frees s with the slot; the
            // handle in the record can still be tested then.
            if (FrIsValid(record->frame)) SetIconStyle(s, s->iconStyle & ~GM_ITEM_IMAGE_COVER_1);
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

namespace {

// Inset by half a text line: the list text at the top, half a line, then the slot row. Measures
// (place false) to the row's width plus a line and to the text and row plus one and a half.
FrSize CartLayout(Cart* c, float w, float h, bool place) {
    // Here y grows upwards. A text height of 20 gives a size of 384 by 114, from 364 + 20 and 20 +
    // 64 + 30. At that height the text sits at y 84 and the row at y 10, half a line above the
    // bottom edge.
    HFrame text = FrGetChild(c->frame, C_TEXT), row = FrGetChild(c->frame, C_SLOTS);
    FrSize t{0, 0};
    if (text) FrGetLayoutSize(&t, text, FrSize{w > 0 ? w : (float)CAPACITY * 52, 1000});
    const float line = t.h > 0 ? t.h : 14, half = line / 2, rowW = (float)CAPACITY * 52, rowH = 64;
    if (place) {
        if (text) FrSetRectAnchored(text, FrPoint{half, h - half - t.h}, FrSize{w - line, t.h});
        if (row) FrSetRectAnchored(row, FrPoint{half, h - half - t.h - half - rowH}, FrSize{rowW, rowH});
    }
    return FrSize{rowW + line, t.h + rowH + 1.5f * line};
}

}  // namespace

u32 GmTradeCartProc(const FrMsgRecord* record, void* in, void* out) {
    Cart* c = CartOf(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (c) EdAssertFail("!obj", kSrc, ED_LINE(310));
        c = new (MemAlloc(sizeof(Cart), MEM_FLAG_ZERO, kSrc, ED_LINE(311))) Cart{};
        c->frame = record->frame;
        c->locked = (record->style & STYLE_LOCKED) ? 1 : 0;
        *record->param = (uintptr_t)c;
        if (HFrame t = FrCreate(c->frame, 0x300, C_TEXT, CtlTextMlProc, 0, nullptr)) FrSetZOrder(t, 21);
        if (HFrame row = FrCreate(c->frame, 0x300, C_SLOTS, RowProc, 0, nullptr))
            for (u32 i = 0; i < CAPACITY; i++) FrCreate(row, 0, i, GmTradeCartSlotProc, 0, nullptr);
        for (u32 code : {(u32)NOTICE_ICON, (u32)ITCLI_NOTICE_ITEM_CHANGED, (u32)ITCLI_NOTICE_ITEM_TAKEN})
            FrRegisterNotice(c->frame, code);
        EmptyAll(c);
        break;
    }
    case FR_MSG_ARRANGE:
        if (c && in) CartLayout(c, ((const float*)in)[0], ((const float*)in)[1], true);
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (c && m && m->wanted) *m->wanted = CartLayout(c, m->w, m->h, false);
        return r;
    }
    case FR_MSG_DESTROY:
        if (c) {
            MemFree(c);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (c && in) {
            const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            if (n->childId == C_SLOTS && n->code == 6 && n->in) return OnAsk(c, (const SlotAsk*)n->in);
            if (n->childId == C_SPLIT && n->code == 6 && n->in) {
                const u32* pair = (const u32*)n->in;
                // The pair is the item and the chosen quantity. Lock, free space and the item's
                // existence are tested again because they may have changed while the dialog was
                // open.
                Add(c, pair[0], pair[1], true);
                return 1;
            }
        }
        break;
    case NOTICE_ICON:
    case ITCLI_NOTICE_ITEM_CHANGED:
        if (c && in) {
            // The icon notice carries the item in the parameter itself, the change notice a
            // pointer to it.
            const u32 item = record->message == NOTICE_ICON ? (u32)(uintptr_t)in : *(const u32*)in;
            const i32 i = IndexOf(c, item);
            if (i >= 0) {
                if (!ItCliItemExists(item)) Empty(c, (u32)i, true);
                else FrClearModels(SlotFrame(c, (u32)i));
            }
        }
        break;
    case ITCLI_NOTICE_ITEM_TAKEN:
        if (c && in) {
            const i32 i = IndexOf(c, ((const u32*)in)[1]);
            if (i >= 0) Empty(c, (u32)i, true);
        }
        break;
    case 70:
        if (c && in) Add(c, ((const u32*)in)[0], ((const u32*)in)[1], false);
        return 1;
    case 71:
        if (c && c->count) c->flags &= ~FLAG_WAITING, c->waiting = 0;
        return 1;
    case 72:
        if (c) EmptyAll(c);
        return 1;
    case 73:
        // The waiting addition's own slot: the item may have left the cart meanwhile (it left
        // its bag slot), and then the others stay.
        if (c && (c->flags & FLAG_WAITING)) {
            const i32 i = IndexOf(c, c->waiting);
            c->flags &= ~FLAG_WAITING;
            c->waiting = 0;
            if (i >= 0) {
                const u32 frozen = c->flags & FLAG_FROZEN;
                c->flags &= ~FLAG_FROZEN;
                // Removes the item without a code 7 notification, and even from a frozen cart; the
                // freeze is put back afterwards.
                Empty(c, (u32)i, false);
                c->flags |= frozen;
            }
        }
        return 1;
    case 74:
        if (c && c->locked != ((uintptr_t)in ? 1u : 0u)) {
            c->locked = (uintptr_t)in ? 1 : 0;
            FrClearModels(c->frame);
        }
        return 1;
    case 75:
        if (c) c->flags = (uintptr_t)in ? c->flags | FLAG_FROZEN : c->flags & ~FLAG_FROZEN;
        return 1;
    case GM_ITEM_QUERY_STATE:
        if (c && out) {
            // The caller's buffer must hold 15 values: the count, then item and quantity for each
            // of the 7 slots, with zeros for an empty one.
            u32* o = (u32*)out;
            o[0] = c->count;
            for (u32 i = 0; i < CAPACITY; i++) {
                HFrame s = SlotFrame(c, i);
                o[1 + 2 * i] = SlotItem(s);
                o[2 + 2 * i] = SlotItem(s) ? SlotQuantity(s) : 0;
            }
        }
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The frame list: child frames of any class stacked one beneath the other, with optional
// custom arrangement, measurement and sort order; and the selectable frame list above it,
// which keeps one selected child id.
#include <algorithm>
#include <vector>

#include "Engine/Controls/CtlInt.h"

namespace {

// Stacks child frames from the top down and can keep one of them selected. CtlFrameListProc owns a
// ListData with optional hooks for arranging, measuring and comparing, and passes numbered
// requests to ListRequest. CtlFrameListSelectProc names that proc as its base, looks after the
// selection and hands the rest on through FrDefProc. Order matters there: a selected item is
// released while it still exists and is shown, before the base destroys or hides it. The functions
// at the end wrap some of the requests as plain calls.
enum : u32 {
    STYLE_KEEP_HIDDEN = 0x2000,
    STYLE_WIDEST = 0x4000,
    STYLE_SELECT_NEIGHBOUR = 0x8000,
    STYLE_SELECT_FIRST = 0x10000,
};

struct ListData {
    HFrame frame = 0;
    CtlFrameListArrangeFn arrange = nullptr;
    CtlFrameListMeasureFn measure = nullptr;
    // Returns true when the first item belongs after the second. A tie has to give false, or
    // SortAll would swap equal items. Null means the list is unsorted.
    CtlFrameListCompareFn compare = nullptr;
};

struct SelectData {
    HFrame frame = 0;
    // Kept apart from id because 0 can be a child id. After Clear the old id stays behind, so id
    // has a meaning just while this is set.
    u32 has = 0;
    u32 id = 0;
};

HFrame First(HFrame list) { return FrGetRelative(list, FR_REL_FIRST_CREATED, 0); }
HFrame Last(HFrame list) { return FrGetRelative(list, FR_REL_LAST_CREATED, 0); }
HFrame Next(HFrame list, HFrame item) { return FrGetRelative(list, FR_REL_NEXT_CREATED, item); }
HFrame Prev(HFrame list, HFrame item) { return FrGetRelative(list, FR_REL_PREV_CREATED, item); }

// The items in order; hidden ones only when they keep their place.
void Items(HFrame list, u32 style, Array<HFrame>* out) {
    out->InitGrow16();
    out->Reserve(50, 0);
    for (HFrame f = First(list); f; f = Next(list, f))
        if ((style & STYLE_KEEP_HIDDEN) || FrIsShown(f)) out->Add(f);
}

void Arrange(const ListData* d, const FrMsgRecord* r, void* in) {
    Array<HFrame> items;
    Items(d->frame, r->style, &items);
    if (d->arrange) {
        d->arrange(&items, r, in);
    } else {
        const float* size = (const float*)in;
        // Heights grow upwards, so the stack starts at the list's height and counts down: in a
        // height of 100, items of 20 and 30 are placed at 80 and 50.
        float top = size[1];
        for (u32 i = 0; i < items.count; i++) {
            FrSize s;
            FrGetLayoutSize(&s, items.data[i], FrSize{size[0], 0});
            top -= s.h;
            FrSetRectAnchored(items.data[i], FrPoint{0, top}, FrSize{size[0], s.h});
        }
    }
}

void Measure(const ListData* d, const FrMsgRecord* r, void* in) {
    Array<HFrame> items;
    Items(d->frame, r->style, &items);
    // A custom function gets the raw message and has to write the wanted size itself.
    if (d->measure) {
        d->measure(&items, r, in);
    } else {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize want{0, 0};
        for (u32 i = 0; i < items.count; i++) {
            FrSize s;
            FrGetLayoutSize(&s, items.data[i], FrSize{m->w, 0});
            want.w = std::max(want.w, s.w);
            want.h += s.h;
        }
        // Without the style the list accepts the width it was offered, whatever its items want.
        if (!(r->style & STYLE_WIDEST)) want.w = m->w;
        *m->wanted = want;
    }
}

// Stable bottom-up merge over the sibling order. True when anything moved.
bool SortAll(const ListData* d) {
    if (!d->compare) return false;
    // A copy of the sibling order, hidden items included. Each move is made in the list and
    // repeated here, so the two stay in step.
    std::vector<HFrame> v;
    for (HFrame f = First(d->frame); f; f = Next(d->frame, f)) v.push_back(f);
    bool moved = false;
    size_t n = v.size();
    // The condition counts the runs left, rounded up: five items give 5, 3 and 2 runs at widths 1,
    // 2 and 4, and the loop ends at 8. An empty list gives 0 and skips it.
    for (size_t width = 1; (n + width - 1) / width > 1; width *= 2) {
        for (size_t start = 0; start + width < n; start += 2 * width) {
            size_t p = start, q = start + width, end = std::min(start + 2 * width, n);
            // What is left of the left run lies from p to q, and of the right run from q to end.
            // Putting v[q] in front of v[p] pushes the left run along by one, so both indexes
            // advance. On a tie the left item stays first.
            while (q < end && p < q) {
                if (d->compare(v[p], v[q])) {
                    HFrame moving = v[q];
                    FrMoveSibling(moving, 1, v[p]);
                    v.erase(v.begin() + (ptrdiff_t)q);
                    v.insert(v.begin() + (ptrdiff_t)p, moving);
                    moved = true;
                    p++;
                    q++;
                } else {
                    p++;
                }
            }
        }
    }
    if (moved) FrInvalidateLayout(d->frame);
    return moved;
}

// Moves one item to its sorted place among its neighbours.
void PlaceOne(const ListData* d, HFrame p) {
    // Needs a compare function and expects the other items to be in order already. In 1, 5, 2, 3,
    // 8 the 5 passes 2 and 3 and then makes a single move, to just after 3.
    HFrame list = d->frame;
    HFrame n = Next(list, p);
    if (n && d->compare(p, n)) {
        HFrame after = n;
        for (HFrame b = Next(list, n); b && d->compare(p, b); b = Next(list, b)) after = b;
        FrMoveSibling(p, 0, after);
        FrInvalidateLayout(list);
        return;
    }
    // The same walk towards the front. An item that ties with its neighbour stays where it is.
    HFrame b = Prev(list, p);
    if (b && d->compare(b, p)) {
        HFrame before = b;
        for (HFrame a = Prev(list, b); a && d->compare(a, p); a = Prev(list, a)) before = a;
        FrMoveSibling(p, 1, before);
        FrInvalidateLayout(list);
    }
}

void PlaceNew(const ListData* d, HFrame p) {
    HFrame list = d->frame;
    HFrame first = First(list), last = Last(list);
    // Tries the ends before walking. An item that need not follow the first goes to the front,
    // even on a tie. One that is already last, or belongs before the last, is left to PlaceOne,
    // and any other goes behind the last.
    if (p != first && !d->compare(p, first)) {
        FrMoveSibling(p, 1, first);
        FrInvalidateLayout(list);
    } else if (p == last || d->compare(last, p)) {
        PlaceOne(d, p);
    } else {
        FrMoveSibling(p, 0, last);
        FrInvalidateLayout(list);
    }
}

void Find(HFrame list, const CtlFrameListFind* f, bool visibleOnly) {
    HFrame found = 0;
    // Modes 0 and 1 ask for the item after or before the reference id, 2 and 3 for the first or
    // last. A search that runs out gives frame 0 and id 0; as 0 can also be a real id, test the
    // frame.
    u32 mode = f->mode;
    if (!visibleOnly) {
        if (mode == 0 || mode == 1) {
            HFrame ref = FrGetChild(list, f->reference);
            ED_ASSERT(ref, "CtlFrameList", ED_LINE(mode == 0 ? 490 : 496));
            found = mode == 0 ? Next(list, ref) : Prev(list, ref);
        } else if (mode == 2) {
            found = First(list);
        } else {
            ED_ASSERT(mode == 3, "CtlFrameList", ED_LINE(507));
            found = Last(list);
        }
    } else {
        HFrame at = 0;
        // Hidden items are stepped over in the direction of the search: forwards for modes 0 and
        // 2, backwards for 1 and 3.
        bool forward = true;
        if (mode == 0 || mode == 1) {
            HFrame ref = FrGetChild(list, f->reference);
            ED_ASSERT(ref, "CtlFrameList", ED_LINE(mode == 0 ? 538 : 545));
            forward = mode == 0;
            at = forward ? Next(list, ref) : Prev(list, ref);
        } else if (mode == 2) {
            at = First(list);
        } else {
            ED_ASSERT(mode == 3, "CtlFrameList", ED_LINE(558));
            at = Last(list);
            forward = false;
        }
        while (at && !FrIsShown(at)) at = forward ? Next(list, at) : Prev(list, at);
        found = at;
    }
    if (f->frame) *f->frame = found;
    if (f->childId) *f->childId = found ? FrGetChildId(found) : 0;
}

void Relayout(HFrame list) {
    // An item that appears or disappears alters both the wanted size and the stacking, hence the
    // two calls.
    FrUpdateLayout(list);
    FrInvalidateLayout(list);
}

u32 ListRequest(ListData* d, const FrMsgRecord* r, void* in, void* out) {
    // Answers are written through out, and requests handled here return 0. Several of them carry a
    // child id in the in pointer itself, so it must not be dereferenced there.
    HFrame list = r->frame;
    switch (r->message) {
    case 70: FrDestroyChildren(list); break;
    case 71: {
        const CtlFrameListItemDesc* desc = (const CtlFrameListItemDesc*)in;
        HFrame item = FrCreate(list, desc->style | 0x300, desc->childId, desc->proc, desc->param, nullptr);
        // A sorted list moves the new item to its place before the caller gets the handle.
        if (item && d->compare) PlaceNew(d, item);
        if (out) *(HFrame*)out = item;
        break;
    }
    case 72: {
        HFrame item = FrGetChild(list, (u32)(uintptr_t)in);
        ED_ASSERT(item, "CtlFrameList", ED_LINE(475));
        FrDestroy(item);
        break;
    }
    case 73: Find(list, (const CtlFrameListFind*)in, false); break;
    case 74: Find(list, (const CtlFrameListFind*)in, true); break;
    case 75:
        ED_ASSERT(out, "CtlFrameList", ED_LINE(590));
        *(HFrame*)out = FrGetChild(list, (u32)(uintptr_t)in);
        break;
    case 76: {
        ED_ASSERT(out, "CtlFrameList", ED_LINE(599));
        HFrame item = FrGetChild(list, (u32)(uintptr_t)in);
        ED_ASSERT(item, "CtlFrameList", ED_LINE(602));
        FrPoint pos;
        FrSize size;
        FrGetGeometry(item, &pos, &size, nullptr, nullptr);
        FrPoint root;
        // The item's position is relative to the list, so it is mapped first and the size added
        // afterwards. The result runs left, bottom, right, top.
        FrMapPoint(&root, list, pos, 0);
        float* rect = (float*)out;
        rect[0] = root.x, rect[1] = root.y, rect[2] = root.x + size.w, rect[3] = root.y + size.h;
        break;
    }
    case 77:
        // Hidden items count as well, so a list whose items are all hidden is not reported as
        // empty.
        ED_ASSERT(out, "CtlFrameList", ED_LINE(627));
        *(u32*)out = First(list) ? 0 : 1;
        break;
    case 78: {
        ED_ASSERT(out, "CtlFrameList", ED_LINE(638));
        HFrame item = FrGetChild(list, (u32)(uintptr_t)in);
        ED_ASSERT(item, "CtlFrameList", ED_LINE(641));
        *(u32*)out = FrIsShown(item);
        break;
    }
    case 79: {
        const CtlFrameListMove* m = (const CtlFrameListMove*)in;
        ED_ASSERT(m, "CtlFrameList", ED_LINE(651));
        HFrame item = FrGetChild(list, m->childId);
        ED_ASSERT(item, "CtlFrameList", ED_LINE(659));
        HFrame ref = 0;
        // Just modes 0 and 1, after and before, look at the reference id; the other two ignore it.
        if (m->mode <= 1) {
            ref = FrGetChild(list, m->reference);
            ED_ASSERT(ref, "CtlFrameList", ED_LINE(665));
        } else {
            ED_ASSERT(m->mode <= 3, "CtlFrameList", ED_LINE(676));
        }
        if (m->mode == 0) FrMoveSibling(item, 0, ref);
        else if (m->mode == 1) FrMoveSibling(item, 1, ref);
        else if (m->mode == 2) FrMoveSibling(item, 0, 0);
        else FrMoveSibling(item, 1, 0);
        FrInvalidateLayout(list);
        break;
    }
    case 80: SortAll(d); break;
    case 81: {
        HFrame item = FrGetChild(list, (u32)(uintptr_t)in);
        ED_ASSERT(item, "CtlFrameList", ED_LINE(706));
        // Meant for an item whose place in the order may have changed while the others are still
        // sorted; an unsorted list leaves it alone.
        if (d->compare) PlaceOne(d, item);
        break;
    }
    case 82: {
        CtlFrameListArrangeFn fn = (CtlFrameListArrangeFn)in;
        if (fn != d->arrange) {
            d->arrange = fn;
            FrInvalidateLayout(list);
        }
        break;
    }
    case 83: {
        CtlFrameListMeasureFn fn = (CtlFrameListMeasureFn)in;
        if (fn != d->measure) {
            d->measure = fn;
            FrUpdateLayout(list);
        }
        break;
    }
    case 84: {
        CtlFrameListCompareFn fn = (CtlFrameListCompareFn)in;
        // Setting the same function again does not sort; request 80 does that. Null keeps the
        // present order.
        if (fn != d->compare) {
            d->compare = fn;
            if (fn) SortAll(d);
        }
        break;
    }
    case 85: {
        const uintptr_t* rec = (const uintptr_t*)in;
        HFrame item = FrGetChild(list, (u32)rec[0]);
        ED_ASSERT(item, "CtlFrameList", ED_LINE(756));
        // Comparing before and after avoids a layout when nothing changed. With STYLE_KEEP_HIDDEN
        // a hidden item keeps its place, so the stack stays as it is.
        u32 was = FrIsShown(item);
        FrShow(item, rec[1] != 0);
        if (was != FrIsShown(item) && !(r->style & STYLE_KEEP_HIDDEN)) Relayout(list);
        break;
    }
    default: return FrDefProc(r, in, out);
    }
    return 0;
}

// ---- selection ----

void Clear(SelectData* s) {
    if (!s->has) return;
    // Reset before the messages go out, so a handler that asks for the selection finds none. The
    // item itself must still exist at this point.
    s->has = 0;
    HFrame item = FrGetChild(s->frame, s->id);
    ED_ASSERT(item, "CtlFrameList", ED_LINE(956));
    FrSendMsg(item, 70, nullptr, nullptr);
    FrNotifyParent(s->frame, 7, (void*)(uintptr_t)s->id, nullptr);
}

void Select(SelectData* s, u32 id) {
    // Selecting the same id again sends nothing. Otherwise the old item gets 70 and the parent 7,
    // then the new item gets 71 and the parent 8. The new item must exist and be shown.
    if (s->has && s->id == id) return;
    Clear(s);
    s->has = 1;
    s->id = id;
    HFrame item = FrGetChild(s->frame, id);
    ED_ASSERT(item, "CtlFrameList", ED_LINE(988));
    ED_ASSERT(FrIsShown(item), "CtlFrameList", ED_LINE(991));
    FrSendMsg(item, 71, nullptr, nullptr);
    FrNotifyParent(s->frame, 8, (void*)(uintptr_t)id, nullptr);
}

// The selected item goes away.
void Release(SelectData* s, u32 style) {
    if (!(style & STYLE_SELECT_NEIGHBOUR)) {
        Clear(s);
        return;
    }
    HFrame list = s->frame;
    HFrame item = FrGetChild(list, s->id);
    ED_ASSERT(item, "CtlFrameList", ED_LINE(1016));
    // The search starts from the leaving item, so that item must still be in the list. The next
    // shown item is preferred, then the previous one, and with neither the selection is cleared.
    HFrame to = Next(list, item);
    while (to && !FrIsShown(to)) to = Next(list, to);
    if (!to) {
        to = Prev(list, item);
        while (to && !FrIsShown(to)) to = Prev(list, to);
    }
    if (to) Select(s, FrGetChildId(to));
    else Clear(s);
}

}  // namespace

u32 CtlFrameListProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        ED_ASSERT(*r->param == 0, "CtlFrameList", ED_LINE(89));
        ListData* d = CtlNew<ListData>("CtlFrameList", ED_LINE(90));
        d->frame = r->frame;
        *r->param = (uintptr_t)d;
        return FrDefProc(r, in, out);
    }
    case FR_MSG_DESTROY:
        CtlDelete(CtlGet<ListData>(r));
        *r->param = 0;
        return FrDefProc(r, in, out);
    default: break;
    }
    // Messages that need no ListData leave here, ahead of the assert that the data exists.
    if (r->message != FR_MSG_NOTIFY && r->message != FR_MSG_ARRANGE && r->message != FR_MSG_MEASURE &&
        r->message < FR_MSG_FIRST_REQUEST)
        return FrDefProc(r, in, out);
    ListData* d = CtlGet<ListData>(r);
    ED_ASSERT(d, "CtlFrameList", ED_LINE(108));
    switch (r->message) {
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Item notifications from code 6 up reach the parent inside a notification of code 6, with
        // the item's own record as its argument. That copy lives on this stack, so a receiver must
        // not keep the pointer. Lower codes stop here.
        if (n->code >= 6) {
            FrNotifyRecord copy = *n;
            FrNotifyParent(r->frame, 6, &copy, nullptr);
        }
        return 0;
    }
    case FR_MSG_ARRANGE: Arrange(d, r, in); return 0;
    case FR_MSG_MEASURE: Measure(d, r, in); return 0;
    default: return ListRequest(d, r, in, out);
    }
}

u32 CtlFrameListSelectProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    // Naming the base lets FrDefProc pass on to the plain list what this class leaves to it.
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlFrameListProc; return FrDefProc(r, in, out);
    case FR_MSG_CREATE: {
        ED_ASSERT(*r->param == 0, "CtlFrameList", ED_LINE(921));
        SelectData* s = CtlNew<SelectData>("CtlFrameList", ED_LINE(922));
        s->frame = r->frame;
        *r->param = (uintptr_t)s;
        return FrDefProc(r, in, out);
    }
    case FR_MSG_DESTROY:
        CtlDelete(CtlGet<SelectData>(r));
        *r->param = 0;
        return FrDefProc(r, in, out);
    default: break;
    }
    u32 m = r->message;
    if (m != FR_MSG_NOTIFY && m != 70 && m != 71 && m != 72 && m != 85 && m != 86 && m != 87 && m != 88)
        return FrDefProc(r, in, out);
    SelectData* s = CtlGet<SelectData>(r);
    ED_ASSERT(s, "CtlFrameList", ED_LINE(940));
    switch (m) {
    // Has to come before the base destroys the children, because Clear looks the item up and sends
    // it a message.
    case 70: Clear(s); break;
    case 71: {
        // The base creates the item first, since Select needs an existing child. First equal to
        // Last means it is the sole child, with hidden ones counted.
        u32 result = FrDefProc(r, in, out);
        if ((r->style & STYLE_SELECT_FIRST) && First(r->frame) && First(r->frame) == Last(r->frame))
            Select(s, ((const CtlFrameListItemDesc*)in)->childId);
        return result;
    }
    case 72:
        // Released while the item is still in the list, so that its neighbours can be found; the
        // base destroys it afterwards.
        if (s->has && s->id == (u32)(uintptr_t)in) Release(s, r->style);
        break;
    case 85: {
        const uintptr_t* rec = (const uintptr_t*)in;
        HFrame item = FrGetChild(r->frame, (u32)rec[0]);
        // Runs before the base hides the item, and not at all when it is hidden already.
        if (s->has && s->id == rec[0] && !rec[1] && item && FrIsShown(item)) Release(s, r->style);
        break;
    }
    case 86: Clear(s); return 0;
    case 87:
        ED_ASSERT(out, "CtlFrameList", ED_LINE(1122));
        ((u32*)out)[0] = s->has;
        ((u32*)out)[1] = s->id;
        return 0;
    case 88: Select(s, (u32)(uintptr_t)in); return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // An item asks to be selected with code 7, and the selected one gives up its selection
        // with code 6. Both stop here; a 6 from another item goes on to the base.
        if (n->code == 7) {
            Select(s, n->childId);
            return 0;
        }
        if (n->code == 6 && s->has && s->id == n->childId) {
            Release(s, r->style);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

HFrame CtlFrameListAddItem(HFrame list, u32 style, u32 childId, FrProc proc, uintptr_t param) {
    CtlFrameListItemDesc desc{style, childId, proc, param};
    HFrame item = 0;
    FrSendMsg(list, 71, &desc, &item);
    return item;
}

void CtlFrameListFindItem(HFrame list, u32 mode, u32 reference, HFrame* frame, u32* childId) {
    CtlFrameListFind f{mode, reference, frame, childId};
    FrSendMsg(list, 73, &f, nullptr);
}

void CtlFrameListFindVisibleItem(HFrame list, u32 mode, u32 reference, HFrame* frame, u32* childId) {
    CtlFrameListFind f{mode, reference, frame, childId};
    FrSendMsg(list, 74, &f, nullptr);
}

HFrame CtlFrameListGetItem(HFrame list, u32 childId) {
    HFrame item = 0;
    FrSendMsg(list, 75, (void*)(uintptr_t)childId, &item);
    return item;
}

void CtlFrameListGetItemRect(HFrame list, u32 childId, FrRect* out) {
    ED_ASSERT(out, "CtlFrameList", ED_LINE(1335));
    *out = FrRect{0, 0, 0, 0};
    // The request writes four floats in the order left, bottom, right, top, so the layout of
    // FrRect has to match that.
    FrSendMsg(list, 76, (void*)(uintptr_t)childId, out);
}

void CtlFrameListMoveItem(HFrame list, u32 childId, u32 mode, u32 reference) {
    CtlFrameListMove m{childId, mode, reference};
    FrSendMsg(list, 79, &m, nullptr);
}

u32 CtlFrameListGetSelection(HFrame list, u32* childId) {
    ED_ASSERT(childId, "CtlFrameList", ED_LINE(1511));
    // Slot 0 receives the flag and slot 1 the id. The id can be left over from an earlier
    // selection, so callers should test the return value before using it.
    u32 sel[2] = {0, 0};
    FrSendMsg(list, 87, nullptr, sel);
    *childId = sel[1];
    return sel[0];
}

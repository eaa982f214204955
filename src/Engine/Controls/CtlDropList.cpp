// The drop list: a one-line box showing the selected entry that opens a list of every entry
// below itself, or above when there is no room below. Entries are decoded through the frame's
// text slots, may be kept sorted, and can be stepped with keys or found by typing.
#include <algorithm>
#include <vector>

#include "Engine/Controls/CtlInt.h"

namespace {

// Shows the selected entry in a box and opens the list as a child frame, whose existence as child
// 0 is the open state. Append stores coded text and StartDecode requests it under a new slot; when
// the text arrives, CtlDropListProc puts it into the entry, sorts and lays out again. Keys, mouse
// and the list's notifications lead to Choose, which records the index and tells the parent. Open
// adds rows in entry order, so a row number is also an entry index. The parent may destroy the
// frame while being told, so code that goes on after Choose tests FrIsValid first.
enum : u32 {
    STYLE_KEYBOARD = 0x1000,
    STYLE_BOLD = 0x2000,
    KEY_ESCAPE = 9,
    KEY_ENTER = 20,
    KEY_SPACE = 21,
    KEY_LEFT = 29,
    KEY_DOWN = 28,
    KEY_RIGHT = 30,
    KEY_UP = 31,
    KEY_PAD_ENTER = 105,
};

// text holds the coded string with its terminator and, once decoded, the decoded string behind it.
// decoded is an offset, so it stays right when the vector grows or entries swap places. For the
// coded string ab it is 3.
struct CtlDropListEntry {
    u32 slot = 0;
    i32 decoded = -1;
    u32 value = 0;
    std::vector<wchar> text;
    u32 selectable = 1;
    const wchar* Shown() const { return decoded < 0 ? u"" : text.data() + decoded; }
};

struct DropData {
    HFrame frame = 0;
    std::vector<CtlDropListEntry> entries;
    // Holds no terminator: typedCount, at most 32, tells how much of it is in use.
    wchar typed[32] = {};
    u32 typedCount = 0;
    float maxHeight = 2000;
    i32 selected = -1;
    // A nonzero answer means that the first entry belongs after the second. Null means no sorting.
    CtlDropListCompareFn compare = nullptr;
};

// Shared by the drop lists. A new number for each decoding means that text still under way for an
// earlier request, after a clear or a language change, matches no entry.
u32 g_nextSlot = 0x20000000u;

HFrame Popup(HFrame frame) { return FrGetChild(frame, 0); }

void Redraw(HFrame frame) { CtlClearModels(frame); }
void Relayout(HFrame frame) {
    CtlClearModels(frame);
    FrUpdateLayout(frame);
    if (FrIsValid(frame)) FrInvalidateLayout(frame);
}

// The slot is stored before the request, so a text delivered during the call would already find
// its entry. The entry must hold just its coded string here, because the arriving text is put
// behind it.
void StartDecode(HFrame frame, CtlDropListEntry* e) {
    e->slot = g_nextSlot++;
    CtlDraw().setText(frame, e->text.data(), e->slot);
}

// The entry joins the vector before its decoding starts, since arriving text is matched against
// the vector. d->frame must be set by then.
void Append(DropData* d, const wchar* text, u32 value, u32 selectable) {
    CtlDropListEntry e;
    e.text.assign(text, text + StrLenW(text) + 1);
    e.value = value;
    e.selectable = selectable;
    d->entries.push_back(std::move(e));
    StartDecode(d->frame, &d->entries.back());
}

// Quicksort with the middle entry as pivot; undecoded entries never stop a scan.
void Sort(DropData* d) {
    std::vector<CtlDropListEntry>& e = d->entries;
    if (!d->compare || e.size() < 2) return;
    // An undecoded entry compares as equal to everything, so the order is final only after the
    // sort that follows the last arrival.
    auto after = [&](const CtlDropListEntry& a, const CtlDropListEntry& b) {
        if (a.decoded < 0 || b.decoded < 0) return false;
        return d->compare(a.Shown(), a.value, b.Shown(), b.value) != 0;
    };
    // Inclusive ranges still to be sorted. The bounds are signed because a part before index 0
    // ends at -1, which the lo < hi test then skips.
    std::vector<std::pair<i64, i64>> stack;
    stack.push_back({0, (i64)e.size() - 1});
    while (!stack.empty()) {
        auto [lo, hi] = stack.back();
        stack.pop_back();
        while (lo < hi) {
            std::swap(e[(size_t)lo], e[(size_t)(lo + (hi - lo) / 2)]);
            // The pivot waits at lo while the scans and swaps work on lo + 1 to hi, so this
            // reference keeps naming it until the final swap.
            const CtlDropListEntry& pivot = e[(size_t)lo];
            i64 i = lo + 1, j = hi;
            for (;;) {
                while (i <= j && !after(e[(size_t)i], pivot)) i++;
                while (j >= i && !after(pivot, e[(size_t)j])) j--;
                if (i >= j) break;
                std::swap(e[(size_t)i], e[(size_t)j]);
                i++;
                j--;
            }
            // j now marks the last entry that may stay before the pivot, so this swap puts the
            // pivot in its final place. With C A B, A becomes the pivot, j falls to 0 and the
            // range 1 to 2 is left, which then turns C B into B C.
            std::swap(e[(size_t)lo], e[(size_t)j]);
            // The smaller part first; the larger waits on the stack.
            if (j - lo < hi - j) {
                // Going on with the smaller part at least halves the range each time, which keeps
                // the stack to about log2 of the entry count: some 10 ranges for 1000 entries.
                stack.push_back({j + 1, hi});
                hi = j - 1;
            } else {
                stack.push_back({lo, j - 1});
                lo = j + 1;
            }
        }
    }
}

// Works on a closed list too, where it just releases the characters. The parent hears of the
// closing from the destroyed notification in CtlDropListProc, not from here.
void Close(DropData* d, u32 style) {
    HFrame popup = Popup(d->frame);
    if (popup) FrDestroy(popup);
    if (style & STYLE_KEYBOARD) FrReleaseChars(d->frame);
}

// The list must be closed. user is true for keys and mouse and false for message 79, so the parent
// gets code 8 only for an opening by hand.
void Open(DropData* d, u32 style, bool user) {
    HFrame frame = d->frame;
    ED_ASSERT(!Popup(frame), "CtlDropList", ED_LINE(196));
    // Zeroed, so that without an answer to message 75 the stock popup procedure is used.
    CtlDropListMetrics m{};
    FrSendMsg(frame, 75, nullptr, &m);
    HFrame list = FrCreate(frame, 0x128, 0, m.proc ? m.proc : CtlDropListPopupProc, 0, nullptr);
    if (!list) return;
    FrPushProc(list, CtlDropListPopupMouseProc, 0);
    for (const CtlDropListEntry& e : d->entries) {
        CtlListFieldDesc f{};
        f.flags = 0x22;
        f.text = e.text.data();
        // Bit 0 marks an unselectable row and bit 1 a bold one, so an unselectable row of a bold
        // list gets 3.
        f.value = (e.selectable ? 0 : 1) | ((style & STYLE_BOLD) ? 2 : 0);
        FrSendMsg(list, 70, &f, nullptr);
    }
    if (d->selected >= 0) CtlSendMsg88Param(list, (uintptr_t)(u32)d->selected);
    if (style & STYLE_KEYBOARD) {
        FrGrabChars(frame, 0);
        FrSetFocus(frame);
    }
    if (user) FrNotifyParent(frame, 8, nullptr, nullptr);
}

// Choosing the present index again does nothing and tells nobody. The index is stored before the
// parent is told, so a parent that asks with message 76 gets the new one.
void Choose(DropData* d, i32 index) {
    if (index == d->selected) return;
    HFrame frame = d->frame;
    d->selected = index;
    Redraw(frame);
    FrNotifyParent(frame, 6, (void*)(intptr_t)index, nullptr);
    if (!FrIsValid(frame)) return;
    // Looked up after the notification, because the parent may have closed the list in its
    // handler.
    HFrame popup = Popup(frame);
    if (popup) CtlSendMsg88Param(popup, (uintptr_t)(u32)index);
}

// A prefix test that ignores case for A to Z. A text shorter than the prefix fails at its
// terminator: ab does not match a typed abc.
bool Matches(const wchar* text, const wchar* typed, u32 count) {
    auto fold = [](wchar c) { return c >= 'A' && c <= 'Z' ? (wchar)(c + 32) : c; };
    for (u32 i = 0; i < count && i < 32; i++) {
        if (!text[i] || fold(text[i]) != fold(typed[i])) return false;
    }
    return true;
}

// True when the key was handled.
bool Key(DropData* d, u32 style, u32 key) {
    HFrame frame = d->frame;
    bool open = Popup(frame) != 0;
    i32 n = (i32)d->entries.size();
    switch (key) {
    case KEY_ESCAPE:
    case KEY_ENTER:
    case KEY_PAD_ENTER:
        // Both keys merely close, since each step through the list was already chosen. On a closed
        // list the key goes on to the base procedure.
        if (!open) return false;
        Close(d, style);
        return true;
    case KEY_DOWN:
    case KEY_RIGHT:
        if (!open) {
            Open(d, style, true);
        } else if (n > 0) {
            // Stops at the ends: with 3 entries and index 2 selected, min(3, 2) gives 2 again and
            // Choose ignores it. Without a selection, down starts at the first entry and up at the
            // last.
            Choose(d, d->selected < 0 ? 0 : std::min(d->selected + 1, n - 1));
        }
        return true;
    case KEY_LEFT:
    case KEY_UP:
        if (!open) return false;
        if (n > 0) Choose(d, d->selected < 0 ? n - 1 : std::max(d->selected - 1, 0));
        return true;
    default: break;
    }
    if (!(style & STYLE_KEYBOARD) || !open) return false;
    // Key codes are taken as characters apart from space, which has its own code. Once 32 are
    // held, further keys repeat the search with the same prefix.
    if (d->typedCount < 32) d->typed[d->typedCount++] = key == KEY_SPACE ? u' ' : (wchar)key;
    for (i32 i = 0; i < n; i++)
        if (Matches(d->entries[(size_t)i].Shown(), d->typed, d->typedCount)) {
            Choose(d, i);
            break;
        }
    // When timer 0 fires, the typed prefix is emptied and the next key starts a new search. Until
    // then b followed by e looks for be.
    if (FrIsValid(frame)) FrSetTimer(frame, 0, 1.0f);
    return true;
}

// The row of the open list under a point of the box, or -1.
i32 RowAt(HFrame frame, float x, float y) {
    HFrame popup = Popup(frame);
    if (!popup) return -1;
    struct {
        FrPoint point;
        i32 hit[2];
    } rec{};
    // The hit test needs the point in the list's own coordinates. Message 75 sent to the list
    // finds a row, while the same number sent to the box asks for metrics.
    FrMapPoint(&rec.point, frame, FrPoint{x, y}, popup);
    rec.hit[0] = rec.hit[1] = -1;
    FrSendMsg(popup, 75, &rec, nullptr);
    return rec.hit[1];
}

// rect: the box's frame rectangle relative to its client area {x0, y0, x1, y1}.
void PlacePopup(DropData* d, const float rect[4]) {
    HFrame frame = d->frame, popup = Popup(frame);
    if (!popup) return;
    CtlDropListMetrics m{};
    FrSendMsg(frame, 75, nullptr, &m);
    float W = rect[2] - rect[0];
    FrSize s;
    FrGetLayoutSize(&s, popup, FrSize{W, d->maxHeight});
    // A list measures to all its rows: the open list keeps to the maximum open height and
    // scrolls the rest.
    if (s.h > d->maxHeight) s.h = d->maxHeight;
    float width = W - m.x + m.widthAdjust;
    // y grows upwards, so the list hangs from the box's lower edge: with that edge at 0, no offset
    // and a height of 120, it starts at -120. If that lies below the root's edge, the list is put
    // on top of the box instead.
    FrPoint at{rect[0] + m.x, rect[1] + m.below - s.h};
    FrPoint root;
    FrMapPoint(&root, frame, at, 0);
    if (root.y < 0) at.y = rect[3] + m.above;
    FrSetRectAnchored(popup, at, FrSize{width, s.h});
}

void PaintQuad(HFrame frame, const float rect[4], u32 colour, u32 layer) {
    // Leaves out empty rectangles, such as the part beside the button when the box is no wider
    // than it is high.
    if (rect[0] < rect[2] && rect[1] < rect[3]) CtlAddColourQuad(frame, rect, colour, layer, nullptr);
}

DropData* Data(const FrMsgRecord* r) {
    DropData* d = CtlGet<DropData>(r);
    ED_ASSERT(d, "CtlDropList", ED_LINE(280));
    return d;
}

// -1 stands for the last entry. In an empty list it stays -1 and the assertion fails.
i32 IndexOf(const DropData* d, i32 index, u32 line) {
    if (index == -1) index = (i32)d->entries.size() - 1;
    ED_ASSERT(index >= 0 && index < (i32)d->entries.size(), "CtlDropList", line);
    return index;
}

}  // namespace

// The first switch takes the messages that come before DropData exists or that end it; the second
// relies on it. A case that breaks goes on to the base procedure, one that returns keeps the
// message from it.
u32 CtlDropListProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; return FrDefProc(r, in, out);
    case FR_MSG_CREATE: {
        DropData* d = CtlNew<DropData>("CtlDropList", ED_LINE(265));
        d->frame = frame;
        *r->param = (uintptr_t)d;
        const wchar* list = in ? *(const wchar* const*)in : nullptr;
        // The creation argument points to a pointer to strings laid end to end, closed by an empty
        // one: One, Two and an extra terminator give two entries.
        for (const wchar* p = list; p && *p; p += StrLenW(p) + 1) Append(d, p, 0, 1);
        d->selected = d->entries.empty() ? -1 : 0;
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
        return FrDefProc(r, in, out);
    }
    case FR_MSG_DESTROY:
        CtlDelete(CtlGet<DropData>(r));
        *r->param = 0;
        return FrDefProc(r, in, out);
    default: break;
    }
    if (!r->frame) return FrDefProc(r, in, out);
    DropData* d = Data(r);
    switch (r->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        if (part->part != 0) break;
        const float* rc = part->rect;
        float h = rc[3] - rc[1];
        // A square button as wide as the box is high: in a box 200 by 20 it covers 180 to 200.
        float square[4] = {std::max(rc[0], rc[2] - h), rc[1], rc[2], rc[3]};
        float rest[4] = {rc[0], rc[1], square[0], rc[3]};
        PaintQuad(frame, square, Popup(frame) ? 0xFF8080FFu : 0xFF404040u, part->layer);
        PaintQuad(frame, rest, 0xFF202020u, part->layer);
        return 0;
    }
    case FR_MSG_DRAW:
        if (d->selected >= 0 && d->selected < (i32)d->entries.size()) {
            const CtlDrawMsg* m = (const CtlDrawMsg*)in;
            FrTextRecord rec{d->entries[(size_t)d->selected].Shown(), 0xFFFFFFFFu, {0, 0, m->width, m->height}, 0, 0, 0,
                              nullptr, nullptr};
            // Sent as a message rather than drawn directly, so that a procedure above this one can
            // draw the text its own way; otherwise case 84 draws it.
            FrSendMsg(frame, 84, &rec, nullptr);
            if (!FrIsValid(frame)) return 0;
        }
        break;
    case FR_MSG_INSETS: {
        float* insets = (float*)out;
        insets[0] = insets[1] = insets[3] = 0;
        insets[2] = 16;
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        float lh = CtlDraw().textLineHeight(frame);
        // The line height is also the least width. Undecoded entries are left out, and their
        // arrival brings a new layout.
        float widest = lh;
        for (const CtlDropListEntry& e : d->entries) {
            if (e.decoded < 0) continue;
            float size[2] = {0, 0};
            float rect[4] = {0, 0, 100000, 100000};
            CtlDraw().measureText(size, frame, e.Shown(), StrLenW(e.Shown()), rect, 0, -1, 0, nullptr);
            widest = std::max(widest, size[0]);
        }
        *m->wanted = FrSize{widest, lh};
        break;
    }
    case FR_MSG_ARRANGE: PlacePopup(d, (const float*)in + 2); break;
    case FR_MSG_TEXT_ARRIVED: {
        const FrTextArrived* a = (const FrTextArrived*)in;
        for (CtlDropListEntry& e : d->entries) {
            if (e.slot != a->slot) continue;
            ED_ASSERT(e.decoded < 0, "CtlDropList", ED_LINE(785));
            e.decoded = (i32)e.text.size();
            const wchar* t = a->text ? a->text : u"";
            e.text.insert(e.text.end(), t, t + StrLenW(t) + 1);
            // Sorting moves entries, so e may name another one afterwards; the loop ends here and
            // does not use it again.
            Sort(d);
            Relayout(frame);
            break;
        }
        break;
    }
    case FR_NOTICE_LANGUAGE:
        for (CtlDropListEntry& e : d->entries) {
            if (e.text.empty()) continue;
            // Cuts the old decoded text off, so that the next one again starts right behind the
            // coded string.
            if (e.decoded >= 0) e.text.resize((size_t)e.decoded);
            e.decoded = -1;
            StartDecode(frame, &e);
        }
        break;
    case FR_MSG_KEY_DOWN:
        if (Key(d, r->style, ((const CtlKeyMsg*)in)->key)) return 0;
        break;
    case FR_MSG_TIMER:
        if (((const FrTimerMsg*)in)->id == 0) {
            d->typedCount = 0;
            FrKillTimer(frame, 0);
        }
        break;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m->button != 0) break;
        if (Popup(frame)) Close(d, r->style);
        else Open(d, r->style, true);
        break;
    }
    case FR_MSG_MOUSE_MOVE: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // While the button is held the row is just passed to the list; choosing and telling the
        // parent wait for the release.
        if (!(m->held & 1) || !Popup(frame)) break;
        i32 row = RowAt(frame, m->x, m->y);
        if (row >= 0) CtlSendMsg88Param(Popup(frame), (uintptr_t)(u32)row);
        break;
    }
    case FR_MSG_MOUSE_UP: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m->button != 0 || !Popup(frame)) break;
        i32 row = RowAt(frame, m->x, m->y);
        // A release off the rows leaves the list open, so a plain click on the box opens it and
        // lets it stay.
        if (row < 0) break;
        Choose(d, row);
        if (FrIsValid(frame)) Close(d, r->style);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId != 0) break;
        if (n->code == 10 || n->code == 16) {
            i32 row = ((const CtlListRowPoint*)n->in)->row;
            if (row >= 0 && row < (i32)d->entries.size()) Choose(d, row);
            if (FrIsValid(frame)) Close(d, r->style);
            return 0;
        }
        if (n->code == FR_NOTIFY_CREATED || n->code == FR_NOTIFY_DESTROYED) {
            Relayout(frame);
            // Sent from here so that the parent hears of a closed list whichever path destroyed
            // it.
            if (n->code == FR_NOTIFY_DESTROYED) FrNotifyParent(frame, 7, nullptr, nullptr);
            return 0;
        }
        break;
    }
    case FR_MSG_FOCUS:
        if (!in) Close(d, r->style);
        if (FrIsValid(frame)) Redraw(frame);
        break;
    case FR_MSG_SHOWN:
        if (!in) Close(d, r->style);
        break;
    case FR_MSG_TEXT_STYLE: Relayout(frame); break;
    case 70:
    case 71: {
        const CtlDropListItem* item = (const CtlDropListItem*)in;
        ED_ASSERT(item && item->text, "CtlDropList", ED_LINE(r->message == 70 ? 1182 : 1194));
        Append(d, item->text, item->value, r->message == 70 ? 1 : 0);
        break;
    }
    case 72:
        // The list goes first, because its rows stand for the entries about to be cleared. The
        // parent gets no code 6 for the lost selection.
        Close(d, r->style);
        d->entries.clear();
        d->selected = -1;
        Relayout(frame);
        break;
    case 73: Close(d, r->style); break;
    case 74: *(u32*)in = (u32)d->entries.size(); break;
    case 76: *(i32*)in = d->selected; break;
    case 77: {
        const struct Rec {
            u32 index, size;
            wchar* buffer;
        }* rec = (const Rec*)in;
        // An index past the end gives an empty string, while message 78 asserts on one. Both
        // answer through in, as 74 and 76 do.
        if (rec->buffer && rec->size && rec->index < d->entries.size())
            StrCopyW(rec->buffer, d->entries[rec->index].Shown(), rec->size);
        else if (rec->buffer && rec->size)
            rec->buffer[0] = 0;
        break;
    }
    case 78: {
        const struct Rec {
            u32 index;
            u32* value;
        }* rec = (const Rec*)in;
        ED_ASSERT(rec->index < d->entries.size(), "CtlDropList", ED_LINE(733));
        if (rec->value) *rec->value = d->entries[rec->index].value;
        break;
    }
    case 79:
        if (!Popup(frame)) Open(d, r->style, false);
        break;
    case 80:
        d->maxHeight = *(const float*)in;
        if (Popup(frame)) Relayout(frame);
        break;
    case 81: {
        // Selects without telling the parent, unlike Choose.
        d->selected = IndexOf(d, (i32)(intptr_t)in, ED_LINE(686));
        Redraw(frame);
        if (Popup(frame)) CtlSendMsg88Param(Popup(frame), (uintptr_t)(u32)d->selected);
        break;
    }
    case 82: {
        CtlDropListCompareFn fn = (CtlDropListCompareFn)in;
        if (fn != d->compare) {
            d->compare = fn;
            if (fn) Sort(d);
        }
        break;
    }
    case 83: {
        const i32* rec = (const i32*)in;
        d->entries[(size_t)IndexOf(d, rec[0], ED_LINE(720))].value = (u32)rec[1];
        break;
    }
    case 84: CtlDrawTextRecord(frame, (const FrTextRecord*)in); break;
    default: break;
    }
    if (!FrIsValid(frame)) return 0;
    return FrDefProc(r, in, out);
}

u32 CtlDropListPopupProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_CLASS_QUERY) {
        *((FrClassInfo*)in)->base = CtlListProc;
        return FrDefProc(r, in, out);
    }
    if (r->message == FR_MSG_PAINT && ((const CtlDrawPartMsg*)in)->part == 0) {
        PaintQuad(r->frame, ((const CtlDrawPartMsg*)in)->rect, 0xFF000000u, ((const CtlDrawPartMsg*)in)->layer);
        return 0;
    }
    return FrDefProc(r, in, out);
}

// Follows the mouse while no button is held; a drag that began on the box is handled by the box's
// own mouse move.
u32 CtlDropListPopupMouseProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_MOUSE_MOVE && ((const FrMouseMsg*)in)->held == 0) {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        struct {
            FrPoint point;
            i32 hit[2];
        } rec{FrPoint{m->x, m->y}, {-1, -1}};
        FrSendMsg(r->frame, 75, &rec, nullptr);
        if (rec.hit[1] >= 0) CtlSendMsg88Param(r->frame, (uintptr_t)(u32)rec.hit[1]);
        if (!FrIsValid(r->frame)) return 0;
    }
    return FrDefProc(r, in, out);
}

// The item lives just for the call, which is enough because Append copies the text.
void CtlDropListAddItem(HFrame frame, const wchar* text, u32 value) {
    CtlDropListItem item{text, value};
    FrSendMsg(frame, 70, &item, nullptr);
}

void CtlDropListAddUnselectableItem(HFrame frame, const wchar* text, u32 value) {
    CtlDropListItem item{text, value};
    FrSendMsg(frame, 71, &item, nullptr);
}

void CtlDropListGetItemText(HFrame frame, u32 index, u32 size, wchar* buffer) {
    struct {
        u32 index, size;
        wchar* buffer;
    } rec{index, size, buffer};
    FrSendMsg(frame, 77, &rec, nullptr);
}

u32 CtlDropListGetItemValue(HFrame frame, u32 index) {
    u32 value = 0;
    struct {
        u32 index;
        u32* value;
    } rec{index, &value};
    FrSendMsg(frame, 78, &rec, nullptr);
    return value;
}

u32 CtlDropListIsOpen(HFrame frame) {
    ED_ASSERT(frame, "CtlDropList", ED_LINE(1231));
    return FrGetChild(frame, 0) ? 1 : 0;
}

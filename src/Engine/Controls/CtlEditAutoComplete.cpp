// The edit box with suggestions: a layer over the edit box that keeps the owner's suggestion
// texts, shows those that start with the typed text in a pop-up list under the box, completes
// the typed text inline with the added part selected, and walks the matches with Up and Down.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "Base/Rtl/Hash.h"
#include "Engine/Controls/CtlEditInt.h"

namespace {

// Keeps a hash of texts per edit frame and mirrors it into a list that exists only while the
// pop-up is open. Message 82 replaces the set, a code 6 notification from the edit runs Refresh,
// and arrow keys or item notifications write a text back into the edit. These paths share the last
// typed text and the entry sequence numbers, which double as list item ids. The pop-up is looked
// up by child id on each use instead of being stored, so closing it leaves no handle to reset.
const char kFile[] = "CtlEditAutoComplete";

enum : u32 {
    // With this style the pop-up opens as soon as the edit gets focus and stays open while the
    // text is empty.
    STYLE_OPEN_ON_FOCUS = 0x4000000,
    POPUP_STYLE = 0x20128,
    ITEM_STYLE = 0xE001,
    KEY_DOWN_ARROW = 28,
    KEY_UP_ARROW = 31,
    ITEM_ACTIVATED = 8,
    ITEM_DECODED = 9,
    // A multi-line edit keeps its scroll bar as child 0 and its input-method windows and
    // caps-lock warning as 1 to 3: its pop-up takes the first id past them.
    POPUP_ID = 0,
    POPUP_ID_MULTI_LINE = 4,
};

struct Entry {
    // Points into this entry's own text buffer, so text must not change while the entry is in the
    // table.
    const wchar* key = nullptr;
    Array<wchar> text;
    // Matches the owner's generation once the latest block has named this entry; a differing value
    // marks it for deletion.
    u32 generation = 0;
    u32 sequence = 0;
    HashLinks node;
};

struct AutoObject {
    HFrame edit = 0;
    // The text found by the last Refresh, without the completed part. Step restores it, and
    // Refresh compares lengths with it to tell typing from deleting.
    Array<wchar> last;
    Hash<Entry, HashKeyNameW> entries;
    u32 sequence = 0;
    u32 generation = 0;
};

AutoObject* Object(const FrMsgRecord* r) {
    AutoObject* o = CtlGet<AutoObject>(r);
    ED_ASSERT(o, kFile, ED_LINE(120));
    return o;
}

// The entry leaves the table before it is freed, because the table's links live inside it.
void DeleteEntry(AutoObject* o, Entry* e) {
    o->entries.Remove(e);
    CtlDelete(e);
}

// Fills in defaults first, so a field that the handler of message 83 leaves alone keeps its preset
// value.
CtlEditAutoCompleteArt ReadArt(HFrame edit) {
    CtlEditAutoCompleteArt art{CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, 100.0f};
    FrSendMsg(edit, 83, &art, nullptr);
    return art;
}

bool MultiLine(HFrame edit) { return FrTestStyle(edit, ctledit::STYLE_MULTI_LINE) != 0; }
u32 PopupId(HFrame edit) { return MultiLine(edit) ? POPUP_ID_MULTI_LINE : POPUP_ID; }
HFrame Popup(const AutoObject* o) { return FrGetChild(o->edit, PopupId(o->edit)); }
// Passes a missing pop-up on as 0, so callers need to test only the list.
HFrame PopupList(HFrame popup) { return popup ? CtlViewGetContent(popup) : 0; }

void ItemText(HFrame item, Array<wchar>* out) {
    out->InitGrow128();
    CtlTextSelectableGetText(item, out);
}

// The buffer always holds at least the terminator, so its size minus one is the text length, 0 for
// an empty edit.
void EditText(HFrame edit, std::vector<wchar>* out) {
    u32 n = CtlSendMsg72Get0(edit);
    out->assign(n + 1, 0);
    CtlEditGetText(edit, n + 1, out->data());
    (*out)[n] = 0;
}

// Compares only as many characters as were typed, so an empty typed text matches every item.
bool Matches(const wchar* item, const wchar* typed) { return StrCmpIW(item, typed, (int)StrLenW(typed)) == 0; }

// Shows an item whose display text starts with the typed text and hides the others; items
// whose text is not known yet keep their state.
void ApplyPrefix(HFrame list, HFrame item, const wchar* typed) {
    Array<wchar> text;
    ItemText(item, &text);
    if (!text.count || !text.data[0]) return;
    CtlSendMsg85Pair(list, FrGetChildId(item), Matches(text.data, typed) ? 1 : 0);
}

void Filter(HFrame list, const wchar* typed) {
    HFrame item = 0;
    u32 id = 0;
    CtlFrameListFindItem(list, 2, 0, &item, &id);
    while (item) {
        ApplyPrefix(list, item, typed);
        CtlFrameListFindItem(list, 0, id, &item, &id);
    }
}

// Adds all entries unfiltered, and Refresh narrows them afterwards. The caller must have checked
// that no pop-up exists.
void Open(AutoObject* o) {
    ED_ASSERT(!Popup(o), kFile, ED_LINE(300));
    CtlEditAutoCompleteArt art = ReadArt(o->edit);
    CtlViewChildDesc content{0, CtlFrameListSelectProc, 0};
    HFrame popup = FrCreate(o->edit, POPUP_STYLE, PopupId(o->edit), art.popup, (uintptr_t)&content, nullptr);
    FrSetZOrder(popup, -1);
    HFrame list = PopupList(popup);
    for (Entry* e = o->entries.First(); e; e = o->entries.Next(e))
        CtlFrameListAddItem(list, ITEM_STYLE, e->sequence, art.item, (uintptr_t)e->text.data);
    CtlSendMsg84Param(list, (uintptr_t)CtlTextSelectableCompare);
    // Place runs only when the edit is arranged, so the new pop-up needs a fresh layout pass to
    // get its position.
    FrInvalidateLayout(o->edit);
}

void ClosePopup(AutoObject* o) {
    if (HFrame popup = Popup(o)) FrDestroy(popup);
}

// Takes zero-separated texts and updates the set by mark and sweep, so texts that stay keep their
// entry and item id. With generation 1 holding "a" and "b", a block of "b" and "c" marks "b" with
// 0, creates "c" with 0, and deletes "a", which still has 1.
void SetSuggestions(AutoObject* o, const CtlEditAutoCompleteList* block) {
    ED_ASSERT(block, kFile, ED_LINE(400));
    u32 generation = o->generation ^ 1;
    HFrame list = PopupList(Popup(o));
    CtlEditAutoCompleteArt art{};
    if (list) art = ReadArt(o->edit);
    const wchar* p = block->strings;
    const wchar* end = p ? p + block->length : p;
    while (p && p < end) {
        const wchar* q = p;
        while (q < end && *q) q++;
        // Empty runs are skipped, and the last text may end at the block's length without a zero.
        // A null block pointer skips the loop, so the sweep below empties the set.
        if (q > p) {
            Array<wchar> text;
            text.InitGrow128();
            for (const wchar* c = p; c < q; c++) text.Add(*c);
            text.Add(0);
            // A text repeated in the block finds the entry made for its first occurrence and is
            // only marked again.
            if (Entry* found = o->entries.Find(text.data)) {
                found->generation = generation;
            } else {
                Entry* e = CtlNew<Entry>(kFile, ED_LINE(410));
                e->text.InitGrow128();
                CtlCopyToArray(&e->text, text.data);
                e->key = e->text.data;
                e->generation = generation;
                e->sequence = o->sequence++;
                HashLinks::Init(&e->node);
                o->entries.Add(e, StrHashIW(e->key));
                if (list) CtlFrameListAddItem(list, ITEM_STYLE, e->sequence, art.item, (uintptr_t)e->text.data);
            }
        }
        p = q + 1;
    }
    for (Entry* e = o->entries.First(); e;) {
        // Fetched first, because the entry may be freed before the loop moves on.
        Entry* next = o->entries.Next(e);
        if (e->generation != generation) {
            // The list is told by item id while the entry and its text still exist.
            if (list) FrSendMsg(list, 72, (void*)(uintptr_t)e->sequence, nullptr);
            DeleteEntry(o, e);
        }
        e = next;
    }
    o->generation = generation;
}

void Refresh(AutoObject* o, u32 style) {
    HFrame edit = o->edit;
    std::vector<wchar> typed;
    EditText(edit, &typed);
    u32 n = (u32)typed.size() - 1;
    if (n == 0 && !(style & STYLE_OPEN_ON_FOCUS)) {
        ClosePopup(o);
    } else if (FrHasFocus(edit)) {
        if (!Popup(o)) Open(o);
        HFrame list = PopupList(Popup(o));
        Filter(list, typed.data());
        // Completes only when the text grew, otherwise Backspace would bring back what it just
        // removed. Typing "ne" after "n" with "new" listed sets "new" and passes 3 and 2, so just
        // the "w" is selected.
        if (n > StrLenW(o->last.data)) {
            HFrame item = 0;
            u32 id = 0;
            Array<wchar> text;
            for (CtlFrameListFindVisibleItem(list, 2, 0, &item, &id); item;
                 CtlFrameListFindVisibleItem(list, 0, id, &item, &id)) {
                ItemText(item, &text);
                if (text.count && StrLenW(text.data) >= n && Matches(text.data, typed.data())) break;
            }
            if (item) {
                CtlEditSetText(edit, text.data);
                CtlSendMsg77Pair(edit, StrLenW(text.data), n);
            }
        } else {
            CtlSendMsg86(list);
        }
    }
    // Stores the typed text, not the completed one, so the next typed character still counts as
    // growth.
    CtlCopyToArray(&o->last, typed.data());
}

void OnItem(AutoObject* o, const FrNotifyRecord* item) {
    HFrame list = PopupList(Popup(o));
    if (!item || !list) return;
    if (item->code == ITEM_ACTIVATED) {
        Array<wchar> text;
        // The text is copied out before ClosePopup destroys the item's frame.
        ItemText(item->frame, &text);
        CtlEditSetText(o->edit, text.count ? text.data : u"");
        CtlSendMsg77Pair(o->edit, text.count ? StrLenW(text.data) : 0, 0);
        ClosePopup(o);
    } else if (item->code == ITEM_DECODED && item->in == nullptr) {
        CtlSendMsg81Param(list, item->childId);
        // Filter skipped this item while its text was unknown, so the prefix test is made up for
        // here.
        ApplyPrefix(list, item->frame, o->last.data);
    }
}

void Step(AutoObject* o, bool down) {
    HFrame popup = Popup(o);
    if (!popup) return;
    HFrame list = PopupList(popup);
    u32 selected = 0;
    HFrame item = 0;
    u32 id = 0;
    // From a selection the search goes to the next or previous visible item; without one it starts
    // at the first for Down and the last for Up.
    if (CtlFrameListGetSelection(list, &selected))
        CtlFrameListFindVisibleItem(list, down ? 0 : 1, selected, &item, &id);
    else CtlFrameListFindVisibleItem(list, down ? 2 : 3, 0, &item, &id);
    if (item) {
        CtlSendMsg88Param(list, id);
        Array<wchar> text;
        ItemText(item, &text);
        CtlEditSetText(o->edit, text.count ? text.data : u"");
        FrPoint pos;
        FrSize size;
        FrGetGeometry(item, &pos, &size, nullptr, nullptr);
        FrRect rect{pos.x, pos.y, pos.x + size.w, pos.y + size.h};
        CtlViewShowRect(popup, &rect);
    } else {
        // Stepping past either end leaves the matches and puts the typed text back.
        CtlSendMsg86(list);
        CtlEditSetText(o->edit, o->last.data);
    }
}

// rect: the edit's frame rectangle relative to its client area {x0, y0, x1, y1}.
void Place(AutoObject* o, const float rect[4]) {
    HFrame popup = Popup(o);
    if (!popup) return;
    CtlEditAutoCompleteArt art = ReadArt(o->edit);
    float width = std::max(0.0f, rect[2] - rect[0] - art.xOffset + art.widthAdjust);
    FrSize size;
    FrGetLayoutSize(&size, popup, FrSize{width, art.maxHeight});
    size.h = std::min(size.h, art.maxHeight);
    // Here y grows upward, so the pop-up's origin lies its own height below the edit. With a
    // bottom edge of 0, no gap and a height of 60 that is -60; if the edit's origin sits at 40 in
    // the root, the result is -20, and the pop-up goes above the edit instead.
    FrPoint at{rect[0] + art.xOffset, rect[1] + art.gapBelow - size.h};
    FrPoint root;
    FrMapPoint(&root, o->edit, at, 0);
    if (root.y < 0) at.y = rect[3] + art.gapAbove;
    FrSetRectAnchored(popup, at, FrSize{width, size.h});
}

}  // namespace

u32 CtlEditAutoCompleteProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlEditProc; break;
    case FR_MSG_CREATE: {
        AutoObject* o = CtlNew<AutoObject>(kFile, ED_LINE(100));
        o->edit = frame;
        o->last.InitGrow128();
        CtlCopyToArray(&o->last, u"");
        // The table links entries through their node member and needs its offset to do so.
        o->entries.Init((i32)offsetof(Entry, node), 8);
        *r->param = (uintptr_t)o;
        break;
    }
    case FR_MSG_DESTROY: {
        AutoObject* o = Object(r);
        while (Entry* e = o->entries.First()) DeleteEntry(o, e);
        CtlDelete(o);
        *r->param = 0;
        break;
    }
    case FR_MSG_KEY_DOWN: {
        const CtlKeyMsg* k = (const CtlKeyMsg*)in;
        // A multi-line edit moves its caret between lines with them while nothing is shown.
        if (k && (k->key == KEY_DOWN_ARROW || k->key == KEY_UP_ARROW) && !(MultiLine(frame) && !Popup(Object(r)))) {
            Step(Object(r), k->key == KEY_DOWN_ARROW);
            // Returning here keeps the arrow key from the base edit, even when a single-line edit
            // has no pop-up open.
            return 0;
        }
        break;
    }
    case FR_MSG_FOCUS: {
        AutoObject* o = Object(r);
        if (!in) ClosePopup(o);
        else if ((r->style & STYLE_OPEN_ON_FOCUS) && !Popup(o)) Open(o);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The pop-up wraps the item's own record in its notification, and OnItem receives that
        // inner record.
        if (n && n->childId == PopupId(frame) && n->code == 6 && n->frame == Popup(Object(r)))
            OnItem(Object(r), (const FrNotifyRecord*)n->in);
        break;
    }
    case FR_MSG_NOTIFY_SELF: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n && n->frame == frame && n->code == 6) Refresh(Object(r), r->style);
        break;
    }
    case FR_MSG_ARRANGE: Place(Object(r), (const float*)in + 2); break;
    case 82: SetSuggestions(Object(r), (const CtlEditAutoCompleteList*)in); break;
    default: break;
    }
    // A handler above may have led to the frame's destruction, in which case the message must not
    // go on to the base class.
    if (!FrIsValid(frame)) return 0;
    return FrDefProc(r, in, out);
}

// The account name dialog: the player picks, among his characters' names and the account's own
// name, the one under which the account appears to others, types it again in a small
// confirmation and the request goes to the server; a success closes the vendor window.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Chat/Ct.h"
#include "CommCli/CommCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Skill/GmSkill.h"
#include "Gm/Vn/VnInt.h"
#include "Net/Gc/Gc.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "VnAccountName";

enum : u32 {
    KIND = 0,
    // Counts characters without the terminator, so Name holds 21 wide characters and copies into
    // it pass NAME_CHARS + 1.
    NAME_CHARS = 20,
    HELP = 0,
    LIST = 1,
    BTN_CLOSE = 2,
    BTN_SET = 3,
    CONFIRM = 4,
    RESULT = 5,
    CHANNEL = 10,
    TEXT_DONE = 58769,
    TEXT_CURRENT = 63278,
    // Bits of Page::flags. Either one set keeps the Set button disabled, because UpdateButton
    // tests the whole word against zero.
    FLAG_CONFIRMING = 1,
    FLAG_PENDING = 2,
    // the entry's children
    E_SELECTION = 0,
    E_NAME = 1,
    E_CURRENT = 2,
    // the confirmation's children
    C_TEXT = 0,
    C_EDIT = 1,
    C_OK = 2,
    C_CANCEL = 3,
};

using Name = wchar[NAME_CHARS + 1];

// A null on either side gives false, so a missing current name matches nothing. At most 20
// characters are compared, the length a Name can hold.
bool Same(const wchar* a, const wchar* b) { return a && b && StrCmpW(a, b, NAME_CHARS) == 0; }

// ---- the list's entries: {current flag, name} ----

struct Entry {
    HFrame frame;
    Name name;
};
// Passed by address as the creation parameter. NameEntryProc copies the name into its Entry while
// handling the create message, so both this record and the text may be locals of the caller.
struct EntryParam {
    u32 current;
    const wchar* name;
};

// Asks the entry through request 72 and gets a pointer to its live state, not a copy. The entry
// frees that state when it is destroyed, so the result must not be kept beyond the entry's life. A
// zero frame gives null.
Entry* EntryOf(HFrame f) {
    Entry* e = nullptr;
    if (f) FrSendMsg(f, 72, nullptr, &e);
    return e;
}

// The list's order: an entry comes after another when its name compares greater over the
// shorter of the two lengths.
u32 CompareNames(HFrame a, HFrame b) {
    const Entry *x = EntryOf(a), *y = EntryOf(b);
    if (!x || !y) return 0;
    const u32 la = StrLenW(x->name), lb = StrLenW(y->name);
    // With "Ann" and "Anna" three characters are compared, they are equal, and the result is 0
    // whichever comes first: a name and its own prefix have no order of their own here.
    return StrCmpW(x->name, y->name, (int)(la < lb ? la : lb)) > 0;
}

// Places the entry's children in one shrinking rectangle: the selection over the nearly full area,
// then the current mark, then the name in what r holds after that.
void EntryArrange(HFrame f, float w, float h) {
    FrRect r{0, 0, w, h};
    FrRectInset(1 | 0x10, &r, 2);
    if (HFrame sel = FrGetChild(f, E_SELECTION)) {
        // The selection is placed in a copy, so that r stays as it is for the texts that share the
        // area.
        FrRect all = r;
        FrLayoutPlace(sel, 0x60, &all, nullptr);
    }
    FrRectInset(1 | 0x10, &r, 2);
    FrRectInset(4 | 8, &r, 4);
    // The mark exists only on the entry of the current name. Without it the extra inset of 2 is
    // skipped too.
    if (HFrame mark = FrGetChild(f, E_CURRENT)) {
        FrLayoutPlace(mark, 0xC8, &r, nullptr);
        FrRectInset(8, &r, 2);
    }
    if (HFrame name = FrGetChild(f, E_NAME)) FrLayoutPlace(name, 0x60, &r, nullptr);
}

u32 NameEntryProc(const FrMsgRecord* r, void* in, void* out) {
    Entry* e = (Entry*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        // Zeroed memory keeps the name an empty, terminated string when no name is passed.
        e = (Entry*)MemAlloc(sizeof(Entry), MEM_FLAG_ZERO, kSrc, ED_LINE(100));
        e->frame = r->frame;
        *r->param = (uintptr_t)e;
        const EntryParam* p = in ? *(const EntryParam* const*)in : nullptr;
        if (p && p->name) StrCopyW(e->name, p->name, NAME_CHARS + 1);
        if (HFrame name = FrCreate(r->frame, 0x20300, E_NAME, CtlTextProc, 0, u"TxtName")) {
            CtlTextSetRawText(name, e->name);
            FrSendMsg(name, 75, (void*)(uintptr_t)64, nullptr);
        }
        if (HFrame sel = FrCreate(r->frame, 0, E_SELECTION, GmCtlSelectionProc, 0, nullptr)) FrSetZOrder(sel, -1);
        if (p && p->current)
            if (HFrame mark = VnText(r->frame, CtlTextProc, 0x20300, E_CURRENT, TEXT_CURRENT, u"TxtCurrent")) {
                FrSendMsg(mark, 75, (void*)(uintptr_t)64, nullptr);
                FrSetTextStyle(mark, 2);
            }
        return 1;
    }
    case FR_MSG_DESTROY:
        if (e) {
            // The frame's slot is cleared after the free, so a later message finds null instead of
            // a dangling pointer.
            MemFree(e);
            *r->param = 0;
        }
        break;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // The list hears 7 for a plain press and 8 when the low bit of doublePress is set. Other
        // buttons, and presses without the over flag, are swallowed silently.
        if (m && m->button == 0 && m->over) FrNotifyParent(r->frame, (m->doublePress & 1) ? 8 : 7, nullptr, nullptr);
        return 1;
    }
    case FR_MSG_MOUSE_OVER:
        if (HFrame sel = FrGetChild(r->frame, E_SELECTION)) FrSendMsg(sel, 70, in, nullptr);
        break;
    // 70 deselects and 71 selects. Both run the same code: the comparison with 71 gives the flag
    // for the selection frame and chooses the name's colour.
    case 70:
    case 71:
        if (HFrame sel = FrGetChild(r->frame, E_SELECTION))
            FrSendMsg(sel, 71, (void*)(uintptr_t)(r->message == 71), nullptr);
        VnSetColor(FrGetChild(r->frame, E_NAME), r->message == 71 ? 0xFFFFEAB8 : 0xFFF0F0F0);
        return 1;
    // Here 72 hands out the entry's state for EntryOf; it is not the clear request that the item
    // entry gives the same number.
    case 72:
        if (out) *(Entry**)out = e;
        return 1;
    case FR_MSG_ARRANGE:
        if (in) EntryArrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        // Takes the width offered, or 240 when none is, with a fixed height of 32.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{m->w > 0 ? m->w : 240, 32};
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the confirmation: the name typed again (creation parameter: the name) ----

struct Confirm {
    // Owned by the confirmation's frame. The name is a copy, so it does not depend on the list
    // entry it came from.
    HFrame frame;
    Name name;
};

// Serves both layout passes. With `measured` null it places the children in w by h; otherwise it
// flows them down a rectangle 100000 high and writes the size they need. Both passes must treat
// the same children in the same order, or the dialog's size will not fit its contents.
void ConfirmArrange(HFrame f, float w, float h, FrSize* measured) {
    FrRect r{0, 0, w, measured ? 100000.0f : h};
    FrSize running{0, 0};
    for (u32 id : {(u32)C_TEXT, (u32)C_EDIT})
        if (HFrame c = FrGetChild(f, id)) {
            FrPlaceSize s{};
            if (measured) FrLayoutFlowStep(c, 0x130, &r, &running, &s);
            else FrLayoutPlace(c, 0x130, &r, &s);
            if (measured) FrLayoutInsetStep(0x10, &r, s.outH, &running);
            // Leaves a gap of one text line below each of the two texts. It is taken from the
            // rectangle and also added to the running height, so the measured size includes it.
            FrRectInset(0x10, &r, VnLineHeight(c));
            running.h += VnLineHeight(c);
        }
    float buttons = 0;
    for (u32 id : {(u32)C_CANCEL, (u32)C_OK})
        if (HFrame b = FrGetChild(f, id)) {
            FrPlaceSize s{4, 120, 0, 0, 0, 0, 0};
            if (measured) FrLayoutFlowStep(b, id == C_CANCEL ? 0x109 : 0x89, &r, &running, &s);
            else FrLayoutPlace(b, 0x89, &r, &s);
            // The buttons share one row, so just the taller one counts: a running height of 60 and
            // buttons of 24 and 20 give 300 by 84.
            if (s.outH > buttons) buttons = s.outH;
        }
    if (measured) *measured = FrSize{300, running.h + buttons};
}

u32 ConfirmProc(const FrMsgRecord* r, void* in, void* out) {
    Confirm* c = (Confirm*)*r->param;
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        c = (Confirm*)MemAlloc(sizeof(Confirm), MEM_FLAG_ZERO, kSrc, ED_LINE(180));
        c->frame = r->frame;
        *r->param = (uintptr_t)c;
        const wchar* name = in ? *(const wchar* const*)in : nullptr;
        if (name) StrCopyW(c->name, name, NAME_CHARS + 1);
        if (HFrame text = FrCreate(r->frame, 0x300, C_TEXT, CtlTextMlProc, 0, u"TxtConfirm"))
            CtlTextMlSetText(text, TextFormat(58768, (u32)TEXT_PARAM_STR1, c->name, 0u));
        if (HFrame edit = FrCreate(r->frame, 0x300, C_EDIT, VnEditProc(), 0, u"EditName")) {
            FrSendMsg(edit, 74, (void*)(uintptr_t)NAME_CHARS, nullptr);
            // Lets the player start typing the name at once.
            FrSetFocus(edit);
        }
        // OK starts disabled because nothing has been typed; the edit's notification 6 below
        // decides when it opens.
        if (HFrame ok = VnButton(r->frame, 0x24300, C_OK, 58766, u"BtnOk")) FrEnable(ok, 0);
        VnButton(r->frame, 0x22300, C_CANCEL, 24, u"BtnCancel");
        return 1;
    }
    case FR_MSG_DESTROY:
        if (c) {
            MemFree(c);
            *r->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!c || !n || n->frame == r->frame) break;
        if (n->childId == C_EDIT && n->code == 6) {
            Name typed = {};
            CtlEditGetText(n->frame, NAME_CHARS + 1, typed);
            // Evaluated again on each notification 6 from the edit, so OK is disabled again as
            // soon as the text stops matching.
            if (HFrame ok = FrGetChild(r->frame, C_OK)) FrEnable(ok, Same(typed, c->name));
        } else if (n->childId == C_OK && n->code == 6) {
            // The page receives 6 for confirmed and 7 for cancelled. The confirmation does not
            // destroy itself; CloseConfirm does that.
            FrNotifyParent(r->frame, 6, nullptr, nullptr);
        } else if (n->childId == C_CANCEL && n->code == 6) {
            FrNotifyParent(r->frame, 7, nullptr, nullptr);
        }
        return 1;
    }
    case 70:  // out: the name the player confirms
        // Points into the confirmation's own memory, so the caller must copy the name before
        // destroying the frame.
        if (c && out) *(const wchar**)out = c->name;
        return 1;
    case FR_MSG_ARRANGE:
        if (in) ConfirmArrange(r->frame, ((const float*)in)[0], ((const float*)in)[1], nullptr);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            ConfirmArrange(r->frame, 300, 0, m->wanted);
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the page ----

struct Page {
    // The page's state. FLAG_CONFIRMING is set from OpenConfirm to CloseConfirm, FLAG_PENDING from
    // the sending of the request to its notice. `requested` keeps the name that was sent, because
    // the success text needs it when the answer arrives.
    HFrame frame;
    u32 flags;
    Name requested;
};

HFrame List(const Page* p) { return VnListOf(p->frame, LIST); }

// The current display name (null when there is none).
const wchar* Current() {
    const ChCliOwnInfo* info = ChCliGetOwnCharacterInfo();
    // An empty name counts as none, so callers have to test for null alone.
    return info && info->name && info->name[0] ? info->name : nullptr;
}

// Returns the selected entry's own buffer, or null without a list, a selection or an entry state.
// Copy the text if it must outlive the entry.
const wchar* SelectedName(const Page* p) {
    HFrame list = List(p);
    u32 id = 0;
    if (!list || !CtlFrameListGetSelection(list, &id)) return nullptr;
    const Entry* e = EntryOf(FrGetChild(list, id));
    return e ? e->name : nullptr;
}

void UpdateButton(Page* p) {
    HFrame b = FrGetChild(p->frame, BTN_SET);
    if (!b) return;
    const wchar* selected = SelectedName(p);
    const wchar* current = Current();
    // Set is enabled only with no confirmation open, no request pending and a selected name that
    // differs from the current one. With no current name, any selected name will do.
    FrEnable(b, !p->flags && selected && !(current && Same(selected, current)));
}

// Fills the list with the names of the characters, adds the account's own name if none of them
// equals it, then sorts and selects the first item.
void Fill(Page* p) {
    HFrame list = List(p);
    if (!list) return;
    const wchar* current = Current();
    // The account's own name: the first words of the player's plain name, without a bracketed
    // part after them.
    Name own = {};
    const wchar* plain = ChCliPlayerGetAccountName(ChCliOwnPlayerNumber());
    if (plain) {
        wchar words[NAME_CHARS + 2] = {};
        ChatGetLeadingWords(words, plain, NAME_CHARS + 2);
        const wchar* start = words;
        while (*start == u' ' || *start == u'\t') start++;
        StrCopyW(own, start, NAME_CHARS + 1);
    }
    // Starts true when the own name is unknown, which keeps an empty entry out of the list.
    bool ownListed = !own[0];
    if (!own[0]) LogPrintf(2, "VnAccountName: the player's own name is not known");
    GcCharacterSummary s{};
    u32 i = 0;
    for (; GcGetCharacter(i, &s); i++) {
        // A character with a deletion countdown is not offered, but i still advances, so item ids
        // are character indexes and may have gaps. It does not set ownListed either, so an own
        // name equal to such a character's is still added below.
        if (s.deletionCountdown) continue;
        Name name = {};
        StrCopyW(name, s.name, NAME_CHARS + 1);
        // `param` and `name` last for one pass of the loop; the entry has its own copy by then.
        const EntryParam param{current && Same(current, name), name};
        CtlFrameListAddItem(list, 0, i, NameEntryProc, (uintptr_t)&param);
        if (Same(own, name)) ownListed = true;
    }
    if (!ownListed) {
        const EntryParam param{current && Same(current, own), own};
        // After the loop i is one past the last character index, so the id is unused: with three
        // characters, the second being deleted, the ids are 0, 2 and 3.
        CtlFrameListAddItem(list, 0, i, NameEntryProc, (uintptr_t)&param);
    }
    // The order is set after all items are in and before the first one is looked up, so that the
    // selection falls on the first name in sorted order.
    FrSendMsg(list, 84, (void*)(CtlFrameListCompareFn)CompareNames, nullptr);
    HFrame first = 0;
    u32 firstId = 0;
    CtlFrameListFindItem(list, 2, 0, &first, &firstId);
    // With an empty list nothing is selected, SelectedName gives null and Set stays disabled.
    if (first) FrSendMsg(list, 88, (void*)(uintptr_t)firstId, nullptr);
}

void Create(Page* p, const VnOpenRecord*) {  // the record names only the kind
    HFrame f = p->frame;
    VnText(f, CtlTextProc, 0x100, HELP, 58767, u"TxtHelp");
    // Created before the list is filled, because UpdateButton looks the button up and does nothing
    // when it is absent.
    VnButton(f, 0x20100, BTN_SET, 58766, u"BtnSet");
    VnButton(f, 0x20100, BTN_CLOSE, 967, u"BtnClose");
    VnListView(f, LIST, CtlFrameListSelectProc, 0x18000, u"ListNames");
    Fill(p);
    UpdateButton(p);
    // Both notices arrive in VnAccountNamePageProc, which handles them ahead of the shared page
    // code.
    FrRegisterNotice(f, VN_NOTICE_RESULT);
    FrRegisterNotice(f, VN_NOTICE_DONE);
}

void OpenConfirm(Page* p) {
    const wchar* name = SelectedName(p);
    // Allows one confirmation at a time and needs a selected name to confirm.
    if ((p->flags & FLAG_CONFIRMING) || !name) return;
    p->flags |= FLAG_CONFIRMING;
    // The parameter points into the selected entry; ConfirmProc copies the text during creation.
    if (HFrame c = FrCreate(p->frame, 0x30, CONFIRM, ConfirmProc, (uintptr_t)name, u"Confirm")) {
        GmViewPushDialogProc(c, 0);
        // The new child gets its centred position from Arrange, so the page needs another layout
        // pass.
        FrInvalidateLayout(p->frame);
    }
    UpdateButton(p);
}

// Ends the confirmation either way. A cancel just removes the dialog and enables Set again if the
// selection allows it; a confirmed name is recorded and sent.
void CloseConfirm(Page* p, bool confirmed) {
    HFrame c = FrGetChild(p->frame, CONFIRM);
    // The name sent is the one the player typed again, whatever the list shows by now.
    Name name = {};
    if (c) {
        const wchar* confirmedName = nullptr;
        FrSendMsg(c, 70, nullptr, &confirmedName);
        // Must come before FrDestroy, since the pointer leads into memory the confirmation frees
        // when destroyed.
        if (confirmedName) StrCopyW(name, confirmedName, NAME_CHARS + 1);
        FrDestroy(c);
    }
    p->flags &= ~(u32)FLAG_CONFIRMING;
    if (confirmed && name[0] && !(p->flags & FLAG_PENDING)) {
        StrCopyW(p->requested, name, NAME_CHARS + 1);
        // Set before the request goes out, because the notice handlers ignore an answer while no
        // request is pending.
        p->flags |= FLAG_PENDING;
        UpdateButton(p);
        ChCliSend54(0, p->requested);
        return;
    }
    UpdateButton(p);
}

void Arrange(HFrame f, float w, float h) {
    if (w <= 0 || h <= 0) return;
    const u32 buttons[2] = {BTN_CLOSE, BTN_SET};
    FrRect r{};
    VnArrangeHelpAndButtons(f, HELP, buttons, 2, 100, w, h, &r);
    if (HFrame list = FrGetChild(f, LIST)) FrLayoutPlace(list, 0x60, &r, nullptr);
    if (HFrame c = FrGetChild(f, CONFIRM)) {
        FrSize s{0, 0};
        FrGetLayoutSize(&s, c, FrSize{w, h});
        // Centres the dialog at its measured size: on a page 500 wide, a dialog 300 wide starts at
        // 100.
        FrSetRectAnchored(c, FrPoint{(w - s.w) / 2, (h - s.h) / 2}, s);
    }
}

void OnChild(Page* p, const FrNotifyRecord* n) {
    HFrame f = p->frame;
    if (n->childId == BTN_SET && n->code == 6) {
        OpenConfirm(p);
    } else if (n->childId == BTN_CLOSE && n->code == 6) {
        FrNotifyParent(f, 6, nullptr, nullptr);
    } else if (n->childId == CONFIRM && (n->code == 6 || n->code == 7)) {
        CloseConfirm(p, n->code == 6);
    } else if (n->childId == LIST && !VnListActedOn(f, n, BTN_SET) && (n->code == 7 || n->code == 8)) {
        UpdateButton(p);
    }
}

// The table through which VnPageMessage reaches this page's functions and ids; messages other than
// the two notices go through it.
const VnPageParts<Page> kParts = {kSrc, Create, nullptr, OnChild, Arrange, nullptr, KIND, RESULT, 0};

}  // namespace

u32 VnAccountNamePageProc(const FrMsgRecord* r, void* in, void* out) {
    Page* p = (Page*)*r->param;
    switch (r->message) {
    case VN_NOTICE_RESULT:
        // The kind must match and a request must be pending, so notices of other services leave
        // this page alone.
        if (p && VnWord(in, 0) == KIND && (p->flags & FLAG_PENDING)) {
            // The request is over without success: the name is dropped, Set becomes available
            // again under the usual conditions, and the result box shows the text for the second
            // word.
            p->requested[0] = 0;
            p->flags &= ~(u32)FLAG_PENDING;
            UpdateButton(p);
            VnResultBox(r->frame, RESULT, KIND, VnWord(in, 1));
        }
        return 1;
    case VN_NOTICE_DONE:
        if (p && VnWord(in, 0) == KIND && (p->flags & FLAG_PENDING)) {
            p->flags &= ~(u32)FLAG_PENDING;
            // Uses p->requested, so it has to run before the parent is told to close.
            CommCliPostText(CHANNEL, TextFormat(TEXT_DONE, (u32)TEXT_PARAM_STR1, p->requested, 0u));
            // The window closes with the page: nothing of the page is touched after.
            FrNotifyParent(r->frame, 6, nullptr, nullptr);
        }
        return 1;
    default:
        if (VnPageMessage(kParts, r, in)) return 1;
        break;
    }
    return FrDefProc(r, in, out);
}

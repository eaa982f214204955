// Choosing a game account: one login of the login library may own several game accounts.
// The dialog lists them sorted by name and reports the chosen one, or a cancel.
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Net/Gc/Gc.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"
#include "Ui/UiLogin.h"

namespace {

// Lists the game accounts of one login and hands the chosen name to the parent frame. Creation
// turns the fetched names into row frames, has the list sort them and passes it the child id of a
// first row. A press on a row travels row, list, dialog: the first selects it, and a press on the
// already selected row works the OK button. OK reads the name back from the selected row, stores
// it in the dialog's record and notifies 6 with a pointer to it; Cancel notifies 7. The OK
// button's enabled state is the gate for both ways of choosing.
const char kUiLoginAccountSrc[] = "UiLoginAccount";

enum : u32 {
    ROW_HIGHLIGHT = 0,
    ROW_NAME = 1,
    NAME_CHARS = 64,
    // Set once by Choose and not cleared again, so one dialog reports at most one name.
    FLAG_CHOSEN = 2,
};

const wchar* const* g_testNames = nullptr;
u32 g_testCount = 0;

struct ChooseDlg {
    HFrame frame;
    u32 flags;
    // The parent receives a pointer into this array, so the name is valid only while the dialog
    // exists.
    wchar chosen[128];
};

// Null until the create message has stored the record, which is why the handlers test the result
// before using it.
ChooseDlg* Of(const FrMsgRecord* r) { return r->param ? (ChooseDlg*)*r->param : nullptr; }
HFrame Child(const ChooseDlg* d, u32 id) { return FrGetChild(d->frame, id); }
HFrame ListOf(const ChooseDlg* d) { return CtlViewGetContent(Child(d, UI_CHOOSE_LIST)); }

// Packs the four bytes in memory order r, g, b, a. On a little-endian machine Colour(184, 234,
// 255, 255) gives 0xFFFFEAB8.
u32 Colour(u8 r, u8 g, u8 b, u8 a) {
    const u8 bytes[4] = {r, g, b, a};
    u32 c;
    memcpy(&c, bytes, 4);
    return c;
}

// ---- a row ----

struct Row {
    wchar name[NAME_CHARS + 1];
};

// Reads the name through the frame's user data, because callers such as the sort callback have
// only the frame and not its message record. A row without a record gives an empty text.
void RowName(HFrame row, wchar* out, u32 chars) {
    const Row* r = (const Row*)FrGetUserData(row);
    StrCopyW(out, r ? r->name : u"", chars);
}

u32 RowProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame row = record->frame;
    Row* r = record->param ? (Row*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The input points to the creation parameter, which is itself the pointer to the name;
        // hence the double indirection. A null at either level becomes an empty name.
        const wchar* name = in ? *(const wchar* const*)in : u"";
        r = new (MemAlloc(sizeof(Row), 0, kUiLoginAccountSrc, ED_LINE(60))) Row{};
        // The row keeps its own copy because Create passes a buffer that is reused for the next
        // name.
        StrCopyW(r->name, name ? name : u"", NAME_CHARS + 1);
        *record->param = (uintptr_t)r;
        FrSetUserData(row, (uintptr_t)r);
        HFrame highlight = FrCreate(row, 0, ROW_HIGHLIGHT, UiCtlAnimSelectionProc, 0, nullptr);
        FrSetZOrder(highlight, -1);
        // The highlight starts hidden, and its visibility doubles as the row's selected state,
        // which the mouse handler reads back.
        FrShow(highlight, 0);
        HFrame text = FrCreate(row, 0x20300, ROW_NAME, CtlTextProc, 0, nullptr);
        CtlTextSetRawText(text, r->name);
        FrSendMsg(text, 75, (void*)(uintptr_t)64, nullptr);
        break;
    }
    case FR_MSG_DESTROY:
        // Cleared before the record is freed, so a later RowName on this frame yields an empty
        // text instead of reading released memory.
        FrSetUserData(row, 0);
        if (r) MemFree(r);
        *record->param = 0;
        break;
    case FR_MSG_MOUSE_DOWN: {
        // A press selects the row (7); a press on the selected row chooses it (8).
        const u32 selected = FrIsShown(FrGetChild(row, ROW_HIGHLIGHT));
        FrNotifyParent(row, selected ? 8 : 7, nullptr, nullptr);
        return 0;
    }
    // The list's requests to change the look of a row: 71 selected, 70 not selected. Text colour
    // and highlight must change together, since the highlight decides what the next press means.
    case 70:
    case 71: {
        const u32 selected = record->message == 71;
        const u32 colour = selected ? Colour(184, 234, 255, 255) : Colour(240, 240, 240, 255);
        FrSendMsg(FrGetChild(row, ROW_NAME), 75, (void*)(uintptr_t)colour, nullptr);
        FrShow(FrGetChild(row, ROW_HIGHLIGHT), selected);
        return 0;
    }
    // Copies the name out. The caller's buffer must hold NAME_CHARS + 1 = 65 characters, as no
    // size comes with the request.
    case 72:
        if (!in) EdAssertFail("buffer", kUiLoginAccountSrc, ED_LINE(80));
        RowName(row, (wchar*)in, NAME_CHARS + 1);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Sort callback of the list: 1 only when the first row belongs after the second. Names that
// compare equal give 0 in both directions.
u32 CompareRows(HFrame a, HFrame b) {
    wchar x[NAME_CHARS + 1], y[NAME_CHARS + 1];
    RowName(a, x, NAME_CHARS + 1);
    RowName(b, y, NAME_CHARS + 1);
    return UiChooseAccountCompare(x, y) > 0 ? 1 : 0;
}

// ---- the dialog ----

bool Selected(const ChooseDlg* d, wchar* name) {
    u32 sel[2] = {0, 0};
    HFrame list = ListOf(d);
    if (!list) return false;
    FrSendMsg(list, 87, nullptr, sel);
    HFrame row = sel[0] ? FrGetChild(list, sel[1]) : 0;
    if (!row) return false;
    FrSendMsg(row, 72, name, nullptr);
    return true;
}

void RefreshChoose(const ChooseDlg* d) {
    // The game account already in play is no choice.
    wchar name[NAME_CHARS + 1];
    const wchar* current = ChCliGetCurrentAccountName();
    // The order of the tests matters: Selected fills the name that StrCmpW reads after it. The
    // comparison with the current account covers the full length, so "Anna" in play does not block
    // "Annabel". Once a name is chosen the flag test keeps the button disabled.
    const bool enable = !(d->flags & 3) && Selected(d, name) && !(current && *current && StrCmpW(name, current) == 0);
    FrEnable(Child(d, UI_CHOOSE_OK), enable);
}

void Choose(ChooseDlg* d) {
    if (d->flags & FLAG_CHOSEN) EdAssertFail("!chosen", kUiLoginAccountSrc, ED_LINE(130));
    wchar name[NAME_CHARS + 1];
    if (!Selected(d, name)) return;
    StrCopyW(d->chosen, name, 128);
    // The flag goes up and the button is disabled before the parent hears of the choice, so a
    // second press during the notification finds the button off. The notification comes last, and
    // nothing here uses the record after it.
    d->flags |= FLAG_CHOSEN;
    RefreshChoose(d);
    FrNotifyParent(d->frame, 6, d->chosen, nullptr);
}

// The names the login library reported for this login: an array of texts and its count.
u32 FetchNames(const wchar* const** names) {
    if (g_testNames) {
        *names = g_testNames;
        return g_testCount;
    }
    // The record is zeroed first, so if the call leaves it unfilled the null names pointer makes
    // the count 0.
    GcPortalAccounts list{};
    GcGetPortalAccounts(&list);
    *names = list.names;
    return list.names ? list.count : 0;
}

void Create(ChooseDlg* d) {
    // The content description and the list view must exist before names are added, as ListOf
    // reaches the list through the view.
    FrCreate(d->frame, 256, UI_CHOOSE_TEXT, CtlTextMlProc, (uintptr_t)TextFromId(88097), nullptr);
    FrCreate(d->frame, 0x20100, UI_CHOOSE_OK, UiCtlBtnProc, (uintptr_t)TextFromId(173), nullptr);
    FrCreate(d->frame, 0x20100, UI_CHOOSE_CANCEL, UiCtlBtnProc, (uintptr_t)TextFromId(24), nullptr);
    const CtlViewChildDesc content{0x18000, CtlFrameListSelectProc, 0};
    FrCreate(d->frame, 0x20000, UI_CHOOSE_LIST, UiCtlViewProc, (uintptr_t)&content, nullptr);
    HFrame list = ListOf(d);
    const wchar* const* names = nullptr;
    const u32 count = FetchNames(&names);
    u32 added = 0;
    for (u32 i = 0; i < count; i++) {
        // Null entries are skipped without using up an id: for {"B", null, "A"} the rows get ids 0
        // and 1.
        if (!names[i]) continue;
        wchar name[NAME_CHARS + 1];
        StrCopyW(name, names[i], NAME_CHARS + 1);
        CtlFrameListAddItem(list, 0, added++, RowProc, (uintptr_t)name);
    }
    // Sorting happens once after all rows exist; the ids keep the order of adding, so they say
    // nothing about the sorted position.
    FrSendMsg(list, 84, (void*)CompareRows, nullptr);
    if (HFrame first = FrGetRelative(list, FR_REL_FIRST_CREATED, 0))
        FrSendMsg(list, 88, (void*)(uintptr_t)FrGetChildId(first), nullptr);
    // With no rows the button is simply disabled, without asking the list for a selection.
    if (added) RefreshChoose(d);
    else FrEnable(Child(d, UI_CHOOSE_OK), 0);
}

void OnNotify(ChooseDlg* d, const FrNotifyRecord* n) {
    switch (n->childId) {
    case UI_CHOOSE_TEXT:
        if (n->code == 7 && (uintptr_t)n->in == 1) UiOpenUrlById(10);
        break;
    case UI_CHOOSE_LIST:
        // The list wraps a row's notification in its own code 6, so the row's code is one level
        // down. Code 8 there is the press on an already selected row. It is turned into request 70
        // to the OK button only while that is enabled, so it cannot choose the account already in
        // play.
        if (n->code == 6) {
            const FrNotifyRecord* row = (const FrNotifyRecord*)n->in;
            if (row && row->code == 8) {
                HFrame ok = Child(d, UI_CHOOSE_OK);
                if (FrIsEnabled(ok)) FrSendMsg(ok, 70, nullptr, nullptr);
            }
        } else if (n->code == 8) {
            RefreshChoose(d);
        }
        break;
    case UI_CHOOSE_CANCEL:
        if (n->code == 6) FrNotifyParent(d->frame, 7, nullptr, nullptr);
        break;
    case UI_CHOOSE_OK:
        if (n->code == 6) Choose(d);
        break;
    default: break;
    }
}

}  // namespace

void UiChooseAccountSetNamesForTests(const wchar* const* names, u32 count) {
    // Only the pointer is kept, so the array and its texts must outlive the dialogs created from
    // them.
    g_testNames = names;
    g_testCount = names ? count : 0;
}

// Compares code units, so "Zed" sorts before "anna" (90 is below 97). "Anna" and "Annabel" agree
// over four characters and give 0; a result of 0 therefore does not mean equal names.
i32 UiChooseAccountCompare(const wchar* a, const wchar* b) {
    const u32 n = StrLenW(a) < StrLenW(b) ? StrLenW(a) : StrLenW(b);
    for (u32 i = 0; i < n; i++)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

u32 UiChooseAccountDlgProc(const FrMsgRecord* record, void* in, void* out) {
    ChooseDlg* d = Of(record);
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE:
        d = new (MemAlloc(sizeof(ChooseDlg), 0, kUiLoginAccountSrc, ED_LINE(230))) ChooseDlg{};
        d->frame = record->frame;
        *record->param = (uintptr_t)d;
        Create(d);
        break;
    case FR_MSG_DESTROY:
        if (d) {
            d->~ChooseDlg();
            MemFree(d);
        }
        *record->param = 0;
        break;
    // Child notifications end here and do not reach the default procedure.
    case FR_MSG_NOTIFY:
        if (d) OnNotify(d, (const FrNotifyRecord*)in);
        return 0;
    case FR_MSG_ARRANGE: {
        if (!d) break;
        FrRect area;
        FrGetClientRect(&area, d->frame);
        // All placements work on the same area rectangle, so their order is part of the layout:
        // the text, a gap of one line, the two buttons, and the list last. Cancel and OK use the
        // same placement value and width, which makes Cancel's earlier call decide which of them
        // lies where.
        FrLayoutPlace(Child(d, UI_CHOOSE_TEXT), 304, &area, nullptr);
        FrRectInset(0x10, &area, FrGetTextLineHeight(d->frame));  // the top edge down by a line
        FrPlaceSize size{};
        size.mode = 1;
        size.w = 100;
        FrLayoutPlace(Child(d, UI_CHOOSE_CANCEL), 137, &area, &size);
        FrLayoutPlace(Child(d, UI_CHOOSE_OK), 137, &area, &size);
        FrLayoutPlace(Child(d, UI_CHOOSE_LIST), 96, &area, nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

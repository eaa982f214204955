// The template manager: a page of skill templates and a page of equipment templates, each a
// template browser with buttons to open folders, refresh, delete and rename; and the rename
// dialog, which stores the template under a new name in the page's current folder.
#include <algorithm>
#include <new>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "CommCli/CommCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Templates/Templates.h"
#include "Gm/Templates/TemplatesInt.h"
#include "Text/Text.h"

namespace {

// A tab control holds one page per template kind, and each page owns a browser that is the only
// keeper of the selection: before acting, the page asks it afresh rather than caching an id. The
// rename dialog is a child of the page and reaches it only by notifications, 6 to fetch the
// current folder path and 7 to fetch the kind. Closing runs the other way: the page notifies the
// tabs, which wrap the notice for the manager window, and that destroys itself. Dialog and page
// state hang on their frame's param from create to destroy.
const char kSrc[] = "TemplatesManage";

// Child ids are unique only within one parent, so 0 can be the manager's tabs, a page's close
// button and the dialog's cancel button. The C_ ids other than C_TABS share the page's number
// space with the B_ ids and must not collide with them.
enum : u32 {
    C_TABS = 0,
    B_CLOSE = 0,
    B_DELETE = 1,
    B_OPEN = 2,
    B_REFRESH = 3,
    B_RENAME = 4,
    C_BROWSER = 5,
    C_RENAME = 6,
    R_CANCEL = 0,
    R_RENAME = 1,
    R_EDIT = 2,
    R_LABEL = 3,
    CHAT = 10,
};

// The shell's button procedure when it has one, else the plain control.
FrProc Button() { return GmShellOr(GmShell().button, CtlBtnProc); }

// A chat line: the text with the kind's text (argument 10) and one or two names (8, 9).
void Post(u32 text, u32 kind, const wchar* a, const wchar* b) {
    const CodedString* kindText = TemplateKindText(0, kind);
    // Without a second name its parameter is left out entirely; the closing 0u ends the argument
    // list in both calls.
    if (b)
        CommCliPostText(CHAT, TextFormat(text, (u32)TEXT_PARAM_CODED1, kindText, (u32)TEXT_PARAM_STR1 + 1, a,
                                         (u32)TEXT_PARAM_STR1 + 2, b, 0u));
    else CommCliPostText(CHAT, TextFormat(text, (u32)TEXT_PARAM_CODED1, kindText, (u32)TEXT_PARAM_STR1 + 1, a, 0u));
}

// ---- the rename dialog ----

struct Rename {
    HFrame frame;
    // Never 0, because creation asserts on it.
    u32 id;
};

u32 RenameProc(const FrMsgRecord* record, void* in, void* out) {
    Rename* r = (Rename*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The creation parameter is the id itself, not a pointer to it: the page passes it as the
        // last number to FrCreate.
        const u32 id = in ? (u32) * (const uintptr_t*)in : 0;
        if (!id) EdAssertFail("template id", "TemplatesRenameDlg", ED_LINE(60));
        r = new (MemAlloc(sizeof(Rename), MEM_FLAG_ZERO, kSrc, ED_LINE(61))) Rename{};
        r->frame = record->frame;
        r->id = id;
        *record->param = (uintptr_t)r;
        if (HFrame f = FrCreate(r->frame, 0x20300, R_CANCEL, Button(), 0, u"BtnCancel"))
            CtlBtnSetText(f, TextFromId(24));
        if (HFrame f = FrCreate(r->frame, 0x20300, R_RENAME, Button(), 0, u"BtnRename")) {
            CtlBtnSetText(f, TextFromId(63266));
            // The edit starts empty, so renaming stays off until a notification from the edit
            // finds text in it.
            FrEnable(f, 0);
        }
        const FrProc edit = GmShellOr(GmShell().edit, CtlEditProc);
        if (HFrame f = FrCreate(r->frame, 0x20300, R_EDIT, edit, 0, u"EditName")) {
            // The edit is given the same bound that sizes the buffer its text is read into.
            FrSendMsg(f, 74, (void*)(uintptr_t)TEMPLATE_PATH_CHARS, nullptr);
            FrSetFocus(f);
        }
        if (HFrame f = FrCreate(r->frame, 0x300, R_LABEL, CtlTextProc, 0, u"TxtName"))
            CtlTextSetText(f, TextFromId(63267));
        if (GmShell().dialog) FrPushProc(r->frame, GmShell().dialog, 65);
        const wchar* name = AcctCliTemplateDisplayName(id);
        FrSetTitle(r->frame, TextFormat(63268, (u32)TEXT_PARAM_STR1, name ? name : u"", 0u));
        break;
    }
    case FR_MSG_DESTROY:
        // The param is cleared with the memory, so a later message finds null instead of a freed
        // record.
        if (r) {
            MemFree(r);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!r || !n) break;
        wchar typed[TEMPLATE_PATH_CHARS] = {0};
        // Read for every notification, since both the edit's and the rename button's branches need
        // the current text.
        if (HFrame e = FrGetChild(r->frame, R_EDIT)) CtlEditGetText(e, TEMPLATE_PATH_CHARS, typed);
        if (n->childId == R_EDIT && n->code == 6) {
            if (HFrame b = FrGetChild(r->frame, R_RENAME)) FrEnable(b, typed[0] ? 1 : 0);
            return 1;
        }
        if (n->childId == R_CANCEL && n->code == 6) {
            FrDestroy(r->frame);
            return 1;
        }
        if (n->childId == R_RENAME && n->code == 6) {
            // The button is enabled only while the edit holds text, so an empty name here means
            // that rule was broken.
            if (!typed[0]) EdAssertFail("name", "TemplatesRenameDlg", ED_LINE(101));
            wchar path[TEMPLATE_PATH_CHARS] = {0}, name[TEMPLATE_PATH_CHARS], old[TEMPLATE_PATH_CHARS] = {0};
            // The page has its browser write the current folder into this buffer; it stays empty
            // if there is no browser.
            FrNotifyParent(r->frame, 6, path, nullptr);
            u32 kind = TEMPLATE_KIND_SKILL;
            FrNotifyParent(r->frame, 7, nullptr, &kind);
            // Copied before the rename, because the chat line needs the old name after the
            // template has taken the new one.
            if (const wchar* was = AcctCliTemplateDisplayName(r->id)) StrCopyW(old, was, TEMPLATE_PATH_CHARS);
            u32 status = ACCT_TEMPLATE_STATUS_DONE;
            // A folder and name past the bound is refused whole, never cut.
            if (!TemplateJoinName(path, typed, name)) status = ACCT_TEMPLATE_STATUS_NAME;
            else AcctCliTemplateRename(r->id, name, &status);
            // Success names both old and new; failure names only the old one, which the template
            // still goes by.
            if (status == ACCT_TEMPLATE_STATUS_DONE) Post(63269, kind, old, typed);
            else Post(63270, kind, old, nullptr);
            // Destroying the frame frees r through the destroy message, so r must not be used past
            // this point. The dialog closes after a failure too.
            FrDestroy(r->frame);
            return 1;
        }
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- a page ----

struct Page {
    HFrame frame;
    u32 kind;
};

Page* PageOf(const FrMsgRecord* r) { return (Page*)*r->param; }
HFrame Browser(const Page* p) { return FrGetChild(p->frame, C_BROWSER); }

// Fills s with {template id, 1} for a template, {folder index, 0} for a folder or {0, 1} for
// nothing; the last is preset, so a missing browser reads as no selection.
void Selection(const Page* p, u32 s[2]) {
    s[0] = 0, s[1] = 1;
    if (HFrame b = Browser(p)) FrSendMsg(b, 71, nullptr, s);
}

void Buttons(Page* p) {
    u32 s[2];
    Selection(p, s);
    HFrame del = FrGetChild(p->frame, B_DELETE), open = FrGetChild(p->frame, B_OPEN);
    // Delete and open take turns: a folder shows open, anything else shows delete. The label
    // depends on whether the folder index is 0.
    if (!s[1]) {
        if (open) {
            CtlBtnSetText(open, TextFromId(s[0] ? 59775 : 27));
            FrShow(open, 1);
        }
        if (del) FrShow(del, 0);
    } else {
        if (del) {
            FrShow(del, 1);
            FrEnable(del, s[0] ? 1 : 0);
        }
        if (open) FrShow(open, 0);
    }
    if (HFrame rename = FrGetChild(p->frame, B_RENAME)) FrEnable(rename, s[1] ? 1 : 0);
}

void Delete(Page* p) {
    u32 s[2];
    Selection(p, s);
    // Folders and an empty selection have nothing to delete.
    if (!s[1] || !s[0]) return;
    wchar name[TEMPLATE_PATH_CHARS] = {0};
    // Name and kind are fetched first, since the id no longer stands for a stored template once it
    // is deleted.
    if (const wchar* n = AcctCliTemplateDisplayName(s[0])) StrCopyW(name, n, TEMPLATE_PATH_CHARS);
    const u32 kind = AcctCliTemplateGetType(s[0]);
    u32 status = ACCT_TEMPLATE_STATUS_DONE;
    AcctCliTemplateDelete(s[0], &status);
    Post(status == ACCT_TEMPLATE_STATUS_DONE   ? 54102
         : status == ACCT_TEMPLATE_STATUS_FILE ? 54100
                                               : 54101,
         kind, name, nullptr);
}

// The buttons along the bottom (close at the left; delete or open folder, rename and refresh at
// the right), 100 wide each or sharing the page's width when it is narrower, and the browser
// above them, filling the page.
void Arrange(Page* p, float w, float h) {
    static const u32 kLeft[] = {B_CLOSE}, kRight[] = {B_REFRESH, B_RENAME, B_DELETE, B_OPEN};
    u32 shown = 0;
    // Hidden buttons take no room in the row, so only the shown ones may count towards the share.
    for (u32 id : {(u32)B_CLOSE, (u32)B_REFRESH, (u32)B_RENAME, (u32)B_DELETE, (u32)B_OPEN})
        if (HFrame f = FrGetChild(p->frame, id); f && FrIsShown(f)) shown++;
    // The width left after 4 between neighbours, split evenly. With four buttons shown in a page
    // 370 wide it is (370 - 12) / 4 = 89.5, which is used; at 500 wide it is 122, and the cap of
    // 100 applies. With none shown, the test avoids dividing by zero.
    const float share = shown ? (w - 4.0f * (float)(shown - 1)) / (float)shown : w;
    const FrSize row = TemplatesButtonRow(p->frame, kLeft, 1, kRight, 4, w, std::min(100.0f, share), true);
    if (HFrame f = FrGetChild(p->frame, C_BROWSER))
        FrSetRectAnchored(f, FrPoint{0, row.h + 2}, FrSize{w, std::max(0.0f, h - row.h - 2)});
}

u32 PageProc(const FrMsgRecord* record, void* in, void* out) {
    Page* p = PageOf(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The kind comes as the plain number given to CtlPageAddPage, and no parameter reads as 0.
        const u32 kind = in ? (u32) * (const uintptr_t*)in : 0;
        if (kind > TEMPLATE_KIND_EQUIP) EdAssertFail("kind <= 1", kSrc, ED_LINE(178));
        p = new (MemAlloc(sizeof(Page), MEM_FLAG_ZERO, kSrc, ED_LINE(179))) Page{};
        p->frame = record->frame;
        p->kind = kind;
        *record->param = (uintptr_t)p;
        const struct {
            u32 id, text;
            const wchar* name;
        } buttons[] = {{B_CLOSE, 40, u"BtnClose"},
                       {B_DELETE, 54202, u"BtnDelete"},
                       {B_OPEN, 59775, u"BtnOpen"},
                       {B_REFRESH, 59046, u"BtnRefresh"},
                       {B_RENAME, 63266, u"BtnRename"}};
        for (const auto& b : buttons)
            if (HFrame f = FrCreate(p->frame, 0x20100, b.id, Button(), 0, b.name)) {
                CtlBtnSetText(f, TextFromId(b.text));
                if (b.id == B_DELETE || b.id == B_RENAME) FrEnable(f, 0);
                if (b.id == B_OPEN) FrShow(f, 0);
            }
        if (HFrame b = FrCreate(p->frame, 0x300, C_BROWSER, TemplatesListProc, 0, u"Templates"))
            FrSendMsg(b, 76, (void*)(uintptr_t)kind, nullptr);
        // Must follow the browser's creation, as the button states come from its selection.
        Buttons(p);
        break;
    }
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *record->param = 0;
        }
        break;
    case FR_MSG_ARRANGE:
        if (p && in) Arrange(p, ((const float*)in)[0], ((const float*)in)[1]);
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!p || !n) break;
        switch (n->childId) {
        case B_CLOSE:
            // The page cannot close the window itself; this reaches the manager through the tabs
            // as their code 7, with 6 inside the note.
            if (n->code == 6) FrNotifyParent(p->frame, 6, nullptr, nullptr);
            return 1;
        case B_DELETE:
            if (n->code == 6) Delete(p);
            return 1;
        case B_OPEN:
            if (n->code == 6) {
                if (HFrame b = Browser(p)) FrSendMsg(b, 72, nullptr, nullptr);
                // Opening may leave the page's frame gone, so it is checked before the buttons are
                // updated. A folder change can also change the selection, hence the update.
                if (FrIsValid(p->frame)) Buttons(p);
            }
            return 1;
        case B_REFRESH:
            if (n->code == 6)
                if (HFrame b = Browser(p)) FrSendMsg(b, 73, nullptr, nullptr);
            return 1;
        case B_RENAME:
            if (n->code == 6) {
                u32 s[2];
                Selection(p, s);
                // Only a real template can be renamed, and an existing C_RENAME child blocks a
                // second dialog on the same page.
                if (s[1] && s[0] && !FrGetChild(p->frame, C_RENAME))
                    FrCreate(p->frame, 48, C_RENAME, RenameProc, (uintptr_t)s[0], u"Rename");
            }
            return 1;
        case C_BROWSER:
            // The other codes are swallowed: a double press (7), which loads a template in the
            // load window, does nothing here.
            if (n->code == 6 || n->code == 8) Buttons(p);
            return 1;
        case C_RENAME:
            // The dialog passes its path buffer as the notification's input, and it is handed on
            // as the browser message's output, so the browser fills the dialog's buffer directly.
            if (n->code == 6 && n->in) {
                if (HFrame b = Browser(p)) FrSendMsg(b, 70, nullptr, n->in);
            } else if (n->code == 7 && n->out) {
                *(u32*)n->out = p->kind;
            }
            return 1;
        default: break;
        }
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

}  // namespace

u32 TempltManageProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: {
        // Here the creation parameter is a pointer to numbers, the first being the kind of page to
        // open on; without one the first page opens.
        const u32* p = in ? *(const u32* const*)in : nullptr;
        u32 kind = p ? p[0] : 0;
        if (kind == TEMPLATE_KIND_NONE) kind = TEMPLATE_KIND_SKILL;
        // An out-of-range kind falls back to the skill page instead of asserting as the page does.
        if (kind > TEMPLATE_KIND_EQUIP) kind = TEMPLATE_KIND_SKILL;
        const FrProc tabs = GmShellOr(GmShell().pages, CtlPageProc);
        if (HFrame t = FrCreate(record->frame, 0x300, C_TABS, tabs, 0, u"Pages")) {
            // Each page's number equals the kind passed as its last argument, which lets the kind
            // select the page below. Both pages must be added before that selection.
            CtlPageAddPage(t, TextFromId(54206), 0x300, 0, PageProc, 0);
            CtlPageAddPage(t, TextFromId(54205), 0x300, 1, PageProc, 1);
            CtlPageSelect(t, (i32)kind, 0);
        }
        const FrIntSize minimum = {370, 200};
        FrSetMinSize(record->frame, &minimum);
        break;
    }
    case FR_MSG_ARRANGE:
        // The pages fill the window.
        if (HFrame t = FrGetChild(record->frame, C_TABS); t && in)
            FrSetRectAnchored(t, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; n && n->childId == C_TABS && n->code == 7 && n->in) {
            const u32* note = (const u32*)n->in;  // {page, code, in}
            // Tested on the wrapped code, so a close from either page ends the whole window.
            if (note[1] == 6) FrDestroy(record->frame);
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

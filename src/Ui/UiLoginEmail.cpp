// The change of the login e-mail address, offered by the validation error dialog when the
// validation mail went to a wrong address: the new address twice and the password, checked
// here before the change is sent through the session.
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Net/Gc/Gc.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiError.h"
#include "Ui/UiLogin.h"
#include "Ui/UiLoginInt.h"
#include "Ui/UiMsgBox.h"
#include "Ui/UiReconnect.h"

namespace {

const char kUiLoginEmailSrc[] = "UiLoginEmail";

enum : u32 {
    // Serves twice: as the code of the posted notice that carries the result, and as the context
    // given to UiErrorShow.
    RESULT_CHANGED = 16,
    REQUEST_CHANGE = 2,
    ADDRESS_CHARS = 64,
    PASSWORD_CHARS = 101,
};

// Only marks the frame as created; the dialog's working state lies in its child controls, and the
// helpers below take the frame itself.
struct EmailDlg {
    HFrame frame;
};

EmailDlg* Of(const FrMsgRecord* r) { return r->param ? (EmailDlg*)*r->param : nullptr; }
HFrame Child(HFrame d, u32 id) { return FrGetChild(d, id); }

// Two characters of buffer, one plus the terminator, are enough to tell empty from filled. A
// missing field counts as empty.
bool Filled(HFrame edit) {
    wchar first[2] = {};
    if (edit) CtlEditGetText(edit, 2, first);
    return first[0] != 0;
}

// The box has one child id, so an earlier box is destroyed before a new one takes it.
void Box(HFrame d, const CodedString* text) {
    if (HFrame old = Child(d, UI_EMAIL_BOX)) FrDestroy(old);
    UiMsgBoxCreate(d, UI_EMAIL_BOX, text, 0, 0);
}

// The checks run in order: a valid address, one that differs from the current name, and a matching
// repetition. The first to fail shows its box and returns, so the password is read and the request
// sent only after all three pass.
void Submit(HFrame d) {
    wchar address[ADDRESS_CHARS] = {}, again[ADDRESS_CHARS] = {}, checked[ADDRESS_CHARS] = {};
    CtlEditGetText(Child(d, UI_EMAIL_NEW), ADDRESS_CHARS, address);
    if (UiLoginCheckAccount(checked, address, ADDRESS_CHARS, 0) != 0) {
        Box(d, TextFormat(1276, 7u, address, 0u));
        return;
    }
    // Larger than the address field, so a long current name is not cut down to something that
    // could equal the typed address.
    wchar current[PASSWORD_CHARS] = {};
    GcGetAccountName(current, PASSWORD_CHARS);
    if (StrCmpW(address, current) == 0) {
        Box(d, TextFromId(317));
        return;
    }
    CtlEditGetText(Child(d, UI_EMAIL_AGAIN), ADDRESS_CHARS, again);
    if (StrCmpW(address, again) != 0) {
        Box(d, TextFromId(316));
        return;
    }
    wchar password[PASSWORD_CHARS] = {};
    CtlEditGetText(Child(d, UI_EMAIL_PASSWORD), PASSWORD_CHARS, password);
    FrEnable(d, 0);
    if (!Child(d, UI_EMAIL_WAIT)) FrCreate(d, FR_STYLE_POPUP, UI_EMAIL_WAIT, DlgNetCancelProc, 0, nullptr);
    // Comes before the request, so that an early result still finds the dialog listening.
    FrRegisterNotice(d, FR_NOTICE_POSTED);
    GcChangeAccountName(address, password);
    // Clears only this local copy. The field keeps its text, which Submit reads again when the
    // error box asks for another try.
    memset(password, 0, sizeof password);
}

void OnResult(HFrame d, const UiPostedRecord* p) {
    if (HFrame wait = Child(d, UI_EMAIL_WAIT)) FrDestroy(wait);
    FrUnregisterNotice(d, FR_NOTICE_POSTED);
    UiEmailChanged result{};
    // Preset to failure: a missing or short record skips the copy and so takes the error branch
    // below instead of passing for result 0.
    result.result = -1;
    if (p->data && p->bytes >= sizeof result) {
        memcpy(&result, p->data, sizeof result);
        result.oldName[GC_ACCOUNT_CHARS - 1] = 0;
        result.newName[GC_ACCOUNT_CHARS - 1] = 0;
    } else {
        LogPrintf(1, "E-mail change result of %u bytes", p->bytes);
    }
    // Result 0 hands the names to the parent, and the structure lives only for that call. Result 1
    // reopens the dialog without a message, with the fields as they were. Other values show an
    // error box, and the dialog stays disabled until that box is answered.
    if (result.result == 0) {
        FrNotifyParent(d, 6, &result, nullptr);
    } else if (result.result == 1) {
        FrEnable(d, 1);
    } else {
        UiErrorReply reply{};
        reply.result = (u32)result.result;
        if (HFrame old = Child(d, UI_EMAIL_BOX)) FrDestroy(old);
        UiErrorShow(d, UI_EMAIL_BOX, RESULT_CHANGED, &reply);
    }
}

void OnNotify(HFrame d, const FrNotifyRecord* n) {
    switch (n->childId) {
    case UI_EMAIL_NEW:
    case UI_EMAIL_AGAIN:
    case UI_EMAIL_PASSWORD:
        // Recomputed on each change of any of the three fields, so emptying one disables the
        // button again.
        if (n->code == 6)
            FrEnable(Child(d, UI_EMAIL_SUBMIT), Filled(Child(d, UI_EMAIL_NEW)) && Filled(Child(d, UI_EMAIL_AGAIN)) &&
                                                     Filled(Child(d, UI_EMAIL_PASSWORD)));
        break;
    case UI_EMAIL_SUBMIT:
        if (n->code == 6) Submit(d);
        break;
    case UI_EMAIL_CANCEL:
        if (n->code == 6) FrNotifyParent(d, 7, nullptr, nullptr);
        break;
    case UI_EMAIL_WAIT:
        if (n->code == 7) {
            // Disabled but not destroyed: the box stays until the result notice arrives and
            // OnResult removes it.
            if (HFrame wait = Child(d, UI_EMAIL_WAIT)) FrEnable(wait, 0);
            GcCancelRequest(REQUEST_CHANGE);
        }
        break;
    case UI_EMAIL_BOX:
        // Code 7 repeats the whole submission with the fields unchanged, checks included. Code 6
        // returns to editing with an empty password; the dialog is enabled before the focus is
        // set, because a disabled window cannot usefully hold it.
        if (n->code == 7) {
            Submit(d);
        } else if (n->code == 6) {
            CtlEditSetText(Child(d, UI_EMAIL_PASSWORD), u"");
            if (HFrame box = Child(d, UI_EMAIL_BOX)) FrDestroy(box);
            FrEnable(d, 1);
            FrSetFocus(Child(d, UI_EMAIL_PASSWORD));
        }
        break;
    default: break;
    }
}

HFrame Edit(HFrame d, u32 style, u32 id, u32 chars, const wchar* name) {
    HFrame edit = FrCreate(d, style, id, UiCtlEditProc, 0, name);
    FrSendMsg(edit, 74, (void*)(uintptr_t)chars, nullptr);
    return edit;
}

void Create(HFrame d) {
    wchar account[ADDRESS_CHARS] = {};
    GcGetAccountName(account, ADDRESS_CHARS);
    FrCreate(d, 0x40000, UI_EMAIL_TITLE, CtlTextProc, (uintptr_t)TextFormat(310, 7u, account, 0u), u"TxtTitle");
    FrCreate(d, 0, 4, CtlTextProc, (uintptr_t)TextFromId(312), u"TxtEmail1");
    Edit(d, 0, UI_EMAIL_NEW, ADDRESS_CHARS, u"EditEmail1");
    FrCreate(d, 0, 5, CtlTextProc, (uintptr_t)TextFromId(313), u"TxtEmail2");
    Edit(d, 0, UI_EMAIL_AGAIN, ADDRESS_CHARS, u"EditEmail2");
    FrCreate(d, 0, 6, CtlTextProc, (uintptr_t)TextFromId(172), u"TxtPass");
    Edit(d, 0x1000000, UI_EMAIL_PASSWORD, PASSWORD_CHARS, u"EditPass");
    HFrame submit = FrCreate(d, 0x224002, UI_EMAIL_SUBMIT, UiCtlBtnProc, (uintptr_t)TextFromId(33), u"BtnSubmit");
    // The fields start empty, so the button starts disabled; OnNotify enables it once all three
    // hold text.
    FrEnable(submit, 0);
    FrCreate(d, 0x222000, UI_EMAIL_CANCEL, UiCtlBtnProc, (uintptr_t)TextFromId(24), u"BtnCancel");
    FrApplyLayout(d, u"ActCtlChangeEmail");
}

}  // namespace

u32 UiChangeEmailDlgProc(const FrMsgRecord* record, void* in, void* out) {
    EmailDlg* d = Of(record);
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE:
        // The slot must be empty on creation and filled on destruction; the two assertions catch a
        // message that arrives out of turn.
        if (d) EdAssertFail("!object", kUiLoginEmailSrc, ED_LINE(160));
        d = new (MemAlloc(sizeof(EmailDlg), 0, kUiLoginEmailSrc, ED_LINE(161))) EmailDlg{record->frame};
        *record->param = (uintptr_t)d;
        // Runs after the slot is set, so messages raised by the new children find the object in
        // place.
        Create(record->frame);
        break;
    case FR_MSG_DESTROY:
        if (!d) EdAssertFail("object", kUiLoginEmailSrc, ED_LINE(166));
        MemFree(d);
        *record->param = 0;
        break;
    case FR_MSG_NOTIFY: OnNotify(record->frame, (const FrNotifyRecord*)in); return 0;
    case FR_NOTICE_POSTED: {
        const UiPostedRecord* p = (const UiPostedRecord*)in;
        // The registration brings in other posted notices as well, and only code 16 carries the
        // answer to this request.
        if (p && p->code == RESULT_CHANGED) OnResult(record->frame, p);
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

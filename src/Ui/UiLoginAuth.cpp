// The re-authentication dialog: an operation failed because the account must log in again.
// It asks only for the password of the account in use (the login control with the account
// fixed), logs in through the session as the login dialog does and tells its holder whether
// it succeeded or was cancelled.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "MsCli/MsCli.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiError.h"
#include "Ui/UiLogin.h"
#include "Ui/UiLoginInt.h"
#include "Ui/UiReconnect.h"

namespace {

// Asks again for the password of the account in use and reports the outcome to the parent frame.
// There is no record of its own: the state lives in the child frames and in whether the dialog is
// enabled. Submitting reads the login control, opens the wait popup, starts listening for posted
// notices, disables the dialog and starts the login. The result comes back later as a posted
// notice, which removes the popup and either notifies 6 or shows an error box; closing that box
// enables the dialog for another try.
const char kUiLoginAuthSrc[] = "UiLoginAuth";

enum : u32 {
    CONTEXT_LOGIN = 14,
    NAME_CHARS = 20,
};

HFrame Child(HFrame d, u32 id) { return FrGetChild(d, id); }
HFrame Control(HFrame d) { return Child(d, UI_AUTH_CONTROL); }

// The first word of a text, without the blanks before it.
void FirstWord(wchar* out, const wchar* text, u32 chars) {
    out[0] = 0;
    if (!text) return;
    while (*text == u' ' || *text == u'\t') text++;
    u32 n = 0;
    while (text[n] && text[n] != u' ' && text[n] != u'\t' && n + 1 < chars) out[n] = text[n], n++;
    out[n] = 0;
}

void Create(HFrame d) {
    HFrame title = FrCreate(d, 0, UI_AUTH_TITLE, CtlTextProc, (uintptr_t)TextFromId(343), u"TxtTitle");
    FrSetTextStyle(title, 1);
    wchar account[GC_ACCOUNT_CHARS] = {}, security[NAME_CHARS] = {};
    GcGetAccountName(account, GC_ACCOUNT_CHARS);
    // The security text: the second name of the player's own character when there is one
    // (then it is fixed), else the remembered one.
    u32 style = UI_LOGIN_CTL_FIXED_ACCOUNT | UI_LOGIN_CTL_NO_REMEMBER;
    const u32 player = ChCliGetOwnPlayerNumber();
    const wchar* second = player ? ChCliPlayerGetAccountName(player) : nullptr;
    // A character's name takes precedence over the remembered one, and the style bit then locks
    // the security field so that it cannot be changed.
    if (second && second[0]) {
        FirstWord(security, second, NAME_CHARS);
        style |= UI_LOGIN_CTL_NO_SECURITY;
    } else {
        StrCopyW(security, PrGetString(PR_STRING_SECURITY_CHARACTER_NAME), NAME_CHARS);
    }
    // The record and both texts are locals. That is enough, because the control puts them into its
    // edit fields while it is being created.
    UiLoginCtlInit init{account, security};
    FrCreate(d, style, UI_AUTH_CONTROL, UiLoginCtlProc, (uintptr_t)&init, u"CtlLogin");
    FrCreate(d, 0x224002, UI_AUTH_LOGIN, UiCtlBtnProc, (uintptr_t)TextFromId(344), u"BtnLogin");
    FrCreate(d, 0x222000, UI_AUTH_CANCEL, UiCtlBtnProc, (uintptr_t)TextFromId(345), u"BtnCancel");
    u32 complete = 0;
    // The button's first state is asked for, as later ones come with the control's notifications.
    // The password field starts empty, so the answer is 0 and the button starts disabled.
    FrSendMsg(Control(d), UI_LOGIN_CTL_COMPLETE, nullptr, &complete);
    FrEnable(Child(d, UI_AUTH_LOGIN), complete);
    FrApplyLayout(d, u"ActDlgAuth");
}

void Submit(HFrame d) {
    UiLoginCredentials* c = (UiLoginCredentials*)MemAlloc(sizeof(UiLoginCredentials), 0, kUiLoginAuthSrc, ED_LINE(80));
    memset(c, 0, sizeof *c);
    FrSendMsg(Control(d), UI_LOGIN_CTL_GET, c, nullptr);
    if (!Child(d, UI_AUTH_WAIT)) FrCreate(d, FR_STYLE_POPUP, UI_AUTH_WAIT, DlgNetCancelProc, 0, nullptr);
    // Listening starts before the login does, so that the result finds the dialog registered.
    // OnLoginResult takes the registration back.
    FrRegisterNotice(d, FR_NOTICE_POSTED);
    FrEnable(d, 0);
    GcLoginWithPortal(c->account, c->password, nullptr, c->security);
    // The plain password is overwritten before the block returns to the heap. The login call must
    // be finished with these texts when it returns, since they are gone right after it.
    memset(c, 0, sizeof *c);
    MemFree(c);
}

void ShowError(HFrame d, u32 box, const UiErrorReply* reply) {
    // Removes all three possible boxes first, so at most one is open. The box's id carries the
    // kind of error until it is closed, when OnNotify uses it to pick the field to focus.
    for (u32 id = UI_AUTH_ERROR_NAME; id <= UI_AUTH_ERROR; id++)
        if (HFrame old = Child(d, id)) FrDestroy(old);
    UiErrorShow(d, box, CONTEXT_LOGIN, reply);
}

void OnLoginResult(HFrame d, const UiPostedRecord* p) {
    if (HFrame wait = Child(d, UI_AUTH_WAIT)) FrDestroy(wait);
    FrUnregisterNotice(d, FR_NOTICE_POSTED);
    GcLoginResult r{};
    // Stays at -1 when the notice has no data or fewer bytes than the record needs, so a damaged
    // notice does not pass as a record full of zeros.
    r.result = -1;
    if (p->data && p->bytes >= sizeof r) memcpy(&r, p->data, sizeof r);
    UiErrorReply reply{};
    reply.result = (u32)r.result;
    reply.address = r.address;
    reply.territory = (u32)r.accountTerritory;
    switch (r.result) {
    case GC_RESULT_OK:
        // Done before the parent is told, so whoever reacts to the notification already meets the
        // invalidated masks. The dialog stays disabled on this path; the parent takes over.
        MsCliInvalidateCampaignMasks();
        FrNotifyParent(d, 6, nullptr, nullptr);
        return;
    // A cancelled login shows no box, so the dialog must be enabled here rather than by a box
    // being closed.
    case GC_RESULT_CANCELLED: FrEnable(d, 1); return;
    case 8:
        GcResetSession();
        ShowError(d, UI_AUTH_ERROR, &reply);
        return;
    case 11: ShowError(d, UI_AUTH_ERROR_NAME, &reply); return;
    case 3039:
        // The error display is given 247 in place of 3039, while the box keeps the id meant for
        // the account error.
        reply.result = 247;
        ShowError(d, UI_AUTH_ERROR_ACCOUNT, &reply);
        return;
    default: ShowError(d, UI_AUTH_ERROR, &reply); return;
    }
}

void OnNotify(HFrame d, const FrNotifyRecord* n) {
    switch (n->childId) {
    case UI_AUTH_CONTROL:
        if (n->code == 6) FrEnable(Child(d, UI_AUTH_LOGIN), (uintptr_t)n->in == 1);
        break;
    case UI_AUTH_LOGIN:
        if (n->code == 6) Submit(d);
        break;
    case UI_AUTH_CANCEL:
        if (n->code == 6) FrNotifyParent(d, 7, nullptr, nullptr);
        break;
    case UI_AUTH_WAIT:
        if (n->code == 7) {
            // Cancelling only asks for the end of the request. The popup is disabled against a
            // second cancel and stays until the login result arrives and OnLoginResult destroys
            // it.
            GcCancelRequest(1);
            if (HFrame wait = Child(d, UI_AUTH_WAIT)) FrEnable(wait, 0);
        }
        break;
    case UI_AUTH_ERROR_NAME:
    case UI_AUTH_ERROR_ACCOUNT:
    case UI_AUTH_ERROR:
        if (n->code == 6) {
            if (HFrame box = Child(d, n->childId)) FrDestroy(box);
            // The dialog is enabled before the focus request, because the control gives focus
            // according to which of its fields are usable.
            FrEnable(d, 1);
            FrSendMsg(Control(d), n->childId == UI_AUTH_ERROR_NAME ? UI_LOGIN_CTL_FOCUS : UI_LOGIN_CTL_FOCUS_ACCOUNT,
                      nullptr, nullptr);
        }
        break;
    default: break;
    }
}

}  // namespace

u32 UiDlgAuthProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame d = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlDefProc;
        *info->style |= 0x30;
        break;
    }
    case FR_MSG_CREATE: Create(d); break;
    case FR_MSG_NOTIFY: OnNotify(d, (const FrNotifyRecord*)in); return 0;
    case FR_NOTICE_POSTED: {
        const UiPostedRecord* p = (const UiPostedRecord*)in;
        // Posted notices of other kinds are left alone, and every posted notice still goes on to
        // the default procedure.
        if (p && p->code == GC_NOTICE_LOGIN) OnLoginResult(d, p);
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

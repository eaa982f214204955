// The login dialog: the login control with the remembered account, the login button, the
// territory choice of the regional operators' realms and the links (create an account,
// forgotten password, network diagnostic). It checks the account name, logs in through the
// session behind a cancellable wait box and reads the session's login result.
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Str.h"
#include "Const/GmName.h"
#include "Engine/Controls/Ctl.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"
#include "Friend/Friend.h"
#include "MsCli/MsCli.h"
#include "Net/Diag/Diag.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Snd/Snd.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiError.h"
#include "Ui/UiLogin.h"
#include "Ui/UiLoginInt.h"
#include "Ui/UiMsgBox.h"
#include "Ui/UiReconnect.h"

namespace {

const char kUiLoginDlgSrc[] = "UiLoginDlg";

enum : u32 {
    LINK_SUPPORT = 13,  // the web link control's row of the support site
    ACCOUNT_CHECK_FLAGS = 6,
    PARAM_SECURITY = 40,
    PARAM_ACCOUNT = 41,
};

// The index into kRows is also the index in the drop list: Create adds the items in this order,
// and OnNotify and RefreshTerritories convert through it. Index 1, for example, is territory 5
// with realm mode 1. Reordering the rows is harmless only because both sides read this table.
struct TerritoryRow {
    u32 text;
    i32 territory;
    u32 realmMode;
};
const TerritoryRow kRows[3] = {{47369, 7, 0}, {47368, 5, 1}, {47759, 6, 2}};

struct LoginDlg {
    HFrame frame;
    // Kept from the account state notice until the login succeeds, when it is handed to the
    // parent; a state that comes after the login result is too late for that.
    u32 validationState;
    // Kept here because StartFromControl wipes the credentials long before the result arrives. It
    // is written to the preferences only after a successful login with remembering on, and cleared
    // when the dialog is destroyed.
    wchar security[20];  // the security text of the running login
};

// Null before FR_MSG_CREATE has stored the object and after FR_MSG_DESTROY has cleared the slot,
// which is why the cases of the dialog procedure test it.
LoginDlg* Of(const FrMsgRecord* r) { return r->param ? (LoginDlg*)*r->param : nullptr; }
HFrame Child(const LoginDlg* d, u32 id) { return FrGetChild(d->frame, id); }
HFrame Control(const LoginDlg* d) { return Child(d, UI_LOGIN_DLG_CONTROL); }

void ToControl(const LoginDlg* d, u32 message, void* in = nullptr) {
    if (HFrame c = Control(d)) FrSendMsg(c, message, in, nullptr);
}

// The button needs both the caller's wish and the control's word that its fields are complete.
// Without a control `complete` stays 0 and the button is disabled.
void RefreshButton(const LoginDlg* d, u32 enable) {
    u32 complete = 0;
    if (HFrame c = Control(d)) FrSendMsg(c, UI_LOGIN_CTL_COMPLETE, nullptr, &complete);
    if (HFrame b = Child(d, UI_LOGIN_DLG_BUTTON)) FrEnable(b, enable && complete);
}

// The control follows the dialog (message 12), whoever enables it.
void Enable(const LoginDlg* d, u32 on) { FrEnable(d->frame, on); }

// Runs when the frame reports its new state, so Enable needs to touch the frame alone. The button
// is recomputed only on enabling; while the dialog is disabled, the Enter path in OnNotify tests
// the frame as well as the button.
void OnEnabled(const LoginDlg* d, u32 on) {
    if (HFrame c = Control(d)) FrEnable(c, on);
    if (on) RefreshButton(d, 1);
}

// Back to editing after a cancelled or refused login: the password is typed again.
void BackToEditing(const LoginDlg* d) {
    Enable(d, 1);
    ToControl(d, UI_LOGIN_CTL_CLEAR_PW);
    ToControl(d, UI_LOGIN_CTL_FOCUS);
}

// Brings the realm, the list selection and the visibility in line with the language and the
// server's territory. With language 7 the territory is 5, so row 1 is selected and realm mode 1 is
// sent. A territory found in no row falls back to row 0.
void RefreshTerritories(const LoginDlg* d, u32 language) {
    i32 t = UiLoginListTerritory(language, UiLoginServerTerritory());
    u32 row = 0;
    for (u32 i = 0; i < 3; i++)
        if (kRows[i].territory == t) row = i;
    // Sent straight to the control, so the realm is right even when the list is hidden or absent.
    ToControl(d, UI_LOGIN_CTL_REALM, (void*)(uintptr_t)kRows[row].realmMode);
    HFrame list = Child(d, UI_LOGIN_DLG_TERRITORY);
    if (list) FrSendMsg(list, 81, (void*)(intptr_t)row, nullptr);
    i32 installed = InGetTerritory();
    u32 shown = installed == 5 || installed == 6 || language == 7;
    if (list) FrShow(list, shown);
    if (HFrame label = Child(d, UI_LOGIN_DLG_TERRITORY_LABEL)) FrShow(label, shown);
}

HFrame Link(const LoginDlg* d, u32 id, u32 text, const wchar* name) {
    HFrame link = FrCreate(d->frame, 0, id, CtlTextBtnProc, (uintptr_t)TextFromId(text), name);
    const u8 normal[4] = {184, 234, 255, 255}, hover[4] = {223, 245, 255, 255};
    u32 colour = 0, bright = 0;
    // The four bytes are copied as they lie in memory, which keeps their order whatever the byte
    // order of a u32 is.
    memcpy(&colour, normal, 4);
    memcpy(&bright, hover, 4);
    FrSendMsg(link, 75, &colour, nullptr);
    FrSendMsg(link, 77, &bright, nullptr);
    FrPushProc(link, UiArtLinkMarkerProc, 0);
    return link;
}

void Create(LoginDlg* d, const wchar* email) {
    // The account the pre-game screen was given (the mission client's last account) unless
    // remembered values or the start-up parameters name one.
    UiLoginCtlInit init{email, nullptr};
    // With the flag set, the remembered strings replace the passed account even when they are
    // empty. The start-up parameters below replace a value only when they hold text, so an empty
    // parameter cannot blank a remembered one.
    if (PrGetFlag(PR_FLAG_REMEMBER_ACCOUNT)) {
        init.account = PrGetString(PR_STRING_EMAIL);
        init.security = PrGetString(PR_STRING_SECURITY_CHARACTER_NAME);
    }
    const wchar* account = ParamGetText(PARAM_ACCOUNT);
    const wchar* security = ParamGetText(PARAM_SECURITY);
    if (account && account[0]) init.account = account;
    if (security && security[0]) init.security = security;
    HFrame control = FrCreate(d->frame, 0, UI_LOGIN_DLG_CONTROL, UiLoginCtlProc, (uintptr_t)&init, u"Login");
    FrSetZOrder(control, -1);
    HFrame button =
        FrCreate(d->frame, 0x224002, UI_LOGIN_DLG_BUTTON, UiCtlBtnProc, (uintptr_t)TextFromId(173), u"BtnLogin");
    FrSetTextStyle(button, 1);
    HFrame label = FrCreate(d->frame, 0, UI_LOGIN_DLG_TERRITORY_LABEL, CtlTextProc, (uintptr_t)TextFromId(47364),
                            u"TxtTerritory");
    FrSetZOrder(label, 1);
    HFrame list = FrCreate(d->frame, 0, UI_LOGIN_DLG_TERRITORY, UiCtlDropListProc, 0, u"DrpTerritory");
    FrSetZOrder(list, 1);
    const float height = 100.0f;
    FrSendMsg(list, 80, (void*)&height, nullptr);
    for (const TerritoryRow& row : kRows) {
        CtlDropListItem item{TextFromId(row.text), (u32)row.territory};
        FrSendMsg(list, 70, &item, nullptr);
    }
    // Needs the control, the list and its items, so it comes after all of them are created.
    RefreshTerritories(d, TextGetLanguage());
    Link(d, UI_LOGIN_DLG_CREATE, 174, u"BtnCreate");
    Link(d, UI_LOGIN_DLG_FORGOT, 177, u"BtnForgot");
    Link(d, UI_LOGIN_DLG_NETDIAG, 82770, u"BtnNetDiag");
    HFrame support = FrCreate(d->frame, 0, UI_LOGIN_DLG_SUPPORT, UiCtlUrlProc, LINK_SUPPORT, u"UrlSupport");
    FrPushProc(support, UiArtLinkMarkerProc, 0);
    d->validationState = 0;
    RefreshButton(d, 1);
    // The named layout is applied once all the named children exist; a child added later in this
    // method would miss it.
    FrApplyLayout(d->frame, u"ActDlgLogin");
    FrRegisterNotice(d->frame, FR_NOTICE_LANGUAGE);
}

// Disables the dialog, checks the account, then sends the login. A refused account leaves the
// dialog disabled under the message box until the box reports code 6, when OnNotify goes back to
// editing. `checked` only feeds the message text; the session gets the account as it was given.
void StartLogin(LoginDlg* d, const wchar* account, const wchar* password, const wchar* security) {
    Enable(d, 0);
    wchar checked[64];
    if (UiLoginCheckAccount(checked, account, 64, ACCOUNT_CHECK_FLAGS) != 0) {
        if (HFrame old = Child(d, UI_LOGIN_DLG_BOX)) FrDestroy(old);
        UiMsgBoxCreate(d->frame, UI_LOGIN_DLG_BOX, TextFormat(1276, 7u, checked, 0u), 0, 0);
        return;
    }
    StrCopyW(d->security, security ? security : u"", 20);
    // A pop-up, so that its cancel button stays usable under the disabled dialog.
    FrCreate(d->frame, FR_STYLE_POPUP, UI_LOGIN_DLG_WAIT, DlgNetCancelProc, 0, nullptr);
    // Registered before the request goes out, so that a result posted at once is not missed.
    // OnLoginResult drops the registration again, so outside a login the dialog does not receive
    // these notices.
    FrRegisterNotice(d->frame, FR_NOTICE_POSTED);
    FriendTableClear();
    GcLoginWithPortal(account, password, ParamGetText(PARAM_SECURITY), security);
}

// A non-null override replaces the typed password even when it is empty; only null means "use the
// field". The block is zeroed before the control fills it, so without a control the login sees
// empty strings, not stray memory.
void StartFromControl(LoginDlg* d, const wchar* passwordOverride) {
    UiLoginCredentials* c = (UiLoginCredentials*)MemAlloc(sizeof(UiLoginCredentials), 0, kUiLoginDlgSrc, ED_LINE(150));
    memset(c, 0, sizeof *c);
    ToControl(d, UI_LOGIN_CTL_GET, c);
    StartLogin(d, c->account, passwordOverride ? passwordOverride : c->password, c->security);
    memset(c, 0, sizeof *c);  // no password lingers in freed memory
    MemFree(c);
}

// The wait box and the notice registration end first, for every result. The branch for several
// accounts therefore has to set up both again, while the other branches either tell the parent,
// reopen editing or show an error.
void OnLoginResult(LoginDlg* d, const GcLoginResult& r) {
    if (HFrame wait = Child(d, UI_LOGIN_DLG_WAIT)) FrDestroy(wait);
    FrUnregisterNotice(d->frame, FR_NOTICE_POSTED);
    LogPrintf(0, "OnAccountLogin err=%u", (u32)r.result);
    UiErrorReply reply{};
    reply.result = (u32)r.result;
    reply.address = r.address;
    reply.territory = (u32)r.accountTerritory;
    switch (r.result) {
    case GC_RESULT_OK: {
        // The preferences change only on success, so a refused login leaves the remembered account
        // alone. With remembering off, both strings are emptied so that an older account does not
        // come back.
        if (PrGetFlag(PR_FLAG_REMEMBER_ACCOUNT)) {
            PrSetString(PR_STRING_EMAIL, r.accountName);
            PrSetString(PR_STRING_SECURITY_CHARACTER_NAME, d->security);
        } else {
            PrSetString(PR_STRING_EMAIL, u"");
            PrSetString(PR_STRING_SECURITY_CHARACTER_NAME, u"");
        }
        MsCliInvalidateCampaignMasks();
        // Points at the copy on OnPosted's stack, so the parent must take what it needs before the
        // notification returns.
        UiLoginSuccess success{&r, d->validationState};
        FrNotifyParent(d->frame, 6, &success, nullptr);
        return;
    }
    case GC_RESULT_CANCELLED: BackToEditing(d); return;
    case GC_RESULT_PORTAL_MANY_ACCOUNTS:
        // The login waits on while the player picks one of the game accounts: the choice
        // continues it, a cancel of the choice ends the wait (message 74).
        FrCreate(d->frame, FR_STYLE_POPUP, UI_LOGIN_DLG_WAIT, DlgNetCancelProc, 0, nullptr);
        FrRegisterNotice(d->frame, FR_NOTICE_POSTED);
        FrNotifyParent(d->frame, 9, nullptr, nullptr);
        return;
    // Reported as 247 in a child of its own, and editing reopens at once. The default branch
    // differs: its box keeps the dialog disabled until the player closes it.
    case 3039:
        reply.result = 247;
        if (HFrame old = Child(d, UI_LOGIN_DLG_ERROR)) FrDestroy(old);
        UiErrorShow(d->frame, UI_LOGIN_DLG_ERROR, 14, &reply);
        BackToEditing(d);
        return;
    case 8: GcResetSession(); [[fallthrough]];
    default:
        if (HFrame old = Child(d, UI_LOGIN_DLG_BOX)) FrDestroy(old);
        UiErrorShow(d->frame, UI_LOGIN_DLG_BOX, 14, &reply);
        return;
    }
}

void OnPosted(LoginDlg* d, const UiPostedRecord* p) {
    if (!p || !p->data) return;
    switch (p->code) {
    case GC_NOTICE_LOGIN: {
        // Shorter records are dropped because the copy below reads a whole GcLoginResult; extra
        // bytes in a longer one are ignored. Copying to a local also avoids relying on the
        // alignment of the posted data.
        if (p->bytes < sizeof(GcLoginResult)) {
            LogPrintf(1, "Login result of %u bytes dropped", p->bytes);
            return;
        }
        GcLoginResult r;
        memcpy(&r, p->data, sizeof r);
        // Forces an end to the name, so that storing it as a string cannot run past the array.
        r.accountName[GC_ACCOUNT_CHARS - 1] = 0;
        OnLoginResult(d, r);
        return;
    }
    case GC_NOTICE_ACCOUNT_STATE:
        if (p->bytes >= 4) memcpy(&d->validationState, p->data, 4);
        return;
    // The login is still running here: the word goes to the parent as code 10, and the wait box
    // and the registration stay until a result or message 74 ends them.
    case GC_NOTICE_SECOND_STEP:
        if (p->bytes >= 4) {
            u32 word;
            memcpy(&word, p->data, 4);
            FrNotifyParent(d->frame, 10, (void*)(uintptr_t)word, nullptr);
        }
        return;
    default: return;
    }
}

void RunNetDiag() {
    SndStopAll(100);
    wchar folder[260], path[260];
    InGetUserDataDir(folder, 260);
    PathCreateDirectory(folder, 1);
    StrCopyW(path, folder, 260);
    u32 n = StrLenW(path);
    // Adds a separator only where one is lacking: "C:\Data" and "C:\Data\" both give
    // "C:\Data\NetworkDiag.log". An empty folder gives the bare file name.
    if (n && path[n - 1] != u'\\' && path[n - 1] != u'/') StrCatW(path, u"\\", 260);
    StrCatW(path, u"NetworkDiag.log", 260);
    DiagRun(path);
}

void OnNotify(LoginDlg* d, const FrNotifyRecord* n) {
    switch (n->childId) {
    case UI_LOGIN_DLG_CONTROL:
        if (n->code == 6) {
            if (HFrame b = Child(d, UI_LOGIN_DLG_BUTTON)) FrEnable(b, (uintptr_t)n->in == 1);
        } else if (n->code == 9) {
            // Enter in a field: as the login button, when it may be pressed.
            HFrame b = Child(d, UI_LOGIN_DLG_BUTTON);
            if (b && FrIsEnabled(b) && FrIsEnabled(d->frame)) StartFromControl(d, nullptr);
        }
        break;
    case UI_LOGIN_DLG_BUTTON:
        if (n->code == 6) StartFromControl(d, nullptr);
        break;
    case UI_LOGIN_DLG_CREATE:
        if (n->code == 6) FrNotifyParent(d->frame, 7, nullptr, nullptr);
        break;
    case UI_LOGIN_DLG_TERRITORY: {
        i32 index = (i32)(intptr_t)n->in;
        // The range test keeps an index such as -1, or one past the last row, from reading outside
        // kRows.
        if (n->code == 6 && index >= 0 && index < 3) ToControl(d, UI_LOGIN_CTL_REALM, (void*)(uintptr_t)kRows[index].realmMode);
        break;
    }
    case UI_LOGIN_DLG_FORGOT:
        if (n->code == 6) UiOpenUrlById(11);
        break;
    case UI_LOGIN_DLG_NETDIAG:
        if (n->code == 6) RunNetDiag();
        break;
    case UI_LOGIN_DLG_WAIT:
        if (n->code == 7) {
            // The box is only disabled, so cancel cannot be pressed twice. It is destroyed when
            // the cancelled result reaches OnLoginResult, or by message 74 when no such result
            // will come.
            GcCancelRequest(1);
            if (HFrame wait = Child(d, UI_LOGIN_DLG_WAIT)) FrEnable(wait, 0);
        }
        break;
    case UI_LOGIN_DLG_BOX:
        if (n->code == 6) {
            if (HFrame box = Child(d, UI_LOGIN_DLG_BOX)) FrDestroy(box);
            BackToEditing(d);
        }
        break;
    default: break;
    }
}

}  // namespace

// A nonzero status from the session means the territory is not known; the -1 then falls through
// UiLoginListTerritory to 7.
i32 UiLoginServerTerritory() {
    i32 value = -1;
    return GcGetAuthStatus(&value) == 0 ? value : -1;
}

// The language outranks the server: language 7 gives 5 even if the server says 6. With another
// language 6 stays 6, and -1 or anything else but 5 becomes 7. Each value returned has a row in
// kRows.
i32 UiLoginListTerritory(u32 language, i32 serverTerritory) {
    if (language == 7) return 5;
    return serverTerritory == 5 || serverTerritory == 6 ? serverTerritory : 7;
}

// Zero means the address is accepted. A null account is checked as an empty one.
u32 UiLoginCheckAccount(wchar* out, const wchar* account, u32 outChars, u32 flags) {
    return GmEmailCheck(out, account ? account : u"", outChars, flags);
}

u32 UiLoginDlgProc(const FrMsgRecord* record, void* in, void* out) {
    LoginDlg* d = Of(record);
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE:
        d = new (MemAlloc(sizeof(LoginDlg), 0, kUiLoginDlgSrc, ED_LINE(300))) LoginDlg{};
        d->frame = record->frame;
        *record->param = (uintptr_t)d;
        // The object is in the frame's slot before the children exist, so a notification they
        // raise while being created already finds it.
        Create(d, in ? *(const wchar* const*)in : nullptr);
        break;
    case FR_MSG_DESTROY:
        if (d) {
            memset(d->security, 0, sizeof d->security);
            d->~LoginDlg();
            MemFree(d);
        }
        *record->param = 0;
        break;
    case FR_MSG_FOCUS:
    case FR_MSG_SHOWN:
        // While no login runs: the focus goes on to the fields; the password never outlasts
        // the dialog losing the focus or being hidden.
        if (!d || Child(d, UI_LOGIN_DLG_WAIT)) break;
        if (in) {
            ToControl(d, UI_LOGIN_CTL_FOCUS);
            RefreshButton(d, 1);
        } else {
            ToControl(d, UI_LOGIN_CTL_CLEAR_PW);
        }
        break;
    case FR_MSG_ENABLED:
        if (d) OnEnabled(d, (u32)(uintptr_t)in);
        break;
    case FR_MSG_NOTIFY:
        if (d) OnNotify(d, (const FrNotifyRecord*)in);
        break;
    case FR_NOTICE_LANGUAGE:
        if (d) RefreshTerritories(d, TextGetLanguage());
        break;
    case FR_NOTICE_POSTED:
        if (d) OnPosted(d, (const UiPostedRecord*)in);
        break;
    // A null parameter becomes an empty password, not null, since null would make StartFromControl
    // take the typed one.
    case 70:
        if (d) StartFromControl(d, in ? (const wchar*)in : u"");
        return 0;
    case 71: if (d) ToControl(d, UI_LOGIN_CTL_CLEAR); return 0;
    case 72: if (d) ToControl(d, UI_LOGIN_CTL_CLEAR_PW); return 0;
    // `in` is the caller's credentials block, which the control fills just as it does for
    // StartFromControl.
    case 73: if (d) ToControl(d, UI_LOGIN_CTL_GET, in); return 0;
    case 74:
        // The login was given up where the session has no request to cancel (the login library
        // waiting for a second step): no cancelled result will come, so the wait ends here.
        if (d && Child(d, UI_LOGIN_DLG_WAIT)) {
            FrDestroy(Child(d, UI_LOGIN_DLG_WAIT));
            FrUnregisterNotice(d->frame, FR_NOTICE_POSTED);
            BackToEditing(d);
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

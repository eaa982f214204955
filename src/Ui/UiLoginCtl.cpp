// The login control: account (with the realm suffix of the regional operators' realms),
// password, the remember check button and the security field, behind a wrapper that forwards
// the owner's requests. It reports after every change whether it is complete.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiLogin.h"

namespace {

// Collects account, password and security text for the dialogs that log in. An outer frame creates
// the real control as its child 0, passes requests and the enabled state down to it and its
// notifications up, so owners deal with the outer frame only. The inner control keeps a small
// record with the realm mode and the suffix currently shown. Each edit notification refreshes that
// suffix if the account changed and then reports completeness to the owner. The suffix shown is
// also the one added when the credentials are read out, so the label and the account sent agree.
const char kUiLoginCtlSrc[] = "UiLoginCtl";

enum : u32 {
    ID_TXT_ACCOUNT = 0,
    ID_TXT_PASSWORD = 3,
    ID_TXT_SECURITY_TITLE = 5,
    ID_TXT_SECURITY_DESC = 6,
    ID_SUFFIX = 0,  // child of the account edit
    ACCOUNT_CHARS = 64,
    // Far above the 100 characters kept, so that the typed length can be reported even when the
    // password is cut.
    PASSWORD_READ_CHARS = 404,
    PASSWORD_KEPT_CHARS = 100,
    SECURITY_CHARS = 20,
    // The state before an owner picks a realm; the realm request accepts only 0 to 2, so there is
    // no way back to it.
    REALM_NONE = 3,
};

struct LoginCtl {
    HFrame frame;
    u32 style;
    u32 realmMode;
    u32 suffixKind;  // the kind the label shows; 0 without a label
};

LoginCtl* Of(const FrMsgRecord* r) { return r->param ? (LoginCtl*)*r->param : nullptr; }

HFrame Child(const LoginCtl* c, u32 id) { return FrGetChild(c->frame, id); }

// Reads one character and its terminator, which is enough to tell empty from filled without
// copying a password around. A missing field counts as empty.
bool HasText(HFrame edit) {
    if (!edit) return false;
    wchar first[2] = {0, 0};
    CtlEditGetText(edit, 2, first);
    return first[0] != 0;
}

void ReadEdit(HFrame edit, wchar* out, u32 chars) {
    out[0] = 0;
    if (edit) CtlEditGetText(edit, chars, out);
}

// The security field does not count: a login may be started with it empty.
u32 Complete(const LoginCtl* c) {
    return HasText(Child(c, UI_LOGIN_CTL_ACCOUNT)) && HasText(Child(c, UI_LOGIN_CTL_PASSWORD)) ? 1 : 0;
}

void Report(const LoginCtl* c) { FrNotifyParent(c->frame, 6, (void*)(uintptr_t)Complete(c), nullptr); }

bool Usable(HFrame f) { return f && FrIsEnabled(f); }

void Focus(HFrame f) {
    if (f) FrSetFocus(f);
}

// The password is the better start when the account is filled or cannot be edited; otherwise the
// user begins with the account.
void FocusDefault(const LoginCtl* c) {
    HFrame account = Child(c, UI_LOGIN_CTL_ACCOUNT);
    if (HasText(account) || !Usable(account)) Focus(Child(c, UI_LOGIN_CTL_PASSWORD));
    else Focus(account);
}

struct Suffix {
    u32 kind;
    const wchar* text;
};
// Kind 0 has no row, so a lookup for "no suffix" falls through to null.
const Suffix kSuffixes[] = {
    {1, u"@Hanbit"}, {3, u"@Asagiri"}, {4, u"@Yushan"}, {5, u"@Beiling"}, {6, u"@Nanling"},
};

// The first matching rule wins: an at sign in the account, then the realm mode, then the text
// language, then the server's territory. With realm mode 1 the result is 5 whatever the language;
// with mode 3, language 1 and territory 3 it is 1, not 3.
u32 SuffixKind(const wchar* account, u32 realmMode, u32 language, i32 serverTerritory) {
    if (account && StrChrW(account, u'@')) return 0;
    if (realmMode == 2) return 6;
    if (realmMode == 1) return 5;
    if (language == 1) return 1;
    if (language == 6) return 3;
    if (language == 8) return 4;
    // These three territories have the same numbers as their suffix kinds, hence the plain cast.
    // Adding a territory here needs a row of that number in kSuffixes.
    if (serverTerritory == 1 || serverTerritory == 3 || serverTerritory == 4) return (u32)serverTerritory;
    return 0;
}

const wchar* SuffixText(u32 kind) {
    for (const Suffix& s : kSuffixes)
        if (s.kind == kind) return s.text;
    return nullptr;
}

i32 ServerTerritory() {
    i32 value = -1;
    // A failed status query gives -1, which matches no territory and so adds no suffix.
    return GcGetAuthStatus(&value) == 0 ? value : -1;
}

// Brings the label in line with the account text, realm, language and territory. Force rewrites
// the label even when the kind is unchanged, which a language change needs because the text is
// formatted again.
void RefreshSuffix(LoginCtl* c, bool force) {
    HFrame edit = Child(c, UI_LOGIN_CTL_ACCOUNT);
    if (!edit) return;
    wchar account[ACCOUNT_CHARS + 1];
    ReadEdit(edit, account, ACCOUNT_CHARS + 1);
    u32 kind = SuffixKind(account, c->realmMode, TextGetLanguage(), ServerTerritory());
    HFrame label = FrGetChild(edit, ID_SUFFIX);
    if (!kind) {
        // Typing an at sign ends up here: the label goes and kind 0 makes Fill add nothing.
        // Deleting the at sign creates the label anew.
        if (label) FrDestroy(label);
        c->suffixKind = 0;
        return;
    }
    if (!label) {
        label = FrCreate(edit, 0x20100, ID_SUFFIX, CtlTextProc, 0, nullptr);
        // 7 is no kind that SuffixKind returns, so the comparison below cannot skip the first text
        // of a new label.
        c->suffixKind = 7;
    }
    if (c->suffixKind == kind && !force) return;
    CtlTextSetText(label, TextFormat(8, 7u, SuffixText(kind), 0u));
    c->suffixKind = kind;
}

void ClearPassword(LoginCtl* c) {
    if (HFrame pw = Child(c, UI_LOGIN_CTL_PASSWORD)) CtlEditSetText(pw, u"");
}

// Produces the texts for a login, cut to the sizes of the record. The whole record is zeroed
// first, so a field that does not exist leaves an empty text.
void Fill(LoginCtl* c, UiLoginCredentials* out) {
    memset(out, 0, sizeof *out);
    wchar account[ACCOUNT_CHARS + 1];
    ReadEdit(Child(c, UI_LOGIN_CTL_ACCOUNT), account, ACCOUNT_CHARS + 1);
    StrCopyW(out->account, account, ACCOUNT_CHARS);
    // Uses the stored kind rather than working it out again, so what is added is what the label
    // shows.
    if (const wchar* suffix = c->suffixKind ? SuffixText(c->suffixKind) : nullptr)
        StrCatW(out->account, suffix, ACCOUNT_CHARS);
    wchar password[PASSWORD_READ_CHARS + 1];
    ReadEdit(Child(c, UI_LOGIN_CTL_PASSWORD), password, PASSWORD_READ_CHARS + 1);
    // Taken before the cut: 150 typed characters give a length of 150 and a password of 100, which
    // lets the caller notice the difference.
    out->passwordLength = StrLenW(password);
    StrCopyW(out->password, password, PASSWORD_KEPT_CHARS + 1);
    // The cut keeps whole characters: a surrogate pair that it would split goes altogether.
    if (out->passwordLength > PASSWORD_KEPT_CHARS) {
        // Being longer than 100 guarantees that index 100 is a real character. If index 99 holds
        // 0xD83D and index 100 holds 0xDE00, index 99 becomes the terminator and 99 units remain.
        const wchar last = password[PASSWORD_KEPT_CHARS - 1], next = password[PASSWORD_KEPT_CHARS];
        if (last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF)
            out->password[PASSWORD_KEPT_CHARS - 1] = 0;
    }
    ReadEdit(Child(c, UI_LOGIN_CTL_SECURITY), out->security, SECURITY_CHARS);
}

HFrame MakeEdit(LoginCtl* c, u32 style, u32 id, u32 maxChars, const wchar* name) {
    HFrame edit = FrCreate(c->frame, style, id, UiCtlEditProc, 0, name);
    FrSendMsg(edit, 74, (void*)(uintptr_t)maxChars, nullptr);
    return edit;
}

void Create(LoginCtl* c, const UiLoginCtlInit* init) {
    FrSetMouseFlags(c->frame, 0, 0xFFFFFFFF);
    // The outer frame passes on a null when it got none, so an owner must supply the record; only
    // the texts inside it may be null or empty.
    if (!init) EdAssertFail("init", kUiLoginCtlSrc, ED_LINE(120));
    HFrame label = FrCreate(c->frame, 0x20000, ID_TXT_ACCOUNT, CtlTextProc, (uintptr_t)TextFromId(171), u"TxtAccount");
    FrSetTextStyle(label, 8);
    HFrame account = MakeEdit(c, 0x401000, UI_LOGIN_CTL_ACCOUNT, ACCOUNT_CHARS, u"EditAccount");
    // A fixed account is disabled but still filled below, so it is shown and read like a typed
    // one.
    if (c->style & UI_LOGIN_CTL_FIXED_ACCOUNT) FrEnable(account, 0);
    const bool preset = init->account && init->account[0];
    if (preset) CtlEditSetText(account, init->account);
    if (!(c->style & UI_LOGIN_CTL_NO_REMEMBER)) {
        HFrame remember = FrCreate(c->frame, 0x8000, UI_LOGIN_CTL_REMEMBER, UiCtlBtnProc, (uintptr_t)TextFromId(89051),
                                   u"BtnRemember");
        // The check button starts from the stored preference; OnNotify writes each change straight
        // back, independent of whether a login follows.
        FrSendMsg(remember, 71, (void*)(uintptr_t)PrGetFlag(PR_FLAG_REMEMBER_ACCOUNT), nullptr);
    }
    label = FrCreate(c->frame, 0x20000, ID_TXT_PASSWORD, CtlTextProc, (uintptr_t)TextFromId(172), u"TxtPassword");
    FrSetTextStyle(label, 8);
    MakeEdit(c, 0x1001000, UI_LOGIN_CTL_PASSWORD, PASSWORD_READ_CHARS, u"EditPassword");
    label = FrCreate(c->frame, 0x20000, ID_TXT_SECURITY_TITLE, CtlTextProc, (uintptr_t)TextFromId(89049),
                     u"TxtSecurityTitle");
    FrSetTextStyle(label, 8);
    FrCreate(c->frame, 0x20000, ID_TXT_SECURITY_DESC, CtlTextMlProc, (uintptr_t)TextFromId(89050), u"TxtSecurityDesc");
    HFrame security = MakeEdit(c, 0x92E000, UI_LOGIN_CTL_SECURITY, SECURITY_CHARS, u"EditSecurity");
    if (c->style & UI_LOGIN_CTL_NO_SECURITY) FrEnable(security, 0);
    if (init->security && init->security[0]) CtlEditSetText(security, init->security);
    // Comes after the account text is set, because an at sign in that text decides whether there
    // is a suffix at all.
    RefreshSuffix(c, true);
    if (preset) Focus(Child(c, UI_LOGIN_CTL_PASSWORD));
    else Focus(account);
    FrRegisterNotice(c->frame, FR_NOTICE_LANGUAGE);
    FrApplyLayout(c->frame, u"ActCtlLogin");
}

// Follows the frame's own enabled state. The style bits are applied again on each enable, as
// otherwise closing an error box would unlock an account or security text that the owner fixed.
void OnEnable(LoginCtl* c, u32 enable) {
    HFrame account = Child(c, UI_LOGIN_CTL_ACCOUNT);
    HFrame security = Child(c, UI_LOGIN_CTL_SECURITY);
    FrEnable(account, enable && !(c->style & UI_LOGIN_CTL_FIXED_ACCOUNT));
    FrEnable(Child(c, UI_LOGIN_CTL_PASSWORD), enable);
    FrEnable(security, enable && !(c->style & UI_LOGIN_CTL_NO_SECURITY));
    if (!enable) return;
    // Returns the focus to where typing goes on, since the fields were disabled while a login ran.
    if (HasText(account)) Focus(Child(c, UI_LOGIN_CTL_PASSWORD));
    else Focus(account);
}

// Tab from one field: account -> password -> security -> account, skipping disabled fields.
void NextField(LoginCtl* c, u32 from) {
    HFrame account = Child(c, UI_LOGIN_CTL_ACCOUNT), password = Child(c, UI_LOGIN_CTL_PASSWORD),
           security = Child(c, UI_LOGIN_CTL_SECURITY);
    if (from == UI_LOGIN_CTL_ACCOUNT) {
        Focus(password);
    } else if (from == UI_LOGIN_CTL_PASSWORD) {
        // When security and account are both locked, neither branch applies and the focus stays in
        // the password field.
        if (Usable(security)) Focus(security);
        else if (Usable(account)) Focus(account);
    } else if (from == UI_LOGIN_CTL_SECURITY) {
        Focus(Usable(account) ? account : password);
    }
}

void OnNotify(LoginCtl* c, const FrNotifyRecord* n) {
    switch (n->childId) {
    case UI_LOGIN_CTL_ACCOUNT:
    case UI_LOGIN_CTL_PASSWORD:
    case UI_LOGIN_CTL_SECURITY:
        if (n->code == 6) {
            // Only the account text influences the suffix, so changes to the other fields skip the
            // refresh; completeness is reported for each of the three.
            if (n->childId == UI_LOGIN_CTL_ACCOUNT) RefreshSuffix(c, false);
            Report(c);
        } else if (n->code == 11) {
            NextField(c, n->childId);
        } else if (n->code == 9) {
            // Enter in any field asks the owner to log in.
            FrNotifyParent(c->frame, 9, nullptr, nullptr);
        }
        break;
    case UI_LOGIN_CTL_REMEMBER:
        // Code 7 is the button being checked and 8 unchecked; other codes leave the stored flag as
        // it is.
        if (n->code == 7 || n->code == 8) PrSetFlag(PR_FLAG_REMEMBER_ACCOUNT, n->code == 7 ? 1 : 0);
        break;
    case ID_TXT_SECURITY_DESC:
        if (n->code == 7 && (uintptr_t)n->in == 1) UiOpenUrlById(15);
        break;
    default: break;
    }
}

// The requests the wrapper and the control share; 0 when the message is not one of them.
bool OnRequest(LoginCtl* c, u32 message, void* in, void* out) {
    switch (message) {
    case UI_LOGIN_CTL_GET:
        // A null record is ignored but the request still counts as handled.
        if (in) Fill(c, (UiLoginCredentials*)in);
        return true;
    case UI_LOGIN_CTL_CLEAR:
        ClearPassword(c);
        if (HFrame account = Child(c, UI_LOGIN_CTL_ACCOUNT)) {
            CtlEditSetText(account, u"");
            // Emptying the account can bring a suffix back: "ada@x" shows none, the empty text
            // may. The report waits until both fields are empty, so the owner is told 0.
            RefreshSuffix(c, false);
            Focus(account);
        }
        Report(c);
        return true;
    case UI_LOGIN_CTL_CLEAR_PW:
        ClearPassword(c);
        Report(c);
        return true;
    case UI_LOGIN_CTL_COMPLETE:
        if (out) *(u32*)out = Complete(c);
        return true;
    case UI_LOGIN_CTL_FOCUS_ACCOUNT: Focus(Child(c, UI_LOGIN_CTL_ACCOUNT)); return true;
    case UI_LOGIN_CTL_FOCUS: FocusDefault(c); return true;
    case UI_LOGIN_CTL_REALM: {
        u32 mode = (u32)(uintptr_t)in;
        // REALM_NONE (3) is refused here on purpose of the range test: an owner can choose a realm
        // but not undo the choice.
        if (mode > 2) EdAssertFail("mode <= 2", kUiLoginCtlSrc, ED_LINE(230));
        c->realmMode = mode;
        RefreshSuffix(c, false);
        return true;
    }
    default: return false;
    }
}

}  // namespace

const wchar* UiLoginRealmSuffix(const wchar* account, u32 realmMode, u32 language, i32 serverTerritory) {
    // The same rule the control's label follows, usable without any frame. Kind 0 turns into null
    // through the table lookup.
    return SuffixText(SuffixKind(account, realmMode, language, serverTerritory));
}

u32 UiLoginCtlInnerProc(const FrMsgRecord* record, void* in, void* out) {
    LoginCtl* c = Of(record);
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE: {
        // Starts without a realm and with suffix kind 0, meaning no label yet. The record is
        // stored in the frame's slot before the children are created, so notifications they send
        // meanwhile find it.
        c = new (MemAlloc(sizeof(LoginCtl), 0, kUiLoginCtlSrc, ED_LINE(250)))
            LoginCtl{record->frame, record->style, REALM_NONE, 0};
        *record->param = (uintptr_t)c;
        Create(c, in ? *(const UiLoginCtlInit* const*)in : nullptr);
        break;
    }
    case FR_MSG_DESTROY:
        if (c) {
            c->~LoginCtl();
            MemFree(c);
        }
        *record->param = 0;
        break;
    case FR_MSG_ENABLED:
        if (c) OnEnable(c, (u32)(uintptr_t)in);
        break;
    case FR_MSG_NOTIFY:
        if (c) OnNotify(c, (const FrNotifyRecord*)in);
        break;
    case FR_NOTICE_LANGUAGE:
        // Forced, because the kind may be the same in the new language while the formatted text is
        // not.
        if (c) RefreshSuffix(c, true);
        break;
    default:
        // Requests that OnRequest does not know go on to the default procedure, as does anything
        // that arrives before the record exists.
        if (c && record->message >= UI_LOGIN_CTL_GET && OnRequest(c, record->message, in, out)) return 0;
        break;
    }
    return FrDefProc(record, in, out);
}

u32 UiLoginCtlProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE: {
        const UiLoginCtlInit* init = in ? *(const UiLoginCtlInit* const*)in : nullptr;
        // The mask hands on the three UI_LOGIN_CTL_ style bits (together 0x7000) and 0x10000;
        // other bits apply to the outer frame alone. Child id 0 is what the forwarding below looks
        // for.
        FrCreate(frame, record->style & 0x17000, 0, UiLoginCtlInnerProc, (uintptr_t)init, nullptr);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Passes on codes from 6 up, such as 6 for completeness and 9 for Enter, with their input.
        // The owner therefore sees them as coming from the outer frame's id.
        if (n->childId == 0 && n->code > 5) FrNotifyParent(frame, n->code, n->in, nullptr);
        break;
    }
    case FR_MSG_ENABLED:
        if (HFrame inner = FrGetChild(frame, 0)) FrEnable(inner, (u32)(uintptr_t)in);
        break;
    default:
        if (record->message >= UI_LOGIN_CTL_GET && record->message <= UI_LOGIN_CTL_REALM) {
            // The inner control writes its answers directly through the caller's pointers. Without
            // an inner frame the result is 0 and the output stays untouched, so a caller should
            // set it beforehand, as the re-authentication dialog does with its completeness word.
            if (HFrame inner = FrGetChild(frame, 0)) return FrSendMsg(inner, record->message, in, out);
            return 0;
        }
        break;
    }
    return FrDefProc(record, in, out);
}

// The e-mail and password page of account creation: the login address and the password, each
// typed twice, with a status row per rule; the page tells its screen whether all rules hold.
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiAccount.h"
#include "Ui/UiInt.h"
#include "Ui/UiLoginInt.h"

namespace {

enum : u32 {
    // Both sizes serve twice, as the length of the local buffers and as the size given to the
    // edits, so the two cannot drift apart.
    EMAIL_CHARS = 64,
    PASSWORD_CHARS = 101,
    PASSWORD_MIN = 7,
    CELL_MET = 1,
    CELL_UNMET = 3,
    TEX_STATUS = 226040,
};

// Shared by all e-mail pages; g_pages counts them, so the list is loaded with the first and closed
// with the last.
HFrameImageList g_status = nullptr;
u32 g_pages = 0;

struct Rule {
    u32 text, icon, edit;
    const wchar *textName, *iconName;
};
// The order is that of the met array from UiActEmailRules and of the texts in Create; all three
// are joined by index alone.
const Rule kRules[4] = {
    {16, 11, UI_ACT_EMAIL_EDIT, u"ErrorEmail", u"ErrorEmailImg"},
    {17, 12, UI_ACT_EMAIL_VERIFY, u"ErrorEmailVerify", u"ErrorEmailVerifyImg"},
    {18, 13, UI_ACT_PASSWORD, u"ErrorPassword", u"ErrorPasswordImg"},
    {19, 14, UI_ACT_PASSWORD_VERIFY, u"ErrorPasswordVerify", u"ErrorPasswordVerifyImg"},
};

// Accepts a missing icon. The user data is set even when the image list could not be loaded, and
// only the picture is left out.
void SetIcon(HFrame icon, bool met) {
    if (!icon) return;
    FrSetUserData(icon, met ? CELL_MET : CELL_UNMET);
    if (!g_status) return;
    const uintptr_t pair[2] = {(uintptr_t)g_status, met ? CELL_MET : CELL_UNMET};
    FrSendMsg(icon, 73, (void*)pair, nullptr);
}

// The buffer is emptied first, so a missing edit reads as an empty string and not as whatever was
// on the stack.
void Text(HFrame page, u32 id, HFrame* out, u32 length, wchar* buffer) {
    buffer[0] = 0;
    if (HFrame edit = FrGetChild(page, id)) CtlEditGetText(edit, length, buffer);
    (void)out;
}

void Check(HFrame page) {
    wchar email[EMAIL_CHARS], again[EMAIL_CHARS], password[PASSWORD_CHARS], passwordAgain[PASSWORD_CHARS];
    Text(page, UI_ACT_EMAIL_EDIT, nullptr, EMAIL_CHARS, email);
    Text(page, UI_ACT_EMAIL_VERIFY, nullptr, EMAIL_CHARS, again);
    Text(page, UI_ACT_PASSWORD, nullptr, PASSWORD_CHARS, password);
    Text(page, UI_ACT_PASSWORD_VERIFY, nullptr, PASSWORD_CHARS, passwordAgain);
    bool met[4];
    UiActEmailRules(email, again, password, passwordAgain, met);
    bool all = true;
    // Runs through all four rows even after a failed one, since each icon has to show its own
    // rule's state.
    for (u32 i = 0; i < 4; i++) {
        SetIcon(FrGetChild(page, kRules[i].icon), met[i]);
        all = all && met[i];
    }
    // The creation screen takes 6 as leave to create the account and 7 as withdrawing it.
    FrNotifyParent(page, all ? 6 : 7, nullptr, nullptr);
}

HFrame Label(HFrame page, u32 id, u32 text, const wchar* name) {
    return FrCreate(page, 0, id, CtlTextProc, (uintptr_t)TextFromId(text), name);
}

HFrame Edit(HFrame page, u32 style, u32 id, u32 chars, const wchar* name) {
    HFrame edit = FrCreate(page, style, id, UiCtlEditProc, 0, name);
    FrSendMsg(edit, 74, (void*)(uintptr_t)chars, nullptr);
    return edit;
}

void Create(HFrame page) {
    if (g_pages++ == 0) {
        const u32 cell[2] = {32, 32}, texture[2] = {64, 64};
        g_status = FrImageListLoad(0, 7, 26, cell, texture, UiIdName(TEX_STATUS), 4);
    }
    HFrame policy = Label(page, 1, 54, u"EmailPolicyText");
    FrSetTextStyle(policy, 8);
    Label(page, 0, 31429, u"EmailExplain");
    Label(page, 2, 55, u"EmailText");
    HFrame border = FrCreate(page, 0, 10, CtlDefProc, 0, u"Border");
    FrSetMouseFlags(border, 0, 0xFFFFFFFF);
    FrSetZOrder(border, -1);
    Edit(page, 0, UI_ACT_EMAIL_EDIT, EMAIL_CHARS, u"EmailEdit");
    Label(page, 4, 56, u"EmailVerifyText");
    Edit(page, 0, UI_ACT_EMAIL_VERIFY, EMAIL_CHARS, u"EmailVerifyEdit");
    Label(page, 6, 172, u"PasswordText");
    Edit(page, 0x1000000, UI_ACT_PASSWORD, PASSWORD_CHARS, u"PasswordEdit");
    Label(page, 8, 57, u"PasswordVerifyText");
    Edit(page, 0x1000000, UI_ACT_PASSWORD_VERIFY, PASSWORD_CHARS, u"PasswordVerifyEdit");
    // The minimum length is formatted into the text from the same constant that the rule tests, so
    // the two agree when it changes.
    const CodedString* texts[4] = {TextFromId(52), TextFromId(129), TextFormat(297, 1u, PASSWORD_MIN, 0u),
                                   TextFromId(53)};
    for (u32 i = 0; i < 4; i++) {
        FrCreate(page, 0x2000, kRules[i].text, CtlTextProc, (uintptr_t)texts[i], kRules[i].textName);
        HFrame icon = FrCreate(page, 0x300, kRules[i].icon, CtlImageListProc, 0, kRules[i].iconName);
        // The rows start as unmet; the first Check comes with the first change of an edit.
        SetIcon(icon, false);
    }
    FrApplyLayout(page, u"ActCrEmail");
}

}  // namespace

// Tests the four rules in row order. The second of each pair depends on the first, so two equal
// but unacceptable entries leave both rows unmet: abcdef typed twice has 6 characters and fails
// both password rules, while abcdefg followed by abcdefG meets the length rule and fails only the
// repetition.
void UiActEmailRules(const wchar* email, const wchar* emailAgain, const wchar* password, const wchar* passwordAgain,
                     bool met[4]) {
    wchar checked[EMAIL_CHARS];
    // A result of 0 means the address is accepted. The text written to checked is not used
    // further, so the comparison below works on what was typed.
    met[0] = UiLoginCheckAccount(checked, email, EMAIL_CHARS, 0) == 0;
    met[1] = met[0] && StrCmpW(email ? email : u"", emailAgain ? emailAgain : u"") == 0;
    met[2] = password && StrLenW(password) >= PASSWORD_MIN;
    met[3] = met[2] && StrCmpW(password, passwordAgain ? passwordAgain : u"") == 0;
}

u32 UiActCrEmailProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame page = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE: Create(page); break;
    case FR_MSG_CREATED:
        // A tab group: Tab walks the page's fields and wraps inside the page.
        FrPushProc(page, CtlDefGroupProc, 0);
        FrPushProc(page, ActCreatePageArtProc, 4);
        break;
    case FR_MSG_DESTROY:
        if (g_pages && --g_pages == 0) {
            HandleCloseSafe(g_status);
            g_status = nullptr;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Code 6 from an edit tests all rules again, because changing the first entry also decides
        // whether its repetition matches. Code 5 from a rule's text moves the focus to the edit
        // that the rule is about.
        for (const Rule& rule : kRules) {
            if (n->childId == rule.edit && n->code == 6) Check(page);
            if (n->childId == rule.text && n->code == 5) FrSetFocus(FrGetChild(page, rule.edit));
        }
        return 0;
    }
    // Message 70 copies out the address and the password without testing the rules; the screen
    // asks only after its Create button was enabled by a report of 6. The repeated entries are
    // left out.
    case 70: {
        UiActCredentials* c = (UiActCredentials*)out;
        if (!c) return 0;
        CtlEditGetText(FrGetChild(page, UI_ACT_EMAIL_EDIT), EMAIL_CHARS, c->email);
        CtlEditGetText(FrGetChild(page, UI_ACT_PASSWORD), PASSWORD_CHARS, c->password);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

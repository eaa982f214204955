// The login frame: the root of the login screen. It keeps the screen's permanent parts (the
// bottom bar, the options button, the hide-interface toggle) and one account dialog at a
// time, starting with the login dialog, and hands the finished login to the pre-game screen.
#include <string.h>

#include <new>

#include "Act/Act.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiError.h"
#include "Ui/UiLogin.h"
#include "Ui/UiLoginInt.h"

namespace {

const char kSrc[] = "UiLoginFrame";

enum : u32 {
    KIND_LOGIN = 1,
    KIND_MATRIX = 2,
    RESULT_MATRIX = 191,
    KIND_LAST = 6,
    NOTICE_OPTIONS = 0x1000016C,
};

struct DialogRow {
    const wchar* name;
    FrProc proc;
    u32 title;
};

// The account dialogs by kind (child 10 + kind); kinds without a procedure are not offered.
const DialogRow kDialogs[KIND_LAST + 1] = {
    {u"Eula", nullptr, 292},          {u"Login", UiLoginDlgProc, 173}, {u"MatrixCard", UiMatrixCardDlgProc, 58760},
    {u"Rename", nullptr, 311},        {u"ValidationError", nullptr, 333},
    {u"ChooseAccount", nullptr, 1}, {nullptr, nullptr, 1},
};

struct LoginFrame {
    HFrame frame;
    i32 serverTerritory;
    i32 localeRegion;
    GcLoginResult result;
    u32 validationState;
    ActAccountRecord record;
    i32 territoryOut;  // the territory handed out with notification 7
    u32 challenge[3];  // the matrix card's cells
};

LoginFrame* Of(const FrMsgRecord* r) { return r->param ? (LoginFrame*)*r->param : nullptr; }
HFrame Child(const LoginFrame* f, u32 id) { return FrGetChild(f->frame, id); }
HFrame Dialog(const LoginFrame* f) { return Child(f, UI_LOGIN_DIALOG); }

i32 Territory(const LoginFrame* f) { return f->serverTerritory != -1 ? f->serverTerritory : f->localeRegion; }

HFrame OpenDialog(LoginFrame* f, u32 kind, uintptr_t param) {
    if (kind > KIND_LAST) EdAssertFail("kind <= 6", kSrc, ED_LINE(70));
    if (Child(f, UI_LOGIN_DIALOG_FIRST + kind)) EdAssertFail("!dialog", kSrc, ED_LINE(71));
    const DialogRow& row = kDialogs[kind];
    if (!row.proc) return 0;
    HFrame dialog = FrCreate(f->frame, 0, UI_LOGIN_DIALOG_FIRST + kind, row.proc, param, row.name);
    FrPushProc(dialog, UiCtlDlgProc, 0);
    if (row.title < TEXT_ID_NONE) FrSetTitle(dialog, TextFromId(row.title));
    FrApplyLayout(f->frame, u"ActFrLogin");
    return dialog;
}

void BackToLogin(LoginFrame* f) {
    HFrame dialog = Dialog(f);
    if (!dialog) return;
    FrShow(dialog, 1);
    FrEnable(dialog, 1);
    FrSetFocus(dialog);
}

void HandOver(LoginFrame* f) {
    FrEnable(f->frame, 0);
    memset(&f->record, 0, sizeof f->record);
    memcpy(f->record.identity, f->result.accountId, sizeof f->record.identity);
    const u64 masks[2] = {f->result.mask1, f->result.mask2};
    memcpy(f->record.options, masks, sizeof f->record.options);
    StrCopyW(f->record.email, f->result.accountName, 64);
    FrNotifyParent(f->frame, 6, &f->record, nullptr);
}

// Hides the login dialog (and what belongs to it) for another dialog.
void HideLogin(LoginFrame* f) {
    HFrame dialog = Dialog(f);
    if (!dialog) EdAssertFail("login dialog", kSrc, ED_LINE(105));
    FrShow(dialog, 0);
}

// Back to the login dialog with the session ended, after a step of the chain was given up.
void GiveUp(LoginFrame* f) {
    GcResetSession();
    BackToLogin(f);
}

// The steps after a successful login: the matrix card when the server asks for one, then the
// hand-over.
void NextStep(LoginFrame* f) {
    if (f->result.hasCode) {
        memcpy(f->challenge, f->result.code, sizeof f->challenge);
        for (u32 cell : f->challenge)
            if (cell >= UI_MATRIX_CELLS) {
                // A challenge the card cannot show: the login cannot be finished.
                LogPrintf(1, "Matrix card cell %u out of range", cell);
                if (HFrame old = Child(f, UI_LOGIN_MATRIX_ERROR)) FrDestroy(old);
                UiErrorShowCode(f->frame, UI_LOGIN_MATRIX_ERROR, 0xFFFFFFFFu);
                return;
            }
        HideLogin(f);
        OpenDialog(f, KIND_MATRIX, (uintptr_t)f->challenge);
        return;
    }
    HandOver(f);
}

void OnLoggedIn(LoginFrame* f, const UiLoginSuccess* s) {
    if (!s || !s->result) return;
    f->result = *s->result;
    f->validationState = s->validationState;
    // The agreement and the validation notice have no dialogs of their own here.
    NextStep(f);
}

void OnMatrixResult(LoginFrame* f, const UiPostedRecord* p) {
    HFrame matrix = Child(f, UI_LOGIN_MATRIX);
    if (!matrix) return;
    u32 code = 0xFFFFFFFFu;
    if (p->bytes >= 4) memcpy(&code, p->data, 4);
    FrEnable(matrix, 1);
    if (code == 0) {
        FrDestroy(matrix);
        HandOver(f);
        return;
    }
    UiErrorReply reply{};
    reply.result = code;
    if (HFrame old = Child(f, UI_LOGIN_MATRIX_ERROR)) FrDestroy(old);
    UiErrorShow(f->frame, UI_LOGIN_MATRIX_ERROR, RESULT_MATRIX, &reply);
}

void OnNotify(LoginFrame* f, const FrNotifyRecord* n) {
    switch (n->childId) {
    case UI_LOGIN_DIALOG:
        switch (n->code) {
        case 6: OnLoggedIn(f, (const UiLoginSuccess*)n->in); break;
        case 7:
            f->territoryOut = Territory(f);
            FrNotifyParent(f->frame, 7, &f->territoryOut, nullptr);
            break;
        case 8: FrNotifyParent(f->frame, 8, nullptr, nullptr); break;
        case 10:
            // No device authorisation dialog: the login is cancelled, which brings the
            // dialog back to editing with its cancelled result.
            GcCancelRequest(1);
            break;
        default: break;
        }
        break;
    case UI_LOGIN_MATRIX:
        if (n->code == 7) {
            GcSendLoginCode(n->in ? (const wchar*)n->in : u"");
            FrEnable(Child(f, UI_LOGIN_MATRIX), 0);
        } else if (n->code == 6) {
            FrDestroy(Child(f, UI_LOGIN_MATRIX));
            GiveUp(f);
        }
        break;
    case UI_LOGIN_MATRIX_ERROR:
        if (n->code == 6) {
            if (HFrame box = Child(f, UI_LOGIN_MATRIX_ERROR)) FrDestroy(box);
            if (HFrame matrix = Child(f, UI_LOGIN_MATRIX)) FrDestroy(matrix);
            GiveUp(f);
        }
        break;
    case UI_LOGIN_HIDE_UI:
        if (n->code == 7 || n->code == 8) PrSetFlag(PR_FLAG_HIDE_UI, n->code == 7 ? 1 : 0);
        break;
    case UI_LOGIN_OPTIONS:
        if (n->code == 6) FrPostNotice(NOTICE_OPTIONS, nullptr, nullptr);
        break;
    default: break;
    }
}

void Create(LoginFrame* f, uintptr_t param) {
    HFrame hide = FrCreate(f->frame, 0x8000, UI_LOGIN_HIDE_UI, UiCtlBtnProc, 0, u"HideUi");
    if (PrGetFlag(PR_FLAG_HIDE_UI)) FrSendMsg(hide, 71, (void*)(uintptr_t)1, nullptr);
    OpenDialog(f, KIND_LOGIN, param);
    FrCreate(f->frame, 0x20000, UI_LOGIN_OPTIONS, UiCtlBtnProc, (uintptr_t)TextFromId(1345), u"OptionsBtn");
    HFrame bar = FrCreate(f->frame, 0, UI_LOGIN_BOTTOM_BAR, CtlDefProc, 0, u"BottomBar");
    FrSetZOrder(bar, -1);
    FrSetMouseFlags(bar, 0, 0xFFFFFFFF);
    f->serverTerritory = -1;
    f->localeRegion = 0;
    FrRegisterNotice(f->frame, FR_NOTICE_POSTED);
    f->serverTerritory = UiLoginServerTerritory();
    f->validationState = 0;
    BackToLogin(f);
    FrApplyLayout(f->frame, u"ActFrLogin");
}

}  // namespace

u32 ActFrLoginProc(const FrMsgRecord* record, void* in, void* out) {
    LoginFrame* f = Of(record);
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE:
        if (f) EdAssertFail("!object", kSrc, ED_LINE(160));
        f = new (MemAlloc(sizeof(LoginFrame), 0, kSrc, ED_LINE(161))) LoginFrame{};
        f->frame = record->frame;
        *record->param = (uintptr_t)f;
        Create(f, in ? *(const uintptr_t*)in : 0);
        break;
    case FR_MSG_DESTROY:
        if (!f) EdAssertFail("object", kSrc, ED_LINE(167));
        f->~LoginFrame();
        MemFree(f);
        *record->param = 0;
        break;
    case FR_MSG_NOTIFY:
        if (f) OnNotify(f, (const FrNotifyRecord*)in);
        break;
    case FR_MSG_SHOWN:
        if (f && in) BackToLogin(f);
        break;
    case FR_NOTICE_POSTED: {
        const UiPostedRecord* p = (const UiPostedRecord*)in;
        if (!f || !p || !p->data) break;
        if (p->code == GC_NOTICE_HELLO && p->bytes >= 4) memcpy(&f->serverTerritory, p->data, 4);
        else if (p->code == RESULT_MATRIX) OnMatrixResult(f, p);
        break;
    }
    case 70: {
        // {account, password, character name}: log in with the given password.
        const wchar* const* texts = (const wchar* const*)in;
        if (f && texts && Dialog(f)) FrSendMsg(Dialog(f), 70, (void*)texts[1], nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

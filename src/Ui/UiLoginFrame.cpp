// The login frame: the root of the login screen. It keeps the screen's permanent parts (the
// bottom bar, the options button, the hide-interface toggle) and one account dialog at a
// time, starting with the login dialog, and hands the finished login to the pre-game screen.
#include <string.h>

#include <new>

#include "Act/Act.h"
#include "Base/Rtl/EdError.h"
#include "ChCli/ChCli.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Exe/OsSysInfo.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Const/Const.h"
#include "Base/Rtl/Handle.h"
#include "Ui/UiArt.h"
#include "Ui/UiError.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"
#include "Ui/UiLogin.h"
#include "Ui/UiLoginInt.h"
#include "Ui/UiMotd.h"
#include "Ui/UiMsgBox.h"

namespace {

// Runs the login as a chain: login dialog, validation dialog, agreement, matrix card, and then
// HandOver, which gives the parent the account record. Steps that do not apply are skipped. The
// login dialog stays alive but hidden while later steps are open, so giving up only has to end the
// session and show it again. Dialogs answer through OnNotify, where the code's meaning depends on
// the child that sent it; session results arrive as posted notices. The login result is copied
// into the frame once and read by the later steps.
const char kUiLoginFrameSrc[] = "UiLoginFrame";

// A kind is both the index into kDialogs and the offset of the dialog's child id from
// UI_LOGIN_DIALOG_FIRST, so the values and the table rows must keep the same order.
enum : u32 {
    KIND_EULA = 0,
    KIND_LOGIN = 1,
    KIND_MATRIX = 2,
    KIND_RENAME = 3,
    KIND_VALIDATION = 4,
    KIND_CHOOSE = 5,
    KIND_DEVICE = 6,
    KIND_LAST = 6,
    // The code under which the answer to a matrix card is posted, also passed to UiErrorShow when
    // that answer is a failure.
    RESULT_MATRIX = 191,
    NOTICE_OPTIONS = 0x1000016C,
    // The rating notice's art.
    TEX_RATING = 226034,
    TEX_RATING_REASON = 226035,
    TEX_RATING_FRAME = 226036,
    TEXT_RATING = 73187,
};

struct DialogRow {
    const wchar* name;
    FrProc proc;
    // A text id; OpenDialog sets no title when it is not below TEXT_ID_NONE.
    u32 title;
};

// The account dialogs by kind (child 10 + kind).
const DialogRow kDialogs[KIND_LAST + 1] = {
    {u"Eula", UiEulaDlgProc, 292},
    {u"Login", UiLoginDlgProc, 173},
    {u"MatrixCard", UiMatrixCardDlgProc, 58760},
    {u"Rename", UiChangeEmailDlgProc, 311},
    {u"ValidationError", UiValidationDlgProc, 333},
    {u"ChooseAccount", UiChooseAccountDlgProc, 1},
    {nullptr, UiDeviceAuthDlgProc, 1},
};

// The title logo by language: {texture, width, height, vertical offset}.
struct LogoRow {
    u32 texture;
    u32 width, height;
    float dy;
};
// Order matters to DrawLogo: the default logo, then the one for language 6, then the one for
// language 7.
const LogoRow kLogos[3] = {{226030, 512, 128, -18}, {226031, 512, 256, 0}, {226032, 512, 256, 26}};

// One per login frame, from create to destroy. The dialogs and the parent receive pointers to some
// of these fields, which is why values such as the territory and the challenge are kept here and
// not in locals.
struct LoginFrame {
    HFrame frame;
    // -1 until the server has reported one; localeRegion is used up to then.
    i32 serverTerritory;
    i32 localeRegion;
    // A copy, because the later steps read it long after the login dialog's notification has
    // returned.
    GcLoginResult result;
    u32 validationState;
    UiLoginSuccess success;  // what the validation dialog is opened with
    // Handed to the parent by address with notification 6.
    ActAccountRecord record;
    i32 territoryOut;  // the territory handed out with notification 7
    i32 eulaTerritory;
    u32 challenge[3];  // the matrix card's cells
    // Owned by the frame and closed by ReleaseRating.
    HFrameImageList rating;
};

LoginFrame* Of(const FrMsgRecord* r) { return r->param ? (LoginFrame*)*r->param : nullptr; }
HFrame Child(const LoginFrame* f, u32 id) { return FrGetChild(f->frame, id); }
// Finds the login dialog even while it is hidden behind another step.
HFrame Dialog(const LoginFrame* f) { return Child(f, UI_LOGIN_DIALOG); }
void DestroyChild(const LoginFrame* f, u32 id) {
    if (HFrame c = Child(f, id)) FrDestroy(c);
}

// The server's territory wins over the system's: a server value of 2 with a local 1 gives 2, and a
// server value of -1 gives 1.
i32 Territory(const LoginFrame* f) { return f->serverTerritory != -1 ? f->serverTerritory : f->localeRegion; }

HFrame OpenDialog(LoginFrame* f, u32 kind, uintptr_t param) {
    if (kind > KIND_LAST) EdAssertFail("kind <= 6", kUiLoginFrameSrc, ED_LINE(70));
    // Each kind can be open only once, so callers destroy the old dialog or test for it before
    // they get here.
    if (Child(f, UI_LOGIN_DIALOG_FIRST + kind)) EdAssertFail("!dialog", kUiLoginFrameSrc, ED_LINE(71));
    const DialogRow& row = kDialogs[kind];
    HFrame dialog = FrCreate(f->frame, 0, UI_LOGIN_DIALOG_FIRST + kind, row.proc, param, row.name);
    FrPushProc(dialog, UiCtlDlgProc, 0);
    if (row.title < TEXT_ID_NONE) FrSetTitle(dialog, TextFromId(row.title));
    FrApplyLayout(f->frame, u"ActFrLogin");
    return dialog;
}

// Undoes HideLogin and also enables and focuses the dialog, as a step may have left it disabled.
// Does nothing when there is no login dialog.
void BackToLogin(LoginFrame* f) {
    HFrame dialog = Dialog(f);
    if (!dialog) return;
    FrShow(dialog, 1);
    FrEnable(dialog, 1);
    FrSetFocus(dialog);
    if (HFrame motd = Child(f, UI_LOGIN_MOTD)) FrShow(motd, 1);
}

void CreateMotd(LoginFrame* f) {
    // Both Create and the data-file notice call this, so a second call has to leave the existing
    // panel alone.
    if (Child(f, UI_LOGIN_MOTD)) return;
    HFrame motd = FrCreate(f->frame, 0, UI_LOGIN_MOTD, UiMotdPanelProc, 0, u"Motd");
    FrApplyLayout(f->frame, u"ActFrLogin");
    // The news stays hidden while the device dialog is open; BackToLogin shows it later.
    if (Child(f, UI_LOGIN_DEVICE)) FrShow(motd, 0);
}

// The end of the chain. Builds the account record from the stored login result and passes it to
// the parent, with the frame disabled first so that no more input reaches the login screen.
void HandOver(LoginFrame* f) {
    FrEnable(f->frame, 0);
    memset(&f->record, 0, sizeof f->record);
    memcpy(f->record.identity, f->result.accountId, sizeof f->record.identity);
    // The two 64-bit masks are laid side by side, mask1 first, and copied as raw bytes. The
    // options field must not be larger than these 16 bytes.
    const u64 masks[2] = {f->result.mask1, f->result.mask2};
    memcpy(f->record.options, masks, sizeof f->record.options);
    StrCopyW(f->record.email, f->result.accountName, 64);
    wchar game[GC_ACCOUNT_CHARS];
    // This name comes from the session and can differ from the login's account name, which goes
    // into the record's email field.
    GcGetGameAccountName(game, GC_ACCOUNT_CHARS);
    ChCliSetCurrentAccountName(game);
    FrNotifyParent(f->frame, 6, &f->record, nullptr);
}

// Hides the login dialog (and the news beside it) for another dialog.
void HideLogin(LoginFrame* f) {
    HFrame dialog = Dialog(f);
    if (!dialog) EdAssertFail("login dialog", kUiLoginFrameSrc, ED_LINE(105));
    FrShow(dialog, 0);
    if (HFrame motd = Child(f, UI_LOGIN_MOTD)) FrShow(motd, 0);
}

// Back to the login dialog with the session ended, after a step of the chain was given up.
void GiveUp(LoginFrame* f) {
    // The session ends before the login dialog becomes usable, so a new attempt does not start on
    // top of the old one.
    GcResetSession();
    BackToLogin(f);
}

// The matrix card when the server asks for one, then the hand-over.
void MatrixStep(LoginFrame* f) {
    // Without a challenge the card is skipped and the login is handed over at once.
    if (f->result.hasCode) {
        // Copied into the frame because the card is opened with a pointer to the cells.
        memcpy(f->challenge, f->result.code, sizeof f->challenge);
        for (u32 cell : f->challenge)
            if (cell >= UI_MATRIX_CELLS) {
                // A challenge the card cannot show: the login cannot be finished.
                LogPrintf(1, "Matrix card cell %u out of range", cell);
                // Removes an earlier error box so that its child id is free. Closing the new box
                // gives the login up, even though no card was opened.
                DestroyChild(f, UI_LOGIN_MATRIX_ERROR);
                UiErrorShowCode(f->frame, UI_LOGIN_MATRIX_ERROR, 0xFFFFFFFFu);
                return;
            }
        HideLogin(f);
        OpenDialog(f, KIND_MATRIX, (uintptr_t)f->challenge);
        return;
    }
    HandOver(f);
}

// The steps after a successful login: the agreement when the account's territory has a newer
// one than the account accepted, then the matrix card and the hand-over.
void NextStep(LoginFrame* f) {
    const i32 t = GcGetAccountTerritory();
    // Only territories with an agreement page are looked up. A territory of -1 passes silently and
    // other values, such as -2, are logged; both go on to the matrix step.
    if (t >= 0 && t < (i32)CONST_EULA_PAGES) {
        const ConstEulaRec* row = UiEulaRow((u32)t);
        // With table version 5, an account that accepted 4 sees the agreement, while one that
        // accepted 5 goes straight on.
        if (row && UiLoginEulaNeeded(t, row->version, GcLoginEulaVersion(f->result))) {
            f->eulaTerritory = t;
            HideLogin(f);
            OpenDialog(f, KIND_EULA, (uintptr_t)&f->eulaTerritory);
            return;
        }
    } else if (t != -1) {
        LogPrintf(1, "Account territory %d has no agreement", t);
    }
    MatrixStep(f);
}

// Entry to the chain after the login dialog reports success. A missing record or result is
// ignored.
void OnLoggedIn(LoginFrame* f, const UiLoginSuccess* s) {
    if (!s || !s->result) return;
    f->result = *s->result;
    f->validationState = s->validationState;
    DestroyChild(f, UI_LOGIN_DEVICE);
    // These are the two states the validation dialog accepts; it asserts on others. Every other
    // state goes directly to NextStep.
    if (f->validationState == 2 || f->validationState == 3) {
        // Points at the frame's own copy of the result, since the sender's record need not outlive
        // this call.
        f->success = UiLoginSuccess{&f->result, f->validationState};
        HideLogin(f);
        OpenDialog(f, KIND_VALIDATION, (uintptr_t)&f->success);
        return;
    }
    NextStep(f);
}

void OnMatrixResult(LoginFrame* f, const UiPostedRecord* p) {
    HFrame matrix = Child(f, UI_LOGIN_MATRIX);
    // An answer that arrives after the card was closed is dropped, so a login that was given up is
    // not handed over.
    if (!matrix) return;
    // Stays in place when the record is shorter than 4 bytes, which turns a malformed answer into
    // a failure.
    u32 code = 0xFFFFFFFFu;
    if (p->bytes >= 4) memcpy(&code, p->data, 4);
    // The card was disabled when its code was sent.
    FrEnable(matrix, 1);
    if (code == 0) {
        FrDestroy(matrix);
        HandOver(f);
        return;
    }
    UiErrorReply reply{};
    reply.result = code;
    // The card stays open under the error box. When the box reports 6, OnNotify destroys both and
    // gives up the login.
    DestroyChild(f, UI_LOGIN_MATRIX_ERROR);
    UiErrorShow(f->frame, UI_LOGIN_MATRIX_ERROR, RESULT_MATRIX, &reply);
}

// ---- the rating notice ----

// The frame drawn around the rating reason picture.
u32 RatingReasonProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        // Reaches past the client area by 3 at the sides, 5 below and 12 above: 10, 10, 177, 138
        // becomes 7, 5, 180, 150.
        const float rect[4] = {d->client[0] - 3, d->client[1] - 5, d->client[2] + 3, d->client[3] + 12};
        const u32 size[2] = {128, 128};
        FrAddNineSliceThirds(record->frame, rect, UiIdName(TEX_RATING_FRAME), size, 7, 26, 0, nullptr);
        break;
    }
    case FR_MSG_INSETS: {
        float* insets = (float*)out;  // left, bottom, right, top
        if (insets) insets[0] = 9, insets[1] = 10, insets[2] = 9, insets[3] = 3;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Can be called repeatedly, as the field is cleared after the handle is closed.
void ReleaseRating(LoginFrame* f) {
    if (f->rating) HandleClose(f->rating);
    f->rating = nullptr;
}

// The regional rating notice: shown only in territory 1, rebuilt only when the territory
// changed.
void RefreshRating(LoginFrame* f) {
    const i32 value = Territory(f);
    HFrame notice = Child(f, UI_LOGIN_RATING);
    // The notice carries the territory it was built for as user data. Outside territory 1 there is
    // no notice, so the code below runs again but finds nothing to remove.
    if (notice && (i32)FrGetUserData(notice) == value) return;
    // The controls go before the image list, because the notice was created with that list.
    DestroyChild(f, UI_LOGIN_RATING);
    DestroyChild(f, UI_LOGIN_RATING_REASON);
    DestroyChild(f, UI_LOGIN_RATING_TEXT);
    ReleaseRating(f);
    if (value == 1) {
        const u32 cell[2] = {85, 128}, texture[2] = {256, 128};
        f->rating = FrImageListLoad(19, 7, 18, cell, texture, UiIdName(TEX_RATING), 3);
        HFrame reason = FrCreate(f->frame, 0, UI_LOGIN_RATING_REASON, CtlImgProc, 0, u"RatingKoreaReason");
        if (HGrMaterial material = CtlDraw().loadMaterial(UiIdName(TEX_RATING_REASON), 48, 7, 146, 992)) {
            const FrSize size{167, 128};
            // The picture fills 167 of the texture's 256 columns and its full height, so only that
            // part is mapped.
            const float scale[2] = {167.0f / 256.0f, 1}, offset[2] = {0, 0};
            CtlImgSetImage(reason, material, &size, scale, offset);
            HandleClose(material);
        }
        FrPushProc(reason, RatingReasonProc, 0);
        const uintptr_t pair[2] = {(uintptr_t)f->rating, 2};
        notice = FrCreate(f->frame, 0, UI_LOGIN_RATING, CtlImageListProc, (uintptr_t)pair, u"RatingKorea");
        // Must equal the territory tested at the top, or the notice would be rebuilt on every
        // refresh.
        FrSetUserData(notice, (uintptr_t)(i32)1);
        HFrame text = FrCreate(f->frame, 0x4000, UI_LOGIN_RATING_TEXT, CtlTextProc, (uintptr_t)TextFromId(TEXT_RATING),
                               u"RatingKoreaTxt");
        FrSendMsg(text, 75, (void*)(uintptr_t)8, nullptr);
        FrSetTextStyle(text, 7);
    }
    // Needed after a removal as well as after a rebuild.
    FrApplyLayout(f->frame, u"ActFrLogin");
}

// The title logo, by the text language and the user's default language.
void DrawLogo(const LoginFrame* f, const FrDrawRecord* d) {
    const u32 text = TextGetLanguage(), user = UiLanguageGet(UI_LANGUAGE_TEXT);
    // Language 6 is tested first in both settings, so a text language of 7 with a default language
    // of 6 picks the second logo.
    const LogoRow& row = text == 6 || user == 6 ? kLogos[1] : text == 7 || user == 7 ? kLogos[2] : kLogos[0];
    const float w = (float)row.width, h = (float)row.height, W = d->width, H = d->height;
    // Centred at the top edge, with y growing upwards. In an 800 by 600 frame the default logo
    // spans 144 to 656 across and 454 to 582 in height; a positive dy pushes it above the edge.
    const float rect[4] = {W / 2 - w / 2, H - h + row.dy, W / 2 + w / 2, H + row.dy};
    const u32 size[2] = {row.width, row.height}, origin[2] = {0, 0};
    FrAddTexture(f->frame, rect, UiIdName(row.texture), size, origin, size, 7, 18, 5, nullptr);
}

void OnNotify(LoginFrame* f, const FrNotifyRecord* n) {
    switch (n->childId) {
    case UI_LOGIN_DIALOG:
        switch (n->code) {
        case 6: OnLoggedIn(f, (const UiLoginSuccess*)n->in); break;
        case 7:
            // Stored in the frame because the parent is given a pointer to it.
            f->territoryOut = Territory(f);
            FrNotifyParent(f->frame, 7, &f->territoryOut, nullptr);
            break;
        case 8: FrNotifyParent(f->frame, 8, nullptr, nullptr); break;
        case 9:
            // Choosing an account replaces the device dialog and hides the login dialog until a
            // choice or a cancel comes back.
            DestroyChild(f, UI_LOGIN_DEVICE);
            HideLogin(f);
            OpenDialog(f, KIND_CHOOSE, 0);
            break;
        case 10:
            // A repeated request keeps the open device dialog, where OpenDialog would assert on a
            // second one. The login dialog is not hidden here.
            if (!Child(f, UI_LOGIN_DEVICE)) OpenDialog(f, KIND_DEVICE, (uintptr_t)n->in);
            break;
        default: break;
        }
        break;
    case UI_LOGIN_DEVICE:
        if (n->code == 6) {
            DestroyChild(f, UI_LOGIN_DEVICE);
            GcCancelRequest(1);
            // Cancelled while the library waited for the code: no cancelled result follows.
            if ((uintptr_t)n->in == 1 && Dialog(f)) FrSendMsg(Dialog(f), 74, nullptr, nullptr);
            BackToLogin(f);
        }
        break;
    case UI_LOGIN_CHOOSE:
        if (n->code == 6) {
            // A missing name is passed on as an empty string, never as null.
            GcSelectGameAccount(n->in ? (const wchar*)n->in : u"");
            DestroyChild(f, UI_LOGIN_CHOOSE);
            BackToLogin(f);
        } else if (n->code == 7) {
            DestroyChild(f, UI_LOGIN_CHOOSE);
            GcCancelRequest(1);
            if (Dialog(f)) FrSendMsg(Dialog(f), 74, nullptr, nullptr);
            BackToLogin(f);
        }
        break;
    case UI_LOGIN_VALIDATION:
        switch (n->code) {
        case 6:
            DestroyChild(f, UI_LOGIN_VALIDATION);
            HideLogin(f);
            OpenDialog(f, KIND_RENAME, 0);
            break;
        case 7:
            DestroyChild(f, UI_LOGIN_VALIDATION);
            GiveUp(f);
            break;
        case 8:
            // Going on with the address not validated resumes the chain at the agreement.
            DestroyChild(f, UI_LOGIN_VALIDATION);
            NextStep(f);
            break;
        case 9:
            DestroyChild(f, UI_LOGIN_VALIDATION);
            // After the validation mail was sent, the login dialog comes back under a message box.
            // The chain is not over: closing the box runs NextStep.
            BackToLogin(f);
            DestroyChild(f, UI_LOGIN_NOTICE);
            // The text arguments come as pairs of 7 and a string, closed by 0.
            UiMsgBoxCreate(f->frame, UI_LOGIN_NOTICE, TextFormat(338, 7u, f->result.accountName, 0u), 1, 0);
            break;
        default: break;
        }
        break;
    case UI_LOGIN_NOTICE:
        if (n->code == 6) NextStep(f);
        break;
    case UI_LOGIN_RENAME:
        if (n->code == 6) {
            // {code, old address, new address}
            const UiEmailChanged* changed = (const UiEmailChanged*)n->in;
            // Both names are copied out before the rename dialog, which supplied the record, is
            // destroyed. Without a record they stay empty.
            wchar before[GC_ACCOUNT_CHARS] = {}, after[GC_ACCOUNT_CHARS] = {};
            if (changed) {
                StrCopyW(before, changed->oldName, GC_ACCOUNT_CHARS);
                StrCopyW(after, changed->newName, GC_ACCOUNT_CHARS);
            }
            DestroyChild(f, UI_LOGIN_RENAME);
            // The changed address ends the session, so the user has to log in again; the login
            // dialog gets message 71 before it is shown.
            GcResetSession();
            if (HFrame dialog = Dialog(f)) FrSendMsg(dialog, 71, nullptr, nullptr);
            BackToLogin(f);
            DestroyChild(f, UI_LOGIN_RENAMED_BOX);
            UiMsgBoxCreate(f->frame, UI_LOGIN_RENAMED_BOX, TextFormat(315, 7u, before, 7u, after, 0u), 1, 0);
        } else if (n->code == 7) {
            DestroyChild(f, UI_LOGIN_RENAME);
            GiveUp(f);
        }
        break;
    case UI_LOGIN_EULA:
        if (n->code == 6) {
            // The pointer value is the accepted agreement version. It is sent before the chain
            // moves on to the matrix card.
            GcSendChoice((u32)(uintptr_t)n->in);
            DestroyChild(f, UI_LOGIN_EULA);
            MatrixStep(f);
        } else if (n->code == 7) {
            DestroyChild(f, UI_LOGIN_EULA);
            GiveUp(f);
        }
        break;
    case UI_LOGIN_MATRIX:
        if (n->code == 7) {
            GcSendLoginCode(n->in ? (const wchar*)n->in : u"");
            // Blocks a second code until OnMatrixResult enables the card again.
            FrEnable(Child(f, UI_LOGIN_MATRIX), 0);
        } else if (n->code == 6) {
            FrDestroy(Child(f, UI_LOGIN_MATRIX));
            GiveUp(f);
        }
        break;
    case UI_LOGIN_MATRIX_ERROR:
        if (n->code == 6) {
            DestroyChild(f, UI_LOGIN_MATRIX_ERROR);
            DestroyChild(f, UI_LOGIN_MATRIX);
            GiveUp(f);
        }
        break;
    case UI_LOGIN_HIDE_UI:
        // The button reports 7 when switched on and 8 when switched off; other codes leave the
        // stored flag alone.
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
    // Brings the new button in line with the stored flag.
    if (PrGetFlag(PR_FLAG_HIDE_UI)) FrSendMsg(hide, 71, (void*)(uintptr_t)1, nullptr);
    OpenDialog(f, KIND_LOGIN, param);
    FrCreate(f->frame, 0x20000, UI_LOGIN_OPTIONS, UiCtlBtnProc, (uintptr_t)TextFromId(1345), u"OptionsBtn");
    HFrame bar = FrCreate(f->frame, 0, UI_LOGIN_BOTTOM_BAR, UiArtBottomBarProc, 0, u"BottomBar");
    FrSetZOrder(bar, -1);
    FrSetMouseFlags(bar, 0, 0xFFFFFFFF);
    f->serverTerritory = -1;
    f->localeRegion = OsGetTerritory();
    // -1 marks a server territory that is not known yet, so the local fallback must not be -1 too.
    if (f->localeRegion == -1) f->localeRegion = 0;
    // Registering comes before the territory is read: a hello that already arrived is picked up by
    // the read, a later one by the notice.
    FrRegisterNotice(f->frame, FR_NOTICE_POSTED);
    f->serverTerritory = UiLoginServerTerritory();
    RefreshRating(f);
    f->validationState = 0;
    BackToLogin(f);
    CreateMotd(f);
    FrApplyLayout(f->frame, u"ActFrLogin");
    FrRegisterNotice(f->frame, FR_NOTICE_LANGUAGE);
}

}  // namespace

// Any difference in version asks again, not only a higher one: table version 3 with 5 accepted
// still needs the dialog. A table version of 0 or an account territory of -1 asks for nothing.
bool UiLoginEulaNeeded(i32 accountTerritory, u32 tableVersion, u32 acceptedVersion) {
    return accountTerritory != -1 && tableVersion != 0 && tableVersion != acceptedVersion;
}

u32 ActFrLoginProc(const FrMsgRecord* record, void* in, void* out) {
    LoginFrame* f = Of(record);
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE:
        if (f) EdAssertFail("!object", kUiLoginFrameSrc, ED_LINE(160));
        f = new (MemAlloc(sizeof(LoginFrame), 0, kUiLoginFrameSrc, ED_LINE(161))) LoginFrame{};
        f->frame = record->frame;
        *record->param = (uintptr_t)f;
        // The frame's own create parameter is passed through unchanged to the login dialog.
        Create(f, in ? *(const uintptr_t*)in : 0);
        break;
    case FR_MSG_DESTROY:
        if (!f) EdAssertFail("object", kUiLoginFrameSrc, ED_LINE(167));
        // The image list is a handle the record's memory does not free by itself, so it is closed
        // first.
        ReleaseRating(f);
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
    case FR_MSG_DRAW:
        if (f && in) DrawLogo(f, (const FrDrawRecord*)in);
        break;
    case FR_NOTICE_LANGUAGE:
        // DrawLogo chooses the logo by language, so what was drawn for the old one is cleared.
        if (f) FrClearModels(f->frame);
        break;
    case FR_NOTICE_POSTED: {
        const UiPostedRecord* p = (const UiPostedRecord*)in;
        if (!f || !p) break;
        // The territory is the first 4 bytes of the hello, so shorter data is ignored. It can
        // differ from the local guess, which is why the rating notice is checked again.
        if (p->code == GC_NOTICE_HELLO && p->data && p->bytes >= 4) {
            memcpy(&f->serverTerritory, p->data, 4);
            RefreshRating(f);
        } else if (p->code == GC_NOTICE_DATA_FILE) {
            CreateMotd(f);
        } else if (p->code == RESULT_MATRIX && p->data) {
            // The length is not tested here; OnMatrixResult treats a short record as a failure.
            OnMatrixResult(f, p);
        }
        break;
    }
    case 70: {
        // {account, password, character name}: log in with the given password.
        const wchar* const* texts = (const wchar* const*)in;
        // Only the password is used; the login dialog receives it as the message's input.
        if (f && texts && Dialog(f)) FrSendMsg(Dialog(f), 70, (void*)texts[1], nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The shell's side of the in-game store: the table of the shell's controls and services that
// the store is handed, with the calls whose shape the store does not share.
#include "Gm/Store/Store.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiIcon.h"
#include "Ui/UiMsgBox.h"
#include "Ui/UiReconnect.h"

namespace {

HFrame StoreErrorShow(HFrame parent, u32 childId, u32 kind, u32 result, u32 subCode) {
    UiErrorReply reply{};
    reply.result = result;
    reply.subCode = subCode;
    return UiErrorShow(parent, childId, kind, &reply);
}

u32 StoreTextLanguage() { return UiLanguageGet(UI_LANGUAGE_TEXT); }

u32 StoreTextLanguageAllowed(u32 language, u32* reason) {
    return UiLanguageIsAllowed(language, UI_LANGUAGE_TEXT, reason);
}

const StoreShellCalls kStoreShell = {
    UiCtlViewProc,         UiCtlDlgProc,        UiCtlBtnProc,      UiCtlMsgBoxProc,
    UiCtlLabelledEditProc, UiCtlEditProc,       UiCtlDropListProc, DlgNetCancelProc,
    StoreErrorShow,        UiMsgBoxCreate,      StoreTextLanguage, StoreTextLanguageAllowed,
    UiLanguageUseDefault,  UiLanguageRevertAll, UiPlaySound,       UiSkillTextIdRegional,
    UiIconCreateImageList,
};

}  // namespace

const StoreShellCalls* UiGameStoreShellCalls() { return &kStoreShell; }

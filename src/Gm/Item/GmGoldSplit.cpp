// The gold split dialog: how much gold to move (dropped, stored or taken from storage). It
// answers its parent once with the amount and destroys itself.
#include "Base/Rtl/EdError.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Builds a prompt, a gold edit and the Max, OK and Cancel buttons, then runs on their
// notifications. The edit owns the amount; the dialog keeps no copy and asks for it with request
// 71 when OK is pressed. Code 6 from the edit switches OK on or off, and code 7 refreshes the Max
// label. OK sends the amount to the parent before the dialog goes, while Cancel closes it without
// an answer.
const char kSrc[] = "GmGoldSplit";

enum : u32 {
    C_PROMPT = 0,
    C_EDIT = 1,
    C_MAX = 2,
    C_OK = 3,
    C_CANCEL = 4,
    TEXT_MAX = 963,
    TEXT_CANCEL = 24,
};

void Build(HFrame frame, u32 style, const GmGoldSplitParam* p) {
    const GmShellCalls& shell = GmShell();
    if (HFrame prompt = FrCreate(frame, 0, C_PROMPT, CtlTextProc, 0, u"TxtPrompt"); prompt && p->prompt)
        CtlTextSetText(prompt, p->prompt);
    // The dialog's own style carries the edit's bits. One is passed on, deposit first, and carried
    // is used when neither of the others is set.
    const u32 editStyle = (style & GM_GOLD_EDIT_DEPOSIT)    ? GM_GOLD_EDIT_DEPOSIT
                          : (style & GM_GOLD_EDIT_WITHDRAW) ? GM_GOLD_EDIT_WITHDRAW
                                                            : GM_GOLD_EDIT_CARRIED;
    const FrProc button = GmShellOr(shell.button, CtlBtnProc);
    FrCreate(frame, editStyle, C_EDIT, GmGoldEditProc, 0, u"GoldEdit");
    FrCreate(frame, 0x20000, C_MAX, button, 0, u"BtnMax");
    HFrame ok = FrCreate(frame, 0x24000, C_OK, button, 0, u"BtnOk");
    if (ok && p->okText) CtlBtnSetText(ok, p->okText);
    // The edit starts at 0, so OK waits for an amount.
    if (ok) FrEnable(ok, 0);
    if (HFrame cancel = FrCreate(frame, 0x22000, C_CANCEL, button, 0, u"BtnCancel"))
        CtlBtnSetText(cancel, TextFromId(TEXT_CANCEL));
    GmItemLayoutColumn(frame, 5);
    if (HFrame edit = FrGetChild(frame, C_EDIT)) {
        u32 maximum = 0;
        // The edit works out its maximum while it is created, so the label can be filled at once.
        FrSendMsg(edit, 72, nullptr, &maximum);
        if (HFrame max = FrGetChild(frame, C_MAX))
            CtlBtnSetText(max, TextFormat(TEXT_MAX, (u32)TEXT_PARAM_CODED1, ItCliFormatMoney(maximum, 1), 0u));
        FrSetFocus(edit);
    }
}

u32 OnNotify(HFrame frame, const FrNotifyRecord* n) {
    HFrame ok = FrGetChild(frame, C_OK), edit = FrGetChild(frame, C_EDIT);
    switch (n->childId) {
    case C_EDIT:
        // An amount that falls back to 0 disables OK again.
        if (n->code == 6 && ok) FrEnable(ok, (uintptr_t)n->in ? 1 : 0);
        else if (n->code == 7) {
            if (HFrame max = FrGetChild(frame, C_MAX))
                CtlBtnSetText(
                    max, TextFormat(TEXT_MAX, (u32)TEXT_PARAM_CODED1, ItCliFormatMoney((u32)(uintptr_t)n->in, 1), 0u));
        } else if (n->code == 8) FrDestroy(frame);
        return 1;
    case C_MAX:
        if (n->code == 6 && edit) {
            FrSendMsg(edit, 74, nullptr, nullptr);
            // Done here because the edit sends code 6 only when its value changes.
            if (ok) FrEnable(ok, 1);
        }
        return 1;
    case C_OK:
        if (n->code == 6 && edit) {
            u32 amount = 0;
            FrSendMsg(edit, 71, nullptr, &amount);
            FrNotifyParent(frame, 6, (void*)(uintptr_t)amount, nullptr);
            // The parent may already have destroyed the dialog while handling the answer.
            if (FrIsValid(frame)) FrDestroy(frame);
        }
        return 1;
    case C_CANCEL:
        if (n->code == 6) FrDestroy(frame);
        return 1;
    default: return 0;
    }
}

}  // namespace

HFrame GmGoldSplitCreate(HFrame parent, u32 style, u32 child, const wchar* prompt, const wchar* okText) {
    // This lives on the stack, so the create message has to read it before FrCreate returns; Build
    // uses it there and stores no pointer to it.
    const GmGoldSplitParam p = {prompt, okText};
    HFrame d = FrCreate(parent, style, child, GmGoldSplitProc, (uintptr_t)&p, nullptr);
    if (d) GmViewPushDialogProc(d, 0);
    return d;
}

u32 GmGoldSplitProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: GmItemDialogClass((FrClassInfo*)in); break;
    case FR_MSG_CREATE:
        // The creation input points to the parameter pointer, so both levels are checked before
        // Build reads through them.
        if (!in || !*(const GmGoldSplitParam* const*)in) EdAssertFail("param", kSrc, ED_LINE(84));
        Build(record->frame, record->style, *(const GmGoldSplitParam* const*)in);
        break;
    case FR_MSG_NOTIFY:
        // Notifications from other child ids return 0 and go on to the default handling.
        if (in && OnNotify(record->frame, (const FrNotifyRecord*)in)) return 1;
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

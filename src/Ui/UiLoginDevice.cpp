// The device authorisation dialog: the login library asks to authorise this computer. The
// player reads where the code was sent, types it, may have the computer remembered, and
// submits; the login then goes on in the session and ends with an ordinary login result,
// which closes the dialog.
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Net/Gc/Gc.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiLogin.h"
#include "Ui/UiLoginInt.h"

namespace {

enum : u32 {
    ID_PROMPT = 2,
    LINK_SENT_TO = 10,
    CODE_CHARS = 16,
    REASON_SECOND_TEXT = 4,
};

HFrame Child(HFrame d, u32 id) { return FrGetChild(d, id); }

// The notice is registered before the children are made, so the dialog is listening from its first
// moment for the login result that ends it. Only reason 4 picks text 99707; every other value,
// including the 0 that a null create parameter becomes, picks 88922.
void Create(HFrame d, u32 reason) {
    FrRegisterNotice(d, FR_NOTICE_POSTED);
    FrCreate(d, 0, UI_DEVICE_INTRO, CtlTextMlProc, (uintptr_t)TextFromId(reason == REASON_SECOND_TEXT ? 99707 : 88922),
             nullptr);
    char address[256];
    UrlBuildId(LINK_SENT_TO, sizeof address, address);
    wchar wide[256];
    // UTF-8 never needs more UTF-16 units than it has bytes, so a wide buffer of the same 256
    // elements holds the whole address.
    StrWFromUtf8(wide, address, 256);
    FrCreate(d, 0, UI_DEVICE_SENT_TO, CtlTextMlProc, (uintptr_t)TextFormat(100278, 7u, wide, 0u), nullptr);
    FrCreate(d, 0, ID_PROMPT, CtlTextProc, (uintptr_t)TextFromId(100276), nullptr);
    HFrame code = FrCreate(d, 0xC00100, UI_DEVICE_CODE, UiCtlEditProc, 0, nullptr);
    FrSendMsg(code, 74, (void*)(uintptr_t)8, nullptr);
    HFrame remember = FrCreate(d, 0x8000, UI_DEVICE_REMEMBER, UiCtlBtnProc, (uintptr_t)TextFromId(100277), nullptr);
    FrSendMsg(remember, 71, (void*)(uintptr_t)1, nullptr);
    FrCreate(d, 0x24100, UI_DEVICE_SUBMIT, UiCtlBtnProc, (uintptr_t)TextFromId(173), nullptr);
    FrCreate(d, 0x22100, UI_DEVICE_CANCEL, UiCtlBtnProc, (uintptr_t)TextFromId(24), nullptr);
}

// A missing child is skipped. A width of 0 passes no size block, which leaves the size to the
// control; a positive width such as 100 is sent in mode 1.
void Place(HFrame d, u32 id, u32 flags, FrRect* area, float width) {
    HFrame c = Child(d, id);
    if (!c) return;
    FrPlaceSize size{};
    size.mode = 1;
    size.w = width;
    FrLayoutPlace(c, flags, area, width > 0 ? &size : nullptr);
}

void Arrange(HFrame d) {
    const float line = FrGetTextLineHeight(d);
    FrRect area;
    FrGetClientRect(&area, d);
    // Copied before `area` is inset, so the two buttons are placed against the whole client
    // rectangle and not against what the fields leave over.
    FrRect buttons = area;
    Place(d, UI_DEVICE_INTRO, 0x114, &area, 0);
    FrRectInset(8, &area, 2 * line);
    Place(d, ID_PROMPT, 0x114, &area, 0);
    FrRectInset(8, &area, 1.0f);
    Place(d, UI_DEVICE_CODE, 0x114, &area, 100);
    FrRectInset(8, &area, line / 2);
    Place(d, UI_DEVICE_REMEMBER, 0x114, &area, 0);
    Place(d, UI_DEVICE_CANCEL, 0x89, &buttons, 100);
    Place(d, UI_DEVICE_SUBMIT, 0x89, &buttons, 100);
    FrRectInset(1 | 8, &area, line);
    // Placed last, in whatever the intro, prompt, code and check box have left of `area`.
    Place(d, UI_DEVICE_SENT_TO, 5, &area, 0);
}

}  // namespace

u32 UiDeviceAuthDlgProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame d = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE: Create(d, (u32)(in ? *(const uintptr_t*)in : 0)); break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (m->wanted) *m->wanted = FrSize{400, 200};
        return 0;
    }
    case FR_MSG_ARRANGE: Arrange(d); return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Opens the same link row, 10, whose address Create wrote into this text, so the address
        // shown and the page opened stay in step.
        if (n->childId == UI_DEVICE_SENT_TO && n->code == 7 && (uintptr_t)n->in == 1) {
            UiOpenUrlById(LINK_SENT_TO);
        } else if (n->childId == UI_DEVICE_SUBMIT && n->code == 6) {
            // Disabled before the code is read and sent, so a second press cannot submit it again
            // while the login goes on.
            FrEnable(Child(d, UI_DEVICE_SUBMIT), 0);
            wchar code[CODE_CHARS + 1] = {};
            CtlEditGetText(Child(d, UI_DEVICE_CODE), CODE_CHARS + 1, code);
            // Starts at 0, so the computer is not remembered unless the check box reports
            // otherwise; any nonzero state is passed on as 1.
            u32 remember = 0;
            FrSendMsg(Child(d, UI_DEVICE_REMEMBER), 72, nullptr, &remember);
            GcPortalSecondaryAuth(code, (void*)(uintptr_t)(remember != 0));
        } else if (n->childId == UI_DEVICE_CANCEL && n->code == 6) {
            FrEnable(Child(d, UI_DEVICE_CANCEL), 0);
            // Cancel and a login result both notify the parent with code 6; the value 1 here
            // against null there tells them apart.
            FrNotifyParent(d, 6, (void*)(uintptr_t)1, nullptr);
        }
        return 0;
    }
    case FR_NOTICE_POSTED: {
        // Any login result ends the dialog, whatever its code.
        const UiPostedRecord* p = (const UiPostedRecord*)in;
        if (p && p->code == GC_NOTICE_LOGIN) FrNotifyParent(d, 6, nullptr, nullptr);
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

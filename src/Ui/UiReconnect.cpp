// The reconnect question and its locked Yes button.
#include "Ui/UiReconnect.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiInt.h"
#include "Ui/UiSeconds.h"

namespace {

const char kUiReconnectSrc[] = "UiReconnect";

enum : u32 {
    ID_ICON = 0,
    ID_MESSAGE = 1,
    ID_TIMER = 2,
    ID_YES = 3,
    ID_NO = 4,
};

// One list shared by the dialogs of this class: OnClassStart loads it, OnCreate hands its handle
// to the icon child, and OnClassEnd closes it.
HFrameImageList g_icons;

// OnCreate builds the children and, with a countdown, disables Yes and asks for ticks. OnTick then
// moves the counter up to zero and unlocks Yes, while OnNotify turns a button press into a
// notification to the parent. The dialog does not destroy itself on an answer.
class UiReconnectDlg : public CtlInstance {
public:
    static void OnClassQuery(FrClassInfo* info) { *info->style |= 0x10; }
    static void OnClassStart() {
        // A second load without OnClassEnd in between would overwrite the handle and lose the
        // first list.
        if (g_icons) EdAssertFail("!s_icons", kUiReconnectSrc, ED_LINE(29));
        const u32 cell[2] = {64, 64}, texture[2] = {256, 64};
        g_icons = FrImageListLoad(0, 7, 0, cell, texture, UiIdName(144535), 3);
    }
    static void OnClassEnd() {
        HandleCloseSafe(g_icons);
        // Cleared so that the check in OnClassStart passes if the class starts again.
        g_icons = nullptr;
    }

    void OnCreate(void* in) {
        // The message carries the address of the creation parameter, which is itself a pointer, so
        // it is followed twice. A null at either step ends in the assertion.
        const UiReconnectParam* p = in ? *(const UiReconnectParam* const*)in : nullptr;
        if (!p) EdAssertFail("param", kUiReconnectSrc, ED_LINE(40));
        FrPushProc(frame, UiCtlDlgProc, 0);
        FrCreate(frame, 0x224000, ID_YES, UiCtlBtnProc, (uintptr_t)TextFromId(25), u"BtnYes");
        FrCreate(frame, 0x222000, ID_NO, UiCtlBtnProc, (uintptr_t)TextFromId(26), u"BtnNo");
        const CtlViewChildDesc content{0, CtlTextMlProc, (uintptr_t)p->message};
        FrCreate(frame, 0x20000, ID_MESSAGE, CtlViewProc, (uintptr_t)&content, u"TxtMessage");
        const uintptr_t cell[2] = {(uintptr_t)g_icons, 1};
        FrCreate(frame, 0, ID_ICON, CtlImageListProc, (uintptr_t)cell, u"ImgIcon");
        // Countdown is tested as a flag; its value does not set the length. The length is the -3
        // given to the counter, which climbs towards 0.
        if (p->countdown) {
            counter.Set(-3);
            FrEnable(FrGetChild(frame, ID_YES), 0);
            FrCreate(frame, 0x28000, ID_TIMER, CtlTextProc, (uintptr_t)counter.Format(), u"TxtTimer");
            FrRegisterNotice(frame, FR_NOTICE_TICK);
        }
        FrApplyLayout(frame, u"DlgReconnect");
    }

    void OnNotify(void* in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code != FR_NOTIFY_FIRST_CONTROL) return;
        if (n->childId == ID_YES) FrNotifyParent(frame, 6, nullptr, nullptr);
        else if (n->childId == ID_NO) FrNotifyParent(frame, 7, nullptr, nullptr);
    }

    void OnTick(void* in) {
        u32 changed = 0;
        // A tick without a time adds nothing, so the lock simply lasts until later ticks bring the
        // counter to zero.
        int now = counter.Add(in ? *(const float*)in : 0.0f, &changed);
        if (now >= 0) {
            if (HFrame timer = FrGetChild(frame, ID_TIMER)) FrDestroy(timer);
            FrEnable(FrGetChild(frame, ID_YES), 1);
            // Dropping the notice stops further ticks, so the timer text is removed and Yes is
            // enabled once.
            FrUnregisterNotice(frame, FR_NOTICE_TICK);
        } else if (changed) {
            CtlTextSetText(FrGetChild(frame, ID_TIMER), counter.Format());
        }
    }

    UiSecondsCounter counter;
};

}  // namespace

u32 UiReconnectProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlInstanceProc<UiReconnectDlg>(record, in, out);
}

// Builds on DlgMsgProc, named as the base in the class query. The create case runs the default
// handling first and returns its result. The timer case shows the box and then passes the message
// on as well.
u32 DlgNetCancelProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->style |= 0x101001;
        *info->base = DlgMsgProc;
        break;
    }
    case FR_MSG_CREATE: {
        // The message box below builds its buttons first.
        u32 result = FrDefProc(record, in, out);
        FrSendMsg(frame, 73, (void*)TextFromId(24), nullptr);
        FrSendMsg(frame, 72, (void*)TextFromId(342), nullptr);
        // If the parent destroys the box before these three seconds pass, this timer does not get
        // to show it.
        FrSetTimer(frame, 0, 3.0f);
        FrPushProc(frame, UiCtlDlgProc, 0);
        return result;
    }
    case FR_MSG_TIMER: {
        const FrTimerMsg* t = (const FrTimerMsg*)in;
        if (t->id != 0) EdAssertFail("timer == 0", "DlgNetCancel", ED_LINE(104));
        FrShow(frame, 1);
        FrSetFocus(frame);
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

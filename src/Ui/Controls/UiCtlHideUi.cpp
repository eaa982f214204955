// The hide-interface check box and the hover-fade panel.
//
// Checked and left untouched for a second, the check box counts ten seconds down in its
// label and then hides the whole interface and the cursor; any key press, mouse press or
// mouse movement shows everything again and restarts the wait. Only one exists at a time.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Evt/Evt.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

enum : u32 {
    EVT_KIND_KEY_DOWN = 25,
    EVT_KIND_BUTTON_DOWN = 29,
    EVT_KIND_MOUSE_MOVE = 31,
    TIMER_WAIT = 1,
    TEXT_HIDE_UI = 50513,
};

struct HideUi {
    HFrame frame;
    // Runs upwards from -10 to 0, in seconds.
    float countdown;
    u32 shown;
    // True exactly while the tick notice is registered, which keeps registering and unregistering
    // paired.
    bool counting;
};

// OnInput gets no frame it could use, so it finds the check box through this pointer.
HideUi* g_instance;

void SetIdleLabel(HFrame frame) { CtlBtnSetText(frame, TextFromId(TEXT_HIDE_UI)); }

// Shows the size of the floored value as minutes and seconds: -9.3 floors to -10 and reads 00:10,
// -0.5 reads 00:01.
void SetCountdownLabel(HideUi* h) {
    i32 left = MathFloorToInt(h->countdown);
    if (left < 0) left = -left;
    wchar minutes[8], seconds[8];
    StrPrintfW(minutes, 8, u"%02i", left / 60);
    StrPrintfW(seconds, 8, u"%02i", left % 60);
    const CodedString* label = TextConcatFormat(TextFromId(TEXT_HIDE_UI), 8, 7u, u" ", 0u);
    CtlBtnSetText(h->frame, TextConcat(label, TextFormat(1130, 7u, minutes, 8u, seconds, 0u)));
}

// Acts only on a change, so repeated input does not switch the cursor and the frame cache again.
void SetShown(HideUi* h, u32 shown) {
    if (h->shown == shown) return;
    h->shown = shown;
    FrCacheEnable(shown);
    FrShowCursor(shown);
}

// May be called when no countdown runs; it then just puts the plain label back.
void StopCountdown(HideUi* h) {
    if (h->counting) FrUnregisterNotice(h->frame, FR_NOTICE_TICK);
    h->counting = false;
    SetIdleLabel(h->frame);
}

void OnInput(const EvtDispatchInfo*, const void*) {
    if (!g_instance) EdAssertFail("", "UiCtlHideUi", ED_LINE(161));
    HideUi* h = g_instance;
    StopCountdown(h);
    SetShown(h, 1);
    // Killed before it is set again, so every input starts a full second anew.
    FrKillTimer(h->frame, TIMER_WAIT);
    FrSetTimer(h->frame, TIMER_WAIT, 1.0f);
}

void Subscribe(bool on) {
    for (u32 kind : {EVT_KIND_MOUSE_MOVE, EVT_KIND_BUTTON_DOWN, EVT_KIND_KEY_DOWN}) {
        if (on) EvtSubscribe(kind, OnInput, 1);
        else EvtUnsubscribe(kind, OnInput);
    }
}

void HideMode(HideUi* h, bool on) {
    if (on) {
        Subscribe(true);
        FrSetTimer(h->frame, TIMER_WAIT, 1.0f);
    } else {
        // A wait timer still running is left alone: when it fires, it is killed and starts no
        // countdown unless the button answers that it is checked.
        StopCountdown(h);
        Subscribe(false);
    }
}

void StartCountdown(HideUi* h) {
    // A restart during a countdown begins again at -10 without registering the notice twice.
    h->countdown = -10;
    SetCountdownLabel(h);
    if (!h->counting) FrRegisterNotice(h->frame, FR_NOTICE_TICK);
    h->counting = true;
}

void Tick(HideUi* h, float seconds) {
    if (!h->counting) return;
    i32 s0 = MathFloorToInt(h->countdown);
    h->countdown += seconds;
    i32 s1 = MathFloorToInt(h->countdown);
    // The label changes only when a whole second is crossed: -9.01 plus 0.02 gives -8.99, the
    // floor goes from -10 to -9, and 00:09 is shown. Reaching 0 hides the interface instead.
    if (s1 != s0 && s1 < 0) SetCountdownLabel(h);
    if (s1 >= 0) {
        StopCountdown(h);
        SetShown(h, 0);
    }
}

}  // namespace

u32 UiCtlHideUiProc(const FrMsgRecord* record, void* in, void* out) {
    HideUi* h = (HideUi*)*record->param;
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = UiCtlBtnProc;
        *info->style |= 0x8000;
        break;
    }
    case FR_MSG_CREATE:
        // The older box goes first, because its destroy handler asserts that it is still
        // g_instance and then clears the pointer.
        if (g_instance) FrDestroy(g_instance->frame);
        h = new (MemAlloc(sizeof(HideUi), 0, "UiCtlHideUi", ED_LINE(200))) HideUi{frame, 0, 1, false};
        *record->param = (uintptr_t)h;
        g_instance = h;
        SetIdleLabel(frame);
        break;
    case FR_MSG_DESTROY:
        if (!h) break;
        // Shown again before the state is freed; otherwise the interface would stay hidden with no
        // input handler left to bring it back.
        SetShown(h, 1);
        Subscribe(false);
        if (g_instance != h) EdAssertFail("", "UiCtlHideUi", ED_LINE(244));
        g_instance = nullptr;
        MemFree(h);
        *record->param = 0;
        break;
    case FR_MSG_NOTIFY_SELF: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n && n->code == 7) HideMode(h, true);
        else if (n && n->code == 8) HideMode(h, false);
        break;
    }
    case FR_MSG_TIMER:
        if (((const FrTimerMsg*)in)->id != TIMER_WAIT) EdAssertFail("", "UiCtlHideUi", ED_LINE(266));
        // The timer serves as a one-shot wait, and the countdown that follows runs on tick
        // notices.
        FrKillTimer(frame, TIMER_WAIT);
        if (CtlSendMsg72Get(frame)) StartCountdown(h);
        break;
    case FR_NOTICE_TICK: Tick(h, in ? ((const float*)in)[0] : 0.0f); break;
    case 71: HideMode(h, in != nullptr); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// With no check box in existence the interface counts as shown.
u32 UiCtlHideUiIsShown() { return g_instance ? g_instance->shown : 1; }

u32 UiCtlHoverFadeProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame panel = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE:
        FrSetOpacity(panel, 0.6f);
        FrRegisterNotice(panel, FR_NOTICE_HOVER);
        break;
    case FR_NOTICE_HOVER: {
        const HFrame* pair = (const HFrame*)in;
        if (!pair) break;
        // The pair holds the frame now under the mouse and the one before, and either may be null.
        // Moving between two children of the panel makes both tests true, so a fade starts only
        // when the panel's edge is crossed.
        bool now = pair[0] && FrIsAncestor(panel, pair[0]);
        bool before = pair[1] && FrIsAncestor(panel, pair[1]);
        if (now != before) FrFade(panel, 0, now ? 0.6f : 1.0f, now ? 1.0f : 0.6f, 0.2f);
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

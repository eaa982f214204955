// The time-out dialog: a message box whose text counts the seconds down and which answers
// "revert" by itself when the count ends.
#include <cmath>
#include <cstring>
#include <new>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/UiOptions.h"

namespace {

// Wraps DlgMsgProc and counts down without a counter field: the seconds left travel as the timer's
// id. DlgTimeoutStart arms the first timer; OnTimer refreshes the text and arms the next one until
// nothing is left, then notifies the parent and destroys the dialog. The base gets a parameter
// word of its own, since the frame's word holds the TimeoutState.
const char kUiTimeoutSrc[] = "DlgTimeout";

struct TimeoutState {
    wchar* message;
    uintptr_t baseParam;
};

TimeoutState* State(const FrMsgRecord* record) {
    TimeoutState* s = (TimeoutState*)*record->param;
    // Made by the first message that gets this far, so the base has its word whichever message
    // that is.
    if (!s) {
        s = new (MemAlloc(sizeof(TimeoutState), 0, kUiTimeoutSrc, ED_LINE(24))) TimeoutState{nullptr, 0};
        *record->param = (uintptr_t)s;
    }
    return s;
}

// Passes a message on to the message-box base with the base's own parameter word.
u32 Base(const FrMsgRecord* record, TimeoutState* s, void* in, void* out) {
    FrMsgRecord base = *record;
    base.param = &s->baseParam;
    return DlgMsgProc(&base, in, out);
}

void OnTimer(HFrame frame, TimeoutState* s, const FrTimerMsg* t) {
    u32 n = t->id;
    u32 elapsed = (u32)std::lround(t->elapsed < 0 ? 0 : t->elapsed);
    // The rounded elapsed time is taken off, so a late timer catches up: id 10 after 2.6 seconds
    // gives 7. The clamp keeps the unsigned difference from wrapping below 0.
    u32 shown = n - (elapsed < n ? elapsed : n);
    const CodedString* text = TextFormat(1416, 10u, s->message ? s->message : TextFromId(1), 1u, shown, 0u);
    FrSendMsg(frame, 72, (void*)text, nullptr);
    if (!shown) {
        FrNotifyParent(frame, 9, nullptr, nullptr);
        // The parent may already have destroyed the frame while handling the notification.
        if (FrIsValid(frame)) FrDestroy(frame);
        return;
    }
    FrSetTimer(frame, shown, 1.0f);
}

}  // namespace

u32 DlgTimeoutProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CLASS_QUERY) {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->style |= 0x14000;
        return DlgMsgProc(record, in, out);
    }
    if (record->message == FR_MSG_CLASS_FIRST || record->message == FR_MSG_CLASS_END || !record->param)
        return DlgMsgProc(record, in, out);
    TimeoutState* s = State(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        const wchar* text = in ? *(const wchar* const*)in : nullptr;
        if (text) {
            u32 n = StrLenW(text) + 1;
            s->message = (wchar*)MemAlloc(n * sizeof(wchar), 0, kUiTimeoutSrc, ED_LINE(66));
            memcpy(s->message, text, n * sizeof(wchar));
        }
        break;
    }
    case FR_MSG_TIMER: OnTimer(record->frame, s, (const FrTimerMsg*)in); return 0;
    case FR_MSG_DESTROY: {
        // The base goes first because its parameter word lives inside the state freed below.
        u32 result = Base(record, s, in, out);
        if (s->message) MemFree(s->message);
        MemFree(s);
        *record->param = 0;
        return result;
    }
    default: break;
    }
    return Base(record, s, in, out);
}

void DlgTimeoutStart(HFrame frame, u32 seconds) { FrSetTimer(frame, seconds, 0.0f); }

// The clock "StClock": the local time or the server's time, as number preference 40 asks
// (1 local, 2 the server's, anything else none), in the user's time format, refreshed each
// second and at once when the preference changes.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Exe/OsTime.h"
#include "Gm/Gm.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "Text/ConstTime.h"

namespace {

// Shows a time text in a single child and keeps it current with a timer that Refresh sets again
// each time it runs. Timer messages are the one way into Refresh: a change of the clock preference
// does not call it but replaces the pending timer with one of zero delay. The child is hidden when
// the preference names neither clock.
enum : u32 {
    ID_TEXT = 0,
    TIMER_CLOCK = 0,
    NUMBER_CLOCK_MODE = 40,
    MODE_LOCAL = 1,
    MODE_SERVER = 2,
};

void Refresh(HFrame frame) {
    // Set before the early returns, so the clock goes on ticking while the text is hidden or
    // absent.
    FrSetTimer(frame, TIMER_CLOCK, 1.0f);
    HFrame text = FrGetChild(frame, ID_TEXT);
    if (!text) return;
    const u32 mode = PrGetNumber(NUMBER_CLOCK_MODE);
    if (mode != MODE_LOCAL && mode != MODE_SERVER) {
        FrShow(text, 0);
        return;
    }
    u32 flags = OsTimeGetClockFormat();
    u64 time;
    if (mode == MODE_LOCAL) {
        time = TimeGetFileTime();
    } else {
        time = MsCliGetServerTime();
        // Only the server's time gets this extra flag; the user's format flags are kept in both
        // modes.
        flags |= TIME_FORMAT_LOCAL;
    }
    CtlTextSetText(text, ConstTimeFormat(flags, time));
    FrShow(text, 1);
}

}  // namespace

u32 StClockProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The default handling runs before the child is made, and its result is what creation
        // returns.
        u32 result = FrDefProc(record, in, out);
        HFrame text = FrCreate(frame, 0xA4000, ID_TEXT, CtlTextProc, 0, nullptr);
        FrSetTextStyle(text, 11);
        FrSendMsg(text, 75, (void*)(uintptr_t)24, nullptr);
        FrRegisterNotice(frame, PR_NOTICE_NUMBER);
        FrRegisterNotice(frame, FR_NOTICE_TICK);
        // The text is first filled when this timer fires, as creation does not call Refresh.
        FrSetTimer(frame, TIMER_CLOCK, 1.0f);
        return result;
    }
    case FR_MSG_DESTROY:
        FrUnregisterNotice(frame, PR_NOTICE_NUMBER);
        FrUnregisterNotice(frame, FR_NOTICE_TICK);
        break;
    case FR_MSG_ARRANGE: {
        FrRect area;
        FrGetClientRect(&area, frame);
        if (HFrame text = FrGetChild(frame, ID_TEXT)) FrLayoutPlace(text, 98, &area, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) UiCtlMeasureOffered(nullptr, m);
        return 0;
    case FR_MSG_TIMER:
        if (in && ((const FrTimerMsg*)in)->id == TIMER_CLOCK) Refresh(frame);
        return 0;
    case PR_NOTICE_NUMBER:
        // A change of the clock mode shows at once.
        if (in && *(const u32*)in == NUMBER_CLOCK_MODE) {
            // The pending one-second timer goes first, then the zero delay brings the refresh
            // forward.
            FrKillTimer(frame, TIMER_CLOCK);
            FrSetTimer(frame, TIMER_CLOCK, 0);
        }
        return 0;
    case FR_NOTICE_TICK: return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

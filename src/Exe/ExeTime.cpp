// The smoothed high-resolution clock.
#include "Exe/ExeTime.h"

#include "Base/Rtl/EdError.h"

// Turns the performance counter into a millisecond clock, tied to the system's own millisecond
// clock through a base pair taken together. The first method sets that pair and has to run before
// a reading is asked for.
void ExeHiResClockInit(ExeHiResClock* clock) {
    if (!ExeTimeQueryFrequency(&clock->frequency)) EdAssertFail("QueryPerformanceFrequency", "ExeTime", __LINE__);
    if (!ExeTimeQueryCounter(&clock->counterBase)) EdAssertFail("QueryPerformanceCounter", "ExeTime", __LINE__);
    clock->msBase = clock->last = ExeTimeGetMs();
}

u32 ExeHiResClockNow(ExeHiResClock* clock) {
    u64 counter;
    if (!ExeTimeQueryCounter(&counter)) EdAssertFail("QueryPerformanceCounter", "ExeTime", __LINE__);
    u32 m = ExeTimeGetMs();
    u32 f = (u32)((counter - clock->counterBase) * 1000 / clock->frequency);
    u32 d = m - clock->msBase;
    // Unsigned, so one of the two differences wraps to a huge value and the test means at most 100
    // ms apart: f 1040 and d 1010 pass with 30.
    if (f - d <= 100 || d - f <= 100) {
        clock->last = clock->msBase + f;
        if (f > 1000 && d > 1000) {
            clock->counterBase += clock->frequency;
            clock->msBase += 1000;
        }
        return clock->last;
    }
    // The two clocks disagree: follow the millisecond clock, but never run backwards.
    u32 value = (clock->last - m < 0x7FFFFFFFu) ? clock->last : m;
    clock->counterBase = counter;
    clock->msBase = clock->last = value;
    return value;
}

// The millisecond clock, system time, the smoothed high-resolution clock, worker timer
// procedures and timer objects.
#pragma once
#include <time.h>

#include "Base/Rtl/Types.h"

// Due times are u32 milliseconds compared by the sign of their difference, so they wrap safely.
inline bool ExeTimeIsBefore(u32 a, u32 b) { return (i32)(a - b) < 0; }

// The millisecond clock: the monotonic count plus a process-wide odd offset chosen on first
// use so that the clock passes a wrap point (0x7FFFFFFF->0x80000000 or 0xFFFFFFFF->0) within
// the first 65.536 s.
u32 ExeTimeGetMs();

// The absolute time ms milliseconds from now on the given clock (CLOCK_MONOTONIC or
// CLOCK_REALTIME, whichever the timed wait measures against).
timespec ExeTimeDeadline(clockid_t clock, u32 ms);

// The current UTC system time as a FILETIME (100-ns units since 1601-01-01).
u64 ExeTimeGetFileTime();

// Test hooks: an offset added to the monotonic millisecond count (so ExeTimeGetMs moves by
// it), and one added to the performance counter. Both start at 0.
void ExeTimeSetTestOffset(u32 ms);
void ExeTimeSetTestCounterOffset(u64 ticks);

// The performance counter behind the high-resolution clock and its frequency (ticks per
// second). Both return 0 on failure.
int ExeTimeQueryCounter(u64* counter);
int ExeTimeQueryFrequency(u64* frequency);

// A millisecond clock smoothed by the performance counter; one per worker thread.
struct ExeHiResClock {
    u64 frequency;
    u64 counterBase;
    u32 msBase;
    u32 last;
};
void ExeHiResClockInit(ExeHiResClock* clock);
u32 ExeHiResClockNow(ExeHiResClock* clock);

// Worker timer procedures: called by the worker holding the timer role; each returns the
// milliseconds until it wants to run again (0xFFFFFFFF: no need).
typedef u32 (*ExeTimerProc)(u32 now, u32 worker);
void ExeIoAddTimerProc(ExeTimerProc proc);
void ExeIoRemoveTimerProc(ExeTimerProc proc);
u32 ExeIoRunTimerProcs(u32 now, u32 worker);

// The calling thread's worker flag: non-zero on a worker thread except while it runs the
// timer procedures.
u32 ExeIoGetWorkerFlag();
void ExeIoSetWorkerFlag(u32 value);

// Timer objects run by the "ExeTimer" thread. A callback returns its next delay in ms or
// 0xFFFFFFFF for no further run.
struct ExeTimer;
struct PropContext;
typedef u32 (*ExeTimerCallback)(uintptr_t user);
void ExeTimerCreate(ExeTimer** timer, ExeTimerCallback callback, u32 delayMs, uintptr_t user,
                    PropContext* context);
void ExeTimerSet(ExeTimer* timer, u32 delayMs, u32 flags);  // flags bit 0: only earlier
void ExeTimerDestroy(ExeTimer* timer, u32 wait);
void ExeTimerShutdown(u32 timeoutMs);

// The clocks: the wrapping millisecond clock, system time and the performance counter. They
// sit below the base library, which reads them.
#pragma once
#include <time.h>

#include "Host/Os/OsTypes.h"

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
// Test hook: while held (non-zero), the millisecond clock stands still at the moment of the
// call and moves only by the test offset, so that a test's steps are as far apart as the
// offsets it sets, however slowly the machine runs them.
void ExeTimeHoldForTest(int hold);
void ExeTimeSetTestCounterOffset(u64 ticks);

// The performance counter behind the high-resolution clock and its frequency (ticks per
// second). Both return 0 on failure.
int ExeTimeQueryCounter(u64* counter);
int ExeTimeQueryFrequency(u64* frequency);

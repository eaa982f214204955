// Clocks: the millisecond clock and the file-time clock, which read the event engine's own
// clock (property slot 1) while the engine runs, conversions to and from the epoch
// 2001-01-01 00:00 UTC, and a duration classifier for display.
#pragma once
#include "Base/Rtl/Types.h"

// The engine clock of a context (property slot 1). A file time of 0 means unset.
struct TimeEngineClock {
    u64 fileTime;  // 100-ns units since 1601-01-01 UTC
    u32 ms;
};

// Clock modes.
enum : u32 {
    TIME_MODE_MACHINE = 0,
    TIME_MODE_ENGINE = 1,
    TIME_MODE_MACHINE_AGAIN = 2,
};

// Duration units of TimeSplitDuration.
enum : u32 {
    TIME_UNIT_SECONDS = 0,
    TIME_UNIT_MINUTES = 1,
    TIME_UNIT_HOURS = 2,
    TIME_UNIT_DAYS = 3,
    TIME_UNIT_WEEKS = 4,
    TIME_UNIT_MONTHS = 5,
    TIME_UNIT_YEARS = 6,
};

struct TimeDuration {
    u32 unit;
    u32 count;
};

u32 TimeGetMs();      // the engine clock in engine mode, else the machine clock
u32 TimeGetMsReal();  // always the machine clock
u64 TimeGetFileTime();

// The current context's engine clock.
void TimeEngineSet(u32 ms, u64 fileTime);
u32 TimeEngineAdvance(u32 ms);

void TimeUseEngineClock();
void TimeUseSystemClock();

u32 TimeGetMinutes2001();
u32 TimeGetSeconds2001();
u64 TimeSeconds2001ToFileTime(u32 seconds);
void TimeSplitDuration(u32 seconds, TimeDuration* out);

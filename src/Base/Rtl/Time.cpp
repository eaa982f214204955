// Clocks.
#include "Base/Rtl/Time.h"

#include <atomic>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Host/Os/OsClock.h"

namespace {

std::atomic<u32> s_clockMode{TIME_MODE_MACHINE};

void* TimeEngineClockCreate() {
    // The zero fill matters: a file time of 0 marks the clock as unset, which TimeEngineSet
    // requires.
    return MemAlloc(sizeof(TimeEngineClock), MEM_FLAG_ZERO, "Time", ED_LINE(36));
}

void TimeEngineClockDestroy(void* clock) { MemFree(clock); }

struct TimeRegister {
    TimeRegister() {
        PropSetCreator(PROP_SLOT_ENGINE_CLOCK, TimeEngineClockCreate);
        PropSetDestroyer(PROP_SLOT_ENGINE_CLOCK, TimeEngineClockDestroy);
    }
} s_timeRegister;

// The engine clock to read: only in engine mode and when the context has one.
TimeEngineClock* TimeActiveClock() {
    // Both machine modes take this exit, so the readers below treat them alike.
    if (s_clockMode.load(std::memory_order_relaxed) != TIME_MODE_ENGINE) return nullptr;
    return (TimeEngineClock*)PropGet(PROP_SLOT_ENGINE_CLOCK);
}

}  // namespace

u32 TimeGetMs() {
    TimeEngineClock* clock = TimeActiveClock();
    if (!clock) return ExeTimeGetMs();
    ED_ASSERT(clock->fileTime != 0, "Time", ED_LINE(140));
    return clock->ms;
}

u32 TimeGetMsReal() { return ExeTimeGetMs(); }

u64 TimeGetFileTime() {
    TimeEngineClock* clock = TimeActiveClock();
    if (!clock) return ExeTimeGetFileTime();
    ED_ASSERT(clock->fileTime != 0, "Time", ED_LINE(178));
    return clock->fileTime;
}

void TimeEngineSet(u32 ms, u64 fileTime) {
    TimeEngineClock* clock = (TimeEngineClock*)PropGet(PROP_SLOT_ENGINE_CLOCK);
    ED_ASSERT(clock, "Time", ED_LINE(99));
    ED_ASSERT(fileTime != 0, "Time", ED_LINE(100));
    // A clock that is already set cannot be set again; from here on TimeEngineAdvance moves it.
    ED_ASSERT(clock->fileTime == 0, "Time", ED_LINE(103));
    clock->ms = ms;
    clock->fileTime = fileTime;
}

u32 TimeEngineAdvance(u32 ms) {
    TimeEngineClock* clock = (TimeEngineClock*)PropGet(PROP_SLOT_ENGINE_CLOCK);
    ED_ASSERT(clock && clock->fileTime != 0, "Time", ED_LINE(84));
    clock->ms += ms;
    // One millisecond is 10,000 units of 100 ns. Widening first keeps steps above 429,496 ms from
    // overflowing 32 bits.
    clock->fileTime += (u64)ms * 10000;
    return clock->ms;
}

void TimeUseEngineClock() { s_clockMode.store(TIME_MODE_ENGINE, std::memory_order_relaxed); }

void TimeUseSystemClock() { s_clockMode.store(TIME_MODE_MACHINE_AGAIN, std::memory_order_relaxed); }

// The subtrahend is the number of minutes from 1601 to 2001: 146,097 days of 1,440 minutes.
u32 TimeGetMinutes2001() { return (u32)(TimeGetFileTime() / 600000000ull - 210379680ull); }

u32 TimeGetSeconds2001() {
    return (u32)((TimeGetFileTime() - 126227808000000000ull) / 10000000ull);
}

u64 TimeSeconds2001ToFileTime(u32 seconds) {
    // Adds the seconds from 1601 to 2001 in 64 bits, since that offset alone exceeds a u32; second
    // 0 gives 126227808000000000.
    return ((u64)seconds + 12622780800ull) * 10000000ull;
}

void TimeSplitDuration(u32 seconds, TimeDuration* out) {
    static const u32 lengths[7] = {1, 60, 3600, 86400, 604800, 2629744, 31556926};
    // Searches from the largest unit down and stops at seconds, so 0 gives 0 seconds. The count is
    // truncated: 90,000 seconds are 1 day, and 3,599 are 59 minutes.
    u32 unit = 6;
    while (unit > 0 && seconds < lengths[unit]) --unit;
    out->unit = unit;
    out->count = seconds / lengths[unit];
}

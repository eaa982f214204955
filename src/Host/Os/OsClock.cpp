// Clocks: the wrapping millisecond clock, system time and the performance counter.
#include "Host/Os/OsClock.h"

#include <time.h>

#include <atomic>

namespace {

// 0 means that no offset has been chosen yet.
std::atomic<u32> s_msOffset{0};
std::atomic<u32> s_testMsOffset{0};
std::atomic<u64> s_testHeldAt{0};  // 1 + the monotonic count the clock is held at; 0: running
std::atomic<u64> s_testCounterOffset{0};

// 100-ns ticks of the monotonic clock.
const u64 kCounterFrequency = 10000000;

u64 MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000 + (u64)ts.tv_nsec / 1000000;
}

u32 MultimediaCount() {
    const u64 held = s_testHeldAt.load(std::memory_order_relaxed);
    // The held count is stored plus one, so a count of 0 can still be held.
    const u64 ms = held ? held - 1 : MonotonicMs();
    return (u32)ms + s_testMsOffset.load(std::memory_order_relaxed);
}

}  // namespace

// Gives an absolute deadline with the nanoseconds kept below one second: 1500 ms after 10.7 s is
// first 11 s and 1.2e9 ns, then 12.2 s.
timespec ExeTimeDeadline(clockid_t clock, u32 ms) {
    timespec until;
    clock_gettime(clock, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    return until;
}

namespace {

u32 ClockOffset() {
    u32 offset = s_msOffset.load(std::memory_order_acquire);
    if (offset) return offset;
    u32 t = MultimediaCount();
    // Starts the clock at 0x7FFFxxxx or 0xFFFFxxxx, by bit 7 of t, so it crosses the sign bit or
    // wraps within about 66 seconds. For t = 0x1234 the start is 0xFFFF1234.
    u32 start = ((t << 24) ^ 0xFFFF0000u) | (t & 0xFFFF) | 0x7FFF0000u;
    // The low bit keeps the offset from being 0, which would read as unset; it puts the clock 1 ms
    // ahead.
    u32 fresh = (start - t) | 1;
    u32 expected = 0;
    // When two threads race here, the loser finds the winner's offset in expected, so both use the
    // same one.
    if (s_msOffset.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return fresh;
    return expected;
}

}  // namespace

u32 ExeTimeGetMs() { return MultimediaCount() + ClockOffset(); }

namespace {

// The offset is fixed before the program entry runs.
const u32 s_clockStart = ExeTimeGetMs();

}  // namespace

u64 ExeTimeGetFileTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // 1601-01-01 to 1970-01-01 in 100-ns units.
    return (u64)ts.tv_sec * 10000000ull + (u64)ts.tv_nsec / 100 + 116444736000000000ull;
}

void ExeTimeSetTestOffset(u32 ms) { s_testMsOffset.store(ms, std::memory_order_relaxed); }

// Holding freezes only the monotonic part; the test offset is still added, so a test can step the
// held clock.
void ExeTimeHoldForTest(int hold) { s_testHeldAt.store(hold ? MonotonicMs() + 1 : 0, std::memory_order_relaxed); }

void ExeTimeSetTestCounterOffset(u64 ticks) { s_testCounterOffset.store(ticks, std::memory_order_relaxed); }

// Counts 100-ns ticks, matching the reported frequency; neither the hold nor the millisecond
// offsets affect it.
int ExeTimeQueryCounter(u64* counter) {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    *counter = (u64)ts.tv_sec * kCounterFrequency + (u64)ts.tv_nsec / 100 +
               s_testCounterOffset.load(std::memory_order_relaxed);
    return 1;
}

int ExeTimeQueryFrequency(u64* frequency) {
    *frequency = kCounterFrequency;
    return 1;
}

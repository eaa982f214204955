// The millisecond clock, system time and the smoothed high-resolution clock.
#include <gtest/gtest.h>
#include <time.h>

#include "Exe/ExeTime.h"

namespace {

struct ClockOffsetReset {
    ~ClockOffsetReset() {
        ExeTimeSetTestOffset(0);
        ExeTimeSetTestCounterOffset(0);
    }
};

}  // namespace

// Read while the program starts, so the check does not depend on how long the tests before
// it ran in this process.
const u32 s_readAtStart = ExeTimeGetMs();

TEST(ExeTime, StartsNearAWrapPoint) {
    // The first value is 0x7FFFxxxx or 0xFFFFxxxx: either a read at start-up is still in that
    // last 64 Ki window or (when the clock was first read a little earlier) it has just wrapped.
    u32 low31 = s_readAtStart & 0x7FFFFFFFu;
    EXPECT_TRUE(low31 >= 0x7FFF0000u || low31 < 60000u) << std::hex << low31;
}

TEST(ExeTime, DueTimeOrderAcrossWraps) {
    struct Case {
        u32 a, b;
        bool before;
    } cases[] = {
        {0xFFFFFFF0u, 0x00000010u, true},   // unsigned wrap
        {0x00000010u, 0xFFFFFFF0u, false},
        {0x7FFFFFF0u, 0x80000010u, true},   // signed wrap
        {0x80000010u, 0x7FFFFFF0u, false},
        {5, 5, false},
        {1, 2, true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.before, ExeTimeIsBefore(c.a, c.b)) << c.a << " " << c.b;
}

TEST(ExeTime, TestOffsetMovesTheClock) {
    ClockOffsetReset reset;
    u32 before = ExeTimeGetMs();
    ExeTimeSetTestOffset(0x40000000u);
    u32 after = ExeTimeGetMs();
    EXPECT_LT(after - before - 0x40000000u, 1000u);
}

TEST(ExeTime, FileTimeIsUtcSince1601) {
    u64 ft = ExeTimeGetFileTime();
    time_t now = time(nullptr);
    i64 seconds = (i64)(ft / 10000000ull) - 11644473600ll;
    EXPECT_LE(std::llabs(seconds - (i64)now), 2);
}

TEST(ExeTime, HiResClockFollowsTheCounterWhileTheyAgree) {
    ExeHiResClock clock;
    ExeHiResClockInit(&clock);
    u32 first = ExeHiResClockNow(&clock);
    struct timespec ts = {0, 20 * 1000000L};
    nanosleep(&ts, nullptr);
    u32 second = ExeHiResClockNow(&clock);
    EXPECT_GE(second - first, 15u);
    EXPECT_LT(second - first, 1000u);
}

TEST(ExeTime, HiResClockJumpsToTheMillisecondClockButNeverBack) {
    ClockOffsetReset reset;
    ExeHiResClock clock;
    ExeHiResClockInit(&clock);
    u32 start = ExeHiResClockNow(&clock);

    // The millisecond clock runs 5 s ahead of the counter: the clock follows it.
    ExeTimeSetTestOffset(5000);
    u32 ahead = ExeHiResClockNow(&clock);
    EXPECT_GE(ahead - start, 5000u);
    EXPECT_LT(ahead - start, 6000u);

    // The millisecond clock goes back: the clock keeps its last value.
    ExeTimeSetTestOffset(0);
    u32 kept = ExeHiResClockNow(&clock);
    EXPECT_EQ(ahead, kept);

    // The counter alone jumps ahead by 10 s: the clock follows the millisecond clock, which
    // is still behind the last value, so it stays.
    ExeTimeSetTestCounterOffset(100000000ull);
    EXPECT_EQ(ahead, ExeHiResClockNow(&clock));
}

TEST(ExeTime, HiResClockAcrossTheWrap) {
    ClockOffsetReset reset;
    // Put the millisecond clock 50 ms before the unsigned wrap.
    ExeTimeSetTestOffset(0xFFFFFFFFu - 50 - (ExeTimeGetMs()));
    ExeHiResClock clock;
    ExeHiResClockInit(&clock);
    u32 first = ExeHiResClockNow(&clock);
    struct timespec ts = {0, 100 * 1000000L};
    nanosleep(&ts, nullptr);
    u32 second = ExeHiResClockNow(&clock);
    EXPECT_TRUE(ExeTimeIsBefore(first, second));
    EXPECT_LT(second, 1000u);  // wrapped past 0
    EXPECT_GE(second - first, 90u);
}

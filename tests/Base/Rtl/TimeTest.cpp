/*
 * Checks three parts of the time code: splitting a duration into one unit and a count, turning
 * seconds since 2001 into file time, and switching between the machine clock and an engine clock
 * kept in the thread's property context. The fixture attaches a context of its own for each test
 * and afterwards returns to the machine clock, since the clock mode is not part of the context. An
 * engine clock has to be set before it can be read or advanced.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Exe/ExeTime.h"
#include "Support/TestAssert.h"

namespace {

// File times count steps of 100 nanoseconds, so one second is 10000000 of them.
const u64 FILE_TIME_2001 = 126227808000000000ull;  // 2001-01-01 00:00 UTC

// How far apart two millisecond readings are, whichever was read first.
u32 MsApart(u32 a, u32 b) {
    // The unsigned difference wraps, so readings on both sides of the 32-bit wrap still compare: 5
    // and 0xFFFFFFFB are 10 apart.
    i32 d = (i32)(a - b);
    return d < 0 ? (u32)-(i64)d : (u32)d;
}

}  // namespace

TEST(TimeTest, SplitDuration) {
    // Rows sit on both sides of a unit's threshold, and the remainder is dropped: 2629743 / 604800
    // gives 4 of unit 4, and one second more is 1 of unit 5.
    struct Case {
        u32 seconds, unit, count;
    } cases[] = {
        {0, 0, 0},          {59, 0, 59},       {60, 1, 1},        {3599, 1, 59},
        {3600, 2, 1},       {86399, 2, 23},    {86400, 3, 1},     {604799, 3, 6},
        {604800, 4, 1},     {2629743, 4, 4},   {2629744, 5, 1},   {31556925, 5, 11},
        {31556926, 6, 1},   {0xFFFFFFFF, 6, 136},
    };
    for (const Case& c : cases) {
        TimeDuration d = {99, 99};
        TimeSplitDuration(c.seconds, &d);
        EXPECT_EQ(c.unit, d.unit) << c.seconds;
        EXPECT_EQ(c.count, d.count) << c.seconds;
    }
}

TEST(TimeTest, EpochConversions) {
    EXPECT_EQ(FILE_TIME_2001, TimeSeconds2001ToFileTime(0));
    EXPECT_EQ(FILE_TIME_2001 + 86400ull * 10000000, TimeSeconds2001ToFileTime(86400));
    EXPECT_EQ(FILE_TIME_2001 + 0xFFFFFFFFull * 10000000, TimeSeconds2001ToFileTime(0xFFFFFFFF));

    // The machine clock against the C library's (1970 is 978307200 s before 2001).
    u32 expect = (u32)(time(nullptr) - 978307200);
    u32 seconds = TimeGetSeconds2001();
    // Unsigned arithmetic makes this a two-sided check: differences from -2 to 2 become 0 to 4,
    // and a larger lag wraps to a huge value.
    EXPECT_LE(seconds - expect + 2, 4u);
    u32 minutes = TimeGetMinutes2001();
    EXPECT_LE(minutes - seconds / 60 + 1, 2u);
    EXPECT_LE(MsApart(TimeGetMsReal(), ExeTimeGetMs()), 1000u);
}

namespace {
// A thread context with an engine clock; the machine clock again afterwards.
struct EngineClockTest : testing::Test {
    PropContext* ctx = nullptr;
    void SetUp() override {
        ctx = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(ctx);
    }
    void TearDown() override {
        TimeUseSystemClock();
        PropSetThreadContext(nullptr);
        PropContextDestroy(ctx);
    }
};
}  // namespace

TEST_F(EngineClockTest, EngineModeReadsTheContextClock) {
    auto* clock = (TimeEngineClock*)PropGet(PROP_SLOT_ENGINE_CLOCK);
    ASSERT_NE(nullptr, clock);
    EXPECT_EQ(0u, clock->fileTime);

    // The milliseconds start 0x100 below the 32-bit wrap, so the advance further down crosses it.
    TimeEngineSet(0xFFFFFF00u, TimeSeconds2001ToFileTime(0));
    EXPECT_LE(MsApart(TimeGetMs(), ExeTimeGetMs()), 1000u);  // still the machine clock in mode 0
    TimeUseEngineClock();
    EXPECT_EQ(0xFFFFFF00u, TimeGetMs());
    EXPECT_EQ(FILE_TIME_2001, TimeGetFileTime());
    EXPECT_EQ(0u, TimeGetSeconds2001());
    EXPECT_EQ(0u, TimeGetMinutes2001());

    EXPECT_EQ(0x0000EA60u - 0x100u, TimeEngineAdvance(60000));  // wraps like the machine clock
    EXPECT_EQ(60u, TimeGetSeconds2001());
    EXPECT_EQ(1u, TimeGetMinutes2001());
    EXPECT_EQ(FILE_TIME_2001 + 600000000ull, TimeGetFileTime());
    EXPECT_LE(MsApart(TimeGetMsReal(), ExeTimeGetMs()), 1000u);

    // Threads without an engine clock keep the machine's time in engine mode.
    PropSetThreadContext(nullptr);
    EXPECT_LE(MsApart(TimeGetMs(), ExeTimeGetMs()), 1000u);
    EXPECT_LE(TimeGetSeconds2001() - (u32)(time(nullptr) - 978307200) + 2, 4u);
    PropSetThreadContext(ctx);

    TimeUseSystemClock();
    EXPECT_LE(MsApart(TimeGetMs(), ExeTimeGetMs()), 1000u);
    EXPECT_NE(0u, TimeGetSeconds2001());
}

TEST_F(EngineClockTest, BrokenInvariants) {
    TimeUseEngineClock();
    EXPECT_ED_ASSERT(TimeGetMs(), "Time", 140);  // the clock is not set yet
    EXPECT_ED_ASSERT(TimeGetFileTime(), "Time", 178);
    EXPECT_ED_ASSERT(TimeEngineAdvance(1), "Time", 84);
    EXPECT_ED_ASSERT(TimeEngineSet(1, 0), "Time", 100);
    // A file time of 0 stands for a clock that is not set, so this is the first call that sets it,
    // and a second one is refused.
    TimeEngineSet(1, 1);
    EXPECT_ED_ASSERT(TimeEngineSet(2, 2), "Time", 103);

    PropContext* bare = PropContextCreate(PROP_CREATE_NO_CREATORS);
    PropSetThreadContext(bare);
    EXPECT_ED_ASSERT(TimeEngineSet(1, 1), "Time", 99);
    EXPECT_ED_ASSERT(TimeEngineAdvance(1), "Time", 84);
    PropSetThreadContext(ctx);
    PropContextDestroy(bare);
}

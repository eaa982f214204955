/*
 * Checks the conversions between 64-bit tick counts of 100 ns since 1601 and calendar fields, in
 * both directions, by fixed dates and by comparison with the C library's gmtime_r. Further tests
 * cover packed day-and-minute values, local time, the tick counter and the clock format. The local
 * time and clock format tests change environment variables of the whole process, so they put the
 * old value back before they end.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "Exe/OsTime.h"
#include "Host/Path/HostPath.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"

namespace {

// FILETIME of 1970-01-01 00:00 UTC.
const u64 kUnixEpoch = 116444736000000000ull;

void ExpectFields(const OsTimeFields& f, u32 y, u32 mo, u32 d, u32 dow, u32 h, u32 mi, u32 s) {
    EXPECT_EQ(f.year, y);
    EXPECT_EQ(f.month, mo);
    EXPECT_EQ(f.day, d);
    EXPECT_EQ(f.dayOfWeek, dow);
    EXPECT_EQ(f.hour, h);
    EXPECT_EQ(f.minute, mi);
    EXPECT_EQ(f.second, s);
}

}  // namespace

TEST(OsTime, FieldsOfKnownFileTimes) {
    struct Case {
        u64 fileTime;
        u32 y, mo, d, dow, h, mi, s;
    } cases[] = {
        {0, 1601, 1, 1, 1, 0, 0, 0},                                   // a Monday
        {kUnixEpoch, 1970, 1, 1, 4, 0, 0, 0},                          // a Thursday
        {126227808000000000ull, 2001, 1, 1, 1, 0, 0, 0},               // 2001-01-01
        {kUnixEpoch + 951782400ull * 10000000 + 123, 2000, 2, 29, 2, 0, 0, 0},  // leap day
        {kUnixEpoch + 4102444799ull * 10000000 + 9999999, 2099, 12, 31, 4, 23, 59, 59},
    };
    // The extra 123 and 9999999 ticks in the last two rows are less than a second, so the fields
    // drop them and the way back gives the whole second.
    for (const Case& c : cases) {
        OsTimeFields f;
        OsTimeToFields(&f, c.fileTime);
        ExpectFields(f, c.y, c.mo, c.d, c.dow, c.h, c.mi, c.s);
        // Back again, without the sub-second part.
        EXPECT_EQ(OsTimeFieldsToFileTime(&f), c.fileTime - c.fileTime % 10000000);
    }
    // The day of week is the fourth field, after the day.
    OsTimeFields f;
    // Reads the struct as plain 32-bit words, which pins the order year, month, day, day of week.
    OsTimeToFields(&f, kUnixEpoch);
    const u32* words = (const u32*)&f;
    EXPECT_EQ(words[2], 1u);
    EXPECT_EQ(words[3], 4u);
    // A time beyond the calendar: all zero.
    OsTimeToFields(&f, 0x8000000000000000ull);
    ExpectFields(f, 0, 0, 0, 0, 0, 0, 0);
}

TEST(OsTime, FieldsAgreeWithTheCLibraryEveryFewDays) {
    // Runs from 1811 to 2223. A step of 37 days and 3671 seconds moves the weekday by two and the
    // clock by 1:01:11, so all fields vary.
    for (i64 t = -5000000000LL; t < 8000000000LL; t += 86400LL * 37 + 3671) {
        time_t tt = (time_t)t;
        struct tm utc;
        ASSERT_TRUE(gmtime_r(&tt, &utc));
        OsTimeFields f;
        // 11644473600 is the number of seconds from 1601 to 1970. The earliest t still gives a
        // positive sum, so the cast does not wrap.
        u64 ft = (u64)(t + 11644473600LL) * 10000000ull;
        OsTimeToFields(&f, ft);
        ExpectFields(f, (u32)utc.tm_year + 1900, (u32)utc.tm_mon + 1, (u32)utc.tm_mday, (u32)utc.tm_wday,
                     (u32)utc.tm_hour, (u32)utc.tm_min, (u32)utc.tm_sec);
        ASSERT_EQ(OsTimeFieldsToFileTime(&f), ft);
    }
}

TEST(OsTime, InvalidFieldsGiveZero) {
    OsTimeFields ok = {2024, 2, 29, 0, 23, 59, 59};
    EXPECT_NE(OsTimeFieldsToFileTime(&ok), 0u);
    // Each row breaks one rule: 2023 and 1900 are not leap years, and 1600 lies before the first
    // FILETIME.
    OsTimeFields bad[] = {
        {2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0}, {2024, 0, 1, 0, 0, 0, 0},
        {2024, 4, 31, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0},  {2024, 1, 1, 0, 24, 0, 0},
        {2024, 1, 1, 0, 0, 60, 0}, {2024, 1, 1, 0, 0, 0, 60}, {1600, 12, 31, 0, 0, 0, 0},
        {1900, 2, 29, 0, 0, 0, 0},
    };
    for (const OsTimeFields& f : bad) EXPECT_EQ(OsTimeFieldsToFileTime(&f), 0u) << f.year << "-" << f.month;
    OsTimeFields ignoredWeekday = {2001, 1, 1, 6, 0, 0, 0};
    EXPECT_EQ(OsTimeFieldsToFileTime(&ignoredWeekday), 126227808000000000ull);
}

TEST(OsTime, DayMinuteTimes) {
    OsTimeFields f;
    // The low 16 bits count days from 1900-01-01, the high 16 bits minutes of the day.
    OsTimeToFields(&f, OsTimeDayMinuteToFileTime(0));
    ExpectFields(f, 1900, 1, 1, 1, 0, 0, 0);
    // Day 36524 is 2000-01-01; minute 750 is 12:30.
    OsTimeToFields(&f, OsTimeDayMinuteToFileTime(36524u | (750u << 16)));
    ExpectFields(f, 2000, 1, 1, 6, 12, 30, 0);
    // Minutes above 1439 are not refused but run on into later days. 109207 is the number of days
    // from 1601 to 1900.
    EXPECT_EQ(OsTimeDayMinuteToFileTime(0xFFFFFFFF),
              ((65535ull + 109207) * 1440 + 65535) * 600000000ull);
}

TEST(OsTime, LocalFieldsFollowTheTimeZone) {
    const char* old = getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("TZ", "UTC-3", 1);  // three hours east of UTC
    tzset();
    OsTimeFields f;
    // 22:00 UTC is 01:00 on Friday three hours further east, so day and weekday must move too.
    OsTimeToLocalFields(&f, kUnixEpoch + 22ull * 3600 * 10000000);
    ExpectFields(f, 1970, 1, 2, 5, 1, 0, 0);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(OsTime, CounterConversions) {
    u64 a = OsTimeGetCounter();
    u64 b = OsTimeGetCounter();
    EXPECT_GE(b, a);
    u64 perSecond = 0;
    // One second's worth of ticks, found by conversion: the frequency is whatever it is.
    u64 lo = 1, hi = 1ull << 40;
    // Narrows down to the smallest count that converts to 1000 ms; this needs a conversion that
    // never falls and a frequency of at most 2^40.
    while (lo < hi) {
        u64 mid = lo + (hi - lo) / 2;
        if (OsTimeCounterToMs(mid) >= 1000)
            hi = mid;
        else
            lo = mid + 1;
    }
    perSecond = lo;
    EXPECT_EQ(OsTimeCounterToMs(perSecond), 1000u);
    EXPECT_EQ(OsTimeCounterToUs(perSecond), 1000000u);
    // Large counts neither overflow the intermediate product nor exceed 32 bits in the result.
    EXPECT_EQ(OsTimeCounterToMs(perSecond * 3600), 3600000u);
    EXPECT_LE(OsTimeCounterToUs(~0ull), 0xFFFFFFFFull);
}

TEST(OsTime, ClockFormatFromTheUserLocale) {
    const char* old = getenv("LC_ALL");
    std::string saved = old ? old : "";
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(OsTimeGetClockFormat(), 5u);  // "%H:%M:%S": two-digit 24-hour
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

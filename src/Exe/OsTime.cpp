// Time conversions, the performance counter and the user's clock format.
#include "Exe/OsTime.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include "Base/Rtl/EdError.h"
#include "Exe/ExeTime.h"

namespace {

// 100-ns units.
const u64 kTicksPerSecond = 10000000ull;
// One day is 864,000,000,000 units, so dividing a FILETIME by this gives whole days and the
// remainder is the time of day.
const u64 kTicksPerDay = 86400ull * kTicksPerSecond;
// Days from 1601-01-01 to 1970-01-01.
const i64 kDays1601To1970 = 134774;

}  // namespace

u64 OsTimeGetCounter() {
    u64 counter = 0;
    if (!ExeTimeQueryCounter(&counter)) EdAssertFail("QueryPerformanceCounter", "OsTime", __LINE__);
    return counter;
}

namespace {

// A frequency of zero counts as a failure too, because both conversions below divide by it.
u64 CounterFrequency() {
    u64 frequency = 0;
    if (!ExeTimeQueryFrequency(&frequency) || frequency == 0)
        EdAssertFail("QueryPerformanceFrequency", "OsTime", __LINE__);
    return frequency;
}

}  // namespace

u32 OsTimeCounterToMs(u64 ticks) {
    // The product is formed in 128 bits so that a large tick count cannot overflow before the
    // division. The cast keeps 32 bits, so the result wraps after about 49.7 days.
    return (u32)((unsigned __int128)ticks * 1000u / CounterFrequency());
}

u64 OsTimeCounterToUs(u64 ticks) {
    // Cut to 32 bits like the milliseconds, which here means a wrap after about 71.6 minutes.
    return (u32)((unsigned __int128)ticks * 1000000u / CounterFrequency());
}

namespace {

// Days since 1970-01-01 -> civil date (proleptic Gregorian).
void CivilFromDays(i64 z, i64* y, u32* m, u32* d) {
    // Counts from 0000-03-01 instead, so that a leap day falls at the end of its year. Day 0
    // becomes 719468, which gives era 4, year of era 369, day of year 306 and month index 10:
    // 1970-01-01.
    z += 719468;
    // An era is 400 years or 146097 days. The adjustment makes the division round down for
    // negative days.
    i64 era = (z >= 0 ? z : z - 146096) / 146097;
    u64 doe = (u64)(z - era * 146097);
    u64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    i64 year = (i64)yoe + era * 400;
    u64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so 10 and 11 are January and February, which belong to the
    // next civil year.
    u64 mp = (5 * doy + 2) / 153;
    *d = (u32)(doy - (153 * mp + 2) / 5 + 1);
    *m = (u32)(mp < 10 ? mp + 3 : mp - 9);
    *y = year + (*m <= 2 ? 1 : 0);
}

// Civil date -> days since 1970-01-01.
i64 DaysFromCivil(i64 y, u32 m, u32 d) {
    // The inverse of CivilFromDays, with the same year that starts in March: January and February
    // count towards the year before.
    y -= m <= 2 ? 1 : 0;
    i64 era = (y >= 0 ? y : y - 399) / 400;
    u64 yoe = (u64)(y - era * 400);
    u64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    u64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (i64)doe - 719468;
}

}  // namespace

void OsTimeToFields(OsTimeFields* out, u64 fileTime) {
    ED_ASSERT(out != nullptr, "OsTime", __LINE__);
    *out = OsTimeFields{};
    if (fileTime >> 63) return;
    u64 days = fileTime / kTicksPerDay;
    u64 rest = (fileTime % kTicksPerDay) / kTicksPerSecond;
    i64 y;
    // The day count starts in 1601, so dates before 1970 reach CivilFromDays as negative numbers.
    CivilFromDays((i64)days - kDays1601To1970, &y, &out->month, &out->day);
    out->year = (u32)y;
    out->dayOfWeek = (u32)((days + 1) % 7);  // 1601-01-01 was a Monday
    out->hour = (u32)(rest / 3600);
    out->minute = (u32)(rest / 60 % 60);
    out->second = (u32)(rest % 60);
}

void OsTimeToLocalFields(OsTimeFields* out, u64 fileTime) {
    ED_ASSERT(out != nullptr, "OsTime", __LINE__);
    if (fileTime >> 63) {
        *out = OsTimeFields{};
        return;
    }
    time_t t = (time_t)((i64)(fileTime / kTicksPerSecond) - kDays1601To1970 * 86400);
    struct tm local;
    i64 offset = 0;
    // The offset is the one in force at the converted moment, daylight saving included, not
    // today's. If the lookup fails, the offset stays 0 and the fields show UTC.
    if (localtime_r(&t, &local)) offset = local.tm_gmtoff;
    i64 shifted = (i64)fileTime + offset * (i64)kTicksPerSecond;
    // A zone west of UTC can push the first hours of 1601 below zero; these are held at the start
    // of 1601.
    OsTimeToFields(out, shifted < 0 ? 0 : (u64)shifted);
}

namespace {

bool IsLeap(u32 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

u64 OsTimeFieldsToFileTime(const OsTimeFields* f) {
    ED_ASSERT(f != nullptr, "OsTime", __LINE__);
    static const u8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years up to 30827 keep the result below the top bit that OsTimeToFields refuses. The valid
    // time 1601-01-01 00:00:00 also gives 0, so the result alone does not tell it from invalid
    // fields.
    if (f->year < 1601 || f->year > 30827 || f->month < 1 || f->month > 12) return 0;
    u32 monthDays = kDays[f->month - 1] + (f->month == 2 && IsLeap(f->year) ? 1 : 0);
    if (f->day < 1 || f->day > monthDays || f->hour > 23 || f->minute > 59 || f->second > 59) return 0;
    i64 days = DaysFromCivil(f->year, f->month, f->day) + kDays1601To1970;
    u64 seconds = (u64)days * 86400 + f->hour * 3600u + f->minute * 60u + f->second;
    return seconds * kTicksPerSecond;
}

u64 OsTimeDayMinuteToFileTime(u32 packed) {
    u64 days = packed & 0xFFFF;
    u64 minutes = packed >> 16;
    // 109207 days lie between 1601-01-01 and 1900-01-01, and a minute has 600,000,000 units. For
    // example 0x003C0001 is day 1, minute 60: 1900-01-02 01:00. Minutes above 1439 are not refused
    // but run into the following days.
    return ((days + 109207) * 1440 + minutes) * 600000000ull;
}

namespace {

// The user's time format written the way the flags read it: "HH" 24-hour two digits, "H"
// 24-hour, "hh" and "h" 12-hour, "mm", "ss" and "tt" for the AM/PM marker.
u32 ClockFlagsOf(const char* fmt) {
    char text[128];
    u32 n = 0;
    auto put = [&](const char* s) {
        while (*s && n + 1 < sizeof(text)) text[n++] = *s++;
    };
    for (const char* p = fmt; *p; p++) {
        if (*p != '%') {
            // Literal letters that the scan below would take for a field become spaces; other
            // literals are kept.
            char c[2] = {*p == 'h' || *p == 'H' || *p == 't' ? ' ' : *p, 0};
            put(c);
            continue;
        }
        p++;
        while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#' || *p == 'E' || *p == 'O') p++;
        switch (*p) {
            case 'H': put("HH"); break;
            case 'k': put("H"); break;
            case 'I': put("hh"); break;
            case 'l': put("h"); break;
            case 'M': put("mm"); break;
            case 'S': put("ss"); break;
            case 'p':
            case 'P': put("tt"); break;
            case 'r': put("hh:mm:ss tt"); break;
            case 'T': put("HH:mm:ss"); break;
            case 'R': put("HH:mm"); break;
            // A format that ends in a lone '%' steps back, so that the loop's increment lands on
            // the terminator and not past it.
            case 0: p--; break;
            default: break;
        }
    }
    text[n] = 0;
    u32 flags = 0;
    bool twoDigits = false, upperH = false, marker = false;
    // "%I:%M:%S %p" has become "hh:mm:ss tt" and gives 4 + 2 = 6; "%H:%M:%S" gives 4 + 1 = 5;
    // "%k:%M" gives 1.
    for (u32 i = 0; i < n; i++) {
        if ((text[i] == 'h' || text[i] == 'H') && (text[i + 1] == 'h' || text[i + 1] == 'H')) twoDigits = true;
        if (text[i] == 'H') upperH = true;
        if (text[i] == 't') marker = true;
    }
    if (twoDigits) flags |= 4;
    if (upperH)
        flags |= 1;
    else if (marker)
        flags |= 2;
    return flags;
}

}  // namespace

u32 OsTimeGetClockFormat() {
    // The user's locale from the environment (LC_ALL, LC_TIME, LANG), not the process's.
    locale_t loc = newlocale(LC_TIME_MASK, "", (locale_t)0);
    // The environment may name a locale that is not installed; the C locale then stands in.
    if (loc == (locale_t)0) loc = newlocale(LC_TIME_MASK, "C", (locale_t)0);
    if (loc == (locale_t)0) return ClockFlagsOf("%H:%M:%S");
    // The format text belongs to the locale, so it is read before the locale is freed.
    u32 flags = ClockFlagsOf(nl_langinfo_l(T_FMT, loc));
    freelocale(loc);
    return flags;
}

// Date, time-of-day and duration texts.
#include "Text/ConstTime.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Exe/OsTime.h"

namespace {

const char kConstTimeSrc[] = "ConstTime";

}  // namespace

enum : u32 {
    TEXT_WEEKDAY_LONG = 1592,
    TEXT_WEEKDAY_SHORT = 1599,
    TEXT_MONTH_LONG = 1606,
    TEXT_MONTH_SHORT = 1618,
    TEXT_DATE_LONG = 1630,
    TEXT_DATE_SHORT = 61774,
    TEXT_DATE_FULL = 1631,
    TEXT_MORNING = 1632,
    TEXT_AFTERNOON = 1633,
    TEXT_TIME_MARKER = 1634,
    TEXT_TIME_PLAIN = 100275,
    TEXT_DURATION = 1635,
    TEXT_UNIT_SECONDS = 1636,
    TEXT_UNIT_MINUTES = 1637,
    TEXT_UNIT_HOURS = 1638,
    TEXT_CLOCK_MINUTES = 31896,
    TEXT_CLOCK_HOURS = 31895,
    TEXT_HOURS_MINUTES = 59835,
};

// Parameter kinds by number.
enum : u32 {
    NUM1 = TEXT_PARAM_NUM1, NUM2, NUM3, NUM4,
    STR1 = TEXT_PARAM_STR1, STR2, STR3,
    CODED1 = TEXT_PARAM_CODED1, CODED2, CODED3,
};

u32 ConstTimeWeekdayId(u32 dayOfWeek, u32 shortForm) {
    if (dayOfWeek > 6) EdAssertFail("dayOfWeek <= 6", kConstTimeSrc, __LINE__);
    return (shortForm ? TEXT_WEEKDAY_SHORT : TEXT_WEEKDAY_LONG) + dayOfWeek;
}

u32 ConstTimeMonthId(u32 month, u32 shortForm) {
    if (month < 1 || month > 12) EdAssertFail("month in 1-12", kConstTimeSrc, __LINE__);
    return (shortForm ? TEXT_MONTH_SHORT : TEXT_MONTH_LONG) + month - 1;
}

const CodedString* ConstTimeMonthName(u32 month, u32 shortForm) { return TextFromId(ConstTimeMonthId(month, shortForm)); }

const CodedString* ConstTimeFormatDate(u32 longForm, u64 time) {
    OsTimeFields f;
    OsTimeToLocalFields(&f, time);
    return TextFormat(longForm ? TEXT_DATE_LONG : TEXT_DATE_SHORT, NUM2, f.day, NUM3, f.month, NUM4, f.year, 0u);
}

const CodedString* ConstTimeFormatFullDate(u64 time) {
    OsTimeFields f;
    OsTimeToLocalFields(&f, time);
    // A time the calendar cannot show gives zero fields: month 0 names no month.
    u32 month = f.month ? f.month : 1;
    return TextFormat(TEXT_DATE_FULL, CODED1, TextFromId(ConstTimeWeekdayId(f.dayOfWeek, 0)), NUM2, f.day, CODED3,
                      TextFromId(ConstTimeMonthId(month, 0)), NUM4, f.year, 0u);
}

const CodedString* ConstTimeFormat(u32 flags, u64 time) {
    OsTimeFields f;
    if (flags & TIME_FORMAT_LOCAL) OsTimeToFields(&f, time);
    else OsTimeToLocalFields(&f, time);
    if ((flags & TIME_FORMAT_24_HOUR) && (flags & TIME_FORMAT_MARKER))
        EdAssertFail("24-hour clock with a marker", kConstTimeSrc, __LINE__);
    u32 hour = f.hour;
    if (!(flags & TIME_FORMAT_24_HOUR)) {
        hour %= 12;
        if (hour == 0) hour = 12;
    }
    wchar hourText[16], minuteText[16];
    StrPrintfW(hourText, 16, (flags & TIME_FORMAT_TWO_DIGITS) ? u"%02u" : u"%u", hour);
    StrPrintfW(minuteText, 16, u"%02u", f.minute);
    const CodedString* marker = TextFromId(f.hour < 12 ? TEXT_MORNING : TEXT_AFTERNOON);
    return TextFormat((flags & TIME_FORMAT_MARKER) ? TEXT_TIME_MARKER : TEXT_TIME_PLAIN, STR1, hourText, STR2,
                      minuteText, CODED3, marker, 0u);
}

const CodedString* ConstTimeFormatClock(u32 seconds) {
    wchar minutes[16], secs[16];
    StrPrintfW(minutes, 16, u"%02u", (seconds % 3600) / 60);
    StrPrintfW(secs, 16, u"%02u", seconds % 60);
    if (seconds < 3600) return TextFormat(TEXT_CLOCK_MINUTES, STR2, minutes, STR3, secs, 0u);
    wchar hours[4];  // at most three characters
    StrPrintfW(hours, 4, u"%02u", seconds / 3600);
    return TextFormat(TEXT_CLOCK_HOURS, STR1, hours, STR2, minutes, STR3, secs, 0u);
}

const CodedString* ConstTimeFormatDuration(u32 seconds) {
    TimeDuration d;
    TimeSplitDuration(seconds, &d);
    return ConstTimeFormatSplitDuration(&d);
}

const CodedString* ConstTimeFormatSplitDuration(const TimeDuration* d) {
    return TextFormat(TEXT_DURATION, NUM1, d->count, CODED1, TextFromId(TEXT_UNIT_SECONDS + d->unit), 0u);
}

const CodedString* ConstTimeFormatHoursMinutes(u32 seconds) {
    return TextFormat(TEXT_HOURS_MINUTES, NUM1, seconds / 3600, CODED1, TextFromId(TEXT_UNIT_HOURS), NUM2,
                      (seconds % 3600) / 60, CODED2, TextFromId(TEXT_UNIT_MINUTES), 0u);
}

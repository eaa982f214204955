// Dates, times of day and durations as coded strings; weekday, month and unit names are
// text ids so that every language orders and spells them in its own string files.
#pragma once
#include "Base/Rtl/Types.h"
#include "Text/Text.h"

enum : u32 {
    TIME_FORMAT_24_HOUR = 1,
    TIME_FORMAT_MARKER = 2,     // with the morning/afternoon marker
    TIME_FORMAT_TWO_DIGITS = 4,
    TIME_FORMAT_LOCAL = 8,      // the time is local already
};

u32 ConstTimeWeekdayId(u32 dayOfWeek, u32 shortForm);  // 0-6, Sunday 0
u32 ConstTimeMonthId(u32 month, u32 shortForm);        // 1-12
const CodedString* ConstTimeMonthName(u32 month, u32 shortForm);

// Times are FILETIME values (100 ns since 1601, UTC unless flagged local).
const CodedString* ConstTimeFormatDate(u32 longForm, u64 time);
const CodedString* ConstTimeFormatFullDate(u64 time);
const CodedString* ConstTimeFormat(u32 flags, u64 time);

// Durations in seconds.
const CodedString* ConstTimeFormatClock(u32 seconds);
const CodedString* ConstTimeFormatDuration(u32 seconds);
// A duration already split into a unit and a count (TimeSplitDuration): text 1635.
struct TimeDuration;
const CodedString* ConstTimeFormatSplitDuration(const TimeDuration* d);
const CodedString* ConstTimeFormatHoursMinutes(u32 seconds);

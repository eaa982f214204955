// Time conversions between FILETIME values (u64, 100 ns since 1601-01-01 UTC), calendar
// fields and packed day-minute times, the performance counter and the user's clock format.
#pragma once
#include "Base/Rtl/Types.h"

// Calendar fields, in this order. Month 1-12, day 1-31, day of week 0-6 (Sunday 0).
struct OsTimeFields {
    u32 year;
    u32 month;
    u32 day;
    u32 dayOfWeek;
    u32 hour;
    u32 minute;
    u32 second;
};

// The performance counter (a failure to read it is a failed assertion) and conversions
// of a tick count by its frequency.
u64 OsTimeGetCounter();
u32 OsTimeCounterToMs(u64 ticks);
u64 OsTimeCounterToUs(u64 ticks);  // the u32 result, zero-extended

// FILETIME -> fields. A time the calendar cannot show (top bit set) gives all-zero fields.
void OsTimeToFields(OsTimeFields* out, u64 fileTime);
// The same after converting from UTC to local time.
void OsTimeToLocalFields(OsTimeFields* out, u64 fileTime);
// Fields -> FILETIME (milliseconds 0, the day of week ignored); 0 when the fields are invalid.
u64 OsTimeFieldsToFileTime(const OsTimeFields* fields);

// Packed day-minute time: low 16 bits days since 1900-01-01, high 16 bits minutes of the day.
u64 OsTimeDayMinuteToFileTime(u32 packed);

// Flags from the user's time format: 4 when it shows two-digit hours ("hh" in any case),
// then 1 for a 24-hour clock ('H') or else 2 when it shows an AM/PM marker ('t').
u32 OsTimeGetClockFormat();

// The message-of-the-day rules.
#include "Ui/UiMotd.h"


namespace {

// Decides which news applies to a player, using constant tables and no changing state. A player's
// language and territory become one bit mask, the token lists of a news section become masks in
// the same layout, and a comparison of the two settles whether the section shows. Apart from that,
// a time in seconds selects calendar windows or becomes a minute count, and a rotation's value is
// looked up in its table.
struct Token {
    const char* name;
    u32 bit;
};
// The bits must agree with UiMotdPlayerMask: languages fill the low 16 bits, territories start at
// bit 16. So LangPolish, 0x200, is language 9 and LocEurope, 0x40000, is territory 2.
const Token kTokens[] = {
    {"LangEnglish", 0x1},     {"LangKorean", 0x2},    {"LangFrench", 0x4},     {"LangGerman", 0x8},
    {"LangItalian", 0x10},    {"LangSpanish", 0x20},  {"LangCHT", 0x40},       {"LangCHS", 0x80},
    {"LangJPN", 0x100},       {"LangPolish", 0x200},  {"LangRussian", 0x400},  {"LocAmerica", 0x10000},
    {"LocKorea", 0x20000},    {"LocEurope", 0x40000}, {"LocCHT", 0x80000},     {"LocJPN", 0x100000},
    {"LocCHS", 0x200000},     {"LocCHN", 0x400000},
};

wchar Lower(wchar c) { return c >= u'A' && c <= u'Z' ? (wchar)(c + 32) : c; }

// Text and name must end together, so neither "LangCH" nor "LangCHSx" matches "LangCHS".
bool SameToken(const wchar* at, u32 length, const char* name) {
    u32 i = 0;
    for (; i < length && name[i]; i++)
        if (Lower(at[i]) != Lower((wchar)(unsigned char)name[i])) return false;
    return i == length && !name[i];
}

bool Blank(wchar c) { return c == u' ' || c == u'\t'; }

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
i64 DaysFromCivil(i64 y, u32 m, u32 d) {
    // Years are counted from 1 March, which puts the leap day last. 2001-01-01 becomes year 2000,
    // day 306, and yields 5 * 146097 + 306 - 719468 = 11323.
    y -= m <= 2;
    const i64 era = (y >= 0 ? y : y - 399) / 400;
    const i64 yoe = y - era * 400;
    const i64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

i64 YearOf(i64 seconds) {
    // Rounds down before 1970 as well: second -1 belongs to day -1, not day 0.
    i64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    days += 719468;
    const i64 era = (days >= 0 ? days : days - 146096) / 146097;
    const i64 doe = days - era * 146097;
    const i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const i64 mp = (5 * doy + 2) / 153;
    const i64 month = mp + (mp < 10 ? 3 : -9);
    return yoe + era * 400 + (month <= 2);
}

i64 At(i64 year, u32 month, u32 day, u32 hour) { return DaysFromCivil(year, month, day) * 86400 + hour * 3600; }

struct Window {
    u8 startMonth, startDay, startHour;
    u8 endNextYear, endMonth, endDay, endHour;
    UiMotdItem item;
};
// The turn of the year needs two rows with the same item, because starts are placed in the current
// year: on 1 January the December row already means the coming December. Windows may overlap; 16
// April lies in two of them.
const Window kWindows[14] = {
    {1, 24, 20, 0, 2, 7, 20, {99835, 99836}},  {6, 20, 19, 0, 7, 4, 19, {99845, 99846}},
    {10, 11, 19, 0, 11, 2, 20, {99855, 99856}}, {12, 12, 20, 1, 1, 2, 20, {99859, 99860}},
    {1, 1, 0, 0, 1, 2, 20, {99859, 99860}},    {3, 7, 19, 0, 3, 21, 19, {99837, 99838}},
    {4, 1, 7, 0, 4, 2, 7, {99839, 99840}},     {4, 3, 19, 0, 4, 17, 19, {99841, 99842}},
    {4, 15, 19, 0, 5, 6, 19, {99843, 99844}},  {7, 17, 19, 0, 7, 31, 19, {99847, 99848}},
    {8, 18, 19, 0, 9, 1, 19, {99849, 99850}},  {9, 6, 19, 0, 9, 20, 19, {99851, 99852}},
    {10, 1, 7, 0, 11, 1, 8, {99853, 99854}},   {11, 14, 20, 0, 11, 28, 20, {99857, 99858}},
};

struct RotationText {
    u32 value;
    UiMotdItem item;
};
const RotationText kTextsA[] = {
    {24, {100075, 100076}},  {12, {100069, 100070}},  {25, {100073, 100074}},
    {23, {100081, 100082}},  {128, {100085, 100086}}, {129, {100079, 100080}},
    {130, {100071, 100072}}, {131, {100077, 100078}}, {132, {100083, 100084}},
};
const RotationText kTextsB[] = {
    {28, {100057, 100058}}, {9, {100065, 100066}}, {14, {100063, 100064}},
    {92, {100067, 100068}}, {6, {100059, 100060}}, {30, {100061, 100062}},
};

}  // namespace

u32 UiMotdPlayerMask(u32 language, i32 territory) {
    if (territory < 0) territory = 0;
    // A language of 16 or more would spill into the territory bits, so it sets none.
    u32 mask = language < 16 ? 1u << language : 0;
    if (territory < 16) mask |= 0x10000u << territory;
    return mask;
}

bool UiMotdParseTokens(const wchar* list, u32* mask, const wchar** unknown) {
    *mask = 0;
    if (!list) return true;
    const wchar* p = list;
    for (;;) {
        while (Blank(*p)) p++;
        if (!*p) return true;
        const wchar* start = p;
        while (*p && !Blank(*p)) p++;
        u32 length = (u32)(p - start), bit = 0;
        for (const Token& t : kTokens)
            if (SameToken(start, length, t.name)) bit = t.bit;
        // Zero marks a token without a match, so no table row may have a zero bit.
        if (!bit) {
            if (unknown) *unknown = start;
            return false;
        }
        *mask |= bit;
    }
}

bool UiMotdAccepts(u32 playerMask, u32 exact, u32 partial) {
    return (playerMask & exact) == exact && (partial == 0 || (playerMask & partial) != 0);
}

u32 UiMotdSeasonal(i64 now, UiMotdItem* out, u32 capacity) {
    const i64 year = YearOf(now);
    u32 n = 0;
    for (const Window& w : kWindows) {
        i64 start = At(year, w.startMonth, w.startDay, w.startHour);
        i64 end = At(year + w.endNextYear, w.endMonth, w.endDay, w.endHour);
        // Both ends are exclusive, and matches beyond the capacity are dropped.
        if (start < now && now < end && n < capacity) out[n++] = w.item;
    }
    return n;
}

u32 UiMotdMinutes2001(i64 now) {
    const i64 seconds = now - DaysFromCivil(2001, 1, 1) * 86400;
    // Rounds down before 2001 too: one second earlier gives -1, which wraps to 0xFFFFFFFF.
    return (u32)(seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60));
}

bool UiMotdRotationItem(u32 rotation, u32 value, UiMotdItem* out) {
    const RotationText* rows = rotation == 0 ? kTextsA : kTextsB;
    const u32 count = rotation == 0 ? sizeof kTextsA / sizeof *kTextsA : sizeof kTextsB / sizeof *kTextsB;
    for (u32 i = 0; i < count; i++)
        if (rows[i].value == value) {
            *out = rows[i].item;
            return true;
        }
    return false;
}

bool UiMotdLinkAllowed(const wchar* target) {
    if (!target) return false;
    const char* schemes[2] = {"http://", "https://"};
    for (const char* s : schemes) {
        u32 i = 0;
        while (s[i] && target[i] && Lower(target[i]) == (wchar)s[i]) i++;
        if (!s[i]) return true;
    }
    return false;
}

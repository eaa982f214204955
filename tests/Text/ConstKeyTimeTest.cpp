// Key names, time formats and the coded texts of the constant families: each result is
// compared with the coded string built from the ids and parameters it should carry.
#include <set>

#include "Base/Rtl/Time.h"
#include "Exe/OsInput.h"
#include "Exe/OsTime.h"
#include "Support/TestAssert.h"
#include "Text/ConstCoded.h"
#include "Text/ConstKey.h"
#include "Text/ConstTime.h"
#include "Text/TextFixture.h"

namespace {

class ConstKeyTimeTest : public TextTest {};

const u32 NONE = TEXT_ID_NONE;

TEST_F(ConstKeyTimeTest, KeyNames) {
    // A key that produces a character is named by it, as the layout gives it.
    wchar a = OsKeyCodeToChar(65);
    ASSERT_TRUE((a >= u'A' && a <= u'Z') || (a >= u'a' && a <= u'z'));
    wchar text[2] = {a, 0};
    EXPECT_EQ(W(TextFormat(8, 7u, text, 0u)), W(ConstKeyGetName(65)));

    // Every key and action has strings of its own: table A's one a key, table B's pair an action.
    auto A = [](u32 code) { return ConstKeyGetTextIdA(code); };
    auto B = [](u32 code) { return ConstKeyGetTextIdB(code, 0); };
    std::set<u32> ids;
    for (u32 code = 0; code < 117; code++) ids.insert(A(code));
    for (u32 code = 128; code <= 297; code++) ids.insert({B(code), ConstKeyGetTextIdB(code, 1)});
    EXPECT_EQ(117u + 2 * 170u, ids.size());
    EXPECT_EQ(0u, ids.count(NONE));
    struct {
        u32 code;
        U16 want;
    } cases[] = {
        {21, W(TextFromId(A(21)))},                              // space: no visible character
        {9, W(TextFromId(A(9)))},                               // escape
        {32, W(TextFormat(A(32), 1u, 1u, 0u))},                  // F1
        {43, W(TextFormat(A(43), 1u, 12u, 0u))},                 // F12
        {95, W(TextFormat(A(95), 1u, 0u, 0u))},                  // pad 0: never by character
        {104, W(TextFormat(A(104), 1u, 9u, 0u))},
        {92, W(TextFromId(A(92)))},
        {107, W(TextFormat(A(107), 1u, 1u, 0u))},
        {111, W(TextFormat(A(111), 1u, 5u, 0u))},
        {116, W(TextFromId(A(116)))},
        {128, W(TextFromId(B(128)))},
        {129, W(TextFormat(B(129), 1u, 1u, 0u))},
        {132, W(TextFormat(B(132), 1u, 4u, 0u))},
        {157, W(TextFormat(B(157), 1u, 8u, 0u))},
        {164, W(TextFormat(B(164), 1u, 1u, 0u))},
        {181, W(TextFormat(B(181), 1u, 2u, 0u))},
        {198, W(TextFormat(B(198), 1u, 9u, 0u))},
        {201, W(TextFormat(B(201), 1u, 12u, 0u))},
        {229, W(TextFormat(B(229), 1u, 1u, 2u, 1u, 0u))},
        {244, W(TextFormat(B(244), 1u, 8u, 2u, 2u, 0u))},
        {262, W(TextFormat(B(262), 1u, 1u, 2u, 4u, 0u))},
        {293, W(TextFormat(B(293), 1u, 8u, 2u, 7u, 0u))},
        {253, W(TextFromId(B(253)))},  // between the groups
        {297, W(TextFromId(B(297)))},
    };
    for (auto& c : cases) EXPECT_EQ(c.want, W(ConstKeyGetName(c.code))) << c.code;
    EXPECT_EQ(W(TextFormat(ConstKeyGetTextIdB(280, 1), 1u, 3u, 2u, 6u, 0u)), W(ConstKeyGetAltName(280)));
    EXPECT_ED_ASSERT_IN(ConstKeyGetName(117), "ConstKey");
    EXPECT_ED_ASSERT_IN(ConstKeyGetName(127), "ConstKey");
    EXPECT_ED_ASSERT_IN(ConstKeyGetName(298), "ConstKey");
    EXPECT_ED_ASSERT_IN(ConstKeyGetAltName(65), "ConstKey");
    EXPECT_NE(nullptr, ConstKeyGetTable());
}

TEST_F(ConstKeyTimeTest, NameIds) {
    EXPECT_EQ(1592u, ConstTimeWeekdayId(0, 0));
    EXPECT_EQ(1605u, ConstTimeWeekdayId(6, 1));
    EXPECT_EQ(1606u, ConstTimeMonthId(1, 0));
    EXPECT_EQ(1629u, ConstTimeMonthId(12, 1));
    EXPECT_EQ(W(TextFromId(1611)), W(ConstTimeMonthName(6, 0)));
    EXPECT_ED_ASSERT_IN(ConstTimeMonthId(0, 0), "ConstTime");
    EXPECT_ED_ASSERT_IN(ConstTimeMonthId(13, 0), "ConstTime");
    EXPECT_ED_ASSERT_IN(ConstTimeWeekdayId(7, 0), "ConstTime");
}

u64 LocalTime(u32 hour, u32 minute) {
    OsTimeFields f = {2026, 3, 14, 0, hour, minute, 0};
    return OsTimeFieldsToFileTime(&f);
}

TEST_F(ConstKeyTimeTest, TimeOfDay) {
    const u32 MORNING = 1632, AFTERNOON = 1633;
    struct {
        u32 flags, hour, minute;
        const char16_t* hourText;
        const char16_t* minuteText;
        u32 marker;
    } cases[] = {
        {8, 0, 5, u"12", u"05", MORNING},          {8, 12, 30, u"12", u"30", AFTERNOON},
        {8 | 1, 0, 5, u"0", u"05", MORNING},       {8 | 1, 12, 30, u"12", u"30", AFTERNOON},
        {8 | 1 | 4, 7, 9, u"07", u"09", MORNING},  {8 | 4, 13, 0, u"01", u"00", AFTERNOON},
        {8 | 2, 23, 59, u"11", u"59", AFTERNOON},  {8 | 2, 11, 59, u"11", u"59", MORNING},
    };
    for (auto& c : cases) {
        U16 marker = W(TextFromId(c.marker));
        U16 want = W(TextFormat((c.flags & 2) ? 1634u : 100275u, 7u, (const wchar*)c.hourText, 8u,
                                (const wchar*)c.minuteText, 12u, (const wchar*)marker.c_str(), 0u));
        EXPECT_EQ(want, W(ConstTimeFormat(c.flags, LocalTime(c.hour, c.minute))))
            << c.flags << " " << c.hour << ":" << c.minute;
    }
    EXPECT_ED_ASSERT_IN(ConstTimeFormat(1 | 2, LocalTime(1, 1)), "ConstTime");
}

TEST_F(ConstKeyTimeTest, Dates) {
    u64 t = LocalTime(10, 0);
    OsTimeFields f;
    OsTimeToLocalFields(&f, t);
    EXPECT_EQ(W(TextFormat(1630, 2u, f.day, 3u, f.month, 4u, f.year, 0u)), W(ConstTimeFormatDate(1, t)));
    EXPECT_EQ(W(TextFormat(61774, 2u, f.day, 3u, f.month, 4u, f.year, 0u)), W(ConstTimeFormatDate(0, t)));
    U16 weekday = W(TextFromId(1592 + f.dayOfWeek));
    U16 month = W(TextFromId(1606 + f.month - 1));
    EXPECT_EQ(W(TextFormat(1631, 10u, (const wchar*)weekday.c_str(), 2u, f.day, 12u, (const wchar*)month.c_str(),
                           4u, f.year, 0u)),
              W(ConstTimeFormatFullDate(t)));
    // A time the calendar cannot show still gives a text.
    EXPECT_NE(nullptr, ConstTimeFormatFullDate(0xFFFFFFFFFFFFFFFFull));
}

TEST_F(ConstKeyTimeTest, Durations) {
    struct {
        u32 seconds;
        U16 want;
    } clocks[] = {
        {59, W(TextFormat(31896, 8u, u"00", 9u, u"59", 0u))},
        {3599, W(TextFormat(31896, 8u, u"59", 9u, u"59", 0u))},
        {3600, W(TextFormat(31895, 7u, u"01", 8u, u"00", 9u, u"00", 0u))},
        {3600 * 100 + 61, W(TextFormat(31895, 7u, u"100", 8u, u"01", 9u, u"01", 0u))},
        {0xFFFFFFFFu, W(TextFormat(31895, 7u, u"119", 8u, u"28", 9u, u"15", 0u))},  // hours cut to three
    };
    for (auto& c : clocks) EXPECT_EQ(c.want, W(ConstTimeFormatClock(c.seconds))) << c.seconds;

    struct {
        u32 seconds, unitText;
    } durations[] = {{59, 1636}, {60, 1637}, {3600, 1638}, {86399, 1638}, {86400, 1639}, {604800, 1640},
                     {2629744, 1641}, {31556926, 1642}};
    for (auto& d : durations) {
        TimeDuration split;
        TimeSplitDuration(d.seconds, &split);
        U16 unit = W(TextFromId(d.unitText));
        EXPECT_EQ(W(TextFormat(1635, 1u, split.count, 10u, (const wchar*)unit.c_str(), 0u)),
                  W(ConstTimeFormatDuration(d.seconds)))
            << d.seconds;
    }

    U16 hours = W(TextFromId(1638)), minutes = W(TextFromId(1637));
    EXPECT_EQ(W(TextFormat(59835, 1u, 1u, 10u, (const wchar*)hours.c_str(), 2u, 2u, 11u,
                           (const wchar*)minutes.c_str(), 0u)),
              W(ConstTimeFormatHoursMinutes(3725)));
}

TEST_F(ConstKeyTimeTest, AccountAndCountryTexts) {
    const u32 ids[7] = {73504, 73499, 73500, 73501, 73497, 73496, 73496};
    for (u32 kind = 0; kind < 7; ++kind) {
        ConstAccountValueRec rec = {{12, 34}, kind == 6 ? 99u : kind};
        EXPECT_EQ(W(TextFormat(ids[kind], 1u, 12u, 2u, 34u, 0u)), W(ConstAccountFormatRec(&rec))) << kind;
    }
    EXPECT_EQ(W(TextFromId(203)), W(ConstCountryGetName(0)));
    EXPECT_EQ(W(TextFromId(203 + 195)), W(ConstCountryGetName(195)));
    EXPECT_EQ(nullptr, ConstCountryGetName(196));
    EXPECT_NE(nullptr, ConstAccountGetListText(60));
    EXPECT_EQ(nullptr, ConstAccountGetListText(61));
}

}  // namespace

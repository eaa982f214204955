// The message-of-the-day rules: the player's flags and the sections they accept, the token
// lists, the seasonal windows across the year's end, the weekly rotations and the links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Const/ConstChar.h"
#include "Ui/UiMotd.h"

namespace {

const wchar* W(const char16_t* s) { return (const wchar*)s; }

// Seconds since 1970 of a UTC date and time (days counted by hand for the years used).
i64 Utc(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    i64 days = 0;
    for (int y = 1970; y < year; y++) days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
    days += before[month - 1] + day - 1;
    if (month > 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) days++;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

TEST(UiMotd, PlayerMaskAndSections) {
    EXPECT_EQ(0x40008u, UiMotdPlayerMask(3, 2));  // German text, Europe
    EXPECT_EQ(0x10001u, UiMotdPlayerMask(0, -1));  // no territory yet counts as 0
    const u32 germanEurope = 0x8 | 0x40000, englishGerman = 0x1 | 0x8;
    const struct {
        u32 language;
        i32 territory;
        u32 exact, partial;
        bool shown;
    } cases[] = {
        {3, 2, germanEurope, 0, true},           {3, 0, germanEurope, 0, false},
        {0, 2, germanEurope, 0, false},          {3, 2, germanEurope, englishGerman, true},
        {0, 0, 0, englishGerman, true},          {4, 0, 0, englishGerman, false},
        {4, 1, 0, 0, true},                      {4, 1, 0x20000, 0x4 | 0x10, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, UiMotdAccepts(UiMotdPlayerMask(c.language, c.territory), c.exact, c.partial))
            << c.language << " " << c.territory << " " << c.exact << " " << c.partial;
}

TEST(UiMotd, TokenLists) {
    const struct {
        const char16_t* list;
        bool ok;
        u32 mask;
        const char16_t* unknownAt;
    } cases[] = {
        {u"", true, 0, nullptr},
        {u"LangEnglish", true, 0x1, nullptr},
        {u"  langgerman\tLOCEUROPE  ", true, 0x40008, nullptr},
        {u"LocCHN LangRussian LangPolish", true, 0x400600, nullptr},
        {u"LangEnglish LangKlingon LocKorea", false, 0, u"LangKlingon LocKorea"},
        {u"LangEnglishX", false, 0, u"LangEnglishX"},
        {u"LangEng", false, 0, u"LangEng"},
    };
    for (const auto& c : cases) {
        u32 mask = 0xFFFFFFFF;
        const wchar* unknown = nullptr;
        EXPECT_EQ(c.ok, UiMotdParseTokens(W(c.list), &mask, &unknown)) << std::u16string(c.list).size();
        if (c.ok) EXPECT_EQ(c.mask, mask);
        else EXPECT_EQ(std::u16string(c.unknownAt), std::u16string((const char16_t*)unknown));
    }
}

// The windows in table order at a few instants, the year's end included: from 12 December
// window 3 holds the winter item into the next year; on 1 and 2 January only window 4 (which
// starts that year) shows it.
TEST(UiMotd, SeasonalWindows) {
    const struct {
        i64 now;
        std::vector<u32> headers;
    } cases[] = {
        {Utc(2025, 1, 24, 20, 0, 0), {}},  // the start itself is outside
        {Utc(2025, 1, 24, 20, 0, 1), {99835}},
        {Utc(2025, 2, 7, 19, 59, 59), {99835}},
        {Utc(2025, 2, 7, 20), {}},
        {Utc(2025, 12, 12, 20, 0, 1), {99859}},
        {Utc(2025, 12, 31, 23, 59, 59), {99859}},
        {Utc(2026, 1, 1, 0, 0, 1), {99859}},  // window 4 of the new year
        {Utc(2026, 1, 2, 20), {}},
        {Utc(2025, 4, 16, 12), {99841, 99843}},  // overlapping windows in table order
        {Utc(2025, 10, 12, 12), {99855, 99853}},
        {Utc(2024, 4, 1, 8), {99839}},
        {Utc(2025, 3, 1, 0), {}},
    };
    for (const auto& c : cases) {
        UiMotdItem items[14];
        u32 n = UiMotdSeasonal(c.now, items, 14);
        std::vector<u32> headers;
        for (u32 i = 0; i < n; i++) {
            headers.push_back(items[i].header);
            EXPECT_EQ(items[i].header + 1, items[i].body);
        }
        EXPECT_EQ(c.headers, headers) << c.now;
    }
}

TEST(UiMotd, WeeklyRotations) {
    // The panel's clock counts as the rotations count: whole minutes since 2001 in 32 bits,
    // so that times before the first week (June 2001) wrap around as the clock's own count does.
    const i64 start2001 = Utc(2001, 1, 1, 0);
    const struct {
        i64 now;
        u32 minutes;
    } clocks[] = {
        {start2001, 0},
        {start2001 + 59, 0},
        {start2001 + 60, 1},
        {start2001 - 1, ~0u},
        {start2001 - 60, ~0u},
        {start2001 - 61, ~0u - 1},
        {Utc(2024, 1, 1, 0), 12096000},
    };
    for (const auto& c : clocks) EXPECT_EQ(c.minutes, UiMotdMinutes2001(c.now)) << c.now;
    const i64 newYear2024 = Utc(2024, 1, 1, 0);
    EXPECT_EQ(132u, ConstWeeklyPickAAt(UiMotdMinutes2001(newYear2024)));
    EXPECT_EQ(9u, ConstWeeklyPickBAt(UiMotdMinutes2001(newYear2024)));
    // Before the first week the count wraps: not the rotation run backwards (131 and 9).
    EXPECT_EQ(23u, ConstWeeklyPickAAt(UiMotdMinutes2001(start2001 + 12 * 3600)));
    EXPECT_EQ(28u, ConstWeeklyPickBAt(UiMotdMinutes2001(start2001 + 12 * 3600)));
    const struct {
        u32 rotation, value;
        bool known;
        u32 header;
    } items[] = {{0, 132, true, 100083}, {0, 12, true, 100069}, {1, 9, true, 100065},
                 {1, 30, true, 100061},  {0, 9, false, 0},      {1, 132, false, 0}};
    for (const auto& c : items) {
        UiMotdItem item{0, 0};
        EXPECT_EQ(c.known, UiMotdRotationItem(c.rotation, c.value, &item)) << c.rotation << " " << c.value;
        if (c.known) {
            EXPECT_EQ(c.header, item.header);
            EXPECT_EQ(c.header + 1, item.body);
        }
    }
    // Every value a rotation can give has its item.
    for (u32 w = 0; w < 18; w++) {
        UiMotdItem item;
        EXPECT_TRUE(UiMotdRotationItem(0, ConstWeeklyPickAAt(222660 + w * 10080), &item)) << w;
        EXPECT_TRUE(UiMotdRotationItem(1, ConstWeeklyPickBAt(222660 + w * 10080), &item)) << w;
    }
}

TEST(UiMotd, OnlyWebLinksOpen) {
    const struct {
        const char16_t* target;
        bool allowed;
    } cases[] = {{u"http://example.com/", true}, {u"HTTPS://example.com/news", true}, {u"https:/x", false},
                 {u"file:///etc/passwd", false}, {u"javascript:alert(1)", false},   {u"", false},
                 {u"ftp://example.com", false},  {u"httpx://example.com", false}};
    for (const auto& c : cases) EXPECT_EQ(c.allowed, UiMotdLinkAllowed(W(c.target))) << std::u16string(c.target).size();
    EXPECT_FALSE(UiMotdLinkAllowed(nullptr));
}

}  // namespace

// Name, guild tag, account name and chat text rules.
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Token.h"
#include "Const/GmChatText.h"
#include "Const/GmName.h"
#include "Support/TestAssert.h"

namespace {

std::u16string Copy(const wchar* s) { return std::u16string(s); }

// An ideograph whose class byte has all the given bits.
wchar FindIdeograph(u8 bits, u8 without = 0, u32 skip = 0) {
    for (u32 ch = 0x4E00; ch <= 0x9FA5; ++ch) {
        u8 c = NameCjkClass((wchar)ch);
        if ((c & bits) == bits && !(c & without) && skip-- == 0) return (wchar)ch;
    }
    return 0;
}

struct NameCase {
    const char* what;
    u32 kind;
    u32 script;
    const char16_t* input;
    u32 bits;
    const char16_t* marked;  // expected copy
};

void RunKind(u32 kind, wchar* out, const wchar* in, u32 size, u32 script, u32* bits, u32* left) {
    if (kind == NAME_KIND_CHARACTER) GmNameCheck(out, in, size, script, bits, left);
    else if (kind == NAME_KIND_GUILD) GmGuildNameCheck(out, in, size, script, bits, left);
    else GmGuildTagCheck(out, in, size, script, bits, left);
}

TEST(GmName, LatinAndKoreanCases) {
    const NameCase cases[] = {
        {"one word", 0, 2, u"Anna", 0x08, u"Anna"},
        {"two words", 0, 2, u"Anna Maria", 0, u"Anna Maria"},
        {"lower first", 0, 2, u"anna Maria", 0x10, u"#nna Maria"},
        {"two spaces", 0, 2, u"Anna  Maria", 0x10, u"Anna #Maria"},
        {"trailing space", 0, 2, u"Anna Maria ", 0x10, u"Anna Maria#"},
        {"upper inside", 0, 2, u"AnNa Maria", 0x10, u"An#a Maria"},
        {"digit", 0, 2, u"Anna M4ria", 0x30, u"Anna M#ria"},
        {"too long", 0, 2, u"Abcdefghij Klmnopqrs", 0x01, u"Abcdefghij Klmnopqr#"},
        {"shortest", 0, 2, u"A B", 0, u"A B"},
        {"too short", 0, 2, u"Ab", 0x0A, u"Ab"},
        {"empty", 0, 2, u"", 0x0A, u""},
        {"guild name longer", 1, 2, u"Abcdefghij Klmnopqrs", 0, u"Abcdefghij Klmnopqrs"},
        {"tag mixed case", 2, 2, u"AbC", 0, u"AbC"},
        {"tag lower first", 2, 2, u"abc", 0, u"abc"},
        {"tag space", 2, 2, u"A B", 0x40, u"A#B"},
        {"lower after space", 2, 2, u"A b", 0x50, u"A##"},
        {"tag one letter", 2, 2, u"A", 0x02, u"A"},
        {"tag five letters", 2, 2, u"Abcde", 0x01, u"Abcd#"},
        {"korean hangul", 0, 4, u"\uAC00\uAC01\uAC02", 0, u"\uAC00\uAC01\uAC02"},
        {"korean digits ok", 0, 4, u"\uAC00\uAC011", 0, u"\uAC00\uAC011"},
        {"korean no hangul", 0, 4, u"Abc", 0x04, u"Abc"},
        {"korean trailing space", 0, 4, u"\uAC00\uAC01 ", 0x10, u"\uAC00\uAC01#"},
        {"korean tag space", 2, 4, u"\uAC00 \uAC01", 0x40, u"\uAC00#\uAC01"},
        {"latin hangul", 0, 2, u"Anna \uAC00", 0x10, u"Anna #"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        wchar out[64];
        u32 bits = 0xDEAD, left = 0xDEAD;
        RunKind(c.kind, out, (const wchar*)c.input, 64, c.script, &bits, &left);
        EXPECT_EQ(c.bits, bits);
        EXPECT_EQ(Copy((const wchar*)c.marked), Copy(out));
    }
}

TEST(GmName, CharactersLeftAndTooLongCopyCut) {
    wchar out[64];
    u32 bits, left;
    GmNameCheck(out, u"Anna Maria", 64, NAME_SCRIPT_LATIN, &bits, &left);
    EXPECT_EQ(19u - 10u, left);
    GmNameCheck(out, u"Abcdefghij Klmnopqrstuvw", 64, NAME_SCRIPT_LATIN, &bits, &left);
    EXPECT_EQ(0u, left);

    // A buffer that fills: too long, the copy ends at its last character.
    wchar small[6];
    GmNameCheck(small, u"Anna Maria", 6, NAME_SCRIPT_LATIN, &bits, &left);
    EXPECT_EQ(0x01u, bits & 0x01u);
    EXPECT_EQ(std::u16string(u"Anna "), Copy(small));
}

TEST(GmName, IdeographsCountTwice) {
    wchar gb = FindIdeograph(0x40);
    ASSERT_NE(0, gb);
    wchar other = FindIdeograph(0x10, 0x40);  // Big5 but not GB: refused in script 0
    ASSERT_NE(0, other);
    std::u16string nine(9, gb);
    wchar out[64];
    u32 bits, left;

    GmNameCheck(out, (const wchar*)nine.c_str(), 64, NAME_SCRIPT_IDEO_GB, &bits, &left);
    EXPECT_EQ(0x01u, bits);
    EXPECT_EQ(0u, left);
    // 18 counts against a maximum of 16: the last ideograph alone is enough to cut.
    EXPECT_EQ(nine.substr(0, 8) + u"#", Copy(out));

    GmNameCheckScript(out, (const wchar*)nine.c_str(), 64, NAME_SCRIPT_IDEO_GB, 0x77, 4, 16,
                      NAME_MODE_COUNT_ONCE, &bits, &left);
    EXPECT_EQ(0u, bits);
    EXPECT_EQ(nine, Copy(out));

    std::u16string two(2, gb);
    GmNameCheck(out, (const wchar*)two.c_str(), 64, NAME_SCRIPT_IDEO_GB, &bits, &left);
    EXPECT_EQ(0u, bits);  // two ideographs weigh 4, the minimum
    EXPECT_EQ(12u, left);

    std::u16string foreign = std::u16string(1, gb) + std::u16string(1, other) + std::u16string(1, gb);
    GmNameCheck(out, (const wchar*)foreign.c_str(), 64, NAME_SCRIPT_IDEO_GB, &bits, &left);
    EXPECT_EQ(0x10u, bits);
    EXPECT_EQ(u'#', out[1]);

    std::u16string spaced = std::u16string(2, gb) + u" " + std::u16string(2, gb);
    GmNameCheck(out, (const wchar*)spaced.c_str(), 64, NAME_SCRIPT_IDEO_GB, &bits, &left);
    EXPECT_EQ(0x50u, bits);
    EXPECT_EQ(u'#', out[2]);

    GmNameCheck(out, u"Abcd", 64, NAME_SCRIPT_IDEO_BIG5, &bits, &left);
    EXPECT_EQ(0x04u, bits);  // no ideograph at all
}

TEST(GmName, JapaneseMarks) {
    wchar kanji = FindIdeograph(0x04);
    ASSERT_NE(0, kanji);
    wchar out[64];
    u32 bits, left;
    struct {
        std::u16string input;
        u32 bits;
        std::u16string marked;
    } cases[] = {
        {u"\u3042\u3044\u3046", 0, u"\u3042\u3044\u3046"},
        {u"\u30A2\u30FC\u30C8", 0, u"\u30A2\u30FC\u30C8"},                  // long vowel after kana
        {u"\u30FC\u30A2", 0x10, u"#\u30A2"},                                 // long vowel first
        {u"\u30A2\u30FB\u30A2", 0, u"\u30A2\u30FB\u30A2"},                   // middle dot inside
        {u"\u30A2\u30A2\u30FB", 0x10, u"\u30A2\u30A2#"},                     // middle dot last
        {std::u16string(2, kanji), 0, std::u16string(2, kanji)},
        {u"Abcd", 0x04, u"Abcd"},
        {u"\u30A2\u30A2 \u30A2", 0x50, u"\u30A2\u30A2#\u30A2"},
    };
    for (auto& c : cases) {
        GmNameCheck(out, (const wchar*)c.input.c_str(), 64, NAME_SCRIPT_JAPANESE, &bits, &left);
        EXPECT_EQ(c.bits, bits) << (int)c.input[0];
        EXPECT_EQ(c.marked, Copy(out));
    }
}

TEST(GmName, TablesAndTerritories) {
    u32 n;
    const u32* s = GmNameScripts(1, &n);
    ASSERT_EQ(2u, n);
    EXPECT_EQ(4u, s[0]);
    EXPECT_EQ(2u, s[1]);
    s = GmGuildTagScripts(4, &n);
    ASSERT_EQ(1u, n);
    EXPECT_EQ(3u, s[0]);
    s = GmNameScripts(99, &n);  // unknown territory reads as 0
    ASSERT_EQ(1u, n);
    EXPECT_EQ(2u, s[0]);

    u32 lo, hi;
    GmGuildNameLengths(2, &lo, &hi);
    EXPECT_EQ(3u, lo);
    EXPECT_EQ(31u, hi);
    GmGuildTagLengths(0, &lo, &hi);
    EXPECT_EQ(2u, lo);
    EXPECT_EQ(4u, hi);
    GmNameLengths(5, &lo, &hi);
    EXPECT_EQ(0u, lo);
    EXPECT_EQ(0u, hi);
    EXPECT_EQ(0x17u, GmNameRules(4));
    EXPECT_EQ(0u, GmNameRules(5));
}

TEST(GmName, BrokenInvariants) {
    wchar out[8];
    u32 bits, left;
    EXPECT_ED_ASSERT_IN(GmNameCheck(out, u"Anna", 8, 5, &bits, &left), "GmName");
    EXPECT_ED_ASSERT_IN(GmNameCheck(out, u"Anna", 0, 2, &bits, &left), "GmName");
    EXPECT_ED_ASSERT_IN(GmNameCheck(nullptr, u"Anna", 8, 2, &bits, &left), "GmName");
    EXPECT_ED_ASSERT_IN(GmEmailCheck(out, nullptr, 8, 0), "GmName");
    EXPECT_ED_ASSERT_IN(GmChatTextFilter(out, u"x", 0, 0, 0, &bits), "GmChatText");
}

TEST(GmName, Normalize) {
    struct {
        const char16_t* input;
        u32 result;
        const char16_t* output;
    } cases[] = {
        {u"  anna  maria ", 0, u"Anna Maria"},
        {u"\tJOHN\n\r o'BRIEN", 0, u"John O'brien"},
        {u"a", 27, u"A"},
        {u"   ", 27, u""},
        {u" a b ", 0, u"A B"},
    };
    for (auto& c : cases) {
        std::u16string s(c.input);
        EXPECT_EQ(c.result, GmNameNormalize((wchar*)s.data()));
        EXPECT_EQ(std::u16string(c.output), Copy((const wchar*)s.c_str()));
    }
}

TEST(GmName, EmailCheck) {
    struct {
        const char16_t* input;
        u32 flags;
        u32 result;
        const char16_t* copy;
    } cases[] = {
        {u"a@b", 0, 27, u"a@b"},
        {u"a@b", EMAIL_FLAG_NO_DOT, 0, u"a@b"},
        {u"Anna.Smith@Example.com", 0, 0, u"anna.smith@example.com"},
        {u"@a.b", 0, 27, u"@a.b"},
        {u"a+b@c.d", 0, 0, u"a+b@c.d"},
        {u"a@b+c.d", 0, 28, u"a@b#c.d"},
        {u"a@b@c.d", 0, 28, u"a@b#c.d"},
        {u"a..b@c.d", 0, 28, u"a.#b@c.d"},
        {u"a@.b.c", 0, 28, u"a@#b.c"},
        {u"a@b.c-", 0, 28, u"a@b.c#"},
        {u"a b@c.d", 0, 28, u"a#b@c.d"},
        {u"a\u00e9@c.d", 0, 28, u"a#@c.d"},
        {u"a\\b.c", EMAIL_FLAG_BACKSLASH, 0, u"a\\b.c"},
        {u"a\\b.c", 0, 27, u"a#b.c"},
        {u"a;b@c.d", EMAIL_FLAG_BACKSLASH, 0, u"a;b@c.d"},
        {u"a#b@c.d", 0, 28, u"a#b@c.d"},
        // The last problem found decides: a missing separator after a bad character.
        {u"a!b", 0, 27, u"a#b"},
    };
    for (auto& c : cases) {
        wchar out[64];
        EXPECT_EQ(c.result, GmEmailCheck(out, (const wchar*)c.input, 64, c.flags))
            << std::string(c.input, c.input + std::char_traits<char16_t>::length(c.input));
        EXPECT_EQ(std::u16string(c.copy), Copy(out));
    }
    // Too long for the buffer: cut to size - 1 characters.
    wchar out[6];
    EXPECT_EQ(30u, GmEmailCheck(out, u"ANNA@EXAMPLE.COM", 6, 0));
    EXPECT_EQ(std::u16string(u"anna@"), Copy(out));
}

TEST(GmChatText, TerritoryMasks) {
    wchar gb = FindIdeograph(0x40, 0x10);
    wchar big5 = FindIdeograph(0x10, 0x40);
    wchar jis = FindIdeograph(0x04);
    wchar notJis = FindIdeograph(0x40, 0x0C);
    ASSERT_NE(0, gb);
    ASSERT_NE(0, big5);
    ASSERT_NE(0, jis);
    ASSERT_NE(0, notJis);
    struct {
        u32 territory;
        u32 unrestricted;
        std::u16string input;
        u32 result;
        u32 problems;
        std::u16string copy;
    } cases[] = {
        {0, 0, u"hello \u00e9\u0416", 0, 0, u"hello \u00e9\u0416"},
        {0, 0, u"hi \uAC00!", 138, 0x08, u"hi #!"},
        {1, 0, u"hi \uAC00!", 0, 0, u"hi \uAC00!"},
        {0, 0, u"a\tb", 138, 0x02, u"a#b"},
        {0, 0, u"a\u007Fb", 138, 0x02, u"a#b"},        // outside every range
        {7, 0, u"a\u007Fb", 138, 0x02, u"a#b"},        // even where all ranges are open
        {0, 1, u"a\uAC00b", 0, 0, u"a\uAC00b"},        // unrestricted
        {99, 0, u"\uAC00", 138, 0x08, u"#"},           // unknown territory reads as 0
        {4, 0, std::u16string(1, jis) + std::u16string(1, notJis), 138, 0x08,
         std::u16string(1, jis) + u"#"},
        {0, 0, std::u16string(1, gb), 138, 0x08, u"#"},
        {3, 0, std::u16string(1, gb) + std::u16string(1, big5), 138, 0x08,
         std::u16string{u'#', big5}},
    };
    for (auto& c : cases) {
        wchar out[32];
        u32 problems = 0xDEAD;
        EXPECT_EQ(c.result, GmChatTextFilter(out, (const wchar*)c.input.c_str(), 32, c.territory,
                                             c.unrestricted, &problems))
            << c.territory;
        EXPECT_EQ(c.problems, problems);
        EXPECT_EQ(c.copy, Copy(out));
    }
    wchar out[4];
    u32 problems;
    EXPECT_EQ(138u, GmChatTextFilter(out, u"hello", 4, 0, 0, &problems));
    EXPECT_EQ(0x01u, problems);
    EXPECT_EQ(std::u16string(u"hel"), Copy(out));
}

}  // namespace

/*
 * Checks the string and memory helpers in their 8-bit and UTF-16 forms: bounded copying,
 * comparing, searching, hashing, number parsing, formatting, tokens and UTF-8 conversion. Most
 * tests walk a table of cases, and where both widths exist the plain ASCII rows are widened unit
 * by unit so that one row checks both. Bounded writers get a guarded buffer, filled with a known
 * value, which is examined after the call for writes past the given size. TestText turns UTF-16
 * pointers into comparable strings, with null shown as "<null>". The tests share no state, so
 * their order doesn't matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Support/TestAssert.h"
#include "Support/TestText.h"

namespace {

// A buffer with guard characters on both sides, to catch writes outside [0, size).
template <typename C>
struct Guarded {
    // Guard units on each side. The 64 units between them are the largest size a test may pass.
    static const int kGuard = 8;
    C raw[64 + 2 * kGuard];
    // GuardsIntact looks for 0x7E, so another fill would make it fail at once. The usable part
    // gets the fill too, which lets a test see that a call wrote nothing at all.
    explicit Guarded(C fill = (C)0x7E) {
        for (auto& c : raw) c = fill;
    }
    C* buf() { return raw + kGuard; }
    // Everything from buf() + size to the end of raw must be untouched, not just the last guard.
    // With size 5 that is raw[13] to raw[79], so a write one unit past the given size is caught
    // even though the buffer has room for it.
    bool GuardsIntact(u32 size) const {
        for (int i = 0; i < kGuard; ++i)
            if (raw[i] != (C)0x7E) return false;
        // Counts elements, not bytes, so the same loop works for 16-bit units.
        for (u32 i = kGuard + size; i < sizeof raw / sizeof(C); ++i)
            if (raw[i] != (C)0x7E) return false;
        return true;
    }
};

}  // namespace

TEST(StrMem, BlockFunctions) {
    // The first differing byte decides: 0x80 against 0x7F gives 1 although the third bytes, 3 and
    // 9, order the other way. As signed bytes 0x80 would be -128 and the result would flip.
    u8 a[3] = {1, 0x80, 3}, b[3] = {1, 0x7F, 9};
    EXPECT_EQ(MemCompare(a, b, 3), 1);  // bytes compare unsigned
    EXPECT_EQ(MemCompare(b, a, 3), -1);
    EXPECT_EQ(MemCompare(a, b, 1), 0);
    EXPECT_EQ(MemCompare(a, b, 0), 0);

    // Lengths on both sides of a 4-byte word, starting at an odd offset, so leftover bytes and
    // unaligned starts are covered. buf[0] and buf[1 + n] act as guards.
    for (u32 n : {0u, 1u, 3u, 4u, 5u, 11u}) {
        u8 buf[16];
        memset(buf, 0xEE, sizeof buf);
        MemFill(buf + 1, 0x5A, n);
        EXPECT_EQ(buf[0], 0xEE);
        for (u32 i = 0; i < n; ++i) ASSERT_EQ(buf[1 + i], 0x5A) << n;
        EXPECT_EQ(buf[1 + n], 0xEE) << n;
        EXPECT_EQ(MemZero(buf + 1, n), 0u);
        for (u32 i = 0; i < n; ++i) ASSERT_EQ(buf[1 + i], 0) << n;
        EXPECT_EQ(buf[1 + n], 0xEE) << n;
    }

    u32 words[6] = {1, 2, 3, 4, 5, 6};
    // The count is in words and the result is the count less one: 3 here, and 0xFFFFFFFF for a
    // count of 0 below. Copying upward without regard to the overlap would spread the first word
    // and give 1 1 1 1 1 6.
    EXPECT_EQ(MemMoveU32(words + 1, words, 4), 3u);  // overlapping, forward
    u32 expect[6] = {1, 1, 2, 3, 4, 6};
    EXPECT_EQ(memcmp(words, expect, sizeof words), 0);
    EXPECT_EQ(MemMoveU32(words, words + 1, 0), 0xFFFFFFFFu);

    char text[8] = "abcdefg";
    // Here the count is in bytes. Five bytes moved up by two end just before the terminator, which
    // stays in place.
    MemMove(text + 2, text, 5);
    EXPECT_STREQ(text, "ababcde");
    EXPECT_EQ(MemCopy(text, "xy", 2), 2u);
    EXPECT_STREQ(text, "xyabcde");
}

TEST(StrBounded, CopyAndAppendStayInsideTheDestination) {
    struct Case {
        const char* dst;  // initial content (may be longer than the size: no terminator inside)
        const char* src;
        u32 size;
        const char* copy;  // StrCopyA result (null: untouched)
        const char* cat;   // StrCatA result
    };
    // The size counts the terminator. "cdefg" fits 6 exactly when copied, but after "ab" just
    // three of its characters fit, giving "abcde". With "abcdefgh" and size 4, the append finds no
    // terminator in the first four characters, puts one at index 3 and adds nothing, leaving
    // "abc".
    const Case cases[] = {
        {"", "hello", 0, nullptr, nullptr},
        {"", "hello", 1, "", ""},
        {"", "hello", 5, "hell", "hell"},
        {"", "hello", 6, "hello", "hello"},
        {"ab", "cde", 6, "cde", "abcde"},
        {"ab", "cdefg", 6, "cdefg", "abcde"},
        {"abcdefgh", "xy", 4, "xy", "abc"},  // no terminator within the size: cut at the last
        {"abc", "", 8, "", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dst) + " + " + c.src + " size " + std::to_string(c.size));
        Guarded<char> g8;
        Guarded<wchar> g16;
        std::u16string wsrc(c.src, c.src + strlen(c.src));

        StrCopyA(g8.buf(), c.src, c.size);
        StrCopyW(g16.buf(), wsrc.c_str(), c.size);
        EXPECT_TRUE(g8.GuardsIntact(c.size));
        EXPECT_TRUE(g16.GuardsIntact(c.size));
        if (c.copy) {
            EXPECT_STREQ(g8.buf(), c.copy);
            EXPECT_EQ(TestText(g16.buf()), std::u16string(c.copy, c.copy + strlen(c.copy)));
        } else {
            // With size 0 not even a terminator may be written, so the fill is still there.
            EXPECT_EQ(g8.buf()[0], 0x7E);
        }

        strcpy(g8.buf(), c.dst);
        // The <= copies the terminator too, so both widths start from the same text.
        for (size_t i = 0; i <= strlen(c.dst); ++i) g16.buf()[i] = (wchar)c.dst[i];
        char* end8 = StrCatA(g8.buf(), c.src, c.size);
        wchar* end16 = StrCatW(g16.buf(), wsrc.c_str(), c.size);
        // Setting up the initial text may itself write past the size: "abcdefgh" takes 9
        // characters while its size is 4. The guard check therefore starts after the larger of the
        // two, and the loop below checks that the characters between them kept their values.
        u32 initial = (u32)strlen(c.dst) + 1;
        EXPECT_TRUE(g8.GuardsIntact(std::max<u32>(c.size, initial)));
        EXPECT_TRUE(g16.GuardsIntact(std::max<u32>(c.size, initial)));
        for (u32 i = c.size; i < initial; ++i) EXPECT_EQ(g8.buf()[i], c.dst[i]) << i;
        if (c.cat) {
            EXPECT_STREQ(g8.buf(), c.cat);
            // The append returns the address of the new terminator, so another append could carry
            // on from there.
            EXPECT_EQ(end8, g8.buf() + strlen(c.cat));
            EXPECT_EQ(TestText(g16.buf()), std::u16string(c.cat, c.cat + strlen(c.cat)));
            EXPECT_EQ(end16, g16.buf() + strlen(c.cat));
        }
    }

    wchar out[4];
    // The result is the number of characters stored, not the source length: 3 of 6, with the
    // fourth unit taken by the terminator.
    EXPECT_EQ(StrCopyLenW(out, u"abcdef", 4), 3u);
    EXPECT_EQ(TestText(out), u"abc");
    StrCopyLowerW(out, u"AbÄZ", 4);  // only A-Z fold
    EXPECT_EQ(TestText(out), u"abÄ");
    wchar text[] = u"ABCDEF";
    // The count limits how many characters are changed. With 0xFFFFFFFF below, the terminator ends
    // the loop instead.
    StrLowerInPlaceW(text, 4);
    EXPECT_EQ(TestText(text), u"abcDEF");
    StrLowerInPlaceW(text, 0xFFFFFFFF);
    EXPECT_EQ(TestText(text), u"abcdef");
}

TEST(StrCompare, OrderAndCaseFolding) {
    struct Case {
        const char* a;
        const char* b;
        int max;
        int cmp, cmpI;
    };
    // A limit of -1 compares to the end, and 0 compares nothing, so any two strings are equal. The
    // "[" rows fix the direction of folding: '[' is 0x5B and 'A' is 0x41, but folded to 'a' (0x61)
    // it sorts after '[', so the result changes from 1 to -1. Folding to upper case would break
    // the order.
    const Case cases[] = {
        {"abc", "abc", -1, 0, 0},  {"abc", "abd", -1, -1, -1}, {"abd", "abc", -1, 1, 1},
        {"ab", "abc", -1, -1, -1}, {"ABC", "abc", -1, -1, 0},  {"abX", "abY", 2, 0, 0},
        {"[", "a", -1, -1, -1},    {"[", "A", -1, 1, -1},  // '[' sits between 'Z' and 'a'
        {"x", "y", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        std::u16string wa(c.a, c.a + strlen(c.a)), wb(c.b, c.b + strlen(c.b));
        EXPECT_EQ(StrCmpA(c.a, c.b, c.max), c.cmp);
        EXPECT_EQ(StrCmpW(wa.c_str(), wb.c_str(), c.max), c.cmp);
        EXPECT_EQ(StrCmpIA(c.a, c.b, c.max), c.cmpI);
        EXPECT_EQ(StrCmpIW(wa.c_str(), wb.c_str(), c.max), c.cmpI);
    }
    // 8-bit text compares signed bytes, UTF-16 unsigned units.
    EXPECT_EQ(StrCmpA("\x80", "a"), -1);
    EXPECT_EQ(StrCmpIA("\x80", "a"), -1);
    // The unit 0x0080 is above 'a' (0x61) when unsigned, the opposite of the 8-bit result for the
    // same value.
    EXPECT_EQ(StrCmpW(u"\u0080", u"a"), 1);
    EXPECT_EQ(StrCmpW(u"\uFFFF", u"a"), 1);
    // Only A to Z fold, so these two letters differ even when case is ignored.
    EXPECT_EQ(StrCmpIW(u"\u00C4", u"\u00E4"), -1);
}

TEST(StrSearch, CharactersAndSubstrings) {
    const char* s = "a.b.c";
    EXPECT_EQ(StrChrA(s, '.'), s + 1);
    // The limit is the number of characters looked at: 1 covers just 'a', and the dot is at index
    // 1. The wide search below stops at 4, one short of the 'c'.
    EXPECT_EQ(StrChrA(s, '.', 1), nullptr);
    EXPECT_EQ(StrChrA(s, 'z'), nullptr);
    EXPECT_EQ(StrRChrA(s, '.'), s + 3);
    EXPECT_EQ(StrRChrA(s, 'z'), nullptr);
    const wchar* w = u"a\\b\\c";
    EXPECT_EQ(StrChrW(w, u'\\'), w + 1);
    EXPECT_EQ(StrRChrW(w, u'\\'), w + 3);
    EXPECT_EQ(StrChrW(w, u'c', 4), nullptr);

    // An empty search text matches at the start. The comparisons here check the whole rest of the
    // text from the match, and so its position.
    EXPECT_EQ(StrStrA("hello", ""), std::string("hello"));
    EXPECT_EQ(StrStrA("hello", "llo"), std::string("llo"));
    EXPECT_EQ(StrStrA("hello", "lloo"), nullptr);
    // The match starting at index 0 fails on its third character; the search must go back to index
    // 1, not carry on from where it failed.
    EXPECT_EQ(StrStrA("aaab", "aab"), std::string("aab"));
    EXPECT_EQ(StrStrIA("Hello World", "WORLD"), std::string("World"));
    EXPECT_EQ(StrStrA("Hello World", "WORLD"), nullptr);
    EXPECT_EQ(TestText(StrStrW(u"Path\\File.TXT", u"file")), u"<null>");
    EXPECT_EQ(TestText(StrStrIW(u"Path\\File.TXT", u"file")), u"File.TXT");
    EXPECT_EQ(StrLenA("abc"), 3u);
    EXPECT_EQ(StrSizeA("abc"), 4u);
    EXPECT_EQ(StrLenW(u"abc"), 3u);
    // StrSize gives bytes including the terminator, so four units of two bytes make 8, while
    // StrLen gives 3.
    EXPECT_EQ(StrSizeW(u"abc"), 8u);

    // The copies belong to the caller, who releases them with MemFree.
    char* dupA = StrDupA("copy");
    wchar* dupW = StrDupW(u"copy");
    EXPECT_STREQ(dupA, "copy");
    EXPECT_EQ(TestText(dupW), u"copy");
    MemFree(dupA);
    MemFree(dupW);
}

TEST(StrHash, ValuesFromTheDefinition) {
    // Computed by hand from the three-word mix and the sixteen-word table.
    EXPECT_EQ(StrHashA(""), 0x325D1EAEu);
    EXPECT_EQ(StrHashA("a"), 0x5B02395Fu);
    EXPECT_EQ(StrHashA("ABC"), 0x34EA7428u);
    EXPECT_EQ(StrHashA("Duskmere"), 0xB7E98AD9u);
    // ASCII text hashes the same in both widths, so a hash made from one can be looked up with the
    // other.
    EXPECT_EQ(StrHashW(u"Duskmere"), 0xB7E98AD9u);
    // Hashing folds to upper case, while the comparisons above fold to lower. Folding the other
    // way would change the values of all texts with letters in them.
    EXPECT_EQ(StrHashIW(u"abc"), StrHashW(u"ABC"));
    EXPECT_EQ(StrHashIW(u"aBc"), 0x34EA7428u);
    EXPECT_EQ(StrHashA("Duskmere", 3), StrHashA("Dus"));
    // 8-bit characters are sign-extended, UTF-16 units zero-extended.
    EXPECT_EQ(StrHashA("\x80\xFF"), 0x2B945744u);
    // The same two character values as the 8-bit case above give another hash, since 0x80 enters
    // as 0x0080 and not as a negative number. The match between widths holds for ASCII only.
    EXPECT_EQ(StrHashW(u"\u0080\u00FF"), 0x07BE6F44u);
    EXPECT_EQ(StrHashW(u"\u00E9\u4E2D"), 0x96F3B269u);
}

TEST(StrNumber, ConversionsLikeThe32BitRuntime) {
    struct Case {
        const char* text;
        int base;
        i32 i;
        u32 u;
        int used;  // characters consumed (0: none, end = start)
    };
    // Signed results stop at the 32-bit limits. Unsigned ones accept a minus sign and negate
    // modulo 2^32, so -2147483649 gives 0x7FFFFFFF, but a magnitude beyond 32 bits gives
    // 0xFFFFFFFF. "0x" without a digit reads just the "0", one character. A base of 1 or 37 is
    // outside 2 to 36 and consumes nothing.
    const Case cases[] = {
        {"123", 10, 123, 123, 3},
        {"  -42xyz", 10, -42, (u32)-42, 5},
        {"+7", 10, 7, 7, 2},
        {"0x1F", 16, 31, 31, 4},
        {"0x1F", 0, 31, 31, 4},
        {"017", 0, 15, 15, 3},
        {"0x", 16, 0, 0, 1},
        {"ff", 16, 255, 255, 2},
        {"zz", 36, 1295, 1295, 2},
        {"2147483647", 10, 0x7FFFFFFF, 0x7FFFFFFF, 10},
        {"2147483648", 10, 0x7FFFFFFF, 0x80000000u, 10},
        {"-2147483648", 10, (i32)0x80000000, 0x80000000u, 11},
        {"-2147483649", 10, (i32)0x80000000, 0x7FFFFFFFu, 11},
        {"4294967295", 10, 0x7FFFFFFF, 0xFFFFFFFFu, 10},
        {"99999999999999999999", 10, 0x7FFFFFFF, 0xFFFFFFFFu, 20},
        {"-99999999999999999999", 10, (i32)0x80000000, 0xFFFFFFFFu, 21},
        {"abc", 10, 0, 0, 0},
        {"", 10, 0, 0, 0},
        {"12", 1, 0, 0, 0},
        {"12", 37, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        char* end = nullptr;
        EXPECT_EQ(StrToIntA(c.text, &end, c.base), c.i);
        // Leading blanks and the sign count as consumed, so "  -42xyz" gives 5, but when no digit
        // is found the end goes back to the start.
        EXPECT_EQ(end - c.text, c.used);
        EXPECT_EQ(StrToUIntA(c.text, &end, c.base), c.u);
        EXPECT_EQ(end - c.text, c.used);
        std::u16string w(c.text, c.text + strlen(c.text));
        wchar* wend = nullptr;
        EXPECT_EQ(StrToIntW(w.c_str(), &wend, c.base), c.i);
        EXPECT_EQ(wend - w.c_str(), c.used);
        // The end pointer is optional.
        EXPECT_EQ(StrToUIntW(w.c_str(), nullptr, c.base), c.u);
    }
    wchar* end = nullptr;
    const wchar* f = u" 2.5e3 rest";
    EXPECT_DOUBLE_EQ(StrToFloatW(f, &end), 2500.0);
    // Six units are used: the blank and "2.5e3". The end is a position in the UTF-16 text, which
    // also holds when a non-ASCII character stops the number, as in the next case.
    EXPECT_EQ(end, f + 6);
    const wchar* g = u"1.5\u4E2D";
    EXPECT_DOUBLE_EQ(StrToFloatW(g, &end), 1.5);
    EXPECT_EQ(end, g + 3);
    EXPECT_EQ(StrToFloatW(u"x", &end), 0.0);
}

TEST(StrFormat, BoundedFormattingTruncatesAndTerminates) {
    Guarded<char> g;
    // The result is the number of characters stored, not the full length as with snprintf: a size
    // of 10 holds 9 and the terminator.
    EXPECT_EQ(StrPrintfA(g.buf(), 10, "%s", "0123456789"), 9);
    EXPECT_STREQ(g.buf(), "012345678");
    EXPECT_TRUE(g.GuardsIntact(10));
    EXPECT_EQ(StrPrintfA(g.buf(), 11, "%s", "0123456789"), 10);
    EXPECT_STREQ(g.buf(), "0123456789");
    EXPECT_EQ(StrPrintfA(g.buf(), 1, "abc"), 0);
    EXPECT_STREQ(g.buf(), "");
    g.buf()[0] = 'q';
    // Size 0 stores nothing, so the 'q' set just before must survive. Size 1 above still writes a
    // terminator.
    EXPECT_EQ(StrPrintfA(g.buf(), 0, "abc"), 0);
    EXPECT_EQ(g.buf()[0], 'q');
    // 11 is the largest size passed so far, so the guard check has to allow for that many
    // characters.
    EXPECT_TRUE(g.GuardsIntact(11));

    // Padding far beyond the buffer is cut like any other text.
    EXPECT_EQ(StrPrintfA(g.buf(), 8, "%100000000d|%-100000000s|", 5, "x"), 7);
    EXPECT_STREQ(g.buf(), "       ");
    EXPECT_TRUE(g.GuardsIntact(11));

    Guarded<wchar> w;
    // The full text would be "1234-xyz"; four characters and the terminator fill the five units.
    EXPECT_EQ(StrPrintfW(w.buf(), 5, u"%d-%s", 1234, u"xyz"), 4);
    EXPECT_EQ(TestText(w.buf()), u"1234");
    EXPECT_TRUE(w.GuardsIntact(5));
    EXPECT_EQ(StrPrintfW(w.buf(), 5, u"%.*s", 2, u"xyz"), 2);
    EXPECT_EQ(TestText(w.buf()), u"xy");
}

TEST(StrFormat, Conversions) {
    const wchar* wide = u"w\u00E9\u4E2D";
    struct Case {
        std::string out;
        const char* expect;
    };
    // Formats into a local buffer and returns a copy, so the table can hold many results at once.
    // No row may need more than 255 characters, or it would be cut.
    auto fmt = [](const char* f, auto... args) {
        char buf[256];
        StrPrintfA(buf, sizeof buf, f, args...);
        return std::string(buf);
    };
    // In the 8-bit formatter %s takes 8-bit text and %S wide text; U+00E9 becomes the byte E9, and
    // U+4E2D, which has no single byte, becomes '?'. %ld and %lu take 32-bit values, and %hd keeps
    // the low 16 bits: 70000 - 65536 = 4464. A negative * width aligns left and a negative
    // precision is ignored. %p prints 16 upper-case digits without a prefix, and an unknown %q or
    // a lone % is copied as it stands.
    const Case cases[] = {
        {fmt("%d %i %u", -5, 7, 0xFFFFFFFFu), "-5 7 4294967295"},
        {fmt("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 42, 42), "   42|42   |-0042|+42| 42"},
        {fmt("%+ 3d|%+ 3d", 4, -4), " +4| -4"},
        {fmt("%x %X %08x %#x %#X %#x", 0xABCu, 0xABCu, 0x1Fu, 255u, 255u, 0u), "abc ABC 0000001f 0xff 0XFF 0"},
        {fmt("%o %#o", 8u, 8u), "10 010"},
        {fmt("%.3d|%.0d|%5.3d", 7, 0, -7), "007|| -007"},
        {fmt("%ld %lu %lx", -1, 0xFFFFFFFFu, 0xABu), "-1 4294967295 ab"},
        {fmt("%I64d %I64x %lld %llu", (long long)-1 << 40, 0x123456789ABull, -3ll, 1ull << 63),
         "-1099511627776 123456789ab -3 9223372036854775808"},
        {fmt("%zu %Iu", (size_t)1 << 33, (size_t)5), "8589934592 5"},
        {fmt("%hd %hu %hhx", 70000, 70000, 0x1FF), "4464 4464 ff"},
        {fmt("[%s] [%5s] [%-5s] [%.2s] [%*s] [%-*s]", "ab", "ab", "ab", "abc", 4, "x", 3, "y"),
         "[ab] [   ab] [ab   ] [ab] [   x] [y  ]"},
        {fmt("%s|%S|%hs|%ls|%ws", "8bit", wide, "h", wide, wide), "8bit|w\xE9?|h|w\xE9?|w\xE9?"},
        {fmt("%s %S", (const char*)nullptr, (const wchar*)nullptr), "(null) (null)"},
        {fmt("%c%c|%C|%3c|%-3c|", 'o', 'k', (int)u'\u00E9', 'x', 'y'), "ok|\xE9|  x|y  |"},
        {fmt("%p", (void*)0x1234ABCD), "000000001234ABCD"},
        {fmt("%.2f %e %g %5.1f|%-6.1f|", 3.14159, 12345.678, 0.0001, 2.25, -1.5), "3.14 1.234568e+04 0.0001   2.2|-1.5  |"},
        {fmt("100%% %q %"), "100% %q %"},
        {fmt("%*d|%-*d|%.*d", -4, 1, 3, 2, -1, 3), "1   |2  |3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, c.expect);

    wchar buf[128];
    // In the wide formatter the meanings swap: %s and %c take wide arguments, %S 8-bit text. %hs
    // and %ls name the width outright and mean the same in both.
    StrPrintfW(buf, 128, u"%s|%S|%c|%C|%hs|%ls|%d", u"\u4E2D", "\xE9", (int)u'\u4E2D', 'z', "h", u"l", 12);
    EXPECT_EQ(TestText(buf), u"\u4E2D|\u00E9|\u4E2D|z|h|l|12");
    StrPrintfW(buf, 128, u"%08X %#x %.1f %-4s|", 0xBEEFu, 16u, 2.5, u"ab");
    EXPECT_EQ(TestText(buf), u"0000BEEF 0x10 2.5 ab  |");
}

TEST(StrFormat, GrowableFormattingKeepsOneTerminator) {
    Array<char> s;
    EXPECT_EQ(StrAppendf(&s, "%s", "abc"), 3);
    // The count includes the terminator. The next append writes over it and adds a new one, so 4
    // grows by the 1002 new characters to 1006.
    EXPECT_EQ(s.count, 4u);
    EXPECT_STREQ(s.data, "abc");
    std::string big(1000, 'x');
    EXPECT_EQ(StrAppendf(&s, "%s-%d", big.c_str(), 5), 1002);
    EXPECT_EQ(s.count, 1006u);
    EXPECT_EQ(std::string(s.data), "abc" + big + "-5");
    // Appending nothing must not add a second terminator.
    EXPECT_EQ(StrAppendf(&s, ""), 0);
    EXPECT_EQ(s.count, 1006u);
    EXPECT_EQ(StrAppendf(&s, "%300d", 7), 300);  // padding beyond the first room
    EXPECT_EQ(s.count, 1306u);
    EXPECT_EQ(s.data[1304], '7');
    EXPECT_EQ(s.data[1305], 0);

    Array<wchar> w;
    StrAppendfW(&w, u"%s=%u", u"key", 10u);
    StrAppendfW(&w, u";%S", "more");
    // "key=10" and ";more" make 11 characters, plus one terminator shared by both appends.
    EXPECT_EQ(w.count, 12u);
    EXPECT_EQ(TestText(w.data), u"key=10;more");

    // A string without a terminator at the end is appended to as it stands.
    Array<char> raw;
    raw.Add('a');
    raw.Add('b');
    StrAppendf(&raw, "c");
    // There is no terminator to write over, so the two characters stay and "c" and a new
    // terminator follow them.
    EXPECT_EQ(raw.count, 4u);
    EXPECT_STREQ(raw.data, "abc");
}

TEST(StrToken, DelimitersQuotesAndLimits) {
    const wchar* cur = u"alpha  beta";
    wchar out[16];
    EXPECT_EQ(StrTokenW(&cur, out, 16, u" "), 1);
    EXPECT_EQ(TestText(out), u"alpha");
    // The cursor stops on the delimiter after the token. The next call skips leading delimiters,
    // so a run of them never gives empty tokens.
    EXPECT_EQ(TestText(cur), u"  beta");
    EXPECT_EQ(StrTokenW(&cur, out, 16, u" "), 1);
    EXPECT_EQ(TestText(out), u"beta");
    EXPECT_EQ(StrTokenW(&cur, out, 16, u" "), 0);
    EXPECT_EQ(TestText(out), u"");

    cur = u"\"a b\" c";
    // Quotes group text only when the quote character is itself among the delimiters. The
    // delimiters inside are then kept, and the quotes are dropped.
    EXPECT_EQ(StrTokenW(&cur, out, 16, u" \""), 1);
    EXPECT_EQ(TestText(out), u"a b");
    EXPECT_EQ(StrTokenW(&cur, out, 16, u" \""), 1);
    EXPECT_EQ(TestText(out), u"c");

    cur = u"\"a b\" c";  // the quote is no delimiter: an ordinary character
    EXPECT_EQ(StrTokenW(&cur, out, 16, u" "), 1);
    EXPECT_EQ(TestText(out), u"\"a");

    cur = u" \"\" x";  // an empty quoted token still counts
    // The return value tells an empty quoted token (1) from the end of the text (0); the output is
    // empty in both cases.
    EXPECT_EQ(StrTokenW(&cur, out, 16, u" \""), 1);
    EXPECT_EQ(TestText(out), u"");
    EXPECT_EQ(TestText(cur), u" x");

    cur = u"\"unterminated, text";
    EXPECT_EQ(StrTokenW(&cur, out, 16, u",\""), 1);
    EXPECT_EQ(TestText(out), u"unterminated, t");  // cut to 15 characters; the rest consumed
    EXPECT_EQ(*cur, 0);

    Guarded<wchar> g;
    cur = u"longtoken next";
    // The output is cut to three characters, but the cursor passes the whole token, so the rest of
    // "longtoken" isn't returned as a token of its own.
    EXPECT_EQ(StrTokenW(&cur, g.buf(), 4, u" "), 1);
    EXPECT_EQ(TestText(g.buf()), u"lon");
    EXPECT_TRUE(g.GuardsIntact(4));
    EXPECT_EQ(TestText(cur), u" next");
    EXPECT_EQ(StrTokenW(&cur, g.buf(), 0, u" "), 0);  // consumed, but nothing stored
    EXPECT_EQ(*cur, 0);

    Array<wchar> tok;
    cur = u", \"quoted, kept\" tail";
    EXPECT_EQ(StrTokenArrayW(&cur, &tok, u", \""), 1);
    EXPECT_EQ(TestText(tok.data), u"quoted, kept");
    EXPECT_EQ(tok.count, 13u);
    // The array must be empty on entry, which is why each call is preceded by Truncate(0). The
    // refused call leaves the cursor alone, so the next one still finds "tail".
    EXPECT_ED_ASSERT(StrTokenArrayW(&cur, &tok, u" "), "Str", 449);
    tok.Truncate(0);
    EXPECT_EQ(StrTokenArrayW(&cur, &tok, u" "), 1);
    EXPECT_EQ(TestText(tok.data), u"tail");
    tok.Truncate(0);
    EXPECT_EQ(StrTokenArrayW(&cur, &tok, u" "), 0);
    // Without a token the array still receives its terminator.
    EXPECT_EQ(tok.count, 1u);
}

TEST(StrUtf8, EncodeBoundedAndTerminated) {
    struct Case {
        const wchar* src;
        u32 size;
        const char* out;
    };
    const Case cases[] = {
        {u"A\u00E9\u4E2D", 16, "A\xC3\xA9\xE4\xB8\xAD"},
        {u"A\u00E9\u4E2D", 6, "A\xC3\xA9"},  // the 3-byte character plus terminator does not fit
        {u"A\u00E9\u4E2D", 7, "A\xC3\xA9\xE4\xB8\xAD"},
        {u"A\u00E9", 3, "A"},
        {u"A", 1, ""},
        {u"\u007F\u0080\u07FF\u0800\uFFFF", 32, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        // A surrogate pair is one character of four bytes, never split; a lone half is U+FFFD.
        {u"\xD83D\xDE00", 8, "\xF0\x9F\x98\x80"},
        {u"a\xD83D\xDE00", 5, "a"},
        {u"a\xD83D\xDE00", 6, "a\xF0\x9F\x98\x80"},
        {u"\xDBFF\xDFFF\xD800\xDC00", 16, "\xF4\x8F\xBF\xBF\xF0\x90\x80\x80"},
        {u"\xD83Dx", 8, "\xEF\xBF\xBDx"},
        {u"\xDE00\xD83D", 8, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"x\xD83D", 8, "x\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        Guarded<char> g;
        u32 n = StrUtf8FromW(g.buf(), c.src, c.size);
        EXPECT_EQ(n, strlen(c.out));
        EXPECT_STREQ(g.buf(), c.out);
        EXPECT_TRUE(g.GuardsIntact(c.size));
        // The size is the whole text's bytes, as a large enough buffer takes them.
        Guarded<char> all;
        // StrUtf8Size counts the terminator and the conversion's result doesn't, hence the + 1.
        EXPECT_EQ(StrUtf8Size(c.src), StrUtf8FromW(all.buf(), c.src, 64) + 1);
    }
    Guarded<char> g;
    EXPECT_EQ(StrUtf8FromW(g.buf(), u"abc", 0), 0u);
    EXPECT_TRUE(g.GuardsIntact(0));
    // The limit is in UTF-16 units: 'a' and U+00E9 take 1 + 2 bytes, plus the terminator.
    EXPECT_EQ(StrUtf8Size(u"a\u00E9\u4E2D", 2), 4u);
    EXPECT_EQ(StrUtf8Size(u"\u00E9\xD83D\xDE00"), 7u);
    EXPECT_EQ(StrUtf8Size(u"\xD83D\xDE00", 1), 4u);  // half a pair counts as U+FFFD
}

TEST(StrUtf8, DecodeIncludingBrokenInput) {
    struct Case {
        const char* src;
        u32 size;
        std::u16string out;
    };
    // The size counts UTF-16 units including the terminator, so 'a' and a pair need 4. A
    // three-byte lead E4 holds the bits 4; with B8 the value is 4 * 64 + 0x38 = 0x138, and it is
    // kept even when the third byte is missing. Broken four-byte forms give U+FFFD instead. The
    // split literal keeps the C from being read as another hex digit.
    const Case cases[] = {
        {"A\xC3\xA9\xE4\xB8\xAD", 16, u"A\u00E9\u4E2D"},
        {"\xE4\x41\x42" "C", 16, u"\u0004C"},         // broken sequence: followers consumed, dropped
        {"\xE4", 16, u"\u0004"},                        // stops at the terminator
        {"\xE4\xB8", 16, u"\u0138"},                    // cut short by the terminator
        {"\x80\xBFq\xF8\x9Fz", 16, u"qz"},  // stray continuations and bytes of no lead skipped
        // Four bytes are a character beyond U+FFFF: a surrogate pair, kept whole.
        {"q\xF0\x9F\x98\x80z", 16, u"q\xD83D\xDE00z"},
        {"\xF4\x8F\xBF\xBF", 16, u"\xDBFF\xDFFF"},
        {"a\xF0\x9F\x98\x80", 3, u"a"},  // the pair does not fit beside the terminator
        {"a\xF0\x9F\x98\x80", 4, u"a\xD83D\xDE00"},
        {"\xF0\x8F\xBF\xBFz", 16, u"\uFFFDz"},  // an overlong form
        {"\xF4\x90\x80\x80z", 16, u"\uFFFDz"},  // beyond U+10FFFF
        {"\xF0\x9F", 16, u"\uFFFD"},            // cut short by the terminator
        {"abcdef", 4, u"abc"},
        {"abc", 1, u""},
    };
    for (const Case& c : cases) {
        Guarded<wchar> g;
        u32 n = StrWFromUtf8(g.buf(), c.src, c.size);
        // Building the string from n checks the returned length along with the text.
        EXPECT_EQ(std::u16string(g.buf(), n), c.out) << c.src;
        EXPECT_EQ(g.buf()[n], 0);
        EXPECT_TRUE(g.GuardsIntact(c.size));
    }
    Guarded<wchar> g;
    EXPECT_EQ(StrWFromUtf8(g.buf(), "abc", 0), 0u);
    EXPECT_TRUE(g.GuardsIntact(0));

    // Every character survives the round trip: each unit outside the surrogate range, and a
    // sample of pairs across the planes above.
    static char bytes[4 * 0x12000 + 1];
    // Room for 63487 single units, 1364 pairs and the terminator, 66216 units in all, below
    // 0x12000 (73728). The arrays are static because they are large for a stack.
    static wchar all[0x12000];
    static wchar back[0x12000];
    u32 n = 0;
    // 0 is left out since it would end the text, and lone surrogates since they come back as
    // U+FFFD.
    for (u32 c = 1; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF) all[n++] = (wchar)c;
    for (u32 c = 0x10000; c <= 0x10FFFF; c += 0x301) {
        // A pair carries the value less 0x10000, the upper ten bits in the first unit and the
        // lower ten in the second: 0x10301 becomes D800 DF01.
        all[n++] = (wchar)(0xD800 + ((c - 0x10000) >> 10));
        all[n++] = (wchar)(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    all[n] = 0;
    u32 len = StrUtf8FromW(bytes, all, sizeof bytes);
    EXPECT_EQ(len + 1, StrUtf8Size(all));
    EXPECT_EQ(StrWFromUtf8(back, bytes, 0x12000), n);
    EXPECT_EQ(memcmp(all, back, (n + 1) * 2), 0);
}

TEST(StrMisc, PackedListsAndSingleCharacters) {
    const wchar list[] = u"one\0two\0three";  // the last entry's terminator is the array's
    const wchar* cur = list;
    // One past the last terminator: 4 + 4 + 6 = 14 units.
    const wchar* end = list + sizeof list / 2;
    EXPECT_EQ(TestText(StrNextInListW(&cur, end)), u"one");
    EXPECT_EQ(TestText(StrNextInListW(&cur, end)), u"two");
    EXPECT_EQ(TestText(StrNextInListW(&cur, end)), u"three");
    // Each call leaves the cursor after the entry's terminator, so it meets the end exactly when
    // the list is used up.
    EXPECT_EQ(cur, end);
    EXPECT_EQ(StrNextInListW(&cur, end), nullptr);
    const char packed[4] = {'a', 0, 'b', 'c'};  // "bc" has no terminator before the end
    const char* c8 = packed;
    EXPECT_STREQ(StrNextInListA(&c8, packed + 4), "a");
    EXPECT_EQ(StrNextInListA(&c8, packed + 4), nullptr);
    // The cursor stays at the start of the unfinished entry instead of moving to the end.
    EXPECT_EQ(c8, packed + 2);

    EXPECT_EQ(StrHexDigit(0), '0');
    // Only the low four bits count, so 0x1A gives the digit for 10.
    EXPECT_EQ(StrHexDigit(0x1A), 'A');
    EXPECT_EQ(StrHexDigit(0xFFFFFFFF), 'F');
    // Unlike the string functions above, this one also folds letters beyond ASCII, by adding 0x20:
    // 0xC0 becomes 0xE0. The rows sit at the edges of the ranges that change, and 0x100 shows that
    // a larger unit is returned unchanged.
    struct {
        wchar in, out;
    } lower[] = {{'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'[', '['}, {0xC0, 0xE0}, {0xD6, 0xF6}, {0xD7, 0xD7},
                 {0xD8, 0xD8}, {0xD9, 0xF9}, {0xDD, 0xFD}, {0xDE, 0xDE}, {0x100, 0x100}};
    for (auto& l : lower) EXPECT_EQ(StrCharToLower(l.in), l.out) << (int)l.in;
}

// Coded-string builders: word encoding, parameters, appending and concatenation, the
// validity check, encrypted ids, rotating buffers and server text.
#include "Support/TestAssert.h"
#include "Text/TextFixture.h"
#include "Text/TextInternal.h"

typedef std::vector<u16> Words;

namespace {

Words WordsOf(const wchar* s, bool withTerminator = true) {
    Words w;
    for (; *s; s++) w.push_back(*s);
    if (withTerminator) w.push_back(0);
    return w;
}

}  // namespace

class TextApiTest : public TextTest {};

TEST_F(TextApiTest, NumbersAreBase32512ValueWords) {
    struct Case {
        u32 n;
        Words words;
    } cases[] = {
        {0, {0x0100}},
        {1, {0x0101}},
        {32511, {0x7FFF}},
        {32512, {0x8101, 0x0100}},
        {100297, {0x8103, 0x0BC9}},
        {32512u * 32512u, {0x8101, 0x8100, 0x0100}},
        {4294967295u, {0x8104, 0x8908, 0x08FF}},
    };
    for (const Case& c : cases) {
        // As a string id ...
        Words asId = c.words;
        asId.push_back(0);
        EXPECT_EQ(asId, WordsOf(TextFromId(c.n))) << c.n;
        // ... and as a numeric parameter, which the reader gives back.
        const CodedString* s = TextFormat(7, TEXT_PARAM_NUM1, c.n, 0u);
        Words asParam = {0x0107, 257};
        asParam.insert(asParam.end(), c.words.begin(), c.words.end());
        asParam.push_back(0);
        EXPECT_EQ(asParam, WordsOf(s)) << c.n;
        TextContext* tc = TextGetContext();
        const wchar* p = s + 2;
        EXPECT_EQ(c.n, TextReadValue(tc, &p, s + asParam.size())) << c.n;
    }
}

TEST_F(TextApiTest, ParametersOfEveryShape) {
    // Literal text: brackets and backslashes escaped.
    const CodedString* lit = TextFormat(5, 7u, u"a[b]\\c", 0u);
    EXPECT_EQ((Words{0x105, 263, 'a', '\\', '[', 'b', '\\', ']', '\\', '\\', 'c', 1, 0}), WordsOf(lit));

    // A nested coded string and several parameters in one reference.
    const CodedString* inner = TextFormat(40000, 1u, 2u, 0u);
    const CodedString* outer = TextFormat(9, 10u, inner, 3u, 70000u, 8u, u"", 0u);
    EXPECT_EQ((Words{0x109, 266, 0x8101, 0x1E40, 257, 0x102, 1, 259, 0x8102, 0x1470, 264, 1, 0}), WordsOf(outer));
    EXPECT_TRUE(TextIsValidCoded(outer));

    // Control characters of a text parameter have no word: they are left out.
    EXPECT_EQ((Words{0x105, 263, 'a', 'b', 1, 0}), WordsOf(TextFormat(5, 7u, u"a\tb", 0u)));
    // Line feeds (10) are characters.
    EXPECT_EQ((Words{0x105, 263, 'a', 10, 1, 0}), WordsOf(TextFormat(5, 7u, u"a\n", 0u)));
}

TEST_F(TextApiTest, FormatFromCodedCopiesIdAndKey) {
    // A reference with a key: the word after the id has bit 15 set.
    const wchar keyed[] = {0x8101, 0x0105, 0x8102, 0x8103, 0x0104, 257, 0x0109, 0};
    ASSERT_TRUE(TextIsValidCoded(keyed));
    const CodedString* s = TextFormatFromCoded(keyed, 7u, u"x", 0u);
    EXPECT_EQ((Words{0x8101, 0x0105, 0x8102, 0x8103, 0x0104, 263, 'x', 1, 0}), WordsOf(s));
    // Without a key only the id is copied.
    const CodedString* plain = TextFormatFromCoded(TextFormat(77, 1u, 5u, 0u), 0u);
    EXPECT_EQ((Words{0x14D, 0}), WordsOf(plain));
}

TEST_F(TextApiTest, AppendingAndConcatenation) {
    TextArray a;
    a.growStep = 16;
    // On an empty array appending is formatting.
    EXPECT_EQ((Words{0x105, 257, 0x103, 0}), WordsOf(TextAppendFormat(&a, 5, 1u, 3u, 0u)));
    // Further references follow the mark 2 in place of the terminator.
    EXPECT_EQ((Words{0x105, 257, 0x103, 2, 0x106, 0}), WordsOf(TextAppendId(&a, 6)));
    EXPECT_EQ((Words{0x105, 257, 0x103, 2, 0x106, 2, 0x107, 2, 0x108, 0}),
              WordsOf(TextAppendString(&a, TextConcatId(TextFromId(7), 8))));
    EXPECT_EQ(a.count, 10u);
    // Setting starts over.
    EXPECT_EQ((Words{0x109, 0}), WordsOf(TextSetId(&a, 9)));
    EXPECT_EQ((Words{0x10A, 258, 0x101, 0}), WordsOf(TextFormatTo(&a, 10, 2u, 1u, 0u)));

    // An empty first string (a lone terminator) still gets the mark.
    const wchar empty[] = {0};
    EXPECT_EQ((Words{2, 0x10B, 0}), WordsOf(TextConcatId(empty, 11)));
    EXPECT_EQ((Words{0x10C, 2, 0x10D, 257, 0x101, 0}), WordsOf(TextConcat(TextFromId(12), TextFormat(13, 1u, 1u, 0u))));
    EXPECT_EQ((Words{0x10C, 2, 0x10E, 263, 'q', 1, 0}), WordsOf(TextConcatFormat(TextFromId(12), 14, 7u, u"q", 0u)));
}

TEST_F(TextApiTest, ValidityCheck) {
    struct Case {
        Words words;  // without the terminator
        bool valid;
    } cases[] = {
        {{}, false},                                   // empty
        {{2, 0x105}, false},                           // starts with a mark
        {{3, 'a', 1}, false},                          // starts with a literal run
        {{0x105, 3, 'a', 1}, true},                    // literal run after a reference
        {{0x105, 3, 'a', 1, 1}, false},                // ends with the intermediate terminator
        {{0x105, 3, 'a', 5, 1}, false},                // word 5 inside a literal run
        {{0x105, 3, 'a'}, false},                      // unterminated run
        {{0x105, 257}, false},                         // parameter without its value
        {{0x105, 257, 0x101}, true},
        {{0x105, 257, 0x0050}, false},                 // value word below 0x100
        {{0x105, 272, 0x101}, false},                  // parameter kind 16
        {{0x105, 266, 0x106, 1}, true},                // segment holding a reference
        {{0x105, 266, 0x106}, false},                  // segment never terminated
        {{0x105, 266, 3, 'x', 1, 1, 2, 0x106}, true},  // segment of a literal run, then a reference
        {{0x8105, 0x0100}, true},                      // two-word id
        {{0x8105}, false},                             // id cut short
    };
    for (const Case& c : cases) {
        Words w = c.words;
        w.push_back(0);
        EXPECT_EQ(c.valid, TextIsValidCoded((const wchar*)w.data())) << ::testing::PrintToString(c.words);
    }
    EXPECT_FALSE(TextIsValidCoded(nullptr));
    // Deep nesting is refused rather than recursing without bound.
    Words deep = {0x105};
    for (int i = 0; i < 200; i++) deep.insert(deep.end(), {266, 0x105});
    for (int i = 0; i < 200; i++) deep.push_back(1);
    deep.push_back(0);
    EXPECT_FALSE(TextIsValidCoded((const wchar*)deep.data()));
}

TEST_F(TextApiTest, EncryptedIdsAreNeverEncoded) {
    static u32 bits[4] = {0};
    bits[1] = 1u << 3;  // id 35
    TextSetEncryptedIds(100, bits);
    EXPECT_EQ((Words{0x100, 257, 0x101, 0}), WordsOf(TextFormat(35, 1u, 1u, 0u)));
    EXPECT_TRUE(logged.Contains("Text: Encoding encrypted string (35). Check this string's security field."));
    logged.Clear();
    EXPECT_EQ((Words{0x100 + 34, 0}), WordsOf(TextFromId(34)));
    EXPECT_EQ((Words{0x8101, 0x100 + 200, 0}), WordsOf(TextFromId(32712)));
    EXPECT_TRUE(logged.Lines().empty());
    // Registering again is allowed with the same count only.
    TextSetEncryptedIds(100, bits);
    EXPECT_ED_ASSERT(TextSetEncryptedIds(101, bits), "Text", TEXT_LINE_ENCODED_IDS);
}

TEST_F(TextApiTest, RotatingBuffersLiveUntilRecycle) {
    const CodedString* a = TextFromId(1);
    const CodedString* b = TextFormat(2, 1u, 5u, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ((Words{0x101, 0}), WordsOf(a));
    EXPECT_EQ((Words{0x102, 257, 0x105, 0}), WordsOf(b));
    TextBufferRecycle();
    // After the recycle the same storage is handed out again, oldest first.
    EXPECT_EQ(a, TextFromId(3));
    EXPECT_EQ(b, TextFromId(4));
    TextBufferRecycle();

    // Many buffers in one tick: all stay distinct and valid; at most 16 are kept idle.
    std::vector<const CodedString*> many;
    for (u32 i = 0; i < 40; i++) many.push_back(TextFormat(100 + i, 1u, i, 0u));
    for (u32 i = 0; i < 40; i++) EXPECT_EQ((Words{(u16)(0x100 + 100 + i), 257, (u16)(0x100 + i), 0}), WordsOf(many[i]));
    TextContext* tc = TextGetContext();
    TextBufferRecycle();
    EXPECT_EQ(16u, tc->freeCount);
    EXPECT_EQ(0u, tc->usedCount);
}

TEST_F(TextApiTest, BrokenCallsAreAssertions) {
    const wchar bad[] = {0x105, 3, 'a', 5, 1, 0};
    const wchar empty[] = {0};
    EXPECT_ED_ASSERT(TextConcat(TextFromId(1), bad), "Text", TEXT_LINE_PARSE);
    EXPECT_ED_ASSERT(TextConcat(TextFromId(1), empty), "Text", TEXT_LINE_NULL_STRING);
    EXPECT_ED_ASSERT(TextConcatId(bad, 4), "Text", TEXT_LINE_PARSE);
    EXPECT_ED_ASSERT(TextFormat(5, 7u, (const wchar*)nullptr, 0u), "Text", TEXT_LINE_NULL_PARAM);
    EXPECT_ED_ASSERT(TextDecodeString(TextFromId(1), nullptr, nullptr), "Text", TEXT_LINE_NULL_CALLBACK);
    EXPECT_ED_ASSERT(TextDecodeString(empty, Results::Callback, nullptr), "Text", TEXT_LINE_INVALID_STRING);
    // A failed parse dumps the data under examination first.
    logged.Clear();
    {
        EdAssertCatcher catcher;
        std::string expression;
        try {
            TextAppendString(nullptr, bad);
        } catch (const EdAssertion& a) {
            expression = a.expression;
        }
        EXPECT_EQ("(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)", expression);
    }
    EXPECT_TRUE(logged.Contains("Text parser data string:"));
    EXPECT_TRUE(logged.Contains("0105 0003 0061 0005 0001 0000"));
}

namespace {

const CodedString* ResolvePlayers(u32 number) {
    if (number == 1) return TextFormat(500, 7u, u"Ayla", 0u);
    return nullptr;
}

}  // namespace

TEST_F(TextApiTest, ReceivedPlayerReferences) {
    // id 9, player parameters 13 (number 1, resolved) and 14 (number 2, unknown), then a
    // plain number and a segment that itself holds a player reference.
    const wchar received[] = {0x109, 269, 0x101, 270, 0x102, 257, 0x105, 266, 0x10A, 271, 0x101, 1, 0};
    ASSERT_TRUE(TextIsValidCoded(received));
    const CodedString* s = TextParseReceived(received, 13, 15, ResolvePlayers);
    EXPECT_EQ((Words{0x109, 266, 0x2F4, 263, 'A', 'y', 'l', 'a', 1, 1, 264, 1, 257, 0x105, 266, 0x10A, 268, 0x2F4, 263,
                     'A', 'y', 'l', 'a', 1, 1, 1, 0}),
              WordsOf(s));
    EXPECT_TRUE(TextIsValidCoded(s));
    // Malformed server text becomes string 0 instead of reaching the converter.
    const wchar bad[] = {0x109, 269, 0};
    EXPECT_EQ((Words{0x100, 0}), WordsOf(TextParseReceived(bad, 13, 15, ResolvePlayers)));
}

TEST_F(TextApiTest, LanguageAndFlagSettings) {
    EXPECT_EQ(0u, TextGetLanguage());
    TextSetLanguage(3);
    EXPECT_EQ(3u, TextGetLanguage());
    // A code without a language slot (a stored preference, say) is refused and logged.
    TextSetLanguage(40);
    EXPECT_EQ(3u, TextGetLanguage());
    EXPECT_TRUE(logged.Contains("language 40"));
}

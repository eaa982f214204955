/*
 * Checks several small runtime helpers: a keyword table that ignores case, a chain of data
 * converters, character classes, deletion through a virtual deleting destructor, and colour
 * arithmetic. A keyword table is built from a list of pairs and then queried in two ways: Find
 * wants the whole text to be a keyword, while Match takes a keyword at the start and moves the
 * cursor past it. The converter chain passes one state pointer to its steps and reports how far it
 * got. The helpers are independent of each other; only the deletion test keeps file-level
 * counters, which it resets first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Token.h"
#include "Support/TestAssert.h"

TEST(TokenTableTest, SlotCountIsTwiceTheKeywordsRoundedToAPowerOfTwo) {
    static const wchar* words[18] = {u"a1", u"b2", u"c3", u"d4", u"e5", u"f6", u"g7", u"h8", u"i9",
                                     u"j10", u"k11", u"l12", u"m13", u"n14", u"o15", u"p16", u"q17", u"r18"};
    std::vector<TokenPair> pairs;
    for (i32 i = 0; i < 18; ++i) pairs.push_back({words[i], i});
    // Doubling and rounding up: 3 keywords need 6 slots and get 8, 4 need exactly 8, 13 need 26
    // and get 32, 18 need 36 and get 64.
    struct Case {
        u32 count, slots;
    } cases[] = {{1, 2}, {2, 4}, {3, 8}, {4, 8}, {13, 32}, {18, 64}};
    for (const Case& c : cases) {
        TokenTable t;
        t.Build(c.count, pairs.data());
        EXPECT_EQ(c.slots, t.slots.count) << c.count;
        EXPECT_EQ(c.slots, t.slots.capacity) << c.count;
        // With a power of two as the slot count, count - 1 has all low bits set and can cut a hash
        // down to a slot index.
        EXPECT_EQ(c.slots - 1, t.mask);
        EXPECT_EQ(2u, t.hashLength);
        for (u32 i = 0; i < c.count; ++i) {
            // -2 is neither a token of the list nor the -1 of a failed lookup, so a token left
            // unwritten shows up.
            i32 token = -2;
            EXPECT_EQ(1u, t.Find(words[i], &token)) << i;
            EXPECT_EQ((i32)i, token);
        }
    }
}

TEST(TokenTableTest, PrefixKeywordsFollowListOrder) {
    // Both keywords are prefixes of the text BR/>, so the list order decides. With b first, Match
    // answers 1 and moves one character; with br first, it answers 2 and moves two.
    static const TokenPair bFirst[] = {{u"b", 1}, {u"br", 2}};
    static const TokenPair brFirst[] = {{u"br", 2}, {u"b", 1}};
    struct Case {
        const TokenPair* pairs;
        i32 token;
        long advance;
    } cases[] = {{bFirst, 1, 1}, {brFirst, 2, 2}};
    for (const Case& c : cases) {
        TokenTable t;
        t.Build(2, c.pairs);
        const wchar* text = u"BR/>";
        const wchar* cursor = text;
        i32 token = 0;
        EXPECT_EQ(1u, t.Match(&cursor, &token));
        EXPECT_EQ(c.token, token);
        EXPECT_EQ(c.advance, cursor - text);
        // Whole words are found whatever the order.
        EXPECT_EQ(1u, t.Find(u"Br", &token));
        EXPECT_EQ(2, token);
        EXPECT_EQ(1u, t.Find(u"B", &token));
        EXPECT_EQ(1, token);
    }
}

// With one-letter keywords only the first letter is hashed, so every keyword of a letter
// lies on one probe chain in list order.
TEST(TokenTableTest, FindAndMatchOnAChatCommandTable) {
    // The order matters to Match: w stands behind whisper, wave and who. Listed before them, it
    // would answer WHISPER with 18 and an advance of 1.
    static const TokenPair pairs[] = {
        {u"whisper", 10}, {u"wave", 11}, {u"guild", 12}, {u"party", 13}, {u"emote", 14},
        {u"who", 15},     {u"g", 16},    {u"p", 17},     {u"w", 18},     {u"wave", 99},
    };
    TokenTable t;
    t.Build(10, pairs);
    EXPECT_EQ(1u, t.hashLength);
    struct Case {
        const wchar* text;
        i32 findToken;   // Find on the whole text (-1: not found)
        i32 matchToken;  // Match at the start of the text (-1: no match)
        long advance;
    } cases[] = {
        {u"WHISPER", 10, 10, 7},
        {u"whispers", -1, 10, 7},  // only starts with a keyword
        {u"Wave", 11, 11, 4},      // a duplicate keyword: the first listed answers
        {u"wh", -1, 18, 1},        // too short for whisper and who: w
        {u"w hi", -1, 18, 1},
        {u"g", 16, 16, 1},
        {u"guilds", -1, 12, 5},
        {u"emo", -1, -1, 0},       // shorter than every e keyword
        {u"x", -1, -1, 0},
        {u"", -1, -1, 0},          // shorter than the hash length
        {u"Party", 13, 13, 5},
    };
    for (const Case& c : cases) {
        // The narrow copy only labels failures; the texts are plain ASCII, so cutting each
        // character to a byte loses nothing.
        std::u16string text(c.text);
        std::string name(text.begin(), text.end());
        // Starting from 0 shows that a failed lookup writes -1 itself instead of leaving the token
        // alone.
        i32 token = 0;
        EXPECT_EQ(c.findToken >= 0 ? 1u : 0u, t.Find(c.text, &token)) << name;
        EXPECT_EQ(c.findToken, token) << name;
        const wchar* cursor = c.text;
        token = 0;
        EXPECT_EQ(c.matchToken >= 0 ? 1u : 0u, t.Match(&cursor, &token)) << name;
        EXPECT_EQ(c.matchToken, token) << name;
        // A failed Match must leave the cursor where it was, hence the advance of 0 in those rows.
        EXPECT_EQ(c.advance, cursor - c.text) << name;
    }
}

TEST(TokenTableTest, MarkupTagsWithLongerHashLength) {
    static const TokenPair pairs[] = {{u"color", 1}, {u"/color", 2}, {u"font", 3}, {u"/font", 4},
                                      {u"link", 5}, {u"img", 6}, {u"bold", 7}, {u"BR", 8}};
    TokenTable t;
    t.Build(8, pairs);
    // BR is the shortest keyword, and the hash may not read past its two characters.
    EXPECT_EQ(2u, t.hashLength);
    EXPECT_EQ(16u, t.slots.count);
    for (const TokenPair& p : pairs) {
        i32 token = 0;
        EXPECT_EQ(1u, t.Find(p.keyword, &token));
        EXPECT_EQ(p.token, token);
    }
    const wchar* text = u"/COLOR=red>x";
    const wchar* cursor = text;
    i32 token = 0;
    EXPECT_EQ(1u, t.Match(&cursor, &token));
    EXPECT_EQ(2, token);
    // The cursor stops on the equals sign, just behind the six characters of /COLOR.
    EXPECT_EQ(6, cursor - text);
    cursor = u"c";  // shorter than the hash length
    EXPECT_EQ(0u, t.Match(&cursor, &token));
    EXPECT_EQ(-1, token);
    // A text that is only part of a keyword, or goes on after one, is no whole word for Find.
    EXPECT_EQ(0u, t.Find(u"col", &token));
    EXPECT_EQ(0u, t.Find(u"img2", &token));
}

TEST(TokenTableTest, EmptyListsAndKeywordsAreBrokenInvariants) {
    static const TokenPair withEmpty[] = {{u"ok", 1}, {u"", 2}};
    // Each failing build gets a table of its own, so the second does not start from whatever the
    // first left behind.
    TokenTable a, b;
    EXPECT_ED_ASSERT(a.Build(0, withEmpty), "TokenTable", 27);
    EXPECT_ED_ASSERT(b.Build(2, withEmpty), "TokenTable", 41);
}

// ---------------------------------------------------------------------------------------

namespace {
// Step k appends the byte k to the block and fails when the state asks it to.
template <u32 K>
u32 AppendStep(u32 size, const void* data, void* state, Array<u8>* out) {
    // A failing step returns before it touches its output.
    if (state && *(u32*)state == K) return 0;
    out->SetAlloc(size + 1, size + 1);
    // memcpy needs valid pointers even for zero bytes, so an empty input skips it.
    if (size) memcpy(out->data, data, size);
    out->data[size] = (u8)K;
    return 1;
}
std::vector<u8> TokenBytes(const Array<u8>& a) { return std::vector<u8>(a.data, a.data + a.count); }
}  // namespace

TEST(DataConvertChainTest, StepsRunInOrderAndStopAtAFailure) {
    // The null entry at index 4 ends a chain early: a run from 3 to 6 does step 3, reports 4 as
    // reached and never gets to step 5.
    static const DataConverter steps[] = {AppendStep<0>, AppendStep<1>, AppendStep<2>,
                                          AppendStep<3>, nullptr, AppendStep<5>};
    const u8 input[] = {0xAA, 0xBB};
    // The range runs from first up to but not including end, and reached is the index of the step
    // that stopped the chain, or end when all went through. With failAt 2, steps 0 and 1 append
    // their bytes, step 2 returns 0, and the result is 2 with the bytes 0 and 1 kept.
    struct Case {
        u32 first, end, failAt;
        u32 reached;
        std::vector<u8> out;
    } cases[] = {
        {0, 4, 99, 4, {0xAA, 0xBB, 0, 1, 2, 3}},  // an even number of steps
        {1, 4, 99, 4, {0xAA, 0xBB, 1, 2, 3}},     // an odd number: the last result is copied
        {2, 2, 99, 2, {0xAA, 0xBB}},              // no step: the input unchanged
        {0, 4, 2, 2, {0xAA, 0xBB, 0, 1}},         // failing step 2 keeps the block of version 2
        {0, 4, 1, 1, {0xAA, 0xBB, 0}},
        {0, 4, 0, 0, {0xAA, 0xBB}},
        {3, 6, 99, 4, {0xAA, 0xBB, 3}},           // a missing converter
    };
    for (const Case& c : cases) {
        Array<u8> out;
        out.Add(0x55);  // stale contents are replaced
        // The state holds the number of the step that shall fail; 99 matches no step, so those
        // chains run freely.
        u32 state = c.failAt;
        EXPECT_EQ(c.reached, DataConvertChain(sizeof input, input, c.first, c.end, steps, &state, &out))
            << c.first << "-" << c.end << " fail " << c.failAt;
        EXPECT_EQ(c.out, TokenBytes(out)) << c.first << "-" << c.end << " fail " << c.failAt;
    }
}

// ---------------------------------------------------------------------------------------

TEST(NameCharactersTest, RangeIndexes) {
    // Rows pair the ends of a range with characters just outside, where -1 means no range. Some
    // ranges touch: 0xFF64 still belongs to 14 and 0xFF65 already to 15.
    struct Case {
        wchar ch;
        i32 range;
    } cases[] = {
        {0x0000, 0},  {0x001F, 0},  {0x0020, 1},  {0x007E, 1},  {0x007F, -1}, {0x00A0, -1},
        {0x00A1, 2},  {0x017F, 2},  {0x0180, -1}, {0x0390, -1}, {0x0391, 3},  {0x045F, 3},
        {0x2010, 4},  {0x20B5, 4},  {0x20B6, -1}, {0x2100, 5},  {0x266A, 5},  {0x3000, 6},
        {0x301F, 6},  {0x3041, 7},  {0x3094, 7},  {0x30A1, 8},  {0x30FE, 8},  {0x3105, 9},
        {0x3129, 9},  {0x3131, 10}, {0x318E, 10}, {0x4E00, 11}, {0x9FA5, 11}, {0x9FA6, -1},
        {0xAC00, 12}, {0xD7A3, 12}, {0xF900, 13}, {0xFA6A, 13}, {0xFF01, 14}, {0xFF64, 14},
        {0xFF65, 15}, {0xFF9F, 15}, {0xFFE0, 16}, {0xFFE6, 16}, {0xFFE7, -1}, {0xFFFF, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.range, NameCharRange(c.ch)) << std::hex << (u32)c.ch;
}

TEST(NameCharactersTest, IdeographClasses) {
    EXPECT_EQ(0, NameCjkClass(0x4DFF));
    EXPECT_EQ(0, NameCjkClass(0x9FA6));
    EXPECT_EQ(0, NameCjkClass(u'A'));
    // One (KS X 1001, JIS level 1, Big5, GB 2312); dragon in its traditional and simplified
    // forms; the last ideograph of the block (in none of the national sets).
    EXPECT_EQ(0x55, NameCjkClass(0x4E00));
    // 0x95 has bits 0, 2, 4 and 7, while 0x42 has bits 1 and 6: the traditional form is in the
    // first three sets but not in GB 2312, the simplified one in GB 2312 alone.
    EXPECT_EQ(0x95, NameCjkClass(0x9F8D));
    EXPECT_EQ(0x42, NameCjkClass(0x9F99));
    EXPECT_EQ(0x82, NameCjkClass(0x9FA5));
    u32 counts[8] = {};
    for (u32 ch = 0x4E00; ch <= 0x9FA5; ++ch) {
        u8 c = NameCjkClass((wchar)ch);
        ASSERT_EQ(0, c & 0x20) << ch;
        // Bits 0 and 1 are opposites, as are bits 6 and 7 below, so each ideograph carries exactly
        // one of each pair. A character in no set therefore still has a nonzero class: 0x82 is
        // bits 1 and 7.
        ASSERT_EQ(1, ((c & 0x01) != 0) + ((c & 0x02) != 0)) << ch;
        ASSERT_EQ(1, ((c & 0x40) != 0) + ((c & 0x80) != 0)) << ch;
        ASSERT_NE(0x0C, c & 0x0C) << ch;  // JIS levels are exclusive
        for (int b = 0; b < 8; ++b) counts[b] += (c >> b) & 1;
    }
    // Sizes of the character sets.
    EXPECT_EQ(4620u, counts[0]);
    EXPECT_EQ(2965u, counts[2]);
    EXPECT_EQ(3390u, counts[3]);
    EXPECT_EQ(13061u, counts[4]);
    EXPECT_EQ(6763u, counts[6]);
}

TEST(NameCharactersTest, LettersAndAsciiCase) {
    // Rows test both sides of a range's edge, such as 0xFF3A and 0xFF3B after the full-width
    // capitals. The signs at 0xD7 and 0xF7 count as letters too.
    struct Case {
        wchar ch;
        u32 letter;
    } cases[] = {
        {u'A', 1},  {u'Z', 1},  {u'a', 1},  {u'z', 1},  {u'0', 0},  {u' ', 0},  {u'@', 0},
        {0xA0, 0},  {0xBF, 0},  {0xC0, 1},  {0xD7, 1},  {0xF7, 1},  {0x17F, 1}, {0x180, 0},
        {0x391, 1}, {0x45F, 1}, {0x3040, 0}, {0x3041, 1}, {0x30FE, 1}, {0x4E00, 1}, {0x9FA5, 1},
        {0xAC00, 1}, {0xD7A3, 1}, {0xFF21, 1}, {0xFF3A, 1}, {0xFF3B, 0}, {0xFF41, 1}, {0xFF5A, 1},
        {0xFF5B, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.letter, StrIsLetterW(c.ch)) << std::hex << (u32)c.ch;

    EXPECT_EQ(u'A', StrAsciiToUpper(u'a'));
    EXPECT_EQ(u'Z', StrAsciiToUpper(u'z'));
    // The characters next to a and z must stay as they are, which catches a range that is one too
    // wide.
    EXPECT_EQ(u'`', StrAsciiToUpper(u'`'));
    EXPECT_EQ(u'{', StrAsciiToUpper(u'{'));
    // 0xE4 has a capital form at 0xC4, but only ASCII letters are converted, here and in the
    // opposite direction.
    EXPECT_EQ((wchar)0xE4, StrAsciiToUpper(0xE4));
    EXPECT_EQ(u'a', StrAsciiToLower(u'A'));
    EXPECT_EQ(u'z', StrAsciiToLower(u'Z'));
    EXPECT_EQ(u'@', StrAsciiToLower(u'@'));
    EXPECT_EQ(u'[', StrAsciiToLower(u'['));
    EXPECT_EQ((wchar)0xC4, StrAsciiToLower(0xC4));
}

// ---------------------------------------------------------------------------------------

namespace {
// Objects of this system live in heap blocks and go through their deleting destructor: the
// default one runs the destructors and frees the block; a class may override it.
int s_destroyed;
// Holds the flags that the last Owning object was deleted with.
u32 s_flags;
struct Plain : HandleObject {
    ~Plain() override { ++s_destroyed; }
};
// Destroying one object runs this destructor and then that of Plain, so the counter rises by two.
struct PlainDerived : Plain {
    ~PlainDerived() override { ++s_destroyed; }
};
// Releases a buffer of its own in its deleting destructor.
struct Owning : HandleObject {
    void* buffer = MemAlloc(64, 0, "Test", 1);
    void DeletingDestroy(u32 flags) override {
        s_flags = flags;
        MemFree(buffer);
        buffer = nullptr;
        // This call has to come last: it ends the object and frees its block, after which the
        // buffer member can no longer be touched.
        HandleObject::DeletingDestroy(flags);
    }
};
template <class T>
T* InHeapBlock() {
    // Placement new puts the object into a MemAlloc block, because the deleting destructor gives
    // the block back itself.
    return new (MemAlloc(sizeof(T), 0, "Test", 2)) T;
}
}  // namespace

TEST(ObjectDeleteTest, RunsTheDeletingDestructorWithFlagOne) {
    s_destroyed = 0;
    s_flags = 0;
    // The pointer is cast to the base type, so a count of 2 proves that the call was dispatched to
    // the derived class.
    ObjectDelete((Plain*)InHeapBlock<PlainDerived>());
    EXPECT_EQ(2, s_destroyed);
    // The override runs (the leak check sees its buffer freed) and is asked to free.
    ObjectDelete((HandleObject*)InHeapBlock<Owning>());
    EXPECT_EQ(1u, s_flags);
    // Deleting null is allowed and does nothing, so the counter stays at 2.
    ObjectDelete((Plain*)nullptr);
    EXPECT_EQ(2, s_destroyed);
}

// ---------------------------------------------------------------------------------------

TEST(ColorTest, AverageRoundsUp) {
    // Each channel is averaged by itself and any fraction rounds up: 0 and 255 give 127.5 and so
    // 128, while 0, 0 and 1 give a third and so 1.
    struct Case {
        std::vector<u8> triples;
        u8 out[3];
    } cases[] = {
        {{0, 0, 0, 1, 1, 1}, {1, 1, 1}},
        {{0, 255, 10, 255, 0, 11}, {128, 128, 11}},
        {{7, 8, 9}, {7, 8, 9}},
        {{255, 255, 255, 255, 255, 255, 255, 255, 255}, {255, 255, 255}},
        {{0, 0, 0, 0, 0, 0, 1, 2, 3}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        u8 out[3] = {};
        ColorAverage((u32)c.triples.size() / 3, c.triples.data(), out);
        EXPECT_EQ(c.out[0], out[0]);
        EXPECT_EQ(c.out[1], out[1]);
        EXPECT_EQ(c.out[2], out[2]);
    }
}

TEST(ColorTest, HslConversions) {
    // Hue is a fraction of a full turn, with green at one third and blue at two thirds. For 0.25,
    // 0.5, 0.75 the lightness is (0.25 + 0.75) / 2 = 0.5, the saturation 0.5, and the hue (4 -
    // 0.5) / 6 = 0.583333.
    struct Case {
        float r, g, b, h, s, l;
    } cases[] = {
        {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f},
        {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f},
        {0.0f, 1.0f, 0.0f, 0.333333f, 1.0f, 0.5f},
        {0.0f, 0.0f, 1.0f, 0.666666f, 1.0f, 0.5f},
        {1.0f, 1.0f, 0.0f, 1.0f / 6, 1.0f, 0.5f},
        {0.25f, 0.5f, 0.75f, 0.583333f, 0.5f, 0.5f},
        {0.2f, 0.1f, 0.1f, 0.0f, 1.0f / 3, 0.15f},
    };
    for (const Case& c : cases) {
        float h = -1, s = -1, l = -1;
        ColorRgbToHsl(&h, &s, c.r, c.g, c.b, &l);
        EXPECT_NEAR(c.h, h, 1e-5f) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(c.s, s, 1e-5f);
        EXPECT_NEAR(c.l, l, 1e-5f);
        float r = -1, g = -1, b = -1;
        // The way back starts from the expected values, not the computed ones, so an error in the
        // first conversion does not spread to this check.
        ColorHslToRgb(&r, &g, c.h, c.s, c.l, &b);
        EXPECT_NEAR(c.r, r, 1e-5f) << c.h << "," << c.s << "," << c.l;
        EXPECT_NEAR(c.g, g, 1e-5f);
        EXPECT_NEAR(c.b, b, 1e-5f);
    }
    // Saturation 0 gives the lightness in every channel.
    float r, g, b;
    // Without saturation the hue of 0.7 has no influence, and the channels are compared exactly,
    // not within a tolerance.
    ColorHslToRgb(&r, &g, 0.7f, 0.0f, 0.3f, &b);
    EXPECT_EQ(0.3f, r);
    EXPECT_EQ(0.3f, g);
    EXPECT_EQ(0.3f, b);
}

TEST(ColorTest, HueChannelClampsAndWraps) {
    // By the usual formula these two calls would give about 1.5 and -0.5, so the expected 1 and 0
    // come from clamping.
    EXPECT_EQ(1.0f, ColorHueToChannel(0.5f, 1.5f, 0.5f * 0.333333f));  // q above 1
    EXPECT_EQ(0.0f, ColorHueToChannel(-0.5f, 0.2f, 0.9f));               // p below 0
    // Hue repeats with every full turn, so 0.1, -0.9 and 1.1 mean the same. The comparison allows
    // for rounding, since 1.1f - 1 is not exactly 0.1f.
    EXPECT_FLOAT_EQ(ColorHueToChannel(0.2f, 0.8f, 0.1f), ColorHueToChannel(0.2f, 0.8f, -0.9f));
    EXPECT_FLOAT_EQ(ColorHueToChannel(0.2f, 0.8f, 0.1f), ColorHueToChannel(0.2f, 0.8f, 1.1f));
}

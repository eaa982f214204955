// Template expansion, number formatting, leaf collection, keys and the substitution pass.
#include "Support/TestAssert.h"
#include "Text/TextFixture.h"
#include "Text/TextInternal.h"

class TextParseTest : public TextTest {
protected:
    U16 Expand(const CodedString* coded, const U16& tmpl) {
        TextContext* tc = TextGetContext();
        const wchar* p = coded;
        TextReadValue(tc, &p, coded + TextCodedLength(coded) + 1);  // past the id
        TextArray out;
        const wchar* after = TextExpandTemplate(tc, p, (const wchar*)tmpl.c_str(), &out);
        EXPECT_EQ(0, *after);  // the reference's end
        return U16((const char16_t*)out.data, out.count);
    }
};

TEST_F(TextParseTest, NumberFormatting) {
    struct Case {
        u32 n;
        const char16_t* text;
    } cases[] = {
        {0, u"0[plur]"},
        {1, u"1[sing]"},
        {2, u"2[plur]"},
        {999, u"999[plur]"},
        {1000, u"1[sep]000[plur]"},
        {12345, u"12[sep]345[plur]"},
        {1234567, u"1[sep]234[sep]567[plur]"},
        {4294967295u, u"4[sep]294[sep]967[sep]295[plur]"},
    };
    for (const Case& c : cases) {
        TextArray out;
        TextFormatNumber(&out, c.n);
        EXPECT_EQ(U16(c.text), U16((const char16_t*)out.data, out.count)) << c.n;
    }
}

TEST_F(TextParseTest, TemplatePlaceholders) {
    const CodedString* nums = TextFormat(5, 1u, 3u, 2u, 1u, 0u);
    struct Case {
        const char16_t* tmpl;
        const char16_t* out;
    } cases[] = {
        {u"Take %num1% [an] apple", u"Take 3[plur] [an] apple"},
        {u"%num2%/%NUM1%", u"1[sing]/3[plur]"},  // names are case-insensitive
        {u"100%% sure", u"100% sure"},
        {u"a%xyz1%b", u"ab"},                    // unknown name writes nothing
        {u"a%num1", u"a"},                       // no closing sign ends the expansion
        {u"%num5%<b>", u"<b>"},                  // no such parameter
        {u"%str1%", u""},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(U16(c.out), Expand(nums, c.tmpl)) << (const char*)U16(c.tmpl).c_str();

    // "%str1%" takes the first of a literal and a segment parameter, escapes kept.
    const CodedString* litFirst = TextFormat(5, 7u, u"[x]", 10u, TextFormat(6, 0u), 0u);
    EXPECT_EQ(U16(u"<\\[x\\]>"), Expand(litFirst, u"<%str1%>"));
    wchar seg[] = {3, 'h', 'i', 1, 3, '!', 1, 0};
    const CodedString* segFirst = TextFormat(5, 10u, seg, 7u, u"lit", 8u, u"two", 0u);
    EXPECT_EQ(U16(u"hi!+two"), Expand(segFirst, u"%str1%+%str2%"));
    // A segment that still holds a reference cannot be expanded.
    const CodedString* refSeg = TextFormat(5, 10u, TextFromId(6), 0u);
    EXPECT_ED_ASSERT(Expand(refSeg, u"%str1%"), "Text", TEXT_LINE_PARSE);
}

TEST_F(TextParseTest, LeafIdsAndKeys) {
    TextContext* tc = TextGetContext();
    // 1 (segment: 2 (segment: 3), 4) ; 5 ; literal ; 3
    TextArray s;
    const CodedString* inner = TextFormat(2, 10u, TextFromId(3), 0u);
    TextFormatTo(&s, 1, 10u, inner, 11u, TextFromId(4), 0u);
    TextAppendId(&s, 5);
    s.data[s.count - 1] = 3;
    for (wchar c : {(wchar)'x', (wchar)1, (wchar)2}) s.Add(c);
    TextEncodeValue(&s, 3);
    s.Add(0);
    ASSERT_TRUE(TextIsValidCoded(s.data));
    Array<u32> ids;
    TextCollectLeafIds(tc, s.data, s.data + s.count, &ids);
    EXPECT_EQ((std::vector<u32>{3, 4, 5, 3}), std::vector<u32>(ids.data, ids.data + ids.count));

    // Keys: the last reference with the id wins, references without a key give 0.
    const wchar keyed[] = {0x105, 0x8101, 0x0102, 2, 0x106, 2, 0x105, 0x8102, 0x0103, 0};
    ASSERT_TRUE(TextIsValidCoded(keyed));
    u64 key = 0;
    TextFindKey(tc, keyed, keyed + 10, 5, &key);
    EXPECT_EQ(2u * 32512u + 3u, key);
    key = 7;
    TextFindKey(tc, keyed, keyed + 10, 6, &key);
    EXPECT_EQ(0u, key);
}

TEST_F(TextParseTest, SubstitutionWaitsForInnerReferences) {
    TextContext* tc = TextGetContext();
    // 7 with a segment holding 8: 7 is not ready until 8 is substituted.
    TextArray src;
    TextFormatTo(&src, 7, 10u, TextFormat(8, 1u, 2u, 0u), 0u);
    TextArray out1;
    Array<u32> ids;
    TextSubstitute(tc, src.data, src.data + src.count, 7, (const wchar*)u"[%str1%]", &out1, &ids);
    EXPECT_EQ(U16((const char16_t*)src.data, src.count), U16((const char16_t*)out1.data, out1.count));
    EXPECT_EQ(0u, ids.count);

    TextArray out2;
    TextSubstitute(tc, out1.data, out1.data + out1.count, 8, (const wchar*)u"n=%num1%", &out2, &ids);
    // 7 has just become a leaf.
    ASSERT_EQ(1u, ids.count);
    EXPECT_EQ(7u, ids.data[0]);
    ids.count = 0;
    TextArray out3;
    TextSubstitute(tc, out2.data, out2.data + out2.count, 7, (const wchar*)u"[%str1%]", &out3, &ids);
    U16 expect = U16(u"\x03[n=2[plur]]\x01") + U16(1, u'\0');
    EXPECT_EQ(expect, U16((const char16_t*)out3.data, out3.count));
}

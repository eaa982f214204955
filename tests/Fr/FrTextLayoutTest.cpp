// Text layout: line breaking at spaces, newlines and between ideographs, hard cuts and
// continuation indents, single lines, alignment, bounds and the models added to a layer.
#include "Fr/FrDrawTest.h"
#include "Gr/GrFont.h"
#include "Support/TestText.h"

using namespace frtest;

namespace {

const wchar* W(const std::u16string& s) { return (const wchar*)s.c_str(); }

class FrTextLayoutTest : public FrDrawFixture {
protected:
    // The width of a text in the built-in glyphs at the style-0 line height.
    float Width(const char16_t* text) {
        HGrFont font;
        float h;
        FrFontGet(0, &font, &h, nullptr);
        u32 n;
        float w;
        GrFontMeasureText(font, (const wchar*)text, 0xFFFFFFFF, 1e6f, h, 0, &n, &w);
        HandleClose(font);
        return w;
    }
    struct Result {
        std::vector<FrTextLine> lines;
        u32 consumed = 0;
        float bounds[4] = {};
    };
    Result Layout(const std::u16string& text, float w, float h, u32 flags, float* cursor = nullptr) {
        Result r;
        Array<FrTextLine> lines;
        FrTextOut out{FR_TEXT_BOUNDS | FR_TEXT_CONSUMED | FR_TEXT_LINES | (cursor ? FR_TEXT_CURSOR : 0u), r.bounds,
                      &r.consumed, &lines, cursor};
        const float rect[4] = {0, 0, w, h};
        FrLayoutText(root_, W(text), (u32)text.size(), rect, flags, 0, 0, 0, &out, nullptr);
        r.lines.assign(lines.data, lines.data + lines.count);
        return r;
    }
    static std::vector<std::pair<u32, u32>> Counts(const Result& r) {
        std::vector<std::pair<u32, u32>> out;
        for (const FrTextLine& l : r.lines) out.push_back({l.visible, l.consumed});
        return out;
    }
};

typedef std::vector<std::pair<u32, u32>> Counts_;

TEST_F(FrTextLayoutTest, LinesBreakAtSpacesAndNewlines) {
    const float word = Width(u"ab") + 1;
    struct Case {
        const char16_t* text;
        float width;
        Counts_ lines;  // {visible, consumed} per line
    } cases[] = {
        {u"ab cd", word, {{2, 3}, {2, 2}}},          // the space is consumed, not shown
        {u"a\nb", 1000, {{1, 2}, {1, 1}}},           // the newline belongs to the first line
        {u"a\n\nb", 1000, {{1, 2}, {0, 1}, {1, 1}}}, // an empty line between
        {u"ab cd", 1000, {{5, 5}}},
    };
    for (const Case& c : cases) {
        Result r = Layout(c.text, c.width, 1000, 0);
        EXPECT_EQ(c.lines, Counts(r)) << TestNarrow((const wchar*)c.text);
        EXPECT_EQ(std::u16string(c.text).size(), r.consumed);
    }
}

TEST_F(FrTextLayoutTest, LongWordsAreCutUnlessAnIndentMovesThemDown) {
    const float three = Width(u"abc") + 0.5f;
    Result cut = Layout(u"abcdefgh", three, 1000, 0);
    ASSERT_GE(cut.lines.size(), 2u);
    EXPECT_EQ(3u, cut.lines[0].visible);
    EXPECT_EQ(3u, cut.lines[0].consumed);

    float cursor[2] = {10, 0};
    Result moved = Layout(u"abc", three, 1000, 0, cursor);
    EXPECT_EQ((Counts_{{0, 0}, {3, 3}}), Counts(moved));

    // Narrower than any character: one character per line, so the text is still laid out.
    Result narrow = Layout(u"abc", 0.5f, 1000, 0);
    EXPECT_EQ((Counts_{{1, 1}, {1, 1}, {1, 1}}), Counts(narrow));

    Result single = Layout(u"abcdefgh", three, 1000, 0x10);
    EXPECT_EQ((Counts_{{3, 3}}), Counts(single));
    EXPECT_EQ(3u, single.consumed);
}

TEST_F(FrTextLayoutTest, EastAsianBreakRules) {
    struct Case {
        std::u16string text;
        u32 at;
        u32 breaks;
    } cases[] = {
        {u"\u65E5\u672C", 1, 1},        // between two ideographs
        {u"a\u65E5", 1, 1},             // before an ideograph
        {u"\u65E5\u3002", 1, 0},        // never before the ideographic full stop
        {u"\u300C\u65E5", 1, 0},        // never after the opening corner bracket
        {u"ab", 1, 0},                  // inside a word
        {u"a b", 1, 1},                 // at a space
        {u" a", 0, 1},                  // a run starting with a space
        {u"a", 0, 0},
        {u"(a", 1, 0},                  // after an opening parenthesis
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.breaks, FrTextBreakPoint(W(c.text), W(c.text) + c.at)) << "case " << (&c - cases);
}

TEST_F(FrTextLayoutTest, RenderingFlagsKeepOneOfTheExclusiveGroup) {
    const std::pair<u32, u32> cases[] = {{0x50, 0x40}, {0x19, 0x01}, {0x58, 0x08}, {0x10, 0x10}, {0x106, 0x106}};
    for (auto [in, out] : cases) EXPECT_EQ(out, FrTextReduceFlags(in)) << std::hex << in;
}

TEST_F(FrTextLayoutTest, AlignmentPlacesLinesAndBoundsCoverThem) {
    const float w = Width(u"ab");
    const float h = 14;
    struct Case {
        u32 flags;
        float x0, y0;
    } cases[] = {
        {0, 0, 200 - h},
        {0x02, std::round(300 - w), 200 - h},
        {0x01, std::round(150 - w / 2), 200 - h},
        {0x08, 0, 0},
        {0x04, 0, std::round((h + 2 - 2 + 200) * 0.5f - h)},
    };
    for (const Case& c : cases) {
        Result r = Layout(u"ab", 300, 200, c.flags);
        ASSERT_EQ(1u, r.lines.size());
        EXPECT_FLOAT_EQ(c.x0, r.lines[0].rect[0]) << c.flags;
        EXPECT_FLOAT_EQ(c.y0, r.lines[0].rect[1]) << c.flags;
        EXPECT_FLOAT_EQ(c.x0 + w, r.lines[0].rect[2]) << c.flags;
        EXPECT_FLOAT_EQ(c.y0 + h, r.lines[0].rect[3]) << c.flags;
        EXPECT_EQ(0, memcmp(r.lines[0].rect, r.bounds, sizeof r.bounds)) << c.flags;
    }
    // Two lines: the second one pitch lower; the bounds cover both.
    Result two = Layout(u"ab\nab", 300, 200, 0);
    ASSERT_EQ(2u, two.lines.size());
    EXPECT_FLOAT_EQ(200 - h - (h + 2), two.lines[1].rect[1]);
    EXPECT_FLOAT_EQ(two.lines[1].rect[1], two.bounds[1]);
    EXPECT_FLOAT_EQ(200, two.bounds[3]);
    // The line budget follows the height: one line fits in 14 units.
    EXPECT_EQ(1u, Layout(u"ab\nab", 300, h, 0).lines.size());
}

TEST_F(FrTextLayoutTest, MeasuringAndEmptyText) {
    const float rect[4] = {0, 0, 300, 200};
    float size[2];
    static const wchar kAb[] = {'a', 'b', 0}, kEmpty[] = {0};
    FrMeasureText(size, root_, kAb, 2, rect, 0, 0, 0, nullptr);
    EXPECT_FLOAT_EQ(Width(u"ab"), size[0]);
    EXPECT_FLOAT_EQ(14, size[1]);
    Result empty = Layout(u"", 300, 200, 0);
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_GT(empty.bounds[0], empty.bounds[2]);
    FrMeasureText(size, root_, kEmpty, 0, rect, 0, 0, 0, nullptr);
    EXPECT_EQ(0, size[0]);
    EXPECT_EQ(0, size[1]);
    EXPECT_ED_ASSERT_IN(FrMeasureText(size, root_, nullptr, 0, rect, 0, 0, 0, nullptr), "FrTextLayout");
    EXPECT_ED_ASSERT_IN(FrLayoutText(root_, kAb, 2, rect, 0, 0, 0, 0, nullptr, nullptr), "FrTextLayout");
}

TEST_F(FrTextLayoutTest, AddedTextBecomesOneModelPerLineInTheLayer) {
    HFrame f = Place(root_, 0, 0, 300, 100, 0);
    Array<HGrModel> mine;
    g_onDraw = [&](HFrame frame, const FrDrawRecord* rec) {
        static const wchar kText[] = {'a', 'b', '\n', 'c', 'd', 0};
        const float rect[4] = {0, 0, rec->width, rec->height};
        FrAddText(frame, kText, 5, rect, 0, -1, 0, 0, nullptr, nullptr, 6);
        FrAddText(frame, kText, 2, rect, 0, -1, 0, 0xFF00FF00u, nullptr, &mine, 4);
    };
    Pass();
    EXPECT_EQ(2u, Layer(f, 6).size());
    ASSERT_EQ(1u, Layer(f, 4).size());
    ASSERT_EQ(1u, mine.count);
    EXPECT_EQ(Obj(mine.data[0]), Obj(Layer(f, 4)[0]));
    HandleClose(mine.data[0]);
}

// The words a frame draws are the lines its layers hold now: a redraw drops the old ones, and
// models a frame keeps and adds again still name their lines; other models name none.
TEST_F(FrTextLayoutTest, DrawnTextsAreTheLinesTheLayersHoldNow) {
    HFrame f = Place(root_, 0, 0, 300, 100, 0);
    Array<HGrModel> kept;
    std::u16string text = u"#1045 x";
    g_onDraw = [&](HFrame frame, const FrDrawRecord* rec) {
        const float rect[4] = {0, 0, rec->width, rec->height};
        FrAddText(frame, W(text), 0xFFFFFFFFu, rect, 0, -1, 0, 0, nullptr, nullptr, 6);
        if (!kept.count) FrAddText(frame, W(u"Kept\nlines"), 0xFFFFFFFFu, rect, 0, -1, 0, 0, nullptr, &kept, 4);
        else FrAddModels(frame, kept.count, kept.data, 4);
        const float quad[4] = {0, 0, 10, 10}, a[2] = {0, 0}, b[2] = {1, 1};
        HGrMaterial material = FrColourMaterial(0xFF0000FFu, 7, 0x12, 0x3E0, 0);
        HGrModel solid = FrModelQuad(quad, material, a, b);
        FrAddModels(frame, 1, &solid, 5);
        HandleClose(solid);
        HandleClose(material);
    };
    auto drawn = [&] {
        Array<const wchar*> out;
        FrGetDrawnTexts(f, &out);
        std::vector<std::u16string> lines;
        for (u32 k = 0; k < out.count; k++) lines.push_back((const char16_t*)out.data[k]);
        return lines;
    };
    Pass();
    EXPECT_EQ((std::vector<std::u16string>{u"Kept", u"lines", u"#1045 x"}), drawn());
    text = u"Play";
    FrClearModels(f);
    Pass();
    EXPECT_EQ((std::vector<std::u16string>{u"Kept", u"lines", u"Play"}), drawn());
    for (u32 k = 0; k < kept.count; k++) HandleClose(kept.data[k]);
}

}  // namespace

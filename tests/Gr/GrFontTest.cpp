// Fonts: the glyph coding and its reader, glyph tables, colour tables and converters, strips
// and pages of a text image, horizontal layout and measuring, ranges read from files and
// purged after disuse, and the text models.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Gr/FntGlyph.h"
#include "Gr/GrDev.h"
#include "Gr/GrFont.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrTestBackEnd.h"
#include "Gr/GrTestUtil.h"
#include "Gr/GrTexture.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

typedef std::vector<u32> Words;

std::string Path(const std::string& name) { return std::string(TestDataRoot()) + "/" + name; }

// Nibbles into bytes, low nibble first.
std::vector<u8> Pack(const std::vector<u8>& nibbles) {
    std::vector<u8> out;
    for (size_t i = 0; i < nibbles.size(); i += 2)
        out.push_back((u8)(nibbles[i] | (i + 1 < nibbles.size() ? nibbles[i + 1] << 4 : 0)));
    return out;
}

std::vector<u32> Pixels(const std::vector<u8>& glyph, u32* top = nullptr, u32* w = nullptr, u32* h = nullptr) {
    FntRleReader r;
    EXPECT_EQ(1u, r.Open(glyph.data(), glyph.data() + glyph.size()));
    if (top) *top = r.top;
    if (w) *w = r.width;
    if (h) *h = r.height;
    std::vector<u32> px;
    for (u32 i = 0; i < r.width * r.height; i++) px.push_back(r.NextPixel());
    EXPECT_EQ(0u, r.bad);
    return px;
}

// The glyphs of the built-in font for codes first..last-1, as a range file.
std::string BuiltinGlyphs(u32 first, u32 last) {
    u32 offset = 0, start = 0;
    for (u32 code = FNT_BUILTIN_FIRST; code < last; code++) {
        FntGlyph g;
        if (code == first) start = offset;
        offset += FntGlyphParse(g_fntBuiltinFont, FNT_BUILTIN_BYTES, offset, 0, &g);
    }
    return std::string((const char*)g_fntBuiltinFont + start, offset - start);
}

class GrFontTest : public GrDeviceTest {
protected:
    GrTestClock clock{0x01D0000000000000ull, 5000};

    void SetUp() override {
        GrDeviceTest::SetUp();
        GrFontEndFrame();  // the frame time
    }
    HGrFont Builtin() { return Keep(GrFontCreateBuiltin()); }
    u32 Width(HGrFont f, const std::u16string& text, u32 flags = 0, u32* count = nullptr) {
        u32 n = 0;
        f32 w = 0;
        GrFontMeasureText(f, text.c_str(), (u32)text.size(), 100000.0f, 21.0f, flags, &n, &w);
        if (count) *count = n;
        return (u32)(w + 0.5f);
    }
};

}  // namespace

TEST(FntGlyph, BuiltinDataHoldsNinetyFourGlyphs) {
    u32 offset = 0, count = 0, widest = 0, deepest = 0;
    while (offset < FNT_BUILTIN_BYTES) {
        FntGlyph g;
        u32 n = FntGlyphParse(g_fntBuiltinFont, FNT_BUILTIN_BYTES, offset, 0, &g);
        ASSERT_NE(0u, n) << "glyph " << count;
        u32 top, w, h;
        FntGlyphHeader(&g, g_fntBuiltinFont, FNT_BUILTIN_BYTES, &top, &w, &h);
        widest = std::max(widest, w);
        deepest = std::max(deepest, top + h);
        offset += n;
        count++;
    }
    EXPECT_EQ((Words{94, 4293, 18, 21}), (Words{count, offset, widest, deepest}));
}

// The built-in font's glyphs other than letters are plain boxes that abut in a line, with no
// letter spacing: each keeps two blank columns at its right, so that the digits and colons of
// a clock ("04:15") and the brackets and stops of a text stand apart. Letters keep their ink
// to the edge (their profiles space them).
TEST(FntGlyph, BuiltinGlyphsOtherThanLettersEndInBlankColumns) {
    u32 offset = 0;
    for (u32 code = FNT_BUILTIN_FIRST; code < FNT_BUILTIN_FIRST + FNT_BUILTIN_GLYPHS; code++) {
        FntGlyph g;
        const u32 n = FntGlyphParse(g_fntBuiltinFont, FNT_BUILTIN_BYTES, offset, 0, &g);
        ASSERT_NE(0u, n) << code;
        u32 w = 0, h = 0;
        const std::vector<u32> px =
            Pixels(std::vector<u8>(g_fntBuiltinFont + offset, g_fntBuiltinFont + offset + n), nullptr, &w, &h);
        offset += n;
        u32 inkRight = 0;  // one past the rightmost inked column
        for (u32 y = 0; y < h; y++)
            for (u32 x = 0; x < w; x++)
                if (px[y * w + x]) inkRight = std::max(inkRight, x + 1);
        const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
        if (letter || code == '@') continue;
        EXPECT_EQ(w - 2, inkRight) << "'" << (char)code << "' is " << w << " wide";
    }
}

TEST(FntGlyph, RunLengthCoding) {
    // Header: top 2, width 4 (3), height 1 (0); then the mode and the runs.
    struct Case {
        std::vector<u8> runs;  // mode and runs
        Words pixels;
    } cases[] = {
        // Mode 15 starting with run nibble 0: one full pixel, then alternating.
        {{15, 0, 1, 0}, {255, 0, 0, 255}},
        {{0, 1, 1}, {0, 0, 255, 255}},
        // Mode 1: levels 1-14 are single pixels, 0 and 15 carry a run length.
        {{1, 5, 15, 1, 1}, {165, 255, 255, 102}},
        {{1, 0, 2, 14}, {0, 0, 0, 247}},
    };
    for (const Case& c : cases) {
        std::vector<u8> nibbles = {2, 3, 0};
        nibbles.insert(nibbles.end(), c.runs.begin(), c.runs.end());
        std::vector<u8> glyph = Pack(nibbles);
        EXPECT_EQ(c.pixels, Pixels(glyph)) << c.runs[0] << "," << c.runs[1];
        FntGlyph g;
        EXPECT_EQ(glyph.size(), FntGlyphParse(glyph.data(), (u32)glyph.size(), 0, 0, &g));
    }
    // Numbers of 8 or more take two nibbles; runs of 15 go on: 15, 15, 3 is 34 pixels.
    // top 10 = {10 & 7 | 8, 10 >> 3}, width 34 (33 = {9, 4}), height 1, mode 0.
    std::vector<u8> glyph = Pack({10, 1, 9, 4, 0, 0, 15, 15, 3});
    u32 top, w, h;
    std::vector<u32> px = Pixels(glyph, &top, &w, &h);
    EXPECT_EQ((Words{10, 34, 1}), (Words{top, w, h}));
    EXPECT_EQ(std::vector<u32>(34, 0), px);
    // Nine nibbles end on a low nibble: five bytes.
    FntGlyph g;
    EXPECT_EQ(5u, FntGlyphParse(glyph.data(), (u32)glyph.size(), 0, 3, &g));
    EXPECT_EQ((Words{0, 3}), (Words{g.offset, g.range}));
    // Malformed glyphs are refused: an unknown mode, a run longer than the pixels left, data
    // ending inside the glyph.
    const std::vector<std::vector<u8>> bad = {{2, 3, 0, 7, 3}, {2, 3, 0, 0, 9}, {2, 3, 0, 0, 1}};
    for (const auto& b : bad) {
        std::vector<u8> data = Pack(b);
        EXPECT_EQ(0u, FntGlyphParse(data.data(), (u32)data.size(), 0, 0, &g)) << b[3] << "," << b[4];
    }
    std::vector<u8> cut = Pack({2, 3, 0, 15, 0});
    EXPECT_EQ(0u, FntGlyphParse(cut.data(), 2, 0, 0, &g));
}

TEST(FntGlyph, BlitClipsAndCombinesByMaximum) {
    // A 4 x 2 glyph from row 1: 255 0 0 255 / 102 102 102 102 (mode 1).
    std::vector<u8> glyph = Pack({1, 3, 1, 1, 15, 0, 0, 1, 15, 0, 1, 1, 1, 1});
    FntGlyph g = {};
    ASSERT_NE(0u, FntGlyphParse(glyph.data(), (u32)glyph.size(), 0, 0, &g));
    u8 dest[3][5];
    memset(dest, 0, sizeof dest);
    dest[0][0] = 200;
    // Column 1 of the glyph goes to column 0; rows 1..2 of the line to rows 0..1.
    i32 first = FntGlyphBlit(&g, glyph.data(), (u32)glyph.size(), &dest[0][0], 5, -1, 5, 1, 3);
    EXPECT_EQ(0, first);
    EXPECT_EQ((Words{200, 0, 255, 0, 0}), Words(dest[0], dest[0] + 5));
    EXPECT_EQ((Words{102, 102, 102, 0, 0}), Words(dest[1], dest[1] + 5));
    EXPECT_EQ(-1, FntGlyphBlit(&g, glyph.data(), (u32)glyph.size(), &dest[0][0], 5, 5, 5, 1, 3));
}

TEST(FntGlyph, TableChainsCodesSharingASlot) {
    FntGlyphTable t;
    t.Size(6);  // mask 7
    EXPECT_EQ(7u, t.mask);
    FntGlyph a = {}, b = {}, c = {};
    a.code = 3;
    a.offset = 30;
    b.code = 11;
    b.offset = 110;
    c.code = 19;
    c.offset = 190;
    t.Insert(a);
    t.Insert(b);
    t.Insert(c);
    // The later insertion owns the home slot; all stay findable.
    EXPECT_EQ(19u, t.glyphs.data[3].code);
    EXPECT_EQ(30u, t.Find(3)->offset);
    EXPECT_EQ(110u, t.Find(11)->offset);
    EXPECT_EQ(190u, t.Find(19)->offset);
    EXPECT_EQ(nullptr, t.Find(27));
    EXPECT_EQ(nullptr, t.Find(0));
    EXPECT_ED_ASSERT_IN(t.Insert(FntGlyph{}), "FntGlyph");
    FntGlyphTable unsized;
    EXPECT_EQ(2047u, unsized.mask);
    EXPECT_EQ(nullptr, unsized.Find(5));
}

TEST(FntGlyph, HistogramPercentileAndPeak) {
    FntHistogram h;
    ASSERT_EQ(1u, h.Build(g_fntBuiltinFont, FNT_BUILTIN_BYTES));
    // Two-level glyphs: only 0 and 255.
    u32 others = 0;
    for (u32 i = 1; i < 255; i++) others += h.counts[i];
    EXPECT_EQ(0u, others);
    EXPECT_GT(h.counts[255], 0u);
    memset(h.counts, 0, sizeof h.counts);
    h.counts[10] = 30;
    h.counts[20] = 50;
    h.counts[30] = 20;
    EXPECT_EQ(10u, h.Percentile(1, 254, 29));
    EXPECT_EQ(20u, h.Percentile(1, 254, 30));
    EXPECT_EQ(30u, h.Percentile(1, 254, 80));
    EXPECT_EQ(40u, h.Percentile(40, 50, 50));  // nothing counted: from
    EXPECT_EQ(20u, h.Peak(1, 254));
    EXPECT_ED_ASSERT_IN(h.Peak(5, 4), "FntGlyph");
}

TEST(FntGlyph, ColourTablesAndConverters) {
    FntSetPack(nullptr);
    const u8 colour[4] = {0x10, 0x20, 0x30, 0x80};  // blue, green, red, alpha
    const u8 l01[2] = {0, 255}, l23[2] = {255, 255};
    const u32* t = FntColorTableGet(4, colour, l01, l23);
    // Ordinary levels: constant colour, alpha = coverage x alpha / 255.
    for (u32 v : {0u, 1u, 128u, 255u}) EXPECT_EQ((v * 0x80 / 255) << 24 | 0x302010u, t[v]) << v;
    EXPECT_EQ(0, memcmp(t, t + 256, 256 * 4));  // shadow level 0 is the plain row
    EXPECT_EQ(t, FntColorTableGet(4, colour, l01, l23));
    u32 before = FntColorTableCount();
    for (u32 i = 0; i < 6001; i++) FntColorTablesAge(0);
    EXPECT_EQ(before - 1, FntColorTableCount());

    // Converters read the table by coverage (and shadow level).
    u32 table[FNT_TABLE_ROWS * 256];
    for (u32 i = 0; i < FNT_TABLE_ROWS * 256; i++) table[i] = i;
    const u8 src[2][3] = {{0, 40, 0}, {0, 0, 7}};
    const u8* levels[1] = {&src[0][0]};
    const u32 size[2] = {3, 2}, pos[2] = {1, 0};
    struct Case {
        u32 effects;
        Words row0, row1;
    } cases[] = {
        {0, {0, 40, 0}, {0, 0, 7}},
        {0x04, {255, 215, 255}, {255, 255, 248}},
        {0x01, {0, 40, 40}, {0, 0, 7}},
        {0x10, {0, 40, 0}, {0, 0, 3 * 256 + 7}},       // shadow from up-left: 40 / 16 + 1 = 3
        {0x20, {0, 40 + 256, 0}, {0, 0, 7}},           // from down-right: 7 / 16 + 1 = 1
        {0x08, {0 + 256 * 2, 40 + 256 * 2, 256 * 2}, {256 * 2, 256 * 2, 7 + 256 * 2}},
        {0x05, {0, 40, 0}, {0, 0, 7}},                  // no converter: the plain one
    };
    for (const Case& c : cases) {
        TestLogCapture log;
        u16 dest[2][4] = {};
        void* out[1] = {&dest[0][0]};
        FontConvert(out, pos, 4, levels, size, 1, c.effects, table, 2);
        EXPECT_EQ(c.row0, Words(dest[0] + 1, dest[0] + 4)) << c.effects;
        EXPECT_EQ(c.row1, Words(dest[1] + 1, dest[1] + 4)) << c.effects;
        EXPECT_EQ(0u, dest[0][0]);
        EXPECT_EQ(c.effects == 0x05, log.Has(2, "FontConvert(): No converter available for effects 0x5"));
    }
    u16 small[2] = {};
    void* out[1] = {small};
    EXPECT_ED_ASSERT_IN(FontConvert(out, pos, 2, levels, size, 1, 0, table, 2), "FntConv");
}

TEST(FntBand, StripsAndPages) {
    const f32 origin[3] = {0, 0, 0}, clip[4] = {-1000, -1000, 1000, 1000};
    // A text 600 pixels wide, 21 high: strips 256 x 32, eight on a page, three strips.
    const u32 text[2] = {600, 21};
    FntBandLayout b;
    b.Init(21, origin, clip, text);
    EXPECT_EQ((Words{0, 0, 600, 21, 256, 32}), (Words{b.x0, b.y0, b.x1, b.y1, b.stripW, b.stripH}));
    EXPECT_EQ(8u, b.PerPage());
    u32 size[2];
    i32 win[4], lastColumn;
    ASSERT_EQ(1u, b.Strip(0, size, win, &lastColumn));
    EXPECT_EQ(-1, win[0]);
    EXPECT_EQ(254, lastColumn);
    ASSERT_EQ(1u, b.Strip(2, size, win, &lastColumn));
    EXPECT_EQ((std::vector<i32>{509, 0, 601, 21}), std::vector<i32>(win, win + 4));
    EXPECT_EQ(128u, size[0]);
    EXPECT_EQ(0u, b.Strip(3, size, win, &lastColumn));
    u32 pages, full[2], last[2], fl, ll;
    b.Pages(&pages, full, last, &fl, &ll);
    EXPECT_EQ((Words{1, 256, 128}), (Words{pages, last[0], last[1]}));
    u32 page, pos[2];
    b.StripPlace(2, &page, pos);
    EXPECT_EQ((Words{0, 0, 64}), (Words{page, pos[0], pos[1]}));

    // An empty or fully clipped text still has strip 0: start -1, size 4, end 1.
    const f32 away[4] = {500, 500, 600, 600};
    b.Init(21, origin, away, text);
    ASSERT_EQ(1u, b.Strip(0, size, win, &lastColumn));
    EXPECT_EQ((std::vector<i32>{-1, 0, 1, 0}), std::vector<i32>(win, win + 4));
    EXPECT_EQ((Words{4, 4}), (Words{size[0], size[1]}));
    // Clipping on the left and at the top: the window starts inside the image.
    const f32 part[4] = {10, -1000, 1000, 15};
    b.Init(21, origin, part, text);
    EXPECT_EQ((Words{10, 6, 600, 21}), (Words{b.x0, b.y0, b.x1, b.y1}));

    // Geometry: one quad per strip, texture coordinates of the page.
    b.Init(21, origin, clip, text);
    Array<f32> v;
    Array<u16> idx;
    Array<u32> starts;
    FntBuildTextGeometry(origin, clip, 21, 21, b, 3, &v, &idx, &starts);
    EXPECT_EQ(60u, v.count);
    EXPECT_EQ((std::vector<u16>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}), std::vector<u16>(idx.data, idx.data + 12));
    EXPECT_EQ((Words{0, 12}), Words(starts.data, starts.data + starts.count));
    // Strip 1 (columns 254..509): x from 255 to 510, v from 32 / 128 to 53 / 128.
    EXPECT_FLOAT_EQ(255.0f, v.data[20]);
    EXPECT_FLOAT_EQ(510.0f, v.data[25]);
    EXPECT_FLOAT_EQ(32.0f / 128, v.data[24]);
    EXPECT_FLOAT_EQ(53.0f / 128, v.data[34]);
}

TEST_F(GrFontTest, SpacingAndMetrics) {
    HGrFont f = Builtin();
    GrFontMetrics m;
    GrFontGetMetrics(&m, f);
    EXPECT_EQ((Words{18, 21}), (Words{m.cellWidth, m.lineHeight}));
    Width(f, u"A");
    CIGrFont* o = IGrFontFromHandle(f);
    EXPECT_EQ((Words{1, 6, 127}), (Words{o->desc.letterSpacing, o->desc.spaceAdvance, o->ranges.data[0]->last}));
    // A space always advances by the space advance; unknown codes like a space.
    EXPECT_EQ(6u, Width(f, u" "));
    EXPECT_EQ(12u, Width(f, u"  "));
    EXPECT_EQ(Width(f, u"  "), Width(f, u"\x7F "));
    // Letters tuck into each other's free bands; plain glyphs do not overlap.
    u32 ab = Width(f, u"AB"), a = Width(f, u"A");
    EXPECT_GT(ab, a);
    EXPECT_EQ(Width(f, u"!!"), 2 * Width(f, u"!"));
    // Bold makes each plain glyph advance one more.
    EXPECT_EQ(Width(f, u"!!", GR_FONT_BOLD), 2 * (Width(f, u"!") + 1));
    // The text ends at its first 0.
    u32 count = 0;
    std::u16string zero = u"AB";
    zero += u'\0';
    zero += u"CD";
    EXPECT_EQ(ab, Width(f, zero, 0, &count));
    EXPECT_EQ(2u, count);
}

TEST_F(GrFontTest, MeasuringStopsBeforeTheFirstCharacterThatDoesNotFit) {
    HGrFont f = Builtin();
    u32 one = Width(f, u"A"), two = Width(f, u"AA");
    u32 count;
    f32 width;
    // maxWidth in the caller's units: size 21 = line height, so units are pixels.
    GrFontMeasureText(f, u"AAA", 3, (f32)two, 21, 0, &count, &width);
    EXPECT_EQ(2u, count);
    EXPECT_FLOAT_EQ((f32)two, width);
    GrFontMeasureText(f, u"AAA", 3, (f32)two - 1, 21, 0, &count, &width);
    EXPECT_EQ(1u, count);
    EXPECT_FLOAT_EQ((f32)one, width);
    // At size 42 every unit is half a pixel... of the caller, twice the width.
    GrFontMeasureText(f, u"AAA", 3, 100000.0f, 42, 0, nullptr, &width);
    EXPECT_FLOAT_EQ(2.0f * Width(f, u"AAA"), width);
    // Accelerators: the marking underscore counts but takes no room; a second one is drawn.
    EXPECT_EQ(Width(f, u"ab"), Width(f, u"a_b", GR_FONT_ACCELERATORS, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(Width(f, u"a_b"), Width(f, u"a__b", GR_FONT_ACCELERATORS, &count));
    EXPECT_EQ(4u, count);
    EXPECT_ED_ASSERT_IN(GrFontMeasureText(f, u"A", 1, 10, 0, 0, &count, &width), "GrFont");
    EXPECT_ED_ASSERT_IN(GrFontMeasureText(f, u"A", 1, 10, 21, 0, nullptr, nullptr), "GrFont");
}

TEST_F(GrFontTest, RangesLoadOnFirstUseAndArePurgedAfterDisuse) {
    GrFontMetrics metrics = {18, 21};
    HGrFont f = Keep(GrFontCreate(0, &metrics));
    // A range for 0x20-0x7F of the glyphs 0x20..0x7E (0x20 borrowed from '!').
    std::string glyphs = BuiltinGlyphs(33, 34) + BuiltinGlyphs(33, 127);
    TestWriteFile(Path("ascii.fnt"), glyphs);
    std::u16string name = TestClientPath(Path("ascii.fnt"));
    GrFontAddRange(f, 0x20, 0x80, name.c_str());
    CIGrFont* o = IGrFontFromHandle(f);
    CIGrFont::Range* r = o->ranges.data[0];
    EXPECT_EQ((u32)GR_FONT_RANGE_ADDED, r->state);
    CIGrFont::Range* found;
    EXPECT_NE(nullptr, IGrFontFindGlyph(o, 0x7E, &found));
    EXPECT_EQ((u32)GR_FONT_RANGE_LOADED, r->state);
    EXPECT_EQ(nullptr, IGrFontFindGlyph(o, 0x7F, &found));
    EXPECT_EQ(nullptr, IGrFontFindGlyph(o, 0x20, &found));  // a space never has a glyph
    // Purged after five minutes without use, read again on demand.
    clock.Advance(300000);
    GrFontEndFrame();
    GrFontPurgeRanges();
    EXPECT_EQ((u32)GR_FONT_RANGE_LOADED, r->state);
    clock.Advance(1);
    GrFontEndFrame();
    GrFontPurgeRanges();
    EXPECT_EQ((u32)GR_FONT_RANGE_UNLOADED, r->state);
    EXPECT_EQ(0u, r->data.count);
    EXPECT_NE(nullptr, IGrFontFindGlyph(o, 0x41, &found));
    EXPECT_EQ((u32)GR_FONT_RANGE_LOADED, r->state);

    // A missing file: logged once, its characters advance like spaces.
    TestLogCapture log;
    std::u16string missing = TestClientPath(Path("missing.fnt"));
    GrFontAddRange(f, 0x100, 0x180, missing.c_str());
    EXPECT_EQ(Width(f, u"  "), Width(f, u"\x101\x102"));
    EXPECT_EQ(1u, log.Count("Failed to load font range 0x100 - 0x180"));
    // Malformed glyph data and glyphs past the last code refuse the range the same way.
    TestWriteFile(Path("bad.fnt"), std::string("\x32\x07\x55", 3));
    std::u16string bad = TestClientPath(Path("bad.fnt"));
    GrFontAddRange(f, 0x200, 0x210, bad.c_str());
    TestWriteFile(Path("long.fnt"), BuiltinGlyphs(33, 40));
    std::u16string extra = TestClientPath(Path("long.fnt"));
    GrFontAddRange(f, 0x300, 0x302, extra.c_str());
    EXPECT_EQ(nullptr, IGrFontFindGlyph(o, 0x200, &found));
    EXPECT_EQ(nullptr, IGrFontFindGlyph(o, 0x300, &found));
    EXPECT_TRUE(log.Contains("Failed to load font range 0x200 - 0x210"));
    EXPECT_TRUE(log.Contains("Failed to load font range 0x300 - 0x302"));
}

TEST_F(GrFontTest, TextModels) {
    HGrFont f = Builtin();
    const f32 origin[3] = {10, 20, 0.5f}, clip[4] = {-1000, -1000, 1000, 1000};
    const u8 colour[4] = {255, 255, 255, 255};
    HGrModel m = Keep(GrFontBuildModel(f, u"Hello", 5, 21, origin, clip, colour, GR_FONT_UNDERLINE));
    CIGrModel* o = IGrModelFromHandle(m);
    EXPECT_EQ(6u, o->layer);
    ASSERT_EQ(1u, o->parts.count);
    GrModelPart& p = o->parts.data[0];
    auto* block = static_cast<GrPlainBlock*>(p.material->stageBlock);
    EXPECT_EQ((Words{7, 0x19A, 0x3E0}),
              (Words{block->ops.data[0], block->stageFlags.data[0], p.material->materialFlags}));
    // Op 7 blends: the automatic sort order is the translucent one.
    EXPECT_EQ(11u, p.material->sortOrder);
    EXPECT_EQ((u32)(GR_FVF_POSITION | GR_FVF_TEX0), p.geoset->vertexData->format);
    EXPECT_EQ(4u, p.geoset->vertexData->vertexCount);
    EXPECT_EQ(6u, p.geoset->indices.count);
    const f32* v = (const f32*)p.geoset->vertexData->bytes.data;
    u32 w = Width(f, u"Hello");
    // The quad runs from the origin over the text's width (one spare column at each side)
    // and the line's height; texture coordinates sit inside the sheet by half a texel.
    EXPECT_FLOAT_EQ(10.0f, v[0]);
    EXPECT_FLOAT_EQ(10.0f + w + 1, v[5]);
    EXPECT_FLOAT_EQ(41.0f, v[1]);
    EXPECT_FLOAT_EQ(20.0f, v[11]);
    EXPECT_FLOAT_EQ(0.5f, v[2]);
    EXPECT_GT(v[3], 0.0f);
    EXPECT_LT(v[8], 1.0f);
    EXPECT_EQ(1u, IGrFontSheetCount());
    // The underline is coverage 255 on the last text row: the page's pixels show it.
    CIGrTexture* t = p.material->textureSet->textures.data[0];
    EXPECT_NE(nullptr, t);

    // An empty or fully clipped text still yields one quad of zero height.
    const f32 away[4] = {5000, 5000, 6000, 6000};
    HGrModel empty = Keep(GrFontBuildModel(f, u"Hello", 5, 21, origin, away, colour, 0));
    GrModelPart& e = IGrModelFromHandle(empty)->parts.data[0];
    const f32* ev = (const f32*)e.geoset->vertexData->bytes.data;
    EXPECT_EQ(4u, e.geoset->vertexData->vertexCount);
    EXPECT_FLOAT_EQ(ev[1], ev[11]);
    EXPECT_ED_ASSERT_IN(GrFontBuildModel(f, nullptr, 1, 21, origin, clip, colour, 0), "GrFont");
    EXPECT_ED_ASSERT_IN(GrFontBuildModel(f, u"a", 1, 0, origin, clip, colour, 0), "GrFont");
}

TEST_F(GrFontTest, AutomaticLevelsComeFromTheGlyphs) {
    GrFontMetrics metrics = {18, 21};
    HGrFont f = Keep(GrFontCreate(1, &metrics));
    TestWriteFile(Path("auto.fnt"), BuiltinGlyphs(33, 127));
    std::u16string name = TestClientPath(Path("auto.fnt"));
    GrFontAddRange(f, 33, 127, name.c_str());
    Width(f, u"A");
    CIGrFont* o = IGrFontFromHandle(f);
    // Two-level glyphs: the peak of the inner levels is the first (none counted), the
    // percentiles of the ramps the ends.
    EXPECT_EQ((Words{0, 1, 1, 255}), (Words{o->desc.level0, o->desc.level1, o->desc.level2, o->desc.level3}));
    EXPECT_EQ(0u, o->desc.threshold);
    EXPECT_EQ((Words{1, 6}), (Words{o->desc.letterSpacing, o->desc.spaceAdvance}));
}

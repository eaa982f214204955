// Form files: loading with its log texts, and a form's sizes and positions applied to children.
#include <array>
#include <unordered_map>

#include "Base/Rtl/Str.h"
#include "Fr/FrTestUtil.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

using namespace frtest;

namespace {

// Two different names with the same case-insensitive hash.
std::pair<std::u16string, std::u16string> Colliding() {
    // The pair is kept in a static, so the search below runs once per process and later calls get
    // the same two names.
    static std::pair<std::u16string, std::u16string> found;
    if (!found.first.empty()) return found;
    std::unordered_map<u32, u32> seen;
    // The loop has no bound because a repeat must come: with a well-spread 32-bit hash it is
    // expected after roughly 2^16 names.
    for (u32 i = 0;; i++) {
        std::u16string name = u"N";
        // Writes i in base 26 with the lowest digit first: 0 gives "N", 26 gives "Nab", 27 gives
        // "Nbb". The last digit is never 'a', so two values of i cannot give one name, and the
        // letters are all lower case, so the names differ by more than case.
        for (u32 v = i; v; v /= 26) name += (char16_t)(u'a' + v % 26);
        // emplace leaves an existing entry alone, so on a repeat it->second is still the index of
        // the earlier name, from which that name is rebuilt below.
        auto [it, fresh] = seen.emplace(StrHashIW(name.c_str()), i);
        if (!fresh) {
            std::u16string other = u"N";
            for (u32 v = it->second; v; v /= 26) other += (char16_t)(u'a' + v % 26);
            found = {other, name};
            return found;
        }
    }
}

// Cuts each UTF-16 unit to one char, which is right for ASCII only; the names passed here are an
// 'N' and lower-case letters.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class FrFormTest : public FrFixture {
protected:
    void SetUp() override {
        FrFixture::SetUp();
        // The form store must start empty: the 16-bit test below checks exact control indices in
        // log texts and return values.
        FrFormsReset();
        FrSetScreenSize(1024, 768);
    }
    void TearDown() override {
        FrFixture::TearDown();
        FrFormsReset();
    }
    std::u16string Write(const std::u16string& text) {
        // Counts up over all tests of the process, so two forms written in one run do not share a
        // file name.
        static int serial;
        std::string posix = std::string(TestDataRoot()) + "/form" + std::to_string(serial++) + ".txt";
        TestWriteFile(posix, Utf16File(text));
        return TestClientPath(posix);
    }
    // A window of the given client size whose form has one control "Ctl".
    HFrame Window(float w, float h, const wchar* form, float frameW = 0) {
        // The control gets both child id 1 and the name "Ctl": forms read from a file find it by
        // name, forms defined in code by id.
        HFrame win = Make();
        FrSetRectAnchored(win, FrPoint{0, 0}, FrSize{w, h});
        HFrame ctl = Make(win, ProcA, 0, 1, u"Ctl");
        // Only a width is given here; the height of 30 expected in the "R" case still comes from
        // the form.
        if (frameW) FrSetRectAnchored(ctl, FrPoint{0, 0}, FrSize{frameW, 0});
        FrPlacement p;
        FrGetPlacement(ctl, &p);
        p.flags |= 0x1;
        FrSetPlacement(ctl, &p);
        // Zero is the answer for an unknown form, so this catches a misspelt name before the
        // geometry is compared.
        EXPECT_NE(0u, FrApplyLayout(win, form));
        FrLayoutPass();
        return ctl;
    }
    // Turns position and size into edges. y grows upwards, so y0 is the lower edge and y1 the
    // upper one.
    FrRect Rel(HFrame f) {
        FrPoint p;
        FrSize s;
        FrGetGeometry(f, &p, &s, nullptr, nullptr);
        return FrRect{p.x, p.y, p.x + s.w, p.y + s.h};
    }
};

TEST_F(FrFormTest, LoadingLogsBadLinesAndKeepsTheRest) {
    TestLogCapture log;
    auto [first, second] = Colliding();
    // Good and bad sections are mixed on purpose: [Dlg] stands before the faulty ones and must
    // still apply afterwards. 'Free' has no anchor letters and its form no DefSize, which is what
    // the log is expected to complain about.
    FrLoadForms(Write(u"[Dlg]\nDefSize=400,300\nCtl=10,20,100,30,LT\n[" + first + u"]\nDefSize=1,1\n[" + second +
                      u"]\nDefSize=1,1\n"
                      u"[NoSize]\nFree=0,0,10,10\nFixed=0,0,10,10,LT\nScreen=0,0,10,10,S\n"
                      u"[Dup]\nDefSize=10,10\n" + first + u"=1,1,1,1,LT\n" + second + u"=2,2,2,2,LT\n")
                    .c_str());
    // The message names the later of the two colliding forms, as the earlier one already holds the
    // hash.
    EXPECT_TRUE(log.Has(2, "Frame: Form '" + Narrow(second) + "' hashes to same value as an existing form."));
    EXPECT_TRUE(log.Has(2, "Control 'Free' in form 'NoSize' requires a non-zero 'DefSize' width value"));
    EXPECT_TRUE(log.Has(2, "Control 'Free' in form 'NoSize' requires a non-zero 'DefSize' height value"));
    EXPECT_TRUE(log.Has(
        2, "Frame: Control key '" + Narrow(second) +
               "' in form 'Dup' hashes to the same value as another key in the same section."));
    // Both messages belong to 'Free', one for the width and one for the height.
    EXPECT_EQ(2u, log.Count("in form 'NoSize' requires"));  // neither Fixed nor Screen
    EXPECT_EQ(0u, FrApplyLayout(0, u"Unknown"));
    // The section is written [Dlg], so this lookup also shows that form names ignore case.
    HFrame ctl = Window(500, 400, u"DLG");
    FrRect r = Rel(ctl);
    EXPECT_FLOAT_EQ(10, r.x0);
    EXPECT_FLOAT_EQ(100, r.x1 - r.x0);
    EXPECT_FLOAT_EQ(400 - 20 - 30, r.y0);  // y measured down from the top

    // Drops the messages of the first load so that the next check sees those of the missing file
    // alone.
    log.Clear();
    FrLoadForms(u"/no/such/form/file");
    EXPECT_TRUE(log.Has(2, "Frame: Failed to load form file /no/such/form/file"));
    EXPECT_ED_ASSERT_IN(FrLoadForms(nullptr), "FrForm");
}

TEST_F(FrFormTest, AnchoredSizesAndPositions) {
    // Each form is designed for 400 by 300 and applied to a 500 by 400 window. The anchors are
    // also spelt "lt" and "R T" to show that case and blanks do not matter.
    FrLoadForms(Write(u"[L]\nDefSize=400,300\nCtl=10,20,100,30,lt\n"
                      u"[LR]\nDefSize=400,300\nCtl=10,20,100,30,LRT\n"
                      u"[R]\nDefSize=400,300\nCtl=10,20,100,30,R T\n"
                      u"[B]\nDefSize=400,300\nCtl=10,250,100,30,LB\n"
                      u"[C]\nDefSize=400,300\nCtl=10,20,100,30\n")
                    .c_str());
    struct Case {
        const wchar* form;
        float frameW;  // a frame width of its own (0: from the form)
        FrRect expect;
    };
    // In "LR" the designed right margin is 400 - 10 - 100 = 290, so the right edge lands at 500 -
    // 290 = 210 and the width grows from 100 to 200. The top distance of 20 gives y from 400 - 20
    // - 30 = 350 to 380.
    const Case cases[] = {
        {u"L", 0, {10, 350, 110, 380}},
        {u"LR", 0, {10, 350, 210, 380}},
        {u"R", 100, {110, 350, 210, 380}},  // 500 + 10 + 100 - 400 - 100
        {u"B", 0, {10, 20, 110, 50}},       // bottom edge 20 above the parent's, as designed
        {u"C", 0, {60, 300, 160, 330}},     // centred: 50 + 10 + 250 - 200 - 50 across, 70 down
    };
    for (const Case& c : cases) {
        HFrame ctl = Window(500, 400, c.form, c.frameW);
        FrRect r = Rel(ctl);
        std::string name(c.form, c.form + std::char_traits<char16_t>::length(c.form));
        EXPECT_FLOAT_EQ(c.expect.x0, r.x0) << name;
        EXPECT_FLOAT_EQ(c.expect.y0, r.y0) << name;
        EXPECT_FLOAT_EQ(c.expect.x1, r.x1) << name;
        EXPECT_FLOAT_EQ(c.expect.y1, r.y1) << name;
        // Destroying the parent takes the control with it, so the next case starts with its own
        // window alone.
        FrDestroy(FrGetParent(ctl));
    }
}

TEST_F(FrFormTest, FormDefinedInCodeMatchesByChildId) {
    HFrame win = Make();
    FrSetRectAnchored(win, FrPoint{0, 0}, FrSize{200, 100});
    HFrame ctl = Make(win, ProcA, 0, 7);
    FrPlacement p;
    FrGetPlacement(ctl, &p);
    p.flags = 0x1;
    FrSetPlacement(ctl, &p);
    // Columns are child id, x, y, width, height, anchors and minimum width. 0x2 | 0x8 acts like
    // "LT" in a file: x stays 5 and y is measured from the top.
    const u32 controls[1][8] = {{7, 5, 5, 40, 20, 0x2 | 0x8, 50, 0}};
    FrIntSize design{200, 100};
    EXPECT_EQ(1u, FrDefineLayout(win, u"CodeForm", &design, 1, controls));
    FrLayoutPass();
    FrRect r = Rel(ctl);
    EXPECT_FLOAT_EQ(5, r.x0);
    EXPECT_FLOAT_EQ(50, r.x1 - r.x0);  // raised to the control's minimum width
    EXPECT_FLOAT_EQ(100 - 5 - 20, r.y0);
    FrSize d;
    FrGetPreferredSize(&d, win);
    EXPECT_FLOAT_EQ(200, d.w);  // the design size of the window's own form
    EXPECT_ED_ASSERT_IN(FrDefineLayout(win, u"Empty", &design, 0, controls), "FrForm");
}

TEST_F(FrFormTest, AFormWhoseControlsDoNotFitSixteenBitsIsRefused) {
    TestLogCapture log;
    // 65,535 controls fit; one more does not, nor does a form whose first control lies past
    // index 65,535. The forms before and after still apply to their own controls.
    auto controls = [](u32 n) {
        // The names run C0, C1, C2 and so on, so no two lines share a key.
        std::u16string text;
        for (u32 i = 0; i < n; i++) {
            std::string line = std::string("C").append(std::to_string(i)).append("=1,1,1,1,LT\n");
            text += std::u16string(line.begin(), line.end());
        }
        return text;
    };
    FrLoadForms(Write(std::u16string(u"[Before]\nDefSize=400,300\nCtl=10,20,100,30,LT\n[Huge]\nDefSize=10,10\n")
                          .append(controls(65536))
                          .append(u"[After]\nDefSize=400,300\nCtl=30,20,100,30,LT\n"))
                    .c_str());
    // 'Before' holds index 0, so 'Huge' would need 1 to 65,536, one past the 16-bit range.
    EXPECT_TRUE(log.Has(2, "Frame: Form 'Huge' is ignored: its 65536 controls from index 1 do not fit in 16 bits."));
    EXPECT_EQ(0u, FrApplyLayout(0, u"Huge"));
    // The two forms differ in x alone, 10 against 30, so a mix-up of their control ranges would
    // show here.
    EXPECT_FLOAT_EQ(10, Rel(Window(500, 400, u"Before")).x0);
    EXPECT_FLOAT_EQ(30, Rel(Window(500, 400, u"After")).x0);

    // Forms defined in code are held to the same limits.
    auto define = [](const wchar* name, u32 count, float x) {
        // Child id 1 matches the control made further down, and x tells the forms apart.
        std::vector<std::array<u32, 8>> rows(count, std::array<u32, 8>{1, (u32)x, 20, 100, 30, 0x2 | 0x8, 0, 0});
        FrIntSize design{400, 300};
        return FrDefineLayout(0, name, &design, count, (const u32(*)[8])rows.data());
    };
    log.Clear();
    EXPECT_EQ(0u, define(u"CodeHuge", 65536, 0));
    EXPECT_TRUE(
        log.Has(2, "Frame: Form 'CodeHuge' is ignored: its 65536 controls from index 2 do not fit in 16 bits."));
    EXPECT_EQ(0u, FrApplyLayout(0, u"CodeHuge"));
    // The refused forms took no indices, so 'Full' covers 2 to 65,534. The result is one past its
    // last index: 2 + 65,533 = 65,535.
    EXPECT_EQ(65535u, define(u"Full", 65533, 0));
    EXPECT_EQ(65536u, define(u"Last", 1, 40));  // its one control has index 65,535
    EXPECT_EQ(0u, define(u"Past", 1, 50));
    EXPECT_TRUE(log.Has(2, "Frame: Form 'Past' is ignored: its 1 controls from index 65536 do not fit in 16 bits."));
    EXPECT_EQ(0u, FrApplyLayout(0, u"Past"));
    HFrame win = Make();
    FrSetRectAnchored(win, FrPoint{0, 0}, FrSize{500, 400});
    HFrame ctl = Make(win, ProcA, 0, 1);
    FrPlacement p;
    FrGetPlacement(ctl, &p);
    p.flags = 0x1;
    FrSetPlacement(ctl, &p);
    EXPECT_EQ(65536u, FrApplyLayout(win, u"Last"));
    FrLayoutPass();
    // 40 is the x of 'Last'; 'Full' has 0 and 'Before' 10, so an index cut short would give
    // another value.
    EXPECT_FLOAT_EQ(40, Rel(ctl).x0);
}

}  // namespace

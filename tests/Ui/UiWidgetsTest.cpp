// The small pieces of the shell: the seconds counter, the recharge clock's cover, the text
// style descriptions of the developer dialog.
#include <math.h>

#include "Gr/GrDyn.h"
#include "Gr/GrInt.h"
#include "Support/TestText.h"
#include "Ui/DlgDev.h"
#include "Ui/GmClock.h"
#include "Ui/UiSeconds.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

class UiWidgetsTest : public UiFixture {};

// Vertices() casts the dynaset's raw vertex bytes to this struct, so field order and size must
// match what the clock writes.
struct ClockVertex {
    float x, y, z;
    u32 colour;
    float u, v;
};

// Returns a copy, so a result taken earlier keeps its values when the clock later moves on and
// changes its geometry.
std::vector<ClockVertex> Vertices(const GmClock& clock) {
    GrDynaset* d = GrCast<GrDynaset>(clock.Geometry(), GR_KIND_DYNAMIC);
    const ClockVertex* v = (const ClockVertex*)d->vertexBytes.data;
    return std::vector<ClockVertex>(v, v + d->vertexCount);
}

// Rounds to thousandths so that small float errors in the computed hand position don't break the
// exact string comparisons.
std::string Points(const std::vector<ClockVertex>& v) {
    std::string out;
    for (const ClockVertex& p : v) {
        char buf[32];
        snprintf(buf, sizeof buf, "(%g,%g)", roundf(p.x * 1000) / 1000, roundf(p.y * 1000) / 1000);
        out += buf;
    }
    return out;
}

}  // namespace

TEST_F(UiWidgetsTest, SecondsCounterCountsAndFormats) {
    UiSecondsCounter c;
    c.Set(-3);
    EXPECT_EQ(-3, c.Get());
    // The sign is not shown: -3 reads as 00 minutes, 03 seconds.
    EXPECT_EQ("1130{7:'00',8:'03'}", Describe(c.Format()));
    // Starts at 9, a value Add never reports here, so the check for 0 proves that Add writes the
    // flag even when nothing changes.
    u32 changed = 9;
    // -3 + 0.4 is -2.6, which still rounds down to -3. The fraction is kept for the next Add.
    EXPECT_EQ(-3, c.Add(0.4f, &changed));
    EXPECT_EQ(0u, changed);
    EXPECT_EQ(-2, c.Add(0.7f, &changed)) << "-1.9 rounds down to -2";
    EXPECT_EQ(1u, changed);
    EXPECT_EQ("1130{7:'00',8:'02'}", Describe(c.Format()));
    c.Set(3725);
    // 3725 is 62 * 60 + 5; minutes run past 59 instead of carrying into hours.
    EXPECT_EQ("1130{7:'62',8:'05'}", Describe(c.Format()));
}

// The cover fans from the centre through the hand and the remaining corners back to the
// middle of the top edge: 5 triangles at the start, 3 half-way, and it stays when the time
// is up.
TEST_F(UiWidgetsTest, RechargeClockCover) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi(false));
    In([] {
        GmClock clock(4.0f);
        const float rect[4] = {0, 0, 2, 2};
        HGrModel model = clock.CreateModel(rect);
        ASSERT_NE(nullptr, model);
        auto start = Vertices(clock);
        ASSERT_EQ(15u, start.size());
        EXPECT_EQ("(1,1)(1,2)(2,2)(1,1)(2,2)(2,0)(1,1)(2,0)(0,0)(1,1)(0,0)(0,2)(1,1)(0,2)(1,2)", Points(start));
        for (const ClockVertex& v : start) {
            EXPECT_EQ(0xFFFFFFFFu, v.colour);
            EXPECT_EQ(0.5f, v.u);
        }
        EXPECT_EQ(1u, clock.Advance(2.0f));
        auto half = Vertices(clock);
        ASSERT_EQ(9u, half.size());
        // At 2 of 4 seconds the hand points to (1,0), so only the two left corners remain before
        // the top middle.
        EXPECT_EQ("(1,1)(1,0)(0,0)(1,1)(0,0)(0,2)(1,1)(0,2)(1,2)", Points(half));
        clock.Set(1.0f, 4.0f);
        EXPECT_EQ(12u, Vertices(clock).size()) << "a quarter: the hand on the right edge";
        // Each point here prints as five characters, so this skips the centre and picks the second
        // vertex, the hand.
        EXPECT_EQ("(2,1)", Points(Vertices(clock)).substr(5, 5));
        // 1 + 10 passes the duration, so the elapsed time stops at 4 and the quarter cover's 12
        // vertices remain.
        EXPECT_EQ(0u, clock.Advance(10.0f));
        EXPECT_EQ(4.0f, clock.Elapsed());
        EXPECT_EQ(12u, Vertices(clock).size()) << "the last cover stays";
        EXPECT_ED_ASSERT_IN(clock.Set(5.0f, 4.0f), "GmClock");
        HandleClose(model);
    });
}

TEST_F(UiWidgetsTest, TextStyleDescriptions) {
    Array<wchar> out;
    ConstTxtStyleRec row = {};
    // In order: font, effect bits, then red, green and blue, each printed as one hex digit, so 10,
    // 11, 12 gives 0xABC.
    row.values[0] = 3, row.values[1] = 0x11, row.values[2] = 10, row.values[3] = 11, row.values[4] = 12;
    DlgDevTextDescribe(7, &row, 21.5f, &out);
    EXPECT_EQ(
        "    * Style: HEADER_1 (7)\n    * Font: HEADER_1 (3)\n    * Effects: 0x11 (Bold, Shadow)\n"
        "    * Color (RGB): 0xABC (10, 11, 12)\n    * Height: 21.5\n\n",
        TestNarrow(out.data));
    row.values[0] = 9, row.values[1] = 0x200;
    DlgDevTextDescribe(14, &row, 8, &out);
    EXPECT_NE(std::string::npos, TestNarrow(out.data).find("Style: ? (14)\n    * Font: ? (9)"));
    EXPECT_NE(std::string::npos, TestNarrow(out.data).find("* Effects: 0x200 (?)\n"));
    // A known bit keeps its name, and the unknown remainder adds a "?" after it.
    row.values[1] = 0x201;
    DlgDevTextDescribe(0, &row, 8, &out);
    EXPECT_NE(std::string::npos, TestNarrow(out.data).find("* Effects: 0x201 (Bold, ?)\n"));
    row.values[1] = 0;
    DlgDevTextDescribe(0, &row, 8, &out);
    EXPECT_NE(std::string::npos, TestNarrow(out.data).find("* Effects: 0\n"));
}

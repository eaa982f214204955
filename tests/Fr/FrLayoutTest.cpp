// The layout part: relative rules placing children, and the size they need.
#include <map>

#include "Fr/FrTestUtil.h"

using namespace frtest;

namespace {

class FrLayoutTest : public FrPlacedFixture {
protected:
    void SetUp() override {
        FrPlacedFixture::SetUp();  // pixel unit 1: text style 0's line is 14
        owner_ = Make();
        FrSetRectAnchored(owner_, FrPoint{0, 0}, FrSize{400, 300});
    }
    HFrame Child(u32 id, float w, float h) {
        HFrame c = Make(owner_, ProcA, 0, id);
        measured_[c] = FrSize{w, h};
        return c;
    }
    HFrame owner_ = 0;
};

TEST_F(FrLayoutTest, RelativeRules) {
    const float line = FrGetFontLineHeight(0);
    HFrame a = Child(1, 100, 20);
    HFrame b = Child(2, 60, 10);
    HFrame c = Child(3, 60, 10);
    HFrame d = Child(4, 500, 10);
    FrAddLayoutEntry(owner_, 1, 0x1, 0xFFFFFFFF);           // first: relative to the client area
    FrAddLayoutEntry(owner_, 2, 0x1 | 0x100, 0xFFFFFFFF);   // directly above, left edges aligned
    FrAddLayoutEntry(owner_, 3, 0x8 | 0x100 | 0x20, 1);     // below a, one line between
    FrAddLayoutEntry(owner_, 4, 0x2, 1);                    // right of a, pulled back inside
    FrLayoutPass();
    FrLayoutPass();
    EXPECT_EQ((std::vector<float>{150, 140, 250, 160}), (std::vector<float>{Rel(a).x0, Rel(a).y0, Rel(a).x1, Rel(a).y1}));
    EXPECT_FLOAT_EQ(150, Rel(b).x0);
    EXPECT_FLOAT_EQ(160, Rel(b).y0);
    EXPECT_FLOAT_EQ(150, Rel(c).x0);
    EXPECT_FLOAT_EQ(140 - line - 10, Rel(c).y0);
    // d is wider than the free room: its size is its own, its position kept inside the area.
    EXPECT_FLOAT_EQ(0, Rel(d).x0);
    EXPECT_TRUE(FrTestStyle(a, 0x300) == 0x300);
}

TEST_F(FrLayoutTest, MeasureRowsAndHiddenChildren) {
    const float line = FrGetFontLineHeight(0);
    Child(1, 50, 20);
    Child(2, 50, 20);
    FrAddLayoutEntry(owner_, 1, 0x400 | 0x100 | 0x800, 0xFFFFFFFF);
    FrAddLayoutEntry(owner_, 2, 0x400 | 0x200 | 0x800 | 0x20, 0xFFFFFFFF);
    FrSize need;
    FrGetPreferredSize(&need, owner_);
    // Two 50-wide regions in one row: their widths plus one line between.
    EXPECT_FLOAT_EQ(100 + line, need.w);
    EXPECT_FLOAT_EQ(20, need.h);

}

TEST_F(FrLayoutTest, HiddenChildTakesRoomOnlyWithoutTheFlag) {
    const float line = FrGetFontLineHeight(0);
    const std::pair<u32, float> cases[] = {{0x4000000, 20}, {0, 20 + 80 + line}};
    for (auto& c : cases) {
        owner_ = Make();
        Child(1, 50, 20);
        HFrame hidden = Child(3, 80, 80);
        FrShow(hidden, 0);
        FrAddLayoutEntry(owner_, 1, 0x400 | 0x800, 0xFFFFFFFF);
        FrAddLayoutEntry(owner_, 3, 0x40 | 0x800 | c.first, 0xFFFFFFFF);
        FrSize need;
        FrGetPreferredSize(&need, owner_);
        EXPECT_FLOAT_EQ(c.second, need.h) << c.first;
    }
}

}  // namespace

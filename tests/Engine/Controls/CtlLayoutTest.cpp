// The layout object's docking, flow, margins, hidden children and size query.
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// A child that wants the size kept in its user value (width << 16 | height).
u32 Sized(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_MEASURE) {
        // The width sits above bit 16 and the height in the low 16 bits, so 10x20 is stored as 10
        // << 16 | 20. A height over 0xFFFF would spill into the width.
        uintptr_t v = FrGetUserData(r->frame);
        *((CtlMeasureMsg*)in)->wanted = FrSize{(float)(v >> 16), (float)(v & 0xFFFF)};
        return 0;
    }
    return FrDefProc(r, in, out);
}

class CtlLayoutTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        owner_ = FrCreate(0, 0, 0, frtest::ProcA, 0, nullptr);
        FrSetRectAnchored(owner_, FrPoint{0, 0}, FrSize{100, 200});
        layout_.SetFrame(owner_);
    }
    void TearDown() override {
        // The layout is a member and outlives TearDown, so its nodes are dropped here, before the
        // fixture goes.
        layout_.Clear();
        CtlFixture::TearDown();
    }
    HFrame Child(u32 id, u32 w, u32 h) {
        HFrame c = FrCreate(owner_, 0, id, Sized, 0, nullptr);
        FrSetUserData(c, (uintptr_t)w << 16 | h);
        return c;
    }
    // Covers the owner's whole 100x200 area, then runs the layout pass so that Placed reads
    // settled rectangles.
    void Arrange() {
        layout_.Arrange(FrRect{0, 0, 100, 200});
        FrLayoutPass();
    }
    HFrame owner_ = 0;
    Ui::CLayout layout_;
};

void ExpectRect(FrRect want, FrRect got) {
    EXPECT_FLOAT_EQ(want.x0, got.x0);
    EXPECT_FLOAT_EQ(want.y0, got.y0);
    EXPECT_FLOAT_EQ(want.x1, got.x1);
    EXPECT_FLOAT_EQ(want.y1, got.y1);
}

// Y grows upward and y0 is the lower margin. Child a starts at 2 and ends at 22; its upper margin
// brings the next slot to 25, and the lower margin of b puts it at 27 to 57. The height needed is
// 2 + 20 + 3 + 2 + 30 + 3 = 60.
TEST_F(CtlLayoutTest, BottomDockedFlowStacksUpwardPastMargins) {
    HFrame a = Child(1, 10, 20), b = Child(2, 10, 30);
    layout_.BeginColumn(0x60);
    layout_.AddChild(1, 0x121)->SetMargins(FrRect{0, 2, 0, 3});
    layout_.AddChild(2, 0x121)->SetMargins(FrRect{0, 2, 0, 3});
    layout_.EndGroup();
    Arrange();
    ExpectRect(FrRect{0, 2, 100, 22}, Placed(a));
    ExpectRect(FrRect{0, 27, 100, 57}, Placed(b));
    FrSize need;
    layout_.Measure(&need, FrSize{100, 200});
    EXPECT_FLOAT_EQ(10, need.w);
    EXPECT_FLOAT_EQ(60, need.h);
}

// Without 0x100 a member uses up no room, so a and b both hang from the top edge, 200. In the row
// c takes x 0 to 15, the spacer 15 to 25 and d 25 to 50.
TEST_F(CtlLayoutTest, TopDockedWithoutFlowOverlapsAndRowsFlowSideways) {
    HFrame a = Child(1, 10, 20), b = Child(2, 10, 30), c = Child(3, 15, 5), d = Child(4, 25, 5);
    layout_.BeginColumn(0x60);
    layout_.AddChild(1, 0x30);
    layout_.AddChild(2, 0x30);
    layout_.BeginRow(0x01 | 0x20 | 0x100);
    layout_.AddChild(3, 0x04 | 0x80 | 0x01);
    layout_.AddSpacer(10, 0x04);
    layout_.AddChild(4, 0x04 | 0x80 | 0x01);
    layout_.EndGroup();
    layout_.EndGroup();
    Arrange();
    ExpectRect(FrRect{0, 180, 100, 200}, Placed(a));
    ExpectRect(FrRect{0, 170, 100, 200}, Placed(b));
    ExpectRect(FrRect{0, 0, 15, 5}, Placed(c));
    ExpectRect(FrRect{25, 0, 50, 5}, Placed(d));
}

// The first child takes 60 of the 100 offered and leaves 40 for the second, which wants 60. The
// row's height is that of its tallest member, 12.
TEST_F(CtlLayoutTest, MembersWiderThanTheRowTakeWhatIsLeft) {
    Child(1, 60, 10);
    Child(2, 60, 12);
    layout_.BeginRow(0x60);
    layout_.AddChild(1, 0x04 | 0x80 | 0x01);
    layout_.AddChild(2, 0x04 | 0x80 | 0x01);
    layout_.EndGroup();
    FrSize need;
    layout_.Measure(&need, FrSize{100, 200});
    EXPECT_FLOAT_EQ(100, need.w);  // all of the offered width is used
    EXPECT_FLOAT_EQ(12, need.h);
}

TEST_F(CtlLayoutTest, HiddenChildrenTakeRoomOnlyWhenKeepingIt) {
    HFrame a = Child(1, 10, 20);
    Child(2, 10, 30);
    FrShow(a, 0);
    layout_.BeginColumn(0x60);
    Ui::CLayout::SizeNode* first = layout_.AddChild(1, 0x121);
    layout_.AddChild(2, 0x121);
    layout_.EndGroup();
    FrSize need;
    layout_.Measure(&need, FrSize{100, 200});
    EXPECT_FLOAT_EQ(30, need.h);
    // The node can be changed after the layout is built; the next Measure counts the hidden 20
    // again, and 20 + 30 gives 50.
    first->SetKeepRoom(1);
    layout_.Measure(&need, FrSize{100, 200});
    EXPECT_FLOAT_EQ(50, need.h);
    Arrange();
    ExpectRect(FrRect{0, 20, 100, 50}, Placed(FrGetChild(owner_, 2)));
}

// An empty layout overwrites the result with 0x0. A zero offer sets no limit, so the child gets
// its full 40x30.
TEST_F(CtlLayoutTest, MeasureOfEmptyAndUnboundedOffers) {
    FrSize need{5, 5};
    layout_.Measure(&need, FrSize{10, 10});
    EXPECT_EQ(0, need.w);
    EXPECT_EQ(0, need.h);
    Child(1, 40, 30);
    layout_.BeginColumn(0);
    layout_.AddChild(1, 0x105, FrSize{0, 0}, 0);
    layout_.EndGroup();
    layout_.Measure(&need, FrSize{0, 0});
    EXPECT_FLOAT_EQ(40, need.w);
    EXPECT_FLOAT_EQ(30, need.h);
}

// Mode 1 takes the larger value on each side, 50 over 40 and 30 over 10. Mode 2 ignores what the
// child wants.
TEST_F(CtlLayoutTest, SizeModesCapRaiseAndFix) {
    Child(1, 40, 30);
    struct Case {
        u32 mode;
        FrSize size;
        FrSize want;
    } cases[] = {
        {1, {50, 10}, {50, 30}},  // minimum
        {2, {7, 8}, {7, 8}},      // fixed
    };
    for (const Case& c : cases) {
        // Each case needs a fresh root, otherwise its column would join the one already built.
        layout_.Clear();
        layout_.BeginColumn(0);
        layout_.AddChild(1, 0x105, c.size, c.mode);
        layout_.EndGroup();
        FrSize need;
        layout_.Measure(&need, FrSize{100, 100});
        EXPECT_FLOAT_EQ(c.want.w, need.w) << "mode " << c.mode;
        EXPECT_FLOAT_EQ(c.want.h, need.h) << "mode " << c.mode;
    }
}

TEST_F(CtlLayoutTest, RowSpacerTakesFromTheLeftColumnSpacerIsFilteredAway) {
    HFrame a = Child(1, 10, 10);
    layout_.BeginRow(0x60);
    layout_.AddSpacer(10, 0x04);
    layout_.AddChild(1, 0x04 | 0x80 | 0x01);
    layout_.EndGroup();
    Arrange();
    ExpectRect(FrRect{10, 0, 20, 10}, Placed(a));

    layout_.Clear();
    layout_.BeginColumn(0x60);
    layout_.AddSpacer(10, 0x04);
    layout_.EndGroup();
    // Adding the spacer to the column raised nothing; the assertion comes only when the layout is
    // arranged.
    EXPECT_ED_ASSERT_IN(layout_.Arrange(FrRect{0, 0, 100, 200}), "FrRect");
}

// A member needs exactly one horizontal and one vertical placement. 0x01 lacks the horizontal one
// and 0x04 the vertical one; the other cases name two for the same direction, such as 0x04 with
// 0x08 or 0x01 with 0x10. The expected number tells which check fired.
TEST_F(CtlLayoutTest, InvalidFlagsAndMissingNodesAssert) {
    struct Case {
        u32 flags;
        int line;
    } cases[] = {{0x01, 96}, {0x04, 100}, {0x0C | 0x01, 104}, {0x04 | 0x11, 108}, {0x24 | 0x01, 112}, {0x04 | 0x41, 116}};
    // The flags 0x05 are valid here; what is wrong is that no group is open yet.
    EXPECT_ED_ASSERT(layout_.AddChild(1, 0x05), "CtlLayout", 229);
    layout_.BeginColumn(0);
    for (const Case& c : cases) EXPECT_ED_ASSERT(layout_.AddChild(1, c.flags), "CtlLayout", c.line);
    EXPECT_ED_ASSERT(layout_.AddSpacer(5, 0), "CtlLayout", 307);
    EXPECT_ED_ASSERT(layout_.AddSpacer(5, 0x20), "CtlLayout", 315);
    EXPECT_ED_ASSERT(Ui::CLayout::MakeFlags(4, 0, 0), "CtlLayout", 868);
    EXPECT_EQ(0x04u | 0x01 | 0x80 | 0x100, Ui::CLayout::MakeFlags(0, 2, 1));
    EXPECT_EQ(0x02u | 0x40 | 0x100, Ui::CLayout::MakeFlags(1, 3, 1));
}

}  // namespace

// Placement: the placement rectangle from its flags, the deferred pass, change tolerance,
// clipping, hit testing, the pixel grid and the rectangle placement helpers.
#include <map>

#include "Fr/FrTestUtil.h"

using namespace frtest;

namespace {

class FrRectTest : public FrPlacedFixture {
protected:
    // A frame placed at (x, y) with the given size under the root.
    HFrame Panel(float x, float y, float w, float h) {
        HFrame f = Make();
        FrSetRectAnchored(f, FrPoint{x, y}, FrSize{w, h});
        return f;
    }
};

TEST_F(FrRectTest, PlacementRectangleFromFlags) {
    struct Case {
        float parentW, parentH;
        FrPlacement placement;
        FrRect expect;  // relative to the parent's client origin
    };
    const Case cases[] = {
        {100, 200, {0xA | 0x4, 10, 0, 10, 20}, {10, 0, 90, 20}},     // stretched between margins
        {15, 200, {0xA | 0x4, 10, 0, 10, 20}, {10, 0, 10, 20}},      // right never left of left
        {100, 200, {0x4, 20, 0, 20, 20}, {30, 0, 70, 20}},           // centred
        {100, 200, {0x2 | 0x10, 0, 30, 10, 10}, {0, 170, 10, 190}},  // from the top edge
        {100, 200, {0x2 | 0x10, 0, 10, 10, 30}, {0, 170, 10, 170}},  // reversed: height 0 at 170
        {100, 200, {0x2 | 0x8 | 0x4 | 0x10, 5, 5, 5, 5}, {5, 5, 95, 195}},
        {100, 200, {0x8 | 0x4, 30, 0, 10, 20}, {70, 0, 90, 20}},     // distances from the right
    };
    for (const Case& c : cases) {
        HFrame parent = Panel(100, 100, c.parentW, c.parentH);
        HFrame child = Make(parent);
        FrSetPlacement(child, &c.placement);
        FrLayoutPass();
        FrRect r = Rel(child);
        EXPECT_NEAR(c.expect.x0, r.x0, 0.1f) << c.placement.flags << " " << c.parentW;
        EXPECT_NEAR(c.expect.y0, r.y0, 0.1f) << c.placement.flags << " " << c.parentW;
        EXPECT_NEAR(c.expect.x1, r.x1, 0.1f) << c.placement.flags << " " << c.parentW;
        EXPECT_NEAR(c.expect.y1, r.y1, 0.1f) << c.placement.flags << " " << c.parentW;
        FrDestroy(parent);
    }
}

TEST_F(FrRectTest, ParentsFirstAndTolerance) {
    HFrame parent = Panel(100, 50, 300, 200);
    HFrame child = Make(parent);
    FrSetRectAnchored(child, FrPoint{10, 20}, FrSize{30, 40});
    FrLayoutPass();
    FrRect abs;
    FrGetFrameRect(&abs, child);
    EXPECT_FLOAT_EQ(110, abs.x0);
    EXPECT_FLOAT_EQ(70, abs.y0);
    EXPECT_EQ(1, moved_[child]);
    EXPECT_TRUE(FrGetState(child) & FR_STATE_PLACED);
    FrSetPos(child, FrPoint{10.05f, 20});
    FrLayoutPass();
    EXPECT_EQ(1, moved_[child]);
    FrSetPos(child, FrPoint{10.2f, 20});
    FrLayoutPass();
    EXPECT_EQ(2, moved_[child]);
    FrSize size;
    FrGetGeometry(child, nullptr, &size, nullptr, nullptr);
    EXPECT_NEAR(30, size.w, 1e-4f);
    // Mapping a point to the root adds the client origin.
    FrPoint p;
    FrMapPoint(&p, child, FrPoint{1, 2}, 0);
    EXPECT_NEAR(111.2f, p.x, 1e-4f);
    EXPECT_NEAR(72, p.y, 1e-4f);
    EXPECT_ED_ASSERT_IN(FrMapPoint(&p, child, FrPoint{1, 2}, child), "FrRect");
}

TEST_F(FrRectTest, SizeSettersAndTopLeftPosition) {
    HFrame parent = Panel(0, 0, 100, 200);
    HFrame f = Make(parent);
    FrSetRectAnchored(f, FrPoint{0, 0}, FrSize{20, 40});
    FrSetPosTopLeft(f, FrPoint{5, 10});
    FrLayoutPass();
    FrRect r = Rel(f);
    EXPECT_FLOAT_EQ(190, r.y1);
    EXPECT_FLOAT_EQ(150, r.y0);
    EXPECT_FLOAT_EQ(5, r.x0);
    FrSetWidth(f, -5);
    FrLayoutPass();
    EXPECT_FLOAT_EQ(1, Rel(f).x1 - Rel(f).x0);
    // Centred: the width changes around the same centre.
    FrPlacement centred{0x4, 10, 0, 30, 20};  // 40..80 in 100
    FrSetPlacement(f, &centred);
    FrSetWidth(f, 20);
    FrLayoutPass();
    EXPECT_FLOAT_EQ(50, Rel(f).x0);
    EXPECT_FLOAT_EQ(70, Rel(f).x1);
}

TEST_F(FrRectTest, OutsideTheClipCountsAsHidden) {
    HFrame parent = Panel(0, 0, 100, 100);
    FrPoint none{0, 0};
    FrSetChildOffset(parent, &none);
    HFrame f = Make(parent);
    FrSetRectAnchored(f, FrPoint{150, 0}, FrSize{20, 20});
    FrLayoutPass();
    EXPECT_TRUE(FrGetState(f) & FR_STATE_CLIPPED);
    EXPECT_EQ(0u, FrIsVisible(f));
    FrSetPos(f, FrPoint{50, 50});
    FrLayoutPass();
    EXPECT_EQ(1u, FrIsVisible(f));
    EXPECT_EQ(1u, FrHitTest(FrResolve(f), FrPoint{50, 50}));
    EXPECT_EQ(0u, FrHitTest(FrResolve(f), FrPoint{70, 50}));  // the right edge is outside
}

TEST_F(FrRectTest, MeasuredSizeAndMinimum) {
    HFrame parent = Panel(0, 0, 300, 300);
    HFrame f = Make(parent);
    measured_[f] = FrSize{64, 32};
    FrPlacement p{0x6, 10, 10, 10, 10};  // width and height 0: measured
    FrSetPlacement(f, &p);
    FrLayoutPass();
    EXPECT_FLOAT_EQ(64, Rel(f).x1 - Rel(f).x0);
    EXPECT_FLOAT_EQ(32, Rel(f).y1 - Rel(f).y0);
    FrIntSize min{100, 0};
    FrSetMinSize(f, &min);
    FrLayoutPass();
    EXPECT_FLOAT_EQ(100, Rel(f).x1 - Rel(f).x0);
}

// A frame whose wanted size changes after its parent measured it (a text whose words come
// late) has every arrangement that used its size run again, up through the frames whose own
// measured size came from it; an arrangement that changes a frame it measures does not run
// itself again and again.
TEST_F(FrRectTest, ArrangementsThatMeasuredAFrameRunAgainWhenItsSizeChanges) {
    HFrame outer = Panel(0, 0, 300, 300);
    HFrame box = Make(outer), below = Make(outer), line = Make(box);
    measured_[line] = FrSize{100, 10};
    bool touchLine = false;
    auto measuredHeight = [](HFrame f, float w) {
        FrSize s{0, 0};
        FrGetLayoutSize(&s, f, FrSize{w, 1000});
        return s.h;
    };
    auto place = [](HFrame f, float x0, float y0, float x1, float y1) {
        FrRect r{x0, y0, x1, y1};
        FrLayoutPlace(f, 0x60, &r, nullptr);
    };
    auto base = g_hook;
    g_hook = [&](const char* name, const FrMsgRecord* r, void* in, void* out) -> i64 {
        const float* size = (const float*)in;
        if (r->message == FR_MSG_ARRANGE && r->frame == outer) {
            // The box on top at the height it wants, the other frame below it.
            const float h = measuredHeight(box, size[0]);
            place(box, 0, 0, size[0], h);
            place(below, 0, h, size[0], h + 20);
            return 0;
        }
        if (r->message == FR_MSG_ARRANGE && r->frame == box) {
            if (touchLine) FrUpdateLayout(line);
            place(line, 0, 0, size[0], measuredHeight(line, size[0]));
            return 0;
        }
        if (r->message == FR_MSG_MEASURE && r->frame == box) {
            // The box wants its line's height and a margin of 5 above and below.
            FrSize* wanted = *(FrSize**)(size + 2);
            *wanted = FrSize{size[0], measuredHeight(line, size[0]) + 10};
            return 0;
        }
        return base(name, r, in, out);
    };
    FrInvalidateLayout(outer);
    FrLayoutPass();
    ASSERT_FLOAT_EQ(20, Rel(box).y1 - Rel(box).y0);
    ASSERT_FLOAT_EQ(10, Rel(line).y1 - Rel(line).y0);

    measured_[line] = FrSize{100, 30};
    FrUpdateLayout(line);
    FrLayoutPass();
    EXPECT_FLOAT_EQ(30, Rel(line).y1 - Rel(line).y0) << "the box arranges its line again";
    EXPECT_FLOAT_EQ(40, Rel(box).y1 - Rel(box).y0) << "the frame that measured the box arranges again";
    EXPECT_FLOAT_EQ(40, Rel(below).y0);

    // Once arranged again, a later change reaches them again; a change made by the box's own
    // arrangement leaves the pass to end.
    measured_[line] = FrSize{100, 14};
    touchLine = true;
    FrUpdateLayout(line);
    g_calls.clear();
    FrLayoutPass();
    EXPECT_FLOAT_EQ(24, Rel(box).y1 - Rel(box).y0);
    EXPECT_FLOAT_EQ(24, Rel(below).y0);
    EXPECT_EQ(1u, CountOf(FR_MSG_ARRANGE, outer));
    EXPECT_EQ(1u, CountOf(FR_MSG_ARRANGE, box));
}

TEST_F(FrRectTest, PlaceRectAndInsets) {
    HFrame f = Make();
    measured_[f] = FrSize{20, 10};
    FrRect area{0, 0, 100, 50};
    FrPlaceSize size{};
    FrPlaceRect(f, 0x2, &area, &size, 0);
    EXPECT_FLOAT_EQ(40, size.outX);
    EXPECT_FLOAT_EQ(20, size.outY);
    FrPlaceRect(f, 0x4 | 0x10 | 0x80, &area, &size, 0);
    EXPECT_FLOAT_EQ(0, size.outX);
    EXPECT_FLOAT_EQ(40, size.outY);
    EXPECT_FLOAT_EQ(20, area.x0);  // the placed width came off the left
    FrPlaceSize fixed{0x1 | 0x8, 30, 5};
    FrPlaceRect(f, 0x8 | 0x1, &area, &fixed, 0);
    EXPECT_FLOAT_EQ(70, fixed.outX);
    EXPECT_FLOAT_EQ(30, fixed.outW);
    // A measure pass: the flow steps and the insets between them add up the room needed.
    FrRect open{0, 0, 100, 50};
    FrSize running{0, 0};
    FrLayoutInsetStep(0x4, &open, 3, &running);
    FrLayoutFlowStep(f, 0x4 | 0x10 | 0x100, &open, &running, nullptr);
    FrLayoutInsetStep(0x1 | 0x10, &open, 2, &running);
    FrLayoutFlowStep(f, 0x4 | 0x10 | 0x80, &open, &running, nullptr);
    EXPECT_EQ((std::vector<float>{20 + 20, 10 + 2 + 2}), (std::vector<float>{running.w, running.h}));
    EXPECT_EQ((std::vector<float>{23, 2, 100, 38}), (std::vector<float>{open.x0, open.y0, open.x1, open.y1}));
    {
        EdAssertCatcher catcher;
        try {
            FrPlaceRect(f, 0x4, &area, &size, 0);
            ADD_FAILURE() << "a placement without a vertical flag was accepted";
        } catch (const EdAssertion& a) {
            EXPECT_EQ("No vertical placement flags were specified.", a.expression);
        }
    }
}

TEST(FrRectGrid, RoundAndInset) {
    FrSetScreenSize(1024, 768);
    EXPECT_FLOAT_EQ(3, FrRoundCoord(3.005f));
    EXPECT_FLOAT_EQ(4, FrRoundCoord(3.02f));
    FrPoint p;
    FrSnapPoint(&p, FrPoint{2.4f, 2.6f});
    EXPECT_FLOAT_EQ(2, p.x);
    EXPECT_FLOAT_EQ(3, p.y);
    FrRect r{0, 0, 10, 10};
    FrRectInset(0x1 | 0x8, &r, 4);
    EXPECT_EQ((std::vector<float>{0, 4, 6, 10}), (std::vector<float>{r.x0, r.y0, r.x1, r.y1}));
    FrRectInset(0x1, &r, 50);  // never past the opposite edge
    EXPECT_FLOAT_EQ(10, r.y0);
    EXPECT_ED_ASSERT_IN(FrRectInset(0x2, &r, 1), "FrRect");
}

}  // namespace

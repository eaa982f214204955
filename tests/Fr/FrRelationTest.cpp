// The frame tree: lookups by id and name, creation and drawing orders, and popups.
#include "Fr/FrTestUtil.h"

using namespace frtest;

namespace {

// Builds small frame trees and checks the links between their frames. Each parent keeps its
// children in two separate orders, creation and drawing, and the tests change one and then read
// both to show which operations affect which. Popups have an order of their own, read through
// FrPopupOrder. Many steps depend on the order left by the steps before them, so inserting or
// moving one changes later expectations.
class FrRelationTest : public FrFixture {
protected:
    // The first relation is asked with reference 0, and each later one with the frame just found;
    // the walk ends only when FrGetRelative returns 0.
    std::vector<HFrame> Walk(HFrame parent, u32 first, u32 next) {
        std::vector<HFrame> out;
        for (HFrame f = FrGetRelative(parent, first, 0); f; f = FrGetRelative(parent, next, f)) out.push_back(f);
        return out;
    }
    // The last entry is the topmost popup, the one that hears the deactivation when another is
    // activated.
    std::vector<HFrame> Popups() {
        std::vector<HFrame> out;
        for (FrameRecord* r : FrPopupOrder()) out.push_back(r->handle);
        return out;
    }
};

TEST_F(FrRelationTest, LookupsByIdAndName) {
    HFrame p = Make();
    HFrame first = Make(p, ProcA, 0, 5, u"BtnOk");
    HFrame second = Make(p, ProcA, 0, 5, u"btnok");
    EXPECT_EQ(first, FrGetChild(p, 5));
    // Both children match this name because case is ignored, and the first one entered wins.
    EXPECT_EQ(first, FrFindChildByName(FrResolve(p), u"BTNOK")->handle);
    EXPECT_EQ(0u, FrGetChild(p, 6));
    EXPECT_EQ(p, FrGetParent(first));
    EXPECT_EQ(0u, FrGetParent(root_));
    EXPECT_EQ(5u, FrGetChildId(second));
    FrDestroy(first);
    EXPECT_EQ(second, FrGetChild(p, 5));
    // Only the first named frame was entered.
    EXPECT_EQ(nullptr, FrFindChildByName(FrResolve(p), u"BtnOk"));
    EXPECT_EQ(1u, FrIsAncestor(p, second));
    // A frame counts as its own ancestor, so callers needing a strict ancestor must rule out
    // equality themselves.
    EXPECT_EQ(1u, FrIsAncestor(second, second));
    EXPECT_EQ(0u, FrIsAncestor(second, p));
    EXPECT_EQ(0u, FrIsAncestor(p, 0));
}

TEST_F(FrRelationTest, CreationAndDrawingOrders) {
    HFrame p = Make();
    HFrame a = Make(p), b = Make(p), c = Make(p);
    EXPECT_EQ((std::vector<HFrame>{a, b, c}), Walk(p, FR_REL_FIRST_CREATED, FR_REL_NEXT_CREATED));
    EXPECT_EQ(c, FrGetRelative(p, FR_REL_LAST_CREATED, 0));
    FrSetZOrder(a, 1);
    FrSetZOrder(c, 1);  // equal z: after the sibling that has it
    EXPECT_EQ((std::vector<HFrame>{b, a, c}), Walk(p, FR_REL_FIRST_DRAWN, FR_REL_NEXT_DRAWN));
    EXPECT_EQ(c, FrGetRelative(p, FR_REL_LAST_DRAWN, 0));
    EXPECT_EQ(a, FrGetRelative(p, FR_REL_PREV_DRAWN, c));
    // Setting the z a frame already has must leave the generation number unchanged.
    u32 gen = FrOrderGeneration();
    FrSetZOrder(c, 1);
    EXPECT_EQ(gen, FrOrderGeneration());

    struct Move {
        HFrame frame;
        u32 mode;
        HFrame sibling;
        std::vector<HFrame> expect;
    };
    // The rows are cumulative, each starting from the order the previous one left. Without a
    // sibling, mode 0 moves the frame to the front and mode 1 to the end; with one, mode 0 puts it
    // just after the sibling and mode 1 just before. So a, b, c with {a, 0, b} gives b, a, c. In
    // the last row a is already at the end, and the order stays.
    const Move moves[] = {
        {c, 0, 0, {c, a, b}}, {c, 1, 0, {a, b, c}}, {a, 0, b, {b, a, c}}, {c, 1, b, {c, b, a}}, {a, 7, 0, {c, b, a}},
    };
    for (const Move& m : moves) {
        FrMoveSibling(m.frame, m.mode, m.sibling);
        EXPECT_EQ(m.expect, Walk(p, FR_REL_FIRST_CREATED, FR_REL_NEXT_CREATED)) << m.mode;
        EXPECT_EQ(m.expect.front(), FrGetRelative(p, FR_REL_FIRST_CREATED, 0));
    }
    // The drawing list is untouched by moves.
    EXPECT_EQ((std::vector<HFrame>{b, a, c}), Walk(p, FR_REL_FIRST_DRAWN, FR_REL_NEXT_DRAWN));
    // Refused are a frame as its own sibling, a parent given as the sibling, and moving the root,
    // which has no parent.
    EXPECT_ED_ASSERT_IN(FrMoveSibling(a, 0, a), "FrRelation");
    EXPECT_ED_ASSERT_IN(FrMoveSibling(a, 0, p), "FrRelation");
    EXPECT_ED_ASSERT_IN(FrMoveSibling(root_, 0, 0), "FrRelation");
    EXPECT_ED_ASSERT_IN(FrGetRelative(p, 8, 0), "FrRelation");
    EXPECT_ED_ASSERT_IN(FrGetRelative(p, 2, 0), "FrRelation");

    // Children go last created first.
    HFrame last = FrGetRelative(p, FR_REL_LAST_CREATED, 0);
    g_calls.clear();
    FrDestroyChildren(p);
    std::vector<HFrame> order;
    for (const Call& cl : g_calls)
        if (cl.message == FR_MSG_DESTROY) order.push_back(cl.frame);
    EXPECT_EQ(last, order.front());
    // The moves left the creation list as c, b, a, so destruction runs a, b, c: the list's present
    // order decides, not the time each frame was made.
    EXPECT_EQ((std::vector<HFrame>{a, b, c}), order);
}

TEST_F(FrRelationTest, ChildrenLeavingFromTheMiddleKeepBothOrdersLinkedBothWays) {
    HFrame p = Make(), other = Make();
    HFrame a = Make(p, ProcA, 0, 1), b = Make(p, ProcA, 0, 2), c = Make(p, ProcA, 0, 1), d = Make(p, ProcA, 0, 1),
           e = Make(p, ProcA, 0, 2);
    HFrame stranger = Make(other);
    // Untouched frames draw between these two: d at -1 comes first and b at 2 last, which leaves e
    // in the middle once a and c are gone.
    FrSetZOrder(b, 2);
    FrSetZOrder(d, -1);
    FrDestroy(c);
    FrMoveSibling(e, 0, 0);
    FrDestroy(a);
    EXPECT_EQ((std::vector<HFrame>{e, b, d}), Walk(p, FR_REL_FIRST_CREATED, FR_REL_NEXT_CREATED));
    // Each backward walk must mirror the forward one; a neighbour relinked in one direction only
    // would show up here.
    EXPECT_EQ((std::vector<HFrame>{d, b, e}), Walk(p, FR_REL_LAST_CREATED, FR_REL_PREV_CREATED));
    EXPECT_EQ((std::vector<HFrame>{d, e, b}), Walk(p, FR_REL_FIRST_DRAWN, FR_REL_NEXT_DRAWN));
    EXPECT_EQ((std::vector<HFrame>{b, e, d}), Walk(p, FR_REL_LAST_DRAWN, FR_REL_PREV_DRAWN));
    // Of the frames with one id, the earliest created still there is found.
    EXPECT_EQ(d, FrGetChild(p, 1));
    // e has id 2 as well and now leads the creation list, but moving it does not change which
    // frame the id finds.
    EXPECT_EQ(b, FrGetChild(p, 2));
    // A reference frame must be a child of the frame whose lists are walked.
    EXPECT_ED_ASSERT_IN(FrGetRelative(p, FR_REL_NEXT_CREATED, stranger), "FrRelation");
    EXPECT_ED_ASSERT_IN(FrGetRelative(p, FR_REL_PREV_DRAWN, p), "FrRelation");
}

TEST_F(FrRelationTest, PopupActivationOrder) {
    std::vector<std::pair<HFrame, uintptr_t>> activations;
    // The input pointer itself carries the value, 1 for activated and 0 for deactivated, and is
    // not dereferenced.
    g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message == FR_MSG_ACTIVATE) activations.push_back({r->frame, (uintptr_t)in});
        return -1;
    };
    HFrame tip = Make(0, ProcA, FR_STYLE_POPUP, 0xFFFFFFFF);
    HFrame p1 = Make(0, ProcA, FR_STYLE_POPUP);
    // The first ordinary popup stays above the tooltip frame.
    EXPECT_EQ((std::vector<HFrame>{tip, p1}), Popups());
    FrActivatePopup(tip);
    EXPECT_EQ((std::vector<HFrame>{p1, tip}), Popups());
    HFrame p2 = Make(0, ProcA, FR_STYLE_POPUP);
    // A new popup goes in just below the tooltip frame when that is on top.
    EXPECT_EQ((std::vector<HFrame>{p1, p2, tip}), Popups());
    activations.clear();
    HFrame inside = Make(p1);
    FrActivatePopup(inside);
    // Activating a child raises the popup that holds it, here p1 above p2, while the tooltip frame
    // keeps the last place.
    EXPECT_EQ((std::vector<HFrame>{p2, p1, tip}), Popups());
    // The active popup (the tooltip frame) hears 0 before p1 hears 1.
    EXPECT_EQ((std::vector<std::pair<HFrame, uintptr_t>>{{tip, 0}, {p1, 1}}), activations);
    activations.clear();
    // This frame lies in no popup, so the top one hears 0 and none hears 1.
    FrActivatePopup(Make());
    EXPECT_EQ((std::vector<std::pair<HFrame, uintptr_t>>{{tip, 0}}), activations);
    // Destroying the active popup activates the one below it first.
    FrActivatePopup(tip);
    activations.clear();
    FrDestroy(tip);
    EXPECT_EQ((std::vector<std::pair<HFrame, uintptr_t>>{{tip, 0}, {p1, 1}}), activations);
    EXPECT_EQ((std::vector<HFrame>{p2, p1}), Popups());
}

}  // namespace

// The page-state machine: walks forward and back along the road taken, branches, switches
// and its broken preconditions.
#include <gtest/gtest.h>

#include "Engine/Controls/CtlInterfaceState.h"
#include "Support/TestAssert.h"

namespace {

const char kStateSrc[] = "UiInterfaceState";

// Every link of a machine, next and back per state.
std::vector<std::pair<i32, i32>> StateLinks(const CtlInterfaceState& s, u32 count) {
    std::vector<std::pair<i32, i32>> out;
    for (u32 i = 0; i < count; i++) out.push_back({s.GetNextStateOf((i32)i), s.GetBackStateOf((i32)i)});
    return out;
}

}  // namespace

TEST(CtlInterfaceState, WalksForwardAndBackAlongTheRoadTaken) {
    CtlInterfaceState s(6, 0);
    s.SetNextState(3);
    EXPECT_EQ(3, s.GoNext());
    s.SetNextState(5);
    EXPECT_EQ(5, s.GoNext());
    EXPECT_EQ(3, s.GetBackState());
    EXPECT_EQ(3, s.GoBack());
    EXPECT_EQ(0, s.GoBack());
    EXPECT_EQ(3, s.GetNextState()) << "the link that led forward is kept";
    EXPECT_EQ(3, s.GoNext());
    EXPECT_EQ(5, s.GetNextState());
    // Forbidding Next, and a branch decided later.
    s.SetNextState(-1);
    EXPECT_EQ(-1, s.GetNextState());
    s.SetNextState(4);
    EXPECT_EQ(4, s.GoNext());
    EXPECT_EQ(3, s.GoBack());
}

TEST(CtlInterfaceState, SwitchReplacesAPageWithoutLengtheningTheRoad) {
    CtlInterfaceState s(6, 0);
    s.SetNextState(1);
    s.GoNext();
    // Page 1 replaced by page 2: Next from page 0 now leads to 2, which goes back to 0.
    EXPECT_EQ(1u, s.SwitchTo(2));
    EXPECT_EQ(2, s.GetCurrent());
    EXPECT_EQ(2, s.GetNextStateOf(0));
    EXPECT_EQ(0, s.GetBackState());
    EXPECT_EQ(0, s.GetBackStateOf(1)) << "the old page's links stay";
    auto before = StateLinks(s, 6);
    EXPECT_EQ(0u, s.SwitchTo(2));
    EXPECT_EQ(before, StateLinks(s, 6));
    // From the first page (no back link) a switch changes no other entry.
    CtlInterfaceState first(4, 0);
    auto untouched = StateLinks(first, 4);
    EXPECT_EQ(1u, first.SwitchTo(3));
    untouched[3].second = -1;
    EXPECT_EQ(untouched, StateLinks(first, 4));
    EXPECT_EQ(3, first.GetCurrent());
}

TEST(CtlInterfaceState, ConstructionAndClearedLinks) {
    CtlInterfaceState none(3);
    EXPECT_EQ(-1, none.GetCurrent());
    EXPECT_FALSE(none.IsValid(-1));
    EXPECT_FALSE(none.IsValid(3));
    EXPECT_TRUE(none.IsValid(2));
    CtlInterfaceState s(4, 1);
    s.SetNextState(2);
    s.SetBackStateOf(3, 0);
    s.ClearLinks();
    EXPECT_EQ(1, s.GetCurrent());
    for (auto& l : StateLinks(s, 4)) EXPECT_EQ((std::pair<i32, i32>{-1, -1}), l);
    CtlInterfaceState empty(0);
    empty.ClearLinks();
    EXPECT_FALSE(empty.IsValid(0));
}

TEST(CtlInterfaceState, BrokenPreconditionsAreAssertions) {
    CtlInterfaceState none(3);
    EXPECT_ED_ASSERT_IN(none.GetNextState(), kStateSrc);
    EXPECT_ED_ASSERT_IN(none.GoNext(), kStateSrc);
    EXPECT_ED_ASSERT_IN(none.SetCurrent(3), kStateSrc);
    CtlInterfaceState s(3, 0);
    EXPECT_ED_ASSERT_IN(s.SetNextState(0), kStateSrc);
    EXPECT_ED_ASSERT_IN(s.SetBackStateOf(2, 2), kStateSrc);
    EXPECT_ED_ASSERT_IN(s.GoNext(), kStateSrc);  // no next state
    EXPECT_ED_ASSERT_IN(s.GoBack(), kStateSrc);  // no back state
    s.SetNextState(1);
    s.GoNext();
    // The back state would become its own next state.
    EXPECT_ED_ASSERT_IN(s.SwitchTo(0), kStateSrc);
    EXPECT_ED_ASSERT_IN(s.GetNextStateOf(7), kStateSrc);
}

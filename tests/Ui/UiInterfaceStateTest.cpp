// The page-state machine: walks forward and back along the road taken, branches, switches
// and its broken preconditions.
#include <gtest/gtest.h>

#include "Support/TestAssert.h"
#include "Ui/UiInterfaceState.h"

namespace {

const char kSrc[] = "UiInterfaceState";

// Every link of a machine, next and back per state.
std::vector<std::pair<i32, i32>> Links(const UiInterfaceState& s, u32 count) {
    std::vector<std::pair<i32, i32>> out;
    for (u32 i = 0; i < count; i++) out.push_back({s.GetNextStateOf((i32)i), s.GetBackStateOf((i32)i)});
    return out;
}

}  // namespace

TEST(UiInterfaceState, WalksForwardAndBackAlongTheRoadTaken) {
    UiInterfaceState s(6, 0);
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

TEST(UiInterfaceState, SwitchReplacesAPageWithoutLengtheningTheRoad) {
    UiInterfaceState s(6, 0);
    s.SetNextState(1);
    s.GoNext();
    // Page 1 replaced by page 2: Next from page 0 now leads to 2, which goes back to 0.
    EXPECT_EQ(1u, s.SwitchTo(2));
    EXPECT_EQ(2, s.GetCurrent());
    EXPECT_EQ(2, s.GetNextStateOf(0));
    EXPECT_EQ(0, s.GetBackState());
    EXPECT_EQ(0, s.GetBackStateOf(1)) << "the old page's links stay";
    auto before = Links(s, 6);
    EXPECT_EQ(0u, s.SwitchTo(2));
    EXPECT_EQ(before, Links(s, 6));
    // From the first page (no back link) a switch changes no other entry.
    UiInterfaceState first(4, 0);
    auto untouched = Links(first, 4);
    EXPECT_EQ(1u, first.SwitchTo(3));
    untouched[3].second = -1;
    EXPECT_EQ(untouched, Links(first, 4));
    EXPECT_EQ(3, first.GetCurrent());
}

TEST(UiInterfaceState, ConstructionAndClearedLinks) {
    UiInterfaceState none(3);
    EXPECT_EQ(-1, none.GetCurrent());
    EXPECT_FALSE(none.IsValid(-1));
    EXPECT_FALSE(none.IsValid(3));
    EXPECT_TRUE(none.IsValid(2));
    UiInterfaceState s(4, 1);
    s.SetNextState(2);
    s.SetBackStateOf(3, 0);
    s.ClearLinks();
    EXPECT_EQ(1, s.GetCurrent());
    for (auto& l : Links(s, 4)) EXPECT_EQ((std::pair<i32, i32>{-1, -1}), l);
    UiInterfaceState empty(0);
    empty.ClearLinks();
    EXPECT_FALSE(empty.IsValid(0));
}

TEST(UiInterfaceState, BrokenPreconditionsAreAssertions) {
    UiInterfaceState none(3);
    EXPECT_ED_ASSERT_IN(none.GetNextState(), kSrc);
    EXPECT_ED_ASSERT_IN(none.GoNext(), kSrc);
    EXPECT_ED_ASSERT_IN(none.SetCurrent(3), kSrc);
    UiInterfaceState s(3, 0);
    EXPECT_ED_ASSERT_IN(s.SetNextState(0), kSrc);
    EXPECT_ED_ASSERT_IN(s.SetBackStateOf(2, 2), kSrc);
    EXPECT_ED_ASSERT_IN(s.GoNext(), kSrc);  // no next state
    EXPECT_ED_ASSERT_IN(s.GoBack(), kSrc);  // no back state
    s.SetNextState(1);
    s.GoNext();
    // The back state would become its own next state.
    EXPECT_ED_ASSERT_IN(s.SwitchTo(0), kSrc);
    EXPECT_ED_ASSERT_IN(s.GetNextStateOf(7), kSrc);
}

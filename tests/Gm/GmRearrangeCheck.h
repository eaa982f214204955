// A window that places its own children must place one it makes after it was laid out: the
// children of the given frames stand where arranging those frames again puts them. Run on the
// game's thread after the road that made the children.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "Fr/FrInt.h"

namespace gmtest {

// Lays the frames out, notes where each of their children stands, has the frames arrange
// again and expects every child where it stood; the number of children seen.
inline size_t ExpectChildrenStayWhenRearranged(std::initializer_list<HFrame> parents) {
    FrLayoutPass();
    std::vector<std::pair<HFrame, FrRect>> shown;
    for (HFrame parent : parents)
        for (HFrame k = FrGetRelative(parent, FR_REL_FIRST_CREATED, 0); k;
             k = FrGetRelative(parent, FR_REL_NEXT_CREATED, k))
            shown.push_back({k, FrResolve(k)->rect.frame});
    for (HFrame parent : parents) FrInvalidateLayout(parent);
    FrLayoutPass();
    for (const auto& [k, was] : shown) {
        SCOPED_TRACE(testing::Message() << "child " << FrGetChildId(k));
        const FrRect placed = FrResolve(k)->rect.frame;
        EXPECT_EQ(placed.x0, was.x0);
        EXPECT_EQ(placed.y0, was.y0);
        EXPECT_EQ(placed.x1, was.x1);
        EXPECT_EQ(placed.y1, was.y1);
    }
    return shown.size();
}

}  // namespace gmtest

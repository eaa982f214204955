// Two-dimensional bit arrays, the grid-ray walker and the polygon helpers.
#include <gtest/gtest.h>

#include <math.h>

#include <set>
#include <utility>
#include <vector>

#include "Engine/Services/MsBitArray2d.h"
#include "Engine/Services/MsGridRay.h"
#include "Engine/Services/MsPolygon.h"
#include "Support/TestAssert.h"
#include "Support/TestRng.h"

namespace {

// Tests three independent helpers: chained bit-array blocks, a walker that steps a ray through
// grid cells, and polygon functions. The ray tests share a fixture whose walker must be started
// successfully before Walk collects its cells. Fixed rays pin down the entry, corner and length
// rules, and random segments then compare the walk with cells worked out from sampled points.
TEST(BitArray2d, BlocksAndWords) {
    BitArray2d head;
    BitArray2d::EnsureWords(&head, 2);
    // The head itself is block 0. The argument is the highest index needed and not a count: asking
    // for 2 gives three words.
    EXPECT_EQ(head.words.data, BitArray2d::GetBlock(&head, 0));
    head.words.data[1] = 0x5;
    // Block 2 has to exist, so two blocks are chained behind the head.
    BitArray2d::EnsureBlocks(&head, 2);
    u32* second = BitArray2d::GetBlock(&head, 2);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(3u, head.next->next->words.count) << "as many words as the head";
    EXPECT_EQ(0u, second[1]);
    // Growing reaches every block of the chain, and the new words start at zero.
    BitArray2d::EnsureWords(&head, 9);
    for (BitArray2d* b = &head; b; b = b->next) {
        EXPECT_EQ(10u, b->words.count);
        EXPECT_EQ(0u, b->words.data[9]);
    }
    EXPECT_EQ(0x5u, head.words.data[1]) << "kept";
    EXPECT_ED_ASSERT_IN(BitArray2d::GetBlock(&head, 3), "BitArray2d");

    // A null cursor starts the walk, and it is null again once the last block has been returned.
    BitArray2d* cursor = nullptr;
    std::vector<u32*> walked;
    while (u32* w = BitArray2d::NextBlock(&head, &cursor)) walked.push_back(w);
    EXPECT_EQ((std::vector<u32*>{head.words.data, head.next->words.data, head.next->next->words.data}), walked);
    EXPECT_EQ(nullptr, cursor);
    // The head is a local variable, so only the blocks chained behind it go.
    BitArray2d::Free(&head);
    EXPECT_EQ(nullptr, head.next);
}

// A 4 x 4 grid of 100-unit cells over (0, 0) - (400, 400).
class GridRayTest : public testing::Test {
protected:
    GridRay ray;
    const float rect[4] = {0, 0, 400, 400};
    void SetUp() override {
        const u32 size[2] = {4, 4};
        ray.Init(rect, size);
    }
    // The start cell is listed first, before any step.
    std::vector<std::pair<u32, u32>> Walk() {
        std::vector<std::pair<u32, u32>> cells = {{ray.column, ray.row}};
        while (ray.Next()) {
            cells.push_back({ray.column, ray.row});
            // The grid has 16 cells, so a walk of more than 64 has run away; stopping lets the
            // test fail instead of hang.
            if (cells.size() > 64) break;
        }
        return cells;
    }
};

TEST_F(GridRayTest, StartsInsideOrWhereTheRayEnters) {
    // x = 150 is in column 1. Rows count down from y = 400, so y = 250 is 150 below the top and in
    // row 1, which spans y 200 to 300.
    EXPECT_TRUE(ray.Start({150, 250}, {1, 0}, 10));
    EXPECT_EQ(1u, ray.column);
    EXPECT_EQ(1u, ray.row) << "row 0 at the top";
    float cell[4];
    ray.CellRect(cell);
    EXPECT_EQ((std::vector<float>{100, 200, 200, 300}), std::vector<float>(cell, cell + 4));

    // Reaching x = 0 uses up 50 of the 500 units, so 450 remain and the position is on the border.
    EXPECT_TRUE(ray.Start({-50, 150}, {1, 0}, 500));
    EXPECT_EQ(0u, ray.column);
    EXPECT_EQ(2u, ray.row);
    EXPECT_FLOAT_EQ(450, ray.remaining);
    EXPECT_FLOAT_EQ(0, ray.position.x);

    EXPECT_FALSE(ray.Start({-50, 150}, {-1, 0}, 500)) << "pointing away";
    EXPECT_FALSE(ray.Start({-50, 150}, {1, 0}, 40)) << "too short to reach";
    EXPECT_FALSE(ray.Start({-50, 150}, {0, 0}, 500)) << "no direction outside";
    EXPECT_FALSE(ray.Start({NAN, 150}, {1, 0}, 500));
    // Cells include their lower x border but not the grid's far one, so x = 400 belongs to no
    // column until the ray heads inwards.
    EXPECT_TRUE(ray.Start({400, 399}, {-1, 0}, 5)) << "the maximum edge is outside; the ray enters there";
    EXPECT_EQ(3u, ray.column);
}

TEST_F(GridRayTest, StepsThroughTheGrid) {
    using Cells = std::vector<std::pair<u32, u32>>;
    ASSERT_TRUE(ray.Start({10, 150}, {1, 0}, 1000));
    EXPECT_EQ((Cells{{0, 2}, {1, 2}, {2, 2}, {3, 2}}), Walk()) << "a horizontal ray steps by columns only";
    ASSERT_TRUE(ray.Start({350, 350}, {0, -1}, 1000));
    EXPECT_EQ((Cells{{3, 0}, {3, 1}, {3, 2}, {3, 3}}), Walk()) << "downwards: rows grow";
    // The ray ends at x = 160, inside column 1.
    ASSERT_TRUE(ray.Start({10, 150}, {1, 0}, 150));
    EXPECT_EQ((Cells{{0, 2}, {1, 2}}), Walk()) << "the length ends the walk";
    ASSERT_TRUE(ray.Start({10, 150}, {0, 0}, 0));
    EXPECT_FALSE(ray.Next()) << "no direction";
    // Through a corner: the vertical step comes first.
    const float d = sqrtf(0.5f);
    // From (50, 250) both borders are met at (100, 300) at the same moment. The walk goes from (0,
    // 1) up to (0, 0) and not straight to (1, 1).
    ASSERT_TRUE(ray.Start({50, 250}, {d, d}, 1000));
    Cells corner = Walk();
    ASSERT_GE(corner.size(), 2u);
    EXPECT_EQ((std::pair<u32, u32>{0, 0}), corner[1]);

    // Restricted to the cells over a rectangle.
    const float sub[4] = {120, 0, 290, 400};
    ASSERT_TRUE(ray.StartInRect({150, 150}, {1, 0}, sub));
    EXPECT_EQ((Cells{{1, 2}, {2, 2}}), Walk());
    EXPECT_FALSE(ray.StartInRect({50, 150}, {1, 0}, sub)) << "starting outside the range";
    ASSERT_TRUE(ray.StartInRect({-100, 150}, {1, 0}, rect));
    EXPECT_EQ(4u, Walk().size()) << "infinite length, the whole row";
}

TEST_F(GridRayTest, SegmentsVisitExactlyTheCellsTheyCross) {
    // A fixed seed gives the same 300 segments on every run.
    dmtest::Rng rng(11);
    for (int i = 0; i < 300; i++) {
        // Values run from -100.0 to 499.9 in tenths, so segments start and end on either side of
        // the grid's border.
        auto coord = [&] { return (float)(rng.Next() % 6000) / 10.0f - 100.0f; };
        Vec2 a = {coord(), coord()}, b = {coord(), coord()};
        // False means the segment never enters the grid, which leaves nothing to walk.
        if (!ray.InitSegment(a, b)) continue;
        std::vector<std::pair<u32, u32>> cells = Walk();
        std::set<std::pair<u32, u32>> visited(cells.begin(), cells.end());
        EXPECT_EQ(cells.size(), visited.size()) << "each cell once";
        for (size_t k = 1; k < cells.size(); k++) {
            // The indices are unsigned, so the smaller is taken from the larger to avoid wrapping.
            u32 dc = cells[k].first > cells[k - 1].first ? cells[k].first - cells[k - 1].first
                                                         : cells[k - 1].first - cells[k].first;
            u32 dr = cells[k].second > cells[k - 1].second ? cells[k].second - cells[k - 1].second
                                                           : cells[k - 1].second - cells[k].second;
            // A sum of 1 also rules out diagonal steps: passing a corner takes two.
            EXPECT_EQ(1u, dc + dr) << "neighbouring cells";
        }
        // Every point of the segment inside the grid and clear of the cell borders lies in a
        // visited cell.
        for (int s = 0; s <= 1000; s++) {
            float t = (float)s / 1000.0f;
            float x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
            if (x < 0 || y < 0 || x >= 400 || y >= 400) continue;
            // Within a hundredth of a border, rounding may put the sample in either cell, so it
            // proves nothing.
            if (fmodf(x, 100.0f) < 0.01f || fmodf(x, 100.0f) > 99.99f) continue;
            if (fmodf(y, 100.0f) < 0.01f || fmodf(y, 100.0f) > 99.99f) continue;
            // The same flip of rows as in the walker: y = 350 gives (400 - 350) / 100, row 0.
            std::pair<u32, u32> c = {(u32)(x / 100), (u32)((400 - y) / 100)};
            ASSERT_TRUE(visited.count(c)) << "segment " << a.x << "," << a.y << " -> " << b.x << "," << b.y
                                          << " misses cell " << c.first << "," << c.second;
        }
    }
    // A segment of no length inside the grid still succeeds, with its one cell and nowhere to
    // step.
    EXPECT_TRUE(ray.InitSegment({50, 50}, {50, 50}));
    EXPECT_EQ(0, ray.direction.x);
    EXPECT_EQ(0, ray.remaining);
    EXPECT_FALSE(ray.Next());
}

TEST(Polygon, WindingContainsAndBoundingCircle) {
    // The first vertex is repeated as the fifth while the count passed is 4, so the closing edge
    // is there for PolygonWinding to read.
    const Vec2 square[5] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    EXPECT_NE(0, PolygonWinding({50, 50}, square, 4));
    EXPECT_EQ(0, PolygonWinding({150, 50}, square, 4));
    EXPECT_EQ(0, PolygonWinding({50, -1}, square, 4));
    Array<Vec2> v;
    // Only the four distinct vertices go in; PolygonContains gets no repeated one and must leave
    // the array at four.
    for (int i = 0; i < 4; i++) v.Add(square[i]);
    EXPECT_TRUE(PolygonContains({10, 90}, &v));
    EXPECT_FALSE(PolygonContains({-10, 90}, &v));
    EXPECT_EQ(4u, v.count) << "the caller's vertices stay as they are";
    Vec2 c;
    float r2 = 0;
    PointsBoundingCircle(&v, &c, &r2);
    EXPECT_FLOAT_EQ(50, c.x);
    EXPECT_FLOAT_EQ(50, c.y);
    // The radius comes back squared: from (50, 50) to a corner is 50 * 50 + 50 * 50 = 5000.
    EXPECT_FLOAT_EQ(5000, r2);
    v.count = 1;
    PointsBoundingCircle(&v, &c, &r2);
    EXPECT_EQ(0, r2);
}

}  // namespace

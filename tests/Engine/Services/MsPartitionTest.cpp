// Partitions: the grid, the tags an object holds as it moves, queries, and the window helper.
#include <gtest/gtest.h>

#include <stddef.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "Engine/Services/MsPartition.h"
#include "Support/TestAssert.h"
#include "Support/TestRng.h"

namespace {

// Tests a grid that tracks which cells an object's rectangle covers. Each covered cell gets one
// tag, linked both in the object's list and in the cell's list, and moving an object changes both.
// The helpers below read those lists from the object's side and check them against the cells,
// while queries go the other way, from a cell range to the objects. Init has to come before Setup,
// and Setup before any move or query.
struct Obj {
    u32 id = 0;
    PartitionLink link;
};

using Cells = std::set<std::pair<u32, u32>>;

Cells TagsOf(Partition* p, Obj* o) {
    Cells cells;
    List<IPartition::Tag>& tags = o->link.tags;
    // An object that was never moved has a list whose link offset is not set yet, and walking that
    // would be meaningless.
    if (tags.linkOffset == LIST_OFFSET_UNSET || !tags.HasNodes()) return cells;
    for (IPartition::Tag* t = tags.First(); t; t = tags.Next(t)) {
        EXPECT_EQ(o, t->object);
        // Inserting into a set reports false for a pair already there, which exposes a second tag
        // for the same cell.
        EXPECT_TRUE(cells.insert({t->column, t->row}).second) << "one tag per cell";
        // The tag is in its cell's list too.
        List<IPartition::Tag>& list = p->Cell(t->column, t->row)->tags;
        bool found = false;
        for (IPartition::Tag* c = list.First(); c; c = list.Next(c)) found |= c == t;
        EXPECT_TRUE(found);
    }
    return cells;
}

// Returns the tags themselves rather than their cells, so a test can tell a tag that was kept from
// one removed and made again.
std::vector<IPartition::Tag*> TagPointers(Obj* o) {
    std::vector<IPartition::Tag*> v;
    List<IPartition::Tag>& tags = o->link.tags;
    if (tags.HasNodes())
        for (IPartition::Tag* t = tags.First(); t; t = tags.Next(t)) v.push_back(t);
    return v;
}

class PartitionTest : public testing::Test {
protected:
    Partition p;
    // 4 x 3 cells of 3072 units (factor 32).
    const float rect[4] = {-6144, -3072, 6144, 6144};
    void SetUp() override {
        // The offset tells the partition where the link sits inside an object it otherwise knows
        // only by address.
        p.Init(offsetof(Obj, link));
        p.Setup(rect, 32);
    }
    void TearDown() override { p.Destroy(); }
};

TEST_F(PartitionTest, GridOfWholeCells) {
    // The rectangle is 12288 by 9216 units, which makes 4 by 3 cells of 3072.
    EXPECT_EQ(4u, p.columns);
    EXPECT_EQ(3u, p.rows);
    const float* top = p.Cell(0, 0)->rect;
    EXPECT_EQ((std::vector<float>{-6144, 3072, -3072, 6144}), std::vector<float>(top, top + 4)) << "row 0 at the top";
    const float* last = p.Cell(3, 2)->rect;
    EXPECT_EQ((std::vector<float>{3072, -3072, 6144, 0}), std::vector<float>(last, last + 4));
    Partition other;
    other.Init(0);
    for (u32 factor : {0u, 1u, 3u, 64u, 96u}) EXPECT_ED_ASSERT_IN(other.Setup(rect, factor), "Partition");
    // Factor 2 makes cells of 192 units, so this width comes to 256 columns, which Setup refuses.
    const float wide[4] = {0, 0, 256 * 192.0f, 192};
    EXPECT_ED_ASSERT_IN(other.Setup(wide, 2), "Partition");  // 256 cells a side
    other.Destroy();
}

TEST_F(PartitionTest, ObjectsHoldOneTagPerCoveredCell) {
    Obj a, b;
    const float r[4] = {-100, -100, 100, 100};  // the four cells around the origin
    p.MoveObject(&a, r);
    EXPECT_EQ((Cells{{1, 1}, {2, 1}, {1, 2}, {2, 2}}), TagsOf(&p, &a));
    // First column, first row, then the column and row just past the last. x from -100 to 100 lies
    // 6044 to 6244 units from the left side, on both sides of the border at 6144, hence columns 1
    // and 2.
    EXPECT_EQ((std::vector<u8>{1, 1, 3, 3}), std::vector<u8>(a.link.range, a.link.range + 4));

    // A move inside the same cells leaves the tags as they are.
    std::vector<IPartition::Tag*> before = TagPointers(&a);
    const float nudged[4] = {-90, -80, 110, 120};
    p.MoveObject(&a, nudged);
    // The same pointers in the same order: nothing was unlinked or made anew.
    EXPECT_EQ(before, TagPointers(&a));

    // One column to the right: the shared column's tags stay linked.
    const float right[4] = {3000, -100, 3200, 100};
    p.MoveObject(&a, right);
    EXPECT_EQ((Cells{{2, 1}, {3, 1}, {2, 2}, {3, 2}}), TagsOf(&p, &a));
    std::vector<IPartition::Tag*> after = TagPointers(&a);
    for (IPartition::Tag* t : before)
        if (t->column == 2) { EXPECT_NE(after.end(), std::find(after.begin(), after.end(), t)); }

    // Far away: all old tags go.
    const float corner[4] = {-6000, 6000, -5000, 7000};
    p.MoveObject(&a, corner);
    EXPECT_EQ((Cells{{0, 0}}), TagsOf(&p, &a));

    // Touching the partition along an edge only: in no cell.
    const float touch[4] = {6144, 0, 7000, 10};
    p.MoveObject(&a, touch);
    EXPECT_TRUE(TagsOf(&p, &a).empty());
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 0}), std::vector<u8>(a.link.range, a.link.range + 4));
    EXPECT_EQ(0xFFFFFFFFu, a.link.stamp);
    EXPECT_EQ(0xFFFFFFFFu, a.link.spare);

    // Radius form and removal.
    const float centre[2] = {-3072, 0};
    p.MoveObjectRadius(&b, centre, 10);
    EXPECT_EQ((Cells{{0, 1}, {1, 1}, {0, 2}, {1, 2}}), TagsOf(&p, &b));
    p.RemoveObject(&b);
    EXPECT_TRUE(TagsOf(&p, &b).empty());
    p.RemoveObject(&b);  // harmless twice
}

TEST_F(PartitionTest, RandomMovesKeepTagsAndCellListsExact) {
    dmtest::Rng rng(7);
    std::vector<Obj> objs(12);
    for (int step = 0; step < 400; step++) {
        Obj& o = objs[rng.Next() % objs.size()];
        // Positions reach past the grid on every side, so objects also leave it entirely and come
        // back.
        float x = (float)(rng.Next() % 16000) - 8000, y = (float)(rng.Next() % 12000) - 5000;
        float r[4] = {x, y, x + (float)(rng.Next() % 5000), y + (float)(rng.Next() % 5000)};
        p.MoveObject(&o, r);
        u32 range[4];
        p.GetCellRange(r, range);
        // The expected cells come from GetCellRange, so this checks that moving agrees with the
        // range and not that the range itself is right. The end column and row are excluded.
        Cells want;
        for (u32 row = range[1]; row < range[3]; row++)
            for (u32 col = range[0]; col < range[2]; col++) want.insert({col, row});
        ASSERT_EQ(want, TagsOf(&p, &o)) << "step " << step;
    }
    // Every cell holds exactly the objects whose tags name it.
    for (u32 row = 0; row < p.rows; row++)
        for (u32 col = 0; col < p.columns; col++) {
            size_t n = 0;
            List<IPartition::Tag>& list = p.Cell(col, row)->tags;
            if (list.HasNodes())
                for (IPartition::Tag* t = list.First(); t; t = list.Next(t)) {
                    n++;
                    EXPECT_TRUE(TagsOf(&p, (Obj*)t->object).count({col, row}));
                }
            // Counting from the objects' side as well catches a tag left behind in a cell, which
            // the object's own list would not show.
            size_t holders = 0;
            for (Obj& o : objs) holders += TagsOf(&p, &o).count({col, row});
            EXPECT_EQ(holders, n);
        }
    // The objects are local and go before TearDown runs, so their tags must leave the cells first.
    for (Obj& o : objs) p.RemoveObject(&o);
}

TEST_F(PartitionTest, QueriesClampAndSkipEmptyCells) {
    Obj a, b;
    const float ra[4] = {-6000, 5000, -5000, 6000};  // cell (0, 0)
    const float rb[4] = {4000, -3000, 5000, 5000};   // cells (3, 0) .. (3, 2)
    p.MoveObject(&a, ra);
    p.MoveObject(&b, rb);
    // Limits past the grid are cut to its 4 columns and 3 rows.
    const u32 beyond[4] = {0, 0, 200, 200};
    p.QueryCells(beyond);
    // Cells come row by row, left to right, and those without objects are left out.
    std::vector<PartitionCell*> want = {p.Cell(0, 0), p.Cell(3, 0), p.Cell(3, 1), p.Cell(3, 2)};
    EXPECT_EQ(want, std::vector<PartitionCell*>(p.result.data, p.result.data + p.result.count));
    Array<void*> found;
    p.GatherObjects(&found);
    // The second object is in three of the found cells but is listed once.
    EXPECT_EQ((std::vector<void*>{&a, &b}), std::vector<void*>(found.data, found.data + found.count))
        << "each object once";
    // Columns 1 and 2 hold nothing, so a valid range can still give an empty result.
    const u32 none[4] = {1, 0, 3, 3};
    p.QueryCells(none);
    EXPECT_EQ(0u, p.result.count);

    u32 range[4];
    const float outside[4] = {7000, 0, 8000, 100};
    p.GetCellRange(outside, range);
    EXPECT_EQ((std::vector<u32>{0, 0, 0, 0}), std::vector<u32>(range, range + 4));
    // The left side becomes the grid's left and the upper side its top. y = 0 is exactly the
    // border between rows 1 and 2, so the range ends before row 2, and x = 100 is in column 2,
    // which gives an end of 3.
    const float nan[4] = {NAN, 0, 100, NAN};
    p.GetCellRange(nan, range);
    EXPECT_EQ((std::vector<u32>{0, 0, 3, 2}), std::vector<u32>(range, range + 4)) << "a NaN side is the grid's";

    // Clear empties the cells and resets the objects.
    p.Clear();
    p.QueryCells(beyond);
    EXPECT_EQ(0u, p.result.count);
    EXPECT_EQ(0u, a.link.range[2]);
    EXPECT_EQ(0xFFFFFFFFu, b.link.stamp);
    // Set up again over another rectangle: objects move in anew.
    p.MoveObject(&a, ra);
    const float small[4] = {0, 0, 1536, 1536};
    p.Setup(small, 2);
    // 1536 units in cells of 192 make 8 columns.
    EXPECT_EQ(8u, p.columns);
    EXPECT_TRUE(TagsOf(&p, &a).empty());
    Partition unset;
    // Initialised but never set up, so there are no cells to query or to move into.
    unset.Init(offsetof(Obj, link));
    EXPECT_ED_ASSERT_IN(unset.QueryCells(none), "Partition");
    EXPECT_ED_ASSERT_IN(unset.MoveObject(&a, ra), "Partition");
}

TEST(PartitionGrid, SidesThatAreNotWholeCellsKeepObjectsInTheGrid) {
    Partition p;
    p.Init(offsetof(Obj, link));
    const float r[4] = {0, 0, 4096, 4096};
    p.Setup(r, 8);  // 768-unit cells: 5.33 rounds to 5, so the last 256 units have no cell of their own
    EXPECT_EQ(5u, p.columns);
    Obj o;
    // x = 4000 would be column 5 (4000 / 768 is 5.2), and y = 150 is 3946 units below the top,
    // which would be row 5. Both are held at 4, the last index, and the range ends at 5.
    const float low[4] = {4000, 50, 4090, 150};
    p.MoveObject(&o, low);
    ASSERT_EQ(5u, o.link.range[2]);
    EXPECT_EQ(4u, o.link.range[0]);
    EXPECT_EQ(4u, o.link.range[1]);
    EXPECT_EQ(5u, o.link.range[3]);
    u32 range[4];
    // Asking with the object's own rectangle has to be held to the same last cell, or the object
    // could not be found.
    p.GetCellRange(low, range);
    p.QueryCells(range);
    Array<void*> found;
    p.GatherObjects(&found);
    EXPECT_EQ(1u, found.count);
    p.Destroy();
}

// The first row moves x by 44 and y by 48; the difference of 4 comes from the origin's x of 1. In
// the second, an origin of 100 would push the left side below zero, so it stops at 0 and the width
// of 3 is kept. At level 4 the third row moves both axes by only 12.
TEST(PartitionWindow, WindowRect) {
    struct Row {
        u32 r[4];
        i32 origin[2];
        u32 level;
        u32 out[4];
    } rows[] = {
        {{37, 5, 40, 9}, {1, 0}, 2, {81, 53, 84, 57}},
        {{37, 5, 40, 9}, {100, 0}, 2, {0, 53, 3, 57}},
        {{16, 16, 20, 18}, {0, 0}, 4, {28, 28, 32, 30}},
    };
    for (const Row& row : rows) {
        u32 out[4];
        PartitionWindowRect(row.r, row.origin, row.level, out);
        EXPECT_EQ(std::vector<u32>(row.out, row.out + 4), std::vector<u32>(out, out + 4));
    }
}

}  // namespace

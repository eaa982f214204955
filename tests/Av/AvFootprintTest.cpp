// The player's trail over the current map: one spot per 1152-unit cell, spots at least 1152
// units apart, nothing outside the map.
#include <gtest/gtest.h>

#include "Av/Av.h"
#include "Av/AvInt.h"
#include "Engine/Agent/AgTestUtil.h"

namespace {

class AvFootprintTrail : public MapTest::Fixture {
protected:
    void TearDown() override {
        AvFootprintShutdown();
        MapTest::Fixture::TearDown();
    }
};

// A map of 4000 x 3000 units starting at (-500, 200): a grid of 4 x 3 cells.
TEST_F(AvFootprintTrail, SpotsKeepTheirDistanceAndTheirCell) {
    agtest::LoadFlatMap(-500, 200, 3500, 3200);
    AvFootprintInit();
    u32 size[2] = {};
    const u16* grid = AvGetFootprintState(size);
    ASSERT_EQ(4u, size[0]);
    ASSERT_EQ(3u, size[1]);
    for (u32 i = 0; i < 12; i++) EXPECT_EQ(0, grid[i]);
    struct {
        f32 x, y;     // map position
        u32 cell;     // x + y * 4
        u16 spot;     // the cell's spot afterwards
    } steps[] = {
        {-400, 300, 0, 0x8145},   // (5/63, 5/63) of cell 0
        {0, 600, 0, 0x8145},      // the cell already holds a spot
        {700, 300, 1, 0},         // 1108 units from the first spot
        {800, 400, 1, 0x8288},    // 1213 units away: recorded at (8/63, 10/63)
        {3000, 2700, 11, 0x8282}, // a far corner cell
        {3500, 300, 3, 0},        // x at the map's max: outside
        {-501, 300, 0, 0x8145},   // left of the map: nothing changes
        {1000, 3200, 9, 0},       // y at the map's max: outside
    };
    for (auto& s : steps) {
        AvFootprintTrailMark(s.x, s.y);
        grid = AvGetFootprintState(size);
        EXPECT_EQ(s.spot, grid[s.cell]) << s.x << "," << s.y;
    }
    u32 recorded = 0;
    for (u32 i = 0; i < 12; i++) recorded += grid[i] != 0;
    EXPECT_EQ(3u, recorded);
    // A new map starts an empty trail of its own size.
    AvFootprintShutdown();
    agtest::LoadFlatMap(0, 0, 1152, 100);
    AvFootprintInit();
    grid = AvGetFootprintState(size);
    EXPECT_EQ(2u, size[0]);
    EXPECT_EQ(1u, size[1]);
    EXPECT_EQ(0, grid[0]);
}

}  // namespace

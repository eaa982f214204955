// Direction traces over the path maps (straight moves, stops and slides at walls, portals) and
// the obstacle queries (points inside circles, the sweep of a moving circle), with the walk mask.
#include <gtest/gtest.h>

#include <math.h>

#include "Engine/Map/PathTestUtil.h"

namespace {

using PathTest::Pt;

// A room x 100..400, y 100..200 in 100-unit cells.
const std::vector<std::string> kRoom = {"#####", "#...#", "#####"};

class PathTraceTest : public PathTest::Fixture {
protected:
    void UseRoom() {
        PathFile::Section s;
        s.maps = {PathFile::GridMap(kRoom, 0, 300, 100)};
        ASSERT_TRUE(Use(s));
    }
    std::vector<MapPoint> Trace(MapPoint from, Vec2 direction, float distance, u32 mode, u32 max = 8) {
        std::vector<MapPoint> out(max);
        u32 count = 99;
        PathTraceDirection(Path(), &from, &direction, distance, mode, max, &count, out.data());
        out.resize(count);
        return out;
    }
};

TEST_F(PathTraceTest, AnAxisDirectionIsNudgedOffTheAxis) {
    UseRoom();
    std::vector<MapPoint> r = Trace(Pt(150, 150), {1, 0}, 100, 1);
    ASSERT_EQ(1u, r.size());
    EXPECT_NEAR(150 + 99.9999f, r[0].x, 1e-3f);
    EXPECT_NEAR(150.1f, r[0].y, 1e-4f) << "(1, 0) moves as (0.999999, 0.001)";
    r = Trace(Pt(150, 150), {0, -1}, 40, 1);
    ASSERT_EQ(1u, r.size());
    EXPECT_NEAR(150.04f, r[0].x, 1e-4f);
    EXPECT_NEAR(110.0f, r[0].y, 1e-3f);
}

TEST_F(PathTraceTest, StopsAndSlidesAtWalls) {
    UseRoom();
    // Mode 1 into a wall: exactly the contact.
    std::vector<MapPoint> r = Trace(Pt(150, 150), {0.6f, 0.8f}, 300, 1);
    ASSERT_EQ(1u, r.size());
    EXPECT_NEAR(187.5f, r[0].x, 1e-3f);
    EXPECT_EQ(200.0f, r[0].y);
    // Mode 0 at an angle: the contact, then on along the wall with the part of the move that
    // runs along it.
    r = Trace(Pt(150, 150), {0.6f, 0.8f}, 300, 0);
    ASSERT_EQ(2u, r.size());
    EXPECT_NEAR(187.5f, r[0].x, 1e-3f);
    EXPECT_NEAR(187.5f + 237.5f * 0.6f, r[1].x, 1e-2f);
    EXPECT_EQ(200.0f, r[1].y);
    // Along the wall into the room's corner the walk ends there: the next wall turns against it.
    r = Trace(Pt(150, 150), {0.8f, 0.6f}, 2000, 0);
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(400.0f, r[1].x);
    EXPECT_EQ(200.0f, r[1].y);
    // Head-on: the walker stays at the contact.
    r = Trace(Pt(150, 150), {0, 1}, 300, 0);
    ASSERT_FALSE(r.empty());
    EXPECT_NEAR(150.05f, r[0].x, 1e-3f);
    EXPECT_EQ(200.0f, r[0].y);
    EXPECT_NEAR(r[0].x, r.back().x, 0.5f);
    EXPECT_EQ(200.0f, r.back().y);
}

TEST_F(PathTraceTest, AnEndFarOutsideTheMapIsNotWritten) {
    // A corridor reaching far east of the map rectangle (which ends at x = 3072).
    std::vector<std::string> rows = {std::string(60, '.')};
    PathFile::Section s;
    s.maps = {PathFile::GridMap(rows, 2000, 100, 100)};
    ASSERT_TRUE(Use(s));
    EXPECT_EQ(1u, Trace(Pt(3000, 50), {1, 0}, 1000, 1).size()) << "4000 < 3072 + 1024";
    EXPECT_EQ(0u, Trace(Pt(3000, 50), {1, 0}, 1500, 1).size()) << "4500 lies beyond";
}

TEST_F(PathTraceTest, ATraceThroughAPortalTakesTheOtherMapsPlane) {
    PathFile::Section s;
    PathFile::Map m0 = PathFile::GridMap({"....", "....", "...."}, -200, 150, 100);
    m0.AddPortal({0, 1, 2}, true, 1, 7);
    PathFile::Map m1 = PathFile::GridMap({"..", "..", ".."}, 200, 150, 100);
    m1.AddPortal({0, 1, 2}, false, 0, 7);
    s.maps = {m0, m1};
    s.owners = {0, 3};
    ASSERT_TRUE(Use(s));
    std::vector<MapPoint> r = Trace(Pt(-100, 0), {1, 0}, 400, 1);
    ASSERT_EQ(2u, r.size());
    EXPECT_NEAR(200.0f, r[0].x, 1e-3f);
    EXPECT_EQ(1u, r[0].plane) << "the point on the portal with the new plane";
    EXPECT_NEAR(300.0f, r[1].x, 1e-2f);
    EXPECT_EQ(1u, r[1].plane);
    PathSetBlockBit(Path(), 1);
    r = Trace(Pt(-100, 0), {1, 0}, 400, 1);
    ASSERT_EQ(1u, r.size()) << "a closed map's portal is a wall";
    EXPECT_NEAR(200.0f, r[0].x, 1e-3f);
    EXPECT_EQ(0u, r[0].plane);
    // A start on no map gives nothing.
    EXPECT_EQ(0u, Trace(Pt(-100, 0, 5), {1, 0}, 100, 1).size());
}

TEST_F(PathTraceTest, ObstaclesHoldPointsAndStopMovingCircles) {
    PathFile::Section s;
    s.maps = {PathFile::GridMap({"......"}, -300, 100, 100)};
    s.Grid(map->params.rect, {{50, 50, 10}, {1030, 50, 20}});
    ASSERT_TRUE(Use(s));
    const float* rect = map->params.rect;
    const PathObstacleGrid& grid = Path()->data->obstacles;
    EXPECT_TRUE(grid.Contains(rect, 55, 50));
    EXPECT_FALSE(grid.Contains(rect, 60, 50)) << "on the circle";
    EXPECT_FALSE(grid.Contains(rect, rect[0], 50)) << "on the rectangle's border";
    // A point on the path map but inside an obstacle is not on the path.
    MapPoint inObstacle = Pt(52, 50), free = Pt(-200, 50);
    EXPECT_FALSE(PathIsPointInside(Path(), rect, &inObstacle));
    EXPECT_TRUE(PathIsPointInside(Path(), rect, &free));

    Vec2 centre;
    float radius = 0;
    const float swept[4] = {-3072, -3072, 3072, 3072};
    MapPoint p = Pt(0, 50);
    Vec2 d = {100, 0};
    EXPECT_NEAR(0.3f, PathQueryObstacles(Path(), rect, &p, &d, 10, swept, &centre, &radius), 1e-5f);
    EXPECT_EQ(50.0f, centre.x);
    EXPECT_EQ(10.0f, radius);
    // Moving away from an obstacle it overlaps: no contact with it, only with the next one.
    p = Pt(55, 50);
    EXPECT_NEAR((1030.0f - 30 - 55) / 100, PathQueryObstacles(Path(), rect, &p, &d, 10, swept, &centre, &radius),
                1e-4f);
    EXPECT_EQ(1030.0f, centre.x);
    // Towards it while overlapping: 0.
    Vec2 back = {-100, 0};
    EXPECT_EQ(0.0f, PathQueryObstacles(Path(), rect, &p, &back, 10, swept, &centre, &radius));
    // No move: infinity, the outs reset.
    Vec2 none = {0, 0};
    EXPECT_EQ(INFINITY, PathQueryObstacles(Path(), rect, &p, &none, 10, swept, &centre, &radius));
    EXPECT_EQ(INFINITY, centre.x);
    EXPECT_EQ(0.0f, radius);
    // An obstacle just across a cell border (x = 1024) is found from the cell before it.
    p = Pt(900, 50);
    Vec2 east = {200, 0};
    EXPECT_NEAR((1030.0f - 30 - 900) / 200, PathQueryObstacles(Path(), rect, &p, &east, 10, swept, &centre, &radius),
                1e-5f);
    EXPECT_EQ(1030.0f, centre.x);
    // A contact beyond the end of the move is reported as a fraction above 1.
    Vec2 shortMove = {50, 0};
    EXPECT_NEAR(2.0f, PathQueryObstacles(Path(), rect, &p, &shortMove, 10, swept, &centre, &radius), 1e-5f);
}

TEST_F(PathTraceTest, TheWalkMaskMarksTheWalkableCells) {
    PathFile::Section s;
    s.maps = {PathFile::GridMap({"###", "#..", "###"}, -144, 144, 96)};
    ASSERT_TRUE(Use(s));
    const float rect[4] = {-144, -144, 144 + 712, 144};  // 1000 wide: 10.42 columns round to 10
    u32 size[2];
    Array<u8> mask;
    PathBuildWalkMask(Path(), rect, size, &mask);
    EXPECT_EQ(10u, size[0]);
    EXPECT_EQ(3u, size[1]);
    ASSERT_EQ(30u, mask.count);
    std::string rows;
    for (u32 i = 0; i < mask.count; i++) rows += mask.data[i] ? '#' : '.';
    EXPECT_EQ(
        "##########"
        "#...######"
        "##########",
        rows);
}

}  // namespace

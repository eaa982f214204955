// Where points lie on the path maps and the routes found between them: the exact and the
// tolerant location, the search with its funnel, portals between maps, the fallbacks and the
// limits.
#include <gtest/gtest.h>

#include "Engine/Map/PathTestUtil.h"
#include "Support/TestLog.h"

namespace {

using PathTest::Pt;

// A room of 100-unit cells (x 100..600, y 100..400) around a pillar (x 200..500, y 200..300).
const std::vector<std::string> kPillar = {"#######", "#.....#", "#.###.#", "#.....#", "#######"};

class PathSearchTest : public PathTest::Fixture {
protected:
    void UsePillar() {
        PathFile::Section s;
        s.maps = {PathFile::GridMap(kPillar, 0, 500, 100)};
        ASSERT_TRUE(Use(s));
    }
    std::vector<MapPoint> Route(MapPoint from, MapPoint to, u32 max = 16, float bound = 100000) {
        std::vector<MapPoint> out(max);
        u32 count = 99;
        PathQueryPath(Path(), &from, &to, bound, max, &count, out.data());
        out.resize(count);
        return out;
    }
};

TEST_F(PathSearchTest, APointWithinFiftyUnitsIsLocatedAndMovedOntoTheMap) {
    UsePillar();
    MapPoint near = Pt(51, 150), far = Pt(49, 150), inside = Pt(150, 150);
    EXPECT_EQ(nullptr, FindTrapezoid(Path(), &near)) << "off the map for the exact descent";
    MapPoint moved;
    const PathTrapezoid* t = PathLocatePoint(Path(), &near, &moved);
    ASSERT_NE(nullptr, t) << "49 units away: 2401 < 2500";
    EXPECT_EQ(&Map(0).trapezoids[3], t);
    EXPECT_NEAR(100.01f, moved.x, 1e-4f) << "onto the side, inset by 0.01";
    EXPECT_EQ(150.0f, moved.y);
    EXPECT_EQ(t, moved.trapezoid);
    EXPECT_EQ(nullptr, PathLocatePoint(Path(), &far, &moved)) << "51 units away";
    EXPECT_EQ(nullptr, moved.trapezoid);
    EXPECT_EQ(49.0f, moved.x) << "a point not located stays";
    EXPECT_EQ(&Map(0).trapezoids[3], PathLocatePoint(Path(), &inside, &moved));
    EXPECT_EQ(150.0f, moved.x);
    // Placement asks for the tolerant location; "on the path" for the point as it is.
    EXPECT_TRUE(PathCanPlace(Path(), &near));
    EXPECT_FALSE(PathIsPointInside(Path(), map->params.rect, &near));
    EXPECT_TRUE(PathIsPointInside(Path(), map->params.rect, &inside));
}

TEST_F(PathSearchTest, ARouteWrapsThePillarAtItsCorner) {
    UsePillar();
    std::vector<MapPoint> r = Route(Pt(150, 150), Pt(400, 380));
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(200.0f, r[0].x);
    EXPECT_EQ(300.0f, r[0].y);
    EXPECT_EQ(400.0f, r[1].x);
    EXPECT_EQ(380.0f, r[1].y);
    EXPECT_EQ(&Map(0).trapezoids[0], r[1].trapezoid);
    // Only one point allowed: the first corner.
    r = Route(Pt(150, 150), Pt(400, 380), 1);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(200.0f, r[0].x);
    // The other way round the corner is the pillar's other top corner... mirrored.
    r = Route(Pt(550, 150), Pt(300, 380));
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(500.0f, r[0].x);
    EXPECT_EQ(300.0f, r[0].y);
    // Start and goal in one trapezoid: the goal alone.
    r = Route(Pt(150, 150), Pt(550, 120));
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(550.0f, r[0].x);
    // A straight route emits only its end.
    r = Route(Pt(150, 120), Pt(150, 380));
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(380.0f, r[0].y);
    // The search tables are left as they were found.
    for (IPath::PathNode* slot : Path()->slots) EXPECT_EQ(nullptr, slot);
    EXPECT_EQ(0u, Path()->open.Count());
    EXPECT_TRUE(Path()->allocated.empty());
}

TEST_F(PathSearchTest, ARouteBoundIsNotPassed) {
    UsePillar();
    // Within 100 units the room above the pillar is not reached: the straight trace towards the
    // goal stops where it meets the pillar.
    std::vector<MapPoint> r = Route(Pt(150, 150), Pt(400, 380), 16, 100);
    ASSERT_EQ(1u, r.size());
    EXPECT_NEAR(150 + 50 * 250.0f / 230, r[0].x, 0.01f);
    EXPECT_NEAR(200.0f, r[0].y, 1e-3f);
    r = Route(Pt(150, 150), Pt(400, 380), 16, 600);
    ASSERT_EQ(2u, r.size());
}

// Map 0: a room x -200..200; its right wall is a portal into map 1, a deck x 200..400.
PathFile::Section Bridge(u8 flags = 0) {
    PathFile::Section s;
    PathFile::Map m0 = PathFile::GridMap({"....", "....", "...."}, -200, 150, 100);
    m0.AddPortal({0, 1, 2}, true, 1, 7, flags);
    PathFile::Map m1 = PathFile::GridMap({"..", "..", ".."}, 200, 150, 100);
    m1.AddPortal({0, 1, 2}, false, 0, 7);
    s.maps = {m0, m1};
    s.owners = {0, 3};
    return s;
}

TEST_F(PathSearchTest, ARouteIntoAnotherMapEmitsThePortalCrossingWithTheNewPlane) {
    ASSERT_TRUE(Use(Bridge()));
    std::vector<MapPoint> r = Route(Pt(-150, 0), Pt(350, 20, 1));
    ASSERT_EQ(2u, r.size());
    EXPECT_FLOAT_EQ(200, r[0].x);
    EXPECT_NEAR(350.0f / 500 * 20, r[0].y, 1e-3f) << "where the line to the goal meets the portal";
    EXPECT_EQ(1u, r[0].plane);
    EXPECT_EQ(&Map(1).trapezoids[1], r[0].trapezoid);
    EXPECT_EQ(350.0f, r[1].x);
    EXPECT_EQ(1u, r[1].plane);
    // Back again.
    r = Route(Pt(350, 20, 1), Pt(-150, 0));
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(0u, r[0].plane);
    EXPECT_FLOAT_EQ(200, r[0].x);
}

TEST_F(PathSearchTest, AClosedMapOrANoRoutePortalTakesTheStraightTrace) {
    // The closed map: the trace stops at the portal side, which is a wall to it.
    ASSERT_TRUE(Use(Bridge()));
    PathSetBlockBit(Path(), 1);
    std::vector<MapPoint> r = Route(Pt(-150, 0), Pt(350, 0, 1));
    ASSERT_EQ(1u, r.size());
    EXPECT_NEAR(200.0f, r[0].x, 1e-3f);
    EXPECT_EQ(0u, r[0].plane);
    // A portal the search does not pass: the trace does (it ignores that flag).
    ASSERT_TRUE(Use(Bridge(PATH_PORTAL_NO_ROUTE)));
    r = Route(Pt(-150, 0), Pt(350, 0, 1), 16, 400);
    ASSERT_EQ(2u, r.size());
    EXPECT_NEAR(200.0f, r[0].x, 1e-3f);
    EXPECT_EQ(1u, r[0].plane);
    EXPECT_NEAR(250.0f, r[1].x, 1e-2f) << "the trace runs the search bound";
    EXPECT_EQ(1u, r[1].plane);
    // Opened again, the route goes through.
    PathClearBlockBit(Path(), 1);
    ASSERT_TRUE(Use(Bridge()));
    EXPECT_EQ(2u, Route(Pt(-150, 0), Pt(350, 0, 1)).size());
}

TEST_F(PathSearchTest, TheFunnelStopsAfterThreeThousandSteps) {
    // A corridor 3100 rows long that steps sideways every 100 rows.
    std::vector<std::string> rows;
    for (u32 r = 0; r < 3100; r++) rows.push_back((r / 100) % 2 ? "#.." : "..#");
    PathFile::Section s;
    s.maps = {PathFile::GridMap(rows, 0, 15000, 10)};
    ASSERT_TRUE(Use(s));
    TestLogCapture log;
    std::vector<MapPoint> r = Route(Pt(5, 15000 - 31000 + 5), Pt(5, 14995), 64, 1e7f);
    EXPECT_TRUE(log.Contains("PathFind: map=")) << "the limit is logged";
    ASSERT_FALSE(r.empty()) << "the corners found so far";
    EXPECT_LT(r.back().y, 14000.0f) << "the goal is not reached";
    for (IPath::PathNode* slot : Path()->slots) ASSERT_EQ(nullptr, slot);
}

}  // namespace

// The Path section as the client loads it: trapezoid and portal records, serials, the locator
// graph, portal pairing, owners and blocks, obstacles and the sync flag; and the downloaded
// data it refuses.
#include <gtest/gtest.h>

#include <functional>

#include "Engine/Map/PathTestUtil.h"
#include "Support/TestLog.h"

namespace {

using PathFile::kNone;
using PathTest::Pt;

// Map 0: a 4 x 3 room of 100-unit cells whose right wall holds a portal into map 1 (a deck
// east of it), which carries three seeds.
PathFile::Section TwoMaps() {
    PathFile::Section s;
    PathFile::Map m0 = PathFile::GridMap({"....", "....", "...."}, -200, 150, 100);
    m0.AddPortal({0, 1, 2}, true, 1, 7);
    PathFile::Map m1 = PathFile::GridMap({"..", "..", ".."}, 200, 150, 100);
    m1.AddPortal({0, 1, 2}, false, 0, 7);
    m1.seeds = {{250, 100}, {250, 0}, {350, -100}};
    s.maps = {m0, m1};
    s.owners = {0, 3};
    return s;
}

class PathSectionTest : public PathTest::Fixture {};

TEST_F(PathSectionTest, MapsLoadWithTheirRecordsSerialsAndPairedPortals) {
    PathFile::Section s = TwoMaps();
    s.seedTag = 200;  // the seed list is passed over whatever its tag
    ASSERT_TRUE(Use(s));
    const PathMapData* data = Path()->data;
    ASSERT_EQ(2u, data->maps.size());
    EXPECT_EQ(6u, data->totalTrapezoids);
    const PathMap& m0 = Map(0);
    const PathMap& m1 = Map(1);
    ASSERT_EQ(3u, m0.trapezoidCount);
    const PathTrapezoid& t = m0.trapezoids[1];
    EXPECT_EQ(1u, t.serial);
    EXPECT_FLOAT_EQ(50, t.topY);
    EXPECT_FLOAT_EQ(-50, t.bottomY);
    EXPECT_FLOAT_EQ(-200, t.topLeftX);
    EXPECT_FLOAT_EQ(200, t.bottomRightX);
    EXPECT_EQ(&m0.trapezoids[0], t.neighbours[0]);
    EXPECT_EQ(nullptr, t.neighbours[1]);
    EXPECT_EQ(&m0.trapezoids[2], t.neighbours[2]);
    EXPECT_EQ(PATH_NO_PORTAL, t.leftPortal);
    EXPECT_EQ(0u, t.rightPortal);
    // Serials run on over the maps; the locator's from 1 over lines, points, leaves and maps.
    EXPECT_EQ(3u, m1.trapezoids[0].serial);
    EXPECT_EQ(1u, m0.points[0].serial);
    u32 m0Nodes = m0.lineCount + m0.pointCount + m0.leafCount;
    EXPECT_EQ(m0Nodes, m0.leaves[m0.leafCount - 1].serial);
    EXPECT_EQ(m0Nodes + 1, m1.points[0].serial);
    EXPECT_EQ(&m0.points[0], m0.root);
    // Seeds: the length field says 48 bytes, 24 follow.
    ASSERT_EQ(3u, m1.seedCount);
    EXPECT_FLOAT_EQ(350, m1.seeds[2].x);
    EXPECT_FLOAT_EQ(-100, m1.seeds[2].y);
    // Portals pair across the maps by their id.
    ASSERT_EQ(1u, m0.portalCount);
    const PathPortal& p0 = m0.portals[0];
    EXPECT_EQ(&m1.portals[0], p0.partner);
    EXPECT_EQ(&p0, m1.portals[0].partner);
    EXPECT_EQ(1u, p0.targetMap);
    EXPECT_EQ(3u, p0.trapezoidCount);
    EXPECT_EQ(&m0.trapezoids[2], p0.first[2]);
    // Locating: the exact descent, and points between rows and runs.
    MapPoint inside = Pt(-150, 120);
    EXPECT_EQ(&m0.trapezoids[0], FindTrapezoid(Path(), &inside));
    MapPoint deck = Pt(250, -120, 1);
    EXPECT_EQ(&m1.trapezoids[2], FindTrapezoid(Path(), &deck));
    MapPoint nowhere = Pt(0, 0, 2);
    EXPECT_EQ(nullptr, FindTrapezoid(Path(), &nowhere)) << "no map 2";
}

TEST_F(PathSectionTest, AMapWithNoPortalsReferencesOrSeedsLoads) {
    PathFile::Section s;
    s.maps = {PathFile::GridMap({"."}, 0, 0, 50)};
    ASSERT_TRUE(Use(s));
    EXPECT_EQ(0u, Map(0).portalCount);
    EXPECT_EQ(0u, Map(0).refCount);
    EXPECT_EQ(0u, Map(0).seedCount);
    EXPECT_EQ(1u, Map(0).leafCount);
    EXPECT_EQ(&Map(0).leaves[0], Map(0).root) << "a root that is a leaf";
    EXPECT_TRUE(PathIsInSync(Path()));
}

TEST_F(PathSectionTest, OwnersNumberTheBlocksOfAPropsConsecutiveMaps) {
    PathFile::Section s;
    PathFile::Map one = PathFile::GridMap({"."}, 0, 0, 50);
    s.maps = {one, one, one, one, one};
    s.owners = {0, 5, 5, 7, 5};
    ASSERT_TRUE(Use(s));
    const u32 blocks[5] = {PATH_NONE, 0, 1, 0, 0};
    const u32 owners[5] = {PATH_NONE, 5, 5, 7, 5};
    for (u32 i = 0; i < 5; i++) {
        u32 prop = 0, block = 0;
        ASSERT_TRUE(PathGetProp(Path(), i, &prop, &block));
        EXPECT_EQ(owners[i], prop) << i;
        EXPECT_EQ(blocks[i], block) << i;
    }
    EXPECT_EQ(2u, PathFindBlock(Path(), 5, 1)) << "prop 5's second consecutive map";
    EXPECT_EQ(3u, PathFindBlock(Path(), 7, 0));
    EXPECT_EQ(0u, PathFindBlock(Path(), 6, 0)) << "a prop that owns no map";
    TestLogCapture log;
    u32 prop = 0, block = 0;
    EXPECT_FALSE(PathGetProp(Path(), 5, &prop, &block));
    EXPECT_TRUE(log.Contains("PathGetProp: Map=5 (guid="));

    // A count of 0 leaves map 0 unowned and every other map with owner and block 0.
    s.ownerCount = 0;
    s.owners.clear();
    ASSERT_TRUE(Use(s));
    ASSERT_TRUE(PathGetProp(Path(), 0, &prop, &block));
    EXPECT_EQ(PATH_NONE, prop);
    ASSERT_TRUE(PathGetProp(Path(), 3, &prop, &block));
    EXPECT_EQ(0u, prop);
    EXPECT_EQ(0u, block);
}

TEST_F(PathSectionTest, TheSyncByteMarksTheDataAsNotMatching) {
    PathFile::Section s = TwoMaps();
    for (u8 flag : {0, 1, 2}) {
        s.sync = flag;
        ASSERT_TRUE(Use(s));
        EXPECT_EQ(flag == 0, PathIsInSync(Path())) << (int)flag;
        EXPECT_EQ(flag == 0, MapIsPathDataValid()) << (int)flag;
    }
}

TEST_F(PathSectionTest, TheObstacleGridLoads) {
    PathFile::Section s = TwoMaps();
    s.Grid(map->params.rect, {{100, 100, 30}, {-1000, 2000, 10}});
    ASSERT_TRUE(Use(s));
    const PathObstacleGrid& grid = Path()->data->obstacles;
    EXPECT_EQ(6u, grid.columns);
    EXPECT_EQ(6u, grid.rows);
    EXPECT_TRUE(grid.Contains(map->params.rect, 110, 100));
    EXPECT_FALSE(grid.Contains(map->params.rect, 130, 100)) << "on the circle is not inside";
}

// Each row breaks the section in one way; none may load.
TEST_F(PathSectionTest, BrokenDataIsRefusedWithALogLine) {
    struct Row {
        const char* what;
        std::function<void(PathFile::Section&)> breakIt;
    };
    const std::vector<Row> rows = {
        {"neighbour out of range", [](PathFile::Section& s) { s.maps[0].traps[0].n[2] = 3; }},
        {"portal index beyond the portals", [](PathFile::Section& s) { s.maps[0].traps[0].leftPortal = 1; }},
        {"root kind 3", [](PathFile::Section& s) { s.maps[0].rootKind = 3; }},
        {"root kind without nodes", [](PathFile::Section& s) { s.maps[0].rootKind = 0; }},
        {"point node vertex out of range", [](PathFile::Section& s) { s.maps[0].points[0].v = 99; }},
        {"leaf reference out of range", [](PathFile::Section& s) { s.maps[0].points[0].c0 = 0x80000000u + 9; }},
        {"point reference out of range", [](PathFile::Section& s) { s.maps[0].points[0].c0 = 0x40000000u + 9; }},
        {"line reference out of range", [](PathFile::Section& s) { s.maps[0].points[0].c0 = 3; }},
        {"leaf trapezoid out of range", [](PathFile::Section& s) { s.maps[0].leaves[0] = 3; }},
        {"reference out of range", [](PathFile::Section& s) { s.maps[0].refs[0] = 3; }},
        {"portal trapezoids beyond the references", [](PathFile::Section& s) { s.maps[0].portals[0].count = 4; }},
        {"portal to no map", [](PathFile::Section& s) { s.maps[0].portals[0].target = 2; }},
        {"portal without partner", [](PathFile::Section& s) { s.maps[1].portals[0].id = 8; }},
        {"portal paired twice",
         [](PathFile::Section& s) {
             s.maps.push_back(s.maps[1]);
             s.owners.push_back(4);
         }},
        {"owners above the map count",
         [](PathFile::Section& s) {
             s.owners = {0, 1, 2};
         }},
        {"no maps",
         [](PathFile::Section& s) {
             s.maps.clear();
             s.owners.clear();
             s.ownerCount = 0;
         }},
        {"obstacle cell beyond the records",
         [](PathFile::Section& s) {
             s.columns = s.rows = 1;
             s.cells = {{2, 0}};
             s.obstacles = {{0, 0, 1}};
         }},
        {"map counts beyond the section", [](PathFile::Section&) {}},
        {"source word of none", [](PathFile::Section& s) { s.source = 0xFFFFFFFFu; }},
    };
    for (const Row& row : rows) {
        PathFile::Section s = TwoMaps();
        row.breakIt(s);
        PathFile::Bytes bytes = s.Write();
        if (std::string(row.what) == "map counts beyond the section") {
            // Only the count says so many seeds: the records are not there.
            PathFile::Section ok = TwoMaps();
            bytes = ok.Write();
            // Map 1's seed count: after the header (12), the seed list (15), the maps' header and
            // count (9), map 0 and map 1's counts header (5).
            size_t at = 12 + 15 + 9 + PathFile::MapBytes(ok.maps[0]).size() + 5;
            bytes[at] = 0xFF;
            bytes[at + 1] = 0xFF;
            bytes[at + 2] = 0xFF;
        }
        TestLogCapture log;
        PathContext* imported = PathImport(map->params.guid, (u32)bytes.size(), bytes.data());
        EXPECT_EQ(nullptr, imported) << row.what;
        if (imported) PathDestroy(imported);
        EXPECT_TRUE(log.Contains("Path: ")) << row.what;
    }
    // Every cut of a good section fails cleanly.
    PathFile::Bytes good = TwoMaps().Write();
    for (size_t n = 0; n < good.size(); n++) {
        PathContext* imported = PathImport(map->params.guid, (u32)n, good.data());
        EXPECT_EQ(nullptr, imported) << n;
        if (imported) PathDestroy(imported);
    }
    PathFile::Bytes wrong = good;
    wrong[4] = 11;
    EXPECT_EQ(nullptr, PathImport(map->params.guid, (u32)wrong.size(), wrong.data())) << "version 11";
}

}  // namespace

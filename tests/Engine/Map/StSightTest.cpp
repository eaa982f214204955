// Sight blockers as the client loads and asks them: the nearest hit along a segment, the kinds a
// query selects, blocker states, segments that start inside, the swept query, the data refused,
// and the map's line query over the blockers and the terrain.
#include <gtest/gtest.h>

#include <functional>

#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/St.h"
#include "Support/TestLog.h"

namespace {

using MapFile::SightAt;
using MapFile::SightBox;
using MapFile::SightNode;
using MapFile::SightSection;

const float kLo[3] = {-10, -10, -10}, kHi[3] = {10, 10, 10};
const u32 kGuid[4] = {1, 2, 3, 4};
const float kRect[4] = {-3072, -3072, 3072, 3072};

// Shapes: 0 a box of kind 8, 1 kind 4, 2 kind 8 at state 1, 3 kind 8 at state 2, 4 at both.
SightSection Boxes() {
    SightSection s;
    s.shapes = {{SightBox(8, kLo, kHi)},
                {SightBox(4, kLo, kHi)},
                {SightBox(8 | 1, kLo, kHi)},
                {SightBox(8 | 2, kLo, kHi)},
                {SightBox(8 | 3, kLo, kHi)}};
    // Along y = 0: blockers at x = 100 and x = 300 (shape 0), and one of each other shape far
    // off the line at y = 1000 + 100 k.
    s.blockers = {SightAt(0, 100, 0, 0, 7), SightAt(0, 300, 0, 0)};
    for (u32 k = 1; k < 5; k++) s.blockers.push_back(SightAt(k, 500, 1000.0f + 100 * k, 0, 20 + k));
    // Root on x at 0; the upper child (x >= 0) on y at 500 lists the y = 0 blockers; blocker 1
    // is listed twice, at the root too.
    SightNode root = {0, {1}, -1, 1};
    SightNode east = {500, {0, 1}, -1, 2};
    SightNode north = {2000, {2, 3, 4, 5}};
    s.nodes = {root, east, north};
    return s;
}

struct Sight {
    StSight* s = nullptr;
    explicit Sight(const SightSection& section) {
        MapFile::Bytes b = section.Write();
        s = StImport(kGuid, kRect, (u32)b.size(), b.data());
    }
    ~Sight() {
        if (s) StDestroy(s);
    }
    float Line(float x0, float y0, float x1, float y1, u32 flags = 0, float radius = 0, bool* hit = nullptr) {
        const float a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
        float f = -5;
        bool h = StQueryLine(s, a, b, flags, &f, radius);
        if (hit) *hit = h;
        return f;
    }
};

TEST(StSight, TheNearestBlockerOnTheSegmentIsHitFirst) {
    Sight sight(Boxes());
    ASSERT_NE(nullptr, sight.s);
    bool hit = false;
    // From x = 0 to 400: the box at 100 is entered at 90, the one at 300 at 290.
    EXPECT_NEAR(90.0f / 400, sight.Line(0, 0, 400, 0, 0, 0, &hit), 1e-5f);
    EXPECT_TRUE(hit);
    EXPECT_NEAR((400.0f - 310) / 400, sight.Line(400, 0, 0, 0), 1e-5f) << "from the other end";
    EXPECT_NEAR(1.0f, sight.Line(0, 50, 400, 50, 0, 0, &hit), 0) << "beside both";
    EXPECT_FALSE(hit);
    // The blocker listed in two visited nodes was tested once, in this query.
    EXPECT_EQ(sight.s->counter, sight.s->stamps[1]);
}

TEST(StSight, FlagsSelectKindsAndStatesSwitchParts) {
    Sight sight(Boxes());
    ASSERT_NE(nullptr, sight.s);
    bool hit = false;
    auto across = [&](float y, u32 flags) {
        sight.Line(400, y, 600, y, flags, 0, &hit);
        return hit;
    };
    EXPECT_FALSE(across(1100, 0)) << "flags 0 act as 8: the kind-4 part does not block";
    EXPECT_TRUE(across(1100, 4));
    EXPECT_TRUE(across(1100, 12));
    EXPECT_FALSE(across(1200, 8)) << "state 0: the state-1 part is off";
    StSetBlockerState(sight.s, 22, 1);
    EXPECT_TRUE(across(1200, 8));
    EXPECT_FALSE(across(1300, 8));
    StSetBlockerState(sight.s, 23, 2);
    EXPECT_TRUE(across(1300, 8));
    StSetBlockerState(sight.s, 24, 1);
    EXPECT_FALSE(across(1400, 8)) << "a part with both state flags never blocks";
    StSetBlockerState(sight.s, 24, 2);
    EXPECT_FALSE(across(1400, 8));
    StSetBlockerState(sight.s, 999, 1);  // no such key: nothing changes
    sight.Line(0, 0, 400, 0, 8, 0, &hit);
    EXPECT_TRUE(hit);
}

TEST(StSight, ASegmentStartingInsideAPart) {
    Sight sight(Boxes());
    ASSERT_NE(nullptr, sight.s);
    bool hit = true;
    EXPECT_EQ(1.0f, sight.Line(100, 0, 200, 0, 8, 0, &hit)) << "leaving the box is no hit";
    EXPECT_FALSE(hit);
    EXPECT_EQ(0.0f, sight.Line(100, 0, 200, 0, 8, 5, &hit)) << "with a radius it is, at 0";
    EXPECT_TRUE(hit);
    // The swept query hits a box the line itself passes 3 units beside.
    EXPECT_FALSE((sight.Line(0, 13, 200, 13, 8, 0, &hit), hit));
    sight.Line(0, 13, 200, 13, 8, 5, &hit);
    EXPECT_TRUE(hit);
}

TEST(StSight, ASetWithoutDataLeavesTheFractionAlone) {
    StSight* empty = StCreate(kGuid, kRect);
    const float a[3] = {0, 0, 0}, b[3] = {100, 0, 0};
    float f = 0.25f;
    EXPECT_FALSE(StQueryLine(empty, a, b, 8, &f, 0));
    EXPECT_EQ(0.25f, f);
    StDestroy(empty);
}

TEST(StSight, DataThatDoesNotHoldTogetherIsRefused) {
    struct Row {
        const char* what;
        std::function<void(SightSection&)> breakIt;
    };
    const std::vector<Row> rows = {
        {"magic", [](SightSection& s) { s.magic = 1; }},
        {"version", [](SightSection& s) { s.version = 3; }},
        {"shape beyond the shapes", [](SightSection& s) { s.blockers[0].shape = 100000; }},
        {"plane count beyond the shapes", [](SightSection& s) { s.shapes.back().back().planes.resize(1); }},
        {"blocker index beyond the records", [](SightSection& s) { s.nodes[1].blockers.push_back(6); }},
        {"child behind its parent", [](SightSection& s) { s.nodes[2].upper = 1; }},
        {"child reached twice", [](SightSection& s) { s.nodes[0].lower = 2; }},
    };
    for (const Row& row : rows) {
        SightSection s = Boxes();
        row.breakIt(s);
        MapFile::Bytes bytes = s.Write();
        if (std::string(row.what) == "plane count beyond the shapes") {
            // The last part's plane count says more planes than the shape bytes hold.
            size_t shapesEnd = bytes.size() - 5;
            size_t countAt = shapesEnd - 16 - 4;
            bytes[countAt] = 9;
        }
        TestLogCapture log;
        StSight* sight = StImport(kGuid, kRect, (u32)bytes.size(), bytes.data());
        EXPECT_EQ(nullptr, sight) << row.what;
        if (sight) StDestroy(sight);
        EXPECT_TRUE(log.Contains("Sight: ")) << row.what;
    }
    // A blocker payload that is not a whole number of records, and every cut of a good section.
    MapFile::Bytes good = Boxes().Write();
    for (size_t n = 0; n < good.size(); n++) {
        StSight* sight = StImport(kGuid, kRect, (u32)n, good.data());
        EXPECT_EQ(nullptr, sight) << n;
        if (sight) StDestroy(sight);
    }
}

class StMapTest : public MapTest::Fixture {};

TEST_F(StMapTest, TheLineQueryTakesTheNearerOfTheBlockersAndTheTerrain) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const float extent[2] = {6144, 6144};
    MapInstance* map = MapDataCreate(MAP_TYPE_CLIENT, extent, &progress);
    MapSetCurrent(map);
    // The created map's terrain lies flat at z = -100: a vertical line from 100 above it to 100
    // below it meets the ground halfway.
    SightSection s;
    const float lo[3] = {-10, -10, -10}, hi[3] = {10, 10, 10};
    s.shapes = {{SightBox(8, lo, hi)}};
    s.blockers = {SightAt(0, 10, 10, -150), SightAt(0, 510, 10, -50)};
    s.nodes = {{0, {0, 1}}};
    MapFile::Bytes bytes = s.Write();
    StDestroy(map->sight);
    map->sight = StImport(map->params.guid, map->params.rect, (u32)bytes.size(), bytes.data());
    ASSERT_NE(nullptr, map->sight);
    const float top[3] = {10, 10, -200}, bottom[3] = {10, 10, 0};
    MapLineQuery q = {0x18, 0};
    ASSERT_TRUE(MapIntersectLine(top, bottom, &q));
    EXPECT_NEAR(40.0f / 200, q.hitFraction, 1e-5f) << "the blocker above the ground";
    const float top2[3] = {510, 10, -200}, bottom2[3] = {510, 10, 0};
    ASSERT_TRUE(MapIntersectLine(top2, bottom2, &q));
    EXPECT_NEAR(0.5f, q.hitFraction, 1e-3f) << "the ground above the blocker";
    q.flags = 8;
    ASSERT_TRUE(MapIntersectLine(top2, bottom2, &q));
    EXPECT_NEAR(140.0f / 200, q.hitFraction, 1e-5f) << "without flag 0x10 the terrain is not asked";
    EXPECT_FALSE(MapIntersectLine(top, top, &q)) << "a line of no length";
}

}  // namespace

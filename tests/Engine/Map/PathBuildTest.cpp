// The path build: the trapezoid decomposition of one map (unbounded and closed outlines,
// vertex welding, pruning to the seeds), its portals (gaps, dual sides, extents) and output,
// the inputs (seed snapping, shape segments and portal sides), the driver's failures, and the
// terrain flood (slope classes, outline of a flat terrain, seeds outside the grid).
#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <map>
#include <vector>

#include "Engine/Map/PathBuild.h"
#include "Engine/Map/PathBuilder.h"
#include "Engine/Services/MsChunk.h"
#include "Support/TestLog.h"

namespace {

typedef IPath::IBuild::Trapezoid Trap;

PathBuildSegment Seg(double ax, double ay, double bx, double by, i16 portal = -1, u16 map = 0) {
    if (by > ay || (by == ay && bx > ax)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    return {ax, ay, bx, by, bx - ax, by - ay, map, portal};
}

// A closed polygon's segments (points in order).
std::vector<PathBuildSegment> Loop(const std::vector<std::pair<double, double>>& p, u16 map = 0) {
    std::vector<PathBuildSegment> out;
    for (size_t i = 0; i < p.size(); i++) {
        auto a = p[i], b = p[(i + 1) % p.size()];
        out.push_back(Seg(a.first, a.second, b.first, b.second, -1, map));
    }
    return out;
}

std::vector<Trap*> Traps(const PathBuilder& b) {
    std::vector<Trap*> out;
    for (Trap* t = b.First(); t; t = t->next) out.push_back(t);
    return out;
}

bool Linked(const Trap* a, const Trap* b) {
    for (const Trap* n : {a->up[0], a->up[1], a->down[0], a->down[1]})
        if (n == b) return true;
    return false;
}

// Neighbour links are mutual: every upper neighbour lists this one below and the other way.
void ExpectMutual(const PathBuilder& b) {
    for (Trap* t : Traps(b)) {
        for (Trap* u : t->up)
            if (u) {
                EXPECT_TRUE(u->down[0] == t || u->down[1] == t) << "serial " << t->serial;
            }
        for (Trap* d : t->down)
            if (d) {
                EXPECT_TRUE(d->up[0] == t || d->up[1] == t) << "serial " << t->serial;
            }
    }
}

// Reads the counts sub-chunk of one written map.
struct Written {
    u32 counts[8] = {};
};
Written ReadCounts(const Array<u8>& out) {
    Written w;
    const u8* p = out.data;
    EXPECT_EQ(0, p[0]);
    EXPECT_EQ(32u, OsLoadLe32(p + 1));
    for (int i = 0; i < 8; i++) w.counts[i] = OsLoadLe32(p + 5 + 4 * i);
    return w;
}

TEST(PathTrapezoids, OneSegmentGivesFourLinkedTrapezoidsThatCannotBeWritten) {
    PathBuilder b;
    std::vector<PathBuildSegment> s = {Seg(0, 100, 50, -100)};
    b.InsertAll(s.data(), 1, nullptr);
    std::vector<Trap*> traps = Traps(b);
    ASSERT_EQ(4u, traps.size());
    ExpectMutual(b);
    // Above p0, below p1, and the two beside the segment, each touching both ends' parts.
    Trap* above = b.Locate(0, 200);
    Trap* below = b.Locate(0, -200);
    Trap* left = b.Locate(-10, 0);
    Trap* right = b.Locate(60, 0);
    EXPECT_NE(left, right);
    for (Trap* side : {left, right}) {
        EXPECT_TRUE(Linked(side, above));
        EXPECT_TRUE(Linked(side, below));
    }
    EXPECT_EQ(100, above->bottomY);
    EXPECT_EQ(-100, below->topY);
    PathSeed seed = {-500, 500, 0};
    b.SetSeeds(&seed, 1);
    while (b.RemoveFlat()) {
    }
    b.Prune();
    EXPECT_EQ(4u, b.TrapezoidCount());
    TestLogCapture log;
    Array<u8> out;
    EXPECT_FALSE(b.Write(MS_LEVEL_BLOATED, &out));
    EXPECT_TRUE(log.Has(2, "Failure: Infinite trapezoid bounds"));
    // Written completely all the same.
    EXPECT_EQ(4u, ReadCounts(out).counts[2]);
}

TEST(PathTrapezoids, SplitsThreadsAndMergesFollowTheSegments) {
    {
        // A point on a segment's line lies on its left.
        std::vector<PathBuildSegment> s = {Seg(0, 100, 0, -100)};
        PathBuilder b;
        b.InsertAll(s.data(), 1, nullptr);
        EXPECT_EQ(b.Locate(-10, 0), b.Locate(0, 0));
        EXPECT_NE(b.Locate(10, 0), b.Locate(0, 0));
    }
    {
        // A segment starting where the trapezoid below an earlier one has its top point
        // splits nothing there: no trapezoid of no height appears.
        std::vector<PathBuildSegment> s = {Seg(0, 100, 0, 0), Seg(0, 0, 50, -100)};
        PathBuilder b;
        b.InsertAll(s.data(), 2, nullptr);
        EXPECT_EQ(6u, b.TrapezoidCount());
        for (Trap* t : Traps(b)) EXPECT_NE(t->topY, t->bottomY) << "serial " << t->serial;
        ExpectMutual(b);
    }
    {
        // A long segment crossing three trapezoids stacked beside a short one: on its free side
        // the three pieces merge into one that keeps the lowest piece's serial; beside the short
        // segment they stay apart.
        std::vector<PathBuildSegment> s = {Seg(60, 10, 50, -10), Seg(0, 100, 0, -100)};
        PathBuilder b;
        b.InsertAll(s.data(), 2, nullptr);
        Trap* left = b.Locate(-10, 50);
        EXPECT_EQ(left, b.Locate(-10, -50));
        EXPECT_EQ(left, b.Locate(-10, 0));
        EXPECT_EQ(100, left->topY);
        EXPECT_EQ(-100, left->bottomY);
        EXPECT_EQ(12u, left->serial);
        EXPECT_NE(b.Locate(10, 50), b.Locate(10, 0));
        EXPECT_NE(b.Locate(10, -50), b.Locate(10, 0));
        ExpectMutual(b);
    }
}

TEST(PathTrapezoids, AClosedOutlineKeepsWhatTheSeedsReach) {
    // A square room with a pillar inside: the room's trapezoids are kept, the outside and the
    // pillar's inside go.
    std::vector<PathBuildSegment> s = Loop({{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}});
    auto pillar = Loop({{400, 400}, {400, 600}, {600, 600}, {600, 400}});
    s.insert(s.end(), pillar.begin(), pillar.end());
    PathBuilder b;
    b.InsertAll(s.data(), (u32)s.size(), nullptr);
    ExpectMutual(b);
    PathSeed seed = {100, 100, 0};
    b.SetSeeds(&seed, 1);
    while (b.RemoveFlat()) {
    }
    b.Prune();
    ExpectMutual(b);
    // Above, beside and below the pillar.
    EXPECT_EQ(4u, b.TrapezoidCount());
    EXPECT_NE(nullptr, b.Locate(500, 800));
    EXPECT_NE(nullptr, b.Locate(100, 500));
    EXPECT_EQ(nullptr, b.Locate(500, 500));
    EXPECT_EQ(nullptr, b.Locate(-10, 500));
    EXPECT_EQ(nullptr, b.Locate(500, 1200));
    Trap* beside = b.Locate(100, 500);
    EXPECT_EQ(0, beside->topMin);
    EXPECT_EQ(400, beside->topMax);
    EXPECT_EQ(600, beside->topY);
    EXPECT_EQ(400, beside->bottomY);
    Array<u8> out;
    EXPECT_TRUE(b.Write(MS_LEVEL_BLOATED, &out));
    Written w = ReadCounts(out);
    EXPECT_EQ(1u, w.counts[0]);
    EXPECT_EQ(8u, w.counts[1]);
    EXPECT_EQ(4u, w.counts[2]);
    EXPECT_EQ(4u, w.counts[5]);  // one leaf a trapezoid
}

TEST(PathTrapezoids, PointsThatAgreeToTheHundredthAreOneVertex) {
    struct Case {
        double x;
        u32 vertices;
    } cases[] = {{10.004, 3}, {10.0049, 3}, {10.01, 4}};
    for (const Case& c : cases) {
        // Two segments meeting (nearly) at the top.
        std::vector<PathBuildSegment> s = {Seg(0, 0, 10, 50), Seg(c.x, 50, 20, 0)};
        PathBuilder b;
        b.InsertAll(s.data(), 2, nullptr);
        EXPECT_EQ(c.vertices, b.VertexCount()) << c.x;
    }
}

TEST(PathTrapezoids, AFlatTrapezoidGoesUnlessItBordersAPortal) {
    // A level segment whose ends lie at the y of the room's notch vertex makes a trapezoid of no
    // height between them; it stays when its side is a portal.
    for (i16 portal : {(i16)-1, (i16)0}) {
        std::vector<PathBuildSegment> s = {Seg(0, 0, 0, 100), Seg(0, 100, 100, 100), Seg(100, 100, 100, 0),
                                           Seg(100, 0, 0, 0), Seg(30, 50, 30, 50.0), Seg(30, 50, 40, 50)};
        s.erase(s.begin() + 4);
        s[0].portal = portal;
        PathBuilder b;
        b.InsertAll(s.data(), (u32)s.size(), nullptr);
        u32 flat = 0;
        for (Trap* t : Traps(b)) flat += t->topY == t->bottomY;
        EXPECT_GT(flat, 0u);
        while (b.RemoveFlat()) {
        }
        u32 flatAfter = 0;
        for (Trap* t : Traps(b)) flatAfter += t->topY == t->bottomY && !t->up[1] && !t->down[1];
        if (portal == -1) {
            EXPECT_EQ(0u, flatAfter);
        }
        ExpectMutual(b);
    }
}

TEST(PathTrapezoids, TooManyPiecesFailTheMapWithAMessage) {
    // Three by three crossing lines cut into more pieces than twice the segments.
    std::vector<PathBuildSegment> s;
    for (int i = 0; i < 3; i++) s.push_back(Seg(-100, 10 + 20 * i, 100, 11 + 20 * i));
    for (int i = 0; i < 3; i++) s.push_back(Seg(-50 + 30 * i, 100, -49 + 30 * i, -100));
    TestLogCapture log;
    Array<u8> out;
    PathSeed seed = {0, 0, 0};
    EXPECT_FALSE(PathBuildMap(0, s.data(), (u32)s.size(), nullptr, 0, &seed, 1, nullptr, nullptr, MS_LEVEL_BLOATED,
                              &out));
    EXPECT_TRUE(log.Contains("more segment pieces than its store holds"));
}

// ---- portals ----

// A room of map m whose left wall from (0, 0) to (0, 1000) is portal 0 to target.
struct PortalRoom {
    std::vector<PathBuildSegment> segments;
    std::vector<PathPortalDesc> portals;
    PortalRoom(u16 map, u16 target, u16 id, double height = 1000) {
        segments = {Seg(0, 0, 0, height, 0, map), Seg(0, height, 500, height, -1, map),
                    Seg(500, height, 500, 0, -1, map), Seg(500, 0, 0, 0, -1, map)};
        portals = {{map, target, id, 2, {0, 0}}};
    }
};

TEST(PathPortals, ChainsRegisterExtentsAndLaterMapsClipToThem) {
    PathPortalExtents extents;
    // Map 0: the portal side is split by a notch vertex beside it into two trapezoids.
    PortalRoom terrain(0, 1, 7);
    terrain.segments.push_back(Seg(200, 400, 260, 380));
    PathSeed seed0 = {100, 100, 0};
    Array<u8> out;
    ASSERT_TRUE(PathBuildMap(0, terrain.segments.data(), (u32)terrain.segments.size(), terrain.portals.data(), 1,
                             &seed0, 1, nullptr, &extents, MS_LEVEL_BLOATED, &out));
    auto found = extents.find(7u | 0u << 16);
    ASSERT_NE(extents.end(), found);
    EXPECT_EQ(1000, found->second.topY);
    EXPECT_EQ(0, found->second.bottomY);
    EXPECT_EQ(0, found->second.topX);
    // A prop map's portal runs beyond the registered span: cut to it, the parts outside lose
    // the portal.
    extents[7] = {0, 700, 0, 300};
    PortalRoom deck(1, 0, 7);
    PathBuilder b;
    PathSeed seed1 = {100, 500, 1};
    ASSERT_TRUE(b.Build(1, deck.segments.data(), 4, deck.portals.data(), 1, &seed1, 1, nullptr, &extents));
    struct Expect {
        double y;
        u16 left;
    } rows[] = {{850, 0xFFFF}, {500, 0}, {150, 0xFFFF}};
    for (const Expect& e : rows) {
        Trap* t = b.Locate(100, e.y);
        ASSERT_NE(nullptr, t) << e.y;
        EXPECT_EQ(e.left, t->leftPortal) << e.y;
    }
    Trap* along = b.Locate(100, 500);
    EXPECT_EQ(700, along->topY);
    EXPECT_EQ(300, along->bottomY);
    ASSERT_EQ(1u, b.Portals().size());
    EXPECT_EQ(1u, b.Portals()[0].side[1].count);
    // A span that does not overlap at all takes the portal away.
    extents[7] = {0, 3000, 0, 2000};
    PathBuilder far;
    ASSERT_TRUE(far.Build(1, deck.segments.data(), 4, deck.portals.data(), 1, &seed1, 1, nullptr, &extents));
    EXPECT_EQ(0xFFFF, far.Locate(100, 500)->leftPortal);
    EXPECT_EQ(0u, far.Portals()[0].side[1].count);
}

TEST(PathPortals, AGapInTheChainKeepsTheTrapezoidsAboveIt) {
    // Portal segments from y 0 to 400 and 600 to 1000 on one line, a wall between them.
    std::vector<PathBuildSegment> s = {Seg(0, 0, 0, 400, 0),         Seg(0, 400, 0, 600),
                                       Seg(0, 600, 0, 1000, 0),      Seg(0, 1000, 500, 1000),
                                       Seg(500, 1000, 500, 0),       Seg(500, 0, 0, 0)};
    PathPortalDesc portals[2] = {{0, 0, 3, 0, {0, 0}}, {0, 0, 3, 0, {0, 0}}};
    PathBuilder b;
    PathSeed seed = {100, 100, 0};
    ASSERT_TRUE(b.Build(0, s.data(), (u32)s.size(), portals, 1, &seed, 1, nullptr, nullptr));
    const PathBuildPortal& p = b.Portals()[0];
    ASSERT_EQ(1u, p.side[1].count);
    EXPECT_EQ(1000, b.References()[p.side[1].first]->topY);
    EXPECT_EQ(600, b.References()[p.side[1].first]->bottomY);
}

TEST(PathPortals, DualSidedPortals) {
    // A portal segment standing inside the room has trapezoids on both sides.
    std::vector<PathBuildSegment> s = Loop({{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}});
    s.push_back(Seg(500, 200, 500, 800, 0));
    PathSeed seed = {100, 100, 0};
    // Within one map: split into two records; the new one holds the left-portal side. With one
    // side bit set, the half on the other side is closed to the route search (flags 4).
    struct Case {
        u8 sides, kept, copy;
    } cases[] = {{1, 1, 4}, {2, 4, 2}, {3, 3, 3}, {0, 0, 0}};
    for (const Case& c : cases) {
        PathPortalDesc portal = {0, 0, 9, c.sides, {0, 0}};
        PathBuilder b;
        ASSERT_TRUE(b.Build(0, s.data(), (u32)s.size(), &portal, 1, &seed, 1, nullptr, nullptr));
        ASSERT_EQ(2u, b.Portals().size());
        EXPECT_NE(0u, b.Portals()[0].side[0].count);
        EXPECT_EQ(0u, b.Portals()[0].side[1].count);
        EXPECT_EQ(0u, b.Portals()[1].side[0].count);
        EXPECT_NE(0u, b.Portals()[1].side[1].count);
        EXPECT_EQ(c.kept, b.Portals()[0].flags) << (int)c.sides;
        EXPECT_EQ(c.copy, b.Portals()[1].flags) << (int)c.sides;
        EXPECT_EQ(1, b.Locate(600, 500)->leftPortal);
        EXPECT_EQ(0, b.Locate(400, 500)->rightPortal);
    }
    {
        // Into another map: the map is rejected.
        PathPortalDesc portal = {0, 2, 9, 1, {0, 0}};
        TestLogCapture log;
        PathBuilder b;
        EXPECT_FALSE(b.Build(0, s.data(), (u32)s.size(), &portal, 1, &seed, 1, nullptr, nullptr));
        EXPECT_TRUE(log.Has(2, "Failure: Dual-sided portal singleton at (500.000000, 800.000000)"));
    }
}

TEST(PathPortals, AChainOf1024TrapezoidsFailsTheMap) {
    // Stubs beside the portal cut the trapezoids along it into more than 1023.
    PortalRoom room(0, 0, 1, 3000);
    for (int i = 0; i < 520; i++) room.segments.push_back(Seg(100, 10 + 5.5 * i, 102, 11 + 5.5 * i));
    PathSeed seed = {300, 100, 0};
    TestLogCapture log;
    PathBuilder b;
    EXPECT_FALSE(b.Build(0, room.segments.data(), (u32)room.segments.size(), room.portals.data(), 1, &seed, 1,
                         nullptr, nullptr));
    EXPECT_TRUE(log.Contains("Failure: Portal 1 of path map 0 runs along"));
}

// ---- inputs and driver ----

TEST(PathInputs, SeedsSnapToTheFourUnitGrid) {
    struct Case {
        float in, out;
    } cases[] = {{10.4f, 8}, {-7.5f, -8}, {2.5f, 0}, {3.5f, 4}, {-3.9f, -4}, {-5, -4}, {130000.7f, 130000}};
    for (const Case& c : cases) EXPECT_EQ(c.out, PathSnapSeed(c.in)) << c.in;
}

TEST(PathInputs, ShapePolylinesBecomeSegmentsSeedsAndPortals) {
    std::vector<PathShape> shapes = {
        {0, 0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0, 0, 0},          // a repeated point: dropped
        {100, 0, 0, 0, 0, 0, 0},     {100, 100, 0, 0, 2, 0, 0},      // last of its polyline
        {50, 50, 0, 0, 1, 0, 0},                                     // a seed
        {0, 200, 0, 1, 4 | 8, 5, 0}, {0, 300, 0, 1, 2, 0, 0},        // portal running up
        {10, 300, 0, 1, 4 | 8, 6, 0}, {10, 200, 0, 1, 4 | 0x10, 0, 0},  // running down
        {20, 100, 0, 1, 2, 0, 0},
    };
    std::vector<PathBuildSegment> segments;
    std::vector<PathPortalDesc> portals;
    std::vector<PathSeed> seeds;
    TestLogCapture log;
    PathShapesToSegments(shapes, &segments, &portals, &seeds);
    EXPECT_TRUE(log.Has(0, "Degenerate pathing segment at (0, 0)"));
    ASSERT_EQ(5u, segments.size());
    EXPECT_EQ(100, segments[1].y0);  // upper endpoint first
    ASSERT_EQ(1u, seeds.size());
    EXPECT_EQ(50, seeds[0].x);
    ASSERT_EQ(3u, portals.size());
    // Flag 8 on a segment that runs from its lower end up: sides 2; running down: sides 1.
    EXPECT_EQ(2, portals[0].sides);
    EXPECT_EQ(5, portals[0].id);
    EXPECT_EQ(0, segments[2].portal);
    EXPECT_EQ(1, portals[1].sides);
    EXPECT_EQ(1, segments[3].portal);
    EXPECT_EQ(2, portals[2].sides);  // flag 0x10 on a downward segment
    EXPECT_EQ(2, segments[4].portal);
}

TEST(PathDriver, MapsAreBuiltInIndexOrderAndFailuresSayWhy) {
    PortalRoom a(0, 0, 1), b(1, 0, 1), c(2, 0, 1);
    for (auto* r : {&a, &b, &c}) r->portals.clear();
    std::vector<PathSeed> seeds = {{100, 100, 0}, {100, 100, 1}, {100, 100, 2}};
    struct Case {
        const char* what;
        std::vector<PathBuildSegment> segments;
        u32 owners;
        bool ok;
        const char* message;
    } cases[] = {
        {"three maps", {}, 3, true, nullptr},
        {"a gap", {}, 3, false, "the map indices have a gap"},
        {"fewer maps than owners", {}, 4, false, "This map has 4 pathable props but only 3 pathing maps were built."},
    };
    cases[0].segments = a.segments;
    cases[0].segments.insert(cases[0].segments.end(), b.segments.begin(), b.segments.end());
    cases[0].segments.insert(cases[0].segments.end(), c.segments.begin(), c.segments.end());
    cases[1].segments = a.segments;
    cases[1].segments.insert(cases[1].segments.end(), c.segments.begin(), c.segments.end());
    cases[2].segments = cases[0].segments;
    for (const Case& k : cases) {
        TestLogCapture log;
        Array<u8> out;
        EXPECT_EQ(k.ok, PathBuildMaps(MS_LEVEL_BLOATED, k.owners, k.segments, {}, seeds, nullptr, &out)) << k.what;
        if (k.message) {
            EXPECT_TRUE(log.Contains(k.message)) << k.what;
        }
        if (k.ok) {
            EXPECT_EQ(3u, OsLoadLe32(out.data)) << k.what;
        }
    }
    // A map whose seed reaches nothing names the map.
    TestLogCapture log;
    Array<u8> out;
    std::vector<PathSeed> lost = {{-100, -100, 0}};
    EXPECT_FALSE(PathBuildMaps(MS_LEVEL_BLOATED, 0, a.segments, {}, lost, nullptr, &out));
    EXPECT_TRUE(log.Contains("Failed to build path map for map index 0"));
}

// ---- the terrain flood ----

TEST(PathFlood, SlopeClassesFollowTheParameterVersion) {
    const float kDeg = 3.14159265f / 180;
    struct Case {
        u32 version;
        float degrees;  // of a plane tilted along x
        float depth;    // added to every corner
        bool belowZero;
        u32 expected;
    } cases[] = {
        {0, 10, 0, false, 0},  {0, 32, 0, false, PATH_FLOOD_STEEP}, {0, 37, 0, false, PATH_FLOOD_BLOCKED},
        {2, 32, 0, false, 0},  {2, 42, 0, false, PATH_FLOOD_STEEP}, {2, 47, 0, false, PATH_FLOOD_BLOCKED},
        {1, 0, 41, false, PATH_FLOOD_BLOCKED},  // deeper than 40 under every corner
        {1, 0, 39, false, 0},
        {2, 89, 0, true, 0},  // below zero allowed: the first corner at z >= 0 walks
    };
    for (const Case& c : cases) {
        float rise = 96 * tanf(c.degrees * kDeg);
        Vec3 p = {0, 0, c.depth}, q = {96, 0, c.depth - rise}, s = {0, -96, c.depth};
        float slope = 0;
        EXPECT_EQ(c.expected, PathFloodClassify(c.version, c.belowZero, p, q, s, &slope))
            << c.version << " " << c.degrees << " " << c.depth;
        EXPECT_NEAR(c.degrees * kDeg, slope, 1e-3) << c.degrees;
    }
}

TEST(PathFlood, AFlatTerrainIsOutlinedAndASteepWallStopsTheFlood) {
    // 12 x 12 samples; a ridge of blocked height along column 6 (x 576) from row 0 to 8 (y 1152
    // down to 384).
    const u32 size[2] = {12, 12};
    std::vector<float> heights(144, 0);
    for (u32 r = 0; r < 9; r++) heights[r * 12 + 6] = -300;
    const float origin[2] = {0, 1152};
    PathSeedPoint seed = {100, 1000};
    std::vector<PathBuildSegment> segments;
    ASSERT_TRUE(PathFloodTerrain(2, size, heights.data(), origin, false, 1, &seed, 0, nullptr, &segments));
    ASSERT_GE(segments.size(), 4u);
    // The outline closes: every end point is the start of exactly one other segment's end.
    std::map<std::pair<double, double>, int> ends;
    for (const PathBuildSegment& s : segments) {
        ends[{s.x0, s.y0}]++;
        ends[{s.x1, s.y1}]++;
        for (double v : {s.x0, s.x1}) EXPECT_TRUE(v >= -96 && v <= 1152 + 96) << v;
    }
    for (const auto& e : ends) EXPECT_EQ(0, e.second % 2) << e.first.first << ", " << e.first.second;
    // The decomposition of the outline keeps the seed's side of the ridge only.
    PathBuilder b;
    PathSeed s = {PathSnapSeed(seed.x), PathSnapSeed(seed.y), 0};
    ASSERT_TRUE(b.Build(0, segments.data(), (u32)segments.size(), nullptr, 0, &s, 1, nullptr, nullptr));
    EXPECT_NE(nullptr, b.Locate(300, 900));
    EXPECT_EQ(nullptr, b.Locate(576, 900));  // on the ridge
    EXPECT_EQ(nullptr, b.Locate(576, 600));
    EXPECT_NE(nullptr, b.Locate(900, 900));  // beyond it, reached round its end
    EXPECT_NE(nullptr, b.Locate(576, 100));
    EXPECT_EQ(nullptr, b.Locate(-200, 500));
    // Two runs give the same segments in the same order.
    std::vector<PathBuildSegment> again;
    ASSERT_TRUE(PathFloodTerrain(2, size, heights.data(), origin, false, 1, &seed, 0, nullptr, &again));
    ASSERT_EQ(segments.size(), again.size());
    for (size_t i = 0; i < again.size(); i++) EXPECT_EQ(0, memcmp(&segments[i], &again[i], 2 * 6 * sizeof(double) / 2));
}

TEST(PathFlood, ASeedOutsideTheGridFailsWithAMessage) {
    const u32 size[2] = {4, 4};
    std::vector<float> heights(16, 0);
    const float origin[2] = {0, 384};
    PathSeedPoint seed = {5000, 100};
    std::vector<PathBuildSegment> segments;
    TestLogCapture log;
    EXPECT_FALSE(PathFloodTerrain(2, size, heights.data(), origin, false, 1, &seed, 0, nullptr, &segments));
    EXPECT_TRUE(log.Contains("Failure: Terrain seed (5000, 100) lies outside the path grid"));
}

}  // namespace

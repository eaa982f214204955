// Ground cover: the section's bloat and import with their refusals, the zone BSP and its
// square codes, definitions and distances, the windows of the zone map and the camera's
// recentring, population, the atlas and the clusters' alpha, and the shape export.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <limits>
#include <set>

#include "Dx9/Dx9TestUtil.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/Zn.h"
#include "Gr/GrBuild.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Mdl/MdlPackedMeshWriter.h"
#include "Support/TestLog.h"

namespace zntest {
namespace {

using MapFile::Bytes;
using MapFile::Zone;
using MapFile::ZoneDef;

// Minimum x and y, then maximum x and y. The map is 12288 units square, so it holds 64 x 64
// coverage squares of 192 units, or level-0 cells numbered -64 to 63 at 96 units each.
const float kRect[4] = {-6144, -6144, 6144, 6144};

// Builds one definition as columns of one value each, the form the section writer takes. The
// defaults give a single file, so most tests need only an id and a radius; a test that wants a bad
// column overwrites it afterwards.
ZoneDef Def(u32 id, float radius, u8 pattern = 4, float density = 1, u32 files = 1, float spread = 0) {
    ZoneDef d;
    d.id = id;
    d.name = u"grass";
    d.fade = {1};
    d.radius = {radius};
    d.clearance = {0};
    d.density = {density};
    d.spread = {spread};
    d.pattern = {pattern};
    d.files = {files};
    for (u32 i = 0; i < files; i++) {
        // The thresholds are cumulative and end at 1, giving the files equal shares: four files
        // get 0.25, 0.5, 0.75 and 1.
        d.thresholds.push_back((i + 1.0f) / files);
        d.flags.push_back(1);
    }
    return d;
}

// The seed is fixed so that a zone populates alike on every run. The default height code 32768
// decodes to height 0, while code 0 decodes to -25000.
Zone Square(u32 def, float x0, float y0, float x1, float y1, u16 code = 32768) {
    Zone z = {};
    z.def = def;
    z.seed = 7;
    z.code = code;
    z.points = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};  // the inside on the front of every edge
    return z;
}

// Each name carries its own terminator and the literal adds one more, so the list ends with an
// empty name. It holds exactly four names: a definition of five files runs past it.
const char16_t kNames[] = u"a.mdl\0b.mdl\0c.mdl\0d.mdl\0";

class ZnTest : public MapTest::Fixture {
protected:
    // Owned by the fixture: a test that stores its cover here leaves the release to TearDown, and
    // a test that makes further covers must destroy those itself.
    ZnGroundCover* gc = nullptr;
    void TearDown() override {
        if (gc) ZnDestroy(gc);
        // The detail factor is global rather than part of a cover, so it is put back to 1 here;
        // otherwise a test that changed it would alter the window sizes of the tests after it.
        ZnSetDetailFactor(1);
        Fixture::TearDown();
    }
    // Turns a stored section into the form ZnImport reads. A refusal is only a non-fatal failure
    // here, so the test goes on with whatever bytes were produced.
    Bytes Bloat(const Bytes& stored) {
        Array<u8> out;
        out.Construct();
        EXPECT_TRUE(ZnBloat(kRect, 0, (u32)stored.size(), stored.data(), &out));
        // The bytes are copied before the array gives up its storage on the next line.
        Bytes b(out.data, out.data + out.count);
        out.SetAlloc(0, 0);
        return b;
    }
    // Runs the whole path of stored section, bloat and import, with the four names of kNames. The
    // result is null when the import refuses the section, and otherwise belongs to the caller.
    ZnGroundCover* Load(const std::vector<ZoneDef>& defs, const std::vector<Zone>& zones,
                        const Bytes& clusters = MapFile::ZoneClusterList({}, {})) {
        Bytes b = Bloat(MapFile::ZonesStripped(defs, clusters, zones));
        return ZnImport(kRect, 0, (u32)b.size(), b.data(), (const wchar*)kNames);
    }
};

TEST_F(ZnTest, BloatIsByteIdenticalTwiceAndDecodesHeights) {
    // Zone a uses definition 1 and zone b definition 0, which is why definition 1 counts one use
    // further down although there are two zones.
    Zone a = Square(1, 100, 100, 900, 900, 32768), b = Square(0, -2000, -2000, -1000, -500, 0);
    Bytes stored = MapFile::ZonesStripped({Def(1, 20)}, MapFile::ZoneClusterList({0}, {2}), {a, b});
    Bytes first = Bloat(stored), second = Bloat(stored);
    EXPECT_EQ(first, second);
    gc = ZnImport(kRect, 0, (u32)first.size(), first.data(), (const wchar*)kNames);
    ASSERT_NE(nullptr, gc);
    ASSERT_EQ(2u, gc->zones.zones.size());
    EXPECT_FLOAT_EQ(0.0f, gc->zones.zones[0]->height) << "code 32768";
    EXPECT_FLOAT_EQ(-25000.0f, gc->zones.zones[1]->height) << "code 0";
    EXPECT_EQ(gc->defs.defs[1], gc->zones.zones[0]->def);
    EXPECT_EQ(1u, gc->defs.defs[1]->uses);
    // The first zone's squares: x from 0 (floor 100/192) to ceil(900/192) = 5, widened to 8.
    const i32* r = gc->zones.zones[0]->coverage;
    // Only the x range is widened, to 8 squares; the y range stays at 5 rows. At 2 bits a square,
    // a row of 8 takes 2 bytes, which gives the next zone its offset of 10.
    EXPECT_EQ((std::vector<i32>{0, 0, 8, 5}), std::vector<i32>(r, r + 4));
    EXPECT_EQ(2u * 5, gc->zones.zones[1]->coverageOffset) << "after the first zone's 5 rows of 2 bytes";
    // A square wholly inside: 3; crossed by an edge: 1; outside: 0.
    EXPECT_EQ(3u, ZnSquareCode(&gc->zones, gc->zones.zones[0], Vec2{192, 192}));
    // The square from 0 to 192 holds the corner at 100, 100, so edges cross it.
    EXPECT_EQ(1u, ZnSquareCode(&gc->zones, gc->zones.zones[0], Vec2{0, 0}));
    // Coordinate 960 is square 5: still a column of the widened coverage, but one row past its
    // end.
    EXPECT_EQ(0u, ZnSquareCode(&gc->zones, gc->zones.zones[0], Vec2{960, 960}));
    // A level-1 cell is 192 units, exactly one square. The level-3 cell on the next line spans 768
    // units, or 4 x 4 squares, and mixes crossed and inner ones.
    EXPECT_EQ(3u, ZnCoverageCode(&gc->zones, gc->zones.zones[0], 1, 1, 1)) << "a level-1 cell of one inner square";
    EXPECT_EQ(1u, ZnCoverageCode(&gc->zones, gc->zones.zones[0], 3, 0, 0)) << "partly covered";
    // Cell 20 starts at 3840, far beyond the stored coverage, and must answer 0 instead of reading
    // past it.
    EXPECT_EQ(0u, ZnCoverageCode(&gc->zones, gc->zones.zones[0], 1, 20, 20));
}

TEST_F(ZnTest, ZonesOfMoreThan100PointsAreSkipped) {
    // Makes a regular polygon of n points. Definition 0 needs no entry in the definition list, so
    // the rings load with an empty one.
    auto ring = [](u32 n, float cx) {
        Zone z = {};
        z.def = 0;
        z.code = 32768;
        for (u32 i = 0; i < n; i++) {
            float a = 6.2831853f * i / n;
            // The minus on the sine turns the ring the same way round as Square, keeping the
            // inside on the front of the edges.
            z.points.push_back({cx + 300 * cosf(a), -300 * sinf(a)});
        }
        return z;
    };
    // The capture has to exist before Load, since the line is logged during the load.
    TestLogCapture log;
    // 100 points is the largest count accepted and 101 the first skipped. The triangle after it
    // shows that the reader steps over all the points of the skipped zone and stays in place.
    gc = Load({}, {ring(100, 0), ring(101, 1000), ring(3, 2000)});
    ASSERT_NE(nullptr, gc);
    ASSERT_EQ(2u, gc->zones.zones.size());
    EXPECT_EQ(100u, gc->zones.zones[0]->vertexCount);
    EXPECT_EQ(3u, gc->zones.zones[1]->vertexCount) << "the next zone is still read";
    EXPECT_TRUE(log.Has(2, "Zone vertex count exceeded 100"));
}

// Each case spoils one thing. Those wrapped in Bloat must pass ZnBloat and be refused by ZnImport;
// those made with ZonesBloated write the bloated layout directly, so that wrong counts and offsets
// reach the import as they are.
TEST_F(ZnTest, BadSectionsAreRefused) {
    ZoneDef spread = Def(1, 20);
    // Just over the upper limit of 0.5.
    spread.spread = {0.6f};
    ZoneDef files = Def(1, 20);
    files.files = {3};  // the file columns hold 1
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Zone z1 = Square(1, 0, 0, 500, 500), z2 = Square(2, 0, 0, 500, 500);
    const Case cases[] = {
        {"unknown definition id", Bloat(MapFile::ZonesStripped({Def(1, 20)}, MapFile::ZoneClusterList({}, {}), {z2}))},
        {"repeated definition id",
         Bloat(MapFile::ZonesStripped({Def(1, 20), Def(1, 30)}, MapFile::ZoneClusterList({}, {}), {}))},
        {"scale spread outside 0..0.5", Bloat(MapFile::ZonesStripped({spread}, MapFile::ZoneClusterList({}, {}), {}))},
        {"file counts that do not add up", MapFile::ZonesBloated({files}, MapFile::ZoneClusterList({}, {}), {}, {})},
        {"cluster name index past the list",
         Bloat(MapFile::ZonesStripped({Def(1, 20)}, MapFile::ZoneClusterList({1}, {0}), {z1}))},
        {"coverage past the blob",
         MapFile::ZonesBloated({}, MapFile::ZoneClusterList({}, {}), {{0, 0, 0, 0, {{0, 0}, {1, 0}, {1, 1}}, 8, {0, 0, 4, 2}}},
                               {0, 0, 0})},
        {"two points", MapFile::ZonesBloated({}, MapFile::ZoneClusterList({}, {}), {{0, 0, 0, 0, {{0, 0}, {1, 0}}, 0, {0, 0, 0, 0}}},
                                             {})},
        {"names past the dependency list",
         Bloat(MapFile::ZonesStripped({Def(1, 20, 4, 1, 5)}, MapFile::ZoneClusterList({}, {}), {}))},
    };
    for (const Case& c : cases) {
        ZnGroundCover* g = ZnImport(kRect, 0, (u32)c.bytes.size(), c.bytes.data(), (const wchar*)kNames);
        // A plain expectation lets the remaining cases run, and a cover that was accepted by
        // mistake is destroyed so that it does not leak.
        EXPECT_EQ(nullptr, g) << c.what;
        if (g) ZnDestroy(g);
    }
    // The same section uncut is well formed, so the shorter length alone has to cause the refusals
    // below.
    Bytes good = Bloat(MapFile::ZonesStripped({Def(1, 20)}, MapFile::ZoneClusterList({}, {}), {z1}));
    // The cuts fall one byte and six bytes before the end, and near the start at 20 and 7 bytes.
    // Only the length passed changes; the data stays the same.
    for (size_t cut : {good.size() - 1, good.size() - 6, (size_t)20, (size_t)7}) {
        ZnGroundCover* g = ZnImport(kRect, 0, (u32)cut, good.data(), (const wchar*)kNames);
        EXPECT_EQ(nullptr, g) << "cut at " << cut;
        if (g) ZnDestroy(g);
    }
    Array<u8> out;
    out.Construct();
    Bytes stored = MapFile::ZonesStripped({Def(1, 20)}, MapFile::ZoneClusterList({}, {}), {z1});
    // ZnBloat reports bad input through its return value, here for a stored section three bytes
    // short.
    EXPECT_FALSE(ZnBloat(kRect, 0, (u32)stored.size() - 3, stored.data(), &out));
    // Byte 4 belongs to the version. The full length is passed again, so the version is the only
    // thing wrong.
    stored[4] = 9;
    EXPECT_FALSE(ZnBloat(kRect, 0, (u32)stored.size(), stored.data(), &out)) << "version";
    out.SetAlloc(0, 0);
}

TEST_F(ZnTest, ClusterTextureSizeCodes) {
    // Size codes are packed two to a byte, so three of them leave the last byte half used. Code 0
    // is 8 x 8, code 14 is 1024 x 1024 and code 15 is 2048 x 1024.
    gc = Load({Def(1, 5, 4, 1, 3)}, {}, MapFile::ZoneClusterList({0, 1, 2}, {0, 14, 15}));
    ASSERT_NE(nullptr, gc);
    ASSERT_EQ(3u, gc->clusterTextures.size());
    EXPECT_EQ(8u, gc->clusterTextures[0].width);
    EXPECT_EQ(8u, gc->clusterTextures[0].height);
    EXPECT_EQ(1024u, gc->clusterTextures[1].width);
    EXPECT_EQ(1024u, gc->clusterTextures[1].height);
    EXPECT_EQ(2048u, gc->clusterTextures[2].width) << "the odd count's last byte: low nibble only";
    EXPECT_EQ(1024u, gc->clusterTextures[2].height);
    EXPECT_EQ(u"c.mdl", gc->clusterTextures[2].name);
    // A code is 4 bits, so 16 values cover the whole range. Each step doubles the width and the
    // height in turn: code 1 is 16 x 8, code 2 is 16 x 16, code 3 is 32 x 16.
    for (u32 c = 0; c < 16; c++) {
        // Each round makes its own cover and destroys it, because gc still holds the one from
        // above.
        ZnGroundCover* g = Load({Def(1, 5)}, {}, MapFile::ZoneClusterList({0}, {(u8)c}));
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(8u << ((c + 1) / 2), g->clusterTextures[0].width) << c;
        EXPECT_EQ(8u << (c / 2), g->clusterTextures[0].height) << c;
        ZnDestroy(g);
    }
}

// Both zones put their nodes into the one array of ZnZones, the second tree directly after the
// first. Building from the same points must split in the same order, so the trees can be compared
// node by node.
TEST(ZnBsp, TheSameTreeTwiceAndItsTests) {
    ZnZones z;
    const Vec2 poly[5] = {{0, 0}, {0, 1000}, {500, 1500}, {1000, 1000}, {1000, 0}};
    ZnZone* a = ZnZoneCreate(&z, nullptr, 5, poly, 1, 0, nullptr, 0);
    size_t first = z.nodes.size();
    // A copy taken before the second zone is added, as that grows the shared array.
    std::vector<ZnBspNode> nodes(z.nodes.begin(), z.nodes.end());
    ZnZone* b = ZnZoneCreate(&z, nullptr, 5, poly, 1, 0, nullptr, 0);
    ASSERT_EQ(2 * first, z.nodes.size());
    for (size_t i = 0; i < first; i++) {
        const ZnBspNode &p = nodes[i], &q = z.nodes[first + i];
        EXPECT_EQ(p.x, q.x);
        EXPECT_EQ(p.dy, q.dy);
        // Only the sign of the child links is compared. The second tree lies further on in the
        // shared array, so links that are not negative need not be equal.
        EXPECT_EQ(p.front < 0, q.front < 0);
        EXPECT_EQ(p.back < 0, q.back < 0);
    }
    EXPECT_EQ(1u, ZnBspPointInside(&z, b, Vec2{500, 500}));
    EXPECT_EQ(0u, ZnBspPointInside(&z, b, Vec2{-1, 500}));
    // Within the polygon's bounding box but beyond its slanted edge, where x + y = 2000: 900 +
    // 1400 is 2300.
    EXPECT_EQ(0u, ZnBspPointInside(&z, a, Vec2{900, 1400}));
    EXPECT_EQ(1u, ZnBspDiscInside(&z, a, Vec2{500, 500}, 100));
    // The centre is 50 units from the edge at x = 0, less than the radius of 60. A disc counts as
    // inside only when the whole of it is.
    EXPECT_EQ(0u, ZnBspDiscInside(&z, a, Vec2{50, 500}, 60)) << "inside but touching the boundary";
    u32 all = 0;
    // The return value tells whether any part of the segment is inside, and the last argument
    // whether all of it is. This one starts outside and enters at x = 0, so it gives 1 and 0.
    EXPECT_EQ(1u, ZnBspSegmentTest(&z, a, Vec2{-100, 500}, Vec2{400, 0}, &all));
    EXPECT_EQ(0u, all);
    // The end at y = 0 lies on the boundary, and the segment still counts as wholly inside.
    EXPECT_EQ(1u, ZnBspSegmentTest(&z, a, Vec2{100, 500}, Vec2{400, 0}, &all));
    EXPECT_EQ(1u, all);
    // A zone lying inside one square without touching its edges has no covered square.
    const Vec2 small[3] = {{20, 20}, {20, 100}, {100, 20}};
    ZnZone* c = ZnZoneCreate(&z, nullptr, 3, small, 1, 0, nullptr, 0);
    EXPECT_EQ(0u, ZnSquareCode(&z, c, Vec2{0, 0}));
    ZnZonesRelease(&z, nullptr);
}

TEST(ZnDefinitions, DistancesLevelsAndFades) {
    // The distance is the larger of 2a and b, times about 6.788, kept between 3000 and 16000. Here
    // 400 x 6.788 is 2715, raised to 3000; a = 1500 would give about 20363 and is held at 16000.
    EXPECT_FLOAT_EQ(3000.0f, ZnVisibleDistance(200, 100));
    EXPECT_NEAR(13575.3, ZnVisibleDistance(1000, 100), 0.5);
    EXPECT_FLOAT_EQ(16000.0f, ZnVisibleDistance(1500, 100));
    EXPECT_NEAR(2000 * 5.2083335 * 1.3032253, ZnVisibleDistance(0, 2000), 0.5) << "b when larger than 2a";
    EXPECT_EQ(0u, ZnGroupLevel(9.5f));
    // The limits double from 9.6: 19.2, 38.4 and 76.8. A radius equal to a limit belongs to the
    // level above it, and 4 is the highest level however large the radius.
    EXPECT_EQ(1u, ZnGroupLevel(9.6f));
    EXPECT_EQ(4u, ZnGroupLevel(100));
    EXPECT_EQ(4u, ZnGroupLevel(1000));
    // The result is the level's view distance less the fade length of the class: 500 for class 0,
    // 1000 for class 1 and 2000 for class 2.
    EXPECT_FLOAT_EQ(4416.0f - 1000, ZnFadeDistance(1, 1, 1));
    EXPECT_FLOAT_EQ(4416.0f - 500, ZnFadeDistance(1, 0, 1));
    EXPECT_FLOAT_EQ(7296.0f - 2000, ZnFadeDistance(2, 2, 1));
    // A view of 1920 less a fade of 2000 would be negative, so half of 1920 is used.
    EXPECT_FLOAT_EQ(960.0f, ZnFadeDistance(0, 2, 1)) << "half the view when the fade would leave less";
    EXPECT_FLOAT_EQ(7680.0f - 1000, ZnFadeDistance(0, 7, 2)) << "level 0 at detail 2; other classes 1000";
    // Id 0 takes the most recently freed id, else a new one.
    ZnDefTable t;
    const u32 one = 1, cls = 0;
    const float f = 10, zero = 0;
    const u8 pattern = 4;
    const wchar* name = u"x.mdl";
    // Adds a definition of one file whose columns are the same each time, so only the id decides
    // between success and null.
    auto add = [&](u32 id) { return ZnDefAdd(&t, id, 1, &cls, &f, &zero, &f, &zero, &pattern, &one, &f, &one, &name, 1); };
    EXPECT_EQ(1u, add(0)->id);
    EXPECT_EQ(5u, add(5)->id);
    // A new id follows the highest one used: after 1 and 5 comes 6, and the gap from 2 to 4 is not
    // filled.
    EXPECT_EQ(6u, add(0)->id);
    EXPECT_EQ(nullptr, add(5)) << "a used id";
    // Releasing the table frees its ids but leaves it usable. The ids come back last freed first,
    // hence 6 and then 5.
    ZnDefRelease(&t);
    EXPECT_EQ(6u, add(0)->id);
    EXPECT_EQ(5u, add(0)->id);
    ZnDefRelease(&t);
}

TEST_F(ZnTest, WindowSizesAndRecentring) {
    gc = ZnCreate(kRect, 0);
    const u32 widths[5] = {48, 48, 40, 34, 22};
    for (u32 l = 0; l < 5; l++) EXPECT_EQ(widths[l], gc->map.levels[l].width) << l;
    // The factor has to be set before ZnCreate, because the window sizes are settled there.
    ZnSetDetailFactor(2);
    ZnGroundCover* d2 = ZnCreate(kRect, 0);
    EXPECT_EQ(168u, d2->map.levels[0].width);
    ZnDestroy(d2);
    ZnSetDetailFactor(0);
    EXPECT_EQ(1u, ZnGetDetailFactor()) << "0 means 1";

    const Vec3 target = {0, 0, 0};
    Vec3 eye = {48, 48, -500};  // cell 0
    ZnUpdate(gc, &eye, &target);
    // Half the width of 48 cells lies on each side of the centre, so a centre at cell 0 starts the
    // window at -24.
    EXPECT_EQ(-24, gc->map.levels[0].window[0]);
    EXPECT_EQ(-24, gc->map.levels[1].window[0]);
    // Level-4 cells are 1536 units, so the map ends 4 cells from the origin, while half of 22
    // would reach 11.
    EXPECT_EQ(-4, gc->map.levels[4].window[0]) << "clipped to the map";
    // 30 cells west (cell -30): no jump; level 0 centres on (-30 / 4) x 4 = -28.
    eye.x = -30 * 96 + 48;
    ZnUpdate(gc, &eye, &target);
    // The division truncates towards zero: -30 / 4 is -7, which gives -28. Clearing the low bits
    // would have given -32, so this tells the two ways of centring apart.
    EXPECT_EQ(-28 - 24, gc->map.levels[0].window[0]);
    // Back to 0, then 33 cells west: a jump; level 0 centres on -33 with its low bits cleared.
    eye.x = 48;
    // Returning to cell 0 first makes the next step a move of 33 cells and not of 3.
    ZnUpdate(gc, &eye, &target);
    eye.x = -33 * 96 + 48;
    ZnUpdate(gc, &eye, &target);
    EXPECT_EQ(-36 - 24, gc->map.levels[0].window[0]);
    // Within the level-0 block of 4 cells the window stays.
    eye.x = -34 * 96 + 48;
    ZnUpdate(gc, &eye, &target);
    // Cells -36 to -33 form one block. Cell -34 centred by division would give -32, so an
    // unchanged window shows that no recentring took place.
    EXPECT_EQ(-36 - 24, gc->map.levels[0].window[0]);
}

// A camera from a damaged map file or a wild server position: no number, infinite or far
// beyond any map. The windows follow it (clipped to the map) without an undefined conversion.
TEST_F(ZnTest, CameraFarOrNoNumberRecentresWithinTheMap) {
    gc = ZnCreate(kRect, 0);
    const Vec3 target = {0, 0, 0};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // One cover goes through all the eyes in turn, each starting from the state the one before
    // left behind. The ordinary eye stands last to show that the windows recover.
    const Vec3 eyes[] = {{nan, nan, -500}, {1e30f, -1e30f, -500}, {-inf, inf, -500},
                         {48, nan, -500},  {3e9f, 48, -500},      {48, 48, -500}};
    for (const Vec3& eye : eyes) {
        SCOPED_TRACE(testing::Message() << eye.x << ", " << eye.y);
        ZnUpdate(gc, &eye, &target);
        for (u32 l = 0; l < 5; l++) {
            const ZnLevel& level = gc->map.levels[l];
            for (int i = 0; i < 2; i++) {
                // mapCells and window both hold the low x and y followed by the high x and y, so
                // index i is a lower bound and i + 2 the matching upper bound.
                EXPECT_LE(level.mapCells[i], level.window[i]) << l;
                EXPECT_GE(level.mapCells[i + 2], level.window[i + 2]) << l;
            }
        }
    }
    EXPECT_EQ(-24, gc->map.levels[0].window[0]) << "back at cell 0";
}

TEST_F(ZnTest, PopulationIsTheSameEachTimeAndFillsFixedSlots) {
    // A zone over the whole map with a level-1 group of density 1 and pattern 4.
    Zone all = Square(1, -6000, -6000, 6000, 6000);
    // A radius of 10 lies between 9.6 and 19.2, which puts the group on level 1.
    gc = Load({Def(1, 10)}, {all});
    ASSERT_NE(nullptr, gc);
    const Vec3 eye = {100, 100, -500}, target = {0, 0, 0};
    ZnUpdate(gc, &eye, &target);
    ZnInstance* in = nullptr;
    u32 slots = 0;
    u32 n = ZnMapGetCell(&gc->map, 1, 2, 3, &in, &slots);
    ASSERT_EQ(5u, n) << "every free slot";
    // The slot mask has one bit for each filled slot: five slots give binary 11111, or 31.
    EXPECT_EQ(31u, slots);
    // J is 76.8 - 20 = 56.8. So x is 384 + 115.2 + 10 + 56.8 = 566, and y is 576 + 153.6 + 10 +
    // 56.8 = 796.4. The latter is beyond the cell's edge at 768: a plant may stand outside the
    // cell that owns it.
    float s = 192, B = 10, J = 0.4f * s - 2 * B;
    EXPECT_FLOAT_EQ(2 * s + s * 0.6f + B + J, in[0].position.x);
    EXPECT_FLOAT_EQ(3 * s + s * 0.8f + B + J, in[0].position.y);
    // The instances belong to the map and go away with the cell, so they are copied before the
    // window is emptied.
    std::vector<ZnInstance> before(in, in + n);
    // Release the cell's level and populate it again.
    i32 w[4];
    // Copied because setting the empty window overwrites the level's own.
    memcpy(w, gc->map.levels[1].window, sizeof w);
    static const i32 kNone[4] = {0, 0, 0, 0};
    ZnMapSetWindow(&gc->map, 1, kNone);
    ZnMapSetWindow(&gc->map, 1, w);
    // The pointer is fetched anew, since the cell was populated again. The values must then match
    // exactly, as placement depends on the seed and the cell and not on earlier calls.
    ASSERT_EQ(5u, ZnMapGetCell(&gc->map, 1, 2, 3, &in, &slots));
    for (u32 i = 0; i < 5; i++) {
        EXPECT_EQ(before[i].position.x, in[i].position.x);
        EXPECT_EQ(before[i].forward.x, in[i].forward.x);
        EXPECT_EQ(before[i].scale, in[i].scale);
    }
}

TEST_F(ZnTest, PlaceTestWithoutGround) {
    gc = ZnCreate(kRect, 0);
    Vec3 n;
    // A centre exactly on the map's high edge already gives 2, the answer for a place off the map;
    // 0 means the place can be used.
    EXPECT_EQ(2u, ZnPlaceTest(&gc->zones, kRect, Vec2{6144, 0}, 10, 0, 0, &n)) << "outside the map";
    EXPECT_EQ(0u, ZnPlaceTest(&gc->zones, kRect, Vec2{0, 0}, 10, 0, 0, &n));
}

TEST(ZnAtlas, SixteenLargeTilesFitTheSeventeenthOverflows) {
    // Sixteen tiles of 512 x 512 fill a 2048 x 2048 atlas completely, leaving no room for another.
    std::vector<std::pair<u32, u32>> tiles(16, {512, 512}), at;
    u32 size = 0;
    EXPECT_TRUE(ZnAtlasPack(tiles, &size, &at));
    EXPECT_EQ(2048u, size);
    std::set<std::pair<u32, u32>> distinct(at.begin(), at.end());
    EXPECT_EQ(16u, distinct.size()) << "every tile its own block";
    for (auto p : at) {
        EXPECT_EQ(0u, p.first % 512);
        EXPECT_LT(p.first, 2048u);
        EXPECT_LT(p.second, 2048u);
    }
    tiles.push_back({512, 512});
    TestLogCapture log;
    // On overflow the size stays at the maximum and all positions are set to 0, 0, so the outputs
    // look usable and only the return value tells of the failure.
    EXPECT_FALSE(ZnAtlasPack(tiles, &size, &at));
    EXPECT_TRUE(log.Has(2, "Maximum groundcover texture budget exceeded"));
    EXPECT_EQ(2048u, size);
    for (auto p : at) EXPECT_EQ(std::make_pair(0u, 0u), p);
    // Small sets: the smallest atlas that holds them; a 1024 x 512 tile is packed as 8 x 8.
    EXPECT_TRUE(ZnAtlasPack({{16, 16}, {16, 8}, {8, 8}}, &size, &at));
    // The tiles cover 256 + 128 + 64 = 448 texels, too many for a 16 x 16 atlas, so the next power
    // of two is taken.
    EXPECT_EQ(32u, size);
    EXPECT_TRUE(ZnAtlasPack({{1024, 512}}, &size, &at));
    EXPECT_EQ(8u, size);
}

TEST(ZnClusters, AlphaOverTheLastBand) {
    // This is (20 + 3) x 96 = 2208. Alpha is full up to 768 units before it, at 1440, and then
    // falls evenly to 0.
    float E0 = (1920 / 96 + 3) * 96.0f;
    EXPECT_EQ(255, ZnClusterAlpha(E0 - 768, 1));
    EXPECT_EQ(255, ZnClusterAlpha(0, 1));
    EXPECT_EQ(128, ZnClusterAlpha(E0 - 384, 1)) << "127.5, ties to even";
    EXPECT_EQ(0, ZnClusterAlpha(E0 + 1, 1));
    // At detail 2 the end moves out to (80 + 3) x 96 = 7968, so alpha is still full at 7200.
    float E2 = (3840 * 2 / 96 + 3) * 96.0f;
    EXPECT_EQ(255, ZnClusterAlpha(E2 - 768, 2));
}

TEST_F(ZnTest, ShapesAreExportedOnceAndTheWindowsComeBack) {
    Zone all = Square(1, -6000, -6000, 6000, 6000);
    ZoneDef d = Def(1, 40);  // level 3 (9.6 x 8 = 76.8 > 40)
    d.flags = {1};
    gc = Load({d}, {all});
    ASSERT_NE(nullptr, gc);
    const Vec3 eye = {100, 100, -500}, target = {0, 0, 0};
    ZnUpdate(gc, &eye, &target);
    i32 before[4];
    // The export has to move the windows over the whole map, so the present one is kept for
    // comparison.
    memcpy(before, gc->map.levels[3].window, sizeof before);
    Array<ZnShape> shapes, again;
    shapes.Construct();
    again.Construct();
    ZnGetShapes(gc, 2, 0, &shapes);
    ZnGetShapes(gc, 2, 0, &again);
    // Guards the comparisons below, which would also hold for two empty lists.
    EXPECT_GT(shapes.count, 100u);
    ASSERT_EQ(shapes.count, again.count);
    // Taking every 37th shape samples the list across many cells, as 37 is not a multiple of the 5
    // slots.
    for (u32 i = 0; i < shapes.count; i += 37) EXPECT_EQ(shapes.data[i].position[0], again.data[i].position[0]);
    EXPECT_EQ(std::u16string(u"a.mdl"), std::u16string((const char16_t*)shapes.data[0].name));
    // 16 x 16 level-3 cells of 768 over the map, 5 slots each: each cell is recorded once.
    EXPECT_LE(shapes.count, 16u * 16 * 5);
    EXPECT_EQ(0, memcmp(before, gc->map.levels[3].window, sizeof before));
    ZnGetShapes(gc, 2, 1, &shapes);
    // The array still holds the first export here, so an equal count also shows that ZnGetShapes
    // replaces the contents and does not append.
    EXPECT_EQ(again.count, shapes.count) << "models without collision data have width 0: skipped";
    shapes.SetAlloc(0, 0);
    again.SetAlloc(0, 0);
}


// A tall plant between the camera and its target fades out after a hold and comes back when
// the view clears; the other cases never fade it.
TEST(ZnFade, AnInstanceHidingTheTargetFadesAfterAHold) {
    // Up is negative z, so the box stands 200 tall on the ground between x = 450 and 550. The
    // camera at height 100 looks along x straight through it.
    const GrVec3 lo = {450, -50, -200}, hi = {550, 50, 0};
    HGrGeoset box = GrBuildBoxGeoset(&lo, &hi);
    const u8 white[4] = {255, 255, 255, 255};
    HGrTexture t = GrBuildColorTexture(white);
    const u32 op = 0;
    HGrMaterial mat = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0);
    HGrModel drawn = GrModelCreate(1, &box, &mat, nullptr, nullptr);
    // The world stack is pushed and popped around the identity transform, so the model stays at
    // the box's own coordinates and the stack is left as it was.
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(drawn, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    // The first case fades; every other one changes what should prevent it. A view length of 300
    // ends before the box begins at 450, and a camera at y = 300 passes well beside its edge at
    // 50.
    const struct {
        const char* name;
        u32 level, noFade, fadeOn, added;
        float height, y, viewLength;
        bool fades;
    } cases[] = {
        {"in the way", 2, 0, 1, 1, 100, 0, 1000, true},
        {"level 1 never", 1, 0, 1, 1, 100, 0, 1000, false},
        {"a model that does not fade", 2, 1, 1, 1, 100, 0, 1000, false},
        {"short", 3, 0, 1, 1, 36, 0, 1000, false},
        {"fading off (cinematics)", 4, 0, 0, 1, 100, 0, 1000, false},
        {"nothing drawn", 2, 0, 1, 0, 100, 0, 1000, false},
        {"beside the view", 2, 0, 1, 1, 100, 300, 1000, false},
        {"beyond the target", 2, 0, 1, 1, 100, 0, 300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZnMap m;
        m.camera = Vec3{0, c.y, -100};
        m.view = Vec3{1, 0, 0};
        m.viewLength = c.viewLength;
        m.fadeOn = c.fadeOn;
        ZnGroup g = {c.level, 0, 3000, 50, 0, 1, 0, 4, 1, 0};
        // The definition, the group and this record are linked by plain pointers to locals, so
        // they have to live as long as the instance in the same round.
        ZnModel record;
        record.height = c.height;
        record.noFade = c.noFade;
        ZnDef def = {};
        def.models = {&record};
        ZnInstance in = {};
        in.level = (u8)c.level;
        in.position = Vec3{500, 0, 0};
        // The hold time left, in seconds: it runs down while the plant is in the way, and the
        // opacity stays at 1 until it is used up.
        in.fade = 1.5f;
        in.opacity = 1;
        in.group = &g;
        in.def = &def;
        float at1s = 0, at2s = 0;
        // 200 steps of 0.01 make two seconds. Step 100 falls within the hold of 1.5 s and step 200
        // half a second after it, when a fading plant is down to 0.2 and not to 0.
        for (int i = 1; i <= 200; i++) {
            ZnMapFade(&m, &in, 0.01f, c.added, &drawn);
            if (i == 100) at1s = in.opacity;
            if (i == 200) at2s = in.opacity;
        }
        EXPECT_EQ(1.0f, at1s) << "held for 1.5 s";
        EXPECT_NEAR(c.fades ? 0.2f : 1.0f, at2s, 0.011f);
        if (!c.fades) continue;
        // The view clears: after half a second it comes back to full.
        m.camera.y = 300;
        for (int i = 0; i < 80; i++) ZnMapFade(&m, &in, 0.01f, c.added, &drawn);
        EXPECT_EQ(1.0f, in.opacity);
        // The hold is full again too, so the next time the plant is in the way it does not fade at
        // once.
        EXPECT_EQ(1.5f, in.fade);
    }
    // Closed in the reverse order of making: the model before the material and geoset it was built
    // from, and the material before its texture.
    for (Handle h : {(Handle)drawn, (Handle)mat, (Handle)t, (Handle)box}) HandleClose(h);
}


// The atlas holds each file's tile where the packing put it: files without cluster data get an
// opaque white tile of their size; a tile of a size that is not valid (1024 x 512) is packed
// as 8 x 8 and copied only into that block, never over its neighbours.
class ZnAtlasTest : public Dx9Fixture {};

TEST_F(ZnAtlasTest, TilesAreCopiedIntoTheirBlocks) {
    Open();
    // ZnMapBuildAtlas takes no device, so the default one has to be set before it.
    GrDeviceSetDefault(dev);
    ZnGroundCover* gc = ZnCreate(kRect, 0);
    // The entries are numbered from 1 in the map's tables: the first one here has its tile in
    // atlasRects[1].
    gc->clusterTextures = {{u"a.mdl", 1, 64, 64}, {u"b.mdl", 2, 1024, 512}, {u"c.mdl", 3, 16, 8}};
    ZnMapBuildAtlas(gc);
    ZnMap& m = gc->map;
    ASSERT_NE(nullptr, m.atlas);
    f32 s = (f32)m.atlasSize;
    // A rectangle holds x, y, width and height as fractions of the atlas, so multiplying by its
    // size gives texels.
    EXPECT_EQ(64.0f / s, m.atlasRects[1][2]);
    EXPECT_EQ(8.0f / s, m.atlasRects[2][2]) << "the 8 x 8 block";
    EXPECT_EQ(8.0f / s, m.atlasRects[2][3]);
    EXPECT_EQ(8.0f / s, m.atlasRects[3][3]);
    // The atlas's DXT3 level: four alpha bits a texel in the first half of each 4 x 4 block.
    auto* data = static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(m.atlas)->data);
    data->Finish();
    void* levels[IMG_MAX_LEVELS];
    ASSERT_GE(data->LevelTable(levels), 1u);
    // The alpha reader below is right for this format only, so another one has to stop the test.
    ASSERT_EQ((u32)IMG_FORMAT_DXT3, data->format);
    const u8* blocks = (const u8*)levels[0];
    // Blocks are 16 bytes, stored row by row. Texel 5, 2 is in block 1 with t = 9: byte 4, high
    // half. Multiplying by 17 spreads 0 to 15 over 0 to 255.
    auto alpha = [&](f32 fx, f32 fy) {
        u32 x = (u32)fx, y = (u32)fy, t = 4 * (y % 4) + x % 4;
        const u8* b = blocks + ((y / 4) * (m.atlasSize / 4) + x / 4) * 16;
        u32 nibble = (b[t / 2] >> (4 * (t & 1))) & 15;
        return nibble * 17;
    };
    auto inside = [&](f32 x, f32 y) {
        for (u32 i = 1; i <= 3; i++) {
            // The far edges are left out, so a texel between two adjoining tiles belongs to one of
            // them only.
            const std::vector<float>& r = m.atlasRects[i];
            if (x >= r[0] * s && x < (r[0] + r[2]) * s && y >= r[1] * s && y < (r[1] + r[3]) * s) return true;
        }
        return false;
    };
    for (u32 i = 1; i <= 3; i++) {
        const std::vector<float>& r = m.atlasRects[i];
        f32 x = (r[0] + r[2] / 2) * s, y = (r[1] + r[3] / 2) * s;
        EXPECT_EQ(255u, alpha(x, y)) << "tile " << i;
    }
    // Every texel outside the tiles stays empty.
    u32 outside = 0;
    for (f32 y = 0.5f; y < s; y += 1)
        for (f32 x = 0.5f; x < s; x += 1)
            if (!inside(x, y)) {
                outside++;
                if (alpha(x, y) != 0) {
                    ADD_FAILURE() << "texel " << x << ", " << y << " written";
                    // Ends the outer loop as well, so a stray write is reported once and not for
                    // each texel.
                    y = s;
                    break;
                }
            }
    // Without any texel outside the tiles the loop above would have checked nothing.
    EXPECT_GT(outside, 0u);
    ZnDestroy(gc);
}

// A ground-cover file of two bone groups cannot be batched: it is refused with a line in the log
// and its plants are left out of the clusters, while the file of one bone group beside it is
// drawn. A block of refused plants alone gets no cluster model.
TEST_F(ZnAtlasTest, AFileOfTwoBoneGroupsIsRefused) {
    Open();
    GrDeviceSetDefault(dev);
    Archive archive("zn_two_groups.dat");
    ASSERT_NE(nullptr, archive.archive);
    packedmesh::Mesh plant;
    packedmesh::AddBox(plant, {-0.5f, -0.5f, -1}, {0.5f, 0.5f, 0});
    // Both files use the same mesh and differ only in their number of bone groups, so nothing else
    // can explain the refusal.
    PutStream(0x901, MDL_STREAM_PACKED, packedmesh::ClusterModel(plant, 0x903, 1));
    PutStream(0x902, MDL_STREAM_PACKED, packedmesh::ClusterModel(plant, 0x903, 2));
    ZnGroundCover* gc = ZnCreate(kRect, 0);
    gc->clusterTextures = {{packedmesh::IdName(0x901), 1, 16, 16}, {packedmesh::IdName(0x902), 2, 16, 16}};
    TestLogCapture log;
    ZnMapBuildAtlas(gc);
    ZnMap& m = gc->map;
    ASSERT_NE(nullptr, m.atlas);
    EXPECT_NE(nullptr, m.entryGeosets[1]);
    EXPECT_EQ(nullptr, m.entryGeosets[2]);
    u32 refusals = 0;
    for (const TestLogLine& l : log.Lines())
        if (l.text.find("' has 2 bone groups and is not drawn") != std::string::npos) {
            EXPECT_EQ(2u, l.level);
            refusals++;
        }
    EXPECT_EQ(1u, refusals);
    // Block (0, 0): one plant of each file; block (1, 0): a refused plant alone.
    const i32 window[4] = {0, 0, 8, 4};
    // The window is written directly and not through ZnMapSetWindow, so no cell is populated and
    // the map holds just the plants set below.
    memcpy(m.levels[0].window, window, sizeof window);
    ZnInstance in[2] = {};
    for (u32 i = 0; i < 2; i++) {
        // A plant names its file by the number counted from 1, matching entryGeosets.
        in[i].model = 1 + i;
        in[i].position = Vec3{48.0f + 20 * i, 48, 0};
        in[i].forward = Vec3{1, 0, 0};
        in[i].up = Vec3{0, 0, -1};
        in[i].scale = 1;
    }
    ZnMapSetCell(&m, 0, 0, 0, 2, 0, in);
    // Cell 4 is the first of block 1, as blocks are 4 cells wide. The plant keeps its position
    // near x = 68, so here the cell it is stored in decides its block.
    ZnMapSetCell(&m, 0, 4, 0, 1, 0, &in[1]);
    ZnMapClusterBuild(gc, 0, 0);
    ZnMapClusterBuild(gc, 1, 0);
    EXPECT_NE(nullptr, m.clusters[0].model) << "the plant of one bone group";
    EXPECT_EQ(nullptr, m.clusters[1].model) << "the refused plant alone";
    ZnDestroy(gc);
}

// A file's own cluster geometry stands at its own size in the cluster: a plant 60 units wide
// and 40 tall, seen from 400 units off, covers the middle of the view and leaves its sides
// clear (scaled as the unit stand-in is, it filled the whole view).
TEST_F(ZnAtlasTest, AFileOfItsOwnGeometryKeepsItsSize) {
    Open();
    GrDeviceSetDefault(dev);
    Archive archive("zn_own_size.dat");
    ASSERT_NE(nullptr, archive.archive);
    packedmesh::Mesh plant;
    packedmesh::AddBox(plant, {-30, -30, -40}, {30, 30, 0});
    PutStream(0x901, MDL_STREAM_PACKED, packedmesh::ClusterModel(plant, 0x903));
    ZnGroundCover* gc = ZnCreate(kRect, 0);
    gc->clusterTextures = {{packedmesh::IdName(0x901), 1, 16, 16}};
    ZnMapBuildAtlas(gc);
    ZnMap& m = gc->map;
    ASSERT_NE(nullptr, m.entryGeosets[1]);
    const i32 window[4] = {0, 0, 4, 4};
    memcpy(m.levels[0].window, window, sizeof window);
    ZnInstance in = {};
    in.model = 1;
    // The middle of the block, which spans 4 x 96 = 384 units, and the corner of cell 2, 2 where
    // the plant is stored.
    in.position = Vec3{192, 192, 0};
    in.forward = Vec3{1, 0, 0};
    in.up = Vec3{0, 0, -1};
    in.scale = 1;
    ZnMapSetCell(&m, 0, 2, 2, 1, 0, &in);
    ZnMapClusterBuild(gc, 0, 0);
    ASSERT_NE(nullptr, m.clusters[0].model);
    // The eye is 400 units away at half the plant's height and looks level, so the plant falls on
    // the middle row of the picture.
    const Vec3 eye = {-208, 192, -20}, target = {192, 192, -20}, up = {0, 0, -1};
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
    GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, 1.0f, 10000, (f32)W / (f32)H);
    const u32 clear = 0xFFFF00FF;  // magenta: nothing drawn there
    GrDeviceClear(dev, 3, &clear);
    // Set while the camera is on the stack and before the model is rendered.
    GrModelSetTransformCurrent(m.clusters[0].model);
    GrDeviceRenderModels(dev, 1, &m.clusters[0].model, 0);
    // The picture is read before the stacks are popped.
    std::vector<u32> px = Capture();
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    // Half the view is 400 x tan(0.5) = 218 units wide at the plant: the plant's 60 units
    // (70 at its nearer face) take the middle ten columns or so.
    EXPECT_NE(clear, px[(H / 2) * W + W / 2]) << "the plant in the middle";
    // The columns mirror each other: 2 with W - 3 and 12 with W - 13, so a plant that is too wide
    // or off centre shows on either side.
    for (u32 x : {2u, 12u, W - 13, W - 3}) EXPECT_EQ(clear, px[(H / 2) * W + x]) << "column " << x;
    ZnDestroy(gc);
}

}  // namespace

}  // namespace zntest

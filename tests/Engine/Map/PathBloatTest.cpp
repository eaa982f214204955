// A whole client map through its bloat and load: a flat terrain with a walled room whose door
// faces east, a bridge prop whose deck is a path map of its own with a portal at each end, and
// trees whose outlines the walkers go round and whose models block lines of sight, and ground
// cover whose width makes a round obstacle and whose model blocks sight. The built path maps
// answer the path, trace, obstacle and line queries as the geometry says, and two bloats give
// the same bytes.
#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathData.h"
#include "Engine/Map/Zn.h"
#include "Mdl/MdlBloat.h"
#include "Support/TestLog.h"

namespace {

using MapFile::Bytes;
using MapFile::ChunkId;

const u32 kMapId = 0x5150;
const u32 kTreeModel = 0x3001, kBridgeModel = 0x3002;

// The room: x -1500 .. -500, y -500 .. 500, its door on the east wall from y -100 to 100.
const std::vector<MapFile::CollPoint> kRoom = {{-500, 100, 0},   {-500, 500, 0},  {-1500, 500, 0},
                                               {-1500, -500, 0}, {-500, -500, 0}, {-500, -100, 0}};
// The bridge stands at (1000, 0); its footprint and deck reach 514 east and west, 257 north
// and south (the packed scale code 128 is 1.00390625).
const float kBridgeWest = 486, kBridgeEast = 1514, kBridgeHalf = 257;
// Trees stand here with outlines 40 units round their trunks.
const float kTrees[3][2] = {{0, 1500}, {-2000, 1500}, {2000, -1500}};

void PutChunk(HRiff riff, u32 chunk, const Bytes& bytes) {
    Array<u8>* a = RiffBeginChunk(riff, chunk);
    a->GrowCount((u32)bytes.size(), false);
    memcpy(a->data, bytes.data(), bytes.size());
    RiffEndChunk(riff, chunk);
}

// A model's collision stream: obstacle points {map, flags, portal, target, x, y, z}, when
// given one box of half sizes (a convex part for the sight blockers) and, when not 0, a width
// record (the collision radius of ground cover).
struct ModelPoint {
    u8 map, flags, portal, target;
    float x, y, z;
};
void PutModel(u32 id, const std::vector<ModelPoint>& points, const float* box, float width = 0) {
    HRiff riff = RiffCreate(2);
    if (width != 0) {
        MapFile::Out o;
        o.U32(1).U32(1).U32(1).F32(width).F32(box ? 2 * box[2] : 0).U32(0);
        PutChunk(riff, 4007, o.b);
    }
    if (!points.empty()) {
        MapFile::Out o;
        o.U32(2).U32((u32)points.size());
        for (const ModelPoint& p : points) o.U8(p.map).U8(p.flags).U8(p.portal).U8(p.target).F32(p.x).F32(p.y).F32(p.z);
        PutChunk(riff, 4004, o.b);
    }
    if (box) {
        MapFile::Out o;
        o.U32(1).U32(1).U32(4).U32(6);
        const float planes[6][4] = {{1, 0, 0, -box[0]},  {-1, 0, 0, -box[0]}, {0, 1, 0, -box[1]},
                                    {0, -1, 0, -box[1]}, {0, 0, 1, -box[2]},  {0, 0, -1, -box[2]}};
        for (const auto& p : planes) o.F32(p[0]).F32(p[1]).F32(p[2]).F32(p[3]);
        PutChunk(riff, 4011, o.b);
    }
    Array<u8> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    MapTest::Archive::Put(id, MDL_STREAM_COLLISION, Bytes(out.data, out.data + out.count));
    MapTest::Archive::Put(id, 0, Bytes{1, 2, 3, 4});
}

std::u16string IdName(u32 id) {
    wchar name[FILE_ID_NAME_CHARS + 1] = {};
    FileMakeIdName(id, name);
    return std::u16string(name);
}

// The bridge's footprint on the terrain's map and its deck (plane 1): the west and east ends
// are portals 1 and 2 between them; the deck has its own seed.
std::vector<ModelPoint> BridgePoints() {
    std::vector<ModelPoint> p;
    for (u8 map : {0, 1}) {
        u8 target = map == 0 ? 1 : 0;
        p.push_back({map, 8, 1, target, -512, -256, 0});
        p.push_back({map, 0, 0, 0, -512, 256, 0});
        p.push_back({map, 8, 2, target, 512, 256, 0});
        p.push_back({map, 0, 0, 0, 512, -256, 0});
        p.push_back({map, 2, 0, 0, -512, -256, 0});
    }
    p.push_back({1, 1, 0, 0, 0, 0, 0});
    return p;
}

// Ground cover: bushes (level 2, a width of 50) north-east of the room and shrubs (level 1,
// a width of 20) south-west of it, each in a square zone of its own.
const u32 kBushModel = 0x3003, kShrubModel = 0x3004;
const float kBushZone[4] = {1800, 200, 2600, 1000}, kShrubZone[4] = {-2600, -1000, -2200, -600};
const float kBushBox[3] = {50, 20, 200}, kShrubBox[3] = {20, 20, 100};

MapFile::ZoneDef CoverDef(u32 id, float radius) {
    MapFile::ZoneDef d;
    d.id = id;
    d.name = std::u16string(u"cover");
    d.fade = {1};
    d.radius = {radius};
    d.clearance = {0};
    d.density = {1};
    d.spread = {0};
    d.pattern = {4};
    d.files = {1};
    d.thresholds = {1};
    d.flags = {1};
    return d;
}
MapFile::Zone CoverZone(u32 def, const float r[4]) {
    MapFile::Zone z = {};
    z.def = def;
    z.seed = 7;
    z.code = 32768;
    z.points = {{r[0], r[1]}, {r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}};
    return z;
}

MapFile::Riff PackedMap(u32 expected = 0, bool cover = false) {
    MapFile::Riff r;
    const float rect[4] = {-3072, -3072, 3072, 3072};
    const u32 guid[4] = {7, 7, 7, 7};
    r.Put(ChunkId(MapFile::kHeader, 1), MapFile::Header());
    r.Put(ChunkId(MapFile::kParams, 1), MapFile::Params(rect, 0x02000000, guid));
    MapFile::Terrain t;
    t.cellsX = t.cellsY = 64;
    t.heights.assign(64 * 64, 0);
    t.surfaces.assign(64 * 64, 0);
    r.Put(ChunkId(MapFile::kTerrain, 1), MapFile::TerrainStripped(t));
    std::vector<MapFile::PropSource> props;
    MapFile::PropSource bridge;
    bridge.name = 1;
    bridge.position[0] = 1000;
    props.push_back(bridge);
    for (const auto& at : kTrees) {
        MapFile::PropSource tree;
        tree.name = 0;
        tree.position[0] = at[0];
        tree.position[1] = at[1];
        tree.outline = {{-40, -40}, {-40, 40}, {40, 40}, {40, -40}, {-40, -40}};
        props.push_back(tree);
    }
    r.Put(ChunkId(MapFile::kProps, 1), MapFile::PropsPacked(props));
    r.Put(ChunkId(MapFile::kProps, 1, true),
          MapFile::PathPack({IdName(kTreeModel), IdName(kBridgeModel)}, 0x76981124));
    r.Put(ChunkId(MapFile::kCollision, 1), MapFile::Collision({kRoom}));
    r.Put(ChunkId(MapFile::kPath, 1), MapFile::PathStripped({{-2000, -2000}}, expected));
    r.Put(ChunkId(MapFile::kSight, 1), MapFile::SightStripped());
    if (cover) {
        r.Put(ChunkId(MapFile::kZones, 1),
              MapFile::ZonesStripped({CoverDef(1, 30), CoverDef(2, 10)}, MapFile::ZoneClusterList({}, {}),
                                     {CoverZone(1, kBushZone), CoverZone(2, kShrubZone)}));
        r.Put(ChunkId(MapFile::kZones, 1, true),
              MapFile::PathPack({IdName(kBushModel), IdName(kShrubModel)}, 0x76981124));
    }
    return r;
}

// Whether segment a-b properly crosses segment c-d.
bool Crosses(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    auto side = [](Vec2 p, Vec2 q, Vec2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    float d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

class PathBloatTest : public MapTest::Fixture {
protected:
    void SetUp() override {
        MapTest::Fixture::SetUp();
        const float trunk[3] = {40, 40, 300};
        PutModel(kTreeModel, {}, trunk);
        PutModel(kBridgeModel, BridgePoints(), nullptr);
        PutModel(kBushModel, {}, kBushBox, 50);
        PutModel(kShrubModel, {}, kShrubBox, 20);
    }
    std::vector<float> heard;
    static void Heard(u32, void* user, float fraction) { ((std::vector<float>*)user)->push_back(fraction); }
    Bytes Bloat(const MapFile::Riff& packed, bool* ok = nullptr) {
        Bytes file = packed.Write();
        Array<u8> out;
        heard.clear();
        bool done = MapBloat(kMapId, file.data(), (u32)file.size(), &out, Heard, &heard);
        if (ok) *ok = done;
        else EXPECT_TRUE(done);
        return Bytes(out.data, out.data + out.count);
    }
    bool Load() {
        std::u16string name = IdName(kMapId);
        return MapLoad(name.c_str(), nullptr, nullptr);
    }
    std::vector<MapPoint> Find(MapPoint from, MapPoint to) {
        MapPoint points[64];
        u32 count = 0;
        MapFindPath(&from, &to, 20000, 64, &count, points);
        return std::vector<MapPoint>(points, points + count);
    }
};

TEST_F(PathBloatTest, BuiltMapsAnswerAsTheGeometrySays) {
    Bytes bloated = Bloat(PackedMap());
    ASSERT_FALSE(bloated.empty());
    // The progress told on the way only grows, and ends at the whole.
    ASSERT_FALSE(heard.empty());
    for (size_t i = 1; i < heard.size(); i++) EXPECT_GE(heard[i] + 1e-6f, heard[i - 1]) << i;
    for (float f : heard) EXPECT_LE(f, 1.0f + 1e-5f);
    EXPECT_NEAR(1.0f, heard.back(), 1e-5f);
    EXPECT_EQ(bloated, Bloat(PackedMap())) << "two bloats give the same bytes";
    ASSERT_TRUE(Load());
    MapInstance* map = MapGetCurrent();
    ASSERT_NE(nullptr, map->path);
    const PathMapData* data = map->path->data;
    ASSERT_EQ(2u, data->maps.size()) << "the terrain's map and the bridge deck";
    EXPECT_EQ(0u, data->maps[1].owner) << "the bridge is prop 0";
    EXPECT_EQ(2u, data->maps[1].portalCount);

    // Where a walker may stand.
    struct Spot {
        float x, y;
        u32 plane;
        bool on;
    } spots[] = {
        {-1000, 0, 0, true},                       // in the room
        {0, 0, 0, true},                           // in the open
        {1000, 0, 0, false},                       // under the bridge
        {1000, 0, 1, true},                        // on its deck
        {kBridgeWest - 20, 0, 1, false},           // beyond the deck's ends
        {kBridgeEast + 20, 0, 1, false},
        {1000, kBridgeHalf - 20, 1, true},
        {1000, kBridgeHalf + 20, 1, false},
        {kTrees[0][0], kTrees[0][1], 0, false},    // in a tree's outline
        {kTrees[0][0] + 60, kTrees[0][1], 0, true},
        {3000, 3000, 0, true},                     // the flat terrain is walkable to its corner
    };
    for (const Spot& s : spots) {
        MapPoint p = {s.x, s.y, s.plane, nullptr};
        EXPECT_EQ(s.on, MapIsPointOnPath(&p)) << s.x << ", " << s.y << " plane " << s.plane;
    }

    // From the open into the room: through the door, never across a wall.
    std::vector<MapPoint> path = Find({1000, -1500, 0, nullptr}, {-1300, 300, 0, nullptr});
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ(-1300, path.back().x);
    EXPECT_EQ(300, path.back().y);
    Vec2 at = {1000, -1500};
    bool door = false;
    for (const MapPoint& p : path) {
        Vec2 next = {p.x, p.y};
        for (size_t w = 0; w + 1 < kRoom.size(); w++) {
            Vec2 c = {(float)kRoom[w].x, (float)kRoom[w].y}, d = {(float)kRoom[w + 1].x, (float)kRoom[w + 1].y};
            EXPECT_FALSE(Crosses(at, next, c, d)) << "through the wall to " << p.x << ", " << p.y;
        }
        if (fabsf(p.x - -500) < 1 && fabsf(p.y) <= 100.5f) door = true;
        at = next;
    }
    EXPECT_TRUE(door) << "the path bends at the door post";

    // Onto the bridge's deck: the walk crosses its west portal into plane 1.
    path = Find({0, 0, 0, nullptr}, {1200, 100, 1, nullptr});
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ(1u, path.back().plane);
    bool crossed = false;
    for (const MapPoint& p : path)
        if (p.plane == 1 && fabsf(p.x - kBridgeWest) < 1) crossed = true;
    EXPECT_TRUE(crossed) << "a point with the new plane at the portal";

    // A trace west from the room's middle stops at its west wall; one east leaves by the door.
    MapPoint start = {-1000, 0, 0, nullptr};
    Vec2 west = {-2000, 0};
    MapPoint trace[8];
    u32 count = 0;
    MapTraceDirection(&start, &west, 1, 8, &count, trace);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(-1500, trace[count - 1].x, 1);
    Vec2 east = {1500, 0};
    MapTraceDirection(&start, &east, 1, 8, &count, trace);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(500, trace[count - 1].x, 1) << "out of the door the whole way";

    // Lines of sight: a tree's trunk blocks, open ground does not.
    MapLineQuery q = {8, 0};
    const float a[3] = {-200, 1500, -100}, b[3] = {200, 1500, -100};
    EXPECT_TRUE(MapIntersectLine(a, b, &q));
    EXPECT_NEAR(160.0f / 400, q.hitFraction, 1e-3f);
    const float c[3] = {-200, 1000, -100}, d[3] = {200, 1000, -100};
    EXPECT_FALSE(MapIntersectLine(c, d, &q));
    MapUnload();
}

// The cover the loaded map plants, by model: what the built obstacles and blockers are
// checked against.
struct Planted {
    std::vector<ZnShape> bushes, shrubs;
};
Planted PlantedCover(MapInstance* map) {
    Planted p;
    Array<ZnShape> shapes;
    ZnGetShapes(map->groundCover, 1, 0, &shapes);
    std::u16string bush = IdName(kBushModel), shrub = IdName(kShrubModel);
    for (u32 i = 0; i < shapes.count; i++) {
        std::u16string name((const char16_t*)shapes.data[i].name);
        if (name == bush) p.bushes.push_back(shapes.data[i]);
        if (name == shrub) p.shrubs.push_back(shapes.data[i]);
    }
    return p;
}
// The westmost of the shapes.
ZnShape Westmost(const std::vector<ZnShape>& shapes) {
    ZnShape w = shapes[0];
    for (const ZnShape& s : shapes)
        if (s.position[0] < w.position[0]) w = s;
    return w;
}

TEST_F(PathBloatTest, GroundCoverWithAWidthStandsInTheWayOfWalkersAndSight) {
    Bytes bloated = Bloat(PackedMap(0, true));
    ASSERT_FALSE(bloated.empty());
    EXPECT_EQ(bloated, Bloat(PackedMap(0, true))) << "two bloats give the same bytes";
    ASSERT_TRUE(Load());
    MapInstance* map = MapGetCurrent();
    ASSERT_NE(nullptr, map->groundCover);
    Planted cover = PlantedCover(map);
    ASSERT_GE(cover.bushes.size(), 3u);
    ASSERT_GE(cover.shrubs.size(), 3u);
    for (const ZnShape& b : cover.bushes) EXPECT_EQ(50, b.size) << "unscaled bushes";
    ASSERT_GT(map->path->data->obstacles.obstacles.size(), 0u);

    // Over the bushes' zone and round it, a walker's spot is taken exactly where a bush's circle
    // holds it; the shrubs below level 2 take none.
    u32 inside = 0, outside = 0;
    for (float y = kBushZone[1] - 100; y <= kBushZone[3] + 100; y += 13)
        for (float x = kBushZone[0] - 100; x <= kBushZone[2] + 100; x += 13) {
            bool taken = false;
            for (const ZnShape& b : cover.bushes) {
                float dx = x - b.position[0], dy = y - b.position[1];
                taken = taken || dx * dx + dy * dy < b.size * b.size;
            }
            MapPoint p = {x, y, 0, nullptr};
            ASSERT_EQ(!taken, MapIsPointOnPath(&p)) << x << ", " << y;
            (taken ? inside : outside)++;
        }
    EXPECT_GT(inside, 20u);
    EXPECT_GT(outside, 20u);
    for (const ZnShape& s : cover.shrubs) {
        MapPoint p = {s.position[0], s.position[1], 0, nullptr};
        EXPECT_TRUE(MapIsPointOnPath(&p)) << "shrub at " << s.position[0] << ", " << s.position[1];
    }

    // A walker of radius 10 coming from the west along the westmost bush's centre line stops
    // 60 units short of it; one walking away from it is never stopped.
    ZnShape west = Westmost(cover.bushes);
    float bx = west.position[0], by = west.position[1];
    MapPoint from = {bx - 200, by, 0, nullptr};
    Vec2 step = {400, 0}, contact = {0, 0};
    float box[4] = {bx - 210, by - 10, bx + 210, by + 10}, radius = 0;
    EXPECT_NEAR((200 - 60) / 400.0f, MapTraceObstacles(&from, &step, 10, box, &contact, &radius), 1e-4f);
    EXPECT_EQ(bx, contact.x);
    EXPECT_EQ(by, contact.y);
    EXPECT_EQ(50, radius);
    Vec2 away = {-400, 0};
    float awayBox[4] = {bx - 610, by - 10, bx - 190, by + 10};
    EXPECT_TRUE(std::isinf(MapTraceObstacles(&from, &away, 10, awayBox, &contact, &radius)));

    // Lines of sight: a bush's box stands unturned (50 across x, 20 across y) whatever its yaw,
    // and shrubs block too; the ground between the zones does not.
    EXPECT_GT(fabsf(west.forward[0]), 0.05f) << "the bush is planted turned";
    MapLineQuery q = {8, 0};
    const float a[3] = {bx - 300, by, -100}, b[3] = {bx + 100, by, -100};
    EXPECT_TRUE(MapIntersectLine(a, b, &q));
    EXPECT_NEAR(250.0f / 400, q.hitFraction, 1e-3f);
    ZnShape shrub = Westmost(cover.shrubs);
    const float c[3] = {shrub.position[0] - 100, shrub.position[1], -50},
                d[3] = {shrub.position[0] + 100, shrub.position[1], -50};
    EXPECT_TRUE(MapIntersectLine(c, d, &q)) << "a level-1 shrub";
    const float e[3] = {-200, -2500, -100}, f[3] = {200, -2500, -100};
    EXPECT_FALSE(MapIntersectLine(e, f, &q));
    MapUnload();
}

TEST_F(PathBloatTest, GroundCoverOfANegativeWidthIsRefusedWithAMessage) {
    PutModel(kBushModel, {}, kBushBox, -50);
    TestLogCapture log;
    Bytes bloated = Bloat(PackedMap(0, true));
    ASSERT_FALSE(bloated.empty());
    EXPECT_TRUE(log.Contains("has a negative radius"));
    ASSERT_TRUE(Load());
    Planted cover = PlantedCover(MapGetCurrent());
    ASSERT_FALSE(cover.bushes.empty());
    EXPECT_EQ(0u, MapGetCurrent()->path->data->obstacles.obstacles.size());
    MapPoint p = {cover.bushes[0].position[0], cover.bushes[0].position[1], 0, nullptr};
    EXPECT_TRUE(MapIsPointOnPath(&p));
    MapUnload();
}

// Props are optional: a map with path and sight sections but no props section builds its
// paths from the terrain and the room's walls, and where the trees would stand is open ground.
TEST_F(PathBloatTest, AMapWithoutPropsBuildsAndLoadsItsPaths) {
    MapFile::Riff packed = PackedMap();
    packed.Drop(ChunkId(MapFile::kProps, 1)).Drop(ChunkId(MapFile::kProps, 1, true));
    Bytes bloated = Bloat(packed);
    ASSERT_FALSE(bloated.empty());
    auto chunks = MapFile::ReadRiff(bloated);
    EXPECT_EQ(0u, chunks.count(ChunkId(MapFile::kProps, 2)));
    EXPECT_EQ(1u, chunks.count(ChunkId(MapFile::kPath, 2)));
    ASSERT_TRUE(Load());
    MapInstance* map = MapGetCurrent();
    ASSERT_NE(nullptr, map->path);
    EXPECT_EQ(1u, map->path->data->maps.size()) << "the terrain's map alone";
    struct Spot {
        float x, y;
        bool on;
    } spots[] = {{-1000, 0, true}, {1000, 0, true}, {kTrees[0][0], kTrees[0][1], true}, {-4000, 0, false}};
    for (const Spot& s : spots) {
        MapPoint p = {s.x, s.y, 0, nullptr};
        EXPECT_EQ(s.on, MapIsPointOnPath(&p)) << s.x << ", " << s.y;
    }
    std::vector<MapPoint> path = Find({1000, -1500, 0, nullptr}, {-1300, 300, 0, nullptr});
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ(-1300, path.back().x);
    EXPECT_EQ(300, path.back().y);
    // The room's west wall still stops a trace.
    MapPoint start = {-1000, 0, 0, nullptr};
    Vec2 west = {-2000, 0};
    MapPoint trace[8];
    u32 count = 0;
    MapTraceDirection(&start, &west, 1, 8, &count, trace);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(-1500, trace[count - 1].x, 1);
    MapLineQuery q = {8, 0};
    const float a[3] = {-200, 1500, -100}, b[3] = {200, 1500, -100};
    EXPECT_FALSE(MapIntersectLine(a, b, &q)) << "no tree blocks sight";
    MapUnload();
}

TEST_F(PathBloatTest, TheSyncFlagComparesTheBuiltDataWithTheExpectedChecksum) {
    Bytes bloated = Bloat(PackedMap(0));
    auto chunks = MapFile::ReadRiff(bloated);
    const Bytes& path = chunks[ChunkId(MapFile::kPath, 2)];
    // Walk the section's sub-chunks: the checksum is zlib's CRC-32 of tag 8 XOR that of tag 13.
    u32 expected = 0;
    for (size_t p = 12; p + 5 <= path.size();) {
        u32 tag = path[p], length;
        memcpy(&length, &path[p + 1], 4);
        if (tag == 8 || tag == 13) expected ^= (u32)crc32(0, path.data() + p + 5, length);
        if (tag == 14) {
            EXPECT_EQ(1, path[p + 9]) << "expected 0: out of sync";
        }
        p += 5 + length;
    }
    ASSERT_TRUE(Load());
    EXPECT_FALSE(PathIsInSync(MapGetCurrent()->path));
    MapUnload();
    Bytes again = Bloat(PackedMap(expected));
    chunks = MapFile::ReadRiff(again);
    const Bytes& synced = chunks[ChunkId(MapFile::kPath, 2)];
    ASSERT_GE(synced.size(), 6u);
    // The sync sub-chunk comes just before the end tag.
    EXPECT_EQ(14, synced[synced.size() - 5 - 10]);
    EXPECT_EQ(0, synced[synced.size() - 6]);
    ASSERT_TRUE(Load());
    EXPECT_TRUE(PathIsInSync(MapGetCurrent()->path));
    MapUnload();
}

TEST_F(PathBloatTest, ABloatThatCannotBuildItsPathsFailsWithAMessage) {
    TestLogCapture log;
    // A terrain seed outside the map.
    MapFile::Riff packed = PackedMap();
    packed.Put(ChunkId(MapFile::kPath, 1), MapFile::PathStripped({{9000, 0}}));
    bool ok = true;
    Bloat(packed, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Contains("Failure: Terrain seed (9000, 0) lies outside the path grid"));
    // A packed section without a source word, which no loaded section may lack.
    packed.Put(ChunkId(MapFile::kPath, 1), MapFile::PathStripped({{-2000, -2000}}, 0, 0xFFFFFFFFu));
    Bloat(packed, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Has(2, "Path: the section to bloat holds no source word"));
    // A bridge model the archive lacks.
    log.Clear();
    packed = PackedMap();
    packed.Put(ChunkId(MapFile::kProps, 1, true),
               MapFile::PathPack({IdName(kTreeModel), IdName(0x3999)}, 0x76981124));
    Bloat(packed, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Contains("Prop FileExists: 00003999"));
}

// A map that comes before a model its props name waits for it: the bloat stops without calling
// the map corrupt and names the file it waits for; once the model is in, the map's load
// bloats it again, the bridge's deck with it. The downloader asks before it bloats: a ground
// texture the terrain names counts as the models do, though the terrain would take a solid
// one in its place.
TEST_F(PathBloatTest, AMapBeforeAModelItNamesWaitsForTheModel) {
    TestLogCapture log;
    const u32 late = 0x3010, ground = 0x3011;
    MapFile::Riff packed = PackedMap();
    MapFile::Riff textured = PackedMap();
    textured.Put(ChunkId(MapFile::kTerrain, 1, true), MapFile::PathPack({IdName(ground)}, 0x76981124));
    const Bytes texturedFile = textured.Write();
    EXPECT_EQ(ground, MapFirstMissingFile(texturedFile.data(), (u32)texturedFile.size()));
    MapTest::Archive::Put(ground, 0, Bytes{'D', 'D', 'S', ' '});
    EXPECT_EQ(0u, MapFirstMissingFile(texturedFile.data(), (u32)texturedFile.size()));
    EXPECT_EQ(0u, MapFirstMissingFile(texturedFile.data(), 3)) << "no chunk file names nothing";
    packed.Put(ChunkId(MapFile::kProps, 1, true), MapFile::PathPack({IdName(kTreeModel), IdName(late)}, 0x76981124));
    const Bytes file = packed.Write();
    EXPECT_EQ(late, MapFirstMissingFile(file.data(), (u32)file.size()));
    u32 waitingFor = 0;
    EXPECT_FALSE(MapBloat(kMapId, file.data(), (u32)file.size(), nullptr, nullptr, nullptr, &waitingFor));
    EXPECT_EQ(late, waitingFor);
    EXPECT_TRUE(log.Has(1, "Map '0x005150' waits for file 0x3010 (chunk 'Props Stripped Data')"));
    for (const TestLogLine& l : log.Lines()) EXPECT_EQ(std::string::npos, l.text.find("corrupt")) << l.text;
    EXPECT_TRUE(MapTest::Archive::Get(kMapId, 1).empty()) << "nothing bloated is kept";
    // A map the downloader stored as it came loads once the model is in.
    MapTest::Archive::Put(kMapId, 0, file);
    PutModel(late, BridgePoints(), nullptr);
    EXPECT_EQ(0u, MapFirstMissingFile(file.data(), (u32)file.size()));
    ASSERT_TRUE(Load());
    EXPECT_FALSE(MapTest::Archive::Get(kMapId, 1).empty()) << "the load bloats the map";
    ASSERT_NE(nullptr, MapGetCurrent()->path);
    EXPECT_EQ(2u, MapGetCurrent()->path->data->maps.size()) << "the terrain's map and the bridge deck";
    // A bloat that fails for a reason of its own names no file.
    packed.Put(ChunkId(MapFile::kProps, 1, true), MapFile::PathPack({IdName(kTreeModel)}, 0x76981124));
    const Bytes cut = packed.Write();
    EXPECT_FALSE(MapBloat(kMapId, cut.data(), (u32)cut.size(), nullptr, nullptr, nullptr, &waitingFor));
    EXPECT_EQ(0u, waitingFor);
    EXPECT_TRUE(log.Has(2, "Map '0x005150' corrupt chunk 'Props Stripped Data'"));
    MapUnload();
}

}  // namespace

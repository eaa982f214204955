// The small sections: map parameters, mission points, lights, collision outlines, cube maps,
// locations and occluders, each from bytes written from its format.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Map/MapColl.h"
#include "Engine/Map/MapLoc.h"
#include "Engine/Map/MapOccluders.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapTestUtil.h"
#include "Gr/GrLight.h"
#include "Mdl/Mdl.h"
#include "Support/TestLog.h"
#include "Support/TestRng.h"

namespace {

using MapFile::Bytes;

// Copies the four sides into a vector so that a test compares the whole rectangle at once and a
// failure prints it in full.
std::vector<float> Rect(const MapParams& p) { return std::vector<float>(p.rect, p.rect + 4); }

// With an odd number of chunks the extra one goes to the high side: 9216 is 3 chunks of 3072, so x
// runs from -1 chunk to +2, and a single chunk runs from 0 to 3072. The rectangle's order is low
// x, low y, high x, high y.
TEST(MapParamsSection, DefaultsAreCentredWholeChunks) {
    struct Row {
        float w, h;
        std::vector<float> rect;
    } rows[] = {
        {9216, 6144, {-3072, -3072, 6144, 3072}},
        {6144, 6144, {-3072, -3072, 3072, 3072}},
        {3072, 3072, {0, 0, 3072, 3072}},
    };
    for (const Row& r : rows) {
        MapParams p;
        const float extent[2] = {r.w, r.h};
        MapParamsDefault(&p, extent);
        EXPECT_EQ(r.rect, Rect(p));
        EXPECT_EQ(0x03000020u, p.flags);
        // The material set is global state that the call changes as a side effect. The import test
        // below expects 0 after a version 0 file, so the two tests must not rely on each other's
        // value.
        EXPECT_EQ(1u, ModelGetMaterialSet());
    }
    MapParams p;
    // 3000 is not a whole number of 3072 chunks, which counts as a caller's mistake and asserts,
    // where bad file bytes only make the import return false.
    const float uneven[2] = {3072, 3000};
    EXPECT_ED_ASSERT_IN(MapParamsDefault(&p, uneven), "MapParams");
}

TEST(MapParamsSection, ImportChecksAndConverts) {
    const float rect[4] = {-100, -200, 300, 400};
    const u32 stored[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    MapParams p = {};
    // 41 bytes is the whole record: 16 for the rectangle, 4 for the flags, 16 for the stored key
    // words and 5 of header before them.
    ASSERT_TRUE(MapParamsImport(&p, u"Maps\\Town.map", 41, MapFile::Params(rect, 0x00ABCDEF, stored).data()));
    EXPECT_EQ((std::vector<float>{-100, -200, 300, 400}), Rect(p));
    EXPECT_EQ(0x01ABCDEFu, p.flags) << "version 0 becomes 1, the other bits stay";
    EXPECT_EQ(0u, ModelGetMaterialSet());
    // The key: the hash without the first character, doubled, against the whole name's hash.
    u32 key = (StrHashIW(u"aps\\Town.map") << 1) ^ StrHashIW(u"Maps\\Town.map");
    EXPECT_EQ(key, MapParamsGuidKey(u"MAPS\\TOWN.MAP")) << "without regard to case";
    // The stored words are combined with the key of the file's name by exclusive or, so the same
    // bytes loaded under a name with another key give another guid.
    for (int i = 0; i < 4; i++) EXPECT_EQ(stored[i] ^ key, p.guid[i]);
    ASSERT_TRUE(MapParamsImport(&p, u"m", 41, MapFile::Params(rect, 0x03000001, stored).data()));
    // Bit 0x20 is added on import. The flags above could not show this, since 0xEF already has
    // that bit set.
    EXPECT_EQ(0x03000021u, p.flags);

    struct Row {
        const char* what;
        Bytes bytes;
    };
    Bytes ok = MapFile::Params(rect, 0x02000000, stored);
    // 40 bytes is one short of the record, the closest length that must still be refused.
    Bytes sixteen(ok.begin(), ok.begin() + 16), forty(ok.begin(), ok.begin() + 40);
    Bytes wrongSignature = ok, version1 = MapFile::Params(rect, 0, stored, 1);
    wrongSignature[0] ^= 1;
    // Sides are given as low x, low y, high x, high y. The two 64-chunk cases exceed the limit by
    // exactly one chunk, one along x and one along y, so both axes need their own check.
    const float nan[4] = {NAN, 0, 1, 1}, flat[4] = {0, 0, 0, 10}, inverted[4] = {10, 0, 0, 10},
                huge[4] = {-1e9f, 0, 1e9f, 10}, tooWide[4] = {0, 0, 64 * 3072.0f, 3072},
                tooHigh[4] = {0, -64 * 3072.0f, 3072, 0}, farTooWide[4] = {0, 0, 200 * 3072.0f, 3072};
    const Row rows[] = {
        {"16 bytes", sixteen},
        {"40 bytes", forty},
        {"signature", wrongSignature},
        {"version 1", version1},
        {"a NaN side", MapFile::Params(nan, 0, stored)},
        {"no width", MapFile::Params(flat, 0, stored)},
        {"inverted", MapFile::Params(inverted, 0, stored)},
        {"beyond the integer range", MapFile::Params(huge, 0, stored)},
        {"64 chunks wide", MapFile::Params(tooWide, 0, stored)},
        {"64 chunks high", MapFile::Params(tooHigh, 0, stored)},
        {"200 chunks wide", MapFile::Params(farTooWide, 0, stored)},
    };
    for (const Row& r : rows) {
        MapParams q = {};
        EXPECT_FALSE(MapParamsImport(&q, u"m", (u32)r.bytes.size(), r.bytes.data())) << r.what;
    }
    // The largest map: 63 chunks a side.
    const float largest[4] = {-32 * 3072.0f, -31 * 3072.0f, 31 * 3072.0f, 32 * 3072.0f};
    // 31 - (-32) and 32 - (-31) are both 63 chunks, or 193536 units, and the sides are uneven
    // about 0: the limit is on the size of the map and not on how far a side lies from the origin.
    EXPECT_TRUE(MapParamsImport(&p, u"m", 41, MapFile::Params(largest, 0, stored).data()));
    EXPECT_EQ((std::vector<float>(largest, largest + 4)), Rect(p));
    Bytes longer = ok;
    longer.push_back(0);
    EXPECT_TRUE(MapParamsImport(&p, u"m", (u32)longer.size(), longer.data())) << "41 bytes or more";
    // The key hashes the name without its first character, so an empty name has nothing to skip
    // and is refused by an assertion.
    EXPECT_ED_ASSERT_IN(MapParamsGuidKey(u""), "MapParams");
}

// The first two lists hold a position, a signed angle byte and a value; the third holds positions
// alone. They arrive as points[0], points[1] and points[2] in the order written.
TEST(MapMissionSection, PointsAndCamera) {
    const float eye[3] = {1, 2, 3}, target[3] = {4, 5, 6};
    Bytes b = MapFile::Mission(eye, target, {{10, -20, -127, 5}, {7, 8, 127, 6}}, {{-1, -2, 64, 0xFFFFFFFF}},
                               {{0.5f, 0.25f}, {-8, 9}});
    MapMission m;
    ASSERT_TRUE(MapMissionImport(&m, (u32)b.size(), b.data()));
    EXPECT_FLOAT_EQ(3, m.eye.z);
    EXPECT_FLOAT_EQ(4, m.target.x);
    ASSERT_EQ(2u, m.points[0].count);
    EXPECT_FLOAT_EQ(-20, m.points[0].data[0].y);
    EXPECT_FLOAT_EQ(-3.14159265f, m.points[0].data[0].angle) << "-127 steps of 2 pi / 254";
    EXPECT_FLOAT_EQ(3.14159265f, m.points[0].data[1].angle);
    EXPECT_EQ(5u, m.points[0].data[0].value);
    // The same step of 2 pi / 254 written another way: 64 steps are pi / 2 * 64 / 63.5, about
    // 1.583. Byte 64 is therefore slightly more than a quarter turn, the price of having both -127
    // and 127 land exactly on half a turn.
    EXPECT_FLOAT_EQ(1.5707964f * 64 / 63.5f, m.points[1].data[0].angle);
    EXPECT_EQ(0xFFFFFFFFu, m.points[1].data[0].value);
    ASSERT_EQ(2u, m.points[2].count);
    EXPECT_FLOAT_EQ(0.25f, m.points[2].data[0].y);
    // The third list stores no angle, so the import must set it to 0 and not leave it unset.
    EXPECT_EQ(0.0f, m.points[2].data[1].angle);
    // Cut anywhere inside the lists, or a wrong header: refused.
    for (size_t cut : {(size_t)28, (size_t)30, (size_t)45, b.size() - 1}) {
        MapMission short_;
        EXPECT_FALSE(MapMissionImport(&short_, (u32)cut, b.data())) << cut;
    }
    Bytes v9 = b;
    // Byte 4, right after the four signature bytes, is the version.
    v9[4] = 9;
    MapMission other;
    EXPECT_FALSE(MapMissionImport(&other, (u32)v9.size(), v9.data()));
}

class MapLightTest : public MapTest::Fixture {};

// The file's records are kept as read, with the intensity converted, and a graphics light is made
// from them under the same index, so both arrays are checked at index 0.
TEST_F(MapLightTest, RecordsBecomePointLights) {
    MapLight* light = MapLightCreate();
    Bytes b = MapFile::Light({{100, -200, -300, 10, 500, 0x10, 0x20, 0x30, 128}, {1, 2, 3, 0, 7, 255, 255, 255, 255}});
    ASSERT_TRUE(MapLightImport(light, (u32)b.size(), b.data()));
    ASSERT_EQ(2u, light->records.count);
    const MapLightRecord& r = light->records.data[0];
    EXPECT_EQ(0.0f, r.intensity) << "byte 128";
    // The intensity byte maps to byte * 0.234375 - 30: 128 gives 30 - 30 = 0, 255 gives about
    // 29.77, and bytes below 128 come out negative.
    EXPECT_FLOAT_EQ(255 * 0.234375f - 30, light->records.data[1].intensity);
    EXPECT_FLOAT_EQ(-300, r.z);
    EXPECT_EQ(0x10, r.colour[0]) << "blue first";
    CIGrLight* g = IGrLightFromHandle(light->lights.data[0]);
    EXPECT_EQ((u32)GR_LIGHT_POINT, g->type);
    EXPECT_FLOAT_EQ(100, g->vector.x);
    EXPECT_FLOAT_EQ(-200, g->vector.y);
    EXPECT_FLOAT_EQ(10, g->rangeStart);
    EXPECT_FLOAT_EQ(500, g->rangeEnd);
    MapLightDestroy(light);

    struct Row {
        const char* what;
        Bytes bytes;
        bool ok;
        u32 lights;
    };
    Bytes two = MapFile::Light({{1, 2, 3, 4, 5, 6, 7, 8, 9}}, 2);
    // The count says 2, but after the 7 header bytes only 30 bytes of records follow, too few for
    // both. The row expects 0 lights, so the import must not keep what it could read before
    // failing.
    two.resize(7 + 30);
    Bytes v1 = MapFile::Light({});
    v1[4] = 1;
    const Row rows[] = {
        {"count 2 with 30 bytes of records", two, false, 0},
        {"count 0", MapFile::Light({}), true, 0},
        {"version 1", v1, false, 0},
        {"header cut", Bytes(v1.begin(), v1.begin() + 6), false, 0},
    };
    for (const Row& row : rows) {
        // A new object for each row, so that the light count checked below comes from this import
        // alone.
        MapLight* l = MapLightCreate();
        EXPECT_EQ(row.ok, MapLightImport(l, (u32)row.bytes.size(), row.bytes.data())) << row.what;
        EXPECT_EQ(row.lights, l->lights.count) << row.what;
        MapLightDestroy(l);
    }
}

// A point's third number is its kind, 0 for an ordinary point. The first shape has kinds 0, 1, 2,
// 0, 0 and the second a single point of kind 3, which covers special points in a row, inside a
// shape and at its end.
TEST(MapCollisionSection, OutlinesAndTheirEdges) {
    Bytes b = MapFile::Collision({{{0, 0, 0}, {10, 0, 1}, {20, 0, 2}, {30, 0, 0}, {40, 0, 0}}, {{-5, 7, 3}}});
    // The last argument decides whether shapes are read: with 0 the result is a valid but empty
    // object that must still be destroyed, with 1 the outlines are loaded.
    CollObject* empty = CollImport((u32)b.size(), b.data(), 0);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, empty->shapes.count) << "the map's own load reads nothing";
    CollDestroy(empty);
    CollObject* c = CollImport((u32)b.size(), b.data(), 1);
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(2u, c->shapes.count);
    EXPECT_EQ(5u, c->shapes.data[0].count);
    // Shapes are ranges in one shared run of points, so the second begins at 5, just after the
    // first shape's five.
    EXPECT_EQ(5u, c->shapes.data[1].first);
    Array<CollEdgeVertex> v;
    Array<Vec2> seg;
    CollGatherEdges(c, &v, &seg);
    ASSERT_EQ(6u, v.count);
    std::vector<u32> flags, ids;
    for (u32 i = 0; i < v.count; i++) {
        flags.push_back(v.data[i].edgeFlags);
        ids.push_back(v.data[i].id);
    }
    // Kind 1 gives 0x0C, kind 2 gives 0x14 and kind 3 both together, 0x1C. 0x02 marks the last
    // point of a shape, so the fifth point has it alone and the lone point of the second shape has
    // it on top of its kind.
    EXPECT_EQ((std::vector<u32>{0, 0x0C, 0x14, 0, 0x02, 0x1C | 0x02}), flags);
    // Special points are numbered from 0x8000 in the order met, and the numbering runs on across
    // shapes, so the second shape's point gets 0x8002. Ordinary points have id 0.
    EXPECT_EQ((std::vector<u32>{0, 0x8000, 0x8001, 0, 0, 0x8002}), ids);
    // Two special points in a row: both, and the point after the second.
    std::vector<float> xs;
    for (u32 i = 0; i < seg.count; i++) xs.push_back(seg.data[i].x);
    // A special point adds itself and the point after it in its shape: 10 with 20, then 20 with
    // 30. The point at -5 has no successor in its shape and adds itself alone.
    EXPECT_EQ((std::vector<float>{10, 20, 20, 30, -5}), xs);
    CollDestroy(c);
    // A null object must be accepted here without an assertion, even while both arrays still hold
    // the previous result.
    CollGatherEdges(nullptr, &v, &seg);

    struct Row {
        const char* what;
        Bytes bytes;
    };
    Bytes cut = b;
    // Three bytes less leave the last point incomplete while the counts still promise it.
    cut.resize(b.size() - 3);
    Bytes v1 = b;
    v1[4] = 1;
    // The first row declares a total of 2 points while its shapes hold 2 + 1, so a shape's count
    // must be held against the total as well as against the end of the data.
    const Row rows[] = {
        {"more points than the total", MapFile::Collision({{{0, 0, 0}, {1, 1, 0}}, {{2, 2, 0}}}, 2)},
        {"points past the end", cut},
        {"a second shape past the end", {0x50, 0x85, 0x9A, 0xFA, 0, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"version 1", v1},
        {"8 bytes", Bytes(b.begin(), b.begin() + 8)},
    };
    // The last argument must be 1 here, since with 0 the shapes are not read and these errors
    // would not be met.
    for (const Row& r : rows) EXPECT_EQ(nullptr, CollImport((u32)r.bytes.size(), r.bytes.data(), 1)) << r.what;
}

class MapCubeMapTest : public MapTest::Fixture {};

TEST_F(MapCubeMapTest, SamplesNearestAndFallbacks) {
    // The capture has to exist before the import, which is when the messages about bad samples are
    // logged.
    TestLogCapture log;
    const u32 colours[6] = {0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030};
    Bytes corrupt = MapFile::DdsCube(colours);
    corrupt[0] = 'X';
    // A cube with a side of 3, well formed as bytes but still counted as a bad sample below.
    Bytes odd = MapFile::DdsCube(colours, 3);
    Bytes b = MapFile::CubeMap({{0, 0, 0, 0, MapFile::DdsCube(colours)},
                                {10, 0, 0, 1, corrupt},
                                {-10, 0, 0, 1, odd},
                                {0, 50, 0, 1, MapFile::DdsCube(colours)}});
    CubeMapObject* cubes = CubeMapImport((u32)b.size(), b.data(), nullptr);
    ASSERT_NE(nullptr, cubes);
    ASSERT_EQ(4u, cubes->samples.count);
    EXPECT_EQ(2u, log.Count("Failed to load cubeMap sample cube texture data.")) << "once per bad sample";
    // Bad texture data does not fail the import: the sample stays in the list with a substitute
    // texture, so the other samples keep their indices.
    for (u32 i = 0; i < 4; i++) EXPECT_NE(nullptr, cubes->samples.data[i].texture);
    // 5 units from both the first sample at x = 0 and the second at x = 10, and farther from the
    // other two.
    Vec3 between = {5, 0, 0};
    EXPECT_EQ(&cubes->samples.data[0], CubeMapFindNearest(cubes, &between)) << "a tie goes to the earlier sample";
    Vec3 high = {0, 40, 0};
    EXPECT_EQ(&cubes->samples.data[3], CubeMapFindNearest(cubes, &high));
    // The handle is the sample's own and no new reference, so the caller does not close it.
    // CubeMapGetById below behaves differently.
    EXPECT_EQ(cubes->samples.data[3].texture, CubeMapGetAt(cubes, &high));
    EXPECT_EQ(nullptr, CubeMapGetById(cubes, 1)) << "the first sample's flag bit 0 is clear";
    EXPECT_EQ(nullptr, CubeMapGetById(cubes, 2));
    CubeMapDestroy(cubes);

    // The same sample with flag bit 0 set, which is what lets id 1 find it.
    b = MapFile::CubeMap({{0, 0, 0, 1, MapFile::DdsCube(colours)}});
    cubes = CubeMapImport((u32)b.size(), b.data(), nullptr);
    ASSERT_NE(nullptr, cubes);
    HGrTextureCube first = CubeMapGetById(cubes, 1);
    ASSERT_NE(nullptr, first);
    EXPECT_NE(cubes->samples.data[0].texture, first) << "a reference of its own";
    // The caller owns the reference that CubeMapGetById returned and must close it; destroying the
    // cube maps releases only their own.
    HandleClose(first);
    EXPECT_EQ(nullptr, CubeMapGetById(cubes, 2));
    CubeMapDestroy(cubes);

    cubes = CubeMapCreate();
    HGrTextureCube grey = CubeMapGetAt(cubes, &high);
    // Without samples CubeMapGetAt still returns a texture, kept by the object and handed out
    // again on the next call, so drawing code needs no special case for an empty section.
    EXPECT_NE(nullptr, grey);
    EXPECT_EQ(grey, CubeMapGetAt(cubes, &between)) << "made once";
    // The fallback belongs to CubeMapGetAt alone: the search itself reports that there is no
    // sample.
    EXPECT_EQ(nullptr, CubeMapFindNearest(cubes, &high));
    CubeMapDestroy(cubes);

    Bytes full = MapFile::CubeMap({{0, 0, 0, 1, MapFile::DdsCube(colours)}});
    // The cuts fall near the start, further in and within the texture at the end. A section that
    // ends early fails as a whole, unlike a complete one whose texture bytes are bad.
    for (size_t cut : {(size_t)7, (size_t)9, (size_t)30, full.size() - 10, full.size() - 1}) {
        EXPECT_EQ(nullptr, CubeMapImport((u32)cut, full.data(), nullptr)) << cut;
    }
}

TEST(MapLocationsSection, BloatAndImport) {
    Bytes endOnly = MapFile::LocationsPacked({});
    Array<u8> out;
    // Locations load in two steps: LocBloat turns the packed bytes into the larger form, and
    // LocImport reads only that form.
    ASSERT_TRUE(LocBloat(endOnly.data(), (u32)endOnly.size(), &out));
    EXPECT_EQ(MapFile::LocationsBloated({}), Bytes(out.data, out.data + out.count)) << "header and a 5-byte end";
    LocLists* lists = LocImport(out.data, out.count);
    ASSERT_NE(nullptr, lists);
    EXPECT_EQ(0u, lists->lists[0].count + lists->lists[1].count);
    LocDestroy(lists);

    Bytes packed =
        MapFile::LocationsPacked({{1, {{1.25f, -2, 64, 65535}}}, {0, {{3, 4, 0, 0}}}, {1, {{5, 6, 255, 1}}}});
    // The array is used again, so the first conversion's bytes are dropped by resetting the count.
    out.count = 0;
    ASSERT_TRUE(LocBloat(packed.data(), (u32)packed.size(), &out));
    lists = LocImport(out.data, out.count);
    ASSERT_NE(nullptr, lists);
    ASSERT_EQ(2u, lists->lists[1].count) << "a tag seen twice appends";
    EXPECT_EQ(1.25f, lists->lists[1].data[0].x);
    // Here 64 is exactly a quarter turn, so a step is 2 pi / 256, unlike the 2 pi / 254 of the
    // mission points. The two conversions must not be shared.
    EXPECT_EQ(1.5707964f, lists->lists[1].data[0].heading);
    // The value comes out one less than stored: 65535 gives 65534.
    EXPECT_EQ(65534.0f, lists->lists[1].data[0].value);
    EXPECT_EQ(1u, lists->lists[0].count);
    EXPECT_EQ(lists->lists[1].count, lists->lists[1].capacity) << "cut to its count";
    LocDestroy(lists);

    struct Row {
        const char* what;
        Bytes bytes;
    };
    Bytes tag2 = MapFile::LocationsPacked({{2, {}}});
    Bytes cutRecord(packed.begin(), packed.begin() + 20);
    // The packed form ends with a single tag byte, where the larger form needs five, so the two
    // cases without an end cut different lengths.
    Bytes noEnd(packed.begin(), packed.end() - 1);
    Bytes badZero = packed;
    badZero[4] = 1;
    const Row packedRows[] = {
        {"tag 2", tag2}, {"a record past the end", cutRecord}, {"no end tag", noEnd}, {"the zero word", badZero}};
    for (const Row& r : packedRows) {
        Array<u8> o;
        EXPECT_FALSE(LocBloat(r.bytes.data(), (u32)r.bytes.size(), &o)) << r.what;
    }
    Bytes bloatedTag2 = MapFile::LocationsBloated({{2, {}}});
    Bytes bloated = MapFile::LocationsBloated({{0, {{1, 2, 3, 4}}}});
    Bytes lying = bloated;
    lying[8 + 1] = 1;  // a body of 1 byte that cannot hold the count
    // Eight bytes take away the 5-byte end and the last 3 bytes of the record before it.
    Bytes cutBody(bloated.begin(), bloated.end() - 8);
    const Row bloatedRows[] = {{"tag 2", bloatedTag2},
                               {"a body too short", lying},
                               {"cut", cutBody},
                               {"no end", Bytes(bloated.begin(), bloated.end() - 5)}};
    for (const Row& r : bloatedRows) EXPECT_EQ(nullptr, LocImport(r.bytes.data(), (u32)r.bytes.size())) << r.what;
    EXPECT_ED_ASSERT_IN(LocDestroy(nullptr), "MapLoc");
}

// Runs a query and translates the returned corners back to the occluders' values, in the order
// found. This works only while first points are distinct: two occluders sharing one would both be
// added for each match. The comparison is exact because the query should return the stored corners
// unchanged.
std::vector<u32> Values(Occluders* o, const Vec3& camera) {
    Array<Vec3> points;
    u32 count = 0;
    OccludersQuery(o, &camera, &points, &count);
    EXPECT_EQ(count * 4, points.count);
    std::vector<u32> values;
    for (u32 i = 0; i < count; i++) {
        // Each occluder's four points in order; the value is recovered by its first point.
        for (u32 k = 0; k < o->list.count; k++)
            if (o->list.data[k]->points.data[0].x == points.data[4 * i].x &&
                o->list.data[k]->points.data[0].y == points.data[4 * i].y &&
                o->list.data[k]->points.data[0].z == points.data[4 * i].z)
                values.push_back(o->list.data[k]->value);
    }
    return values;
}

TEST(MapOccludersSection, TreeAndQuery) {
    Bytes empty = MapFile::Occluders({});
    Occluders* o = OccludersImport((u32)empty.size(), empty.data());
    ASSERT_NE(nullptr, o);
    EXPECT_TRUE(Values(o, {0, 0, 0}).empty());
    OccludersDestroy(o);

    Bytes b = MapFile::Occluders(
        {MapFile::Quad(0, 0, 0, 1), MapFile::Quad(10, 0, 0, 2), MapFile::Quad(5, 0, 0, 3), MapFile::Quad(1, 0, 0, 4)});
    o = OccludersImport((u32)b.size(), b.data());
    ASSERT_NE(nullptr, o);
    EXPECT_FLOAT_EQ(5, o->list.data[2]->centroid.x);
    // The order is a node's A, everything on A's side, then B and everything on B's side. The
    // third and fourth occluders hang below B and A, which gives 1, 4, 2, 3.
    EXPECT_EQ((std::vector<u32>{1, 4, 2, 3}), Values(o, {0, 0, 0})) << "tree order";
    const OccluderNode& root = o->root;
    // The first two occluders fill the root. Later ones go down to the nearer of the two: the one
    // at x = 1 is 1 from A and 9 from B, so it goes left.
    EXPECT_EQ(1u, root.a->value);
    EXPECT_EQ(2u, root.b->value);
    ASSERT_NE(nullptr, root.right);
    EXPECT_EQ(3u, root.right->a->value) << "equally far from both: the B side";
    // A radius is the distance from the node's occluder to the farthest one below it, here 10 - 5.
    // The search can skip a side by it, so a radius too small would lose occluders.
    EXPECT_NEAR(5, root.radiusB, 0.05f);
    ASSERT_NE(nullptr, root.left);
    EXPECT_EQ(4u, root.left->a->value);
    EXPECT_NEAR(1, root.radiusA, 0.01f);
    // Exactly 20000 units away is found; a little more is not.
    EXPECT_EQ((std::vector<u32>{1}), Values(o, {-20000, 0, 0}));
    // The distance is taken to the centroid. That is also why the query before finds only the
    // first occluder: the one at x = 1 is already 20001 away.
    EXPECT_TRUE(Values(o, {-20001, 0, 0}).empty());
    OccludersDestroy(o);

    // Records that are not quads are left out; records past the end fail the import.
    MapFile::OccluderRecord triangle = {9, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    b = MapFile::Occluders({MapFile::Quad(0, 0, 0, 1), triangle, MapFile::Quad(3, 0, 0, 2)});
    o = OccludersImport((u32)b.size(), b.data());
    ASSERT_NE(nullptr, o);
    // The triangle is dropped without failing the import, and both quads around it stay, so the
    // list can be shorter than the file's count.
    EXPECT_EQ(2u, o->list.count);
    OccludersDestroy(o);
    for (size_t cut : {(size_t)7, (size_t)10, (size_t)20, b.size() - 1})
        EXPECT_EQ(nullptr, OccludersImport((u32)cut, b.data())) << cut;
    Bytes v2 = b;
    v2[4] = 2;
    EXPECT_EQ(nullptr, OccludersImport((u32)v2.size(), v2.data()));
}

TEST(MapOccludersSection, QueriesAgreeWithEveryDistance) {
    // A fixed seed makes the same records and cameras on each run, so a failure can be repeated.
    dmtest::Rng rng(5);
    std::vector<MapFile::OccluderRecord> records;
    for (u32 i = 0; i < 3000; i++) {
        // Many along a line make a deep tree; the rest are scattered.
        float x = i < 1500 ? (float)i * 40 : (float)(rng.Next() % 200000) - 100000;
        float y = i < 1500 ? 0 : (float)(rng.Next() % 200000) - 100000;
        records.push_back(MapFile::Quad(x, y, 0, i));
    }
    Bytes b = MapFile::Occluders(records);
    Occluders* o = OccludersImport((u32)b.size(), b.data());
    ASSERT_NE(nullptr, o);
    for (int q = 0; q < 20; q++) {
        // Cameras and occluders all have z = 0, so the check below can measure distance in the
        // plane alone.
        Vec3 camera = {(float)(rng.Next() % 160000) - 80000, (float)(rng.Next() % 160000) - 80000, 0};
        std::vector<u32> found = Values(o, camera);
        std::set<u32> got(found.begin(), found.end());
        EXPECT_EQ(found.size(), got.size()) << "each once";
        for (const MapFile::OccluderRecord& r : records) {
            float dx = (r.points[0][0] + 1) - camera.x, dy = r.points[0][1] - camera.y;
            float d = sqrtf(dx * dx + dy * dy);
            // The tree's radii come from an approximate square root: only distances clear of
            // the edge are compared.
            if (d < 19800) { EXPECT_TRUE(got.count(r.value)) << "missed " << r.value << " at " << d; }
            // Distances from 19800 to 20000 are checked by neither condition, which leaves room
            // for the approximate radii.
            if (d > 20000) { EXPECT_FALSE(got.count(r.value)) << "found " << r.value << " at " << d; }
        }
    }
    OccludersDestroy(o);
}

// Counts the root as depth 0. It keeps its own stack and does not recurse, so a tree degenerated
// into a long chain is reported as a depth and cannot overflow the call stack.
u32 TreeDepth(const OccluderNode* root) {
    u32 deepest = 0;
    std::vector<std::pair<const OccluderNode*, u32>> stack = {{root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        if (node->left) stack.push_back({node->left, depth + 1});
        if (node->right) stack.push_back({node->right, depth + 1});
    }
    return deepest;
}

// Occluders at one spot or along a line would chain the tree, each insertion walking the whole
// chain (65,535 took seconds): such a file is built balanced, and its queries find the same.
TEST(MapOccludersSection, OccludersAtOneSpotOrAlongALineMakeAShallowTree) {
    // Being a compile-time constant, n can be used in the lambdas below without capturing it,
    // which they need to convert to plain function pointers.
    const u32 n = 16383;
    const struct {
        const char* what;
        float (*x)(u32), (*y)(u32);
    } rows[] = {
        {"one spot", [](u32) { return 700.0f; }, [](u32) { return -300.0f; }},
        {"along a line", [](u32 i) { return (float)i * 12; }, [](u32) { return 0.0f; }},
        {"along a diagonal, backwards", [](u32 i) { return (float)(n - i) * 8; },
         [](u32 i) { return (float)(n - i) * 4; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<MapFile::OccluderRecord> records;
        for (u32 i = 0; i < n; i++) records.push_back(MapFile::Quad(r.x(i), r.y(i), 0, i));
        Bytes b = MapFile::Occluders(records);
        Occluders* o = OccludersImport((u32)b.size(), b.data());
        ASSERT_NE(nullptr, o);
        // The spot at x = 700 is 19800 from the second camera, close to the limit. The third is
        // out of reach of the spot and the line, but passes about 8944 from the diagonal, so that
        // row still has something to find.
        for (const Vec3& camera : {Vec3{0, 0, 0}, Vec3{20500, -300, 0}, Vec3{100000, 40000, -500}}) {
            // The query is called directly and not through Values, which could not tell apart
            // occluders that share their first point.
            Array<Vec3> points;
            u32 count = 0;
            OccludersQuery(o, &camera, &points, &count);
            EXPECT_EQ(4 * count, points.count);
            // Those clear of the sphere's edge must be found, those beyond it must not.
            u32 inside = 0, reach = 0;
            for (const MapFile::OccluderRecord& rec : records) {
                // The quad's centroid lies one unit along x from its first point.
                float dx = rec.points[0][0] + 1 - camera.x, dy = rec.points[0][1] - camera.y, dz = -camera.z;
                float d = sqrtf(dx * dx + dy * dy + dz * dz);
                inside += d < 19990 ? 1 : 0;
                reach += d <= 20010 ? 1 : 0;
            }
            // Only the number found is bounded, from below by those nearer than 19990 and from
            // above by those within 20010. The band of 10 units on either side allows for rounding
            // at the edge.
            EXPECT_LE(inside, count) << camera.x;
            EXPECT_GE(reach, count) << camera.x;
        }
        // Taking two occluders and halving the rest leads from 16383 to 8191, 4095 and so on down
        // to 1 after 13 steps, so the bound leaves two levels to spare.
        EXPECT_LE(TreeDepth(&o->root), 15u) << "two occluders a node, halved at every level";
        OccludersDestroy(o);
    }
}

}  // namespace

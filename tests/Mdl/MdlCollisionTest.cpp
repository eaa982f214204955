// The collision stream readers and the queries against a model's collision surfaces.
#include <gtest/gtest.h>

#include <math.h>

#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestAssert.h"

namespace {

struct MdlCollisionTest : ::testing::Test {
    Archive archive{"mdl_collision.dat"};
    // Runs before the archive member is destroyed, so cached files are let go while their archive
    // still exists.
    void TearDown() override { ModelFileCacheFlush(); }
    // Stores the chunks as the collision stream of file `id` and opens it by name. The caller
    // closes the handle. Each call in these tests uses its own id, so no case reads the data of
    // another.
    HFile Open(u32 id, const std::map<u32, std::vector<u8>>& chunks, u32 kind = 2) {
        PutStream(id, MDL_STREAM_COLLISION, MakeImage(kind, chunks));
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(id, name);
        u32 error = 0;
        return ModelOpenCollisionData(name, &error);
    }
};

Bytes CollisionRecords(u32 version, u32 count, u32 first) {
    Bytes b;
    b.u32_(version).u32_(count);
    // Each record is four words numbered in sequence, so word w of record r holds first + 4 * r +
    // w. With first = 100, word 0 of record 1 is 104.
    for (u32 i = 0; i < count * 4; ++i) b.u32_(first + i);
    return b;
}

TEST_F(MdlCollisionTest, ObstaclesExtentsAndWords) {
    Bytes words;
    // After the version, the geometry word is stored before the animation word, the reverse of the
    // order in which ModelReadObstacles returns them.
    words.u32_(1).u32_(0x1111).u32_(0x2222);
    HFile f = Open(1, {{4012, words.b}, {4004, CollisionRecords(2, 2, 100).b}, {4007, CollisionRecords(1, 1, 200).b}});
    ASSERT_NE(nullptr, f);
    u32 anim = 9, geom = 9;
    Array<ModelRecord16> obstacles, extents;
    ModelReadObstacles(f, &anim, &geom, &obstacles, &extents);
    EXPECT_EQ(0x2222u, anim);
    EXPECT_EQ(0x1111u, geom);
    ASSERT_EQ(2u, obstacles.count);
    EXPECT_EQ(104u, obstacles.data[1].words[0]);
    ASSERT_EQ(1u, extents.count);
    EXPECT_EQ(203u, extents.data[0].words[3]);
    HandleClose(f);
}

TEST_F(MdlCollisionTest, ChunksOfAnotherVersionOrShortAreIgnored) {
    Bytes words;
    words.u32_(2).u32_(1).u32_(2);
    Bytes shortObstacles = CollisionRecords(2, 3, 0);
    // Three records need 8 + 48 bytes. With one byte missing the whole chunk is ignored, and the
    // two complete records are not returned either.
    shortObstacles.b.resize(shortObstacles.b.size() - 1);
    HFile f = Open(2, {{4012, words.b}, {4004, shortObstacles.b}, {4007, CollisionRecords(1, 0, 0).b}});
    u32 anim = 9, geom = 9;
    Array<ModelRecord16> obstacles, extents;
    ModelReadObstacles(f, &anim, &geom, &obstacles, &extents);
    // The 9 set above is replaced by 0, so a caller gets zeros and not its old values when the
    // chunk is ignored.
    EXPECT_EQ(0u, anim);
    EXPECT_EQ(0u, geom);
    EXPECT_EQ(0u, obstacles.count);
    EXPECT_EQ(0u, extents.count);
    HandleClose(f);
    // The chunk is well formed this time, but the image is of kind 5 instead of 2, and nothing is
    // read from it. The outputs this case doesn't check are passed as null.
    f = Open(3, {{4004, CollisionRecords(2, 1, 0).b}}, 5);
    ModelReadObstacles(f, nullptr, nullptr, &obstacles, nullptr);
    EXPECT_EQ(0u, obstacles.count);
    HandleClose(f);
}

// Each shape is a kind, a record count and that many 16-byte records. Stored kinds 0, 3 and 4 come
// back as 12, 4 and 8. The records of all shapes go into one array, so the counts 1, 0 and 2 are
// needed to split its three entries.
TEST_F(MdlCollisionTest, ShapesTranslateTheirKinds) {
    Bytes shapes;
    shapes.u32_(1).u32_(3);
    shapes.u32_(0).u32_(1).fill(16, 1);
    shapes.u32_(3).u32_(0);
    shapes.u32_(4).u32_(2).fill(32, 2);
    HFile f = Open(4, {{4011, shapes.b}});
    Array<u32> kinds, counts;
    Array<ModelRecord16> records;
    ModelReadCollisionShapes(f, &kinds, &counts, &records);
    ASSERT_EQ(3u, kinds.count);
    EXPECT_EQ(12u, kinds.data[0]);
    EXPECT_EQ(4u, kinds.data[1]);
    EXPECT_EQ(8u, kinds.data[2]);
    EXPECT_EQ(2u, counts.data[2]);
    EXPECT_EQ(3u, records.count);
    HandleClose(f);
    // An unknown kind refuses the whole chunk.
    Bytes bad;
    // The first shape is of kind 1 with no records and the second of kind 7. Because of the
    // second, the first is not returned either.
    bad.u32_(1).u32_(2).u32_(1).u32_(0).u32_(7).u32_(0);
    f = Open(5, {{4011, bad.b}});
    Array<u32> k2, c2;
    Array<ModelRecord16> r2;
    ModelReadCollisionShapes(f, &k2, &c2, &r2);
    EXPECT_EQ(0u, k2.count);
    HandleClose(f);
}

TEST_F(MdlCollisionTest, AltitudeAndSegmentAgainstSurfaces) {
    TestGeom g;
    g.geosets.push_back({});
    // Two flat surfaces, at z = 10 and z = 0, numbered from 1 in this order. The model stands at
    // the origin, so these are also the heights the queries should give.
    g.hullHeights = {10, 0};
    PutStream(6, MDL_STREAM_BLOATED, MakeModel(g, TestAnim()));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(6, name);
    const f32 origin[3] = {0, 0, 0};
    HModel model = ModelCreateAt(name, origin);
    const f32 point[3] = {0, 0, 100};
    f32 altitude = 0;
    ASSERT_TRUE(ModelQueryAltitude(model, point, 1, 0, &altitude));
    EXPECT_NEAR(10, altitude, 1e-2);
    // There is no surface 3, so the query just returns false. Number 0 is treated as a caller
    // error instead and raises an assertion.
    EXPECT_FALSE(ModelQueryAltitude(model, point, 3, 0, &altitude));
    EXPECT_ED_ASSERT(ModelQueryAltitude(model, point, 0, 0, &altitude), "MdlApi", 1322);
    // Surface 2 (z = 0) is nearer the start, but surface 1 comes first in the table.
    const f32 from[3] = {0, 0, -5}, to[3] = {0, 0, 20};
    // Goes in as the length of the segment, from z = -5 to z = 20, and comes back as the distance
    // to the hit. Surface 1 at z = 10 gives 15, where surface 2 would have given 5.
    f32 distance = 25;
    ModelSegmentHit hit;
    ASSERT_TRUE(ModelIntersectSegment(model, from, to, 0, &distance, &hit));
    EXPECT_EQ(1u, hit.surface);
    EXPECT_NEAR(15, distance, 1e-3);
    // The ground geoset is rebuilt only when the triangles under the point change.
    HGrGeoset ground = nullptr;
    // The hash and the geoset belong together and are handed back on each call, which is how the
    // call can tell that the triangles are still the same.
    u32 hash = 0;
    bool changed = false;
    ModelBuildGroundGeoset(model, point, 1, 0, &ground, &hash, &changed);
    EXPECT_TRUE(changed);
    EXPECT_NE(nullptr, ground);
    ModelBuildGroundGeoset(model, point, 1, 0, &ground, &hash, &changed);
    EXPECT_FALSE(changed);
    const f32 outside[3] = {500, 500, 0};
    // No triangle lies under this point, so the geoset becomes null and the hash 0. That still
    // counts as a change, and it leaves only the model to close.
    ModelBuildGroundGeoset(model, outside, 1, 0, &ground, &hash, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(nullptr, ground);
    EXPECT_EQ(0u, hash);
    HandleClose(model);
}

}  // namespace

// The outside path library's adapter, with the tests' library (a rectangle mesh with one wall)
// and without any: the library's absence, the mesh handed over, whole-unit positions with the
// vertical range, the trace's contact nudge, slide and stop, paths cut to the room given and
// curved, the library's errors in the log, and the map's queries going to the library.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <string>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/Pe.h"
#include "Engine/Map/pathengine/PeTestLibrary.h"
#include "Host/Library/HostLibrary.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

// The mesh: the rectangle -1000..1000 at height 75, the wall from (-10, -1000) to (0, 1000)
// blocking the side towards +x.
const int32_t kMesh[9] = {-1000, -1000, 1000, 1000, 75, -10, -1000, 0, 1000};

MapFile::Bytes MeshBytes() {
    MapFile::Out o;
    for (int32_t v : kMesh) o.I32(v);
    return o.b;
}

class PeTest : public MapTest::Fixture {
protected:
    HostLibrary* library = nullptr;
    PeTestRecord* record = nullptr;
    void SetUp() override {
        MapTest::Fixture::SetUp();
        std::u16string folder = TestClientPath(PE_TEST_LIBRARY_DIR);
        PeSetLibraryFolder(folder.c_str());
        library = HostLibraryLoad((folder + u"\\PathEngine.dll").c_str());
        ASSERT_NE(nullptr, library);
        record = ((PeTestRecordFn)HostLibrarySymbol(library, PE_TEST_RECORD_NAME))();
        *record = {};
    }
    void TearDown() override {
        PeSetLibraryFolder(nullptr);
        if (library) HostLibraryFree(library);
        MapTest::Fixture::TearDown();
    }
    PeObject* Import() {
        MapFile::Bytes mesh = MeshBytes();
        return PeImport((u32)mesh.size(), mesh.data());
    }
};

std::vector<std::pair<float, float>> Points(const MapPoint* p, u32 n) {
    std::vector<std::pair<float, float>> v;
    for (u32 i = 0; i < n; i++) v.push_back({p[i].x, p[i].y});
    return v;
}
using Pts = std::vector<std::pair<float, float>>;

TEST_F(PeTest, WithoutTheLibraryTheSectionIsInactive) {
    std::u16string empty = TestClientPath(TestDataRoot());
    PeSetLibraryFolder(empty.c_str());
    MapFile::Bytes mesh = MeshBytes();
    PeObject* o = PeImport((u32)mesh.size(), mesh.data());
    ASSERT_NE(nullptr, o) << "a map with the section still loads";
    EXPECT_FALSE(PeIsActive(o));
    const Vec2 at = {0, 0};
    float altitude = 5;
    EXPECT_FALSE(PeQueryAltitude(o, &at, &altitude));
    EXPECT_EQ(0.0f, altitude);
    PeDestroy(o);
    PeDestroy(nullptr);
}

TEST_F(PeTest, TheMeshIsHandedOverWithTheAgentsHexagon) {
    PeObject* o = Import();
    ASSERT_NE(nullptr, o);
    EXPECT_TRUE(PeIsActive(o));
    EXPECT_STREQ("tok", record->lastFormat);
    ASSERT_EQ(6u, record->shapeCount);
    const int32_t hexagon[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};
    for (int i = 0; i < 12; i++) EXPECT_EQ(hexagon[i], record->shape[i]) << i;
    EXPECT_EQ(1u, record->collisionPrepared);
    EXPECT_EQ(1u, record->pathfindingPrepared);
    // Altitude: whole units, the vertical range 50000, the height turned to the client's down.
    const Vec2 at = {10.6f, -3.4f};
    float altitude = 0;
    EXPECT_TRUE(PeQueryAltitude(o, &at, &altitude));
    EXPECT_EQ(-75.0f, altitude);
    EXPECT_EQ(11, record->lastPoint[0]);
    EXPECT_EQ(-3, record->lastPoint[1]);
    EXPECT_EQ(50000, record->lastPoint[2]);
    const Vec2 off = {1500, 0};
    EXPECT_FALSE(PeQueryAltitude(o, &off, &altitude));
    EXPECT_EQ(0.0f, altitude);
    PeDestroy(o);
    EXPECT_EQ(1u, record->deleteAll);
}

TEST_F(PeTest, AMeshTheLibraryRefusesFailsTheSectionWithItsErrorLogged) {
    TestLogCapture log;
    const u8 bad[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(nullptr, PeImport(5, bad));
    EXPECT_TRUE(log.Has(2, "Path error (NonFatal): the mesh data does not read"));
    // No bytes: the library is there but no mesh.
    PeObject* none = PeImport(0, nullptr);
    ASSERT_NE(nullptr, none);
    EXPECT_FALSE(PeIsActive(none));
    PeDestroy(none);
}

TEST_F(PeTest, TracesMoveStopAtTheWallOrSlideAlongIt) {
    PeObject* o = Import();
    ASSERT_NE(nullptr, o);
    MapPoint p[4];
    u32 n = 9;
    struct Case {
        const char* what;
        Vec2 start, move;
        bool stop;
        u32 max;
        Pts want;
    } cases[] = {
        // No wall: one point, the rounded target.
        {"open", {-500.4f, 0}, {100.2f, 50.7f}, false, 4, {{-400, 51}}},
        // Head-on: the contact (-4.995 truncated to -4, on the blocked side) nudged to -5.
        {"stop", {-100, 1}, {200, 0}, true, 4, {{-5, 1}}},
        // Slanted: the contact at (-5, 48) after its nudge, then the rest of the move along the
        // wall, to (-5, 102).
        {"slide", {-100, 1}, {200, 100}, false, 4, {{-5, 48}, {-5, 102}}},
        {"slide cut to one point", {-100, 1}, {200, 100}, false, 1, {{-5, 48}}},
        {"off the mesh", {-1500, 0}, {200, 0}, false, 4, {}},
    };
    for (const Case& c : cases) {
        PeTraceDirection(o, &c.start, &c.move, c.stop, c.max, &n, p);
        EXPECT_EQ(c.want, Points(p, n)) << c.what;
    }
    PeDestroy(o);
}

// A mesh from a section may stretch over the library's whole 32-bit plane: a wall from
// (-10, -2^31) to (0, 2^31 - 1) is met where the other wall is, and nudged the same way.
TEST_F(PeTest, AWallAcrossTheWholePlaneIsMetAsAnyOther) {
    MapFile::Out mesh;
    for (int32_t v : {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 75, -10, INT32_MIN, 0, INT32_MAX}) mesh.I32(v);
    PeObject* o = PeImport((u32)mesh.b.size(), mesh.b.data());
    ASSERT_NE(nullptr, o);
    MapPoint p[4];
    u32 n = 9;
    const Vec2 start = {-100, 1}, move = {200, 0};
    PeTraceDirection(o, &start, &move, true, 4, &n, p);
    EXPECT_EQ((Pts{{-5, 1}}), Points(p, n));
    PeDestroy(o);
}

TEST_F(PeTest, PathsGoRoundTheWallAreCutToTheRoomGivenAndCurveOnRequest) {
    PeObject* o = Import();
    ASSERT_NE(nullptr, o);
    MapPoint p[8];
    u32 n = 9;
    const Vec2 from = {-100.4f, 0}, to = {100.6f, 0};
    PeFindPath(o, &from, &to, false, 8, &n, p);
    EXPECT_EQ((Pts{{-100, 0}, {-10, -1020}, {101, 0}}), Points(p, n)) << "round the wall's nearer end";
    EXPECT_EQ(0u, p[1].plane);
    EXPECT_EQ(nullptr, p[1].trapezoid);
    PeFindPath(o, &from, &to, false, 2, &n, p);
    EXPECT_EQ((Pts{{-100, 0}, {-10, -1020}}), Points(p, n));
    PeFindPath(o, &from, &to, true, 8, &n, p);
    EXPECT_EQ(5u, n) << "the curved path";
    EXPECT_EQ(1u, record->curves);
    EXPECT_EQ(20.0f, record->curve[0]);
    EXPECT_EQ(0.3f, record->curve[1]);
    EXPECT_EQ(0.4f, record->curve[2]);
    const Vec2 off = {5000, 0};
    PeFindPath(o, &from, &off, false, 8, &n, p);
    EXPECT_EQ(0u, n);
    PeDestroy(o);
}

TEST_F(PeTest, TheMapsQueriesGoToTheLibraryWhenItHasAMesh) {
    MapFile::Riff r;
    const float rect[4] = {-1000, -1000, 1000, 1000};
    const u32 guid[4] = {1, 2, 3, 4};
    r.Put(MapFile::ChunkId(MapFile::kHeader, 2), MapFile::Header());
    r.Put(MapFile::ChunkId(MapFile::kParams, 2), MapFile::Params(rect, 0x03000001, guid));
    r.Put(MapFile::ChunkId(MapFile::kPath, 2), MapFile::PathRoom(rect));
    r.Put(MapFile::ChunkId(MapFile::kPathEngine, 2), MeshBytes());
    MapFile::Bytes bytes = r.Write();
    std::string posix = std::string(TestDataRoot()) + "/pathengine.map";
    TestWriteFile(posix, std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(MapLoad(TestClientPath(posix).c_str(), nullptr, nullptr));
    ASSERT_TRUE(PeIsActive(MapGetCurrent()->pathEngine));
    // Altitude from the mesh, the normal straight up.
    const MapPoint at = {10, 10, 0, nullptr};
    float altitude = 0;
    Vec3 normal = {};
    EXPECT_TRUE(MapQueryAltitude(&at, &altitude, 30, &normal));
    EXPECT_EQ(-75.0f, altitude);
    EXPECT_EQ(-1.0f, normal.z);
    // Mode 1 stops at the wall; mode 0 slides.
    MapPoint p[4];
    u32 n = 0;
    const MapPoint start = {-100, 1, 0, nullptr};
    const Vec2 move = {200, 100};
    MapTraceDirection(&start, &move, 1, 4, &n, p);
    EXPECT_EQ((Pts{{-5, 48}}), Points(p, n));
    MapTraceDirection(&start, &move, 0, 4, &n, p);
    EXPECT_EQ((Pts{{-5, 48}, {-5, 102}}), Points(p, n));
    // Paths: straight, the library's own.
    const MapPoint to = {100, 0, 0, nullptr}, from = {-100, 0, 0, nullptr};
    MapFindPath(&from, &to, 5000, 4, &n, p);
    EXPECT_EQ((Pts{{-100, 0}, {-10, -1020}, {100, 0}}), Points(p, n));
    EXPECT_EQ(0u, record->curves);
}

}  // namespace

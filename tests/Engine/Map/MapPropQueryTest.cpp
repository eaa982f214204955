// The map's orders and questions about its props: gadgets reaching their prop by id, doors
// opening and closing their prop's path map, and the footstep surface of the ground.
#include <gtest/gtest.h>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/PathTestUtil.h"
#include "Engine/Map/Props.h"

namespace {

using PathTest::Pt;

u32 Kind(float x, float y, u32 plane = 0) {
    const MapPoint p = Pt(x, y, plane);
    return MapGetSurfaceKind(&p);
}

class MapPropQueryTest : public PathTest::Fixture {
protected:
    void SetUp() override {
        PathTest::Fixture::SetUp();
        // Four props; prop 3 (id 40) owns path map 1, a deck east of the room.
        MapFile::PropsSection s;
        s.props.resize(4);
        s.ids = {{10, 0}, {40, 3}};
        MapFile::Bytes bytes = s.Write();
        static const wchar kNames[] = u"props\\a.mdl\0";
        Props* props = PropsImport(map->params.rect, (u32)bytes.size(), bytes.data(), kNames, false);
        ASSERT_NE(nullptr, props);
        PropsDestroy(map->props);
        map->props = props;
        PathFile::Section p;
        PathFile::Map m0 = PathFile::GridMap({"....", "....", "...."}, -200, 150, 100);
        m0.AddPortal({0, 1, 2}, true, 1, 7, 0);
        PathFile::Map m1 = PathFile::GridMap({"..", "..", ".."}, 200, 150, 100);
        m1.AddPortal({0, 1, 2}, false, 0, 7);
        p.maps = {m0, m1};
        p.owners = {0, 3};
        ASSERT_TRUE(Use(p));
    }
    u32 RouteLength(MapPoint from, MapPoint to) {
        MapPoint out[8];
        u32 count = 0;
        MapFindPath(&from, &to, 100000, 8, &count, out);
        return count && out[count - 1].plane == to.plane && out[count - 1].x == to.x ? count : 0;
    }
};

TEST_F(MapPropQueryTest, GadgetsReachTheirPropByIdAndNothingElse) {
    const float red[5] = {1, 0, 0, 1, 0.5f};
    MapPropSetVariant(10, red);
    EXPECT_EQ(1, map->props->props[0]->variant);
    MapPropPlaySequence(40, 5, 2);
    EXPECT_EQ(5u, map->props->props[3]->sequence);
    EXPECT_EQ(2u, map->props->props[3]->sequenceFlags);
    // An id no prop has changes nothing.
    MapPropPlaySequence(41, 9, 0);
    MapPropSetVariant(11, red);
    for (u32 i : {0u, 1u, 2u}) EXPECT_EQ(0u, map->props->props[i]->sequence) << i;
    EXPECT_EQ(0, map->props->props[1]->variant);
    EXPECT_EQ(nullptr, MapGetPropName(0)) << "no model built yet";
}

TEST_F(MapPropQueryTest, ADoorClosesAndOpensItsPropsPathMap) {
    ASSERT_EQ(2u, RouteLength(Pt(-150, 0), Pt(350, 20, 1)));
    MapSetPropPassable(40, 0, false);
    EXPECT_EQ(0u, RouteLength(Pt(-150, 0), Pt(350, 20, 1))) << "closed";
    MapSetPropPassable(40, 1, true);  // no such block: nothing
    MapSetPropPassable(10, 0, true);  // a prop that owns no map: nothing
    EXPECT_EQ(0u, RouteLength(Pt(-150, 0), Pt(350, 20, 1)));
    MapSetPropPassable(40, 0, true);
    EXPECT_EQ(2u, RouteLength(Pt(-150, 0), Pt(350, 20, 1))) << "open again";
}

TEST_F(MapPropQueryTest, FootstepsOnAPropPlaneWithoutAModelAreSilent) {
    EXPECT_EQ(0u, Kind(250, 0, 1)) << "the prop's model is not built";
    EXPECT_EQ(0u, Kind(250, 0, 7)) << "no such map";
}

TEST_F(MapPropQueryTest, APickFindsTheGroundAlongTheRayWithinItsReach) {
    // The created map's ground lies flat at z = -100.
    const Vec3 origin = {10, 20, -1000}, down = {0, 0, 1}, up = {0, 0, -1};
    Vec3 point = {};
    u32 plane = 9;
    ASSERT_TRUE(MapPickPoint(&origin, &down, &point, &plane));
    EXPECT_NEAR(-100.0f, point.z, 0.01f);
    EXPECT_EQ(10.0f, point.x);
    EXPECT_EQ(0u, plane);
    EXPECT_FALSE(MapPickPoint(&origin, &up, &point, &plane));
    EXPECT_EQ(0.0f, point.z);
    const Vec3 far = {10, 20, -30000};
    EXPECT_FALSE(MapPickPoint(&far, &down, &point, &plane)) << "beyond 25000";
    float distance = 5000;
    u32 prop = 77;
    EXPECT_FALSE(MapPickProp(&origin, &down, &distance, &prop)) << "no prop drawn";
    EXPECT_EQ(77u, prop);
}

class MapSurfaceTest : public MapTest::Fixture {};

TEST_F(MapSurfaceTest, TheTerrainsSurfaceFlagsGiveTheFootstepKind) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapFile::Bytes file = MapFile::ClientMap(2, 64).Write();
    MapInstance* map = MapDataLoad(MAP_TYPE_CLIENT, u"surface.map", file.data(), (u32)file.size(), &progress);
    ASSERT_NE(nullptr, map);
    MapSetCurrent(map);
    // West of x = 0 the surface's flags are 0x41 (no kind bits: 4), east 0x48 (8).
    EXPECT_EQ(4u, Kind(-3000, 0));
    EXPECT_EQ(8u, Kind(3000, 0));
    EXPECT_EQ(0u, Kind(9000, 0)) << "off the terrain";
}

}  // namespace

// Lights and light zones: the default and selected zones, zone order and exclusivity, the
// slot table and its SetLight records, range culling, grids of point lights, zone copies and
// the frame's light statistic.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "Gr/GrBound.h"
#include "Gr/GrDev.h"
#include "Gr/GrLight.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTestBackEnd.h"
#include "Gr/GrTestUtil.h"
#include "Support/TestAssert.h"

namespace {

typedef std::vector<u32> Words;
const u8 kRed[3] = {0, 0, 255};
const u8 kBlue[3] = {255, 0, 0};

u32 LightBits(f32 f) {
    u32 u;
    memcpy(&u, &f, 4);
    return u;
}

GrBounds Box(f32 x, f32 y, f32 z, f32 half) {
    GrBounds b;
    b.centre[0] = x;
    b.centre[1] = y;
    b.centre[2] = z;
    b.radius = half * 1.7320508f;
    b.half[0] = b.half[1] = b.half[2] = half;
    return b;
}

class GrLightTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        GrLightEndScene();
        Flushed();
    }
    void TearDown() override {
        GrDeviceTest::TearDown();
        GrLightEndScene();
    }
    u32 Id() { return GrDevFromHandle(dev)->id; }
    std::vector<GrTestRecord> Flushed() {
        be.Clear();
        GrDevFlush(GrDevFromHandle(dev));
        return be.Ops(DDI_OP_SET_LIGHT);
    }
    // The lights chosen for a model: the mask and the success flag.
    u32 Select(CIGrLightZone* zone, CIGrLightZone* extra, const GrBounds& b, u32* mask, u32 point = 1) {
        u32 used = 0;
        return GrLightSelectForModel(Id(), zone, extra, &b, point, mask, &used);
    }
    CIGrLightZone* Zone(HGrLightZone z) { return static_cast<CIGrLightZone*>(HandleGetObject(z, GR_KEY_LIGHT_ZONE)); }
    u32 Count(u32 mask) { return (u32)__builtin_popcount(mask); }
};

}  // namespace

TEST_F(GrLightTest, TheFirstLightMakesTheDefaultZoneAndSelectsIt) {
    HGrLight l = Keep(GrLightCreate(GR_LIGHT_POINT, kBlue, 1.0f));
    CIGrLight* o = IGrLightFromHandle(l);
    ASSERT_NE(nullptr, GrLightZoneGetDefault());
    EXPECT_EQ(GrLightZoneGetDefault(), o->zone);
    EXPECT_EQ(GrLightZoneGetDefault(), GrLightZoneGetSelected());
    EXPECT_TRUE(isinf(o->rangeStart) && isinf(o->rangeEnd));
    EXPECT_EQ((Words{0, 0, 0, 0, 0, 0}), (Words{LightBits(o->vector.x), LightBits(o->vector.y), LightBits(o->vector.z), LightBits(o->ambient[0]),
                                                 LightBits(o->ambient[1]), LightBits(o->ambient[2])}));
    // Colour bytes blue, green, red: (255, 0, 0) with intensity 1 is diffuse (1, 0, 0).
    EXPECT_EQ((Words{LightBits(1.0f), 0, 0}), (Words{LightBits(o->diffuse[0]), LightBits(o->diffuse[1]), LightBits(o->diffuse[2])}));
    const u8 grey[3] = {128, 128, 128};
    GrLightSetAmbient(l, grey, 0.5f);
    EXPECT_EQ(LightBits(128.0f * 0.5f * 0.0039215689f), LightBits(o->ambient[1]));
    EXPECT_ED_ASSERT_IN(GrLightCreate(2, kRed, 1), "GrLight");
    GrVec3 d = {0, 0, 1};
    EXPECT_ED_ASSERT_IN(GrLightSetDirection(l, &d, 0), "GrLight");
    // The default zone goes with its last light.
    HandleClose(l);
    handles.clear();
    EXPECT_EQ(nullptr, GrLightZoneGetDefault());
}

TEST_F(GrLightTest, LightsAreSentOnceUntilTheyChange) {
    HGrLight sun = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, kRed, 2.0f));
    HGrLight lamp = Keep(GrLightCreate(GR_LIGHT_POINT, kBlue, 1.0f));
    GrVec3 dir = {0, 3, 4}, pos = {1, 2, 3};
    GrLightSetDirection(sun, &dir, 0);
    GrLightSetPosition(lamp, &pos, 0);
    GrLightSetRange(lamp, 10, 20);
    GrBounds b = Box(0, 0, 0, 5);
    u32 mask;
    ASSERT_EQ(1u, Select(nullptr, nullptr, b, &mask));
    EXPECT_EQ(2u, Count(mask));
    auto recs = Flushed();
    ASSERT_EQ(2u, recs.size());
    // Directional lights lead the list; the record is 60 bytes, field by field.
    CIGrLight* s = IGrLightFromHandle(sun);
    EXPECT_EQ((Words{60, 29, s->slot, 0, 0, 0, LightBits(2.0f), 0, 0, 0, LightBits(s->vector.x), LightBits(s->vector.y), LightBits(s->vector.z),
                     0x7F800000, 0x7F800000}),
              recs[0].words);
    EXPECT_NEAR(0.6f, s->vector.y, 0.002f);
    EXPECT_NEAR(0.8f, s->vector.z, 0.002f);
    EXPECT_EQ((Words{1, LightBits(1), LightBits(2), LightBits(3), LightBits(10), LightBits(20)}),
              (Words{recs[1].words[3], recs[1].words[10], recs[1].words[11], recs[1].words[12], recs[1].words[13],
                     recs[1].words[14]}));
    // Loaded lights are not sent again; the same position or range changes nothing.
    u32 again;
    Select(nullptr, nullptr, b, &again);
    EXPECT_EQ(mask, again);
    GrLightSetPosition(lamp, &pos, 0);
    GrLightSetRange(lamp, 10, 20);
    Select(nullptr, nullptr, b, &again);
    EXPECT_TRUE(Flushed().empty());
    // The same direction or colour sends the light again.
    GrLightSetDirection(sun, &dir, 0);
    Select(nullptr, nullptr, b, &again);
    EXPECT_EQ(1u, Flushed().size());
    GrLightSetDiffuse(lamp, kBlue, 1.0f);
    Select(nullptr, nullptr, b, &again);
    EXPECT_EQ(1u, Flushed().size());
    // After a scene every slot is empty: both go again.
    GrLightEndScene();
    Select(nullptr, nullptr, b, &again);
    EXPECT_EQ(2u, Flushed().size());
}

TEST_F(GrLightTest, ZoneOrderAndExclusiveZones) {
    HGrLight d = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, kRed, 1));
    HGrLightZone own = Keep(GrLightZoneCreate(0));
    HGrLightZone exclusive = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    HGrLightZone extra = Keep(GrLightZoneCreate(0));
    Keep(GrLightCreateInZone(own, GR_LIGHT_DIRECTIONAL, kRed, 1));
    Keep(GrLightCreateInZone(exclusive, GR_LIGHT_DIRECTIONAL, kRed, 1));
    Keep(GrLightCreateInZone(extra, GR_LIGHT_DIRECTIONAL, kRed, 1));
    GrBounds b = Box(0, 0, 0, 1);
    u32 mask;
    Select(Zone(own), nullptr, b, &mask);
    EXPECT_EQ(2u, Count(mask));  // its own and the default zone's
    Select(Zone(exclusive), nullptr, b, &mask);
    EXPECT_EQ(1u, Count(mask));
    Select(Zone(exclusive), Zone(extra), b, &mask);
    EXPECT_EQ(2u, Count(mask));
    // Without a zone: the selected zone, then the default zone.
    GrLightZoneSelect(own);
    Select(nullptr, nullptr, b, &mask);
    EXPECT_EQ(2u, Count(mask));
    GrLightZoneSelectDefault();
    Select(nullptr, nullptr, b, &mask);
    EXPECT_EQ(1u, Count(mask));
    EXPECT_EQ(1u << IGrLightFromHandle(d)->slot, mask);
}

TEST_F(GrLightTest, ThirtyThreeLightsInOneBatchRunOutOfSlots) {
    HGrLightZone z = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    for (u32 i = 0; i < 33; i++) Keep(GrLightCreateInZone(z, GR_LIGHT_DIRECTIONAL, kRed, (f32)i));
    GrBounds b = Box(0, 0, 0, 1);
    u32 mask = 0, used = 0;
    EXPECT_EQ(0u, GrLightSelectForModel(Id(), Zone(z), nullptr, &b, 1, &mask, &used));
    EXPECT_EQ(0xFFFFFFFFu, mask);
    EXPECT_EQ(32u, Flushed().size());
    // Directional lights go to the front of the list: the first one made was left out. With
    // every slot used it gets none; a new batch (empty used mask) gives it one.
    CIGrLight* left = IGrLightFromHandle(handles[1]);
    EXPECT_EQ(32u, GrLightSend(left, Id(), 0xFFFFFFFF));
    EXPECT_GT(32u, GrLightSend(left, Id(), 0));
}

TEST_F(GrLightTest, PointLightsAreCulledByRangeAndByTheModelsFlag) {
    HGrLightZone z = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    HGrLight p = Keep(GrLightCreateInZone(z, GR_LIGHT_POINT, kRed, 1));
    HGrLight unranged = Keep(GrLightCreateInZone(z, GR_LIGHT_POINT, kRed, 1));
    GrLightSetRange(p, 100, 200);
    GrLightSetRange(unranged, INFINITY, 50);
    struct Case {
        GrBounds b;
        u32 point, lights;
    } cases[] = {
        {Box(0, 0, 0, 10), 1, 2},
        {Box(250, 0, 0, 10), 1, 1},   // beyond 200 on x: only the light without a range start
        {Box(0, 0, -215, 10), 1, 1},  // beyond on z
        {Box(195, 0, 0, 10), 1, 2},   // overlaps
        {Box(0, 0, 0, 10), 0, 0},     // the model takes no point lights
    };
    for (const Case& c : cases) {
        u32 mask;
        EXPECT_EQ(1u, Select(Zone(z), nullptr, c.b, &mask, c.point));
        EXPECT_EQ(c.lights, Count(mask)) << c.b.centre[0] << " " << c.b.centre[2];
    }
}

TEST_F(GrLightTest, DisabledLightsLeaveTheirZone) {
    HGrLightZone z = Keep(GrLightZoneCreate(0));
    HGrLight point = Keep(GrLightCreateInZone(z, GR_LIGHT_POINT, kRed, 1));
    HGrLight sun = Keep(GrLightCreateInZone(z, GR_LIGHT_DIRECTIONAL, kRed, 1));
    CIGrLightZone* o = Zone(z);
    EXPECT_EQ(IGrLightFromHandle(sun), o->lights.First());
    GrLightDisable(sun);
    EXPECT_EQ(IGrLightFromHandle(point), o->lights.First());
    EXPECT_EQ(nullptr, o->lights.Next(o->lights.First()));
    GrLightEnable(sun);
    EXPECT_EQ(IGrLightFromHandle(sun), o->lights.First());
    // The zone lives on while its lights do, after its handle is closed.
    GrRef(o);
    HandleClose(z);
    handles[0] = nullptr;
    EXPECT_EQ(3u, o->refcount);
    GrRelease(o);
}

TEST_F(GrLightTest, ADestroyedLightKeepsItsSlotUntilTheSceneEnds) {
    HGrLightZone z = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    HGrLight a = GrLightCreateInZone(z, GR_LIGHT_DIRECTIONAL, kRed, 1);
    GrBounds b = Box(0, 0, 0, 1);
    u32 mask;
    Select(Zone(z), nullptr, b, &mask);
    u32 slot = IGrLightFromHandle(a)->slot;
    HandleClose(a);
    // A new light never takes the destroyed one's place in its slot.
    HGrLight c = Keep(GrLightCreateInZone(z, GR_LIGHT_DIRECTIONAL, kRed, 1));
    IGrLightFromHandle(c)->slot = slot;
    Flushed();
    Select(Zone(z), nullptr, b, &mask);
    EXPECT_EQ(1u, Flushed().size());
    EXPECT_NE(slot, IGrLightFromHandle(c)->slot);
    GrLightEndScene();
    IGrLightFromHandle(c)->slot = slot;
    Select(Zone(z), nullptr, b, &mask);
    EXPECT_EQ(1u << slot, mask);
}

TEST_F(GrLightTest, GridsOfPointLightsAndZoneCopies) {
    HGrLightZone z = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    HGrLight near = Keep(GrLightCreateInZone(z, GR_LIGHT_POINT, kRed, 1));
    HGrLight far = Keep(GrLightCreateInZone(z, GR_LIGHT_POINT, kRed, 1));
    Keep(GrLightCreateInZone(z, GR_LIGHT_DIRECTIONAL, kRed, 1));
    GrVec3 p1 = {100, 100, 0}, p2 = {3000, 3000, 0};
    GrLightSetPosition(near, &p1, 0);
    GrLightSetPosition(far, &p2, 0);
    GrLightSetRange(near, INFINITY, 50);  // a finite end: kept by the grid
    GrLightSetRange(far, INFINITY, 50);
    const f32 rect[4] = {0, 0, 4096, 4096};
    GrLightZoneSetPartition(z, rect, 4);
    CIGrLightZone* o = Zone(z);
    // Only the directional light stays in the list.
    EXPECT_EQ(nullptr, o->lights.Next(o->lights.First()));
    u32 mask;
    Select(o, nullptr, Box(110, 90, 0, 5), &mask);
    EXPECT_EQ(2u, Count(mask));
    Select(o, nullptr, Box(2000, 2000, 0, 5), &mask);
    EXPECT_EQ(1u, Count(mask));
    // A new grid keeps the lights the old one held.
    GrLightZoneSetPartition(z, rect, 8);
    Select(o, nullptr, Box(3010, 2990, 0, 5), &mask);
    EXPECT_EQ(2u, Count(mask));
    // Moving a light moves it in the grid.
    GrLightSetPosition(far, &p1, 0);
    Select(o, nullptr, Box(110, 90, 0, 5), &mask);
    EXPECT_EQ(3u, Count(mask));
    // A copy holds copies of every light, in a grid of its own.
    CIGrLightZone* copy = GrLightZoneClone(o);
    EXPECT_EQ(3u, copy->owned.count);
    EXPECT_EQ(8u, copy->cellFactor);
    ASSERT_NE(nullptr, copy->partition);
    Select(copy, nullptr, Box(110, 90, 0, 5), &mask);
    EXPECT_EQ(3u, Count(mask));
    GrRelease(copy);
    EXPECT_ED_ASSERT_IN(GrLightZoneSetPartition(z, rect, 3), "Partition");
}

TEST_F(GrLightTest, TheFrameStatisticIsTheLargestPickInOneZone) {
    Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, kRed, 1));
    Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, kRed, 1));
    HGrLightZone z = Keep(GrLightZoneCreate(0));
    for (int i = 0; i < 3; i++) Keep(GrLightCreateInZone(z, GR_LIGHT_DIRECTIONAL, kRed, 1));
    GrLightEndFrame();
    u32 before = GrPerfGetCounter(GR_PERF_LIGHTS, 1);
    u32 mask;
    Select(Zone(z), nullptr, Box(0, 0, 0, 1), &mask);
    EXPECT_EQ(5u, Count(mask));
    Select(nullptr, nullptr, Box(0, 0, 0, 1), &mask);
    GrLightEndFrame();
    EXPECT_EQ(before + 3, GrPerfGetCounter(GR_PERF_LIGHTS, 1));
}

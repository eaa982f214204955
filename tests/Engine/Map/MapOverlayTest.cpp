// Ground overlays of the current map: the texture mapping of discs and rectangles, when their
// geometry is rebuilt, the pulses of alpha and size and the spin, the fade, the checks of the
// parts, and the overlays' end with their handles and their map.
#include <gtest/gtest.h>

#include <math.h>

#include "Base/Rtl/Handle.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Services/MsProgress.h"
#include "Gr/GrBuild.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Support/TestAssert.h"

namespace {

class MapOverlayTest : public MapTest::Fixture {
protected:
    MapInstance* map = nullptr;
    HGrTexture texture = nullptr;
    std::vector<HMapOverlay> open;
    Array<HGrModel> list;

    void SetUp() override {
        MapTest::Fixture::SetUp();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const float extent[2] = {6144, 6144};
        map = MapDataCreate(MAP_TYPE_CLIENT, extent, &progress);
        MapSetCurrent(map);
        const u8 white[4] = {255, 255, 255, 255};
        texture = GrBuildColorTexture(white);
        // One update from above the middle brings the terrain around it into view.
        const Vec3 eye = {0, -1000, -2000}, target = {0, 0, -100}, up = {0, 0, -1};
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, 1.2f, 20000, 1.0f);
        MapSetTerrainUpdateMode(2);
        Vec3 dir;
        MapUpdate(&eye, &target, 0.02f, &up, &dir);
    }
    void TearDown() override {
        for (HMapOverlay o : open) HandleClose(o);
        HandleClose(texture);
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        // No device closes here to give back the view snapshots the visibility took.
        GrTransShutdown();
        MapTest::Fixture::TearDown();
    }
    HMapOverlay Round(float radius, std::vector<u32> flags = {0}, float x = 100, float y = 200) {
        std::vector<HGrTexture> textures(flags.size(), texture);
        HMapOverlay o = MapOverlayCreate((u32)flags.size(), textures.data(), radius, flags.data());
        Place(o, x, y);
        open.push_back(o);
        return o;
    }
    void Place(HMapOverlay o, float x, float y, u32 plane = 0, Vec2 direction = {0, 1}) {
        const MapOverlayPosition at = {x, y, plane, 0};
        MapOverlaySetPosition(o, &at, &direction);
    }
    // The models drawn in one pass.
    u32 Draw(float elapsed = 0) {
        list.count = 0;
        MapGetSectionHooks()->overlaysDraw(map, elapsed, &list);
        return list.count;
    }
    CIGrModel* Drawn(u32 i = 0) { return IGrModelFromHandle(list.data[i]); }
    // Where the part's texture transform takes a point of the ground: the device hands it the
    // point's camera-space position (on the ground, half a unit up as the decal lies).
    Vec2 Tex(u32 part, float x, float y, u32 model = 0) {
        const GrMatrix& m = Drawn(model)->texTransforms.data[part];
        GrVec3 p = {x, y, -0.5f};
        GrTransTransformPoints(GR_STACK_CAMERA, 0, 1, &p);
        return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
                m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3]};
    }
    // Marks the drawn model, to tell a rebuilt one from it.
    void Mark() { GrModelSetTag(list.data[0], 0x77); }
    bool Rebuilt() { return Drawn()->tag != 0x77; }
};

testing::AssertionResult Near(float u, float v, Vec2 t) {
    if (fabsf(u - t.x) < 1e-4f && fabsf(v - t.y) < 1e-4f) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << t.x << ", " << t.y << ") is not (" << u << ", " << v << ")";
}

TEST_F(MapOverlayTest, ADiscMapsItsTextureOntoTheGroundAroundItsPosition) {
    Round(50);
    ASSERT_EQ(1u, Draw());
    // The disc's bounds span the texture: its centre at (0.5, 0.5), its edge at 0 and 1.
    EXPECT_TRUE(Near(0.5f, 0.5f, Tex(0, 100, 200)));
    EXPECT_TRUE(Near(1.0f, 0.5f, Tex(0, 150, 200)));
    EXPECT_TRUE(Near(0.5f, 0.0f, Tex(0, 100, 150)));
    // Half a unit above the ground.
    EXPECT_EQ(0xFFFFFFFFu, Drawn()->parts.data[0].colour);
    // A radius of 0.3 is one unit.
    HGrTexture one[1] = {texture};
    HMapOverlay small = MapOverlayCreate(1, one, 0.3f, nullptr);
    open.push_back(small);
    Place(small, 0, 0);
    ASSERT_EQ(2u, Draw());
    EXPECT_TRUE(Near(1.0f, 0.5f, Tex(0, 1, 0, 1)));
}

TEST_F(MapOverlayTest, ARectangleSpansItsBoundsAndTurnsWithItsDirection) {
    const float rect[4] = {-10, -20, 10, 20};
    HGrTexture one[1] = {texture};
    HMapOverlay o = MapOverlayCreateRect(rect, 1, one, nullptr);
    open.push_back(o);
    Place(o, 100, 200);
    ASSERT_EQ(1u, Draw());
    EXPECT_TRUE(Near(1.0f, 0.0f, Tex(0, 110, 220))) << "v runs down the texture";
    EXPECT_TRUE(Near(0.0f, 1.0f, Tex(0, 90, 180)));
    // Facing +x: the rectangle's u axis lies along +y.
    Place(o, 100, 200, 0, {1, 0});
    ASSERT_EQ(1u, Draw());
    EXPECT_TRUE(Near(1.0f, 0.5f, Tex(0, 100, 210)));
    // An off-centre rectangle turned: its bounds still span the texture.
    const float shadow[4] = {-10, -20, 50, 20};
    MapOverlaySetRect(o, shadow);
    ASSERT_EQ(1u, Draw());
    EXPECT_TRUE(Near(0.0f, 1.0f, Tex(0, 120, 190)));
    EXPECT_TRUE(Near(1.0f, 0.0f, Tex(0, 80, 250)));
    // Narrow sides widen to one unit; an empty rectangle is refused.
    const float thin[4] = {0, 0, 0.5f, 10};
    HMapOverlay t = MapOverlayCreateRect(thin, 1, one, nullptr);
    open.push_back(t);
    Place(t, 0, 0);
    ASSERT_EQ(2u, Draw());
    EXPECT_TRUE(Near(1.0f, 0.5f, Tex(0, 0.75f, 5, 1)));
    const float empty[4] = {5, 0, 5, 10};
    EXPECT_ED_ASSERT_IN(MapOverlayCreateRect(empty, 1, one, nullptr), "MapOverlay");
}

TEST_F(MapOverlayTest, GeometryIsRebuiltOnlyWhenShapePlacementOrCameraChange) {
    HMapOverlay o = Round(50);
    ASSERT_EQ(1u, Draw());
    Mark();
    Place(o, 100, 200);
    ASSERT_EQ(1u, Draw());
    EXPECT_FALSE(Rebuilt()) << "the same position and direction";
    MapOverlaySetColor(o, 0xFF102030);
    ASSERT_EQ(1u, Draw());
    EXPECT_FALSE(Rebuilt()) << "the colour goes straight to the model";
    EXPECT_EQ(0xFF102030u, Drawn()->parts.data[0].colour);
    Place(o, 101, 200);
    ASSERT_EQ(1u, Draw());
    EXPECT_TRUE(Rebuilt());
    Mark();
    MapGetSectionHooks()->overlaysInvalidate(map);
    ASSERT_EQ(1u, Draw());
    EXPECT_TRUE(Rebuilt()) << "the camera moved";
    Mark();
    MapOverlaySetRadius(o, 60);
    ASSERT_EQ(1u, Draw());
    EXPECT_TRUE(Rebuilt());
    // Alpha 0 and hidden overlays are neither rebuilt nor drawn.
    MapOverlaySetAlpha(o, 0);
    Place(o, 300, 300);
    EXPECT_EQ(0u, Draw());
    MapOverlaySetAlpha(o, 255);
    MapOverlayHide(o);
    EXPECT_EQ(0u, Draw());
    MapOverlayShow(o);
    EXPECT_EQ(1u, Draw());
    // On a prop's plane there is no ground to lie on here.
    Place(o, 300, 300, 2);
    EXPECT_EQ(0u, Draw());
}

TEST_F(MapOverlayTest, PulsesAndSpinFollowTheRunningTime) {
    const u32 flags[3] = {MAP_OVERLAY_ALPHA_PULSE, MAP_OVERLAY_SIZE_PULSE, MAP_OVERLAY_ROTATE};
    HMapOverlay o = Round(50, {flags[0], flags[1], flags[2]});
    MapOverlaySetColor(o, 0xC8FFFFFF);  // base alpha 200
    ASSERT_EQ(1u, Draw(0));
    // t = 0: the alpha pulse at its deepest (half of 200), the size pulse at its peak (2 / 1.8),
    // the spin at angle 0 (facing +x).
    EXPECT_EQ(100u, Drawn()->parts.data[0].colour >> 24);
    EXPECT_TRUE(Near(0.5f + 0.5f * 2 / 1.8f, 0.5f, Tex(1, 150, 200)));
    EXPECT_TRUE(Near(1.0f, 0.5f, Tex(2, 100, 250))) << "turned a quarter";
    // t = 1: the alpha pulse (0.5 Hz) at full, the size pulse (2 Hz) at its peak again; the
    // spin at pi / 4.
    ASSERT_EQ(1u, Draw(1));
    EXPECT_EQ(200u, Drawn()->parts.data[0].colour >> 24);
    EXPECT_TRUE(Near(0.5f + 0.5f * 2 / 1.8f, 0.5f, Tex(1, 150, 200)));
    const float c = cosf(0.785398f), s = sinf(0.785398f);
    EXPECT_TRUE(Near(0.5f + 0.5f * c, 0.5f + 0.5f * s, Tex(2, 100, 250)));
    // t = 1.25: the size pulse (2 Hz) at its trough: 2 / 2, the plain scale.
    ASSERT_EQ(1u, Draw(0.25f));
    EXPECT_TRUE(Near(1.0f, 0.5f, Tex(1, 150, 200)));
    EXPECT_NEAR(1.25, MapOverlayGetTime(map), 1e-9);
}

TEST_F(MapOverlayTest, TheFadeWidensTheTextureAndAZeroFadeIsRefused) {
    HMapOverlay o = Round(50);
    MapOverlaySetFade(o, 0.5f);
    ASSERT_EQ(1u, Draw());
    EXPECT_TRUE(Near(1.5f, 0.5f, Tex(0, 150, 200))) << "the scale divided by the fade";
    EXPECT_ED_ASSERT_IN(MapOverlaySetFade(o, 0), "MapOverlay");
    EXPECT_ED_ASSERT_IN(MapOverlaySetFade(o, 1.5f), "MapOverlay");
    ASSERT_EQ(1u, Draw());
    EXPECT_TRUE(Near(1.5f, 0.5f, Tex(0, 150, 200))) << "unchanged";
}

TEST_F(MapOverlayTest, PartValuesAreCheckedAcrossParts) {
    HMapOverlay o = Round(50, {MAP_OVERLAY_ALPHA_PULSE, MAP_OVERLAY_ALPHA_PULSE, 0});
    const MapOverlayValue same[2] = {{0, MAP_OVERLAY_ALPHA_DEPTH, 0.8f}, {1, MAP_OVERLAY_ALPHA_DEPTH, 0.8f}};
    MapOverlaySetPartValues(o, 2, same);
    const MapOverlayValue steady = {2, MAP_OVERLAY_ALPHA_DEPTH, 0.3f};
    MapOverlaySetPartValues(o, 1, &steady);  // not pulsing: its depth is free
    struct Case {
        const char* what;
        MapOverlayValue value;
    } refused[] = {
        {"two alpha pulses that differ", {1, MAP_OVERLAY_ALPHA_DEPTH, 0.6f}},
        {"an alpha depth of 0", {0, MAP_OVERLAY_ALPHA_DEPTH, 0}},
        {"a part beyond the parts", {3, MAP_OVERLAY_ALPHA_DEPTH, 0.8f}},
        {"a value beyond the seven", {0, 7, 0.8f}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        HMapOverlay p = Round(50, {MAP_OVERLAY_ALPHA_PULSE, MAP_OVERLAY_ALPHA_PULSE, MAP_OVERLAY_SIZE_PULSE});
        EXPECT_ED_ASSERT_IN(MapOverlaySetPartValues(p, 1, &c.value), "MapOverlay");
    }
    HMapOverlay size = Round(50, {MAP_OVERLAY_SIZE_PULSE});
    const MapOverlayValue negative = {0, MAP_OVERLAY_SIZE_FREQUENCY, -1};
    EXPECT_ED_ASSERT_IN(MapOverlaySetPartValues(size, 1, &negative), "MapOverlay");
}

TEST_F(MapOverlayTest, TexturesAreHeldAndClosingUnlinks) {
    HMapOverlay o = Round(50);
    const u8 red[4] = {255, 0, 0, 255};
    HGrTexture other = GrBuildColorTexture(red);
    MapOverlaySetTexture(o, 0, other);
    HGrTexture got = MapOverlayGetTexture(o, 0);
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(IGrTextureFromHandle(got)->data, IGrTextureFromHandle(other)->data);
    HandleClose(got);
    HandleClose(other);
    EXPECT_ED_ASSERT_IN(MapOverlayGetTexture(o, 1), "MapOverlay");
    ASSERT_EQ(1u, Draw(2));
    EXPECT_NEAR(2.0, MapOverlayGetTime(map), 1e-9);
    HandleClose(o);
    open.clear();
    EXPECT_EQ(0u, Draw(1));
    EXPECT_EQ(0.0, MapOverlayGetTime(map)) << "the time restarts with an empty list";
}

TEST_F(MapOverlayTest, AMapsOverlaysMustAllBeClosedBeforeItGoes) {
    Round(50);
    EXPECT_ED_ASSERT_IN(MapOverlaysFree(map), "MapOverlay");
    HandleClose(open.back());
    open.clear();
    MapOverlaysFree(map);
    EXPECT_EQ(nullptr, map->overlays);
}

}  // namespace

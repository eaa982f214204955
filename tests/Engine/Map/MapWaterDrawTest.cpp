// The water surface drawn for real on the Direct3D 9 back end over the runtime stand-in, seen
// straight from above: its base texture (red on the left half, blue on the right) repeats
// every 1 / (base scale x 0.00025) world units and drifts with the wind by base drift x 0.01
// texture widths a second.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "Dx9/Dx9TestUtil.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/MapWater.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"

namespace {

using MapFile::Bytes;

const u32 kTexture = 0x7C01;
const f32 kFov = 1.2f;
const f32 kHeight = 1000;

// A DDS file of one 256 x 256 DXT3 level: red (RGB 565) where u < 0.5, blue beyond.
Bytes HalvesDds() {
    MapFile::Out o;
    o.U32(0x20534444).U32(124).U32(0x1 | 0x2 | 0x4 | 0x1000 | 0x80000).U32(256).U32(256).U32(256 * 256).U32(0).U32(1);
    for (int i = 0; i < 11; i++) o.U32(0);
    o.U32(32).U32(0x4).U32(0x33545844).U32(0).U32(0).U32(0).U32(0).U32(0);  // "DXT3"
    o.U32(0x1000).U32(0).U32(0).U32(0).U32(0);
    for (u32 b = 0; b < 64 * 64; b++) {
        u16 colour = b % 64 < 32 ? 0xF800 : 0x001F;
        for (int i = 0; i < 8; i++) o.U8(0xFF);
        o.U16(colour).U16(colour).U32(0);
    }
    return o.b;
}

class MapWaterDrawTest : public Dx9Fixture {
protected:
    MapTest::Archive* archive = nullptr;
    MapWater* water = nullptr;
    void SetUp() override {
        Dx9Fixture::SetUp();
        archive = new MapTest::Archive("MapWaterDrawTest.dat");
    }
    void TearDown() override {
        if (water) MapWaterDestroy(water);
        delete archive;
        Dx9Fixture::TearDown();
    }
    static MapWaterRecord Record(f32 baseScale, f32 baseDrift) {
        MapWaterRecord r = {};
        r.radius = 33941.0f;
        r.baseScale = baseScale;
        r.baseDrift = baseDrift;
        r.glitterSize = 0.5f;
        r.wind[0] = 1;
        const u8 absorption[4] = {208, 176, 128, 255}, pattern[4] = {255, 255, 255, 255};
        memcpy(r.absorption, absorption, 4);
        memcpy(r.pattern, pattern, 4);
        return r;
    }
    // One update of t seconds, then the surface drawn from kHeight above the origin with +x
    // to the right of the picture: the centre row's pixels.
    std::vector<u32> Row(const MapWaterRecord& r, f32 t) {
        const Vec3 eye = {0, 0, -kHeight};
        u32 needed = 0;
        const Vec3 sun = {0, 0, 1};
        const u8 sunColour[3] = {255, 255, 255};
        MapWaterUpdate(water, &eye, t, &sun, sunColour, &r, &needed);
        Array<HGrModel> list;
        MapWaterDraw(water, &list);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 from = {0, 0, -kHeight}, to = {0, 0, 0}, up = {0, 1, 0};
        GrTransLookAt(GR_STACK_CAMERA, &from, &to, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 60000, (f32)W / (f32)H);
        GrModelsSetTransformCurrent(list.count, list.data);
        const u32 clear = 0xFF00FF00;
        GrDeviceClear(dev, 3, &clear);
        GrDeviceRenderModels(dev, list.count, list.data, 0);
        std::vector<u32> px = Capture();
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        return std::vector<u32>(px.begin() + (H / 2) * W, px.begin() + (H / 2 + 1) * W);
    }
    // 'r' for red, 'b' for blue, '?' for anything else.
    static std::string Colours(const std::vector<u32>& row) {
        std::string s;
        for (u32 c : row) {
            u32 r = c >> 16 & 255, b = c & 255, g = c >> 8 & 255;
            s += r > 200 && b < 60 && g < 60 ? 'r' : b > 200 && r < 60 && g < 60 ? 'b' : '?';
        }
        return s;
    }
};

TEST_F(MapWaterDrawTest, BaseTextureRepeatsByItsScaleAndDriftsWithTheWind) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // A device that cannot draw into textures shows the base texture alone (level 0).
    HostGfxAdapterProfile plain = HostGfxDefaultProfile();
    plain.renderTargetFormats.clear();
    HostGfxSetAdapters({plain});
    Open();
    GrDeviceSetDefault(dev);
    MapTest::Archive::Put(kTexture, 0, HalvesDds());
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kTexture, name);
    water = MapWaterCreate();
    MapWaterSetTexture(water, name);
    // Base scale 4: one texture width every 1000 units, a colour change every 500.
    MapWaterRecord still = Record(4, 0);
    for (int i = 0; i < 40; i++) {  // the texture file loads over a few frames
        Row(still, 0.02f);
        GrDeviceEndFrame(dev);
    }
    std::string before = Colours(Row(still, 0.02f));
    const f32 unitsPerPixel = 2 * kHeight * tanf(kFov / 2) / (f32)W;
    // Where the colour changes (a filtered pixel between the halves counts with the next).
    std::vector<u32> changes;
    char last = before[0];
    u32 mixed = 0;
    for (u32 x = 1; x < W; x++) {
        mixed += before[x] == '?';
        if (before[x] == '?' || before[x] == last) continue;
        if (last != '?') changes.push_back(x);
        last = before[x];
    }
    ASSERT_GE(changes.size(), 2u) << before;
    for (size_t i = 1; i < changes.size(); i++)
        EXPECT_NEAR((f32)(changes[i] - changes[i - 1]), 500 / unitsPerPixel, 1.5f) << before;
    EXPECT_LE(mixed, changes.size()) << "red and blue, nothing else: " << before;
    // One second at base drift 25 moves the texture a quarter width along the wind (+x): what
    // stood 250 units right now stands here.
    std::string after = Colours(Row(Record(4, 25), 1.0f));
    f32 shift = 250 / unitsPerPixel;
    u32 compared = 0;
    for (u32 x = 0; x + 13 < W; x++) {
        f32 from = (f32)x + shift;
        bool nearChange = false;
        for (u32 c : changes) nearChange = nearChange || fabsf(from - (f32)c) < 1.5f;
        if (nearChange || (u32)lrintf(from) >= W) continue;
        EXPECT_EQ(before[(u32)lrintf(from)], after[x]) << "column " << x << "\n" << before << "\n" << after;
        compared++;
    }
    EXPECT_GT(compared, 30u);
    EXPECT_NE(before, after);
}


// On a device that draws into textures, a rippled surface (level 2) has a reflection target:
// the reflection pass draws the models above the surface into it, leaves out what lies under
// the surface, and gives the back buffer back for the frame.
TEST_F(MapWaterDrawTest, ReflectionPassDrawsIntoItsTargetAndReturnsToTheFrame) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    ASSERT_TRUE(GrDeviceGetSetting(dev, 19) & 0x80000) << "the device draws into textures";
    water = MapWaterCreate();
    MapWaterRecord r = Record(4, 0);
    r.rippleScale = 1;
    Row(r, 0.02f);
    ASSERT_EQ(2u, water->level);
    ASSERT_NE(nullptr, water->target);
    // A yellow square 100 above the surface, seen by the camera above.
    const u8 yellow[4] = {0, 255, 255, 255};
    HGrTexture t = GrBuildColorTexture(yellow);
    const u32 op = 0;
    HGrMaterial m = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0x80, 0);
    const f32 rect[4] = {-2000, -2000, 2000, 2000};
    HGrModel square = GrBuildQuadModel(rect, 0, -100, m);
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(square, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    // The map mirrors the view about the surface for the pass: the camera below it, looking
    // up through it at what stands above.
    auto camera = [&](f32 z) {
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 from = {0, 0, z}, to = {0, 0, 0}, up = {0, 1, 0};
        GrTransLookAt(GR_STACK_CAMERA, &from, &to, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 60000, (f32)W / (f32)H);
    };
    // A red square under the surface, nearer that camera: the clip plane at the surface keeps
    // it out of the reflection.
    const u8 red[4] = {0, 0, 255, 255};
    HGrTexture t2 = GrBuildColorTexture(red);
    HGrMaterial m2 = GrMaterialCreate(1, &t2, &op, nullptr, nullptr, nullptr, 0x80, 0);
    HGrModel under = GrBuildQuadModel(rect, 0, 100, m2);
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(under, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    camera(kHeight);
    const HGrModel both[2] = {under, square};
    GrModelsSetTransformCurrent(2, both);
    MapWaterRenderReflection(water, 2, both);
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    camera(-kHeight);
    // The target's pixels, on a square of its own in the frame that follows.
    HGrMaterial shown = GrMaterialCreate(1, &water->target, &op, nullptr, nullptr, nullptr, 0x80, 0);
    HGrModel view = GrBuildQuadModel(rect, 0, -100, shown);
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(view, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    GrModelSetTransformCurrent(view);
    const u32 clear = 0xFFFF00FF;
    GrDeviceClear(dev, 3, &clear);
    GrDeviceRenderModels(dev, 1, &view, 0);
    std::vector<u32> px = Capture();
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    u32 c = px[(H / 2) * W + W / 2];
    EXPECT_GT(c >> 16 & 255, 200u) << std::hex << c;
    EXPECT_GT(c >> 8 & 255, 200u) << std::hex << c;
    EXPECT_LT(c & 255, 60u) << std::hex << c;
    for (Handle h : {(Handle)view, (Handle)shown, (Handle)square, (Handle)m, (Handle)t, (Handle)under, (Handle)m2,
                     (Handle)t2})
        HandleClose(h);
}

// The reflection target holds the view from the same camera of three colours (red top left
// and bottom right, green top right, blue bottom left): every level with a reflection shows,
// near each corner of the picture, the colour the target holds there, so the projection
// neither moves nor flips it. Levels 3 and 4 weigh it by the fresnel ramp: seen straight
// down (the centre) the water shows its own colour (black here), at the corners' slant the
// reflection.
class MapWaterLevelTest : public MapWaterDrawTest {
protected:
    HGrModel quads[4] = {};
    HGrMaterial mats[4] = {};
    HGrTexture texs[4] = {};
    void TearDown() override {
        for (u32 i = 0; i < 4; i++)
            for (Handle h : {(Handle)quads[i], (Handle)mats[i], (Handle)texs[i]}) HandleCloseSafe(h);
        MapWaterDrawTest::TearDown();
    }
    // The camera kHeight above the origin looking down, its horizontal field kFov.
    static void Camera() {
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 from = {0, 0, -kHeight}, to = {0, 0, 0}, up = {0, 1, 0};
        GrTransLookAt(GR_STACK_CAMERA, &from, &to, &up);
        const f32 d = 60000, h = tanf(kFov / 2) * d, v = h * H / W, rect[4] = {-h, -v, h, v};
        GrTransPushProjection(GR_STACK_PROJECTION, rect, d);
    }
    static void EndCamera() {
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
    }
    // Four squares 100 above the surface, one per quarter of the view.
    void MakeQuads() {
        const u8 colours[4][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}};
        const f32 rects[4][4] = {{-3000, 0, 0, 3000}, {0, 0, 3000, 3000}, {-3000, -3000, 0, 0}, {0, -3000, 3000, 0}};
        const u32 op = 0;
        for (u32 i = 0; i < 4; i++) {
            texs[i] = GrBuildColorTexture(colours[i]);
            mats[i] = GrMaterialCreate(1, &texs[i], &op, nullptr, nullptr, nullptr, 0x80, 0);
            quads[i] = GrBuildQuadModel(rects[i], 0, -100, mats[i]);
            GrTransPush(GR_STACK_WORLD);
            GrTransIdentity(GR_STACK_WORLD);
            GrModelSetTransform(quads[i], 0);
            GrTransPop(GR_STACK_WORLD, 1);
        }
    }
    std::vector<u32> Frame(u32 count, const HGrModel* models) {
        GrModelsSetTransformCurrent(count, models);
        const u32 clear = 0xFF808080;
        GrDeviceClear(dev, 3, &clear);
        GrDeviceRenderModels(dev, count, models, 0);
        return Capture();
    }
    // The water of record r drawn after its reflection pass; the sun as given.
    std::vector<u32> Water(const MapWaterRecord& r, const Vec3& sun) {
        const Vec3 eye = {0, 0, -kHeight};
        const u8 sunColour[3] = {255, 255, 255};
        u32 needed = 0;
        Camera();
        MapWaterUpdate(water, &eye, 0.02f, &sun, sunColour, &r, &needed);
        GrModelsSetTransformCurrent(4, quads);
        MapWaterRenderReflection(water, 4, quads);
        Array<HGrModel> list;
        MapWaterDraw(water, &list);
        std::vector<u32> px = Frame(list.count, list.data);
        EndCamera();
        GrDeviceEndFrame(dev);
        return px;
    }
    static char Dominant(u32 c) {
        i32 r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
        if (r > g + 60 && r > b + 60) return 'r';
        if (g > r + 60 && g > b + 60) return 'g';
        if (b > r + 60 && b > g + 60) return 'b';
        return '?';
    }
    static MapWaterRecord LevelRecord(u32 level) {
        MapWaterRecord r = Record(4, 0);
        r.patternScale = 1;
        // Levels 1 and 2 blend the absorption colour over the reflection by its alpha (here
        // almost none); 3 and 4 show it by the ramp where the view is steep.
        const u8 absorption[4] = {0, 0, 0, (u8)(level >= 3 ? 255 : 1)}, pattern[4] = {0, 0, 0, 0};
        memcpy(r.absorption, absorption, 4);
        memcpy(r.pattern, pattern, 4);
        r.rippleScale = level == 2 ? 1 : 0;
        r.fresnel = level >= 3 ? 10 : 0;
        r.shine = level == 4 ? 255 : 0;
        r.glitterSize = 0.1f;
        return r;
    }
};

TEST_F(MapWaterLevelTest, EveryLevelShowsTheReflectionWhereTheScreenMapsIt) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    const u32 caps = GrDeviceGetSetting(dev, 19);
    ASSERT_TRUE((caps & 0x80000) && (caps & 0x8000) && (caps & 0x800000)) << std::hex << caps;
    MakeQuads();
    Camera();
    std::vector<u32> direct = Frame(4, quads);
    EndCamera();
    const u32 corners[4][2] = {{3, 3}, {W - 4, 3}, {3, H - 4}, {W - 4, H - 4}};
    std::string expected;
    for (auto& c : corners) expected += Dominant(direct[c[1] * W + c[0]]);
    ASSERT_EQ("rgbr", expected);
    const Vec3 sunBehind = {0, 0, -1};  // the mirrored sun far off the screen
    for (u32 level = 1; level <= 4; level++) {
        SCOPED_TRACE(level);
        water = MapWaterCreate();
        std::vector<u32> px;
        for (int i = 0; i < 2; i++) px = Water(LevelRecord(level), sunBehind);
        ASSERT_EQ(level, water->level);
        std::string seen;
        for (auto& c : corners) seen += Dominant(px[c[1] * W + c[0]]);
        EXPECT_EQ(expected, seen) << "level " << level << std::hex << " " << px[3 * W + 3] << " " << px[3 * W + W - 4] << " "
                                  << px[(H - 4) * W + 3];
        if (level >= 3) {
            u32 centre = px[(H / 2) * W + W / 2];
            EXPECT_LT((centre >> 16 & 255) + (centre >> 8 & 255) + (centre & 255), 60u) << std::hex << centre;
        }
        MapWaterDestroy(water);
        water = nullptr;
    }
}

// Level 4 adds the sun's glitter where the sun stands mirrored in the surface: with the sun
// 0.29 radians from straight above, towards -x, its image lies right of the centre; the same
// water without shine (level 3) is dark there, and the other side stays as level 3 has it.
TEST_F(MapWaterLevelTest, GlitterShinesWhereTheSunIsMirrored) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    MakeQuads();
    for (u32 i = 0; i < 4; i++) GrModelSetVisible(quads[i], 0);  // a black reflection
    const Vec3 sun = {-sinf(0.29f), 0, cosf(0.29f)};
    std::vector<u32> lit[2];
    for (u32 level = 3; level <= 4; level++) {
        water = MapWaterCreate();
        for (int i = 0; i < 2; i++) lit[level - 3] = Water(LevelRecord(level), sun);
        ASSERT_EQ(level, water->level);
        MapWaterDestroy(water);
        water = nullptr;
    }
    auto grey = [](u32 c) { return (i32)((c >> 16 & 255) + (c >> 8 & 255) + (c & 255)) / 3; };
    // the image of the sun: tan 0.3 / tan 0.6 of the half width right of the centre
    const u32 x = W / 2 + (u32)lrintf(tanf(0.3f) / tanf(kFov / 2) * W / 2), y = H / 2;
    EXPECT_LT(grey(lit[0][y * W + x]), 40) << std::hex << lit[0][y * W + x];
    EXPECT_GT(grey(lit[1][y * W + x]), 150) << std::hex << lit[1][y * W + x];
    const u32 mirror = W - x;
    EXPECT_NEAR(grey(lit[0][y * W + mirror]), grey(lit[1][y * W + mirror]), 8);
}

// Level 2's ripple bends the reflection: the bump pattern moves each pixel's lookup of the
// target by the bump matrix (ripple scale x 0.04). With almost no ripple the picture is the
// straight reflection; with a strong one many pixels near the quarters' borders show a
// neighbouring quarter's colour, and the corners, far from the borders, keep theirs.
TEST_F(MapWaterLevelTest, RipplesBendTheReflection) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    MakeQuads();
    const Vec3 sunBehind = {0, 0, -1};
    std::string pictures[2];
    for (u32 strong = 0; strong < 2; strong++) {
        MapWaterRecord r = LevelRecord(2);
        r.rippleScale = strong ? 2.5f : 0.001f;
        water = MapWaterCreate();
        std::vector<u32> px;
        for (int i = 0; i < 2; i++) px = Water(r, sunBehind);
        ASSERT_EQ(2u, water->level);
        for (u32 c : px) pictures[strong] += Dominant(c);
        MapWaterDestroy(water);
        water = nullptr;
    }
    // The straight picture: each quarter its colour up to its border (the picture's first row
    // and column and the borders themselves blend).
    u32 offQuarter = 0, changed = 0;
    for (u32 y = 1; y < H; y++)
        for (u32 x = 1; x < W; x++) {
            if (x + 1 >= W / 2 && x <= W / 2 + 1) continue;
            if (y + 1 >= H / 2 && y <= H / 2 + 1) continue;
            const char want = y < H / 2 ? (x < W / 2 ? 'r' : 'g') : (x < W / 2 ? 'b' : 'r');
            if (pictures[0][y * W + x] != want) offQuarter++;
            if (pictures[1][y * W + x] != pictures[0][y * W + x]) changed++;
        }
    EXPECT_LT(offQuarter, W * H / 100) << "almost no ripple: the straight reflection";
    EXPECT_GT(changed, W * H / 50) << "a strong ripple bends it";
    const u32 corners[4][2] = {{3, 3}, {W - 4, 3}, {3, H - 4}, {W - 4, H - 4}};
    for (auto& c : corners) EXPECT_EQ(pictures[0][c[1] * W + c[0]], pictures[1][c[1] * W + c[0]]);
}

// Level 4 adds the glitter in a pass of its own over the hazed water: under half haze (black,
// from 0 to twice the camera's height) the glitter brightens bright water as much as dark
// water, where drawn in one pass the bright glitter would clamp the water and the glitter
// together before the haze and wash the water's own colour out. Without haze both ways give
// the same picture (an added pass clamps where the one pass would).
TEST_F(MapWaterLevelTest, GlitterIsAddedOverTheHazedWater) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    MakeQuads();
    for (u32 i = 0; i < 4; i++) GrModelSetVisible(quads[i], 0);  // a black reflection
    const u32 black = 0xFF000000;
    GrDeviceSetHaze(dev, &black, 0, 2 * kHeight);
    const Vec3 sun = {-sinf(0.29f), 0, cosf(0.29f)};
    const u32 x = W / 2 + (u32)lrintf(tanf(0.3f) / tanf(kFov / 2) * W / 2), y = H / 2;
    auto grey = [](u32 c) { return (i32)((c >> 16 & 255) + (c >> 8 & 255) + (c & 255)) / 3; };
    i32 seen[2][2];  // [level 3, 4][dark, bright]
    for (u32 level = 3; level <= 4; level++)
        for (u32 bright = 0; bright < 2; bright++) {
            MapWaterRecord r = LevelRecord(level);
            // the ramp keeps about 0.7 of the water's own colour where the sun is mirrored
            r.fresnel = 1;
            const u8 absorption[4] = {(u8)(bright ? 255 : 0), (u8)(bright ? 255 : 0), (u8)(bright ? 255 : 0), 255};
            memcpy(r.absorption, absorption, 4);
            water = MapWaterCreate();
            std::vector<u32> px;
            for (int i = 0; i < 2; i++) px = Water(r, sun);
            ASSERT_EQ(level, water->level);
            seen[level - 3][bright] = grey(px[y * W + x]);
            MapWaterDestroy(water);
            water = nullptr;
        }
    SCOPED_TRACE(testing::Message() << "level 3 " << seen[0][0] << ", " << seen[0][1] << "; level 4 " << seen[1][0]
                                    << ", " << seen[1][1]);
    EXPECT_GT(seen[0][1], seen[0][0] + 40) << "the bright water shows through the haze";
    EXPECT_GT(seen[1][0], seen[0][0] + 60) << "the glitter shines through the haze";
    EXPECT_LT(seen[1][1], 245) << "nothing clamps in the frame";
    EXPECT_NEAR(seen[1][1] - seen[0][1], seen[1][0] - seen[0][0], 10) << "the same glitter over both";
}

}  // namespace

// The environment drawn for real: a packed map of flat grass that falls east into a rock basin
// under water, with an environment (a blue sky layer, a water look, no fog), a shore and a
// patch of ground cover near the camera, loaded through MapLoad (which bloats it), updated and
// drawn by the Direct3D 9 back end on the runtime stand-in. The picture is checked by its
// pixels: sky above the horizon, water below the shore line, the cover's plants on the grass.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "Dx8/DxDevTestUtil.h"
#include "Dx9/Dx9TestUtil.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Zn.h"
#include "Engine/Map/TrnTerrain.h"
#include "Base/Rtl/Time.h"
#include "Gr/GrBuild.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"

namespace {

using MapFile::Bytes;

const f32 kFov = 1.2f;
const u32 kClear = 0xFFFF00FF;  // magenta: nothing drawn there
const u32 kMapId = 0x7B00, kGrass = 0x7B01, kRock = 0x7B02, kSkyTex = 0x7B03, kWaterTex = 0x7B04, kGreenSky = 0x7B05,
          kCloudTex = 0x7B06;

// A DDS file of one 256 x 256 DXT3 level in a single colour (RGB 565), or in two: the first
// where v < 0.5, the second beyond.
Bytes Dds(u32 colour565, u32 second565 = ~0u) { return MapFile::DdsDxt3(colour565, 256, second565); }

// 64 x 64 cells over {-3072, -3072, 3072, 3072}: grass at z = 0 west of column 28, a slope
// down to z = 400 by column 36 and rock there (the basin).
MapFile::Terrain Basin() {
    MapFile::Terrain t;
    t.cellsX = t.cellsY = 64;
    for (u32 y = 0; y < 64; y++)
        for (u32 x = 0; x < 64; x++) {
            i32 h = x < 28 ? 0 : x >= 36 ? 400 : (i32)(x - 28) * 50;
            t.heights.push_back(h);
            t.surfaces.push_back(x < 32 ? 0 : 1);
        }
    t.priorities = {0, 1};
    t.flags = {0x41, 0x48};
    t.elevation = 127;
    t.ambient = 70;
    t.diffuse = 89;
    return t;
}

// The map and its drawing, on the device of either Direct3D back end.
template <class Device>
class EnvDrawFixture : public Device {
protected:
    using Device::Capture;
    using Device::dev;
    using Device::H;
    using Device::W;
    MapTest::Archive* archive = nullptr;
    PropContext* saved = nullptr;
    PropContext* context = nullptr;
    MapTest::SoundRecorder* sound = nullptr;

    void SetUp() override {
        Device::SetUp();
        archive = new MapTest::Archive("EnvDrawTest.dat");
        saved = PropGetThreadContext();
        context = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(context);
        TimeEngineSet(1000, 0x01D0000000000000ull);  // the frame's end reads the engine clock
        sound = new MapTest::SoundRecorder();
        MapResetSectionHooks();
        MapVisUseFrustumForTests(true);
    }
    void TearDown() override {
        MapSetCurrent(nullptr);
        MapResetSectionHooks();
        delete sound;
        PropSetThreadContext(saved);
        PropContextDestroy(context);
        delete archive;
        Device::TearDown();
    }

    // With a sky region: a region that overrides the sky with a green first layer, whose
    // weight at the camera's target is 0.375 (the base keeps 0.625).
    // With a cloud opacity: a red cloud layer 2000 up (1500 above the camera) at that opacity,
    // with that texture scale code; striped clouds are red where v < 0.5 and green beyond.
    MapInstance* LoadBasin(bool cover, bool skyRegion = false, i32 cloudOpacity = -1, u8 cloudScale = 0,
                           bool stripedClouds = false, u8 cloudBand = 0, u8 hazeRange = 0,
                           u16 upperLayer = 0xFFFF) {
        MapFile::Riff r;
        r.kind = 3;
        const float rect[4] = {-3072, -3072, 3072, 3072};
        const u32 guid[4] = {1, 2, 3, 4};
        r.Put(MapFile::ChunkId(MapFile::kHeader, 1), MapFile::Header());
        r.Put(MapFile::ChunkId(MapFile::kParams, 1), MapFile::Params(rect, 0x03000000, guid));
        r.Put(MapFile::ChunkId(MapFile::kTerrain, 1), MapFile::TerrainStripped(Basin()));
        wchar grass[FILE_ID_NAME_CHARS], rock[FILE_ID_NAME_CHARS], map[FILE_ID_NAME_CHARS], sky[FILE_ID_NAME_CHARS],
            water[FILE_ID_NAME_CHARS], green[FILE_ID_NAME_CHARS], cloud[FILE_ID_NAME_CHARS];
        FileMakeIdName(kGreenSky, green);
        FileMakeIdName(kCloudTex, cloud);
        FileMakeIdName(kGrass, grass);
        FileMakeIdName(kRock, rock);
        FileMakeIdName(kMapId, map);
        FileMakeIdName(kSkyTex, sky);
        FileMakeIdName(kWaterTex, water);
        r.Put(MapFile::ChunkId(MapFile::kTerrain, 1, true), MapFile::PathPack({grass, rock}, 0x76981124));
        // The environment: a blue sky layer, no fog within sight, water 200 below the grass.
        MapFile::EnvWriter env = MapFile::EnvWriter::Simple();
        env.tables[2][0] = MapFile::EnvWriter::Fog(0, 0, 0, 100000, 200000, 0, 0);
        env.tables[5][0] = MapFile::EnvWriter::Sky(0, 0, 0xFFFF, upperLayer, 0xFFFF, hazeRange, 32768, 32768, 0, 0);
        env.tables[6][0] = MapFile::EnvWriter::Water(1, 0, -200, 0, 0, 0, 255, 255, 1);
        if (cloudOpacity >= 0) env.tables[0][0] = MapFile::EnvWriter::Cloud((u8)cloudOpacity, cloudBand, 2000, cloudScale, 0, 3);
        if (skyRegion) {
            env.tables[5].push_back(MapFile::EnvWriter::Sky(0, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0, 32768, 32768, 0, 0));
            // The environment is weighed at the camera's target (3000, 0): a squared distance
            // of 0.625 x 1000^2 from the centre gives the weight (outer - d2) / outer.
            MapFile::EnvWriter::Region region = {{0, 0, 0, 0, 0, 1, 0, 0}, 3000, 791, 0, 1000};
            env.regions.push_back(region);
        }
        r.Put(MapFile::ChunkId(MapFile::kEnvironment, 1), env.Write());
        r.Put(MapFile::ChunkId(MapFile::kEnvironment, 1, true), MapFile::PathPack({sky, water, green, cloud}, 0x76981124));
        // A patch of level-0 cover in front of the camera (clockwise: inside on the front).
        if (cover) {
            MapFile::ZoneDef d;
            d.id = 1;
            d.name = std::u16string(u"plants");
            d.fade = {0};
            d.radius = {5};
            d.clearance = {0};
            d.density = {1};
            d.spread = {0};
            d.pattern = {4};
            d.files = {1};
            d.thresholds = {1};
            d.flags = {1};
            MapFile::Zone z = {};
            z.def = 1;
            z.seed = 3;
            z.code = 32768;
            z.points = {{-1900, -600}, {-1900, 600}, {-1000, 600}, {-1000, -600}};
            r.Put(MapFile::ChunkId(MapFile::kZones, 1),
                  MapFile::ZonesStripped({d}, MapFile::ZoneClusterList({0}, {4}), {z}));
            r.Put(MapFile::ChunkId(MapFile::kZones, 1, true), MapFile::PathPack({u"plant.mdl"}, 0x76981124));
        }
        MapTest::Archive::Put(kMapId, 0, r.Write());
        MapTest::Archive::Put(kMapId, 1, {'f', 'f', 'q', 'f', 3});
        MapTest::Archive::Put(kGrass, 0, Dds(0x07E0));     // green
        MapTest::Archive::Put(kRock, 0, Dds(0x8410));      // grey
        MapTest::Archive::Put(kSkyTex, 0, Dds(0x001F));    // blue
        MapTest::Archive::Put(kWaterTex, 0, Dds(0xF800));  // red
        MapTest::Archive::Put(kGreenSky, 0, Dds(0x07E0));
        MapTest::Archive::Put(kCloudTex, 0, stripedClouds ? Dds(0xF800, 0x07E0) : Dds(0xF800));
        if (!MapLoad(map, nullptr, nullptr)) return nullptr;
        return MapGetCurrent();
    }

    static constexpr Vec3 kEye = {-2600, 0, -500};
    std::vector<u32> Render() {
        const Vec3 target = {3000, 0, 100}, up = {0, 0, -1};
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &kEye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 60000, (f32)W / (f32)H);
        MapSetTerrainUpdateMode(2);
        Vec3 dir;
        for (int frame = 0; frame < 3; frame++) MapUpdate(&kEye, &target, 0.02f, &up, &dir);
        Array<HGrModel> list;
        u32 water = 0, colour = 0;
        MapDraw(&list, nullptr, 0.02f, &water, &colour);
        EXPECT_EQ(1u, water) << "the basin's water is in view";
        GrDeviceClear(dev, 3, &kClear);
        GrDeviceRenderModels(dev, list.count, list.data, 0);
        std::vector<u32> px = Capture();
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        return px;
    }
};

class EnvDrawTest : public EnvDrawFixture<Dx9Fixture> {};

u32 R(u32 c) { return c >> 16 & 255; }
u32 G(u32 c) { return c >> 8 & 255; }
u32 B(u32 c) { return c & 255; }

TEST_F(EnvDrawTest, SkyAboveTheHorizonWaterBelowTheShoreLine) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // The plain water (level 0) is looked at here: the adapter has no format to draw into.
    HostGfxAdapterProfile plain = HostGfxDefaultProfile();
    plain.renderTargetFormats.clear();
    HostGfxSetAdapters({plain});
    Open();
    GrDeviceSetDefault(dev);
    ASSERT_FALSE(GrDeviceGetSetting(dev, 19) & 0x80000);
    MapInstance* m = LoadBasin(true);
    ASSERT_NE(nullptr, m);
    ASSERT_NE(nullptr, m->environment);
    ASSERT_NE(nullptr, m->water);
    ASSERT_NE(nullptr, m->groundCover);
    // Texture files load a little every frame: a few dozen frames load the sky's and the
    // water's.
    for (int i = 0; i < 40; i++) {
        Render();
        GrDeviceEndFrame(dev);
    }
    std::vector<u32> px = Render();
    EXPECT_FLOAT_EQ(200.0f, MapGetWaterHeight()) << "no waves: the surface at minus the altitude";
    auto at = [&](u32 x, u32 y) { return px[y * W + x] & 0xFFFFFF; };
    ASSERT_NE(nullptr, m->environment->sky.dome) << "the sky is built";
    const Vec3 eye = kEye;
    // The camera looks east and 600 / 5600 down; rows above the horizon see the sky dome.
    f32 focal = (f32)W / 2 / tanf(kFov / 2);
    f32 pitch = atanf(600.0f / 5600);
    f32 horizon = (f32)H / 2 - focal * tanf(pitch);
    ASSERT_GT(horizon, 4.0f);
    u32 cx = W / 2;
    for (u32 y = 0; y + 2 < (u32)horizon; y++) {
        u32 c = at(cx, y);
        EXPECT_NE(kClear & 0xFFFFFF, c) << "sky drawn at row " << y;
        EXPECT_GT(B(c), R(c)) << std::hex << c << " blue sky at row " << y;
        EXPECT_GT(B(c), G(c)) << std::hex << c << " at row " << y;
    }
    // The shore line: where the falling ground meets the surface (z = 200 at column 32, x = 0).
    f32 shoreRow = (f32)H / 2 + focal * tanf(atanf((200 - eye.z) / (0 - eye.x)) - pitch);
    ASSERT_LT(horizon + 2, shoreRow);
    for (u32 y = (u32)horizon + 2; y + 1 < (u32)shoreRow; y++) {
        u32 c = at(cx, y);
        EXPECT_GT(R(c), G(c) + 100) << std::hex << c << ": the red water texture at row " << std::dec << y;
        EXPECT_GT(R(c), B(c) + 100) << std::hex << c << " at row " << std::dec << y;
    }
    // Below the shore line, beside the cover (about 1000 units right of the middle): grass.
    u32 grass = at(W - 4, (u32)shoreRow + 2);
    EXPECT_GT(G(grass), R(grass) + 40) << std::hex << grass;
    // The cover's plants stand where the patch is (x -1900..-1000, y -600..600, the ground at
    // z = 0): the stand-in plants are white on the green grass. A ground point at the middle
    // of the patch is covered; the same row 150 units beyond either side of the patch is grass.
    auto project = [&](f32 x, f32 y, f32* column, f32* row) {
        f32 dx = x - eye.x, down = 0 - eye.z;
        f32 depth = dx * cosf(pitch) + down * sinf(pitch);
        *row = (f32)H / 2 + focal * (down * cosf(pitch) - dx * sinf(pitch)) / depth;
        *column = (f32)W / 2 + focal * y / depth;
    };
    f32 col, row, left, right;
    project(-1400, 0, &col, &row);
    project(-1400, -750, &left, &row);
    project(-1400, 750, &right, &row);
    ASSERT_GT(row, shoreRow + 4);
    ASSERT_LT(row, (f32)H - 1);
    ASSERT_GE(left, 0.0f);
    ASSERT_LT(right, (f32)W - 1);
    u32 plant = at((u32)col, (u32)row);
    EXPECT_GT(R(plant), 200u) << std::hex << plant << ": a white plant in the middle of the patch";
    EXPECT_GT(B(plant), 200u) << std::hex << plant;
    for (f32 x : {left, right}) {
        u32 c = at((u32)(x + 0.5f), (u32)row);
        EXPECT_GT(G(c), R(c) + 40) << std::hex << c << ": grass beside the patch at column " << std::dec << x;
    }
}

// The sky of two environments is their first layers blended by their weights: the base's
// blue at 0.625 and a region's green at 0.375, on a device that runs pixel programs (the
// programmed dome) and on one without them (two stages blended by the model's colour).
class EnvSkyBlendDrawTest : public EnvDrawTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EnvSkyBlendDrawTest, SkyOfTwoEnvironmentsBlendsTheirLayersByWeight) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const bool programs = GetParam();
    if (!programs) {
        HostGfxAdapterProfile fixed = HostGfxDefaultProfile();
        fixed.caps.PixelShaderVersion = 0;
        HostGfxSetAdapters({fixed});
    }
    Open();
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_SHADER_LEVEL, 1);
    ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    GrDeviceSetDefault(dev);
    MapInstance* m = LoadBasin(false, true);
    ASSERT_NE(nullptr, m);
    for (int i = 0; i < 40; i++) {
        Render();
        GrDeviceEndFrame(dev);
    }
    std::vector<u32> px = Render();
    ASSERT_EQ(programs, m->environment->sky.shaderPath != 0);
    ASSERT_EQ(2u, m->environment->sky.kept.size());
    EXPECT_NEAR(0.625f, m->environment->sky.kept[0].weight, 0.002f);
    for (u32 x : {2u, W / 2, W - 3}) {
        u32 c = px[2 * W + x];
        EXPECT_NEAR(0.0f, (f32)R(c), 3.0f) << std::hex << c;
        EXPECT_NEAR(0.375f * 255, (f32)G(c), 4.0f) << std::hex << c;
        EXPECT_NEAR(0.625f * 255, (f32)B(c), 4.0f) << std::hex << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, EnvSkyBlendDrawTest, ::testing::Values(true, false));

// On a device with programs the ground cover's clusters draw with the light texture of the
// terrain chunk under them: the white plants turn red under an opaque red light texture. A
// cluster built while its chunk has no light texture is drawn without it, and made again
// with the programmed material once the chunk has one.
TEST_F(EnvDrawTest, ClustersTakeTheLightTextureOfTheirChunkOnceItExists) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    MapInstance* m = LoadBasin(true);
    ASSERT_NE(nullptr, m);
    for (int i = 0; i < 40; i++) {
        Render();
        GrDeviceEndFrame(dev);
    }
    ZnGroundCover* gc = m->groundCover;
    auto chunks = [&](HGrTexture t) {
        for (u32 y = 0; y < m->terrain->chunksY; y++)
            for (u32 x = 0; x < m->terrain->chunksX; x++)
                if (TrnChunk* ch = TrnChunkGet(m->terrain, (i32)x, (i32)y)) TrnChunkSetLightTexture(ch, t);
    };
    auto built = [&](u8 programmed) {
        u32 n = 0;
        for (ZnCluster& c : gc->map.clusters)
            if (c.model) {
                EXPECT_EQ(programmed, c.flags & ZN_CLUSTER_PROGRAMMED) << c.centre[0] << ", " << c.centre[1];
                n++;
            }
        return n;
    };
    ASSERT_GT(built(ZN_CLUSTER_PROGRAMMED), 0u);
    // The chunks lose their light textures and the clusters are built again: without it.
    chunks(nullptr);
    for (ZnCluster& c : gc->map.clusters)
        if (c.model) ZnMapClusterBuild(gc, (i32)lrintf((c.centre[0] - 192) / 384), (i32)lrintf((c.centre[1] - 192) / 384));
    ASSERT_GT(built(0), 0u);
    // An opaque red light texture: at the next draw the clusters take it.
    const u8 red[4] = {0, 0, 255, 255};
    HGrTexture t = GrBuildColorTexture(red);
    chunks(t);
    HandleClose(t);
    std::vector<u32> px = Render();
    ASSERT_GT(built(ZN_CLUSTER_PROGRAMMED), 0u);
    // the middle of the patch (as in the first test): red plants
    f32 pitch = atan2f(100 - kEye.z, 3000 - kEye.x), focal = (f32)W / 2 / tanf(kFov / 2);
    f32 dx = -1400 - kEye.x, down = 0 - kEye.z, depth = dx * cosf(pitch) + down * sinf(pitch);
    u32 row = (u32)((f32)H / 2 + focal * (down * cosf(pitch) - dx * sinf(pitch)) / depth);
    u32 c = px[row * W + W / 2];
    EXPECT_GT(R(c), 200u) << std::hex << c;
    EXPECT_LT(G(c), 60u) << std::hex << c;
    EXPECT_LT(B(c), 60u) << std::hex << c;
}

// The programmed clusters sway with the phase the draw advances: a plant seen from close by
// (70 units off, level with its middle) stands the same at the same phase, and a quarter turn
// later its upper part has moved sideways (by up to 16 x 0.2 units at its top). This device
// has no bit 0x200 in its capabilities: the clusters take the material descriptions, which
// are not prepared first. Clusters of models that report flag 1 take the descriptions that
// read the instances' origins from texture set 2 (set 1 being the models' own): their plants
// sway as the others do.
TEST_F(EnvDrawTest, PlantsSwayBetweenTwoTimes) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    MapInstance* m = LoadBasin(true);
    ASSERT_NE(nullptr, m);
    for (int i = 0; i < 40; i++) {
        Render();
        GrDeviceEndFrame(dev);
    }
    ZnGroundCover* gc = m->groundCover;
    ASSERT_EQ(0u, GrDeviceGetSetting(dev, 19) & 0x200);
    EXPECT_EQ(ZN_PROGRAM_UNTRIED, gc->map.programState) << "nothing prepared";
    // the plant nearest the middle of the patch
    Vec3 plant = {};
    f32 best = 1e30f;
    for (i32 y = -8; y < 8; y++)
        for (i32 x = -21; x < -9; x++) {
            ZnInstance* in;
            u32 n = ZnMapGetCell(&gc->map, 0, x, y, &in, nullptr);
            for (u32 i = 0; i < n; i++) {
                f32 d = fabsf(in[i].position.x + 1400) + fabsf(in[i].position.y);
                if (in[i].model && d < best) best = d, plant = in[i].position;
            }
        }
    ASSERT_LT(best, 1e30f) << "a plant in the patch";
    const Vec3 eye = {plant.x - 70, plant.y, plant.z - 24}, target = {plant.x, plant.y, plant.z - 24}, up = {0, 0, -1};
    u32 frame = 1000;
    // The picture at a phase of the sway.
    auto draw = [&](f32 phase) {
        gc->map.phase = phase;
        Array<HGrModel> list;
        ZnDraw(gc, 0, 0, 1.0f, frame++, &list);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        const f32 d = 60000, h = tanf(kFov / 2) * d, v = h * H / W, rect[4] = {-h, -v, h, v};
        GrTransPushProjection(GR_STACK_PROJECTION, rect, d);
        GrModelsSetTransformCurrent(list.count, list.data);
        GrDeviceClear(dev, 3, &kClear);
        GrDeviceRenderModels(dev, list.count, list.data, 0);
        std::vector<u32> px = Capture();
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        GrDeviceEndFrame(dev);
        return px;
    };
    auto differing = [](const std::vector<u32>& a, const std::vector<u32>& b) {
        u32 n = 0;
        for (size_t i = 0; i < a.size(); i++) n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
        return n;
    };
    std::vector<u32> pictures[2][2];  // [flag 1][phase 1, a quarter turn on]
    for (u32 flag1 = 0; flag1 < 2; flag1++) {
        SCOPED_TRACE(flag1 ? "models with flag 1" : "models without it");
        if (flag1) {
            for (u32& f : gc->map.entryFlags) f |= 1;
            for (ZnCluster& c : gc->map.clusters)
                if (c.model)
                    ZnMapClusterBuild(gc, (i32)lrintf((c.centre[0] - 192) / 384), (i32)lrintf((c.centre[1] - 192) / 384));
        }
        u32 built = 0;
        for (ZnCluster& c : gc->map.clusters)
            if (c.model) {
                built++;
                EXPECT_EQ(ZN_CLUSTER_PROGRAMMED | (flag1 ? ZN_CLUSTER_FLAG1 : 0), c.flags);
            }
        ASSERT_GT(built, 0u);
        std::vector<u32> first = draw(1.0f), again = draw(1.0f);
        pictures[flag1][0] = first;
        pictures[flag1][1] = draw(1.0f + 1.5707964f);
        u32 plantPixels = 0;
        for (u32 c : first) plantPixels += (c & 0xFFFFFF) != (kClear & 0xFFFFFF);
        ASSERT_GT(plantPixels, W * H / 10) << "the plant fills part of the picture";
        EXPECT_EQ(0u, differing(first, again)) << "the same phase, the same picture";
        EXPECT_GT(differing(first, pictures[flag1][1]), 10u) << "a quarter turn later the plant has moved";
    }
    for (u32 k = 0; k < 2; k++) EXPECT_EQ(0u, differing(pictures[0][k], pictures[1][k])) << "the same sway";
}

// On a device with pixel programs the sky has a height haze of the haze colour (black: the
// map's fog colour) and an upper dome with the third layers. With a haze range of 1 and no
// offset the top row of the picture, about 0.3 of the way up the dome's rings, is 0.91 haze;
// a red third layer covers the blue sky.
TEST_F(EnvDrawTest, SkyHazeAndUpperDome) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_SHADER_LEVEL, 1);
    ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    GrDeviceSetDefault(dev);
    auto frame = [&](u8 haze, u16 upper) {
        MapInstance* m = LoadBasin(false, false, -1, 0, false, 0, haze, upper);
        EXPECT_NE(nullptr, m);
        for (int i = 0; i < 40 && m; i++) {
            Render();
            GrDeviceEndFrame(dev);
        }
        return m ? Render() : std::vector<u32>();
    };
    std::vector<u32> clear = frame(0, 0xFFFF), hazy = frame(255, 0xFFFF), upper = frame(0, 3);
    ASSERT_FALSE(clear.empty() || hazy.empty() || upper.empty());
    for (u32 x : {2u, W / 2, W - 3}) {
        EXPECT_GT(B(clear[2 * W + x]), 240u) << std::hex << clear[2 * W + x];
        EXPECT_LT(B(hazy[2 * W + x]), 60u) << std::hex << hazy[2 * W + x];
        EXPECT_GT(R(upper[2 * W + x]), 240u) << std::hex << upper[2 * W + x];
        EXPECT_LT(B(upper[2 * W + x]), 15u) << std::hex << upper[2 * W + x];
    }
}

// A cloud layer over the sky: the red clouds cover the blue dome by their opacity (the camera
// is far enough below the layer for no fading), and the sky shows through the rest.
class EnvCloudDrawTest : public EnvDrawTest, public ::testing::WithParamInterface<u32> {};

TEST_P(EnvCloudDrawTest, CloudLayerCoversTheSkyByItsOpacity) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 opacity = GetParam();
    Open();
    GrDeviceSetDefault(dev);
    MapInstance* m = LoadBasin(false, false, (i32)opacity);
    ASSERT_NE(nullptr, m);
    for (int i = 0; i < 40; i++) {
        Render();
        GrDeviceEndFrame(dev);
    }
    std::vector<u32> px = Render();
    ASSERT_NE(nullptr, m->environment->clouds.models[0]) << "the cloud layer is built";
    f32 a = opacity / 255.0f;
    for (u32 x : {2u, W / 2, W - 3}) {
        u32 c = px[2 * W + x];
        EXPECT_NEAR(a * 255, (f32)R(c), 12.0f) << std::hex << c;
        EXPECT_NEAR((1 - a) * 255, (f32)B(c), 12.0f) << std::hex << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Opacities, EnvCloudDrawTest, ::testing::Values(255u, 128u));

// The cloud disc fades out towards its edge (its alpha 1 - d^2 of the radius): looking down the
// picture from the top the clouds thin out before the horizon, where the blue sky shows again.
TEST_F(EnvDrawTest, CloudDiscFadesTowardsItsEdge) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    MapInstance* m = LoadBasin(false, false, 255);
    ASSERT_NE(nullptr, m);
    for (int i = 0; i < 40; i++) {
        Render();
        GrDeviceEndFrame(dev);
    }
    std::vector<u32> px = Render();
    // Down the middle column to the first row of pure sky: the red falls steadily, through
    // half covered rows, to none.
    const u32 x = W / 2;
    EXPECT_GT(R(px[2 * W + x]), 235u);
    u32 last = 255, partial = 0, y = 0;
    for (; y < H / 2 && R(px[y * W + x]) > 0; y++) {
        u32 r = R(px[y * W + x]);
        EXPECT_LE(r, last + 1) << "row " << y;
        partial += r > 60 && r < 200;
        last = r;
    }
    EXPECT_GE(partial, 2u) << "rows where the edge is half faded";
    ASSERT_LT(y, H / 2u) << "the sky shows under the disc's edge";
    EXPECT_GT(B(px[y * W + x]), 240u);
}

// Where the ground rises towards a cloud layer the layer fades by its terrain alpha texture:
// with band 1 at altitude 2000 (J = 4000, K = -2000) the basin 400 below the grass keeps
// 1 - 1600 / 4000 = 0.6 of the clouds, the grass 0.5; the top row of the picture sees the
// layer over the basin's side of the map.
TEST_F(EnvDrawTest, CloudLayerFadesWhereTheGroundRisesIntoIt) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    MapInstance* m = LoadBasin(false, false, 255, 0, false, 255);
    ASSERT_NE(nullptr, m);
    for (int i = 0; i < 40; i++) {
        Render();
        GrDeviceEndFrame(dev);
    }
    std::vector<u32> px = Render();
    ASSERT_EQ(1u, m->environment->clouds.alphaCount);
    ASSERT_EQ(1u, m->environment->clouds.alphaStage[0]) << "the device takes the terrain fade";
    for (u32 x : {2u, W / 2, W - 3}) {
        u32 c = px[2 * W + x];
        EXPECT_NEAR(0.6f * 255, (f32)R(c), 20.0f) << std::hex << c;
        EXPECT_NEAR(0.4f * 255, (f32)B(c), 20.0f) << std::hex << c;
    }
}

// The cloud texture goes through its layer's scale: across the top row (about 5600 units of
// the layer from side to side) a texture at scale 1 (code 0) spans 56144 units and shows one
// change of stripe; at scale code 255 (15.94) it repeats every 3522 units and shows three.
class EnvCloudScaleDrawTest : public EnvDrawTest, public ::testing::WithParamInterface<std::pair<u8, u32>> {};

TEST_P(EnvCloudScaleDrawTest, CloudTextureRepeatsByItsScale) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    MapInstance* m = LoadBasin(false, false, 255, GetParam().first, true);
    ASSERT_NE(nullptr, m);
    for (int i = 0; i < 40; i++) {
        Render();
        GrDeviceEndFrame(dev);
    }
    std::vector<u32> px = Render();
    std::string row;
    for (u32 x = 0; x < W; x++) {
        u32 c = px[2 * W + x];
        row += R(c) > 200 && G(c) < 60 ? 'r' : G(c) > 200 && R(c) < 60 ? 'g' : '?';
    }
    u32 changes = 0;
    char last = 0;
    for (char c : row) {
        if (c == '?') continue;
        changes += last && c != last;
        last = c;
    }
    EXPECT_EQ(GetParam().second, changes) << row;
}

INSTANTIATE_TEST_SUITE_P(Scales, EnvCloudScaleDrawTest,
                         ::testing::Values(std::make_pair(u8(0), 1u), std::make_pair(u8(255), 3u)));

}  // namespace

namespace {

// On the Direct3D 8 back end (capability 0x200) the clusters take the programmed material of
// the two vertex programs: the device prepares it, and the plants are drawn with the light
// texture of the chunk under them (white plants turn red under an opaque red one) and sway
// with the phase, the same whether the instances' origins are in texture set 1 or, for
// models that report flag 1, in set 2.
class EnvDrawTest8 : public EnvDrawFixture<DxFixture> {};

TEST_F(EnvDrawTest8, ClustersSwayUnderTheLightTexture) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    ASSERT_NE(0u, GrDeviceGetSetting(dev, 19) & 0x200);
    ASSERT_EQ(0x808000u, GrDeviceGetSetting(dev, 19) & 0x808000) << "vertex and pixel programs";
    MapInstance* m = LoadBasin(true);
    ASSERT_NE(nullptr, m);
    for (int i = 0; i < 40; i++) {
        Render();
        GrDeviceEndFrame(dev);
    }
    ZnGroundCover* gc = m->groundCover;
    EXPECT_EQ(ZN_PROGRAM_WORKING, gc->map.programState) << "prepared on the device";
    // An opaque red light texture on every chunk.
    const u8 red[4] = {0, 0, 255, 255};
    HGrTexture t = GrBuildColorTexture(red);
    for (u32 y = 0; y < m->terrain->chunksY; y++)
        for (u32 x = 0; x < m->terrain->chunksX; x++)
            if (TrnChunk* ch = TrnChunkGet(m->terrain, (i32)x, (i32)y)) TrnChunkSetLightTexture(ch, t);
    HandleClose(t);
    // the plant nearest the middle of the patch, seen from close by
    Vec3 plant = {};
    f32 best = 1e30f;
    for (i32 y = -8; y < 8; y++)
        for (i32 x = -21; x < -9; x++) {
            ZnInstance* in;
            u32 n = ZnMapGetCell(&gc->map, 0, x, y, &in, nullptr);
            for (u32 i = 0; i < n; i++) {
                f32 d = fabsf(in[i].position.x + 1400) + fabsf(in[i].position.y);
                if (in[i].model && d < best) best = d, plant = in[i].position;
            }
        }
    ASSERT_LT(best, 1e30f) << "a plant in the patch";
    const Vec3 eye = {plant.x - 70, plant.y, plant.z - 24}, target = {plant.x, plant.y, plant.z - 24}, up = {0, 0, -1};
    u32 frame = 1000;
    auto draw = [&](f32 phase) {
        gc->map.phase = phase;
        Array<HGrModel> list;
        ZnDraw(gc, 0, 0, 1.0f, frame++, &list);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        const f32 d = 60000, h = tanf(kFov / 2) * d, v = h * H / W, rect[4] = {-h, -v, h, v};
        GrTransPushProjection(GR_STACK_PROJECTION, rect, d);
        GrModelsSetTransformCurrent(list.count, list.data);
        GrDeviceClear(dev, 3, &kClear);
        GrDeviceRenderModels(dev, list.count, list.data, 0);
        std::vector<u32> px = Capture();
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        GrDeviceEndFrame(dev);
        return px;
    };
    auto differing = [](const std::vector<u32>& a, const std::vector<u32>& b) {
        u32 n = 0;
        for (size_t i = 0; i < a.size(); i++) n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
        return n;
    };
    std::vector<u32> pictures[2][2];  // [flag 1][phase 1, a quarter turn on]
    for (u32 flag1 = 0; flag1 < 2; flag1++) {
        SCOPED_TRACE(flag1 ? "models with flag 1" : "models without it");
        if (flag1)
            for (u32& f : gc->map.entryFlags) f |= 1;
        u32 built = 0;
        for (ZnCluster& c : gc->map.clusters)
            if (c.model) {
                ZnMapClusterBuild(gc, (i32)lrintf((c.centre[0] - 192) / 384), (i32)lrintf((c.centre[1] - 192) / 384));
                built++;
                EXPECT_EQ(ZN_CLUSTER_PROGRAMMED | (flag1 ? ZN_CLUSTER_FLAG1 : 0), c.flags);
            }
        ASSERT_GT(built, 0u);
        std::vector<u32> first = draw(1.0f), again = draw(1.0f);
        pictures[flag1][0] = first;
        pictures[flag1][1] = draw(1.0f + 1.5707964f);
        u32 plantPixels = 0, redPixels = 0;
        for (u32 c : first) {
            plantPixels += (c & 0xFFFFFF) != (kClear & 0xFFFFFF);
            redPixels += R(c) > 200 && G(c) < 60 && B(c) < 60;
        }
        ASSERT_GT(plantPixels, W * H / 10) << "the plant fills part of the picture";
        EXPECT_EQ(plantPixels, redPixels) << "every plant pixel red under the light texture";
        EXPECT_EQ(0u, differing(first, again)) << "the same phase, the same picture";
        EXPECT_GT(differing(first, pictures[flag1][1]), 4u) << "a quarter turn later the plant has moved";
    }
    EXPECT_EQ(ZN_PROGRAM_WORKING, gc->map.programState);
    for (u32 k = 0; k < 2; k++) EXPECT_EQ(0u, differing(pictures[0][k], pictures[1][k])) << "the same sway";
}

}  // namespace

// The terrain drawn for real: a packed map of 64 x 64 cells (a ramp and a ridge, two surface
// types with their texture files) loaded through MapLoad, which bloats it and its textures,
// updated from a camera and drawn by the Direct3D 9 back end on the runtime stand-in; the
// picture is checked by its pixels.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include <vector>

#include "Dx8/DxDevTestUtil.h"
#include "Dx9/Dx9TestUtil.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/TrnTex.h"
#include "Gr/GrImage.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"
#include "Img/Img.h"

namespace {

using MapFile::Bytes;

const f32 kFov = 1.2f;
const u32 kSky = 0xFF4080FF;
const u32 kMapId = 0x7A00, kGrass = 0x7A01, kRock = 0x7A02;

// A DDS file of one 256 x 256 DXT3 level in a single colour (RGB 565).
Bytes Dds(u32 colour565) {
    MapFile::Out o;
    o.U32(0x20534444).U32(124).U32(0x1 | 0x2 | 0x4 | 0x1000 | 0x80000).U32(256).U32(256).U32(256 * 256).U32(0).U32(1);
    for (int i = 0; i < 11; i++) o.U32(0);
    o.U32(32).U32(0x4).U32(0x33545844).U32(0).U32(0).U32(0).U32(0).U32(0);  // "DXT3"
    o.U32(0x1000).U32(0).U32(0).U32(0).U32(0);
    for (u32 b = 0; b < 64 * 64; b++) {
        for (int i = 0; i < 8; i++) o.U8(0xFF);
        o.U16(colour565).U16(colour565).U32(0);
    }
    return o.b;
}

// 64 x 64 cells over {-3072, -3072, 3072, 3072}: flat ground at z = 0 west of column 36, a
// ridge 1024 high (z = -1024) along column 40, grass west of column 32 and rock east of it.
MapFile::Terrain RidgeTerrain() {
    MapFile::Terrain t;
    t.cellsX = t.cellsY = 64;
    for (u32 y = 0; y < 64; y++)
        for (u32 x = 0; x < 64; x++) {
            i32 d = (i32)x - 40;
            i32 h = d < -4 || d > 4 ? 0 : -256 * (4 - (d < 0 ? -d : d));
            t.heights.push_back(h);
            t.surfaces.push_back(x < 32 ? 0 : 1);
        }
    t.priorities = {0, 1};
    t.flags = {0x41, 0x48};
    t.elevation = 127;  // 45 degrees
    t.ambient = 70;
    t.diffuse = 89;
    return t;
}

// The map, its archive and the drawing, on the device of either Direct3D back end.
template <class Device>
class TrnDrawFixture : public Device {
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
        archive = new MapTest::Archive("TrnDrawTest.dat");
        saved = PropGetThreadContext();
        context = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(context);
        sound = new MapTest::SoundRecorder();
        MapResetSectionHooks();
        MapTest::LeaveOutWater();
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

    // The packed map in stream 0 and nothing loadable in stream 1: the load bloats it. The
    // parameters' flags go to the terrain (0x20: the alternate material set).
    MapInstance* LoadRidge(u32 flags = 0x03000000) {
        MapFile::Riff r;
        r.kind = 3;
        const float rect[4] = {-3072, -3072, 3072, 3072};
        const u32 guid[4] = {1, 2, 3, 4};
        r.Put(MapFile::ChunkId(MapFile::kHeader, 1), MapFile::Header());
        r.Put(MapFile::ChunkId(MapFile::kParams, 1), MapFile::Params(rect, flags, guid));
        r.Put(MapFile::ChunkId(MapFile::kTerrain, 1), MapFile::TerrainStripped(RidgeTerrain()));
        wchar grass[FILE_ID_NAME_CHARS], rock[FILE_ID_NAME_CHARS], map[FILE_ID_NAME_CHARS];
        FileMakeIdName(kGrass, grass);
        FileMakeIdName(kRock, rock);
        FileMakeIdName(kMapId, map);
        r.Put(MapFile::ChunkId(MapFile::kTerrain, 1, true), MapFile::PathPack({grass, rock}, 0x76981124));
        MapTest::Archive::Put(kMapId, 0, r.Write());
        MapTest::Archive::Put(kMapId, 1, {'f', 'f', 'q', 'f', 3});
        MapTest::Archive::Put(kGrass, 0, Dds(0x07E0));  // green
        MapTest::Archive::Put(kRock, 0, Dds(0x8410));   // grey
        if (!MapLoad(map, nullptr, nullptr)) return nullptr;
        return MapGetCurrent();
    }

    // The camera stands west of the ridge, 300 above the ground, looking east; up is -z. A
    // few map frames build every chunk; the terrain's models are drawn over the sky.
    static constexpr Vec3 kEye = {-1500, 0, -300};
    std::vector<u32> Render() {
        const Vec3 target = {3000, 0, -300}, up = {0, 0, -1};
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &kEye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 20000, (f32)W / (f32)H);
        MapSetTerrainUpdateMode(2);
        Vec3 dir;
        for (int frame = 0; frame < 3; frame++) MapUpdate(&kEye, &target, 0.02f, &up, &dir);
        Array<HGrModel> list;
        MapDraw(&list, nullptr, 0.02f, nullptr, nullptr);
        EXPECT_GT(list.count, 0u);
        GrDeviceClear(dev, 3, &kSky);
        GrDeviceRenderModels(dev, list.count, list.data, 0);
        std::vector<u32> px = Capture();
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        return px;
    }
};

class TrnDrawTest : public TrnDrawFixture<Dx9Fixture> {};

TEST_F(TrnDrawTest, ARidgeAgainstTheSky) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    MapInstance* m = LoadRidge();
    ASSERT_NE(nullptr, m);
    ASSERT_NE(nullptr, m->terrain);
    EXPECT_EQ(64u, m->terrain->cellsX);
    EXPECT_TRUE(
        TrnTextureIsBloated(MapTest::Archive::Get(kGrass, 0).data(), (u32)MapTest::Archive::Get(kGrass, 0).size()))
        << "the texture file was bloated in place";
    std::vector<u32> px = Render();
    const Vec3 eye = kEye;
    // Where the ridge's top (column 40: x = 768, z = -1024) falls on the screen: rows above it
    // show the sky, rows below the face of the ridge.
    f32 focal = (f32)W / 2 / tanf(kFov / 2);
    f32 ridgeX = -3072 + 96 * 40 - eye.x, rise = 1024 - 300;
    f32 topRow = (f32)H / 2 - focal * rise / ridgeX;
    u32 cx = W / 2;
    auto at = [&](u32 x, u32 y) { return px[y * W + x] & 0xFFFFFF; };
    ASSERT_GT(topRow, 3.0f);
    for (u32 y = 0; y + 2 < (u32)topRow; y++) EXPECT_EQ(kSky & 0xFFFFFF, at(cx, y)) << "sky at row " << y;
    u32 face = at(cx, (u32)topRow + 3);
    EXPECT_NE(kSky & 0xFFFFFF, face) << "the ridge's silhouette at row " << topRow;
    // The ground near the camera is lit grass; the ridge's face is rock in another shade.
    u32 ground = at(cx, H - 2);
    EXPECT_NE(kSky & 0xFFFFFF, ground);
    u32 gr = ground >> 16 & 255, gg = ground >> 8 & 255, gb = ground & 255;
    EXPECT_GT(gg, gr + 40) << std::hex << ground << ": green grass";
    EXPECT_GT(gg, gb + 40) << std::hex << ground;
    u32 fr = face >> 16 & 255, fg = face >> 8 & 255, fb = face & 255;
    EXPECT_LT(abs((int)fr - (int)fg), 24) << std::hex << face << ": grey rock";
    EXPECT_LT(abs((int)fg - (int)fb), 24) << std::hex << face;
    // The light: flat ground under a sun 45 degrees high has intensity
    // round((1 - (1 - sin 45)^4) x 255) = 253, so the full green of the grass shows as 253.
    bool lit = false;
    for (u32 x = 0; x < W; x++) lit |= at(x, H - 1) == 0x00FD00 || at(x, H - 2) == 0x00FD00;
    EXPECT_TRUE(lit) << std::hex << at(cx, H - 1);

    // The visibility debug display (preference 0): the map's update makes it, its draw adds
    // the grid and the overview, the unload releases them.
    Array<HGrModel> plain, debug;
    const Vec3 target = {3000, 0, -300}, up = {0, 0, -1};
    Vec3 dir;
    MapUpdate(&kEye, &target, 0.02f, &up, &dir);
    MapDraw(&plain, nullptr, 0.02f, nullptr, nullptr);
    MapSetPref(MAP_PREF_VIS_DEBUG, 1);
    MapUpdate(&kEye, &target, 0.02f, &up, &dir);
    MapDraw(&debug, nullptr, 0.02f, nullptr, nullptr);
    MapSetPref(MAP_PREF_VIS_DEBUG, 0);
    EXPECT_EQ(plain.count + 2, debug.count);
    MapUnload();
}

// The chunk materials by their pixels, on the mapped path that the device prepares and on the
// fixed-function path: the shine material adds the environment's cube map (grey, the
// map has no samples) by the shine; the walkable-area overlay adds its texture to the unlit
// layers, placed over the whole terrain (west half red, east half blue); the maps before
// parameter version 3 take the other material set and look the same; so does a higher detail,
// whose material flags halve the model colour and which asks for programs first.
TEST_F(TrnDrawTest, ChunkMaterials) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    enum Case { BASE, SHINE, OVERLAY, OLDER_MAP, DETAIL_3, SHINE_DETAIL_3 };
    auto render = [&](Case what, bool fixedFunction) {
        std::vector<u32> px;
        MapInstance* m = LoadRidge(what == OLDER_MAP ? 0x02000000 : 0x03000000);
        EXPECT_NE(nullptr, m);
        if (!m) return px;
        TrnTerrain* t = m->terrain;
        EXPECT_EQ(what == OLDER_MAP ? 0u : 1u, t->tex.alternate);
        if (fixedFunction) t->tex.programState[TRN_PATH_MAPPED] = 0;  // as on a device without it
        if (what == SHINE || what == SHINE_DETAIL_3) TrnSetSpecular(t, nullptr, 1, 5000, 1, 0.5f);
        if (what == DETAIL_3 || what == SHINE_DETAIL_3) {
            TrnPrefSet(TRN_PREF_DETAIL, 3);
            TrnPrefsApply(t);
        }
        if (what == OVERLAY) {
            const u32 size[2] = {8, 4};
            void* chain = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
            void* levels[IMG_MAX_LEVELS];
            ImgChainLevels(chain, levels);
            for (u32 i = 0; i < 32; i++) ((u32*)levels[0])[i] = i % 8 < 4 ? 0xFF780000 : 0xFF000078;
            HGrTexture overlay = GrTextureCreate(chain, IMG_FORMAT_ARGB_8888, size, 1, 0);
            GrImageFree(chain);
            TrnSetPathOverlay(t, overlay);
            HandleClose(overlay);
            TrnShowPathOverlay(t, 1);
        }
        px = Render();
        EXPECT_EQ(fixedFunction ? 0u : 2u, t->tex.programState[TRN_PATH_MAPPED]);
        // The programs are for the Direct3D 8 back end: this device does not prepare them,
        // and the path is not tried again.
        if (what == DETAIL_3) { EXPECT_NE(2u, t->tex.programState[TRN_PATH_PROGRAMMED]); }
        if (what == SHINE_DETAIL_3) { EXPECT_NE(2u, t->tex.programState[TRN_PATH_PROGRAMMED_2]); }
        TrnPrefSet(TRN_PREF_DETAIL, 2);
        MapUnload();
        return px;
    };
    // The ground near the camera lies in the terrain's west half, the ridge's face (below its
    // top, as in the test above) in its east half.
    f32 focal = (f32)W / 2 / tanf(kFov / 2);
    u32 faceRow = (u32)((f32)H / 2 - focal * (1024 - 300) / (-3072 + 96 * 40 - kEye.x)) + 3;
    struct Point {
        const char* name;
        u32 x, y;
    } points[] = {{"ground", W / 2, H - 2}, {"ground left", 8, H - 1}, {"face", W / 2, faceRow}};
    auto channel = [](u32 p, u32 c) { return (int)(p >> (16 - 8 * c) & 255); };  // 0 red, 1 green, 2 blue
    for (bool fixedFunction : {false, true}) {
        SCOPED_TRACE(fixedFunction ? "fixed function" : "mapped");
        std::vector<u32> base = render(BASE, fixedFunction), shine = render(SHINE, fixedFunction),
                         overlay = render(OVERLAY, fixedFunction), older = render(OLDER_MAP, fixedFunction),
                         detail3 = render(DETAIL_3, fixedFunction),
                         shine3 = render(SHINE_DETAIL_3, fixedFunction);
        ASSERT_EQ(W * H, base.size());
        ASSERT_EQ(W * H, shine.size());
        ASSERT_EQ(W * H, overlay.size());
        ASSERT_EQ(W * H, older.size());
        for (const Point& pt : points) {
            SCOPED_TRACE(pt.name);
            u32 b = base[pt.y * W + pt.x], s = shine[pt.y * W + pt.x], o = overlay[pt.y * W + pt.x];
            ASSERT_NE(kSky & 0xFFFFFF, b & 0xFFFFFF) << "terrain at the point";
            bool west = pt.y != faceRow;
            for (u32 c = 0; c < 3; c++) {
                SCOPED_TRACE(c);
                int bc = channel(b, c), sc = channel(s, c), oc = channel(o, c);
                // Grey 128 by the shine 0.5, on one pass; the fixed-function pass adds less of
                // it.
                if (!fixedFunction) {
                    EXPECT_NEAR(std::min(255, bc + 64), sc, 3);
                } else if (bc < 200) {
                    EXPECT_GE(sc, bc + 8);
                }
                EXPECT_LE(sc, std::min(255, bc + 64 + 3));
                // The overlay's colour 0x78 (red in the west, blue in the east) added; the
                // layers unlit, so no channel darker than lit.
                u32 added = west ? 0 : 2;
                if (c == added) {
                    if (!fixedFunction) EXPECT_NEAR(std::min(255, bc + 0x78), oc, 4);
                    else EXPECT_GE(oc, std::min(255, bc + 0x20));
                } else {
                    EXPECT_GE(oc, bc - 1);
                    EXPECT_LE(oc, bc + 4);
                }
            }
        }
        // The two material sets, and a detail that asks for programs first and halves the
        // model colour (the shine included): the same pictures.
        struct Same {
            const char* name;
            const std::vector<u32>*a, *b;
        } same[] = {
            {"older map", &base, &older}, {"detail 3", &base, &detail3}, {"shine, detail 3", &shine, &shine3}};
        for (const Same& pair : same) {
            ASSERT_EQ(W * H, pair.b->size());
            int worst = 0;
            for (u32 i = 0; i < W * H; i++)
                for (u32 c = 0; c < 3; c++)
                    worst = std::max(worst, abs(channel((*pair.a)[i], c) - channel((*pair.b)[i], c)));
            EXPECT_LE(worst, 2) << pair.name;
        }
    }
}

// The programmed materials, on the Direct3D 8 back end that takes vertex and pixel programs:
// at detail 3 the device prepares them (the base and the shine pair), and the ridge is
// drawn with its lit grass and grey rock as on the other paths.
class TrnDrawTest8 : public TrnDrawFixture<DxFixture> {};

TEST_F(TrnDrawTest8, ProgrammedMaterials) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    std::vector<u32> base;
    for (bool shine : {false, true}) {
        SCOPED_TRACE(shine ? "shine" : "base");
        MapInstance* m = LoadRidge();
        ASSERT_NE(nullptr, m);
        TrnPrefSet(TRN_PREF_DETAIL, 3);
        TrnPrefsApply(m->terrain);
        if (shine) TrnSetSpecular(m->terrain, nullptr, 1, 5000, 1, 0.5f);
        std::vector<u32> px = Render();
        TrnPrefSet(TRN_PREF_DETAIL, 2);
        EXPECT_EQ(2u, m->terrain->tex.programState[shine ? TRN_PATH_PROGRAMMED_2 : TRN_PATH_PROGRAMMED])
            << "prepared";
        MapUnload();
        // The back end deletes the programs' shaders at the next frame; a device closed
        // before that leaves them to the runtime.
        GrDeviceClear(dev, 3, &kSky);
        Capture();
        auto at = [&](u32 x, u32 y) { return px[y * W + x] & 0xFFFFFF; };
        EXPECT_EQ(kSky & 0xFFFFFF, at(W / 2, 0));
        if (!shine) {
            // The ridge's face, grey rock; the lit grass (253, as in the first test) near the
            // camera.
            u32 face = at(W / 2, H / 2);
            EXPECT_NE(kSky & 0xFFFFFF, face);
            EXPECT_LT(abs((int)(face >> 16 & 255) - (int)(face >> 8 & 255)), 24) << std::hex << face;
            EXPECT_LT(abs((int)(face >> 8 & 255) - (int)(face & 255)), 24) << std::hex << face;
            bool lit = false;
            for (u32 x = 0; x < W; x++) lit |= at(x, H - 1) == 0x00FD00 || at(x, H - 2) == 0x00FD00;
            EXPECT_TRUE(lit) << std::hex << at(W / 2, H - 1);
            base = px;
            continue;
        }
        // The reflection pass goes over the base without darkening it; what it adds is
        // checked on the mapped path (the runtime stand-in samples every texture of a version
        // 1.1 pixel program as a 2-D one, the cube map included).
        ASSERT_EQ(W * H, base.size());
        u32 b = base[(H - 2) * W + W / 2], p = px[(H - 2) * W + W / 2];
        EXPECT_GE(p >> 8 & 255, (b >> 8 & 255) - 2) << std::hex << b << " " << p;
    }
}

}  // namespace

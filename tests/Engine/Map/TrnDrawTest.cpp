// The terrain drawn for real: a packed map of 64 x 64 cells (a ramp and a ridge, two surface
// types with their texture files) loaded through MapLoad, which bloats it and its textures,
// updated from a camera and drawn by the Direct3D 9 back end on the runtime stand-in; the
// picture is checked by its pixels.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "Dx9/Dx9TestUtil.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/TrnTex.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"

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

class TrnDrawTest : public Dx9Fixture {
protected:
    MapTest::Archive* archive = nullptr;
    PropContext* saved = nullptr;
    PropContext* context = nullptr;
    MapTest::SoundRecorder* sound = nullptr;

    void SetUp() override {
        Dx9Fixture::SetUp();
        archive = new MapTest::Archive("TrnDrawTest.dat");
        saved = PropGetThreadContext();
        context = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(context);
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
        Dx9Fixture::TearDown();
    }
};

TEST_F(TrnDrawTest, ARidgeAgainstTheSky) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Open();
    GrDeviceSetDefault(dev);
    // The packed map in stream 0 and nothing loadable in stream 1: the load bloats it.
    MapFile::Riff r;
    r.kind = 3;
    const float rect[4] = {-3072, -3072, 3072, 3072};
    const u32 guid[4] = {1, 2, 3, 4};
    r.Put(MapFile::ChunkId(MapFile::kHeader, 1), MapFile::Header());
    r.Put(MapFile::ChunkId(MapFile::kParams, 1), MapFile::Params(rect, 0x03000000, guid));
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
    ASSERT_TRUE(MapLoad(map, nullptr, nullptr));
    MapInstance* m = MapGetCurrent();
    ASSERT_NE(nullptr, m->terrain);
    EXPECT_EQ(64u, m->terrain->cellsX);
    EXPECT_TRUE(
        TrnTextureIsBloated(MapTest::Archive::Get(kGrass, 0).data(), (u32)MapTest::Archive::Get(kGrass, 0).size()))
        << "the texture file was bloated in place";

    // The camera stands west of the ridge, 300 above the ground, looking east; up is -z.
    const Vec3 eye = {-1500, 0, -300}, target = {3000, 0, -300}, up = {0, 0, -1};
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
    GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 20000, (f32)W / (f32)H);
    MapSetTerrainUpdateMode(2);
    Vec3 dir;
    for (int frame = 0; frame < 3; frame++) MapUpdate(&eye, &target, 0.02f, &up, &dir);
    Array<HGrModel> list;
    MapDraw(&list, nullptr, 0.02f, nullptr, nullptr);
    ASSERT_GT(list.count, 0u);
    GrDeviceClear(dev, 3, &kSky);
    GrDeviceRenderModels(dev, list.count, list.data, 0);
    std::vector<u32> px = Capture();
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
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
    MapUnload();
}

}  // namespace

// A walk drawn over the map's top view: a flat map whose room (rock floor, walls from the
// collision outlines, a door in its east wall) stands in grass is bloated and loaded, the route
// from the open into the room is found with MapFindPath, the terrain is drawn from above by the
// Direct3D 9 back end, and the route is drawn over the picture as a polyline. The picture says
// where the room is: the walk enters the rock floor only through the door, and ends on it. The
// picture is kept in the test data root as PathWalk.ppm.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "Dx9/Dx9TestUtil.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/MapVis.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"
#include "Img/Img.h"

namespace {

using MapFile::Bytes;

const u32 kMapId = 0x7B00, kGrass = 0x7B01, kRock = 0x7B02;
const u32 kW = 256, kH = 192;
const f32 kFov = 1.2f;
const u32 kSky = 0xFF000000;

// The room on the terrain's sample grid: x -1536 .. -480, y -480 .. 480, the door in the east
// wall from y -96 to 96.
const float kRoomWest = -1536, kRoomEast = -480, kRoomHalf = 480, kDoorHalf = 96;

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

bool Grey(u32 c) {
    int r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
    return abs(r - g) < 24 && abs(g - b) < 24 && g > 40;
}
bool Green(u32 c) {
    int r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
    return g > r + 40 && g > b + 40;
}

class PathWalkDrawTest : public Dx9Fixture {
protected:
    MapTest::Archive* archive = nullptr;
    PropContext* saved = nullptr;
    PropContext* context = nullptr;
    MapTest::SoundRecorder* sound = nullptr;

    void SetUp() override {
        Dx9Fixture::SetUp();
        archive = new MapTest::Archive("PathWalkDrawTest.dat");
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
        Dx9Fixture::TearDown();
    }
    void OpenLarge() {
        dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(dev, nullptr);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, kW);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, kH);
        ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
    }
    std::vector<u32> CaptureLarge() {
        std::vector<u32> px(kW * kH, 0);
        const u32 size[2] = {kW, kH};
        GrDeviceCaptureScreen(dev, IMG_FORMAT_ARGB_8888, size, px.data());
        return px;
    }

    // The packed map in stream 0 (the load bloats it): rock under the room, grass elsewhere.
    bool LoadRoom() {
        MapFile::Riff r;
        const float rect[4] = {-3072, -3072, 3072, 3072};
        const u32 guid[4] = {5, 6, 7, 8};
        r.Put(MapFile::ChunkId(MapFile::kHeader, 1), MapFile::Header());
        r.Put(MapFile::ChunkId(MapFile::kParams, 1), MapFile::Params(rect, 0x03000000, guid));
        MapFile::Terrain t;
        t.cellsX = t.cellsY = 64;
        for (u32 j = 0; j < 64; j++)
            for (u32 i = 0; i < 64; i++) {
                float x = -3072 + 96.0f * i, y = 3072 - 96.0f * j;
                t.heights.push_back(0);
                t.surfaces.push_back(x >= kRoomWest && x <= kRoomEast && fabsf(y) <= kRoomHalf ? 1 : 0);
            }
        t.priorities = {0, 1};
        t.flags = {0x41, 0x48};
        t.elevation = 127;
        t.ambient = 70;
        t.diffuse = 89;
        r.Put(MapFile::ChunkId(MapFile::kTerrain, 1), MapFile::TerrainStripped(t));
        wchar grass[FILE_ID_NAME_CHARS], rock[FILE_ID_NAME_CHARS], map[FILE_ID_NAME_CHARS];
        FileMakeIdName(kGrass, grass);
        FileMakeIdName(kRock, rock);
        FileMakeIdName(kMapId, map);
        r.Put(MapFile::ChunkId(MapFile::kTerrain, 1, true), MapFile::PathPack({grass, rock}, 0x76981124));
        r.Put(MapFile::ChunkId(MapFile::kProps, 1), MapFile::PropsPacked({}));
        const i32 w = (i32)kRoomWest, e = (i32)kRoomEast, h = (i32)kRoomHalf, d = (i32)kDoorHalf;
        r.Put(MapFile::ChunkId(MapFile::kCollision, 1),
              MapFile::Collision({{{e, d, 0}, {e, h, 0}, {w, h, 0}, {w, -h, 0}, {e, -h, 0}, {e, -d, 0}}}));
        r.Put(MapFile::ChunkId(MapFile::kPath, 1), MapFile::PathStripped({{1000, 1000}}));
        MapTest::Archive::Put(kMapId, 0, r.Write());
        MapTest::Archive::Put(kMapId, 1, {'f', 'f', 'q', 'f', 3});
        MapTest::Archive::Put(kGrass, 0, Dds(0x07E0));
        MapTest::Archive::Put(kRock, 0, Dds(0x8410));
        return MapLoad(map, nullptr, nullptr);
    }

    // The terrain seen from straight above (-z is up) round the room.
    std::vector<u32> TopView(const Vec3& eye) {
        const Vec3 target = {eye.x, eye.y, 0}, up = {0, 1, 0};
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 20000, (f32)kW / (f32)kH);
        MapSetTerrainUpdateMode(2);
        Vec3 dir;
        for (int frame = 0; frame < 3; frame++) MapUpdate(&eye, &target, 0.02f, &up, &dir);
        Array<HGrModel> list;
        MapDraw(&list, nullptr, 0.02f, nullptr, nullptr);
        GrDeviceClear(dev, 3, &kSky);
        GrDeviceRenderModels(dev, list.count, list.data, 0);
        std::vector<u32> px = CaptureLarge();
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        return px;
    }
};

TEST_F(PathWalkDrawTest, TheWalkEntersTheRoomThroughItsDoor) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    OpenLarge();
    GrDeviceSetDefault(dev);
    ASSERT_TRUE(LoadRoom());
    const MapPoint from = {600, -1200, 0, nullptr}, to = {-1300, 300, 0, nullptr};
    MapPoint points[64];
    u32 count = 0;
    MapFindPath(&from, &to, 20000, 64, &count, points);
    ASSERT_GE(count, 2u);
    std::vector<Vec2> walk = {{from.x, from.y}};
    for (u32 i = 0; i < count; i++) walk.push_back({points[i].x, points[i].y});

    const Vec3 eye = {-400, -300, -3000};
    std::vector<u32> px = TopView(eye);
    MapUnload();
    // Points off the picture read as the sky (neither rock nor grass).
    auto at = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= (int)kW || y >= (int)kH) return kSky & 0xFFFFFF;
        return px[(size_t)y * kW + (size_t)x] & 0xFFFFFF;
    };
    // The room's floor in the picture: the box of its rock pixels, against grass all round.
    int x0 = (int)kW, x1 = -1, y0 = (int)kH, y1 = -1, green = 0;
    for (int y = 0; y < (int)kH; y++)
        for (int x = 0; x < (int)kW; x++) {
            if (Green(at(x, y))) green++;
            if (!Grey(at(x, y))) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    ASSERT_GT(x1, x0 + 10) << "the rock floor shows";
    ASSERT_GT(y1, y0 + 10);
    EXPECT_GT(green, (int)(kW * kH / 2)) << "grass round it";
    // World to picture from the floor's box: east is to the right, north up.
    float sx = (float)(x1 - x0) / (kRoomEast - kRoomWest), sy = (float)(y1 - y0) / (2 * kRoomHalf);
    EXPECT_NEAR(sx, sy, sx * 0.15f) << "square pixels from straight above";
    auto toPicture = [&](Vec2 p) {
        return Vec2{(float)x0 + (p.x - kRoomWest) * sx, (float)y0 + (kRoomHalf - p.y) * sy};
    };
    // Walk the polyline pixel by pixel: the first rock pixel lies at the floor's east edge
    // between the door posts, and the walk ends on rock.
    std::vector<u32> drawn = px;
    bool entered = false;
    float enterX = 0, enterY = 0;
    for (size_t i = 0; i + 1 < walk.size(); i++) {
        Vec2 a = toPicture(walk[i]), b = toPicture(walk[i + 1]);
        int steps = (int)std::max(fabsf(b.x - a.x), fabsf(b.y - a.y)) + 1;
        for (int s = 0; s <= steps; s++) {
            float t = (float)s / (float)steps;
            int x = (int)lroundf(a.x + (b.x - a.x) * t), y = (int)lroundf(a.y + (b.y - a.y) * t);
            if (x < 0 || y < 0 || x >= (int)kW || y >= (int)kH) continue;
            if (!entered && Grey(at(x, y))) {
                entered = true;
                enterX = (float)x;
                enterY = (float)y;
            }
            drawn[(size_t)y * kW + (size_t)x] = 0xFFFF0000;
        }
    }
    ASSERT_TRUE(entered) << "the walk reaches the floor";
    EXPECT_NEAR((float)x1, enterX, 3) << "in by the east wall";
    float doorTop = toPicture({kRoomEast, kDoorHalf}).y, doorBottom = toPicture({kRoomEast, -kDoorHalf}).y;
    EXPECT_GE(enterY, doorTop - 3) << "between the door posts";
    EXPECT_LE(enterY, doorBottom + 3);
    Vec2 end = toPicture(walk.back());
    EXPECT_TRUE(Grey(at((int)lroundf(end.x), (int)lroundf(end.y)))) << "the walk ends in the room";
    Vec2 start = toPicture(walk.front());
    EXPECT_TRUE(Green(at((int)lroundf(start.x), (int)lroundf(start.y)))) << "it starts in the open";

    std::string file = std::string(TestDataRoot()) + "/PathWalk.ppm";
    if (FILE* f = fopen(file.c_str(), "wb")) {
        fprintf(f, "P6\n%u %u\n255\n", kW, kH);
        for (u32 c : drawn) {
            const unsigned char rgb[3] = {(unsigned char)(c >> 16), (unsigned char)(c >> 8), (unsigned char)c};
            fwrite(rgb, 1, 3, f);
        }
        fclose(f);
    }
}

}  // namespace

// The avatar drawing tests' world: the Direct3D 9 back end on the runtime stand-in, a flat
// grass map over {-3072, -3072, 3072, 3072} loaded through MapLoad, and character avatars of a
// type without data standing on it, shown with box figures.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Av/Av.h"
#include "Av/AvChar.h"
#include "Av/AvInt.h"
#include "Base/Rtl/Time.h"
#include "Dx9/Dx9Ddi.h"
#include "Dx9/Dx9Dev.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "Gr/GrDev.h"
#include "Host/Gfx/HostGfx.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"

namespace avdraw {

// The model a character type without data is shown with.
const u32 kFigureFile = 13291;

// A box figure standing on its origin: four sides and a top, each seen from both sides, with
// the collision extents of radius `radius0` and `radius1`.
inline std::vector<u8> Box(f32 half, f32 tall, f32 radius0, f32 radius1,
                           std::vector<TestSeq> seqs = {{1, 0, 100000}}) {
    TestGeom g;
    const f32 s = half, t = -tall;  // up is -z
    const std::array<f32, 3> quads[5][4] = {
        {{-s, -s, 0}, {s, -s, 0}, {-s, -s, t}, {s, -s, t}}, {{-s, s, 0}, {s, s, 0}, {-s, s, t}, {s, s, t}},
        {{-s, -s, 0}, {-s, s, 0}, {-s, -s, t}, {-s, s, t}}, {{s, -s, 0}, {s, s, 0}, {s, -s, t}, {s, s, t}},
        {{-s, -s, t}, {s, -s, t}, {-s, s, t}, {s, s, t}}};
    for (const auto& q : quads) {
        TestGeoset gs;
        gs.vertices = 4;
        gs.positions = {q[0], q[1], q[2], q[3]};
        gs.indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
        gs.groups = {1};
        gs.palette = {0};
        g.geosets.push_back(gs);
    }
    TestAnim a;
    a.seqs = std::move(seqs);
    a.extents = {{0, radius0, tall, 0}, {1, radius1, tall, 0}};
    return MakeModel(g, a);
}

// Channel i (0 red, 1 green, 2 blue) of an 0xAARRGGBB pixel.
inline int Channel(u32 c, int i) { return (int)(c >> (16 - 8 * i) & 255); }

class Fixture : public agtest::Fixture {
protected:
    HGrDevice dev = nullptr;

    // What a test's grass map has beyond the flat grass: the ground's heights by sample (64 x 64,
    // row by row; empty: flat at 0) and an environment section (empty: none).
    struct Ground {
        std::vector<i32> heights;
        MapFile::Bytes environment;
    };

    // The device at w x h with the grass map `mapId` textured by `grass` loaded and seen.
    void OpenWorld(u32 w, u32 h, u32 mapId, u32 grass, u32 guid, const Ground* ground = nullptr) {
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        agtest::Fixture::SetUp();
        TimeEngineSet(1, 130000000000000000ull);
        dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(dev, nullptr);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, w);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, h);
        ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
        GrDeviceSetDefault(dev);
        if (MapGetCurrent()) MapUnload();
        ASSERT_TRUE(LoadGrass(mapId, grass, guid, ground));
        MapVisMarkAllVisible();
    }

    void CloseWorld() {
        AvApiShutdown();
        AvShadowSetLevel(3);
        AvSetServices(nullptr);
        ModelFileCacheFlush();
        ModelTexturesShutdown();
        if (MapGetCurrent()) MapUnload();
        if (dev) HandleClose(dev);
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        Dx9BindResetForTests();
        HostGfxResetForTests();
        agtest::Fixture::TearDown();
    }

    // Grass over {-3072, -3072, 3072, 3072}, walkable everywhere.
    static bool LoadGrass(u32 mapId, u32 grassId, u32 guid, const Ground* ground = nullptr) {
        MapFile::Riff r;
        const float rect[4] = {-3072, -3072, 3072, 3072};
        const u32 guids[4] = {9, 10, 11, guid};
        r.Put(MapFile::ChunkId(MapFile::kHeader, 1), MapFile::Header());
        r.Put(MapFile::ChunkId(MapFile::kParams, 1), MapFile::Params(rect, 0x03000000, guids));
        MapFile::Terrain t;
        t.cellsX = t.cellsY = 64;
        t.heights.assign(64 * 64, 0);
        if (ground && !ground->heights.empty()) t.heights = ground->heights;
        t.surfaces.assign(64 * 64, 0);
        t.priorities = {0};
        t.flags = {0x41};
        t.elevation = 127;
        t.ambient = 70;
        t.diffuse = 89;
        r.Put(MapFile::ChunkId(MapFile::kTerrain, 1), MapFile::TerrainStripped(t));
        wchar grass[FILE_ID_NAME_CHARS], map[FILE_ID_NAME_CHARS];
        FileMakeIdName(grassId, grass);
        FileMakeIdName(mapId, map);
        r.Put(MapFile::ChunkId(MapFile::kTerrain, 1, true), MapFile::PathPack({grass}, 0x76981124));
        if (ground && !ground->environment.empty())
            r.Put(MapFile::ChunkId(MapFile::kEnvironment, 1), ground->environment);
        MapTest::Archive::Put(mapId, 0, r.Write());
        MapTest::Archive::Put(mapId, 1, {'f', 'f', 'q', 'f', 3});
        MapTest::Archive::Put(grassId, 0, MapFile::DdsDxt3(0x07E0));
        if (!MapLoad(map, nullptr, nullptr)) return false;
        float bounds[4];
        AgSetMapBounds(MapGetRect(bounds));
        return true;
    }

    // A character avatar of a type without data: it shows the figure.
    AvChar* Character(u32 id, f32 x, f32 y) {
        agtest::Create c;
        c.id = id;
        c.type = 0x20000001;
        c.x = x;
        c.y = y;
        SendCreate(c);
        AvCreateNpc(id, 0x20000001);
        return AvGetCharacter(id);
    }
};

}  // namespace avdraw

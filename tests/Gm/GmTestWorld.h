// A synthesized map for the game view's world tests: 64 x 64 cells over {-3072, -3072, 3072,
// 3072} of grass and rock, put into the default archive (which the test opens); the scenic
// form adds a sky, a pond, ground cover and props.
#pragma once
#include <math.h>

#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapSceneryWriter.h"
#include "Engine/Map/MapTestUtil.h"
#include "Support/TestFiles.h"

namespace gmtest {

using MapFile::Bytes;

inline const u32 kWorldMapId = 0x7B00, kWorldGrass = 0x7B01, kWorldRock = 0x7B02, kWorldSky = 0x7B03,
                 kWorldWater = 0x7B04;

inline Bytes Dds(u32 colour565) {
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

// 64 x 64 cells over {-3072, -3072, 3072, 3072}: flat grass, a rock ridge 1024 high along
// column 40 (x = 768).
inline MapFile::Terrain Ridge() {
    MapFile::Terrain t;
    t.cellsX = t.cellsY = 64;
    for (u32 y = 0; y < 64; y++)
        for (u32 x = 0; x < 64; x++) {
            i32 d = (i32)x - 40;
            t.heights.push_back(d < -4 || d > 4 ? 0 : -256 * (4 - (d < 0 ? -d : d)));
            t.surfaces.push_back(x < 32 ? 0 : 1);
        }
    t.priorities = {0, 1};
    t.flags = {0x41, 0x48};
    t.elevation = 127;
    t.ambient = 70;
    t.diffuse = 89;
    return t;
}

// Puts the map and its textures into the default archive; `name` receives the map's file
// name. A walkable map is written in its bloated form (as stream 1 holds it) with one path
// room over it all, to a file of the test's data folder whose client path `path` receives.
inline void GmTestWorldPut(const MapFile::Terrain& terrain, bool walkable, wchar name[FILE_ID_NAME_CHARS],
                           std::u16string* path = nullptr) {
    const u32 level = walkable ? 2 : 1;
    MapFile::Riff r;
    r.kind = 3;
    const float rect[4] = {-3072, -3072, 3072, 3072};
    const u32 guid[4] = {1, 2, 3, 4};
    r.Put(MapFile::ChunkId(MapFile::kHeader, level), MapFile::Header());
    r.Put(MapFile::ChunkId(MapFile::kParams, level), MapFile::Params(rect, walkable ? 0x03000001 : 0x03000000, guid));
    r.Put(MapFile::ChunkId(MapFile::kTerrain, level),
          walkable ? MapFile::TerrainBloated(terrain) : MapFile::TerrainStripped(terrain));
    if (walkable) r.Put(MapFile::ChunkId(MapFile::kPath, level), MapFile::PathRoom(rect));
    wchar grass[FILE_ID_NAME_CHARS], rock[FILE_ID_NAME_CHARS];
    FileMakeIdName(kWorldGrass, grass);
    FileMakeIdName(kWorldRock, rock);
    FileMakeIdName(kWorldMapId, name);
    r.Put(MapFile::ChunkId(MapFile::kTerrain, level, true),
          MapFile::PathPack({grass, rock}, walkable ? 0x29939830 : 0x76981124));
    MapTest::Archive::Put(kWorldGrass, 0, Dds(0x07E0));
    MapTest::Archive::Put(kWorldRock, 0, Dds(0x8410));
    MapSetTerrainUpdateMode(2);
    if (walkable) {
        MapFile::Bytes bytes = r.Write();
        std::string posix = std::string(TestDataRoot()) + "/walk.map";
        TestWriteFile(posix, std::string(bytes.begin(), bytes.end()));
        if (path) *path = TestClientPath(posix);
        return;
    }
    MapTest::Archive::Put(kWorldMapId, 0, r.Write());
    MapTest::Archive::Put(kWorldMapId, 1, {'f', 'f', 'q', 'f', 3});
}

// The ridge with a pond 400 deep round (-150, 700), ahead and left of a character at
// (-1500, 0) facing +x.
inline MapFile::Terrain RidgeAndPond() {
    MapFile::Terrain t = Ridge();
    for (u32 y = 0; y < 64; y++)
        for (u32 x = 0; x < 64; x++) {
            const float dx = -3072.0f + 96.0f * (float)x + 150, dy = 3072.0f - 96.0f * (float)y - 700;
            const float depth = 400 - 400 * sqrtf(dx * dx + dy * dy) / 700;
            if (depth > 0) t.heights[y * 64 + x] += 16 * (i32)lroundf(depth / 16);
        }
    return t;
}

// Puts the scenic map in its packed form (the load expands it and builds its walkable ground
// from a seed) with its textures into the default archive; `name` receives its file name. A
// blue sky, water 200 below the ground in the pond, ground cover over the western half and a
// prop every 8 cells (models the archive does not hold: each is drawn as the model module's
// stand-in).
inline void GmTestScenicWorldPut(wchar name[FILE_ID_NAME_CHARS]) {
    const MapFile::Terrain terrain = RidgeAndPond();
    MapFile::Riff r;
    r.kind = 3;
    const float rect[4] = {-3072, -3072, 3072, 3072};
    const u32 guid[4] = {1, 2, 3, 4};
    wchar grass[FILE_ID_NAME_CHARS], rock[FILE_ID_NAME_CHARS], sky[FILE_ID_NAME_CHARS], water[FILE_ID_NAME_CHARS];
    FileMakeIdName(kWorldGrass, grass);
    FileMakeIdName(kWorldRock, rock);
    FileMakeIdName(kWorldSky, sky);
    FileMakeIdName(kWorldWater, water);
    FileMakeIdName(kWorldMapId, name);
    r.Put(MapFile::ChunkId(MapFile::kHeader, 1), MapFile::Header());
    r.Put(MapFile::ChunkId(MapFile::kParams, 1), MapFile::Params(rect, 0x03000000, guid));
    r.Put(MapFile::ChunkId(MapFile::kTerrain, 1), MapFile::TerrainStripped(terrain));
    r.Put(MapFile::ChunkId(MapFile::kTerrain, 1, true), MapFile::PathPack({grass, rock}, 0x76981124));
    r.Put(MapFile::ChunkId(MapFile::kPath, 1), MapFile::PathStripped({{-1500, 0}}));
    MapFile::Scenery scenery;
    scenery.sky = sky;
    scenery.waterTexture = water;
    scenery.cover = u"plant.mdl";
    scenery.coverDensity = 0.05f;  // sparse: the plants (stand-ins) leave the grass between them seen
    scenery.coverArea = {{-2872, -2872}, {-2872, 2872}, {0, 2872}, {0, -2872}};  // clockwise: inside on the front
    scenery.propNames = {u"tree.mdl"};
    for (u32 y = 4; y < 64; y += 8)
        for (u32 x = 4; x < 64; x += 8) {
            MapFile::PropSource p;
            p.position[0] = -3072.0f + 96.0f * (float)x;
            p.position[1] = 3072.0f - 96.0f * (float)y;
            p.position[2] = (float)terrain.heights[y * 64 + x];
            p.angles[2] = (u8)(x * 7 + y * 3);
            scenery.props.push_back(p);
        }
    MapFile::PutScenery(r, scenery);
    MapTest::Archive::Put(kWorldMapId, 0, r.Write());
    MapTest::Archive::Put(kWorldMapId, 1, {'f', 'f', 'q', 'f', 3});
    MapTest::Archive::Put(kWorldGrass, 0, Dds(0x07E0));
    MapTest::Archive::Put(kWorldRock, 0, Dds(0x8410));
    MapTest::Archive::Put(kWorldSky, 0, Dds(0x001F));
    MapTest::Archive::Put(kWorldWater, 0, Dds(0x3A7F));
    MapSetTerrainUpdateMode(2);
}

}  // namespace gmtest

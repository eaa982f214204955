// A synthesized map for the game view's world tests: 64 x 64 cells over {-3072, -3072, 3072,
// 3072} of grass and rock, put into the default archive (which the test opens).
#pragma once
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapTestUtil.h"
#include "Support/TestFiles.h"

namespace gmtest {

using MapFile::Bytes;

inline const u32 kWorldMapId = 0x7B00, kWorldGrass = 0x7B01, kWorldRock = 0x7B02;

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

}  // namespace gmtest

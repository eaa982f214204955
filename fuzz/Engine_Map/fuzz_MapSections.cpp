// The map's small sections one at a time, as the map's load hands them their chunk and their
// dependency list, without a whole map around them: Map Parameters, Mission, Light,
// Locations (the bloated form, or the downloaded form bloated first), Collision, CubeMap,
// Sound, VisData, Occluders, and the dependency lists themselves. The input is
//   u8 section (its value modulo 10 picks it; bit 7 picks the downloaded Locations form),
//   u16 length, that many bytes of the dependency-list chunk (0: none), the section's chunk.
// A section that reads answers the queries the map puts to it, then is destroyed. Nothing a
// section holds may end the process.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "../FuzzMapSounds.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapColl.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapLoc.h"
#include "Engine/Map/MapOccluders.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapSounds.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Services/MsPathPack.h"
#include "Exe/Exe.h"

namespace {

PropContext* s_context = nullptr;

const float kRect[4] = {-6144, -6144, 6144, 6144};
// Where the queries stand: inside the map, on its edge, far outside it.
const Vec3 kPlaces[4] = {{0, 0, -500}, {-2000, 1500, -100}, {6144, -6144, 0}, {1e9f, -1e9f, 1e9f}};

void Fail() { __builtin_trap(); }

void ParamsSection(const u8* data, u32 bytes) {
    MapParams params = {};
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x3A5, name);
    MapParamsImport(&params, name, bytes, data);
}

void MissionSection(const u8* data, u32 bytes) {
    MapInstance* map = MapInstanceNew();
    MapMissionImport(&map->mission, bytes, data);
    for (const Array<MapMissionPoint>& list : map->mission.points)
        for (u32 i = 0; i < list.count; i++) (void)list.data[i].value;
    MapInstanceFree(map);
}

void LightSection(const u8* data, u32 bytes) {
    MapLight* light = MapLightCreate();
    if (MapLightImport(light, bytes, data) && light->records.count != light->lights.count) Fail();
    MapLightDestroy(light);
}

void LocationsSection(const u8* data, u32 bytes, bool downloaded) {
    Array<u8> bloated;
    if (downloaded) {
        if (!LocBloat(data, bytes, &bloated)) return;
        data = bloated.data;
        bytes = bloated.count;
    }
    LocLists* lists = LocImport(data, bytes);
    // What the bloat writes, the import reads.
    if (downloaded && !lists) Fail();
    if (lists) LocDestroy(lists);
}

void CollisionSection(const u8* data, u32 bytes) {
    CollDestroy(CollImport(bytes, data, 0));
    CollObject* coll = CollImport(bytes, data, 1);
    if (!coll) return;
    Array<CollEdgeVertex> vertices;
    Array<Vec2> segments;
    CollGatherEdges(coll, &vertices, &segments);
    CollDestroy(coll);
}

void CubeMapSection(const u8* data, u32 bytes, const wchar* deps) {
    CubeMapObject* cubes = CubeMapImport(bytes, data, deps);
    if (!cubes) return;
    for (const Vec3& at : kPlaces) {
        CubeMapFindNearest(cubes, &at);
        if (!CubeMapGetAt(cubes, &at)) Fail();
    }
    HandleCloseSafe(CubeMapGetById(cubes, 1));
    CubeMapDestroy(cubes);
}

void SoundSection(const u8* data, u32 bytes, const wchar* deps) {
    MapSounds* sounds = MapSoundsImport(data, bytes, deps);
    if (!sounds) return;
    for (const Vec3& at : kPlaces) {
        const float listener[2] = {at.x, at.y};
        MapSoundsUpdate(sounds, listener);
    }
    MapSoundsSetEnabled(sounds, true, false);
    const float origin[2] = {0, 0};
    MapSoundsUpdate(sounds, origin);
    MapSoundsDestroy(sounds);
}

void VisDataSection(const u8* data, u32 bytes) {
    MapVisData* vis = MapVisDataImport(kRect, bytes, data);
    if (!vis) return;
    MapVisResetCache();
    for (const Vec3& at : kPlaces) {
        bool water = false;
        MapVisUpdate(nullptr, vis, kRect, at.x, at.y, at.z, 0, &water);
    }
    for (u32 kind = 0; kind < 2; kind++)
        for (u32 level = 0; level < MAP_VIS_LEVELS; level++) {
            const u32* end = nullptr;
            const u32* table = MapVisGetTable(kind, level, &end);
            if (table > end) Fail();
        }
    MapVisResetCache();
    MapVisDataDestroy(vis);
}

void OccluderSection(const u8* data, u32 bytes) {
    Occluders* occ = OccludersImport(bytes, data);
    if (!occ) return;
    Array<Vec3> points;
    for (int round = 0; round < 2; round++) {
        for (const Vec3& at : kPlaces) {
            points.count = 0;
            u32 count = 0;
            OccludersQuery(occ, &at, &points, &count);
            if (points.count != count * OCCLUDER_POINTS) Fail();
        }
        // One more occluder: the tree is built again for the next round.
        const Vec3 quad[4] = {{0, 0, 0}, {100, 0, 0}, {100, 0, -100}, {0, 0, -100}};
        OccludersAdd(occ, 7, quad, 4);
    }
    OccludersDestroy(occ);
}

// What a list writes, it reads back as it was.
void DependencyList(const Array<wchar>& names) {
    Array<u8> chunk;
    MapPathWrite(names.data, &chunk);
    Array<wchar> again;
    if (!MapPathRead(chunk.count, chunk.data, &again)) Fail();
    again.Add(0);
    if (again.count != names.count || memcmp(again.data, names.data, names.count * sizeof(wchar)) != 0) Fail();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    s_context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(s_context);
    MapSoundsSetOps(&fuzzmap::kSilent);
    atexit([] {
        PropSetThreadContext(nullptr);
        PropContextDestroy(s_context);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    const u32 pick = data[0];
    u32 depsBytes = data[1] | (u32)data[2] << 8;
    if (depsBytes > size - 3) depsBytes = (u32)size - 3;
    const u8* depsChunk = data + 3;
    const u8* section = depsChunk + depsBytes;
    const u32 bytes = (u32)(size - 3 - depsBytes);
    // As the map's load reads a section's dependency list: the names and the list's end.
    Array<wchar> names;
    const wchar* deps = nullptr;
    if (depsBytes) {
        if (!MapPathRead(depsBytes, depsChunk, &names)) return 0;
        names.Add(0);
        deps = names.data;
    }
    // A section whose chunk is missing is handed no data.
    const u8* chunk = bytes ? section : nullptr;
    switch (pick % 10) {
    case 0: ParamsSection(chunk, bytes); break;
    case 1: MissionSection(chunk, bytes); break;
    case 2: LightSection(chunk, bytes); break;
    case 3: LocationsSection(chunk, bytes, pick & 0x80); break;
    case 4: CollisionSection(chunk, bytes); break;
    case 5: CubeMapSection(chunk, bytes, deps); break;
    case 6: SoundSection(chunk, bytes, deps); break;
    case 7: VisDataSection(chunk, bytes); break;
    case 8: OccluderSection(chunk, bytes); break;
    default:
        if (deps) DependencyList(names);
        break;
    }
    return 0;
}

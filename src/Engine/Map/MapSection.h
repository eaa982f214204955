// The section table: the 23 section kinds of a map file with their operations, the four map
// types that choose which sections a file holds and at which level, the chunk ids, and the
// loader, creator, unloader and bloater that walk a type's sections in order.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsProgress.h"

enum : u32 {
    MAP_SECTION_HEADER = 0,
    MAP_SECTION_EDITOR_OLD = 1,
    MAP_SECTION_TERRAIN = 2,
    MAP_SECTION_ZONES = 3,
    MAP_SECTION_PROPS = 4,
    MAP_SECTION_OBSOLETE1 = 5,
    MAP_SECTION_WATER = 6,
    MAP_SECTION_MISSION = 7,
    MAP_SECTION_PATH = 8,
    MAP_SECTION_ENVIRONMENT = 9,
    MAP_SECTION_LOCATIONS = 10,
    MAP_SECTION_OBSOLETE2 = 11,
    MAP_SECTION_PARAMS = 12,
    MAP_SECTION_EDITOR = 13,
    MAP_SECTION_COLLISION = 14,
    MAP_SECTION_LIGHT = 15,
    MAP_SECTION_SHORE = 16,
    MAP_SECTION_SIGHT = 17,
    MAP_SECTION_SOUND = 18,
    MAP_SECTION_CUBEMAP = 19,
    MAP_SECTION_VISDATA = 20,
    MAP_SECTION_OCCLUDERS = 21,
    MAP_SECTION_PATHENGINE = 22,
    MAP_SECTION_COUNT = 23,

    MAP_TYPE_CLIENT = 0,
    MAP_TYPE_RAW = 1,
    MAP_TYPE_SERVER = 2,
    MAP_TYPE_FULL = 3,
    MAP_TYPE_COUNT = 4,

    MAP_CHUNK_DEPENDENCIES = 0x1000000,  // added to a section's data chunk id

    MAP_HEADER_SIGNATURE = 0x39871124u,
    MAP_HEADER_VERSION = 3,
    MAP_HEADER_BYTES = 8,

    MAP_DEFAULT_EXTENT = 6144,
    MAP_CHUNK_UNITS = 3072,  // a terrain chunk
    // The largest map a side, in terrain chunks: the finest grid laid over a whole map (the
    // avatars', 768-unit cells, at most 255 a side) holds 63.75 chunks. Larger parameters
    // and terrains are refused as corrupt.
    MAP_MAX_CHUNKS = 63,
};

// The scratch record of one bloat run: the parameters as the source holds them, then the
// objects the props, ground-cover, terrain and collision rows build from their freshly
// written bloated bytes for the rows after them.
struct MapBloatContext {
    MapParams params;
    Props* props;
    ZnGroundCover* groundCover;
    TrnTerrain* terrain;
    CollObject* collision;
};

// A dependency list is a packed name list (NUL after every name, an empty name at the end)
// or null.
struct MapSectionDesc {
    void (*create)(const float extent[2], u32 type, u32 level, MsProgress* progress, MapInstance* map);
    void (*destroy)(u32 level, MapInstance* map);
    bool (*import)(u32 level, const wchar* name, u32 type, u32 bytes, const u8* data, const wchar* deps,
                   MsProgress* progress, MapInstance* map);
    void (*exportOp)(Array<u8>* out);
    bool (*bloat)(u32 level, u32 type, u32 bytes, const u8* data, const wchar* deps, MapBloatContext* context,
                  MsProgress* progress, Array<u8>* out);
    const wchar* name;
};
// The rows by section id. Each section's code fills its own row; tests replace rows to record
// the order of the table's calls.
extern MapSectionDesc g_mapSections[MAP_SECTION_COUNT];

struct MapTypeEntry {
    u32 section;
    u32 flags;  // bit 0: the bloater neither reads nor writes the section's dependency list
};
struct MapTypeDesc {
    u32 count;
    const MapTypeEntry* entries;
    u32 level;
    u32 riffKind;
};
extern const MapTypeDesc g_mapTypes[MAP_TYPE_COUNT];

// section | level << 28 (| MAP_CHUNK_DEPENDENCIES for the dependency list).
u32 MapChunkId(u32 section, u32 level, u32 dependencies);

// Gives a dependency-list name its bloated form: (name, buffer characters, buffer, user).
typedef const wchar* (*MapNameMapper)(const wchar* name, u32 chars, wchar* buffer, void* user);

MapInstance* MapDataLoad(u32 type, const wchar* name, const void* bytes, u32 count, MsProgress* progress);
MapInstance* MapDataCreate(u32 type, const float extent[2], MsProgress* progress);
void MapDataDestroy(MapInstance* map);
// False when a section does not bloat; when it failed while a file it names (its dependency
// list's) is not in the archive yet, *waitingFor (when given) is that file's id, else 0.
bool MapDataBloat(const wchar* name, const void* bytes, u32 count, u32 type, u32 level, MsProgress* progress,
                  Array<u8>* out, MapNameMapper mapper, void* user, u32* waitingFor = nullptr);
// The first archive file that a section's dependency list names (at the level below `level`,
// which the bloat reads) and the archive does not hold yet; 0 when it holds them all or the
// data is no chunk file.
u32 MapDataFirstMissingFile(const void* bytes, u32 count, u32 type, u32 level);

// The 8 header bytes with version 3.
void MapHeaderExport(Array<u8>* out);

// Loading a map file by name (see MapLoad); the bytes Array, when given with content, is
// loaded instead, and receives the file's bytes otherwise.
MapInstance* MapLoadFile(const wchar* name, u32 type, Array<u8>* bytes, MsProgress* progress);
bool MapLoadOrCreate(const wchar* name, u32 type, bool allowCreate, MsProgress* progress);
bool MapBloatFile(u32 fileId, u32 type, const void* packed, u32 bytes, Array<u8>* out, MsProgress* progress,
                  u32* waitingFor = nullptr);
// Destroys the current map, if any, and makes map current.
void MapSetCurrent(MapInstance* map);

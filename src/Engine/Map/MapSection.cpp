// The section table and the row operations: what each row does around its section's module.
#include "Engine/Map/MapSection.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapColl.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapLoc.h"
#include "Engine/Map/MapOccluders.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapSounds.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/Pe.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/St.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/Zn.h"
#include "Host/Os/OsEndian.h"

namespace {

// Connects the map's sections to one table of create, destroy, import, export and bloat functions,
// and lists which rows each map type uses and in what order. Create and import fill the matching
// field of a map, and destroy empties it. Bloat turns a section's raw bytes into the form that is
// loaded and appends it to the output; some rows also keep the parsed result in a shared context,
// where later rows read it. The parameters must therefore come before the rows that use the
// rectangle, flags or guid, and the terrain before the paths.
const char kMapSectionFile[] = "MapSection";

// Creates and imports find their object absent; destroys find it present and clear it.
template <class T>
void ExpectAbsent(T* object) {
    if (object) EdAssertFail("!object", kMapSectionFile, __LINE__);
}
// The slot is cleared before the caller destroys the object, so the map does not point at it
// during destruction. Destroying the same section twice trips the assertion.
template <class T>
T* TakePresent(T** slot) {
    if (!*slot) EdAssertFail("object", kMapSectionFile, __LINE__);
    T* object = *slot;
    *slot = nullptr;
    return object;
}
// A map is only ever loaded in its Bloated form.
void ExpectBloated(u32 level) {
    if (level != MS_LEVEL_BLOATED) EdAssertFail("level == 2", kMapSectionFile, __LINE__);
}
// Stops only the server type; the client and full types both pass.
void RefuseServerBloat(u32 type) {
    if (type == MAP_TYPE_SERVER) EdAssertFail("Only servers can bloat server maps", kMapSectionFile, __LINE__);
}
// Appends to what the output already holds. The data pointer is read after the growth, because
// growing can move the storage.
void CopyInto(Array<u8>* out, u32 bytes, const u8* data) {
    if (!bytes) return;
    u32 at = out->count;
    out->GrowCount(at + bytes, false);
    memcpy(out->data + at, data, bytes);
}

// ---- Header ----
bool HeaderImport(u32, const wchar*, u32, u32 bytes, const u8* data, const wchar*, MsProgress*, MapInstance*) {
    // The length is tested first, so the signature and version are not read from a section that is
    // too short.
    if (bytes < MAP_HEADER_BYTES || OsLoadLe32(data) != MAP_HEADER_SIGNATURE) return false;
    u32 version = OsLoadLe32(data + 4);
    // Only an exact match is accepted: an older version is refused just like a newer one.
    if (version != MAP_HEADER_VERSION) {
        LogPrintf(2, "Map incorrect header version (found %u, expected %u)", version, MAP_HEADER_VERSION);
        return false;
    }
    return true;
}

// ---- Map Parameters ----
void ParamsCreate(const float* extent, u32, u32, MsProgress*, MapInstance* map) {
    MapParamsDefault(&map->params, extent);
}
// Other imports read the rectangle, flags and guid stored here, so this row has to run before
// them.
bool ParamsImport(u32, const wchar* name, u32, u32 bytes, const u8* data, const wchar*, MsProgress*, MapInstance* map) {
    return MapParamsImport(&map->params, name, bytes, data);
}
bool ParamsBloat(u32 level, u32, u32 bytes, const u8* data, const wchar*, MapBloatContext* context, MsProgress*,
                 Array<u8>* out) {
    // At other levels there is nothing to produce, and that counts as success. The other bloat
    // functions here start in the same way.
    if (level != MS_LEVEL_BLOATED) return true;
    // The parameters have no separate bloated form: the bytes are passed on unchanged.
    CopyInto(out, bytes, data);
    // The later sections are bloated for this rectangle: parameters the load would refuse
    // fail the bloat here.
    return MapParamsImport(&context->params, u"FILT", bytes, data);
}

// ---- Terrain ----
void TerrainCreate(const float*, u32 type, u32, MsProgress*, MapInstance* map) {
    if (type != MAP_TYPE_CLIENT) EdAssertFail("Client cannot create server maps", kMapSectionFile, __LINE__);
    // A terrain already in place would be lost when the field is overwritten, so its absence is
    // checked first.
    ExpectAbsent(map->terrain);
    map->terrain = MapTerrainCreate(&map->params);
    // Ground cover made before the terrain has to be told about it here; it keeps its own link to
    // the terrain.
    if (map->groundCover) ZnSetTerrain(map->groundCover, map->terrain);
}
bool TerrainImport(u32 level, const wchar*, u32 type, u32 bytes, const u8* data, const wchar* deps,
                   MsProgress* progress, MapInstance* map) {
    ExpectBloated(level);
    if (type == MAP_TYPE_SERVER) EdAssertFail("Clients cannot create server maps", kMapSectionFile, __LINE__);
    ExpectAbsent(map->terrain);
    // Only the client type is imported; a section of dependencies alone has no terrain.
    if (type != MAP_TYPE_CLIENT || !bytes || !data) return false;
    static const wchar kNoNames[1] = {0};
    // A missing dependency list is replaced by an empty one, so the importer always receives a
    // string.
    map->terrain = TrnImport(map->params.rect, map->params.flags, bytes, data, deps ? deps : kNoNames, progress);
    if (map->groundCover) ZnSetTerrain(map->groundCover, map->terrain);
    return map->terrain != nullptr;
}
void TerrainDestroy(u32, MapInstance* map) { TrnDestroy(TakePresent(&map->terrain)); }
bool TerrainBloat(u32 level, u32 type, u32 bytes, const u8* data, const wchar* deps, MapBloatContext* context,
                  MsProgress* progress, Array<u8>* out) {
    if (level != MS_LEVEL_BLOATED) return true;
    if (type != MAP_TYPE_CLIENT && type != MAP_TYPE_FULL)
        EdAssertFail("Clients cannot bloat server maps", kMapSectionFile, __LINE__);
    // Converting and re-importing each take half of this row's progress. Each push needs its pop,
    // which is why the pop comes before the test of the result.
    MsProgressPush(progress, 0.5f);
    // Remembers where this row's bytes begin, since the output may already hold others. If it held
    // 100 bytes and the bloat adds 400, the import below reads 400 bytes from offset 100.
    u32 at = out->count;
    bool ok = TrnBloat(context->params.rect, bytes, data, progress, out);
    MsProgressPop(progress);
    if (!ok) return false;
    MsProgressPush(progress, 0.5f);
    static const wchar kNoNames[1] = {0};
    ExpectAbsent(context->terrain);
    // The terrain is read back from the bloated bytes, so later rows work on what the game will
    // load. PathRowBloat refuses a context without it.
    context->terrain = TrnImport(context->params.rect, context->params.flags, out->count - at, out->data + at,
                                 deps ? deps : kNoNames, progress);
    if (context->groundCover) ZnSetTerrain(context->groundCover, context->terrain);
    MsProgressPop(progress);
    return true;
}

// ---- VisData ----
void VisCreate(const float*, u32, u32, MsProgress*, MapInstance*) {}
bool VisImport(u32, const wchar*, u32, u32 bytes, const u8* data, const wchar*, MsProgress*, MapInstance* map) {
    ExpectAbsent(map->vis);
    // Data that does not parse is passed over: the map has no visibility data then.
    map->vis = MapVisDataImport(map->params.rect, bytes, data);
    return true;
}
// Does not use TakePresent, because a map may properly have no visibility data: the create row
// makes none, and an import may leave the field null.
void VisDestroy(u32, MapInstance* map) {
    MapVisDataDestroy(map->vis);
    map->vis = nullptr;
}

// ---- Mission ----
void MissionCreate(const float*, u32, u32, MsProgress*, MapInstance* map) { MapMissionDefault(&map->mission); }
bool MissionImport(u32 level, const wchar*, u32, u32 bytes, const u8* data, const wchar*, MsProgress*,
                   MapInstance* map) {
    ExpectBloated(level);
    return MapMissionImport(&map->mission, bytes, data);
}

// ---- Locations ----
void LocationsCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    ExpectAbsent(map->locations);
    map->locations = LocCreate();
}
bool LocationsImport(u32 level, const wchar*, u32, u32 bytes, const u8* data, const wchar*, MsProgress*,
                     MapInstance* map) {
    ExpectBloated(level);
    ExpectAbsent(map->locations);
    map->locations = LocImport(data, bytes);
    // A null result is how the importer reports bad data. It fails the row, and the field is left
    // empty.
    return map->locations != nullptr;
}
void LocationsDestroy(u32, MapInstance* map) { LocDestroy(TakePresent(&map->locations)); }
bool LocationsBloat(u32 level, u32 type, u32 bytes, const u8* data, const wchar*, MapBloatContext*, MsProgress*,
                    Array<u8>* out) {
    if (level != MS_LEVEL_BLOATED) return true;
    // This comes after the level test, so a server map passing through at another level does not
    // trip it.
    RefuseServerBloat(type);
    return LocBloat(data, bytes, out);
}

// ---- Collision ----
void CollisionCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    ExpectAbsent(map->collision);
    map->collision = CollCreate();
}
bool CollisionImport(u32 level, const wchar*, u32, u32 bytes, const u8* data, const wchar*, MsProgress*,
                     MapInstance* map) {
    ExpectBloated(level);
    ExpectAbsent(map->collision);
    map->collision = CollImport(bytes, data, 0);  // the outlines serve only the bloat
    return map->collision != nullptr;
}
void CollisionDestroy(u32, MapInstance* map) { CollDestroy(TakePresent(&map->collision)); }
bool CollisionBloat(u32 level, u32 type, u32 bytes, const u8* data, const wchar*, MapBloatContext* context, MsProgress*,
                    Array<u8>* out) {
    if (level != MS_LEVEL_BLOATED) return true;
    if (type != MAP_TYPE_CLIENT && type != MAP_TYPE_FULL)
        EdAssertFail("Cannot bloat server collision data", kMapSectionFile, __LINE__);
    // Collision data is the same in raw and bloated form, so it is copied as it is and then parsed
    // once for the context.
    CopyInto(out, bytes, data);
    ExpectAbsent(context->collision);
    // The load passes 0 here; the 1 keeps the outlines, which the path bloat needs.
    context->collision = CollImport(bytes, data, 1);
    return context->collision != nullptr;
}

// ---- Light ----
void LightCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    ExpectAbsent(map->light);
    map->light = MapLightCreate();
}
bool LightImport(u32, const wchar*, u32, u32 bytes, const u8* data, const wchar*, MsProgress*, MapInstance* map) {
    ExpectAbsent(map->light);
    // Imports into a new object and gives it to the map only on success. A failed import destroys
    // it, so the map never holds half-read light.
    MapLight* light = MapLightCreate();
    if (!MapLightImport(light, bytes, data)) {
        MapLightDestroy(light);
        return false;
    }
    map->light = light;
    return true;
}
void LightDestroy(u32, MapInstance* map) { MapLightDestroy(TakePresent(&map->light)); }

// ---- Sound ----
void SoundCreate(const float*, u32, u32, MsProgress*, MapInstance* map);
bool SoundImport(u32 level, const wchar*, u32, u32 bytes, const u8* data, const wchar* deps, MsProgress*,
                 MapInstance* map) {
    ExpectBloated(level);
    ExpectAbsent(map->sounds);
    // The dependency list goes along because the section refers to other files through it.
    map->sounds = MapSoundsImport(data, bytes, deps);
    return map->sounds != nullptr;
}
void SoundDestroy(u32, MapInstance* map) { MapSoundsDestroy(TakePresent(&map->sounds)); }

// ---- CubeMap ----
void CubeCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    ExpectAbsent(map->cubeMaps);
    map->cubeMaps = CubeMapCreate();
}
bool CubeImport(u32 level, const wchar*, u32, u32 bytes, const u8* data, const wchar* deps, MsProgress*,
                MapInstance* map) {
    ExpectBloated(level);
    ExpectAbsent(map->cubeMaps);
    map->cubeMaps = CubeMapImport(bytes, data, deps);
    return map->cubeMaps != nullptr;
}
void CubeDestroy(u32, MapInstance* map) { CubeMapDestroy(TakePresent(&map->cubeMaps)); }

// ---- Occluders ----
void OccCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    ExpectAbsent(map->occluders);
    map->occluders = OccludersCreate();
}
bool OccImport(u32 level, const wchar*, u32, u32 bytes, const u8* data, const wchar*, MsProgress*, MapInstance* map) {
    ExpectBloated(level);
    ExpectAbsent(map->occluders);
    map->occluders = OccludersImport(bytes, data);
    return map->occluders != nullptr;
}
void OccDestroy(u32, MapInstance* map) { OccludersDestroy(TakePresent(&map->occluders)); }

// ---- Props ----
void PropsRowCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    ExpectAbsent(map->props);
    // Reads the rectangle from the map's parameters, so they must have been created first.
    map->props = PropsCreate(map->params.rect);
}
bool PropsRowImport(u32 level, const wchar*, u32 type, u32 bytes, const u8* data, const wchar* deps, MsProgress*,
                    MapInstance* map) {
    ExpectBloated(level);
    if (type != MAP_TYPE_CLIENT) EdAssertFail("Only clients can bloat client maps", kMapSectionFile, __LINE__);
    ExpectAbsent(map->props);
    // A section without data is passed as length 0, whatever length came with it. The last
    // argument is false for a load and true for the bloat.
    map->props = PropsImport(map->params.rect, data ? bytes : 0, data, deps, false);
    return map->props != nullptr;
}
void PropsRowDestroy(u32, MapInstance* map) { PropsDestroy(TakePresent(&map->props)); }
bool PropsRowBloat(u32 level, u32 type, u32 bytes, const u8* data, const wchar* deps, MapBloatContext* context,
                   MsProgress* progress, Array<u8>* out) {
    if (level != MS_LEVEL_BLOATED) return true;
    RefuseServerBloat(type);
    // An empty props section fails the bloat here, although the import above accepts one.
    if (!data || !bytes) return false;
    // The conversion is taken as nine tenths of the work and reading the result back as one tenth.
    MsProgressPush(progress, 0.9f);
    // Marks the start of this row's output, so that only the new bytes are imported again below.
    u32 at = out->count;
    bool ok = PropsBloat(bytes, data, deps, progress, out);
    MsProgressPop(progress);
    if (!ok) return false;
    MsProgressPush(progress, 0.1f);
    ExpectAbsent(context->props);
    // The props stay in the context for later rows, which receive the whole context.
    context->props = PropsImport(context->params.rect, out->count - at, out->data + at, deps, true);
    MsProgressPop(progress);
    return context->props != nullptr;
}

// ---- PathEngine ----
void PeRowCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    ExpectAbsent(map->pathEngine);
    map->pathEngine = PeCreate();
    // Creation can fail here, and the failure is asserted because a create function has no result
    // to report it with.
    if (!map->pathEngine) EdAssertFail("pathEngine", kMapSectionFile, __LINE__);
}
bool PeRowImport(u32 level, const wchar*, u32, u32 bytes, const u8* data, const wchar*, MsProgress*, MapInstance* map) {
    ExpectBloated(level);
    ExpectAbsent(map->pathEngine);
    // Null data is passed as length 0, so the length never promises bytes that are not there.
    map->pathEngine = PeImport(data ? bytes : 0, data);
    return map->pathEngine != nullptr;
}
void PeRowDestroy(u32, MapInstance* map) { PeDestroy(TakePresent(&map->pathEngine)); }
// The mesh is the library's own form: carried over as it is.
bool PeRowBloat(u32 level, u32, u32 bytes, const u8* data, const wchar*, MapBloatContext*, MsProgress*,
                Array<u8>* out) {
    if (level != MS_LEVEL_BLOATED) return true;
    u32 at = out->count;
    out->GrowCount(at + bytes, false);
    // With no bytes the data pointer may be null, and memcpy must not be given a null pointer even
    // for a length of 0.
    if (bytes) memcpy(out->data + at, data, bytes);
    return true;
}

// ---- Path ----
void PathRowCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    ExpectAbsent(map->path);
    const Vec2 origin = {0, 0};
    // The path is tied to the map by the guid in its parameters, here and in the import, so the
    // parameters must be set before.
    map->path = PathCreate(map->params.guid, 1, &origin);
}
bool PathRowImport(u32 level, const wchar*, u32, u32 bytes, const u8* data, const wchar*, MsProgress*,
                   MapInstance* map) {
    ExpectBloated(level);
    ExpectAbsent(map->path);
    map->path = PathImport(map->params.guid, data ? bytes : 0, data);
    return map->path != nullptr;
}
void PathRowDestroy(u32, MapInstance* map) { PathDestroy(TakePresent(&map->path)); }
bool PathRowBloat(u32 level, u32 type, u32 bytes, const u8* data, const wchar*, MapBloatContext* context,
                  MsProgress* progress, Array<u8>* out) {
    if (level != MS_LEVEL_BLOATED) return true;
    RefuseServerBloat(type);
    // Props are optional: a map without them builds its paths from the terrain and the
    // collision outlines alone.
    if (!context->terrain) return false;
    // The first argument is the top byte of the flags: 0x03000001 gives 3. Props and collision
    // reach the path builder through the context.
    return PathBloat(context->params.flags >> 24, context, data ? bytes : 0, data, out, progress);
}

// ---- Sight ----
void SightCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    ExpectAbsent(map->sight);
    // Needs both the guid and the rectangle, so this row too depends on the parameters being in
    // place.
    map->sight = StCreate(map->params.guid, map->params.rect);
}
bool SightImport(u32 level, const wchar*, u32, u32 bytes, const u8* data, const wchar*, MsProgress*, MapInstance* map) {
    ExpectBloated(level);
    ExpectAbsent(map->sight);
    map->sight = StImport(map->params.guid, map->params.rect, data ? bytes : 0, data);
    return map->sight != nullptr;
}
void SightDestroy(u32, MapInstance* map) { StDestroy(TakePresent(&map->sight)); }
bool SightBloat(u32 level, u32 type, u32 bytes, const u8* data, const wchar*, MapBloatContext* context,
                MsProgress* progress, Array<u8>* out) {
    if (level != MS_LEVEL_BLOATED) return true;
    RefuseServerBloat(type);
    // Without props the ground cover alone blocks sight.
    return StBloat(context, bytes, data, progress, out);
}

// The first number of each entry is a row of g_mapSections, and the sequence matters: 12, the
// parameters, stands right after the header because later rows read them. Zones (3) precede the
// terrain (2), and the environment (9) precedes the sounds (18).
const MapTypeEntry kClient[] = {{0, 0}, {12, 0}, {4, 0},  {3, 0},  {14, 0}, {19, 0}, {2, 0},  {7, 0},  {6, 0}, {8, 0},
                                {9, 0}, {10, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}};
// The client's rows in the same sequence, with the two editor rows added: 1 after the parameters
// and 13 at the end.
const MapTypeEntry kFull[] = {{0, 0},  {12, 0}, {1, 0},  {4, 0},  {3, 0},  {14, 0}, {19, 0},
                              {2, 0},  {7, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {15, 0},
                              {16, 0}, {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}, {13, 0}};
// Leaves out what a server list has no row for, such as zones, water, environment, light and
// sounds. The props and the terrain are the two entries with 1 as their second number.
const MapTypeEntry kServer[] = {{0, 0}, {12, 0}, {4, 1}, {2, 1}, {7, 0}, {8, 0}, {10, 0}, {17, 0}, {22, 0}};

}  // namespace

// A row's position is its section number, so rows must not be moved or removed; unused ones stay
// as empty rows to keep the numbers. The columns are create, destroy, import, export, bloat and
// name. A null column means that the section has no such step: only the header has an export, for
// example.
MapSectionDesc g_mapSections[MAP_SECTION_COUNT] = {
    {nullptr, nullptr, HeaderImport, MapHeaderExport, nullptr, u"Header"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, u"Editor (old)"},
    {TerrainCreate, TerrainDestroy, TerrainImport, nullptr, TerrainBloat, u"Terrain"},
    {MapZonesRowCreate, MapZonesRowDestroy, MapZonesRowImport, nullptr, MapZonesRowBloat, u"Zones"},
    {PropsRowCreate, PropsRowDestroy, PropsRowImport, nullptr, PropsRowBloat, u"Props"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, u"Obsolete (1)"},
    {MapWaterRowCreate, MapWaterRowDestroy, MapWaterRowImport, nullptr, nullptr, u"Water"},
    {MissionCreate, nullptr, MissionImport, nullptr, nullptr, u"Mission"},
    {PathRowCreate, PathRowDestroy, PathRowImport, nullptr, PathRowBloat, u"Path"},
    {MapEnvRowCreate, MapEnvRowDestroy, MapEnvRowImport, nullptr, nullptr, u"Environment"},
    {LocationsCreate, LocationsDestroy, LocationsImport, nullptr, LocationsBloat, u"Locations"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, u"Obsolete (2)"},
    {ParamsCreate, nullptr, ParamsImport, nullptr, ParamsBloat, u"Map Parameters"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, u"Editor"},
    {CollisionCreate, CollisionDestroy, CollisionImport, nullptr, CollisionBloat, u"Collision"},
    {LightCreate, LightDestroy, LightImport, nullptr, nullptr, u"Light"},
    {MapShoreRowCreate, MapShoreRowDestroy, MapShoreRowImport, nullptr, nullptr, u"Shore"},
    {SightCreate, SightDestroy, SightImport, nullptr, SightBloat, u"Sight"},
    {SoundCreate, SoundDestroy, SoundImport, nullptr, nullptr, u"Sound"},
    {CubeCreate, CubeDestroy, CubeImport, nullptr, nullptr, u"CubeMap"},
    {VisCreate, VisDestroy, VisImport, nullptr, nullptr, u"VisData"},
    {OccCreate, OccDestroy, OccImport, nullptr, nullptr, u"Occluders"},
    {PeRowCreate, PeRowDestroy, PeRowImport, nullptr, PeRowBloat, u"PathEngine"},
};

// The position is the map type. The first number must equal the length of the list beside it (19,
// 21 and 9), so adding a row to a list means changing it here too. The full list serves two types,
// one at the raw level and one at the bloated level.
const MapTypeDesc g_mapTypes[MAP_TYPE_COUNT] = {
    {19, kClient, MS_LEVEL_BLOATED, 3},
    {21, kFull, MS_LEVEL_RAW, 1},
    {9, kServer, MS_LEVEL_BLOATED, 1},
    {21, kFull, MS_LEVEL_BLOATED, 1},
};

namespace {

// The sounds come after the environment in every map type (tests may put other rows in the
// environment's place).
void SoundCreate(const float*, u32, u32, MsProgress*, MapInstance* map) {
    // The check applies only while the environment row still has its usual create function; with
    // another in its place, a missing environment is accepted.
    if (g_mapSections[MAP_SECTION_ENVIRONMENT].create == MapEnvRowCreate && !map->environment)
        EdAssertFail("map->environment", kMapSectionFile, __LINE__);
    ExpectAbsent(map->sounds);
    map->sounds = MapSoundsCreate();
}

}  // namespace

// Appends the same two little-endian words that HeaderImport checks, signature first and version
// at offset 4, so the two functions must change together.
void MapHeaderExport(Array<u8>* out) {
    u32 at = out->count;
    out->GrowCount(at + MAP_HEADER_BYTES, false);
    OsStoreLe32(out->data + at, MAP_HEADER_SIGNATURE);
    OsStoreLe32(out->data + at + 4, MAP_HEADER_VERSION);
}

// Packs a chunk's identity into one word: the section in the low 24 bits and the level in the top
// four. Section 4 at level 1 gives 0x10000004. A nonzero dependencies value, whatever its size,
// adds the same flag.
u32 MapChunkId(u32 section, u32 level, u32 dependencies) {
    // The limits keep the fields apart: level 16 shifted by 28 would drop out of the word and give
    // the same id as level 0.
    if (section >= 0x1000000 || level >= 16)
        EdAssertFail("section < 0x1000000 && level < 16", kMapSectionFile, __LINE__);
    return section | level << 28 | (dependencies ? (u32)MAP_CHUNK_DEPENDENCIES : 0);
}

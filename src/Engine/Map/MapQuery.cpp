// Questions other modules ask of the current map: altitude, lines, picks and surface kinds, terrain layout, mission
// points and cube maps. Each is answered by the section that knows, in a fixed order.
#include <float.h>
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapColl.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/Pe.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/St.h"
#include "Engine/Map/TrnQuery.h"
#include "Engine/Map/TrnTex.h"
#include "Snd/Snd.h"

namespace {

// Answers other modules' questions by passing them to the section of the current map that holds
// the data, and settles what is returned when that section is absent. Altitude comes from the path
// engine if it is active, otherwise from the terrain and then from the prop of the point's plane.
// Line tests go through a function held by the map, and the sound engine's occlusion test uses the
// same route. Most other functions clear their outputs first and then ask one section. Altitudes
// grow downwards: the upward normal is (0, 0, -1).
const char kMapQueryFile[] = "MapQuery";

// Used where a loaded map is a precondition. Functions that must also answer without a map call
// MapGetCurrent themselves and test the result.
MapInstance* Current() {
    MapInstance* map = MapGetCurrent();
    if (!map) EdAssertFail("MapIsLoaded()", kMapQueryFile, __LINE__);
    return map;
}

// The terrain's answer for the disc at (x, y); the altitude is 0 when it fails.
bool TerrainAltitude(const MapInstance* map, float x, float y, float radius, float* altitude, Vec3* normal) {
    *altitude = 0;
    if (!map->terrain) return false;
    const Vec3 disc = {x, y, radius};
    bool ok = TrnQueryAltitude(map->terrain, &disc, altitude, normal) != 0;
    // The query was given the caller's variable directly, so it is cleared again in case a failed
    // query wrote to it.
    if (!ok) *altitude = 0;
    return ok;
}

}  // namespace

// ---- altitude and ground ----

bool MapQueryAltitude(const MapPoint* point, float* altitude, float radius, Vec3* normal) {
    MapInstance* map = Current();
    // An active path engine answers alone: the radius, the plane, the terrain and the props are
    // not looked at, and the normal is straight up.
    if (PeIsActive(map->pathEngine)) {
        if (normal) *normal = {0, 0, -1};
        const Vec2 at = {point->x, point->y};
        float a = 0;
        bool ok = PeQueryAltitude(map->pathEngine, &at, &a);
        if (altitude) *altitude = ok ? a : 0;
        return ok;
    }
    float x = point->x, y = point->y;
    const float* r = map->params.rect;
    // Written as a negated range test so that a NaN coordinate also counts as outside; with plain
    // less-than tests it would slip through.
    if (!(x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3])) {
        LogPrintf(2, "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", x, y, point->plane,
                  r[0], r[1], r[2], r[3]);
        // The point is moved one unit inside the edge, or by the map's whole extent if that is
        // below one. With x from 0 to 100, 150 becomes 99 and -5 becomes 1. The negated lower
        // tests also turn NaN into the lower bound.
        float mx = r[2] - r[0] < 1 ? r[2] - r[0] : 1, my = r[3] - r[1] < 1 ? r[3] - r[1] : 1;
        if (!(x >= r[0] + mx)) x = r[0] + mx;
        if (x > r[2] - mx) x = r[2] - mx;
        if (!(y >= r[1] + my)) y = r[1] + my;
        if (y > r[3] - my) y = r[3] - my;
    }
    float terrain = 0;
    bool ok = TerrainAltitude(map, x, y, radius, &terrain, normal);
    // Stored before the plane is examined, so a caller still receives the terrain's altitude when
    // a later prop step returns false.
    if (altitude) *altitude = terrain;
    if (point->plane == 0) return ok;
    // On a prop's plane the terrain's slope does not apply, so the normal just filled in is
    // replaced by straight up.
    if (normal) *normal = {0, 0, -1};
    // The prop's answer has nowhere to go without an altitude pointer, so such a call on a plane
    // other than 0 returns false.
    if (!altitude) return false;
    // A prop's walkable plane: the higher of the prop's surface and the terrain.
    u32 prop = 0, block = 0;
    if (!map->path || !map->props || !PathGetProp(map->path, point->plane, &prop, &block) ||
        prop >= PropsGetCount(map->props))
        return false;
    const Vec3 at = {x, y, terrain};
    float surface = 0;
    if (!PropsQueryAltitude(map->props, prop, block, &at, radius, &surface)) return false;
    // Smaller is higher: with terrain at -100, a surface at -150 replaces it, while one at -50
    // leaves -100.
    if (surface < terrain) *altitude = surface;
    return true;
}

// Returns 0 on failure, even if the query had already stored a terrain altitude. Callers that must
// tell failure from a true altitude of 0 need MapQueryAltitude.
float MapGetAltitude(const MapPoint* point, float radius) {
    float altitude = 0;
    if (!MapQueryAltitude(point, &altitude, radius, nullptr)) return 0;
    return altitude;
}

// Here the terrain is expected to answer, so a failure is asserted; the value is then 0.
float MapGetTerrainAltitude(float x, float y, float radius) {
    MapInstance* map = Current();
    float altitude = 0;
    if (!TerrainAltitude(map, x, y, radius, &altitude, nullptr))
        EdAssertFail("TrnQueryAltitude", kMapQueryFile, __LINE__);
    return altitude;
}

void MapGetGroundNormal(const MapPoint* point, float radius, Vec3* normal) {
    MapInstance* map = Current();
    *normal = {0, 0, -1};
    // The upward normal set above stands for points on a prop's plane and for maps without
    // terrain.
    if (point->plane != 0 || !map->terrain) return;
    const Vec3 disc = {point->x, point->y, radius};
    TrnQueryNormalDisc(map->terrain, &disc, normal);
}

// True also when there is no map or no path section, since nothing can then be out of step.
bool MapIsPathDataValid() {
    MapInstance* map = MapGetCurrent();
    return !map || !map->path || PathIsInSync(map->path);
}

// ---- lines, rays and picks ----

bool MapSectionsLineTest(MapInstance* map, const float from[3], const float to[3], MapLineQuery* query) {
    // A line of no length hits nothing and returns before the hit fraction is written, so the
    // caller's value stays.
    if (from[0] == to[0] && from[1] == to[1] && from[2] == to[2]) return false;
    bool hit = map->sight && StQueryLine(map->sight, from, to, query->flags, &query->hitFraction, 0);
    if (!hit) query->hitFraction = 1;
    // The terrain gets a query of its own so that its result can be compared with the sight result
    // instead of overwriting it.
    MapLineQuery terrain = {query->flags, 1};
    // The terrain takes part only if the caller sets 0x10, and the hit nearer to the start wins:
    // sight at 0.6 and terrain at 0.4 give 0.4.
    if ((query->flags & 0x10) && MapTerrainLineTest(map, from, to, &terrain) &&
        (!hit || terrain.hitFraction < query->hitFraction)) {
        query->hitFraction = terrain.hitFraction;
        hit = true;
    }
    return hit;
}

bool MapIntersectLine(const float from[3], const float to[3], MapLineQuery* query) {
    // Set before the early return, so a caller without a map still reads a full, unblocked line.
    query->hitFraction = 1.0f;
    MapInstance* map = MapGetCurrent();
    if (!map || !map->intersectLine) return false;
    return map->intersectLine(map, from, to, query);
}

int MapSoundOcclusionLine(const float from[3], const float to[3], float* hitFraction) {
    // The third answer, -1, means that there is no map to ask; the hit fraction is not written
    // then.
    if (!MapIsLoaded()) return -1;
    // Props (with their sight blockers) and the terrain stand between a sound and the ear.
    MapLineQuery query{28, 1.0f};
    bool hit = MapIntersectLine(from, to, &query);
    *hitFraction = query.hitFraction;
    return hit ? 1 : 0;
}

namespace {
// The sound engine asks the map whether a positioned sound is heard through a wall.
const bool s_occlusionRegistered = (SndSetOcclusionLine(MapSoundOcclusionLine), true);
}  // namespace

void MapSetSightBlockerState(u32 objectId, u32 value) {
    MapInstance* map = Current();
    if (map->sight) StSetBlockerState(map->sight, objectId, value);
}

bool MapIntersectTerrainRay(const Vec3* origin, const Vec3* direction, float* distance) {
    MapInstance* map = Current();
    return map->terrain && TrnIntersectRay(map->terrain, origin, direction, distance) != 0;
}

// Empties the profile first, then copies x, y and z of each point the terrain returns. The points
// are copied whether or not the query reports a touch.
bool MapIntersectTerrainLine(const Vec2* from, const Vec2* to, Array<Vec3>* profile) {
    MapInstance* map = Current();
    profile->count = 0;
    if (!map->terrain) return false;
    Array<TrnProfilePoint> points;
    const float a[2] = {from->x, from->y}, b[2] = {to->x, to->y};
    bool touched = TrnQueryLineProfile(map->terrain, a, b, &points);
    for (u32 i = 0; i < points.count; i++) profile->Add({points.data[i].x, points.data[i].y, points.data[i].z});
    return touched;
}

// ---- terrain layout ----

float* MapGetRect(float out[4]) {
    MapInstance* map = MapGetCurrent();
    // Without a map the rectangle is all zeros, so this can be called before loading.
    for (int i = 0; i < 4; i++) out[i] = map ? map->params.rect[i] : 0.0f;
    return out;
}

// Needs no loaded map. Kinds 0 and 1 are accepted; another kind asserts and leaves both sizes 0.
void MapGetTerrainUnit(u32 kind, float size[2]) {
    size[0] = size[1] = 0;
    if (kind > 1) {
        EdAssertFail("kind <= 1", kMapQueryFile, __LINE__);
        return;
    }
    TrnGetUnitSize(size, kind);
}

void MapGetTerrainVertexRect(u32 rect[4]) {
    MapInstance* map = Current();
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (map->terrain) TrnGetVertexRect(rect, map->terrain);
}

bool MapGetTerrainCellsInRect(const float rect[4], u32 level, u32 range[4], u32* centre, u32* fullSize) {
    if (!range) {
        EdAssertFail("range", kMapQueryFile, __LINE__);
        return false;
    }
    MapInstance* map = Current();
    return map->terrain && TrnGetCellsInRect(map->terrain, rect, level, range, centre, fullSize) != 0;
}

void MapIterTerrainHeights(TrnHeightCursor* cursor, const u32 rect[4]) {
    TrnIterHeights(cursor, Current()->terrain, rect);
}

void MapIterTerrainTypes(TrnByteCursor* cursor, const u32 rect[4]) { TrnIterTypes(cursor, Current()->terrain, rect); }

// The count is cleared first, so a loop over the result runs zero times when there is no terrain.
const u16* MapGetTerrainTextureInfo(u32* count) {
    MapInstance* map = Current();
    *count = 0;
    return map->terrain ? TrnGetTextureColors(map->terrain, count) : nullptr;
}

const u32* MapGetTerrainSurfaceTypes(u32* count) {
    MapInstance* map = Current();
    *count = 0;
    return map->terrain ? TrnGetSurfaceTypes(map->terrain, count) : nullptr;
}

HGrTexture MapGetTerrainLightmap(u32 x, u32 y, u32* level) {
    MapInstance* map = Current();
    if (level) *level = 0;
    // Cell indices run from 0 to the count minus one; an index outside gives no texture, and the
    // level stays 0.
    if (!map->terrain || x >= map->terrain->cellsX || y >= map->terrain->cellsY) return nullptr;
    return TrnGetLightTexture(map->terrain, x, y, level);
}

// ---- mission data and cube maps ----

void MapGetTopViewCamera(Vec3* eye, Vec3* target) {
    MapInstance* map = Current();
    *eye = map->mission.eye;
    *target = map->mission.target;
}

u32 MapGetMissionPointCount(u32 list) {
    if (list > 2) EdAssertFail("list <= 2", kMapQueryFile, __LINE__);
    return Current()->mission.points[list].count;
}

// The result points into the map's own array, so it must not be kept beyond the map. An index
// equal to the count already gives null.
const MapMissionPoint* MapGetMissionPoint(u32 list, u32 index) {
    if (list > 2) EdAssertFail("list <= 2", kMapQueryFile, __LINE__);
    const Array<MapMissionPoint>& points = Current()->mission.points[list];
    return index < points.count ? &points.data[index] : nullptr;
}

HGrTextureCube MapGetCubeMapAt(const Vec3* position) { return CubeMapGetAt(Current()->cubeMaps, position); }

// Unlike the lookup by position, this one accepts that no map is loaded and returns null.
HGrTextureCube MapGetCubeMapById(u32 id) {
    MapInstance* map = MapGetCurrent();
    return map ? CubeMapGetById(map->cubeMaps, id) : nullptr;
}

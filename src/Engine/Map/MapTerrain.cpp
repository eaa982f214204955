// The map facade's terrain and visibility: the empty terrain of a map without terrain data,
// the terrain's line test, the per-frame hooks (visibility tables, terrain update and draw,
// cinematics, preferences) and the facade's terrain entries.
#include "Engine/Map/MapTerrain.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/TrnQuery.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/TrnUpdate.h"

namespace {

// Returns true when the height grid or the rays were redone. Without terrain the tables keep what
// they held and no water is reported.
bool VisibilityUpdate(MapInstance* map, const Vec3* eye, bool* water) {
    *water = false;
    if (!map->terrain) return false;
    // The water threshold is the environment's surface altitude as a z (0 without one).
    float z = map->environment ? -EnvGetWaterAltitude(map->environment) : 0;
    return MapVisUpdate(map->terrain, map->vis, map->params.rect, eye->x, eye->y, eye->z, z, water);
}

void VisibilityMarkAll(MapInstance*) { MapVisMarkAllVisible(); }

void VisibilityDebug(MapInstance* map) { MapVisDebugUpdate(map->terrain, map->params.rect); }
void VisibilityDebugModels(MapInstance*, Array<HGrModel>* list) { MapVisDebugAddModels(list); }
void VisibilityDebugLists(MapInstance*, Array<HGrModel>* list) { MapVisDebugAddLists(list); }

void TerrainUpdate(MapInstance* map, const Vec3* eye, const Vec3* target, u32 flag) {
    if (map->terrain) TrnUpdateFrame(map->terrain, eye, target, flag);
}

void TerrainDraw(MapInstance* map, Array<HGrModel>* list, u32 pass) {
    if (map->terrain) TrnDraw(map->terrain, pass, list);
}

// Null without a current map or when that map has no terrain; the facade entries below then do
// nothing.
TrnTerrain* CurrentTerrain() {
    MapInstance* map = MapGetCurrent();
    return map ? map->terrain : nullptr;
}

}  // namespace

// Switching off also puts the task mode to 1, whatever it was before; switching on leaves it
// alone.
void MapTerrainCinematic(MapInstance* map, bool on) {
    if (!map->terrain) return;
    TrnSetUpdateMode(map->terrain, on ? 1 : 0);
    if (!on) TrnSetTaskMode(map->terrain, 1);
}

// The map may be null: the detail factor needs no terrain, and the scale call is then given a null
// one.
void MapTerrainPreferenceChanged(MapInstance* map, u32 pref, u32 value) {
    if (pref != MAP_PREF_HIGH_DETAIL) return;
    TrnSetDetailFactor(value ? 2 : 1);
    TrnSetLodScale(map ? map->terrain : nullptr, value ? 10.0f : 1.0f);
}

TrnTerrain* MapTerrainCreate(const MapParams* params) {
    float rect[4] = {params->rect[0], params->rect[1], params->rect[2], params->rect[3]};
    const float limit = (float)(TRN_CELL * TRN_MAX_CELLS);
    if (rect[2] - rect[0] > limit || rect[3] - rect[1] > limit) {
        LogPrintf(2, "Terrain: the map is larger than a terrain may be; its terrain covers %u x %u cells.",
                  TRN_MAX_CELLS, TRN_MAX_CELLS);
        // The cut keeps the left edge and the rect[3] edge, from which the visibility code counts
        // columns and rows, so cell 0, 0 stays in its corner and the excess is lost on the right
        // and at low y. It works on a copy, so the map's own rectangle is unchanged.
        if (rect[2] - rect[0] > limit) rect[2] = rect[0] + limit;
        if (rect[3] - rect[1] > limit) rect[1] = rect[3] - limit;
    }
    return TrnCreate(rect, params->flags);
}

bool MapTerrainLineTest(MapInstance* map, const float from[3], const float to[3], MapLineQuery* query) {
    if (!(query->flags & 0x10) || !map->terrain) return false;
    const Vec3 a = {from[0], from[1], from[2]}, b = {to[0], to[1], to[2]};
    float t = 0;
    if (!TrnIntersectLine(map->terrain, &a, &b, &t)) return false;
    if (t < query->hitFraction) query->hitFraction = t;
    return true;
}

// Sets only the entries of these two sections and leaves the rest of the record as it was.
void MapTerrainSetHooks(MapSectionHooks* h) {
    h->visibilityUpdate = VisibilityUpdate;
    h->visibilityMarkAll = VisibilityMarkAll;
    h->terrainUpdate = TerrainUpdate;
    h->terrainDraw = TerrainDraw;
    h->visibilityResetCache = MapVisResetCache;
    h->visibilityDebug = VisibilityDebug;
    h->visibilityDebugModels = VisibilityDebugModels;
    h->visibilityDebugLists = VisibilityDebugLists;
    h->visibilityReleaseDebug = MapVisReleaseDebug;
    h->cinematic = MapTerrainCinematic;
    h->preferenceChanged = MapTerrainPreferenceChanged;
}

bool MapBloatTerrainTexture(const void* bytes, u32 size, Array<u8>* out) { return TrnBloatTexture(bytes, size, out); }

// The value is not kept here, so a call without a current terrain is lost.
void MapSetTerrainTaskMode(u32 value) {
    if (TrnTerrain* t = CurrentTerrain()) TrnSetTaskMode(t, value);
}

void MapSetTerrainUpdateMode(u32 value) {
    if (TrnTerrain* t = CurrentTerrain()) TrnSetUpdateMode(t, value);
}

void MapApplyPrefs() {
    if (TrnTerrain* t = CurrentTerrain()) TrnPrefsApply(t);
}

// Flips the lowest bit and keeps the others.
void MapToggleTerrainDebug() {
    if (TrnTerrain* t = CurrentTerrain()) t->debug ^= 1;
}

// Switches the use of the VisData tops and drops the cached chunks, so the next update rebuilds
// the grid.
void MapToggleVisDebug() { MapVisToggleData(); }

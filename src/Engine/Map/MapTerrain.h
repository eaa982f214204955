// The map's terrain and visibility glue: the terrain a map without terrain data gets, the
// line test of the terrain, and the per-frame hooks of both sections.
#pragma once
#include "Base/Rtl/Types.h"
#include "Engine/Map/Map.h"

struct MapParams;
struct MapSectionHooks;
struct TrnTerrain;

// An empty terrain for the map rectangle (held to the largest terrain a map may create).
TrnTerrain* MapTerrainCreate(const MapParams* params);
// Flag 0x10 asks for the terrain: the fraction of the line at its first hit from above.
bool MapTerrainLineTest(MapInstance* map, const float from[3], const float to[3], MapLineQuery* query);
// The terrain's switches of a cinematic and of the high-detail preference.
void MapTerrainCinematic(MapInstance* map, bool on);
void MapTerrainPreferenceChanged(MapInstance* map, u32 pref, u32 value);
// The terrain's and the visibility's entries of the frame hooks.
void MapTerrainSetHooks(MapSectionHooks* hooks);

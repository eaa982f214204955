// The overlays' side of the map instance: the list each map keeps, its frame hooks, and its
// end with the map.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

struct MapInstance;
struct MapSectionHooks;

// The overlays' entries of the frame hooks: the camera-moved mark and the draw.
void MapOverlaySetHooks(MapSectionHooks* hooks);
// Frees the map's overlay list; an overlay still open then is a programming error.
void MapOverlaysFree(MapInstance* map);
// The running time of the map's overlays (seconds since the list was last empty).
double MapOverlayGetTime(const MapInstance* map);

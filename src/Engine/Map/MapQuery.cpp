// Queries of the current map.
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"

bool MapIsLoaded() { return PropGet(PROP_SLOT_MAP) != nullptr; }

bool MapIntersectLine(const float from[3], const float to[3], MapLineQuery* query) {
    query->hitFraction = 1.0f;
    MapInstance* map = (MapInstance*)PropGet(PROP_SLOT_MAP);
    if (!map || !map->intersectLine) return false;
    return map->intersectLine(map, from, to, query);
}

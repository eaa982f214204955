// The current map, as far as the sound engine's occlusion test reaches into it: whether a
// map is loaded, and line queries against its sight blockers and terrain. The map loader
// installs the current map in property slot 5 and fills its line query.
#pragma once
#include "Base/Rtl/Types.h"

// A line query: flags in, the fraction of the line at the first hit out (1 when nothing
// was hit).
struct MapLineQuery {
    u32 flags;
    float hitFraction;
};

struct MapInstance;
typedef bool (*MapLineTest)(MapInstance* map, const float from[3], const float to[3], MapLineQuery* query);

struct MapInstance {
    MapLineTest intersectLine;
};

// True when the calling thread's client context holds a current map.
bool MapIsLoaded();
// Tests the line from -> to against the current map; false (no hit) without a map.
bool MapIntersectLine(const float from[3], const float to[3], MapLineQuery* query);

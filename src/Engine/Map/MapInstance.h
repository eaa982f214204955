// The map instance: every section object of the loaded map and the state of its frame hooks.
// The current map is slot 5 of the calling thread's property context; all of the map code
// runs on the game thread.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/Map.h"
#include "Gr/Gr.h"

// Section objects. Each is null until its section is created or imported.
struct CollObject;
struct CubeMapObject;
struct EnvInstance;
struct LocLists;
struct MapLight;
struct MapOverlayList;
struct MapShore;
struct MapSounds;
struct MapVisData;
struct MapWater;
struct Occluders;
struct PathContext;
struct PeObject;
struct Props;
struct StSight;
struct TrnTerrain;
struct ZnGroundCover;

// The map's global description: the rectangle, the flags word whose top byte is the
// parameter version, and the map's identity for the path and sight sections.
struct MapParams {
    float rect[4];  // min x, min y, max x, max y
    u32 flags;
    u32 guid[4];
};

enum : u32 {
    MAP_PARAMS_FLAG_V3 = 0x20,  // set for parameter version 3 and above
};

struct MapMissionPoint {
    float x, y;
    float angle;  // radians
    u32 value;
};

struct MapMission {
    Array<MapMissionPoint> points[3];
    Vec3 eye, target;  // the loading-screen camera
};

enum : u32 {
    MAP_UPDATED = 0x1,  // update flags: the first MapUpdate has run
    MAP_FLUSHED = 0x2,  // the device finished its work after the first update

    MAP_DRAW_OVERLAYS = 0x1,  // draw flags
    MAP_DRAW_WATER = 0x2,     // water is visible (rewritten by every update)
};

struct MapInstance {
    u32 type = 0;
    MapParams params = {};
    MapMission mission;
    PathContext* path = nullptr;
    PeObject* pathEngine = nullptr;
    Props* props = nullptr;
    StSight* sight = nullptr;
    TrnTerrain* terrain = nullptr;
    CollObject* collision = nullptr;
    u32 id = 0;
    u32 frame = 0;
    Vec3 eye = {}, target = {}, up = {};  // the camera of the last update
    u32 cinematic = 0;
    u32 updateFlags = 0;
    CubeMapObject* cubeMaps = nullptr;
    u32 pathOverlay = 0;
    EnvInstance* environment = nullptr;
    MapLight* light = nullptr;
    MapOverlayList* overlays = nullptr;
    u32 drawFlags = 0xFFFFFFFFu;
    Array<HGrModel> scratch;  // used only inside the reflection and top-view passes
    Occluders* occluders = nullptr;
    MapShore* shore = nullptr;
    MapSounds* sounds = nullptr;
    MapVisData* vis = nullptr;
    MapWater* water = nullptr;
    ZnGroundCover* groundCover = nullptr;
    LocLists* locations = nullptr;
    // The line query of the sections that block lines: MapSectionsLineTest (the sight
    // blockers, then the terrain).
    MapLineTest intersectLine = nullptr;
};

// A zero-filled, constructed instance; MapInstanceFree frees its own lists and the instance
// (not its section objects, which the section table destroys).
MapInstance* MapInstanceNew();
void MapInstanceFree(MapInstance* map);

// The sight blockers' and the terrain's answer to a line query (MapIntersectLine).
bool MapSectionsLineTest(MapInstance* map, const float from[3], const float to[3], MapLineQuery* query);

// The calling thread's current map, or null.
MapInstance* MapGetCurrent();

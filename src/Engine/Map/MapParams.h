// The three small sections of the map's global description: Map Parameters (the rectangle,
// the flags word and the map's identity), Mission (the loading-screen camera and three lists
// of mission points) and Light (the map's point lights).
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/MapInstance.h"

enum : u32 {
    MAP_PARAMS_SIGNATURE = 0x5943EEEFu,
    MAP_PARAMS_VERSION = 2,
    MAP_PARAMS_BYTES = 41,
    MAP_MISSION_SIGNATURE = 0x40010020u,
    MAP_MISSION_VERSION = 10,
    MAP_LIGHT_SIGNATURE = 0x4554494Cu,  // "LITE"
    MAP_LIGHT_VERSION = 2,
    MAP_LIGHT_RECORD_BYTES = 24,
};

// Centred on the origin, in whole terrain chunks (the extent must be whole chunks); version 3.
void MapParamsDefault(MapParams* params, const float extent[2]);
// Reads the chunk; the GUID is unscrambled with a key from the map's name (not empty).
bool MapParamsImport(MapParams* params, const wchar* name, u32 bytes, const u8* data);
// Replaces the version (the flags' top byte) and selects the model material set: 1 for
// version 3 and above, else 0.
void MapParamsSetVersion(MapParams* params, u32 version);
// The key the GUID is stored scrambled with: applying it twice restores the stored form.
u32 MapParamsGuidKey(const wchar* name);

// One zeroed point in each list and the camera 7000 units above the origin.
void MapMissionDefault(MapMission* mission);
// Appends the chunk's points to the lists.
bool MapMissionImport(MapMission* mission, u32 bytes, const u8* data);

struct MapLightRecord {
    float x, y, z;
    u8 colour[3];  // blue, green, red
    float intensity;
    float rangeStart, rangeEnd;
};
struct MapLight {
    Array<MapLightRecord> records;  // growth step 9
    Array<HGrLight> lights;         // one graphics light per record
};
MapLight* MapLightCreate();
bool MapLightImport(MapLight* light, u32 bytes, const u8* data);
// Appends the record and creates its point light in the default light zone.
u32 MapLightAdd(MapLight* light, const MapLightRecord* record);
void MapLightDestroy(MapLight* light);

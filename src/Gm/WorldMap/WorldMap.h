// The maps of the game view: the local map window "MapWindow" (row 23 of the window table,
// also the world map's inset) and the full-screen world map (child 133 of the view) with its
// location tags, information popup, art, explored areas, trail and frontier. The family
// hooks into the view at start-up (WorldMapInstall); everything runs on the game thread.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

enum : u32 {
    GM_MAP_NONE = 877,        // map id of no map
    GM_MAP_WINDOW_ROW = 23,   // the window table's row of the local map
    GM_MAP_WORLD_CHILD = 133, // the game view's child of the world map
    GM_MAP_TAG_CHILD_BASE = 8,
    GM_MAP_UNIT = 96,  // world units per map unit

    // Location state bits.
    GM_MAP_LOCATION_TRAVEL = 1,
    GM_MAP_LOCATION_LABEL = 2,
    GM_MAP_LOCATION_SHOWN = 4,
};

// A rectangle in map units; valid when x0 < x1 and y0 < y1, otherwise the single point
// (x0, y0).
struct GmMapRect {
    u32 x0, y0, x1, y1;
};
inline bool GmMapRectIsValid(const GmMapRect& r) { return r.x0 < r.x1 && r.y0 < r.y1; }

// A point that may be absent: no point is (+infinity, +infinity).
Vec2 GmMapNoPoint();
bool GmMapPointIsSet(Vec2 p);

// Where a district picker points and what the travel notice carries: map, region, district
// number, language (0x10000179, posted to the interface shell).
struct GmMapDistrict {
    u32 map;
    i32 region;
    u32 language;
    i32 district;
};
enum : u32 { GM_MAP_NOTICE_TRAVEL = 0x10000179 };
// Registers the local map with the window table and the world map with the view.
void WorldMapInstall();

// ---- the frames ----
// The local map window (style 0x1000: the world map's inset, the whole map at a fixed
// scale). Request 70 {x, y} sets the inset's callout point in the parent's coordinates.
u32 GmMapWindowProc(const FrMsgRecord* record, void* in, void* out);
// The world map (parameter: the world row of the current map).
u32 GmMapWorldProc(const FrMsgRecord* record, void* in, void* out);
// A location tag (parameter: the map id): request 70 answers the map id, 71 sets the style
// (0 full, 1 compact); a press on its icon notifies 6 (7 with the press's flag bit 0).
u32 GmMapCtlLocationTagProc(const FrMsgRecord* record, void* in, void* out);
u32 GmMapLocationIconProc(const FrMsgRecord* record, void* in, void* out);
// The location information popup (creation record GmMapInfoDesc); request 70 answers
// {district language, district number, map, district region}; code 6 asks to travel.
struct GmMapInfoDesc {
    u32 map;
    float x, y;  // the tag's point in the parent's coordinates
};
u32 GmMapInfoProc(const FrMsgRecord* record, void* in, void* out);
u32 GmMapInfoTabardProc(const FrMsgRecord* record, void* in, void* out);

// ---- coordinates ----
// World point to map point through a map rectangle and the current map's world rectangle.
Vec2 GmMapWorldToMap(const GmMapRect& rect, Vec2 world);
// The current map's rectangle for a map, by the current instance type.
GmMapRect GmMapGetMissionRect(u32 map);
// The point of a map's location tag on the current world, or no point.
Vec2 GmMapGetMissionTagPoint(u32 map, const GmMapRect& worldRect);

// ---- location rules ----
u32 GmMapGetLocationState(u32 map);
// The entry maps of the campaigns the player may use (world row 0-8).
void GmMapGetEntryMaps(u32 worldRow, Array<u32>* out);
// A map's side (0, 1 ... or 4 for none) and the style of a side's tint.
u32 GmMapGetMapSide(u32 map);
u32 GmMapSideStyle(u32 side);
// The active quest's map, GM_MAP_NONE without one.
u32 GmMapGetQuestMapId();
u32 GmMapDotsWanted(u32 instanceType, u32 flags);

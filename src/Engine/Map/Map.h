// The map facade: loading, bloating and unloading the current map, its frame hooks, the
// display preferences and cinematics, and the questions other modules ask of the map. Every
// function works on the calling thread's current map (game thread only).
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/MapIter.h"
#include "Gr/Gr.h"

struct MapInstance;
struct MapMissionPoint;

// A position on the map: x and y, the walkable plane (0 the terrain; n > 0 the path plane n,
// which belongs to a prop) and the path trapezoid that last held the point (null when not
// known yet; the path queries fill it, callers may leave it null).
struct MapPoint {
    float x, y;
    u32 plane;
    const void* trapezoid;
};

// A line query: flags in, the fraction of the line at the first hit out (1 when nothing
// was hit).
struct MapLineQuery {
    u32 flags;
    float hitFraction;
};
typedef bool (*MapLineTest)(MapInstance* map, const float from[3], const float to[3], MapLineQuery* query);

// The progress callback of loading and bloating: (kind, always 0; user data; fraction).
typedef void (*MapProgressProc)(u32 kind, void* user, float fraction);

// ---- lifecycle ----
// The game screen's load of a map by name (a path or an archive id name): loads stream 1 of
// an id (bloating stream 0 again once when it fails), and in the end makes an empty
// 6144 x 6144 map current instead. True when a map was loaded or created.
bool MapLoad(const wchar* name, MapProgressProc progress, void* user);
// The downloader's bloat of a packed client map (stream 0 of the id) into stream 1. When it
// stops at a file the map names that the archive does not hold yet, *waitingFor (when given)
// is that file's id: the map is not corrupt, it is bloated again when it is loaded.
bool MapBloat(u32 fileId, const void* packed, u32 bytes, Array<u8>* out, MapProgressProc progress, void* user,
              u32* waitingFor = nullptr);
// The first file a packed client map names (the models of its props, its ground textures and
// the other files its sections list) that the archive does not hold yet; 0 when all are in.
u32 MapFirstMissingFile(const void* packed, u32 bytes);
// Stops all sounds with a 500 ms fade and destroys the current map.
void MapUnload();
bool MapIsLoaded();
u32 MapGetId();
void MapSetId(u32 id);

// ---- frame hooks (between MapLoad and MapUnload, in this order every frame) ----
void MapUpdate(const Vec3* eye, const Vec3* target, float elapsed, const Vec3* up, Vec3* viewDirection);
void MapDrawReflection(u32 count, const HGrModel* models, float elapsed);
// The colour is required when the flag is asked for.
void MapDraw(Array<HGrModel>* list, Array<HGrModel>* second, float elapsed, u32* waterVisible, u32* colour);
void MapRenderTopView(const Vec3* eye, const Vec3* target, const Vec3* up, HGrTexture renderTarget);
// Flags (not 0): 1 the camera at the horizontal origin, 2 at height 0, 4 mirrored about the
// height h.
void MapSetViewTransform(u32 flags, const Vec3* eye, const Vec3* target, const Vec3* up, float h);

// ---- modes and preferences ----
void MapBeginCinematic();
void MapEndCinematic();
enum : u32 {
    MAP_PREF_VIS_DEBUG = 0,    // 0 or 1
    MAP_PREF_REFLECTION = 1,   // 0..3
    MAP_PREF_TERRAIN = 2,      // 0..4
    MAP_PREF_HIGH_DETAIL = 3,  // off or on
};
void MapSetPref(u32 pref, u32 value);
u32 MapGetPref(u32 pref);
void MapToggleOcclusionPlanes();

// ---- terrain and visibility ----
// The downloader's bloat of a terrain texture file.
bool MapBloatTerrainTexture(const void* bytes, u32 size, Array<u8>* out);
// 0 stops the terrain's background work, non-zero resumes it.
void MapSetTerrainTaskMode(u32 value);
// 0, 1 or 2: the floor of the terrain's per-frame work.
void MapSetTerrainUpdateMode(u32 value);
// The current map's terrain takes changed terrain preferences.
void MapApplyPrefs();
// Developer displays: the terrain's chunk grid; the use of the map's VisData section.
void MapToggleTerrainDebug();
void MapToggleVisDebug();
// The first word of a visibility table (kind 0 seen, 1 seen down to the water; level 0..4,
// 400 >> level entries a side, one bit each); *end the word after its last.
const u32* MapVisGetTable(u32 kind, u32 level, const u32** end);

// ---- overlays ----
// Ground decals of the current map, each a handle closed with HandleClose (every overlay of a
// map is closed before the map goes).
typedef Handle HMapOverlay;

enum : u32 {
    // Part flags.
    MAP_OVERLAY_ALPHA_PULSE = 0x1,
    MAP_OVERLAY_ADDITIVE = 0x2,
    MAP_OVERLAY_SIZE_PULSE = 0x4,
    MAP_OVERLAY_STAGE_ARG = 0x8,  // passed into the part's material stage operation
    MAP_OVERLAY_ROTATE = 0x10,
    // Part values (defaults 0.5, 0, 0.5, 0.1, 0, 2, pi / 4).
    MAP_OVERLAY_ALPHA_DEPTH = 0,
    MAP_OVERLAY_ALPHA_PHASE = 1,
    MAP_OVERLAY_ALPHA_FREQUENCY = 2,
    MAP_OVERLAY_SIZE_DEPTH = 3,
    MAP_OVERLAY_SIZE_PHASE = 4,
    MAP_OVERLAY_SIZE_FREQUENCY = 5,
    MAP_OVERLAY_SPIN = 6,  // radians a second
    MAP_OVERLAY_VALUE_COUNT = 7,
};

// Where an overlay lies: x, y, the path plane (0 the terrain) and a height hint.
struct MapOverlayPosition {
    float x, y;
    u32 plane;
    float height;
};
struct MapOverlayValue {
    u32 part, value;  // value: MAP_OVERLAY_ALPHA_DEPTH ..
    float number;
};

// A round overlay of parts (one texture each, flags optional); a radius of 1 or less is 1.
HMapOverlay MapOverlayCreate(u32 count, const HGrTexture* textures, float radius, const u32* flags);
// A rectangular overlay {min x, min y, max x, max y} in the overlay's frame; sides under 1
// unit widen to 1, an empty rectangle is a programming error.
HMapOverlay MapOverlayCreateRect(const float rect[4], u32 count, const HGrTexture* textures, const u32* flags);
// Nothing when x, y, plane and direction are as they were.
void MapOverlaySetPosition(HMapOverlay overlay, const MapOverlayPosition* at, const Vec2* direction);
void MapOverlaySetRadius(HMapOverlay overlay, float radius);
void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]);
// The texture scale is divided by the fade (above 0, at most 1).
void MapOverlaySetFade(HMapOverlay overlay, float fade);
// 0xAARRGGBB; the alpha is the base of the parts' alpha and 0 is not drawn.
void MapOverlaySetColor(HMapOverlay overlay, u32 colour);
void MapOverlaySetAlpha(HMapOverlay overlay, u8 alpha);
void MapOverlaySetTexture(HMapOverlay overlay, u32 part, HGrTexture texture);
// A new reference to the part's texture.
HGrTexture MapOverlayGetTexture(HMapOverlay overlay, u32 part);
// Sets part values; the pulsing parts must then hold together (one alpha pulse shared by all,
// depths in (0, 1], frequencies not negative).
void MapOverlaySetPartValues(HMapOverlay overlay, u32 count, const MapOverlayValue* values);
void MapOverlayShow(HMapOverlay overlay);
void MapOverlayHide(HMapOverlay overlay);

// ---- developer displays ----
// The walkable area drawn over the terrain, on or off.
void MapTogglePathOverlay();
// The walls of the path maps and the obstacles, on or off.
void MapDrawPathDebug();
// The props' next debug display (0..6, 6 normal).
void MapCyclePropDebugMode();

// ---- altitude and ground ----
// The ground under the point: the terrain's disc of the query radius, or the walkable surface
// of a prop for a point on a prop plane (the higher of the two). A point outside the map
// rectangle is logged and held inside it. The normal is optional.
bool MapQueryAltitude(const MapPoint* point, float* altitude, float radius, Vec3* normal);
// 0 when the query fails.
float MapGetAltitude(const MapPoint* point, float radius);
float MapGetTerrainAltitude(float x, float y, float radius);
// (0, 0, -1) on a prop plane, else the terrain's normal.
void MapGetGroundNormal(const MapPoint* point, float radius, Vec3* normal);
// The footstep surface: a prop's by its model flags, the terrain cell's surface flags.
u32 MapGetSurfaceKind(const MapPoint* point);

// ---- paths ----
// The walking distance between two points, at most limit + 1 (limit + 1 when there is no path
// within it); with the straight flag, or on one plane within 1 unit, the straight distance.
float MapGetPathDistance(const MapPoint* from, const MapPoint* to, float limit, bool straight);
// A path of at most maxPoints points from `from` to `to` (the start point not included); a
// count of 0 when there is none within the limit.
void MapFindPath(const MapPoint* from, const MapPoint* to, float limit, u32 maxPoints, u32* count, MapPoint* points);
// A walk from the start along the direction (its length is the distance): the points where the
// walk bends or ends. Mode 0 slides along walls, mode 1 stops at the first.
void MapTraceDirection(const MapPoint* start, const Vec2* direction, u32 mode, u32 maxPoints, u32* count,
                       MapPoint* points);
// How far a circle of the radius moving from the point by the displacement (a velocity over one
// second gives seconds) gets before it touches an obstacle that lies within the swept box
// {min x, min y, max x, max y}: the fraction of the displacement, with the obstacle's centre and
// radius; infinity when it touches none (always for a zero displacement), 0 when it already
// overlaps one.
float MapTraceObstacles(const MapPoint* point, const Vec2* velocity, float radius, const float box[4], Vec2* contact,
                        float* obstacleRadius);
// Whether the point lies on the path map as it is (not moved onto it) and in no obstacle.
bool MapIsPointOnPath(const MapPoint* point);
// Whether the point lies on the path map or within 50 units of it.
bool MapCanPlacePoint(const MapPoint* point);
// Opens (passable) or closes the path map of a prop's block; the prop is found by its id.
void MapSetPropPassable(u32 objectId, u32 block, bool passable);

// ---- lines, rays and picks ----
// The line query of the sight blockers, then (flag 0x10) the terrain.
bool MapIntersectLine(const float from[3], const float to[3], MapLineQuery* query);
// The sound engine's occlusion test over the current map (see SndSetOcclusionLine).
int MapSoundOcclusionLine(const float from[3], const float to[3], float* hitFraction);
// The state of the sight blocker of the prop with the id.
void MapSetSightBlockerState(u32 objectId, u32 value);
// The nearest prop or terrain point along the ray within 25000 units, with its plane.
bool MapPickPoint(const Vec3* origin, const Vec3* direction, Vec3* point, u32* plane);
// The nearest prop whose drawn models the ray meets; the distance shrinks to the hit.
bool MapPickProp(const Vec3* origin, const Vec3* direction, float* distance, u32* prop);
bool MapIntersectTerrainRay(const Vec3* origin, const Vec3* direction, float* distance);
// The terrain's ground profile under the segment (at least two points); true when the segment
// touched the terrain.
bool MapIntersectTerrainLine(const Vec2* from, const Vec2* to, Array<Vec3>* profile);

// ---- terrain layout ----
// The map rectangle {min x, min y, max x, max y}; all 0 without a map. Returns out.
float* MapGetRect(float out[4]);
// Kind 0 a chunk (3072 x 3072), 1 a cell (96 x 96).
void MapGetTerrainUnit(u32 kind, float size[2]);
void MapGetTerrainVertexRect(u32 rect[4]);
bool MapGetTerrainCellsInRect(const float rect[4], u32 level, u32 range[4], u32* centre, u32* fullSize);
void MapIterTerrainHeights(TrnHeightCursor* cursor, const u32 rect[4]);
void MapIterTerrainTypes(TrnByteCursor* cursor, const u32 rect[4]);
const u16* MapGetTerrainTextureInfo(u32* count);
const u32* MapGetTerrainSurfaceTypes(u32* count);
// A new reference to the light texture of the chunk holding the cell, or null.
HGrTexture MapGetTerrainLightmap(u32 x, u32 y, u32* level);

// ---- props on behalf of server objects (found by their ids; nothing when none) ----
typedef void (*PropSkinProc)(HGrTexture texture, uintptr_t parameter, u32 slot2);
void MapPropResetTextureSlot(u32 objectId, u32 slot);
void MapPropPlaySequence(u32 objectId, u32 sequence, u32 flags);
void MapPropSetVariant(u32 objectId, const float values[5]);
void MapPropSetSkin(u32 objectId, uintptr_t parameter, PropSkinProc callback);
// The model file name of a prop, null while its model is not built.
const wchar* MapGetPropName(u32 prop);
void MapGetTopViewCamera(Vec3* eye, Vec3* target);
// List 0..2; null when the index is not below the list's count.
const MapMissionPoint* MapGetMissionPoint(u32 list, u32 index);
u32 MapGetMissionPointCount(u32 list);
// The cube texture of the sample nearest to the position, or the grey default; no reference
// is added.
HGrTextureCube MapGetCubeMapAt(const Vec3* position);
// Id 1: a new reference to the first sample's texture when its flags bit 0 is set; else null.
HGrTextureCube MapGetCubeMapById(u32 id);

// ---- environment ----
// False when the current map's path data is marked as not matching the server's.
bool MapIsPathDataValid();
// Copies the look of the environment region tagged value into the one tagged tag (the base
// when no region has that tag); the seconds are not used.
void MapFadeEnvironment(u32 tag, u32 value, float seconds);
// Starts the fireworks show over the current map: six file names (FileIdName strings) and a
// style 0 or 1. MapStopFireworks ends it.
void MapStartFireworks(const wchar* const files[6], u32 style);
void MapStopFireworks();
// The water surface's height (z), 0 without a map or water.
float MapGetWaterHeight();
// The water kind 0..3 of the environment's current settings.
u32 MapGetEnvironmentValue();
// {ambient colour (3 bytes), f32 ambient intensity, sun colour (3 bytes), f32 sun intensity,
// f32 light angle} as 20 bytes (the colours padded to 4); kind 0 the environment's current
// light, 1 the base environment's.
void MapGetShadowParams(u32 kind, u8 out[20]);
// The light set the graphics use: 0 the default set, 1 the environment's zone 0, 2 zone 1.
void MapSetLightMode(u32 set);

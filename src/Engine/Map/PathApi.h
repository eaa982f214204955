// The path finder's face towards the map: the Path section's create, import, destroy and
// bloat, the owners and blocks of the prop maps, and the queries the map asks (routes, direction
// traces, obstacles, placement). Game thread only; the context's search tables are shared
// scratch space, so queries never overlap.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/Map.h"
#include "Gr/Gr.h"

struct MsProgress;
struct PathContext;
struct MapBloatContext;

// ---- section ----
// An empty path map set holding a copy of the seed points (one at (0, 0) for a map without a
// Path chunk).
PathContext* PathCreate(const u32 guid[4], u32 seedCount, const Vec2* seeds);
// Null for a section that cannot be read (logged).
PathContext* PathImport(const u32 guid[4], u32 size, const u8* data);
void PathDestroy(PathContext* context);
// Reads the Stripped section, builds every path map and the obstacles from the bloat
// context's terrain, props, collision and ground cover, and appends the Bloated section.
bool PathBloat(u32 parameterVersion, const MapBloatContext* inputs, u32 size, const u8* data, Array<u8>* out,
               MsProgress* progress);

// ---- owners and blocks ----
// The path map of a prop's block, 0 when none.
u32 PathFindBlock(const PathContext* context, u32 prop, u32 block);
// The owner of a path map; false (logged) for an index beyond the maps.
bool PathGetProp(const PathContext* context, u32 map, u32* prop, u32* block);
void PathSetBlockBit(PathContext* context, u32 map);
void PathClearBlockBit(PathContext* context, u32 map);
bool PathIsInSync(const PathContext* context);

// ---- queries ----
void PathQueryPath(PathContext* context, const MapPoint* from, const MapPoint* to, float bound, u32 maxPoints,
                   u32* count, MapPoint* points);
// Mode 0 slides along walls, mode 1 stops at the first.
void PathTraceDirection(PathContext* context, const MapPoint* start, const Vec2* direction, float distance, u32 mode,
                        u32 maxPoints, u32* count, MapPoint* points);
// The fraction of the displacement a circle of the radius can travel before it touches an
// obstacle (0 when it overlaps one, infinity when it touches none).
float PathQueryObstacles(const PathContext* context, const float rect[4], const MapPoint* point,
                         const Vec2* displacement, float radius, const float swept[4], Vec2* hitCentre,
                         float* hitRadius);
bool PathIsPointInside(PathContext* context, const float rect[4], const MapPoint* point);
bool PathCanPlace(PathContext* context, const MapPoint* point);
// The walkable area of path map 0: one byte per 96 x 96 cell over the rectangle, row 0 at the
// top; 0 walkable, 1 not.
void PathBuildWalkMask(const PathContext* context, const float rect[4], u32 size[2], Array<u8>* mask);

// ---- developer display ----
void PathDrawDebug(PathContext* context, bool on, const u8 colour[4]);
bool PathHasDebugModel(const PathContext* context);
void PathDraw(PathContext* context, Array<HGrModel>* list);

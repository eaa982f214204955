// The path maps of a map as the client holds them: trapezoids with their neighbours and
// portals, the point-location graph over them, the owners of the prop maps, the round
// obstacles, and the run-time context of the searches. Built by the import of the Path
// section (or empty by PathCreate); read-only afterwards except for the per-map state words.
#pragma once
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/IdCache.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/Map.h"
#include "Gr/Gr.h"

struct MsProgress;

enum : u32 {
    PATH_MAGIC = 0xEEFE704Cu,
    PATH_VERSION = 12,
    PATH_TRAPEZOID_BYTES = 44,
    PATH_PORTAL_BYTES = 9,
    PATH_NONE = 0xFFFFFFFFu,
    PATH_NO_PORTAL = 0xFFFF,
    PATH_REF_POINT = 0x40000000u,  // locator references: below it a line node, from it a point node,
    PATH_REF_LEAF = 0x80000000u,   // from this a leaf
    PATH_PORTAL_NO_ROUTE = 0x4,    // portal flag: the route search does not pass
    PATH_MAP_BLOCKED = 0x1,        // state word: the map is closed to walkers
    PATH_LOCATE_REACH = 50,        // how far off a trapezoid a point is still located
    PATH_OBSTACLE_CELL = 1024,
};

enum : u32 { PATH_NODE_LINE = 0, PATH_NODE_POINT = 1, PATH_NODE_LEAF = 2 };

struct PathSeedPoint {
    float x, y;
};

struct PathTrapezoid {
    u32 serial;  // over all maps of the section, from 0
    // 0 and 1 across the top edge (left one first), 2 and 3 across the bottom edge.
    PathTrapezoid* neighbours[4];
    u16 leftPortal, rightPortal;  // PATH_NO_PORTAL: none
    float topLeftX, topRightX, topY;
    float bottomLeftX, bottomRightX, bottomY;
};

// A node of the point-location graph. A point node sends points above it (greater y, or equal
// y and greater x) to child[0]; a line node sends points with (y - py) dx - (x - px) dy > 0 to
// child[1].
struct PathLocatorNode {
    u32 kind;
    u32 serial;  // over all nodes of the section, from 1
    float x, y, dx, dy;
    PathLocatorNode* child[2];
    PathTrapezoid* trapezoid;  // leaves
};

struct PathPortal {
    u16 ownMap, targetMap;
    u8 flags;
    PathPortal* partner;  // the portal of the target map with the same id
    u32 trapezoidCount;
    PathTrapezoid** first;  // into the map's trapezoid references
};

struct PathMap {
    u32 owner, block;  // PATH_NONE for map 0
    void* storage;     // every array below lives in this one block
    u32 seedCount;
    PathSeedPoint* seeds;
    u32 trapezoidCount;
    PathTrapezoid* trapezoids;
    u32 leafCount;
    PathLocatorNode* leaves;
    u32 lineCount;
    PathLocatorNode* lines;
    u32 pointCount;
    PathLocatorNode* points;
    u32 refCount;
    PathTrapezoid** refs;
    u32 portalCount;
    PathPortal* portals;
    PathLocatorNode* root;
};

struct PathObstacle {
    float x, y, radius;
};
struct PathObstacleCell {
    u32 count;
    u32 first;  // index of its first obstacle
};
// Round obstacles in cells of 1024 units over the map rectangle, row 0 at the top.
struct PathObstacleGrid {
    u32 columns = 0, rows = 0;
    std::vector<PathObstacleCell> cells;
    std::vector<PathObstacle> obstacles;

    bool Contains(const float rect[4], float x, float y) const;
    float Sweep(const float rect[4], const Vec2& p, const Vec2& d, float radius, const float swept[4], Vec2* hitCentre,
                float* hitRadius) const;
    // Reads the stored grid; false (nothing kept) when the payload is short or inconsistent.
    bool Read(const u8** cursor, const u8* end);
    void Write(Array<u8>* out) const;
};

struct PathMapData {
    u32 guid[4] = {};
    std::vector<PathMap> maps;
    std::unordered_map<u32, u32> blocks;  // (prop index << 16 | block number) -> map index
    std::vector<PathSeedPoint> seeds;     // the terrain seeds given to PathCreate
    PathObstacleGrid obstacles;
    u32 totalTrapezoids = 0;
    u32 notInSync = 0;

    ~PathMapData();
};

namespace IPath {
// One per trapezoid touched by a route search.
struct PathNode {
    u32 closed;
    float g;
    PriQNode queue;  // key: the float bits of -(g + h) through PathKeyOrder
    float f;
    MapPoint position;
    PathNode* parent;
};
}  // namespace IPath

// The queue pops the smallest f first.
struct PathKeyOrder {
    static bool Before(const PriQNode* a, const PriQNode* b) {
        float fa, fb;
        memcpy(&fa, &a->key, 4);
        memcpy(&fb, &b->key, 4);
        return fa < fb;
    }
};

// A crossing of the walker from one path map into another.
struct PathCrossing {
    Vec2 start, direction;
    u32 plane;
    const PathTrapezoid* trapezoid;
};

struct PathContext {
    PathMapData* data = nullptr;
    std::vector<u32> states;                   // one per map: bit 0 blocked
    std::vector<IPath::PathNode*> slots;       // one per trapezoid serial, null between queries
    IdCache visited;                           // of the buffered search
    PriQ<IPath::PathNode, PathKeyOrder> open;  // of the route search
    Pool nodes;
    std::vector<IPath::PathNode*> allocated;
    std::vector<PathCrossing> crossings;
    std::vector<const PathLocatorNode*> stack;
    HGrModel debugModel = nullptr;

    ~PathContext();
};

// ---- data (PathImport.cpp) ----
// Reads a Bloated section into a new context; null (logged) for data it cannot read.
PathContext* PathImportData(const u32 guid[4], u32 size, const u8* data, MsProgress* progress);
// A context around the data with its run-time tables.
PathContext* PathContextCreate(PathMapData* data);

// ---- search (PathFind.cpp) ----
bool PathPointInTrapezoid(const Vec2& p, const PathTrapezoid* t);
float PathTrapezoidDistSq(const Vec2& p, const PathTrapezoid* t);
Vec2 PathNearestInTrapezoid(const Vec2& p, const PathTrapezoid* t);
float PathCrossTurn(const Vec2& a, const Vec2& b);
const PathTrapezoid* FindTrapezoid(PathContext* context, const MapPoint* point);
const PathTrapezoid* FindBufferTrapezoid(PathContext* context, const MapPoint* point);
const PathTrapezoid* PathLocate(PathContext* context, const MapPoint* point, u32* buffered);
const PathTrapezoid* PathLocatePoint(PathContext* context, const MapPoint* point, MapPoint* out);
void PathFindRoute(PathContext* context, const MapPoint* from, const MapPoint* to, float bound, u32 maxPoints,
                   u32* count, MapPoint* points);

// ---- direction traces (PathDir.cpp) ----
void PathDirTraceRun(PathContext* context, const MapPoint* start, Vec2 direction, float distance, u32 mode,
                     u32 maxPoints, u32* count, MapPoint* points);

// The map rectangle of the current map (all 0 without one).
void PathCurrentRect(float rect[4]);

// The bloat-time build of the path section: the obstacle grid, the terrain flood, the segment
// BSP, the trapezoid decomposition of each path map with its portals, and the writer of the
// stored maps. Everything here runs once per map bloat and is deterministic: fixed seeds and
// insertion order, because the built data carries a checksum.
#pragma once
#include <deque>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/PathData.h"

// The obstacle grid while it is built: a list of circles per 1024-unit cell.
struct PathObstacleBuilder {
    float rect[4] = {};
    u32 columns = 0, rows = 0;
    std::vector<std::vector<PathObstacle>> lists;

    void Init(const float r[4]);
    // Adds the circle to every cell its square grown by 100 covers; false (logged) for a
    // negative radius or a circle wholly outside the rectangle.
    bool Insert(float x, float y, float radius);
    // Lays the cells out into the stored grid; what does not fit its 8- and 16-bit counts
    // is left out (logged).
    void Compact(PathObstacleGrid* grid) const;
};

// A segment on its way into a path map: p0 the upper endpoint (greater y, or greater x at equal
// y), p1 the lower; t runs from 0 at p0 to 1 at p1.
struct PathBuildSegment {
    double x0, y0, x1, y1, dx, dy;
    u16 map;
    i16 portal;  // -1: an obstacle segment
};
// A place to cut a segment, and whether the point is a new vertex.
struct PathCut {
    double t;
    u32 newVertex;
};

// The segments of one path map inserted so far, as a binary space partition: each new segment
// is cut where it crosses, touches or overlaps earlier ones, and what earlier collinear
// segments already cover is cut away.
class PathSegmentBsp {
public:
    explicit PathSegmentBsp(u32 map) : map_(map) {}
    // Inserts the segment: the cut list (positions in order, the first and last the ends of the
    // part kept; empty when the segment lies wholly on earlier ones, and then nothing is
    // stored) and the segment trimmed to its first and last cut.
    void Cut(const PathBuildSegment& segment, PathBuildSegment* trimmed, std::vector<PathCut>* cuts);
    u32 Map() const { return map_; }
    u32 NodeCount() const { return (u32)nodes_.size(); }

private:
    struct Node {
        double x0, y0, x1, y1, dx, dy;
        u32 portal;
        Node* right = nullptr;
        Node* left = nullptr;
    };
    struct Range {
        double start, end;
    };
    void AddRange(double a, double b);
    bool InsideRange(double t) const;
    bool Covered() const;
    Node* Make(const PathBuildSegment& s);

    u32 map_;
    Node* root_ = nullptr;
    std::deque<Node> nodes_;
    std::vector<Node**> slots_;
    std::vector<Range> ranges_;
    std::vector<Node*> stack_;
    std::vector<PathCut> work_;
};

// The terrain's segments in the build's fixed pseudo-random order: for k from n - 1 down to 0,
// swap k with the next value of a stream seeded with 0, taken modulo the full count n.
void PathShuffleSegments(std::vector<PathBuildSegment>* segments);

// ---- the trapezoid decomposition of one path map ----

// A seed point of a path map: the flood of the kept trapezoids starts from it.
struct PathSeed {
    float x, y;
    u32 map;
};

// A portal segment as the build receives it: which map owns it, where it leads, its id shared
// with the target map's side, and on which side of the segment its own trapezoids lie.
struct PathPortalDesc {
    u16 map, target, id;
    u8 sides;
    float zero[2];
};

// A record of a path shape polyline: collision outlines and props hand these to the build.
// flags: 1 a seed point, 2 the last point of its polyline, 4 the segment to the next point is
// a portal, 8 and 0x10 the sides of that portal (in polyline direction) its trapezoids lie on.
struct PathShape {
    float x, y, z;
    u32 map;
    u32 flags;
    u16 portal, target;
};

// The extents of the portals already built, by portal id | (registering map << 16): a later
// map cuts its own portal trapezoids to the span its target map registered.
struct PathPortalExtent {
    double topX, topY, bottomX, bottomY;
};
typedef std::unordered_map<u32, PathPortalExtent> PathPortalExtents;

enum : u32 {
    PATH_BUILD_CHAIN_LIMIT = 1024,  // trapezoids one portal may reference (exclusive)
};

// Builds one path map from its segments, portals and seeds and appends its ten sub-chunks to
// out at the chunk level; false (logged) when the map cannot be built.
bool PathBuildMap(u32 map, const PathBuildSegment* segments, u32 segmentCount, const PathPortalDesc* portals,
                  u32 portalCount, const PathSeed* seeds, u32 seedCount, MsProgress* progress,
                  PathPortalExtents* extents, u32 level, Array<u8>* out);

// The path maps of a section one after the other (each input grouped by ascending map index):
// the u32 map count, then each map's sub-chunks. False (logged) when a map fails, when the map
// indices skip one, or when fewer maps are built than the props own.
bool PathBuildMaps(u32 level, u32 ownerCount, const std::vector<PathBuildSegment>& segments,
                   const std::vector<PathPortalDesc>& portals, const std::vector<PathSeed>& seeds,
                   MsProgress* progress, Array<u8>* out);

// ---- the inputs ----

// A segment between two shape records (upper endpoint first); false for a degenerate one
// (logged). A portal segment appends its descriptor, numbered within its map.
bool PathShapeSegment(const PathShape& a, const PathShape& b, u32 portalIndex, PathBuildSegment* segment,
                      PathPortalDesc* portal);
// Turns shape polylines into segments, portal descriptors and seeds.
void PathShapesToSegments(const std::vector<PathShape>& shapes, std::vector<PathBuildSegment>* segments,
                          std::vector<PathPortalDesc>* portals, std::vector<PathSeed>* seeds);
// The terrain seed on the 4-unit grid: rounded to the nearest integer (halves to even), divided
// by 4 toward zero and multiplied back.
float PathSnapSeed(float v);

// The obstacle outline of the terrain's walkable area: the height samples (columns x rows,
// row-major from the greatest y) are flooded from the seeds, traced and simplified; the
// outline's segments are appended in the build's fixed order. False (logged) for a seed outside
// the grid or an outline that does not close.
bool PathFloodTerrain(u32 parameterVersion, const u32 size[2], const float* heights, const float origin[2],
                      bool belowZero, u32 seedCount, const PathSeedPoint* seeds, u32 wallPointCount,
                      const Vec2* wallPoints, std::vector<PathBuildSegment>* segments);

// The triangle classes of the flood.
enum : u32 {
    PATH_FLOOD_BLOCKED = 1,
    PATH_FLOOD_STEEP = 2,
    PATH_FLOOD_FLOODED = 4,
    PATH_FLOOD_SHAPE = 0x10,
    PATH_FLOOD_NEAR_SHAPE = 0x20,
};
// The class of the triangle (P, Q, S) (world units, up is -z) under the slope limits of the
// parameter version: 0 walkable, PATH_FLOOD_BLOCKED or PATH_FLOOD_STEEP; its slope in radians.
u32 PathFloodClassify(u32 parameterVersion, bool belowZero, const Vec3& p, const Vec3& q, const Vec3& s,
                      float* slope);
// Simplifies a closed loop of world points (the last equal to the first) in place; the flags
// of each point say whether it lies near a shape cell (PATH_FLOOD_NEAR_SHAPE), which the
// clear-line test checks through lineClear. The number of points kept (0: the loop is dropped).
u32 PathFloodSimplify(std::vector<Vec2>* points, const std::vector<u32>& flags,
                      bool (*lineClear)(const Vec2& a, const Vec2& b, void* user), void* user);

// The bloat-time build of the path section: the obstacle grid, the terrain flood, the segment
// BSP, the trapezoid decomposition of each path map with its portals, and the writer of the
// stored maps. Everything here runs once per map bloat and is deterministic: fixed seeds and
// insertion order, because the built data carries a checksum.
#pragma once
#include <deque>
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

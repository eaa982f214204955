// The builder of one path map: the trapezoidal map with its point-location graph, built by
// inserting non-crossing segments one by one; the flat-trapezoid removal and the pruning to
// what the seeds reach; the portals and the writer of the stored map. Build time only.
#pragma once
#include <deque>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/PathBuild.h"

namespace IPath {
namespace IBuild {

struct QueryNode;

struct Trapezoid {
    u32 serial = 0;
    u32 outputIndex = 0;
    Trapezoid* up[2] = {};    // across the top edge, left one first
    Trapezoid* down[2] = {};  // across the bottom edge
    u16 leftPortal = 0xFFFF, rightPortal = 0xFFFF;
    const PathBuildSegment* left = nullptr;
    const PathBuildSegment* right = nullptr;
    // A portal side the clipping to a registered extent took away (the segment still bounds it).
    bool leftCut = false, rightCut = false;
    double topMin = 0, topMax = 0, topX = 0, topY = 0;
    double bottomMin = 0, bottomMax = 0, bottomX = 0, bottomY = 0;
    QueryNode* leaf = nullptr;
    Trapezoid* prev = nullptr;  // the list of live trapezoids in creation order
    Trapezoid* next = nullptr;
    bool reached = false;
};

enum : u8 { NODE_LINE = 0, NODE_POINT = 1, NODE_LEAF = 2 };
enum : u8 { NODE_REACHED = 1, NODE_DEAD = 2, NODE_NUMBERED = 8 };

struct QueryNode {
    u8 kind = NODE_LEAF;
    u8 flags = 0;
    u32 number = 0;
    u32 visit = 0;  // the walk that last saw it
    Trapezoid* trapezoid = nullptr;
    double x = 0, y = 0;  // point nodes
    PathBuildSegment segment = {};  // line nodes
    // Point nodes: 0 above, 1 below. Line nodes: 0 left, 1 right.
    QueryNode* child[2] = {};
};

struct TrapezoidTag {
    Trapezoid* trapezoid;
};

}  // namespace IBuild

struct CVertex {
    double x, y;
    u32 outputIndex;
};

}  // namespace IPath

// A vertex's quantised position, by the bits of its two coordinates.
struct PathVertexKey {
    u64 x, y;
    bool operator==(const PathVertexKey& o) const { return x == o.x && y == o.y; }
    struct Hash {
        size_t operator()(const PathVertexKey& k) const { return (size_t)(k.x * 0x9E3779B97F4A7C15ull ^ (k.y + (k.x >> 7))); }
    };
};

struct PathBuildPortal {
    u16 target, id;
    u8 flags;
    struct Side {
        std::vector<IPath::IBuild::Trapezoid*> tags;  // the head of the chain first
        u32 count = 0;
        u32 first = 0;
    } side[2];
};

class PathBuilder {
public:
    typedef IPath::IBuild::Trapezoid Trapezoid;
    typedef IPath::IBuild::QueryNode QueryNode;

    PathBuilder() = default;
    PathBuilder(const PathBuilder&) = delete;
    PathBuilder& operator=(const PathBuilder&) = delete;

    bool Build(u32 map, const PathBuildSegment* segments, u32 segmentCount, const PathPortalDesc* portals,
               u32 portalCount, const PathSeed* seeds, u32 seedCount, MsProgress* progress,
               PathPortalExtents* extents);
    bool Write(u32 level, Array<u8>* out);

    // The steps, open to the tests.
    void InsertAll(const PathBuildSegment* segments, u32 count, MsProgress* progress);
    bool RemoveFlat();
    void Prune();
    void ProcessPortals(const PathPortalDesc* portals, u32 count);
    Trapezoid* Locate(double x, double y) const;

    Trapezoid* First() const { return head_; }
    u32 TrapezoidCount() const;
    u32 VertexCount() const { return (u32)vertices_.size(); }
    const std::vector<PathBuildPortal>& Portals() const { return portals_; }
    const std::vector<Trapezoid*>& References() const { return refs_; }
    QueryNode* Root() const { return root_; }
    bool Failed() const { return failed_ != 0; }
    void SetSeeds(const PathSeed* seeds, u32 count) { seeds_.assign(seeds, seeds + count); }

private:
    friend struct PathBuilderTest;
    Trapezoid* NewTrapezoid();
    void FreeTrapezoid(Trapezoid* t);
    QueryNode* NewLeaf(Trapezoid* t);
    void SetBounds(Trapezoid* t) const;
    // Adds the vertex at the quantised position when it is new.
    void AddVertex(double x, double y);
    bool FindVertex(double x, double y, u32* index) const;
    void InsertSegment(const PathBuildSegment& s);
    void InsertPiece(const PathBuildSegment* piece);
    Trapezoid* FindTop(const PathBuildSegment& s) const;
    Trapezoid* FindBottom(const PathBuildSegment& s) const;
    // Splits at the point; the upper and the lower part.
    void SplitAtPoint(Trapezoid* t, double x, double y, Trapezoid** upper, Trapezoid** lower);
    bool Thread(const PathBuildSegment* s, Trapezoid* bottom);
    Trapezoid* ClipToPortalExtent(u32 portal, bool leftSide, Trapezoid* t);
    void SplitDualPortal(u32 index);
    void ChainPortal(u32 index, u32 side);
    void Number(std::vector<QueryNode*> lists[3]);
    void Fail();

    u32 map_ = 0;
    u32 failed_ = 0;
    std::vector<PathSeed> seeds_;
    std::vector<PathBuildPortal> portals_;
    std::vector<Trapezoid*> refs_;
    std::vector<PathBuildSegment> store_;  // capacity fixed before insertion: pointers stay valid
    std::deque<Trapezoid> trapezoidPool_;
    std::deque<QueryNode> nodePool_;
    u32 serial_ = 0;
    u32 nodeSerial_ = 0;
    u32 visit_ = 0;
    QueryNode* root_ = nullptr;
    Trapezoid* head_ = nullptr;
    Trapezoid* tail_ = nullptr;
    std::vector<IPath::CVertex> vertices_;                  // insertion order
    std::unordered_map<PathVertexKey, u32, PathVertexKey::Hash> vertexHash_;  // quantised position -> index
    PathSegmentBsp* bsp_ = nullptr;
    PathPortalExtents* extents_ = nullptr;
    std::vector<PathCut> cuts_;
    struct Point {
        double x, y;
    };
    std::vector<Point> points_;
};

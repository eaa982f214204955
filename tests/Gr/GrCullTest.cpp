// The grid culler against a convex-hull coverage check, the event hook of the device, and
// the mesh sibling-edge iterator.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Evt/Evt.h"
#include "Gr/EvtGr.h"
#include "Gr/GrCull.h"
#include "Gr/GrDev.h"
#include "Gr/GrTestBackEnd.h"
#include "Gr/GrTrans.h"
#include "Gr/MeshSiblingEdgeIter.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

struct P2 {
    double x, y;
};

// Twice the signed area of the triangle o, a, b: positive when b lies left of the line from o to
// a, 0 when the three are in line. For (0,0), (1,0), (0,1) it is 1.
double Cross(const P2& o, const P2& a, const P2& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Monotone chain: the points sorted by x, then y, give a lower chain from left to right and an
// upper chain back. The hull comes out counter-clockwise, which the sign test in Meets relies on.
// The input must not be empty, as size() - 1 would wrap.
std::vector<P2> Hull(std::vector<P2> p) {
    std::sort(p.begin(), p.end(), [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<P2> h(2 * p.size());
    size_t k = 0;
    // Lower chain. A turn that is not strictly left pops the middle point, so points in line and
    // duplicates drop out: (0,0), (1,0), (2,0) keeps only the two ends.
    for (size_t i = 0; i < p.size(); i++) {
        while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0) k--;
        h[k++] = p[i];
    }
    // Upper chain. i is decremented before use, which skips the rightmost point, already the end
    // of the lower chain. t keeps the pops from eating into the lower chain.
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && Cross(h[k - 2], h[k - 1], p[i]) <= 0) k--;
        h[k++] = p[i];
    }
    // The upper chain ends on the first point again; the copy is cut off.
    h.resize(k - 1);
    return h;
}

// Whether the open rectangle meets the convex polygon (separating axes).
bool Meets(const std::vector<P2>& hull, double x0, double y0, double x1, double y1) {
    // The rectangle's own two axes come first: compare bounding boxes. An empty hull leaves hx1 at
    // -1e30 and so meets nothing.
    double hx0 = 1e30, hx1 = -1e30, hy0 = 1e30, hy1 = -1e30;
    for (const P2& p : hull) {
        hx0 = std::min(hx0, p.x), hx1 = std::max(hx1, p.x), hy0 = std::min(hy0, p.y), hy1 = std::max(hy1, p.y);
    }
    // Equality counts as apart, so a hull that ends at x = 8 does not touch the cell from 8 to 16.
    if (hx1 <= x0 || hx0 >= x1 || hy1 <= y0 || hy0 >= y1) return false;
    const P2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    // Then the hull's edges. The inside is on the left of each edge, so an edge with no corner
    // strictly to its left separates the two shapes.
    for (size_t i = 0; i < hull.size(); i++) {
        const P2& a = hull[i];
        const P2& b = hull[(i + 1) % hull.size()];
        bool allOutside = true;
        for (const P2& c : corners)
            if (Cross(a, b, c) > 0) allOutside = false;
        if (allOutside) return false;
    }
    return true;
}

// Puts a view on the projection and camera stacks for as long as the object lives. CheckCoverage
// takes no camera argument and captures whatever is current, so it must run within that scope.
struct Camera {
    Camera(const GrVec3& eye, const GrVec3& target, const GrVec3& up, f32 fov, f32 d) {
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_VERTICAL, fov, d, 1.3f);
    }
    ~Camera() {
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
    }
};

// Compares the culler with a brute-force test: the five frustum points, flattened to x and y, form
// a hull, and each cell the hull touches must lie in its row's range. The check goes one way only;
// a range may hold more cells than are touched.
void CheckCoverage(const f32 cell[2]) {
    const GrVec4* planes;
    const GrVec3* pts;
    GrTransGetFrustum(GrTransCapture(), &planes, &pts);
    std::vector<P2> p;
    for (u32 i = 0; i < 5; i++) p.push_back({pts[i].x, pts[i].y});
    std::vector<P2> hull = Hull(p);
    i32 box[4];
    const i32 none[2] = {0, 0};
    // An empty row range needs no ranges array, so this first call fetches just the box: first
    // column, first row, end column, end row, with the ends exclusive.
    GrCullGridCells(cell, none, nullptr, box);
    // Three rows more on either side, to see that rows outside the box come back as 0..0.
    const i32 rows[2] = {box[1] - 3, box[3] + 3};
    std::vector<GrCullRange> ranges(rows[1] - rows[0]);
    GrCullGridCells(cell, rows, ranges.data(), box);
    u32 visibleCells = 0;
    for (i32 r = rows[0]; r < rows[1]; r++) {
        const GrCullRange& got = ranges[r - rows[0]];
        if (r < box[1] || r >= box[3]) {
            EXPECT_EQ(0, got.first) << r;
            EXPECT_EQ(0, got.end) << r;
            continue;
        }
        EXPECT_GE(got.first, box[0]);
        EXPECT_LE(got.end, box[2]);
        // Two columns beyond the box on either side: a touched cell there fails the check, which
        // shows a box that is too narrow.
        for (i32 c = box[0] - 2; c < box[2] + 2; c++) {
            if (!Meets(hull, c * cell[0], r * cell[1], (c + 1) * cell[0], (r + 1) * cell[1])) continue;
            visibleCells++;
            EXPECT_TRUE(c >= got.first && c < got.end)
                << "cell " << c << " of row " << r << " outside " << got.first << ".." << got.end;
        }
    }
    // Without this a footprint that touches no cells would pass with nothing compared.
    EXPECT_GT(visibleCells, 4u);
}

TEST(GrCull, StraightDownFourLinesCoverTheFootprint) {
    Camera cam({55, 42, 80}, {55, 42, 0}, {0, 1, 0}, 1.0f, 150);
    const f32 cell[2] = {8, 8};
    CheckCoverage(cell);
}

TEST(GrCull, ObliqueViewsCoverEveryTouchedCell) {
    struct Case {
        GrVec3 eye, target;
        f32 cell[2];
    } cases[] = {
        {{0, 0, 30}, {100, 40, 0}, {10, 10}},
        {{-20, 15, 60}, {-60, -80, -5}, {12, 5}},
        {{5, 5, 10}, {6, 40, 8}, {4, 4}},
    };
    // Each camera is destroyed at the end of its pass, so the views do not pile up on the stacks.
    for (const Case& c : cases) {
        Camera cam(c.eye, c.target, {0, 0, 1}, 0.9f, 120);
        CheckCoverage(c.cell);
    }
}

// A map's loading camera may look straight or almost straight down with the world's up
// (0, 0, -1) as its up vector, so that the view's sideways axis comes from (nearly) parallel
// vectors: the view stays a view, and the footprint covers what it sees.
TEST(GrCull, ViewsAlongTheUpVectorCoverTheFootprint) {
    // Eyes at negative z look along +z, against the up vector; those at positive z look along it.
    // The offset of 1e-20 is not zero, but it vanishes beside 800 when the length is taken in f32.
    const struct {
        GrVec3 eye, target;
    } cases[] = {
        {{0, 0, -800}, {0.5f, 0.3f, 0}},       {{0, 0, -800}, {0.01f, 0, 0}},       {{100, 50, -400}, {100, 50.2f, 0}},
        {{0, 0, 800}, {0.5f, 0.3f, 0}},        {{30, -20, -3000}, {31, -20, 0}},    {{0, 0, -800}, {0, 0, 0}},
        {{3000, 2100, -900}, {3000, 2100, 0}}, {{0, 0, -800}, {1e-20f, 1e-20f, 0}}, {{5, 5, 900}, {5, 5, 0}},
    };
    for (const auto& c : cases) {
        // Failures inside CheckCoverage report the same lines for every case; the trace tells
        // which view was in use.
        SCOPED_TRACE(testing::Message() << c.eye.x << "," << c.eye.y << "," << c.eye.z << " to " << c.target.x << ","
                                        << c.target.y);
        Camera cam(c.eye, c.target, {0, 0, -1}, 1.0f, 1200);
        const f32 cell[2] = {64, 64};
        CheckCoverage(cell);
    }
}

// A view with no direction (its eye on its target) sees no cells, and says so in the log.
TEST(GrCull, AViewWithoutADirectionSeesNothing) {
    // Declared before the camera, so that messages logged while the view is built are caught as
    // well.
    TestLogCapture log;
    Camera cam({10, 10, -50}, {10, 10, -50}, {0, 0, -1}, 1.0f, 1200);
    const f32 cell[2] = {64, 64};
    const i32 rows[2] = {-2, 2};
    // The ranges and the box start out non-empty, so outputs left unwritten would fail the checks
    // below.
    GrCullRange ranges[4] = {{7, 9}, {7, 9}, {7, 9}, {7, 9}};
    i32 box[4] = {1, 2, 3, 4};
    EXPECT_EQ(box, GrCullGridCells(cell, rows, ranges, box));
    for (const GrCullRange& r : ranges) EXPECT_EQ(r.first, r.end);
    EXPECT_EQ(box[0], box[2]);
    EXPECT_TRUE(log.Contains("frustum"));
}

TEST(GrCull, ContractChecks) {
    Camera cam({0, 0, 30}, {100, 40, 0}, {0, 0, 1}, 0.9f, 120);
    const f32 cell[2] = {10, 10}, bad[2] = {0, 10};
    const i32 rows[2] = {0, 3};
    i32 box[4];
    EXPECT_ED_ASSERT_IN(GrCullGridCells(bad, rows, nullptr, box), "GrCull");
    // Rows were asked for, so there must be an array to receive their ranges.
    EXPECT_ED_ASSERT_IN(GrCullGridCells(cell, rows, nullptr, box), "GrCull");
    const i32 empty[2] = {2, 2};
    // With no rows and no box there is nothing to answer, which is refused; the next call shows
    // that a box alone is enough.
    EXPECT_ED_ASSERT_IN(GrCullGridCells(cell, empty, nullptr, nullptr), "GrCull");
    EXPECT_EQ(box, GrCullGridCells(cell, empty, nullptr, box));
    // Rows without a box: the footprint is worked out in scratch and no box is answered.
    GrCullRange ranges[3];
    EXPECT_EQ(nullptr, GrCullGridCells(cell, rows, ranges, nullptr));
}

TEST(EvtGr, TheHookHoldsTheDeviceUntilTheMainContextEnds) {
    GrTestBackEnd be;
    HGrDevice dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    GrDevRecord* rec = GrDevFromHandle(dev);
    EvtGrSetDevice(dev);
    EXPECT_EQ(2u, rec->refcount);
    EXPECT_EQ(0u, rec->dirty);  // the settings were applied
    // Setting a device while one is held asserts, even if it is the same one.
    EXPECT_ED_ASSERT_IN(EvtGrSetDevice(dev), "EvtGr");
    HandleClose(dev);
    EXPECT_EQ(1u, GrDevGetLiveCount());  // still held
    EvtGrShutdown();
    EXPECT_EQ(0u, GrDevGetLiveCount());
    EXPECT_ED_ASSERT_IN(EvtGrShutdown(), "EvtGr");
    EXPECT_ED_ASSERT_IN(EvtGrSetDevice(nullptr), "EvtGr");
    // A device that refuses its settings is reported.
    dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    be.results[DDI_OP_APPLY_SETTINGS] = DDI_ERR_SETTINGS;
    {
        // The catcher turns the assertion into an exception, so its expression can be compared;
        // reaching ADD_FAILURE means that nothing was asserted.
        EdAssertCatcher catcher;
        try {
            EvtGrSetDevice(dev);
            ADD_FAILURE();
        } catch (const EdAssertion& a) {
            EXPECT_EQ("Failed to validate Gr device", a.expression);
        }
    }
    // The refused device is held all the same, so the hook has to let go of it before the test
    // closes its own handle.
    EvtGrShutdown();
    EvtSetShutdownHook(nullptr);
    HandleClose(dev);
}

// ---- the sibling-edge iterator ----

struct Mesh {
    // Edges point into this array, so all vertices are added in the constructor; growing it later
    // could move them and leave those pointers dangling.
    Array<MeshReduceVertex> vertices;
    Hash<MeshReduceEdge> edges;
    std::vector<MeshReduceEdge*> owned;
    std::vector<u32*> groups;
    Mesh(u32 n) {
        for (u32 i = 0; i < n; i++) vertices.Add({i, nullptr});
        edges.Init((i32)offsetof(MeshReduceEdge, node), 8);
    }
    ~Mesh() {
        // The table's links live inside the edges, so it is taken down before they are deleted.
        edges.Destruct();
        for (auto* e : owned) delete e;
        for (auto* g : groups) delete[] g;
    }
    // Builds a group as raw memory: a u32 count followed by the members as packed u16. {4, 9}
    // becomes the count 2 and then 4 and 9 in the next four bytes. Each member vertex is pointed
    // at the block.
    void Group(std::vector<u16> members) {
        u32* g = new u32[1 + members.size()];
        g[0] = (u32)members.size();
        memcpy(g + 1, members.data(), 2 * members.size());
        groups.push_back(g);
        for (u16 m : members) vertices.data[m].group = (const MeshReduceGroup*)g;
    }
    MeshReduceEdge* Edge(u32 a, u32 b, u32 target) {
        auto* e = new MeshReduceEdge();
        // The smaller index goes in the upper half, so both directions give the same key: 4 and 5
        // make 0x00040005. Indices must fit in 16 bits. The ends below keep the order of the
        // arguments.
        e->key = (a < b ? a : b) << 16 | (a < b ? b : a);
        e->ends[0] = &vertices.data[a];
        e->ends[1] = &vertices.data[b];
        e->target = &vertices.data[target];
        HashLinks::Init(&e->node);
        edges.Add(e, e->key);
        owned.push_back(e);
        return e;
    }
};

TEST(MeshSiblingEdgeIter, AnEdgeWithoutGroupsYieldsItselfOnce) {
    Mesh m(4);
    MeshReduceEdge* e = m.Edge(1, 3, 3);
    MeshSiblingEdgeIter it;
    it.Begin(&m.vertices, &m.edges, e);
    EXPECT_EQ(e, it.Next());
    EXPECT_EQ(nullptr, it.Next());
    // The iterator stays at its end when asked again.
    EXPECT_EQ(nullptr, it.Next());
    EXPECT_EQ(&m.vertices.data[3], e->target);
}

TEST(MeshSiblingEdgeIter, SiblingsBetweenTwoGroupsAreAligned) {
    // The groups allow the pairs 4-5, 4-12, 9-5 and 9-12, but only 4-5 and 9-12 are in the table;
    // pairs without an edge are passed over.
    Mesh m(13);
    m.Group({4, 9});
    m.Group({5, 12});
    MeshReduceEdge* e45 = m.Edge(4, 5, 4);
    MeshReduceEdge* e912 = m.Edge(9, 12, 12);
    m.Edge(4, 7, 7);  // not between the groups
    MeshSiblingEdgeIter it;
    it.Begin(&m.vertices, &m.edges, e45);
    EXPECT_EQ(e45, it.Next());
    EXPECT_EQ(e912, it.Next());
    EXPECT_EQ(nullptr, it.Next());
    EXPECT_EQ(nullptr, it.Next());
    EXPECT_EQ(&m.vertices.data[4], e45->target);
    EXPECT_EQ(&m.vertices.data[9], e912->target);  // moved to the first end's side
    // With the target on the second end the siblings follow to that side.
    e45->target = &m.vertices.data[5];
    // Begin starts afresh, here with the changed target and further down with another mesh's
    // tables. The loop has no body because only its effect on the targets matters.
    it.Begin(&m.vertices, &m.edges, e45);
    while (it.Next()) {
    }
    EXPECT_EQ(&m.vertices.data[12], e912->target);
    // One end in a group: the other takes part with its own index, and the edge itself
    // comes back through the table.
    Mesh o(6);
    o.Group({1, 2});
    MeshReduceEdge* a = o.Edge(1, 4, 1);
    MeshReduceEdge* b = o.Edge(2, 4, 4);
    it.Begin(&o.vertices, &o.edges, a);
    EXPECT_EQ(a, it.Next());
    EXPECT_EQ(b, it.Next());
    EXPECT_EQ(nullptr, it.Next());
    // The target of a is vertex 1, on the grouped side, so b's target moves from 4 to 2, the
    // group's other member.
    EXPECT_EQ(&o.vertices.data[2], b->target);
}

}  // namespace

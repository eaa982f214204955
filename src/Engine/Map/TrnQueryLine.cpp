// The terrain's line and geometry queries, read through each chunk's drawn triangulation: the
// ground profile under a segment, the ground triangles under a disc or a quadrilateral for
// overlays, and ground normals.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/TrnLod.h"
#include "Engine/Map/TrnQuery.h"
#include "Engine/Map/TrnUpdate.h"
#include "Engine/Services/MsGridRay.h"
#include "Gr/GrGeoset.h"

namespace {

const char kTrnQueryLineFile[] = "TrnQueryLine";

// kMaxSteps bounds the triangle walk within one chunk. kMaxPoints is 3 * 5461, so it holds whole
// triangles and each vertex index fits in a u16.
enum : u32 { kMaxSteps = 1000, kMaxPoints = 16383 };

struct P2 {
    float x, y;
};

// One array, created on first use and kept, serves both the profile and the overlay queries. Each
// sets the count to 0 before filling it, so its contents last only until the next query and two
// queries must not overlap.
Array<TrnProfilePoint>& Points() {
    static Array<TrnProfilePoint>* a = [] {
        auto* p = new Array<TrnProfilePoint>();
        p->growStep = 21;
        return p;
    }();
    return *a;
}

TrnProfilePoint WorldVertex(const TrnTerrain* t, u32 x, u32 y) {
    return {t->rect[0] + (float)(TRN_CELL * x), t->rect[3] - (float)(TRN_CELL * y), t->heights.Get(x, y)};
}

// ---- locating in a chunk's triangulation (chunk-local cells, x right, y down) ----

bool BoxContains(u32 node, float lx, float ly) {
    // The four sides are inclusive, so a point on a shared border lies in both boxes and the one
    // tested first takes it.
    const TrnBoxNode* n = TrnLodNode(node);
    return lx >= n->x && lx <= (float)(n->x + n->size) && ly >= n->y && ly <= (float)(n->y + n->size);
}

// Descends from the root to the drawn box under a point in chunk-local cells. It relies on the
// point being within 0 to 32, which TraceChunk ensures by clamping; if no child contains it, the
// root is returned.
u32 FindLeafBox(const TrnChunkBox* box, float lx, float ly) {
    if (!TrnChunkBoxIsSplit(box, 0)) return 0;
    u16 stack[64];
    u32 top = 0;
    for (u32 k = 1; k <= 4; k++) stack[top++] = (u16)k;
    while (top) {
        u32 n = stack[--top];
        if (!BoxContains(n, lx, ly)) continue;
        if (TrnLodNode(n)->size == 1 || !TrnChunkBoxIsSplit(box, n)) return n;
        // Once a box contains the point its siblings no longer matter, so the stack is emptied
        // before the four children go in and never holds more than four.
        top = 0;
        for (u32 k = 1; k <= 4; k++) stack[top++] = (u16)(4 * n + k);
    }
    return 0;
}

// The point is inside when the cross products of the three edges do not differ in sign, so the
// winding does not matter. Values within 0.0001 of zero never reject, which keeps a point on an
// edge from falling between two triangles.
bool TriangleContains(u32 node, u32 t, float lx, float ly) {
    const TrnBoxNode* n = TrnLodNode(node);
    u32 c[3][2];
    TrnLodTriangleCorners(t, n->size, n->x, n->y, c);
    float s = 0;
    for (u32 i = 0; i < 3; i++) {
        const u32* a = c[i];
        const u32* b = c[(i + 1) % 3];
        float z = ((float)b[0] - (float)a[0]) * (ly - (float)a[1]) - ((float)b[1] - (float)a[1]) * (lx - (float)a[0]);
        // s keeps the first sign found; a zero from an edge that runs through the point leaves the
        // choice to the next edge.
        if (s == 0) s = z;
        else if ((z > 1e-4f && s < -1e-4f) || (z < -1e-4f && s > 1e-4f)) return false;
        if (s == 0 && z != 0) s = z;
    }
    return true;
}

// At each level only the first of two siblings is tested, and a point not in it is taken to be in
// the other, so rounding on the diagonal cannot leave the search without a result.
u32 FindLeafTriangle(const TrnChunkBox* box, u32 node, float lx, float ly) {
    u32 size = TrnLodNode(node)->size;
    u32 t = TriangleContains(node, 0, lx, ly) ? 0 : 1;
    // The limit is a backstop: even a box of 32 cells reaches its finest triangles after 10
    // halvings.
    for (u32 guard = 0; guard < 32; guard++) {
        bool canSplit = 2 * t + 3 <= 4 * size * size - 3;
        // Triangles split in pairs, so the presence of the first child stands for both.
        if (!canSplit || !TrnChunkBoxTrianglePresent(box, node, 2 * t + 2)) return t;
        t = TriangleContains(node, 2 * t + 2, lx, ly) ? 2 * t + 2 : 2 * t + 3;
    }
    return t;
}

// The parameter range [s0, s1] of segment p + s d that lies on edge a -> b; false when none.
bool SegmentEdgeHit(P2 p, P2 d, P2 a, P2 b, float* s0, float* s1) {
    P2 e = {b.x - a.x, b.y - a.y};
    float den = d.x * e.y - d.y * e.x;
    P2 w = {a.x - p.x, a.y - p.y};
    if (fabsf(den) < 1e-12f) {
        // Parallel: on the edge's line within 0.0001, the overlapping range.
        float el = sqrtf(e.x * e.x + e.y * e.y);
        if (el == 0) return false;
        // The cross product divided by the edge's length is the distance from p to the edge's
        // line.
        if (fabsf(w.x * e.y - w.y * e.x) / el > 0.0001f) return false;
        float dd = d.x * d.x + d.y * d.y;
        // A segment of no length has no direction to project on and reports no hit. TraceChunk
        // then takes it as ending inside the triangle.
        if (dd == 0) return false;
        // Both ends of the edge are projected onto the segment, ordered, and cut to 0..1, so an
        // edge longer than the segment reports only the part they share.
        float t0 = (w.x * d.x + w.y * d.y) / dd, t1 = ((b.x - p.x) * d.x + (b.y - p.y) * d.y) / dd;
        if (t0 > t1) {
            float x = t0;
            t0 = t1;
            t1 = x;
        }
        t0 = fmaxf(t0, 0), t1 = fminf(t1, 1);
        if (t0 > t1) return false;
        *s0 = t0, *s1 = t1;
        return true;
    }
    // s is the place on the segment and u the place on the edge; both must lie in 0..1. For p =
    // (0, 0), d = (10, 0), a = (4, -2) and b = (4, 2) den is 40, s = 0.4 and u = 0.5.
    float s = (w.x * e.y - w.y * e.x) / den, u = (w.x * d.y - w.y * d.x) / den;
    if (s < 0 || s > 1 || u < 0 || u > 1) return false;
    *s0 = *s1 = s;
    return true;
}

// Walks the segment from triangle to triangle and adds a point where it leaves each one, or its
// end point when it stops inside. The start is not added, as the caller has done that. remaining
// covers the rest of the whole segment, not just this chunk's part; the walk ends by itself at the
// chunk's border.
void TraceChunk(TrnTerrain* terrain, TrnChunk* chunk, P2 point, P2 remaining, Array<TrnProfilePoint>& out) {
    TrnRunTasksForChunk(terrain, chunk, 3);
    const TrnChunkBox* box = chunk->active;
    float left = chunk->left, top = chunk->top, right = left + (float)TRN_CHUNK, bottom = top - (float)TRN_CHUNK;
    u32 x0 = 32 * (u32)chunk->cx, y0 = 32 * (u32)chunk->cy;
    // World to chunk-local cells, y turned to run downwards. The clamp keeps a point that rounding
    // has put just past the border inside the box tree.
    auto local = [&](P2 p, float* lx, float* ly) {
        *lx = fminf(fmaxf((p.x - left) / 96.0f, 0), 32);
        *ly = fminf(fmaxf((top - p.y) / 96.0f, 0), 32);
    };
    float lx, ly;
    local(point, &lx, &ly);
    u32 leaf = FindLeafBox(box, lx, ly);
    u32 tri = FindLeafTriangle(box, leaf, lx, ly);
    for (u32 steps = 0;; steps++) {
        // The first step always runs: a segment that ends in its first triangle gets its end point.
        if (steps && remaining.x * remaining.x + remaining.y * remaining.y < 10) return;
        // Normal progress is at least a unit per step; the limit ends a walk that makes none, and
        // the points found so far are kept.
        if (steps >= kMaxSteps) {
            LogPrintf(2, "Terrain: the profile took more than %u steps in chunk (%d, %d).", kMaxSteps, chunk->cx,
                      chunk->cy);
            return;
        }
        const TrnBoxNode* n = TrnLodNode(leaf);
        u32 c[3][2];
        TrnLodTriangleCorners(tri, n->size, n->x, n->y, c);
        TrnProfilePoint v[3];
        for (u32 i = 0; i < 3; i++) v[i] = WorldVertex(terrain, x0 + c[i][0], y0 + c[i][1]);
        float entry = INFINITY, exit = -INFINITY;
        u32 exitEdge = 0;
        for (u32 i = 0; i < 3; i++) {
            float s0, s1;
            const TrnProfilePoint& a = v[i];
            const TrnProfilePoint& b = v[(i + 1) % 3];
            if (!SegmentEdgeHit(point, remaining, {a.x, a.y}, {b.x, b.y}, &s0, &s1)) continue;
            if (s0 < entry) entry = s0;
            // The greatest parameter over the three edges is where the segment leaves the
            // triangle, and that edge supplies the height below. An edge the segment runs along
            // reports a range, and its far end is used.
            if (s1 > exit) exit = s1, exitEdge = i;
        }
        // An exit at 0 means the segment only touches an edge at its start and then stays inside,
        // so it is handled like one that meets no edge.
        if (exit == -INFINITY || exit <= 0) {
            // The segment ends inside the triangle: its end on the triangle's plane.
            P2 end = {point.x + remaining.x, point.y + remaining.y};
            TrnProfilePoint e0 = v[0];
            float nx = (v[1].y - v[0].y) * (v[2].z - v[0].z) - (v[1].z - v[0].z) * (v[2].y - v[0].y);
            float ny = (v[1].z - v[0].z) * (v[2].x - v[0].x) - (v[1].x - v[0].x) * (v[2].z - v[0].z);
            float nz = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
            // The plane through v[0] with normal (nx, ny, nz), solved for z. A triangle with no
            // area in x, y has nz = 0 and falls back to the corner's height.
            float z = nz != 0 ? e0.z - (nx * (end.x - e0.x) + ny * (end.y - e0.y)) / nz : e0.z;
            out.Add({end.x, end.y, z});
            return;
        }
        const TrnProfilePoint& a = v[exitEdge];
        const TrnProfilePoint& b = v[(exitEdge + 1) % 3];
        P2 hit = {point.x + exit * remaining.x, point.y + exit * remaining.y};
        float el = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
        // Projecting the hit onto the edge gives the fraction between its two ends: heights 10 and
        // 30 with f = 0.25 give 15. Both triangles beside the edge share its vertices, so the
        // profile is continuous there.
        float f = el > 0 ? ((hit.x - a.x) * (b.x - a.x) + (hit.y - a.y) * (b.y - a.y)) / el : 0;
        out.Add({hit.x, hit.y, a.z + f * (b.z - a.z)});
        point = hit;
        remaining = {remaining.x * (1 - exit), remaining.y * (1 - exit)};
        float len = sqrtf(remaining.x * remaining.x + remaining.y * remaining.y);
        // A point exactly on an edge belongs to two triangles, so the walk steps one unit past it
        // before looking up the next. With 100 units left and an exit at 0.3, the hit is at 30,
        // the next start at 31, and 69 units remain.
        if (len > 1) {
            P2 unit = {remaining.x / len, remaining.y / len};
            point = {point.x + unit.x, point.y + unit.y};
            remaining = {remaining.x - unit.x, remaining.y - unit.y};
        } else {
            // With a unit or less to go, the walk moves to the end. The length is then zero and
            // the next pass returns, which leaves the edge point as the last one.
            point = {point.x + remaining.x, point.y + remaining.y};
            remaining = {0, 0};
        }
        // The next chunk is the caller's business: its grid walk hands over a new starting
        // position there.
        if (point.x < left || point.x > right || point.y < bottom || point.y > top) return;
        local(point, &lx, &ly);
        u32 nextLeaf = FindLeafBox(box, lx, ly);
        u32 nextTri = FindLeafTriangle(box, nextLeaf, lx, ly);
        // Finding the same triangle again after the step would repeat the same work, so the rest
        // is used up and the loop ends on its next pass.
        if (nextLeaf == leaf && nextTri == tri) {
            point = {point.x + remaining.x, point.y + remaining.y};
            remaining = {0, 0};
        }
        leaf = nextLeaf;
        tri = nextTri;
    }
}

// ---- overlays ----

struct Shape {
    bool disc;
    float x, y, r, r2;
    P2 quad[4];
    float bounds[4];  // min x, min y, max x, max y
};

// The corners must be convex and clockwise in x, y, as (0, 0), (0, 10), (10, 10), (10, 0) are: a
// point inside then gives a negative product at each edge. In the other direction no point is
// inside, and a point on an edge is outside as well.
bool InsideQuad(const Shape& s, P2 p) {
    for (u32 i = 0; i < 4; i++) {
        P2 a = s.quad[i], b = s.quad[(i + 1) % 4];
        float z = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (!(z < 0)) return false;
    }
    return true;
}

// Touching at an end counts as crossing. Parallel segments never cross here, even when they
// overlap, because den is zero.
bool SegmentsCross(P2 p, P2 d, P2 q, P2 e) {
    float den = d.x * e.y - d.y * e.x;
    if (den == 0) return false;
    P2 w = {q.x - p.x, q.y - p.y};
    float s = (w.x * e.y - w.y * e.x) / den, u = (w.x * d.y - w.y * d.x) / den;
    return s >= 0 && s <= 1 && u >= 0 && u <= 1;
}

// Cuts the parameter range 0..1 to the part between the rectangle's sides, one axis at a time; the
// edge meets the rectangle if something is left. An edge wholly inside counts too. From (0, 5) to
// (10, 5) against x 4..6 and y 0..10 leaves 0.4 to 0.6.
bool EdgeCrossesRect(P2 a, P2 b, const float r[4]) {
    float t0 = 0, t1 = 1;
    float d[2] = {b.x - a.x, b.y - a.y}, p[2] = {a.x, a.y};
    for (u32 axis = 0; axis < 2; axis++) {
        float lo = r[axis], hi = r[axis + 2];
        // An edge that runs along the other axis cannot be divided by its extent here; it is
        // either between the two sides for its whole length or misses.
        if (d[axis] == 0) {
            if (p[axis] < lo || p[axis] > hi) return false;
            continue;
        }
        float u0 = (lo - p[axis]) / d[axis], u1 = (hi - p[axis]) / d[axis];
        if (u0 > u1) {
            float x = u0;
            u0 = u1;
            u1 = x;
        }
        t0 = fmaxf(t0, u0), t1 = fminf(t1, u1);
        if (t0 > t1) return false;
    }
    return true;
}

bool BoxOverlaps(const Shape& s, const float r[4]) {
    if (s.disc) {
        if (s.r == 0) return s.x >= r[0] && s.x <= r[2] && s.y >= r[1] && s.y <= r[3];
        // The disc's bounding square is used, which may let through a box that only the square's
        // corner reaches. For drawn triangles TriangleOverlaps makes the exact test afterwards;
        // full-resolution cells are kept on this test alone.
        return s.bounds[0] < r[2] && s.bounds[2] > r[0] && s.bounds[1] < r[3] && s.bounds[3] > r[1];
    }
    for (u32 i = 0; i < 4; i++)
        if (EdgeCrossesRect(s.quad[i], s.quad[(i + 1) % 4], r)) return true;
    // When no edge of the outline touches the box, the box is wholly inside or wholly outside, so
    // one corner decides.
    return InsideQuad(s, {r[2], r[3]});
}

// For both shapes two areas overlap if a corner of one is in the other or if their borders cross.
// The tests for a centre or corner inside the triangle need clockwise corners.
bool TriangleOverlaps(const Shape& s, const TrnProfilePoint v[3]) {
    if (s.disc) {
        for (u32 i = 0; i < 3; i++) {
            float dx = v[i].x - s.x, dy = v[i].y - s.y;
            if (dx * dx + dy * dy < s.r2) return true;
        }
        bool in = true;
        for (u32 i = 0; i < 3 && in; i++) {
            const TrnProfilePoint& a = v[i];
            const TrnProfilePoint& b = v[(i + 1) % 3];
            if ((b.x - a.x) * (s.y - a.y) - (b.y - a.y) * (s.x - a.x) > 0) in = false;
        }
        if (in) return true;
        for (u32 i = 0; i < 3; i++) {
            const TrnProfilePoint& a = v[i];
            const TrnProfilePoint& b = v[(i + 1) % 3];
            Vec2 p = {a.x, a.y}, d = {b.x - a.x, b.y - a.y};
            MathCircle circle = {s.x, s.y, s.r};
            float t1, t2;
            // The circle is hit on the edge's whole line, so at least one of the two parameters
            // must lie in 0..1 for the edge itself to be hit.
            if (MathSegmentCircleHit2(circle, p, d, &t1, &t2) && ((t1 >= 0 && t1 <= 1) || (t2 >= 0 && t2 <= 1)))
                return true;
        }
        return false;
    }
    for (u32 i = 0; i < 4; i++) {
        P2 a = s.quad[i], b = s.quad[(i + 1) % 4];
        for (u32 k = 0; k < 3; k++) {
            P2 c = {v[k].x, v[k].y}, d = {v[(k + 1) % 3].x - c.x, v[(k + 1) % 3].y - c.y};
            if (SegmentsCross(a, {b.x - a.x, b.y - a.y}, c, d)) return true;
        }
    }
    for (u32 k = 0; k < 3; k++)
        if (InsideQuad(s, {v[k].x, v[k].y})) return true;
    // With no crossings and no triangle corner in the outline, the only overlap left is an outline
    // wholly inside the triangle, and its first corner is enough to show that.
    bool in = true;
    for (u32 i = 0; i < 3 && in; i++) {
        const TrnProfilePoint& a = v[i];
        const TrnProfilePoint& b = v[(i + 1) % 3];
        if ((b.x - a.x) * (s.quad[0].y - a.y) - (b.y - a.y) * (s.quad[0].x - a.x) > 0) in = false;
    }
    return in;
}

// The result is min x, min y, max x, max y. Node rows run downwards, so the top is found first and
// the bottom by subtracting the size: a node at x = 8 with size 8 spans left + 768 to left + 1536.
void NodeRect(const TrnTerrain* t, const TrnChunk* c, u32 node, float r[4]) {
    const TrnBoxNode* n = TrnLodNode(node);
    float left = t->rect[0] + (float)(TRN_CHUNK * (i64)c->cx), top = t->rect[3] - (float)(TRN_CHUNK * (i64)c->cy);
    r[0] = left + 96.0f * n->x;
    r[2] = r[0] + 96.0f * n->size;
    r[3] = top - 96.0f * n->y;
    r[1] = r[3] - 96.0f * n->size;
}

// Adds three points for each ground triangle the shape reaches. With a box it follows the chunk's
// drawn quadtree and then the triangle tree of each leaf; with a null box it splits down to single
// cells and adds both triangles of each.
void CollectChunk(const TrnTerrain* t, const TrnChunk* c, const TrnChunkBox* box, const Shape& s,
                  Array<TrnProfilePoint>& out) {
    u32 x0 = 32 * (u32)c->cx, y0 = 32 * (u32)c->cy;
    u16 stack[TRN_BOX_NODES];
    u32 top = 0;
    // Without a box the root is treated as split, as it spans more than one cell.
    if (box && !TrnChunkBoxIsSplit(box, 0)) stack[top++] = 0;
    else
        for (u32 k = 4; k >= 1; k--) stack[top++] = (u16)k;
    while (top) {
        u32 n = stack[--top];
        float r[4];
        NodeRect(t, c, n, r);
        if (!BoxOverlaps(s, r)) continue;
        const TrnBoxNode* nd = TrnLodNode(n);
        bool split = box ? TrnChunkBoxIsSplit(box, n) : nd->size > 1;
        if (split) {
            for (u32 k = 4; k >= 1; k--) stack[top++] = (u16)(4 * n + k);
            continue;
        }
        if (!box) {
            // A cell of the full-resolution grid: its two triangles.
            u32 cx = x0 + nd->x, cy = y0 + nd->y;
            TrnProfilePoint tl = WorldVertex(t, cx, cy), tr = WorldVertex(t, cx + 1, cy),
                            bl = WorldVertex(t, cx, cy + 1), br = WorldVertex(t, cx + 1, cy + 1);
            const TrnProfilePoint tris[6] = {tl, tr, bl, br, tr, bl};
            for (const TrnProfilePoint& p : tris) out.Add(p);
            continue;
        }
        u16 tris[64];
        u32 tt = 0;
        tris[tt++] = 1;
        tris[tt++] = 0;
        while (tt) {
            u32 e = tris[--tt];
            u32 corners[3][2];
            TrnLodTriangleCorners(e, nd->size, nd->x, nd->y, corners);
            TrnProfilePoint v[3];
            for (u32 i = 0; i < 3; i++) v[i] = WorldVertex(t, x0 + corners[i][0], y0 + corners[i][1]);
            // A triangle that misses the shape is dropped with its whole subtree, since its
            // children cover the same area in x, y.
            if (!TriangleOverlaps(s, v)) continue;
            bool canSplit = 2 * e + 3 <= 4u * nd->size * nd->size - 3;
            if (canSplit && TrnChunkBoxTrianglePresent(box, n, 2 * e + 2)) {
                tris[tt++] = (u16)(2 * e + 3);
                tris[tt++] = (u16)(2 * e + 2);
                continue;
            }
            for (const TrnProfilePoint& p : v) out.Add(p);
        }
    }
}

// Gathers the triangles under the shape and rebuilds the caller's geoset only if they have
// changed. The caller must keep geoset and key together between calls, because the key describes
// the geoset that is stored.
void Collect(TrnTerrain* t, const Shape& s, HGrGeoset* geoset, u32* key, u32* rebuilt) {
    Array<TrnProfilePoint>& pts = Points();
    pts.count = 0;
    float b[4] = {fmaxf(s.bounds[0], t->rect[0]), fmaxf(s.bounds[1], t->rect[1]), fminf(s.bounds[2], t->rect[2]),
                  fminf(s.bounds[3], t->rect[3])};
    // A clipped area without width or height, or a disc of radius 0, covers no ground and goes
    // straight to the branch without points.
    bool empty = !(b[0] < b[2] && b[1] < b[3]) || (s.disc && s.r == 0);
    if (!empty) {
        i32 cx0 = (i32)floorf((b[0] - t->rect[0]) / 3072.0f), cx1 = (i32)ceilf((b[2] - t->rect[0]) / 3072.0f);
        i32 cy0 = (i32)floorf((t->rect[3] - b[3]) / 3072.0f), cy1 = (i32)ceilf((t->rect[3] - b[1]) / 3072.0f);
        const u32* v = t->update.visible;
        // The chunk range is cut to the visible window, so ground outside it adds nothing and a
        // moving window can change the key even if the shape stays still.
        cx0 = cx0 > (i32)v[0] ? cx0 : (i32)v[0], cy0 = cy0 > (i32)v[1] ? cy0 : (i32)v[1];
        cx1 = cx1 < (i32)v[2] ? cx1 : (i32)v[2], cy1 = cy1 < (i32)v[3] ? cy1 : (i32)v[3];
        for (i32 cy = cy0; cy < cy1; cy++)
            for (i32 cx = cx0; cx < cx1; cx++) {
                TrnChunk* c = TrnChunkGet(t, cx, cy);
                if (c && (c->flags & TRN_CHUNK_LIVE)) {
                    TrnRunTasksForChunk(t, c, 3);
                    CollectChunk(t, c, c->active, s, pts);
                } else {
                    // A chunk that is not live has no drawn triangulation. A temporary one with
                    // just its position is enough, since CollectChunk reads nothing else from it
                    // when box is null.
                    TrnChunk place = {};
                    place.cx = cx, place.cy = cy;
                    CollectChunk(t, &place, nullptr, s, pts);
                }
            }
    }
    // With nothing to show, the old geoset is closed and the handle cleared. rebuilt is still 1,
    // so the caller learns that what it held is gone.
    if (!pts.count) {
        *key = 0;
        if (*geoset) HandleClose(*geoset);
        *geoset = nullptr;
        *rebuilt = 1;
        return;
    }
    u32 count = pts.count;
    // The cut comes before the key is computed, so the key covers exactly the points that go into
    // the geoset.
    if (count > kMaxPoints) {
        LogPrintf(2, "Terrain: an overlay of %u points is clipped to %u.", count, kMaxPoints / 3 * 3);
        count = kMaxPoints / 3 * 3;
    }
    u32 k = count ^ HashBase::HashBytes(pts.data, count * (u32)sizeof(TrnProfilePoint));
    // A matching key counts only while a geoset exists; after a clear the handle is null and the
    // geometry is built again.
    if (*geoset && k == *key) {
        *rebuilt = 0;
        return;
    }
    *key = k;
    if (*geoset) HandleClose(*geoset);
    u16* indices = (u16*)MemAlloc(2 * count, 0, kTrnQueryLineFile, __LINE__);
    // Triangles do not share points, so the indices simply count up.
    for (u32 i = 0; i < count; i++) indices[i] = (u16)i;
    *geoset = GrGeosetCreate(count, 0x1, pts.data, count, indices, 1);
    *rebuilt = 1;
}

// px and py are measured from the cell's left and top sides, and the diagonal is where they add up
// to 96: (70, 40) gives 110 and is in the lower triangle.
void CellNormal(const TrnTerrain* t, u32 cx, u32 cy, float px, float py, Vec3* normal) {
    float tl = t->heights.Get(cx, cy), tr = t->heights.Get(cx + 1, cy), bl = t->heights.Get(cx, cy + 1),
          br = t->heights.Get(cx + 1, cy + 1);
    // The height differences along the triangle's two straight sides, scaled by 96, stand over -96
    // * 96 = -9216. With tl = bl = 0 and tr = 96 this is (9216, 0, -9216), about (0.71, 0, -0.71).
    // The fixed z keeps the length above zero, so the inverse root needs no check.
    Vec3 n =
        px + py > 96.0f ? Vec3{96 * (br - bl), 96 * (tr - br), -9216} : Vec3{96 * (tr - tl), 96 * (tl - bl), -9216};
    float d = n.x * n.x + n.y * n.y + n.z * n.z;
    MathFastInvSqrt(&d);
    *normal = {n.x * d, n.y * d, n.z * d};
}

}  // namespace

// Points are appended to out, which is not emptied first. The result tells whether the segment
// reached the terrain's grid, not whether ground was found: chunks that are not live add no
// points.
bool TrnQueryLineProfile(TrnTerrain* terrain, const float from[2], const float to[2], Array<TrnProfilePoint>* out) {
    if (!terrain || terrain->reserved || !out) EdAssertFail("terrain && !reserved && out", kTrnQueryLineFile, __LINE__);
    bool touched = false;
    Array<TrnProfilePoint>& pts = Points();
    pts.count = 0;
    if (terrain->chunksX && terrain->chunksY) {
        GridRay walker;
        const u32 size[2] = {terrain->chunksX, terrain->chunksY};
        walker.Init(terrain->rect, size);
        if (walker.InitSegment({from[0], from[1]}, {to[0], to[1]})) {
            touched = true;
            // TraceChunk adds only the points where triangles are left, so the first one is taken
            // here, where the walk enters the grid. The radius of 0 is raised to 1 by the query.
            Vec3 disc = {walker.position.x, walker.position.y, 0};
            float z = 0;
            TrnQueryAltitudeLod(terrain, &disc, &z);
            pts.Add({walker.position.x, walker.position.y, z});
            do {
                TrnChunk* c = TrnChunkGet(terrain, (i32)walker.column, (i32)walker.row);
                // The condition of the do loop still runs after continue, so the walk goes on to
                // the next chunk.
                if (!c || !(c->flags & TRN_CHUNK_LIVE)) continue;
                P2 p = {walker.position.x, walker.position.y};
                P2 rem = {walker.direction.x * walker.remaining, walker.direction.y * walker.remaining};
                TraceChunk(terrain, c, p, rem, pts);
            } while (walker.Next());
        }
    }
    u32 n = pts.count;
    for (u32 i = 0; i < n; i++) {
        const TrnProfilePoint& p = pts.data[i];
        // A point is dropped when the next one is within 0.1 of it on each axis, as happens where
        // two chunks meet. The last point is always kept, and a profile of only two points is left
        // alone.
        if (n > 2 && i + 1 < n) {
            const TrnProfilePoint& q = pts.data[i + 1];
            if (fabsf(p.x - q.x) < 0.1f && fabsf(p.y - q.y) < 0.1f && fabsf(p.z - q.z) < 0.1f) continue;
        }
        out->Add(p);
    }
    // A caller can count on at least two points: with fewer, the profile becomes the given ends at
    // height 0.
    if (out->count < 2) {
        out->count = 0;
        out->Add({from[0], from[1], 0});
        out->Add({to[0], to[1], 0});
    }
    return touched;
}

void TrnQueryGeoCircle(TrnTerrain* terrain, const Vec3* disc, HGrGeoset* geoset, u32* key, u32* rebuilt) {
    if (!terrain || terrain->reserved) EdAssertFail("terrain && !reserved", kTrnQueryLineFile, __LINE__);
    Shape s = {};
    s.disc = true;
    s.x = disc->x, s.y = disc->y, s.r = disc->z, s.r2 = disc->z * disc->z;
    s.bounds[0] = s.x - s.r, s.bounds[1] = s.y - s.r, s.bounds[2] = s.x + s.r, s.bounds[3] = s.y + s.r;
    Collect(terrain, s, geoset, key, rebuilt);
}

// The corners must run clockwise in x, y, since InsideQuad accepts no point otherwise. The bounds
// start inverted, so the first corner sets all four.
void TrnQueryGeoQuad(TrnTerrain* terrain, const float corners[4][2], HGrGeoset* geoset, u32* key, u32* rebuilt) {
    if (!terrain || terrain->reserved) EdAssertFail("terrain && !reserved", kTrnQueryLineFile, __LINE__);
    Shape s = {};
    s.bounds[0] = s.bounds[1] = INFINITY;
    s.bounds[2] = s.bounds[3] = -INFINITY;
    for (u32 i = 0; i < 4; i++) {
        s.quad[i] = {corners[i][0], corners[i][1]};
        s.bounds[0] = fminf(s.bounds[0], corners[i][0]);
        s.bounds[1] = fminf(s.bounds[1], corners[i][1]);
        s.bounds[2] = fmaxf(s.bounds[2], corners[i][0]);
        s.bounds[3] = fmaxf(s.bounds[3], corners[i][1]);
    }
    Collect(terrain, s, geoset, key, rebuilt);
}

void TrnQueryNormalPoint(const TrnTerrain* terrain, const float point[2], Vec3* normal) {
    if (!terrain || !normal) EdAssertFail("terrain && normal", kTrnQueryLineFile, __LINE__);
    // A point outside is moved to the nearest border, so it gets the normal of a border cell.
    float dx = fminf(fmaxf(point[0] - terrain->rect[0], 0), 96.0f * (float)terrain->cellsX);
    float dy = fminf(fmaxf(terrain->rect[3] - point[1], 0), 96.0f * (float)terrain->cellsY);
    u32 cx = (u32)(dx / 96.0f), cy = (u32)(dy / 96.0f);
    // A point on the far edge divides to cellsX itself, one past the last cell. With 32 cells dx =
    // 3072 gives 32, which becomes 31 with a local offset of 96.
    if (cx >= terrain->cellsX) cx = terrain->cellsX - 1;
    if (cy >= terrain->cellsY) cy = terrain->cellsY - 1;
    CellNormal(terrain, cx, cy, dx - 96.0f * (float)cx, dy - 96.0f * (float)cy, normal);
}

void TrnQueryNormalDisc(const TrnTerrain* terrain, const Vec3* disc, Vec3* normal) {
    if (!terrain || !normal || !(disc->z >= 0))
        EdAssertFail("terrain && normal && radius >= 0", kTrnQueryLineFile, __LINE__);
    float r = disc->z;
    const float point[2] = {disc->x, disc->y};
    // A disc smaller than a cell may contain no vertex at all, so the triangle under its centre
    // answers.
    if (r < 96.0f) {
        TrnQueryNormalPoint(terrain, point, normal);
        return;
    }
    float x0 = fmaxf(disc->x - r, terrain->rect[0]), x1 = fminf(disc->x + r, terrain->rect[2]);
    float y0 = fmaxf(disc->y - r, terrain->rect[1]), y1 = fminf(disc->y + r, terrain->rect[3]);
    // Rounding inwards takes only vertices within the clipped square.
    i32 c0 = (i32)ceilf((x0 - terrain->rect[0]) / 96.0f), c1 = (i32)floorf((x1 - terrain->rect[0]) / 96.0f);
    i32 r0 = (i32)ceilf((terrain->rect[3] - y1) / 96.0f), r1 = (i32)floorf((terrain->rect[3] - y0) / 96.0f);
    // The sum reads the neighbours on all four sides, so only inner vertices, 1 to cells - 1, may
    // take part; a border vertex would read outside the grid.
    c0 = c0 < 1 ? 1 : c0, r0 = r0 < 1 ? 1 : r0;
    c1 = c1 > (i32)terrain->cellsX - 1 ? (i32)terrain->cellsX - 1 : c1;
    r1 = r1 > (i32)terrain->cellsY - 1 ? (i32)terrain->cellsY - 1 : r1;
    if (c0 > c1 || r0 > r1) {
        // A square off the terrain's inner vertices: the normal at the point.
        TrnQueryNormalPoint(terrain, point, normal);
        return;
    }
    Vec3 sum = {0, 0, 0};
    for (i32 y = r0; y <= r1; y++)
        for (i32 x = c0; x <= c1; x++) {
            float vx = terrain->rect[0] + 96.0f * (float)x, vy = terrain->rect[3] - 96.0f * (float)y;
            float ddx = vx - disc->x, ddy = vy - disc->y;
            // The weight falls from 1 at the centre to 0 at the rim: with r = 192 a vertex 96
            // units away gets 1 - 9216 / 36864 = 0.75. A negative weight marks a vertex in the
            // square but outside the circle.
            float w = 1 - (ddx * ddx + ddy * ddy) / (r * r);
            if (w < 0) continue;
            float h = terrain->heights.Get((u32)x, (u32)y);
            float hr = terrain->heights.Get((u32)x + 1, (u32)y), hl = terrain->heights.Get((u32)x - 1, (u32)y);
            float hu = terrain->heights.Get((u32)x, (u32)y - 1), hd = terrain->heights.Get((u32)x, (u32)y + 1);
            // The four pairs are the quadrants around the vertex, each taking the slope to its
            // left or right neighbour with the one to its upper or lower neighbour. Their sum
            // gives the vertex an averaged normal.
            const float gx[4] = {h - hl, h - hl, hr - h, hr - h}, gy[4] = {hu - h, h - hd, h - hd, hu - h};
            Vec3 q = {0, 0, 0};
            for (u32 k = 0; k < 4; k++) q = q.Add({96 * gx[k], 96 * gy[k], -9216});
            float d = q.x * q.x + q.y * q.y + q.z * q.z;
            MathFastInvSqrt(&d);
            // Scaling by d * w makes the vertex normal a unit vector and weights it in one step,
            // so steep vertices count no more than level ones.
            sum = sum.Add(q.MulScalar(d * w));
        }
    float d = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
    // Each vertex with a weight adds a negative z, so the sum is zero only if none had any;
    // straight up is then the answer.
    if (d <= 0) {
        *normal = {0, 0, -1};
        return;
    }
    MathFastInvSqrt(&d);
    *normal = sum.MulScalar(d);
}

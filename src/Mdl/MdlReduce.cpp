// Edge-collapse mesh reduction with quadric error costs and a cost-ordered heap of edges.
#include "Mdl/MdlReduce.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/PriQ.h"
#include "Gr/GrFvf.h"

namespace {

// The bit pattern of positive infinity as a float. Costs are kept non-negative, and the bits of
// such floats, read as unsigned integers, sort in the same order as their values. The heap can
// therefore compare plain integers, and a key at or above this one marks an edge that must not
// collapse.
const u32 INFINITE_BITS = 0x7F800000u;

struct V3 {
    float x, y, z;
};
V3 ReduceSub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 ReduceCross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float ReduceDot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Zero, negative and NaN input gives 0, and positive infinity comes back unchanged, so the fast
// routine sees positive finite numbers only. Callers rely on this when rounding leaves a squared
// length slightly below zero.
float FastSqrt(float x) {
    if (!(x > 0) || !isfinite(x)) return x > 0 ? x : 0;
    MathFastSqrt(&x);
    return x;
}
float Length(V3 v) { return FastSqrt(ReduceDot(v, v)); }
// Unit vector by the fast reciprocal square root; a zero or broken vector gives zero.
V3 ReduceUnit(V3 v) {
    float d = ReduceDot(v, v);
    if (!(d > 0) || !isfinite(d)) return {0, 0, 0};
    MathFastInvSqrt(&d);
    return {v.x * d, v.y * d, v.z * d};
}

// a2 ab ac ad b2 bc bd c2 cd d2, then the weight.
struct Quadric {
    // The first ten values are the upper triangle of a symmetric 4x4 matrix summed over planes.
    // Quadrics merge by adding all eleven values. The weight is kept apart because border and seam
    // planes are scaled by more than the weight they add.
    float q[11];
};
// Adds the plane n.p + d = 0, so that Form later returns scale times the squared distance to it.
// For the plane z = 2, n is (0,0,1) and d is -2; with scale 3, the point z = 4 then evaluates to 3
// * (16 - 16 + 4) = 12.
void AddPlane(Quadric* Q, V3 n, float d, float scale, float weight) {
    float a = n.x, b = n.y, c = n.z;
    float* q = Q->q;
    q[0] += a * a * scale;
    q[1] += a * b * scale;
    q[2] += a * c * scale;
    q[3] += a * d * scale;
    q[4] += b * b * scale;
    q[5] += b * c * scale;
    q[6] += b * d * scale;
    q[7] += c * c * scale;
    q[8] += c * d * scale;
    q[9] += d * d * scale;
    q[10] += weight;
}
// The sum of scaled squared distances from p to every plane in Q. Off-diagonal terms are stored
// once and so count twice. Rounding can push a result near zero below it, which is why Geometric
// takes the absolute value.
float Form(const Quadric& Q, V3 p) {
    const float* q = Q.q;
    return q[0] * p.x * p.x + 2 * q[1] * p.x * p.y + 2 * q[2] * p.x * p.z + 2 * q[3] * p.x + q[4] * p.y * p.y +
           2 * q[5] * p.y * p.z + 2 * q[6] * p.y + q[7] * p.z * p.z + 2 * q[8] * p.z + q[9];
}

// w, w u, w v, w (u^2 + v^2)
struct TexQuadric {
    // With these four sums the weighted squared distance from any (u, v) to all the merged texture
    // points is w(u^2 + v^2) - 2(u wu + v wv) + wuu, without keeping the points themselves.
    float w, wu, wv, wuu;
};

// Border means no triangle lies across the edge, even by position. Seam means the neighbour by
// position differs from the neighbour by vertex index, as where two triangles meet in space but
// use separate vertices. Both bits can be set, since the flags of several triangles are merged.
enum : u32 { EDGE_BORDER = 2, EDGE_SEAM = 4 };

// The heap orders edges by node.key, which holds the bits of cost, so the two must be changed
// together. The removed field names the end that disappears; the other end is read back from key.
struct Edge {
    u32 key;
    u32 flags;
    float cost;
    u32 removed;
    PriQNode node;
};

struct CostOrder {
    static bool Before(const PriQNode* a, const PriQNode* b) { return a->key < b->key; }
};

// The smaller vertex number goes in the high half, so both directions of an edge share one key:
// (5, 2) and (2, 5) both give 0x00020005. This needs vertex numbers that fit in 16 bits.
u32 EdgeKey(u32 a, u32 b) { return a < b ? a << 16 | b : b << 16 | a; }

// One reduction: built, run and dropped by one call.
struct Reducer {
    u32 vertexCount = 0;
    bool hasUv = false;
    std::vector<V3> pos;
    std::vector<float> uv;
    std::vector<u8> locked, dead;
    std::vector<Quadric> Q;
    std::vector<TexQuadric> T;
    std::vector<i32> group;  // twin group of each vertex, or -1
    std::vector<std::vector<u16>> groups;
    std::vector<std::vector<u32>> corners;  // triangles using each vertex (dead ones dropped lazily)
    std::vector<u16> tri;
    std::vector<u8> alive;
    std::unordered_map<u32, Edge*> edges;
    // A deque keeps its elements in place when it grows at the end. The edge map, the free list
    // and the heap all hold pointers into it, which a growing vector would invalidate.
    std::deque<Edge> storage;
    std::vector<Edge*> freeEdges;
    std::vector<Edge*> created;  // in creation order (set-up only)
    PriQ<Edge, CostOrder> queue;
    // Scratch lists kept between collapses.
    std::vector<u32> scratchR, scratchK, scratchNow;
    std::vector<std::pair<u32, u32>> scratchFlags;

    // Tells the heap where the node sits inside an Edge. It must be set before the first edge is
    // pushed.
    Reducer() { queue.SetNodeOffset((i32)offsetof(Edge, node)); }

    Edge* Find(u32 a, u32 b) {
        auto it = edges.find(EdgeKey(a, b));
        return it == edges.end() ? nullptr : it->second;
    }
    // Finds the edge or creates it, reusing dropped storage first. A new edge has no flags and no
    // cost and is not in the heap; the caller must cost it and queue it.
    Edge* Get(u32 a, u32 b) {
        u32 key = EdgeKey(a, b);
        Edge*& slot = edges[key];
        if (slot) return slot;
        Edge* e;
        if (!freeEdges.empty()) {
            e = freeEdges.back();
            freeEdges.pop_back();
        } else {
            storage.emplace_back();
            e = &storage.back();
        }
        *e = Edge{};
        e->key = key;
        slot = e;
        created.push_back(e);
        return e;
    }
    // The edge popped by Run has already left the heap, so it is removed there only while its node
    // has an owner. The storage goes to the free list, so a pointer to the edge must not be used
    // afterwards.
    void Drop(Edge* e) {
        if (e->node.owner) queue.Remove(e->node.position);
        edges.erase(e->key);
        freeEdges.push_back(e);
    }

    bool Has(u32 t, u32 v) const { return tri[3 * t] == v || tri[3 * t + 1] == v || tri[3 * t + 2] == v; }
    // Compacts the list in place while reading it, dropping dead triangles and those that no
    // longer use v. The reference stays valid while other vertices' lists grow, which Collapse
    // depends on.
    const std::vector<u32>& Corners(u32 v) {
        std::vector<u32>& c = corners[v];
        size_t n = 0;
        for (u32 t : c)
            if (alive[t] && Has(t, v)) c[n++] = t;
        c.resize(n);
        return c;
    }
    void Neighbours(u32 v, std::vector<u32>* out) {
        out->clear();
        for (u32 t : Corners(v))
            for (int j = 0; j < 3; ++j) {
                u32 x = tri[3 * t + j];
                if (x != v && std::find(out->begin(), out->end(), x) == out->end()) out->push_back(x);
            }
    }
    float TexArea(u32 a, u32 b, u32 c) const {
        if (!hasUv) return 0;
        float ux = uv[2 * b] - uv[2 * a], uy = uv[2 * b + 1] - uv[2 * a + 1];
        float vx = uv[2 * c] - uv[2 * a], vy = uv[2 * c + 1] - uv[2 * a + 1];
        return 0.5f * fabsf(ux * vy - uy * vx);
    }

    // Whether moving r onto k keeps the triangles around r from flipping or thinning out.
    bool CollapseOk(u32 r, u32 k) {
        // The normals total runs over the triangles seen so far. The before area includes
        // triangles that will vanish with the edge, while after counts only the survivors.
        float normals = 0, before = 0, after = 0;
        for (u32 t : Corners(r)) {
            u32 v[3] = {tri[3 * t], tri[3 * t + 1], tri[3 * t + 2]};
            V3 n0 = ReduceCross(ReduceSub(pos[v[1]], pos[v[0]]), ReduceSub(pos[v[2]], pos[v[0]]));
            normals += Length(n0);
            before += TexArea(v[0], v[1], v[2]);
            // A triangle that also uses k disappears in the collapse, so it has no new shape to
            // test.
            if (Has(t, k)) continue;
            for (u32& x : v)
                if (x == r) x = k;
            V3 n1 = ReduceCross(ReduceSub(pos[v[1]], pos[v[0]]), ReduceSub(pos[v[2]], pos[v[0]]));
            // Catches a triangle shrinking to a sliver that the next test would pass: old normal
            // length 10 and new length 0.0005 in the same direction give a dot product of 0.005.
            if (Length(n1) < 0.001f && normals >= 0.001f) return false;
            // A flipped triangle gives a negative product. Written as a negation, the test also
            // rejects NaN.
            if (!(ReduceDot(n0, n1) >= 0.001f)) return false;
            after += TexArea(v[0], v[1], v[2]);
        }
        // The surviving triangles must keep at least 60% of the texture area: 10 before and 5
        // after fails, 10 and 7 passes. Without texture coordinates both sums are 0 and the test
        // passes.
        return !(before * 0.6f > after);
    }

    // Returns the twin group of v, or v alone as a list of one. In the second case the pointer
    // refers to the caller's self, which must outlive its use.
    const u16* Members(u32 v, u32* n, u16* self) {
        if (group[v] < 0) {
            *self = (u16)v;
            *n = 1;
            return self;
        }
        const std::vector<u16>& g = groups[(size_t)group[v]];
        *n = (u32)g.size();
        return g.data();
    }

    // Root mean square plane distance times the weight. A form value of 8 with weight 2 gives
    // sqrt(4) * 2 = 4. Cost divides the total by the weights again.
    float Geometric(const Quadric& q, V3 p) const { return FastSqrt(fabsf(Form(q, p)) / q.q[10]) * q.q[10]; }
    // The root mean square texture distance from v to the merged points, put through a second
    // square root and multiplied by the weight. The cost therefore grows with the root of the
    // distance, so small shifts weigh relatively more.
    float Texture(const TexQuadric& t, u32 v) const {
        if (!hasUv) return 0;
        float u = uv[2 * v], w = uv[2 * v + 1];
        float e = FastSqrt(((u * u + w * w) * t.w - 2 * (u * t.wu + w * t.wv) + t.wuu) / t.w);
        return FastSqrt(e * t.w * 1.4142135f * 0.15915494f) * t.w;
    }

    // The start and end of an edge in the oldest living triangle that uses it.
    bool Ends(const Edge* e, u32* A, u32* B) {
        u32 a = e->key >> 16, b = e->key & 0xFFFF;
        u32 best = ~0u;
        for (u32 t : Corners(a))
            if (t < best && Has(t, b)) best = t;
        if (best == ~0u) return false;
        *A = a;
        *B = b;
        for (int j = 0; j < 3; ++j)
            if (tri[3 * best + j] == b && tri[3 * best + (j + 1) % 3] == a) {
                *A = b;
                *B = a;
            }
        return true;
    }

    // Prices both ways to collapse the edge with the summed quadrics of its ends and stores the
    // cheaper one. It does not touch the heap: the caller must push or update the edge afterwards.
    void Cost(Edge* e) {
        u32 A, B;
        float cost = INFINITY;
        if (Ends(e, &A, &B)) {
            Quadric q;
            for (int i = 0; i < 11; ++i) q.q[i] = Q[A].q[i] + Q[B].q[i];
            TexQuadric t = {T[A].w + T[B].w, T[A].wu + T[B].wu, T[A].wv + T[B].wv, T[A].wuu + T[B].wuu};
            // Keeping B means A goes, so a locked A rules it out. With both ends locked both
            // prices are infinite and the edge never collapses.
            float keepB = locked[A] ? INFINITY : (Texture(t, B) + Geometric(q, pos[B])) / (t.w + q.q[10]);
            float keepA = locked[B] ? INFINITY : (Texture(t, A) + Geometric(q, pos[A])) / (t.w + q.q[10]);
            u32 kept;
            // On a tie B is removed and A kept. The negated test also sends NaN this way, to be
            // turned into infinity below.
            if (!(keepB < keepA)) {
                e->removed = B;
                kept = A;
                cost = keepA;
            } else {
                e->removed = A;
                kept = B;
                cost = keepB;
            }
            if (cost < INFINITY) {
                // The twins of the removed vertex will follow it, so their triangles are tested
                // against the same target. A failed test makes the edge four times dearer but does
                // not forbid it.
                bool ok = CollapseOk(e->removed, kept);
                u16 self;
                u32 n;
                const u16* twins = Members(e->removed, &n, &self);
                for (u32 i = 0; ok && i < n; ++i)
                    if (twins[i] != e->removed && !dead[twins[i]]) ok = CollapseOk(twins[i], kept);
                if (!ok) cost *= 4;
            }
        }
        // A NaN cost, such as from a zero total weight, becomes infinite, which keeps the key
        // order valid and stops the edge from being taken.
        if (!(cost >= 0)) cost = INFINITY;
        e->cost = cost;
        memcpy(&e->node.key, &cost, 4);
    }

    // Moves every corner of r onto k; the edges around both are found again.
    void Collapse(u32 r, u32 k) {
        if (locked[r]) EdAssertFail("", "MeshReduce", ED_LINE(612));
        std::vector<u32>&oldR = scratchR, &oldK = scratchK, &now = scratchNow;
        Neighbours(r, &oldR);
        Neighbours(k, &oldK);
        std::vector<std::pair<u32, u32>>& flags = scratchFlags;
        flags.clear();
        // The border and seam flags are saved before the edges at r are dropped, because the edges
        // that replace them at k must inherit them. The edge between r and k is dropped here too.
        for (u32 x : oldR)
            if (Edge* e = Find(r, x)) {
                flags.push_back({x, e->flags});
                Drop(e);
            }
        for (u32 t : Corners(r)) {
            if (Has(t, k)) {
                alive[t] = 0;
                continue;
            }
            for (int j = 0; j < 3; ++j)
                if (tri[3 * t + j] == r) tri[3 * t + j] = (u16)k;
            corners[k].push_back(t);
        }
        corners[r].clear();
        dead[r] = 1;
        // k now also answers for the surface r stood for, so error builds up over successive
        // collapses. This must come before the costs below, which read the merged sums.
        for (int i = 0; i < 11; ++i) Q[k].q[i] += Q[r].q[i];
        T[k].w += T[r].w;
        T[k].wu += T[r].wu;
        T[k].wv += T[r].wv;
        T[k].wuu += T[r].wuu;
        Neighbours(k, &now);
        // Removes edges from k to vertices it no longer shares a living triangle with, including
        // r.
        for (u32 y : oldK)
            if (std::find(now.begin(), now.end(), y) == now.end())
                if (Edge* e = Find(k, y)) Drop(e);
        // An edge that k already had keeps its flags and gains those of the matching edge at r, so
        // a border or seam survives the merge.
        for (u32 x : now) {
            Edge* e = Get(k, x);
            for (auto& f : flags)
                if (f.first == x) e->flags |= f.second;
        }
        // Only edges at k are priced again, since k is the vertex whose sums changed. For edges
        // just created this is also their first entry into the heap.
        for (u32 x : now) {
            Edge* e = Find(k, x);
            Cost(e);
            queue.Update(e);
        }
    }

    void SetUp(GrFvf format, u32 count, const void* vertices, u32 indexCount, const u16* indices, u32 lockCount,
               const u16* locks, const MeshReduceAdj* adj, f32 borderWeight, f32 seamWeight) {
        vertexCount = count;
        u32 stride = GrFvfStride(format);
        hasUv = (format & GR_FVF_TEX0) != 0;
        // The first texture coordinates start where the format's low-byte part ends, so the stride
        // of that part alone is their offset.
        u32 uvAt = GrFvfStride(format & 0xFF);
        pos.resize(count);
        uv.assign((size_t)count * 2, 0.0f);
        locked.assign(count, 0);
        dead.assign(count, 0);
        Q.assign(count, Quadric{});
        T.assign(count, TexQuadric{});
        group.assign(count, -1);
        corners.assign(count, {});
        for (u32 i = 0; i < lockCount; ++i)
            if (locks[i] < count) locked[locks[i]] = 1;
        for (u32 v = 0; v < count; ++v) {
            const u8* p = (const u8*)vertices + (size_t)v * stride;
            memcpy(&pos[v], p, 12);
            if (hasUv) memcpy(&uv[2 * (size_t)v], p + uvAt, 8);
        }
        u32 tris = indexCount / 3;
        tri.assign(indices, indices + (size_t)tris * 3);
        alive.assign(tris, 1);
        for (u32 t = 0; t < tris; ++t) {
            for (int j = 0; j < 3; ++j) {
                u32 a = tri[3 * t + j], b = tri[3 * t + (j + 1) % 3];
                // Lists a triangle once per distinct vertex. For the triangle (4, 4, 7) the second
                // corner is skipped and 7 is still added.
                if (j == 0 || (a != tri[3 * t] && (j < 2 || a != tri[3 * t + 1]))) corners[a].push_back(t);
                if (a == b) continue;
                Edge* e = Get(a, b);
                i32 pn = adj->positionNeighbours[3 * (size_t)t + j], in = adj->indexNeighbours[3 * (size_t)t + j];
                if (pn == -1) e->flags |= EDGE_BORDER;
                if (in != pn) e->flags |= EDGE_SEAM;
            }
        }
        std::vector<V3> normals(tris);
        std::vector<float> areas(tris);
        for (u32 t = 0; t < tris; ++t) {
            V3 p0 = pos[tri[3 * t]], p1 = pos[tri[3 * t + 1]], p2 = pos[tri[3 * t + 2]];
            V3 c = ReduceCross(ReduceSub(p1, p0), ReduceSub(p2, p0));
            V3 n = ReduceUnit(c);
            float area = 0.5f * Length(c);
            normals[t] = n;
            areas[t] = area;
            float d = -ReduceDot(n, p0);
            // Each corner receives the triangle's plane, with the area as both scale and weight,
            // so large triangles count for more.
            for (int j = 0; j < 3; ++j) AddPlane(&Q[tri[3 * t + j]], n, d, area, area);
        }
        // The texture weight is the face area alone, so this must run before the border and seam
        // planes below add to q[10]. Each vertex starts with zero texture error at its own
        // coordinates.
        for (u32 v = 0; v < count; ++v) {
            float w = Q[v].q[10], u = uv[2 * v], s = uv[2 * v + 1];
            if (hasUv) T[v] = {w, w * u, w * s, w * (u * u + s * s)};
        }
        // The creation-ordered list is used instead of the hash map, so the order of the float
        // additions follows the input.
        for (Edge* e : created) {
            if (!(e->flags & (EDGE_BORDER | EDGE_SEAM))) continue;
            u32 a = e->key >> 16, b = e->key & 0xFFFF;
            float factor = ((e->flags & EDGE_BORDER) ? borderWeight : 0) + ((e->flags & EDGE_SEAM) ? seamWeight : 0);
            for (u32 t : corners[a]) {
                if (!Has(t, b)) continue;
                // A plane through the edge and at right angles to the triangle. Sliding along the
                // edge costs nothing, while moving off it does. A triangle of area 4 with factor
                // 10 adds scale 40 but weight 4.
                V3 n = ReduceUnit(ReduceCross(normals[t], ReduceSub(pos[b], pos[a])));
                float d = -ReduceDot(n, pos[a]);
                AddPlane(&Q[a], n, d, areas[t] * factor, areas[t]);
                AddPlane(&Q[b], n, d, areas[t] * factor, areas[t]);
            }
        }
        const std::vector<u16>& tw = adj->twins;
        // Each group is stored as a count followed by its vertices: 2, 5, 9, 3, 1, 4, 7 means {5,
        // 9} and {1, 4, 7}. A vertex may belong to one group only.
        for (size_t at = 0; at < tw.size();) {
            u32 n = tw[at++];
            if (n > tw.size() - at) EdAssertFail("", "MeshReduce", ED_LINE(431));
            std::vector<u16> members(tw.begin() + (ptrdiff_t)at, tw.begin() + (ptrdiff_t)(at + n));
            at += n;
            Quadric q{};
            TexQuadric t{};
            for (u16 m : members) {
                if (m >= count || group[m] >= 0) EdAssertFail("", "MeshReduce", ED_LINE(437));
                group[m] = (i32)groups.size();
                for (int i = 0; i < 11; ++i) q.q[i] += Q[m].q[i];
                t.w += T[m].w;
                t.wu += T[m].wu;
                t.wv += T[m].wv;
                t.wuu += T[m].wuu;
            }
            // All twins get the sum of the whole group, so a point split into several vertices is
            // priced as one. A second pass is needed because the first still reads the separate
            // values.
            for (u16 m : members) {
                Q[m] = q;
                T[m] = t;
            }
            groups.push_back(std::move(members));
        }
        for (Edge* e : created) {
            Cost(e);
            queue.Push(e);
        }
        created.clear();
    }

    // One popped edge: its family collapses, then the remaining twins follow. False when
    // the edge went back into the queue with a higher cost.
    bool Step(Edge* top) {
        // Everything needed from top is copied out before the collapses start, because the first
        // Collapse drops the edge and its storage may be reused.
        u32 removed = top->removed, kept = (top->key >> 16) == removed ? top->key & 0xFFFF : top->key >> 16;
        u16 selfR, selfK;
        u32 nr, nk;
        const u16* tr = Members(removed, &nr, &selfR);
        const u16* tk = Members(kept, &nk, &selfK);
        std::vector<std::pair<u32, u32>> family = {{removed, kept}};
        float highest = top->cost;
        // Collects the parallel edges between the two twin groups, so that both sides of a seam
        // move together. Two ends in the same group have no such pairs to look for.
        if (group[removed] < 0 || group[removed] != group[kept])
            for (u32 i = 0; i < nr; ++i)
                for (u32 j = 0; j < nk; ++j) {
                    if (tr[i] == removed && tk[j] == kept) continue;
                    if (Edge* e = Find(tr[i], tk[j])) {
                        family.push_back({tr[i], tk[j]});
                        if (e->cost > highest) highest = e->cost;
                    }
                }
        // The family is as expensive as its dearest edge. If cheaper edges are waiting, they go
        // first: a cost of 2 with a parallel edge at 5 goes back at 5.
        if (highest > top->cost) {
            top->cost = highest;
            memcpy(&top->node.key, &highest, 4);
            queue.Push(top);
            return false;
        }
        for (auto& f : family) {
            // An earlier collapse in this loop can remove a vertex or an edge of a later pair, so
            // each pair is checked again.
            if (dead[f.first] || dead[f.second] || !Find(f.first, f.second)) continue;
            // A locked twin stays where it is (locks come with the model's data).
            if (locked[f.first]) continue;
            Collapse(f.first, f.second);
        }
        // Twins without an edge to the kept group would be left behind and open a crack. Each
        // moves to the living kept twin nearest in texture space, or to kept itself when there are
        // no coordinates.
        for (u32 i = 0; i < nr; ++i) {
            u32 t = tr[i];
            if (t == removed || dead[t] || locked[t]) continue;
            u32 target = kept;
            if (hasUv) {
                float best = INFINITY;
                for (u32 j = 0; j < nk; ++j) {
                    u32 c = tk[j];
                    if (dead[c]) continue;
                    float du = uv[2 * c] - uv[2 * t], dv = uv[2 * c + 1] - uv[2 * t + 1];
                    float d = du * du + dv * dv;
                    if (d < best) {
                        best = d;
                        target = c;
                    }
                }
            }
            // When both ends belong to one group, a twin can be its own nearest target and then
            // stays in place.
            if (target != t) Collapse(t, target);
        }
        return true;
    }

    void Run(bool toError, float maxCost, u32 limit) {
        u32 done = 0;
        while (queue.Count()) {
            Edge* top = queue.Top();
            // The heap yields the cheapest edge first, so an infinite key here means nothing
            // collapsible remains.
            if (top->node.key >= INFINITE_BITS) break;
            if (toError ? !(top->cost < maxCost) : done >= limit) break;
            queue.Remove(0);
            // A step that only put its edge back at a higher cost does not count towards the
            // limit.
            if (Step(top)) ++done;
        }
    }

    // Living triangles keep their input order and the original vertex numbers; unused vertices are
    // not removed or renumbered.
    void Output(std::vector<u16>* out) {
        out->clear();
        for (size_t t = 0; t < alive.size(); ++t)
            if (alive[t])
                out->insert(out->end(), tri.begin() + (ptrdiff_t)(3 * t), tri.begin() + (ptrdiff_t)(3 * t + 3));
    }
};

// The neighbour tables need one entry per triangle edge, which is one per index. Vertex numbers
// must fit in 16 bits, hence the limit of 0x10000 vertices.
void CheckArgs(u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices, const MeshReduceAdj* adj,
               std::vector<u16>* out) {
    if (!vertexCount || !vertices || !indices || !adj || !out || indexCount % 3 || vertexCount > 0x10000 ||
        adj->positionNeighbours.size() < indexCount || adj->indexNeighbours.size() < indexCount)
        EdAssertFail("", "MeshReduce", ED_LINE(120));
    for (u32 i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) EdAssertFail("", "MeshReduce", ED_LINE(122));
}

}  // namespace

// Groups vertices by position, then finds the triangle across each edge twice, once by position
// and once by vertex index. Returns 1 when two triangles run the same positional edge in the same
// direction, otherwise 0.
u32 MeshReduceAdjBuild(u32 stride, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       f32 tolerance, MeshReduceAdj* adj) {
    if (stride < 12 || indexCount % 3 || !vertexCount || !vertices || !indexCount || !indices || !adj)
        EdAssertFail("", "MeshReduce", ED_LINE(212));
    for (u32 i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) EdAssertFail("", "MeshReduce", ED_LINE(214));
    struct Class {
        V3 p;
        std::vector<u16> members;  // most recent first
    };
    std::vector<Class> classes;
    std::unordered_map<i64, std::vector<u32>> byKey;
    std::vector<u32> classOf(vertexCount);
    float tol2 = tolerance * tolerance;
    for (u32 v = 0; v < vertexCount; ++v) {
        V3 p;
        memcpy(&p, (const u8*)vertices + (size_t)v * stride, 12);
        double s = ((double)p.x + p.y + p.z) / (10.0 * tolerance);
        // With a tolerance of 0 the division gives infinity or NaN, so every vertex lands on one
        // key and only equal positions match. The limits below keep the conversion to i64 in
        // range.
        if (!isfinite(s)) s = 0;
        if (s > 1e15) s = 1e15;
        if (s < -1e15) s = -1e15;
        i64 k = (i64)trunc(s) - 1;
        u32 found = ~0u;
        for (i64 key = k; key <= k + 2 && found == ~0u; ++key) {
            auto it = byKey.find(key);
            if (it == byKey.end()) continue;
            for (u32 c : it->second) {
                // A vertex is compared with the position of the class's first member, not with
                // later ones, so a chain of close points cannot stretch a class without bound.
                V3 d = ReduceSub(classes[c].p, p);
                if (ReduceDot(d, d) <= tol2) {
                    found = c;
                    break;
                }
            }
        }
        if (found == ~0u) {
            found = (u32)classes.size();
            classes.push_back({p, {}});
            byKey[k].push_back(found);
        }
        classes[found].members.insert(classes[found].members.begin(), (u16)v);
        classOf[v] = found;
    }
    u32 result = 0;
    std::unordered_map<u64, i32> positionEdges;
    std::unordered_map<u32, i32> indexEdges;
    for (u32 t = 0; t < indexCount / 3; ++t)
        for (int j = 0; j < 3; ++j) {
            u32 a = indices[3 * t + j], b = indices[3 * t + (j + 1) % 3];
            // emplace keeps the first triangle when a directed edge repeats, so later ones are
            // never reported as neighbours through it.
            if (!positionEdges.emplace((u64)classOf[a] << 32 | classOf[b], (i32)t).second) result = 1;
            indexEdges.emplace(a << 16 | b, (i32)t);
        }
    adj->positionNeighbours.assign(indexCount, -1);
    adj->indexNeighbours.assign(indexCount, -1);
    // The neighbour across an edge runs it backwards, so the reversed key is looked up after all
    // edges are stored. With triangles (0, 1, 2) and (2, 1, 3), edge 1-2 of the first finds 2-1 of
    // the second, and entry 1 becomes 1.
    for (u32 t = 0; t < indexCount / 3; ++t)
        for (int j = 0; j < 3; ++j) {
            u32 a = indices[3 * t + j], b = indices[3 * t + (j + 1) % 3];
            auto p = positionEdges.find((u64)classOf[b] << 32 | classOf[a]);
            if (p != positionEdges.end()) adj->positionNeighbours[3 * t + j] = p->second;
            auto i = indexEdges.find(b << 16 | a);
            if (i != indexEdges.end()) adj->indexNeighbours[3 * t + j] = i->second;
        }
    adj->twins.clear();
    for (const Class& c : classes) {
        if (c.members.size() < 2) continue;
        adj->twins.push_back((u16)c.members.size());
        adj->twins.insert(adj->twins.end(), c.members.begin(), c.members.end());
    }
    return result;
}

void MeshReduceToError(GrFvf format, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 lockCount, const u16* locks, const MeshReduceAdj* adj, f32 maxCost, f32 borderWeight,
                       f32 seamWeight, std::vector<u16>* out) {
    CheckArgs(vertexCount, vertices, indexCount, indices, adj, out);
    Reducer r;
    r.SetUp(format, vertexCount, vertices, indexCount, indices, lockCount, locks, adj, borderWeight, seamWeight);
    // The limit is unused in this mode: reduction stops once the cheapest edge costs maxCost or
    // more.
    r.Run(true, maxCost, 0);
    r.Output(out);
}

void MeshReduceToCount(GrFvf format, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 lockCount, const u16* locks, const MeshReduceAdj* adj, u32 targetTriangles, f32 borderWeight,
                       f32 seamWeight, std::vector<u16>* out) {
    CheckArgs(vertexCount, vertices, indexCount, indices, adj, out);
    // A larger target would make the unsigned subtraction below wrap around.
    if (targetTriangles > indexCount / 3) EdAssertFail("", "MeshReduce", ED_LINE(140));
    Reducer r;
    r.SetUp(format, vertexCount, vertices, indexCount, indices, lockCount, locks, adj, borderWeight, seamWeight);
    // Counts two triangles per step, so going from 100 to 40 allows 30 steps. A border edge can
    // remove just one and a twin family more than two, so the result can miss the target either
    // way.
    r.Run(false, 0, (indexCount / 3 - targetTriangles) >> 1);
    r.Output(out);
}

// The chunk level of detail: box errors and highest points, the selection of the target
// boxes from the camera, and the triangulation of the leaf boxes. Each leaf box holds a tree
// of right triangles split at the midpoint of the hypotenuse; splits are made in pairs across
// a shared hypotenuse inside a box, and a vertex that appears on a box edge is demanded of
// the box across (in this chunk, or through the per-edge vertex sets in the neighbouring
// chunk), so that no vertex lies inside another triangle's edge.
#include "Engine/Map/TrnLod.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/TrnUpdate.h"

namespace {

const char kTrnLodFile[] = "TrnLod";
// One bit for each of the 33 samples along a chunk's edge.
const u64 kWholeEdge = (1ull << 33) - 1;

float s_lodScaleRecip = 1.0f;

bool Bit(const u8* bits, u32 i) { return (bits[i >> 3] >> (i & 7)) & 1; }
void SetBit(u8* bits, u32 i) { bits[i >> 3] |= (u8)(1u << (i & 7)); }
void ClearBit(u8* bits, u32 i) { bits[i >> 3] &= (u8) ~(1u << (i & 7)); }

// Bit i stands for node i + 1, because the root needs no bit. The children 4n + 1 to 4n + 4 of
// node n are therefore bits 4n to 4n + 3.
u8* NodeBits(TrnChunkBox* b) { return b->bits + 1; }
const u8* NodeBits(const TrnChunkBox* b) { return b->bits + 1; }
u8* TriBits(TrnChunkBox* b) { return b->bits + TRN_TRIANGLE_BITS; }
const u8* TriBits(const TrnChunkBox* b) { return b->bits + TRN_TRIANGLE_BITS; }

float FastSqrt(float v) {
    MathFastSqrt(&v);
    return v;
}

// ---- triangle trees of leaf boxes ----

// A leaf box of the chunk being stitched and a point of its boundary that must become a
// vertex of its triangulation.
struct Demand {
    // The node number goes up to 1364 and needs 16 bits; x and y are samples of the chunk from 0
    // to 32.
    u16 node;
    u8 x, y;
};

struct Stitch {
    TrnChunk* chunk;
    TrnChunkBox* box;
    u64* edgeMasks[2];  // the per-edge sets that new chunk-edge vertices join
    Array<Demand>* work;
};

// One queue serves all stitching and keeps its memory between uses. Each user empties it first, so
// two stitches must not run at the same time.
Array<Demand>& Work() {
    static Array<Demand>* work = new Array<Demand>();
    return *work;
}

// Two root triangles double at each level down to half cells: a box of size 2 has 2 + 4 + 8 = 14.
// The children of t are 2t + 2 and 2t + 3.
u32 TriLimit(u32 size) { return 4 * size * size - 2; }  // triangles of a box of this size
bool TriPresent(const TrnChunkBox* b, u32 node, u32 t) { return Bit(TriBits(b), TrnLodNode(node)->bitOffset + t); }
// Both children are set together, so looking at the first is enough. The limit test comes first
// because the finest triangles have no child bits.
bool TriSplit(const TrnChunkBox* b, u32 node, u32 t) {
    return 2 * t + 3 < TriLimit(TrnLodNode(node)->size) && TriPresent(b, node, 2 * t + 2);
}

// Twice the signed area of a, b and the point: the sign tells the side, and 0 means on the line.
// Signed arithmetic is needed because the differences can be negative.
i32 Orient(const u32 a[2], const u32 b[2], i32 px, i32 py) {
    return ((i32)b[0] - (i32)a[0]) * (py - (i32)a[1]) - ((i32)b[1] - (i32)a[1]) * (px - (i32)a[0]);
}

bool Contains(const u32 c[3][2], i32 px, i32 py) {
    i32 a = Orient(c[0], c[1], px, py), b = Orient(c[1], c[2], px, py), d = Orient(c[2], c[0], px, py);
    // Either winding is accepted, and a point on an edge counts as inside. Vertices on a box's
    // boundary are found because of this.
    return (a >= 0 && b >= 0 && d >= 0) || (a <= 0 && b <= 0 && d <= 0);
}

void Corners(u32 node, u32 t, u32 out[3][2]) {
    const TrnBoxNode* n = TrnLodNode(node);
    TrnLodTriangleCorners(t, n->size, n->x, n->y, out);
}

// The leaf triangle of the box that holds the point.
u32 LocateTriangle(const TrnChunkBox* b, u32 node, i32 px, i32 py) {
    u32 c[3][2];
    Corners(node, 0, c);
    // Only one triangle of each pair is tested. The point lies in the box, so if the first does
    // not hold it the second must.
    u32 t = Contains(c, px, py) ? 0 : 1;
    while (TriSplit(b, node, t)) {
        Corners(node, 2 * t + 2, c);
        t = Contains(c, px, py) ? 2 * t + 2 : 2 * t + 3;
    }
    return t;
}

// The leaf box holding the point (qx / 2, qy / 2) in half cells (0..63).
u32 LeafAt(const TrnChunkBox* b, u32 qx, u32 qy) {
    // A point beside sample 32 has the doubled coordinate 64, one past the last half cell, and is
    // pulled back into the chunk.
    if (qx > 63) qx = 63;
    if (qy > 63) qy = 63;
    u32 n = 0;
    while (TrnChunkBoxIsSplit(b, n)) {
        const TrnBoxNode* nd = TrnLodNode(n);
        u32 s = nd->size / 2;
        // Bit 0 of k is the right half and bit 1 the lower half. With the root split, (33, 1)
        // gives k = 1 and so node 2.
        u32 k = (qx >= 2u * (nd->x + s) ? 1 : 0) + (qy >= 2u * (nd->y + s) ? 2 : 0);
        n = 4 * n + 1 + k;
    }
    return n;
}

bool IsCorner(u32 node, u32 x, u32 y) {
    const TrnBoxNode* n = TrnLodNode(node);
    return (x == n->x || x == (u32)n->x + n->size) && (y == n->y || y == (u32)n->y + n->size);
}

// A new vertex on the boundary of a leaf box: the chunk edge records it, or the leaf box
// across it must take it.
void Propagate(Stitch& st, u32 node, u32 mx, u32 my) {
    const TrnBoxNode* n = TrnLodNode(node);
    i32 dx = 0, dy = 0;
    u32 edge;
    // The side on which the vertex lies gives the direction out of the box, and half a cell that
    // way is inside whatever box lies across.
    if (mx == n->x) dx = -1, edge = TRN_EDGE_LEFT;
    else if (mx == (u32)n->x + n->size) dx = 1, edge = TRN_EDGE_RIGHT;
    else if (my == n->y) dy = -1, edge = TRN_EDGE_UP;
    else dy = 1, edge = TRN_EDGE_DOWN;
    i32 qx = 2 * (i32)mx + dx, qy = 2 * (i32)my + dy;
    if (qx < 0 || qy < 0 || qx >= 64 || qy >= 64) {
        // Left and right edges are indexed by y, the other two by x. A vertex at (32, 8) steps to
        // qx = 65, outside the chunk, and sets bit 8 of the right edge.
        u32 at = edge < 2 ? my : mx;
        for (u64* masks : st.edgeMasks)
            if (masks) masks[edge] |= 1ull << at;
        return;
    }
    u32 leaf = LeafAt(st.box, (u32)qx, (u32)qy);
    // A corner of the box across is already one of its vertices. Otherwise the demand is queued,
    // not followed at once, so a chain of boxes does not deepen the recursion.
    if (!IsCorner(leaf, mx, my)) st.work->Add({(u16)leaf, (u8)mx, (u8)my});
}

void SplitChildren(TrnChunkBox* b, u32 node, u32 t) {
    u32 at = TrnLodNode(node)->bitOffset;
    SetBit(TriBits(b), at + 2 * t + 2);
    SetBit(TriBits(b), at + 2 * t + 3);
}

void ForceSplit(Stitch& st, u32 node, u32 t) {
    TrnChunkBox* b = st.box;
    if (TriSplit(b, node, t)) return;
    if (2 * t + 3 >= TriLimit(TrnLodNode(node)->size)) EdAssertFail("t can split", kTrnLodFile, __LINE__);
    // A triangle can be split only once it exists, so its parent goes first; both 2p + 2 and 2p +
    // 3 lead back to p.
    if (t >= 2 && !TriPresent(b, node, t)) ForceSplit(st, node, (t - 2) / 2);
    // The base is the triangle on the other side of the hypotenuse; a negative one means the
    // hypotenuse lies on the box's boundary.
    i32 base = TrnLodTriangle(t)->base;
    if (base < 0) {
        SplitChildren(b, node, t);
        u32 c[3][2];
        Corners(node, t, c);
        // Corners 1 and 2 are the ends of the hypotenuse. Its midpoint is the new vertex, and the
        // box or chunk across has to learn of it.
        Propagate(st, node, (c[1][0] + c[2][0]) / 2, (c[1][1] + c[2][1]) / 2);
        return;
    }
    // The partner may still be part of a coarser triangle. It has to exist before both can be
    // split at the same midpoint; splitting one alone would leave a vertex inside the other's
    // edge.
    if ((u32)base >= 2 && !TriPresent(b, node, (u32)base)) ForceSplit(st, node, ((u32)base - 2) / 2);
    SplitChildren(b, node, t);
    if (!TriSplit(b, node, (u32)base)) SplitChildren(b, node, (u32)base);
}

void EnsureVertex(Stitch& st, u32 node, u32 px, u32 py) {
    // Each round splits the triangle that holds the point and comes closer, until the point is one
    // of its corners. The limit turns a point that cannot be reached into an assertion instead of
    // an endless loop.
    for (u32 guard = 0; guard < 64; guard++) {
        u32 t = LocateTriangle(st.box, node, (i32)px, (i32)py);
        u32 c[3][2];
        Corners(node, t, c);
        for (auto& v : c)
            if (v[0] == px && v[1] == py) return;
        ForceSplit(st, node, t);
    }
    EdAssertFail("vertex reached", kTrnLodFile, __LINE__);
}

void Drain(Stitch& st) {
    // Splitting can queue further demands, so the queue is read until it is empty. This ends
    // because splits only add triangles and their number is bounded.
    while (st.work->count) {
        Demand d = st.work->Pop();
        EnsureVertex(st, d.node, d.x, d.y);
    }
}

void ResetLeafTriangles(TrnChunkBox* b, u32 node) {
    const TrnBoxNode* n = TrnLodNode(node);
    u32 bits = 4u * n->size * n->size;
    u8* tri = TriBits(b);
    // Clears the whole tree of the box and then puts back its two roots, so triangles from an
    // earlier stitching do not survive.
    for (u32 i = 0; i < bits; i++) ClearBit(tri, n->bitOffset + i);
    SetBit(tri, n->bitOffset);
    SetBit(tri, n->bitOffset + 1);
}

void StitchChunk(TrnChunk* chunk) {
    TrnChunkBox* b = &chunk->target;
    Array<Demand>& work = Work();
    work.count = 0;
    // Both edge sets are given, because a vertex that appears here while draining is this chunk's
    // own demand as well as part of its edge.
    Stitch st = {chunk, b, {chunk->ownEdge, chunk->edgeVertices}, &work};
    // All leaves are reset before any demand is handled, since a split in one leaf can reach into
    // another.
    for (u32 i = 0; i < b->leaves.count; i++) ResetLeafTriangles(b, b->leaves.data[i]);
    // Every leaf corner that lies inside the edge of a larger leaf is demanded of it; the
    // corners on the chunk's edges join its edge sets.
    for (u32 i = 0; i < b->leaves.count; i++) {
        u32 leaf = b->leaves.data[i];
        const TrnBoxNode* n = TrnLodNode(leaf);
        for (u32 k = 0; k < 4; k++) {
            u32 px = n->x + (k & 1) * n->size, py = n->y + (k >> 1) * n->size;
            if (px == 0) chunk->ownEdge[TRN_EDGE_LEFT] |= 1ull << py;
            if (px == 32) chunk->ownEdge[TRN_EDGE_RIGHT] |= 1ull << py;
            if (py == 0) chunk->ownEdge[TRN_EDGE_UP] |= 1ull << px;
            if (py == 32) chunk->ownEdge[TRN_EDGE_DOWN] |= 1ull << px;
            for (i32 d = 0; d < 4; d++) {
                // The four diagonal half-cell steps land in the boxes that meet at this corner.
                // One that does not have the point as a corner has it in the middle of a side and
                // must add it.
                i32 qx = 2 * (i32)px + ((d & 1) ? 1 : -1), qy = 2 * (i32)py + ((d & 2) ? 1 : -1);
                if (qx < 0 || qy < 0 || qx >= 64 || qy >= 64) continue;
                u32 other = LeafAt(b, (u32)qx, (u32)qy);
                if (other != leaf && !IsCorner(other, px, py)) work.Add({(u16)other, (u8)px, (u8)py});
            }
        }
    }
    // This assigns, so it has to come before Drain, which adds further vertices to both sets.
    for (u32 j = 0; j < 4; j++) chunk->edgeVertices[j] = chunk->ownEdge[j];
    Drain(st);
}

void AppendEdge(TrnTerrain* terrain, TrnChunk* c, u32 edge) {
    // One bit per edge keeps an edge from being listed twice. TrnChunkRestitchEdge clears it when
    // the entry is handled.
    if (c->onEdgeList & (1u << edge)) return;
    c->onEdgeList |= (u8)(1u << edge);
    terrain->update.edges.Add({c->cx, c->cy, edge});
}

// Neighbours may be null, and one without the flag takes no part in stitching.
bool Live(const TrnChunk* c) { return c && (c->flags & TRN_CHUNK_LIVE); }

void QueueDecimate(TrnTerrain* terrain, TrnChunk* c) {
    // The flag keeps a chunk from being queued twice; TrnChunkDecimate clears it.
    if (c->flags & TRN_CHUNK_DECIMATE) return;
    c->flags |= TRN_CHUNK_DECIMATE;
    terrain->update.decimate.Add({c->cx, c->cy});
}

// The factor of the level of detail at a corner: (d + 1e-13 d^4) x scale / 5000.
float CornerFactor(const Vec3& p, const Vec3* camera) {
    float dx = camera->x - p.x, dy = camera->y - p.y, dz = camera->z - p.z;
    float d = FastSqrt(dx * dx + dy * dy + dz * dz);
    float k = s_lodScaleRecip * 5000.0f;
    MathFastRecip(&k);
    float d2 = d * d;
    // The fourth power hardly counts nearby but coarsens distant ground quickly. With a scale of
    // 1, d = 5000 gives about 1.01 and d = 20000 gives 7.2 instead of 4.
    return (d + 1e-13f * d2 * d2) * k;
}

}  // namespace

float TrnLodScaleRecip() { return s_lodScaleRecip; }
void TrnLodSetScaleRecip(float value) { s_lodScaleRecip = value; }

// ---- box states ----

void TrnChunkBoxReset(TrnChunkBox* box) {
    memset(box->bits, 0, sizeof box->bits);
    box->bits[0] = 255;
    box->boxCount = 1;
    box->hash = 0;
    box->leaves.count = 0;
}

void TrnChunkBoxSetFull(TrnChunkBox* box) {
    memset(box->bits, 0xFF, sizeof box->bits);
    // 1024 one-cell boxes, the same count that 341 splits would reach from 1. The hash is a fixed
    // mark and not the sum that TrnChunkBoxSplit builds.
    box->boxCount = 1024;
    box->hash = 0xFFFFFFFFu;
}

bool TrnChunkBoxNodePresent(const TrnChunkBox* box, u32 node) {
    return node == 0 || (node < TRN_BOX_NODES && Bit(NodeBits(box), node - 1));
}

bool TrnChunkBoxIsSplit(const TrnChunkBox* box, u32 node) {
    // The four children are set together, so the bit of the first one answers for all.
    return node < TRN_BOX_SPLITTABLE && Bit(NodeBits(box), 4 * node);
}

void TrnChunkBoxSplit(TrnChunkBox* box, u32 node) {
    if (node >= TRN_BOX_SPLITTABLE || !TrnChunkBoxNodePresent(box, node))
        EdAssertFail("node <= 340 && present", kTrnLodFile, __LINE__);
    for (u32 k = 1; k <= 4; k++) SetBit(NodeBits(box), 4 * node + k - 1);
    // One box becomes four, which adds three.
    box->boxCount += 3;
    // The running count enters the hash, so the order of the splits matters. Comparing two hashes
    // makes sense because TrnChunkLodSelect visits the boxes in a fixed order.
    box->hash += (node ^ box->boxCount) | node << 16;
}

u32 TrnChunkBoxFindPresent(const TrnChunkBox* box, u32 node) {
    while (node && !TrnChunkBoxNodePresent(box, node)) node = (node - 1) / 4;
    return node;
}

bool TrnChunkBoxTrianglePresent(const TrnChunkBox* box, u32 node, u32 t) { return TriPresent(box, node, t); }

void TrnChunkBoxBuildLeafList(TrnChunkBox* box) {
    box->leaves.count = 0;
    u16 stack[64];
    u32 top = 0;
    stack[top++] = 0;
    while (top) {
        u32 n = stack[--top];
        if (TrnChunkBoxIsSplit(box, n)) {
            const TrnBoxNode* nd = TrnLodNode(n);
            // Pushed in reverse, so order[0] is taken next. Each level leaves at most three boxes
            // waiting, so 64 places are plenty for the five levels of splits.
            for (u32 k = 4; k-- > 0;) stack[top++] = (u16)(4 * n + 1 + nd->order[k]);
        } else {
            box->leaves.Add((u16)n);
        }
    }
}

void TrnChunkBoxMove(TrnChunkBox* to, TrnChunkBox* from) {
    if (to == from) EdAssertFail("to != from", kTrnLodFile, __LINE__);
    memcpy(to->bits, from->bits, sizeof to->bits);
    to->boxCount = from->boxCount;
    to->hash = from->hash;
    to->leaves.count = 0;
    // The leaves are copied one by one, so each box state keeps its own array, and from stays as
    // it was.
    for (u32 i = 0; i < from->leaves.count; i++) to->leaves.Add(from->leaves.data[i]);
}

// ---- metrics ----

void TrnBoxErrors(const TrnTerrain* terrain, TrnChunk* chunk) {
    u32 ox = 32 * (u32)chunk->cx, oy = 32 * (u32)chunk->cy;
    // One-cell boxes have no error entry; TrnChunkLodSelect counts their error as 0.
    for (u32 node = 0; node < TRN_BOX_SPLITTABLE; node++) {
        const TrnBoxNode* n = TrnLodNode(node);
        u32 c = n->size, x0 = ox + n->x, y0 = oy + n->y;
        auto h = [&](u32 i, u32 j) { return terrain->heights.Get(x0 + i, y0 + j); };
        float w = (float)(TRN_CELL * c);
        // Plane 1 through (0,0), (c,0), (0,c); plane 2 through (c,0), (c,c), (0,c).
        Vec3 a = {0, 0, h(0, 0)}, b = {w, 0, h(c, 0)}, d = {0, -w, h(0, c)}, e = {w, -w, h(c, c)};
        auto plane = [](const Vec3& p, const Vec3& q, const Vec3& r, Vec3* normal) {
            Vec3 u = q.Sub(p), v = r.Sub(p);
            *normal = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
            MathNormalize3InPlace(normal);
        };
        Vec3 n1, n2;
        plane(a, b, d, &n1);
        plane(b, e, d, &n2);
        float sum = 0;
        for (u32 j = 0; j <= c; j++)
            for (u32 i = 0; i <= c; i++) {
                Vec3 p = {(float)(TRN_CELL * i), -(float)(TRN_CELL * j), h(i, j)};
                // The two planes meet on the diagonal i + j = c, where either gives the same
                // distance, so these points go to the first.
                float dist = i + j > c ? n2.x * (p.x - b.x) + n2.y * (p.y - b.y) + n2.z * (p.z - b.z)
                                       : n1.x * (p.x - a.x) + n1.y * (p.y - a.y) + n1.z * (p.z - a.z);
                sum += dist * dist;
            }
        // For a box of size 2 with one sample 9 units off its plane this is 4 * 9 / 9 = 4. The
        // result is capped at 255 to fit a byte.
        float err = 4.0f * FastSqrt(sum) / (float)((c + 1) * (c + 1));
        chunk->errors[node] = err >= 255.0f ? 255 : (u8)lrintf(err);
    }
}

void TrnBoxLowestPoints(const TrnTerrain* terrain, TrnChunk* chunk) {
    u32 ox = 32 * (u32)chunk->cx, oy = 32 * (u32)chunk->cy;
    float zmin = INFINITY, zmax = -INFINITY;
    float best[TRN_BOX_SPLITTABLE];
    // Nodes 85 to 340 are the boxes of size 2. Their 3 x 3 samples together cover the whole chunk,
    // so the range of z is complete after this loop.
    for (u32 node = 85; node < TRN_BOX_SPLITTABLE; node++) {
        const TrnBoxNode* n = TrnLodNode(node);
        float low = INFINITY;
        u32 vertex = 0;
        for (u32 j = 0; j <= 2; j++)
            for (u32 i = 0; i <= 2; i++) {
                float z = terrain->heights.Get(ox + n->x + i, oy + n->y + j);
                // The vertex kept in highest is the one with the smallest z; the first one wins a
                // tie.
                if (z < low) low = z, vertex = TrnLodVertexNumber(n->x + i, n->y + j);
                if (z < zmin) zmin = z;
                if (z > zmax) zmax = z;
            }
        best[node] = low;
        chunk->highest[node] = (u16)vertex;
    }
    // Going down from 84 means that the four children are finished before their parent picks the
    // lowest of them.
    for (u32 node = 85; node-- > 0;) {
        u32 pick = 4 * node + 1;
        for (u32 k = 2; k <= 4; k++)
            if (best[4 * node + k] < best[pick]) pick = 4 * node + k;
        best[node] = best[pick];
        chunk->highest[node] = chunk->highest[pick];
    }
    chunk->zmin = zmin;
    chunk->zmax = zmax;
}

// ---- selection ----

bool TrnChunkLodSelect(TrnChunk* chunk, const Vec3* camera, u32* edgeMask) {
    const float L = chunk->left, T = chunk->top, S = (float)TRN_CHUNK;
    const Vec3 corners[4] = {{L, T, chunk->corners[0]},
                             {L + S, T, chunk->corners[1]},
                             {L, T - S, chunk->corners[2]},
                             {L + S, T - S, chunk->corners[3]}};
    float f[4];
    for (u32 i = 0; i < 4; i++) f[i] = CornerFactor(corners[i], camera);
    chunk->lodDistance = f[0];
    TrnChunkBox* target = &chunk->target;
    const TrnChunkBox* current = &chunk->current;
    TrnChunkBoxReset(target);
    *edgeMask = 0;
    u16 stack[TRN_BOX_SPLITTABLE];
    u32 top = 0;
    stack[top++] = 0;
    while (top) {
        u32 a = stack[--top];
        const TrnBoxNode* n = TrnLodNode(a);
        u32 b = n->size;
        if (b < 2) EdAssertFail("b >= 2", kTrnLodFile, __LINE__);
        float u = (float)n->x / 32.0f, v = (float)n->y / 32.0f;
        // The factors of the chunk's corners are blended at the box's upper left corner. Chunks
        // that share a corner compute the same factor there.
        float factor = f[0] * (1 - u) * (1 - v) + f[1] * u * (1 - v) + f[2] * (1 - u) * v + f[3] * u * v;
        float cf = floorf(factor * 0.6666667f);
        // The cap keeps the conversion in range for very distant chunks and is still enough to
        // allow the largest box. A factor of 4 gives c = 2, and the largest power of two up to 5
        // makes s = 4.
        u32 c = cf <= 0 ? 0 : cf >= 64 ? 64 : (u32)cf;
        u32 s = 1;
        while (s * 2 <= 2 * c + 1 && s * 2 <= b) s *= 2;
        // Coarsen while the parent's error exceeds no child's by more than 6.
        u32 q = a;
        // Follows the first child down to size s, so q to q + 3 are four siblings whose parent is
        // (q - 1) / 4.
        for (u32 w = b; w > s; w /= 2) q = 4 * q + 1;
        while (s < b) {
            u32 p = (q - 1) / 4;
            bool stop = false;
            for (u32 k = 0; k < 4; k++) {
                i32 child = s == 1 ? 0 : chunk->errors[q + k];
                if ((i32)chunk->errors[p] - child > 6) stop = true;
            }
            if (stop) break;
            q = p;
            s *= 2;
        }
        // Distance alone would keep the box whole, but an error above 40 splits it at least once.
        if (s == b && chunk->errors[a] > 40) s = b / 2;
        // Only one split is made here. The children are pushed and decide for themselves with
        // their own factor, except one-cell boxes, which cannot split.
        if (s < b) {
            if (!TrnChunkBoxIsSplit(target, a)) TrnChunkBoxSplit(target, a);
            // A box whose split state differs from the current one adds its edges to the mask, so
            // TrnChunkPredecimate queues the neighbours there.
            if (!TrnChunkBoxIsSplit(current, a)) *edgeMask |= n->edges;
            if (b > 2)
                for (u32 k = 4; k >= 1; k--) stack[top++] = (u16)(4 * a + k);
        } else if (TrnChunkBoxIsSplit(current, a)) {
            *edgeMask |= n->edges;
        }
    }
    // The count and the hash stand in for comparing all the bits.
    return target->boxCount != current->boxCount || target->hash != current->hash;
}

void TrnChunkPredecimate(TrnTerrain* terrain, TrnChunk* chunk, const Vec3* camera) {
    // The old boxes move to current, because the selection resets the target and compares its
    // result with them.
    TrnChunkBoxMove(&chunk->current, &chunk->target);
    bool changed;
    u32 edgeMask = 0;
    if (chunk->flags & TRN_CHUNK_FULL) {
        TrnChunkBoxSetFull(&chunk->target);
        changed = chunk->target.hash != chunk->current.hash || chunk->target.boxCount != chunk->current.boxCount;
        edgeMask = changed ? 15 : 0;
    } else {
        changed = TrnChunkLodSelect(chunk, camera, &edgeMask);
    }
    if (chunk->flags & TRN_CHUNK_FORCE_CHANGE) {
        changed = true;
        chunk->flags &= ~TRN_CHUNK_FORCE_CHANGE;
    }
    if (chunk->flags & TRN_CHUNK_ALL_EDGES) edgeMask = 15;
    if (changed) {
        // The old triangulation stays active until TrnChunkDecimate has stitched the new target.
        chunk->active = &chunk->current;
        QueueDecimate(terrain, chunk);
    } else {
        // The boxes are equal: the target takes back the triangulation it had.
        TrnChunkBoxMove(&chunk->target, &chunk->current);
    }
    // A neighbour is queued where the boxes along the shared edge changed, since its own edge
    // vertices may no longer fit.
    for (u32 j = 0; j < 4; j++)
        if (edgeMask & (1u << j))
            if (TrnChunk* n = chunk->neighbours[j]; Live(n)) QueueDecimate(terrain, n);
}

void TrnChunkDecimate(TrnTerrain* terrain, TrnChunk* chunk) {
    if (!(chunk->flags & TRN_CHUNK_DECIMATE)) EdAssertFail("flags & 0x2", kTrnLodFile, __LINE__);
    // StitchChunk walks this list, so it has to be built from the new target first.
    TrnChunkBoxBuildLeafList(&chunk->target);
    u64 oldOwn[4];
    // Saved before the sets are cleared, to find out below which vertices are no longer demanded.
    memcpy(oldOwn, chunk->ownEdge, sizeof oldOwn);
    if (chunk->flags & TRN_CHUNK_FULL) {
        // SetFull has already marked every triangle, so a full chunk needs no stitching and only
        // has to show all 33 vertices on each edge.
        for (u32 j = 0; j < 4; j++) chunk->ownEdge[j] = chunk->edgeVertices[j] = kWholeEdge;
    } else {
        memset(chunk->ownEdge, 0, sizeof chunk->ownEdge);
        memset(chunk->edgeVertices, 0, sizeof chunk->edgeVertices);
        StitchChunk(chunk);
    }
    // A neighbour that holds vertices only this chunk demanded is triangulated again.
    for (u32 j = 0; j < 4; j++) {
        TrnChunk* n = chunk->neighbours[j];
        if (Live(n) && !(n->flags & TRN_CHUNK_DECIMATE) && (oldOwn[j] & ~chunk->ownEdge[j])) QueueDecimate(terrain, n);
    }
    chunk->flags &= ~(TRN_CHUNK_ALL_EDGES | TRN_CHUNK_DECIMATE);
    chunk->active = &chunk->target;
    chunk->current.leaves.count = 0;
}

void TrnChunkNotifyNeighbours(TrnTerrain* terrain, TrnChunk* chunk) {
    for (u32 j = 0; j < 4; j++) {
        TrnChunk* n = chunk->neighbours[j];
        if (!Live(n)) continue;
        AppendEdge(terrain, chunk, j);
        // Both sides are listed, because either may hold vertices that the other lacks. Edge
        // numbers come in facing pairs, so j ^ 1 is the opposite edge.
        AppendEdge(terrain, n, j ^ 1);
    }
}

void TrnChunkRestitchEdge(TrnTerrain* terrain, TrnChunk* chunk, u32 edge) {
    if (edge > 3) EdAssertFail("edge <= 3", kTrnLodFile, __LINE__);
    // Cleared first, so that the edge can be listed again if this or a later stitch adds vertices
    // to it.
    chunk->onEdgeList &= (u8) ~(1u << edge);
    TrnChunk* s = chunk->neighbours[edge];
    // A full neighbour already has a vertex at every sample.
    if (!Live(s) || (s->flags & TRN_CHUNK_FULL)) return;
    u64 wanted = chunk->edgeVertices[edge];
    u32 facing = edge ^ 1;
    u64 before[4];
    memcpy(before, s->edgeVertices, sizeof before);
    Array<Demand>& work = Work();
    work.count = 0;
    // Only the complete edge sets are given here. Which of the new vertices count as the
    // neighbour's own demand is worked out after draining.
    Stitch st = {s, &s->target, {s->edgeVertices, nullptr}, &work};
    for (u32 p = 0; p <= 32; p++) {
        if (!(wanted >> p & 1)) continue;
        u32 px, py;
        i32 qx, qy;
        switch (facing) {
        case TRN_EDGE_LEFT: px = 0, py = p, qx = 1, qy = 2 * (i32)p; break;
        case TRN_EDGE_RIGHT: px = 32, py = p, qx = 63, qy = 2 * (i32)p; break;
        case TRN_EDGE_UP: px = p, py = 0, qx = 2 * (i32)p, qy = 1; break;
        default: px = p, py = 32, qx = 2 * (i32)p, qy = 63; break;
        }
        // The point tested lies half a cell inside the neighbour. At p = 32 the coordinate along
        // the edge is 64, which LeafAt pulls back to 63.
        u32 leaf = LeafAt(st.box, (u32)qx, (u32)qy);
        if (!IsCorner(leaf, px, py)) work.Add({(u16)leaf, (u8)px, (u8)py});
        s->edgeVertices[facing] |= 1ull << p;
    }
    Drain(st);
    for (u32 k = 0; k < 4; k++) {
        u64 added = s->edgeVertices[k] & ~before[k];
        // What the neighbour across asked for is its own; anything beyond it this chunk forces
        // on its neighbours, and a later coarsening must let them go again.
        s->ownEdge[k] |= added & ~(k == facing ? wanted : 0);
        // New vertices are passed on across that edge in turn. A pass that adds nothing lists
        // nothing, so the spreading comes to an end.
        if (added && Live(s->neighbours[k])) AppendEdge(terrain, s, k);
    }
}

void TrnChunkBuildIndices(TrnChunk* chunk) {
    // The previous pending buffer must have been taken over and the pointer cleared, or its memory
    // would be lost when a new one is stored.
    if (!(chunk->flags & TRN_CHUNK_INDEX) || chunk->pendingIndices) EdAssertFail("flags & 0x4", kTrnLodFile, __LINE__);
    chunk->flags &= ~TRN_CHUNK_INDEX;
    if (chunk->flags & TRN_CHUNK_NEAR) {
        chunk->pendingCount = 0;
        return;
    }
    // Room for 1024 cells of two triangles each, 6144 indices. The buffer is shared by all calls,
    // so they must not overlap.
    static u16 s_indices[TRN_MAX_INDICES];
    u32 count = 0, highest = 0;
    const TrnChunkBox* b = &chunk->target;
    u16 stack[64];
    for (u32 i = 0; i < b->leaves.count; i++) {
        u32 leaf = b->leaves.data[i];
        const TrnBoxNode* n = TrnLodNode(leaf);
        u32 top = 0;
        stack[top++] = 1;
        stack[top++] = 0;
        while (top) {
            u32 t = stack[--top];
            // A split triangle is replaced by its two children, the first on top of the stack, so
            // the triangles come out in tree order.
            if (TriSplit(b, leaf, t) || !TriPresent(b, leaf, t)) {
                if (2 * t + 3 >= TriLimit(n->size)) continue;
                stack[top++] = (u16)(2 * t + 3);
                stack[top++] = (u16)(2 * t + 2);
                continue;
            }
            u32 c[3][2];
            TrnLodTriangleCorners(t, n->size, n->x, n->y, c);
            if (count + 3 > TRN_MAX_INDICES) EdAssertFail("count <= 6144", kTrnLodFile, __LINE__);
            for (auto& v : c) {
                u32 k = TrnLodVertexNumber(v[0], v[1]);
                s_indices[count++] = (u16)k;
                // Keeps one more than the largest vertex number used. The far vertices are stored
                // in that numbering, so this is the length of the prefix the chunk needs.
                if (k + 1 > highest) highest = k + 1;
            }
        }
    }
    // At least two bytes are asked for, so an empty list still requests a real block.
    chunk->pendingIndices = (u16*)MemAlloc(count != 0 ? count * 2 : 2, 0, kTrnLodFile, __LINE__);
    memcpy(chunk->pendingIndices, s_indices, count * 2);
    chunk->pendingCount = count;
    chunk->pendingVertices = highest;
}

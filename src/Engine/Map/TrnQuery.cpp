// The terrain's point and ray queries: the altitude of the ground within a small disc (at full
// resolution, or through each chunk's drawn level of detail), ray and segment hits from above,
// units, cells and vertex ranges, and the shadow test. Cells split along the diagonal from
// V(c + 1, r) to V(c, r + 1) into an upper and a lower triangle.
#include "Engine/Map/TrnQuery.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/TrnLod.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/TrnUpdate.h"
#include "Engine/Services/MsGridRay.h"
#include "Gr/GrTexture.h"

namespace {

const char kTrnQueryFile[] = "TrnQuery";

struct V3 {
    float x, y, z;
};

V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The fast inverse root turns the squared length in d into the scale factor in place. A zero
// vector, or one that is not a number, skips this and comes back unchanged.
V3 Unit(V3 v) {
    float d = Dot(v, v);
    if (d > 0) {
        MathFastInvSqrt(&d);
        v = {v.x * d, v.y * d, v.z * d};
    }
    return v;
}

float Height(const TrnTerrain* t, u32 x, u32 y) { return t->heights.Get(x, y); }

// Row 0 lies on the edge rect[3] and y falls as the row grows, while x grows from rect[0] with the
// column.
V3 Vertex(const TrnTerrain* t, u32 x, u32 y) {
    return {t->rect[0] + (float)(TRN_CELL * x), t->rect[3] - (float)(TRN_CELL * y), Height(t, x, y)};
}

// The disc's cells: vertex columns [c0, c1), rows [r0, r1); false when it misses the terrain.
// A centre that is not a number lies nowhere (the clip below would take the whole terrain).
bool DiscRange(const TrnTerrain* t, float x, float y, float r, u32 range[4]) {
    if (isnan(x) || isnan(y)) return false;
    float xa = fmaxf(x - r, t->rect[0]), xb = fminf(x + r, t->rect[2]);
    float ya = fmaxf(y - r, t->rect[1]), yb = fminf(y + r, t->rect[3]);
    // The negated form also rejects a clipped span of no width, so a disc that only touches the
    // terrain's border misses it.
    if (!(xa < xb && yb > ya)) return false;
    // Rounding outwards keeps cells the disc covers only in part. With rect[0] = 0, x = 100 and r
    // = 10 the span 90 to 110 gives c0 = 0 and c1 = 2, so columns 0 and 1.
    float c0 = floorf((xa - t->rect[0]) / 96.0f), c1 = ceilf((xb - t->rect[0]) / 96.0f);
    float r0 = floorf((t->rect[3] - yb) / 96.0f), r1 = ceilf((t->rect[3] - ya) / 96.0f);
    range[0] = c0 < 0 ? 0 : (u32)c0;
    range[1] = r0 < 0 ? 0 : (u32)r0;
    range[2] = c1 > (float)t->cellsX ? t->cellsX : (u32)c1;
    range[3] = r1 > (float)t->cellsY ? t->cellsY : (u32)r1;
    return range[0] < range[2] && range[1] < range[3];
}

// The running state of one query, handed to each triangle in turn. Least z is highest ground, so
// altitude starts at infinity and only falls; normal is an unscaled sum until Finish makes it a
// unit vector.
struct DiscQuery {
    float x, y, r, r2;
    float altitude = INFINITY;
    V3 normal = {0, 0, 0};
    bool wantNormal = false;
    bool any = false;
};

// The comparison is strict, so a point exactly on the circle is outside.
bool Inside(const V3& p, float r2) { return p.x * p.x + p.y * p.y < r2; }

// Whether the centre (0, 0) lies in the triangle (corners relative to it, clockwise in x, y).
bool CentreIn(const V3 v[3]) {
    // For clockwise corners a point inside lies to the right of each edge, which makes the cross
    // product negative. Zero passes, so a centre on an edge or a corner counts as inside.
    for (u32 i = 0; i < 3; i++) {
        const V3& a = v[i];
        const V3& b = v[(i + 1) % 3];
        float z = (b.x - a.x) * (0 - a.y) - (b.y - a.y) * (0 - a.x);
        if (z > 0) return false;
    }
    return true;
}

// The point of the circle where the triangle's plane is highest (least z), relative to the
// centre; false for a horizontal plane.
bool HighestOnCircle(const V3 v[3], float r, V3* out) {
    V3 n = Cross(Sub(v[1], v[0]), Sub(v[2], v[0]));
    // A plane that stands upright in z has no single height over a point, and the division below
    // would fail. On a false return out is left unwritten.
    if (n.z == 0) return false;
    // z = v0.z - (n.x (x - v0.x) + n.y (y - v0.y)) / n.z: the gradient.
    float gx = -n.x / n.z, gy = -n.y / n.z;
    float g = sqrtf(gx * gx + gy * gy);
    if (g == 0) return false;
    // The step of length r goes against the gradient, where z falls fastest. With gx = 0.5, gy = 0
    // and r = 10 the point is (-10, 0) and its z is 5 less than the plane's z at the centre.
    float px = -r * gx / g, py = -r * gy / g;
    out->x = px;
    out->y = py;
    out->z = v[0].z + gx * (px - v[0].x) + gy * (py - v[0].y);
    return true;
}

// One triangle against the disc: true on contact; with update, the altitude takes the least
// candidate and the normal sum the triangle's normal.
bool TriangleDisc(DiscQuery& q, const V3 world[3], bool update) {
    V3 v[3];
    // Only x and y are made relative to the disc's centre, so the tests below can treat the circle
    // as lying around the origin; z stays the world height.
    for (u32 i = 0; i < 3; i++) v[i] = {world[i].x - q.x, world[i].y - q.y, world[i].z};
    float best = INFINITY;
    bool edgeHit = false;
    for (u32 i = 0; i < 3; i++) {
        const V3& P = v[i];
        V3 D = Sub(v[(i + 1) % 3], P);
        // A disc is convex, so an edge with both ends inside lies in it entirely, and since z is
        // linear along the edge the lower z of the two ends is its least.
        if (Inside(P, q.r2) && Inside(v[(i + 1) % 3], q.r2)) {
            best = fminf(best, fminf(P.z, v[(i + 1) % 3].z));
            edgeHit = true;
            continue;
        }
        // The crossing of the edge P + t D with the circle solves a t^2 + 2 b t + c = 0. An edge
        // with no extent in x, y has a = 0 and no such equation.
        float a = D.x * D.x + D.y * D.y, b = P.x * D.x + P.y * D.y, c = P.x * P.x + P.y * P.y - q.r2;
        float disc = b * b - a * c;
        if (a == 0 || disc < 0) continue;
        float s = sqrtf(disc);
        // Adding the root with the sign of b avoids subtracting two nearly equal numbers; the
        // second root then follows from c / h. For P = (-5, 0), D = (10, 0) and r = 3: a = 100, b
        // = -50, c = 16, s = 30, h = 80, and the roots are 0.8 and 0.2.
        float h = -(b + (b >= 0 ? s : -s));
        float roots[2] = {h != 0 ? h / a : 0, h != 0 ? c / h : 0};
        // h is zero only when b and s both are, which is a double root; dividing c by h would fail
        // there.
        if (h == 0) roots[0] = roots[1] = -b / a;
        for (float t : roots)
            if (t >= 0 && t <= 1) {
                best = fminf(best, P.z + t * D.z);
                edgeHit = true;
            }
    }
    bool counts = edgeHit;
    V3 top;
    bool sloped = HighestOnCircle(v, q.r, &top);
    // With no edge in contact the disc lies wholly inside the triangle or wholly apart from it,
    // and the position of its centre tells which.
    if (!edgeHit) {
        if (Inside(v[0], q.r2) || Inside(v[1], q.r2) || Inside(v[2], q.r2)) {
            best = fminf(v[0].z, fminf(v[1].z, v[2].z));
            counts = true;
        } else if (CentreIn(v)) {
            // The disc lies on one plane, so its highest point is on its rim; on a level plane
            // each corner has the same z and the first will do.
            best = sloped ? top.z : v[0].z;
            counts = true;
        }
    } else if (sloped) {
        // The rim's highest point belongs to the triangle's plane but may lie beyond its edges.
        // Moving the origin onto that point lets CentreIn decide whether it counts.
        V3 shifted[3];
        for (u32 i = 0; i < 3; i++) shifted[i] = {v[i].x - top.x, v[i].y - top.y, v[i].z};
        if (CentreIn(shifted)) best = fminf(best, top.z);
    } else {
        best = fminf(best, v[0].z);
    }
    if (!counts) return false;
    if (update) {
        if (best < q.altitude) q.altitude = best;
        if (q.wantNormal) {
            // Each touching triangle adds one unit normal, whatever share of the disc it covers.
            // The corner order makes the normal point to negative z, which is up: level ground
            // gives (0, 0, -1).
            V3 n = Unit(Cross(Sub(world[1], world[0]), Sub(world[2], world[0])));
            q.normal = {q.normal.x + n.x, q.normal.y + n.y, q.normal.z + n.z};
        }
    }
    q.any = true;
    return true;
}

// Both triangles run clockwise in x, y and share the edge from tr to bl. CentreIn relies on the
// direction, and TriangleSegment reads the cell's sides from fixed corner positions, so the order
// must not change.
void CellTriangles(const TrnTerrain* t, u32 c, u32 r, V3 upper[3], V3 lower[3]) {
    V3 tl = Vertex(t, c, r), tr = Vertex(t, c + 1, r), bl = Vertex(t, c, r + 1), br = Vertex(t, c + 1, r + 1);
    upper[0] = tl, upper[1] = tr, upper[2] = bl;
    lower[0] = tr, lower[1] = br, lower[2] = bl;
}

// The disc's cell range is cut to the 32 by 32 cells of one chunk, so that calls for neighbouring
// chunks never visit a cell twice. Chunk column 1, for example, covers cells 32 to 63.
void FullResolution(const TrnTerrain* t, DiscQuery& q, const u32 range[4], u32 cx, u32 cy) {
    u32 c0 = range[0] > 32 * cx ? range[0] : 32 * cx, c1 = range[2] < 32 * cx + 32 ? range[2] : 32 * cx + 32;
    u32 r0 = range[1] > 32 * cy ? range[1] : 32 * cy, r1 = range[3] < 32 * cy + 32 ? range[3] : 32 * cy + 32;
    for (u32 r = r0; r < r1; r++)
        for (u32 c = c0; c < c1; c++) {
            V3 up[3], lo[3];
            CellTriangles(t, c, r, up, lo);
            TriangleDisc(q, up, true);
            TriangleDisc(q, lo, true);
        }
}

u32 Finish(const TrnTerrain* t, DiscQuery& q, float* altitude, Vec3* normal) {
    if (normal) {
        if (q.any) {
            V3 n = Unit(q.normal);
            *normal = {n.x, n.y, n.z};
        } else {
            *normal = {0, 0, 0};
        }
    }
    // Flag bit 0 puts a level surface at z = 0 over the terrain. Ground with z above 0 lies
    // beneath it, so the surface answers instead; the infinite altitude of a query without contact
    // takes this branch too.
    if ((t->flags & 1) && q.altitude > 0) {
        if (altitude) *altitude = 0;
        if (normal) *normal = {0, 0, -1};
        return 1;
    }
    if (!q.any) {
        if (altitude) *altitude = 0;
        return 0;
    }
    if (altitude) *altitude = q.altitude;
    return 1;
}

// The answer for a disc that misses the terrain: the surface at z = 0 if the flag is set,
// otherwise zeros and false.
bool Missed(const TrnTerrain* t, float* altitude, Vec3* normal) {
    if (t->flags & 1) {
        if (altitude) *altitude = 0;
        if (normal) *normal = {0, 0, -1};
        return true;
    }
    if (altitude) *altitude = 0;
    if (normal) *normal = {0, 0, 0};
    return false;
}

// ---- the level-of-detail walk ----

V3 BoxCorner(const TrnTerrain* t, u32 x0, u32 y0, u32 cx, u32 cy) { return Vertex(t, x0 + cx, y0 + cy); }

// Boxes form a quadtree in which the children of n are 4n + 1 to 4n + 4, and triangles a binary
// tree in which the children of e are 2e + 2 and 2e + 3. The first loop settles boxes that are
// outside or fully covered and gathers the drawn leaves; the second walks the triangles of those
// leaves. Scratch buffers 0 and 1 must exist before the call.
void LodChunk(TrnTerrain* t, DiscQuery& q, TrnChunk* chunk) {
    // The chunk's tasks run before active is read, so the walk sees the box they leave behind.
    TrnRunTasksForChunk(t, chunk, 3);
    const TrnChunkBox* box = chunk->active;
    u32 x0 = 32 * (u32)chunk->cx, y0 = 32 * (u32)chunk->cy;
    u16* nodes = (u16*)TrnScratchGet(0);
    u16* tris = (u16*)TrnScratchGet(1);
    const u32 capacity = TRN_SCRATCH_BYTES / 2;
    u32 top = 0;
    // A node has one parent and is pushed at most once, so it can enter this list only once.
    u16 leaves[TRN_BOX_NODES];
    u32 leafCount = 0;
    if (!TrnChunkBoxIsSplit(box, 0)) {
        leaves[leafCount++] = 0;
    } else {
        for (u32 k = 4; k >= 1; k--) nodes[top++] = (u16)k;
    }
    float sx0 = q.x - q.r, sx1 = q.x + q.r, sy0 = q.y - q.r, sy1 = q.y + q.r;
    while (top) {
        u32 n = nodes[--top];
        const TrnBoxNode* nd = TrnLodNode(n);
        u32 s = nd->size;
        V3 corners[4] = {BoxCorner(t, x0, y0, nd->x, nd->y), BoxCorner(t, x0, y0, nd->x + s, nd->y),
                         BoxCorner(t, x0, y0, nd->x, nd->y + s), BoxCorner(t, x0, y0, nd->x + s, nd->y + s)};
        u32 in = 0;
        for (const V3& c : corners) {
            float dx = c.x - q.x, dy = c.y - q.y;
            if (dx * dx + dy * dy < q.r2) in++;
        }
        float bx0 = corners[0].x, bx1 = corners[1].x, by1 = corners[0].y, by0 = corners[2].y;
        // The test uses the disc's bounding square, so a box near one of the square's corners may
        // pass; its triangles are tested against the circle itself later.
        if (!in && (sx1 < bx0 || sx0 > bx1 || sy1 < by0 || sy0 > by1)) continue;
        // With four corners inside, the whole box is inside, and one height answers for it without
        // a triangle walk: the least corner of a single cell, or the vertex recorded in highest
        // for a larger box.
        if (in == 4) {
            float z;
            if (s == 1) z = fminf(fminf(corners[0].z, corners[1].z), fminf(corners[2].z, corners[3].z));
            else {
                u32 vx, vy;
                TrnLodVertexSample(chunk->highest[n], &vx, &vy);
                z = Height(t, x0 + vx, y0 + vy);
            }
            if (z < q.altitude) q.altitude = z;
            q.any = true;
            continue;
        }
        if (TrnChunkBoxIsSplit(box, n)) {
            if (top + 4 > capacity) continue;
            // Pushed in reverse so that they are popped in rising order; node 2 pushes 12, 11, 10
            // and 9.
            for (u32 k = 4; k >= 1; k--) nodes[top++] = (u16)(4 * n + k);
        } else {
            leaves[leafCount++] = (u16)n;
        }
    }
    for (u32 i = 0; i < leafCount; i++) {
        u32 n = leaves[i];
        const TrnBoxNode* nd = TrnLodNode(n);
        u32 s = nd->size;
        u32 tt = 0;
        tris[tt++] = 1;
        tris[tt++] = 0;
        while (tt) {
            u32 e = tris[--tt];
            u32 c[3][2];
            TrnLodTriangleCorners(e, s, nd->x, nd->y, c);
            V3 w[3];
            for (u32 k = 0; k < 3; k++) w[k] = BoxCorner(t, x0, y0, c[k][0], c[k][1]);
            // A box of s by s cells has 2 s^2 finest triangles, so its two trees use the indices 0
            // to 4 s^2 - 3. For s = 2 the last is 13: triangle 5 can split into 12 and 13,
            // triangle 6 cannot. For s = 1 none can.
            bool canSplit = 2 * e + 3 <= 4 * s * s - 3;
            bool split = canSplit && (TrnChunkBoxTrianglePresent(box, n, 2 * e + 2) ||
                                      TrnChunkBoxTrianglePresent(box, n, 2 * e + 3));
            if (!split) {
                TriangleDisc(q, w, true);
                continue;
            }
            // A split triangle is tested only to prune its subtree, without update, because its
            // plane is not drawn; its height must not enter the altitude.
            if (TriangleDisc(q, w, false) && tt + 2 <= capacity) {
                tris[tt++] = (u16)(2 * e + 3);
                tris[tt++] = (u16)(2 * e + 2);
            }
        }
    }
}

// ---- segments ----

struct Hit {
    bool found = false;
    float t = 0;
};

// The triangle test of a segment from -> to (delta, unit direction) with parameters >= tMin.
bool TriangleSegment(const V3 tri[3], bool upper, const V3& from, const V3& delta, const V3& dir, float* tOut) {
    V3 n = Unit(Cross(Sub(tri[1], tri[0]), Sub(tri[2], tri[0])));
    // Normals point up, so a positive product means the segment rises through the face from below;
    // such hits are dropped.
    if (Dot(n, dir) > 0) return false;
    float d0 = Dot(n, Sub(from, tri[0])),
          d1 = Dot(n, Sub({from.x + delta.x, from.y + delta.y, from.z + delta.z}, tri[0]));
    // Both ends strictly on one side of the plane cannot cross it. An end lying exactly on the
    // plane goes on to the next step.
    if ((d0 > 0 && d1 > 0) || (d0 < 0 && d1 < 0)) return false;
    // With distances 30 and -10 the crossing is at 30 / 40 = 0.75. Equal distances get here only
    // when both are zero: the segment lies in the plane and the hit is at its start.
    float t = d0 == d1 ? 0 : d0 / (d0 - d1);
    if (t < 0) return false;
    float x = from.x + t * delta.x, y = from.y + t * delta.y;
    float left = upper ? tri[0].x : tri[2].x, topY = upper ? tri[0].y : tri[0].y;
    float right = upper ? tri[1].x : tri[0].x, bottom = upper ? tri[2].y : tri[1].y;
    // The diagonal passes through the corner (right, topY), and on it x - right equals y - topY
    // because cells are square. A point 30 from the left and 20 below the top has -66 <= -20 and
    // is in the upper triangle; points on the diagonal pass both tests.
    bool inside = upper ? (x >= left && y <= topY && (x - right) <= (y - topY))
                        : (x <= right && y >= bottom && (x - right) >= (y - topY));
    if (!inside) return false;
    *tOut = t;
    return true;
}

}  // namespace

u32 TrnQueryAltitude(const TrnTerrain* terrain, const Vec3* disc, float* altitude, Vec3* normal) {
    if (!terrain) EdAssertFail("terrain", kTrnQueryFile, __LINE__);
    if (!(disc->z >= 0)) EdAssertFail("radius >= 0", kTrnQueryFile, __LINE__);
    DiscQuery q;
    q.x = disc->x;
    q.y = disc->y;
    // Since Inside is strict, a disc of radius 0 would contain nothing; the minimum of 1 gives a
    // point query some ground to touch.
    q.r = disc->z < 1 ? 1 : disc->z;
    q.r2 = q.r * q.r;
    q.wantNormal = normal != nullptr;
    u32 range[4];
    if (!DiscRange(terrain, q.x, q.y, q.r, range)) return Missed(terrain, altitude, normal) ? 1 : 0;
    // The cell range becomes a chunk range, with its end rounded up: cells 30 to 34 have range
    // [30, 35) and visit chunks 0 and 1.
    for (u32 cy = range[1] >> 5; cy < (range[3] + 31) >> 5; cy++)
        for (u32 cx = range[0] >> 5; cx < (range[2] + 31) >> 5; cx++) FullResolution(terrain, q, range, cx, cy);
    return Finish(terrain, q, altitude, normal);
}

// Live chunks answer through their drawn triangles and the others at full resolution, all into the
// same DiscQuery, so the least z wins across both kinds. No normal is gathered, which is why
// LodChunk may skip the triangles of a covered box.
u32 TrnQueryAltitudeLod(TrnTerrain* terrain, const Vec3* disc, float* altitude) {
    if (!terrain || terrain->reserved) EdAssertFail("terrain && !terrain->reserved", kTrnQueryFile, __LINE__);
    if (!(disc->z >= 0)) EdAssertFail("radius >= 0", kTrnQueryFile, __LINE__);
    DiscQuery q;
    q.x = disc->x;
    q.y = disc->y;
    q.r = disc->z < 1 ? 1 : disc->z;
    q.r2 = q.r * q.r;
    u32 range[4];
    if (!DiscRange(terrain, q.x, q.y, q.r, range)) return Missed(terrain, altitude, nullptr) ? 1 : 0;
    // LodChunk takes its two stacks from these buffers. The early return above comes before they
    // are created, so it has nothing to release.
    TrnScratchCreate(0);
    TrnScratchCreate(1);
    for (u32 cy = range[1] >> 5; cy < (range[3] + 31) >> 5; cy++)
        for (u32 cx = range[0] >> 5; cx < (range[2] + 31) >> 5; cx++) {
            TrnChunk* chunk = TrnChunkGet(terrain, (i32)cx, (i32)cy);
            if (chunk && (chunk->flags & TRN_CHUNK_LIVE)) LodChunk(terrain, q, chunk);
            else FullResolution(terrain, q, range, cx, cy);
        }
    TrnScratchDestroy(1);
    TrnScratchDestroy(0);
    return Finish(terrain, q, altitude, nullptr);
}

// Chunks are walked in order along the segment, and cells in order within each chunk, so the first
// triangle hit ends the search. The result is the fraction from from to to, and it is 0 on a miss.
u32 TrnIntersectLine(const TrnTerrain* terrain, const Vec3* from, const Vec3* to, float* tOut) {
    if (!terrain || !tOut) EdAssertFail("terrain && t", kTrnQueryFile, __LINE__);
    *tOut = 0;
    V3 f = {from->x, from->y, from->z}, delta = {to->x - from->x, to->y - from->y, to->z - from->z};
    V3 dir = Unit(delta);
    if (!terrain->chunksX || !terrain->chunksY) return 0;
    GridRay walker;
    const u32 size[2] = {terrain->chunksX, terrain->chunksY};
    walker.Init(terrain->rect, size);
    if (!walker.InitSegment({from->x, from->y}, {to->x, to->y})) return 0;
    Hit floor;
    if ((terrain->flags & 1) && from->z != to->z) {
        float t = -from->z / (to->z - from->z);
        float x = from->x + t * delta.x, y = from->y + t * delta.y;
        // The surface at z = 0 is hit only by a segment that starts on or above it and stays
        // within the terrain's edges. From z = -50 to z = 150 gives t = 0.25.
        if (t >= 0 && t <= 1 && from->z <= 0 && x >= terrain->rect[0] && x < terrain->rect[2] &&
            y >= terrain->rect[1] && y < terrain->rect[3])
            floor = {true, t};
    }
    Hit best;
    float zmin = fminf(from->z, to->z), zmax = fmaxf(from->z, to->z);
    float xmin = fminf(from->x, to->x), xmax = fmaxf(from->x, to->x), ymin = fminf(from->y, to->y),
          ymax = fmaxf(from->y, to->y);
    do {
        u32 cx = walker.column, cy = walker.row;
        float bx0 = terrain->rect[0] + (float)(TRN_CHUNK * cx), bx1 = bx0 + (float)TRN_CHUNK;
        float by1 = terrain->rect[3] - (float)(TRN_CHUNK * cy), by0 = by1 - (float)TRN_CHUNK;
        const TrnHeightRange& h = terrain->heights.ranges.data[cy * terrain->chunksX + cx];
        // The chunk's height range lets whole chunks be skipped when the segment passes above or
        // below them. In this loop continue jumps to walker.Next(), so the walk still moves on.
        if (xmax < bx0 || xmin > bx1 || ymax < by0 || ymin > by1 || zmax < h.zmin || zmin > h.zmax) continue;
        GridRay cells;
        const float box[4] = {bx0, by0, bx1, by1};
        const u32 cellCount[2] = {32, 32};
        cells.Init(box, cellCount);
        if (!cells.InitSegment({from->x, from->y}, {to->x, to->y})) continue;
        do {
            u32 c = 32 * cx + cells.column, r = 32 * cy + cells.row;
            V3 up[3], lo[3];
            CellTriangles(terrain, c, r, up, lo);
            float t;
            if (TriangleSegment(up, true, f, delta, dir, &t) || TriangleSegment(lo, false, f, delta, dir, &t)) {
                best = {true, t};
                break;
            }
        } while (cells.Next());
        if (best.found) break;
    } while (walker.Next());
    // The nearer of ground and surface wins, and a tie keeps the ground.
    if (best.found && floor.found && floor.t < best.t) best = floor;
    if (!best.found) best = floor;
    if (!best.found) return 0;
    *tOut = best.t;
    return 1;
}

u32 TrnIntersectRay(const TrnTerrain* terrain, const Vec3* origin, const Vec3* direction, float* distance) {
    if (!terrain || !distance) EdAssertFail("terrain && distance", kTrnQueryFile, __LINE__);
    // A limit that is not a number fails the comparison with itself and is treated like one that
    // is too large.
    float d = *distance >= 40000.0f || !(*distance == *distance) ? 40000.0f : *distance;
    Vec3 end = {origin->x + direction->x * d, origin->y + direction->y * d, origin->z + direction->z * d};
    float t = 0;
    if (!TrnIntersectLine(terrain, origin, &end, &t)) return 0;
    *distance = d * t;
    return 1;
}

void TrnGetUnitSize(float size[2], u32 kind) {
    if (kind > 1) EdAssertFail("kind <= 1", kTrnQueryFile, __LINE__);
    // Kind 0 is a chunk of 32 cells of 96 units, 32 * 96 = 3072; kind 1 is a single cell.
    size[0] = size[1] = kind ? 96.0f : 3072.0f;
}

// Gives the nearest vertex, not the cell around the point: 130 units from the left is 1.35 cells
// and gives 1, 150 is 1.56 and gives 2. Points up to half a cell outside still reach a border
// vertex; beyond that vertex is left unwritten.
u32 TrnGetCellAt(const TrnTerrain* terrain, const float point[2], u32 vertex[2]) {
    if (!terrain || !vertex) EdAssertFail("terrain && vertex", kTrnQueryFile, __LINE__);
    float dx = point[0] - terrain->rect[0], dy = terrain->rect[3] - point[1];
    if (!(dx >= -48.0f && dx < 96.0f * (float)terrain->cellsX + 48.0f)) return 0;
    if (!(dy >= -48.0f && dy < 96.0f * (float)terrain->cellsY + 48.0f)) return 0;
    float vx = rintf(dx / 96.0f), vy = rintf(dy / 96.0f);
    vertex[0] = vx <= 0 ? 0 : (u32)vx;
    vertex[1] = vy <= 0 ? 0 : (u32)vy;
    return 1;
}

void TrnGetVertexRect(u32 rect[4], const TrnTerrain* terrain) {
    if (!terrain) EdAssertFail("terrain", kTrnQueryFile, __LINE__);
    rect[0] = rect[1] = 0;
    // A row of cells has one vertex more than it has cells, and the range excludes its end.
    rect[2] = terrain->cellsX + 1;
    rect[3] = terrain->cellsY + 1;
}

// Moves the rectangle so that its centre falls on a multiple of 96, keeps its size, clips it and
// returns the half-open vertex range. With rect[0] = 0, the span 100 to 300 has centre 200, which
// moves to 192 and gives 92 to 292, so x0 = 1 and x1 = 4.
u32 TrnGetCellsInRect(const TrnTerrain* terrain, const float r[4], u32 level, u32 range[4], u32* centre,
                      u32* fullSize) {
    if (!terrain || !range) EdAssertFail("terrain && range", kTrnQueryFile, __LINE__);
    if (!level || (level & (level - 1))) EdAssertFail("level is a power of two", kTrnQueryFile, __LINE__);
    if (!(r[2] >= r[0]) || !(r[3] >= r[1])) EdAssertFail("x1 >= x0 && y1 >= y0", kTrnQueryFile, __LINE__);
    float hw = (r[2] - r[0]) / 2, hh = (r[3] - r[1]) / 2;
    float cx = rintf((r[0] + hw) / 96.0f) * 96.0f, cy = rintf((r[1] + hh) / 96.0f) * 96.0f;
    float left = cx - hw, right = cx + hw, bottom = cy - hh, top = cy + hh;
    if (fullSize) {
        // Counted before clipping, so it tells the caller how large the range would be if the
        // terrain did not end; 92 to 292 gives 3 - 1 + 1 = 3.
        fullSize[0] = (u32)(rintf(right / 96.0f) - rintf(left / 96.0f) + 1);
        fullSize[1] = (u32)(rintf(top / 96.0f) - rintf(bottom / 96.0f) + 1);
    }
    float l = fmaxf(left, terrain->rect[0]), rr = fminf(right, terrain->rect[2]);
    float b = fmaxf(bottom, terrain->rect[1]), t = fminf(top, terrain->rect[3]);
    auto index = [](float v, u32 limit) {
        float n = rintf(v);
        return n <= 0 ? 0u : n >= (float)limit ? limit : (u32)n;
    };
    u32 x0 = index((l - terrain->rect[0]) / 96.0f, terrain->cellsX + 1);
    // The last vertex is clamped to cellsX before 1 is added, so the end of the range never passes
    // cellsX + 1.
    u32 x1 = index((rr - terrain->rect[0]) / 96.0f, terrain->cellsX) + 1;
    u32 y0 = index((terrain->rect[3] - t) / 96.0f, terrain->cellsY + 1);
    u32 y1 = index((terrain->rect[3] - b) / 96.0f, terrain->cellsY) + 1;
    if (l > rr || b > t) x1 = x0, y1 = y0;
    if (level > 1) {
        // The range widens outwards to multiples of level, which the masks need to be a power of
        // two: 5 to 10 at level 4 becomes 4 to 12, before the clamp to the cell count.
        x0 &= ~(level - 1);
        y0 &= ~(level - 1);
        x1 = (x1 + level - 1) & ~(level - 1);
        y1 = (y1 + level - 1) & ~(level - 1);
        if (x1 > terrain->cellsX) x1 = terrain->cellsX;
        if (y1 > terrain->cellsY) y1 = terrain->cellsY;
    }
    range[0] = x0, range[1] = y0, range[2] = x1, range[3] = y1;
    if (centre) {
        centre[0] = index((cx - terrain->rect[0]) / 96.0f, terrain->cellsX);
        centre[1] = index((terrain->rect[3] - cy) / 96.0f, terrain->cellsY);
    }
    return x0 < x1 && y0 < y1 ? 1 : 0;
}

u32 TrnIsPointShadowed(const TrnTerrain* terrain, const float point[2]) {
    if (!terrain) EdAssertFail("terrain", kTrnQueryFile, __LINE__);
    float x = point[0], y = point[1];
    if (!(x >= terrain->rect[0] && x < terrain->rect[2] && y >= terrain->rect[1] && y < terrain->rect[3])) return 0;
    float fx = (x - terrain->rect[0]) / 3072.0f, fy = (terrain->rect[3] - y) / 3072.0f;
    u32 cx = (u32)fx, cy = (u32)fy;
    // The division may round a point just inside the far edge up to the chunk count, so the index
    // is checked again.
    if (cx >= terrain->chunksX || cy >= terrain->chunksY) return 0;
    u32 level = 0;
    HGrTexture light = TrnGetLightTexture(terrain, 32 * cx, 32 * cy, &level);
    if (!light) return 0;
    // The whole part picks the chunk and the fraction is the place in its texture: 4608 units from
    // the left is 1.5, so chunk 1 at u = 0.5.
    const f32 uv[2] = {fx - (float)cx, fy - (float)cy};
    // A higher level reads a finer mip: level 0 uses mip 2, level 1 uses mip 1, and from level 2
    // on mip 0.
    u32 mip = level <= 1 ? 2 - level : 0;
    u32 sample = GrTextureSampleAlpha(light, uv, mip);
    // The handle obtained above is given back here, after the sample; only a full alpha of 255
    // counts as shadow.
    HandleClose(light);
    return sample == 255 ? 1 : 0;
}

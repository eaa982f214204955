// Geosets: creation, subsets, index replacement, merged geometry, group bounds, the ray,
// cone and cylinder queries and the back ends' services.
#include "Gr/GrGeoset.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/Mem.h"
#include "Gr/GrFvf.h"
#include "Gr/GrId.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrTrans.h"

// Builds geosets over reference-counted vertex blocks and tests their triangles against a ray,
// cone or cylinder. Creation checks its arguments, copies or adopts the blocks and counts the
// vertices of each group; a subset shares the vertex block and gets its own indices. Each query
// goes through RunQuery, which moves the vertices into a space where the query axis is z, rejects
// by outcode and then asks RayHit or ShapeHit for the nearest z. Group counts tie the parts
// together: queries and bounds read the vertices as consecutive runs, one per group. Merged
// geometry starts empty and grows by appending.
#define GRGEO "GrGeoset"

// ---- objects ----

GrVertexData::GrVertexData() { bytes.growStep = 256; }

GrVertexData::~GrVertexData() {
    GrIdUnregister(this);
    bytes.FreeStorage();
}

GrGeoset::GrGeoset() { indices.growStep = 128; }

GrGeoset::~GrGeoset() {
    GrIdUnregister(this);
    // Gives up this geoset's reference only; the vertex block lives on while another geoset still
    // holds one.
    GrReleaseSafe(vertexData);
    indices.FreeStorage();
    groupVertexCounts.FreeStorage();
    groupSizes.FreeStorage();
    groupSources.FreeStorage();
}

namespace {

// Copies or adopts a block into an array of n elements.
template <class T>
void Take(Array<T>* a, const void* data, u32 n, bool adopt) {
    if (adopt) {
        // An adopted block must be a heap block large enough for n elements, as the array takes it
        // over without copying.
        if (data && MemSize(data) < (u64)n * sizeof(T)) EdAssertFail("", GRGEO, __LINE__);
        // When the array already holds this very block, freeing it would destroy the data about to
        // be attached.
        if (a->data != data) a->FreeStorage();
        a->Attach((T*)data, n);
        return;
    }
    a->SetAlloc(n, n);
    if (n) memcpy(a->data, data, (size_t)n * sizeof(T));
}

GrVec3 Position(const GrVertexData* v, u32 stride, u32 i) {
    GrVec3 p;
    // The position is the first 12 bytes of a vertex, which holds because creation refuses formats
    // without one.
    memcpy(&p, v->bytes.data + (size_t)i * stride, 12);
    return p;
}

// The group count of a vertex count in use: the smallest k whose first k groups hold more
// vertices, or all of them.
u32 GroupsInUse(const GrGeoset* g, u32 inUse) {
    // With counts {4, 6, 5}, 3 vertices in use give 1 group, 4 give 2 because the test is strict,
    // and 15 give 3 by running off the end.
    u32 total = 0;
    for (u32 k = 0; k < g->groupVertexCounts.count; k++) {
        total += g->groupVertexCounts.data[k];
        if (total > inUse) return k + 1;
    }
    return g->groupVertexCounts.count;
}

// ---- queries ----

enum Shape { RAY, CONE, CYLINDER };

struct Query {
    Shape shape;
    f32 k;  // cone slope
    f32 r;  // cylinder radius
};

// Scratch shared by the queries and kept between them. Entries past the vertices of the current
// query may be left over from an earlier one, so they must not be read.
Array<GrVec3> s_points;
Array<u8> s_codes;

// Each bit names one side of the shape on which the point lies outside: 1 and 2 for x, 4 and 8 for
// y, 16 behind the origin, 32 past the limit. Points that share a bit lie in one convex region
// outside the shape, so a triangle whose three corners share one cannot be hit.
u32 Outcode(const Query& q, const GrVec3& p, f32 limit) {
    u32 c = 0;
    switch (q.shape) {
    case RAY:
        c = (p.x < 0 ? 1 : 2) | (p.y < 0 ? 4 : 8);
        if (p.z < 0) c |= 16;
        if (p.z > limit) c |= 32;
        break;
    case CONE:
        // Behind the apex the cone has no width, so the sides are taken from the axis itself. The
        // region x < -k * max(z, 0) is convex, so a shared side bit still rejects a triangle that
        // crosses z = 0.
        if (p.z <= 0) {
            c = 16 | (p.x < 0 ? 1 : 2) | (p.y < 0 ? 4 : 8);
        } else {
            // Half the cone's width at this depth: slope 0.5 at z = 10 gives 5, so x = 6 sets bit
            // 2. The square around the circle is tested, which lets some outside points through to
            // the exact test.
            f32 w = q.k * p.z;
            if (p.x < -w) c |= 1;
            if (p.x > w) c |= 2;
            if (p.y < -w) c |= 4;
            if (p.y > w) c |= 8;
            if (p.z > limit) c |= 32;
        }
        break;
    case CYLINDER:
        // Tests the square around the circle, so a point near a corner of the square gets no side
        // bit though it is outside; ShapeHit decides such cases.
        if (p.x < -q.r) c |= 1;
        if (p.x > q.r) c |= 2;
        if (p.y < -q.r) c |= 4;
        if (p.y > q.r) c |= 8;
        if (p.z < 0) c |= 16;
        if (p.z > limit) c |= 32;
        break;
    }
    return c;
}

f32 Cross2(f32 ax, f32 ay, f32 bx, f32 by) { return ax * by - ay * bx; }

// Whether (x, y) lies inside the triangle's projection (either winding, edges included).
bool InsideXY(const GrVec3* p, f32 x, f32 y) {
    f32 e0 = Cross2(p[1].x - p[0].x, p[1].y - p[0].y, x - p[0].x, y - p[0].y);
    f32 e1 = Cross2(p[2].x - p[1].x, p[2].y - p[1].y, x - p[1].x, y - p[1].y);
    f32 e2 = Cross2(p[0].x - p[2].x, p[0].y - p[2].y, x - p[2].x, y - p[2].y);
    return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

bool InsideShape(const Query& q, const GrVec3& p) {
    // Squared lengths are compared, which saves a root. The sign of z is not looked at here;
    // triangles wholly behind the origin are already gone through outcode bit 16.
    f32 d2 = p.x * p.x + p.y * p.y;
    if (q.shape == CONE) return d2 <= q.k * q.k * p.z * p.z;
    return d2 <= q.r * q.r;
}

// The nearest z at which the thin ray meets the triangle, +infinity when it misses. A hit
// behind the ray's origin is no hit.
f32 RayHit(const GrVec3* p) {
    if (!InsideXY(p, 0, 0)) return INFINITY;
    f32 lo = fminf(p[0].z, fminf(p[1].z, p[2].z)), hi = fmaxf(p[0].z, fmaxf(p[1].z, p[2].z));
    // The plane's z on the axis follows from n . (P - p[0]) = 0 at x = y = 0. For corners
    // (-1,-1,4), (-1,3,8), (3,-1,4) the normal is (0,16,-16), so z = 4 + (-16) / (-16) = 5. An
    // edge-on triangle has n.z = 0 and takes its lowest corner instead.
    GrVec3 n = p[1].Sub(p[0]).Cross(p[2].Sub(p[0]));
    f32 z = lo;
    if (n.z != 0) z = p[0].z + (n.x * p[0].x + n.y * p[0].y) / n.z;
    // The plane's z at the axis lies within the corners' range up to rounding.
    f32 slack = 1e-3f * (1 + fmaxf(fabsf(lo), fabsf(hi)));
    if (!(z >= lo - slack && z <= hi + slack)) EdAssertFail("", GRGEO, __LINE__);
    z = fminf(fmaxf(z, lo), hi);
    return z >= 0 ? z : INFINITY;
}

// The cone or cylinder against one edge P + t D; +infinity when the edge adds nothing.
f32 EdgeHit(const Query& q, const GrVec3& P, const GrVec3& D) {
    // Putting P + t D into x² + y² = k² z², or = r² for the cylinder, gives A t² + B t + C = 0;
    // its roots are where the edge's line crosses the surface. For r = 1, P = (-2,0,5) and D =
    // (4,0,4), A = 16, B = -16, C = 3, the roots are 0.25 and 0.75, and the result is z = 5 + 0.25
    // * 4 = 6.
    f32 A, B, C;
    if (q.shape == CONE) {
        f32 k2 = q.k * q.k;
        A = D.x * D.x + D.y * D.y - k2 * D.z * D.z;
        B = 2 * (P.x * D.x + P.y * D.y - k2 * P.z * D.z);
        C = P.x * P.x + P.y * P.y - k2 * P.z * P.z;
    } else {
        A = D.x * D.x + D.y * D.y;
        B = 2 * (P.x * D.x + P.y * D.y);
        C = P.x * P.x + P.y * P.y - q.r * q.r;
    }
    f32 t1, t2;
    if (A == 0) {
        if (B == 0) {
            // The edge runs along the axis: it meets the shape only when it lies inside it,
            // and then first at its nearer end.
            if (C > 0) return INFINITY;
            return fminf(P.z, P.z + D.z);
        }
        // Without a square term there is a single crossing, and both roots take it so that the
        // choice below needs no special case.
        t1 = t2 = -C / B;
    } else {
        f32 disc = B * B - 4 * A * C;
        if (disc < 0) return INFINITY;
        f32 s = sqrtf(disc);
        t1 = (-B - s) / (2 * A);
        t2 = (-B + s) / (2 * A);
        // A is negative for a cone when the edge runs steeper than its side, which reverses the
        // order of the roots.
        if (t1 > t2) {
            f32 x = t1;
            t1 = t2;
            t2 = x;
        }
    }
    bool v1 = t1 >= 0 && t1 <= 1, v2 = t2 >= 0 && t2 <= 1;
    f32 t;
    // With both crossings on the edge, the one met first in z depends on whether z rises along D.
    // With one crossing, an end of the edge is a candidate too: t = 1 after the first root, t = 0
    // before the second. With none, the edge has no surface point to offer.
    if (v1 && v2) t = D.z > 0 ? t1 : t2;
    else if (v1) t = D.z >= 0 ? t1 : 1;
    else if (v2) t = D.z >= 0 ? 0 : t2;
    else return INFINITY;
    return P.z + t * D.z;
}

// The nearest z at which the cone or cylinder meets the triangle, below limit; +infinity
// otherwise.
f32 ShapeHit(const Query& q, const GrVec3* p, f32 limit) {
    f32 e = fminf(p[0].z, fminf(p[1].z, p[2].z));
    // No point of the triangle is nearer than its lowest corner, so it cannot improve on the
    // limit.
    if (e >= limit) return INFINITY;
    // Both shapes are convex, so a triangle with its corners inside is inside as a whole and its
    // lowest corner is the answer, or 0 when that lies behind the origin.
    if (InsideShape(q, p[0]) && InsideShape(q, p[1]) && InsideShape(q, p[2])) return fmaxf(e, 0);
    GrVec3 n = p[1].Sub(p[0]).Cross(p[2].Sub(p[0]));
    f32 best = INFINITY;
    bool touched = false;
    if (n.z != 0) {
        // Looks for the lowest point that the triangle's plane has within the shape. RunQuery has
        // dropped triangles with n.z > 0, so c is negative here, and the plane falls fastest in
        // the direction (-a, -b). With c positive the same formulas would give the far side.
        f32 a = n.x, b = n.y, c = n.z, w = -n.Dot(p[0]);
        f32 s = sqrtf(a * a + b * b);
        f32 d = -w / c;
        // A plane square to the axis has s = 0; the point on the axis then serves, and the
        // divisions by s are avoided.
        GrVec3 pt = {0, 0, d};
        if (s != 0) {
            if (q.shape == CONE) {
                // At distance t from the axis the plane is at z = g t + d and the cone's radius is
                // k z, so t = d k / (1 - k g). With k = 1, g = -1 and d = 10, t is 5 and z is 5.
                f32 g = s / c;
                f32 t = d * q.k / (1 - q.k * g);
                pt = {-a * t / s, -b * t / s, g * t + d};
            } else {
                pt.x = -q.r * a / s;
                pt.y = -q.r * b / s;
                pt.z = d - (a * pt.x + b * pt.y) / c;
            }
        }
        // The point counts only if the triangle itself covers it; otherwise the nearest contact is
        // on an edge.
        if (InsideXY(p, pt.x, pt.y) && isfinite(pt.z)) {
            best = pt.z;
            touched = true;
        }
    }
    if (!touched) {
        for (u32 i = 0; i < 3; i++) {
            const GrVec3& P = p[i];
            GrVec3 D = p[(i + 1) % 3].Sub(P);
            best = fminf(best, EdgeHit(q, P, D));
        }
    }
    if (best == INFINITY) return INFINITY;
    // A contact nearer than the lowest corner is impossible, apart from the rounding that 0.1
    // allows for.
    if (best < e - 0.1f) EdAssertFail("", GRGEO, __LINE__);
    return fmaxf(best, 0);
}

// Moves the in-use vertices into ray space and runs the query. With `hits` every hit
// triangle's model-space positions are collected and the distance is unlimited.
u32 RunQuery(GrGeoset* g, const GrMatrix* slots, const GrMatrix* single, const GrVec3* origin,
             const GrVec3* direction, const Query& q, f32* distance, Array<GrVec3>* hits) {
    // The helper axis must not be parallel to the direction. The x axis is taken only when |y| >
    // |x|, so a direction along y gets x, and one along x or z gets y.
    GrVec3 h = fabsf(direction->y) > fabsf(direction->x) ? GrVec3{1, 0, 0} : GrVec3{0, 1, 0};
    GrMatrix basis;
    GrMatrixFromBasis(&basis, origin, direction, &h);
    GrVertexData* vd = g->vertexData;
    u32 stride = g->stride;
    // GrGeosetSetIndices stores its vertex count as given, so the block's own size has to bound
    // the loop.
    u32 n = g->verticesInUse < vd->vertexCount ? g->verticesInUse : vd->vertexCount;
    if (s_points.count < n) s_points.GrowCount(n, false);
    if (s_codes.count < n) s_codes.GrowCount(n, false);
    // Collecting wants hits at any distance, so bit 32 is never set then.
    f32 limit = hits ? INFINITY : *distance;
    u32 all = 0xFF;
    u32 v = 0;
    // The vertices of a group follow those of the group before, so v runs on across groups while
    // the matrix changes.
    for (u32 grp = 0; grp < g->groupCount && v < n; grp++) {
        GrMatrix m;
        GrMatrixMultiply(&m, &basis, single ? single : &slots[grp]);
        u32 end = v + g->groupVertexCounts.data[grp];
        if (end > n) end = n;
        for (; v < end; v++) {
            GrVec3 p = Position(vd, stride, v);
            GrMatrixTransformPoint(&s_points.data[v], &m, &p);
            s_codes.data[v] = (u8)Outcode(q, s_points.data[v], limit);
            // A bit that survives every vertex means the whole geoset lies outside on that side,
            // and no triangle needs a look.
            all &= s_codes.data[v];
        }
    }
    if (all || v == 0) return 0;
    u32 transformed = v;
    f32 start = *distance;
    const u16* idx = g->indices.data;
    for (u32 t = 0; t + 3 <= g->indices.count; t += 3) {
        u32 i0 = idx[t], i1 = idx[t + 1], i2 = idx[t + 2];
        // Skips triangles that use vertices not transformed in this call; their scratch entries
        // would be stale.
        if (i0 >= transformed || i1 >= transformed || i2 >= transformed) continue;
        if (s_codes.data[i0] & s_codes.data[i1] & s_codes.data[i2]) continue;
        GrVec3 p[3] = {s_points.data[i0], s_points.data[i1], s_points.data[i2]};
        // Drops triangles facing one way and keeps edge-on ones, whose z is 0. The contact
        // formulas in ShapeHit depend on this.
        if (p[0].Sub(p[1]).Cross(p[2].Sub(p[1])).z < 0) continue;
        // The best distance so far is passed as the limit, so later triangles are rejected sooner.
        f32 z = q.shape == RAY ? RayHit(p) : ShapeHit(q, p, hits ? INFINITY : *distance);
        // Collecting leaves *distance alone, so the function then returns 0 even when hits were
        // added.
        if (hits) {
            if (z != INFINITY) {
                hits->Add(Position(vd, stride, i0));
                hits->Add(Position(vd, stride, i1));
                hits->Add(Position(vd, stride, i2));
            }
        } else if (z < *distance) {
            *distance = z;
        }
    }
    return *distance < start;
}

// A cone without slope or a cylinder without radius is a line, which RayHit handles exactly.
Query ConeQuery(f32 slope) { return slope == 0 ? Query{RAY, 0, 0} : Query{CONE, slope, 0}; }
Query CylinderQuery(f32 radius) { return radius == 0 ? Query{RAY, 0, 0} : Query{CYLINDER, 0, radius}; }

GrGeoset* FromHandle(HGrGeoset h) { return GrCast<GrGeoset>(h, GR_KIND_GEOSET); }

}  // namespace

// ---- creation ----

GrGeoset* IGrGeosetCreate(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount, const u16* indices,
                          u32 groupCount, const u32* groupSizes, u32 sourceListLength, const u32* groupSources,
                          u32 adopt) {
    // Every argument is checked before anything is made.
    if (!(format & GR_FVF_POSITION)) EdAssertFail("", GRGEO, __LINE__);
    if (groupCount > 1 && !(format & GR_FVF_PALETTE)) EdAssertFail("", GRGEO, __LINE__);
    if ((vertexCount && !vertices) || (indexCount && !indices)) EdAssertFail("", GRGEO, __LINE__);
    u32 stride = GrFvfStrideContiguous(format);
    // The product is formed in 64 bits so that it cannot wrap before it is compared.
    u64 bytes = (u64)vertexCount * stride;
    if (bytes > ARRAY_MAX_BYTES) EdAssertFail("", GRGEO, __LINE__);
    if ((adopt & 2) && vertices && MemSize(vertices) < bytes) EdAssertFail("", GRGEO, __LINE__);
    if ((adopt & 1) && indices && MemSize(indices) < 2ull * indexCount) EdAssertFail("", GRGEO, __LINE__);
    u32 groups = groupCount > 1 ? groupCount : 1;
    bool byPalette = (format & GR_FVF_PALETTE) && vertexCount;
    if (!byPalette && groups != 1) EdAssertFail("", GRGEO, __LINE__);
    if (byPalette)
        for (u32 i = 0; i < vertexCount; i++) {
            u32 group;
            // The palette index is the 4 bytes after the position. It must name an existing group,
            // because it later indexes the count array.
            memcpy(&group, (const u8*)vertices + (size_t)i * stride + 12, 4);
            if (group >= groups) EdAssertFail("", GRGEO, __LINE__);
        }
    if (groupSizes)
        for (u32 i = 0; i < groups; i++)
            if (groupSizes[i] == 0) EdAssertFail("", GRGEO, __LINE__);

    auto* vd = new (MemAlloc(sizeof(GrVertexData), 0, GRGEO, __LINE__)) GrVertexData();
    GrIdRegister(vd, GR_KIND_VERTEX_DATA);
    vd->format = format;
    vd->vertexCount = vertexCount;
    Take(&vd->bytes, vertices, (u32)bytes, adopt & 2);

    auto* g = new (MemAlloc(sizeof(GrGeoset), 0, GRGEO, __LINE__)) GrGeoset();
    GrIdRegister(g, GR_KIND_GEOSET);
    GrRef(vd);
    g->vertexData = vd;
    g->stride = stride;
    g->verticesInUse = vertexCount;
    Take(&g->indices, indices, indexCount, adopt & 1);
    g->groupCount = groups;
    // Zero-filled, since the palette loop below counts up from these values.
    g->groupVertexCounts.GrowCount(groups, true);
    if (byPalette) {
        for (u32 i = 0; i < vertexCount; i++) {
            u32 group;
            memcpy(&group, vd->bytes.data + (size_t)i * stride + 12, 4);
            // This counts but does not sort: RunQuery and IGrGeosetGroupBounds take the groups as
            // consecutive runs, so vertices must arrive in group order.
            g->groupVertexCounts.data[group]++;
        }
    } else {
        g->groupVertexCounts.data[0] = vertexCount;
    }
    g->groupSizes.GrowCount(groups, false);
    for (u32 i = 0; i < groups; i++) g->groupSizes.data[i] = groupSizes ? groupSizes[i] : 1;
    // The list has at least one source per group. Entries not supplied stay 0, so without a list
    // the source count becomes 1.
    u32 listLength = sourceListLength > groups ? sourceListLength : groups;
    g->groupSources.GrowCount(listLength, true);
    if (groupSources) memcpy(g->groupSources.data, groupSources, 4ull * sourceListLength);
    u32 largest = 0;
    for (u32 i = 0; i < listLength; i++)
        if (g->groupSources.data[i] > largest) largest = g->groupSources.data[i];
    // Sources are indices, so the count is the largest plus one: {0, 3, 1} gives 4.
    g->sourceCount = largest + 1;
    return g;
}

HGrGeoset IGrGeosetWrap(GrGeoset* g) {
    HGrGeoset h = HandleCreate(g, "HGrGeoset", GR_KEY_GEOMETRY, nullptr, nullptr);
    return h;
}

HGrGeoset GrGeosetCreateEx(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount, const u16* indices,
                           u32 groupCount, const u32* groupSizes, u32 sourceListLength, const u32* groupSources,
                           u32 adopt) {
    GrCheckInteractive(GRGEO, __LINE__);
    GrGeoset* g = IGrGeosetCreate(vertexCount, format, vertices, indexCount, indices, groupCount, groupSizes,
                                  sourceListLength, groupSources, adopt);
    return IGrGeosetWrap(g);
}

HGrGeoset GrGeosetCreate(u32 vertexCount, GrFvf format, const void* vertices, u32 indexCount, const u16* indices,
                         u32 adopt) {
    return GrGeosetCreateEx(vertexCount, format, vertices, indexCount, indices, 1, nullptr, 0, nullptr, adopt);
}

HGrGeoset GrGeosetCreateSubset(HGrGeoset source, u32 indexCount, const u16* indices, u32 adopt) {
    GrCheckInteractive(GRGEO, __LINE__);
    GrGeoset* src = FromHandle(source);
    if (indexCount && !indices) EdAssertFail("", GRGEO, __LINE__);
    auto* g = new (MemAlloc(sizeof(GrGeoset), 0, GRGEO, __LINE__)) GrGeoset();
    GrIdRegister(g, GR_KIND_GEOSET);
    // The subset holds its own reference, so the source geoset may go first.
    GrRef(src->vertexData);
    g->vertexData = src->vertexData;
    g->verticesInUse = src->verticesInUse;
    g->stride = src->stride;
    g->groupCount = src->groupCount;
    // The group tables are copied, not shared, so changing the source's group count later leaves
    // the subset as it is.
    g->groupVertexCounts.CopyFrom(src->groupVertexCounts);
    g->groupSizes.CopyFrom(src->groupSizes);
    g->groupSources.CopyFrom(src->groupSources);
    g->sourceCount = src->sourceCount;
    Take(&g->indices, indices, indexCount, adopt & 1);
    return IGrGeosetWrap(g);
}

u32 GrGeosetGetGroupCount(HGrGeoset geoset) { return FromHandle(geoset)->groupCount; }

void GrGeosetSetIndices(HGrGeoset geoset, u32 indexCount, const u16* indices, u32 verticesInUse, u32 adopt) {
    GrGeoset* g = FromHandle(geoset);
    if (indexCount && !indices) EdAssertFail("", GRGEO, __LINE__);
    Take(&g->indices, indices, indexCount, adopt & 1);
    g->verticesInUse = verticesInUse;
    // Worked out from the full table of counts, which is not cut down, so a later call with more
    // vertices brings groups back.
    g->groupCount = GroupsInUse(g, verticesInUse);
    // Clears the devices' marks for the old contents and queues their release. The geoset keeps
    // its id, and the shared vertex block is left resident.
    GrIdRelease(GR_KIND_GEOSET, g->id);
}

// ---- queries ----

u32 GrGeosetIntersectCone(HGrGeoset geoset, const GrVec3* origin, const GrVec3* direction, f32 slope,
                          f32* distance) {
    return RunQuery(FromHandle(geoset), nullptr, GrTransGetTop(GR_STACK_WORLD), origin, direction, ConeQuery(slope),
                    distance, nullptr);
}

u32 GrGeosetIntersectCylinder(HGrGeoset geoset, const GrVec3* origin, const GrVec3* direction, f32 radius,
                              f32* distance) {
    return RunQuery(FromHandle(geoset), nullptr, GrTransGetTop(GR_STACK_WORLD), origin, direction,
                    CylinderQuery(radius), distance, nullptr);
}

void GrGeosetCollectHits(HGrGeoset geoset, const GrVec3* origin, const GrVec3* direction, f32 radius,
                         Array<GrVec3>* out) {
    // The hits are added to the caller's array, which is not emptied first.
    f32 unlimited = INFINITY;
    RunQuery(FromHandle(geoset), nullptr, GrTransGetTop(GR_STACK_WORLD), origin, direction, CylinderQuery(radius),
             &unlimited, out);
}

u32 IGrGeosetIntersectPart(GrGeoset* g, const GrMatrix* slots, const GrVec3* origin, const GrVec3* direction,
                           f32 slope, f32* distance) {
    return RunQuery(g, slots, nullptr, origin, direction, ConeQuery(slope), distance, nullptr);
}

// ---- inside the core ----

void IGrGeosetGroupBounds(GrGeoset* g, GrBounds* out) {
    u32 v = 0;
    for (u32 grp = 0; grp < g->groupCount; grp++) {
        u32 n = g->groupVertexCounts.data[grp];
        // Keeps the last run inside the block; an empty group passes a null pointer with a count
        // of 0.
        if (v + n > g->vertexData->vertexCount) n = g->vertexData->vertexCount - v;
        GrBoundFromPoints(&out[grp], n, n ? (const f32*)(g->vertexData->bytes.data + (size_t)v * g->stride) : nullptr,
                          g->stride);
        v += n;
    }
}

GrGeoset* IGrGeosetCreateMerged(GrFvf format, u32 vertexCount, u32 indexCount) {
    const u32 one = 1, zero = 0;
    // Made with no vertices but the final format, so that the stride is known for the reservation
    // below.
    GrGeoset* g = IGrGeosetCreate(0, format, nullptr, 0, nullptr, 1, &one, 1, &zero, 0);
    g->vertexData->bytes.Reserve(vertexCount * g->stride, 0);
    g->indices.Reserve(indexCount, 0);
    return g;
}

u32 IGrGeosetAppend(GrGeoset* merged, GrGeoset* src, const GrMatrix* partMatrix, const GrMatrix* texMatrix) {
    GrVertexData* vd = merged->vertexData;
    u32 first = vd->vertexCount;
    u32 n = src->vertexData->vertexCount;
    // Sets the new length before converting, because the conversion writes straight into the added
    // part.
    vd->bytes.Reserve((first + n) * merged->stride, (first + n) * merged->stride);
    ConvertFvf(vd->bytes.data, first, vd->format, src->vertexData->bytes.data, src->vertexData->format, n, partMatrix,
               1);
    if (vd->format & GR_FVF_TEX_MASK) GrFvfTransformTexCoords(vd->bytes.data, first, vd->format, 0, n, texMatrix);
    vd->vertexCount = first + n;
    merged->verticesInUse = vd->vertexCount;
    // The single group must cover all vertices, or queries would stop before the appended ones.
    merged->groupVertexCounts.data[0] = vd->vertexCount;
    u32 at = merged->indices.count;
    merged->indices.Reserve(at + src->indices.count, at + src->indices.count);
    // Indices are moved by the vertices already there: index 2 appended at 100 becomes 102. The
    // sum is stored in 16 bits, so the merged vertices must stay within 65536.
    for (u32 i = 0; i < src->indices.count; i++) merged->indices.data[at + i] = (u16)(src->indices.data[i] + first);
    return first;
}

void IGrGeosetFillTexSet(GrGeoset* merged, u32 first, u32 count, u32 set, f32 u, f32 v) {
    GrFvf f = merged->vertexData->format;
    if (set >= 8 || !(f & (GR_FVF_TEX0 << set))) EdAssertFail("", GRGEO, __LINE__);
    // Texture sets follow the rest of the vertex at 8 bytes each; the offset counts all lower sets
    // as present.
    u32 offset = GrFvfStrideContiguous(f & 0xFF) + 8 * set;
    const f32 uv[2] = {u, v};
    for (u32 i = 0; i < count; i++)
        memcpy(merged->vertexData->bytes.data + (size_t)(first + i) * merged->stride + offset, uv, 8);
}

// ---- services ----

void GrGeoGetIndices(u32 geosetId, u32* count, const u16** indices, u32* verticesInUse) {
    // The caller gets a pointer into the geoset's own array, good only until the indices are
    // replaced or the geoset ends.
    auto* g = GrLookup<GrGeoset>(GR_KIND_GEOSET, geosetId);
    *count = g->indices.count;
    *indices = g->indices.data;
    *verticesInUse = g->verticesInUse;
}

void GrGeoGetVertices(u32 vertexDataId, u32* count, const void** vertices, GrFvf* format) {
    auto* vd = GrLookup<GrVertexData>(GR_KIND_VERTEX_DATA, vertexDataId);
    *count = vd->vertexCount;
    *vertices = vd->bytes.data;
    *format = vd->format;
}

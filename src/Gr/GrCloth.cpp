/*
 * Simulates cloth vertices in world space and turns them into drawable vertices on demand.
 * GrClothCreate fills layer 0 from rest data, the setters add constraints, colliders, skin weights
 * and an optional coarse layer, and GrClothUpdate advances the current layer: integrate, relax,
 * collide, re-pin, then refresh bounds and normals. OutputVertices blends the last two position
 * sets and anchor transforms by the time left to the next step and re-attaches the result to the
 * palette it is given. The coarse layer must be set before the first update, because that update
 * turns rest positions into world positions.
 */
#include "Gr/GrCloth.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Gr/GrFvf.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrModel.h"

#define GRCLOTH "GrCloth"

namespace {

// Serves both as the integration step and as the divisor that turns timeToStep into a blend
// factor, so the two uses must keep the same value.
const f32 kStep = 0.033333335f;  // 1/30 s

// One switch for all cloths: at 0 updates return at once and the index and vertex counts read 0,
// while the stored state of each cloth stays as it was.
u32 s_enabled = 1;

GrVec3 Add(const GrVec3& a, const GrVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
GrVec3 Sub(const GrVec3& a, const GrVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
GrVec3 Mul(const GrVec3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
f32 Dot(const GrVec3& a, const GrVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
GrVec3 Cross(const GrVec3& a, const GrVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
GrVec3 Lerp(const GrVec3& a, const GrVec3& b, f32 t) { return Add(a, Mul(Sub(b, a), t)); }
// Matrices here are 3 rows by 4 columns with the translation in column 3.
GrVec3 Translation(const GrMatrix& m) { return {m.m[0][3], m.m[1][3], m.m[2][3]}; }
GrVec3 Point(const GrMatrix& m, const GrVec3& p) {
    GrVec3 r;
    GrMatrixTransformPoint(&r, &m, &p);
    return r;
}
GrVec3 Vector(const GrMatrix& m, const GrVec3& v) {
    GrVec3 r;
    GrMatrixTransformVector(&r, &m, &v);
    return r;
}

// Exchanges the storage of two arrays without copying elements. growStep is not exchanged, which
// suits the two normal arrays because the constructor gives both the same value.
template <class T>
void SwapArrays(Array<T>& a, Array<T>& b) {
    std::swap(a.data, b.data);
    std::swap(a.count, b.count);
    std::swap(a.capacity, b.capacity);
}

template <class T>
void Resize(Array<T>& a, u32 n) {
    if (n > a.count) a.GrowCount(n, true);
    else a.Truncate(n);
}

// The output scratch of every cloth: positions, interpolated positions, normals.
struct Scratch {
    Array<GrVec3> skinned, positions, normals;
};
// Every OutputVertices call resizes and overwrites these arrays, so nothing in them may be kept
// from one call to the next. They are created on first use and stay allocated.
Scratch& S() {
    static Scratch* s = new Scratch;
    return *s;
}

// Scales both layers, not just the current one, so that the rest lengths still fit the anchor
// scale after GrClothSetDetail switches layers.
void ScaleRestLengths(CIGrCloth* c, f32 factor) {
    for (ClothLayer& l : c->layers)
        for (u32 i = 0; i < l.constraints.count; i++) l.constraints.data[i].rest *= factor;
}

// Loads one layer from positions that start each stride bytes of source, so interleaved vertices
// and a plain position array both work. pinnedCount and twoSided must already be set on the cloth,
// as they decide how many leading vertices count as pinned and whether back faces are added.
void SetupLayer(CIGrCloth* c, u32 index, u32 count, u32 stride, const u8* source, u32 indexCount,
                const u16* indices) {
    if (c->pinnedCount > count || (indexCount && !indices) || (count && !source)) EdAssertFail("", GRCLOTH, __LINE__);
    ClothLayer& l = c->layers[index];
    c->layerVertexCount[index] = count;
    l.vertexCount = count;
    for (Array<GrVec3>& b : l.buffers) {
        b.SetAlloc(count, count);
        if (count) memset(b.data, 0, sizeof(GrVec3) * count);
    }
    // The update swaps these two pointers and leaves the buffers in place, so code must go through
    // the pointers and never assume which buffer holds the newest positions.
    l.positions = l.buffers[0].data;
    l.previousPositions = l.buffers[1].data;
    Array<u16>& out = c->indices[index];
    out.growStep = 128;
    out.count = 0;
    for (u32 i = 0; i < indexCount; i++) out.Add(indices[i]);
    // Back faces use a second copy of the vertices placed after the first, with the winding
    // reversed: with count 4, triangle 0 1 2 adds 6 5 4. The shifted indices must fit 16 bits, so
    // a two-sided layer can have at most 32768 vertices.
    if (c->twoSided) {
        if (indexCount % 3) EdAssertFail("", GRCLOTH, __LINE__);
        for (u32 i = 0; i < indexCount; i += 3) {
            out.Add((u16)(indices[i + 2] + count));
            out.Add((u16)(indices[i + 1] + count));
            out.Add((u16)(indices[i] + count));
        }
    }
    for (u32 k = 0; k < count; k++) memcpy(&l.positions[k], source + (size_t)k * stride, sizeof(GrVec3));
    // The pinned vertices are the first ones of the layer. Their rest positions are kept apart
    // because the simulated positions soon become world positions.
    l.pinnedRest.count = 0;
    for (u32 k = 0; k < c->pinnedCount; k++) l.pinnedRest.Add(l.positions[k]);
    Resize(l.pinnedWorld, c->pinnedCount);
    // Equal current and previous positions mean zero velocity, so the layer starts at rest.
    if (count) memcpy(l.previousPositions, l.positions, sizeof(GrVec3) * count);
}

// Moves both ends of each constraint towards its rest length, in array order, using the results of
// earlier constraints. With D the squared distance, A = (D + r * r) / 2r stands in for the
// distance and B for its inverse, which avoids a square root and is accurate near the rest length.
// For r = 1 and a distance of 1.1, A is 1.105, B about 0.905 and f about 0.0475, which leaves a
// distance of about 0.9955. Pinned vertices move here too; GrClothUpdate puts them back.
void Relax(ClothLayer& l) {
    GrVec3* p = l.positions;
    for (u32 i = 0; i < l.constraints.count; i++) {
        const ClothConstraint& k = l.constraints.data[i];
        GrVec3 d = Sub(p[k.second], p[k.first]);
        f32 r = k.rest;
        f32 q = Dot(d, d) + r * r;
        f32 inv2r = 2 * r, invQ = q;
        MathFastRecip(&inv2r);
        MathFastRecip(&invQ);
        f32 A = q * inv2r;
        f32 B = 2 * r * invQ;
        // B exceeds 1 when the rest length and distance are small: r = 0.5 at rest gives 2. The
        // cap makes such short constraints correct more gently over the iterations.
        if (B > 1) B = 1;
        f32 f = (A - r) * B * 0.5f;
        p[k.first] = Add(p[k.first], Mul(d, f));
        p[k.second] = Sub(p[k.second], Mul(d, f));
    }
}

// Pushes a point inside radius R of its centre out to about R.
GrVec3 PushOut(const GrVec3& centre, const GrVec3& e, f32 e2, f32 R) {
    // (e2 + R * R) / 2R replaces the length of e and is never less than it, so the point lands at
    // R or short of it: with R = 2 and length 1 it gives 1.25, and the point ends at 1.6. Later
    // iterations close the gap. A point exactly at the centre has no direction and stays there.
    return Add(centre, Mul(e, R / ((e2 + R * R) / (2 * R) + 1e-8f)));
}

// Tests the free vertices against each collider in the order they were added, so a later collider
// can move a vertex that an earlier one has just placed. Pinned vertices are skipped, since the
// bones alone decide where they are.
void Collide(CIGrCloth* c, CIGrModel* m, ClothLayer& l) {
    for (u32 i = 0; i < c->colliders.count; i++) {
        const ClothCollider& k = c->colliders.data[i];
        // The collider's bone is a source transform number and goes through the model's source map
        // to find its slot.
        const GrMatrix& M = *m->transforms.slots.At(*m->transforms.sourceMap.At(k.bone));
        GrVec3 centre = Point(M, k.point);
        GrVec3 u = Vector(M, k.axis);
        f32 s = Dot(u, u);
        MathFastInvSqrt(&s);
        u = Mul(u, s);
        // The axis is brought to unit length while the radius takes the bone's largest scale, so a
        // scaled figure gets colliders of matching thickness.
        f32 R = GrMatrixMaxScale(&M) * k.radius;
        for (u32 v = c->pinnedCount; v < l.vertexCount; v++) {
            GrVec3& p = l.positions[v];
            GrVec3 e = Sub(p, centre);
            switch (k.type) {
            case 0: {
                f32 t = Dot(e, u);
                // The cylinder starts at its centre and runs along the axis only, so points behind
                // the start are left alone. In front of it, the push is away from the nearest
                // point on the axis.
                if (t < 0) break;
                GrVec3 w = Sub(e, Mul(u, t));
                f32 w2 = Dot(w, w);
                if (w2 < R * R) p = PushOut(Add(centre, Mul(u, t)), w, w2, R);
                break;
            }
            case 1: {
                // The plane passes through the centre with the axis as its normal. A vertex behind
                // it is moved along the normal exactly onto the plane; the radius plays no part.
                f32 pu = Dot(p, u), cu = Dot(centre, u);
                if (pu < cu) p = Add(p, Mul(u, cu - pu));
                break;
            }
            case 2: {
                f32 e2 = Dot(e, e);
                if (e2 < R * R) p = PushOut(centre, e, e2, R);
                break;
            }
            default:
                EdAssertFail("", GRCLOTH, __LINE__);
            }
        }
    }
}

// Positions are in world space, but the bounds are handed over in the anchor's own space, so the
// extremes go back through the inverse of the current transform.
void UpdateBounds(CIGrCloth* c, const ClothLayer& l) {
    GrVec3 lo = {INFINITY, INFINITY, INFINITY}, hi = {-INFINITY, -INFINITY, -INFINITY};
    for (u32 k = 0; k < l.vertexCount; k++) {
        const GrVec3& p = l.positions[k];
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    GrVec3 a, b;
    const GrMatrix& t = c->currentTransform;
    if ((t.flags & GR_MATRIX_SCALE) && (t.flags & GR_MATRIX_NONUNIFORM)) {
        // A bone track may stretch the anchor unevenly: the full inverse takes the corners.
        GrMatrix inverse = t;
        GrMatrixInvert(&inverse);
        a = Point(inverse, lo);
        b = Point(inverse, hi);
    } else {
        GrMatrixInverseTransformPoint(&a, &t, &lo);
        GrMatrixInverseTransformPoint(&b, &t, &hi);
    }
    c->SetBounds(&a, &b);
}

// Approximates 1 / sqrt(s) with a guess from the float's bits and one correction. s = 4 gives
// exactly 0.5; s = 2 starts from 0.75 and ends near 0.706, against 0.7071. For s = 0 the result is
// large but finite, so a zero normal multiplied by it stays zero.
f32 ApproxInvLength(f32 s) {
    u32 bits;
    memcpy(&bits, &s, 4);
    u32 y0bits = (0xBE800000u - bits) >> 1;
    f32 y0;
    memcpy(&y0, &y0bits, 4);
    return y0 * (1.47f - 0.47f * s * y0 * y0);
}

// Adds each triangle's cross product to its three corners. The product's length grows with the
// triangle's area, so large triangles weigh more in a shared vertex's normal.
void UpdateNormals(CIGrCloth* c, const ClothLayer& l) {
    // Last step's normals become the previous ones that OutputVertices blends from; their old
    // storage is cleared and reused for the new sums.
    SwapArrays(c->normals, c->previousNormals);
    Resize(c->normals, l.vertexCount);
    if (l.vertexCount) memset(c->normals.data, 0, sizeof(GrVec3) * l.vertexCount);
    const Array<u16>& idx = c->indices[c->currentLayer];
    // The second half of a two-sided index list refers to the back copies, which lie past the
    // simulated vertices, so only the front half is summed.
    u32 front = c->twoSided ? idx.count / 2 : idx.count;
    GrVec3* p = l.positions;
    for (u32 i = 0; i + 2 < front; i += 3) {
        u32 a = idx.data[i], b = idx.data[i + 1], d = idx.data[i + 2];
        if (a >= l.vertexCount || b >= l.vertexCount || d >= l.vertexCount) continue;
        GrVec3 n = Cross(Sub(p[b], p[a]), Sub(p[d], p[a]));
        for (u32 v : {a, b, d}) c->normals.data[v] = Add(c->normals.data[v], n);
    }
    // Without this flag the normals keep the area-weighted length of their sums.
    if (c->flags & GR_CLOTH_NORMALISE)
        for (u32 k = 0; k < l.vertexCount; k++) {
            GrVec3& n = c->normals.data[k];
            n = Mul(n, ApproxInvLength(Dot(n, n)));
        }
}

// Writes count vertices {position, normal, texSets (u, v)}; the back copies negate normals.
void WriteVertices(u8* out, const GrVec3* positions, const GrVec3* normals, const f32* texCoords, u32 texSets,
                   u32 count, u32 back) {
    if (texSets < 1 || texSets > 4) EdAssertFail("", GRCLOTH, __LINE__);
    for (u32 k = 0; k < count; k++) {
        GrVec3 n = back ? Mul(normals[k], -1.0f) : normals[k];
        memcpy(out, &positions[k], 12);
        memcpy(out + 12, &n, 12);
        memcpy(out + 24, texCoords + (size_t)k * 2 * texSets, 8 * texSets);
        out += 24 + 8 * texSets;
    }
}

CIGrCloth* Cloth(HGrCloth h) { return IGrClothFromHandle(h); }

}  // namespace

CIGrCloth::CIGrCloth(u32 groups, const u32* groupCounts, u32 mapCount, const u32* palette)
    : GrDynGeometry(groups, groupCounts, mapCount, palette) {
    GrMatrixIdentity(&currentTransform);
    GrMatrixIdentity(&previousTransform);
    normals.growStep = previousNormals.growStep = 21;
    colliders.growStep = 7;
    coarseMap.growStep = 12;
}

CIGrCloth::~CIGrCloth() { GrIdUnregister(this); }

// A disabled cloth reports no indices, and likewise no vertices below, so it asks for no output
// space.
u32 CIGrCloth::IndexCount() { return s_enabled ? indices[currentLayer].count : 0; }

u32 CIGrCloth::VertexCount() {
    return s_enabled ? layerVertexCount[currentLayer] * (twoSided ? 2 : 1) : 0;
}

// Writes the current layer between its last two steps. Positions lag the simulation by up to one
// step, but they are carried from the blended anchor to palette[0], so the cloth stays attached to
// the pose being drawn. The normal arrays must match the layer's vertex count, which
// GrClothSetDetail maintains when it switches.
void CIGrCloth::OutputVertices(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices,
                               const GrMatrix* palette, const GrMatrix* view, u32* outTransformed,
                               u32 renderFlags) {
    const ClothLayer& l = layers[currentLayer];
    u32 n = layerVertexCount[currentLayer];
    if (wanted != vertexFormat || indexCount != indices[currentLayer].count || n > restPositions.count ||
        n != normals.count || n != previousNormals.count)
        EdAssertFail("", GRCLOTH, __LINE__);
    *outTransformed = 1;
    // Runs from 0 just after a step to 1 when the next is due: with 1/60 s left of a 1/30 s step
    // it is 0.5. The update keeps timeToStep between 0 and kStep, so t stays within 0 to 1.
    f32 t = 1 - timeToStep / kStep;
    GrMatrix T;
    for (u32 r = 0; r < 3; r++)
        for (u32 k = 0; k < 4; k++)
            T.m[r][k] = previousTransform.m[r][k] + t * (currentTransform.m[r][k] - previousTransform.m[r][k]);
    // The blended matrix may have the scale of either end, so the flags of both are joined before
    // it is inverted.
    T.flags = previousTransform.flags | currentTransform.flags;
    GrMatrixInvert(&T);
    GrMatrix M;
    GrMatrixMultiply(&M, &palette[0], &T);
    Scratch& s = S();
    Resize(s.skinned, n);
    Resize(s.positions, n);
    Resize(s.normals, n);
    // Pinned vertices are placed straight from the drawn palette instead of being blended, so they
    // do not lag behind their bones.
    for (u32 k = 0; k < pinnedCount && k < n; k++) {
        s.skinned.data[k] = Point(palette[boneIndices.data[k]], restPositions.data[k]);
        s.positions.data[k] = s.skinned.data[k];
    }
    bool skinned = flags & GR_CLOTH_SKINNED;
    if (skinned && (boneIndices.count < n || skinWeights.count < layerVertexCount[0] - pinnedCount))
        EdAssertFail("", GRCLOTH, __LINE__);
    for (u32 k = pinnedCount; k < n; k++) {
        GrVec3 q = Point(M, Lerp(l.previousPositions[k], l.positions[k], t));
        if (skinned) {
            s.skinned.data[k] = Point(palette[boneIndices.data[k]], restPositions.data[k]);
            // A weight of 0 keeps the simulated position and 1 puts the vertex on its skinned rest
            // position. The weights start at the first free vertex, hence the offset by
            // pinnedCount.
            q = Add(q, Mul(Sub(s.skinned.data[k], q), skinWeights.data[k - pinnedCount]));
        }
        s.positions.data[k] = q;
    }
    for (u32 k = 0; k < n; k++) {
        GrVec3 nv = currentLayer == 0 ? Lerp(previousNormals.data[k], normals.data[k], t) : normals.data[k];
        s.normals.data[k] = Vector(M, nv);
    }
    u8* out = (u8*)outVertices;
    WriteVertices(out, s.positions.data, s.normals.data, texCoords.data, texSets, n, 0);
    // The back copies follow directly after the n front vertices, where the shifted indices made
    // in SetupLayer expect them.
    if (twoSided) WriteVertices(out + (size_t)n * vertexSize, s.positions.data, s.normals.data, texCoords.data, texSets, n, 1);
    if (indexCount) memcpy(outIndices, indices[currentLayer].data, 2 * (size_t)indexCount);
}

// Other geometry shares the dynamic kind, so the kind check alone cannot tell a cloth; the dynamic
// cast does.
CIGrCloth* IGrClothFromHandle(HGrCloth cloth) {
    GrDynGeometry* d = GrCast<GrDynGeometry>(cloth, GR_KIND_DYNAMIC);
    auto* c = dynamic_cast<CIGrCloth*>(d);
    if (!c) EdAssertFail("", GRCLOTH, __LINE__);
    return c;
}

// Input vertices are a position followed by texSets pairs of texture coordinates, with no normal;
// the output format adds one. boneIndices may be null, which binds to bone 0. GrClothUpdate needs
// at least one bone index, as the first one names the anchor, so a cloth that is not skinned must
// pin a vertex.
HGrCloth GrClothCreate(u32 texSets, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 pinnedCount, const u32* boneIndices, u32 groupCount, const u32* groupCounts, u32 mapCount,
                       const u32* paletteMap, u32 flags) {
    GrCheckInteractive(GRCLOTH, __LINE__);
    if (texSets < 1 || texSets > 4 || pinnedCount > vertexCount || (vertexCount && !vertices))
        EdAssertFail("", GRCLOTH, __LINE__);
    auto* c = new (MemAlloc(sizeof(CIGrCloth), MEM_FLAG_ZERO, GRCLOTH, __LINE__))
        CIGrCloth(groupCount, groupCounts, mapCount, paletteMap);
    c->twoSided = flags & GR_CLOTH_TWO_SIDED;
    c->resetPending = 1;
    c->flags = flags;
    c->texSets = texSets;
    c->pinnedCount = pinnedCount;
    // Sets one bit per texture set from bit 8 up: two sets give 0x300.
    c->vertexFormat = GR_FVF_POSITION | GR_FVF_NORMAL | (((1u << texSets) - 1) << 8);
    c->vertexSize = GrFvfStride(c->vertexFormat);
    u32 stride = 12 + 8 * texSets;
    const u8* src = (const u8*)vertices;
    for (u32 k = 0; k < vertexCount; k++) {
        GrVec3 p;
        memcpy(&p, src + (size_t)k * stride, 12);
        c->restPositions.Add(p);
        for (u32 i = 0; i < 2 * texSets; i++) {
            f32 v;
            memcpy(&v, src + (size_t)k * stride + 12 + 4 * i, 4);
            c->texCoords.Add(v);
        }
    }
    // A skinned cloth needs a bone for every vertex, otherwise only the pinned vertices have one.
    u32 m = (flags & GR_CLOTH_SKINNED) ? vertexCount : pinnedCount;
    for (u32 k = 0; k < m; k++) c->boneIndices.Add(boneIndices ? boneIndices[k] : 0);
    Resize(c->normals, vertexCount);
    Resize(c->previousNormals, vertexCount);
    SetupLayer(c, 0, vertexCount, stride, src, indexCount, indices);
    GrIdRegister(c, GR_KIND_DYNAMIC);
    return HandleCreate(c, "HGrCloth", GR_KEY_GEOMETRY, nullptr, nullptr);
}

// Replaces the layer's constraints. Lengths are stored as given and are multiplied only when an
// update resets the cloth or sees the anchor scale change, so lengths set after the first update
// must already include the scale. The sort fixes the order in which Relax visits them.
void GrClothSetConstraints(HGrCloth cloth, u32 layer, u32 count, const u16* pairs, const f32* restLengths) {
    CIGrCloth* c = Cloth(cloth);
    if (layer > 1 || (count && (!pairs || !restLengths))) EdAssertFail("", GRCLOTH, __LINE__);
    ClothLayer& l = c->layers[layer];
    for (u32 i = 0; i < 2 * count; i++)
        if (pairs[i] >= l.vertexCount) EdAssertFail("", GRCLOTH, __LINE__);
    l.constraints.growStep = 21;
    l.constraints.count = 0;
    for (u32 i = 0; i < count; i++) l.constraints.Add({pairs[2 * i], pairs[2 * i + 1], restLengths[i]});
    std::sort(l.constraints.data, l.constraints.data + count, [](const ClothConstraint& a, const ClothConstraint& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
}

// Can be called once per cloth. The coarse layer is the first count vertices of layer 0, pinned
// ones included; each remaining vertex gets three coarse vertices and weights from which it is
// rebuilt. With 100 vertices and count 40 there are 60 entries, and entry 0 belongs to vertex 40.
void GrClothSetCoarseLayer(HGrCloth cloth, u32 count, u32 indexCount, const u16* indices, const f32* weights,
                           const u16* vertices) {
    CIGrCloth* c = Cloth(cloth);
    u32 full = c->layerVertexCount[0];
    if (count < c->pinnedCount || count > full || c->layerCount != 1 || (full > count && (!weights || !vertices)))
        EdAssertFail("", GRCLOTH, __LINE__);
    for (u32 k = 0; k < 3 * (full - count); k++)
        if (vertices[k] >= count) EdAssertFail("", GRCLOTH, __LINE__);
    SetupLayer(c, 1, count, 12, (const u8*)c->layers[0].positions, indexCount, indices);
    c->coarseMap.count = 0;
    for (u32 k = 0; k < full - count; k++) {
        ClothCoarseVertex v;
        for (u32 i = 0; i < 3; i++) {
            v.weight[i] = weights[3 * k + i];
            v.vertex[i] = vertices[3 * k + i];
        }
        c->coarseMap.Add(v);
    }
    c->layerCount = 2;
}

// Takes one weight per free vertex. The cloth must have been created as skinned, because only then
// is there a bone index for every vertex.
void GrClothSetSkinWeights(HGrCloth cloth, u32 count, const f32* weights) {
    CIGrCloth* c = Cloth(cloth);
    if (count != c->layerVertexCount[0] - c->pinnedCount || (count && !weights) ||
        c->boneIndices.count < c->layerVertexCount[0])
        EdAssertFail("", GRCLOTH, __LINE__);
    c->skinWeights.count = 0;
    for (u32 i = 0; i < count; i++) c->skinWeights.Add(weights[i]);
    c->flags |= GR_CLOTH_SKINNED;
}

void GrClothAddCollider(HGrCloth cloth, u32 type, u32 bone, const GrVec3* point, const GrVec3* axis, f32 radius) {
    CIGrCloth* c = Cloth(cloth);
    if (type > 2 || !point || !axis) EdAssertFail("", GRCLOTH, __LINE__);
    c->colliders.Add({type, bone, *point, *axis, radius});
}

void GrClothSetDetail(HGrCloth cloth, u32 level) {
    CIGrCloth* c = Cloth(cloth);
    if (level > c->layerCount - 1) level = c->layerCount - 1;
    if (level == c->currentLayer) return;
    // Makes the blend factor 1 until the next step, so drawing shows the copied newest positions,
    // and makes the next update with elapsed time step at once.
    c->timeToStep = 0;
    ClothLayer& from = c->layers[c->currentLayer];
    ClothLayer& to = c->layers[level];
    Resize(c->normals, to.vertexCount);
    Resize(c->previousNormals, to.vertexCount);
    u32 n = std::min(from.vertexCount, to.vertexCount);
    // Only the current layer is simulated, so the target layer holds old data. The shared leading
    // vertices take both position sets and thereby keep their velocity.
    memcpy(to.positions, from.positions, sizeof(GrVec3) * n);
    memcpy(to.previousPositions, from.previousPositions, sizeof(GrVec3) * n);
    if (c->currentLayer == 1 && level == 0) {
        const GrVec3* coarse = from.positions;
        for (u32 k = c->layerVertexCount[1]; k < c->layerVertexCount[0]; k++) {
            const ClothCoarseVertex& v = c->coarseMap.data[k - c->layerVertexCount[1]];
            GrVec3 p = Add(Add(Mul(coarse[v.vertex[0]], v.weight[0]), Mul(coarse[v.vertex[1]], v.weight[1])),
                           Mul(coarse[v.vertex[2]], v.weight[2]));
            // Vertices missing from the coarse layer are rebuilt as weighted sums, with equal
            // previous positions so that they start without velocity of their own.
            to.positions[k] = to.previousPositions[k] = p;
        }
    }
    c->currentLayer = level;
}

// Counts down to the next step and makes at most one step per call. The iterations also place the
// pinned vertices, so at least one is needed to hold the cloth on its bones. A larger weight
// reduces the drag caused by anchor movement.
void GrClothUpdate(HGrCloth cloth, u32 iterations, f32 elapsedSeconds, HGrModel model, u32 part,
                   const GrVec3* acceleration, f32 weight) {
    CIGrCloth* c = Cloth(cloth);
    if (!s_enabled || (elapsedSeconds < 1e-8f && !c->resetPending)) return;
    c->timeToStep -= elapsedSeconds;
    if (c->timeToStep > 0) return;
    c->timeToStep += kStep;
    // Time beyond one step is dropped: 0.1 s arriving with nothing left to wait still gives a
    // single step instead of a burst of catching up.
    if (c->timeToStep < 0) c->timeToStep = 0;
    const f32 h = kStep;
    if (weight == 0) weight = 1e-8f;
    CIGrModel* m = GrCast<CIGrModel>(model, GR_KIND_MODEL);
    c->tag = m->tag;
    u32 boneCount;
    const GrMatrix* B;
    IGrModelGetPartTransforms(m, part, &boneCount, &B);
    if (c->boneIndices.count == 0 || c->boneIndices.count < c->pinnedCount) EdAssertFail("", GRCLOTH, __LINE__);
    const GrMatrix A = B[c->boneIndices.data[0]];
    ClothLayer& l = c->layers[c->currentLayer];
    u32 n = l.vertexCount;
    u32 moved = 0;
    // First step: rest positions go into world space through the anchor, and the rest lengths take
    // on its scale.
    if (c->resetPending) {
        moved = 1;
        c->currentTransform = c->previousTransform = A;
        c->anchorScale = GrMatrixMaxScale(&A);
        if (c->anchorScale != 1) ScaleRestLengths(c, c->anchorScale);
        for (u32 k = 0; k < n; k++) {
            l.positions[k] = Point(A, l.positions[k]);
            l.previousPositions[k] = Point(A, l.previousPositions[k]);
        }
        c->resetPending = 0;
    }
    GrVec3 delta = Sub(Translation(A), Translation(c->currentTransform));
    // An anchor jump of more than 40 units in one step counts as a teleport. The cloth is carried
    // along by the same offset so that the constraints do not have to drag it there.
    if (Dot(delta, delta) > 1600) {
        for (u32 k = 0; k < n; k++) {
            l.positions[k] = Add(l.positions[k], delta);
            l.previousPositions[k] = Add(l.previousPositions[k], delta);
        }
        moved = 1;
    }
    // After a reset or teleport both transforms are equal, so drawing does not sweep across the
    // jump.
    c->previousTransform = moved ? A : c->currentTransform;
    c->currentTransform = A;
    f32 s = GrMatrixMaxScale(&A);
    if (fabsf(s - c->anchorScale) > 1e-8f) {
        ScaleRestLengths(c, s / c->anchorScale);
        c->anchorScale = s;
    }
    GrVec3 a = acceleration ? *acceleration : GrVec3{0, 0, 0};
    GrVec3 v = Sub(Translation(c->currentTransform), Translation(c->previousTransform));
    f32 L = Dot(v, v);
    MathFastSqrt(&L);
    // Anchor movement acts as an opposing acceleration of velocity / weight: 1 unit per step at
    // weight 1 is 30 units per second, hence -30. It is left out after a jump, which is not real
    // motion.
    if (L > 1e-8f && !moved) a = Add(a, Mul(Mul(v, 1 / L), -L / h / weight));
    GrVec3 ah2 = Mul(a, h * h);
    // The new position is 2p - previous + a * h * h, so velocity exists only as the difference of
    // the two sets: from 9 and 10 with -0.1 added it gives 10.9. Results overwrite the older set,
    // and the swap below makes it the newest.
    for (u32 k = 0; k < n; k++) {
        GrVec3 p = l.positions[k];
        l.previousPositions[k] = Add(Sub(Mul(p, 2), l.previousPositions[k]), ah2);
    }
    std::swap(l.positions, l.previousPositions);
    for (u32 k = 0; k < c->pinnedCount; k++)
        l.pinnedWorld.data[k] = Point(B[c->boneIndices.data[k]], l.pinnedRest.data[k]);
    for (u32 it = 0; it < iterations; it++) {
        Relax(l);
        Collide(c, m, l);
        // Re-pinning comes last in each pass, so the next pass relaxes against the true bone
        // positions and the final result ends exactly on them.
        if (c->pinnedCount) memcpy(l.positions, l.pinnedWorld.data, sizeof(GrVec3) * c->pinnedCount);
    }
    // Removes the velocity that a reset or teleport would otherwise leave for the next step.
    if (moved && n) memcpy(l.previousPositions, l.positions, sizeof(GrVec3) * n);
    UpdateBounds(c, l);
    UpdateNormals(c, l);
}

void GrClothEnable(u32 enabled) { s_enabled = enabled; }
u32 GrClothIsEnabled() { return s_enabled; }

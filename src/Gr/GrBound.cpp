#include "Gr/GrBound.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"

namespace {

f32 FastSqrt(f32 v) {
    MathFastSqrt(&v);
    return v;
}

void CheckHalf(const GrBounds* b) {
    for (u32 i = 0; i < 3; i++)
        if (!(b->radius + 1 >= b->half[i])) EdAssertFail("", "GrBound", __LINE__);
}

f32 PlaneDot(const GrVec4& p, const f32 c[3]) { return p.x * c[0] + p.y * c[1] + p.z * c[2] + p.w; }

// The box corner deepest inside the plane is still outside.
bool BoxOutside(const GrBounds* b, const GrVec4& p) {
    const f32 n[3] = {p.x, p.y, p.z};
    f32 corner[3];
    for (u32 i = 0; i < 3; i++) corner[i] = b->centre[i] + (n[i] > 0 ? -b->half[i] : b->half[i]);
    return PlaneDot(p, corner) > 0;
}

}  // namespace

void GrBoundClear(GrBounds* b) { memset(b, 0, sizeof *b); }

void GrBoundFromBox(GrBounds* b, const GrVec3* min, const GrVec3* max) {
    const f32 lo[3] = {min->x, min->y, min->z}, hi[3] = {max->x, max->y, max->z};
    f32 s = 0;
    for (u32 i = 0; i < 3; i++) {
        b->centre[i] = (lo[i] + hi[i]) / 2;
        b->half[i] = (hi[i] - lo[i]) / 2;
        s += b->half[i] * b->half[i];
    }
    b->radius = FastSqrt(s);
    CheckHalf(b);
}

void GrBoundFromPoints(GrBounds* b, u32 count, const f32* first, u32 stride) {
    if (!count) {
        GrBoundClear(b);
        return;
    }
    f32 lo[3], hi[3];
    const u8* p = (const u8*)first;
    memcpy(lo, p, 12);
    memcpy(hi, p, 12);
    for (u32 k = 1; k < count; k++) {
        f32 v[3];
        memcpy(v, p + (size_t)k * stride, 12);
        for (u32 i = 0; i < 3; i++) {
            if (v[i] < lo[i]) lo[i] = v[i];
            if (v[i] > hi[i]) hi[i] = v[i];
        }
    }
    for (u32 i = 0; i < 3; i++) {
        b->centre[i] = (lo[i] + hi[i]) * 0.5f;
        b->half[i] = hi[i] - b->centre[i];
    }
    f32 best = 0;
    for (u32 k = 0; k < count; k++) {
        f32 v[3];
        memcpy(v, p + (size_t)k * stride, 12);
        f32 d = 0;
        for (u32 i = 0; i < 3; i++) d += (v[i] - b->centre[i]) * (v[i] - b->centre[i]);
        if (d > best) best = d;
    }
    b->radius = FastSqrt(best);
    CheckHalf(b);
}

void GrBoundFromBounds(GrBounds* b, u32 count, const GrBounds* bounds) {
    if (!count) EdAssertFail("", "GrBound", __LINE__);
    f32 lo[3], hi[3];
    for (u32 i = 0; i < 3; i++) {
        lo[i] = bounds[0].centre[i] - bounds[0].radius;
        hi[i] = bounds[0].centre[i] + bounds[0].radius;
    }
    for (u32 k = 1; k < count; k++)
        for (u32 i = 0; i < 3; i++) {
            f32 a = bounds[k].centre[i] - bounds[k].radius, z = bounds[k].centre[i] + bounds[k].radius;
            if (a < lo[i]) lo[i] = a;
            if (z > hi[i]) hi[i] = z;
        }
    f32 s = 0;
    for (u32 i = 0; i < 3; i++) {
        b->centre[i] = (lo[i] + hi[i]) * 0.5f;
        b->half[i] = hi[i] - b->centre[i];
        s += b->half[i] * b->half[i];
    }
    b->radius = FastSqrt(s);
    bool any = false;
    for (u32 i = 0; i < 3; i++)
        if (b->half[i] <= b->radius + 1) any = true;
    if (!any) GrBoundClear(b);
}

u32 GrBoundOverlapsBox(const GrBounds* b, const GrVec3* min, const GrVec3* max) {
    const f32 lo[3] = {min->x, min->y, min->z}, hi[3] = {max->x, max->y, max->z};
    for (u32 i = 0; i < 3; i++) {
        f32 bl = b->centre[i] - b->half[i], bh = b->centre[i] + b->half[i];
        f32 top = bh < hi[i] ? bh : hi[i], bottom = bl > lo[i] ? bl : lo[i];
        if (!(top > bottom)) return 0;
    }
    return 1;
}

u32 GrBoundTouchesCone(const GrBounds* b, const GrVec3* apex, const GrVec3* direction, f32 slope) {
    GrVec3 w = {b->centre[0] - apex->x, b->centre[1] - apex->y, b->centre[2] - apex->z};
    f32 t = w.Dot(*direction);
    if (t > 0) w.SubAssign(direction->MulScalar(t));
    else t = 0;
    return t * slope + b->radius >= sqrtf(w.Dot(w));
}

f32 GrBoundRayEntry(const GrBounds* b, const GrVec3* origin, const GrVec3* direction) {
    GrVec3 w = {b->centre[0] - origin->x, b->centre[1] - origin->y, b->centre[2] - origin->z};
    f32 t = w.Dot(*direction);
    if (t > 0) w.SubAssign(direction->MulScalar(t));
    else t = 0;
    f32 d2 = w.Dot(w), r2 = b->radius * b->radius;
    if (d2 > r2) return INFINITY;
    f32 e = t - sqrtf(r2 - d2);
    return e > 0 ? e : 0;
}

u32 GrBoundCullFrustum(const GrBounds* b, const GrVec4 frustum[5], f32 depthRange, u32 extraPlaneCount,
                       const GrVec4* extraPlanes, f32* outDepth) {
    f32 r = b->radius;
    f32 m = b->half[0];
    if (b->half[1] < m) m = b->half[1];
    if (b->half[2] < m) m = b->half[2];
    if (m > r) EdAssertFail("", "GrBound", __LINE__);
    const f32* c = b->centre;
    bool box[5] = {};
    f32 s4 = PlaneDot(frustum[4], c);
    if (s4 > r || s4 < -depthRange - r) return 0;
    if (s4 > m) box[4] = true;
    // Planes 0 and 2 (left, right), then 1 and 3: the opposite plane only matters when the
    // sphere lies wholly inside the first.
    for (u32 first = 0; first < 2; first++) {
        u32 other = first + 2;
        f32 s = PlaneDot(frustum[first], c);
        if (s > r) return 0;
        if (s >= -r) {
            if (s > m) box[first] = true;
        } else {
            f32 so = PlaneDot(frustum[other], c);
            if (so > r) return 0;
            if (so > m) box[other] = true;
        }
    }
    for (u32 k = 0; k < 5; k++)
        if (box[k] && BoxOutside(b, frustum[k])) return 0;
    for (u32 g = 0; g + 5 <= extraPlaneCount; g += 5) {
        bool inside = true;
        for (u32 k = 0; k < 5 && inside; k++)
            if (!(PlaneDot(extraPlanes[g + k], c) <= -r)) inside = false;
        if (inside) return 0;
    }
    *outDepth = ((s4 + depthRange - r) * 0.99902344f) / depthRange + 0.0009765625f;
    return 1;
}

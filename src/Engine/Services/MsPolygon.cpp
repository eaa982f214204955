#include "Engine/Services/MsPolygon.h"

#include <math.h>

i32 PolygonWinding(const Vec2& p, const Vec2* ring, u32 n) {
    i32 count = 0;
    for (u32 i = 0; i < n; i++) {
        const Vec2& a = ring[i];
        const Vec2& b = ring[i + 1];
        float cross = (p.y - a.y) * (b.x - a.x) - (b.y - a.y) * (p.x - a.x);
        // The cross product is truncated towards zero: a point very near an edge counts as on it.
        float s = truncf(cross);
        if (a.y > p.y && b.y <= p.y) {
            if (s < 0) count--;
        } else if (a.y <= p.y && b.y > p.y) {
            if (s > 0) count++;
        }
    }
    return count;
}

bool PolygonContains(const Vec2& point, const Array<Vec2>* vertices) {
    u32 n = vertices->count;
    if (n == 0) return false;
    // The ring is closed in a copy: the caller's vertices stay as they are.
    Array<Vec2> ring;
    ring.Reserve(n + 1, 0);
    for (u32 i = 0; i < n; i++) ring.Add(vertices->data[i]);
    ring.Add(vertices->data[0]);
    return PolygonWinding(point, ring.data, n) != 0;
}

void PointsBoundingCircle(const Array<Vec2>* vertices, Vec2* centre, float* radiusSq) {
    u32 n = vertices->count;
    *centre = {0, 0};
    *radiusSq = 0;
    if (!n) return;
    Vec2 sum = {0, 0};
    for (u32 i = 0; i < n; i++) sum = sum.Add(vertices->data[i]);
    *centre = sum.MulScalar(1.0f / (float)n);
    for (u32 i = 0; i < n; i++) {
        Vec2 d = vertices->data[i].Sub(*centre);
        float d2 = d.x * d.x + d.y * d.y;
        if (d2 > *radiusSq) *radiusSq = d2;
    }
}

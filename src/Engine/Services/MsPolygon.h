// Small polygon helpers of the environment code.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"

// The signed crossing count of a closed ring of n + 1 vertices (ring[n] = ring[0]) around
// the point; the point is inside when it is not 0.
i32 PolygonWinding(const Vec2& point, const Vec2* ring, u32 n);
// Whether the polygon of the vertices (closed from the last to the first) holds the point.
bool PolygonContains(const Vec2& point, const Array<Vec2>* vertices);
// The mean of the vertices and the greatest squared distance of a vertex from it (0 for one
// vertex; both 0 without vertices).
void PointsBoundingCircle(const Array<Vec2>* vertices, Vec2* centre, float* radiusSq);

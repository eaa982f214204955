// Bounds: a sphere and an axis-aligned box about one centre, with the tests the model
// queue, ray picking and light zones use.
#pragma once
#include "Gr/Gr.h"

struct GrBounds {
    f32 centre[3];
    f32 radius;
    f32 half[3];
};

void GrBoundClear(GrBounds* b);
void GrBoundFromBox(GrBounds* b, const GrVec3* min, const GrVec3* max);
void GrBoundFromPoints(GrBounds* b, u32 count, const f32* firstPoint, u32 stride);
void GrBoundFromBounds(GrBounds* b, u32 count, const GrBounds* bounds);
u32 GrBoundOverlapsBox(const GrBounds* b, const GrVec3* min, const GrVec3* max);
u32 GrBoundTouchesCone(const GrBounds* b, const GrVec3* apex, const GrVec3* direction, f32 slope);
// The distance at which the ray enters the sphere; +infinity for a miss.
f32 GrBoundRayEntry(const GrBounds* b, const GrVec3* origin, const GrVec3* direction);
// 1 visible (with the depth of the bound in (0, 1]), 0 culled.
u32 GrBoundCullFrustum(const GrBounds* b, const GrVec4 frustum[5], f32 depthRange, u32 extraPlaneCount,
                       const GrVec4* extraPlanes, f32* outDepth);

// The grid-ray walker: visits, in order, the cells of a uniform grid over a rectangle that a
// ray or a segment crosses. Row 0 is the top row (greatest y).
#pragma once
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"

struct GridRayEdge {
    Vec2 point, vector;
};

struct GridRay {
    u32 subRange = 0;
    u32 range[4] = {};  // first column, first row, end column, end row
    float remaining = 0;
    u32 columns = 0, rows = 0;
    float rect[4] = {};  // min x, min y, max x, max y
    Vec2 position = {}, direction = {};
    u32 column = 0, row = 0;
    // The current cell's edges: 0 top, 1 bottom, 2 left, 3 right.
    GridRayEdge edges[4] = {};
    float cellWidth = 0, cellHeight = 0;

    // A grid of size[0] columns and size[1] rows over r (both counts above 0).
    void Init(const float r[4], const u32 size[2]);
    // Locates the first cell of a ray from position along the unit direction; a position
    // outside the grid first moves to where the ray enters it. False when the ray misses.
    bool Start(const Vec2& position, const Vec2& direction, float length);
    // The segment a -> b; a zero-length segment has direction (0, 0) and length 0.
    bool InitSegment(const Vec2& a, const Vec2& b);
    // A ray of infinite length restricted to the cells that overlap r.
    bool StartInRect(const Vec2& position, const Vec2& direction, const float r[4]);
    // Steps into the next cell; false when the ray ends or leaves the grid (or the range).
    bool Next();
    void CellRect(float out[4]) const;

private:
    bool Locate();
    bool Cross(u32 edge);
    bool InRange(u32 c, u32 r) const;
};

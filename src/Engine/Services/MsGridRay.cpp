/*
 * Walks a ray or segment cell by cell through a uniform grid whose row 0 has the greatest y. Init
 * comes first, because the starts divide by the cell size it derives. Each start ends in Locate,
 * which moves an outside position onto the grid, picks the first cell and builds its four edges.
 * Next then intersects the ray with those edges, moves the position to the crossing, spends
 * remaining and shifts the edges to the neighbouring cell.
 */
#include "Engine/Services/MsGridRay.h"

#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"

namespace {

const char kFile[] = "GridRay";

// A cell index of a float, held within 0 .. n - 1 (a NaN gives 0).
u32 Index(float f, u32 n) {
    if (!(f >= 0)) return 0;
    if (f >= (float)n) return n - 1;
    // Converting a float outside the range of u32 is undefined, so both ends are handled before
    // the cast.
    return (u32)f;
}

// A range end of a float, held within 0 .. n.
u32 Bound(float f, u32 n) {
    if (!(f >= 0)) return 0;
    if (f >= (float)n) return n;
    return (u32)f;
}

enum { kTop, kBottom, kLeft, kRight };

}  // namespace

void GridRay::Init(const float r[4], const u32 size[2]) {
    if (!size[0] || !size[1]) EdAssertFail("", kFile, __LINE__);
    subRange = 0;
    for (u32 i = 0; i < 4; i++) rect[i] = r[i];
    columns = size[0];
    rows = size[1];
    cellWidth = (rect[2] - rect[0]) / (float)columns;
    cellHeight = (rect[3] - rect[1]) / (float)rows;
}

// A step of -1 from column or row 0 wraps to 0xFFFFFFFF, so the upper tests also reject leaving by
// the left or top side.
bool GridRay::InRange(u32 c, u32 r) const {
    if (subRange) return c >= range[0] && c < range[2] && r >= range[1] && r < range[3];
    return c < columns && r < rows;
}

bool GridRay::Locate() {
    float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    Vec2& p = position;
    if (!(p.x >= x0 && p.y >= y0 && p.x < x1 && p.y < y1)) {
        if (direction.x == 0 && direction.y == 0) return false;
        // The rectangle's edges: top, bottom, right, left.
        const GridRayEdge sides[4] = {
            {{x0, y1}, {x1 - x0, 0}}, {{x1, y0}, {x0 - x1, 0}}, {{x1, y1}, {0, y0 - y1}}, {{x0, y0}, {0, y1 - y0}}};
        // Starting from remaining makes an entry beyond the ray's length a miss; each closer hit
        // lowers the limit, which leaves the nearest side.
        float best = remaining;
        bool hit = false;
        for (const GridRayEdge& e : sides) {
            float s, u;
            if (!MathLineIntersect2(p, direction, e.point, e.vector, &s, &u)) continue;
            if (u >= 0 && u <= 1 && s >= 0 && s <= best) {
                best = s;
                hit = true;
            }
        }
        if (!hit) return false;
        p = p.Add(direction.MulScalar(best));
        remaining -= best;
    }
    // Rounding can leave the entry point slightly outside. A point exactly on the right side falls
    // in the last column: with 4 columns of width 10 from 0, x = 40 gives 4, which Index holds to
    // 3.
    p.x = p.x < x0 ? x0 : (p.x > x1 ? x1 : p.x);
    p.y = p.y < y0 ? y0 : (p.y > y1 ? y1 : p.y);
    column = Index(floorf((p.x - x0) / cellWidth), columns);
    row = Index(floorf((y1 - p.y) / cellHeight), rows);
    if (subRange && !InRange(column, row)) return false;
    float cx0 = x0 + (float)column * cellWidth, cx1 = cx0 + cellWidth;
    float cy1 = y1 - (float)row * cellHeight, cy0 = cy1 - cellHeight;
    edges[kTop] = {{cx0, cy1}, {cx1 - cx0, 0}};
    edges[kBottom] = {{cx1, cy0}, {cx0 - cx1, 0}};
    edges[kLeft] = {{cx0, cy0}, {0, cy1 - cy0}};
    edges[kRight] = {{cx1, cy1}, {0, cy0 - cy1}};
    return true;
}

bool GridRay::Start(const Vec2& from, const Vec2& dir, float length) {
    position = from;
    direction = dir;
    remaining = length;
    return Locate();
}

bool GridRay::InitSegment(const Vec2& a, const Vec2& b) {
    Vec2 d = b.Sub(a);
    float length = sqrtf(d.x * d.x + d.y * d.y);
    Vec2 dir = length > 0 ? d.MulScalar(1.0f / length) : Vec2{0, 0};
    return Start(a, dir, length > 0 ? length : 0);
}

bool GridRay::StartInRect(const Vec2& from, const Vec2& dir, const float r[4]) {
    float x0 = r[0] > rect[0] ? r[0] : rect[0], y1 = r[3] < rect[3] ? r[3] : rect[3];
    float x1 = r[2] < rect[2] ? r[2] : rect[2], y0 = r[1] > rect[1] ? r[1] : rect[1];
    range[0] = Bound(floorf((x0 - rect[0]) / cellWidth), columns);
    range[1] = Bound(floorf((rect[3] - y1) / cellHeight), rows);
    range[2] = Bound(ceilf((x1 - rect[0]) / cellWidth), columns);
    range[3] = Bound(ceilf((rect[3] - y0) / cellHeight), rows);
    // Stays set until the next Init, so later starts are limited to this range too. With 4 columns
    // of width 10 from 0, x from 12 to 25 gives floor 1 and ceiling 3, so columns 1 and 2.
    subRange = 1;
    return Start(from, dir, INFINITY);
}

bool GridRay::Cross(u32 edge) {
    float s, u;
    const GridRayEdge& e = edges[edge];
    if (!MathLineIntersect2(position, direction, e.point, e.vector, &s, &u)) return false;
    if (!(u >= 0 && u <= 1 && s >= 0 && s <= remaining)) return false;
    position = position.Add(direction.MulScalar(s));
    remaining -= s;
    return true;
}

bool GridRay::Next() {
    float dx = direction.x, dy = direction.y;
    i32 stepColumn = 0, stepRow = 0;
    if (dy > 0 && Cross(kTop)) {
        stepRow = -1;
    } else if (dy < 0 && Cross(kBottom)) {
        stepRow = 1;
    } else if (dx > 0 && Cross(kRight)) {
        stepColumn = 1;
    } else if (dx < 0 && Cross(kLeft)) {
        stepColumn = -1;
    } else {
        return false;
    }
    u32 c = column + (u32)stepColumn, r = row + (u32)stepRow;
    if (!InRange(c, r)) return false;
    column = c;
    row = r;
    // One step is 0, so the edges move by one cell along one axis; their vectors stay valid
    // because the cells are equal in size.
    for (GridRayEdge& e : edges) {
        e.point.x += (float)stepColumn * cellWidth;
        e.point.y -= (float)stepRow * cellHeight;
    }
    return true;
}

void GridRay::CellRect(float out[4]) const {
    out[0] = edges[kLeft].point.x;
    out[1] = edges[kLeft].point.y;
    out[2] = edges[kRight].point.x;
    out[3] = edges[kRight].point.y;
}

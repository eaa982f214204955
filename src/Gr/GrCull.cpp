#include "Gr/GrCull.h"

#include <math.h>

#include <initializer_list>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Gr/GrTrans.h"

#define GRCULL "GrCull"

namespace {

struct Edge {
    u8 a, b, p, q, c1, c2, c3, c4;
};

// Planes 0-3 are the sides, 4 the far plane; points 0 the eye, 1-4 the far corners.
const Edge kEdges[8] = {
    {0, 1, 0, 1, 4, 4, 2, 2}, {1, 2, 0, 2, 1, 1, 3, 3}, {2, 3, 0, 3, 2, 2, 4, 4}, {3, 0, 0, 4, 3, 3, 1, 1},
    {0, 4, 1, 4, 0, 0, 3, 2}, {1, 4, 2, 1, 0, 0, 4, 4}, {2, 4, 3, 2, 0, 0, 1, 4}, {3, 4, 4, 3, 0, 0, 2, 1},
};

struct Line {
    f32 a, b, c;
};

f32 Dist(const GrVec3& u, const GrVec3& v) {
    GrVec3 d = u.Sub(v);
    return sqrtf(d.Dot(d));
}

// A vertical plane's edge counts only when its check points lie within |P - Q| of both ends.
bool ChecksHold(const GrVec4& plane, const GrVec3* pts, const GrVec3& p, const GrVec3& q, u32 c1, u32 c2) {
    if (plane.z != 0) return true;
    f32 span = Dist(p, q);
    for (u32 c : {c1, c2})
        if (Dist(pts[c], p) > span || Dist(pts[c], q) > span) return false;
    return true;
}

// Cell indices as far out as the integer conversions take them.
const f32 kFarCells = 2000000.0f;

i32* NoFootprint(const i32 rows[2], GrCullRange* ranges, i32* box) {
    LogPrintf(2, "GrCull: the view's frustum is not finite; no cells are visible");
    if (ranges)
        for (i32 r = rows[0]; r < rows[1]; r++) ranges[r - rows[0]] = {0, 0};
    if (box) box[0] = box[1] = box[2] = box[3] = 0;
    return box;
}

}  // namespace

i32* GrCullGridCells(const f32 cellSize[2], const i32 rows[2], GrCullRange* ranges, i32 box[4]) {
    if (!(cellSize[0] > 0) || !(cellSize[1] > 0)) EdAssertFail("", GRCULL, __LINE__);
    if (!ranges && (rows[0] != rows[1] || !box)) EdAssertFail("", GRCULL, __LINE__);
    i32 localBox[4];
    i32* footprint = box ? box : localBox;
    const GrVec4* planes;
    const GrVec3* pts;
    GrTransGetFrustum(GrTransCapture(), &planes, &pts);

    f32 minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
    for (u32 i = 1; i < 5; i++) {
        minX = fminf(minX, pts[i].x);
        maxX = fmaxf(maxX, pts[i].x);
        minY = fminf(minY, pts[i].y);
        maxY = fmaxf(maxY, pts[i].y);
    }
    f32 invX = 1 / cellSize[0], invY = 1 / cellSize[1];
    // A camera without a usable view (its eye on its target, or a broken one from a map file)
    // sees no cells.
    for (u32 i = 0; i < 5; i++)
        if (!(fabsf(pts[i].x * invX) < kFarCells && fabsf(pts[i].y * invY) < kFarCells))
            return NoFootprint(rows, ranges, box);
    footprint[0] = MathFloorToInt(minX * invX);
    footprint[1] = MathFloorToInt(minY * invY);
    footprint[2] = MathCeilToInt(maxX * invX);
    footprint[3] = MathCeilToInt(maxY * invY);

    Line lines[5];
    u32 lineCount = 0;
    for (const Edge& e : kEdges) {
        const GrVec4& A = planes[e.a];
        const GrVec4& B = planes[e.b];
        const GrVec3& P = pts[e.p];
        const GrVec3& Q = pts[e.q];
        if (P.x == Q.x && P.y == Q.y) continue;
        if ((A.z < 0 && B.z < 0) || (A.z > 0 && B.z > 0)) continue;
        if (!ChecksHold(A, pts, P, Q, e.c1, e.c2) || !ChecksHold(B, pts, P, Q, e.c3, e.c4)) continue;
        f32 a = P.y - Q.y, b = Q.x - P.x;
        f32 s = a * a + b * b;
        MathFastInvSqrt(&s);
        a *= s;
        b *= s;
        if (a == 0) continue;
        f32 c = -(a * P.x + b * P.y);
        f32 dx = Q.x - P.x, dy = Q.y - P.y;
        bool planesSide = (A.x + B.x) * dy - (A.y + B.y) * dx > 0;
        bool lineSide = a * dy - b * dx > 0;
        if (planesSide != lineSide) {
            a = -a;
            b = -b;
            c = -c;
        }
        bool repeated = false;
        for (u32 i = 0; i < lineCount; i++)
            if (lines[i].a == a && lines[i].b == b && lines[i].c == c) repeated = true;
        if (repeated) continue;
        if (lineCount == 5) EdAssertFail("", GRCULL, __LINE__);
        lines[lineCount++] = {a, b, c};
    }

    if (ranges) {
        i32 stop = footprint[3] < rows[1] ? footprint[3] : rows[1];
        for (i32 r = rows[0]; r < rows[1]; r++) {
            GrCullRange& out = ranges[r - rows[0]];
            if (r < footprint[1] || r >= stop) {
                out = {0, 0};
                continue;
            }
            f32 y0 = (f32)r * cellSize[1], y1 = y0 + cellSize[1];
            f32 xLow = minX, xHigh = maxX;
            for (u32 i = 0; i < lineCount; i++) {
                const Line& l = lines[i];
                if (l.a == 0) EdAssertFail("", GRCULL, __LINE__);
                f32 y = l.b > 0 ? y0 : y1;
                f32 x = (-l.b * y - l.c) / l.a;
                if (l.a >= 0) xHigh = fminf(xHigh, x);
                else xLow = fmaxf(xLow, x);
            }
            // Rounding in a view almost along its up vector can cross a row's bounds: the row
            // then keeps the whole footprint's width, so nothing visible is left out.
            if (xHigh + 0.1f < xLow) {
                LogPrintf(3, "GrCull: row %d of the view's footprint is reversed (%f > %f)", r, (double)xLow,
                          (double)xHigh);
                xLow = minX;
                xHigh = maxX;
            }
            out = {MathFloorToInt(xLow * invX), MathCeilToInt(xHigh * invX)};
        }
    }
    return box;
}

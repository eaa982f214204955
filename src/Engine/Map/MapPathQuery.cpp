// The path queries of the current map: walking distances, paths, direction traces, obstacles
// and whether a point stands on the path map. The map's Path section answers them.
#include <float.h>
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/Pe.h"

namespace {

const char kMapPathQueryFile[] = "MapPathQuery";

MapInstance* Current() {
    MapInstance* map = MapGetCurrent();
    if (!map) EdAssertFail("MapIsLoaded()", kMapPathQueryFile, __LINE__);
    return map;
}

// MathFastSqrt works in place; taking the value by copy leaves the caller's number alone and lets
// the root stand in an expression.
float FastSqrt(float v) {
    MathFastSqrt(&v);
    return v;
}

// Planes play no part in the distance. Callers compare the square where they can and take the root
// only when they need a length.
float HorizontalDistSq(const MapPoint* a, const MapPoint* b) {
    float dx = a->x - b->x, dy = a->y - b->y;
    return dx * dx + dy * dy;
}

}  // namespace

// ---- paths ----

float MapGetPathDistance(const MapPoint* from, const MapPoint* to, float limit, bool straight) {
    MapInstance* map = Current();
    const MapPoint* a = from;
    const MapPoint* b = to;
    // The ends are put in a fixed order, higher plane first and then larger y, so that swapping
    // them normally asks the same query and gives the same distance. Ends equal in both keep the
    // caller's order.
    if (b->plane > a->plane || (b->plane == a->plane && b->y > a->y)) {
        a = to;
        b = from;
    }
    float s = HorizontalDistSq(a, b);
    // Any result above limit + 1 is cut to it, and a missing path returns it too: with a limit of
    // 100, the caller sees 101 for both.
    float cap = limit + 1;
    float result;
    // Points on one plane at most one unit apart need no path query; the test is on the squared
    // distance.
    if ((a->plane == b->plane && s <= 1) || straight) {
        result = FastSqrt(s);
    } else {
        MapPoint points[20];
        u32 count = 0;
        PathQueryPath(map->path, a, b, limit + 500, 20, &count, points);
        if (!count) return cap;
        result = 0;
        // The sum starts at the first end and closes with a leg to the second, so it covers the
        // whole way whether or not the query's points include the ends.
        const MapPoint* previous = a;
        for (u32 i = 0; i < count; i++) {
            result += FastSqrt(HorizontalDistSq(previous, &points[i]));
            previous = &points[i];
        }
        result += FastSqrt(HorizontalDistSq(previous, b));
    }
    return result < cap ? result : cap;
}

// The length of the direction is the distance to trace. An active path engine takes the vector as
// it is and without the start's plane; the Path section wants a unit vector and a separate length.
void MapTraceDirection(const MapPoint* start, const Vec2* direction, u32 mode, u32 maxPoints, u32* count,
                       MapPoint* points) {
    if (!maxPoints || !count || !points) EdAssertFail("maxPoints && count && points", kMapPathQueryFile, __LINE__);
    MapInstance* map = Current();
    if (PeIsActive(map->pathEngine)) {
        const Vec2 at = {start->x, start->y};
        PeTraceDirection(map->pathEngine, &at, direction, mode != 0, maxPoints, count, points);
        return;
    }
    float length = sqrtf(direction->x * direction->x + direction->y * direction->y);
    // A zero vector cannot be normalised, so the trace ends where it starts, with one point.
    if (length == 0) {
        points[0] = *start;
        *count = 1;
        return;
    }
    Vec2 unit = {direction->x / length, direction->y / length};
    PathTraceDirection(map->path, start, &unit, length + 0.5f, mode, maxPoints, count, points);
    if (*count > maxPoints) EdAssertFail("count <= maxPoints", kMapPathQueryFile, __LINE__);
}

// Tries the cheap answer first: a straight trace to the target, and the full path query only when
// that does not arrive. The limit applies to the full query alone.
void MapFindPath(const MapPoint* from, const MapPoint* to, float limit, u32 maxPoints, u32* count, MapPoint* points) {
    if (!maxPoints || !count || !points) EdAssertFail("maxPoints && count && points", kMapPathQueryFile, __LINE__);
    MapInstance* map = Current();
    float s = HorizontalDistSq(from, to);
    // Also keeps the division by the length below away from zero.
    if (s <= FLT_EPSILON) {
        points[0] = *to;
        *count = 1;
        return;
    }
    if (PeIsActive(map->pathEngine)) {
        const Vec2 a = {from->x, from->y}, b = {to->x, to->y};
        PeFindPath(map->pathEngine, &a, &b, false, maxPoints, count, points);
        return;
    }
    float length = sqrtf(s);
    Vec2 unit = {(to->x - from->x) / length, (to->y - from->y) / length};
    *count = 0;
    PathTraceDirection(map->path, from, &unit, length + 0.5f, 1, maxPoints, count, points);
    if (*count) {
        MapPoint& last = points[*count - 1];
        float reached = HorizontalDistSq(&last, from);
        // The trace aims half a unit too far, so an unhindered one passes this test: for a target
        // 10 away it reaches 10.5, and 110.25 >= 100. The plane and the point itself are tested
        // too, as distance alone does not show that the target was met.
        if (reached >= s && last.plane == to->plane && PathIsPointInside(map->path, map->params.rect, to)) {
            // The overshoot is replaced by the exact target. Earlier points at the same x and y
            // are then dropped, each taking the target's plane as it becomes the last; at least
            // one point remains.
            last = *to;
            while (*count > 1 && points[*count - 2].x == to->x && points[*count - 2].y == to->y) {
                points[*count - 2].plane = to->plane;
                (*count)--;
            }
            return;
        }
    }
    // Starts over from the first point, replacing whatever the failed trace left in the caller's
    // array.
    PathQueryPath(map->path, from, to, limit, maxPoints, count, points);
}

float MapTraceObstacles(const MapPoint* point, const Vec2* velocity, float radius, const float box[4], Vec2* contact,
                        float* obstacleRadius) {
    MapInstance* map = Current();
    return PathQueryObstacles(map->path, map->params.rect, point, velocity, radius, box, contact, obstacleRadius);
}

bool MapIsPointOnPath(const MapPoint* point) {
    MapInstance* map = Current();
    return PathIsPointInside(map->path, map->params.rect, point);
}

bool MapCanPlacePoint(const MapPoint* point) { return PathCanPlace(Current()->path, point); }

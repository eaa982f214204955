// The path queries of the map. Until the map has path data these answer for an open, flat map:
// the terrain plane is walkable everywhere inside the map rectangle, without obstacles, and no
// prop plane is reachable from it.
#include <float.h>
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapInstance.h"

namespace {

const char kFile[] = "MapPathQuery";

bool InsideRect(float x, float y) {
    MapInstance* map = MapGetCurrent();
    if (!map) return false;
    const float* r = map->params.rect;
    return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3];
}

float FastLength(float squared) {
    if (squared <= 0.0f) return 0.0f;
    MathFastSqrt(&squared);
    return squared;
}

}  // namespace

float* MapGetRect(float out[4]) {
    MapInstance* map = MapGetCurrent();
    for (int i = 0; i < 4; i++) out[i] = map ? map->params.rect[i] : 0.0f;
    return out;
}

float MapGetPathDistance(const MapPoint* from, const MapPoint* to, float limit, bool straight) {
    // The greater plane first, then the greater y, so that both orders give one answer.
    const MapPoint* a = from;
    const MapPoint* b = to;
    if (b->plane > a->plane || (b->plane == a->plane && b->y > a->y)) {
        a = to;
        b = from;
    }
    float dx = a->x - b->x, dy = a->y - b->y;
    float squared = dx * dx + dy * dy;
    float result;
    if (straight || (a->plane == b->plane && squared <= 1.0f)) {
        result = FastLength(squared);
    } else if (a->plane == 0 && b->plane == 0 && InsideRect(a->x, a->y) && InsideRect(b->x, b->y)) {
        result = FastLength(squared);  // the open map's path is the straight line
    } else {
        result = limit + 1.0f;
    }
    return result < limit + 1.0f ? result : limit + 1.0f;
}

void MapFindPath(const MapPoint* from, const MapPoint* to, float limit, u32 maxPoints, u32* count, MapPoint* points) {
    (void)limit;  // the straight walk reaches every point of the open map
    if (!count || !points || maxPoints == 0) EdAssertFail("", kFile, __LINE__);
    float dx = to->x - from->x, dy = to->y - from->y;
    float squared = dx * dx + dy * dy;
    bool open = from->plane == 0 && to->plane == 0 && InsideRect(from->x, from->y) && InsideRect(to->x, to->y);
    if (squared <= FLT_EPSILON || open) {
        points[0] = *to;
        *count = 1;
        return;
    }
    *count = 0;
}

void MapTraceDirection(const MapPoint* start, const Vec2* direction, u32 mode, u32 maxPoints, u32* count,
                       MapPoint* points) {
    (void)mode;
    if (!count || !points || maxPoints == 0) EdAssertFail("", kFile, __LINE__);
    float length = sqrtf(direction->x * direction->x + direction->y * direction->y);
    if (length == 0.0f) {
        points[0] = *start;
        *count = 1;
        return;
    }
    if (start->plane != 0 || !InsideRect(start->x, start->y)) {
        *count = 0;
        return;
    }
    // Walked over the distance and half a unit more, and stopped at the map's edge.
    float scale = (length + 0.5f) / length;
    MapInstance* map = MapGetCurrent();
    const float* r = map->params.rect;
    MapPoint end = *start;
    end.x = fminf(fmaxf(start->x + direction->x * scale, r[0]), r[2]);
    end.y = fminf(fmaxf(start->y + direction->y * scale, r[1]), r[3]);
    end.trapezoid = nullptr;
    points[0] = end;
    *count = 1;
}

float MapTraceObstacles(const MapPoint* point, const Vec2* velocity, float radius, const float box[4], Vec2* contact,
                        float* obstacleRadius) {
    (void)velocity;
    (void)radius;
    (void)box;
    if (contact) *contact = Vec2{point->x, point->y};
    if (obstacleRadius) *obstacleRadius = 0.0f;
    return FLT_MAX;
}

bool MapIsPointOnPath(const MapPoint* point) { return point->plane == 0 && InsideRect(point->x, point->y); }

// Questions of other modules that the map's own sections answer.
#include "Base/Rtl/EdError.h"
#include "Engine/Map/MapColl.h"
#include "Engine/Map/MapInstance.h"

namespace {

const char kFile[] = "MapQuery";

MapInstance* Current() {
    MapInstance* map = MapGetCurrent();
    if (!map) EdAssertFail("MapIsLoaded()", kFile, __LINE__);
    return map;
}

}  // namespace

bool MapIntersectLine(const float from[3], const float to[3], MapLineQuery* query) {
    query->hitFraction = 1.0f;
    MapInstance* map = MapGetCurrent();
    if (!map || !map->intersectLine) return false;
    return map->intersectLine(map, from, to, query);
}

void MapGetTopViewCamera(Vec3* eye, Vec3* target) {
    MapInstance* map = Current();
    *eye = map->mission.eye;
    *target = map->mission.target;
}

u32 MapGetMissionPointCount(u32 list) {
    if (list > 2) EdAssertFail("list <= 2", kFile, __LINE__);
    return Current()->mission.points[list].count;
}

const MapMissionPoint* MapGetMissionPoint(u32 list, u32 index) {
    if (list > 2) EdAssertFail("list <= 2", kFile, __LINE__);
    const Array<MapMissionPoint>& points = Current()->mission.points[list];
    return index < points.count ? &points.data[index] : nullptr;
}

HGrTextureCube MapGetCubeMapAt(const Vec3* position) { return CubeMapGetAt(Current()->cubeMaps, position); }

HGrTextureCube MapGetCubeMapById(u32 id) { return CubeMapGetById(Current()->cubeMaps, id); }

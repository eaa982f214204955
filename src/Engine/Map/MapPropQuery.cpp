// The map's questions and orders about its props: gadgets that play, recolour or reskin the prop
// with their id, doors that open or close their prop's path maps, picks of props and ground
// along a ray, and the footstep surface under a point.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/TrnQuery.h"
#include "Engine/Map/TrnTerrain.h"
#include "Mdl/Mdl.h"

namespace {

// Answers gameplay and picking requests about props by fetching the current map and handing the
// work to its props, path and terrain sections. Requests that carry an object id first turn it
// into a prop index and do nothing when no prop matches. The two picks pass a distance from test
// to test, so a later test works with what an earlier one found. The surface query follows the
// point's plane: plane 0 is answered by the terrain, another plane by the flags of the prop's
// model.
const char kMapPropQueryFile[] = "MapPropQuery";
// How far a pick reaches.
const float kPickReach = 25000;

// The functions below use the result without testing it, so a map must be loaded before one of
// them is called.
MapInstance* Current() {
    MapInstance* map = MapGetCurrent();
    if (!map) EdAssertFail("MapIsLoaded()", kMapPropQueryFile, __LINE__);
    return map;
}

// The prop of a server object, or -1.
i32 PropOf(MapInstance* map, u32 objectId) { return map->props ? PropsFindById(map->props, objectId) : -1; }

}  // namespace

void MapPropResetTextureSlot(u32 objectId, u32 slot) {
    MapInstance* map = Current();
    i32 prop = PropOf(map, objectId);
    // An index of 0 or more also proves that map->props is set, because PropOf gives -1 for a map
    // without props.
    if (prop >= 0) PropsResetTextureSlot(map->props, (u32)prop, slot);
}

void MapPropPlaySequence(u32 objectId, u32 sequence, u32 flags) {
    MapInstance* map = Current();
    i32 prop = PropOf(map, objectId);
    if (prop >= 0) PropsPlaySequence(map->props, (u32)prop, sequence, flags);
}

void MapPropSetVariant(u32 objectId, const float values[5]) {
    MapInstance* map = Current();
    i32 prop = PropOf(map, objectId);
    if (prop >= 0) PropsSetVariant(map->props, (u32)prop, values);
}

void MapPropSetSkin(u32 objectId, uintptr_t parameter, PropSkinProc callback) {
    MapInstance* map = Current();
    i32 prop = PropOf(map, objectId);
    if (prop >= 0) PropsSetSkin(map->props, (u32)prop, parameter, callback);
}

const wchar* MapGetPropName(u32 prop) {
    MapInstance* map = Current();
    return map->props ? PropsGetName(map->props, prop) : nullptr;
}

void MapSetPropPassable(u32 objectId, u32 block, bool passable) {
    MapInstance* map = Current();
    i32 prop = PropOf(map, objectId);
    if (prop < 0 || !map->path) return;
    // A path map of 0 means that the prop has no such block; it leaves the path data unchanged.
    u32 pathMap = PathFindBlock(map->path, (u32)prop, block);
    if (!pathMap) return;
    // The stored bit means blocked, so making the prop passable clears it.
    if (passable) PathClearBlockBit(map->path, pathMap);
    else PathSetBlockBit(map->path, pathMap);
}

bool MapPickPoint(const Vec3* origin, const Vec3* direction, Vec3* point, u32* plane) {
    MapInstance* map = Current();
    // Both tests share d: the props start from the full reach, and the terrain starts from the
    // distance the props left. At the end d measures the point along the direction.
    float d = kPickReach;
    bool hit = false;
    *plane = 0;
    u32 prop = 0, surface = 0;
    if (map->props && PropsPick(map->props, origin, direction, &d, &prop, &surface)) {
        // The surface number is one-based here: 0 means no block and gives plane 0, while 3 looks
        // up block 2.
        hit = true;
        *plane = map->path && surface ? PathFindBlock(map->path, prop, surface - 1) : 0;
    }
    // The terrain comes second so that its hit can replace the prop's, plane included.
    if (map->terrain && TrnIntersectRay(map->terrain, origin, direction, &d)) {
        hit = true;
        *plane = 0;
    }
    if (!hit) {
        *point = {0, 0, 0};
        return false;
    }
    *point = origin->Add(direction->MulScalar(d));
    return true;
}

bool MapPickProp(const Vec3* origin, const Vec3* direction, float* distance, u32* prop) {
    MapInstance* map = Current();
    bool hit = false;
    if (!map->props) return false;
    for (u32 i = 0; i < PropsGetCount(map->props); i++) {
        // The bounds test gets a copy of the distance, since touching a box is no hit yet. Only
        // the model test may change the caller's distance, which then limits the props that
        // follow.
        float reach = *distance;
        if (!PropsIntersectBounds(map->props, i, origin, direction, &reach)) continue;
        if (PropsIntersectModel(map->props, i, origin, direction, distance)) {
            *prop = i;
            hit = true;
        }
    }
    return hit;
}

u32 MapGetSurfaceKind(const MapPoint* point) {
    MapInstance* map = Current();
    if (point->plane != 0) {
        u32 prop = 0, block = 0;
        if (!map->path || !map->props || !PathGetProp(map->path, point->plane, &prop, &block) ||
            prop >= PropsGetCount(map->props))
            return 0;
        HModel model = PropsGetModel(map->props, prop);
        if (!model) return 0;
        u32 flags = ModelGetFlags(model);
        HandleClose(model);
        // The order decides when several flags are set: 0x110 gives 28 and 0x90 gives 40. A model
        // with none of the three gives 0.
        return flags & 0x100 ? 28 : flags & 0x10 ? 40 : flags & 0x80 ? 12 : 0;
    }
    if (!map->terrain) return 0;
    const float at[2] = {point->x, point->y};
    u32 cell[2];
    if (!TrnGetCellAt(map->terrain, at, cell)) return 0;
    TrnTerrain* t = map->terrain;
    // A cell index equal to the count is moved back to the last cell: with 64 cells, 64 becomes
    // 63.
    if (cell[0] >= t->cellsX) cell[0] = t->cellsX - 1;
    if (cell[1] >= t->cellsY) cell[1] = t->cellsY - 1;
    // The mask keeps bits 2 to 5, so 0x1E becomes 0x1C, or 28. A result of 0 is replaced by 4, so
    // terrain that has a cell here does not answer 0.
    u32 kind = TrnGetSurfaceTypeAt(t, cell[0], cell[1]) & 0x3C;
    return kind ? kind : 4;
}

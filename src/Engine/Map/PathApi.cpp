// The path section's entry points and the query interface: argument checks, then the search,
// trace and obstacle code; the walk mask and the developer display of the walls.
#include "Engine/Map/PathApi.h"

#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/PathData.h"
#include "Gr/GrBuild.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrModel.h"

namespace {

const char kPathApiFile[] = "PathApi";

// Shared by the two queries that fill a point list. The line reported on failure is the one inside
// this helper, whichever entry point called it.
void CheckOuts(const void* a, const void* b) {
    if (!a || !b) EdAssertFail("count && points", kPathApiFile, __LINE__);
}

// The walls of a trapezoid of map 0: sides without a portal, and the runs of the top and
// bottom edges that no neighbour shares.
void WallLines(const PathTrapezoid* t, std::vector<Vec2>* lines) {
    // Appends one segment as two consecutive points, so the list length stays even and the display
    // can read it in pairs. A segment of zero length is dropped, which covers a trapezoid whose
    // top or bottom edge is a single point.
    auto add = [&](Vec2 a, Vec2 b) {
        if (a.x == b.x && a.y == b.y) return;
        lines->push_back(a);
        lines->push_back(b);
    };
    if (t->leftPortal == PATH_NO_PORTAL) add({t->bottomLeftX, t->bottomY}, {t->topLeftX, t->topY});
    if (t->rightPortal == PATH_NO_PORTAL) add({t->topRightX, t->topY}, {t->bottomRightX, t->bottomY});
    // Sweeps each edge from left to right, with "at" marking how far it is already covered.
    // Neighbour slots 0 and 1 lie across the top edge, 2 and 3 across the bottom, and each pair
    // has to run left to right. For an edge from 0 to 100 with neighbours at 20..50 and 50..80,
    // the walls are 0..20 and 80..100.
    for (int top = 0; top < 2; top++) {
        float lo = top ? t->topLeftX : t->bottomLeftX, hi = top ? t->topRightX : t->bottomRightX;
        float y = top ? t->topY : t->bottomY;
        float at = lo;
        for (int k = 0; k < 2; k++) {
            const PathTrapezoid* n = t->neighbours[top ? k : 2 + k];
            if (!n) continue;
            // A neighbour above touches this trapezoid with its own bottom edge, and one below
            // with its top edge, so the opposite corners are read.
            float nlo = top ? n->bottomLeftX : n->topLeftX, nhi = top ? n->bottomRightX : n->topRightX;
            if (nlo > at) add({at, y}, {nlo < hi ? nlo : hi, y});
            if (nhi > at) at = nhi;
        }
        if (hi > at) add({at, y}, {hi, y});
    }
}

}  // namespace

PathContext* PathCreate(const u32 guid[4], u32 seedCount, const Vec2* seeds) {
    if (seedCount && !seeds) EdAssertFail("!seedCount || seeds", kPathApiFile, __LINE__);
    auto* data = new PathMapData();
    memcpy(data->guid, guid, sizeof data->guid);
    for (u32 i = 0; i < seedCount; i++) data->seeds.push_back({seeds[i].x, seeds[i].y});
    return PathContextCreate(data);
}

PathContext* PathImport(const u32 guid[4], u32 size, const u8* data) {
    if (!data && size) EdAssertFail("data || !size", kPathApiFile, __LINE__);
    // Reached with no data and size 0: the result is no context, and nothing is parsed.
    if (!data) return nullptr;
    return PathImportData(guid, size, data, nullptr);
}

void PathDestroy(PathContext* context) {
    if (!context) EdAssertFail("context", kPathApiFile, __LINE__);
    delete context;
}

u32 PathFindBlock(const PathContext* context, u32 prop, u32 block) {
    // The key packs prop into the high 16 bits and block into the low 16, so prop 3, block 5 looks
    // up 0x30005. A pair without an entry yields 0.
    auto found = context->data->blocks.find(prop << 16 | (block & 0xFFFF));
    return found == context->data->blocks.end() ? 0 : found->second;
}

bool PathGetProp(const PathContext* context, u32 map, u32* prop, u32* block) {
    if (!prop || !block) EdAssertFail("prop && block", kPathApiFile, __LINE__);
    const PathMapData* data = context->data;
    // An index past the end is logged with the guid and the current map, and both outputs are left
    // untouched.
    if (map >= data->maps.size()) {
        LogPrintf(1, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", map, data->guid[0], data->guid[1], data->guid[2],
                  data->guid[3]);
        LogPrintf(1, "PathGetProp: mission=%d map=%d", MapGetId(), map);
        return false;
    }
    *prop = data->maps[map].owner;
    *block = data->maps[map].block;
    return true;
}

void PathSetBlockBit(PathContext* context, u32 map) {
    // An index without a state is ignored. The other bits of the state word are kept.
    if (map < context->states.size()) context->states[map] |= PATH_MAP_BLOCKED;
}

void PathClearBlockBit(PathContext* context, u32 map) {
    if (map < context->states.size()) context->states[map] &= ~PATH_MAP_BLOCKED;
}

bool PathIsInSync(const PathContext* context) { return context->data->notInSync == 0; }

void PathQueryPath(PathContext* context, const MapPoint* from, const MapPoint* to, float bound, u32 maxPoints,
                   u32* count, MapPoint* points) {
    CheckOuts(count, points);
    PathFindRoute(context, from, to, bound, maxPoints, count, points);
}

void PathTraceDirection(PathContext* context, const MapPoint* start, const Vec2* direction, float distance, u32 mode,
                        u32 maxPoints, u32* count, MapPoint* points) {
    CheckOuts(count, points);
    // At least one point of room is required here, while PathQueryPath passes a zero maxPoints on
    // to the search.
    if (!maxPoints) EdAssertFail("maxPoints", kPathApiFile, __LINE__);
    PathDirTraceRun(context, start, *direction, distance, mode, maxPoints, count, points);
}

float PathQueryObstacles(const PathContext* context, const float rect[4], const MapPoint* point,
                         const Vec2* displacement, float radius, const float swept[4], Vec2* hitCentre,
                         float* hitRadius) {
    if (!hitCentre || !hitRadius) EdAssertFail("hitCentre && hitRadius", kPathApiFile, __LINE__);
    return context->data->obstacles.Sweep(rect, {point->x, point->y}, *displacement, radius, swept, hitCentre,
                                          hitRadius);
}

bool PathIsPointInside(PathContext* context, const float rect[4], const MapPoint* point) {
    MapPoint located;
    if (!PathLocatePoint(context, point, &located)) return false;
    // Locating may yield a different position from the one asked for. Only an exact match counts
    // as inside, whereas PathCanPlace accepts whatever was located and does not look at obstacles.
    if (located.x != point->x || located.y != point->y) return false;
    return !context->data->obstacles.Contains(rect, point->x, point->y);
}

bool PathCanPlace(PathContext* context, const MapPoint* point) {
    MapPoint located;
    return PathLocatePoint(context, point, &located) != nullptr;
}

// Cells are 96 units square, with row 0 at the rectangle's top edge, rect[3]. The mask starts as
// all 1, and the trapezoids of map 0 clear the cells they cover to 0. A rectangle of 960 by 480
// gives 10 columns and 5 rows.
void PathBuildWalkMask(const PathContext* context, const float rect[4], u32 size[2], Array<u8>* mask) {
    float w = (rect[2] - rect[0]) / 96, h = (rect[3] - rect[1]) / 96;
    // Zero, negative, huge and NaN sizes fail these comparisons and become 0 before any conversion
    // to an integer.
    u32 columns = w > 0 && w < 4194303 ? MathRoundToUInt(w) : 0, rows = h > 0 && h < 4194303 ? MathRoundToUInt(h) : 0;
    size[0] = columns;
    size[1] = rows;
    mask->count = 0;
    mask->GrowCount(columns * rows, false);
    if (columns && rows) memset(mask->data, 1, (size_t)columns * rows);
    if (context->data->maps.empty()) return;
    const PathMap& map = context->data->maps[0];
    const float ox = rect[0], oy = rect[3];
    for (u32 i = 0; i < map.trapezoidCount; i++) {
        const PathTrapezoid* t = &map.trapezoids[i];
        float height = t->topY - t->bottomY;
        // Written as a negation so that a NaN height is skipped too. The height is a divisor
        // below, and an infinite corner would keep the stepping loops from ending.
        if (!(height > 0) || !isfinite(t->topLeftX) || !isfinite(t->topRightX) || !isfinite(t->bottomLeftX) ||
            !isfinite(t->bottomRightX) || !isfinite(t->topY) || !isfinite(t->bottomY))
            continue;
        float slopeLeft = (t->bottomLeftX - t->topLeftX) / height,
              slopeRight = (t->bottomRightX - t->topRightX) / height;
        // Depth runs downwards from the rectangle's top, one sample per 96 units starting at the
        // trapezoid's top edge. With oy 960, topY 900 and bottomY 700, the samples 60, 156 and 252
        // fall in rows 0, 1 and 2.
        float depth = oy - t->topY, last = oy - t->bottomY;
        float left = t->topLeftX, right = t->topRightX;
        for (; depth < last; depth += 96, left += slopeLeft * 96, right += slopeRight * 96) {
            float rowF = floorf(depth / 96);
            if (rowF < 0 || rowF >= (float)rows) continue;  // the stored map reaches past its rectangle
            u32 row = (u32)rowF;
            float colF = floorf((left - ox) / 96);
            // Zero width still clears one cell, so a pointed top is not lost. A span starting 50
            // units in and 100 wide clears columns 0 and 1.
            for (float width = right - left; width >= 0; width -= 96, colF += 1) {
                if (colF < 0 || colF >= (float)columns) continue;
                mask->data[row * columns + (u32)colF] = 0;
            }
        }
    }
}

// Switching on while a model exists only recolours it. To rebuild the geometry, switch the display
// off first.
void PathDrawDebug(PathContext* context, bool on, const u8 colour[4]) {
    if (!on) {
        HandleCloseSafe(context->debugModel);
        context->debugModel = nullptr;
        return;
    }
    HGrMaterial material = GrBuildColorMaterialDefault(colour);
    if (context->debugModel) {
        GrModelSetMaterial(context->debugModel, material);
        HandleClose(material);
        return;
    }
    std::vector<Vec2> lines;
    if (!context->data->maps.empty()) {
        const PathMap& map = context->data->maps[0];
        for (u32 i = 0; i < map.trapezoidCount; i++) WallLines(&map.trapezoids[i], &lines);
    }
    std::vector<HGrGeoset> geosets;
    std::vector<GrVec3> vertices;
    std::vector<u16> indices;
    auto flush = [&]() {
        // Lets the last call after the loop run unconditionally, even when there are no walls.
        if (indices.empty()) return;
        geosets.push_back(GrGeosetCreate((u32)vertices.size(), GR_FVF_POSITION, vertices.data(), (u32)indices.size(),
                                         indices.data(), 0));
        vertices.clear();
        indices.clear();
    };
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        // A batch holds at most 10000 quads, which is 40000 vertices, so every index fits in 16
        // bits.
        if (indices.size() + 6 > 60000) flush();
        MapPoint a = {lines[i].x, lines[i].y, 0, nullptr}, b = {lines[i + 1].x, lines[i + 1].y, 0, nullptr};
        float za = MapGetAltitude(&a, 10.0f), zb = MapGetAltitude(&b, 10.0f);
        u16 base = (u16)vertices.size();
        // Each wall becomes an upright strip reaching 100 units to either side of the altitude
        // sampled at its two ends.
        vertices.push_back({a.x, a.y, za - 100});
        vertices.push_back({b.x, b.y, zb - 100});
        vertices.push_back({b.x, b.y, zb + 100});
        vertices.push_back({a.x, a.y, za + 100});
        const u16 quad[6] = {0, 1, 2, 0, 2, 3};
        for (u16 q : quad) indices.push_back((u16)(base + q));
    }
    flush();
    for (const PathObstacle& o : context->data->obstacles.obstacles) {
        MapPoint at = {o.x, o.y, 0, nullptr};
        float z = MapGetAltitude(&at, 10.0f);
        const f32 centre[2] = {o.x, o.y}, heights[2] = {z - 100, z};
        geosets.push_back(GrBuildCylinderGeoset(centre, heights, o.radius, 16));
    }
    // With neither walls nor obstacles no model is made, and PathHasDebugModel keeps returning
    // false.
    if (!geosets.empty()) {
        std::vector<HGrMaterial> materials(geosets.size(), material);
        context->debugModel = GrModelCreate((u32)geosets.size(), geosets.data(), materials.data(), nullptr, nullptr);
        for (HGrGeoset g : geosets) HandleClose(g);
    }
    HandleClose(material);
}

bool PathHasDebugModel(const PathContext* context) { return context->debugModel != nullptr; }

void PathDraw(PathContext* context, Array<HGrModel>* list) {
    if (context->debugModel) list->Add(context->debugModel);
}

void PathCurrentRect(float rect[4]) { MapGetRect(rect); }

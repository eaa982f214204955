// The Path section (downloaded) as the map imports it. Nothing a section holds may end the
// process: a section that reads answers a point location, a route search, a sliding and a
// stopping trace and an obstacle sweep on its first maps, then is destroyed.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "Base/Rtl/Prop.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathData.h"
#include "Exe/Exe.h"

namespace {
PropContext* s_context = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    // The game thread's context: long traces ask whether events are played back.
    s_context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(s_context);
    atexit([] {
        PropSetThreadContext(nullptr);
        PropContextDestroy(s_context);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 20)) return 0;
    static const u32 kGuid[4] = {1, 2, 3, 4};
    static const float kRect[4] = {-3072, -3072, 3072, 3072};
    PathContext* path = PathImport(kGuid, (u32)size, data);
    if (!path) return 0;
    for (u32 plane = 0; plane < 3; plane++) {
        const MapPoint from = {-100, -50, plane, nullptr}, to = {150, 200, plane == 2 ? 0u : plane, nullptr};
        MapPoint located, points[16];
        PathLocatePoint(path, &from, &located);
        u32 count = 0;
        PathQueryPath(path, &from, &to, 5000, 16, &count, points);
        const Vec2 east = {1, 0};
        for (u32 mode = 0; mode < 2; mode++) PathTraceDirection(path, &from, &east, 1000, mode, 16, &count, points);
        PathIsPointInside(path, kRect, &to);
        PathCanPlace(path, &to);
        const Vec2 step = {300, 120};
        const float swept[4] = {-200, -200, 400, 400};
        Vec2 centre;
        float radius = 0;
        PathQueryObstacles(path, kRect, &from, &step, 20, swept, &centre, &radius);
    }
    u32 prop = 0, block = 0;
    for (u32 map = 0; map < 4; map++) PathGetProp(path, map, &prop, &block);
    PathDestroy(path);
    return 0;
}

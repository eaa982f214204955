// The facts about the current map that avatars keep asking for, read when the avatar layer
// starts on it, and the ground under a point. Timed ground decals have no source in this
// program, so their list stays empty.
#include "Av/AvAgent.h"
#include "Av/AvInt.h"
#include "Const/Const.h"

namespace {

const u32 kMapCount = 877;

u32 g_instanceType = 2;
const ConstMissionRec* g_mapRecord;

}  // namespace

void AvMapInit() {
    const AvServices* s = AvGetServices();
    g_instanceType = s->getInstanceType ? s->getInstanceType() : 2;
    u32 map = s->getMapId ? s->getMapId() : kMapCount;
    g_mapRecord = map < kMapCount ? ConstMissionGet(map) : nullptr;
}

void AvMapShutdown() {
    g_instanceType = 2;
    g_mapRecord = nullptr;
}

u32 AvMapGetInstanceType() { return g_instanceType; }
u32 AvMapGetMapType() { return g_mapRecord ? g_mapRecord->values[3] : 0; }
u32 AvMapGetMapInfo() { return g_mapRecord ? g_mapRecord->values[4] : 0; }

void AvMapPointOnGround(Vec3* out, const Vec2* xy, u32 plane) {
    MapPoint p = {xy->x, xy->y, plane, nullptr};
    *out = {xy->x, xy->y, MapGetAltitude(&p, 1.0f)};
}

void AvDecalInit() {}
void AvDecalUpdate(float) {}
void AvDecalShutdown() {}

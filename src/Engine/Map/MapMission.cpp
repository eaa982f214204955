/*
 * Fills a mission's loading-screen camera and three point lists, from built-in defaults or from a
 * binary section. The import reads a fixed 29-byte head, then two lists of 13-byte records and one
 * of 8-byte records, each led by its count.
 */
#include "Engine/Map/MapParams.h"
#include "Engine/Services/MsChunk.h"

void MapMissionDefault(MapMission* mission) {
    // One point at the origin goes into each list, so none is empty after this call.
    for (Array<MapMissionPoint>& list : mission->points) list.Add({0, 0, 0, 0});
    mission->eye = {0, 0, -7000};
    mission->target = {0, 1, 0};
}

namespace {

// A list's u16 count and its records of the given size, checked against the end.
const u8* TakeList(const u8* p, const u8* end, u32 record, u32* count) {
    if (end - p < 2) return nullptr;
    *count = OsLoadLe16(p);
    p += 2;
    if ((size_t)(end - p) < (size_t)*count * record) return nullptr;
    return p;
}

}  // namespace

bool MapMissionImport(MapMission* mission, u32 bytes, const u8* data) {
    if (bytes < 29 || !data || OsLoadLe32(data) != MAP_MISSION_SIGNATURE || data[4] != MAP_MISSION_VERSION)
        return false;
    const u8* end = data + bytes;
    // The camera is stored before the lists are checked: a failed import leaves the mission partly
    // filled.
    mission->eye = {MsLoadF32(data + 5), MsLoadF32(data + 9), MsLoadF32(data + 13)};
    mission->target = {MsLoadF32(data + 17), MsLoadF32(data + 21), MsLoadF32(data + 25)};
    const u8* p = data + 29;
    const float step = 6.2831855f / 254.0f;
    for (u32 list = 0; list < 2; list++) {
        u32 n = 0;
        p = TakeList(p, end, 13, &n);
        if (!p) return false;
        for (u32 i = 0; i < n; i++, p += 13) {
            MapMissionPoint point;
            point.x = (float)(i32)OsLoadLe32(p);
            point.y = (float)(i32)OsLoadLe32(p + 4);
            // The signed byte spans half a turn each way: 127 gives pi, -127 gives -pi.
            point.angle = (float)(i8)p[8] * step;
            point.value = OsLoadLe32(p + 9);
            mission->points[list].Add(point);
        }
    }
    u32 k = 0;
    p = TakeList(p, end, 8, &k);
    if (!p) return false;
    // These records carry a position only; angle and value are zero.
    for (u32 i = 0; i < k; i++, p += 8) mission->points[2].Add({MsLoadF32(p), MsLoadF32(p + 4), 0, 0});
    return true;
}

/*
 * Keeps a map's point lights twice, as plain records and as graphics light handles, and fills both
 * from a binary section. MapLightImport checks the header and the size, decodes each record and
 * hands it to MapLightAdd, which appends to both arrays, so that one index names a record and its
 * light. The handles belong to the MapLight and are closed when it is destroyed.
 */
#include <new>

#include "Base/Rtl/Mem.h"
#include "Engine/Map/MapParams.h"
#include "Gr/GrLight.h"
#include "Host/Os/OsEndian.h"

namespace {
const char kMapLightFile[] = "MapLight";
}  // namespace

MapLight* MapLightCreate() {
    auto* light = new (MemAlloc(sizeof(MapLight), MEM_FLAG_ZERO, kMapLightFile, __LINE__)) MapLight();
    light->records.growStep = 9;
    light->lights.growStep = 64;
    return light;
}

u32 MapLightAdd(MapLight* light, const MapLightRecord* record) {
    u32 index = light->records.count;
    light->records.Add(*record);
    HGrLight l = GrLightCreate(GR_LIGHT_POINT, record->colour, record->intensity);
    GrLightSetDiffuse(l, record->colour, record->intensity);
    const GrVec3 position = {record->x, record->y, record->z};
    GrLightSetPosition(l, &position, 0);
    GrLightSetRange(l, record->rangeStart, record->rangeEnd);
    light->lights.Add(l);
    return index;
}

bool MapLightImport(MapLight* light, u32 bytes, const u8* data) {
    if (bytes < 7 || !data || OsLoadLe32(data) != MAP_LIGHT_SIGNATURE || data[4] != MAP_LIGHT_VERSION) return false;
    u32 n = OsLoadLe16(data + 5);
    // The header check left bytes at 7 or more, so the subtraction cannot wrap.
    if ((u64)n * MAP_LIGHT_RECORD_BYTES > bytes - 7) return false;
    for (u32 i = 0; i < n; i++) {
        const u8* p = data + 7 + i * MAP_LIGHT_RECORD_BYTES;
        MapLightRecord r;
        r.x = (float)(i32)OsLoadLe32(p);
        r.y = (float)(i32)OsLoadLe32(p + 4);
        r.z = (float)(i32)OsLoadLe32(p + 8);
        r.rangeStart = (float)OsLoadLe32(p + 12);
        r.rangeEnd = (float)OsLoadLe32(p + 16);
        memcpy(r.colour, p + 20, 3);
        // The byte maps linearly onto -30 to 29.765625: 0 gives -30, 128 gives 0, 255 gives
        // 29.765625.
        r.intensity = (float)p[23] * 0.234375f - 30.0f;
        MapLightAdd(light, &r);
    }
    return true;
}

void MapLightDestroy(MapLight* light) {
    if (!light) return;
    for (u32 i = 0; i < light->lights.count; i++) HandleClose(light->lights.data[i]);
    light->~MapLight();
    MemFree(light);
}

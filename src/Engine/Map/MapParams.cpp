/*
 * Fills the map's parameter record either from a requested extent or from a stored chunk, keeping
 * the version in the top byte of the flags word. An import tests the signature, version and
 * rectangle before it writes to the record, so a refused chunk leaves the old values whole. The
 * identity is unscrambled last, with a key that depends on the map's name.
 */
#include "Engine/Map/MapParams.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Services/MsChunk.h"
#include "Host/Os/OsEndian.h"
#include "Mdl/Mdl.h"

namespace {

const char kMapParamsFile[] = "MapParams";

// The largest map: MAP_MAX_CHUNKS terrain chunks a side, its corners where the integer
// conversions of the map code still hold.
const float kChunk = (float)MAP_CHUNK_UNITS;
const float kMaxSide = (float)MAP_MAX_CHUNKS * kChunk;
const float kMaxCoordinate = 2097151.0f;

// The sides must be strictly positive, so an empty or reversed rectangle fails as well as one that
// is too large.
bool RectUsable(const float r[4]) {
    for (u32 i = 0; i < 4; i++)
        if (!(fabsf(r[i]) <= kMaxCoordinate)) return false;  // also a NaN
    return r[0] < r[2] && r[1] < r[3] && r[2] - r[0] <= kMaxSide && r[3] - r[1] <= kMaxSide;
}

}  // namespace

void MapParamsSetVersion(MapParams* params, u32 version) {
    // Only the low 24 flag bits survive; version 3 gives 0x03000000 on top of them.
    params->flags = (params->flags & 0x00FFFFFFu) | (version << 24);
    ModelSetMaterialSet(version >= 3 ? 1 : 0);
}

void MapParamsDefault(MapParams* params, const float extent[2]) {
    // Rounding and converting back must give the same float, which is how an extent that is not
    // whole chunks is caught.
    u32 w = (u32)lroundf(extent[0] / kChunk), h = (u32)lroundf(extent[1] / kChunk);
    if ((float)(w * MAP_CHUNK_UNITS) != extent[0] || (float)(h * MAP_CHUNK_UNITS) != extent[1])
        EdAssertFail("extent is whole chunks", kMapParamsFile, __LINE__);
    // An odd count puts the spare chunk on the positive side: 5 chunks run from -2 to 3.
    params->rect[0] = -(float)((w >> 1) * MAP_CHUNK_UNITS);
    params->rect[1] = -(float)((h >> 1) * MAP_CHUNK_UNITS);
    params->rect[2] = (float)((w - w / 2) * MAP_CHUNK_UNITS);
    params->rect[3] = (float)((h - h / 2) * MAP_CHUNK_UNITS);
    params->flags = 0;
    memset(params->guid, 0, sizeof params->guid);
    // The flags are zeroed before this call because it keeps their low 24 bits.
    MapParamsSetVersion(params, 3);
    params->flags |= MAP_PARAMS_FLAG_V3;
}

u32 MapParamsGuidKey(const wchar* name) {
    if (!name || !name[0]) EdAssertFail("name && *name", kMapParamsFile, __LINE__);
    return (StrHashIW(name + 1) << 1) ^ StrHashIW(name);
}

bool MapParamsImport(MapParams* params, const wchar* name, u32 bytes, const u8* data) {
    if (bytes == 16 || bytes < MAP_PARAMS_BYTES || !data) return false;
    if (OsLoadLe32(data) != MAP_PARAMS_SIGNATURE || data[4] != MAP_PARAMS_VERSION) return false;
    // The rectangle sizes every later section: one the map code cannot hold is refused.
    float rect[4];
    // Packed layout: signature at 0, version at 4, rectangle at 5, flags at 21, GUID at 25, ending
    // at 41. Bytes beyond that are ignored.
    for (u32 i = 0; i < 4; i++) rect[i] = MsLoadF32(data + 5 + 4 * i);
    if (!RectUsable(rect)) return false;
    memcpy(params->rect, rect, sizeof rect);
    params->flags = OsLoadLe32(data + 21);
    for (u32 i = 0; i < 4; i++) params->guid[i] = OsLoadLe32(data + 25 + 4 * i);
    if ((params->flags >> 24) == 0) MapParamsSetVersion(params, 1);
    if ((params->flags >> 24) >= 3) params->flags |= MAP_PARAMS_FLAG_V3;
    u32 key = MapParamsGuidKey(name);
    for (u32& word : params->guid) word ^= key;
    return true;
}

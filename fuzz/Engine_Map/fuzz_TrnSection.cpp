// The Terrain section (downloaded): the first byte picks the map rectangle's size (1 or 2
// chunks a side) and whether the rest is the packed section, which is bloated and the result
// imported, or the loaded section, imported as it is. Nothing a section holds may end the
// process; an imported terrain answers a query and is destroyed.
#include <stddef.h>
#include <stdint.h>

#include "Base/Rtl/Array.h"
#include "Engine/Map/TrnQuery.h"
#include "Engine/Map/TrnTerrain.h"
#include "Engine/Services/MsProgress.h"
#include "Exe/Exe.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    u32 side = 32 * (1 + (data[0] & 1)), wide = 32 * (1 + (data[0] >> 1 & 1));
    const float rect[4] = {-1000, 2000 - 96.0f * (float)side, -1000 + 96.0f * (float)wide, 2000};
    static const wchar kNoNames[1] = {0};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const u8* section = data + 1;
    u32 bytes = (u32)size - 1;
    Array<u8> bloated;
    if (data[0] & 4) {
        if (!TrnBloat(rect, bytes, section, &progress, &bloated)) return 0;
        section = bloated.data;
        bytes = bloated.count;
    }
    if (!bytes) return 0;
    TrnTerrain* t = TrnImport(rect, 0, bytes, section, kNoNames, &progress);
    if (!t) return 0;
    const Vec3 disc = {-1000 + 48.0f * (float)wide, 2000 - 48.0f * (float)side, 200};
    float altitude = 0;
    TrnQueryAltitude(t, &disc, &altitude, nullptr);
    const Vec3 from = {-1100, 1900, -5000}, to = {0, 0, 5000};
    float hit = 0;
    TrnIntersectLine(t, &from, &to, &hit);
    TrnDestroy(t);
    return 0;
}

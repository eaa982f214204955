// The Sight section (downloaded) as the map imports it. Nothing a section holds may end the
// process: a section that reads answers line queries of every kind, thin and swept, across
// the map and from inside its middle, then is destroyed.
#include <stddef.h>
#include <stdint.h>

#include "Engine/Map/St.h"
#include "Exe/Exe.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 20)) return 0;
    static const u32 kGuid[4] = {1, 2, 3, 4};
    static const float kRect[4] = {-3072, -3072, 3072, 3072};
    StSight* sight = StImport(kGuid, kRect, (u32)size, data);
    if (!sight) return 0;
    static const float kLines[3][2][3] = {
        {{-3000, 0, 0}, {3000, 0, 0}}, {{0, -3000, -100}, {0, 3000, 100}}, {{5, 5, 5}, {-2000, 1500, 0}}};
    for (const auto& line : kLines)
        for (u32 flags : {0u, 4u, 8u, 12u}) {
            float fraction = 0;
            StQueryLine(sight, line[0], line[1], flags, &fraction, 0);
            StQueryLine(sight, line[0], line[1], flags, &fraction, 30);
        }
    StDestroy(sight);
    return 0;
}

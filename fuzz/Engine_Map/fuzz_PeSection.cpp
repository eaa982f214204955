// The PathEngine section (downloaded) as the map hands it to the outside path library, here the
// tests' small library (its mesh: a rectangle at one height with one blocking edge, nine
// little-endian i32), and the adapter's queries over what the library answers. The input is
//   u8 length, that many bytes of the section (the library refuses all but 36), then queries
//   of 17 bytes each: u8 kind (altitude, path, curved path, trace, stopping trace), and two
//   points {x, y} as i32 whole units, kept within the map's coordinates as the map's callers
//   keep them.
// The section's mesh and edge are the library's to check, not the adapter's: whatever they
// hold, the queries answer within their bounds and nothing may end the process.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Engine/Map/Pe.h"
#include "Exe/Exe.h"
#include "Host/Path/HostPath.h"

namespace {

void Fail() { __builtin_trap(); }

// A map coordinate: a map is never larger than 2^20 units across.
float Coordinate(const uint8_t* p) {
    i32 v;
    memcpy(&v, p, 4);
    return (float)(v % (1 << 20));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    wchar folder[512];
    HostPathFromPosix(DM_FUZZ_PE_LIBRARY_DIR, folder, 512);
    PeSetLibraryFolder(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    u32 bytes = data[0];
    if (bytes > size - 1) bytes = (u32)size - 1;
    PeObject* pe = PeImport(bytes, bytes ? data + 1 : nullptr);
    if (!pe) return 0;
    const u32 kMost = 8;
    for (size_t at = 1 + bytes; at + 17 <= size; at += 17) {
        const uint8_t* q = data + at;
        const Vec2 a = {Coordinate(q + 1), Coordinate(q + 5)}, b = {Coordinate(q + 9), Coordinate(q + 13)};
        MapPoint points[kMost + 1];
        memset(points, 0xA5, sizeof points);
        u32 count = 0xFFFFFFFF;
        switch (q[0] % 5) {
        case 0: {
            float altitude = 0;
            PeQueryAltitude(pe, &a, &altitude);
            count = 0;
            break;
        }
        case 1:
        case 2: PeFindPath(pe, &a, &b, q[0] % 5 == 2, kMost, &count, points); break;
        default: PeTraceDirection(pe, &a, &b, q[0] % 5 == 4, kMost, &count, points); break;
        }
        // At most the points asked for, the one past them untouched.
        if (count > kMost) Fail();
        unsigned char untouched[sizeof(MapPoint)];
        memset(untouched, 0xA5, sizeof untouched);
        if (memcmp(&points[kMost], untouched, sizeof untouched) != 0) Fail();
    }
    PeDestroy(pe);
    return 0;
}

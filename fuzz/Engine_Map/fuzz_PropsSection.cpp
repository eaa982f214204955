// The Props section (downloaded): the first byte says whether the rest is the packed section,
// which is bloated (its models are loose files that are not there) and the result imported, or
// the loaded section, imported as it is, keeping its path tables or not. Nothing a section
// holds may end the process; imported props answer their ids and names and are destroyed.
#include <stddef.h>
#include <stdint.h>

#include "Base/Rtl/Array.h"
#include "Engine/Map/Props.h"
#include "Exe/Exe.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    static const float kRect[4] = {-6144, -3072, 6144, 3072};
    static const wchar kNames[] = u"props\\tree.mdl\0props\\door.mdl\0tex\\bark.dds\0";
    const u8* section = data + 1;
    u32 bytes = (u32)size - 1;
    Array<u8> bloated;
    if (data[0] & 1) {
        if (!PropsBloat(bytes, section, kNames, nullptr, &bloated)) return 0;
        section = bloated.data;
        bytes = bloated.count;
    }
    Props* props = PropsImport(kRect, bytes, section, kNames, (data[0] & 2) != 0);
    if (!props) return 0;
    for (u32 id = 0; id < 8; id++) PropsFindById(props, id);
    std::vector<PropSightRecord> sight;
    PropsCollectSightData(props, &sight);
    std::vector<PropObstacle> shapes;
    std::vector<Vec2> walls;
    PropsGetPathShapes(props, &shapes, &walls);
    u32 owners = 0;
    PropsGetPathData(props, &owners);
    const Vec3 camera = {0, 0, -3000}, target = {100, 100, 0};
    PropsUpdate(props, &camera, &target, 20000);
    PropsDestroy(props);
    return 0;
}

// The collision stream readers on arbitrary chunks behind a kind-2 image header, and the
// debug displays (hulls, walls, markers) built from what they read.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "Mdl/MdlInt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    std::vector<u8> image = {'f', 'f', 'q', 'f', 2};
    image.insert(image.end(), data, data + size);
    u32 a = 0, g = 0;
    Array<ModelRecord16> obstacles, extents, records;
    Array<u32> kinds, counts;
    MdlReadObstaclesImage((u32)image.size(), image.data(), &a, &g, &obstacles, &extents);
    MdlReadShapesImage((u32)image.size(), image.data(), &kinds, &counts, &records);
    std::vector<HGrGeoset> hulls;
    std::vector<u32> colours;
    HGrGeoset walls[2] = {}, markers[3] = {};
    MdlDebugCollisionDisplays(kinds, counts, records, obstacles, &hulls, &colours, walls, markers);
    for (HGrGeoset h : hulls) HandleClose(h);
    for (HGrGeoset h : walls) HandleCloseSafe(h);
    for (HGrGeoset h : markers) HandleCloseSafe(h);
    return 0;
}

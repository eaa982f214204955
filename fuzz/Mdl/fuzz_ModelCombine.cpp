// Combining: a bloated geometry chunk read as a part, combined twice with itself against a
// flat skeleton of 256 bones (seam entries, palette groups and index lists from the input).
#include <stddef.h>
#include <stdint.h>

#include "Mdl/MdlCombine.h"
#include "Mdl/MdlInt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    ModelGeometry part;
    part.name = u"part";
    if (MdlReadGeometry(&part, data, (u32)size) != 0) return 0;
    // A plain material for geosets of files without one, so that they are merged.
    if (part.materials.empty()) part.materials.assign(7, 0);
    ModelAnimation base;
    base.skeletonSignature = part.skeletonSignature;
    base.visibilitySignature = part.visibilitySignature;
    base.bones.resize(256);
    for (u32 k = 0; k < 256; ++k) base.bones[k].flags = k % 3 ? k : 0;  // some chains, some roots
    ModelGeometry dest;
    dest.flags = 0x1;
    ModelGeometry* parts[2] = {&part, &part};
    u32 flags[2];
    const u32 slots[6] = {1, 0, 1, 0, 1, 0};
    ModelGeometryCombine(&dest, 2, parts, &base, slots, flags);
    return 0;
}

// The model loader's chunk readers on arbitrary bloated chunks: the first byte picks the
// geometry or the animation part, the rest is the chunk.
#include <stddef.h>
#include <stdint.h>

#include "Mdl/MdlInt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x100000) return 0;
    if (data[0] & 1) {
        ModelGeometry g;
        g.textureNames.resize(data[0] >> 4);
        if (MdlReadGeometry(&g, data + 1, (u32)size - 1)) g.Clear();
    } else {
        ModelAnimation a;
        a.soundNames.resize(data[0] >> 4);
        a.nameList.resize(2);
        if (MdlReadAnimation(&a, data + 1, (u32)size - 1)) a.Clear();
    }
    return 0;
}

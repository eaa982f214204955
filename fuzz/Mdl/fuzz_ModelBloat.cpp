// The bloater on arbitrary packed model files: the input is the image's chunk part behind a
// kind-2 or kind-5 header (the first byte picks the kind).
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "Mdl/MdlBloat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x100000) return 0;
    std::vector<u8> image = {'f', 'f', 'q', 'f', (u8)((data[0] & 1) ? 5 : 2)};
    image.insert(image.end(), data + 1, data + size);
    Array<u8> model, collision;
    MdlBloatImages("fuzz", (u32)image.size(), image.data(), &model, &collision);
    return 0;
}

// The DDS reader on arbitrary bytes, plain and as a cube.
#include "FuzzImg.h"

namespace {

u32 Probe(const void* d, u32 b, ImgFormat* f, ImgSize* s, u32* n) { return ImgDdsProbe(d, b, f, s, n, nullptr); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPicture(data, size, Probe, ImgDdsDecode);
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    memcpy(copy, data, size);
    ImgFormat f;
    ImgSize s;
    u32 levels, kind;
    if (ImgDdsProbe(copy, (u32)size, &f, &s, &levels, &kind) && kind == 2 && ImgChainBytes(f, &s, 0, 0) <= (1u << 20)) {
        void* cube = ImgCubeAlloc(f, &s, 0);
        ImgDdsDecodeCube(copy, (u32)size, f, &s, levels, cube);
        ImgChainFree(cube);
    }
    free(copy);
    return 0;
}

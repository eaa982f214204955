// The image front end on arbitrary bytes, as downloaded textures and files reach it: the
// probe chain, decoding with and without the palette, cube maps and the expansion of a
// packed texture. No file may declare more pixels than its bytes can code.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "Gr/GrImage.h"

namespace {

// The densest coding any reader takes: an ATEX run of 18 blocks in three bits, 768 pixels a
// byte (a mirrored 256 x 256 texture needs even fewer bytes for its borders).
const u64 kPixelsPerByte = 1024, kPixelsFree = 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // An exact-size copy, so that a read past the end is reported.
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    memcpy(copy, data, size);
    const u32 bytes = (u32)size;
    u32 declared[2];
    if (GrImageProbe(bytes, copy, declared)) {
        u64 pixels = (u64)declared[0] * declared[1];
        if (pixels > kPixelsPerByte * bytes + kPixelsFree) abort();
        // Decoding is bounded by the bytes; the fuzzer keeps to pictures that decode quickly.
        if (pixels <= (1u << 20)) {
            void* px = nullptr;
            u32* palette = nullptr;
            ImgFormat f;
            u32 s[2], levels;
            if (GrImageDecode(bytes, copy, &px, &palette, &f, s, &levels)) {
                if (s[0] != declared[0] || s[1] != declared[1] || !px || levels == 0) abort();
                if ((f == IMG_FORMAT_P_8) != (palette != nullptr)) abort();
                GrImageFree(px);
            }
            // Without the palette a palettized picture comes out expanded.
            if (GrImageDecode(bytes, copy, &px, nullptr, &f, s, &levels)) {
                if (f == IMG_FORMAT_P_8) abort();
                GrImageFree(px);
            }
            if (GrImageDecode(bytes, copy, nullptr, nullptr, &f, s, &levels) && f >= IMG_FORMAT_COUNT) abort();
            if (GrImageDecodeCube(bytes, copy, &px, &f, s, &levels)) GrImageFree(px);
        }
        if (pixels <= (1u << 16)) {
            Array<u8> out;
            GrImageExpandAtex(bytes, copy, &out, nullptr);
        }
    } else {
        void* px = nullptr;
        ImgFormat f;
        u32 s[2], levels;
        if (GrImageDecode(bytes, copy, &px, nullptr, &f, s, &levels)) abort();
    }
    free(copy);
    return 0;
}

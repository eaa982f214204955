// Compressed shadow bitmaps (downloaded): a decode writes only inside its 272 x 272 bitmap, and
// a bitmap that decodes encodes to the same bitmap again.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "Engine/Map/TrnCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::vector<u8> bitmap(TRN_SHADOW_BYTES, 0);
    if (!TrnShadowDecode(data, (u32)size, bitmap.data(), TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE, TRN_SHADOW_SIZE)) return 0;
    std::vector<u8> code(80000);
    u32 n = 0;
    TrnShadowEncode(bitmap.data(), TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE, TRN_SHADOW_SIZE, code.data(),
                    code.data() + code.size(), &n);
    std::vector<u8> again(TRN_SHADOW_BYTES, 0xAA);
    if (!TrnShadowDecode(code.data(), n, again.data(), TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE, TRN_SHADOW_SIZE) ||
        memcmp(bitmap.data(), again.data(), TRN_SHADOW_BYTES) != 0)
        __builtin_trap();
    return 0;
}

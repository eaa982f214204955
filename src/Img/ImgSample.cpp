// The alpha of one texel of a DXT5 level at a texture coordinate.
#include "Base/Rtl/Math.h"
#include "Img/ImgInternal.h"

u32 ImgSampleAlpha(const void* pixels, ImgFormat format, const ImgSize* size, const float uv[2]) {
    if (!pixels || format != IMG_FORMAT_DXT5 || size->width == 0 || size->height == 0)
        EdAssertFail("", "ImgSample", __LINE__);
    if (!(uv[0] >= 0.0f && uv[0] <= 1.0f && uv[1] >= 0.0f && uv[1] <= 1.0f)) EdAssertFail("", "ImgSample", __LINE__);
    u32 x = MathFloorToUInt((float)(size->width - 1) * uv[0]);
    u32 y = MathFloorToUInt((float)(size->height - 1) * uv[1]);
    const u8* block = (const u8*)pixels + ((u64)(y / 4) * ((size->width + 3) / 4) + x / 4) * 16;
    u32 t = 4 * (y % 4) + x % 4;
    u32 a0 = block[0], a1 = block[1], k = ImgDxtAlphaCode(block, t);
    if (k == 0) return a0;
    if (k == 1) return a1;
    if (a0 > a1) return ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    if (k == 6) return 0;
    if (k == 7) return 255;
    return ((6 - k) * a0 + (k - 1) * a1 + 3) / 5;
}

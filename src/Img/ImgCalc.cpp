// Level counts and level sizes of mip chains.
#include "Base/Rtl/Math.h"
#include "Img/ImgInternal.h"

// Works out the number of levels in a mip chain and the byte size of one level, with dimensions
// halved per level and rounded up to whole format blocks.
u32 ImgLevelCount(const ImgSize* size) {
    if (size->width == 0 || size->height == 0) EdAssertFail("", "ImgCalc", __LINE__);
    u32 m = size->width > size->height ? size->width : size->height;
    u32 k = MathHighBit(m);
    if (k != 0 && (m & (m - 1)) != 0 && (m >> (k - 1) & 1)) return k + 2;
    return k + 1;
}

namespace {

u32 LevelDim(u32 v, u32 level) {
    // Shifting a u32 by 32 or more is undefined, hence the test.
    v = level >= 32 ? 0 : v >> level;
    return v ? v : 1;
}

}  // namespace

u64 ImgLevelSizeRaw(u32 bits, const ImgSize* unit, const ImgSize* size, u32 level) {
    u64 w = LevelDim(size->width, level), h = LevelDim(size->height, level);
    // With a 4x4 unit and 4 bits, 5x3 becomes 8x4, or 16 bytes.
    w = (w + unit->width - 1) / unit->width * unit->width;
    h = (h + unit->height - 1) / unit->height * unit->height;
    return w * h * bits / 8;
}

u64 ImgLevelSize(ImgFormat format, const ImgSize* size, u32 level) {
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgCalc", __LINE__);
    ImgSize unit;
    ImgFmtGetBlockSize(&unit, format);
    return ImgLevelSizeRaw(ImgFmtGetBits(format), &unit, size, level);
}

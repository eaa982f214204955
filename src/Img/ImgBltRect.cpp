// Rectangle blits across every level of a chain, each level at its own scale; destination
// units that the rectangle covers only in part are rebuilt from the level above.
#include "Base/Rtl/Math.h"
#include "Img/ImgInternal.h"

namespace {

// An origin coordinate in units: integer part plus num / den (den a power of two).
struct Origin {
    u32 whole;
    u64 num;
    u64 den;

    void Halve() {
        if (whole & 1) {
            num += den;
            den *= 2;
        } else if (num) {
            den *= 2;
        }
        whole >>= 1;
    }
};

bool PowerOfTwo(u32 v) { return v && !(v & (v - 1)); }

u32 Log2(u32 v) { return MathHighBit(v); }

struct Target {
    void* const* levels;
    ImgFormat format;
    const ImgSize* size;
    const u32* pitches;
    ImgSize unit;
    u32 unitBytes;
};

// Rebuilds rectangle r (units of level i, i at least 1) from level i - 1.
void RegenRect(const Target& t, u32 i, u32 left, u32 top, u32 right, u32 bottom) {
    if (left >= right || top >= bottom) return;
    u8* child = (u8*)t.levels[i] + (u64)left * t.unitBytes + (u64)top * t.pitches[i];
    u8* parent = (u8*)t.levels[i - 1] + 2 * ((u64)left * t.unitBytes + (u64)top * t.pitches[i - 1]);
    ImgSize size = {2 * (right - left) * t.unit.width, 2 * (bottom - top) * t.unit.height};
    u32 shift = i - 1;
    if ((u64)size.width << shift > t.size->width) size.width = t.size->width >> shift ? t.size->width >> shift : 1;
    if ((u64)size.height << shift > t.size->height)
        size.height = t.size->height >> shift ? t.size->height >> shift : 1;
    void* table[2] = {parent, child};
    u32 pitches[2] = {t.pitches[i - 1], t.pitches[i]};
    ImgMipGenerate(table, t.format, &size, pitches, 1, 2);
}

bool InPhase(const Origin& s, const Origin& d, u32 su, u32 du) {
    u64 D = s.den * d.den;
    if (((s.num << su) * d.den) % D != ((d.num << du) * s.den) % D) return false;
    if (su || du) {
        u32 ls = su > du ? su - du : 0, ld = du > su ? du - su : 0;
        if (((s.num * d.den) << ls) % D != ((s.den * d.num) << ld) % D) return false;
    }
    return true;
}

// The inner start on one axis after re-aligning units of different widths.
void Realign(const Origin& d, const Origin& s, u32 du, u32 su, u32* inner, u32* source) {
    if (du == su) return;
    u64 a = d.num ? d.den - d.num : 0, c = s.num ? s.den - s.num : 0, D = d.den * s.den;
    if (su < du) *source += (u32)((((a * s.den) << (du - su)) - c * d.den) / D);
    else *inner += (u32)((((c * d.den) << (su - du)) - a * s.den) / D);
}

}  // namespace

void ImgBltRect(void* const* dstLevels, const u32* dstPalette, ImgFormat dstFormat, const ImgPoint* dstPos,
                const ImgSize* dstSize, const u32* dstPitches, void* const* srcLevels, const u32* srcPalette,
                ImgFormat srcFormat, const ImgRect* srcRect, const ImgSize* srcSize, const u32* srcPitches,
                u32 levels, u32 flags, u32* steps) {
    if (levels == 0) EdAssertFail("", "ImgBlt", __LINE__);
    ImgBltCheckChains(dstLevels, &dstPalette, dstFormat, srcLevels, &srcPalette, srcFormat, levels);
    ImgSize du, su;
    ImgFmtGetBlockSize(&du, dstFormat);
    ImgFmtGetBlockSize(&su, srcFormat);
    if (!PowerOfTwo(dstSize->width) || !PowerOfTwo(dstSize->height) || !PowerOfTwo(srcSize->width) ||
        !PowerOfTwo(srcSize->height))
        EdAssertFail("", "ImgBlt", __LINE__);
    if (dstSize->width % du.width || dstSize->height % du.height || srcSize->width % su.width ||
        srcSize->height % su.height)
        EdAssertFail("", "ImgBlt", __LINE__);
    if (dstPos->x > dstSize->width || dstPos->y > dstSize->height) EdAssertFail("", "ImgBlt", __LINE__);
    if (srcRect->left > srcSize->width || srcRect->top > srcSize->height || srcRect->right < srcRect->left ||
        srcRect->bottom < srcRect->top)
        EdAssertFail("", "ImgBlt", __LINE__);
    u32 dstFlags = ImgFmtGetFlags(dstFormat);
    if ((flags & IMG_BLT_KEEP_COLOR) && !(dstFlags & IMG_FMT_COLOR)) EdAssertFail("", "ImgBlt", __LINE__);
    if ((flags & IMG_BLT_KEEP_ALPHA) && !(dstFlags & IMG_FMT_ALPHA)) EdAssertFail("", "ImgBlt", __LINE__);
    if ((flags & IMG_BLT_KEEP_COLOR) && (flags & IMG_BLT_KEEP_ALPHA)) EdAssertFail("", "ImgBlt", __LINE__);

    // 1. Clip on level 0.
    u32 rw = srcRect->right - srcRect->left, rh = srcRect->bottom - srcRect->top;
    u32 cw = rw < dstSize->width - dstPos->x ? rw : dstSize->width - dstPos->x;
    u32 ch = rh < dstSize->height - dstPos->y ? rh : dstSize->height - dstPos->y;
    if (srcRect->left % su.width || srcRect->right % su.width || srcRect->top % su.height ||
        srcRect->bottom % su.height)
        EdAssertFail("", "ImgBlt", __LINE__);
    if (dstPos->x % du.width || (dstPos->x + cw) % du.width || dstPos->y % du.height || (dstPos->y + ch) % du.height)
        EdAssertFail("", "ImgBlt", __LINE__);
    if (cw == 0 || ch == 0) EdAssertFail("", "ImgBlt", __LINE__);

    ImgBlitter* first;
    ImgBlitter* second;
    ImgBltFindBlitters(dstFormat, srcFormat, flags, dstPalette == srcPalette, &first, &second);
    u8* temp = second ? (u8*)MemAlloc(cw * ch * 4, 0, "ImgBlt", __LINE__) : nullptr;
    u32 dstDefault[12], srcDefault[12];
    if (!dstPitches) {
        ImgBltChainPitches(dstFormat, dstSize->width, levels, dstDefault);
        dstPitches = dstDefault;
    }
    if (!srcPitches) {
        ImgBltChainPitches(srcFormat, srcSize->width, levels, srcDefault);
        srcPitches = srcDefault;
    }
    u8* inverse = dstPalette ? ImgPalBuildMap(dstPalette) : nullptr;

    Target target = {dstLevels, dstFormat, dstSize, dstPitches, du, ImgFmtGetBits(dstFormat) * du.width * du.height / 8};
    u32 srcUnitBytes = ImgFmtGetBits(srcFormat) * su.width * su.height / 8;
    u32 dw = Log2(du.width), dh = Log2(du.height), sw = Log2(su.width), sh = Log2(su.height);

    // 2. Units.
    Origin dx = {dstPos->x >> dw, 0, 1}, dy = {dstPos->y >> dh, 0, 1};
    Origin sx = {srcRect->left >> sw, 0, 1}, sy = {srcRect->top >> sh, 0, 1};
    u32 ox1 = (dstPos->x + cw) >> dw, oy1 = (dstPos->y + ch) >> dh;
    u32 ix1 = ox1, iy1 = oy1;

    // 3. The direct phase.
    u32 i = 0;
    bool direct = true;
    while (direct) {
        u32 ix0 = dx.whole + (dx.num != 0), iy0 = dy.whole + (dy.num != 0);
        u32 srcX = sx.whole + (sx.num != 0), srcY = sy.whole + (sy.num != 0);
        Realign(dx, sx, dw, sw, &ix0, &srcX);
        Realign(dy, sy, dh, sh, &iy0, &srcY);
        if (ix0 < ix1 && iy0 < iy1) {
            u8* d = (u8*)dstLevels[i] + (u64)ix0 * target.unitBytes + (u64)iy0 * dstPitches[i];
            const u8* s = (const u8*)srcLevels[i] + (u64)srcX * srcUnitBytes + (u64)srcY * srcPitches[i];
            ImgSize size = {(ix1 - ix0) * du.width, (iy1 - iy0) * du.height};
            if (!second) {
                first->Blit(d, dstPalette, inverse, dstPitches[i], s, srcPalette, srcPitches[i], &size);
            } else {
                first->Blit(temp, nullptr, nullptr, size.width * 4, s, srcPalette, srcPitches[i], &size);
                second->Blit(d, dstPalette, inverse, dstPitches[i], temp, nullptr, size.width * 4, &size);
            }
            if (i > 0) {
                RegenRect(target, i, dx.whole, dy.whole, ox1, iy0);
                RegenRect(target, i, dx.whole, iy1, ox1, oy1);
                RegenRect(target, i, dx.whole, iy0, ix0, iy1);
                RegenRect(target, i, ix1, iy0, ox1, iy1);
            }
        } else {
            if (i == 0) EdAssertFail("", "ImgBlt", __LINE__);
            break;
        }
        if (++i == levels) break;
        dx.Halve();
        dy.Halve();
        sx.Halve();
        sy.Halve();
        ox1 = (ox1 + 1) >> 1;
        oy1 = (oy1 + 1) >> 1;
        ix1 >>= 1;
        iy1 >>= 1;
        if (ix1 <= dx.whole || iy1 <= dy.whole || !InPhase(sx, dx, sw, dw) || !InPhase(sy, dy, sh, dh)) direct = false;
    }

    // 4. The regeneration phase.
    u32 ox0 = dx.whole, oy0 = dy.whole;
    for (; i < levels; i++) {
        RegenRect(target, i, ox0, oy0, ox1, oy1);
        ox0 >>= 1;
        oy0 >>= 1;
        ox1 = (ox1 + 1) >> 1;
        oy1 = (oy1 + 1) >> 1;
    }

    if (inverse) ImgPalFreeMap(inverse);
    MemFree(temp);
    if (steps) *steps = second ? 2 : 1;
}

// The strips and pages of a text image and the quads that show them.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Gr/FntGlyph.h"

#define FNTBAND "FntBand"

namespace {

u32 Pow2AtLeast(u32 v) {
    u32 p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}
u32 Log2(u32 v) { return v ? 31 - (u32)__builtin_clz(v) : 0; }
u32 Max(u32 a, u32 b) { return a > b ? a : b; }
u32 Min(u32 a, u32 b) { return a < b ? a : b; }

}  // namespace

void FntBandLayout::Init(f32 size, const f32 origin[3], const f32 clip[4], const u32 textSize[2]) {
    x0 = y0 = x1 = y1 = 0;
    u32 w = textSize[0], h = textSize[1];
    if (w && h) {
        f32 e = (f32)w * size / (f32)h;
        if (e != 0 && size != 0) {
            f32 ox = origin[0], oy = origin[1];
            i64 a0 = 0, b0 = 0, a1 = w, b1 = h;
            if (clip[0] > ox) a0 = (i64)floor((clip[0] - ox) * w / e);
            if (ox + e > clip[2]) a1 = (i64)ceil((clip[2] - ox > 0 ? clip[2] - ox : 0) * w / e);
            if (clip[1] > oy) b1 = (i64)h - (i64)floor((clip[1] - oy) * h / size);
            if (oy + size > clip[3]) b0 = (i64)floor((oy + size - clip[3]) * h / size);
            if (a0 < a1 && b0 < b1 && a0 >= 0 && b0 >= 0) {
                x0 = (u32)a0;
                y0 = (u32)b0;
                x1 = (u32)Min((u32)a1, w);
                y1 = (u32)Min((u32)b1, h);
                if (x0 >= x1 || y0 >= y1) x0 = y0 = x1 = y1 = 0;
            }
        }
    }
    imageW = x1 - x0 + 2;
    imageH = y1 - y0 + 1;
    stripW = Max(4, Pow2AtLeast(Min(256, imageW)));
    stripH = Max(4, Pow2AtLeast(Min(256, imageH)));
    levelCount = Max(Log2(stripW), Log2(stripH)) + 1;
    u32 total = 0;
    for (u32 k = 0; k < levelCount; k++) total += Max(1, stripW >> k) * Max(1, stripH >> k);
    buffer.SetAlloc(total, total);
    memset(buffer.data, 0, total);
    u32 at = 0;
    for (u32 k = 0; k < 9; k++) {
        levels[k] = k < levelCount ? buffer.data + at : nullptr;
        if (k < levelCount) at += Max(1, stripW >> k) * Max(1, stripH >> k);
    }
}

void FntBandLayout::Pages(u32* count, u32 full[2], u32 last[2], u32* fullLevels, u32* lastLevels) const {
    u32 p = PerPage();
    if (p * stripH != 256) EdAssertFail("", FNTBAND, __LINE__);
    u32 a = (imageW - 1 + 254) / 255;
    if (a == 0) a = 1;
    *count = (a + p - 1) / p;
    if ((a - 1) % p) {
        last[0] = 256;
        last[1] = Max(4, Pow2AtLeast(((a - 1) % p + 1) * stripH));
    } else {
        u32 lastWidth = a == 1 ? imageW : imageW - 255 * (a - 1);
        last[0] = Max(Max(4, stripH), Pow2AtLeast(lastWidth));
        last[1] = stripH;
    }
    if (last[0] > 256) last[0] = 256;
    while (Log2(last[0]) > Log2(last[1]) + 3) last[1] *= 2;
    u32 m = Min(levelCount, Max(Log2(last[0]), Log2(last[1])) + 1);
    *lastLevels = m;
    if (*count == 1) {
        full[0] = last[0];
        full[1] = last[1];
        *fullLevels = m;
    } else {
        full[0] = full[1] = 256;
        *fullLevels = levelCount;
    }
}

u32 FntBandLayout::Strip(u32 k, u32 size[2], i32 window[4], i32* lastColumn) const {
    i64 start = (i64)x0 + (i64)k * (stripW - 1) - 1;
    if (start - (i64)x1 >= 0) return 0;
    i64 end = start + stripW;
    size[0] = stripW;
    size[1] = stripH;
    if ((i64)x1 + 1 - start < (i64)stripW) {
        size[0] = Max(4, Pow2AtLeast((u32)((i64)x1 + 1 - start)));
        end = (i64)x1 + 1;
    }
    window[0] = (i32)start;
    window[1] = (i32)y0;
    window[2] = (i32)end;
    window[3] = (i32)y1;
    *lastColumn = (i32)end - 1;
    return 1;
}

void FntBandLayout::StripPlace(u32 k, u32* page, u32 pos[2]) const {
    u32 p = PerPage();
    *page = k / p;
    pos[0] = 0;
    pos[1] = stripH * (k % p);
}

u8* FntBandLayout::Clear(const u32 size[2]) {
    memset(levels[0], 0, (size_t)size[0] * size[1]);
    return levels[0];
}

void FntBuildTextGeometry(const f32 origin[3], const f32 clip[4], f32 size, u32 lineHeight,
                          const FntBandLayout& layout, u32 stripCount, Array<f32>* vertices, Array<u16>* indices,
                          Array<u32>* pageStarts) {
    f32 scale = size / (f32)lineHeight;
    f32 left = origin[0] > clip[0] ? origin[0] : clip[0];
    f32 bottom = origin[1] > clip[1] ? origin[1] : clip[1];
    f32 z = origin[2];
    u32 pages, full[2], last[2], fl, ll;
    layout.Pages(&pages, full, last, &fl, &ll);
    u32 page = 0, onPage = 0;
    pageStarts->Add(0);
    for (u32 k = 0; k < stripCount; k++) {
        u32 ssize[2], pos[2], pg;
        i32 window[4], lastColumn;
        if (!layout.Strip(k, ssize, window, &lastColumn)) break;
        layout.StripPlace(k, &pg, pos);
        if (pg < page) EdAssertFail("", FNTBAND, __LINE__);
        while (page < pg) {
            page++;
            onPage = 0;
            pageStarts->Add(vertices->count / 5);
        }
        f32 pw = (f32)(pg + 1 == pages ? last[0] : full[0]);
        f32 ph = (f32)(pg + 1 == pages ? last[1] : full[1]);
        f32 dw = (f32)(window[2] - window[0]), dh = (f32)(window[3] - window[1]);
        f32 uL = pos[0] / pw, uR = (pos[0] + dw) / pw, vT = pos[1] / ph, vB = (pos[1] + dh) / ph;
        f32 right = left + scale * (dw - 1), top = bottom + scale * dh;
        const f32 quad[4][5] = {{left, top, z, uL, vT}, {right, top, z, uR, vT}, {left, bottom, z, uL, vB},
                                {right, bottom, z, uR, vB}};
        for (auto& v : quad)
            for (f32 f : v) vertices->Add(f);
        u16 q = (u16)(4 * onPage);
        const u16 idx[6] = {q, (u16)(q + 1), (u16)(q + 2), (u16)(q + 2), (u16)(q + 1), (u16)(q + 3)};
        for (u16 i : idx) indices->Add(i);
        onPage++;
        left += scale * (dw - 1);
    }
    while (pageStarts->count < pages + 1) pageStarts->Add(vertices->count / 5);
}

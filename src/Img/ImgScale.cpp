// Resampling of ARGB 8888 pictures with a separable cubic filter (cubic convolution with
// parameter -f; f = 0.5 is the Catmull-Rom spline). The picture tiles: taps wrap around.
#include "Base/Rtl/Math.h"
#include "Img/ImgInternal.h"

namespace {

void Kernel(float t, float f, float w[4]) {
    float t2 = t * t, t3 = t2 * t;
    w[0] = f * (-t3 + 2 * t2 - t);
    w[1] = (2 - f) * t3 + (f - 3) * t2 + 1;
    w[2] = (f - 2) * t3 + (3 - 2 * f) * t2 + f * t;
    w[3] = f * (t3 - t2);
}

u32 RoundChannel(float v) {
    if (!(v <= 255.0f)) return 255;  // not a number counts as above 255
    if (v < 0.0f) return 0;
    return MathRoundToUInt(v);
}

// One destination pixel from the 4 x 4 taps at the given source rows and columns.
u32 Filter(const u8* src, u32 srcWidth, const u32 rows[4], const u32 cols[4], const float wr[4], const float wc[4]) {
    float sum[4] = {0, 0, 0, 0}, pre[3] = {0, 0, 0};
    for (u32 i = 0; i < 4; i++) {
        const u8* row = src + (u64)rows[i] * srcWidth * 4;
        for (u32 j = 0; j < 4; j++) {
            const u8* p = row + (u64)cols[j] * 4;
            float w = wr[i] * wc[j];
            float a = p[3];
            for (u32 c = 0; c < 3; c++) {
                sum[c] += w * p[c];
                pre[c] += w * p[c] * a;
            }
            sum[3] += w * a;
        }
    }
    float a = sum[3] < 0 ? 0 : sum[3] > 255 ? 255 : sum[3];
    u32 alpha = MathRoundToUInt(a);
    u32 out = alpha << 24;
    for (u32 c = 0; c < 3; c++) {
        float v = alpha == 0 || alpha == 255 ? sum[c] : pre[c] / a;
        out |= RoundChannel(v) << (8 * c);
    }
    return out;
}

u32 Wrap(i64 v, u32 n) {
    i64 m = v % (i64)n;
    return (u32)(m < 0 ? m + n : m);
}

void Taps(u32 n, u32 srcLen, u32 dstLen, float f, u32 taps[4], float w[4]) {
    float inv = 1.0f / (float)dstLen;
    float s = ((float)n + 0.5f) * (float)srcLen * inv - 0.5f;
    i32 s0 = MathFloorToInt(s);
    Kernel(s - (float)s0, f, w);
    for (u32 i = 0; i < 4; i++) taps[i] = Wrap((i64)s0 - 1 + i, srcLen);
}

bool ScalePowerOfTwo(u32 v) { return v && !(v & (v - 1)); }

}  // namespace

void ImgScaleHalfCubic(void* dst, const u32 dstSize[2], const void* src, const u32 srcSize[2], float filter) {
    const u32 dw = dstSize[0], dh = dstSize[1], sw = srcSize[0], sh = srcSize[1];
    u8* out = (u8*)dst;
    const u8* in = (const u8*)src;
    float outer = -filter / 8, inner = (4 + filter) / 8;
    const float w[4] = {outer, inner, inner, outer};
    for (u32 y = 0; y < dh; y++) {
        u32 rows[4];
        for (u32 i = 0; i < 4; i++) rows[i] = (2 * y - 1 + i) & (sh - 1);
        for (u32 x = 0; x < dw; x++) {
            u32 cols[4];
            for (u32 i = 0; i < 4; i++) cols[i] = (2 * x - 1 + i) & (sw - 1);
            ImgWr32(out + ((u64)y * dw + x) * 4, Filter(in, sw, rows, cols, w, w));
        }
    }
}

void ImgScaleCubic(void* dst, const u32 dstSize[2], const void* src, const u32 srcSize[2], float filter) {
    const u32 dw = dstSize[0], dh = dstSize[1], sw = srcSize[0], sh = srcSize[1];
    u8* out = (u8*)dst;
    const u8* in = (const u8*)src;
    // Column taps are the same for every row.
    u32* colTaps = (u32*)MemAlloc(dw * 16, 0, "ImgScale", __LINE__);
    float* colWeights = (float*)MemAlloc(dw * 16, 0, "ImgScale", __LINE__);
    for (u32 x = 0; x < dw; x++) Taps(x, sw, dw, filter, colTaps + 4 * x, colWeights + 4 * x);
    for (u32 y = 0; y < dh; y++) {
        u32 rows[4];
        float wr[4];
        Taps(y, sh, dh, filter, rows, wr);
        for (u32 x = 0; x < dw; x++)
            ImgWr32(out + ((u64)y * dw + x) * 4, Filter(in, sw, rows, colTaps + 4 * x, wr, colWeights + 4 * x));
    }
    MemFree(colWeights);
    MemFree(colTaps);
}

void ImgScaleArgb(void* dst, const u32 dstSize[2], const void* src, const u32 srcSize[2], float filter) {
    if (ScalePowerOfTwo(dstSize[0]) && ScalePowerOfTwo(dstSize[1]) && srcSize[0] == 2 * dstSize[0] &&
        srcSize[1] == 2 * dstSize[1])
        ImgScaleHalfCubic(dst, dstSize, src, srcSize, filter);
    else
        ImgScaleCubic(dst, dstSize, src, srcSize, filter);
}

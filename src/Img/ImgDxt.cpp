// The DXT block codec: the colour half by a line fit and a greedy endpoint search in a
// luma/chroma space, the alpha halves by direct quantisation, and the block decoders.
#include <math.h>

#include "Img/ImgInternal.h"

namespace {

// Encodes and decodes 4x4 DXT blocks, held as 16 ARGB texels in row order. The block encoder
// adjusts the texels for the format's kind, packs the alpha half first and passes the adjusted
// texels to the colour encoder, which compares colours as luma and chroma. The block decoder
// undoes these steps. The encoder's search and the decoders build colours through the same palette
// function. The order of the two endpoints selects the layout of a colour palette or alpha ramp,
// so code that swaps or changes endpoints must keep that order right.
const ImgPrecTablesT& DxtP = ImgPrecTables;

inline u32 Expand565(u32 c) {
    return (u32)DxtP.w5to8[c >> 11] << 16 | (u32)DxtP.w6to8[(c >> 5) & 63] << 8 | DxtP.w5to8[c & 31];
}

inline u32 Ch(u32 c, u32 shift) { return (c >> shift) & 0xFF; }

struct Yuv {
    u32 y, u, v;
};

// The weights make each component span 0 to 0xFFFFFF. The luma weights add up to 65793, and 65793
// * 255 is 16777215. The chroma offset 8388480 is 32896 * 255, the most the negative weights can
// take away, so no component drops below zero before the cast to u32.
inline Yuv ToYuv(u32 c) {
    i64 r = Ch(c, 16), g = Ch(c, 8), b = Ch(c, 0);
    return {(u32)(13992 * r + 47053 * g + 4748 * b), (u32)(-7540 * r - 25356 * g + 32897 * b + 8388480),
            (u32)(32897 * r - 29881 * g - 3015 * b + 8388480)};
}

inline i64 Clamp255(i64 v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// ARGB (alpha 0) of a luma/chroma value.
u32 FromYuv(u64 y, u64 u, u64 v) {
    i64 Y = (i64)y, U = (i64)u, V = (i64)v;
    // The shift by 32 removes 16 bits of coefficient scale and 16 bits of component scale. The
    // clamp is needed even for plain colours: white brings red to 256 before it.
    i64 r = Clamp255(((Y - 13209184) * 65536 + 103197 * V) >> 32);
    i64 g = Clamp255(((Y + 5498944) * 65536 - 12272 * U - 30688 * V) >> 32);
    i64 b = Clamp255(((Y - 15566416) * 65536 + 121613 * U) >> 32);
    return (u32)(r << 16 | g << 8 | b);
}

inline u32 AbsDiff(u32 a, u32 b) { return a > b ? a - b : b - a; }

// Luma counts double. One error stays below 2^26, so the sum over 16 texels fits a u32.
inline u32 Error(const Yuv& a, const Yuv& b) {
    return 2 * AbsDiff(a.y, b.y) + AbsDiff(a.u, b.u) + AbsDiff(a.v, b.v);
}

u32 Component(const Yuv& c, u32 i) { return i == 0 ? c.y : i == 1 ? c.u : c.v; }

// Straight-line fit of y against x over the included texels, in double precision.
void FitLine(const Yuv* texels, const bool* included, u32 n, u32 xi, u32 yi, double* slope, double* intercept) {
    double mx = 0, my = 0;
    for (u32 t = 0; t < 16; t++)
        if (included[t]) {
            mx += Component(texels[t], xi);
            my += Component(texels[t], yi);
        }
    // n must be the number of included texels and not zero; ImgDxtEncodeColorBlock returns early
    // when nothing is included.
    mx /= n;
    my /= n;
    double sxx = 0, sxy = 0;
    for (u32 t = 0; t < 16; t++)
        if (included[t]) {
            double dx = Component(texels[t], xi) - mx;
            sxx += dx * dx;
            // The mean of y need not be subtracted here, because the dx values add up to zero.
            sxy += dx * Component(texels[t], yi);
        }
    // When x hardly varies or the line is too steep, the fit falls back to a flat line through the
    // mean. This also avoids a division by zero.
    if (sxx >= 1 && fabs(sxy / sxx) <= 100) {
        *slope = sxy / sxx;
        *intercept = my - *slope * mx;
    } else {
        *slope = 0;
        *intercept = my;
    }
}

u32 ClampU32(double v) {
    // Written as a negation so that NaN gives 0 too. Converting a double outside the range of u32
    // would be undefined.
    if (!(v >= 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return (u32)v;
}

// One unit and the bit mask of each 5:6:5 field, in the order blue, green, red. The index matches
// the shift 8 * c used for the residuals.
const u32 kStep[3] = {1, 0x20, 0x800};
const u32 kMask[3] = {0x001F, 0x07E0, 0xF800};

// Puts the two words in the order of the mode: four-colour (first > second) when every
// texel is included, three-colour (first < second) otherwise.
inline void OrderForMode(u32* e0, u32* e1, u32 n) {
    if ((*e0 < *e1) != (n < 16)) {
        u32 t = *e0;
        *e0 = *e1;
        *e1 = t;
    }
}

void BuildPalette(Yuv pal[4], u32 rgb[4], u32 e0, u32 e1, u32 n) {
    // Equal words pass although they select the three-colour layout: all four entries then hold
    // the same colour. The search replaces its pick only for a smaller error, so it stays at index
    // 0 and does not reach index 3, which DXT1 decodes as transparent.
    if (e0 != e1 && (e0 > e1) != (n == 16)) EdAssertFail("", "ImgDxt", __LINE__);
    ImgDxtColorPalette(rgb, e0, e1, false);
    for (u32 i = 0; i < 4; i++) pal[i] = ToYuv(rgb[i]);
}

}  // namespace

// The order of the words picks the layout even when dxt1 is false. That flag only adds alpha:
// every entry becomes opaque except entry 3 of the three-colour layout. Without it the alpha byte
// stays zero for the caller to fill.
void ImgDxtColorPalette(u32 pal[4], u32 c0, u32 c1, bool dxt1) {
    u32 a = Expand565(c0), b = Expand565(c1);
    pal[0] = a;
    pal[1] = b;
    if (c0 > c1) {
        u32 p2 = 0, p3 = 0;
        for (u32 s = 0; s < 24; s += 8) {
            u32 x = Ch(a, s), y = Ch(b, s);
            // The + 1 rounds to nearest: 255 and 0 give 170 here and 85 for the other entry.
            p2 |= (2 * x + y + 1) / 3 << s;
            p3 |= (x + 2 * y + 1) / 3 << s;
        }
        pal[2] = p2;
        pal[3] = p3;
    } else {
        u32 m = 0;
        for (u32 s = 0; s < 24; s += 8) m |= (Ch(a, s) + Ch(b, s) + 1) / 2 << s;
        pal[2] = m;
        pal[3] = m;
    }
    if (dxt1) {
        pal[0] |= 0xFF000000u;
        pal[1] |= 0xFF000000u;
        pal[2] |= 0xFF000000u;
        if (c0 > c1) pal[3] |= 0xFF000000u;
    }
}

// With a0 > a1 the six codes from 2 on divide the way from a0 to a1 into sevenths: 255 and 0 give
// 219 for code 2 and 36 for code 7. Otherwise four codes divide it into fifths, and codes 6 and 7
// are exactly 0 and 255.
void ImgDxtAlphaValues(u32 v[8], u32 a0, u32 a1) {
    v[0] = a0;
    v[1] = a1;
    if (a0 > a1) {
        for (u32 j = 1; j < 7; j++) v[j + 1] = ((7 - j) * a0 + j * a1 + 3) / 7;
    } else {
        for (u32 j = 1; j < 5; j++) v[j + 1] = ((5 - j) * a0 + j * a1 + 2) / 5;
        v[6] = 0;
        v[7] = 255;
    }
}

// The type says which halves a block has: 1 colour only, 2 explicit alpha and colour, 3
// interpolated alpha. The kind says how colour relates to alpha: 0 independent, 1 multiplied by
// it, 2 scaled by the largest channel, 3 no colour at all. DXTN has no entry here and reaches the
// assertion.
void ImgDxtTypeKind(ImgFormat format, u32* type, u32* kind) {
    switch (format) {
    case IMG_FORMAT_DXT1: *type = 1, *kind = 0; return;
    case IMG_FORMAT_DXT2: *type = 2, *kind = 1; return;
    case IMG_FORMAT_DXT3: *type = 2, *kind = 0; return;
    case IMG_FORMAT_DXT4: *type = 3, *kind = 1; return;
    case IMG_FORMAT_DXT5: *type = 3, *kind = 0; return;
    case IMG_FORMAT_DXTA: *type = 3, *kind = 3; return;
    case IMG_FORMAT_DXTL: *type = 3, *kind = 2; return;
    }
    EdAssertFail("", "ImgDxt", __LINE__);
}

u32 ImgDxtDivideBack(u32 c) {
    u32 a = c >> 24;
    // Nothing can be recovered from zero alpha, and the division below needs a nonzero value.
    if (a == 0) return c;
    u32 out = a << 24;
    for (u32 s = 0; s < 24; s += 8) {
        // Colour 64 with alpha 128 becomes 128. Colour and alpha are compressed separately, so
        // colour may exceed alpha and the quotient may pass 255.
        u32 v = (Ch(c, s) * 255 + a / 2) / a;
        out |= (v > 255 ? 255 : v) << s;
    }
    return out;
}

// ---- alpha halves ----

void ImgDxtEncodeAlpha4(u32 out[2], const u32 texels[16]) {
    u64 bits = 0;
    // Rounds to the nearest of 16 levels: alpha 128 becomes 8, which decodes as 8 * 17 = 136.
    for (u32 t = 0; t < 16; t++) bits |= (u64)((15 * (texels[t] >> 24) + 128) / 255) << (4 * t);
    out[0] = (u32)bits;
    out[1] = (u32)(bits >> 32);
}

void ImgDxtDecodeAlpha4(u32 texels[16], const u32 in[2]) {
    u64 bits = (u64)in[1] << 32 | in[0];
    for (u32 t = 0; t < 16; t++) texels[t] = (texels[t] & 0xFFFFFFu) | (u32)((bits >> (4 * t)) & 15) * 0x11000000u;
}

void ImgDxtEncodeAlpha8(u32 out[2], const u32 texels[16]) {
    // Both tables turn a position counted upwards from the lowest alpha into a block code. In the
    // eight-value layout the low end is a1, code 1; in the six-value layout it is a0, code 0, and
    // positions 6 and 7 stand for exact 0 and 255.
    static const u32 kEight[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    static const u32 kSix[8] = {0, 2, 3, 4, 5, 1, 6, 7};
    u32 lowAll = 255, lowSolid = 255, highAll = 0, highSolid = 0;
    for (u32 t = 0; t < 16; t++) {
        u32 a = texels[t] >> 24;
        if (a < lowAll) lowAll = a;
        if (a > highAll) highAll = a;
        // The solid bounds leave out 0 and 255, which the six-value layout represents without
        // using its ramp.
        if (a != 0 && a < lowSolid) lowSolid = a;
        if (a != 255 && a > highSolid) highSolid = a;
    }
    u32 a0, a1;
    u64 codes = 0;
    // Compares the step sizes range / 7 and range / 5 without dividing. Alphas of 0 and 100 to 110
    // give 550 against 70, so the six-value layout wins. The first test also ensures that the
    // range of the eight-value branch is not zero.
    if (highSolid > lowSolid && 5 * (highAll - lowAll) <= 7 * (highSolid - lowSolid)) {
        a0 = highAll;
        a1 = lowAll;
        u32 range = a0 - a1;
        for (u32 t = 0; t < 16; t++) {
            u32 a = texels[t] >> 24;
            // range / 14 is half a step, for rounding. With bounds 255 and 0, alpha 128 lands on
            // (128 + 18) * 7 / 255 = 4.
            u32 pos = (a - a1 + range / 14) * 7 / range;
            if (pos > 7) EdAssertFail("", "ImgDxt", __LINE__);
            codes |= (u64)kEight[pos] << (3 * t);
        }
    } else {
        // Keeps a0 below a1 in all cases, as this layout and the division need. A uniform 100
        // gives 100 and 101; a block of only 0 and 255 gives 254 and 255.
        a0 = lowSolid < 254 ? lowSolid : 254;
        a1 = highSolid > a0 + 1 ? highSolid : a0 + 1;
        u32 range = a1 - a0;
        for (u32 t = 0; t < 16; t++) {
            u32 a = texels[t] >> 24;
            u32 pos;
            if (a == 0) pos = 6;
            else if (a == 255) pos = 7;
            else {
                pos = (a - a0 + range / 10) * 5 / range;
                if (pos > 5) EdAssertFail("", "ImgDxt", __LINE__);
            }
            codes |= (u64)kSix[pos] << (3 * t);
        }
    }
    // The 48 code bits straddle the words: the low 16 follow the two endpoint bytes, the other 32
    // fill the second word.
    out[0] = a0 | a1 << 8 | (u32)(codes & 0xFFFF) << 16;
    out[1] = (u32)(codes >> 16);
}

void ImgDxtDecodeAlpha8(u32 texels[16], const u32 in[2]) {
    u32 v[8];
    ImgDxtAlphaValues(v, in[0] & 0xFF, (in[0] >> 8) & 0xFF);
    u64 codes = (u64)in[1] << 16 | in[0] >> 16;
    for (u32 t = 0; t < 16; t++) texels[t] = (texels[t] & 0xFFFFFFu) | v[(codes >> (3 * t)) & 7] << 24;
}

void ImgDxtUniformAlphaBlock(u32 out[2], u32 alpha) {
    if (alpha > 255) EdAssertFail("", "ImgDxt", __LINE__);
    // Code 0 everywhere selects the first endpoint, so the alpha is reproduced exactly.
    out[0] = alpha | alpha << 8;
    out[1] = 0;
}

// ---- colour half ----

void ImgDxtEncodeColorBlock(u32 endpoints[2], u32* indices, const u32 texels[16], u32 alphaThreshold) {
    bool included[16];
    u32 n = 0;
    for (u32 t = 0; t < 16; t++) {
        // The low 24 bits of the threshold are zero, so comparing whole words compares the alpha
        // bytes. A threshold of 0 includes every texel.
        included[t] = texels[t] >= alphaThreshold << 24;
        n += included[t];
    }
    if (n == 0) {
        u32 c = texels[0];
        u32 v = (u32)DxtP.q5[Ch(c, 16)] << 11 | (u32)DxtP.q6[Ch(c, 8)] << 5 | DxtP.q5[Ch(c, 0)];
        // The first word must be smaller, so that index 3 means transparent for all 16 texels;
        // colour 0 therefore uses the pair 0 and 1.
        endpoints[0] = v ? v - 1 : 0;
        endpoints[1] = v ? v : 1;
        *indices = 0xFFFFFFFFu;
        return;
    }

    Yuv yuv[16];
    u32 lo[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, hi[3] = {0, 0, 0};
    for (u32 t = 0; t < 16; t++) {
        if (!included[t]) continue;
        yuv[t] = ToYuv(texels[t]);
        for (u32 i = 0; i < 3; i++) {
            u32 c = Component(yuv[t], i);
            if (c < lo[i]) lo[i] = c;
            if (c > hi[i]) hi[i] = c;
        }
    }

    // Initial endpoints on the principal axis.
    u32 principal = 0;
    // The luma range is doubled to match its weight in Error.
    u64 best = 2ull * (hi[0] - lo[0]);
    for (u32 i = 1; i < 3; i++)
        if ((u64)(hi[i] - lo[i]) > best) {
            best = hi[i] - lo[i];
            principal = i;
        }
    u64 a[3], b[3];
    a[principal] = lo[principal];
    b[principal] = hi[principal];
    for (u32 i = 0; i < 3; i++) {
        if (i == principal) continue;
        double slope, intercept;
        FitLine(yuv, included, n, principal, i, &slope, &intercept);
        a[i] = ClampU32(intercept + slope * (double)a[principal]);
        b[i] = ClampU32(intercept + slope * (double)b[principal]);
    }
    u32 ca = FromYuv(a[0], a[1], a[2]), cb = FromYuv(b[0], b[1], b[2]);
    // The low end rounds down and the high end rounds up, so the pair spans the fitted range: 100
    // * 31 / 255 gives 12 here and 13 below.
    u32 e0 = (Ch(ca, 16) * 31 / 255) << 11 | (Ch(ca, 8) * 63 / 255) << 5 | Ch(ca, 0) * 31 / 255;
    u32 e1 = ((Ch(cb, 16) * 31 + 254) / 255) << 11 | ((Ch(cb, 8) * 63 + 254) / 255) << 5 |
             (Ch(cb, 0) * 31 + 254) / 255;
    // Separates equal words by one blue unit. A full blue field is lowered in e0 instead, as
    // adding to it would carry into green.
    if (e0 == e1) {
        if ((e1 & 0x1F) == 31) e0 -= 1;
        else e1 += 1;
    }
    OrderForMode(&e0, &e1, n);

    // Greedy search.
    u32 bestError = 0xFFFFFFFFu, bestE0 = e0, bestE1 = e1, bestIndices = 0;
    i32 bestResidual[3] = {0, 0, 0};
    u32 step = 0;
    // With excluded texels present, index 3 is reserved for them.
    u32 entries = n < 16 ? 3 : 4;
    for (;;) {
        Yuv pal[4];
        u32 rgb[4];
        BuildPalette(pal, rgb, e0, e1, n);
        u32 error = 0, idx = 0;
        i32 residual[3] = {0, 0, 0};
        for (u32 t = 0; t < 16; t++) {
            if (!included[t]) {
                idx |= 3u << (2 * t);
                continue;
            }
            u32 pick = 0, pickError = Error(yuv[t], pal[0]);
            for (u32 e = 1; e < entries; e++) {
                u32 err = Error(yuv[t], pal[e]);
                if (err < pickError) {
                    pickError = err;
                    pick = e;
                }
            }
            error += pickError;
            idx |= pick << (2 * t);
            for (u32 c = 0; c < 3; c++) residual[c] += (i32)Ch(texels[t], 8 * c) - (i32)Ch(rgb[pick], 8 * c);
        }
        if (error < bestError) {
            bestError = error;
            bestE0 = e0;
            bestE1 = e1;
            bestIndices = idx;
            for (u32 c = 0; c < 3; c++) bestResidual[c] = residual[c];
            // Good enough: the mean error per texel is under 2^19. A grey difference of three
            // levels passes and one of four does not.
            if (error < n << 19) break;
            // The step was advanced after the trial, so going back repeats the same channel and
            // endpoint while that helps. A failed trial moves on, and the search ends after the
            // sixth step: blue, green, red, each for both endpoints.
            if (step > 0) step--;
        }
        u32 channel = step / 2, which = step % 2;
        if (channel == 3) break;
        e0 = bestE0;
        e1 = bestE1;
        u32* w = which ? &e1 : &e0;
        u32 field = *w & kMask[channel];
        // A positive residual means the texels are brighter than their palette picks, so the field
        // goes up. The mask keeps a carry out of the next field; a full field wraps to zero, and
        // that trial is judged by its error like any other.
        field = (bestResidual[channel] > 0 ? field + kStep[channel] : field - kStep[channel]) & kMask[channel];
        *w = (*w & ~kMask[channel]) | field;
        OrderForMode(&e0, &e1, n);
        step++;
    }
    endpoints[0] = bestE0;
    endpoints[1] = bestE1;
    *indices = bestIndices;
}

// Finds two endpoints and one shared index that approximate a single colour, without a search.
void ImgDxtUniformColorBlock(u32 out[2], u32 argb, u32 allowThreeColor) {
    static const u32 kBits[3] = {5, 6, 5};  // red, green, blue
    u32 first[3], second[3], t[3], lo[3];
    for (u32 i = 0; i < 3; i++) {
        u32 c = Ch(argb, 16 - 8 * i);
        u32 bits = kBits[i];
        lo[i] = bits == 5 ? (c - c / 32) >> 3 : (c - c / 64) >> 2;
        u32 e = bits == 5 ? DxtP.w5to8[lo[i]] : DxtP.w6to8[lo[i]];
        u32 top = (1u << bits) - 1;
        if (lo[i] < top) {
            u32 next = bits == 5 ? DxtP.w5to8[lo[i] + 1] : DxtP.w6to8[lo[i] + 1];
            // Position between two neighbouring levels in twelfths. The subtraction is unsigned,
            // so lo must be a level that does not expand above c.
            t[i] = 12 * (c - e) / (next - e);
        } else {
            t[i] = 0;
        }
        // Rounds to the nearest third: the lower level, one third, two thirds or the upper level.
        // For two thirds the endpoints trade places, so one index near the first endpoint suits
        // both middle cases.
        if (t[i] < 2) first[i] = lo[i], second[i] = lo[i];
        else if (t[i] < 6) first[i] = lo[i], second[i] = lo[i] + 1;
        else if (t[i] < 10) first[i] = lo[i] + 1, second[i] = lo[i];
        else first[i] = lo[i] + 1, second[i] = lo[i] + 1;
    }
    u32 p = first[0] << 11 | first[1] << 5 | first[2];
    u32 q = second[0] << 11 | second[1] << 5 | second[2];
    u32 k = 0, sum = 0;
    for (u32 i = 0; i < 3; i++) {
        if (first[i] == second[i]) continue;
        k++;
        // Measured from the first endpoint towards the second, whichever of them is the lower
        // level.
        sum += first[i] == lo[i] ? t[i] : 12 - t[i];
    }
    u32 avg = k ? (sum + k / 2) / k : 0;
    bool three = allowThreeColor && (avg == 5 || avg == 6 || k == 0);
    // Equal words would select the three-colour layout. One word is moved by one, and avg points
    // at the end that keeps the exact colour.
    if (k == 0 && !three) {
        if (q == 0xFFFF) {
            p = 0xFFFE;
            avg = 12;
        } else {
            q += 1;
            avg = 0;
        }
    }
    // Swapping the words to get the wanted layout mirrors the position too.
    if (three != (q >= p)) {
        u32 s = p;
        p = q;
        q = s;
        avg = 12 - avg;
    }
    u32 index = three ? 2 : avg < 2 ? 0 : avg < 6 ? 2 : avg < 10 ? 3 : 1;
    out[0] = p | q << 16;
    out[1] = index * 0x55555555u;
}

// ---- whole blocks ----

void ImgDxtEncodeBlock(u32* out, u32* outWords, u32 texels[16], u32 type, u32 kind) {
    *outWords = 0;
    if (kind == 2)
        for (u32 t = 0; t < 16; t++) {
            u32 c = texels[t], m = Ch(c, 16);
            if (Ch(c, 8) > m) m = Ch(c, 8);
            if (Ch(c, 0) > m) m = Ch(c, 0);
            texels[t] = (c & 0xFFFFFFu) | m << 24;
        }
    if (type == 2 || type == 3) {
        if (type == 2) ImgDxtEncodeAlpha4(out, texels);
        else ImgDxtEncodeAlpha8(out, texels);
        *outWords = 2;
        if (kind == 3) return;
        if (kind == 1 || kind == 2) {
            // Reads the quantised alpha back, so the colours below are scaled by the alpha a
            // decoder will see and not by the input.
            if (type == 2) ImgDxtDecodeAlpha4(texels, out);
            else ImgDxtDecodeAlpha8(texels, out);
        }
    }
    if (kind == 1) {
        for (u32 t = 0; t < 16; t++) {
            u32 c = texels[t], a = c >> 24, o = c & 0xFF000000u;
            for (u32 s = 0; s < 24; s += 8) o |= (Ch(c, s) * a + 128) / 255 << s;
            texels[t] = o;
        }
    } else if (kind == 2) {
        for (u32 t = 0; t < 16; t++) {
            u32 c = texels[t], a = c >> 24;
            if (a == 0) {
                texels[t] = 0;
                continue;
            }
            u32 o = c & 0xFF000000u;
            for (u32 s = 0; s < 24; s += 8) {
                u32 v = (Ch(c, s) * 255 + a / 2) / a;
                o |= (v > 255 ? 255 : v) << s;
            }
            texels[t] = o;
        }
    }
    u32 endpoints[2], indices;
    // Only DXT1 can mark texels transparent; the other types include all 16.
    ImgDxtEncodeColorBlock(endpoints, &indices, texels, type == 1 ? 128 : 0);
    out[*outWords] = endpoints[0] | endpoints[1] << 16;
    out[*outWords + 1] = indices;
    *outWords += 2;
}

void ImgDxtDecodeBlock(u32 texels[16], const void* block, u32 type, u32 kind) {
    if (type < 1 || type > 3) EdAssertFail("", "ImgDxt", __LINE__);
    const u8* b = (const u8*)block;
    u32 alpha[16];
    for (u32 t = 0; t < 16; t++) alpha[t] = 0;
    if (type == 2) {
        u64 bits = (u64)ImgRd32(b + 4) << 32 | ImgRd32(b);
        for (u32 t = 0; t < 16; t++) alpha[t] = (u32)((bits >> (4 * t)) & 15) * 17;
    } else if (type == 3) {
        u32 v[8];
        ImgDxtAlphaValues(v, b[0], b[1]);
        u64 codes = ImgDxtAlphaCodes(b);
        for (u32 t = 0; t < 16; t++) alpha[t] = v[(codes >> (3 * t)) & 7];
    }
    if (kind == 3) {
        for (u32 t = 0; t < 16; t++) texels[t] = alpha[t] << 24;
        return;
    }
    const u8* colour = type == 1 ? b : b + 8;
    u32 pal[4];
    ImgDxtColorPalette(pal, ImgRd16(colour), ImgRd16(colour + 2), type == 1);
    u32 idx = ImgRd32(colour + 4);
    for (u32 t = 0; t < 16; t++) {
        u32 c = pal[(idx >> (2 * t)) & 3];
        texels[t] = type == 1 ? c : (c & 0xFFFFFFu) | alpha[t] << 24;
    }
    if (kind == 1) {
        for (u32 t = 0; t < 16; t++) texels[t] = ImgDxtDivideBack(texels[t]);
    } else if (kind == 2) {
        for (u32 t = 0; t < 16; t++) {
            // Undoes the encoder's division by the largest channel: 200 was stored as colour 255
            // with alpha 200, and (255 * 200 + 128) / 255 gives 200 again.
            u32 c = texels[t], a = c >> 24, o = 0xFF000000u;
            for (u32 s = 0; s < 24; s += 8) o |= (Ch(c, s) * a + 128) / 255 << s;
            texels[t] = o;
        }
    }
}

void ImgDxtDecodeTexels(ImgFormat format, const u8* block, u32 texels[16]) {
    switch (format) {
    case IMG_FORMAT_DXT1: ImgDxtDecodeBlock(texels, block, 1, 0); return;
    case IMG_FORMAT_DXT2: ImgDxtDecodeBlock(texels, block, 2, 1); return;
    case IMG_FORMAT_DXT3: ImgDxtDecodeBlock(texels, block, 2, 0); return;
    case IMG_FORMAT_DXT4: ImgDxtDecodeBlock(texels, block, 3, 1); return;
    case IMG_FORMAT_DXT5: ImgDxtDecodeBlock(texels, block, 3, 0); return;
    case IMG_FORMAT_DXTL: ImgDxtDecodeBlock(texels, block, 3, 2); return;
    case IMG_FORMAT_DXTA:
        // Alpha only; the colour is white.
        ImgDxtDecodeBlock(texels, block, 3, 3);
        for (u32 t = 0; t < 16; t++) texels[t] |= 0xFFFFFFu;
        return;
    case IMG_FORMAT_DXTN: {
        // Red from the interpolated half, green and blue from the colour half.
        u32 v[8], pal[4];
        ImgDxtAlphaValues(v, block[0], block[1]);
        u64 codes = ImgDxtAlphaCodes(block);
        ImgDxtColorPalette(pal, ImgRd16(block + 8), ImgRd16(block + 10), false);
        u32 idx = ImgRd32(block + 12);
        for (u32 t = 0; t < 16; t++)
            texels[t] = 0xFF000000u | v[(codes >> (3 * t)) & 7] << 16 | (pal[(idx >> (2 * t)) & 3] & 0xFFFF);
        return;
    }
    }
    EdAssertFail("", "ImgDxt", __LINE__);
}

// Texels outside the image repeat the last one read. At width 5 the second block column reads one
// texel per row and copies it three times. The block's first texel must lie inside the image, or
// the block starts with zeros.
void ImgDxtGather(u32 texels[16], const u8* src, u32 srcPitch, u32 bx, u32 by, u32 w, u32 h) {
    u32 last = 0;
    for (u32 y = 0; y < 4; y++) {
        u32 py = by * 4 + y;
        const u8* row = src + (u64)py * srcPitch;
        for (u32 x = 0; x < 4; x++) {
            u32 px = bx * 4 + x;
            if (px < w && py < h) last = ImgRd32(row + (u64)px * 4);
            texels[4 * y + x] = last;
        }
    }
}

// One granule of Layer III: scale factors, Huffman decoding, requantisation, joint stereo,
// short-block reordering and alias reduction.
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "Snd/Mp3/Mp3Internal.h"
#include "Snd/Mp3/Mp3Tables.h"

// Scale factor lengths of the MPEG-1 scale factor compression values.
static const u8 s_slen[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};

// Lower sampling frequencies: scale factors per length group, by compression range and
// block layout (long, short, mixed).
static const u8 s_lsfBands[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// Scale factor storage: long bands at [sfb] (0..21), short bands at [3 * sfb + window]
// (sfb 0..12); a mixed block keeps long bands 0..7 and short bands from 3 on.
enum : u32 { MIXED_LONG_LINES = 36 };

static bool IsShort(const Mp3GranuleChannel* g) { return g->windowSwitching && g->blockType == 2; }

// The first short band of a mixed block: the first whose lines start at or beyond the
// long part.
static u32 MixedFirstShortBand(u32 rate) {
    u32 sfb = 0;
    while (sfb < 12 && 3u * g_mp3SfbShort[rate][sfb] < MIXED_LONG_LINES) sfb++;
    return sfb;
}

static void ReadScalefactorsMpeg1(Mp3Decoder* d, u32 gr, u32 ch, Mp3Bits* b) {
    const Mp3GranuleChannel* g = &d->side.gc[gr][ch];
    u8* sf = d->scalefac[ch];
    u32 slen1 = s_slen[0][g->sfCompress & 15];
    u32 slen2 = s_slen[1][g->sfCompress & 15];
    if (IsShort(g)) {
        u32 first = 0;
        if (g->mixedBlock) {
            for (u32 sfb = 0; sfb < 8; sfb++) sf[sfb] = (u8)b->Get(slen1);
            first = 3;
        }
        for (u32 sfb = first; sfb < 12; sfb++)
            for (u32 w = 0; w < 3; w++) sf[3 * sfb + w] = (u8)b->Get(sfb < 6 ? slen1 : slen2);
        sf[36] = sf[37] = sf[38] = 0;
        return;
    }
    static const u8 groupStart[5] = {0, 6, 11, 16, 21};
    for (u32 k = 0; k < 4; k++) {
        if (gr == 1 && (d->side.scfsi[ch] >> (3 - k)) & 1) continue;  // kept from granule 0
        u32 slen = k < 2 ? slen1 : slen2;
        for (u32 sfb = groupStart[k]; sfb < groupStart[k + 1]; sfb++) sf[sfb] = (u8)b->Get(slen);
    }
    sf[21] = 0;
}

static void ReadScalefactorsLsf(Mp3Decoder* d, u32 ch, Mp3Bits* b) {
    Mp3GranuleChannel* g = &d->side.gc[0][ch];
    u8* sf = d->scalefac[ch];
    u8* isMax = d->isMax[ch];
    u32 sfc = g->sfCompress;
    u32 slen[4] = {0, 0, 0, 0};
    u32 range;
    g->preflag = 0;
    if (ch == 1 && (d->header.modeExt & 1)) {
        u32 isc = sfc >> 1;
        if (isc < 180) {
            slen[0] = isc / 36;
            slen[1] = (isc % 36) / 6;
            slen[2] = (isc % 36) % 6;
            range = 3;
        } else if (isc < 244) {
            isc -= 180;
            slen[0] = (isc % 64) >> 4;
            slen[1] = (isc % 16) >> 2;
            slen[2] = isc % 4;
            range = 4;
        } else {
            isc -= 244;
            slen[0] = isc / 3;
            slen[1] = isc % 3;
            range = 5;
        }
    } else if (sfc < 400) {
        slen[0] = (sfc >> 4) / 5;
        slen[1] = (sfc >> 4) % 5;
        slen[2] = (sfc % 16) >> 2;
        slen[3] = sfc % 4;
        range = 0;
    } else if (sfc < 500) {
        sfc -= 400;
        slen[0] = (sfc >> 2) / 5;
        slen[1] = (sfc >> 2) % 5;
        slen[2] = sfc % 4;
        range = 1;
    } else {
        sfc -= 500;
        slen[0] = sfc / 3;
        slen[1] = sfc % 3;
        g->preflag = 1;
        range = 2;
    }
    u32 layout = IsShort(g) ? (g->mixedBlock ? 2 : 1) : 0;
    const u8* nr = s_lsfBands[range][layout];
    u32 k = 0;
    for (u32 i = 0; i < 4; i++) {
        for (u32 j = 0; j < nr[i]; j++, k++) {
            u32 at = layout == 2 && k >= 6 ? k + 3 : k;
            sf[at] = (u8)b->Get(slen[i]);
            isMax[at] = (u8)((1u << slen[i]) - 1);
        }
    }
    // The bands no scale factor is sent for.
    u32 total = layout == 0 ? 21 : layout == 1 ? 36 : 36 + 3;
    for (u32 at = total; at < 40; at++) sf[at] = isMax[at] = 0;
}

// Decodes a code from the left-aligned bits of w: x | y << 4 | len << 8.
static inline u32 HuffCode(const Mp3HuffTable* t, u64 w) {
    u32 e = t->lookup[w >> 56];
    if (e & MP3_HUFF_LONG) {
        u32 bits = (e >> 16) & 0xFF;
        e = g_mp3HuffPool[(e & 0xFFFF) + (u32)((w << 8) >> (64 - bits))];
    }
    return e;
}

// A magnitude^(4/3) with the sign taken from the top bit of w.
static inline float Signed(float magnitude, u64 w) {
    u32 bits;
    memcpy(&bits, &magnitude, 4);
    bits ^= (u32)(w >> 63) << 31;
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

// Decodes the big values and the count-1 quadruples into xr as signed magnitudes^(4/3).
// Returns the number of lines up to the last non-zero one.
static u32 DecodeHuffman(Mp3Decoder* d, const Mp3GranuleChannel* g, Mp3Bits* b, u32 end, float* xr) {
    const u32 rate = d->header.rateIndex;
    const float* pow43 = g_mp3.pow43;
    u32 bigEnd = g->bigValues * 2;
    if (bigEnd > 576) bigEnd = 576;
    u32 r1, r2;
    if (g->windowSwitching) {
        r1 = g->blockType == 2 && !g->mixedBlock ? 3u * g_mp3SfbShort[rate][3] : g_mp3SfbLong[rate][8];
        r2 = 576;
    } else {
        u32 i1 = g->region0Count + 1;
        u32 i2 = g->region0Count + g->region1Count + 2;
        r1 = g_mp3SfbLong[rate][i1 > 22 ? 22 : i1];
        r2 = g_mp3SfbLong[rate][i2 > 22 ? 22 : i2];
    }
    if (r1 > bigEnd) r1 = bigEnd;
    if (r2 > bigEnd) r2 = bigEnd;
    if (r2 < r1) r2 = r1;
    const u32 regionEnd[3] = {r1, r2, bigEnd};
    u32 i = 0;
    u32 last = 0;
    u32 pos = b->pos;
    for (u32 region = 0; region < 3; region++) {
        u32 slot = g->tableSelect[region];
        const Mp3HuffTable* t = g_mp3.huff[slot];
        u32 linbits = g_mp3HuffSlots[slot].linbits;
        u32 stop = regionEnd[region];
        if (!t || pos >= end) {
            for (; i < stop; i++) xr[i] = 0.0f;
            continue;
        }
        for (; i < stop; i += 2) {
            if (pos >= end) {
                xr[i] = xr[i + 1] = 0.0f;
                continue;
            }
            // One pair takes at most 19 + 2 * (13 + 1) bits, all inside one peek.
            b->pos = pos;
            u64 w = b->Peek64();
            u32 e = HuffCode(t, w);
            u32 used = e >> 8;
            w <<= used;
            u32 x = e & 15;
            u32 y = (e >> 4) & 15;
            if (linbits) {
                if (x == 15) {
                    x += (u32)(w >> (64 - linbits));
                    w <<= linbits;
                    used += linbits;
                }
            }
            // A sign bit follows every non-zero value; zeros are common and unpredictable,
            // so the bit is taken without a branch (pow43[0] is 0).
            u32 nx = x != 0;
            float fx = Signed(pow43[x], w & ((u64)nx << 63));
            w <<= nx;
            used += nx;
            if (linbits) {
                if (y == 15) {
                    y += (u32)(w >> (64 - linbits));
                    w <<= linbits;
                    used += linbits;
                }
            }
            u32 ny = y != 0;
            float fy = Signed(pow43[y], w & ((u64)ny << 63));
            used += ny;
            pos += used;
            xr[i] = fx;
            xr[i + 1] = fy;
            if (x | y) last = i + 2;
        }
    }
    // Count-1 quadruples until the part's bits are used up; a quadruple that runs past the
    // end is not part of the data.
    const Mp3HuffTable* quad = g_mp3.huff[32 + g->count1Table];
    while (i + 4 <= 576 && pos < end) {
        b->pos = pos;
        u64 w = b->Peek64();
        u32 v, used;
        if (g->count1Table) {
            v = 15 - (u32)(w >> 60);
            used = 4;
        } else {
            u32 e = HuffCode(quad, w);
            v = e & 15;
            used = e >> 8;
        }
        w <<= used;
        float q[4];
        for (u32 k = 0; k < 4; k++) {
            u32 nk = (v >> (3 - k)) & 1;
            q[k] = Signed(nk ? 1.0f : 0.0f, w & ((u64)nk << 63));
            w <<= nk;
            used += nk;
        }
        if (pos + used > end) break;
        pos += used;
        xr[i] = q[0];
        xr[i + 1] = q[1];
        xr[i + 2] = q[2];
        xr[i + 3] = q[3];
        if (v) last = i + 4;
        i += 4;
    }
    b->pos = pos;
    if (i < 576) memset(xr + i, 0, (576 - i) * sizeof(float));
    return last;
}

// 2^(e/4), built from the exponent bits (e >> 2 stays far inside the normal range for every
// gain a header can give).
static inline float Pow2Quarter(i32 e) {
    static const float quarter[4] = {1.0f, 1.18920712f, 1.41421356f, 1.68179283f};
    i32 n = e >> 2;
    if (n < -126) return 0.0f;
    if (n > 127) n = 127;
    u32 bits = (u32)(127 + n) << 23;
    float scale;
    memcpy(&scale, &bits, 4);
    return quarter[e & 3] * scale;
}

// Band widths are even, so lines go in pairs; bands start at even lines.
static void ScaleLines(float* xr, u32 from, u32 to, u32 limit, float gain) {
    if (to > limit) to = (limit + 1) & ~1u;
    __m128 g = _mm_set1_ps(gain);
    u32 i = from;
    for (; i + 4 <= to; i += 4) _mm_storeu_ps(xr + i, _mm_mul_ps(_mm_loadu_ps(xr + i), g));
    for (; i < to; i++) xr[i] *= gain;
}

// Multiplies the decoded magnitudes by the band gains.
static void Requantize(Mp3Decoder* d, const Mp3GranuleChannel* g, u32 ch, float* xr, u32 nonzero) {
    const u32 rate = d->header.rateIndex;
    const u8* sf = d->scalefac[ch];
    const i32 base = (i32)g->globalGain - 210;
    const i32 mult = 2 * (1 + (i32)g->sfScale);
    if (!IsShort(g)) {
        for (u32 sfb = 0; sfb < 22 && g_mp3SfbLong[rate][sfb] < nonzero; sfb++) {
            i32 s = sf[sfb] + (g->preflag ? g_mp3Pretab[sfb] : 0);
            ScaleLines(xr, g_mp3SfbLong[rate][sfb], g_mp3SfbLong[rate][sfb + 1], nonzero, Pow2Quarter(base - mult * s));
        }
        return;
    }
    u32 firstShort = 0;
    if (g->mixedBlock) {
        for (u32 sfb = 0; sfb < 8 && g_mp3SfbLong[rate][sfb] < MIXED_LONG_LINES; sfb++) {
            i32 s = sf[sfb] + (g->preflag ? g_mp3Pretab[sfb] : 0);
            u32 to = g_mp3SfbLong[rate][sfb + 1];
            ScaleLines(xr, g_mp3SfbLong[rate][sfb], to, nonzero, Pow2Quarter(base - mult * s));
        }
        firstShort = MixedFirstShortBand(rate);
    }
    for (u32 sfb = firstShort; sfb < 13; sfb++) {
        u32 width = g_mp3SfbShort[rate][sfb + 1] - g_mp3SfbShort[rate][sfb];
        u32 start = 3u * g_mp3SfbShort[rate][sfb];
        if (start >= nonzero) break;
        for (u32 w = 0; w < 3; w++) {
            i32 e = base - 8 * (i32)g->subblockGain[w] - mult * sf[3 * sfb + w];
            ScaleLines(xr, start + w * width, start + (w + 1) * width, nonzero, Pow2Quarter(e));
        }
    }
}

u32 Mp3DecodeChannel(Mp3Decoder* d, u32 gr, u32 ch, Mp3Bits* b, u32 end) {
    const Mp3GranuleChannel* g = &d->side.gc[gr][ch];
    if (d->header.id)
        ReadScalefactorsMpeg1(d, gr, ch, b);
    else
        ReadScalefactorsLsf(d, ch, b);
    float* xr = d->spectrum[ch];
    u32 nonzero = DecodeHuffman(d, g, b, end, xr);
    Requantize(d, g, ch, xr, nonzero);
    return nonzero;
}

// ---- joint stereo ----

static const float kInvSqrt2 = 0.70710678f;

static void MidSide(float* l, float* r, u32 from, u32 to) {
    for (u32 i = from; i < to; i++) {
        float m = l[i], s = r[i];
        l[i] = (m + s) * kInvSqrt2;
        r[i] = (m - s) * kInvSqrt2;
    }
}

// Intensity stereo over lines [from, to) with the right channel's position for the band;
// an illegal position leaves the band to mid/side (when on).
static void IntensityBand(Mp3Decoder* d, u32 band, u32 from, u32 to, bool ms) {
    float* l = d->spectrum[0];
    float* r = d->spectrum[1];
    u32 pos = d->scalefac[1][band];
    float kl, kr;
    if (d->header.id) {
        if (pos >= 7) {
            if (ms) MidSide(l, r, from, to);
            return;
        }
        kl = g_mp3.isRatio[pos][0];
        kr = g_mp3.isRatio[pos][1];
    } else {
        if (pos == d->isMax[1][band]) {
            if (ms) MidSide(l, r, from, to);
            return;
        }
        u32 scale = d->side.gc[0][1].sfCompress & 1;
        kl = g_mp3.isLsf[scale][pos & 31][0];
        kr = g_mp3.isLsf[scale][pos & 31][1];
    }
    for (u32 i = from; i < to; i++) {
        float v = l[i];
        l[i] = v * kl;
        r[i] = v * kr;
    }
}

static bool AnyNonZero(const float* x, u32 from, u32 to) {
    for (u32 i = from; i < to; i++)
        if (x[i] != 0.0f) return true;
    return false;
}

void Mp3Stereo(Mp3Decoder* d, u32 gr, u32 nonzero[2]) {
    const u32 rate = d->header.rateIndex;
    const bool ms = (d->header.modeExt & 2) != 0;
    const bool is = (d->header.modeExt & 1) != 0;
    float* l = d->spectrum[0];
    float* r = d->spectrum[1];
    u32 limit = nonzero[0] > nonzero[1] ? nonzero[0] : nonzero[1];
    nonzero[0] = nonzero[1] = limit;
    if (!is) {
        if (ms) MidSide(l, r, 0, limit);
        return;
    }
    const Mp3GranuleChannel* g = &d->side.gc[gr][1];
    const u16* lb = g_mp3SfbLong[rate];
    const u16* sb = g_mp3SfbShort[rate];
    u32 longBands = 22;  // long bands taking part
    bool longIntensity = true;
    if (IsShort(g)) {
        u32 firstShort = g->mixedBlock ? MixedFirstShortBand(rate) : 0;
        bool shortHasRight = false;
        for (u32 w = 0; w < 3; w++) {
            // The intensity bound of the window: above the last band holding right-channel lines.
            u32 bound = firstShort;
            for (u32 sfb = firstShort; sfb < 13; sfb++) {
                u32 width = sb[sfb + 1] - sb[sfb];
                u32 from = 3u * sb[sfb] + w * width;
                if (AnyNonZero(r, from, from + width)) bound = sfb + 1;
            }
            if (bound > firstShort) shortHasRight = true;
            for (u32 sfb = firstShort; sfb < 13; sfb++) {
                u32 width = sb[sfb + 1] - sb[sfb];
                u32 from = 3u * sb[sfb] + w * width;
                if (sfb < bound) {
                    if (ms) MidSide(l, r, from, from + width);
                } else {
                    u32 band = 3 * (sfb < 12 ? sfb : 11) + w;
                    IntensityBand(d, band, from, from + width, ms);
                }
            }
        }
        if (!g->mixedBlock) {
            nonzero[0] = nonzero[1] = 576;
            return;
        }
        longBands = 0;
        while (longBands < 22 && lb[longBands + 1] <= MIXED_LONG_LINES) longBands++;
        longIntensity = !shortHasRight;
    }
    u32 longEnd = longBands == 22 ? 576 : lb[longBands];
    u32 bound = 0;
    for (u32 sfb = 0; sfb < longBands; sfb++)
        if (AnyNonZero(r, lb[sfb], lb[sfb + 1])) bound = sfb + 1;
    if (!longIntensity) bound = longBands;
    if (ms) MidSide(l, r, 0, bound < longBands ? lb[bound] : longEnd);
    for (u32 sfb = bound; sfb < longBands; sfb++)
        IntensityBand(d, sfb < 21 ? sfb : 20, lb[sfb], lb[sfb + 1], ms);
    if (longBands == 22) {
        nonzero[0] = nonzero[1] = limit;
    } else {
        nonzero[0] = nonzero[1] = 576;
    }
}

// ---- reordering and alias reduction ----

void Mp3ReorderAlias(Mp3Decoder* d, u32 gr, u32 ch, u32 nonzero) {
    const Mp3GranuleChannel* g = &d->side.gc[gr][ch];
    float* xr = d->spectrum[ch];
    u32 aliasBounds;
    if (IsShort(g)) {
        const u32 rate = d->header.rateIndex;
        const u16* sb = g_mp3SfbShort[rate];
        u32 first = g->mixedBlock ? MixedFirstShortBand(rate) : 0;
        // Bands beyond the last non-zero line are all zero either way.
        float tmp[3 * 192];
        for (u32 sfb = first; sfb < 13 && 3u * sb[sfb] < nonzero; sfb++) {
            u32 width = sb[sfb + 1] - sb[sfb];
            u32 base = 3u * sb[sfb];
            for (u32 w = 0; w < 3; w++)
                for (u32 k = 0; k < width; k++) tmp[3 * k + w] = xr[base + w * width + k];
            memcpy(xr + base, tmp, 3 * width * sizeof(float));
        }
        if (!g->mixedBlock) return;
        aliasBounds = 1;
    } else {
        aliasBounds = (nonzero + 17) / 18;
        if (aliasBounds > 31) aliasBounds = 31;
    }
    const float* cs = g_mp3.aliasCs;
    const float* ca = g_mp3.aliasCa;
    for (u32 sbnd = 1; sbnd <= aliasBounds; sbnd++) {
        float* lo = xr + 18 * sbnd - 1;
        float* hi = xr + 18 * sbnd;
        for (u32 i = 0; i < 8; i++) {
            float a = lo[-(i32)i];
            float b = hi[i];
            lo[-(i32)i] = a * cs[i] - b * ca[i];
            hi[i] = b * cs[i] + a * ca[i];
        }
    }
}

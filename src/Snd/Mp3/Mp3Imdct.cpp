// The hybrid filter bank's second half: IMDCT per subband, windowing by block type,
// overlap-add with the previous granule, and the inversion of odd subbands.
#include <immintrin.h>

#include "Snd/Mp3/Mp3Internal.h"
#include "Snd/Mp3/Mp3Tables.h"

// The DCT-IV outputs c of the long IMDCT: c[m] = sum over k of x[k] cos(pi/72 (2m+1)(2k+1)).
static void DctIvSse(const float* x, float* c) {
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0;
    for (u32 k = 0; k < 18; k++) {
        __m128 xk = _mm_set1_ps(x[k]);
        const float* row = g_mp3.imdctCos[k];
        a0 = _mm_add_ps(a0, _mm_mul_ps(xk, _mm_load_ps(row)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(xk, _mm_load_ps(row + 4)));
        a2 = _mm_add_ps(a2, _mm_mul_ps(xk, _mm_load_ps(row + 8)));
        a3 = _mm_add_ps(a3, _mm_mul_ps(xk, _mm_load_ps(row + 12)));
        a4 = _mm_add_ps(a4, _mm_mul_ps(xk, _mm_load_ps(row + 16)));
    }
    _mm_store_ps(c, a0);
    _mm_store_ps(c + 4, a1);
    _mm_store_ps(c + 8, a2);
    _mm_store_ps(c + 12, a3);
    _mm_store_ps(c + 16, a4);
}

__attribute__((target("avx2,fma"))) static void DctIvAvx(const float* x, float* c) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0;
    for (u32 k = 0; k < 18; k++) {
        __m256 xk = _mm256_broadcast_ss(x + k);
        const float* row = g_mp3.imdctCos[k];
        a0 = _mm256_fmadd_ps(xk, _mm256_load_ps(row), a0);
        a1 = _mm256_fmadd_ps(xk, _mm256_load_ps(row + 8), a1);
        a2 = _mm256_fmadd_ps(xk, _mm256_load_ps(row + 16), a2);
    }
    _mm256_storeu_ps(c, a0);
    _mm256_storeu_ps(c + 8, a1);
    _mm256_storeu_ps(c + 16, a2);
}

// The three windowed 12-point IMDCTs of one subband's interleaved windows: outputs 6..29
// of the 36 (res[0..23]). Input 3k + w reaches only the twelve outputs of window w.
static void ShortSse(const float* x, float* res) {
    __m128 a[6];
    for (u32 v = 0; v < 6; v++) a[v] = _mm_setzero_ps();
    for (u32 k = 0; k < 6; k++) {
        for (u32 w = 0; w < 3; w++) {
            __m128 xi = _mm_set1_ps(x[3 * k + w]);
            const float* row = g_mp3.shortMatrix[3 * k + w];
            u32 from = (6 * w) / 4, to = (6 * w + 11) / 4;
            for (u32 v = from; v <= to; v++) a[v] = _mm_add_ps(a[v], _mm_mul_ps(xi, _mm_load_ps(row + 4 * v)));
        }
    }
    for (u32 v = 0; v < 6; v++) _mm_storeu_ps(res + 4 * v, a[v]);
}

__attribute__((target("avx2,fma"))) static void ShortAvx(const float* x, float* res) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0;
    for (u32 k = 0; k < 6; k++) {
        const float* r0 = g_mp3.shortMatrix[3 * k];
        const float* r1 = g_mp3.shortMatrix[3 * k + 1];
        const float* r2 = g_mp3.shortMatrix[3 * k + 2];
        __m256 x0 = _mm256_broadcast_ss(x + 3 * k);
        __m256 x1 = _mm256_broadcast_ss(x + 3 * k + 1);
        __m256 x2 = _mm256_broadcast_ss(x + 3 * k + 2);
        a0 = _mm256_fmadd_ps(x0, _mm256_load_ps(r0), a0);
        a1 = _mm256_fmadd_ps(x0, _mm256_load_ps(r0 + 8), a1);
        a0 = _mm256_fmadd_ps(x1, _mm256_load_ps(r1), a0);
        a1 = _mm256_fmadd_ps(x1, _mm256_load_ps(r1 + 8), a1);
        a2 = _mm256_fmadd_ps(x1, _mm256_load_ps(r1 + 16), a2);
        a1 = _mm256_fmadd_ps(x2, _mm256_load_ps(r2 + 8), a1);
        a2 = _mm256_fmadd_ps(x2, _mm256_load_ps(r2 + 16), a2);
    }
    _mm256_storeu_ps(res, a0);
    _mm256_storeu_ps(res + 8, a1);
    _mm256_storeu_ps(res + 16, a2);
}

// 36-point IMDCT through the 18-point DCT-IV, windowed: y[n] is c[n + 9] for n < 9,
// -c[26 - n] for n < 27 and -c[n - 27] after. out gets the first half added to the
// overlap, the overlap keeps the second half.
static void ImdctLong(const float* x, const float* window, float* out, float* overlap, bool avx) {
    alignas(16) float c[24];
    if (avx)
        DctIvAvx(x, c);
    else
        DctIvSse(x, c);
    for (u32 t = 0; t < 9; t++) {
        out[t] = c[t + 9] * window[t] + overlap[t];
        out[t + 9] = -c[17 - t] * window[t + 9] + overlap[t + 9];
    }
    for (u32 t = 0; t < 9; t++) {
        overlap[t] = -c[8 - t] * window[18 + t];
        overlap[t + 9] = -c[t] * window[27 + t];
    }
}

static void ImdctShort(const float* x, float* out, float* overlap, bool avx) {
    alignas(16) float res[36];
    for (u32 t = 0; t < 6; t++) res[t] = res[30 + t] = 0.0f;
    if (avx)
        ShortAvx(x, res + 6);
    else
        ShortSse(x, res + 6);
    for (u32 t = 0; t < 18; t++) {
        out[t] = res[t] + overlap[t];
        overlap[t] = res[18 + t];
    }
}

void Mp3Hybrid(Mp3Decoder* d, u32 gr, u32 ch, u32 nonzero) {
    const Mp3GranuleChannel* g = &d->side.gc[gr][ch];
    const float* xr = d->spectrum[ch];
    float* overlap = d->overlap[ch];
    float (*rows)[20] = d->subband[ch];
    bool shortBlocks = g->windowSwitching && g->blockType == 2;
    // Subbands above the last one holding a non-zero line take only the overlap. Short
    // blocks are interleaved: a line of a short band may land anywhere in the band's lines.
    u32 limit = 0;
    if (nonzero && shortBlocks) {
        const u16* sb = g_mp3SfbShort[d->header.rateIndex];
        u32 sfb = 0;
        while (sfb < 12 && 3u * sb[sfb + 1] < nonzero) sfb++;
        limit = (3u * sb[sfb + 1] + 17) / 18;
        if (g->mixedBlock && limit < 2) limit = 2;
    } else if (nonzero) {
        limit = (nonzero + 17) / 18 + 1;  // alias reduction reaches one subband further
    }
    if (limit > 32) limit = 32;
    u32 longType = g->windowSwitching ? g->blockType : 0;
    const bool avx = (g_mp3.features & MP3_CPU_AVX2_FMA) != 0;
    for (u32 sb = 0; sb < 32; sb++) {
        float* out = rows[sb];
        float* ov = overlap + 18 * sb;
        if (sb >= limit) {
            for (u32 t = 0; t < 18; t++) {
                out[t] = ov[t];
                ov[t] = 0.0f;
            }
        } else if (shortBlocks && !(g->mixedBlock && sb < 2)) {
            ImdctShort(xr + 18 * sb, out, ov, avx);
        } else {
            u32 type = shortBlocks ? 0 : longType;  // the long part of a mixed block: normal window
            if (type == 2) type = 0;
            ImdctLong(xr + 18 * sb, g_mp3.imdctWindow[type], out, ov, avx);
        }
        if (sb & 1)
            for (u32 t = 1; t < 18; t += 2) out[t] = -out[t];
    }
}

// The hybrid filter bank's second half: IMDCT per subband, windowing by block type,
// overlap-add with the previous granule, and the inversion of odd subbands.
#include <immintrin.h>

#include "Snd/Mp3/Mp3Internal.h"
#include "Snd/Mp3/Mp3Tables.h"

// The 36 windowed outputs of one subband: res = x times the subband's matrix. Two sets of
// accumulators (even and odd lines) keep the additions from waiting on each other.
static void ImdctSse(const float* x, const float (*m)[40], float* res) {
    __m128 a[10], b[10];
    for (u32 v = 0; v < 10; v++) a[v] = b[v] = _mm_setzero_ps();
    for (u32 k = 0; k < 18; k += 2) {
        __m128 x0 = _mm_set1_ps(x[k]);
        __m128 x1 = _mm_set1_ps(x[k + 1]);
        for (u32 v = 0; v < 9; v++) {
            a[v] = _mm_add_ps(a[v], _mm_mul_ps(x0, _mm_load_ps(m[k] + 4 * v)));
            b[v] = _mm_add_ps(b[v], _mm_mul_ps(x1, _mm_load_ps(m[k + 1] + 4 * v)));
        }
    }
    for (u32 v = 0; v < 9; v++) _mm_store_ps(res + 4 * v, _mm_add_ps(a[v], b[v]));
}

__attribute__((target("avx2,fma"))) static void ImdctAvx(const float* x, const float (*m)[40], float* res) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0;
    __m256 b0 = a0, b1 = a0, b2 = a0, b3 = a0, b4 = a0;
    for (u32 k = 0; k < 18; k += 2) {
        __m256 x0 = _mm256_broadcast_ss(x + k);
        __m256 x1 = _mm256_broadcast_ss(x + k + 1);
        const float* r0 = m[k];
        const float* r1 = m[k + 1];
        a0 = _mm256_fmadd_ps(x0, _mm256_load_ps(r0), a0);
        b0 = _mm256_fmadd_ps(x1, _mm256_load_ps(r1), b0);
        a1 = _mm256_fmadd_ps(x0, _mm256_load_ps(r0 + 8), a1);
        b1 = _mm256_fmadd_ps(x1, _mm256_load_ps(r1 + 8), b1);
        a2 = _mm256_fmadd_ps(x0, _mm256_load_ps(r0 + 16), a2);
        b2 = _mm256_fmadd_ps(x1, _mm256_load_ps(r1 + 16), b2);
        a3 = _mm256_fmadd_ps(x0, _mm256_load_ps(r0 + 24), a3);
        b3 = _mm256_fmadd_ps(x1, _mm256_load_ps(r1 + 24), b3);
        a4 = _mm256_fmadd_ps(x0, _mm256_load_ps(r0 + 32), a4);
        b4 = _mm256_fmadd_ps(x1, _mm256_load_ps(r1 + 32), b4);
    }
    _mm256_store_ps(res, _mm256_add_ps(a0, b0));
    _mm256_store_ps(res + 8, _mm256_add_ps(a1, b1));
    _mm256_store_ps(res + 16, _mm256_add_ps(a2, b2));
    _mm256_store_ps(res + 24, _mm256_add_ps(a3, b3));
    _mm256_store_ps(res + 32, _mm256_add_ps(a4, b4));
}

// The first half of the outputs is added to the overlap, the second half is the next one.
static inline void Imdct(const float* x, const float (*m)[40], float* out, float* overlap, bool avx) {
    alignas(32) float res[40];
    if (avx)
        ImdctAvx(x, m, res);
    else
        ImdctSse(x, m, res);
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
            // The overlap of an odd subband is kept inverted already.
            for (u32 t = 0; t < 18; t++) {
                out[t] = ov[t];
                ov[t] = 0.0f;
            }
        } else {
            u32 type = longType;
            if (shortBlocks && g->mixedBlock && sb < 2) type = 0;  // the long part: normal window
            Imdct(xr + 18 * sb, g_mp3.imdctMatrix[type][sb & 1], out, ov, avx);
        }
    }
}

// The 32-band polyphase synthesis: per time slot the matrixing (a 32-point DCT-II whose
// outputs fill the 64-value vector V by symmetry), the 16-block FIFO of V, and the window
// sum that makes 32 PCM samples. The DCT runs on four time slots at once.
#include <immintrin.h>

#include "Snd/Mp3/Mp3Internal.h"
#include "Snd/Mp3/Mp3Tables.h"

// X[k] = sum over n of x[n] cos(k (2n + 1) pi / 2N), in place, by halving; each value holds
// four time slots.
template <u32 N, u32 Level>
static inline void Dct(__m128* x) {
    __m128 a[N / 2], b[N / 2];
    const float* coef = g_mp3.dctCoef[Level];
    for (u32 n = 0; n < N / 2; n++) {
        __m128 lo = x[n], hi = x[N - 1 - n];
        a[n] = _mm_add_ps(lo, hi);
        b[n] = _mm_mul_ps(_mm_sub_ps(lo, hi), _mm_set1_ps(coef[n]));
    }
    Dct<N / 2, Level + 1>(a);
    Dct<N / 2, Level + 1>(b);
    for (u32 k = 0; k < N / 2 - 1; k++) {
        x[2 * k] = a[k];
        x[2 * k + 1] = _mm_add_ps(b[k], b[k + 1]);
    }
    x[N - 2] = a[N / 2 - 1];
    x[N - 1] = b[N / 2 - 1];
}
template <>
inline void Dct<1, 5>(__m128*) {}

// Fills the newest V block from one slot's DCT outputs.
static inline void FillBlock(const float* x, float* block) {
    float* first = block;
    float* second = block + 32;
    for (u32 j = 0; j < 16; j++) first[j] = x[j + 16];
    first[16] = 0.0f;
    for (u32 j = 17; j < 32; j++) first[j] = -x[48 - j];
    for (u32 j = 0; j <= 16; j++) second[j] = -x[16 - j];
    for (u32 j = 17; j < 32; j++) second[j] = -x[j - 16];
}

static inline void Store(const i16* pcm, i16* dst, u32 stride) {
    if (stride == 1) {
        for (u32 j = 0; j < 32; j++) dst[j] = pcm[j];
    } else {
        for (u32 j = 0; j < 32; j++) dst[j * stride] = pcm[j];
    }
}

// The window sum: out[j] = sum over the 16 blocks (newest first) of the block's first half
// (even age) or second half (odd age) at j, times D[32 age + j], rounded to nearest and
// saturated to 16 bits.
static void WindowSse(float (*ring)[64], u32 newest, i16* dst, u32 stride) {
    const float* window = g_mp3.synthWindow;
    alignas(16) i16 pcm[32];
    for (u32 j = 0; j < 32; j += 8) {
        __m128 acc0 = _mm_setzero_ps();
        __m128 acc1 = _mm_setzero_ps();
        for (u32 age = 0; age < 16; age++) {
            const float* v = ring[(newest + age) & 15] + (age & 1) * 32 + j;
            const float* w = window + 32 * age + j;
            acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_load_ps(v), _mm_load_ps(w)));
            acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_load_ps(v + 4), _mm_load_ps(w + 4)));
        }
        __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(acc0), _mm_cvtps_epi32(acc1));
        _mm_store_si128((__m128i*)(pcm + j), packed);
    }
    Store(pcm, dst, stride);
}

// The same with 8-wide fused multiply-adds.
__attribute__((target("avx2,fma"))) static void WindowAvx(float (*ring)[64], u32 newest, i16* dst, u32 stride) {
    const float* window = g_mp3.synthWindow;
    __m256 acc0 = _mm256_setzero_ps(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    for (u32 age = 0; age < 16; age++) {
        const float* v = ring[(newest + age) & 15] + (age & 1) * 32;
        const float* w = window + 32 * age;
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(v), _mm256_load_ps(w), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(v + 8), _mm256_load_ps(w + 8), acc1);
        acc2 = _mm256_fmadd_ps(_mm256_loadu_ps(v + 16), _mm256_load_ps(w + 16), acc2);
        acc3 = _mm256_fmadd_ps(_mm256_loadu_ps(v + 24), _mm256_load_ps(w + 24), acc3);
    }
    __m256i i01 = _mm256_packs_epi32(_mm256_cvtps_epi32(acc0), _mm256_cvtps_epi32(acc1));
    __m256i i23 = _mm256_packs_epi32(_mm256_cvtps_epi32(acc2), _mm256_cvtps_epi32(acc3));
    // The packs work per 128-bit lane: restore the order of the 16-bit values.
    i01 = _mm256_permute4x64_epi64(i01, 0xD8);
    i23 = _mm256_permute4x64_epi64(i23, 0xD8);
    alignas(32) i16 pcm[32];
    _mm256_store_si256((__m256i*)pcm, i01);
    _mm256_store_si256((__m256i*)(pcm + 16), i23);
    Store(pcm, dst, stride);
}

void Mp3Synthesize(Mp3Decoder* d, u32 ch, i16* out, u32 stride) {
    const bool avx = (g_mp3.features & MP3_CPU_AVX2_FMA) != 0;
    float (*rows)[20] = d->subband[ch];
    float (*ring)[64] = d->synthRing[ch];
    u32 newest = d->synthOffset[ch];
    for (u32 t0 = 0; t0 < 18; t0 += 4) {
        __m128 x[32];
        for (u32 k = 0; k < 32; k++) x[k] = _mm_load_ps(rows[k] + t0);
        Dct<32, 0>(x);
        alignas(16) float slot[4][32];
        for (u32 k = 0; k < 32; k += 4) {
            __m128 r0 = x[k], r1 = x[k + 1], r2 = x[k + 2], r3 = x[k + 3];
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(slot[0] + k, r0);
            _mm_store_ps(slot[1] + k, r1);
            _mm_store_ps(slot[2] + k, r2);
            _mm_store_ps(slot[3] + k, r3);
        }
        for (u32 s = 0; s < 4 && t0 + s < 18; s++) {
            newest = (newest - 1) & 15;
            FillBlock(slot[s], ring[newest]);
            if (avx)
                WindowAvx(ring, newest, out + (t0 + s) * 32 * stride, stride);
            else
                WindowSse(ring, newest, out + (t0 + s) * 32 * stride, stride);
        }
    }
    d->synthOffset[ch] = newest;
}

// SHA-1 and SHA-256 (FIPS 180): 64-byte blocks, a 64-bit bit count, padding with 0x80,
// zeros and the big-endian bit count. The SHA-1 state words are the digest buffer itself
// and are left in memory order, so the digest is each state word stored little-endian.
#include "Base/Crypt/CptHash.h"

#include <cpuid.h>
#include <immintrin.h>
#include <string.h>

#include "Base/Rtl/EdError.h"

namespace {

// Computes a digest over a list of buffers as one continuous message. CptHash keeps the running
// state in a HashState on its own stack: HashInit loads the initial words and picks a block
// function, HashUpdate feeds it whole 64-byte blocks and buffers the remainder, and HashFinal pads
// and writes the digest. Each algorithm has a portable and an SHA-instruction block function with
// the same signature and the same state layout, so either can serve a given hash. The file-level
// flag behind CptHashSetAccel and the processor check decide between them.
typedef void (*BlockFn)(u32* state, const u8* data, size_t blocks);

// The count must be 1 to 31: with 0 the opposite shift would be by 32, which is undefined for a
// 32-bit value.
inline u32 Rol(u32 v, int s) { return (v << s) | (v >> (32 - s)); }
inline u32 Ror(u32 v, int s) { return (v >> s) | (v << (32 - s)); }
// Assembling the word from single bytes works at any alignment, so block functions can read
// straight from the caller's buffer.
inline u32 LoadBe32(const u8* p) {
    return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | (u32)p[3];
}

// ---------------------------------------------------------------------------------------
// Portable block functions.

void Sha1BlocksPortable(u32* h, const u8* data, size_t blocks) {
    // A ring of the last 16 schedule words replaces the full 80-word table; each new word
    // overwrites the one 16 rounds older.
    u32 w[16];
    while (blocks--) {
        for (int i = 0; i < 16; ++i) w[i] = LoadBe32(data + 4 * i);
        u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
// Indices modulo 16 stand for t-3, t-8, t-14 and t-16: for i = 16 they are slots 13, 8, 2 and 0,
// and the result lands in slot 0. The macro stores as it computes, so each round must evaluate it
// exactly once and in order.
#define SHA1_W(i) (w[(i) & 15] = Rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define SHA1_STEP(f, k, wi)                          \
    do {                                             \
        u32 t = Rol(a, 5) + (f) + e + (k) + (wi);    \
        e = d;                                       \
        d = c;                                       \
        c = Rol(b, 30);                              \
        b = a;                                       \
        a = t;                                       \
    } while (0)
        // The first 16 rounds use the message words as loaded; from round 16 on the ring must be
        // advanced before each use.
        for (int i = 0; i < 16; ++i) SHA1_STEP((b & c) | (~b & d), 0x5A827999u, w[i]);
        for (int i = 16; i < 20; ++i) SHA1_STEP((b & c) | (~b & d), 0x5A827999u, SHA1_W(i));
        for (int i = 20; i < 40; ++i) SHA1_STEP(b ^ c ^ d, 0x6ED9EBA1u, SHA1_W(i));
        for (int i = 40; i < 60; ++i) SHA1_STEP((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, SHA1_W(i));
        for (int i = 60; i < 80; ++i) SHA1_STEP(b ^ c ^ d, 0xCA62C1D6u, SHA1_W(i));
#undef SHA1_STEP
#undef SHA1_W
        // Adding the working variables to the previous state chains the blocks, so blocks must be
        // processed in message order.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        data += 64;
    }
}

// One constant per round, in round order; the accelerated version loads them four at a time from
// the same table.
const u32 kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

void Sha256BlocksPortable(u32* h, const u8* data, size_t blocks) {
    u32 w[16];
    while (blocks--) {
        for (int i = 0; i < 16; ++i) w[i] = LoadBe32(data + 4 * i);
        u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            u32 wi;
            if (i < 16) {
                wi = w[i];
            } else {
                // With i = 16 the slots are 1 (t-15), 14 (t-2), 9 (t-7) and 0 (t-16); slot 0 is
                // read before it is overwritten.
                u32 w15 = w[(i + 1) & 15], w2 = w[(i + 14) & 15];
                u32 s0 = Ror(w15, 7) ^ Ror(w15, 18) ^ (w15 >> 3);
                u32 s1 = Ror(w2, 17) ^ Ror(w2, 19) ^ (w2 >> 10);
                wi = w[i & 15] = w[i & 15] + s0 + w[(i + 9) & 15] + s1;
            }
            u32 t1 = hh + (Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + wi;
            u32 t2 = (Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
        data += 64;
    }
}

// ---------------------------------------------------------------------------------------
// Block functions on the processor's SHA instructions.

__attribute__((target("sha,sse4.1,ssse3"))) void Sha1BlocksAccel(u32* h, const u8* data, size_t blocks) {
    // Reverses the 16 bytes: big-endian words, first word in the top lane.
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // Shuffle 0x1B reverses the lanes, putting a in the top lane where the SHA-1 instructions
    // expect it.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)h), 0x1B);
    // E sits alone in the top lane. The three zero lanes matter: the first round group adds
    // message words to this register, and only the first of them may be mixed with E.
    __m128i e0 = _mm_set_epi32((int)h[4], 0, 0, 0);
    while (blocks--) {
        const __m128i abcdSave = abcd, eSave = e0;
        __m128i e1, m0, m1, m2, m3;
        m0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 0)), reverse);
        m1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16)), reverse);
        m2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 32)), reverse);
        m3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 48)), reverse);
// Does four rounds. sha1nexte rotates the A saved before the previous group by 30, which is the E
// now due, and adds it to the message words. The current abcd is saved first because its A
// supplies E for the next group; e0 and e1 alternate in these roles, so EVEN and ODD must
// alternate too.
#define SHA1_EVEN(m, f)                       \
    e0 = _mm_sha1nexte_epu32(e0, m);          \
    e1 = abcd;                                \
    abcd = _mm_sha1rnds4_epu32(abcd, e0, f);
#define SHA1_ODD(m, f)                        \
    e1 = _mm_sha1nexte_epu32(e1, m);          \
    e0 = abcd;                                \
    abcd = _mm_sha1rnds4_epu32(abcd, e1, f);
// Replaces the oldest four schedule words a with the next four, given the 16 latest words in order
// a, b, c, d. It has to run before the rounds that consume a.
#define SHA1_NEXT(a, b, c, d) a = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(a, b), c), d);
        // Rounds 0-3: E enters by addition, later groups derive it from the saved A.
        e0 = _mm_add_epi32(e0, m0);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        SHA1_ODD(m1, 0)
        SHA1_EVEN(m2, 0)
        SHA1_ODD(m3, 0)
        SHA1_NEXT(m0, m1, m2, m3) SHA1_EVEN(m0, 0)
        SHA1_NEXT(m1, m2, m3, m0) SHA1_ODD(m1, 1)
        SHA1_NEXT(m2, m3, m0, m1) SHA1_EVEN(m2, 1)
        SHA1_NEXT(m3, m0, m1, m2) SHA1_ODD(m3, 1)
        SHA1_NEXT(m0, m1, m2, m3) SHA1_EVEN(m0, 1)
        SHA1_NEXT(m1, m2, m3, m0) SHA1_ODD(m1, 1)
        SHA1_NEXT(m2, m3, m0, m1) SHA1_EVEN(m2, 2)
        SHA1_NEXT(m3, m0, m1, m2) SHA1_ODD(m3, 2)
        SHA1_NEXT(m0, m1, m2, m3) SHA1_EVEN(m0, 2)
        SHA1_NEXT(m1, m2, m3, m0) SHA1_ODD(m1, 2)
        SHA1_NEXT(m2, m3, m0, m1) SHA1_EVEN(m2, 2)
        SHA1_NEXT(m3, m0, m1, m2) SHA1_ODD(m3, 3)
        SHA1_NEXT(m0, m1, m2, m3) SHA1_EVEN(m0, 3)
        SHA1_NEXT(m1, m2, m3, m0) SHA1_ODD(m1, 3)
        SHA1_NEXT(m2, m3, m0, m1) SHA1_EVEN(m2, 3)
        SHA1_NEXT(m3, m0, m1, m2) SHA1_ODD(m3, 3)
#undef SHA1_EVEN
#undef SHA1_ODD
#undef SHA1_NEXT
        e0 = _mm_sha1nexte_epu32(e0, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
        data += 64;
    }
    _mm_storeu_si128((__m128i*)h, _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = (u32)_mm_extract_epi32(e0, 3);
}

__attribute__((target("sha,sse4.1,ssse3"))) void Sha256BlocksAccel(u32* h, const u8* data, size_t blocks) {
    // Byte swap within each word.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The SHA-256 instructions want the state split as ABEF and CDGH, not in the memory order a to
    // h, so the words are regrouped once before the loop and restored once after it.
    __m128i t = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)h), 0xB1);            // CDAB
    __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(h + 4)), 0x1B);     // EFGH
    __m128i s0 = _mm_alignr_epi8(t, s1, 8);                                             // ABEF
    s1 = _mm_blend_epi16(s1, t, 0xF0);                                                  // CDGH
    const __m128i* k = (const __m128i*)kSha256K;
    while (blocks--) {
        const __m128i s0Save = s0, s1Save = s1;
        __m128i m[4], msg;
        for (int i = 0; i < 4; ++i) m[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * i)), swap);
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            __m128i& cur = m[g & 3];
            if (g >= 4) {
                // Builds four schedule words: msg1 combines t-16 with sigma0 of t-15, the alignr
                // picks the words at t-7, and msg2 adds sigma1 of t-2. For g = 4 the alignr yields
                // words 9 to 12.
                __m128i x = _mm_sha256msg1_epu32(cur, m[(g + 1) & 3]);
                x = _mm_add_epi32(x, _mm_alignr_epi8(m[(g + 3) & 3], m[(g + 2) & 3], 4));
                cur = _mm_sha256msg2_epu32(x, m[(g + 3) & 3]);
            }
            msg = _mm_add_epi32(cur, _mm_loadu_si128(k + g));
            // Each instruction does two rounds with the low two words of msg and returns the new
            // ABEF; the old ABEF serves as the new CDGH. The registers therefore swap roles after
            // the first call and swap back after the second, for which 0x0E moves the upper two
            // words down.
            s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
            s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E));
        }
        s0 = _mm_add_epi32(s0, s0Save);
        s1 = _mm_add_epi32(s1, s1Save);
        data += 64;
    }
    t = _mm_shuffle_epi32(s0, 0x1B);                      // FEBA
    s1 = _mm_shuffle_epi32(s1, 0xB1);                     // DCHG
    _mm_storeu_si128((__m128i*)h, _mm_blend_epi16(t, s1, 0xF0));       // DCBA
    _mm_storeu_si128((__m128i*)(h + 4), _mm_alignr_epi8(s1, t, 8));    // HGFE
}

// Returns false when a CPUID leaf is not available. SSSE3 and SSE4.1 are tested as well because
// the accelerated functions use their shuffles, blends and extracts.
bool CpuHasSha() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    if (!(c & (1u << 9)) || !(c & (1u << 19))) return false;  // SSSE3, SSE4.1
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 29)) != 0;  // SHA
}

// Zero until its initializer runs, so a hash computed earlier during static initialization takes
// the portable path and gets the same digest.
const bool s_cpuSha = CpuHasSha();
u32 s_accel = 1;

BlockFn Sha1Blocks() { return s_accel && s_cpuSha ? Sha1BlocksAccel : Sha1BlocksPortable; }
BlockFn Sha256Blocks() { return s_accel && s_cpuSha ? Sha256BlocksAccel : Sha256BlocksPortable; }

// ---------------------------------------------------------------------------------------
// Running hash state on the caller's stack.

struct HashState {
    u32 state[8];
    u64 bytes;
    u32 used;
    u32 words;  // 5 or 8
    BlockFn blocks;
    u8 buffer[64];
};

// The block function is chosen once per hash, so a later CptHashSetAccel call affects only hashes
// started after it. Any kind other than SHA-1 is set up as SHA-256; CptHash checks the range
// beforehand.
void HashInit(HashState* s, u32 kind) {
    static const u32 sha1Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    static const u32 sha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    if (kind == CPT_HASH_SHA1) {
        memcpy(s->state, sha1Init, sizeof sha1Init);
        s->words = 5;
        s->blocks = Sha1Blocks();
    } else {
        memcpy(s->state, sha256Init, sizeof sha256Init);
        s->words = 8;
        s->blocks = Sha256Blocks();
    }
    s->bytes = 0;
    s->used = 0;
}

void HashUpdate(HashState* s, const u8* p, size_t n) {
    s->bytes += n;
    // A partly filled buffer must be completed first to keep the byte order. With used = 60 and n
    // = 100, 4 bytes finish the buffered block, 64 are hashed in place and 32 stay in the buffer.
    if (s->used) {
        size_t take = 64 - s->used;
        if (take > n) take = n;
        memcpy(s->buffer + s->used, p, take);
        s->used += (u32)take;
        p += take;
        n -= take;
        if (s->used < 64) return;
        s->blocks(s->state, s->buffer, 1);
        s->used = 0;
    }
    if (n >= 64) {
        size_t whole = n / 64;
        s->blocks(s->state, p, whole);
        p += whole * 64;
        n -= whole * 64;
    }
    if (n) {
        memcpy(s->buffer, p, n);
        s->used = (u32)n;
    }
}

void HashFinal(HashState* s, u8* digest) {
    // Taken from the message length alone; the padding below bypasses HashUpdate and is not
    // counted.
    u64 bits = s->bytes * 8;
    u32 used = s->used;
    s->buffer[used++] = 0x80;
    // The last 8 bytes of the final block hold the bit count. A 55-byte tail gives used = 56 and
    // still fits; a 56-byte tail gives 57, so this block is zero-filled and compressed and the
    // count goes into another one.
    if (used > 56) {
        memset(s->buffer + used, 0, 64 - used);
        s->blocks(s->state, s->buffer, 1);
        used = 0;
    }
    memset(s->buffer + used, 0, 56 - used);
    for (int i = 0; i < 8; ++i) s->buffer[56 + i] = (u8)(bits >> (56 - 8 * i));
    s->blocks(s->state, s->buffer, 1);
    if (s->words == 5) {
        memcpy(digest, s->state, 20);  // state words in memory order
    } else {
        for (int i = 0; i < 8; ++i) {
            u32 v = s->state[i];
            digest[4 * i] = (u8)(v >> 24);
            digest[4 * i + 1] = (u8)(v >> 16);
            digest[4 * i + 2] = (u8)(v >> 8);
            digest[4 * i + 3] = (u8)v;
        }
    }
}

}  // namespace

// Buffer boundaries leave no trace in the digest: "ab" and "c" hash like "abc". A count of 0 gives
// the digest of the empty message.
void CptHash(u32 kind, void* digest, u32 count, const u32 lengths[], const void* const pointers[]) {
    if (kind > CPT_HASH_SHA256) EdAssertFail("kind <= CPT_HASH_SHA256", "CptHash", __LINE__);
    HashState s;
    HashInit(&s, kind);
    for (u32 k = 0; k < count; ++k) {
        // An empty buffer is skipped without touching its pointer, which may then be null.
        if (lengths[k]) HashUpdate(&s, (const u8*)pointers[k], lengths[k]);
    }
    HashFinal(&s, (u8*)digest);
}

void CptHashBuffer(u32 kind, void* digest, const void* data, u32 bytes) {
    // The addresses of the two parameters serve as one-element arrays.
    CptHash(kind, digest, 1, &bytes, &data);
}

// Any nonzero value is stored as 1. Enabling does not force the SHA instructions; the processor
// check still applies.
u32 CptHashSetAccel(u32 enable) {
    u32 old = s_accel;
    s_accel = enable ? 1 : 0;
    return old;
}

// The RC4 key schedule and generator.
#include "Base/Crypt/CptRc4.h"

#include <string.h>

#include "Base/Rtl/EdError.h"

void CptRc4Init(CptRc4State* state, const void* key, u32 length) {
    ED_ASSERT(length != 0 && key, "CptRc4", __LINE__);
    const u8* k = (const u8*)key;
    u8* s = state->s;
    for (u32 x = 0; x < 256; ++x) s[x] = (u8)x;
    u32 j = 0;
    for (u32 x = 0, m = 0; x < 256; ++x) {
        u8 t = s[x];
        j = (j + t + k[m]) & 255;
        s[x] = s[j];
        s[j] = t;
        if (++m == length) m = 0;
    }
    state->i = 0;
    state->j = 0;
}

namespace {

// One step of the generator: swaps two entries and answers the next stream byte. The
// indexes are bytes, so their sums wrap at 256 by themselves.
inline u8 CptRc4Step(u8* s, u8* a, u8* b) {
    u8 i = (u8)(*a + 1);
    u8 si = s[i];
    u8 j = (u8)(*b + si);
    u8 sj = s[j];
    s[i] = sj;
    s[j] = si;
    *a = i;
    *b = j;
    return s[(u8)(si + sj)];
}

}  // namespace

void CptRc4Crypt(CptRc4State* state, u32 n, const void* in, void* out) {
    const u8* src = (const u8*)in;
    u8* dst = (u8*)out;
    u8* s = state->s;
    u8 a = (u8)state->i, b = (u8)state->j;
    u32 k = 0;
    // Eight bytes of the stream are gathered in a word and applied with one XOR.
    for (; k + 8 <= n; k += 8) {
        u64 stream = 0;
        for (u32 t = 0; t < 8; ++t) stream |= (u64)CptRc4Step(s, &a, &b) << (8 * t);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        stream = __builtin_bswap64(stream);
#endif
        u64 word;
        memcpy(&word, src + k, 8);
        word ^= stream;
        memcpy(dst + k, &word, 8);
    }
    for (; k < n; ++k) dst[k] = src[k] ^ CptRc4Step(s, &a, &b);
    state->i = a;
    state->j = b;
}

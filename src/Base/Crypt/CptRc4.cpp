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

// The generator's position: the next index i with its entry s[i] already read, and j. The
// entry of the index after i is read before the swap writes, so that the next step does not
// wait for the stores; when the swap wrote that entry (j is the next index) the value read is
// replaced by the one written there.
struct CptRc4Cursor {
    u32 i;
    u32 si;
    u32 j;
};

inline u8 CptRc4Step(u8* s, CptRc4Cursor* c) {
    u32 i = c->i, si = c->si;
    u32 j = (c->j + si) & 255;
    u32 sj = s[j];
    u32 next = (i + 1) & 255;
    u32 snext = s[next];
    s[i] = (u8)sj;
    s[j] = (u8)si;
    u8 out = s[(si + sj) & 255];
    if (next == j) snext = si;
    c->i = next;
    c->si = snext;
    c->j = j;
    return out;
}

}  // namespace

void CptRc4Crypt(CptRc4State* state, u32 n, const void* in, void* out) {
    if (n == 0) return;
    const u8* src = (const u8*)in;
    u8* dst = (u8*)out;
    u8* s = state->s;
    CptRc4Cursor c;
    c.i = (state->i + 1) & 255;
    c.si = s[c.i];
    c.j = state->j & 255;
    u32 k = 0;
    // Eight bytes of the stream are gathered in a word and applied with one XOR.
    for (; k + 8 <= n; k += 8) {
        u64 stream = 0;
        for (u32 t = 0; t < 8; ++t) stream |= (u64)CptRc4Step(s, &c) << (8 * t);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        stream = __builtin_bswap64(stream);
#endif
        u64 word;
        memcpy(&word, src + k, 8);
        word ^= stream;
        memcpy(dst + k, &word, 8);
    }
    for (; k < n; ++k) dst[k] = src[k] ^ CptRc4Step(s, &c);
    state->i = (c.i - 1) & 255;
    state->j = c.j;
}

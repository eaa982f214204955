// The RC4 key schedule and generator.
#include "Base/Crypt/CptRc4.h"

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

void CptRc4Crypt(CptRc4State* state, u32 n, const void* in, void* out) {
    const u8* src = (const u8*)in;
    u8* dst = (u8*)out;
    u8* s = state->s;
    u32 a = state->i, b = state->j;
    for (u32 k = 0; k < n; ++k) {
        a = (a + 1) & 255;
        u32 sa = s[a];
        b = (b + sa) & 255;
        u32 sb = s[b];
        s[a] = (u8)sb;
        s[b] = (u8)sa;
        dst[k] = src[k] ^ s[(sa + sb) & 255];
    }
    state->i = a;
    state->j = b;
}

// The RC4 stream cipher at its lowest level: a permutation state, its key schedule and the
// generator. Key objects and connection ciphers build on it.
#pragma once
#include "Base/Rtl/Types.h"

struct CptRc4State {
    u8 s[256];
    u32 i;
    u32 j;
};

// The standard key schedule over length key bytes (length at least 1); the stream starts at
// its first byte.
void CptRc4Init(CptRc4State* state, const void* key, u32 length);
// Writes n input bytes XORed with the next n bytes of the stream; in may equal out.
void CptRc4Crypt(CptRc4State* state, u32 n, const void* in, void* out);

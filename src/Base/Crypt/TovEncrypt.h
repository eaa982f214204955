// Credential encryption: two payment texts joined as "first:second" in UTF-8 and
// encrypted with RSAES-OAEP (SHA-1, empty label, MGF1 with SHA-1) under the
// authentication service's 2048-bit public key (exponent 65537).
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    TOV_KEY_BYTES = 256,                        // k: the modulus length in bytes
    TOV_HASH_BYTES = 20,                        // hLen
    TOV_MESSAGE_MAX = TOV_KEY_BYTES - 42,       // longest UTF-8 message OAEP takes
};

// Encrypts the UTF-8 form of first + ":" + second into out (capacity bytes, at least
// TOV_KEY_BYTES) and returns the ciphertext length, TOV_KEY_BYTES. A joined text longer
// than TOV_MESSAGE_MAX bytes of UTF-8 is refused: the result is 0 and out is untouched.
u32 TovEncryptTexts(u32 capacity, u8* out, const wchar* first, const wchar* second);

// OAEP encoding of the mLen-byte message m into the k-byte block em, with a fresh seed
// from the entropy pool. mLen above k - 42 is a broken invariant.
void TovOaepEncode(u32 k, u8* em, u32 mLen, const u8* m);
// XORs MGF1-SHA-1(seed) over the target.
void TovMgf1Xor(const u8* seed, u32 seedLength, u8* target, u32 targetLength);
// SHA-1 in the standard byte order.
void TovSha1Be(const void* data, u32 length, u8 out[TOV_HASH_BYTES]);
// dst = src in reverse byte order; dst may be src.
void TovReverseBytes(u8* dst, const u8* src, u32 n);

// Test hook: encrypt under another modulus (TOV_KEY_BYTES little-endian bytes); null
// restores the service's key.
void TovSetPublicKey(const u8* modulus);

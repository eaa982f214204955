// SHA-1 and SHA-256 over one or several buffers.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    CPT_HASH_SHA1 = 0,    // 20-byte digest: the five state words, each stored little-endian
    CPT_HASH_SHA256 = 1,  // 32-byte digest in the standard big-endian order
};

enum : u32 {
    CPT_SHA1_BYTES = 20,
    CPT_SHA256_BYTES = 32,
};

// The digest of the concatenation of count buffers (lengths[k] bytes at pointers[k]).
// A kind other than 0 or 1 is a broken invariant.
void CptHash(u32 kind, void* digest, u32 count, const u32 lengths[], const void* const pointers[]);
// CptHash over one buffer.
void CptHashBuffer(u32 kind, void* digest, const void* data, u32 bytes);

// Test hook: 0 forces the portable block functions, 1 (the default) lets the processor's
// SHA instructions run where it has them. Returns the previous setting.
u32 CptHashSetAccel(u32 enable);

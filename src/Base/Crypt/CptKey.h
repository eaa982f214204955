// RC4 key objects behind HCryptKey handles, and the derivation that turns key material of
// any length into a 20-byte RC4 key.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"

// A key handle: type name "HCryptKey", access key 'cryp'. Closed with HandleClose.
typedef Handle HCryptKey;

enum : u32 {
    CPT_KEY_RC4 = 2,  // the only key kind
    CPT_KEY_DERIVED_BYTES = 20,
};
constexpr u32 CPT_KEY_ACCESS = HandleKey("cryp");

// A new RC4 key over keyLength bytes (kind must be CPT_KEY_RC4, the key not empty).
HCryptKey CptKeyCreate(u32 kind, u32 keyLength, const void* keyBytes);
// Sizes out to n bytes and fills it with the n input bytes XORed with the next n bytes of
// the key's stream; successive calls continue one stream. in may be out's own block.
void CptKeyApply(HCryptKey key, Array<u8>* out, u32 n, const void* in);
// Writes the 20-byte RC4 key derived from length bytes of material into out.
void CptKeyDerive(u32 kind, u32 length, const void* material, Array<u8>* out);

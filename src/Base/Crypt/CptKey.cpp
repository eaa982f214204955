// RC4 key objects and key derivation.
#include "Base/Crypt/CptKey.h"

#include <new>

#include "Base/Crypt/CptRc4.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

namespace {

// A key object; its operations are the handle object's destroy, then crypt and a query.
struct CptKeyObject : HandleObject {
    virtual void Crypt(Array<u8>* out, u32 n, const u8* in) = 0;
    virtual u32 Query() { return 1; }
};

struct CptRc4Key : CptKeyObject {
    CptRc4State state;

    CptRc4Key(const u8* key, u32 length) { CptRc4Init(&state, key, length); }

    void Crypt(Array<u8>* out, u32 n, const u8* in) override {
        // Input inside the array's own block lies within its count, so the block only
        // grows for input from elsewhere: nothing of the old contents is kept.
        if (out->capacity < n) out->SetAlloc(n, 0);
        out->count = n;
        CptRc4Crypt(&state, n, in, out->data);
    }
};

inline u32 KeyRol(u32 v, int s) { return (v << s) | (v >> (32 - s)); }

}  // namespace

HCryptKey CptKeyCreate(u32 kind, u32 keyLength, const void* keyBytes) {
    if (kind != CPT_KEY_RC4) EdAssertFail("kind == CPT_KEY_RC4", "CptKey", __LINE__);
    if (keyLength == 0) EdAssertFail("keyLength", "CptKey", __LINE__);
    if (!keyBytes) EdAssertFail("keyBytes", "CptKey", __LINE__);
    void* block = MemAlloc(sizeof(CptRc4Key), 0, "CptKey", __LINE__);
    CptRc4Key* key = new (block) CptRc4Key((const u8*)keyBytes, keyLength);
    return HandleCreate(key, "HCryptKey", CPT_KEY_ACCESS, nullptr, nullptr);
}

void CptKeyApply(HCryptKey key, Array<u8>* out, u32 n, const void* in) {
    CptKeyObject* object = static_cast<CptKeyObject*>(HandleGetObject(key, CPT_KEY_ACCESS));
    if (!object) EdAssertFail("key", "CptKey", __LINE__);
    if (n && !in) EdAssertFail("in", "CptKey", __LINE__);
    object->Crypt(out, n, (const u8*)in);
}

void CptKeyDerive(u32 kind, u32 length, const void* material, Array<u8>* out) {
    if (kind != CPT_KEY_RC4) EdAssertFail("kind == CPT_KEY_RC4", "CptKey", __LINE__);
    if (length == 0 || !material) EdAssertFail("length && material", "CptKey", __LINE__);
    const u8* m = (const u8*)material;

    // Shorter material repeats to 20 bytes; longer material folds in by XOR.
    u8 k[CPT_KEY_DERIVED_BYTES];
    for (u32 x = 0, y = 0; x < CPT_KEY_DERIVED_BYTES; ++x) {
        k[x] = m[y];
        if (++y == length) y = 0;
    }
    for (u32 x = CPT_KEY_DERIVED_BYTES; x < length; ++x) k[x % CPT_KEY_DERIVED_BYTES] ^= m[x];

    u32 w[5];
    for (int x = 0; x < 5; ++x)
        w[x] = (u32)k[4 * x] | ((u32)k[4 * x + 1] << 8) | ((u32)k[4 * x + 2] << 16) | ((u32)k[4 * x + 3] << 24);

    // Rounds 0-4 of the SHA-1 compression from its initial value, W0-W4 as message words.
    u32 a = 0x67452301, b = 0xEFCDAB89, c = 0x98BADCFE, d = 0x10325476, e = 0xC3D2E1F0;
    for (int t = 0; t < 5; ++t) {
        u32 tmp = KeyRol(a, 5) + ((b & c) | (~b & d)) + e + 0x5A827999u + w[t];
        e = d;
        d = c;
        c = KeyRol(b, 30);
        b = a;
        a = tmp;
    }
    w[0] += a;
    w[1] += b;
    w[2] += c;
    w[3] += d;
    w[4] += e;

    if (out->capacity < CPT_KEY_DERIVED_BYTES) out->SetAlloc(CPT_KEY_DERIVED_BYTES, 0);
    out->count = CPT_KEY_DERIVED_BYTES;
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 4; ++y) out->data[4 * x + y] = (u8)(w[x] >> (8 * y));
}

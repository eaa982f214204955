// Credential encryption for the store's payment message.
#include "Base/Crypt/TovEncrypt.h"

#include <string.h>

#include "Base/Crypt/BigNum.h"
#include "Base/Crypt/CptHash.h"
#include "Base/Crypt/GmEntropy.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

// The authentication service's public key: the modulus as little-endian bytes.
const u8 kServiceModulus[TOV_KEY_BYTES] = {
    0x5F, 0xCE, 0x4F, 0x70, 0x44, 0xAF, 0x3F, 0x7F, 0xE5, 0x50, 0xA1, 0x65, 0x40, 0xA8, 0x93, 0x3E,
    0x47, 0xCA, 0x13, 0x0B, 0x5A, 0xBE, 0xCE, 0x0C, 0x7E, 0x96, 0xB1, 0x87, 0x31, 0x8E, 0xE5, 0x36,
    0x71, 0xC6, 0x07, 0xEC, 0x7D, 0xF5, 0xC5, 0xA5, 0x93, 0x29, 0x95, 0xD1, 0x23, 0xFC, 0xB7, 0xDC,
    0x6F, 0x32, 0x67, 0x77, 0x7A, 0x75, 0x83, 0x1C, 0x9B, 0x37, 0x6B, 0x9D, 0xC7, 0x0F, 0x97, 0x78,
    0x13, 0xAB, 0xDD, 0xD5, 0x53, 0xA1, 0xB7, 0x5F, 0xEC, 0x4B, 0xAF, 0x25, 0xFC, 0x30, 0xCF, 0x4F,
    0xF7, 0x10, 0x21, 0x40, 0x23, 0x23, 0xD9, 0x7B, 0x49, 0xF1, 0x3D, 0x9E, 0x18, 0x0B, 0x6E, 0xE5,
    0x5C, 0x87, 0xC4, 0x6F, 0x6C, 0x0F, 0xD9, 0x17, 0xE0, 0x47, 0x69, 0x11, 0x18, 0x6D, 0x48, 0xCC,
    0x30, 0x09, 0x7A, 0x28, 0x18, 0x99, 0xFA, 0xD2, 0x85, 0xE1, 0x27, 0xFB, 0x77, 0x7C, 0x58, 0x4A,
    0x88, 0xF4, 0xB7, 0x2A, 0xAD, 0x86, 0x09, 0xFA, 0x3F, 0x6F, 0x09, 0x5F, 0x4A, 0x54, 0xDA, 0x77,
    0x5C, 0x10, 0x7D, 0xF6, 0xCC, 0xA8, 0xAC, 0x5C, 0xDC, 0xCE, 0x6F, 0xC3, 0xF0, 0x32, 0xFC, 0x4A,
    0x45, 0xA5, 0xDE, 0x0B, 0xAA, 0x6F, 0x21, 0x79, 0x04, 0xE5, 0x25, 0x05, 0x33, 0x03, 0x53, 0x15,
    0xFA, 0xB6, 0xF8, 0xBE, 0x63, 0x53, 0xC6, 0x69, 0x2B, 0x6A, 0xAA, 0x75, 0x1A, 0x55, 0x03, 0x70,
    0x54, 0xD6, 0xEF, 0x33, 0x89, 0x09, 0x0E, 0x7C, 0x79, 0x46, 0x8A, 0x91, 0x46, 0x06, 0x30, 0xD8,
    0xBB, 0x59, 0x76, 0x31, 0x66, 0xF2, 0x87, 0x15, 0xA6, 0x24, 0x60, 0x46, 0x8E, 0x02, 0xD9, 0xC7,
    0xB3, 0x71, 0xE9, 0x87, 0xF6, 0x67, 0x61, 0x76, 0xBA, 0xE8, 0xF5, 0xA3, 0x14, 0xAF, 0xE0, 0x3F,
    0x19, 0x77, 0xE6, 0x38, 0xE9, 0x74, 0x7A, 0x05, 0xC8, 0xD4, 0x51, 0x40, 0x0F, 0xB8, 0x84, 0xD2,
};
// The bytes read the same from either end (1 + 0 * 256 + 1 * 65536), so their order does not
// matter here, unlike the modulus.
const u8 kPublicExponent[3] = {0x01, 0x00, 0x01};  // 65537

// SHA-1 of the empty label, standard byte order.
const u8 kLabelHash[TOV_HASH_BYTES] = {0xDA, 0x39, 0xA3, 0xEE, 0x5E, 0x6B, 0x4B, 0x0D, 0x32, 0x55,
                                       0xBF, 0xEF, 0x95, 0x60, 0x18, 0x90, 0xAF, 0xD8, 0x07, 0x09};

// TovEncryptTexts reads this pointer once at the start of each call, so a new key takes effect
// from the next call.
const u8* s_modulus = kServiceModulus;

// The library's SHA-1 stores each state word little-endian: turn every 4-byte group around.
void WordsToBigEndian(u8* digest) {
    // Bytes 67 45 23 01 become 01 23 45 67. A second pass would undo the first, so each digest
    // goes through here exactly once.
    for (u32 i = 0; i < TOV_HASH_BYTES; i += 4) {
        u8 a = digest[i], b = digest[i + 1];
        digest[i] = digest[i + 3];
        digest[i + 1] = digest[i + 2];
        digest[i + 2] = b;
        digest[i + 3] = a;
    }
}

}  // namespace

void TovReverseBytes(u8* dst, const u8* src, u32 n) {
    // The test compares i with the old j, then lowers j to the mirror index. With n = 3 the pairs
    // are (0, 2) and (1, 1); the middle byte must be visited too, or it would be missing when dst
    // is a separate buffer. Both bytes are read before either is written, which is what permits
    // dst == src.
    for (u32 i = 0, j = n; i < j--; ++i) {
        u8 a = src[i], b = src[j];
        dst[i] = b;
        dst[j] = a;
    }
}

void TovSha1Be(const void* data, u32 length, u8 out[TOV_HASH_BYTES]) {
    CptHashBuffer(CPT_HASH_SHA1, out, data, length);
    WordsToBigEndian(out);
}

// Each round rereads the seed, so seed and target must not overlap.
void TovMgf1Xor(const u8* seed, u32 seedLength, u8* target, u32 targetLength) {
    u8 h[TOV_HASH_BYTES];
    for (u32 counter = 0, done = 0; done < targetLength; ++counter) {
        // MGF1 hashes the counter as four big-endian bytes after the seed, whatever the host's
        // byte order.
        const u8 c[4] = {(u8)(counter >> 24), (u8)(counter >> 16), (u8)(counter >> 8), (u8)counter};
        const void* parts[2] = {seed, c};
        const u32 lengths[2] = {seedLength, 4};
        CptHash(CPT_HASH_SHA1, h, 2, lengths, parts);
        WordsToBigEndian(h);
        // The last digest is cut to what is left: a 235-byte target takes eleven full digests and
        // 15 bytes of the twelfth.
        u32 piece = targetLength - done < TOV_HASH_BYTES ? targetLength - done : TOV_HASH_BYTES;
        for (u32 i = 0; i < piece; ++i) target[done + i] ^= h[i];
        done += piece;
    }
}

void TovOaepEncode(u32 k, u8* em, u32 mLen, const u8* m) {
    // k is tested first because k - 42 is unsigned and would wrap for a smaller k.
    if (k < 42 || mLen > k - 42) EdAssertFail("mLen <= k - 42", "TovEncrypt", __LINE__);
    u8* seed = em + 1;
    u8* db = em + 1 + TOV_HASH_BYTES;
    u32 dbLength = k - 1 - TOV_HASH_BYTES;
    em[0] = 0;
    memcpy(db, kLabelHash, TOV_HASH_BYTES);
    // With k = 256 and mLen = 10, db is 235 bytes: 20 of label hash, 204 zeros, the 0x01 marker at
    // index 224, then the message. At mLen = 214 there are no zeros and the marker directly
    // follows the hash.
    memset(db + TOV_HASH_BYTES, 0, k - mLen - 42);
    db[dbLength - mLen - 1] = 0x01;
    if (mLen) memcpy(db + dbLength - mLen, m, mLen);
    // GmEntropyMix reads the buffer as well as writing it, so it must hold defined bytes first.
    memset(seed, 0, TOV_HASH_BYTES);
    GmEntropyMix(TOV_HASH_BYTES, seed);
    // The order is fixed: db is masked with the plain seed, then the seed with the already masked
    // db. Decoding undoes the two in reverse.
    TovMgf1Xor(seed, TOV_HASH_BYTES, db, dbLength);
    TovMgf1Xor(db, dbLength, seed, TOV_HASH_BYTES);
}

u32 TovEncryptTexts(u32 capacity, u8* out, const wchar* first, const wchar* second) {
    BigNum n;
    n.ConstructBytes(TOV_KEY_BYTES, s_modulus);
    const u32 k = 4 * n.Count();
    if (capacity < k) EdAssertFail("capacity >= k", "TovEncrypt", __LINE__);

    // Refuse a joined text that OAEP cannot take before anything is cut to fit.
    u32 needed = (StrUtf8Size(first) - 1) + 1 + (StrUtf8Size(second) - 1);
    if (k < 42 || needed > k - 42) {
        LogPrintf(2, "TovEncryptTexts: joined text of %u UTF-8 bytes is longer than %u", needed, k - 42);
        return 0;
    }
    wchar text[TOV_MESSAGE_MAX + 1];
    char message[TOV_MESSAGE_MAX + 1];
    // The check above also bounds this buffer: a UTF-16 unit never takes less than one UTF-8 byte,
    // so 214 bytes come from at most 214 units plus the terminator.
    StrPrintfW(text, TOV_MESSAGE_MAX + 1, u"%s:%s", first, second);
    u32 mLen = StrUtf8FromW(message, text, TOV_MESSAGE_MAX + 1);

    u8 em[TOV_KEY_BYTES];
    TovOaepEncode(k, em, mLen, (const u8*)message);
    TovReverseBytes(em, em, k);  // big-endian block to little-endian limbs

    BigNum m, e, c;
    m.ConstructBytes(k, em);
    e.ConstructBytes(sizeof kPublicExponent, kPublicExponent);
    BigNum::ModExp(&c, &m, &e, &n);

    u32 cBytes = 0;
    const u8* le = c.GetBytes(&cBytes);
    // The number is right-aligned in big-endian order. If it has only 255 bytes, out[0] keeps the
    // zero and le[0] lands in out[255].
    memset(out, 0, k);
    for (u32 i = 0; i < cBytes; ++i) out[k - 1 - i] = le[i];

    // A plain memset on buffers that are not read again may be optimized away; explicit_bzero is
    // not. The limbs of m hold the encoded block too and must be cleared before m goes out of
    // scope.
    explicit_bzero(text, sizeof text);
    explicit_bzero(message, sizeof message);
    explicit_bzero(em, sizeof em);
    explicit_bzero(m.limbs.data, (size_t)m.limbs.capacity * 4);
    return k;
}

// Only the pointer is kept, so the caller's modulus must stay alive and unchanged until another
// key is set.
void TovSetPublicKey(const u8* modulus) { s_modulus = modulus ? modulus : kServiceModulus; }

/*
 * Tests the key handle and the key derivation. A handle made by CptKeyCreate carries a running RC4
 * stream, so each CptKeyApply goes on from the position where the previous one stopped, and tests
 * that need the stream from its start create a new handle. Expected streams come from OpenSSL or a
 * known vector. Derivation is checked by known answers and by pairs of inputs that must give equal
 * or different output.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/rc4.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/Crypt/CptKey.h"
#include "Support/TestAssert.h"

namespace {

// Takes a copy, because the next CptKeyApply into the same array replaces its contents.
std::vector<u8> Bytes(const Array<u8>& a) { return std::vector<u8>(a.data, a.data + a.count); }

std::vector<u8> Derive(const std::vector<u8>& material) {
    Array<u8> out;
    CptKeyDerive(CPT_KEY_RC4, (u32)material.size(), material.data(), &out);
    return Bytes(out);
}

// Values wrap at 256 because each is cut to a byte; the ranges used here stay below that.
std::vector<u8> Range(u8 first, u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = (u8)(first + i);
    return v;
}

}  // namespace

TEST(CptKey, KnownStream) {
    HCryptKey k = CptKeyCreate(CPT_KEY_RC4, 3, "Key");
    Array<u8> out;
    CptKeyApply(k, &out, 9, "Plaintext");
    const u8 want[9] = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
    EXPECT_EQ(std::vector<u8>(want, want + 9), Bytes(out));
    HandleClose(k);
}

// The stream against OpenSSL's RC4 for keys of many lengths, applied in pieces of odd
// sizes (empty pieces included) so that each call continues where the last one stopped.
TEST(CptKey, MatchesOpenSslAcrossSplitCalls) {
    std::mt19937 rng(4242);
    // RC4 key setup makes 256 steps and takes key byte i modulo the length. Short keys are
    // therefore repeated, while bytes 256 to 299 of the 300-byte key have no effect; both sides
    // must agree on this.
    for (u32 keyLength : {1u, 2u, 5u, 16u, 20u, 31u, 255u, 256u, 300u}) {
        std::vector<u8> key(keyLength);
        for (auto& b : key) b = (u8)rng();
        std::vector<u8> data(5000);
        for (auto& b : data) b = (u8)rng();

        RC4_KEY ref;
        RC4_set_key(&ref, (int)keyLength, key.data());
        std::vector<u8> want(data.size());
        RC4(&ref, data.size(), data.data(), want.data());

        HCryptKey k = CptKeyCreate(CPT_KEY_RC4, keyLength, key.data());
        std::vector<u8> got;
        Array<u8> out;
        for (size_t at = 0; at < data.size();) {
            // About a quarter of the calls pass no bytes and must leave the stream position alone,
            // or everything after them would differ from the reference.
            u32 piece = rng() % 4 == 0 ? 0 : 1 + rng() % 301;
            if (piece > data.size() - at) piece = (u32)(data.size() - at);
            CptKeyApply(k, &out, piece, data.data() + at);
            // The output array is set to the size of this piece and does not accumulate, so the
            // pieces are gathered in got.
            ASSERT_EQ(piece, out.count);
            got.insert(got.end(), out.data, out.data + out.count);
            at += piece;
        }
        EXPECT_EQ(want, got) << "key length " << keyLength;
        HandleClose(k);
    }
}

TEST(CptKey, ThreeThenFiveEqualsEight) {
    const u8 key[7] = {9, 8, 7, 6, 5, 4, 3};
    const u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    HCryptKey a = CptKeyCreate(CPT_KEY_RC4, 7, key);
    HCryptKey b = CptKeyCreate(CPT_KEY_RC4, 7, key);
    Array<u8> whole, part;
    CptKeyApply(a, &whole, 8, data);
    CptKeyApply(b, &part, 3, data);
    // The first three bytes must be saved before the next call, which writes its five bytes into
    // the same array.
    std::vector<u8> got = Bytes(part);
    CptKeyApply(b, &part, 5, data + 3);
    std::vector<u8> tail = Bytes(part);
    got.insert(got.end(), tail.begin(), tail.end());
    EXPECT_EQ(Bytes(whole), got);
    HandleClose(a);
    HandleClose(b);
}

// The input may be the output array's own bytes.
TEST(CptKey, AppliesInPlace) {
    const u8 key[4] = {1, 2, 3, 4};
    std::vector<u8> data = Range(10, 200);
    RC4_KEY ref;
    RC4_set_key(&ref, 4, key);
    std::vector<u8> want(200);
    RC4(&ref, 200, data.data(), want.data());

    HCryptKey k = CptKeyCreate(CPT_KEY_RC4, 4, key);
    Array<u8> buf;
    for (u8 b : data) buf.Add(b);
    CptKeyApply(k, &buf, 100, buf.data);       // whole block, no growth
    // The input starts at byte 100, past the count left by the first call, so this relies on the
    // array keeping its storage and old bytes when the count drops. The stream is also at position
    // 100 by now, which is why the result matches the second half of want.
    CptKeyApply(k, &buf, 100, buf.data + 100);  // the tail, written to the front
    EXPECT_EQ(std::vector<u8>(want.begin() + 100, want.end()), std::vector<u8>(buf.data, buf.data + 100));

    Array<u8> small;
    small.SetAlloc(8, 8);
    for (u32 i = 0; i < 8; ++i) small.data[i] = data[i];
    // A new handle is needed because k has already used 200 bytes of its stream, while this result
    // is compared with the first 8 bytes of want.
    HCryptKey k2 = CptKeyCreate(CPT_KEY_RC4, 4, key);
    CptKeyApply(k2, &small, 8, small.data);
    EXPECT_EQ(std::vector<u8>(want.begin(), want.begin() + 8), Bytes(small));
    HandleClose(k);
    HandleClose(k2);
}

TEST(CptKey, HandleCarriesTypeAndAccessKey) {
    const u8 key[1] = {7};
    HCryptKey k = CptKeyCreate(CPT_KEY_RC4, 1, key);
    EXPECT_STREQ("HCryptKey", k->typeName);
    // The access key is the four characters packed with the first one highest: 'c' 0x63, 'r' 0x72,
    // 'y' 0x79, 'p' 0x70. Looking the handle up under a different key is a broken invariant, not a
    // null result.
    EXPECT_EQ(0x63727970u, k->accessKey);
    EXPECT_NE(nullptr, HandleGetObject(k, HandleKey("cryp")));
    EXPECT_ED_ASSERT(HandleGetObject(k, HandleKey("file")), "Handle", 264);
    // A duplicate keeps the key alive after the first handle closes.
    HCryptKey dup = HandleDuplicate(k);
    HandleClose(k);
    Array<u8> out;
    CptKeyApply(dup, &out, 1, key);
    EXPECT_EQ(1u, out.count);
    HandleClose(dup);
}

TEST(CptKey, MisuseIsBrokenInvariant) {
    EXPECT_ED_ASSERT_IN(CptKeyCreate(1, 3, "abc"), "CptKey");
    EXPECT_ED_ASSERT_IN(CptKeyCreate(CPT_KEY_RC4, 0, "abc"), "CptKey");
    EXPECT_ED_ASSERT_IN(CptKeyCreate(CPT_KEY_RC4, 3, nullptr), "CptKey");
    EXPECT_ED_ASSERT_IN(
        {
            Array<u8> out;
            CptKeyDerive(3, 3, "abc", &out);
        },
        "CptKey");
    EXPECT_ED_ASSERT_IN(
        {
            Array<u8> out;
            CptKeyDerive(CPT_KEY_RC4, 0, "abc", &out);
        },
        "CptKey");
    EXPECT_ED_ASSERT_IN(
        {
            Array<u8> out;
            CptKeyApply(nullptr, &out, 1, "a");
        },
        "CptKey");
}

TEST(CptKey, DeriveRepeatsShortAndFoldsLongMaterial) {
    // Known answers for 8 and 25 bytes of material 01 02 03 ...
    const u8 want8[20] = {0xA0, 0xCD, 0xE7, 0xAF, 0x29, 0x18, 0x5C, 0xEE, 0x8E, 0xBF,
                          0xA0, 0x85, 0x6E, 0xD0, 0x71, 0xC1, 0xAE, 0xE8, 0xF0, 0x2C};
    const u8 want25[20] = {0xEF, 0xD1, 0xCF, 0xF0, 0x0E, 0x15, 0x82, 0x4A, 0xF0, 0x55,
                           0xC5, 0x20, 0x15, 0x69, 0x02, 0x4A, 0x42, 0x3D, 0x05, 0x03};
    EXPECT_EQ(std::vector<u8>(want8, want8 + 20), Derive(Range(1, 8)));
    EXPECT_EQ(std::vector<u8>(want25, want25 + 20), Derive(Range(1, 25)));

    // 8 bytes act as the same 8 bytes repeated to 20.
    std::vector<u8> m8 = Range(1, 8), repeated;
    // For 8 bytes this gives 1 to 8, 1 to 8 again, then 1 to 4.
    for (u32 i = 0; i < 20; ++i) repeated.push_back(m8[i % 8]);
    EXPECT_EQ(Derive(repeated), Derive(m8));

    // Bytes 20-24 of 25 fold into K[0..4].
    std::vector<u8> m25 = Range(1, 25), folded(m25.begin(), m25.begin() + 20);
    // Folding is an XOR at the position modulo 20: K[0] becomes 1 ^ 21 = 20 and K[4] becomes 5 ^
    // 25 = 28.
    for (u32 i = 0; i < 5; ++i) folded[i] ^= m25[20 + i];
    EXPECT_EQ(Derive(folded), Derive(m25));

    // Every byte of long material matters.
    std::vector<u8> m45 = Range(3, 45), m45b = m45;
    // Byte 44 is in the third run of 20 and lands on K[4]. A derivation that stopped after 40
    // bytes would give equal results here.
    m45b[44] ^= 1;
    EXPECT_NE(Derive(m45), Derive(m45b));
}

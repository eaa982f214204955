/*
 * Checks the two hash functions against OpenSSL and fixed digests, running each parameterized test
 * once with acceleration switched off and once with it on. The oracles produce expected bytes in
 * the library's own layout, so results are compared directly. The one-buffer call covers many
 * lengths, and the multi-buffer call is then held to the same oracles for messages cut at random
 * places.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/Crypt/CptHash.h"
#include "Support/TestAssert.h"

namespace {

std::vector<u8> Sha1Oracle(const u8* p, size_t n) {
    std::vector<u8> d(20);
    SHA1(p, n, d.data());
    // The base library stores each state word little-endian.
    for (int i = 0; i < 20; i += 4) {
        // Reversing the four bytes of each word turns OpenSSL's A9 99 3E 36 into 36 3E 99 A9 for
        // "abc". SHA-256 needs no such step, because there the library's bytes already match
        // OpenSSL's order.
        std::swap(d[i], d[i + 3]);
        std::swap(d[i + 1], d[i + 2]);
    }
    return d;
}

std::vector<u8> Sha256Oracle(const u8* p, size_t n) {
    std::vector<u8> d(32);
    SHA256(p, n, d.data());
    return d;
}

std::vector<u8> Hash(u32 kind, const u8* p, u32 n) {
    std::vector<u8> d(kind == CPT_HASH_SHA1 ? 20 : 32);
    CptHashBuffer(kind, d.data(), p, n);
    return d;
}

// Runs a test body with the processor's SHA instructions and with the portable code.
class CptHashBothPaths : public testing::TestWithParam<u32> {
protected:
    // The switch outlives a single test, so the value it returns is kept and put back in TearDown.
    // Otherwise later tests would run on whichever path was set last.
    void SetUp() override { saved_ = CptHashSetAccel(GetParam()); }
    void TearDown() override { CptHashSetAccel(saved_); }
    u32 saved_ = 1;
};

}  // namespace

TEST_P(CptHashBothPaths, KnownDigestsOfAbc) {
    const u8 abc[3] = {'a', 'b', 'c'};
    const u8 sha1[20] = {0x36, 0x3E, 0x99, 0xA9, 0x6A, 0x81, 0x06, 0x47, 0x71, 0x25,
                         0x3E, 0xBA, 0x6C, 0xC2, 0x50, 0x78, 0x9D, 0xD8, 0xD0, 0x9C};
    const u8 sha256[32] = {0xBA, 0x78, 0x16, 0xBF, 0x8F, 0x01, 0xCF, 0xEA, 0x41, 0x41, 0x40,
                           0xDE, 0x5D, 0xAE, 0x22, 0x23, 0xB0, 0x03, 0x61, 0xA3, 0x96, 0x17,
                           0x7A, 0x9C, 0xB4, 0x10, 0xFF, 0x61, 0xF2, 0x00, 0x15, 0xAD};
    EXPECT_EQ(Hash(CPT_HASH_SHA1, abc, 3), std::vector<u8>(sha1, sha1 + 20));
    EXPECT_EQ(Hash(CPT_HASH_SHA256, abc, 3), std::vector<u8>(sha256, sha256 + 32));

    // Two buffers {a} and {b, c} give the digest of the three bytes.
    const void* parts[2] = {abc, abc + 1};
    const u32 lengths[2] = {1, 2};
    u8 d[32];
    CptHash(CPT_HASH_SHA1, d, 2, lengths, parts);
    EXPECT_EQ(0, memcmp(d, sha1, 20));
    CptHash(CPT_HASH_SHA256, d, 2, lengths, parts);
    EXPECT_EQ(0, memcmp(d, sha256, 32));
}

// Every length around the padding boundaries and a spread of longer ones, against OpenSSL.
TEST_P(CptHashBothPaths, MatchesOpenSslOnManyLengths) {
    std::mt19937 rng(1234 + GetParam());
    std::vector<u8> data(5000);
    for (auto& b : data) b = (u8)rng();
    std::vector<u32> lengths;
    // With 64-byte blocks, the 0x80 byte and the 8-byte length fit in the last block up to 55
    // bytes, and 56 bytes need one more block. 0 to 300 crosses that edge several times.
    for (u32 n = 0; n <= 300; ++n) lengths.push_back(n);
    for (u32 n : {511u, 512u, 1000u, 1023u, 1024u, 1025u, 4095u, 4096u, 4097u, 5000u}) lengths.push_back(n);
    for (u32 n : lengths) {
        ASSERT_EQ(Hash(CPT_HASH_SHA1, data.data(), n), Sha1Oracle(data.data(), n)) << "SHA-1 length " << n;
        ASSERT_EQ(Hash(CPT_HASH_SHA256, data.data(), n), Sha256Oracle(data.data(), n)) << "SHA-256 length " << n;
    }
}

// A message cut into random pieces (empty ones included) hashes like the whole message.
TEST_P(CptHashBothPaths, SplitBuffersMatchWholeMessage) {
    std::mt19937 rng(99 + GetParam());
    std::vector<u8> data(3000);
    for (auto& b : data) b = (u8)rng();
    for (int trial = 0; trial < 200; ++trial) {
        u32 total = rng() % 3000;
        std::vector<const void*> ptrs;
        std::vector<u32> lens;
        u32 at = 0;
        while (at < total) {
            // At least a third of the pieces are empty before clamping. The clamp makes the
            // lengths add up to exactly total, so the last piece is never empty; a total of 0
            // passes no buffers at all.
            u32 piece = rng() % 3 == 0 ? 0 : rng() % 150;
            if (piece > total - at) piece = total - at;
            ptrs.push_back(data.data() + at);
            lens.push_back(piece);
            at += piece;
        }
        u8 d1[20], d256[32];
        CptHash(CPT_HASH_SHA1, d1, (u32)lens.size(), lens.data(), ptrs.data());
        CptHash(CPT_HASH_SHA256, d256, (u32)lens.size(), lens.data(), ptrs.data());
        ASSERT_EQ(std::vector<u8>(d1, d1 + 20), Sha1Oracle(data.data(), total)) << "trial " << trial;
        ASSERT_EQ(std::vector<u8>(d256, d256 + 32), Sha256Oracle(data.data(), total)) << "trial " << trial;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, CptHashBothPaths, testing::Values(0u, 1u),
                         [](const testing::TestParamInfo<u32>& i) { return i.param ? "Accel" : "Portable"; });

TEST(CptHash, UnknownKindIsBrokenInvariant) {
    u8 d[32];
    EXPECT_ED_ASSERT_IN(CptHashBuffer(2, d, "x", 1), "CptHash");
}

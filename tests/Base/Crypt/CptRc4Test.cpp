/*
 * Tests the RC4 state without the handle around it. The first half of the data is encrypted in
 * place in small pieces, then the state is copied, and the original and the copy each process the
 * second half. Both must match OpenSSL's stream.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/rc4.h>

#include <random>
#include <vector>

#include "Base/Crypt/CptRc4.h"
#include "Support/TestAssert.h"

// The bare state against OpenSSL: keys of several lengths, the stream applied in place in
// pieces of uneven sizes, and a copied state continuing the same stream.
TEST(CptRc4, MatchesOpenSslInPlaceAndInPieces) {
    std::mt19937 rng(77);
    for (u32 keyLength : {1u, 3u, 20u, 256u, 257u}) {
        std::vector<u8> key(keyLength);
        for (auto& b : key) b = (u8)rng();
        std::vector<u8> data(3000);
        for (auto& b : data) b = (u8)rng();
        RC4_KEY ref;
        RC4_set_key(&ref, (int)keyLength, key.data());
        std::vector<u8> want(data.size());
        RC4(&ref, data.size(), data.data(), want.data());

        CptRc4State s;
        CptRc4Init(&s, key.data(), keyLength);
        std::vector<u8> got = data;
        size_t half = 1500;
        for (size_t at = 0; at < half;) {
            // Pieces are 0 to 96 bytes, and the last is cut so that the state stands at exactly
            // byte 1500 when it is copied.
            u32 piece = (u32)std::min<size_t>(rng() % 97, half - at);
            CptRc4Crypt(&s, piece, got.data() + at, got.data() + at);
            at += piece;
        }
        // The copy must be independent: if it shared anything with s, the next call would move it
        // on to byte 3000.
        CptRc4State copy = s;
        CptRc4Crypt(&s, (u32)(data.size() - half), got.data() + half, got.data() + half);
        EXPECT_EQ(want, got) << "key length " << keyLength;

        std::vector<u8> again(data.size() - half);
        // Reads from data, since got already holds the output at this point.
        CptRc4Crypt(&copy, (u32)again.size(), data.data() + half, again.data());
        EXPECT_TRUE(std::equal(again.begin(), again.end(), want.begin() + half)) << "key length " << keyLength;
    }
}

TEST(CptRc4, EmptyKeyIsRefused) {
    CptRc4State s;
    const u8 key[1] = {0};
    EXPECT_ED_ASSERT_IN(CptRc4Init(&s, key, 0), "CptRc4");
}

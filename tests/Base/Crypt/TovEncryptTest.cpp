/*
 * Encrypts pairs of texts with the product's code and decrypts them with OpenSSL's private key, so
 * padding, byte order and exponentiation are checked together. The suite makes one key pair and
 * installs its modulus through TovSetPublicKey, which the encrypting calls then use without being
 * passed a key. A test that installs another modulus must therefore put the suite's back. The mask
 * generation, hash and byte reversal helpers are tested alone, without the key.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Crypt/TovEncrypt.h"
#include "Support/TestAssert.h"

namespace {

// A key pair made for this test program; the product encrypts under its modulus.
class TovEncryptTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        key_ = EVP_RSA_gen(2048);
        ASSERT_NE(key_, nullptr);
        BIGNUM* n = nullptr;
        ASSERT_EQ(1, EVP_PKEY_get_bn_param(key_, "n", &n));
        // The modulus is handed over least significant byte first, while the ciphertext comes out
        // most significant byte first, as OpenSSL's decryption expects.
        ASSERT_EQ(256, BN_bn2lebinpad(n, modulus_, 256));
        BN_free(n);
        TovSetPublicKey(modulus_);
    }
    static void TearDownTestSuite() {
        TovSetPublicKey(nullptr);
        EVP_PKEY_free(key_);
        key_ = nullptr;
    }

    // OAEP decryption by OpenSSL (SHA-1, MGF1-SHA-1, empty label); empty on failure.
    static bool Decrypt(const u8* c, std::string* text) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_, nullptr);
        // OAEP's label hash and its mask function are set separately, and both must be SHA-1 to
        // match the encoder. A failed step skips the rest but still reaches the free below.
        bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
                  EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 &&
                  EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) == 1;
        u8 out[256];
        // Holds the buffer's capacity going in and the plaintext length coming out, so it must be
        // set before the call.
        size_t outLen = sizeof out;
        ok = ok && EVP_PKEY_decrypt(ctx, out, &outLen, c, 256) == 1;
        EVP_PKEY_CTX_free(ctx);
        // The text is written only on success, so callers must look at the returned bool first.
        if (ok) text->assign((const char*)out, outLen);
        return ok;
    }

    // Holds the private half too, which only Decrypt uses.
    static EVP_PKEY* key_;
    static u8 modulus_[256];
};

EVP_PKEY* TovEncryptTest::key_;
u8 TovEncryptTest::modulus_[256];

std::u16string Repeat(char16_t c, int n) { return std::u16string((size_t)n, c); }

}  // namespace

// OpenSSL decrypts what the product encrypted back to the joined UTF-8 text.
TEST_F(TovEncryptTest, OpenSslDecryptsTheJoinedText) {
    struct Case {
        std::u16string first, second;
        std::string joined;
    } cases[] = {
        {u"4111111111111111", u"12/29", "4111111111111111:12/29"},
        {u"", u"", ":"},
        {u"caf\u00E9", u"\u65E5\u672C", "caf\xC3\xA9:\xE6\x97\xA5\xE6\x9C\xAC"},
        {Repeat(u'a', 100), Repeat(u'b', 113), std::string(100, 'a') + ":" + std::string(113, 'b')},
    };
    for (const Case& c : cases) {
        // Larger than the ciphertext on purpose: the return value must be the 256 bytes written,
        // not the 300 offered.
        u8 out[300];
        memset(out, 0xEE, sizeof out);
        ASSERT_EQ(256u, TovEncryptTexts(300, out, c.first.c_str(), c.second.c_str()));
        EXPECT_EQ(0xEE, out[256]);  // nothing past the ciphertext
        std::string text;
        ASSERT_TRUE(Decrypt(out, &text));
        EXPECT_EQ(c.joined, text);
    }
}

// 214 bytes of joined UTF-8 is the longest OAEP takes under a 256-byte key; longer texts
// are refused with 0 and leave the output alone instead of being cut or ending the program.
TEST_F(TovEncryptTest, OverLongTextsAreRefused) {
    // The limit is 256 - 2 * 20 - 2 = 214: two SHA-1 digest lengths and two fixed bytes are lost
    // to the padding. It counts UTF-8 bytes with the colon, not characters, so 71 characters of
    // three bytes each already make 213.
    struct Case {
        std::u16string first, second;
        u32 result;
    } cases[] = {
        {Repeat(u'x', 106), Repeat(u'y', 107), 256},                   // 214 bytes
        {Repeat(u'x', 107), Repeat(u'y', 107), 0},                     // 215 bytes
        {Repeat(u'\u00E9', 53), Repeat(u'y', 107), 256},               // 106 + 1 + 107
        {Repeat(u'\u00E9', 54), Repeat(u'y', 106), 0},                 // 108 + 1 + 106
        {Repeat(u'\u00E9', 100), Repeat(u'\u00FC', 100), 0},           // 401 bytes
        {Repeat(u'\u4E00', 71), u"", 256},                             // 213 + 1
        {Repeat(u'\u4E00', 71), u"a", 0},                              // 213 + 1 + 1
        {Repeat(u'a', 5000), u"", 0},
    };
    for (const Case& c : cases) {
        u8 out[256];
        memset(out, 0xEE, sizeof out);
        EXPECT_EQ(c.result, TovEncryptTexts(256, out, c.first.c_str(), c.second.c_str()))
            << c.first.size() << " + " << c.second.size();
        if (c.result == 0) {
            EXPECT_EQ(std::vector<u8>(256, 0xEE), std::vector<u8>(out, out + 256));
        } else {
            std::string text;
            EXPECT_TRUE(Decrypt(out, &text));
            // Each accepted case sits exactly on the limit; a shorter one added to the table would
            // need its own expected size.
            EXPECT_EQ(214u, text.size());
        }
    }
}

TEST_F(TovEncryptTest, FreshSeedEveryTime) {
    u8 a[256], b[256];
    ASSERT_EQ(256u, TovEncryptTexts(256, a, u"card", u"code"));
    ASSERT_EQ(256u, TovEncryptTexts(256, b, u"card", u"code"));
    // OAEP mixes a random seed into each message, so equal texts must give different ciphertexts
    // that still decrypt to the same text.
    EXPECT_NE(0, memcmp(a, b, 256));
    std::string ta, tb;
    ASSERT_TRUE(Decrypt(a, &ta));
    ASSERT_TRUE(Decrypt(b, &tb));
    EXPECT_EQ("card:code", ta);
    EXPECT_EQ(ta, tb);
}

// A ciphertext below 2^2016 still fills 256 bytes, zero-padded on the left: under a
// modulus just above 2^2016 every ciphertext starts with three zero bytes.
TEST_F(TovEncryptTest, SmallCiphertextIsPaddedToFullLength) {
    u8 small[256] = {};
    // Bytes 0 to 251 are filler below 2^2016. The first is 0x5B, which keeps the modulus odd, and
    // bytes 253 to 255 stay zero.
    for (int i = 0; i < 252; ++i) small[i] = (u8)(0x5B + 7 * i);
    small[252] = 0x01;  // top limb 0x00000001..: 64 limbs, value below 2^2017
    TovSetPublicKey(small);
    // Each round draws a new seed and so gives another ciphertext. Only length and padding are
    // checked, as there is no private key for this modulus.
    for (int i = 0; i < 4; ++i) {
        u8 out[256];
        memset(out, 0xEE, sizeof out);
        EXPECT_EQ(256u, TovEncryptTexts(256, out, u"a", u"b"));
        EXPECT_EQ(0, out[0]);
        EXPECT_EQ(0, out[1]);
        EXPECT_EQ(0, out[2]);
        // This byte stands for 2^2016, and a remainder below the modulus can have at most 1 there.
        EXPECT_LE(out[3], 1);
    }
    // The checks above are EXPECTs, which do not leave the function on failure, so this line is
    // reached and later tests get the suite's key back.
    TovSetPublicKey(modulus_);
}

TEST_F(TovEncryptTest, MisuseIsBrokenInvariant) {
    u8 out[256];
    // A buffer below 256 bytes is a caller's mistake and asserts, unlike an over-long text, which
    // returns 0. The encoder itself asserts on 215 bytes, so the length has to be checked before
    // it is called.
    EXPECT_ED_ASSERT_IN(TovEncryptTexts(255, out, u"a", u"b"), "TovEncrypt");
    u8 message[215] = {};
    EXPECT_ED_ASSERT_IN(TovOaepEncode(256, out, 215, message), "TovEncrypt");
    TovOaepEncode(256, out, 214, message);  // the longest message fits
    // The leading zero byte keeps the encoded number below a 2048-bit modulus.
    EXPECT_EQ(0, out[0]);
}

// MGF1 against OpenSSL's: a 235-byte target takes counters 0-11, the last piece 15 bytes.
TEST(TovMgf1, MatchesOpenSsl) {
    u8 seed[40];
    for (int i = 0; i < 40; ++i) seed[i] = (u8)(i * 37 + 1);
    for (u32 len : {0u, 1u, 19u, 20u, 21u, 235u, 240u}) {
        for (u32 seedLen : {20u, 40u}) {
            // One spare byte holds the overrun marker and keeps the vectors non-empty at length 0.
            std::vector<u8> want(len + 1), got(len + 1, 0);
            PKCS1_MGF1(want.data(), len, seed, seedLen, EVP_sha1());
            got[len] = 0x77;
            // The function XORs the mask into its target, so a target of zeros ends up holding the
            // mask itself, which is what OpenSSL writes.
            TovMgf1Xor(seed, seedLen, got.data(), len);
            EXPECT_EQ(std::vector<u8>(want.begin(), want.begin() + len), std::vector<u8>(got.begin(), got.begin() + len))
                << "length " << len;
            EXPECT_EQ(0x77, got[len]);
        }
    }
}

TEST(TovHelpers, Sha1BigEndianAndReverse) {
    u8 d[20];
    // Standard digest order, so each word has its bytes reversed compared with what CptHashBuffer
    // gives for the same input.
    TovSha1Be("abc", 3, d);
    const u8 want[20] = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                         0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
    EXPECT_EQ(0, memcmp(d, want, 20));

    u8 a[5] = {1, 2, 3, 4, 5}, b[5];
    TovReverseBytes(b, a, 5);
    EXPECT_EQ(0, memcmp(b, "\5\4\3\2\1", 5));
    // In place, a reversal must swap pairs and not copy forward, which would overwrite bytes not
    // yet read. Five bytes leave the middle one where it is; the four below have no middle.
    TovReverseBytes(a, a, 5);
    EXPECT_EQ(0, memcmp(a, b, 5));
    u8 e[4] = {1, 2, 3, 4};
    TovReverseBytes(e, e, 4);
    EXPECT_EQ(0, memcmp(e, "\4\3\2\1", 4));
}

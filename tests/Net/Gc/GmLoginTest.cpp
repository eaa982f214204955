/*
 * Checks the login helpers of GmLogin.h: the credential and challenge digests, the campaign masks,
 * the district rules and the text length test. The digest tests build the expected input byte by
 * byte, hash it with OpenSSL and compare that with the helper's 20 bytes, so layout, case folding
 * and cut-offs are checked independently. The remaining tests compare results with fixed tables or
 * boundary values. No state is shared between tests, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "Net/Gc/GmLogin.h"

namespace {

// SHA-1 by OpenSSL, each 4-byte group reversed into the library's byte order.
std::vector<u8> Sha1Words(const std::vector<u8>& data) {
    std::vector<u8> d(20);
    SHA1(data.data(), data.size(), d.data());
    for (int i = 0; i < 20; i += 4) {
        // Bytes 0 1 2 3 of a group become 3 2 1 0, so two swaps per group are enough.
        std::swap(d[i], d[i + 3]);
        std::swap(d[i + 1], d[i + 2]);
    }
    return d;
}

// Appends the low byte first and no terminator: U+00C9 becomes C9 00. The expected hashes
// therefore cover the characters alone.
void AppendUtf16Le(std::vector<u8>* out, const std::u16string& s) {
    for (char16_t c : s) {
        out->push_back((u8)c);
        out->push_back((u8)(c >> 8));
    }
}

// The name is passed first although the password is hashed first.
std::vector<u8> Credential(const std::u16string& name, const std::u16string& password) {
    std::vector<u8> d(20);
    GmCredentialDigest(name.c_str(), password.c_str(), d.data());
    return d;
}

}  // namespace

TEST(GmLogin, CredentialDigestIsPasswordThenLowerCasedName) {
    std::vector<u8> data;
    AppendUtf16Le(&data, u"Secret-1");
    AppendUtf16Le(&data, u"player@example.com");
    EXPECT_EQ(Sha1Words(data), Credential(u"Player@Example.COM", u"Secret-1"));
    EXPECT_EQ(Credential(u"PLAYER@EXAMPLE.COM", u"Secret-1"), Credential(u"player@example.com", u"Secret-1"));
    // The password keeps its case.
    EXPECT_NE(Credential(u"player@example.com", u"secret-1"), Credential(u"player@example.com", u"Secret-1"));
    // Only A-Z fold: a Latin-1 capital stays as it is.
    EXPECT_NE(Credential(u"\u00C9mile", u"pw"), Credential(u"\u00E9mile", u"pw"));
    data.clear();
    AppendUtf16Le(&data, u"pw");
    AppendUtf16Le(&data, u"\u00C9mile");
    // MILE folds to mile while U+00C9 stays, which gives the bytes built above.
    EXPECT_EQ(Sha1Words(data), Credential(u"\u00C9MILE", u"pw"));
}

TEST(GmLogin, CredentialDigestCutsLongInput) {
    std::u16string longPassword, longName;
    for (int i = 0; i < 150; ++i) longPassword += (char16_t)(u'a' + i % 26);
    for (int i = 0; i < 80; ++i) longName += (char16_t)(u'A' + i % 26);
    std::u16string name63, name63Lower;
    // The first 63 characters of the name count. Adding 32 lowers them because longName holds only
    // A-Z, as in 65 to 97.
    for (int i = 0; i < 63; ++i) {
        name63 += longName[i];
        name63Lower += (char16_t)(longName[i] + 32);
    }
    std::vector<u8> data;
    // 100 password characters and 63 name characters make 326 bytes of hash input.
    AppendUtf16Le(&data, longPassword.substr(0, 100));
    AppendUtf16Le(&data, name63Lower);
    EXPECT_EQ(Sha1Words(data), Credential(longName, longPassword));
    EXPECT_EQ(Credential(name63, longPassword.substr(0, 100)), Credential(longName, longPassword));
    // Empty inputs hash what is left.
    data.clear();
    // One block serves both checks, since the name ABC folds to the same bytes as the password
    // abc.
    AppendUtf16Le(&data, u"abc");
    EXPECT_EQ(Sha1Words(data), Credential(u"", u"abc"));
    EXPECT_EQ(Sha1Words(data), Credential(u"ABC", u""));
}

TEST(GmLogin, ChallengeDigestOverClientSaltAndCredential) {
    u8 credential[20];
    for (int i = 0; i < 20; ++i) credential[i] = (u8)(0xC0 + i);
    // Both numbers go in little-endian, 0x12345678 as 78 56 34 12, and the credential follows
    // unchanged for 28 bytes in all.
    std::vector<u8> block = {0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE};
    block.insert(block.end(), credential, credential + 20);
    std::vector<u8> d(20);
    GmChallengeDigest(0x12345678, 0xDEADBEEF, credential, d.data());
    EXPECT_EQ(Sha1Words(block), d);
}

TEST(GmLogin, CampaignMasksByAccountType) {
    // Bits already set must survive: 0xC0 combined with 0x3F gives 0xFF, and 0x100 with 0x2D gives
    // 0x12D.
    const u64 flag = 1ull << 62;
    struct Case {
        u64 m1, m2;
        u32 type;
        u64 wantM1, wantM2;
    } cases[] = {
        {0x100, 0x5, 3, 0x100, 0x5},                                  // flag clear: untouched
        {0x100, 0x5, 10, 0x100, 0x5},
        {flag | 0x100, 0x5, 10, flag | 0x12D, 0x5},                   // types 10 and 12
        {flag | 0x100, 0x5, 12, flag | 0x12D, 0x5},
        {flag, 0, 0, flag | 0x3F, 0x100020000ull},                    // every other type
        {flag | 0xC0, 0x40, 11, flag | 0xFF, 0x100020040ull},
        {1ull << 30, 0, 3, 1ull << 30, 0},                            // bit 30 of the low word is not it
    };
    for (const Case& c : cases) {
        // The function edits the masks in place, so it gets copies and the failure text can still
        // show the input.
        u64 m1 = c.m1, m2 = c.m2;
        GmCampaignMasksAdjust(&m1, &m2, c.type);
        EXPECT_EQ(c.wantM1, m1) << "type " << c.type << " m1 " << std::hex << c.m1;
        EXPECT_EQ(c.wantM2, m2) << "type " << c.type << " m1 " << std::hex << c.m1;
    }
}

TEST(GmLogin, DistrictRules) {
    // Equal values are not enough: 5, 5 and 6, 6 match, but 7, 7 and -2, -2 do not. An o of -2
    // matches r 0 and 4, but not 5 or 6.
    struct Match {
        i32 r, o;
        bool want;
    } matches[] = {
        {3, 0, true}, {0, 4, true}, {5, 6, false}, {5, 5, true}, {6, 6, true}, {6, 0, false},
        {7, 7, false}, {-1, 0, false}, {0, 7, false}, {0, -1, false}, {4, -2, true},
        {0, -2, true}, {5, -2, false}, {6, -2, false}, {-2, -2, false}, {-2, 0, false},
    };
    for (const Match& m : matches) EXPECT_EQ(m.want, GmDistrictRegionMatch(m.r, m.o)) << m.r << ", " << m.o;

    u32 count = 0;
    const u32* list = GmDistrictLanguageList(2, &count);
    // Stops the test on a wrong count before the list is read up to it.
    ASSERT_EQ(7u, count);
    EXPECT_EQ((std::vector<u32>{0, 2, 3, 4, 5, 9, 10}), std::vector<u32>(list, list + count));
    for (i32 r : {0, 1, 3, 6, -2, 7}) {
        list = GmDistrictLanguageList(r, &count);
        ASSERT_EQ(1u, count);
        EXPECT_EQ(0u, list[0]);
    }

    // A language outside the district's list falls back to 0: in district 2, 9 stays 9 but 8 gives
    // 0.
    for (u32 l = 0; l <= 12; ++l) {
        bool kept = l == 0 || l == 2 || l == 3 || l == 4 || l == 5 || l == 9 || l == 10;
        EXPECT_EQ(kept ? l : 0u, GmDistrictLanguage(2, l)) << l;
        EXPECT_EQ(0u, GmDistrictLanguage(1, l)) << l;
    }
}

TEST(GmLogin, TextLongEnoughNeedsSevenCharacters) {
    EXPECT_FALSE(GmTextLongEnough(u""));
    EXPECT_FALSE(GmTextLongEnough(u"abcdef"));
    EXPECT_TRUE(GmTextLongEnough(u"abcdefg"));
    EXPECT_TRUE(GmTextLongEnough(u"a much longer text"));
}

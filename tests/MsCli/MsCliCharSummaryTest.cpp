// The character summary codec: version 6 blobs written and read back, byte for byte, and the
// older versions 3 to 5 (written here from their layouts) lifted to version 6.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "MsCli/MsCli.h"
#include "MsCli/MsCliSummaryWriter.h"

namespace msclicharsummarytest {
namespace {

using namespace std::string_literals;

using summaryfile::Le16;
using summaryfile::Le32;

std::string Encode(const CharSummaryRec& r) {
    Array<u8> a;
    CharSummaryEncode(&r, &a);
    std::string s((const char*)a.data, a.count);
    a.FreeStorage();
    return s;
}

bool Decode(const std::string& s, CharSummaryRec* r, u32* upgraded = nullptr) {
    return CharSummaryDecode((u32)s.size(), s.data(), r, upgraded);
}

// The header shared by versions 4 to 6: version, value A, value B, word 0, four words, the
// bit word, n and four reserved bytes.
std::string Header(u32 version, u32 bits, u32 n) {
    summaryfile::Fields f;
    f.valueA = 0xBEEF;
    f.valueB = 0x01020304;
    f.word0 = 0x0A0B0C0D;
    for (u32 i = 0; i < 4; i++) f.words[i] = i + 1;
    f.bits = bits;
    return summaryfile::Header(version, f, n);
}

// A version 3 blob: no bit word, no reserved bytes; W at 8, the words at 16, n at 32.
std::string Version3(u32 w, u32 n) {
    std::string s = Le16(3) + Le16(0x1234) + Le32(77) + Le32(w) + Le32(0xFFFFFFFF) + Le32(11) + Le32(12) + Le32(13) +
                    Le32(14) + std::string(1, (char)n);
    for (u32 i = 0; i < n; i++) s += Le16(100 + i) + Le16(200 + i);
    return s;
}

}  // namespace

TEST(CharSummary, Version6BytesAndTheLengthRule) {
    CharSummaryRec r = {};
    r.word0 = 0x0A0B0C0D;
    r.kind = 9;
    for (u32 i = 0; i < 4; i++) r.words[i] = i + 1;
    r.entryCount = 2;
    r.entryA[0] = 0x1111;
    r.entryB[0] = 0x2222;
    r.entryC[0] = 0x33;
    r.entryA[1] = 0xFFFF;
    r.entryB[1] = 0;
    r.entryC[1] = 0xFF;
    r.fieldE = 31;
    r.valueA = 0xBEEF;
    r.valueB = 0x01020304;
    r.flag9 = 1;
    r.fieldF = 5;
    r.flag14 = 1;
    u32 bits = 9 | 31 << 4 | 1 << 9 | 5 << 10 | 1 << 14;
    std::string want = Header(6, bits, 2) + Le16(0x1111) + Le16(0x2222) + "\x33"s + Le16(0xFFFF) + Le16(0) + "\xFF"s;
    std::string blob = Encode(r);
    EXPECT_EQ(47u, blob.size());
    EXPECT_EQ(want, blob);
    CharSummaryRec back;
    u32 upgraded = 7;
    ASSERT_TRUE(Decode(blob, &back, &upgraded));
    EXPECT_EQ(0u, upgraded);
    EXPECT_EQ(0, memcmp(&r, &back, sizeof r));
    // One byte less, or more entries than the bytes hold, fails; so does n above 5.
    EXPECT_FALSE(Decode(blob.substr(0, 46), &back));
    std::string six = Header(6, 0, 6) + std::string(30, '\x01');
    EXPECT_FALSE(Decode(six, &back));
    EXPECT_TRUE(Decode(Header(6, 0, 0), &back));
    EXPECT_EQ(0u, back.entryCount);
}

TEST(CharSummary, RoundTripsEveryFieldInItsRange) {
    std::mt19937 rng(46);
    for (int k = 0; k < 200; k++) {
        CharSummaryRec r = {};
        r.word0 = rng();
        r.kind = rng() & 15;
        for (u32& w : r.words) w = rng();
        r.entryCount = rng() % 6;
        for (u32 i = 0; i < r.entryCount; i++) {
            r.entryA[i] = rng() & 0xFFFF;
            r.entryB[i] = rng() & 0xFFFF;
            r.entryC[i] = rng() & 0xFF;
        }
        r.fieldE = rng() & 31;
        r.valueA = rng() & 0xFFFF;
        r.valueB = rng();
        r.flag9 = rng() & 1;
        r.fieldF = rng() & 15;
        r.flag14 = rng() & 1;
        std::string blob = Encode(r);
        ASSERT_EQ(37u + 5 * r.entryCount, blob.size());
        CharSummaryRec back;
        ASSERT_TRUE(Decode(blob, &back));
        ASSERT_EQ(0, memcmp(&r, &back, sizeof r)) << k;
        // Through the mission client's entry points the same.
        Array<u8> a;
        MsCliEncodeCharSummary(&r, &a);
        EXPECT_EQ(blob, std::string((const char*)a.data, a.count));
        a.FreeStorage();
        CharSummaryRec viaClient;
        ASSERT_TRUE(MsCliDecodeCharSummary((u32)blob.size(), blob.data(), &viaClient, nullptr));
        EXPECT_EQ(0, memcmp(&r, &viaClient, sizeof r));
    }
}

TEST(CharSummary, OlderVersionsAreLifted) {
    CharSummaryRec r;
    u32 upgraded = 9;
    // Version 5: 4-byte entries, c becomes 0.
    std::string v5 = Header(5, 3 | 1 << 14, 5);
    for (u32 i = 0; i < 5; i++) v5 += Le16(10 + i) + Le16(20 + i);
    ASSERT_EQ(57u, v5.size());
    ASSERT_TRUE(Decode(v5, &r, &upgraded));
    EXPECT_EQ(0u, upgraded);
    EXPECT_EQ(5u, r.entryCount);
    for (u32 i = 0; i < 5; i++) {
        EXPECT_EQ(10 + i, r.entryA[i]);
        EXPECT_EQ(20 + i, r.entryB[i]);
        EXPECT_EQ(0u, r.entryC[i]);
    }
    EXPECT_EQ(3u, r.kind);
    EXPECT_EQ(0xBEEFu, r.valueA);
    EXPECT_FALSE(Decode(v5.substr(0, 56), &r));

    // Version 4: flag 14 is set on the way.
    std::string v4 = Header(4, 5, 1) + Le16(1) + Le16(2);
    ASSERT_TRUE(Decode(v4, &r, &upgraded));
    EXPECT_EQ(0u, upgraded);
    EXPECT_EQ(1u, r.flag14);
    EXPECT_EQ(5u, r.kind);

    // Version 3: kind 2 when bits 20-23 of W are 7 or 8, kind 1 otherwise; W becomes word 0.
    struct Case {
        u32 w, kind;
    };
    for (const Case& c :
         {Case{0x00800000, 2}, Case{0x00700000, 2}, Case{0x00300000, 1}, Case{0x0F8FFFFF, 2}, Case{0, 1}}) {
        upgraded = 0;
        ASSERT_TRUE(Decode(Version3(c.w, 3), &r, &upgraded)) << std::hex << c.w;
        EXPECT_EQ(1u, upgraded);
        EXPECT_EQ(c.kind, r.kind) << std::hex << c.w;
        EXPECT_EQ(c.w, r.word0);
        EXPECT_EQ(1u, r.flag14);
        EXPECT_EQ(0u, r.fieldE | r.flag9 | r.fieldF);
        EXPECT_EQ(0x1234u, r.valueA);
        EXPECT_EQ(77u, r.valueB);
        EXPECT_EQ(11u, r.words[0]);
        EXPECT_EQ(14u, r.words[3]);
        EXPECT_EQ(3u, r.entryCount);
        EXPECT_EQ(102u, r.entryA[2]);
        EXPECT_EQ(202u, r.entryB[2]);
        EXPECT_EQ(0u, r.entryC[2]);
    }
    // At least 37 bytes, and the entries it names.
    EXPECT_TRUE(Decode(Version3(0, 1), &r));
    EXPECT_FALSE(Decode(Version3(0, 0) + "\x00\x00"s, &r));
    EXPECT_FALSE(Decode(Version3(0, 2).substr(0, 40), &r));
    EXPECT_FALSE(Decode(Version3(0, 6) + std::string(8, '\0'), &r));
}

TEST(CharSummary, UnknownVersionsAndShortBlobsFail) {
    CharSummaryRec r;
    u32 upgraded = 5;
    for (u32 v : {0u, 1u, 2u, 7u, 0xFFFFu}) {
        std::string blob = Header(v, 0, 0) + std::string(20, '\0');
        EXPECT_FALSE(Decode(blob, &r, &upgraded)) << v;
    }
    EXPECT_EQ(0u, upgraded);
    EXPECT_FALSE(Decode("", &r));
    EXPECT_FALSE(Decode("\x06"s, &r));
    EXPECT_FALSE(CharSummaryDecode(10, nullptr, &r, nullptr));
}

}  // namespace msclicharsummarytest

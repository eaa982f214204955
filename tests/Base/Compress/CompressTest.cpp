// The coder: round trips, the stored rule, the shape of its token streams and misuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/Compress/Compress.h"
#include "Base/Compress/Encode.h"
#include "CodecTestUtil.h"
#include "RefCodec.h"

using namespace codectest;
using namespace refcodec;

namespace {

struct Packed {
    std::vector<u8> bytes;  // the result, stored or coded
    bool stored;
};

// Compresses into a buffer of exactly the source's size.
Packed Pack(const std::vector<u8>& src, const std::vector<u8>& ref = {}) {
    std::vector<u8> dst(src.size());
    u32 n = 0xDEADBEEF;
    CmpCompress(dst.data(), &n, src.data(), (u32)src.size(), ref.empty() ? nullptr : ref.data(),
                (u32)ref.size(), 0);
    EXPECT_LE(n, src.size());
    dst.resize(n);
    return Packed{dst, n == src.size()};
}

// The coded stream without the stored rule.
std::vector<u8> Encode(const std::vector<u8>& src, const std::vector<u8>& ref = {}) {
    std::vector<u8> dst(src.size() * 2 + 64);
    u64 n = CmpEncode(dst.data(), (u32)dst.size(), src.data(), (u32)src.size(),
                      ref.empty() ? nullptr : ref.data(), (u32)ref.size(), CMP_ENCODE_GAVE_UP);
    EXPECT_LE(n, dst.size());
    dst.resize((size_t)n);
    return dst;
}

u32 ModeOf(const std::vector<u8>& coded) { return coded.size() >= 4 ? coded[3] >> 4 : 99; }

std::vector<u8> Repeat(const std::string& unit, size_t n) {
    std::vector<u8> v;
    while (v.size() < n) v.insert(v.end(), unit.begin(), unit.end());
    v.resize(n);
    return v;
}

std::vector<u8> Bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

}  // namespace

TEST(CmpCompress, RoundTrips) {
    const std::vector<u8> text = TextLike(300000, 1);
    const std::vector<u8> bin = BinaryLike(200000, 2);
    // Some MiB of mixed data: many blocks of every kind, reference offsets beyond 2^21.
    std::vector<u8> big = TextLike(1 << 20, 3);
    std::vector<u8> more = BinaryLike(1 << 20, 4);
    big.insert(big.end(), more.begin(), more.end());
    more = RandomBytes(1 << 19, 5);
    big.insert(big.end(), more.begin(), more.end());

    struct Case {
        const char* name;
        std::vector<u8> src;
        std::vector<u8> ref;
        int expectMode;  // mode of the coded result, -1 when it must be stored
    };
    std::vector<u8> shortRef = RandomBytes(5, 9);
    std::vector<u8> nearShort = shortRef;
    nearShort.insert(nearShort.end(), {1, 2, 3});
    const Case cases[] = {
        {"empty", {}, {}, -1},
        {"one byte", {0x41}, {}, -1},
        {"two bytes", {0x41, 0x41}, {}, -1},
        {"random", RandomBytes(70000, 6), {}, -1},
        {"zeros", std::vector<u8>(100000, 0), {}, 0},
        {"period 7", Repeat("abcdefg", 200000), {}, 0},
        {"text", text, {}, 0},
        {"binary records", bin, {}, 0},
        {"2.5 MiB of mixed data", big, {}, 0},
        {"text against its older version", Edited(text, 60, 7), text, 1},
        {"binary against its older version", Edited(bin, 200, 8), bin, 1},
        {"random against its older version", Edited(RandomBytes(100000, 9), 30, 10),
         RandomBytes(100000, 9), 1},
        {"2.5 MiB against an older version", Edited(big, 500, 11), big, 1},
        {"identical to the reference", text, text, 1},
        {"unrelated reference", bin, TextLike(150000, 12), 1},
        {"reference too short for mode 1", Edited(TextLike(250, 13), 3, 14), TextLike(100, 13), 0},
        {"reference too long for mode 1", TextLike(1000, 15), TextLike(2001, 15), 0},
        {"reference shorter than a copy", nearShort, shortRef, -1},
    };
    for (const auto& c : cases) {
        Packed p = Pack(c.src, c.ref);
        if (c.expectMode < 0) {
            EXPECT_TRUE(p.stored) << c.name;
        } else {
            ASSERT_FALSE(p.stored) << c.name;
            EXPECT_EQ(0u, p.bytes.size() % 4) << c.name;
            EXPECT_LE(p.bytes.size() + 4, c.src.size()) << c.name;
            EXPECT_EQ((u32)c.expectMode, ModeOf(p.bytes)) << c.name;
        }
        if (p.stored) {
            EXPECT_EQ(c.src, p.bytes) << c.name;
        }

        std::vector<u8> out(c.src.size());
        bool useRef = ModeOf(p.bytes) == 1 && !p.stored;
        u32 r = CmpDecompress(out.data(), (u32)out.size(), p.bytes.data(), (u32)p.bytes.size(),
                              useRef ? c.ref.data() : nullptr, useRef ? (u32)c.ref.size() : 0);
        EXPECT_EQ(1u, r) << c.name;
        EXPECT_TRUE(out == c.src) << c.name;

        // The plain reader agrees on every coded stream of moderate size.
        if (!p.stored && c.src.size() <= 400000) {
            Decoded d = Decode(p.bytes, c.src.size(), useRef ? c.ref : std::vector<u8>());
            EXPECT_TRUE(d.ok) << c.name << ": " << d.error;
            EXPECT_TRUE(d.out == c.src) << c.name;
            EXPECT_EQ(2u, d.p) << c.name;
            if (d.mode == 1) {
                EXPECT_EQ(5u, d.q) << c.name;
            }
        }
    }
}

// The coded bytes of fixed inputs, pinned: the search may be made faster, but it must
// find the same matches, so the output stays byte for byte what it was.
TEST(CmpCompress, OutputOfFixedInputsIsPinned) {
    auto fnv = [](const std::vector<u8>& v) {
        u64 h = 0xCBF29CE484222325ull;
        for (u8 b : v) h = (h ^ b) * 0x100000001B3ull;
        return h;
    };
    const std::vector<u8> text = TextLike(200000, 41);
    const std::vector<u8> bin = BinaryLike(150000, 42);
    std::vector<u8> mixed = RandomBytes(9000, 43);
    std::vector<u8> more = TextLike(150000, 44);
    mixed.insert(mixed.end(), more.begin(), more.end());
    more = Edited(Repeat("0123456789", 100000), 5000, 45);
    mixed.insert(mixed.end(), more.begin(), more.end());
    // Long runs and far repeats: matches of 258 bytes and distances near 32768.
    std::vector<u8> far = RandomBytes(32760, 46);
    far.insert(far.end(), far.begin(), far.begin() + 20000);
    far.insert(far.end(), 3000, 'r');
    more = RandomBytes(40000, 47);
    far.insert(far.end(), more.begin(), more.end());
    far.insert(far.end(), more.begin() + 7, more.begin() + 9000);
    struct Case {
        const char* name;
        std::vector<u8> src;
        std::vector<u8> ref;
        u64 bytes;
        u64 digest;
    };
    const Case cases[] = {
        {"text", text, {}, 42944, 0xA7912F675E6F1B02ull},
        {"binary records", bin, {}, 45232, 0x4CE2BEB19F01ECD7ull},
        {"noise, text and edited digits", mixed, {}, 79676, 0x9532CABE8A0C2A08ull},
        {"far repeats and runs", far, {}, 82172, 0x1BE82B84456A8D27ull},
        {"random", RandomBytes(30000, 48), {}, 30064, 0x61274A627F5631AEull},
        {"period 7", Repeat("abcdefg", 50000), {}, 88, 0x0184383508BE3788ull},
        {"text against its older version", Edited(text, 60, 49), text, 2192, 0x9F66D334BFAA89A7ull},
        {"binary against its older version", Edited(bin, 300, 50), bin, 3476, 0xEFBC46F79096BC5Full},
        {"unrelated reference", bin, TextLike(120000, 51), 45240, 0x2C1E41C9BB1AD969ull},
        // References short enough to share index slots between hashes.
        {"short text against its older version", Edited(TextLike(3000, 52), 10, 53), TextLike(3000, 52), 84,
         0xA171D1F66C353998ull},
        {"records against their older version", Edited(BinaryLike(40000, 54), 80, 55), BinaryLike(40000, 54), 996,
         0x2C6BD990E8EFCDAAull},
        {"text against a shorter unrelated text", TextLike(20000, 56), TextLike(12000, 57), 4376,
         0x77E65D6142D8DC2Cull},
    };
    for (const auto& c : cases) {
        std::vector<u8> coded = Encode(c.src, c.ref);
        EXPECT_EQ(c.bytes, coded.size()) << c.name;
        EXPECT_EQ(c.digest, fnv(coded)) << c.name;
    }
}

TEST(CmpCompress, StoredRuleKeepsCodedOutputOnlyWhenFourBytesSmaller) {
    // 100-byte inputs of k random bytes and zeros after them: find one whose coded form is
    // 96 bytes and one whose coded form is 100.
    bool saw96 = false, saw100 = false;
    for (u32 k = 0; k <= 100 && !(saw96 && saw100); k++) {
        std::vector<u8> src = RandomBytes(k, 21);
        src.resize(100, 0);
        size_t coded = Encode(src).size();
        if (coded != 96 && coded != 100) continue;
        Packed p = Pack(src);
        if (coded == 96) {
            saw96 = true;
            EXPECT_FALSE(p.stored);
            EXPECT_EQ(96u, p.bytes.size());
        } else {
            saw100 = true;
            EXPECT_TRUE(p.stored);
            EXPECT_EQ(src, p.bytes);
        }
    }
    EXPECT_TRUE(saw96);
    EXPECT_TRUE(saw100);

    // Words beyond the room are dropped, but counted.
    std::vector<u8> src = TextLike(5000, 22);
    std::vector<u8> full = Encode(src);
    std::vector<u8> small(18);
    u64 n = CmpEncode(small.data(), (u32)small.size(), src.data(), (u32)src.size(), nullptr, 0,
                      CMP_ENCODE_GAVE_UP);
    EXPECT_EQ(full.size(), n);
    EXPECT_TRUE(std::equal(small.begin(), small.begin() + 16, full.begin()));
    EXPECT_EQ(0, small[16] | small[17]);
}

TEST(CmpCompress, TokenStreams) {
    // Fewer than 3 bytes: literals only.
    EXPECT_EQ((std::vector<Token>{Lit('a'), Lit('b')}), Decode(Encode(Bytes("ab")), 2).tokens);

    // A run of 1000 equal bytes: one literal, then distance-1 matches of up to 258 bytes.
    EXPECT_EQ((std::vector<Token>{Lit('z'), Match(258, 1), Match(258, 1), Match(258, 1), Match(225, 1)}),
              Decode(Encode(std::vector<u8>(1000, 'z')), 1000).tokens);

    struct Lazy {
        const char* name;
        std::string src;
        std::vector<Token> tail;  // the last tokens
    };
    const Lazy lazy[] = {
        // At "abcdef": a 4-byte match at 'a', a 5-byte match at 'b': 'a' goes out as a literal.
        {"longer match one byte on", "bcdefQabcdRabcdefZ", {Lit('a'), Match(5, 12), Lit('Z')}},
        // At "abcdX": 4 bytes at 'a' and 4 at 'b': the pending match is kept.
        {"equal match one byte on", "bcdXQabcdRabcdXZ", {Match(4, 5), Lit('X'), Lit('Z')}},
    };
    for (const auto& c : lazy) {
        std::vector<Token> t = Decode(Encode(Bytes(c.src)), c.src.size()).tokens;
        ASSERT_GE(t.size(), c.tail.size()) << c.name;
        EXPECT_EQ(c.tail, std::vector<Token>(t.end() - c.tail.size(), t.end())) << c.name;
    }

    // In mode 1, an input equal to its reference and without repeated 6-byte runs codes as
    // copies of 261 bytes at offset 0.
    std::vector<u8> once = RandomBytes(2000, 23);
    std::vector<Token> copies(7, Copy(261, 0));
    copies.push_back(Copy(2000 - 7 * 261, 0));
    Decoded d = Decode(Encode(once, once), once.size(), once);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(copies, d.tokens);
}

TEST(CmpCompress, BlockRule) {
    // 4096 literal tokens (no matches) keep the block open.
    std::vector<u8> noise = RandomBytes(10000, 24);
    Decoded d = Decode(Encode(noise), noise.size());
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(1u, d.blocks.size());
    EXPECT_EQ(2u, d.blocks[0].sizeField);

    // A long input with a steady share of matches is cut into blocks of whole 4096-symbol
    // units, never more than 65536 symbols; the plain reader relies on the unit counts.
    std::vector<u8> text = TextLike(1 << 20, 25);
    const Decoded textDecoded = Decode(Encode(text), text.size());
    ASSERT_TRUE(textDecoded.ok) << textDecoded.error;
    EXPECT_GT(textDecoded.blocks.size(), 1u);
    for (size_t b = 0; b + 1 < textDecoded.blocks.size(); b++) {
        EXPECT_EQ((textDecoded.blocks[b].sizeField + 1) * 4096, textDecoded.blocks[b].symbols) << b;
        EXPECT_LE(textDecoded.blocks[b].symbols, 65536u);
    }
    EXPECT_TRUE(textDecoded.out == text);

    // Block ends follow the rule: at every 4096th token, with c matches and copies so far in
    // the block and m the count at the previous check, the block ends when 2c - m >= 5120
    // (or at 65536 tokens); otherwise m = c.
    std::vector<u8> mixed = RandomBytes(9000, 26);
    std::vector<u8> more = TextLike(600000, 27);
    mixed.insert(mixed.end(), more.begin(), more.end());
    more = Edited(Repeat("0123456789", 300000), 20000, 28);
    mixed.insert(mixed.end(), more.begin(), more.end());
    std::vector<u8> noiseLong = RandomBytes(140000, 29);  // blocks end at 65536 tokens
    for (const auto* input : {&text, &mixed, &noiseLong}) {
        d = input == &text ? textDecoded : Decode(Encode(*input), input->size());
        ASSERT_TRUE(d.ok) << d.error;
        std::vector<u32> expect;
        u32 count = 0, c = 0, m = 0;
        for (const Token& t : d.tokens) {
            count++;
            if (t.kind != LIT) c++;
            if (count % 4096) continue;
            if (count == 65536 || 2 * c - m >= 5120) {
                expect.push_back(count);
                count = c = m = 0;
            } else {
                m = c;
            }
        }
        if (count) expect.push_back(count);
        std::vector<u32> got;
        for (const auto& b : d.blocks) got.push_back(b.symbols);
        EXPECT_EQ(expect, got);
        EXPECT_GT(got.size(), 1u);
    }
}

TEST(CmpCompress, Misuse) {
    std::vector<u8> buf(256, 1);
    u32 n = 0;
    EXPECT_ED_ASSERT_IN(CmpCompress(buf.data(), &n, buf.data() + 128, 64, nullptr, 0, 1), "Compress");
    EXPECT_ED_ASSERT_IN(CmpCompress(buf.data(), &n, buf.data() + 32, 64, nullptr, 0, 0), "Compress");
    EXPECT_ED_ASSERT_IN(CmpCompress(buf.data(), &n, buf.data() + 128, 64, buf.data() + 60, 64, 0), "Compress");
}

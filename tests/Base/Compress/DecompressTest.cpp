// The decoder against hand-made streams: matches, reference copies, blocks and bad input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/Compress/Compress.h"
#include "CodecTestUtil.h"
#include "RefCodec.h"
#include "Support/TestLog.h"

using namespace codectest;
using namespace refcodec;

namespace {

struct Expanded {
    u32 result;
    std::vector<u8> out;
    std::vector<TestLogLine> log;
};

// Expands into a buffer of exactly dstBytes (so a write past it is caught).
Expanded Expand(const std::vector<u8>& src, u32 dstBytes, const std::vector<u8>& ref = {}) {
    Expanded e;
    TestLogCapture capture;
    std::vector<u8> dst(dstBytes);
    e.result = CmpDecompress(dst.data(), dstBytes, src.data(), (u32)src.size(),
                             ref.empty() ? nullptr : ref.data(), (u32)ref.size());
    e.out = dst;
    e.log = capture.Lines();
    return e;
}

const char* kCorrupt = "CmpDecompress(): corrupt data";

void ExpectCorrupt(const Expanded& e, const char* name) {
    EXPECT_EQ(0u, e.result) << name;
    ASSERT_EQ(1u, e.log.size()) << name;
    EXPECT_EQ(2u, e.log[0].level) << name;
    EXPECT_EQ(kCorrupt, e.log[0].text) << name;
}

std::vector<u8> Pattern(size_t n) {
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; i++) v[i] = (u8)(i * 7 + i / 251);
    return v;
}

std::vector<u8> Concat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

std::vector<u8> Slice(const std::vector<u8>& v, size_t at, size_t n) {
    return std::vector<u8>(v.begin() + at, v.begin() + at + n);
}

// 1000 bytes 'x' from one literal and distance-1 matches: R = 1000 afterwards.
std::vector<Token> ThousandX() {
    return {Lit('x'), Match(258, 1), Match(258, 1), Match(258, 1), Match(225, 1)};
}

}  // namespace

TEST(CmpDecompress, HandMadeStreams) {
    const std::vector<u8> ref = Pattern(2000);
    auto withX = [](std::vector<Token> tail) {
        std::vector<Token> t = ThousandX();
        t.insert(t.end(), tail.begin(), tail.end());
        return t;
    };
    struct Case {
        const char* name;
        u32 mode;
        std::vector<Token> tokens;
        u32 dstBytes;
        bool ok;
        std::vector<u8> expect;
    };
    const std::vector<u8> x1000(1000, 'x');
    const Case cases[] = {
        {"distance 1 repeats the last byte", 0, {Lit(0x41), Match(10, 1)}, 11, true, std::vector<u8>(11, 0x41)},
        {"overlapping match of distance 3", 0, {Lit(1), Lit(2), Lit(3), Match(8, 3)}, 11, true,
         {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2}},
        {"distance 8 copies whole steps", 0, {Lit(1), Lit(2), Lit(3), Lit(4), Lit(5), Lit(6), Lit(7), Lit(8),
                                              Match(9, 8)}, 17, true,
         {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1}},
        {"distance beyond the bytes written", 0, {Lit(1), Lit(2), Match(3, 3)}, 5, false, {}},
        {"match past the end of the output", 0, {Lit(1), Match(10, 1)}, 5, false, {}},
        {"copy at R = 1000 with offset -1000", 1, withX({Copy(10, -1000)}), 1010, true,
         Concat({x1000, Slice(ref, 0, 10)})},
        {"copy at R = 1000 with offset -1001", 1, withX({Copy(10, -1001)}), 1010, false, {}},
        {"copy past the end of the reference", 1, withX({Copy(10, 991)}), 1010, false, {}},
        {"copy up to the end of the reference", 1, withX({Copy(10, 990)}), 1010, true,
         Concat({x1000, Slice(ref, 1990, 10)})},
        // Copies at 0 and 300 (more than Q + 256 apart): R moves on by the length only.
        {"far copy advances R by its length", 1, {Copy(6, 0), Copy(6, 294), Copy(6, 0)}, 18, true,
         Concat({Slice(ref, 0, 6), Slice(ref, 300, 6), Slice(ref, 12, 6)})},
        // Copies at 0 and 200: R follows the copy.
        {"near copy sets R after the copy", 1, {Copy(6, 0), Copy(6, 194), Copy(6, 0)}, 18, true,
         Concat({Slice(ref, 0, 6), Slice(ref, 200, 6), Slice(ref, 206, 6)})},
        {"negative near offset", 1, {Copy(20, 100), Copy(6, -50)}, 26, true,
         Concat({Slice(ref, 100, 20), Slice(ref, 70, 6)})},
        {"literals and matches advance R", 1, {Lit(9), Match(4, 1), Copy(6, 0)}, 11, true,
         Concat({std::vector<u8>(5, 9), Slice(ref, 5, 6)})},
    };
    for (const auto& c : cases) {
        // A block may not be longer than its output: every case ends with 1032 bytes more
        // from distance-1 matches.
        std::vector<Token> tokens = c.tokens;
        for (int k = 0; k < 4; k++) tokens.push_back(Match(258, 1));
        std::vector<u8> stream = WriteStream(c.mode, 2, 5, {tokens});
        Expanded e = Expand(stream, c.dstBytes + 1032, c.mode == 1 ? ref : std::vector<u8>());
        if (c.ok) {
            std::vector<u8> expect = c.expect;
            expect.resize(expect.size() + 1032, expect.back());
            EXPECT_EQ(1u, e.result) << c.name;
            EXPECT_EQ(expect, e.out) << c.name;
            EXPECT_TRUE(e.log.empty()) << c.name;
        } else {
            ExpectCorrupt(e, c.name);
        }
    }
}

TEST(CmpDecompress, BiasesAndBlocks) {
    // Other biases than the coder's own are read from the stream.
    std::vector<u8> s = WriteStream(0, 7, 0, {{Lit(5), Match(8, 1), Match(263, 1), Match(263, 1)}});
    Expanded e = Expand(s, 535);
    EXPECT_EQ(1u, e.result);
    EXPECT_EQ(std::vector<u8>(535, 5), e.out);

    // Blocks of exactly (B + 1) x 4096 symbols, then a last block that ends with the output.
    std::vector<Token> b1, b2, b3;
    std::vector<u8> expect;
    for (u32 i = 0; i < 4096; i++) b1.push_back(Lit((u8)i)), expect.push_back((u8)i);
    for (u32 i = 0; i < 8192; i++) {
        if (i % 2) {
            b2.push_back(Match(3, 4096));
            for (int k = 0; k < 3; k++) expect.push_back(expect[expect.size() - 4096]);
        } else {
            b2.push_back(Lit((u8)(i * 3))), expect.push_back((u8)(i * 3));
        }
    }
    for (u32 i = 0; i < 10; i++) b3.push_back(Lit(0xEE)), expect.push_back(0xEE);
    s = WriteStream(0, 2, 0, {b1, b2, b3});
    e = Expand(s, (u32)expect.size());
    EXPECT_EQ(1u, e.result);
    EXPECT_EQ(expect, e.out);

    // Output full in the middle of a block: the rest of the input is ignored.
    for (u32 cut : {18000u, (u32)expect.size() - 5}) {
        ASSERT_LT(s.size(), cut);
        e = Expand(s, cut);
        EXPECT_EQ(1u, e.result);
        EXPECT_EQ(Slice(expect, 0, cut), e.out);
    }
}

TEST(CmpDecompress, BadInput) {
    // Mode 2 in the first word's top bits.
    std::vector<u8> bad = {0x00, 0x00, 0x00, 0x20, 1, 2, 3, 4};
    ExpectCorrupt(Expand(bad, 64), "mode 2");

    // A long pattern that matches no code of an incomplete table.
    // Main codes: symbol 284 (a 258-byte match) '1', 'A' '011111111'; nothing below.
    BitSink sink;
    sink.Put(0, 4);
    sink.Put(2, 4);
    std::vector<u8> lengths(285, 0);
    lengths['A'] = 9;
    lengths[284] = 1;
    std::vector<Code> codes = CodesFromLengths(lengths);
    ASSERT_EQ(0xFFu, codes['A'].code);
    PutTable(sink, lengths);
    PutTable(sink, {0});  // one distance symbol: 0, with the empty code
    sink.Put(0, 4);
    sink.Put(0xFF, 9);
    for (int k = 0; k < 8; k++) sink.Put(1, 1);
    sink.Put(0xFE, 9);  // begins like 'A' but matches no code
    sink.Flush();
    ExpectCorrupt(Expand(sink.bytes, 2066), "unmatched long pattern");
    Expanded full = Expand(sink.bytes, 2065);
    EXPECT_EQ(1u, full.result);
    EXPECT_EQ(std::vector<u8>(2065, 'A'), full.out);

    // A compressed length above the declared output length.
    std::vector<u8> s = WriteStream(0, 2, 0, {{Lit(1), Match(20, 1)}});
    ExpectCorrupt(Expand(s, (u32)s.size() - 1), "source longer than destination");

    // A declared output longer than the stream delivers.
    ExpectCorrupt(Expand(s, 5000), "declared size too large");

    // Every truncation of a real stream fails cleanly.
    std::vector<u8> text = TextLike(20000, 3);
    std::vector<u8> packed(text.size());
    u32 packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, text.data(), (u32)text.size(), nullptr, 0, 0);
    ASSERT_LT(packedBytes, text.size());
    packed.resize(packedBytes);
    for (u32 cut = 0; cut < packedBytes; cut += (cut < 64 ? 1 : 97)) {
        std::vector<u8> part(packed.begin(), packed.begin() + cut);
        Expanded t = Expand(part, (u32)text.size());
        EXPECT_EQ(0u, t.result) << "cut at " << cut;
    }
    // Extra bytes after the stream are ignored.
    std::vector<u8> longer = packed;
    longer.resize(packed.size() + 8, 0xAB);
    Expanded t = Expand(longer, (u32)text.size());
    EXPECT_EQ(1u, t.result);
    EXPECT_EQ(text, t.out);

    // Flipped bits: any result, but never a write outside the buffer or a crash.
    std::mt19937 rng(5);
    for (int k = 0; k < 300; k++) {
        std::vector<u8> flipped = packed;
        for (int f = 0; f < 1 + k % 4; f++) flipped[rng() % flipped.size()] ^= (u8)(1u << (rng() % 8));
        Expand(flipped, (u32)text.size());
    }
}

TEST(CmpDecompress, UnreadableTablesAreCorrupt) {
    // Each stream's failed table would read every symbol as 0 without taking bits: the
    // output would fill with zero bytes.
    auto stream = [](u32 mode, const std::function<void(BitSink&)>& tables) {
        BitSink s;
        s.Put(mode, 4);
        s.Put(2, 4);
        if (mode == 1) s.Put(5, 4);
        tables(s);
        s.Put(0, 4);   // B
        for (int k = 0; k < 3; k++) s.Put(0, 32);  // zero bits for the symbols
        s.Flush();
        return s.bytes;
    };
    const std::vector<u8> main0 = {1, 1};  // literals 0 and 1
    const std::vector<u8> dist = {1, 1};
    const std::vector<u8> offs = {1, 1};
    auto runPastTheEnd = [](BitSink& s) {
        // N = 3, then one meta symbol giving 8 symbols length 1.
        static const std::vector<Code> meta = CodesFromLengths(MetaLengths());
        s.Put(3, 16);
        u32 g = 1 | (7u << 5);
        s.Put(meta[g].code, meta[g].length);
    };
    struct Case {
        const char* name;
        std::vector<u8> bytes;
    };
    const Case cases[] = {
        {"main table longer than its alphabet",
         stream(0, [&](BitSink& s) { PutTable(s, std::vector<u8>(286, 0)); PutTable(s, dist); })},
        {"distance table longer than its alphabet",
         stream(0, [&](BitSink& s) { PutTable(s, main0); PutTable(s, std::vector<u8>(33, 1)); })},
        {"offset table longer than its alphabet",
         stream(1, [&](BitSink& s) { PutTable(s, main0); PutTable(s, dist); PutTable(s, std::vector<u8>(125, 0)); })},
        {"main run past the last symbol", stream(0, [&](BitSink& s) { runPastTheEnd(s); PutTable(s, dist); })},
        {"distance run past the last symbol", stream(0, [&](BitSink& s) { PutTable(s, main0); runPastTheEnd(s); })},
        {"over-subscribed main lengths",
         stream(0, [&](BitSink& s) { PutTable(s, {1, 1, 1}); PutTable(s, dist); })},
        {"over-subscribed offset lengths",
         stream(1, [&](BitSink& s) { PutTable(s, main0); PutTable(s, dist); PutTable(s, {1, 1, 1, 1}); })},
    };
    for (const auto& c : cases) {
        ASSERT_LT(c.bytes.size(), 64u) << c.name;  // coded, not stored
        ExpectCorrupt(Expand(c.bytes, 64, std::vector<u8>(64, 7)), c.name);
    }
    // The same streams with readable tables decode.
    Expanded ok = Expand(stream(0, [&](BitSink& s) { PutTable(s, main0); PutTable(s, dist); }), 64);
    EXPECT_EQ(1u, ok.result);
    EXPECT_EQ(std::vector<u8>(64, 1), ok.out);
}

TEST(CmpDecompress, StoredEmptyAndMisuse) {
    Expanded e = Expand({}, 0);
    EXPECT_EQ(1u, e.result);
    std::vector<u8> raw = {9, 8, 7, 6, 5};
    e = Expand(raw, 5);
    EXPECT_EQ(1u, e.result);
    EXPECT_EQ(raw, e.out);

    std::vector<u8> buf(64);
    EXPECT_ED_ASSERT_IN(CmpDecompress(buf.data(), 32, buf.data() + 16, 8, nullptr, 0), "Decompress");
    EXPECT_ED_ASSERT_IN(CmpDecompress(buf.data(), 16, buf.data() + 32, 8, buf.data() + 8, 8), "Decompress");
    EXPECT_ED_ASSERT_IN(CmpDecompress(buf.data(), 16, buf.data() + 32, 8, nullptr, 8), "Decompress");
}

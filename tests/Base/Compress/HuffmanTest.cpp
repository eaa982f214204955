// Huffman tables: code assignment, the meta code, building lengths and serialized tables.
#include "Base/Compress/Huffman.h"

#include <gtest/gtest.h>

#include <queue>
#include <random>
#include <vector>

#include "RefCodec.h"

namespace {

std::vector<CmpHuffCode> Assign(const std::vector<u8>& lengths, u32* ok = nullptr) {
    std::vector<CmpHuffCode> out(lengths.size());
    u32 r = CmpHuffAssignCodes((u32)lengths.size(), lengths.data(), out.data());
    if (ok) *ok = r;
    return out;
}

// Kraft sum of the lengths, scaled by 2^31.
u64 KraftSum(const std::vector<CmpHuffCode>& codes) {
    u64 sum = 0;
    for (const auto& c : codes)
        if (c.length) sum += 1ull << (31 - c.length);
    return sum;
}

// Cost of an optimal (unlimited) Huffman code: the sum of the internal node weights.
u64 OptimalCost(const std::vector<u32>& freq) {
    std::priority_queue<u64, std::vector<u64>, std::greater<u64>> q;
    for (u32 f : freq)
        if (f) q.push(f);
    if (q.size() < 2) return 0;
    u64 cost = 0;
    while (q.size() > 1) {
        u64 a = q.top();
        q.pop();
        u64 b = q.top();
        q.pop();
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

struct Written {
    std::vector<u8> bytes;
    std::vector<CmpHuffCode> codes;
    u32 n;
};

Written BuildAndWrite(const std::vector<u32>& freq) {
    Written w;
    w.bytes.assign(4096, 0);
    w.codes.resize(freq.size());
    CmpBitWriter bw;
    CmpBitWriterInit(&bw, w.bytes.data(), (u32)w.bytes.size());
    w.n = CmpHuffBuild((u32)freq.size(), freq.data(), &bw, w.codes.data());
    w.bytes.resize((size_t)CmpBitWriterFlush(&bw));
    return w;
}

// The serialized table read back with the plain reader: N and the meta symbols.
std::vector<u32> MetaSymbols(const std::vector<u8>& bytes, u32* n) {
    refcodec::Reader r(bytes.data(), bytes.size());
    static const refcodec::Table meta = refcodec::MakeTable(refcodec::MetaLengths());
    *n = r.Get(16);
    std::vector<u32> out;
    u32 given = 0;
    while (given < *n) {
        u32 g = 0;
        EXPECT_TRUE(refcodec::ReadSymbol(r, meta, &g));
        out.push_back(g);
        given += (g >> 5) + 1;
    }
    return out;
}

}  // namespace

TEST(CmpHuffman, CodesAreComplementsOfCanonicalCodes) {
    // The worked example, then lengths of every shape against the plain implementation.
    auto ex = Assign({1, 2, 3, 3});
    EXPECT_EQ(1u, ex[0].code);
    EXPECT_EQ(1u, ex[1].code);  // 01
    EXPECT_EQ(1u, ex[2].code);  // 001
    EXPECT_EQ(0u, ex[3].code);  // 000

    std::mt19937 rng(7);
    for (int round = 0; round < 200; round++) {
        // Lengths of a random complete or incomplete code: build from random frequencies and
        // sometimes drop a symbol.
        u32 count = 2 + rng() % 300;
        std::vector<u32> freq(count);
        for (auto& f : freq) f = rng() % 3 == 0 ? 0 : 1 + rng() % (1u << (rng() % 20));
        std::vector<CmpHuffCode> built(count);
        CmpHuffBuild(count, freq.data(), nullptr, built.data());
        std::vector<u8> lengths(count);
        for (u32 s = 0; s < count; s++) lengths[s] = (u8)built[s].length;
        if (round % 3 == 0) lengths[rng() % count] = 0;
        u32 ok = 0;
        auto ours = Assign(lengths, &ok);
        EXPECT_EQ(1u, ok);
        auto ref = refcodec::CodesFromLengths(lengths);
        for (u32 s = 0; s < count; s++) {
            ASSERT_EQ(ref[s].length, ours[s].length) << "symbol " << s;
            ASSERT_EQ(ref[s].code, ours[s].code) << "symbol " << s;
        }
    }
}

TEST(CmpHuffman, MetaCodeMatchesItsTable) {
    const CmpHuffCode* meta = CmpHuffMetaCodes();
    struct {
        u32 value, length, code;
    } cases[] = {{8, 3, 0b111}, {9, 3, 0b110}, {10, 3, 0b101}, {0, 4, 0b1001}, {7, 4, 0b1000}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.length, meta[c.value].length) << c.value;
        EXPECT_EQ(c.code, meta[c.value].code) << c.value;
    }
    // The 160 length-16 codes count down from 159 to 0 in increasing byte order; every code
    // value fits in 8 bits; the code is complete.
    u32 expect = 159, sixteen = 0;
    std::vector<CmpHuffCode> all(meta, meta + 256);
    for (u32 v = 0; v < 256; v++) {
        EXPECT_LT(meta[v].code, 256u);
        if (meta[v].length == 16) {
            EXPECT_EQ(expect--, meta[v].code) << v;
            sixteen++;
        }
    }
    EXPECT_EQ(160u, sixteen);
    EXPECT_EQ(1ull << 31, KraftSum(all));

    // The decoder reads every meta code back.
    for (u32 v = 0; v < 256; v++) {
        u8 buf[8] = {};
        CmpBitWriter w;
        CmpBitWriterInit(&w, buf, sizeof(buf));
        CmpHuffWriteSymbol(&w, meta, v);
        CmpBitWrite(&w, 0x5A5A, 16);
        CmpBitWriterFlush(&w);
        CmpBitReader r;
        CmpBitReaderInit(&r, buf, sizeof(buf));
        ASSERT_EQ((i32)v, CmpHuffDecode(&r, CmpHuffMetaDecoder()));
        ASSERT_EQ(0x5A5Au, CmpBitRead(&r, 16)) << v;
    }
}

TEST(CmpHuffman, SerializedTables) {
    // {5, 0, 0, 3}: both used symbols get one bit; lengths are written from the top symbol.
    Written a = BuildAndWrite({5, 0, 0, 3});
    EXPECT_EQ(4u, a.n);
    EXPECT_EQ(1u, a.codes[0].length);
    EXPECT_EQ(1u, a.codes[0].code);
    EXPECT_EQ(1u, a.codes[3].length);
    EXPECT_EQ(0u, a.codes[3].code);
    u32 n = 0;
    EXPECT_EQ((std::vector<u32>{1, 0 | 1 << 5, 1}), MetaSymbols(a.bytes, &n));
    EXPECT_EQ(4u, n);

    // Only symbol 5 used: N = 6 and six zero lengths, read back as the empty code.
    Written b = BuildAndWrite({0, 0, 0, 0, 0, 9, 0});
    EXPECT_EQ(6u, b.n);
    EXPECT_EQ(0u, b.codes[5].length);
    EXPECT_EQ((std::vector<u32>{0 | 5 << 5}), MetaSymbols(b.bytes, &n));

    // Nothing used: N = 0 and nothing else.
    Written c = BuildAndWrite({0, 0, 0});
    EXPECT_EQ(0u, c.n);
    EXPECT_EQ(4u, c.bytes.size());
    EXPECT_EQ(0u, c.bytes[0] | c.bytes[1] | c.bytes[2] | c.bytes[3]);

    // A run of 9 zero lengths takes two meta symbols, a run of 8 one with (g >> 5) = 7.
    std::vector<u32> gap(11, 0);
    gap[0] = gap[10] = 1;
    EXPECT_EQ((std::vector<u32>{1, 0 | 7 << 5, 0, 1}), MetaSymbols(BuildAndWrite(gap).bytes, &n));
    std::vector<u32> flat(16, 1);
    EXPECT_EQ((std::vector<u32>{4 | 7 << 5, 4 | 7 << 5}), MetaSymbols(BuildAndWrite(flat).bytes, &n));
}

TEST(CmpHuffman, ReadTableEdgeCases) {
    CmpHuffDecoder t;
    struct Case {
        const char* name;
        std::vector<u8> lengths;  // serialized as they are
        u32 maxSymbols;
        u32 result;
        i32 symbolOfZeroBits;  // symbol read from a stream of zero bits
        u32 bitsOfZeroBits;
    };
    const Case cases[] = {
        {"empty table", {}, 32, 1, 0, 0},
        {"single symbol by default", {0, 0, 0, 0, 0, 0}, 32, 1, 5, 0},
        {"one symbol of N = 1", {0}, 32, 1, 0, 0},
        {"over-subscribed", {1, 1, 1}, 32, 0, 0, 0},
        {"longer than the alphabet", {1, 1, 0, 0}, 3, 0, 0, 0},
        {"complete code", {1, 2, 3, 3}, 32, 1, 3, 3},
        // An incomplete code: prefixes that begin no code read as 0 without bits.
        {"incomplete code", {0, 2, 2}, 32, 1, 0, 0},
    };
    for (const auto& c : cases) {
        refcodec::BitSink s;
        refcodec::PutTable(s, c.lengths);
        s.Put(0, 32);
        s.Flush();
        CmpBitReader r;
        CmpBitReaderInit(&r, s.bytes.data(), (u32)s.bytes.size());
        EXPECT_EQ(c.result, CmpHuffRead(&r, c.maxSymbols, &t)) << c.name;
        CmpBitRefill(&r);
        u32 len = 99;
        i32 sym = CmpHuffLookup(&t, CmpBitPeek32(&r), &len);
        EXPECT_EQ(c.symbolOfZeroBits, sym) << c.name;
        EXPECT_EQ(c.bitsOfZeroBits, len) << c.name;
    }

    // A long pattern below every code of an incomplete table matches nothing.
    std::vector<u8> lengths(20, 0);
    lengths[3] = 9;
    ASSERT_EQ(1u, CmpHuffDecoderBuild(&t, (u32)lengths.size(), lengths.data()));
    u32 len = 0;
    EXPECT_EQ(3, CmpHuffLookup(&t, 0xFF800000u, &len));
    EXPECT_EQ(9u, len);
    EXPECT_EQ(-1, CmpHuffLookup(&t, 0xFF000000u, &len));
    EXPECT_EQ(0, CmpHuffLookup(&t, 0x10000000u, &len));  // no code begins with this prefix
    EXPECT_EQ(0u, len);
}

TEST(CmpHuffman, BuiltTablesAreOptimalAndRoundTrip) {
    std::mt19937 rng(11);
    std::vector<std::vector<u32>> sets;
    // Skewed, flat, sparse and two-symbol frequencies over the format's alphabets.
    for (u32 count : {2u, 32u, 124u, 285u, 314u}) {
        std::vector<u32> f(count);
        for (auto& x : f) x = 1 + rng() % 1000;
        sets.push_back(f);
        for (u32 s = 0; s < count; s++) f[s] = (u32)(100000.0 / (1 + s));
        sets.push_back(f);
        for (auto& x : f) x = rng() % 10 == 0 ? rng() % 5000 : 0;
        sets.push_back(f);
    }
    // Fibonacci weights force a tree deeper than 31 levels: the lengths are limited.
    std::vector<u32> fib(40);
    fib[0] = fib[1] = 1;
    for (u32 s = 2; s < 40; s++) fib[s] = fib[s - 1] + fib[s - 2];
    sets.push_back(fib);

    for (size_t k = 0; k < sets.size(); k++) {
        const auto& freq = sets[k];
        Written w = BuildAndWrite(freq);
        u64 cost = 0, used = 0;
        u32 longest = 0;
        for (size_t s = 0; s < freq.size(); s++) {
            cost += (u64)freq[s] * w.codes[s].length;
            if (freq[s]) used++;
            EXPECT_EQ(freq[s] == 0 || used < 2 ? true : w.codes[s].length > 0, true);
            longest = std::max(longest, w.codes[s].length);
        }
        EXPECT_LE(longest, 31u) << "set " << k;
        if (used >= 2) {
            EXPECT_EQ(1ull << 31, KraftSum(w.codes)) << "set " << k;
        }
        if (k + 1 < sets.size()) {
            EXPECT_EQ(OptimalCost(freq), cost) << "set " << k;
        } else {
            EXPECT_EQ(31u, longest);
        }

        // Table and a symbol sequence written, then read back through the decoder table.
        std::vector<u32> symbols;
        for (size_t s = 0; s < freq.size(); s++)
            if (freq[s]) symbols.push_back((u32)s);
        std::vector<u32> seq(2000);
        for (auto& x : seq) x = symbols[rng() % symbols.size()];
        std::vector<u8> buf(64 * 1024);
        CmpBitWriter bw;
        CmpBitWriterInit(&bw, buf.data(), (u32)buf.size());
        std::vector<CmpHuffCode> codes(freq.size());
        CmpHuffBuild((u32)freq.size(), freq.data(), &bw, codes.data());
        for (u32 x : seq) CmpHuffWriteSymbol(&bw, codes.data(), x);
        u32 bytes = (u32)CmpBitWriterFlush(&bw);
        CmpBitReader r;
        CmpBitReaderInit(&r, buf.data(), bytes);
        CmpHuffDecoder t;
        ASSERT_EQ(1u, CmpHuffRead(&r, (u32)freq.size(), &t));
        for (size_t i = 0; i < seq.size(); i++) ASSERT_EQ((i32)seq[i], CmpHuffDecode(&r, &t)) << "set " << k;
        EXPECT_FALSE(CmpBitOverrun(&r));
    }
}

// The terrain codecs against encoders written in the test from the formats: coded height
// blocks with random coefficients, the shadow run code, and the DXT5 light blocks decoded by
// libsquish.
#include <gtest/gtest.h>
#include <squish.h>

#include <math.h>
#include <string.h>

#include <random>

#include "Engine/Map/TrnCodec.h"
#include "Engine/Map/TrnTestCoder.h"
#include "Engine/Services/MsChunk.h"

namespace {

using TrnCoder::BitWriter;
using TrnCoder::Block;
using TrnCoder::Bytes;

// Runs the height decoder over a whole buffer and loads its output bytes as floats. The decoder
// moves the cursor, so the distance from the start is what it consumed. After a failed decode the
// result is whatever the decoder had put out, so callers look at ok first.
std::vector<float> Decode(const Bytes& data, u32 cellsX, u32 cellsY, bool* ok, u32* used = nullptr) {
    const u32 cells[2] = {cellsX, cellsY};
    const u8* cursor = data.data();
    Array<u8> out;
    *ok = TrnHeightDecode(cells, &cursor, data.data() + data.size(), &out);
    if (used) *used = (u32)(cursor - data.data());
    std::vector<float> v(out.count / 4);
    for (size_t i = 0; i < v.size(); i++) v[i] = MsLoadF32(out.data + 4 * i);
    return v;
}

// Builds 64 groups of 16 coefficients that the block's header fields can express. The first of a
// group must lie in base1 to base1 + 4095, as width1 is 12 bits; the escaped range is base2 plus
// 14 bits, -5000 to -5000 + 16383 = 11383. A change to a base or width needs the matching range
// changed with it.
Block RandomBlock(std::mt19937& rng) {
    Block b;
    b.base1 = (i32)(rng() % 2000) - 1000;
    b.width1 = 12;
    b.base2 = -5000;
    b.width2 = 14;
    std::uniform_int_distribution<int> small(-40, 40), any(-512, 510), escaped(-5000, 11383);
    for (int g = 0; g < 64; g++) {
        TrnCoder::Group c;
        c[0] = b.base1 + (i32)(rng() % 4096);
        for (int n = 1; n < 16; n++) {
            u32 pick = rng() % 10;
            c[(size_t)n] = pick < 6 ? small(rng) : pick < 9 ? any(rng) : escaped(rng);
        }
        b.groups.push_back(c);
    }
    return b;
}

TEST(TrnHeightCodec, RandomBlocksDecodeToTheirInverseTransform) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 6; round++) {
        // Two chunks across, two down: four blocks back to back.
        BitWriter w;
        std::vector<Block> blocks;
        for (int k = 0; k < 4; k++) {
            blocks.push_back(RandomBlock(rng));
            TrnCoder::WriteBlock(w, blocks.back());
        }
        w.bytes.push_back(0xA5);  // what follows the payload
        bool ok = false;
        u32 used = 0;
        std::vector<float> out = Decode(w.bytes, 64, 64, &ok, &used);
        ASSERT_TRUE(ok);
        EXPECT_EQ(w.bytes.size() - 1, used) << "the cursor stops after the coded bytes";
        ASSERT_EQ(4096u, out.size());
        // The output is one chunk after another, 1024 samples each, in the order the blocks were
        // written, and not in rows across the 64 cells: sample i of block k is at 1024 * k + i.
        for (int k = 0; k < 4; k++) {
            std::vector<float> want = TrnCoder::Samples(blocks[(size_t)k]);
            for (int i = 0; i < 1024; i++) ASSERT_EQ(want[(size_t)i], out[(size_t)(1024 * k + i)]) << k << " " << i;
        }
    }
}

TEST(TrnHeightCodec, TableAndFieldCases) {
    // A flat block: one symbol (512) of length 1.
    Block flat = TrnCoder::Flat(-300);
    flat.code.list = {{512, 1}};
    flat.code.Build();
    flat.codeGiven = true;
    BitWriter w;
    TrnCoder::WriteBlock(w, flat);
    bool ok = false;
    std::vector<float> out = Decode(w.bytes, 32, 32, &ok);
    ASSERT_TRUE(ok);
    for (float h : out) ASSERT_EQ(-300.0f, h);

    // base1 = 0xFFFF is -1: width 1 and a first bit 1 give c0 = 0.
    Block neg = TrnCoder::Flat(0);
    neg.base1 = -1;
    neg.width1 = 1;
    BitWriter w2;
    TrnCoder::WriteBlock(w2, neg);
    EXPECT_EQ(0xFF, w2.bytes[0]);
    EXPECT_EQ(0xFF, w2.bytes[1]);
    out = Decode(w2.bytes, 32, 32, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(0.0f, out[0]);

    // Codes all longer than 8 bits decode through the per-length search; escapes with w2 = 1
    // give base2 or base2 + 1; sums past 32 bits wrap before the conversion.
    Block longCodes;
    longCodes.base1 = -32768;
    longCodes.width1 = 16;
    longCodes.base2 = 30000;
    longCodes.width2 = 1;
    std::vector<u32> used;
    std::mt19937 rng(7);
    for (int g = 0; g < 64; g++) {
        TrnCoder::Group c;
        c[0] = (i32)(rng() % 60000) - 30000;
        // Coefficients 5, 10 and 15 of a group are 30000 or 30001, the two values that base2 with
        // one extra bit can give; the rest lie between -4 and 4.
        for (int n = 1; n < 16; n++) c[(size_t)n] = n % 5 == 0 ? 30000 + (i32)(rng() % 2) : (i32)(rng() % 9) - 4;
        longCodes.groups.push_back(c);
        for (int n = 1; n < 16; n++) {
            u32 s = TrnCoder::SymbolOf(c[(size_t)n]);
            // Each symbol enters the list once, since a symbol listed twice is one of the tables
            // the decoder refuses.
            if (std::find(used.begin(), used.end(), s) == used.end()) used.push_back(s);
        }
    }
    // At most eleven symbols, nine small values and two large ones, share codes of 18 bits. Most
    // of the code space stays unused, and the decode must still succeed.
    for (u32 s : used) longCodes.code.list.push_back({s, 18});
    longCodes.code.Build();
    longCodes.codeGiven = true;
    BitWriter w3;
    TrnCoder::WriteBlock(w3, longCodes);
    out = Decode(w3.bytes, 32, 32, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(TrnCoder::Samples(longCodes), out);

    TrnCoder::Group huge{};
    huge[0] = 0x7FFFFFFF;  // through the 32-bit arithmetic of the format
    auto h = TrnCoder::Inverse(huge);
    EXPECT_EQ(0x7FFFFFFF, h[0]);
}

TEST(TrnHeightCodec, BadDataFailsTheDecode) {
    std::mt19937 rng(99);
    Block b = RandomBlock(rng);
    BitWriter w;
    TrnCoder::WriteBlock(w, b);
    bool ok = true;
    // Out of data before the groups end.
    for (size_t keep : {w.bytes.size() / 2, w.bytes.size() - 20, (size_t)130}) {
        Bytes cut(w.bytes.begin(), w.bytes.begin() + (long)keep);
        Decode(cut, 32, 32, &ok);
        EXPECT_FALSE(ok) << keep;
    }
    // A payload shorter than any block refuses before growing the output.
    Bytes tiny(w.bytes.begin(), w.bytes.begin() + 100);
    const u32 cells[2] = {32, 32};
    const u8* cursor = tiny.data();
    Array<u8> grown;
    EXPECT_FALSE(TrnHeightDecode(cells, &cursor, tiny.data() + tiny.size(), &grown));
    EXPECT_EQ(0u, grown.count);

    struct Case {
        const char* what;
        // Pairs of symbol and code length. Two codes of one bit, 0 and 1, are all there are, so a
        // third symbol of that length cannot have a code.
        std::vector<std::pair<u32, u32>> list;
        u32 countWidth;
    } cases[] = {
        {"three codes of one bit", {{512, 1}, {513, 1}, {514, 1}}, 0},
        {"a symbol twice", {{512, 2}, {513, 2}, {512, 2}}, 0},
        {"counts 32 bits wide", {{512, 1}}, 32},
    };
    for (const Case& c : cases) {
        Block bad = TrnCoder::Flat(5);
        bad.code.list = c.list;
        bad.code.Build();
        // The code of 512 is put in by hand after Build, since the lists here need not give a
        // usable code and a flat block is written with this symbol.
        bad.code.codes[512] = {0, 1};
        bad.codeGiven = true;
        bad.countWidth = c.countWidth;
        BitWriter wb;
        if (c.countWidth == 32) {
            // The writer cannot put 32-bit fields: write the header by hand (k = 31).
            wb.Put(0, 16);
            wb.Put(15, 4);
            wb.Put(0, 16);
            wb.Put(15, 4);
            // The stored 31 means a width of 32, as the field holds one less. The 200 bytes behind
            // it give the decoder data to read had it accepted the width.
            wb.Put(31, 8);
            for (int i = 0; i < 200; i++) wb.Put(0xFF, 8);
        } else {
            TrnCoder::WriteBlock(wb, bad);
        }
        Decode(wb.bytes, 32, 32, &ok);
        EXPECT_FALSE(ok) << c.what;
    }
}

TEST(TrnHeightCodec, BitReaderCountsAndAligns) {
    Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11};
    TrnBitReader r;
    TrnBitOpen(&r, data.data(), data.data() + data.size());
    // Bits come out from the top of each byte down and run on across bytes: 0x12 0x34 read as 4
    // and 12 bits gives 0x1 and 0x234.
    EXPECT_EQ(0x1u, TrnBitRead(&r, 4));
    EXPECT_EQ(0x234u, TrnBitRead(&r, 12));
    EXPECT_EQ(2u, TrnBitBytesUsed(&r));
    EXPECT_EQ(0x56789ABCu >> 1, TrnBitRead(&r, 31));
    TrnBitAlign(&r);
    EXPECT_EQ(6u, TrnBitBytesUsed(&r));
    EXPECT_EQ(0xDEF011u, TrnBitRead(&r, 24));
    // Exhausted turns true once the last bit has been taken, with no read past the end needed. By
    // itself it does not mean that data was missing.
    EXPECT_TRUE(TrnBitExhausted(&r));
    EXPECT_EQ(0u, TrnBitRead(&r, 20)) << "zero bits past the end";
    // A one-byte stream and reads wider than what is left.
    Bytes one = {0xC0};
    TrnBitOpen(&r, one.data(), one.data() + 1);
    EXPECT_EQ(0x3u, TrnBitRead(&r, 2));
    EXPECT_FALSE(TrnBitExhausted(&r));
    TrnBitRead(&r, 20);
    EXPECT_TRUE(TrnBitExhausted(&r));
}

// ---- shadows ----

std::vector<u8> Bitmap(const std::vector<std::vector<bool>>& rows) {
    std::vector<u8> b(TRN_SHADOW_BYTES, 0);
    // A row takes 34 bytes, 272 pixels at eight a byte, and the leftmost pixel of a byte is its
    // top bit: x = 10 sets 0x20 in byte 1.
    for (size_t y = 0; y < rows.size(); y++)
        for (size_t x = 0; x < 272; x++)
            if (rows[y][x]) b[y * 34 + x / 8] |= (u8)(0x80 >> (x % 8));
    return b;
}

TEST(TrnShadowCodec, RowsEncodeAsTheRunCode) {
    auto row = [](auto pixel) {
        std::vector<bool> r(272);
        for (u32 x = 0; x < 272; x++) r[x] = pixel(x);
        return r;
    };
    // A row is a list of run lengths that alternate between clear and set, starting with clear, so
    // a row that begins set starts with 0. A byte of 255 stands for 254 pixels and keeps the
    // colour: 255, 18 is 254 + 18 = 272 clear pixels, while 254, 18 is 254 clear and 18 set.
    struct Case {
        const char* what;
        std::vector<bool> row;
        Bytes code;
    } cases[] = {
        {"all clear", row([](u32) { return false; }), {255, 18}},
        {"all set", row([](u32) { return true; }), {0, 255, 18}},
        {"first pixel", row([](u32 x) { return x == 0; }), {0, 1, 255, 17}},
        {"run of 254", row([](u32 x) { return x >= 254; }), {254, 18}},
        {"run of 255", row([](u32 x) { return x >= 255; }), {255, 1, 17}},
        {"alternating pairs", row([](u32 x) { return (x / 2) % 2 == 1; }), {}},
    };
    for (Case& c : cases) {
        std::vector<std::vector<bool>> rows(272, row([](u32) { return false; }));
        rows[5] = c.row;
        std::vector<u8> bitmap = Bitmap(rows);
        std::vector<u8> out(TRN_SHADOW_BYTES);
        u32 size = 0;
        ASSERT_TRUE(TrnShadowEncode(bitmap.data(), 272, 34, 272, out.data(), out.data() + out.size(), &size));
        Bytes want = TrnCoder::ShadowRow(c.row);
        if (!c.code.empty()) { EXPECT_EQ(c.code, want) << c.what << ": the test's own writer"; }
        Bytes rowCode(out.begin() + 10, out.begin() + 10 + (long)want.size());
        EXPECT_EQ(want, rowCode) << c.what;
        EXPECT_EQ(271 * 2 + want.size(), size) << c.what;
        std::vector<u8> back(TRN_SHADOW_BYTES, 0xCC);
        ASSERT_TRUE(TrnShadowDecode(out.data(), size, back.data(), 272, 34, 272)) << c.what;
        EXPECT_EQ(bitmap, back) << c.what;
    }
    // A blank chunk is 544 bytes; output past the end is dropped.
    std::vector<u8> blank(TRN_SHADOW_BYTES, 0), out(600);
    u32 size = 0;
    TrnShadowEncode(blank.data(), 272, 34, 272, out.data(), out.data() + out.size(), &size);
    EXPECT_EQ(544u, size);
    // With room for 100 bytes the size given back is what was stored, not what the bitmap needs.
    TrnShadowEncode(blank.data(), 272, 34, 272, out.data(), out.data() + 100, &size);
    EXPECT_EQ(100u, size);
}

TEST(TrnShadowCodec, RandomBitmapsRoundTripAndBadRowsFail) {
    std::mt19937 rng(5);
    for (int round = 0; round < 4; round++) {
        std::vector<u8> bitmap(TRN_SHADOW_BYTES);
        // Runs of random lengths, long ones included.
        bool v = false;
        for (u32 p = 0; p < 272 * 272;) {
            // Round 0 has runs of 1 to 3 pixels; the others go up to 600, past the 254 of one byte
            // and across row ends.
            u32 n = 1 + rng() % (round == 0 ? 3 : 600);
            for (u32 i = 0; i < n && p < 272 * 272; i++, p++)
                if (v) bitmap[(p / 272) * 34 + (p % 272) / 8] |= (u8)(0x80 >> (p % 8));
            v = !v;
        }
        // The longest row code is 273 bytes, a leading 0 and 272 runs of one pixel, so a bitmap
        // needs at most 273 * 272 = 74256 bytes.
        std::vector<u8> out(80000);
        u32 size = 0;
        TrnShadowEncode(bitmap.data(), 272, 34, 272, out.data(), out.data() + out.size(), &size);
        std::vector<u8> back(TRN_SHADOW_BYTES);
        ASSERT_TRUE(TrnShadowDecode(out.data(), size, back.data(), 272, 34, 272));
        EXPECT_EQ(bitmap, back);
        EXPECT_FALSE(TrnShadowDecode(out.data(), size - 1, back.data(), 272, 34, 272)) << "data ends early";
    }
    Bytes over = {200, 100};  // 300 pixels in a row of 272
    std::vector<u8> back(TRN_SHADOW_BYTES);
    EXPECT_FALSE(TrnShadowDecode(over.data(), (u32)over.size(), back.data(), 272, 34, 1));
    Bytes endsOn255 = {18, 255};  // 18 + 254: complete on the 255
    EXPECT_TRUE(TrnShadowDecode(endsOn255.data(), 2, back.data(), 272, 34, 1));
    EXPECT_EQ(0, back[0]);
    EXPECT_EQ(0xFF, back[33]);
}

// ---- light blocks ----

TEST(TrnLightBlock, LibsquishDecodesTheLightAsAlpha) {
    std::mt19937 rng(11);
    std::vector<std::vector<u8>> cases = {std::vector<u8>(16, 77),
                                          {0, 255, 0, 255, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255}};
    for (int i = 0; i < 40; i++) {
        std::vector<u8> v(16);
        u32 lo = rng() % 256, span = rng() % (256 - lo);
        for (u8& x : v) x = (u8)(lo + (span ? rng() % (span + 1) : 0));
        cases.push_back(v);
    }
    for (const auto& v : cases) {
        // The 4 x 4 values in a 6-wide source, to check the stride.
        u8 src[4 * 6] = {};
        for (int i = 0; i < 16; i++) src[(i / 4) * 6 + i % 4] = v[(size_t)i];
        u8 block[16], half[2 * 3] = {};
        TrnLightBlockEncode(src, 6, 0x12345678, block, half, 3);
        u32 lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
        // Light is stored as its complement in alpha: the darkest value gives the first and higher
        // end point, as 77 gives 178.
        EXPECT_EQ(255 - lo, block[0]);
        EXPECT_EQ(255 - hi, block[1]);
        EXPECT_EQ(0x78, block[8]);
        EXPECT_EQ(0x12, block[11]);
        u8 rgba[64];
        squish::Decompress(rgba, block, squish::kDxt5);
        for (int i = 0; i < 16; i++) {
            int want = 255 - v[(size_t)i], got = rgba[4 * i + 3];
            // DXT5 puts eight levels between the end points, (hi - lo) / 7 apart, so the nearest
            // is at most half a step away; one more is allowed for rounding. For 0 and 255 the
            // limit is 18 + 1 = 19.
            EXPECT_LE(abs(want - got), (int)(hi - lo) / 14 + 1) << i;
        }
        // half receives the mean of each 2 x 2 quarter, rounded down, with a stride of 3: quarter
        // 3 averages values 10, 11, 14 and 15 into half[4].
        for (int q = 0; q < 4; q++) {
            int r = 2 * (q / 2), c = 2 * (q % 2);
            u32 sum = v[(size_t)(4 * r + c)] + v[(size_t)(4 * r + c + 1)] + v[(size_t)(4 * r + 4 + c)] +
                      v[(size_t)(4 * r + 5 + c)];
            EXPECT_EQ(sum / 4, half[(q / 2) * 3 + q % 2]);
        }
        if (hi == lo) {
            for (int i = 2; i < 8; i++) EXPECT_EQ(0, block[i]);
        }
    }
    // Only 0 and 255: indices 0 for 0 and 1 for 255.
    u8 two[16], block[16], half[4];
    for (int i = 0; i < 16; i++) two[i] = i % 3 ? 255 : 0;
    TrnLightBlockEncode(two, 4, 0, block, half, 2);
    u64 idx = 0;
    // The six bytes after the end points hold 16 indices of three bits, lowest bits first; index 0
    // selects the first end point, alpha 255, and 1 the second, alpha 0.
    for (int i = 0; i < 6; i++) idx |= (u64)block[2 + i] << (8 * i);
    for (int i = 0; i < 16; i++) EXPECT_EQ(i % 3 ? 1u : 0u, (u32)(idx >> (3 * i) & 7)) << i;
}

}  // namespace

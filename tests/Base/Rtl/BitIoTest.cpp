#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "Base/Rtl/BitIo.h"
#include "Support/TestAssert.h"

namespace {
std::vector<u8> Bytes(const Array<u8>& a) { return std::vector<u8>(a.data, a.data + a.count); }

// Independent packing: bit i of the stream is bit (i % 8) of byte i / 8.
std::vector<u8> PackBitByBit(const std::vector<std::pair<u32, u32>>& values) {
    std::vector<u8> out;
    u32 pos = 0;
    for (auto [n, v] : values) {
        for (u32 b = 0; b < n; ++b, ++pos) {
            if (pos / 8 == out.size()) out.push_back(0);
            if ((v >> b) & 1) out[pos / 8] |= (u8)(1u << (pos % 8));
        }
    }
    return out;
}
}  // namespace

TEST(BitIoTest, WriterPacksLowBitsFirst) {
    Array<u8> out;
    BitWriter w;
    w.Init(&out);
    w.Write(3, 0b101);
    w.Write(5, 0b11111);
    w.Flush();
    EXPECT_EQ(std::vector<u8>({0xFD}), Bytes(out));

    out.count = 0;
    w.Write(12, 0xABC);
    w.Flush();
    EXPECT_EQ(std::vector<u8>({0xBC, 0x0A}), Bytes(out));

    out.count = 0;
    w.Write(32, 0xDEADBEEF);
    w.Write(0, 0);
    w.Write(1, 1);
    w.Flush();
    w.Flush();  // nothing held: writes nothing
    EXPECT_EQ(std::vector<u8>({0xEF, 0xBE, 0xAD, 0xDE, 0x01}), Bytes(out));
}

TEST(BitIoTest, RandomRoundTrip) {
    std::mt19937 rng(7);
    std::vector<std::pair<u32, u32>> values;
    for (int i = 0; i < 2000; ++i) {
        u32 n = rng() % 33;
        u32 v = n == 32 ? (u32)rng() : (u32)(rng() & ((1ull << n) - 1));
        values.push_back({n, v});
    }
    Array<u8> out;
    BitWriter w;
    w.Init(&out);
    for (auto [n, v] : values) w.Write(n, v);
    w.Flush();
    ASSERT_EQ(PackBitByBit(values), Bytes(out));

    // An exact-size heap copy, so that any read beyond it shows up under the sanitizer.
    std::unique_ptr<u8[]> block(new u8[out.count]);
    memcpy(block.get(), out.data, out.count);
    BitReader r;
    r.Init(block.get(), out.count);
    for (auto [n, v] : values) ASSERT_EQ(v, r.Read(n));
    EXPECT_EQ(0u, r.failed);
    EXPECT_EQ(out.count, r.BytesUsed());
    // Only the zero padding of the last byte remains.
    EXPECT_EQ(0u, r.Read(r.bitsHeld));
    EXPECT_EQ(1u, r.AtEnd());

    BitReader fromArray;
    fromArray.InitFromArray(out);
    EXPECT_EQ(values[0].second, fromArray.Read(values[0].first));
}

TEST(BitIoTest, ReadingPastTheEndReadsZerosAndFails) {
    struct Case {
        std::vector<u8> data;
        u32 skip;  // bits read first
        u32 n;
        u32 value;
        u32 failed;
        u32 atEnd;
    } cases[] = {
        {{}, 0, 8, 0, 1, 1},                 // empty block
        {{}, 0, 0, 0, 0, 1},                 // nothing asked of an empty block
        {{0x5A}, 0, 16, 0x5A, 1, 1},         // one byte left for 16 bits
        {{0xFF, 0x81}, 4, 32, 0x81F, 1, 1},  // 12 bits left for 32
        {{0xFF, 0x81}, 16, 1, 0, 1, 1},      // exactly at the end
        {{0xFF, 0x81}, 16, 0, 0, 0, 1},
        {{0x34, 0x12}, 0, 16, 0x1234, 0, 1}, // exactly enough
    };
    for (const Case& c : cases) {
        std::unique_ptr<u8[]> block(new u8[c.data.size()]);
        if (!c.data.empty()) memcpy(block.get(), c.data.data(), c.data.size());
        BitReader r;
        r.Init(block.get(), (u32)c.data.size());
        if (c.skip) r.Read(c.skip);
        ASSERT_EQ(0u, r.failed);
        EXPECT_EQ(c.value, r.Read(c.n)) << c.data.size() << "/" << c.n;
        EXPECT_EQ(c.failed, r.failed) << c.data.size() << "/" << c.n;
        EXPECT_EQ(c.atEnd, r.AtEnd()) << c.data.size() << "/" << c.n;
        // Further reads stay at zero without touching memory.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(0u, r.Read(32));
        EXPECT_EQ((u32)c.data.size(), r.BytesUsed());
    }
}

// A reader over the first bits of a block ends inside its last byte: the bits after the end
// are never read, however they are set.
TEST(BitIoTest, ABitLengthEndsTheStringInsideItsLastByte) {
    struct Case {
        u32 bits;
        std::vector<u32> reads;   // field widths, in order
        std::vector<u32> values;  // what each read gives
        u32 failedAt;             // the read that fails (reads.size() when none does)
    } cases[] = {
        {6, {6}, {0x3F}, 1},
        {6, {6, 1}, {0x3F, 0}, 1},
        {6, {8}, {0x3F}, 0},  // the two bits past the end read as zeros
        {12, {4, 4, 4}, {0xF, 0xF, 0xF}, 3},
        {12, {4, 4, 5}, {0xF, 0xF, 0xF}, 2},
        {42, {32, 10}, {0x81FFFFFF, 0x3FF}, 2},
        {42, {32, 11}, {0x81FFFFFF, 0x3FF}, 1},
        {0, {1}, {0}, 0},
        {0, {0}, {0}, 1},
    };
    const std::vector<u8> data = {0xFF, 0xFF, 0xFF, 0x81, 0xFF, 0xFF};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // An exact-size heap block of the bytes the bits touch.
        const u32 bytes = (c.bits + 7) / 8;
        std::unique_ptr<u8[]> block(new u8[bytes ? bytes : 1]);
        memcpy(block.get(), data.data(), bytes);
        BitReader r;
        r.Clear();
        r.InitBits(block.get(), c.bits);
        for (size_t i = 0; i < c.reads.size(); i++) {
            EXPECT_EQ(c.values[i], r.Read(c.reads[i])) << i;
            EXPECT_EQ(i >= c.failedAt ? 1u : 0u, r.failed) << i;
        }
        EXPECT_EQ(1u, r.AtEnd());
        EXPECT_EQ(0u, r.Read(32));
        EXPECT_EQ(bytes, r.BytesUsed());
    }
}

TEST(BitIoTest, ClearedReaderIsAtTheEnd) {
    BitReader r;
    r.Clear();
    EXPECT_EQ(1u, r.AtEnd());
    EXPECT_EQ(0u, r.Read(5));
    EXPECT_EQ(1u, r.failed);
}

TEST(BitIoTest, BrokenInvariants) {
    Array<u8> out;
    BitWriter w;
    w.Init(&out);
    EXPECT_ED_ASSERT(w.Write(3, 8), "BitIo", 71);  // does not fit in 3 bits
    EXPECT_ED_ASSERT(w.Write(33, 0), "BitIo", 70);
    BitWriter none;
    none.Clear();
    EXPECT_ED_ASSERT(none.Write(1, 1), "BitIo", 72);
    EXPECT_ED_ASSERT(none.Flush(), "BitIo", 90);
    BitReader r;
    u8 byte = 0;
    r.Init(&byte, 1);
    EXPECT_ED_ASSERT(r.Read(33), "BitIo", 40);
}

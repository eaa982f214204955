// CRC-32: standard check values, chaining across arbitrary splits, empty input.
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Crc.h"
#include "Support/TestAssert.h"

// A running value of 0 starts a new checksum. The 32 zero bytes are built by count, since a plain
// literal would end at its first null.
TEST(Crc, KnownValues) {
    struct Case {
        std::string data;
        u32 crc;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
    };
    for (const Case& c : cases) EXPECT_EQ(c.crc, CrcUpdate(0, c.data.data(), (u32)c.data.size())) << c.data;
    EXPECT_EQ(0u, CrcUpdate(0, nullptr, 0));
    // With no bytes to read, the running value comes back unchanged, even from a null pointer.
    EXPECT_EQ(0x1234u, CrcUpdate(0x1234u, nullptr, 0));
}

TEST(Crc, ChainsAcrossEverySplit) {
    std::string data;
    // Since 37 is odd, the 100 bytes all differ modulo 256: i = 7 gives 270, stored as 14.
    for (int i = 0; i < 100; i++) data += (char)(i * 37 + 11);
    u32 whole = CrcUpdate(0, data.data(), (u32)data.size());
    // The first and last splits, 0 and 100, leave one of the two calls with no bytes.
    for (size_t split = 0; split <= data.size(); split++) {
        u32 c = CrcUpdate(0, data.data(), (u32)split);
        c = CrcUpdate(c, data.data() + split, (u32)(data.size() - split));
        ASSERT_EQ(whole, c) << split;
    }
    // Byte at a time agrees with the eight-byte steps.
    u32 c = 0;
    for (char ch : data) c = CrcUpdate(c, &ch, 1);
    EXPECT_EQ(whole, c);
}

TEST(Crc, NullDataWithBytesIsAnAssertion) { EXPECT_ED_ASSERT(CrcUpdate(0, nullptr, 4), "Crc", 133); }

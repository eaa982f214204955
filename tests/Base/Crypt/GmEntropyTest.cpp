#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Base/Crypt/GmEntropy.h"
#include "Support/TestAssert.h"

TEST(GmEntropy, EveryDrawChangesThePool) {
    // Zeroed buffers drawn back to back (mostly within one millisecond) never repeat.
    std::set<std::array<u8, 20>> seen;
    for (int i = 0; i < 1000; ++i) {
        std::array<u8, 20> b{};
        GmEntropyMix(20, b.data());
        EXPECT_TRUE(seen.insert(b).second) << "draw " << i << " repeated";
    }
    u32 a = 0, b = 0;
    GmEntropyMix4(&a);
    GmEntropyMix4(&b);
    EXPECT_NE(a, b);
}

TEST(GmEntropy, DrawsOfAnyLengthStayInTheirBuffer) {
    for (u32 n : {1u, 3u, 4u, 19u, 20u, 21u, 40u, 64u, 257u}) {
        std::vector<u8> buf(n + 32, 0xA5);
        GmEntropyMix(n, buf.data() + 16);
        for (u32 i = 0; i < 16; ++i) {
            ASSERT_EQ(0xA5, buf[i]) << "n " << n;
            ASSERT_EQ(0xA5, buf[16 + n + i]) << "n " << n;
        }
        // Something changed (all n bytes equal to their old value is 1 in 2^(8n)).
        if (n >= 4) {
            bool changed = false;
            for (u32 i = 0; i < n; ++i) changed |= buf[16 + i] != 0xA5;
            EXPECT_TRUE(changed) << "n " << n;
        }
    }
}

// The socket thread and the game thread draw at the same time: no two draws may see the
// same pool, so no two outputs repeat.
TEST(GmEntropy, ConcurrentDrawsNeverRepeat) {
    const int threads = 8, draws = 400;
    std::vector<std::vector<std::array<u8, 20>>> out(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&out, t] {
            for (int i = 0; i < draws; ++i) {
                std::array<u8, 20> b{};
                GmEntropyMix(20, b.data());
                out[t].push_back(b);
            }
        });
    }
    for (auto& th : pool) th.join();
    std::set<std::array<u8, 20>> seen;
    for (auto& v : out)
        for (auto& b : v) EXPECT_TRUE(seen.insert(b).second);
    EXPECT_EQ((size_t)threads * draws, seen.size());
}

TEST(GmEntropy, EmptyDrawIsBrokenInvariant) {
    u8 b[4] = {};
    EXPECT_ED_ASSERT_IN(GmEntropyMix(0, b), "GmEntropy");
}

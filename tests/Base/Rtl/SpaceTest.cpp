// Large block cache: reuse of the largest free block, growth, fresh large blocks, the exit
// check and use from several threads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>
#include <string.h>

#include <thread>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Space.h"
#include "Support/TestAssert.h"
#include "Support/TestProcess.h"

namespace {

struct SpaceFixture : ::testing::Test {
    SpaceCache cache;
    void SetUp() override { cache.Construct(); }
    void TearDown() override { cache.Destruct(); }
    u32 Known() {
        u32 n = 0;
        for (SpaceBlock* b = cache.blocks.First(); b; b = cache.blocks.Next(b)) ++n;
        return n;
    }
    u32 SizeOf(void* data) {
        for (SpaceBlock* b = cache.blocks.First(); b; b = cache.blocks.Next(b))
            if (b->data == data) return b->queueNode.key;
        return 0;
    }
};

}  // namespace

typedef SpaceFixture SpaceTest;

TEST_F(SpaceTest, ReleasedBlockIsHandedOutAgain) {
    void* a = cache.Alloc(1000, false);
    cache.Free(a);
    EXPECT_EQ(a, cache.Alloc(500, false));
    EXPECT_EQ(1000u, SizeOf(a));  // a smaller request keeps the block's size
    cache.Free(a);
    EXPECT_EQ(1u, Known());
}

TEST_F(SpaceTest, LargeBlocksAreAlwaysFreshAndGoBackToTheHeap) {
    void* small = cache.Alloc(2000, false);
    cache.Free(small);
    void* a = cache.Alloc(100000, false);
    void* b = cache.Alloc(100000, false);
    EXPECT_NE(a, b);
    EXPECT_NE(small, a);
    EXPECT_NE(small, b);
    EXPECT_EQ(1u, cache.freeQueue.Count());  // the cached block was left alone
    EXPECT_EQ(3u, Known());
    memset(a, 1, 100000);
    memset(b, 2, 100000);
    cache.Free(a);
    cache.Free(b);
    EXPECT_EQ(1u, Known());
    EXPECT_EQ(1u, cache.freeQueue.Count());

    // 64 KiB is still served from the cache (the free block grows to it); one byte more is not.
    void* edge = cache.Alloc(SPACE_MAX_CACHED, false);
    EXPECT_EQ(0u, cache.freeQueue.Count());
    cache.Free(edge);
    EXPECT_EQ(SPACE_MAX_CACHED, SizeOf(edge));
    void* above = cache.Alloc(SPACE_MAX_CACHED + 1, false);
    EXPECT_EQ(1u, cache.freeQueue.Count());
    EXPECT_EQ(2u, Known());
    cache.Free(above);
    EXPECT_EQ(1u, Known());
}

TEST_F(SpaceTest, RequestsTakeTheLargestFreeBlockAndGrowIt) {
    void* b4 = cache.Alloc(4096, false);
    void* b16 = cache.Alloc(16384, false);
    cache.Free(b4);
    cache.Free(b16);
    void* got8 = cache.Alloc(8192, false);
    EXPECT_EQ(b16, got8);
    void* got32 = cache.Alloc(32768, true);
    EXPECT_EQ(32768u, SizeOf(got32));  // the 4 KiB block, grown (perhaps moved)
    EXPECT_EQ(0u, cache.freeQueue.Count());
    EXPECT_EQ(2u, Known());
    for (u32 i = 0; i < 32768; ++i) ASSERT_EQ(0, ((u8*)got32)[i]);
    memset(got32, 0x5A, 32768);  // the whole grown block is usable
    cache.Free(got8);
    cache.Free(got32);
    // The grown block is found under its new address and is now the largest.
    EXPECT_EQ(got32, cache.Alloc(10, false));
    cache.Free(got32);
}

TEST_F(SpaceTest, ZeroFillClearsTheRequestedBytesOfAReusedBlock) {
    u8* a = (u8*)cache.Alloc(256, false);
    memset(a, 0xEE, 256);
    cache.Free(a);
    u8* b = (u8*)cache.Alloc(100, true);
    ASSERT_EQ(a, b);
    for (u32 i = 0; i < 100; ++i) ASSERT_EQ(0, b[i]);
    cache.Free(b);
}

TEST_F(SpaceTest, MisuseFails) {
    EXPECT_ED_ASSERT(cache.Alloc(0, false), "Space", 145);
    int local = 0;
    EXPECT_ED_ASSERT(cache.Free(&local), "Space", 177);
    void* a = cache.Alloc(64, false);
    EXPECT_ED_ASSERT(cache.Free((u8*)a + 1), "Space", 177);
    cache.Free(a);
    EXPECT_ED_ASSERT(cache.Free(a), "PriQ", 184);  // a second release
    // The lock was left on every failure: another thread can still use the cache.
    std::thread other([&] { cache.Free(cache.Alloc(10, false)); });
    other.join();
}

TEST_F(SpaceTest, BlockStillHandedOutAtTheEndFails) {
    void* a = cache.Alloc(128, false);
    void* big = cache.Alloc(200000, false);
    cache.Free(big);
    EXPECT_ED_ASSERT(cache.Destruct(), "Space", 132);
    cache.Free(a);  // TearDown now succeeds
}

TEST(SpaceGlobal, ManyThreadsAllocateAndFreeWithoutSharingBlocks) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            unsigned seed = (unsigned)t * 7919u + 1;
            struct Held {
                u8* p;
                u32 bytes;
            };
            std::vector<Held> held;
            for (int i = 0; i < 2000; ++i) {
                if (held.size() < 4 && (rand_r(&seed) % 3 != 0)) {
                    u32 bytes = 1 + rand_r(&seed) % (i % 50 == 0 ? 90000 : 6000);
                    u8* p = (u8*)SpaceAlloc(bytes, false);
                    memset(p, t, bytes);
                    held.push_back({p, bytes});
                } else if (!held.empty()) {
                    Held h = held.back();
                    held.pop_back();
                    for (u32 k = 0; k < h.bytes; k += 97) ASSERT_EQ((u8)t, h.p[k]);
                    ASSERT_EQ((u8)t, h.p[h.bytes - 1]);
                    SpaceFree(h.p);
                }
            }
            for (const Held& h : held) SpaceFree(h.p);
        });
    }
    for (std::thread& t : threads) t.join();
}

namespace {

// At process exit the global cache checks that every block came back.
void ExitOnAssert(const char*, const char* file, int line) {
    _exit(strcmp(file, "Space") == 0 && line == 132 ? 42 : 43);
}

}  // namespace

TEST(SpaceGlobal, ExitWithABlockStillHandedOutFails) {
    int status = TestFork([] {
        EdSetAssertHandler(ExitOnAssert);
        SpaceAlloc(100, false);
        exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(42, WEXITSTATUS(status));
}

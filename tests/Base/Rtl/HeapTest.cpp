/*
 * Checks the MemAlloc family of functions: empty blocks, zero filling, growing in place or by
 * moving, freeing through MemRealloc, the count of bytes in use and refused sizes. Every test
 * frees the blocks it takes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Base/Rtl/Mem.h"
#include "Support/TestAssert.h"

TEST(Heap, ZeroBytesGivesDistinctBlocks) {
    void* a = MemAlloc(0, 0, __FILE__, __LINE__);
    void* b = MemAlloc(0, 0, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    MemFree(a);
    MemFree(b);
    // Null is accepted and there is nothing to free.
    MemFree(nullptr);
}

TEST(Heap, ZeroFillOnNewBlocksOnly) {
    u8* p = (u8*)MemAlloc(100, MEM_FLAG_ZERO, __FILE__, __LINE__);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
    memset(p, 0xAB, 100);
    // The zero flag must not wipe what is carried over: the first 100 bytes still read 0xAB after
    // the growth.
    p = (u8*)MemRealloc(p, 5000, MEM_FLAG_ZERO, __FILE__, __LINE__);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0xAB);
    EXPECT_GE(MemSize(p), 5000u);
    MemFree(p);
    // Given null, MemRealloc acts as a fresh allocation, so here the zero flag covers the whole
    // block.
    u8* q = (u8*)MemRealloc(nullptr, 64, MEM_FLAG_ZERO, __FILE__, __LINE__);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(q[i], 0);
    MemFree(q);
}

TEST(Heap, GrowInPlaceFailsWithoutMoving) {
    u8* p = (u8*)MemAlloc(16, 0, __FILE__, __LINE__);
    memset(p, 7, 16);
    u32 size = MemSize(p);
    // Null here means that the block could not grow where it is, not that it is gone. The result
    // must not overwrite p, which is still valid and still has to be freed.
    EXPECT_EQ(MemRealloc(p, 1 << 20, MEM_FLAG_INPLACE, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemSize(p), size);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(p[i], 7);
    EXPECT_EQ(MemRealloc(p, size, MEM_FLAG_INPLACE, __FILE__, __LINE__), p);
    MemFree(p);
}

TEST(Heap, ReallocationToZeroBytes) {
    // Frees the block and answers null (the leak check sees nothing left).
    void* p = MemAlloc(32, 0, __FILE__, __LINE__);
    EXPECT_EQ(MemRealloc(p, 0, 0, __FILE__, __LINE__), nullptr);
    // The zero flag does not change this: size 0 still frees.
    EXPECT_EQ(MemRealloc(MemAlloc(32, 0, __FILE__, __LINE__), 0, MEM_FLAG_ZERO, __FILE__, __LINE__), nullptr);
    // Growing in place to 0 bytes fits: the block stays.
    void* q = MemAlloc(16, 0, __FILE__, __LINE__);
    EXPECT_EQ(MemRealloc(q, 0, MEM_FLAG_INPLACE, __FILE__, __LINE__), q);
    MemFree(q);
}

TEST(Heap, BytesInUseFollowEveryBlock) {
    // Only differences from this starting value are compared, so blocks that are already in use do
    // not matter.
    const u64 before = MemBytesInUse();
    u8* a = (u8*)MemAlloc(5000, 0, __FILE__, __LINE__);
    void* b = MemAlloc(0, 0, __FILE__, __LINE__);
    // Sums MemSize, not the requested sizes, because a block may be larger than what was asked
    // for.
    EXPECT_EQ(MemBytesInUse(), before + MemSize(a) + MemSize(b));
    a = (u8*)MemRealloc(a, 70000, 0, __FILE__, __LINE__);  // moves
    EXPECT_EQ(MemBytesInUse(), before + MemSize(a) + MemSize(b));
    EXPECT_EQ(MemRealloc(a, MemSize(a), MEM_FLAG_INPLACE, __FILE__, __LINE__), a);
    EXPECT_EQ(MemBytesInUse(), before + MemSize(a) + MemSize(b));
    EXPECT_EQ(MemRealloc(b, 0, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemBytesInUse(), before + MemSize(a));
    MemFree(a);
    EXPECT_EQ(MemBytesInUse(), before);
}

TEST(Heap, OversizedRequestsAreBrokenInvariants) {
    EXPECT_ED_ASSERT(MemAlloc(0x7FFFFFFF, 0, "x", 1), "ExeHeapCliRelease", 93);
    void* p = MemAlloc(8, 0, __FILE__, __LINE__);
    // The refused call leaves p with its owner, so it is freed below as usual.
    EXPECT_ED_ASSERT(MemRealloc(p, 0xFFFFFFFF, 0, "x", 1), "ExeHeapCliRelease", 121);
    MemFree(p);
}

TEST(Heap, DupAndStatus) {
    const char text[] = "duskmere";
    // sizeof counts the terminating zero, 9 bytes for 8 letters, so the copy is a complete string.
    char* d = (char*)MemDup(text, sizeof text, 0, __FILE__, __LINE__);
    EXPECT_STREQ(d, text);
    MemFree(d);
    MemStatus st;
    MemGetStatus(&st);
    EXPECT_GT(st.totalPhysMiB, 0u);
    EXPECT_LE(st.availPhysMiB, st.totalPhysMiB);
    EXPECT_LE(st.memoryLoad, 100u);
    EXPECT_GT(st.totalVirtualMiB, 0u);
}

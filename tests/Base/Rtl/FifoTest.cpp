#include "Base/Rtl/Fifo.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "Support/TestAssert.h"

namespace {

int g_items[64];

int* FifoItem(int i) { return &g_items[i]; }

std::vector<int> Drain(Fifo<int>& f) {
    std::vector<int> out;
    while (f.count) out.push_back((int)(f.Pop() - g_items));
    return out;
}

// A FIFO of capacity 4 whose block already has room for 8, so growth happens in place.
void SetUpRoomy(Fifo<int>& f) {
    f.start = (int**)MemAlloc(8 * sizeof(int*), 0, "FifoTest", __LINE__);
    f.capacity = 4;
    f.read = f.write = f.start;
    f.end = f.start + 4;
}

TEST(Fifo, PushPopInOrder) {
    Fifo<int> f;
    for (int i = 0; i < 40; i++) f.Push(FifoItem(i));
    EXPECT_EQ(40u, f.count);
    std::vector<int> want;
    for (int i = 0; i < 40; i++) want.push_back(i);
    EXPECT_EQ(want, Drain(f));
    EXPECT_ED_ASSERT(f.Pop(), "Fifo", 249);
}

TEST(Fifo, WrappedItemsKeepOrderWhenGrowing) {
    // Items in the last two slots and the first slot of a capacity-4 buffer, grown to 8:
    // once by moving to a new block and once in place.
    for (int inPlace = 0; inPlace < 2; inPlace++) {
        Fifo<int> f;
        if (inPlace) {
            SetUpRoomy(f);
        } else {
            f.Reserve(4, 0);
        }
        ASSERT_EQ(4u, f.capacity);
        for (int i = 0; i < 4; i++) f.Push(FifoItem(i));
        f.Pop();
        f.Pop();
        f.Push(FifoItem(4));  // slots: [4, -, 2, 3]
        ASSERT_EQ(f.start + 2, f.read);
        int** block = f.start;
        f.Push(FifoItem(5));  // fills slot 1: now full, read == write
        f.Push(FifoItem(6));  // grows to 8
        EXPECT_EQ(8u, f.capacity);
        EXPECT_EQ(inPlace == 1, f.start == block);
        EXPECT_EQ((std::vector<int>{2, 3, 4, 5, 6}), Drain(f));
    }
}

TEST(Fifo, GrowingWhileEmptyKeepsPositionsTogether) {
    Fifo<int> f;
    SetUpRoomy(f);
    f.Push(FifoItem(0));
    f.Push(FifoItem(1));
    f.Pop();
    f.Pop();  // empty, with both positions in the middle of the buffer
    f.Reserve(6, 0);
    EXPECT_EQ(8u, f.capacity);
    f.Push(FifoItem(7));
    EXPECT_EQ(FifoItem(7), f.Pop());
}

TEST(Fifo, ReserveDropsFromTheReadSide) {
    Fifo<int> f;
    f.Reserve(4, 0);
    for (int i = 0; i < 4; i++) f.Push(FifoItem(i));
    f.Pop();
    f.Push(FifoItem(4));  // wrapped: 1 2 3 4
    EXPECT_EQ(2u, f.Reserve(4, 2));  // the two oldest go, across the wrap
    EXPECT_EQ((std::vector<int>{3, 4}), Drain(f));
    for (int i = 0; i < 3; i++) f.Push(FifoItem(i));
    EXPECT_EQ(3u, f.Reserve(2, 5));  // neither shrinks nor invents items
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Drain(f));
}

TEST(Fifo, MatchesAQueueModel) {
    std::mt19937 rng(3);
    Fifo<int> f;
    f.growStep = 4;
    std::deque<int*> model;
    for (int step = 0; step < 5000; step++) {
        if (model.empty() || rng() % 3 != 0) {
            int* p = FifoItem((int)(rng() % 64));
            f.Push(p);
            model.push_back(p);
        } else {
            ASSERT_EQ(model.front(), f.Pop());
            model.pop_front();
        }
        ASSERT_EQ(model.size(), f.count);
        ASSERT_LE(f.count, f.capacity);
    }
}

}  // namespace

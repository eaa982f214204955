// Event queues: entries across blocks, posted data that moves to larger blocks, closing,
// spare blocks, readers that stop early, the size limit and posting from other threads.
#include <string.h>

#include <set>
#include <thread>
#include <vector>

#include "Evt/EvtTestUtil.h"

using namespace evttest;

namespace {

struct QueueFixture : public ::testing::Test {
    EvtQueue q;
    void SetUp() override {
        EvtQueueInit(&q);
        EvtQueueSetLiveMark(&q, 1);
    }
    void TearDown() override { EvtQueueDestroy(&q); }

    struct Entry {
        u32 kind, size, live;
        std::vector<u8> data;
    };
    std::vector<Entry> Drain() {
        std::vector<Entry> out;
        EvtQueueReader r;
        EvtQueueTake(&q, &r);
        u32 kind, size, live;
        while (const void* d = EvtQueueReaderNext(&r, &kind, &size, &live))
            out.push_back({kind, size, live, std::vector<u8>((const u8*)d, (const u8*)d + size)});
        EvtQueueReaderEnd(&r);
        return out;
    }
};

using EvtQueueTest = QueueFixture;

}  // namespace

TEST_F(EvtQueueTest, EntriesComeBackInOrderWithTheirLiveBits) {
    std::vector<u8> big(8180, 0xAB);
    EXPECT_EQ(1u, EvtQueuePut(&q, 25, 3, "abc", 2, "de", 0));
    EXPECT_EQ(1u, EvtQueuePutMarked(&q, 30, 0, nullptr));
    EXPECT_EQ(1u, EvtQueuePutMarked(&q, 35, (u32)big.size(), big.data()));  // a second block
    EXPECT_EQ(1u, EvtQueuePutMarked(&q, 36, 1, "z"));
    EXPECT_EQ(2u, EvtQueueFilledCount(&q));
    EXPECT_EQ(12u + 4u + 8184u + 8u, EvtQueuePendingBytes(&q));
    auto e = Drain();
    ASSERT_EQ(4u, e.size());
    EXPECT_EQ(25u, e[0].kind);
    EXPECT_EQ(0u, e[0].live);
    EXPECT_EQ(std::vector<u8>({'a', 'b', 'c', 'd', 'e'}), e[0].data);
    EXPECT_EQ(30u, e[1].kind);
    EXPECT_EQ(1u, e[1].live);
    EXPECT_EQ(big, e[2].data);
    EXPECT_EQ(36u, e[3].kind);
    EXPECT_EQ(1u, EvtQueueIsEmpty(&q));
}

TEST_F(EvtQueueTest, PostedPiecesMoveIntoEverLargerBlocks) {
    // Leave 3000 bytes free in the last block.
    std::vector<u8> fill(8192 - 3000 - 4, 1);
    EvtQueuePutMarked(&q, 9, (u32)fill.size(), fill.data());
    std::vector<u8> p1(5000, 'x'), p2(5000, 'y'), p3(5000, 'z');
    const void* pieces[3] = {p1.data(), p2.data(), p3.data()};
    u32 sizes[3] = {5000, 5000, 5000};
    EXPECT_EQ(1u, EvtQueuePutPosted(&q, 0x1234, 7, 3, pieces, sizes));
    EXPECT_EQ(15360u, EvtQueueLastCapacity(&q));
    EXPECT_EQ(2u, EvtQueueFilledCount(&q));  // the first block keeps only its own entry
    EXPECT_EQ(2u, EvtQueueSpareCount(&q));   // the 8192 and 10240 byte blocks
    auto e = Drain();
    ASSERT_EQ(2u, e.size());
    ASSERT_EQ(35u, e[1].kind);
    ASSERT_EQ(12u + 15000u, e[1].size);
    u32 head[3];
    memcpy(head, e[1].data.data(), 12);
    EXPECT_EQ(0x1234u, head[0]);
    EXPECT_EQ(7u, head[1]);
    EXPECT_EQ(15000u, head[2]);
    std::vector<u8> want;
    for (auto* p : {&p1, &p2, &p3}) want.insert(want.end(), p->begin(), p->end());
    EXPECT_EQ(want, std::vector<u8>(e[1].data.begin() + 12, e[1].data.end()));
}

TEST_F(EvtQueueTest, OversizedEntriesAreRefusedNotCut) {
    std::vector<u8> data(70000, 3);
    EXPECT_EQ(0u, EvtQueuePutMarked(&q, 35, 65536, data.data()));
    EXPECT_EQ(0u, EvtQueuePutMarked(&q, 35, 60000, data.data(), 6000, data.data()));
    const void* pieces[2] = {data.data(), data.data()};
    u32 sizes[2] = {EVT_POST_MAX_BYTES, 1};
    EXPECT_EQ(0u, EvtQueuePutPosted(&q, 1, 0, 2, pieces, sizes));
    EXPECT_EQ(1u, EvtQueueIsEmpty(&q));
    // The largest entry that fits arrives whole.
    EXPECT_EQ(1u, EvtQueuePutPosted(&q, 1, 0, 1, pieces, sizes));
    auto e = Drain();
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ(0xFFFFu, e[0].size);
}

TEST_F(EvtQueueTest, ShutDownClosesTheQueue) {
    EXPECT_EQ(1u, EvtQueuePutMarked(&q, 1, 4, "abcd"));
    EXPECT_EQ(1u, EvtQueuePutMarked(&q, 6, 0, nullptr));
    EXPECT_EQ(0u, EvtQueuePutMarked(&q, 1, 4, "abcd"));
    const void* piece = "x";
    u32 size = 1;
    EXPECT_EQ(0u, EvtQueuePutPosted(&q, 1, 0, 1, &piece, &size));
    auto e = Drain();
    ASSERT_EQ(2u, e.size());
    EXPECT_EQ(6u, e[1].kind);
}

TEST_F(EvtQueueTest, SpareBlocksAreReusedAndKeptByAnEmptyDrain) {
    EvtQueuePutMarked(&q, 1, 4, "abcd");
    Drain();
    EXPECT_EQ(1u, EvtQueueSpareCount(&q));
    Drain();  // nothing pending: the spare stays
    EXPECT_EQ(1u, EvtQueueSpareCount(&q));
    EvtQueuePutMarked(&q, 1, 4, "abcd");  // reuses it
    EXPECT_EQ(0u, EvtQueueSpareCount(&q));
    EXPECT_EQ(1u, EvtQueueFilledCount(&q));
}

// A poster keeps putting while the reader walks the previous batch: the block the reader
// hands back is kept for the next put, so the two blocks take turns and none is freed.
TEST_F(EvtQueueTest, ASteadyStreamTakesTurnsWithTwoBlocks) {
    std::set<EvtQueueBlock*> used;
    u32 n = 0;
    EvtQueuePutMarked(&q, 1, 4, &n);
    for (n = 1; n <= 20; n++) {
        EvtQueueReader r;
        EvtQueueTake(&q, &r);
        if (n > 1) {
            EXPECT_EQ(1u, EvtQueueSpareCount(&q)) << n;
        }
        u32 kind, size, live;
        ASSERT_NE(nullptr, EvtQueueReaderNext(&r, &kind, &size, &live));
        EvtQueuePutMarked(&q, 1, 4, &n);  // while the reader holds the other block
        used.insert(q.filled.Last());
        EXPECT_EQ(nullptr, EvtQueueReaderNext(&r, &kind, &size, &live));
        EvtQueueReaderEnd(&r);
    }
    EXPECT_EQ(2u, used.size());
}

// The blocks of a burst become spares; the next take that finds events pending gives all
// but one back to the heap, and the stream goes on with two blocks.
TEST_F(EvtQueueTest, ABurstsSpareBlocksGoBackToTheHeapButOne) {
    std::vector<u8> big(8000, 7);
    for (u32 k = 0; k < 5; k++) EvtQueuePutMarked(&q, 1, (u32)big.size(), big.data());
    EXPECT_EQ(5u, EvtQueueFilledCount(&q));
    EXPECT_EQ(5u, Drain().size());
    EXPECT_EQ(5u, EvtQueueSpareCount(&q));
    for (u32 round = 0; round < 3; round++) {
        EvtQueuePutMarked(&q, 1, 4, "abcd");  // one spare in use
        EXPECT_EQ(1u, Drain().size());
        EXPECT_EQ(2u, EvtQueueSpareCount(&q)) << round;  // the one kept and the one read
    }
}

TEST_F(EvtQueueTest, UnreadEntriesGoBackInFrontOfNewOnes) {
    for (u32 k = 1; k <= 4; k++) EvtQueuePutMarked(&q, k, 4, &k);
    EvtQueueReader r;
    EvtQueueTake(&q, &r);
    u32 kind, size, live;
    ASSERT_NE(nullptr, EvtQueueReaderNext(&r, &kind, &size, &live));
    ASSERT_NE(nullptr, EvtQueueReaderNext(&r, &kind, &size, &live));
    EXPECT_EQ(2u, kind);
    EvtQueueReaderUnget(&r, kind, size, live);  // the second is read again later
    u32 late = 9;
    EvtQueuePutMarked(&q, 9, 4, &late);  // put while the reader holds the blocks
    EvtQueueReaderEnd(&r);
    std::vector<u32> kinds;
    for (auto& e : Drain()) kinds.push_back(e.kind);
    EXPECT_EQ((std::vector<u32>{2, 3, 4, 9}), kinds);
}

TEST_F(EvtQueueTest, ReaderOfADestroyedQueueFreesItsBlocks) {
    EvtQueuePutMarked(&q, 1, 4, "abcd");
    EvtQueueReader r;
    EvtQueueTake(&q, &r);
    EvtQueueDestroy(&q);
    u32 kind, size, live;
    EXPECT_NE(nullptr, EvtQueueReaderNext(&r, &kind, &size, &live));
    EXPECT_EQ(nullptr, EvtQueueReaderNext(&r, &kind, &size, &live));
    EvtQueueReaderEnd(&r);
    EvtQueueInit(&q);  // for TearDown
}

TEST_F(EvtQueueTest, PostsFromManyThreadsArriveInEachThreadsOrder) {
    const u32 threads = 4, perThread = 2000;
    std::vector<std::thread> posters;
    for (u32 t = 0; t < threads; t++)
        posters.emplace_back([&, t] {
            for (u32 i = 0; i < perThread; i++) {
                u32 payload[2] = {t, i};
                const void* piece = payload;
                u32 size = 8;
                EvtQueuePutPosted(&q, t, 0, 1, &piece, &size);
            }
        });
    std::vector<u32> next(threads, 0);
    u32 total = 0;
    while (total < threads * perThread) {
        for (auto& e : Drain()) {
            u32 payload[2];
            memcpy(payload, e.data.data() + 12, 8);
            ASSERT_EQ(next[payload[0]], payload[1]);
            next[payload[0]]++;
            total++;
        }
    }
    for (auto& th : posters) th.join();
}

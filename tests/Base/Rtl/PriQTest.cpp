#include "Base/Rtl/PriQ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "Support/TestAssert.h"

namespace {

struct Timer {
    u32 id;
    PriQNode node;
};

const i32 kNode = (i32)offsetof(Timer, node);

template <class Q>
void ExpectHeapValid(Q& q) {
    for (u32 i = 0; i < q.heap.count; i++) {
        Timer* t = q.heap.data[i];
        EXPECT_EQ(&q, t->node.owner);
        EXPECT_EQ(i, t->node.position);
        if (i > 0) {
            EXPECT_FALSE(PriQTimerOrder::Before(&t->node, &q.heap.data[(i - 1) / 2]->node)) << i;
        }
    }
}

std::vector<u32> PriQDrain(PriQ<Timer>& q) {
    std::vector<u32> out;
    while (Timer* t = q.Top()) {
        out.push_back(t->id);
        q.Remove(0);
        EXPECT_EQ(nullptr, t->node.owner);
    }
    return out;
}

TEST(PriQ, TimerOrderAcrossTheWrap) {
    PriQ<Timer> q;
    q.SetNodeOffset(kNode);
    struct {
        u32 id, key, tie;
    } in[] = {
        {1, 0x00000010, 0}, {2, 0xFFFFFFF0, 0}, {3, 0x00000000, 5}, {4, 0x00000000, 2},
        {5, 0x7FFFFFF0, 0}, {6, 0xFFFFFFFF, 0}, {7, 0x00000010, 1},
    };
    Timer t[7];
    for (int i = 0; i < 7; i++) {
        t[i].id = in[i].id;
        t[i].node.key = in[i].key;
        t[i].node.tieBreak = in[i].tie;
        q.Push(&t[i]);
        ExpectHeapValid(q);
    }
    // 0xFFFFFFF0 is 32 ms before 0x10; equal times by tie-break.
    EXPECT_EQ((std::vector<u32>{2, 6, 4, 3, 1, 7, 5}), PriQDrain(q));
}

TEST(PriQ, RemoveAtAnyPosition) {
    PriQ<Timer> q;
    q.SetNodeOffset(kNode);
    Timer only{1, {}};
    q.Push(&only);
    q.Remove(0);  // the only item: queue empty, node detached
    EXPECT_EQ(0u, q.Count());
    EXPECT_EQ(nullptr, only.node.owner);
    EXPECT_EQ(nullptr, q.Top());

    Timer t[5];
    for (u32 i = 0; i < 5; i++) {
        t[i].id = i;
        t[i].node.key = i * 10;
        q.Push(&t[i]);
    }
    q.Remove(4);  // the last position only pops it
    EXPECT_EQ(4u, q.Count());
    EXPECT_EQ(nullptr, t[4].node.owner);
    ExpectHeapValid(q);
    // Remove by the position the node records.
    q.Remove(t[1].node.position);
    ExpectHeapValid(q);
    EXPECT_EQ((std::vector<u32>{0, 2, 3}), PriQDrain(q));
}

TEST(PriQ, MatchesAnOrderedModel) {
    std::mt19937 rng(7);
    std::vector<Timer> t(300);
    PriQ<Timer> q;
    q.SetNodeOffset(kNode);
    const u32 base = 0xFFFF0000u;  // times straddle the wrap
    std::vector<Timer*> queued;
    for (u32 i = 0; i < t.size(); i++) {
        t[i].id = i;
        t[i].node.key = base + (u32)(rng() % 0x20000);
        t[i].node.tieBreak = (u32)(rng() % 4);
    }
    for (int step = 0; step < 3000; step++) {
        Timer* x = &t[rng() % t.size()];
        if (x->node.owner) {
            if (rng() % 2) {
                q.Remove(x->node.position);
                queued.erase(std::find(queued.begin(), queued.end(), x));
            } else {
                x->node.key = base + (u32)(rng() % 0x20000);
                q.Update(x);
            }
        } else {
            q.Push(x);
            queued.push_back(x);
        }
        ASSERT_EQ(queued.size(), q.Count());
        if (step % 97 == 0) ExpectHeapValid(q);
    }
    std::stable_sort(queued.begin(), queued.end(), [](Timer* a, Timer* b) {
        return PriQTimerOrder::Before(&a->node, &b->node);
    });
    std::vector<u32> want;
    for (Timer* x : queued) want.push_back(x->node.key);
    std::vector<u32> got;
    while (Timer* x = q.Top()) {
        got.push_back(x->node.key);
        q.Remove(0);
    }
    EXPECT_EQ(want, got);
}

TEST(PriQ, LargestFirst) {
    PriQ<Timer, PriQMaxOrder> q;
    q.SetNodeOffset(kNode);
    Timer t[6];
    const u32 sizes[] = {4096, 65536, 100, 65536, 8192, 1};
    for (int i = 0; i < 6; i++) {
        t[i].node.key = sizes[i];
        q.Push(&t[i]);
    }
    std::vector<u32> got;
    while (Timer* x = q.Top()) {
        got.push_back(x->node.key);
        q.Remove(0);
    }
    EXPECT_EQ((std::vector<u32>{65536, 65536, 8192, 4096, 100, 1}), got);
}

TEST(PriQ, ItemAtRewritesTheNode) {
    PriQ<Timer> q;
    q.SetNodeOffset(kNode);
    Timer a{1, {}}, b{2, {}};
    b.node.key = 5;
    q.Push(&a);
    q.Push(&b);
    b.node.position = 77;
    EXPECT_EQ(&b, q.ItemAt(1));
    EXPECT_EQ(1u, b.node.position);
    EXPECT_EQ(&q, b.node.owner);
}

TEST(PriQ, MisuseAssertions) {
    PriQ<Timer> q;
    Timer a{1, {}};
    EXPECT_ED_ASSERT(q.Push(&a), "PriQ", 223);
    q.SetNodeOffset(kNode);
    q.Push(&a);
    EXPECT_ED_ASSERT(q.Push(&a), "PriQ", 184);
    PriQ<Timer> other;
    other.SetNodeOffset(kNode);
    EXPECT_ED_ASSERT(other.Push(&a), "PriQ", 184);  // queued elsewhere
    EXPECT_ED_ASSERT(other.Remove(0), "Array", 1001);
    EXPECT_ED_ASSERT(q.Remove(1), "Array", 569);
    EXPECT_EQ(1u, q.Count());
}

}  // namespace

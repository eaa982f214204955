// Id sets: sizing, probing with wrap-around, growth through batches and the full-set assertion.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "Base/Rtl/IdCache.h"
#include "Support/TestAssert.h"

TEST(IdCache, InitSizesToTwiceRoundedUpToPowerOfTwo) {
    struct Case {
        u32 n, slots;
    } cases[] = {{0, 1}, {1, 2}, {3, 8}, {4, 8}, {5, 16}, {8, 16}, {9, 32}, {1000, 2048}};
    for (const Case& c : cases) {
        IdCache set;
        set.Init(c.n);
        EXPECT_EQ(c.slots, set.slots.count) << "n = " << c.n;
        EXPECT_EQ(c.slots - 1, set.mask) << "n = " << c.n;
        // A slot holding 0 is an empty one, so a new set must be all zeros.
        for (u32 i = 0; i < set.slots.count; ++i) EXPECT_EQ(0u, set.slots.data[i]);
    }
}

TEST(IdCache, InitIsIgnoredWhileIdsAreStored) {
    IdCache set;
    u32 ids[] = {5, 6};
    set.AddMany(2, ids);
    u32 slots = set.slots.count;
    // An empty set would get 256 slots here (200 rounded up). With ids stored the call does
    // nothing, since resizing the slots would lose them.
    set.Init(100);
    EXPECT_EQ(slots, set.slots.count);
    EXPECT_TRUE(set.Contains(5));
    EXPECT_TRUE(set.Contains(6));
}

TEST(IdCache, InsertReportsNewAndPresentAndAddManyCountsOnce) {
    IdCache set;
    set.Init(4);
    EXPECT_EQ(1u, set.Insert(42));
    EXPECT_EQ(0u, set.Insert(42));

    IdCache counted;
    counted.Init(8);
    // Four entries but two distinct ids, so used must come to 2.
    u32 ids[] = {7, 7, 9, 7};
    counted.AddMany(4, ids);
    EXPECT_EQ(2u, counted.used);
    EXPECT_TRUE(counted.Contains(7));
    EXPECT_TRUE(counted.Contains(9));
    EXPECT_FALSE(counted.Contains(8));
}

TEST(IdCache, CollidingIdsProbeToTheNextSlotAndWrapAtTheEnd) {
    IdCache set;
    set.Init(4);  // 8 slots
    EXPECT_EQ(1u, set.Insert(8));
    // 8 & 7 and 16 & 7 are both 0, so 16 finds slot 0 taken and moves on to slot 1.
    EXPECT_EQ(1u, set.Insert(16));
    EXPECT_EQ(8u, set.slots.data[0]);
    EXPECT_EQ(16u, set.slots.data[1]);
    // 7 and 15 start at the last slot; 15 wraps to slot 2.
    EXPECT_EQ(1u, set.Insert(7));
    EXPECT_EQ(1u, set.Insert(15));
    EXPECT_EQ(7u, set.slots.data[7]);
    EXPECT_EQ(15u, set.slots.data[2]);
    // The ids went in through Insert directly, so the count is set by hand to match the four of
    // them.
    set.used = 4;
    for (u32 id : {8u, 16u, 7u, 15u}) EXPECT_TRUE(set.Contains(id)) << id;
    // Each absent id has to pass occupied slots first. 24 starts at slot 0, 23 at slot 7 and
    // wraps, 1 at slot 1; all of them end at slot 3, the first empty one.
    for (u32 id : {24u, 23u, 1u}) EXPECT_FALSE(set.Contains(id)) << id;
}

TEST(IdCache, ContainsOnAFullSetStopsAfterOneRound) {
    IdCache set;
    set.Init(1);  // 2 slots
    set.Insert(1);
    set.Insert(2);
    set.used = 2;
    EXPECT_TRUE(set.Contains(1));
    EXPECT_TRUE(set.Contains(2));
    // No empty slot is left to end the search, so it must stop once it has been all the way round;
    // 3 starts at slot 1 and 4 at slot 0.
    EXPECT_FALSE(set.Contains(3));
    EXPECT_FALSE(set.Contains(4));
    // A new id has no slot to go to, and the assertion takes the place of an endless probe.
    EXPECT_ED_ASSERT(set.Insert(3), "IdCache", 33);
}

TEST(IdCache, BatchThatReachesTwoThirdsRebuildsLarger) {
    IdCache set;
    set.Init(4);  // 8 slots
    u32 first[] = {1, 2, 3, 4};
    set.AddMany(4, first);  // (0 + 4) * 3 = 12 < 16: stays
    EXPECT_EQ(8u, set.slots.count);
    EXPECT_EQ(4u, set.used);
    u32 more[] = {5, 6};
    set.AddMany(2, more);  // (4 + 2) * 3 = 18 is not below 16: rebuild for 6 ids
    // 6 ids ask for 12 slots, rounded up to 16.
    EXPECT_EQ(16u, set.slots.count);
    EXPECT_EQ(6u, set.used);
    for (u32 id = 1; id <= 6; ++id) EXPECT_TRUE(set.Contains(id)) << id;
}

TEST(IdCache, ZeroIsNeverStoredOrFound) {
    IdCache set;
    set.Init(4);
    u32 ids[] = {0, 3, 0};
    set.AddMany(3, ids);
    EXPECT_EQ(1u, set.used);
    EXPECT_FALSE(set.Contains(0));
    // 0 marks an empty slot and cannot be an id, so Insert answers as it does for an id that added
    // nothing.
    EXPECT_EQ(0u, set.Insert(0));
    u32 stored = 0;
    for (u32 i = 0; i < set.slots.count; ++i) stored += set.slots.data[i] != 0;
    EXPECT_EQ(1u, stored);
}

TEST(IdCache, ClearKeepsTheSlotsAndForgetsTheIds) {
    IdCache set;
    u32 ids[] = {10, 20, 30};
    set.AddMany(3, ids);
    u32 slots = set.slots.count;
    set.Clear();
    EXPECT_EQ(0u, set.used);
    EXPECT_EQ(slots, set.slots.count);
    for (u32 id : ids) EXPECT_FALSE(set.Contains(id));
    // Only the first id, 10, goes back in. Finding 20 as well would mean that Clear had left old
    // slot contents behind.
    set.AddMany(1, ids);
    EXPECT_TRUE(set.Contains(10));
    EXPECT_FALSE(set.Contains(20));
}

TEST(IdCache, RandomBatchesMatchASetAndStayBelowTwoThirds) {
    // The fixed seed makes each run draw the same batches, so a failure can be repeated.
    std::mt19937 rng(1234);
    IdCache set;
    std::set<u32> model;
    for (int round = 0; round < 200; ++round) {
        // Sizes run from 0 to 39, so empty batches are covered too.
        std::vector<u32> batch(rng() % 40);
        // Small range: many repeats within and across batches; mask-aligned collisions.
        for (u32& id : batch) id = (rng() % 3000) * ((rng() & 1) ? 1 : 64);
        set.AddMany((u32)batch.size(), batch.data());
        for (u32 id : batch)
            if (id) model.insert(id);
        ASSERT_EQ(model.size(), set.used);
        // The bound is strict, and the products are taken in 64 bits so they cannot overflow.
        ASSERT_LT((u64)set.used * 3, (u64)set.slots.count * 2);
        for (int probe = 0; probe < 50; ++probe) {
            u32 id = (rng() % 3000) * ((rng() & 1) ? 1 : 64);
            ASSERT_EQ(model.count(id) != 0 && id != 0, set.Contains(id)) << id;
        }
    }
    for (u32 id : model) ASSERT_TRUE(set.Contains(id));
}

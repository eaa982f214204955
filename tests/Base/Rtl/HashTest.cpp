/*
 * Runs the intrusive hash table through byte hashing, bucket rounding, growth, lookup by several
 * key types, iteration and teardown. Items embed a HashLinks node whose byte offset goes to Init,
 * so the table links records that the test itself owns. Add takes a hash worked out by the caller,
 * while Find hashes the key through the table's key type, so both sides must use the same function
 * for an item to be found. Two orders are watched: the chain of one bucket, and the table-wide
 * order of insertion that First and Next follow.
 */
#include "Base/Rtl/Hash.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "Support/TestAssert.h"

namespace {

struct HashItem {
    u32 key;
    HashLinks node;
};

struct Named {
    wchar key[16];
    HashLinks node;
};

// Init takes this distance to get from a node back to its item, so a record type with another
// layout needs its own offset.
const i32 kItemNode = (i32)offsetof(HashItem, node);

// Follows the table-wide order, not the buckets, so the result is insertion order whatever the
// hashes are.
std::vector<u32> Keys(const Hash<HashItem>& h) {
    std::vector<u32> out;
    for (HashItem* it = h.First(); it; it = h.Next(it)) out.push_back(it->key);
    return out;
}

// Counts one bucket through that bucket's own List, which shows how long a chain is after growth.
u32 ChainLength(Hash<HashItem>& h, u32 bucket) {
    List<HashItem>* list = h.buckets.At(bucket);
    u32 n = 0;
    if (list->HasNodes())
        for (HashItem* it = list->First(); it; it = list->Next(it)) n++;
    return n;
}

TEST(HashBytes, KnownValues) {
    // Values worked out from the definition over the table's words, outside this code.
    EXPECT_EQ(0x325D1EAEu, HashBase::HashBytes(nullptr, 0));
    EXPECT_EQ(0x811C044Bu, HashBase::HashU32(0x12345678));  // bytes taken lowest first
    // The same four bytes that 0x12345678 gives when taken lowest first, so both calls must agree.
    const u8 le[] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(0x811C044Bu, HashBase::HashBytes(le, 4));
    EXPECT_EQ(0xAB8B7AD1u, HashBase::HashBytes("Prefs", 5));
    u8 all[256];
    for (int i = 0; i < 256; i++) all[i] = (u8)i;
    EXPECT_EQ(0xF0973CABu, HashBase::HashBytes(all, 256));
    // The table's fixed ends.
    const u32* t = HashBase::ByteTable();
    EXPECT_EQ(0x2EB3C21Du, t[0]);
    EXPECT_EQ(0xA162D466u, t[7]);
    EXPECT_EQ(0xA88B51FEu, t[248]);
    EXPECT_EQ(0xFE23282Bu, t[255]);
    // pairC differs from pairA in the second word alone, so a comparison that stopped after four
    // bytes would wrongly accept it.
    const u32 pairA[2] = {1, 2}, pairB[2] = {1, 2}, pairC[2] = {1, 3};
    EXPECT_TRUE(HashBase::KeyEquals8(pairA, pairB));
    EXPECT_FALSE(HashBase::KeyEquals8(pairA, pairC));
}

TEST(Hash, InitRoundsBucketCount) {
    // Each pair is the requested count and the resulting one: rounded up to a power of two, with 8
    // as the least. So 9 gives 16, 1000 gives 1024, and 0 and 1 both give 8.
    const u32 cases[][2] = {{5, 8}, {9, 16}, {0, 8}, {8, 8}, {1, 8}, {1000, 1024}, {16, 16}};
    for (auto& c : cases) {
        Hash<HashItem> h;
        h.Init(kItemNode, c[0]);
        EXPECT_EQ(c[1], h.buckets.count) << c[0];
        // With a power of two, count - 1 has all low bits set, so hash & mask is a bucket index:
        // 0x33 & 7 is 3.
        EXPECT_EQ(c[1] - 1, h.mask) << c[0];
    }
}

TEST(Hash, MisuseAssertions) {
    HashItem a{1, {}};  // outlives the table, which unlinks it at the end
    Hash<HashItem> h;
    EXPECT_ED_ASSERT(h.Add(&a, 1), "Array", 569);  // no buckets before Init
    EXPECT_ED_ASSERT(h.Find(1), "Array", 576);
    h.Init(kItemNode, 8);
    EXPECT_ED_ASSERT(h.Add(nullptr, 1), "List", 390);
    // 12 is no power of two and fails the first check; 1 and 0 get past that one and stop at the
    // next.
    EXPECT_ED_ASSERT(h.SetBucketCount(12), "Hash", 459);
    EXPECT_ED_ASSERT(h.SetBucketCount(1), "Hash", 460);
    EXPECT_ED_ASSERT(h.SetBucketCount(0), "Hash", 460);
    // Even an empty table refuses a second Init. Once an item is linked, as below, an earlier
    // check fires instead.
    EXPECT_ED_ASSERT(h.Init(kItemNode, 8), "Hash", 446);
    h.Add(&a, 1);
    EXPECT_ED_ASSERT(h.Init(kItemNode, 8), "Hash", 445);
    Hash<HashItem> m;
    // A mask without buckets is a state set up by hand to reach the third check of Init; it goes
    // back to 0 before m is destroyed.
    m.mask = 7;
    EXPECT_ED_ASSERT(m.Init(kItemNode, 8), "Hash", 447);
    m.mask = 0;
    EXPECT_EQ(&a, h.Find(1));
}

TEST(Hash, FifthItemInABucketDoublesTheTable) {
    struct Case {
        u32 limit, wantBuckets, wantChain;
    };
    // All five items share one hash, so doubling cannot split them and the chain stays at 5. Under
    // the limit of 1024 the fifth Add goes from 8 to 16 buckets and no further; a limit of 8
    // forbids even that step.
    const Case cases[] = {{1024, 16, 5}, {8, 8, 5}, {16, 16, 5}};
    for (const Case& c : cases) {
        HashItem items[5];
        Hash<HashItem> h;
        h.maxBuckets = c.limit;
        h.Init(kItemNode, 8);
        for (u32 i = 0; i < 5; i++) {
            items[i].key = i;
            h.Add(&items[i], 0x33);  // the same hash for all five
            EXPECT_EQ(i < 4 ? 8u : c.wantBuckets, h.buckets.count) << "limit " << c.limit << " add " << i;
        }
        // Bucket 3 is meant at either size, since 0x33 & 7 and 0x33 & 15 are both 3.
        EXPECT_EQ(c.wantChain, ChainLength(h, 0x33 & h.mask));
        // The rebuilt bucket keeps insertion order.
        List<HashItem>* b = h.buckets.At(0x33 & h.mask);
        u32 k = 0;
        for (HashItem* it = b->First(); it; it = b->Next(it)) EXPECT_EQ(k++, it->key);
        EXPECT_EQ((std::vector<u32>{0, 1, 2, 3, 4}), Keys(h));
    }
}

TEST(Hash, ItemsSpreadOverFourBucketsDoNotGrow) {
    HashItem items[32];
    Hash<HashItem> h;
    h.Init(kItemNode, 8);
    // Four per bucket in every bucket: never a fifth in one chain.
    for (u32 i = 0; i < 32; i++) {
        items[i].key = i;
        // The hash is i itself, so bucket 3 receives 3, 11, 19 and 27.
        h.Add(&items[i], i);
    }
    EXPECT_EQ(8u, h.buckets.count);
    EXPECT_EQ(1, h.GrowCheck(3));  // a full bucket asked directly
    EXPECT_EQ(16u, h.buckets.count);
    // With 16 buckets, 3 and 19 stay in bucket 3 while 11 and 27 have moved to bucket 11, so there
    // is no reason to grow again.
    EXPECT_EQ(0, h.GrowCheck(3));  // now two per bucket
}

TEST(Hash, FindCompareRemoveAndIterate) {
    std::vector<HashItem> items(2000);  // outlives the table, which unlinks it at the end
    Hash<HashItem, HashKeyValueU32> h;
    h.Init(kItemNode, 8);
    for (u32 i = 0; i < items.size(); i++) {
        // Multiples of 7919 up to 1999 * 7919 fit in 32 bits, so the keys are distinct, and 3 is
        // certain to be absent.
        items[i].key = i * 7919u;
        h.Add(&items[i], HashKeyValueU32::HashOf(items[i].key));
    }
    EXPECT_EQ(1024u, h.buckets.count);  // grew to its limit, then chains grew
    for (u32 i = 0; i < items.size(); i++) ASSERT_EQ(&items[i], h.Find(i * 7919u));
    EXPECT_EQ(nullptr, h.Find(3));
    // Insertion order survives every rebuild.
    u32 n = 0;
    for (HashItem* it = h.First(); it; it = h.Next(it)) ASSERT_EQ(n++ * 7919u, it->key);
    EXPECT_EQ(2000u, n);
    h.Remove(&items[5]);
    h.Remove(&items[5]);  // a second removal changes nothing
    EXPECT_EQ(nullptr, h.Find(5 * 7919u));
    EXPECT_EQ(&items[6], h.Find(6 * 7919u));
    // Removal also closes the gap in the table-wide order, so the item after 4 is now 6.
    EXPECT_EQ(&items[6], h.Next(&items[4]));
    h.Add(&items[5], HashKeyValueU32::HashOf(items[5].key));  // back in, now last
    EXPECT_EQ(&items[5], h.Find(5 * 7919u));
    u32 last = 0;
    for (HashItem* it = h.First(); it; it = h.Next(it)) last = it->key;
    EXPECT_EQ(5 * 7919u, last);
}

TEST(Hash, SameHashDifferentKeys) {
    HashItem a{10, {}}, b{20, {}};
    Hash<HashItem> h;
    h.Init(kItemNode, 8);
    h.Add(&a, 99);
    h.Add(&b, 99);
    int compares = 0;
    // Both items carry hash 99, so only the predicate can tell them apart: it rejects a, then
    // accepts b, which makes two calls.
    HashItem* found = h.FindHashed(99, [&](const HashItem* it) {
        compares++;
        return it->key == 20;
    });
    EXPECT_EQ(&b, found);
    EXPECT_EQ(2, compares);
    // Items with another stored hash are never compared.
    compares = 0;
    // 107 & 7 and 99 & 7 are both 3, so the search lands in the bucket that holds a and b, and the
    // stored hash alone rules them out before the predicate runs.
    EXPECT_EQ(nullptr, h.FindHashed(99 + 8, [&](const HashItem*) {
        compares++;
        return true;
    }));
    EXPECT_EQ(0, compares);
}

TEST(Hash, NamesIgnoreCase) {
    Named prefs{u"Prefs", {}}, other{u"Window", {}};
    Hash<Named, HashKeyNameW> h;
    h.Init((i32)offsetof(Named, node), 8);
    // Hash and comparison must both ignore case; if only the comparison did, "PREFS" could be
    // sought in the wrong bucket.
    h.Add(&prefs, HashKeyNameW::HashOf(prefs.key));
    h.Add(&other, HashKeyNameW::HashOf(other.key));
    EXPECT_EQ(&prefs, h.Find(u"PREFS"));
    EXPECT_EQ(&prefs, h.Find(u"prefs"));
    EXPECT_EQ(&other, h.Find(u"wINDOW"));
    // A mere prefix of a stored name is no match.
    EXPECT_EQ(nullptr, h.Find(u"Pref"));
}

TEST(Hash, TwoWordAndByteKeys) {
    struct Pair {
        HashKey8::Arg key;
        HashLinks node;
    };
    // The same two words in opposite order are different keys, and the absent {1, 1} shares its
    // first word with p.
    Pair p{{{1, 2}}, {}}, q{{{2, 1}}, {}};
    Hash<Pair, HashKey8> h;
    h.Init((i32)offsetof(Pair, node), 8);
    h.Add(&p, HashKey8::HashOf(p.key));
    h.Add(&q, HashKey8::HashOf(q.key));
    EXPECT_EQ(&p, h.Find({{1, 2}}));
    EXPECT_EQ(&q, h.Find({{2, 1}}));
    EXPECT_EQ(nullptr, h.Find({{1, 1}}));

    struct Blob {
        HashKeyBytes::Arg key;
        HashLinks node;
    };
    // "abc" is a prefix of "abcd", so the length has to take part in the match; the absent "abd"
    // has the same length as x and differs in its last byte.
    Blob x{{"abc", 3}, {}}, y{{"abcd", 4}, {}};
    Hash<Blob, HashKeyBytes> hb;
    hb.Init((i32)offsetof(Blob, node), 8);
    hb.Add(&x, HashKeyBytes::HashOf(x.key));
    hb.Add(&y, HashKeyBytes::HashOf(y.key));
    EXPECT_EQ(&x, hb.Find({"abc", 3}));
    EXPECT_EQ(&y, hb.Find({"abcd", 4}));
    EXPECT_EQ(nullptr, hb.Find({"abd", 3}));
}

TEST(Hash, DestructLeavesItemsUnlinked) {
    HashItem a{1, {}}, b{2, {}};
    {
        Hash<HashItem> h;
        h.Init(kItemNode, 8);
        h.Add(&a, 1);
        h.Add(&b, 2);
        // Unlinks a and b, so a can be added again below. The second Init is undone by the
        // destructor at the end of the scope, which must release a once more.
        h.Destruct();
        EXPECT_EQ(nullptr, h.First());
        EXPECT_EQ(0u, h.buckets.count);
        h.Init(kItemNode, 8);  // a destroyed table can be set up again
        h.Add(&a, 1);
    }
    // Both items can join a new table.
    Hash<HashItem> h2;
    h2.Init(kItemNode, 8);
    h2.Add(&a, 1);
    h2.Add(&b, 2);
    EXPECT_EQ((std::vector<u32>{1, 2}), Keys(h2));
}

}  // namespace

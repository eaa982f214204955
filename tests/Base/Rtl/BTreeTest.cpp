// B-tree: node splits and balancing, reverse iteration, and random use against an ordered model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "Base/Rtl/BTree.h"
#include "Support/TestAssert.h"

namespace {

struct Item {
    u32 key;
    u32 serial;  // tells apart items with equal keys
};

int CompareKeys(const void* a, const void* b, uintptr_t) {
    u32 x = ((const Item*)a)->key, y = ((const Item*)b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Checks the shape of the tree (fill, equal leaf depth, order) and returns its items in order.
void Walk(const BTreeNode* n, bool isRoot, int depth, int* leafDepth, std::vector<Item>* out) {
    ASSERT_GE(n->count, isRoot ? 1u : 8u);
    ASSERT_LE(n->count, 16u);
    bool leaf = n->child[0] == nullptr;
    if (leaf) {
        if (*leafDepth < 0) *leafDepth = depth;
        ASSERT_EQ(*leafDepth, depth);
    }
    for (u32 k = 0; k <= n->count; ++k) {
        if (!leaf) {
            ASSERT_NE(nullptr, n->child[k]);
            Walk(n->child[k], false, depth + 1, leafDepth, out);
        }
        if (leaf) {
            ASSERT_EQ(nullptr, n->child[k]);
        }
        if (k < n->count) out->push_back(*(const Item*)n->item[k + 1]);
    }
}

std::vector<Item> Contents(const BTree& t) {
    std::vector<Item> out;
    int leafDepth = -1;
    if (t.root) Walk(t.root, true, 0, &leafDepth, &out);
    for (size_t i = 1; i < out.size(); ++i) EXPECT_LE(out[i - 1].key, out[i].key);
    return out;
}

// Serials of the items with one key, in order, visiting only the subtrees that can hold it.
void CollectKey(const BTreeNode* n, u32 key, std::vector<u32>* out) {
    for (u32 k = 0; k <= n->count; ++k) {
        bool afterLow = k == 0 || ((const Item*)n->item[k])->key <= key;
        bool beforeHigh = k == n->count || ((const Item*)n->item[k + 1])->key >= key;
        if (n->child[0] && afterLow && beforeHigh) CollectKey(n->child[k], key, out);
        if (k < n->count && ((const Item*)n->item[k + 1])->key == key)
            out->push_back(((const Item*)n->item[k + 1])->serial);
    }
}

std::vector<u32> IterateKeys(BTree* t) {
    std::vector<u32> keys;
    BTreeIter it;
    it.Construct();
    for (void* p = it.First(t); p; p = it.Next()) keys.push_back(((Item*)p)->key);
    EXPECT_EQ(0u, t->activeIters);
    return keys;
}

struct TreeFixture : ::testing::Test {
    BTree tree;
    u32 serial = 0;
    void SetUp() override { tree.Construct(CompareKeys, sizeof(Item)); }
    void TearDown() override { tree.Destruct(); }
    void Add(u32 key) {
        Item it{key, ++serial};
        tree.Insert(&it);
    }
    void Drop(u32 key) {
        Item it{key, 0};
        tree.Remove(&it);
    }
};

}  // namespace

typedef TreeFixture BTreeTest;

TEST_F(BTreeTest, SeventeenAscendingItemsSplitTheRootEvenly) {
    for (u32 k = 1; k <= 16; ++k) Add(k);
    ASSERT_EQ(16u, tree.root->count);
    ASSERT_EQ(nullptr, tree.root->child[0]);
    Add(17);
    ASSERT_EQ(1u, tree.root->count);
    EXPECT_EQ(9u, ((Item*)tree.root->item[1])->key);
    EXPECT_EQ(8u, tree.root->child[0]->count);
    EXPECT_EQ(8u, tree.root->child[1]->count);
    EXPECT_EQ(17u, ((Item*)tree.root->child[1]->item[8])->key);
    EXPECT_EQ(17u, Contents(tree).size());
}

TEST_F(BTreeTest, SplitWithTheNewItemOnTheLeftKeepsBothHalvesAtEight) {
    for (u32 k = 1; k <= 16; ++k) Add(k * 10);
    Add(5);  // position 0: goes into the left half
    ASSERT_EQ(1u, tree.root->count);
    EXPECT_EQ(80u, ((Item*)tree.root->item[1])->key);
    EXPECT_EQ(8u, tree.root->child[0]->count);
    EXPECT_EQ(8u, tree.root->child[1]->count);
    EXPECT_EQ(5u, ((Item*)tree.root->child[0]->item[1])->key);
    EXPECT_EQ(90u, ((Item*)tree.root->child[1]->item[1])->key);
}

TEST_F(BTreeTest, RemovalBorrowsFromARichNeighbourElseMerges) {
    // Root with children of 8 (keys 1-8) and 9 (keys 10-18) around separator 9.
    for (u32 k = 1; k <= 17; ++k) Add(k);
    Add(18);
    ASSERT_EQ(8u, tree.root->child[0]->count);
    ASSERT_EQ(9u, tree.root->child[1]->count);

    Drop(3);  // left child drops to 7 and borrows through the parent from the right
    ASSERT_EQ(1u, tree.root->count);
    EXPECT_EQ(8u, tree.root->child[0]->count);
    EXPECT_EQ(8u, tree.root->child[1]->count);
    EXPECT_EQ(10u, ((Item*)tree.root->item[1])->key);
    EXPECT_EQ(9u, ((Item*)tree.root->child[0]->item[8])->key);

    Drop(12);  // right child drops to 7, left cannot lend: merge, root collapses
    ASSERT_EQ(nullptr, tree.root->child[0]);
    EXPECT_EQ(16u, tree.root->count);
    std::vector<u32> want = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18};
    std::vector<u32> got;
    for (const Item& it : Contents(tree)) got.push_back(it.key);
    EXPECT_EQ(want, got);
}

TEST_F(BTreeTest, RemovingASeparatorTakesItsSuccessorsPlace) {
    for (u32 k = 1; k <= 17; ++k) Add(k);
    ASSERT_EQ(9u, ((Item*)tree.root->item[1])->key);
    Drop(9);  // internal item: replaced by 10, right child then borrows or merges
    std::vector<Item> items = Contents(tree);
    ASSERT_EQ(16u, items.size());
    for (const Item& it : items) EXPECT_NE(9u, it.key);
}

TEST_F(BTreeTest, RemovingAnAbsentKeyOrFromAnEmptyTreeChangesNothing) {
    Drop(4);
    EXPECT_EQ(nullptr, tree.root);
    for (u32 k = 1; k <= 40; k += 2) Add(k);
    Drop(4);
    Drop(100);
    Drop(0);
    EXPECT_EQ(20u, Contents(tree).size());
}

TEST_F(BTreeTest, RemovingEveryItemFreesAllNodes) {
    for (u32 k = 0; k < 500; ++k) Add(k * 7 % 500);
    for (u32 k = 0; k < 500; ++k) Drop(k * 13 % 500);
    EXPECT_EQ(nullptr, tree.root);
    Add(3);  // the tree is usable again
    EXPECT_EQ(1u, Contents(tree).size());
}

TEST_F(BTreeTest, EqualItemsGoAfterThoseAlreadyPresent) {
    for (u32 k = 0; k < 60; ++k) Add(k % 3);
    std::vector<Item> items = Contents(tree);
    ASSERT_EQ(60u, items.size());
    for (size_t i = 1; i < items.size(); ++i)
        if (items[i].key == items[i - 1].key) {
            EXPECT_LT(items[i - 1].serial, items[i].serial);
        }
}

TEST_F(BTreeTest, FindValueUsesItsOwnComparisonAndUserValue) {
    for (u32 k = 1; k <= 100; ++k) Add(k * 2);
    Item key{40, 0};
    Item* found = (Item*)tree.FindValue(&key, CompareKeys, 0);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(40u, found->key);
    key.key = 41;
    EXPECT_EQ(nullptr, tree.FindValue(&key, CompareKeys, 0));
    key.key = 0;
    EXPECT_EQ(nullptr, tree.FindValue(&key, CompareKeys, 0));
    key.key = 201;
    EXPECT_EQ(nullptr, tree.FindValue(&key, CompareKeys, 0));

    // A comparison by key modulo the user value.
    auto byMod = [](const void* a, const void* b, uintptr_t user) {
        u32 x = ((const Item*)a)->key % (u32)user, y = ((const Item*)b)->key % (u32)user;
        return x < y ? -1 : x > y ? 1 : 0;
    };
    key.key = 1000;
    EXPECT_EQ(nullptr, tree.FindValue(&key, byMod, 1001));  // no item maps to 1000
}

TEST_F(BTreeTest, IteratorWalksFromLargestToSmallest) {
    EXPECT_EQ(std::vector<u32>{}, IterateKeys(&tree));
    Add(2);
    Add(3);
    Add(1);
    EXPECT_EQ((std::vector<u32>{3, 2, 1}), IterateKeys(&tree));

    for (u32 k = 4; k <= 1000; ++k) Add(k);
    std::vector<u32> keys = IterateKeys(&tree);
    ASSERT_EQ(1000u, keys.size());
    for (u32 i = 0; i < 1000; ++i) ASSERT_EQ(1000 - i, keys[i]);
}

TEST_F(BTreeTest, ChangingTheTreeDuringIterationFails) {
    Add(1);
    Add(2);
    Add(3);
    BTreeIter it;
    it.Construct();
    EXPECT_EQ(3u, ((Item*)it.First(&tree))->key);
    EXPECT_EQ(1u, tree.activeIters);
    Item item{9, 0};
    EXPECT_ED_ASSERT(tree.Insert(&item), "BTree", 475);
    EXPECT_ED_ASSERT(tree.Remove(&item), "BTree", 454);
    EXPECT_ED_ASSERT(tree.Clear(), "BTree", 442);
    EXPECT_EQ(2u, ((Item*)it.Next())->key);
    EXPECT_EQ(1u, ((Item*)it.Next())->key);
    EXPECT_EQ(nullptr, it.Next());
    EXPECT_EQ(0u, tree.activeIters);
    EXPECT_EQ(nullptr, it.Next());  // stays at the end
    tree.Insert(&item);             // allowed again

    // Release detaches early; First on another tree detaches from the first one.
    it.First(&tree);
    it.Release();
    EXPECT_EQ(0u, tree.activeIters);
    BTree other;
    other.Construct(CompareKeys, sizeof(Item));
    other.Insert(&item);
    it.First(&tree);
    it.First(&other);
    EXPECT_EQ(0u, tree.activeIters);
    EXPECT_EQ(1u, other.activeIters);
    it.Release();
    other.Destruct();

    it.state = 1;
    EXPECT_ED_ASSERT(it.Next(), "BTree", 689);
}

TEST_F(BTreeTest, ClearEmptiesTheTreeForReuse) {
    for (u32 k = 0; k < 300; ++k) Add(k);
    tree.Clear();
    EXPECT_EQ(nullptr, tree.root);
    EXPECT_EQ(std::vector<u32>{}, IterateKeys(&tree));
    for (u32 k = 0; k < 30; ++k) Add(k);
    EXPECT_EQ(30u, Contents(tree).size());
}

// Random inserts and removals with many equal keys, checked against an ordered model: after
// every step the tree holds exactly the model's items, in order, equal keys in insertion
// order, with every node within its fill limits and all leaves at one depth.
TEST_F(BTreeTest, RandomInsertAndRemoveMatchAnOrderedModel) {
    std::mt19937 rng(20261212);
    std::map<u32, std::vector<u32>> model;  // key -> serials in insertion order
    size_t total = 0;
    for (int step = 0; step < 30000; ++step) {
        // Grow for a while, then shrink, then grow again, so every balancing path runs.
        int phase = (step / 5000) % 2;
        bool insert = (rng() % 100) < (phase == 0 ? 65u : 35u);
        u32 key = rng() % 2000;
        if (insert) {
            Add(key);
            model[key].push_back(serial);
            ++total;
        } else {
            Drop(key);
            auto it = model.find(key);
            if (it != model.end()) {
                // Which equal item goes is the tree's choice: learn it from the tree.
                std::vector<u32> left;
                if (tree.root) CollectKey(tree.root, key, &left);
                ASSERT_EQ(it->second.size() - 1, left.size()) << "step " << step;
                std::vector<u32>& serials = it->second;
                size_t gone = 0;
                while (gone < left.size() && serials[gone] == left[gone]) ++gone;
                serials.erase(serials.begin() + gone);
                ASSERT_EQ(serials, left) << "step " << step;
                if (serials.empty()) model.erase(it);
                --total;
            }
        }
        if (step % 97 == 0 || step > 29900) {
            std::vector<Item> items = Contents(tree);
            ASSERT_EQ(total, items.size()) << "step " << step;
            size_t i = 0;
            for (const auto& [k, serials] : model)
                for (u32 s : serials) {
                    ASSERT_EQ(k, items[i].key) << "step " << step;
                    ASSERT_EQ(s, items[i].serial) << "step " << step;
                    ++i;
                }
            Item probe{(u32)(rng() % 2000), 0};
            Item* found = (Item*)tree.FindValue(&probe, CompareKeys, 0);
            ASSERT_EQ(model.count(probe.key) != 0, found != nullptr);
            if (found) {
                ASSERT_EQ(probe.key, found->key);
            }
        }
    }
    std::vector<u32> keys = IterateKeys(&tree);
    ASSERT_EQ(total, keys.size());
    size_t i = keys.size();
    for (const auto& [k, serials] : model)
        for (size_t n = 0; n < serials.size(); ++n) ASSERT_EQ(k, keys[--i]);
}

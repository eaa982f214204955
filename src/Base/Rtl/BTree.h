// Ordered container of fixed-size items: a B-tree of 16-item nodes holding pooled item copies.
#pragma once
#include <stdint.h>

#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Types.h"

// Negative when a sorts before b, 0 when equal, positive otherwise.
typedef int (*BTreeCompare)(const void* a, const void* b, uintptr_t user);

enum : u32 {
    BTREE_MAX_ITEMS = 16,
    BTREE_MIN_ITEMS = 8,
    BTREE_ITER_DEPTH = 16,  // one entry per level; 16-item nodes reach far past 2^32 items
};

struct BTreeNode {
    u32 count;
    BTreeNode* child[BTREE_MAX_ITEMS + 1];  // child k: items between item k and item k + 1; null in a leaf
    void* item[BTREE_MAX_ITEMS + 1];        // slot 0 unused
};

struct BTree {
    BTreeNode* root;
    BTreeCompare compare;
    Pool pool;
    u32 itemSize;
    u32 activeIters;

    BTree* Construct(BTreeCompare cmp, u32 size);
    void Destruct();
    void Insert(const void* item);
    void Remove(const void* key);
    void* FindValue(const void* key, BTreeCompare cmp, uintptr_t user) const;
    void Clear();
};

// Walks a tree from its largest item to its smallest; the tree may not change meanwhile.
struct BTreeIter {
    struct Level {
        BTreeNode* node;
        u32 index;  // the next item of this node to return; 0 when none is left
    };
    u32 state;
    BTree* tree;
    Level stack[BTREE_ITER_DEPTH];
    u32 top;  // entries in use

    BTreeIter* Construct();
    void* First(BTree* t);
    void* Next();
    void Release();
};

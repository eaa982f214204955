// B-tree of pooled item copies: 16 items and 17 children per node, nodes kept at least half full.
#include "Base/Rtl/BTree.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

namespace {

BTreeNode* BTreeNewNode() {
    return (BTreeNode*)MemAlloc(sizeof(BTreeNode), MEM_FLAG_ZERO, "BTree", ED_LINE(69));
}

// Position of key in a node: 0 when key sorts before item 1, else the last k with item[k] <= key.
// Scans from the end, so equal items are passed over to their right.
u32 BTreeNodePosition(const BTreeNode* n, const void* key, BTreeCompare cmp, uintptr_t user,
                      bool* found) {
    for (u32 k = n->count;; --k) {
        int r = cmp(key, n->item[k], user);
        if (r >= 0) {
            *found = (r == 0);
            return k;
        }
        if (k == 1) {
            *found = false;
            return 0;
        }
    }
}

bool BTreeIsLeaf(const BTreeNode* n) { return n->child[0] == nullptr; }

// Inserts item with the child to its right at slot pos + 1 of n. When n is full it splits:
// returns true with the separator and the new right node that the parent must take.
bool BTreeNodeInsert(BTreeNode* n, u32 pos, void* item, BTreeNode* right, void** upItem,
                     BTreeNode** upRight) {
    if (n->count < BTREE_MAX_ITEMS) {
        for (u32 k = n->count; k > pos; --k) {
            n->item[k + 1] = n->item[k];
            n->child[k + 1] = n->child[k];
        }
        n->item[pos + 1] = item;
        n->child[pos + 1] = right;
        n->count++;
        return false;
    }

    // Full: lay the 17 items and 18 children out in order, keep 8 on the left, move item 9 up
    // and hand items 10-17 to a new right node.
    void* items[BTREE_MAX_ITEMS + 2];
    BTreeNode* children[BTREE_MAX_ITEMS + 2];
    for (u32 k = 0; k <= pos; ++k) children[k] = n->child[k];
    for (u32 k = 1; k <= pos; ++k) items[k] = n->item[k];
    items[pos + 1] = item;
    children[pos + 1] = right;
    for (u32 k = pos + 1; k <= BTREE_MAX_ITEMS; ++k) {
        items[k + 1] = n->item[k];
        children[k + 1] = n->child[k];
    }

    BTreeNode* r = BTreeNewNode();
    for (u32 k = 1; k <= BTREE_MIN_ITEMS; ++k) {
        n->item[k] = items[k];
        r->item[k] = items[BTREE_MIN_ITEMS + 1 + k];
    }
    for (u32 k = 0; k <= BTREE_MIN_ITEMS; ++k) {
        n->child[k] = children[k];
        r->child[k] = children[BTREE_MIN_ITEMS + 1 + k];
    }
    for (u32 k = BTREE_MIN_ITEMS + 1; k <= BTREE_MAX_ITEMS; ++k) {
        n->item[k] = nullptr;
        n->child[k] = nullptr;
    }
    n->count = BTREE_MIN_ITEMS;
    r->count = BTREE_MIN_ITEMS;
    *upItem = items[BTREE_MIN_ITEMS + 1];
    *upRight = r;
    return true;
}

bool BTreeInsertInto(BTree* t, BTreeNode* n, void* item, void** upItem, BTreeNode** upRight) {
    bool found;
    u32 pos = BTreeNodePosition(n, item, t->compare, 0, &found);
    if (BTreeIsLeaf(n)) return BTreeNodeInsert(n, pos, item, nullptr, upItem, upRight);
    void* sep;
    BTreeNode* right;
    if (!BTreeInsertInto(t, n->child[pos], item, &sep, &right)) return false;
    return BTreeNodeInsert(n, pos, sep, right, upItem, upRight);
}

// Takes item k (and the child to its right) out of a node.
void BTreeNodeCut(BTreeNode* n, u32 k) {
    for (u32 j = k; j < n->count; ++j) {
        n->item[j] = n->item[j + 1];
        n->child[j] = n->child[j + 1];
    }
    n->item[n->count] = nullptr;
    n->child[n->count] = nullptr;
    n->count--;
}

// Merges child j + 1 of p into child j together with their separator and frees it.
void BTreeMerge(BTreeNode* p, u32 j) {
    BTreeNode* l = p->child[j];
    BTreeNode* r = p->child[j + 1];
    u32 c = l->count;
    l->item[c + 1] = p->item[j + 1];
    l->child[c + 1] = r->child[0];
    for (u32 k = 1; k <= r->count; ++k) {
        l->item[c + 1 + k] = r->item[k];
        l->child[c + 1 + k] = r->child[k];
    }
    l->count = c + 1 + r->count;
    p->child[j + 1] = nullptr;
    BTreeNodeCut(p, j + 1);
    p->child[j] = l;
    MemFree(r);
}

// Restores the minimum fill of child i of p after a removal below it.
void BTreeBalance(BTreeNode* p, u32 i) {
    BTreeNode* c = p->child[i];
    if (c->count >= BTREE_MIN_ITEMS) return;
    BTreeNode* left = i > 0 ? p->child[i - 1] : nullptr;
    BTreeNode* right = i < p->count ? p->child[i + 1] : nullptr;

    if (left && left->count > BTREE_MIN_ITEMS) {
        for (u32 k = c->count; k >= 1; --k) {
            c->item[k + 1] = c->item[k];
            c->child[k + 1] = c->child[k];
        }
        c->child[1] = c->child[0];
        c->item[1] = p->item[i];
        c->child[0] = left->child[left->count];
        c->count++;
        p->item[i] = left->item[left->count];
        left->item[left->count] = nullptr;
        left->child[left->count] = nullptr;
        left->count--;
    } else if (right && right->count > BTREE_MIN_ITEMS) {
        c->count++;
        c->item[c->count] = p->item[i + 1];
        c->child[c->count] = right->child[0];
        p->item[i + 1] = right->item[1];
        right->child[0] = right->child[1];
        BTreeNodeCut(right, 1);
    } else if (left) {
        BTreeMerge(p, i - 1);
    } else {
        BTreeMerge(p, i);
    }
}

// Removes the smallest item of the subtree n, balancing on the way back up; returns it.
void* BTreeRemoveSmallest(BTreeNode* n) {
    if (BTreeIsLeaf(n)) {
        void* item = n->item[1];
        BTreeNodeCut(n, 1);
        return item;
    }
    void* item = BTreeRemoveSmallest(n->child[0]);
    BTreeBalance(n, 0);
    return item;
}

// Removes one item equal to key from the subtree n; returns the removed copy or null.
void* BTreeRemoveFrom(BTree* t, BTreeNode* n, const void* key) {
    bool found;
    u32 pos = BTreeNodePosition(n, key, t->compare, 0, &found);
    if (found) {
        void* item = n->item[pos];
        if (BTreeIsLeaf(n)) {
            BTreeNodeCut(n, pos);
            return item;
        }
        // Swap with the smallest item to its right, then remove that leaf slot.
        BTreeNode* leaf = n->child[pos];
        while (!BTreeIsLeaf(leaf)) leaf = leaf->child[0];
        n->item[pos] = leaf->item[1];
        leaf->item[1] = item;
        void* removed = BTreeRemoveSmallest(n->child[pos]);
        BTreeBalance(n, pos);
        return removed;
    }
    if (BTreeIsLeaf(n)) return nullptr;
    void* removed = BTreeRemoveFrom(t, n->child[pos], key);
    if (removed) BTreeBalance(n, pos);
    return removed;
}

void BTreeFreeNode(BTree* t, BTreeNode* n) {
    for (u32 k = 1; k <= n->count; ++k) t->pool.Free(n->item[k]);
    if (!BTreeIsLeaf(n))
        for (u32 k = 0; k <= n->count; ++k) BTreeFreeNode(t, n->child[k]);
    MemFree(n);
}

}  // namespace

BTree* BTree::Construct(BTreeCompare cmp, u32 size) {
    root = nullptr;
    compare = cmp;
    pool.Construct();
    itemSize = size;
    activeIters = 0;
    return this;
}

void BTree::Destruct() {
    Clear();
    pool.Destruct();
}

void BTree::Insert(const void* item) {
    ED_ASSERT(activeIters == 0, "BTree", ED_LINE(475));
    void* copy = pool.Alloc(itemSize, "BTreeSpare");
    memcpy(copy, item, itemSize);
    if (!root) {
        root = BTreeNewNode();
        root->count = 1;
        root->item[1] = copy;
        return;
    }
    void* sep;
    BTreeNode* right;
    if (BTreeInsertInto(this, root, copy, &sep, &right)) {
        BTreeNode* r = BTreeNewNode();
        r->count = 1;
        r->item[1] = sep;
        r->child[0] = root;
        r->child[1] = right;
        root = r;
    }
}

void BTree::Remove(const void* key) {
    ED_ASSERT(activeIters == 0, "BTree", ED_LINE(454));
    if (!root) return;
    void* removed = BTreeRemoveFrom(this, root, key);
    if (!removed) return;
    pool.Free(removed);
    if (root->count == 0) {
        BTreeNode* old = root;
        root = old->child[0];
        MemFree(old);
    }
}

void* BTree::FindValue(const void* key, BTreeCompare cmp, uintptr_t user) const {
    for (BTreeNode* n = root; n;) {
        bool found;
        u32 pos = BTreeNodePosition(n, key, cmp, user, &found);
        if (found) return n->item[pos];
        n = n->child[pos];
    }
    return nullptr;
}

void BTree::Clear() {
    ED_ASSERT(activeIters == 0, "BTree", ED_LINE(442));
    if (root) BTreeFreeNode(this, root);
    root = nullptr;
    pool.Destruct();
}

BTreeIter* BTreeIter::Construct() {
    state = 0;
    tree = nullptr;
    top = 0;
    return this;
}

namespace {

// Pushes n and then its last children down to the rightmost leaf below it.
void BTreeIterPushRight(BTreeIter* it, BTreeNode* n) {
    while (n) {
        it->stack[it->top].node = n;
        it->stack[it->top].index = n->count;
        it->top++;
        n = n->child[n->count];
    }
}

}  // namespace

void* BTreeIter::First(BTree* t) {
    Release();
    if (!t->root) return nullptr;
    tree = t;
    t->activeIters++;
    BTreeIterPushRight(this, t->root);
    return Next();
}

void* BTreeIter::Next() {
    ED_ASSERT(state == 0, "BTree", ED_LINE(689));
    while (top > 0) {
        Level* l = &stack[top - 1];
        if (l->index == 0) {
            top--;
            continue;
        }
        void* item = l->node->item[l->index];
        l->index--;
        BTreeIterPushRight(this, l->node->child[l->index]);
        return item;
    }
    Release();
    return nullptr;
}

void BTreeIter::Release() {
    if (tree) tree->activeIters--;
    tree = nullptr;
    top = 0;
}

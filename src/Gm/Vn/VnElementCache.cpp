// The element cache: for each crafting element kind, how much of it the player carries and in
// which stacks, smallest first, kept from the item notices while a crafter page is open. Each
// crafter page owns its own cache.
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"

namespace {

// Keeps one chain of stacks per element kind, sorted by rising quantity and linked by indexes into
// one shared node vector. Creation fills it through VnElementCacheAdd; afterwards the owner must
// call add, update and remove as items come, change and go, because the totals rest on the
// quantities read at those calls. Insert and Unlink keep each total in step with its chain, and
// VnElementCacheNext walks a chain with a cursor the caller holds.
const char kSrc[] = "VnElementCache.cpp";

enum : u32 { TYPE_ELEMENT = 11, CARRIED_MAX = 54 };

struct Node {
    u32 item, quantity, next;
};

}  // namespace

struct VnElementCache {
    struct Group {
        // total is the sum of the quantities stored in the chain's nodes; head is its smallest
        // stack, or 0 for an empty chain.
        u32 total, head;
    } groups[VN_ELEMENT_KINDS];
    std::vector<Node> nodes;  // node 0 is reserved: index 0 means none
    std::vector<u32> freed;
};

namespace {

// The element kind of an item (VN_ELEMENT_KINDS: it is no element).
u32 KindOf(u32 item) {
    if (!item || !ItCliItemIsComplete(item) || ItCliGetItemData(item)->type != TYPE_ELEMENT) return VN_ELEMENT_KINDS;
    const u32 kind = ItCliItemGetElement(item);
    return kind < VN_ELEMENT_KINDS ? kind : (u32)VN_ELEMENT_KINDS;
}

void Insert(VnElementCache* c, u32 kind, u32 item, u32 index) {
    const u32 quantity = ItCliItemGetQuantity(item);
    VnElementCache::Group& g = c->groups[kind];
    // Equal quantities are passed over, so a new stack goes behind its equals: into 3, 5, 5, 9 a
    // stack of 5 goes just before the 9.
    u32 prev = 0, at = g.head;
    while (at && c->nodes[at].quantity <= quantity) prev = at, at = c->nodes[at].next;
    c->nodes[index] = Node{item, quantity, at};
    if (prev) c->nodes[prev].next = index;
    else g.head = index;
    g.total += quantity;
}

// prev stays 0 when the item is the head of its chain, which tells Unlink to move the head.
bool Find(const VnElementCache* c, u32 kind, u32 item, u32* index, u32* prev) {
    *prev = 0;
    for (u32 at = c->groups[kind].head; at; *prev = at, at = c->nodes[at].next)
        if (c->nodes[at].item == item) {
            *index = at;
            return true;
        }
    return false;
}

void Unlink(VnElementCache* c, u32 kind, u32 prev, u32 index) {
    VnElementCache::Group& g = c->groups[kind];
    if (prev) c->nodes[prev].next = c->nodes[index].next;
    else g.head = c->nodes[index].next;
    c->nodes[index].next = 0;
    // Takes off the quantity stored at insertion, not the item's present one: when a stack grows
    // from 10 to 25, 10 comes off here and Insert adds 25.
    g.total -= c->nodes[index].quantity;
}

// The group holding an item, whatever its kind says now (its record may have changed).
bool Locate(const VnElementCache* c, u32 item, u32* kind, u32* index, u32* prev) {
    for (u32 k = 0; k < VN_ELEMENT_KINDS; k++)
        if (Find(c, k, item, index, prev)) {
            *kind = k;
            return true;
        }
    return false;
}

}  // namespace

VnElementCache* VnElementCacheCreate() {
    VnElementCache* c = new VnElementCache{};
    c->nodes.reserve(21);
    // Must come before the first add, so that no item gets index 0, the end mark of the chains.
    c->nodes.push_back(Node{0, 0, 0});
    if (ItCliHasPlayerInventory()) {
        u32 ids[CARRIED_MAX] = {}, count = 0;
        ItCliListCarriedItems(ItCliGetInventoryAgent(), CARRIED_MAX, ids, &count);
        for (u32 i = 0; i < count && i < CARRIED_MAX; i++) VnElementCacheAdd(c, ids[i]);
    }
    return c;
}

void VnElementCacheDestroy(VnElementCache* c) { delete c; }

u32 VnElementCacheAdd(VnElementCache* c, u32 item) {
    ED_ASSERT(c, kSrc, ED_LINE(100));
    const u32 kind = KindOf(item);
    u32 index = 0, prev = 0, held = 0;
    // The search covers the chains of all kinds, so an item whose kind has changed is not entered
    // twice.
    if (kind == VN_ELEMENT_KINDS || Locate(c, item, &held, &index, &prev)) return 0;
    if (!c->freed.empty()) {
        index = c->freed.back();
        c->freed.pop_back();
    } else {
        index = (u32)c->nodes.size();
        c->nodes.push_back(Node{0, 0, 0});
    }
    Insert(c, kind, item, index);
    return 1;
}

u32 VnElementCacheUpdate(VnElementCache* c, u32 item) {
    ED_ASSERT(c, kSrc, ED_LINE(120));
    const u32 kind = KindOf(item);
    u32 index = 0, prev = 0;
    if (kind == VN_ELEMENT_KINDS || !VnInInventory(item) || !Find(c, kind, item, &index, &prev)) return 0;
    if (c->nodes[index].quantity == ItCliItemGetQuantity(item)) return 0;
    // A new quantity can change the stack's place in the order, so the node is taken out and
    // inserted again under the same index.
    Unlink(c, kind, prev, index);
    Insert(c, kind, item, index);
    return 1;
}

u32 VnElementCacheRemove(VnElementCache* c, u32 item) {
    ED_ASSERT(c, kSrc, ED_LINE(140));
    u32 kind = 0, index = 0, prev = 0;
    // The item's kind is not asked for, so removal works even when its record is no longer
    // complete.
    if (!item || !Locate(c, item, &kind, &index, &prev)) return 0;
    Unlink(c, kind, prev, index);
    c->nodes[index] = Node{0, 0, 0};
    c->freed.push_back(index);
    return 1;
}

u32 VnElementCacheGetTotal(const VnElementCache* c, u32 kind) {
    ED_ASSERT(c, kSrc, ED_LINE(150));
    return kind < VN_ELEMENT_KINDS ? c->groups[kind].total : 0;
}

// A cursor of 0 starts at the head, and -1 ends the walk. For a chain of nodes 4 and 2, the first
// call returns node 4's item and leaves 2, the second returns node 2's item and leaves -1, the
// third returns 0. Changing the cache between calls can redirect the walk.
u32 VnElementCacheNext(const VnElementCache* c, u32 kind, i32* cursor) {
    ED_ASSERT(c && cursor, kSrc, ED_LINE(160));
    if (kind >= VN_ELEMENT_KINDS || *cursor < 0) {
        *cursor = -1;
        return 0;
    }
    const u32 at = *cursor == 0 ? c->groups[kind].head : (u32)*cursor;
    if (!at || at >= c->nodes.size()) {
        *cursor = -1;
        return 0;
    }
    const u32 next = c->nodes[at].next;
    *cursor = next ? (i32)next : -1;
    return c->nodes[at].item;
}

// Counts the reserved node 0 and the freed nodes too.
u32 VnElementCacheNodeCount(const VnElementCache* c) { return (u32)c->nodes.size(); }

// Intrusive binary heaps. Each queued item embeds a PriQNode that records its queue and
// heap position, so an item is removed or re-ordered without a search. Timers order by a
// wrapping 32-bit time with a tie-break word; the large-block cache orders by size,
// largest first. Misuse fails the assertion "PriQ" (or "Array" for the heap array).
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Types.h"

#define PRIQ_OFFSET_UNSET ((i32)0xDDDDDDDD)

// The queue node inside an item.
struct PriQNode {
    uintptr_t reserved = 0;  // a word the queue does not touch
    void* owner = nullptr;   // the queue holding the item, or null
    u32 position = 0;        // heap position while queued
    u32 key = 0;
    u32 tieBreak = 0;
};

// Timers: earlier time first by the sign of the 32-bit difference, so the order holds
// across a wrap of the millisecond clock; equal times by the smaller tie-break.
struct PriQTimerOrder {
    static bool Before(const PriQNode* a, const PriQNode* b) {
        i32 d = (i32)(a->key - b->key);
        return d < 0 || (d == 0 && a->tieBreak < b->tieBreak);
    }
};

// Largest key first (no tie-break).
struct PriQMaxOrder {
    static bool Before(const PriQNode* a, const PriQNode* b) { return a->key > b->key; }
};

template <class T, class Order = PriQTimerOrder>
struct PriQ {
    i32 nodeOffset = PRIQ_OFFSET_UNSET;
    Array<T*> heap;  // children of position i at 2i + 1 and 2i + 2

    void SetNodeOffset(i32 offset) { nodeOffset = offset; }
    u32 Count() const { return heap.count; }

    PriQNode* Node(const T* item) const {
        if (nodeOffset == PRIQ_OFFSET_UNSET) EdAssertFail("", "PriQ", ED_LINE(223));
        return (PriQNode*)((u8*)item + nodeOffset);
    }

    // Queues an item that is in no queue.
    void Push(T* item) {
        PriQNode* node = Node(item);
        if (node->owner) EdAssertFail("", "PriQ", ED_LINE(184));
        heap.Add(item);
        Place(item, heap.count - 1);
        SiftUp(heap.count - 1);
    }
    // Takes out the item at a heap position.
    void Remove(u32 position) {
        if (heap.count == 0) EdAssertFail("", "Array", ED_LINE(1001));  // nothing to pop
        T* item = *heap.At(position);
        PriQNode* node = Node(item);
        node->owner = nullptr;
        node->position = 0;
        T* last = heap.Pop();
        if (position == heap.count) return;
        Place(last, position);
        if (position > 0 && Order::Before(Node(last), Node(heap.data[(position - 1) / 2])))
            SiftUp(position);
        else
            SiftDown(position);
    }
    // The first item, or null.
    T* Top() const { return heap.count ? heap.data[0] : nullptr; }
    // The item at a position; its node is rewritten with this queue and the position.
    T* ItemAt(u32 position) {
        T* item = *heap.At(position);
        Place(item, position);
        return item;
    }
    // After its key changed: out by its position and in again.
    void Update(T* item) {
        PriQNode* node = Node(item);
        if (node->owner == this) Remove(node->position);
        Push(item);
    }

private:
    void Place(T* item, u32 position) {
        heap.data[position] = item;
        PriQNode* node = Node(item);
        node->owner = this;
        node->position = position;
    }
    void SiftUp(u32 position) {
        T* item = heap.data[position];
        while (position > 0) {
            u32 parent = (position - 1) / 2;
            T* p = heap.data[parent];
            if (!Order::Before(Node(item), Node(p))) break;
            Place(p, position);
            position = parent;
        }
        Place(item, position);
    }
    void SiftDown(u32 position) {
        T* item = heap.data[position];
        for (;;) {
            u64 left = 2ull * position + 1;
            if (left >= heap.count) break;
            u32 child = (u32)left;
            if (left + 1 < heap.count && Order::Before(Node(heap.data[left + 1]), Node(heap.data[left]))) child++;
            T* c = heap.data[child];
            if (!Order::Before(Node(c), Node(item))) break;
            Place(c, position);
            position = child;
        }
        Place(item, position);
    }
};

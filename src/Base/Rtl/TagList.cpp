/*
 * Keeps a doubly linked list whose nodes are carved from chunks and recycled through a free list.
 * Adding takes a free node, growing the pool when it is empty; erasing frees the value and puts
 * the node back. Chunks go back to the heap only when the list is cleared.
 */
#include "Base/Rtl/TagList.h"

#include <cstring>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

namespace {

// Chunk header: one word linking the previous chunk, padded to 8 bytes.
const u32 kTagChunkHeader = 8;

}  // namespace

void TagList::Grow() {
    // From the initial 1 the sizes run 21, 42, 84 and so on to 2688, then stay at 2730.
    u32 n = nodesPerChunk * 2;
    if (n < 22) n = 21;
    if (n > 2730) n = 2730;
    nodesPerChunk = n;
    u8* chunk = (u8*)MemAlloc(kTagChunkHeader + n * (u32)sizeof(TagListNode), 0, "TagList", ED_LINE(135));
    memcpy(chunk, &chunks, sizeof chunks);
    chunks = chunk;
    TagListNode* nodes = (TagListNode*)(chunk + kTagChunkHeader);
    for (u32 i = 0; i < n; i++) {
        nodes[i].value = nullptr;
        nodes[i].prev = nullptr;
        nodes[i].next = freeNodes;
        freeNodes = &nodes[i];
    }
}

TagListNode* TagList::Add(void* value, TagListNode* position) {
    if (!freeNodes) Grow();
    TagListNode* node = freeNodes;
    freeNodes = node->next;
    node->value = value;
    node->prev = position;
    node->next = position ? position->next : first;
    if (node->next)
        node->next->prev = node;
    else
        last = node;
    if (position)
        position->next = node;
    else
        first = node;
    return node;
}

TagListNode* TagList::Erase(TagListNode* node) {
    if (!node) EdAssertFail("", "TagList", ED_LINE(267));
    TagListNode* next = node->next;
    if (node->prev)
        node->prev->next = next;
    else
        first = next;
    if (next)
        next->prev = node->prev;
    else
        last = node->prev;
    MemFree(node->value);
    node->value = nullptr;
    node->prev = nullptr;
    node->next = freeNodes;
    freeNodes = node;
    return next;
}

void TagList::Clear() {
    // The nodes live inside the chunks, so the values must be freed before the first chunk goes.
    for (TagListNode* n = first; n; n = n->next) MemFree(n->value);
    void* chunk = chunks;
    while (chunk) {
        void* prev;
        // The link sits in the block about to be freed, so it is read first.
        memcpy(&prev, chunk, sizeof prev);
        MemFree(chunk);
        chunk = prev;
    }
    first = nullptr;
    last = nullptr;
    freeNodes = nullptr;
    chunks = nullptr;
    nodesPerChunk = 1;
}

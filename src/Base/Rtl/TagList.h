// A doubly linked list of owned heap values whose nodes come from the list's own chunks.
// Erasing a node frees its value (MemFree); clearing frees every value and every chunk.
#pragma once
#include "Base/Rtl/Types.h"

struct TagListNode {
    void* value;  // owned heap block
    TagListNode* next;
    TagListNode* prev;
};

struct TagList {
    TagListNode* first = nullptr;
    TagListNode* last = nullptr;
    TagListNode* freeNodes = nullptr;  // linked through next
    void* chunks = nullptr;            // each chunk's first word links the previous chunk
    u32 nodesPerChunk = 1;

    TagList() = default;
    ~TagList() { Clear(); }
    TagList(const TagList&) = delete;
    TagList& operator=(const TagList&) = delete;

    // Stores a value in a new node linked after the position node (null: at the front);
    // appending passes the last node.
    TagListNode* Add(void* value, TagListNode* position);
    // Unlinks a node, frees its value and returns the node to the free list; returns the
    // node that followed it.
    TagListNode* Erase(TagListNode* node);
    // Frees every value, then every chunk.
    void Clear();

private:
    void Grow();
};

/*
 * Grows, walks and frees a chain of word blocks; a new block copies the head's word count and
 * widening visits the whole chain, so a word index within the head's count exists in each block.
 */
#include "Engine/Services/MsBitArray2d.h"

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

namespace {
const char kFile[] = "BitArray2d";
}  // namespace

u32* BitArray2d::GetBlock(BitArray2d* head, u32 n) {
    BitArray2d* b = head;
    for (u32 i = 0; i < n && b; i++) b = b->next;
    if (!b) EdAssertFail("", kFile, __LINE__);
    return b->words.data;
}

void BitArray2d::EnsureBlocks(BitArray2d* head, u32 n) {
    BitArray2d* b = head;
    for (u32 i = 0; i < n; i++) {
        if (!b->next) {
            // Constructed in place on MemAlloc memory, which is why Free calls the destructor
            // itself before MemFree.
            auto* block = new (MemAlloc(sizeof(BitArray2d), 0, kFile, __LINE__)) BitArray2d();
            block->words.GrowCount(head->words.count, true);
            b->next = block;
        }
        b = b->next;
    }
}

void BitArray2d::EnsureWords(BitArray2d* head, u32 index) {
    for (BitArray2d* b = head; b; b = b->next)
        if (b->words.count < index + 1) b->words.GrowCount(index + 1, true);
}

u32* BitArray2d::NextBlock(BitArray2d* head, BitArray2d** cursor) {
    *cursor = *cursor ? (*cursor)->next : head;
    return *cursor ? (*cursor)->words.data : nullptr;
}

void BitArray2d::Free(BitArray2d* head) {
    BitArray2d* b = head->next;
    while (b) {
        // Has to be read first, since it lives in the block about to be freed.
        BitArray2d* next = b->next;
        b->~BitArray2d();
        MemFree(b);
        b = next;
    }
    head->next = nullptr;
    head->words.FreeStorage();
}

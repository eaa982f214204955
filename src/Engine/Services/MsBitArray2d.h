// A growable two-dimensional array of u32 words in bands: a chain of blocks of equal word
// counts, the first embedded in its owner. Callers keep 2-bit values per cell (r, c) in
// block r >> 4, word c, bits 2 (r & 15) and 2 (r & 15) + 1.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

struct BitArray2d {
    Array<u32> words;            // growth step 64
    BitArray2d* next = nullptr;  // the next block, null at the end

    // The words of the n-th block after the head (0: the head); a missing block is a broken
    // contract.
    static u32* GetBlock(BitArray2d* head, u32 n);
    // Makes n blocks exist after the head; a new block holds as many words as the head, zero.
    static void EnsureBlocks(BitArray2d* head, u32 n);
    // Grows every block of the chain to index + 1 words, zero-filling the new ones.
    static void EnsureWords(BitArray2d* head, u32 index);
    // Walks the chain: with a null cursor the cursor becomes the head and the head's words
    // are returned; otherwise the next block's words, or null (and a null cursor) after the
    // last block.
    static u32* NextBlock(BitArray2d* head, BitArray2d** cursor);
    // Frees the blocks after the head and the head's words.
    static void Free(BitArray2d* head);
};

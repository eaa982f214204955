// Fixed-size block pools: blocks of one size come from chunks that grow geometrically
// and go back to the heap only when the pool is destroyed.
#pragma once
#include "Base/Rtl/Types.h"

struct Pool {
    void* freeHead = nullptr;     // free blocks, each holding the next free block
    void* chunks = nullptr;       // newest chunk; each chunk's first word links the previous one
    u32 blocksPerChunk = 0;

    Pool() = default;
    ~Pool() { Destruct(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    Pool* Construct();
    // Takes a block of the given size; the pool grows when no block is free. The name is
    // what the heap records as the chunks' source.
    void* Alloc(u32 size, const char* name);
    // Gives a block back (no checks).
    void* Free(void* block);
    // Adds one chunk of blocks of the given size.
    void Grow(u32 size, const char* name);
    // Frees every chunk.
    void Destruct();
};

// The large block cache: scratch blocks of up to 64 KiB are kept when released and handed
// out again, largest first; larger blocks always come fresh from the heap and go back to it.
#pragma once
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Types.h"
#include "Host/Os/OsLock.h"

enum : u32 {
    SPACE_MAX_CACHED = 65536,  // larger blocks are never cached
};

// One block the cache knows, handed out or free.
struct SpaceBlock {
    void* data;
    PriQNode queueNode;  // key: the block's size in bytes
    HashLinks hashNode;  // keyed by the data address
};

// The cache's state: the free blocks by size, largest first, and every known block by address.
struct SpaceCache {
    PriQ<SpaceBlock, PriQMaxOrder> freeQueue;
    Hash<SpaceBlock> blocks;
    OsLock lock;

    void Construct();
    // Requires every block to be free again; then returns all blocks to the heap.
    void Destruct();
    void* Alloc(u32 bytes, bool zeroFill);
    void Free(void* block);
};

// The process-wide cache.
void* SpaceAlloc(u32 bytes, bool zeroFill);
void SpaceFree(void* block);

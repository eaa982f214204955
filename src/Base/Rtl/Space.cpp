// Large block cache.
#include "Base/Rtl/Space.h"

#include <stddef.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

namespace {

// Blocks are handed out by bare data address, and a separate SpaceBlock record per block is found
// again by hashing the pointer value itself, not the memory behind it. Free queues the record and
// Alloc takes it back out, so a set queueNode.owner means free and a null one means handed out.
// One lock guards both the queue and the hash. Construct must run before any other call.
u32 SpaceHashOf(const void* data) { return HashBase::HashBytes(&data, sizeof data); }

// The caller holds the lock. The start address must match exactly, so a pointer into the middle of
// a block finds nothing.
SpaceBlock* SpaceFind(const SpaceCache* cache, const void* data) {
    return cache->blocks.FindHashed(SpaceHashOf(data), [&](const SpaceBlock* b) { return b->data == data; });
}

}  // namespace

void SpaceCache::Construct() {
    freeQueue.SetNodeOffset((i32)offsetof(SpaceBlock, queueNode));
    blocks.Init((i32)offsetof(SpaceBlock, hashNode), 8);
    OsLockInit(&lock);
}

void SpaceCache::Destruct() {
    OsLockEnter(&lock);
    // A record outside the free queue is a block still in use.
    for (SpaceBlock* b = blocks.First(); b; b = blocks.Next(b)) {
        if (!b->queueNode.owner) {
            OsLockLeave(&lock);
            EdAssertFail("", "Space", ED_LINE(132));
        }
    }
    while (freeQueue.Count()) freeQueue.Remove(freeQueue.Count() - 1);
    freeQueue.heap.FreeStorage();
    // Starts from First() again each time, because the record just visited has been freed.
    while (SpaceBlock* b = blocks.First()) {
        blocks.Remove(b);
        MemFree(b->data);
        MemFree(b);
    }
    blocks.Destruct();
    OsLockLeave(&lock);
    OsLockDelete(&lock);
}

void* SpaceCache::Alloc(u32 bytes, bool zeroFill) {
    ED_ASSERT(bytes > 0, "Space", ED_LINE(145));
    OsLockEnter(&lock);
    SpaceBlock* b;
    // Top is the largest free block, so if it is too small none would fit. A small request may
    // receive a much larger block, whose key keeps the full size.
    if (freeQueue.Count() && bytes <= SPACE_MAX_CACHED) {
        b = freeQueue.Top();
        freeQueue.Remove(0);
        if (b->queueNode.key < bytes) {
            // Grow in place when the heap allows it; the contents need not survive.
            blocks.Remove(b);
            // The hash is keyed by the data address, so the record leaves it before the address
            // can change and is added again afterwards.
            void* grown = MemRealloc(b->data, bytes, MEM_FLAG_INPLACE, "Space", ED_LINE(99));
            if (!grown) {
                MemFree(b->data);
                grown = MemAlloc(bytes, 0, "Space", ED_LINE(102));
            }
            b->data = grown;
            b->queueNode.key = bytes;
            blocks.Add(b, SpaceHashOf(grown));
        }
    } else {
        // Zero filling leaves queueNode.owner null, which marks the new block as handed out.
        b = (SpaceBlock*)MemAlloc(sizeof(SpaceBlock), MEM_FLAG_ZERO, "Space", ED_LINE(151));
        HashLinks::Init(&b->hashNode);
        b->data = MemAlloc(bytes, 0, "Space", ED_LINE(86));
        b->queueNode.key = bytes;
        blocks.Add(b, SpaceHashOf(b->data));
    }
    void* data = b->data;
    OsLockLeave(&lock);
    // The block already belongs to the caller, so clearing needs no lock. Bytes past the requested
    // size keep their old contents.
    if (zeroFill) memset(data, 0, bytes);
    return data;
}

void SpaceCache::Free(void* data) {
    OsLockEnter(&lock);
    SpaceBlock* b = SpaceFind(this, data);
    if (!b) {
        OsLockLeave(&lock);
        EdAssertFail("", "Space", ED_LINE(177));
    }
    if (b->queueNode.owner) {
        // Already free: queueing it twice would hand it out twice.
        OsLockLeave(&lock);
        EdAssertFail("", "PriQ", ED_LINE(184));
    }
    // The key is the block's real size, not the size last requested; exactly 65536 is still kept.
    if (b->queueNode.key <= SPACE_MAX_CACHED) {
        freeQueue.Push(b);
    } else {
        blocks.Remove(b);
        MemFree(b->data);
        MemFree(b);
    }
    OsLockLeave(&lock);
}

// The process-wide cache lives from its first use to the end of the process.

namespace {
struct SpaceGlobal {
    SpaceCache cache;
    SpaceGlobal() { cache.Construct(); }
    ~SpaceGlobal() { cache.Destruct(); }
};

SpaceCache* SpaceGlobalCache() {
    // Built on the first call and destroyed at process exit, where Destruct expects every block to
    // have been freed.
    static SpaceGlobal s_space;
    return &s_space.cache;
}

}  // namespace

void* SpaceAlloc(u32 bytes, bool zeroFill) { return SpaceGlobalCache()->Alloc(bytes, zeroFill); }

void SpaceFree(void* block) { SpaceGlobalCache()->Free(block); }

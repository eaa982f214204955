#include "Base/Rtl/Pool.h"

#include <cstring>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

namespace {

// Chunk header size: one word linking the previous chunk, padded to 8 bytes.
const u32 kChunkHeader = 8;

// Distance between blocks: room for the free-list word and 8-byte alignment.
u32 PoolStride(u32 size) {
    u32 stride = size < sizeof(void*) ? (u32)sizeof(void*) : size;
    return (stride + 7) & ~7u;
}

void* PoolLoadNext(void* block) {
    void* next;
    memcpy(&next, block, sizeof next);
    return next;
}

void PoolStoreNext(void* block, void* next) { memcpy(block, &next, sizeof next); }

}  // namespace

Pool* Pool::Construct() {
    freeHead = nullptr;
    chunks = nullptr;
    blocksPerChunk = 0;
    return this;
}

void* Pool::Alloc(u32 size, const char* name) {
    if (!freeHead) Grow(size, name);
    void* block = freeHead;
    freeHead = PoolLoadNext(block);
    return block;
}

void* Pool::Free(void* block) {
    PoolStoreNext(block, freeHead);
    freeHead = block;
    return block;
}

void Pool::Grow(u32 size, const char* name) {
    u32 unit = size ? size : 1;
    u32 minBlocks = 256 / unit;
    if (minBlocks < 1) minBlocks = 1;
    u32 maxBlocks = 32768 / unit;
    if (maxBlocks < 512) maxBlocks = 512;
    u32 b = blocksPerChunk ? blocksPerChunk * 2 : minBlocks;
    if (b < minBlocks) b = minBlocks;
    if (b > maxBlocks) b = maxBlocks;
    blocksPerChunk = b;

    u32 stride = PoolStride(size);
    u64 bytes = (u64)stride * b + kChunkHeader;
    if (bytes > 0x7FFFFFFEull) ExeHeapOutOfMemory(name, ED_LINE(0));
    u8* chunk = (u8*)MemAlloc((u32)bytes, 0, name, ED_LINE(0));
    PoolStoreNext(chunk, chunks);
    chunks = chunk;
    // The first block links to the old free-list head; the last block is handed out first.
    u8* first = chunk + kChunkHeader;
    void* next = freeHead;
    for (u32 i = 0; i < b; i++) {
        PoolStoreNext(first + (u64)i * stride, next);
        next = first + (u64)i * stride;
    }
    freeHead = next;
}

void Pool::Destruct() {
    void* chunk = chunks;
    while (chunk) {
        void* prev = PoolLoadNext(chunk);
        MemFree(chunk);
        chunk = prev;
    }
    chunks = nullptr;
    freeHead = nullptr;
    blocksPerChunk = 0;
}

/*
 * Hands out memory either through three installed functions or from a fixed pool cut into equal
 * blocks, with a bitmap marking the used ones. A MemHeader records each allocation's size, blocks
 * and thread slot. It sits just before the data, except in external mode, where it comes from the
 * global manager and its address is what the caller receives. Headers feed account(), which keeps
 * totals, peaks and the per-slot sums that WavrMemMark and WavrMemSinceMark compare. A null
 * function pointer selects the pool path, and a recursive lock guards the state.
 */
#include "Snd/Wavr/WavrMem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Snd/Wavr/WavrOs.h"

namespace WAVR {

namespace {

void* CrtAlloc(unsigned size, unsigned) { return ::malloc(size); }
void* CrtRealloc(void* block, unsigned size, unsigned) { return ::realloc(block, size); }
void CrtFree(void* block, unsigned) { ::free(block); }

}  // namespace

// Created on the first call, which C++ makes thread-safe, and not destroyed at exit, so static
// destructors can still release memory through it.
Global& WavrGlobal() {
    static Global* g = new Global;  // lives for the process
    return *g;
}

MemoryManager::MemoryManager() : mAlloc(CrtAlloc), mRealloc(CrtRealloc), mFree(CrtFree) {}

// Only the bitmap is owned here; the pool memory stays with whoever passed it to initPool.
MemoryManager::~MemoryManager() { ::free(mBitmap); }

// Three nulls bring back the C runtime functions. Blocks don't remember which functions made them:
// free and realloc use those installed at the time of the call, so switch only while no blocks are
// outstanding.
void MemoryManager::setCallbacks(MemAllocCallback a, MemReallocCallback r, MemFreeCallback f) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!a && !r && !f) {
        a = CrtAlloc;
        r = CrtRealloc;
        f = CrtFree;
    }
    mAlloc = a;
    mRealloc = r;
    mFree = f;
}

bool MemoryManager::initPool(void* base, unsigned size, unsigned blockSize, bool external) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!base || !blockSize || size < blockSize) return false;
    // A remainder too small for a block goes unused: 1000 bytes in blocks of 64 give 15 blocks and
    // leave 40 bytes. The bitmap rounds up to whole words, so 33 blocks take 2.
    int count = (int)(size / blockSize);
    uint32_t* bitmap = static_cast<uint32_t*>(::calloc((size_t)(count + 31) / 32, 4));
    if (!bitmap) return false;
    ::free(mBitmap);
    // The old bitmap is replaced only once the new one exists, so a failed call leaves the manager
    // as it was.
    mBitmap = bitmap;
    mPoolBase = static_cast<uint8_t*>(base);
    mExternal = external;
    mBlockCount = count;
    mBlockSize = blockSize;
    mFirstFree = 0;
    mAlloc = nullptr;
    mRealloc = nullptr;
    mFree = nullptr;
    return true;
}

int MemoryManager::threadSlot(uint64_t id) {
    // alloc and realloc call this with the lock already held, which is why the mutex must be
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(mLock);
    int empty = 0;
    for (int i = 0; i < kMemThreadSlots - 1; i++) {
        if (mThreadIds[i] == id) return i + 1;
        // Remembers the first empty slot but keeps looking, because a released slot may lie before
        // the one this thread already owns.
        if (!empty && mThreadIds[i] == 0) empty = i + 1;
    }
    if (empty) {
        mThreadIds[empty - 1] = id;
        mSlotBytes[empty] = 0;
        return empty;
    }
    // With the table full, the remaining threads share this last slot, and their byte counts mix.
    return kMemThreadSlots;
}

void MemoryManager::releaseThreadSlot(uint64_t id) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (int i = 0; i < kMemThreadSlots - 1; i++) {
        if (mThreadIds[i] == id) {
            mThreadIds[i] = 0;
            mSlotBytes[i + 1] = 0;
        }
    }
}

// Searches `count` consecutive free blocks from the hint; the count restarts after every
// used block and whole words that are full are skipped.
int MemoryManager::findBlocks(int count) {
    // The caller holds the lock. With block 3 free, 4 used and 5 to 7 free, a search for 2 from
    // block 3 counts one, restarts at 4 and returns 5.
    int run = 0;
    int start = mFirstFree;
    for (int i = mFirstFree; i < mBlockCount;) {
        if ((i & 31) == 0 && mBitmap[i >> 5] == 0xFFFFFFFFu && i + 32 <= mBlockCount) {
            i += 32;
            run = 0;
            start = i;
            continue;
        }
        if (bitUsed(i)) {
            run = 0;
            start = i + 1;
        } else if (++run == count) {
            return start;
        }
        i++;
    }
    return -1;
}

void MemoryManager::setBits(int first, bool set, int count) {
    int i = first;
    int end = first + count;
    // Bit by bit to the next word boundary, then whole bytes, then bit by bit.
    for (; i < end && (i & 31); i++) {
        if (set) mBitmap[i >> 5] |= 1u << (i & 31);
        else mBitmap[i >> 5] &= ~(1u << (i & 31));
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(mBitmap);
    // Writing bytes into an array of 32-bit words matches the bit order used above only on a
    // little-endian machine.
    for (; i + 8 <= end; i += 8) bytes[i >> 3] = set ? 0xFF : 0;
    for (; i < end; i++) {
        if (set) mBitmap[i >> 5] |= 1u << (i & 31);
        else mBitmap[i >> 5] &= ~(1u << (i & 31));
    }
    // Keeps the rule that no free block lies below mFirstFree, which lets findBlocks start there
    // without missing space.
    if (set) {
        if (mFirstFree == first) mFirstFree = end;
        while (mFirstFree < mBlockCount && bitUsed(mFirstFree)) mFirstFree++;
    } else if (first < mFirstFree) {
        mFirstFree = first;
    }
}

// Sizes are the requested bytes, without header or rounding. Headers from the callback path carry
// 0 blocks, so they don't move the block counts.
void MemoryManager::account(MemHeader* h, int sign) {
    mBytesInUse += sign * (int64_t)h->size;
    if (h->slot >= 1 && h->slot <= kMemThreadSlots) mSlotBytes[h->slot] += sign * (int64_t)h->size;
    mBlocksInUse += sign * h->blocks;
    if (sign > 0) {
        if (mBytesInUse > mBytesPeak) mBytesPeak = mBytesInUse;
        if (mBlocksInUse > mBlocksPeak) {
            mBlocksPeak = mBlocksInUse;
            mPeakBlockBytes = (int64_t)mBlocksPeak * mBlockSize;
            mOverhead = mPeakBlockBytes - mBytesPeak;
        }
    }
}

namespace {

// Runs with the manager's lock held, so the callback must not wait for another thread that
// allocates here. Longer text is cut to fit the buffer.
void ReportFailure(const char* file, int line, unsigned size) {
    DebugCallback cb = WavrGlobal().debugCallback;
    if (!cb) return;
    char text[512];
    snprintf(text, sizeof text, "%s (%d)", file ? file : "", line);
    cb(0, 1, text, (intptr_t)size);
}

}  // namespace

void* MemoryManager::alloc(unsigned size, const char* file, int line, unsigned type, bool clear) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    unsigned want = mExternal ? size : size + (unsigned)sizeof(MemHeader);
    // Adding the header can wrap around for sizes near the 32-bit limit; the sum then comes out
    // smaller than the request.
    if (want < size) {
        ReportFailure(file, line, size);
        return nullptr;
    }
    MemHeader* h = nullptr;
    int blocks = 0, first = 0;
    if (mAlloc) {
        h = static_cast<MemHeader*>(mAlloc(want, type & WavrGlobal().memoryTypeMask));
    } else {
        // Rounds up: with 64-byte blocks, 65 bytes need (65 + 63) / 64 = 2.
        blocks = (int)((want + mBlockSize - 1) / mBlockSize);
        // An empty external request would give 0, a count findBlocks can never match.
        if (blocks == 0) blocks = 1;
        first = findBlocks(blocks);
        if (first >= 0) {
            setBits(first, true, blocks);
            if (mExternal) {
                h = static_cast<MemHeader*>(WavrGlobal().memory.alloc(sizeof(MemHeader), file, line, type, false));
                if (!h) setBits(first, false, blocks);
            } else {
                h = reinterpret_cast<MemHeader*>(mPoolBase + (size_t)first * mBlockSize);
            }
        }
    }
    if (!h) {
        ReportFailure(file, line, size);
        return nullptr;
    }
    h->size = (int32_t)size;
    h->blocks = blocks;
    h->firstBlock = first;
    h->slot = threadSlot(WavrOsThreadId());
    account(h, +1);
    // The caller gets the header as a handle, and the pool memory itself isn't touched, so clear
    // has no effect here.
    if (mExternal) return h;
    void* data = h + 1;
    if (clear) memset(data, 0, size);
    return data;
}

void MemoryManager::free(void* block, const char* file, int line, unsigned type) {
    if (!block) return;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    MemHeader* h = mExternal ? static_cast<MemHeader*>(block) : static_cast<MemHeader*>(block) - 1;
    // Must come before the release, since the header's sizes can't be read afterwards. The bytes
    // go back to the slot of the thread that allocated them, whichever thread frees.
    account(h, -1);
    h->slot = 0;
    if (mFree) {
        mFree(h, type & WavrGlobal().memoryTypeMask);
    } else {
        setBits(h->firstBlock, false, h->blocks);
        if (mExternal) WavrGlobal().memory.free(h, file, line, type);
    }
}

void* MemoryManager::realloc(void* block, unsigned size, const char* file, int line, unsigned type) {
    if (!block) return alloc(size, file, line, type, false);
    std::lock_guard<std::recursive_mutex> lock(mLock);
    MemHeader* h = mExternal ? static_cast<MemHeader*>(block) : static_cast<MemHeader*>(block) - 1;
    unsigned want = mExternal ? size : size + (unsigned)sizeof(MemHeader);
    if (mRealloc) {
        // Copied first because the call may release the old header, whose numbers are still needed
        // to undo its accounting.
        MemHeader old = *h;
        MemHeader* n = static_cast<MemHeader*>(mRealloc(h, want, type & WavrGlobal().memoryTypeMask));
        if (!n) {
            ReportFailure(file, line, size);
            return nullptr;
        }
        account(&old, -1);
        n->size = (int32_t)size;
        n->slot = threadSlot(WavrOsThreadId());
        account(n, +1);
        return mExternal ? (void*)n : (void*)(n + 1);
    }
    // Pool: release the old blocks, try the same place, else search and move the data.
    MemHeader old = *h;
    int blocks = (int)((want + mBlockSize - 1) / mBlockSize);
    if (blocks == 0) blocks = 1;
    // Freeing first lets the search reuse the block's own space. If 8 and 9 are free, the block
    // holds 10 to 13 and 14 is used, growing to 6 blocks succeeds at 8.
    setBits(old.firstBlock, false, old.blocks);
    int first = -1;
    bool samePlace = old.firstBlock + blocks <= mBlockCount;
    for (int i = 0; samePlace && i < blocks; i++)
        if (bitUsed(old.firstBlock + i)) samePlace = false;
    if (samePlace) first = old.firstBlock;
    else first = findBlocks(blocks);
    if (first < 0) {
        // Nothing has been written yet and the lock is still held, so marking the blocks used
        // again restores the old allocation intact.
        setBits(old.firstBlock, true, old.blocks);
        ReportFailure(file, line, size);
        return nullptr;
    }
    setBits(first, true, blocks);
    account(&old, -1);
    MemHeader* n = h;
    if (!mExternal && first != old.firstBlock) {
        n = reinterpret_cast<MemHeader*>(mPoolBase + (size_t)first * mBlockSize);
        unsigned keep = (unsigned)old.size < size ? (unsigned)old.size : size;
        // Old and new ranges can overlap, hence memmove; it may overwrite the old header, so later
        // steps use the copy.
        memmove(n + 1, h + 1, keep);
    }
    n->size = (int32_t)size;
    n->blocks = blocks;
    n->firstBlock = first;
    n->slot = threadSlot(WavrOsThreadId());
    account(n, +1);
    return mExternal ? (void*)n : (void*)(n + 1);
}

void WavrMemMark(int64_t* mark) {
    MemoryManager& m = WavrGlobal().memory;
    *mark = m.slotBytes(m.threadSlot(WavrOsThreadId()));
}

// Must run on the thread that took the mark. Allocating 300 bytes and freeing 100 of its own since
// then gives 200; freeing older blocks can make it negative.
int64_t WavrMemSinceMark(int64_t mark) {
    MemoryManager& m = WavrGlobal().memory;
    return m.slotBytes(m.threadSlot(WavrOsThreadId())) - mark;
}

}  // namespace WAVR

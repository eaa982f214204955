// The sound library's memory manager: every block carries a 16-byte header, byte counts are
// kept per thread slot with their peaks, and blocks come either from caller-supplied
// functions (the C runtime's by default) or from a fixed pool tracked by a bitmap.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace WAVR {

typedef void* (*MemAllocCallback)(unsigned size, unsigned type);
typedef void* (*MemReallocCallback)(void* block, unsigned size, unsigned type);
typedef void (*MemFreeCallback)(void* block, unsigned type);
// kind, code, pointer, value
typedef void (*DebugCallback)(int kind, int code, const void* pointer, intptr_t value);

struct MemHeader {
    int32_t size;
    int32_t blocks;
    int32_t firstBlock;
    int32_t slot;
};
static_assert(sizeof(MemHeader) == 16, "the block header is 16 bytes");

constexpr int kMemThreadSlots = 32;

class MemoryManager {
public:
    MemoryManager();
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    void* alloc(unsigned size, const char* file, int line, unsigned type, bool clear);
    void* calloc(unsigned size, const char* file, int line, unsigned type) { return alloc(size, file, line, type, true); }
    void* realloc(void* block, unsigned size, const char* file, int line, unsigned type);
    void free(void* block, const char* file, int line, unsigned type);

    // Replaces the allocation functions (all three null restores the C runtime's).
    void setCallbacks(MemAllocCallback a, MemReallocCallback r, MemFreeCallback f);
    // Manages the given memory as a pool of blocks of blockSize bytes. With `external` the
    // memory is not addressed: headers come from the main manager and are what alloc returns.
    bool initPool(void* base, unsigned size, unsigned blockSize, bool external);

    // Slot (1..32) of a thread; claims a free slot on first use.
    int threadSlot(uint64_t threadId);
    void releaseThreadSlot(uint64_t threadId);

    // Bytes the calling thread holds now, and the bytes allocated since a mark.
    int64_t slotBytes(int slot) const { return mSlotBytes[slot]; }
    int64_t bytesInUse() const { return mBytesInUse; }
    int64_t bytesPeak() const { return mBytesPeak; }
    int blocksInUse() const { return mBlocksInUse; }
    int blocksPeak() const { return mBlocksPeak; }
    int firstFreeHint() const { return mFirstFree; }
    int64_t overheadAtPeak() const { return mOverhead; }

private:
    int findBlocks(int count);
    void setBits(int first, bool set, int count);
    bool bitUsed(int i) const { return (mBitmap[i >> 5] >> (i & 31)) & 1u; }
    void account(MemHeader* h, int sign);

    uint8_t* mPoolBase = nullptr;
    bool mExternal = false;
    int mBlockCount = 0;
    int mBlocksInUse = 0;
    int mBlocksPeak = 0;
    int64_t mBytesInUse = 0;
    int64_t mSlotBytes[kMemThreadSlots + 1] = {};
    int64_t mBytesPeak = 0;
    int64_t mPeakBlockBytes = 0;
    int64_t mOverhead = 0;
    uint64_t mThreadIds[kMemThreadSlots] = {};
    int mFirstFree = 0;
    MemAllocCallback mAlloc;
    MemReallocCallback mRealloc;
    MemFreeCallback mFree;
    std::recursive_mutex mLock;
    unsigned mBlockSize = 0;
    uint32_t* mBitmap = nullptr;
};

// Process-wide state of the library.
struct Global {
    MemoryManager memory;
    DebugCallback debugCallback = nullptr;
    unsigned memoryTypeMask = 0xFFFFFFFFu;
    std::atomic<bool> diskBusy{false};
    // Advanced by the mixer of every system, on their own threads.
    std::atomic<uint64_t> mixClock{0};  // milliseconds, 32 fraction bits
    std::atomic<uint32_t> lastMixTime{0};
};
Global& WavrGlobal();

// Bytes the calling thread has allocated since WavrMemMark.
void WavrMemMark(int64_t* mark);
int64_t WavrMemSinceMark(int64_t mark);

}  // namespace WAVR

#define WAVR_ALLOC(size) ::WAVR::WavrGlobal().memory.alloc((unsigned)(size), __FILE__, __LINE__, 0, false)
#define WAVR_CALLOC(size) ::WAVR::WavrGlobal().memory.alloc((unsigned)(size), __FILE__, __LINE__, 0, true)
#define WAVR_REALLOC(p, size) ::WAVR::WavrGlobal().memory.realloc((p), (unsigned)(size), __FILE__, __LINE__, 0)
#define WAVR_FREE(p) ::WAVR::WavrGlobal().memory.free((p), __FILE__, __LINE__, 0)

namespace WAVR {
// Objects built in library memory, with room for `extra` bytes after them.
template <class T, class... A>
T* WavrNewExtra(const char* file, int line, unsigned extra, A&&... args) {
    void* p = WavrGlobal().memory.alloc((unsigned)(sizeof(T) + extra), file, line, 0, true);
    return p ? new (p) T(std::forward<A>(args)...) : nullptr;
}
template <class T>
void WavrDelete(T* p, const char* file = __FILE__, int line = __LINE__) {
    if (!p) return;
    p->~T();
    WavrGlobal().memory.free(p, file, line, 0);
}
}  // namespace WAVR

#define WAVR_NEW(T, ...) ::WAVR::WavrNewExtra<T>(__FILE__, __LINE__, 0, ##__VA_ARGS__)
#define WAVR_NEW_EXTRA(T, extra, ...) ::WAVR::WavrNewExtra<T>(__FILE__, __LINE__, (extra), ##__VA_ARGS__)

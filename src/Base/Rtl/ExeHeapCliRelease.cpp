// The heap of this build: a thin layer over the runtime library's heap with a size limit,
// zero-filling, grow-in-place reallocation and one fatal road for exhausted memory.
#include "Base/Rtl/Mem.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "Base/Rtl/EdError.h"
#include "Host/Crash/HostCrash.h"
#include "Host/Os/OsMemory.h"

namespace {

std::atomic<u32> s_outOfMemory{0};

const u32 kMaxBytes = 0x7FFFFFFE;

// Allocations above this size fail as if memory had run out (a test hook).
std::atomic<u32> s_testLimit{0xFFFFFFFF};

// The usable bytes of the blocks the runtime library's heap holds for this heap.
std::atomic<u64> s_bytesInUse{0};

// The thread that writes the out-of-memory report still needs a few small blocks (the log
// history reader of the report): when the heap refuses them, they come from this reserve.
// Reserve blocks are never returned; each starts after a 16-byte header holding its size.
thread_local bool t_reportingOutOfMemory;
alignas(16) u8 s_reserve[64 * 1024];
std::atomic<u32> s_reserveUsed{0};

bool InReserve(const void* block) {
    return (const u8*)block >= s_reserve && (const u8*)block < s_reserve + sizeof s_reserve;
}

void* ReserveAlloc(u32 bytes) {
    u64 need = (((u64)bytes + 15) & ~(u64)15) + 16;
    u32 at = s_reserveUsed.fetch_add((u32)(need > sizeof s_reserve ? sizeof s_reserve : need));
    if ((u64)at + need > sizeof s_reserve) return nullptr;
    memcpy(s_reserve + at, &bytes, sizeof bytes);
    return s_reserve + at + 16;
}

u32 ReserveSize(const void* block) {
    u32 bytes;
    memcpy(&bytes, (const u8*)block - 16, sizeof bytes);
    return bytes;
}

// Non-zero while the calling thread is inside the runtime library's heap, which may then
// hold its lock: a fault there must not lead into code that allocates. Volatile, so that
// the count is in memory around the calls when a signal handler reads it.
thread_local volatile u32 t_inRuntimeHeap;

}  // namespace

struct InRuntimeHeap {
    InRuntimeHeap() { t_inRuntimeHeap = t_inRuntimeHeap + 1; }
    ~InRuntimeHeap() { t_inRuntimeHeap = t_inRuntimeHeap - 1; }
};

u32 ExeHeapInUseByThread() { return t_inRuntimeHeap != 0; }

namespace {

void* RawAlloc(u32 bytes) {
    if (bytes > s_testLimit.load(std::memory_order_relaxed)) return nullptr;
    InRuntimeHeap in;
    return malloc(bytes ? bytes : 1);
}

void* RawRealloc(void* block, u32 bytes) {
    if (bytes > s_testLimit.load(std::memory_order_relaxed)) return nullptr;
    InRuntimeHeap in;
    return realloc(block, bytes);
}

void RawFree(void* block) {
    InRuntimeHeap in;
    free(block);
}

// Takes the block as writable, as the C library does: a const pointer tells the compiler
// that the contents are read, and a block fresh from malloc has none written yet.
u32 RawSize(void* block) {
    InRuntimeHeap in;
    return (u32)OsHeapBlockSize(block);
}

}  // namespace

void ExeHeapSetTestLimit(u32 bytes) { s_testLimit.store(bytes); }

void* ExeHeapAlloc(u32 bytes, u32 flags, const char* file, int line) {
    if (bytes > kMaxBytes) EdAssertFail("", "ExeHeapCliRelease", ED_LINE(93));
    void* block = RawAlloc(bytes);
    if (block) s_bytesInUse.fetch_add(RawSize(block), std::memory_order_relaxed);
    if (!block && t_reportingOutOfMemory) block = ReserveAlloc(bytes);
    if (!block) ExeHeapOutOfMemory(file, line);
    if (flags & MEM_FLAG_ZERO) memset(block, 0, bytes);
    return block;
}

void* ExeHeapRealloc(void* block, u32 bytes, u32 flags, const char* file, int line) {
    if (bytes > kMaxBytes) EdAssertFail("", "ExeHeapCliRelease", ED_LINE(121));
    if (!block) return ExeHeapAlloc(bytes, flags, file, line);
    // A block reallocated to 0 bytes is freed and the answer is null (as the runtime's own
    // reallocation does), never exhausted memory. Growing in place to 0 bytes always fits.
    if (bytes == 0 && !(flags & MEM_FLAG_INPLACE)) {
        ExeHeapFree(block);
        return nullptr;
    }
    if (InReserve(block)) {
        u32 size = ReserveSize(block);
        if (flags & MEM_FLAG_INPLACE) return size >= bytes ? block : nullptr;
        void* moved = ExeHeapAlloc(bytes, 0, file, line);
        memcpy(moved, block, size < bytes ? size : bytes);
        return moved;
    }
    if (flags & MEM_FLAG_INPLACE) {
        // The runtime heap cannot be asked to resize without moving: a block grows in
        // place only as far as its usable size already reaches.
        if (RawSize(block) < bytes) return nullptr;
        return block;
    }
    u32 before = RawSize(block);
    void* moved = RawRealloc(block, bytes);
    if (moved) s_bytesInUse.fetch_add((u64)RawSize(moved) - before, std::memory_order_relaxed);
    if (!moved && t_reportingOutOfMemory) {
        moved = ReserveAlloc(bytes);
        if (moved) {
            memcpy(moved, block, before < bytes ? before : bytes);
            s_bytesInUse.fetch_sub(before, std::memory_order_relaxed);
            RawFree(block);
        }
    }
    if (!moved) ExeHeapOutOfMemory(file, line);
    return moved;
}

void ExeHeapFree(void* block) {
    if (!block || InReserve(block)) return;
    s_bytesInUse.fetch_sub(RawSize(block), std::memory_order_relaxed);
    RawFree(block);
}

u64 MemBytesInUse() { return s_bytesInUse.load(std::memory_order_relaxed); }

u32 ExeHeapSize(const void* block) {
    if (InReserve(block)) return ReserveSize(block);
    return RawSize(const_cast<void*>(block));
}

void* MemAlloc(u32 bytes, u32 flags, const char* file, int line) {
    return ExeHeapAlloc(bytes, flags, file, line);
}

void* MemRealloc(void* block, u32 bytes, u32 flags, const char* file, int line) {
    return ExeHeapRealloc(block, bytes, flags, file, line);
}

void MemFree(void* block) { ExeHeapFree(block); }

u32 MemSize(const void* block) { return ExeHeapSize(block); }

void* MemDup(const void* data, u32 bytes, u32 flags, const char* file, int line) {
    void* block = MemAlloc(bytes, flags, file, line);
    if (bytes) memcpy(block, data, bytes);
    return block;
}

void MemFreeCallback(void* block) { MemFree(block); }

void ExeHeapOutOfMemory(const char* file, int line) {
    if (s_outOfMemory.exchange(1) == 1) {
        // The reporting thread itself has used up the reserve: the report cannot go on.
        if (t_reportingOutOfMemory) _Exit(1);
        // Another thread is already writing the report: this one ends at once, without
        // unwinding (destructors on its stack could allocate or wait for what it holds).
        HostThreadEndNow(1);
    }
    t_reportingOutOfMemory = true;
    EdAssertFail("Out of memory", file, line);
}

namespace {

u32 MiB(u64 bytes) {
    u64 v = bytes >> 20;
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)v;
}

}  // namespace

void MemGetStatus(MemStatus* out) {
    OsMemoryInfo info;
    OsGetMemoryInfo(&info);
    out->totalPhysMiB = MiB(info.totalPhys);
    out->availPhysMiB = MiB(info.availPhys);
    out->totalPageMiB = MiB(info.totalPage);
    out->availPageMiB = MiB(info.availPage);
    out->totalVirtualMiB = MiB(info.totalVirtual);
    out->availVirtualMiB = MiB(info.availVirtual);
    out->memoryLoad = info.totalPhys ? (u32)(100 - (info.availPhys * 100) / info.totalPhys) : 0;
}

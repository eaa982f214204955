// The tracked heap: every allocation names its caller's source file and line.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    MEM_FLAG_INPLACE = 1,  // reallocation only: grow without moving or fail with null
    MEM_FLAG_ZERO = 2,     // zero-fill a new block
};

struct MemStatus {
    u32 totalPhysMiB;
    u32 availPhysMiB;
    u32 totalPageMiB;
    u32 availPageMiB;
    u32 totalVirtualMiB;
    u32 availVirtualMiB;
    u32 memoryLoad;  // percent, 0-100
};

void* MemAlloc(u32 bytes, u32 flags, const char* file, int line);
// Null for a failed grow-in-place (the block is left alone), and for a reallocation to 0
// bytes, which frees the block.
void* MemRealloc(void* block, u32 bytes, u32 flags, const char* file, int line);
void MemFree(void* block);
u32 MemSize(const void* block);
void* MemDup(const void* data, u32 bytes, u32 flags, const char* file, int line);
void MemFreeCallback(void* block);
void MemGetStatus(MemStatus* out);
// The bytes of the blocks this heap holds now (each block's usable size): the program's own
// live memory, apart from the system libraries' and the standard containers'.
u64 MemBytesInUse();
[[noreturn]] void ExeHeapOutOfMemory(const char* file, int line);

// The heap's own layer over the runtime library; callers use the Mem names.
void* ExeHeapAlloc(u32 bytes, u32 flags, const char* file, int line);
void* ExeHeapRealloc(void* block, u32 bytes, u32 flags, const char* file, int line);
void ExeHeapFree(void* block);
u32 ExeHeapSize(const void* block);
// Test hook: allocations above this many bytes fail as if memory had run out
// (0xFFFFFFFF, the default, turns it off).
void ExeHeapSetTestLimit(u32 bytes);
// 1 while the calling thread is inside the runtime library's heap (which may hold its lock).
u32 ExeHeapInUseByThread();

// Byte blocks (sizes in bytes).
int MemCompare(const void* a, const void* b, u32 bytes);       // -1, 0, 1 (unsigned bytes)
u32 MemCopy(void* dst, const void* src, u32 bytes);            // no overlap; returns bytes
void MemMove(void* dst, const void* src, u32 bytes);           // overlap-safe
void MemFill(void* dst, u8 value, u32 bytes);
u32 MemZero(void* dst, u32 bytes);                              // returns 0
u32 MemMoveU32(u32* dst, const u32* src, u32 count);            // overlap-safe; count - 1

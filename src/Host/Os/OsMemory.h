// Memory as the system reports it: the totals behind the heap's status query, the usable
// size of a block of the C library's heap, and whole pages kept apart from any heap.
#pragma once
#include "Host/Os/OsTypes.h"

// Bytes; what the system does not tell stays 0.
struct OsMemoryInfo {
    u64 totalPhys;
    u64 availPhys;
    u64 totalPage;  // physical memory and swap
    u64 availPage;
    u64 totalVirtual;  // the address space the process may use
    u64 availVirtual;  // that less what the process uses now
};
void OsGetMemoryInfo(OsMemoryInfo* out);

// The usable size of a block of the C library's heap (at least the size asked for).
u64 OsHeapBlockSize(void* block);

// Zero-filled pages of at least bytes bytes, or null; freed with the same size.
void* OsVirtualAlloc(u64 bytes);
void OsVirtualFree(void* block, u64 bytes);

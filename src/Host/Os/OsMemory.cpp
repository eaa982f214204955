// Memory status from sysinfo() and /proc, heap block sizes and anonymous pages.
#include "Host/Os/OsMemory.h"

#include <malloc.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

void OsGetMemoryInfo(OsMemoryInfo* out) {
    memset(out, 0, sizeof(*out));
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
        // sysinfo counts memory in units of mem_unit bytes; a unit of 0 is taken as one byte.
        u64 unit = si.mem_unit ? si.mem_unit : 1;
        u64 total = (u64)si.totalram * unit;
        // A fallback that misses the reclaimable page cache; MemAvailable replaces it when
        // /proc/meminfo can be read.
        u64 avail = ((u64)si.freeram + si.bufferram) * unit;
        FILE* f = fopen("/proc/meminfo", "r");
        if (f) {
            char key[64];
            unsigned long long kb;
            // Both fields are counted before the literal kB is matched, so a line without a unit
            // does not end the scan.
            while (fscanf(f, "%63s %llu kB", key, &kb) == 2) {
                if (strcmp(key, "MemAvailable:") == 0) {
                    avail = kb * 1024ull;
                    break;
                }
            }
            fclose(f);
        }
        out->totalPhys = total;
        out->availPhys = avail;
        out->totalPage = total + (u64)si.totalswap * unit;
        out->availPage = avail + (u64)si.freeswap * unit;
    }
    // The address space: the process's limit, or the 47-bit user space of x86-64; what is
    // left is that less the process's current size.
    u64 vtotal = 1ull << 47;
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) vtotal = rl.rlim_cur;
    u64 vused = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f) {
        unsigned long long pages = 0;
        // The first field of statm is the whole program size in pages: 3 pages of 4096 bytes give
        // 12288.
        if (fscanf(f, "%llu", &pages) == 1) vused = pages * (u64)sysconf(_SC_PAGESIZE);
        fclose(f);
    }
    out->totalVirtual = vtotal;
    // Held at 0, since the unsigned difference would otherwise wrap to a huge value.
    out->availVirtual = vused < vtotal ? vtotal - vused : 0;
}

u64 OsHeapBlockSize(void* block) { return malloc_usable_size(block); }

void* OsVirtualAlloc(u64 bytes) {
    void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null; a request for 0 bytes fails this way
    // too.
    return mem == MAP_FAILED ? nullptr : mem;
}

void OsVirtualFree(void* block, u64 bytes) {
    if (block) munmap(block, bytes);
}

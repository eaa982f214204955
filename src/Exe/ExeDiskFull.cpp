// A write that failed for lack of space: said once in the log, and kept for the interface,
// which tells the player once.
#include <atomic>

#include "Base/Rtl/Log.h"
#include "Exe/ExeDiskFull.h"
#include "Host/Path/HostPath.h"

namespace {

enum : u32 { DISK_FULL_NONE = 0, DISK_FULL_NOTED = 1, DISK_FULL_TAKEN = 2 };
std::atomic<u32> s_diskFull{DISK_FULL_NONE};

}  // namespace

void ExeDiskFullNote() {
    u32 none = DISK_FULL_NONE;
    if (!s_diskFull.compare_exchange_strong(none, DISK_FULL_NOTED)) return;
    char root[HOST_PATH_BYTES];
    if (!HostDataRoot(root, sizeof root)) root[0] = 0;
    LogPrintf(2,
              "The disk is full: what the game downloads and changes cannot be saved in %s until space is freed "
              "there (what it saved before is kept)",
              root[0] ? root : "its data folder");
}

u32 ExeDiskFullTake() {
    u32 noted = DISK_FULL_NOTED;
    return s_diskFull.compare_exchange_strong(noted, DISK_FULL_TAKEN) ? 1 : 0;
}

void ExeDiskFullTestReset() { s_diskFull.store(DISK_FULL_NONE); }

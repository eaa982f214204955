// Sticky keys and the process priority.
#include "Host/Window/HostSystem.h"

#include <sys/resource.h>

#include <atomic>

#include "Host/Thread/HostThread.h"

namespace {

std::atomic<u32> s_stickyKeys{HOST_SKF_DEFAULT};
std::atomic<i32> s_priority{HOST_PRIORITY_NORMAL};

}  // namespace

u32 HostStickyKeysGet() { return s_stickyKeys.load(); }
void HostStickyKeysSet(u32 flags) { s_stickyKeys.store(flags); }

u32 HostProcessSetPriority(i32 priorityClass) {
    s_priority.store(priorityClass);
    // Classes at or below HOST_PRIORITY_BELOW_NORMAL pass -1 and the rest pass 0, so
    // HOST_PRIORITY_HIGH (2) asks for the same nice value as normal. The result tells only whether
    // setpriority took it.
    const int nice = HostPriorityNiceOf(priorityClass <= HOST_PRIORITY_BELOW_NORMAL ? -1 : 0);
    return setpriority(PRIO_PROCESS, 0, nice) == 0 ? 1 : 0;
}

i32 HostProcessGetPriority() { return s_priority.load(); }

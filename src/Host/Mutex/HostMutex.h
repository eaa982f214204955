// Named locks shared by processes: the stand-in for named mutexes. Each name is a lock file
// under the data root ("Locks"), held with flock; the system lets a lock go when the process
// that holds it ends, so a holder that dies never blocks the next one.
#pragma once
#include "Base/Rtl/Types.h"

struct HostMutex;

enum : u32 { HOST_MUTEX_INFINITE = 0xFFFFFFFFu };

// Opens the named lock (any 8-bit name); null with the thread's last error when its file
// cannot be made. Two opens, also in one process, are two contenders for the lock.
HostMutex* HostMutexOpen(const char* name);
// Takes the lock, waiting up to timeoutMs (0: a single try; HOST_MUTEX_INFINITE: until it
// is free). 1 when it is held now, 0 when another holds it.
u32 HostMutexTake(HostMutex* mutex, u32 timeoutMs);
void HostMutexRelease(HostMutex* mutex);
// Releases the lock when held and closes it.
void HostMutexClose(HostMutex* mutex);

// The single-instance check: one lock per instance name, held by the running instance for
// as long as it runs.
#include "Exe/OsInstance.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Host/Mutex/HostMutex.h"
#include "Host/Path/HostPath.h"

enum : u32 {
    OS_INSTANCE_NAME_BYTES = 256,
    OS_INSTANCE_HELD = 16,
};

namespace {

// The instance locks this process holds, until it ends.
HostMutex* s_held[OS_INSTANCE_HELD];

}  // namespace

u32 OsSingleInstanceCheck(const char* instanceName, u32* timedOut) {
    *timedOut = 0;
    char name[16 + OS_INSTANCE_NAME_BYTES + 1];
    char cut[OS_INSTANCE_NAME_BYTES + 1];
    StrCopyA(cut, instanceName ? instanceName : "", sizeof cut);
    StrPrintfA(name, sizeof name, "QF-Mutex-Window-%s", cut);
    HostMutex* mutex = HostMutexOpen(name);
    if (!mutex) {
        LogPrintf(2, "CreateMutexA() failed with GetLastError() %x", HostGetLastError());
        *timedOut = 1;
        return 1;
    }
    if (HostMutexTake(mutex, 0)) {
        for (HostMutex*& slot : s_held)
            if (!slot) {
                slot = mutex;
                break;
            }
        return 0;  // held until this process ends
    }
    HostMutexClose(mutex);
    return 1;
}

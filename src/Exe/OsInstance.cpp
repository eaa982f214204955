// The single-instance check: one lock per instance name, held by the running instance for
// as long as it runs, and that instance's window, found among every process's top-level
// windows.
#include "Exe/OsInstance.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Exe/ExeTime.h"
#include "Host/Mutex/HostMutex.h"
#include "Host/Path/HostPath.h"
#include "Host/Window/HostWindow.h"

enum : u32 {
    OS_INSTANCE_NAME_BYTES = 256,
    OS_INSTANCE_TITLE_BYTES = 255,  // a window's title is compared over this many
    OS_INSTANCE_HELD = 16,
    OS_INSTANCE_WAIT_MS = 60000,
    OS_INSTANCE_STEP_MS = 250,
};

namespace {

// The instance locks this process holds, until it ends.
HostMutex* s_held[OS_INSTANCE_HELD];

void Hold(HostMutex* mutex) {
    for (HostMutex*& slot : s_held)
        if (!slot) {
            slot = mutex;
            return;
        }
}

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
        Hold(mutex);
        return 0;  // held until this process ends
    }
    // Another instance holds the name. While it runs, its window is brought forward; a copy
    // that is shutting down has no window left and soon lets go of the name, and then this
    // one runs after all.
    u32 start = ExeTimeGetMs();
    for (;;) {
        unsigned long window = 0;
        if (HostWindowFindAny("Quillfen", cut, OS_INSTANCE_TITLE_BYTES, &window, nullptr)) {
            HostWindowBringToFront(window);
            HostMutexClose(mutex);
            return 1;
        }
        if (HostMutexTake(mutex, OS_INSTANCE_STEP_MS)) {
            Hold(mutex);
            return 0;
        }
        if (ExeTimeGetMs() - start >= OS_INSTANCE_WAIT_MS) break;
    }
    LogPrintf(2, "Single instance: '%s' runs without its window for %u ms", cut, (u32)OS_INSTANCE_WAIT_MS);
    HostMutexClose(mutex);
    *timedOut = 1;
    return 1;
}

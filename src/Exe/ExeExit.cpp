// How the program ends: the failure that ends it, kept for the program entry's exit status
// and its last line on standard error.
#include <stdarg.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Exe/Exe.h"
#include "Host/Os/OsLock.h"

namespace {

const u32 kExitTextBytes = 512;

OsLock s_exitLock = OS_LOCK_STATIC_INIT;
u32 s_exitStatus;
char s_exitText[kExitTextBytes];

}  // namespace

void ExeSetExitFailure(u32 status, const char* fmt, ...) {
    char text[kExitTextBytes];
    va_list args;
    va_start(args, fmt);
    StrVPrintfA(text, sizeof text, fmt ? fmt : "", args);
    va_end(args);
    OsLockEnter(&s_exitLock);
    u32 first = s_exitStatus == 0 && status != 0;
    if (first) {
        s_exitStatus = status;
        StrCopyA(s_exitText, text, sizeof s_exitText);
    }
    OsLockLeave(&s_exitLock);
    if (first) LogPrintf(1, "Exit status %u: %s", status, text);
}

u32 ExeGetExitStatus() {
    OsLockEnter(&s_exitLock);
    u32 status = s_exitStatus;
    OsLockLeave(&s_exitLock);
    return status;
}

void ExeGetExitText(char* out, u32 outBytes) {
    if (!out || !outBytes) return;
    OsLockEnter(&s_exitLock);
    StrCopyA(out, s_exitText, outBytes);
    OsLockLeave(&s_exitLock);
}

void ExeTestResetExit() {
    OsLockEnter(&s_exitLock);
    s_exitStatus = 0;
    s_exitText[0] = 0;
    OsLockLeave(&s_exitLock);
}

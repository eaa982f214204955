// Process counters, environment error codes, the formatted fatal assertion, x87 precision
// control and the embedded picture.
#include <errno.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Exe/Exe.h"

// ---- counters ----

static std::atomic<u32> s_counters[EXE_COUNTER_COUNT];

u32 ExeCounterGet(u32 index) {
    ED_ASSERT(index < EXE_COUNTER_COUNT, "ExeIo", __LINE__);
    return s_counters[index].load(std::memory_order_relaxed);
}

void ExeCounterIncrement(u32 index) { s_counters[index].fetch_add(1); }
void ExeCounterDecrement(u32 index) { s_counters[index].fetch_sub(1); }

// ---- errors ----

u32 ExeWin32ErrorCodeFrom(u32 windowsError) {
    switch (windowsError) {
    case 0:
        return 0;
    case 2:
        return 2;
    case 3:
    case 53:
    case 67:
    case 123:
    case 1231:
    case 1232:
    case 1351:
        return 3;
    case 5:
    case 80:
    case 183:
        return 4;
    case 32:
        return 5;
    default:
        LogPrintf(1, "Unexpected Win32 error [%#x]", windowsError);
        return 3;
    }
}

u32 ExeWin32ErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return 0;
    case ENOENT:
        return 2;  // file not found
    case ENOTDIR:
    case ELOOP:
        return 3;  // path not found
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        return 123;  // invalid name
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return 5;  // access denied
    case EEXIST:
        return 80;  // file exists
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
        return 32;  // sharing violation
    case ENOSPC:
    case EDQUOT:
        return 112;  // disk full
    case ENETUNREACH:
        return 1231;
    case EHOSTUNREACH:
        return 1232;
    case EBADF:
        return 6;  // invalid handle
    case ENOMEM:
        return 8;
    case EMFILE:
    case ENFILE:
        return 4;  // too many open files
    default:
        return 31;  // a device error
    }
}

u32 ExeWin32ErrorCode() { return ExeWin32ErrorCodeFrom(ExeWin32ErrorFromErrno(errno)); }

// ---- fatal set-up failures ----

void ExeAssertFormat(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    StrVPrintfA(text, sizeof(text), fmt, args);
    va_end(args);
    EdAssertFail(text, nullptr, 0);
}

// ---- sleeping ----

void ExeSleep(u32 ms) {
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (long)(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

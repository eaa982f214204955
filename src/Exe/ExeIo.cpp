// Process counters, environment error codes, the formatted fatal assertion, x87 precision
// control and the embedded picture.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Exe/Exe.h"
#include "Exe/ExeLookup.h"
#include "Exe/ExeQuit.h"
#include "Exe/ExeThread.h"
#include "Exe/ExeTime.h"
#include "Exe/OsPath.h"
#include "Exe/OsWrap.h"
#include "Exe/W9xSock.h"
#include "Host/Path/HostPath.h"

// ---- counters ----

namespace {

// Static storage starts the counts at zero before any constructor runs. They are unsigned and
// wrap, so a decrement at 0 gives 0xFFFFFFFF; increments and decrements must be paired.
std::atomic<u32> s_counters[EXE_COUNTER_COUNT];

}  // namespace

// The relaxed load gives a whole value but orders no other memory, so don't use a count to tell
// that another thread's data is ready.
u32 ExeCounterGet(u32 index) {
    ED_ASSERT(index < EXE_COUNTER_COUNT, "ExeIo", __LINE__);
    return s_counters[index].load(std::memory_order_relaxed);
}

void ExeCounterIncrement(u32 index) { s_counters[index].fetch_add(1); }
void ExeCounterDecrement(u32 index) { s_counters[index].fetch_sub(1); }

// ---- errors ----

u32 ExeWin32ErrorCodeFrom(u32 windowsError) {
    // Several system codes fold into one result, and an unknown code is logged and becomes 3, so a
    // failure never turns into 0. For example 183 gives 4, and 1231 gives 3.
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

// Call this straight after the failing call, before another system call can replace the last
// error.
u32 ExeWin32ErrorCode() { return ExeWin32ErrorCodeFrom(HostGetLastError()); }

// ---- fatal set-up failures ----

void ExeAssertFormat(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    StrVPrintfA(text, sizeof(text), fmt, args);
    va_end(args);
    EdAssertFail(text, nullptr, ED_LINE(0));
}

// ---- the table ----

namespace {

// Zeroed before any dynamic initialiser runs, so a null startWorkers reliably means that the table
// is not yet filled.
ExeIoTable s_ioTable;
OsLock s_envLock = OS_LOCK_STATIC_INIT;
u32 s_exitRegistered;

void NothingProc() {}
void NothingProc1(uintptr_t) {}
u32 ReturnsZero() { return 0; }
// Unlike the do-nothing stubs above, a call through this slot is a fatal assertion.
void SocketSetNotifyProc() { EdAssertFail("SocketSetNotifyProc", "W9xSocket", __LINE__); }

}  // namespace

// Fills the table once; a second run asserts. The slots set here come after the two fill calls so
// that they replace whatever those calls stored there.
void ExeIoInit() {
    ED_ASSERT(s_ioTable.startWorkers == nullptr, "ExeIo", __LINE__);
    W9xFillTable(&s_ioTable);
    W9xSocketFillTable(&s_ioTable);
    s_ioTable.socketSetNotifyProc = SocketSetNotifyProc;
    s_ioTable.nothing25 = NothingProc;
    s_ioTable.returnsZero = ReturnsZero;
    s_ioTable.nothing28 = NothingProc;
    s_ioTable.nothing29 = NothingProc1;
}

namespace {

// Filled before the program entry runs.
const ExeIoTable* Table() {
    // An initialiser in another source file may get here before the constant below is set, so the
    // table is filled on first use.
    if (!s_ioTable.startWorkers) ExeIoInit();
    return &s_ioTable;
}
// Exists for its side effect: its initialiser fills the table during static initialisation.
const ExeIoTable* const s_ioTableReady = Table();

}  // namespace

const ExeIoTable* ExeIoGetTable() { return Table(); }

// Runs before every file open and socket connect, so the table's startWorkers must accept repeated
// calls. The lock serialises those calls and keeps the exit handler from being registered twice.
void ExeIoStartWorkers() {
    OsLockEnter(&s_envLock);
    if (!s_exitRegistered) {
        s_exitRegistered = 1;
        atexit(ExeIoExit);
    }
    Table()->startWorkers();
    OsLockLeave(&s_envLock);
}

// Each of the four stages receives the full limit, not a share of it: with 500, stages that all
// use up their time take about 2000 ms together.
void ExeIoShutdown(u32 timeoutMs) {
    Table()->stopWorkers(timeoutMs);
    ExeTimerShutdown(timeoutMs);
    ExeAddrShutdown(timeoutMs);
    ExeThreadShutdown(timeoutMs);
}

// Runs at process exit. After a crash report the process ends without draining the pool:
// the failed thread may be a worker whose own request never finishes. Otherwise the pool, the
// timers, the look-ups and the named threads are given a bounded time to end: one that does not
// (a worker that never lets go) must not hold the process's end.
void ExeIoExit() {
    if (EdIsCrashMode()) return;
    ExeIoShutdown(EXE_EXIT_THREADS_WAIT_MS);
}

u32 ExeMainWait() { return Table()->mainWait(); }
void ExeMainQuit() { Table()->mainQuit(); }
void ExeSleep(u32 ms) { Table()->sleep(ms); }

// ---- files ----

ExeFile* ExeFileOpen(const wchar* path, ExeFileNotifyProc notify, u32* error, u32 flags, u32 ignored,
                     uintptr_t user, u64* size, u64* fileTime) {
    (void)ignored;
    ED_ASSERT(path, "ExeIo", __LINE__);
    ED_ASSERT(notify, "ExeIo", __LINE__);
    ED_ASSERT(error, "ExeIo", __LINE__);
    wchar full[260];
    // The path must already be in full form: it is expanded and has to match its own expansion. A
    // relative name such as data\a.dat expands to something longer and asserts.
    if (!OsGetFullPath(full, path, 260)) EdAssertFail("OsGetFullPath", "ExeIo", __LINE__);
    if (StrCmpIW(full, path) != 0) EdAssertFail("!StrCmpIW(full, path)", "ExeIo", __LINE__);
    ExeIoStartWorkers();
    return Table()->fileOpen(path, notify, error, flags, user, size, fileTime);
}

void ExeFileClose(ExeFile* file, u32 sizeLow, u32 sizeHigh) {
    ED_ASSERT(file, "ExeIo", __LINE__);
    Table()->fileClose(file, sizeLow, sizeHigh);
}

// The 64-bit offset travels as two halves: 0x100000010 is passed as offsetLow 0x10 and offsetHigh
// 1. A length of zero asserts, so callers must skip empty reads.
u32 ExeFileRead(ExeFile* file, void* buffer, u32 offsetLow, u32 offsetHigh, u32 bytes, u32 flags, uintptr_t user) {
    ED_ASSERT(file, "ExeIo", __LINE__);
    ED_ASSERT(buffer, "ExeIo", __LINE__);
    ED_ASSERT(bytes, "ExeIo", __LINE__);
    return Table()->fileRead(file, buffer, offsetLow, offsetHigh, bytes, flags, user);
}

u32 ExeFileWrite(ExeFile* file, void* buffer, u32 offsetLow, u32 offsetHigh, u32 bytes, u32 flags,
                 uintptr_t user) {
    ED_ASSERT(file, "ExeIo", __LINE__);
    ED_ASSERT(buffer, "ExeIo", __LINE__);
    ED_ASSERT(bytes, "ExeIo", __LINE__);
    return Table()->fileWrite(file, buffer, offsetLow, offsetHigh, bytes, flags, user);
}

u32 ExeFileFlush(ExeFile* file, u32 notify, u32 sizeLow, u32 sizeHigh, uintptr_t user) {
    return Table()->fileFlush(file, notify, sizeLow, sizeHigh, user);
}

u32 ExeFileMarker(ExeFile* file, u32 notify, uintptr_t user) { return Table()->fileMarker(file, notify, user); }

u32 ExeIoWait(ExeFile* file, u32 requestId, u32 ms) { return Table()->ioWait(file, requestId, ms); }

// Goes straight to the system wrapper instead of the table, and turns any nonzero result into 1.
int ExeIoDeleteFile(const wchar* path) { return OsDeleteFile(path) != 0; }

// ---- sockets ----

u32 ExeSocketConnect(u32* socketId, const void* address, ExeSocketNotifyProc notify, u32 ignored1, uintptr_t user,
                     const void* bytes, u32 count, u32 ignored2, u32 ignored3, u32 sendBuffer, u32 receiveBuffer) {
    (void)ignored1;
    ExeIoStartWorkers();
    // Despite their names, ignored2 and ignored3 are passed on; only ignored1 is dropped. The
    // literal 0 fills a table argument that callers of this function cannot set.
    return Table()->socketConnect(socketId, address, notify, user, bytes, count, ignored2, ignored3, 0,
                                  sendBuffer, receiveBuffer);
}

void ExeSocketAbortConnects(ExeSocketNotifyProc notify, u32 socketId) { Table()->socketAbortConnects(notify, socketId); }
u32 ExeSocketSend(ExeSocket* socket, const void* bytes, u32 count) { return Table()->socketSend(socket, bytes, count); }
void ExeSocketShutdown(ExeSocket* socket, u32 postClose) { Table()->socketShutdown(socket, postClose); }
void ExeSocketClose(ExeSocket* socket) { Table()->socketClose(socket); }
void ExeSocketSetDelay(ExeSocket* socket, u32 on) { Table()->socketSetDelay(socket, on); }

// ---- x87 precision control ----

namespace {

u16 FpuControlWord() {
    // Stays 0 on processors without an x87 unit, where the precision therefore reads as 0 and
    // setting it changes nothing.
    u16 word = 0;
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("fnstcw %0" : "=m"(word));
#endif
    return word;
}

void FpuSetControlWord(u16 word) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("fldcw %0" : : "m"(word));
#else
    (void)word;
#endif
}

}  // namespace

u32 ExeFpuGetPrecision() { return FpuControlWord() & 0x300; }

// Returns the previous precision bits so that the caller can restore them later. With control word
// 0x37F and bits 0x200, the word becomes 0x27F and the result is 0x300. The control word belongs
// to the calling thread, so other threads keep their own setting.
u32 ExeFpuSetPrecision(u32 bits) {
    u16 word = FpuControlWord();
    u32 previous = word & 0x300;
    if (previous == bits) return bits;
    // Only the two precision bits are replaced; the rounding mode and exception masks keep their
    // values.
    FpuSetControlWord((u16)((word & ~0x300) | (bits & 0x300)));
    return previous;
}

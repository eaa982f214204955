// Named threads, the thread list, the watchdog and the crash report's folder and flags.
#include "Exe/ExeThread.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Exe/Exe.h"
#include "Exe/ExeTime.h"
#include "Exe/OsInput.h"
#include "Exe/OsPath.h"
#include "Host/Crash/HostCrash.h"

// ---- thread list ----

namespace {

OsLock s_listLock = OS_LOCK_STATIC_INIT;
List<ExeThreadRecord> s_threads;

}  // namespace

OsLock* ExeThreadListLock() { return &s_listLock; }

// Call under the list lock.
List<ExeThreadRecord>* ExeThreadGetList() {
    if (s_threads.linkOffset == LIST_OFFSET_UNSET) s_threads.SetLinkOffset(offsetof(ExeThreadRecord, link));
    return &s_threads;
}

// ---- named threads ----

namespace {

void* ThreadStart(void* arg) {
    ExeThreadRecord* record = (ExeThreadRecord*)arg;
    // A stack of its own for the crash handler, so that a stack overflow on this thread is
    // reported like any other fault.
    HostCrashThreadInit();
    // The system's thread name: at most 15 characters.
    char shortName[16];
    u32 i = 0;
    for (; i < 15 && record->name[i]; i++) shortName[i] = record->name[i] < 0x80 ? (char)record->name[i] : '?';
    shortName[i] = 0;
    pthread_setname_np(pthread_self(), shortName);
    ExeCounterIncrement(2);
    ExeCounterIncrement(1);
    u32 result = record->routine(record);
    OsLockEnter(&s_listLock);
    ExeThreadGetList()->Unlink(record);
    OsLockLeave(&s_listLock);
    MemFree(record);
    ExeCounterDecrement(1);
    return (void*)(uintptr_t)result;
}

}  // namespace

ExeThreadHandle* ExeThreadCreate(ExeThreadRoutine routine, u32 parameter, const wchar* name) {
    ExeThreadRecord* record =
        (ExeThreadRecord*)MemAlloc(sizeof(ExeThreadRecord), MEM_FLAG_ZERO, "ExeThread", __LINE__);
    record->routine = routine;
    record->parameter = parameter;
    StrCopyW(record->name, name ? name : u"", 16);

    ExeThreadHandle* handle =
        (ExeThreadHandle*)MemAlloc(sizeof(ExeThreadHandle), MEM_FLAG_ZERO, "ExeThread", __LINE__);

    // The record is listed before the thread can run; the thread removes it under the same
    // lock, so it cannot leave the list before it has entered it.
    OsLockEnter(&s_listLock);
    ListLink::InitInNode(record, offsetof(ExeThreadRecord, link));
    ExeThreadGetList()->LinkLast(record);
    int err = pthread_create(&record->thread, nullptr, ThreadStart, record);
    if (err != 0) {
        ExeThreadGetList()->Unlink(record);
        OsLockLeave(&s_listLock);
        LogPrintf(2, "%s (%u)", "ExeThread", (u32)err);
        EdAssertFail("_beginthreadex", "ExeThread", __LINE__);
    }
    handle->thread = record->thread;
    OsLockLeave(&s_listLock);
    return handle;
}

u32 ExeThreadWait(ExeThreadHandle* handle, u32 ms) {
    if (handle->joined) return 1;
    if (ms == 0xFFFFFFFFu) {
        pthread_join(handle->thread, nullptr);
        handle->joined = 1;
        return 1;
    }
    timespec until = ExeTimeDeadline(CLOCK_REALTIME, ms);
    if (pthread_timedjoin_np(handle->thread, nullptr, &until) != 0) return 0;
    handle->joined = 1;
    return 1;
}

void ExeThreadClose(ExeThreadHandle* handle) {
    if (!handle) return;
    if (!handle->joined) pthread_detach(handle->thread);
    MemFree(handle);
}

void ExeThreadJoin(ExeThreadHandle* handle) {
    ExeThreadWait(handle, 0xFFFFFFFFu);
    ExeThreadClose(handle);
}

// ---- watchdog ----

namespace {

std::atomic<u32> s_watchdogStarted{0};
std::atomic<u32> s_watchdogOptions{0};
std::atomic<u32> s_watchdogQuit{0};
pthread_t s_watchdogThread;
pthread_mutex_t s_watchdogMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_watchdogCond = PTHREAD_COND_INITIALIZER;
u32 s_watchdogSignalled;

// The key chord that asks for a report of every thread: Ctrl, Alt, Shift, D and L held.
int KeyChordHeld() {
    return OsKeyIsHeldAsync(1) && OsKeyIsHeldAsync(0) && OsKeyIsHeldAsync(2) && OsKeyIsHeldAsync('D') &&
           OsKeyIsHeldAsync('L');
}
std::atomic<int (*)()> s_chordHeld{KeyChordHeld};

}  // namespace

void ExeWatchdogSetChordProc(int (*chordHeld)()) { s_chordHeld.store(chordHeld ? chordHeld : KeyChordHeld); }

namespace {

std::atomic<u32> s_watchdogPeriodMs{5000};

}  // namespace

void ExeWatchdogSetPeriod(u32 ms) { s_watchdogPeriodMs.store(ms); }

namespace {

void DeadlockReport();

// Waits for the auto-reset event up to ms; 1 when it was signalled.
int WatchdogWait(u32 ms) {
    timespec until = ExeTimeDeadline(CLOCK_REALTIME, ms);
    pthread_mutex_lock(&s_watchdogMutex);
    while (!s_watchdogSignalled) {
        if (pthread_cond_timedwait(&s_watchdogCond, &s_watchdogMutex, &until) == ETIMEDOUT) break;
    }
    int signalled = s_watchdogSignalled != 0;
    s_watchdogSignalled = 0;
    pthread_mutex_unlock(&s_watchdogMutex);
    return signalled;
}

void* WatchdogMain(void*) {
    for (;;) {
        int signalled = WatchdogWait(s_watchdogPeriodMs.load());
        if (s_watchdogQuit.load()) return nullptr;
        OsLockEnter(&s_listLock);
        if (((s_watchdogOptions.load() & 1) && s_chordHeld.load()()) || signalled) DeadlockReport();
        OsLockLeave(&s_listLock);
    }
}

}  // namespace

void ExeWatchdogStart(u32 setBits, u32 clearBits) {
    u32 word = s_watchdogOptions.load();
    while (!s_watchdogOptions.compare_exchange_weak(word, (word | setBits) & ~clearBits)) {
    }
    if (setBits == 0) return;
    if (s_watchdogStarted.exchange(1) != 0) return;
    s_watchdogSignalled = 0;
    int err = pthread_create(&s_watchdogThread, nullptr, WatchdogMain, nullptr);
    if (err != 0) ExeAssertFormat("_beginthreadex %#x", (u32)err);
    pthread_setname_np(s_watchdogThread, "ExeWatchdog");
    // The watchdog keeps the process's own priority: it sleeps between its looks, and a
    // real-time thread of a game would be above every other program of the machine.
}

u32 ExeWatchdogGetOptions() { return s_watchdogOptions.load(); }

namespace {

void WatchdogStop(u32 timeoutMs) {
    if (!s_watchdogStarted.load()) return;
    s_watchdogQuit.store(1);
    pthread_mutex_lock(&s_watchdogMutex);
    s_watchdogSignalled = 1;
    pthread_cond_signal(&s_watchdogCond);
    pthread_mutex_unlock(&s_watchdogMutex);
    ExeThreadHandle handle = {s_watchdogThread, 0};
    if (!ExeThreadWait(&handle, timeoutMs)) pthread_detach(s_watchdogThread);
    s_watchdogQuit.store(0);
    s_watchdogStarted.store(0);
}

// ---- shut-down ----

std::atomic<u32> s_shutdownSleepMs{10};
std::atomic<u32> s_shutdownSleeps{1000};

}  // namespace

void ExeThreadSetShutdownWait(u32 sleepMs, u32 sleeps) {
    s_shutdownSleepMs.store(sleepMs);
    s_shutdownSleeps.store(sleeps);
}

namespace {

// Call under the list lock.
void DeadlockReport() { EdCheckDeadlock(ExeThreadGetList(), nullptr); }

int AnyListed() {
    OsLockEnter(&s_listLock);
    int any = ExeThreadGetList()->HasNodes();
    OsLockLeave(&s_listLock);
    return any;
}

}  // namespace

void ExeThreadShutdown(u32 timeoutMs) {
    WatchdogStop(timeoutMs);
    u32 sleeps = s_shutdownSleeps.load();
    // A thread counts itself as running only once it runs, but is listed from its creation:
    // wait for both, so that a thread created just before the shut-down is not reported.
    for (u32 i = 0; i < sleeps && (ExeCounterGet(1) != 0 || AnyListed()); i++) ExeSleep(s_shutdownSleepMs.load());
    OsLockEnter(&s_listLock);
    if (ExeThreadGetList()->HasNodes()) {
        LogPrintf(2, "Deadlock on shutdown");
        DeadlockReport();
    }
    OsLockLeave(&s_listLock);
}

// ---- report folder and flags ----

namespace {

OsLock s_reportLock = OS_LOCK_STATIC_INIT;
wchar s_reportDir[260];
char s_reportAppName[256] = "The application";
std::atomic<u32> s_reportFlags{0};

}  // namespace

void ExeSetReportDir(const wchar* path) {
    OsLockEnter(&s_reportLock);
    if (s_reportDir[0] == 0 && path && path[0]) {
        StrCopyW(s_reportDir, path, 260);
        PathCreateDirectory(s_reportDir, PATH_CREATE_ALL);
    }
    OsLockLeave(&s_reportLock);
}

void ExeGetReportDir(u32 chars, wchar* out) {
    OsLockEnter(&s_reportLock);
    // Until the start-up names the folder, reports go where they will go afterwards.
    if (s_reportDir[0] == 0) EdGetDefaultReportDir(260, s_reportDir);
    StrCopyW(out, s_reportDir, chars);
    OsLockLeave(&s_reportLock);
}

void ExeSetReportInfo(const char* appName, u32 flags) {
    OsLockEnter(&s_reportLock);
    StrCopyA(s_reportAppName, appName ? appName : "", sizeof(s_reportAppName));
    OsLockLeave(&s_reportLock);
    s_reportFlags.store(flags);
}

u32 ExeGetReportFlags() { return s_reportFlags.load(); }

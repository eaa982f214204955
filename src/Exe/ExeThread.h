// Named threads, the thread list walked by the deadlock report, the watchdog, and the two
// values the crash report reads (the error-report folder and the report flags word).
#pragma once
#include <pthread.h>

#include "Base/Rtl/List.h"
#include "Base/Rtl/Types.h"
#include "Host/Os/OsLock.h"

struct ExeThreadRecord;
typedef u32 (*ExeThreadRoutine)(ExeThreadRecord* record);

// A thread handle: owned by the creator, who closes it (usually after waiting on it).
struct ExeThreadHandle {
    pthread_t thread;
    u32 joined;
};

// One running named thread; lives until its routine returns.
struct ExeThreadRecord {
    ListLink link;  // in the thread list, in creation order
    ExeThreadRoutine routine;
    pthread_t thread;
    u32 parameter;   // the value the creator passed
    wchar name[16];  // at most 15 characters kept
};

// Creates and starts a named thread; never returns null (failure is fatal).
ExeThreadHandle* ExeThreadCreate(ExeThreadRoutine routine, u32 parameter, const wchar* name);
// Waits for the thread without time-out and closes the handle.
void ExeThreadJoin(ExeThreadHandle* handle);
// Waits up to ms (0xFFFFFFFF: no limit); 1 when the thread has ended, 0 on time-out.
u32 ExeThreadWait(ExeThreadHandle* handle, u32 ms);
// Closes the handle; a thread still running goes on without it.
void ExeThreadClose(ExeThreadHandle* handle);

// Waits for the named threads to end; reports "Deadlock on shutdown" when some remain.
void ExeThreadShutdown(u32 timeoutMs);
// The thread list and its lock: hold the lock while walking the list.
OsLock* ExeThreadListLock();
List<ExeThreadRecord>* ExeThreadGetList();

// Watchdog: option word = (word | set) & ~clear; a non-zero set starts it once.
void ExeWatchdogStart(u32 setBits, u32 clearBits);
u32 ExeWatchdogGetOptions();

// Error-report folder and report information.
void ExeSetReportDir(const wchar* path);
void ExeGetReportDir(u32 chars, wchar* out);
void ExeSetReportInfo(const char* appName, u32 flags);
u32 ExeGetReportFlags();

// Test hooks: the sleep used by the shut-down's wait for named threads (10 ms by default,
// 1000 times), the key-chord test of the watchdog, and the watchdog's period (5000 ms by
// default; a running watchdog takes a new period after its current wait).
void ExeThreadSetShutdownWait(u32 sleepMs, u32 sleeps);
void ExeWatchdogSetChordProc(int (*chordHeld)());
void ExeWatchdogSetPeriod(u32 ms);

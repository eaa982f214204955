// Critical-section locks: recursive, owned by one thread at a time.
#pragma once
#include <pthread.h>

#include "Host/Os/OsTypes.h"

struct OsLock {
    pthread_mutex_t mutex;
};

void OsLockInit(OsLock* lock);
void OsLockDelete(OsLock* lock);
void OsLockEnter(OsLock* lock);
void OsLockLeave(OsLock* lock);
// Enters the lock if it can within waitMs milliseconds (tries again every millisecond);
// 1 when entered. Waiting allocates nothing, so the crash report can use it.
u32 OsLockTryEnter(OsLock* lock, u32 waitMs);

// A lock that is ready before any static initialiser runs and lives for the whole process.
#define OS_LOCK_STATIC_INIT {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP}

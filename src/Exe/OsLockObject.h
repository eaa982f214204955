// The lock object built from a semaphore and an auto-reset event, beside the critical-
// section locks of OsLock.h. The thread module creates one at start-up and destroys it at
// exit.
#pragma once
#include <pthread.h>
#include <semaphore.h>

#include "Base/Rtl/Types.h"

struct OsLockObject {
    u32 holders;            // threads holding the lock
    sem_t semaphore;        // initial count 0, at most OS_LOCK_OBJECT_MAX_COUNT
    pthread_mutex_t mutex;  // with cond and signalled: the auto-reset event
    pthread_cond_t cond;
    u32 signalled;
};

enum : u32 { OS_LOCK_OBJECT_MAX_COUNT = 1024 };

void OsLockObjectCreate(OsLockObject* lock);
// Closes both objects; a lock that is still held is a failed assertion ("OsLock" line 112).
void OsLockObjectDestroy(OsLockObject* lock);

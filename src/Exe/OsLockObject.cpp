// The semaphore-and-event lock object.
#include "Exe/OsLockObject.h"

#include "Base/Rtl/EdError.h"

void OsLockObjectCreate(OsLockObject* lock) {
    ED_ASSERT(lock != nullptr, "OsLockObject", __LINE__);
    lock->holders = 0;
    lock->signalled = 0;
    // The semaphore is shared between this process's threads only and starts at 0, so a wait
    // blocks until something posts.
    if (sem_init(&lock->semaphore, 0, 0) != 0) EdAssertFail("sem_init", "OsLockObject", __LINE__);
    pthread_mutex_init(&lock->mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Timed waits on the condition take deadlines on the monotonic clock, so setting the wall
    // clock cannot stretch or shorten them.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&lock->cond, &attr);
    pthread_condattr_destroy(&attr);
}

void OsLockObjectDestroy(OsLockObject* lock) {
    ED_ASSERT(lock != nullptr, "OsLockObject", __LINE__);
    ED_ASSERT(lock->holders == 0, "OsLock", ED_LINE(112));
    sem_destroy(&lock->semaphore);
    pthread_cond_destroy(&lock->cond);
    pthread_mutex_destroy(&lock->mutex);
}

/*
 * Wraps a recursive pthread mutex and builds timed entry by polling trylock against the monotonic
 * clock.
 */
#include "Host/Os/OsLock.h"

#include <time.h>

void OsLockInit(OsLock* lock) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void OsLockDelete(OsLock* lock) { pthread_mutex_destroy(&lock->mutex); }

void OsLockEnter(OsLock* lock) { pthread_mutex_lock(&lock->mutex); }

void OsLockLeave(OsLock* lock) { pthread_mutex_unlock(&lock->mutex); }

u32 OsLockTryEnter(OsLock* lock, u32 waitMs) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (pthread_mutex_trylock(&lock->mutex) == 0) return 1;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 1.9 s to 2.1 s it is 1000 - 800 = 200 ms.
        long long ms = (now.tv_sec - start.tv_sec) * 1000ll + (now.tv_nsec - start.tv_nsec) / 1000000;
        // Checked after the attempt, so a waitMs of 0 still tries the lock once.
        if (ms >= (long long)waitMs) return 0;
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

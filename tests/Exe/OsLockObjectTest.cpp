/*
 * Checks that a new lock has no holders and that destroying it while held asserts.
 */
#include <gtest/gtest.h>

#include "Exe/OsLockObject.h"
#include "Support/TestAssert.h"

TEST(OsLockObject, DestroyingAHeldLockIsAnAssertion) {
    OsLockObject lock;
    OsLockObjectCreate(&lock);
    EXPECT_EQ(lock.holders, 0u);
    int count = -1;
    sem_getvalue(&lock.semaphore, &count);
    EXPECT_EQ(count, 0);
    lock.holders = 1;
    EXPECT_ED_ASSERT(OsLockObjectDestroy(&lock), "OsLock", 112);
    // Without holders the destroy raises no assertion.
    lock.holders = 0;
    OsLockObjectDestroy(&lock);
}

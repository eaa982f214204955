/*
 * Checks that a lock nests for its owner and shuts out another thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Host/Os/OsLock.h"

TEST(OsLock, RecursiveAndExclusive) {
    static OsLock s = OS_LOCK_STATIC_INIT;
    OsLockEnter(&s);
    OsLockEnter(&s);  // the owner may enter again
    int counter = 0;
    std::thread t([&] {
        OsLockEnter(&s);
        counter += 10;
        OsLockLeave(&s);
    });
    // The thread can add its 10 only after both leaves, so the sum is 1 + 10.
    counter = 1;
    OsLockLeave(&s);
    OsLockLeave(&s);
    t.join();
    EXPECT_EQ(counter, 11);

    OsLock dyn;
    OsLockInit(&dyn);
    OsLockEnter(&dyn);
    OsLockEnter(&dyn);
    OsLockLeave(&dyn);
    OsLockLeave(&dyn);
    OsLockDelete(&dyn);
}

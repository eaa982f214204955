// Named locks: one holder at a time, also within one process, and a holder that ends lets
// the lock go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Host/Mutex/HostMutex.h"

namespace {

// Takes named locks through separate handles and from a forked child, with 1 meaning taken and 0
// meaning still held elsewhere. Two handles opened on one name compete even inside one process,
// while the handle that holds the lock may take it again.
TEST(HostMutex, OneHolderAtATime) {
    HostMutex* a = HostMutexOpen("QF-Test-One");
    HostMutex* b = HostMutexOpen("QF-Test-One");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(1u, HostMutexTake(a, 0));
    EXPECT_EQ(1u, HostMutexTake(a, 0)) << "the holder takes it again";
    EXPECT_EQ(0u, HostMutexTake(b, 0));
    EXPECT_EQ(0u, HostMutexTake(b, 20));
    // One release is enough after two takes, since the other handle must get the lock next.
    HostMutexRelease(a);
    EXPECT_EQ(1u, HostMutexTake(b, HOST_MUTEX_INFINITE));
    HostMutexClose(b);  // closing lets go
    EXPECT_EQ(1u, HostMutexTake(a, 0));
    HostMutexClose(a);
}

TEST(HostMutex, NamesAreKeptApart) {
    HostMutex* a = HostMutexOpen("QF/Test");
    // If the slash were escaped as %2F and the percent sign left alone, this name would collide
    // with the first.
    HostMutex* b = HostMutexOpen("QF%2FTest");
    HostMutex* c = HostMutexOpen("QF_Test");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(1u, HostMutexTake(a, 0));
    EXPECT_EQ(1u, HostMutexTake(b, 0));
    EXPECT_EQ(1u, HostMutexTake(c, 0));
    HostMutexClose(a);
    HostMutexClose(b);
    HostMutexClose(c);
}

// A holder that ends, normally or killed, never releasing: the lock is free again.
TEST(HostMutex, AHolderThatEndsLetsGo) {
    // With 0 the child exits by itself after reporting; with SIGKILL it pauses, still holding,
    // until killed.
    for (int sig : {0, SIGKILL}) {
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            HostMutex* m = HostMutexOpen("QF-Test-Ends");
            char c = m && HostMutexTake(m, 0) ? 1 : 0;
            if (write(ready[1], &c, 1) != 1) _exit(2);
            if (sig) pause();
            _exit(0);
        }
        char held = 0;
        ASSERT_EQ(1, read(ready[0], &held, 1));
        ASSERT_EQ(1, held);
        HostMutex* m = HostMutexOpen("QF-Test-Ends");
        if (sig) {
            EXPECT_EQ(0u, HostMutexTake(m, 0)) << "the child holds it";
            kill(pid, sig);
        }
        int status;
        // Once the child is reaped its hold must be gone, so a take without waiting has to
        // succeed.
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_EQ(1u, HostMutexTake(m, 0));
        HostMutexClose(m);
        close(ready[0]);
        close(ready[1]);
    }
}

}  // namespace

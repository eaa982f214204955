// Threads' priority classes are steps from the nice value the program was started with: a
// program started with `nice -n 10` keeps its threads at 10 and lower (15, 19), never back at 5
// or 0, also where the system would let it raise them (as root).
#include "Host/Thread/HostThread.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Support/TestEnv.h"
#include "Support/TestProcess.h"

namespace {

struct Seen {
    int nice = 1000;
};

void ReadOwnNice(void* parameter) {
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
    static_cast<Seen*>(parameter)->nice = errno ? 1000 : nice;
}

int Lowest(int nice) { return nice < 19 ? nice : 19; }

}  // namespace

// Run in a child started at nice 10 (or at the test's own, when that is lower still).
TEST(HostThreadChild, ClassesAreStepsFromTheStartsNice) {
    if (!TestIsChild()) GTEST_SKIP();
    const int start = getpriority(PRIO_PROCESS, 0);
    ASSERT_GE(start, 10);
    EXPECT_EQ(start, HostPriorityStartNice());
    const struct {
        int priorityClass;
        int nice;
    } cases[] = {{-2, Lowest(start + 10)}, {-1, Lowest(start + 5)}, {0, start}, {1, start}, {2, start}, {3, start}};
    for (const auto& c : cases) {
        Seen seen;
        HostThread* t = HostThreadStart("Nice", ReadOwnNice, &seen, c.priorityClass);
        ASSERT_NE(nullptr, t);
        HostThreadJoin(t);
        EXPECT_EQ(c.nice, seen.nice) << "class " << c.priorityClass;
    }
}

TEST(HostThread, ClassesAreStepsFromTheStartsNice) {
    const int status = TestRunSelf({"--gtest_filter=HostThreadChild.ClassesAreStepsFromTheStartsNice"},
                                   {"DM_CHILD=1", std::string("TMPDIR=") + TestDataRoot()}, "-", [] {
                                       if (getpriority(PRIO_PROCESS, 0) < 10) setpriority(PRIO_PROCESS, 0, 10);
                                   });
    EXPECT_EQ(0, status);
}

// Threads on pthreads; clocks on CLOCK_MONOTONIC.
#include "Host/Thread/HostThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

struct HostThread {
    pthread_t thread;
    HostThreadRoutine routine;
    void* parameter;
    int priority;
    char name[16];
};

namespace {

const int kNiceLowest = 19;
const int kNiceStep = 5;

int ReadStartNice() {
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    return errno ? 0 : nice;
}

void* ThreadMain(void* arg) {
    HostThread* t = static_cast<HostThread*>(arg);
    pthread_setname_np(pthread_self(), t->name);
    // A new thread has its creator's nice value: it takes its own class's. Going back up to
    // the start's may be refused (an ordinary user cannot raise a nice value); the thread then
    // stays lower.
    const id_t self = (id_t)syscall(SYS_gettid);
    const int wanted = HostPriorityNiceOf(t->priority);
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno || now != wanted) setpriority(PRIO_PROCESS, self, wanted);
    t->routine(t->parameter);
    return nullptr;
}

}  // namespace

// Read on first use; the read below makes that use come while the program loads, on its first
// thread, before any thread of its own could have changed a nice value.
int HostPriorityStartNice() {
    static const int nice = ReadStartNice();
    return nice;
}

namespace {
[[maybe_unused]] const int s_readAtLoad = HostPriorityStartNice();
}  // namespace

int HostPriorityNiceOf(int priorityClass) {
    const int steps = priorityClass < 0 ? -priorityClass : 0;
    const int nice = HostPriorityStartNice() + steps * kNiceStep;
    return nice < kNiceLowest ? nice : kNiceLowest;
}

HostThread* HostThreadStart(const char* name, HostThreadRoutine routine, void* parameter, int priority) {
    if (!routine) return nullptr;
    HostThread* t = static_cast<HostThread*>(calloc(1, sizeof(HostThread)));
    if (!t) return nullptr;
    t->routine = routine;
    t->parameter = parameter;
    t->priority = priority;
    if (name) strncpy(t->name, name, 15);
    if (pthread_create(&t->thread, nullptr, ThreadMain, t) != 0) {
        free(t);
        return nullptr;
    }
    return t;
}

void HostThreadJoin(HostThread* thread) {
    if (!thread) return;
    pthread_join(thread->thread, nullptr);
    free(thread);
}

uint64_t HostThreadCurrentId() { return (uint64_t)syscall(SYS_gettid); }

void HostSleepMs(uint32_t ms) {
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (long)(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void HostYield() { sched_yield(); }

namespace {

std::atomic<uint64_t> s_clockOffsetUs{0};

}  // namespace

uint64_t HostClockUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u + s_clockOffsetUs.load();
}

uint32_t HostClockMs() { return (uint32_t)(HostClockUs() / 1000u); }

void HostClockAdvanceMs(uint64_t ms) { s_clockOffsetUs += ms * 1000u; }

// Threads on pthreads; clocks on CLOCK_MONOTONIC.
#include "Host/Thread/HostThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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

void* ThreadMain(void* arg) {
    HostThread* t = static_cast<HostThread*>(arg);
    pthread_setname_np(pthread_self(), t->name);
    // Lower classes lower the thread's nice value; higher ones are tried and may be refused.
    int nice = 0;
    switch (t->priority) {
    case -2: nice = 10; break;
    case -1: nice = 5; break;
    case 1: nice = -5; break;
    case 2: nice = -10; break;
    case 3: nice = -15; break;
    default: break;
    }
    if (nice) setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), nice);
    t->routine(t->parameter);
    return nullptr;
}

}  // namespace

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

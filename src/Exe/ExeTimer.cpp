// Worker timer procedures and the timer objects of the "ExeTimer" thread.
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"
#include "Exe/Exe.h"
#include "Exe/ExeThread.h"
#include "Exe/ExeTime.h"

// ---- worker flag ----

namespace {

// Runs two kinds of timed work: procedures called in turn by a worker, and timer objects called
// back from one thread of their own. That thread keeps the objects in a queue by due time, runs
// those that are due with the timer lock released, then sleeps until the next due time or a wake.
// Creating or setting a timer wakes it when that timer becomes the first in the queue. Destroying
// one merely lists it; the thread, or the shut-down after it, frees it. At shut-down the queue and
// the procedure list must be empty.
thread_local u32 t_workerFlag;

}  // namespace

u32 ExeIoGetWorkerFlag() { return t_workerFlag; }
void ExeIoSetWorkerFlag(u32 value) { t_workerFlag = value; }

// ---- worker timer procedures ----

namespace {

OsLock s_procLock = OS_LOCK_STATIC_INIT;
Array<ExeTimerProc> s_procs;  // zero-filled: growth step set on first use

}  // namespace

void ExeIoAddTimerProc(ExeTimerProc proc) {
    ExeIoStartWorkers();
    OsLockEnter(&s_procLock);
    s_procs.growStep = 64;
    s_procs.Add(proc);
    OsLockLeave(&s_procLock);
}

void ExeIoRemoveTimerProc(ExeTimerProc proc) {
    OsLockEnter(&s_procLock);
    for (u32 i = 0; i < s_procs.count; i++) {
        if (s_procs.data[i] == proc) {
            s_procs.RemoveAtUnordered(i);
            break;
        }
    }
    OsLockLeave(&s_procLock);
}

namespace {

u32 TimerProcCount() {
    OsLockEnter(&s_procLock);
    u32 n = s_procs.count;
    OsLockLeave(&s_procLock);
    return n;
}

}  // namespace

u32 ExeIoRunTimerProcs(u32 now, u32 worker) {
    PropSetThreadContext(nullptr);
    ExeTimerProc local[64];
    ExeTimerProc* copy = local;
    // The list is copied so that the procedures run without the lock and may add or remove
    // procedures themselves; one removed after the copy still gets this call.
    OsLockEnter(&s_procLock);
    u32 n = s_procs.count;
    if (n > 64) copy = (ExeTimerProc*)MemAlloc(n * (u32)sizeof(ExeTimerProc), 0, "ExeTimer", __LINE__);
    for (u32 i = 0; i < n; i++) copy[i] = s_procs.data[i];
    OsLockLeave(&s_procLock);
    // With the flag at 0 a procedure may destroy a timer and wait for it, which ExeTimerDestroy
    // refuses while the flag is set.
    ExeIoSetWorkerFlag(0);
    u32 result = 0xFFFFFFFFu;
    for (u32 i = 0; i < n; i++) {
        u32 ms = copy[i](now, worker);
        // 0xFFFFFFFF is the largest value, so the smallest answer wins without a special case:
        // 0xFFFFFFFF, 250 and 40 give 40.
        if (ms < result) result = ms;
    }
    ExeIoSetWorkerFlag(1);
    PropSetThreadContext(nullptr);
    if (copy != local) MemFree(copy);
    return result;
}

// ---- timer objects ----

struct ExeTimer {
    PriQNode node;  // owning queue, heap position, due time (the key)
    ExeTimerCallback callback;
    ExeTimerCallback destroyCallback;  // always null here
    uintptr_t user;
    PropContext* context;
    ListLink destroyLink;
    u32 negativeLogged;
};

// Due times by the sign of their difference; a timer moves above its parent only when it is
// strictly before it, so equal due times keep their order.
struct ExeTimerOrder {
    // The signed difference survives the wrap of the millisecond clock: 0xFFFFFFFB against 5 gives
    // -10, so it comes first. This holds while due times lie less than 0x80000000 ms apart, one
    // reason for the limit in CheckDelay.
    static bool Before(const PriQNode* a, const PriQNode* b) { return (i32)(a->key - b->key) < 0; }
};

namespace {

OsLock s_timerLock = OS_LOCK_STATIC_INIT;
PriQ<ExeTimer, ExeTimerOrder> s_queue;  // earliest due time first
List<ExeTimer> s_destroyList;
pthread_mutex_t s_wakeMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_wakeCond;
// Stays set until the thread next waits, so a wake sent between its look at the queue and its
// sleep is not lost.
u32 s_wakeSignalled;
u32 s_wakeExists;
ExeThreadHandle* s_timerThread;
std::atomic<u32> s_timerRunning{0};
std::atomic<ExeTimerCallback> s_runningCallback{nullptr};

// Call under the timer lock.
void TimerStateReady() {
    if (s_destroyList.linkOffset == LIST_OFFSET_UNSET) {
        s_destroyList.SetLinkOffset(offsetof(ExeTimer, destroyLink));
        s_queue.SetNodeOffset(offsetof(ExeTimer, node));
        s_queue.heap.growStep = 64;
    }
}

void QueuePush(ExeTimer* timer) { s_queue.Push(timer); }
void QueueRemove(ExeTimer* timer) { s_queue.Remove(timer->node.position); }
int IsQueued(const ExeTimer* timer) { return timer->node.owner != nullptr; }

void WakeTimerThread() {
    pthread_mutex_lock(&s_wakeMutex);
    s_wakeSignalled = 1;
    if (s_wakeExists) pthread_cond_signal(&s_wakeCond);
    pthread_mutex_unlock(&s_wakeMutex);
}

void WaitWake(u32 ms) {
    // The deadline is fixed before the loop, so a wake without a signal does not lengthen the
    // wait. Its clock must be the one StartTimerThread gives the condition.
    timespec until = ExeTimeDeadline(CLOCK_MONOTONIC, ms == 0xFFFFFFFFu ? 0 : ms);
    pthread_mutex_lock(&s_wakeMutex);
    while (!s_wakeSignalled) {
        if (ms == 0xFFFFFFFFu)
            pthread_cond_wait(&s_wakeCond, &s_wakeMutex);
        else if (pthread_cond_timedwait(&s_wakeCond, &s_wakeMutex, &until) == ETIMEDOUT)
            break;
    }
    s_wakeSignalled = 0;
    pthread_mutex_unlock(&s_wakeMutex);
}

// A delay of 0x80000000 or more (but not 0xFFFFFFFF) becomes two minutes; the first such
// delay of a timer is logged.
u32 CheckDelay(ExeTimer* timer, u32 delay) {
    if ((i32)delay >= 0) return delay;
    if (!timer->negativeLogged) {
        timer->negativeLogged = 1;
        LogPrintf(2, "ExeTimer: negative sleep from %p", (void*)timer->callback);
    }
    return 120000;
}

// Call under the timer lock. 1 when the timer is now the queue's first.
int Schedule(ExeTimer* timer, u32 due, u32 onlyEarlier) {
    if (IsQueued(timer)) {
        if (timer->node.key == due) return 0;
        // With onlyEarlier a queued time can move forward but not back: queued for 1000, a request
        // for 1500 is dropped and one for 800 replaces it.
        if (onlyEarlier && ExeTimeIsBefore(timer->node.key, due)) return 0;
        // The key orders the heap, so the timer has to leave before its key changes.
        QueueRemove(timer);
    }
    timer->node.key = due;
    QueuePush(timer);
    return timer->node.position == 0;
}

void FreeDestroyed() {
    while (s_destroyList.HasNodes()) {
        ExeTimer* timer = s_destroyList.First();
        if (timer->destroyCallback) {
            ExeTimerCallback callback = timer->destroyCallback;
            s_runningCallback.store(callback);
            OsLockLeave(&s_timerLock);
            PropSetThreadContext(timer->context);
            callback(timer->user);
            s_runningCallback.store(nullptr);
            PropSetThreadContext(nullptr);
            OsLockEnter(&s_timerLock);
        }
        s_destroyList.Unlink(timer);
        // A callback that destroyed its own timer may have been queued again after it returned;
        // freeing the timer while queued would leave the heap with a dead pointer.
        if (IsQueued(timer)) QueueRemove(timer);
        MemFree(timer);
    }
}

u32 TimerThreadMain(ExeThreadRecord*) {
    while (s_timerRunning.load()) {
        OsLockEnter(&s_timerLock);
        TimerStateReady();
        u32 now = ExeTimeGetMs();
        u32 wait;
        for (;;) {
            // Runs before each look at the queue, under the same hold of the lock, so a timer
            // already listed for destruction is not started.
            FreeDestroyed();
            if (s_queue.Count() == 0) {
                wait = 0xFFFFFFFFu;
                break;
            }
            ExeTimer* first = s_queue.Top();
            if (ExeTimeIsBefore(now, first->node.key)) {
                wait = first->node.key - now;
                break;
            }
            // Taken out before the call, so that the callback can set its own timer; a time it
            // sets stays if it is earlier than the one its result asks for.
            QueueRemove(first);
            s_runningCallback.store(first->callback);
            OsLockLeave(&s_timerLock);
            PropSetThreadContext(first->context);
            u32 result = first->callback(first->user);
            s_runningCallback.store(nullptr);
            PropSetThreadContext(nullptr);
            OsLockEnter(&s_timerLock);
            // The delay counts from the end of the callback, not from the old due time: ending at
            // 1030 with a result of 100 gives 1130.
            now = ExeTimeGetMs();
            if (result != 0xFFFFFFFFu) Schedule(first, now + CheckDelay(first, result), 1);
        }
        OsLockLeave(&s_timerLock);
        if (!s_timerRunning.load()) break;
        WaitWake(wait);
    }
    return 0;
}

// Call under the timer lock.
void StartTimerThread() {
    if (s_timerThread) return;
    pthread_mutex_lock(&s_wakeMutex);
    if (!s_wakeExists) {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        int err = pthread_cond_init(&s_wakeCond, &attr);
        pthread_condattr_destroy(&attr);
        if (err != 0) {
            pthread_mutex_unlock(&s_wakeMutex);
            ExeAssertFormat("CreateEvent %u", (u32)err);
        }
        s_wakeExists = 1;
        s_wakeSignalled = 0;
    }
    pthread_mutex_unlock(&s_wakeMutex);
    // Set before the thread exists, since its loop ends as soon as it reads 0.
    s_timerRunning.store(1);
    s_timerThread = ExeThreadCreate(TimerThreadMain, 0, u"ExeTimer");
}

}  // namespace

// The handle is stored before the timer is queued, so the callback can find it there from its
// first run.
void ExeTimerCreate(ExeTimer** out, ExeTimerCallback callback, u32 delayMs, uintptr_t user, PropContext* context) {
    ExeTimer* timer = (ExeTimer*)MemAlloc(sizeof(ExeTimer), MEM_FLAG_ZERO, "ExeTimer", __LINE__);
    timer->callback = callback;
    timer->user = user;
    timer->context = context;
    ListLink::InitInNode(timer, offsetof(ExeTimer, destroyLink));
    *out = timer;
    OsLockEnter(&s_timerLock);
    TimerStateReady();
    StartTimerThread();
    int wake = 0;
    if (delayMs != 0xFFFFFFFFu) wake = Schedule(timer, ExeTimeGetMs() + CheckDelay(timer, delayMs), 0);
    OsLockLeave(&s_timerLock);
    if (wake) WakeTimerThread();
}

void ExeTimerSet(ExeTimer* timer, u32 delayMs, u32 flags) {
    OsLockEnter(&s_timerLock);
    TimerStateReady();
    int wake = 0;
    if (delayMs == 0xFFFFFFFFu) {
        if (!(flags & 1) && IsQueued(timer)) QueueRemove(timer);
    } else {
        wake = Schedule(timer, ExeTimeGetMs() + CheckDelay(timer, delayMs), flags & 1);
    }
    OsLockLeave(&s_timerLock);
    if (wake) WakeTimerThread();
}

// The wait compares callbacks, not timers: another timer with the same callback prolongs it, and a
// callback that waits on its own timer would not return.
void ExeTimerDestroy(ExeTimer* timer, u32 wait) {
    if (ListLink::IsLinkedLink(&timer->destroyLink)) EdAssertFail("destroyed twice", "ExeTimer", __LINE__);
    // Read before the timer is listed, since the thread may free it once the lock is released.
    ExeTimerCallback callback = timer->callback;
    OsLockEnter(&s_timerLock);
    TimerStateReady();
    timer->destroyCallback = nullptr;
    s_destroyList.LinkLast(timer);
    OsLockLeave(&s_timerLock);
    if (!wait) return;
    if (ExeIoGetWorkerFlag() != 0) EdAssertFail("AssertCanWait", "ExeTimer", __LINE__);
    while (s_runningCallback.load() == callback) ExeSleep(1);
}

void ExeTimerShutdown(u32 timeoutMs) {
    // Cleared before the wake, so that the woken thread finds 0 and leaves.
    s_timerRunning.store(0);
    ExeThreadHandle* thread;
    OsLockEnter(&s_timerLock);
    thread = s_timerThread;
    s_timerThread = nullptr;
    // The wait below happens without the lock, which the thread needs to finish its pass.
    OsLockLeave(&s_timerLock);
    if (thread) {
        WakeTimerThread();
        ExeThreadWait(thread, timeoutMs);
        ExeThreadClose(thread);
    }
    pthread_mutex_lock(&s_wakeMutex);
    if (s_wakeExists) {
        pthread_cond_destroy(&s_wakeCond);
        s_wakeExists = 0;
    }
    pthread_mutex_unlock(&s_wakeMutex);
    OsLockEnter(&s_timerLock);
    TimerStateReady();
    FreeDestroyed();
    u32 queued = s_queue.Count();
    OsLockLeave(&s_timerLock);
    if (queued != 0) EdAssertFail("timer queue empty", "ExeTimer", __LINE__);
    if (TimerProcCount() != 0) EdAssertFail("timer procedures removed", "ExeTimer", __LINE__);
}

// The worker pool: pending and running request lists, the two workers, the timer role,
// waiters on request ids and the events of the main wait.
#include "Exe/W9xWorker.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Exe/Exe.h"
#include "Exe/ExeQuit.h"
#include "Exe/ExeThread.h"
#include "Exe/ExeTime.h"
#include "Exe/W9xSock.h"

// ---- events ----

// A Windows-style event on a mutex and a condition variable.
struct W9xEvent {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    u32 signalled;
    u32 manualReset;
};

namespace {

void EventInit(W9xEvent* ev, u32 manualReset) {
    pthread_mutex_init(&ev->mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&ev->cond, &attr);
    pthread_condattr_destroy(&attr);
    ev->signalled = 0;
    ev->manualReset = manualReset;
}

void EventDelete(W9xEvent* ev) {
    pthread_cond_destroy(&ev->cond);
    pthread_mutex_destroy(&ev->mutex);
}

void EventSet(W9xEvent* ev) {
    pthread_mutex_lock(&ev->mutex);
    ev->signalled = 1;
    pthread_cond_broadcast(&ev->cond);
    pthread_mutex_unlock(&ev->mutex);
}

// 1 when the event was signalled within ms (0xFFFFFFFF: no limit).
int EventWait(W9xEvent* ev, u32 ms) {
    timespec until = ExeTimeDeadline(CLOCK_MONOTONIC, ms == 0xFFFFFFFFu ? 0 : ms);
    pthread_mutex_lock(&ev->mutex);
    while (!ev->signalled) {
        if (ms == 0xFFFFFFFFu)
            pthread_cond_wait(&ev->cond, &ev->mutex);
        else if (pthread_cond_timedwait(&ev->cond, &ev->mutex, &until) == ETIMEDOUT)
            break;
    }
    int signalled = ev->signalled != 0;
    if (signalled && !ev->manualReset) ev->signalled = 0;
    pthread_mutex_unlock(&ev->mutex);
    return signalled;
}

}  // namespace

// The workers wait for the stop event and, when asked, the work event: both share one
// mutex and condition so that one wait can watch both.
struct W9xWorkerSignals {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;
    u32 stop;  // manual reset
    u32 work;  // auto reset
    u32 exists;
};

// ---- pool state ----

struct W9xWaiter {
    ListLink link;
    W9xEvent event;
};

struct W9xWorkItem {
    W9xIoObject* object;
    void* request;
    u32 requestId;
    List<W9xWaiter> waiters;
    ListLink link;
};

namespace {

OsLock s_poolLock = OS_LOCK_STATIC_INIT;
List<W9xWorkItem> s_pending;
List<W9xWorkItem> s_running;
u32 s_stopping;
u32 s_requestCounter;
ExeThreadHandle* s_workers[2];
std::atomic<i32> s_timerRole{-1};
W9xWorkerSignals s_signals;
W9xEvent s_quit;
u32 s_quitExists;
// A quit was asked (and when): the main wait's bound runs from then.
std::atomic<u32> s_quitAsked{0};
std::atomic<u32> s_quitAskedAt{0};
std::atomic<u32> s_quitWaitMs{EXE_MAIN_QUIT_WAIT_MS};

}  // namespace

W9xIoObject::~W9xIoObject() {
    if (refs != 0) EdAssertFail("refs == 0", "W9xThread", __LINE__);
}

namespace {

// Call under the pool lock.
void ListsReady() {
    if (s_pending.linkOffset == LIST_OFFSET_UNSET) {
        s_pending.SetLinkOffset(offsetof(W9xWorkItem, link));
        s_running.SetLinkOffset(offsetof(W9xWorkItem, link));
    }
}

void SignalWork() {
    pthread_mutex_lock(&s_signals.mutex);
    s_signals.work = 1;
    pthread_cond_broadcast(&s_signals.cond);
    pthread_mutex_unlock(&s_signals.mutex);
}

void SignalStop() {
    pthread_mutex_lock(&s_signals.mutex);
    s_signals.stop = 1;
    pthread_cond_broadcast(&s_signals.cond);
    pthread_mutex_unlock(&s_signals.mutex);
}

// Waits for the stop event and, when withWork, the work event, at most ms. 1 when stopped.
int WorkerWait(u32 ms, int withWork) {
    timespec until = ExeTimeDeadline(CLOCK_MONOTONIC, ms == 0xFFFFFFFFu ? 0 : ms);
    pthread_mutex_lock(&s_signals.mutex);
    for (;;) {
        if (s_signals.stop) break;
        if (withWork && s_signals.work) {
            s_signals.work = 0;
            break;
        }
        if (ms == 0) break;
        if (ms == 0xFFFFFFFFu)
            pthread_cond_wait(&s_signals.cond, &s_signals.mutex);
        else if (pthread_cond_timedwait(&s_signals.cond, &s_signals.mutex, &until) == ETIMEDOUT)
            break;
    }
    int stopped = s_signals.stop != 0;
    pthread_mutex_unlock(&s_signals.mutex);
    return stopped;
}

}  // namespace

u32 W9xSubmit(W9xIoObject* object, void* request) {
    W9xWorkItem* item = (W9xWorkItem*)MemAlloc(sizeof(W9xWorkItem), MEM_FLAG_ZERO, "W9xThread", __LINE__);
    item->object = object;
    item->request = request;
    item->waiters.Construct();
    item->waiters.SetLinkOffset(offsetof(W9xWaiter, link));
    ListLink::InitInNode(item, offsetof(W9xWorkItem, link));
    OsLockEnter(&s_poolLock);
    ListsReady();
    if (s_stopping) {
        OsLockLeave(&s_poolLock);
        MemFree(item);
        EdAssertFail("!stopping", "W9xThread", __LINE__);
    }
    object->refs++;
    u32 id = s_requestCounter + 1;
    if (id == 0) id = 1;
    s_requestCounter = id;
    item->requestId = id;
    s_pending.LinkLast(item);
    OsLockLeave(&s_poolLock);
    SignalWork();
    return id;
}

namespace {

// Call under the pool lock.
void ReleaseLocked(W9xIoObject* object) {
    if (object->refs == 0) EdAssertFail("refs != 0", "W9xThread", __LINE__);
    if (--object->refs == 0) object->Destroy(1);
}

}  // namespace

void W9xRelease(W9xIoObject* object) {
    OsLockEnter(&s_poolLock);
    ReleaseLocked(object);
    OsLockLeave(&s_poolLock);
}

void W9xSetRequestCounter(u32 value) {
    OsLockEnter(&s_poolLock);
    s_requestCounter = value;
    OsLockLeave(&s_poolLock);
}

namespace {

// Runs the first pending item; 1 when there was one.
int RunOne() {
    OsLockEnter(&s_poolLock);
    ListsReady();
    if (!s_pending.HasNodes()) {
        OsLockLeave(&s_poolLock);
        return 0;
    }
    W9xWorkItem* item = s_pending.First();
    s_running.LinkLast(item);
    // Two submissions may have merged into one wake-up of the work event: when more is
    // pending, wake the other worker, so that it does not sleep while this one runs.
    if (s_pending.HasNodes()) SignalWork();
    item->object->Run(item->request, &s_poolLock, item->requestId);  // leaves the pool lock
    item->object->Complete(item->request);
    OsLockEnter(&s_poolLock);
    s_running.Unlink(item);
    while (item->waiters.HasNodes()) {
        W9xWaiter* waiter = item->waiters.First();
        item->waiters.Unlink(waiter);
        EventSet(&waiter->event);
    }
    ReleaseLocked(item->object);
    OsLockLeave(&s_poolLock);
    item->waiters.Destruct();
    MemFree(item);
    return 1;
}

u32 WorkerMain(ExeThreadRecord* record) {
    u32 worker = record->parameter + 1;
    ExeHiResClock clock;
    ExeHiResClockInit(&clock);
    ExeIoSetWorkerFlag(1);
    int holdsRole = 0;
    for (;;) {
        u32 ms = 0xFFFFFFFFu;
        if (!holdsRole) {
            if (s_timerRole.fetch_add(1) + 1 == 0)
                holdsRole = 1;
            else
                s_timerRole.fetch_sub(1);
        }
        int runQueue = 1;
        if (holdsRole) {
            ms = ExeIoRunTimerProcs(ExeHiResClockNow(&clock), worker);
            if (ms != 0) {
                s_timerRole.fetch_sub(1);
                holdsRole = 0;
            } else {
                runQueue = 0;
            }
        }
        if (runQueue && RunOne()) ms = 0;
        if (WorkerWait(ms, ms != 0)) break;
    }
    if (holdsRole) s_timerRole.fetch_sub(1);
    return 0;
}

}  // namespace

u32 W9xIoWait(u32 requestId, u32 ms) {
    OsLockEnter(&s_poolLock);
    ListsReady();
    W9xWorkItem* found = nullptr;
    for (W9xWorkItem* it = s_pending.HasNodes() ? s_pending.First() : nullptr; it && !found; it = s_pending.Next(it))
        if (it->requestId == requestId) found = it;
    for (W9xWorkItem* it = s_running.HasNodes() ? s_running.First() : nullptr; it && !found; it = s_running.Next(it))
        if (it->requestId == requestId) found = it;
    if (!found) {
        OsLockLeave(&s_poolLock);
        return 1;
    }
    if (ms == 0) {
        OsLockLeave(&s_poolLock);
        return 0;
    }
    W9xWaiter waiter;
    EventInit(&waiter.event, 0);
    ListLink::InitInNode(&waiter, offsetof(W9xWaiter, link));
    found->waiters.LinkLast(&waiter);
    OsLockLeave(&s_poolLock);
    int signalled = EventWait(&waiter.event, ms);
    if (!signalled) {
        OsLockEnter(&s_poolLock);
        // The item may have finished since the time-out: its waker unlinks and signals.
        if (ListLink::IsLinkedLink(&waiter.link))
            ListLink::Unlink(&waiter.link);
        else
            signalled = 1;
        OsLockLeave(&s_poolLock);
    }
    EventDelete(&waiter.event);
    return signalled ? 1 : 0;
}

void W9xStartWorkers() {
    OsLockEnter(&s_poolLock);
    ListsReady();
    s_stopping = 0;
    OsLockLeave(&s_poolLock);
    pthread_mutex_lock(&s_signals.mutex);
    if (!s_signals.exists) {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&s_signals.cond, &attr);
        pthread_condattr_destroy(&attr);
        s_signals.work = 0;
        s_signals.exists = 1;
    }
    s_signals.stop = 0;
    pthread_mutex_unlock(&s_signals.mutex);
    // A quit that was signalled before this call is kept: the main wait must still see it.
    if (!s_quitExists) {
        EventInit(&s_quit, 1);
        s_quitExists = 1;
    }
    for (u32 slot = 0; slot < 2; slot++)
        if (!s_workers[slot]) s_workers[slot] = ExeThreadCreate(WorkerMain, slot, u"W9xWorker");
}

void W9xStopWorkers(u32 timeoutMs) {
    // The requests drain first, within the time given: a request that never ends (a worker
    // that holds the game and does not let go) is left to itself, with everything it could
    // still reach.
    const u32 start = ExeTimeGetMs();
    OsLockEnter(&s_poolLock);
    ListsReady();
    bool drained = true;
    while (s_pending.HasNodes() || s_running.HasNodes()) {
        if (timeoutMs != 0xFFFFFFFFu && ExeTimeGetMs() - start >= timeoutMs) {
            drained = false;
            break;
        }
        OsLockLeave(&s_poolLock);
        ExeSleep(10);
        OsLockEnter(&s_poolLock);
    }
    s_stopping = 1;
    OsLockLeave(&s_poolLock);
    if (!drained) {
        LogPrintf(2, "The workers' requests did not end within %u ms: the workers are left running", timeoutMs);
        return;
    }
    if (s_signals.exists) SignalStop();
    bool joined = true;
    for (int slot = 1; slot >= 0; slot--) {
        if (!s_workers[slot]) continue;
        const u32 spent = ExeTimeGetMs() - start;
        const u32 left = timeoutMs == 0xFFFFFFFFu ? timeoutMs : spent < timeoutMs ? timeoutMs - spent : 0;
        if (!ExeThreadWait(s_workers[slot], left)) joined = false;
        ExeThreadClose(s_workers[slot]);
        s_workers[slot] = nullptr;
    }
    W9xSocketShutdown();
    // A worker still running may still wait on the signals or the main wait's event: they stay.
    if (!joined) {
        LogPrintf(2, "A worker did not end within %u ms", timeoutMs);
        return;
    }
    pthread_mutex_lock(&s_signals.mutex);
    if (s_signals.exists) {
        pthread_cond_destroy(&s_signals.cond);
        s_signals.exists = 0;
        s_signals.stop = 0;
        s_signals.work = 0;
    }
    pthread_mutex_unlock(&s_signals.mutex);
    if (s_quitExists) {
        EventDelete(&s_quit);
        s_quitExists = 0;
    }
    s_quitAsked.store(0);
}

void ExeMainQuitAsked() {
    if (s_quitAsked.load()) return;
    s_quitAskedAt.store(ExeTimeGetMs());
    s_quitAsked.store(1);
}

void ExeMainSetQuitWait(u32 ms) { s_quitWaitMs.store(ms ? ms : EXE_MAIN_QUIT_WAIT_MS); }

// ---- table slots of the pool ----

namespace {

void MainQuit() {
    if (s_quitExists) EventSet(&s_quit);
}

// Until a quit is asked the game runs for as long as it likes; from then on it has a bound
// (ExeMainQuitAsked): a game thread that does not end then (a driver or a connection that holds
// it) must not hold the process too, which a stop request could then never end.
u32 MainWait() {
    if (!s_quitExists || !s_signals.exists) return 0;
    SignalWork();
    const u32 step = 100, start = ExeTimeGetMs();
    for (;;) {
        if (EventWait(&s_quit, step)) {
            s_quitAsked.store(0);  // taken: a later game (a test's) has a bound of its own
            return 0;
        }
        if (!s_quitAsked.load()) continue;
        // From the ask, or from this wait's start for an ask that came before it.
        const u32 now = ExeTimeGetMs(), asked = s_quitAskedAt.load();
        const u32 since = (i32)(asked - start) > 0 ? now - asked : now - start;
        if (since >= s_quitWaitMs.load()) return 1;
    }
}

void SleepMs(u32 ms) {
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (long)(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void NotImplemented() { EdAssertFail("Not implemented", "W9xThread", __LINE__); }
u32 ReturnsOne() { return 1; }
u32 IoWaitSlot(ExeFile*, u32 requestId, u32 ms) { return W9xIoWait(requestId, ms); }

}  // namespace

void W9xFillTable(ExeIoTable* table) {
    table->mainQuit = MainQuit;
    table->mainWait = MainWait;
    table->startWorkers = W9xStartWorkers;
    table->stopWorkers = W9xStopWorkers;
    table->sleep = SleepMs;
    table->notImplemented = NotImplemented;
    table->returnsOne = ReturnsOne;
    table->ioWait = IoWaitSlot;
    W9xFileFillTable(table);
}

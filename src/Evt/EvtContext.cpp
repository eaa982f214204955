// Event contexts, the process-wide run queue and the dispatcher that the worker pool polls.
#include <stddef.h>
#include <string.h>

#include <atomic>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Evt/EvtInternal.h"
#include "Exe/Exe.h"
#include "Exe/ExeQuit.h"
#include "Exe/ExeTime.h"
#include "Host/Os/OsAtomic.h"
#include "Exe/OsTime.h"

// ---- engine-wide state ----

namespace {

// Guards the run queue, the user count and the due times and tickets of queued contexts. The quit
// flag is also raised under it, which lets EvtContextSchedule rely on its test of that flag.
OsLock s_runLock = OS_LOCK_STATIC_INIT;
PriQ<EvtContext, EvtRunOrder> s_runQueue;
std::atomic<u32> s_ticket;
u32 s_users;
std::atomic<u32> s_quit;
std::atomic<u32> s_fps;
std::atomic<u64> s_budgetUs;
EvtShutdownHook s_shutdownHook;
u32 s_usePool = 1;
u32 s_pollRegistered;
u32 (*s_testMs)();
u64 (*s_testUs)();

}  // namespace

void EvtTestSetClocks(u32 (*ms)(), u64 (*us)()) {
    s_testMs = ms;
    s_testUs = us;
}

void EvtTestUsePool(u32 on) { s_usePool = on; }

u32 EvtTestFpsLimit() { return s_fps; }

u32 EvtTestUserCount() {
    OsLockEnter(&s_runLock);
    u32 n = s_users;
    OsLockLeave(&s_runLock);
    return n;
}

void EvtTestReset() {
    ED_ASSERT(EvtTestUserCount() == 0, "EvtContext", __LINE__);
    OsLockEnter(&s_runLock);
    s_quit.store(0, std::memory_order_release);
    s_fps = 0;
    s_budgetUs = 0;
    s_shutdownHook = nullptr;
    OsLockLeave(&s_runLock);
}

namespace {

u32 ClockMs() { return s_testMs ? s_testMs() : TimeGetMsReal(); }
u64 CounterNow() { return s_testUs ? s_testUs() : OsTimeGetCounter(); }
// A test clock already counts in microseconds, so its difference is returned as it is; the real
// counter's ticks need converting.
u64 CounterElapsedUs(u64 since) {
    u64 d = CounterNow() - since;
    return s_testUs ? d : OsTimeCounterToUs(d);
}

// Tickets break ties between equal due times. EvtDispatchPass also uses them to tell contexts
// queued before the pass from those put back during it.
u32 NewTicket() { return OsAtomicAdd(&s_ticket, 1) + 1; }

u32 QuitFlag() { return s_quit.load(std::memory_order_acquire); }

// Call under the run lock.
void RunQueueReady() {
    // The queue is a static object, so its node offset is set on first use. Update and Remove are
    // called elsewhere without this check because a non-null runNode.owner means a push has
    // already happened.
    if (s_runQueue.nodeOffset == PRIQ_OFFSET_UNSET) s_runQueue.SetNodeOffset((i32)offsetof(EvtContext, runNode));
}

// Every queued context becomes due at time (each with a new ticket). Call under the run lock.
void EvtMakeAllDue(u32 time) {
    RunQueueReady();
    u32 n = s_runQueue.Count();
    // An empty queue needs no scratch array, so nothing is allocated.
    if (!n) return;
    EvtContext** all = (EvtContext**)MemAlloc(n * (u32)sizeof(EvtContext*), 0, "EvtContext", __LINE__);
    // Keys must not change while the nodes sit in the heap, since its order depends on them. All
    // contexts are therefore taken out first and pushed back with the new key. They leave in due
    // order and get rising tickets, so their relative order survives although their keys are now
    // equal.
    for (u32 i = 0; i < n; i++) {
        all[i] = s_runQueue.Top();
        s_runQueue.Remove(0);
    }
    for (u32 i = 0; i < n; i++) {
        all[i]->runNode.key = time;
        all[i]->runNode.tieBreak = NewTicket();
        s_runQueue.Push(all[i]);
    }
    MemFree(all);
}

// ---- the property slot ----

void* EvtContextConstruct() {
    // The memory is zeroed, so fields not set below start at 0: no flags, no player, no awaited
    // sync and no claimed worker.
    EvtContext* ctx = new (MemAlloc(sizeof(EvtContext), MEM_FLAG_ZERO, "EvtContext", __LINE__)) EvtContext();
    ctx->prop = PropGetThreadContext();
    for (u32 k = 0; k < EVT_LIST_COUNT; k++) {
        ctx->subscribers[k].Construct();
        ctx->subscribers[k].SetLinkOffset(offsetof(EvtSubscriber, link));
    }
    EvtQueueInit(&ctx->live);
    EvtQueueInit(&ctx->replay);
    ctx->timers.SetNodeOffset((i32)offsetof(EvtTimerEntry, node));
    ctx->timers.heap.growStep = 64;
    EvtGameRecordInit(&ctx->record);
    OsLockInit(&ctx->syncLock);
    ctx->syncBits.growStep = 64;
    ctx->draw = {0, 0, EVT_INTERVAL_MS};
    OsLockEnter(&s_runLock);
    // The first context switches the clock and registers the dispatcher; the last one destroyed
    // undoes both. A context counts as a user from here on, before it is scheduled, and
    // EvtDispatchPass relies on that when it decides how soon to poll again.
    if (++s_users == 1) {
        TimeUseEngineClock();
        if (s_usePool) {
            ExeIoAddTimerProc(EvtDispatchPass);
            s_pollRegistered = 1;
        }
    }
    OsLockLeave(&s_runLock);
    return ctx;
}

void EvtContextDestroy(void* object) {
    EvtContext* ctx = (EvtContext*)object;
    // The end of a bound context ends the whole engine. The hook is cleared before it is called,
    // so it runs once. Then the quit flag goes up and the other queued contexts become due, so
    // that their next step raises EVT_SHUTDOWN. If the flag is already up, whoever raised it has
    // done this.
    if (ctx->flags & EVT_FLAG_BOUND) {
        EvtShutdownHook hook = s_shutdownHook;
        s_shutdownHook = nullptr;
        if (hook) hook();
        OsLockEnter(&s_runLock);
        if (!QuitFlag()) {
            s_quit.store(1, std::memory_order_release);
            EvtMakeAllDue(ctx->lastRun);
        }
        OsLockLeave(&s_runLock);
    }
    if (ctx->player) EvtPlayerDelete(ctx->player);
    ctx->player = nullptr;
    EvtGameRecordFree(&ctx->record);
    ctx->syncBits.FreeStorage();
    OsLockDelete(&ctx->syncLock);
    OsLockEnter(&s_runLock);
    // A context finished from its own step was already taken out by EvtDispatchPass and has no
    // owner here. One destroyed while still queued must leave the heap before its memory is freed.
    if (ctx->runNode.owner) s_runQueue.Remove(ctx->runNode.position);
    OsLockLeave(&s_runLock);
    EvtTimerFreeAll(&ctx->timers);
    EvtQueueDestroy(&ctx->live);
    EvtQueueDestroy(&ctx->replay);
    for (u32 k = 0; k < EVT_LIST_COUNT; k++) EvtSubscriberFreeAll(&ctx->subscribers[k]);
    ctx->~EvtContext();
    MemFree(ctx);

    // The count drops only after the context's memory is gone, so a count of zero means that no
    // context is still being torn down when ExeMainQuit is called.
    OsLockEnter(&s_runLock);
    if (s_users == 0) {
        OsLockLeave(&s_runLock);
        EdAssertFail("s_users != 0", "EvtContext", __LINE__);
    }
    if (--s_users == 0) {
        // s_pollRegistered records what was really registered, so changing s_usePool while
        // contexts are alive cannot unbalance the removal.
        if (s_pollRegistered) {
            ExeIoRemoveTimerProc(EvtDispatchPass);
            s_pollRegistered = 0;
        }
        TimeUseSystemClock();
        ExeMainQuit();
    }
    OsLockLeave(&s_runLock);
}

// Runs during static initialisation, so the creator and destroyer are known before
// EvtContextCreate asks for a property context and reads its event slot.
struct EvtRegister {
    EvtRegister() {
        PropSetCreator(PROP_SLOT_EVENT, EvtContextConstruct);
        PropSetDestroyer(PROP_SLOT_EVENT, EvtContextDestroy);
    }
} s_register;
}  // namespace

// ---- creation and scheduling ----

EvtContext* EvtContextCreate(u32 flags, EvtHandler start, u32 recordSize, const void* record, EvtPlayer* player,
                             const wchar* recordFileName) {
    // The new context is made current only while it is set up; the caller's own context is put
    // back before returning.
    PropContext* saved = PropGetThreadContext();
    PropContext* prop = PropContextCreate(flags & 1);
    ED_ASSERT(prop, "EvtContext", __LINE__);
    EvtContext* ctx = (EvtContext*)prop->slots[PROP_SLOT_EVENT];
    ED_ASSERT(ctx, "EvtContext", __LINE__);
    PropSetThreadContext(prop);

    ctx->draw.interval = EVT_INTERVAL_MS;
    // The three creation flags go into flags, which stays fixed; whatever else the caller passed
    // goes into runFlags.
    const u32 creation = EVT_FLAG_BOUND | EVT_FLAG_PLAYBACK | EVT_FLAG_END_WHEN_EXHAUSTED;
    ctx->flags = flags & creation;
    ctx->runFlags = flags & ~creation;
    ctx->prop = prop;
    ctx->lastRun = ctx->startTime = ClockMs();
    ctx->mapId = 0;
    EvtQueueSetLiveMark(&ctx->live, (flags & EVT_FLAG_PLAYBACK) ? 0 : 1);
    // The key equals the time of creation, so the context is due as soon as it is scheduled.
    ctx->runNode.tieBreak = NewTicket();
    ctx->runNode.key = ctx->lastRun;
    if (recordFileName) {
        u32 i = 0;
        // Copies at most EVT_NAME_CHARS - 1 = 259 characters and terminates the name; a longer one
        // is cut. A non-empty recordName is what makes EvtRaise record events.
        for (; i < EVT_NAME_CHARS - 1 && recordFileName[i]; i++) ctx->recordName[i] = recordFileName[i];
        ctx->recordName[i] = 0;
        ctx->record.limit = EVT_RECORD_LIMIT;
    }
    if (player) {
        ctx->player = player;
        // A file that cannot be replayed leaves the context without input: its first run
        // step ends it.
        if (!EvtPlayerAttach(player, ctx)) {
            EvtPlayerDelete(player);
            ctx->player = nullptr;
        }
    }
    if (start) EvtSubscriberAdd(&ctx->subscribers[EVT_START], start, 0);
    // A live context gets its start event here, carrying the wall-clock file time, the engine's
    // starting ms and the caller's record. Until that event is raised, EvtContextStep only drains
    // the live queue. A playback context gets none here, and its start event has to come from the
    // replayed input.
    if (!(flags & EVT_FLAG_PLAYBACK)) {
        u64 ft = ExeTimeGetFileTime();
        EvtStartData head = {(u32)ft, (u32)(ft >> 32), ctx->lastRun, recordSize};
        EvtQueuePutMarked(&ctx->live, EVT_START, EVT_START_HEADER_BYTES, &head, recordSize, record);
    }
    PropSetThreadContext(saved);
    return ctx;
}

// Returns 0 without queueing when the engine is quitting; the caller still owns the context and
// must finish it. The flag is tested under the run lock, so a context either sees the quit or is
// already queued when EvtMakeAllDue runs.
u32 EvtContextSchedule(EvtContext* context) {
    OsLockEnter(&s_runLock);
    RunQueueReady();
    if (QuitFlag()) {
        OsLockLeave(&s_runLock);
        return 0;
    }
    if (context->runNode.owner) {
        OsLockLeave(&s_runLock);  // the lock is never left held by a failed assertion
        EdAssertFail("runNode.owner == nullptr", "EvtContext", __LINE__);
    }
    s_runQueue.Push(context);
    OsLockLeave(&s_runLock);
    return 1;
}

void EvtRun(EvtHandler start, u32 recordSize, const void* record, const wchar* recordFileName) {
    ED_ASSERT(!PropGetThreadContext(), "EvtContext", __LINE__);
    ED_ASSERT(start, "EvtContext", __LINE__);
    EvtContext* ctx = EvtContextCreate(EVT_FLAG_BOUND, start, recordSize, record, nullptr, recordFileName);
    if (!EvtContextSchedule(ctx)) {
        // The engine is quitting: a context that never runs would keep the main wait from
        // ending, so it is finished at once (with nothing to record).
        ctx->recordName[0] = 0;
        EvtContextFinish(ctx);
    }
}

void EvtRunPlayback(EvtHandler start, const wchar* path) {
    ED_ASSERT(!PropGetThreadContext(), "EvtContext", __LINE__);
    ED_ASSERT(start, "EvtContext", __LINE__);
    ED_ASSERT(path, "EvtContext", __LINE__);
    EvtPlayer* player = EvtPlayerCreate(path);
    EvtContext* ctx = EvtContextCreate(EVT_FLAG_BOUND | EVT_FLAG_PLAYBACK | EVT_FLAG_END_WHEN_EXHAUSTED, start, 0,
                                       nullptr, player, nullptr);
    if (!EvtContextSchedule(ctx)) EvtContextFinish(ctx);
}

// Needs a property context on the calling thread. The event slot itself may be null, so callers
// check the result.
EvtContext* EvtGetContext() {
    PropContext* prop = PropGetThreadContext();
    ED_ASSERT(prop, "EvtContext", __LINE__);
    return (EvtContext*)prop->slots[PROP_SLOT_EVENT];
}

u32 EvtIsPlayback() {
    EvtContext* ctx = EvtGetContext();
    ED_ASSERT(ctx, "EvtContext", __LINE__);
    return (ctx->flags & EVT_FLAG_PLAYBACK) ? 1 : 0;
}

void EvtContextStop() {
    EvtContext* ctx = EvtGetContext();
    ED_ASSERT(ctx, "EvtContext", __LINE__);
    // The shutdown goes through the live queue instead of setting the flag directly, so it is
    // raised by the context's own step. Setting the key to lastRun then makes that step due at
    // once. During a step of the context the node is not queued, and EvtDispatchPass computes a
    // new key afterwards.
    EvtQueuePutMarked(&ctx->live, EVT_SHUTDOWN, 0, nullptr);
    OsLockEnter(&s_runLock);
    ctx->runNode.key = ctx->lastRun;
    if (ctx->runNode.owner) s_runQueue.Update(ctx);
    OsLockLeave(&s_runLock);
}

void EvtLoopQuit() {
    if (PropGetThreadContext()) {
        EvtContext* ctx = EvtGetContext();
        ED_ASSERT(ctx, "EvtContext", __LINE__);
        // A replayed game cannot quit the engine: the request is ignored there. Threads without a
        // context may call this too.
        if (ctx->flags & EVT_FLAG_PLAYBACK) return;
    }
    // The first thread's wait for the game's end is bounded from now on.
    ExeMainQuitAsked();
    OsLockEnter(&s_runLock);
    s_quit.store(1, std::memory_order_release);
    // With contexts alive, each one shuts down in its own step and the last to be destroyed calls
    // ExeMainQuit. With none alive nobody else would, so it is called here.
    if (s_users)
        EvtMakeAllDue(ClockMs());
    else
        ExeMainQuit();
    OsLockLeave(&s_runLock);
}

void EvtSetFpsLimit(u32 fps) {
    s_fps = fps;
    // The time budget of one frame in microseconds, rounded down: 60 frames a second give 16666. A
    // budget of 0 means no limit.
    s_budgetUs = fps ? 1000000u / fps : 0;
}

void EvtSetShutdownHook(EvtShutdownHook hook) { s_shutdownHook = hook; }

void EvtSetMapId(u32 id) {
    EvtContext* ctx = EvtGetContext();
    ED_ASSERT(ctx, "EvtContext", __LINE__);
    ctx->mapId = id;
}

void EvtContextWakeAt(EvtContext* context, u32 time) {
    OsLockEnter(&s_runLock);
    // A wake can only bring the due time forward. With a key of 5000, a wake at 4200 gives -800
    // and moves it, while one at 6000 is ignored. The signed difference keeps this right when the
    // ms clock wraps. A context that is not queued only has its key changed, as there is no heap
    // position to update.
    if ((i32)(time - context->runNode.key) <= 0) {
        context->runNode.key = time;
        context->runNode.tieBreak = NewTicket();
        if (context->runNode.owner) s_runQueue.Update(context);
    }
    OsLockLeave(&s_runLock);
}

void EvtContextWake(EvtContext* context) { EvtContextWakeAt(context, ClockMs()); }

// ---- running ----

u32 EvtContextNextDue(EvtContext* ctx) {
    if (ctx->flags & EVT_FLAG_BOUND) {
        u64 budget = s_budgetUs;
        if (budget) {
            i64 remaining = (i64)budget - (i64)CounterElapsedUs(ctx->frameStart);
            // Rounded down to whole ms: with a budget of 16666 us and 5000 used, 11666 remain and
            // the step is due 11 ms after lastRun. EvtDispatchPass waits out the fraction.
            if (remaining > 0) return ctx->lastRun + (u32)(remaining / 1000);
        }
        return ctx->lastRun;
    }
    if (QuitFlag()) return ctx->lastRun;
    if (ctx->awaitedSync && !EvtSyncIsSet(ctx, ctx->awaitedSync)) return ctx->lastRun + EVT_INTERVAL_MS;
    if (!EvtQueueIsEmpty(&ctx->replay)) return ctx->lastRun;
    if (ctx->player) return ctx->lastRun + EVT_INTERVAL_MS;
    if (!EvtQueueIsEmpty(&ctx->live)) return ctx->lastRun;
    u32 due;
    // Timers are due on the engine clock and the run key is machine time, so only the distance is
    // carried over. At engine time 1000, a timer due at 1250 gives lastRun + 250, unless the last
    // draw asked for a shorter interval.
    if (EvtTimerPeekDue(&ctx->timers, &due) && due - ctx->engineTime < ctx->draw.interval)
        return ctx->lastRun + (due - ctx->engineTime);
    return ctx->lastRun + ctx->draw.interval;
}

void EvtDrainLiveQueue(EvtContext* ctx) {
    EvtQueueReader reader;
    EvtQueueTake(&ctx->live, &reader);
    u32 kind, size, live;
    while (const void* data = EvtQueueReaderNext(&reader, &kind, &size, &live)) {
        // Not an event: the age is kept for the input event that follows, and EvtRaise uses it up.
        if (kind == EVT_INPUT_AGE) {
            if (size == 4) {
                memcpy(&ctx->inputAge, data, 4);
                ctx->inputAged = 1;
            }
            continue;
        }
        EvtRaise(ctx, kind, size, data, 0, live);
    }
    EvtQueueReaderEnd(&reader);
}

namespace {

// The crash guard of a bound context's run step: a fault there adds the context's state to
// the crash report.
void EvtCrashGuard(void* user) {
    const EvtContext* ctx = (const EvtContext*)user;
    // lastRun is set before the step begins, so this is the time from creation to the step that
    // faulted. 3725 seconds print as 01:02:05.
    u32 seconds = (ctx->lastRun - ctx->startTime) / 1000;
    char text[128];
    StrPrintfA(text, sizeof text, "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n", ctx->mapId, EvtContextAllFlags(ctx),
               seconds / 3600, (seconds / 60) % 60, seconds % 60);
    EdReportAddSection("Game Context", text);
}

}  // namespace

u32 EvtContextRun(EvtContext* ctx, u32 now) {
    i32 diff = (i32)(now - ctx->lastRun);
    // The elapsed time is kept between 0 and EVT_INTERVAL_MS. After lastRun 1000, a now of 1016
    // gives 16 and a now of 990 gives 0; lastRun follows now in both cases.
    u32 elapsed = diff <= 0 ? 0 : (diff > (i32)EVT_INTERVAL_MS ? EVT_INTERVAL_MS : (u32)diff);
    ctx->lastRun = now;
    bool bound = (ctx->flags & EVT_FLAG_BOUND) != 0;
    if (bound) EdSetThreadExceptionGuard(EvtCrashGuard, ctx);
    u32 result = EvtContextStep(ctx, elapsed);
    if (bound) EdSetThreadExceptionGuard(nullptr, nullptr);
    return result;
}

// One run step: the context's input, events and queues; 0 when the context has ended.
u32 EvtContextStep(EvtContext* ctx, u32 elapsed) {
    PropSetThreadContext(ctx->prop);
    if (ctx->flags & EVT_FLAG_BOUND) EvtOsPump(&ctx->live);
    u32 live = (ctx->flags & EVT_FLAG_PLAYBACK) ? 0 : 1;
    // A quit goes before everything else, including input still waiting to be replayed.
    if (QuitFlag()) {
        EvtRaise(ctx, EVT_SHUTDOWN, 0, nullptr, 0, live);
    } else if (!ctx->player && EvtQueueIsEmpty(&ctx->replay)) {
        if (ctx->flags & EVT_FLAG_END_WHEN_EXHAUSTED) {
            EvtRaise(ctx, EVT_SHUTDOWN, 0, nullptr, 0, 0);
        } else if (ctx->runFlags & EVT_FLAG_CLOCK_SET) {
            // The tick comes before the queue is drained, so queued events are handled at the new
            // engine time. Drawing comes last and is skipped if one of those events shut the
            // context down.
            EvtRaise(ctx, EVT_TICK, 4, &elapsed, 0, live);
            EvtDrainLiveQueue(ctx);
            if (!(ctx->runFlags & EVT_FLAG_SHUT_DOWN)) {
                EvtRaise(ctx, EVT_DRAW, 4, &elapsed, 0, live);
                // The draw handlers left these words in ctx->draw. Raising them as an event puts
                // them in the record, so that a playback can compare its own draw with them.
                u32 check[2] = {ctx->draw.check0, ctx->draw.check1};
                EvtRaise(ctx, EVT_DRAW_CHECK, 8, check, 0, live);
            }
        } else {
            EvtDrainLiveQueue(ctx);
        }
    } else {
        EvtDrainReplayQueue(ctx);
        // When the player has no more to give it is deleted, but entries still in the replay queue
        // keep later steps on this branch until they are used up.
        if (ctx->player && !EvtPlayerFeed(ctx->player, EvtQueuePendingBytes(&ctx->replay))) {
            EvtPlayerDelete(ctx->player);
            ctx->player = nullptr;
        }
    }
    if (ctx->runFlags & EVT_FLAG_SHUT_DOWN) {
        // The context is freed here; after a result of 0 the caller must not touch it.
        EvtContextFinish(ctx);
        return 0;
    }
    return 1;
}

void EvtContextFinish(EvtContext* ctx) {
    // The file has to be written first, because destroying the property context also frees the
    // record.
    if ((ctx->flags & EVT_FLAG_BOUND) && ctx->recordName[0]) EvtGameRecordWriteFile(&ctx->record, ctx->recordName);
    PropContextDestroy(ctx->prop);
}

// Runs the due contexts and returns how many ms the worker may wait before its next pass, 0
// meaning at once. Worker 0 is refused because a boundWorker of 0 means that no worker has claimed
// the context yet.
u32 EvtDispatchPass(u32 now, u32 worker) {
    ED_ASSERT(worker != 0, "EvtContext", __LINE__);
    // A context runs at most once in a pass. If the pass has ticket 41, one queued with ticket 40
    // may run; put back with ticket 42 it fails the test below even if its time has come, so the
    // loop ends.
    u32 pass = NewTicket();
    OsLockEnter(&s_runLock);
    RunQueueReady();
    u32 boundResult = 0xFFFFFFFFu;
    u32 result = 0xFFFFFFFFu;
    u32 nextDue = 0;
    bool nextKnown = false;
    bool boundSeen = false;
    u32 clock = now;
    for (;;) {
        EvtContext* top = s_runQueue.Top();
        if (!top) {
            result = boundResult;
            break;
        }
        bool bound = (top->flags & EVT_FLAG_BOUND) != 0;
        if (bound) {
            // The first worker to meet the bound context keeps it for good. Another worker finding
            // it on top ends its pass without looking at the contexts behind it.
            if (top->boundWorker && top->boundWorker != worker) {
                result = 1;
                break;
            }
            top->boundWorker = worker;
            boundSeen = true;
            boundResult = 0;
            clock = now;
        } else {
            // Earlier steps in this pass may have taken a while, so the clock is read afresh for
            // unbound contexts.
            clock = ClockMs();
        }
        u64 budget = s_budgetUs;
        bool due = (i32)(pass - top->runNode.tieBreak) > 0 && (i32)(clock - top->runNode.key) >= 0;
        if (!due) {
            i32 ahead = (i32)(top->runNode.key - clock);
            result = ahead > 0 ? (u32)ahead : 0;
            if (bound && !budget) result = 0;
            break;
        }
        if (bound && budget) {
            i64 remaining = (i64)budget - (i64)CounterElapsedUs(top->frameStart);
            // With more than 250 us of the frame left, the pass ends and the worker comes back
            // later. A shorter rest is spun out here, under the run lock, so the frame does not
            // start early.
            if (remaining > 250) {
                result = 1;
                break;
            }
            while (remaining > 0) remaining = (i64)budget - (i64)CounterElapsedUs(top->frameStart);
            // Taken before the step, so the step's own time counts against the frame budget.
            top->frameStart = CounterNow();
        }
        // Taking the context out before unlocking keeps other workers from running it at the same
        // time. The lock is released for the step because handlers may call functions that take
        // it, such as EvtContextStop.
        s_runQueue.Remove(top->runNode.position);
        OsLockLeave(&s_runLock);
        u32 keep = EvtContextRun(top, clock);
        OsLockEnter(&s_runLock);
        if (keep) {
            u32 ticket = NewTicket();
            top->runNode.key = EvtContextNextDue(top);
            top->runNode.tieBreak = ticket;
            s_runQueue.Push(top);
        }
        if (!boundSeen && s_runQueue.Top()) {
            nextDue = s_runQueue.Top()->runNode.key;
            nextKnown = true;
        }
        if (bound && keep && budget) {
            i64 remaining = (i64)budget - (i64)CounterElapsedUs(top->frameStart);
            boundResult = remaining > 0 ? (u32)(remaining / 1000) : 0;
        }
    }
    // A context made but not yet queued is queued without waking anyone: it counts as queued.
    bool queued = s_runQueue.Top() != nullptr || s_users > s_runQueue.Count();
    OsLockLeave(&s_runLock);
    // The steps leave their context set on this thread; it is cleared so the worker does not carry
    // it into other work.
    PropSetThreadContext(nullptr);
    // The worker of the bound context sleeps here, briefly, and asks to be called again at once,
    // whatever longer wait was worked out.
    if (boundSeen && result != 0) {
        ExeSleep(result == 1 ? 0 : 1);
        result = 0;
    }
    if (nextKnown) {
        i32 ahead = (i32)(nextDue - clock);
        if (ahead > 0) {
            if ((u32)ahead < result) result = (u32)ahead;
            if (result > 16) result = 16;
        } else {
            result = 0;
        }
    } else if (queued && result > 16) {
        // A wake (a post, a timer) only moves a context's due time and cannot reach a
        // waiting worker: while contexts are queued the worker polls again within 16 ms.
        result = 16;
    }
    return result;
}

// One-shot timers on a context's engine clock, run just before its draw handlers.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Evt/EvtInternal.h"

// Keeps callbacks in a priority queue keyed by their due time on the engine clock. Adding pushes
// an entry and may wake the context, the run loop hands due entries a record of the elapsed time,
// and removal or teardown drops entries that have not run. An entry is allocated when added and
// freed by whichever routine takes it out of the queue.
void EvtTimerAdd(EvtHandler callback, u32 user, float seconds) {
    EvtContext* ctx = EvtGetContext();
    ED_ASSERT(ctx, "EvtTimer", __LINE__);
    ED_ASSERT(callback, "EvtTimer", __LINE__);
    float ms = seconds * 1000.0f;
    // Truncated toward zero; held within the clock's signed range.
    i32 delay = ms >= 2147483647.0f ? 0x7FFFFFFF : (ms <= -2147483648.0f ? (i32)0x80000000 : (i32)ms);
    EvtTimerEntry* entry = (EvtTimerEntry*)MemAlloc(sizeof(EvtTimerEntry), MEM_FLAG_ZERO, "EvtTimer", __LINE__);
    entry->callback = callback;
    entry->user = user;
    entry->start = ctx->engineTime;
    entry->node.key = ctx->engineTime + (u32)delay;
    ctx->timers.Push(entry);
    // The new entry need not be the earliest, so the wake time comes from the queue's top.
    if (!(ctx->flags & (EVT_FLAG_BOUND | EVT_FLAG_PLAYBACK))) EvtContextWakeAt(ctx, ctx->timers.Top()->node.key);
}

void EvtTimerRemove(EvtHandler callback, u32 user) {
    EvtContext* ctx = EvtGetContext();
    ED_ASSERT(ctx, "EvtTimer", __LINE__);
    // Linear scan that stops at the first match; a duplicate with the same callback and user stays
    // queued.
    for (u32 i = 0; i < ctx->timers.Count(); i++) {
        EvtTimerEntry* entry = ctx->timers.heap.data[i];
        if (entry->callback == callback && entry->user == user) {
            ctx->timers.Remove(i);
            MemFree(entry);
            return;
        }
    }
}

void EvtTimerRunDue(PriQ<EvtTimerEntry, EvtTimerOrder>* timers, u32 now) {
    static const EvtDispatchInfo s_info = {0, EVT_TIMER, 8, nullptr, nullptr};
    while (EvtTimerEntry* top = timers->Top()) {
        // The signed difference survives clock wrap: key 0x10 with now 0xFFFFFFF0 gives 32, so the
        // timer still waits.
        if ((i32)(top->node.key - now) > 0) break;
        EvtTimerRecord record;
        record.user = top->user;
        record.ms = now - top->start;
        record.seconds = (float)record.ms * 0.001f;
        record.zero = 0;
        EvtHandler callback = top->callback;
        // Unqueued and freed before the call, so the callback can add or remove timers without
        // meeting this entry.
        timers->Remove(0);
        MemFree(top);
        ED_ASSERT(callback, "EvtTimer", __LINE__);
        callback(&s_info, &record);
    }
}

u32 EvtTimerPeekDue(PriQ<EvtTimerEntry, EvtTimerOrder>* timers, u32* due) {
    EvtTimerEntry* top = timers->Top();
    if (!top) return 0;
    *due = top->node.key;
    return 1;
}

void EvtTimerFreeAll(PriQ<EvtTimerEntry, EvtTimerOrder>* timers) {
    while (EvtTimerEntry* top = timers->Top()) {
        timers->Remove(0);
        MemFree(top);
    }
    timers->heap.FreeStorage();
}

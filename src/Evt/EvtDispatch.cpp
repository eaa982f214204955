// Subscribers in priority order and the one road by which an event takes effect.
#include <stddef.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Evt/EvtInternal.h"
#include "Exe/ExeQuit.h"

// Keeps the list in falling priority, with equals in the order they were added: into 10, 5, 5 a
// new 7 goes before the first 5 and a new 5 goes to the end. Cursors of running dispatches are
// skipped, as their priority means nothing.
void EvtSubscriberAdd(List<EvtSubscriber>* list, EvtHandler handler, i32 priority) {
    EvtSubscriber* node = (EvtSubscriber*)MemAlloc(sizeof(EvtSubscriber), MEM_FLAG_ZERO, "EvtDispatch", __LINE__);
    node->mark = 0;
    node->handler = handler;
    node->priority = priority;
    ListLink::InitInNode(node, offsetof(EvtSubscriber, link));
    for (EvtSubscriber* n = list->HasNodes() ? list->First() : nullptr; n; n = list->Next(n)) {
        if (n->mark == 0 && n->priority < priority) {
            list->Link(node, 2, n);
            return;
        }
    }
    list->LinkLast(node);
}

// Removes the first match only, so a handler added twice has to be removed twice. The node is
// freed at once, even during a dispatch; EvtDispatchKind allows for this.
void EvtSubscriberRemove(List<EvtSubscriber>* list, EvtHandler handler) {
    for (EvtSubscriber* n = list->HasNodes() ? list->First() : nullptr; n; n = list->Next(n)) {
        if (n->mark == 0 && n->handler == handler) {
            list->Unlink(n);
            MemFree(n);
            return;
        }
    }
}

void EvtSubscriberFreeAll(List<EvtSubscriber>* list) {
    while (list->HasNodes()) {
        EvtSubscriber* n = list->First();
        list->Unlink(n);
        if (n->mark == 0) MemFree(n);  // cursors live on their dispatch's stack
    }
}

namespace {

// Works on the calling thread's context, so subscribing from a thread without one fails. EVT_TIMER
// is refused here: timer callbacks live in the context's timer heap.
List<EvtSubscriber>* ListOf(u32 kind) {
    EvtContext* ctx = EvtGetContext();
    ED_ASSERT(ctx, "EvtDispatch", __LINE__);
    ED_ASSERT(kind < EVT_LIST_COUNT, "EvtDispatch", __LINE__);
    ED_ASSERT(kind != EVT_TIMER, "EvtDispatch", __LINE__);
    return &ctx->subscribers[kind];
}

}  // namespace

void EvtSubscribe(u32 kind, EvtHandler handler, i32 priority) {
    List<EvtSubscriber>* list = ListOf(kind);
    ED_ASSERT(handler, "EvtDispatch", __LINE__);
    EvtSubscriberAdd(list, handler, priority);
}

void EvtUnsubscribe(u32 kind, EvtHandler handler) {
    List<EvtSubscriber>* list = ListOf(kind);
    ED_ASSERT(handler, "EvtDispatch", __LINE__);
    EvtSubscriberRemove(list, handler);
}

namespace {
// The cursor of a dispatch; unlinked however the dispatch ends.
struct DispatchCursor {
    List<EvtSubscriber>* list;
    EvtSubscriber node;
    ~DispatchCursor() { list->Unlink(&node); }
};
}  // namespace

// Calls the subscribers of one kind from the highest priority down until one sets handled. The
// place in the list is held by a cursor node on this stack, not by a pointer to a subscriber.
void EvtDispatchKind(EvtContext* ctx, u32 kind, u32 origin, u32 size, const void* data, EvtDrawRecord* out) {
    ED_ASSERT(kind < EVT_LIST_COUNT, "EvtDispatch", __LINE__);
    u32 handled = 0;
    EvtDispatchInfo info = {origin, kind, size, &handled, out};
    List<EvtSubscriber>* list = &ctx->subscribers[kind];
    DispatchCursor cursor;
    cursor.list = list;
    cursor.node.mark = 1;
    cursor.node.handler = nullptr;
    cursor.node.priority = 0;
    ListLink::InitInNode(&cursor.node, offsetof(EvtSubscriber, link));
    list->LinkFirst(&cursor.node);
    for (;;) {
        EvtSubscriber* n = list->Next(&cursor.node);
        if (!n) break;
        // The cursor moves past the subscriber before its handler is called, so the handler may
        // remove itself or others, and n is not touched after the call.
        list->Link(&cursor.node, 1, n);
        // Another cursor belongs to an outer dispatch of the same kind. With A, B, C and the outer
        // one inside B, a nested dispatch calls A and B, then stops at the outer cursor before C.
        if (n->mark != 0) break;
        n->handler(&info, data);
        if (handled) break;
    }
}

namespace {

// Replayed data is read from a file: an event whose data would break the engine's own
// state is dropped.
u32 ReplayedEventIsSound(EvtContext* ctx, u32 kind, u32 size, const void* data) {
    switch (kind) {
        case EVT_TICK:
            return (ctx->runFlags & EVT_FLAG_CLOCK_SET) != 0;
        case EVT_START: {
            // A start event is accepted only once, with a full header and a non-zero file time.
            // Ticks are refused until it has set the clock.
            if (size < EVT_START_HEADER_BYTES || (ctx->runFlags & EVT_FLAG_CLOCK_SET)) return 0;
            EvtStartData head;
            memcpy(&head, data, sizeof head);
            return (head.fileTimeLow | head.fileTimeHigh) != 0;
        }
        case EVT_POSTED: {
            // The word at offset 8 must equal the number of bytes after the 12-byte header: a size
            // of 20 needs 8. Testing the size first also keeps size - 12 from wrapping.
            if (size < 12) return 0;
            u32 inner;
            memcpy(&inner, (const u8*)data + 8, 4);
            return inner == size - 12;
        }
        default:
            return 1;
    }
}

}  // namespace

// Applies the engine's own effect of an event, then records it, then calls the subscribers, so
// handlers already see the new state. Live and replayed events both pass through here, which is
// what lets a playback repeat a recorded run.
void EvtRaise(EvtContext* ctx, u32 kind, u32 size, const void* data, u32 replayed, u32 live) {
    if (replayed && !ReplayedEventIsSound(ctx, kind, size, data)) {
        LogPrintfW(2, u"Event log file invalid");
        return;
    }
    EvtTrackInput(kind, size, data);
    EvtDrawRecord* out = nullptr;
    switch (kind) {
        case EVT_TICK: {
            u32 ms;
            memcpy(&ms, data, 4);
            ctx->engineTime = TimeEngineAdvance(ms);
            break;
        }
        case EVT_DRAW:
            // Due timers run before the draw handlers, at the engine time set by the last tick.
            EvtTimerRunDue(&ctx->timers, ctx->engineTime);
            // Cleared for each draw, so the check words and the interval come from this draw
            // alone. If no handler asks for a shorter interval, it stays at EVT_INTERVAL_MS.
            ctx->draw = {0, 0, EVT_INTERVAL_MS};
            out = &ctx->draw;
            break;
        case EVT_START: {
            EvtStartData head;
            memcpy(&head, data, sizeof head);
            TimeEngineSet(head.engineMs, ((u64)head.fileTimeHigh << 32) | head.fileTimeLow);
            // lastInputTime starts at the engine's start, so no input event can be dated before
            // it.
            ctx->engineTime = ctx->engineStart = ctx->lastInputTime = head.engineMs;
            ctx->runFlags |= EVT_FLAG_CLOCK_SET;
            break;
        }
        case EVT_SHUTDOWN:
            // Only marks the context. The subscribers are still called, and EvtContextStep
            // finishes the context once the step's events are done.
            ctx->runFlags |= EVT_FLAG_SHUT_DOWN;
            // The game's own end (its window closed): the first thread's wait for it is bounded
            // from now on, as for a quit asked from outside.
            if (ctx->flags & EVT_FLAG_BOUND) ExeMainQuitAsked();
            break;
        case EVT_DRAW_CHECK: {
            u32 words[2];
            memcpy(words, data, 8);
            // In a live run the words were just copied from ctx->draw and match. In a playback
            // they are the recorded ones, and a difference is reported with the recorded pair
            // first. The report goes straight to the subscribers, so it is not recorded.
            if (words[0] != ctx->draw.check0 || words[1] != ctx->draw.check1) {
                u32 differs[4] = {words[0], words[1], ctx->draw.check0, ctx->draw.check1};
                EvtDispatchKind(ctx, EVT_DRAW_CHECK_DIFFERS, 0, 16, differs, nullptr);
            }
            break;
        }
        default:
            break;
    }
    // Recorded before the handlers run, so an event raised by a handler lands after the one that
    // caused it. At the limit the whole record is dropped and the name cleared, so
    // EvtContextFinish writes no file.
    if (ctx->recordName[0] && !EvtGameRecordAppend(&ctx->record, kind, size, data, live)) {
        LogPrintf(2, "Game record reached its limit: nothing more is recorded");
        EvtGameRecordFree(&ctx->record);
        ctx->recordName[0] = 0;
    }
    // These two matter to the record and the engine only; subscribers never receive them from
    // here.
    if (kind == EVT_SYNC || kind == EVT_DRAW_CHECK) return;
    ctx->runFlags &= ~(EVT_FLAG_DISPATCH_REPLAYED | EVT_FLAG_DISPATCH_LIVE);
    if (replayed) ctx->runFlags |= EVT_FLAG_DISPATCH_REPLAYED;
    if (live) ctx->runFlags |= EVT_FLAG_DISPATCH_LIVE;
    u32 origin = (replayed ? (u32)EVT_ORIGIN_REPLAYED : 0u) | (live ? (u32)EVT_ORIGIN_LIVE : 0u);
    // Live input the window received a while before this step happened that long before the
    // engine time, in the order it came.
    bool input = false;
    switch (kind) {
    case EVT_CHAR:
    case EVT_KEY_DOWN:
    case EVT_KEY_UP:
    case EVT_MOUSE_RELATIVE:
    case EVT_BUTTON_DOWN:
    case EVT_MOUSE_MOVE:
    case EVT_BUTTON_UP:
    case EVT_WHEEL: input = true; break;
    default: break;
    }
    const u32 aged = input && ctx->inputAged && !replayed;
    const u32 age = ctx->inputAge;
    // An age belongs to one input event and is used up by it, so it cannot date a later one.
    if (input) ctx->inputAged = 0;
    const u32 savedTime = ctx->eventTime, savedTimed = ctx->eventTimed;
    if (aged) {
        // At engine time 5000 an age of 30 gives 4970. If the last input was at 4980, that is used
        // instead, so input times never run backwards, and none lies after the engine time.
        u32 at = ctx->engineTime - age;
        if ((i32)(at - ctx->lastInputTime) < 0) at = ctx->lastInputTime;
        if ((i32)(at - ctx->engineTime) > 0) at = ctx->engineTime;
        ctx->lastInputTime = at;
        ctx->eventTime = at;
        ctx->eventTimed = 1;
    } else {
        ctx->eventTimed = 0;
    }
    EvtDispatchKind(ctx, kind, origin, size, data, out);
    // A handler may raise further events that set their own time; putting the old values back
    // keeps the outer event's time right for its remaining handlers.
    ctx->eventTime = savedTime;
    ctx->eventTimed = savedTimed;
}

// Gives the time of the input event being handled if it is known, otherwise the current time.
// Unlike EvtGetContext, it also works on a thread without a context.
u32 EvtGetEventTime() {
    PropContext* prop = PropGetThreadContext();
    const EvtContext* ctx = prop ? (const EvtContext*)prop->slots[PROP_SLOT_EVENT] : nullptr;
    return ctx && ctx->eventTimed ? ctx->eventTime : TimeGetMs();
}

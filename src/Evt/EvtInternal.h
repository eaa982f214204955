// The event context record and the engine's functions shared between its files.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Types.h"
#include "Evt/Evt.h"
#include "Evt/EvtQueue.h"
#include "Evt/EvtRecord.h"
#include "Host/Os/OsLock.h"

struct PropContext;

struct EvtSubscriber {
    u32 mark;  // 0 a subscriber, 1 the cursor of a dispatch in progress
    EvtHandler handler;
    i32 priority;
    ListLink link;
};

struct EvtTimerEntry {
    EvtHandler callback;
    u32 user;
    u32 start;      // engine ms when added
    PriQNode node;  // key: due time in engine ms
};

// Timers by due time, compared by the sign of the difference.
struct EvtTimerOrder {
    static bool Before(const PriQNode* a, const PriQNode* b) { return (i32)(a->key - b->key) < 0; }
};

// Contexts by due time, then by ticket, both by the sign of the difference.
struct EvtRunOrder {
    static bool Before(const PriQNode* a, const PriQNode* b) {
        i32 d = (i32)(a->key - b->key);
        return d < 0 || (d == 0 && (i32)(a->tieBreak - b->tieBreak) < 0);
    }
};

enum : u32 {
    EVT_INTERVAL_MS = 600000,
    EVT_NAME_CHARS = 260,
    // A live-queue entry of the window bridge's own, never raised nor recorded: {u32 ms} how
    // long before the pump the window received the input event that follows it.
    EVT_INPUT_AGE = 0x7FFF,
};

struct EvtContext {
    // The flags given at creation (bound, playback, end when exhausted): fixed before the
    // context is published, so any thread may read them without a lock.
    u32 flags;
    // The flags that change while the context runs (clock set, shut down, the origin of
    // the dispatch under way): read and written on the context's own thread only.
    u32 runFlags;
    PropContext* prop;
    List<EvtSubscriber> subscribers[EVT_LIST_COUNT];
    EvtQueue live;
    EvtQueue replay;
    PriQ<EvtTimerEntry, EvtTimerOrder> timers;
    PriQNode runNode;  // key: due time (machine ms), tieBreak: ticket
    EvtDrawRecord draw;
    u32 lastRun;
    u32 startTime;
    u32 engineTime;
    u32 engineStart;
    // The time of the input event under dispatch (eventTimed 1 while it is dispatched), the
    // age the bridge gave the next live entry (inputAged 1 until it is raised) and the time
    // of the last input event raised, on the engine clock.
    u32 eventTime;
    u32 eventTimed;
    u32 inputAge;
    u32 inputAged;
    u32 lastInputTime;
    u64 frameStart;
    u32 mapId;
    EvtPlayer* player;
    EvtGameRecord record;
    OsLock syncLock;
    Array<u32> syncBits;
    u32 awaitedSync;
    u32 boundWorker;
    wchar recordName[EVT_NAME_CHARS];
};

// Both flag words, as the crash report shows them.
inline u32 EvtContextAllFlags(const EvtContext* context) { return context->flags | context->runFlags; }

// ---- core ----
u32 EvtContextRun(EvtContext* context, u32 now);
u32 EvtContextStep(EvtContext* context, u32 elapsed);
u32 EvtContextNextDue(EvtContext* context);
void EvtContextFinish(EvtContext* context);
void EvtDrainLiveQueue(EvtContext* context);

// ---- dispatch ----
void EvtRaise(EvtContext* context, u32 kind, u32 size, const void* data, u32 replayed, u32 live);
void EvtDispatchKind(EvtContext* context, u32 kind, u32 origin, u32 size, const void* data, EvtDrawRecord* out);
void EvtSubscriberAdd(List<EvtSubscriber>* list, EvtHandler handler, i32 priority);
void EvtSubscriberRemove(List<EvtSubscriber>* list, EvtHandler handler);
void EvtSubscriberFreeAll(List<EvtSubscriber>* list);

// ---- timers ----
void EvtTimerRunDue(PriQ<EvtTimerEntry, EvtTimerOrder>* timers, u32 now);
u32 EvtTimerPeekDue(PriQ<EvtTimerEntry, EvtTimerOrder>* timers, u32* due);
void EvtTimerFreeAll(PriQ<EvtTimerEntry, EvtTimerOrder>* timers);

// ---- window input ----
void EvtOsPump(EvtQueue* live);
struct OsInputRecord;
void EvtOsTranslate(OsInputRecord* record, EvtQueue* live);
void EvtTrackInput(u32 kind, u32 size, const void* data);
void EvtReleaseMouse(EvtQueue* live);
// Clears both input states (the process starts with them empty).
void EvtOsReset();

// ---- test seams ----
// Clocks of the engine: the machine's millisecond clock and a microsecond counter for the
// frame limit. Null restores the real ones.
void EvtTestSetClocks(u32 (*ms)(), u64 (*us)());
// Whether the first context registers the dispatcher with the worker pool (default 1);
// with 0, tests call EvtDispatchPass themselves.
void EvtTestUsePool(u32 on);
u32 EvtTestUserCount();
// The frame limit last set (frames a second, 0 none).
u32 EvtTestFpsLimit();
// Between test runs of the engine: clears the quit flag, the frame limit and the shutdown
// hook (no context may be alive).
void EvtTestReset();

// Timed events on the avatar clock: fired into an avatar looked up when they fall due, or
// into a callback.
#include <new>

#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"

namespace {

// Orders pending triggers by due time in a heap and fires them as AvTriggerAdvance moves the clock
// on. Schedule makes a trigger and pushes it; firing, cancelling and shutdown take it off the heap
// before it is freed. Triggers are owned here, so a caller's pointer is dead once its trigger has
// fired or been cancelled.
struct DueOrder {
    static bool Before(const PriQNode* a, const PriQNode* b) {
        return ((const CTrigger*)a)->due < ((const CTrigger*)b)->due;
    }
};

struct Triggers {
    double clock = 0;
    PriQ<CTrigger, DueOrder> heap;
};
Triggers* g_trig;
Triggers& T() {
    if (!g_trig) {
        g_trig = new Triggers;
        // The node sits at offset 0, as the cast in DueOrder also needs.
        g_trig->heap.SetNodeOffset(0);
    }
    return *g_trig;
}

void UnlinkDependents(CTrigger* t) {
    while (t->dependents.HasNodes()) t->dependents.Unlink(t->dependents.First());
}

void UnlinkAvatar(CTrigger* t) {
    ListLink::Unlink(&t->avatarLink);
    t->avatarLink = ListLink();
}

void Detach(CTrigger* t) {
    if (t->node.owner) T().heap.Remove(t->node.position);
    UnlinkAvatar(t);
}

void Free(CTrigger* t) {
    UnlinkDependents(t);
    UnlinkAvatar(t);
    delete t;
}

void Fire(CTrigger* t) {
    // Set before the call so that AvTriggerCancel from inside it only detaches; freeing is left to
    // the caller of Fire, which still uses t.
    t->fired = 1;
    if (t->agent) {
        if (AvAgent* av = AvManagerFindAvatar(t->agent)) av->OnTrigger(t);
    } else if (t->callback) {
        t->callback(t);
    }
    Detach(t);
}

CTrigger* Schedule(u32 kind, u32 agent, AvTriggerCallback callback, float delay, u32 v1, u32 v2) {
    CTrigger* t = new CTrigger;
    t->due = (float)(T().clock + delay);
    t->agent = agent;
    t->fired = 0;
    t->kind = kind;
    t->callback = callback;
    t->value1 = v1;
    t->value2 = v2;
    t->dependents.SetLinkOffset(0);
    T().heap.Push(t);
    return t;
}

}  // namespace

void AvTriggerClockReset() { T().clock = 0; }
double AvTriggerClock() { return T().clock; }

CTrigger* AvTriggerAddForAgent(u32 kind, u32 agent, float delay, u32 value1, u32 value2) {
    return Schedule(kind, agent, nullptr, delay, value1, value2);
}

CTrigger* AvTriggerAddCallback(u32 kind, AvTriggerCallback callback, float delay, u32 value1, u32 value2) {
    // Agent 0 makes Fire take the callback branch.
    return Schedule(kind, 0, callback, delay, value1, value2);
}

void AvTriggerAdvance(float seconds) {
    Triggers& tr = T();
    tr.clock += seconds;
    // The top is read afresh after each event, so a trigger that the event schedules fires in this
    // same advance when its due time has already come.
    while (CTrigger* t = tr.heap.Top()) {
        if ((double)t->due > tr.clock) break;
        Fire(t);
        Free(t);
    }
}

void AvTriggerFireNow(CTrigger* trigger) {
    Fire(trigger);
    Free(trigger);
}

void AvTriggerCancel(CTrigger* trigger) {
    Detach(trigger);
    if (!trigger->fired) Free(trigger);
}

void AvTriggerShutdown() {
    Triggers& tr = T();
    while (CTrigger* t = tr.heap.Top()) {
        tr.heap.Remove(0);
        Free(t);
    }
    tr.heap.heap.FreeStorage();
}

u32 AvTriggerCount() { return T().heap.Count(); }

// The world timers: a millisecond clock per agent world and a heap of its due timer objects,
// ordered by due time (by signed difference, so the clock may wrap), then by tie-break word.
#include <stddef.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgInternal.h"

namespace {

const char kTimerSrc[] = "AgTimer";

// From this many objects fired at one instant on, an object may no longer be scheduled for
// that instant again: a timer that keeps rescheduling itself for now is a broken invariant.
const u32 kBurstCount = 3072;
// Past this many objects at one instant a line is logged (once per instant); they still fire.
const u32 kCrowdCount = 4096;

}  // namespace

AgTimerObject::~AgTimerObject() {
    if (timer.q.owner) ((PriQ<AgTimerNode>*)timer.q.owner)->Remove(timer.q.position);
}

void AgTimer::Init() {
    running = 0;
    burst = 0;
    heap.heap.Construct();
    heap.SetNodeOffset((i32)offsetof(AgTimerNode, q));
    time = 0;
}

void AgTimer::Destroy() {
    // Objects still queued leave the heap (they are not destroyed here).
    while (heap.Count()) heap.Remove(heap.Count() - 1);
    heap.heap.FreeStorage();
}

void AgTimer::Schedule(AgTimerObject* object, u32 due) {
    AgTimerNode* node = &object->timer;
    if (node->q.owner) {
        ED_ASSERT(node->q.owner == &heap, kTimerSrc, __LINE__);
        heap.Remove(node->q.position);
    }
    ED_ASSERT((i32)(due - time) >= 0, kTimerSrc, __LINE__);
    ED_ASSERT(!burst || (i32)(due - time) > 0, kTimerSrc, __LINE__);
    node->q.key = due;
    heap.Push(node);
}

void AgTimer::Cancel(AgTimerObject* object) {
    AgTimerNode* node = &object->timer;
    if (!node->q.owner) return;
    ED_ASSERT(node->q.owner == &heap, kTimerSrc, __LINE__);
    heap.Remove(node->q.position);
}

void AgTimer::SetTime(u32 t) {
    u32 delta = t - time;
    for (u32 i = 0; i < heap.Count(); i++) heap.heap.data[i]->q.key += delta;
    time = t;
    // A due time that moved onto 0 (no time) is a millisecond later, in its place in the heap.
    for (u32 i = 0; i < heap.Count(); i++) {
        AgTimerNode* node = heap.heap.data[i];
        if (node->q.key) continue;
        node->q.key = 1;
        heap.Update(node);
        i = (u32)-1;  // positions changed: look again from the top
    }
}

i32 AgTimer::Advance(i32 ms) {
    ED_ASSERT(ms >= 0, kTimerSrc, __LINE__);
    ED_ASSERT(!running, kTimerSrc, __LINE__);
    running = 1;
    u32 remaining = (u32)ms;
    u32 sameInstant = 0;
    AgNotify* notify = &AgGetContext()->notify;
    AgTimerNode* next = nullptr;
    for (;;) {
        notify->Flush();
        next = heap.Top();
        if (!next) break;
        i32 d = (i32)(next->q.key - time);
        if (d == 0) {
            sameInstant++;
            if (sameInstant >= kBurstCount) burst = 1;
            if (sameInstant == kCrowdCount)
                LogPrintf(2, "Agent timer: more than %u objects due at %u", kCrowdCount - 1, time);
        } else {
            ED_ASSERT(d > 0, kTimerSrc, __LINE__);
            if ((u32)d > remaining) break;
            time += (u32)d;
            remaining -= (u32)d;
            sameInstant = 0;
            burst = 0;
        }
        // The object leaves the heap before it fires; it schedules itself again as it needs.
        heap.Remove(next->q.position);
        next->object->OnTimer();
    }
    if (remaining) {
        burst = 0;
        time += remaining;
    }
    i32 result = next ? (i32)(next->q.key - time) : -1;
    ED_ASSERT(result != 0, kTimerSrc, __LINE__);
    running = 0;
    return result;
}

// The placement container and the frame queue.
#include "Ui/UiFrameQueue.h"

#include <algorithm>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Engine/Controls/Ctl.h"
#include "Pr/Pr.h"

namespace {

// Places child frames at one anchor and, on top of that, runs a queue across containers in which a
// single frame is current at a time. A queued child is created hidden and numbered; if nothing is
// current, Show brings it up, otherwise it waits until Dequeue releases the current frame and
// PickNext chooses a successor. Children steer this through notify codes 6 to 11, and the queue
// talks back with requests 70 to 72. The current frame, the held frame, the sorted container list
// and the counter are shared by all queue containers, while a child's own number sits in its frame
// user data, which the child therefore must not use for itself.
const char kUiFrameQueueSrc[] = "UiFrameQueue";
// Marks a child that has left the queue. NextSequence skips this value, so a real number is never
// mistaken for it.
const u32 kNotQueued = 0xFFFFFFFFu;

// Requests of the container, of the queue and those a queued frame receives.
enum : u32 {
    REQ_CREATE = 70,
    REQ_DESTROY_CHILD = 71,
    REQ_GET_CHILD = 72,
    REQ_QUEUE_CLEAR = 73,
    REQ_QUEUE_REMOVE = 74,
    REQ_QUEUE_CREATE = 75,
    REQ_QUEUE_GET = 77,
    // This and the two below go to a queued child and not to a container, so sharing the numbers
    // 70 to 72 with the requests above is no clash.
    REQ_CHILD_SHOWN = 70,
    REQ_CHILD_SHOULD_HIDE = 71,
    REQ_CHILD_WAITING = 72,
};

struct QueueEntry {
    HFrame container;
    // Priority 5 gives key -6 and priority 0 gives key -1, so 5 sorts ahead. Unlike a negation,
    // the complement cannot overflow for the smallest i32.
    i32 key;  // the complement of the priority: ascending keys put the highest priority first
};
std::vector<QueueEntry> g_queues;
HFrame g_current;
HFrame g_held;  // the current frame while the one before it still fades out at its place
u32 g_sequence;

u32 Sequence(HFrame f) { return (u32)FrGetUserData(f); }
void SetSequence(HFrame f, u32 value) { FrSetUserData(f, value); }

u32 NextSequence() {
    u32 next = g_sequence + 1;
    if (next == kNotQueued) next = 0;
    g_sequence = next;
    return next;
}

void PostShowing(u32 showing) { FrPostNotice(UI_NOTICE_QUEUE_SHOWING, &showing, nullptr); }

// Whether a child of a container other than `except` is in view: the frames of a container
// all stand at the same place.
bool OtherShown(HFrame container, HFrame except) {
    // A frame already being destroyed does not count, so a closing child does not hold up its
    // successor.
    for (HFrame f = FrGetRelative(container, FR_REL_FIRST_CREATED, 0); f;
         f = FrGetRelative(container, FR_REL_NEXT_CREATED, f))
        if (f != except && FrIsShown(f) && !FrIsDestroying(f)) return true;
    return false;
}

void Relayout(HFrame container) {
    FrUpdateLayout(container);
    FrInvalidateLayout(container);
}

// The current frame comes into view once no other frame of its container is: one put aside
// without hiding (an item fading out) keeps the place until it goes, so that the two are
// never seen over each other. The current frame is told at once and runs meanwhile.
void Show(HFrame frame) {
    // Set before the message below, so that a child which queues or closes something while
    // handling it already finds itself current.
    g_current = frame;
    HFrame container = FrGetParent(frame);
    g_held = OtherShown(container, frame) ? frame : 0;
    if (!g_held) FrShow(frame, 1);
    FrSendMsg(frame, REQ_CHILD_SHOWN, nullptr, nullptr);
    // The child may destroy itself inside the message; then there is nothing left to announce or
    // lay out.
    if (!FrIsValid(frame)) return;
    PostShowing(1);
    Relayout(container);
}

void ShowHeld(HFrame container) {
    // Shows the held frame only if it is still current, belongs to this container and has the
    // place to itself. REQ_CHILD_SHOWN is not sent again, because Show sent it when the frame
    // became current.
    if (!g_held || g_held != g_current || FrGetParent(g_held) != container || OtherShown(container, g_held)) return;
    FrShow(g_held, 1);
    g_held = 0;
    Relayout(container);
}

// The first queued child of a container in sibling order.
HFrame FirstQueued(HFrame container) {
    for (HFrame f = FrGetRelative(container, FR_REL_FIRST_CREATED, 0); f;
         f = FrGetRelative(container, FR_REL_NEXT_CREATED, f))
        if (Sequence(f) != kNotQueued && !FrIsDestroying(f)) return f;
    return 0;
}

// The list is sorted by key, so containers of equal priority stand together and form one level.
// Within a level the smallest number wins, and a lower level is looked at only when the one above
// offers nothing. With numbers 8 and 3 waiting at priority 5 and number 1 at priority 0, the frame
// numbered 3 is shown.
void PickNext() {
    HFrame best = 0;
    for (size_t i = 0; i < g_queues.size();) {
        i32 level = g_queues[i].key;
        for (; i < g_queues.size() && g_queues[i].key == level; i++) {
            HFrame container = g_queues[i].container;
            if (FrIsDestroying(container)) continue;
            HFrame f = FirstQueued(container);
            if (f && (!best || Sequence(f) < Sequence(best))) best = f;
        }
        if (best) break;
    }
    if (best) Show(best);
}

void Dequeue(HFrame child, bool hide) {
    // Marked first, so that PickNext below cannot choose the same child again.
    SetSequence(child, kNotQueued);
    FrMoveSibling(child, 1, 0);
    // When hide is false the child stays in view for its own fade, and Show then holds its
    // successor back. When it is true, the 0 is posted before PickNext, so listeners hear 0 and
    // then 1 if another frame follows.
    if (hide) {
        FrShow(child, 0);
        PostShowing(0);
    }
    if (child == g_current) {
        g_current = g_held = 0;
        PickNext();
    }
}

void Requeue(HFrame child) {
    // A child that still waits keeps its number and so its turn. One that had left the queue gets
    // a fresh number and lines up behind those already waiting.
    if (child == g_current || Sequence(child) != kNotQueued) return;
    SetSequence(child, NextSequence());
    FrMoveSibling(child, 1, 0);
    if (!g_current) PickNext();
}

void Register(HFrame container, i32 priority) {
    // Numbers need to be comparable only among registered containers, so counting starts over when
    // there are none.
    if (g_queues.empty()) g_sequence = 0;
    QueueEntry e{container, ~priority};
    // A new container lands ahead of others with the same key. That order has no effect on the
    // choice, since PickNext compares numbers across the whole level.
    auto at = std::lower_bound(g_queues.begin(), g_queues.end(), e.key,
                               [](const QueueEntry& q, i32 key) { return q.key < key; });
    g_queues.insert(at, e);
}

void Unregister(HFrame container) {
    auto at = std::find_if(g_queues.begin(), g_queues.end(),
                           [container](const QueueEntry& q) { return q.container == container; });
    if (at == g_queues.end()) {
        EdAssertFail("container", kUiFrameQueueSrc, ED_LINE(115));
        return;
    }
    g_queues.erase(at);
    // A stale current frame would keep CreateQueued and Requeue from showing anything in the
    // remaining containers.
    if (g_current && !FrIsValid(g_current)) g_current = g_held = 0;
}

u32 OtherChildren(HFrame container, HFrame except) {
    u32 n = 0;
    for (HFrame f = FrGetRelative(container, FR_REL_FIRST_CREATED, 0); f;
         f = FrGetRelative(container, FR_REL_NEXT_CREATED, f))
        n += f != except;
    return n;
}

HFrame CreateQueued(HFrame container, const UiPlacementChildDesc* desc) {
    HFrame child = 0;
    // Goes through the container's own request 70, which the queue procedure leaves to its base,
    // the placement container.
    FrSendMsg(container, REQ_CREATE, (void*)desc, &child);
    if (!child) return 0;
    // Hidden before it is decided whether it may show, so a waiting frame does not stand over the
    // current one.
    FrShow(child, 0);
    SetSequence(child, NextSequence());
    if (!g_current) Show(child);
    else if (FrGetParent(g_current) == container) FrSendMsg(g_current, REQ_CHILD_WAITING, nullptr, nullptr);
    return child;
}

void RemoveQueued(HFrame container, u32 childId) {
    HFrame child = FrGetChild(container, childId);
    if (!child) return;
    // A hidden child is merely waiting and can be destroyed outright. The held frame is hidden
    // too, but it has been told that it is current, so it is asked to leave like a shown one. A
    // shown child that already left the queue gets no second request.
    if (!FrIsShown(child) && child != g_held) {
        FrDestroy(child);
    } else if (Sequence(child) != kNotQueued) {
        // The child may write 0 here to stay in view while it leaves. It may also destroy itself
        // in the handler, hence the validity test before Dequeue.
        u32 hide = 1;
        FrSendMsg(child, REQ_CHILD_SHOULD_HIDE, nullptr, &hide);
        if (FrIsValid(child)) Dequeue(child, hide != 0);
    }
}

void OnChildNotify(HFrame container, const FrNotifyRecord* n) {
    HFrame child = n->frame;
    if (!child || FrGetParent(child) != container) return;
    switch (n->code) {
    case FR_NOTIFY_DESTROYED:
        Dequeue(child, true);
        // Style 4096 makes a container close together with its last child. Otherwise the place
        // that came free goes to a held frame.
        if (FrTestStyle(container, 4096) && !FrIsDestroying(container) && !OtherChildren(container, child))
            FrDestroy(container);
        else ShowHeld(container);
        break;
    case 6:
        Dequeue(child, true);
        ShowHeld(container);
        break;
    // The child leaves the queue but stays visible, so the place is still taken; its later code 8
    // hides it and lets the held frame in.
    case 7: Dequeue(child, false); break;
    case 8:
        FrShow(child, 0);
        PostShowing(0);
        if (child == g_held) g_held = 0;
        ShowHeld(container);
        break;
    case 9: Requeue(child); break;
    case 10:
        if (n->out) *(u32*)n->out = child == g_current ? 1 : 0;
        break;
    // Looks only at later siblings in the same container; frames waiting in other containers do
    // not count.
    case 11: {
        u32 later = 0;
        for (HFrame f = FrGetRelative(container, FR_REL_NEXT_CREATED, child); f && !later;
             f = FrGetRelative(container, FR_REL_NEXT_CREATED, f))
            later = Sequence(f) != kNotQueued;
        if (n->out) *(u32*)n->out = later;
        break;
    }
    default: break;
    }
}

void Arrange(HFrame container, u32 bits, const float* msg) {
    float w = msg[0], h = msg[1];
    for (HFrame f = FrGetRelative(container, FR_REL_FIRST_CREATED, 0); f;
         f = FrGetRelative(container, FR_REL_NEXT_CREATED, f)) {
        FrSize size{0, 0};
        FrGetLayoutSize(&size, f, FrSize{w, h});
        // In a container of 800 by 600, a child of 200 by 100 with the right and top bits lands at
        // 600, 500; with no bits it lands at 300, 250. Left wins over right and top over bottom if
        // both are set.
        float x = bits & UI_PLACE_LEFT ? 0 : bits & UI_PLACE_RIGHT ? w - size.w : (w - size.w) / 2;
        // Frame coordinates grow upward: the top edge is at the container's height.
        float y = bits & UI_PLACE_TOP ? h - size.h : bits & UI_PLACE_BOTTOM ? 0 : (h - size.h) / 2;
        FrSetRectAnchored(f, FrPoint{x, y}, size);
    }
}

}  // namespace

u32 UiPlacementContainerProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: FrSetMouseFlags(frame, 0, 0xFFFFFFFFu); break;
    case FR_MSG_RECT_CHANGED: {
        // {x, y (lower left), width, height, parent width, parent height}
        const float* m = (const float*)in;
        // Turns the lower-left origin into a distance from the parent's top edge: with a parent
        // 600 high, a frame at 50 that is 100 high gives 450.
        const float position[2] = {m[0], m[5] - (m[1] + m[3])};
        const float size[2] = {m[2], m[3]};
        const float parent[2] = {m[4], m[5]};
        u32 bits = PrWindowAnchor(position, size, parent, 0);
        // The anchor bits are kept in the frame's parameter, where Arrange reads them. The layout
        // is redone only when they change.
        if (bits != (u32)*record->param) {
            *record->param = bits;
            FrInvalidateLayout(frame);
        }
        break;
    }
    case FR_MSG_ARRANGE: Arrange(frame, (u32)*record->param, (const float*)in); return 0;
    case FR_MSG_MEASURE: {
        // Asks for all the space it is offered, so that the children have the full area to be
        // anchored in.
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (m->wanted) *m->wanted = FrSize{m->w, m->h};
        return 0;
    }
    case REQ_CREATE: {
        const UiPlacementChildDesc* d = (const UiPlacementChildDesc*)in;
        HFrame child = FrCreate(frame, d->style | 0x300, d->childId, d->proc, d->param, nullptr);
        if (out) *(HFrame*)out = child;
        return 1;
    }
    case REQ_DESTROY_CHILD: {
        // The id travels as the value of the in pointer and is not an address to read from.
        HFrame child = FrGetChild(frame, (u32)(uintptr_t)in);
        if (!child) EdAssertFail("child", kUiFrameQueueSrc, ED_LINE(236));
        else FrDestroy(child);
        return 1;
    }
    case REQ_GET_CHILD:
        if (!out) EdAssertFail("out", kUiFrameQueueSrc, ED_LINE(241));
        else *(HFrame*)out = FrGetChild(frame, (u32)(uintptr_t)in);
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiFrameQueueProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = UiPlacementContainerProc; break;
    case FR_MSG_CREATE: {
        // The in record holds the creation parameter, which is itself a pointer to the priority;
        // both levels may be null, and the priority is then 0.
        const i32* priority = in ? *(const i32* const*)in : nullptr;
        Register(frame, priority ? *priority : 0);
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        break;
    }
    case FR_MSG_DESTROY: Unregister(frame); break;
    case FR_MSG_NOTIFY: OnChildNotify(frame, (const FrNotifyRecord*)in); break;
    case REQ_QUEUE_CLEAR: FrDestroyChildren(frame); return 1;
    case REQ_QUEUE_REMOVE: RemoveQueued(frame, (u32)(uintptr_t)in); return 1;
    case REQ_QUEUE_CREATE: {
        HFrame child = CreateQueued(frame, (const UiPlacementChildDesc*)in);
        if (out) *(HFrame*)out = child;
        return 1;
    }
    case REQ_QUEUE_GET:
        if (!out) EdAssertFail("out", kUiFrameQueueSrc, ED_LINE(268));
        else *(HFrame*)out = FrGetChild(frame, (u32)(uintptr_t)in);
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

HFrame UiPlacementCreateChild(HFrame container, u32 style, u32 childId, FrProc proc, uintptr_t param) {
    UiPlacementChildDesc d{style, childId, proc, param};
    HFrame child = 0;
    FrSendMsg(container, REQ_CREATE, &d, &child);
    return child;
}

HFrame UiPlacementGetChild(HFrame container, u32 childId) {
    HFrame child = 0;
    FrSendMsg(container, REQ_GET_CHILD, (void*)(uintptr_t)childId, &child);
    return child;
}

// A held frame counts as current as well, although it is not in view yet.
HFrame UiFrameQueueCurrent() { return g_current; }

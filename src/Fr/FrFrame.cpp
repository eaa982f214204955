// The frame table, creation and destruction, the procedure stack and message delivery.
#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Fr/FrInt.h"

#undef FR_FAIL  // defined by each file with its own name
#define FR_FAIL() EdAssertFail("", "FrFrame", __LINE__)

namespace {

// Slot value of a destroyed frame whose handle is not yet released. It differs from null, the
// value of a free slot, but FrIsValid rejects both.
FrameRecord* const kDying = (FrameRecord*)~(uintptr_t)0;

// A handle is an index into slots. Slot 0 stays null, so handle 0 means no frame. A destroyed
// frame's index waits in pending and moves to freeIndexes in FrReleasePendingHandles, so a stale
// handle cannot name a new frame before then.
struct FrameTable {
    std::vector<FrameRecord*> slots{nullptr};
    std::vector<u32> freeIndexes;
    std::vector<u32> pending;
    u32 live = 0;
};
FrameTable g_table;

// Every procedure seen, sorted by address.
std::vector<FrProc> g_registry;

bool ProcLess(FrProc a, FrProc b) { return (uintptr_t)a < (uintptr_t)b; }

// Class messages concern no frame: the handle is 0 and param points at a local zero that is gone
// after the call.
u32 CallClass(FrProc proc, u32 message, void* in) {
    uintptr_t zero = 0;
    FrMsgRecord rec{0, message, &zero, 0, 0, 0};
    return proc(&rec, in, nullptr);
}

void RegistryMeet(FrProc proc) {
    auto it = std::lower_bound(g_registry.begin(), g_registry.end(), proc, ProcLess);
    if (it != g_registry.end() && *it == proc) return;
    // Inserted before the call, so that a procedure which creates frames of its own class while
    // handling the message is not sent it twice.
    g_registry.insert(it, proc);
    CallClass(proc, FR_MSG_CLASS_FIRST, nullptr);
}

void RegistryEnd() {
    std::vector<FrProc> procs;
    // The list is emptied first, so a procedure met again during these calls is registered afresh
    // and the loop's copy stays intact.
    procs.swap(g_registry);
    for (size_t i = procs.size(); i-- > 0;) CallClass(procs[i], FR_MSG_CLASS_END, nullptr);
}

HFrame HandleAlloc(FrameRecord* record) {
    u32 index;
    if (!g_table.freeIndexes.empty()) {
        index = g_table.freeIndexes.back();
        g_table.freeIndexes.pop_back();
        g_table.slots[index] = record;
    } else {
        index = (u32)g_table.slots.size();
        g_table.slots.push_back(record);
    }
    g_table.live++;
    return index;
}

// The record's param points into the entries vector, so the pointer holds only while that vector
// is not reallocated and the frame lives.
u32 CallEntry(FrameRecord* frame, u32 index, u32 message, void* in, void* out) {
    if (index >= frame->entries.size() || !frame->entries[index].proc) FR_FAIL();
    FrProcEntry& e = frame->entries[index];
    FrMsgRecord rec{frame->handle, message, &e.param, frame->style, e.flags, index};
    return e.proc(&rec, in, out);
}

// Message 9 or 11 to one entry, with index 0 in the record.
void CallStack(FrameRecord* frame, u32 index, u32 message, void* in) {
    FrProcEntry& e = frame->entries[index];
    FrMsgRecord rec{frame->handle, message, &e.param, frame->style, e.flags, 0};
    e.proc(&rec, in, nullptr);
}

}  // namespace

u32 FrIsValid(HFrame frame) {
    if (frame >= g_table.slots.size()) return 0;
    FrameRecord* r = g_table.slots[frame];
    return r != nullptr && r != kDying;
}

// For handles that must be valid: a stale or zero handle fails here. Code that tolerates one asks
// FrIsValid first.
FrameRecord* FrResolve(HFrame handle) {
    if (!FrIsValid(handle)) FR_FAIL();
    return g_table.slots[handle];
}

u32 FrLiveFrameCount() { return g_table.live; }

// Makes the handles of destroyed frames available again. After this a stale handle may name a
// different frame, so it must run when none are held over.
void FrReleasePendingHandles() {
    for (u32 h : g_table.pending) {
        g_table.slots[h] = nullptr;
        g_table.freeIndexes.push_back(h);
    }
    g_table.pending.clear();
}

void FrTableReset() {
    // The table does not free records, so all frames, the root included, must be destroyed before.
    if (g_table.live != 0) FR_FAIL();
    g_table = FrameTable{};
}

// ---- state ----

void FrSetStateFlags(FrameRecord* frame, u32 set, u32 clear, u32 toggle) {
    u32 old = frame->state;
    // Clear comes first, then set, then toggle. State 0x5 with clear 0x1, set 0x2 and toggle 0x4
    // becomes 0x2, and the changed bits passed on are 0x7.
    u32 now = ((old & ~clear) | set) ^ toggle;
    // Stored before the calls below, so code that reads the frame's state from them sees the new
    // value.
    frame->state = now;
    if (now == old) return;
    FrCacheStateChanged(frame, now, now ^ old);
    FrContentStateChanged(frame, now, now ^ old);
    FrKeyStateChanged(frame, now, now ^ old);
    FrMouseStateChanged(frame, now, now ^ old);
}

// ---- creation ----

namespace {

FrameRecord* RecordNew(FrameRecord* parent, u32 style, u32 childId, const wchar* name) {
    FrameRecord* r = new FrameRecord;
    FrCachePartCreated(r);
    r->childId = childId;
    r->handle = HandleAlloc(r);
    FrRelationAttach(r, parent, childId, name);
    FrTextPartCreated(r);
    FrContentPartCreated(r);
    r->style = style;
    // Assigned directly, so the listeners in FrSetStateFlags are not called for the initial state.
    r->state = FR_STATE_INITIAL;
    FrRectQueue(r);
    return r;
}

}  // namespace

// The root has no procedures and no parent, so no messages or notifications are sent for it.
FrameRecord* FrRootCreate() {
    FrameRecord* r = RecordNew(nullptr, 0, 0, nullptr);
    FrSetStateFlags(r, FR_STATE_ALIVE, 0, 0);
    return r;
}

// Builds the record, collects the procedure chain, then sends create to each procedure from the
// innermost base outward. Returns null when the frame was destroyed during its own creation, so
// callers must test the result.
FrameRecord* FrFrameCreate(FrameRecord* parent, u32 style, u32 childId, FrProc proc, uintptr_t param,
                           const wchar* name) {
    if (!parent) parent = FrGetRoot();
    FrameRecord* r = RecordNew(parent, style, childId, name);

    // Class query: the given procedure first, then each base it names.
    std::vector<uintptr_t> params;
    FrProc p = proc;
    uintptr_t pparam = param;
    u32 flags = 0;
    while (p) {
        RegistryMeet(p);
        r->entries.push_back(FrProcEntry{p, 0, flags});
        params.push_back(pparam);
        FrProc base = nullptr;
        u32 baseFlags = 0;
        // A base receives the same parameter as the procedure that named it, unless the query
        // changes it.
        uintptr_t baseParam = pparam;
        // The query gets a pointer to the style and may change it, which is why the hidden and
        // disabled bits are read further down.
        FrClassInfo info{parent->handle, &r->style, pparam, &base, &baseFlags, &baseParam};
        CallClass(p, FR_MSG_CLASS_QUERY, &info);
        // The active flag is set only as an entry is created, so a class may not supply it. A
        // procedure naming itself as base would loop for ever.
        if ((baseFlags & FR_ACTIVE) || base == p) FR_FAIL();
        p = base;
        pparam = baseParam;
        flags = baseFlags;
    }
    // The chain was collected from the given procedure down. Reversed, the innermost base is entry
    // 0 and the given procedure is on top, where FrMsgSend starts.
    std::reverse(r->entries.begin(), r->entries.end());

    FrKeyFrameCreated(r);
    FrMouseFrameCreated(r);
    FrRelationSetUp(r);
    FrContentSetUp(r);
    u32 set = 0;
    if (r->style & FR_STYLE_HIDDEN) set |= FR_STATE_HIDDEN;
    if (r->style & FR_STYLE_DISABLED) set |= FR_STATE_DISABLED;
    FrSetStateFlags(r, set, 0, 0);

    HFrame h = r->handle;
    // Taken before the loop, so that entries a create handler pushes are left out; FrSetProc has
    // already sent them their create message.
    size_t n = r->entries.size();
    for (size_t i = 0; i < n; i++) {
        if (!FrIsValid(h)) return nullptr;
        if (i >= r->entries.size() || !r->entries[i].proc) continue;
        // Set just before the create message, so messages sent meanwhile skip the outer procedures
        // not yet created.
        r->entries[i].flags |= FR_ACTIVE;
        // params was not reversed: with 3 entries, entry 0 takes params[2].
        uintptr_t cp = params[n - 1 - i];
        CallStack(r, (u32)i, FR_MSG_CREATE, &cp);
    }
    if (!FrIsValid(h)) return nullptr;
    // From here on the frame may be destroyed; DestroyBegin fails without this bit.
    FrSetStateFlags(r, FR_STATE_ALIVE, 0, 0);
    FrMsgNotify(r, FR_NOTIFY_CREATED, nullptr, nullptr);
    // A handler may have destroyed the frame, and r would then point at freed memory, so the saved
    // handle is tested instead.
    if (!FrIsValid(h)) return nullptr;
    FrMsgSend(r, FR_MSG_CREATED, nullptr, nullptr);
    if (!FrIsValid(h)) return nullptr;
    return r;
}

HFrame FrCreate(HFrame parent, u32 style, u32 childId, FrProc proc, uintptr_t param, const wchar* name) {
    FrameRecord* p = parent ? FrResolve(parent) : FrGetRoot();
    FrameRecord* r = FrFrameCreate(p, style, childId, proc, param, name);
    // Unlike FrFrameCreate, this treats a frame that went away during creation as a failure.
    if (!r) FR_FAIL();
    return r->handle;
}

// ---- destruction ----

namespace {

// The first steps of a frame's destruction: destroying is set and, the first time, the parent
// is told. False when the frame went away meanwhile.
bool DestroyBegin(FrameRecord* frame) {
    if (!frame) FR_FAIL();
    if (!(frame->state & FR_STATE_ALIVE)) FR_FAIL();
    // Kept because the notification may free the frame, after which its fields cannot be read.
    HFrame h = frame->handle;
    bool was = (frame->state & FR_STATE_DESTROYING) != 0;
    FrSetStateFlags(frame, FR_STATE_DESTROYING, 0, 0);
    if (!was) FrMsgNotify(frame, FR_NOTIFY_DESTROYED, nullptr, nullptr);
    return FrIsValid(h) != 0;
}

// The last steps, once the frame has no children left.
void DestroyEnd(FrameRecord* frame) {
    HFrame h = frame->handle;
    // Makes FrFrameDestroy return at once if a destroy handler tries to destroy this frame again.
    frame->ending = true;
    FrRelationDetach(frame);
    // From the top entry down, the reverse of creation, so a derived procedure ends while its
    // bases are still active.
    for (size_t i = frame->entries.size(); i-- > 0;) {
        // A handler may have popped entries, leaving the list shorter than i.
        if (i >= frame->entries.size()) continue;
        if (frame->entries[i].proc) CallStack(frame, (u32)i, FR_MSG_DESTROY, nullptr);
        if (i < frame->entries.size()) frame->entries[i].flags &= ~FR_ACTIVE;
    }
    frame->entries.clear();
    frame->entries.shrink_to_fit();
    FrKeyFrameDestroyed(frame);
    FrMouseFrameDestroyed(frame);

    FrTipFrameDestroyed(frame);
    FrTimersRelease(frame);
    FrRelationDestroy(frame);
    FrRectRelease(frame);
    // Marked only after the procedures have run, so they can still resolve the handle in their
    // destroy message. From here FrIsValid returns 0.
    g_table.slots[h] = kDying;
    g_table.pending.push_back(h);
    FrNoticeRemoveAll(frame);
    FrLayoutRelease(frame);
    FrCursorFrameDestroyed(frame);
    FrNonclientFrameDestroyed(frame);
    FrTextPartDestroyed(frame);
    FrContentPartDestroyed(frame);
    FrCachePartDestroyed(frame);
    delete frame;
    // With the last frame gone, each registered procedure gets its class-end message; one used
    // later is met as new.
    if (--g_table.live == 0) RegistryEnd();
}

}  // namespace

// Children go first, the last created first, each by the same sequence: the subtree is walked
// with a stack of its own rather than the call stack, so that no depth of nesting overflows
// it. A frame whose handle went away (a procedure destroyed it meanwhile) is left, and with it
// the rest of its sequence, as its descendants went before it.
void FrFrameDestroy(FrameRecord* frame) {
    if (frame && frame->ending) return;
    if (!DestroyBegin(frame)) return;
    struct Pending {
        HFrame handle;
        FrameRecord* record;
    };
    std::vector<Pending> stack{{frame->handle, frame}};
    while (!stack.empty()) {
        Pending top = stack.back();
        // The record is compared too, because a released handle may already belong to another
        // frame.
        if (!FrIsValid(top.handle) || g_table.slots[top.handle] != top.record) {
            stack.pop_back();
            continue;
        }
        FrameRecord* r = top.record;
        // Read again each round, as handlers may add or remove children. If A has children B and C
        // and B has D, the frames end in the order C, D, B, A, though B begins before D.
        if (!r->rel.created.empty()) {
            FrameRecord* child = r->rel.created.back();
            if (DestroyBegin(child)) stack.push_back({child->handle, child});
            continue;
        }
        stack.pop_back();
        DestroyEnd(r);
    }
}

// A handle that is zero or no longer valid is ignored.
void FrDestroy(HFrame frame) {
    if (!FrIsValid(frame)) return;
    FrFrameDestroy(g_table.slots[frame]);
}

void FrDestroyChildren(HFrame frame) {
    // Tested each round, since destroying a child may lead a handler to destroy this frame as
    // well.
    while (FrIsValid(frame)) {
        FrameRecord* r = g_table.slots[frame];
        if (r->rel.created.empty()) return;
        FrFrameDestroy(r->rel.created.back());
    }
}

// Asks the frame's own procedures, then the notification path to the parent; a non-zero veto from
// either keeps the frame. Returns 0 when vetoed and 1 when the frame is gone, including when a
// handler destroyed it while being asked.
u32 FrDestroyRequest(HFrame frame) {
    FrameRecord* r = FrResolve(frame);
    u32 veto = 0;
    FrMsgSend(r, FR_MSG_CLOSE_QUERY, nullptr, &veto);
    if (!FrIsValid(frame)) return 1;
    if (veto) return 0;
    FrMsgNotify(r, FR_NOTIFY_CLOSE, nullptr, &veto);
    if (!FrIsValid(frame)) return 1;
    if (veto) return 0;
    FrFrameDestroy(r);
    return 1;
}

u32 FrIsDestroying(HFrame frame) { return FrResolve(frame)->state & FR_STATE_DESTROYING; }

// ---- procedure stack ----

u32 FrSetProc(HFrame frame, u32 index, FrProc proc, u32 flags) {
    FrameRecord* r = FrResolve(frame);
    if (index >= r->entries.size()) FR_FAIL();
    // A non-zero param means the slot's value is still in use. It is checked before the old
    // procedure's destroy message, so a procedure that keeps param set cannot be replaced here.
    if (r->entries[index].param != 0) FR_FAIL();
    if (r->entries[index].proc) {
        CallStack(r, index, FR_MSG_DESTROY, nullptr);
        if (!FrIsValid(frame) || index >= r->entries.size()) return 0;
    }
    r->entries[index].proc = proc;
    r->entries[index].flags = flags | FR_ACTIVE;
    // A null procedure leaves an empty slot, which the message functions skip; the other indexes
    // do not shift.
    if (!proc) return 0;
    RegistryMeet(proc);
    if (!FrIsValid(frame) || index >= r->entries.size()) return 0;
    uintptr_t zero = 0;
    FrProcEntry& e = r->entries[index];
    FrMsgRecord rec{r->handle, FR_MSG_CREATE, &e.param, r->style, e.flags, index};
    u32 result = proc(&rec, &zero, nullptr);
    if (FrIsValid(frame) && index < r->entries.size()) r->entries[index].flags |= FR_ACTIVE;
    return result;
}

// The new entry is on top and gets messages before the existing ones. The index is returned
// whatever the procedure's create message answered.
u32 FrPushProc(HFrame frame, FrProc proc, u32 flags) {
    FrameRecord* r = FrResolve(frame);
    r->entries.push_back(FrProcEntry{nullptr, 0, 0});
    u32 index = (u32)r->entries.size() - 1;
    FrSetProc(frame, index, proc, flags);
    return index;
}

void FrPopProc(HFrame frame, u32 index) {
    FrameRecord* r = FrResolve(frame);
    if (r->entries.empty() || index != r->entries.size() - 1) FR_FAIL();
    // No destroy message goes out here; FrSetProc with a null procedure is what sends one.
    r->entries.pop_back();
}

u32 FrHasProc(HFrame frame, FrProc proc) {
    FrameRecord* r = FrResolve(frame);
    for (const FrProcEntry& e : r->entries)
        if (e.proc == proc) return 1;
    return 0;
}

void FrSetProcFlags(HFrame frame, FrProc proc, u32 set, u32 clear) {
    FrameRecord* r = FrResolve(frame);
    if (!proc) FR_FAIL();
    // The active bit follows an entry's create and destroy, and FrMsgSend relies on it, so callers
    // may not change it.
    if ((set | clear) & FR_ACTIVE) FR_FAIL();
    for (FrProcEntry& e : r->entries)
        if (e.proc == proc) e.flags = set | (e.flags & ~clear);
}

// ---- messages ----

u32 FrMsgSend(FrameRecord* frame, u32 message, void* in, void* out) {
    // These two go to the entries one by one through CallStack or FrSetProc, not through the
    // chain.
    if (message == FR_MSG_CREATE || message == FR_MSG_DESTROY) FR_FAIL();
    for (size_t i = frame->entries.size(); i-- > 0;) {
        const FrProcEntry& e = frame->entries[i];
        if (e.proc && (e.flags & FR_ACTIVE)) return CallEntry(frame, (u32)i, message, in, out);
    }
    return 0;
}

u32 FrSendMsg(HFrame frame, u32 message, void* in, void* out) {
    // Callers with a handle may send only from this number up; lower messages are left to the
    // frame code.
    if (message < FR_MSG_FIRST_REQUEST) FR_FAIL();
    return FrMsgSend(FrResolve(frame), message, in, out);
}

// Passes a message from the calling procedure to the next entry below it that has one: from index
// 2 with entry 1 empty, entry 0 gets it. Returns 0 at the bottom.
u32 FrDefProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame || !FrIsValid(record->frame)) return 0;
    // Creation and destruction call each entry themselves, so passing these on would deliver them
    // twice.
    if (record->message == FR_MSG_CREATE || record->message == FR_MSG_DESTROY) return 0;
    FrameRecord* r = g_table.slots[record->frame];
    if (record->index >= r->entries.size()) FR_FAIL();
    for (u32 i = record->index; i-- > 0;) {
        FrProcEntry& e = r->entries[i];
        if (!e.proc) continue;
        // A copy, so the caller's record stays unchanged; the new index lets the base pass the
        // message further down in turn.
        FrMsgRecord rec = *record;
        rec.param = &e.param;
        rec.flags = e.flags;
        rec.index = i;
        return e.proc(&rec, in, out);
    }
    return 0;
}

// Offers the notification to the frame's own procedures first. A non-zero answer from them is
// returned and the parent is not told. The record is on this stack, so receivers must not keep its
// address.
u32 FrMsgNotify(FrameRecord* frame, u32 code, void* in, void* out) {
    if (!frame->rel.parent) return 0;
    HFrame h = frame->handle;
    FrNotifyRecord rec{h, frame->childId, code, in, out};
    u32 answer = 0;
    FrMsgSend(frame, FR_MSG_NOTIFY_SELF, &rec, &answer);
    if (!FrIsValid(h)) return 0;
    if (answer) return answer;
    return FrMsgSend(frame->rel.parent, FR_MSG_NOTIFY, &rec, nullptr);
}

u32 FrNotifyParent(HFrame frame, u32 code, void* in, void* out) {
    // Lower codes, such as created, destroyed and close, are sent by the frame code itself.
    if (code < FR_NOTIFY_FIRST_CONTROL) FR_FAIL();
    return FrMsgNotify(FrResolve(frame), code, in, out);
}

// ---- state, style and user value ----

void FrEnable(HFrame frame, u32 enable) {
    FrameRecord* r = FrResolve(frame);
    // Returns when the frame is already in the wanted state, so the toggle below flips the bit the
    // right way and no message is sent.
    if ((enable != 0) == !(r->state & FR_STATE_DISABLED)) return;
    FrSetStateFlags(r, 0, 0, FR_STATE_DISABLED);
    FrMsgSend(r, FR_MSG_ENABLED, (void*)(uintptr_t)enable, nullptr);
}

void FrShow(HFrame frame, u32 show) {
    FrameRecord* r = FrResolve(frame);
    if ((show != 0) == !(r->state & FR_STATE_HIDDEN)) return;
    FrSetStateFlags(r, 0, 0, FR_STATE_HIDDEN);
    FrMsgSend(r, FR_MSG_SHOWN, (void*)(uintptr_t)show, nullptr);
}

void FrSetCacheable(HFrame frame, u32 on) {
    FrameRecord* r = FrResolve(frame);
    if (on) FrSetStateFlags(r, FR_STATE_CACHEABLE, 0, 0);
    else FrSetStateFlags(r, 0, FR_STATE_CACHEABLE, 0);
}

void FrEnableCacheMsg(HFrame frame, u32 on) {
    FrameRecord* r = FrResolve(frame);
    // The bit is inverted: turning the message on clears it.
    if (on) FrSetStateFlags(r, 0, FR_STATE_NO_CACHE_MSG, 0);
    else FrSetStateFlags(r, FR_STATE_NO_CACHE_MSG, 0, 0);
}

u32 FrIsEnabled(HFrame frame) { return (FrResolve(frame)->state & FR_STATE_DISABLED) ? 0 : 1; }
u32 FrIsShown(HFrame frame) { return (FrResolve(frame)->state & FR_STATE_HIDDEN) ? 0 : 1; }
// Returns the state bit itself, not 1, so compare the result with 0.
u32 FrHasFocus(HFrame frame) { return FrResolve(frame)->state & FR_STATE_FOCUS; }
u32 FrIsMouseOver(HFrame frame) { return FrResolve(frame)->state & FR_STATE_MOUSE_OVER; }
u32 FrGetState(HFrame frame) { return FrResolve(frame)->state; }

u32 FrIsEnabledInTree(HFrame frame) {
    for (FrameRecord* r = FrResolve(frame); r; r = r->rel.parent) {
        if (r->state & FR_STATE_DISABLED) return 0;
        // A popup or overlay ends the walk, so a disabled ancestor above it does not count; its
        // own disabled bit was tested first.
        if (r->style & (FR_STYLE_POPUP | FR_STYLE_OVERLAY)) return 1;
    }
    return 1;
}

// Unlike FrIsEnabledInTree, this walks up to the root even through popups, so one hiding ancestor
// is enough.
u32 FrIsVisible(HFrame frame) {
    for (FrameRecord* r = FrResolve(frame); r; r = r->rel.parent)
        if (r->state & FR_STATE_HIDING_MASK) return 0;
    return 1;
}

u32 FrTestStyle(HFrame frame, u32 mask) { return FrResolve(frame)->style & mask; }
void FrSetUserData(HFrame frame, uintptr_t value) { FrResolve(frame)->userData = value; }
uintptr_t FrGetUserData(HFrame frame) { return FrResolve(frame)->userData; }

// Mouse routing: the frame under the mouse, hover, presses and their releases, moves, the
// wheel, drag and drop between frames, and the click-away frame.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Fr/FrInt.h"

#undef FR_FAIL  // defined by each file with its own name
// Turns mouse events into frame messages through one shared state, s_mouse. A handler copies the
// event, searches the drawing order from the top for a frame that takes it, updates the frame the
// mouse is in and the hovered one, then sends. Presses stay in a list from down to up, so a
// release reaches the frame that got the press wherever the mouse is by then. While a drag has a
// source, moves go to the drop target and the source instead. Handlers can destroy frames, so many
// steps keep a handle across a send and check it after.
#define FR_FAIL() EdAssertFail("", "FrMouse", __LINE__)

namespace {

// The frame is a bare pointer, so its entries must leave the list before it dies; Drop sees to
// that. Each entry has one count in the frame's mouse.presses.
struct Press {
    u32 button;
    FrameRecord* frame;
};

// A non-null source means a drag is running. The payload points either at the caller's memory or
// into copy.
struct Drag {
    FrameRecord* source = nullptr;
    u32 button = 0;
    u32 flags = 0;
    u32 value = 0;
    const void* payload = nullptr;
    std::vector<u8> copy;
    i32 accepted = -1;
};

struct MouseState {
    std::list<Press> presses;  // press order
    FrameRecord* mouseIn = nullptr;
    FrameRecord* hovered = nullptr;
    FrameRecord* dropTarget = nullptr;
    Drag drag;
    FrameRecord* clickAway = nullptr;
    // Infinite coordinates mean no move has come yet: MouseHit then finds nothing and
    // FrGetMousePoint returns 0.
    FrMouseEvent lastMove{5, 0, INFINITY, INFINITY, 0, 0};
    bool reevaluate = false;
    bool hoverOff = false;
};
MouseState s_mouse;

enum : u32 { M_HOVER = 0x10, M_DROP = 0x8, M_WHEEL = 0x20 };

// Button 1 gives 2. A button above 2 gives an empty mask, which every frame passes in HitAt.
u32 ButtonMask(u32 button) { return button <= 2 ? 1u << button : 0; }

bool Enabled(FrameRecord* r) { return r && FrIsEnabledInTree(r->handle); }

FrPoint ScreenPoint(const FrMouseEvent& e) {
    FrSize ext;
    FrGetScreenExtent(&ext);
    return FrPoint{e.x * ext.w, e.y * ext.h};
}

// The screen point in a frame's client coordinates (-1..1 for frames with style 0x40).
FrPoint Local(FrameRecord* r, FrPoint p) {
    const FrRect& c = r->rect.client;
    FrPoint l{p.x - c.x0, p.y - c.y0};
    if (r->style & FR_STYLE_OWN_DRAW) {
        float w = c.x1 - c.x0, h = c.y1 - c.y0;
        // A client from 100 to 300 and a point at 250 give 150 / 200 * 2 - 1 = 0.5; a client
        // without width gives 0 instead of dividing by zero.
        l.x = w != 0 ? l.x / w * 2 - 1 : 0;
        l.y = h != 0 ? l.y / h * 2 - 1 : 0;
    }
    return l;
}

struct Hit {
    FrameRecord* frame;
    u32 result;
};

// The first frame of the drawing order, from the topmost down, that takes the mask's input at a
// screen point.
Hit HitAt(FrPoint p, u32 mask) {
    // Hit tests send messages that can change the drawing order, so the shared pointer keeps this
    // list alive for the whole walk.
    std::shared_ptr<const std::vector<HFrame>> handles = FrCacheGetDrawHandles();
    const std::vector<HFrame>& order = *handles;
    for (size_t i = order.size(); i-- > 0;) {
        if (!FrIsValid(order[i])) continue;
        FrameRecord* r = FrResolve(order[i]);
        if ((r->mouse.options & mask) != mask) continue;
        u32 result = FrHitTest(r, p);
        if (!FrIsValid(order[i])) continue;
        if (result) return Hit{r, result};
        // A frame with this style that takes the input blocks those beneath it even where it isn't
        // hit. One filtered out by the mask above doesn't block.
        if (r->style & 0x10) break;
    }
    return Hit{nullptr, 0};
}

Hit MouseHit(const FrMouseEvent& e, u32 mask) {
    if (std::isinf(e.x) || std::isinf(e.y) || std::isnan(e.x) || std::isnan(e.y)) return Hit{nullptr, 0};
    return HitAt(ScreenPoint(e), mask);
}

void Send(FrameRecord* r, u32 message, const FrMouseEvent& e, u32 over) {
    FrPoint l = Local(r, ScreenPoint(e));
    FrMouseMsg m{e.button, e.doublePress, l.x, l.y, over, r->mouse.held, e.modifiers};
    FrMsgSend(r, message, &m, nullptr);
}

// Moves a tracked role (hover or drop target) from its frame to another.
void ChangeTracked(FrameRecord** slot, FrameRecord* now, u32 bit, u32 message) {
    FrameRecord* old = *slot;
    if (old == now) return;
    HFrame oldHandle = old ? old->handle : 0, newHandle = now ? now->handle : 0;
    *slot = now;
    if (old) {
        FrSetStateFlags(old, 0, bit, 0);
        FrMsgSend(old, message, (void*)(uintptr_t)0, nullptr);
        // The old frame's handler may have destroyed the new frame or moved the role again; going
        // on would then flag a dead frame or one that no longer has the role.
        if ((newHandle && !FrIsValid(newHandle)) || *slot != now) return;
    }
    if (now) {
        FrSetStateFlags(now, bit, 0, 0);
        FrMsgSend(now, message, (void*)(uintptr_t)1, nullptr);
    }
    if (slot == &s_mouse.hovered) {
        HFrame rec[2] = {newHandle, FrIsValid(oldHandle) ? oldHandle : 0};
        FrNoticeBroadcast(FR_NOTICE_HOVER, rec, nullptr);
        FrCursorHoverChanged(s_mouse.hovered);
    }
}

void SetMouseIn(FrameRecord* r) {
    if (s_mouse.mouseIn == r) return;
    // Must come before the switch: it clears the old frame's pressed and hot parts, and that
    // message goes to FrNonclient's current frame.
    FrNonclientRelease(s_mouse.mouseIn);
    s_mouse.mouseIn = r;
    FrNonclientSetCurrent(r);
}

void SetHovered(FrameRecord* r) { ChangeTracked(&s_mouse.hovered, r, FR_STATE_MOUSE_OVER, FR_MSG_MOUSE_OVER); }
void SetDropTarget(FrameRecord* r) { ChangeTracked(&s_mouse.dropTarget, r, FR_STATE_DROP_TARGET, 39); }

void SendDrag(FrameRecord* r, u32 message, const FrMouseEvent& e, uintptr_t accepted) {
    FrPoint l = Local(r, ScreenPoint(e));
    // For messages 36 and 37 accepted is the answer itself; for 38 and 40 it is the address where
    // the target writes it.
    FrDragMsg m{l.x, l.y, s_mouse.drag.value, s_mouse.drag.payload, accepted, e.modifiers, e.doublePress};
    FrMsgSend(r, message, &m, nullptr);
}

void DragEnd(const FrMouseEvent& e) {
    FrameRecord* source = s_mouse.drag.source;
    if (!source) return;
    i32 accepted = s_mouse.drag.accepted;
    SendDrag(source, 36, e, (uintptr_t)(u32)accepted);
    // Frees the copied payload too, so the pointer sent with drag messages is good no longer than
    // the drag.
    s_mouse.drag = Drag{};
    FrCursorDetachFrame();
    SetDropTarget(nullptr);
    s_mouse.reevaluate = true;
}

// Returns whether the event dropped the drag.
bool DropCheck(const FrMouseEvent& e) {
    if (!s_mouse.drag.source) return false;
    bool sticky = s_mouse.drag.flags & 1;
    bool notHeld = !(e.held & (1u << s_mouse.drag.button));
    // Without flag 1 the drag drops once its button is up; with it, once the button is down. For
    // button 0 and held 0 a plain drag drops and a sticky one goes on.
    if (sticky == notHeld) return false;
    s_mouse.drag.accepted = 0;
    if (s_mouse.dropTarget) {
        HFrame target = s_mouse.dropTarget->handle;
        SendDrag(s_mouse.dropTarget, 40, e, (uintptr_t)&s_mouse.drag.accepted);
        // Message 40 asks the target, and 38 follows only after a non-zero answer, with the target
        // alive and the drag still running.
        if (s_mouse.drag.accepted && FrIsValid(target) && s_mouse.drag.source)
            SendDrag(FrResolve(target), 38, e, (uintptr_t)&s_mouse.drag.accepted);
    }
    DragEnd(e);
    return true;
}

void Evaluate(const FrMouseEvent& e) {
    // Cleared first, so a request made by a handler below stays for the next draw update.
    s_mouse.reevaluate = false;
    if (s_mouse.drag.source) {
        Hit hit = MouseHit(e, M_DROP);
        FrTipFollow(hit.frame);
        FrameRecord* target = Enabled(hit.frame) ? hit.frame : nullptr;
        if (target != s_mouse.dropTarget) SetDropTarget(target);
        s_mouse.drag.accepted = 0;
        if (s_mouse.dropTarget) SendDrag(s_mouse.dropTarget, 40, e, (uintptr_t)&s_mouse.drag.accepted);
        if (s_mouse.drag.source) SendDrag(s_mouse.drag.source, 37, e, (uintptr_t)(u32)s_mouse.drag.accepted);
        return;
    }
    // Checked after the drag branch, so a drag keeps working while hover is off.
    if (s_mouse.hoverOff) return;
    Hit hit = MouseHit(e, M_HOVER);
    FrTipFollow(hit.frame);
    if (!Enabled(hit.frame)) hit = Hit{nullptr, 0};
    if (e.held) {
        // While a button is down, hover stays put and the move goes to the frames holding presses.
        // Their handles are gathered first because a handler may change the press list, and a
        // frame with two buttons down gets one message.
        std::vector<HFrame> once;
        for (const Press& p : s_mouse.presses)
            if ((e.held & (1u << p.button)) && std::find(once.begin(), once.end(), p.frame->handle) == once.end())
                once.push_back(p.frame->handle);
        for (HFrame h : once)
            if (FrIsValid(h)) Send(FrResolve(h), FR_MSG_MOUSE_MOVE, e, FrResolve(h) == hit.frame);
        if (s_mouse.mouseIn) FrNonclientOnMove(e, s_mouse.mouseIn == hit.frame ? hit.result : 0);
        return;
    }
    SetMouseIn(hit.frame);
    SetHovered(hit.result == 1 ? s_mouse.mouseIn : nullptr);
    if (s_mouse.hovered) Send(s_mouse.hovered, FR_MSG_MOUSE_MOVE, e, 1);
    if (s_mouse.mouseIn) FrNonclientOnMove(e, hit.result);
}

// Releases a frame's presses (message 44 with the last move's data), stopping if it dies.
void ReleasePresses(FrameRecord* r) {
    HFrame h = r->handle;
    for (;;) {
        auto it =
            std::find_if(s_mouse.presses.begin(), s_mouse.presses.end(), [r](const Press& p) { return p.frame == r; });
        if (it == s_mouse.presses.end()) return;
        u32 button = it->button;
        // The press leaves the list and the frame's counters before the message, so a handler that
        // comes back here can't release it twice.
        s_mouse.presses.erase(it);
        r->mouse.presses--;
        r->mouse.held &= ~(1u << button);
        FrMouseEvent e = s_mouse.lastMove;
        e.button = button;
        Send(r, FR_MSG_MOUSE_UP, e, 0);
        if (!FrIsValid(h)) return;
    }
}

void Drop(FrameRecord* r) {
    ReleasePresses(r);
    if (s_mouse.drag.source == r) {
        s_mouse.drag.accepted = 0;
        DragEnd(s_mouse.lastMove);
    }
    if (s_mouse.dropTarget == r) SetDropTarget(nullptr);
    if (s_mouse.hovered == r) SetHovered(nullptr);
    if (s_mouse.mouseIn == r) SetMouseIn(nullptr);
    if (s_mouse.clickAway == r) {
        // The role passes to the nearest enclosing frame with style 0x8, or to none, so nested
        // ones close from the inside out.
        FrameRecord* a = r->rel.parent;
        while (a && !(a->style & 0x8)) a = a->rel.parent;
        s_mouse.clickAway = a;
    }
}

bool Read(const EvtDispatchInfo* info, const void* data, FrMouseEvent* e) {
    if (!data || info->size != sizeof(FrMouseEvent)) {
        LogPrintf(2, "Frame: mouse event of kind %u with %u bytes dropped", info->kind, info->size);
        return false;
    }
    memcpy(e, data, sizeof *e);
    return true;
}

}  // namespace

// ---- hooks ----

void FrMouseReevaluate() { s_mouse.reevaluate = true; }
void FrSetHoverEnabled(u32 on) { s_mouse.hoverOff = !on; }

void FrMouseStateChanged(FrameRecord* r, u32 state, u32 changed) {
    // Flipping the changed bits gives the state before: 5 with change 4 was 1. Swapping one hiding
    // bit for another counts as no change.
    u32 old = state ^ changed;
    if (((old & FR_STATE_HIDING_MASK) != 0) != ((state & FR_STATE_HIDING_MASK) != 0)) s_mouse.reevaluate = true;
    if ((changed & FR_STATE_DISABLED) && (state & FR_STATE_DISABLED)) Drop(r);
}

void FrMouseFrameCreated(FrameRecord* r) {
    s_mouse.reevaluate = true;
    if (!(r->style & 0x8)) return;
    FrameRecord* earlier = s_mouse.clickAway;
    // The new frame takes the role before the earlier one is destroyed, so Drop no longer finds
    // the earlier frame in it and leaves the role alone. An ancestor of the new frame is kept.
    s_mouse.clickAway = r;
    if (earlier && !FrIsAncestor(earlier->handle, r->handle)) FrDestroy(earlier->handle);
}

void FrMouseFrameDestroyed(FrameRecord* r) {
    Drop(r);
    s_mouse.reevaluate = true;
    if (r->mouse.presses || r->mouse.held || s_mouse.hovered == r || s_mouse.mouseIn == r || s_mouse.dropTarget == r ||
        s_mouse.drag.source == r || s_mouse.clickAway == r)
        FR_FAIL();
}

void FrMouseDrawUpdate() {
    if (s_mouse.reevaluate) Evaluate(s_mouse.lastMove);
}

u32 FrMouseEscape() {
    if (s_mouse.drag.source) {
        s_mouse.drag.accepted = 0;
        DragEnd(s_mouse.lastMove);
        return 1;
    }
    if (s_mouse.clickAway) {
        FrDestroy(s_mouse.clickAway->handle);
        return 1;
    }
    return 0;
}

void FrMouseReset() {
    s_mouse = MouseState{};
    FrNonclientReset();
    FrTipReset();
}

// ---- event handlers ----

void FrOnMouseDown(const EvtDispatchInfo* info, const void* data) {
    FrMouseEvent e;
    if (!Read(info, data, &e)) return;
    // These two buttons act as keys 110 and 111 and don't enter the press list; FrOnMouseUp does
    // the same for the release.
    if (e.button == 3 || e.button == 4) {
        FrKeyDown(e.button == 3 ? 110 : 111, 0, e.modifiers);
        return;
    }
    if (s_mouse.drag.source && DropCheck(e)) return;
    Hit hit = MouseHit(e, ButtonMask(e.button));
    if (hit.frame) {
        HFrame h = hit.frame->handle;
        FrActivatePopup(h);
        if (!FrIsValid(h)) hit = Hit{nullptr, 0};
    }
    if (s_mouse.clickAway) {
        FrameRecord* c = s_mouse.clickAway;
        // A press on the click-away frame, inside it or on its parent leaves it open. Any other
        // press destroys it and still goes on to the hit frame if that survives.
        bool spared =
            hit.frame && (hit.frame == c || FrIsAncestor(c->handle, hit.frame->handle) || hit.frame == c->rel.parent);
        if (!spared) {
            HFrame h = hit.frame ? hit.frame->handle : 0;
            FrDestroy(c->handle);
            if (h && !FrIsValid(h)) hit = Hit{nullptr, 0};
        }
    }
    // Only the first button down aims the hover. With button 0 already held, button 1 gives held
    // 3, not 2, and the press goes to the frame hovered before.
    if (e.held == (1u << e.button)) {
        if (!Enabled(hit.frame)) hit = Hit{nullptr, 0};
        SetMouseIn(hit.frame);
        SetHovered(hit.result == 1 ? s_mouse.mouseIn : nullptr);
    }
    FrameRecord* r = s_mouse.hovered;
    if (!r) {
        if (s_mouse.mouseIn) FrNonclientOnDown(e, s_mouse.mouseIn == hit.frame ? hit.result : 0);
        return;
    }
    // Recorded before the message, so if the handler disables or destroys the frame, Drop finds
    // the press and releases it.
    s_mouse.presses.push_back(Press{e.button, r});
    r->mouse.presses++;
    r->mouse.held |= 1u << e.button;
    HFrame h = r->handle;
    FrPoint l = Local(r, ScreenPoint(e));
    FrMouseMsg m{e.button, e.doublePress, l.x, l.y, 1, r->mouse.held, e.modifiers};
    FrMsgSend(r, FR_MSG_MOUSE_DOWN, &m, nullptr);
    if (FrIsValid(h)) FrMsgNotify(r, FR_NOTIFY_PRESSED, &m, nullptr);
    if (s_mouse.mouseIn) FrNonclientOnDown(e, s_mouse.mouseIn == hit.frame ? hit.result : 0);
}

void FrOnMouseUp(const EvtDispatchInfo* info, const void* data) {
    FrMouseEvent e;
    if (!Read(info, data, &e)) return;
    if (e.button == 3 || e.button == 4) {
        FrKeyUp(e.button == 3 ? 110 : 111, 0, e.modifiers);
        return;
    }
    if (s_mouse.drag.source) DropCheck(e);
    Hit hit = MouseHit(e, ButtonMask(e.button));
    HFrame hitHandle = hit.frame ? hit.frame->handle : 0;
    if (s_mouse.mouseIn) FrNonclientOnUp(e, s_mouse.mouseIn == hit.frame ? hit.result : 0);
    if (hitHandle && !FrIsValid(hitHandle)) hitHandle = 0;
    for (;;) {
        auto it = std::find_if(s_mouse.presses.begin(), s_mouse.presses.end(),
                               [&](const Press& p) { return p.button == e.button; });
        if (it == s_mouse.presses.end()) break;
        FrameRecord* r = it->frame;
        s_mouse.presses.erase(it);
        r->mouse.presses--;
        if (!(r->mouse.held & (1u << e.button))) FR_FAIL();
        r->mouse.held &= ~(1u << e.button);
        Send(r, FR_MSG_MOUSE_UP, e, r->handle == hitHandle && FrIsValid(hitHandle));
    }
}

void FrOnMouseMove(const EvtDispatchInfo* info, const void* data) {
    FrMouseEvent e;
    if (!Read(info, data, &e)) return;
    FrCursorMouseMoved(e.x, e.y);
    Evaluate(e);
    s_mouse.lastMove = e;
}

void FrOnMouseRelative(const EvtDispatchInfo* info, const void* data) {
    FrMouseEvent e;
    if (!Read(info, data, &e)) return;
    if (!e.held) {
        LogPrintf(2, "Frame: relative mouse move without a held button dropped");
        return;
    }
    FrSize ext;
    FrGetScreenExtent(&ext);
    std::vector<HFrame> once;
    for (const Press& p : s_mouse.presses)
        if ((e.held & (1u << p.button)) && std::find(once.begin(), once.end(), p.frame->handle) == once.end())
            once.push_back(p.frame->handle);
    for (HFrame h : once) {
        if (!FrIsValid(h)) continue;
        FrameRecord* r = FrResolve(h);
        // The event holds a distance here, sent in screen units and not made local: 0.01 on an 800
        // wide screen is 8.
        FrMouseMsg m{e.button, e.doublePress, e.x * ext.w, e.y * ext.h, 1, r->mouse.held, e.modifiers};
        FrMsgSend(r, 43, &m, nullptr);
    }
}

void FrOnMouseWheel(const EvtDispatchInfo* info, const void* data) {
    FrMouseEvent e;
    if (!Read(info, data, &e)) return;
    Hit hit = MouseHit(e, M_WHEEL);
    if (Enabled(hit.frame)) Send(hit.frame, FR_MSG_WHEEL, e, 1);
}

void FrOnMouseLeave(const EvtDispatchInfo*, const void*) { SetHovered(nullptr); }

// ---- API ----

u32 FrSetMouseFlags(HFrame frame, u32 set, u32 clear) {
    if (!frame) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    // A bit in both set and clear ends up set.
    r->mouse.options = set | (r->mouse.options & ~clear);
    return r->mouse.options;
}

HFrame FrGetFrameAt(FrPoint point, u32 mask) {
    Hit hit = HitAt(point, mask);
    return hit.frame ? hit.frame->handle : 0;
}

HFrame FrGetHoverFrame() { return s_mouse.hovered && !s_mouse.hoverOff ? s_mouse.hovered->handle : 0; }

u32 FrGetMousePoint(FrPoint* out) {
    if (!std::isfinite(s_mouse.lastMove.x) || !std::isfinite(s_mouse.lastMove.y)) return 0;
    *out = ScreenPoint(s_mouse.lastMove);
    return 1;
}

HFrame FrGetMouseCapture() {
    // The capture is the newest press still held, not the first.
    if (s_mouse.hoverOff || s_mouse.presses.empty()) return 0;
    return s_mouse.presses.back().frame->handle;
}

void FrDragBegin(HFrame frame, u32 button, u32 flags, u32 value, const void* payload, u32 size) {
    if (!frame) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    if (s_mouse.drag.source) {
        s_mouse.drag.accepted = 0;
        DragEnd(s_mouse.lastMove);
        if (!FrIsValid(frame)) return;
    }
    s_mouse.drag.source = r;
    s_mouse.drag.button = button;
    s_mouse.drag.flags = flags;
    s_mouse.drag.value = value;
    s_mouse.drag.accepted = -1;
    // With a size the bytes are copied; with size 0 the caller's pointer is kept and must stay
    // good until the drag ends.
    if (size && payload) {
        s_mouse.drag.copy.assign((const u8*)payload, (const u8*)payload + size);
        s_mouse.drag.payload = s_mouse.drag.copy.data();
    } else {
        s_mouse.drag.payload = payload;
    }
    if (s_mouse.hovered != r) SetHovered(r);
    Evaluate(s_mouse.lastMove);
}

void FrDragCancel() {
    if (!s_mouse.drag.source) return;
    s_mouse.drag.accepted = 0;
    DragEnd(s_mouse.lastMove);
}

void FrCaptureMouse(u32 button) { EvtCaptureMouse(button); }
u32 FrIsButtonDown(u32 button) { return EvtIsButtonDown(button); }
